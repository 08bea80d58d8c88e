// Image: the drawn element that shows a sprite, in one of four layouts (simple, nine-sliced,
// tiled, filled), with the sprite's preferred size for layout and an optional alpha hit test.
#pragma once

#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"
#include "Managed/ZavelEngine.UI/Masking/Masking.h"
#include "Managed/ZavelEngine/Core/SerializationCallbacks.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"

namespace ZavelEngine::UI
{
// m_Type is serialized with these numbers, so they must not be reassigned. A loaded value outside
// them draws an empty mesh.
enum class ImageDrawMode : int32_t
{
    Simple = 0,
    Sliced = 1,
    Tiled = 2,
    Filled = 3,
};
// Also serialized by number. The kind decides how m_FillOrigin is read, which is why SetFillKind
// resets the origin.
enum class ImageFillKind : int32_t
{
    Horizontal = 0,
    Vertical = 1,
    Radial90 = 2,
    Radial180 = 3,
    Radial360 = 4,
};

inline namespace Drawing
{
struct Image : MaskedGraphic
{
    VANTIX_OBJECT(Image);
    VANTIX_IMPLEMENTS(ISerializationCallbackReceiver);
    VANTIX_IMPLEMENTS(ILayoutSizeProvider);
    VANTIX_IMPLEMENTS(IRaycastHitFilter);
    VANTIX_FIELD(Ref<Sprite>, m_Sprite, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_Frame"));
    // Not serialized, so it has to be set again after loading; until then m_Sprite is drawn.
    VANTIX_FIELD(Ref<Sprite>, m_OverrideSprite, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ImageDrawMode, m_Type, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = ImageDrawMode::Simple;
    VANTIX_FIELD(bool, m_PreserveAspect, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = false;
    VANTIX_FIELD(bool, m_FillCenter, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = true;
    VANTIX_FIELD(ImageFillKind, m_FillMethod, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = ImageFillKind::Radial360;
    // Kept between 0 and 1 by SetFillAmount and, for loaded data, by OnAfterDeserialize. The mesh
    // code relies on that range and does not clamp it for linear fills.
    VANTIX_FIELD(float, m_FillAmount, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 1.0f;
    VANTIX_FIELD(bool, m_FillClockwise, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = true;
    // Horizontal starts at the left (0) or right (1), Vertical at the bottom (0) or top (1).
    // Radial90 turns around a corner: lower left, upper left, upper right, lower right. Radial180
    // starts from the bottom, left, top or right edge. Radial360 counts the other way round:
    // bottom, right, top, left.
    VANTIX_FIELD(int32_t, m_FillOrigin, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0;
    VANTIX_FIELD(float, m_AlphaHitTestMinimumThreshold, Vantix::kFieldPrivate) = 1.0f;

    Image();

    Ref<Sprite> GetSprite() const { return m_Sprite; }
    void SetSprite(Ref<Sprite> value);
    Ref<Sprite> GetDrawnSprite();
    void SetOverrideSprite(Ref<Sprite> value);
    ImageDrawMode GetImageType() const { return m_Type; }
    void SetImageType(ImageDrawMode value);
    bool GetPreserveAspect() const { return m_PreserveAspect; }
    void SetPreserveAspect(bool value);
    bool GetFillCentre() const { return m_FillCenter; }
    void SetFillCentre(bool value);
    ImageFillKind GetFillKind() const { return m_FillMethod; }
    void SetFillKind(ImageFillKind value);
    float GetFillAmount() const { return m_FillAmount; }
    void SetFillAmount(float value);
    bool GetFillClockwise() const { return m_FillClockwise; }
    void SetFillClockwise(bool value);
    int32_t GetFillOrigin() const { return m_FillOrigin; }
    void SetFillOrigin(int32_t value);
    float GetAlphaHitThreshold() const { return m_AlphaHitTestMinimumThreshold; }
    // Nothing is marked dirty, since the threshold affects only hit tests and not the mesh. The
    // value is not clamped; at 1 or above the alpha is not looked at.
    void SetAlphaHitThreshold(float value) { m_AlphaHitTestMinimumThreshold = value; }

    bool HasBorder();
    float GetPixelsPerUnit();
    float GetPreferredWidth();
    float GetPreferredHeight();

    // The bodies of these three overrides are the methods of the same name ending in Impl.
    VANTIX_OVERRIDE(Ref<Texture>, GetMainTexture, ());
    VANTIX_OVERRIDE(void, SizeToContent, ());
    VANTIX_OVERRIDE(void, OnPopulateMesh, (Ref<VertexHelper> vh));

    // ISerializationCallbackReceiver
    void OnBeforeSerialize() {}
    void OnAfterDeserialize();
    // ILayoutSizeProvider
    void ComputeHorizontalInput() {}
    // Nothing is prepared in advance: the preferred sizes are worked out from the sprite at each
    // query.
    void ComputeVerticalInput() {}
    // A minimum of 0 claims no space, so only the preferred size reflects the sprite.
    float MinWidth() { return 0; }
    float PreferredWidth() { return GetPreferredWidth(); }
    float FlexibleWidth() { return -1; }
    float MinHeight() { return 0; }
    float PreferredHeight() { return GetPreferredHeight(); }
    float FlexibleHeight() { return -1; }
    int32_t LayoutPriority() { return 0; }
    // IRaycastHitFilter
    bool IsHitAtPoint(Vector2 screenPoint, Ref<Camera> eventCamera);
    // Needs a live sprite, which IsHitAtPoint checks before calling it.
    Vector2 MapToSpritePoint(Vector2 local, Rect rect);

    // The mesh generators (also used by the hit test and tests).
    Vector4 ComputeDrawingBox(bool preserveAspect);
    // Takes and returns (left, bottom, right, top) in canvas units, so a sprite's border must be
    // divided by GetPixelsPerUnit first.
    static Vector4 FitBorders(Vector4 border, Rect rect);
    static void AddQuadCorners(Ref<VertexHelper> vh, Vector2 posMin, Vector2 posMax, Color32 color, Vector2 uvMin, Vector2 uvMax);
    static void AddQuadPoints(Ref<VertexHelper> vh, const Vector3* points, Color32 color, const Vector3* uvs);
    // Both arrays must hold four corners in order around the quad and are overwritten by the cut,
    // so callers set them up again for each part.
    static bool RadialCutQuad(Vector3* points, Vector3* uvs, float fill, bool clockwise, int32_t corner);
    static void RadialCutPoints(Vector3* points, float cos, float sin, bool inverted, int32_t corner);

private:
    // Each of the four builders empties the helper before adding vertices, so none of them can be
    // used to add to an existing mesh.
    void BuildSimpleMesh(Ref<VertexHelper> vh, bool preserveAspect);
    void BuildSlicedMesh(Ref<VertexHelper> vh);
    void BuildTiledMesh(Ref<VertexHelper> vh);
    void BuildFilledMesh(Ref<VertexHelper> vh, bool preserveAspect);
};
} // namespace Drawing
} // namespace ZavelEngine::UI

// This list and the next repeat the enumerators above and have to be extended together with them.
VANTIX_ENUM(ZavelEngine::UI::ImageDrawMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ImageDrawMode", Simple, Sliced, Tiled, Filled);
VANTIX_ENUM(ZavelEngine::UI::ImageFillKind, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ImageFillKind", Horizontal, Vertical, Radial90, Radial180,
            Radial360);
