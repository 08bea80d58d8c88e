// The lifecycle of script behaviours across enabling, disabling, activation and destruction,
// with managed behaviours that note every call and can be told to throw, disable or destroy.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixException.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/ScriptBehaviourLifecycle.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptCallsTestSupport.h"

using namespace Vantix;
using CallsTest::Note;

namespace LifecycleTest
{
// What a probe does besides noting the call: "throw", "disable" or "destroy" in a named method.
struct Orders
{
    std::string method;
    std::string action;
};
Orders s_Orders;

CodeBehaviour* NativeOf(EngineObjectWrapper* self) { return static_cast<CodeBehaviour*>(self->m_CachedPtr); }

void Step(EngineObjectWrapper* self, const char* method, int32_t tag)
{
    Note(std::to_string(tag) + ":" + method);
    if (s_Orders.method != method)
        return;
    if (s_Orders.action == "throw")
        Throw<System::InvalidOperationException>((std::string("thrown in ") + method).c_str());
    if (s_Orders.action == "throw native")
        throw std::runtime_error(std::string("native fault in ") + method);
    if (s_Orders.action == "deactivate")
        NativeOf(self)->GetGameObject().SetActive(false);
    if (s_Orders.action == "disable")
        NativeOf(self)->SetEnabled(false);
    if (s_Orders.action == "destroy")
        DestroyObjectImmediate(NativeOf(self));
}

struct Probe : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Probe);
    VANTIX_FIELD(int32_t, tag) = 0;
    // Not inlined into their call thunks: a logged exception's trace must show their frames.
    __attribute__((noinline)) void Awake() { Step(this, "Awake", tag); asm volatile(""); }
    __attribute__((noinline)) void OnEnable() { Step(this, "OnEnable", tag); asm volatile(""); }
    __attribute__((noinline)) void Start() { Step(this, "Start", tag); asm volatile(""); }
    __attribute__((noinline)) void FixedUpdate() { Step(this, "FixedUpdate", tag); asm volatile(""); }
    __attribute__((noinline)) void Update() { Step(this, "Update", tag); asm volatile(""); }
    __attribute__((noinline)) void LateUpdate() { Step(this, "LateUpdate", tag); asm volatile(""); }
    __attribute__((noinline)) void OnDisable() { Step(this, "OnDisable", tag); asm volatile(""); }
    __attribute__((noinline)) void OnDestroy() { Step(this, "OnDestroy", tag); asm volatile(""); }
};

// Probes whose scripts carry execution orders.
struct EarlyProbe : Probe
{
    VANTIX_OBJECT(EarlyProbe);
};
struct LateProbe : Probe
{
    VANTIX_OBJECT(LateProbe);
};

// A probe that also draws after each camera.
struct RenderProbe : Probe
{
    VANTIX_OBJECT(RenderProbe);
    void OnRenderObject() { Step(this, "OnRenderObject", tag); }
};

// A probe with OnGUI, which only the GUI module's pass calls.
struct GUIProbe : Probe
{
    VANTIX_OBJECT(GUIProbe);
    void OnGUI() { Step(this, "OnGUI", tag); }
};

// Main runs before Start; only Update otherwise.
struct MainFirst : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(MainFirst);
    void Main() { Note("Main"); }
    void Start() { Note("Start"); }
    void Update() { Note("Update"); }
};

// A ScriptableObject kind: enabled together with its Awake, no game object.
struct AssetProbe : ScriptingTest::ScriptableObject
{
    VANTIX_OBJECT(AssetProbe);
    void Awake() { Note("Awake"); }
    void OnEnable() { Note("OnEnable"); }
    void OnDisable() { Note("OnDisable"); }
    void OnDestroy()
    {
        Note("OnDestroy");
        if (s_Orders.method == "OnDestroy" && s_Orders.action == "destroy")
            DestroyObjectImmediate(NativeOf(this));
    }
    void Reset() { Note("Reset"); }
};
} // namespace LifecycleTest

