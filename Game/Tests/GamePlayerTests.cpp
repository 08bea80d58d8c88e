// The game as `tools/play --game` runs it: the content builder writes the game's project, and
// the player program starts the game from its load list, plays it headless and shuts down.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Persistence/SaveFileStore.h"
#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;
using Game::DecodedSave;
using Game::SaveFileStore;

namespace
{
using PlayThrough::CountOf;

class GamePlayerTest : public PlayThrough::SavedGameCase
{
protected:
    GamePlayerTest() : SavedGameCase("game") {}
};

TEST_F(GamePlayerTest, ThePlayerStartsTheGameFromItsLoadListAndShowsTheCity)
{
    // The program's one build of the game's content.
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;

    const std::string shot = (m_Dir / "city.png").string();
    // The tutorial's first notice opens a few seconds in (5 s: frame 75 at 15 frames a second);
    // its Continue button closes it.
    std::ofstream(m_Dir / "notice.json") << R"({"events": [{"frame": 75, "type": "mouseMove", "x": 191, "y": 125},
        {"frame": 76, "type": "mouseDown", "button": "left", "x": 191, "y": 125}, {"frame": 78, "type": "mouseUp", "x": 191, "y": 125}]})";
    // The game saves under $HOME/Documents and keeps the user id under the configuration folder:
    // a scratch home keeps the user's own out of it. A small screen and 15 frames a second keep
    // the 10 s of the fixed clock (150 software-rendered frames) quick; the checks below read the
    // picture by fraction.
    const CommandResult run = PlayIn(m_Dir, 150, "320x180", "--frame-rate 15 --input '" + (m_Dir / "notice.json").string() + "' --screenshot '" + shot + "'");
    const std::string& out = run.output;
    EXPECT_EQ(run.status, 0) << out;
    // The engine ran the start-up once, and it succeeded.
    EXPECT_EQ(CountOf(out, "Game loading at "), 1) << out;
    EXPECT_EQ(CountOf(out, "Start-up failed"), 0) << out;
    EXPECT_EQ(CountOf(out, "could not be loaded"), 0) << out;
    // The root component finished its phases: the analytics backend the data names heard the
    // session start and, at shutdown, its end.
    EXPECT_EQ(CountOf(out, "analytics: session started"), 1) << out;
    EXPECT_EQ(CountOf(out, "analytics: session of "), 1) << out;

    // Quitting saved the player's record and the usage record.
    // The record is a save container under the key of the game's settings.
    DecodedSave saved;
    nlohmann::json state;
    ASSERT_TRUE(ReadState(state, saved)) << saved.message << out;
    EXPECT_EQ(saved.storedVersion, 31);
    EXPECT_EQ(state["currentLocationId"], "old_town");
    // The user id went to the keychain stand-in in the scratch configuration folder.
    EXPECT_TRUE(fs::is_directory(m_Dir / "config" / "keychain")) << out;
    DecodedSave usage;
    ASSERT_EQ(SaveFileStore::Read(PlayThrough::UsagePath(m_Dir).string(), m_Keys.container, 1, nullptr, usage), Game::kSaveOk)
        << usage.message << out;
    EXPECT_GE(nlohmann::json::parse(usage.payload)["periodCount"].get<int>(), 1);

    // The flow's second state loads the city: its middle street fills the middle of the picture
    // and the sky (the camera's background colour) shows above it.
    std::ifstream in(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Scenes/City.json");
    const nlohmann::json city = nlohmann::json::parse(in);
    const nlohmann::json colour = city["objects"][0]["components"][0]["backgroundColor"];
    uint8_t sky[3], street[3];
    ASSERT_TRUE(PlayThrough::PixelAt(shot, 0.5, 0.02, sky)) << shot;
    ASSERT_TRUE(PlayThrough::PixelAt(shot, 0.5, 0.5, street)) << shot;
    int streetDifference = 0;
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(sky[c], colour[size_t(c)].get<double>() * 255.0, 1.5) << "channel " << c;
        streetDifference += std::abs(int(street[c]) - int(colour[size_t(c)].get<double>() * 255.0));
    }
    EXPECT_GT(streetDifference, 60) << "the middle of the picture shows the sky, not the street";

    // The city placed the fleet's cab for the one district a new game owns, and its pin
    // manager put passengers out (nobody taps them in this run, so no ride is paid).
    const size_t at = out.find("City: ");
    ASSERT_NE(at, std::string::npos) << out;
    int cabs = 0, placed = 0, hailed = 0, picked = 0, delivered = 0;
    long long fares = 0;
    ASSERT_EQ(sscanf(out.c_str() + at, "City: %d cabs, %d passengers placed, %d hailed, %d picked up, %d delivered for %lld", &cabs, &placed,
                     &hailed, &picked, &delivered, &fares),
              6)
        << out.substr(at, 100);
    EXPECT_EQ(cabs, 1);
    EXPECT_GE(placed, 1);
    EXPECT_EQ(hailed, 0);
    EXPECT_EQ(picked, 0);
    EXPECT_EQ(fares, 0);
    // The starting district earns while the game runs.
    EXPECT_GT(state["districts"]["market"]["accrued"].get<double>(), 0.0) << state.dump();
}

TEST_F(GamePlayerTest, ALoadMethodTheGameDoesNotHaveStopsTheBuild)
{
    const struct
    {
        const char* entry;
        const char* error;
    } cases[] = {{"GameRoot.NoSuchStart", "GameRoot.NoSuchStart is not a static method without parameters"},
                 {"GameRoot.Update", "GameRoot.Update is not a static method without parameters"},
                 {"NoSuchRoot.OnGameLoad", "no managed class Game.NoSuchRoot"},
                 {"OnGameLoad", "expected Class.Method"}};
    for (const auto& c : cases)
    {
        const fs::path content = m_Dir / "content";
        fs::remove_all(content);
        fs::create_directories(content / "Scenes");
        std::ofstream(content / "Scenes" / "Boot.json") << R"({ "objects": [ { "name": "Boot" } ] })";
        std::ofstream(content / "project.json") << std::string(R"({ "scenes": ["Scenes/Boot.json"], "loadMethods": [")") + c.entry + "\"] }";
        const CommandResult build = PlayThrough::BuildContent(content, m_Dir / "out", "");
        EXPECT_NE(build.status, 0) << c.entry;
        EXPECT_NE(build.output.find(c.error), std::string::npos) << build.output;
        EXPECT_FALSE(fs::exists(m_Dir / "out" / "Data")) << c.entry;
    }
}
} // namespace
#endif
