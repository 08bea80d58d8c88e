// Sprites: a rectangle of a texture drawn by sprite renderers and UI images. Both are engine
// objects; every query and change is one internal call.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace ZavelEngine
{
enum class SpriteMeshType : int32_t
{
    FullRect = 0,
    Tight = 1,
};

struct Sprite : Object
{
    VANTIX_OBJECT(Sprite);
    // Sprite.Create: a null texture raises ArgumentNullException; a rectangle that does not lie
    // inside the texture raises ArgumentException. The pivot is normalized (0..1 across the rect).
    static Ref<Sprite> Create(Ref<Texture2D> texture, Rect rect, Vector2 pivot, float pixelsPerUnit = 100.0f, uint32_t extrude = 0,
                              SpriteMeshType meshType = SpriteMeshType::Tight, Vector4 border = Vector4());
    Ref<Texture2D> get_texture();
    Rect get_rect();
    // In pixels from the rect's bottom-left corner.
    Vector2 get_pivot();
    float get_pixelsPerUnit();
    // Left, bottom, right, top in pixels.
    Vector4 get_border();
    // The texture's rectangle that holds the drawn pixels; raises for tightly packed sprites.
    Rect get_textureRect();
    Bounds get_bounds();
};

namespace Sprites
{
struct DataUtility : System::Object
{
    VANTIX_OBJECT(DataUtility);
    static Vector4 GetInnerUV(Ref<Sprite> sprite);
    static Vector4 GetOuterUV(Ref<Sprite> sprite);
    static Vector4 GetPadding(Ref<Sprite> sprite);
    static Vector2 GetMinSize(Ref<Sprite> sprite);
};
} // namespace Sprites

struct SpriteRenderer : Renderer
{
    VANTIX_OBJECT(SpriteRenderer);
    Ref<Sprite> get_sprite();
    void set_sprite(Ref<Sprite> value);
    Color get_color();
    void set_color(Color value);
    bool get_flipX();
    void set_flipX(bool value);
    bool get_flipY();
    void set_flipY(bool value);
};
} // namespace ZavelEngine

void RegisterZavelEngineSpriteClasses();
