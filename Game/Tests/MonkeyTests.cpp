// The monkey's short form: a few thousand frames of seeded random input on the game, played
// twice side by side by tools/monkey, which checks the runs (no crash, no sanitizer report, no log
// line coming back again and again, the same state saved and the same input recorded by both).
// `tools/monkey` without arguments runs the long form on the sanitizer build. Faults the monkey
// found are kept below as the scripted input that shows them.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;
using namespace PlayThrough;

namespace
{
TEST(Monkey, AShortSeededRunEndsWellAndComesOutTheSameTwice)
{
    ScratchFolder scratch("monkey");
    ASSERT_FALSE(Content().empty());
    const CommandResult run = RunCommand("python3 '" + std::string(ZAVEL_SOURCE_DIR) + "/tools/monkey' --player '" + ZAVEL_PLAYER_PROGRAM +
                                         "' --content '" + Content().string() + "' --frames 2000 --seed 5 --twice --size 160x90 --timeout 1800 --out '" +
                                         scratch.Path().string() + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("no faults"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("the second run saved the same state and recorded the same input"), std::string::npos) << run.output;
    // The monkey did play: its recording holds hundreds of events, and the game saved.
    const std::string recording = ReadBytes(scratch.Path() / "run-1" / "monkey.rec");
    size_t lines = 0;
    for (char c : recording)
        lines += c == '\n';
    EXPECT_GT(lines, 200u);
    EXPECT_TRUE(ReadState(StatePath(scratch.Path() / "run-1" / "home")).ok);
}
// Seed 1 opened the developer console with its key: the key's event laid the panel out, which
// that event's layout pass had not seen.
TEST(Monkey, TheDeveloperConsoleOpensAndClosesOnItsKeyWithoutALayoutError)
{
    ScratchFolder scratch("console-key");
    ASSERT_FALSE(Content().empty());
    const fs::path script = scratch.Path() / "keys.json";
    std::ofstream(script) << R"({"events": [
        {"frame": 30, "type": "keyDown", "key": "`"}, {"frame": 32, "type": "keyUp", "key": "`"},
        {"frame": 50, "type": "keyDown", "key": "`"}, {"frame": 52, "type": "keyUp", "key": "`"}]})";
    const std::string common = "--fixed-time --seed 1 --frames ";
    const PlayerRun both = Play(scratch.Path() / "a", common + "80 --input '" + script.string() + "'");
    EXPECT_EQ(both.status, 0) << both.output;
    EXPECT_EQ(both.output.find("Getting control"), std::string::npos) << both.output;
    // Open, the panel shows over the game.
    const PlayerRun open = Play(scratch.Path() / "b", common + "45 --input '" + script.string() + "' --screenshot '" + (scratch.Path() / "open.png").string() + "'");
    const PlayerRun closed = Play(scratch.Path() / "c", common + "45 --screenshot '" + (scratch.Path() / "closed.png").string() + "'");
    ASSERT_EQ(open.status, 0) << open.output;
    ASSERT_EQ(closed.status, 0) << closed.output;
    EXPECT_NE(ReadBytes(scratch.Path() / "open.png"), ReadBytes(scratch.Path() / "closed.png"));
}
} // namespace
#endif
