/*
 * Moves state machines from state to state and carries out what each move brings. A trigger enters
 * at TriggerTransition and is offered to each machine; after a move the machines are evaluated
 * again with an empty trigger until nothing moves, while triggers raised meanwhile wait in a
 * queue. A new state is built first, taking over matching scenes of the previous one, which is
 * exited only then. Its host steps it from entry to the unloading of its scenes. States reach the
 * shared conditions through the controller singleton.
 */
#include "Game/Flow/FlowController.h"

#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/DevConsole.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// Every exit of an evaluation leaves the controller ready for the next trigger, also when game
// code throws inside it: a busy flag left set would queue every later trigger for ever.
// gc-visible: a scope guard, only ever a local
class BusyScope
{
public:
    BusyScope(bool& busy, ListRef<StringRef> queue) : m_Busy(busy), m_Queue(queue) { m_Busy = true; }
    ~BusyScope()
    {
        // After a normal run the entries have all been evaluated. After an exception the unread
        // rest is dropped here, so the next call does not pick up stale triggers.
        m_Queue->Clear();
        m_Busy = false;
    }

private:
    bool& m_Busy;
    ListRef<StringRef> m_Queue;
};

// Null matches only null, not the empty string, so a transition with a null trigger is not taken
// by the empty trigger that condition changes and settling passes send.
bool SameTrigger(const StringRef& a, const StringRef& b)
{
    if (a.Get() == nullptr || b.Get() == nullptr)
        return a.Get() == b.Get();
    return System::String::Equals(a.Get(), b.Get());
}

StringRef Empty() { return System::String::Empty(); }
} // namespace

FlowController::FlowController(Ref<FlowSettings> settings, Ref<FlowSceneOps> ops)
{
    m_Conditions = Vantix::New<Vantix::Dictionary<StringRef, bool>>();
    m_Variables = Vantix::New<Vantix::Dictionary<StringRef, Ref<System::Object>>>();
    m_SceneCaches = Vantix::New<Vantix::Dictionary<StringRef, ListRef<StringRef>>>();
    m_Machines = Vantix::New<Vantix::List<Ref<FlowStateMachine>>>();
    m_Preloads = Vantix::New<Vantix::Dictionary<StringRef, Ref<System::Object>>>();
    m_Queued = Vantix::New<Vantix::List<StringRef>>();
    m_StateHosts = Vantix::New<Vantix::List<Ref<FlowStateHost>>>();
    m_SceneUsers = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
    m_SceneMakers = Vantix::New<Vantix::Dictionary<StringRef, Ref<FlowScene>>>();
    m_ReportedRefusals = Vantix::New<Vantix::HashSet<StringRef>>();
    m_Ops = ops.Get() != nullptr ? ops : Vantix::New<FlowSceneOps>();
    // Machines and states look the controller up through the singleton, even inside their
    // constructors, so it must be registered before CreateStateMachines runs.
    Singleton<FlowController>::Construct(this);
    m_Settings = settings;
}

// Each machine enters its initial state in its constructor, before it is in the list, so a
// condition set there can move only the machines added earlier. The closing empty trigger lets all
// of them react to the full set of conditions.
bool FlowController::CreateStateMachines(DictionaryRef<StringRef, Ref<FlowMachineDefinition>> definitions)
{
    ArrayRef<StringRef> names = m_Settings->machineNames;
    for (int32_t i = 0; i < names->Length(); ++i)
    {
        Ref<FlowMachineDefinition> def = definitions->Get((*names)[i]);
        // Priorities lie 50 apart and are the base of the scenes' sorting orders: in the third
        // machine (priority 100) the scene key at index 1 gets order 101. A state needs to keep to
        // 50 scene keys to stay below the next machine's range.
        m_Machines->Add(Vantix::New<FlowStateMachine>((*names)[i], def, i * 50));
    }
    return TriggerTransition(Empty());
}

