// The game's UI content as `tools/play --game` shows it: the content builder writes the game's
// project, the player plays it headless with a fixed clock and seed, and the last frame shows the
// HUD over the city. The picture is compared with Game/Tests/GameContentReference/Hud.png; when a
// change to the picture is meant, write the reference anew with
//   ZAVEL_UPDATE_REFERENCE=1 build/dev/Game/Game_tests --gtest_filter='GameContent*'
// and look at the new picture before committing it.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/World/ImageLoader.h"
#include "Game/World/WorldConstants.h"
#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/Rendering/ReferencePicture.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;

namespace
{
struct Picture
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(double fx, double fy) const
    {
        const size_t x = std::min<size_t>(size_t(fx * width), width - 1);
        const size_t y = std::min<size_t>(size_t(fy * height), height - 1);
        return &rgba[(y * width + x) * 4];
    }
};

bool ReadPicture(const std::string& path, Picture* out)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) && out->width > 0 && out->height > 0;
}

using PlayThrough::CountOf;

class GameContent : public PlayThrough::ContentCase
{
protected:
    GameContent() : ContentCase("game-content") {}
    // The game's content with a new game that starts with other cabbies and districts.
    CommandResult BuildWithStart(const char* cabbies, const char* districts)
    {
        const fs::path source = m_Dir / "source";
        PlayThrough::CopyContent(source, true);
        const fs::path settingsPath = source / "Game/MasterData/Common/newGameSettings.json";
        nlohmann::json settings = nlohmann::json::parse(std::ifstream(settingsPath));
        settings["startingCabbies"] = nlohmann::json::parse(cabbies);
        settings["startingDistricts"] = nlohmann::json::parse(districts);
        std::ofstream(settingsPath) << settings.dump(1);
        return Build(source.string());
    }
    // A phone-shaped screen at half the reference size keeps the software-rendered frames quick.
    CommandResult Play(int frames, const std::string& shot) { return PlayIn(m_Dir, frames, "667x375", "--screenshot '" + shot + "'"); }
    // The same, with an input script of clicks and a number of frames of its own.
    // A home of its own for each play unless one is named (a later play then finds what an earlier
    // one saved).
    CommandResult PlayScript(const std::string& name, const std::string& events, int frames, const std::string& shot,
                             const std::string& homeName = std::string())
    {
        const fs::path script = m_Dir / (name + ".json");
        std::ofstream(script) << "{\"events\": [" << events << "]}";
        const fs::path home = m_Dir / ("home-" + (homeName.empty() ? name : homeName));
        return PlayIn(home, frames, "667x375", "--input '" + script.string() + "' --screenshot '" + shot + "'");
    }
};

// A click on the 667 x 375 screen at (x, y) on the given frame; without y, on the tab bar.
std::string ClickAt(int x, int frame, int y = 337)
{
    const std::string at = "\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y);
    return "{\"frame\": " + std::to_string(frame) + ", \"type\": \"mouseMove\", " + at + "}, {\"frame\": " + std::to_string(frame) +
           ", \"type\": \"mouseDown\", " + at + "}, {\"frame\": " + std::to_string(frame + 2) + ", \"type\": \"mouseUp\", " + at + "}";
}

// A press at (x0, y) that moves to (x1, y) over a few frames before it lets go.
std::string DragAt(int x0, int x1, int y, int frame)
{
    auto at = [y](int x) { return "\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y); };
    std::string events = "{\"frame\": " + std::to_string(frame) + ", \"type\": \"mouseMove\", " + at(x0) + "}, {\"frame\": " +
                         std::to_string(frame) + ", \"type\": \"mouseDown\", " + at(x0) + "}";
    for (int step = 1; step <= 4; ++step)
        events += ", {\"frame\": " + std::to_string(frame + 2 * step) + ", \"type\": \"mouseMove\", " + at(x0 + (x1 - x0) * step / 4) + "}";
    return events + ", {\"frame\": " + std::to_string(frame + 10) + ", \"type\": \"mouseUp\", " + at(x1) + "}";
}

// The sum of the three colour channels of a pixel.
int Brightness(const uint8_t* p) { return int(p[0]) + p[1] + p[2]; }
} // namespace

