// A scripted session of the game, played twice on the same fixed clock and seed, and recorded
// once and replayed from its recording: all three reach the same saved state and the same
// picture, byte for byte. The session's taps, drags, pinches, keys and text come from the
// monkey's generator, written out as an ordinary input script.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/Zavel/InputMonkey.h"
#include "Classes/Zavel/InputScript.h"
#include "Game/Persistence/RandomId.h"
#include "Game/Tests/PlayThroughSupport.h"

namespace fs = std::filesystem;
using namespace PlayThrough;

namespace
{
constexpr int kFrames = 400;

// The first of the game's own log lines (stamped with the run's fixed clock, so the same each
// run) where two runs part: where a difference of state began.
std::string FirstLogDifference(const std::string& a, const std::string& b)
{
    auto stamped = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.size() > 2 && line[0] == '[' && line.find("] ") != std::string::npos && line.find("] ") < 40)
                lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> la = stamped(a), lb = stamped(b);
    for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i)
    {
        const std::string x = i < la.size() ? la[i] : "(no more lines)", y = i < lb.size() ? lb[i] : "(no more lines)";
        if (x != y)
            return "the game's logs part at their line " + std::to_string(i + 1) + ":\n  a: " + x + "\n  other: " + y + "\n";
    }
    return "the game's logs are the same\n";
}

