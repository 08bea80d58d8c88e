#include "Runtime/Particles/ParticleSystemRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererPassProperties.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Particles/ParticleSystem.h"

// One frame of mesh particles: the batch plan, the meshes' data the vertices are copied from,
// the vertex layout and each particle's colour, size and sheet frame.
struct MeshParticleFrame
{
    struct MeshSource
    {
        std::vector<Vector3f> positions, normals; // normals empty: (0, 0, 0)
        std::vector<Vector4f> tangents;           // empty: (0, 0, 0, 0)
        std::vector<float> uvs[4];                // per channel, uvDims[c] floats a vertex; empty: zeros
        int uvDims[4] = {0, 0, 0, 0};
        std::vector<uint32_t> colors; // empty: white
        std::vector<uint16_t> indices;
    };
    MeshBatchPlan plan;
    std::vector<MeshSource> meshes;
    bool withNormals = false, withTangents = false, sheet = false;
    int uvCount = 0, uvWidth[4] = {2, 2, 2, 2};
    int tilesX = 1, tilesY = 1;
    Matrix4x4f simToWorld;
    Vector3f emitterScale, pivot;
    ParticleRenderValues values;
    // One stream in channel order: position, normal, colour, texture coordinates, tangent.
    VertexChannelsLayout layout;
    uint32_t mask = 0;
    uint8_t stride = 0, colorOffset = 0, uvOffset[4] = {0, 0, 0, 0}, tangentOffset = 0;
    // Where the geometry job wrote the batches (one after the other), and for which view.
    DynamicVBOChunkHandle chunk;
    uint32_t vertexByte = 0, indexByte = 0;
    bool written = false;
    Matrix4x4f camera;
    size_t count = 0;
    uint32_t frame = 0;

    ~MeshParticleFrame() { values.Free(); }
    int FirstVertex(int batch) const { return batch > 0 ? plan.endVertex[batch - 1] : 0; }
    int FirstIndex(int batch) const { return batch > 0 ? plan.endIndex[batch - 1] : 0; }
    int FirstParticle(int batch) const { return batch > 0 ? plan.endParticle[batch - 1] : 0; }
    // A batch without vertices or indices is neither written nor drawn.
    bool Drawn(int batch) const { return plan.endVertex[batch] > FirstVertex(batch) && plan.endIndex[batch] > FirstIndex(batch); }
};

ZAVEL_IMPLEMENT_CLASS(ParticleSystemRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ParticleSystemRenderer)

namespace
{
// The geometry jobs' records and destinations, kept between preparations (below).
void ReleaseJobStorage();

// Position, normal, colour, texture coordinate 0 and tangent: the 52-byte billboard vertex.
constexpr uint32_t kBillboardChannels = 143;

VertexChannelsLayout BillboardLayout()
{
    VertexChannelsLayout l;
    l.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    l.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
    l.channels[kShaderChannelColor] = ChannelInfo{0, 24, kChannelFormatColor, 4};
    l.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 28, kChannelFormatFloat, 2};
    l.channels[kShaderChannelTangent] = ChannelInfo{0, 36, kChannelFormatFloat, 4};
    return l;
}

int RenderModeOf(const ParticleSystem& system)
{
    GameObject* go = system.GetGameObjectPtr();
    auto* r = go ? static_cast<ParticleSystemRenderer*>(go->GetComponentByExactClassID(ParticleSystemRenderer::kClassID)) : nullptr;
    return r ? int(r->GetSettings().renderMode) : -1;
}

// Eight-corner transform of a centre/extent box.
void TransformBox(const Matrix4x4f& m, const Vector3f& c, const Vector3f& e, Vector3f& outCentre, Vector3f& outExtent)
{
    outCentre = m.MultiplyPoint3(c);
    for (int r = 0; r < 3; ++r)
        outExtent[r] = std::fabs(m.Get(r, 0)) * e.x + std::fabs(m.Get(r, 1)) * e.y + std::fabs(m.Get(r, 2)) * e.z;
}
} // namespace

ParticleSystemRenderer::ParticleSystemRenderer(MemLabelId label) : Renderer(label, kRendererParticleSystem)
{
    for (int i = 0; i < 4; ++i)
    {
        m_MeshNodes[i].user = this;
        m_MeshIndices[i] = dynamic_array<uint16_t>(kMemDynamicArray);
    }
    // Nothing to draw until a scene update finds the particle system.
    SetSceneEligible(false);
}

ParticleSystemRenderer::~ParticleSystemRenderer()
{
    DropPreparedFrame();
    DropMeshes();
}

void ParticleSystemRenderer::DropMeshes()
{
    for (int i = 0; i < 4; ++i)
    {
        m_MeshNodes[i].Unlink();
        m_CachedMeshes[i] = nullptr;
        m_MeshIndices[i].clear();
    }
    m_MaxMeshExtent = 0.0f;
}

void ParticleSystemRenderer::PostLoadActivate(int mode)
{
    Renderer::PostLoadActivate(mode);
    ReloadMeshes();
}

void ParticleSystemRenderer::CleanupBeforeDelete()
{
    DropMeshes();
    Renderer::CleanupBeforeDelete();
}

void ParticleSystemRenderer::ReloadMeshes()
{
    DropMeshes();
    m_MeshFrame.reset(); // written from the meshes before
    int used = 0;
    for (const PPtr<Mesh>& ref : m_Meshes)
    {
        Mesh* mesh = ref.Get();
        // Only single sub-mesh meshes can be copied per particle.
        if (mesh == nullptr || mesh->GetSubMeshCount() != 1)
            continue;
        const int slot = used++;
        m_CachedMeshes[slot] = mesh;
        const int topology = mesh->GetSubMesh(0).topology;
        if (topology == kPrimitiveTriangles || topology == kPrimitiveTriangleStrip)
        {
            dynamic_array<uint32_t> indices(kMemTempAlloc);
            mesh->GetIndices(indices, 0);
            // 16-bit copies only: a larger mesh gets no indices rather than wrapped ones.
            if (std::any_of(indices.begin(), indices.end(), [](uint32_t v) { return v > 0xFFFFu; }))
                indices.clear();
            dynamic_array<uint16_t>& out = m_MeshIndices[slot];
            if (topology == kPrimitiveTriangles)
                for (uint32_t index : indices)
                    out.push_back(uint16_t(index));
            else
                for (size_t i = 0; i + 2 < indices.size(); ++i)
                {
                    uint16_t a = uint16_t(indices[i]), b = uint16_t(indices[i + 1]);
                    const uint16_t c = uint16_t(indices[i + 2]);
                    if (a == b || b == c || a == c)
                        continue;  // degenerate joins between strips
                    if (i & 1)
                        std::swap(a, b);  // every other triangle keeps the winding
                    out.push_back(a);
                    out.push_back(b);
                    out.push_back(c);
                }
        }
        // One node per slot: a mesh in several slots is told to each.
        mesh->AddObjectUser(m_MeshNodes[slot]);
        m_MaxMeshExtent = std::max(m_MaxMeshExtent, Magnitude(mesh->GetBounds().m_Extent));
    }
}

void ParticleSystemRenderer::OnMeshDeleted(void* receiver, int, MessageData& data)
{
    auto* r = static_cast<ParticleSystemRenderer*>(receiver);
    for (int i = 0; i < 4; ++i)
        if (r->m_CachedMeshes[i] != nullptr && r->m_CachedMeshes[i] == data.objectValue)
        {
            r->m_CachedMeshes[i] = nullptr;
            r->m_MeshNodes[i].Unlink();
            r->m_MeshIndices[i].clear();
        }
}

void ParticleSystemRenderer::DropPreparedFrame()
{
    m_Values.Free();
    m_Prepared = false;
    m_PreparedCount = 0;
    m_GeometryParts.clear();
    m_MeshFrame.reset();
}

