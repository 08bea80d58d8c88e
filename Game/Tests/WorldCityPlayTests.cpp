// The city as the player runs it: its picture after the first seconds of a new game, and a new
// game played for 50 s of a fixed clock (750 frames) and seed, driven by an input script whose mouse
// clicks on the waiting passengers' pins travel through the window's input, the game's input
// module and the camera's physics raycaster to the pins: the fleet's cab drives to the passenger,
// carries them to their destination and is paid the fare that Game/Tests/city_play_expected.py
// works out from the master data, while the tutorial moves through its first steps; and a new
// game that plays the tutorial to its end and, loaded again, keeps it finished.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Persistence/SaveFileStore.h"
#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/Rendering/ReferencePicture.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 320, kHeight = 180;

struct Vec
{
    double x, y, z;
};

const nlohmann::json* Child(const nlohmann::json& parent, const std::string& name)
{
    if (!parent.contains("children"))
        return nullptr;
    for (const nlohmann::json& c : parent["children"])
        if (c["name"] == name)
            return &c;
    return nullptr;
}

Vec At(const nlohmann::json& o)
{
    if (!o.contains("position"))
        return {0, 0, 0};
    return {o["position"][0].get<double>(), o["position"][1].get<double>(), o["position"][2].get<double>()};
}

// The screen pixel (top-left origin) of a world point, for a camera turned about x only (its
// pitch) with a vertical field of view: worked out here, apart from the engine's own matrices.
std::pair<int, int> Project(Vec camera, double pitchDegrees, double fovDegrees, Vec p, int width = kWidth, int height = kHeight)
{
    const double pitch = pitchDegrees * M_PI / 180.0;
    const Vec d{p.x - camera.x, p.y - camera.y, p.z - camera.z};
    const double depth = -d.y * std::sin(pitch) + d.z * std::cos(pitch);
    const double up = d.y * std::cos(pitch) + d.z * std::sin(pitch);
    const double f = (height / 2.0) / std::tan(fovDegrees * M_PI / 360.0);
    return {int(std::lround(width / 2.0 + d.x / depth * f)), int(std::lround(height / 2.0 - up / depth * f))};
}

// A new game's first tutorial notice opens over the city a few seconds in (its first ride step);
// a tap on the message popup's Continue button, laid out for the screen's size, closes it.
constexpr int kNoticeFrame = 300;
void CloseNotice(nlohmann::json& events, int frame, int width, int height)
{
    const int x = 287 * width / 480, y = 188 * height / 270;
    events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}});
    events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}});
    events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", x}, {"y", y}});
}

// The city scene's camera and world, read from its source.
struct CityLayout
{
    CityLayout()
    {
        std::ifstream in(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Scenes/City.json");
        city = nlohmann::json::parse(in);
        for (const nlohmann::json& o : city["objects"])
        {
            if (o["name"] == "City Camera")
                camera = &o;
            if (o["name"] == "World")
                world = &o;
        }
        if (camera != nullptr)
            pitch = (*camera)["rotation"][0].get<double>(), fov = (*camera)["components"][0]["fieldOfView"].get<double>();
        if (world != nullptr)
            pins = Child(*world, "Pins");
    }
    nlohmann::json city;
    const nlohmann::json* camera = nullptr;
    const nlohmann::json* world = nullptr;
    // The camera's pitch and field of view, and the world's passenger stands.
    double pitch = 0.0, fov = 0.0;
    const nlohmann::json* pins = nullptr;
};

class CityPlayTest : public PlayThrough::ContentCase
{
protected:
    CityPlayTest() : ContentCase("city") {}
    // The saved game state of the runs so far.
    nlohmann::json SavedState()
    {
        Game::PersistenceKeys keys;
        std::string error;
        EXPECT_TRUE(Game::PersistenceKeys::Load(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/Common/persistenceSettings.json", keys, error))
            << error;
        Game::DecodedSave saved;
        EXPECT_EQ(Game::SaveFileStore::Read((m_Dir / "Documents" / "game" / "state.sav").string(), keys.container, 31, nullptr, saved), Game::kSaveOk)
            << saved.message;
        return nlohmann::json::parse(saved.payload, nullptr, false);
    }
    // The player on the built game for a number of frames, on a fixed clock and seed.
    CommandResult Play(int frames, const std::string& options, const std::string& size = std::to_string(kWidth) + "x" + std::to_string(kHeight))
    {
        return PlayIn(m_Dir, frames, size, options);
    }
};

// The city's effect templates remove themselves on purpose: a burst whose timer was not marked
// expected logged a stray-object error for every bonus pickup tapped.
TEST(CityContent, EffectTimersAreExpectedToRemoveTheirObjects)
{
    const CityLayout layout;
    int timers = 0;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
        for (const nlohmann::json& c : o.value("components", nlohmann::json::array()))
            if (c.value("class", "") == "SelfDestructTimer")
            {
                ++timers;
                EXPECT_TRUE(c.value("fields", nlohmann::json::object()).value("expected", false)) << o.value("name", "");
            }
        for (const nlohmann::json& child : o.value("children", nlohmann::json::array()))
            walk(child);
    };
    for (const nlohmann::json& o : layout.city["objects"])
        walk(o);
    EXPECT_GT(timers, 0);
}

TEST_F(CityPlayTest, ANewGameCarriesTappedPassengersForTheirFaresAndSavesWhatItEarned)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;

    const CityLayout layout;
    ASSERT_TRUE(layout.camera && layout.world);
    const nlohmann::json* camera = layout.camera;
    const nlohmann::json* world = layout.world;
    ASSERT_EQ((*camera)["rotation"][1].get<double>(), 0.0) << "the projection below turns about x only";
    const double fov = (*camera)["components"][0]["fieldOfView"].get<double>();
    const nlohmann::json* pins = Child(*world, "Pins");
    ASSERT_TRUE(pins);

