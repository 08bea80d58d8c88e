/*
 * Checks how the command line is split between the shell and the engine, and how the stack trace
 * option shapes the console. The parsing tests pass argument lists through Parse and inspect both
 * the ShellOptions fields and the argument list left for the engine, which Joined turns into one
 * comparable string. The replay test feeds the settings of one parsed command line into another.
 * The last test installs a log hook and a console hook, then compares the exact text written for
 * each kind of message; that state is global, so it is reset before each case and at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/Zavel/ShellOptions.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"

namespace
{
// Puts the program name in front, as in a real argv. The list is taken by value, so the insertion
// does not alter the caller's table.
bool Parse(std::vector<const char*> args, ShellOptions& out, std::string& error)
{
    args.insert(args.begin(), "zavel");
    return ParseShellOptions((int)args.size(), args.data(), out, error);
}

std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}
}

TEST(AppShellOptions, ShellOptionsAreReadAndEveryArgumentReachesTheEngine)
{
    ShellOptions o;
    std::string error;
    // Mixes both spellings: two dashes for options the shell knows, one dash for the engine's own,
    // such as -logFile, which pass through untouched. The seed is the largest 32-bit value.
    ASSERT_TRUE(Parse({"--headless", "--frames", "120", "--screenshot", "out.png", "--device", "tablet", "--size", "1280x720", "--seed", "4294967295",
                       "--fixed-time", "--batchmode", "--data", "build/demo", "--audio-out", "mix.wav", "-logFile", "-", "-quality", "2", "--device-api", "vulkan"},
                      o, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.screenshot, "out.png");
    EXPECT_EQ(o.device, "tablet");
    EXPECT_TRUE(o.hasSeed);
    EXPECT_EQ(o.seed, 4294967295u);
    EXPECT_TRUE(o.fixedTime);
    EXPECT_TRUE(o.batchMode);
    EXPECT_EQ(o.dataFolder, "build/demo");
    EXPECT_EQ(o.audioOut, "mix.wav") << "a shell option: the engine does not see it";
    // The engine reads its options in the "-name" form.
    EXPECT_EQ(Joined(o.engineArguments), "zavel -headless -frames 120 -screenshot out.png -device tablet -size 1280x720 -seed 4294967295 "
                                         "-fixed-time "
                                         "-batchmode -data build/demo -logFile - -quality 2 -device-api vulkan");

    // The same object is parsed into again: headless was true and frames 120, so these checks also
    // show that parsing starts from defaults and not from what the object held.
    ASSERT_TRUE(Parse({}, o, error));
    EXPECT_EQ(o.frames, -1) << "no limit by default";
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.help);

    // Zero frames is a run that starts and stops; help stops reading at once.
    ASSERT_TRUE(Parse({"--frames", "0"}, o, error)) << error;
    EXPECT_EQ(o.frames, 0);
    // The unknown option behind --help would be refused if it were read.
    ASSERT_TRUE(Parse({"--headless", "--help", "--no-such-option"}, o, error)) << error;
    EXPECT_TRUE(o.help);
}

TEST(AppShellOptions, BadValuesAreRefusedWithTheirReason)
{
    // Many rows sit just outside a limit: 4294967296 is one above the largest seed, 30 February
    // has the right form but is no date, and 253402300800 is the first second of the year 10000,
    // which a four-digit year cannot show. Other rows are valid alone but clash with, or lack,
    // another option. With --record the complaint about --frame-rate is the recording's own, since
    // recording already implies the fixed clock.
    const struct
    {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--frames"}, "option --frames needs a value"},
        {{"--frames", "-3"}, "--frames needs a whole number of frames, not \"-3\""},
        {{"--frames", "12x"}, "--frames needs a whole number of frames, not \"12x\""},
        {{"--seed", "4294967296"}, "--seed needs a number from 0 to 4294967295, not \"4294967296\""},
        {{"--seed", ""}, "--seed needs a number from 0 to 4294967295, not \"\""},
        {{"--data", ""}, "--data needs a non-empty value"},
        {{"--audio-out", ""}, "--audio-out needs a non-empty value"},
        {{"--size", "1280*720"}, "--size needs WIDTHxHEIGHT, 16 to 8192 pixels each, not \"1280*720\""},
        {{"--screenshot"}, "option --screenshot needs a value"},
        {{"--device-api", "metal"}, "--device-api needs gles or vulkan, not \"metal\""},
        {{"--stack-traces", "some"}, "--stack-traces needs all, errors or none, not \"some\""},
        {{"--stack-traces"}, "option --stack-traces needs a value"},
        {{"--framez", "5"}, "unknown option --framez (the engine's own options take one dash, as in -framez)"},
        {{"-logFile", "-", "--quality", "2"}, "unknown option --quality (the engine's own options take one dash, as in -quality)"},
        {{"--frames", "0", "--screenshot", "a.png"}, "--screenshot needs at least one frame (--frames 0 renders none)"},
        {{"--record", ""}, "--record needs a non-empty value"},
        {{"--input", "play.rec", "--record", "play.rec"}, "--record play.rec would write over the --input script it replays"},
        {{"--monkey", "x"}, "--monkey needs a seed from 0 to 4294967295, not \"x\""},
        {{"--memory-every", "0"}, "--memory-every needs a whole number of frames above 0, not \"0\""},
        {{"--kill-at", "-1"}, "--kill-at needs FRAME or FRAME:STEP (a step of a save's write: opened, half-written, written, flushed, renamed, folder-flushed), not \"-1\""},
        {{"--kill-at", "5:midway"}, "--kill-at needs FRAME or FRAME:STEP (a step of a save's write: opened, half-written, written, flushed, renamed, folder-flushed), not \"5:midway\""},
        {{"--start-time", "0"}, "--start-time needs --fixed-time (the system clock runs otherwise)"},
        {{"--fixed-time", "--start-time", "2024-02-30T00:00:00Z"}, "--start-time needs Unix seconds or YYYY-MM-DDTHH:MM:SSZ, not \"2024-02-30T00:00:00Z\""},
        {{"--fixed-time", "--start-time", "2024-01-01 00:00:00"}, "--start-time needs Unix seconds or YYYY-MM-DDTHH:MM:SSZ, not \"2024-01-01 00:00:00\""},
        {{"--fixed-time", "--start-time", "253402300800"}, "--start-time needs Unix seconds or YYYY-MM-DDTHH:MM:SSZ, not \"253402300800\""},
        {{"--fixed-time", "--frame-rate", "0"}, "--frame-rate needs a whole number of frames a second from 1 to 1000, not \"0\""},
        {{"--fixed-time", "--frame-rate", "2.5"}, "--frame-rate needs a whole number of frames a second from 1 to 1000, not \"2.5\""},
        {{"--frame-rate", "4"}, "--frame-rate needs --fixed-time (the system clock runs otherwise)"},
        {{"--record", "play.rec", "--frame-rate", "4"}, "--record plays at 60 frames a second, not --frame-rate 4"},
        {{"--fixed-time", "--drive", "0"}, "--drive needs a whole number of frames from 1 to 1000000, not \"0\""},
        {{"--drive", "12"}, "--drive needs --fixed-time (the system clock runs otherwise)"},
    };
    for (const auto& c : cases)
    {
        // Fresh for each case, so an error text cannot be left over from the one before.
        ShellOptions o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, o, error)) << c.error;
        // The whole message is compared, so a change of wording has to be made here too.
        EXPECT_EQ(error, c.error);
    }
}

TEST(AppShellOptions, TestRunOptionsStayWithTheShell)
{
    ShellOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--record", "play.rec", "--monkey", "9", "--memory-log", "rss.txt", "--memory-every", "60", "--kill-at", "120", "--start-time",
                       "2025-03-04T05:06:07Z", "--input", "taps.json"},
                      o, error))
        << error;
    EXPECT_EQ(o.record, "play.rec");
    // No --fixed-time was given; --record switches it on by itself.
    EXPECT_TRUE(o.fixedTime) << "a recording is made on the fixed clock";
    EXPECT_EQ(o.frameRate, 60);
    EXPECT_TRUE(o.hasMonkey);
    EXPECT_EQ(o.monkeySeed, 9u);
    EXPECT_EQ(o.memoryLog, "rss.txt");
    EXPECT_EQ(o.memoryEvery, 60);
    EXPECT_EQ(o.killAt, 120);
    // A frame without a step leaves this at -1, meaning no step was chosen. Test for that before
    // using it as an index into kSaveWriteSteps.
    EXPECT_EQ(o.killInSave, -1);
    EXPECT_TRUE(o.hasStartTime);
    // Midnight UTC of that day is 1741046400, and 5 h 6 min 7 s add 18367.
    EXPECT_EQ(o.startTime, 1741064767);
    EXPECT_EQ(FormatStartTime(o.startTime), "2025-03-04T05:06:07Z");
    // The clock setting implied by --record is not passed on either; only an option actually typed
    // is, as the next cases show with -fixed-time.
    EXPECT_EQ(Joined(o.engineArguments), "zavel") << "the engine never sees them";
    int64_t t = 0;
    ASSERT_TRUE(ParseStartTime("1704067200", t));
    EXPECT_EQ(t, kDefaultFixedStartTime);
    EXPECT_EQ(FormatStartTime(kDefaultFixedStartTime), "2024-01-01T00:00:00Z");
    // A kill in the middle of a save's write.
    ASSERT_TRUE(Parse({"--kill-at", "7:written"}, o, error)) << error;
    EXPECT_EQ(o.killAt, 7);
    EXPECT_STREQ(kSaveWriteSteps[o.killInSave], "written");
    ASSERT_TRUE(Parse({"--term-at", "90"}, o, error)) << error;
    EXPECT_EQ(o.termAt, 90);
    EXPECT_FALSE(Parse({"--term-at", "soon"}, o, error));
    EXPECT_NE(error.find("--term-at"), std::string::npos) << error;
    ShellOptions slow;
    ASSERT_TRUE(Parse({"--fixed-time", "--frame-rate", "4"}, slow, error)) << error;
    EXPECT_EQ(slow.frameRate, 4);
    EXPECT_EQ(Joined(slow.engineArguments), "zavel -fixed-time");
    ShellOptions driven;
    ASSERT_TRUE(Parse({"--fixed-time", "--drive", "12"}, driven, error)) << error;
    EXPECT_EQ(driven.driveEvery, 12);
    EXPECT_EQ(Joined(driven.engineArguments), "zavel -fixed-time") << "the engine never sees it";
}

TEST(AppShellOptions, AReplayTakesTheRecordedSettingsItsCommandLineLeavesOpen)
{
    ShellOptions recording;
    std::string error;
    ASSERT_TRUE(Parse({"--record", "r", "--seed", "5", "--size", "320x180", "--device", "tablet", "--start-time", "1000"}, recording, error)) << error;
    // The settings come from the parsed options, so the fixed clock that --record implied is among
    // them.
    const ReplaySettings recorded = ReplaySettingsOf(recording);
    EXPECT_TRUE(recorded.hasSeed);
    EXPECT_EQ(recorded.size, "320x180");
    EXPECT_EQ(recorded.startTime, 1000);

    ShellOptions bare;
    ASSERT_TRUE(Parse({"--input", "r"}, bare, error)) << error;
    // The returned text names just the settings that were taken over, in command line form. The
    // start time of 1000 s reads as 00:16:40 because 16 * 60 + 40 = 1000.
    EXPECT_EQ(ApplyReplaySettings(recorded, bare), "--fixed-time --seed 5 --size 320x180 --device tablet --start-time 1970-01-01T00:16:40Z");
    EXPECT_TRUE(bare.fixedTime);
    EXPECT_EQ(bare.seed, 5u);
    EXPECT_EQ(bare.startTime, 1000);
    // Of the settings taken over, only the size and device are added to the engine's arguments.
    // The seed and the clock are held in the options alone.
    EXPECT_EQ(Joined(bare.engineArguments), "zavel -size 320x180 -device tablet");

    // What the command line names stays.
    ShellOptions named;
    ASSERT_TRUE(Parse({"--input", "r", "--fixed-time", "--seed", "6", "--size", "64x64", "--start-time", "7"}, named, error)) << error;
    // The device is the one setting this command line leaves open, so it is the only one taken
    // from the recording, and it lands behind the typed arguments below.
    EXPECT_EQ(ApplyReplaySettings(recorded, named), "--device tablet");
    EXPECT_EQ(named.seed, 6u);
    EXPECT_EQ(named.size, "64x64");
    EXPECT_EQ(named.startTime, 7);
    EXPECT_EQ(Joined(named.engineArguments), "zavel -fixed-time -seed 6 -size 64x64 -device tablet");
}

namespace
{
std::vector<std::string> s_Console;

// Each call adds one entry, so an entry count of 1 shows that the message and its trace reached
// the console in a single write.
int CaptureConsole(int, const char* format, va_list args)
{
    char line[2048];
    vsnprintf(line, sizeof(line), format, args);
    s_Console.emplace_back(line);
    return 0;
}

// As the scripting layer's hook does for a message logged from managed code.
void ManagedTrace(const std::string&, std::string& stackTrace, std::string& rawStackTrace, int, std::string&, int&, int, int)
{
    // The trace is supplied here, so the expected text does not depend on the test's own call
    // stack.
    stackTrace = rawStackTrace = "Game.Taxi:Arrive()\nGame.Taxi:Update()";
}
}

TEST(AppShellOptions, StackTracesErrorsPrintsPlainMessagesOnOneLineAndKeepsErrorTraces)
{
    ShellOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--stack-traces", "errors", "--verbose"}, o, error)) << error;
    EXPECT_EQ(o.stackTraces, ShellStackTraces::kErrors);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(Joined(o.engineArguments), "zavel -verbose") << "the GL device reads -verbose; --stack-traces is the shell's";

    // The managed log's modes: log, warning, error; then an exception entry.
    const struct
    {
        ShellStackTraces which;
        // The same message path is used for each row, so the mode and the chosen setting alone
        // decide the layout. With kErrors a plain log is cut to its text, a warning keeps its file
        // and line on the same line, and an error keeps the full trace; kEngine gives even a plain
        // log its trace, and kNone takes it from an error.
        int mode;
        const char* expected;
    } cases[] = {
        {ShellStackTraces::kErrors, 0x4400, "arrived\n"},
        {ShellStackTraces::kErrors, 0x4200, "late (Filename: Taxi.cpp Line: 9)\n"},
        {ShellStackTraces::kErrors, 0x4100, "lost\nGame.Taxi:Arrive()\nGame.Taxi:Update() \n(Filename: Taxi.cpp Line: 9)\n\n"},
        {ShellStackTraces::kEngine, 0x4400, "arrived\nGame.Taxi:Arrive()\nGame.Taxi:Update() \n(Filename: Taxi.cpp Line: 9)\n\n"},
        {ShellStackTraces::kNone, 0x4100, "lost (Filename: Taxi.cpp Line: 9)\n"},
    };
    for (const auto& c : cases)
    {
        // The reset comes before the hooks and the setting are applied, so that each case starts
        // from the same state and not from the previous row's choice.
        ResetLogStateForTests();
        ResetCommandLine();
        SetLogRewriteHook(&ManagedTrace);
        SetConsoleHook(&CaptureConsole);
        s_Console.clear();
        ApplyShellStackTraces(c.which);
        const char* message = c.mode == 0x4400 ? "arrived" : c.mode == 0x4200 ? "late" : "lost";
        ReportLogMessage(message, 0, "Taxi.cpp", 9, c.mode, 0);
        // Must be fatal, as the next line reads the first entry.
        ASSERT_EQ(s_Console.size(), 1u) << c.expected;
        EXPECT_EQ(s_Console[0], c.expected);
    }
    // An exception keeps its trace too.
    s_Console.clear();
    // The last row left kNone in force, so the setting is applied again before the exception is
    // written.
    ApplyShellStackTraces(ShellStackTraces::kErrors);
    // The trace is passed in directly here, where ReportLogMessage above relied on the hook to
    // supply it.
    WriteLogMessage("NullReferenceException", "Game.Taxi:Arrive()", "Game.Taxi:Arrive()", 0, "", -1, 0x20104, 0, 0, 0);
    ASSERT_EQ(s_Console.size(), 1u);
    // The file name is empty, which leaves two spaces before "Line".
    EXPECT_EQ(s_Console[0], "NullReferenceException\nGame.Taxi:Arrive() \n(Filename:  Line: -1)\n\n");
    // Clears what this test changed in the log and command line state, so that tests run later in
    // the process do not inherit it.
    ResetLogStateForTests();
    ResetCommandLine();
}