void ParticleSystemRenderer::SetDefaultValues()
{
    Renderer::SetDefaultValues();
    m_Settings = ParticleRendererSettings();
    for (PPtr<Mesh>& m : m_Meshes)
        m = PPtr<Mesh>();
    DropMeshes();
    m_BoundsCentre = m_BoundsExtent = Vector3f(0, 0, 0);
}

void ParticleSystemRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    ParticleRendererSettings& s = m_Settings;
    s.minParticleSize = s.minParticleSize > 0.0f ? s.minParticleSize : 0.0f; // NaN gives 0 too
    if (!(s.maxParticleSize > s.minParticleSize))
        s.maxParticleSize = s.minParticleSize;
    s.normalDirection = s.normalDirection > 0.0f ? std::min(s.normalDirection, 1.0f) : 0.0f;
    // Modes past the mesh mode have no geometry; draw them as facing quads.
    if (s.renderMode > kParticleRenderMesh)
        s.renderMode = kParticleRenderBillboard;
    if (s.sortMode > kParticleSortNewestOnTop)
        s.sortMode = kParticleSortNone;
}

void ParticleSystemRenderer::InitializeClass()
{
    ParticleSystem::s_RenderModeOf = &RenderModeOf;
    RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &OnMeshDeleted, kOnDidModifyMeshDelete.parameterKind);
    CallbackArray& prepare = GetEngineCallbacks()[int(kCallbackRendererEmit) + int(kRendererParticleSystem)];
    if (!prepare.ContainsTyped(&ParticleSystemRenderer::PrepareRenderers))
        prepare.RegisterTyped(&ParticleSystemRenderer::PrepareRenderers);
}

void ParticleSystemRenderer::CleanupClass()
{
    ParticleSystem::WaitRenderFence();
    ReleaseJobStorage();
    ParticleSystem::s_RenderModeOf = nullptr;
    GetEngineCallbacks()[int(kCallbackRendererEmit) + int(kRendererParticleSystem)].UnregisterTyped(&ParticleSystemRenderer::PrepareRenderers);
}

void QueueParticleSystemRendererClassRegistrations()
{
    ClassRegistry::QueueRegistration(ParticleSystemRenderer::kClassID, &ParticleSystemRenderer::RegisterClass,
                                     &ParticleSystemRenderer::InitializeClass, nullptr, &ParticleSystemRenderer::CleanupClass);
}

ParticleSystem* ParticleSystemRenderer::GetParticleSystem() const
{
    GameObject* go = GetGameObjectPtr();
    return go ? static_cast<ParticleSystem*>(go->GetComponentByExactClassID(ParticleSystem::kClassID)) : nullptr;
}

void ParticleSystemRenderer::BecameVisible()
{
    Renderer::BecameVisible();
    if (ParticleSystem* s = GetParticleSystem(); s && s->GetState().culled)
        s->Uncull();
}

void ParticleSystemRenderer::BecameInvisible()
{
    Renderer::BecameInvisible();
    if (ParticleSystem* s = GetParticleSystem())
        s->RendererBecameInvisible(GetSceneHandle() >= 0);
}

void ParticleSystemRenderer::UpdateSceneRegistration()
{
    if (GetParticleSystem() != nullptr)
    {
        SetSceneEligible(true);
        TransformChanged();
    }
    else
        UpdatePendingRegistration(false);
    Renderer::UpdateSceneRegistration();
}

void ParticleSystemRenderer::SetWorldBounds(const Vector3f& centre, const Vector3f& extent)
{
    m_BoundsCentre = centre;
    m_BoundsExtent = extent;
    BoundsChanged();
}

void ParticleSystemRenderer::ComputeWorldBounds(const ParticleSystem& system, const ParticleRendererSettings* settings, Vector3f& centre,
                                                Vector3f& extent, float meshSizeFactor)
{
    const ParticleSystemRuntimeState& s = system.GetState();
    Vector3f lo = s.boundsMin, hi = s.boundsMax;
    // Never simulated: an empty box at the origin of the system.
    const bool simulated = lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
    if (!simulated)
        lo = hi = Vector3f(0, 0, 0);
    if (settings != nullptr)
    {
        // A mesh copy reaches as far as the mesh at the particle's size, not a quad's corner.
        if (simulated && settings->renderMode == kParticleRenderMesh && meshSizeFactor > 0.0f)
        {
            const float grow = s.boundsMargin * (meshSizeFactor - 1.0f);
            lo -= Vector3f(grow, grow, grow);
            hi += Vector3f(grow, grow, grow);
        }
        // Stretched particles reach back from their position to their tail.
        const ParticleBuffer& b = system.GetParticleBuffer();
        if (settings->renderMode == kParticleRenderStretched && !b.position.empty())
        {
            const Vector3f m(s.boundsMargin, s.boundsMargin, s.boundsMargin);
            for (size_t i = 0, n = b.Count(); i < n; ++i)
            {
                const Vector3f v = b.velocity[i] + b.animatedVelocity[i];
                const float sq = Dot(v, v);
                if (!(sq > 0.00001f))
                    continue;
                const Vector3f tail = b.position[i] - b.velocity[i] * (settings->velocityScale + settings->lengthScale * b.size[i] / std::sqrt(sq));
                lo = Vector3f(std::min(lo.x, tail.x - m.x), std::min(lo.y, tail.y - m.y), std::min(lo.z, tail.z - m.z));
                hi = Vector3f(std::max(hi.x, tail.x + m.x), std::max(hi.y, tail.y + m.y), std::max(hi.z, tail.z + m.z));
            }
        }
        // A pivot moves the drawn quad off the particle's position.
        const float pivot = std::max({std::fabs(settings->pivot.x), std::fabs(settings->pivot.y), std::fabs(settings->pivot.z)});
        lo -= Vector3f(pivot, pivot, pivot);
        hi += Vector3f(pivot, pivot, pivot);
    }
    centre = (lo + hi) * 0.5f;
    extent = (hi - lo) * 0.5f;
    if (system.GetSettings().moveWithTransform)
    {
        const Vector3f c = centre, e = extent;
        TransformBox(s.localToWorld, c, e, centre, extent);
    }
}

void UpdateParticleRendererBounds(ParticleSystem& system)
{
    GameObject* go = system.GetGameObjectPtr();
    auto* r = go ? static_cast<ParticleSystemRenderer*>(go->GetComponentByExactClassID(ParticleSystemRenderer::kClassID)) : nullptr;
    if (r == nullptr)
        return;
    Vector3f c, e;
    ParticleSystemRenderer::ComputeWorldBounds(system, &r->GetSettings(), c, e, r->GetMaxMeshExtent());
    r->SetWorldBounds(c, e);
}

void ParticleSystemRenderer::UpdateTransformInfo()
{
    Transform* t = GetRenderTransform();
    if (m_TransformDirty)
    {
        if (t != nullptr)
            m_TransformType = t->GetLocalToWorldMatrix(m_WorldMatrix);
        else
        {
            m_WorldMatrix.SetIdentity();
            m_TransformType = 0;
        }
    }
    // The world box is the simulated one, never derived from a local box.
    m_WorldAABB = AABB(m_BoundsCentre, m_BoundsExtent);
    if (t != nullptr)
    {
        Matrix4x4f worldToLocal;
        Matrix4x4f::InvertFull(m_WorldMatrix, worldToLocal);
        Vector3f c, e;
        TransformBox(worldToLocal, m_BoundsCentre, m_BoundsExtent, c, e);
        m_LocalAABB = AABB(c, e);
    }
    else
        m_LocalAABB = m_WorldAABB;
}

