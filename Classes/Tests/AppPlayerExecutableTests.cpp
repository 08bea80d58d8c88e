// The player executable run as a user runs it: headless, for a few frames, on a Data/ folder
// written with the player tests' data writer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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
    static void SetUpTestSuite()
    {
        s_App = (std::filesystem::temp_directory_path() / ("zavel-app-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(s_App);
        s_WriteError = PlayerCoreData::WriteDataFolder(s_App, 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_App); }
    void SetUp() override { ASSERT_EQ(s_WriteError, "") << "the data folder could not be written"; }

    static std::string s_App;
    static std::string s_WriteError;
};
std::string AppPlayerExecutable::s_App;
std::string AppPlayerExecutable::s_WriteError;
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
    // The screenshot is a PNG of the phone profile's screen.
    std::ifstream f(png, std::ios::binary);
    ASSERT_TRUE(f.good()) << r.output;
    unsigned char header[24] = {};
    f.read(reinterpret_cast<char*>(header), sizeof(header));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header + 1), 3), "PNG");
    const unsigned width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
    const unsigned height = (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23];
    EXPECT_EQ(width, 750u);
    EXPECT_EQ(height, 1334u);
}

TEST_F(AppPlayerExecutable, FailsWithAClearMessage)
{
    const struct
    {
        std::string arguments;
        int status;
        const char* message;
    } cases[] = {
        {"--headless --frames 1 --data " + s_App + "/nowhere", 1, "no Data folder"},
        {"--headless --frames many --data " + s_App, 2, "--frames needs a whole number"},
        {"--headless --seed", 2, "option --seed needs a value"},
    };
    for (const auto& c : cases)
    {
        const CommandResult r = RunPlayer(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
    }
}
