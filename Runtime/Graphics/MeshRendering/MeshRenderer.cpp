#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"

#include <algorithm>
#include <new>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/MeshBatching.h"
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

ZAVEL_IMPLEMENT_CLASS(MeshRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(MeshRenderer)

void QueueMeshRenderingClassRegistrations()
{
    ClassRegistry::QueueRegistration(MeshRenderer::kClassID, &MeshRenderer::RegisterClass, &MeshRenderer::InitializeClass, nullptr,
                                     &MeshRenderer::CleanupClass);
    ClassRegistry::QueueRegistration(SkinnedMeshRenderer::kClassID, &SkinnedMeshRenderer::RegisterClass,
                                     &SkinnedMeshRenderer::InitializeClass, nullptr, &SkinnedMeshRenderer::CleanupClass);
    // The cloth simulates a skinned mesh renderer's vertices: it joins with the renderer.
    ClassRegistry::QueueRegistration(Cloth::kClassID, &Cloth::RegisterClass, nullptr, nullptr, nullptr);
}

// =====================================================================================
// [SECTION] Node data and draw buffers
// =====================================================================================
void ApplyRendererSheet(GfxDevice& device, const Shaders::ShaderPropertySheet& sheet, bool shared)
{
    // The device names values by its own ids: the sheet's values are handed over by name, as
    // they are stored (colours already in the active space).
    ShaderPropertySheet values;
    for (int kind : {int(Shaders::kShaderPropFloat), int(Shaders::kShaderPropVector), int(Shaders::kShaderPropMatrix),
                     int(Shaders::kShaderPropTexture)})
        for (int pos = sheet.RangeBegin(kind); pos < sheet.RangeEnd(kind); ++pos)
        {
            FastPropertyName name;
            name.index = sheet.NameAt(pos);
            const int id = GetShaderPropertyID(FastPropertyName::LookupName(name));
            const float* v = sheet.GetFloatData(sheet.OffsetAt(pos));
            if (kind == Shaders::kShaderPropFloat)
                values.SetFloat(id, v[0]);
            else if (kind == Shaders::kShaderPropVector)
                values.SetVector(id, v[0], v[1], v[2], v[3]);
            else if (kind == Shaders::kShaderPropMatrix)
                values.SetMatrix(id, v);
            else if (const Shaders::TexEnv* t = sheet.GetTexEnv(name))
                values.SetTexture(id, t->textureID, t->dimension);
        }
    if (shared)
        device.SetShaderPropertiesShared(values);
    else
        device.SetShaderPropertiesCopied(values);
}

void MeshRenderNodeData::Fill(Mesh& mesh, Mesh* additional, InstanceID rendererID, GfxBuffer* stream0)
{
    sharedMesh = mesh.AcquireSharedMeshData();
    rendering = mesh.AcquireRenderingData();
    if (additional != nullptr)
    {
        additionalSharedMesh = additional->AcquireSharedMeshData();
        additionalRendering = additional->AcquireRenderingData();
    }
    rendererInstanceID = rendererID;
    stream0Override = stream0;
}

void MeshRenderNodeData::Release()
{
    if (sharedMesh != nullptr)
        sharedMesh->Release();
    if (rendering != nullptr)
        rendering->Release();
    if (additionalSharedMesh != nullptr)
        additionalSharedMesh->Release();
    if (additionalRendering != nullptr)
        additionalRendering->Release();
    *this = MeshRenderNodeData();
}

bool MeshRenderNodeData::BuildDrawBuffers(uint32_t requiredChannels, MeshBuffers& out, uint32_t flags) const
{
    const bool keep = (flags & 1) != 0;
    if (rendering == nullptr || !rendering->m_HasLayout || sharedMesh == nullptr || sharedMesh->m_VertexData.GetVertexCount() == 0)
    {
        out = MeshBuffers();
        return false;
    }
    if (!keep)
    {
        out.indexBuffer = rendering->m_IndexBuffer;
        out.streamCount = 0;
    }
    const uint32_t firstMain = out.streamCount;
    for (const MeshStreamEntry& e : rendering->m_Streams)
    {
        if (e.buffer == nullptr || out.streamCount >= uint32_t(kMaxMeshStreams))
            break;
        out.streams[out.streamCount++] = e;
    }
    // The skinned buffer has stream 0's layout and takes its place, also when the mesh keeps no
    // stream of its own on the device.
    if (stream0Override != nullptr && firstMain < uint32_t(kMaxMeshStreams))
    {
        out.streams[firstMain] = MeshStreamEntry{stream0Override, rendering->m_Streams[0].stride};
        out.streamCount = std::max(out.streamCount, firstMain + 1);
    }
    VertexLayout* joined = nullptr;
    if (additionalRendering != nullptr && additionalRendering->m_HasLayout && additionalRendering->m_VertexLayout != nullptr)
    {
        uint32_t extra = 0;
        for (const MeshStreamEntry& e : additionalRendering->m_Streams)
            extra += e.buffer != nullptr ? 1 : 0;
        // Only all of them: part of them would leave its channels naming streams not bound.
        if (extra != 0 && out.streamCount + extra <= uint32_t(kMaxMeshStreams))
        {
            for (const MeshStreamEntry& e : additionalRendering->m_Streams)
                if (e.buffer != nullptr)
                    out.streams[out.streamCount++] = e;
            joined = additionalRendering->m_VertexLayout;
        }
    }
    if (!keep && rendering->m_VertexLayout != nullptr)
    {
        const uint32_t available = rendering->m_VertexLayout->GetAvailableChannels() | (joined != nullptr ? joined->GetAvailableChannels() : 0);
        if (GfxDevice* device = GetUncheckedGfxDevice())
            AddDefaultVertexStreams(*device, out, sharedMesh->m_VertexData.GetVertexCount(), requiredChannels, available);
        out.vertexDecl = rendering->m_VertexLayout->GetVertexDeclaration(requiredChannels, joined);
    }
    return out.indexBuffer != nullptr || out.streamCount != 0;
}


void DrawMeshRenderNode(const RenderNodeQueue& queue, int nodeIndex, const RendererDrawContext& context, int subMesh)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    GfxDevice* device = context.device != nullptr ? context.device : GetUncheckedGfxDevice();
    if (device == nullptr || node.customDataOffset < 0)
        return;
    const auto& data = *static_cast<const MeshRenderNodeData*>(queue.GetNodeData(uint32_t(node.customDataOffset)));
    if (data.sharedMesh == nullptr || data.rendering == nullptr || data.rendering->m_VertexLayout == nullptr ||
        data.sharedMesh->m_SubMeshes.empty())
        return;
    // The pass's channels when it names them (default streams for what the mesh lacks), else
    // every channel the held geometry has.
    const ChannelAssignment* passChannels = GetKnownPassChannels(context);
    uint32_t channels = data.rendering->m_VertexLayout->GetAvailableChannels();
    if (data.additionalRendering != nullptr && data.additionalRendering->m_VertexLayout != nullptr)
        channels |= data.additionalRendering->m_VertexLayout->GetAvailableChannels();
    if (passChannels != nullptr)
        channels = passChannels->sourceMask;
    MeshBuffers buffers;
    if (!data.BuildDrawBuffers(channels, buffers, 0) || buffers.streamCount == 0 || buffers.vertexDecl == nullptr)
        return;
    // Materials past the last sub-mesh draw the last one again; quads draw as their triangles.
    const dynamic_array<SubMesh>& subMeshes = data.sharedMesh->m_SubMeshes;
    const SubMesh& sm = subMeshes[std::min<size_t>(size_t(std::max(subMesh, 0)), subMeshes.size() - 1)];
    DrawBuffersRange range;
    const bool quads = sm.topology == kPrimitiveQuads;
    range.topology = quads ? int32_t(kPrimitiveTriangles) : sm.topology;
    range.firstIndexByte = quads ? sm.convertedFirstByte : sm.firstByte;
    range.indexCount = quads ? sm.convertedIndexCount : sm.indexCount;
    range.baseVertex = sm.baseVertex;
    range.firstVertex = sm.firstVertex;
    range.vertexCount = sm.vertexCount;
    if (range.indexCount == 0 && range.vertexCount == 0)
        return;
    // The queue holds the sheet until the node goes, so the device may keep it as it is.
    if (node.customProperties != nullptr)
        ApplyRendererSheet(*device, *node.customProperties, true);
    VertexStreamSource streams[kMaxMeshBufferStreams];
    for (uint32_t i = 0; i < buffers.streamCount; ++i)
        streams[i] = VertexStreamSource{buffers.streams[i].buffer, buffers.streams[i].stride};
    device->DrawBuffers(buffers.indexBuffer, streams, int(buffers.streamCount), &range, 1, buffers.vertexDecl,
                        passChannels != nullptr ? *passChannels : StandardChannelAssignment(channels));
}