// The result tells only whether this trigger moved a machine. A call made during an evaluation,
// for example by a condition change in a state's constructor, returns false at once; its trigger
// is evaluated before the outer call returns.
bool FlowController::TriggerTransition(StringRef trigger, bool quiet)
{
    if (m_Busy)
    {
        m_Queued->Add(trigger);
        return false;
    }
    BusyScope scope(m_Busy, m_Queued);
    const bool moved = EvaluateMachines(trigger);
    // An empty trigger only asks the machines to look at the conditions again, so finding nothing
    // to take is normal and not reported.
    if (!moved && !System::String::IsNullOrEmpty(trigger.Get()))
    {
        if (quiet)
        {
            // An offer is made again and again while the flow declines it: the refusal is told once
            // per trigger and set of states, not after every change of a condition.
            std::string key = trigger->ToUTF8();
            for (const Ref<FlowStateMachine>& m : *m_Machines)
                key += "|" + m->CurrentStateName()->ToUTF8();
            if (m_ReportedRefusals->Add(Vantix::Str(key.c_str())))
                GameLog::Info(Vantix::Format("No flow state took the offered trigger {0}", trigger));
        }
        else
            GameLog::Warning(Vantix::Format("No flow state takes the trigger {0}", trigger));
    }
    int32_t handled = 0;
    // A queued trigger may queue more, so the count is read afresh for each round. With B and C
    // queued, the first round covers indexes 0 and 1; if B queues D, the next round starts at 2
    // and takes D alone.
    while (m_Queued->Count() != handled)
    {
        const int32_t n = m_Queued->Count();
        for (int32_t i = handled; i < n; ++i)
            EvaluateMachines(m_Queued->Get(i));
        handled = n;
    }
    return moved;
}

bool FlowController::EvaluateMachines(StringRef trigger)
{
    if (!EvaluateOnce(trigger))
        return false;
    m_Transitioning = true;
    // The bound ends a cycle, such as two states whose empty-trigger transitions lead to each
    // other. If all 11 passes move something, the machines stay where they are and the call still
    // returns true, because the trigger did move one.
    for (int32_t pass = 0; pass < kMaxSettlingPasses; ++pass)
        if (!EvaluateOnce(Empty()))
            return true;
    std::string states;
    for (const Ref<FlowStateMachine>& m : *m_Machines)
        states += (states.empty() ? "" : ", ") + m->name->ToUTF8() + ": " + m->CurrentStateName()->ToUTF8();
    LogUtil::ErrorWithContext(Vantix::Str("Flow"), Vantix::Str(("The flow does not settle (" + states + ")").c_str()));
    return true;
}

// Evaluate stands left of the || so that each machine gets the trigger even after an earlier one
// has moved.
bool FlowController::EvaluateOnce(StringRef trigger)
{
    bool moved = false;
    // By index: a machine's state may run game code, but machines are never added meanwhile.
    for (int32_t i = 0; i < m_Machines->Count(); ++i)
        moved = m_Machines->Get(i)->Evaluate(trigger) || moved;
    return moved;
}

// A name not stored yet counts as false, so setting it to false does nothing. A real change
// evaluates the machines at once, or queues an empty trigger during an evaluation; the result is
// then false although a move may follow.
bool FlowController::SetCondition(StringRef name, bool value)
{
    if (GetCondition(name) == value)
        return false;
    StoreCondition(name, value);
    return TriggerTransition(Empty());
}

// Writes without evaluating, so a batch of conditions is complete before the machines look at it.
// The revision follows the value GetCondition reads: storing false under a new name adds the entry
// but leaves the revision alone.
void FlowController::StoreCondition(StringRef name, bool value)
{
    if (GetCondition(name) != value)
        ++m_ConditionRevision;
    m_Conditions->Set(name, value);
}

bool FlowController::GetCondition(StringRef name)
{
    bool v = false;
    return m_Conditions->TryGetValue(name, v) && v;
}

