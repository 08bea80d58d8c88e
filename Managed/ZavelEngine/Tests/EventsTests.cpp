// Serializable events: persistent listeners resolved by reflection, runtime listeners, order,
// re-entrant changes and the argument checks of listener calls.
#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"
#include "Managed/ZavelEngine/Tests/DiagnosticsTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Vantix;
using namespace ZavelEngine::Events;
using ZavelEngine::StringRef;

namespace EventsTest
{
// The log all listeners write to, in call order.
struct Journal : System::Object
{
    VANTIX_OBJECT(Journal);
    VANTIX_FIELD(ListRef<StringRef>, lines);
    // Appends to the list that the fixture's SetUp assigns; a Journal has no list of its own, so
    // writing before that assignment would go through a null reference.
    void Write(const std::string& s) { lines->Add(Str(s.c_str())); }
};

// An engine object: persistent listeners target engine objects.
struct Base : ZavelEngine::Object
{
    VANTIX_OBJECT(Base);
    // Declared here so that Hidden and the methods of Receiver share one field; it has to be set
    // before any listener runs, because each writing method uses it unchecked.
    VANTIX_FIELD(Ref<Journal>, journal);

private:
    void Hidden(int32_t n) { journal->Write("hidden " + std::to_string(n)); } // private, in a base class
};

// The usual listener target. Its writing methods put a distinct word and their argument into the
// journal, so one comparison of lines shows which methods ran, in what order and with which
// values.
struct Receiver : Base
{
    VANTIX_OBJECT(Receiver);
    void Ping() { journal->Write("ping"); }
    void Count(int32_t n) { journal->Write("count " + std::to_string(n)); }
    // std::to_string prints a float with six decimals, so 0.5f is logged as "scale 0.500000".
    void Scale(float f) { journal->Write("scale " + std::to_string(f)); }
    void Name(StringRef s) { journal->Write("name " + (s.Get() != nullptr ? s->ToUTF8() : std::string("null"))); }
    void Flag(bool b) { journal->Write(b ? "flag on" : "flag off"); }
    void Pair(StringRef a, StringRef b) { journal->Write("pair " + a->ToUTF8() + " " + b->ToUTF8()); }
    // Logs null as its own line, which lets a test tell a listener called with a rejected object
    // from one not called at all.
    void Take(Ref<Receiver> r) { journal->Write(r.Get() != nullptr ? "took receiver" : "took null"); }
    // Throws before anything is written, so a run that stops here leaves the journal empty.
    void Fail() { Throw<System::InvalidOperationException>("listener failed"); }
    void WrongKind(StringRef) {} // asked for as int: differs in primitive-ness
    static void Shout(int32_t) {}
};

// Derives from System::Object and is unrelated to Receiver, which makes it an object argument of
// the wrong type for Take.
struct Other : System::Object
{
    VANTIX_OBJECT(Other);
};

// An engine object whose native side the test binds and destroys by hand.
struct Meter : ZavelEngine::Object
{
    // A new Meter has a null m_CachedPtr and therefore counts as destroyed until a test points it
    // at something.
    VANTIX_OBJECT(Meter);
    VANTIX_FIELD(Ref<Journal>, journal);
    void Tick() { journal->Write("tick"); }
};
} // namespace EventsTest

VANTIX_DEFINE(EventsTest::Journal, System::Object, "Assembly-CSharp.dll", "EventsTest", "Journal", kTypePublic) {}
VANTIX_DEFINE(EventsTest::Base, ZavelEngine::Object, "Assembly-CSharp.dll", "EventsTest", "Base", kTypePublic)
{
    // Registered on Base and not repeated for Receiver, so a lookup that starts at a Receiver has
    // to climb to the base class and accept a private method to find it.
    b.template Method<&VantixSelf::Hidden>("Hidden", kMethodPrivate);
}
VANTIX_DEFINE(EventsTest::Receiver, EventsTest::Base, "Assembly-CSharp.dll", "EventsTest", "Receiver", kTypePublic)
{
    // Listeners name their method by string, so a method must be registered in this block to be
    // found; "Missing" in the tests below has no entry here.
    VANTIX_METHOD(Ping);
    VANTIX_METHOD(Count);
    VANTIX_METHOD(Scale);
    VANTIX_METHOD(Name);
    VANTIX_METHOD(Flag);
    VANTIX_METHOD(Pair);
    VANTIX_METHOD(Take);
    VANTIX_METHOD(Fail);
    VANTIX_METHOD(WrongKind);
    VANTIX_METHOD(Shout);
}
VANTIX_DEFINE(EventsTest::Other, System::Object, "Assembly-CSharp.dll", "EventsTest", "Other", kTypePublic) {}
VANTIX_DEFINE(EventsTest::Meter, ZavelEngine::Object, "Assembly-CSharp.dll", "EventsTest", "Meter", kTypePublic)
{
    VANTIX_METHOD(Tick);
}