void ParticleSystemRenderer::PrepareRenderParams(const ParticleSystem& system, const Matrix4x4f& worldToCamera,
                                                 const Matrix4x4f& projection, const Vector3f& cameraVelocity,
                                                 ParticleRenderParams& p) const
{
    p = ParticleRenderParams();
    p.worldToCamera = worldToCamera;
    const ParticleSystemRuntimeState& s = system.GetState();
    if (system.GetSettings().moveWithTransform)
        p.particleToWorld = s.localToWorld;
    // Rotation of the system's transform, for local alignment.
    Matrix4x4f rotation = s.localToWorld;
    for (int c = 0; c < 3; ++c)
    {
        const Vector3f axis(rotation.Get(0, c), rotation.Get(1, c), rotation.Get(2, c));
        const float len = Magnitude(axis);
        for (int r = 0; r < 3; ++r)
            rotation.Get(r, c) = len > 1e-6f ? axis[r] / len : (r == c ? 1.0f : 0.0f);
    }
    rotation.Get(0, 3) = rotation.Get(1, 3) = rotation.Get(2, 3) = 0.0f;
    p.localAlignment = rotation;
    p.cameraVelocity = cameraVelocity;
    p.emitterScale = s.emitterScale;
    // Size limits as fractions of the view width: the view is 2 / P00 wide per unit of depth in
    // perspective, 2 / P00 wide outright in orthographic projection.
    const float p00 = projection.Get(0, 0);
    const float widthUnit = std::fabs(p00) > 1e-12f ? 2.0f / std::fabs(p00) : 0.0f;
    if (projection.Get(3, 3) == 1.0f)
    {
        p.minSizeConstant = m_Settings.minParticleSize * widthUnit;
        p.maxSizeConstant = m_Settings.maxParticleSize * widthUnit;
    }
    else
    {
        p.minSizeFactor = -m_Settings.minParticleSize * widthUnit;
        p.maxSizeFactor = -m_Settings.maxParticleSize * widthUnit;
    }
    int tx = 1, ty = 1;
    system.GetTextureSheetTiles(tx, ty);
    p.tilesX = uint16_t(std::clamp(tx, 1, 0xFFFF));
    p.tilesYAndFramesFlag = uint16_t(std::clamp(ty, 1, 0x7FFF));
}

void ParticleSystemRenderer::RunPrepareJob(void* data, unsigned index)
{
    ParticleSystemRenderer& r = *static_cast<ParticleSystemRenderer**>(data)[index];
    const ParticleSystem& system = *r.GetParticleSystem();
    PrepareGeometryJob(system, const_cast<ParticleSystem&>(system).GetParticleBuffer(), r.m_Frame, r.m_Settings, r.m_Values);
}

void ParticleSystemRenderer::PrepareRenderers(BaseRenderer* const* renderers, int count, Camera* camera)
{
    if (camera != nullptr)
        PrepareRenderersForView(renderers, count, camera->GetWorldToCameraMatrix(), camera->GetProjectionMatrix(), camera->GetVelocity());
}

namespace
{
// One renderer's billboards for its geometry jobs: what they read, captured on the main thread
// (one reference to the main buffer), and the per-particle values the first of them computes
// (with the sort). Its parts' jobs share it; the last to end frees it.
struct BillboardRenderJob
{
    ParticleRenderParams params;
    ParticleRendererSettings settings;
    ParticleRenderValues values;
    ParticleBuffer* buffer = nullptr;
    // For its render-side modules: a system waits for the render fence before it changes or dies.
    const ParticleSystem* system = nullptr;
    uint32_t count = 0;
    bool withFrames = false;
    std::once_flag prepared;
    std::atomic<int> parts{0};
};

void ReleaseBillboardRenderJob(BillboardRenderJob* job)
{
    if (job->parts.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    job->values.Free();
    ReleaseParticleBuffer(job->buffer);
    job->~BillboardRenderJob();
    ZAVEL_FREE(kMemTempJobAlloc, job);
}

// One geometry job: a part of a renderer's quads, or (no renderer) a chunk's quad-index list.
struct ParticleGeometryJob
{
    BillboardRenderJob* renderer = nullptr;
    uint32_t first = 0, quads = 0;
};

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b) { return std::equal(a.GetPtr(), a.GetPtr() + 16, b.GetPtr()); }

// The device's indexed chunks hold at most 65536 vertices: 16384 quads.
constexpr uint32_t kQuadsPerChunk = 16384;

// Where the geometry jobs of the last preparation find their records and receive their
// destinations: they read them until the render fence, so these outlive the preparation (main
// thread; refilled by the next preparation, after the fence).
dynamic_array<ParticleGeometryJob>* s_GeometryJobs = nullptr;
dynamic_array<GfxAsyncOutput>* s_JobOutputs = nullptr;

void ReleaseJobStorage()
{
    delete s_JobOutputs;
    s_JobOutputs = nullptr;
    delete s_GeometryJobs;
    s_GeometryJobs = nullptr;
}
} // namespace

bool ParticleSystemRenderer::HasPreparedGeometry() const
{
    if (!m_Prepared || m_GeometryParts.empty() || !IsGfxDevice())
        return false;
    const DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    for (const GeometryPart& part : m_GeometryParts)
        if (!vbo.IsHandleValid(part.chunk))
            return false;
    return true;
}

void ParticleSystemRenderer::RunGeometryJob(GfxAsyncOutput* output, void* jobData)
{
    const ParticleGeometryJob& job = *static_cast<const ParticleGeometryJob*>(jobData);
    if (job.renderer == nullptr)
    {
        if (output->indices != nullptr)
            WriteQuadIndices(static_cast<uint16_t*>(output->indices), int(job.quads));
        return;
    }
    BillboardRenderJob& r = *job.renderer;
    if (output->vertices != nullptr)
    {
        // The renderer's parts lie in chunks one after the other: the first sorts and evaluates.
        std::call_once(r.prepared, [&r] {
            r.values.Allocate(r.count, r.withFrames);
            PrepareGeometryJob(*r.system, *r.buffer, r.params, r.settings, r.values);
        });
        GenerateBillboardGeometryRange(r.params, r.settings, *r.buffer, r.values, job.first, job.quads,
                                       static_cast<ParticleBillboardVertex*>(output->vertices));
    }
    ReleaseBillboardRenderJob(&r);
}

