// Messages by name (SendMessage, SendMessageUpwards, BroadcastMessage), value conversion of
// one-parameter calls, native messages, and delayed and repeating invokes.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"
#include "Runtime/Scripting/Tests/ScriptCallsTestSupport.h"

using namespace Vantix;
using CallsTest::Note;

namespace MessageTest
{
::Object* s_Victim = nullptr; // destroyed by "Kill"

// Formats with %g, so 0.5 becomes "0.5" and 3 becomes "3", where std::to_string would add six
// decimals. Only six significant digits survive, so expected values have to be short numbers.
std::string Number(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", v);
    return buffer;
}

// Holds one message method apart from Receiver, so a send of "Inherited" succeeds only if the
// lookup also goes through base classes.
struct ReceiverBase : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(ReceiverBase);
    void Inherited() { Note("inherited"); }
};

struct Receiver : ReceiverBase
{
    VANTIX_OBJECT(Receiver);
    // Tells several receivers apart in the log. An instance that did not come from AddReceiver
    // keeps 0, which is where the "0:Tick" entry comes from after a change of script class.
    VANTIX_FIELD(int32_t, tag) = 0;
    void Ping() { Note(std::to_string(tag) + ":Ping"); }
    // The Take methods log the value as it arrives, after conversion to the parameter type: a
    // boxed 2.9f sent here shows up as "int:2".
    void TakeInt(int32_t v) { Note("int:" + std::to_string(v)); }
    void TakeDouble(double v) { Note("double:" + Number(v)); }
    void TakeFloat(float v) { Note("float:" + Number(v)); }
    void TakeBool(bool v) { Note(std::string("bool:") + (v ? "true" : "false")); }
    void TakeString(Ref<System::String> s) { Note("string:" + Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s.Get()))); }
    void TakeTwo(int32_t, int32_t) { Note("two"); }
    // Listed with VANTIX_METHOD like the instance methods, so a failed send is due to its being
    // static and not to a missing entry.
    static void StaticPing() { Note("static"); }
    void Kill()
    {
        // Noted before the destruction, because the victim may be the GameObject that carries this
        // very receiver, and tag must be read while the instance is still in use.
        Note(std::to_string(tag) + ":Kill");
        ::Object* victim = s_Victim;
        // Cleared before the call, because the same message may go on to further receivers. Their
        // Kill then passes null instead of a pointer to an object that is already destroyed.
        s_Victim = nullptr;
        DestroyObjectImmediate(victim);
    }
    void Tick() { Note(std::to_string(tag) + ":Tick"); }
    void Tock() { Note(std::to_string(tag) + ":Tock"); }
    void OnApplicationQuit() { Note("OnApplicationQuit"); }
    void OnWillRenderObject() { Note("OnWillRenderObject"); }
    void OnLevelWasLoaded(int32_t level) { Note("OnLevelWasLoaded:" + std::to_string(level)); }
    void OnControllerColliderHit(Ref<ScriptingTest::GameObject>) { Note("OnControllerColliderHit"); }
    // The second entry appears only if the enumerator is resumed after its yield, which separates
    // a running coroutine from a plain call that drops the returned enumerator.
    Ref<Iterator> Routine()
    {
        Note("routine:0");
        co_yield nullptr;
        Note("routine:1");
    }
};

// Collision messages only: one 3D, one 2D.
struct Bumper : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Bumper);
    void OnCollisionEnter(Ref<System::Object>) { Note("OnCollisionEnter"); }
    void OnCollisionStay2D(Ref<System::Object>) { Note("OnCollisionStay2D"); }
};
// Has the 2D stay message alone, so its mask shows that family's bit by itself, whereas Bumper's
// mask combines two bits.
struct Skid : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Skid);
    void OnCollisionStay2D(Ref<System::Object>) { Note("OnCollisionStay2D"); }
};

// Shares the name "Ping" with Receiver but not "Tick".
struct Echo : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Echo);
    void Ping() { Note("echo:Ping"); }
};
} // namespace MessageTest

