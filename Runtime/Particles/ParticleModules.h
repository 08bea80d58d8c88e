// The seventeen modules of a particle system: their settings, defaults, stored forms and the
// per-particle work each does. A module's update touches only its own system's settings, state
// and buffer, so the systems' update jobs run side by side without locks.
//
// Index
//   [SECTION] Base and context
//   [SECTION] Simulation modules (initial, shape, emission, velocity, inherit velocity, force,
//             external forces, limit velocity, rotation, rotation by speed)
//   [SECTION] Render-side modules (colour, size, texture sheet, by-speed variants)
//   [SECTION] Collision and sub-emitters
#pragma once

#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleCurves.h"
#include "Runtime/Particles/ParticleSystemState.h"

struct BoneInfluence;
struct ParticleCollisionRay;
struct ParticleRayHit;
class Mesh;
class MeshRenderer;
class SkinnedMeshRenderer;
class ParticleSystem;

// =====================================================================================
// [SECTION] Base and context
// =====================================================================================
class ParticleSystemModule
{
public:
    explicit ParticleSystemModule(bool on) : enabled(on) {}
    virtual ~ParticleSystemModule() = default;
    ParticleSystemModule(const ParticleSystemModule&) = default;
    ParticleSystemModule& operator=(const ParticleSystemModule&) = default;

    bool GetEnabled() const { return enabled; }
    void SetEnabled(bool on) { enabled = on; }

    template<class TransferFunction> void TransferEnabled(TransferFunction& transfer)
    {
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
    }

    bool enabled;
};

// What a module's update reads besides the buffer.
struct ParticleModuleContext
{
    const ParticleSystemMainSettings& settings;
    const ParticleSystemRuntimeState& state;
    bool SimulatesInWorld() const { return !settings.moveWithTransform; }
};

// Per-particle random constants (added to the particle's seed).
enum : uint32_t
{
    kRandomStartSpeed = 0x96AA4DE3u,
    kRandomRotationDirection = uint32_t(-13913692),
    kRandomClampVelocity = 0x13371337u,
    kRandomColor = 1494990940u,
    kRandomColorBySpeed = 1089181156u,
    kRandomForce = 306581307u,
    kRandomInheritVelocity = 3401255u,
    kRandomRotation = 1793934638u,
    kRandomRotationBySpeed = uint32_t(-557535583),
    kRandomVelocity = uint32_t(-520366028),
    kRandomSize = uint32_t(-1926462415),
    kRandomSizeBySpeed = uint32_t(-209354897),
    kRandomSheetFrame = 326370691u,
    kRandomSheetRow = uint32_t(-1353703356),
};

// Seeds a module generator from the main settings (an automatic seed when it is 0).
void SeedModuleRandom(ParticleRandom& random, const ParticleSystemMainSettings& settings);
// +1, or -1 for the share of particles "randomizeRotationDirection" turns the other way.
inline float RotationDirectionSign(uint32_t seed, float threshold)
{
    return ParticleRandomFloat(seed + kRandomRotationDirection) > threshold ? 1.0f : -1.0f;
}

// =====================================================================================
// [SECTION] Simulation modules
// =====================================================================================
class InitialModule : public ParticleSystemModule
{
public:
    InitialModule();

