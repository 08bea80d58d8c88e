// The popups in the game as `tools/play` runs it: the content builder writes the game's project;
// a first run starts a new game and saves it on quitting; the saved record is then moved two
// hours into the past (as if the player had been away), and the second run starts with the
// offline earnings popup. An input script taps its watch-video button, which opens the
// rewarded advertisement screen until it leaves through an outcome, and then its collect
// button, which closes it. The saved cash afterwards holds the earnings of the time away that
// the catch-up credited, and at most once more from the doubling.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;
using Game::DecodedSave;

namespace
{
constexpr int64_t kAway = 2 * 3600 * 1000;

class PopupPlay : public PlayThrough::SavedGameCase
{
protected:
    PopupPlay() : SavedGameCase("popup-play") {}
    CommandResult Play(int frames, const std::string& extra) { return PlayIn(m_Dir, frames, "667x375", extra); }
    // The player has seen the tutorial's first notice, which would open over the city a few
    // seconds into the game's first minute, over what the test looks at.
    void SeenFirstNotice()
    {
        nlohmann::json state;
        DecodedSave saved;
        ASSERT_TRUE(ReadState(state, saved)) << saved.message;
        state["tutorialFlag2"] = true;
        WriteState(state, saved);
    }
    // Moves every time the record keeps of its districts' earnings back by `ms`.
    void Rewind(int64_t ms)
    {
        nlohmann::json state;
        DecodedSave saved;
        ASSERT_TRUE(ReadState(state, saved)) << saved.message;
        state["lastProcessingTime"] = state["lastProcessingTime"].get<int64_t>() - ms;
        for (auto& [id, district] : state["districts"].items())
            for (const char* field : {"lastUpdateTime", "lastResetTime"})
                district[field] = district[field].get<int64_t>() - ms;
        WriteState(state, saved);
    }
    void WriteScript(const std::string& name, const nlohmann::json& events)
    {
        std::ofstream(m_Dir / name) << nlohmann::json{{"events", events}}.dump();
    }
    static nlohmann::json Tap(int frame, int x, int y)
    {
        return nlohmann::json::array({{{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}},
                                      {{"frame", frame}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}},
                                      {{"frame", frame + 2}, {"type", "mouseUp"}, {"x", x}, {"y", y}}});
    }
};
} // namespace

TEST_F(PopupPlay, OfflineEarningsOpenAfterTimeAwayGoThroughTheVideoAndCloseOnCollect)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const CommandResult first = Play(30, "");
    ASSERT_EQ(first.status, 0) << first.output;
    nlohmann::json before;
    DecodedSave saved;
    ASSERT_TRUE(ReadState(before, saved)) << saved.message << first.output;
    Rewind(kAway);
    SeenFirstNotice();
    fs::copy_file(StatePath(), m_Dir / "away.sav");

    // Coming back, the player sees the popup over the HUD: its light panel fills the middle.
    const std::string shown = (m_Dir / "shown.png").string();
    const CommandResult look = Play(40, "--screenshot '" + shown + "'");
    ASSERT_EQ(look.status, 0) << look.output;
    uint8_t middle[3];
    ASSERT_TRUE(PlayThrough::PixelAt(shown, 0.5, 0.42, middle));
    EXPECT_GT(int(middle[0]) + middle[1] + middle[2], 3 * 230) << "the popup's panel";

    // Again from the same absence: the video button opens the advertisement screen, whose video
    // plays to its end, so the popup doubles the earnings; the doubled panel's collect button
    // then closes it.
    fs::copy_file(m_Dir / "away.sav", StatePath(), fs::copy_options::overwrite_existing);
    nlohmann::json events = nlohmann::json::array();
    for (const nlohmann::json& e : Tap(40, 262, 270))
        events.push_back(e);
    for (const nlohmann::json& e : Tap(190, 333, 299))
        events.push_back(e);
    WriteScript("offline.json", events);
    // The collect folds the popup away by its animator, whose fold lasts 0.8 s and ends in the
    // close: half a second after the collect (30 frames) the popup still stands, where the
    // delayed stand-in for a popup without animation (0.4 s) would have closed it.
    const std::string folding = (m_Dir / "folding.png").string();
    const CommandResult fold = Play(222, "--input '" + (m_Dir / "offline.json").string() + "' --screenshot '" + folding + "'");
    ASSERT_EQ(fold.status, 0) << fold.output;
    ASSERT_TRUE(PlayThrough::PixelAt(folding, 0.5, 0.42, middle));
    EXPECT_GT(int(middle[0]) + middle[1] + middle[2], 3 * 230) << "the popup stands until its fold ends";
    fs::copy_file(m_Dir / "away.sav", StatePath(), fs::copy_options::overwrite_existing);

    const std::string after = (m_Dir / "after.png").string();
    const CommandResult run = Play(260, "--input '" + (m_Dir / "offline.json").string() + "' --screenshot '" + after + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(PlayThrough::CountOf(run.output, "Exception:"), 0) << run.output;
    EXPECT_EQ(PlayThrough::CountOf(run.output, "No flow state takes the trigger"), 0) << run.output;
    EXPECT_EQ(PlayThrough::CountOf(run.output, "Rewarded ad: delay over"), 1) << "the advertisement screen ran once: " << run.output;
    EXPECT_EQ(PlayThrough::CountOf(run.output, "Rewarded video finished"), 1) << run.output;
    ASSERT_TRUE(PlayThrough::PixelAt(after, 0.5, 0.42, middle));
    EXPECT_LT(int(middle[0]) + middle[1] + middle[2], 3 * 230) << "the popup is gone";

    // The catch-up credited the time away once; the popup added at most the same again.
    const size_t at = run.output.find("away: earned ");
    ASSERT_NE(at, std::string::npos) << run.output;
    const long long earned = std::atoll(run.output.c_str() + at + 13);
    ASSERT_GT(earned, 0);
    nlohmann::json end;
    ASSERT_TRUE(ReadState(end, saved)) << saved.message;
    const long long gained = std::atoll(end["cash"].get<std::string>().c_str()) - std::atoll(before["cash"].get<std::string>().c_str());
    EXPECT_GE(gained, 2 * earned) << "the watched video doubled it";
    EXPECT_LT(gained, 3 * earned) << "doubled once at most";
}
#endif