VANTIX_DEFINE(LifecycleTest::Probe, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "", "Probe", kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(OnEnable);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(FixedUpdate);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(LateUpdate);
    VANTIX_METHOD(OnDisable);
    VANTIX_METHOD(OnDestroy);
}
VANTIX_DEFINE(LifecycleTest::EarlyProbe, LifecycleTest::Probe, "Assembly-CSharp.dll", "", "EarlyProbe", kTypePublic) {}
VANTIX_DEFINE(LifecycleTest::LateProbe, LifecycleTest::Probe, "Assembly-CSharp.dll", "", "LateProbe", kTypePublic) {}
VANTIX_DEFINE(LifecycleTest::RenderProbe, LifecycleTest::Probe, "Assembly-CSharp.dll", "", "RenderProbe", kTypePublic)
{
    VANTIX_METHOD(OnRenderObject);
}
VANTIX_DEFINE(LifecycleTest::GUIProbe, LifecycleTest::Probe, "Assembly-CSharp.dll", "", "GUIProbe", kTypePublic)
{
    VANTIX_METHOD(OnGUI);
}
VANTIX_DEFINE(LifecycleTest::MainFirst, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "", "MainFirst", kTypePublic)
{
    VANTIX_METHOD(Main);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(LifecycleTest::AssetProbe, ScriptingTest::ScriptableObject, "Assembly-CSharp.dll", "", "AssetProbe", kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(OnEnable);
    VANTIX_METHOD(OnDisable);
    VANTIX_METHOD(OnDestroy);
    VANTIX_METHOD(Reset);
}

namespace
{
using LifecycleTest::Probe;
typedef std::vector<std::string> Calls;

class LifecycleTests : public ScriptCallsFixture
{
protected:
    void SetUp() override
    {
        ScriptCallsFixture::SetUp();
        LifecycleTest::s_Orders = {};
    }
    void TearDown() override
    {
        LifecycleTest::s_Orders = {};
        ScriptCallsFixture::TearDown();
    }
    CodeBehaviour* AddProbe(GameObject* go, int tag, bool enabled = true, ScriptingClassPtr klass = ManagedClass<Probe>())
    {
        CodeBehaviour* b = Make<CodeBehaviour>();
        if (!enabled)
            b->SetEnabled(false);
        b->SetScriptingClass(klass, nullptr);
        reinterpret_cast<Probe*>(b->GetInstance())->tag = tag;
        go->AttachComponent(*b);
        return b;
    }
};

TEST_F(LifecycleTests, EnableDisableAndDestroyRunInTheirOrder)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddProbe(go, 1);
    EXPECT_EQ(TakeLog(), (Calls{"1:Awake", "1:OnEnable"}));
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:Start", "1:FixedUpdate", "1:Update", "1:LateUpdate"}));
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:FixedUpdate", "1:Update", "1:LateUpdate"}));

    b->SetEnabled(false);
    Frame();
    b->SetEnabled(true);
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:OnDisable", "1:OnEnable", "1:FixedUpdate", "1:Update", "1:LateUpdate"}));

    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(TakeLog(), (Calls{"1:OnDisable", "1:OnEnable"}));

    DestroyObjectImmediate(b);
    EXPECT_EQ(TakeLog(), (Calls{"1:OnDisable", "1:OnDestroy"}));
    Frame();
    EXPECT_TRUE(TakeLog().empty());
}

// The audio module's switch of a script's filter, noted beside the script's own calls.
struct AudioBypassNotes
{
    AudioBypassNotes()
    {
        CodeBehaviourAudioHooks hooks;
        hooks.setFilterBypass = [](CodeBehaviour&, bool bypass) { Note(bypass ? "bypass" : "run"); };
        SetCodeBehaviourAudioHooks(hooks);
    }
    ~AudioBypassNotes() { SetCodeBehaviourAudioHooks(m_Saved); }
    CodeBehaviourAudioHooks m_Saved = GetCodeBehaviourAudioHooks();
};

TEST_F(LifecycleTests, TheAudioFilterRunsFromOnEnableToOnDisable)
{
    GameObject* go = MakeGameObject("go");
    AudioBypassNotes audio;
    CodeBehaviour* b = AddProbe(go, 1);
    EXPECT_EQ(TakeLog(), (Calls{"1:Awake", "1:OnEnable", "run"}));
    b->SetEnabled(false);
    EXPECT_EQ(TakeLog(), (Calls{"1:OnDisable", "bypass"}));

    // Destroyed by its OnDisable: nothing is left to bypass.
    b->SetEnabled(true);
    TakeLog();
    LifecycleTest::s_Orders = {"OnDisable", "destroy"};
    b->SetEnabled(false);
    EXPECT_EQ(TakeLog(), (Calls{"1:OnDisable", "1:OnDestroy"}));
}

TEST_F(LifecycleTests, DisabledOrInactiveBehavioursWaitForTheirTurn)
{
    // Added disabled to an active game object: Awake only; enabling runs OnEnable and Start.
    GameObject* active = MakeGameObject("active");
    CodeBehaviour* disabled = AddProbe(active, 1, false);
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:Awake"}));
    disabled->SetEnabled(true);
    EXPECT_EQ(TakeLog(), (Calls{"1:OnEnable"}));
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:Start", "1:FixedUpdate", "1:Update", "1:LateUpdate"}));

    // On an inactive game object nothing runs until it becomes active.
    GameObject* inactive = MakeGameObject("inactive", nullptr, false);
    AddProbe(inactive, 2);
    active->SetActive(false);
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:OnDisable"}));
    inactive->SetActive(true);
    EXPECT_EQ(TakeLog(), (Calls{"2:Awake", "2:OnEnable"}));
}

// The render-object list holds the enabled, active behaviours with the method, in the order they
// joined; a behaviour destroyed by an earlier one's call is skipped.
TEST_F(LifecycleTests, RenderObjectReachesListedBehavioursOnly)
{
    ScriptingClassPtr render = ManagedClass<LifecycleTest::RenderProbe>();
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* second = AddProbe(go, 2, true, render);
    CodeBehaviour* disabled = AddProbe(go, 3, false, render);
    CodeBehaviour* first = AddProbe(go, 1, true, render);
    AddProbe(go, 4); // no OnRenderObject
    GameObject* inactive = MakeGameObject("inactive", nullptr, false);
    AddProbe(inactive, 5, true, render);
    Frame();
    TakeLog();
    ScriptCalls::CallOnRenderObjectOfListed();
    EXPECT_EQ(TakeLog(), (Calls{"2:OnRenderObject", "1:OnRenderObject"}));

    second->SetEnabled(false);
    second->SetEnabled(true); // joins again, at the end
    disabled->SetEnabled(true);
    TakeLog();
    ScriptCalls::CallOnRenderObjectOfListed();
    EXPECT_EQ(TakeLog(), (Calls{"1:OnRenderObject", "2:OnRenderObject", "3:Start", "3:OnRenderObject"}));

    LifecycleTest::s_Orders = {"OnRenderObject", "destroy"};
    InstanceID firstID = first->GetInstanceID();
    ScriptCalls::CallOnRenderObjectOfListed();
    EXPECT_EQ(Object::FindLiveObjectLocked(firstID), nullptr);
    LifecycleTest::s_Orders = {};
    TakeLog();
    ScriptCalls::CallOnRenderObjectOfListed();
    EXPECT_TRUE(TakeLog().empty()) << "every listed behaviour destroyed itself";
}

// The GUI module's pass of one behaviour, as the module installs it: notes what it was given and
// calls OnGUI.
struct GUIPass
{
    static inline std::vector<int> s_Arguments;
    static bool Run(CodeBehaviour& behaviour, int displayIndex, int layoutFlag, int skinMode, ScriptingMethod method)
    {
        s_Arguments = {displayIndex, layoutFlag, skinMode};
        ScriptCalls::CallMethod(behaviour, method);
        return true;
    }
    static void Listen(CodeBehaviour&) {}
};

TEST_F(LifecycleTests, DoGUIStartsTheScriptFirstAndHandsTheModulesPassItsArguments)
{
    const CodeBehaviourGUIHooks saved = GetCodeBehaviourGUIHooks();
    CodeBehaviourGUIHooks module;
    module.addListener = &GUIPass::Listen;
    module.onGUI = &GUIPass::Run;
    SetCodeBehaviourGUIHooks(module);
    GUIPass::s_Arguments.clear();
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* plain = AddProbe(go, 1);
    CodeBehaviour* gui = AddProbe(go, 2, true, ManagedClass<LifecycleTest::GUIProbe>());
    TakeLog();

    EXPECT_FALSE(plain->DoGUI(1, 2, 3)) << "no OnGUI: nothing to pass";
    EXPECT_TRUE(GUIPass::s_Arguments.empty());
    EXPECT_TRUE(gui->DoGUI(1, 2, 3));
    EXPECT_EQ(GUIPass::s_Arguments, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(TakeLog(), (Calls{"2:Start", "2:OnGUI"}));
    EXPECT_TRUE(gui->DoGUI(0, 0, 0));
    EXPECT_EQ(TakeLog(), (Calls{"2:OnGUI"})) << "Start runs once";

    // Without the module the pass answers false; Start has still come first.
    CodeBehaviour* late = AddProbe(go, 3, true, ManagedClass<LifecycleTest::GUIProbe>());
    TakeLog();
    SetCodeBehaviourGUIHooks(CodeBehaviourGUIHooks{module.addListener, nullptr, nullptr});
    EXPECT_FALSE(late->DoGUI(1, 2, 3));
    EXPECT_EQ(TakeLog(), (Calls{"3:Start"}));

    // A Start that destroys its behaviour ends the pass there.
    SetCodeBehaviourGUIHooks(module);
    CodeBehaviour* doomed = AddProbe(go, 4, true, ManagedClass<LifecycleTest::GUIProbe>());
    const InstanceID doomedID = doomed->GetInstanceID();
    TakeLog();
    LifecycleTest::s_Orders = {"Start", "destroy"};
    GUIPass::s_Arguments.clear();
    EXPECT_FALSE(doomed->DoGUI(1, 2, 3));
    EXPECT_EQ(Object::FindLiveObjectLocked(doomedID), nullptr);
    EXPECT_TRUE(GUIPass::s_Arguments.empty());
    EXPECT_EQ(TakeLog(), (Calls{"4:Start", "4:OnDisable", "4:OnDestroy"}));
    SetCodeBehaviourGUIHooks(saved);
}

TEST_F(LifecycleTests, AStartStillPendingIsCancelledByDisablingAndComesWithTheNextEnable)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddProbe(go, 1);
    b->SetEnabled(false);
    Frame();
    b->SetEnabled(true);
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:Awake", "1:OnEnable", "1:OnDisable", "1:OnEnable", "1:Start", "1:FixedUpdate", "1:Update",
                               "1:LateUpdate"}));
}

