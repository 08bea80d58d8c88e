// [SECTION] Class, object hooks and effective values
// [SECTION] Setters and nesting
// [SECTION] Layout and camera placement
// [SECTION] Re-collection and depths
// [SECTION] Drawing and hand-over to cameras
#include "Runtime/UICanvas/Canvas.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererPassProperties.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UICanvas/CanvasBatching.h"
#include "Runtime/UICanvas/CanvasGroup.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "Runtime/UICanvas/CanvasRenderer.h"

namespace UI
{
// Lays out a tree of canvases, gathers the renderers below each into an instruction list, builds
// batches from it and either draws them to the device or hands them to a camera. Canvases link
// upwards through m_ParentCanvas; a child without its own sorting also sits in its parent's
// m_NestedCanvases, while roots and children with their own sorting are registered with the
// manager. Changes mark the instruction list dirty, and UpdateBatches later runs layout,
// recollection and batch generation in that order before going down into the nested canvases. A
// nested canvas leaves a marker in its parent's list, and both drawing paths pair markers with the
// sorted m_NestedCanvases. Generation jobs read the instructions, so they must finish before the
// list changes.
ZAVEL_IMPLEMENT_CLASS(Canvas)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Canvas)

// [SECTION] Class, object hooks and effective values

namespace
{
void HandleTransformChanged(void* receiver, int, MessageData& data) { static_cast<Canvas*>(receiver)->OnTransformChanged(data.intValue); }
void HandleHierarchyChanged(void* receiver, int, MessageData&) { static_cast<Canvas*>(receiver)->OnCanvasHierarchyChanged(); }

// Does nothing for a component without a game object or transform, so callers need not check. The
// message carries default data.
void Broadcast(Component& component, const NativeMessage& message)
{
    GameObject* go = component.GetGameObjectPtr();
    Transform* t = go != nullptr ? go->GetTransformPtr() : nullptr;
    if (t == nullptr)
        return;
    MessageData data;
    t->BroadcastMessageToHierarchy(message, data);
}

// Accepts null and passes it through, which lets callers feed in the result of GetCamera
// unchecked.
Transform* TransformOf(const Component* c)
{
    GameObject* go = c != nullptr ? c->GetGameObjectPtr() : nullptr;
    return go != nullptr ? go->GetTransformPtr() : nullptr;
}
} // namespace

// The instruction list learns here who reads it: the generation jobs owned by the batch data. Its
// release can then wait for them.
Canvas::Canvas(MemLabelId label) : Behaviour(label) { m_InstructionList.readers = &m_BatchData; }

Canvas::~Canvas()
{
    // The list goes first: its release waits on the batch data, destroyed after it otherwise.
    m_InstructionList.Release();
    // From here on the list no longer refers to the batch data, whatever order the members are
    // destroyed in.
    m_InstructionList.readers = nullptr;
}

void Canvas::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, kOnTransformChanged.parameterKind);
    RegisterMessageHandler(kClassID, kOnCanvasHierarchyChanged, &HandleHierarchyChanged, kOnCanvasHierarchyChanged.parameterKind);
    InitializeCanvasManager();
}

void Canvas::CleanupClass() { CleanupCanvasManager(); }

void Canvas::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_RenderMode = kRenderModeWorldSpace;
    m_Camera = PPtr<Camera>();
    m_ScaleFactor = 1.0f;
    m_ReferencePixelsPerUnit = 100.0f;
    m_PixelPerfect = false;
    m_OverridePixelPerfect = false;
    m_ReceivesEvents = true;
    m_PlaneDistance = 100.0f;
    m_SortingLayerID = 0;
    m_SortingOrder = 0;
    m_TargetDisplay = 0;
    m_OverrideSorting = false;
    // Zero means "not set" here: GetSortingBucketSize and UpdateBatches both replace it with 0.1.
    m_SortingBucketNormalizedSize = 0.0f;
}

Canvas* Canvas::GetRootCanvas()
{
    Canvas* c = this;
    while (c->m_ParentCanvas != nullptr)
        c = c->m_ParentCanvas;
    return c;
}

// Climbs until a canvas sorts for itself or has no parent. The result supplies the sorting layer,
// order and bounds used in EmitBatch, and is where depth numbering starts.
Canvas* Canvas::GetSortingCanvas()
{
    Canvas* c = this;
    while (c->m_ParentCanvas != nullptr && !c->m_OverrideSorting)
        c = c->m_ParentCanvas;
    return c;
}

Camera* Canvas::GetCamera()
{
    const InstanceID id = GetCameraInstanceID();
    return id != 0 ? FindObjectOfType<Camera>(id) : nullptr;
}

// The mode comes from the root, so a nested canvas's own m_RenderMode has no effect here. Camera
// mode without a camera that can be found counts as overlay; a result of camera mode therefore
// implies that the root's GetCamera gives non-null, and UpdateCanvasRectTransform relies on that.
int Canvas::GetRenderMode()
{
    Canvas* root = GetRootCanvas();
    if (root->m_RenderMode == kRenderModeScreenSpaceCamera && root->GetCamera() == nullptr)
        return kRenderModeScreenSpaceOverlay;
    return root->m_RenderMode;
}

// The nearest canvas that overrides the setting decides, starting with this one; if none does, the
// root's value holds.
bool Canvas::GetPixelPerfect()
{
    Canvas* c = this;
    while (c->m_ParentCanvas != nullptr && !c->m_OverridePixelPerfect)
        c = c->m_ParentCanvas;
    return c->m_PixelPerfect;
}

