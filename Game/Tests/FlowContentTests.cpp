// The game's flow data against its screen scenes (Content/Game): the order each shown scene's
// canvas draws at once its state has entered, 50 per machine in the settings' list plus the
// scene's place in its state, or the scene's own order where it keeps it. A machine moved in the
// list or a scene added to a state re-layers the screens; a scene without one root canvas writes
// an error line every time its state is entered.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const fs::path kGame = fs::path(ZAVEL_SOURCE_DIR) / "Content" / "Game";

json Read(const fs::path& path) { return json::parse(std::ifstream(path)); }

struct ShownScene
{
    std::string machine;
    int order = 0;
};

class FlowContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const json settings = Read(kGame / "MasterData/Common/flowSettings.json");
        const json& machines = settings["machineNames"];
        for (size_t m = 0; m < machines.size(); ++m)
        {
            const std::string machine = machines[m].get<std::string>();
            const json definition = Read(kGame / "MasterData/flowMachineDefinitions" / (machine + ".json"));
            for (const auto& state : definition["states"])
            {
                const json keys = state.value("sceneKeys", json::array());
                for (size_t i = 0; i < keys.size(); ++i)
                {
                    const std::string key = keys[i].get<std::string>();
                    const json& scene = settings["scenes"].at(key);
                    const json roots = RootCanvases(scene["scenePath"].get<std::string>());
                    if (scene.value("keepCanvasOrder", false))
                    {
                        for (const json& canvas : roots)
                            Add(key, machine, canvas.value("sortingOrder", 0));
                        continue;
                    }
                    if (roots.size() != 1)
                        badRoots.insert(key + " (" + std::to_string(roots.size()) + " root canvases)");
                    Add(key, machine, static_cast<int>(m) * 50 + static_cast<int>(i));
                }
            }
        }
    }

    // The canvases on the root objects of a scene, as the content builder reads it.
    static json RootCanvases(std::string path)
    {
        path.replace(path.rfind(".scene"), 6, ".json");
        const json scene = Read(kGame / path);
        json out = json::array();
        for (const json& root : scene["objects"])
            for (const json& c : root.value("components", json::array()))
                if (c.value("type", "") == "Canvas")
                    out.push_back(c);
        return out;
    }
    void Add(const std::string& key, const std::string& machine, int order) { shown[key].push_back({machine, order}); }

    std::map<std::string, std::vector<ShownScene>> shown; // scene key -> every place it is shown
    std::set<std::string> badRoots;
};

TEST_F(FlowContentTest, EverySortedSceneHasOneRootCanvas)
{
    EXPECT_TRUE(badRoots.empty()) << ::testing::PrintToString(badRoots);
}

// Bottom to top: the HUD and its toasts, the tabs, the screens, the popups (over the screens that
// open them), the start-up and tutorial notices, the messages, the rewarded ad, the loading screen.
TEST_F(FlowContentTest, TheScreensDrawInTheirLayers)
{
    struct Layer
    {
        const char* name;
        std::set<std::string> keys; // the scenes of the layer
        const char* machine;        // or every scene with a canvas this machine shows
    };
    const Layer layers[] = {
        {"hud", {"hud"}, nullptr},
        {"tabs", {}, "tabs"},
        {"screens", {}, "screens"},
        {"popups", {}, "popups"},
        {"notices", {}, "notices"},
        {"messages", {}, "messages"},
        {"ads", {}, "ads"},
        {"loading", {"loading"}, nullptr},
    };
    std::set<std::string> placed;
    int below = INT_MIN;
    const char* belowName = "";
    for (const Layer& layer : layers)
    {
        int low = INT_MAX, high = INT_MIN;
        for (const auto& [key, places] : shown)
            for (const ShownScene& s : places)
                if (layer.keys.count(key) != 0 || (layer.machine != nullptr && s.machine == layer.machine))
                {
                    low = std::min(low, s.order);
                    high = std::max(high, s.order);
                    placed.insert(key);
                }
        ASSERT_NE(low, INT_MAX) << layer.name << " shows no canvas";
        EXPECT_GT(low, below) << layer.name << " must draw over " << belowName;
        below = high;
        belowName = layer.name;
    }
    for (const auto& [key, places] : shown)
        EXPECT_EQ(placed.count(key), 1u) << key << " is in no layer";
}
} // namespace