namespace
{
// Gives each test a fresh journal and a receiver that counts as alive. Tests add listeners, invoke
// the event and then compare what Lines returns.
class EventsFixture : public DiagnosticsTest
{
protected:
    void SetUp() override
    {
        DiagnosticsTest::SetUp();
        journal = New<EventsTest::Journal>();
        journal->lines = New<System::Collections::Generic::List<StringRef>>();
        receiver = New<EventsTest::Receiver>();
        receiver->journal = journal.Get();
        // A persistent listener whose target has a null native pointer is skipped, so without this
        // line the listeners aimed at the receiver would stay silent.
        receiver->m_CachedPtr = &s_ReceiverNative; // alive as long as the test runs
    }
    // Copies the lines and empties the journal, so each expectation covers just what was written
    // since the previous call.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < journal->lines->Count(); ++i)
            out.push_back(journal->lines->At(i)->ToUTF8());
        journal->lines->Clear();
        return out;
    }
    void TearDown() override
    {
        // The pointer leads to a plain int and not to a native object, so it is dropped before the
        // base fixture tears down while the receiver still exists.
        receiver->m_CachedPtr = nullptr;
        DiagnosticsTest::TearDown();
    }
    // Puts an entry straight into the event's persistent list, as loaded data would. The tests do
    // this before the first Invoke, because the calls resolved then are kept until the data is
    // read again.
    Ref<PersistentListener> Listener(Ref<SerializedEventBase> e, const char* method, PersistentListenerMode mode, Ref<ZavelEngine::Object> target = nullptr)
    {
        Ref<PersistentListener> l = New<PersistentListener>();
        // A null target means the receiver, so a listener without a target cannot be made through
        // this parameter; a test that wants one clears m_Instance afterwards.
        l->m_Instance = target.Get() != nullptr ? target : Ref<ZavelEngine::Object>(receiver.Get());
        l->m_MethodName = Str(method);
        l->m_Mode = mode;
        // The list holds the same object that is returned, so callers can still set arguments,
        // call state or target on the result before the event resolves it.
        e->PersistentListeners()->m_Entries->Add(l);
        return l;
    }
    Root<EventsTest::Journal> journal;
    Root<EventsTest::Receiver> receiver;
    static inline int s_ReceiverNative = 0; // stands for the receiver's native object
};

using IntEvent = SerializedEventT<int32_t>;
using StringEvent = SerializedEventT<StringRef>;
} // namespace

TEST_F(EventsFixture, PersistentListenersComeFirstThenRuntimeOnesInOrder)
{
    Ref<IntEvent> e = New<IntEvent>();
    Ref<EventsTest::Journal> j = journal.Get();
    auto runtime = System::Delegate<void(int32_t)>::From([j](int32_t n) { j->Write("runtime " + std::to_string(n)); });
    e->AddListener(runtime);
    // Added between the two runtime registrations and still expected first: the order is
    // persistent before runtime, not the order of adding.
    Listener(e, "Count", PersistentListenerMode::EventDefined);
    e->AddListener(runtime); // added twice: called twice
    e->Invoke(5);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"count 5", "runtime 5", "runtime 5"}));

    e->RemoveListener(runtime); // both entries go
    e->Invoke(6);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"count 6"}));

    e->AddListener(runtime);
    e->RemoveAllListeners(); // runtime ones only
    e->Invoke(7);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"count 7"}));
    // The stored name carries the generic class with its count of type arguments, `1, but not the
    // argument type int32_t itself.
    EXPECT_EQ(e->m_TypeName->ToUTF8(), "ZavelEngine.Events.SerializedEvent`1, ZavelEngine, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
}

