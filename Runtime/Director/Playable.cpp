/*
 * Links playables to each other on both sides, passes frame, time and play-state calls to managed
 * callbacks, and recycles the records that hold the links. A playable takes its record from
 * size-bucketed free lists on construction, may swap it for a larger one as inputs are added, and
 * hands it back on destruction once its neighbours have forgotten it. Callbacks are looked up in
 * the manager through an index resolved when a managed object is attached. Attaching such an
 * object and releasing a playable both go through the manager's queues, so a release call does not
 * itself destroy anything.
 */
#include "Runtime/Director/Playable.h"

#include <atomic>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Director/DirectorManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

// =====================================================================================
// [SECTION] Connection pool
// =====================================================================================
namespace
{
struct Bucket
{
    AtomicStack freeList;
    // Counts the records on the free list plus those handed out, while inUse counts just the
    // latter. TopUp sizes its growth from this total.
    std::atomic<int> allocated{0};
    std::atomic<int> inUse{0};
};
Bucket s_Buckets[PlayableConnectionPool::kBucketCount];
// Raised when Take finds a free list empty and consumed by TopUp, so a pool that had no miss costs
// TopUp one atomic exchange.
std::atomic<bool> s_PoolGrew{false};
constexpr float kGrowthFactor = 1.0f;

// Each bucket holds twice the one before: bucket 0 gives 4, bucket 1 gives 4 << 1 = 8. GrowInputs
// relies on the next bucket being larger.
uint32_t CapacityOf(int bucket) { return 4u << bucket; }

PlayableConnections* AllocateRecord(int bucket)
{
    void* p = MemAlloc(sizeof(PlayableConnections), 16, kMemDirector, 0, __FILE__, __LINE__);
    auto* r = new (p) PlayableConnections();
    r->capacity = CapacityOf(bucket);
    r->bucket = bucket;
    r->inputs = static_cast<PlayableInput*>(MemAlloc(sizeof(PlayableInput) * r->capacity, 16, kMemDirector, 0, __FILE__, __LINE__));
    // Inputs and outputs share one capacity, so code that enlarges one array has to enlarge the
    // other too.
    r->outputs = static_cast<Playable**>(MemAlloc(sizeof(Playable*) * r->capacity, 16, kMemDirector, 0, __FILE__, __LINE__));
    s_Buckets[bucket].allocated.fetch_add(1);
    return r;
}

void FreeRecord(PlayableConnections* r)
{
    MemFree(r->inputs, kMemDirector);
    MemFree(r->outputs, kMemDirector);
    MemFree(r, kMemDirector);
}
}

namespace PlayableConnectionPool
{
PlayableConnections* Take(int bucket)
{
    Bucket& b = s_Buckets[bucket];
    // The cast from node to record requires the node to be the first member of
    // PlayableConnections; FreeAll depends on the same layout.
    PlayableConnections* r = reinterpret_cast<PlayableConnections*>(b.freeList.Pop());
    if (r == nullptr)
    {
        r = AllocateRecord(bucket);
        s_PoolGrew.store(true);
    }
    b.inUse.fetch_add(1);
    // A recycled record still has old pointers in its arrays. Zero counts hide them, so a caller
    // must write a slot before raising the count over it.
    r->inputCount = 0;
    r->outputCount = 0;
    return r;
}

void Return(PlayableConnections* record)
{
    if (record == nullptr)
        return;
    Bucket& b = s_Buckets[record->bucket];
    b.inUse.fetch_sub(1);
    // After the push another thread may pop the record, so nothing may read it past this point.
    b.freeList.Push(&record->node);
}

void TopUp()
{
    // The exchange clears the flag before the buckets are examined, so a miss on another thread
    // during the loop raises it again for the next call.
    if (!s_PoolGrew.exchange(false))
        return;
    for (int i = 0; i < kBucketCount; ++i)
    {
        Bucket& b = s_Buckets[i];
        if (!b.freeList.IsEmpty())
            continue;
        // With a factor of 1 an exhausted bucket doubles: 8 records allocated and none free adds
        // 8, making 16. A bucket that was never used has a count of 0 and gets nothing.
        int n = (int)((float)b.allocated.load() * kGrowthFactor);
        for (int k = 0; k < n; ++k)
            b.freeList.Push(&AllocateRecord(i)->node);
    }
}

int GetAllocatedCount(int bucket) { return s_Buckets[bucket].allocated.load(); }
int GetInUseCount(int bucket) { return s_Buckets[bucket].inUse.load(); }

void FreeAll()
{
    // Reaches just the records on the free lists. Those still held by playables stay allocated and
    // counted until they are returned.
    for (Bucket& b : s_Buckets)
        while (AtomicNode* n = b.freeList.Pop())
        {
            FreeRecord(reinterpret_cast<PlayableConnections*>(n));
            b.allocated.fetch_sub(1);
        }
    s_PoolGrew.store(false);
}
}

