/*
 * Keeps the live playables and the registered play states, and drives them through the player-loop
 * hooks. DirectorPlayer::Play binds a root playable to a DirectorPlayState, which Start registers
 * in the list for its update group. The advance hooks move the clocks of the states; RunPhase then
 * walks each bound graph to prepare it and detect changes, and calls the phase callbacks, among
 * them EvaluateGraphs. Creation, destruction and unregistration requests wait in atomic queues
 * that RunPhase drains before it walks anything, so pointers held by the lists stay valid during a
 * phase.
 */
#include "Runtime/Director/DirectorManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

// =====================================================================================
// [SECTION] Graph walk
// =====================================================================================
namespace
{
inline uint64_t RotateLeft(uint64_t v, unsigned k)
{
    k &= 63;
    // Zero is handled apart because shifting a 64-bit value by 64 is undefined.
    return k == 0 ? v : (v << k) | (v >> (64 - k));
}
}

// Walks the graph depth first, visiting a playable before its inputs. The weight is the product
// along the path: an input of 0.5 below another of 0.5 is visited with 0.25.
void VisitPlayableGraph(PlayableGraphVisitor& visitor, const PlayableFrameInfo& info, Playable* playable, Playable* parent,
                        DirectorPlayer* player, int port, float weight)
{
    if (!IsRealPlayable(playable))
        return;
    // A null parent marks the root, where the results are reset. Further down, jobSafe can only
    // turn from true to false, so one playable that needs the main thread decides for the whole
    // walked graph.
    if (parent == nullptr)
    {
        visitor.topologyHash = 0;
        visitor.jobSafe = playable->CanUpdateOffMainThread();
    }
    else if (visitor.jobSafe)
        visitor.jobSafe = playable->CanUpdateOffMainThread();

    // A playable of zero weight is not visited, yet its inputs still enter the hash and it still
    // counts for jobSafe.
    if (weight > 0.0f)
        visitor.visit(info, playable, parent, player, port, visitor.userData);

    const PlayableConnections& c = playable->GetConnections();
    for (uint32_t k = 0; k < c.inputCount; ++k)
    {
        Playable* input = c.inputs[k].playable;
        float x = c.inputs[k].weight;
        uint64_t product = (uint64_t)(uintptr_t)input * 0x106689d45497fdb5ull;
        // Rotating by the slot number makes the position count: the same playable in slot 0 and in
        // slot 1 contributes different terms. This happens before the check below, so inputs that
        // are not walked are hashed too.
        visitor.topologyHash ^= RotateLeft(product, k + 1);
        if (!IsRealPlayable(input))
            continue;
        int32_t bits;
        // Read as a signed integer, +0.0 is 0 and a set sign bit gives a negative number, while
        // 1.0f gives 1065353216. The test bits >= 1 therefore lets through positive weights,
        // however small.
        memcpy(&bits, &x, sizeof(bits));
        // With followPlaying, a playing input is walked even at zero weight, so changes beneath it
        // still reach the hash.
        if ((input->GetPlayState() == kPlayStatePlaying && visitor.followPlaying) || bits >= 1)
            VisitPlayableGraph(visitor, info, input, playable, player, port, x * weight);
    }
}

namespace
{
void VisitPrepare(const PlayableFrameInfo& info, Playable* p, Playable*, DirectorPlayer*, int, void*) { p->PrepareFrame(info); }

struct ProcessData
{
    ScriptingObjectPtr userData;
};
void VisitProcess(const PlayableFrameInfo& info, Playable* p, Playable*, DirectorPlayer*, int, void* data)
{
    p->ProcessFrame(info, static_cast<ProcessData*>(data)->userData);
}

}

// =====================================================================================
// [SECTION] Play state
// =====================================================================================
DirectorPlayState::DirectorPlayState() = default;

DirectorPlayState::~DirectorPlayState()
{
    // Release zeroes the handle after freeing it, so it is not freed a second time here.
    if (userDataHandle != 0)
        Scripting::FreeGCHandle(userDataHandle);
}

void DirectorPlayState::SetTimeUpdateMode(int mode)
{
    // A manual state must not be advanced by the manager, so a started one leaves its lists at
    // once. The pointer accessor avoids creating a manager just for this.
    if (mode == kDirectorTimeManual && started)
        if (DirectorManager* m = GetDirectorManagerPtr())
            m->UnregisterPlayState(this);
    m_TimeUpdateMode = mode;
}

