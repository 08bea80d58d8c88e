/*
 * Keeps a mesh's reference-counted geometry in step with what is derived from it: bounds, bone
 * boxes, packed positions, collision meshes and skin caches. Shared data is cloned before a resize
 * or a full bounds recalculation writes to it, and marking channels dirty drops the results that
 * depended on positions or indices and tells the linked users. Users hang on two circular lists
 * whose sentinels lie inside the mesh, so the links must be undone before it goes. Clean-up may
 * release everything ahead of the destructor, which then has to find nothing left to free.
 */
#include "Runtime/Meshes/Mesh.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Utilities/HandleTable.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Meshes/MeshTransfer.h"

ZAVEL_IMPLEMENT_CLASS(Mesh)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Mesh)

namespace
{
// The pointer is kept, not a copy of the table, so the table must outlive its use here. Null means
// no collision support, and each use tests both the table and the entry it calls.
const MeshCollisionHooks* s_CollisionHooks = nullptr;

// Mesh ids for renderers (24-bit, 0 = none): the index of a slot of the table, without its
// generation byte. Main thread only.
std::unique_ptr<HandleTable>& MeshIdTableSlot()
{
    static std::unique_ptr<HandleTable> s_MeshIdTable;
    // Tested on each call, so the table is built on first use by whichever mesh needs an id first.
    if (!s_MeshIdTable)
        s_MeshIdTable.reset(new HandleTable(kMemResource));
    return s_MeshIdTable;
}

uint32_t AllocateMeshID() { return MeshIdTableSlot()->AllocateIndex(); }
void FreeMeshID(uint32_t id) { MeshIdTableSlot()->FreeIndex(id); }

// Nothing is sent until the message handler is finalised, and a receiver whose class has no
// handler for this message is passed over. The mesh itself travels as the message's data.
void SendToUser(Object& receiver, Mesh& mesh, const NativeMessage& message)
{
    MessageHandler& h = GetMessageHandler();
    if (!h.IsFinalized())
        return;
    const int classID = receiver.GetDynamicClassID();
    if (h.HasHandler(classID, message.id))
    {
        MessageData data = MessageData::ForObject(&mesh, Mesh::kClassID);
        h.HandleMessage(classID, &receiver, message.id, data);
    }
}
} // namespace

// Ids given out earlier belong to the discarded table, so no mesh should still hold one: it would
// later be freed into the new table.
void Mesh::ResetMeshIDsForTests()
{
    MeshIdTableSlot().reset(new HandleTable(kMemResource));
}

void SetMeshCollisionHooks(const MeshCollisionHooks* hooks) { s_CollisionHooks = hooks; }
const MeshCollisionHooks* GetMeshCollisionHooks() { return s_CollisionHooks; }

// Clearing both pointers makes a second call do nothing, which matters because clean-up and the
// destructor both call this.
void MeshCollisionCache::Release()
{
    if (triangleMesh != nullptr && s_CollisionHooks != nullptr && s_CollisionHooks->releaseTriangleMesh != nullptr)
        s_CollisionHooks->releaseTriangleMesh(triangleMesh);
    if (convexMesh != nullptr && s_CollisionHooks != nullptr && s_CollisionHooks->releaseConvexMesh != nullptr)
        s_CollisionHooks->releaseConvexMesh(convexMesh);
    triangleMesh = nullptr;
    convexMesh = nullptr;
}

namespace
{
// Kind 1 asks for a convex mesh and kind 0 for a triangle mesh, cooked without any scale or
// rotation. A null result is not remembered, so the next request tries again.
void* CookIdentity(Mesh& mesh, int kind)
{
    if (s_CollisionHooks == nullptr || s_CollisionHooks->cookMesh == nullptr)
        return nullptr;
    Matrix4x4f identity;
    identity.SetIdentity();
    return s_CollisionHooks->cookMesh(mesh, kind, identity, 0);
}
} // namespace

void* MeshCollisionCache::GetConvexMesh(Mesh& mesh)
{
    if (convexMesh == nullptr)
        convexMesh = CookIdentity(mesh, 1);
    return convexMesh;
}

