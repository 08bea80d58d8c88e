/*
 * Keeps a renderer component's cached matrix and boxes, its place in the renderer scene and the
 * property values it draws with, and copies that state into render nodes. Transform, layer and
 * material changes mark caches dirty or update the scene node; the matrix and boxes are recomputed
 * when next asked for. Entering the scene goes through a global pending list that
 * ProcessPendingSceneUpdates walks, while leaving it happens at once. A queued render node holds
 * references to the property sheet and shared material data, so a sheet held by a node is copied
 * before it is written, and the queue must be cleared to give the references back.
 */
#include "Runtime/Graphics/Renderer.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/RendererBoundsQuery.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(Renderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Renderer)

// =====================================================================================
// [SECTION] Bounds helpers and the BaseRenderer part
// =====================================================================================
const ChannelAssignment* GetKnownPassChannels(const RendererDrawContext& context)
{
    // An assignment with an empty slot mask counts as unknown, so callers have one null test for
    // both cases.
    return context.channels != nullptr && context.channels->slotMask != 0 ? context.channels : nullptr;
}

// One NaN or infinite component among the centre and extents is enough to reject the box.
bool IsFiniteAABB(const AABB& box)
{
    const float v[6] = {box.m_Center.x, box.m_Center.y, box.m_Center.z, box.m_Extent.x, box.m_Extent.y, box.m_Extent.z};
    for (float f : v)
        if (!std::isfinite(f))
            return false;
    return true;
}

// The centre is transformed as a point, while each new half-size sums the old ones weighted by the
// absolute matrix row. Absolute values are needed because a negative entry would otherwise shrink
// the box. Turned 90 degrees about z, extents (1, 2, 3) have row 0 = (0, -1, 0), so x becomes 2
// and the result is (2, 1, 3). For other angles the box encloses the turned one and can be larger
// than the shape needs.
AABB TransformAABB(const AABB& local, const Matrix4x4f& m)
{
    const Vector3f c = m.MultiplyPoint3(local.m_Center);
    const Vector3f e = local.m_Extent;
    Vector3f ext;
    for (int row = 0; row < 3; ++row)
        (&ext.x)[row] = std::fabs(m.Get(row, 0)) * e.x + std::fabs(m.Get(row, 1)) * e.y + std::fabs(m.Get(row, 2)) * e.z;
    return AABB(c, ext);
}

BaseRenderer::BaseRenderer(RendererType type) : m_RendererType(type) {}

BaseRenderer::~BaseRenderer()
{
    // This gives up one reference. A render node that still holds the sheet keeps it alive until
    // its queue is cleared.
    if (m_CustomProperties != nullptr)
        m_CustomProperties->Release(kMemShader);
}

// The flags are cleared after the update because UpdateTransformInfo reads them to decide which
// parts to recompute. A mark set while the update runs is therefore cleared with the rest.
void BaseRenderer::RefreshIfDirty()
{
    if (m_TransformDirty || m_BoundsDirty)
    {
        UpdateTransformInfo();
        m_TransformDirty = m_BoundsDirty = false;
    }
}

AABB BaseRenderer::GetWorldAABB()
{
    RefreshIfDirty();
    return m_WorldAABB;
}

AABB BaseRenderer::GetLocalAABB()
{
    RefreshIfDirty();
    return m_LocalAABB;
}

// The reference points at the cached member, so its contents change with a later refresh; copy the
// matrix to keep it.
const Matrix4x4f& BaseRenderer::GetWorldMatrix()
{
    RefreshIfDirty();
    return m_WorldMatrix;
}

// Each instance is drawn by its own renderer with its own matrix, not by the renderer this is
// called on. Without a device the matrix step is skipped and DrawSubMesh still runs.
void BaseRenderer::DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    for (int i = 0; i < count; ++i)
    {
        if (context.device != nullptr)
            context.device->SetWorldMatrixAndType(instances[i].worldMatrix, instances[i].transformType);
        instances[i].renderer->DrawSubMesh(instances[i].subsetIndex, context);
    }
}

// The stored 16-bit marker for no lightmap is turned into -1 for callers. A value of 0 for which
// picks the first index, and anything else the dynamic one.
int BaseRenderer::GetLightmapIndex(int which) const
{
    const uint16_t v = which == 0 ? m_LightmapIndex : m_LightmapIndexDynamic;
    return v == kNoLightmapIndex ? -1 : (int)v;
}

void BaseRenderer::SetLightmapIndex(int index, int which)
{
    // Passing -1 clears the index quietly. Another value outside 16 bits, such as -5 or 70000, is
    // logged and also clears it, so the previous index does not survive a bad call.
    uint16_t stored = kNoLightmapIndex;
    if (index >= 0 && index <= 0xFFFF)
        stored = (uint16_t)index;
    else if (index != -1)
        ErrorStringMsg("Lightmap index must be less than %d", 65535);
    (which == 0 ? m_LightmapIndex : m_LightmapIndexDynamic) = stored;
}

