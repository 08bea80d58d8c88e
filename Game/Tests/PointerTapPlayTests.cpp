// Taps on a slow machine: at four frames a second a short click's press and release come in
// one frame, and so do a quick touch's begin and end. The game's input script feeds them in the
// same frame through the window's path, and each is still a tap: for the world (a passenger on a stand hails the cab only when
// tapped) and for the UI's buttons (the settings button opens its screen).
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;
using namespace PlayThrough;

namespace
{
// Script pixels of a 480 x 270 screen, with the frame of the tap.
struct Tap
{
    int frame, x, y;
};
// The tutorial's first notice's Continue button, the stands' pins of the new game's city (the
// recorded play-through taps them), then the HUD's settings button.
constexpr Tap kNoticeContinue = {80, 287, 188};
constexpr Tap kPins[] = {{101, 90, 185}, {107, 209, 106}, {113, 126, 93}, {119, 265, 47}, {125, 334, 112}, {131, 379, 155}, {137, 90, 185}};
constexpr Tap kSettings = {145, 365, 20};
constexpr int kFrames = 150;

// A click (the pointer moved there the frame before, as a mouse is), or a finger's touch.
nlohmann::json TapInOneFrame(const Tap& t, bool finger)
{
    if (finger)
        return nlohmann::json::array({{{"frame", t.frame}, {"type", "touchBegin"}, {"finger", 0}, {"x", t.x}, {"y", t.y}},
                                      {{"frame", t.frame}, {"type", "touchEnd"}, {"finger", 0}, {"x", t.x}, {"y", t.y}}});
    return nlohmann::json::array({{{"frame", t.frame - 1}, {"type", "mouseMove"}, {"x", t.x}, {"y", t.y}},
                                  {{"frame", t.frame}, {"type", "mouseDown"}, {"button", "left"}, {"x", t.x}, {"y", t.y}},
                                  {{"frame", t.frame}, {"type", "mouseUp"}, {"x", t.x}, {"y", t.y}}});
}

// "N hailed" of the city's closing summary, -1 without one.
int Hailed(const std::string& log)
{
    const size_t line = log.find("City: ");
    const size_t at = line == std::string::npos ? line : log.find(" hailed", line);
    if (at == std::string::npos)
        return -1;
    const size_t start = log.rfind(' ', at - 1);
    return std::atoi(log.c_str() + start + 1);
}
} // namespace

TEST(PointerTapPlay, APressAndReleaseInOneQuarterSecondFrameIsATapForTheWorldAndTheButtons)
{
    ScratchFolder scratch("taps");
    ASSERT_FALSE(Content().empty());
    for (const bool finger : {false, true})
    {
        SCOPED_TRACE(finger ? "touches" : "clicks");
        const fs::path home = scratch.Path() / (finger ? "touches" : "clicks");
        fs::create_directories(home);
        nlohmann::json events = nlohmann::json::array();
        for (const nlohmann::json& e : TapInOneFrame(kNoticeContinue, finger))
            events.push_back(e);
        for (const Tap& t : kPins)
            for (const nlohmann::json& e : TapInOneFrame(t, finger))
                events.push_back(e);
        for (const nlohmann::json& e : TapInOneFrame(kSettings, finger))
            events.push_back(e);
        const fs::path script = home / "taps.json";
        std::ofstream(script) << nlohmann::json{{"events", events}}.dump();
        const fs::path shot = home / "end.png";

        const CommandResult run = RunCommand("HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / "config").string() + "' LP_NUM_THREADS=0 '" +
                                             ZAVEL_PLAYER_PROGRAM + "' --data '" + Content().string() +
                                             "' --headless --size 480x270 --fixed-time --frame-rate 4 --seed 7 --start-time 1717236000 --frames " +
                                             std::to_string(kFrames) + " --input '" + script.string() + "' --screenshot '" + shot.string() + "' 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_GE(Hailed(run.output), 1) << "a tapped passenger hails the cab\n" << run.output;
        // The settings screen's dark panel covers the city.
        uint8_t panel[3];
        ASSERT_TRUE(PixelAt(shot.string(), 0.7, 0.5, panel));
        EXPECT_LT(int(panel[0]) + panel[1] + panel[2], 250) << "the settings button opened its screen";
    }
}
#endif
