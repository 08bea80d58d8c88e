// The player executable run as a user runs it: headless, for a few frames, on a Data/ folder
// written with the player tests' data writer.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Player/Tests/CorePlayerData.h"
#include "TestSupport/RunCommand.h"

namespace
{
CommandResult RunPlayer(const std::string& arguments)
{
    // A clean environment for the display: the run must not depend on the caller's window system.
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + std::string(ZAVEL_PLAYER_EXECUTABLE) + " " + arguments + " 2>&1");
}

class AppPlayerExecutable : public ::testing::Test
{
protected:
    // Everything the tests read or write lives under one folder, made once for the suite and
    // shared by its tests. A test may add files there but must leave Data and no-scene as they
    // are, because later tests run on them.
    static void SetUpTestSuite()
    {
        // The process id keeps two test processes running at once out of each other's folder:
        // process 4242 works in zavel-app-4242.
        s_App = (std::filesystem::temp_directory_path() / ("zavel-app-" + std::to_string(getpid()))).string();
        // Process ids come round again, so a folder left by an earlier run that was cut short is
        // cleared before the data is written.
        std::filesystem::remove_all(s_App);
        s_WriteError = PlayerCoreData::WriteDataFolder(s_App, 0);
        // The same data without its first scene.
        s_NoScene = s_App + "/no-scene";
        // The overloads taking ec report a failure through it instead of throwing out of the
        // suite's set-up.
        std::error_code ec;
        std::filesystem::create_directories(s_NoScene, ec);
        // The parent folder has to exist before this copy, which creates only the last level. The
        // recursive option is what takes subfolders along. The target lies beside Data and not
        // inside it, so the copy never walks into its own result.
        std::filesystem::copy(s_App + "/Data", s_NoScene + "/Data", std::filesystem::copy_options::recursive, ec);
        std::filesystem::remove(s_NoScene + "/Data/level0", ec);
    }
    // The logs, scripts and screenshots the tests add are all under s_App, so this one call
    // removes them too.
    static void TearDownTestSuite() { std::filesystem::remove_all(s_App); }
    // An assertion that fails in SetUp keeps the test body from running, so a folder that was not
    // written is reported as such and not as a string of player failures.
    void SetUp() override { ASSERT_EQ(s_WriteError, "") << "the data folder could not be written"; }

    // Starts the player in the background, sends it `signalName` once it is running, and gives
    // its output followed by "status=N" (or "never stopped" when it kept running).
    static std::string StopWithSignal(const std::string& arguments, const char* signalName, bool windowed)
    {
        const std::string log = s_App + "/signal.log";
        // The script waits about 120 s for the active line (1200 rounds of 0.1 s), then half a
        // second more, signals, and allows about 20 s for the exit before it kills. A
        // non-interactive shell starts a background job with SIGINT ignored, so the INT cases pass
        // only if the player installs its own handler.
        const std::string script = s_App + "/stop.sh";
        // The log is emptied before the player starts: the background job's own redirection may
        // come after the first look for the active line, which would then read the last case's log.
        std::ofstream(script) << ": >'" << log << "'\n"
                              << "'" << ZAVEL_PLAYER_EXECUTABLE << "' " << arguments << " >'" << log << "' 2>&1 &\n"
                              << "pid=$!\n"
                              << "i=0; until grep -q applicationDidBecomeActive '" << log << "' || [ $i -gt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                              << "sleep 0.5; kill -" << signalName << " $pid\n"
                              << "i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
                              << "if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo 'never stopped' >>'" << log << "'; fi\n"
                              << "wait $pid; echo status=$? >>'" << log << "'; cat '" << log << "'\n";
        // In the windowed case DISPLAY is not cleared, as xvfb-run sets it to its own server; -a
        // picks a free server number. The other two variables are cleared in both cases so that
        // they cannot steer the window elsewhere.
        const std::string environment = windowed ? "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER xvfb-run -a " : "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ";
        // The stream that wrote the script was a temporary, closed at the end of its statement, so
        // the shell reads a complete file.
        return RunCommand(environment + "sh '" + script + "' 2>&1").output;
    }

    static std::string s_App;
    static std::string s_NoScene;
    // Empty when the data folder was written, otherwise the reason it was not. It is kept here
    // because SetUp, not the suite's set-up, turns it into a failure.
    static std::string s_WriteError;
};
std::string AppPlayerExecutable::s_App;
std::string AppPlayerExecutable::s_NoScene;
std::string AppPlayerExecutable::s_WriteError;