void BaseRenderer::SetLightmapScaleOffset(int which, const Vector4f& scaleOffset)
{
    (which == 0 ? m_LightmapTilingOffset : m_LightmapTilingOffsetDynamic) = scaleOffset;
}

// Appends a snapshot of this renderer to the queue and returns its node index. Later changes to
// the matrix, boxes or material list do not reach the node, because values are copied and shared
// data is held by reference count.
int BaseRenderer::AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID)
{
    const int index = queue.AddNode();
    // The cached matrix and world box are copied below, so they must be brought up to date first.
    RefreshIfDirty();
    RenderNode& node = queue.GetNode(index);
    node.callerValue0 = callerValue0;
    node.callerValue1 = callerValue1;
    node.worldMatrix = m_WorldMatrix;
    node.transformType = m_TransformType;
    node.materialCount = GetMaterialCount();
    node.propertySheetHash = m_CustomProperties != nullptr ? (uint32_t)m_CustomProperties->GetHash() : 0;
    node.lightmapScaleOffset[0] = m_LightmapTilingOffset;
    node.lightmapScaleOffset[1] = m_LightmapTilingOffsetDynamic;
    node.lightmapIndex[0] = m_LightmapIndex;
    node.lightmapIndex[1] = m_LightmapIndexDynamic;
    node.reflectionProbeUsage = m_ReflectionProbeUsage;
    node.worldAABB = m_WorldAABB;
    node.flags = (uint8_t)((CanDrawMultiple() ? kRenderNodeCanDrawMultiple : 0) | (m_CastShadows == 2 ? kRenderNodeTwoSidedShadows : 0) |
                           (m_ReceiveShadows ? kRenderNodeReceiveShadows : 0));
    node.rendererType = m_RendererType;
    node.sortKey = m_SortKey;
    node.layer = GetLayer();
    node.renderer = this;
    // The node's own reference is released by RenderNodeQueue::Clear. While it is held the count
    // is above 1, which makes MakeRendererSheetPrivate copy the sheet instead of changing values
    // the node will draw with.
    if (m_CustomProperties != nullptr)
    {
        m_CustomProperties->AddRef();
        node.customProperties = m_CustomProperties;
    }

    // A count of zero or less reserves no bytes and skips the loop; Clear tests for a positive
    // count in the same way.
    const int count = node.materialCount > 0 ? node.materialCount : 0;
    const uint32_t materialsOffset = queue.AllocateNodeData((uint32_t)(sizeof(RenderNodeMaterial) * (size_t)count));
    const uint32_t subsetOffset = queue.AllocateNodeData((uint32_t)(sizeof(int32_t) * (size_t)count));
    // The node records offsets rather than pointers, because the data block can move when a later
    // node makes it grow.
    RenderNode& filled = queue.GetNode(index);
    filled.materialsOffset = materialsOffset;
    filled.subsetIndicesOffset = subsetOffset;
    for (int i = 0; i < count; ++i)
    {
        // Both pointers are derived from their offsets on each turn, so neither outlives a growth
        // of the block.
        auto* materials = static_cast<RenderNodeMaterial*>(queue.GetNodeData(materialsOffset));
        auto* subsets = static_cast<int32_t*>(queue.GetNodeData(subsetOffset));
        const int32_t id = GetMaterialID(i);
        ::Material* material = FindObjectOfType<::Material>(id);
        RenderNodeMaterial& record = materials[i];
        // The material's own value of the loop's tag; a missing material's default has none.
        record.tagValue = material != nullptr ? material->GetOwnTagValue(tagID) : -1;
        // The default material stands in after the tag was read, so a missing material keeps tag
        // value -1 while its id and shared data are those of the default.
        if (material == nullptr)
            material = ::Material::GetDefaultMaterial();
        record.materialID = material != nullptr ? material->GetInstanceID() : 0;
        // The reference acquired here is released in Clear, which finds it through the node's
        // material count and offset.
        record.shared = material != nullptr ? material->GetCore().AcquireSharedMaterialDataForRender() : nullptr;
        subsets[i] = GetSubsetIndex(i);
    }
    return index;
}

// =====================================================================================
// [SECTION] Render node queue
// =====================================================================================
RenderNodeQueue::RenderNodeQueue() : m_Nodes(kMemRenderer), m_NodeData(kMemRenderer) {}
RenderNodeQueue::~RenderNodeQueue() { Clear(); }

// The returned index stays valid until Clear, whereas a reference from GetNode may not survive
// another AddNode, since the array can move.
int RenderNodeQueue::AddNode()
{
    m_Nodes.emplace_back();
    return (int)m_Nodes.size() - 1;
}

uint32_t RenderNodeQueue::AllocateNodeData(uint32_t bytes)
{
    // Offsets are rounded up to a multiple of 16: with 20 bytes in use, (20 + 15) & ~15 gives 32,
    // and the 12 bytes between stay as padding.
    const size_t offset = (m_NodeData.size() + 15) & ~(size_t)15;
    // Grown by doubling: a frame appends to it once or twice per node.
    if (offset + bytes > m_NodeData.capacity())
        m_NodeData.reserve(std::max(m_NodeData.capacity() * 2, offset + bytes));
    // The zero fill leaves material records not yet written with a null shared pointer, which
    // Clear skips.
    m_NodeData.resize_initialized(offset + bytes, 0);
    return (uint32_t)offset;
}