    void ResetSeed(const ParticleSystemMainSettings& settings) { SeedModuleRandom(random, settings); }
    void CheckConsistency();
    // Start values of particles [first, count).
    void Start(const ParticleModuleContext& c, ParticleBuffer& b, const Matrix4x4f& spawn, size_t first, float time);
    // The attribute groups an explicit emission did not give, for n records.
    void ApplyEmitParams(const ParticleModuleContext& c, const ParticleBuffer& b, const Matrix4x4f& spawn,
                         const EmitParams& params, Particle* records, size_t n);
    // Appends the particles of one queued batch that are still alive (procedural fast-forward).
    void StartProcedural(const ParticleModuleContext& c, ParticleBuffer& b, const ProceduralEmission& batch);
    void Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to, bool rotationModules, float dt) const;
    Vector3f GetGravity(const ParticleModuleContext& c) const;

    static const char* GetTypeString() { return "InitialModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        enabled = true; // the initial module is always on; a file may still say otherwise
        TransferEnabled(transfer);
        transfer.Transfer(startLifetime, "startLifetime");
        transfer.Transfer(startSpeed, "startSpeed");
        transfer.Transfer(startColor, "startColor");
        transfer.Transfer(startSize, "startSize");
        transfer.Transfer(startRotationX, "startRotationX");
        transfer.Transfer(startRotationY, "startRotationY");
        transfer.Transfer(startRotation, "startRotation");
        transfer.Transfer(randomizeRotationDirection, "randomizeRotationDirection");
        transfer.Transfer(gravityModifier, "gravityModifier");
        transfer.Transfer(maxNumParticles, "maxNumParticles");
        transfer.Transfer(rotation3D, "rotation3D");
        transfer.Align();
        if constexpr (TransferFunction::IsSafeReading())
            if (transfer.StoredVersionAtMost(1))
                transfer.Transfer(inheritVelocity, "inheritVelocity");
    }

    MinMaxCurve startLifetime;
    MinMaxCurve startSpeed;
    MinMaxGradient startColor;
    MinMaxCurve startSize;
    MinMaxCurve startRotationX;
    MinMaxCurve startRotationY;
    MinMaxCurve startRotation;
    float randomizeRotationDirection = 0.0f; // share 0..1 turning the negative way
    float gravityModifier = 0.0f;
    int32_t maxNumParticles = 1000;
    bool rotation3D = false;
    float inheritVelocity = 0.0f; // from files of the first layout only
    ParticleRandom random;
};

enum ParticleShapeType
{
    kShapeSphere = 0,
    kShapeSphereShell = 1,
    kShapeHemiSphere = 2,
    kShapeHemiSphereShell = 3,
    kShapeCone = 4,
    kShapeBox = 5,
    kShapeMesh = 6,
    kShapeConeShell = 7,
    kShapeConeVolume = 8,
    kShapeConeVolumeShell = 9,
    kShapeCircle = 10,
    kShapeCircleEdge = 11,
    kShapeSingleSidedEdge = 12,
    kShapeMeshRenderer = 13,
    kShapeSkinnedMeshRenderer = 14,
};

// One triangle of a mesh shape's table (sorted by area, largest first).
struct ShapeTriangle
{
    uint32_t color;
    float area;
    uint16_t index[3];
    static bool LargerArea(const ShapeTriangle& a, const ShapeTriangle& b) { return a.area > b.area; }
};

class SharedMeshData;

// A skinned renderer's pose for sampling its mesh: per vertex its bone influences (four weights
// and indices, held in the mesh's shared data that the sampling also holds) and each bone's skin
// matrix relative to the particle system (system world-to-local x bone x bind pose).
struct ParticleSkinningData
{
    int bonesPerVertex = 4;
    const BoneInfluence* influences = nullptr;
    dynamic_array<Matrix4x4f> boneMatrices{kMemParticles};
};

// What a mesh shape holds at run time: the resolved mesh, its triangle table and, between the
// preparation and the release of an update, a counted reference on the mesh's geometry.
// Not copied: a copy starts empty (and leaves nothing linked behind).
struct ShapeMeshSampling
{
    ShapeMeshSampling();
    ~ShapeMeshSampling();
    ShapeMeshSampling(const ShapeMeshSampling&);
    ShapeMeshSampling& operator=(const ShapeMeshSampling&);

    Mesh* mesh = nullptr;
    Vector3f boxCentre, boxExtent;
    SharedMeshData* meshData = nullptr;
    ParticleSkinningData* skinning = nullptr; // type 14, between the preparation and the release
    dynamic_array<ShapeTriangle> triangles;
    float totalArea = 0.0f;
    struct MeshUserNode* userNode;
};

class ShapeModule : public ParticleSystemModule
{
public:
    ShapeModule();

