// Mesh effects: components beside a graphic that edit its mesh after it was built (a shadow, an
// outline, the position copied into the second UV channel). The graphic calls every one on its
// object, enabled or not, in component order.
#pragma once

#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"

namespace ZavelEngine::UI
{
inline namespace Drawing
{
// Base of the components that edit a graphic's mesh after it was built.
struct BaseMeshEffect : UIComponent
{
    VANTIX_OBJECT(BaseMeshEffect);
    VANTIX_IMPLEMENTS(IMeshModifier);
    VANTIX_FIELD(Ref<Graphic>, m_Graphic, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    Ref<Graphic> GetGraphic();
    VANTIX_ABSTRACT(void, ModifyMesh, (Ref<VertexHelper> vh));
    // Obsolete: "use IMeshModifier.ModifyMesh (VertexHelper verts) instead".
    VANTIX_VIRTUAL(void, ModifyMeshLegacy, (Ref<Mesh> mesh));
    VANTIX_OVERRIDE(void, OnEnable, ()) { MarkGraphicDirty(); }
    VANTIX_OVERRIDE(void, OnDisable, ()) { MarkGraphicDirty(); }
    VANTIX_OVERRIDE(void, OnDidApplyAnimationProperties, ()) { MarkGraphicDirty(); }

protected:
    void MarkGraphicDirty();
};

// One offset copy of the geometry beneath it, in the effect colour.
struct Shadow : BaseMeshEffect
{
    VANTIX_OBJECT(Shadow);
    VANTIX_FIELD(Color, m_EffectColor, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = Color(0, 0, 0, 0.5f);
    VANTIX_FIELD(Vector2, m_EffectDistance, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = Vector2(1, -1);
    VANTIX_FIELD(bool, m_UseGraphicAlpha, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = true;

    static constexpr float kMaxEffectDistance = 600.0f;
    Color GetEffectColor() const { return m_EffectColor; }
    void SetEffectColor(Color value);
    Vector2 GetEffectDistance() const { return m_EffectDistance; }
    void SetEffectDistance(Vector2 value);
    bool GetUseGraphicAlpha() const { return m_UseGraphicAlpha; }
    void SetUseGraphicAlpha(bool value);
    // Appends an unchanged copy of [start, end) and turns the originals into the shadow.
    void AppendShadowCopies(ListRef<UIVertex> verts, Color32 color, int32_t start, int32_t end, float x, float y);
    void AppendShadow(ListRef<UIVertex> verts, Color32 color, int32_t start, int32_t end, float x, float y)
    {
        AppendShadowCopies(verts, color, start, end, x, y);
    }
    VANTIX_OVERRIDE(void, ModifyMesh, (Ref<VertexHelper> vh));
};

// Four offset copies, one per diagonal.
struct Outline : Shadow
{
    VANTIX_OBJECT(Outline);
    VANTIX_OVERRIDE(void, ModifyMesh, (Ref<VertexHelper> vh));
};

// Each vertex's position into its second UV channel.
struct PositionAsUV1 : BaseMeshEffect
{
    VANTIX_OBJECT(PositionAsUV1);
    VANTIX_OVERRIDE(void, ModifyMesh, (Ref<VertexHelper> vh));
};
} // namespace Drawing
} // namespace ZavelEngine::UI