// Gives back what the nodes hold before the arrays are emptied. The order matters because the
// material references and the custom data lie inside the node data block.
void RenderNodeQueue::Clear()
{
    for (RenderNode& node : m_Nodes)
    {
        if (node.customProperties != nullptr)
            node.customProperties->Release(kMemShader);
        node.customProperties = nullptr;
        // The release callback gets the address of this node's custom data and runs while the
        // block still exists; a negative offset means the node has none.
        if (node.releaseCustomData != nullptr && node.customDataOffset >= 0 && !m_NodeData.empty())
            node.releaseCustomData(GetNodeData((uint32_t)node.customDataOffset));
        node.releaseCustomData = nullptr;
        if (node.materialCount > 0 && !m_NodeData.empty())
        {
            auto* materials = static_cast<RenderNodeMaterial*>(GetNodeData(node.materialsOffset));
            for (int i = 0; i < node.materialCount; ++i)
                if (materials[i].shared != nullptr)
                {
                    materials[i].shared->Release(kMemMaterial);
                    materials[i].shared = nullptr;
                }
        }
    }
    m_Nodes.clear();
    m_NodeData.clear();
}

// =====================================================================================
// [SECTION] Pending scene-update lists
// =====================================================================================
namespace
{
    // Sentinels of the two global lists (circular; an empty list points at itself). Main thread.
    struct RendererList
    {
        RendererListNode head;
        RendererList() { head.prev = head.next = &head; }
        bool Empty() const { return head.next == &head; }
        void PushFront(RendererListNode& node)
        {
            node.next = head.next;
            node.prev = &head;
            head.next->prev = &node;
            head.next = &node;
        }
        // Moves every node of `other` to the end of this list.
        void SpliceBack(RendererList& other)
        {
            // Without this return an empty list's own sentinel would be taken for its first and
            // last node and be linked into this list.
            if (other.Empty())
                return;
            RendererListNode* first = other.head.next;
            RendererListNode* last = other.head.prev;
            first->prev = head.prev;
            head.prev->next = first;
            last->next = &head;
            head.prev = last;
            // The source sentinel must point at itself again, or both lists would claim the same
            // nodes.
            other.head.prev = other.head.next = &other.head;
        }
        void UnlinkAll()
        {
            // Unlink advances head.next, so the loop ends once the sentinel points at itself.
            while (!Empty())
                head.next->Unlink();
        }
    };

    RendererList s_Pending;
    RendererList s_Deferred;
    // Both entries used below are tested for null before a call, so renderers work without any LOD
    // system installed.
    RendererLODHooks s_LODHooks;
    InstanceID s_IdentityGameObject = 0;
    InstanceID s_IdentityTransform = 0;

    // The receiver arrives untyped. The cast relies on these handlers being registered under the
    // Renderer class id in InitializeClass.
    void OnTransformChangedMessage(void* receiver, int, MessageData&) { static_cast<Renderer*>(receiver)->TransformChanged(); }
    void OnLayersChangedMessage(void* receiver, int, MessageData&) { static_cast<Renderer*>(receiver)->LayerChanged(); }
}