// The tests pick entries by index: a stop by signal expects all three, while a run of zero frames
// expects only the last two. Keep the order when adding to it.
const char* const kStopOrder[] = {"-> applicationWillResignActive()", "-> applicationDidEnterBackground()",
                                  "-> applicationWillTerminate()"};

// Each line after the one before it.
void ExpectInOrder(const std::string& output, size_t from, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
    {
        // The search resumes at the start of the previous match, not after it, so two equal
        // entries in a row would both be met by one line of output. The lists passed in hold
        // distinct lines.
        const size_t found = output.find(line, from);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << output;
        from = found;
    }
}
}

TEST_F(AppPlayerExecutable, RunsHeadlessForTheFramesAskedAndLogsTheLifecycleInOrder)
{
    const std::string png = s_App + "/last.png";
    const CommandResult r = RunPlayer("--headless --frames 5 --fixed-time --seed 7 --batchmode --data " + s_App + " --screenshot " + png);
    ASSERT_EQ(r.status, 0) << r.output;
    const char* order[] = {"-> applicationDidFinishLaunching()", "-> applicationDidBecomeActive()", "-> applicationWillResignActive()",
                           "-> applicationDidEnterBackground()", "-> applicationWillTerminate()"};
    size_t at = 0;
    for (const char* line : order)
    {
        const size_t found = r.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.output;
        at = found;
    }
    EXPECT_NE(r.output.find("-> 5 frames in"), std::string::npos) << r.output;
    // The CPU line: a frame's engine side and the rasteriser's threads add up to the frame.
    const size_t cpu = r.output.find("-> CPU to the first frame");
    ASSERT_NE(cpu, std::string::npos) << r.output;
    double start = -1, startRasteriser = -1, frame = -1, engine = -1, rasteriser = -1;
    // sscanf stops at the first text that differs, so a count of 5 proves the wording of the whole
    // line up to the last number as well as the five values.
    ASSERT_EQ(sscanf(r.output.c_str() + cpu,
                     "-> CPU to the first frame %lf s (rasteriser threads %lf s), then a frame %lf ms: engine %lf ms, rasteriser threads %lf ms",
                     &start, &startRasteriser, &frame, &engine, &rasteriser), 5)
        << r.output.substr(cpu, 200);
    EXPECT_GT(start, 0.0);
    EXPECT_GE(startRasteriser, 0.0);
    // The figure in brackets is a share of the start-up total, so it can equal it but not exceed
    // it.
    EXPECT_LE(startRasteriser, start);
    EXPECT_GE(rasteriser, 0.0);
    EXPECT_GE(engine, 0.0); // the process's CPU holds the rasteriser threads' own
    // The three figures come from printed text, each rounded on its own, so the sum is allowed to
    // miss by a few hundredths.
    EXPECT_NEAR(engine + rasteriser, frame, 0.02);
    // The screenshot is a PNG of the phone profile's screen.
    std::ifstream f(png, std::ios::binary);
    ASSERT_TRUE(f.good()) << r.output;
    // Zeroed first, so that a file shorter than 24 bytes fails the checks below instead of
    // comparing leftover memory.
    unsigned char header[24] = {};
    f.read(reinterpret_cast<char*>(header), sizeof(header));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header + 1), 3), "PNG");
    // PNG stores its sizes with the high byte first, width at offset 16 and height at 20. For 750
    // the bytes are 00 00 02 EE: 2 * 256 + 238.
    const unsigned width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
    const unsigned height = (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23];
    EXPECT_EQ(width, 750u);
    EXPECT_EQ(height, 1334u);
}

TEST_F(AppPlayerExecutable, ReplaysAnInputScriptDuringTheRun)
{
    const std::string script = s_App + "/play.json";
    // Five frames are numbered 0 to 4, so the keyUp at frame 40 lies past the end: a script longer
    // than the run must not make it fail.
    std::ofstream(script) << R"({"events": [
        {"frame": 0, "type": "mouseMove", "x": 100, "y": 200},
        {"frame": 1, "type": "mouseDown", "x": 100, "y": 200},
        {"frame": 2, "type": "mouseUp", "x": 100, "y": 200},
        {"frame": 2, "type": "touchBegin", "finger": 0, "x": 300, "y": 600},
        {"frame": 3, "type": "touchEnd", "finger": 0, "x": 310, "y": 600},
        {"frame": 3, "type": "keyDown", "key": "escape"},
        {"frame": 4, "type": "text", "text": "Main Street"},
        {"frame": 40, "type": "keyUp", "key": "escape"}
    ]})";
    const CommandResult r = RunPlayer("--headless --frames 5 --fixed-time --input " + script + " --data " + s_App);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("-> 5 frames in"), std::string::npos) << r.output;
}

