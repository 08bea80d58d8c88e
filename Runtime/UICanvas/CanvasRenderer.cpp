/*
 * Keeps what one UI element wants drawn and copies it into its canvas's instruction list. Setters
 * store the state, set dirty bits and put the renderer in the manager's set for that canvas;
 * SyncToCanvas later writes the marked parts into the main and pop instructions and clears the
 * bits. Changes of structure, such as a new parent, flag the instruction list for recollection
 * instead. Mesh copies are reference counted and shared with the instructions, so a copy is
 * written to only while this renderer is its sole holder.
 */
#include "Runtime/UICanvas/CanvasRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasManager.h"

namespace UI
{
ZAVEL_IMPLEMENT_CLASS(CanvasRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CanvasRenderer)

Component* GetComponentInParentByExactClassID(GameObject* go, int classID)
{
    // The search begins at the object itself, so a canvas beside the renderer wins over one
    // further up. An object without a transform, or whose transform has no parent, ends it with
    // null.
    while (go != nullptr)
    {
        if (Component* c = go->GetComponentByExactClassID(classID))
            return c;
        Transform* t = go->GetTransformPtr();
        Transform* parent = t != nullptr ? t->GetParent() : nullptr;
        go = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    }
    return nullptr;
}

namespace
{
void HandleTransformChanged(void* receiver, int, MessageData& data) { static_cast<CanvasRenderer*>(receiver)->OnTransformChanged(data.intValue); }
void HandleGroupChanged(void* receiver, int, MessageData&) { static_cast<CanvasRenderer*>(receiver)->OnCanvasGroupChanged(); }
void HandleHierarchyChanged(void* receiver, int, MessageData&) { static_cast<CanvasRenderer*>(receiver)->OnCanvasHierarchyChanged(); }

} // namespace

CanvasRenderer::CanvasRenderer(MemLabelId label) : Component(label) {}

CanvasRenderer::~CanvasRenderer()
{
    // CleanupBeforeDelete already dropped these; a renderer freed without it must not leak.
    ReleaseMeshData();
    if (m_MainLink.list != nullptr)
        m_MainLink.list->RemoveLink(m_MainLink);
    if (m_PopLink.list != nullptr)
        m_PopLink.list->RemoveLink(m_PopLink);
    if (CanvasManager* manager = GetCanvasManager())
        manager->ForgetRenderer(this);
}

void CanvasRenderer::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, kOnTransformChanged.parameterKind);
    RegisterMessageHandler(kClassID, kOnCanvasGroupChanged, &HandleGroupChanged, kOnCanvasGroupChanged.parameterKind);
    RegisterMessageHandler(kClassID, kOnCanvasHierarchyChanged, &HandleHierarchyChanged, kOnCanvasHierarchyChanged.parameterKind);
}

void CanvasRenderer::MarkDirty(uint16_t bits)
{
    // The bits are stored first, so they survive when there is no manager or it refuses the
    // renderer. Passing 0 adds no bits and only tries to join the set, which is how
    // PostLoadActivate uses it.
    m_DirtyFlags |= bits;
    // Already waiting in its canvas's set (the set it is in is always its canvas's: SetCanvas
    // takes it out when the canvas changes); every setter of a rebuild lands here.
    if (m_DirtyCanvas != nullptr)
        return;
    if (CanvasManager* manager = GetCanvasManager())
        manager->AddDirtyRenderer(GetCanvas(), this);
}

void CanvasRenderer::SetListFlag(CanvasInstructionList* list, uint16_t flag)
{
    if (list != nullptr)
        list->dirtyFlags |= flag;
}

void CanvasRenderer::MarkParentsForRecollect(Canvas* canvas)
{
    for (Canvas* c = canvas; c != nullptr; c = c->GetParentCanvas())
    {
        c->GetInstructionList().dirtyFlags |= kCanvasRecollect;
        // The first ancestor that holds instructions is flagged and ends the walk, while an empty
        // one passes it on. With an empty parent and a filled grandparent both are flagged and
        // nothing above them is.
        if (!c->GetInstructionList().instructions.empty())
            break;
    }
}

void CanvasRenderer::SetColor(const ColorRGBAf& color)
{
    if (!(color == m_Color))
        m_Color = color;
    // Runs for an equal colour too, unlike the clip and cull setters, which return early.
    MarkDirty(kDirtyRequestRebatch | kDirtyColor);
}