void* MeshCollisionCache::GetTriangleMesh(Mesh& mesh)
{
    if (triangleMesh == nullptr)
        triangleMesh = CookIdentity(mesh, 0);
    return triangleMesh;
}

// Usage flag 4 asks for the triangle mesh and flag 2 for the convex one, so flags of 6 cook both
// and flags of 1 cook neither. A mesh already present, for example from baked data, is kept.
void MeshCollisionCache::Precook(Mesh& mesh)
{
    if ((mesh.GetMeshUsageFlags() & 4) != 0 && triangleMesh == nullptr)
        triangleMesh = CookIdentity(mesh, 0);
    if ((mesh.GetMeshUsageFlags() & 2) != 0 && convexMesh == nullptr)
        convexMesh = CookIdentity(mesh, 1);
}

// Baked bytes only fill an empty slot; a mesh already held is neither replaced nor released.
// Without the hook the bytes are ignored and the getters fall back to cooking.
void MeshCollisionCache::ReadBaked(const dynamic_array<uint8_t>& convex, const dynamic_array<uint8_t>& triangles)
{
    if (s_CollisionHooks == nullptr || s_CollisionHooks->createFromBaked == nullptr)
        return;
    if (!convex.empty() && convexMesh == nullptr)
        convexMesh = s_CollisionHooks->createFromBaked(1, convex.data(), convex.size());
    if (!triangles.empty() && triangleMesh == nullptr)
        triangleMesh = s_CollisionHooks->createFromBaked(0, triangles.data(), triangles.size());
}