TEST_F(GameContent, TheHudStandsOverTheCityAsItsReferenceShows)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string shot = (m_Dir / "hud.png").string();
    // The scenes load on the loading thread: a screenshot on a fixed clock waits until they have
    // come in and takes the frame after, so the first frame's picture shows the HUD at the same
    // moment of its life however slow or fast the machine.
    const CommandResult run = Play(1, shot);
    ASSERT_EQ(run.status, 0) << run.output;
    // The HUD's components found every reference they use: none of them fails frame after frame.
    EXPECT_LT(CountOf(run.output, "Exception:"), 60) << run.output;
    EXPECT_EQ(CountOf(run.output, "No flow state takes the trigger"), 0) << run.output;

    Picture picture;
    ASSERT_TRUE(ReadPicture(shot, &picture)) << shot;
    // The tab bar's dark panel lies over the street at the bottom middle; the sky stays free
    // between the cash and premium panels at the top.
    const uint8_t* bar = picture.At(0.5, 0.98);
    EXPECT_LT(int(bar[0]) + bar[1] + bar[2], 3 * 90) << "the tab bar's panel at the bottom";
    const uint8_t* sky = picture.At(0.5, 0.02);
    EXPECT_GT(sky[2], 180) << "the sky above the street";

    // The taxi and passengers move on a fixed clock, but the rasteriser may move an edge by a pixel.
    std::vector<uint8_t> shown;
    ASSERT_TRUE(ReadPicturePng(shot, shown, int(picture.width), int(picture.height))) << shot;
    ReferencePicture settings;
    settings.width = int(picture.width);
    settings.height = int(picture.height);
    settings.channelTolerance = 12;
    ExpectLikeReference(shown, std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/GameContentReference/Hud.png", settings);
}
// The notice popup closes through the flow: its confirm button fires a trigger (through the
// screens' trigger component, whose calls a click can make) that takes the notices machine from
// the state that shows the popup back to the one that shows nothing.
TEST(GameContentFlow, TheNoticePopupsButtonFiresATriggerThatClosesIt)
{
    const std::string game = std::string(ZAVEL_SOURCE_DIR) + "/Content/Game";
    const nlohmann::json popup = nlohmann::json::parse(std::ifstream(game + "/Prefabs/UI/Main/Notice.json"));
    const nlohmann::json machine = nlohmann::json::parse(std::ifstream(game + "/MasterData/flowMachineDefinitions/notices.json"));
    // The button's stored calls that fire a flow trigger.
    std::vector<std::string> fired;
    const nlohmann::json& panel = popup["objects"][0]["children"][1];
    for (const nlohmann::json& child : panel["children"])
        for (const nlohmann::json& component : child["components"])
            if (component.value("type", "") == "Button" && component.contains("onClick"))
                for (const nlohmann::json& call : component["onClick"]["persistentGroup"]["entries"])
                    if (call["instance"].value("component", "") == "ScreenTriggers" && call.value("methodName", "") == "Close")
                        fired.push_back(call["arguments"].value("stringArgument", ""));
    ASSERT_EQ(fired.size(), 1u) << "the confirm button fires one trigger";
    bool closes = false;
    for (const auto& [name, state] : machine["states"].items())
        if (!state["sceneKeys"].empty())
            for (const nlohmann::json& t : state["transitions"])
                closes = closes || (t["trigger"] == fired[0] && machine["states"][t["target"].get<std::string>()]["sceneKeys"].empty());
    EXPECT_TRUE(closes) << fired[0];
}
// Comparing an object's tag with one the project does not define raises an error: every tag the
// world's triggers compare is one of the game's project.
TEST(GameContentProject, EveryTagTheWorldComparesIsAProjectTag)
{
    const nlohmann::json project = nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/project.json"));
    const std::vector<std::string> tags = project.value("tags", std::vector<std::string>());
    for (const char* tag : Game::WorldTags::kAll)
        EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
}
// The district list clears every card and row under the container it fills before it builds: the
// card and the location row it clones must lie outside that container, or the first build destroys
// them.
TEST(GameContentPrefabs, TheDistrictListsTemplatesLieOutsideTheListItFills)
{
    const nlohmann::json screen = nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Prefabs/UI/Main/Districts.json"));
    const nlohmann::json* fields = nullptr;
    for (const nlohmann::json& child : screen["objects"][0]["children"])
        for (const nlohmann::json& component : child["components"])
            if (component.value("class", "") == "DistrictListScreen")
                fields = &component["fields"];
    ASSERT_NE(fields, nullptr);
    const std::string container = (*fields)["container"]["object"];
    for (const char* field : {"cardPrefab", "rowPrefab"})
    {
        ASSERT_TRUE(fields->contains(field)) << field;
        const std::string item = (*fields)[field]["object"];
        EXPECT_NE(item.rfind(container + "/", 0), 0u) << item << " lies under " << container;
    }
}
// A district at its top level shows "Max" where its level-up button stood: the card only shows the
// text object it names, so that object must bring its own localised text.
TEST(GameContentPrefabs, TheDistrictCardsTopLevelSaysMax)
{
    const std::string game = std::string(ZAVEL_SOURCE_DIR) + "/Content/Game";
    const nlohmann::json screen = nlohmann::json::parse(std::ifstream(game + "/Prefabs/UI/Main/Districts.json"));
    const nlohmann::json texts = nlohmann::json::parse(std::ifstream(game + "/Localization/lang_english.json"));
    std::map<std::string, const nlohmann::json*> objects; // by path
    std::string maxLevelPath;
    std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& o, const std::string& parent) {
        const std::string path = parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
        objects[path] = &o;
        for (const nlohmann::json& component : o["components"])
            if (component.value("class", "") == "DistrictCard" && component["fields"].contains("maxLevelText"))
                maxLevelPath = component["fields"]["maxLevelText"]["object"];
        if (o.contains("children"))
            for (const nlohmann::json& child : o["children"])
                walk(child, path);
    };
    for (const nlohmann::json& root : screen["objects"])
        walk(root, "");
    ASSERT_TRUE(objects.count(maxLevelPath)) << maxLevelPath;
    std::string key;
    for (const nlohmann::json& component : (*objects[maxLevelPath])["components"])
        if (component.value("class", "") == "LocalizedLabel")
            key = component["fields"].value("key", "");
    ASSERT_TRUE(texts.contains(key)) << "the max-level text's key: '" << key << "'";
    EXPECT_EQ(texts[key], "Max");
}
// The card's milestone badge takes the template at the district's reached milestone count: every
// count a district can reach, all of its milestones included, has its template (the market's
// sixth milestone found none and the purchase stopped halfway, its card left a level behind).
TEST(GameContentPrefabs, TheDistrictCardHasABadgeForEveryMilestoneCountADistrictReaches)
{
    const std::string game = std::string(ZAVEL_SOURCE_DIR) + "/Content/Game";
    const nlohmann::json screen = nlohmann::json::parse(std::ifstream(game + "/Prefabs/UI/Main/Districts.json"));
    const nlohmann::json milestones = nlohmann::json::parse(std::ifstream(game + "/MasterData/Common/milestoneSettings.json"));
    size_t templates = 0;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
        for (const nlohmann::json& component : o["components"])
            if (component.value("class", "") == "DistrictCard" && component["fields"].contains("milestoneTemplates"))
                templates = component["fields"]["milestoneTemplates"].size();
        if (o.contains("children"))
            for (const nlohmann::json& child : o["children"])
                walk(child);
    };
    for (const nlohmann::json& root : screen["objects"])
        walk(root);
    ASSERT_GT(templates, 0u);
    ASSERT_FALSE(milestones["districts"].empty());
    for (const auto& [district, levels] : milestones["districts"].items())
        EXPECT_LE(levels.size() + 1, templates) << district << ": " << levels.size() << " milestones";
}
// The shop's tiles load their item's picture as an icon of the image loader: every cash chest and
// boost pack of the trunk settings names a picture the project holds, or its tile shows none.
TEST(GameContentProject, EveryShopItemsPictureIsAResource)
{
    const std::string game = std::string(ZAVEL_SOURCE_DIR) + "/Content/Game";
    const nlohmann::json project = nlohmann::json::parse(std::ifstream(game + "/project.json"));
    const nlohmann::json trunks = nlohmann::json::parse(std::ifstream(game + "/MasterData/Common/trunkSettings.json"));
    std::set<std::string> resources;
    for (const nlohmann::json& r : project["resources"])
        if (r.contains("texture"))
            resources.insert(r["path"].get<std::string>());
    int items = 0;
    for (const char* table : {"artList1", "artList2"})
        for (const nlohmann::json& item : trunks[table])
        {
            ++items;
            const std::string path = std::string(Game::ImageLoader::kPrefix1) + item["firstText"].get<std::string>();
            EXPECT_TRUE(resources.count(path)) << item["id"] << ": " << path;
        }
    EXPECT_GE(items, 2);
}
// The boost panel writes the time left into its timer text whatever runs; a panel with no boost
// running must not read "0s left", so the timer shows only with the running boost's line.
TEST(GameContentPrefabs, TheBoostPanelsTimerShowsOnlyWithARunningBoost)
{
    const nlohmann::json panel = nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Prefabs/UI/Hud/BoostPanel.json"));
    std::string timer, running;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
        for (const nlohmann::json& component : o["components"])
            if (component.value("class", "") == "BoostPanel")
            {
                timer = component["fields"]["timerText"]["object"];
                running = component["fields"]["runningObject"]["object"];
            }
        if (o.contains("children"))
            for (const nlohmann::json& child : o["children"])
                walk(child);
    };
    for (const nlohmann::json& root : panel["objects"])
        walk(root);
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(timer.rfind(running + "/", 0), 0u) << timer << " does not lie under " << running;
}
// A drag that starts between a list's entries reaches the list only when its viewport is hit: the
// screens' panels behind it take taps but are no scroll view's children.
TEST(GameContentPrefabs, EveryScreensScrollViewportTakesTheTapsBetweenItsEntries)
{
    int views = 0;
    for (const char* screen : {"TrunkStore", "CabbieCollection"})
    {
        const nlohmann::json prefab =
            nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Prefabs/UI/Screens/" + screen + ".json"));
        std::map<std::string, const nlohmann::json*> byPath;
        std::vector<std::string> viewports;
        std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& o, const std::string& parent) {
            const std::string path = parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
            byPath[path] = &o;
            for (const nlohmann::json& component : o["components"])
                if (component.value("type", "") == "ScrollRect")
                    viewports.push_back(component["viewport"]["object"]);
            if (o.contains("children"))
                for (const nlohmann::json& child : o["children"])
                    walk(child, path);
        };
        for (const nlohmann::json& root : prefab["objects"])
            walk(root, "");
        for (const std::string& viewport : viewports)
        {
            ++views;
            ASSERT_TRUE(byPath.count(viewport)) << viewport;
            bool hit = false;
            for (const nlohmann::json& component : (*byPath[viewport])["components"])
                hit = hit || (component.value("type", "") == "Image" && component.value("raycastTarget", false));
            EXPECT_TRUE(hit) << screen << ": " << viewport;
        }
    }
    EXPECT_EQ(views, 2);
}
// The trunk details write the trunk's cards into two texts; one of the two guarantee layouts shows,
// so each text must lie in one of them, or the cards read twice.
TEST(GameContentPrefabs, TheTrunkDetailsShowTheirCardsOnce)
{
    const nlohmann::json popup =
        nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Prefabs/UI/Popups/TrunkDetails.json"));
    const nlohmann::json* fields = nullptr;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& o) {
        for (const nlohmann::json& component : o["components"])
            if (component.value("class", "") == "TrunkDetailsPopup")
                fields = &component["fields"];
        if (o.contains("children"))
            for (const nlohmann::json& child : o["children"])
                walk(child);
    };
    for (const nlohmann::json& root : popup["objects"])
        walk(root);
    ASSERT_NE(fields, nullptr);
    const std::string none = (*fields)["noGuaranteeObject"]["object"], some = (*fields)["guaranteeObject"]["object"];
    const std::string first = (*fields)["cardsText"]["object"], second = (*fields)["secondCardsText"]["object"];
    EXPECT_EQ(first.rfind(none + "/", 0), 0u) << first << " outside " << none;
    EXPECT_EQ(second.rfind(some + "/", 0), 0u) << second << " outside " << some;
}
// The cabbie selection's card view shows the cabbie's portrait in two layers; a layer its scene
// does not name is skipped without a word, so both must be named, by objects that draw images.
TEST(GameContentPrefabs, TheCabbieSelectionsCardViewNamesBothPortraitLayers)
{
    const nlohmann::json screen =
        nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Prefabs/UI/Screens/CabbieSelection.json"));
    std::map<std::string, const nlohmann::json*> objects; // by path
    const nlohmann::json* fields = nullptr;
    std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& o, const std::string& parent) {
        const std::string path = parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
        objects[path] = &o;
        for (const nlohmann::json& component : o["components"])
            if (component.value("class", "") == "CabbieCardView")
                fields = &component["fields"];
        if (o.contains("children"))
            for (const nlohmann::json& child : o["children"])
                walk(child, path);
    };
    for (const nlohmann::json& root : screen["objects"])
        walk(root, "");
    ASSERT_NE(fields, nullptr);
    for (const char* field : {"frontPortrait", "backPortrait"})
    {
        ASSERT_TRUE(fields->contains(field)) << field;
        const std::string path = (*fields)[field]["object"];
        ASSERT_TRUE(objects.count(path)) << field << ": " << path;
        bool image = false;
        for (const nlohmann::json& component : (*objects[path])["components"])
            image = image || component.value("type", "") == "Image";
        EXPECT_TRUE(image) << field << ": " << path;
    }
    EXPECT_NE((*fields)["frontPortrait"]["object"], (*fields)["backPortrait"]["object"]);
}
// A player clicks each tab of the HUD: its screen comes up over the city as its reference shows,
// between the HUD's bars, and no handler fails on the way; the home button, or a second tap on the
// open tab (its selected look takes the tap while its button is not interactable), then takes the
// open tab's screen away again. The plays run side by side: each is a whole game.
TEST_F(GameContent, EachTabOpensItsScreenAndTheHomeButtonClosesIt)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const struct
    {
        const char* name;
        int x;      // the tab's centre on the 667-wide screen
        int closeX; // then a click there (the home button or the tab again), or none
    } cases[] = {{"Districts", 254, 0}, {"Cabbies", 334, 0},       {"Trunks", 413, 0},
                 {"Shop", 493, 0},      {"CabbiesClosed", 334, 174}, {"CabbiesTappedAgain", 334, 334}};
    std::vector<std::future<CommandResult>> runs;
    for (const auto& c : cases)
    {
        const std::string events = ClickAt(c.x, 60) + (c.closeX != 0 ? ", " + ClickAt(c.closeX, 100) : std::string());
        runs.push_back(std::async(std::launch::async, [this, c, events] {
            return PlayScript(c.name, events, 130, (m_Dir / (std::string(c.name) + ".png")).string());
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto& c = cases[i];
        const CommandResult run = runs[i].get();
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(CountOf(run.output, "Exception:"), 0) << c.name << "\n" << run.output;
        EXPECT_EQ(CountOf(run.output, "No flow state takes the trigger"), 0) << c.name << "\n" << run.output;

        const std::string shot = (m_Dir / (std::string(c.name) + ".png")).string();
        Picture picture;
        ASSERT_TRUE(ReadPicture(shot, &picture)) << shot;
        // An open screen's dark panel lies below the top bar, right of the boost meter, where a
        // closed one leaves the lit city. The tab bar stays in view either way.
        const uint8_t* below = picture.At(0.3, 0.21);
        if (c.closeX != 0)
            EXPECT_GT(int(below[0]) + below[1] + below[2], 3 * 80) << c.name << ": the city again";
        else
            EXPECT_LT(int(below[0]) + below[1] + below[2], 3 * 80) << c.name << ": a screen's dark panel";
        const uint8_t* bar = picture.At(0.5, 0.98);
        EXPECT_LT(int(bar[0]) + bar[1] + bar[2], 3 * 90) << c.name << ": the tab bar's panel at the bottom";
        if (c.closeX != 0)
            continue;
        std::vector<uint8_t> shown;
        ASSERT_TRUE(ReadPicturePng(shot, shown, int(picture.width), int(picture.height))) << shot;
        ReferencePicture settings;
        settings.width = int(picture.width);
        settings.height = int(picture.height);
        settings.channelTolerance = 12;
        ExpectLikeReference(shown, std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/GameContentReference/" + c.name + ".png", settings);
    }
}
// A player opens the screens that lie over the HUD by clicks: the settings entry in the top bar
// opens the settings, whose buttons open the statistics and the credits; the star beside it
// opens the prestige screen, the boost meter's button the boost panel and a district card's
// information button the district's detail panel, the reward cycle's badge the reward screen, the
// trunk queue's badge the trunk list. Each comes up as its
// reference shows with no handler failing on the way. On the settings the player drags the music
// slider to nothing and switches the notifications off: the speaker shows muted and the switch
// empty, as the saved settings now say. The close cross takes the settings away again.
TEST_F(GameContent, TheHudsButtonsOpenTheScreensOverIt)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    // The first clicks wait a second and a half for the HUD to load on the loading thread.
    const std::string settings = ClickAt(507, 90, 27); // the gear left of the premium counter
    const struct
    {
        const char* name;
        std::string events;
        double fx, fy; // a point of the screen's dark panel beside its rows, or of the lit city
        bool dark;
        bool reference; // compared with its reference picture
        int frames = 200;
    } cases[] = {
        {"Settings", settings + ", " + DragAt(472, 250, 103, 130) + ", " + ClickAt(510, 160, 189), 0.187, 0.5, true, true},
        {"Statistics", settings + ", " + ClickAt(231, 130, 321), 0.187, 0.5, true, true},
        {"Credits", settings + ", " + ClickAt(435, 130, 321), 0.225, 0.5, true, true},
        {"SettingsClosed", settings + ", " + ClickAt(522, 130, 59), 0.3, 0.5, false, false},
        {"Prestige", ClickAt(459, 90, 27), 0.225, 0.5, true, true}, // the star left of the gear
        {"BoostPanel", ClickAt(36, 90, 85), 0.03, 0.5, true, true},
        // The information button of the cathedral's card (a district not yet bought), on which the
        // district list opens.
        {"DistrictDetail", ClickAt(254, 90) + ", " + ClickAt(134, 150, 131), 0.18, 0.5, true, true},
        // The reward cycle's badge below the trunk queue opens the reward screen; the arrow beside
        // it expands the cycle into its progress panel on the HUD instead.
        {"Rewards", ClickAt(630, 90, 140), 0.225, 0.5, true, true},
        // A panel of the HUD, not a screen: the new game's first tutorial notice, which waits for
        // the city to be in view, is closed first (its Continue button).
        {"RewardCycleExpanded", ClickAt(399, 300, 261) + ", " + ClickAt(591, 330, 140), 0.8, 0.38, true, false, 440},
        // The trunk queue's badge below the premium counter opens the trunk list, as its tab does.
        {"TrunkBadge", ClickAt(631, 90, 86), 0.3, 0.21, true, false},
    };
    std::vector<std::future<CommandResult>> runs;
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async, [this, &c] {
            return PlayScript(c.name, c.events, c.frames, (m_Dir / (std::string(c.name) + ".png")).string());
        }));
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto& c = cases[i];
        const CommandResult run = runs[i].get();
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(CountOf(run.output, "Exception:"), 0) << c.name << "\n" << run.output;
        EXPECT_EQ(CountOf(run.output, "No flow state takes the trigger"), 0) << c.name << "\n" << run.output;

        const std::string shot = (m_Dir / (std::string(c.name) + ".png")).string();
        Picture picture;
        ASSERT_TRUE(ReadPicture(shot, &picture)) << shot;
        // The city's lit blocks show there unless a panel covers them.
        const uint8_t* at = picture.At(c.fx, c.fy);
        if (c.dark)
            EXPECT_LT(Brightness(at), 3 * 80) << c.name << ": a dark panel";
        else
            EXPECT_GT(Brightness(at), 3 * 80) << c.name << ": the city again";
        if (!c.reference)
            continue;
        std::vector<uint8_t> shown;
        ASSERT_TRUE(ReadPicturePng(shot, shown, int(picture.width), int(picture.height))) << shot;
        ReferencePicture reference;
        reference.width = int(picture.width);
        reference.height = int(picture.height);
        reference.channelTolerance = 12;
        ExpectLikeReference(shown, std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/GameContentReference/" + c.name + ".png", reference);
    }
}
// The reward effect spawner copies its icons and texts from templates in the HUD: each must be
// active itself (a copy of an inactive object stays invisible wherever it is placed) under an
// inactive parent (so the template never shows), and every icon must carry the flight that takes
// it to its counter.
TEST(GameContentPrefabs, TheRewardEffectTemplatesShowWhenCopiedAndNeverBefore)
{
    const nlohmann::json hud = nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Scenes/Hud.json"));
    // Each object by its path of names, with whether it and its ancestors are active.
    struct Found
    {
        const nlohmann::json* object;
        bool self, ancestors;
    };
    std::map<std::string, Found> objects;
    std::function<void(const nlohmann::json&, const std::string&, bool)> walk = [&](const nlohmann::json& o, const std::string& parent, bool active) {
        const std::string path = parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
        const bool self = o.value("active", true);
        objects[path] = {&o, self, active};
        if (o.contains("children"))
            for (const nlohmann::json& child : o["children"])
                walk(child, path, active && self);
    };
    for (const nlohmann::json& root : hud["objects"])
        walk(root, "", true);
    const nlohmann::json* fields = nullptr;
    for (const auto& [path, found] : objects)
        for (const nlohmann::json& component : (*found.object)["components"])
            if (component.value("class", "") == "RewardEffectSpawner")
                fields = &component["fields"];
    ASSERT_NE(fields, nullptr) << "the HUD places the spawner";
    std::vector<std::pair<std::string, bool>> templates; // path, is an icon
    for (const nlohmann::json& icon : (*fields)["iconPrefabs"])
        templates.emplace_back(icon["object"], true);
    EXPECT_EQ(templates.size(), 16u) << "an icon for each of the sixteen kinds";
    templates.emplace_back((*fields)["kind6Prefab"]["object"], true);
    templates.emplace_back((*fields)["moneyTextPrefab"]["object"], false);
    templates.emplace_back((*fields)["multiplierTextPrefab"]["object"], false);
    for (const auto& [path, icon] : templates)
    {
        ASSERT_TRUE(objects.count(path)) << path;
        const Found& found = objects[path];
        EXPECT_TRUE(found.self) << path << " is active itself";
        EXPECT_FALSE(found.ancestors) << path << " lies under an inactive parent";
        std::set<std::string> kinds;
        for (const nlohmann::json& component : (*found.object)["components"])
            kinds.insert(component.value("class", component.value("type", "")));
        EXPECT_TRUE(kinds.count(icon ? "TapEffect" : "FloatingRewardText")) << path;
        EXPECT_TRUE(kinds.count("RectTransform")) << path;
    }
}
// A new game that starts owning every district opens the completion panel. Closed with its cross,
// it opens again in the next game on the same save; acknowledged, the save keeps that and the next
// game shows the city.
TEST_F(GameContent, OwningEveryDistrictOpensTheCompletionPanelUntilAcknowledged)
{
    const CommandResult build = BuildWithStart(R"([{"text": "ann", "number": 1}, {"text": "bo", "number": 1}, {"text": "cy", "number": 1}])",
                                               R"({"market": "ann", "cathedral": "bo", "piers": "cy", "warehouses": "cy"})");
    ASSERT_EQ(build.status, 0) << build.output;

    const struct
    {
        const char* name;
        int x, y; // the cross, or the acknowledge button
        bool again; // the panel opens in the next game
    } cases[] = {{"CompletionClosed", 497, 68, true}, {"CompletionAcknowledged", 333, 290, false}};
    std::vector<std::future<bool>> runs;
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async, [this, &c] {
            const std::string first = (m_Dir / (std::string(c.name) + "-1.png")).string();
            const std::string second = (m_Dir / (std::string(c.name) + "-2.png")).string();
            const CommandResult one = PlayScript(std::string(c.name) + "-1", ClickAt(c.x, 90, c.y), 150, first, c.name);
            const CommandResult two = PlayScript(std::string(c.name) + "-2", "", 120, second, c.name);
            EXPECT_EQ(one.status, 0) << one.output;
            EXPECT_EQ(two.status, 0) << two.output;
            EXPECT_EQ(CountOf(one.output + two.output, "Exception:"), 0) << c.name << "\n" << one.output << two.output;
            return one.status == 0 && two.status == 0;
        }));
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto& c = cases[i];
        ASSERT_TRUE(runs[i].get()) << c.name;
        const std::string second = (m_Dir / (std::string(c.name) + "-2.png")).string();
        Picture picture;
        ASSERT_TRUE(ReadPicture(second, &picture)) << second;
        // The panel's dark side beside its column, where the city shows without it.
        const uint8_t* at = picture.At(0.225, 0.5);
        if (c.again)
            EXPECT_LT(Brightness(at), 3 * 80) << c.name << ": the panel again";
        else
            EXPECT_GT(Brightness(at), 3 * 80) << c.name << ": the city";
    }
    // The first game's panel once acknowledged: its button no longer takes a tap. (The next games
    // start from a save, so their pictures depend on how long the player was away.)
    const std::string acknowledged = (m_Dir / "CompletionAcknowledged-1.png").string();
    Picture picture;
    ASSERT_TRUE(ReadPicture(acknowledged, &picture)) << acknowledged;
    std::vector<uint8_t> shown;
    ASSERT_TRUE(ReadPicturePng(acknowledged, shown, int(picture.width), int(picture.height))) << acknowledged;
    ReferencePicture reference;
    reference.width = int(picture.width);
    reference.height = int(picture.height);
    reference.channelTolerance = 12;
    ExpectLikeReference(shown, std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/GameContentReference/Completion.png", reference);
}
// A new game without a cabbie shows the goal panel below the boost meter: the first goal of the
// reward cycle, its progress and reward, and a claim button that waits for the goal.
TEST_F(GameContent, AGameWithoutACabbieShowsTheGoalPanel)
{
    const CommandResult build = BuildWithStart("[]", "{}");
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string shot = (m_Dir / "goal.png").string();
    const CommandResult run = Play(1, shot);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "Exception:"), 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "No category object"), 0) << run.output;
    Picture picture;
    ASSERT_TRUE(ReadPicture(shot, &picture)) << shot;
    EXPECT_LT(Brightness(picture.At(0.03, 0.5)), 3 * 80) << "the panel's dark side below the boost meter";
    std::vector<uint8_t> shown;
    ASSERT_TRUE(ReadPicturePng(shot, shown, int(picture.width), int(picture.height))) << shot;
    ReferencePicture reference;
    reference.width = int(picture.width);
    reference.height = int(picture.height);
    reference.channelTolerance = 12;
    ExpectLikeReference(shown, std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/GameContentReference/GoalPanel.png", reference);
}

