// The pixel calls of managed code: one texel of the first image of a readable texture, the copy
// of the active render target into a texture, and the active render target itself.
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Unreadable textures answer white with the engine's error, as the other pixel calls do.
void Texture2D_INTERNAL_CALL_GetPixel(RtObject* self, int32_t x, int32_t y, ColorRGBAf* out)
{
    Texture2D* t = Scripting::ScriptingObjectToNative<Texture2D>(self);
    *out = ColorRGBAf(1, 1, 1, 1);
    if (!t->IsReadable())
    {
        ErrorStringObject(("Texture '" + std::string(t->GetName()) +
                           "' is not readable, the texture memory can not be accessed from scripts. You can make the texture readable in the Texture Import Settings.")
                              .c_str(),
                          t->GetInstanceID());
        return;
    }
    float rgba[4];
    t->GetPixel(0, x, y, rgba);
    *out = ColorRGBAf(rgba[0], rgba[1], rgba[2], rgba[3]);
}

struct ManagedRect
{
    float x, y, width, height;
};
// The rectangle is in pixels of the active target, from its bottom-left corner.
void Texture2D_INTERNAL_CALL_ReadPixels(RtObject* self, const ManagedRect* source, int32_t destX, int32_t destY, int32_t recalculateMipMaps)
{
    Texture2D* t = Scripting::ScriptingObjectToNative<Texture2D>(self);
    t->ReadPixels(0, int(source->x), int(source->y), int(source->width), int(source->height), destX, destY, false,
                  Scripting::BoolArg(recalculateMipMaps));
}

RtObject* RenderTexture_get_active()
{
    RenderTexture* active = RenderTexture::GetActive();
    return active != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(active)) : nullptr;
}
// Null, or a texture that is gone, is the screen.
void RenderTexture_set_active(RtObject* texture)
{
    Object* o = texture != nullptr ? Scripting::GetCachedPtrFromWrapper(texture) : nullptr;
    RenderTexture::SetActive(o != nullptr && o->IsDerivedFrom(RenderTexture::kClassID) ? static_cast<RenderTexture*>(o) : nullptr);
}
} // namespace

void RegisterTextureManagedInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Texture2D::INTERNAL_CALL_GetPixel", reinterpret_cast<const void*>(&Texture2D_INTERNAL_CALL_GetPixel)},
        {"ZavelEngine.Texture2D::INTERNAL_CALL_ReadPixels", reinterpret_cast<const void*>(&Texture2D_INTERNAL_CALL_ReadPixels)},
        {"ZavelEngine.RenderTexture::get_active", reinterpret_cast<const void*>(&RenderTexture_get_active)},
        {"ZavelEngine.RenderTexture::set_active", reinterpret_cast<const void*>(&RenderTexture_set_active)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