RectTransform* Canvas::GetRectTransform() const
{
    GameObject* go = GetGameObjectPtr();
    return go != nullptr ? static_cast<RectTransform*>(go->GetComponentByExactClassID(RectTransform::kClassID)) : nullptr;
}

Matrix4x4f Canvas::GetRootLocalToWorld()
{
    Transform* t = TransformOf(GetRootCanvas());
    return t != nullptr ? t->GetLocalToWorldMatrix() : Matrix4x4f();
}

Matrix4x4f Canvas::GetRootWorldToLocal()
{
    Transform* t = TransformOf(GetRootCanvas());
    return t != nullptr ? t->GetWorldToLocalMatrix() : Matrix4x4f();
}

// Rebuilt on each call from the current screen size and root transform. The root's local-to-world
// matrix is already multiplied in, which is why SetupOverlayMatrices leaves the view and world
// matrices at their default. The returned reference points at a member that the next call
// overwrites.
const Matrix4x4f& Canvas::GetOverlayViewProjection()
{
    int w = 0, h = 0;
    GetCanvasScreenSize(w, h);
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, float(w), 0.0f, float(h), -1000.0f, 1000.0f);
    m_OverlayViewProjection = ortho * GetRootLocalToWorld();
    return m_OverlayViewProjection;
}

// Merges this canvas's batch bounds with those of its nested canvases, recursively, and caches the
// result. A clean cache is returned without asking the nested canvases, so a change in one of them
// must also dirty its ancestors; SetBoundsDirtyUpwards does that.
const MinMaxAABB& Canvas::GetCanvasBounds()
{
    if (m_BoundsDirty)
    {
        m_CachedBounds = m_BatchData.bounds;
        for (Canvas* nested : m_NestedCanvases)
        {
            const MinMaxAABB& b = nested->GetCanvasBounds();
            // A nested canvas with nothing in it has invalid bounds, and merging those would spoil
            // the box.
            if (b.IsValid())
            {
                m_CachedBounds.Encapsulate(b.m_Min);
                m_CachedBounds.Encapsulate(b.m_Max);
            }
        }
        m_BoundsDirty = false;
    }
    return m_CachedBounds;
}

// Multiplies the enabled groups from transform up to, but not including, stop, then applies
// inherited. Groups of 0.5 and 0.8 with an inherited 0.5 give 0.2. A group that ignores its
// parents ends the walk after its own alpha is counted, so neither the groups above it nor
// inherited take part.
float ComputeCanvasGroupAlpha(Transform* transform, Transform* stop, float inherited)
{
    float result = 1.0f;
    for (Transform* t = transform; t != nullptr && t != stop; t = t->GetParent())
    {
        GameObject* go = t->GetGameObjectPtr();
        auto* group = go != nullptr ? static_cast<CanvasGroup*>(go->GetComponentByExactClassID(CanvasGroup::kClassID)) : nullptr;
        if (group == nullptr || !group->GetEnabled())
            continue;
        result *= group->GetAlpha();
        if (group->GetIgnoreParentGroups())
            return result;
    }
    return result * inherited;
}

// Each canvas covers only the stretch from its own object up to its parent canvas and takes the
// rest from that parent's result. The parent's object is the exclusive stop, so a group sitting on
// it is counted once, by the parent.
float Canvas::GetInheritedAlpha()
{
    if (m_ParentCanvas == nullptr)
        return ComputeCanvasGroupAlpha(TransformOf(this), nullptr, 1.0f);
    return ComputeCanvasGroupAlpha(TransformOf(this), TransformOf(m_ParentCanvas), m_ParentCanvas->GetInheritedAlpha());
}

// Scales the larger side of the rect's size by the root's normalized bucket size. A 1920 by 1080
// canvas with the value unset uses 0.1 and gets 192. Without a rect transform the result is a
// fixed 120.
int Canvas::GetSortingBucketSize()
{
    RectTransform* rt = GetRectTransform();
    if (rt == nullptr)
        return 120;
    const Vector2f& size = rt->GetSizeDelta();
    const float m = size.y > size.x ? size.y : size.x;
    float normalized = GetRootCanvas()->m_SortingBucketNormalizedSize;
    if (normalized == 0.0f)
        normalized = 0.1f;
    const double v = double(m) * double(normalized);
    // Converting an infinite, NaN or too large double to int is undefined in C++, hence the finite
    // test and the clamp before the cast.
    return std::isfinite(v) ? int32_t(std::clamp(v, -2147483647.0, 2147483647.0)) : 0;
}

void Canvas::RefreshCachedSortingLayerValue()
{
    TagManager* tags = GetTagManager();
    m_CachedSortingLayerValue = tags != nullptr ? int16_t(tags->SortingLayerUniqueIDToIndex(uint32_t(m_SortingLayerID))) : 0;
}

void Canvas::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    m_InstructionList.dirtyFlags |= kCanvasRebuildBatches | kCanvasRecollect;
    // The bits of 0x5 are contained in 0xD, so a mode that passes this test also refreshes the
    // layer value below. The broadcast is limited to canvases already added to the manager.
    if ((mode & 0x5) != 0 && IsAddedToManager())
    {
        m_RectTransformDirty = true;
        Broadcast(*this, kOnRectTransformDimensionsChange);
    }
    if ((mode & 0xD) != 0)
        RefreshCachedSortingLayerValue();
}