TEST_F(EventsFixture, ModesPassStoredArgumentsWhateverTheEventPasses)
{
    Ref<IntEvent> e = New<IntEvent>();
    // The event is invoked with 99 below, and 99 must appear in no line: Void passes nothing and
    // the other modes pass what is stored in m_Arguments.
    Listener(e, "Ping", PersistentListenerMode::Void);
    Listener(e, "Count", PersistentListenerMode::Int)->m_Arguments->m_IntArgument = 7;
    Listener(e, "Scale", PersistentListenerMode::Float)->m_Arguments->m_FloatArgument = 0.5f;
    Listener(e, "Name", PersistentListenerMode::String)->m_Arguments->m_StringArgument = Str("cab");
    Listener(e, "Flag", PersistentListenerMode::Bool)->m_Arguments->m_BoolArgument = true;
    Ref<PersistentListener> obj = Listener(e, "Take", PersistentListenerMode::Object);
    obj->m_Arguments->m_ObjectArgument = receiver.Get();
    obj->m_Arguments->m_ObjectArgumentAssemblyTypeName = Str("EventsTest.Receiver, Assembly-CSharp, Version=1.2.3.4, Culture=neutral, PublicKeyToken=null");
    // Cuts the type name after the assembly's simple name, dropping version, culture and key
    // token, so the type can be looked up whatever version the data was saved with.
    obj->m_Arguments->OnAfterDeserialize();
    EXPECT_EQ(obj->m_Arguments->m_ObjectArgumentAssemblyTypeName->ToUTF8(), "EventsTest.Receiver, Assembly-CSharp");
    Ref<PersistentListener> wrongObject = Listener(e, "Take", PersistentListenerMode::Object);
    // The stored object is not of the named type, so it is replaced by null and the listener still
    // runs, giving "took null" as the last line.
    wrongObject->m_Arguments->m_ObjectArgument = New<EventsTest::Other>();
    wrongObject->m_Arguments->m_ObjectArgumentAssemblyTypeName = Str("EventsTest.Receiver, Assembly-CSharp");

    e->Invoke(99);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ping", "count 7", "scale 0.500000", "name cab", "flag on", "took receiver", "took null"}));
}

TEST_F(EventsFixture, ListenersThatCannotResolveAreSkippedSilently)
{
    Ref<IntEvent> e = New<IntEvent>();
    Listener(e, "Shout", PersistentListenerMode::Int);     // static: never found
    Listener(e, "WrongKind", PersistentListenerMode::Int); // string parameter asked for as int
    Listener(e, "Missing", PersistentListenerMode::Void);
    Listener(e, "", PersistentListenerMode::Void);
    // The method exists and takes no arguments, so the mode number alone is what makes this entry
    // fail.
    Listener(e, "Ping", static_cast<PersistentListenerMode>(9));
    Listener(e, "Ping", PersistentListenerMode::Void)->m_CallState = ListenerCallState::Off;
    Listener(e, "Ping", PersistentListenerMode::Void)->m_CallState = ListenerCallState::EditorAndRuntime; // as on
    Listener(e, "Hidden", PersistentListenerMode::EventDefined); // private, declared in the base class
    Ref<PersistentListener> noTarget = Listener(e, "Ping", PersistentListenerMode::Void);
    noTarget->m_Instance = nullptr;
    // Of the nine entries two run: the Ping with EditorAndRuntime, and Hidden, which receives the
    // event's own 3.
    e->Invoke(3);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ping", "hidden 3"}));
    EXPECT_TRUE(Logged().empty());
}

