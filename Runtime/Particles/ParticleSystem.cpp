/*
 * Takes particle systems through a frame: BeginUpdateAll prepares the listed systems on the main
 * thread and starts their updates, SyncJobs waits and finishes them, and EndUpdateAll delivers
 * collision messages and unlists systems that ran out. An update splits its time into steps, which
 * move and kill particles, handle collisions and births, then emit. A procedural system can
 * instead be rebuilt from a few stored emission batches, which lets it be dropped while unseen.
 * The systems share the active list and both fences, so main-thread code that changes buffers or
 * modules while jobs may run calls SyncJobs first.
 */
#include "Runtime/Particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/EngineServices/TimeManager.h"

ZAVEL_IMPLEMENT_CLASS(ParticleSystem)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(ParticleSystem)

// =====================================================================================
// [SECTION] The live list and the job bookkeeping (main thread)
// =====================================================================================
namespace
{
// The systems updated each frame. Each one's m_ListIndex is its slot here, or -1 when it is not
// listed, so the two must change together.
dynamic_array<ParticleSystem*>* s_Active = nullptr;
// Set before the jobs are scheduled, and cleared by SyncJobs before it finishes the systems.
bool s_JobsInFlight = false;
// The jobs of the systems without collision (the colliding ones run within hook 1).
JobFence s_JobFence;
// The render fence: the device whose asynchronous geometry commands read the main buffers, and
// those commands.
GfxDevice* s_RenderFenceDevice = nullptr;
// Allocated by the first SetRenderFence and freed in CleanupClass; waiting empties it but keeps
// its memory.
dynamic_array<uint32_t>* s_RenderFenceCommands = nullptr;
// A negative value means no override. Zero is a valid override and makes BeginUpdateAll do
// nothing.
float s_DeltaTimeOverride = -1.0f;
double s_TimeOverride = -1.0;

dynamic_array<ParticleSystem*>& ActiveList()
{
    // Created on first use, so a system can be listed even before InitializeClass has run.
    if (s_Active == nullptr)
    {
        s_Active = new dynamic_array<ParticleSystem*>(kMemParticles);
        s_Active->reserve(32);
    }
    return *s_Active;
}

float FrameDeltaTime()
{
    if (s_DeltaTimeOverride >= 0.0f)
        return s_DeltaTimeOverride;
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}
// The result is above zero even when the manager is absent or gives 0 or NaN, with 0.02 as the
// fallback. Callers use it as a loop step and as a divisor in fmod, where 0 would give an endless
// loop or NaN.
float FixedDeltaTime()
{
    TimeManager* time = GetTimeManagerPtr();
    const float f = time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
    return f > 0.0f ? f : 0.02f;
}
double CurrentTime()
{
    if (s_TimeOverride >= 0.0)
        return s_TimeOverride;
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}
// Wind pulses run on the time since the scene was loaded (current time plus the level-load offset).
double WindTime()
{
    if (s_TimeOverride >= 0.0)
        return s_TimeOverride;
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeSinceLevelLoad() : 0.0;
}

bool IsActiveSystem(const ParticleSystem& s)
{
    GameObject* go = s.GetGameObjectPtr();
    return go != nullptr && go->IsActiveInHierarchy();
}
} // namespace

// Null means the render mode is unknown. The checks for modes 1 and 4 then simply do not apply.
int (*ParticleSystem::s_RenderModeOf)(const ParticleSystem& system) = nullptr;

void ParticleSystem::SetDeltaTimeOverrideForTests(float dt) { s_DeltaTimeOverride = dt; }
void ParticleSystem::SetTimeOverrideForTests(double t) { s_TimeOverride = t; }
int ParticleSystem::GetActiveCount() { return s_Active != nullptr ? int(s_Active->size()) : 0; }
// The index must be below GetActiveCount(), as neither the list pointer nor the range is checked.
ParticleSystem* ParticleSystem::GetActive(int i) { return (*s_Active)[size_t(i)]; }

void ParticleSystem::AddToManager()
{
    // Already listed: the slot stays, so Play, Emit and the sub-emitter path can call this without
    // asking first.
    if (m_ListIndex >= 0)
        return;
    dynamic_array<ParticleSystem*>& list = ActiveList();
    m_ListIndex = int(list.size());
    list.push_back(this);
    // Room for the estimated peak is taken up front to avoid growing during play. The 50000 cap
    // keeps a huge estimate from claiming memory at once; AddParticles can still grow the buffer
    // beyond it.
    const size_t reserve = std::min({ParticleLimit(), EstimateMaxParticles(), size_t(50000)});
    m_Buffer->Reserve(reserve);
}

void ParticleSystem::RemoveFromManager()
{
    if (m_ListIndex < 0 || s_Active == nullptr)
        return;
    dynamic_array<ParticleSystem*>& list = *s_Active;
    const size_t i = size_t(m_ListIndex);
    // The last system takes the freed slot: removing A from A, B, C leaves C, B. A loop that
    // removes must therefore look at the same index again. When this system is itself the last, it
    // is written over itself and the reset to -1 below still holds.
    list[i] = list.back();
    list[i]->m_ListIndex = int(i);
    list.pop_back();
    m_ListIndex = -1;
}

// =====================================================================================
// [SECTION] Object life
// =====================================================================================
ParticleSystem::ParticleSystem(MemLabelId label) : Component(label)
{
    // Kept behind a counted pointer rather than as a member, so that a holder that retained the
    // buffer can keep it beyond the system's life.
    m_Buffer = new (ZAVEL_MALLOC(kMemParticles, sizeof(ParticleBuffer))) ParticleBuffer();
}

ParticleBuffer* RetainParticleBuffer(ParticleBuffer* buffer)
{
    buffer->refCount.fetch_add(1, std::memory_order_acq_rel);
    return buffer;
}

void ReleaseParticleBuffer(ParticleBuffer* buffer)
{
    // fetch_sub returns the value before the subtraction, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' writes visible before the buffer is
    // destroyed.
    if (buffer->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        buffer->~ParticleBuffer();
        ZAVEL_FREE(kMemParticles, buffer);
    }
}

void ParticleSystem::ReleaseBuffer()
{
    if (m_Buffer != nullptr)
        ReleaseParticleBuffer(m_Buffer);
    m_Buffer = nullptr;
}

ParticleSystem::~ParticleSystem()
{
    // A system destroyed without its clean-up step may still be updated by a job, or drawn by
    // one (which reads its modules).
    if (m_ListIndex >= 0 || (m_Buffer != nullptr && m_Buffer->refCount.load(std::memory_order_acquire) > 1))
        SyncJobs();
    RemoveFromManager();
    ReleaseBuffer();
}

void ParticleSystem::CleanupBeforeDelete()
{
    // Comes first because running updates read the mesh sampling data released below and hold a
    // place in the list.
    SyncJobs();
    RemoveFromManager();
    m_Shape.ReleaseMeshSampling();
    m_Shape.LeaveMeshUsers();
}

void ParticleSystem::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Seeds the same four generators as SeedModules, before the early return, so that an inactive
    // object is seeded as well.
    m_Initial.ResetSeed(m_Settings);
    m_Emission.Seed(m_Settings);
    m_Shape.Reseed(m_Settings);
    SeedModuleRandom(m_Collision.random, m_Settings);
    if (m_Shape.IsMeshType())
        m_Shape.Attach(this);
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy() || mode == 0)
        return;
    // Both matrices are brought up to date here so that code running before the first PreUpdate,
    // such as Emit, finds the current placement.
    UpdateEmitterMatrix(m_State.localToWorld);
    Matrix4x4f::Invert3D(m_State.localToWorld, m_State.worldToLocal);
    m_State.maxEmittedSize = 0.0f;
    m_State.proceduralInvalidated = 0;
    if (GetRuntimeModeFlag() && mode != 16 && m_Settings.playOnAwake)
        Play(true);
    // Play lists the system by itself. This catches one that already has particles or was playing
    // before; listing it twice has no effect.
    if (m_Buffer->Count() > 0 || m_State.playing)
        AddToManager();
}

void ParticleSystem::EnsureRenderer()
{
    GameObject* go = GetGameObjectPtr();
    // Asks for any renderer derived from the class, so an object that already has one is left as
    // it is.
    if (go == nullptr || go->GetComponentDerivedFrom(ParticleSystemRenderer::kClassID) != nullptr)
        return;
    std::string error;
    Component* added = AddComponentAndRequirements(*go, ParticleSystemRenderer::kClassID, nullptr, &error);
    if (!error.empty())
    {
        ReportLogMessage(FormatLogString("%s", error.c_str()).c_str(), 0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
        return;
    }
    // A new system draws with no material until one is assigned.
    if (auto* renderer = dynamic_cast<ParticleSystemRenderer*>(added))
    {
        // SetMaterial below writes slot 0, so that slot has to exist first.
        if (renderer->GetMaterialCount() < 1)
            renderer->SetMaterialCount(1);
        renderer->SetMaterial(0, 0);
    }
}

void ParticleSystem::ResetWithOwner()
{
    // The settings and modules go back to their defaults, while the live particles and m_State are
    // left alone.
    EnsureRenderer();
    m_Settings = ParticleSystemMainSettings();
    m_Initial = InitialModule();
    m_Shape = ShapeModule();
    m_Emission = EmissionModule();
    m_Size = SizeModule();
    m_Rotation = RotationModule();
    m_Color = ColorModule();
    m_UV = UVModule();
    m_Velocity = VelocityModule();
    m_InheritVelocity = InheritVelocityModule();
    m_Force = ForceModule();
    m_ExternalForces = ExternalForcesModule();
    m_ClampVelocity = ClampVelocityModule();
    m_SizeBySpeed = SizeBySpeedModule();
    m_RotationBySpeed = RotationBySpeedModule();
    m_ColorBySpeed = ColorBySpeedModule();
    m_Collision = CollisionModule();
    m_Sub = SubModule();
}

void ParticleSystem::Deactivate(int operation)
{
    Super::Deactivate(operation);
    // The jobs must end before Clear empties the buffers they work on. stopEmitting is set before
    // Clear too, because only then does Clear end playback and unlist the system. needsRestart
    // makes the next Play begin from the start.
    SyncJobs();
    m_State.needsRestart = 1;
    m_State.stopEmitting = 1;
    m_State.cullTime = 0.0;
    Clear(false, false);
    RemoveFromManager();
}

// =====================================================================================
// [SECTION] Stored form
// =====================================================================================
void ParticleSystem::ValidateModules()
{
    // The same module checks that Transfer runs. The main settings are not among them and have
    // their own Validate.
    m_Initial.CheckConsistency();
    m_Shape.Validate();
    m_Emission.CheckConsistency();
    m_UV.Validate();
    m_ClampVelocity.CheckConsistency();
    m_SizeBySpeed.Validate();
    m_RotationBySpeed.CheckConsistency();
    m_ColorBySpeed.CheckConsistency();
    m_Collision.CheckConsistency();
}

template<class TransferFunction> void ParticleSystem::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The names and the version given here are the stored form, so changing one breaks the reading
    // of existing data. A module with a check is checked right after its transfer, so that bad
    // stored values do not reach the code below.
    transfer.SetVersion(2);
    // Remembered before the settings are read, as that is the only way to tell afterwards whether
    // the mode changed.
    const int scalingModeBefore = m_Settings.scalingMode;
    m_Settings.Transfer(transfer);
    m_Settings.Validate();
    transfer.Transfer(m_Initial, "InitialModule");
    m_Initial.CheckConsistency();
    transfer.Transfer(m_Shape, "ShapeModule");
    m_Shape.Validate();
    transfer.Transfer(m_Emission, "EmissionModule");
    m_Emission.CheckConsistency();
    transfer.Transfer(m_Size, "SizeModule");
    transfer.Transfer(m_Rotation, "RotationModule");
    transfer.Transfer(m_Color, "ColorModule");
    transfer.Transfer(m_UV, "UVModule");
    m_UV.Validate();
    transfer.Transfer(m_Velocity, "VelocityModule");
    transfer.Transfer(m_InheritVelocity, "InheritVelocityModule");
    transfer.Transfer(m_Force, "ForceModule");
    transfer.Transfer(m_ExternalForces, "ExternalForcesModule");
    transfer.Transfer(m_ClampVelocity, "ClampVelocityModule");
    m_ClampVelocity.CheckConsistency();
    transfer.Transfer(m_SizeBySpeed, "SizeBySpeedModule");
    m_SizeBySpeed.Validate();
    transfer.Transfer(m_RotationBySpeed, "RotationBySpeedModule");
    m_RotationBySpeed.CheckConsistency();
    transfer.Transfer(m_ColorBySpeed, "ColorBySpeedModule");
    m_ColorBySpeed.CheckConsistency();
    transfer.Transfer(m_Collision, "CollisionModule");
    m_Collision.CheckConsistency();
    transfer.Transfer(m_Sub, "SubModule");

    // Only reading can change the modules. Support for procedural playback is worked out again,
    // and the invalidated flag bars culling until a restart clears it, because batches queued
    // under the old settings would no longer give the same particles.
    if constexpr (TransferFunction::IsReading())
    {
        m_State.supportsProcedural = DetermineProceduralSupport();
        m_State.proceduralInvalidated = 1;
        if (m_Settings.scalingMode != scalingModeBefore)
            m_State.scalingModeChanged = 1;
    }
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Version 1 data holds inherited velocity as one number in the initial module. A value
        // above zero is carried over by enabling the separate module with that constant; zero
        // leaves it as read.
        if (transfer.StoredVersionAtMost(1) && m_Initial.inheritVelocity > 0.0f)
        {
            m_InheritVelocity.enabled = true;
            m_InheritVelocity.m_Curve.SetScalar(m_Initial.inheritVelocity);
        }
    }
}

