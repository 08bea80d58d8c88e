// Calling managed methods: arguments, results, exceptions that never reach the caller, and the
// look-ups by name.
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

#include "Platform/Vantix/VantixException.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"

using namespace Vantix;

namespace InvocationTest
{
// total carries over between calls on one object, so the values a test expects depend on the calls
// made before.
struct Meter : System::Object
{
    VANTIX_OBJECT(Meter);
    VANTIX_FIELD(int32_t, total) = 0;
    // The product is computed in float and cut toward zero before it is added, so each call adds
    // whole units only.
    int32_t Add(int32_t km, float rate) { total += (int32_t)(km * rate); return total; }
    // The comparison is strict: a total of 10 is not busy, 11 is.
    bool IsBusy() { return total > 10; }
    // Not inlined into its call thunk: the logged trace must show its frame.
    __attribute__((noinline)) void Fail() { Throw<System::InvalidOperationException>("meter jammed"); }
    // The return is never reached because Fail throws first; a caller that sees false is seeing
    // the invocation's default, not this method's result.
    bool FailBool() { Fail(); return true; }
    int32_t Fare() { return 7; }
    int32_t Fare(int32_t km) { return km; }
    static int32_t Twice(int32_t v) { return v * 2; }
    void Ping() {}
};
// Declares only Own itself, so a look-up starting here can tell a declared method from an
// inherited one.
struct TaxiMeter : Meter
{
    VANTIX_OBJECT(TaxiMeter);
    void Own() {}
};
}

using namespace InvocationTest;

VANTIX_DEFINE(InvocationTest::Meter, System::Object, "Assembly-CSharp.dll", "Fleet", "Meter", kTypePublic)
{
    VANTIX_METHOD(Add);
    VANTIX_METHOD(IsBusy);
    VANTIX_METHOD(Fail);
    VANTIX_METHOD(FailBool);
    // Fare is overloaded, so the cast picks which address is registered. The one-parameter form
    // goes first, and the look-up test that accepts any count relies on that order.
    b.template Method<static_cast<int32_t (Meter::*)(int32_t)>(&Meter::Fare)>("Fare");
    b.template Method<static_cast<int32_t (Meter::*)()>(&Meter::Fare)>("Fare");
    VANTIX_METHOD(Twice);
    VANTIX_METHOD(Ping);
}
VANTIX_DEFINE(InvocationTest::TaxiMeter, InvocationTest::Meter, "Assembly-CSharp.dll", "Fleet", "TaxiMeter", kTypePublic)
{
    VANTIX_METHOD(Own);
}

class InvocationTests : public ScriptingFixture
{
};

TEST_F(InvocationTests, ArgumentsReachTheMethodAndTheResultComesBack)
{
    Ref<Meter> meter = New<Meter>();
    ScriptingInvocation call(reinterpret_cast<ScriptingObjectPtr>(meter.Get()), "Add");
    call.arguments.AddInt(4);
    call.arguments.AddFloat(2.5f);
    ASSERT_TRUE(call.Check());
    ScriptingExceptionPtr exception = nullptr;
    // Starting from a total of 0, 4 * 2.5 adds 10, and Add returns the new total.
    EXPECT_EQ(call.InvokeInt(&exception), 10);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(meter->total, 10);

    ScriptingInvocation busy(reinterpret_cast<ScriptingObjectPtr>(meter.Get()), "IsBusy");
    // The total is now exactly 10, so the strict comparison still gives false. The same invocation
    // object is used again after the total is changed to 11.
    EXPECT_FALSE(busy.InvokeBool(&exception));
    meter->total = 11;
    EXPECT_TRUE(busy.InvokeBool(&exception));

    // Twice is static, so the invocation is built from the class and carries no target object.
    ScriptingInvocation twice(ClassOf<Meter>(), "Twice");
    twice.arguments.AddInt(21);
    // The exception slot is optional: null is passed here and the result still comes back.
    EXPECT_EQ(twice.InvokeInt(nullptr), 42);
}

