/*
 * Stores particles as parallel arrays, one per attribute, in which one index means the same
 * particle everywhere. Optional arrays are governed by the uses flags and the accumulator count,
 * and ForEachArray turns these into the set of arrays that resizing, copying and swapping act on.
 * Particle records are split into the arrays on the way in and rebuilt on the way out, with
 * defaults for what is absent. A flag must therefore be raised together with filling its array to
 * the current count, as the Enable methods do.
 */
#include "Runtime/Particles/ParticleBuffer.h"

#include <algorithm>
#include <utility>

ParticleBuffer::ParticleBuffer()
{
    // All arrays carry the particles' label.
    ForEachArray([](auto& a) { a.set_memory_label(kMemParticles); });
    // ForEachArray does not visit the event arrays, so they get their label separately.
    for (auto& events : collisionEvents.events)
        events.set_memory_label(kMemParticles);
}

// Calls f on every present array.
template<class F> void ParticleBuffer::ForEachArray(F f)
{
    // An attribute left out of this list would keep its old size and values when particles are
    // resized, moved or swapped, and its indices would drift from the rest.
    f(position);
    f(velocity);
    f(animatedVelocity);
    if (usesEmitterVelocity)
        f(emitterVelocityAtBirth);
    if (usesAxisOfRotation)
        f(axisOfRotation);
    if (uses3DRotation)
    {
        f(rotationX);
        f(rotationY);
    }
    f(rotationZ);
    // The x and y speeds need both flags; with 1D rotation only the z speed is kept.
    if (usesRotationalSpeed)
    {
        if (uses3DRotation)
        {
            f(angularVelocityX);
            f(angularVelocityY);
        }
        f(angularVelocityZ);
    }
    f(size);
    f(color);
    f(randomSeed);
    f(agePercent);
    f(inverseStartLifetime);
    for (int i = 0; i < numEmitAccumulators && i < 2; ++i)
        f(emitAccumulator[i]);
}

void ParticleBuffer::Reserve(size_t n)
{
    ForEachArray([n](auto& a) { a.reserve(n); });
}

void ParticleBuffer::Resize(size_t n)
{
    // New elements hold no defined value, so whoever grows the buffer must write every present
    // array before reading it.
    ForEachArray([n](auto& a) { a.resize_uninitialized(n); });
}

// Overwrites one particle with another across all present arrays; the count stays the same, and
// both indices must be below it.
void ParticleBuffer::CopyParticle(size_t to, size_t from)
{
    ForEachArray([to, from](auto& a) { a[to] = a[from]; });
}

void ParticleBuffer::SwapParticles(size_t x, size_t y)
{
    ForEachArray([x, y](auto& a) { std::swap(a[x], a[y]); });
}

namespace
{
// Works because 64 is a power of two: 0 stays 0, 1 becomes 64, 64 stays 64 and 65 becomes 128.
size_t RoundUp64(size_t n) { return (n + 63) & ~size_t(63); }
// Fills the whole array, not just the added part, so earlier contents are lost.
template<class T> void GrowFilled(dynamic_array<T>& a, size_t n, const T& value)
{
    a.resize_uninitialized(n);
    std::fill(a.begin(), a.end(), value);
}
} // namespace