    // Mesh shapes (main thread): resolve the mesh and join its users, (re)build the table, take
    // and give back the geometry around an update, leave the mesh's users.
    void Attach(Object* owner) { RefreshMesh(owner); }
    void RefreshMesh(Object* owner);
    void BuildTriangleTable();
    void ForgetMesh() { sampling.mesh = nullptr; }
    void LeaveMeshUsers();
    void PrepareMeshSampling(Object* owner, const Matrix4x4f& worldToLocal);
    void ReleaseMeshSampling();
    bool IsMeshType() const { return type == kShapeMesh || type == kShapeMeshRenderer || type == kShapeSkinnedMeshRenderer; }
    // Samplers of the mesh shapes: position, normal and colour at a vertex, an edge or a face.
    void FetchVertex(uint32_t v, Vector3f& position, Vector3f& normal, uint32_t& color) const;
    void SampleVertex(Vector3f& position, Vector3f& normal, uint32_t& color);
    void SampleSurface(bool onEdge, Vector3f& position, Vector3f& normal, uint32_t& color);

    void Reseed(const ParticleSystemMainSettings& settings) { SeedModuleRandom(random, settings); }
    void Validate();
    // Keeps "m_MeshMaterialIndex" inside the cached mesh's sub-meshes (nothing without a mesh).
    void ClampMeshMaterialIndex();
    // Places particles [first, count) and aims them; computeAxis derives their rotation axes.
    void PlaceParticles(const ParticleModuleContext& c, ParticleBuffer& b, const Matrix4x4f& matrix, size_t first, bool computeAxis);
    void ApplyToParticle(const ParticleModuleContext& c, ParticleBuffer& b, size_t i, Vector3f p, Vector3f d,
                         bool randomDirectionStep, bool computeAxis, const Matrix4x4f& matrix);
    // Grows the box by the shape for the travelled distances (dmin, dmax), in emitter space.
    void ComputeBounds(Vector3f& boundsMin, Vector3f& boundsMax, const Vector3f& shapeScale, float& dmin, float& dmax) const;

    static const char* GetTypeString() { return "ShapeModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        TransferEnabled(transfer);
        transfer.Transfer(type, "type");
        transfer.Transfer(radius, "radius");
        transfer.Transfer(angle, "angle");
        transfer.Transfer(length, "length");
        transfer.Transfer(boxX, "boxX");
        transfer.Transfer(boxY, "boxY");
        transfer.Transfer(boxZ, "boxZ");
        transfer.Transfer(arc, "arc");
        transfer.Transfer(placementMode, "placementMode");
        transfer.Transfer(mesh, "m_Mesh");
        transfer.Transfer(meshRenderer, "m_MeshRenderer");
        transfer.Transfer(skinnedMeshRenderer, "m_SkinnedMeshRenderer");
        transfer.Transfer(meshMaterialIndex, "m_MeshMaterialIndex");
        transfer.Transfer(meshNormalOffset, "m_MeshNormalOffset");
        transfer.Transfer(useMeshMaterialIndex, "m_UseMeshMaterialIndex");
        transfer.Transfer(useMeshColors, "m_UseMeshColors");
        transfer.Transfer(randomDirection, "randomDirection");
        transfer.Align();
        if constexpr (TransferFunction::IsSafeReading())
            if (transfer.StoredVersionIs(1) && type == kShapeCone)
                randomDirection = true;
    }

    int32_t type = kShapeCone;
    float radius = 1.0f;
    float angle = 25.0f; // degrees
    float length = 5.0f;
    float boxX = 1.0f, boxY = 1.0f, boxZ = 1.0f;
    float arc = 360.0f; // degrees
    int32_t placementMode = 0;
    PPtr<Mesh> mesh;
    PPtr<MeshRenderer> meshRenderer;
    PPtr<SkinnedMeshRenderer> skinnedMeshRenderer;
    int32_t meshMaterialIndex = 0;
    float meshNormalOffset = 0.0f;
    bool useMeshMaterialIndex = false;
    bool useMeshColors = true;
    bool randomDirection = false;
    ParticleRandom random;
    ShapeMeshSampling sampling;
};

class EmissionModule : public ParticleSystemModule
{
public:
    EmissionModule();

    void Seed(const ParticleSystemMainSettings& settings) { SeedModuleRandom(random, settings); }
    void CheckConsistency();
    // Particles to emit for the step (t0, t1] of the loop; `continuous` gets the non-burst part.
    // spacing and remainder are the system's emission state.
    int ComputeCount(float& spacing, float& remainder, int& continuous, const Vector3f& emitterVelocity, float t0,
                     float t1, float dt, float duration);
    int CountBursts(float from, float to);
    int BurstCount() const { return m_BurstCount > 4 ? 4 : m_BurstCount; }

