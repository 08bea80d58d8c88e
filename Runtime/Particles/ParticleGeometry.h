// Billboard geometry of a particle system: the per-frame view parameters, the render values of
// each particle (colour, size, sheet frame), the draw order and the four world-space vertices
// each particle gets. These run inside a geometry job on a worker thread and read only the
// system's main buffer, its render-side modules and the records below.
#pragma once

#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Particles/ParticleBuffer.h"

class ParticleSystem;

enum ParticleRenderMode : uint16_t
{
    kParticleRenderBillboard = 0,
    kParticleRenderStretched = 1,
    kParticleRenderHorizontal = 2,
    kParticleRenderVertical = 3,
    kParticleRenderMesh = 4,
};

enum ParticleSortMode : uint16_t
{
    kParticleSortNone = 0,
    kParticleSortByDepth = 1,
    kParticleSortOldestOnTop = 2,
    kParticleSortNewestOnTop = 3,
};

// The renderer's drawing settings as the job reads them.
struct ParticleRendererSettings
{
    uint16_t renderMode = kParticleRenderBillboard;
    uint16_t sortMode = kParticleSortNone;
    float minParticleSize = 0.0f;   // fraction of the view width
    float maxParticleSize = 0.5f;
    float cameraVelocityScale = 0.0f;
    float velocityScale = 0.0f;
    float lengthScale = 2.0f;
    float sortingFudge = 0.0f;
    float normalDirection = 1.0f;   // 1 flat normals, 0 bent outward
    int32_t renderAlignment = 0;    // 0 view, 1 world, 2 local
    Vector3f pivot;                 // in units of the particle size
};

// Matrices are column-major and act on column vectors.
struct ParticleRenderParams
{
    Matrix4x4f worldToCamera;
    Matrix4x4f cameraToWorld;
    Matrix4x4f particleToWorld;
    Matrix4x4f particleToCamera;
    Matrix4x4f localAlignment;
    Vector3f cameraVelocity;
    uint16_t tilesX = 1;
    uint16_t tilesYAndFramesFlag = 1; // low 15 bits tiles down, top bit: frames present
    float minSizeFactor = 0.0f, maxSizeFactor = 0.0f;     // per unit of camera-space z
    float minSizeConstant = 0.0f, maxSizeConstant = 0.0f; // absolute limits
    float frameCount = 1.0f;
    float inverseTilesX = 1.0f, inverseTilesY = 1.0f;
    Vector3f axisX, axisY;
    float normalCornerWeight = 0.0f;
    Vector3f normalFacing;
    Vector3f emitterScale = Vector3f(1, 1, 1);
    uint8_t uniformRotation = 0;
};

// Per-particle values for drawing: colours, sizes and sheet frames ([0, 1) of the sheet).
struct ParticleRenderValues
{
    uint32_t* colors = nullptr;
    float* sizes = nullptr;
    float* frames = nullptr;
    uint32_t count = 0;
    // One block for the arrays; nothing for no particles.
    void Allocate(uint32_t n, bool withFrames);
    void Free();
};

// 52 bytes: position, normal, colour, texture channel 0, tangent (the next frame's u and v,
// the blend between the frames, 0).
struct ParticleBillboardVertex
{
    Vector3f position;
    Vector3f normal;
    uint32_t color;
    float uv[2];
    float tangent[4];
};
static_assert(sizeof(ParticleBillboardVertex) == 52, "the billboard vertex is 52 bytes");

// The job-side completion of the parameters: derived matrices, quad axes, normals, sort and
// render values. Sorting reorders the buffer in place.
void PrepareGeometryJob(const ParticleSystem& system, ParticleBuffer& buffer, ParticleRenderParams& params,
                        const ParticleRendererSettings& settings, ParticleRenderValues& values);
// Reorders the particles for drawing; the last one is drawn on top.
void SortParticles(const ParticleRenderParams& params, ParticleBuffer& buffer, uint16_t sortMode);
// Four vertices per particle, in buffer order, for modes 0 to 3.
void GenerateBillboardGeometry(const ParticleRenderParams& params, const ParticleRendererSettings& settings,
                               const ParticleBuffer& buffer, const ParticleRenderValues& values, ParticleBillboardVertex* out);
// Particles [first, first + count) only, written from out[0].
void GenerateBillboardGeometryRange(const ParticleRenderParams& params, const ParticleRendererSettings& settings,
                                    const ParticleBuffer& buffer, const ParticleRenderValues& values, size_t first, size_t count,
                                    ParticleBillboardVertex* out);
// The rotation of particle i (z only, or x, y and z when the buffer has 3D rotation).
Matrix3x3f ParticleRotation(const ParticleBuffer& buffer, size_t i);
// The quad indices (0, 1, 2), (0, 2, 3) for `quads` quads.
void WriteQuadIndices(uint16_t* out, int quads);
