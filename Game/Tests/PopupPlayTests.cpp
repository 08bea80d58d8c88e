// The popups in the game as `tools/play` runs it: the content builder writes the game's project;
// a first run starts a new game and saves it on quitting; the saved record is then moved two
// hours into the past (as if the player had been away), and the second run starts with the
// offline earnings popup. An input script taps its watch-video button, which opens the
// rewarded advertisement screen until it leaves through an outcome, and then its collect
// button, which closes it. The saved cash afterwards holds the earnings of the time away that
// the catch-up credited, and at most once more from the doubling.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Persistence/SaveFileStore.h"
#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;
using Game::DecodedSave;
using Game::PersistenceKeys;
using Game::SaveFileStore;

namespace
{
constexpr int32_t kStateVersion = 31;
constexpr int64_t kAway = 2 * 3600 * 1000;

// The pixel of a PNG file at a fraction of its width and height.
int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

class PopupPlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zavel-popup-play-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        std::string error;
        ASSERT_TRUE(PersistenceKeys::Load(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/Common/persistenceSettings.json", m_Keys, error))
            << error;
    }
    void TearDown() override
    {
        if (std::getenv("ZAVEL_KEEP_PLAY") == nullptr)
            fs::remove_all(m_Dir);
        else
            printf("kept %s\n", m_Dir.c_str());
    }
    // The program's one build of the game's content.
    CommandResult Build() { return {PlayThrough::Content().empty() ? 1 : 0, "the game's content did not build"}; }
    // The game saves under $HOME/Documents and keeps its user id under the configuration folder.
    CommandResult Play(int frames, const std::string& extra)
    {
        return RunCommand("HOME='" + m_Dir.string() + "' XDG_CONFIG_HOME='" + (m_Dir / "config").string() + "' '" + ZAVEL_PLAYER_PROGRAM +
                          "' --data '" + PlayThrough::Content().string() + "' --headless --fixed-time --seed 7 --frames " + std::to_string(frames) +
                          " --size 667x375 " + extra + " 2>&1");
    }
    fs::path StatePath() const { return m_Dir / "Documents" / "game" / "state.sav"; }
    bool ReadState(nlohmann::json& state, DecodedSave& saved)
    {
        if (SaveFileStore::Read(StatePath().string(), m_Keys.container, kStateVersion, nullptr, saved) != Game::kSaveOk)
            return false;
        state = nlohmann::json::parse(saved.payload);
        return true;
    }
    // The player has seen the tutorial's first notice, which would open over the city a few
    // seconds into the game's first minute, over what the test looks at.
    void SeenFirstNotice()
    {
        nlohmann::json state;
        DecodedSave saved;
        ASSERT_TRUE(ReadState(state, saved)) << saved.message;
        state["tutorialFlag2"] = true;
        ASSERT_EQ(SaveFileStore::Write(StatePath().string(), state.dump(), kStateVersion, saved.firstStamp, saved.secondStamp, m_Keys.container),
                  Game::kSaveOk);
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
        ASSERT_EQ(SaveFileStore::Write(StatePath().string(), state.dump(), kStateVersion, saved.firstStamp, saved.secondStamp, m_Keys.container),
                  Game::kSaveOk);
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

    fs::path m_Dir;
    PersistenceKeys m_Keys;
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
    EXPECT_EQ(CountOf(run.output, "Exception:"), 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "No flow state takes the trigger"), 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "Rewarded ad: delay over"), 1) << "the advertisement screen ran once: " << run.output;
    EXPECT_EQ(CountOf(run.output, "Rewarded video finished"), 1) << run.output;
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
