// The cabbie selection screen in the game as `tools/play` runs it: a new game is saved, its
// starting cabbie given the cards its next level takes and more cash than the level costs (or a
// cent less), and an input script clicks the HUD's cabbie tab, the cabbie's card in the
// collection and then the upgrade button of the detail card the selection screen shows. The saved state afterwards has
// the cabbie a level up, its cards and the level's price spent; a cent short of the price, the
// level and the cards stay and the cash hint shows instead.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;
using Game::DecodedSave;

namespace
{
// The default phone's screen in points: the HUD's 1334 x 750 reference canvas at half its size.
constexpr int kWidth = 667, kHeight = 375;

class CabbieSelectionPlay : public PlayThrough::SavedGameCase
{
protected:
    CabbieSelectionPlay() : SavedGameCase("selection-play") {}
    CommandResult Play(int frames, const std::string& extra)
    {
        return PlayIn(m_Dir, frames, std::to_string(kWidth) + "x" + std::to_string(kHeight), extra);
    }
    // A click of the left button at a point of the screen (top-left origin).
    static void Click(nlohmann::json& events, int frame, int x, int y)
    {
        events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", x}, {"y", y}});
    }
};
} // namespace

TEST_F(CabbieSelectionPlay, TheUpgradeButtonLevelsTheCabbieWithItsCardsAndCashOrRefuses)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const CommandResult first = Play(30, "");
    ASSERT_EQ(first.status, 0) << first.output;
    fs::copy_file(StatePath(), m_Dir / "new.sav");

    // The starting cabbie's next level takes 2 cards and 5.00 (its master data).
    const nlohmann::json ann = nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/cabbieDefinitions/ann.json"));
    const int64_t cards = ann["cardsRequired"][0].get<int64_t>();
    const long long price = std::atoll(ann["levelUpCosts"][0].get<std::string>().c_str());

    // The cabbie tab is the middle one of the bar at the bottom; the collection's first card (the
    // starting cabbie's) stands at the left of its first row; the detail card's upgrade button
    // lies right of the middle, below its price.
    nlohmann::json events = nlohmann::json::array();
    Click(events, 40, kWidth / 2, 336);
    Click(events, 100, 56, 188);
    Click(events, 160, 448, 235);
    std::ofstream(m_Dir / "upgrade.json") << nlohmann::json{{"events", events}}.dump();

    const struct
    {
        const char* name;
        long long cash;
        int level;
    } cases[] = {{"affordable", 100 * price, 2}, {"a unit short", price - 100, 1}}; // the market earns cents before the tap
    for (const auto& c : cases)
    {
        fs::copy_file(m_Dir / "new.sav", StatePath(), fs::copy_options::overwrite_existing);
        nlohmann::json state;
        DecodedSave saved;
        ASSERT_TRUE(ReadState(state, saved)) << saved.message << first.output;
        ASSERT_EQ(state["cabbies"]["ann"]["level"], 1) << "a new game's cabbie";
        state["cabbies"]["ann"]["cardCount"] = cards + 1;
        state["cash"] = std::to_string(c.cash);
        WriteState(state, saved);

        const std::string shot = (m_Dir / (std::string(c.name) + ".png")).string();
        const CommandResult run = Play(240, "--input '" + (m_Dir / "upgrade.json").string() + "' --screenshot '" + shot + "'");
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(PlayThrough::CountOf(run.output, "Exception:"), 0) << c.name << "\n" << run.output;
        EXPECT_EQ(PlayThrough::CountOf(run.output, "No flow state takes the trigger"), 0) << c.name << "\n" << run.output;

        nlohmann::json end;
        ASSERT_TRUE(ReadState(end, saved)) << saved.message;
        EXPECT_EQ(end["cabbies"]["ann"]["level"], c.level) << c.name;
        const bool levelled = c.level == 2;
        EXPECT_EQ(end["cabbies"]["ann"]["cardCount"], levelled ? 1 : cards + 1) << c.name << ": the cards a level takes";
        // The districts earn while the script plays: the cash is what was given, less the price
        // when it was paid, plus at most what the city earned in four seconds (well below it).
        const long long after = std::atoll(end["cash"].get<std::string>().c_str());
        const long long paid = levelled ? price : 0;
        EXPECT_GE(after, c.cash - paid) << c.name;
        EXPECT_LE(after, c.cash - paid + price / 2) << c.name;
    }
}
#endif
