// Saves of every earlier save version (data versions 19 to 30, the first container version and
// the plain file of earlier builds; Game/Tests/PlayThroughSaves/make_play_saves.py writes them)
// put where the game keeps its save: the player loads each, upgrades it, plays on from it for
// some hundreds of frames and saves the player it found in the current version.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "Game/Tests/PlayThroughSupport.h"

namespace fs = std::filesystem;
using namespace PlayThrough;

namespace
{
constexpr int kFrames = 200;

struct Fixture
{
    std::string file;  // in Game/Tests/PlayThroughSaves
    std::string saved; // its name in the save folder
    bool upgraded;     // steps ran: the prestige level follows the earnings
};

std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> all;
    for (int v = 19; v <= 30; ++v)
        all.push_back({"state_v" + std::to_string(v) + ".sav", "state.sav", true});
    all.push_back({"state_v31_container1.sav", "state.sav", false});
    all.push_back({"state_v19_plain.json", "state.json", true});
    return all;
}

// Plays one fixture in a home of its own; an empty text when all went well, else what did not.
std::string PlayFrom(const Fixture& f, const fs::path& home)
{
    const fs::path folder = home / "Documents" / "game";
    fs::create_directories(folder);
    fs::copy_file(fs::path(ZAVEL_SOURCE_DIR) / "Game/Tests/PlayThroughSaves" / f.file, folder / f.saved);
    // A day after the save: the game catches up on the time away first.
    const PlayerRun run = Play(home, "--fixed-time --seed 1 --start-time 2024-06-01T00:00:00Z --frames " + std::to_string(kFrames));
    std::string faults;
    if (run.status != 0)
        faults += "exit status " + std::to_string(run.status) + "\n";
    for (const char* bad : {"could not be loaded", "Start-up failed", "Save upgrade:"})
        if (run.output.find(bad) != std::string::npos)
            faults += std::string("the log says \"") + bad + "\"\n";
    if (!faults.empty())
        return faults + run.output;
    const SavedState saved = ReadState(StatePath(home));
    if (!saved.ok)
        return "no save of the current version was written: " + saved.message;
    const nlohmann::json& s = saved.payload;
    auto expect = [&faults, &s](bool ok, const std::string& what) {
        if (!ok)
            faults += what + "; the save holds:\n" + s.dump(1).substr(0, 4000) + "\n";
    };
    // The player it found, not a new game.
    expect(s["premium"] == "12", "the premium currency");
    expect(s["cabbies"]["ann"]["level"] == 2 && s["cabbies"]["ann"]["cardCount"] == 3, "Ann's level and cards");
    expect(s["districts"]["market"]["level"] == 3, "the market's level");
    expect(s["settings"]["volume1"] == 40 && s["settings"]["volume2"] == 60, "the volumes");
    expect(s["completedTutorialSteps"] == nlohmann::json::array({"welcome", "first_ride"}), "the tutorial's steps");
    // The earnings' prestige level, as the upgrade steps work it out: 250,000 passes the first
    // threshold (0) of the prestige table, not the second (8,000,000).
    expect(!f.upgraded || s["prestigeLevel"] == "1", "the prestige level the upgrade steps work out");
    // It played on: the market earned while the player was away and during the run.
    expect(s["cash"].is_string() && s["cash"].get<std::string>().size() >= 4 && s["cash"] != "1500", "cash earned after the save");
    expect(s["lifetimeEarnings"].is_string() && s["lifetimeEarnings"] != "250000", "earnings after the save");
    expect(s["launchCount"] == "5", "the launch counted");
    expect(s["lastProcessingTime"].get<int64_t>() >= 1717200000000 + kFrames * 1000 / 60 - 100, "the district processor's time");
    return faults;
}

TEST(PlayThroughSaves, EveryEarlierVersionLoadsAndTheGamePlaysOnFromIt)
{
    ScratchFolder scratch("saves");
    ASSERT_FALSE(Content().empty());
    const std::vector<Fixture> fixtures = Fixtures();
    // Two at a time: the runs are independent.
    for (size_t i = 0; i < fixtures.size(); i += 2)
    {
        std::vector<std::future<std::string>> runs;
        for (size_t k = i; k < std::min(i + 2, fixtures.size()); ++k)
            runs.push_back(std::async(std::launch::async, [&, k] { return PlayFrom(fixtures[k], scratch.Path() / fixtures[k].file); }));
        for (size_t k = 0; k < runs.size(); ++k)
        {
            const std::string faults = runs[k].get();
            EXPECT_TRUE(faults.empty()) << fixtures[i + k].file << ":\n" << faults;
        }
    }
}
} // namespace
#endif
