// The screen flow over a stand-in for the engine's scenes: transitions, settling, queued
// triggers, scene hand-over, caches and shared scenes, and the typed flow variables.
#include <map>
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Flow/FlowController.h"
#include "Game/Flow/FlowTrigger.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/GameRegistration.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixJson.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TagManager.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using namespace GameTest;
using Vantix::Ref;
using Vantix::StringRef;

// Declared at global scope because a declaration inside the unnamed namespace below would name a
// different function.
void QueueUICanvasClassRegistrations();

namespace
{
// Before any fixture builds the class registry: screen roots carry canvas groups.
struct CanvasClasses : ::testing::Environment
{
    // GoogleTest runs an environment's SetUp once, before the first test of the whole program, so
    // this also applies to the tests of any other suite in the same binary. The class registry is
    // initialized first and the canvas registrations are queued after it.
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueUICanvasClassRegistrations();
    }
};
// Initializing this static registers the environment before the tests run. GoogleTest takes
// ownership of the object and deletes it, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const s_CanvasClasses = ::testing::AddGlobalTestEnvironment(new CanvasClasses);
} // namespace

namespace GameTest
{
// What the fake scene operations were asked to do, in call order, one entry per call such as "load
// City" or "unload main/boot/loading". SetUp and TearDown clear it, but MakeFlow does not, so a
// test that compares the whole log has to clear it after the flow is made.
std::vector<std::string> s_SceneLog;
// Read each time a load starts: when true, the new load is born ready for activation. Changing it
// leaves loads already started as they are. The first states load inside MakeFlow, so a test that
// wants to see them loading sets it to false before that call.
bool s_LoadsFinishAtOnce = false;
// What the triggers fired from inside a scene load answered, in order.
std::vector<bool> s_InnerTriggerResults;

// The handle the flow gets back for a load or an unload of unused assets. It moves on in two
// steps: progress reaches 0.9 first, and done follows once activation is allowed. A test may also
// set done directly.
struct FakeLoad : System::Object
{
    VANTIX_OBJECT(FakeLoad);
    VANTIX_FIELD(StringRef, file);
    VANTIX_FIELD(float, progress) = 0;
    VANTIX_FIELD(bool, allowed) = false;
    VANTIX_FIELD(bool, done) = false;
};

// Scenes that load when the test says so; every call is written to the scene log.
struct FakeScenes : FlowSceneOps
{
    VANTIX_OBJECT(FakeScenes);
    // Each load stays here in the order it was started, finished or not, so the last entry is the
    // newest one.
    VANTIX_FIELD(Vantix::ListRef<Ref<FakeLoad>>, loads);
    VANTIX_FIELD(Vantix::ListRef<StringRef>, hidden);
    VANTIX_FIELD(Vantix::ListRef<StringRef>, live); // instance names, unique as the engine keeps them

    static void Log(const std::string& s) { s_SceneLog.push_back(s); }
    VANTIX_OVERRIDE(Ref<System::Object>, StartLoad, (StringRef file))
    {
        // Logged before the inner trigger fires, so the log keeps the order in which loads began
        // even when a trigger leads to more of them.
        Log("load " + file->ToUTF8());
        // Game code that fires a trigger while the flow is still evaluating.
        StringRef fired;
        // The dictionary is null unless a test sets it. The controller is reached through its
        // singleton, as game code would reach it, and its answer is recorded because the flow that
        // called StartLoad does not see it.
        if (triggersOnLoad.Get() != nullptr && triggersOnLoad->TryGetValue(file, fired))
            s_InnerTriggerResults.push_back(Singleton<FlowController>::GetInstance()->TriggerTransition(fired));
        Ref<FakeLoad> l = Vantix::New<FakeLoad>();
        l->file = file;
        // 0.9 is the progress AllowActivation asks for. A load left at 0 keeps its state loading
        // until a test raises it.
        if (s_LoadsFinishAtOnce)
            l->progress = 0.9f;
        loads->Add(l);
        return l;
    }
    VANTIX_OVERRIDE(float, Progress, (Ref<System::Object> l)) { return l.As<FakeLoad>()->progress; }
    VANTIX_OVERRIDE(bool, IsDone, (Ref<System::Object> l)) { return l.As<FakeLoad>()->done; }
    VANTIX_OVERRIDE(void, AllowActivation, (Ref<System::Object> l))
    {
        Ref<FakeLoad> f = l.As<FakeLoad>();
        f->allowed = true;
        // A load allowed too early stays undone: raising its progress later does not set done, and
        // it takes another AllowActivation call to complete it.
        if (f->progress >= 0.9f)
            f->done = true; // activation completes at once once allowed
    }
    VANTIX_OVERRIDE(void, MakeInstance, (StringRef file, StringRef instance))
    {
        // Logged before the name is tested, so a refused attempt counts as well. The test of a
        // scene that cannot be made relies on this to see that it was tried once.
        Log("instance " + instance->ToUTF8());
        if (live->Contains(instance))
            Vantix::Throw<System::ArgumentException>(("Scene with name \"" + instance->ToUTF8() + "\" already exists").c_str());
        live->Add(instance);
    }
    VANTIX_OVERRIDE(bool, Unload, (StringRef instance))
    {
        // The name is free again as soon as this returns. Scenes that never became an instance are
        // unloaded by their file name, such as "unload City"; that name is not in the live list,
        // and the answer is still true.
        Log("unload " + instance->ToUTF8());
        live->Remove(instance);
        return true;
    }
    VANTIX_OVERRIDE(bool, Show, (StringRef instance))
    {
        Log("show " + instance->ToUTF8());
        // Answers whether the scene had been hidden. Hide adds an entry on each call, so a scene
        // hidden twice needs two Show calls before its name leaves the list.
        return hidden->Remove(instance);
    }
    VANTIX_OVERRIDE(void, Hide, (StringRef instance))
    {
        Log("hide " + instance->ToUTF8());
        hidden->Add(instance);
    }
    // Not logged, so tests that compare the whole log do not see it.
    VANTIX_OVERRIDE(void, SetActive, (StringRef instance)) {}
    VANTIX_OVERRIDE(void, AnnounceReady, (StringRef instance)) { Log("ready " + instance->ToUTF8()); }
    VANTIX_OVERRIDE(void, ApplySorting, (StringRef instance, int32_t order)) { Log("sort " + instance->ToUTF8() + " " + std::to_string(order)); }
    VANTIX_OVERRIDE(bool, HandleBack, (StringRef instance))
    {
        // Logged whether or not the scene takes the key, so the log shows how far down the scenes
        // the question travelled.
        Log("back " + instance->ToUTF8());
        return backTakers.Get() != nullptr && backTakers->Contains(instance);
    }
    VANTIX_FIELD(Vantix::ListRef<StringRef>, backTakers); // scenes whose listeners take the back key
    VANTIX_OVERRIDE(Ref<System::Object>, UnloadUnusedAssets, ())
    {
        Log("unload unused");
        // Each call replaces the handle, so a test can finish the newest unload and no earlier
        // one. A new handle starts with done false, which means the unload is still running.
        lastUnload = Vantix::New<FakeLoad>();
        return lastUnload;
    }
    VANTIX_FIELD(Ref<FakeLoad>, lastUnload); // done when the test says so
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, StringRef>), triggersOnLoad); // scene file -> trigger fired while it starts loading

    // Makes the loads started so far ready for activation. Loads started afterwards are not
    // touched, and done stays false until the flow allows activation, which it does in a later
    // frame.
    void FinishAll()
    {
        for (const Ref<FakeLoad>& l : *loads)
            l->progress = 0.9f;
    }
};
} // namespace GameTest

namespace GameTest
{
// The engine's own scenes, with loads that never start: a state enters at once over the scenes a
// test made under its instance names.
struct ScenesMadeByTest : FlowSceneOps
{
    VANTIX_OBJECT(ScenesMadeByTest);
    VANTIX_OVERRIDE(Ref<System::Object>, StartLoad, (StringRef file)) 
    {
        (void)file;
        // With no load to wait for, the state enters during MakeFlow, so a test using these
        // operations needs no frames. The other operations are inherited and work on real scenes.
        return nullptr;
    }
};
} // namespace GameTest