void FlowController::ApplyConditions(DictionaryRef<StringRef, bool> values)
{
    if (values.Get() == nullptr)
        return;
    for (auto kv : *values)
        StoreCondition(kv.key, kv.value);
}

void FlowController::RaiseConditions(ListRef<StringRef> names)
{
    for (const StringRef& n : *names)
        StoreCondition(n, true);
}

// Names in keep are left untouched rather than cleared and raised again, so a condition held by
// both the old and the new state does not move the revision. A null keep clears all names.
void FlowController::ClearConditions(ListRef<StringRef> names, ListRef<StringRef> keep)
{
    for (const StringRef& n : *names)
        if (keep.Get() == nullptr || !keep->Contains(n))
            StoreCondition(n, false);
}

void FlowController::ApplyTransitionValues(Ref<FlowTransition> t)
{
    ApplyConditions(t->setConditions);
    if (t->setVariables.Get() != nullptr)
        for (auto kv : *t->setVariables)
            m_Variables->Set(kv.key, kv.value);
}

bool FlowController::IsFixedMachineInState(StringRef state)
{
    for (const Ref<FlowStateMachine>& m : *m_Machines)
        if (m->name->ToUTF8() == kFixedMachine && System::String::Equals(m->CurrentStateName().Get(), state.Get()))
            return true;
    return false;
}

bool FlowController::HandleBack()
{
    for (int32_t i = m_Machines->Count() - 1; i >= 0; --i)
        if (m_Machines->Get(i)->HandleBack())
            return true;
    return false;
}

void FlowController::PruneStateHosts()
{
    // Destroyed hosts go to the tail (swapped with the last live one), then one range removal.
    int32_t live = m_StateHosts->Count();
    // The index stays after a swap because the host swapped in is still unchecked. With x and y
    // dead, [A, x, B, y] becomes [A, y, B, x], then [A, B, y, x] with live at 2, and the last two
    // are removed. The order of the live hosts may change.
    for (int32_t i = 0; i < live;)
    {
        if (m_StateHosts->Get(i)->IsLive())
        {
            ++i;
            continue;
        }
        --live;
        Ref<FlowStateHost> gone = m_StateHosts->Get(i);
        m_StateHosts->Set(i, m_StateHosts->Get(live));
        m_StateHosts->Set(live, gone);
    }
    if (live < m_StateHosts->Count())
        m_StateHosts->RemoveRange(live, m_StateHosts->Count() - live);
}

// More than a query: finding no loading state also clears the transition flag, and some callers
// rely on that effect and ignore the result.
bool FlowController::IsAnyStateLoading()
{
    for (const Ref<FlowStateHost>& h : *m_StateHosts)
        if (h->IsLive() && !h->IsEntered())
            return true;
    m_Transitioning = false;
    return false;
}

bool FlowController::IsBusy() { return IsAnyStateLoading(); }

DictionaryRef<StringRef, bool> FlowController::KeepConditionsForReset()
{
    DictionaryRef<StringRef, bool> kept = Vantix::New<Vantix::Dictionary<StringRef, bool>>();
    bool v = false;
    if (m_Conditions->TryGetValue(Vantix::Str(kKeptCondition), v))
        kept->Set(Vantix::Str(kKeptCondition), v);
    return kept;
}

bool FlowController::RegisterStateHost(Ref<FlowStateHost> host)
{
    PruneStateHosts();
    m_StateHosts->Add(host);
    return IsAnyStateLoading();
}

void FlowController::OnStateEntered(Ref<FlowStateHost> host)
{
    PruneStateHosts();
    // Both are called before the test because each has an effect of its own: the first drops a
    // finished unload operation, the second clears the transition flag when nothing loads.
    const bool running = IsUnloadRunning();
    const bool loading = IsAnyStateLoading();
    if (running || loading)
        return;
    if (host->state->definition->unloadUnusedAssets && GetCondition(Vantix::Str(kUnloadAllowedCondition)))
        StartUnload(Vantix::Format("after {0} entered", host->state->OwnerKey()));
}