// Takes the node out of whichever list holds it, including the local one of a walk in progress,
// because it touches just the two neighbours. A null next marks a node in no list, so a second
// call does nothing.
void RendererListNode::Unlink()
{
    if (next == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = next = nullptr;
}

RendererLODHooks& GetRendererLODHooks() { return s_LODHooks; }

// Brings the scene membership of queued renderers up to date. Renderers that were put off by an
// earlier walk are included when takeDeferred is true.
void Renderer::ProcessPendingSceneUpdates(bool takeDeferred)
{
    if (takeDeferred)
        s_Pending.SpliceBack(s_Deferred);
    // Walk a detached copy: registrations may link renderers into the pending list again, and
    // those wait for the next walk.
    RendererList walking;
    walking.SpliceBack(s_Pending);
    while (!walking.Empty())
    {
        RendererListNode* node = walking.head.next;
        // The node is unlinked before the update, so the renderer can queue itself again. The head
        // is read anew on each turn because an update may also unlink other renderers from this
        // list.
        node->Unlink();
        node->owner->UpdateSceneRegistration();
    }
    // Renderers queued during the walk move to the deferred list. If updating A queues B, B stays
    // there through walks with takeDeferred false and is handled by the next one that passes true.
    // It still counts as linked meanwhile, so it is not queued twice.
    s_Deferred.SpliceBack(s_Pending);
}

void Renderer::ResetSceneUpdateListsForTests()
{
    s_Pending.UnlinkAll();
    s_Deferred.UnlinkAll();
}

// Gives a shared transform for batched renderers that have no batch root. It is remembered by
// instance id rather than pointer, so if the object has been destroyed the lookup fails and a new
// pair is made. Null is returned when either object cannot be created.
Transform* Renderer::GetIdentityTransform()
{
    if (Transform* t = FindObjectOfType<Transform>(s_IdentityTransform))
        return t;
    auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    auto* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (go == nullptr || t == nullptr)
        return nullptr;
    go->AddComponentInternal(*t);
    go->SetHideFlags(61);
    s_IdentityGameObject = go->GetInstanceID();
    s_IdentityTransform = t->GetInstanceID();
    return t;
}

// =====================================================================================
// [SECTION] Life cycle
// =====================================================================================
Renderer::Renderer(MemLabelId label, RendererType type)
    : Component(label), BaseRenderer(type), m_Materials(label), m_SubsetIndices(label)
{
    m_ReflectionProbeUsage = 1;
    m_LightProbeUsage = 1;
    // The scene update walk reaches the renderer through this back pointer, so it must be set
    // before the node can be linked.
    m_PendingNode.owner = this;
}

// The drawn sheet is released by the BaseRenderer destructor, which runs after this one. The scene
// entry is removed directly rather than through RemoveFromScene, so no invisibility message leaves
// a half-destroyed object.
Renderer::~Renderer()
{
    if (m_OwnProperties != nullptr)
        m_OwnProperties->Release(kMemShader);
    if (m_AnimatedProperties != nullptr)
        m_AnimatedProperties->Release(kMemShader);
    m_PendingNode.Unlink();
    if (m_SceneHandle != -1)
        GetRendererScene().RemoveRenderer(m_SceneHandle);
}

namespace
{
// Centre and extents are written even when the answer is false; they then come from an empty box.
bool AnswerRendererLocalBounds(GameObject& owner, Vector3f& centre, Vector3f& extents)
{
    AABB box;
    const bool found = Renderer::GetLocalBoundsInOwnerSpace(owner, box);
    centre = box.m_Center;
    extents = box.m_Extent;
    return found;
}
} // namespace

void Renderer::InitializeClass()
{
    SetRendererLocalBoundsQuery(&AnswerRendererLocalBounds);
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTransformChangedMessage, kOnTransformChanged.parameterKind);
    RegisterMessageHandler(kClassID, kOnLayersChanged, &OnLayersChangedMessage, kOnLayersChanged.parameterKind);
}

void Renderer::CleanupClass()
{
    // The query is cleared only while it is still this one, so a replacement installed by other
    // code stays in place.
    if (GetRendererLocalBoundsQuery() == &AnswerRendererLocalBounds)
        SetRendererLocalBoundsQuery(nullptr);
    ResetSceneUpdateListsForTests();
    // Each id is looked up again just before its object is destroyed, so an object that is already
    // gone is passed over.
    for (InstanceID id : {s_IdentityTransform, s_IdentityGameObject})
        if (Object* o = Object::FindLiveObjectLocked(id))
            Object::DestroyAndFree(o);
    s_IdentityTransform = s_IdentityGameObject = 0;
}

// Answers for the first renderer component that the owner returns. The box is reset at the start,
// so a false result leaves the default box rather than the caller's old values.
bool Renderer::GetLocalBoundsInOwnerSpace(GameObject& owner, AABB& bounds)
{
    bounds = AABB();
    Component* found = owner.GetComponentDerivedFrom(kClassID);
    if (found == nullptr)
        return false;
    Renderer& renderer = static_cast<Renderer&>(*found);
    AABB box = renderer.GetLocalAABB();
    // The local box is in the space of the renderer's matrix: the owner's own for most
    // renderers, a batch root's or a skin root's for others.
    Transform* t = owner.GetTransformPtr();
    const Matrix4x4f& rendererMatrix = renderer.GetWorldMatrix();
    if (t != nullptr && !(rendererMatrix == t->GetLocalToWorldMatrix()))
    {
        Matrix4x4f toOwner;
        // The combined matrix goes from renderer space to world and from there into the owner's
        // space. With the root at x = 10, the owner at x = 4 and no rotation or scale, a box
        // centred at 0 ends up centred at 6.
        MultiplyMatrix4x4(t->GetWorldToLocalMatrix(), rendererMatrix, toOwner);
        box = TransformAABB(box, toOwner);
    }
    // All three extents must be zero for the box to count as missing; a flat one such as (1, 0, 1)
    // is still reported.
    if (box.m_Extent.x == 0 && box.m_Extent.y == 0 && box.m_Extent.z == 0)
        return false;
    bounds = box;
    return true;
}

void Renderer::CleanupBeforeDelete()
{
    m_PendingNode.Unlink();
    // The LOD group is told while this object is still whole, and the pointer is dropped even when
    // no hook is installed.
    if (m_LODGroup != nullptr && s_LODHooks.removeRenderer != nullptr)
        s_LODHooks.removeRenderer(m_LODGroup, *this);
    m_LODGroup = nullptr;
    Super::CleanupBeforeDelete();
}

