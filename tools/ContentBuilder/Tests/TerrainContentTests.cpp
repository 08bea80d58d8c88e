// The terrain's readable form: what it reads (with the engine's defaults for what is left out),
// the mistakes it refuses, and the heights it makes of generated hills and flattened rects.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/ContentBuilder/ContentSources.h"
#include "tools/ContentBuilder/TerrainComponents.h"

namespace
{
// Pastes the components text unchanged into the object's component array and returns the parse
// error, empty on success. The scene defines the materials Bark and Leaves so that tree prototypes
// have something to name.
std::string ParseScene(const std::string& components, ProjectSource* out)
{
    // The picture's bytes are no real PNG; reading a terrain layer keeps them as they are, and the
    // first test compares them unchanged.
    const std::map<std::string, std::string> files = {
        {"Scenes/A.json", R"({"materials": {"Bark": {}, "Leaves": {}}, "objects": [{"name": "Park", "components": [)" + components + "]}]}"},
        {"Terrain/Lawn.png", "png bytes"},
    };
    // Returning false for a path outside the map is what brings out the "cannot read" error.
    auto read = [&](const std::string& file, std::string* text) {
        auto it = files.find(file);
        if (it == files.end())
            return false;
        *text = it->second;
        return true;
    };
    return ParseProjectSources(R"({"scenes": ["Scenes/A.json"]})", read, out);
}
} // namespace

TEST(TerrainContent, ReadsTheTerrainWithDefaultsForWhatIsLeftOut)
{
    ProjectSource p;
    // The width and length differ, 32 by 16, so a default rect with its axes swapped would show up
    // in the checks below.
    ASSERT_EQ(ParseScene(R"({"type": "Terrain", "size": [32, 4, 16],
        "heightmap": {"resolution": 33, "hills": {"seed": 3}, "flatten": [{"rect": [1, 1, 4, 4], "height": 0.25}]},
        "layers": [{"texture": "Terrain/Lawn.png", "tileSize": [2, 3]}], "paint": [{"layer": 0, "rect": [0, 0, 8, 8]}],
        "trees": {"prototypes": [{"bark": "Bark", "leaves": "Leaves"}], "instances": [{"position": [5, 6], "scale": [1, 2]}],
                  "scatter": [{"count": 7, "width": [0.5, 1]}]},
        "details": {"prototypes": [{"texture": "Terrain/Lawn.png", "mode": "grass"}], "fill": [{"prototype": 0, "density": 3}]},
        "material": "specular", "collider": false})",
                         &p),
              "");
    const ComponentSource& c = p.scenes[0].objects[0].components[0];
    ASSERT_EQ(c.kind, ComponentSource::kTerrain);
    const TerrainSource& t = c.terrain;
    EXPECT_EQ(t.size[0], 32.0f);
    EXPECT_EQ(t.resolution, 33);
    EXPECT_TRUE(t.hills);
    EXPECT_EQ(t.hillSeed, 3u);
    // The hills object gives a seed and nothing else, so the scale has to come from the defaults.
    EXPECT_EQ(t.hillScale, 16.0f) << "left out: the default";
    ASSERT_EQ(t.flatten.size(), 1u);
    EXPECT_EQ(t.flatten[0].second, 0.25f);
    ASSERT_EQ(t.layers.size(), 1u);
    EXPECT_EQ(t.layers[0].textureBytes, "png bytes");
    EXPECT_EQ(t.paint[0].strength, 1.0f);
    ASSERT_EQ(t.trees.size(), 1u);
    EXPECT_EQ(t.trees[0].scale[1], 2.0f);
    ASSERT_EQ(t.scatter.size(), 1u);
    // Index 2 is the rect's xMax, filled from the terrain's 32 along x.
    EXPECT_EQ(t.scatter[0].rect[2], 32.0f) << "a scatter without a rect covers the terrain";
    // The scatter gives a width range but no height range, and the height starts at 1 whatever the
    // width says.
    EXPECT_EQ(t.scatter[0].height[0], 1.0f);
    EXPECT_EQ(t.detailPrototypes[0].mode, 2);
    EXPECT_EQ(t.detailFill[0].density, 3);
    // Index 3 is zMax, here the terrain's 16 along z, since the fill names no rect either.
    EXPECT_EQ(t.detailFill[0].rect[3], 16.0f);
    // "specular" is stored as its place in the list "standard", "diffuse", "specular", counted
    // from 0.
    EXPECT_EQ(t.materialType, 2);
    EXPECT_FALSE(t.collider);
    EXPECT_EQ(t.treeBillboardDistance, 40.0f);
}

