/*
 * Builds the renderers that last one frame, for a mesh or for a canvas batch, and draws them. Each
 * Create fills a new object, runs Initialize for its matrix, bounds and flags, then adds it to the
 * given list or the scene's. At draw time a mesh is looked up again by id and goes through
 * DrawMeshSubset, while a canvas batch walks its records over the canvas's own buffers. Both paths
 * end in DrawBuffers with one range per call, using the pass's channels when known and
 * StandardChannelAssignment otherwise.
 */
#include "Runtime/Graphics/RendererIntermediate.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererPassProperties.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cmath>

IntermediateRenderer::IntermediateRenderer() : BaseRenderer(kRendererIntermediate) { m_MeshNode.user = this; }

IntermediateRenderer::~IntermediateRenderer()
{
    // A set prev pointer means the node still sits in a mesh's list; left there, the mesh would
    // later call into a deleted renderer.
    if (m_MeshNode.prev != nullptr)
        m_MeshNode.Unlink();
}

void IntermediateRenderer::Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t materialID, int layer, int castShadows,
                                      bool receiveShadows)
{
    m_WorldMatrix = matrix;
    m_LocalAABB = localBounds;
    m_MaterialID = materialID;
    // GetLayerMask shifts 1u by this value, so it has to stay within 0..31.
    m_Layer = layer >= 0 && layer < 32 ? layer : 0;
    m_CastShadows = (uint8_t)castShadows;
    m_ReceiveShadows = receiveShadows;
    // Uniform or not: the axes' squared lengths agree within the tolerance.
    const float sx = SqrMagnitude(matrix.GetAxisX()), sy = SqrMagnitude(matrix.GetAxisY()), sz = SqrMagnitude(matrix.GetAxisZ());
    const bool uniform = std::fabs(sx - sy) <= 0.00001f && std::fabs(sx - sz) <= 0.00001f;
    const bool unit = uniform && std::fabs(sx - 1.0f) <= 0.00001f;
    // Scale (1,1,1) gives 0, (2,2,2) has squared lengths 4, 4, 4 and gives 1, and (1,1,2) has 1,
    // 1, 4 and gives 2.
    m_TransformType = unit ? 0 : uniform ? 1 : 2;
    // A negative triple product means the matrix mirrors. Squared lengths hide the sign, so this
    // is kept as a separate bit: scale (-1,1,1) gives 0 | 4 = 4.
    if (Dot(Cross(matrix.GetAxisX(), matrix.GetAxisY()), matrix.GetAxisZ()) < 0.0f)
        m_TransformType |= 4;
    m_WorldAABB = TransformAABB(localBounds, matrix);
    RendererBecameVisible();
    ClearDirtyFlags();
}

void IntermediateRenderer::SetPropertyBlock(const Shaders::ShaderPropertySheet& sheet)
{
    using Shaders::ShaderPropertySheet;
    // Equal hashes count as equal contents and skip the copy. A hash of 0 never counts as a match,
    // so such a sheet is copied each time.
    if (m_CustomProperties != nullptr && m_CustomProperties->GetHash() == sheet.GetHash() && sheet.GetHash() != 0)
        return;
    // Writing into a sheet that others also hold would change the values under them. Only a sole
    // owner writes in place; otherwise a new sheet takes over and just this renderer's reference
    // to the old one is dropped.
    if (m_CustomProperties == nullptr || m_CustomProperties->GetRefCount() != 1)
    {
        void* mem = MemAlloc(sizeof(ShaderPropertySheet), 16, kMemShader, 0, __FILE__, __LINE__);
        ShaderPropertySheet* own = new (mem) ShaderPropertySheet(kMemRenderer);
        if (m_CustomProperties != nullptr)
            m_CustomProperties->Release(kMemShader);
        m_CustomProperties = own;
    }
    m_CustomProperties->CopyFrom(sheet);
}

