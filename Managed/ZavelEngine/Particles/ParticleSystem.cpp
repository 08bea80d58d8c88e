/*
 * Wraps the engine's particle systems for scripts: property reads and writes go straight to the
 * engine, and the state stays there. Play, Stop and Clear share one walk, VisitSystems, which
 * applies a cached delegate to a system and, on request, to systems below it in the transform
 * tree. The module structs are small views that hold a reference to their system. Particle and
 * emit records cross to the engine as raw memory, so their layout is checked at compile time.
 */
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"

#include <cstddef>

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
// Particles are passed by address and in arrays without conversion, so a field added or resized in
// the C++ struct would shift what the engine reads; this stops the build instead.
static_assert(sizeof(ParticleSystem_Particle) == 112, "the particle record is the engine's exchange format");
// The nine one-byte flags fill offsets 112 to 120, from m_PositionSet to m_StartLifetimeSet.
// Checking the first and the last fixes the span between them.
static_assert(offsetof(ParticleSystem_EmitParams, m_PositionSet) == 112 && offsetof(ParticleSystem_EmitParams, m_StartLifetimeSet) == 120,
              "the emit request is the engine's exchange format: the record, then nine flags");

namespace
{
// Creates the delegate on first use and keeps it in the caller's static slot, so later calls reuse
// it. The slot is taken by reference; a copy would be filled and lost.
const ParticleSystem::SystemVisitor& CachedVisitor(ParticleSystem::SystemVisitor& slot, bool (*body)(Ref<ParticleSystem>))
{
    if (slot == nullptr)
        slot = System::Delegate<bool(Ref<ParticleSystem>)>::From(body);
    return slot;
}
} // namespace

// Visits the given system first, whatever withChildren says. The result is true if that visit or
// the child walk returned true.
bool ParticleSystem::VisitSystems(Ref<ParticleSystem> system, bool withChildren, const SystemVisitor& visitor)
{
    bool result = visitor->Invoke(system);
    // The child walk stands on the left of || so that it runs even when the first visit returned
    // true; swapped, the short circuit would skip the children.
    if (withChildren)
        result = VisitChildSystems(system->get_transform(), visitor) || result;
    return result;
}

// Walks depth first, a parent before its children. A true from the visitor stops the walk at that
// level, and the return value is the answer of the last child visited here, or false when there
// was none.
bool ParticleSystem::VisitChildSystems(Ref<Transform> transform, const SystemVisitor& visitor)
{
    bool state = false;
    Ref<TransformEnumerator> children = transform->GetEnumerator();
    while (children->MoveNext())
    {
        Ref<Transform> child = children->get_Current();
        Ref<ParticleSystem> system = child->GetComponent<ParticleSystem>();
        // A child without a particle system is passed over together with everything below it.
        if (!Object::OperatorBool(system))
            continue;
        state = visitor->Invoke(system);
        if (state)
            break;
        // The nested result is dropped: a true from a grandchild ends the walk among its own
        // siblings, but the loop here goes on to the next child.
        VisitChildSystems(child, visitor);
    }
    return state;
}

void ParticleSystem_EmissionModule::set_enabled(bool value)
{
    // The write goes to the system the module refers to, not to the module. Flag gives the boolean
    // as the 32-bit integer the call takes.
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.ParticleSystem/EmissionModule::SetEnabled(ZavelEngine.ParticleSystem,System.Boolean)")(
        Raw(m_ParticleSystem), Flag(value));
}