// A press at (x, y0) that moves to (x, y1) over a few frames before it lets go.
std::string VerticalDragAt(int x, int y0, int y1, int frame)
{
    auto at = [x](int y) { return "\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y); };
    std::string events = "{\"frame\": " + std::to_string(frame) + ", \"type\": \"mouseMove\", " + at(y0) + "}, {\"frame\": " +
                         std::to_string(frame) + ", \"type\": \"mouseDown\", " + at(y0) + "}";
    for (int step = 1; step <= 4; ++step)
        events += ", {\"frame\": " + std::to_string(frame + 2 * step) + ", \"type\": \"mouseMove\", " + at(y0 + (y1 - y0) * step / 4) + "}";
    return events + ", {\"frame\": " + std::to_string(frame + 10) + ", \"type\": \"mouseUp\", " + at(y1) + "}";
}

// The shop tab opens the store at its shop: the gift trunk, the cash chest and the boost pack lie
// side by side in sight on the 667 x 375 screen (stacked in one column, the boost pack lay below
// the panel's edge). Each tile's picture shows: the chest's green notes and the pack's gold coin.
TEST_F(GameContent, TheShopTabShowsEveryShopTileInSight)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string shot = (m_Dir / "shop.png").string();
    const CommandResult run = PlayScript("Shop", ClickAt(398, 80, 261) + ", " + ClickAt(493, 120), 220, shot);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(CountOf(run.output, "Exception:"), 0) << run.output;
    Picture picture;
    ASSERT_TRUE(ReadPicture(shot, &picture)) << shot;
    int green = 0, gold = 0;
    for (double fy = 0.3; fy < 0.78; fy += 0.005)
        for (double fx = 0.02; fx < 0.98; fx += 0.003)
        {
            const uint8_t* p = picture.At(fx, fy);
            green += p[1] > p[0] + 40 && p[1] > p[2] + 40 ? 1 : 0;
            gold += p[0] > 200 && p[1] > 150 && p[2] < 90 ? 1 : 0;
        }
    EXPECT_GT(green, 20) << "the cash chest's notes";
    // (The trunks' clasps are gold too, but small: the coin is most of the gold.)
    EXPECT_GT(gold, 100) << "the boost pack's coin";
}