void FlowController::TryUnloadUnusedAssets()
{
    if (IsUnloadRunning())
        return;
    // Repeats the test of IsAnyStateLoading because the log line needs the blocking host; the
    // transition flag is left alone here.
    for (const Ref<FlowStateHost>& h : *m_StateHosts)
        if (h->IsLive() && !h->IsEntered())
        {
            GameLog::Info(Vantix::Format("Unused assets stay loaded while {0} loads", h->state->OwnerKey()));
            return;
        }
    if (GetCondition(Vantix::Str(kUnloadAllowedCondition)))
        StartUnload(Vantix::Str("on request"));
}

bool FlowController::IsUnloadRunning()
{
    if (m_UnloadOperation.Get() == nullptr)
        return false;
    if (!m_Ops->IsDone(m_UnloadOperation))
        return true;
    m_UnloadOperation = nullptr;
    return false;
}

void FlowController::StartUnload(StringRef reason)
{
    GameLog::Info(Vantix::Format("Unloading unused assets {0}", reason));
    m_UnloadOperation = m_Ops->UnloadUnusedAssets();
}

void FlowController::DestroyStateHosts()
{
    for (const Ref<FlowStateHost>& h : *m_StateHosts)
        if (ZavelEngine::Object::OperatorBool(h))
            ZavelEngine::Object::Destroy(h->get_gameObject(), 0.0f);
    m_SceneMakers->Clear(); // the scene load of the reset clears their scenes
}

bool FlowController::Preload(StringRef sceneName)
{
    Vantix::MonitorLock held(Ref<FlowController>(this));
    Ref<System::Object> load;
    if (m_Preloads->TryGetValue(sceneName, load))
    {
        // A held load does not finish by itself: asking again must not start a second one.
        return m_Ops->IsDone(load);
    }
    // Additive, with activation held until a state takes the scene.
    load = m_Ops->StartLoad(sceneName);
    // A load that could not start is not stored, so the next call tries again. The call that
    // starts a load answers false; only a later one can report it done.
    if (load.Get() != nullptr)
        m_Preloads->Set(sceneName, load);
    return false;
}

bool FlowController::IsPreloadDone(StringRef sceneName)
{
    Vantix::MonitorLock held(Ref<FlowController>(this));
    Ref<System::Object> load;
    return m_Preloads->TryGetValue(sceneName, load) && m_Ops->IsDone(load);
}

bool FlowController::UseCachedScene(StringRef group, StringRef instanceName)
{
    ListRef<StringRef> cache;
    if (!m_SceneCaches->TryGetValue(group, cache))
    {
        cache = Vantix::New<Vantix::List<StringRef>>();
        m_SceneCaches->Set(group, cache);
    }
    const int32_t at = cache->IndexOf(instanceName);
    if (at >= 0)
    {
        // The end of the list is the most recently used place. Show can still fail, and the false
        // then looks the same to the caller as a miss.
        cache->RemoveAt(at);
        cache->Add(instanceName);
        return m_Ops->Show(instanceName);
    }
    cache->Add(instanceName);
    int32_t size = 0;
    // A size of 0 or a group without a size means no limit. With size 2 and [A, B], adding C gives
    // [A, B, C]; A is unloaded if no state uses it, leaving [B, C].
    if (m_Settings->sceneCacheSizes->TryGetValue(group, size) && size > 0)
        TrimSceneCache(cache, size);
    return false;
}

void FlowController::TrimSceneCacheGroup(StringRef group)
{
    ListRef<StringRef> cache;
    int32_t size = 0;
    if (m_SceneCaches->TryGetValue(group, cache) && m_Settings->sceneCacheSizes->TryGetValue(group, size) && size > 0)
        TrimSceneCache(cache, size);
}