TEST(TerrainContent, MistakesNameTheField)
{
    // The error is the part of the message after "objects[0]."; an empty one marks a component
    // that must parse. The case whose bark and leaves are "B" and "L", names the scene does not
    // define, still expects the error about the instance's prototype index.
    struct Case
    {
        const char* component;
        const char* error;
    } cases[] = {
        {R"({"type": "Terrain", "heightmap": {"resolution": 50}})", "components[0].heightmap.resolution: must be 17, 33, 65, 129, 257 or 513"},
        {R"({"type": "Terrain", "heightmap": {"png": "Terrain/Lawn.png", "hills": {}}})", "components[0].heightmap: takes \"png\" or \"hills\""},
        {R"({"type": "Terrain", "heightmap": {"png": "../x.png"}})", "components[0].heightmap.png: must not leave the content folder"},
        {R"({"type": "Terrain", "heightmap": {"png": "Terrain/None.png"}})", "components[0].heightmap.png: cannot read Terrain/None.png"},
        {R"({"type": "Terrain", "size": [8, 1, 8], "paint": []})", ""},
        {R"({"type": "Terrain", "paint": [{"layer": 0, "rect": [0, 0, 1, 1]}]})", "components[0].paint[0].layer: names no layer"},
        {R"({"type": "Terrain", "size": [8, 1, 8], "heightmap": {"flatten": [{"rect": [0, 0, 9, 1]}]}})",
         "components[0].heightmap.flatten[0].rect: must lie inside the terrain's size"},
        {R"({"type": "Terrain", "heightmap": {"flatten": [{"rect": [4, 0, 1, 1]}]}})",
         "components[0].heightmap.flatten[0].rect: must be [xMin, zMin, xMax, zMax] with min at most max"},
        {R"({"type": "Terrain", "trees": {"instances": [{"position": [1, 1]}]}})", "components[0].trees: trees need at least one prototype"},
        {R"({"type": "Terrain", "trees": {"prototypes": [{"bark": "Bark"}]}})", "components[0].trees.prototypes[0].leaves: missing"},
        {R"({"type": "Terrain", "trees": {"prototypes": [{"bark": "B", "leaves": "L"}], "instances": [{"prototype": 1, "position": [1, 1]}]}})",
         "components[0].trees.instances[0].prototype: names no tree prototype"},
        {R"({"type": "Terrain", "details": {"resolution": 60, "patchResolution": 16}})",
         "components[0].details: resolution must be a whole number of patches"},
        {R"({"type": "Terrain", "alphamapResolution": 100})", "components[0].alphamapResolution: must be a power of two"},
        {R"({"type": "Terrain", "material": "glossy"})", "components[0].material: expected one of \"standard\", \"diffuse\", \"specular\""},
        {R"({"type": "Terrain", "treeDistanse": 5})", "components[0].treeDistanse: unknown field"},
    };
    for (const Case& c : cases)
    {
        ProjectSource p;
        const std::string error = ParseScene(c.component, &p);
        // An empty paint list is accepted even though the terrain has no layers, because no entry
        // refers to one.
        if (*c.error == 0)
        {
            EXPECT_EQ(error, "") << c.component;
            continue;
        }
        // The file and object prefix is added here, which also proves that the message leads to
        // the right place. It is a substring search, so the message may say more.
        EXPECT_NE(error.find(std::string("Scenes/A.json: objects[0].") + c.error), std::string::npos) << c.component << "\n  gave: " << error;
    }
}

// Hills ease to nothing at the edges (so the terrain meets flat ground), stay within their height
// and are the same for the same seed; a flattened rect takes its height exactly.
TEST(TerrainContent, HillsMeetTheEdgesAndFlattenedRectsTakeTheirHeight)
{
    // Filled in by hand without the parser, so the values set here need not pass through JSON
    // reading.
    TerrainSource t;
    t.size = {32, 4, 32};
    t.resolution = 33; // one sample a metre
    t.hills = true;
    t.hillSeed = 5;
    t.hillScale = 4;
    t.hillHeight = 0.5f;
    // The rect is xMin, zMin, xMax, zMax: x from 10 to 14 and z from 12 to 20. At one sample a
    // metre these are also sample indices, so its corners fall exactly on samples.
    t.flatten.push_back({TerrainRectSource{{10, 12, 14, 20}}, 0.3f});
    std::vector<float> h, again;
    ASSERT_EQ(TerrainHeights(t, &h), "");
    ASSERT_EQ(h.size(), 33u * 33u);
    // Samples with the same x lie together, z running fastest: at(10, 12) is h[12 + 10 * 33] =
    // h[342].
    auto at = [&](int x, int z) { return h[size_t(z) + size_t(x) * 33]; };
    float highest = 0;
    for (int i = 0; i < 33; ++i)
    {
        // The four borders must be exactly zero, not merely close, or a step would show against
        // flat ground.
        EXPECT_EQ(at(0, i), 0.0f);
        EXPECT_EQ(at(32, i), 0.0f);
        EXPECT_EQ(at(i, 0), 0.0f);
        EXPECT_EQ(at(i, 32), 0.0f);
        for (int k = 0; k < 33; ++k)
        {
            EXPECT_GE(at(i, k), 0.0f);
            // The bound is hillHeight. Heights are fractions of the terrain's height, so 0.5 of a
            // size of 4 is 2 metres.
            EXPECT_LE(at(i, k), 0.5f);
            highest = std::max(highest, at(i, k));
        }
    }
    EXPECT_GT(highest, 0.1f) << "the hills rise inside";
    // Opposite corners of the rect: both the minimum and the maximum edges belong to it.
    EXPECT_EQ(at(10, 12), 0.3f);
    EXPECT_EQ(at(14, 20), 0.3f);
    // One sample past the maximum corner in both directions, where the flattening must have
    // stopped.
    EXPECT_NE(at(15, 21), 0.3f);
    // Runs again from the same source; the comparison is exact, so the heights may not depend on
    // state left by the first run.
    ASSERT_EQ(TerrainHeights(t, &again), "");
    EXPECT_EQ(h, again);
    // Nothing but the seed changes. The flattened samples and the borders stay equal, so the
    // difference has to come from the hills between them.
    t.hillSeed = 6;
    ASSERT_EQ(TerrainHeights(t, &again), "");
    EXPECT_NE(h, again);
}
