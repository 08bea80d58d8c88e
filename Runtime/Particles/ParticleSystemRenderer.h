// ParticleSystemRenderer (199): draws the particle system of its own game object. It holds the
// drawing settings, keeps its world bounds equal to the bounds the system simulated (the system
// pushes them after each step), and draws the particles as camera-facing, stretched, flat or
// upright quads or mesh copies written into the device's dynamic vertex buffer. Main thread,
// except the geometry jobs the culling's preparation starts (sort, per-particle values, mesh
// copies, vertices): they work from what was captured for them and run on until the particle
// system's render fence, which the draw, the next update and every script access wait for.
#pragma once

#include <memory>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Particles/ParticleGeometry.h"

class Camera;
class GfxDevice;
struct GfxAsyncOutput;
class ParticleSystem;
struct MeshParticleFrame;

// Mesh particles of one frame, in batches below 32768 vertices (at most 8).
struct MeshBatchPlan
{
    static const int kMaxBatches = 8;
    static const int kMaxBatchVertices = 0x8000;
    uint16_t meshCount = 0;
    uint16_t batchCount = 0;
    int maxVertexCount = 0;
    int endParticle[kMaxBatches] = {};
    int endVertex[kMaxBatches] = {};
    int endIndex[kMaxBatches] = {};
    bool truncated = false;  // particles past the last batch are not drawn
};
// Which of k meshes a particle of the given random seed draws: the first j with j/k <= r <= (j+1)/k.
int PickParticleMesh(uint32_t randomSeed, int meshCount);

class ParticleSystemRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(ParticleSystemRenderer, Renderer, 199)
public:
    explicit ParticleSystemRenderer(MemLabelId label);
    ~ParticleSystemRenderer() override;
    void SetDefaultValues() override;
    void CheckConsistency() override;
    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    void BecameVisible() override;
    void BecameInvisible() override;
    void UpdateSceneRegistration() override;
    void UpdateTransformInfo() override;
    float GetSortingFudge() const override { return m_Settings.sortingFudge; }
    void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) override;
    bool CanDrawMultiple() const override { return true; }
    void DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context) override;

    // World bounds as centre and extent; the scene node follows at the next scene update.
    void SetWorldBounds(const Vector3f& centre, const Vector3f& extent);
    void GetWorldBounds(Vector3f& centre, Vector3f& extent) const
    {
        centre = m_BoundsCentre;
        extent = m_BoundsExtent;
    }
    // The box of the system's simulated corners, in world space.
    // With the renderer's settings (or none): stretched tails and the pivot widen the box; in mesh
    // mode the size margin is scaled by the largest mesh extent (`meshSizeFactor`, 0: no mesh).
    static void ComputeWorldBounds(const ParticleSystem& system, const ParticleRendererSettings* settings, Vector3f& centre, Vector3f& extent,
                                   float meshSizeFactor = 0.0f);

    // The view parameters for drawing with a camera given by its view and projection matrices.
    void PrepareRenderParams(const ParticleSystem& system, const Matrix4x4f& worldToCamera, const Matrix4x4f& projection,
                             const Vector3f& cameraVelocity, ParticleRenderParams& out) const;
    // Draws this frame's quads: those PrepareRenderers wrote when the particles are still the
    // same, else sorts and writes them into dynamic-buffer chunks for the device's current view.
    void DrawParticles(GfxDevice& device);
    // The renderer-type callback of the camera's culling: view parameters, sort and per-particle
    // colours and sizes of the visible renderers, one job per renderer, then their quads written
    // by jobs (with a current device); a view already written in this frame is kept.
    static void PrepareRenderers(BaseRenderer* const* renderers, int count, Camera* camera);
    static void PrepareRenderersForView(BaseRenderer* const* renderers, int count, const Matrix4x4f& worldToCamera,
                                        const Matrix4x4f& projection, const Vector3f& cameraVelocity);
    bool HasPreparedFrame() const { return m_Prepared; }
    // Whether the prepared quads of this frame lie written in a dynamic-buffer chunk.
    bool HasPreparedGeometry() const;

    // Resolves the four mesh references: usable meshes (one sub-mesh) packed to the front, each
    // with a triangle-list copy of its indices, and the largest mesh extent.
    void ReloadMeshes();
    Mesh* GetCachedMesh(int i) const { return m_CachedMeshes[i]; }
    const dynamic_array<uint16_t>& GetMeshIndices(int i) const { return m_MeshIndices[i]; }
    float GetMaxMeshExtent() const { return m_MaxMeshExtent; }
    static void OnMeshDeleted(void* receiver, int, MessageData& data);
    // The leading cached meshes with vertices, and the batches of the particles that use them.
    void PlanMeshBatches(const ParticleBuffer& buffer, MeshBatchPlan& plan) const;
    // Writes each particle's copy of its mesh (world positions and the particle colour) and draws
    // it: the drawing of a renderer that the culling did not prepare.
    void DrawMeshParticles(GfxDevice& device, ParticleSystem& system);
    // Whether this frame's mesh particles lie written in a dynamic-buffer chunk (by the culling's
    // geometry job) for the view `worldToCamera`.
    bool HasPreparedMeshGeometry(const Matrix4x4f& worldToCamera) const;

    ParticleSystem* GetParticleSystem() const;
    const ParticleRendererSettings& GetSettings() const { return m_Settings; }
    ParticleRendererSettings& GetSettings() { return m_Settings; }
    PPtr<Mesh> m_Meshes[4];

