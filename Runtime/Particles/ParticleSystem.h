// The particle system component (class 198): main settings, run-time state, seventeen modules and
// two particle buffers (the main one, shared by reference count with drawing, and a staging one
// for particles other systems emit into it while its update may run).
//
// Frame flow (main thread unless noted):
//   hook 1  BeginUpdateAll: PreUpdate each listed system, schedule one job per system
//   worker  UpdateJob -> Update (the simulation step: emission, modules, ageing, integration)
//   hook 2  EndUpdateAll: SyncJobs (wait, EndUpdate each system), drop finished systems
// Every outside change (scripts, deactivation) waits for the jobs first with SyncJobs.
#pragma once

#include <cstdint>
#include <memory>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleModules.h"
#include "Runtime/Particles/ParticleSystemState.h"
#include "Runtime/Particles/ParticleSubEmitters.h"

class GfxDevice;

class ParticleSystem : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(ParticleSystem, Component, 198)
public:
    explicit ParticleSystem(MemLabelId label);
    ~ParticleSystem() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void ResetWithOwner() override;
    // Adds a ParticleSystemRenderer (with what it requires) when the game object has none.
    void EnsureRenderer();
    void Deactivate(int operation) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    // [Playback]
    void Play(bool allowRestart = true);
    void Stop();
    void Clear(bool updateBounds = true, bool keepPlaying = false);
    void Emit(const EmitParams& params, int count);
    // Emits n particles with the module start values, as the script call without arguments does.
    void Emit(int count);
    void Simulate(bool restart, float t);
    void SimulateStep(float t, bool procedural);
    bool IsProcedural() const;
    bool DetermineProceduralSupport() const;
    bool IsPlaying() const { return m_State.playing != 0; }
    bool IsEmitting() const { return m_State.playing != 0 && m_State.stopEmitting == 0; }
    bool IsStopped() const { return m_State.playing == 0; }
    void OnTransformChanged(int mask);
    // Procedural culling: an invisible system drops its particles and remembers when; made
    // visible again, it catches up by a fast-forward (or ends, when it would have ended).
    void Cull();
    void Uncull();
    // The renderer left view; inScene says it is registered with the renderer scene.
    void RendererBecameInvisible(bool inScene);
    // The emitter matrix by the scaling mode; writes the state's scales.
    void UpdateEmitterMatrix(Matrix4x4f& out);

    // [Frame update]
    static void BeginUpdateAll();
    static void EndUpdateAll();
    // Also waits for the render fence.
    static void SyncJobs();
    // The renderers' geometry jobs read the main buffers (and the render-side modules) until
    // their device commands are synchronised: the commands are kept here and waited for before
    // the next update, at every SyncJobs (so before a draw, a script access or a system's end)
    // and by the device itself before its next dynamic-buffer chunk.
    static void SetRenderFence(GfxDevice& device, const uint32_t* commandIds, int count);
    static void WaitRenderFence();
    static bool HasRenderFence();
    static void UpdateJob(void* system);
    void PreUpdate(float dt);
    void Update(bool fastForward, bool procedural, int64_t raycastBudget, float dt);
    // Shares the quality level's raycast budget over the listed systems that collide with the
    // world this frame; each system's share is its exact query count for the frame.
    static void DistributeRaycastBudget();
    bool UsesWorldCollisionThisFrame() const;
    int64_t GetRaycastBudget() const { return m_RaycastBudget; }
    void EndUpdate();
    void UpdateBounds();
    // Colours, sizes and (when given) sheet frames of particles [from, to) for drawing.
    void EvaluateRenderValues(uint32_t* colors, float* sizes, float* frames, size_t from, size_t to) const;

    // [Simulation step]
    // The stored simulation speed is clamped to [0, kMaxSimulationSpeed] when read. One update
    // runs at most kMaxStepsPerUpdate passes and skips the time left beyond them: a longest
    // prewarm (100000 s) takes about 16000; an unbounded time would never end, as a large
    // accumulated time no longer changes when a step is taken from it.
    static constexpr float kMaxSimulationSpeed = 100.0f;
    static constexpr int kMaxStepsPerUpdate = 20000;
    static float ComputeSubStep(bool fastForward, float t);
    void StepLoop(bool procedural, float s);
    int GetStepCountOfLastUpdate() const { return m_StepsOfLastUpdate; }
    void UpdateParticles(size_t from, float dt);
    void UpdateModulesIncremental(size_t from, size_t to, float dt);
    void IntegrateParticles(size_t from, float dt);
    // Parent particles and step events one update of dt is expected to see (the sub-emitter
    // event room); the emission state is left as it was.
    int64_t EstimateSubEmitterEvents(bool fastForward, float dt);
    int CalculateEmissionCount(float& spacing, float& remainder, int& continuous, float t0, float t1, float dt);
    void EmitAtTime(int continuous, int n, float t, float d, float k);
    void StartParticles(float spacing, float phase, const Vector3f& v, const Matrix4x4f& m, size_t first, float d, float t,
                        float k, int continuous);
    void ApplyStartSpeed(size_t first, const Vector3f& v, bool scale, float t);
    void QueueProceduralEmission(int continuous, int n, float t, float h);
    void UpdateProcedural();

    // [Sub-emitters and collision]
    // Main thread: emits a request of a parent system at its parent particle.
    void EmitFromSubEmitter(const QueuedSubEmission& request);
    SubEmitterState& GetSubEmitterState() { return m_Subs; }
    // The longest a particle and the chain of sub-emitters below it can live (cycles end the walk).
    float GetLongestLifetimeWithSubEmitters() const;

    // [Buffers]
    size_t AddParticles(ParticleBuffer& buffer, size_t n);
    void MergeStagingParticles();
    void EnsureOptionalArrays();
    size_t GetParticles(Particle* records, size_t capacity);
    size_t EstimateMaxParticles() const;
    // The particle limit: the maximum particles, capped by the memory limit of one system.
    size_t ParticleLimit() const;
    // Warns once (per system, until the maximum fits again) when the memory limit caps it.
    void CheckParticleLimit();
    static void SetParticleMemoryLimit(size_t bytes);
    static size_t GetParticleMemoryLimit();

    // [Accessors]
    ParticleBuffer& GetParticleBuffer() { return *m_Buffer; }
    const ParticleBuffer& GetParticleBuffer() const { return *m_Buffer; }
    ParticleBuffer& GetStagingBuffer() { return m_Staging; }
    size_t GetParticleCount() const { return m_Buffer->Count(); }
    float GetStartLifetime() const { return m_Initial.startLifetime.scalar; }
    int GetMaxParticles() const { return m_Initial.maxNumParticles; }
    int GetSimulationSpace() const { return m_Settings.moveWithTransform ? 0 : 1; }
    int GetScalingMode() const { return m_Settings.scalingMode; }
    void SetScalingMode(int mode) { m_Settings.scalingMode = mode; }
    uint32_t GetRandomSeed() const { return m_Settings.randomSeed; }
    void SetRandomSeed(uint32_t seed) { m_Settings.randomSeed = seed; }
    void GetTextureSheetTiles(int& x, int& y) const;

    ParticleSystemMainSettings& GetSettings() { return m_Settings; }
    const ParticleSystemMainSettings& GetSettings() const { return m_Settings; }
    ParticleSystemRuntimeState& GetState() { return m_State; }
    const ParticleSystemRuntimeState& GetState() const { return m_State; }

    InitialModule& GetInitialModule() { return m_Initial; }
    const InitialModule& GetInitialModule() const { return m_Initial; }
    ShapeModule& GetShapeModule() { return m_Shape; }
    EmissionModule& GetEmissionModule() { return m_Emission; }
    SizeModule& GetSizeModule() { return m_Size; }
    RotationModule& GetRotationModule() { return m_Rotation; }
    const RotationModule& GetRotationModule() const { return m_Rotation; }
    const RotationBySpeedModule& GetRotationBySpeedModule() const { return m_RotationBySpeed; }
    ColorModule& GetColorModule() { return m_Color; }
    UVModule& GetUVModule() { return m_UV; }
    const UVModule& GetUVModule() const { return m_UV; }
    VelocityModule& GetVelocityModule() { return m_Velocity; }
    InheritVelocityModule& GetInheritVelocityModule() { return m_InheritVelocity; }
    ForceModule& GetForceModule() { return m_Force; }
    ExternalForcesModule& GetExternalForcesModule() { return m_ExternalForces; }
    ClampVelocityModule& GetClampVelocityModule() { return m_ClampVelocity; }
    SizeBySpeedModule& GetSizeBySpeedModule() { return m_SizeBySpeed; }
    RotationBySpeedModule& GetRotationBySpeedModule() { return m_RotationBySpeed; }
    ColorBySpeedModule& GetColorBySpeedModule() { return m_ColorBySpeed; }
    CollisionModule& GetCollisionModule() { return m_Collision; }
    SubModule& GetSubModule() { return m_Sub; }

    // Every module re-seeds from the settings' seed (an automatic one when it is 0).
    void SeedModules();

    // The live list (main thread).
    void AddToManager();
    void RemoveFromManager();
    bool IsInManager() const { return m_ListIndex >= 0; }
    static int GetActiveCount();
    static ParticleSystem* GetActive(int i);
    // Test support: the frame time the hooks use instead of the time manager's when >= 0.
    static void SetDeltaTimeOverrideForTests(float dt);
    // Test support: the engine time the culling reads instead of the time manager's when >= 0.
    static void SetTimeOverrideForTests(double t);

    // The renderer's render mode, when the game object has a renderer (-1 without).
    static int (*s_RenderModeOf)(const ParticleSystem& system);

