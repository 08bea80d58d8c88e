// The pixel read of managed code: one texel of the first image of a readable texture.
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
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
} // namespace

void RegisterTextureManagedInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.Texture2D::INTERNAL_CALL_GetPixel", reinterpret_cast<const void*>(&Texture2D_INTERNAL_CALL_GetPixel));
}