// =====================================================================================
// [SECTION] The component
// =====================================================================================
namespace
{
void FilterSetsMesh(Component& renderer, InstanceID mesh) { static_cast<MeshRenderer&>(renderer).SetMeshInstanceID(mesh); }
InstanceID FilterReadsMesh(const Component& renderer) { return static_cast<const MeshRenderer&>(renderer).GetMeshInstanceID(); }

// The queue's clean-up of a mesh node: drops its up to four shared mesh data references.
void CleanupMeshNode(void* data) { static_cast<MeshRenderNodeData*>(data)->Release(); }

// Makes the meshes' changed buffers first, adds the renderer's node and hangs the meshes' data on
// it (the queue releases it with the node).
int AddMeshRenderNode(BaseRenderer& renderer, Mesh& mesh, Mesh* additional, InstanceID rendererID, RenderNodeQueue& queue, int callerValue0,
                      int callerValue1, int tagID)
{
    for (Mesh* m : {&mesh, additional})
        if (m != nullptr && (m->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
            m->UploadBuffers();
    const int index = renderer.BaseRenderer::AddAsRenderNode(queue, callerValue0, callerValue1, tagID);
    if (index < 0)
        return index;
    const uint32_t offset = queue.AllocateNodeData(uint32_t(sizeof(MeshRenderNodeData)));
    auto* data = new (queue.GetNodeData(offset)) MeshRenderNodeData();
    data->Fill(mesh, additional, rendererID, nullptr);
    RenderNode& node = queue.GetNode(index);
    node.rendererType = kRendererMesh;
    node.meshRenderID = renderer.GetMeshRenderID();
    node.staticBatchIndex = renderer.GetStaticBatchIndex();
    node.customDataOffset = int32_t(offset);
    node.releaseCustomData = &CleanupMeshNode;
    // A node is drawn from the geometry it holds, whatever its renderer has since, alone or in
    // a run of nodes.
    node.drawCallback = &DrawMeshRenderNode;
    node.drawMultipleCallback = &DrawMeshRenderNodesMultiple;
    return index;
}
} // namespace

MeshRenderer::MeshRenderer(MemLabelId label) : Renderer(label, kRendererMesh)
{
    m_MeshNode.user = this;
}

void MeshRenderer::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidModifyMeshBounds, &OnMeshChanged, kOnDidModifyMeshBounds.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMesh, &OnMeshChanged, kOnDidModifyMesh.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &OnMeshDeleted, kOnDidModifyMeshDelete.parameterKind);
    MeshFilterRendererHooks& hooks = GetMeshFilterRendererHooks();
    hooks.setMesh = &FilterSetsMesh;
    hooks.getMesh = &FilterReadsMesh;
}