void ParticleSystemRenderer::BuildGeometry(GfxDevice& device, ParticleSystemRenderer* const* renderers, int count,
                                           const Matrix4x4f& worldToCamera, const Matrix4x4f& projection,
                                           const Vector3f& cameraVelocity, dynamic_array<uint32_t>& fences)
{
    AsyncGeometry& async = device.GetAsyncGeometry();
    const bool nativeQuads = GetGraphicsCapabilities() != nullptr && GetGraphicsCaps().hasNativeQuads;
    // The parts of all renderers in order, packed into chunks of at most 16384 quads.
    struct Pending
    {
        ParticleSystemRenderer* renderer;
        BillboardRenderJob* job;
        uint32_t first, quads;
    };
    dynamic_array<Pending> parts(kMemTempJobAlloc);
    for (int i = 0; i < count; ++i)
    {
        ParticleSystemRenderer* r = renderers[i];
        ParticleSystem& system = *r->GetParticleSystem();
        r->m_GeometryParts.clear();
        r->m_GeometryCamera = worldToCamera;
        auto* job = new (ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(BillboardRenderJob))) BillboardRenderJob();
        r->PrepareRenderParams(system, worldToCamera, projection, cameraVelocity, job->params);
        job->settings = r->m_Settings;
        job->buffer = RetainParticleBuffer(&system.GetParticleBuffer());
        job->system = &system;
        job->count = uint32_t(r->m_PreparedCount);
        job->withFrames = system.GetUVModule().enabled;
        const uint32_t n = job->count;
        for (uint32_t first = 0; first < n; first += kQuadsPerChunk)
        {
            parts.push_back(Pending{r, job, first, std::min(kQuadsPerChunk, n - first)});
            job->parts.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Every chunk's records, with one quad-index list each at most: sized once, so that the
    // addresses the jobs hold stay.
    s_GeometryJobs->clear();
    s_GeometryJobs->resize_initialized(2 * parts.size());
    s_JobOutputs->resize_initialized(s_JobOutputs->size() + 2 * parts.size());
    size_t record = 0, output = s_JobOutputs->size() - 2 * parts.size();
    dynamic_array<GfxAsyncDynamicCommand> commands(kMemTempJobAlloc);
    size_t next = 0;
    while (next < parts.size())
    {
        size_t end = next;
        uint32_t quads = 0, largest = 0;
        while (end < parts.size() && quads + parts[end].quads <= kQuadsPerChunk)
        {
            quads += parts[end].quads;
            largest = std::max(largest, parts[end].quads);
            ++end;
        }
        const size_t inChunk = end - next;
        const bool list = !nativeQuads;
        const size_t firstOutput = output;
        commands.clear();
        const uint32_t fence = async.AllocateCommandID();
        for (size_t k = 0; k < inChunk; ++k)
        {
            const Pending& part = parts[next + k];
            (*s_GeometryJobs)[record] = ParticleGeometryJob{part.job, part.first, part.quads};
            GfxAsyncDynamicCommand command;
            command.id = fence;
            command.output = &(*s_JobOutputs)[output++];
            command.jobData = &(*s_GeometryJobs)[record++];
            command.vertexStride = sizeof(ParticleBillboardVertex);
            command.vertexCount = 4 * part.quads;
            commands.push_back(command);
        }
        if (list)
        {
            (*s_GeometryJobs)[record] = ParticleGeometryJob{nullptr, 0, largest};
            GfxAsyncDynamicCommand command;
            command.id = fence;
            command.output = &(*s_JobOutputs)[output++];
            command.jobData = &(*s_GeometryJobs)[record++];
            command.vertexStride = sizeof(ParticleBillboardVertex);
            command.indexCount = 6 * largest;
            commands.push_back(command);
        }
        // The previous chunk, when its jobs still fill it, is closed first (the device waits).
        DynamicVBOChunkHandle chunk;
        async.ExecuteAsyncWithDynamicGeometry(&RunGeometryJob, commands.data(), int(commands.size()),
                                              nativeQuads ? kPrimitiveQuads : kPrimitiveTriangles, &chunk);
        fences.push_back(fence);
        if (chunk.id < 0)
        {
            // No chunk (already reported) and no jobs: those renderers' draws write their quads.
            for (size_t k = 0; k < inChunk; ++k)
                ReleaseBillboardRenderJob(parts[next + k].job);
            next = end;
            continue;
        }
        const GfxAsyncOutput& listOutput = (*s_JobOutputs)[firstOutput + inChunk];
        const uint32_t indexByte = list && chunk.indexData != nullptr && listOutput.indices != nullptr
                                       ? uint32_t(static_cast<uint16_t*>(listOutput.indices) - chunk.indexData) * 2u
                                       : 0u;
        for (size_t k = 0; k < inChunk; ++k)
        {
            // The jobs may be running: only the destinations the device gave them are read.
            const GfxAsyncOutput& out = (*s_JobOutputs)[firstOutput + k];
            if (out.vertices == nullptr)
                continue;
            GeometryPart written;
            written.chunk = chunk;
            written.vertexByte = uint32_t(static_cast<uint8_t*>(out.vertices) - chunk.vertexData);
            written.indexByte = indexByte;
            written.quads = parts[next + k].quads;
            written.indexed = list;
            parts[next + k].renderer->m_GeometryParts.push_back(written);
        }
        next = end;
    }
    for (int i = 0; i < count; ++i)
    {
        ParticleSystemRenderer* r = renderers[i];
        uint32_t written = 0;
        for (const GeometryPart& part : r->m_GeometryParts)
            written += part.quads;
        if (written != uint32_t(r->m_PreparedCount))
            r->DropPreparedFrame(); // some part found no room: the draw writes them all
    }
}

void ParticleSystemRenderer::DrawPreparedGeometry(GfxDevice& device)
{
    DynamicVBO& vbo = device.GetDynamicVBO();
    const ChannelAssignment channels = StandardChannelAssignment(kBillboardChannels);
    VertexDeclaration* declaration = device.GetVertexDeclaration(BillboardLayout());
    // World-space vertices: every billboard renderer is drawn with the identity matrix.
    device.SetWorldMatrix(Matrix4x4f());
    for (const GeometryPart& part : m_GeometryParts)
    {
        DynamicVBODrawParams params;
        params.stride = sizeof(ParticleBillboardVertex);
        params.firstVertexByte = part.vertexByte;
        params.vertexCount = part.quads * 4;
        if (part.indexed)
        {
            params.firstIndexByte = part.indexByte;
            params.indexCount = part.quads * 6;
        }
        vbo.DrawChunk(part.chunk, channels, kBillboardChannels, declaration, &params);
    }
}

void ParticleSystemRenderer::PrepareRenderersForView(BaseRenderer* const* renderers, int count, const Matrix4x4f& worldToCamera,
                                                     const Matrix4x4f& projection, const Vector3f& cameraVelocity)
{
    if (count <= 0)
        return;
    // The sort reorders the buffers: the update jobs (and an earlier preparation's geometry
    // jobs) must be done with them.
    ParticleSystem::SyncJobs();
    GfxDevice* device = IsGfxDevice() ? &GetGfxDevice() : nullptr;
    dynamic_array<ParticleSystemRenderer*> ready(kMemTempJobAlloc);
    dynamic_array<ParticleSystemRenderer*> meshes(kMemTempJobAlloc);
    for (int i = 0; i < count; ++i)
    {
        auto* r = dynamic_cast<ParticleSystemRenderer*>(renderers[i]);
        if (r == nullptr)
            continue;
        if (r->m_Settings.renderMode == kParticleRenderMesh)
        {
            // Mesh particles already written for this view in this frame, of the same particles,
            // are drawn again.
            ParticleSystem* system = r->GetParticleSystem();
            if (device != nullptr && r->HasPreparedMeshGeometry(worldToCamera) && system != nullptr &&
                system->GetParticleCount() == r->m_MeshFrame->count)
                continue;
            r->DropPreparedFrame();
            if (device != nullptr && system != nullptr && system->GetParticleCount() > 0)
                meshes.push_back(r);
            continue;
        }
        // Quads already written for this view in this frame, of the same particles, are drawn again.
        ParticleSystem* current = r->GetParticleSystem();
        if (device != nullptr && r->HasPreparedGeometry() && SameMatrix(r->m_GeometryCamera, worldToCamera) && current != nullptr &&
            current->GetParticleCount() == r->m_PreparedCount && r->m_PreparedFrame == DynamicVBO::GetCurrentFrame())
            continue;
        r->DropPreparedFrame();
        ParticleSystem* system = r->GetParticleSystem();
        if (system == nullptr || system->GetParticleCount() == 0)
            continue;
        // Two renderers of one system would sort the same buffer at once: keep one.
        bool shared = false;
        for (ParticleSystemRenderer* other : ready)
            shared = shared || other->GetParticleSystem() == system;
        if (shared)
            continue;
        r->m_PreparedCount = system->GetParticleCount();
        r->m_Prepared = true;
        r->m_PreparedFrame = DynamicVBO::GetCurrentFrame();
        ready.push_back(r);
    }
    if (device == nullptr)
    {
        // Nothing to write into: the view parameters, sort and values are kept for the draw.
        for (ParticleSystemRenderer* r : ready)
        {
            ParticleSystem& system = *r->GetParticleSystem();
            r->PrepareRenderParams(system, worldToCamera, projection, cameraVelocity, r->m_Frame);
            r->m_Values.Allocate(uint32_t(r->m_PreparedCount), system.GetUVModule().enabled);
        }
        JobFence fence;
        ScheduleJobForEach(fence, &RunPrepareJob, ready.data(), int(ready.size()));
        CompleteJobFence(fence);
        return;
    }
    if (meshes.empty() && ready.empty())
        return;
    // Room for every job's destinations at once: the running jobs hold their addresses.
    size_t outputs = meshes.size();
    for (ParticleSystemRenderer* r : ready)
        outputs += 2 * ((r->m_PreparedCount + kQuadsPerChunk - 1) / kQuadsPerChunk);
    if (s_JobOutputs == nullptr)
    {
        s_JobOutputs = new dynamic_array<GfxAsyncOutput>(kMemRenderer);
        s_GeometryJobs = new dynamic_array<ParticleGeometryJob>(kMemRenderer);
    }
    s_JobOutputs->clear();
    s_JobOutputs->reserve(outputs);
    dynamic_array<uint32_t> fences(kMemTempJobAlloc);
    if (!meshes.empty())
        BuildMeshGeometry(*device, meshes.data(), int(meshes.size()), worldToCamera, fences);
    if (!ready.empty())
        BuildGeometry(*device, ready.data(), int(ready.size()), worldToCamera, projection, cameraVelocity, fences);
    // The jobs run on: the next update, draw or script access waits for them.
    if (!fences.empty())
        ParticleSystem::SetRenderFence(*device, fences.data(), int(fences.size()));
}

void ParticleSystemRenderer::DrawParticles(GfxDevice& device)
{
    ParticleSystem* system = GetParticleSystem();
    if (system == nullptr)
        return;
    ParticleSystem::SyncJobs();
    if (m_Settings.renderMode == kParticleRenderMesh)
    {
        if (m_MeshFrame != nullptr && m_MeshFrame->count == system->GetParticleCount() && HasPreparedMeshGeometry(m_MeshFrame->camera))
        {
            // Kept for the frame: a second draw of the same view draws the same vertices.
            DrawPreparedMeshGeometry(device);
            return;
        }
        DropPreparedFrame();
        DrawMeshParticles(device, *system);
        return;
    }
    ParticleBuffer& buffer = system->GetParticleBuffer();
    const size_t n = buffer.Count();
    if (n == 0)
    {
        DropPreparedFrame();
        return;
    }
    if (m_PreparedCount == n && m_PreparedFrame == DynamicVBO::GetCurrentFrame() && HasPreparedGeometry())
    {
        // Kept for the frame: a second draw of the same view draws the same quads.
        DrawPreparedGeometry(device);
        return;
    }
    // Drawn without a culling pass (or the particles changed since): prepare for the device's view.
    if (!m_Prepared || m_PreparedCount != n || m_PreparedFrame != DynamicVBO::GetCurrentFrame() || !m_GeometryParts.empty())
    {
        DropPreparedFrame();
        PrepareRenderParams(*system, device.GetViewMatrix(), device.GetProjectionMatrix(), Vector3f(0, 0, 0), m_Frame);
        m_Values.Allocate(uint32_t(n), system->GetUVModule().enabled);
        PrepareGeometryJob(*system, buffer, m_Frame, m_Settings, m_Values);
    }

    DynamicVBO& vbo = device.GetDynamicVBO();
    const ChannelAssignment channels = StandardChannelAssignment(kBillboardChannels);
    VertexDeclaration* declaration = device.GetVertexDeclaration(BillboardLayout());
    device.SetWorldMatrix(Matrix4x4f());
    // One chunk per 16384 particles: each chunk's indices start at its own first vertex.
    for (size_t first = 0; first < n; first += kParticlesPerChunk)
    {
        const uint32_t count = uint32_t(std::min<size_t>(kParticlesPerChunk, n - first));
        DynamicVBOChunkHandle chunk;
        if (!vbo.GetChunk(sizeof(ParticleBillboardVertex), count * 4, count * 6, kPrimitiveTriangles, chunk))
            break;
        GenerateBillboardGeometryRange(m_Frame, m_Settings, buffer, m_Values, first, count,
                                       reinterpret_cast<ParticleBillboardVertex*>(chunk.vertexData));
        WriteQuadIndices(chunk.indexData, int(count));
        vbo.ReleaseChunk(chunk, count * 4, count * 6);
        vbo.DrawChunk(chunk, channels, kBillboardChannels, declaration);
    }
    DropPreparedFrame();
}

int PickParticleMesh(uint32_t randomSeed, int meshCount)
{
    if (meshCount <= 1)
        return 0;
    ParticleRandom random(randomSeed - 1135456673u);
    const float r = random.NextFloat();
    for (int j = 0; j < meshCount; ++j)
        if (float(j) / float(meshCount) <= r && r <= float(j + 1) / float(meshCount))
            return j;
    return meshCount - 1;
}

void ParticleSystemRenderer::PlanMeshBatches(const ParticleBuffer& buffer, MeshBatchPlan& plan) const
{
    plan = MeshBatchPlan();
    int meshCount = 0;
    while (meshCount < 4 && m_CachedMeshes[meshCount] != nullptr && m_CachedMeshes[meshCount]->GetVertexCount() > 0)
        ++meshCount;
    plan.meshCount = uint16_t(meshCount);
    if (meshCount == 0)
        return;
    for (int j = 0; j < meshCount; ++j)
        plan.maxVertexCount = std::max(plan.maxVertexCount, int(m_CachedMeshes[j]->GetVertexCount()));
    const int n = int(buffer.Count());
    int vertices = 0, indices = 0, batchStart = 0;
    for (int i = 0; i < n; ++i)
    {
        const int j = PickParticleMesh(buffer.randomSeed[size_t(i)], meshCount);
        const int v = int(m_CachedMeshes[j]->GetVertexCount()), x = int(m_MeshIndices[j].size());
        if (v >= MeshBatchPlan::kMaxBatchVertices)
        {
            // A mesh that alone fills a batch cannot be drawn at all.
            plan.batchCount = 0;
            plan.truncated = true;
            break;
        }
        if (vertices - batchStart + v >= MeshBatchPlan::kMaxBatchVertices)
        {
            plan.endParticle[plan.batchCount] = i;
            plan.endVertex[plan.batchCount] = vertices;
            plan.endIndex[plan.batchCount] = indices;
            ++plan.batchCount;
            batchStart = vertices;
            if (plan.batchCount == MeshBatchPlan::kMaxBatches)
            {
                plan.truncated = true;
                break;
            }
        }
        vertices += v;
        indices += x;
    }
    if (plan.truncated)
    {
        // Once per renderer: the same frame repeats every frame.
        if (!m_ReportedTooManyVertices)
            ReportLogMessage("Mesh particle system has too many vertices - some particles will be ignored", 0, __FILE__, __LINE__,
                             kLogModeScriptingWarning, GetInstanceID());
        m_ReportedTooManyVertices = true;
        return;
    }
    plan.endParticle[plan.batchCount] = n;
    plan.endVertex[plan.batchCount] = vertices;
    plan.endIndex[plan.batchCount] = indices;
    ++plan.batchCount;
}

bool ParticleSystemRenderer::PlanMeshFrame(const ParticleSystem& system, MeshParticleFrame& f) const
{
    const ParticleBuffer& buffer = system.GetParticleBuffer();
    MeshBatchPlan& plan = f.plan;
    PlanMeshBatches(buffer, plan);
    if (plan.meshCount == 0 || plan.batchCount == 0)
        return false;
    // What each mesh brings: normals and tangents only when the first mesh has them, texture
    // channels up to the highest any mesh has, each as wide as the widest mesh's (at least 2).
    const uint32_t firstMask = m_CachedMeshes[0]->GetChannelMask();
    f.withTangents = (firstMask & (1u << kShaderChannelTangent)) != 0;
    f.withNormals = f.withTangents || (firstMask & (1u << kShaderChannelNormal)) != 0;
    for (int j = 0; j < plan.meshCount; ++j)
    {
        const VertexData& data = m_CachedMeshes[j]->GetVertexData();
        if (data.GetVertexCount() == 0 || data.GetDataPtr() == nullptr)
            continue;
        for (int c = 0; c < 4; ++c)
        {
            const int dim = std::min<int>(data.GetChannel(kShaderChannelTexCoord0 + c).dimension, 4);
            if (dim == 0)
                continue;
            f.uvCount = std::max(f.uvCount, c + 1);
            f.uvWidth[c] = std::max(f.uvWidth[c], dim);
        }
    }
    f.sheet = system.GetUVModule().enabled;
    system.GetTextureSheetTiles(f.tilesX, f.tilesY);
    f.tilesX = std::max(f.tilesX, 1);
    f.tilesY = std::max(f.tilesY, 1);
    f.simToWorld = system.GetSettings().moveWithTransform ? system.GetState().localToWorld : Matrix4x4f();
    f.emitterScale = system.GetState().emitterScale;
    f.pivot = m_Settings.pivot;

    // One stream in channel order: position, normal, colour, texture coordinates, tangent.
    ChannelFormat formats[kShaderChannelCount];
    for (int c = 0; c < kShaderChannelCount; ++c)
        formats[c] = kDefaultChannelFormats[c];
    uint32_t& mask = f.mask;
    mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
    if (f.withNormals)
        mask |= 1u << kShaderChannelNormal;
    for (int c = 0; c < f.uvCount; ++c)
    {
        formats[kShaderChannelTexCoord0 + c] = ChannelFormat{kChannelFormatFloat, uint8_t(f.uvWidth[c])};
        mask |= 1u << (kShaderChannelTexCoord0 + c);
    }
    if (f.withTangents)
        mask |= 1u << kShaderChannelTangent;
    VertexChannelsLayout& layout = f.layout;
    f.stride = uint8_t(VertexData::CalculateSingleStreamLayout(mask, formats, layout.channels));
    f.colorOffset = layout.channels[kShaderChannelColor].offset;
    for (int c = 0; c < f.uvCount; ++c)
        f.uvOffset[c] = layout.channels[kShaderChannelTexCoord0 + c].offset;
    f.tangentOffset = layout.channels[kShaderChannelTangent].offset;
    return true;
}

namespace
{
// One channel of a mesh's vertices in the given format, elementBytes apart; false when the mesh
// lacks it or it cannot be converted.
bool CopyVertexChannel(const VertexData& source, int channel, uint8_t format, uint8_t dimension, void* out, size_t elementBytes)
{
    if (source.GetChannel(channel).dimension == 0 || source.GetDataPtr() == nullptr)
        return false;
    ChannelFormat formats[kShaderChannelCount] = {};
    formats[channel] = {format, dimension};
    VertexData scratch;
    scratch.Resize(source.GetVertexCount(), 1u << channel, 0, kStreamLayoutSingle, formats);
    if (!CopyChannels(source.GetVertexCount(), 1u << channel, source, scratch))
        return false;
    StrideIterator<uint8_t> it = scratch.MakeStrideIterator<uint8_t>(channel);
    for (uint32_t i = 0; i < source.GetVertexCount(); ++i)
        std::memcpy(static_cast<uint8_t*>(out) + i * elementBytes, &it[i], elementBytes);
    return true;
}

template<class T>
StrideIterator<T> FloatChannel(const VertexData& data, int channel, int minDimension)
{
    const ChannelInfo& c = data.GetChannel(channel);
    if (c.format != kChannelFormatFloat || c.dimension < minDimension || c.dimension == 0 || data.GetDataPtr() == nullptr)
        return StrideIterator<T>();
    return data.MakeStrideIterator<T>(channel);
}

// The meshes' vertices the particles copy, read from their shared data, and each particle's
// colour, size and sheet frame: the work of the geometry job (or of a draw without one).
void FillMeshFrame(MeshParticleFrame& f, const SharedMeshData* const* meshData, const ParticleSystem& system)
{
    f.meshes.resize(f.plan.meshCount);
    for (int j = 0; j < f.plan.meshCount; ++j)
    {
        const VertexData& data = meshData[j]->m_VertexData;
        MeshParticleFrame::MeshSource& m = f.meshes[size_t(j)];
        const uint32_t count = data.GetVertexCount();
        m.positions.assign(count, Vector3f(0, 0, 0));
        if (StrideIterator<Vector3f> positions = FloatChannel<Vector3f>(data, kShaderChannelVertex, 3); !positions.IsNull())
            for (uint32_t v = 0; v < count; ++v)
                m.positions[v] = positions[v];
        StrideIterator<Vector3f> normals = FloatChannel<Vector3f>(data, kShaderChannelNormal, 3);
        if (f.withNormals && !normals.IsNull())
        {
            m.normals.resize(count);
            for (uint32_t v = 0; v < count; ++v)
                m.normals[v] = normals[v];
        }
        StrideIterator<Vector4f> tangents = FloatChannel<Vector4f>(data, kShaderChannelTangent, 4);
        if (f.withTangents && !tangents.IsNull())
        {
            m.tangents.resize(count);
            for (uint32_t v = 0; v < count; ++v)
                m.tangents[v] = tangents[v];
        }
        if (data.GetChannelMask() & (1u << kShaderChannelColor))
        {
            m.colors.resize(count);
            if (count == 0 || !CopyVertexChannel(data, kShaderChannelColor, kChannelFormatColor, 4, m.colors.data(), 4))
                m.colors.clear();
        }
        for (int c = 0; c < 4; ++c)
        {
            const int dim = std::min<int>(data.GetChannel(kShaderChannelTexCoord0 + c).dimension, 4);
            if (dim == 0 || count == 0)
                continue;
            m.uvs[c].resize(size_t(count) * size_t(dim));
            if (!CopyVertexChannel(data, kShaderChannelTexCoord0 + c, kChannelFormatFloat, uint8_t(dim), m.uvs[c].data(), 4 * size_t(dim)))
            {
                m.uvs[c].clear();
                continue;
            }
            m.uvDims[c] = dim;
        }
    }
    const size_t n = system.GetParticleBuffer().Count();
    f.values.Allocate(uint32_t(n), f.sheet);
    system.EvaluateRenderValues(f.values.colors, f.values.sizes, f.sheet ? f.values.frames : nullptr, 0, n);
}
// A mesh particle turns by its own angles (x, y and z in the transform's order with 3D
// rotation), or by its z angle about its axis of rotation: unlike a quad, whose angles turn it
// on the screen the other way.
Matrix3x3f MeshParticleRotation(const ParticleBuffer& b, size_t i)
{
    Quaternionf q;
    if (b.uses3DRotation)
        q = EulerToQuaternion(Vector3f(b.rotationX[i], b.rotationY[i], b.rotationZ[i]), kOrderZXY);
    else
    {
        Vector3f axis = b.usesAxisOfRotation ? b.axisOfRotation[i] : Vector3f(0, 1, 0);
        const float length = Magnitude(axis);
        axis = length > 1e-5f ? axis / length : Vector3f(0, 1, 0);
        const float half = 0.5f * b.rotationZ[i];
        const float sinHalf = std::sin(half);
        q = Quaternionf(axis.x * sinHalf, axis.y * sinHalf, axis.z * sinHalf, std::cos(half));
    }
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    return m;
}
} // namespace
// Each particle's copy of its mesh in one batch: vertices from out, indices counted from the
// batch's first vertex.
static void WriteMeshParticleBatch(const MeshParticleFrame& f, const ParticleBuffer& buffer, int batch, uint8_t* out, uint16_t* outIndex)
{
    uint32_t base = 0;
    const int first = f.FirstParticle(batch);
    for (int i = first; i < f.plan.endParticle[batch]; ++i)
    {
        const int j = PickParticleMesh(buffer.randomSeed[size_t(i)], f.plan.meshCount);
        const MeshParticleFrame::MeshSource& m = f.meshes[size_t(j)];
        const Matrix3x3f rotation = MeshParticleRotation(buffer, size_t(i));
        const float size = f.values.sizes[i];
        // The pivot moves the mesh in its own space (its y and z swapped, z negated), then
        // the particle's size and the emitter's scale apply to mesh and pivot alike.
        const Vector3f pivot(f.pivot.x * size, -f.pivot.z * size, f.pivot.y * size);
        const Vector3f scale = f.emitterScale * size;
        const Color32 particleColor = Color32::FromPacked(f.values.colors[i]);
        // The particle's tile of the texture sheet (rows counted from the top).
        float tileU = 0.0f, tileV = 0.0f, blend = 0.0f;
        if (f.sheet)
        {
            const float e = f.values.frames[i] * float(f.tilesX * f.tilesY);
            const int tile = e > 0.0f ? std::min(int(e), f.tilesX * f.tilesY - 1) : 0;
            tileU = float(tile % f.tilesX);
            tileV = 1.0f - 1.0f / float(f.tilesY) - float(tile / f.tilesX) / float(f.tilesY);
            blend = e > 0.0f ? e - float(tile) : 0.0f;
        }
        for (size_t v = 0; v < m.positions.size(); ++v, out += f.stride)
        {
            const Vector3f local = buffer.position[size_t(i)] + rotation.MultiplyVector3(Scale(m.positions[v] + pivot, scale));
            const Vector3f position = f.simToWorld.MultiplyPoint3(local);
            std::memcpy(out, &position, 12);
            if (f.withNormals)
            {
                const Vector3f normal = m.normals.empty() ? Vector3f(0, 0, 0)
                                                          : NormalizeSafe(f.simToWorld.MultiplyVector3(rotation.MultiplyVector3(m.normals[v])));
                std::memcpy(out + 12, &normal, 12);
            }
            uint32_t color = f.values.colors[i];
            if (!m.colors.empty())
            {
                const Color32 c = Color32::FromPacked(m.colors[v]);
                color = Color32(uint8_t(particleColor.r * (c.r + 1) >> 8), uint8_t(particleColor.g * (c.g + 1) >> 8),
                                uint8_t(particleColor.b * (c.b + 1) >> 8), uint8_t(particleColor.a * (c.a + 1) >> 8))
                            .GetPacked();
            }
            std::memcpy(out + f.colorOffset, &color, 4);
            for (int c = 0; c < f.uvCount; ++c)
            {
                float uv[4] = {0, 0, 0, 0};
                for (int k = 0; k < m.uvDims[c]; ++k)
                    uv[k] = m.uvs[c][v * size_t(m.uvDims[c]) + size_t(k)];
                if (f.sheet && c == 0)
                {
                    uv[0] = (uv[0] + tileU) / float(f.tilesX);
                    uv[1] = uv[1] / float(f.tilesY) + tileV;
                    // A channel of three or more components carries the blend towards the next frame.
                    if (m.uvDims[0] >= 3)
                        uv[2] = blend;
                }
                std::memcpy(out + f.uvOffset[c], uv, size_t(4 * f.uvWidth[c]));
            }
            if (f.withTangents)
            {
                Vector4f tangent(0, 0, 0, 0);
                if (!m.tangents.empty())
                {
                    const Vector4f& t = m.tangents[v];
                    const Vector3f axis = NormalizeSafe(f.simToWorld.MultiplyVector3(rotation.MultiplyVector3(Vector3f(t.x, t.y, t.z))));
                    tangent = Vector4f(axis.x, axis.y, axis.z, t.w);
                }
                std::memcpy(out + f.tangentOffset, &tangent, 16);
            }
        }
        for (uint16_t index : m.indices)
            *outIndex++ = uint16_t(base + index);
        base += uint32_t(m.positions.size());
    }
}

namespace
{
// The set-up both mesh-particle draws share: the layout's channels and declaration and the
// identity world matrix (the vertices are in world space); then draw(vbo, batch, channels,
// declaration) for each batch that holds triangles, until it answers false.
template<class DrawBatch>
void DrawMeshBatches(GfxDevice& device, const MeshParticleFrame& f, DrawBatch&& draw)
{
    const ChannelAssignment channels = StandardChannelAssignment(f.mask);
    VertexDeclaration* declaration = device.GetVertexDeclaration(f.layout);
    DynamicVBO& vbo = device.GetDynamicVBO();
    device.SetWorldMatrix(Matrix4x4f());
    for (int batch = 0; batch < f.plan.batchCount; ++batch)
        if (f.Drawn(batch) && !draw(vbo, batch, channels, declaration))
            return;
}

// One mesh-particle geometry job: what it reads, captured on the main thread (one reference to
// the main buffer and one to each mesh's shared data), and the frame it fills and writes from.
// The job frees it.
struct MeshParticleJob
{
    MeshParticleFrame frame;
    SharedMeshData* meshData[4] = {};
    ParticleBuffer* buffer = nullptr;
    // For its render-side modules: a system waits for the render fence before it changes or dies.
    const ParticleSystem* system = nullptr;
};

void FreeMeshParticleJob(MeshParticleJob* job)
{
    for (SharedMeshData* data : job->meshData)
        if (data != nullptr)
            data->Release();
    ReleaseParticleBuffer(job->buffer);
    job->~MeshParticleJob();
    ZAVEL_FREE(kMemTempJobAlloc, job);
}
} // namespace

void ParticleSystemRenderer::DrawMeshParticles(GfxDevice& device, ParticleSystem& system)
{
    MeshParticleFrame f;
    if (!PlanMeshFrame(system, f))
        return;
    const SharedMeshData* meshData[4] = {};
    f.meshes.resize(f.plan.meshCount);
    for (int j = 0; j < f.plan.meshCount; ++j)
    {
        meshData[j] = &m_CachedMeshes[j]->GetSharedData();
        f.meshes[size_t(j)].indices.assign(m_MeshIndices[j].begin(), m_MeshIndices[j].end());
    }
    FillMeshFrame(f, meshData, system);
    DrawMeshBatches(device, f, [&](DynamicVBO& vbo, int batch, const ChannelAssignment& channels, VertexDeclaration* declaration) {
        const uint32_t vertexCount = uint32_t(f.plan.endVertex[batch] - f.FirstVertex(batch));
        const uint32_t indexCount = uint32_t(f.plan.endIndex[batch] - f.FirstIndex(batch));
        DynamicVBOChunkHandle chunk;
        if (!vbo.GetChunk(f.stride, vertexCount, indexCount, kPrimitiveTriangles, chunk))
            return false;
        WriteMeshParticleBatch(f, system.GetParticleBuffer(), batch, chunk.vertexData, chunk.indexData);
        vbo.ReleaseChunk(chunk, vertexCount, indexCount);
        vbo.DrawChunk(chunk, channels, f.mask, declaration);
        return true;
    });
}

bool ParticleSystemRenderer::HasPreparedMeshGeometry(const Matrix4x4f& worldToCamera) const
{
    return m_MeshFrame != nullptr && m_MeshFrame->written && m_MeshFrame->frame == DynamicVBO::GetCurrentFrame() && IsGfxDevice() &&
           SameMatrix(m_MeshFrame->camera, worldToCamera) && GetGfxDevice().GetDynamicVBO().IsHandleValid(m_MeshFrame->chunk);
}

void ParticleSystemRenderer::RunMeshGeometryJob(GfxAsyncOutput* output, void* jobData)
{
    auto* job = static_cast<MeshParticleJob*>(jobData);
    if (output->vertices != nullptr && output->indices != nullptr)
    {
        MeshParticleFrame& f = job->frame;
        FillMeshFrame(f, job->meshData, *job->system);
        for (int batch = 0; batch < f.plan.batchCount; ++batch)
            if (f.Drawn(batch))
                WriteMeshParticleBatch(f, *job->buffer, batch, static_cast<uint8_t*>(output->vertices) + size_t(f.FirstVertex(batch)) * f.stride,
                                       static_cast<uint16_t*>(output->indices) + f.FirstIndex(batch));
    }
    FreeMeshParticleJob(job);
}

void ParticleSystemRenderer::BuildMeshGeometry(GfxDevice& device, ParticleSystemRenderer* const* renderers, int count,
                                               const Matrix4x4f& worldToCamera, dynamic_array<uint32_t>& fences)
{
    // The plans and layouts here; the mesh copies, per-particle values and vertices in the jobs.
    dynamic_array<ParticleSystemRenderer*> drawn(kMemTempJobAlloc);
    dynamic_array<MeshParticleJob*> jobs(kMemTempJobAlloc);
    for (int i = 0; i < count; ++i)
    {
        ParticleSystemRenderer* r = renderers[i];
        ParticleSystem& system = *r->GetParticleSystem();
        auto frame = std::make_unique<MeshParticleFrame>();
        // Meshes without triangles draw nothing: no room is taken for them.
        if (!r->PlanMeshFrame(system, *frame) || frame->plan.endIndex[frame->plan.batchCount - 1] == 0)
            continue;
        frame->camera = worldToCamera;
        frame->count = system.GetParticleCount();
        frame->frame = DynamicVBO::GetCurrentFrame();
        auto* job = new (ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(MeshParticleJob))) MeshParticleJob();
        job->frame.plan = frame->plan;
        job->frame.withNormals = frame->withNormals;
        job->frame.withTangents = frame->withTangents;
        job->frame.sheet = frame->sheet;
        job->frame.uvCount = frame->uvCount;
        std::copy(frame->uvWidth, frame->uvWidth + 4, job->frame.uvWidth);
        job->frame.tilesX = frame->tilesX;
        job->frame.tilesY = frame->tilesY;
        job->frame.simToWorld = frame->simToWorld;
        job->frame.emitterScale = frame->emitterScale;
        job->frame.pivot = frame->pivot;
        job->frame.stride = frame->stride;
        job->frame.colorOffset = frame->colorOffset;
        std::copy(frame->uvOffset, frame->uvOffset + 4, job->frame.uvOffset);
        job->frame.tangentOffset = frame->tangentOffset;
        job->frame.meshes.resize(frame->plan.meshCount);
        for (int j = 0; j < frame->plan.meshCount; ++j)
        {
            job->meshData[j] = r->m_CachedMeshes[j]->AcquireSharedMeshData();
            job->frame.meshes[size_t(j)].indices.assign(r->m_MeshIndices[j].begin(), r->m_MeshIndices[j].end());
        }
        job->buffer = RetainParticleBuffer(&system.GetParticleBuffer());
        job->system = &system;
        r->m_MeshFrame = std::move(frame);
        drawn.push_back(r);
        jobs.push_back(job);
    }
    if (jobs.empty())
        return;
    AsyncGeometry& async = device.GetAsyncGeometry();
    const size_t firstOutput = s_JobOutputs->size();
    s_JobOutputs->resize_initialized(firstOutput + jobs.size());
    dynamic_array<GfxAsyncDynamicCommand> commands(kMemTempJobAlloc);
    const uint32_t fence = async.AllocateCommandID();
    for (size_t k = 0; k < jobs.size(); ++k)
    {
        const MeshParticleFrame& f = jobs[k]->frame;
        GfxAsyncDynamicCommand command;
        command.id = fence;
        command.output = &(*s_JobOutputs)[firstOutput + k];
        command.jobData = jobs[k];
        command.vertexStride = f.stride;
        command.vertexCount = uint32_t(f.plan.endVertex[f.plan.batchCount - 1]);
        command.indexCount = uint32_t(f.plan.endIndex[f.plan.batchCount - 1]);
        commands.push_back(command);
    }
    DynamicVBOChunkHandle chunk;
    async.ExecuteAsyncWithDynamicGeometry(&RunMeshGeometryJob, commands.data(), int(commands.size()), kPrimitiveTriangles, &chunk);
    fences.push_back(fence);
    if (chunk.id < 0)
    {
        // No chunk (already reported) and no jobs: the draws write the particles themselves.
        for (MeshParticleJob* job : jobs)
            FreeMeshParticleJob(job);
        return;
    }
    for (size_t k = 0; k < drawn.size(); ++k)
    {
        // The jobs may be running: only the destinations the device gave them are read.
        MeshParticleFrame& f = *drawn[k]->m_MeshFrame;
        const GfxAsyncOutput& out = (*s_JobOutputs)[firstOutput + k];
        if (out.vertices == nullptr || out.indices == nullptr)
            continue;
        f.chunk = chunk;
        f.vertexByte = uint32_t(static_cast<uint8_t*>(out.vertices) - chunk.vertexData);
        f.indexByte = uint32_t(static_cast<uint16_t*>(out.indices) - chunk.indexData) * 2u;
        f.written = true;
    }
}