void FlowController::TrimSceneCache(ListRef<StringRef> cache, int32_t most)
{
    // With limit 2, [A, B, C, D] and only A in use, i passes A, then B and C are removed at index
    // 1, leaving [A, D]. If every scene is in use, the cache stays over its limit.
    const int32_t limit = most < 0 ? 0 : most;
    // Least recently used first; a scene some state still shows is kept (it leaves the cache
    // when that state lets go and a later trim finds it unused).
    for (int32_t i = 0; cache->Count() > limit && i < cache->Count();)
    {
        StringRef name = cache->Get(i);
        if (SceneUsers(name) > 0)
        {
            ++i;
            continue;
        }
        cache->RemoveAt(i);
        if (!m_Ops->Unload(name))
            GameLog::Error(Vantix::Format("The cached scene {0} could not be unloaded", name));
    }
}

void FlowController::AddSceneUser(StringRef instanceName)
{
    int32_t n = 0;
    m_SceneUsers->TryGetValue(instanceName, n);
    m_SceneUsers->Set(instanceName, n + 1);
}

// The entry goes with its last user, so stored counts are at least 1. An unknown name returns -1:
// anything below 1 means no users left.
int32_t FlowController::RemoveSceneUser(StringRef instanceName)
{
    int32_t n = 0;
    m_SceneUsers->TryGetValue(instanceName, n);
    --n;
    if (n <= 0)
        m_SceneUsers->Remove(instanceName);
    else
        m_SceneUsers->Set(instanceName, n);
    return n;
}

int32_t FlowController::SceneUsers(StringRef instanceName)
{
    int32_t n = 0;
    m_SceneUsers->TryGetValue(instanceName, n);
    return n;
}

bool FlowController::IsSceneMadeByOther(StringRef instanceName, Ref<FlowScene> scene)
{
    Ref<FlowScene> maker;
    return m_SceneMakers->TryGetValue(instanceName, maker) && maker.Get() != scene.Get() && !maker->released;
}

void FlowController::SetSceneMaker(StringRef instanceName, Ref<FlowScene> scene) { m_SceneMakers->Set(instanceName, scene); }

// Removes only this scene's own entry; a newer scene may already have registered under the same
// name, and its entry must survive.
void FlowController::ClearSceneMaker(StringRef instanceName, Ref<FlowScene> scene)
{
    Ref<FlowScene> maker;
    if (m_SceneMakers->TryGetValue(instanceName, maker) && maker.Get() == scene.Get())
        m_SceneMakers->Remove(instanceName);
}

// ---- machines ----

FlowStateMachine::FlowStateMachine(StringRef machineName, Ref<FlowMachineDefinition> def, int32_t machinePriority)
{
    name = machineName;
    definition = def;
    priority = machinePriority;
    // An unknown or null initial state leaves current null; the machine then reports kNoState and
    // Evaluate returns false.
    EnterState(def->initialState);
}

StringRef FlowStateMachine::CurrentStateName() const
{
    return current.Get() != nullptr ? current->stateName : Vantix::Str(kNoState);
}

bool FlowStateMachine::Evaluate(StringRef trigger)
{
    if (current.Get() == nullptr)
        return false;
    ListRef<Ref<System::Object>> visited = Vantix::New<Vantix::List<Ref<System::Object>>>();
    return TryTransitions(visited, trigger, current->definition->transitions) == kTaken;
}