void Canvas::CheckConsistency()
{
    Super::CheckConsistency();
    // Written as a negated comparison so that NaN, which fails every ordering test, is replaced by
    // the minimum as well.
    if (!(m_ScaleFactor >= 0.001f))
        m_ScaleFactor = 0.001f;
    // Brings the registration back in line with m_OverrideSorting, which may have changed without
    // going through SetOverrideSorting. The rule is that a canvas with a parent is in the parent's
    // nested list when it doesn't override sorting, and with the manager when it does. If the two
    // already agree, nothing moves.
    if (m_ParentCanvas != nullptr)
    {
        dynamic_array<Canvas*>& nested = m_ParentCanvas->m_NestedCanvases;
        const bool listed = std::find(nested.begin(), nested.end(), this) != nested.end();
        CanvasManager* manager = GetCanvasManager();
        if (listed && m_OverrideSorting)
        {
            RemoveNestedCanvas(*m_ParentCanvas, *this);
            if (manager != nullptr)
                manager->AddCanvas(this);
        }
        else if (!listed && !m_OverrideSorting)
        {
            AddNestedCanvas(*m_ParentCanvas, *this);
            if (manager != nullptr)
                manager->RemoveCanvas(this);
        }
    }
    if (GetRenderMode() == kRenderModeScreenSpaceOverlay)
        if (CanvasManager* manager = GetCanvasManager())
            manager->SortCanvases();
    // The layout acts on a rect transform: one replaces a plain transform, which hands over its
    // values, children and place among its siblings. An asset's game object (a prefab) keeps the
    // transform it was stored with, as the object model's own repair does; it only gets one when
    // it has none.
    if (GameObject* go = GetGameObjectPtr(); go != nullptr && GetRectTransform() == nullptr)
    {
        if (!go->IsPersistent())
            AddComponentUnchecked(*go, RectTransform::kClassID, nullptr);
        else if (go->GetComponentByExactClassID(Transform::kClassID) == nullptr)
            if (auto* rt = static_cast<RectTransform*>(ClassRegistry::CreateObject(RectTransform::kClassID, 0, kMemBaseObject, kCreateObjectDefault)))
            {
                rt->SetDefaultValues();
                go->AddComponentInternal(*rt);
            }
    }
    // Sent after the transform has been dealt with, since Broadcast needs one to reach the
    // hierarchy.
    Broadcast(*this, kOnCanvasHierarchyChanged);
    m_InstructionList.dirtyFlags |= kCanvasRebuildBatches | kCanvasRecollect;
}

// The canvas first registers as if it were a root. The broadcast then leads to UpdateParentCanvas,
// which moves it into a parent's nested list if a canvas above it qualifies. The root matrix is
// refreshed afterwards because it depends on the parent found there.
void Canvas::AddToManager()
{
    if (CanvasManager* manager = GetCanvasManager())
        manager->AddCanvas(this);
    Broadcast(*this, kOnCanvasHierarchyChanged);
    RefreshRootWorldToLocal();
    m_InstructionList.dirtyFlags |= kCanvasRebuildBatches | kCanvasRecollect;
    // The parent's list needs a marker for this canvas, so it has to be gathered again too.
    if (m_ParentCanvas != nullptr)
        m_ParentCanvas->m_InstructionList.dirtyFlags |= kCanvasRebuildBatches | kCanvasRecollect;
}

void Canvas::RemoveFromManager()
{
    CanvasManager* manager = GetCanvasManager();
    // Undoes whichever registration is in force: with the manager for a root or a canvas with its
    // own sorting, otherwise in the parent's nested list.
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (manager != nullptr)
            manager->RemoveCanvas(this);
    }
    else
        RemoveNestedCanvas(*m_ParentCanvas, *this);
    Broadcast(*this, kOnCanvasHierarchyChanged);
    // Nested canvases point at this one: they find their parent again when they are next told
    // of a hierarchy change, and must not keep a pointer to a canvas that may go.
    for (Canvas* nested : m_NestedCanvases)
        if (nested->m_ParentCanvas == this)
            nested->m_ParentCanvas = nullptr;
    m_NestedCanvases.clear();
    m_ParentCanvas = nullptr;
    // The generation jobs may still be reading the instructions, so they finish before the list is
    // released.
    m_BatchData.WaitForJobs();
    m_InstructionList.Release();
}

// Dropping the batches alone would leave nothing to draw; the dirty bits make the next
// UpdateBatches gather and generate them again.
void Canvas::ReleaseBatchData()
{
    m_BatchData.Release();
    m_InstructionList.dirtyFlags |= kCanvasRebuildBatches | kCanvasRecollect;
}

// Jobs end first, then the instructions they read are cleared, then their output is released.
// After that the canvas is taken out of the manager and its parent's list, and the nested canvases
// lose their pointer to it, all before the base class cleanup.
void Canvas::CleanupBeforeDelete()
{
    m_BatchData.WaitForJobs();
    m_InstructionList.Clear();
    m_BatchData.Release();
    if (CanvasManager* manager = GetCanvasManager())
    {
        manager->RemoveCanvas(this);
        manager->RemoveCanvasEntry(this);
    }
    if (m_ParentCanvas != nullptr)
        RemoveNestedCanvas(*m_ParentCanvas, *this);
    for (Canvas* nested : m_NestedCanvases)
        if (nested->m_ParentCanvas == this)
            nested->m_ParentCanvas = nullptr;
    m_NestedCanvases.clear();
    m_ParentCanvas = nullptr;
    Super::CleanupBeforeDelete();
}

// [SECTION] Setters and nesting

void Canvas::SetRenderMode(int mode)
{
    Canvas* root = GetRootCanvas();
    if (root->m_RenderMode == mode)
        return;
    root->m_RenderMode = mode;
    root->UpdateCanvasRectTransform(true);
}