void ParticleSystemMainSettings::Validate()
{
    // std::clamp would let NaN through, so NaN becomes 5 first. The lower bound of 0.1 matters to
    // the rest of the file, which divides by the length and uses it in fmod.
    lengthInSec = std::isnan(lengthInSec) ? 5.0f : std::clamp(lengthInSec, 0.1f, 100000.0f);
    // The comparison is false for NaN, so NaN ends up as 0 just like a negative delay. The speed
    // below is treated the same way.
    startDelay.scalar = startDelay.scalar > 0.0f ? startDelay.scalar : 0.0f;
    startDelay.BuildOptimized();
    speed = speed > 0.0f ? std::min(speed, ParticleSystem::kMaxSimulationSpeed) : 0.0f;
}

void ParticleSystemRuntimeState::AdvanceTime(const ParticleSystemMainSettings& settings, float dt)
{
    // A one-shot system stops at exactly lengthInSec, which StepLoop takes as the sign of its end.
    time += dt;
    if (!settings.looping)
        time = std::min(time, settings.lengthInSec);
    else if (time > settings.lengthInSec)
    {
        // Takes off a single cycle: with length 5, time 4.9 and a step of 0.2 the result is 0.1
        // and one more loop. A step longer than the cycle would leave the time past the end, which
        // is why StepLoop limits its coarse steps to the length.
        time -= settings.lengthInSec;
        ++loopCount;
    }
}

// =====================================================================================
// [SECTION] Class start-up
// =====================================================================================
namespace
{
void HandleTransformChanged(void* receiver, int, MessageData& data)
{
    static_cast<ParticleSystem*>(receiver)->OnTransformChanged(data.intValue);
}
void HandleMeshChange(void* receiver, int, MessageData&)
{
    // Update jobs read the table: rebuilt only while none runs.
    ParticleSystem::SyncJobs();
    static_cast<ParticleSystem*>(receiver)->GetShapeModule().BuildTriangleTable();
}
void HandleMeshDelete(void* receiver, int, MessageData&)
{
    // A running update holds its own reference on the geometry; only the pointer goes.
    ParticleSystem::SyncJobs();
    static_cast<ParticleSystem*>(receiver)->GetShapeModule().ForgetMesh();
}
} // namespace

void ParticleSystem::InitializeClass()
{
    ActiveList();
    RegisterMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, kOnTransformChanged.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMesh, &HandleMeshChange, kOnDidModifyMesh.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &HandleMeshDelete, kOnDidModifyMeshDelete.parameterKind);
}

void ParticleSystem::CleanupClass()
{
    // No job may run while the list and the fence commands go away.
    SyncJobs();
    delete s_RenderFenceCommands;
    s_RenderFenceCommands = nullptr;
    if (s_Active != nullptr)
    {
        // The list does not own the systems. With their index at -1 a later destructor finds
        // nothing to remove, instead of using a slot in a deleted list.
        for (ParticleSystem* s : *s_Active)
            s->m_ListIndex = -1;
        delete s_Active;
        s_Active = nullptr;
    }
}

// =====================================================================================
// [SECTION] Buffers
// =====================================================================================
size_t ParticleSystem::AddParticles(ParticleBuffer& buffer, size_t n)
{
    // Returns the index of the first new particle, and callers compare it with Count() to see
    // whether there was room. With 100 particles, 50 wanted and a limit of 120, the size becomes
    // 120 and the result 100. With a limit of 80 the buffer is cut to 80 and 80 is returned, so
    // nothing counts as new.
    const size_t count = buffer.Count();
    const size_t limit = ParticleLimit();
    const size_t newCount = std::min(limit, count + n);
    // Rounded up to a multiple of 64, 120 to 128 for instance, so that small emissions do not
    // reallocate each time.
    buffer.Reserve((newCount + 63) & ~size_t(63));
    buffer.Resize(newCount);
    return std::min(newCount, count);
}

void ParticleSystem::MergeStagingParticles()
{
    const size_t m = m_Staging.Count();
    if (m == 0)
        return;
    // Staged particles go behind the existing ones, which keeps the indices already in use valid.
    // Staging is emptied afterwards so that the next merge does not add them again.
    const size_t count = m_Buffer->Count();
    m_Buffer->Resize(count + m);
    m_Buffer->AppendFrom(m_Staging, count, m_Buffer->usesAxisOfRotation != 0, m_Buffer->numEmitAccumulators > 0);
    m_Staging.Resize(0);
}

void ParticleSystem::EnsureOptionalArrays()
{
    // Both buffers must carry the same optional arrays, because staging is appended to the main
    // buffer. Arrays are switched on here and not off again, so this can run at each update at
    // little cost.
    ParticleBuffer* buffers[2] = {m_Buffer, &m_Staging};
    for (ParticleBuffer* b : buffers)
    {
        if (s_RenderModeOf != nullptr && s_RenderModeOf(*this) == 4 && !b->usesAxisOfRotation)
            b->EnableAxisOfRotation();
        if (m_Initial.enabled && m_Initial.rotation3D && !b->uses3DRotation)
            b->Enable3DRotation();
        if (m_Rotation.enabled || m_RotationBySpeed.enabled)
        {
            const bool separate = (m_Rotation.enabled && m_Rotation.separateAxes) || (m_RotationBySpeed.enabled && m_RotationBySpeed.separateAxes);
            if (separate && !b->uses3DRotation)
                b->Enable3DRotation();
            if (!b->usesRotationalSpeed)
                b->EnableRotationalSpeed();
        }
        if (m_InheritVelocity.enabled && m_InheritVelocity.m_Mode == 0 &&
            (m_InheritVelocity.m_Curve.mode == kMinMaxCurve || m_InheritVelocity.m_Curve.mode == kMinMaxRandomBetweenCurves) &&
            !b->usesEmitterVelocity)
            b->EnableEmitterVelocity();
    }
}

size_t ParticleSystem::GetParticles(Particle* records, size_t capacity)
{
    // Copies at most capacity records and returns how many, so records needs room for that many.
    const size_t n = std::min(capacity, m_Buffer->Count());
    for (ParticleBuffer* b : {m_Buffer, &m_Staging})
    {
        // The arrays a record is filled from have to exist before the copy. Staging gets them too,
        // so that a later merge finds both buffers alike.
        if (!b->usesAxisOfRotation)
            b->EnableAxisOfRotation();
        b->EnsureEmitAccumulators(2);
    }
    m_Buffer->CopyToRecords(records, n);
    return n;
}

size_t ParticleSystem::EstimateMaxParticles() const
{
    // The number alive under steady emission is rate times lifetime: 10 per second living 2.5
    // seconds make 25. The largest value of each range is used, so the estimate leans high.
    const float r = m_Emission.rate.GetValueRange().max;
    const float L = m_Initial.startLifetime.GetValueRange().max;
    const float continuousF = std::ceil(r * L);
    // Guard the float-to-integer conversion: negative, NaN or huge estimates are capped.
    const size_t continuous = continuousF > 0.0f ? size_t(std::min(continuousF, 1.0e9f)) : 0;
    // The most particles that bursts can have alive together, found by summing from each burst
    // over one lifetime. With a lifetime of 2, bursts of 10 at 0 s, 25 at 1 s and 30 at 5 s give
    // 35, then 25, then 30, so 35 is taken. The inner loop stops at the first burst that is too
    // late, so it relies on ascending times.
    size_t burst = 0;
    const int b = m_Emission.BurstCount();
    for (int i = 0; i < b; ++i)
    {
        size_t sum = m_Emission.cntmax[i];
        for (int j = i + 1; j < b && m_Emission.time[j] <= m_Emission.time[i] + L; ++j)
            sum += m_Emission.cntmax[j];
        burst = std::max(burst, sum);
    }
    return continuous + burst;
}

void ParticleSystem::KillParticle(ParticleBuffer& b, size_t& count, size_t i)
{
    // TriggerDeath fires the records and removes the particle itself, hence the return; going on
    // would remove a second one.
    if (m_Sub.enabled && !m_Subs.records[SubModule::kDeath].empty())
    {
        SubEmitter::TriggerDeath(m_Subs, Context(), b, i, count);
        return;
    }
    // The last particle fills the gap, so the order is not kept. The caller has to look at index i
    // again and to resize the buffer to count when it is done.
    --count;
    if (i != count)
        b.CopyParticle(i, count);
}