VANTIX_DEFINE(GameTest::ScenesMadeByTest, Game::FlowSceneOps, "Assembly-CSharp.dll", "GameTest", "ScenesMadeByTest", Vantix::kTypePublic) {}
VANTIX_DEFINE(GameTest::FakeLoad, System::Object, "Assembly-CSharp.dll", "GameTest", "FakeLoad", Vantix::kTypePublic) {}
VANTIX_DEFINE(GameTest::FakeScenes, Game::FlowSceneOps, "Assembly-CSharp.dll", "GameTest", "FakeScenes", Vantix::kTypePublic) {}

namespace
{
StringRef S(const char* s) { return Vantix::Str(s); }
// A null string becomes readable text, so a failed comparison prints "<null>" instead of ending
// the test program.
std::string U8(const StringRef& s) { return s.Get() ? s->ToUTF8() : "<null>"; }
// Counts exact matches over the log since it was last cleared. "unload Hud" does not match "unload
// unused", and the instance name has to be written in full, as in "unload main/boot/loading".
int Count(const std::string& entry)
{
    int n = 0;
    for (const std::string& s : s_SceneLog)
        n += s == entry ? 1 : 0;
    return n;
}

// An ordinary scene's instance is named machine/state/key, so two states can each have their own
// copy. The shared hud goes by its file name, "Hud", and there is one for all states. The three
// menus share a cache of two, so a third one forces a trim. "byVariable" has no path of its own
// and depends on the variable levelScene. MakeFlow replaces machineNames.
constexpr const char* kScenes = R"({
  "sceneCacheSizes": {"screens": 2},
  "scenes": {
    "loading": {"scenePath": "Scenes/Loading.scene"},
    "city": {"scenePath": "Scenes/Town/City.scene"},
    "hud": {"scenePath": "Scenes/Hud.scene", "shared": true},
    "menuA": {"scenePath": "Scenes/MenuA.scene", "cacheGroup": "screens"},
    "menuB": {"scenePath": "Scenes/MenuB.scene", "cacheGroup": "screens"},
    "menuC": {"scenePath": "Scenes/MenuC.scene", "cacheGroup": "screens"},
    "byVariable": {"pathVariable": "levelScene"}
  },
  "machineNames": ["main"]
})";

// Engine frames run the state hosts' Update.
class FlowTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        // The game's classes are registered before the base fixture sets up, the fakes after it.
        // The singletons are reset in between so that no controller or master data of an earlier
        // test remains.
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        Vantix::RegisterManagedClass<FakeLoad>();
        Vantix::RegisterManagedClass<FakeScenes>();
        Vantix::RegisterManagedClass<ScenesMadeByTest>();
        s_SceneLog.clear();
        // Tests that watch a state while it loads switch this off themselves. It is set again here
        // because such a test leaves it false.
        s_LoadsFinishAtOnce = true;
        Singleton<MasterDataManager>::Create(MakeSource(MinimalDocuments(0)).As<MasterDataSource>()); // log lines on
    }
    void TearDown() override
    {
        s_SceneLog.clear();
        // The singletons go while the base fixture is still up; its own teardown comes last.
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }

    // A controller over the given machines (name -> JSON of its definition).
    // Without ops the scenes are the fake ones in m_Scenes.
    Ref<FlowController> MakeFlow(const std::vector<std::pair<std::string, std::string>>& machines, const char* scenes = kScenes,
                                 Ref<FlowSceneOps> ops = nullptr)
    {
        // Reading the JSON and OnAfterRead are two separate steps, so the settings here and each
        // machine definition below get both.
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(scenes);
        settings->OnAfterRead();
        // Made anew on each call, even when other operations are passed in. Whatever a test sets
        // on m_Scenes must therefore come after MakeFlow, and the states entered inside the call
        // run without it. The three lists have to exist before the flow is created, because the
        // fake uses them without a null test.
        m_Scenes = Vantix::New<FakeScenes>();
        m_Scenes->loads = Vantix::New<Vantix::List<Ref<FakeLoad>>>();
        m_Scenes->hidden = Vantix::New<Vantix::List<StringRef>>();
        m_Scenes->live = Vantix::New<Vantix::List<StringRef>>();
        // Created before its machines, since entering their first states already starts loads, and
        // the fake looks the controller up through the singleton.
        Ref<FlowController> flow = Singleton<FlowController>::Create(settings, ops.Get() != nullptr ? ops : m_Scenes.Get().As<FlowSceneOps>());
        auto defs = Vantix::New<Vantix::Dictionary<StringRef, Ref<FlowMachineDefinition>>>();
        // The given order replaces the names in the document. It matters: the place in this list
        // decides which machine's scenes draw on top and which is asked first about the back key.
        settings->machineNames = System::Array<StringRef>::New(static_cast<int32_t>(machines.size()));
        for (size_t i = 0; i < machines.size(); ++i)
        {
            Ref<FlowMachineDefinition> d = Vantix::Json::Deserialize<Ref<FlowMachineDefinition>>(machines[i].second);
            d->OnAfterRead();
            defs->Set(S(machines[i].first.c_str()), d);
            (*settings->machineNames)[static_cast<int32_t>(i)] = S(machines[i].first.c_str());
        }
        // This enters the initial state of each machine, so loads have started and conditions are
        // set by the time it returns.
        flow->CreateStateMachines(defs);
        return flow;
    }
    // The name changes as soon as a machine moves, before the new state's scenes are loaded.
    // Whether the state has entered is a question for its host.
    std::string State(const Ref<FlowController>& flow, int i = 0) { return U8(flow->Machines()->Get(i)->CurrentStateName()); }

    Vantix::Root<FakeScenes> m_Scenes;
};

// An empty trigger marks a transition that is tried when a condition changes, so setting "loaded"
// moves boot to city. City lists two transitions for "back"; the second leads to a state that does
// not exist, so choosing it would show up as a failed move.
constexpr const char* kTwoStates = R"({
  "initialState": "boot",
  "states": {
    "boot": {"sceneKeys": ["loading", "hud"], "loadingCondition": "booting",
             "transitions": [{"requiredTrue": ["loaded"], "target": "city", "trigger": "",
                              "setConditions": {"arrived": true},
                              "setVariables": {"from": "boot", "fresh": true, "visits": 3}}]},
    "city": {"sceneKeys": ["city", "hud"], "heldConditions": ["inGame"],
             "timedCondition": {"name": "justArrived", "seconds": 0.5},
             "transitions": [{"trigger": "back", "target": "boot"}, {"trigger": "back", "target": "nowhere"}]}
  }
})";

TEST_F(FlowTest, TwoStateFlowLoadsEntersAndHandsOverSharedScenes)
{
    // Set before the flow is made, so that boot's scenes are still loading when MakeFlow returns.
    s_LoadsFinishAtOnce = false;
    Ref<FlowController> flow = MakeFlow({{"main", kTwoStates}});
    EXPECT_EQ(State(flow), "boot");
    // The state's loading condition holds from the moment its loads start until it has entered.
    EXPECT_TRUE(flow->GetCondition(S("booting")));
    EXPECT_TRUE(flow->IsAnyStateLoading());
    Frame(0.1f);
    EXPECT_TRUE(flow->GetCondition(S("booting"))); // activation held until every scene is ready
    m_Scenes->FinishAll();
    // One frame is enough for a state whose loads are all ready: the scenes are activated, made
    // and sorted, and the state enters.
    Frame(0.1f);
    EXPECT_FALSE(flow->GetCondition(S("booting")));
    EXPECT_EQ(Count("instance main/boot/loading"), 1);
    // The order is 50 times the machine's index plus the scene's place in the state. For the first
    // machine that gives 0 * 50 + 0 for loading and 0 * 50 + 1 for hud.
    EXPECT_EQ(Count("sort main/boot/loading 0"), 1);
    EXPECT_EQ(Count("sort Hud 1"), 1);

    // No frame runs between this call and the checks below: the move, its conditions and its
    // variables are all in place when SetCondition returns.
    EXPECT_TRUE(flow->SetCondition(S("loaded"), true));
    EXPECT_EQ(State(flow), "city");
    EXPECT_TRUE(flow->GetCondition(S("arrived")));
    EXPECT_EQ(U8(flow->GetVariable(S("from")).As<System::String>()), "boot");
    // Set variables keep the kind the document gives them.
    EXPECT_TRUE(flow->GetVariableBool(S("fresh")));
    EXPECT_EQ(Vantix::Unbox<int64_t>(reinterpret_cast<RtObject*>(flow->GetVariable(S("visits")).Get())), 3);
    // Held and timed conditions are set on arrival, while the city's scene is still loading.
    EXPECT_TRUE(flow->GetCondition(S("inGame")));
    EXPECT_TRUE(flow->GetCondition(S("justArrived")));
    EXPECT_TRUE(flow->HasTransitioned());
    // This covers the city's own scene alone. The hud was loaded for boot and is not loaded again.
    m_Scenes->FinishAll();
    Frame(0.25f);
    // The old state's own scene goes; the shared scene was handed over, loaded once.
    EXPECT_EQ(Count("unload main/boot/loading"), 1);
    EXPECT_EQ(Count("load Hud"), 1);
    EXPECT_EQ(Count("unload Hud"), 0);
    EXPECT_FALSE(flow->IsAnyStateLoading());
    EXPECT_FALSE(flow->HasTransitioned());
    EXPECT_TRUE(flow->GetCondition(S("justArrived")));
    // The timer counts the engine's frame time; these frames carry no time of their own.
    Ref<FlowStateHost> host = flow->Machines()->Get(0)->current->host;
    ASSERT_TRUE(host->IsEntered());
    EXPECT_EQ(host->elapsed, 0.0f);
    // The time is fed in by hand: 0.25 leaves the condition on, and 0.25 more reaches the 0.5 of
    // the definition. Both values are exact in binary, so the sum has no rounding error.
    host->Step(0.25f);
    EXPECT_TRUE(flow->GetCondition(S("justArrived")));
    host->Step(0.25f);
    EXPECT_FALSE(flow->GetCondition(S("justArrived"))); // its 0.5 s have passed

    // Same-trigger transitions: only the first applies.
    flow->SetCondition(S("loaded"), false);
    // "loaded" was cleared first, as boot's transition back to city would otherwise be open again.
    EXPECT_TRUE(flow->TriggerTransition(S("back")));
    EXPECT_EQ(State(flow), "boot");
    // A held condition lasts as long as its state and is cleared when the state is left.
    EXPECT_FALSE(flow->GetCondition(S("inGame")));
}

