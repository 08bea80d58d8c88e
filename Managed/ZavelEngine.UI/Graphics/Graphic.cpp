/*
 * Marks a UI element dirty when its look or size changes and later turns those marks into a mesh,
 * material and texture on its canvas renderer. The Mark methods set a flag and queue the graphic
 * with the rebuild scheduler, which comes back through Rebuild, and that clears each flag and
 * calls ApplyGeometry or ApplyMaterial. All graphics share one worker mesh and one vertex helper,
 * so their contents belong to the graphic being built and must be handed over before the next
 * build. Enabling, disabling, reparenting and canvas changes keep a per-canvas table of enabled
 * graphics in step, and the table must be told of a removal while the old canvas is still known.
 */
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"

#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixException.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
inline namespace Drawing
{
namespace
{
using ComponentList = ListRef<Ref<Component>>;

// Statics shared by every graphic; static storage is scanned by the collector.
// gc-visible: its one instance is a function-local static
struct GraphicStatics
{
    Ref<Material> defaultMaterial;
    Ref<Texture2D> whiteTexture;
    Ref<Mesh> workerMesh;
    Ref<VertexHelper> vertexHelper;
    // The last graphic's vertices went straight to its renderer: the worker mesh is written from
    // the shared helper, which still holds them, when it is next asked for.
    bool workerMeshBehind = false;
};
// Created on the first call, so nothing here depends on the initialisation order of other statics.
GraphicStatics& Statics()
{
    static GraphicStatics s_Statics;
    return s_Statics;
}

// The components of the graphic's object that implement I, in component order.
template<class I>
ComponentList ComponentsImplementing(Ref<Component> on)
{
    // The list comes from a reuse pool: the caller must release it once it is done and must not
    // keep it afterwards.
    ComponentList list = ListReusePool<Ref<Component>>::Get();
    on->GetComponents(TypeOf<I>(), list);
    return list;
}
} // namespace

Graphic::Graphic()
{
    m_Color = Color(1, 1, 1, 1);
    m_RaycastTarget = true;
    if (m_ColorTweenRunner.Get() == nullptr)
        m_ColorTweenRunner = New<TweenRunner>();
    // The runner is bound to this behaviour before any fade can be started on it.
    m_ColorTweenRunner->Bind(Ref<CodeBehaviour>(this));
    m_UseLegacyMeshGeneration = true;
}

Ref<Material> Graphic::GetStandardMaterial()
{
    GraphicStatics& s = Statics();
    // The liveness test, not a null test, lets a material destroyed by the engine be fetched again
    // instead of being handed out as a dead reference.
    if (!IsAlive(s.defaultMaterial))
        s.defaultMaterial = Canvas::GetDefaultCanvasMaterial();
    return s.defaultMaterial;
}

// Filled by OnEnable, so it is null until some graphic has been enabled.
Ref<Texture2D> Graphic::WhiteTexture() { return Statics().whiteTexture; }

Ref<Mesh> Graphic::GetWorkerMesh()
{
    // A lost mesh is recreated first, so a pending write from the helper always has a live target.
    // Callers therefore get the vertices of the last graphic built, even if that graphic bypassed
    // the mesh.
    GraphicStatics& s = Statics();
    if (!IsAlive(s.workerMesh))
    {
        s.workerMesh = Mesh::Create();
        s.workerMesh->set_name(Str("Shared UI Mesh"));
        s.workerMesh->set_hideFlags(static_cast<HideFlags>(61));
    }
    if (s.workerMeshBehind)
    {
        s.workerMeshBehind = false;
        SharedVertexHelper()->WriteToMesh(s.workerMesh);
    }
    return s.workerMesh;
}

Ref<VertexHelper> Graphic::SharedVertexHelper()
{
    GraphicStatics& s = Statics();
    // The helper is a plain managed object that the engine cannot destroy, so a null test is
    // enough here.
    if (s.vertexHelper.Get() == nullptr)
        s.vertexHelper = New<VertexHelper>();
    return s.vertexHelper;
}

void Graphic::SetColor(Color color)
{
    // Exact comparison: setting the same colour again costs no rebuild. The colour is baked into
    // the vertices, which is why a change dirties the vertices and not the material.
    if (m_Color.r == color.r && m_Color.g == color.g && m_Color.b == color.b && m_Color.a == color.a)
        return;
    m_Color = color;
    MarkVerticesDirty();
}

void Graphic::SetAllDirtyImpl()
{
    MarkLayoutDirty();
    MarkVerticesDirty();
    MarkMaterialDirty();
}

void Graphic::MarkLayoutDirtyImpl()
{
    // Requests on an inactive graphic are dropped, not stored. Nothing is lost, because OnEnable
    // marks everything dirty again.
    if (!IsActiveAndEnabled())
        return;
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
    if (m_OnDirtyLayoutCallback.Get() != nullptr)
        m_OnDirtyLayoutCallback->Invoke();
}

void Graphic::MarkVerticesDirtyImpl()
{
    if (!IsActiveAndEnabled())
        return;
    // The flag is what Rebuild looks at; queuing alone would bring the graphic to the pass with
    // nothing to do. Handlers run last, when the graphic is already flagged and queued.
    m_VertsDirty = true;
    RebuildScheduler::QueueGraphicRebuild(AsRebuildable());
    if (m_OnDirtyVertsCallback.Get() != nullptr)
        m_OnDirtyVertsCallback->Invoke();
}

void Graphic::MarkMaterialDirtyImpl()
{
    if (!IsActiveAndEnabled())
        return;
    m_MaterialDirty = true;
    RebuildScheduler::QueueGraphicRebuild(AsRebuildable());
    if (m_OnDirtyMaterialCallback.Get() != nullptr)
        m_OnDirtyMaterialCallback->Invoke();
}

// Falls back to the virtual default, so a subclass can supply its own; GetAssignedMaterial returns
// the raw field instead.
Ref<Material> Graphic::GetMaterialImpl() { return IsAlive(m_Material) ? m_Material : GetDefaultMaterial(); }

void Graphic::SetMaterialImpl(Ref<Material> material)
{
    if (SameEngineObject(m_Material, material))
        return;
    m_Material = material;
    MarkMaterialDirty();
}

Ref<Material> Graphic::GetRenderMaterialImpl()
{
    ComponentList modifiers = ComponentsImplementing<IRenderMaterialModifier>(Ref<Component>(this));
    // Modifiers are chained in component order, each receiving the previous result: with A before
    // B, the renderer gets B(A(base)). With no modifiers the base material is returned unchanged.
    Ref<Material> current = GetMaterial();
    for (int32_t i = 0; i < modifiers->Count(); ++i)
        current = modifiers->At(i).TryAs<IRenderMaterialModifier>()->ModifyRenderMaterial(current);
    ListReusePool<Ref<Component>>::Release(modifiers);
    return current;
}

int32_t Graphic::GetDepth() { return GetCanvasRenderer()->get_absoluteDepth(); }

Ref<RectTransform> Graphic::GetRectTransform()
{
    // Looked up once and kept without a liveness test, unlike the renderer and canvas below, which
    // are looked up again once destroyed.
    if (m_RectTransform.Get() == nullptr)
        m_RectTransform = GetComponent<RectTransform>();
    return m_RectTransform;
}

Ref<CanvasRenderer> Graphic::GetCanvasRenderer()
{
    if (!IsAlive(m_CanvasRenderer))
        m_CanvasRenderer = GetComponent<CanvasRenderer>();
    return m_CanvasRenderer;
}

Ref<Canvas> Graphic::GetCanvas()
{
    if (!IsAlive(m_Canvas))
        FindCanvas();
    return m_Canvas;
}

void Graphic::FindCanvas()
{
    // Takes the first enabled canvas in the order the parent search returns. An empty result
    // clears the field, but when canvases are found and none is enabled the field keeps its value,
    // so callers that must not see the old canvas clear it beforehand.
    ListRef<Ref<Canvas>> list = ListReusePool<Ref<Canvas>>::Get();
    get_gameObject()->GetComponentsInParent<Canvas>(false, list);
    if (list->Count() == 0)
        m_Canvas = nullptr;
    else
        for (int32_t i = 0; i < list->Count(); ++i)
            if (list->At(i)->get_isActiveAndEnabled())
            {
                m_Canvas = list->At(i);
                break;
            }
    ListReusePool<Ref<Canvas>>::Release(list);
}

Ref<Transform> Graphic::GetElementTransform() { return get_transform(); }

void Graphic::RebuildImpl(RebuildStage stage)
{
    Ref<CanvasRenderer> renderer = GetCanvasRenderer();
    if (renderer.Get() == nullptr)
        Throw<System::NullReferenceException>("The graphic has no CanvasRenderer");
    // A culled graphic returns with its dirty flags still set, so the pending work is done by a
    // later rebuild once it is no longer culled.
    if (renderer->get_cull())
        return;
    if (stage != RebuildStage::BeforeRender)
        return;
    if (m_VertsDirty)
    {
        // Cleared before the work, so a mark made while the mesh is being built is kept for the
        // next rebuild instead of being wiped afterwards.
        m_VertsDirty = false;
        ApplyGeometry();
    }
    if (m_MaterialDirty)
    {
        m_MaterialDirty = false;
        ApplyMaterial();
    }
}

void Graphic::ApplyMaterialImpl()
{
    // Rebuild has already cleared the flag at this point; a graphic that is inactive now is marked
    // again when it is enabled.
    if (!IsActiveAndEnabled())
        return;
    Ref<CanvasRenderer> renderer = GetCanvasRenderer();
    // The slot count is set first because the next call writes slot 0.
    renderer->set_materialCount(1);
    renderer->SetMaterial(GetRenderMaterial(), 0);
    renderer->SetTexture(GetMainTexture());
}

void Graphic::ApplyGeometryImpl()
{
    // Both ways end with the same renderer receiving geometry; they differ in whether mesh
    // modifiers edit the vertex helper or a finished mesh.
    if (m_UseLegacyMeshGeneration)
        BuildMeshLegacy();
    else
        BuildMesh();
}

namespace
{
// Only negative sizes are refused. A 0 by 20 rect still counts as drawable and is populated, while
// -5 by 20 yields an empty mesh.
bool HasDrawableRect(Ref<RectTransform> rect)
{
    if (!IsAlive(rect))
        return false;
    const Rect r = rect->get_rect();
    return r.GetWidth() >= 0 && r.GetHeight() >= 0;
}
} // namespace

void Graphic::BuildMesh()
{
    Ref<VertexHelper> vh = SharedVertexHelper();
    // The helper still holds an earlier graphic's vertices, so the branch that populates nothing
    // has to reset it, or that geometry would be drawn here. Overrides of OnPopulateMesh must
    // likewise start from a reset helper.
    if (HasDrawableRect(GetRectTransform()))
        OnPopulateMesh(vh);
    else
        vh->Reset();
    // Modifiers run even on an empty mesh and see the edits of those before them, in component
    // order.
    ComponentList modifiers = ComponentsImplementing<IMeshModifier>(Ref<Component>(this));
    for (int32_t i = 0; i < modifiers->Count(); ++i)
        modifiers->At(i).TryAs<IMeshModifier>()->ModifyMesh(vh);
    ListReusePool<Ref<Component>>::Release(modifiers);
    // Written once, into the renderer's own block, when it has one of the canvas layout for as
    // many vertices (every frame after the first at a steady size); else through the mesh.
    // A mesh over the vertex limit goes the mesh way: the worker mesh is cleared before the
    // refusal, and no longer stands behind an earlier graphic's vertices.
    Ref<CanvasRenderer> renderer = GetCanvasRenderer();
    if (vh->GetVertexCount() < VertexHelper::kMaxVertices && vh->WriteToCanvasRenderer(renderer))
    {
        // The flag makes GetWorkerMesh catch up from the helper on demand, which saves the mesh
        // write when nobody asks for it.
        Statics().workerMeshBehind = true;
        return;
    }
    Statics().workerMeshBehind = false; // written here, from the same helper
    // With the flag lowered first, this call does not write the helper into the mesh a second
    // time.
    Ref<Mesh> mesh = GetWorkerMesh();
    vh->WriteToMesh(mesh);
    renderer->SetMesh(mesh);
}

void Graphic::BuildMeshLegacy()
{
    // Fetching the mesh also settles any vertices still owed to it by an earlier direct write.
    // This has to come before populating, since the default populate step refills the shared
    // helper.
    Ref<Mesh> mesh = GetWorkerMesh();
    if (HasDrawableRect(GetRectTransform()))
        OnPopulateMeshLegacy(mesh);
    else
        mesh->Clear();
    ComponentList modifiers = ComponentsImplementing<IMeshModifier>(Ref<Component>(this));
    for (int32_t i = 0; i < modifiers->Count(); ++i)
        modifiers->At(i).TryAs<IMeshModifier>()->ModifyMeshLegacy(mesh);
    ListReusePool<Ref<Component>>::Release(modifiers);
    // The mesh is handed over last, after the modifiers have edited it, and before another graphic
    // can reuse it.
    GetCanvasRenderer()->SetMesh(mesh);
}

void Graphic::OnPopulateMeshLegacyImpl(Ref<Mesh> mesh)
{
    // Bridges the legacy way to the current one: a subclass that overrides only OnPopulateMesh
    // draws the same base geometry under either setting.
    Ref<VertexHelper> vh = SharedVertexHelper();
    OnPopulateMesh(vh);
    vh->WriteToMesh(mesh);
}

void Graphic::OnPopulateMeshImpl(Ref<VertexHelper> vh)
{
    // One quad over the rect, corners in the order bottom left, top left, top right, bottom right.
    // A rect at (-50, -10) sized 100 by 20 gives (-50, -10), (-50, 10), (50, 10), (50, -10). Both
    // triangles share the diagonal 0 to 2 and run in the same winding direction; texture
    // coordinates span 0 to 1 whatever the size.
    const Rect r = GetSnappedRect();
    const float x0 = r.GetX(), y0 = r.GetY(), x1 = r.GetX() + r.GetWidth(), y1 = r.GetY() + r.GetHeight();
    const Color32 c = m_Color.ToColor32();
    vh->Reset();
    vh->AppendVertex(Vector3(x0, y0, 0), c, Vector2(0, 0));
    vh->AppendVertex(Vector3(x0, y1, 0), c, Vector2(0, 1));
    vh->AppendVertex(Vector3(x1, y1, 0), c, Vector2(1, 1));
    vh->AppendVertex(Vector3(x1, y0, 0), c, Vector2(1, 0));
    vh->AppendTriangle(0, 1, 2);
    vh->AppendTriangle(2, 3, 0);
}

Vector2 Graphic::SnapPoint(Vector2 point)
{
    Ref<Canvas> canvas = GetCanvas();
    // Snapping applies only under a live, pixel-perfect canvas; otherwise the point comes back
    // untouched.
    if (!IsAlive(canvas) || !canvas->get_pixelPerfect())
        return point;
    return RectTransformUtility::PixelAdjustPoint(point, get_transform(), canvas);
}

Rect Graphic::GetSnappedRect()
{
    Ref<Canvas> canvas = GetCanvas();
    // Uses the same condition as SnapPoint, so points and rects of one graphic are either both
    // snapped or both left alone.
    if (!IsAlive(canvas) || !canvas->get_pixelPerfect())
        return GetRectTransform()->get_rect();
    return RectTransformUtility::PixelAdjustRect(GetRectTransform(), canvas);
}

// Walks from this object up through its parents and lets any filter veto the hit. The walk ends at
// the root or after the first object holding a canvas that overrides sorting. Each exit must give
// the pooled list back.
bool Graphic::PassesRaycastFiltersImpl(Vector2 screenPoint, Ref<Camera> eventCamera)
{
    if (!get_isActiveAndEnabled())
        return false;
    Ref<Transform> t = get_transform();
    bool ignoreParentGroups = false;
    ComponentList list = ListReusePool<Ref<Component>>::Get();
    while (t.Get() != nullptr)
    {
        t->GetComponents<Component>(list);
        bool stop = false;
        for (int32_t i = 0; i < list->Count(); ++i)
        {
            Ref<Component> c = list->At(i);
            if (Ref<Canvas> canvas = c.TryAs<Canvas>(); canvas.Get() != nullptr && canvas->get_overrideSorting())
                stop = true;
            Ref<IRaycastHitFilter> filter = c.TryAs<IRaycastHitFilter>();
            bool ask = true;
            if (Ref<CanvasGroup> group = c.TryAs<CanvasGroup>(); group.Get() != nullptr)
            {
                // The engine's canvas group answers with its blocks-raycasts flag.
                if (ignoreParentGroups)
                    continue;
                ignoreParentGroups = group->get_ignoreParentGroups();
                if (!group->IsRaycastLocationValid(screenPoint, eventCamera))
                {
                    ListReusePool<Ref<Component>>::Release(list);
                    return false;
                }
                // The group has given its answer, so it is not asked a second time through the
                // filter interface.
                continue;
            }
            if (filter.Get() == nullptr)
                ask = false;
            if (ask && !filter->IsHitAtPoint(screenPoint, eventCamera))
            {
                ListReusePool<Ref<Component>>::Release(list);
                return false;
            }
        }
        t = stop ? Ref<Transform>() : t->get_parent();
    }
    ListReusePool<Ref<Component>>::Release(list);
    return true;
}

void Graphic::FadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha)
{
    FadeColor(target, duration, ignoreTimeScale, useAlpha, true);
}