// Adds one player and root to the state. The vectors grow in step, so index i names the same
// binding in each of them. Must come before Start, because registration copies the bindings into
// the phase lists.
bool DirectorPlayState::Bind(Playable* root, DirectorPlayer* player, int port, ScriptingObjectPtr data)
{
    if (root == nullptr)
    {
        ErrorString("The playable you are trying to bind is null.");
        return false;
    }
    if (player == nullptr)
    {
        ErrorString("The player you are trying to bind is null.");
        return false;
    }
    Playable::Connect(root, PlayerMarker(), -1, -1);
    m_Players.push_back(player);
    // Connect has just added an output for the player, so -1 means that newest one: a root that
    // now has three outputs gives port 2.
    m_Ports.push_back(port == -1 ? root->GetOutputCount() - 1 : port);
    m_Roots.push_back(root);
    frameInfo.updateId = 0;
    // A later Bind replaces the user data, so the handle of the earlier one is freed first.
    if (userDataHandle != 0)
        Scripting::FreeGCHandle(userDataHandle);
    userDataHandle = data != nullptr ? Scripting::NewGCHandle(data) : 0;
    userData = data;

    PlayableGraphVisitor visitor;
    visitor.visit = &VisitPrepare;
    visitor.followPlaying = true;
    // This walk does three jobs: it calls PrepareFrame on the graph straight away, finds out
    // whether it may run in jobs, and records the hash that CheckGraphChanged compares against
    // later.
    VisitPlayableGraph(visitor, frameInfo, root, nullptr, player, m_Ports.back(), 1.0f);
    jobSafe = visitor.jobSafe;
    m_Hashes.push_back(visitor.topologyHash);
    return true;
}

void DirectorPlayState::Start()
{
    if (started)
        return;
    userData = userDataHandle != 0 ? Scripting::GetGCHandleTarget(userDataHandle) : nullptr;
    // Manual states are left out of the lists, so neither the advance hooks nor the phases touch
    // them.
    if (m_TimeUpdateMode != kDirectorTimeManual)
        GetDirectorManager().RegisterPlayState(this, updateGroup);
    started = true;
}

// Ends the state without deleting it, since phase lists may still point to it. The released flag
// tells ApplyPendingUnregistrations to delete it once it is out of the lists, so the caller must
// drop its pointer.
void DirectorPlayState::Release()
{
    released = true;
    if (userDataHandle != 0)
        Scripting::FreeGCHandle(userDataHandle);
    userDataHandle = 0;
    userData = nullptr;
    if (started)
    {
        GetDirectorManager().QueueUnregistration(this);
        started = false;
    }
    else if (DirectorManager* m = GetDirectorManagerPtr())
        m->QueueUnregistration(this); // freed at the next phase all the same
}

void DirectorPlayState::AdvanceTime(double dt, float timeScale)
{
    // Clears the change flag of the previous frame; CheckGraphChanged may set it again in a later
    // phase.
    frameFlags = 0;
    frameInfo.timeScale = timeScale;
    frameInfo.updateId += 1;
    // Saved before the step: time 2.0 with dt 0.5 leaves previousTime 2.0 and time 2.5. The time
    // scale is only recorded here and does not multiply dt.
    frameInfo.previousTime = frameInfo.time;
    frameInfo.time = frameInfo.time + dt;
}

// =====================================================================================
// [SECTION] Manager
// =====================================================================================
namespace
{
DirectorManager* s_Manager = nullptr;
std::atomic<int> s_UniqueId{0};
}

DirectorManager& GetDirectorManager()
{
    if (s_Manager == nullptr)
        s_Manager = new DirectorManager();
    return *s_Manager;
}

// Null before first use and after destruction. Teardown code uses this one so that it does not
// bring the manager back to life.
DirectorManager* GetDirectorManagerPtr() { return s_Manager; }

void DestroyDirectorManager()
{
    // The pointer is cleared only after the delete, so code run by the destructor can still reach
    // the manager. The connection pool goes last because the destructor still destroys playables.
    delete s_Manager;
    s_Manager = nullptr;
    PlayableConnectionPool::FreeAll();
}

// Adding 1 to the old value makes the first id 1.
int DirectorManager::GenerateUniqueId() { return s_UniqueId.fetch_add(1) + 1; }