TEST_F(FlowTest, EachStateHasAPersistentHostThatTearsItselfDownAndAResetDestroysTheRest)
{
    s_LoadsFinishAtOnce = false;
    Ref<FlowController> flow = MakeFlow({{"main", kTwoStates}});
    Ref<FlowStateHost> boot = flow->Machines()->Get(0)->current->host;
    // OperatorBool asks whether the engine object still exists. A Ref stays non-null after its
    // object is destroyed, so comparing with null would prove nothing here.
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(boot));
    // Taken now because the machine points to the next state's host after the move, and the old
    // object has to be watched beyond that.
    Ref<ZavelEngine::GameObject> bootObject = boot->get_gameObject();
    EXPECT_EQ(U8(bootObject->get_name()), "main/boot");
    EXPECT_FALSE(boot->IsEntered());

    // Left before it entered: the host finishes the loads, unloads, then its object goes.
    EXPECT_TRUE(flow->SetCondition(S("loaded"), true));
    Ref<FlowStateHost> city = flow->Machines()->Get(0)->current->host;
    EXPECT_NE(city.Get(), boot.Get());
    // The old host outlives its state: its loads are still open, and someone has to finish and
    // unload them.
    EXPECT_TRUE(ZavelEngine::Object::OperatorBool(bootObject));
    // Completes the loads of both states, the one already left and the one being entered.
    m_Scenes->FinishAll();
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_FALSE(ZavelEngine::Object::OperatorBool(bootObject));
    EXPECT_TRUE(city->IsEntered());
    EXPECT_FALSE(flow->IsAnyStateLoading());

    // Fetched before the hosts are destroyed, so that there is something left to ask afterwards.
    Ref<ZavelEngine::GameObject> cityObject = city->get_gameObject();
    flow->DestroyStateHosts();
    Frame(0.1f);
    EXPECT_FALSE(ZavelEngine::Object::OperatorBool(cityObject));
    EXPECT_EQ(Count("unload main/city"), 0) << "a reset drops the hosts, the scene load clears the scenes";
}

TEST_F(FlowTest, ATransitionToAMissingStateWritesNothing)
{
    // A definition that points to a missing state is accepted when the machine is made; the gap is
    // noticed when the transition is taken. The condition and the variable show whether anything
    // was written before the target was looked up.
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a", "states": {"a": {
        "transitions": [{"trigger": "go", "target": "gone", "setConditions": {"written": true},
                         "setVariables": {"v": "x"}}]}}})"}});
    // Cleared after MakeFlow, so the counts below cover this trigger alone.
    m_Log.messages.clear();
    EXPECT_FALSE(flow->TriggerTransition(S("go")));
    EXPECT_EQ(State(flow), "a");
    EXPECT_FALSE(flow->GetCondition(S("written")));
    EXPECT_FALSE(flow->HasVariable(S("v")));
    // Two lines are expected: one names the missing state, the other says that no machine took the
    // trigger.
    EXPECT_EQ(m_Log.Count("No state gone"), 1);
    EXPECT_EQ(m_Log.Count("takes the trigger go"), 1);
}

TEST_F(FlowTest, TriggersFiredDuringAnEvaluationAreQueuedAndAnExceptionLeavesTheFlowUsable)
{
    // The state "bad" uses the scene whose path comes from levelScene. Nothing sets that variable
    // here, so entering the state raises.
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a", "states": {
        "a": {"transitions": [{"trigger": "toB", "target": "b"}, {"trigger": "toBad", "target": "bad"}]},
        "b": {"enterConditions": {"inB": true}, "transitions": [{"trigger": "toA", "target": "a"}]},
        "bad": {"sceneKeys": ["byVariable"]}}})"}});
    // A state whose scene path comes from a variable that is missing throws inside the evaluation.
    EXPECT_THROW(flow->TriggerTransition(S("toBad")), Vantix::ManagedException);
    // The failed move leaves the machine where it was, so its other transitions can still be used.
    EXPECT_EQ(State(flow), "a");
    // The controller is not left busy: the next trigger is evaluated, not queued for ever.
    EXPECT_TRUE(flow->TriggerTransition(S("toB")));
    EXPECT_EQ(State(flow), "b");
    EXPECT_TRUE(flow->TriggerTransition(S("toA")));
    EXPECT_EQ(State(flow), "a");
}

TEST_F(FlowTest, TriggersFiredDuringAnEvaluationRunAfterItInOneDrain)
{
    // Each state's load fires the trigger that leads on. "go" moves a to b, whose load queues
    // "inner"; that moves b to c, whose load queues "deeper"; that moves c to d, whose load queues
    // a trigger with no taker. Run at once instead of queued, "inner" would meet a machine still
    // leaving a, which has no such transition.
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a", "states": {
        "a": {"transitions": [{"trigger": "go", "target": "b"}]},
        "b": {"sceneKeys": ["menuA"], "transitions": [{"trigger": "inner", "target": "c"}]},
        "c": {"sceneKeys": ["menuB"], "transitions": [{"trigger": "deeper", "target": "d"}]},
        "d": {"sceneKeys": ["menuC"]}}})"}});
    // SetUp does not clear this list, so the test does.
    s_InnerTriggerResults.clear();
    // The keys are what StartLoad receives for a state's scene: the file name without folder or
    // extension. The dictionary can be set after MakeFlow because state a has no scenes.
    m_Scenes->triggersOnLoad = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    m_Scenes->triggersOnLoad->Set(S("MenuA"), S("inner"));  // queued by the outer evaluation
    m_Scenes->triggersOnLoad->Set(S("MenuB"), S("deeper")); // queued while the queue drains
    m_Scenes->triggersOnLoad->Set(S("MenuC"), S("nobodyTakesThis"));
    m_Log.messages.clear();

    EXPECT_TRUE(flow->TriggerTransition(S("go"))); // the outer call answers for its own trigger only
    EXPECT_EQ(s_InnerTriggerResults, (std::vector<bool>{false, false, false})); // each inner call was queued
    EXPECT_EQ(State(flow), "d");                                                // all handled in arrival order
    // A queued trigger that moves nothing is not warned about.
    EXPECT_EQ(m_Log.Count("nobodyTakesThis"), 0);

    // The queue is empty and the controller idle: the next trigger is evaluated at once.
    m_Scenes->triggersOnLoad->Clear();
    // The same trigger that passed silently from the queue is warned about when it is fired from
    // outside and nothing takes it.
    EXPECT_FALSE(flow->TriggerTransition(S("nobodyTakesThis")));
    EXPECT_EQ(m_Log.Count("takes the trigger nobodyTakesThis"), 1);
    EXPECT_FALSE(flow->TriggerTransition(S("")));
    EXPECT_EQ(m_Log.Count("takes the trigger"), 1); // the empty trigger never warns
}

