// The managed animation API: the animator's bindings, the name tests of the state and
// transition descriptions, the state-machine behaviour's callbacks and the playable handle's
// validity, bounds, equality and release rules.
#include <functional>
#include <map>

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;
// Only PlayablesOverTheEnginesDirector calls this, as its last step and after both of its
// playables are disposed.
void DestroyDirectorManager(); // the engine's director (its header names its own Playable)
namespace ZE = ZavelEngine;
using ZE::Experimental::Director::Playable;

namespace
{
// A stand-in engine for playables: ids count up, every instantiated playable gets a handle,
// the engine id is the managed id unless a test aliases it, inputs are per playable.
struct PlayableEngine
{
    // Incremented before use, so the first playable of a test gets id 1 and the second id 2.
    // Expected strings such as "1->2 -1,-1" rely on that.
    int32_t nextId = 0;
    int releases = 0;
    // Holds overrides only: a playable with no entry reports its own managed id. Mapping id 2 to 1
    // makes the second playable look like the first.
    std::map<int32_t, intptr_t> engineIdOf;
    // Read with operator[], which inserts 0 for an id it does not know, so a playable has no
    // inputs until a test gives it some.
    std::map<int32_t, int32_t> inputCountOf;
    // Log of connects and cuts in call order. "1->2 -1,1" is source 1, target 2, output port -1,
    // input port 1; "cut 2 1" is port 1 of playable 2.
    std::vector<std::string> connects;
};
// Global because internal calls are plain function pointers and carry no state of their own. SetUp
// replaces it before each test.
PlayableEngine s_Engine;

// Every playable the stand-in made, so that the test can empty their handles before the real
// engine calls return: a finalizer must never hand a stand-in handle to the engine.
RootedVector<Ref<Playable>>& Made()
{
    // Built on first use and kept for the whole process, so TearDown has to clear it between
    // tests.
    static RootedVector<Ref<Playable>> s;
    return s;
}
int32_t FakeGenerateUniqueId() { return ++s_Engine.nextId; }
void FakeInstantiate(Playable* p)
{
    p->m_Ptr = reinterpret_cast<void*>(uintptr_t(0x1000 + p->m_UniqueId));
    Made().push_back(p);
}
// Counts the call and leaves m_Ptr alone, so a handle found empty after Dispose was emptied by the
// managed side.
void FakeRelease(Playable*) { ++s_Engine.releases; }
intptr_t FakeEngineId(Playable* p)
{
    auto it = s_Engine.engineIdOf.find(p->m_UniqueId);
    return it != s_Engine.engineIdOf.end() ? it->second : p->m_UniqueId;
}
RtObject* FakeGetInputs(Playable* p)
{
    // Only the array's length is set here, its elements are not. The length is what the port and
    // index checks need.
    return reinterpret_cast<RtObject*>(System::Array<Ref<Playable>>::New(s_Engine.inputCountOf[p->m_UniqueId]).Get());
}
int32_t FakeConnect(Playable* source, Playable* target, int32_t out, int32_t in)
{
    // Runs only for calls that passed the managed checks, so the log also shows which calls were
    // stopped before the engine.
    s_Engine.connects.push_back(std::to_string(source->m_UniqueId) + "->" + std::to_string(target->m_UniqueId) + " " + std::to_string(out) +
                                "," + std::to_string(in));
    // Nonzero is success, which Playable::Connect hands on as true.
    return 1;
}
void FakeDisconnect(Playable* target, int32_t port)
{
    s_Engine.connects.push_back("cut " + std::to_string(target->m_UniqueId) + " " + std::to_string(port));
}
// Each index has its own weight: 0 gives 0.25 and 1 gives 0.25 * 2 = 0.5, so a wrong index shows
// in the result.
float FakeGetWeight(Playable*, int32_t index) { return 0.25f * float(index + 1); }
// Adds exactly one null entry and does not clear the list, so entries left over from the caller
// would show up in the count.
void FakeGetInputsList(Playable*, System::Collections::Generic::List<Ref<Playable>>* list) { list->Add(nullptr); }

struct Lights : ZE::StateMachineBehaviour
{
    VANTIX_OBJECT(Lights);
    VANTIX_FIELD(int32_t, entered) = 0;
    // Starts at a layer the test never passes, so reading 3 afterwards proves that the argument
    // arrived.
    VANTIX_FIELD(int32_t, lastLayer) = -1;
    // The animator and state info are left unnamed because they are ignored, which lets the test
    // pass null and an empty state.
    VANTIX_OVERRIDE(void, OnStateEnter, (Ref<ZE::Animator>, ZE::AnimatorStateInfo, int32_t layerIndex))
    {
        ++entered;
        lastLayer = layerIndex;
    }
};
} // namespace