VANTIX_DEFINE(MessageTest::Echo, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "", "Echo", kTypePublic)
{
    VANTIX_METHOD(Ping);
}
VANTIX_DEFINE(MessageTest::Bumper, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "", "Bumper", kTypePublic)
{
    VANTIX_METHOD(OnCollisionEnter);
    VANTIX_METHOD(OnCollisionStay2D);
}
VANTIX_DEFINE(MessageTest::Skid, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "", "Skid", kTypePublic)
{
    VANTIX_METHOD(OnCollisionStay2D);
}
VANTIX_DEFINE(MessageTest::ReceiverBase, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "", "ReceiverBase", kTypePublic)
{
    VANTIX_METHOD(Inherited);
}
// Inherited is left out here because it is listed with ReceiverBase, which is named as the base in
// the second argument.
VANTIX_DEFINE(MessageTest::Receiver, MessageTest::ReceiverBase, "Assembly-CSharp.dll", "", "Receiver", kTypePublic)
{
    VANTIX_METHOD(Ping);
    VANTIX_METHOD(TakeInt);
    VANTIX_METHOD(TakeDouble);
    VANTIX_METHOD(TakeFloat);
    VANTIX_METHOD(TakeBool);
    VANTIX_METHOD(TakeString);
    VANTIX_METHOD(TakeTwo);
    VANTIX_METHOD(StaticPing);
    VANTIX_METHOD(Kill);
    VANTIX_METHOD(Tick);
    VANTIX_METHOD(Tock);
    VANTIX_METHOD(OnApplicationQuit);
    VANTIX_METHOD(OnWillRenderObject);
    VANTIX_METHOD(OnLevelWasLoaded);
    VANTIX_METHOD(OnControllerColliderHit);
    VANTIX_METHOD(Routine);
}

