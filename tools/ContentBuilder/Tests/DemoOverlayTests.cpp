// The demo's overlay canvas as a user meets it: the player program runs the demo headless and an
// input script clicks the image filter's button and drags the taxi's speed slider; the log shows
// what the overlay did and the screenshot shows its texts in the built-in font.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include "Game/Demo/DemoConstants.h"
#include "TestSupport/RunCommand.h"

#ifdef ZAVEL_PLAYER_PROGRAM
namespace fs = std::filesystem;

namespace
{
struct Shot
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // Pixels in [x0, x1) x [y0, y1) (top-left origin) within `tolerance` of the colour.
    int Count(int x0, int y0, int x1, int y1, std::array<int, 3> rgb, int tolerance) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
                n += std::abs(p[0] - rgb[0]) <= tolerance && std::abs(p[1] - rgb[1]) <= tolerance && std::abs(p[2] - rgb[2]) <= tolerance;
            }
        return n;
    }
};

bool ReadShot(const std::string& path, Shot* out)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

std::vector<std::string> LinesStartingWith(const std::string& output, const std::string& prefix)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = output.find(prefix, at)) != std::string::npos)
    {
        if (at == 0 || output[at - 1] == '\n')
            lines.push_back(output.substr(at, output.find('\n', at) - at));
        at += prefix.size();
    }
    return lines;
}

class DemoOverlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zavel-overlay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    fs::path m_Dir;
};
} // namespace

TEST_F(DemoOverlay, AScriptedClickTogglesTheFilterAndADragSetsTheTaxiSpeed)
{
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + ZAVEL_CONTENT_SOURCES + "' '" + m_Dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    // The screen is 1334 x 750 (the default device, landscape); the overlay's panel is 300 x 180
    // at (16, 16) from the top left: the title, the filter's button at (24-184, 64-100), and the
    // speed slider from 2 to 24 m/s, at 12, its knob at (154, 172) and its track ending at 298.
    std::ofstream(m_Dir / "input.json") << R"({"events": [
      {"frame": 5, "type": "mouseMove", "x": 96, "y": 82},
      {"frame": 6, "type": "mouseDown", "x": 96, "y": 82},
      {"frame": 7, "type": "mouseUp", "x": 96, "y": 82},
      {"frame": 10, "type": "mouseMove", "x": 154, "y": 172},
      {"frame": 11, "type": "mouseDown", "x": 154, "y": 172},
      {"frame": 12, "type": "mouseMove", "x": 220, "y": 172},
      {"frame": 13, "type": "mouseMove", "x": 330, "y": 172},
      {"frame": 14, "type": "mouseUp", "x": 330, "y": 172}
    ]})";
    const std::string shot = (m_Dir / "shot.png").string();
    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + m_Dir.string() +
                                         "' --headless --frames 20 --fixed-time --seed 7 --input '" + (m_Dir / "input.json").string() +
                                         "' --screenshot '" + shot + "' 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Exception"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Recursive Serialization"), std::string::npos) << run.output;

    // The camera's filter starts on: one click turns it off.
    const std::string prefix = DemoConstants::kOverlayPrefix;
    EXPECT_EQ(LinesStartingWith(run.output, prefix + " image filter"), (std::vector<std::string>{prefix + " " + DemoConstants::kFilterOff}));
    // The drag moves the knob past the track's end: the speed follows it to the top.
    const std::vector<std::string> speeds = LinesStartingWith(run.output, prefix + " " + DemoConstants::kTaxiSpeed);
    ASSERT_GE(speeds.size(), 2u) << run.output;
    EXPECT_EQ(speeds.back(), prefix + " " + DemoConstants::kTaxiSpeed + " 24.0");

    // The texts draw in the built-in font: the yellow title, the button's dark caption.
    Shot picture;
    ASSERT_TRUE(ReadShot(shot, &picture)) << shot;
    ASSERT_EQ(picture.width, 1334u);
    ASSERT_EQ(picture.height, 750u);
    EXPECT_GT(picture.Count(24, 24, 308, 56, {255, 217, 26}, 40), 40) << "the title's glyphs";
    EXPECT_GT(picture.Count(24, 64, 184, 100, {40, 40, 40}, 80), 20) << "the button's caption";
    EXPECT_GT(picture.Count(24, 162, 308, 182, {255, 204, 13}, 30), 200) << "the slider's fill";
}
#endif