namespace
{
// Playables do not outlive their scene, nor the end of play.
void DestroyPlayablesOfUnloadedScene(int32_t)
{
    // The scene argument is ignored: unloading any scene destroys the playables of all of them.
    if (s_Manager != nullptr)
        s_Manager->DestroyAllPlayables();
}
void DestroyPlayablesAtPlayEnd()
{
    if (s_Manager != nullptr)
        s_Manager->DestroyAllPlayables();
}
}

DirectorManager::DirectorManager()
{
    m_PendingUnregister = CreateAtomicQueue();
    m_Created = CreateAtomicQueue();
    m_Destroy = CreateAtomicQueue();
    m_FreeNodes = CreateAtomicStack();
    GetEngineCallbacks()[kCallbackSceneUnloaded].RegisterTyped(&DestroyPlayablesOfUnloadedScene);
    GetEngineCallbacks()[kCallbackExitPlayMode].RegisterTyped(&DestroyPlayablesAtPlayEnd);
}

DirectorManager::~DirectorManager()
{
    GetEngineCallbacks()[kCallbackSceneUnloaded].UnregisterTyped(&DestroyPlayablesOfUnloadedScene);
    GetEngineCallbacks()[kCallbackExitPlayMode].UnregisterTyped(&DestroyPlayablesAtPlayEnd);
    // Released states go first, while their playables still exist. The second call below picks up
    // states queued while the playables were being destroyed.
    ApplyPendingUnregistrations();
    DestroyAllPlayables();
    ApplyPendingUnregistrations();
    DestroyAtomicQueue(m_PendingUnregister);
    DestroyAtomicQueue(m_Created);
    DestroyAtomicQueue(m_Destroy);
    // Drained queue nodes end up on this stack for reuse, so emptying it returns their memory
    // under the label TakeNode allocates with.
    while (AtomicNode* n = m_FreeNodes->Pop())
        MemFree(n, kMemDirector);
    DestroyAtomicStack(m_FreeNodes);
}

namespace
{
AtomicNode* TakeNode(AtomicStack* free, void* payload)
{
    AtomicNode* n = free->Pop();
    if (n == nullptr)
        n = static_cast<AtomicNode*>(MemAlloc(sizeof(AtomicNode), 16, kMemDirector, 0, __FILE__, __LINE__));
    // A reused node may still carry the link from its last list.
    n->SetNext(nullptr);
    n->SetData(0, payload);
    return n;
}
}

void DirectorManager::QueueCreated(Playable* playable) { m_Created->Enqueue(TakeNode(m_FreeNodes, playable)); }

void DirectorManager::QueueDestroy(Playable* playable)
{
    // The managed link is cut immediately, while the deletion itself waits for the next
    // ApplyPendingPlayables.
    if (m_CutManagedLink && playable->m_Managed)
        m_CutManagedLink(playable->m_Managed);
    m_Destroy->Enqueue(TakeNode(m_FreeNodes, playable));
}

void DirectorManager::QueueUnregistration(DirectorPlayState* state) { m_PendingUnregister->Enqueue(TakeNode(m_FreeNodes, state)); }

void DirectorManager::ApplyPendingUnregistrations()
{
    while (AtomicNode* n = m_PendingUnregister->Dequeue())
    {
        auto* state = static_cast<DirectorPlayState*>(n->GetData(0));
        m_FreeNodes->Push(n);
        // Removal from the lists has to precede the delete, or they would keep a dangling pointer.
        // A state that was queued but not released is only unregistered.
        UnregisterPlayState(state);
        if (state->released)
            delete state;
    }
}

void DirectorManager::ApplyPendingPlayables()
{
    // Created playables are taken in before the destroy queue is drained. Otherwise one that was
    // created and destroyed between two drains would enter m_Live after its deletion.
    while (AtomicNode* n = m_Created->Dequeue())
    {
        m_Live.push_back(static_cast<Playable*>(n->GetData(0)));
        m_FreeNodes->Push(n);
    }
    while (AtomicNode* n = m_Destroy->Dequeue())
    {
        auto* p = static_cast<Playable*>(n->GetData(0));
        m_FreeNodes->Push(n);
        DestroyPlayable(p);
    }
}