void CanvasRenderer::EnableRectClipping(const CanvasRectf& rect)
{
    // An equal rectangle counts as no change only while clipping is on; after DisableRectClipping
    // the same rectangle has to be enabled and synced again.
    if (m_ClipEnabled && m_ClipRect == rect)
        return;
    m_ClipRect = rect;
    m_ClipEnabled = true;
    MarkDirty(kDirtyRequestRebatch | kDirtyClip);
}

void CanvasRenderer::DisableRectClipping()
{
    if (!m_ClipEnabled)
        return;
    m_ClipEnabled = false;
    MarkDirty(kDirtyRequestRebatch | kDirtyClip);
}

void CanvasRenderer::SetHasPopInstruction(bool value)
{
    if (value == m_HasPopInstruction)
        return;
    m_HasPopInstruction = value;
    // This changes how many instructions the element needs. A sync only writes to instructions
    // that exist already, so the list has to be collected again.
    if (Canvas* canvas = GetCanvas())
        canvas->GetInstructionList().dirtyFlags |= kCanvasRecollect;
}

void CanvasRenderer::SetMaterialCount(int count)
{
    if (count < 0)
        count = 0;
    if (size_t(count) == m_Materials.size())
        return;
    // New slots hold 0, the same id that SetMaterialIn stores for a null material. The count must
    // be raised before a material is set, as an index beyond it is refused with an error.
    m_Materials.resize_initialized(size_t(count), 0);
    MarkDirty(kDirtyRequestRebatch | kDirtyMaterials);
}

void CanvasRenderer::SetPopMaterialCount(int count)
{
    if (count < 0)
        count = 0;
    if (size_t(count) == m_PopMaterials.size())
        return;
    m_PopMaterials.resize_initialized(size_t(count), 0);
    MarkDirty(kDirtyRequestRebatch | kDirtyMaterials);
}

void CanvasRenderer::SetMaterialIn(dynamic_array<int32_t>& list, Material* material, int index)
{
    if (index < 0 || size_t(index) >= list.size())
    {
        ErrorString("Failed setting material. Index is out of bounds.");
        return;
    }
    // Only the instance id is kept and the getters look the object up each time, so no pointer to
    // a destroyed material can stay behind.
    const int32_t id = material != nullptr ? material->GetInstanceID() : 0;
    if (list[size_t(index)] == id)
        return;
    list[size_t(index)] = id;
    MarkDirty(kDirtyRequestRebatch | kDirtyMaterials);
}

void CanvasRenderer::SetMaterial(Material* material, int index) { SetMaterialIn(m_Materials, material, index); }
void CanvasRenderer::SetPopMaterial(Material* material, int index) { SetMaterialIn(m_PopMaterials, material, index); }

Material* CanvasRenderer::GetMaterial(int index) const
{
    if (index < 0 || size_t(index) >= m_Materials.size())
        return nullptr;
    return FindObjectOfType<Material>(m_Materials[size_t(index)]);
}

Material* CanvasRenderer::GetPopMaterial(int index) const
{
    if (index < 0 || size_t(index) >= m_PopMaterials.size())
        return nullptr;
    return FindObjectOfType<Material>(m_PopMaterials[size_t(index)]);
}

void CanvasRenderer::SetTexture(Texture* texture)
{
    int32_t id = 0;
    float texel[2] = {0, 0}, size[2] = {0, 0};
    bool alpha = false;
    if (texture != nullptr)
    {
        id = texture->GetTextureID();
        texel[0] = texture->GetTexelSizeX();
        texel[1] = texture->GetTexelSizeY();
        size[0] = float(texture->GetDataWidth());
        size[1] = float(texture->GetDataHeight());
        // The exact class is tested first, which makes the cast valid; a texture of any other
        // class leaves the flag false.
        alpha = texture->GetDynamicClassID() == Texture2D::kClassID && static_cast<Texture2D*>(texture)->GetTextureFormat() == 1;
    }
    // Only the id and the alpha flag decide whether the canvas must rebatch. New sizes with both
    // unchanged are stored all the same and reach the instructions with the next material sync.
    const bool changed = id != m_TextureID || alpha != m_AlphaTexture;
    m_TextureID = id;
    m_TexelSize[0] = texel[0];
    m_TexelSize[1] = texel[1];
    m_TextureSize[0] = size[0];
    m_TextureSize[1] = size[1];
    m_AlphaTexture = alpha;
    if (changed)
        MarkDirty(kDirtyRequestRebatch | kDirtyMaterials);
}

