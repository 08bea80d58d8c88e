// The HUD's toasts in the game as `tools/play` runs it: the game's content, with a first reward
// entry that a new game has reached the moment it starts, so the reward-cycle tracker posts its
// completion toast in the first frames. The toast unfolds below the top bar, stays, folds and
// dismisses itself by its animation's event. The unfolded toast is compared with
// Game/Tests/HudReference/ToastShown.png; when a change to the picture is meant, write it anew with
//   ZAVEL_UPDATE_REFERENCE=1 build/dev/Game/Game_tests --gtest_filter='HudToastPlay*'
// and look at the new picture before committing it.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/Rendering/ReferencePicture.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 666, kHeight = 374; // whole points of the default phone profile

class HudToastPlay : public PlayThrough::ContentCase
{
protected:
    HudToastPlay() : ContentCase("toast-play") {}
    // The game's content with a first reward entry of owning one district, without the
    // tutorial's flow machine (its first notice would open over the toast's place).
    CommandResult Build()
    {
        const fs::path source = m_Dir / "source";
        PlayThrough::CopyContent(source, false);
        const fs::path path = source / "Game/MasterData/Common/rewardCycleSettings.json";
        nlohmann::json settings = nlohmann::json::parse(std::ifstream(path));
        settings["entries"][0]["goalKind"] = 1;
        settings["entries"][0]["goalTarget"] = "1";
        std::ofstream(path) << settings.dump(1);
        return ContentCase::Build(source.string());
    }
    CommandResult Play(int frames, const std::string& name)
    {
        return PlayIn(m_Dir / ("home-" + name), frames, std::to_string(kWidth) + "x" + std::to_string(kHeight), "--screenshot '" + Shot(name) + "'");
    }
    std::string Shot(const std::string& name) const { return (m_Dir / (name + ".png")).string(); }
};

// The share of the toast's place below the top bar (screen pixels) whose colour differs between
// two pictures by more than a rasteriser's step.
double ShareChangedAtTheToast(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int changed = 0, all = 0;
    for (int y = 66; y < 106; ++y)
        for (int x = 210; x < 455; ++x, ++all)
        {
            const size_t i = (size_t(kHeight - 1 - y) * kWidth + x) * 4; // rows bottom first
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(a[i + k]) - int(b[i + k])) > 12)
                {
                    ++changed;
                    break;
                }
        }
    return double(changed) / all;
}
} // namespace

TEST_F(HudToastPlay, TheCompletionToastUnfoldsStaysAndDismissesItself)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    // Frame 1: the toast is posted and waits folded; 60: a second in, it stands unfolded; 300:
    // five seconds in, its three seconds are long over and it is gone.
    const struct
    {
        const char* name;
        int frames;
    } runs[] = {{"posted", 2}, {"shown", 60}, {"gone", 300}};
    std::vector<std::future<CommandResult>> played;
    for (const auto& r : runs)
        played.push_back(std::async(std::launch::async, [this, r] { return Play(r.frames, r.name); }));
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t i = 0; i < played.size(); ++i)
    {
        const CommandResult run = played[i].get();
        ASSERT_EQ(run.status, 0) << runs[i].name << "\n" << run.output;
        EXPECT_EQ(PlayThrough::CountOf(run.output, "Exception:"), 0) << runs[i].name << "\n" << run.output;
        EXPECT_EQ(PlayThrough::CountOf(run.output, "cannot be shown"), 0) << runs[i].name << "\n" << run.output;
        pictures.emplace_back();
        ASSERT_TRUE(ReadPicturePng(Shot(runs[i].name), pictures.back(), kWidth, kHeight)) << runs[i].name;
    }
    // Cars pass below the toast's place now and then: a few pixels change there without it.
    EXPECT_GT(ShareChangedAtTheToast(pictures[1], pictures[0]), 0.8) << "the toast unfolded over the city";
    EXPECT_LT(ShareChangedAtTheToast(pictures[2], pictures[0]), 0.1) << "the dismissed toast is gone";
    ReferencePicture reference;
    reference.width = kWidth;
    reference.height = kHeight;
    reference.channelTolerance = 12;
    ExpectLikeReference(pictures[1], std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/HudReference/ToastShown.png", reference);
}
#endif