TEST_F(FlowTest, AMachineNameWithoutADefinitionStopsTheCreation)
{
    // Built by hand because MakeFlow adds a definition for each name it is given.
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(kScenes);
    settings->OnAfterRead();
    settings->machineNames = System::Array<StringRef>::New(1);
    (*settings->machineNames)[0] = S("ghost");
    // This fake has none of its lists, which is enough because the creation fails before a state
    // is entered or a scene loaded.
    Ref<FlowController> flow = Singleton<FlowController>::Create(settings, Vantix::New<FakeScenes>().As<FlowSceneOps>());
    // A plain try block instead of EXPECT_THROW, because the managed exception's own class has to
    // be checked, not just that something was thrown.
    try
    {
        flow->CreateStateMachines(Vantix::New<Vantix::Dictionary<StringRef, Ref<FlowMachineDefinition>>>());
        ADD_FAILURE() << "created a machine without a definition";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::KeyNotFoundException>()) << e.Message();
    }
    // A failed creation leaves no half-made machine in the list.
    EXPECT_EQ(flow->Machines()->Count(), 0);
}

TEST_F(FlowTest, ConditionsThatNeverSettleStopAfterTwelvePasses)
{
    // Both transitions wait for the same condition and neither changes it, so each pass moves the
    // machine and opens the next move. The limit is even, which brings it back to a; an odd number
    // of moves would end in b.
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a", "states": {
        "a": {"transitions": [{"requiredTrue": ["spin"], "target": "b", "trigger": ""}]},
        "b": {"transitions": [{"requiredTrue": ["spin"], "target": "a", "trigger": ""}]}}})"}});
    m_Log.messages.clear();
    // Running into the limit is logged but does not raise, and the call still answers true because
    // the machine moved.
    EXPECT_TRUE(flow->SetCondition(S("spin"), true));
    EXPECT_EQ(m_Log.Count("does not settle"), 1);
    EXPECT_EQ(State(flow), "a"); // twelve moves from a
    EXPECT_FALSE(flow->SetCondition(S("spin"), true)); // unchanged value: nothing evaluated
    // A condition that was never set reads as false, so setting it to false is no change.
    EXPECT_FALSE(flow->SetCondition(S("never"), false));
    EXPECT_FALSE(flow->GetCondition(S("never")));
}

TEST_F(FlowTest, TheBackKeyAsksTheTopMachineFirstAndStopsAtTheFirstTaker)
{
    constexpr const char* kMain = R"({"initialState": "home", "states": {"home": {"sceneKeys": ["city"]}}})";
    constexpr const char* kPopup = R"({"initialState": "open", "states": {"open": {"sceneKeys": ["menuA", "loading"]}}})";
    Ref<FlowController> flow = MakeFlow({{"main", kMain}, {"popup", kPopup}});
    // Lets both states enter, so their scenes exist and can be asked.
    Frame(0.1f);
    // An empty list: each scene is asked and none takes the key. The log is cleared next, since
    // the whole of it is compared.
    m_Scenes->backTakers = Vantix::New<Vantix::List<StringRef>>();
    s_SceneLog.clear();
    EXPECT_FALSE(flow->HandleBack());
    // The last machine's scenes draw on top: its last scene is asked first, the first machine last.
    EXPECT_EQ(s_SceneLog, (std::vector<std::string>{"back popup/open/loading", "back popup/open/menuA", "back main/home/city"}));

    // Two scenes would take the key. The popup's menuA is reached first, so the city is not asked
    // at all, although it comes first in this list.
    m_Scenes->backTakers->Add(S("main/home/city"));
    m_Scenes->backTakers->Add(S("popup/open/menuA"));
    s_SceneLog.clear();
    EXPECT_TRUE(flow->HandleBack());
    EXPECT_EQ(s_SceneLog, (std::vector<std::string>{"back popup/open/loading", "back popup/open/menuA"}));

    // The fixed machine is the first in the list. "open" is the current state of the second one
    // and so does not count.
    EXPECT_TRUE(flow->IsFixedMachineInState(S("home")));
    EXPECT_FALSE(flow->IsFixedMachineInState(S("open"))); // only the fixed machine counts
}

TEST_F(FlowTest, WithoutMachinesNothingTakesTheBackKeyOrIsInAState)
{
    Ref<FlowController> flow = MakeFlow({});
    EXPECT_FALSE(flow->HandleBack());
    // With no machine there is no current state, and even the name that stands for having none is
    // not matched.
    EXPECT_FALSE(flow->IsFixedMachineInState(S(FlowStateMachine::kNoState)));
    // With nothing to keep the answer is an empty dictionary, not null.
    EXPECT_EQ(flow->KeepConditionsForReset()->Count(), 0);
    // Two conditions are set, and the one named by kKeptCondition is the one carried over a reset.
    flow->SetCondition(S(FlowController::kKeptCondition), true);
    flow->SetCondition(S("other"), true);
    Vantix::DictionaryRef<StringRef, bool> kept = flow->KeepConditionsForReset();
    ASSERT_EQ(kept->Count(), 1);
    EXPECT_TRUE(kept->Get(S(FlowController::kKeptCondition)));
}

TEST_F(FlowTest, APreloadHoldsOneLoadPerSceneUntilItIsDone)
{
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a", "states": {"a": {}}})"}});
    EXPECT_FALSE(flow->IsPreloadDone(S("Scenes/MenuB")));
    // Preload both starts the load and reports on it: false while it runs, true once it is done,
    // so a caller can simply ask again. The path reaches StartLoad unchanged, whereas a state's
    // scene is loaded by its bare file name.
    EXPECT_FALSE(flow->Preload(S("Scenes/MenuB")));
    EXPECT_FALSE(flow->Preload(S("Scenes/MenuB"))); // asked again while it loads
    ASSERT_EQ(Count("load Scenes/MenuB"), 1);
    // State a has no scenes, so the newest load is the preload's.
    Ref<FakeLoad> load = m_Scenes->loads->Get(m_Scenes->loads->Count() - 1);
    // The load is ready, at 0.9, from the start, so held activation is all that keeps it from
    // finishing.
    EXPECT_FALSE(load->allowed) << "activation stays held";
    EXPECT_FALSE(flow->IsPreloadDone(S("Scenes/MenuB")));
    // Set by hand, because the flow does not allow a preload's activation and the fake would not
    // finish by itself.
    load->done = true;
    EXPECT_TRUE(flow->IsPreloadDone(S("Scenes/MenuB")));
    EXPECT_TRUE(flow->Preload(S("Scenes/MenuB")));
    // Asking after the load is done starts no second one.
    EXPECT_EQ(Count("load Scenes/MenuB"), 1);
}

TEST_F(FlowTest, SelfReferringTransitionGroupsFailWithoutMoving)
{
    // The group contains itself, so expanding it would not end. It stands before the transition
    // for "go", and b exists, so staying in a shows that the broken group stops the evaluation of
    // the whole state.
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a",
        "transitionGroups": {"loop": [{"group": "loop"}]},
        "states": {"a": {"transitions": [{"group": "loop"}, {"trigger": "go", "target": "b"}]}, "b": {}}})"}});
    m_Log.messages.clear();
    EXPECT_FALSE(flow->TriggerTransition(S("go")));
    EXPECT_EQ(State(flow), "a");
    EXPECT_EQ(m_Log.Count("refer back"), 1);
}