void Graphic::FadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB)
{
    Ref<CanvasRenderer> renderer = GetCanvasRenderer();
    if (renderer.Get() == nullptr || (!useRGB && !useAlpha))
        return;
    // The fade starts from the renderer's colour, not from m_Color, and writes back only there.
    // The vertices stay valid, so a fade causes no rebuild, and GetColor does not show its
    // progress.
    const Color current = renderer->GetColor();
    if (current.r == target.r && current.g == target.g && current.b == target.b && current.a == target.a)
        return;
    // The case with neither channel has already returned, so what remains is all, RGB only or
    // alpha only.
    const ColorTweenChannels channels = useRGB && useAlpha ? ColorTweenChannels::All : (useRGB ? ColorTweenChannels::RGB : ColorTweenChannels::Alpha);
    ColorTweenValue tween;
    tween.SetDuration(duration);
    tween.SetStartColor(current);
    tween.SetTargetColor(target);
    // The renderer is captured by value, so the listener holds its own reference for as long as
    // the tween keeps it.
    tween.AddChangedListener(System::Delegate<void(Color)>::From([renderer](Color c) { renderer->SetColor(c); }));
    tween.SetIgnoreTimeScale(ignoreTimeScale);
    tween.SetChannels(channels);
    m_ColorTweenRunner->Run(tween);
}

