// The splat database's run-time work: repairing alphamaps, reading their weights and blending the
// layers into the base map (distant patches) and the metallic-or-specular base map.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Terrain/Heightmap.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
constexpr int kHideAndDontSave = 61;
constexpr int kWrapClamp = 1;

// Threaded lookups only see what is loaded already; the main thread may load.
Texture2D* LookUpTexture(const PPtr<Texture2D>& p, bool threaded)
{
    Object* o = nullptr;
    if (threaded)
    {
        // The lock is held just for the registry search and released at the end of this block,
        // before the class check below.
        ObjectRegistryAutoLock lock;
        o = Object::FindLiveObjectLocked(p.GetInstanceID());
    }
    else
        o = Object::FindOrLoadByInstanceID(p.GetInstanceID());
    // An id that leads to an object of another class gives null, just like an id that leads to
    // nothing, so callers have a single case to test.
    return o != nullptr && o->IsDerivedFrom(Texture2D::kClassID) ? static_cast<Texture2D*>(o) : nullptr;
}

uint8_t ToByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// 16.16 fixed point. Positions and steps are only ever used masked to the texture, so a value past
// 32 bits (a tiny tile size from the data) wraps as the integer arithmetic would, without the
// undefined conversion of an out-of-range double.
int32_t Fix(double v)
{
    const double f = std::trunc(v * 65536.0);
    // Infinity and NaN have no integer form, so they become position or step 0.
    if (!std::isfinite(f))
        return 0;
    // fmod keeps the sign, and the mask on the next line turns a negative remainder into its two's
    // complement bits. For example -0.5 gives -32768, which a 256-texel mask later reads as texel
    // 255.5, so negative offsets wrap round the tile.
    const double wrapped = std::fmod(f, 4294967296.0);
    return int32_t(uint32_t(int64_t(wrapped) & 0xFFFFFFFF));
}

// The sum of two fixed-point values as the hardware wraps it (no signed overflow).
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// The loading thread may not ask the player settings: it takes the last answer they gave. A base
// map made for another space is made again by GetBaseMap on the main thread.
int ColorSpaceNow(bool threaded) { return threaded ? GetCachedActiveColorSpace() : GetActiveColorSpace(); }

// A base map texture that has not been registered yet (the loading thread cannot register).
Texture2D* NewUnregisteredTexture()
{
    const ClassInfo* info = ClassRegistry::FindClass(Texture2D::kClassID);
    if (info == nullptr || info->factory == nullptr)
        return nullptr;
    Object* o = info->factory(kMemBaseObject, kCreateObjectFromNonMainThread);
    return static_cast<Texture2D*>(o);
}

// Reuses t when it already has the size, format and mips; else resizes or makes it.
bool PrepareBaseMapTexture(Texture2D*& t, int side)
{
    if (t != nullptr)
    {
        // A texture that matches is kept as it is, with its pixels, since RecalculateBaseMap
        // overwrites all of level 0 anyway. Otherwise the same object is resized, so its instance
        // id and the materials that refer to it stay valid.
        if (t->GetDataWidth() == side && t->GetDataHeight() == side && t->GetStoredFormat() == Textures::kFormatRGBA32 &&
            t->GetMipmapCount() > 1)
            return true;
        return t->Resize(side, side, Textures::kFormatRGBA32, kTextureInitMipMaps);
    }
    t = NewUnregisteredTexture();
    if (t == nullptr)
        return false;
    t->SetDefaultValues();
    if (t->InitTexture(side, side, Textures::kFormatRGBA32, kTextureInitMipMaps, 1))
        return true;
    // The half-made texture was never registered, so no id leads to it and it has to be deleted
    // here. Clearing t, which is the caller's own variable, keeps the caller from storing a
    // dangling pointer.
    Object::DeleteUnregistered(t);
    t = nullptr;
    return false;
}

