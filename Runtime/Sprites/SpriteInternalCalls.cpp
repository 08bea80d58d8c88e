// The native side of ZavelEngine.Sprite, ZavelEngine.Sprites.DataUtility and
// ZavelEngine.SpriteRenderer. Self maps to the native object first (null or destroyed:
// NullReferenceException); value types travel by address. Main thread.
#include <cstdint>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Sprites/Sprite.h"
#include "Runtime/Sprites/SpriteRenderer.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// The dereference relies on the mapping raising for a null or destroyed self, so callers use the
// reference without a test.
Sprite& SelfSprite(RtObject* self) { return *Scripting::ScriptingObjectToNative<Sprite>(self); }
SpriteRenderer& SelfRenderer(RtObject* self) { return *Scripting::ScriptingObjectToNative<SpriteRenderer>(self); }
// A null object gives a null wrapper, so callers can pass on a lookup that found nothing.
RtObject* WrapperOf(Object* o) { return o != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(o)) : nullptr; }
// The lenient counterpart of the Self helpers, for arguments: a null wrapper, one with no native
// object behind it and one of another class all give null. The class test is what makes the
// static_cast valid.
template<class T> T* NativeOf(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    return o != nullptr && o->IsDerivedFrom(T::kClassID) ? static_cast<T*>(o) : nullptr;
}

// Checking the rect and the scale is left to Sprite::Create. A null border means zero borders,
// while rect and pivot are read directly and must point at values.
RtObject* Sprite_INTERNAL_CALL_Create(RtObject* texture, const Rectf* rect, const Vector2f* pivot, float pixelsToUnits, uint32_t extrude,
                                      int32_t meshType, const Vector4f* border)
{
    // No texture (or one already destroyed): no sprite, and nothing raised.
    Texture2D* t = NativeOf<Texture2D>(texture);
    if (t == nullptr)
        return nullptr;
    char why[256];
    // Only 1 asks for a tight mesh; any other number means a full rect.
    Sprite* sprite = Sprite::Create(t, *rect, *pivot, pixelsToUnits, extrude, meshType == 1 ? kSpriteMeshTypeTight : kSpriteMeshTypeFullRect,
                                    border ? *border : Vector4f(0, 0, 0, 0), why, sizeof(why));
    // Create writes why on both paths that return null, so the text is filled in here. It is
    // passed as an argument to a fixed format, so nothing in it is read as a format specifier.
    if (sprite == nullptr)
        Scripting::RaiseArgumentException("%s", why);
    return WrapperOf(sprite);
}

void Sprite_INTERNAL_get_rect(RtObject* self, Rectf* out) { *out = SelfSprite(self).GetRect(); }
float Sprite_get_pixelsPerUnit(RtObject* self) { return SelfSprite(self).GetPixelsToUnits(); }
RtObject* Sprite_get_texture(RtObject* self) { return WrapperOf(SelfSprite(self).GetRenderData().GetTexture()); }
void Sprite_INTERNAL_get_border(RtObject* self, Vector4f* out) { *out = SelfSprite(self).GetBorder(); }
// The pivot in pixels from the rect's bottom-left corner.
void Sprite_INTERNAL_get_pivot(RtObject* self, Vector2f* out)
{
    const Sprite& s = SelfSprite(self);
    // GetPivot is normalized, so it is scaled by the rect size: 0.25 in a rect 40 wide gives 10
    // pixels.
    const Vector2f p = s.GetPivot();
    *out = Vector2f(p.x * s.GetRect().width, p.y * s.GetRect().height);
}
void Sprite_INTERNAL_get_textureRect(RtObject* self, Rectf* out)
{
    const SpriteRenderData& rd = SelfSprite(self).GetRenderData();
    // Both bits are masked but only the packed one may match, so this raises for a sprite that is
    // packed without rectangle mode. Low bits 01 raise, while 00 (not packed) and 11 (packed as a
    // rectangle) go on to return the rect.
    if ((rd.settingsRaw & (kSpritePacked | kSpritePackingModeRectangle)) == kSpritePacked)
        Scripting::RaiseEngineException("Sprite is not rectangle-packed. TextureRect is invalid.");
    *out = rd.textureRect;
}
void Sprite_INTERNAL_get_bounds(RtObject* self, Vector3f* centre, Vector3f* extents)
{
    // With no offset and no flips, the box is in the sprite's own space around its pivot; a
    // renderer's flips play no part.
    SelfSprite(self).GetBounds(Vector2f(0, 0), false, false, *centre, *extents);
}

void DataUtility_INTERNAL_CALL_GetInnerUV(RtObject* sprite, Vector4f* out) { *out = SelfSprite(sprite).GetInnerUV(); }
void DataUtility_INTERNAL_CALL_GetOuterUV(RtObject* sprite, Vector4f* out) { *out = SelfSprite(sprite).GetOuterUV(); }
void DataUtility_INTERNAL_CALL_GetPadding(RtObject* sprite, Vector4f* out) { *out = SelfSprite(sprite).GetPadding(); }
// The smallest size is what opposite borders take up together, with no room left between them: a
// border of (8, 4, 6, 2) gives (14, 6).
void DataUtility_Internal_GetMinSize(RtObject* sprite, Vector2f* out)
{
    const Vector4f& b = SelfSprite(sprite).GetBorder();
    *out = Vector2f(b.x + b.z, b.y + b.w);
}