void ParticleBuffer::AddParticleRecords(const Particle* records, size_t n, const Vector3f& emitterVelocity)
{
    // The old count has to be read before Resize, since it is the index of the first new particle.
    const size_t count = Count();
    // Reserving in steps of 64 keeps small repeated additions from reallocating each time: 80
    // particles plus 5 reserve room for 128.
    Reserve(RoundUp64(count + n));
    Resize(count + n);
    for (size_t i = 0; i < n; ++i)
    {
        const Particle& p = records[i];
        const size_t k = count + i;
        position[k] = p.position;
        velocity[k] = p.velocity;
        animatedVelocity[k] = Vector3f(0, 0, 0);
        // A zero start lifetime would divide by zero; it counts as the shortest life.
        const float start = p.startLifetime > 0.00001f ? p.startLifetime : 0.00001f;
        // Age is stored as a percentage of life, and the record's lifetime is the time remaining.
        // With 4 of 5 seconds left, the age is 20 and the inverse 0.2.
        agePercent[k] = (start - p.lifetime) / start * 100.0f;
        inverseStartLifetime[k] = 1.0f / start;
        size[k] = p.size;
        rotationZ[k] = p.rotation.z;
        color[k] = p.color;
        randomSeed[k] = p.randomSeed;
        if (uses3DRotation)
        {
            rotationX[k] = p.rotation.x;
            rotationY[k] = p.rotation.y;
        }
        if (usesRotationalSpeed)
        {
            angularVelocityZ[k] = p.angularVelocity.z;
            if (uses3DRotation)
            {
                angularVelocityX[k] = p.angularVelocity.x;
                angularVelocityY[k] = p.angularVelocity.y;
            }
        }
        // Taken from the argument; the record's own emitterVelocity is not read.
        if (usesEmitterVelocity)
            emitterVelocityAtBirth[k] = emitterVelocity;
        if (usesAxisOfRotation)
            axisOfRotation[k] = p.axisOfRotation;
        for (int a = 0; a < numEmitAccumulators && a < 2; ++a)
            emitAccumulator[a][k] = 0.0f;
    }
}

void ParticleBuffer::CopyToRecords(Particle* records, size_t n) const
{
    // Copies no more than the buffer holds; records beyond that are left untouched.
    n = std::min(n, Count());
    for (size_t i = 0; i < n; ++i)
    {
        Particle& p = records[i];
        p.position = position[i];
        p.velocity = velocity[i];
        p.animatedVelocity = animatedVelocity[i];
        p.emitterVelocity = usesEmitterVelocity ? emitterVelocityAtBirth[i] : Vector3f(0, 0, 0);
        // An absent axis reads as up, the same default EnableAxisOfRotation fills in.
        p.axisOfRotation = usesAxisOfRotation ? axisOfRotation[i] : Vector3f(0, 1, 0);
        p.rotation = Vector3f(uses3DRotation ? rotationX[i] : 0.0f, uses3DRotation ? rotationY[i] : 0.0f, rotationZ[i]);
        if (usesRotationalSpeed)
            p.angularVelocity = Vector3f(uses3DRotation ? angularVelocityX[i] : 0.0f,
                                         uses3DRotation ? angularVelocityY[i] : 0.0f, angularVelocityZ[i]);
        p.size = size[i];
        p.color = color[i];
        p.randomSeed = randomSeed[i];
        // Reverses the conversion in AddParticleRecords: age 20 with inverse 0.2 gives (1 - 0.2) /
        // 0.2 = 4 seconds remaining, and a start lifetime of 5.
        p.lifetime = (1.0f - agePercent[i] * 0.01f) / inverseStartLifetime[i];
        p.startLifetime = 1.0f / inverseStartLifetime[i];
        p.emitAccumulator[0] = numEmitAccumulators > 0 ? emitAccumulator[0][i] : 0.0f;
        p.emitAccumulator[1] = numEmitAccumulators > 1 ? emitAccumulator[1][i] : 0.0f;
    }
}