// Works on the root. NaN is ignored and smaller values are raised to 1e-4, which keeps the
// divisions by the scale factor in UpdateCanvasRectTransform away from zero. The layout is updated
// before the dimension message goes out, so receivers see the new size.
void Canvas::SetScaleFactor(float value)
{
    Canvas* root = GetRootCanvas();
    if (std::isnan(value))
        return;
    value = std::max(value, 1e-4f);
    if (value == root->m_ScaleFactor)
        return;
    root->m_ScaleFactor = value;
    root->UpdateCanvasRectTransform(true);
    Broadcast(*root, kOnRectTransformDimensionsChange);
}

void Canvas::SetReferencePixelsPerUnit(float value)
{
    Canvas* root = GetRootCanvas();
    value = value > 1e-4f ? value : 1e-4f; // NaN gives the minimum too
    if (value == root->m_ReferencePixelsPerUnit)
        return;
    root->m_ReferencePixelsPerUnit = value;
    Broadcast(*root, kOnRectTransformDimensionsChange);
}

// Moves the canvas between its parent's nested list and the manager. m_ParentCanvas stays set
// either way, so the render mode, scale and inherited alpha still come through the parent. A root
// ignores the call, as it already sorts for itself.
void Canvas::SetOverrideSorting(bool value)
{
    if (m_ParentCanvas == nullptr || value == m_OverrideSorting)
        return;
    m_OverrideSorting = value;
    CanvasManager* manager = GetCanvasManager();
    if (value)
    {
        // RemoveNestedCanvas also makes the manager drop its entry for this canvas, so the canvas
        // is added to the manager only after it.
        RemoveNestedCanvas(*m_ParentCanvas, *this);
        if (manager != nullptr)
            manager->AddCanvas(this);
    }
    else
    {
        AddNestedCanvas(*m_ParentCanvas, *this);
        if (manager != nullptr)
            manager->RemoveCanvas(this);
    }
    Broadcast(*this, kOnCanvasHierarchyChanged);
    RefreshRootWorldToLocal();
}

// Ignored for a nested canvas without its own sorting, because GetSortingCanvas would skip past
// its value anyway. In overlay mode the manager's list is put in order again at once.
void Canvas::SetSortingOrder(int16_t order)
{
    if (m_ParentCanvas != nullptr && !m_OverrideSorting)
        return;
    m_SortingOrder = order;
    if (GetRenderMode() == kRenderModeScreenSpaceOverlay)
        if (CanvasManager* manager = GetCanvasManager())
            manager->SortCanvases();
}

// Has no effect in overlay mode or on a nested canvas without its own sorting. An ID that the tag
// manager doesn't know, or any ID while there is no tag manager, falls back to layer 0.
void Canvas::SetSortingLayerID(int32_t id)
{
    if (GetRenderMode() == kRenderModeScreenSpaceOverlay || (m_ParentCanvas != nullptr && !m_OverrideSorting))
        return;
    TagManager* tags = GetTagManager();
    if (id != 0 && (tags == nullptr || !tags->IsSortingLayerUniqueIDValid(uint32_t(id))))
        id = 0;
    if (id == m_SortingLayerID)
        return;
    m_SortingLayerID = id;
    RefreshCachedSortingLayerValue();
}

// Leaves child.m_ParentCanvas alone; the caller sets it. The parent must gather again so that a
// marker for the child gets into its list.
void Canvas::AddNestedCanvas(Canvas& parent, Canvas& child)
{
    parent.m_NestedCanvases.push_back(&child);
    parent.m_InstructionList.dirtyFlags |= kCanvasRecollect;
}

// The parent is marked dirty only if the child was listed, but the manager is told to drop its
// entry in either case. As with adding, the child's parent pointer is left to the caller.
void Canvas::RemoveNestedCanvas(Canvas& parent, Canvas& child)
{
    auto it = std::find(parent.m_NestedCanvases.begin(), parent.m_NestedCanvases.end(), &child);
    if (it != parent.m_NestedCanvases.end())
    {
        parent.m_NestedCanvases.erase(it);
        parent.m_InstructionList.dirtyFlags |= kCanvasRecollect;
    }
    if (CanvasManager* manager = GetCanvasManager())
        manager->RemoveCanvasEntry(&child);
}

// Each ancestor's cached bounds include those of the canvases nested below it, so the whole chain
// has to be computed again.
void Canvas::SetBoundsDirtyUpwards()
{
    for (Canvas* c = this; c != nullptr; c = c->m_ParentCanvas)
        c->m_BoundsDirty = true;
}

// [SECTION] Layout and camera placement