TEST_F(InvocationTests, AManagedExceptionIsKeptLoggedOnceAndNeverThrown)
{
    Ref<Meter> meter = New<Meter>();
    LogRecorder log;
    ScriptingInvocation call(reinterpret_cast<ScriptingObjectPtr>(meter.Get()), "Fail");
    call.objectInstanceIDContextForException = 1234;
    ScriptingExceptionPtr exception = nullptr;
    // The exception surfaces in two places, the caller's slot and the invocation's own field,
    // while the return value is null.
    EXPECT_EQ(call.Invoke(&exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(call.exception, exception);
    // Must be an ASSERT: the back() calls below are undefined on an empty recorder.
    ASSERT_EQ(log.Count("meter jammed"), 1);
    EXPECT_EQ(log.Count("System.InvalidOperationException: meter jammed"), 1);
    EXPECT_EQ(log.types.back(), 4); // an exception entry
    EXPECT_NE(log.stackTraces.back().find("Meter.Fail ()"), std::string::npos) << log.stackTraces.back();

    // Without the log flag the caller reports it itself.
    call.logException = false;
    call.Invoke(&exception);
    EXPECT_NE(exception, nullptr);
    // Still 1 from the first call, so the second throw added no entry.
    EXPECT_EQ(log.Count("meter jammed"), 1);

    ScriptingInvocation failBool(reinterpret_cast<ScriptingObjectPtr>(meter.Get()), "FailBool");
    failBool.logException = false;
    // FailBool would return true if it ran to its end; false shows that an exception replaces the
    // result with the default.
    EXPECT_FALSE(failBool.InvokeBool(&exception));
    ScriptingInvocation failInt(reinterpret_cast<ScriptingObjectPtr>(meter.Get()), "Fail");
    failInt.logException = false;
    // Fail returns nothing and throws, and the integer form gives 0 for it.
    EXPECT_EQ(failInt.InvokeInt(&exception), 0);
}

TEST_F(InvocationTests, APrefixStandsBeforeTheExceptionMessage)
{
    LogRecorder log;
    // The exception object is created directly and never thrown, so this exercises the logging
    // alone, without an invocation.
    RtObject* e = rt_exception_from_name_msg(rt_get_corlib(), "System", "ArgumentException", "bad fare");
    Scripting::LogException(e, 0, "Coroutine: ");
    ASSERT_EQ(log.messages.size(), 1u);
    // rfind with a start position of 0 can match only at the very beginning, so a result of 0
    // means that the prefix comes first, followed by the full class name and the message.
    EXPECT_EQ(log.messages[0].rfind("Coroutine: System.ArgumentException: bad fare", 0), 0u) << log.messages[0];
}

TEST_F(InvocationTests, CheckComparesTheArgumentCountAndAdjustDropsSurplus)
{
    Ref<Meter> meter = New<Meter>();
    // Building from a method handle supplies no target, so the object is set by hand on the next
    // line.
    ScriptingInvocation call(Scripting::FindMethod(ClassOf<Meter>(), "Ping", 0, 0));
    call.object = reinterpret_cast<ScriptingObjectPtr>(meter.Get());
    call.arguments.AddInt(1);
    // Ping takes no parameters and one argument was added, so the counts are 1 against 0 and the
    // check fails until AdjustArgs removes the extra one.
    EXPECT_FALSE(call.Check());
    EXPECT_EQ(call.InvokeChecked(), nullptr);
    call.AdjustArgs();
    EXPECT_TRUE(call.Check());

    // An eleventh argument is refused, not written past the block.
    ScriptingArguments args;
    // Runs with i from 0 to 10, which makes eleven attempts; the count must stop at the limit and
    // not include the refused one.
    for (int i = 0; i < 11; ++i)
        args.AddInt(i);
    EXPECT_EQ(args.GetCount(), ScriptingArguments::kMaxArguments);
}

TEST_F(InvocationTests, FindMethodHonoursCountAndFlags)
{
    RtClass* meter = ClassOf<Meter>();
    RtClass* taxi = ClassOf<TaxiMeter>();
    // Declaration order: Fare(int) first.
    ScriptingMethod any = Scripting::FindMethod(meter, "Fare", -1, 0);
    ASSERT_NE(any, nullptr);
    // A count of -1 accepts any number of parameters, so the first registered overload wins, the
    // one with a single parameter.
    EXPECT_EQ(Scripting::GetMethodParameterCount(any), 1);
    // The flag passes over the one-parameter overload although it was registered first, so the
    // result no longer depends on order.
    ScriptingMethod none = Scripting::FindMethod(meter, "Fare", -1, kMethodSearchNoParameters);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Scripting::GetMethodParameterCount(none), 0);
    // Base methods are found through the hierarchy, not with "this class only".
    EXPECT_NE(Scripting::FindMethod(taxi, "Ping", -1, 0), nullptr);
    // Ping is declared on Meter, so it disappears once the search is confined to TaxiMeter.
    EXPECT_EQ(Scripting::FindMethod(taxi, "Ping", -1, kMethodSearchThisClassOnly), nullptr);
    // Twice is static: the instance-only search must miss it and the static-only search must find
    // it.
    EXPECT_EQ(Scripting::FindMethod(meter, "Twice", -1, kMethodSearchInstanceOnly), nullptr);
    EXPECT_NE(Scripting::FindMethod(meter, "Twice", -1, kMethodSearchStaticOnly), nullptr);
    // The search stops before the stop class, but always searches the class it starts from.
    EXPECT_EQ(Scripting::FindMethodUpTo("Ping", taxi, meter), nullptr);
    // With taxi as start and meter as stop, only TaxiMeter is searched: Own is found there, while
    // Ping is not.
    EXPECT_NE(Scripting::FindMethodUpTo("Own", taxi, meter), nullptr);
    // Start and stop are the same class here, and that class is still searched.
    EXPECT_NE(Scripting::FindMethodUpTo("Ping", meter, meter), nullptr);
    // A null class is accepted and simply finds nothing.
    EXPECT_EQ(Scripting::FindMethodInHierarchy(nullptr, "Ping", 0), nullptr);
}

TEST_F(InvocationTests, MissingClassesAndMethodsAreReported)
{
    LogRecorder log;
    EXPECT_EQ(GetRequiredScriptingClass("Assembly-CSharp.dll", "Fleet", "Nope"), nullptr);
    EXPECT_EQ(log.Count("Unable to find type [Assembly-CSharp.dll]Fleet.Nope"), 1);
    EXPECT_EQ(Scripting::GetMethodOrLog("Assembly-CSharp.dll", "Fleet", "Meter", "Nope"), nullptr);
    EXPECT_EQ(log.Count("Unable to find method Nope in [Assembly-CSharp.dll]Fleet.Meter"), 1);
    EXPECT_EQ(Scripting::GetOptionalMethod("Assembly-CSharp.dll", "Fleet", "Meter", "Nope"), nullptr);
    // Two failed look-ups have logged one message each; the optional one in between must add none.
    EXPECT_EQ(log.messages.size(), 2u);
    RtClass* meter = ClassOf<Meter>(); // registers the class before the look-up, in any argument order
    // The class lives in another assembly than the one named, so the match rests on namespace and
    // class name.
    EXPECT_EQ(Scripting::FindClassInAssemblies("ignored.dll", "Fleet", "Meter"), meter);
}

// ---- the engine assembly's stack-trace helpers ----------------------------------------------
#include "Runtime/Scripting/CommonScriptingClasses.h"

namespace TraceTest
{
struct Helpers : System::Object
{
    VANTIX_OBJECT(Helpers);
    static int32_t s_FolderCalls;
    // The results go out through the two reference parameters. The exception passed in is ignored,
    // so the fixed strings can only have come from here.
    static void ExtractStringFromExceptionInternal(Ref<System::Object>, Ref<String>& message, Ref<String>& trace)
    {
        message = Str("helper message");
        trace = Str("raw trace");
    }
    // Takes the same three parameters as the helper above, so it can replace it in the table.
    static void ExtractFails(Ref<System::Object>, Ref<String>&, Ref<String>&) { Throw<System::FormatException>("bad trace"); }
    // The added brackets show that a trace passed through this step, and how often.
    static Ref<String> PostprocessStacktrace(Ref<String> text, bool) { return Str(("[" + text->ToUTF8() + "]").c_str()); }
    static void SetProjectFolder(Ref<String>) { ++s_FolderCalls; }
};
int32_t Helpers::s_FolderCalls = 0;
}
VANTIX_DEFINE(TraceTest::Helpers, System::Object, "Assembly-CSharp.dll", "TraceTest", "Helpers", kTypePublic)
{
    VANTIX_METHOD(ExtractStringFromExceptionInternal);
    VANTIX_METHOD(ExtractFails);
    VANTIX_METHOD(PostprocessStacktrace);
    VANTIX_METHOD(SetProjectFolder);
}

// Points the common table's stack-trace entries at the helpers for one test.
class StackTraceHelperTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it starts the runtime that the class and method
        // look-ups below need.
        ScriptingFixture::SetUp();
        // The accessor hands out a read-only view of a table shared by the whole process, so the
        // cast is needed to change it and TearDown has to put it back.
        m_Table = const_cast<CommonScriptingClasses*>(&GetCommonScriptingClasses());
        m_Saved = *m_Table;
        RtClass* k = ClassOf<TraceTest::Helpers>();
        // The counts 3, 2 and 1 match the parameters of the helpers above, reference parameters
        // included.
        m_Table->extractStringFromExceptionInternal = Scripting::FindMethod(k, "ExtractStringFromExceptionInternal", 3, 0);
        m_Table->postprocessStacktrace = Scripting::FindMethod(k, "PostprocessStacktrace", 2, 0);
        m_Table->setProjectFolder = Scripting::FindMethod(k, "SetProjectFolder", 1, 0);
        // The counter is static and would otherwise carry over from an earlier test.
        TraceTest::Helpers::s_FolderCalls = 0;
    }
    void TearDown() override
    {
        *m_Table = m_Saved;
        ScriptingFixture::TearDown();
    }
    CommonScriptingClasses* m_Table = nullptr;
    CommonScriptingClasses m_Saved;
};