namespace
{
// The geometry the canvas draws (vertices, indices, submeshes), copied into a block of the
// renderer's own; a block of the same size is reused as it is.
void CopyGeometry(const SharedMeshData& from, SharedMeshData& to)
{
    const VertexData& a = from.m_VertexData;
    VertexData& b = to.m_VertexData;
    // An equal size in bytes is enough for reuse, though the channels may be arranged differently;
    // that is why the source's layout is set before the bytes are copied.
    if (a.GetDataPtr() != nullptr && b.GetDataPtr() != nullptr && a.GetDataSize() == b.GetDataSize())
    {
        ChannelInfo channels[kShaderChannelCount];
        StreamInfo streams[kMaxMeshStreams];
        for (int c = 0; c < kShaderChannelCount; ++c)
            channels[c] = a.GetChannel(c);
        for (int st = 0; st < kMaxMeshStreams; ++st)
            streams[st] = a.GetStream(st);
        b.SetLayout(channels, streams, a.GetChannelMask(), a.GetVertexCount());
        std::memcpy(b.GetDataPtr(), a.GetDataPtr(), a.GetDataSize());
    }
    else
    {
        // The swap hands the old block to the local copy, which frees it at the end of this scope.
        VertexData copy(a);
        b.Swap(copy);
    }
    to.m_IndexBuffer.assign(from.m_IndexBuffer.begin(), from.m_IndexBuffer.end());
    to.m_SubMeshes.assign(from.m_SubMeshes.begin(), from.m_SubMeshes.end());
}
} // namespace

void CanvasRenderer::ReleaseMeshData()
{
    for (SharedMeshData** data : {&m_MeshData, &m_SpareMeshData})
    {
        // Gives up only this renderer's references. An instruction took its own with AddRef in the
        // sync, so a copy it still shows lives on.
        if (*data != nullptr)
            (*data)->Release();
        *data = nullptr;
    }
}

void CanvasRenderer::SetMesh(Mesh* mesh)
{
    // The copy handed over before becomes the spare; the spare is written into only when this
    // renderer is its last holder, so the canvas entry and running batch jobs keep what they read.
    SharedMeshData* target = m_SpareMeshData;
    // Two blocks take turns: with A shown and B spare, B is filled and shown while A becomes the
    // spare, and the next call fills A. This way the block that the instruction still holds is not
    // the one written to.
    m_SpareMeshData = m_MeshData;
    m_MeshData = nullptr;
    m_SubMeshes.clear();
    m_LocalBounds = MinMaxAABB();
    if (mesh == nullptr)
    {
        // Without a mesh only the old spare is dropped. The copy shown until now stays as the
        // spare, ready for a mesh that is set later.
        if (target != nullptr)
            target->Release();
    }
    else
    {
        // Batch jobs of the canvas may still be reading the spare. They must finish before the
        // reference count is judged and the block written.
        if (target != nullptr && m_MainLink.IsAttached())
            m_MainLink.list->WaitForReaders();
        // The last release may have come from a job thread: see its reads before writing.
        const bool reusable = target != nullptr && target->GetRefCount() == 1;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (target != nullptr && !reusable)
        {
            // Somebody else still holds this block: this renderer's reference is returned and a
            // new block takes its place.
            target->Release();
            target = nullptr;
        }
        if (target == nullptr)
            target = SharedMeshData::Create();
        CopyGeometry(mesh->GetSharedData(), *target);
        m_MeshData = target;
        // The bounds come as centre and half size: centre 1 with extent 2 becomes -1 to 3.
        const AABB& b = mesh->GetBounds();
        m_LocalBounds.m_Min = b.m_Center - b.m_Extent;
        m_LocalBounds.m_Max = b.m_Center + b.m_Extent;
        if (mesh->GetSubMeshCount() > size_t(kMaxCanvasSubMeshes))
            WarningStringMsg("Mesh has more than the %d submeshes. Extra submeshes will be ignored.", kMaxCanvasSubMeshes);
        // All submeshes are kept here, but the counts and the sync stop at kMaxCanvasSubMeshes.
        for (size_t i = 0; i < mesh->GetSubMeshCount(); ++i)
            m_SubMeshes.push_back(mesh->GetSubMesh(i));
    }
    MarkDirty(kDirtyRequestRebatch | kDirtyMesh | kDirtyLocalBounds | kDirtyBounds);
}

