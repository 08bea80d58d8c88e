// The particle system calls of managed code. Calls that read or change particles first wait for
// the update jobs (SyncJobs), so they see settled data. "Silent" calls answer 0 for a missing
// system; the others raise NullReferenceException before touching anything.
#include <algorithm>
#include <cstring>

#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Turns a managed wrapper into its native system, or nullptr in three cases: the wrapper is null,
// it holds no native pointer, or the native object is of another class. The class test must come
// before the static_cast, which checks nothing at run time. It neither raises nor waits, so the
// silent calls are built on it.
ParticleSystem* Find(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    return o != nullptr && o->IsDerivedFrom(ParticleSystem::kClassID) ? static_cast<ParticleSystem*>(o) : nullptr;
}
// The raising counterpart of Find. The dereference at the end relies on RaiseNullException not
// returning to the caller. It does not wait for jobs; use Synced where that matters.
ParticleSystem& Get(RtObject* wrapper)
{
    ParticleSystem* ps = Find(wrapper);
    if (ps == nullptr)
        Scripting::RaiseNullException();
    return *ps;
}
// Get runs first, so a missing system raises without waiting for any job. SyncJobs is static and
// takes no system: the wait is not limited to the one asked for.
ParticleSystem& Synced(RtObject* wrapper)
{
    ParticleSystem& ps = Get(wrapper);
    ParticleSystem::SyncJobs();
    return ps;
}

// A missing system makes this a no-op instead of an exception.
void EmissionModule_SetEnabled(RtObject* system, int32_t enabled)
{
    if (ParticleSystem* ps = Find(system))
    {
        // Must precede the write below, since a running update job could otherwise see the module
        // change halfway through its work.
        ParticleSystem::SyncJobs();
        ps->GetEmissionModule().enabled = Scripting::BoolArg(enabled);
        // Set on each call, even when the enabled flag keeps its old value.
        ps->GetState().proceduralInvalidated = 1;
    }
}
// This and the other texture sheet getters read the module directly, without waiting for jobs. A
// result of 0 is ambiguous here: the module is off or the system is missing.
int32_t TextureSheet_GetEnabled(RtObject* s) { ParticleSystem* ps = Find(s); return ps ? Scripting::BoolResult(ps->GetUVModule().enabled) : 0; }
int32_t TextureSheet_GetNumTilesX(RtObject* s) { ParticleSystem* ps = Find(s); return ps ? ps->GetUVModule().tilesX : 0; }
int32_t TextureSheet_GetNumTilesY(RtObject* s) { ParticleSystem* ps = Find(s); return ps ? ps->GetUVModule().tilesY : 0; }
int32_t TextureSheet_GetAnimationType(RtObject* s) { ParticleSystem* ps = Find(s); return ps ? ps->GetUVModule().animationType : 0; }
// The module keeps cycles as a float, and converting a float beyond the int32_t range is undefined
// in C++. The upper limit of 2.0e9 lies below 2147483647, so 3.0 gives 3 and 5.0e9 gives
// 2000000000.
int32_t TextureSheet_GetCycleCount(RtObject* s)
{
    ParticleSystem* ps = Find(s);
    // Cycles are whole numbers of at least 1 after loading; guard the conversion anyway.
    return ps ? int32_t(std::clamp(ps->GetUVModule().cycles, 0.0f, 2.0e9f)) : 0;
}
int32_t TextureSheet_GetRowIndex(RtObject* s) { ParticleSystem* ps = Find(s); return ps ? ps->GetUVModule().rowIndex : 0; }

// The particle is the caller's own record; the system only supplies the modules. Both work on the
// same running value, so the by-speed module starts from what the size module left, and swapping
// the two steps could change the result. With both disabled, the particle's stored size comes back
// as it is.
float Particle_GetCurrentSize(RtObject* system, const Particle* particle)
{
    ParticleSystem& ps = Get(system);
    float size = particle->size;
    if (ps.GetSizeModule().enabled)
        ps.GetSizeModule().GetCurrentSize(*particle, size);
    if (ps.GetSizeBySpeedModule().enabled)
        ps.GetSizeBySpeedModule().GetCurrentSize(*particle, size);
    return size;
}
// Chains the two colour modules as Particle_GetCurrentSize does for size. The result is built in a
// local and stored once at the end, so the caller's colour stays untouched when Get raises.
void Particle_GetCurrentColor(RtObject* system, const Particle* particle, uint32_t* color)
{
    ParticleSystem& ps = Get(system);
    uint32_t c = particle->color;
    if (ps.GetColorModule().enabled)
        ps.GetColorModule().GetCurrentColor(*particle, c);
    if (ps.GetColorBySpeedModule().enabled)
        ps.GetColorBySpeedModule().GetCurrentColor(*particle, c);
    *color = c;
}

// This and the property calls below go through Synced, so even reading a plain setting can block
// until the update jobs are done.
int32_t ParticleSystem_get_particleCount(RtObject* self) { return int32_t(Synced(self).GetParticleCount()); }
float ParticleSystem_get_startLifetime(RtObject* self) { return Synced(self).GetStartLifetime(); }
int32_t ParticleSystem_get_maxParticles(RtObject* self) { return Synced(self).GetMaxParticles(); }
int32_t ParticleSystem_get_simulationSpace(RtObject* self) { return Synced(self).GetSimulationSpace(); }
int32_t ParticleSystem_get_scalingMode(RtObject* self) { return Synced(self).GetScalingMode(); }
void ParticleSystem_set_scalingMode(RtObject* self, int32_t mode) { Synced(self).SetScalingMode(mode); }
void ParticleSystem_set_randomSeed(RtObject* self, uint32_t seed) { Synced(self).SetRandomSeed(seed); }