void MeshRenderer::CleanupClass() { GetMeshFilterRendererHooks() = MeshFilterRendererHooks(); }

void MeshRenderer::OnMeshChanged(void* receiver, int, MessageData&)
{
    auto* r = static_cast<MeshRenderer*>(receiver);
    r->m_TransformDirty = true;
    r->BoundsChanged();
}

void MeshRenderer::OnMeshDeleted(void* receiver, int, MessageData&)
{
    // The dying mesh has unlinked its users already.
    static_cast<MeshRenderer*>(receiver)->m_CachedMesh = nullptr;
}

void MeshRenderer::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    UpdateCachedMesh();
}

void MeshRenderer::CleanupBeforeDelete()
{
    m_MeshNode.Unlink();
    m_CachedMesh = nullptr;
    Super::CleanupBeforeDelete();
}

void MeshRenderer::SetMeshInstanceID(InstanceID id)
{
    m_MeshInstanceID = id;
    UpdateCachedMesh();
}

Mesh* MeshRenderer::GetAdditionalVertexStreams() const { return m_AdditionalVertexStreams.Get(); }

int MeshRenderer::GetStaticBatchIndex() const
{
    return m_CachedMesh != nullptr && !GetSubsetIndices().empty() ? m_CachedMesh->GetInstanceID() : 0;
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_MeshInstanceID != 0 ? PPtr<Mesh>(m_MeshInstanceID).Get() : nullptr;
    if (mesh == m_CachedMesh)
        return;
    // A renderer whose mesh changes leaves its static batch.
    if (m_CachedMesh != nullptr)
        ClearSubsetIndices();
    m_CachedMesh = mesh;
    m_TransformDirty = true;
    BoundsChanged();
    m_MeshNode.Unlink();
    if (mesh != nullptr)
        mesh->AddObjectUser(m_MeshNode);
}