TEST_F(FlowTest, ACacheTrimKeepsScenesThatAreShownAndSharedScenesStayWhileUsed)
{
    // Two machines: the second keeps showing menuA while the first moves through three screens
    // of a cache of two; the shared hud is shown by both.
    Ref<FlowController> flow = MakeFlow(
        {{"main", R"({"initialState": "a", "states": {
            "a": {"sceneKeys": ["menuB", "hud"], "transitions": [{"trigger": "next", "target": "b"}]},
            "b": {"sceneKeys": ["menuC"], "transitions": [{"trigger": "next", "target": "c"}]},
            "c": {"sceneKeys": ["loading"]}}})"},
         {"side", R"({"initialState": "s", "states": {"s": {"sceneKeys": ["menuA", "hud"]}}})"}});
    // Both states enter. The group "screens" now holds menuB and menuA, which fills its two
    // places.
    Frame(0.1f);
    // Both machines show the hud, yet it is loaded once.
    EXPECT_EQ(Count("load Hud"), 1);
    ASSERT_TRUE(flow->TriggerTransition(S("next"))); // menuB cached and hidden, menuC loads
    Frame(0.1f);
    // The cache holds menuB, menuA (shown by "side") and menuC: the trim may only drop menuB.
    EXPECT_EQ(Count("unload side/s/menuA"), 0);
    // The third scene takes the group over its limit of two, so one must go. MenuA and menuC are
    // on screen, which leaves menuB.
    EXPECT_EQ(Count("unload main/a/menuB"), 1);
    // The shared hud stays: "side" still shows it.
    EXPECT_EQ(Count("unload Hud"), 0);
    EXPECT_EQ(Count("hide Hud"), 0);
    // Leaving b hides menuC and brings no new scene into the group. With menuA and menuC it holds
    // two, within its limit, so menuC is kept hidden instead of unloaded.
    ASSERT_TRUE(flow->TriggerTransition(S("next")));
    Frame(0.1f);
    EXPECT_EQ(Count("hide main/b/menuC"), 1);
    EXPECT_EQ(Count("unload side/s/menuA"), 0);
}

TEST_F(FlowTest, ASharedSceneWithoutACacheGroupIsUnloadedByTheLastStateToLeave)
{
    // One trigger moves both machines, so the hud loses both of its users in a single evaluation.
    // The first to leave must keep it for the other, and the second must let it go.
    Ref<FlowController> flow = MakeFlow(
        {{"main", R"({"initialState": "a", "states": {"a": {"sceneKeys": ["hud"], "transitions": [{"trigger": "go", "target": "b"}]},
                                                       "b": {"transitions": [{"trigger": "go", "target": "a2"}]}, "a2": {}}})"},
         {"side", R"({"initialState": "s", "states": {"s": {"sceneKeys": ["hud"], "transitions": [{"trigger": "go", "target": "t"}]},
                                                       "t": {}}})"}});
    Frame(0.1f);
    EXPECT_EQ(Count("load Hud"), 1);
    ASSERT_TRUE(flow->TriggerTransition(S("go"))); // both machines leave their hud states
    Frame(0.1f);
    // One unload for two departures; unloading on each would give two.
    EXPECT_EQ(Count("unload Hud"), 1);
}

// "gone" is the scene the test does not create, standing for one that is not loaded. No scene has
// a cache group or is shared, so the instance names have the form machine/state/key.
constexpr const char* kSortScenes = R"({
  "scenes": {
    "plain": {"scenePath": "Scenes/Plain.scene"},
    "kept": {"scenePath": "Scenes/Kept.scene", "keepCanvasOrder": true},
    "bare": {"scenePath": "Scenes/Bare.scene"},
    "pair": {"scenePath": "Scenes/Pair.scene"},
    "gone": {"scenePath": "Scenes/Gone.scene"}
  },
  "machineNames": []
})";

// A later machine (50 per machine) and a later scene of a state draw on top: each root canvas of an
// entered state's scenes is an overlay at that order. Canvases below the roots and a scene that
// keeps its own order are left as authored; a scene with no root canvas or several is reported.
TEST_F(FlowTest, EnteredStatesSortTheRootCanvasesOfTheirScenes)
{
    namespace SM = ZavelEngine::SceneManagement;
    using ZavelEngine::Canvas;
    using ZavelEngine::RenderMode;
    // Each canvas starts in world space with an order of its own, so a canvas the flow has sorted
    // differs from an untouched one in both values. The object is returned so that the call can
    // stand inside the table below.
    auto canvas = [&](Zavel::GameObject* go, int32_t order) {
        Ref<Canvas> c = Wrapper<ZavelEngine::GameObject>(go)->AddComponent<Canvas>();
        c->set_renderMode(RenderMode::WorldSpace);
        c->set_sortingOrder(order);
        return go;
    };
    // Creates a scene under the instance name the flow will look for and moves the roots into it;
    // child objects go along with their root. It has to happen before MakeFlow, which enters the
    // states.
    auto scene = [&](const char* name, std::initializer_list<Zavel::GameObject*> roots) {
        SM::Scene made = SM::SceneManager::CreateScene(S(name));
        for (Zavel::GameObject* root : roots)
            SM::SceneManager::MoveGameObjectToScene(Wrapper<ZavelEngine::GameObject>(root), made);
    };
    Zavel::GameObject* screen = MakeGameObject("screen");
    Zavel::GameObject* inner = MakeGameObject("inner", screen);
    // A root without a canvas next to one that has it. The rule counts root canvases, not roots,
    // so this scene is not reported.
    Zavel::GameObject* world = MakeGameObject("world");
    Zavel::GameObject* keptA = MakeGameObject("kept a");
    Zavel::GameObject* keptB = MakeGameObject("kept b");
    Zavel::GameObject* pairA = MakeGameObject("pair a");
    Zavel::GameObject* pairB = MakeGameObject("pair b");
    Zavel::GameObject* later = MakeGameObject("later");
    canvas(screen, 30);
    Ref<Canvas> nested = Wrapper<ZavelEngine::GameObject>(inner)->AddComponent<Canvas>();
    // With its own sorting switched on, the nested canvas would show a change of its order, so 31
    // must come through unchanged.
    nested->set_overrideSorting(true);
    nested->set_sortingOrder(31);
    const RenderMode overlay = RenderMode::ScreenSpaceOverlay, worldSpace = RenderMode::WorldSpace;
    struct Expected
    {
        const char* name;
        Zavel::GameObject* go; // with its canvas
        int32_t order;
        RenderMode mode;
    };
    // Filling the table also creates the canvases, before the scenes are put together. For the
    // second machine an order is 50 plus the scene's place: pair is third, 50 + 2 = 52, and plain
    // is fourth, 50 + 3 = 53. Kept stands at place 0 but stays at 7 instead of getting 50. Both
    // roots of the pair get 52, although having two is reported.
    const Expected expected[] = {
        {"first machine's scene", screen, 0, overlay},
        {"canvas below a root", inner, 31, overlay}, // it draws as its root does
        {"kept scene, first root", canvas(keptA, 7), 7, worldSpace},
        {"kept scene, second root", canvas(keptB, 7), 7, worldSpace},
        {"pair, first root", canvas(pairA, 20), 52, overlay},
        {"pair, second root", canvas(pairB, 40), 52, overlay},
        {"later scene of the state", canvas(later, 10), 53, overlay},
    };
    scene("first/s/plain", {screen, world});
    scene("second/s/kept", {keptA, keptB});
    scene("second/s/bare", {MakeGameObject("no canvas")});
    scene("second/s/pair", {pairA, pairB});
    scene("second/s/plain", {later});
    m_Log.messages.clear();
    // The developer console's canvas report: each entered state writes its scenes' canvases.
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    // Switched on before MakeFlow, because the states enter during that call and write their
    // reports then.
    console->canvasReportEnabled = true;

    // Both machines show "plain", each with its own instance, first/s/plain and second/s/plain, so
    // the same scene ends up at 0 and at 53.
    MakeFlow({{"first", R"({"initialState": "s", "states": {"s": {"sceneKeys": ["plain"]}}})"},
              {"second", R"({"initialState": "s", "states": {"s": {"sceneKeys": ["kept", "bare", "pair", "plain", "gone"]}}})"}},
             kSortScenes, Vantix::New<ScenesMadeByTest>());
    for (const Expected& e : expected)
    {
        Ref<Canvas> c = Wrapper<ZavelEngine::GameObject>(e.go)->GetComponent<Canvas>();
        EXPECT_EQ(c->get_sortingOrder(), e.order) << e.name;
        EXPECT_EQ(c->get_renderMode(), e.mode) << e.name;
    }
    // One line each for the bare scene and the pair; none for the kept pair or the scene not loaded.
    EXPECT_EQ(m_Log.Count("at its roots"), 2);
    EXPECT_EQ(m_Log.Count("second/s/bare has no canvas"), 1);
    EXPECT_EQ(m_Log.Count("second/s/pair has 2 canvases"), 1);
    // The last state entered wrote it: a line per root canvas of a loaded scene, none for the bare
    // one or the one not loaded.
    const std::string report = console->canvasReport.Get() != nullptr ? console->canvasReport->ToUTF8() : std::string();
    EXPECT_NE(report.find("of second.s"), std::string::npos) << report;
    // The bare heading followed directly by the pair's heading shows that nothing was written
    // between them. The checks for kept, pair and plain join the heading to the first order below
    // it.
    for (const char* key : {"--- kept ---\norder 7,", "--- bare ---\n--- pair ---\norder 52,", "--- plain ---\norder 53,", "--- gone ---\n"})
        EXPECT_NE(report.find(key), std::string::npos) << key << "\n" << report;
    // Counts the canvas lines by their common word. Five is two for kept, two for the pair and one
    // for plain, so a line too many for any scene would show here.
    size_t lines = 0;
    for (size_t at = report.find("assigned "); at != std::string::npos; at = report.find("assigned ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 5u) << report; // kept a and b, the pair, later
}

// The scene is neither shared nor cached, so each visit to "reveal" makes main/reveal/city anew
// and unloads it afterwards. That is what brings two visits into conflict over one name.
constexpr const char* kReentered = R"({"initialState": "idle", "states": {
    "idle": {"transitions": [{"trigger": "open", "target": "reveal"}]},
    "reveal": {"sceneKeys": ["city"], "transitions": [{"trigger": "close", "target": "idle"}]}}})";

