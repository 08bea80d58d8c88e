// The trunk store's shop offer bought and opened in the player on the game's content: the trunks
// tab, the gift box offer, its details' open button, then reveal-all on the opening screen, whose
// sparkles are scripted UI graphics. A graphic the scene left without its canvas renderer failed
// every rebuild and every hit test from then on, an exception each frame. Opened by its art name,
// the offer drew from a reference that holds nothing: the premium went and every card turned up
// blank.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Game/Tests/PlayThroughSupport.h"

namespace fs = std::filesystem;

namespace
{
using PlayThrough::CountOf;

// A click at (x, y) of the small play-through screen, let go two frames later.
std::string ClickAt(int x, int y, int frame)
{
    const std::string at = "\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y);
    return "{\"frame\": " + std::to_string(frame) + ", \"type\": \"mouseMove\", " + at + "}, {\"frame\": " + std::to_string(frame) +
           ", \"type\": \"mouseDown\", " + at + "}, {\"frame\": " + std::to_string(frame + 2) + ", \"type\": \"mouseUp\", " + at + "}";
}

} // namespace

TEST(ScreenTrunkOfferPlay, AnOpenedShopOfferRevealsItsCardsWithoutAFailingGraphic)
{
    static_assert(PlayThrough::kWidth == 160 && PlayThrough::kHeight == 90, "the clicks are placed for this screen");
    PlayThrough::ScratchFolder folder("trunk-offer");
    ASSERT_FALSE(folder.Path().empty());
    // The trunks tab; the gift box offer below the trunk types; its details' open-now button; the
    // opening screen's reveal-all button.
    const std::string events = ClickAt(99, 81, 60) + ", " + ClickAt(13, 64, 120) + ", " + ClickAt(94, 65, 170) + ", " + ClickAt(80, 72, 200);
    const fs::path script = folder.Path() / "offer.json";
    std::ofstream(script) << "{\"events\": [" << events << "]}";
    const fs::path shot = folder.Path() / "offer.png";
    const PlayThrough::PlayerRun run = PlayThrough::Play(folder.Path() / "home", "--fixed-time --seed 7 --frames 260 --input '" + script.string() +
                                                                                   "' --screenshot '" + shot.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "Exception:"), 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "Object reference not set"), 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "No card factor"), 0) << run.output;
    // Every card revealed: the finished panel's green collect button stands below them.
    uint8_t rgb[3] = {};
    ASSERT_TRUE(PlayThrough::PixelAt(shot.string(), 0.5, 0.81, rgb)) << shot;
    EXPECT_GT(int(rgb[1]), int(rgb[0]) + 40) << "the collect button";
    EXPECT_GT(int(rgb[1]), int(rgb[2]) + 40) << "the collect button";
    // Each of the three cards turned up a face (a portrait, an amount and its icon), not the
    // blank card under the cover: a grid over the card's middle finds coloured pixels.
    for (const double column : {0.317, 0.5, 0.683})
    {
        int coloured = 0;
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 9; ++j)
            {
                ASSERT_TRUE(PlayThrough::PixelAt(shot.string(), column - 0.06 + 0.02 * i, 0.37 + 0.04 * j, rgb)) << shot;
                coloured += std::min({rgb[0], rgb[1], rgb[2]}) < 200 ? 1 : 0;
            }
        EXPECT_GE(coloured, 4) << "the card at " << column << " of the width";
    }
    // What the faces show was granted: the gift box opens a paper trunk, whose one drawn card fills
    // up to its two.
    const PlayThrough::SavedState saved = PlayThrough::ReadState(PlayThrough::StatePath(folder.Path() / "home"));
    ASSERT_TRUE(saved.ok);
    // Bought once: the offer's 5 premium went from the new game's 10.
    const nlohmann::json& premium = saved.payload["premium"];
    EXPECT_EQ(premium.is_string() ? premium.get<std::string>() : premium.dump(), "5") << saved.payload.dump();
    EXPECT_EQ(saved.payload["cabbies"]["ann"]["cardCount"].get<int>(), 3) << "the new game's one and the trunk's two\n" << saved.payload["cabbies"].dump();
    EXPECT_EQ(CountOf(run.output, "holds no rewards"), 0) << run.output;
}
#endif