    // Every stand's pin is clicked in turn, again and again: whichever pin the manager puts out
    // is clicked within a few frames of showing.
    std::vector<std::pair<int, int>> points;
    for (const nlohmann::json& stand : (*pins)["children"])
    {
        const nlohmann::json* pin = Child(stand, "Pin");
        ASSERT_TRUE(pin);
        const Vec s = At(stand), o = At(*pin);
        points.push_back(Project(At(*camera), (*camera)["rotation"][0].get<double>(), fov, {s.x + o.x, s.y + o.y, s.z + o.z}));
    }
    ASSERT_FALSE(points.empty());
    // 50 s of the fixed clock at 15 frames a second: the fares, the traffic and the earnings
    // count the clock's seconds, and a tap's move, press and release still take frames of their own.
    constexpr int kRate = 15, kFrames = 50 * kRate;
    nlohmann::json events = nlohmann::json::array();
    // Five taps on the fountain square, an ordinary object of the city, early in the run.
    const nlohmann::json* earnables = Child(*world, "Earnables");
    ASSERT_TRUE(earnables);
    const nlohmann::json* square = Child(*earnables, "Fountain Square");
    ASSERT_TRUE(square);
    const auto [sx, sy] = Project(At(*camera), (*camera)["rotation"][0].get<double>(), fov, At(*square));
    constexpr int kSquareTaps = 5;
    for (int i = 0; i < kSquareTaps; ++i)
    {
        const int frame = kRate + 4 * i;
        events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", sx}, {"y", sy}});
        events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", sx}, {"y", sy}});
        events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", sx}, {"y", sy}});
    }
    const int noticeFrame = kNoticeFrame * kRate / 60;
    CloseNotice(events, noticeFrame, kWidth, kHeight);
    for (int frame = noticeFrame + 10; frame < kFrames - 4;)
        for (const auto& [x, y] : points)
        {
            events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}});
            events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}});
            events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", x}, {"y", y}});
            frame += 4;
        }
    std::ofstream(m_Dir / "taps.json") << nlohmann::json{{"events", events}}.dump();

    const CommandResult run = Play(kFrames, "--frame-rate " + std::to_string(kRate) + " --input '" + (m_Dir / "taps.json").string() + "'");
    const std::string& out = run.output;
    ASSERT_EQ(run.status, 0) << out;
    // The earnables and their markers show their states on the animators they name.
    const size_t missing = out.find("the animator is missing");
    EXPECT_EQ(missing, std::string::npos) << out.substr(missing == std::string::npos ? 0 : missing, 1200);
    const size_t at = out.find("City: ");
    ASSERT_NE(at, std::string::npos) << out;
    int cabs = 0, placed = 0, hailed = 0, picked = 0, delivered = 0, fares = 0, trafficSent = 0, trafficArrived = 0;
    ASSERT_EQ(sscanf(out.c_str() + at, "City: %d cabs, %d passengers placed, %d hailed, %d picked up, %d delivered for %d, %d traffic cars sent, %d arrived",
                     &cabs, &placed, &hailed, &picked, &delivered, &fares, &trafficSent, &trafficArrived),
              8)
        << out.substr(at, 100);
    const std::string summary = out.substr(at, out.find('\n', at) - at);
    // One district owned, one cab; a clicked pin hails it, it drives to the passenger, then on to
    // the destination, which pays the ordinary fare: 10 (the old town's rate) x 2 (an ordinary
    // passenger's value) x 1 (fare factor) x 1 (Ann at level 1), nothing else on a new game.
    constexpr int kFare = 20;
    EXPECT_EQ(cabs, 1) << summary;
    EXPECT_GE(hailed, 1) << summary;
    EXPECT_GE(picked, delivered) << summary;
    EXPECT_GE(delivered, 1) << summary;
    EXPECT_EQ(fares, delivered * kFare) << summary;
    // Each lane of the middle street sends a car every 6 to 10 s (the scene's intervals) over the
    // city's roughly 48 s, and the cars drive to their lane's end.
    EXPECT_GE(trafficSent, 8) << summary;
    EXPECT_LE(trafficSent, 14) << summary;
    EXPECT_GE(trafficArrived, 1) << summary;
    EXPECT_LE(trafficArrived, trafficSent) << summary;

    // Quitting saved what the game earned.
    Game::PersistenceKeys keys;
    std::string error;
    ASSERT_TRUE(Game::PersistenceKeys::Load(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/Common/persistenceSettings.json", keys, error))
        << error;
    Game::DecodedSave saved;
    ASSERT_EQ(Game::SaveFileStore::Read((m_Dir / "Documents" / "game" / "state.sav").string(), keys.container, 31, nullptr, saved), Game::kSaveOk)
        << saved.message;
    const nlohmann::json state = nlohmann::json::parse(saved.payload);
    const nlohmann::json& market = state["districts"]["market"];
    // Fares counted with their statistic.
    EXPECT_EQ(state["stat11"], std::to_string(fares));
    // The market earned on its own meanwhile: a trip of 5 s (its first level) sped up by the
    // market curve's first value (1 + 0.05) pays Ann's level-1 value of 1 times the 25 the market's
    // featured cabbie earns with no milestone reached, once a whole one has accrued, over the time
    // the save records.
    const double elapsed = (market["lastUpdateTime"].get<int64_t>() - market["unlockTime"].get<int64_t>()) / 1000.0;
    EXPECT_NEAR(elapsed, 50.0, 0.5) << "750 frames of the fixed clock at 15 a second";
    const double earned = elapsed / (5.0 / 1.05) * 25.0;
    const int64_t earnedAlone = static_cast<int64_t>(earned);
    EXPECT_NEAR(market["accrued"].get<double>(), earned - static_cast<double>(earnedAlone), 1e-3);
    // The square's taps paid tap cash: 5 a tap, three taps a window (a minute, longer than the run).
    constexpr int kTapCash = 15;
    // Nothing was spent: the cash is the start, the fares, the tap cash and the district's own
    // earnings.
    const std::string cash = std::to_string(2500 + fares + kTapCash + earnedAlone);
    EXPECT_EQ(state["cash"], cash) << summary;
    EXPECT_EQ(state["lifetimeEarnings"], cash);

    // The city's tutorial took the new game through its first steps: the welcome (a few seconds),
    // then the first ride (done with the first delivery), on to buying a district.
    EXPECT_EQ(state["completedTutorialSteps"], nlohmann::json::array({"welcome", "first_ride"}));
    EXPECT_EQ(state["currentTutorialStep"], "first_district");
}

// A passenger leaves the street with the cab: once picked up, neither the pin nor the passenger
// is drawn at the stand, so every pin in the picture is a passenger still waiting for a cab or
// one hailed that the cab has not reached (a delivered pin stayed drawn, taking no more taps, and
// the screen filled with pins that could never be hailed). Every stand is tapped for two minutes
// of a new game, a few rides are carried, and the picture at the end shows no more pins than the
// one cab leaves room for.
TEST_F(CityPlayTest, APickedUpPassengersPinLeavesTheStreet)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const CityLayout layout;
    ASSERT_TRUE(layout.camera && layout.pins);
    const nlohmann::json& camera = *layout.camera;
    const double pitch = layout.pitch, fov = layout.fov;
    const nlohmann::json* pins = layout.pins;
    std::vector<std::pair<int, int>> heads;
    for (const nlohmann::json& stand : (*pins)["children"])
    {
        const nlohmann::json* pin = Child(stand, "Pin");
        ASSERT_TRUE(pin);
        const nlohmann::json* head = Child(*pin, "Head");
        ASSERT_TRUE(head);
        const Vec s = At(stand), o = At(*pin), h = At(*head);
        heads.push_back(Project(At(camera), pitch, fov, {s.x + o.x + h.x, s.y + o.y + h.y, s.z + o.z + h.z}));
    }
    ASSERT_GE(heads.size(), 3u);

    // At 5 frames a second (a tap's press and release in frames of their own) every stand's pin
    // is tapped in turn until 20 s before the end, and after each round of them the button where
    // the tutorial's notices have theirs (the first opens a few seconds in, the next after the
    // first delivery).
    constexpr int kRate = 5, kFrames = 150 * kRate;
    nlohmann::json events = nlohmann::json::array();
    auto tap = [&](int frame, int x, int y) {
        events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", x}, {"y", y}});
    };
    for (int frame = 5 * kRate; frame < kFrames - 20 * kRate;)
    {
        tap(frame, 287 * kWidth / 480, 188 * kHeight / 270);
        frame += 4;
        for (const auto& [x, y] : heads)
        {
            tap(frame, x, y);
            frame += 4;
        }
    }
    std::ofstream(m_Dir / "taps.json") << nlohmann::json{{"events", events}}.dump();
    const std::string shot = (m_Dir / "end.png").string();
    const CommandResult run = Play(kFrames, "--frame-rate " + std::to_string(kRate) + " --input '" + (m_Dir / "taps.json").string() + "' --screenshot '" + shot + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t at = run.output.find("City: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    int cabs = 0, placed = 0, hailed = 0, picked = 0, delivered = 0;
    ASSERT_EQ(sscanf(run.output.c_str() + at, "City: %d cabs, %d passengers placed, %d hailed, %d picked up, %d delivered", &cabs, &placed, &hailed,
                     &picked, &delivered),
              5);
    const std::string summary = run.output.substr(at, run.output.find('\n', at) - at);
    ASSERT_EQ(cabs, 1) << summary;
    ASSERT_GE(delivered, 3) << "the run carries a few rides: " << summary;

    // A pin's head is red, or gold for the special passenger, where the stand's pin is drawn.
    std::vector<uint8_t> picture;
    ASSERT_TRUE(ReadPicturePng(shot, picture, kWidth, kHeight)) << shot;
    auto drawn = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int px = std::clamp(x + dx, 0, kWidth - 1), py = std::clamp(y + dy, 0, kHeight - 1);
                const uint8_t* p = &picture[(size_t(kHeight - 1 - py) * kWidth + px) * 4]; // rows bottom first
                const int r = p[0], g = p[1], b = p[2];
                const bool red = r > 120 && g < 90 && b < 110 && r > 2 * g + 40;
                const bool gold = r > 120 && g > 0.7 * r && g < 0.86 * r && b < 0.35 * r;
                if (red || gold)
                    return true;
            }
        return false;
    };
    int shown = 0;
    std::string where;
    for (const auto& [x, y] : heads)
        if (drawn(x, y))
        {
            ++shown;
            where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    // The one cab: one passenger waiting (the pin manager keeps no more than there are cabs) and
    // one hailed on the cab's way to them.
    EXPECT_LE(shown, 2 * cabs) << "pins drawn at" << where << " after " << summary;
}

TEST_F(CityPlayTest, ATapOnTheOpenDispatchStandStartsARoundOnceTheTutorialAllowsRounds)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    // A first short run makes a new game's save; the tutorial's switch for rounds is then set
    // in it, as the tutorial does once the player has bought a district.
    const CommandResult first = Play(30, "");
    ASSERT_EQ(first.status, 0) << first.output;
    Game::PersistenceKeys keys;
    std::string error;
    ASSERT_TRUE(Game::PersistenceKeys::Load(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/Common/persistenceSettings.json", keys, error))
        << error;
    const std::string savePath = (m_Dir / "Documents" / "game" / "state.sav").string();
    Game::DecodedSave saved;
    ASSERT_EQ(Game::SaveFileStore::Read(savePath, keys.container, 31, nullptr, saved), Game::kSaveOk) << saved.message;
    nlohmann::json state = nlohmann::json::parse(saved.payload);
    ASSERT_EQ(state["stat4"], "0") << "no round yet";
    state["tutorialFlag4"] = true;
    state["tutorialFlag2"] = true; // the first notice was seen: none opens over the stand
    ASSERT_EQ(Game::SaveFileStore::Write(savePath, state.dump(), saved.storedVersion, saved.firstStamp, saved.secondStamp, keys.container),
              Game::kSaveOk);

    // The stand opens a few seconds in (the city's round interval); clicks on it from then on.
    const CityLayout layout;
    ASSERT_TRUE(layout.camera && layout.world);
    const nlohmann::json* camera = layout.camera;
    const nlohmann::json* world = layout.world;
    const nlohmann::json* stand = Child(*world, "Dispatch Stand");
    ASSERT_TRUE(stand);
    const Vec at = At(*stand);
    const auto [x, y] = Project(At(*camera), (*camera)["rotation"][0].get<double>(), (*camera)["components"][0]["fieldOfView"].get<double>(),
                                {at.x, at.y + 1.25, at.z});
    // 15 s of the fixed clock at 15 frames a second (the rounds count the clock's seconds), a
    // click every 4 frames from the first second on.
    constexpr int kRate = 15, kFrames = 15 * kRate;
    nlohmann::json events = nlohmann::json::array();
    for (int frame = kRate; frame < kFrames - 4; frame += 4)
    {
        events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", x}, {"y", y}});
    }
    std::ofstream(m_Dir / "stand.json") << nlohmann::json{{"events", events}}.dump();
    const CommandResult run = Play(kFrames, "--frame-rate " + std::to_string(kRate) + " --input '" + (m_Dir / "stand.json").string() + "'");
    ASSERT_EQ(run.status, 0) << run.output;

    // The stand was tapped open once: one round counted (it lasts 20 s, longer than the rest of
    // the run, so the stand does not open again).
    ASSERT_EQ(Game::SaveFileStore::Read(savePath, keys.container, 31, nullptr, saved), Game::kSaveOk) << saved.message;
    const nlohmann::json after = nlohmann::json::parse(saved.payload);
    EXPECT_EQ(after["stat4"], "1");
}

// Taps on the HUD's buttons and on an open screen over the city are the screens' own: they pay
// no tap cash, while taps on the bare city after the screen has closed still do.
TEST_F(CityPlayTest, TapsOnTheScreensOverTheCityPayNoTapCash)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const CityLayout layout;
    ASSERT_TRUE(layout.camera && layout.world);
    const nlohmann::json* camera = layout.camera;
    const nlohmann::json* world = layout.world;
    const nlohmann::json* earnables = Child(*world, "Earnables");
    ASSERT_TRUE(earnables);
    const nlohmann::json* square = Child(*earnables, "Fountain Square");
    ASSERT_TRUE(square);
    // The HUD's layout at 480x270: its settings button, the settings screen's sounds slider and
    // its close button, all over the city.
    constexpr int kW = 480, kH = 270;
    const auto [sx, sy] = Project(At(*camera), (*camera)["rotation"][0].get<double>(), (*camera)["components"][0]["fieldOfView"].get<double>(),
                                  At(*square), kW, kH);
    const std::vector<std::pair<int, int>> taps = {{365, 20}, {220, 104}, {375, 42}, {sx, sy}, {sx, sy}};
    // At 15 frames a second: the notice closed 5 s in, then a tap every 1.5 s from a second later.
    constexpr int kRate = 15;
    nlohmann::json events = nlohmann::json::array();
    const int noticeFrame = kNoticeFrame * kRate / 60;
    CloseNotice(events, noticeFrame, kW, kH);
    int frame = noticeFrame + kRate;
    for (const auto& [x, y] : taps)
    {
        events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", x}, {"y", y}});
        frame += 3 * kRate / 2;
    }
    std::ofstream(m_Dir / "taps.json") << nlohmann::json{{"events", events}}.dump();
    const CommandResult run = Play(frame + kRate / 2, "--frame-rate " + std::to_string(kRate) + " --input '" + (m_Dir / "taps.json").string() + "'",
                                   std::to_string(kW) + "x" + std::to_string(kH));
    ASSERT_EQ(run.status, 0) << run.output;

    Game::PersistenceKeys keys;
    std::string error;
    ASSERT_TRUE(Game::PersistenceKeys::Load(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData/Common/persistenceSettings.json", keys, error))
        << error;
    Game::DecodedSave saved;
    ASSERT_EQ(Game::SaveFileStore::Read((m_Dir / "Documents" / "game" / "state.sav").string(), keys.container, 31, nullptr, saved), Game::kSaveOk)
        << saved.message;
    const nlohmann::json state = nlohmann::json::parse(saved.payload);
    const int volume = state["settings"]["volume2"].get<int>();
    EXPECT_TRUE(volume > 0 && volume < 100) << "the slider's tap reached the open screen: " << volume;
    // Three taps a window are paid (5 each): had the screens' three taps been paid, the square's
    // two would not have been.
    const nlohmann::json& market = state["districts"]["market"];
    const double elapsed = (market["lastUpdateTime"].get<int64_t>() - market["unlockTime"].get<int64_t>()) / 1000.0;
    const int64_t earnedAlone = static_cast<int64_t>(elapsed / (5.0 / 1.05) * 25.0); // as in the new game's run
    EXPECT_EQ(state["cash"], std::to_string(2500 + 2 * 5 + earnedAlone));
}

// A new game plays the city's tutorial to its end: the welcome, the first ride, a district bought
// beside the market, a district's first level-up and the closing step, whose completion the save
// keeps. The game loaded again then finds the tutorial finished: it starts none of it again, and
// the home event director's tutorial condition holds, so the district event opens the district
// list by itself (a drag back to its top and a tap on the market's level-up button level the market).
TEST_F(CityPlayTest, ANewGamePlaysTheTutorialToItsEndAndALoadedFinishedGameKeepsItFinished)
{
    // The new game starts rich enough for the cathedral and, after it, for the piers (the next
    // district, which the district event offers), and with Bo free to run the cathedral.
    const fs::path source = m_Dir / "source";
    fs::copy(fs::path(ZAVEL_SOURCE_DIR) / "Content", source, fs::copy_options::recursive);
    const fs::path settingsPath = source / "Game/MasterData/Common/newGameSettings.json";
    nlohmann::json settings = nlohmann::json::parse(std::ifstream(settingsPath));
    settings["startingCash"] = "3000000";
    settings["startingCabbies"] = nlohmann::json::parse(R"([{"text": "ann", "number": 1}, {"text": "bo", "number": 1}])");
    std::ofstream(settingsPath) << settings.dump(1);
    const CommandResult build = Build(source.string());
    ASSERT_EQ(build.status, 0) << build.output;

    // The HUD's layout at 480x270: the district tab, the Buy of the cathedral (the list opens on
    // the first district not owned), the purchase screen's confirm button, a drag past the list's
    // top (the list glides on to the next district not owned after a purchase) and the level-up
    // buttons of the market and, below it, the cathedral.
    constexpr int kW = 480, kH = 270;
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    auto tap = [](nlohmann::json& events, int frame, int x, int y) {
        events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", x}, {"y", y}});
        events.push_back({{"frame", frame + 3}, {"type", "mouseUp"}, {"x", x}, {"y", y}});
    };
    auto dragToTop = [](nlohmann::json& events, int frame) {
        events.push_back({{"frame", frame}, {"type", "mouseMove"}, {"x", 200}, {"y", 100}});
        events.push_back({{"frame", frame + 1}, {"type", "mouseDown"}, {"button", "left"}, {"x", 200}, {"y", 100}});
        for (int step = 1; step <= 4; ++step)
            events.push_back({{"frame", frame + 1 + 2 * step}, {"type", "mouseMove"}, {"x", 200}, {"y", 100 + 25 * step}});
        events.push_back({{"frame", frame + 11}, {"type", "mouseUp"}, {"x", 200}, {"y", 200}});
    };
    auto play = [&](const char* name, const nlohmann::json& events, int frames, const std::string& options = std::string(),
                    const std::string& at = std::string()) {
        std::ofstream(m_Dir / name) << nlohmann::json{{"events", events}}.dump();
        const CommandResult run = Play(frames, "--input '" + (m_Dir / name).string() + "' " + options, at.empty() ? size : at);
        EXPECT_EQ(run.status, 0) << run.output;
        return run;
    };

    // First the passengers: every pin tapped in turn until a cab has carried one. The rides take
    // the same 50 s of the fixed clock as the new game's run of the fares case, at its 15 frames
    // a second on the small screen: the screens below need no more of this part than its save.
    constexpr int kRideRate = 15, kRideFrames = 50 * kRideRate;
    const CityLayout layout;
    ASSERT_TRUE(layout.camera && layout.world);
    const nlohmann::json* camera = layout.camera;
    const double fov = (*camera)["components"][0]["fieldOfView"].get<double>();
    const nlohmann::json* pins = Child(*layout.world, "Pins");
    ASSERT_TRUE(pins);
    nlohmann::json rides = nlohmann::json::array();
    std::vector<std::pair<int, int>> points;
    for (const nlohmann::json& stand : (*pins)["children"])
    {
        const nlohmann::json* pin = Child(stand, "Pin");
        ASSERT_TRUE(pin);
        const Vec s = At(stand), o = At(*pin);
        points.push_back(Project(At(*camera), (*camera)["rotation"][0].get<double>(), fov, {s.x + o.x, s.y + o.y, s.z + o.z}));
    }
    // A tap's move, press and release take frames of their own: one pin every 4 frames.
    const int noticeFrame = kNoticeFrame * kRideRate / 60;
    CloseNotice(rides, noticeFrame, kWidth, kHeight);
    for (int frame = noticeFrame + 10; frame < kRideFrames - 4;)
        for (const auto& [x, y] : points)
        {
            tap(rides, frame, x, y);
            frame += 4;
        }
    play("rides.json", rides, kRideFrames, "--frame-rate " + std::to_string(kRideRate), std::to_string(kWidth) + "x" + std::to_string(kHeight));
    nlohmann::json state = SavedState();
    ASSERT_FALSE(state.is_discarded());
    ASSERT_GE(std::stoll(state["stat11"].get<std::string>()), 1) << "a fare paid";
    EXPECT_EQ(state["completedTutorialSteps"], nlohmann::json::array({"welcome", "first_ride"}));
    EXPECT_EQ(state["currentTutorialStep"], "first_district");

    // Then the district list: the cathedral bought and levelled to 2.
    // The screens' parts play at 30 frames a second on the same clock as at 60 (the list's glide
    // after a drag wants no fewer): a frame of it is half a 60th-second frame's number.
    constexpr int kScreensRate = 30;
    const std::string screensRate = "--frame-rate " + std::to_string(kScreensRate);
    auto at = [](int frameAt60) { return frameAt60 * kScreensRate / 60; };
    nlohmann::json districts = nlohmann::json::array();
    tap(districts, at(60), 185, 240);
    tap(districts, at(130), 346, 110);
    tap(districts, at(250), 290, 210);
    dragToTop(districts, at(310));
    tap(districts, at(360), 346, 185);
    play("districts.json", districts, at(480), screensRate);
    state = SavedState();
    ASSERT_FALSE(state.is_discarded());
    ASSERT_TRUE(state["districts"].contains("cathedral")) << state["districts"].dump();
    ASSERT_EQ(state["districts"]["cathedral"]["level"], 2);
    const nlohmann::json finished = nlohmann::json::array({"welcome", "first_ride", "first_district", "first_level_up", "tutorial_done"});
    EXPECT_EQ(state["completedTutorialSteps"], finished);
    const std::string after = state["currentTutorialStep"];
    EXPECT_NE(after, "tutorial_done");

    // Loaded again: no tab tapped, the list opens by itself on the piers; back at its top, the
    // market's card takes the tap.
    int levels = 0;
    for (const auto& [id, d] : state["districts"].items())
        levels += d["level"].get<int>();
    nlohmann::json again = nlohmann::json::array();
    dragToTop(again, at(250));
    tap(again, at(300), 346, 130); // the market's, under its location's row
    play("again.json", again, at(360), screensRate);
    state = SavedState();
    ASSERT_FALSE(state.is_discarded());
    EXPECT_EQ(state["completedTutorialSteps"], finished);
    EXPECT_EQ(state["currentTutorialStep"], after);
    int levelsAfter = 0;
    for (const auto& [id, d] : state["districts"].items())
        levelsAfter += d["level"].get<int>();
    EXPECT_EQ(levelsAfter, levels + 1) << "the district event's list took the tap";
}

// A lit earnable holds the one cab's waiting place until its sign is tapped, so a lit sign must
// stand out from the rest: the marker's available state pulses well above the size at which a
// done (idle) sign rests, and brings out the sign's halo and beacon, which the triggered and done
// states fold away. (The signs looked alike, and a new player waited for passengers that could
// not come.)
TEST(CityLayoutTest, ALitSignPulsesLargerThanTheRestingSigns)
{
    const CityLayout layout;
    const nlohmann::json& controller = layout.city["animatorControllers"]["SignMarker"];
    const nlohmann::json& clips = layout.city["animationClips"];
    // The x scales a state's clip gives the part at a path below the face.
    auto scales = [&](const char* state, const char* path) {
        std::vector<double> out;
        for (const nlohmann::json& s : controller["states"])
            if (s["name"] == state)
                for (const nlohmann::json& curve : clips[s["clip"].get<std::string>()]["curves"])
                    if (curve["property"] == "localScale" && curve["path"] == path)
                        for (const nlohmann::json& v : curve["values"])
                            out.push_back(v[0].get<double>());
        return out;
    };
    auto width = [&](const char* mesh) { return layout.city["meshes"][mesh]["size"][0].get<double>(); };
    const std::vector<double> board = scales("Available", "Board"), lit = scales("Available", "Lit"), done = scales("Done", "Board");
    ASSERT_FALSE(board.empty());
    ASSERT_FALSE(lit.empty());
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(clips[controller["states"][0]["clip"].get<std::string>()]["loop"].get<bool>()) << "the lit sign keeps pulsing";
    // The lit sign's size is its halo's or its board's, whichever is the larger.
    auto litSize = [&](size_t i) { return std::max(width("Sign") * board[i], width("SignHalo") * lit[std::min(i, lit.size() - 1)]); };
    double smallest = litSize(0), largest = litSize(0);
    for (size_t i = 1; i < board.size(); ++i)
        smallest = std::min(smallest, litSize(i)), largest = std::max(largest, litSize(i));
    const double resting = width("Sign") * done.back();
    EXPECT_GE(smallest, 1.2 * resting) << "never smaller than a resting sign";
    EXPECT_GE(largest, 1.5 * resting);
    EXPECT_GE(*std::min_element(lit.begin(), lit.end()), 1.0) << "the halo and the beacon are out while the sign is lit";
    for (const char* state : {"Triggered", "Done"})
    {
        const std::vector<double> folded = scales(state, "Lit");
        ASSERT_FALSE(folded.empty()) << state;
        EXPECT_LE(*std::max_element(folded.begin(), folded.end()), 0.05) << state;
    }
}

// The parts that come out on a lit sign, which its marker names as its hints, wear a colour that
// no other material of the city comes near: a lit sign is not taken for a traffic car (the signs
// were blue like the cars).
TEST(CityLayoutTest, ALitSignsHintsWearAColourOfTheirOwn)
{
    const CityLayout layout;
    ASSERT_TRUE(layout.world);
    const nlohmann::json* earnables = Child(*layout.world, "Earnables");
    ASSERT_TRUE(earnables);
    const nlohmann::json& materials = layout.city["materials"];
    ASSERT_FALSE((*earnables)["children"].empty());
    for (const nlohmann::json& e : (*earnables)["children"])
    {
        SCOPED_TRACE(e["name"].get<std::string>());
        const nlohmann::json* sign = Child(e, "Sign");
        ASSERT_TRUE(sign);
        const nlohmann::json* fields = nullptr;
        for (const nlohmann::json& c : (*sign)["components"])
            if (c["type"] == "Script" && c["class"] == "EarnableMarker")
                fields = &c["fields"];
        ASSERT_TRUE(fields);
        for (const char* hint : {"hintA", "hintB"})
        {
            ASSERT_TRUE(fields->contains(hint)) << hint;
            // The hint's path below the sign, then its material.
            const std::string path = (*fields)[hint]["object"].get<std::string>();
            const std::string prefix = "World/Earnables/" + e["name"].get<std::string>() + "/Sign/";
            ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
            const nlohmann::json* part = sign;
            for (size_t at = prefix.size(); part != nullptr && at <= path.size();)
            {
                const size_t slash = std::min(path.find('/', at), path.size());
                part = Child(*part, path.substr(at, slash - at));
                at = slash + 1;
            }
            ASSERT_TRUE(part) << path;
            EXPECT_NE(path.find("/Lit/"), std::string::npos) << path << " folds away with the lit parts";
            std::string material;
            for (const nlohmann::json& c : (*part)["components"])
                if (c["type"] == "MeshRenderer")
                    material = c["materials"][0].get<std::string>();
            ASSERT_TRUE(materials.contains(material)) << path;
            const nlohmann::json& colour = materials[material]["color"];
            for (const auto& [name, other] : materials.items())
            {
                if (name == material || !other.contains("color"))
                    continue;
                double apart = 0.0;
                for (int c = 0; c < 3; ++c)
                    apart = std::max(apart, std::fabs(colour[c].get<double>() - other["color"][c].get<double>()));
                EXPECT_GE(apart, 0.3) << material << " comes near " << name;
            }
        }
    }
}

// A lit sign can be tapped on a phone: each earnable's sign, where the city's camera sees it, has
// a tap box at least 32 pixels wide on a 667x375 screen, which no passenger pin's tap box and no
// HUD panel covers. (The boxes were 8 to 14 pixels wide; the roadworks' sign lay in a pin's box
// and the boost gate's under the HUD's tab bar.)
TEST(CityLayoutTest, EveryEarnablesSignIsAtLeast32PixelsWideToTapAt667x375AndUncovered)
{
    constexpr int kW = 667, kH = 375;
    const CityLayout layout;
    ASSERT_TRUE(layout.camera && layout.world && layout.pins);
    const Vec camera = At(*layout.camera);
    struct Rect
    {
        int left, top, right, bottom;
        bool Overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    };
    // The screen rectangle of a world box.
    auto onScreen = [&](Vec c, const nlohmann::json& size) {
        Rect r{kW, kH, 0, 0};
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vec p{c.x + (corner & 1 ? 0.5 : -0.5) * size[0].get<double>(), c.y + (corner & 2 ? 0.5 : -0.5) * size[1].get<double>(),
                        c.z + (corner & 4 ? 0.5 : -0.5) * size[2].get<double>()};
            const auto [x, y] = Project(camera, layout.pitch, layout.fov, p, kW, kH);
            r = {std::min(r.left, x), std::min(r.top, y), std::max(r.right, x), std::max(r.bottom, y)};
        }
        return r;
    };
    auto boxOf = [](const nlohmann::json& o) -> const nlohmann::json* {
        for (const nlohmann::json& c : o["components"])
            if (c["type"] == "BoxCollider")
                return &c;
        return nullptr;
    };
    auto centreOf = [](Vec at, const nlohmann::json& box) {
        if (box.contains("center"))
            at = {at.x + box["center"][0].get<double>(), at.y + box["center"][1].get<double>(), at.z + box["center"][2].get<double>()};
        return at;
    };
    std::vector<std::pair<std::string, Rect>> covers;
    for (const nlohmann::json& stand : (*layout.pins)["children"])
    {
        const nlohmann::json* pin = Child(stand, "Pin");
        ASSERT_TRUE(pin);
        const nlohmann::json* box = boxOf(*pin);
        ASSERT_TRUE(box);
        const Vec s = At(stand), o = At(*pin);
        covers.emplace_back(stand["name"].get<std::string>() + "'s pin", onScreen(centreOf({s.x + o.x, s.y + o.y, s.z + o.z}, *box), (*box)["size"]));
    }
    // The HUD's panels at 667x375, as the game lays them out over the city.
    const std::vector<std::pair<std::string, Rect>> hud = {
        {"the cash panel", {12, 5, 236, 50}},      {"the boost panel", {12, 62, 191, 108}},   {"the top right buttons", {440, 8, 655, 46}},
        {"the trunk button", {607, 63, 655, 108}}, {"the goal panel", {582, 117, 655, 160}},  {"the district panel", {490, 255, 655, 300}},
        {"the tab bar", {130, 305, 538, 368}},
    };
    covers.insert(covers.end(), hud.begin(), hud.end());
    const nlohmann::json* earnables = Child(*layout.world, "Earnables");
    ASSERT_TRUE(earnables);
    ASSERT_FALSE((*earnables)["children"].empty());
    for (const nlohmann::json& e : (*earnables)["children"])
    {
        SCOPED_TRACE(e["name"].get<std::string>());
        ASSERT_FALSE(e.contains("rotation")) << "the sign's box is measured unturned";
        const nlohmann::json* sign = Child(e, "Sign");
        ASSERT_TRUE(sign);
        const nlohmann::json* box = boxOf(*sign);
        ASSERT_TRUE(box);
        const Vec at = At(e), offset = At(*sign);
        const Vec centre = centreOf({at.x + offset.x, at.y + offset.y, at.z + offset.z}, *box);
        const double half = (*box)["size"][0].get<double>() / 2.0;
        const int left = Project(camera, layout.pitch, layout.fov, {centre.x - half, centre.y, centre.z}, kW, kH).first;
        const int right = Project(camera, layout.pitch, layout.fov, {centre.x + half, centre.y, centre.z}, kW, kH).first;
        EXPECT_GE(right - left, 32);
        const Rect r = onScreen(centre, (*box)["size"]);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= kW && r.bottom <= kH) << "on the screen";
        for (const auto& [name, cover] : covers)
            EXPECT_FALSE(r.Overlaps(cover)) << name << " covers the sign's box at (" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
    }
}

// A lit sign is seen from the city's camera: no building of the districts stands between the
// camera and the middle or a corner of any earnable's sign board. (The toll arch's and the boost
// gate's signs stood behind the blocks south of them, lit where nobody could see them.)
TEST(CityLayoutTest, NoBuildingHidesAnEarnablesSignFromTheCamera)
{
    const CityLayout layout;
    ASSERT_TRUE(layout.camera && layout.world);
    const Vec camera = At(*layout.camera);
    struct Box
    {
        std::string name;
        Vec low, high;
    };
    std::vector<Box> buildings;
    for (const nlohmann::json& o : layout.city["objects"])
        if (o["name"] == "Districts")
            for (const nlohmann::json& district : o["children"])
                for (const nlohmann::json& b : district["children"])
                    for (const nlohmann::json& c : b["components"])
                        if (c["type"] == "MeshFilter")
                        {
                            const nlohmann::json& size = layout.city["meshes"][c["mesh"].get<std::string>()]["size"];
                            const Vec at = At(b), half{size[0].get<double>() / 2, size[1].get<double>() / 2, size[2].get<double>() / 2};
                            buildings.push_back({district["name"].get<std::string>() + "/" + b["name"].get<std::string>(),
                                                 {at.x - half.x, at.y - half.y, at.z - half.z},
                                                 {at.x + half.x, at.y + half.y, at.z + half.z}});
                        }
    ASSERT_FALSE(buildings.empty());
    // Whether the segment from p to the camera passes through the box (slabs along each axis).
    auto crosses = [&](Vec p, const Box& box) {
        const double from[3] = {p.x, p.y, p.z}, to[3] = {camera.x, camera.y, camera.z};
        const double low[3] = {box.low.x, box.low.y, box.low.z}, high[3] = {box.high.x, box.high.y, box.high.z};
        double enter = 0.0, leave = 1.0;
        for (int i = 0; i < 3; ++i)
        {
            const double d = to[i] - from[i];
            if (std::fabs(d) < 1e-9)
            {
                if (from[i] < low[i] || from[i] > high[i])
                    return false;
                continue;
            }
            double a = (low[i] - from[i]) / d, b = (high[i] - from[i]) / d;
            if (a > b)
                std::swap(a, b);
            enter = std::max(enter, a), leave = std::min(leave, b);
            if (enter > leave)
                return false;
        }
        return true;
    };
    const nlohmann::json* earnables = Child(*layout.world, "Earnables");
    ASSERT_TRUE(earnables);
    ASSERT_FALSE((*earnables)["children"].empty());
    const nlohmann::json& board = layout.city["meshes"]["Sign"]["size"];
    const double halfWidth = board[0].get<double>() / 2, halfHeight = board[1].get<double>() / 2;
    for (const nlohmann::json& e : (*earnables)["children"])
    {
        const nlohmann::json* sign = Child(e, "Sign");
        ASSERT_TRUE(sign) << e["name"];
        const Vec at = At(e), offset = At(*sign);
        for (const double dx : {-halfWidth, 0.0, halfWidth})
            for (const double dy : {-halfHeight, 0.0, halfHeight})
            {
                const Vec p{at.x + offset.x + dx, at.y + offset.y + dy, at.z + offset.z};
                for (const Box& b : buildings)
                    EXPECT_FALSE(crosses(p, b)) << b.name << " hides " << e["name"].get<std::string>() << "'s sign at (" << dx << ", " << dy << ")";
            }
    }
}

// A waiting passenger can be tapped on a phone: each pin's tap box, where the city's camera sees
// it, is at least 32 pixels wide on a 667x375 screen, and it holds the tops of the pin's head
// and of the passenger (a tap on either is a tap on the pin).
TEST(CityLayoutTest, EveryPassengerPinIsAtLeast32PixelsWideToTapAt667x375)
{
    const CityLayout layout;
    ASSERT_TRUE(layout.camera && layout.pins);
    const nlohmann::json& camera = *layout.camera;
    const double pitch = layout.pitch, fov = layout.fov;
    const nlohmann::json* pins = layout.pins;
    ASSERT_FALSE((*pins)["children"].empty());
    for (const nlohmann::json& stand : (*pins)["children"])
    {
        SCOPED_TRACE(stand["name"].get<std::string>());
        const nlohmann::json* pin = Child(stand, "Pin");
        ASSERT_TRUE(pin);
        const nlohmann::json* box = nullptr;
        for (const nlohmann::json& c : (*pin)["components"])
            if (c["type"] == "BoxCollider")
                box = &c;
        ASSERT_TRUE(box);
        const Vec s = At(stand), o = At(*pin);
        const Vec centre{s.x + o.x + (*box)["center"][0].get<double>(), s.y + o.y + (*box)["center"][1].get<double>(),
                         s.z + o.z + (*box)["center"][2].get<double>()};
        const double half = (*box)["size"][0].get<double>() / 2.0;
        const int left = Project(At(camera), pitch, fov, {centre.x - half, centre.y, centre.z}, 667, 375).first;
        const int right = Project(At(camera), pitch, fov, {centre.x + half, centre.y, centre.z}, 667, 375).first;
        EXPECT_GE(right - left, 32);
        const double bottom = centre.y - (*box)["size"][1].get<double>() / 2.0, top = centre.y + (*box)["size"][1].get<double>() / 2.0;
        for (const char* part : {"Head", "Person"})
        {
            const nlohmann::json* p = Child(*pin, part);
            ASSERT_TRUE(p) << part;
            // The part's top, which the camera sees above everything in front of it.
            std::string mesh;
            for (const nlohmann::json& c : (*p)["components"])
                if (c["type"] == "MeshFilter")
                    mesh = c["mesh"].get<std::string>();
            ASSERT_TRUE(layout.city["meshes"].contains(mesh)) << part;
            const double y = s.y + o.y + At(*p).y + layout.city["meshes"][mesh]["size"][1].get<double>() / 2.0;
            EXPECT_TRUE(y >= bottom && y <= top) << part << "'s top at " << y << ", the box from " << bottom << " to " << top;
        }
    }
}

TEST_F(CityPlayTest, TheCityLooksLikeItsReferencePicture)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string shot = (m_Dir / "city.png").string();
    // The city and the HUD load on the loading thread: a screenshot on a fixed clock waits until
    // both have come in and takes the frame after, so the first frame's picture shows them at the
    // same moment of their lives however slow or fast the machine.
    const CommandResult run = Play(1, "--screenshot '" + shot + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<uint8_t> picture;
    ASSERT_TRUE(ReadPicturePng(shot, picture, kWidth, kHeight)) << shot;
    ReferencePicture settings;
    settings.width = kWidth;
    settings.height = kHeight;
    ExpectLikeReference(picture, std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/WorldCityReference.png", settings);
}

// The sun's shadows darken the streets, not blacken them: the middle street, where a block of the
// cathedral's shades it and further down in the sun, keeps most of its lit colour in the shadow
// (a shadow that took all of the sun left a fifth: (12, 13, 17) of (55, 54, 59)).
TEST_F(CityPlayTest, AStreetInShadowKeepsMostOfItsLitColour)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    constexpr int kW = 480, kH = 270;
    const std::string shot = (m_Dir / "shadow.png").string();
    const CommandResult run = Play(1, "--screenshot '" + shot + "'", std::to_string(kW) + "x" + std::to_string(kH));
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<uint8_t> picture;
    ASSERT_TRUE(ReadPicturePng(shot, picture, kW, kH)) << shot;
    auto at = [&](int x, int y) { return &picture[(size_t(kH - 1 - y) * kW + x) * 4]; }; // rows bottom first
    const uint8_t* shaded = at(240, 150);
    const uint8_t* lit = at(245, 190);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_GT(lit[c], 40) << "the street in the sun is lit, channel " << c;
        EXPECT_LT(shaded[c], lit[c]) << "the shadow falls on the street, channel " << c;
        EXPECT_GE(shaded[c], 0.55 * lit[c]) << "channel " << c << ": " << int(shaded[c]) << " in the shadow of " << int(lit[c]);
    }
}