void DirectorManager::DestroyPlayable(Playable* playable)
{
    auto it = std::find(m_Live.begin(), m_Live.end(), playable);
    if (it != m_Live.end())
    {
        *it = m_Live.back();
        m_Live.pop_back();
    }
    playable->ReleaseManagedHandle();
    delete playable;
}

// A destroyed root leaves the states and phase entries that bound it; their walks then see null.
void DirectorManager::ForgetRoot(Playable* playable)
{
    // Entries are set to null rather than erased, which keeps the lists' sizes and the matching
    // indices of roots, players and ports.
    auto forgetIn = [playable](std::vector<PhaseEntry>& list) {
        for (PhaseEntry& e : list)
            if (e.root == playable)
                e.root = nullptr;
    };
    for (int p = 0; p < kPhaseCount; ++p)
    {
        forgetIn(m_JobPhases[p]);
        forgetIn(m_MainPhases[p]);
        for (PhaseCallback& cb : m_PhaseCallbacks[p])
            for (DirectorPhaseItem& item : cb.items)
                if (item.root == playable)
                    item.root = nullptr;
    }
    for (std::vector<DirectorPlayState*>* list : {&m_FrameStates, &m_FixedStates})
        for (DirectorPlayState* s : *list)
            for (Playable*& r : s->m_Roots)
                if (r == playable)
                    r = nullptr;
}

void DirectorManager::DestroyAllPlayables()
{
    // The cache holds positions in the table, so both are cleared together. Indices handed out
    // earlier by ResolveScriptCallbacks are void from here on.
    m_CallbackCache.clear();
    m_CallbackTable.clear();
    // Takes in the newly created playables and deletes those already queued, so that the loop
    // below reaches the former and does not queue the latter twice.
    ApplyPendingPlayables();
    std::vector<Playable*> live = m_Live;
    for (Playable* p : live)
        QueueDestroy(p);
    ApplyPendingPlayables();
}

void DirectorManager::RegisterPlayState(DirectorPlayState* state, int group)
{
    // Group 0 advances with the fixed step, every other group with the frame.
    if (group != 0)
        m_FrameStates.push_back(state);
    else
        m_FixedStates.push_back(state);
    // Groups beyond the last phase share the last one. UnregisterPlayState repeats this clamp to
    // find the same lists.
    int phase = std::clamp(group, 0, kPhaseCount - 1);
    for (int i = 0; i < state->GetPlayerCount(); ++i)
    {
        DirectorPlayer* player = state->GetPlayer(i);
        PhaseEntry e{state, player, state->GetPort(i), state->GetRoot(i), state->GetTopologyHash(i)};
        (state->jobSafe ? m_JobPhases : m_MainPhases)[phase].push_back(e);
        std::vector<std::pair<DirectorPhaseFunction, int>> callbacks;
        player->CollectPhaseCallbacks(callbacks);
        for (auto& [function, p] : callbacks)
        {
            if (p < 0 || p >= kPhaseCount)
                continue;
            std::vector<PhaseCallback>& list = m_PhaseCallbacks[p];
            // Players that share a function share one PhaseCallback, so the function runs once per
            // phase with all their items.
            auto found = std::find_if(list.begin(), list.end(), [f = function](const PhaseCallback& c) { return c.function == f; });
            if (found == list.end())
            {
                list.push_back(PhaseCallback{function, {}});
                // push_back may move the storage, so the iterator is taken afresh.
                found = list.end() - 1;
            }
            found->items.push_back(DirectorPhaseItem{state, player, state->GetPort(i), state->GetRoot(i)});
        }
    }
}

void DirectorManager::UnregisterPlayState(DirectorPlayState* state)
{
    bool found = false;
    for (std::vector<DirectorPlayState*>* list : {&m_FrameStates, &m_FixedStates})
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list)[i] == state)
            {
                (*list)[i] = list->back();
                list->pop_back();
                found = true;
                break;
            }
    // A state that is in neither list is ignored, so a second request for the same state, such as
    // Release after a switch to manual time, does no harm.
    if (!found)
        return;
    // Relies on updateGroup being the same as at registration.
    int phase = std::clamp(state->updateGroup, 0, kPhaseCount - 1);
    auto ofState = [state](std::vector<PhaseEntry>& v) {
        // The index stays put after a removal, because the element moved in from the end has not
        // been tested yet.
        for (size_t i = 0; i < v.size();)
            if (v[i].state == state)
            {
                v[i] = v.back();
                v.pop_back();
            }
            else
                ++i;
    };
    ofState(m_JobPhases[phase]);
    ofState(m_MainPhases[phase]);
    // Players choose the phases of their callbacks freely, so all phases are searched, not just
    // the state's own.
    for (int p = 0; p < kPhaseCount; ++p)
        for (PhaseCallback& cb : m_PhaseCallbacks[p])
            for (size_t i = 0; i < cb.items.size();)
                if (cb.items[i].state == state)
                {
                    cb.items[i] = cb.items.back();
                    cb.items.pop_back();
                }
                else
                    ++i;
}