TEST_F(StackTraceHelperTests, TheHelpersGiveMessageAndTraceAndTheFolderIsSetOnce)
{
    RtObject* e = rt_exception_from_name_msg(rt_get_corlib(), "System", "ArgumentException", "bad fare");
    ScriptingExceptionInfo info;
    Scripting::ExtractExceptionInfo(e, info);
    EXPECT_EQ(info.message, "helper message");
    EXPECT_EQ(info.rawStackTrace, "raw trace");
    // The raw trace from the first helper is fed to the second, which adds the brackets;
    // rawStackTrace keeps the text from before that step.
    EXPECT_EQ(info.stackTrace, "[raw trace]");
    EXPECT_EQ(info.file, "currently not available on vantix");
    EXPECT_EQ(info.line, -1);
    // A second extraction must leave the folder alone, so the counter stays at 1.
    Scripting::ExtractExceptionInfo(e, info);
    EXPECT_EQ(TraceTest::Helpers::s_FolderCalls, 1);
}

TEST_F(StackTraceHelperTests, AFailingHelperIsReportedAndTheEntryStillWritten)
{
    // Replaces the entry SetUp has just installed; TearDown restores the whole table, so no extra
    // clean-up is needed.
    m_Table->extractStringFromExceptionInternal = Scripting::FindMethod(ClassOf<TraceTest::Helpers>(), "ExtractFails", 3, 0);
    LogRecorder log;
    RtObject* e = rt_exception_from_name_msg(rt_get_corlib(), "System", "ArgumentException", "bad fare");
    Scripting::LogException(e, 0, "");
    EXPECT_EQ(log.Count("Couldn't extract exception string from exception (another exception of class 'FormatException' was thrown "
                        "while processing the stack trace)"),
              1);
    // The report about the helper comes first, then the entry for the exception itself, whose
    // message is empty because the extraction failed. The ASSERT protects the indexing below.
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[1], "");
    EXPECT_EQ(log.types[1], 4);
}

