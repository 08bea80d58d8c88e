// The managed log front end, stack-trace text and the unhandled-exception handler.
#include <thread>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Diagnostics/StackTrace.h"
#include "Managed/ZavelEngine/Tests/DiagnosticsTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixAppDomain.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Scripting/Bindings/DebugBindings.h"

using namespace Vantix;
using namespace ZavelEngine;

namespace DiagTest
{
// A class whose frames the traces name ("DiagTest.Probe").
struct Probe
{
    // Not inlined, so that Where has a frame of its own for the trace to name.
    __attribute__((noinline)) static StringRef Where()
    {
        StringRef s = StackTraceUtility::ExtractStackTrace();
        // Work after the call keeps it from becoming a tail call, which would take Where off the
        // stack before the trace is read.
        __asm__ volatile("" ::: "memory");
        return s;
    }
    __attribute__((noinline)) static void Fail(const char* message) { Throw<System::InvalidOperationException>(message); }
    // Catches what Fail throws and raises a second exception that holds the first as its inner
    // one. The tests get a two-level chain with known frames: Fail inside, Wrap outside.
    __attribute__((noinline)) static void Wrap()
    {
        try
        {
            Fail("inner trouble");
        }
        catch (const ManagedException& e)
        {
            auto* outer = reinterpret_cast<System::Exception*>(NewException(ClassOf<System::ArgumentException>(), "outer trouble"));
            outer->_innerException = Ref<System::Exception>(e.Object());
            Raise(outer);
        }
    }
};

// Turns a throw into a value: runs f and hands back the managed exception it raised, or null when
// f returns normally. Other C++ exceptions pass through.
Ref<System::Exception> Caught(void (*f)())
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return Ref<System::Exception>(e.Object());
    }
    return nullptr;
}

Ref<System::Object> Obj(RtObject* o) { return Ref<System::Object>(reinterpret_cast<System::Object*>(o)); }

ArrayRef<Ref<System::Object>> Objects(std::initializer_list<Ref<System::Object>> values)
{
    auto a = System::Array<Ref<System::Object>>::New(static_cast<int64_t>(values.size()));
    int32_t i = 0;
    for (const auto& v : values)
        (*a)[i++] = v;
    return a;
}
} // namespace DiagTest

// The filter drops the plain log and passes the warning, the error and the exception, so four
// calls give three messages. Switching the logger off goes further than the filter: it drops
// exceptions too, and the count stays 3.
TEST_F(DiagnosticsTest, LoggerFilterLetsExceptionsThroughAndTheSwitchDropsEverything)
{
    Ref<IScriptLogger> logger = Debug::GetLogger();
    logger->set_filterLogType(ZavelEngine::LogType::Warning);
    Debug::Log(Str("plain"));
    Debug::LogWarning(Str("warned"));
    Debug::LogError(Str("failed"));
    Debug::LogException(Ref<System::Exception>(NewException(ClassOf<System::InvalidOperationException>(), "boom")));
    std::vector<LoggedMessage> got = Logged();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, "warned");
    EXPECT_EQ(got[0].type, 2);
    EXPECT_EQ(got[1].message, "failed");
    EXPECT_EQ(got[1].type, 0);
    EXPECT_NE(got[2].message.find("InvalidOperationException: boom"), std::string::npos) << got[2].message;
    EXPECT_EQ(got[2].type, 4);

    logger->set_logEnabled(false);
    Debug::LogException(Ref<System::Exception>(NewException(ClassOf<System::InvalidOperationException>(), "quiet")));
    Debug::LogError(Str("quiet"));
    EXPECT_EQ(Logged().size(), 3u);
}

TEST_F(DiagnosticsTest, LoggerTextsNullMessagesTagsAndFormats)
{
    Ref<ScriptLogger> logger = Debug::GetLogger().As<ScriptLogger>();
    Debug::Log(nullptr);
    logger->LogWarningTagged(Str("Cab"), Str("late"));
    // {1,5:F1} writes 2.5 with one decimal and pads it to five characters, two spaces and "2.5";
    // doubled braces come out as single ones.
    logger->LogFormatNoContext(ZavelEngine::LogType::Log, Str("{0} fares, {1,5:F1} km, {{x}}"), DiagTest::Objects({DiagTest::Obj(Box<int32_t>(3)), DiagTest::Obj(Box(2.5))}));
    std::vector<LoggedMessage> got = Logged();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, "Null");
    EXPECT_EQ(got[1].message, "Cab: late");
    EXPECT_EQ(got[1].type, 2);
    EXPECT_EQ(got[2].message, "3 fares,   2.5 km, {x}");

    // An index past the arguments and an unclosed brace must both throw and not yield a
    // half-formatted text.
    EXPECT_THROW(EngineString::Format(Str("{1}"), DiagTest::Objects({Str("a")})), ManagedException);
    EXPECT_THROW(EngineString::Format(Str("{0"), DiagTest::Objects({Str("a")})), ManagedException);
}

