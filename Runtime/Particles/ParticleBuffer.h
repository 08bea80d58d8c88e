// The particles of one system as parallel arrays, one per attribute, all of the particle count.
// Arrays that only some module settings need are created on demand and then kept; the flags only
// ever go from 0 to 1 (except the collision events and the accumulator count).
//
// Threads: written by one thread at a time (the system's update job, or the main thread after the
// jobs are synchronised). refCount is the only member changed from several threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

class ParticleSystem;

// One hit of a particle, recorded for "OnParticleCollision".
struct CollisionEventRecord
{
    Vector3f intersection;
    Vector3f normal;
    Vector3f velocity;
    int32_t colliderInstanceID = 0; // the collider that was hit (never 0 in a recorded event)
    int32_t otherID = 0;            // its body, or the collider again
};
using ParticleCollisionRecord = CollisionEventRecord;

// Two event arrays: the simulation writes one while the main thread delivers the other.
struct CollisionEventBuffers
{
    void Add(const CollisionEventRecord& event) { events[writeIndex].push_back(event); }
    // Orders the array being written by collider, so each collider is looked up once.
    void SortWriteBuffer();
    // The written array becomes the one to deliver; the other is emptied for writing.
    void Flip();
    // Sends "OnParticleCollision" for the delivered array: one pair of messages per collider.
    void Dispatch(ParticleSystem& system) const;
    void Release();
    const dynamic_array<CollisionEventRecord>& WriteBuffer() const { return events[writeIndex]; }
    const dynamic_array<CollisionEventRecord>& ReadBuffer() const { return events[writeIndex ^ 1]; }

    dynamic_array<CollisionEventRecord> events[2];
    int32_t writeIndex = 0;
};

// The exchange record with scripts and the payload of explicit emission (112 bytes).
struct Particle
{
    Vector3f position;
    Vector3f velocity;
    Vector3f animatedVelocity;
    Vector3f emitterVelocity;
    Vector3f axisOfRotation;
    Vector3f rotation;
    Vector3f angularVelocity;
    float size = 0.0f;
    uint32_t color = 0;      // r in bits 0-7
    uint32_t randomSeed = 0;
    float lifetime = 0.0f;   // remaining, seconds
    float startLifetime = 0.0f;
    float emitAccumulator[2] = {0.0f, 0.0f};
};
static_assert(sizeof(Particle) == 112, "the particle record is an exchange format");

// A particle record followed by one flag per attribute group the caller gave.
struct EmitParams
{
    Particle particle;
    bool positionSet = false;
    bool velocitySet = false;
    bool axisOfRotationSet = false;
    bool rotationSet = false;
    bool angularVelocitySet = false;
    bool startSizeSet = false;
    bool startColorSet = false;
    bool randomSeedSet = false;
    bool startLifetimeSet = false;
};
static_assert(offsetof(EmitParams, positionSet) == 112, "flags follow the record");

class ParticleBuffer
{
public:
    ParticleBuffer();

    size_t Count() const { return position.size(); }
    void Reserve(size_t n);
    void Resize(size_t n);
    void CopyParticle(size_t to, size_t from);
    void SwapParticles(size_t a, size_t b);
    void AddParticleRecords(const Particle* records, size_t n, const Vector3f& emitterVelocity);
    void CopyToRecords(Particle* records, size_t n) const;
    void AppendFrom(const ParticleBuffer& source, size_t at, bool withAxis, bool withAccumulators);

    void EnableAxisOfRotation();
    void EnableRotationalSpeed();
    void Enable3DRotation();
    void EnableEmitterVelocity();
    void EnsureEmitAccumulators(int n);
    void SetUsesCollisionEvents(int flag);

    dynamic_array<Vector3f> position;
    dynamic_array<Vector3f> velocity;
    dynamic_array<Vector3f> animatedVelocity;
    dynamic_array<Vector3f> emitterVelocityAtBirth;
    dynamic_array<Vector3f> axisOfRotation;
    dynamic_array<float> rotationX;
    dynamic_array<float> rotationY;
    dynamic_array<float> rotationZ;
    dynamic_array<float> angularVelocityX;
    dynamic_array<float> angularVelocityY;
    dynamic_array<float> angularVelocityZ;
    dynamic_array<float> size;
    dynamic_array<uint32_t> color;
    dynamic_array<uint32_t> randomSeed;
    dynamic_array<float> agePercent;
    dynamic_array<float> inverseStartLifetime;
    dynamic_array<float> emitAccumulator[2];
    CollisionEventBuffers collisionEvents;

    uint8_t usesAxisOfRotation = 0;
    uint8_t usesRotationalSpeed = 0;
    uint8_t uses3DRotation = 0;
    uint8_t usesEmitterVelocity = 0;
    int32_t usesCollisionEvents = 0;
    int32_t numEmitAccumulators = 0;
    std::atomic<int32_t> refCount{1};

private:
    template<class F> void ForEachArray(F f);
};