void MeshRenderer::UpdateLocalAABB()
{
    if (m_CachedMesh == nullptr)
    {
        m_LocalAABB = AABB();
        return;
    }
    const dynamic_array<uint32_t>& subsets = GetSubsetIndices();
    m_LocalAABB = ComputeSubsetBounds(*m_CachedMesh, subsets.data(), subsets.size(), size_t(std::max(GetMaterialCount(), 1)));
}

void MeshRenderer::DrawSubMesh(int subsetIndex, const RendererDrawContext& context)
{
    GfxDevice* device = context.device != nullptr ? context.device : GetUncheckedGfxDevice();
    if (m_CachedMesh == nullptr || device == nullptr || m_CachedMesh->GetSubMeshCount() == 0)
        return;
    Mesh* additional = GetAdditionalVertexStreams();
    if (additional == m_CachedMesh)
        additional = nullptr;
    if (additional != nullptr && (additional->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        additional->UploadBuffers();
    // The renderer keeps its sheet unchanged until the draw is made.
    if (m_CustomProperties != nullptr)
        ApplyRendererSheet(*device, *m_CustomProperties, true);
    // Materials past the last sub-mesh draw the last one again.
    const size_t subMesh = std::min<size_t>(size_t(std::max(subsetIndex, 0)), m_CachedMesh->GetSubMeshCount() - 1);
    DrawMeshSubset(*device, *m_CachedMesh, int(subMesh), additional, context.channels);
}

int MeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID)
{
    if (m_CachedMesh == nullptr)
        return -1;
    Mesh* additional = GetAdditionalVertexStreams();
    if (additional == m_CachedMesh)
        additional = nullptr;
    return AddMeshRenderNode(*this, *m_CachedMesh, additional, GetInstanceID(), queue, callerValue0, callerValue1, tagID);
}


// =====================================================================================
// [SECTION] Drawing runs of renderers
// =====================================================================================
namespace
{
// What the multi-mesh drawing reads of one mesh (key: the mesh or the node's held rendering
// data). Sub-meshes live in one shared array; the pointer is set once every mesh of the run is
// known (the array may grow before that).
struct MeshBatchSource
{
    const void* key = nullptr;
    BatchMesh batch;
    uint32_t firstSubMesh = 0;
    uint32_t channelMask = 0;
    bool usable = false;
};

class MeshBatchRenderer : public BatchRenderer
{
public:
    MeshBatchRenderer(const BatchMesh* mesh, uint32_t staticBatch, const Shaders::ShaderPropertySheet* sheet)
        : m_Mesh(mesh), m_StaticBatch(staticBatch), m_Sheet(sheet)
    {
    }
    const BatchMesh* GetBatchMesh(uint32_t& staticBatchIndex, GfxBuffer*& additionalStream, uint32_t& additionalStride) const override
    {
        staticBatchIndex = m_StaticBatch;
        additionalStream = nullptr;
        additionalStride = 0;
        return m_Mesh;
    }
    bool ApplyCustomProperties(GfxDevice& device, bool shared) const override
    {
        if (m_Sheet == nullptr)
            return false;
        ApplyRendererSheet(device, *m_Sheet, shared);
        return true;
    }

private:
    const BatchMesh* m_Mesh;
    uint32_t m_StaticBatch;
    const Shaders::ShaderPropertySheet* m_Sheet;
};


// The batcher draws from stream 0 and 16-bit ranges without a base vertex: geometry with more
// streams or base vertices is not usable. The CPU copy is offered only while it matches what
// the device holds (cpuCurrent: the bytes were not changed since the upload).
void FillBatchSource(const void* key, const SharedMeshData& shared, const SharedMeshRenderingData* rendering, bool cpuCurrent,
                     MeshBatchSource& out, dynamic_array<BatchSubMesh>& subMeshes)
{
    out.key = key;
    out.usable = false;

    if (rendering == nullptr || !rendering->m_HasLayout || rendering->m_Streams[0].buffer == nullptr ||
        rendering->m_IndexBuffer == nullptr || shared.m_SubMeshes.empty())
        return;
    for (int s = 1; s < kMaxMeshStreams; ++s)
        if (rendering->m_Streams[s].buffer != nullptr)
            return;
    out.firstSubMesh = uint32_t(subMeshes.size());
    for (const SubMesh& sm : shared.m_SubMeshes)
    {
        uint32_t r[7];
        Mesh::GetSubMeshDrawRange(sm, false, r);
        if (r[3] != 0 || (r[1] & 1) != 0)
        {
            subMeshes.resize_uninitialized(out.firstSubMesh);
            return;
        }
        BatchSubMesh& s = subMeshes.emplace_back();
        s = BatchSubMesh();
        s.topology = int32_t(r[0]);
        s.firstIndex = r[1] / 2;
        s.indexCount = r[2];
        s.firstVertex = r[4];
        s.vertexCount = r[5];
        uint32_t t[7];
        Mesh::GetSubMeshDrawRange(sm, true, t);
        if ((t[0] != r[0] || t[1] != r[1] || t[2] != r[2]) && t[3] == 0 && (t[1] & 1) == 0)
        {
            s.tessellationTopology = int32_t(t[0]);
            s.tessellationFirstIndex = t[1] / 2;
            s.tessellationIndexCount = t[2];
        }
    }
    BatchMesh& b = out.batch;
    b = BatchMesh();
    b.vertexBuffer = rendering->m_Streams[0].buffer;
    b.indexBuffer = rendering->m_IndexBuffer;
    b.stride = rendering->m_Streams[0].stride;
    b.layout = rendering->m_Layout;
    const VertexData& vd = shared.m_VertexData;
    b.vertexCount = vd.GetVertexCount();
    b.subMeshCount = int32_t(shared.m_SubMeshes.size());
    out.channelMask = vd.GetChannelMask();
    bool cpuMatches = cpuCurrent && vd.GetDataPtr() != nullptr && vd.GetStream(0).offset == 0 && vd.GetStride(0) == b.stride;
    for (int c = 0; c < kShaderChannelCount && cpuMatches; ++c)
        cpuMatches = SameChannel(vd.GetChannel(c), b.layout.channels[c]);
    if (cpuMatches && shared.GetIndexCount() > 0)
    {
        b.vertexData = vd.GetDataPtr();
        b.vertexDataSize = uint32_t(std::min<uint64_t>(uint64_t(b.stride) * b.vertexCount, vd.GetDataSize()));
        b.indexData = shared.GetIndices();
        b.indexDataCount = uint32_t(shared.GetIndexCount());
    }
    out.usable = true;
}

// A mesh's own source: buffers another device made are given up and made again here first, as
// every other draw does, and changed bytes are uploaded.
void FillBatchSource(Mesh& mesh, MeshBatchSource& out, dynamic_array<BatchSubMesh>& subMeshes)
{
    mesh.MoveBuffersToCurrentDevice();
    if ((mesh.GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        mesh.UploadBuffers();
    FillBatchSource(&mesh, mesh.GetSharedData(), mesh.GetRenderingData(),
                    (mesh.GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) == 0, out, subMeshes);
}
} // namespace

namespace
{
// The mesh a run instance draws (mesh renderers and intermediate mesh draws); null for anything
// the multi-mesh drawing cannot take.
Mesh* BatchableMeshOf(BaseRenderer* base)
{
    if (base == nullptr)
        return nullptr;
    if (base->GetRendererType() == kRendererIntermediate)
        return static_cast<IntermediateRenderer*>(base)->GetMesh();
    if (base->GetRendererType() != kRendererMesh)
        return nullptr;
    auto* r = static_cast<MeshRenderer*>(base);
    Mesh* additional = r->GetAdditionalVertexStreams();
    return additional != nullptr && additional != r->GetCachedMesh() ? nullptr : r->GetCachedMesh();
}

void DrawMeshRunMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context);
} // namespace

void MeshRenderer::DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    DrawMeshRunMultiple(instances, count, context);
}

void MeshIntermediateRenderer::DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    DrawMeshRunMultiple(instances, count, context);
}