TEST_F(DiagnosticsTest, ManagedLogTypesMapToTheEngineModes)
{
    const struct
    {
        // Types 0 to 4 are the known ones; 9 and -1 lie outside them and fall back to the mode of
        // type 1, 0x204000.
        int32_t type;
        int mode;
    } cases[] = {{0, 0x4100}, {1, 0x204000}, {2, 0x4200}, {3, 0x4400}, {4, 0x24000}, {9, 0x204000}, {-1, 0x204000}};
    for (const auto& c : cases)
        EXPECT_EQ(LogModeForManagedLogType(c.type), c.mode) << c.type;
}

TEST_F(DiagnosticsTest, ZavelExceptionCarriesItsResultCode)
{
    Ref<System::Exception> e = NewZavelException(Str("bad"));
    // The field is a signed 32-bit value, so the unsigned constant is cast and compares as a
    // negative number.
    EXPECT_EQ(e->_hresult, static_cast<int32_t>(0x80004003u));
    EXPECT_EQ(reinterpret_cast<RtObject*>(e.Get())->klass, ClassOf<Vantix::ZavelException>());
    EXPECT_EQ(e->_message->ToUTF8(), "bad");
    EXPECT_FALSE(NewZavelException()->_message->ToUTF8().empty());
    // Raised by name, as the engine raises it from native code, it carries the same code.
    System::Exception* raised = NewException(ClassOf<Vantix::ZavelException>(), "from the engine");
    EXPECT_EQ(raised->_hresult, static_cast<int32_t>(0x80004003u));
}