MeshIntermediateRenderer* MeshIntermediateRenderer::Create(const Matrix4x4f& matrix, Mesh* mesh, int32_t materialID, int layer,
                                                           int castShadows, bool receiveShadows, int subMesh,
                                                           IntermediateRendererList* list)
{
    auto* r = new MeshIntermediateRenderer();
    r->m_Mesh = mesh != nullptr ? mesh->GetInstanceID() : 0;
    const int subMeshes = mesh != nullptr ? (int)mesh->GetSubMeshCount() : 0;
    r->m_SubMesh = subMesh >= 0 && subMesh < subMeshes ? subMesh : 0;
    r->Initialize(matrix, mesh != nullptr ? mesh->GetBounds() : AABB(), materialID, layer, castShadows, receiveShadows);
    // The link is what lets the mesh reach OnMeshDestroyed while the renderer waits in its list.
    if (mesh != nullptr)
        mesh->AddIntermediateUser(r->m_MeshNode);
    (list != nullptr ? *list : GetRendererScene().GetIntermediateRenderers()).Add(r);
    return r;
}

Mesh* MeshIntermediateRenderer::GetMesh() const { return m_Mesh != 0 ? FindObjectOfType<Mesh>(m_Mesh) : nullptr; }

void MeshIntermediateRenderer::OnMeshDestroyed() { m_Mesh = 0; }

// The sub-mesh chosen in Create is drawn, whatever subset index the caller passes.
void MeshIntermediateRenderer::DrawSubMesh(int subsetIndex, const RendererDrawContext& context)
{
    (void)subsetIndex;
    Mesh* mesh = GetMesh();
    if (mesh == nullptr || context.device == nullptr)
        return;
    DrawMeshSubset(*context.device, *mesh, m_SubMesh, nullptr, context.channels);
}

CanvasBatchIntermediateRenderer* CanvasBatchIntermediateRenderer::Create(GfxBuffer* vertexBuffer, uint32_t stride, VertexDeclaration* declaration,
                                                                         uint32_t channelMask, GfxBuffer* indexBuffer, const Matrix4x4f& matrix,
                                                                         uint16_t sortValue, const AABB& bounds, int32_t materialID, int layer,
                                                                         int castShadows, bool receiveShadows, IntermediateRendererList* list)
{
    // Buffers and declaration are kept as plain pointers with no reference taken, so the caller
    // must keep them alive until the renderer is gone. No mesh is involved, so the link node stays
    // unlinked.
    auto* r = new CanvasBatchIntermediateRenderer();
    r->m_VertexBuffer = vertexBuffer;
    r->m_IndexBuffer = indexBuffer;
    r->m_Declaration = declaration;
    r->m_Stride = stride;
    r->m_ChannelMask = channelMask;
    r->m_SortValue = sortValue;
    r->Initialize(matrix, bounds, materialID, layer, castShadows, receiveShadows);
    (list != nullptr ? *list : GetRendererScene().GetIntermediateRenderers()).Add(r);
    return r;
}

CanvasBatchIntermediateRenderer::~CanvasBatchIntermediateRenderer() { ReleasePerFrameData(); }

// Each record takes its own reference, even when several share one sheet, and ReleasePerFrameData
// gives back one per record.
void CanvasBatchIntermediateRenderer::AddBatch(const DrawBuffersRange& range, Shaders::ShaderPropertySheet* properties)
{
    CanvasBatchRecord& record = m_Batches.emplace_back();
    record.range = range;
    record.properties = properties;
    if (properties != nullptr)
        properties->AddRef();
}

void CanvasBatchIntermediateRenderer::ReleasePerFrameData()
{
    for (CanvasBatchRecord& record : m_Batches)
        if (record.properties != nullptr)
            record.properties->Release(kMemShader);
    // Emptying the list makes a second call harmless: the destructor runs this again after
    // OnMeshDestroyed or an explicit call, and must not release the sheets twice.
    m_Batches.clear();
}