int MeshIntermediateRenderer::AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID)
{
    Mesh* mesh = GetMesh();
    // Frame renderers have no instance id.
    return mesh != nullptr ? AddMeshRenderNode(*this, *mesh, nullptr, 0, queue, callerValue0, callerValue1, tagID) : -1;
}

int AddIntermediateMeshRenderNode(BaseRenderer& renderer, Mesh& mesh, RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID)
{
    return AddMeshRenderNode(renderer, mesh, nullptr, 0, queue, callerValue0, callerValue1, tagID);
}

void DrawIntermediateMeshesMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    DrawMeshRunMultiple(instances, count, context);
}

namespace
{
// One run of instances through the device's multi-mesh drawing. source(i) names the geometry of
// instance i (null: drawn alone, in its place, by drawAlone(i)); fill makes its record once per
// run; staticBatch(i) and sheet(i) are what its node or renderer says.
template<class Source, class Fill, class StaticBatch, class Sheet, class DrawAlone>
void DrawBatchedRun(GfxDevice& device, const RendererBatchInstance* instances, int count, const RendererDrawContext& context, Source source,
                    Fill fill, StaticBatch staticBatch, Sheet sheet, DrawAlone drawAlone)
{
    // One record per distinct mesh of the run, then one node per instance that can use it.
    dynamic_array<MeshBatchSource> sources(kMemTempAlloc);
    dynamic_array<BatchSubMesh> subMeshes(kMemTempAlloc);
    dynamic_array<int32_t> sourceOf(kMemTempAlloc);
    dynamic_array<MeshBatchRenderer> adapters(kMemTempAlloc);
    dynamic_array<BatchRenderNode> nodes(kMemTempAlloc);
    // Nodes point at adapters and adapters at sources: neither array may move once filled.
    if (!sources.reserve(size_t(count)) || !adapters.reserve(size_t(count)) || !nodes.reserve(size_t(count)))
    {
        for (int i = 0; i < count; ++i)
            drawAlone(i);
        return;
    }
    sourceOf.resize_uninitialized(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        sourceOf[size_t(i)] = -1;
        const void* key = source(i);
        if (key == nullptr)
            continue;
        size_t found = 0;
        while (found < sources.size() && sources[found].key != key)
            ++found;
        if (found == sources.size())
            fill(i, sources.emplace_back(), subMeshes);
        if (sources[found].usable)
            sourceOf[size_t(i)] = int32_t(found);
    }
    for (MeshBatchSource& s : sources)
        if (s.usable)
            s.batch.subMeshes = subMeshes.data() + s.firstSubMesh;

    uint32_t runChannels = 0;
    // The pass's channels when it names them; else each run binds what its meshes have.
    const ChannelAssignment* passChannels = GetKnownPassChannels(context);
    auto flush = [&]() {
        if (nodes.empty())
            return;
        BatchRenderNodeList list;
        list.nodes = nodes.data();
        list.count = uint32_t(nodes.size());
        list.dynamicBatching = context.dynamicBatching;
        RenderMultipleMeshes(device, list, passChannels != nullptr ? *passChannels : StandardChannelAssignment(runChannels), true);
        nodes.clear();
    };
    for (int i = 0; i < count; ++i)
    {
        const RendererBatchInstance& instance = instances[i];
        const int32_t found = sourceOf[size_t(i)];
        if (found < 0)
        {
            flush();
            drawAlone(i);
            continue;
        }
        const MeshBatchSource& s = sources[size_t(found)];
        // Nodes of one run share one channel assignment: a mesh with other channels starts a new run.
        if (!nodes.empty() && s.channelMask != runChannels)
            flush();
        runChannels = s.channelMask;
        MeshBatchRenderer& adapter = adapters.emplace_back(&s.batch, staticBatch(i), sheet(i));
        BatchRenderNode& node = nodes.emplace_back();
        node = BatchRenderNode();
        node.world = instance.worldMatrix;
        node.renderer = &adapter;
        // Materials past the last sub-mesh draw the last one again.
        node.subsetIndex = std::min(std::max(instance.subsetIndex, 0), s.batch.subMeshCount - 1);
        node.transformFlags = uint32_t(instance.transformType);
    }
    flush();
}

void DrawMeshRunMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    GfxDevice* device = context.device != nullptr ? context.device : GetUncheckedGfxDevice();
    if (device == nullptr || instances == nullptr || count <= 0)
        return;
    DrawBatchedRun(
        *device, instances, count, context, [&](int i) -> const void* { return BatchableMeshOf(instances[i].renderer); },
        [&](int i, MeshBatchSource& out, dynamic_array<BatchSubMesh>& subMeshes) {
            FillBatchSource(*BatchableMeshOf(instances[i].renderer), out, subMeshes);
        },
        // Any id but 0 names a batch: meshes made at run time have negative ids.
        [&](int i) { return uint32_t(instances[i].renderer->GetStaticBatchIndex()); },
        [&](int i) -> const Shaders::ShaderPropertySheet* { return instances[i].renderer->GetCustomProperties(); },
        [&](int i) {
            if (instances[i].renderer == nullptr)
                return;
            device->SetWorldMatrixAndType(instances[i].worldMatrix, instances[i].transformType);
            instances[i].renderer->DrawSubMesh(instances[i].subsetIndex, context);
        });
}
} // namespace

