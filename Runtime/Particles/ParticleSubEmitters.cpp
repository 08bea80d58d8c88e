/*
 * Turns what happens to a parent particle into emissions of other particle systems. The module's
 * references are resolved to live systems, PrepareSubEmitters copies those into SubEmitterRecords,
 * and Trigger counts from such a copy how many particles are due. Trigger then calls the
 * sub-system at once or, while the state is deferred, queues a request for later, so the records
 * have to be filled before a trigger runs. Collision events take a separate path through two
 * buffers: Flip swaps them and Dispatch sends messages from the read buffer.
 */
#include "Runtime/Particles/ParticleSubEmitters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Particles/ParticleSystem.h"

// =====================================================================================
// [SECTION] The module's lists
// =====================================================================================
namespace
{
// Fills out from the front without gaps: with a null and b live, b lands in out[0] and the result
// is 1. Entries past the returned count keep their old content. A reference that is set but finds
// no object is skipped like a null one.
int Resolve(const PPtr<ParticleSystem>& a, const PPtr<ParticleSystem>& b, ParticleSystem* out[2])
{
    int n = 0;
    for (const PPtr<ParticleSystem>* ref : {&a, &b})
        if (!ref->IsNull())
            if (ParticleSystem* s = FindObjectOfType<ParticleSystem>(ref->GetInstanceID()))
                out[n++] = s;
    return n;
}
} // namespace

int SubModule::GetBirthSubEmitters(ParticleSystem* out[2]) const { return Resolve(subEmitterBirth, subEmitterBirth1, out); }
int SubModule::GetCollisionSubEmitters(ParticleSystem* out[2]) const { return Resolve(subEmitterCollision, subEmitterCollision1, out); }
int SubModule::GetDeathSubEmitters(ParticleSystem* out[2]) const { return Resolve(subEmitterDeath, subEmitterDeath1, out); }

int SubModule::GetAllSubEmitters(ParticleSystem* out[6]) const
{
    // The kinds are packed one after another, so the array is cleared first to leave null in the
    // tail. One birth and two death systems land at 0, 1 and 2, with null at 3 to 5.
    std::fill(out, out + 6, nullptr);
    int n = GetBirthSubEmitters(out);
    n += GetCollisionSubEmitters(out + n);
    n += GetDeathSubEmitters(out + n);
    return n;
}

int SubModule::GetSubEmitterCount(int kind) const
{
    // Scratch space for the lookup, which still runs in full so that a reference to a destroyed
    // system is not counted.
    ParticleSystem* found[2];
    switch (kind)
    {
    case kBirth: return GetBirthSubEmitters(found);
    case kCollision: return GetCollisionSubEmitters(found);
    case kDeath: return GetDeathSubEmitters(found);
    default: return 0;
    }
}

// =====================================================================================
// [SECTION] Records and triggers
// =====================================================================================
void SubEmitterState::Clear()
{
    for (auto& r : records)
        r.clear();
    queue.clear();
    capacity = 0;
}

void SubEmitterRecord::CopyFromSystem(ParticleSystem& sub)
{
    system = &sub;
    // A copy, so the parent's update can draw from the generator without touching the sub-system.
    // EmitQueuedSubEmissions hands the advanced generator back.
    emission = sub.GetEmissionModule();
    const ParticleSystemMainSettings& settings = sub.GetSettings();
    startLifetime = sub.GetInitialModule().startLifetime.scalar;
    startDelay = settings.startDelay.Evaluate(0.0f, ParticleRandom01(settings.randomSeed));
    // With FLT_MAX the age test in EmitOnBirth does not end a looping record.
    duration = settings.looping ? FLT_MAX : settings.lengthInSec;
    ParticleSystemRuntimeState& state = sub.GetState();
    state.stopEmitting = 1;
    state.proceduralInvalidated = 1;
    state.isSubEmitter = 1;
}

int SubEmitter::Trigger(SubEmitterState& subs, float emission[2], const ParticleModuleContext& c, const ParticleBuffer& b, int kind,
                        int index, size_t particle, float t, float step, float duration)
{
    SubEmitterRecord& record = subs.records[kind][size_t(index)];
    Vector3f position = b.position[particle];
    Vector3f velocity = b.velocity[particle] + b.animatedVelocity[particle];
    // Particles that move with the transform are stored in local space, while a request carries
    // world space.
    if (c.settings.moveWithTransform)
    {
        position = c.state.localToWorld.MultiplyPoint3(position);
        velocity = c.state.localToWorld.MultiplyVector3(velocity);
    }
    int continuous = 0;
    // The start of the window is clamped: t 0.01 with step 0.03 counts from 0 to 0.01.
    const int count = record.emission.ComputeCount(emission[0], emission[1], continuous, velocity, std::max(t - step, 0.0f), t, step, duration);
    if (count <= 0)
        return 0;
    QueuedSubEmission request;
    // Read after ComputeCount, which updates the pair.
    request.interval = emission[0];
    request.remainder = emission[1];
    request.position = position;
    request.velocity = velocity;
    request.kind = kind;
    request.index = index;
    request.count = count;
    request.continuous = continuous;
    request.step = step;
    request.endTime = t;
    if (subs.deferred)
    {
        // The queue's room is fixed before the jobs start; a full queue drops the emission.
        if (subs.queue.size() < size_t(std::min(subs.capacity, SubEmitterState::kQueueCapacity)))
            subs.queue.push_back(request);
    }
    else if (record.system != nullptr)
        record.system->EmitFromSubEmitter(request);
    return count;
}