void CanvasBatchIntermediateRenderer::DrawSubMesh(int, const RendererDrawContext& context)
{
    if (context.device == nullptr || m_VertexBuffer == nullptr || m_Declaration == nullptr)
        return;
    GfxDevice& device = *context.device;
    const VertexStreamSource stream{m_VertexBuffer, m_Stride};
    const ChannelAssignment* passChannels = GetKnownPassChannels(context);
    ChannelAssignment channels = passChannels != nullptr ? *passChannels : StandardChannelAssignment(m_ChannelMask);
    ::Material* material = FindObjectOfType<::Material>(m_MaterialID);
    const Shaders::ShaderPassContext& passContext = context.passContext != nullptr ? *context.passContext : Shaders::GetDefaultPassContext();
    // A batch's values go over the material's by applying the pass again with them; the next
    // batch without values gets the plain pass back.
    const Shaders::ShaderPropertySheet* applied = nullptr;
    for (const CanvasBatchRecord& record : m_Batches)
    {
        // Sheets are compared by pointer, and null stands for the plain pass that is set when
        // drawing starts. Records with sheets A, A, none, B apply the pass three times for four
        // draws: at the first, third and fourth.
        if (record.properties != applied && material != nullptr)
        {
            const ChannelAssignment* reapplied =
                ApplyPassWithRendererProperties(material->GetCore(), nullptr, -1, context.pass, record.properties, passContext, device);
            // A pass application that names no slots leaves the previous channels in use.
            if (reapplied != nullptr && reapplied->slotMask != 0)
                channels = *reapplied;
            applied = record.properties;
        }
        device.DrawBuffers(m_IndexBuffer, &stream, 1, &record.range, 1, m_Declaration, channels);
    }
}

ChannelAssignment StandardChannelAssignment(uint32_t channelMask)
{
    ChannelAssignment a;
    // The tangent's slot depends on the program (its first free coordinate slot): left out.
    static const int kSlots[kShaderChannelTexCoord3 + 1] = {0, 2, 1, 4, 5, 6, 7};
    // Mask 0xD has bits 0, 2 and 3 set, which binds channel 0 to slot 0, channel 2 to slot 1 and
    // channel 3 to slot 4.
    for (int c = 0; c <= kShaderChannelTexCoord3; ++c)
        if ((channelMask >> c) & 1)
            a.Bind(kSlots[c], c);
    return a;
}

bool DrawMeshSubset(GfxDevice& device, Mesh& mesh, int subMesh, Mesh* additional, const ChannelAssignment* passChannels)
{
    // This must come before the clamp below, which would turn a count of 0 into index -1.
    if (mesh.GetSubMeshCount() == 0)
        return false;
    // With three sub-meshes, both 7 and -1 end up as 2.
    if (subMesh < 0 || (size_t)subMesh >= mesh.GetSubMeshCount())
        subMesh = (int)mesh.GetSubMeshCount() - 1;
    uint32_t channels = mesh.GetChannelMask();
    if (additional != nullptr)
        channels |= additional->GetChannelMask();
    // A pass that names its channels gets exactly those (the mesh's, or default streams for what
    // the mesh lacks); otherwise every channel the geometry has.
    if (passChannels != nullptr && passChannels->slotMask != 0)
        channels = passChannels->sourceMask;
    else
        passChannels = nullptr;
    MeshBuffers buffers;
    // The streams are requested for the channel set settled above, so the buffers and the
    // assignment passed to DrawBuffers describe the same channels.
    if (!mesh.GetMeshBuffers(buffers, channels, additional, false) || buffers.streamCount == 0 || buffers.vertexDecl == nullptr)
        return false;
    DrawBuffersRange range;
    if (!mesh.GetSubMeshDrawBuffersRange((size_t)subMesh, false, range))
        return false;
    VertexStreamSource streams[kMaxMeshBufferStreams];
    for (uint32_t i = 0; i < buffers.streamCount; ++i)
        streams[i] = VertexStreamSource{buffers.streams[i].buffer, buffers.streams[i].stride};
    device.DrawBuffers(buffers.indexBuffer, streams, (int)buffers.streamCount, &range, 1, buffers.vertexDecl,
                       passChannels != nullptr ? *passChannels : StandardChannelAssignment(channels));
    return true;
}