// No methods are listed: the test reaches the override through a base reference, and its lookups
// by name are made on the base class.
VANTIX_DEFINE(Lights, ZE::StateMachineBehaviour, "Assembly-CSharp.dll", "Rank", "Lights", kTypePublic) {}

class AnimationApiTests : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        // Starts the ids at 1 again and drops aliases, input counts, the release count and the
        // log, so no test depends on the ones before it.
        s_Engine = PlayableEngine();
    }
    void TearDown() override
    {
        // Has to come before the base TearDown, while the wrappers are still there to be written
        // to. The list itself is cleared only after the last handle is empty.
        for (Ref<Playable>& p : Made())
            p->m_Ptr = nullptr;
        Made().clear();
        CoreApiFixture::TearDown();
    }
    // Call this before the first Playable::Create of a test. A playable made earlier would carry a
    // real handle, which these functions would then be asked to release.
    void UsePlayableEngine()
    {
        const char* ns = "ZavelEngine.Experimental.Director.Playable::";
        const std::pair<const char*, const void*> calls[] = {
            {"GenerateUniqueId", reinterpret_cast<const void*>(&FakeGenerateUniqueId)},
            {"InstantiateEnginePlayable", reinterpret_cast<const void*>(&FakeInstantiate)},
            {"ReleaseEnginePlayable", reinterpret_cast<const void*>(&FakeRelease)},
            {"GetUniqueIDInternal", reinterpret_cast<const void*>(&FakeEngineId)},
            {"GetInputs", reinterpret_cast<const void*>(&FakeGetInputs)},
            {"ConnectInternal", reinterpret_cast<const void*>(&FakeConnect)},
            {"DisconnectInternal", reinterpret_cast<const void*>(&FakeDisconnect)},
            {"GetInputWeightInternal", reinterpret_cast<const void*>(&FakeGetWeight)},
            {"GetInputsInternal", reinterpret_cast<const void*>(&FakeGetInputsList)},
        };
        // Joins prefix and name into, for example,
        // "ZavelEngine.Experimental.Director.Playable::ConnectInternal". The temporary string
        // lives until the call ends, no longer.
        for (const auto& [name, fn] : calls)
            AddInternalCall((std::string(ns) + name).c_str(), fn);
    }
};