void Renderer::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Passing the current value changes no setting; it makes membership be checked against the
    // loaded enabled flag and the owner's state.
    if ((mode & 1) == 0)
        SetSceneEligible(m_SceneEligible);
    if ((mode & 0xd) != 0)
        RecomputeSortingLayerValue();
    GameObject* go = GetGameObjectPtr();
    // Unlike SetSceneEligible, this also queues an active renderer that is already in the scene,
    // so the next walk refreshes its node with the loaded state.
    UpdatePendingRegistration(go != nullptr && go->IsActiveInHierarchy());
    RecomputeSortKey();
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    // Loaded data can hold a sub-set table whose length differs from the material list, so the two
    // are matched here.
    SyncSubsetIndices();
}

void Renderer::ResetWithOwner() { SetMaterialCount(1); }

void Renderer::SupportedMessagesChanged(uint32_t mask)
{
    // The bit is the same one RefreshSceneNode tests. A renderer outside the scene needs nothing
    // here, since its flag is read when it enters.
    if (m_SceneHandle != -1)
        GetRendererScene().GetNode(m_SceneHandle).messageFlag = (mask & 0x10) != 0;
}

void Renderer::Deactivate(int operation)
{
    Super::Deactivate(operation);
    RemoveFromScene();
    // Unlinking comes after the removal, so a registration queued by a handler of the invisibility
    // message is dropped too.
    m_PendingNode.Unlink();
}

// =====================================================================================
// [SECTION] Scene membership
// =====================================================================================
bool Renderer::ShouldBeInScene() const
{
    GameObject* go = GetGameObjectPtr();
    // All conditions must hold together; a renderer without a game object never belongs in the
    // scene.
    return m_Enabled && m_SceneEligible && go != nullptr && go->IsActiveInHierarchy();
}

void Renderer::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    SetSceneEligible(m_SceneEligible);
}

// Compares the wanted membership with the actual one, where a handle of -1 means outside the
// scene. Removal is immediate and entry is queued.
void Renderer::SetSceneEligible(bool eligible)
{
    m_SceneEligible = eligible;
    const bool should = ShouldBeInScene();
    // A renderer that is queued and then disabled before the walk returns here and stays linked.
    // That does no harm to membership, because UpdateSceneRegistration checks ShouldBeInScene
    // again.
    if (should == (m_SceneHandle != -1))
        return;
    if (!should)
    {
        RemoveFromScene();
        m_PendingNode.Unlink();
        Object::InvokeEvent(this, kObjectEventBecameInvisible);
    }
    else if (!m_PendingNode.IsLinked())
        s_Pending.PushFront(m_PendingNode);
}

// The scene handle is not looked at, so a renderer already in the scene can be queued for a
// refresh. The link tests keep a node from being inserted twice.
void Renderer::UpdatePendingRegistration(bool active)
{
    if (active && !m_PendingNode.IsLinked())
        s_Pending.PushFront(m_PendingNode);
    else if (!active && m_PendingNode.IsLinked())
        m_PendingNode.Unlink();
}

void Renderer::UpdateSceneRegistration()
{
    if (ShouldBeInScene())
    {
        AddToScene();
        RefreshSceneNode();
    }
    else
        RemoveFromScene();
}

void Renderer::AddToScene()
{
    // The handle test keeps a renderer to one scene entry when a queued update finds it already
    // registered.
    if (m_SceneHandle == -1)
        m_SceneHandle = GetRendererScene().AddRenderer(*this);
}

void Renderer::RemoveFromScene()
{
    if (m_SceneHandle == -1)
        return;
    GetRendererScene().RemoveRenderer(m_SceneHandle);
    // The handle is cleared before BecameInvisible, so its receivers see a renderer that is
    // already outside the scene and cannot cause a second removal.
    m_SceneHandle = -1;
    if (m_IsVisible)
        BecameInvisible();
}

// The renderer's own boxes wait for the next refresh, but the scene is told at once that its
// stored box is stale.
void Renderer::BoundsChanged()
{
    m_BoundsDirty = true;
    if (m_SceneHandle != -1)
        GetRendererScene().MarkBoundsDirty(m_SceneHandle);
}

// A new matrix also changes the world box, so both dirty flags are set and the scene is informed
// through BoundsChanged.
void Renderer::TransformChanged()
{
    m_TransformDirty = true;
    BoundsChanged();
}

void Renderer::LayerChanged()
{
    if (m_SceneHandle != -1)
        GetRendererScene().GetNode(m_SceneHandle).layer = GetLayer();
}

void Renderer::RefreshSceneNode()
{
    if (m_SceneHandle == -1)
        return;
    // The refresh must precede SetBounds; otherwise an old box would be stored and its dirty mark
    // cleared below.
    RefreshIfDirty();
    RendererScene& scene = GetRendererScene();
    scene.SetBounds(m_SceneHandle, m_WorldAABB);
    RendererSceneNode& node = scene.GetNode(m_SceneHandle);
    node.boundsDirty = 0;
    GameObject* go = GetGameObjectPtr();
    node.messageFlag = go != nullptr && (go->GetSupportedMessages() & 0x10) != 0;
    node.layer = GetLayer();
    UpdateLODGroupInfo();
}