TEST_F(LifecycleTests, UpdatesRunInTheExecutionOrderOfTheirScripts)
{
    for (auto [klass, order] : {std::pair{ManagedClass<LifecycleTest::LateProbe>(), 100}, std::pair{ManagedClass<LifecycleTest::EarlyProbe>(), -100}})
    {
        CodeScript* script = CodeScript::CreateForClass(klass);
        Track(script->GetInstanceID());
        script->SetExecutionOrder(order);
    }
    GameObject* go = MakeGameObject("go");
    AddProbe(go, 1, true, ManagedClass<LifecycleTest::LateProbe>());
    AddProbe(go, 2); // no script asset: order 0
    AddProbe(go, 3, true, ManagedClass<LifecycleTest::EarlyProbe>());
    Frame();
    TakeLog();
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"3:FixedUpdate", "2:FixedUpdate", "1:FixedUpdate", "3:Update", "2:Update", "1:Update",
                               "3:LateUpdate", "2:LateUpdate", "1:LateUpdate"}));
}

// A batch's behaviours activate by their scripts' execution order, larger instance ids first
// among equal orders; objects that are not behaviours count as order 0.
TEST_F(LifecycleTests, BatchActivationFollowsTheScriptExecutionOrder)
{
    CodeScript* script = CodeScript::CreateForClass(ManagedClass<LifecycleTest::EarlyProbe>());
    Track(script->GetInstanceID());
    script->SetExecutionOrder(-100);
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* plainA = AddProbe(go, 1);
    CodeBehaviour* early = AddProbe(go, 2, true, ManagedClass<LifecycleTest::EarlyProbe>());
    CodeBehaviour* plainB = AddProbe(go, 3);
    EXPECT_EQ(GetScriptExecutionOrder(early->GetInstanceID()), -100);
    EXPECT_EQ(GetScriptExecutionOrder(plainA->GetInstanceID()), 0);
    EXPECT_EQ(GetScriptExecutionOrder(go->GetInstanceID()), 0);

    PostLoadQueue queue(kMemTempAlloc);
    queue.Add(plainA);
    queue.Add(plainB);
    queue.Add(early);
    queue.Activate(4, false);
    const InstanceID larger = std::max(plainA->GetInstanceID(), plainB->GetInstanceID());
    const InstanceID smaller = std::min(plainA->GetInstanceID(), plainB->GetInstanceID());
    std::vector<InstanceID> order;
    for (const PostLoadQueue::Entry& e : queue.GetList(9))
        order.push_back(e.instanceID);
    EXPECT_EQ(order, (std::vector<InstanceID>{early->GetInstanceID(), larger, smaller}));
    TakeLog();
}

