// The particle system of the managed engine API. Each operation on one system is one internal
// call; the "with children" forms walk the transform hierarchy on the managed side and act on
// the particle systems of the children, descending through children that have one.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace ZavelEngine
{
struct ParticleSystem;
struct Transform;

// One particle as scripts see it (112 bytes, the engine's exchange record). The fields without a
// script accessor belong to the engine and are copied unchanged.
struct ParticleSystem_Particle
{
    VANTIX_STRUCT(ParticleSystem_Particle);
    VANTIX_FIELD(Vector3, position);
    VANTIX_FIELD(Vector3, m_Velocity);
    VANTIX_FIELD(Vector3, m_AnimatedVelocity);
    VANTIX_FIELD(Vector3, m_InitialVelocity);
    VANTIX_FIELD(Vector3, m_AxisOfRotation);
    VANTIX_FIELD(Vector3, m_Rotation); // radians; z is the particle's rotation
    VANTIX_FIELD(Vector3, m_AngularVelocity);
    VANTIX_FIELD(float, startSize) = 0;
    VANTIX_FIELD(Color32, startColor);
    VANTIX_FIELD(uint32_t, randomSeed) = 0;
    VANTIX_FIELD(float, lifetime) = 0; // remaining seconds; normalised age is 1 - lifetime / startLifetime
    VANTIX_FIELD(float, startLifetime) = 0;
    VANTIX_FIELD(float, m_EmitAccumulator0) = 0;
    VANTIX_FIELD(float, m_EmitAccumulator1) = 0;

    Vector3 get_position() const { return position; }
    float get_lifetime() const { return lifetime; }
    float get_startLifetime() const { return startLifetime; }
    void set_startLifetime(float value) { startLifetime = value; }
    // Degrees.
    float get_rotation() const { return m_Rotation.z * 57.29578f; }
    // The size and colour now, after the system's size and colour modules.
    float GetCurrentSize(Ref<ParticleSystem> system) const;
    Color32 GetCurrentColor(Ref<ParticleSystem> system) const;
};

// What an explicit emission takes from the caller: a particle record and, per attribute group,
// whether the record's value replaces the one the system's modules would give (the engine's
// exchange layout: the record, then nine flags).
struct ParticleSystem_EmitParams
{
    VANTIX_STRUCT(ParticleSystem_EmitParams);
    VANTIX_FIELD(ParticleSystem_Particle, m_Particle, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_PositionSet, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_VelocitySet, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_AxisOfRotationSet, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_RotationSet, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_AngularVelocitySet, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_StartSizeSet, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_StartColorSet, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_RandomSeedSet, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_StartLifetimeSet, Vantix::kFieldPrivate) = false;

    // Every emitted particle lives this long (seconds) instead of the module's start lifetime.
    void set_startLifetime(float value);
    float get_startLifetime() const { return m_Particle.startLifetime; }
    void ResetStartLifetime() { m_StartLifetimeSet = false; }
};

// The emission switch of one system.
struct ParticleSystem_EmissionModule
{
    VANTIX_STRUCT(ParticleSystem_EmissionModule);
    VANTIX_FIELD(Ref<ParticleSystem>, m_ParticleSystem);
    void set_enabled(bool value);
};

// The texture-sheet animation settings of one system, read through the system.
struct ParticleSystem_TextureSheetAnimationModule
{
    VANTIX_STRUCT(ParticleSystem_TextureSheetAnimationModule);
    VANTIX_FIELD(Ref<ParticleSystem>, m_ParticleSystem);
    bool get_enabled();
    int32_t get_numTilesX();
    int32_t get_numTilesY();
    // 0 the whole sheet, 1 a single row.
    int32_t get_animation();
    int32_t get_cycleCount();
    int32_t get_rowIndex();
};

struct ParticleSystem : Component
{
    VANTIX_OBJECT(ParticleSystem);
    // Applied to each system of a walk; true stops the walk below the level it was given at.
    using SystemVisitor = Vantix::DelegateRef<bool(Ref<ParticleSystem>)>;
    // Made on first use and kept for the process, so Play, Stop and Clear allocate no visitor.
    static inline SystemVisitor s_PlayVisitor;
    static inline SystemVisitor s_StopVisitor;
    static inline SystemVisitor s_ClearVisitor;

    int32_t get_particleCount();
    float get_startLifetime();
    int32_t get_maxParticles();
    // 0 local, 1 world.
    int32_t get_simulationSpace();
    int32_t get_scalingMode();
    void set_scalingMode(int32_t value);
    // Used by the modules at their next reseeding (a restart with prewarm, catching up).
    void set_randomSeed(uint32_t value);
    ParticleSystem_EmissionModule get_emission();
    // Copies up to the array's length of the live particles; returns how many.
    int32_t GetParticles(Vantix::ArrayRef<ParticleSystem_Particle> particles);
    ParticleSystem_TextureSheetAnimationModule get_textureSheetAnimation();

    // With children, the systems below are reached depth first through children that carry a
    // live particle system; a child without one hides its whole subtree.
    void Play() { Play(true); }
    void Play(bool withChildren);
    void Stop() { Stop(true); }
    void Stop(bool withChildren);
    void Clear() { Clear(true); }
    void Clear(bool withChildren);
    // Emits count particles with the start values of the system's modules.
    void Emit(int32_t count);
    // Emits count particles with the given values where set, the modules' values elsewhere.
    void Emit(ParticleSystem_EmitParams emitParams, int32_t count) { Internal_Emit(emitParams, count); }
    void Internal_Emit(ParticleSystem_EmitParams& emitParams, int32_t count);

    // The engine acts on the one system and answers false.
    static bool Internal_Play(Ref<ParticleSystem> system);
    static bool Internal_Stop(Ref<ParticleSystem> system);
    static bool Internal_Clear(Ref<ParticleSystem> system);
    static bool PlayVisit(Ref<ParticleSystem> system) { return Internal_Play(system); }
    static bool StopVisit(Ref<ParticleSystem> system) { return Internal_Stop(system); }
    static bool ClearVisit(Ref<ParticleSystem> system) { return Internal_Clear(system); }
    static bool VisitSystems(Ref<ParticleSystem> system, bool withChildren, const SystemVisitor& visitor);
    static bool VisitChildSystems(Ref<Transform> transform, const SystemVisitor& visitor);
};

// The renderer that draws a particle system; scripts only find, add and configure it as a renderer.
struct ParticleSystemRenderer : Renderer
{
    VANTIX_OBJECT(ParticleSystemRenderer);
};
} // namespace ZavelEngine