namespace
{
// The canvas vertex layout's six channels in one stream of kCanvasVertexSize bytes, at the
// offsets the batches read whole.
bool HasCanvasLayoutFor(const VertexData& vd, uint32_t count)
{
    // Every offset is the one before plus that channel's size: 0 + 12 = 12, 12 + 12 = 24, 24 + 4 =
    // 28, 28 + 8 = 36, 36 + 8 = 44. SetVertexStreams writes raw bytes to these places, so a block
    // arranged in any other way must be refused.
    static const struct
    {
        int channel;
        uint8_t format, dimension;
        uint32_t offset;
    } kWant[] = {{kShaderChannelVertex, kChannelFormatFloat, 3, 0},    {kShaderChannelNormal, kChannelFormatFloat, 3, 12},
                 {kShaderChannelColor, kChannelFormatColor, 4, 24},    {kShaderChannelTexCoord0, kChannelFormatFloat, 2, 28},
                 {kShaderChannelTexCoord1, kChannelFormatFloat, 2, 36}, {kShaderChannelTangent, kChannelFormatFloat, 4, 44}};
    if (vd.GetDataPtr() == nullptr || vd.GetVertexCount() != count || vd.GetChannelMask() != kCanvasVertexChannels ||
        vd.GetDataSize() != count * kCanvasVertexSize)
        return false;
    for (const auto& w : kWant)
    {
        const ChannelInfo& ch = vd.GetChannel(w.channel);
        if (ch.format != w.format || ch.dimension != w.dimension || vd.GetChannelStride(w.channel) != kCanvasVertexSize ||
            vd.GetChannelOffset(w.channel) != w.offset)
            return false;
    }
    return true;
}
} // namespace

bool CanvasRenderer::SetVertexStreams(const VertexStreams& s)
{
    // Writes caller arrays straight into the spare copy without a Mesh in between. Everything that
    // can fail is checked before the first byte is written, so false leaves the shown mesh and the
    // bounds as they were and the caller can still take the way through SetMesh. Besides complete
    // streams and whole triangles it needs fewer than 65000 vertices, which keeps every index
    // within 16 bits.
    const uint32_t n = s.vertexCount;
    if (n == 0 || n >= 65000 || s.indexCount == 0 || s.indexCount % 3 != 0 || s.positions == nullptr || s.colors == nullptr ||
        s.uv0 == nullptr || s.uv1 == nullptr || s.normals == nullptr || s.tangents == nullptr || s.indices == nullptr)
        return false;
    // A single SetMesh on a new renderer leaves no spare, so this path opens only after a further
    // SetMesh or Clear has moved a copy here.
    SharedMeshData* target = m_SpareMeshData;
    if (target == nullptr)
        return false;
    // As in SetMesh, running jobs must be done before the count below can show that nobody else
    // holds the block.
    if (m_MainLink.IsAttached())
        m_MainLink.list->WaitForReaders();
    if (target->GetRefCount() != 1)
        return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!HasCanvasLayoutFor(target->m_VertexData, n))
        return false;
    // This box takes in every vertex and becomes the renderer's local bounds; the second one,
    // below, covers only the vertices that the indices use and goes to the submesh.
    MinMaxAABB all;
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector3f& p = s.positions[i];
        // One NaN or infinite coordinate would spoil the bounds, and with them the overlap tests
        // made from them in the sync.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
        all.Encapsulate(p);
    }
    // Starts above any index that can pass the check, so the first index replaces it.
    uint32_t lo = 65535, hi = 0;
    MinMaxAABB used;
    for (uint32_t i = 0; i < s.indexCount; ++i)
    {
        const int32_t k = s.indices[i];
        // Must come before the position is read through this index; a negative index would
        // otherwise reach outside the array.
        if (k < 0 || uint32_t(k) >= n)
            return false;
        lo = std::min(lo, uint32_t(k));
        hi = std::max(hi, uint32_t(k));
        used.Encapsulate(s.positions[k]);
    }

    uint8_t* out = target->m_VertexData.GetDataPtr();
    for (uint32_t i = 0; i < n; ++i, out += kCanvasVertexSize)
    {
        std::memcpy(out, &s.positions[i], 12);
        std::memcpy(out + 12, &s.normals[i], 12);
        std::memcpy(out + 24, &s.colors[i], 4);
        std::memcpy(out + 28, s.uv0 + 2 * size_t(i), 8);
        std::memcpy(out + 36, s.uv1 + 2 * size_t(i), 8);
        std::memcpy(out + 44, s.tangents + 4 * size_t(i), 16);
    }
    // Two bytes an index: 6 indices take 12 bytes. The buffer is made of bytes, so the 16-bit
    // values are copied in with memcpy.
    target->m_IndexBuffer.resize_uninitialized(size_t(s.indexCount) * 2);
    uint8_t* indexBytes = target->m_IndexBuffer.data();
    for (uint32_t i = 0; i < s.indexCount; ++i)
    {
        const uint16_t v = uint16_t(s.indices[i]);
        std::memcpy(indexBytes + 2 * size_t(i), &v, 2);
    }
    SubMesh sm;
    sm.topology = kPrimitiveTriangles;
    sm.indexCount = s.indexCount;
    sm.firstVertex = lo;
    // The span from the lowest to the highest used vertex, both included: indices 4, 5, 6, 6, 7, 4
    // give first vertex 4 and count 4. Unused vertices in between are counted too.
    sm.vertexCount = hi - lo + 1;
    sm.localAABB = used.IsValid() ? AABB::FromMinMax(used.m_Min, used.m_Max) : AABB();
    target->m_SubMeshes.assign(&sm, &sm + 1);

    // The two blocks change roles as in SetMesh. Each pointer's reference moves along with it, so
    // no count has to change.
    m_SpareMeshData = m_MeshData;
    m_MeshData = target;
    m_SubMeshes.clear();
    m_SubMeshes.push_back(sm);
    // As SetMesh keeps a mesh's bounds: through centre and extent.
    const AABB b = all.IsValid() ? AABB::FromMinMax(all.m_Min, all.m_Max) : AABB();
    m_LocalBounds = MinMaxAABB();
    m_LocalBounds.m_Min = b.m_Center - b.m_Extent;
    m_LocalBounds.m_Max = b.m_Center + b.m_Extent;
    MarkDirty(kDirtyRequestRebatch | kDirtyMesh | kDirtyLocalBounds | kDirtyBounds);
    return true;
}