TEST_F(LifecycleTests, AnUpdateBeforeTheDelayedStartRunsMainAndStartFirst)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = Add<LifecycleTest::MainFirst>(go);
    b->Update();
    Frame(); // the delayed Start finds it done
    EXPECT_EQ(TakeLog(), (Calls{"Main", "Start", "Update", "Update"}));
}

// An exception aborts the call it was raised in, is logged with its managed stack trace, and every
// later call still runs. In Awake it also disables the behaviour.
struct ThrowCase
{
    const char* method;
    Calls afterTwoFrames;
};
class ThrowingLifecycle : public LifecycleTests, public ::testing::WithParamInterface<ThrowCase>
{
};

TEST_P(ThrowingLifecycle, AbortsOnlyThatCall)
{
    const ThrowCase& c = GetParam();
    LifecycleTest::s_Orders = {c.method, "throw"};
    LogRecorder log;
    GameObject* go = MakeGameObject("go");
    AddProbe(go, 1);
    AddProbe(go, 2);
    Frame();
    Frame();
    Calls got = TakeLog();
    EXPECT_EQ(got, c.afterTwoFrames);
    int thrown = log.Count(std::string("thrown in ") + c.method);
    EXPECT_GE(thrown, 2);
    bool traced = false;
    for (size_t i = 0; i < log.messages.size(); ++i)
        if (log.messages[i].find("thrown in") != std::string::npos &&
            log.stackTraces[i].find(std::string("Probe.") + c.method) != std::string::npos)
            traced = true;
    EXPECT_TRUE(traced) << "the logged exception names the managed method in its stack trace";
}