private:
    static void RunPrepareJob(void* data, unsigned index);
    static void RunGeometryJob(GfxAsyncOutput* output, void* jobData);
    // The visible billboard renderers' quads, written by jobs into chunks of the device's dynamic
    // buffer shared by the renderers (each with one quad-index list when the device draws no quads).
    // Their sort and per-particle values are the first job's of each renderer; the jobs' command
    // ids are added to fences.
    static void BuildGeometry(GfxDevice& device, ParticleSystemRenderer* const* renderers, int count, const Matrix4x4f& worldToCamera,
                              const Matrix4x4f& projection, const Vector3f& cameraVelocity, dynamic_array<uint32_t>& fences);
    // Draws the quads BuildGeometry wrote, in parts that 16-bit indices address.
    void DrawPreparedGeometry(GfxDevice& device);
    void DropPreparedFrame();
    // The mesh particles' batch plan and vertex layout; false: nothing to draw.
    bool PlanMeshFrame(const ParticleSystem& system, MeshParticleFrame& frame) const;
    static void RunMeshGeometryJob(GfxAsyncOutput* output, void* jobData);
    // The visible mesh renderers' particles, written by one job each into one shared chunk; the
    // jobs copy the meshes and evaluate the per-particle values. Their command id joins fences.
    static void BuildMeshGeometry(GfxDevice& device, ParticleSystemRenderer* const* renderers, int count, const Matrix4x4f& worldToCamera,
                                  dynamic_array<uint32_t>& fences);
    void DrawPreparedMeshGeometry(GfxDevice& device);

    void DropMeshes();

    Mesh* m_CachedMeshes[4] = {};
    MeshUserNode m_MeshNodes[4];
    dynamic_array<uint16_t> m_MeshIndices[4];
    float m_MaxMeshExtent = 0.0f;
    mutable bool m_ReportedTooManyVertices = false;
    ParticleRendererSettings m_Settings;
    Vector3f m_BoundsCentre, m_BoundsExtent;
    // This frame's prepared drawing data (main thread, or the prepare job while it runs).
    ParticleRenderParams m_Frame;
    ParticleRenderValues m_Values;
    size_t m_PreparedCount = 0;
    uint32_t m_PreparedFrame = 0;
    bool m_Prepared = false;
    // The quads the geometry jobs wrote for the last prepared view, in parts of at most 16384:
    // each part's chunk (shared with the other renderers prepared with this one), its first
    // vertex byte there and the first byte of its chunk's shared quad-index list (when the
    // device draws no quads); and the view they were written for.
    struct GeometryPart
    {
        DynamicVBOChunkHandle chunk;
        uint32_t vertexByte = 0;
        uint32_t indexByte = 0;
        uint32_t quads = 0;
        bool indexed = false;
    };
    dynamic_array<GeometryPart> m_GeometryParts{kMemRenderer};
    Matrix4x4f m_GeometryCamera;
    // Mesh particles prepared for the last view (null: none).
    std::unique_ptr<MeshParticleFrame> m_MeshFrame;
};

// Queues Renderer's registration too when it has not been queued by the caller.
void QueueParticleSystemRendererClassRegistrations();
// Pushes the system's simulated bounds to the renderer on its game object, if any.
void UpdateParticleRendererBounds(ParticleSystem& system);
// Quads per chunk: 65536 vertices, the most 16-bit indices address.
constexpr int kParticlesPerChunk = 16384;

template<class TransferFunction> void ParticleSystemRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Settings.renderMode, "m_RenderMode");
    transfer.Transfer(m_Settings.sortMode, "m_SortMode");
    transfer.Transfer(m_Settings.minParticleSize, "m_MinParticleSize");
    transfer.Transfer(m_Settings.maxParticleSize, "m_MaxParticleSize");
    transfer.Transfer(m_Settings.cameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_Settings.velocityScale, "m_VelocityScale");
    transfer.Transfer(m_Settings.lengthScale, "m_LengthScale");
    transfer.Transfer(m_Settings.sortingFudge, "m_SortingFudge");
    transfer.Transfer(m_Settings.normalDirection, "m_NormalDirection");
    transfer.Transfer(m_Settings.renderAlignment, "m_RenderAlignment");
    transfer.Transfer(m_Settings.pivot, "m_Pivot", 0x200000);
    transfer.Transfer(m_Meshes[0], "m_Mesh");
    transfer.Transfer(m_Meshes[1], "m_Mesh1");
    transfer.Transfer(m_Meshes[2], "m_Mesh2");
    transfer.Transfer(m_Meshes[3], "m_Mesh3");
}
