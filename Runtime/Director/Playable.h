// Playables: nodes of the director's graphs. A playable has weighted inputs and outputs; a graph is
// everything reachable through the inputs of a root that a player binds. Native playables (the
// animation module's) override the virtual operations; playables written in managed code reach
// their "PrepareFrame", "ProcessFrame", "OnSetTime" and "OnSetPlayState" through the manager's
// callback table.
//
// Connection records come from a process-wide pool bucketed by capacity (4 << bucket entries), so
// connecting rarely allocates. Slots holding null or the player marker count as empty.
//
// Threads: graphs are built and released on the main thread; a job-safe graph (no managed
// callbacks) may be walked by a job while the main thread waits for it.
#pragma once

#include <cstdint>

#include "Runtime/Core/Threads/AtomicContainers.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Playable;
class DirectorPlayer;

// Stands in for a playable pointer in an output slot: the output is bound to a player.
inline Playable* PlayerMarker() { return reinterpret_cast<Playable*>(uintptr_t(2)); }
inline bool IsRealPlayable(const Playable* p) { return p != nullptr && p != PlayerMarker(); }

// As the managed "PrepareFrame" and "ProcessFrame" receive it by value.
struct PlayableFrameInfo
{
    int32_t updateId = 0;
    int32_t padding = 0;
    double time = 0.0;
    double previousTime = 0.0;
    float timeScale = 1.0f;
};
static_assert(sizeof(PlayableFrameInfo) == 32, "the managed frame info is 32 bytes");

enum PlayState
{
    kPlayStatePaused = 0,
    kPlayStatePlaying = 1,
};

struct PlayableInput
{
    float weight;
    Playable* playable;
};

// Pooled; the node is the free-list link (AtomicNode first so the record is its own node).
struct PlayableConnections
{
    AtomicNode node;
    PlayableInput* inputs;
    Playable** outputs;
    uint32_t inputCount;
    uint32_t outputCount;
    uint32_t capacity; // of both arrays
    int bucket;        // 0-4
};

class Playable
{
public:
    Playable();
    // With a managed counterpart: a GC handle for it and its class's callback entry.
    explicit Playable(ScriptingObjectPtr managed);
    // Creates the managed counterpart from the class.
    explicit Playable(ScriptingClassPtr klass);
    Playable(const Playable&) = delete;
    Playable& operator=(const Playable&) = delete;

    // Virtual operations in declared order.
    virtual ~Playable();
    virtual bool CanUpdateOffMainThread() const { return m_CallbackIndex == -1; }
    virtual void PrepareFrame(const PlayableFrameInfo& info);
    virtual void SetTime(double time);
    virtual double GetTime() const { return 0.0; }
    virtual void SetPlayState(int state);
    virtual int GetPlayState() const { return m_PlayState; }
    virtual void NotifyInputs(int kind, void* data);
    virtual void ProcessFrame(const PlayableFrameInfo& info, ScriptingObjectPtr userData);
    virtual void ReleaseManagedHandle();
    virtual bool SetInput(Playable* input, int index);
    virtual bool SetOutput(Playable* output, int index);

    // Graph editing (main thread). Failures are reported as errors and change nothing.
    static bool Connect(Playable* source, Playable* destination, int sourceOutputIndex, int destinationInputIndex);
    static void Disconnect(Playable* playable, int inputIndex);
    static void ClearInputs(Playable* playable);
    static void SetInputWeight(Playable* playable, int index, float weight);
    static float GetInputWeight(const Playable* playable, int index);
    // Cuts the managed link and queues the playable for destruction at the next director phase.
    static void Release(Playable* playable);

    int GetInputCount() const { return (int)m_Connections->inputCount; }
    int GetOutputCount() const { return (int)m_Connections->outputCount; }
    // Null for an index out of range.
    Playable* GetInput(int index) const;
    Playable* GetOutput(int index) const;
    const PlayableConnections& GetConnections() const { return *m_Connections; }

    ScriptingObjectPtr GetManagedObject() const { return m_Managed; }
    int GetCallbackIndex() const { return m_CallbackIndex; }
    uint32_t GetGCHandle() const { return m_GCHandle; }

private:
    friend class DirectorManager;
    void InitManaged(ScriptingObjectPtr managed, ScriptingClassPtr klass);
    void GrowInputs();
    // Empties every slot of other playables that still names this one.
    void DetachFromNeighbours();

    ScriptingObjectPtr m_Managed = nullptr;
    PlayableConnections* m_Connections = nullptr;
    int32_t m_PlayState = kPlayStatePlaying;
    int16_t m_CallbackIndex = -1;
    uint32_t m_GCHandle = 0;
};

// The pool of connection records (process-wide, lock-free free lists per bucket).
namespace PlayableConnectionPool
{
constexpr int kBucketCount = 5;
PlayableConnections* Take(int bucket);
void Return(PlayableConnections* record);
// Once per frame: buckets whose free list ran dry get as many records again as they allocated.
void TopUp();
int GetAllocatedCount(int bucket);
int GetInUseCount(int bucket);
// Frees every pooled record (records in use stay with their playables).
void FreeAll();
}
