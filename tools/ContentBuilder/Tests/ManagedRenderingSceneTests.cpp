// The managed rendering calls in the running player on Mesa: a scene whose behaviour builds a
// mesh from code, changes its material's colour, swaps its texture, draws a mesh from script,
// renders its own camera into a render texture, copies a texture over it and reads the pixels
// back; the test reads the pixels the behaviour logged.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Game/Demo/DemoConstants.h"
#include "TestSupport/RunCommand.h"

#ifdef ZAVEL_PLAYER_PROGRAM
namespace fs = std::filesystem;

namespace
{
// Ambient 0.2 and a light of 0.8 straight along the quad's normal: a lit face shows its full
// colour, one whose normals are missing or turned away only a fifth of it.
const char* const kProject = R"({
  "player": {"companyName": "Zavel", "productName": "Probe", "bundleIdentifier": "com.zavel.probe", "bundleVersion": "0.1",
             "defaultScreenOrientation": 3, "usesOnMouseEvents": false},
  "time": {"fixedDeltaTime": 0.02, "maximumDeltaTime": 0.3333333, "timeScale": 1},
  "graphicsAPIs": [11],
  "scenes": ["Scenes/Probe.json"]
})";
const char* const kScene = R"({
  "meshes": {"Crate": {"primitive": "box", "size": [1, 1, 1]}},
  "materials": {"Plain": {"shader": "Standard"}},
  "renderSettings": {"ambientColor": [0.2, 0.2, 0.2, 1], "ambientIntensity": 1},
  "objects": [
    {"name": "Main Camera", "position": [0, 50, 0],
     "components": [{"type": "Camera", "clearFlags": "color"}, {"type": "Script", "class": "CameraEventProbe"}]},
    {"name": "Crate", "position": [0, 50, 8],
     "components": [{"type": "MeshFilter", "mesh": "Crate"}, {"type": "MeshRenderer", "materials": ["Plain"]},
                    {"type": "Script", "class": "CameraEventProbe"}]},
    {"name": "Sun", "components": [{"type": "Light", "lightType": "directional", "color": [1, 1, 1, 1], "intensity": 0.8}]},
    {"name": "Probe", "position": [0, 0, 0], "components": [{"type": "Script", "class": "RenderProbe"}]}
  ]
})";

struct Pixel
{
    int r = -1, g = -1, b = -1;
};
} // namespace

TEST(ManagedRenderingScene, TheBehavioursDrawingIsReadBackThroughThePlayer)
{
    char pattern[] = "/tmp/zavel-probe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "content" / "Scenes");
    std::ofstream(dir / "content" / "project.json") << kProject;
    std::ofstream(dir / "content" / "Scenes" / "Probe.json") << kScene;
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + (dir / "content").string() + "' '" +
                                           dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + dir.string() +
                                         "' --headless --frames 5 --fixed-time --seed 7 2>&1");
    fs::remove_all(dir);
    ASSERT_EQ(run.status, 0) << run.output;

    std::map<std::string, Pixel> steps;
    std::map<std::string, std::string> events;
    int visible = 0;
    std::istringstream in(run.output);
    std::string line;
    const std::string prefix = std::string(DemoConstants::kRenderProbePrefix) + " ";
    while (std::getline(in, line))
    {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::istringstream words(line.substr(prefix.size()));
        std::string step;
        words >> step;
        if (step == "sphere")
        {
            std::string index, state;
            words >> index >> state;
            visible += index == "0" && state == "visible";
            continue;
        }
        if (step == "events")
        {
            std::string object, seen;
            words >> object;
            std::getline(words >> std::ws, seen);
            events[object] = seen;
            continue;
        }
        Pixel p;
        words >> p.r >> p.g >> p.b;
        steps[step] = p;
    }
    ASSERT_EQ(5u, steps.size()) << run.output;
    struct Expected
    {
        const char* step;
        int r, g, b;
    };
    const Expected expected[] = {
        {"red", 255, 0, 0},   // the colour set from script, lit along the computed normals
        {"blue", 0, 0, 255},  // the colour back to white, the texture swapped for a blue one
        {"drawn", 0, 255, 0}, // the renderer off; the mesh drawn from script for this camera
        {"empty", 0, 0, 0},   // nothing left: the camera's clear colour
        {"copied", 255, 255, 0}, // a yellow texture copied over the target
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.step);
        const Pixel& p = steps[e.step];
        EXPECT_NEAR(e.r, p.r, 3);
        EXPECT_NEAR(e.g, p.g, 3);
        EXPECT_NEAR(e.b, p.b, 3);
    }
    // The culling group saw its sphere come into the probe camera's view once.
    EXPECT_EQ(1, visible) << run.output;

    // One player frame as the behaviours heard it: the camera's messages and events around its
    // cull and render, the render-object pass, then its image filter; the crate is told which
    // camera will draw it.
    EXPECT_EQ("OnPreCull onPreCull onPreRender OnPreRender OnPostRender onPostRender OnRenderObject OnRenderImage", events["Main_Camera"])
        << run.output;
    EXPECT_EQ("OnWillRenderObject(Main Camera) OnRenderObject", events["Crate"]) << run.output;
}
#endif
