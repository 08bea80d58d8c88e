// The demo as a user sees it: the content built from Content/, the player program run headless
// with a fixed clock and seed, and its screenshot compared with the reference picture kept in
// tools/ContentBuilder/Tests/Reference. When a change to the picture is meant, the reference is
// written anew by running this test with ZAVEL_UPDATE_REFERENCE=1 (see Content/README.md).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <png.h>

#include "TestSupport/RunCommand.h"

#ifdef ZAVEL_PLAYER_PROGRAM
namespace fs = std::filesystem;

namespace
{
struct Image
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

bool ReadImage(const std::string& path, Image* out)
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

// How far two pictures of one size are apart: the share of pixels whose largest channel
// difference exceeds `tolerance` (rasterisers may differ by a step or two on an edge or a
// gradient, which is not a change of the picture).
double ShareOfDifferentPixels(const Image& a, const Image& b, int tolerance)
{
    size_t differing = 0;
    const size_t pixels = size_t(a.width) * a.height;
    for (size_t i = 0; i < pixels; ++i)
    {
        int largest = 0;
        for (size_t c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c])));
        if (largest > tolerance)
            ++differing;
    }
    return pixels == 0 ? 1.0 : double(differing) / double(pixels);
}

const int kChannelTolerance = 8;
const double kMostDifferentShare = 0.005;

class DemoPicture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zavel-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // The player on the built content; `extra` adds engine options. The screenshot's path.
    std::string Run(const std::string& name, const std::string& extra, std::string* output = nullptr, const std::string& environment = "")
    {
        const std::string shot = (m_Dir / (name + ".png")).string();
        const CommandResult run = RunCommand(environment + " '" + ZAVEL_PLAYER_PROGRAM + "' --data '" + m_Dir.string() +
                                             "' --headless --frames 30 --fixed-time --seed 7 --screenshot '" + shot + "' " + extra + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        if (output != nullptr)
            *output = run.output;
        return shot;
    }

    fs::path m_Dir;
};

// The reference of a picture test, or its rewrite when ZAVEL_UPDATE_REFERENCE=1 (then true).
bool WriteReferenceIfAsked(const std::string& picture, const fs::path& reference)
{
    const char* update = getenv("ZAVEL_UPDATE_REFERENCE");
    if (update == nullptr || std::string(update) != "1")
        return false;
    fs::copy_file(picture, reference, fs::copy_options::overwrite_existing);
    return true;
}

// A wooded terrain seen from a path through it: near trees as meshes, trees past the billboard
// distance as billboards of the imposter's images, the ground drawn from its base map (the
// layers themselves near the camera cost llvmpipe far too much on a terrain this large).
const char* const kForestScene = R"({
 "materials": {"Bark": {"shader": "Nature/Soft Occlusion Bark", "color": [0.42, 0.3, 0.2, 1]},
               "Leaves": {"shader": "Nature/Soft Occlusion Leaves", "color": [0.3, 0.55, 0.25, 1]}},
 "renderSettings": {"ambientColor": [0.45, 0.48, 0.55, 1], "ambientIntensity": 1},
 "objects": [
  {"name": "Camera", "position": [32, 3, 2], "rotation": [8, 0, 0],
   "components": [{"type": "Camera", "clearFlags": "color", "backgroundColor": [0.55, 0.7, 0.9, 1], "farClipPlane": 500}]},
  {"name": "Sun", "rotation": [50, -30, 0], "components": [{"type": "Light", "lightType": "directional", "color": [1, 0.96, 0.88, 1]}]},
  {"name": "Forest", "components": [{"type": "Terrain", "size": [64, 6, 128],
     "heightmap": {"resolution": 65, "hills": {"seed": 2, "scale": 20, "height": 0.7}},
     "layers": [{"texture": "Terrain/Lawn.png", "tileSize": [4, 4]}, {"texture": "Terrain/Path.png", "tileSize": [3, 3]}],
     "paint": [{"layer": 1, "rect": [30, 0, 34, 128]}],
     "basemapDistance": 0, "pixelError": 3,
     "trees": {"prototypes": [{"trunk": [0.2, 2], "crown": [1.4, 3.5], "bark": "Bark", "leaves": "Leaves"}],
               "instances": [{"position": [29, 9]}, {"position": [35.5, 12], "scale": [1.2, 1.3]}],
               "scatter": [{"count": 60, "seed": 4, "rect": [4, 30, 60, 124], "width": [0.8, 1.3], "height": [0.8, 1.5]}]},
     "treeDistance": 300, "treeBillboardDistance": 25, "treeCrossFadeLength": 4}]}]})";