void Canvas::UpdateCanvasRectTransform(bool placeInFrontOfCamera)
{
    RectTransform* rt = GetRectTransform();
    if (m_ParentCanvas == nullptr && (m_RenderMode == kRenderModeScreenSpaceOverlay || m_RenderMode == kRenderModeScreenSpaceCamera) &&
        rt != nullptr)
    {
        rt->SetAnchorMin(Vector2f(0, 0));
        rt->SetAnchorMax(Vector2f(0, 0));
        rt->SetPivot(Vector2f(0.5f, 0.5f));
        const int mode = GetRenderMode();
        float W = 0, H = 0, s = m_ScaleFactor;
        if (mode == kRenderModeScreenSpaceOverlay)
        {
            int w = 0, h = 0;
            GetCanvasScreenSize(w, h);
            W = float(w);
            H = float(h);
        }
        else
        {
            Camera* camera = GetCamera();
            const Rectf viewport = camera->GetScreenViewportRect();
            W = viewport.width;
            H = viewport.height;
            float u = 1.0f;
            if (H != 0.0f && !std::isnan(H))
            {
                // The height in world units that the camera sees: twice the orthographic size, or
                // for perspective twice the plane distance times the tangent of half the field of
                // view. Dividing by the pixel height gives world units per pixel. With
                // orthographic size 5 and 1000 pixels, 10 / 1000 is 0.01; at scale factor 2 the
                // rect is 500 high with scale 0.02, again 10 units. A height of zero or NaN keeps
                // the ratio at 1.
                const double visible = camera->GetOrthographic()
                                           ? 2.0 * double(camera->GetOrthographicSize())
                                           : (2.0 * double(m_PlaneDistance)) *
                                                 std::tan(double(camera->GetFieldOfView() * 0.5f / 360.0f * 2.0f * 3.1415927f));
                u = float(visible / double(H));
            }
            s = u * m_ScaleFactor;
        }
        const Vector2f size(W / m_ScaleFactor, H / m_ScaleFactor);
        if (!(size.x == rt->GetSizeDelta().x && size.y == rt->GetSizeDelta().y))
            rt->SetSizeDelta(size);
        // Collects which parts were changed silently, 0x1 for position, 0x2 for rotation and 0x8
        // for scale, so that one notification can cover them. When nothing differs the mask stays
        // 0 and no notification is sent from here.
        int mask = 0;
        const Vector3f scale = mode == kRenderModeScreenSpaceOverlay ? Vector3f(s, s, 1.0f) : Vector3f(s, s, s);
        const Vector3f& current = rt->GetLocalScale();
        // Stored silently: the one notice below carries the scale change with the others.
        if (!(scale.x == current.x && scale.y == current.y && scale.z == current.z))
        {
            rt->SetLocalScaleWithoutNotification(scale);
            mask |= 0x8;
        }
        if (mode == kRenderModeScreenSpaceOverlay)
        {
            rt->SetAnchoredPosition(Vector2f(W / 2, H / 2));
            const Quaternionf q = rt->GetRotation();
            if (!(q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f))
            {
                rt->SetRotationSilently(Quaternionf(0, 0, 0, 1));
                mask |= 0x2;
            }
        }
        else if (placeInFrontOfCamera)
            PlaceInFrontOfCamera(mask);
        if (mask != 0)
            rt->NotifyTransformChanged(mask);
    }
    for (size_t i = 0; i < m_NestedCanvases.size(); ++i)
        m_NestedCanvases[i]->UpdateCanvasRectTransform(true);
}

// Puts the root canvas m_PlaneDistance along the camera's forward axis and gives it the camera's
// rotation. The terms added to the position are the quaternion's rotated z axis: with no rotation,
// a camera at (1, 2, 3) and distance 100 the target is (1, 2, 103). Values are stored without
// notification and only when they differ; the caller must notify with the mask.
void Canvas::PlaceInFrontOfCamera(int& mask)
{
    if (GetRenderMode() != kRenderModeScreenSpaceCamera || m_ParentCanvas != nullptr)
        return;
    Camera* camera = GetCamera();
    Transform* T = TransformOf(camera);
    Transform* rt = TransformOf(this);
    if (T == nullptr || rt == nullptr)
        return;
    for (Transform* p = T; p != nullptr; p = p->GetParent())
        if (p == rt)
            return; // the canvas would move its own camera
    Vector3f position;
    Quaternionf q;
    T->GetPositionAndRotation(position, q);
    const float d = m_PlaneDistance;
    const Vector3f target = position + Vector3f(d * 2.0f * (q.x * q.z + q.w * q.y), d * 2.0f * (q.y * q.z - q.w * q.x),
                                                d * (1.0f - 2.0f * (q.x * q.x + q.y * q.y)));
    const Vector3f at = rt->GetPosition();
    if (!(at.x == target.x && at.y == target.y && at.z == target.z))
    {
        rt->SetPositionSilently(target);
        mask |= 0x1;
    }
    const Quaternionf r = rt->GetRotation();
    if (!(r.x == q.x && r.y == q.y && r.z == q.z && r.w == q.w))
    {
        rt->SetRotationSilently(q);
        mask |= 0x2;
    }
}

// Follows the camera without redoing size or scale, and notifies only if the canvas really moved
// or turned.
void Canvas::UpdateCameraPlacement()
{
    int mask = 0;
    PlaceInFrontOfCamera(mask);
    if (mask != 0)
        if (Transform* rt = TransformOf(this))
            rt->NotifyTransformChanged(mask);
}

// Nested instructions are expressed relative to the root, so a changed matrix makes a nested
// canvas gather and batch again. A root doesn't move relative to itself, so its flags stay as they
// are.
void Canvas::RefreshRootWorldToLocal()
{
    m_InstructionList.rootWorldToLocal = GetRootWorldToLocal();
    if (m_ParentCanvas != nullptr)
        m_InstructionList.dirtyFlags |= kCanvasRebuildBatches | kCanvasRecollect;
}

// Finds the nearest canvas above that is added to the manager, passing over those that aren't, and
// moves this one from its old registration to the new one. An unchanged parent ends the call
// early.
void Canvas::UpdateParentCanvas()
{
    Canvas* parent = nullptr;
    GameObject* go = GetGameObjectPtr();
    while (go != nullptr)
    {
        Transform* t = go->GetTransformPtr();
        Transform* up = t != nullptr ? t->GetParent() : nullptr;
        if (up == nullptr)
            break;
        auto* found = static_cast<Canvas*>(GetComponentInParentByExactClassID(up->GetGameObjectPtr(), kClassID));
        if (found == nullptr)
            break;
        if (found->IsAddedToManager())
        {
            parent = found;
            break;
        }
        go = found->GetGameObjectPtr();
    }
    if (parent == m_ParentCanvas)
        return;
    if (m_ParentCanvas != nullptr)
    {
        // Both the old and the new chain of ancestors hold bounds that this move makes stale. The
        // old chain is marked while m_ParentCanvas still points to it.
        m_BoundsDirty = true;
        m_ParentCanvas->SetBoundsDirtyUpwards();
    }
    if (parent != nullptr)
        parent->SetBoundsDirtyUpwards();
    CanvasManager* manager = GetCanvasManager();
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (manager != nullptr)
            manager->RemoveCanvas(this);
    }
    else
        RemoveNestedCanvas(*m_ParentCanvas, *this);
    if (parent == nullptr || m_OverrideSorting)
    {
        if (manager != nullptr)
            manager->AddCanvas(this);
    }
    else
        AddNestedCanvas(*parent, *this);
    // Assigned only after the old registration is undone, which needs the previous parent, and
    // before the root matrix is refreshed, which needs the new one.
    m_ParentCanvas = parent;
    RefreshRootWorldToLocal();
}

