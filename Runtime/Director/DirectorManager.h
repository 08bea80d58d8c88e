// The director: play states that keep the time of a bound graph, the manager that owns them and
// every playable, and the graph walk. The player loop calls nine entry points (see the bottom of
// this file); the animation module derives its playables from Playable and its animator from
// DirectorPlayer.
//
// Threads: everything runs on the main thread except the parallel advance of play states and the
// graph checks of job-safe graphs, during which the main thread waits. Playables may be created
// and released from any thread: the created and destroy queues are lock-free and applied on the
// main thread at the start of every phase.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/Director/Playable.h"

class DirectorPlayer;

// Visit function of the graph walk: (frame info, playable, parent, player, output port).
typedef void (*PlayableVisitFunction)(const PlayableFrameInfo& info, Playable* playable, Playable* parent, DirectorPlayer* player,
                                      int port, void* userData);

struct PlayableGraphVisitor
{
    PlayableVisitFunction visit = nullptr;
    void* userData = nullptr;
    bool jobSafe = true;
    uint64_t topologyHash = 0;
    bool followPlaying = false;
};

// Depth first, each playable before its inputs; only inputs with a positive weight are followed
// (and, with followPlaying, playing inputs of any weight). The visit runs for weights above 0.
void VisitPlayableGraph(PlayableGraphVisitor& visitor, const PlayableFrameInfo& info, Playable* playable, Playable* parent,
                        DirectorPlayer* player, int port, float weight);

enum DirectorTimeUpdateMode
{
    kDirectorTimeGame = 0,
    kDirectorTimeGameAlt = 1,
    kDirectorTimeUnscaled = 2,
    kDirectorTimeManual = 3, // never advanced nor registered
};

class DirectorPlayState
{
public:
    DirectorPlayState();
    ~DirectorPlayState();

    void SetTimeUpdateMode(int mode);
    int GetTimeUpdateMode() const { return m_TimeUpdateMode; }
    // Null root or player: an error, nothing bound. Port -1 takes the root's last output.
    bool Bind(Playable* root, DirectorPlayer* player, int port, ScriptingObjectPtr userData);
    void Start();
    void Release();
    void AdvanceTime(double dt, float timeScale);

    int GetPlayerCount() const { return (int)m_Players.size(); }
    DirectorPlayer* GetPlayer(int i) const { return m_Players[(size_t)i]; }
    Playable* GetRoot(int i) const { return m_Roots[(size_t)i]; }
    int GetPort(int i) const { return m_Ports[(size_t)i]; }
    uint64_t GetTopologyHash(int i) const { return m_Hashes[(size_t)i]; }

    PlayableFrameInfo frameInfo;
    uint32_t frameFlags = 0; // bit 0: topology changed this frame
    int updateGroup = 2;     // 0 advances per fixed step, any other value per frame; also the checking phase
    bool jobSafe = true;
    bool started = false;
    bool released = false;
    ScriptingObjectPtr userData = nullptr;
    uint32_t userDataHandle = 0;

private:
    friend class DirectorManager;
    int m_TimeUpdateMode = kDirectorTimeGame;
    std::vector<DirectorPlayer*> m_Players;
    std::vector<Playable*> m_Roots;
    std::vector<uint64_t> m_Hashes;
    std::vector<int> m_Ports;
};

// What the director reads from the time manager; the player installs it at start-up.
struct DirectorTimeSource
{
    float (*deltaTime)() = nullptr;
    float (*unscaledDeltaTime)() = nullptr;
    float (*timeScale)() = nullptr;
    float (*fixedDeltaTime)() = nullptr;
};

typedef void (*DirectorPhaseFunction)(const std::vector<struct DirectorPhaseItem>& items);

struct DirectorPhaseItem
{
    DirectorPlayState* state;
    DirectorPlayer* player;
    int port;
    Playable* root;
};

class DirectorManager
{
public:
    static constexpr int kPhaseCount = 7;

    DirectorManager();
    virtual ~DirectorManager();
    DirectorManager(const DirectorManager&) = delete;
    DirectorManager& operator=(const DirectorManager&) = delete;

    static int GenerateUniqueId();