// =====================================================================================
// [SECTION] Memory limit
// =====================================================================================
namespace
{
// About the bytes one particle takes with every optional array in use.
constexpr size_t kBytesPerParticle = 128;
// In bytes. The starting value, 128 MB at 128 bytes a particle, caps a system at 1048576
// particles; it applies to each system on its own, not to their sum.
size_t s_ParticleMemoryLimit = size_t(128) << 20;
} // namespace

void ParticleSystem::SetParticleMemoryLimit(size_t bytes) { s_ParticleMemoryLimit = bytes; }
size_t ParticleSystem::GetParticleMemoryLimit() { return s_ParticleMemoryLimit; }

size_t ParticleSystem::ParticleLimit() const
{
    // A negative maximum is raised to 0 before the conversion, since as size_t it would become a
    // huge number.
    return std::min(size_t(std::max(m_Initial.maxNumParticles, 0)), s_ParticleMemoryLimit / kBytesPerParticle);
}

void ParticleSystem::CheckParticleLimit()
{
    const size_t wanted = size_t(std::max(m_Initial.maxNumParticles, 0));
    // Warns once for as long as the wanted maximum stays over the limit. Falling back within it
    // arms the warning again, so this can be called for each update and emission without flooding
    // the log.
    if (wanted <= ParticleLimit())
    {
        m_WarnedParticleLimit = false;
        return;
    }
    if (m_WarnedParticleLimit)
        return;
    m_WarnedParticleLimit = true;
    char message[256];
    // The product is taken before the shift: 2000000 particles at 128 bytes give 244 MB. snprintf
    // cuts a long object name instead of overrunning the message.
    std::snprintf(message, sizeof(message),
                  "Particle system '%s': a maximum of %zu particles would need about %zu MB; it is capped at %zu particles.",
                  GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetName() : "", wanted, wanted * kBytesPerParticle >> 20,
                  ParticleLimit());
    ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
}

// =====================================================================================
// [SECTION] Playback
// =====================================================================================
void ParticleSystem::SeedModules()
{
    // Simulate calls this before it restarts, so that the modules start again from the seed in the
    // settings and do not carry on from where the last run left them.
    m_Initial.ResetSeed(m_Settings);
    m_Emission.Seed(m_Settings);
    m_Shape.Reseed(m_Settings);
    SeedModuleRandom(m_Collision.random, m_Settings);
}

void ParticleSystem::Play(bool allowRestart)
{
    if (!IsActiveSystem(*this))
        return;
    // A driven system is listed so that its particles are updated, but stopEmitting stays
    // untouched: its particles come from the parent.
    if (m_State.isSubEmitter)
    {
        if (!m_State.playing)
        {
            m_State.playing = 1;
            m_State.needsRestart = 1;
            AddToManager();
        }
        return;
    }
    m_State.stopEmitting = 0;
    m_State.playing = 1;
    m_State.firstUpdate = 1;
    if (m_State.needsRestart)
    {
        // A prewarmed looping system gets no start delay. Simulating 0 seconds still makes
        // ComputePrewarmStart go back by the longest lifetime, so the system starts out filled.
        // Simulate itself calls Play(false), and without allowRestart the two would call each
        // other endlessly.
        if (!m_Settings.prewarm)
            m_State.startDelayRemaining = m_Settings.startDelay.Evaluate(0.0f, ParticleRandom01(m_Settings.randomSeed));
        else if (allowRestart && m_Settings.looping)
            Simulate(true, 0.0f);
        // A prewarm run ends with playing switched off and the cycle time moved, so both are set
        // again. The particles it produced stay.
        m_State.playing = 1;
        m_State.time = 0.0f;
        m_State.loopCount = 0;
        m_State.proceduralInvalidated = 0;
        m_State.supportsProcedural = DetermineProceduralSupport();
        m_State.accumulatedTime = 0.0f;
        m_State.emissionSpacing = 0.0f;
        m_State.emissionRemainder = 0.0f;
    }
    // Played while out of sight: it stays culled, timed from now, and catches up when seen.
    if (m_State.culled && IsProcedural())
        Cull();
    else
        AddToManager();
}

void ParticleSystem::Stop()
{
    // Live particles are left to run out. EndUpdateAll unlists the system once the last one is
    // gone.
    m_State.needsRestart = 1;
    m_State.stopEmitting = 1;
    m_State.cullTime = 0.0;
}

void ParticleSystem::Clear(bool updateBounds, bool keepPlaying)
{
    m_Buffer->Resize(0);
    m_Staging.Resize(0);
    // The batches go with the particles; otherwise a procedural rebuild would bring the cleared
    // particles back.
    m_State.proceduralEmissions.clear();
    // A system that still emits stays listed and fills up again. Only a stopped one leaves the
    // list, and keepPlaying lets it keep its playing flag for a later Play or Uncull.
    if (m_State.stopEmitting)
    {
        if (!keepPlaying)
            m_State.playing = 0;
        RemoveFromManager();
    }
    if (updateBounds)
    {
        // The box is computed from the emptied buffer first, and EndUpdate then passes it on to
        // the renderer.
        UpdateBounds();
        EndUpdate();
    }
}

void ParticleSystem::StopAndClear()
{
    // stopEmitting has to be set before Clear, which tests it to decide whether to unlist the
    // system.
    m_State.needsRestart = 1;
    m_State.stopEmitting = 1;
    m_State.cullTime = 0.0;
    Clear(true, true);
}

void ParticleSystem::Emit(int count)
{
    EmitParams params;
    Emit(params, count);
}

void ParticleSystem::Emit(const EmitParams& params, int count)
{
    if (count <= 0)
        return;
    // These particles belong to no emission batch, so a procedural rebuild could not bring them
    // back. The flag therefore keeps the system from being culled.
    m_State.proceduralInvalidated = 1;
    if (IsActiveSystem(*this))
    {
        m_State.playing = 1;
        m_State.stopEmitting = 1;
        AddToManager();
    }
    const Particle& p = params.particle;
    // Optional arrays are enabled only when a given value needs them, and before the records are
    // added, so that the values have somewhere to go. Rotation or spin about x or y needs the 3D
    // arrays; z alone does not.
    if (params.angularVelocitySet && p.angularVelocity != Vector3f(0, 0, 0))
        for (ParticleBuffer* b : {m_Buffer, &m_Staging})
            if (!b->usesRotationalSpeed)
                b->EnableRotationalSpeed();
    if ((params.rotationSet && (p.rotation.x != 0.0f || p.rotation.y != 0.0f)) ||
        (params.angularVelocitySet && (p.angularVelocity.x != 0.0f || p.angularVelocity.y != 0.0f)))
        for (ParticleBuffer* b : {m_Buffer, &m_Staging})
            if (!b->uses3DRotation)
                b->Enable3DRotation();

    // Never more than the buffer may hold: the copies are bounded by the particle limit.
    CheckParticleLimit();
    // The inner minimum keeps the unsigned subtraction from wrapping: 120 particles under a limit
    // of 100 give a room of 0.
    const size_t room = ParticleLimit() - std::min(ParticleLimit(), m_Buffer->Count());
    const size_t n = std::min(size_t(count), room);
    if (n == 0)
        return;
    dynamic_array<Particle> records(kMemTempAlloc);
    records.resize_initialized(n, p);
    const Matrix4x4f m = EmitterMatrix();
    m_Initial.ApplyEmitParams(Context(), *m_Buffer, m, params, records.data(), n);
    for (Particle& r : records)
    {
        // The time left may not exceed the whole lifetime, which would mean a particle younger
        // than newborn.
        r.lifetime = std::min(r.lifetime, r.startLifetime);
        // Feeds the margin in UpdateBounds, since a size passed in by the caller can be larger
        // than the module's range.
        m_State.maxEmittedSize = std::max(m_State.maxEmittedSize, r.size);
    }
    const size_t first = m_Buffer->Count();
    m_Buffer->AddParticleRecords(records.data(), n, m_State.emitterVelocity);
    if (!params.positionSet && m_Shape.enabled)
    {
        // Remembers whether mesh data was taken before this call, and only data taken here is
        // released again. An update under way thus keeps the data PreUpdate prepared for it.
        const bool held = m_Shape.sampling.meshData != nullptr;
        m_Shape.PrepareMeshSampling(this, m_State.worldToLocal);
        m_Shape.PlaceParticles(Context(), *m_Buffer, m, first, !params.axisOfRotationSet);
        if (!held)
            m_Shape.ReleaseMeshSampling();
    }
    // Comes after the placement, because the speed multiplies the velocity already there. A
    // velocity given by the caller is not scaled, though inherited velocity may still be added.
    ApplyStartSpeed(first, m_State.emitterVelocity, !params.velocitySet, m_State.time);
    // A playing system gets its bounds from its next update; an idle one has no update to wait
    // for.
    if (!m_State.playing)
        UpdateBounds();
}

void ParticleSystem::ConsumeStartDelay()
{
    // Pays off the delay with gathered time: 0.2 seconds against a delay of 0.5 leave nothing to
    // simulate and a delay of 0.3.
    const float take = std::min(m_State.startDelayRemaining, m_State.accumulatedTime);
    m_State.accumulatedTime -= take;
    m_State.startDelayRemaining -= take;
}

float ParticleSystem::ComputePrewarmStart(float x, bool& ok)
{
    // Finds a later start for a long simulation: particles born more than the longest lifetime
    // before x are dead by then and need not be simulated. It sets the cycle time and the emission
    // remainder for that start and returns the seconds left to run. With x 10, a longest lifetime
    // of 2 and length 5, it starts at 8, sets the time to 3 and returns 2. The result counts only
    // when ok is true.
    ok = false;
    const float f = FixedDeltaTime();
    const float c = m_Settings.lengthInSec;
    const float L = m_Initial.startLifetime.GetValueRange().max;
    // A one-shot system whose last particle is dead by x: ok stays false and Simulate leaves the
    // system empty.
    if (!m_Settings.looping && L + c < x)
        return 0.0f;
    // Sub-emitters are included because a parent that has died may still have left living
    // particles behind in them.
    const float W = std::max(L, GetLongestLifetimeWithSubEmitters());
    const float rem = std::fmod(x, f);
    float F = x - W - rem;
    float D = rem + W;
    // Without prewarm nothing exists before time 0, so the start is held at 0 and the run is no
    // longer than x: for x 1 and a lifetime of 2 it starts at 0 and runs 1 second.
    if (!m_Settings.prewarm)
    {
        F = std::max(F, 0.0f);
        D = std::min(D, x);
    }
    float G = F;
    // Shifts a negative start forward by whole cycles, which keeps its place within the cycle: -7
    // with length 5 becomes 3. The loop after it covers what rounding may leave below zero.
    if (G < 0.0f)
        G += std::ceil(-G / c) * c; // the loop of whole cycles, without one step per cycle
    while (G < 0.0f)
        G += c;
    m_State.time = std::fmod(G, c);
    const float S = std::fabs(F) + G;
    // At large values adding one step no longer changes a float, and the loop below would not end.
    // The negated comparisons also catch NaN.
    if (!(S + f > S) || !(G + f > G))
    {
        ErrorStringObject("Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is likely a too large value.",
                          GetInstanceID());
        return 0.0f;
    }
    float spacing = 0.0f, remainder = 0.0f;
    int continuous = 0;
    bool ran = false;
    // Runs only the emission counter, without particles, over the skipped stretch to learn which
    // fraction of a particle is pending at the start. The small offset keeps rounding from adding
    // a step at the end.
    while (G + 0.0001f < S)
    {
        m_Emission.ComputeCount(spacing, remainder, continuous, Vector3f(0, 0, 0), std::fmod(G, c), std::fmod(G + f, c), f, c);
        G += f;
        ran = true;
    }
    // Without a single step nothing was counted, so the fraction is 0. For a start before time 0
    // its complement is used.
    const float m = ran ? remainder : 0.0f;
    m_State.emissionRemainder = (F >= 0.0f ? m : 1.0f - m) + 0.0001f;
    ok = true;
    return D;
}