INSTANTIATE_TEST_SUITE_P(
    Methods, ThrowingLifecycle,
    ::testing::Values(ThrowCase{"Awake", {"1:Awake", "1:OnDisable", "2:Awake", "2:OnDisable"}},
                      ThrowCase{"OnEnable", {"1:Awake", "1:OnEnable", "2:Awake", "2:OnEnable", "1:Start", "2:Start",
                                             "1:FixedUpdate", "2:FixedUpdate", "1:Update", "2:Update", "1:LateUpdate",
                                             "2:LateUpdate", "1:FixedUpdate", "2:FixedUpdate", "1:Update", "2:Update",
                                             "1:LateUpdate", "2:LateUpdate"}},
                      ThrowCase{"Update", {"1:Awake", "1:OnEnable", "2:Awake", "2:OnEnable", "1:Start", "2:Start",
                                           "1:FixedUpdate", "2:FixedUpdate", "1:Update", "2:Update", "1:LateUpdate",
                                           "2:LateUpdate", "1:FixedUpdate", "2:FixedUpdate", "1:Update", "2:Update",
                                           "1:LateUpdate", "2:LateUpdate"}}),
    [](const ::testing::TestParamInfo<ThrowCase>& i) { return std::string(i.param.method); });

// A native exception out of a per-frame method is logged as a managed one and the walk goes on:
// the other behaviour's call and the next frame's.
class NativeThrowInFrameMethod : public LifecycleTests, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(NativeThrowInFrameMethod, IsLoggedAndTheWalkGoesOn)
{
    const std::string method = GetParam();
    LifecycleTest::s_Orders = {method, "throw native"};
    LogRecorder log;
    GameObject* go = MakeGameObject("go");
    AddProbe(go, 1);
    AddProbe(go, 2);
    Frame();
    Frame();
    Calls got = TakeLog();
    EXPECT_EQ(std::count(got.begin(), got.end(), "1:" + method), 2);
    EXPECT_EQ(std::count(got.begin(), got.end(), "2:" + method), 2);
    EXPECT_EQ(log.Count("native fault in " + method), 4);
}