    static const char* GetTypeString() { return "EmissionModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.SetVersion(2);
        static const char* const kCnt[4] = {"cnt0", "cnt1", "cnt2", "cnt3"};
        static const char* const kCntMax[4] = {"cntmax0", "cntmax1", "cntmax2", "cntmax3"};
        static const char* const kTime[4] = {"time0", "time1", "time2", "time3"};
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(rate, "rate");
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(cnt[i], kCnt[i]);
        bool oldLayout = false;
        if constexpr (TransferFunction::IsSafeReading())
            oldLayout = transfer.StoredVersionAtMost(1);
        if (oldLayout)
            for (int i = 0; i < 4; ++i)
                cntmax[i] = cnt[i]; // fixed burst sizes
        else
            for (int i = 0; i < 4; ++i)
                transfer.Transfer(cntmax[i], kCntMax[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(time[i], kTime[i]);
        transfer.Transfer(m_BurstCount, "m_BurstCount");
        transfer.Align();
    }

    int32_t m_Type = 0; // 0 per second, 1 per unit of distance
    MinMaxCurve rate;
    float time[4] = {0, 0, 0, 0};
    uint16_t cnt[4] = {30, 30, 30, 30};
    uint16_t cntmax[4] = {30, 30, 30, 30};
    uint8_t m_BurstCount = 0;
    ParticleRandom random;
};

class VelocityModule : public ParticleSystemModule
{
public:
    VelocityModule() : ParticleSystemModule(false) {}
    void Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to) const;
    void UpdateProcedural(const ParticleModuleContext& c, ParticleBuffer& b) const;
    void ComputeBounds(const Matrix4x4f& worldToLocal, float lifetime, Vector3f& outMin, Vector3f& outMax) const;

    static const char* GetTypeString() { return "VelocityModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.SetVersion(1);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(inWorldSpace, "inWorldSpace");
        transfer.Align();
    }
    MinMaxCurve x, y, z;
    bool inWorldSpace = false;
};

class InheritVelocityModule : public ParticleSystemModule
{
public:
    InheritVelocityModule() : ParticleSystemModule(false) {}
    void Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to) const;
    // The share is fixed at birth: constant or two constants in the initial mode.
    bool AppliesAtBirth() const
    {
        return m_Mode == 0 && (m_Curve.mode == kMinMaxScalar || m_Curve.mode == kMinMaxRandomBetweenScalars);
    }

    static const char* GetTypeString() { return "InheritVelocityModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(m_Mode, "m_Mode");
        transfer.Transfer(m_Curve, "m_Curve");
    }
    int32_t m_Mode = 0; // 0 at birth, 1 current
    MinMaxCurve m_Curve;
};

class ForceModule : public ParticleSystemModule
{
public:
    ForceModule() : ParticleSystemModule(false) { random.Seed(0); }
    void Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to, float dt);
    void UpdateProcedural(const ParticleModuleContext& c, ParticleBuffer& b) const;
    void ComputeBounds(const Matrix4x4f& worldToLocal, float lifetime, Vector3f& outMin, Vector3f& outMax) const;

    static const char* GetTypeString() { return "ForceModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(inWorldSpace, "inWorldSpace");
        transfer.Transfer(randomizePerFrame, "randomizePerFrame");
        transfer.Align();
    }
    MinMaxCurve x, y, z;
    bool inWorldSpace = false;
    bool randomizePerFrame = false;
    ParticleRandom random;
};

// Wind zones push particles: a snapshot of every zone is taken once per system update.
class ExternalForcesModule : public ParticleSystemModule
{
public:
    ExternalForcesModule() : ParticleSystemModule(false) {}
    // Main thread, before the update jobs: room for one snapshot per listed zone.
    static void AllocateWindZones(const ParticleSystemMainSettings& settings, ParticleSystemRuntimeState& state);
    // Fills the snapshots from the zones' transforms at the given time (seconds).
    static void CollectWindZones(const ParticleSystemMainSettings& settings, ParticleSystemRuntimeState& state, double time);
    static void FreeWindZones(ParticleSystemRuntimeState& state);
    void Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to, float dt) const;
    static void ApplyDirectionalForce(ParticleBuffer& b, size_t from, size_t to, const Vector3f& direction, float strength, float dt);
    static void ApplySphericalForce(ParticleBuffer& b, size_t from, size_t to, const Vector3f& centre, float radius, float strength,
                                    float dt);

    static const char* GetTypeString() { return "ExternalForcesModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(multiplier, "multiplier");
    }
    float multiplier = 1.0f;
};