void ParticleSystemRenderer::DrawPreparedMeshGeometry(GfxDevice& device)
{
    const MeshParticleFrame& f = *m_MeshFrame;
    DrawMeshBatches(device, f, [&](DynamicVBO& vbo, int batch, const ChannelAssignment& channels, VertexDeclaration* declaration) {
        // Each batch's indices count from its own first vertex.
        DynamicVBODrawParams params;
        params.stride = f.stride;
        params.firstVertexByte = f.vertexByte + uint32_t(f.FirstVertex(batch)) * f.stride;
        params.vertexCount = uint32_t(f.plan.endVertex[batch] - f.FirstVertex(batch));
        params.firstIndexByte = f.indexByte + uint32_t(f.FirstIndex(batch)) * 2u;
        params.indexCount = uint32_t(f.plan.endIndex[batch] - f.FirstIndex(batch));
        vbo.DrawChunk(f.chunk, channels, f.mask, declaration, &params);
        return true;
    });
}

void ParticleSystemRenderer::DrawSubMesh(int, const RendererDrawContext& context)
{
    if (context.device != nullptr)
        DrawParticles(*context.device);
}

void ParticleSystemRenderer::DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    if (context.device == nullptr)
        return;
    const Shaders::ShaderPassContext& passContext = context.passContext != nullptr ? *context.passContext : Shaders::GetDefaultPassContext();
    const Shaders::ShaderPropertySheet* applied = nullptr;
    for (int i = 0; i < count; ++i)
        if (auto* r = dynamic_cast<ParticleSystemRenderer*>(instances[i].renderer))
        {
            // Each renderer's own properties (set by scripts or animation) go over its material's
            // by applying the pass again with them; the next renderer without gets the plain pass.
            const Shaders::ShaderPropertySheet* sheet = r->GetCustomProperties();
            if (sheet != applied)
                if (::Material* material = r->GetMaterialCount() > 0 ? r->GetMaterial(0) : nullptr)
                {
                    ApplyPassWithRendererProperties(material->GetCore(), nullptr, -1, context.pass, sheet, passContext, *context.device);
                    applied = sheet;
                }
            r->DrawParticles(*context.device);
        }
}