int32_t ParticleSystem::get_particleCount() { return VANTIX_ICALL(int32_t (*)(ParticleSystem*), "ZavelEngine.ParticleSystem::get_particleCount()")(this); }
float ParticleSystem::get_startLifetime() { return VANTIX_ICALL(float (*)(ParticleSystem*), "ZavelEngine.ParticleSystem::get_startLifetime()")(this); }
int32_t ParticleSystem::get_maxParticles() { return VANTIX_ICALL(int32_t (*)(ParticleSystem*), "ZavelEngine.ParticleSystem::get_maxParticles()")(this); }
int32_t ParticleSystem::get_simulationSpace()
{
    return VANTIX_ICALL(int32_t (*)(ParticleSystem*), "ZavelEngine.ParticleSystem::get_simulationSpace()")(this);
}
int32_t ParticleSystem::get_scalingMode() { return VANTIX_ICALL(int32_t (*)(ParticleSystem*), "ZavelEngine.ParticleSystem::get_scalingMode()")(this); }
void ParticleSystem::set_scalingMode(int32_t value)
{
    VANTIX_ICALL(void (*)(ParticleSystem*, int32_t), "ZavelEngine.ParticleSystem::set_scalingMode(ZavelEngine.ParticleSystemScalingMode)")(this, value);
}
void ParticleSystem::set_randomSeed(uint32_t value)
{
    VANTIX_ICALL(void (*)(ParticleSystem*, uint32_t), "ZavelEngine.ParticleSystem::set_randomSeed(System.UInt32)")(this, value);
}
ParticleSystem_EmissionModule ParticleSystem::get_emission()
{
    ParticleSystem_EmissionModule m;
    // The returned struct refers back to this system, so a change made through a copy of it still
    // reaches the same system.
    m.m_ParticleSystem = Ref<ParticleSystem>(this);
    return m;
}
// The caller's own array object is passed, not a copy, and its records have the 112-byte layout
// checked above.
int32_t ParticleSystem::GetParticles(ArrayRef<ParticleSystem_Particle> particles)
{
    return VANTIX_ICALL(int32_t (*)(ParticleSystem*, RtObject*), "ZavelEngine.ParticleSystem::GetParticles(ZavelEngine.ParticleSystem/Particle[])")(
        this, reinterpret_cast<RtObject*>(particles.Get()));
}

namespace
{
using SheetRead = int32_t (*)(RtObject*);
} // namespace

// This and the sheet getters below ask the engine on each call; nothing is cached, so a module
// that a script holds on to still reads current values.
bool ParticleSystem_TextureSheetAnimationModule::get_enabled()
{
    return VANTIX_ICALL(SheetRead, "ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetEnabled(ZavelEngine.ParticleSystem)")(Raw(m_ParticleSystem)) != 0;
}
int32_t ParticleSystem_TextureSheetAnimationModule::get_numTilesX()
{
    return VANTIX_ICALL(SheetRead, "ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetNumTilesX(ZavelEngine.ParticleSystem)")(Raw(m_ParticleSystem));
}
int32_t ParticleSystem_TextureSheetAnimationModule::get_numTilesY()
{
    return VANTIX_ICALL(SheetRead, "ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetNumTilesY(ZavelEngine.ParticleSystem)")(Raw(m_ParticleSystem));
}
int32_t ParticleSystem_TextureSheetAnimationModule::get_animation()
{
    return VANTIX_ICALL(SheetRead, "ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetAnimationType(ZavelEngine.ParticleSystem)")(Raw(m_ParticleSystem));
}
int32_t ParticleSystem_TextureSheetAnimationModule::get_cycleCount()
{
    return VANTIX_ICALL(SheetRead, "ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetCycleCount(ZavelEngine.ParticleSystem)")(Raw(m_ParticleSystem));
}
int32_t ParticleSystem_TextureSheetAnimationModule::get_rowIndex()
{
    return VANTIX_ICALL(SheetRead, "ZavelEngine.ParticleSystem/TextureSheetAnimationModule::GetRowIndex(ZavelEngine.ParticleSystem)")(Raw(m_ParticleSystem));
}

ParticleSystem_TextureSheetAnimationModule ParticleSystem::get_textureSheetAnimation()
{
    ParticleSystem_TextureSheetAnimationModule m;
    m.m_ParticleSystem = Ref<ParticleSystem>(this);
    return m;
}
float ParticleSystem_Particle::GetCurrentSize(Ref<ParticleSystem> system) const
{
    return VANTIX_ICALL(float (*)(RtObject*, const ParticleSystem_Particle*),
                        "ZavelEngine.ParticleSystem/Particle::GetCurrentSize(ZavelEngine.ParticleSystem,ZavelEngine.ParticleSystem/Particle&)")(
        Raw(system), this);
}
Color32 ParticleSystem_Particle::GetCurrentColor(Ref<ParticleSystem> system) const
{
    Color32 color;
    VANTIX_ICALL(void (*)(RtObject*, const ParticleSystem_Particle*, Color32*),
                 "ZavelEngine.ParticleSystem/Particle::INTERNAL_CALL_GetCurrentColor(ZavelEngine.ParticleSystem,ZavelEngine.ParticleSystem/Particle&,ZavelEngine.Color32&)")(
        Raw(system), this, &color);
    return color;
}

