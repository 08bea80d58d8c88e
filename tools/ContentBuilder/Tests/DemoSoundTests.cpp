// Sound through the builder and the player: a WAV file in the content becomes a clip and an audio
// source, and the taxi's source reports it is playing once the taxi arrives; a clip that only a
// script field names loads with its scene and is heard in the player's recorded output; a source
// routed to a mixer group of the scene plays at the group's pitch.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// A mono 16-bit PCM WAV file of `frames` samples at 8000 Hz, laid out by hand: a square wave of
// `halfPeriod` samples a half (500 Hz by default).
std::string Wav(uint32_t frames, uint32_t halfPeriod = 8)
{
    std::string data;
    for (uint32_t i = 0; i < frames; ++i)
        Put16(data, (i / halfPeriod) % 2 ? 0x2000 : 0xE000);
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
uint32_t Get32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// The first channel of a 16-bit PCM WAV file the player wrote, and its rate; empty when the file
// is not one.
std::vector<float> ReadRecording(const fs::path& path, uint32_t* rate)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string f = bytes.str();
    std::vector<float> out;
    uint32_t channels = 0;
    for (size_t at = 12; f.size() >= 12 && at + 8 <= f.size();)
    {
        const std::string id = f.substr(at, 4);
        const size_t size = std::min<size_t>(Get32(f, at + 4), f.size() - at - 8);
        if (id == "fmt " && size >= 16)
        {
            channels = uint32_t(uint8_t(f[at + 10])) | uint32_t(uint8_t(f[at + 11])) << 8;
            *rate = Get32(f, at + 12);
        }
        if (id == "data" && channels > 0)
            for (size_t i = at + 8; i + 2 * channels <= at + 8 + size; i += 2 * channels)
                out.push_back(float(int16_t(uint16_t(uint8_t(f[i])) | uint16_t(uint8_t(f[i + 1])) << 8)) / 32768.0f);
        at += 8 + size + (size & 1);
    }
    return out;
}

// How strongly a frequency sounds in the samples: the magnitude of its one-bin Fourier sum, per
// sample (a full-scale sine gives 0.5).
double Strength(const std::vector<float>& samples, uint32_t rate, double hertz)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double phase = 2 * M_PI * hertz * double(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return samples.empty() ? 0 : std::hypot(re, im) / double(samples.size());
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

// The horn named by the driver's field is a clip of its own, which no source names: it is read
// with the scene on the loading thread, its sound prepared there and integrated on the main
// thread. The recording carries its 1000 Hz, not the source's own 250 Hz clip.
TEST(DemoSound, AClipThatOnlyAScriptFieldNamesLoadsWithTheSceneAndPlays)
{
    char pattern[] = "/tmp/zavel-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "content" / "Scenes");
    fs::create_directories(dir / "content" / "Sounds");
    std::ofstream(dir / "content" / "project.json") << kProject;
    std::string scene = kScene;
    const std::string fields = R"("fields": {"pickup": {"object": "Pickup"}})";
    scene.replace(scene.find(fields), fields.size(), R"("fields": {"pickup": {"object": "Pickup"}, "horn": {"audioClip": "Sounds/Horn.wav"}})");
    std::ofstream(dir / "content" / "Scenes" / "Horn.json") << scene;
    std::ofstream(dir / "content" / "Sounds" / "Beep.wav", std::ios::binary) << Wav(16000, 16);
    std::ofstream(dir / "content" / "Sounds" / "Horn.wav", std::ios::binary) << Wav(16000, 4);
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + (dir / "content").string() + "' '" +
                                           dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    const fs::path recording = dir / "mix.wav";
    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + dir.string() +
                                         "' --headless --frames 40 --fixed-time --seed 7 --audio-out '" + recording.string() + "' 2>&1");
    uint32_t rate = 0;
    const std::vector<float> mix = ReadRecording(recording, &rate);
    fs::remove_all(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::string(DemoConstants::kTaxiPrefix) + " " + DemoConstants::kHornSounds), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Cannot create"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("may only be called from main thread"), std::string::npos) << run.output;
    ASSERT_GT(rate, 0u);
    ASSERT_GT(mix.size(), size_t(rate) / 2) << "one mixer block a frame";
    const double horn = Strength(mix, rate, 1000), beep = Strength(mix, rate, 250);
    EXPECT_GT(horn, 0.01) << "the field's clip is heard";
    EXPECT_LT(beep, horn / 20) << "the source's own clip is not";
}
// The scene's mixer has a group at half pitch; the taxi's source plays through it, so its 1000 Hz
// clip comes out at 500 Hz.
TEST(DemoSound, ASourceRoutedToAMixerGroupPlaysAtTheGroupsPitch)
{
    char pattern[] = "/tmp/zavel-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "content" / "Scenes");
    fs::create_directories(dir / "content" / "Sounds");
    std::ofstream(dir / "content" / "project.json") << kProject;
    std::string scene = kScene;
    scene.insert(scene.find('{') + 1, R"("audioMixers": [{"name": "Street", "groups": [{"name": "Master"}, {"name": "Slow", "parent": "Master", "pitch": 0.5}]}],)");
    const std::string volume = R"("volume": 0.5)";
    scene.replace(scene.find(volume), volume.size(), R"("volume": 0.5, "output": "Street/Slow")");
    std::ofstream(dir / "content" / "Scenes" / "Horn.json") << scene;
    std::ofstream(dir / "content" / "Sounds" / "Beep.wav", std::ios::binary) << Wav(16000, 4);
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + (dir / "content").string() + "' '" +
                                           dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    const fs::path recording = dir / "mix.wav";
    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + dir.string() +
                                         "' --headless --frames 40 --fixed-time --seed 7 --audio-out '" + recording.string() + "' 2>&1");
    uint32_t rate = 0;
    const std::vector<float> mix = ReadRecording(recording, &rate);
    fs::remove_all(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_GT(rate, 0u);
    const double slowed = Strength(mix, rate, 500), own = Strength(mix, rate, 1000);
    EXPECT_GT(slowed, 0.01) << "the clip at half its pitch";
    EXPECT_LT(own, slowed / 20) << "not at its own";
}
#endif