// A small lawn with camera-facing grass over its near half, seen from just above it: the blades
// stand up from the ground (a billboard collapsed to its foot draws nothing).
const char* const kMeadowScene = R"({
 "renderSettings": {"ambientColor": [0.5, 0.5, 0.55, 1], "ambientIntensity": 1},
 "objects": [
  {"name": "Camera", "position": [4, 1.2, -1.5], "rotation": [20, 0, 0],
   "components": [{"type": "Camera", "clearFlags": "color", "backgroundColor": [0.55, 0.7, 0.9, 1], "farClipPlane": 100}]},
  {"name": "Sun", "rotation": [50, -30, 0], "components": [{"type": "Light", "lightType": "directional", "color": [1, 0.96, 0.88, 1]}]},
  {"name": "Meadow", "components": [{"type": "Terrain", "size": [8, 1, 8],
     "heightmap": {"resolution": 17},
     "layers": [{"texture": "Terrain/Path.png", "tileSize": [3, 3]}],
     "details": {"resolution": 32, "patchResolution": 16,
                 "prototypes": [{"texture": "Terrain/GrassBlades.png", "mode": "billboard", "width": [0.3, 0.5],
                                 "height": [0.3, 0.5], "healthyColor": [0.26, 0.98, 0.16, 1],
                                 "dryColor": [0.8, 0.74, 0.1, 1], "noiseSpread": 0.3}],
                 "fill": [{"prototype": 0, "density": 2, "rect": [0, 0, 8, 4]}]},
     "detailDistance": 30, "detailDensity": 1, "collider": false}]}]})";

// The content of a one-scene project whose terrain textures come from the demo's.
void WriteTerrainProject(const fs::path& content, const char* name, const char* scene, std::initializer_list<const char*> textures)
{
    fs::create_directories(content / "Scenes");
    fs::create_directories(content / "Terrain");
    std::ofstream(content / "project.json") << "{\"scenes\": [\"Scenes/" << name << ".json\"]}";
    std::ofstream(content / "Scenes" / (std::string(name) + ".json")) << scene;
    for (const char* texture : textures)
        fs::copy_file(fs::path(ZAVEL_CONTENT_SOURCES) / "Terrain" / texture, content / "Terrain" / texture);
}
} // namespace