    void SetTimeSource(const DirectorTimeSource& source) { m_Time = source; }
    // Called when a playable is released: cuts the managed object's link to the native node.
    void SetManagedLinkCutter(void (*cut)(ScriptingObjectPtr managed)) { m_CutManagedLink = cut; }

    // Player-loop entry points.
    void AdvancePlayStates();      // frame preparation
    void AdvanceFixedPlayStates(); // once per fixed step
    void RunPhase(int phase);      // phases 0-6

    void RegisterPlayState(DirectorPlayState* state, int group);
    void UnregisterPlayState(DirectorPlayState* state);
    void QueueUnregistration(DirectorPlayState* state);
    void ApplyPendingUnregistrations();
    void ApplyPendingPlayables();
    void RemovePlayer(DirectorPlayer* player);
    void DestroyAllPlayables();
    // A destroyed root leaves the states and phase entries that bound it.
    void ForgetRoot(Playable* playable);

    // Playable bookkeeping (any thread).
    void QueueCreated(Playable* playable);
    void QueueDestroy(Playable* playable);

    // The callback entry of a managed playable class: 1-based index, -1 without callbacks.
    int ResolveScriptCallbacks(ScriptingClassPtr klass);
    enum CallbackSlot { kPrepareFrame = 0, kProcessFrame = 1, kOnSetTime = 2, kOnSetPlayState = 3 };
    ScriptingMethod GetCallback(int index, int slot) const;

    size_t GetLivePlayableCount() const { return m_Live.size(); }
    size_t GetFrameStateCount() const { return m_FrameStates.size(); }
    size_t GetFixedStateCount() const { return m_FixedStates.size(); }
    size_t GetPhaseEntryCount(int phase) const { return m_JobPhases[phase].size() + m_MainPhases[phase].size(); }

private:
    struct PhaseEntry
    {
        DirectorPlayState* state;
        DirectorPlayer* player;
        int port;
        Playable* root;
        uint64_t lastHash;
    };
    struct PhaseCallback
    {
        DirectorPhaseFunction function;
        std::vector<DirectorPhaseItem> items;
    };
    struct CallbackEntry
    {
        ScriptingMethod methods[4];
    };

    static void CheckGraphChanged(PhaseEntry& entry);
    static void CheckGraphJob(void* data, unsigned index);
    static void AdvanceJob(void* data, unsigned index);
    void DestroyPlayable(Playable* playable);

    std::vector<PhaseEntry> m_JobPhases[kPhaseCount];
    std::vector<PhaseEntry> m_MainPhases[kPhaseCount];
    std::vector<PhaseCallback> m_PhaseCallbacks[kPhaseCount];
    std::vector<DirectorPlayState*> m_FrameStates;
    std::vector<DirectorPlayState*> m_FixedStates;
    std::map<ScriptingClassPtr, int> m_CallbackCache;
    std::vector<CallbackEntry> m_CallbackTable;
    std::vector<Playable*> m_Live;

    AtomicQueue* m_PendingUnregister = nullptr;
    AtomicQueue* m_Created = nullptr;
    AtomicQueue* m_Destroy = nullptr;
    AtomicStack* m_FreeNodes = nullptr;

    DirectorTimeSource m_Time;
    void (*m_CutManagedLink)(ScriptingObjectPtr) = nullptr;
    double m_AdvanceDelta = 0.0;
    float m_AdvanceTimeScale = 1.0f;
    float m_AdvanceUnscaled = 0.0f;
};

// The process's manager, created on first use. Destroy tears it down (pending unregistrations
// applied, all playables destroyed, pooled records freed); the next call creates a fresh one.
DirectorManager& GetDirectorManager();
DirectorManager* GetDirectorManagerPtr();
void DestroyDirectorManager();

// Player-loop slots of the nine hooks: frame preparation 30, fixed step 31, phases 0-6 at
// 25, 28, 23, 26, 27, 24, 29.
enum DirectorLoopSlots
{
    kDirectorSlotPrepare = 30,
    kDirectorSlotFixed = 31,
};
extern const int kDirectorPhaseSlots[DirectorManager::kPhaseCount];
void DirectorPrepareFrame();
void DirectorFixedUpdate();
void DirectorPhase0();
void DirectorPhase1();
void DirectorPhase2();
void DirectorPhase3();
void DirectorPhase4();
void DirectorPhase5();
void DirectorPhase6();