void ParticleSystem::Simulate(bool restart, float t)
{
    if (restart)
    {
        // Seeding, emptying and starting come in this order so that the run begins from a known
        // state. Play(false) keeps it from prewarming in turn.
        SeedModules();
        StopAndClear();
        Play(false);
        const float delay = m_State.startDelayRemaining;
        m_State.startDelayRemaining = std::max(0.0f, delay - t);
        t = std::max(0.0f, t - delay);
        bool ok;
        const float D = ComputePrewarmStart(t, ok);
        if (ok)
        {
            // The state is left paused: not playing, unlisted, and with needsRestart cleared, so
            // that a following Play goes on from here and does not start over.
            SimulateStep(D, IsProcedural());
            m_State.playing = 0;
            m_State.needsRestart = 0;
            RemoveFromManager();
        }
        else
            StopAndClear();
    }
    else
    {
        // Update moves time on only while the system plays, so the flag is raised for the length
        // of this step. The procedural path is not used here, as the existing particles have to be
        // carried on.
        m_State.playing = 1;
        SimulateStep(t, false);
        m_State.playing = 0;
        m_State.needsRestart = 0;
        RemoveFromManager();
    }
    // A script's simulation is heard at once; the frame's collisions are heard at hook 2.
    DeliverCollisionEvents();
}

void ParticleSystem::SimulateStep(float t, bool procedural)
{
    // Runs a frame's three stages in one call on the calling thread. With buffering off,
    // sub-emissions go straight to their systems and the queue is not used.
    m_State.bufferSubEmitterEvents = 0;
    PreUpdate(t);
    Update(true, procedural, m_RaycastBudget, t);
    EndUpdate();
}

bool ParticleSystem::IsProcedural() const
{
    if (s_RenderModeOf != nullptr && s_RenderModeOf(*this) == 1)
        return false;
    // Two separate conditions: the first depends on the settings alone, the second on what has
    // happened since the last start, such as a call to Emit.
    return m_State.supportsProcedural && !m_State.proceduralInvalidated;
}

bool ParticleSystem::DetermineProceduralSupport() const
{
    // Procedural playback needs a particle's state to follow from its age and seed alone. Whatever
    // depends on the path taken rules it out: an emitter moving through world space, collisions,
    // sub-emitters, wind, speed-based modules or forces drawn anew each frame. Curves must support
    // the closed form too. Transfer and Play ask again, as the answer changes with the modules.
    if (!m_Settings.moveWithTransform || m_Emission.m_Type == 1)
        return false;
    if (m_ExternalForces.enabled || m_ClampVelocity.enabled || m_RotationBySpeed.enabled || m_Collision.enabled || m_Sub.enabled)
        return false;
    if (m_Rotation.enabled &&
        (!m_Rotation.curve.SupportsProcedural() ||
         (m_Rotation.separateAxes && (!m_Rotation.x.SupportsProcedural() || !m_Rotation.y.SupportsProcedural()))))
        return false;
    if (m_Velocity.enabled &&
        (!m_Velocity.x.SupportsProcedural() || !m_Velocity.y.SupportsProcedural() || !m_Velocity.z.SupportsProcedural()))
        return false;
    if (m_Force.enabled && (!m_Force.x.SupportsProcedural() || !m_Force.y.SupportsProcedural() ||
                            !m_Force.z.SupportsProcedural() || m_Force.randomizePerFrame))
        return false;
    return true;
}

void ParticleSystem::UpdateEmitterMatrix(Matrix4x4f& out)
{
    // Besides filling out, this sets emitterScale and shapeScale in m_State. Code that wants only
    // a trial matrix, as OnTransformChanged does, must save and restore them. Without a transform
    // the matrix is identity and the scales keep their values.
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    if (m_Shape.enabled && m_Shape.type == kShapeMeshRenderer)
    {
        // The particles start on the mesh, so the transform of the mesh's renderer replaces the
        // system's own when there is one.
        if (MeshRenderer* r = m_Shape.meshRenderer)
            if (r->GetGameObjectPtr() != nullptr)
                transform = r->GetGameObjectPtr()->GetTransformPtr();
    }
    else if (m_Shape.enabled && m_Shape.type == kShapeSkinnedMeshRenderer)
    {
        // The skin moves with its root bone (the renderer's own transform when it has none).
        if (SkinnedMeshRenderer* r = m_Shape.skinnedMeshRenderer)
            if (Transform* root = r->GetRootBone())
                transform = root;
    }
    if (transform == nullptr)
    {
        out.SetIdentity();
        return;
    }
    // Mode 0 takes the scale of the whole hierarchy into the matrix. Mode 2 leaves the matrix
    // unscaled and passes the world scale to the shape, so where particles start is scaled but not
    // how they move. Any other mode uses the object's own scale and ignores that of its parents.
    switch (m_Settings.scalingMode)
    {
    case 0:
        m_State.emitterScale = transform->GetWorldScaleLossy();
        m_State.shapeScale = Vector3f(1, 1, 1);
        transform->GetLocalToWorldMatrix(out);
        break;
    case 2:
        m_State.emitterScale = Vector3f(1, 1, 1);
        m_State.shapeScale = transform->GetWorldScaleLossy();
        out.SetTR(transform->GetPosition(), transform->GetRotation());
        break;
    default:
        m_State.emitterScale = transform->GetLocalScale();
        m_State.shapeScale = Vector3f(1, 1, 1);
        out.SetTRS(transform->GetPosition(), transform->GetRotation(), transform->GetLocalScale());
        break;
    }
}

void ParticleSystem::OnTransformChanged(int mask)
{
    // Holds when bit 0x20 is set and bit 0x100 is not: 0x21 passes, 0x120 does not.
    if ((mask & 0x120) == 0x20)
    {
        // A new parent: the playOnAwake of the topmost system above spreads down the systems.
        Transform* t = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
        ParticleSystem* root = this;
        // Climbs while each parent has a system and stops at the first one without, so a system
        // above such a gap does not count as the root. The way down stops at the same kind of gap.
        for (Transform* p = t != nullptr ? t->GetParent() : nullptr; p != nullptr; p = p->GetParent())
        {
            auto* ps = static_cast<ParticleSystem*>(p->GetGameObject().GetComponentByExactClassID(kClassID));
            if (ps == nullptr)
                break;
            root = ps;
        }
        const bool play = root->m_Settings.playOnAwake;
        struct Walk
        {
            static void Down(ParticleSystem& s, bool value)
            {
                s.m_Settings.playOnAwake = value;
                Transform* tr = s.GetGameObject().GetTransformPtr();
                if (tr == nullptr)
                    return;
                for (int i = 0; i < tr->GetChildrenCount(); ++i)
                    if (auto* child = static_cast<ParticleSystem*>(tr->GetChild(i).GetGameObject().GetComponentByExactClassID(kClassID)))
                        Down(*child, value);
            }
        };
        m_Settings.playOnAwake = play;
        Walk::Down(*root, play);
    }
    // A culled system gets no PreUpdate, so its matrices are stale. The new ones serve the box
    // alone and the stored ones are put back, as PreUpdate later takes the emitter's previous
    // position from them.
    if (m_State.culled)
    {
        const Matrix4x4f l2w = m_State.localToWorld, w2l = m_State.worldToLocal;
        const Vector3f shape = m_State.shapeScale, emitter = m_State.emitterScale;
        UpdateEmitterMatrix(m_State.localToWorld);
        Matrix4x4f::Invert3D(m_State.localToWorld, m_State.worldToLocal);
        UpdateBounds();
        // The renderer's world box reads the new matrix: without it a culled system moved into
        // view would never be seen again.
        UpdateParticleRendererBounds(*this);
        m_State.localToWorld = l2w;
        m_State.worldToLocal = w2l;
        m_State.shapeScale = shape;
        m_State.emitterScale = emitter;
    }
}

void ParticleSystem::Cull()
{
    if (!GetRuntimeModeFlag())
        return;
    // The particles can be thrown away because a procedural system can be computed again from the
    // time that passed. Clear is told to keep the playing flag, which tells Uncull whether to
    // resume, and cullTime marks the moment to count from.
    m_State.culled = 1;
    Clear(false, true);
    m_State.cullTime = CurrentTime();
    RemoveFromManager();
}

void ParticleSystem::Uncull()
{
    if (!GetRuntimeModeFlag() || !m_State.culled)
        return;
    m_State.culled = 0;
    if (!m_State.playing)
        return;
    const float elapsed = float(CurrentTime() - m_State.cullTime);
    // A one-shot system may have ended while unseen: with length 5, lifetime 2, time 4 and 3.5
    // seconds hidden, 7.5 is past 7, so it is emptied without simulating.
    if (!m_Settings.looping && elapsed + m_State.time > m_Settings.lengthInSec + m_Initial.startLifetime.scalar)
    {
        StopAndClear();
        return;
    }
    // The whole age since the start: 2 loops of 5 seconds, 1 second into the third and 4 seconds
    // hidden make 15. Simulate leaves the system paused and unlisted, so Play has to follow.
    Simulate(true, elapsed + float(m_State.loopCount) * m_Settings.lengthInSec + m_State.time);
    Play(true);
}

void ParticleSystem::RendererBecameInvisible(bool inScene)
{
    // Other systems are not culled, since their particles could not be computed again from time
    // alone.
    if (inScene && !m_State.culled && IsProcedural())
        Cull();
}

void ParticleSystem::GetTextureSheetTiles(int& x, int& y) const
{
    x = m_UV.enabled ? m_UV.tilesX : 1;
    y = m_UV.enabled ? m_UV.tilesY : 1;
}

// =====================================================================================
// [SECTION] Frame update
// =====================================================================================
void ParticleSystem::UpdateJob(void* system)
{
    // A job receives one pointer, so the time step and the ray budget are stored on the system
    // before scheduling. Frame updates use the stepped path even for systems that support the
    // procedural one.
    auto* s = static_cast<ParticleSystem*>(system);
    s->Update(false, false, s->m_RaycastBudget, s->m_FrameTimeStep);
}