// =====================================================================================
// [SECTION] Construction and destruction
// =====================================================================================
namespace
{
PlayableConnections* NewRecordWithOneOutput()
{
    PlayableConnections* r = PlayableConnectionPool::Take(0);
    // Take leaves stale pointers behind, so the single output must be cleared before the count
    // exposes it.
    r->outputs[0] = nullptr;
    r->outputCount = 1;
    return r;
}

void Report(const char* message) { ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeError, 0); }

// Callers add the arguments in the order the managed method receives them, then this fills in
// method and target and runs the call.
void Invoke(ScriptingMethod method, ScriptingObjectPtr target, ScriptingInvocation& inv)
{
    inv.method = method;
    inv.object = target;
    ScriptingExceptionPtr exception = nullptr;
    inv.Invoke(&exception); // a managed exception is logged by the invocation; the walk goes on
}
}

Playable::Playable() { m_Connections = NewRecordWithOneOutput(); }

Playable::Playable(ScriptingObjectPtr managed)
{
    m_Connections = NewRecordWithOneOutput();
    // With a null object the playable stays purely native: it gets no handle or callback index and
    // is not queued as created.
    if (managed != nullptr)
        InitManaged(managed, Scripting::GetObjectClass(managed));
}

Playable::Playable(ScriptingClassPtr klass)
{
    m_Connections = NewRecordWithOneOutput();
    // If the instantiation yields null, the playable is left native, as with a null class.
    if (klass != nullptr)
        if (ScriptingObjectPtr managed = Scripting::InstantiateClass(klass))
            InitManaged(managed, klass);
}

void Playable::InitManaged(ScriptingObjectPtr managed, ScriptingClassPtr klass)
{
    m_Managed = managed;
    m_GCHandle = Scripting::NewGCHandle(managed);
    m_CallbackIndex = (int16_t)GetDirectorManager().ResolveScriptCallbacks(klass);
    // Queued last, so the handle and the callback index are already set when the manager takes the
    // playable from the queue.
    GetDirectorManager().QueueCreated(this);
}

Playable::~Playable()
{
    // Must come before the record is returned, because the record is the only list of the
    // neighbours that point here.
    DetachFromNeighbours();
    ReleaseManagedHandle();
    PlayableConnectionPool::Return(m_Connections);
    m_Connections = nullptr;
}

// Nothing else disconnects a destroyed playable: its inputs forget it as their output, its outputs
// forget it as their input, and a player bound to it forgets the root.
void Playable::DetachFromNeighbours()
{
    PlayableConnections& c = *m_Connections;
    for (uint32_t i = 0; i < c.inputCount; ++i)
    {
        Playable* in = c.inputs[i].playable;
        if (!IsRealPlayable(in))
            continue;
        PlayableConnections& ic = *in->m_Connections;
        // Scans every slot instead of stopping at the first match, since one neighbour can name
        // this playable more than once.
        for (uint32_t k = 0; k < ic.outputCount; ++k)
            if (ic.outputs[k] == this)
                ic.outputs[k] = nullptr;
        c.inputs[i].playable = nullptr;
    }
    bool boundToPlayer = false;
    for (uint32_t i = 0; i < c.outputCount; ++i)
    {
        Playable* out = c.outputs[i];
        // The marker stands for a player and has no record to clean, so it is just noted here and
        // handled once after the loop.
        if (out == PlayerMarker())
            boundToPlayer = true;
        if (!IsRealPlayable(out))
            continue;
        PlayableConnections& oc = *out->m_Connections;
        for (uint32_t k = 0; k < oc.inputCount; ++k)
            if (oc.inputs[k].playable == this)
                oc.inputs[k].playable = nullptr;
        c.outputs[i] = nullptr;
    }
    // Uses the pointer getter because GetDirectorManager would create a new manager if none
    // exists, for instance when a playable is destroyed after the manager.
    if (boundToPlayer)
        if (DirectorManager* m = GetDirectorManagerPtr())
            m->ForgetRoot(this);
}

// =====================================================================================
// [SECTION] Frame callbacks
// =====================================================================================
void Playable::PrepareFrame(const PlayableFrameInfo& info)
{
    // Indexes are 1-based and -1 means no callbacks, so every value up to 0 leaves nothing to
    // call. The inputs are not visited from here; the graph walk does that.
    if (m_CallbackIndex <= 0)
        return;
    if (ScriptingMethod m = GetDirectorManager().GetCallback(m_CallbackIndex, DirectorManager::kPrepareFrame))
    {
        // The invocation gets a pointer to a local copy, which keeps the walk's const frame info
        // out of reach of the managed method.
        PlayableFrameInfo copy = info;
        ScriptingInvocation inv;
        inv.arguments.AddStruct(&copy);
        Invoke(m, m_Managed, inv);
    }
}