// The city scene's ambient lights what its sun does not reach: with a strong red one the streets
// in shadow turn red. (The city is loaded and merged into a scene of its own name, which is the
// active one: the ambient went with the merge.)
TEST_F(CityPlayTest, TheCityScenesAmbientLightsItsShadows)
{
    auto shoot = [&](const std::string& content, const std::string& name, std::vector<uint8_t>& picture) {
        const CommandResult build = Build(content);
        ASSERT_EQ(build.status, 0) << build.output;
        fs::remove_all(m_Dir / "Documents");
        fs::remove_all(m_Dir / "config");
        const std::string shot = (m_Dir / name).string();
        const CommandResult run = Play(1, "--screenshot '" + shot + "'");
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_TRUE(ReadPicturePng(shot, picture, kWidth, kHeight)) << shot;
    };
    std::vector<uint8_t> plain, red;
    shoot(std::string(ZAVEL_SOURCE_DIR) + "/Content", "plain.png", plain);
    const fs::path source = m_Dir / "source";
    fs::copy(fs::path(ZAVEL_SOURCE_DIR) / "Content", source, fs::copy_options::recursive);
    const fs::path cityPath = source / "Game/Scenes/City.json";
    nlohmann::json city = nlohmann::json::parse(std::ifstream(cityPath));
    ASSERT_TRUE(city.contains("renderSettings"));
    city["renderSettings"]["ambientColor"] = {1.0, 0.0, 0.0, 1.0};
    city["renderSettings"]["ambientIntensity"] = 2.0;
    std::ofstream(cityPath) << city.dump(1);
    shoot(source.string(), "red.png", red);

    // The darkest pixels of the plain picture (the darkest 2 %) are the streets in shadow.
    std::vector<size_t> pixels;
    for (size_t i = 0; i + 3 < plain.size(); i += 4)
        pixels.push_back(i);
    const size_t dark = pixels.size() / 50;
    ASSERT_GT(dark, 0u);
    std::nth_element(pixels.begin(), pixels.begin() + dark, pixels.end(), [&](size_t a, size_t b) {
        return int(plain[a]) + plain[a + 1] + plain[a + 2] < int(plain[b]) + plain[b + 1] + plain[b + 2];
    });
    double redder = 0;
    for (size_t k = 0; k < dark; ++k)
        redder += double(red[pixels[k]]) - double(plain[pixels[k]]);
    // Without the scene's ambient the two pictures are the same (a gain of 0).
    EXPECT_GT(redder / double(dark), 10.0) << "red gained on average over the " << dark << " darkest pixels";
}

