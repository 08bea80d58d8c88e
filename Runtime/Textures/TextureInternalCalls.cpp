// The native side of ZavelEngine.Texture, Texture2D and RenderTexture: the internal calls the
// managed classes resolve by name. Self (or the texture argument) maps to the native texture
// first (null or destroyed: NullReferenceException); colours travel by address; pixel calls on
// a texture that is not readable raise the engine's exception and change nothing.
// Main thread (managed code runs there).
#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

using Scripting::BoolArg;
using Scripting::BoolResult;

namespace
{
// The calls below use the results of these three mappings without a null test of their own,
// relying on the mapping to raise first.
Texture* AsTexture(RtObject* o) { return Scripting::ScriptingObjectToNative<Texture>(o); }
Texture2D* AsTexture2D(RtObject* o) { return Scripting::ScriptingObjectToNative<Texture2D>(o); }
RenderTexture* AsRenderTexture(RtObject* o) { return Scripting::ScriptingObjectToNative<RenderTexture>(o); }

// Scripts reach pixels of readable textures only: any other raises before a pixel is touched.
Texture2D* Readable(RtObject* self)
{
    Texture2D* t = AsTexture2D(self);
    if (!t->IsReadable())
        Scripting::RaiseEngineException("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You can make the "
                                        "texture readable in the Texture Import Settings.",
                                        t->GetName());
    return t;
}

// The class is looked up by name on each call and the result can be null; both callers test it
// before making an array.
ScriptingClassPtr ColorClass(const char* name) { return Scripting::LookupClassByName("ZavelEngine.dll", "ZavelEngine", name); }

// Elements of a caller's array of value types; null arrays raise.
template<class T> T* Elements(RtArray* array, const char* parameter, size_t& count)
{
    // Raised here so that callers can treat a null pointer with a count of 0 as an empty array and
    // nothing else. T must have the size of the managed element, since nothing here compares the
    // two.
    if (array == nullptr)
        Scripting::RaiseArgumentNullException(parameter);
    count = Scripting::GetArrayLengthNoCheck(array);
    // An empty array has no element 0 whose address could be taken, so it answers null.
    return count != 0 ? static_cast<T*>(Scripting::GetArrayElementAddress(array, 0, int(sizeof(T)))) : nullptr;
}

int32_t Icall_Texture_Internal_GetWidth(RtObject* texture) { return AsTexture(texture)->GetDataWidth(); }
int32_t Icall_Texture_Internal_GetHeight(RtObject* texture) { return AsTexture(texture)->GetDataHeight(); }

// Builds the native texture completely before tying it to the managed object: create, defaults,
// storage, colour space, connect, activate. A failure before the connect step therefore leaves the
// wrapper without a half-made texture behind it.
void Icall_Texture2D_Internal_Create(RtObject* self, int32_t width, int32_t height, int32_t format, int32_t mipmap, int32_t linear,
                                     intptr_t nativeTexture)
{
    auto* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (t != nullptr)
        t->SetDefaultValues();
    // The null test comes first so that a failed creation skips InitTexture and shares the same
    // error path.
    if (t == nullptr || !t->InitTexture(width, height, format, BoolArg(mipmap) ? kTextureInitMipMaps : 0, 1, -1, nativeTexture))
    {
        if (t != nullptr)
        {
            // Cleanup has to run before the memory is freed, and both before the raise: the
            // wrapper is not connected yet, so this local pointer is the only one this function
            // has to the object.
            t->CleanupBeforeDelete();
            Object::DestroyAndFree(t);
        }
        Scripting::RaiseEngineException("Failed to create texture because of invalid parameters.");
    }
    // Set before the activation below, which sends the pixels to the device, so the upload already
    // finds the colour space in place.
    if (!BoolArg(linear))
        t->SetColorSpace(1);
    Scripting::ConnectWrapperToObject(self, t);
    // As made from code: the new pixels reach the device now, not at the first Apply.
    t->PostLoadActivate(4);
}

RtObject* Icall_Texture2D_get_whiteTexture() { return Scripting::GetOrCreateScriptingObject(BuiltinTextures::GetWhiteTexture()); }

void Icall_Texture2D_INTERNAL_CALL_SetPixel(RtObject* self, int32_t x, int32_t y, const ColorRGBAf* color)
{
    if (Texture2D* t = Readable(self))
    {
        // SetPixel takes its channels as four floats in the order r, g, b, a, so the colour is
        // repacked instead of cast. The leading 0 selects the first image.
        const float rgba[4] = {color->r, color->g, color->b, color->a};
        t->SetPixel(0, x, y, rgba);
    }
}

// The result is set to white before the texture is looked at, so the caller's colour holds a
// defined value on every path that does not reach the sampling.
void Icall_Texture2D_INTERNAL_CALL_GetPixelBilinear(RtObject* self, float u, float v, ColorRGBAf* out)
{
    *out = ColorRGBAf(1, 1, 1, 1);
    if (Texture2D* t = Readable(self))
        *out = t->GetPixelBilinear(0, u, v);
}

void Icall_Texture2D_SetPixels(RtObject* self, int32_t x, int32_t y, int32_t width, int32_t height, RtArray* colors, int32_t mipLevel)
{
    // The texture is checked before the array, so an unreadable texture raises its own error even
    // when the array is null as well.
    Texture2D* t = Readable(self);
    if (t == nullptr)
        return;
    size_t count = 0;
    const ColorRGBAf* c = Elements<ColorRGBAf>(colors, "colors", count);
    // The length is capped because SetPixels takes an int count; a plain cast of a larger value
    // could turn negative. Rectangle and level are passed on as given, together with the length,
    // without a comparison here.
    t->SetPixels(x, y, width, height, int(std::min<size_t>(count, size_t(INT32_MAX))), c, mipLevel, 0);
}

RtArray* Icall_Texture2D_GetPixels(RtObject* self, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mipLevel)
{
    Texture2D* t = Readable(self);
    ScriptingClassPtr klass = ColorClass("Color");
    if (t == nullptr || klass == nullptr)
        return nullptr;
    // Negative sides count as 0 and lead to an empty array. The product is taken in 64 bits, since
    // 65536 x 65536 would overflow an int. The limit below is the area of level 0, whichever level
    // is asked for: a 256 x 256 texture allows up to 65536 colours.
    const int64_t count = int64_t(std::max(width, 0)) * int64_t(std::max(height, 0));
    // The block must lie in the level; a count past it never reaches an allocation.
    if (count > int64_t(t->GetDataWidth()) * int64_t(t->GetDataHeight()))
    {
        ErrorStringObject("Texture rectangle is out of bounds", t->GetInstanceID());
        return nullptr;
    }
    RtArray* array = Scripting::NewArray(klass, int(sizeof(ColorRGBAf)), intptr_t(count));
    // An empty array has no first element to write to, so the read is skipped and the array is
    // returned as it is.
    if (count != 0)
        t->GetPixels(x, y, width, height, mipLevel, static_cast<ColorRGBAf*>(Scripting::GetArrayElementAddress(array, 0, int(sizeof(ColorRGBAf)))), 0);
    return array;
}

RtArray* Icall_Texture2D_GetPixels32(RtObject* self, int32_t mipLevel)
{
    Texture2D* t = Readable(self);
    if (t == nullptr)
        return nullptr;
    // Must come before the size computation, which shifts by the level: a negative or very large
    // shift is undefined.
    if (mipLevel < 0 || mipLevel >= t->GetMipCount())
    {
        ErrorString(FormatLogString("GetPixels32 failed: invalid miplevel, must be between 0 and %d", t->GetMipCount()).c_str());
        return nullptr;
    }
    ScriptingClassPtr klass = ColorClass("Color32");
    if (klass == nullptr)
        return nullptr;
    // A compressed level decodes in whole blocks: its smallest levels still fill one block.
    const int g = std::max(Textures::GetTextureSizeGranularity(t->GetTextureFormat()), 1);
    // With format 12 the granularity is 4, so level 3 of a 16 x 16 texture, nominally 2 x 2, is
    // read as 4 x 4 and the array gets 16 elements. An uncompressed format has granularity 1 and
    // only keeps the sides from reaching 0.
    const int w = std::max(t->GetDataWidth() >> mipLevel, g), h = std::max(t->GetDataHeight() >> mipLevel, g);
    // The 4 is the byte size of one Color32 element, and GetPixels32 below writes straight into
    // the array's storage. The array length and the count passed on must therefore stay the same
    // product.
    RtArray* array = Scripting::NewArray(klass, 4, intptr_t(w) * h);
    t->GetPixels32(mipLevel, static_cast<uint8_t*>(Scripting::GetArrayElementAddress(array, 0, 4)), w * h);
    return array;
}

void Icall_Texture2D_SetAllPixels32(RtObject* self, RtArray* colors, int32_t mipLevel)
{
    Texture2D* t = Readable(self);
    if (t == nullptr)
        return;
    // Tested before the array is looked at, so a bad level only logs an error and returns, even
    // when the array is null.
    if (mipLevel < 0 || mipLevel >= t->GetMipCount())
    {
        ErrorString(FormatLogString("SetPixels32 failed: invalid miplevel, must be between 0 and %d", t->GetMipCount()).c_str());
        return;
    }
    size_t count = 0;
    const Color32* c = Elements<Color32>(colors, "colors", count);
    // An empty array arrives here as a null pointer with count 0 and is passed on that way.
    t->SetPixels32(mipLevel, reinterpret_cast<const uint8_t*>(c), int(std::min<size_t>(count, size_t(INT32_MAX))));
}

int32_t Icall_Texture2D_LoadImage(RtObject* self, RtArray* data, int32_t markNonReadable)
{
    // Uses the plain mapping, not Readable: loading replaces the picture and does not hand
    // existing pixels to the script, so a texture that is not readable is accepted.
    Texture2D* t = AsTexture2D(self);
    size_t count = 0;
    // A null array raises before the texture is touched. An empty one gives null and 0, which
    // LoadImage answers with its placeholder and false.
    const uint8_t* bytes = Elements<uint8_t>(data, "data", count);
    // Read before the load, because LoadImage may set the texture up again in another format.
    const int before = t->GetTextureFormat();
    // LoadImage only asks whether the flags are non-zero: a texture in format 10, 11 or 12 passes
    // 2, one in format 5 passes 0.
    const int compressFlags = before >= 10 && before <= 12 ? 2 : 0;
    const bool loaded = t->LoadImage(bytes, count, compressFlags, BoolArg(markNonReadable));
    // The picture (or the placeholder) goes to the device at once, as for a texture made by code.
    t->UploadLoadedImage();
    return BoolResult(loaded);
}

void Icall_Texture2D_Apply(RtObject* self, int32_t updateMipmaps, int32_t makeNoLongerReadable)
{
    if (Texture2D* t = Readable(self))
        t->Apply(BoolArg(updateMipmaps), BoolArg(makeNoLongerReadable));
}

// Only makes the object with its defaults and connects it. Width, height, depth and format arrive
// afterwards, through the separate setter calls below.
void Icall_RenderTexture_Internal_CreateRenderTexture(RtObject* self)
{
    auto* rt = static_cast<RenderTexture*>(ClassRegistry::CreateObject(RenderTexture::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // Script-made targets take the pool's surface hint too.
    rt->SetSurfaceHint(true);
    rt->SetDefaultValues();
    Scripting::ConnectWrapperToObject(self, rt);
    // Lists it with the live render textures, so a device reset releases its surfaces too.
    rt->PostLoadActivate(4);
}
int32_t Icall_RenderTexture_Internal_GetWidth(RtObject* rt) { return AsRenderTexture(rt)->GetDataWidth(); }
int32_t Icall_RenderTexture_Internal_GetHeight(RtObject* rt) { return AsRenderTexture(rt)->GetDataHeight(); }
void Icall_RenderTexture_Internal_SetWidth(RtObject* rt, int32_t width) { AsRenderTexture(rt)->SetWidth(width); }
void Icall_RenderTexture_Internal_SetHeight(RtObject* rt, int32_t height) { AsRenderTexture(rt)->SetHeight(height); }
// Flags from managed code arrive as 32-bit integers, and BoolArg turns them into a C++ bool.
void Icall_RenderTexture_Internal_SetSRGBReadWrite(RtObject* rt, int32_t sRGB) { AsRenderTexture(rt)->SetSRGBReadWrite(BoolArg(sRGB)); }
// Depth buffer bits: 0 none, 16 a 16-bit buffer, anything above a 24-bit buffer with stencil.
void Icall_RenderTexture_set_depth(RtObject* self, int32_t bits) { AsRenderTexture(self)->SetDepthFormat(bits <= 0 ? 0 : (bits <= 16 ? 1 : 2)); }
// The number is handed on as it comes, with no range test at this level.
void Icall_RenderTexture_set_format(RtObject* self, int32_t format) { AsRenderTexture(self)->SetColorFormat(format); }
// Render textures are made at the size asked for; the flag is kept by nothing.
void Icall_RenderTexture_set_isPowerOfTwo(RtObject* self, int32_t) { AsRenderTexture(self); }
} // namespace

void RegisterTexturesInternalCalls()
{
    // Each managed name is paired with its native function. The cast to a plain pointer drops the
    // signature, so the compiler cannot notice a mismatch: a change to a function's parameters
    // must be made in the managed declaration too, and a renamed managed method needs its string
    // changed here.
    static const struct
    {
        const char* name;
        const void* fn;
    } kCalls[] = {
        {"ZavelEngine.Texture::Internal_GetWidth", reinterpret_cast<const void*>(&Icall_Texture_Internal_GetWidth)},
        {"ZavelEngine.Texture::Internal_GetHeight", reinterpret_cast<const void*>(&Icall_Texture_Internal_GetHeight)},
        {"ZavelEngine.Texture2D::Internal_Create", reinterpret_cast<const void*>(&Icall_Texture2D_Internal_Create)},
        {"ZavelEngine.Texture2D::get_whiteTexture", reinterpret_cast<const void*>(&Icall_Texture2D_get_whiteTexture)},
        {"ZavelEngine.Texture2D::INTERNAL_CALL_SetPixel", reinterpret_cast<const void*>(&Icall_Texture2D_INTERNAL_CALL_SetPixel)},
        {"ZavelEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear", reinterpret_cast<const void*>(&Icall_Texture2D_INTERNAL_CALL_GetPixelBilinear)},
        {"ZavelEngine.Texture2D::SetPixels", reinterpret_cast<const void*>(&Icall_Texture2D_SetPixels)},
        {"ZavelEngine.Texture2D::GetPixels", reinterpret_cast<const void*>(&Icall_Texture2D_GetPixels)},
        {"ZavelEngine.Texture2D::GetPixels32", reinterpret_cast<const void*>(&Icall_Texture2D_GetPixels32)},
        {"ZavelEngine.Texture2D::SetAllPixels32", reinterpret_cast<const void*>(&Icall_Texture2D_SetAllPixels32)},
        {"ZavelEngine.Texture2D::LoadImage", reinterpret_cast<const void*>(&Icall_Texture2D_LoadImage)},
        {"ZavelEngine.Texture2D::Apply", reinterpret_cast<const void*>(&Icall_Texture2D_Apply)},
        {"ZavelEngine.RenderTexture::Internal_CreateRenderTexture", reinterpret_cast<const void*>(&Icall_RenderTexture_Internal_CreateRenderTexture)},
        {"ZavelEngine.RenderTexture::Internal_GetWidth", reinterpret_cast<const void*>(&Icall_RenderTexture_Internal_GetWidth)},
        {"ZavelEngine.RenderTexture::Internal_GetHeight", reinterpret_cast<const void*>(&Icall_RenderTexture_Internal_GetHeight)},
        {"ZavelEngine.RenderTexture::Internal_SetWidth", reinterpret_cast<const void*>(&Icall_RenderTexture_Internal_SetWidth)},
        {"ZavelEngine.RenderTexture::Internal_SetHeight", reinterpret_cast<const void*>(&Icall_RenderTexture_Internal_SetHeight)},
        {"ZavelEngine.RenderTexture::Internal_SetSRGBReadWrite", reinterpret_cast<const void*>(&Icall_RenderTexture_Internal_SetSRGBReadWrite)},
        {"ZavelEngine.RenderTexture::set_depth", reinterpret_cast<const void*>(&Icall_RenderTexture_set_depth)},
        {"ZavelEngine.RenderTexture::set_format", reinterpret_cast<const void*>(&Icall_RenderTexture_set_format)},
        {"ZavelEngine.RenderTexture::set_isPowerOfTwo", reinterpret_cast<const void*>(&Icall_RenderTexture_set_isPowerOfTwo)},
    };
    // These calls become known by name only here, so this has to run before managed code first
    // uses one of them.
    for (const auto& call : kCalls)
        Scripting::RegisterInternalCall(call.name, call.fn);
}
