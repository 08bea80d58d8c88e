// The game's screen flow: named conditions and variables, and state machines built from the
// master data that move on triggers and condition changes. Each state shows additive scenes
// through FlowSceneOps (the engine's scene manager in the game, a stand-in in tests). Every live
// state has a host component on a persistent game object that steps it once per frame.
// Main thread only.
#pragma once

#include <string>

#include "Game/MasterData/MasterDataRecords.h"
#include "Game/World/WorldValueRecord.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
// A scene's name from its path: the last path segment without its extension.
std::string SceneNameOfPath(const std::string& path);

struct FlowController;
struct FlowStateHost;

// What the flow needs of the engine's scenes. A load handle is whatever StartLoad returned.
struct FlowSceneOps : System::Object
{
    VANTIX_OBJECT(FlowSceneOps);
    // An additive load with activation held; null when the scene cannot be loaded.
    VANTIX_VIRTUAL(Ref<System::Object>, StartLoad, (StringRef fileName));
    VANTIX_VIRTUAL(float, Progress, (Ref<System::Object> load));
    VANTIX_VIRTUAL(bool, IsDone, (Ref<System::Object> load));
    VANTIX_VIRTUAL(void, AllowActivation, (Ref<System::Object> load));
    // Moves the loaded scene of that file into a new scene of the instance name.
    VANTIX_VIRTUAL(void, MakeInstance, (StringRef fileName, StringRef instanceName));
    VANTIX_VIRTUAL(bool, Unload, (StringRef instanceName));
    // Shows a hidden scene again; false when the engine does not know it.
    VANTIX_VIRTUAL(bool, Show, (StringRef instanceName));
    VANTIX_VIRTUAL(void, Hide, (StringRef instanceName));
    VANTIX_VIRTUAL(void, SetActive, (StringRef instanceName));
    VANTIX_VIRTUAL(void, AnnounceReady, (StringRef instanceName));
    // Every root canvas of the scene draws as an overlay at that order; one error line when the
    // roots hold no canvas or several. A scene not loaded is left alone.
    VANTIX_VIRTUAL(void, ApplySorting, (StringRef instanceName, int32_t order));
    // The developer console's report of the scene's root canvases (empty when not loaded).
    VANTIX_VIRTUAL(StringRef, DescribeCanvases, (StringRef instanceName, int32_t order));
    VANTIX_VIRTUAL(bool, HandleBack, (StringRef instanceName));
    // Starts freeing the assets nothing references; the operation answers IsDone (null: none).
    VANTIX_VIRTUAL(Ref<System::Object>, UnloadUnusedAssets, ());
};

// One scene shown by one state.
struct FlowScene : System::Object
{
    VANTIX_OBJECT(FlowScene);
    VANTIX_FIELD(StringRef, ownerKey);
    VANTIX_FIELD(StringRef, sceneKey);
    VANTIX_FIELD(Ref<FlowSceneDefinition>, definition);
    VANTIX_FIELD(Ref<System::Object>, load);
    VANTIX_FIELD(int32_t, sortingOrder) = 0;
    VANTIX_FIELD(StringRef, fileName);
    VANTIX_FIELD(StringRef, displayName);
    VANTIX_FIELD(bool, released) = false;
    VANTIX_FIELD(bool, inEngine) = false; // an engine scene exists for it (loaded or shown from a cache)

    static constexpr const char* kSceneReadyMessage = "OnFlowSceneReady";

    FlowScene(StringRef owner, StringRef key, Ref<FlowSceneDefinition> def);
    StringRef InstanceName() const;
    bool IsLoading() const { return load.Get() != nullptr; }
    bool IsReadyToActivate();
    bool FinishLoading();
    bool Unload();
    // Stores the order and gives it to the scene's root canvases, unless the scene keeps its own.
    void SetSortingOrder(int32_t order);
    void ApplyCanvasSorting();
    StringRef DescribeCanvases();
    bool HandleBack();

private:
    // The held load is activated and its loaded scene let go without an instance of its own.
    bool DropLoad();
};