// Does not grow the buffer: it must already hold at least at + s.Count() particles. This buffer's
// flags decide what is stored, so attributes that only the source has are dropped.
void ParticleBuffer::AppendFrom(const ParticleBuffer& s, size_t at, bool withAxis, bool withAccumulators)
{
    const size_t m = s.Count();
    // The present argument keeps the source array from being indexed when the source does not
    // maintain it; the destination then gets a default value.
    auto copy = [&](auto& dst, const auto& src, bool present) {
        for (size_t i = 0; i < m; ++i)
            dst[at + i] = present ? src[i] : typename std::decay_t<decltype(dst)>::value_type();
    };
    copy(position, s.position, true);
    copy(velocity, s.velocity, true);
    copy(animatedVelocity, s.animatedVelocity, true);
    copy(rotationZ, s.rotationZ, true);
    if (uses3DRotation)
    {
        copy(rotationX, s.rotationX, s.uses3DRotation);
        copy(rotationY, s.rotationY, s.uses3DRotation);
    }
    if (usesRotationalSpeed)
    {
        copy(angularVelocityZ, s.angularVelocityZ, s.usesRotationalSpeed);
        if (uses3DRotation)
        {
            const bool both = s.usesRotationalSpeed && s.uses3DRotation;
            copy(angularVelocityX, s.angularVelocityX, both);
            copy(angularVelocityY, s.angularVelocityY, both);
        }
    }
    if (usesEmitterVelocity)
        copy(emitterVelocityAtBirth, s.emitterVelocityAtBirth, s.usesEmitterVelocity);
    copy(size, s.size, true);
    copy(color, s.color, true);
    copy(randomSeed, s.randomSeed, true);
    copy(agePercent, s.agePercent, true);
    copy(inverseStartLifetime, s.inverseStartLifetime, true);
    // The axis is handled apart from the rest because its default is up, not zero. When withAxis
    // is false, those elements are not written and are left to the caller.
    if (withAxis && usesAxisOfRotation)
    {
        if (s.usesAxisOfRotation)
            copy(axisOfRotation, s.axisOfRotation, true);
        else
            for (size_t i = 0; i < m; ++i)
                axisOfRotation[at + i] = Vector3f(0, 1, 0);
    }
    // Without this option the accumulators of the added particles stay unwritten, which after
    // Resize means undefined.
    if (withAccumulators)
        for (int a = 0; a < numEmitAccumulators && a < 2; ++a)
            copy(emitAccumulator[a], s.emitAccumulator[a], a < s.numEmitAccumulators);
}

void ParticleBuffer::EnableAxisOfRotation()
{
    usesAxisOfRotation = 1;
    // Particles that already exist get the up axis, so the new array is valid for all of them at
    // once.
    GrowFilled(axisOfRotation, Count(), Vector3f(0, 1, 0));
}

void ParticleBuffer::EnableRotationalSpeed()
{
    usesRotationalSpeed = 1;
    if (uses3DRotation)
    {
        GrowFilled(angularVelocityX, Count(), 0.0f);
        GrowFilled(angularVelocityY, Count(), 0.0f);
    }
    GrowFilled(angularVelocityZ, Count(), 0.0f);
}

void ParticleBuffer::Enable3DRotation()
{
    uses3DRotation = 1;
    // Zero x and y angles leave existing particles looking as before, since rotationZ is not
    // touched.
    GrowFilled(rotationX, Count(), 0.0f);
    GrowFilled(rotationY, Count(), 0.0f);
    if (usesRotationalSpeed)
        EnableRotationalSpeed();
}

void ParticleBuffer::EnableEmitterVelocity()
{
    usesEmitterVelocity = 1;
    GrowFilled(emitterVelocityAtBirth, Count(), Vector3f(0, 0, 0));
}

void ParticleBuffer::EnsureEmitAccumulators(int n)
{
    // Going from 1 to 2 fills only the second array and keeps the first. A lower n just reduces
    // the count: the surplus array is no longer visited, and it is refilled with zeros if the
    // count rises again.
    n = std::clamp(n, 0, 2);
    for (int i = numEmitAccumulators; i < n; ++i)
        GrowFilled(emitAccumulator[i], Count(), 0.0f);
    numEmitAccumulators = n;
}

void ParticleBuffer::SetUsesCollisionEvents(int flag)
{
    if (flag == usesCollisionEvents)
        return;
    usesCollisionEvents = flag;
    // Only the lowest bit decides whether events are kept: going from 1 to 3 keeps them, and from
    // 3 to 2 releases them.
    if ((flag & 1) == 0)
        collisionEvents.Release();
}