void DrawMeshRenderNodesMultiple(const RenderNodeQueue& queue, const RendererBatchInstance* instances, int count,
                                 const RendererDrawContext& context)
{
    GfxDevice* device = context.device != nullptr ? context.device : GetUncheckedGfxDevice();
    if (device == nullptr || instances == nullptr || count <= 0)
        return;
    auto dataOf = [&](int i) -> const MeshRenderNodeData* {
        const int index = instances[i].nodeIndex;
        if (index < 0 || index >= queue.GetNodeCount() || queue.GetNode(index).customDataOffset < 0)
            return nullptr;
        return static_cast<const MeshRenderNodeData*>(queue.GetNodeData(uint32_t(queue.GetNode(index).customDataOffset)));
    };
    DrawBatchedRun(
        *device, instances, count, context,
        [&](int i) -> const void* {
            // The multi-mesh drawing reads one stream: extra streams and skinned buffers draw alone.
            const MeshRenderNodeData* data = dataOf(i);
            if (data == nullptr || data->sharedMesh == nullptr || data->additionalRendering != nullptr || data->stream0Override != nullptr)
                return nullptr;
            return data->rendering;
        },
        [&](int i, MeshBatchSource& out, dynamic_array<BatchSubMesh>& subMeshes) {
            const MeshRenderNodeData& data = *dataOf(i);
            FillBatchSource(data.rendering, *data.sharedMesh, data.rendering, true, out, subMeshes);
        },
        [&](int i) { return uint32_t(queue.GetNode(instances[i].nodeIndex).staticBatchIndex); },
        [&](int i) -> const Shaders::ShaderPropertySheet* { return queue.GetNode(instances[i].nodeIndex).customProperties; },
        [&](int i) {
            const int index = instances[i].nodeIndex;
            if (index < 0 || index >= queue.GetNodeCount())
                return;
            device->SetWorldMatrixAndType(instances[i].worldMatrix, instances[i].transformType);
            DrawMeshRenderNode(queue, index, context, instances[i].subsetIndex);
        });
}