namespace
{
// Groups of up to this many jobs start with their largest systems; larger groups keep list order.
const size_t kSortedJobGroupLimit = 64;

void SortByParticleCount(dynamic_array<JobBatchEntry>& jobs)
{
    if (jobs.size() > kSortedJobGroupLimit)
        return;
    // Starting the largest systems first lowers the chance that one long job begins last and holds
    // up the fence. The counts are read before the jobs run, while they hold still.
    std::sort(jobs.begin(), jobs.end(), [](const JobBatchEntry& a, const JobBatchEntry& b) {
        return static_cast<ParticleSystem*>(a.data)->GetParticleCount() > static_cast<ParticleSystem*>(b.data)->GetParticleCount();
    });
}
} // namespace

void ParticleSystem::BeginUpdateAll()
{
    const float dt = FrameDeltaTime();
    if (dt == 0.0f)
        return;
    // PreUpdate merges staged particles into the main buffers, which geometry jobs of the last
    // frame may still be reading.
    WaitRenderFence();
    if (s_Active == nullptr)
        return;
    dynamic_array<ParticleSystem*>& list = *s_Active;
    for (size_t i = 0; i < list.size();)
    {
        ParticleSystem* s = list[i];
        if (IsActiveSystem(*s))
        {
            // Makes the update queue its sub-emissions: on a worker it may not touch another
            // system. SimulateStep switches this off again for runs on the calling thread.
            s->m_State.bufferSubEmitterEvents = 1;
            s->PreUpdate(dt);
            // The index moves on only when the system stays. Removal puts the last system into
            // this slot, and that one has to be visited as well.
            ++i;
        }
        else
            s->RemoveFromManager();
    }
    if (list.empty())
        return;
    s_JobsInFlight = true;
    // Follows the PreUpdate loop because the shares depend on the particle counts, which the merge
    // there has just changed.
    DistributeRaycastBudget();
    dynamic_array<JobBatchEntry> collisionJobs(kMemTempAlloc);
    dynamic_array<JobBatchEntry> otherJobs(kMemTempAlloc);
    for (ParticleSystem* s : list)
    {
        s->m_FrameTimeStep = dt;
        (s->m_Collision.enabled ? collisionJobs : otherJobs).push_back(JobBatchEntry{&ParticleSystem::UpdateJob, s});
    }
    SortByParticleCount(collisionJobs);
    SortByParticleCount(otherJobs);
    ScheduleJobsBatch(s_JobFence, otherJobs.data(), int(otherJobs.size()), kJobKindPending);
    // Colliding systems query the physics scene, which is not safe for queries from several
    // threads at once: their group runs here on the main thread while the workers take the
    // others, and so finishes before scripts and the physics step change the scene again.
    for (const JobBatchEntry& job : collisionJobs)
        job.function(job.data);
}

bool ParticleSystem::UsesWorldCollisionThisFrame() const
{
    // A countdown of 0 means it is this system's turn to cast rays.
    return m_Collision.enabled && m_Collision.type == 1 && m_CollisionCountdown == 0 && IsActiveSystem(*this);
}

void ParticleSystem::DistributeRaycastBudget()
{
    if (s_Active == nullptr)
        return;
    dynamic_array<ParticleSystem*> shared(kMemTempAlloc);
    for (ParticleSystem* s : *s_Active)
    {
        if (s->m_Collision.quality != s->m_LastCollisionQuality)
        {
            // Quality 2 casts rays in one frame out of five: the countdown runs 4, 3, 2, 1, 0 and
            // then starts at 4 again. With an interval of 0 each frame has its turn.
            s->m_CollisionFrameInterval = s->m_Collision.quality == 2 ? 4 : 0;
            s->m_CollisionCountdown = s->m_CollisionFrameInterval;
            s->m_LastCollisionQuality = s->m_Collision.quality;
        }
        s->m_RaycastBudget = 0;
        if (s->UsesWorldCollisionThisFrame())
        {
            // Quality 0 gets a ray for each particle and stays outside the shared budget; the
            // others divide that budget below.
            if (s->m_Collision.quality == 0)
                s->m_RaycastBudget = int64_t(s->GetParticleCount());
            else
                shared.push_back(s);
        }
        s->m_CollisionCountdown = s->m_CollisionCountdown > 0 ? s->m_CollisionCountdown - 1 : s->m_CollisionFrameInterval;
    }
    if (shared.empty())
        return;
    const QualitySettings* quality = GetQualitySettings();
    int64_t budget = quality != nullptr ? int64_t(quality->GetCurrent().particleRaycastBudget) : 0;
    // An equal share first, then the leftovers in list order. With a budget of 100 and systems of
    // 10, 80 and 60 particles the share is 33, giving 10, 33 and 33. The second pass hands the
    // remaining 24 to the second system, which ends at 57. No system gets more rays than it has
    // particles.
    const int64_t share = std::max<int64_t>(budget / int64_t(shared.size()), 0);
    for (ParticleSystem* s : shared)
    {
        s->m_RaycastBudget = std::min(share, int64_t(s->GetParticleCount()));
        budget = std::max<int64_t>(budget - s->m_RaycastBudget, 0);
    }
    for (ParticleSystem* s : shared)
    {
        const int64_t more = std::min(int64_t(s->GetParticleCount()) - s->m_RaycastBudget, budget);
        s->m_RaycastBudget += more;
        budget = std::max<int64_t>(budget - more, 0);
    }
}

void ParticleSystem::SetRenderFence(GfxDevice& device, const uint32_t* commandIds, int count)
{
    // The fence can hold commands of one device, so those of another are waited for first. Further
    // calls for the same device add to the list.
    if (s_RenderFenceDevice != nullptr && s_RenderFenceDevice != &device)
        WaitRenderFence();
    s_RenderFenceDevice = &device;
    if (s_RenderFenceCommands == nullptr)
        s_RenderFenceCommands = new dynamic_array<uint32_t>(kMemParticles);
    for (int i = 0; i < count; ++i)
        s_RenderFenceCommands->push_back(commandIds[i]);
}

bool ParticleSystem::HasRenderFence() { return s_RenderFenceDevice != nullptr; }

void ParticleSystem::WaitRenderFence()
{
    GfxDevice* device = s_RenderFenceDevice;
    if (device == nullptr)
        return;
    // Cleared before the waiting, so that a call reached from within it returns at once.
    s_RenderFenceDevice = nullptr;
    // A device that went away waited for its commands' jobs as it did.
    if (IsGfxDevice() && &GetGfxDevice() == device && s_RenderFenceCommands != nullptr)
    {
        AsyncGeometry& async = device->GetAsyncGeometry();
        for (uint32_t id : *s_RenderFenceCommands)
            async.SyncAsyncCommand(id);
    }
    if (s_RenderFenceCommands != nullptr)
        s_RenderFenceCommands->clear();
}

void ParticleSystem::SyncJobs()
{
    // The render fence first: finishing the systems merges particles into the main buffers,
    // which the geometry jobs may still read.
    WaitRenderFence();
    if (!s_JobsInFlight)
        return;
    // Blocks until the scheduled updates are done; from here on this thread may touch buffers,
    // modules and queues again.
    CompleteJobFence(s_JobFence);
    if (FrameDeltaTime() == 0.0f)
        return;
    // Cleared before the systems are finished, so that a SyncJobs reached from EndUpdate does not
    // start the loop again.
    s_JobsInFlight = false;
    // The size is read anew each round and elements are taken by index: EndUpdate can emit into a
    // sub-system, which adds that system to this list and may move its memory.
    if (s_Active != nullptr)
        for (size_t i = 0; i < s_Active->size(); ++i)
            (*s_Active)[i]->EndUpdate();
}

void ParticleSystem::EndUpdateAll()
{
    // Collision events and particle counts are final only after the jobs, so this precedes
    // everything else here.
    SyncJobs();
    if (s_Active == nullptr)
        return;
    dynamic_array<ParticleSystem*>& list = *s_Active;
    // By index: a script hearing a collision may destroy systems.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->DeliverCollisionEvents();
    for (size_t i = 0; i < list.size();)
    {
        ParticleSystem* s = list[i];
        // An empty buffer alone is no reason to drop a system, as it may still be about to emit.
        // It also has to have stopped emitting.
        if (s->m_Buffer->Count() == 0 && s->m_State.playing && s->m_State.stopEmitting)
        {
            s->m_State.playing = 0;
            s->RemoveFromManager();
        }
        else
            ++i;
    }
}

void ParticleSystem::PreUpdate(float frameStep)
{
    CheckParticleLimit();
    // Must be read before the matrix is overwritten in the next line; Update derives the emitter's
    // velocity from the difference.
    m_State.previousEmitterPosition = m_State.localToWorld.GetPosition();
    UpdateEmitterMatrix(m_State.localToWorld);
    Matrix4x4f::Invert3D(m_State.localToWorld, m_State.worldToLocal);
    // Merged before the sub-emitters are prepared, because the size of their queue is estimated
    // from the main buffer's count. The mesh and plane preparation further down needs the matrices
    // just computed.
    MergeStagingParticles();
    PrepareSubEmitters(frameStep);
    if (m_Shape.enabled)
        m_Shape.PrepareMeshSampling(this, m_State.worldToLocal);
    if (m_Collision.enabled)
    {
        m_Collision.PreparePlanes(m_Settings, m_State);
        m_Collision.TransformPlanesToSimulationSpace(m_Settings, m_State);
    }
    // Wind zones and plane transforms are main-thread objects: read them here, not in the job.
    if (m_ExternalForces.enabled)
    {
        ExternalForcesModule::AllocateWindZones(m_Settings, m_State);
        ExternalForcesModule::CollectWindZones(m_Settings, m_State, WindTime());
    }
}

void ParticleSystem::PrepareSubEmitters(float frameStep)
{
    // The records are rebuilt for each update, so changed settings or destroyed sub-systems take
    // effect here, and pointers from the last frame are gone.
    m_Subs.Clear();
    if (!m_Sub.enabled)
        return;
    ParticleSystem* found[3][2] = {};
    const int counts[3] = {m_Sub.GetBirthSubEmitters(found[0]), m_Sub.GetCollisionSubEmitters(found[1]),
                           m_Sub.GetDeathSubEmitters(found[2])};
    for (int kind = 0; kind < 3; ++kind)
        for (int i = 0; i < counts[kind]; ++i)
        {
            SubEmitterRecord record;
            record.CopyFromSystem(*found[kind][i]);
            m_Subs.records[kind].push_back(record);
        }
    // Birth emission keeps a fraction per particle and record, so both buffers need one
    // accumulator array for each birth record. EmitOnBirth passes over records that have none.
    const int births = int(m_Subs.records[SubModule::kBirth].size());
    if (births > 0)
        for (ParticleBuffer* b : {m_Buffer, &m_Staging})
            if (b->numEmitAccumulators < births)
                b->EnsureEmitAccumulators(births);
    if (m_State.bufferSubEmitterEvents && m_Subs.Any())
    {
        const int systems = int(m_Subs.records[0].size() + m_Subs.records[1].size() + m_Subs.records[2].size());
        // Multiplied in 64 bits and then capped: 3 systems with 500 events each want 1500 and get
        // 1024. The memory is reserved here so that the queue need not grow inside a job.
        const int64_t wanted = int64_t(systems) * EstimateSubEmitterEvents(false, frameStep);
        m_Subs.capacity = int(std::min<int64_t>(wanted, SubEmitterState::kQueueCapacity));
        if (m_Subs.capacity > 0)
            m_Subs.queue.reserve(size_t(m_Subs.capacity));
    }
}