struct FlowState : System::Object
{
    VANTIX_OBJECT(FlowState);
    VANTIX_FIELD(StringRef, machineName);
    VANTIX_FIELD(Ref<FlowStateDefinition>, definition);
    VANTIX_FIELD(StringRef, stateName);
    VANTIX_FIELD(int32_t, priority) = 0;
    VANTIX_FIELD(ListRef<Ref<FlowScene>>, scenes);
    VANTIX_FIELD(bool, active) = true;
    VANTIX_FIELD(Ref<FlowStateHost>, host);

    FlowState(StringRef machine, StringRef state, Ref<FlowStateDefinition> def, Ref<FlowState> previous, int32_t priority);
    void Exit();
    void RaiseHeldConditions();
    void ClearHeldConditions(ListRef<StringRef> keep);
    bool IsReadyToActivate();
    bool FinishLoading();
    bool UnloadScenes();
    bool HasPendingLoads();
    void OnEntered();
    bool HandleBack();
    bool IsActive() const { return active; }
    StringRef OwnerKey() const;

private:
    Ref<FlowScene> TakeScene(StringRef key, StringRef fileName);
};

// Steps one state per frame: entry once its scenes are ready, its timed condition, and after the
// state was left the unloading of its scenes and its own teardown.
struct FlowStateHost : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FlowStateHost);
    VANTIX_FIELD(Ref<FlowState>, state);
    VANTIX_FIELD(float, elapsed) = 0; // seconds since the state entered
    VANTIX_FIELD(bool, entered) = false;
    VANTIX_FIELD(bool, finished) = false; // torn down; the game object goes at the end of the frame

    void Update();
    // One step with an explicit frame time (the first step runs at creation).
    void Step(float dt);
    bool IsEntered() const { return entered; }
    // Live: not torn down and its engine object still exists.
    bool IsLive() const;
};

struct FlowStateMachine : System::Object
{
    VANTIX_OBJECT(FlowStateMachine);
    VANTIX_FIELD(StringRef, name);
    VANTIX_FIELD(Ref<FlowMachineDefinition>, definition);
    VANTIX_FIELD(int32_t, priority) = 0;
    VANTIX_FIELD(Ref<FlowState>, current);

    static constexpr const char* kNoState = "<none>";

    FlowStateMachine(StringRef machineName, Ref<FlowMachineDefinition> def, int32_t machinePriority);
    bool Evaluate(StringRef trigger);
    bool EnterState(StringRef state);
    StringRef CurrentStateName() const;
    bool HandleBack();

private:
    enum Outcome : int32_t { kTaken = 0, kFailed = 1, kNone = 2 };
    int32_t TryTransitions(ListRef<Ref<System::Object>> visited, StringRef trigger, ArrayRef<Ref<FlowTransition>> transitions);
    int32_t TryTransition(StringRef trigger, Ref<FlowTransition> t);
};

