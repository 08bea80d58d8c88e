// Damaged runs: the game killed with SIGKILL at twenty seeded frames, each time started again on
// the save it left. The kill comes before a frame or at a seeded step of the first save file
// written after it (opened, half written, written, flushed, renamed, folder flushed); whatever it
// interrupted, the save on disk loads, the next run goes on from it, and nothing it held is lost.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Classes/Zavel/InputMonkey.h"
#include "Classes/Zavel/InputScript.h"
#include "Classes/Zavel/ShellOptions.h"
#include "Game/Tests/PlayThroughSupport.h"

namespace fs = std::filesystem;
using namespace PlayThrough;
using nlohmann::json;

namespace
{
constexpr int kKills = 20;
constexpr int64_t kFirstStart = 1717200000; // 2024-06-01T00:00:00Z

// Whole non-negative numbers kept as text (the game's big integers): a <= b.
bool AtMost(const json& a, const json& b)
{
    const std::string x = a.is_string() ? a.get<std::string>() : a.dump(), y = b.is_string() ? b.get<std::string>() : b.dump();
    return x.size() < y.size() || (x.size() == y.size() && x <= y);
}

// What the later save must still hold of the earlier one: the same player and game (the first
// district's unlock and the first cabbie's arrival never change), the districts with their
// levels, the tutorial's finished steps, and earnings, statistics, launches and play time that
// only grow.
std::string Lost(const json& before, const json& after)
{
    std::string lost;
    auto check = [&lost](bool ok, const std::string& what) {
        if (!ok)
            lost += what + "\n";
    };
    check(after["textFieldF"] == before["textFieldF"], "the user id");
    check(after["cabbies"]["ann"]["acquiredTime"] == before["cabbies"]["ann"]["acquiredTime"], "the game (its first cabbie's arrival)");
    for (const auto& [id, district] : before["districts"].items())
    {
        const json* later = after["districts"].contains(id) ? &after["districts"][id] : nullptr;
        check(later != nullptr, "district " + id);
        if (later == nullptr)
            continue;
        check((*later)["unlockTime"] == district["unlockTime"], "district " + id + "'s unlock time");
        check((*later)["level"].get<int64_t>() >= district["level"].get<int64_t>(), "district " + id + "'s level");
    }
    std::set<std::string> steps;
    for (const json& s : after["completedTutorialSteps"])
        steps.insert(s.get<std::string>());
    for (const json& s : before["completedTutorialSteps"])
        check(steps.count(s.get<std::string>()) == 1, "tutorial step " + s.get<std::string>());
    for (const auto& [key, value] : before.items())
        if (key == "lifetimeEarnings" || key == "launchCount" || (key.rfind("stat", 0) == 0 && key.size() <= 6))
            check(AtMost(value, after[key]), key + " " + value.dump() + " -> " + after[key].dump());
    check(after["playTime"].get<int64_t>() >= before["playTime"].get<int64_t>(), "play time");
    check(after["lastSaveTime"].get<int64_t>() >= before["lastSaveTime"].get<int64_t>(), "the save time");
    return lost;
}

TEST(KillRestart, ARunKilledAtTwentyFramesAndStartedAgainLosesNothingItSaved)
{
    ScratchFolder scratch("kill");
    const fs::path& dir = scratch.Path();
    const fs::path home = dir / "home";
    fs::create_directories(home);
    ASSERT_FALSE(Content().empty());

    std::mt19937 random(20240601);
    json saved; // the state the last kill left on disk
    int64_t start = kFirstStart;
    int loadedSaves = 0;
    for (int kill = 0; kill <= kKills; ++kill)
    {
        // Each run plays the monkey's pointer and touch input (no keys: the developer console
        // could reset the game on purpose) and is killed after 20 to 100 frames; the last run ends
        // in order.
        const int64_t frames = 20 + int64_t(random() % 81);
        InputMonkey monkey(uint32_t(1000 + kill));
        std::vector<InputScriptEvent> events;
        for (int64_t f = 0; f < frames; ++f)
            monkey.EventsFor(f, kWidth, kHeight, events);
        std::string script = "{\"events\": [";
        bool first = true;
        for (const InputScriptEvent& e : events)
            if (e.kind != InputScriptEvent::kKeyDown && e.kind != InputScriptEvent::kKeyUp && e.kind != InputScriptEvent::kText)
            {
                script += (first ? "\n" : ",\n") + FormatInputScriptEvent(e);
                first = false;
            }
        std::ofstream(dir / "input.json") << script << "\n]}\n";
        const bool last = kill == kKills;
        // Six in seven kills come in a save's write, the others before a frame.
        const int step = int(random() % 7);
        const std::string killAt = std::to_string(frames) + (step < 6 ? std::string(":") + kSaveWriteSteps[step] : "");
        const std::string options = "--fixed-time --seed " + std::to_string(kill) + " --start-time " + std::to_string(start) + " --input '" +
                                    (dir / "input.json").string() + "' --frames " + std::to_string(last ? frames : frames + 600) +
                                    (last ? "" : " --kill-at " + killAt);
        const PlayerRun run = Play(home, options);
        const std::string where = "run " + std::to_string(kill) + " (" + options + ")";
        if (last)
        {
            ASSERT_EQ(run.status, 0) << where << "\n" << run.output;
        }
        else
        {
            ASSERT_NE(run.output.find(step < 6 ? std::string("-> killing the run in a save's write") : "-> killing the run before frame " + std::to_string(frames)),
                      std::string::npos)
                << where << "\n" << run.output;
            ASSERT_NE(run.status, 0) << where;
        }
        // Every run after the first started from the save: no new game, nothing kept aside.
        if (!saved.is_null())
        {
            EXPECT_EQ(run.output.find("could not be loaded"), std::string::npos) << where << "\n" << run.output;
            EXPECT_EQ(run.output.find("Start-up failed"), std::string::npos) << where << "\n" << run.output;
        }
        if (!fs::exists(StatePath(home)) && saved.is_null())
            continue; // killed before its first save was in place (a whole copy left beside is taken next time)
        ASSERT_TRUE(fs::exists(StatePath(home)) || fs::exists(StatePath(home).string() + ".tmp")) << where << ": the save is gone";
        const SavedState now = ReadState(StatePath(home));
        ASSERT_TRUE(now.ok) << where;
        if (!saved.is_null())
        {
            const std::string lost = Lost(saved, now.payload);
            EXPECT_TRUE(lost.empty()) << where << " lost:\n" << lost;
            ++loadedSaves;
        }
        saved = now.payload;
        // The next start comes a minute after this run's last frame.
        start += frames / 60 + 60;
    }
    // Most kills came after a save was made.
    EXPECT_GE(loadedSaves, kKills / 2);
    EXPECT_GE(saved["launchCount"].is_string() ? std::stoll(saved["launchCount"].get<std::string>()) : 0, loadedSaves);
}
} // namespace
#endif