void DirectorManager::RemovePlayer(DirectorPlayer* player)
{
    // Iterates over a copy because UnregisterPlayState reorders and shortens the list.
    std::vector<DirectorPlayState*> states = m_FrameStates;
    for (DirectorPlayState* s : states)
        if (s->GetPlayerCount() == 1 && s->GetPlayer(0) == player)
            UnregisterPlayState(s);
    // Stop only queues the state for deletion; the loop above has already taken the matching
    // states out of the lists, so no later phase calls the player through them.
    player->Stop();
}

// =====================================================================================
// [SECTION] Per-frame work
// =====================================================================================
void DirectorManager::AdvanceJob(void* data, unsigned index)
{
    auto* self = static_cast<DirectorManager*>(data);
    // Each job index works on its own state, so the jobs need no lock among themselves.
    DirectorPlayState* s = self->m_FrameStates[index];
    // A mode that matches neither test advances by 0: its time stands still while updateId still
    // counts up.
    double dt = 0.0;
    int mode = s->GetTimeUpdateMode();
    if (mode == kDirectorTimeGame || mode == kDirectorTimeGameAlt)
        dt = self->m_AdvanceDelta;
    else if (mode == kDirectorTimeUnscaled)
        dt = self->m_AdvanceUnscaled;
    s->AdvanceTime(dt, self->m_AdvanceTimeScale);
}

void DirectorManager::AdvancePlayStates()
{
    // Runs even when there is nothing to advance.
    PlayableConnectionPool::TopUp();
    if (m_FrameStates.empty())
        return;
    // Read on the main thread before the jobs start.
    m_AdvanceDelta = m_Time.deltaTime ? m_Time.deltaTime() : 0.0f;
    m_AdvanceUnscaled = m_Time.unscaledDeltaTime ? m_Time.unscaledDeltaTime() : 0.0f;
    // A missing time function gives a delta of 0 or a scale of 1, so time simply stops.
    m_AdvanceTimeScale = m_Time.timeScale ? m_Time.timeScale() : 1.0f;
    JobFence fence;
    ScheduleJobForEach(fence, &AdvanceJob, this, (int)m_FrameStates.size());
    // Waiting here keeps the state list and the m_Advance values unchanged while the jobs read
    // them.
    CompleteJobFence(fence);
}

void DirectorManager::AdvanceFixedPlayStates()
{
    if (m_FixedStates.empty())
        return;
    // Lives on this stack frame, so the fence below must complete before the function returns. The
    // time mode is not consulted: each fixed state advances by the fixed step.
    struct Data
    {
        std::vector<DirectorPlayState*>* states;
        double dt;
        float timeScale;
    } data{&m_FixedStates, m_Time.fixedDeltaTime ? m_Time.fixedDeltaTime() : 0.0f, m_Time.timeScale ? m_Time.timeScale() : 1.0f};
    JobFence fence;
    ScheduleJobForEach(
        fence,
        [](void* d, unsigned i) {
            auto* x = static_cast<Data*>(d);
            (*x->states)[i]->AdvanceTime(x->dt, x->timeScale);
        },
        &data, (int)m_FixedStates.size());
    CompleteJobFence(fence);
}