// One layer's reading state while the base map is filled. Positions and steps are 16.16 texel
// coordinates in the chosen mip, wrapped by AND with the masks: a mip 256 texels wide has the mask
// 0xFFFFFF, so 256.5 wraps to 0.5. The default values describe a single texel that is hit by every
// read, which is what a layer without a texture relies on.
struct LayerSampler
{
    dynamic_array<Color32> pixels{kMemTempAlloc};
    // Still the stored values, just scaled to 0..1; the blend loop squares them when it reads
    // them.
    dynamic_array<float> linear{kMemTempAlloc}; // r, g, b, a per texel in linear mode
    int32_t maskX = 0, maskY = 0, stepX = 0, stepY = 0, startX = 0, startY = 0;
    int32_t curX = 0, curY = 0;
    int width = 1;
    // Index of the first texel of the current row, worked out once per output row so that the
    // inner loop only adds the column.
    int row = 0;
    bool srgb = false;
};
}

// Only the pending textures are deleted here, because no instance id leads to them yet. Registered
// base maps are destroyed through DestroyBaseMaps.
SplatDatabase::~SplatDatabase()
{
    Object::DeleteUnregistered(m_PendingBaseMap);
    Object::DeleteUnregistered(m_PendingSecondBaseMap);
}

Texture2D* SplatDatabase::GetMetallicOrSpecularBaseMap() const { return FindObjectOfType<Texture2D>(m_SecondBaseMap); }

// Rebuilds the maps first when the active colour space differs from the one they were blended for,
// which also catches a map made on the loading thread with an outdated answer. The dirty flag is
// not looked at here; RecalculateBaseMapIfDirty does that.
Texture2D* SplatDatabase::GetBaseMap()
{
    const int space = ColorSpaceNow(false);
    // A negative answer is not taken as a colour space and leaves the present map in place.
    if (space != m_ColorSpace && space >= 0)
        RecalculateBaseMap(false);
    return FindObjectOfType<Texture2D>(m_BaseMap);
}

Texture2D* SplatDatabase::GetAlphaTexture(int i) const
{
    if (i < 0 || size_t(i) >= m_AlphaTextures.size())
        return nullptr;
    return LookUpTexture(m_AlphaTextures[size_t(i)], false);
}

// Only a real change marks the base map dirty, so repeating the same value costs no rebuild. The
// flag decides whether the second map holds metallic or specular colours.
void SplatDatabase::SetMaterialRequiresMetallic(bool metallic)
{
    if (metallic != m_MaterialRequiresMetallic)
        m_BaseMapDirty = true;
    m_MaterialRequiresMetallic = metallic;
}

void SplatDatabase::SetMaterialRequiresSmoothness(bool smoothness)
{
    if (smoothness != m_MaterialRequiresSmoothness)
        m_BaseMapDirty = true;
    m_MaterialRequiresSmoothness = smoothness;
}

// Removes both maps in either state, registered or pending, and clears the ids and pointers. The
// dirty flag is raised so that the next RecalculateBaseMapIfDirty builds new ones.
void SplatDatabase::DestroyBaseMaps()
{
    if (Texture2D* t = FindObjectOfType<Texture2D>(m_BaseMap))
        DestroyObjectImmediate(t);
    if (Texture2D* t = FindObjectOfType<Texture2D>(m_SecondBaseMap))
        DestroyObjectImmediate(t);
    Object::DeleteUnregistered(m_PendingBaseMap);
    Object::DeleteUnregistered(m_PendingSecondBaseMap);
    m_PendingBaseMap = m_PendingSecondBaseMap = nullptr;
    m_BaseMap = m_SecondBaseMap = 0;
    m_BaseMapDirty = true;
}

// Main-thread end of loading. The alphamaps are repaired first because a rebuild reads its weights
// from them. When the loading thread has already blended the maps, they only need registering and
// uploading; otherwise the whole blend runs now.
void SplatDatabase::AwakeFromLoad()
{
    RepairAlphamaps();
    if (m_PendingBaseMap != nullptr)
        UploadBaseMaps();
    else
        RecalculateBaseMap(false);
}

void SplatDatabase::RecalculateBaseMapIfDirty()
{
    if (m_BaseMapDirty)
        RecalculateBaseMap(false);
}