class ClampVelocityModule : public ParticleSystemModule
{
public:
    ClampVelocityModule() : ParticleSystemModule(false) {}
    void CheckConsistency();
    void Update(const ParticleModuleContext& c, ParticleBuffer& b, size_t from, size_t to, float dt) const;

    static const char* GetTypeString() { return "ClampVelocityModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(magnitude, "magnitude");
        transfer.Transfer(separateAxis, "separateAxis");
        transfer.Transfer(inWorldSpace, "inWorldSpace");
        transfer.Align();
        transfer.Transfer(dampen, "dampen");
    }
    MinMaxCurve x, y, z, magnitude;
    bool inWorldSpace = false;
    bool separateAxis = false;
    float dampen = 1.0f; // share of the excess removed per 1/30 s
};

class RotationModule : public ParticleSystemModule
{
public:
    RotationModule() : ParticleSystemModule(false) {}
    void Update(ParticleBuffer& b, size_t from, size_t to, float directionThreshold) const;
    void UpdateProcedural(ParticleBuffer& b, float directionThreshold) const;

    static const char* GetTypeString() { return "RotationModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(curve, "curve");
        transfer.Transfer(separateAxes, "separateAxes");
        transfer.Align();
    }
    MinMaxCurve x, y, curve; // radians per second
    bool separateAxes = false;
};

class RotationBySpeedModule : public ParticleSystemModule
{
public:
    RotationBySpeedModule() : ParticleSystemModule(false), range(0.0f, 1.0f) {}
    void CheckConsistency();
    void Update(ParticleBuffer& b, size_t from, size_t to, float directionThreshold) const;

    static const char* GetTypeString() { return "RotationBySpeedModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(curve, "curve");
        transfer.Transfer(separateAxes, "separateAxes");
        transfer.Align();
        transfer.Transfer(range, "range", 0x200000);
    }
    MinMaxCurve x, y, curve;
    bool separateAxes = false;
    Vector2f range;
};

// =====================================================================================
// [SECTION] Render-side modules
// =====================================================================================
class ColorModule : public ParticleSystemModule
{
public:
    ColorModule() : ParticleSystemModule(false) {}
    void Update(const ParticleBuffer& b, uint32_t* colors, size_t from, size_t to) const;
    void GetCurrentColor(const Particle& p, uint32_t& color) const;

    static const char* GetTypeString() { return "ColorModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(gradient, "gradient");
    }
    MinMaxGradient gradient;
};

class ColorBySpeedModule : public ParticleSystemModule
{
public:
    ColorBySpeedModule() : ParticleSystemModule(false), range(0.0f, 1.0f) {}
    void CheckConsistency();
    void Update(const ParticleBuffer& b, uint32_t* colors, size_t from, size_t to) const;
    void GetCurrentColor(const Particle& p, uint32_t& color) const;

    static const char* GetTypeString() { return "ColorBySpeedModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(gradient, "gradient");
        transfer.Transfer(range, "range", 0x200000);
    }
    MinMaxGradient gradient;
    Vector2f range;
};

class SizeModule : public ParticleSystemModule
{
public:
    SizeModule() : ParticleSystemModule(false) {}
    void ApplyToSizes(const ParticleBuffer& b, float* sizes, size_t from, size_t to) const;
    void GetCurrentSize(const Particle& p, float& size) const;

    static const char* GetTypeString() { return "SizeModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.SetVersion(1);
        transfer.Transfer(curve, "curve");
    }
    MinMaxCurve curve;
};

class SizeBySpeedModule : public ParticleSystemModule
{
public:
    SizeBySpeedModule() : ParticleSystemModule(false), range(0.0f, 1.0f) {}
    void Validate() { range.x = range.x < range.y - 0.001f ? range.x : range.y - 0.001f; }
    void ApplyToSizes(const ParticleBuffer& b, float* sizes, size_t from, size_t to) const;
    void GetCurrentSize(const Particle& p, float& size) const;