void SubEmitter::TriggerDeath(SubEmitterState& subs, const ParticleModuleContext& c, ParticleBuffer& b, size_t i, size_t& count)
{
    const int deaths = int(subs.records[SubModule::kDeath].size());
    for (int j = 0; j < deaths; ++j)
    {
        float emission[2] = {0.0f, 0.0f};
        Trigger(subs, emission, c, b, SubModule::kDeath, j, i, 0.0001f, 0.0001f, 1.0f);
    }
    // The slot is overwritten after the records fired, because Trigger reads the dying particle.
    // The caller must look at i again, since it now holds another particle, and must resize the
    // buffer to count itself.
    --count;
    if (i != count)
        b.CopyParticle(i, count);
}

void SubEmitter::EmitOnBirth(SubEmitterState& subs, const ParticleModuleContext& c, ParticleBuffer& b, size_t first, size_t end, float dt)
{
    // Each birth record needs its own accumulator array, so the smaller of the two counts is the
    // limit.
    const int births = std::min<int>(int(subs.records[SubModule::kBirth].size()), b.numEmitAccumulators);
    for (int r = 0; r < births; ++r)
    {
        const SubEmitterRecord& record = subs.records[SubModule::kBirth][size_t(r)];
        for (size_t j = first; j < end; ++j)
        {
            // Seconds since birth, less the delay: 50 percent of a 4 second life is 0.5 / 0.25 =
            // 2.
            const float age = b.agePercent[j] * 0.01f / b.inverseStartLifetime[j] - record.startDelay;
            // Written in the negated form so that a NaN age is skipped too.
            if (!(age >= 0.0f && age < record.duration))
                continue;
            // The fraction of a particle left over is kept per particle and record, so that low
            // rates add up over several steps.
            float emission[2] = {0.0f, b.emitAccumulator[r][j]};
            Trigger(subs, emission, c, b, SubModule::kBirth, r, j, age, dt, record.duration);
            b.emitAccumulator[r][j] = emission[1];
        }
    }
}

// =====================================================================================
// [SECTION] Collision events
// =====================================================================================
void CollisionEventBuffers::SortWriteBuffer()
{
    // Brings the events of one collider together, which Dispatch needs to recognise repeats by
    // comparing neighbours.
    dynamic_array<CollisionEventRecord>& w = events[writeIndex];
    std::sort(w.begin(), w.end(),
              [](const CollisionEventRecord& a, const CollisionEventRecord& b) { return a.colliderInstanceID < b.colliderInstanceID; });
}

// The buffer just written becomes the one that is read, and the older one is emptied for writing.
// Events that were not dispatched before the next flip are lost.
void CollisionEventBuffers::Flip()
{
    writeIndex = (writeIndex + 1) % 2;
    events[writeIndex].clear_dealloc();
}

// Sends one pair of messages per collider: sorted ids 7, 7, 9 give two rounds. The lookup is by id
// because a handler called in this loop may remove objects.
void CollisionEventBuffers::Dispatch(ParticleSystem& system) const
{
    GameObject* self = system.GetGameObjectPtr();
    if (self == nullptr)
        return;
    int32_t last = 0;
    bool any = false;
    for (const CollisionEventRecord& e : ReadBuffer())
    {
        if (any && e.colliderInstanceID == last)
            continue;
        Component* collider = FindObjectOfType<Component>(e.colliderInstanceID);
        GameObject* other = collider != nullptr ? collider->GetGameObjectPtr() : nullptr;
        if (other == nullptr)
            continue; // a later event of the same collider tries again
        last = e.colliderInstanceID;
        any = true;
        MessageData toSelf = MessageData::ForObject(other, GameObject::kClassID);
        self->DispatchMessage(kOnParticleCollision, toSelf);
        MessageData toOther = MessageData::ForObject(self, GameObject::kClassID);
        other->DispatchMessage(kOnParticleCollision, toOther);
    }
}

void CollisionEventBuffers::Release()
{
    for (auto& e : events)
        e.clear_dealloc();
}