// A popup shown again at once (the next reward): the state is left and entered again before its
// last visit's host has let its scene go, and both visits name their scene alike.
TEST_F(FlowTest, AStateEnteredAgainMakesItsSceneOnceItsLastVisitLetsTheNameGo)
{
    struct Case
    {
        const char* name;
        bool loadsAtOnce;
        bool firstVisitEntered; // or left while still loading
    };
    for (const Case& c : {Case{"loads at once", true, true}, Case{"loads later", false, true}, Case{"left while loading", false, false}})
    {
        // Adds the case's name to failures inside the loop, which would otherwise all point at the
        // same lines.
        SCOPED_TRACE(c.name);
        s_LoadsFinishAtOnce = c.loadsAtOnce;
        Ref<FlowController> flow = MakeFlow({{"main", kReentered}});
        m_Log.messages.clear();
        ASSERT_TRUE(flow->TriggerTransition(S("open")));
        // An entered first visit owns a live instance when it is left. One left early still has a
        // load that must be finished and dropped. The second visit has to wait for the name in
        // either case.
        if (c.firstVisitEntered)
        {
            m_Scenes->FinishAll();
            Frame(0.1f);
            ASSERT_TRUE(flow->Machines()->Get(0)->current->host->IsEntered());
        }
        ASSERT_TRUE(flow->TriggerTransition(S("close")));
        // No frame runs between closing and opening, so the first visit's host has had no chance
        // to unload.
        ASSERT_TRUE(flow->TriggerTransition(S("open")));
        // Readies the loads of both visits, as the first may still be pending.
        m_Scenes->FinishAll();
        for (int i = 0; i < 3; ++i)
            Frame(0.1f);
        EXPECT_EQ(State(flow), "reveal");
        EXPECT_TRUE(flow->Machines()->Get(0)->current->host->IsEntered());
        // One instance is left after two visits: the first was unloaded and the second made in its
        // place. Making the second too early would have raised in the fake.
        EXPECT_EQ(m_Scenes->live->Count(), 1);
        EXPECT_TRUE(m_Scenes->live->Contains(S("main/reveal/city")));
        EXPECT_EQ(m_Log.Count("already exists"), 0);
        EXPECT_EQ(m_Log.Count("could not be made"), 0);
        EXPECT_FALSE(flow->IsAnyStateLoading());
        ASSERT_TRUE(flow->TriggerTransition(S("close")));
        Frame(0.1f);
        EXPECT_EQ(m_Scenes->live->Count(), 0) << "the second visit's scene goes with it";
        // Each case ends with its own cleanup, because the next one creates a new controller under
        // the same singleton.
        flow->DestroyStateHosts();
        Frame(0.1f);
        Singleton<FlowController>::ClearInstance();
    }
}

// A scene the engine refuses to make ends the state's load with one error, not one every frame.
TEST_F(FlowTest, ASceneThatCannotBeMadeEndsTheLoadWithOneError)
{
    Ref<FlowController> flow = MakeFlow({{"main", kReentered}});
    // Put straight into the fake's list, so the flow knows nothing of it and MakeInstance raises
    // for this name.
    m_Scenes->live->Add(S("main/reveal/city")); // the name taken outside the flow
    m_Log.messages.clear();
    ASSERT_TRUE(flow->TriggerTransition(S("open")));
    // Several frames, so that an attempt repeated each frame would show up in the counts.
    for (int i = 0; i < 5; ++i)
        Frame(0.1f);
    EXPECT_EQ(m_Log.Count("The scene main/reveal/city could not be made"), 1);
    EXPECT_EQ(Count("instance main/reveal/city"), 1) << "made once, not again every frame";
    EXPECT_EQ(Count("unload City"), 1) << "the loaded scene is let go";
    // The state enters without its scene, so the flow does not hang in loading and can be left
    // again.
    EXPECT_TRUE(flow->Machines()->Get(0)->current->host->IsEntered());
    EXPECT_FALSE(flow->IsAnyStateLoading());
    ASSERT_TRUE(flow->TriggerTransition(S("close")));
    Frame(0.1f);
    // Leaving must not unload this name, since the scene that bears it belongs to someone else.
    EXPECT_EQ(Count("unload main/reveal/city"), 0) << "the flow never had it";
}

TEST_F(FlowTest, AnEmptyTriggerMatchesConditionChangesAndANullTriggerNothing)
{
    // The transition to b has no trigger at all and comes first, so it would win if a missing
    // trigger matched a condition change. The one to c has an empty trigger and is taken.
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a", "states": {
        "a": {"transitions": [{"requiredTrue": ["x"], "target": "b"}, {"requiredTrue": ["x"], "target": "c", "trigger": ""}]},
        "b": {}, "c": {}}})"}});
    EXPECT_TRUE(flow->SetCondition(S("x"), true));
    EXPECT_EQ(State(flow), "c");
}

TEST_F(FlowTest, VariablesReadBackOnlyAsTheirOwnType)
{
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a", "states": {"a": {}}})"}});
    flow->SetVariableBool(S("v"), true);
    EXPECT_TRUE(flow->GetVariableBool(S("v")));
    // Setting a variable replaces both its value and its type, so reading it as a bool now fails
    // although it was one a moment ago.
    flow->SetVariableInt(S("v"), 42);
    EXPECT_THROW(flow->GetVariableBool(S("v")), Vantix::ManagedException);
    EXPECT_THROW(flow->TakeVariableBool(S("v")), Vantix::ManagedException);
    EXPECT_TRUE(flow->HasVariable(S("v"))); // a failed take leaves it
    // The failed takes above left the value in place. A take of the right type returns it and
    // removes it, so the next take fails.
    EXPECT_EQ(flow->TakeVariableInt(S("v")), 42);
    EXPECT_THROW(flow->TakeVariableInt(S("v")), Vantix::ManagedException); // gone
    // With 24 digits the amount does not fit in 64 bits, so it has to survive without passing
    // through a fixed-size number.
    flow->SetVariableBigInt(S("cash"), Vantix::BigInteger::Parse("123456789012345678901234"));
    EXPECT_EQ(flow->GetVariableBigInt(S("cash")).ToString(), "123456789012345678901234");
    // A variable holding null still exists: it can be taken once and is gone afterwards.
    flow->SetVariable(S("o"), nullptr);
    EXPECT_EQ(flow->TakeVariable(S("o")).Get(), nullptr);
    EXPECT_FALSE(flow->HasVariable(S("o")));
    flow->SetVariable(S("o"), nullptr);
    // Null is no number, so a typed read of a value raises, while taking it as a class gives null
    // back.
    EXPECT_THROW(flow->GetVariableDouble(S("o")), Vantix::ManagedException);
    EXPECT_EQ(flow->TakeVariableAs<System::String>(S("o")).Get(), nullptr);
    // The class is tested before the variable is removed, so a take with the wrong one costs
    // nothing.
    flow->SetVariable(S("o"), Ref<System::Object>(S("text").Get()));
    EXPECT_THROW(flow->TakeVariableAs<FlowController>(S("o")), Vantix::ManagedException);
    EXPECT_TRUE(flow->HasVariable(S("o"))) << "a take of the wrong class removed the variable";
    EXPECT_EQ(flow->TakeVariableAs<System::String>(S("o"))->ToUTF8(), "text");
    EXPECT_FALSE(flow->HasVariable(S("o")));
    // A collected object's record comes back whole, and only as itself.
    flow->SetVariableRecord(S("collected"), WorldValueRecord::Of(Vantix::BigInteger::Parse("98765432109876543210"), true));
    const WorldValueRecord back = flow->GetVariableRecord(S("collected"));
    EXPECT_EQ(back.amount.ToString(), "98765432109876543210");
    EXPECT_TRUE(back.special);
    EXPECT_TRUE(flow->HasVariable(S("collected"))); // a read leaves it
    EXPECT_THROW(flow->GetVariableInt(S("collected")), Vantix::ManagedException);
    flow->SetVariableInt(S("n"), 3);
    // The check works both ways: a record is not read as an int, nor an int as a record. A missing
    // name raises too instead of giving an empty record.
    EXPECT_THROW(flow->GetVariableRecord(S("n")), Vantix::ManagedException);
    EXPECT_THROW(flow->GetVariableRecord(S("missing")), Vantix::ManagedException);
}