RtObject* SpriteRenderer_GetSprite_INTERNAL(RtObject* self) { return WrapperOf(SelfRenderer(self).GetSprite()); }
// Self is mapped first, so a bad renderer raises before the sprite is looked at. A null or
// destroyed sprite is no error: it becomes id 0. The renderer is given an instance id and not a
// pointer, as in the animation binding.
void SpriteRenderer_SetSprite_INTERNAL(RtObject* self, RtObject* sprite)
{
    SpriteRenderer& r = SelfRenderer(self);
    Sprite* s = NativeOf<Sprite>(sprite);
    r.SetSprite(s != nullptr ? s->GetInstanceID() : 0);
}
void SpriteRenderer_INTERNAL_get_color(RtObject* self, ColorRGBAf* out) { *out = SelfRenderer(self).GetColor(); }
void SpriteRenderer_INTERNAL_set_color(RtObject* self, const ColorRGBAf* color) { SelfRenderer(self).SetColor(*color); }
// Booleans cross to managed code as int32_t; the flip getters and setters convert with BoolResult
// and BoolArg, so the signatures must keep the integer type.
int32_t SpriteRenderer_get_flipX(RtObject* self) { return Scripting::BoolResult(SelfRenderer(self).GetFlipX()); }
void SpriteRenderer_set_flipX(RtObject* self, int32_t flip) { SelfRenderer(self).SetFlipX(Scripting::BoolArg(flip)); }
int32_t SpriteRenderer_get_flipY(RtObject* self) { return Scripting::BoolResult(SelfRenderer(self).GetFlipY()); }
void SpriteRenderer_set_flipY(RtObject* self, int32_t flip) { SelfRenderer(self).SetFlipY(Scripting::BoolArg(flip)); }
} // namespace

// Binds each managed method name to its native function. The names are matched as text, so
// renaming a method on the managed side needs the same change in this table.
void RegisterSpritesInternalCalls()
{
    static const struct
    {
        const char* name;
        // The cast to an untyped pointer drops the signature, so the compiler cannot compare it
        // with the managed declaration. A changed parameter or return type must be changed on both
        // sides together.
        const void* fn;
    } kCalls[] = {
        {"ZavelEngine.Sprite::INTERNAL_CALL_Create", reinterpret_cast<const void*>(&Sprite_INTERNAL_CALL_Create)},
        {"ZavelEngine.Sprite::INTERNAL_get_rect", reinterpret_cast<const void*>(&Sprite_INTERNAL_get_rect)},
        {"ZavelEngine.Sprite::get_pixelsPerUnit", reinterpret_cast<const void*>(&Sprite_get_pixelsPerUnit)},
        {"ZavelEngine.Sprite::get_texture", reinterpret_cast<const void*>(&Sprite_get_texture)},
        {"ZavelEngine.Sprite::INTERNAL_get_border", reinterpret_cast<const void*>(&Sprite_INTERNAL_get_border)},
        {"ZavelEngine.Sprite::INTERNAL_get_pivot", reinterpret_cast<const void*>(&Sprite_INTERNAL_get_pivot)},
        {"ZavelEngine.Sprite::INTERNAL_get_textureRect", reinterpret_cast<const void*>(&Sprite_INTERNAL_get_textureRect)},
        {"ZavelEngine.Sprite::INTERNAL_get_bounds", reinterpret_cast<const void*>(&Sprite_INTERNAL_get_bounds)},
        {"ZavelEngine.Sprites.DataUtility::INTERNAL_CALL_GetInnerUV", reinterpret_cast<const void*>(&DataUtility_INTERNAL_CALL_GetInnerUV)},
        {"ZavelEngine.Sprites.DataUtility::INTERNAL_CALL_GetOuterUV", reinterpret_cast<const void*>(&DataUtility_INTERNAL_CALL_GetOuterUV)},
        {"ZavelEngine.Sprites.DataUtility::INTERNAL_CALL_GetPadding", reinterpret_cast<const void*>(&DataUtility_INTERNAL_CALL_GetPadding)},
        {"ZavelEngine.Sprites.DataUtility::Internal_GetMinSize", reinterpret_cast<const void*>(&DataUtility_Internal_GetMinSize)},
        {"ZavelEngine.SpriteRenderer::GetSprite_INTERNAL", reinterpret_cast<const void*>(&SpriteRenderer_GetSprite_INTERNAL)},
        {"ZavelEngine.SpriteRenderer::SetSprite_INTERNAL", reinterpret_cast<const void*>(&SpriteRenderer_SetSprite_INTERNAL)},
        {"ZavelEngine.SpriteRenderer::INTERNAL_get_color", reinterpret_cast<const void*>(&SpriteRenderer_INTERNAL_get_color)},
        {"ZavelEngine.SpriteRenderer::INTERNAL_set_color", reinterpret_cast<const void*>(&SpriteRenderer_INTERNAL_set_color)},
        {"ZavelEngine.SpriteRenderer::get_flipX", reinterpret_cast<const void*>(&SpriteRenderer_get_flipX)},
        {"ZavelEngine.SpriteRenderer::set_flipX", reinterpret_cast<const void*>(&SpriteRenderer_set_flipX)},
        {"ZavelEngine.SpriteRenderer::get_flipY", reinterpret_cast<const void*>(&SpriteRenderer_get_flipY)},
        {"ZavelEngine.SpriteRenderer::set_flipY", reinterpret_cast<const void*>(&SpriteRenderer_set_flipY)},
    };
    for (const auto& call : kCalls)
        Scripting::RegisterInternalCall(call.name, call.fn);
}
