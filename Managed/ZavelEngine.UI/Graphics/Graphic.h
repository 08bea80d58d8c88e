// Graphic: the base of everything the UI draws. It keeps what decides its canvas renderer's
// output (material, colour, raycast target), marks itself dirty when that changes and, in the
// rebuild scheduler's graphic pass, builds a mesh through the shared vertex helper and hands mesh,
// material and texture to the CanvasRenderer beside it. The canvas graphic table records the
// enabled graphics of each canvas for the graphic raycaster.
//
// The drawing classes sit in an inline namespace: the managed engine API still carries small
// stand-ins of the same managed names for the game's code.
#pragma once

#include "Managed/ZavelEngine.UI/Animation/TweenValues.h"
#include "Managed/ZavelEngine.UI/Core/UIComponent.h"
#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine.UI/Graphics/VertexHelper.h"
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

namespace ZavelEngine::UI
{
inline namespace Drawing
{
struct VertexHelper;

// Picks the material a graphic draws with (masks, masked graphics).
struct IRenderMaterialModifier : System::Object
{
    VANTIX_INTERFACE(IRenderMaterialModifier);
    VANTIX_ABSTRACT(Ref<Material>, ModifyRenderMaterial, (Ref<Material> baseMaterial));
};

// Edits a graphic's mesh after it was built (the mesh effects). The mesh form serves the legacy
// path that fills a mesh directly.
struct IMeshModifier : System::Object
{
    VANTIX_INTERFACE(IMeshModifier);
    VANTIX_ABSTRACT(void, ModifyMeshLegacy, (Ref<Mesh> mesh));
    VANTIX_ABSTRACT(void, ModifyMesh, (Ref<VertexHelper> vh));
};

// Asked before a hit on a graphic is accepted (canvas groups, masks, images).
struct IRaycastHitFilter : System::Object
{
    VANTIX_INTERFACE(IRaycastHitFilter);
    VANTIX_ABSTRACT(bool, IsHitAtPoint, (Vector2 screenPoint, Ref<Camera> eventCamera));
};

struct Graphic : UIComponent
{
    VANTIX_OBJECT(Graphic);
    VANTIX_IMPLEMENTS(IRebuildable);
    VANTIX_FIELD(Ref<Material>, m_Material, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_Mat"));
    VANTIX_FIELD(Color, m_Color, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = Color(1, 1, 1, 1);
    VANTIX_FIELD(bool, m_RaycastTarget, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = true;
    VANTIX_FIELD(Ref<RectTransform>, m_RectTransform, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CanvasRenderer>, m_CanvasRenderer, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Canvas>, m_Canvas, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, m_VertsDirty, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, m_MaterialDirty, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Vantix::DelegateRef<void()>, m_OnDirtyLayoutCallback, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, m_OnDirtyVertsCallback, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, m_OnDirtyMaterialCallback, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<TweenRunner>, m_ColorTweenRunner, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, m_UseLegacyMeshGeneration, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = true;

    Graphic();

    VANTIX_VIRTUAL(void, SetAllDirty, ());
    VANTIX_VIRTUAL(void, MarkLayoutDirty, ());
    VANTIX_VIRTUAL(void, MarkVerticesDirty, ());
    VANTIX_VIRTUAL(void, MarkMaterialDirty, ());
    VANTIX_VIRTUAL(Ref<Material>, GetDefaultMaterial, ()) { return GetStandardMaterial(); }
    VANTIX_VIRTUAL(Ref<Material>, GetMaterial, ());
    VANTIX_VIRTUAL(void, SetMaterial, (Ref<Material> material));
    VANTIX_VIRTUAL(Ref<Material>, GetRenderMaterial, ());
    VANTIX_VIRTUAL(Ref<Texture>, GetMainTexture, ()) { return WhiteTexture(); }
    VANTIX_VIRTUAL(void, Rebuild, (RebuildStage stage));
    VANTIX_VIRTUAL(void, OnLayoutPassDone, ()) {}
    VANTIX_VIRTUAL(void, OnGraphicPassDone, ()) {}
    VANTIX_VIRTUAL(void, ApplyMaterial, ());
    VANTIX_VIRTUAL(void, ApplyGeometry, ());
    // Obsolete: "Use OnPopulateMesh instead."
    VANTIX_VIRTUAL(void, OnFillVertexList, (ListRef<UIVertex> vertices)) { (void)vertices; }
    // Obsolete: "Use OnPopulateMesh(VertexHelper vh) instead."
    VANTIX_VIRTUAL(void, OnPopulateMeshLegacy, (Ref<Mesh> mesh));
    VANTIX_VIRTUAL(void, OnPopulateMesh, (Ref<VertexHelper> vh));
    VANTIX_VIRTUAL(void, SizeToContent, ()) {}
    VANTIX_VIRTUAL(bool, PassesRaycastFilters, (Vector2 screenPoint, Ref<Camera> eventCamera));

    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(void, OnRectTransformDimensionsChange, ());
    VANTIX_OVERRIDE(void, OnBeforeTransformParentChanged, ());
    VANTIX_OVERRIDE(void, OnTransformParentChanged, ());
    VANTIX_OVERRIDE(void, OnDidApplyAnimationProperties, ()) { SetAllDirty(); }
    VANTIX_OVERRIDE(void, OnCanvasHierarchyChanged, ());

    Color GetColor() const { return m_Color; }
    void SetColor(Color color);
    bool GetRaycastTarget() const { return m_RaycastTarget; }
    void SetRaycastTarget(bool value) { m_RaycastTarget = value; }
    bool GetUseLegacyMesh() const { return m_UseLegacyMeshGeneration; }
    void SetUseLegacyMesh(bool value) { m_UseLegacyMeshGeneration = value; }
    bool IsVerticesDirty() const { return m_VertsDirty; }
    bool IsMaterialDirty() const { return m_MaterialDirty; }
    // The material field itself (no default material in its place).
    Ref<Material> GetAssignedMaterial() const { return m_Material; }
    int32_t GetDepth();
    Ref<RectTransform> GetRectTransform();
    Ref<CanvasRenderer> GetCanvasRenderer();
    Ref<Canvas> GetCanvas();

    void AddLayoutDirtyHandler(Vantix::DelegateRef<void()> h) { Vantix::AddHandler(m_OnDirtyLayoutCallback, h); }
    void RemoveLayoutDirtyHandler(Vantix::DelegateRef<void()> h) { Vantix::RemoveHandler(m_OnDirtyLayoutCallback, h); }
    void AddVerticesDirtyHandler(Vantix::DelegateRef<void()> h) { Vantix::AddHandler(m_OnDirtyVertsCallback, h); }
    void RemoveVerticesDirtyHandler(Vantix::DelegateRef<void()> h) { Vantix::RemoveHandler(m_OnDirtyVertsCallback, h); }
    void AddMaterialDirtyHandler(Vantix::DelegateRef<void()> h) { Vantix::AddHandler(m_OnDirtyMaterialCallback, h); }
    void RemoveMaterialDirtyHandler(Vantix::DelegateRef<void()> h) { Vantix::RemoveHandler(m_OnDirtyMaterialCallback, h); }

    // IRebuildable
    Ref<Transform> GetElementTransform();
    bool IsElementDestroyed() { return WasDestroyed(); }

    Vector2 SnapPoint(Vector2 point);
    Rect GetSnappedRect();
    void FadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha);
    void FadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB);
    void FadeAlpha(float alpha, float duration, bool ignoreTimeScale);
    static Color BlackWithAlpha(float alpha) { return Color(0, 0, 0, alpha); }

    static Ref<Material> GetStandardMaterial();
    static Ref<Texture2D> WhiteTexture();
    static Ref<Mesh> GetWorkerMesh();
    static Ref<VertexHelper> SharedVertexHelper();

    Ref<IRebuildable> AsRebuildable() { return Ref<Graphic>(this).TryAs<IRebuildable>(); }

protected:
    void FindCanvas();
    void BuildMesh();
    void BuildMeshLegacy();
};

// A canvas's graphics: constant-time membership; removal moves the last graphic into the gap.
struct GraphicSet : System::Object
{
    VANTIX_OBJECT(GraphicSet);
    VANTIX_FIELD(ListRef<Ref<Graphic>>, items, Vantix::kFieldPrivate);
    VANTIX_FIELD((Vantix::DictionaryRef<Ref<Graphic>, int32_t>), index, Vantix::kFieldPrivate);
    GraphicSet();
    bool AddIfAbsent(Ref<Graphic> g);
    bool Remove(Ref<Graphic> g);
    bool Contains(Ref<Graphic> g) { return index->ContainsKey(g); }
    int32_t Count() const { return items->Count(); }
    ListRef<Ref<Graphic>> Items() const { return items; }
};

// The enabled graphics of each canvas. One instance for the process.
struct CanvasGraphicTable : System::Object
{
    VANTIX_OBJECT(CanvasGraphicTable);
    VANTIX_FIELD((Vantix::DictionaryRef<Ref<Canvas>, Ref<GraphicSet>>), m_Graphics, Vantix::kFieldPrivate);
    CanvasGraphicTable();
    static Ref<CanvasGraphicTable> GetShared();
    static void AddGraphic(Ref<Canvas> canvas, Ref<Graphic> graphic);
    static void RemoveGraphic(Ref<Canvas> canvas, Ref<Graphic> graphic);
    // Read only, within the call; the shared empty list for a canvas that has none.
    static ListRef<Ref<Graphic>> GetGraphics(Ref<Canvas> canvas);
    // Drops every list: test isolation.
    static void ResetForTests();
};
} // namespace Drawing
} // namespace ZavelEngine::UI