// Of an entry that names a group only the group is read, not its own trigger, conditions or
// target. The first result other than kNone ends the search, so a failed transition also keeps
// those after it from being tried.
int32_t FlowStateMachine::TryTransitions(ListRef<Ref<System::Object>> visited, StringRef trigger,
                                         ArrayRef<Ref<FlowTransition>> transitions)
{
    Ref<System::Object> key(reinterpret_cast<System::Object*>(transitions.Get()));
    for (const Ref<System::Object>& v : *visited)
        if (v.Get() == key.Get())
        {
            LogUtil::ErrorWithContext(Vantix::Format("{0}/{1}", name, CurrentStateName()),
                                      Vantix::Str("The transition groups refer back to themselves"));
            return kFailed;
        }
    visited->Add(key);
    int32_t result = kNone;
    for (int32_t i = 0; result == kNone && i < transitions->Length(); ++i)
    {
        Ref<FlowTransition> t = (*transitions)[i];
        if (System::String::IsNullOrEmpty(t->group.Get()))
            result = TryTransition(trigger, t);
        else
            result = TryTransitions(visited, trigger, definition->transitionGroups->Get(t->group));
    }
    // The list holds the path down to this array, not every array seen. Taking the key off again
    // lets two entries refer to the same group; only a group reached from within itself is an
    // error.
    visited->RemoveAt(visited->Count() - 1);
    return result;
}

int32_t FlowStateMachine::TryTransition(StringRef trigger, Ref<FlowTransition> t)
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (!t->AreConditionsMet())
        return kNone;
    if (!SameTrigger(t->trigger, trigger))
        return kNone;
    // The target is checked before anything is written: a transition to a state that does not
    // exist changes no condition or variable.
    if (t->target.Get() == nullptr || !definition->states->ContainsKey(t->target))
    {
        LogUtil::ErrorWithContext(Vantix::Format("{0}/{1}", name, t->target),
                                  Vantix::Format("No state {0} to go to from {1} on the trigger '{2}'", t->target,
                                                 CurrentStateName(), trigger));
        return kFailed;
    }
    // Written before the state is built, so its constructor finds the values in place and its
    // enterConditions win over the transition's for the same name.
    flow->ApplyTransitionValues(t);
    EnterState(t->target);
    return kTaken;
}

bool FlowStateMachine::EnterState(StringRef state)
{
    Ref<FlowStateDefinition> def;
    if (state.Get() == nullptr || !definition->states->TryGetValue(state, def))
        return false;
    Ref<FlowState> previous = current;
    // Built while the previous state is still active, since the constructor takes matching scenes
    // out of it. The previous state's exitConditions are therefore written after the new
    // enterConditions and win for the same name.
    current = Vantix::New<FlowState>(name, state, def, previous, priority);
    if (previous.Get() != nullptr)
    {
        previous->Exit();
        previous->ClearHeldConditions(def->heldConditions);
    }
    // Raised last, so exitConditions cannot leave a held condition false. Going from held {a, b}
    // to held {b, c} clears a, leaves b alone and raises c.
    current->RaiseHeldConditions();
    return true;
}

bool FlowStateMachine::HandleBack() { return current.Get() != nullptr && current->HandleBack(); }

// ---- states ----

FlowState::FlowState(StringRef machine, StringRef state, Ref<FlowStateDefinition> def, Ref<FlowState> previous, int32_t machinePriority)
{
    machineName = machine;
    stateName = state;
    definition = def;
    priority = machinePriority;
    scenes = Vantix::New<Vantix::List<Ref<FlowScene>>>();
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // Unlike ApplyConditions, this asks for an evaluation; during a transition it is queued and
    // runs once the new state is in place.
    if (!System::String::IsNullOrEmpty(def->timedCondition.name.Get()))
        flow->SetCondition(def->timedCondition.name, true);
    flow->ApplyConditions(def->enterConditions);
    for (int32_t i = 0; i < def->sceneKeys->Length(); ++i)
    {
        StringRef key = (*def->sceneKeys)[i];
        Ref<FlowSceneDefinition> sceneDef;
        if (!flow->Settings()->scenes->TryGetValue(key, sceneDef))
        {
            GameLog::Error(Vantix::Format("The flow has no scene {0}", key));
            continue;
        }
        Ref<FlowScene> reused = previous.Get() != nullptr ? previous->TakeScene(key, sceneDef->GetScenePath()) : Ref<FlowScene>();
        scenes->Add(reused.Get() != nullptr ? reused : Vantix::New<FlowScene>(OwnerKey(), key, sceneDef));
    }
    if (!System::String::IsNullOrEmpty(def->loadingCondition.Get()) && HasPendingLoads())
        flow->SetCondition(def->loadingCondition, true);
    Ref<ZavelEngine::GameObject> go = ZavelEngine::GameObject::Create(OwnerKey());
    ZavelEngine::Object::DontDestroyOnLoad(go);
    host = go->AddComponent<FlowStateHost>();
    // Set before the first step, which does nothing without a state, and before registration,
    // since the controller's log lines read the host's state.
    host->state = Ref<FlowState>(this);
    flow->RegisterStateHost(host);
    // One step at once, with this frame's time: a state whose scenes are ready enters now.
    host->Update();
}