int64_t ParticleSystem::EstimateSubEmitterEvents(bool fastForward, float dt)
{
    // The steps over the time the update simulates (the frame time by the speed), as the update
    // takes them: counted over the frame time alone, a fast system's later steps found no room.
    dt *= std::max(m_Settings.speed, 0.0f);
    const float step = ComputeSubStep(fastForward, dt);
    if (!(step >= 0.0001f))
        return 0;
    // The emission runs on copies: the real update draws the same counts again.
    float spacing = m_State.emissionSpacing, remainder = m_State.emissionRemainder;
    const ParticleRandom random = m_Emission.random;
    const float length = m_Settings.lengthInSec;
    // A particle may fire in each step, so the running count is added once per step. Starting from
    // 10 with 2 emitted in each of two steps, total is 12 + 14 = 26 and the result 14 + 26 + 5 =
    // 45.
    int64_t n = int64_t(m_Buffer->Count()), total = 0;
    float t = m_State.time, left = dt;
    for (int steps = 0; left >= step && steps < kMaxStepsPerUpdate; ++steps)
    {
        left -= step;
        float e = t + (dt - left), interval;
        if (m_Settings.looping)
        {
            e = std::fmod(e, length);
            interval = step;
        }
        else
        {
            e = std::min(e, length);
            interval = e - t;
        }
        int continuous = 0;
        n += CalculateEmissionCount(spacing, remainder, continuous, t, e, interval);
        total += n;
        t = e;
    }
    // Counting draws random numbers from the module itself, so its generator is put back.
    m_Emission.random = random;
    return n + total + 5;
}

float ParticleSystem::GetLongestLifetimeWithSubEmitters() const
{
    // Depth-first along the chain; a system already on the path is a cycle and is not entered.
    struct Walk
    {
        dynamic_array<const ParticleSystem*> path{kMemTempAlloc};
        float Longest(const ParticleSystem& s)
        {
            // Returning 0 for a system already on the path is what ends the recursion when
            // sub-emitters refer back to an ancestor.
            for (const ParticleSystem* p : path)
                if (p == &s)
                    return 0.0f;
            path.push_back(&s);
            // Sub-systems side by side count by their longest, and levels below each other add up:
            // a parent of 2 seconds, a sub-system of 3 and its own sub-system of 1 make 6.
            float below = 0.0f;
            if (s.m_Sub.enabled)
            {
                ParticleSystem* all[6];
                const int n = s.m_Sub.GetAllSubEmitters(all);
                for (int i = 0; i < n; ++i)
                    if (all[i] != &s)
                        below = std::max(below, Longest(*all[i]));
            }
            path.pop_back();
            return s.m_Initial.startLifetime.GetValueRange().max + below;
        }
    } walk;
    return walk.Longest(*this);
}

// The collision module reports hits and kills through this, and so needs to know nothing of
// sub-emitters. It lives on the stack for one collision update and must not outlive the system it
// refers to.
class ParticleSystem::CollisionSink final : public ParticleCollisionSink
{
public:
    explicit CollisionSink(ParticleSystem& s) : m_System(s) {}
    void OnParticleCollided(ParticleBuffer& b, size_t i) override
    {
        const int n = int(m_System.m_Subs.records[SubModule::kCollision].size());
        for (int j = 0; j < n; ++j)
        {
            // Starts from zero for each hit, so no fraction is carried from one collision to the
            // next.
            float emission[2] = {0.0f, 0.0f};
            SubEmitter::Trigger(m_System.m_Subs, emission, m_System.Context(), b, SubModule::kCollision, j, i, 0.0001f, 0.0001f, 1.0f);
        }
    }
    // Goes through KillParticle so that the death records fire for collided particles too.
    void KillCollidedParticle(ParticleBuffer& b, size_t& count, size_t i) override { m_System.KillParticle(b, count, i); }

private:
    ParticleSystem& m_System;
};

void ParticleSystem::StepCollisionAndBirths(size_t first, float h)
{
    ParticleBuffer& b = *m_Buffer;
    // Births run before collision, so a particle that a collision kills in this step has still
    // emitted its share.
    if (m_Sub.enabled && !m_Subs.records[SubModule::kBirth].empty())
        SubEmitter::EmitOnBirth(m_Subs, Context(), b, first, b.Count(), h);
    // In a fast-forward the ray budget comes from the count, divided by 4 for each quality level
    // but at least 1: 1000 particles get 250 at quality 1 and 62 at quality 2. In a frame update
    // it was handed out by DistributeRaycastBudget.
    if (m_Collision.enabled)
    {
        // Reduced quality sweeps a window of exact queries through the particles each step.
        const size_t count = b.Count();
        // A frame's exact queries were shared out before the jobs; a fast-forward has no such share.
        if (m_FastForwarding)
            m_State.raycastBudget = m_Collision.quality > 0 ? int64_t(std::max<size_t>(count >> (2 * std::min(m_Collision.quality, 8)), 1)) : 0;
        CollisionSink sink(*this);
        m_Collision.Update(Context(), m_State, b, first, h, sink);
    }
}

void ParticleSystem::EmitQueuedSubEmissions()
{
    // The records' emission generators advanced during the update: the sub-systems carry them
    // on, so the next update does not repeat the same random burst counts.
    for (auto& records : m_Subs.records)
        for (SubEmitterRecord& r : records)
            if (r.system != nullptr)
                r.system->GetEmissionModule().random = r.emission.random;
    if (m_Subs.queue.empty())
        return;
    // Collects each sub-system once, so that several requests to it cost a single bounds and
    // renderer update.
    dynamic_array<ParticleSystem*> touched(kMemTempAlloc);
    for (const QueuedSubEmission& r : m_Subs.queue)
    {
        // The lists may have changed since the request was queued.
        if (r.kind < 0 || r.kind > 2 || r.index < 0 || size_t(r.index) >= m_Subs.records[r.kind].size())
            continue;
        ParticleSystem* sub = m_Subs.records[r.kind][size_t(r.index)].system;
        if (sub == nullptr)
            continue;
        sub->EmitFromSubEmitter(r);
        if (std::find(touched.begin(), touched.end(), sub) == touched.end())
            touched.push_back(sub);
    }
    // Emptied here because a second EndUpdate can follow without a new update, and would emit the
    // same requests again.
    m_Subs.queue.clear();
    for (ParticleSystem* sub : touched)
    {
        sub->UpdateBounds();
        UpdateParticleRendererBounds(*sub);
    }
}

void ParticleSystem::DeliverCollisionEvents()
{
    if (!m_Collision.enabled || !m_Collision.collisionMessages || !IsActiveSystem(*this))
        return;
    // The flip turns the events just written into the ones Dispatch reads; the other order would
    // deliver the previous batch.
    m_Buffer->collisionEvents.Flip();
    m_Buffer->collisionEvents.Dispatch(*this);
}

void ParticleSystem::EmitFromSubEmitter(const QueuedSubEmission& r)
{
    if (r.count <= 0 || !IsActiveSystem(*this))
        return;
    // Marks the system as driven, running and not emitting by itself. Particles from outside
    // belong to no batch, so procedural playback is ruled out too.
    m_State.isSubEmitter = 1;
    m_State.stopEmitting = 1;
    m_State.proceduralInvalidated = 1;
    m_State.playing = 1;
    // PreUpdate refreshes the matrices of listed systems only, so one that was idle has to compute
    // them before they are used below.
    if (!IsInManager())
    {
        UpdateEmitterMatrix(m_State.localToWorld);
        Matrix4x4f::Invert3D(m_State.localToWorld, m_State.worldToLocal);
        AddToManager();
    }
    // Aimed along the parent's velocity, with an up vector that never parallels it.
    const float speed = Magnitude(r.velocity);
    Vector3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    if (speed > 1e-5f)
    {
        const Vector3f f = r.velocity / speed;
        const float k = std::fabs(f.z);
        // The up vector is (0, k, 1 - k): for a velocity along z it is the y axis, for one along y
        // it is the z axis, so the cross product does not vanish for either. When the parent
        // hardly moves, the world axes stay in use.
        const Vector3f side = Cross(Vector3f(0, k, 1.0f - k), f);
        const float sideLength = Magnitude(side);
        if (sideLength > 1e-6f)
        {
            z = f;
            x = side / sideLength;
            y = Cross(z, x);
        }
    }
    Vector3f position = r.position, velocity = r.velocity;
    // The request is in world space, while these particles live in local space when the system
    // moves with its transform.
    if (m_Settings.moveWithTransform)
    {
        const Matrix4x4f& w2l = m_State.worldToLocal;
        x = w2l.MultiplyVector3(x);
        y = w2l.MultiplyVector3(y);
        z = w2l.MultiplyVector3(z);
        position = w2l.MultiplyPoint3(position);
        velocity = w2l.MultiplyVector3(velocity);
    }
    Matrix4x4f m;
    m.SetIdentity();
    m.SetColumn(0, Vector4f(x.x, x.y, x.z, 0.0f));
    m.SetColumn(1, Vector4f(y.x, y.y, y.z, 0.0f));
    m.SetColumn(2, Vector4f(z.x, z.y, z.z, 0.0f));
    m.SetPosition(position);
    CheckParticleLimit();
    // May add fewer than asked for when the particle limit is near; the check below leaves if
    // there was no room at all.
    const size_t first = AddParticles(*m_Buffer, size_t(r.count));
    ParticleBuffer& b = *m_Buffer;
    if (first >= b.Count())
        return;
    // The parent's moment of emission in this system's cycle.
    const float cycleTime = m_Settings.looping && m_Settings.lengthInSec > 0.0f ? std::fmod(r.endTime, m_Settings.lengthInSec) : r.endTime;
    // As in Emit, mesh data is released afterwards only if this call took it.
    const bool held = m_Shape.sampling.meshData != nullptr;
    if (m_Shape.enabled)
        m_Shape.PrepareMeshSampling(this, m_State.worldToLocal);
    // Spread over the parent's step as the parent's own emission is: each particle placed back
    // along the parent's path and aged by its share of the step.
    StartParticles(r.interval, r.remainder, velocity, m, first, r.step, cycleTime, 0.0f, r.continuous);
    if (m_Shape.enabled && !held)
        m_Shape.ReleaseMeshSampling();
    // An event held while the parent ran further steps catches up in fixed steps.
    const float f = FixedDeltaTime();
    if (f > 0.0001f)
        for (float left = r.age; left >= f && first < b.Count(); left -= f)
            UpdateParticles(first, f);
    // The sizes enter the bounds margin, as UpdateBounds does not look at single particles' sizes.
    for (size_t i = first; i < b.Count(); ++i)
        m_State.maxEmittedSize = std::max(m_State.maxEmittedSize, b.size[i]);
}