void SplatDatabase::RepairAlphamaps()
{
    // Each alphamap carries four layers, one per channel, so the count is rounded up: 4 layers
    // need 1 map, 5 need 2.
    const size_t needed = (m_Splats.size() + 3) / 4;
    // An asset with fewer entries than its layers need gets the missing ones appended.
    if (m_AlphaTextures.size() < needed)
        m_AlphaTextures.resize_initialized(needed, PPtr<Texture2D>());
    const int R = m_AlphamapResolution;
    const InstanceID context = m_Owner != nullptr ? m_Owner->GetInstanceID() : 0;
    for (size_t i = 0; i < needed; ++i)
    {
        // Maps that can be found keep their painted weights; only empty or unresolvable entries
        // are replaced.
        if (m_AlphaTextures[i].Get() != nullptr)
            continue;
        auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (t == nullptr)
            continue;
        t->SetDefaultValues();
        t->InitTexture(R, R, Textures::kFormatARGB32, kTextureInitMipMaps, 1);
        t->SetWrapMode(kWrapClamp);
        // Channel 0 of map 0 is the weight of layer 0. A replaced first map therefore shows layer
        // 0 at full strength everywhere, while replaced later maps stay at zero and add nothing on
        // top of it.
        const uint8_t first = i == 0 ? ToByte(1.0f) : 0;
        Images::ImageRef view;
        if (t->GetWritableImageRef(0, 0, view))
        {
            dynamic_array<uint8_t> pixels(kMemTempAlloc);
            pixels.resize_initialized(size_t(R) * size_t(R) * 4, 0);
            for (size_t p = 0; p < pixels.size(); p += 4)
                pixels[p] = first;
            t->SetPixels32(0, pixels.data(), R * R);
            t->RebuildMipMap();
        }
        else
            ErrorStringObject("Unable to retrieve image reference", context);
        t->SetName(("SplatAlpha " + std::to_string(m_AlphaTextures.size())).c_str());
        t->PostLoadActivate(0);
        m_AlphaTextures[i] = PPtr<Texture2D>(t->GetInstanceID());
        // A base map blended before this point lacks the new weights, so it has to be built again.
        m_BaseMapDirty = true;
    }
}

// Gathers the weights of all layers into one array, n bytes per texel, so that the weight of layer
// k at texel p is weights[p * n + k]. Returns the resolution the array was really built with,
// which may differ from m_AlphamapResolution, so callers must index with the returned value.
// Layers whose map is missing or unreadable keep weight 0.
int SplatDatabase::ReadAlphamapWeights(dynamic_array<uint8_t>& weights, bool threaded) const
{
    const InstanceID context = m_Owner != nullptr ? m_Owner->GetInstanceID() : 0;
    int R = m_AlphamapResolution;
    const size_t entries = m_AlphaTextures.size();
    dynamic_array<Texture2D*> textures(kMemTempAlloc);
    textures.resize_initialized(entries, nullptr);
    for (size_t i = 0; i < entries; ++i)
    {
        Texture2D* t = LookUpTexture(m_AlphaTextures[i], threaded);
        textures[i] = t;
        if (t == nullptr)
            ErrorStringObject(("splatdatabase alphamap " + std::to_string(i) + " is null").c_str(), context);
        else if (t->GetDataWidth() != R)
        {
            if (i > 0)
                ErrorStringObject(("splatdatabase alphamap " + std::to_string(i) +
                                   " texture size doesn't match to other alphamap textures.").c_str(), context);
            else
            {
                ReportLogMessage(("splatdatabase alphamap " + std::to_string(i) +
                                  " texture size doesn't match alphamap resolution setting: please resave the terrain asset.").c_str(),
                                 0, __FILE__, __LINE__, kLogModeScriptingWarning, context);
                // The width of map 0 overrides the setting, and the later maps are then compared
                // with it. With a setting of 512 and a first map of 256, R becomes 256 and a
                // second map of 512 is the one reported.
                R = t->GetDataWidth();
            }
        }
    }
    const size_t n = m_Splats.size();
    const size_t pixelsPerMap = size_t(std::max(R, 0)) * size_t(std::max(R, 0));
    weights.resize_initialized(pixelsPerMap * n, 0);
    if (n == 0 || pixelsPerMap == 0)
        return R;
    dynamic_array<uint8_t> scratch(kMemTempAlloc);
    scratch.resize_uninitialized(pixelsPerMap * 4);
    // Stops at the last map that has a layer behind it; surplus alphamaps are not read.
    for (size_t i = 0; i < entries && 4 * i < n; ++i)
    {
        Texture2D* t = textures[i];
        // The last map may be partly used: with 6 layers, map 1 supplies only 2 channels, and
        // copying all 4 would write into the next texel's weights.
        const size_t layers = std::min<size_t>(4, n - 4 * i);
        // The size is tested before the pixels are fetched, because scratch has room for exactly R
        // * R texels.
        bool read = t != nullptr && t->GetDataWidth() == R && t->GetDataHeight() == R &&
                    t->GetPixels32(0, scratch.data(), int(pixelsPerMap));
        if (!read)
        {
            ErrorStringObject(("splatdatabase alphamap " + std::to_string(i) + " is invalid").c_str(), context);
            std::fill(scratch.begin(), scratch.end(), uint8_t(0));
        }
        for (size_t p = 0; p < pixelsPerMap; ++p)
            for (size_t k = 0; k < layers; ++k)
                weights[p * n + 4 * i + k] = scratch[p * 4 + k];
    }
    return R;
}