private:
    ParticleModuleContext Context() const { return ParticleModuleContext{m_Settings, m_State}; }
    Matrix4x4f EmitterMatrix() const { return m_Settings.moveWithTransform ? Matrix4x4f() : m_State.localToWorld; }
    void StopAndClear();
    float ComputePrewarmStart(float x, bool& ok);
    void ValidateModules();
    void ConsumeStartDelay();
    void KillParticle(ParticleBuffer& b, size_t& count, size_t i);
    // Events held for the end of the update grow older with every step the system runs on.
    void AdvanceTime(float dt)
    {
        m_State.AdvanceTime(m_Settings, dt);
        for (QueuedSubEmission& e : m_Subs.queue)
            e.age += dt;
    }
    void ReleaseBuffer();
    void PrepareSubEmitters(float frameStep);
    void EmitQueuedSubEmissions();
    void DeliverCollisionEvents();
    void StepCollisionAndBirths(size_t first, float h);
    class CollisionSink;

    ParticleSystemMainSettings m_Settings;
    ParticleSystemRuntimeState m_State;
    InitialModule m_Initial;
    ShapeModule m_Shape;
    EmissionModule m_Emission;
    SizeModule m_Size;
    RotationModule m_Rotation;
    ColorModule m_Color;
    UVModule m_UV;
    VelocityModule m_Velocity;
    InheritVelocityModule m_InheritVelocity;
    ForceModule m_Force;
    ExternalForcesModule m_ExternalForces;
    ClampVelocityModule m_ClampVelocity;
    SizeBySpeedModule m_SizeBySpeed;
    RotationBySpeedModule m_RotationBySpeed;
    ColorBySpeedModule m_ColorBySpeed;
    CollisionModule m_Collision;
    SubModule m_Sub;

    ParticleBuffer* m_Buffer;   // refCount 1 held by the component
    ParticleBuffer m_Staging;
    SubEmitterState m_Subs;
    float m_FrameTimeStep = 1.0f;
    int m_StepsOfLastUpdate = 0;
    int64_t m_RaycastBudget = 0;
    // Reduced collision quality queries the world only every few frames: the frames between two
    // query frames, the frames left until the next one, and the quality they were set for.
    int m_CollisionFrameInterval = 0;
    int m_CollisionCountdown = 0;
    int m_LastCollisionQuality = 0;
    bool m_FastForwarding = false;
    int m_ListIndex = -1;
    bool m_WarnedParticleLimit = false;
};

// Adds a reference to the main buffer for drawing work; the last release frees it.
ParticleBuffer* RetainParticleBuffer(ParticleBuffer* buffer);
void ReleaseParticleBuffer(ParticleBuffer* buffer);