// Copies as many particles as both sides can hold and returns that number. With 30 live particles,
// an array of 100 gets 30 and keeps elements 30 to 99, while an array of 10 gets the first 10.
int32_t ParticleSystem_GetParticles(RtObject* self, RtArray* particles)
{
    ParticleSystem& ps = Synced(self);
    // A null array counts as length 0, so the loops below never ask for an element address and the
    // call returns 0.
    const size_t capacity = particles != nullptr ? Scripting::GetArrayLengthNoCheck(particles) : 0;
    const size_t n = std::min(capacity, ps.GetParticleCount());
    dynamic_array<Particle> records(kMemTempAlloc);
    records.resize_initialized(n);
    // The records start as the caller's current elements, so whatever ps.GetParticles leaves
    // unwritten in a record goes back with its old value. The element step is sizeof(Particle), so
    // the managed struct must have the same size and layout.
    for (size_t i = 0; i < n; ++i)
        std::memcpy(&records[i], Scripting::GetArrayElementAddress(particles, i, int(sizeof(Particle))), sizeof(Particle));
    const size_t copied = ps.GetParticles(records.data(), n);
    // Goes by the number actually copied, which may differ from the number asked for.
    for (size_t i = 0; i < copied; ++i)
        std::memcpy(Scripting::GetArrayElementAddress(particles, i, int(sizeof(Particle))), &records[i], sizeof(Particle));
    return int32_t(copied);
}

// Each acts on the one system; the managed hierarchy walk stops on true, so they answer false.
int32_t ParticleSystem_Internal_Play(RtObject* system)
{
    Synced(system).Play(true);
    return 0;
}
int32_t ParticleSystem_Internal_Stop(RtObject* system)
{
    Synced(system).Stop();
    return 0;
}
int32_t ParticleSystem_Internal_Clear(RtObject* system)
{
    Synced(system).Clear(true, false);
    return 0;
}
// Emission changes the particle buffer, so the jobs have to be finished first. The parameters are
// read only after the system is known to exist.
void ParticleSystem_Internal_Emit(RtObject* self, const EmitParams* params, int32_t count)
{
    ParticleSystem& ps = Synced(self);
    ps.Emit(*params, count);
}
} // namespace

// Binds each managed method name to its native function; a new call above stays unreachable from
// managed code until it has an entry here.
void RegisterParticlesInternalCalls()
{
    struct Entry
    {
        const char* name;
        // The cast to an untyped pointer drops the signature, so the compiler cannot notice a
        // mismatch. Parameters and return type must be kept in step with the managed declaration
        // by hand.
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.ParticleSystem/EmissionModule::SetEnabled", reinterpret_cast<const void*>(&EmissionModule_SetEnabled)},
        {"ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetEnabled", reinterpret_cast<const void*>(&TextureSheet_GetEnabled)},
        {"ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetNumTilesX", reinterpret_cast<const void*>(&TextureSheet_GetNumTilesX)},
        {"ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetNumTilesY", reinterpret_cast<const void*>(&TextureSheet_GetNumTilesY)},
        {"ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetAnimationType", reinterpret_cast<const void*>(&TextureSheet_GetAnimationType)},
        {"ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetCycleCount", reinterpret_cast<const void*>(&TextureSheet_GetCycleCount)},
        {"ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetRowIndex", reinterpret_cast<const void*>(&TextureSheet_GetRowIndex)},
        {"ZavelEngine.ParticleSystem/Particle::GetCurrentSize", reinterpret_cast<const void*>(&Particle_GetCurrentSize)},
        {"ZavelEngine.ParticleSystem/Particle::INTERNAL_CALL_GetCurrentColor", reinterpret_cast<const void*>(&Particle_GetCurrentColor)},
        {"ZavelEngine.ParticleSystem::get_particleCount", reinterpret_cast<const void*>(&ParticleSystem_get_particleCount)},
        {"ZavelEngine.ParticleSystem::get_startLifetime", reinterpret_cast<const void*>(&ParticleSystem_get_startLifetime)},
        {"ZavelEngine.ParticleSystem::get_maxParticles", reinterpret_cast<const void*>(&ParticleSystem_get_maxParticles)},
        {"ZavelEngine.ParticleSystem::get_simulationSpace", reinterpret_cast<const void*>(&ParticleSystem_get_simulationSpace)},
        {"ZavelEngine.ParticleSystem::get_scalingMode", reinterpret_cast<const void*>(&ParticleSystem_get_scalingMode)},
        {"ZavelEngine.ParticleSystem::set_scalingMode", reinterpret_cast<const void*>(&ParticleSystem_set_scalingMode)},
        {"ZavelEngine.ParticleSystem::set_randomSeed", reinterpret_cast<const void*>(&ParticleSystem_set_randomSeed)},
        {"ZavelEngine.ParticleSystem::GetParticles", reinterpret_cast<const void*>(&ParticleSystem_GetParticles)},
        {"ZavelEngine.ParticleSystem::Internal_Play", reinterpret_cast<const void*>(&ParticleSystem_Internal_Play)},
        {"ZavelEngine.ParticleSystem::Internal_Stop", reinterpret_cast<const void*>(&ParticleSystem_Internal_Stop)},
        {"ZavelEngine.ParticleSystem::Internal_Clear", reinterpret_cast<const void*>(&ParticleSystem_Internal_Clear)},
        {"ZavelEngine.ParticleSystem::Internal_Emit", reinterpret_cast<const void*>(&ParticleSystem_Internal_Emit)},
    };
    // The table is a local that ends with this function, but the names are string literals and the
    // functions are static code, so both pointers remain valid afterwards.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