// The harbour's waves lift the edges of its pieces: along its seam with the marina no gap may open
// onto the sandy seabed (a line of sand across the water, seen at the phone's 1334x750 once the
// waves have moved for a few seconds).
TEST_F(CityPlayTest, NoSeabedShowsThroughTheSeamOfTheHarbourAndTheMarina)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const CityLayout layout;
    ASSERT_TRUE(layout.camera);
    const nlohmann::json* water = nullptr;
    for (const nlohmann::json& o : layout.city["objects"])
        if (o["name"] == "Water")
            water = &o;
    ASSERT_TRUE(water);
    const nlohmann::json* harbour = Child(*water, "Harbour");
    ASSERT_TRUE(harbour);
    const double half = layout.city["meshes"]["Harbour piece"]["size"][0].get<double>() / 2;
    double seamZ = 1e9, left = 1e9, right = -1e9;
    for (const nlohmann::json& piece : (*harbour)["children"])
    {
        const Vec p = At(piece);
        seamZ = std::min(seamZ, p.z - half);
        left = std::min(left, p.x - half);
        right = std::max(right, p.x + half);
    }
    const Vec w = At(*water);
    constexpr int kW = 1334, kH = 750;
    const nlohmann::json& camera = *layout.camera;
    const double pitch = camera["rotation"][0].get<double>(), fov = camera["components"][0]["fieldOfView"].get<double>();
    const auto [x0, y0] = Project(At(camera), pitch, fov, {w.x + left, w.y, w.z + seamZ}, kW, kH);
    const auto [x1, y1] = Project(At(camera), pitch, fov, {w.x + right, w.y, w.z + seamZ}, kW, kH);
    ASSERT_EQ(y0, y1) << "the seam runs across the screen";
    ASSERT_LT(x0, kW) << "the seam is in the picture";

    // The waves follow the clock, not the frames: the same 5 s at 12 frames a second draw the
    // same sea as at 60, with a fifth of the big frames.
    constexpr int kRate = 12;
    const std::string shot = (m_Dir / "seam.png").string();
    const CommandResult run = Play(5 * kRate, "--frame-rate " + std::to_string(kRate) + " --screenshot '" + shot + "'", std::to_string(kW) + "x" + std::to_string(kH));
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<uint8_t> picture;
    ASSERT_TRUE(ReadPicturePng(shot, picture, kW, kH)) << shot;
    // Water and the HUD over it are blue; the lit sand (155, 137, 100) is red above blue.
    int sand = 0;
    std::string where;
    for (int y = std::max(0, y0 - 4); y <= std::min(kH - 1, y0 + 4); ++y)
        for (int x = std::max(0, x0); x < std::min(kW, x1); ++x)
        {
            const uint8_t* px = &picture[(size_t(kH - 1 - y) * kW + x) * 4]; // rows bottom first
            if (px[0] > px[2] + 30)
            {
                if (sand++ == 0)
                    where = "first at " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    EXPECT_EQ(sand, 0) << where << " (the seam's row " << y0 << ", x " << x0 << " to " << x1 << ")";
}
} // namespace
#endif
