// The game's sound as the player makes it: a new game on a fixed clock, its mix written to a WAV
// file (one mixer block a frame), driven by an input script that clicks a tab of the HUD and then
// the waiting passengers' pins. The recording is taken apart with the content's own clips: the
// chimes of earnables that light up, the street's loop from the start, the tab's click when it is
// clicked, the hail and the playlist's first track at the first pin that gets a cab, each at the
// saved volume the new game starts with times the effect table's.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 320, kHeight = 180;
constexpr size_t kBlock = 1024; // the mixer's block: one a frame

const fs::path kContent = fs::path(ZAVEL_SOURCE_DIR) / "Content";

nlohmann::json ReadJson(const fs::path& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// A child of a scene object by name, searched depth first.
const nlohmann::json* Child(const nlohmann::json& parent, const std::string& name)
{
    if (!parent.contains("children"))
        return nullptr;
    for (const nlohmann::json& c : parent["children"])
        if (c["name"] == name)
            return &c;
    for (const nlohmann::json& c : parent["children"])
        if (const nlohmann::json* found = Child(c, name))
            return found;
    return nullptr;
}

std::vector<double> At(const nlohmann::json& o)
{
    if (!o.contains("position"))
        return {0, 0, 0};
    return {o["position"][0].get<double>(), o["position"][1].get<double>(), o["position"][2].get<double>()};
}

// The screen pixel (top-left origin) of a world point, for a camera turned about x only.
std::pair<int, int> Project(const std::vector<double>& camera, double pitchDegrees, double fovDegrees, const std::vector<double>& p)
{
    const double pitch = pitchDegrees * M_PI / 180.0;
    const double dx = p[0] - camera[0], dy = p[1] - camera[1], dz = p[2] - camera[2];
    const double depth = -dy * std::sin(pitch) + dz * std::cos(pitch);
    const double up = dy * std::cos(pitch) + dz * std::sin(pitch);
    const double f = (kHeight / 2.0) / std::tan(fovDegrees * M_PI / 360.0);
    return {int(std::lround(kWidth / 2.0 + dx / depth * f)), int(std::lround(kHeight / 2.0 - up / depth * f))};
}

// ---- PCM WAV files, read from the format's fields -------------------------------------------------

uint32_t Get(const std::string& s, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
    return v;
}

struct Sound
{
    uint32_t rate = 0;
    std::vector<double> samples; // the first channel, -1..1
};

// A 16-bit PCM WAV file's first channel; no samples when it is not one.
Sound ReadWav(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string f = bytes.str();
    Sound s;
    uint32_t channels = 0, bits = 0;
    for (size_t at = 12; f.size() >= 12 && at + 8 <= f.size();)
    {
        const std::string id = f.substr(at, 4);
        const size_t size = std::min<size_t>(Get(f, at + 4, 4), f.size() - at - 8);
        if (id == "fmt " && size >= 16)
        {
            channels = Get(f, at + 10, 2);
            s.rate = Get(f, at + 12, 4);
            bits = Get(f, at + 22, 2);
        }
        if (id == "data" && channels > 0 && bits == 16)
            for (size_t i = at + 8; i + 2 * channels <= at + 8 + size; i += 2 * channels)
                s.samples.push_back(double(int16_t(Get(f, i, 2))) / 32768.0);
        at += 8 + size + (size & 1);
    }
    return s;
}

// A clip as the mixer plays it at `rate`: linear interpolation between its samples (a loop
// wraps to its start), `count` samples from the clip's sample `from` on.
std::vector<double> Resampled(const Sound& clip, uint32_t rate, size_t count, bool loop, double from = 0)
{
    std::vector<double> out;
    const double step = double(clip.rate) / rate;
    const size_t n = clip.samples.size();
    for (size_t i = 0; i < count; ++i)
    {
        double x = from + double(i) * step;
        if (loop)
            x = std::fmod(x, double(n));
        const size_t k = size_t(x);
        if (k >= n)
            break;
        const double a = clip.samples[k], b = k + 1 < n ? clip.samples[k + 1] : (loop ? clip.samples[0] : 0.0);
        out.push_back(a + (b - a) * (x - double(k)));
    }
    return out;
}

// How alike the recording from `at` and the reference are, whatever their levels: 1 when one is
// the other scaled.
double Likeness(const std::vector<double>& mix, size_t at, const std::vector<double>& reference)
{
    if (at + reference.size() > mix.size() || reference.empty())
        return 0;
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        xy += mix[at + i] * reference[i];
        xx += mix[at + i] * mix[at + i];
        yy += reference[i] * reference[i];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// The level the reference plays at in the recording from `at` (least squares).
double Gain(const std::vector<double>& mix, size_t at, const std::vector<double>& reference)
{
    double xy = 0, yy = 0;
    for (size_t i = 0; i < reference.size() && at + i < mix.size(); ++i)
    {
        xy += mix[at + i] * reference[i];
        yy += reference[i] * reference[i];
    }
    return yy > 0 ? xy / yy : 0;
}

// The first block from `from` on where the reference starts, or -1. Sounds start at a block's
// first sample: the mixer starts a new channel with the block.
long FirstStart(const std::vector<double>& mix, const std::vector<double>& reference, double likeness, size_t from = 0)
{
    for (size_t b = from; (b + 1) * kBlock <= mix.size(); ++b)
        if (Likeness(mix, b * kBlock, reference) > likeness)
            return long(b);
    return -1;
}

class AudioPlayTest : public PlayThrough::ContentCase
{
protected:
    AudioPlayTest() : ContentCase("audio") {}
};
} // namespace

TEST_F(AudioPlayTest, ATabClickAndTheFirstHailedCabAreHeardAndTheMusicStartsWithTheHail)
{
    // The game's content without the tutorial's flow machine: its first notice would open over
    // the city before the tab is clicked, and its button's click is the tab's.
    PlayThrough::CopyContent(m_Dir / "source", false);
    const CommandResult build = Build((m_Dir / "source").string());
    ASSERT_EQ(build.status, 0) << build.output;

    // The tab bar sits centred at the bottom of the HUD's canvas, which scales its reference
    // resolution to the screen: the middle tab lies at the screen's middle.
    const nlohmann::json hud = ReadJson(kContent / "Game/Scenes/Hud.json");
    double barMiddle = -1, scale = 0;
    for (const nlohmann::json& root : hud["objects"])
    {
        for (const nlohmann::json& c : root.value("components", nlohmann::json::array()))
            if (c["type"] == "CanvasScaler")
            {
                ASSERT_EQ(c["screenMatchMode"], "useSmallerRatio") << "the scale below";
                scale = std::min(kWidth / c["referenceResolution"][0].get<double>(), kHeight / c["referenceResolution"][1].get<double>());
            }
        if (const nlohmann::json* bar = Child(root, "TabBar"))
            for (const nlohmann::json& c : (*bar)["components"])
                if (c["type"] == "RectTransform")
                {
                    ASSERT_EQ(c["anchorMin"], nlohmann::json::array({0.5, 0})) << "a bar at the bottom middle";
                    barMiddle = c["anchoredPosition"][1].get<double>() + c["sizeDelta"][1].get<double>() / 2;
                }
    }
    ASSERT_GT(scale, 0);
    ASSERT_GT(barMiddle, 0);
    const int tabX = kWidth / 2, tabY = int(std::lround(kHeight - barMiddle * scale));

    // The pins of the city's stands, as its camera shows them.
    const nlohmann::json city = ReadJson(kContent / "Game/Scenes/City.json");
    const nlohmann::json *camera = nullptr, *world = nullptr;
    for (const nlohmann::json& o : city["objects"])
    {
        if (o["name"] == "City Camera")
            camera = &o;
        if (o["name"] == "World")
            world = &o;
    }
    ASSERT_TRUE(camera && world && Child(*world, "Pins"));
    ASSERT_EQ((*camera)["rotation"][1].get<double>(), 0.0) << "the projection turns about x only";
    std::vector<std::pair<int, int>> pins;
    for (const nlohmann::json& stand : (*Child(*world, "Pins"))["children"])
    {
        const std::vector<double> s = At(stand), o = At(*Child(stand, "Pin"));
        pins.push_back(Project(At(*camera), (*camera)["rotation"][0].get<double>(), (*camera)["components"][0]["fieldOfView"].get<double>(),
                               {s[0] + o[0], s[1] + o[1], s[2] + o[2]}));
    }

    // The tab once the HUD shows, then every pin in turn.
    constexpr int kTabUp = 243, kFrames = 720;
    nlohmann::json events = nlohmann::json::array();
    auto click = [&](int frame, int x, int y) {
        events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", x}, {"y", y}});
    };
    click(kTabUp - 3, tabX, tabY);
    // The tab's screen covers the city, every stand's pin with it: the tab's second click closes it.
    click(kTabUp + 30, tabX, tabY);
    for (int frame = 300; frame < kFrames - 10;)
        for (const auto& [x, y] : pins)
        {
            click(frame, x, y);
            frame += 6;
        }
    std::ofstream(m_Dir / "taps.json") << nlohmann::json{{"events", events}}.dump();

    const fs::path recording = m_Dir / "mix.wav";
    const CommandResult run = PlayIn(m_Dir, kFrames, std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "--input '" + (m_Dir / "taps.json").string() + "' --audio-out '" + recording.string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    Sound mix = ReadWav(recording);
    ASSERT_EQ(mix.rate, 48000u);
    ASSERT_GE(mix.samples.size(), size_t(kFrames) * kBlock) << "one block a frame";

    // What the new game starts with and what the effect table says.
    const nlohmann::json start = ReadJson(kContent / "Game/MasterData/Common/newGameSettings.json");
    const nlohmann::json audio = ReadJson(kContent / "Game/MasterData/Common/audioSettings.json");
    const double sound = start["startVolume2"].get<double>() / 100, music = start["startVolume1"].get<double>() / 100;
    auto clip = [&](const std::string& name) { return ReadWav(kContent / "Game/Art/Audio" / (name + ".wav")); };
    auto effect = [&](const std::string& id) { return audio["effects"][id]; };

    // The city's earnables light up by themselves (at the start too) and their markers chime:
    // each chime is taken out first, or it would hide where the street's loop starts.
    const Sound chime = clip(effect("marker_available")["clip"].get<std::string>());
    const std::vector<double> chimeClip = Resampled(chime, mix.rate, chime.samples.size() * mix.rate / chime.rate, false);
    const std::vector<double> chimeStart(chimeClip.begin(), chimeClip.begin() + 2048);
    int chimes = 0;
    for (long at = FirstStart(mix.samples, chimeStart, 0.9); at >= 0; at = FirstStart(mix.samples, chimeStart, 0.9, size_t(at)))
    {
        const double gain = Gain(mix.samples, size_t(at) * kBlock, chimeClip);
        for (size_t i = 0; i < chimeClip.size() && size_t(at) * kBlock + i < mix.samples.size(); ++i)
            mix.samples[size_t(at) * kBlock + i] -= gain * chimeClip[i];
        ASSERT_LT(++chimes, 100) << "a chime that does not come out";
    }

    // The street's loop from the game's start, at the saved sound volume times its table B
    // factor; taken out of the recording, the rest stands alone.
    const Sound street = clip("Street");
    const long streetStart = FirstStart(mix.samples, Resampled(street, mix.rate, 8192, true), 0.999);
    ASSERT_GE(streetStart, 0) << "the street's loop never starts";
    const std::vector<double> loop = Resampled(street, mix.rate, mix.samples.size() - size_t(streetStart) * kBlock, true);
    const double streetGain = Gain(mix.samples, size_t(streetStart) * kBlock, std::vector<double>(loop.begin(), loop.begin() + 100 * kBlock));
    EXPECT_NEAR(streetGain, sound * audio["ambientTableB"]["Street"].get<double>(), 0.01);
    for (size_t i = 0; i < loop.size(); ++i)
        mix.samples[size_t(streetStart) * kBlock + i] -= streetGain * loop[i];

    // The tab's click in the frame after the click, at its table volume; nothing like it before.
    const std::vector<double> clickClip = Resampled(clip(effect("button")["clip"].get<std::string>()), mix.rate, 2048, false);
    const long clickAt = FirstStart(mix.samples, clickClip, 0.99);
    EXPECT_GE(clickAt, kTabUp) << "the click is heard only once the tab is clicked";
    EXPECT_LE(clickAt, kTabUp + 4) << "the click is heard when the tab is clicked";
    if (clickAt >= 0)
    {
        EXPECT_NEAR(Gain(mix.samples, size_t(clickAt) * kBlock, clickClip), sound * effect("button")["volume"].get<double>(), 0.01);
    }

    // The playlist's first track, found where it plays alone (well past the hail's end), at the
    // saved music volume. It is taken out: it starts with the hail and would hide it, as the
    // city's own timed sounds may too (the dispatch stand's bell can ring a block after it).
    const Sound track = clip("MusicMarket");
    constexpr size_t kInto = 40; // blocks into the track: the hail is over
    const std::vector<double> trackPart = Resampled(track, mix.rate, 8 * kBlock, false, double(kInto * kBlock) * track.rate / mix.rate);
    long musicAt = -1;
    for (size_t b = 0; (b + kInto) * kBlock + trackPart.size() <= mix.samples.size() && musicAt < 0; ++b)
        if (Likeness(mix.samples, (b + kInto) * kBlock, trackPart) > 0.95)
            musicAt = long(b);
    ASSERT_GE(musicAt, 0) << "the playlist's first track never starts";
    const double musicGain = Gain(mix.samples, (size_t(musicAt) + kInto) * kBlock, trackPart);
    EXPECT_NEAR(musicGain, music, 0.02) << "at the saved music volume";
    const std::vector<double> wholeTrack = Resampled(track, mix.rate, mix.samples.size() - size_t(musicAt) * kBlock, false);
    for (size_t i = 0; i < wholeTrack.size(); ++i)
        mix.samples[size_t(musicAt) * kBlock + i] -= musicGain * wholeTrack[i];

    // The first pin that gets a cab hails it, at the table volume of a tap outside a round (the
    // script never opens one), and the track starts with it; no music before.
    const std::vector<double> hailClip = Resampled(clip(effect("passenger_tap")["clip"].get<std::string>()), mix.rate, 2048, false);
    const long hailAt = FirstStart(mix.samples, hailClip, 0.8, size_t(clickAt > 0 ? clickAt : 0));
    ASSERT_GT(hailAt, 0) << "no pin was hailed";
    EXPECT_NEAR(Gain(mix.samples, size_t(hailAt) * kBlock, hailClip), sound * effect("passenger_tap")["volume"].get<double>(), 0.02);
    EXPECT_GE(musicAt, hailAt) << "music before the first hail";
    EXPECT_LE(musicAt, hailAt + 2) << "the playlist's first track does not start with the first hail";
}
#endif