void Canvas::OnTransformChanged(int mask)
{
    if (!IsAddedToManager())
        return;
    if (mask & 0x20)
        UpdateParentCanvas();
    if ((mask & 0x80) != 0 && m_ParentCanvas != nullptr)
        m_ParentCanvas->m_InstructionList.dirtyFlags |= kCanvasRecollect;
    if (Transform* own = TransformOf(this))
    {
        // Walks the subtree with an explicit stack instead of recursion and marks the renderers
        // that belong to this canvas. An object below with a canvas of its own is skipped along
        // with everything under it.
        dynamic_array<Transform*> stack(kMemTempAlloc);
        stack.push_back(own);
        while (!stack.empty())
        {
            Transform* t = stack.back();
            stack.pop_back();
            GameObject* go = t->GetGameObjectPtr();
            if (go == nullptr)
                continue;
            if (t != own)
            {
                Component* other = go->GetComponentByExactClassID(kClassID);
                if (other != nullptr && other != this)
                    continue;
            }
            if (auto* r = static_cast<CanvasRenderer*>(go->GetComponentByExactClassID(CanvasRenderer::kClassID)))
                r->MarkCanvasMoved();
            for (int i = 0; i < t->GetChildrenCount(); ++i)
                stack.push_back(&t->GetChild(i));
        }
    }
    RefreshRootWorldToLocal();
}

// A change in the hierarchy can alter which canvas owns which renderer, so all canvases are marked
// for gathering, not just this one. The parent is looked up only while the canvas is added to the
// manager.
void Canvas::OnCanvasHierarchyChanged()
{
    if (CanvasManager* manager = GetCanvasManager())
        manager->MarkAllForRecollect();
    if (IsAddedToManager())
        UpdateParentCanvas();
}

// [SECTION] Re-collection and depths

void Canvas::UpdateBatches(bool parentLaidOut)
{
    bool laidOut = false;
    if (parentLaidOut || m_RectTransformDirty)
    {
        UpdateCanvasRectTransform(true);
        m_RectTransformDirty = false;
        laidOut = true;
    }
    const float alpha = GetInheritedAlpha();
    // A canvas not drawn last frame may still have its jobs reading the instructions.
    m_BatchData.WaitForJobs();
    RecollectInstructions();
    if (CanvasManager* manager = GetCanvasManager())
        manager->SyncDirtyRenderers(this);
    if (m_InstructionList.dirtyFlags & kCanvasRebuildBatches)
    {
        m_BatchData.WaitForJobs();
        CanvasUpdateSettings settings;
        settings.screenSpace = GetRenderMode() != kRenderModeWorldSpace;
        const float normalized = GetRootCanvas()->m_SortingBucketNormalizedSize;
        settings.normalizedBucketSize = normalized == 0.0f ? 0.1f : normalized;
        settings.bucketSize = GetSortingBucketSize();
        // A fully transparent canvas passes an instruction count of 0, so nothing is batched for
        // it.
        GenerateBatches(m_BatchData, alpha > 0.0f ? int(m_InstructionList.instructions.size()) : 0, m_InstructionList.instructions.data(),
                        m_InstructionList.totalVertexCount, m_InstructionList.totalIndexCount, settings, alpha);
        m_InstructionList.dirtyFlags &= uint16_t(~kCanvasRebuildBatches);
        // New batches bring new bounds, which the ancestors have merged into their own caches.
        SetBoundsDirtyUpwards();
    }
    for (size_t i = 0; i < m_NestedCanvases.size(); ++i)
        m_NestedCanvases[i]->UpdateBatches(laidOut);
}

// Rebuilds the instruction list from the transform tree, then sorts the nested canvases and
// numbers the renderers. The sort has to come before the numbering, which steps through
// m_NestedCanvases in order. At the end the recollect bit is traded for the rebuild bit, since
// batches made from the old list no longer fit.
void Canvas::RecollectInstructions()
{
    if ((m_InstructionList.dirtyFlags & kCanvasRecollect) == 0)
        return;
    // The jobs of the last rebuild read the instructions: they finish before the list changes.
    m_BatchData.WaitForJobs();
    m_InstructionList.Clear();
    float counter = 0.0f;
    for (Canvas* nested : m_NestedCanvases)
        nested->m_NestedOrder = -1.0f;
    if (Transform* t = TransformOf(this))
        CollectInstructions(*t, counter);
    std::sort(m_NestedCanvases.begin(), m_NestedCanvases.end(), &NestedCanvasLess);
    AssignRendererDepths();
    m_InstructionList.dirtyFlags = uint16_t((m_InstructionList.dirtyFlags & ~kCanvasRecollect) | kCanvasRebuildBatches);
}