TEST_F(EventsFixture, ResolvedOnceUntilTheDataIsReadAgain)
{
    Ref<IntEvent> e = New<IntEvent>();
    Ref<PersistentListener> l = Listener(e, "Ping", PersistentListenerMode::Void);
    e->Invoke(1);
    // Name and mode both change after the first invocation, yet the second still logs "ping" and
    // not "count 2", because the event uses the call it has already built.
    l->m_MethodName = Str("Count");
    l->m_Mode = PersistentListenerMode::EventDefined;
    e->Invoke(2); // still the resolved call
    // The data was read again: the serializer calls the after-load callback through the interface.
    RtClass* receiverClass = ClassOf<ZavelEngine::ISerializationCallbackReceiver>();
    RtObject* self = reinterpret_cast<RtObject*>(e.Get());
    ASSERT_TRUE(rt_class_is_subclass_of(self->klass, receiverClass, 1));
    // The interface only declares the method, so the virtual lookup finds the implementation
    // belonging to this object's class, and that is what gets invoked.
    RtMethod* after = rt_object_get_virtual_method(self, rt_class_get_method_from_name(receiverClass, "OnAfterDeserialize", 0));
    ASSERT_NE(after, nullptr);
    // The runtime call reports a managed exception through this pointer, so it has to be checked
    // by hand afterwards.
    RtObject* exception = nullptr;
    rt_api_runtime_invoke(after, self, nullptr, &exception);
    EXPECT_EQ(exception, nullptr);
    e->Invoke(3);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ping", "ping", "count 3"}));
}

TEST_F(EventsFixture, ListenersAddedOrRemovedDuringAnInvocationTakeEffectNextTime)
{
    Ref<SerializedEvent> e = New<SerializedEvent>();
    Ref<EventsTest::Journal> j = journal.Get();
    auto late = System::Delegate<void()>::From([j] { j->Write("late"); });
    auto second = System::Delegate<void()>::From([j] { j->Write("second"); });
    // Declared after the other two because it captures them. While it runs it adds one listener
    // and removes another that the current walk has not reached yet.
    auto first = System::Delegate<void()>::From([j, e, late, second] {
        j->Write("first");
        e->AddListener(late);
        e->RemoveListener(Ref<System::Object>(second->_target.Get()), ZavelEngine::ReflectionUtility::GetMethodInfo(second));
    });
    e->AddListener(first);
    e->AddListener(second);
    e->Invoke();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"first", "second"})); // removed, but already in this walk
    // The list now holds first and late. Taking first out keeps it from adding late again, so the
    // next walk logs a single "late".
    e->RemoveListener(Ref<System::Object>(first->_target.Get()), ZavelEngine::ReflectionUtility::GetMethodInfo(first));
    e->Invoke();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"late"}));
}