StringRef FlowState::OwnerKey() const { return Vantix::Format("{0}/{1}", machineName, stateName); }

Ref<FlowScene> FlowState::TakeScene(StringRef key, StringRef fileName)
{
    for (int32_t i = 0; i < scenes->Count(); ++i)
    {
        Ref<FlowScene> s = scenes->Get(i);
        if (s.Get() != nullptr && System::String::Equals(s->sceneKey.Get(), key.Get()) &&
            System::String::Equals(s->fileName.Get(), fileName.Get()))
        {
            // The slot is emptied, so the previous state's UnloadScenes skips it and the scene
            // lives on with its new owner. Loops over scenes must therefore test for null.
            scenes->Set(i, nullptr);
            return s;
        }
    }
    return nullptr;
}

// Only the first call applies exitConditions. The scenes are not unloaded here: the host does that
// in a later step, when it finds the state inactive.
void FlowState::Exit()
{
    if (!active)
        return;
    active = false;
    Singleton<FlowController>::GetInstance()->ApplyConditions(definition->exitConditions);
}

void FlowState::RaiseHeldConditions() { Singleton<FlowController>::GetInstance()->RaiseConditions(definition->heldConditions); }

void FlowState::ClearHeldConditions(ListRef<StringRef> keep)
{
    Singleton<FlowController>::GetInstance()->ClearConditions(definition->heldConditions, keep);
}

// Each scene is asked, even after another has answered no. Without scenes the answer is true, so
// such a state enters in its first step.
bool FlowState::IsReadyToActivate()
{
    bool ready = true;
    for (const Ref<FlowScene>& s : *scenes)
        if (s.Get() != nullptr)
            ready = s->IsReadyToActivate() && ready;
    return ready;
}

bool FlowState::FinishLoading()
{
    bool done = true;
    for (const Ref<FlowScene>& s : *scenes)
        if (s.Get() != nullptr)
            done = s->FinishLoading() && done;
    return done;
}

bool FlowState::UnloadScenes()
{
    for (int32_t i = 0; i < scenes->Count(); ++i)
    {
        Ref<FlowScene> s = scenes->Get(i);
        if (s.Get() == nullptr)
            continue;
        if (!s->Unload())
            return false;
        scenes->Set(i, nullptr); // unloaded once, even when a later scene must wait
    }
    return true;
}

bool FlowState::HasPendingLoads()
{
    for (const Ref<FlowScene>& s : *scenes)
        if (s.Get() != nullptr && s->IsLoading())
            return true;
    return false;
}