void Renderer::UpdateLODGroupInfo()
{
    if (m_SceneHandle == -1)
        return;
    RendererSceneNode& node = GetRendererScene().GetNode(m_SceneHandle);
    // The fields are zeroed before the hook fills them, so a renderer that has left its LOD group,
    // or has no hook, keeps no stale group or mask.
    node.lodGroupManagerIndex = 0;
    node.lodGroupIndex = 0;
    node.lodMask = 0;
    if (m_LODGroup != nullptr && s_LODHooks.getLODInfo != nullptr)
        s_LODHooks.getLODInfo(m_LODGroup, *this, node.lodGroupIndex, node.lodMask);
}

void Renderer::BecameVisible()
{
    // The flag changes before anyone is notified, so receivers read the new state. The object
    // event goes first here and last in BecameInvisible.
    m_IsVisible = true;
    Object::InvokeEvent(this, kObjectEventBecameVisible);
    if (GameObject* go = GetGameObjectPtr())
        go->DispatchMessage(kOnBecameVisible);
}

void Renderer::BecameInvisible()
{
    m_IsVisible = false;
    if (GameObject* go = GetGameObjectPtr())
        go->DispatchMessage(kOnBecameInvisible);
    Object::InvokeEvent(this, kObjectEventBecameInvisible);
}

int Renderer::GetLayer() const
{
    GameObject* go = GetGameObjectPtr();
    return go != nullptr ? (int)go->GetLayer() : 0;
}

// =====================================================================================
// [SECTION] Transform info
// =====================================================================================
Transform* Renderer::GetRenderTransform() const
{
    // A non-empty sub-set table marks a renderer drawn from a combined batch. Its matrix comes
    // from the batch root, or from the shared identity transform when there is none, and not from
    // its own game object.
    if (!m_SubsetIndices.empty())
    {
        if (Transform* root = m_StaticBatchRoot.Get())
            return root;
        return GetIdentityTransform();
    }
    GameObject* go = GetGameObjectPtr();
    return go != nullptr ? go->GetTransformPtr() : nullptr;
}

// Does the work behind RefreshIfDirty: the matrix and local box are each recomputed only when
// marked, and the world box each time, since it depends on both.
void Renderer::UpdateTransformInfo()
{
    Transform* t = GetRenderTransform();
    if (m_TransformDirty)
    {
        if (t != nullptr)
            m_TransformType = t->GetLocalToWorldMatrix(m_WorldMatrix);
        else
        {
            // With no transform the local space is taken as world space.
            m_WorldMatrix.SetIdentity();
            m_TransformType = 0;
        }
    }
    if (m_BoundsDirty)
        UpdateLocalAABB();
    m_WorldAABB = TransformAABB(m_LocalAABB, m_WorldMatrix);
}

// =====================================================================================
// [SECTION] Materials and the sub-set table
// =====================================================================================
void Renderer::SetMaterialCount(int count)
{
    if (count < 0)
        count = 0;
    if ((int)m_Materials.size() == count)
        return;
    m_Materials.resize_initialized((size_t)count, PPtr<Material>());
    // The sub-set table follows the new count. That call does nothing without a table, so the
    // bounds are marked separately afterwards.
    SyncSubsetIndices();
    BoundsChanged();
}

// Null is returned for an index out of range as well as for a slot whose reference does not
// resolve.
Material* Renderer::GetMaterial(int index) const
{
    if (index < 0 || index >= (int)m_Materials.size())
        return nullptr;
    return m_Materials[(size_t)index].Get();
}

// Replaces the slot's material with an instance belonging to this renderer, so edits to it do not
// touch the shared asset.
Material* Renderer::GetMaterialInstance(int index)
{
    if (index < 0)
        return nullptr;
    const int count = GetMaterialCount();
    Material* slot = index < count ? m_Materials[(size_t)index].Get() : nullptr;
    Material* instance = Material::GetInstantiatedMaterial(slot, GetInstanceID(), true);
    if (instance == nullptr)
        return nullptr;
    // The slot already holds this renderer's instance, so nothing needs storing and the bounds
    // stay clean.
    if (index < count && instance == slot)
        return instance;
    // An index past the end grows the list: with one material and index 3 the count becomes 4,
    // leaving slots 1 and 2 empty.
    SetMaterialCount(std::max(count, index + 1));
    m_Materials[(size_t)index] = PPtr<Material>(instance);
    return instance;
}

// Keeps the table as long as the material list. An empty table stays empty, since that is the
// state of an unbatched renderer. Added entries map to their own position: {5, 6} with three
// materials becomes {5, 6, 2}, and a shorter list cuts the tail.
void Renderer::SyncSubsetIndices()
{
    const size_t n = m_Materials.size();
    if (m_SubsetIndices.empty() || m_SubsetIndices.size() == n)
        return;
    const size_t old = m_SubsetIndices.size();
    m_SubsetIndices.resize_initialized(n, 0);
    for (size_t i = old; i < n; ++i)
        m_SubsetIndices[i] = (uint32_t)i;
    BoundsChanged();
}