struct FlowController : System::Object
{
    VANTIX_OBJECT(FlowController);
    VANTIX_FIELD(Ref<FlowSettings>, m_Settings, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, bool>), m_Conditions, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<System::Object>>), m_Variables, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<StringRef>>), m_SceneCaches, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Ref<FlowStateMachine>>, m_Machines, Vantix::kFieldPrivate);
    // Held scene loads by scene name; guarded by the controller's monitor.
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<System::Object>>), m_Preloads, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Busy, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(ListRef<StringRef>, m_Queued, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Ref<FlowStateHost>>, m_StateHosts, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), m_SceneUsers, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<FlowScene>>), m_SceneMakers, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Transitioning, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(Ref<FlowSceneOps>, m_Ops, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_ConditionRevision, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(Ref<System::Object>, m_UnloadOperation, Vantix::kFieldPrivate); // the running unload of unused assets
    // The quiet refusals reported: trigger and the machines' states, once each.
    VANTIX_FIELD(Ref<Vantix::HashSet<StringRef>>, m_ReportedRefusals, Vantix::kFieldPrivate);

    static constexpr const char* kFixedMachine = "main";
    static constexpr const char* kKeptCondition = "tutorialDone";
    static constexpr const char* kUnloadAllowedCondition = "unloadAllowed";
    // Raised by a run's reset once the game has restarted over the new run.
    static constexpr const char* kRestartedCondition = "gameRestarted";
    static constexpr int32_t kMaxSettlingPasses = 11;

    explicit FlowController(Ref<FlowSettings> settings, Ref<FlowSceneOps> ops = nullptr);

    bool CreateStateMachines(DictionaryRef<StringRef, Ref<FlowMachineDefinition>> definitions);
    bool TriggerTransition(StringRef trigger) { return TriggerTransition(trigger, false); }
    // Quiet: a trigger that moves nothing is no fault, only an information line (an offer the
    // flow may decline, made again and again).
    bool TriggerTransition(StringRef trigger, bool quiet);
    bool SetCondition(StringRef name, bool value);
    bool GetCondition(StringRef name);
    void ApplyConditions(DictionaryRef<StringRef, bool> values);
    void RaiseConditions(ListRef<StringRef> names);
    void ClearConditions(ListRef<StringRef> names, ListRef<StringRef> keep);
    void ApplyTransitionValues(Ref<FlowTransition> t);
    bool HasTransitioned() const { return m_Transitioning; }
    // Counts the changes of condition values: a trigger a guarded transition refused may be taken
    // once the revision has moved, never before (so an offer is not made again every frame).
    int32_t ConditionRevision() const { return m_ConditionRevision; }
    bool IsFixedMachineInState(StringRef state);
    bool HandleBack();
    bool IsBusy();
    bool IsAnyStateLoading();
    DictionaryRef<StringRef, bool> KeepConditionsForReset();
    Ref<FlowSettings> Settings() const { return m_Settings; }
    Ref<FlowSceneOps> Ops() const { return m_Ops; }
    ListRef<Ref<FlowStateMachine>> Machines() const { return m_Machines; }
    void SetTransitioned(bool value) { m_Transitioning = value; }
    // Destroys the game object of every tracked state host (a game reset).
    void DestroyStateHosts();
    // Starts a held additive load of the scene unless a finished one exists (true then). Any
    // thread: both take the controller's monitor.
    bool Preload(StringRef sceneName);
    bool IsPreloadDone(StringRef sceneName);

    // ---- states and scenes (used by FlowState and FlowScene) ----
    // Tracks a new state's host; true while some state is still loading.
    bool RegisterStateHost(Ref<FlowStateHost> host);
    void OnStateEntered(Ref<FlowStateHost> host);
    // Frees unused assets unless an unload still runs, a state still loads or the game has not
    // allowed it yet (the loading screens ask when they have gone).
    void TryUnloadUnusedAssets();
    // A current state other than `state` raised the timed condition of that name: a state left
    // for its successor (a city re-entered for a location) must not end the successor's time.
    bool IsTimedConditionHeldByOther(Ref<FlowState> state, StringRef name);
    // The cached scene of that name shown again (true), or the name newly cached (false).
    bool UseCachedScene(StringRef group, StringRef instanceName);
    void TrimSceneCache(ListRef<StringRef> cache, int32_t most);
    // Trims the group's cache to its configured size (after one of its scenes was let go).
    void TrimSceneCacheGroup(StringRef group);
    void AddSceneUser(StringRef instanceName);
    // Drops one user; returns the users left.
    int32_t RemoveSceneUser(StringRef instanceName);
    int32_t SceneUsers(StringRef instanceName);
    // The state scene that made the engine scene of that name and has not let it go yet. A state
    // entered again while its last visit still unloads makes a scene of the same name.
    bool IsSceneMadeByOther(StringRef instanceName, Ref<FlowScene> scene);
    void SetSceneMaker(StringRef instanceName, Ref<FlowScene> scene);
    void ClearSceneMaker(StringRef instanceName, Ref<FlowScene> scene);

    // ---- variables (typed access) ----
    bool HasVariable(StringRef name) { return m_Variables->ContainsKey(name); }
    void SetVariable(StringRef name, Ref<System::Object> value) { m_Variables->Set(name, value); }
    template<class T> void SetVariableValue(StringRef name, const T& value)
    {
        m_Variables->Set(name, Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(value))));
    }
    // Missing name: KeyNotFoundException; another stored type: InvalidCastException; a stored
    // null read as a value: NullReferenceException. Take removes only after a good read.
    template<class T> T GetVariableValue(StringRef name)
    {
        Ref<System::Object> v = m_Variables->Get(name);
        return Vantix::Unbox<T>(reinterpret_cast<RtObject*>(Vantix::CheckNotNull(v.Get())));
    }
    template<class T> T TakeVariableValue(StringRef name)
    {
        T v = GetVariableValue<T>(name);
        m_Variables->Remove(name);
        return v;
    }
    Ref<System::Object> GetVariable(StringRef name) { return m_Variables->Get(name); }
    template<class T> Ref<T> GetVariableAs(StringRef name) { return m_Variables->Get(name).template As<T>(); }
    // An unrelated class raises InvalidCastException before the name is removed, so a wrong
    // read loses nothing.
    template<class T> Ref<T> TakeVariableAs(StringRef name)
    {
        Ref<T> v = GetVariableAs<T>(name);
        m_Variables->Remove(name);
        return v;
    }
    Ref<System::Object> TakeVariable(StringRef name)
    {
        Ref<System::Object> v = m_Variables->Get(name);
        m_Variables->Remove(name);
        return v;
    }
    void SetVariableBool(StringRef name, bool v) { SetVariableValue(name, v); }
    void SetVariableInt(StringRef name, int32_t v) { SetVariableValue(name, v); }
    void SetVariableLong(StringRef name, int64_t v) { SetVariableValue(name, v); }
    void SetVariableDouble(StringRef name, double v) { SetVariableValue(name, v); }
    void SetVariableBigInt(StringRef name, const Vantix::BigInteger& v) { SetVariableValue(name, v); }
    void SetVariableRecord(StringRef name, const WorldValueRecord& v) { SetVariableValue(name, v); }
    WorldValueRecord GetVariableRecord(StringRef name) { return GetVariableValue<WorldValueRecord>(name); }
    bool GetVariableBool(StringRef name) { return GetVariableValue<bool>(name); }
    int32_t GetVariableInt(StringRef name) { return GetVariableValue<int32_t>(name); }
    double GetVariableDouble(StringRef name) { return GetVariableValue<double>(name); }
    Vantix::BigInteger GetVariableBigInt(StringRef name) { return GetVariableValue<Vantix::BigInteger>(name); }
    bool TakeVariableBool(StringRef name) { return TakeVariableValue<bool>(name); }
    int32_t TakeVariableInt(StringRef name) { return TakeVariableValue<int32_t>(name); }
    int64_t TakeVariableLong(StringRef name) { return TakeVariableValue<int64_t>(name); }
    double TakeVariableDouble(StringRef name) { return TakeVariableValue<double>(name); }
    Vantix::BigInteger TakeVariableBigInt(StringRef name) { return TakeVariableValue<Vantix::BigInteger>(name); }

private:
    bool EvaluateMachines(StringRef trigger);
    bool EvaluateOnce(StringRef trigger);
    void StoreCondition(StringRef name, bool value);
    void PruneStateHosts();
    // Drops the unload operation once it is done; true while one still runs.
    bool IsUnloadRunning();
    void StartUnload(StringRef reason);
};
} // namespace Game