// A tap on Ann's collection card and one on the cabbie slot of her district both open the
// selection screen on her card: her portrait, loaded through the image loader after the scene
// loads had unloaded what it preloaded, shows as its picture file has it.
TEST_F(GameContent, TheSelectionScreenShowsTheTappedCabbiesPortrait)
{
    const CommandResult build = Build();
    ASSERT_EQ(build.status, 0) << build.output;
    Picture portrait;
    const std::string portraitFile = std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Art/Portraits/Cabbies/cabbie_ann.png";
    ASSERT_TRUE(ReadPicture(portraitFile, &portrait)) << portraitFile;
    const struct
    {
        const char* name;
        std::string events;
    } cases[] = {
        {"FromCollection", ClickAt(334, 60) + ", " + ClickAt(56, 150, 181)},
        // The district list opens on the next district to buy: a drag brings the market back, below
        // its location's header row.
        {"FromDistrict", ClickAt(254, 60) + ", " + VerticalDragAt(278, 153, 300, 150) + ", " + ClickAt(386, 200, 179)},
    };
    std::vector<std::future<CommandResult>> runs;
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async, [this, &c] { return PlayScript(c.name, c.events, 260, (m_Dir / (std::string(c.name) + ".png")).string()); }));
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto& c = cases[i];
        const CommandResult run = runs[i].get();
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(CountOf(run.output, "Exception:"), 0) << c.name << "\n" << run.output;
        EXPECT_EQ(CountOf(run.output, "No flow state takes the trigger"), 0) << c.name << "\n" << run.output;
        Picture shot;
        ASSERT_TRUE(ReadPicture((m_Dir / (std::string(c.name) + ".png")).string(), &shot)) << c.name;
        // The portrait's top left, on the card at the panel's left (the detail card stands at its
        // right), against the file's own corner.
        const uint8_t* shown = shot.At(0.232, 0.38);
        const uint8_t* file = portrait.At(0.1, 0.1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(int(shown[k]), int(file[k]), 40) << c.name << ": channel " << k;
        EXPECT_LT(Brightness(shot.At(0.47, 0.7)), 3 * 80) << c.name << ": the selection's dark panel between the cards";
    }
}
#endif