namespace
{
using MessageTest::Receiver;
typedef std::vector<std::string> Calls;

class MessageTests : public ScriptCallsFixture
{
protected:
    // s_Victim is a global that outlives the fixture. Without the reset, a test that ends before
    // its Kill runs would leave a stale pointer for the next one.
    void TearDown() override
    {
        MessageTest::s_Victim = nullptr;
        ScriptCallsFixture::TearDown();
    }
    // Add returns the engine-side behaviour, while tag is a field of the managed instance, hence
    // the step through GetInstance. The cast is valid only because the script class is Receiver.
    CodeBehaviour* AddReceiver(GameObject* go, int tag)
    {
        CodeBehaviour* b = Add<Receiver>(go);
        reinterpret_cast<Receiver*>(b->GetInstance())->tag = tag;
        return b;
    }
    // Makes a new managed string on each call. Scheduling with one Name("Tick") and asking with
    // another therefore shows that invokes are matched by their text and not by string identity.
    ScriptingStringArg Name(const char* text)
    {
        ScriptingStringArg arg;
        arg.Set(Scripting::NewString(text));
        return arg;
    }
};

TEST_F(MessageTests, SendMessageReachesEveryReceiverOfTheGameObjectOnly)
{
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", root);
    AddReceiver(root, 1);
    AddReceiver(root, 2);
    AddReceiver(child, 3);
    EXPECT_TRUE(SendMessageStd(*root, "Ping", nullptr));
    // Receivers on one GameObject are called in the order they were added. The child's "3:Ping" is
    // absent because a plain send does not go down the hierarchy.
    EXPECT_EQ(TakeLog(), (Calls{"1:Ping", "2:Ping"}));

    // A missing receiver gives false: the binding reports it when the caller requires one.
    struct Case
    {
        const char* name;
        bool found;
        Calls log;
    } cases[] = {
        {"Inherited", true, {"inherited", "inherited"}},
        {"StaticPing", false, {}}, // static methods are not messages
        {"Nothing", false, {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SendMessageToGameObject(*root, c.name, nullptr), c.found) << c.name;
        // TakeLog also empties the log, so each case is compared only with its own calls.
        // "Inherited" is noted twice because both receivers on root answer.
        EXPECT_EQ(TakeLog(), c.log) << c.name;
    }

    // An inactive GameObject delivers nothing and reports false, although its receivers do have
    // the method.
    root->SetActive(false);
    EXPECT_FALSE(SendMessageToGameObject(*root, "Ping", nullptr));
    EXPECT_TRUE(TakeLog().empty());
}

// Methods found by name are remembered per script class, misses too: names interleaved over two
// classes, and a behaviour whose script changes, still reach the right method or none.
TEST_F(MessageTests, MethodsFoundByNameFollowEachBehavioursScriptClass)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* receiver = AddReceiver(go, 1);
    CodeBehaviour* echo = Add<MessageTest::Echo>(go);
    struct Step
    {
        const char* name;
        bool found;
        Calls log;
    } steps[] = {
        {"Ping", true, {"1:Ping", "echo:Ping"}}, {"Tick", true, {"1:Tick"}}, {"Nothing", false, {}},
        {"Ping", true, {"1:Ping", "echo:Ping"}}, {"Tick", true, {"1:Tick"}},
    };
    // The second round repeats names after "Nothing" has missed. "Tick" is a hit for Receiver and
    // a miss for Echo on the same GameObject, so a result stored by name alone would give one of
    // the two a wrong answer.
    for (const Step& step : steps)
    {
        EXPECT_EQ(SendMessageToGameObject(*go, step.name, nullptr), step.found) << step.name;
        EXPECT_EQ(TakeLog(), step.log) << step.name;
    }

    // The behaviour that just missed "Tick" as an Echo now has to find it as a Receiver, so the
    // earlier miss must not stick to the behaviour.
    echo->SetScriptingClass(ManagedClass<Receiver>());
    EXPECT_TRUE(SendMessageToGameObject(*go, "Tick", nullptr));
    EXPECT_EQ(TakeLog(), (Calls{"1:Tick", "0:Tick"}));
    // Two behaviours with the same script class must resolve a name to the same method, whatever
    // class one of them had before.
    EXPECT_EQ(ScriptCalls::FindMethod(*echo, "Ping"), ScriptCalls::FindMethod(*receiver, "Ping"));
}

TEST_F(MessageTests, UpwardsAndBroadcastWalkTheHierarchy)
{
    GameObject* root = MakeGameObject("root");
    GameObject* middle = MakeGameObject("middle", root);
    GameObject* leaf = MakeGameObject("leaf", middle);
    GameObject* sibling = MakeGameObject("sibling", root);
    AddReceiver(root, 1);
    AddReceiver(middle, 2);
    AddReceiver(leaf, 3);
    AddReceiver(sibling, 4);

    EXPECT_TRUE(SendMessageUpwardsStd(*leaf, "Ping", nullptr));
    // Nearest object first, then each parent. The sibling is not on the path from leaf to root, so
    // 4 is missing.
    EXPECT_EQ(TakeLog(), (Calls{"3:Ping", "2:Ping", "1:Ping"}));
    EXPECT_TRUE(BroadcastMessageStd(*root, "Ping", nullptr));
    // The walk is depth first with parents before children: leaf (3) comes before sibling (4),
    // where a walk level by level would give 1, 2, 4, 3.
    EXPECT_EQ(TakeLog(), (Calls{"1:Ping", "2:Ping", "3:Ping", "4:Ping"}));
    EXPECT_FALSE(BroadcastMessageStd(*root, "Nothing", nullptr));
    EXPECT_FALSE(SendMessageUpwardsStd(*leaf, "Nothing", nullptr));

    // The root's receiver destroys a child that the broadcast has not reached yet: it is skipped.
    MessageTest::s_Victim = sibling;
    EXPECT_TRUE(BroadcastMessageStd(*root, "Kill", nullptr));
    EXPECT_EQ(TakeLog(), (Calls{"1:Kill", "2:Kill", "3:Kill"}));
}

TEST_F(MessageTests, AReceiverThatDestroysItsGameObjectEndsTheWalk)
{
    GameObject* go = MakeGameObject("go");
    AddReceiver(go, 1);
    AddReceiver(go, 2);
    // The victim is the GameObject being walked. Its second receiver goes with it, so only
    // "1:Kill" is logged, yet the send still returns true because one receiver was reached.
    MessageTest::s_Victim = go;
    EXPECT_TRUE(SendMessageStd(*go, "Kill", nullptr));
    EXPECT_EQ(TakeLog(), (Calls{"1:Kill"}));
}

TEST_F(MessageTests, ABroadcastWhoseReceiverDestroysItsGameObjectStopsThere)
{
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", root);
    AddReceiver(root, 1);
    AddReceiver(child, 2);
    // Destroying root takes the child along, so the broadcast must not touch the child list again
    // after the first call.
    MessageTest::s_Victim = root;
    EXPECT_TRUE(BroadcastMessageStd(*root, "Kill", nullptr));
    EXPECT_EQ(TakeLog(), (Calls{"1:Kill"}));
}

TEST_F(MessageTests, AReceiverThatDestroysAnotherObjectLetsTheWalkGoOn)
{
    GameObject* go = MakeGameObject("go");
    AddReceiver(go, 1);
    AddReceiver(go, 2);
    // The counterpart to the tests above: destroying an unrelated object must not end the walk.
    // The second receiver finds s_Victim already null and still logs its call.
    MessageTest::s_Victim = MakeGameObject("other");
    EXPECT_TRUE(SendMessageStd(*go, "Kill", nullptr));
    EXPECT_EQ(TakeLog(), (Calls{"1:Kill", "2:Kill"}));
}

TEST_F(MessageTests, OneValueIsConvertedToTheParameterType)
{
    GameObject* go = MakeGameObject("go");
    AddReceiver(go, 1);
    // Fractions are cut toward zero, so 2.9f gives 2 and -2.9 gives -2, and 1e300 is held at the
    // largest int32_t. An int for a bool parameter leaves an extra "InvokeMember" entry, so that
    // pair takes another route than the rest.
    struct Case
    {
        const char* method;
        ScriptingObjectPtr value;
        Calls log;
    } cases[] = {
        {"TakeInt", Box<int32_t>(7), {"int:7"}},
        {"TakeInt", Box<float>(2.9f), {"int:2"}},
        {"TakeInt", Box<double>(-2.9), {"int:-2"}},
        {"TakeInt", Box<double>(1e300), {"int:2147483647"}},
        {"TakeDouble", Box<int32_t>(3), {"double:3"}},
        {"TakeDouble", Box<float>(0.5f), {"double:0.5"}},
        {"TakeFloat", Box<double>(1.25), {"float:1.25"}},
        {"TakeFloat", Box<int32_t>(4), {"float:4"}},
        {"TakeString", reinterpret_cast<ScriptingObjectPtr>(Scripting::NewString("fare")), {"string:fare"}},
        {"TakeBool", Box<int32_t>(1), {"InvokeMember:TakeBool", "bool:true"}},
        {"Ping", Box<int32_t>(5), {"1:Ping"}}, // a value for a parameterless method is dropped
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(SendMessageToGameObject(*go, c.method, c.value)) << c.method;
        EXPECT_EQ(TakeLog(), c.log) << c.method;
    }

    LogRecorder log;
    // True means that a method of that name was found, not that it ran. A wrong parameter count
    // logs a message and skips the call, which the empty call log below confirms.
    EXPECT_TRUE(SendMessageToGameObject(*go, "TakeTwo", Box<int32_t>(1)));
    EXPECT_EQ(log.Count("Calling function TakeTwo with 1 parameter but the function requires 2."), 1);
    EXPECT_TRUE(SendMessageToGameObject(*go, "TakeInt", nullptr));
    EXPECT_EQ(log.Count("Calling function TakeInt with no parameters but the function requires 1."), 1);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(MessageTests, AMessageMethodReturningAnEnumeratorRunsAsACoroutine)
{
    GameObject* go = MakeGameObject("go");
    AddReceiver(go, 1);
    EXPECT_TRUE(SendMessageToGameObject(*go, "Routine", nullptr));
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"routine:0", "routine:1"}));
}