INSTANTIATE_TEST_SUITE_P(Methods, NativeThrowInFrameMethod, ::testing::Values("FixedUpdate", "Update", "LateUpdate"));

// An Update that deactivates its game object: the behaviour still ahead in the walk on it gets
// no Update, and neither gets a LateUpdate; the one on another game object goes on.
TEST_F(LifecycleTests, AnUpdateThatDeactivatesItsGameObjectStopsTheCallsOfTheOthersOnIt)
{
    GameObject* go = MakeGameObject("go");
    GameObject* other = MakeGameObject("other");
    AddProbe(go, 1);
    AddProbe(go, 2);
    AddProbe(other, 3);
    Frame();
    TakeLog();
    LifecycleTest::s_Orders = {"Update", "deactivate"};
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:FixedUpdate", "2:FixedUpdate", "3:FixedUpdate", "1:Update", "1:OnDisable", "2:OnDisable",
                                "3:Update", "3:OnDisable"}));
    EXPECT_FALSE(go->IsActiveInHierarchy());
}

TEST_F(LifecycleTests, AwakeThatDisablesSkipsOnEnableAndAReenableDoesNotRepeatAwake)
{
    LifecycleTest::s_Orders = {"Awake", "disable"};
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddProbe(go, 1);
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:Awake", "1:OnDisable"}));
    EXPECT_FALSE(b->GetEnabled());
    b->SetEnabled(true);
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:OnEnable", "1:Start", "1:FixedUpdate", "1:Update", "1:LateUpdate"}));
}

// A live behaviour whose script changes leaves its managers with the old instance and joins them
// again with the new one; Awake and Start, already handled, are not repeated.
TEST_F(LifecycleTests, AScriptChangeOnALiveBehaviourRejoinsItsManagersWithTheNewInstance)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddProbe(go, 1);
    Frame();
    TakeLog();
    b->SetScriptingClass(ManagedClass<LifecycleTest::EarlyProbe>(), nullptr);
    ASSERT_NE(b->GetInstance(), nullptr);
    EXPECT_EQ(Scripting::GetObjectClass(b->GetInstance()), ManagedClass<LifecycleTest::EarlyProbe>());
    EXPECT_TRUE(b->IsAddedToManager());
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"1:OnDisable", "0:OnEnable", "0:FixedUpdate", "0:Update", "0:LateUpdate"}));
}

TEST_F(LifecycleTests, ABehaviourDestroyedInItsUpdateGetsNoFurtherCallsAndOthersGoOn)
{
    LifecycleTest::s_Orders = {"Update", "destroy"};
    GameObject* go = MakeGameObject("go");
    InstanceID first = AddProbe(go, 1)->GetInstanceID();
    AddProbe(go, 2);
    Frame();
    EXPECT_EQ(Object::FindLiveObjectLocked(first), nullptr);
    Calls got = TakeLog();
    Calls expected{"1:Awake", "1:OnEnable", "2:Awake", "2:OnEnable", "1:Start", "2:Start", "1:FixedUpdate", "2:FixedUpdate",
                   "1:Update", "1:OnDisable", "1:OnDestroy", "2:Update", "2:OnDisable", "2:OnDestroy"};
    EXPECT_EQ(got, expected);
}