TEST_F(FlowTest, FlowRecordsRefuseContradictoryEntries)
{
    // An entry is either a reference to a group or a transition of its own. With both, it would be
    // unclear which target counts.
    EXPECT_THROW(Vantix::Json::Deserialize<Ref<FlowTransition>>(R"({"group": "g", "target": "x"})")->OnAfterRead(),
                 Vantix::ManagedException);
    EXPECT_NO_THROW(Vantix::Json::Deserialize<Ref<FlowTransition>>(R"({"group": "g"})")->OnAfterRead());
    // A scene needs a path or a variable that supplies one. Being shared does not replace that,
    // while the variable alone is enough.
    EXPECT_THROW(Vantix::Json::Deserialize<Ref<FlowSceneDefinition>>(R"({"shared": true})")->OnAfterRead(), Vantix::ManagedException);
    EXPECT_NO_THROW(Vantix::Json::Deserialize<Ref<FlowSceneDefinition>>(R"({"pathVariable": "p"})")->OnAfterRead());
    // A group entry carries nothing else: a trigger or a single condition is refused too.
    for (const char* json : {R"({"group": "g", "trigger": "go"})", R"({"group": "g", "requiredFalse": ["c"]})",
                             R"({"group": "g", "setConditions": {"c": true}})"})
        EXPECT_THROW(Vantix::Json::Deserialize<Ref<FlowTransition>>(json)->OnAfterRead(), Vantix::ManagedException) << json;
    // A state without collections reads with empty ones.
    Ref<FlowStateDefinition> bare = Vantix::Json::Deserialize<Ref<FlowStateDefinition>>("{}");
    bare->OnAfterRead();
    // The collections are empty rather than null, so code can ask for a length or count without a
    // null test.
    EXPECT_EQ(bare->sceneKeys->Length(), 0);
    EXPECT_EQ(bare->heldConditions->Count(), 0);
    EXPECT_EQ(bare->transitions->Length(), 0);
    EXPECT_EQ(bare->enterConditions->Count(), 0);
}

TEST_F(FlowTest, TransitionsTestTheirConditionsAndScenesNameTheirFiles)
{
    // The records below take no controller as an argument, so the flow made here supplies the
    // conditions and variables they look up.
    Ref<FlowController> flow = MakeFlow({{"main", R"({"initialState": "a", "states": {"a": {}}})"}});
    flow->SetCondition(S("on"), true);
    flow->SetCondition(S("off"), false);
    // No conditions at all counts as met. A name that was never set counts as false, so it
    // satisfies requiredFalse and fails requiredTrue.
    struct ConditionCase
    {
        const char* json;
        bool met;
    } conditions[] = {
        {"{}", true},
        {R"({"requiredTrue": ["on"], "requiredFalse": ["off", "neverSet"]})", true},
        {R"({"requiredTrue": ["on", "neverSet"]})", false},
        {R"({"requiredFalse": ["on"]})", false},
    };
    for (const ConditionCase& c : conditions)
    {
        Ref<FlowTransition> t = Vantix::Json::Deserialize<Ref<FlowTransition>>(c.json);
        t->Validate();
        EXPECT_EQ(t->AreConditionsMet(), c.met) << c.json;
    }

    flow->SetVariable(S("level"), S("Harbour").As<System::Object>());
    // A number under a name used as a path variable, to show that a variable of the wrong type
    // raises instead of being turned into text.
    flow->SetVariableInt(S("number"), 4);
    // The file is the path's last part without its extension, so "Scenes/Town/City.scene" gives
    // "City", and a bare name is returned as it is. A path variable wins over a path given beside
    // it. A missing variable, one that is not a string and a name with a bar in it all raise.
    struct SceneCase
    {
        const char* json;
        const char* file; // null: raises
    } scenes[] = {
        {R"({"scenePath": "Scenes/Town/City.scene"})", "City"},
        {R"({"scenePath": "Plain"})", "Plain"},
        {R"({"pathVariable": "level", "scenePath": "Scenes/Ignored.scene"})", "Harbour"},
        {R"({"pathVariable": "missing"})", nullptr},
        {R"({"pathVariable": "number"})", nullptr},
        {R"({"scenePath": "Scenes/Bad|Name.scene"})", nullptr},
    };
    for (const SceneCase& c : scenes)
    {
        Ref<FlowSceneDefinition> d = Vantix::Json::Deserialize<Ref<FlowSceneDefinition>>(c.json);
        // Outside the EXPECT_THROW on purpose: the bad cases pass validation too, and raise when
        // the path is asked for.
        d->Validate();
        if (c.file != nullptr)
            EXPECT_EQ(U8(d->GetScenePath()), c.file) << c.json;
        else
            EXPECT_THROW(d->GetScenePath(), Vantix::ManagedException) << c.json;
    }
}
} // namespace

TEST_F(FlowTest, HidingAScreenSceneParksItsViewAndDeactivatesOtherRoots)
{
    // The tag has to be registered before set_tag can use it by name, and this fixture does not
    // bring a tag manager of its own to the test.
    TagManager* tags = static_cast<TagManager*>(MakeObject(TagManager::kClassID));
    GetManagerRegistry().Set(kTagManagerSlot, tags);
    tags->RegisterTag(TagManager::kFirstUserTag, ScreenRoot::kScreenTag);
    Ref<ZavelEngine::GameObject> screen = Wrapper<ZavelEngine::GameObject>(MakeGameObject("screen"));
    screen->set_tag(Vantix::Str(ScreenRoot::kScreenTag));
    Ref<ZavelEngine::GameObject> effects = Wrapper<ZavelEngine::GameObject>(MakeGameObject("effects"));
    Ref<ZavelEngine::GameObject> world = Wrapper<ZavelEngine::GameObject>(MakeGameObject("world"));
    Ref<ScreenRoot> view = screen->AddComponent<ScreenRoot>();
    // Serves as a behaviour the view can switch on and off; the test fires no trigger with it.
    Ref<FlowTrigger> button = screen->AddComponent<FlowTrigger>();
    // Not assigned to the view, which has to find it on its own object.
    Ref<ZavelEngine::CanvasGroup> group = screen->AddComponent<ZavelEngine::CanvasGroup>();
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(group));
    view->behaviours = System::Array<Ref<ZavelEngine::Behaviour>>::New(2);
    (*view->behaviours)[0] = button;
    (*view->behaviours)[1] = nullptr; // a missing entry is skipped
    // Not one of the roots passed below, so it can be switched through the view alone.
    view->extraObject = effects;
    auto roots = System::Array<Ref<ZavelEngine::GameObject>>::New(2);
    (*roots)[0] = screen;
    (*roots)[1] = world;

    // Two paths in one call. The tagged root stays active and its view does the hiding: it
    // disables the behaviours, switches off the extra object and makes the canvas group
    // transparent and deaf to input. The plain root is deactivated.
    ScreenRoot::SetRootsShown(roots, false);
    EXPECT_FALSE(view->IsShown());
    EXPECT_TRUE(screen->get_activeSelf()) << "a screen root stays active while hidden";
    EXPECT_FALSE(button->get_enabled());
    EXPECT_FALSE(effects->get_activeSelf());
    EXPECT_FALSE(world->get_activeSelf());
    EXPECT_EQ(group->get_alpha(), 0.0f) << "the root's own canvas group hides the screen";
    EXPECT_FALSE(group->get_interactable());
    EXPECT_FALSE(group->get_blocksRaycasts());

    // Showing must undo each of those changes; one left out would give a visible screen that does
    // not react, or the reverse.
    ScreenRoot::SetRootsShown(roots, true);
    EXPECT_TRUE(view->IsShown());
    EXPECT_TRUE(button->get_enabled());
    EXPECT_TRUE(effects->get_activeSelf());
    EXPECT_TRUE(world->get_activeSelf());
    EXPECT_EQ(group->get_alpha(), 1.0f);
    EXPECT_TRUE(group->get_interactable());
    EXPECT_TRUE(group->get_blocksRaycasts());
}

