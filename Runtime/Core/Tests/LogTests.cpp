/*
 * Drives the log reporting functions and checks what reaches two outlets: the console hook, whose
 * formatted lines land in g_Console, and the registered handlers, which write to g_Handled. The
 * LogTest fixture resets the log state around each of its tests and installs the capturing hook,
 * so a test sets modes, hooks or stack trace types, reports a message and reads the two vectors.
 * Both vectors are plain globals without a lock, so a test that logs from other threads has to
 * join them before reading, or count in another way.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

namespace
{
std::vector<std::pair<int, std::string>> g_Console;
std::vector<std::string> g_Handled;

// Formats into a fixed buffer, so a line longer than 8191 characters would be stored cut. The
// longest line expected in these tests has 1024.
int CaptureConsole(int category, const char* format, va_list args)
{
    char buf[8192];
    vsnprintf(buf, sizeof(buf), format, args);
    g_Console.emplace_back(category, buf);
    return 0; // suppress the real write
}

class LogTest : public ::testing::Test
{
protected:
    // The vectors are emptied after the initialisers and the reset have run, so a line logged by
    // either step cannot count towards a test's expected sizes. A test therefore starts from zero
    // entries and may check exact counts.
    void SetUp() override
    {
        StaticInitRegistry::ExecuteInitializations(); // as at engine start-up
        ResetLogStateForTests();
        g_Console.clear();
        g_Handled.clear();
        SetConsoleHook(&CaptureConsole);
    }
    void TearDown() override { ResetLogStateForTests(); }
};

struct LayoutCase
{
    int stackType;
    int mode;
    int errorNum;
    const char* message;
    int category;
    const char* expected;
};

TEST_F(LogTest, ConsoleLayoutFollowsModeErrorNumberAndStackTraceType)
{
    // With type 0 an error-mode message without an error number is printed bare, while mode 512
    // (0x200) or a non-zero error number adds the position. A line break inside the message moves
    // the position to its own line and ends the entry with an empty one, as the last two rows
    // show.
    const LayoutCase cases[] = {
        {0, 1, 0, "plain", kConsoleError, "plain\n"},
        {0, 512, 0, "warn", kConsoleWarning, "warn (Filename: f.cpp Line: 7)\n"},
        {0, 1, 5, "err", kConsoleError, "err (Error: 5 Filename: f.cpp Line: 7)\n"},
        {1, 4, 0, "a\nb", kConsoleLog, "a\nb \n(Filename: f.cpp Line: 7)\n\n"},
        {0, 2, 3, "x\ny", kConsoleAssert, "x\ny \n(Error: 3 Filename: f.cpp Line: 7)\n\n"},
    };
    for (const LayoutCase& c : cases)
    {
        g_Console.clear();
        SetStackTraceLogType(c.stackType);
        ReportLogMessage(c.message, c.errorNum, "f.cpp", 7, c.mode, 0);
        ASSERT_EQ(g_Console.size(), 1u) << c.message;
        EXPECT_EQ(g_Console[0].first, c.category) << c.message;
        EXPECT_EQ(g_Console[0].second, c.expected);
    }
}

// Several bits may be set at once, so the order in which they are tested matters: 0x20000 | 1 is
// an exception although the error bit 1 is set too, and 0x4 | 0x200 goes to the log category, not
// the warning one.
TEST(LogModeTest, LogTypeAndCategoryTables)
{
    EXPECT_EQ(LogTypeFromMode(0x20000 | 1), kLogTypeException);
    EXPECT_EQ(LogTypeFromMode(0x8011), kLogTypeError);
    EXPECT_EQ(LogTypeFromMode(0x204000), kLogTypeAssert);
    EXPECT_EQ(LogTypeFromMode(0x4200), kLogTypeWarning);
    EXPECT_EQ(LogTypeFromMode(0x4400), kLogTypeLog);
    EXPECT_EQ(ConsoleCategoryFromMode(0x4 | 0x200), kConsoleLog);
    EXPECT_EQ(ConsoleCategoryFromMode(0x80), kConsoleWarning);
    EXPECT_EQ(ConsoleCategoryFromMode(0x200000), kConsoleAssert);
    EXPECT_EQ(ConsoleCategoryFromMode(0x8011), kConsoleError);
}

// Reports from inside a report. If the nested call were let through, it would reach this handler
// again and recurse without end.
void ReentrantHandler(const char* message, const char*, int logType, bool isMain)
{
    g_Handled.push_back(std::string(message) + "/" + std::to_string(logType) + (isMain ? "/main" : "/other"));
    ReportLogMessage("nested", 0, "", 1, 1, 0); // dropped: same thread is inside the report
}

TEST_F(LogTest, HandlersRunInOrderAndANestedReportIsDropped)
{
    ASSERT_TRUE(RegisterLogHandler(&ReentrantHandler));
    ReportLogMessage("outer", 0, "", 1, 0x200, 0);
    ASSERT_EQ(g_Handled.size(), 1u);
    EXPECT_EQ(g_Handled[0], "outer/2/main");
    // One entry shows that the nested message was kept from the console as well as from the
    // handlers.
    ASSERT_EQ(g_Console.size(), 1u);
    EXPECT_NE(g_Console[0].second.find("outer"), std::string::npos);

    // A report from another thread is not the main thread and is not dropped.
    std::thread t([] { ReportLogMessage("worker", 0, "", 1, 1, 0); });
    // The worker appends to the same unlocked vectors, so they may be read only after the join.
    t.join();
    ASSERT_EQ(g_Handled.size(), 2u);
    EXPECT_EQ(g_Handled[1], "worker/0/other");
}

// Gives the two traces different texts so that a test can tell where each one goes: the first
// reaches the handlers, the second is appended to the console text.
void RewriteHook(const std::string&, std::string& a, std::string& b, int, std::string& file, int& line, int, int)
{
    a = "traceA";
    b = "traceB";
    file = "Script.cs";
    line = 42;
}

void StackHandler(const char*, const char* stack, int, bool) { g_Handled.push_back(stack); }

TEST_F(LogTest, RewriteHookFillsTracesAndPositionUnlessStackTracesAreOff)
{
    SetLogRewriteHook(&RewriteHook);
    RegisterLogHandler(&StackHandler);
    ReportLogMessage("m", 0, "orig.cpp", 1, 1, 0);
    EXPECT_EQ(g_Handled.back(), "traceA");
    // The appended trace brings a line break into the text, so the position takes its own line,
    // and it names the hook's file and line instead of orig.cpp and 1.
    EXPECT_EQ(g_Console.back().second, "m\ntraceB \n(Filename: Script.cs Line: 42)\n\n");

    SetStackTraceLogType(0);
    ReportLogMessage("m", 0, "orig.cpp", 1, 1, 0);
    EXPECT_EQ(g_Handled.back(), "");
    EXPECT_EQ(g_Console.back().second, "m\n");
}

TEST_F(LogTest, AStackTraceTypeOfOneLogTypeLeavesTheOthers)
{
    SetLogRewriteHook(&RewriteHook);
    RegisterLogHandler(&StackHandler);
    // The overload with two arguments changes a single log type. The error type still reads as
    // script-only, the value it has after the fixture's reset.
    SetStackTraceLogType(kLogTypeLog, kStackTraceNone);
    EXPECT_EQ(GetStackTraceLogType(kLogTypeLog), kStackTraceNone);
    EXPECT_EQ(GetStackTraceLogType(kLogTypeError), kStackTraceScriptOnly);
    ReportLogMessage("info", 0, "orig.cpp", 1, kLogModeLog, 0);
    EXPECT_EQ(g_Handled.back(), "");
    EXPECT_EQ(g_Console.back().second, "info\n");
    ReportLogMessage("bad", 0, "orig.cpp", 1, kLogModeError, 0);
    EXPECT_EQ(g_Handled.back(), "traceA");
    EXPECT_EQ(g_Console.back().second, "bad\ntraceB \n(Filename: Script.cs Line: 42)\n\n");
    // The process-wide setting sets every type again.
    SetStackTraceLogType(kStackTraceScriptOnly);
    ReportLogMessage("info", 0, "orig.cpp", 1, kLogModeLog, 0);
    EXPECT_EQ(g_Console.back().second, "info\ntraceB \n(Filename: Script.cs Line: 42)\n\n");
}

// The five calls hold four different keys, since only the second repeats text, mode and instance
// together. Clearing the set lets the first key through again, which makes five lines.
TEST_F(LogTest, ReportOnceKeysOnTextModeAndInstance)
{
    ReportLogMessageOnce("once", 1, 10);
    ReportLogMessageOnce("once", 1, 10);
    ReportLogMessageOnce("once", 1, 11);
    ReportLogMessageOnce("once", 2, 10);
    ReportLogMessageOnce("onc", 1, 10);
    EXPECT_EQ(g_Console.size(), 4u);
    ClearReportedOnceMessages();
    ReportLogMessageOnce("once", 1, 10);
    EXPECT_EQ(g_Console.size(), 5u);
}

TEST_F(LogTest, ReportOnceRepeatsWhenTheSetIsGone)
{
    // In a child process: the registry's clean-up takes the set away for the rest of the run.
    EXPECT_EXIT(
        {
            StaticInitRegistry::ExecuteCleanup();
            ReportLogMessageOnce("again", 1, 0);
            ReportLogMessageOnce("again", 1, 0);
            ClearReportedOnceMessages();
            exit(g_Console.size() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LogTest, ReportOnceFromManyThreadsLogsEachKeyOnce)
{
    SetConsoleHook(nullptr); // the capture vector is not thread-safe
    // Static because the hook is a plain function pointer: a lambda converts to one only if it
    // captures nothing, and a static can be used without capture. The explicit store of 0 restarts
    // the count when the test is repeated in one process.
    static std::atomic<int> s_Count{0};
    s_Count = 0;
    SetConsoleHook([](int, const char*, va_list) { s_Count.fetch_add(1); return 0; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                ReportLogMessageOnce(("key" + std::to_string(i % 50)).c_str(), 1, 0);
        });
    for (auto& t : threads)
        t.join();
    // Eight threads make 1600 calls, but i % 50 yields only 50 different texts.
    EXPECT_EQ(s_Count.load(), 50);
}

TEST_F(LogTest, PrintfConsoleLinesCutsLongLinesAndSkipsBreaks)
{
    std::string text = "\r\n" + std::string(2500, 'x') + "\r\n\r\nshort\n";
    PrintfConsoleLines(text.c_str());
    ASSERT_EQ(g_Console.size(), 4u);
    // The first three sizes add up to 2503, the 2500 characters plus one line break per piece:
    // 1023 + 1, 1023 + 1 and 454 + 1. The leading break and the empty line before "short" add no
    // entry.
    EXPECT_EQ(g_Console[0].second.size(), 1024u);
    EXPECT_EQ(g_Console[1].second.size(), 1024u);
    EXPECT_EQ(g_Console[2].second.size(), 455u);
    EXPECT_EQ(g_Console[3].second, "short\n");
    EXPECT_EQ(g_Console[0].first, kConsolePlain);
}
}

// Log lines name the source from the repository root, whatever folder the clone is in and
// however the compiler was handed the file (batched, through the compiler cache).
TEST_F(LogTest, FileNamesInLogLinesReadFromTheRepositoryRoot)
{
    SetStackTraceLogType(0);
    // The call has to stay on the line directly below this one, or the expected number is wrong.
    // Moving or renaming the file changes the expected path too.
    const int line = __LINE__ + 1;
    WarningString("where");
    ASSERT_FALSE(g_Console.empty());
    EXPECT_EQ(g_Console.back().second, "where (Filename: Runtime/Core/Tests/LogTests.cpp Line: " + std::to_string(line) + ")\n");
}