// Walks depth first, so instructions follow hierarchy order. A renderer owned by this canvas is
// attached; one owned by a canvas further down leaves a marker for the nested canvas and ends the
// walk of that branch. With renderer A, a nested canvas holding B and C, then renderer D, the list
// becomes A, marker, D.
void Canvas::CollectInstructions(Transform& transform, float& counter)
{
    GameObject* go = transform.GetGameObjectPtr();
    auto* R = go != nullptr ? static_cast<CanvasRenderer*>(go->GetComponentByExactClassID(CanvasRenderer::kClassID)) : nullptr;
    bool own = false;
    if (R != nullptr)
    {
        auto* O = static_cast<Canvas*>(GetComponentInParentByExactClassID(go, kClassID));
        if (O == this)
        {
            R->AttachToCanvas(this, false);
            own = true;
        }
        else
        {
            Canvas* N = O;
            // The renderer may belong to a canvas several levels down. Climbing stops at the one
            // whose parent is this canvas, because only direct children get markers here.
            while (N != nullptr && N->m_ParentCanvas != nullptr && N->m_ParentCanvas != this)
                N = N->m_ParentCanvas;
            // The -1 test lets in one marker per nested canvas, however many of its renderers the
            // walk meets.
            if (N != nullptr && N->m_NestedOrder == -1.0f && N->m_ParentCanvas == this)
            {
                CanvasInstruction& marker = m_InstructionList.PushInstruction();
                N->FillNestedCanvasInstruction(marker);
                marker.index = int32_t(m_InstructionList.instructions.size() - 1);
                N->m_NestedOrder = counter;
                counter += 1.0f;
            }
            return; // the nested canvas draws this subtree
        }
    }
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        CollectInstructions(transform.GetChild(i), counter);
    // The second attach comes after the children, so their instructions lie between the renderer's
    // first instruction and its pop.
    if (R != nullptr && own && R->GetHasPopInstruction())
        R->AttachToCanvas(this, true);
}

// Called on the nested canvas to describe it in its parent's list. Its rect is brought into root
// space, which lets the parent test it for overlap like its own instructions.
void Canvas::FillNestedCanvasInstruction(CanvasInstruction& instruction)
{
    instruction.isCanvasMarker = true;
    Transform* t = TransformOf(this);
    const Matrix4x4f local = t != nullptr ? t->GetLocalToWorldMatrix() : Matrix4x4f();
    instruction.localToRoot = CanvasAffineProduct(m_InstructionList.rootWorldToLocal, local);
    instruction.localBounds = MinMaxAABB();
    if (RectTransform* rt = GetRectTransform())
    {
        const RectF& r = rt->GetRect();
        // A rect may have a negative width or height, so the corners are sorted: x 10 with width
        // -4 gives 6 to 10.
        instruction.localBounds.m_Min = Vector3f(std::min(r.x, r.x + r.width), std::min(r.y, r.y + r.height), 0);
        instruction.localBounds.m_Max = Vector3f(std::max(r.x, r.x + r.width), std::max(r.y, r.y + r.height), 0);
    }
    instruction.rootBounds = TransformMinMaxBox(instruction.localBounds, instruction.localToRoot);
    ComputeOverlapLanes(instruction.rootBounds, instruction.overlapMin, instruction.overlapMax);
}

// Numbering always restarts at 0 from the sorting canvas, even when a canvas nested inside it was
// the one gathered again. Depths thus run on without a break across all canvases that sort
// together.
void Canvas::AssignRendererDepths()
{
    int depth = 0;
    GetSortingCanvas()->AssignDepths(depth);
}

// Walks the links while j counts positions in the instruction list. If a link's instruction lies
// beyond j, the gap is made of markers, and the next nested canvases take their depths first. With
// links at 0 and 2 and a nested canvas of three renderers marked at 1, the first link gets 0, the
// nested ones 1 to 3 and the second link 4.
void Canvas::AssignDepths(int& depth)
{
    int32_t j = 0;
    size_t i = 0;
    for (CanvasInstructionLink* link : m_InstructionList.links)
    {
        if (link == nullptr)
        {
            ++j;
            continue;
        }
        while (j < link->instructionIndex && i < m_NestedCanvases.size())
        {
            m_NestedCanvases[i++]->AssignDepths(depth);
            ++j;
        }
        link->absoluteDepth = depth++;
        ++j;
    }
    // Markers after the last link have no later link to reveal them, so the remaining nested
    // canvases are numbered here.
    for (; i < m_NestedCanvases.size(); ++i)
        m_NestedCanvases[i]->AssignDepths(depth);
}

// [SECTION] Drawing and hand-over to cameras

void Canvas::RenderOverlay()
{
    m_BatchData.WaitForJobs();
    size_t cursor = 0;
    for (const CanvasBatch& batch : m_BatchData.batches)
    {
        if (batch.isCanvasMarker)
        {
            if (cursor < m_NestedCanvases.size())
                m_NestedCanvases[cursor++]->RenderOverlay();
            continue;
        }
        // Set again before each batch, because a nested canvas drawn in between sets the device
        // matrices as well.
        SetupOverlayMatrices();
        DrawBatchOverlay(batch);
    }
    // Without batches there are no markers either, for example at alpha 0. The nested canvases are
    // still visited, since a group among them that ignores its parents can keep them visible.
    if (m_BatchData.batches.empty())
        for (Canvas* nested : m_NestedCanvases)
            nested->RenderOverlay();
}