TEST_F(AppPlayerExecutable, FailsWithAClearMessage)
{
    std::ofstream(s_App + "/bad-input.json") << R"({"events": [{"frame": 1, "type": "keyDown", "key": "no such key"}]})";
    // Status 2 stands for a command line that cannot be accepted, status 1 for one that is well
    // formed but names data or a script that cannot be used. The message is looked for anywhere in
    // the output, so it may be only part of the line.
    const struct
    {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"--headless --frames 1 --data " + s_App + "/nowhere", 1, "no Data folder"},
        {"--headless --frames many --data " + s_App, 2, "--frames needs a whole number"},
        {"--headless --seed", 2, "option --seed needs a value"},
        {"--headless --framez 5 --data " + s_App, 2, "zavel: unknown option --framez"},
        {"--headless --frames 0 --screenshot " + s_App + "/none.png --data " + s_App, 2, "--screenshot needs at least one frame"},
        {"--headless --frames 5 --data " + s_NoScene, 1, "zavel: no first scene: " + s_NoScene + "/Data/level0 is missing"},
        {"--headless --frames 1 --input " + s_App + "/none.json --data " + s_App, 1, "zavel: input script " + s_App + "/none.json: cannot be opened"},
        {"--headless --frames 1 --input " + s_App + "/bad-input.json --data " + s_App, 1, "event 0 (keyDown): unknown key \"no such key\""},
        {"--headless --input", 2, "option --input needs a value"},
    };
    for (const auto& c : cases)
    {
        const CommandResult r = RunPlayer(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
    }
}

TEST_F(AppPlayerExecutable, HelpPrintsTheUsageAndZeroFramesStartsAndStops)
{
    // The bad --frames value after --help must not turn the help into an error.
    const CommandResult help = RunPlayer("--help --frames nonsense");
    EXPECT_EQ(help.status, 0) << help.output;
    // rfind with position 0 can match only at the very start, so nothing may be printed before the
    // usage.
    EXPECT_EQ(help.output.rfind("usage: zavel", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--frames N"), std::string::npos) << help.output;
    EXPECT_EQ(help.output.find("applicationDidFinishLaunching"), std::string::npos) << "help starts nothing\n" << help.output;

    const CommandResult none = RunPlayer("--headless --frames 0 --data " + s_App);
    ASSERT_EQ(none.status, 0) << none.output;
    EXPECT_NE(none.output.find("-> 0 frames in"), std::string::npos) << none.output;
    // Launched, never active: the way out skips the resignation.
    ExpectInOrder(none.output, 0, {"-> applicationDidFinishLaunching()", kStopOrder[1], kStopOrder[2]});
}

// Ctrl-C and SIGTERM end the run in order, with the shell's status for a stop by that signal.
TEST_F(AppPlayerExecutable, StopSignalsEndTheRunInOrder)
{
    const bool display = RunCommand("command -v xvfb-run >/dev/null 2>&1").status == 0;
    const struct
    {
        const char* signal;
        bool windowed;
        // The shell's convention is 128 plus the signal number: 128 + 2 for INT, 128 + 15 for
        // TERM. A player that had to be killed would show 137.
        int status;
    } cases[] = {{"INT", false, 130}, {"TERM", false, 143}, {"INT", true, 130}, {"TERM", true, 143}};
    for (const auto& c : cases)
    {
        if (c.windowed && !display)
            continue;
        SCOPED_TRACE(std::string(c.signal) + (c.windowed ? " windowed" : " headless"));
        // No --frames is passed, so nothing but the signal ends the run.
        const std::string output = StopWithSignal((c.windowed ? "" : "--headless ") + std::string("--data ") + s_App, c.signal, c.windowed);
        EXPECT_EQ(output.find("never stopped"), std::string::npos) << output;
        EXPECT_NE(output.find("status=" + std::to_string(c.status)), std::string::npos) << output;
        // The order is checked from the stop message onwards, so lifecycle lines logged earlier
        // cannot satisfy it.
        const size_t stop = output.find(std::string("-> SIG") + c.signal + ": stopping");
        ASSERT_NE(stop, std::string::npos) << output;
        ExpectInOrder(output, stop, {kStopOrder[0], kStopOrder[1], kStopOrder[2], " frames in "});
    }
}