TEST_F(AnimationApiTests, AnimatorCallsReachTheEngineUnderTheirNames)
{
    // A wrapper without an engine object: every call resolves its native and the engine reports
    // the dead receiver (an unregistered name would raise MissingMethodException instead).
    Ref<ZE::Animator> dead = New<ZE::Animator>();
    // The first member is only a label for the failure message, which is why the two SetFloat
    // overloads can be told apart. The lambdas hold the wrapper by reference and run inside this
    // test.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"SetFloat", [&] { dead->SetFloat(Str("Speed"), 1); }},
        {"SetFloat damped", [&] { dead->SetFloat(Str("Speed"), 1, 0.1f, 0.02f); }},
        {"GetBool", [&] { dead->GetBool(Str("Open")); }},
        {"SetBool", [&] { dead->SetBool(Str("Open"), true); }},
        {"SetInteger", [&] { dead->SetInteger(Str("Gear"), 2); }},
        {"SetTrigger", [&] { dead->SetTrigger(Str("Honk")); }},
        {"ResetTrigger", [&] { dead->ResetTrigger(Str("Honk")); }},
        {"get_speed", [&] { dead->get_speed(); }},
        {"set_speed", [&] { dead->set_speed(2); }},
        {"get_runtimeAnimatorController", [&] { dead->get_runtimeAnimatorController(); }},
        {"set_runtimeAnimatorController", [&] { dead->set_runtimeAnimatorController(nullptr); }},
        {"get_isInitialized", [&] { dead->get_isInitialized(); }},
        {"Update", [&] { dead->Update(0.1f); }},
        {"Rebind", [&] { dead->Rebind(); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(RaisedClass(call), "NullReferenceException") << name;
    // The hash is static and needs no animator. Equal strings must give equal values on each call,
    // because states are matched by comparing hashes.
    EXPECT_EQ(ZE::Animator::StringToHash(Str("Base Layer.Drive")), ZE::Animator::StringToHash(Str("Base Layer.Drive")));
    EXPECT_NE(ZE::Animator::StringToHash(Str("Drive")), ZE::Animator::StringToHash(Str("Park")));
}

TEST_F(AnimationApiTests, StateAndTransitionNameTests)
{
    auto hash = [](const char* s) { return ZE::Animator::StringToHash(Str(s)); };
    ZE::AnimatorStateInfo state;
    // The three name hashes come from different strings, so IsName passes the loop below only if
    // it compares against each of the fields and not just one.
    state.m_Name = hash("Drive");
    state.m_Path = hash("Base Layer.Drive");
    state.m_FullPath = hash("Base Layer.Road.Drive");
    state.m_Tag = hash("Moving");
    // Not 1 on purpose: get_loop must be true for a nonzero value other than 1 too.
    state.m_Loop = 7;
    for (const char* name : {"Drive", "Base Layer.Drive", "Base Layer.Road.Drive"})
        EXPECT_TRUE(state.IsName(Str(name))) << name;
    // The tag is kept apart from the names: "Moving" matches IsTag but not IsName, and "Drive" the
    // other way round.
    EXPECT_FALSE(state.IsName(Str("Moving")));
    EXPECT_TRUE(state.IsTag(Str("Moving")));
    EXPECT_FALSE(state.IsTag(Str("Drive")));
    EXPECT_TRUE(state.get_loop());
    EXPECT_EQ(state.get_fullPathHash(), hash("Base Layer.Road.Drive"));

    ZE::AnimatorTransitionInfo transition;
    transition.m_Name = hash("Drive -> Park");
    transition.m_FullPath = hash("Base Layer.Drive -> Base Layer.Park");
    transition.m_UserName = hash("brake");
    // The value 2 must read as an entry transition and not as an exit one.
    transition.m_TransitionType = 2;
    EXPECT_TRUE(transition.IsName(Str("Drive -> Park")));
    EXPECT_TRUE(transition.IsName(Str("Base Layer.Drive -> Base Layer.Park")));
    // The user name has its own test, so it must not match through IsName, nor the generated name
    // through IsUserName.
    EXPECT_FALSE(transition.IsName(Str("brake")));
    EXPECT_TRUE(transition.IsUserName(Str("brake")));
    EXPECT_FALSE(transition.IsUserName(Str("Drive -> Park")));
    EXPECT_TRUE(transition.get_entry());
    EXPECT_FALSE(transition.get_exit());
}

TEST_F(AnimationApiTests, StateMachineBehaviourCallbacksDispatchToTheScript)
{
    // Registers the script class before New makes an instance of it.
    RegisterManagedClass<Lights>();
    Ref<Lights> lights = New<Lights>();
    // Calling through the base type is the point: the override runs only if the call is dispatched
    // on the object's real class.
    Ref<ZE::StateMachineBehaviour> asBase = lights;
    asBase->OnStateEnter(nullptr, ZE::AnimatorStateInfo(), 3);
    asBase->OnStateExit(nullptr, ZE::AnimatorStateInfo(), 3); // the base's empty body
    // Still 1 after OnStateExit, so the callback that Lights does not override left the counters
    // alone.
    EXPECT_EQ(lights->entered, 1);
    EXPECT_EQ(lights->lastLayer, 3);
    // Both forms of each callback are there by the engine's names.
    RtClass* base = ClassOf<ZE::StateMachineBehaviour>();
    for (const char* name : {"OnStateEnter", "OnStateExit", "OnStateUpdate", "OnStateMove", "OnStateIK"})
    {
        // The last argument is the parameter count, which tells the two overloads apart. A missing
        // one comes back as null, and the loop goes on to name the others.
        EXPECT_NE(rt_class_get_method_from_name(base, name, 3), nullptr) << name;
        EXPECT_NE(rt_class_get_method_from_name(base, name, 4), nullptr) << name;
    }
    for (const char* name : {"OnStateMachineEnter", "OnStateMachineExit"})
    {
        // The state-machine callbacks are one parameter shorter than the state ones, hence 2 and 3
        // here.
        EXPECT_NE(rt_class_get_method_from_name(base, name, 2), nullptr) << name;
        EXPECT_NE(rt_class_get_method_from_name(base, name, 3), nullptr) << name;
    }
}

TEST_F(AnimationApiTests, PlayablesOverTheEnginesDirector)
{
    // UsePlayableEngine is not called here, so these two are backed by real engine playables.
    Ref<Playable> clip = Playable::Create();
    Ref<Playable> mixer = Playable::Create();
    // Stops the test here on failure, since the steps below work on a live handle.
    ASSERT_TRUE(clip->IsValid());
    EXPECT_FALSE(Playable::OperatorEquals(clip, mixer));
    EXPECT_TRUE(Playable::OperatorEquals(clip, clip));
    EXPECT_NE(clip->GetHashCode(), mixer->GetHashCode());

    EXPECT_TRUE(Playable::Connect(clip, mixer));
    // One connection shows on both ends: as an input of the mixer and as an output of the clip.
    EXPECT_EQ(mixer->get_inputCount(), 1);
    EXPECT_EQ(clip->get_outputCount(), 1);
    EXPECT_TRUE(Playable::OperatorEquals(mixer->GetInput(0), clip));
    mixer->SetInputWeight(0, 0.5f);
    EXPECT_EQ(mixer->GetInputWeight(0), 0.5f);
    // With one input, index 0 is the only one in range, so 1 is already past the end.
    EXPECT_EQ(RaisedClass([&] { mixer->GetInputWeight(1); }), "IndexOutOfRangeException");
    ListRef<Ref<Playable>> inputs = New<System::Collections::Generic::List<Ref<Playable>>>();
    // A stale entry: afterwards the list must hold the clip alone, so GetInputs replaces the
    // contents and does not append.
    inputs->Add(mixer);
    mixer->GetInputs(inputs);
    ASSERT_EQ(inputs->Count(), 1);
    EXPECT_TRUE(Playable::OperatorEquals(inputs->At(0), clip));

    // Timed: the play state goes through the director's node; a plain node keeps no time.
    mixer->set_state(ZE::Experimental::Director::PlayState::Paused);
    EXPECT_EQ(mixer->get_state(), ZE::Experimental::Director::PlayState::Paused);
    mixer->set_state(ZE::Experimental::Director::PlayState::Playing);
    EXPECT_EQ(mixer->get_state(), ZE::Experimental::Director::PlayState::Playing);
    mixer->set_time(2.5);
    EXPECT_EQ(mixer->get_time(), 0.0);

    // Disposing one end first shows that Connect raises for an empty handle even though the
    // wrapper itself is not null.
    clip->Dispose();
    EXPECT_TRUE(Playable::OperatorEquals(clip, nullptr));
    EXPECT_EQ(RaisedClass([&] { Playable::Connect(clip, mixer); }), "NullReferenceException");
    mixer->Dispose();
    // Last, because Dispose above still needs the director's side of the playables.
    DestroyDirectorManager();
}

TEST_F(AnimationApiTests, PlayableEqualityFollowsTheEnginesIds)
{
    UsePlayableEngine();
    Ref<Playable> a = Playable::Create();
    Ref<Playable> b = Playable::Create();
    // False asks for a wrapper without an engine playable: the object exists, but its handle is
    // empty.
    Ref<Playable> handleless = Playable::Create(false);
    EXPECT_TRUE(a->IsValid());
    EXPECT_FALSE(handleless->IsValid());
    EXPECT_NE(a->GetHashCode(), b->GetHashCode());
    EXPECT_FALSE(Playable::OperatorEquals(a, b));
    // Ids here are a = 1 and b = 2, so this maps 2 to 1. FakeEngineId then answers 1 for both, and
    // two separate wrappers compare equal.
    s_Engine.engineIdOf[b->m_UniqueId] = a->m_UniqueId; // the engine says both are one playable
    EXPECT_TRUE(Playable::OperatorEquals(a, b));
    // An empty handle equals null although the wrapper is a real object, so a plain pointer test
    // is not the same as this comparison.
    EXPECT_TRUE(Playable::OperatorEquals(handleless, nullptr));
    EXPECT_FALSE(Playable::OperatorEquals(a, nullptr));
    EXPECT_TRUE(a->Equals(b));
    // An object of another class gives false and no exception.
    EXPECT_FALSE(a->Equals(Str("not a playable")));

    // Disposed: equal to null and to any other empty playable; the id stays.
    const int32_t id = a->m_UniqueId;
    a->Dispose();
    EXPECT_FALSE(a->IsValid());
    EXPECT_EQ(a->m_UniqueId, id);
    EXPECT_TRUE(Playable::OperatorEquals(a, nullptr));
    EXPECT_TRUE(Playable::OperatorEquals(a, handleless));
    EXPECT_TRUE(a->Equals(nullptr));
    // The alias from above is still in place and a keeps its id, so the engine ids would still
    // match. The empty handle of a decides the result instead.
    EXPECT_TRUE(Playable::OperatorNotEquals(a, b));
}

TEST_F(AnimationApiTests, PlayableReleasesItsEnginePlayableOnce)
{
    UsePlayableEngine();
    Ref<Playable> disposed = Playable::Create();
    disposed->Dispose();
    disposed->Dispose();
    disposed->Finalize(); // the finalizer after a dispose
    // Three calls, one release: the first Dispose empties the handle, and the second Dispose and
    // the finalizer find nothing to release.
    EXPECT_EQ(s_Engine.releases, 1);
    // Without a Dispose before it, the finalizer does the release itself, taking the count from 1
    // to 2.
    Playable::Create()->Finalize();
    EXPECT_EQ(s_Engine.releases, 2);
    Playable::Create(false)->Finalize(); // never had one
    EXPECT_EQ(s_Engine.releases, 2);
}

TEST_F(AnimationApiTests, PlayableConnectionsCheckValidityAndBounds)
{
    UsePlayableEngine();
    Ref<Playable> source = Playable::Create();
    Ref<Playable> mixer = Playable::Create();
    // Ports 0 and 1 of the mixer are now valid. The source gets no entry and so has no ports at
    // all.
    s_Engine.inputCountOf[mixer->m_UniqueId] = 2;

    // Ports -1, -1: only validity is checked.
    EXPECT_TRUE(Playable::Connect(source, mixer));
    // Each port is checked on its own: output -1 skips the check on the source, while input 1 is
    // tested against the mixer's two inputs.
    EXPECT_TRUE(Playable::Connect(source, mixer, -1, 1));
    EXPECT_EQ(s_Engine.connects, (std::vector<std::string>{"1->2 -1,-1", "1->2 -1,1"}));
    EXPECT_EQ(RaisedClass([&] { Playable::Connect(Playable::Create(false), mixer); }), "NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { Playable::Connect(nullptr, mixer); }), "NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { Playable::Connect(source, nullptr); }), "NullReferenceException");
    // Port 2 equals the count, the first value out of range.
    EXPECT_EQ(RaisedClass([&] { Playable::Connect(source, mixer, -1, 2); }), "IndexOutOfRangeException");
    // Input port 0 is fine for the mixer, so it is output port 0 that fails, checked against the
    // source's input count of 0.
    EXPECT_EQ(RaisedClass([&] { Playable::Connect(source, mixer, 0, 0); }), "IndexOutOfRangeException"); // the source has no inputs

    Playable::Disconnect(mixer, 1);
    EXPECT_EQ(s_Engine.connects.back(), "cut 2 1");
    // Disconnect does not take -1 as "any port" the way Connect does.
    EXPECT_EQ(RaisedClass([&] { Playable::Disconnect(mixer, -1); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { Playable::Disconnect(Playable::Create(false), 0); }), "NullReferenceException");
    // Two connects and one cut: each rejected call above raised before it reached the engine.
    EXPECT_EQ(s_Engine.connects.size(), 3u);

    EXPECT_EQ(mixer->GetInputWeight(1), 0.5f);
    // Raised gives the class name, a colon and the message, so the text before the first colon is
    // the class.
    const std::string beyond = Raised([&] { mixer->GetInputWeight(2); });
    EXPECT_EQ(beyond.substr(0, beyond.find(':')), "IndexOutOfRangeException");
    EXPECT_NE(beyond.find(" 2 "), std::string::npos) << beyond; // names the index
    EXPECT_NE(beyond.find("(2)"), std::string::npos) << beyond; // and the count
    EXPECT_EQ(RaisedClass([&] { mixer->GetInputWeight(-1); }), "IndexOutOfRangeException");
    EXPECT_EQ(RaisedClass([&] { mixer->SetInputWeight(-3, 1); }), "IndexOutOfRangeException");

    // The list is emptied before the engine fills it.
    ListRef<Ref<Playable>> inputs = New<System::Collections::Generic::List<Ref<Playable>>>();
    inputs->Add(source);
    inputs->Add(source);
    mixer->GetInputs(inputs);
    EXPECT_EQ(inputs->Count(), 1);
    EXPECT_EQ(inputs->At(0).Get(), nullptr);
}
