// Sound through the builder and the player: a WAV file in the content becomes a clip and an audio
// source, and the taxi's source reports it is playing once the taxi arrives.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Game/Demo/DemoConstants.h"
#include "TestSupport/RunCommand.h"

#ifdef ZAVEL_PLAYER_PROGRAM
namespace fs = std::filesystem;

namespace
{
const char* const kProject = R"({
  "player": {"defaultScreenOrientation": 3, "usesOnMouseEvents": false},
  "graphicsAPIs": [11],
  "scenes": ["Scenes/Horn.json"]
})";
// The pickup point two metres ahead: the taxi arrives within a few frames.
const char* const kScene = R"({
  "navigation": {"walkable": [[-4, -4, 4, 4]]},
  "objects": [
    {"name": "Main Camera", "position": [0, 5, -10], "components": [{"type": "Camera"}, {"type": "AudioListener"}]},
    {"name": "Pickup", "position": [0.5, 0, 2.5]},
    {"name": "Taxi", "position": [0.5, 0, 0.5], "components": [
      {"type": "Script", "class": "TaxiDriver", "fields": {"pickup": {"object": "Pickup"}}},
      {"type": "AudioSource", "clip": "Sounds/Beep.wav", "volume": 0.5}]}
  ]
})";

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// A mono 16-bit PCM WAV file of `frames` samples at 8000 Hz, laid out by hand.
std::string Wav(uint32_t frames)
{
    std::string data;
    for (uint32_t i = 0; i < frames; ++i)
        Put16(data, (i / 8) % 2 ? 0x2000 : 0xE000);
    std::string f = "RIFF";
    Put32(f, uint32_t(4 + 24 + 8 + data.size()));
    f += "WAVEfmt ";
    Put32(f, 16);
    Put16(f, 1);        // PCM
    Put16(f, 1);        // channels
    Put32(f, 8000);     // rate
    Put32(f, 16000);    // bytes a second
    Put16(f, 2);        // block
    Put16(f, 16);       // bits
    f += "data";
    Put32(f, uint32_t(data.size()));
    return f + data;
}
} // namespace

TEST(DemoSound, TheTaxisSourcePlaysItsClipOnArrival)
{
    char pattern[] = "/tmp/zavel-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "content" / "Scenes");
    fs::create_directories(dir / "content" / "Sounds");
    std::ofstream(dir / "content" / "project.json") << kProject;
    std::ofstream(dir / "content" / "Scenes" / "Horn.json") << kScene;
    // Long enough to be still playing in the frame the taxi reports it.
    std::ofstream(dir / "content" / "Sounds" / "Beep.wav", std::ios::binary) << Wav(16000);
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + (dir / "content").string() + "' '" +
                                           dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    // The clip's bytes sit whole in the scene's resource file, beside the assets that name it.
    EXPECT_EQ(fs::file_size(dir / "Data" / "sharedassets0.resource"), Wav(16000).size());
    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + dir.string() +
                                         "' --headless --frames 12 --fixed-time --seed 7 2>&1");
    fs::remove_all(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string arrived = std::string(DemoConstants::kTaxiPrefix) + " " + DemoConstants::kArrivedAtPickup;
    const std::string horn = std::string(DemoConstants::kTaxiPrefix) + " " + DemoConstants::kHornSounds;
    const size_t at = run.output.find(arrived);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_NE(run.output.find(horn, at), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Cannot create"), std::string::npos) << run.output;
}
#endif