    static const char* GetTypeString() { return "SizeBySpeedModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.SetVersion(1);
        transfer.Transfer(curve, "curve");
        transfer.Transfer(range, "range", 0x200000);
    }
    MinMaxCurve curve;
    Vector2f range;
};

// Texture-sheet animation: each particle's frame, a position in [0, 1) of the whole sheet.
class UVModule : public ParticleSystemModule
{
public:
    UVModule() : ParticleSystemModule(false) {}
    // Repairs out-of-range settings; run after every transfer pass.
    void Validate();
    void ComputeSheetIndices(const ParticleBuffer& b, float* frames, size_t from, size_t to) const;

    static const char* GetTypeString() { return "UVModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.SetVersion(1);
        transfer.Transfer(frameOverTime, "frameOverTime");
        transfer.Transfer(tilesX, "tilesX");
        transfer.Transfer(tilesY, "tilesY");
        transfer.Transfer(animationType, "animationType");
        transfer.Transfer(rowIndex, "rowIndex");
        transfer.Transfer(cycles, "cycles");
        transfer.Transfer(randomRow, "randomRow");
        transfer.Align();
    }
    MinMaxCurve frameOverTime;
    int32_t tilesX = 1;
    int32_t tilesY = 1;
    int32_t animationType = 0;
    int32_t rowIndex = 0;
    float cycles = 1.0f;
    bool randomRow = true;
};

// =====================================================================================
// [SECTION] Collision and sub-emitters
// =====================================================================================
struct ParticleLayerMask
{
    uint32_t m_Bits = 0xFFFFFFFFu;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Bits, "m_Bits", 0x400001);
    }
};

class ParticleCollisionCache;

// What a collision step asks of its particle system: fire the collision sub-emitters of a
// particle, and remove a particle (with its death sub-emitters).
class ParticleCollisionSink
{
public:
    virtual ~ParticleCollisionSink() = default;
    virtual void OnParticleCollided(ParticleBuffer& b, size_t i) = 0;
    virtual void KillCollidedParticle(ParticleBuffer& b, size_t& count, size_t i) = 0;
};

// One particle's contact during a step: plane (normal, d; d = FLT_MAX for none), the exact flag
// in bit 0 of `idAndExact` with the contact id above it, and a second id.
struct ParticleContact
{
    Vector3f normal;
    float d;
    int32_t idAndExact;
    int32_t secondID;
    bool Exact() const { return (idAndExact & 1) != 0; }
    int32_t ContactID() const { return idAndExact >> 1; }
};

// Collision with up to six planes or with the physics world (batched ray queries).
class CollisionModule : public ParticleSystemModule
{
public:
    CollisionModule();
    ~CollisionModule() override;
    CollisionModule(const CollisionModule& other);
    CollisionModule& operator=(const CollisionModule& other);
    void CheckConsistency();
    void Seed(const ParticleSystemMainSettings& settings) { SeedModuleRandom(random, settings); }
    // Main thread, before an update: the resolved planes in world space (planes type only).
    void PreparePlanes(const ParticleSystemMainSettings& settings, ParticleSystemRuntimeState& state) const;
    void TransformPlanesToSimulationSpace(const ParticleSystemMainSettings& settings, ParticleSystemRuntimeState& state) const;
    static void ReleasePlanes(ParticleSystemRuntimeState& state);
    // One step for particles [first, count).
    void Update(const ParticleModuleContext& c, ParticleSystemRuntimeState& state, ParticleBuffer& b, size_t first, float dt,
                ParticleCollisionSink& sink);
    // Reflects and damps particle i at contact point `at` on the plane of normal n; returns the
    // energy loss drawn for the collision.
    float Bounce(ParticleBuffer& b, size_t i, const Vector3f& at, const Vector3f& n);