TEST_F(DiagnosticsTest, ExceptionTextPutsTheInnerTraceFirstAndNamesTheOuterOne)
{
    // The chain is an ArgumentException around an InvalidOperationException. The message must come
    // from the inner one, while the trace runs from the inner frames over the rethrow line to the
    // outer frames.
    Ref<System::Exception> e = DiagTest::Caught(&DiagTest::Probe::Wrap);
    ASSERT_NE(e.Get(), nullptr);
    // Through the engine's call path: out parameters by slot address.
    RtMethod* extract = FindMethod(ClassOf<StackTraceUtility>(), "ExtractStringFromExceptionInternal", 3);
    ASSERT_NE(extract, nullptr);
    RtObject* message = nullptr;
    RtObject* trace = nullptr;
    // An object argument is passed as the reference itself, an out parameter as the address of the
    // slot to fill.
    void* args[3] = {e.Get(), &message, &trace};
    RtObject* exc = nullptr;
    // A managed exception comes back in exc and not as a C++ throw, so it is checked before
    // message and trace are read.
    rt_api_runtime_invoke(extract, nullptr, args, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_EQ(reinterpret_cast<System::String*>(message)->ToUTF8(), "InvalidOperationException: inner trouble");
    const std::string text = reinterpret_cast<System::String*>(trace)->ToUTF8();
    const size_t inner = text.find("DiagTest.Probe.Fail");
    const size_t rethrow = text.find("Rethrow as ArgumentException: outer trouble");
    // Wrap calls Fail, so the inner part may name Wrap as well; the search therefore starts at the
    // rethrow line. If that line is missing it starts at 0, and the assertion on rethrow reports
    // the problem.
    const size_t outer = text.find("DiagTest.Probe.Wrap", rethrow == std::string::npos ? 0 : rethrow);
    ASSERT_NE(inner, std::string::npos) << text;
    ASSERT_NE(rethrow, std::string::npos) << text;
    ASSERT_NE(outer, std::string::npos) << text;
    EXPECT_LT(inner, rethrow);
    EXPECT_LT(rethrow, outer);

    // A blank message gives the class name alone; null and non-exceptions are refused.
    StringRef m, t;
    StackTraceUtility::ExtractStringFromExceptionInternal(Ref<System::Object>(NewException(ClassOf<System::FormatException>(), "  ")), m, t);
    EXPECT_EQ(m->ToUTF8(), "FormatException");
    EXPECT_THROW(StackTraceUtility::ExtractStringFromExceptionInternal(nullptr, m, t), ManagedException);
    EXPECT_THROW(StackTraceUtility::ExtractStringFromExceptionInternal(Str("x"), m, t), ManagedException);
}

TEST_F(DiagnosticsTest, CurrentStackNamesTheCallerWithParametersAndLocation)
{
    const std::string text = DiagTest::Probe::Where()->ToUTF8();
    // rfind with position 0 can match only at the start, so this is a prefix test: no frame of the
    // trace helper may come before Where.
    ASSERT_EQ(text.rfind("DiagTest.Probe:Where()", 0), 0u) << text;

    // Five hand-made frames give three lines: frame 2 has no class and frame 3 belongs to the
    // runtime, so both are dropped. The Debug frame keeps its name but loses its location, and the
    // last frame has no file, so no location is written for it. An empty namespace leaves no
    // leading dot.
    std::vector<StackFrameInfo> frames(5);
    frames[0] = {"Game", "Cab", "Drive", {"Int32", "String"}, "/proj/Game/Cab.cpp", 42, nullptr};
    frames[1] = {"ZavelEngine", "Debug", "Log", {"Object"}, "/proj/Diag.cpp", 7, nullptr};
    frames[2] = {"", "", "free_function", {}, "/proj/x.cpp", 1, nullptr};
    frames[3] = {"Vantix", "ICall", "operator()", {}, "/proj/v.h", 3, nullptr}; // runtime machinery
    frames[4] = {"", "Top", "Run", {}, "", 0, nullptr};
    // The folder is cut from the front of paths, so /proj/Game/Cab.cpp is shown as Game/Cab.cpp.
    // The trailing slash is part of the prefix.
    StackTraceUtility::SetProjectFolder(Str("/proj/"));
    EXPECT_EQ(StackTraceUtility::FormatStackTrace(frames)->ToUTF8(),
              "Game.Cab:Drive(Int32, String) (at Game/Cab.cpp:42)\n"
              "ZavelEngine.Debug:Log(Object)\n"
              "Top:Run()\n");
}

TEST_F(DiagnosticsTest, PostprocessingCleansRuntimeTraces)
{
    StackTraceUtility::SetProjectFolder(Str("/proj/"));
    // Rows hold the input, the strip flag and the expected text. Output lines end in a newline
    // even where the last input line has none, and input of blank lines gives an empty string.
    const struct
    {
        const char* in;
        bool strip;
        const char* out;
    } cases[] = {
        {"", false, ""},
        {"  \n\t\n \n", true, ""},
        // frame prefix, offset segment, project folder and backslashes, location marker
        {"  at Game.Cab.Drive (Int32) [0x0001c] in /proj/Game\\Cab.cpp:42", false, "Game.Cab.Drive (Int32) (at Game/Cab.cpp:42)\n"},
        {"at Game.Cab.Park () <filename unknown>", false, "Game.Cab.Park ()\n"},
        // two system frames, then user code: the first goes, the second loses its location
        {"at System.A.B () in a.cs:1\nat System.C.D () in c.cs:2\nat Game.E.F () in e.cpp:3", true,
         "System.C.D ()\nGame.E.F () (at e.cpp:3)\n"},
        // a system frame on the last line is kept whole
        {"at Game.E.F ()\nat System.C.D () in c.cs:2", true, "Game.E.F ()\nSystem.C.D () (at c.cs:2)\n"},
        // without stripping, system frames stay
        {"at System.A.B () in a.cs:1\nat System.C.D () in c.cs:2", false, "System.A.B () (at a.cs:1)\nSystem.C.D () (at c.cs:2)\n"},
        // the engine's location line and everything below the invocation go when stripping
        {"Game.E:F()\n[Game/E.cpp line 9]\nat rt_api_runtime_invoke ()\nat Engine.Loop ()", true, "Game.E:F()\n"},
        {"Game.E:F()\n[Game/E.cpp line 9]", false, "Game.E:F()\n[Game/E.cpp line 9]\n"},
        // runtime raising frames and the log's own frames never show
        {"at Vantix.Raise (Exception)\nat ZavelEngine.Debug.LogError (Object)\nat Game.E.F ()", false, "Game.E.F ()\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StackTraceUtility::PostprocessStacktrace(Str(c.in), c.strip)->ToUTF8(), c.out) << c.in;
    EXPECT_EQ(StackTraceUtility::PostprocessStacktrace(nullptr, true)->ToUTF8(), "");

    EXPECT_TRUE(StackTraceUtility::IsSystemFrame(Str("at System.String.Concat ()")));
    EXPECT_FALSE(StackTraceUtility::IsSystemFrame(Str("at Game.Cab ()")));
    // The parameter is a plain object, so a wrong type compiles and must be refused at run time.
    EXPECT_THROW(StackTraceUtility::IsSystemFrame(DiagTest::Obj(Box<int32_t>(1))), ManagedException);
}

// Raises a two-level exception on a worker thread: one message per level is logged, the outer one
// first, and the process lives on.
TEST_F(DiagnosticsTest, UnhandledExceptionOffTheMainThreadIsLoggedAndTheProgramGoesOn)
{
    UnhandledExceptionHandler::RegisterUECatcher();
    UnhandledExceptionHandler::RegisterUECatcher(); // one subscription, one log
    std::thread worker([] {
        RtThread* attached = AttachCurrentThread();
        Ref<System::Exception> inner = DiagTest::Caught([] { DiagTest::Probe::Fail("wheel came off"); });
        auto* outer = reinterpret_cast<System::Exception*>(NewException(ClassOf<System::ArgumentException>(), "ride failed"));
        outer->_innerException = inner;
        // True means that a subscriber received the event. Off the main thread the call returns,
        // so the worker can still detach.
        EXPECT_TRUE(RaiseUnhandledException(reinterpret_cast<RtObject*>(outer)));
        DetachThread(attached);
    });
    worker.join();
    std::vector<LoggedMessage> got = Logged();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message.rfind("Unhandled Exception: System.ArgumentException: ride failed", 0), 0u) << got[0].message;
    EXPECT_EQ(got[1].message.rfind("Inner Exception: System.InvalidOperationException: wheel came off", 0), 0u) << got[1].message;
    EXPECT_NE(got[1].message.find("DiagTest.Probe.Fail"), std::string::npos) << got[1].message; // its managed stack trace
    EXPECT_EQ(got[0].type, 0);
    EXPECT_FALSE(got[0].mainThread);
}

namespace
{
// Writes to stderr because EXPECT_EXIT matches its pattern against the stderr of the child
// process.
void ShutdownMarker() { fprintf(stderr, "shutdown path ran\n"); }

struct BrokenMeter : System::Object
{
    VANTIX_OBJECT(BrokenMeter);
    void Finalize() { Throw<System::InvalidOperationException>("meter broke while finalized"); }
};

// Leaves objects without a lasting reference. Kept out of line so that its frame is gone before
// the collection runs; a single finalizer that throws is enough for the test.
__attribute__((noinline)) void DropBrokenMeters()
{
    for (int i = 0; i < 64; ++i)
        New<BrokenMeter>();
}

void* FailingWorker(void*) { Throw<System::InvalidOperationException>("worker broke"); }
} // namespace
VANTIX_DEFINE(BrokenMeter, System::Object, "Assembly-CSharp.dll", "DiagTest", "BrokenMeter", kTypePublic) {}

TEST_F(DiagnosticsTest, ExceptionsNothingCaughtReachTheHandlerFromEngineThreadsAndFinalizers)
{
    UnhandledExceptionHandler::RegisterUECatcher();
    // An engine thread: logged, and the program goes on.
    Thread worker;
    worker.Run(&FailingWorker, nullptr);
    worker.WaitForExit(false);
    std::vector<LoggedMessage> got = Logged();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message.rfind("Unhandled Exception: System.InvalidOperationException: worker broke", 0), 0u) << got[0].message;

    // A finalizer runs on the main thread: the program stops in order.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In threadsafe style the child process runs the test again from its start, so it too has
    // registered the catcher before it enters the block. CollectGarbage finds the dropped objects
    // and RunFrameFinalizers runs their finalizers on the calling thread, where a throw must end
    // the process with the expected status.
    EXPECT_EXIT(
        {
            SetConsoleHook(nullptr);
            SetUnhandledExceptionShutdownHook(&ShutdownMarker);
            DropBrokenMeters();
            CollectGarbage();
            RunFrameFinalizers();
        },
        ::testing::ExitedWithCode(kUnhandledExceptionExitStatus), "shutdown path ran");
}

TEST_F(DiagnosticsTest, UnhandledExceptionOnTheMainThreadStopsInOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The catcher is registered inside the block and so only in the child; the parent gets no
    // subscriber from it, which the last check relies on. The exit status shows how the process
    // ended, the stderr pattern that the shutdown hook ran first.
    EXPECT_EXIT(
        {
            SetConsoleHook(nullptr);
            SetUnhandledExceptionShutdownHook(&ShutdownMarker);
            UnhandledExceptionHandler::RegisterUECatcher();
            RaiseUnhandledException(NewException(ClassOf<System::InvalidOperationException>(), "meter broke"));
        },
        ::testing::ExitedWithCode(kUnhandledExceptionExitStatus), "shutdown path ran");
    // Nothing subscribed: the event reports that no one listened.
    EXPECT_FALSE(RaiseUnhandledException(NewException(ClassOf<System::InvalidOperationException>(), "unheard")));
}