void Playable::SetTime(double time)
{
    if (m_CallbackIndex > 0)
    {
        ScriptingMethod m = GetDirectorManager().GetCallback(m_CallbackIndex, DirectorManager::kOnSetTime);
        if (m == nullptr)
            return;
        ScriptingInvocation inv;
        // The managed method receives the time narrowed to float, while the recursion below hands
        // the full double to the inputs.
        inv.arguments.AddFloat((float)time);
        Invoke(m, m_Managed, inv);
    }
    for (uint32_t i = 0; i < m_Connections->inputCount; ++i)
        if (Playable* in = m_Connections->inputs[i].playable; IsRealPlayable(in))
            in->SetTime(time);
}

void Playable::SetPlayState(int state)
{
    // Stored before the callback runs, so the native state is already the new one during the
    // managed call.
    m_PlayState = state;
    if (m_CallbackIndex > 0)
    {
        ScriptingMethod m = GetDirectorManager().GetCallback(m_CallbackIndex, DirectorManager::kOnSetPlayState);
        if (m == nullptr)
            return;
        ScriptingInvocation inv;
        inv.arguments.AddInt(state);
        Invoke(m, m_Managed, inv);
    }
    for (uint32_t i = 0; i < m_Connections->inputCount; ++i)
        if (Playable* in = m_Connections->inputs[i].playable; IsRealPlayable(in))
            in->SetPlayState(state);
}

void Playable::NotifyInputs(int kind, void* data)
{
    // Nothing here reads kind or data; they are just carried down, skipping empty slots.
    for (uint32_t i = 0; i < m_Connections->inputCount; ++i)
        if (Playable* in = m_Connections->inputs[i].playable; IsRealPlayable(in))
            in->NotifyInputs(kind, data);
}

void Playable::ProcessFrame(const PlayableFrameInfo& info, ScriptingObjectPtr userData)
{
    if (m_CallbackIndex <= 0)
        return;
    if (ScriptingMethod m = GetDirectorManager().GetCallback(m_CallbackIndex, DirectorManager::kProcessFrame))
    {
        PlayableFrameInfo copy = info;
        ScriptingInvocation inv;
        inv.arguments.AddStruct(&copy);
        inv.arguments.AddObject(userData);
        Invoke(m, m_Managed, inv);
    }
}

void Playable::ReleaseManagedHandle()
{
    if (m_GCHandle != 0)
        Scripting::FreeGCHandle(m_GCHandle);
    // Zeroing the handle makes a second call harmless, as when it was released before the
    // destructor runs.
    m_GCHandle = 0;
}

// =====================================================================================
// [SECTION] Connections
// =====================================================================================
void Playable::GrowInputs()
{
    PlayableConnections* old = m_Connections;
    // Moves to the next bucket's record, for example from 4 slots to 8. References into the old
    // record go stale, so callers must read m_Connections again.
    if (old->bucket + 1 < PlayableConnectionPool::kBucketCount)
    {
        PlayableConnections* r = PlayableConnectionPool::Take(old->bucket + 1);
        memcpy(r->inputs, old->inputs, sizeof(PlayableInput) * old->inputCount);
        memcpy(r->outputs, old->outputs, sizeof(Playable*) * old->outputCount);
        r->inputCount = old->inputCount;
        r->outputCount = old->outputCount;
        m_Connections = r;
        // Returned after the copy and the swap, since a record on the free list can be reused at
        // once.
        PlayableConnectionPool::Return(old);
        return;
    }
    // The last bucket doubles its arrays in place.
    uint32_t capacity = old->capacity * 2;
    auto* inputs = static_cast<PlayableInput*>(MemAlloc(sizeof(PlayableInput) * capacity, 16, kMemDirector, 0, __FILE__, __LINE__));
    auto* outputs = static_cast<Playable**>(MemAlloc(sizeof(Playable*) * capacity, 16, kMemDirector, 0, __FILE__, __LINE__));
    memcpy(inputs, old->inputs, sizeof(PlayableInput) * old->inputCount);
    memcpy(outputs, old->outputs, sizeof(Playable*) * old->outputCount);
    MemFree(old->inputs, kMemDirector);
    MemFree(old->outputs, kMemDirector);
    old->inputs = inputs;
    old->outputs = outputs;
    // The record keeps its bucket number and its larger arrays when it is returned, so a later
    // Take from the last bucket may get more than CapacityOf gives.
    old->capacity = capacity;
}

