// Sub-emitters: the records a parent system keeps of each system it drives (a copy of the
// sub-system's emission settings), the trigger that counts and emits (or queues) particles at a
// parent particle, and the queue that carries emissions out of the worker threads.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Particles/ParticleModules.h"

class ParticleSystem;

struct SubEmitterRecord
{
    // Copies the sub-system's emission settings and marks it as driven (it never plays alone).
    void CopyFromSystem(ParticleSystem& sub);

    EmissionModule emission;    // with its own random generator, used only by the parent's update
    float startLifetime = 0.0f; // birth records: the sub-system's start lifetime
    float startDelay = 0.0f;    // birth records: its start delay
    float duration = 0.0f;      // birth records: its duration, FLT_MAX when it loops
    ParticleSystem* system = nullptr;
};

// An emission asked for on a worker thread, carried out on the main thread after the jobs.
struct QueuedSubEmission
{
    float interval = 0.0f;
    float remainder = 0.0f;
    Vector3f position; // the parent particle, world space
    Vector3f velocity;
    int32_t kind = 0;  // SubModule::Kind
    int32_t index = 0; // within its kind
    int32_t count = 0;
    int32_t continuous = 0;
    float step = 0.0f;
    float endTime = 0.0f;
    float age = 0.0f;
};

struct SubEmitterState
{
    static constexpr int kQueueCapacity = 1024;
    dynamic_array<SubEmitterRecord> records[3];
    // Kept for the system's life and freed wherever the system is destroyed (the batch delete
    // runs on a worker): not a thread's temporary block.
    dynamic_array<QueuedSubEmission> queue;
    // The events one update may queue: set before the jobs from an estimate of the update's
    // particles, at most kQueueCapacity.
    int capacity = 0;
    bool deferred = false; // the update runs on a worker thread: emissions are queued

    bool Any() const { return !records[0].empty() || !records[1].empty() || !records[2].empty(); }
    void Clear();
};

namespace SubEmitter
{
// Emits (or queues) what record `index` of `kind` gives for parent particle `particle` over the
// loop window (max(t - step, 0), t]; `emission` is the (interval, remainder) pair carried for it.
int Trigger(SubEmitterState& subs, float emission[2], const ParticleModuleContext& c, const ParticleBuffer& b, int kind, int index,
            size_t particle, float t, float step, float duration);
// Fires the death records of particle i, then removes it (the last particle moves into i).
void TriggerDeath(SubEmitterState& subs, const ParticleModuleContext& c, ParticleBuffer& b, size_t i, size_t& count);
// The birth records for particles [first, end) over a step of length dt.
void EmitOnBirth(SubEmitterState& subs, const ParticleModuleContext& c, ParticleBuffer& b, size_t first, size_t end, float dt);
} // namespace SubEmitter