void FlowState::OnEntered()
{
    for (const Ref<FlowScene>& s : *scenes)
    {
        if (s.Get() == nullptr)
            continue;
        int32_t index = 0;
        // The order comes from the definition, because scenes skips unknown keys. With keys [a, x,
        // c], x unknown and priority 50, c is at index 1 of scenes but gets order 52.
        for (int32_t i = 0; i < definition->sceneKeys->Length(); ++i)
            if (System::String::Equals((*definition->sceneKeys)[i].Get(), s->sceneKey.Get()))
                index = i; // a later duplicate key wins
        s->SetSortingOrder(index + priority);
    }
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    if (console.Get() == nullptr || !console->canvasReportEnabled)
        return;
    int32_t count = 0;
    for (const Ref<FlowScene>& s : *scenes)
        count += s.Get() != nullptr ? 1 : 0;
    StringRef report = Vantix::Format("{0} scenes of {1}.{2}: canvases\n", count, machineName, stateName);
    for (const Ref<FlowScene>& s : *scenes)
        if (s.Get() != nullptr)
            report = Vantix::Format("{0}--- {1} ---\n{2}", report, s->sceneKey, s->DescribeCanvases());
    console->canvasReport = report;
}

bool FlowState::HandleBack()
{
    for (int32_t i = scenes->Count() - 1; i >= 0; --i)
    {
        Ref<FlowScene> s = scenes->Get(i);
        if (s.Get() != nullptr && s->HandleBack())
            return true;
    }
    return false;
}

bool FlowStateHost::IsLive() const { return !finished && ZavelEngine::Object::OperatorBool(Ref<FlowStateHost>(const_cast<FlowStateHost*>(this))); }

bool FlowController::IsTimedConditionHeldByOther(Ref<FlowState> state, StringRef name)
{
    for (const Ref<FlowStateMachine>& m : *m_Machines)
    {
        Ref<FlowState> current = m->current;
        if (current.Get() != nullptr && current.Get() != state.Get() && current->IsActive() &&
            System::String::Equals(current->definition->timedCondition.name.Get(), name.Get()))
            return true;
    }
    return false;
}

void FlowStateHost::Update() { Step(ZavelEngine::Time::get_deltaTime()); }

void FlowStateHost::Step(float dt)
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (finished || state.Get() == nullptr || flow.Get() == nullptr)
        return;
    Ref<FlowStateDefinition> definition = state->definition;
    if (!entered)
    {
        // Finishing does not begin until every scene is ready, and both questions are asked again
        // each frame until they succeed.
        if (state->IsReadyToActivate() && state->FinishLoading())
        {
            // Must be set before OnStateEntered, which starts no unload while a live host has not
            // entered, this one included.
            entered = true;
            state->OnEntered();
            if (!System::String::IsNullOrEmpty(definition->loadingCondition.Get()))
                flow->SetCondition(definition->loadingCondition, false);
            flow->OnStateEntered(Ref<FlowStateHost>(this));
        }
        // A state left while still loading also passes through entry first; only then are its
        // remaining scenes unloaded.
        if (!entered)
            return;
    }
    const FlowTimedCondition& timed = definition->timedCondition;
    const bool timedNamed = !System::String::IsNullOrEmpty(timed.name.Get());
    if (timedNamed)
    {
        const float before = elapsed;
        elapsed += dt;
        // Catches the one step in which the time runs out: for 3 seconds, a step from 2.98 to 3.01
        // lowers the condition. At 0 seconds it falls in the step of entry. An exact hit matches
        // again in the next step, where SetCondition finds no change.
        if (timed.seconds >= before && timed.seconds <= elapsed && !flow->IsTimedConditionHeldByOther(state, timed.name))
            flow->SetCondition(timed.name, false);
    }
    // Read after the SetCondition calls above, as they may have moved the machine on and left this
    // state within the same step.
    if (state->IsActive())
        return;
    if (!state->UnloadScenes())
        return;
    // Covers a state left before its time ran out.
    if (timedNamed && !flow->IsTimedConditionHeldByOther(state, timed.name))
        flow->SetCondition(timed.name, false);
    if (!System::String::IsNullOrEmpty(definition->loadingCondition.Get()))
        flow->SetCondition(definition->loadingCondition, false);
    finished = true;
    // Called for its effect: the transition flag falls if no other state is loading.
    flow->IsAnyStateLoading();
    ZavelEngine::Object::Destroy(get_gameObject(), 0.0f);
}
} // namespace Game