bool Playable::SetInput(Playable* input, int index)
{
    PlayableConnections& c = *m_Connections;
    if (index == -1)
    {
        // Grows while one slot is still free: with capacity 4, the fourth append sees 3 + 1 >= 4
        // and moves to 8 first.
        if (c.inputCount + 1 >= c.capacity)
            GrowInputs();
        // Fetched anew because GrowInputs may have replaced the record that c refers to.
        PlayableConnections& g = *m_Connections;
        g.inputs[g.inputCount++] = PlayableInput{1.0f, input};
        return true;
    }
    // Indexes below -1 are refused like those past the end.
    if (index < 0 || (uint32_t)index >= c.inputCount)
        return false;
    if (c.inputs[index].playable == PlayerMarker())
        return false;
    // Replaces just the pointer; the weight of the slot stays.
    c.inputs[index].playable = input;
    return true;
}

bool Playable::SetOutput(Playable* output, int index)
{
    PlayableConnections& c = *m_Connections;
    // Here -1 means the first output, whereas in SetInput it appends.
    if (index == -1)
        index = 0;
    if (index < 0 || (uint32_t)index >= c.outputCount)
    {
        Report("attempting to explicitely set an output connection to a non-existing port");
        return false;
    }
    Playable*& slot = c.outputs[index];
    // Only a real playable blocks the slot; a null or a player marker is overwritten.
    if (IsRealPlayable(slot))
    {
        Report(FormatLogString("Cannot connect output %d, it is already connected, the tree topology will be invalid. Disconnect it first",
                               index)
                   .c_str());
        return false;
    }
    slot = output;
    return true;
}

bool Playable::Connect(Playable* source, Playable* destination, int sourceOutputIndex, int destinationInputIndex)
{
    // A player marker as destination skips the input side, and the source's output then records
    // the binding that DetachFromNeighbours looks for. A null source stores an empty input: with
    // index -1 that appends an empty port of weight 1.
    if (IsRealPlayable(destination) && !destination->SetInput(source, destinationInputIndex))
        return false;
    if (source != nullptr && !source->SetOutput(destination, sourceOutputIndex))
        return false;
    return true;
}

void Playable::Disconnect(Playable* playable, int inputIndex)
{
    PlayableConnections& c = *playable->m_Connections;
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
    // rejects both ends.
    if ((uint32_t)inputIndex >= c.inputCount)
    {
        Report(FormatLogString("Attempt to disconnect invalid input (%d)", inputIndex).c_str());
        return;
    }
    Playable* in = c.inputs[inputIndex].playable;
    if (IsRealPlayable(in) && in->m_Connections->outputCount > 0)
        in->m_Connections->outputs[0] = nullptr;
    // The slot stays, with its weight, so the indexes of the other inputs do not shift.
    c.inputs[inputIndex].playable = nullptr;
}

void Playable::ClearInputs(Playable* playable)
{
    // Disconnect does not lower the count, so the loop bound holds; the count drops to 0 with the
    // fresh record below.
    for (int i = 0; i < playable->GetInputCount(); ++i)
        Disconnect(playable, i);
    // The outputs move to the fresh record: dropping them would leave the outputs' input slots
    // naming this playable with no way back to clear them when it is destroyed.
    PlayableConnections* old = playable->m_Connections;
    PlayableConnections* r = PlayableConnectionPool::Take(0);
    r->outputCount = old->outputCount < r->capacity ? old->outputCount : r->capacity; // outputs never grow past one
    memcpy(r->outputs, old->outputs, sizeof(Playable*) * r->outputCount);
    playable->m_Connections = r;
    PlayableConnectionPool::Return(old);
}

void Playable::SetInputWeight(Playable* playable, int index, float weight)
{
    PlayableConnections& c = *playable->m_Connections;
    // A negative weight or a bad index is ignored without a report, and the old weight stays.
    if (!(weight < 0.0f) && (uint32_t)index < c.inputCount)
        c.inputs[index].weight = weight;
}

float Playable::GetInputWeight(const Playable* playable, int index)
{
    const PlayableConnections& c = *playable->m_Connections;
    // The -1 for a bad index cannot be mistaken for a weight set through SetInputWeight, which
    // refuses negative values.
    return (uint32_t)index < c.inputCount ? c.inputs[index].weight : -1.0f;
}

Playable* Playable::GetInput(int index) const
{
    return (uint32_t)index < m_Connections->inputCount ? m_Connections->inputs[index].playable : nullptr;
}

Playable* Playable::GetOutput(int index) const
{
    return (uint32_t)index < m_Connections->outputCount ? m_Connections->outputs[index] : nullptr;
}

void Playable::Release(Playable* playable)
{
    if (playable == nullptr)
        return;
    // The links stay intact until the manager destroys the playable, so neighbours can still reach
    // it after this call.
    GetDirectorManager().QueueDestroy(playable);
}