void ParticleSystem::EndUpdate()
{
    // Gives back what PreUpdate took for the jobs, then does the work that touches other systems
    // and so had to wait for the main thread. The renderer's box comes last, once the staged
    // particles are merged.
    ExternalForcesModule::FreeWindZones(m_State);
    CollisionModule::ReleasePlanes(m_State);
    m_Shape.ReleaseMeshSampling();
    EmitQueuedSubEmissions();
    MergeStagingParticles();
    // Set while reading settings and acted on here, after the update, since telling the transform
    // can reach other objects.
    if (m_State.scalingModeChanged)
    {
        m_State.scalingModeChanged = 0;
        if (GameObject* go = GetGameObjectPtr())
            if (Transform* t = go->GetTransformPtr())
                t->NotifyTransformChanged(8);
    }
    UpdateParticleRendererBounds(*this);
}

void ParticleSystem::UpdateBounds()
{
    const ParticleBuffer& b = *m_Buffer;
    Vector3f lo(0, 0, 0), hi(0, 0, 0);
    // The buffer may be empty or out of date here, so the box is built from how far a particle can
    // get in its longest life instead of from positions.
    if (IsProcedural())
    {
        const float L = m_Initial.startLifetime.GetValueRange().max;
        const ValueRange speed = m_Initial.startSpeed.GetValueRange();
        // With a lifetime of 2 and speeds from 3 to 5 the reach along z is 6 to 10. Zero is part
        // of both limits below, so the starting point stays inside and negative speeds extend the
        // box backwards.
        float s0 = L * speed.min, s1 = L * speed.max;
        lo = Vector3f(0, 0, std::min({0.0f, s0, s1}));
        hi = Vector3f(0, 0, std::max({0.0f, s0, s1}));
        if (m_Shape.enabled)
            m_Shape.ComputeBounds(lo, hi, m_State.shapeScale, s0, s1);
        const Vector3f g = m_Initial.GetGravity(Context());
        for (int k = 0; k < 3; ++k)
        {
            // Distance fallen over a full life: -9.81 and 2 seconds give -19.62, which widens only
            // the lower side, because the particle was also above that on its way.
            const float d = 0.5f * L * L * g[k];
            hi[k] += std::max(d, 0.0f);
            lo[k] += std::min(d, 0.0f);
        }
        if (m_Velocity.enabled)
        {
            Vector3f a, c;
            m_Velocity.ComputeBounds(m_State.worldToLocal, L, a, c);
            lo += a;
            hi += c;
        }
        if (m_Force.enabled)
        {
            Vector3f a, c;
            m_Force.ComputeBounds(m_State.worldToLocal, L, a, c);
            lo += a;
            hi += c;
        }
    }
    else if (b.Count() > 0)
    {
        // Scalars the compiler keeps in registers (the vector's element access would not be).
        const Vector3f* p = &b.position[0];
        float lx = p[0].x, ly = p[0].y, lz = p[0].z, hx = lx, hy = ly, hz = lz;
        for (size_t i = 1, n = b.Count(); i < n; ++i)
        {
            lx = std::min(lx, p[i].x), ly = std::min(ly, p[i].y), lz = std::min(lz, p[i].z);
            hx = std::max(hx, p[i].x), hy = std::max(hy, p[i].y), hz = std::max(hz, p[i].z);
        }
        lo = Vector3f(lx, ly, lz);
        hi = Vector3f(hx, hy, hz);
    }
    // Positions are particle centres, so the box grows by an amount based on the largest size. A
    // start size of 2 gives 1.42, and a size curve peaking at 3 makes it 4.26.
    float margin = 0.71f * m_Initial.startSize.GetValueRange().max;
    if (m_Size.enabled)
        margin *= m_Size.curve.GetValueRange().max;
    if (m_SizeBySpeed.enabled)
        margin *= m_SizeBySpeed.curve.GetValueRange().max;
    // Covers particles whose size did not come from the module's range, such as those from Emit.
    margin = std::max(margin, m_State.maxEmittedSize);
    m_State.boundsMargin = margin;
    const Vector3f m(margin, margin, margin);
    m_State.boundsMin = lo - m;
    m_State.boundsMax = hi + m;
}

void ParticleSystem::EvaluateRenderValues(uint32_t* colors, float* sizes, float* frames, size_t from, size_t to) const
{
    const ParticleBuffer& b = *m_Buffer;
    // The output arrays are indexed by particle, not from the start of the range, so they must
    // hold at least to entries and ranges can be filled separately. An end beyond the count is
    // cut.
    to = std::min(to, b.Count());
    for (size_t i = from; i < to; ++i)
    {
        colors[i] = b.color[i];
        sizes[i] = b.size[i];
    }
    // Modules work on the copied values in this order, each on what the one before left, and the
    // stored colour and size stay as they were at birth. frames may be null when no sheet is
    // wanted.
    if (m_Color.enabled)
        m_Color.Update(b, colors, from, to);
    if (m_ColorBySpeed.enabled)
        m_ColorBySpeed.Update(b, colors, from, to);
    if (m_Size.enabled)
        m_Size.ApplyToSizes(b, sizes, from, to);
    if (m_SizeBySpeed.enabled)
        m_SizeBySpeed.ApplyToSizes(b, sizes, from, to);
    if (frames != nullptr)
    {
        if (m_UV.enabled)
            m_UV.ComputeSheetIndices(b, frames, from, to);
        else
            for (size_t i = from; i < to; ++i)
                frames[i] = 0.0f;
    }
}

// =====================================================================================
// [SECTION] Simulation step
// =====================================================================================
float ParticleSystem::ComputeSubStep(bool fastForward, float t)
{
    if (fastForward)
        return FixedDeltaTime();
    // Splits long frames into equal steps of at most 0.03 that add up to the whole: 0.1 becomes
    // four steps of 0.025. Shorter times are taken in one step.
    if (t > 0.03f)
        return t / std::ceil(t / 0.03f);
    return t;
}

void ParticleSystem::Update(bool fastForward, bool procedural, int64_t raycastBudget, float dt)
{
    // The values for this run are stored on the system, where the step functions and the collision
    // module find them.
    m_State.raycastBudget = raycastBudget;
    m_FastForwarding = fastForward;
    m_Subs.deferred = m_State.bufferSubEmitterEvents != 0;
    Matrix4x4f::Invert3D(m_State.localToWorld, m_State.worldToLocal);
    if (m_State.firstUpdate)
    {
        // At the first update the emitter counts as unmoved. Otherwise the jump from its last
        // known place would show up as a large velocity.
        m_State.previousEmitterPosition = m_State.localToWorld.GetPosition();
        if (m_State.cullTime == 0.0)
            m_State.startDelayRemaining = m_Settings.startDelay.Evaluate(0.0f, ParticleRandom01(m_Settings.randomSeed));
        m_State.firstUpdate = 0;
    }
    // Particles in local space are carried along by the transform, so their emitter velocity is
    // zero. A time step close to 0 keeps the old value, because dividing by it would blow up.
    if (dt > 0.0001f && m_State.playing)
        m_State.emitterVelocity = m_Settings.moveWithTransform
                                      ? Vector3f(0, 0, 0)
                                      : (m_State.localToWorld.GetPosition() - m_State.previousEmitterPosition) / dt;
    EnsureOptionalArrays();
    const float step = std::max(m_Settings.speed, 0.0f) * dt;
    const float s = ComputeSubStep(fastForward, step);
    // Too little time to simulate, including a speed of 0 or a NaN step. The loop below could not
    // advance on such a step.
    if (!(s >= 0.00001f))
        return;
    if (m_State.playing)
    {
        m_State.accumulatedTime += step;
        // This type of emission is counted once over the whole update and not per step, so
        // StepLoop leaves it out. For a looping system the end time wraps: 4.9 plus 0.3 in a cycle
        // of 5 gives 0.2.
        if (m_Emission.enabled && m_Emission.m_Type == 1 && !m_State.stopEmitting)
        {
            float t1 = m_State.time + m_State.accumulatedTime;
            t1 = m_Settings.looping ? std::fmod(t1, m_Settings.lengthInSec) : std::min(t1, m_Settings.lengthInSec);
            int continuous = 0;
            const int n = CalculateEmissionCount(m_State.emissionSpacing, m_State.emissionRemainder, continuous, m_State.time, t1, step);
            EmitAtTime(continuous, n, t1, step, 0.0f);
        }
        StepLoop(procedural, s);
        if (procedural)
            UpdateProcedural();
    }
    UpdateBounds();
}

void ParticleSystem::StepLoop(bool procedural, float s)
{
    ConsumeStartDelay();
    float h = s;
    m_StepsOfLastUpdate = 0;
    while (m_State.accumulatedTime >= h)
    {
        // Bounds the work of one update. The time not simulated is thrown away, since keeping it
        // would make the next update longer still.
        if (m_StepsOfLastUpdate == kMaxStepsPerUpdate)
        {
            m_State.accumulatedTime = 0.0f;
            break;
        }
        ++m_StepsOfLastUpdate;
        // Long catch-ups trade precision for speed: above 1000 seconds a step is up to 10 seconds,
        // above 100 up to 1, and the last stretch uses the normal step. A step is not allowed to
        // pass the cycle length.
        if (m_State.accumulatedTime > 1000.0f)
            h = std::min(m_Settings.lengthInSec, 10.0f);
        else if (m_State.accumulatedTime > 100.0f)
            h = std::min(m_Settings.lengthInSec, 1.0f);
        else
            h = s;
        const float t0 = m_State.time;
        AdvanceTime(h);
        const float t1 = m_State.time;
        // How many whole steps remain after this one: 0.09 seconds gathered with a step of 0.03
        // gives 2. StartParticles uses it to place particles where the emitter was at that earlier
        // step.
        const float k = std::max(m_State.accumulatedTime / h - 1.0f, 0.0f);
        if (t1 >= m_Settings.lengthInSec && !m_Settings.looping)
        {
            m_State.needsRestart = 1;
            m_State.stopEmitting = 1;
            m_State.cullTime = 0.0;
        }
        // In procedural mode there are no particles to move; the batches just grow older until
        // UpdateProcedural turns them into particles.
        if (procedural)
            for (ProceduralEmission& e : m_State.proceduralEmissions)
                e.age += h;
        else
        {
            // Spherical zones test the system's current bounds.
            if (m_ExternalForces.enabled && !m_State.windZones.empty())
                UpdateBounds();
            // Existing particles move before new ones are added. The new ones get their own part
            // of the step in StartParticles and would otherwise be moved twice.
            UpdateParticles(0, h);
            StepCollisionAndBirths(0, h);
        }
        if (m_Emission.enabled && m_Emission.m_Type != 1 && !m_State.stopEmitting)
        {
            int continuous = 0;
            const int n = CalculateEmissionCount(m_State.emissionSpacing, m_State.emissionRemainder, continuous, t0, t1, h);
            if (procedural)
                QueueProceduralEmission(continuous, n, t1, h);
            else
                EmitAtTime(continuous, n, t1, h, k);
        }
        m_State.accumulatedTime -= h;
        MergeStagingParticles();
    }
}

void ParticleSystem::UpdateParticles(size_t from, float dt)
{
    // Modules first, because they set the velocities and spins that the integration then applies.
    UpdateModulesIncremental(from, m_Buffer->Count(), dt);
    IntegrateParticles(from, dt);
}

