#include "Managed/ZavelEngine/Rendering/Sprites.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
Ref<Sprite> Sprite::Create(Ref<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit, uint32_t extrude, SpriteMeshType meshType,
                           Vector4 border)
{
    return Wrap<Sprite>(VANTIX_ICALL(RtObject* (*)(RtObject*, const Rect*, const Vector2*, float, uint32_t, int32_t, const Vector4*),
                                     "ZavelEngine.Sprite::INTERNAL_CALL_Create(ZavelEngine.Texture2D,ZavelEngine.Rect&,ZavelEngine.Vector2&,"
                                     "System.Single,System.UInt32,ZavelEngine.SpriteMeshType,ZavelEngine.Vector4&)")(
        Raw(texture), &rect, &pivot, pixelsPerUnit, extrude, static_cast<int32_t>(meshType), &border));
}
Ref<Texture2D> Sprite::get_texture()
{
    return Wrap<Texture2D>(VANTIX_ICALL(RtObject* (*)(Sprite*), "ZavelEngine.Sprite::get_texture()")(this));
}
Rect Sprite::get_rect()
{
    Rect r;
    VANTIX_ICALL(void (*)(Sprite*, Rect*), "ZavelEngine.Sprite::INTERNAL_get_rect(ZavelEngine.Rect&)")(this, &r);
    return r;
}
Vector2 Sprite::get_pivot()
{
    Vector2 v;
    VANTIX_ICALL(void (*)(Sprite*, Vector2*), "ZavelEngine.Sprite::INTERNAL_get_pivot(ZavelEngine.Vector2&)")(this, &v);
    return v;
}
float Sprite::get_pixelsPerUnit() { return VANTIX_ICALL(float (*)(Sprite*), "ZavelEngine.Sprite::get_pixelsPerUnit()")(this); }
Vector4 Sprite::get_border()
{
    Vector4 v;
    VANTIX_ICALL(void (*)(Sprite*, Vector4*), "ZavelEngine.Sprite::INTERNAL_get_border(ZavelEngine.Vector4&)")(this, &v);
    return v;
}
Rect Sprite::get_textureRect()
{
    Rect r;
    VANTIX_ICALL(void (*)(Sprite*, Rect*), "ZavelEngine.Sprite::INTERNAL_get_textureRect(ZavelEngine.Rect&)")(this, &r);
    return r;
}
Bounds Sprite::get_bounds()
{
    Bounds b;
    VANTIX_ICALL(void (*)(Sprite*, Vector3*, Vector3*), "ZavelEngine.Sprite::INTERNAL_get_bounds(ZavelEngine.Vector3&,ZavelEngine.Vector3&)")(
        this, &b.m_Center, &b.m_Extents);
    return b;
}

namespace Sprites
{
Vector4 DataUtility::GetInnerUV(Ref<Sprite> sprite)
{
    Vector4 v;
    VANTIX_ICALL(void (*)(RtObject*, Vector4*), "ZavelEngine.Sprites.DataUtility::INTERNAL_CALL_GetInnerUV(ZavelEngine.Sprite,ZavelEngine.Vector4&)")(
        Raw(sprite), &v);
    return v;
}
Vector4 DataUtility::GetOuterUV(Ref<Sprite> sprite)
{
    Vector4 v;
    VANTIX_ICALL(void (*)(RtObject*, Vector4*), "ZavelEngine.Sprites.DataUtility::INTERNAL_CALL_GetOuterUV(ZavelEngine.Sprite,ZavelEngine.Vector4&)")(
        Raw(sprite), &v);
    return v;
}
Vector4 DataUtility::GetPadding(Ref<Sprite> sprite)
{
    Vector4 v;
    VANTIX_ICALL(void (*)(RtObject*, Vector4*), "ZavelEngine.Sprites.DataUtility::INTERNAL_CALL_GetPadding(ZavelEngine.Sprite,ZavelEngine.Vector4&)")(
        Raw(sprite), &v);
    return v;
}
Vector2 DataUtility::GetMinSize(Ref<Sprite> sprite)
{
    Vector2 v;
    VANTIX_ICALL(void (*)(RtObject*, Vector2*), "ZavelEngine.Sprites.DataUtility::Internal_GetMinSize(ZavelEngine.Sprite,ZavelEngine.Vector2&)")(
        Raw(sprite), &v);
    return v;
}
} // namespace Sprites

Ref<Sprite> SpriteRenderer::get_sprite()
{
    return Wrap<Sprite>(VANTIX_ICALL(RtObject* (*)(SpriteRenderer*), "ZavelEngine.SpriteRenderer::GetSprite_INTERNAL()")(this));
}
void SpriteRenderer::set_sprite(Ref<Sprite> value)
{
    VANTIX_ICALL(void (*)(SpriteRenderer*, RtObject*), "ZavelEngine.SpriteRenderer::SetSprite_INTERNAL(ZavelEngine.Sprite)")(this, Raw(value));
}
Color SpriteRenderer::get_color()
{
    Color c;
    VANTIX_ICALL(void (*)(SpriteRenderer*, Color*), "ZavelEngine.SpriteRenderer::INTERNAL_get_color(ZavelEngine.Color&)")(this, &c);
    return c;
}
void SpriteRenderer::set_color(Color value)
{
    VANTIX_ICALL(void (*)(SpriteRenderer*, const Color*), "ZavelEngine.SpriteRenderer::INTERNAL_set_color(ZavelEngine.Color&)")(this, &value);
}
bool SpriteRenderer::get_flipX() { return VANTIX_ICALL(int32_t (*)(SpriteRenderer*), "ZavelEngine.SpriteRenderer::get_flipX()")(this) != 0; }
void SpriteRenderer::set_flipX(bool value)
{
    VANTIX_ICALL(void (*)(SpriteRenderer*, int32_t), "ZavelEngine.SpriteRenderer::set_flipX(System.Boolean)")(this, Flag(value));
}
bool SpriteRenderer::get_flipY() { return VANTIX_ICALL(int32_t (*)(SpriteRenderer*), "ZavelEngine.SpriteRenderer::get_flipY()")(this) != 0; }
void SpriteRenderer::set_flipY(bool value)
{
    VANTIX_ICALL(void (*)(SpriteRenderer*, int32_t), "ZavelEngine.SpriteRenderer::set_flipY(System.Boolean)")(this, Flag(value));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(Sprite, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "Sprite", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(texture);
    VANTIX_PROPERTY(rect);
    VANTIX_PROPERTY(pivot);
}
VANTIX_DEFINE(Sprites::DataUtility, System::Object, "ZavelEngine.dll", "ZavelEngine.Sprites", "DataUtility", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(SpriteRenderer, Renderer, "ZavelEngine.dll", "ZavelEngine", "SpriteRenderer", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(sprite);
    VANTIX_PROPERTY(color);
}

void RegisterZavelEngineSpriteClasses()
{
    RegisterManagedClass<Sprite>();
    RegisterManagedClass<Sprites::DataUtility>();
    RegisterManagedClass<SpriteRenderer>();
}