void CanvasRenderer::Clear()
{
    // The shown copy moves to the spare slot instead of being freed. Clipping, culling and the pop
    // materials are not reset here.
    SetMesh(nullptr);
    m_Color = ColorRGBAf(1, 1, 1, 1);
    SetMaterialCount(0);
    SetTexture(nullptr);
    MarkDirty(0xc6d);
}

void CanvasRenderer::SetCull(bool cull)
{
    if (cull == m_Cull)
        return;
    m_Cull = cull;
    MarkDirty(kDirtyRequestRebatch | kDirtyCull);
}

// The canvas is kept as an instance id, with 0 for none, and looked up at every call, so callers
// must expect null even after a canvas was set.
Canvas* CanvasRenderer::GetCanvas() const { return m_CanvasID != 0 ? FindObjectOfType<Canvas>(m_CanvasID) : nullptr; }

void CanvasRenderer::SetCanvas(Canvas* canvas)
{
    // The manager's dirty set holds the renderer under its canvas: leaving the canvas leaves the set.
    Canvas* old = GetCanvas();
    if (canvas != old)
        if (CanvasManager* manager = GetCanvasManager())
            manager->RemoveDirtyRenderer(old, this);
    // The dirty bits stay when the canvas changes, so the next MarkDirty carries them into the new
    // canvas's set.
    m_CanvasID = canvas != nullptr ? canvas->GetInstanceID() : 0;
}

void CanvasRenderer::AttachToCanvas(Canvas* canvas, bool pop)
{
    if (canvas == nullptr)
        return;
    // Must come before MarkDirty below, which adds the renderer to the set of whatever canvas is
    // stored by then.
    SetCanvas(canvas);
    canvas->GetInstructionList().AddLink(pop ? m_PopLink : m_MainLink);
    // These remember what the renderer last added to the list's totals. From 0 the next
    // UpdateGeometryCounts adds the full amount instead of a difference.
    m_VertexCount = 0;
    m_IndexCount = 0;
    MarkDirty(0xbff);
}

void CanvasRenderer::UpdateGeometryCounts(Canvas* canvas)
{
    if (canvas == nullptr)
        return;
    int64_t v = 0, i = 0;
    // A culled renderer counts as nothing, so culling takes its whole share out of the totals.
    if (!m_Cull)
        for (size_t k = 0; k < m_SubMeshes.size() && k < size_t(kMaxCanvasSubMeshes); ++k)
        {
            v += m_SubMeshes[k].vertexCount;
            i += m_SubMeshes[k].indexCount;
        }
    // The pop instruction draws the same mesh a second time: 4 vertices and 6 indices count as 8
    // and 12.
    if (m_HasPopInstruction)
    {
        v *= 2;
        i *= 2;
    }
    CanvasInstructionList& list = canvas->GetInstructionList();
    if (v != m_VertexCount)
    {
        // Only the difference is applied: with a total of 100 and a share going from 4 to 8 the
        // new total is 104. The sum is done in signed 64 bits because the difference may be
        // negative.
        list.totalVertexCount = uint32_t(int64_t(list.totalVertexCount) + v - m_VertexCount);
        m_VertexCount = int32_t(v);
    }
    if (i != m_IndexCount)
    {
        list.totalIndexCount = uint32_t(int64_t(list.totalIndexCount) + i - m_IndexCount);
        m_IndexCount = int32_t(i);
    }
}

