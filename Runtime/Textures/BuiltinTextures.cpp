/*
 * Creates the engine's small procedural textures (plain colours, ramps, lookup tables, dither
 * masks) and hands them to the rest of the engine. CreateBuiltinTextures fills each one on the
 * CPU, uploads it, records its instance id by slot, and then publishes the defaults per dimension
 * and the graphics device's table. The getters resolve those ids on every call, so they return
 * null or 0 before creation and after release. Releasing or forgetting resets all shared state,
 * after which creation can run again.
 */
#include "Runtime/Textures/BuiltinTextures.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace BuiltinTextures
{
namespace
{
const int kHideFlags = 61;
const float kPi = 3.14159265358979f;

// Every built-in texture in creation order, by instance id (0 before creation).
enum Slot
{
    kNormalMap, kWhite, kBlack, kRandomRotation, kRed, kGrey, kGrayscaleRamp, kHalo, kAttenuation, kBlackCube,
    kDefault2D, kDefault3D, kDefaultCube, kDitherMask2D, kDitherMask3D, kNHxRoughness, kSlotCount
};
// Must stay in the order of Slot: creation names a texture by its slot, and FindBuiltinTexture
// turns a position here back into one.
const char* const kNames[kSlotCount] = {
    "ZavelNormalMap", "ZavelWhite",       "ZavelBlack",         "ZavelRandomRotation", "ZavelRed",         "ZavelGrey",
    "ZavelGrayscaleRamp", "ZavelHalo",    "ZavelAttenuation",   "ZavelBlackCube",      "ZavelDefault2D",   "ZavelDefault3D",
    "ZavelDefaultCube", "ZavelDitherMask2D", "ZavelDitherMask3D", "ZavelNHxRoughness"};

// Ids are kept instead of pointers, so a texture destroyed elsewhere resolves to null and leaves
// no dangling pointer.
InstanceID s_IDs[kSlotCount] = {};
int s_DefaultTextureIDs[6] = {};
TexEnvRecord s_DefaultTexEnvs[6] = {};
bool s_Created = false;

// The random-rotation generator: 128-bit xorshift, advanced once per texel.
struct XorShift
{
    // ForgetBuiltinTextures puts these seeds back, so a second creation yields the same rotation
    // texture. The state must not become all zero, since the generator would then return only
    // zeros.
    uint32_t x = 0, y = 1, z = 0x6C078966u, w = 0x714ACB3Fu;
    uint32_t Next()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};
XorShift s_Random;

typedef std::function<void(uint8_t* pixel, int x, int y, int width, int height)> FillFunction;

// Clamps, then rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t Quantize(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
void FillColor(uint8_t* p, int r, int g, int b, int a)
{
    p[0] = uint8_t(r);
    p[1] = uint8_t(g);
    p[2] = uint8_t(b);
    p[3] = uint8_t(a);
}
// A lookup value in the 16-bit single-channel format or, where the device lacks it, Alpha8.
void StoreLookup(uint8_t* p, float v, int format)
{
    // Sixteen-bit values are stored low byte first. Nothing is clamped here, so v must already lie
    // in 0 to 1.
    if (format == 9)
    {
        const unsigned s = unsigned(v * 65535.0f + 0.5f);
        p[0] = uint8_t(s);
        p[1] = uint8_t(s >> 8);
    }
    else
        p[0] = uint8_t(v * 255.0f + 0.5f);
}

template<class T> T* NewTexture(Slot slot)
{
    T* t = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    t->SetHideFlags(kHideFlags);
    // The id is recorded before the texture is initialised, so ReleaseBuiltinTextures also finds
    // one whose initialisation failed.
    s_IDs[slot] = t->GetInstanceID();
    return t;
}

// Calls fill once per texel of the top level, row by row, before any upload. With upload false the
// pixels stay on the CPU side and the caller has to upload them.
Texture2D* Create2D(Slot slot, int width, int height, int format, int colorSpace, bool mipMaps, const FillFunction& fill,
                    bool upload = true, bool pointFilter = false)
{
    Texture2D* t = NewTexture<Texture2D>(slot);
    // On failure the object is still returned, unnamed and unfilled, so callers can use the result
    // without a null test.
    if (!t->InitTexture(width, height, format, mipMaps ? kTextureInitMipMaps : 0, 1))
        return t;
    t->SetColorSpaceNoApply(colorSpace);
    t->SetName(kNames[slot]);
    t->GetSettings().m_Aniso = 0;
    if (pointFilter)
        t->GetSettings().m_FilterMode = 0;
    const int bpp = Textures::GetTextureFormatBytesPerPixel(format);
    uint8_t* data = t->GetSharedData()->GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            fill(data + (size_t(y) * width + x) * bpp, x, y, width, height);
    if (upload)
    {
        if (mipMaps)
            t->UpdateMipsAndUpload();
        else
            t->UploadWithoutMips();
    }
    return t;
}

Cubemap* CreateCube(Slot slot, int size, int format, int colorSpace, int r, int g, int b, int a)
{
    Cubemap* t = NewTexture<Cubemap>(slot);
    if (!t->InitTexture(size, size, format, 0, 6))
        return t;
    t->SetColorSpaceNoApply(colorSpace);
    t->SetName(kNames[slot]);
    // Both built-in cube maps are one colour, whatever the texel's direction.
    uint8_t* data = t->GetSharedData()->GetData();
    // Six faces lie one after another with no mip levels between them, four bytes per texel: size
    // 1 makes 24 bytes. The format passed in must therefore have four bytes per pixel.
    for (int i = 0; i < 6 * size * size; ++i)
        FillColor(data + size_t(i) * 4, r, g, b, a);
    t->UploadTexture(false);
    t->GetSettings().m_WrapMode = 1;
    t->ApplySettings();
    return t;
}

Texture3D* Create3D(Slot slot, int width, int height, int depth, int format, int colorSpace, const uint8_t* voxels, bool pointFilter)
{
    Texture3D* t = NewTexture<Texture3D>(slot);
    if (!t->InitTexture(width, height, depth, format, false))
        return t;
    t->SetColorSpaceNoApply(colorSpace);
    t->SetName(kNames[slot]);
    if (pointFilter)
    {
        t->GetSettings().m_FilterMode = 0;
        t->GetSettings().m_Aniso = 0;
    }
    // The voxels must fill the whole volume: the 4 x 4 x 16 dither mask at one byte each reads
    // exactly the 256 bytes of its table.
    std::memcpy(t->GetData(), voxels, size_t(width) * height * depth * Textures::GetTextureFormatBytesPerPixel(format));
    t->UploadTexture(false);
    return t;
}

void Clamp(Texture2D* t)
{
    if (t != nullptr)
        t->SetWrapMode(1);
}

// Null for a slot not yet created, for a texture since destroyed and for one of another type.
template<class T> T* Resolve(Slot slot) { return s_IDs[slot] != 0 ? dynamic_cast<T*>(Object::FindLiveObjectLocked(s_IDs[slot])) : nullptr; }
int TextureID(Slot slot)
{
    Texture* t = Resolve<Texture>(slot);
    return t != nullptr ? t->GetTextureID() : 0;
}

// The 4x4 thresholds of the dither layers, row after row.
const int kDitherThresholds[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
} // namespace

// Does nothing when already created. The order matters in places: the default ids must exist
// before they are copied into the records, and every slot must be filled before the device table
// is written at the end.
void CreateBuiltinTextures()
{
    if (s_Created)
        return;
    s_Created = true;
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const bool volumes = caps.has3DTextures;
    // Lookup tables prefer the 16-bit format for finer steps and fall back to 8 bits where the
    // device lacks it.
    const int lookupFormat = caps.supportsTextureFormat[9] ? 9 : 1;

    Create2D(kNormalMap, 4, 4, 4, 0, false, [](uint8_t* p, int, int, int, int) { FillColor(p, 127, 127, 255, 127); });
    Create2D(kWhite, 4, 4, 4, 1, false, [](uint8_t* p, int, int, int, int) { FillColor(p, 255, 255, 255, 255); });
    Create2D(kBlack, 4, 4, 4, 1, false, [](uint8_t* p, int, int, int, int) { FillColor(p, 0, 0, 0, 0); });
    Create2D(kRandomRotation, 16, 16, 4, 0, false, [](uint8_t* p, int, int, int, int) {
        // The low 23 random bits divided by 2^23 give a fraction below 1, hence an angle below a
        // full turn. The channels hold cos, -sin, sin and cos moved from -1..1 to 0..1, a 2 x 2
        // rotation matrix. Angle 0 gives 255, 128, 128, 255.
        const float angle = float(s_Random.Next() & 0x7FFFFFu) * (1.0f / 8388608.0f) * 2.0f * kPi;
        const uint8_t r = Quantize(0.5f + 0.5f * std::cos(angle));
        FillColor(p, r, Quantize(0.5f - 0.5f * std::sin(angle)), Quantize(0.5f + 0.5f * std::sin(angle)), r);
    });
    Create2D(kRed, 4, 4, 4, 1, true, [](uint8_t* p, int, int, int, int) { FillColor(p, 255, 0, 0, 0); });
    Create2D(kGrey, 4, 4, 4, 1, false, [](uint8_t* p, int, int, int, int) { FillColor(p, 127, 127, 127, 127); });
    Clamp(Create2D(kGrayscaleRamp, 256, 2, 4, 0, false, [](uint8_t* p, int x, int, int, int) { FillColor(p, x, x, x, x); }));
    Clamp(Create2D(kHalo, 64, 64, 1, 0, false, [](uint8_t* p, int x, int y, int width, int) {
        const int c = width / 2;
        // The half texel samples at texel centres, which makes the spot symmetric: with width 64,
        // columns 0 and 63 give -0.984 and 0.984. Brightness falls with the squared distance and
        // is 0 outside the unit circle.
        const float u = (float(x - c) + 0.5f) / float(c), v = (float(y - c) + 0.5f) / float(c);
        const float d = u * u + v * v;
        p[0] = d > 1.0f ? 0 : uint8_t((1.0f - d) * 255.0f + 0.5f);
    }));
    Clamp(Create2D(kAttenuation, 1024, 1, lookupFormat, 0, false, [lookupFormat](uint8_t* p, int x, int, int width, int) {
        const float t = float(x) / float(width);
        float a = 1.0f / (25.0f * t + 1.0f);
        // The curve alone would still be about 0.04 at t = 1, so from 0.64 on it is also faded
        // linearly towards 0. At 0.64 the factor is 1, and at the last texel about 0.003.
        if (t >= 0.64f)
            a *= 1.0f - (t - 0.64f) / 0.36f;
        StoreLookup(p, a, lookupFormat);
    }));
    CreateCube(kBlackCube, 1, 4, 1, 0, 0, 0, 0);
    s_DefaultTextureIDs[2] = Create2D(kDefault2D, 16, 16, 4, 1, false, [](uint8_t* p, int, int, int, int) { FillColor(p, 128, 128, 128, 128); })->GetTextureID();
    if (volumes)
    {
        const uint8_t grey[4] = {128, 128, 128, 128};
        s_DefaultTextureIDs[3] = Create3D(kDefault3D, 1, 1, 1, 4, 1, grey, false)->GetTextureID();
    }
    s_DefaultTextureIDs[4] = CreateCube(kDefaultCube, 1, 4, 1, 128, 128, 128, 128)->GetTextureID();
    for (int i = 0; i < 6; ++i)
        s_DefaultTexEnvs[i] = TexEnvRecord{s_DefaultTextureIDs[i], i};

    // Dither layers: layer i (0..7) sets texels whose threshold is below i, layer 15 - i those
    // at or above it, so layer 0 is empty and layer 15 full.
    uint8_t dither[256];
    // Layers i and 15 - i are complements. Layer 1 sets the one texel with threshold 0 and layer
    // 14 the other fifteen; layer 7 sets seven and layer 8 nine.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 16; ++j)
        {
            dither[i * 16 + j] = kDitherThresholds[j] < i ? 255 : 0;
            dither[(15 - i) * 16 + j] = kDitherThresholds[j] >= i ? 255 : 0;
        }
    // The sixteen layers are stacked downwards in a 4 x 64 image, so y * 4 + x runs straight
    // through the table. Upload is put off until after the 3D mask is made.
    Texture2D* mask2D = Create2D(kDitherMask2D, 4, 64, 1, 0, false, [&dither](uint8_t* p, int x, int y, int, int) { *p = dither[y * 4 + x]; },
                                 false, true);
    if (volumes)
        Create3D(kDitherMask3D, 4, 4, 16, 1, 0, dither, true);
    mask2D->UploadWithoutMips();

    Clamp(Create2D(kNHxRoughness, 256, 64, lookupFormat, 0, false, [lookupFormat](uint8_t* p, int x, int y, int width, int height) {
        const float n = std::pow(float(x) / float(width - 1), 0.25f);
        // The divisor is 63.5 for 64 rows, so r ends at about 0.992 and never reaches 1.
        const float r = float(y) / (float(height) - 0.5f);
        // The argument stays between 0.03 and 0.998, so the logarithm is never 0 and the division
        // below is always defined.
        const float lp = std::log2((1.0f - r) * 0.968f + 0.03f);
        const float s = 25.0f / (lp * lp);
        float v = std::clamp((s + 2.0f) / (2.0f * kPi) * std::pow(n, s) / 445.72195f, 0.0f, 1.0f);
        v = LinearToGammaSpace(v);
        // Only the last column of rows 0 to 3 is affected (3 / 63.5 is 0.047, 4 / 63.5 is 0.063).
        // It is scaled down to 0 at row 0.
        if (x >= width - 1 && r <= 0.05f)
            v *= r / 0.05f;
        StoreLookup(p, v, lookupFormat);
    }));
    s_DefaultTextureIDs[5] = s_DefaultTextureIDs[2];
    // Texture values of id 0 sample these from now on.
    SetDefaultTextureQuery(&GetDefaultTextureID);

    // The device's built-in texture names, in the order of its table.
    static const Slot kDeviceTable[20] = {kWhite, kBlack, kRed, kGrey, kGrey, kGrayscaleRamp, kGrayscaleRamp, kNormalMap, kBlackCube, kBlack,
                                          kBlack, kBlack, kBlack, kBlack, kBlack, kDitherMask3D, kDitherMask2D, kRandomRotation, kNHxRoughness, kBlackCube};
    // Without a device the table is simply not written. A slot with no texture, such as the 3D
    // dither mask where volumes are unsupported, is entered as id 0 and dimension 0.
    if (GfxDevice* device = GetUncheckedGfxDevice())
    {
        BuiltinParamValues& values = device->GetBuiltinParamValues();
        for (int k = 0; k < 20; ++k)
        {
            const Texture* t = Resolve<Texture>(kDeviceTable[k]);
            values.textures[k].textureID = t != nullptr ? t->GetTextureID() : 0;
            values.textures[k].dimension = t != nullptr ? t->GetDimension() : 0;
        }
    }
}

// Destroys whichever textures are still alive, then clears the records, so a second call finds
// nothing to do.
void ReleaseBuiltinTextures()
{
    for (InstanceID id : s_IDs)
        if (id != 0)
            if (Object* o = Object::FindLiveObjectLocked(id))
            {
                o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
    ForgetBuiltinTextures();
}

// Clears ids, defaults and generator without destroying any texture. Any texture still alive after
// a direct call can no longer be reached through the getters here.
void ForgetBuiltinTextures()
{
    for (InstanceID& id : s_IDs)
        id = 0;
    for (int i = 0; i < 6; ++i)
    {
        s_DefaultTextureIDs[i] = 0;
        s_DefaultTexEnvs[i] = TexEnvRecord();
    }
    s_Random = XorShift();
    s_Created = false;
}

Texture2D* GetWhiteTexture() { return Resolve<Texture2D>(kWhite); }
Texture2D* GetBlackTexture() { return Resolve<Texture2D>(kBlack); }
Texture2D* GetAttenuationTexture() { return Resolve<Texture2D>(kAttenuation); }
Texture2D* GetHaloTexture() { return Resolve<Texture2D>(kHalo); }
Cubemap* GetBlackCubeTexture() { return Resolve<Cubemap>(kBlackCube); }
int GetBlackTextureID() { return TextureID(kBlack); }
int GetBlackCubeTextureID() { return TextureID(kBlackCube); }
// Gives 0 outside 0 to 5, and also for a dimension that was given no default, such as 3 on a
// device without volume textures.
int GetDefaultTextureID(int dimension) { return dimension >= 0 && dimension < 6 ? s_DefaultTextureIDs[dimension] : 0; }
TexEnvRecord GetDefaultTexEnv(int dimension) { return dimension >= 0 && dimension < 6 ? s_DefaultTexEnvs[dimension] : TexEnvRecord(); }

// Null for a null or unknown name, and also for a known name whose texture does not exist at the
// moment.
Object* FindBuiltinTexture(const char* name)
{
    for (int i = 0; i < kSlotCount; ++i)
        if (name != nullptr && std::strcmp(name, kNames[i]) == 0)
            return Resolve<Object>(Slot(i));
    return nullptr;
}
} // namespace BuiltinTextures