bool ParticleSystem::Internal_Play(Ref<ParticleSystem> system)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.ParticleSystem::Internal_Play(ZavelEngine.ParticleSystem)")(Raw(system)) != 0;
}
bool ParticleSystem::Internal_Stop(Ref<ParticleSystem> system)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.ParticleSystem::Internal_Stop(ZavelEngine.ParticleSystem)")(Raw(system)) != 0;
}
bool ParticleSystem::Internal_Clear(Ref<ParticleSystem> system)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.ParticleSystem::Internal_Clear(ZavelEngine.ParticleSystem)")(Raw(system)) != 0;
}
// Play, Stop and Clear differ just in the static slot and the visit function they pass to the
// shared walk; its combined result is not used.
void ParticleSystem::Play(bool withChildren) { VisitSystems(Ref<ParticleSystem>(this), withChildren, CachedVisitor(s_PlayVisitor, &PlayVisit)); }
void ParticleSystem::Stop(bool withChildren) { VisitSystems(Ref<ParticleSystem>(this), withChildren, CachedVisitor(s_StopVisitor, &StopVisit)); }
void ParticleSystem::Clear(bool withChildren) { VisitSystems(Ref<ParticleSystem>(this), withChildren, CachedVisitor(s_ClearVisitor, &ClearVisit)); }
// Value and flag are written together; the flag travels in the same record and marks the lifetime
// as set.
void ParticleSystem_EmitParams::set_startLifetime(float value)
{
    m_Particle.startLifetime = value;
    m_StartLifetimeSet = true;
}

void ParticleSystem::Emit(int32_t count)
{
    // A named local is needed because Internal_Emit takes a non-const reference, which cannot bind
    // to a temporary.
    ParticleSystem_EmitParams none;
    Internal_Emit(none, count);
}
void ParticleSystem::Internal_Emit(ParticleSystem_EmitParams& emitParams, int32_t count)
{
    VANTIX_ICALL(void (*)(ParticleSystem*, ParticleSystem_EmitParams*, int32_t),
                 "ZavelEngine.ParticleSystem::Internal_Emit(ZavelEngine.ParticleSystem/EmitParams&,System.Int32)")(this, &emitParams, count);
}

VANTIX_DEFINE_STRUCT(ParticleSystem_Particle, "ZavelEngine.dll", "ZavelEngine", "ParticleSystem/Particle") {}
VANTIX_DEFINE_STRUCT(ParticleSystem_EmitParams, "ZavelEngine.dll", "ZavelEngine", "ParticleSystem/EmitParams") {}
VANTIX_DEFINE_STRUCT(ParticleSystem_EmissionModule, "ZavelEngine.dll", "ZavelEngine", "ParticleSystem/EmissionModule") {}
VANTIX_DEFINE_STRUCT(ParticleSystem_TextureSheetAnimationModule, "ZavelEngine.dll", "ZavelEngine", "ParticleSystem/TextureSheetAnimationModule") {}
VANTIX_DEFINE(ParticleSystem, Component, "ZavelEngine.dll", "ZavelEngine", "ParticleSystem", kTypePublic | kTypeSealed)
{
    // These are the slots that CachedVisitor fills on the first Play, Stop and Clear.
    VANTIX_STATIC(s_PlayVisitor);
    VANTIX_STATIC(s_StopVisitor);
    VANTIX_STATIC(s_ClearVisitor);
}
VANTIX_DEFINE(ParticleSystemRenderer, Renderer, "ZavelEngine.dll", "ZavelEngine", "ParticleSystemRenderer", kTypePublic | kTypeSealed) {}
} // namespace ZavelEngine

// Covers the six types defined above, the nested value types before the component they belong to.
void RegisterZavelEngineParticleClasses()
{
    using namespace ZavelEngine;
    RegisterManagedClass<ParticleSystem_Particle>();
    RegisterManagedClass<ParticleSystem_EmitParams>();
    RegisterManagedClass<ParticleSystem_EmissionModule>();
    RegisterManagedClass<ParticleSystem_TextureSheetAnimationModule>();
    RegisterManagedClass<ParticleSystem>();
    RegisterManagedClass<ParticleSystemRenderer>();
}