// Uses the threaded lookup, so it never triggers a load. An entry that has no texture at all also
// counts as not loaded, which leaves such terrains to the main thread.
bool SplatDatabase::AreTexturesLoaded() const
{
    for (const SplatPrototype& layer : m_Splats)
        if (LookUpTexture(layer.texture, true) == nullptr)
            return false;
    for (const PPtr<Texture2D>& alpha : m_AlphaTextures)
        if (LookUpTexture(alpha, true) == nullptr)
            return false;
    return true;
}

// Blends both base maps on the CPU. New textures go into the pending pointers and are registered
// by UploadBaseMaps, at once on the main thread or later from AwakeFromLoad after a threaded run.
// Returns false when a threaded call finds textures not loaded or when a map can't be prepared;
// the dirty flag is then left as it was.
bool SplatDatabase::RecalculateBaseMap(bool threaded)
{
    if (threaded && !AreTexturesLoaded())
        return false;
    const InstanceID context = m_Owner != nullptr ? m_Owner->GetInstanceID() : 0;
    const int W = m_BaseMapResolution;
    // A pending map wins over a registered one, so that a second run before the upload refills the
    // same texture rather than making another.
    Texture2D* base = m_PendingBaseMap != nullptr ? m_PendingBaseMap : FindObjectOfType<Texture2D>(m_BaseMap);
    Texture2D* second = m_PendingSecondBaseMap != nullptr ? m_PendingSecondBaseMap : FindObjectOfType<Texture2D>(m_SecondBaseMap);
    const bool baseWasNew = base == nullptr;
    if (W <= 0 || !PrepareBaseMapTexture(base, W))
    {
        ErrorStringObject("Unable to create base map", context);
        return false;
    }
    // Stored at once, before the second map is prepared: if that fails, the database still owns
    // this texture and can reuse or delete it.
    if (baseWasNew)
        m_PendingBaseMap = base;
    // The second map needs less detail. With W = 1024 and alphamaps of 512 it gets 256 pixels a
    // side; the outer max keeps a tiny W, where W / 4 is 0, at one pixel.
    const int M = std::max(1, std::min(m_AlphamapResolution, W / 4));
    const bool secondWasNew = second == nullptr;
    if (!PrepareBaseMapTexture(second, M))
    {
        ErrorStringObject("Unable to create base map", context);
        return false;
    }
    if (secondWasNew)
        m_PendingSecondBaseMap = second;

    const Vector3f S = m_Owner != nullptr ? m_Owner->GetHeightmap().GetSize() : Vector3f(1, 1, 1);
    const size_t n = m_Splats.size();
    dynamic_array<LayerSampler> samplers(kMemTempAlloc);
    samplers.resize(n);
    bool anySrgb = false;
    for (size_t i = 0; i < n; ++i)
    {
        const SplatPrototype& layer = m_Splats[i];
        LayerSampler& s = samplers[i];
        Texture2D* t = LookUpTexture(layer.texture, threaded);
        if (t == nullptr)
        {
            ErrorStringObject(("TerrainData is missing splat texture " + std::to_string(i) + ".").c_str(), context);
            // A single white texel stands in for the missing texture. The sampler's masks and
            // steps stay 0, so each read lands on it.
            s.pixels.resize_initialized(1, Color32(255, 255, 255, 255));
            continue;
        }
        // Number of repeats across the terrain. The ground plane is x and z, so the tile's y is
        // matched with the terrain's z. A zero tile size means one repeat.
        const float tilesX = layer.tileSize.x != 0 ? S.x / layer.tileSize.x : 1.0f;
        const float tilesY = layer.tileSize.y != 0 ? S.z / layer.tileSize.y : 1.0f;
        const int w = t->GetDataWidth(), h = t->GetDataHeight();
        // Guarded conversions: a huge tiling gives a 1-pixel footprint, not undefined behaviour.
        const double fa = std::isfinite(tilesX) && tilesX > 0 ? double(W) / tilesX : 1.0;
        const double fb = std::isfinite(tilesY) && tilesY > 0 ? double(W) / tilesY : 1.0;
        const int64_t a = std::max<int64_t>(1, int64_t(std::min(fa, 1e9)));
        const int64_t b = std::max<int64_t>(1, int64_t(std::min(fb, 1e9)));
        // Picks the mip whose texels come closest to one per base map pixel. A 1024 texture
        // repeated 8 times over W = 1024 covers 128 pixels per tile, so the ratio is 1024 * 1024 /
        // (128 * 128) = 64, half its log2 is 3, and level 3 is 128 texels wide. Without this,
        // distant terrain would be undersampled.
        const int64_t ratio = (int64_t(w) * int64_t(h)) / (a * b);
        int level = ratio > 0 ? int(0.5 * std::log2(double(ratio))) : 0;
        level = level < 0 ? 0 : std::min(level, std::max(0, t->GetMipmapCount() - 1));
        const int g = Textures::GetTextureSizeGranularity(t->GetStoredFormat());
        // A small mip is raised to the format's granularity: with a granularity of 4, 256 >> 7 = 2
        // becomes 4, so the buffer covers a whole block.
        const int mw = std::max(w >> level, g), mh = std::max(h >> level, g);
        s.pixels.resize_initialized(size_t(mw) * size_t(mh), Color32());
        if (!t->GetPixels32(level, reinterpret_cast<uint8_t*>(s.pixels.data()), mw * mh))
        {
            ErrorStringObject("Failed to get pixels of splat texture", context);
            std::fill(s.pixels.begin(), s.pixels.end(), Color32());
        }
        // Alpha of the base map carries smoothness. A texture with an alpha channel supplies its
        // own; for the others the layer's constant is written in, so 0.5 becomes 127.
        if (m_MaterialRequiresSmoothness && !Textures::HasAlphaTextureFormat(t->GetStoredFormat()))
            for (Color32& c : s.pixels)
                c.a = uint8_t(std::clamp(int(layer.smoothness * 255.0f), 0, 255));
        s.width = mw;
        s.maskX = mw * 65536 - 1;
        s.maskY = mh * 65536 - 1;
        s.stepX = Fix(double(tilesX) * mw / W);
        s.stepY = Fix(double(tilesY) * mh / W);
        // The offset in terrain units becomes texels: an offset of 5 with a tile size of 20 is a
        // quarter tile, or 32 texels in a mip 128 wide.
        s.startX = S.x != 0 ? Fix(double(tilesX) * layer.tileOffset.x / S.x * mw) : 0;
        // Half a step is added so that rows are sampled at pixel centres. For columns the same
        // half step is added at the start of each output row instead.
        s.startY = WrapAdd(S.z != 0 ? Fix(double(tilesY) * layer.tileOffset.y / S.z * mh) : 0, s.stepY / 2) & s.maskY;
        s.srgb = t->GetColorSpace() != 0;
        anySrgb = anySrgb || s.srgb;
    }
    const int space = ColorSpaceNow(threaded);
    // The slower float path is taken only in linear space, and only if at least one layer texture
    // is sRGB.
    const bool linear = anySrgb && space == 1 && n > 0;
    base->SetColorSpaceNoApply(anySrgb ? 1 : 0);
    if (linear)
        for (LayerSampler& s : samplers)
        {
            s.linear.resize_uninitialized(s.pixels.size() * 4);
            for (size_t p = 0; p < s.pixels.size(); ++p)
            {
                const Color32 c = s.pixels[p];
                s.linear[4 * p] = c.r / 255.0f, s.linear[4 * p + 1] = c.g / 255.0f;
                s.linear[4 * p + 2] = c.b / 255.0f, s.linear[4 * p + 3] = c.a / 255.0f;
            }
        }

    dynamic_array<uint8_t> weights(kMemTempAlloc);
    const int R = ReadAlphamapWeights(weights, threaded);
    dynamic_array<uint8_t> out(kMemTempAlloc);
    // White is the result when there are no layers or no weights.
    out.resize_initialized(size_t(W) * size_t(W) * 4, 255);
    if (n > 0 && R > 0)
    {
        // Alphamap texels per output pixel in 16.16: R = 512 and W = 1024 gives 32768, half a
        // texel, so each weight is used for two neighbouring pixels without filtering.
        const int32_t stepA = int32_t((int64_t(R) * 65536) / W);
        for (LayerSampler& s : samplers)
            s.curY = s.startY;
        int32_t ay = 0;
        for (int j = 0; j < W; ++j, ay += stepA)
        {
            for (LayerSampler& s : samplers)
                s.curX = WrapAdd(s.startX, s.stepX / 2) & s.maskX, s.row = (s.curY >> 16) * s.width;
            const int ya = std::min(ay >> 16, R - 1);
            int32_t ax = 0;
            for (int i = 0; i < W; ++i, ax += stepA)
            {
                const int xa = std::min(ax >> 16, R - 1);
                const uint8_t* w = weights.data() + (size_t(xa) + size_t(R) * size_t(ya)) * n;
                uint8_t* px = out.data() + (size_t(j) * size_t(W) + size_t(i)) * 4;
                if (linear)
                {
                    float v[4] = {0, 0, 0, 0};
                    for (size_t k = 0; k < n; ++k)
                    {
                        LayerSampler& s = samplers[k];
                        const float* c = s.linear.data() + 4 * size_t(s.row + (s.curX >> 16));
                        // The position moves on even when this layer's weight is 0; skipping it
                        // would shift the layer's pattern for the rest of the row.
                        s.curX = WrapAdd(s.curX, s.stepX) & s.maskX;
                        const float wk = w[k] / 255.0f;
                        // Squaring approximates the sRGB to linear conversion and the square root
                        // below undoes it. Blending 255 and 0 with weight 128 each gives
                        // sqrt(0.502) * 255, about 180, where the integer path gives 127.
                        for (int ch = 0; ch < 4; ++ch)
                            v[ch] += c[ch] * c[ch] * wk;
                    }
                    for (int ch = 0; ch < 4; ++ch)
                        px[ch] = v[ch] > 0 ? uint8_t(std::min(255.0f, std::sqrt(v[ch]) * 255.0f)) : 0;
                }
                else
                {
                    uint32_t v[4] = {0, 0, 0, 0};
                    for (size_t k = 0; k < n; ++k)
                    {
                        LayerSampler& s = samplers[k];
                        const Color32 c = s.pixels[size_t(s.row + (s.curX >> 16))];
                        s.curX = WrapAdd(s.curX, s.stepX) & s.maskX;
                        // Dividing by 256 with a shift is cheap but slightly dark: 255 at weight
                        // 255 gives 254. With weights that total 255 the sum never exceeds 254 and
                        // fits the byte it is stored in.
                        v[0] += (uint32_t(c.r) * w[k]) >> 8, v[1] += (uint32_t(c.g) * w[k]) >> 8;
                        v[2] += (uint32_t(c.b) * w[k]) >> 8, v[3] += (uint32_t(c.a) * w[k]) >> 8;
                    }
                    px[0] = uint8_t(v[0]), px[1] = uint8_t(v[1]), px[2] = uint8_t(v[2]), px[3] = uint8_t(v[3]);
                }
            }
            for (LayerSampler& s : samplers)
                s.curY = WrapAdd(s.curY, s.stepY) & s.maskY;
        }
    }
    base->SetPixels32(0, out.data(), W * W);

    // Metallic-or-specular: one colour per layer, blended with the same weights.
    dynamic_array<Color32> colours(kMemTempAlloc);
    for (const SplatPrototype& layer : m_Splats)
    {
        const float metallic = layer.specularMetallic.w;
        // Metallic goes into all three colour channels as one grey value; the specular colour uses
        // them separately. Both come from the same vector, metallic from w and specular from x, y
        // and z.
        Color32 c = m_MaterialRequiresMetallic
                        ? Color32(ToByte(metallic), ToByte(metallic), ToByte(metallic), 255)
                        : Color32(ToByte(layer.specularMetallic.x), ToByte(layer.specularMetallic.y),
                                  ToByte(layer.specularMetallic.z), 255);
        colours.push_back(c);
    }
    dynamic_array<uint8_t> spec(kMemTempAlloc);
    // Unlike the base map, this one starts at zero, so without layers it has neither colour nor
    // alpha.
    spec.resize_initialized(size_t(M) * size_t(M) * 4, 0);
    if (n > 0 && R > 0)
    {
        const int32_t stepA = int32_t((int64_t(R) * 65536) / M);
        int32_t ay = 0;
        for (int j = 0; j < M; ++j, ay += stepA)
        {
            const int ya = std::min(ay >> 16, R - 1);
            int32_t ax = 0;
            for (int i = 0; i < M; ++i, ax += stepA)
            {
                const int xa = std::min(ax >> 16, R - 1);
                const uint8_t* w = weights.data() + (size_t(xa) + size_t(R) * size_t(ya)) * n;
                uint32_t v[4] = {0, 0, 0, 0};
                for (size_t k = 0; k < n; ++k)
                {
                    const Color32 c = colours[k];
                    v[0] += (uint32_t(c.r) * w[k]) >> 8, v[1] += (uint32_t(c.g) * w[k]) >> 8;
                    v[2] += (uint32_t(c.b) * w[k]) >> 8, v[3] += (uint32_t(c.a) * w[k]) >> 8;
                }
                uint8_t* px = spec.data() + (size_t(j) * size_t(M) + size_t(i)) * 4;
                px[0] = uint8_t(v[0]), px[1] = uint8_t(v[1]), px[2] = uint8_t(v[2]), px[3] = uint8_t(v[3]);
            }
        }
    }
    second->SetPixels32(0, spec.data(), M * M);
    // The lower mips are derived from level 0, so this has to follow SetPixels32 and come before
    // the upload.
    base->RebuildMipMap();
    second->RebuildMipMap();
    if (!threaded)
        UploadBaseMaps();
    // Remembers the space used for the blend, which GetBaseMap compares with the active one.
    m_ColorSpace = space;
    m_BaseMapDirty = false;
    return true;
}

// Hands the pending textures over to the registry: each gets an id, the id is stored, and the
// pointer is cleared so that the destructor no longer deletes it. Not for the loading thread,
// which can't register objects.
void SplatDatabase::UploadBaseMaps()
{
    for (auto [pending, id] : {std::pair{&m_PendingBaseMap, &m_BaseMap}, std::pair{&m_PendingSecondBaseMap, &m_SecondBaseMap}})
    {
        if (*pending == nullptr)
            continue;
        Object::AssignInstanceIDAndRegister(*pending);
        (*pending)->SetHideFlags(kHideAndDontSave);
        (*pending)->SetWrapMode(kWrapClamp);
        *id = (*pending)->GetInstanceID();
        *pending = nullptr;
    }
    // Runs for maps that were already registered as well, since their pixels may just have been
    // refilled in place.
    if (Texture2D* t = FindObjectOfType<Texture2D>(m_BaseMap))
        t->PostLoadActivate(0);
    if (Texture2D* t = FindObjectOfType<Texture2D>(m_SecondBaseMap))
        t->PostLoadActivate(0);
}