TEST_F(MessageTests, NativeMessagesHonourTheDisabledOption)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddReceiver(go, 1);
    MessageData none;
    ScriptCalls::ForwardNativeMessage(b, kOnApplicationQuit.id, none);
    MessageData level = MessageData::Int(3);
    ScriptCalls::ForwardNativeMessage(b, kOnLevelWasLoaded.id, level);
    b->SetEnabled(false);
    ScriptCalls::ForwardNativeMessage(b, kOnWillRenderObject.id, none); // not sent to disabled behaviours
    // The same disabled behaviour still gets this message, so the disabled rule belongs to each
    // message and not to the behaviour as a whole.
    ScriptCalls::ForwardNativeMessage(b, kOnApplicationQuit.id, none);
    EXPECT_EQ(TakeLog(), (Calls{"OnApplicationQuit", "OnLevelWasLoaded:3", "OnApplicationQuit"}));
    // Receiver also has quit, level and controller-hit methods, but among its messages only
    // OnWillRenderObject adds a bit to the mask.
    EXPECT_EQ(ScriptCalls::GetSupportedMessages(*b), (uint32_t)kSupportsWillRenderObject);
    EXPECT_TRUE(ScriptCalls::WillHandleNativeMessage(b, kOnApplicationQuit.id, none));
    EXPECT_FALSE(ScriptCalls::WillHandleNativeMessage(b, kOnBecameVisible.id, none));

    // A managed object of an unrelated class is refused before the call.
    LogRecorder log;
    MessageData hit;
    // The kind is the one for managed objects, so what is refused is the class of the object: a
    // string where the method takes a GameObject.
    hit.kind = kMessageManagedObject;
    hit.managedObject = Scripting::NewString("not a game object");
    ScriptCalls::ForwardNativeMessage(b, kOnControllerColliderHit.id, hit);
    EXPECT_EQ(log.Count("OnControllerColliderHit couldn't be called because the expected parameter GameObject doesn't match"), 1);
    EXPECT_TRUE(TakeLog().empty());
}