// A null `next` marks a node that is on no list, so unlinking twice does nothing.
void MeshUserNode::Unlink()
{
    if (next == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = next = nullptr;
}

// The same null mark lets DetachIntermediateRenderers disown a node just by clearing its links: a
// later Unlink from the renderer then returns at once.
void MeshIntermediateNode::Unlink()
{
    if (next == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = next = nullptr;
}

// Quads count as two triangles each: 8 quad indices give 4. Division drops an incomplete last
// primitive, and the guards on the strip cases stop the unsigned count from wrapping below zero. A
// strip of 5 indices gives 3 even if some of its triangles are degenerate, unlike
// CountStripTriangles.
int PrimitiveCountForTopology(int topology, uint32_t n)
{
    switch (topology)
    {
        case kPrimitiveTriangles: return int(n / 3);
        case kPrimitiveTriangleStrip: return n >= 2 ? int(n - 2) : 0;
        case kPrimitiveQuads: return int(n / 4) * 2;
        case kPrimitiveLines: return int(n / 2);
        case kPrimitiveLineStrip: return n >= 1 ? int(n - 1) : 0;
        case kPrimitivePoints: return int(n);
        default: return 0;
    }
}

Mesh::Mesh(MemLabelId label) : NamedObject(label)
{
    m_SharedData = SharedMeshData::Create();
    // A new mesh already has one submesh, so its submesh count starts at 1 while its index buffer
    // may still be empty.
    m_SharedData->m_SubMeshes.resize_initialized(1);
    m_RenderingData = SharedMeshRenderingData::Create();
    // An empty list is a sentinel linked to itself, which lets insertion and removal work without
    // null tests at the ends.
    m_Users.prev = m_Users.next = &m_Users;
    m_IntermediateUsers.prev = m_IntermediateUsers.next = &m_IntermediateUsers;
}

// After CleanupBeforeDelete both data pointers are null, the id is 0 and the renderer list is
// empty, so each step here is skipped or has no effect.
Mesh::~Mesh()
{
    // Deleted without clean-up: the renderers must not keep links into this mesh.
    DetachIntermediateRenderers();
    m_CollisionCache.Release();
    // A mesh destroyed without clean-up still returns its blocks.
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    if (m_RenderingData != nullptr)
    {
        m_RenderingData->ReleaseBuffers();
        m_RenderingData->Release();
    }
    if (m_MeshID != 0)
        FreeMeshID(m_MeshID);
}

void Mesh::CleanupBeforeDelete()
{
    // Users are told first, while the mesh data still exists and they are still linked; after the
    // unlinking below the message would reach nobody.
    NotifyObjectUsers(kOnDidModifyMeshDelete);
    // Each Unlink moves the sentinel's `next` on, so the loop ends when the list is empty.
    while (m_Users.next != &m_Users)
        m_Users.next->Unlink();
    DetachIntermediateRenderers();
    m_CollisionCache.Release();
    if (s_CollisionHooks != nullptr && s_CollisionHooks->geometryChanged != nullptr)
        s_CollisionHooks->geometryChanged(GetInstanceID());
    if (m_RenderingData != nullptr)
        m_RenderingData->ReleaseBuffers();
    ReleaseSkinBuffers();
    // The buffers were just released, so neither vertices nor indices may count as uploaded.
    m_StateBits |= kMeshVerticesDirty | kMeshIndicesDirty;
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    if (m_RenderingData != nullptr)
        m_RenderingData->Release();
    m_SharedData = nullptr;
    m_RenderingData = nullptr;
    if (m_MeshID != 0)
    {
        FreeMeshID(m_MeshID);
        m_MeshID = 0;
    }
}

// Uploads the data and gives the mesh its renderer id. A mesh whose data was already released by
// clean-up gets neither, and a repeated activation uploads again but keeps the id it has.
void Mesh::PostLoadActivate(int mode)
{
    NamedObject::PostLoadActivate(mode);
    if (m_SharedData == nullptr)
        return;
    UploadMeshData(!m_IsReadable);
    if (m_MeshID == 0)
        m_MeshID = AllocateMeshID();
}

// Cooking here, as far as the usage flags ask for it, spares the first collision request that
// work.
void Mesh::PostLoadThreaded() { m_CollisionCache.Precook(*this); }

void* Mesh::GetConvexCollisionMesh() { return m_CollisionCache.GetConvexMesh(*this); }

void* Mesh::GetTriangleCollisionMesh() { return m_CollisionCache.GetTriangleMesh(*this); }

void Mesh::ReadBakedCollision(const dynamic_array<uint8_t>& convex, const dynamic_array<uint8_t>& triangles)
{
    m_CollisionCache.ReadBaked(convex, triangles);
}

// ---------------------------------------------------------------------------------------------
// Sharing, change tracking, users

void Mesh::UnshareMeshData()
{
    // A sole owner may write in place. Otherwise this mesh moves to a clone and the other holders
    // keep the old data, so pointers and iterators taken before this call may still refer to the
    // old block and must be fetched again.
    if (m_SharedData->GetRefCount() == 1)
        return;
    SharedMeshData* copy = SharedMeshData::Clone(*m_SharedData);
    m_SharedData->Release();
    m_SharedData = copy;
}

namespace
{
// The device reads colours as r, g, b, a bytes, the stored order: each colour goes back unchanged.
// A device with another order would swizzle here.
void RewriteColorsInOrder(const Mesh& mesh)
{
    StrideIterator<uint32_t> it = mesh.GetChannelIterator<uint32_t>(kShaderChannelColor, kChannelFormatColor, 4);
    // Without a matching colour channel there is nothing to rewrite, yet both callers still update
    // their state bit.
    if (it.IsNull())
        return;
    const uint32_t count = mesh.GetVertexCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t rgba;
        std::memcpy(&rgba, &it[i], sizeof(rgba));
        std::memcpy(&it[i], &rgba, sizeof(rgba));
    }
}
} // namespace

void Mesh::SetColorsToStoredOrder()
{
    RewriteColorsInOrder(*this);
    m_StateBits &= uint8_t(~kMeshColorsInDeviceOrder);
}

void Mesh::SetColorsToDeviceOrder()
{
    RewriteColorsInOrder(*this);
    // ConvertFormatsForDevice reads this bit to avoid converting colours that are already in
    // device order.
    m_StateBits |= kMeshColorsInDeviceOrder;
}

// The caller receives a reference of its own and must release it. The buffers are moved to the
// current device first, so the data handed out belongs to that device.
SharedMeshRenderingData* Mesh::AcquireRenderingData()
{
    MoveBuffersToCurrentDevice();
    m_RenderingData->AddRef();
    return m_RenderingData;
}

void Mesh::UnshareRenderingData()
{
    if (m_RenderingData->GetRefCount() == 1)
        return;
    SharedMeshRenderingData* copy = SharedMeshRenderingData::Clone(*m_RenderingData);
    m_RenderingData->Release();
    m_RenderingData = copy;
}

// Only a change of positions or indices invalidates collision meshes, bone boxes and packed
// positions. A change of colours alone sets the vertex bit and leaves them in place. The users are
// notified in either case, even for an empty mask.
void Mesh::SetChannelsDirty(uint32_t channelMask, bool indices)
{
    if (channelMask != 0)
        m_StateBits |= kMeshVerticesDirty;
    if (indices)
        m_StateBits |= kMeshIndicesDirty;
    if ((channelMask & (1u << kShaderChannelVertex)) != 0 || indices)
    {
        m_CollisionCache.MarkStale();
        m_CachedBonesBounds.clear_dealloc();
        m_PackedPositions.clear_dealloc();
        if (s_CollisionHooks != nullptr && s_CollisionHooks->geometryChanged != nullptr)
            s_CollisionHooks->geometryChanged(GetInstanceID());
    }
    NotifyObjectUsers(kOnDidModifyMesh);
}

void Mesh::NotifyObjectUsers(const NativeMessage& message)
{
    for (MeshUserNode* node = m_Users.next; node != &m_Users && node != nullptr;)
    {
        // Read the next node first: a user may unlink itself while handling the message.
        MeshUserNode* next = node->next;
        if (node->user != nullptr)
            SendToUser(*node->user, *this, message);
        node = next;
    }
}

void Mesh::NotifyBoundsChanged()
{
    NotifyObjectUsers(kOnDidModifyMeshBounds);
    NotifyIntermediateRenderers(m_IntermediateUsers, 1);
}

// Mode 1 reports a change and mode 0 the destruction of the mesh; other values tell nobody.
void Mesh::NotifyIntermediateRenderers(MeshIntermediateNode& list, int mode)
{
    if (mode != 0 && mode != 1)
        return;
    for (MeshIntermediateNode* node = list.next; node != nullptr && node != &list;)
    {
        // Read the next node first: a renderer may unlink itself while it is told.
        MeshIntermediateNode* next = node->next;
        if (node->user != nullptr)
        {
            if (mode == 1)
                node->user->OnMeshChanged();
            else
                node->user->OnMeshDestroyed();
        }
        node = next;
    }
}

void Mesh::DetachIntermediateRenderers()
{
    if (m_IntermediateUsers.next == &m_IntermediateUsers)
        return;
    // The renderers must hear of it while still linked, because this walk finds them through the
    // list.
    NotifyIntermediateRenderers(m_IntermediateUsers, 0);
    // The renderers' destructors then leave the vanished mesh alone.
    for (MeshIntermediateNode* node = m_IntermediateUsers.next; node != &m_IntermediateUsers;)
    {
        MeshIntermediateNode* next = node->next;
        node->prev = node->next = nullptr;
        node = next;
    }
    // The nodes were cleared without joining their neighbours, so the sentinel has to be closed on
    // itself by hand.
    m_IntermediateUsers.prev = m_IntermediateUsers.next = &m_IntermediateUsers;
}

// Appends at the tail, so users are notified in the order they joined. Unlinking first moves a
// node that is already on a list, this mesh's or another's, and has to precede the writes to its
// links.
void Mesh::AddObjectUser(MeshUserNode& node)
{
    node.Unlink();
    node.prev = m_Users.prev;
    node.next = &m_Users;
    m_Users.prev->next = &node;
    m_Users.prev = &node;
}

void Mesh::AddIntermediateUser(MeshIntermediateNode& node)
{
    node.Unlink();
    node.prev = m_IntermediateUsers.prev;
    node.next = &m_IntermediateUsers;
    m_IntermediateUsers.prev->next = &node;
    m_IntermediateUsers.prev = &node;
}

size_t Mesh::CountObjectUsers() const
{
    size_t n = 0;
    for (const MeshUserNode* node = m_Users.next; node != &m_Users; node = node->next)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Bounds and queries

const uint16_t* Mesh::GetSubMeshIndexData(size_t index) const
{
    const SharedMeshData& d = *m_SharedData;
    if (index >= d.m_SubMeshes.size() || d.m_IndexBuffer.empty())
        return nullptr;
    // With firstByte 6 and indexCount 3 the buffer needs 12 bytes; at 10 the result is null. The
    // sum is taken in 64 bits so that a huge indexCount cannot wrap and pass the test. An odd
    // firstByte is refused because the bytes are read as 16-bit values.
    const SubMesh& sm = d.m_SubMeshes[index];
    // Every index of the submesh must lie in the buffer, not only its first byte.
    if (sm.firstByte >= d.m_IndexBuffer.size() || (sm.firstByte & 1) != 0 ||
        uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * 2 > d.m_IndexBuffer.size())
        return nullptr;
    return reinterpret_cast<const uint16_t*>(d.m_IndexBuffer.data() + sm.firstByte);
}

int Mesh::GetPrimitiveCount() const
{
    int total = 0;
    for (const SubMesh& sm : m_SharedData->m_SubMeshes)
        total += PrimitiveCountForTopology(sm.topology, sm.indexCount);
    return total;
}

void Mesh::RecalculateBoundsNoNotify()
{
    // The submesh boxes written at the end lie in the shared data, and the position iterator must
    // come from the private copy, so this goes first.
    UnshareMeshData();
    const uint32_t count = GetVertexCount();
    MinMaxAABB box;
    StrideIterator<Vector3f> positions = GetChannelIterator<Vector3f>(kShaderChannelVertex, kChannelFormatFloat, 3);
    if (!positions.IsNull())
    {
        for (uint32_t i = 0; i < count; ++i)
            box.Encapsulate(positions[i]);
        // Each blend shape offset is applied on its own at full weight: a vertex at x = 1 with an
        // offset of 2 stretches the box to x = 3. Entries naming a vertex beyond the count are
        // skipped.
        for (const BlendShapeVertex& v : m_Shapes.vertices)
            if (v.index < count)
                box.Encapsulate(positions[v.index] + v.vertex);
    }
    // With nothing enclosed the minimum and maximum are meaningless, so the default box is stored
    // instead.
    if (count == 0 || !box.IsValid())
        m_LocalAABB = AABB();
    else
        m_LocalAABB = AABB::FromMinMax(box.m_Min, box.m_Max);
    for (size_t i = 0; i < GetSubMeshCount(); ++i)
        RecalculateSubMeshBounds(i);
}

void Mesh::RecalculateBounds()
{
    RecalculateBoundsNoNotify();
    NotifyBoundsChanged();
}

// Covers the vertices the submesh indexes, at their base positions; blend shapes widen only the
// mesh's own box. It writes to the shared data and leaves taking a private copy to the caller, as
// RecalculateBoundsNoNotify does.
void Mesh::RecalculateSubMeshBounds(size_t index)
{
    if (index >= GetSubMeshCount())
        return;
    SubMesh& sm = m_SharedData->m_SubMeshes[index];
    const uint16_t* indices = GetSubMeshIndexData(index);
    StrideIterator<Vector3f> positions = GetChannelIterator<Vector3f>(kShaderChannelVertex, kChannelFormatFloat, 3);
    const uint32_t count = GetVertexCount();
    MinMaxAABB box;
    if (indices != nullptr && !positions.IsNull())
        for (uint32_t i = 0; i < sm.indexCount; ++i)
            if (indices[i] < count)
                box.Encapsulate(positions[indices[i]]);
    sm.localAABB = sm.indexCount == 0 || !box.IsValid() ? AABB() : AABB::FromMinMax(box.m_Min, box.m_Max);
}

void Mesh::RecalculateSubMeshVertexRange(size_t index)
{
    UnshareMeshData();
    if (index >= GetSubMeshCount())
        return;
    SubMesh& sm = m_SharedData->m_SubMeshes[index];
    const uint16_t* indices = GetSubMeshIndexData(index);
    // Without this exit the start values below would survive and be stored as a nonsensical range.
    if (sm.indexCount == 0 || indices == nullptr)
    {
        sm.firstVertex = 0;
        sm.vertexCount = 0;
        return;
    }
    // Starting from opposite ends of the 16-bit range lets the first index set both limits.
    // Indices 4, 9 and 6 give firstVertex 4 and vertexCount 6: unused vertices inside the range
    // are counted too.
    uint32_t lo = 65535, hi = 0;
    for (uint32_t i = 0; i < sm.indexCount; ++i)
    {
        lo = std::min<uint32_t>(lo, indices[i]);
        hi = std::max<uint32_t>(hi, indices[i]);
    }
    sm.firstVertex = lo;
    sm.vertexCount = hi - lo + 1;
}

// The mesh's box belongs to this object and not to the shared data, so no private copy is needed.
// The submesh boxes stay as they were.
void Mesh::SetBounds(const AABB& bounds)
{
    m_LocalAABB = bounds;
    NotifyBoundsChanged();
}

// Reverses the byte order of each 16-bit index in place, so a second call restores the buffer. A
// lone last byte is left alone.
void Mesh::SwapIndexBytes()
{
    dynamic_array<uint8_t>& ib = m_SharedData->m_IndexBuffer;
    for (size_t i = 0; i + 1 < ib.size(); i += 2)
        std::swap(ib[i], ib[i + 1]);
}

// ---------------------------------------------------------------------------------------------
// Vertex layout

StreamLayout Mesh::GetStreamLayoutForResize() const
{
    // Skin or blend shapes force the skinned layout, whatever streams the vertex data uses now.
    if (!m_SharedData->m_Skin.empty() || !m_Shapes.channels.empty())
        return kStreamLayoutSkinned;
    StreamLayout layout = GetVertexData().GetStreamLayout();
    // Stream 0 takes each channel the other streams do not claim, so a newly added channel has a
    // place to go. If stream 1 holds mask 0x06 and streams 2 and 3 are empty, stream 0 gets 0xF9.
    layout.masks[0] = 0xFFu & ~(layout.masks[1] | layout.masks[2] | layout.masks[3]);
    return layout;
}

void Mesh::ResizeVertices(uint32_t count, uint32_t channelMask)
{
    ResizeVertexData(count, channelMask, 0, kDefaultChannelFormats, GetStreamLayoutForResize());
}

void Mesh::ResizeVertexData(uint32_t count, uint32_t channelMask, uint32_t reformat, const ChannelFormat* formats,
                            const StreamLayout& layout)
{
    const uint32_t current = GetChannelMask();
    // Passing other formats is not enough to get past this test: the channels to convert must be
    // named in `reformat`. Returning before the unshare also spares a needless clone.
    if (count == GetVertexCount() && channelMask == current && reformat == 0)
        return;
    UnshareMeshData();
    m_PackedPositions.clear_dealloc();
    // From a current mask of 0x0B to a wanted 0x0D, channel bit 0x04 is added and 0x02 removed.
    // Channels to reformat join the added ones, so that they are rebuilt in the format given.
    m_SharedData->m_VertexData.Resize(count, reformat | (channelMask & ~current), current & ~channelMask, layout, formats);
    // An empty skin stays empty: filling it would turn an unskinned mesh into a skinned one.
    if (!m_SharedData->m_Skin.empty() && m_SharedData->m_Skin.size() != count)
    {
        m_SharedData->m_Skin.resize_initialized(count);
        // The reduced influence lists and skin buffers were made for the old count: skinning
        // would read past them.
        ClearDerivedSkinData();
    }
    m_StateBits |= kMeshVerticesDirty;
}

void Mesh::RemoveChannel(int channel)
{
    m_SharedData->m_VertexData.Resize(GetVertexCount(), 0, 1u << channel, GetStreamLayoutForResize(), kDefaultChannelFormats);
}

void Mesh::ConvertFormatsForDevice(bool deviceHasHalf, bool deviceHasSignedBytes)
{
    ChannelFormat formats[kShaderChannelCount];
    GetVertexData().GetChannelFormats(formats);
    uint32_t reformat = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (formats[c].dimension == 0)
            continue;
        // Only formats the device cannot read are widened to full floats; channels with dimension
        // 0 are absent and were skipped above.
        if ((formats[c].format == kChannelFormatByte && !deviceHasSignedBytes) ||
            (formats[c].format == kChannelFormatFloat16 && !deviceHasHalf))
        {
            reformat |= 1u << c;
            formats[c].format = kChannelFormatFloat;
            // A converted normal gets exactly three components whatever its stored dimension,
            // while other channels keep theirs.
            if (c == kShaderChannelNormal)
                formats[c].dimension = 3;
        }
    }
    // Count and mask are the current ones, so the reformat bits alone make ResizeVertexData go
    // ahead.
    if (reformat != 0)
        ResizeVertexData(GetVertexCount(), GetChannelMask(), reformat, formats, GetStreamLayoutForResize());
    // The device reads the colour bytes in its own order; the stored order comes back for writes.
    if ((m_StateBits & kMeshColorsInDeviceOrder) == 0)
        SetColorsToDeviceOrder();
}

// ---------------------------------------------------------------------------------------------
// Skin data

void Mesh::ClearDerivedSkinData()
{
    m_CachedBonesBounds.clear_dealloc();
    if (m_SharedData != nullptr)
        m_SharedData->ClearSkinCaches();
    // Makes the next CheckBoneIndices scan the influences again.
    m_MaxBoneIndex = -1;
    ReleaseSkinBuffers();
}

// The scan is cached in m_MaxBoneIndex: -1 means not scanned, -2 that a negative index was found,
// and other values are the highest index. A highest index of 3 passes for 4 bones and fails for 3.
// Weights are not looked at, so an unused influence with a bad index also fails the mesh. An empty
// skin yields 0 and passes for one bone or more.
bool Mesh::CheckBoneIndices(int boneCount)
{
    if (m_MaxBoneIndex == -1)
    {
        int32_t highest = 0;
        for (const BoneInfluence& b : m_SharedData->m_Skin)
        {
            for (int k = 0; k < 4; ++k)
            {
                if (b.boneIndex[k] < 0)
                {
                    highest = -2;
                    break;
                }
                highest = std::max(highest, b.boneIndex[k]);
            }
            if (highest == -2)
                break;
        }
        m_MaxBoneIndex = highest;
    }
    if (m_MaxBoneIndex == -2)
        return false;
    return m_MaxBoneIndex < boneCount;
}

const dynamic_array<MinMaxAABB>& Mesh::GetCachedBonesBounds()
{
    const SharedMeshData& d = *m_SharedData;
    const size_t n = d.m_BindPose.size();
    // Size is the only test of freshness, so a change to the skin or positions must clear the
    // list. A mesh without bind poses returns its empty list here and never reaches the error
    // below.
    if (m_CachedBonesBounds.size() == n)
        return m_CachedBonesBounds;
    if (!CheckBoneIndices(int(n)))
    {
        ErrorStringObject("Bone influences index is not within the number of bones.", GetInstanceID());
        // An empty list tells the caller of the failure; as its size still differs from the bone
        // count, the next call checks and reports again.
        m_CachedBonesBounds.clear();
        return m_CachedBonesBounds;
    }
    m_CachedBonesBounds.clear();
    m_CachedBonesBounds.resize_initialized(n);
    ComputeBonesBounds();
    return m_CachedBonesBounds;
}

// Only grows the boxes it finds, so they must be reset beforehand, as GetCachedBonesBounds does. A
// bone that no weighted vertex uses keeps its initial box.
void Mesh::ComputeBonesBounds()
{
    const SharedMeshData& d = *m_SharedData;
    // Called directly, the boxes may not match the bind poses yet.
    if (m_CachedBonesBounds.size() != d.m_BindPose.size() || !CheckBoneIndices(int(d.m_BindPose.size())))
        return;
    StrideIterator<Vector3f> positions = GetChannelIterator<Vector3f>(kShaderChannelVertex, kChannelFormatFloat, 3);
    const uint32_t count = std::min<uint32_t>(GetVertexCount(), uint32_t(d.m_Skin.size()));
    if (positions.IsNull())
        return;
    dynamic_array<Vector3f> lo(kMemTempAlloc), hi(kMemTempAlloc);
    // Builds for each vertex a small box around its base position and its position under each
    // single blend shape. Without shapes `lo` stays empty, which selects the plain path further
    // down.
    if (!m_Shapes.vertices.empty())
    {
        lo.resize_uninitialized(count);
        hi.resize_uninitialized(count);
        for (uint32_t v = 0; v < count; ++v)
            lo[v] = hi[v] = positions[v];
        for (const BlendShapeVertex& bv : m_Shapes.vertices)
            if (bv.index < count)
            {
                MinMaxAABB b;
                b.m_Min = lo[bv.index];
                b.m_Max = hi[bv.index];
                b.Encapsulate(positions[bv.index] + bv.vertex);
                lo[bv.index] = b.m_Min;
                hi[bv.index] = b.m_Max;
            }
    }
    for (uint32_t v = 0; v < count; ++v)
    {
        const BoneInfluence& b = d.m_Skin[v];
        for (int k = 0; k < 4; ++k)
        {
            // Written as a negated comparison so that a NaN weight is skipped along with zero and
            // negative ones.
            if (!(b.weight[k] > 0.0f))
                continue;
            // The bind pose takes the vertex into the bone's own space. The index needs no range
            // test here because CheckBoneIndices has passed for this number of bind poses.
            const Matrix4x4f& m = d.m_BindPose[size_t(b.boneIndex[k])];
            if (lo.empty())
                m_CachedBonesBounds[size_t(b.boneIndex[k])].Encapsulate(m.MultiplyPoint3(positions[v]));
            else
            {
                m_CachedBonesBounds[size_t(b.boneIndex[k])].Encapsulate(m.MultiplyPoint3(lo[v]));
                m_CachedBonesBounds[size_t(b.boneIndex[k])].Encapsulate(m.MultiplyPoint3(hi[v]));
            }
        }
    }
}

const Vector3f* Mesh::GetPackedPositions()
{
    StrideIterator<Vector3f> p = GetChannelIterator<Vector3f>(kShaderChannelVertex, kChannelFormatFloat, 3);
    if (p.IsNull())
        return nullptr;
    // Positions that already lie back to back are returned straight from the vertex data, without
    // a copy. In both cases the mesh owns the memory, so the pointer must not be kept across a
    // resize or a position change.
    if (p.stride == int(sizeof(Vector3f)))
        return &p[0];
    // The copy is judged by its size alone. Code that moves positions without changing the vertex
    // count must therefore clear it, as SetChannelsDirty does for the position channel.
    if (m_PackedPositions.size() != GetVertexCount())
    {
        m_PackedPositions.resize_uninitialized(GetVertexCount());
        for (uint32_t i = 0; i < GetVertexCount(); ++i)
            m_PackedPositions[i] = p[i];
    }
    return m_PackedPositions.data();
}

void Mesh::GetVertexLayoutSnapshot(VertexLayoutSnapshot& out) const
{
    const VertexData& v = GetVertexData();
    for (int c = 0; c < kShaderChannelCount; ++c)
        out.channels[c] = v.GetChannel(c);
    for (int s = 0; s < kMaxMeshStreams; ++s)
        out.streams[s] = v.GetStream(s);
    // The channel and stream descriptions are copied, but this pointer still refers to the mesh's
    // own vertex memory, so the snapshot must not outlive a resize or release of that data.
    out.data = v.GetDataPtr();
    out.dataSize = v.GetDataSize();
    out.vertexCount = v.GetVertexCount();
}