TEST_F(DemoPicture, TheDemoLooksLikeItsReferenceAndTheThreadedDeviceDrawsTheSamePicture)
{
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + ZAVEL_CONTENT_SOURCES + "' '" + m_Dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string direct = Run("direct", "");
    std::string output;
    const std::string threaded = Run("threaded", "-threaded-gfx", &output);
    EXPECT_NE(output.find("device client; threaded=1"), std::string::npos) << output;
    Image picture, threadedPicture, reference;
    ASSERT_TRUE(ReadImage(direct, &picture)) << direct;
    ASSERT_TRUE(ReadImage(threaded, &threadedPicture)) << threaded;

    const fs::path referencePath = fs::path(ZAVEL_CONTENT_SOURCES) / ".." / "tools/ContentBuilder/Tests/Reference/City.png";
    const char* update = getenv("ZAVEL_UPDATE_REFERENCE");
    if (update != nullptr && std::string(update) == "1")
    {
        fs::copy_file(direct, referencePath, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "reference written: " << referencePath.lexically_normal().string();
    }
    ASSERT_TRUE(ReadImage(referencePath.string(), &reference)) << referencePath << " (written by ZAVEL_UPDATE_REFERENCE=1)";

    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    EXPECT_LE(ShareOfDifferentPixels(picture, reference, kChannelTolerance), kMostDifferentShare)
        << "the demo's picture changed; if that is meant, write the reference anew (Content/README.md)";
    ASSERT_EQ(threadedPicture.width, picture.width);
    ASSERT_EQ(threadedPicture.height, picture.height);
    // The same device behind a render thread is given the same commands: the same pixels.
    EXPECT_EQ(ShareOfDifferentPixels(threadedPicture, picture, 0), 0.0);

    // The measure itself sees a real change: the picture with a block painted over it.
    Image changed = picture;
    for (uint32_t y = 0; y < picture.height / 4; ++y)
        for (uint32_t x = 0; x < picture.width / 4; ++x)
            for (size_t c = 0; c < 3; ++c)
            {
                uint8_t& v = changed.rgba[(size_t(y) * picture.width + x) * 4 + c];
                v = uint8_t(255 - v);
            }
    EXPECT_GT(ShareOfDifferentPixels(changed, picture, kChannelTolerance), kMostDifferentShare);
}

TEST_F(DemoPicture, ATerrainWithNearAndFarTreesLooksLikeItsReference)
{
    const fs::path content = m_Dir / "content";
    WriteTerrainProject(content, "Forest", kForestScene, {"Lawn.png", "Path.png"});
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + content.string() + "' '" + m_Dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string shot = Run("forest", "--size 480x270");
    Image picture, reference;
    ASSERT_TRUE(ReadImage(shot, &picture)) << shot;
    const fs::path referencePath = fs::path(ZAVEL_CONTENT_SOURCES) / ".." / "tools/ContentBuilder/Tests/Reference/Forest.png";
    if (WriteReferenceIfAsked(shot, referencePath))
        GTEST_SKIP() << "reference written: " << referencePath.lexically_normal().string();
    ASSERT_TRUE(ReadImage(referencePath.string(), &reference)) << referencePath << " (written by ZAVEL_UPDATE_REFERENCE=1)";
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    EXPECT_LE(ShareOfDifferentPixels(picture, reference, kChannelTolerance), kMostDifferentShare)
        << "the forest's picture changed; if that is meant, write the reference anew (Content/README.md)";
}

TEST_F(DemoPicture, TheVulkanDeviceDrawsTheDemoLikeOpenGLES)
{
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + ZAVEL_CONTENT_SOURCES + "' '" + m_Dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    std::string output;
    const std::string vulkan = Run("vulkan", "--device-api vulkan", &output);
    if (output.find("Vulkan is not available") != std::string::npos)
        GTEST_SKIP() << "no Vulkan device on this machine";
    EXPECT_NE(output.find("Initializing Vulkan device caps"), std::string::npos) << output;
    const std::string gles = Run("gles", "--device-api gles");
    Image vulkanPicture, glesPicture;
    ASSERT_TRUE(ReadImage(vulkan, &vulkanPicture)) << vulkan;
    ASSERT_TRUE(ReadImage(gles, &glesPicture)) << gles;
    ASSERT_EQ(vulkanPicture.width, glesPicture.width);
    ASSERT_EQ(vulkanPicture.height, glesPicture.height);
    EXPECT_LE(ShareOfDifferentPixels(vulkanPicture, glesPicture, kChannelTolerance), kMostDifferentShare);

    // The same device behind the render thread draws the same picture.
    const std::string threaded = Run("vulkan-threaded", "--device-api vulkan -threaded-gfx", &output);
    EXPECT_NE(output.find("device client; threaded=1"), std::string::npos) << output;
    EXPECT_NE(output.find("Initializing Vulkan device caps"), std::string::npos) << output;
    Image threadedPicture;
    ASSERT_TRUE(ReadImage(threaded, &threadedPicture)) << threaded;
    ASSERT_EQ(threadedPicture.width, vulkanPicture.width);
    ASSERT_EQ(threadedPicture.height, vulkanPicture.height);
    EXPECT_EQ(ShareOfDifferentPixels(threadedPicture, vulkanPicture, 0), 0.0);

    // A machine whose Vulkan loader finds no driver: OpenGL ES draws, and one line says so.
    const std::string fallback = Run("fallback", "--device-api vulkan", &output, "VK_ICD_FILENAMES=/nonexistent.json VK_DRIVER_FILES=/nonexistent.json");
    size_t lines = 0;
    for (size_t at = output.find("Vulkan"); at != std::string::npos; at = output.find("Vulkan", output.find('\n', at)))
        ++lines;
    EXPECT_EQ(lines, 1u) << output;
    EXPECT_NE(output.find("falling back to OpenGL ES"), std::string::npos) << output;
    Image fallbackPicture;
    ASSERT_TRUE(ReadImage(fallback, &fallbackPicture)) << fallback;
    ASSERT_EQ(fallbackPicture.width, glesPicture.width);
    EXPECT_LE(ShareOfDifferentPixels(fallbackPicture, glesPicture, kChannelTolerance), kMostDifferentShare);
}

// The game's city on a new game's first frame, with shadows collected in screen space from the
// camera's packed depth (the demo collects none): the two devices draw the same picture. The game
// itself draws its shadows in the lit passes, so the build reads a copy of its project with the
// screen-space shadows on; the game's content is left as it is.
TEST_F(DemoPicture, TheVulkanDeviceDrawsTheGamesCityLikeOpenGLES)
{
    const fs::path sources = fs::canonical(ZAVEL_CONTENT_SOURCES);
    nlohmann::json project;
    {
        std::ifstream in(sources / "Game" / "project.json");
        ASSERT_TRUE(in) << sources / "Game" / "project.json";
        project = nlohmann::json::parse(in);
    }
    project["graphics"]["useScreenSpaceShadows"] = true;
    const fs::path projectCopy = fs::canonical(m_Dir) / "project-screen-space-shadows.json";
    std::ofstream(projectCopy) << project.dump(2);
    // The builder reads the project relative to the content folder; the scenes it names stay there.
    const std::string projectArgument = fs::relative(projectCopy, sources).string();
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + sources.string() + "' '" + m_Dir.string() + "' '" +
                                           projectArgument + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    // Each run starts a new game in a home of its own (a save left by one would load in the next).
    auto play = [&](const std::string& name, const std::string& api, std::string* output) {
        const fs::path home = m_Dir / ("home-" + name);
        fs::create_directories(home);
        const std::string shot = (m_Dir / (name + ".png")).string();
        const CommandResult run =
            RunCommand("HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / "config").string() + "' '" + ZAVEL_PLAYER_PROGRAM + "' --data '" +
                       m_Dir.string() + "' --headless --fixed-time --seed 7 --frames 1 --size 320x180 --device-api " + api + " --screenshot '" + shot +
                       "' 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        *output = run.output;
        return shot;
    };
    std::string output;
    const std::string vulkan = play("vulkan", "vulkan", &output);
    if (output.find("Vulkan is not available") != std::string::npos)
        GTEST_SKIP() << "no Vulkan device on this machine";
    EXPECT_NE(output.find("Initializing Vulkan device caps"), std::string::npos) << output;
    const std::string gles = play("gles", "gles", &output);
    Image vulkanPicture, glesPicture;
    ASSERT_TRUE(ReadImage(vulkan, &vulkanPicture)) << vulkan;
    ASSERT_TRUE(ReadImage(gles, &glesPicture)) << gles;
    ASSERT_EQ(vulkanPicture.width, 320u);
    ASSERT_EQ(glesPicture.width, vulkanPicture.width);
    ASSERT_EQ(glesPicture.height, vulkanPicture.height);
    EXPECT_LE(ShareOfDifferentPixels(vulkanPicture, glesPicture, kChannelTolerance), kMostDifferentShare);
}

TEST_F(DemoPicture, ATerrainWithBillboardGrassLooksLikeItsReference)
{
    const fs::path content = m_Dir / "content";
    WriteTerrainProject(content, "Meadow", kMeadowScene, {"Path.png", "GrassBlades.png"});
    const CommandResult build = RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + content.string() + "' '" + m_Dir.string() + "' 2>&1");
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string shot = Run("meadow", "--size 320x180");
    Image picture, reference;
    ASSERT_TRUE(ReadImage(shot, &picture)) << shot;
    const fs::path referencePath = fs::path(ZAVEL_CONTENT_SOURCES) / ".." / "tools/ContentBuilder/Tests/Reference/Meadow.png";
    if (WriteReferenceIfAsked(shot, referencePath))
        GTEST_SKIP() << "reference written: " << referencePath.lexically_normal().string();
    ASSERT_TRUE(ReadImage(referencePath.string(), &reference)) << referencePath << " (written by ZAVEL_UPDATE_REFERENCE=1)";
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    EXPECT_LE(ShareOfDifferentPixels(picture, reference, kChannelTolerance), kMostDifferentShare)
        << "the meadow's picture changed; if that is meant, write the reference anew (Content/README.md)";
}
#endif
