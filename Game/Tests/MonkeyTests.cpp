// The monkey's short form: a few thousand frames of seeded random input on the game, played
// twice side by side by tools/monkey, which checks the runs (no crash, no sanitizer report, no log
// line coming back again and again, the same state saved and the same input recorded by both).
// `tools/monkey` without arguments runs the long form on the sanitizer build.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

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
} // namespace
#endif
