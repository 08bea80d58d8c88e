// The main settings every module reads and the run-time state of one particle system.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Particles/ParticleCurves.h"

struct ParticleSystemMainSettings
{
    ParticleSystemMainSettings()
    {
        startDelay.scalar = 0.0f;
        startDelay.BuildOptimized();
    }

    MinMaxCurve startDelay;
    float lengthInSec = 5.0f;   // [0.1, 100000] seconds
    float speed = 1.0f;         // time multiplier, >= 0
    uint32_t randomSeed = 0;    // 0: an automatic seed at each seeding
    bool looping = true;
    bool prewarm = false;
    bool playOnAwake = true;
    bool moveWithTransform = true; // particles live in the emitter's space (false: world space)
    int32_t scalingMode = 1;       // 0 hierarchy, 1 local, 2 shape

    // Clamps what a file may hold out of range.
    void Validate();

    // Written straight into the particle system's own node.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(lengthInSec, "lengthInSec");
        bool oldLayout = false;
        if constexpr (TransferFunction::IsSafeReading())
            oldLayout = transfer.StoredVersionAtMost(1);
        if (oldLayout)
        {
            // Older files stored the delay as a plain float.
            float delay = startDelay.scalar;
            transfer.Transfer(delay, "startDelay");
            startDelay.scalar = delay;
            startDelay.BuildOptimized();
        }
        else
            transfer.Transfer(startDelay, "startDelay");
        transfer.Transfer(speed, "speed");
        transfer.Transfer(randomSeed, "randomSeed");
        transfer.Transfer(looping, "looping");
        transfer.Transfer(prewarm, "prewarm");
        transfer.Transfer(playOnAwake, "playOnAwake");
        transfer.Transfer(moveWithTransform, "moveWithTransform");
        if (oldLayout)
            scalingMode = 2;
        else
            transfer.Transfer(scalingMode, "scalingMode");
    }
};
using ParticleMainSettings = ParticleSystemMainSettings;

// A queued batch of the procedural fast-forward.
struct ProceduralEmission
{
    float emissionTime = 0.0f; // cycle time at the end of its step
    float age = 0.0f;          // seconds since then
    float phase = 0.0f;
    float spacingTimesStep = 0.0f;
    int32_t count = 0;
    int64_t continuousCount = 0;
    int32_t reserved = 0;
};

// One wind zone as a system's update sees it (taken once per update).
struct WindZoneSnapshot
{
    Vector3f position;
    Vector3f direction; // the zone's z axis, scale included
    int32_t mode = 0;   // 0 directional, 1 spherical, others ignored
    float radius = 0.0f;
    float strength = 0.0f;
};

struct ParticleSystemRuntimeState
{
    float accumulatedTime = 0.0f;
    float startDelayRemaining = 0.0f;
    uint8_t playing = 0;
    uint8_t needsRestart = 1;
    uint8_t stopEmitting = 0;
    int64_t raycastBudget = 0;        // exact collision queries allowed in the current step
    uint64_t collisionWindowStart = 0; // first particle of the exact query window
    uint8_t isSubEmitter = 0;
    uint8_t bufferSubEmitterEvents = 0;
    uint8_t supportsProcedural = 1;
    uint8_t proceduralInvalidated = 0;
    uint8_t scalingModeChanged = 0;
    uint8_t culled = 0;
    uint8_t firstUpdate = 1;
    double cullTime = 0.0;
    int32_t loopCount = 0;
    Matrix4x4f localToWorld;
    Matrix4x4f worldToLocal;
    Vector3f previousEmitterPosition;
    Vector3f emitterVelocity;
    Vector3f shapeScale = Vector3f(1, 1, 1);
    Vector3f emitterScale = Vector3f(1, 1, 1);
    Vector3f boundsMin = Vector3f(kInfinity(), kInfinity(), kInfinity());
    Vector3f boundsMax = Vector3f(-kInfinity(), -kInfinity(), -kInfinity());
    float maxEmittedSize = 0.0f;
    float boundsMargin = 0.0f; // the size margin inside boundsMin/boundsMax
    float time = 0.0f;
    dynamic_array<ProceduralEmission> proceduralEmissions{kMemParticles};
    // Planes of the collision module (normal, d), set for one update; wind zones likewise.
    dynamic_array<Vector4f> collisionPlanes{kMemTempAlloc};
    dynamic_array<WindZoneSnapshot> windZones{kMemTempAlloc};
    float emissionSpacing = 0.0f;   // 1 / particles of the last step
    float emissionRemainder = 0.0f; // fraction carried to the next step

    // time += dt; wraps once when looping, else stops at the duration.
    void AdvanceTime(const ParticleSystemMainSettings& settings, float dt);

private:
    static constexpr float kInfinity() { return __builtin_huge_valf(); }
};
using ParticleRunState = ParticleSystemRuntimeState;
