// Water as the player draws it on Mesa: the small scene Game/Tests/WaterScene.json (a crate and a
// mast above the water, a rock below it, a grassy shore) with a water surface in each of its three
// modes, and with the harbour prefab (Content/Game/Prefabs/World/Water.json) taken into it as a
// scene takes it. Each picture is compared with Game/Tests/WaterReference/<case>.png; when a change
// of a picture is meant, write the references anew with
//   ZAVEL_UPDATE_REFERENCE=1 build/dev/Game/Game_tests --gtest_filter='WaterPicture*'
// and look at them before committing them.
#ifdef ZAVEL_PLAYER_PROGRAM
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Tests/PlayThroughSupport.h"
#include "TestSupport/Rendering/ReferencePicture.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 320, kHeight = 180;

nlohmann::json ReadJson(const std::string& relative)
{
    std::ifstream in(std::string(ZAVEL_SOURCE_DIR) + "/" + relative);
    return nlohmann::json::parse(in);
}

// The water surface of the small scene: a 40 by 30 m plane on the water layer in front of the eye.
void AddSurface(nlohmann::json& scene, const char* mode)
{
    scene["meshes"]["Pond"] = {{"primitive", "plane"}, {"size", {40, 30}}};
    scene["materials"]["Pond water"] = {{"shader", "Game/Water"}};
    scene["objects"].push_back({{"name", "Pond"},
                                {"position", {0, 0, 8}},
                                {"layer", 4},
                                {"components",
                                 {{{"type", "MeshFilter"}, {"mesh", "Pond"}},
                                  {{"type", "MeshRenderer"}, {"materials", {"Pond water"}}},
                                  {{"type", "Script"}, {"class", "WaterSurface"}, {"fields", {{"waterMode", mode}}}}}}});
}

// The prefab taken into the scene: its meshes and materials beside the scene's, its object at a
// place, its light direction following the scene's sun. The prefab brings its own seabed.
void AddHarbour(nlohmann::json& scene)
{
    const nlohmann::json prefab = ReadJson("Content/Game/Prefabs/World/Water.json");
    for (const auto& [name, mesh] : prefab["meshes"].items())
        scene["meshes"][name] = mesh;
    for (const auto& [name, material] : prefab["materials"].items())
        scene["materials"][name] = material;
    nlohmann::json water = prefab["object"];
    water["position"] = {0, 0, 20};
    for (nlohmann::json& child : water["children"])
        if (child["name"] == "Harbour")
            for (nlohmann::json& component : child["components"])
                if (component.value("class", "") == "WaterLightDirection")
                    component["fields"] = {{"lightTransform", {{"object", "Sun"}}}};
    nlohmann::json& objects = scene["objects"];
    for (auto it = objects.begin(); it != objects.end();)
        it = (*it)["name"] == "Seabed" ? objects.erase(it) : it + 1;
    for (nlohmann::json& o : objects)
        if (o["name"] == "Eye")
        {
            o["position"] = {0, 30, -30};
            o["rotation"] = {45, 0, 0};
        }
    objects.push_back(water);
}

class WaterPicture : public PlayThrough::ContentCase
{
protected:
    WaterPicture() : ContentCase("water") {}

    // Builds a project of the one scene, with the harbour prefab among its resources as the game
    // would load it, and plays it for the frames on a fixed clock; the player's output, the
    // picture written to `shot`.
    CommandResult Play(const nlohmann::json& scene, int frames, const std::string& shot)
    {
        const fs::path content = m_Dir / "content";
        fs::create_directories(content / "Scenes");
        fs::create_directories(content / "Prefabs");
        fs::copy_file(fs::path(ZAVEL_SOURCE_DIR) / "Content/Game/Prefabs/World/Water.json", content / "Prefabs" / "Water.json",
                      fs::copy_options::overwrite_existing);
        std::ofstream(content / "project.json") << R"({
  "player": {"companyName": "Zavel", "productName": "Zavel Water", "bundleIdentifier": "com.zavel.water", "bundleVersion": "0.1",
             "defaultScreenOrientation": 3},
  "time": {"fixedDeltaTime": 0.02, "maximumDeltaTime": 0.3333333, "timeScale": 1},
  "graphicsAPIs": [11, 8],
  "graphics": {"useScreenSpaceShadows": false},
  "quality": {"antiAliasing": 0},
  "scenes": ["Scenes/Water.json"],
  "prefabs": [{"path": "Prefabs/World/Water", "source": "Prefabs/Water.json"}]
})";
        std::ofstream(content / "Scenes" / "Water.json") << scene.dump(1);
        m_Data = m_Dir / "data";
        const CommandResult build = PlayThrough::BuildContent(content, m_Data, "");
        if (build.status != 0)
            return build;
        return PlayIn(m_Dir, frames, std::to_string(kWidth) + "x" + std::to_string(kHeight), "--screenshot '" + shot + "'");
    }
};

TEST_F(WaterPicture, EachModeAndTheHarbourLookLikeTheirReferences)
{
    const struct
    {
        const char* name;
        const char* mode; // null: the harbour prefab
    } cases[] = {
        {"Simple", "simple"},
        {"Reflective", "reflective"}, // the crate and the mast upside down in the water
        {"Refractive", "refractive"}, // the rock below the surface shows through it
        {"Harbour", nullptr},         // the pieces' shared reflection beside the marina's own
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        nlohmann::json scene = ReadJson("Game/Tests/WaterScene.json");
        if (c.mode != nullptr)
            AddSurface(scene, c.mode);
        else
            AddHarbour(scene);
        const std::string shot = (m_Dir / (std::string(c.name) + ".png")).string();
        const CommandResult run = Play(scene, 4, shot);
        ASSERT_EQ(run.status, 0) << run.output;
        std::vector<uint8_t> picture;
        ASSERT_TRUE(ReadPicturePng(shot, picture, kWidth, kHeight)) << shot;
        ReferencePicture settings;
        settings.width = kWidth;
        settings.height = kHeight;
        ExpectLikeReference(picture, std::string(ZAVEL_SOURCE_DIR) + "/Game/Tests/WaterReference/" + c.name + ".png", settings);
    }
}

// Two seconds of the harbour: the water reports nothing frame after frame.
TEST_F(WaterPicture, TheHarbourLogsNoLineEveryFrame)
{
    nlohmann::json scene = ReadJson("Game/Tests/WaterScene.json");
    AddHarbour(scene);
    constexpr int kFrames = 120;
    const CommandResult run = Play(scene, kFrames, (m_Dir / "harbour.png").string());
    ASSERT_EQ(run.status, 0) << run.output;
    std::map<std::string, int> lines;
    std::istringstream out(run.output);
    for (std::string line; std::getline(out, line);)
        if (!line.empty())
            ++lines[line];
    for (const auto& [line, count] : lines)
        EXPECT_LT(count, kFrames / 2) << "printed " << count << " times: " << line;
}
} // namespace
#endif