// Calls PrepareFrame throughout the graph and computes its current hash in the same walk, then
// tells the player if the connections differ from those last seen.
void DirectorManager::CheckGraphChanged(PhaseEntry& e)
{
    PlayableGraphVisitor visitor;
    visitor.visit = &VisitPrepare;
    visitor.followPlaying = true;
    VisitPlayableGraph(visitor, e.state->frameInfo, e.root, nullptr, e.player, e.port, 1.0f);
    if (e.root != nullptr && visitor.topologyHash != e.lastHash)
    {
        // Stored before the player is told, so one change is reported once.
        e.lastHash = visitor.topologyHash;
        e.state->frameFlags |= 1;
        // From copies: the player may start or stop players, which edits the list holding `e`.
        DirectorPlayState* state = e.state;
        Playable* root = e.root;
        const int port = e.port;
        e.player->OnGraphChanged(state->frameInfo, root, port);
    }
}

void DirectorManager::CheckGraphJob(void* data, unsigned index) { CheckGraphChanged((*static_cast<std::vector<PhaseEntry>*>(data))[index]); }

void DirectorManager::RunPhase(int phase)
{
    if (phase < 0 || phase >= kPhaseCount)
        return;
    // States leave before playables are deleted, so the walks below meet neither a released state
    // nor a playable whose destruction was already queued.
    ApplyPendingUnregistrations();
    ApplyPendingPlayables();
    JobFence fence;
    std::vector<PhaseEntry>& jobs = m_JobPhases[phase];
    if (!jobs.empty())
        ScheduleJobForEach(fence, &CheckGraphJob, &jobs, (int)jobs.size());
    // By index: a player told of a changed graph may start or stop players, which edits the list.
    std::vector<PhaseEntry>& main = m_MainPhases[phase];
    for (size_t i = 0; i < main.size(); ++i)
        CheckGraphChanged(main[i]);
    // Every graph has to be prepared before the callbacks evaluate it. The jobs also hold a
    // pointer to the phase list, which the callbacks may edit.
    CompleteJobFence(fence);
    // Goes by index because a callback may register players and make this list grow.
    for (size_t i = 0; i < m_PhaseCallbacks[phase].size(); ++i)
    {
        // A copy: the callback may stop players and so edit the list.
        std::vector<DirectorPhaseItem> items = m_PhaseCallbacks[phase][i].items;
        m_PhaseCallbacks[phase][i].function(items);
    }
}

// =====================================================================================
// [SECTION] Managed callbacks
// =====================================================================================
int DirectorManager::ResolveScriptCallbacks(ScriptingClassPtr klass)
{
    // Returns a one-based position in the callback table, or -1 when the class has none of the
    // four methods.
    if (klass == nullptr)
        return -1;
    auto cached = m_CallbackCache.find(klass);
    if (cached != m_CallbackCache.end())
        return cached->second;
    ScriptingClassPtr base = GetCommonScriptingClasses().playable;
    // A generic instance whose parent is already resolved takes over the parent's result, which
    // saves a table entry for each instantiation.
    for (ScriptingClassPtr k = klass; k != nullptr && k != base && Scripting::IsGenericInstance(k); k = Scripting::GetParentClass(k))
    {
        auto it = m_CallbackCache.find(Scripting::GetParentClass(k));
        if (it != m_CallbackCache.end())
            return it->second;
    }
    static const char* const kNames[4] = {"PrepareFrame", "ProcessFrame", "OnSetTime", "OnSetPlayState"};
    CallbackEntry entry{};
    bool any = false;
    for (int slot = 0; slot < 4; ++slot)
    {
        // Searches from the class itself upwards, so the most derived override wins. Stopping at
        // the base playable class keeps its own methods from counting as script callbacks.
        for (ScriptingClassPtr k = klass; k != nullptr && k != base; k = Scripting::GetParentClass(k))
            if (ScriptingMethod m = Scripting::FindMethod(k, kNames[slot], -1, kMethodSearchThisClassOnly))
            {
                entry.methods[slot] = m;
                break;
            }
        any = any || entry.methods[slot] != nullptr;
    }
    if (!any)
    {
        // The negative answer is cached as well, sparing later lookups the search by name.
        m_CallbackCache[klass] = -1;
        return -1;
    }
    m_CallbackTable.push_back(entry);
    // Taken after the push, so the first entry gets index 1, which GetCallback maps back to
    // element 0.
    int index = (int)m_CallbackTable.size();
    m_CallbackCache[klass] = index;
    return index;
}

ScriptingMethod DirectorManager::GetCallback(int index, int slot) const
{
    // Rejects 0 and the -1 of a class without callbacks, so callers may pass a resolved index
    // unchecked.
    if (index <= 0 || (size_t)index > m_CallbackTable.size() || slot < 0 || slot > 3)
        return nullptr;
    return m_CallbackTable[(size_t)index - 1].methods[slot];
}