void CanvasRenderer::SyncToCanvas()
{
    // The main link decides alone: without it nothing is synced, not even the pop instruction, and
    // the bits wait for AttachToCanvas.
    if (!m_MainLink.IsAttached() || m_DirtyFlags == 0)
        return;
    GameObject* go = GetGameObjectPtr();
    // An inactive object keeps its bits and leaves, unless one of the kDirtyEvenInactive bits is
    // set; then all marked parts are synced together.
    if ((go == nullptr || !go->IsActiveInHierarchy()) && (m_DirtyFlags & kDirtyEvenInactive) == 0)
        return;

    CanvasInstruction* targets[2] = {nullptr, nullptr};
    CanvasInstructionList* lists[2] = {nullptr, nullptr};
    const CanvasInstructionLink* targetLinks[2] = {nullptr, nullptr};
    bool isMain[2] = {false, false};
    int count = 0;
    // Gathers the instructions to write to, main before pop. A link whose index lies beyond the
    // list has no instruction there and is passed over.
    for (const CanvasInstructionLink* link : {&m_MainLink, &m_PopLink})
        if (link->IsAttached() && size_t(link->instructionIndex) < link->list->instructions.size())
        {
            targets[count] = &link->list->instructions[size_t(link->instructionIndex)];
            lists[count] = link->list;
            targetLinks[count] = link;
            isMain[count] = link == &m_MainLink;
            ++count;
        }
    const uint16_t f = m_DirtyFlags;
    const bool rebatchAll = (f & kDirtyRequestRebatch) != 0;
    // Found once: the counts of a changed mesh and of a changed cull state both go to it.
    Canvas* canvas = (f & (kDirtyCull | kDirtyMesh)) != 0 ? GetCanvas() : nullptr;
    // Transform, bounds and clip changes ask for new batches only together with
    // kDirtyRequestRebatch; all the other parts below always do.
    auto mark = [&](bool really) {
        if (really)
            for (int t = 0; t < count; ++t)
                lists[t]->dirtyFlags |= kCanvasRebuildBatches;
    };
    if (f & kDirtyIndex)
    {
        mark(true);
        for (int t = 0; t < count; ++t)
            targets[t]->index = targetLinks[t]->instructionIndex;
    }
    if (f & kDirtyTransform)
    {
        mark(rebatchAll);
        Transform* transform = go != nullptr ? go->GetTransformPtr() : nullptr;
        const Matrix4x4f local = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f();
        // Takes the element's points to world space and from there into the space of the list's
        // root, so all instructions of a list can be compared in one space.
        for (int t = 0; t < count; ++t)
            targets[t]->localToRoot = CanvasAffineProduct(lists[t]->rootWorldToLocal, local);
    }
    if (f & kDirtyCull)
    {
        UpdateGeometryCounts(canvas);
        mark(true);
        for (int t = 0; t < count; ++t)
            targets[t]->culled = m_Cull;
    }
    if (f & kDirtyMesh)
    {
        UpdateGeometryCounts(canvas);
        mark(true);
        for (int t = 0; t < count; ++t)
        {
            CanvasInstruction& e = *targets[t];
            // The old block may be the very one set again below. Releasing it first is still fine,
            // as this renderer holds a reference of its own to it.
            if (e.meshData != nullptr)
                e.meshData->Release();
            e.meshData = m_MeshData;
            if (m_MeshData != nullptr)
                m_MeshData->AddRef();
            const size_t n = std::min(m_SubMeshes.size(), size_t(kMaxCanvasSubMeshes));
            // Slots past the last submesh are emptied, or a mesh with fewer submeshes would leave
            // the previous mesh's behind.
            for (size_t k = 0; k < size_t(kMaxCanvasSubMeshes); ++k)
                e.subMeshes[k] = k < n ? m_SubMeshes[k] : SubMesh();
            const size_t materials = isMain[t] ? m_Materials.size() : m_PopMaterials.size();
            // A draw needs both a submesh and a material: 3 submeshes with 2 materials give 2
            // draws. The material part below works it out again, since either side can change
            // alone.
            e.drawCount = int32_t(std::min(std::min(n, materials), size_t(kMaxCanvasSubMeshes)));
        }
    }
    if (f & kDirtyLocalBounds)
    {
        mark(true);
        for (int t = 0; t < count; ++t)
            targets[t]->localBounds = m_LocalBounds;
    }
    // Has to follow the transform and local bounds parts, as it reads the matrix and the box which
    // those have just written to the instruction.
    if (f & kDirtyBounds)
    {
        mark(rebatchAll);
        for (int t = 0; t < count; ++t)
        {
            CanvasInstruction& e = *targets[t];
            e.rootBounds = TransformMinMaxBox(e.localBounds, e.localToRoot);
            ComputeOverlapLanes(e.rootBounds, e.overlapMin, e.overlapMax);
            // Flat means that both ends of the box lie within 0.001 of the root's plane: z from
            // -0.0005 to 0.0005 is flat, 0 to 0.01 is not.
            e.flat = std::fabs(e.rootBounds.m_Min.z) <= 0.001f && std::fabs(e.rootBounds.m_Max.z) <= 0.001f;
        }
    }
    if (f & kDirtyClip)
    {
        mark(rebatchAll);
        for (int t = 0; t < count; ++t)
        {
            targets[t]->clipEnabled = m_ClipEnabled;
            targets[t]->clipRect = m_ClipRect;
        }
    }
    if (f & kDirtyColor)
    {
        mark(true);
        for (int t = 0; t < count; ++t)
            targets[t]->color = m_Color;
    }
    if (f & kDirtyAlpha)
    {
        mark(true);
        Transform* transform = go != nullptr ? go->GetTransformPtr() : nullptr;
        Transform* stop = nullptr;
        // The canvas's own transform is handed over as the place to stop; without a canvas it
        // stays null.
        if (Canvas* canvas = GetCanvas(); canvas != nullptr && canvas->GetGameObjectPtr() != nullptr)
            stop = canvas->GetGameObjectPtr()->GetTransformPtr();
        const float alpha = ComputeCanvasGroupAlpha(transform, stop, 1.0f);
        for (int t = 0; t < count; ++t)
            targets[t]->inheritedAlpha = alpha;
    }
    if (f & kDirtyMaterials)
    {
        mark(true);
        for (int t = 0; t < count; ++t)
        {
            CanvasInstruction& e = *targets[t];
            const dynamic_array<int32_t>& list = isMain[t] ? m_Materials : m_PopMaterials;
            const size_t n = std::min(list.size(), size_t(kMaxCanvasSubMeshes));
            for (size_t k = 0; k < size_t(kMaxCanvasSubMeshes); ++k)
                e.materials[k] = k < n ? list[k] : 0;
            e.drawCount = int32_t(std::min(std::min(m_SubMeshes.size(), n), size_t(kMaxCanvasSubMeshes)));
            e.textureID = m_TextureID;
            e.texelSize[0] = m_TexelSize[0];
            e.texelSize[1] = m_TexelSize[1];
            e.textureSize[0] = m_TextureSize[0];
            e.textureSize[1] = m_TextureSize[1];
            e.alphaTexture = m_AlphaTexture;
        }
    }
    m_DirtyFlags = 0;
}