void Renderer::SetSubsetIndex(int index, int subset)
{
    // The first call builds an identity table so the other slots keep their sub-sets. With three
    // materials, setting index 1 to 7 gives {0, 7, 2}. An index out of range still creates the
    // table but changes no entry.
    if (m_SubsetIndices.empty())
    {
        m_SubsetIndices.resize_initialized(m_Materials.size(), 0);
        for (size_t i = 0; i < m_SubsetIndices.size(); ++i)
            m_SubsetIndices[i] = (uint32_t)i;
    }
    if (index >= 0 && index < (int)m_SubsetIndices.size())
        m_SubsetIndices[(size_t)index] = (uint32_t)subset;
    BoundsChanged();
}

void Renderer::ClearSubsetIndices()
{
    m_SubsetIndices.clear();
    BoundsChanged();
}

// =====================================================================================
// [SECTION] Sorting
// =====================================================================================
void Renderer::RecomputeSortingLayerValue()
{
    // An id of 0, an unknown id or a missing tag manager all sort as value 0, the same as the
    // default layer. The stored id is left alone, so a later call can resolve it.
    TagManager* tags = GetTagManager();
    if (tags == nullptr || m_SortingLayerID == 0 || !tags->IsSortingLayerUniqueIDValid((uint32_t)m_SortingLayerID))
    {
        m_SortingLayerValue = 0;
        return;
    }
    // The value is relative to the default layer: a layer at index 1 with the default at index 3
    // gives -2 and sorts below it.
    m_SortingLayerValue = (int16_t)(tags->SortingLayerUniqueIDToIndex((uint32_t)m_SortingLayerID) - tags->GetDefaultSortingLayerIndex());
}

void Renderer::SetSortingLayerID(int id)
{
    if (id == m_SortingLayerID)
        return;
    TagManager* tags = GetTagManager();
    // Id 0 is accepted without a tag manager. A rejected id is logged and leaves the previous
    // layer in force.
    if (id != 0 && (tags == nullptr || !tags->IsSortingLayerUniqueIDValid((uint32_t)id)))
    {
        ErrorString("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).");
        return;
    }
    m_SortingLayerID = id;
    RecomputeSortingLayerValue();
    RecomputeSortKey();
}

void Renderer::SetSortingOrder(int order)
{
    // Only the low 16 bits count, in the comparison and in the stored value. An order of 65541
    // equals 5, and 40000 is stored as -25536.
    if ((uint16_t)m_SortingOrder == (uint16_t)(order & 0xFFFF))
        return;
    m_SortingOrder = (int16_t)(uint16_t)(order & 0xFFFF);
    RecomputeSortKey();
}

// =====================================================================================
// [SECTION] Property sheet
// =====================================================================================
namespace
{
using RendererSheet = Shaders::ShaderPropertySheet;

RendererSheet* NewRendererSheet(MemLabelId storage, const RendererSheet* copyOf)
{
    // The block is allocated under kMemShader because the sheets are released with that label; the
    // storage label is passed to the sheet itself.
    void* mem = MemAlloc(sizeof(RendererSheet), 16, kMemShader, 0, __FILE__, __LINE__);
    return copyOf != nullptr ? new (mem) RendererSheet(storage, *copyOf) : new (mem) RendererSheet(storage);
}

// The sheet made private to its one holder: a copy when a render node holds it too, a new empty
// sheet when there is none.
RendererSheet& MakeRendererSheetPrivate(RendererSheet*& sheet, MemLabelId storage)
{
    // A count of 1 means this renderer is the sole holder, so writing in place cannot alter what a
    // queued node draws.
    if (sheet != nullptr && sheet->GetRefCount() == 1)
        return *sheet;
    // The copy is made before the old reference is given up, since that release may destroy the
    // source.
    RendererSheet* copy = NewRendererSheet(storage, sheet);
    if (sheet != nullptr)
        sheet->Release(kMemShader);
    sheet = copy;
    return *copy;
}

void ReleaseRendererSheet(RendererSheet*& sheet)
{
    if (sheet != nullptr)
        sheet->Release(kMemShader);
    sheet = nullptr;
}

FastPropertyName RendererSheetPropertyAt(const RendererSheet& sheet, int pos)
{
    FastPropertyName name;
    name.index = sheet.NameAt(pos);
    return name;
}

// Animation writes floats and vectors only.
void OverlayAnimatedValues(RendererSheet& drawn, const RendererSheet& animated)
{
    for (int i = animated.RangeBegin(Shaders::kShaderPropFloat); i < animated.RangeEnd(Shaders::kShaderPropFloat); ++i)
        drawn.SetFloat(RendererSheetPropertyAt(animated, i), false, animated.GetFloatAt(i));
    for (int i = animated.RangeBegin(Shaders::kShaderPropVector); i < animated.RangeEnd(Shaders::kShaderPropVector); ++i)
        drawn.SetVector(RendererSheetPropertyAt(animated, i), animated.GetVectorAt(i), false);
}
} // namespace