    static const char* GetTypeString() { return "CollisionModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.SetVersion(2);
        static const char* const kPlanes[6] = {"plane0", "plane1", "plane2", "plane3", "plane4", "plane5"};
        transfer.Transfer(type, "type");
        transfer.Transfer(collisionMode, "collisionMode");
        for (int i = 0; i < 6; ++i)
            transfer.Transfer(planes[i], kPlanes[i]);
        bool oldLayout = false;
        if constexpr (TransferFunction::IsSafeReading())
            oldLayout = transfer.StoredVersionAtMost(1);
        if (oldLayout)
        {
            TransferOldScalar(transfer, dampen, "dampen");
            TransferOldScalar(transfer, bounce, "bounce");
            TransferOldScalar(transfer, energyLoss, "energyLossOnCollision");
        }
        else
        {
            transfer.Transfer(dampen, "m_Dampen");
            transfer.Transfer(bounce, "m_Bounce");
            transfer.Transfer(energyLoss, "m_EnergyLossOnCollision");
        }
        transfer.Transfer(minKillSpeed, "minKillSpeed");
        transfer.Transfer(radiusScale, "radiusScale");
        transfer.Transfer(collidesWith, "collidesWith");
        transfer.Transfer(maxCollisionShapes, "maxCollisionShapes");
        transfer.Transfer(quality, "quality");
        transfer.Transfer(voxelSize, "voxelSize");
        transfer.Transfer(collisionMessages, "collisionMessages");
        transfer.Transfer(collidesWithDynamic, "collidesWithDynamic");
        transfer.Transfer(interiorCollisions, "interiorCollisions");
        transfer.Align();
    }

    int32_t type = 0;          // 0 planes, 1 world
    int32_t collisionMode = 0; // 0 3D, 1 2D
    static constexpr int kMaxPlanes = 6;
    PPtr<Transform> planes[kMaxPlanes];
    MinMaxCurve dampen, bounce, energyLoss;
    float minKillSpeed = 0.0f;
    float radiusScale = 1.0f;
    ParticleLayerMask collidesWith;
    int32_t maxCollisionShapes = 256;
    int32_t quality = 0;
    float voxelSize = 0.5f;
    bool collisionMessages = false;
    bool collidesWithDynamic = true;
    bool interiorCollisions = true;
    ParticleRandom random;
    ParticleCollisionCache* cache = nullptr; // made on first use with quality above 0

private:
    // Every ray of the step in one batched query: the 3D physics for collision mode 0, the 2D
    // physics for mode 1; nothing without that module.
    void QueryWorld(const std::vector<ParticleCollisionRay>& rays, std::vector<ParticleRayHit>& hits) const;
    void FindWorldContacts(const ParticleModuleContext& c, ParticleBuffer& b, size_t first, size_t exactBegin, size_t exactEnd,
                           float dt, ParticleContact* contacts) const;
    template<class TransferFunction> static void TransferOldScalar(TransferFunction& transfer, MinMaxCurve& curve, const char* name)
    {
        float v = curve.scalar;
        transfer.Transfer(v, name);
        curve.scalar = v;
        curve.BuildOptimized();
    }
};

// Up to six other systems this one drives: at the birth, collision and death of its particles.
class SubModule : public ParticleSystemModule
{
public:
    enum Kind { kBirth = 0, kCollision = 1, kDeath = 2 };
    SubModule() : ParticleSystemModule(false) {}

    // The resolved systems of one kind, packed at the front; the count (0..2).
    int GetBirthSubEmitters(ParticleSystem* out[2]) const;
    int GetCollisionSubEmitters(ParticleSystem* out[2]) const;
    int GetDeathSubEmitters(ParticleSystem* out[2]) const;
    int GetAllSubEmitters(ParticleSystem* out[6]) const;
    int GetSubEmitterCount(int kind) const;

    static const char* GetTypeString() { return "SubModule"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.SetVersion(1);
        transfer.Transfer(subEmitterBirth, "subEmitterBirth");
        transfer.Transfer(subEmitterBirth1, "subEmitterBirth1");
        transfer.Transfer(subEmitterCollision, "subEmitterCollision");
        transfer.Transfer(subEmitterCollision1, "subEmitterCollision1");
        transfer.Transfer(subEmitterDeath, "subEmitterDeath");
        transfer.Transfer(subEmitterDeath1, "subEmitterDeath1");
    }
    PPtr<ParticleSystem> subEmitterBirth, subEmitterBirth1, subEmitterCollision, subEmitterCollision1, subEmitterDeath,
        subEmitterDeath1;
};