void Canvas::SetupOverlayMatrices()
{
    if (!IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(GetOverlayViewProjection());
    device.SetViewMatrix(Matrix4x4f());
    device.SetWorldMatrix(Matrix4x4f());
}

void Canvas::DrawBatchOverlay(const CanvasBatch& batch)
{
    ::Material* material = FindObjectOfType<::Material>(batch.materialID);
    if (material == nullptr || !IsGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    if (m_BatchData.vertexBuffer == nullptr || m_BatchData.indexBuffer == nullptr || m_BatchData.vertexDeclaration == nullptr)
        return;
    const VertexStreamSource stream{m_BatchData.vertexBuffer, uint32_t(m_BatchData.vertexStride)};
    const ChannelAssignment channels = StandardChannelAssignment(kCanvasVertexChannels);
    const Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    const int passes = material->GetPassCount();
    // Draws all calls of the batch with one pass before going on to the next. If a pass can't be
    // applied, the break skips the rest of its calls and the next pass is still tried.
    for (int p = 0; p < passes; ++p)
        for (int c = batch.firstDrawCall; c < batch.firstDrawCall + batch.drawCallCount; ++c)
        {
            const CanvasDrawCall& call = m_BatchData.drawCalls[size_t(c)];
            // Each call's values go over the material's: the pass is applied with them.
            if (!ApplyPassWithRendererProperties(material->GetCore(), nullptr, -1, p, call.properties, context, device))
                break;
            DrawBuffersRange range;
            range.topology = call.topology;
            range.firstIndexByte = call.firstIndexByte;
            range.indexCount = call.indexCount;
            range.baseVertex = call.baseVertex;
            range.firstVertex = call.firstVertex;
            range.vertexCount = call.vertexCount;
            device.DrawBuffers(m_BatchData.indexBuffer, &stream, 1, &range, 1, m_BatchData.vertexDeclaration, channels);
        }
}

// Follows the same marker pairing as RenderOverlay but creates intermediate renderers instead of
// drawing. The counter is shared by reference through the nested canvases, so sort indices follow
// drawing order: starting from 0, a batch, a nested canvas with two batches and another batch get
// 1, 2 and 3, and 4. Unless standalone is set, a camera that isn't added to the manager receives
// nothing.
void Canvas::EmitToCamera(Camera* camera, uint16_t& counter, bool standalone)
{
    m_BatchData.WaitForJobs();
    if (camera != nullptr && !standalone && !camera->IsAddedToManager())
        return;
    GameObject* go = GetGameObjectPtr();
    const int layer = go != nullptr ? int(go->GetLayer()) : 0;
    // Instructions are placed relative to the root canvas, so nested canvases use the root's
    // matrix too and not their own.
    const Matrix4x4f M = GetRootLocalToWorld();
    size_t cursor = 0;
    for (const CanvasBatch& batch : m_BatchData.batches)
    {
        if (batch.isCanvasMarker)
        {
            if (cursor < m_NestedCanvases.size())
                m_NestedCanvases[cursor++]->EmitToCamera(camera, counter, standalone);
            continue;
        }
        counter = uint16_t(counter + 1);
        EmitBatch(batch, M, layer, camera, counter);
    }
    if (m_BatchData.batches.empty())
        for (Canvas* nested : m_NestedCanvases)
            nested->EmitToCamera(camera, counter, standalone);
}

void Canvas::EmitBatch(const CanvasBatch& batch, const Matrix4x4f& matrix, int layer, Camera* camera, uint16_t sortIndex)
{
    // Bounds, sorting layer and order all come from the sorting canvas, so its batches share one
    // key and one box, and sortIndex is what tells them apart.
    Canvas* S = GetSortingCanvas();
    const MinMaxAABB& B = S->GetCanvasBounds();
    // Infinite corners mark empty bounds. Their centre would add opposite infinities and become
    // NaN, so nothing is emitted.
    if ((B.m_Min.x == INFINITY && B.m_Min.y == INFINITY && B.m_Min.z == INFINITY) ||
        (B.m_Max.x == -INFINITY && B.m_Max.y == -INFINITY && B.m_Max.z == -INFINITY))
        return;
    if (m_BatchData.vertexBuffer == nullptr || m_BatchData.indexBuffer == nullptr)
        return;
    // Turns minimum and maximum into centre and half size: (0, 0, 0) to (10, 4, 0) becomes centre
    // (5, 2, 0) and extent (5, 2, 0).
    const AABB bounds((B.m_Min + B.m_Max) * 0.5f, (B.m_Max - B.m_Min) * 0.5f);
    auto* r = CanvasBatchIntermediateRenderer::Create(m_BatchData.vertexBuffer, uint32_t(m_BatchData.vertexStride), m_BatchData.vertexDeclaration,
                                                      kCanvasVertexChannels, m_BatchData.indexBuffer, matrix, sortIndex, bounds,
                                                      batch.materialID, layer, 0, false,
                                                      camera != nullptr ? &camera->GetIntermediateRenderers() : nullptr);
    TagManager* tags = GetTagManager();
    const int V = tags != nullptr ? tags->SortingLayerUniqueIDToIndex(uint32_t(S->m_SortingLayerID)) : 0;
    // Compared unsigned: by layer value, then by sorting order.
    r->SetSortingKey(ComputeRendererSortKey(int16_t(V), S->m_SortingOrder));
    for (int c = batch.firstDrawCall; c < batch.firstDrawCall + batch.drawCallCount; ++c)
    {
        const CanvasDrawCall& call = m_BatchData.drawCalls[size_t(c)];
        DrawBuffersRange range;
        range.topology = call.topology;
        range.firstIndexByte = call.firstIndexByte;
        range.indexCount = call.indexCount;
        range.baseVertex = call.baseVertex;
        range.firstVertex = call.firstVertex;
        range.vertexCount = call.vertexCount;
        r->AddBatch(range, call.properties);
    }
}
} // namespace UI