// ---- stack traces of ordinary log messages ----------------------------------------------------
namespace TraceTest
{
struct Utility : System::Object
{
    VANTIX_OBJECT(Utility);
    static Ref<String> ExtractStackTrace() { return Str("Fleet.Meter:Fail ()"); }
};
}
// The managed name given here differs from the C++ one; a look-up by name sees StackTraceUtility.
VANTIX_DEFINE(TraceTest::Utility, System::Object, "ZavelEngine.dll", "ZavelEngine", "StackTraceUtility", kTypePublic)
{
    VANTIX_METHOD(ExtractStackTrace);
}

// A log message gets the managed caller's trace; the line naming the file stays off for messages
// that may ignore it, and messages flagged as carrying their own trace are left alone.
TEST_F(StackTraceHelperTests, LogMessagesGetTheManagedTraceWithTheirFileAndLine)
{
    // Registers the class, so that it can be found by name when the hook runs.
    ClassOf<TraceTest::Utility>();
    struct Case
    {
        int mode;
        const char* raw;
        const char* trace;
    };
    // Mode 0 appends the file line to the raw trace, 0x4000 leaves that line out, and 0x40000
    // leaves both strings as they were. The outer brackets come from PostprocessStacktrace.
    const Case cases[] = {
        {0, "Fleet.Meter:Fail ()\n[Meter.cs line 12]", "[Fleet.Meter:Fail ()\n[Meter.cs line 12]]"},
        {0x4000, "Fleet.Meter:Fail ()", "[Fleet.Meter:Fail ()]"},
        {0x40000, "untouched", "untouched"},
    };
    for (const Case& c : cases)
    {
        // Both outputs start with a known text, so a row that expects no change can be told from
        // one that wrote something.
        std::string trace = "untouched", raw = "untouched", file = "Meter.cs";
        int line = 12;
        ScriptingLogStackTraceHook("fare", trace, raw, 0, file, line, c.mode, 0);
        EXPECT_EQ(raw, c.raw) << c.mode;
        EXPECT_EQ(trace, c.trace) << c.mode;
    }
}
