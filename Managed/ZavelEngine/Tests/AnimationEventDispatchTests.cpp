// Animation events reach script methods through the animation module's bridge: the argument is
// chosen by the handler's parameter, a handler the bridge cannot call is reported and skipped,
// and a handler that returns an enumerator runs as a coroutine of its behaviour.
#include <string>

#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixCoroutine.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/Transform.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace Deckhand
{
// Tight has the value of the test event's int parameter, so the int reaches Tie as a named
// enumerator and prints as 7.
enum class Knot : int32_t { Slack = 0, Tight = 7 };

// Handlers are called on script objects that know nothing of the fixture, so they report through
// this shared list. It lives for the whole process and must be cleared between events.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> s;
    return s;
}
void Note(const std::string& s) { Calls().push_back(s); }

// One handler for each kind of parameter. Those that can be called note their name and argument,
// so a test compares strings to see which handler ran and what it got.
struct Sailor : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Sailor);
    // Reads the flag while the handler runs, the only moment at which the dispatch should have it
    // set.
    void Wave() { Note(std::string("Wave forbidden=") + (IsDestroyImmediateForbidden() ? "1" : "0")); }
    void Count(int32_t n) { Note("Count " + std::to_string(n)); }
    void Tie(Knot k) { Note("Tie " + std::to_string(int32_t(k))); }
    void Shout(Ref<System::String> s) { Note("Shout " + (s.Get() ? s->ToUTF8() : std::string("null"))); }
    // std::to_string prints six decimals, so 0.5 becomes "0.500000" in the expected text.
    void Pull(float f) { Note("Pull " + std::to_string(f)); }
    // This note should not appear in the results: a bool parameter makes the handler uncallable.
    void Flag(bool) { Note("Flag"); }
    void Both(int32_t, float) { Note("Sailor.Both"); }
    // Raises a managed exception from inside the handler, to show that it stays with this
    // behaviour.
    void Snag(int32_t) { Vantix::Throw<System::InvalidOperationException>("rope snagged"); }
    void Steer(Ref<ZE::Transform> t) { Note(std::string("Steer ") + (t.Get() ? "transform" : "null")); }
    void Log(Ref<ZE::AnimationEvent> e)
    {
        // Puts the fields in one line, so a single comparison covers the whole record. Both
        // strings must be non-null here, which Event ensures by setting them.
        Note("Log " + e->m_FunctionName->ToUTF8() + " " + e->m_StringParameter->ToUTF8() + " " + std::to_string(e->m_IntParameter) +
             " source " + std::to_string(e->m_Source) + " clip " + std::to_string(e->m_AnimatorClipInfo.m_ClipInstanceID) +
             " loop " + std::to_string(e->m_AnimatorStateInfo.m_Loop) + " full " + std::to_string(e->m_AnimatorStateInfo.m_FullPath) +
             " name " + std::to_string(e->m_AnimatorStateInfo.m_Name) + " path " + std::to_string(e->m_AnimatorStateInfo.m_Path));
    }
    Ref<Iterator> Blink()
    {
        Note("Blink on");
        // The first part runs up to here during the event itself; the rest waits until the
        // coroutine is resumed in the next frame.
        co_yield nullptr;
        Note("Blink off");
    }
};
// Finds its handlers on its base class.
struct Bosun : Sailor
{
    VANTIX_OBJECT(Bosun);
};
// Another receiver on the same object: its "Both" takes one argument.
struct Mate : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Mate);
    void Both(int32_t n) { Note("Mate.Both " + std::to_string(n)); }
    // Notes its argument where Sailor's Snag throws, so the note proves that dispatch went on past
    // the exception.
    void Snag(int32_t n) { Note("Mate.Snag " + std::to_string(n)); }
};
} // namespace Deckhand