TEST(PlayThroughReplay, ASessionPlayedTwiceAndReplayedFromItsRecordingEndsTheSame)
{
    ScratchFolder scratch("replay");
    const fs::path& dir = scratch.Path();
    ASSERT_FALSE(Content().empty());

    // The session: the monkey's input over the run as an input script of the object form.
    InputMonkey monkey(3);
    std::vector<InputScriptEvent> events;
    for (int frame = 0; frame < kFrames; ++frame)
        monkey.EventsFor(frame, kWidth, kHeight, events);
    ASSERT_GT(events.size(), 50u);
    std::string script = "{\"events\": [\n";
    for (size_t i = 0; i < events.size(); ++i)
        script += FormatInputScriptEvent(events[i]) + (i + 1 < events.size() ? ",\n" : "\n");
    script += "]}\n";
    std::ofstream(dir / "session.json") << script;

    const std::string session = "--fixed-time --seed 7 --start-time 2024-05-01T10:00:00Z --frames " + std::to_string(kFrames) +
                                " --input '" + (dir / "session.json").string() + "'";
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "c");
    auto recorded = std::async(std::launch::async, [&] {
        return Play(dir / "a", session + " --record '" + (dir / "a.rec").string() + "' --screenshot '" + (dir / "a.png").string() + "'");
    });
    const PlayerRun again = Play(dir / "b", session + " --screenshot '" + (dir / "b.png").string() + "'");
    const PlayerRun first = recorded.get();
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(first.output.find(std::to_string(events.size()) + " input events recorded"), std::string::npos) << first.output;

    // The recording holds the session's events as the window input took them, at their frames:
    // the window speaks in whole points, up to two pixels each.
    InputScript recording;
    std::string error;
    ASSERT_TRUE(LoadInputScript((dir / "a.rec").string(), recording, error)) << error;
    ASSERT_EQ(recording.events.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        const InputScriptEvent &r = recording.events[i], &e = events[i];
        const std::string both = FormatInputScriptEvent(r) + "\n" + FormatInputScriptEvent(e);
        ASSERT_EQ(r.frame, e.frame) << both;
        ASSERT_EQ(r.kind, e.kind) << both;
        ASSERT_NEAR(r.x, e.x, 1.0) << both;
        ASSERT_NEAR(r.y, e.y, 1.0) << both;
        ASSERT_EQ(r.keyCode, e.keyCode) << both;
        ASSERT_EQ(r.text, e.text) << both;
    }

    // Replayed from the recording alone: its seed and start come from its head (the screen is named
    // on every run's command line here).
    const PlayerRun replay = Play(dir / "c", "--frames " + std::to_string(kFrames) + " --input '" + (dir / "a.rec").string() + "' --screenshot '" +
                                           (dir / "c.png").string() + "'");
    ASSERT_EQ(replay.status, 0) << replay.output;
    EXPECT_NE(replay.output.find("as it was recorded: --fixed-time --seed 7 --start-time 2024-05-01T10:00:00Z"), std::string::npos)
        << replay.output;

    const std::string state = ReadBytes(StatePath(dir / "a"));
    ASSERT_FALSE(state.empty());
    const std::string picture = ReadBytes(dir / "a.png");
    ASSERT_FALSE(picture.empty());
    const SavedState saved = ReadState(StatePath(dir / "a"));
    ASSERT_TRUE(saved.ok);
    for (const char* other : {"b", "c"})
    {
        if (ReadBytes(StatePath(dir / other)) != state)
            ADD_FAILURE() << other << ": the saved state differs:\n"
                          << PayloadDifferences(saved.payload, ReadState(StatePath(dir / other)).payload)
                          << FirstLogDifference(first.output, other[0] == 'b' ? again.output : replay.output);
        EXPECT_EQ(ReadBytes(UsagePath(dir / other)), ReadBytes(UsagePath(dir / "a"))) << other << ": the usage record differs";
        EXPECT_EQ(ReadBytes(dir / (std::string(other) + ".png")), picture) << other << ": the picture differs";
    }
    // The state is the session's: saved on the fixed clock from the start time on.
    const int64_t start = 1714557600000; // 2024-05-01T10:00:00Z in ms
    const int64_t processed = saved.payload["lastProcessingTime"].get<int64_t>();
    EXPECT_GE(processed, start + kFrames * 1000 / 60 - 1000);
    EXPECT_LE(processed, start + kFrames * 1000 / 60 + 1000);
}
TEST(PlayThroughReplay, ARunKilledWhileRecordingLeavesEveryEventUpToTheKill)
{
    ScratchFolder scratch("killed-recording");
    const fs::path& dir = scratch.Path();
    ASSERT_FALSE(Content().empty());
    constexpr int kKill = 150;
    const PlayerRun run = Play(dir / "home", "--fixed-time --seed 3 --monkey 3 --frames 1000 --kill-at " + std::to_string(kKill) + " --record '" +
                                                 (dir / "killed.rec").string() + "'");
    ASSERT_NE(run.output.find("-> killing the run before frame"), std::string::npos) << run.output;
    InputScript recording;
    std::string error;
    ASSERT_TRUE(LoadInputScript((dir / "killed.rec").string(), recording, error)) << error;
    EXPECT_FALSE(recording.cutOff);
    EXPECT_TRUE(recording.settings.hasSeed);
    // The monkey's events before the kill, every one.
    InputMonkey monkey(3);
    std::vector<InputScriptEvent> events;
    for (int frame = 0; frame < kKill; ++frame)
        monkey.EventsFor(frame, kWidth, kHeight, events);
    ASSERT_GT(events.size(), 5u);
    ASSERT_EQ(recording.events.size(), events.size());
    EXPECT_EQ(recording.events.back().frame, events.back().frame);
}

TEST(PlayThroughReplay, SeededIdentifiersComeAgainInTheSameOrder)
{
    Game::SeedRandomIds(41);
    const std::string a = Game::NewRandomId(), b = Game::NewRandomId();
    Game::SeedRandomIds(41);
    EXPECT_EQ(Game::NewRandomId(), a);
    EXPECT_EQ(Game::NewRandomId(), b);
    EXPECT_NE(a, b);
    Game::SeedRandomIds(42);
    EXPECT_NE(Game::NewRandomId(), a);
    Game::UnseedRandomIds();
    EXPECT_NE(Game::NewRandomId(), a);
    // Still version 4, variant 1.
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;
}
} // namespace
#endif