// The black RGB part is only a filler: with useRGB false the tween runs on the alpha channel
// alone.
void Graphic::FadeAlpha(float alpha, float duration, bool ignoreTimeScale) { FadeColor(BlackWithAlpha(alpha), duration, ignoreTimeScale, true, false); }

void Graphic::OnEnableImpl()
{
    // The canvas must be resolved before registering, because the table ignores a canvas that is
    // not alive.
    FindCanvas();
    CanvasGraphicTable::AddGraphic(GetCanvas(), Ref<Graphic>(this));
    GraphicStatics& s = Statics();
    if (!IsAlive(s.whiteTexture))
        s.whiteTexture = Texture2D::get_whiteTexture();
    SetAllDirty();
}

void Graphic::OnDisableImpl()
{
    // Unregistered through the cached canvas, then taken out of the rebuild queue so that no pass
    // works on a disabled graphic. Clearing the renderer removes what was already drawn.
    CanvasGraphicTable::RemoveGraphic(GetCanvas(), Ref<Graphic>(this));
    RebuildScheduler::Dequeue(AsRebuildable());
    if (Ref<CanvasRenderer> renderer = GetCanvasRenderer(); renderer.Get() != nullptr)
        renderer->Clear();
    // Requested directly, since MarkLayoutDirty drops requests from a graphic that is not active
    // and enabled, yet the surrounding layout has to close the gap.
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

void Graphic::OnRectTransformDimensionsChangeImpl()
{
    // A rect loaded from a scene file reports its size while its objects are still being
    // integrated, before this component is attached to its game object.
    Ref<GameObject> go = get_gameObject();
    if (go.Get() == nullptr || !go->get_activeInHierarchy())
        return;
    MarkVerticesDirty();
    // While a layout pass is running, the size change may come from that very pass, and marking
    // layout again would request more of the same work.
    if (!RebuildScheduler::IsLayoutPassRunning())
        MarkLayoutDirty();
}

void Graphic::OnBeforeTransformParentChangedImpl()
{
    // Runs while the cache still names the old canvas; after the move that canvas could no longer
    // be found from here. The rebuild request likewise concerns the layout being left.
    CanvasGraphicTable::RemoveGraphic(GetCanvas(), Ref<Graphic>(this));
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

void Graphic::OnTransformParentChangedImpl()
{
    // Cleared even when inactive, so that a later lookup searches the new parents.
    m_Canvas = nullptr;
    if (!IsActiveAndEnabled())
        return;
    FindCanvas();
    CanvasGraphicTable::AddGraphic(GetCanvas(), Ref<Graphic>(this));
    SetAllDirty();
}

void Graphic::OnCanvasHierarchyChangedImpl()
{
    Ref<Canvas> previous = m_Canvas;
    // Cleared before the search, because FindCanvas can leave the field as it is; the old value is
    // kept to unregister from.
    m_Canvas = nullptr;
    if (!IsActiveAndEnabled())
        return;
    FindCanvas();
    // An unchanged canvas means the table entry is still right, and nothing has to be rebuilt or
    // moved.
    if (m_Canvas.Get() == previous.Get())
        return;
    CanvasGraphicTable::RemoveGraphic(previous, Ref<Graphic>(this));
    if (IsActiveAndEnabled())
        CanvasGraphicTable::AddGraphic(GetCanvas(), Ref<Graphic>(this));
}

// ---- GraphicSet, CanvasGraphicTable
GraphicSet::GraphicSet()
{
    items = New<System::Collections::Generic::List<Ref<Graphic>>>();
    index = New<System::Collections::Generic::Dictionary<Ref<Graphic>, int32_t>>();
}

bool GraphicSet::AddIfAbsent(Ref<Graphic> g)
{
    if (index->ContainsKey(g))
        return false;
    items->Add(g);
    // The index maps each graphic to its position in the list; both must change together for
    // Remove to work.
    index->Set(g, items->Count() - 1);
    return true;
}

bool GraphicSet::Remove(Ref<Graphic> g)
{
    int32_t at = -1;
    if (!index->TryGetValue(g, at))
        return false;
    index->Remove(g);
    const int32_t last = items->Count() - 1;
    // Filling the gap from the end avoids shifting the list, at the price of its order. Removing A
    // from [A, B, C] has at 0 and last 2: C moves to 0, its index becomes 0, slot 2 is dropped and
    // [C, B] remains. When the graphic is itself the last, only the drop is needed.
    if (at != last)
    {
        Ref<Graphic> moved = items->At(last);
        items->Set(at, moved);
        index->Set(moved, at);
    }
    items->RemoveAt(last);
    return true;
}

CanvasGraphicTable::CanvasGraphicTable() { m_Graphics = New<System::Collections::Generic::Dictionary<Ref<Canvas>, Ref<GraphicSet>>>(); }

Ref<CanvasGraphicTable> CanvasGraphicTable::GetShared()
{
    static Ref<CanvasGraphicTable> s_Shared = New<CanvasGraphicTable>();
    return s_Shared;
}

void CanvasGraphicTable::AddGraphic(Ref<Canvas> canvas, Ref<Graphic> graphic)
{
    if (!IsAlive(canvas))
        return;
    Ref<CanvasGraphicTable> table = GetShared();
    Ref<GraphicSet> set;
    if (table->m_Graphics->TryGetValue(canvas, set))
    {
        // Adding twice is harmless, so enabling and canvas changes may both register the same
        // graphic.
        set->AddIfAbsent(graphic);
        return;
    }
    set = New<GraphicSet>();
    set->AddIfAbsent(graphic);
    table->m_Graphics->Set(canvas, set);
}

void CanvasGraphicTable::RemoveGraphic(Ref<Canvas> canvas, Ref<Graphic> graphic)
{
    if (!IsAlive(canvas))
        return;
    Ref<GraphicSet> set;
    // An emptied set stays in the table and is reused if the canvas gets graphics again.
    if (GetShared()->m_Graphics->TryGetValue(canvas, set))
        set->Remove(graphic);
}

ListRef<Ref<Graphic>> CanvasGraphicTable::GetGraphics(Ref<Canvas> canvas)
{
    static ListRef<Ref<Graphic>> s_Empty = New<System::Collections::Generic::List<Ref<Graphic>>>();
    Ref<GraphicSet> set;
    // This is the live list, not a copy: enabling or disabling a graphic changes it under a
    // reader.
    if (canvas.Get() != nullptr && GetShared()->m_Graphics->TryGetValue(canvas, set))
        return set->Items();
    return s_Empty;
}

void CanvasGraphicTable::ResetForTests() { GetShared()->m_Graphics->Clear(); }
} // namespace Drawing
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE_INTERFACE(IRenderMaterialModifier, "ZavelEngine.UI.dll", "ZavelEngine.UI", "IRenderMaterialModifier") {}
VANTIX_DEFINE_INTERFACE(IMeshModifier, "ZavelEngine.UI.dll", "ZavelEngine.UI", "IMeshModifier") {}
VANTIX_DEFINE_INTERFACE(IRaycastHitFilter, "ZavelEngine.UI.dll", "ZavelEngine.UI", "IRaycastHitFilter") {}
// A graphic draws through the canvas renderer of its own rect.
VANTIX_DEFINE(Graphic, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Graphic", kTypePublic | kTypeAbstract)
{
    // Both components are looked up on the graphic's own object, and Rebuild throws when the
    // renderer is absent.
    b.Attr(Vantix::Attr<ZavelEngine::RequiredComponentsAttribute>(ZavelEngine::TypeOf<ZavelEngine::RectTransform>(), ZavelEngine::TypeOf<ZavelEngine::CanvasRenderer>(),
                                                                  ZavelEngine::TypeRef()));
}
VANTIX_DEFINE(GraphicSet, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "GraphicSet", kTypeSealed) {}
VANTIX_DEFINE(CanvasGraphicTable, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "CanvasGraphicTable", kTypePublic | kTypeSealed) {}