VANTIX_ENUM(Deckhand::Knot, "Assembly-CSharp.dll", "Deckhand", "Knot", Slack, Tight);
VANTIX_DEFINE(Deckhand::Sailor, ZE::CodeBehaviour, "Assembly-CSharp.dll", "Deckhand", "Sailor", kTypePublic)
{
    // A handler is entered here under its name, the one that events use. A new handler needs its
    // line here as well as its body.
    VANTIX_METHOD(Wave);
    VANTIX_METHOD(Count);
    VANTIX_METHOD(Tie);
    VANTIX_METHOD(Shout);
    VANTIX_METHOD(Pull);
    VANTIX_METHOD(Flag);
    VANTIX_METHOD(Both);
    VANTIX_METHOD(Snag);
    VANTIX_METHOD(Steer);
    VANTIX_METHOD(Log);
    VANTIX_METHOD(Blink);
}
VANTIX_DEFINE(Deckhand::Bosun, Deckhand::Sailor, "Assembly-CSharp.dll", "Deckhand", "Bosun", kTypePublic) {}
VANTIX_DEFINE(Deckhand::Mate, ZE::CodeBehaviour, "Assembly-CSharp.dll", "Deckhand", "Mate", kTypePublic)
{
    VANTIX_METHOD(Both);
    VANTIX_METHOD(Snag);
}

namespace
{
class AnimationEventDispatchTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        RegisterManagedClass<Deckhand::Sailor>();
        RegisterManagedClass<Deckhand::Bosun>();
        RegisterManagedClass<Deckhand::Mate>();
        // The bridge works only while these hooks are in place, so TearDown takes them out before
        // the base fixture goes down.
        InstallAnimationScriptingHooks();
        Deckhand::Calls().clear();
    }
    void TearDown() override
    {
        RemoveAnimationScriptingHooks();
        Deckhand::Calls().clear();
        CoreApiFixture::TearDown();
    }
    // Takes the event by value, so a test can reuse its own copy. Calls holds only this event's
    // notes on return, and the result is true even when no handler has the name, as "Missing"
    // shows.
    std::vector<std::string> Fire(Zavel::GameObject* go, AnimationEvent e, const AnimatorStateInfo* state = nullptr,
                                  const AnimatorClipInfo* clip = nullptr)
    {
        Deckhand::Calls().clear();
        EXPECT_TRUE(FireAnimationEvent(e, go->GetComponentAtIndex(0), state, clip));
        // Checks Fire's own copy, the one handed to the dispatch by reference.
        EXPECT_EQ(e.stateSender, nullptr) << "the links last only for the call";
        return Deckhand::Calls();
    }
    // Sets the string, int and float to different values, so a handler given the wrong one prints
    // something else. The object reference stays unset, which is why Steer gets null by default.
    static AnimationEvent Event(const char* name)
    {
        AnimationEvent e;
        e.functionName = name;
        e.data = "ahoy";
        e.intParameter = 7;
        e.floatParameter = 0.5f;
        return e;
    }
};
} // namespace