// =====================================================================================
// [SECTION] Player-loop hooks
// =====================================================================================
const int kDirectorPhaseSlots[DirectorManager::kPhaseCount] = {25, 28, 23, 26, 27, 24, 29};
void DirectorPrepareFrame() { GetDirectorManager().AdvancePlayStates(); }
void DirectorFixedUpdate() { GetDirectorManager().AdvanceFixedPlayStates(); }
void DirectorPhase0() { GetDirectorManager().RunPhase(0); }
void DirectorPhase1() { GetDirectorManager().RunPhase(1); }
void DirectorPhase2() { GetDirectorManager().RunPhase(2); }
void DirectorPhase3() { GetDirectorManager().RunPhase(3); }
void DirectorPhase4() { GetDirectorManager().RunPhase(4); }
void DirectorPhase5() { GetDirectorManager().RunPhase(5); }
void DirectorPhase6() { GetDirectorManager().RunPhase(6); }

// =====================================================================================
// [SECTION] DirectorPlayer
// =====================================================================================
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(DirectorPlayer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(DirectorPlayer)

void QueueDirectorClassRegistrations()
{
    ClassRegistry::QueueRegistration(DirectorPlayer::kClassID, &DirectorPlayer::RegisterClass, nullptr, nullptr, nullptr);
}

DirectorPlayer::~DirectorPlayer()
{
    // The state holds a plain pointer to this player, so it has to be released before the player
    // is gone.
    if (m_PlayState != nullptr)
        Stop();
}

void DirectorPlayer::CleanupBeforeDelete()
{
    // RemovePlayer takes the player's own state out of the frame lists at once, where Stop alone
    // would leave it there until the next phase.
    if (DirectorManager* m = GetDirectorManagerPtr())
        m->RemovePlayer(this);
    else
        Stop();
    Super::CleanupBeforeDelete();
}

void DirectorPlayer::CollectPhaseCallbacks(std::vector<std::pair<DirectorPhaseFunction, int>>& out)
{
    // Phase 2 is also the group set by ChooseUpdateGroup. RunPhase(2) therefore prepares these
    // graphs before it calls EvaluateGraphs on them.
    out.push_back(std::make_pair(&DirectorPlayer::EvaluateGraphs, 2));
}

void DirectorPlayer::EvaluateGraphs(const std::vector<DirectorPhaseItem>& items)
{
    for (const DirectorPhaseItem& item : items)
    {
        ProcessData data{item.state->userData};
        PlayableGraphVisitor visitor;
        visitor.visit = &VisitProcess;
        visitor.userData = &data;
        // Only inputs with a positive weight are followed: a playing input at zero weight
        // contributes nothing to the evaluated frame.
        visitor.followPlaying = false;
        VisitPlayableGraph(visitor, item.state->frameInfo, item.root, nullptr, item.player, item.port, 1.0f);
    }
}

void DirectorPlayer::SetTime(double time)
{
    // Only the current time changes; previousTime takes over the new value at the next
    // AdvanceTime. Without a play state the call has no effect.
    if (m_PlayState)
        m_PlayState->frameInfo.time = time;
}

double DirectorPlayer::GetTime() const { return m_PlayState ? m_PlayState->frameInfo.time : 0.0; }

void DirectorPlayer::Play(Playable* root, ScriptingObjectPtr userData)
{
    Stop();
    m_PlayState = new DirectorPlayState();
    // Time mode and update group are set before Start, which uses both to decide whether and where
    // to register.
    m_PlayState->SetTimeUpdateMode(GetTimeUpdateMode());
    ChooseUpdateGroup();
    m_PlayState->Bind(root, this, -1, userData);
    m_PlayState->Start();
}

void DirectorPlayer::Stop()
{
    if (m_PlayState == nullptr)
        return;
    // Release hands the state over to the manager's queue, so the pointer is dropped here and not
    // deleted.
    m_PlayState->Release();
    m_PlayState = nullptr;
}

void DirectorPlayer::ChooseUpdateGroup()
{
    // Left alone once started, because UnregisterPlayState looks the state up by this group.
    if (m_PlayState && !m_PlayState->started)
        m_PlayState->updateGroup = 2;
}