TEST_F(EventsFixture, AListenerExceptionStopsTheInvocation)
{
    Ref<SerializedEvent> e = New<SerializedEvent>();
    Listener(e, "Fail", PersistentListenerMode::Void);
    // Placed after the failing listener: the empty journal shows that the exception left Invoke
    // before this entry was reached.
    Listener(e, "Ping", PersistentListenerMode::Void);
    EXPECT_THROW(e->Invoke(), ManagedException);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(EventsFixture, CallsCheckTheirArguments)
{
    // The lookup goes by target, name and parameter types together, and the method it returns is
    // what the calls below are built from.
    const RtMethod* count = SerializedEventBase::GetValidMethodInfo(receiver.Get(), Str("Count"), {ClassOf<int32_t>()});
    ASSERT_NE(count, nullptr);
    Ref<TypedListenerCall> call = TypedListenerCall::Create(receiver.Get(), count, {ClassOf<int32_t>()});
    auto args = [](std::initializer_list<Ref<System::Object>> v) {
        auto a = System::Array<Ref<System::Object>>::New(static_cast<int64_t>(v.size()));
        int32_t i = 0;
        for (const auto& x : v)
            a->Data()[i++] = x;
        return a;
    };
    const Ref<System::Object> two = BoxArgument<int32_t>(2);
    // gc-visible: a local table of cases
    const struct
    {
        const char* what;
        ObjectArray args;
        // True expects an ArgumentException from the check of the array, false a
        // NullReferenceException from unboxing null as an int; each case must raise exactly one of
        // the two.
        bool argumentError;
    } cases[] = {
        {"two elements", args({two, two}), true},
        {"none", args({}), true},
        {"wrong type", args({Str("x")}), true},
        {"null for an int", args({nullptr}), false}, // passes the check, fails the conversion
    };
    for (const auto& c : cases)
    {
        try
        {
            call->Invoke(c.args);
            ADD_FAILURE() << c.what;
        }
        catch (const ManagedException& e)
        {
            EXPECT_EQ(e.Is<System::ArgumentException>(), c.argumentError) << c.what;
            EXPECT_EQ(e.Is<System::NullReferenceException>(), !c.argumentError) << c.what;
        }
    }
    // The same call object still works after the four failures, and the single line "count 2"
    // shows that none of them reached Count.
    call->Invoke(args({two}));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"count 2"}));

    // Construction: null target, then null method; a method of other parameters does not fit.
    auto raises = [](auto f) {
        try
        {
            f();
        }
        catch (const ManagedException& e)
        {
            // In .NET an ArgumentNullException is also an ArgumentException, so the narrower type
            // is asked for first. The results are 1 for a null argument, 2 for another bad
            // argument, 3 for other exceptions and 0 for none.
            return e.Is<System::ArgumentNullException>() ? 1 : e.Is<System::ArgumentException>() ? 2 : 3;
        }
        return 0;
    };
    EXPECT_EQ(raises([&] { TypedListenerCall::Create(nullptr, count, {ClassOf<int32_t>()}); }), 1);
    EXPECT_EQ(raises([&] { TypedListenerCall::Create(receiver.Get(), nullptr, {ClassOf<int32_t>()}); }), 1);
    EXPECT_EQ(raises([&] { TypedListenerCall::Create(receiver.Get(), count, {ClassOf<float>()}); }), 2);
    // ListenerCall is the form without parameters, so a method taking one int is refused just as a
    // float signature is above.
    EXPECT_EQ(raises([&] { ListenerCall::Create(receiver.Get(), count); }), 2);
    EXPECT_THROW(New<StringEvent>()->RemoveListener(nullptr), ManagedException);
}

TEST_F(EventsFixture, TwoArgumentEventsPassBothThrough)
{
    using PairEvent = SerializedEventT<StringRef, StringRef>;
    Ref<PairEvent> e = New<PairEvent>();
    Listener(e, "Pair", PersistentListenerMode::EventDefined);
    e->Invoke(Str("a"), Str("b"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"pair a b"}));
    // The text is the type name twice with a space between, and `2 stands for the two type
    // arguments.
    EXPECT_EQ(e->ToString()->ToUTF8(), "ZavelEngine.Events.SerializedEvent`2 ZavelEngine.Events.SerializedEvent`2");
}

TEST_F(EventsFixture, DestroyedEngineObjectTargets)
{
    static int native = 0; // stands for the native object while the wrapper is bound
    Ref<EventsTest::Meter> meter = New<EventsTest::Meter>();
    meter->journal = journal.Get();
    meter->m_InstanceID = 12;

    // Destroyed before the first invocation: skipped, and not tried again until the data is read.
    Ref<SerializedEvent> e = New<SerializedEvent>();
    Listener(e, "Tick", PersistentListenerMode::Void, Ref<ZavelEngine::Object>(meter.Get()));
    e->Invoke();
    meter->m_CachedPtr = &native;
    // The meter is bound by now, but the first invocation already left this listener out, so
    // nothing is logged until OnAfterDeserialize makes the event resolve again.
    e->Invoke();
    EXPECT_TRUE(Lines().empty());
    e->OnAfterDeserialize();
    e->Invoke();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"tick"}));

    // Destroyed after resolution: the call stays listed and does nothing.
    meter->m_CachedPtr = nullptr;
    // Tick touches only the journal and would log even with a null native pointer, so the empty
    // result shows that the call was held back before reaching it.
    e->Invoke();
    EXPECT_TRUE(Lines().empty());
    meter->m_CachedPtr = &native;
    e->Invoke();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"tick"}));
    meter->m_CachedPtr = nullptr;

    // A runtime listener bound to a destroyed object does nothing either.
    Ref<SerializedEvent> f = New<SerializedEvent>();
    f->AddListener(System::Delegate<void()>::Bind<&EventsTest::Meter::Tick>(meter));
    f->Invoke();
    EXPECT_TRUE(Lines().empty());
}