TEST_F(AnimationEventDispatchTest, TheArgumentFollowsTheHandlersParameter)
{
    Zavel::GameObject* go = MakeGameObject("Deck");
    Add<Deckhand::Bosun>(go, false); // disabled, and its handlers live on its base class
    struct Case { const char* function; const char* call; } cases[] = {
        {"Wave", "Wave forbidden=1"}, {"Count", "Count 7"}, {"Tie", "Tie 7"},
        {"Shout", "Shout ahoy"},      {"Pull", "Pull 0.500000"}, {"Steer", "Steer null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fire(go, Event(c.function)), std::vector<std::string>{c.call}) << c.function;
    EXPECT_FALSE(IsDestroyImmediateForbidden()) << "the previous setting is back";
    // A name no behaviour has is ignored without an error, unlike a handler that exists but cannot
    // be called.
    EXPECT_TRUE(Fire(go, Event("Missing")).empty());
    EXPECT_EQ(m_Log.Count("Failed to call AnimationEvent"), 0);

    // An object argument of the parameter's class arrives as its wrapper.
    AnimationEvent e = Event("Steer");
    e.objectReferenceParameter.m_InstanceID = go->GetTransformPtr()->GetInstanceID();
    EXPECT_EQ(Fire(go, e), std::vector<std::string>{"Steer transform"});
}

TEST_F(AnimationEventDispatchTest, AnEventRecordParameterGetsTheFilledRecord)
{
    Zavel::GameObject* go = MakeGameObject("Deck");
    Add<Deckhand::Sailor>(go);
    AnimatorStateInfo state;
    state.loop = 1;
    // The three hashes differ, so a swap between the full, name and path fields would show in the
    // line.
    state.fullPathHash = 11;
    state.shortNameHash = 22;
    state.pathHash = 33;
    AnimatorClipInfo clip;
    clip.clipInstanceID = 987654; // no such clip any more
    clip.weight = 1;
    // Passing a state makes the source 2, against 0 in the call without one. The clip id reads 0
    // and not 987654 because it no longer resolves to a clip.
    EXPECT_EQ(Fire(go, Event("Log"), &state, &clip), std::vector<std::string>{"Log Log ahoy 7 source 2 clip 0 loop 1 full 11 name 22 path 33"});
    EXPECT_EQ(Fire(go, Event("Log")), std::vector<std::string>{"Log Log ahoy 7 source 0 clip 0 loop 0 full 0 name 0 path 0"});
}

// A handler the bridge cannot call is reported with its method and class and skipped; the next
// behaviour still gets the event.
TEST_F(AnimationEventDispatchTest, UncallableHandlersAreReportedAndTheOthersStillCalled)
{
    Zavel::GameObject* go = MakeGameObject("Deck");
    // Added before Mate, so the failing handler is met first and Mate's note shows that the event
    // went on.
    Add<Deckhand::Sailor>(go);
    Add<Deckhand::Mate>(go);
    EXPECT_EQ(Fire(go, Event("Both")), std::vector<std::string>{"Mate.Both 7"});
    EXPECT_EQ(m_Log.Count("Failed to call AnimationEvent Both of class Sailor.\nThe function must have either 0 or 1 parameters"), 1);

    AnimationEvent wrongObject = Event("Steer");
    // The id is that of a live object, so the failure comes from its class and not from a missing
    // object. An unset reference would have passed null and called Steer.
    wrongObject.objectReferenceParameter.m_InstanceID = go->GetInstanceID(); // a game object, not a transform
    EXPECT_TRUE(Fire(go, wrongObject).empty());
    EXPECT_EQ(m_Log.Count("Failed to call AnimationEvent Steer of class Sailor."), 1);

    EXPECT_TRUE(Fire(go, Event("Flag")).empty()) << "bool is not an event argument";
    EXPECT_EQ(m_Log.Count("Failed to call AnimationEvent Flag of class Sailor."), 1);

    // A handler that throws is logged and the next behaviour still gets the event.
    EXPECT_EQ(Fire(go, Event("Snag")), std::vector<std::string>{"Mate.Snag 7"});
    // The exception's text is logged once, and the dispatch itself still returned true inside
    // Fire.
    EXPECT_EQ(m_Log.Count("rope snagged"), 1);
}

TEST_F(AnimationEventDispatchTest, AHandlerReturningAnEnumeratorRunsAsACoroutine)
{
    Zavel::GameObject* go = MakeGameObject("Deck");
    Add<Deckhand::Sailor>(go);
    // The event returns after the first part, so "Blink off" must not be there yet.
    EXPECT_EQ(Fire(go, Event("Blink")), std::vector<std::string>{"Blink on"});
    Deckhand::Calls().clear();
    // One frame resumes the coroutine after its null yield. The list was cleared before, so only
    // the second part is seen.
    Frame();
    EXPECT_EQ(Deckhand::Calls(), std::vector<std::string>{"Blink off"});
}