bool CanvasRenderer::UpdateCanvas()
{
    // Finds the canvas anew after a parent change. True tells OnTransformChanged that it still has
    // to mark this renderer itself; false means that a recollection has been flagged, which takes
    // care of it.
    SetCanvas(static_cast<Canvas*>(GetComponentInParentByExactClassID(GetGameObjectPtr(), Canvas::kClassID)));
    Canvas* canvas = GetCanvas();
    if (canvas == nullptr)
    {
        // No canvas is above any more, but the old list still holds the instruction, so that list
        // must collect again to lose it.
        if (m_MainLink.IsAttached())
        {
            m_MainLink.list->dirtyFlags |= kCanvasRecollect;
            return false;
        }
        return true;
    }
    canvas->GetInstructionList().dirtyFlags |= kCanvasRecollect;
    // On a move between canvases both lists are stale: the new one lacks this renderer and the old
    // one still has it.
    if (m_MainLink.IsAttached() && m_MainLink.list != &canvas->GetInstructionList())
        m_MainLink.list->dirtyFlags |= kCanvasRecollect;
    MarkParentsForRecollect(canvas->GetParentCanvas());
    return false;
}

void CanvasRenderer::OnTransformChanged(int mask)
{
    if (m_CanvasMoved)
    {
        // The mark serves for one message only and is used up whether or not the short way below
        // is taken.
        m_CanvasMoved = false;
        Canvas* canvas = GetCanvas();
        const bool pixelPerfect = canvas != nullptr && canvas->GetRenderMode() != kRenderModeWorldSpace && canvas->GetPixelPerfect();
        // When the canvas itself moved, the element is marked without kDirtyRequestRebatch. A
        // pixel-perfect canvas cannot take this way, because its elements may snap differently in
        // the new place.
        if ((mask & 0x100) != 0 && !pixelPerfect)
        {
            MarkDirty(0x013);
            return;
        }
    }
    bool own = true;
    if (mask & 0x20)
        own = UpdateCanvas();
    if ((mask & 0x80) != 0 && m_MainLink.IsAttached())
    {
        m_MainLink.list->dirtyFlags |= kCanvasRecollect;
        own = false;
    }
    // Looked up again, because UpdateCanvas may have changed it.
    Canvas* canvas = GetCanvas();
    if ((mask & (0x1 | 0x2 | 0x8)) != 0 && canvas != nullptr && canvas->GetRenderMode() != kRenderModeWorldSpace && canvas->GetPixelPerfect() &&
        GetGameObjectPtr() != nullptr)
    {
        // Where an element snaps to the pixel grid depends on its position, so on a pixel-perfect
        // canvas a mere move is announced as a change of dimensions.
        MessageData data;
        GetGameObjectPtr()->DispatchMessage(kOnRectTransformDimensionsChange, data);
    }
    // Needless once a recollection is flagged: AttachToCanvas marks the renderer anew when it is
    // linked.
    if (own)
        MarkDirty(kDirtyRequestRebatch | 0x013);
}