// Collision messages reach disabled behaviours too, and each collision family sets its own bit.
TEST_F(MessageTests, CollisionMessagesIgnoreTheEnabledFlagAndSetTheirMaskBits)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* bumper = Add<MessageTest::Bumper>(go);
    CodeBehaviour* skid = Add<MessageTest::Skid>(go);
    EXPECT_EQ(ScriptCalls::GetSupportedMessages(*bumper), (uint32_t)(kSupportsCollisionEnterExit | kSupportsCollision2D));
    // The literal fixes the value of the bit itself. A renumbered constant would still pass the
    // comparison above but fail here.
    EXPECT_EQ(ScriptCalls::GetSupportedMessages(*skid), 0x100u);

    bumper->SetEnabled(false);
    for (const NativeMessage* message : {&kOnCollisionEnter, &kOnCollisionStay2D})
    {
        MessageData hit;
        // Taken from the message description, so the data always has the kind that this message
        // declares.
        hit.kind = message->parameterKind;
        hit.managedObject = Scripting::NewString("contact");
        ScriptCalls::ForwardNativeMessage(bumper, message->id, hit);
    }
    EXPECT_EQ(TakeLog(), (Calls{"OnCollisionEnter", "OnCollisionStay2D"}));
}

TEST_F(MessageTests, InvokesRunLaterRepeatAndCancelByName)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddReceiver(go, 1);
    // The first number is the delay and the second the repeat rate: Tick runs once after 0.5
    // seconds, while Tock is due at once and then every 0.5 seconds.
    ScheduleInvoke(*b, Name("Tick"), 0.5f, 0.0f);
    ScheduleInvoke(*b, Name("Tock"), 0.0f, 0.5f);
    EXPECT_TRUE(IsInvokingByName(*b, Name("Tick")));
    EXPECT_FALSE(IsInvokingByName(*b, Name("Ping")));
    Frame(0.25f);
    Frame(0.25f);
    // Two frames of 0.25 move the time by 0.5, which is enough for Tock's first call, then Tick's
    // delay and one repeat of Tock.
    EXPECT_EQ(TakeLog(), (Calls{"1:Tock", "1:Tick", "1:Tock"}));
    EXPECT_FALSE(IsInvokingByName(*b, Name("Tick"))); // ran once and is gone

    CancelInvokeByName(*b, Name("Tick")); // nothing pending of that name: Tock stays
    EXPECT_TRUE(IsInvokingByName(*b, Name("Tock")));
    CancelInvokeByName(*b, Name("Tock"));
    EXPECT_FALSE(IsInvokingAny(*b));

    // A method that takes parameters is never called; rate 0 runs once, a small rate repeats.
    ScheduleInvoke(*b, Name("TakeInt"), 0.0f, 0.0f);
    ScheduleInvoke(*b, Name("Ping"), 0.0f, 0.0f);
    ScheduleInvoke(*b, Name("Tick"), 0.0f, 0.0001f);
    Frame(0.25f);
    Frame(0.25f);
    // Kept in a variable because taking the log empties it and three counts read it.
    Calls log = TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "1:Ping"), 1);
    // A lower bound, because the rate is far smaller than a frame and the test does not fix how
    // many repeats one frame may run.
    EXPECT_GE(std::count(log.begin(), log.end(), "1:Tick"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "int:0"), 0);
    EXPECT_TRUE(IsInvokingByName(*b, Name("Tick")));
    CancelAllInvokes(*b);
    EXPECT_FALSE(IsInvokingAny(*b));
}

TEST_F(MessageTests, ARepeatRateAtOrBelowTheLimitRaisesAndSchedulesNothing)
{
    GameObject* go = MakeGameObject("go");
    CodeBehaviour* b = AddReceiver(go, 1);
    // The limit itself, a negative rate and NaN. NaN compares false with everything, so a plain
    // "rate <= limit" check would let it through. A rate of 0 is not in the list because it means
    // a single call.
    for (float rate : {0.00001f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        bool raised = false;
        try
        {
            ScheduleInvoke(*b, Name("Tick"), 0.0f, rate);
        }
        catch (const ManagedException& e)
        {
            raised = true;
            EXPECT_NE(e.Message().find("Invoke repeat rate has to be larger than 0.00001F)"), std::string::npos);
        }
        EXPECT_TRUE(raised) << rate;
    }
    // The rate has to be checked before anything is queued, otherwise a refused call would leave
    // an invoke pending.
    EXPECT_FALSE(IsInvokingAny(*b));
}
} // namespace