TEST_F(LifecycleTests, DestroyingFromOnDestroyAgainIsReportedOnce)
{
    LifecycleTest::s_Orders = {"OnDestroy", "destroy"};
    LogRecorder log;
    GameObject* go = MakeGameObject("go");
    AddProbe(go, 1);
    DestroyObjectImmediate(go);
    EXPECT_EQ(TakeLog(), (Calls{"1:Awake", "1:OnEnable", "1:OnDisable", "1:OnDestroy"}));
    EXPECT_EQ(log.Count("Destroying object multiple times") + log.Count("should not be called on the same game object"), 1);
}

// A script destroyed again from its own OnDestroy: the inner call is refused with the
// "multiple times" message and the outer call alone frees it, with or without a game object.
TEST_F(LifecycleTests, DestroyingAScriptAgainFromItsOnDestroyIsRefusedAndFreesItOnce)
{
    LifecycleTest::s_Orders = {"OnDestroy", "destroy"};
    LogRecorder log;
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddProbe(go, 1);
    InstanceID id = b->GetInstanceID();
    DestroyObjectImmediate(b);
    EXPECT_EQ(TakeLog(), (Calls{"1:Awake", "1:OnEnable", "1:OnDisable", "1:OnDestroy"}));
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
    EXPECT_EQ(go->GetComponentCount(), 1); // only its transform is left
    EXPECT_EQ(log.Count("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or "
                        "OnDestroy."),
              1);
    EXPECT_EQ(log.Count("should not be called on the same game object"), 0);
    EXPECT_EQ(log.Count("Component Removing internal failure"), 0);

    CodeScript* script = CodeScript::CreateForClass(ManagedClass<LifecycleTest::AssetProbe>());
    Track(script->GetInstanceID());
    CodeBehaviour* asset = AddBehaviour(nullptr, ManagedClass<LifecycleTest::AssetProbe>());
    InstanceID assetID = asset->GetInstanceID();
    TakeLog();
    LogRecorder assetLog;
    DestroyObjectImmediate(asset);
    EXPECT_EQ(TakeLog(), (Calls{"OnDisable", "OnDestroy"}));
    EXPECT_EQ(Object::FindLiveObjectLocked(assetID), nullptr);
    EXPECT_EQ(assetLog.Count("Destroying object multiple times"), 1);
    EXPECT_EQ(assetLog.Count("should not be called on the same game object"), 0);
}

// A script destroyed again from the OnDisable that its own destruction runs: the inner call does
// the whole destruction, and the outer one, finding the script gone, stops without a word.
TEST_F(LifecycleTests, DestroyingAScriptFromTheOnDisableOfItsDestructionFreesItOnceSilently)
{
    LifecycleTest::s_Orders = {"OnDisable", "destroy"};
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddProbe(go, 1);
    InstanceID id = b->GetInstanceID();
    TakeLog();
    LogRecorder log;
    DestroyObjectImmediate(b);
    EXPECT_EQ(TakeLog(), (Calls{"1:OnDisable", "1:OnDestroy"}));
    EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
    EXPECT_EQ(go->GetComponentCount(), 1); // only its transform is left
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
}

TEST_F(LifecycleTests, ScriptableObjectsEnableWithAwakeAndDisableBeforeDestruction)
{
    CodeScript* script = CodeScript::CreateForClass(ManagedClass<LifecycleTest::AssetProbe>());
    Track(script->GetInstanceID());
    CodeBehaviour* asset = AddBehaviour(nullptr, ManagedClass<LifecycleTest::AssetProbe>());
    EXPECT_EQ(TakeLog(), (Calls{"Awake", "OnEnable"}));
    EXPECT_TRUE(ScriptCalls::WillUnloadScriptableObject(*asset));
    EXPECT_EQ(TakeLog(), (Calls{"OnDisable"}));
    DestroyObjectImmediate(asset);
    EXPECT_EQ(TakeLog(), (Calls{"OnDisable", "OnDestroy"}));
}
} // namespace