void CanvasRenderer::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    GameObject* go = GetGameObjectPtr();
    // A renderer that is still linked keeps its canvas; the search is only for an active one that
    // no list holds.
    if (go != nullptr && go->IsActiveInHierarchy() && (mode & 1) == 0 && !m_MainLink.IsAttached())
    {
        SetCanvas(static_cast<Canvas*>(GetComponentInParentByExactClassID(go, Canvas::kClassID)));
        // Its own canvas always collects again; the parents up to the first one holding
        // instructions, as after a parent change.
        if (Canvas* canvas = GetCanvas())
        {
            canvas->GetInstructionList().dirtyFlags |= kCanvasRecollect;
            MarkParentsForRecollect(canvas->GetParentCanvas());
        }
    }
    // Changes made while the object was inactive were kept back by the sync, which left the
    // manager's set without it: they join the next sync now that it is active again.
    if (go != nullptr && go->IsActiveInHierarchy() && m_DirtyFlags != 0)
        MarkDirty(0);
}

void CanvasRenderer::OnCanvasHierarchyChanged()
{
    // The parents are flagged while the old canvas can still be asked for them; the next step
    // forgets it.
    if (Canvas* canvas = GetCanvas())
        MarkParentsForRecollect(canvas->GetParentCanvas());
    SetCanvas(nullptr);
}

void CanvasRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    if (m_MainLink.IsAttached())
        m_MainLink.list->dirtyFlags |= kCanvasRecollect;
}

void CanvasRenderer::CleanupBeforeDelete()
{
    if (m_MainLink.list != nullptr)
        m_MainLink.list->RemoveLink(m_MainLink);
    if (m_PopLink.list != nullptr)
        m_PopLink.list->RemoveLink(m_PopLink);
    // The counts this renderer added leave its canvas's totals with it.
    if (Canvas* canvas = GetCanvas())
    {
        CanvasInstructionList& list = canvas->GetInstructionList();
        // Other renderers' shares stay in place: a total of 120 less this one's 8 leaves 112. It
        // must happen before the counts are zeroed below.
        list.totalVertexCount = uint32_t(int64_t(list.totalVertexCount) - m_VertexCount);
        list.totalIndexCount = uint32_t(int64_t(list.totalIndexCount) - m_IndexCount);
    }
    m_VertexCount = m_IndexCount = 0;
    // Clear marks the renderer dirty and may thereby put it back in the manager's set, so the
    // removal has to come after it. Otherwise the set would keep a pointer to a deleted renderer.
    Clear();
    if (CanvasManager* manager = GetCanvasManager())
        manager->RemoveDirtyRenderer(GetCanvas(), this);
    m_DirtyFlags = 0;
    Super::CleanupBeforeDelete();
}

} // namespace UI