void ParticleSystem::UpdateModulesIncremental(size_t from, size_t to, float dt)
{
    if (from == to)
        return;
    ParticleBuffer& b = *m_Buffer;
    const ParticleModuleContext c = Context();
    // The order counts, as modules work on what earlier ones left. The clamp follows the modules
    // that change velocity so that it limits their result, and rotation by speed comes last to see
    // the limited speed.
    m_Initial.Update(c, b, from, to, m_Rotation.enabled || m_RotationBySpeed.enabled, dt);
    if (m_Rotation.enabled)
        m_Rotation.Update(b, from, to, m_Initial.randomizeRotationDirection);
    if (m_Velocity.enabled)
        m_Velocity.Update(c, b, from, to);
    if (m_InheritVelocity.enabled)
        m_InheritVelocity.Update(c, b, from, to);
    if (m_Force.enabled)
        m_Force.Update(c, b, from, to, dt);
    if (m_ExternalForces.enabled)
        m_ExternalForces.Update(c, b, from, to, dt);
    if (m_ClampVelocity.enabled)
        m_ClampVelocity.Update(c, b, from, to, dt);
    if (m_RotationBySpeed.enabled)
        m_RotationBySpeed.Update(b, from, to, m_Initial.randomizeRotationDirection);
}

void ParticleSystem::IntegrateParticles(size_t from, float dt)
{
    ParticleBuffer& b = *m_Buffer;
    size_t count = b.Count();
    // Raw pointers in locals: the build does not assume strict aliasing, so a store through the
    // arrays' accessors would make every access reload the arrays' data pointers. A kill moves
    // particles (and may trigger sub-emitters), so the pointers are taken again after one.
    const float step = dt * 100.0f;
    // Ages are in percent: 0.02 seconds of a 2 second life add 0.02 * 100 * 0.5 = 1. After a kill,
    // i stays put, because the particle moved into the slot came from the end and has not been
    // aged yet.
    for (size_t i = from; i < count;)
    {
        float* age = b.agePercent.data();
        const float* inverse = b.inverseStartLifetime.data();
        for (; i < count; ++i)
        {
            age[i] += step * inverse[i];
            if (age[i] > 100.0f)
                break;
        }
        if (i < count)
            KillParticle(b, count, i);
    }
    // Dead particles are cut off before the movement below, so only survivors are moved.
    b.Resize(count);
    {
        Vector3f* position = b.position.data();
        const Vector3f* velocity = b.velocity.data();
        const Vector3f* animated = b.animatedVelocity.data();
        for (size_t i = from; i < count; ++i)
            position[i] += (velocity[i] + animated[i]) * dt;
    }
    if (b.usesRotationalSpeed)
    {
        for (size_t i = from; i < count; ++i)
            b.rotationZ[i] += b.angularVelocityZ[i] * dt;
        if (b.uses3DRotation)
            for (size_t i = from; i < count; ++i)
            {
                b.rotationX[i] += b.angularVelocityX[i] * dt;
                b.rotationY[i] += b.angularVelocityY[i] * dt;
            }
    }
}

int ParticleSystem::CalculateEmissionCount(float& spacing, float& remainder, int& continuous, float t0, float t1, float dt)
{
    // Set before the early return so that a disabled module leaves no stale count with the caller.
    continuous = 0;
    if (!m_Emission.enabled)
        return 0;
    return m_Emission.ComputeCount(spacing, remainder, continuous, m_State.emitterVelocity, t0, t1, dt, m_Settings.lengthInSec);
}

void ParticleSystem::EmitAtTime(int continuous, int n, float t, float d, float k)
{
    if (n <= 0)
        return;
    // Fewer than n may be added when the limit is reached. StartParticles therefore works from
    // first to the buffer's real count.
    const size_t first = AddParticles(*m_Buffer, size_t(n));
    StartParticles(m_State.emissionSpacing, m_State.emissionRemainder, m_State.emitterVelocity, EmitterMatrix(), first, d, t, k, continuous);
}

void ParticleSystem::StartParticles(float spacing, float phase, const Vector3f& V, const Matrix4x4f& M, size_t first, float d,
                                    float T, float k, int continuous)
{
    ParticleBuffer& b = *m_Buffer;
    const ParticleModuleContext c = Context();
    // Start values, then placement, then speed: ApplyStartSpeed multiplies the velocity present by
    // then, so moving it forward would scale the wrong one.
    m_Initial.Start(c, b, M, first, T);
    if (m_Shape.enabled)
        m_Shape.PlaceParticles(c, b, M, first, true);
    ApplyStartSpeed(first, V, true, T);
    size_t count = b.Count();
    // j counts the particles handled and i the slot, which stays when a particle is killed. The
    // loop thus ends when i meets the shrinking count.
    for (size_t i = first, j = 0; i < count; ++j)
    {
        // The share of the step a particle has already lived. With spacing 0.25 and phase 0.5 the
        // second one gets 1.5 * 0.25 = 0.375, which is 0.015 seconds of a 0.04 step. Particles
        // beyond the continuous count come from bursts and start with 0.
        const float f = int64_t(j) < int64_t(continuous) ? std::clamp((float(j) + phase) * spacing, 0.0f, 1.0f) : 0.0f;
        const float o = f * d;
        // UpdateModulesIncremental reads the live count; keep the buffer's size in step.
        UpdateModulesIncremental(i, i + 1, o);
        // Moves the particle back to where the emitter was when it was due: at velocity 10 and the
        // 0.375 of a 0.04 step, by 0.15, plus a full step's distance for each step still to come.
        b.position[i] -= V * ((f + k) * d);
        b.agePercent[i] += o * 100.0f * b.inverseStartLifetime[i];
        // A lifetime shorter than the particle's share of the step has already ended, so it is
        // removed at once, firing its death records if there are any.
        if (b.agePercent[i] > 100.0f)
        {
            KillParticle(b, count, i);
            b.Resize(count);
            continue;
        }
        b.position[i] += (b.velocity[i] + b.animatedVelocity[i]) * o;
        if (b.usesRotationalSpeed)
        {
            b.rotationZ[i] += b.angularVelocityZ[i] * o;
            if (b.uses3DRotation)
            {
                b.rotationX[i] += b.angularVelocityX[i] * o;
                b.rotationY[i] += b.angularVelocityY[i] * o;
            }
        }
        // Lets the new particle feed its birth sub-emitters for the time it has already lived.
        // Burst particles have lived none, so they begin with the next step.
        if (m_Sub.enabled && !m_Subs.records[SubModule::kBirth].empty() && o > 0.0f)
            SubEmitter::EmitOnBirth(m_Subs, c, b, i, i + 1, o);
        ++i;
    }
    b.Resize(count);
}

void ParticleSystem::ApplyStartSpeed(size_t first, const Vector3f& V, bool scale, float T)
{
    ParticleBuffer& b = *m_Buffer;
    const float u = T / m_Settings.lengthInSec;
    // Scales what the velocity holds, so a direction must have been set before. The random value
    // comes from the particle's own seed plus a constant, which lets UpdateProcedural arrive at
    // the same speed later.
    if (scale)
        for (size_t i = first; i < b.Count(); ++i)
            b.velocity[i] *= m_Initial.startSpeed.Evaluate(u, ParticleRandom01(b.randomSeed[i] + kRandomStartSpeed));
    // Applies in world space only; in local space particles follow the emitter through its matrix.
    if (!m_Settings.moveWithTransform && m_InheritVelocity.enabled && m_InheritVelocity.AppliesAtBirth())
        for (size_t i = first; i < b.Count(); ++i)
            b.velocity[i] += V * m_InheritVelocity.m_Curve.Evaluate(u, ParticleRandomFloat(b.randomSeed[i] + kRandomInheritVelocity));
}

void ParticleSystem::QueueProceduralEmission(int continuous, int n, float t, float h)
{
    int64_t c = 0;
    for (const ProceduralEmission& e : m_State.proceduralEmissions)
        c += e.count;
    // Counts what is already queued against the limit: with 90 queued, a limit of 100 and 20 new
    // ones, the batch gets 10.
    const int64_t m = std::min<int64_t>(int64_t(ParticleLimit()), c + n);
    if (m <= c)
        return;
    ProceduralEmission e;
    e.emissionTime = t;
    e.age = 0.0f;
    // Phase and spacing are stored as they are now, because the emission state moves on with later
    // steps while the batch is turned into particles afterwards.
    e.phase = m_State.emissionRemainder;
    e.spacingTimesStep = m_State.emissionSpacing * h;
    e.count = int32_t(m - c);
    e.continuousCount = continuous;
    m_State.proceduralEmissions.push_back(e);
}

void ParticleSystem::UpdateProcedural()
{
    ParticleBuffer& b = *m_Buffer;
    // The buffer is rebuilt from the batches on each call, so whatever it held before is
    // discarded.
    b.Resize(0);
    int64_t total = 0;
    for (const ProceduralEmission& e : m_State.proceduralEmissions)
        total += e.count;
    b.Reserve(size_t(std::min<int64_t>(total, int64_t(ParticleLimit()))));
    const ParticleModuleContext c = Context();
    const Matrix4x4f M = EmitterMatrix();
    dynamic_array<ProceduralEmission>& batches = m_State.proceduralEmissions;
    for (size_t k = 0; k < batches.size();)
    {
        // Taken by value, since the slot may be overwritten when the batch is dropped below.
        const ProceduralEmission batch = batches[k];
        const size_t first = b.Count();
        m_Initial.StartProcedural(c, b, batch);
        if (m_Shape.enabled)
            m_Shape.PlaceParticles(c, b, M, first, true);
        const Vector3f g = m_Initial.GetGravity(c);
        // The particles kept are the candidates that are still alive; their index within the
        // batch gives their age.
        for (size_t i = first, j = 0; i < b.Count(); ++i, ++j)
        {
            b.velocity[i] *= m_Initial.startSpeed.Evaluate(batch.emissionTime / m_Settings.lengthInSec,
                                                           ParticleRandom01(b.randomSeed[i] + kRandomStartSpeed));
            const float t = b.agePercent[i] * 0.01f / b.inverseStartLifetime[i];
            // Constant gravity solved directly for the particle's age instead of step by step:
            // start position plus velocity times t plus half g times t squared. The velocity is
            // changed after this, as the formula needs the starting one.
            b.position[i] += b.velocity[i] * t + g * (0.5f * t * t);
            b.velocity[i] += g * t;
        }
        // No particle of this batch is alive any more, so the batch goes. The last one takes its
        // slot and k stays, so that it is handled next.
        if (b.Count() == first)
        {
            batches[k] = batches.back();
            batches.pop_back();
        }
        else
            ++k;
    }
    // These run once over the whole buffer after the batches, and add their share to positions and
    // rotations already computed for each particle's age.
    if (m_Rotation.enabled)
        m_Rotation.UpdateProcedural(b, m_Initial.randomizeRotationDirection);
    if (m_Velocity.enabled)
        m_Velocity.UpdateProcedural(c, b);
    if (m_Force.enabled)
        m_Force.UpdateProcedural(c, b);
}