// While animation is active, outside writes go to the own sheet, because the drawn one is rebuilt
// from it. Callers must follow their writes with PropertySheetChanged, which updates the hash and
// carries the values into the drawn sheet.
Shaders::ShaderPropertySheet& Renderer::GetWritablePropertySheet()
{
    return MakeRendererSheetPrivate(m_AnimatedProperties != nullptr ? m_OwnProperties : m_CustomProperties, GetMemoryLabel());
}

// Without animation the drawn sheet is the one that was written, so a new hash is enough. With it,
// the drawn sheet is rebuilt from the own values with the animated ones on top: a float that is 1
// in the own sheet and 5 in the animated one draws as 5.
void Renderer::PropertySheetChanged()
{
    if (m_AnimatedProperties == nullptr)
    {
        if (m_CustomProperties != nullptr)
            m_CustomProperties->ComputeHash();
        return;
    }
    if (m_OwnProperties != nullptr)
        m_OwnProperties->ComputeHash();
    // A new sheet is filled and hashed before it replaces the old one, so nodes still holding the
    // old sheet keep their values.
    Shaders::ShaderPropertySheet* drawn = NewRendererSheet(GetMemoryLabel(), m_OwnProperties);
    OverlayAnimatedValues(*drawn, *m_AnimatedProperties);
    drawn->ComputeHash();
    ReleaseRendererSheet(m_CustomProperties);
    m_CustomProperties = drawn;
}

// Dropping the animated sheet as well returns the renderer to the plain state, where a single
// sheet is both written and drawn.
void Renderer::ClearPropertySheet()
{
    ReleaseRendererSheet(m_CustomProperties);
    ReleaseRendererSheet(m_OwnProperties);
    ReleaseRendererSheet(m_AnimatedProperties);
}

// Enters the animated state on first use and returns a drawn sheet that no node shares. A non-null
// m_AnimatedProperties is what marks that state for the other property methods.
Shaders::ShaderPropertySheet& Renderer::WritableDrawnSheetForAnimation()
{
    if (m_AnimatedProperties == nullptr)
    {
        // The drawn sheet so far holds the own values: keep it as the own sheet and draw a copy.
        m_AnimatedProperties = NewRendererSheet(GetMemoryLabel(), nullptr);
        // The reference moves from one member to the other, so no count changes. It may be null
        // when no properties were set, and the drawn sheet then starts empty.
        m_OwnProperties = m_CustomProperties;
        m_CustomProperties = NewRendererSheet(GetMemoryLabel(), m_OwnProperties);
    }
    return MakeRendererSheetPrivate(m_CustomProperties, GetMemoryLabel());
}

void Renderer::SetAnimatedFloat(FastPropertyName name, float value)
{
    // This call must come first, because it creates the animated sheet written below. The value
    // goes into the drawn sheet for immediate use and into the animated one to survive a rebuild.
    Shaders::ShaderPropertySheet& drawn = WritableDrawnSheetForAnimation();
    drawn.SetFloat(name, false, value);
    m_AnimatedProperties->SetFloat(name, false, value);
    drawn.ComputeHash();
}

void Renderer::SetAnimatedVectorComponent(FastPropertyName name, int component, float value)
{
    Shaders::ShaderPropertySheet& drawn = WritableDrawnSheetForAnimation();
    const Shaders::Vector4f zero{};
    drawn.SetVectorComponent(name, component, zero, false, value);
    // The whole drawn vector, so a rebuild over changed own values keeps the other components.
    const int pos = drawn.FindPosition(Shaders::kShaderPropVector, name);
    // If the drawn vector is (1, 2, 3, 4) and component 1 is animated to 9, (1, 9, 3, 4) is
    // stored. A later rebuild then draws that whole vector, even if the own value has changed
    // since.
    if (pos >= 0)
        m_AnimatedProperties->SetVector(name, drawn.GetVectorAt(pos), false);
    drawn.ComputeHash();
}

// Leaves the animated state by making the own sheet the drawn one again, so values set during the
// animation take effect. With no own values the renderer ends up without a sheet.
void Renderer::ReleaseAnimatedPropertyBlock()
{
    if (m_AnimatedProperties == nullptr)
        return;
    ReleaseRendererSheet(m_AnimatedProperties);
    ReleaseRendererSheet(m_CustomProperties);
    m_CustomProperties = m_OwnProperties;
    // The reference has moved to m_CustomProperties, so this pointer is cleared without a release;
    // keeping both would release one reference twice.
    m_OwnProperties = nullptr;
}

// =====================================================================================
// [SECTION] Registration
// =====================================================================================
void QueueRendererClassRegistrations()
{
    // InitializeClass and CleanupClass are handed over as a pair: the second undoes the bounds
    // query, the pending lists and the identity objects.
    ClassRegistry::QueueRegistration(Renderer::kClassID, &Renderer::RegisterClass, &Renderer::InitializeClass, nullptr,
                                     &Renderer::CleanupClass);
}