// The flow tells a screen's root by its tag: a root that holds a screen root but lacks the tag is
// an ordinary root and is switched by its active flag; a tagged root without one is reported.
TEST_F(FlowTest, OnlyTaggedRootsAreShownAndHiddenThroughTheirScreenRoot)
{
    TagManager* tags = static_cast<TagManager*>(MakeObject(TagManager::kClassID));
    GetManagerRegistry().Set(kTagManagerSlot, tags);
    tags->RegisterTag(TagManager::kFirstUserTag, ScreenRoot::kScreenTag);
    Ref<ZavelEngine::GameObject> untagged = Wrapper<ZavelEngine::GameObject>(MakeGameObject("untagged"));
    Ref<ScreenRoot> view = untagged->AddComponent<ScreenRoot>();
    Ref<ZavelEngine::CanvasGroup> group = untagged->AddComponent<ZavelEngine::CanvasGroup>();
    Ref<ZavelEngine::GameObject> bare = Wrapper<ZavelEngine::GameObject>(MakeGameObject("bare"));
    bare->set_tag(Vantix::Str(ScreenRoot::kScreenTag));
    // One root has a view without the tag, the other the tag without a view, so each half of the
    // rule is tested by itself.
    auto roots = System::Array<Ref<ZavelEngine::GameObject>>::New(2);
    (*roots)[0] = untagged;
    (*roots)[1] = bare;

    ScreenRoot::SetRootsShown(roots, false);
    EXPECT_FALSE(untagged->get_activeSelf()) << "without the tag the root is deactivated";
    EXPECT_TRUE(view->IsShown()) << "its screen root is not asked";
    EXPECT_EQ(group->get_alpha(), 1.0f);
    EXPECT_FALSE(bare->get_activeSelf()) << "a tagged root without a screen root still hides";

    // Both roots were hidden by their active flag, so both have to come back by it.
    ScreenRoot::SetRootsShown(roots, true);
    EXPECT_TRUE(untagged->get_activeSelf());
    EXPECT_TRUE(bare->get_activeSelf());
}

namespace
{
// Freeing unused assets after a state entered or when a loading screen has gone.
enum class PriorUnload
{
    // No unload was requested before the step under test.
    kNone,
    // An earlier unload was started and its handle is not done, so another must not start.
    kRunning,
    // An earlier unload was started and has finished, so it no longer stands in the way.
    kDone,
};
// One row per situation. The first fields set the scene, the last two say what must come of it.
// The name becomes part of the test's name.
struct UnloadCase
{
    const char* name;
    bool allowed;      // the permission condition
    bool sideLoading;  // another machine's state still loads its scene
    PriorUnload prior; // an unload started before
    bool onEntry;      // the entered state asks (else a loading screen asks)
    int starts;        // unloads started by the entry or the request
    // Null where the row checks no log line; that does not claim that nothing is written.
    const char* line;  // a log line it writes
};

class FlowUnloadTest : public FlowTest, public ::testing::WithParamInterface<UnloadCase>
{
};

// Idle has no scenes, so the main machine is not loading before "go" and any loading at the start
// comes from the side machine.
constexpr const char* kUnloadMain = R"({"initialState": "idle", "states": {
    "idle": {"transitions": [{"trigger": "go", "target": "city"}]},
    "city": {"sceneKeys": ["city"], "unloadUnusedAssets": true}}})";
constexpr const char* kUnloadSide = R"({"initialState": "s", "states": {"s": {"sceneKeys": ["menuA"]}}})";

TEST_P(FlowUnloadTest, StartsOnlyWhenAllowedAndNothingLoadsOrUnloads)
{
    const UnloadCase& c = GetParam();
    // With this false, the side machine's menuA stays at progress 0 for the whole test, which
    // keeps its state loading.
    s_LoadsFinishAtOnce = !c.sideLoading;
    Ref<FlowController> flow = MakeFlow({{"main", kUnloadMain}, {"side", kUnloadSide}});
    Frame(0.1f);
    ASSERT_EQ(flow->IsAnyStateLoading(), c.sideLoading);
    // A prior unload can only start with permission, so it is granted for that step even where the
    // row forbids it; the row's own value is set once the prior unload has started.
    flow->SetCondition(S(FlowController::kUnloadAllowedCondition), c.allowed || c.prior != PriorUnload::kNone);
    if (c.prior != PriorUnload::kNone)
    {
        flow->TryUnloadUnusedAssets();
        ASSERT_EQ(Count("unload unused"), 1);
        // The fake does not finish an unload by itself, so the row decides here whether it still
        // runs.
        m_Scenes->lastUnload->done = c.prior == PriorUnload::kDone;
        flow->SetCondition(S(FlowController::kUnloadAllowedCondition), c.allowed);
    }
    // Counted now so that the prior unload is left out of the expected number.
    const int before = Count("unload unused");
    m_Log.messages.clear();
    if (c.onEntry)
    {
        ASSERT_TRUE(flow->TriggerTransition(S("go")));
        // Where the side machine is kept loading, the city's load starts at 0 as well and has to
        // be raised by itself. FinishAll would finish the side machine's load too and spoil the
        // case.
        m_Scenes->loads->Get(m_Scenes->loads->Count() - 1)->progress = 0.9f; // the city's load
        Frame(0.1f);
        ASSERT_TRUE(flow->Machines()->Get(0)->current->host->IsEntered());
    }
    else
        flow->TryUnloadUnusedAssets();
    EXPECT_EQ(Count("unload unused") - before, c.starts);
    if (c.line != nullptr)
    {
        EXPECT_EQ(m_Log.Count(c.line), 1) << c.line;
    }
    // The unload started here, still running, holds back every later request.
    if (c.starts > 0)
    {
        // Permission is still given and nothing loads, so the running unload is the one reason
        // left to refuse.
        flow->TryUnloadUnusedAssets();
        EXPECT_EQ(Count("unload unused") - before, c.starts);
    }
}

// The rows come in two groups with the same five situations, once on entering a state and once on
// request. They differ in what is logged: a request refused because a state loads names that
// state, while for an entry no line is expected. GoogleTest needs the names to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Flow, FlowUnloadTest,
    ::testing::Values(UnloadCase{"EntryWithoutPermission", false, false, PriorUnload::kNone, true, 0, nullptr},
                      UnloadCase{"EntryWhileAStateLoads", true, true, PriorUnload::kNone, true, 0, nullptr},
                      UnloadCase{"EntryWhileAnUnloadRuns", true, false, PriorUnload::kRunning, true, 0, nullptr},
                      UnloadCase{"EntryAfterAnUnloadFinished", true, false, PriorUnload::kDone, true, 1, "after main/city entered"},
                      UnloadCase{"Entry", true, false, PriorUnload::kNone, true, 1, "Unloading unused assets after main/city"},
                      UnloadCase{"RequestWithoutPermission", false, false, PriorUnload::kNone, false, 0, nullptr},
                      UnloadCase{"RequestWhileAStateLoads", true, true, PriorUnload::kNone, false, 0, "stay loaded while side/s loads"},
                      UnloadCase{"RequestWhileAnUnloadRuns", true, false, PriorUnload::kRunning, false, 0, nullptr},
                      UnloadCase{"RequestAfterAnUnloadFinished", true, false, PriorUnload::kDone, false, 1, "Unloading unused assets"},
                      UnloadCase{"Request", true, false, PriorUnload::kNone, false, 1, "Unloading unused assets"}),
    [](const ::testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.name); });
} // namespace
