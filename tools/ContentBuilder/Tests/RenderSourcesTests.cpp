// Reading a scene's meshes, materials, render settings, mesh filters, mesh renderers and lights;
// and the meshes the builder generates from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "tools/ContentBuilder/ContentSources.h"
#include "tools/ContentBuilder/NavigationBake.h"
#include "tools/ContentBuilder/RenderComponents.h"

namespace
{
// A PNG signature followed by nothing more: enough for reading, the builder decodes it later.
const std::string kPngBytes("\x89PNG\r\n\x1a\n", 8);

std::string ParseScene(const std::string& scene, ProjectSource* out)
{
    const std::map<std::string, std::string> files = {
        {"Scenes/A.json", scene}, {"Textures/Wall.png", kPngBytes}, {"Textures/Notes.txt", "not a picture"}};
    auto read = [&](const std::string& file, std::string* text) {
        auto it = files.find(file);
        if (it == files.end())
            return false;
        *text = it->second;
        return true;
    };
    return ParseProjectSources(R"({"scenes": ["Scenes/A.json"]})", read, out);
}

// A scene with one mesh, one material and one object; `extra` adds fields to the root and
// `components` replaces the object's components.
std::string Scene(const std::string& components, const std::string& extra = "")
{
    return R"({"meshes": {"Box": {"primitive": "box", "size": [1, 2, 3]}},
               "materials": {"Wall": {"shader": "Standard", "color": [1, 0.5, 0, 1], "texture": "Textures/Wall.png"}},)" +
           extra + R"("objects": [{"name": "A", "components": )" + components + "}]}";
}
} // namespace

TEST(RenderSources, ReadsMeshesMaterialsSettingsAndTheComponentsThatUseThem)
{
    ProjectSource p;
    const std::string scene = Scene(R"([{"type": "MeshFilter", "mesh": "Box"},
        {"type": "MeshRenderer", "materials": ["Wall"], "castShadows": "twoSided", "receiveShadows": false},
        {"type": "Light", "lightType": "spot", "color": [1, 1, 0.5, 1], "intensity": 2, "spotAngle": 45, "shadows": "soft", "shadowStrength": 0.6},
        {"type": "Light"}])",
                                    R"("renderSettings": {"ambientColor": [0.1, 0.2, 0.3, 1], "fog": true, "fogMode": "linear",
                                        "fogStart": 5, "fogEnd": 50, "skybox": "Wall"},)");
    ASSERT_EQ(ParseScene(scene, &p), "");
    const SceneSource& s = p.scenes[0];
    ASSERT_EQ(s.render.meshes.size(), 1u);
    EXPECT_EQ(s.render.meshes[0].primitive, "box");
    EXPECT_EQ(s.render.meshes[0].size, (std::array<float, 3>{1, 2, 3}));
    ASSERT_EQ(s.render.materials.size(), 1u);
    EXPECT_EQ(s.render.materials[0].textureBytes, kPngBytes);
    EXPECT_EQ(s.render.materials[0].color, (std::array<float, 4>{1, 0.5f, 0, 1}));
    const RenderSettingsSource& r = s.render.renderSettings;
    EXPECT_TRUE(r.present);
    EXPECT_TRUE(r.fog);
    EXPECT_EQ(r.fogMode, 1);
    EXPECT_EQ(r.skybox, "Wall");

    const std::vector<ComponentSource>& c = s.objects[0].components;
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].kind, ComponentSource::kMeshFilter);
    EXPECT_EQ(c[0].meshFilter.mesh, "Box");
    EXPECT_EQ(c[1].kind, ComponentSource::kMeshRenderer);
    EXPECT_EQ(c[1].meshRenderer.materials, std::vector<std::string>{"Wall"});
    EXPECT_EQ(c[1].meshRenderer.castShadows, 2);
    EXPECT_FALSE(c[1].meshRenderer.receiveShadows);
    EXPECT_EQ(c[2].kind, ComponentSource::kLight);
    EXPECT_EQ(c[2].light.type, 0);
    EXPECT_EQ(c[2].light.shadows, 2);
    EXPECT_FLOAT_EQ(c[2].light.shadowStrength, 0.6f);
    EXPECT_FLOAT_EQ(c[2].light.spotAngle, 45.0f);
    // A light that says nothing is the directional white light without shadows.
    EXPECT_EQ(c[3].light.type, 1);
    EXPECT_EQ(c[3].light.shadows, 0);
    EXPECT_FLOAT_EQ(c[3].light.intensity, 1.0f);
}

TEST(RenderSources, RefusesEachMistakeNamingTheFileAndTheField)
{
    struct Case
    {
        std::string components, extra, error;
    };
    const Case cases[] = {
        {R"([{"type": "MeshFilter", "mesh": "Ball"}])", "", R"(Scenes/A.json: objects[0].components[0].mesh: no mesh "Ball" in this scene)"},
        {R"([{"type": "MeshFilter"}])", "", "Scenes/A.json: objects[0].components[0].mesh: missing"},
        {R"([{"type": "MeshRenderer", "materials": []}])", "", "objects[0].components[0].materials: needs at least one material"},
        {R"([{"type": "MeshRenderer", "materials": ["Wall", "Glass"]}])", "",
         R"(objects[0].components[0].materials[1]: no material "Glass" in this scene)"},
        {R"([{"type": "MeshRenderer", "materials": ["Wall"], "castShadows": "maybe"}])", "",
         R"(components[0].castShadows: expected one of "off", "on", "twoSided", "shadowsOnly")"},
        {R"([{"type": "Light", "intensity": 9}])", "", "objects[0].components[0].intensity: must be between 0 and 8"},
        {R"([{"type": "Light", "color": [1, 1, 2, 1]}])", "", "objects[0].components[0].color[2]: must be between 0 and 1"},
        {R"([{"type": "Light", "spotAngle": 180}])", "", "components[0].spotAngle: must be between 1 and 179"},
        {R"([{"type": "Light", "lightType": "area"}])", "", R"(components[0].lightType: expected one of "spot", "directional", "point")"},
        {R"([{"type": "Light", "shadow": "hard"}])", "", "objects[0].components[0].shadow: unknown field"},
        {"[]", R"("meshes": {"Ball": {"primitive": "sphere"}},)", R"(Scenes/A.json: meshes.Ball.primitive: expected one of "box", "plane")"},
        {"[]", R"("meshes": {"Flat": {"primitive": "box", "size": [1, 0, 1]}},)", "meshes.Flat.size[1]: must be between 0.001 and"},
        {"[]", R"("meshes": {"Floor": {"primitive": "plane", "size": [1, 1, 1]}},)", "meshes.Floor.size: expected 2 numbers"},
        {"[]", R"("materials": {"Odd": {"texture": "Textures/Missing.png"}},)", "materials.Odd.texture: cannot read Textures/Missing.png"},
        {"[]", R"("materials": {"Odd": {"texture": "Textures/Notes.txt"}},)", "materials.Odd.texture: Textures/Notes.txt is not a PNG file"},
        {"[]", R"("materials": {"Odd": {"texture": "../Wall.png"}},)", "materials.Odd.texture: must not leave the content folder"},
        {"[]", R"("materials": {"Odd": {"color": [1, 1, 1]}},)", "materials.Odd.color: expected 4 numbers"},
        {"[]", R"("renderSettings": {"fogMode": "linear", "fogStart": 10, "fogEnd": 10},)", "renderSettings.fogEnd: must be greater than fogStart"},
        {"[]", R"("renderSettings": {"skybox": "Sky"},)", R"(renderSettings.skybox: no material "Sky" in this scene)"},
        {"[]", R"("renderSettings": {"ambientIntensity": -1},)", "renderSettings.ambientIntensity: must be between 0 and 8"},
        {"[]", R"("renderSetting": {},)", "Scenes/A.json: renderSetting: unknown field"},
        {"[]", R"("navigation": {},)", "navigation.walkable: missing"},
        {"[]", R"("navigation": {"walkable": []},)", "navigation.walkable: expected at least one rectangle"},
        {"[]", R"("navigation": {"walkable": [[0, 0, 4]]},)", "navigation.walkable[0]: expected 4 numbers"},
        {"[]", R"("navigation": {"walkable": [[4, 0, 0, 4]]},)", "navigation.walkable[0]: expected [xMin, zMin, xMax, zMax]"},
        {"[]", R"("navigation": {"walkable": [[0, 0, 4, 4]], "cellSize": 0.1},)", "navigation.cellSize: must be between 0.25 and 8"},
        {"[]", R"("navigation": {"walkable": [[0, 0, 4, 4]], "cellSize": 1, "tileSize": 10.5},)",
         "navigation.tileSize: must be a whole number of cells, at most 64"},
        {"[]", R"("navigation": {"walkable": [[0, 0, 4, 4]], "cellSize": 0.25, "tileSize": 32},)",
         "navigation.tileSize: must be a whole number of cells, at most 64"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        // The meshes and materials given replace the scene's own, so the scene is built here.
        std::string scene = Scene(c.components, c.extra);
        if (c.extra.rfind("\"meshes\"", 0) == 0 || c.extra.rfind("\"materials\"", 0) == 0)
            scene = "{" + c.extra + R"("objects": [{"name": "A", "components": )" + c.components + "}]}";
        ProjectSource p;
        const std::string error = ParseScene(scene, &p);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.rfind("Scenes/A.json: ", 0), 0u) << error;
        EXPECT_TRUE(p.scenes.empty()) << "nothing is kept from a source that fails";
    }
}

// The baked tiles as the engine reads them: the walkable cells and no others, linked to their
// neighbours inside a tile and across tile edges (also where the coordinates are negative).
TEST(RenderSources, WalkableRectanglesBakeIntoLinkedTilesOfTheirCellsOnly)
{
    NavigationSource source;
    source.cellSize = 2;
    source.tileSize = 8;
    source.walkable = {{-4, 0, 4, 2}, {20, 20, 21, 21}}; // a strip over two tiles, and one lone cell
    const std::vector<BakedNavTile> tiles = BakeNavigation(source);
    ASSERT_EQ(3u, tiles.size());
    struct Expected
    {
        int x, z, polys;
    };
    const Expected expected[] = {{-1, 0, 2}, {0, 0, 2}, {2, 2, 1}};
    for (size_t t = 0; t < tiles.size(); ++t)
    {
        SCOPED_TRACE(t);
        const std::vector<unsigned char>& blob = tiles[t].blob;
        ASSERT_GE(blob.size(), sizeof(NavTileHeader));
        NavTileHeader h;
        std::memcpy(&h, blob.data(), sizeof h);
        EXPECT_EQ(uint32_t(kNavTileMagic), h.magic);
        EXPECT_EQ(expected[t].x, h.x);
        EXPECT_EQ(expected[t].z, h.y);
        EXPECT_EQ(expected[t].polys, h.polyCount);
        EXPECT_EQ(25, h.vertCount); // a 4 x 4 grid of cells has 5 x 5 corners
        EXPECT_FLOAT_EQ(float(h.x) * 8, h.bmin[0]);
        // The layout's size: header, vertices, polygons, detail meshes and triangles, BV nodes.
        EXPECT_EQ(sizeof(NavTileHeader) + 12 * size_t(h.vertCount) + sizeof(NavPoly) * size_t(h.polyCount) +
                      sizeof(NavDetailSubMesh) * size_t(h.detailMeshCount) + 8 * size_t(h.detailTriCount) +
                      sizeof(NavBVNode) * size_t(h.bvNodeCount),
                  blob.size());
        std::vector<NavPoly> polys(size_t(h.polyCount));
        std::memcpy(polys.data(), blob.data() + sizeof h + 12 * size_t(h.vertCount), sizeof(NavPoly) * polys.size());
        if (t == 2)
        {
            for (int e = 0; e < 4; ++e)
                EXPECT_EQ(0, polys[0].neis[e]) << "a lone cell has no neighbour on edge " << e;
            continue;
        }
        // Two cells side by side along x: linked to each other, and one of them across the
        // tile edge at x = 0 (west of tile 0, east of tile -1).
        EXPECT_EQ(2, polys[0].neis[2]); // east of the first: the second (index + 1)
        if (t == 0)
            EXPECT_EQ(kNavExternalLink | 0, polys[1].neis[2]); // east, into tile 0
        else
            EXPECT_EQ(kNavExternalLink | 4, polys[0].neis[0]); // west, into tile -1
        EXPECT_EQ(0, polys[0].neis[1]); // north: not walkable
        EXPECT_EQ(0, polys[0].neis[3]); // south: the edge of the ground, outside every rectangle
    }
}

TEST(RenderSources, GeneratedBoxesAndPlanesAreClosedFacingOutwardsAndWindClockwiseSeenFromOutside)
{
    const GeneratedMesh box = GenerateBox(2, 4, 6, 1, 1);
    const GeneratedMesh plane = GeneratePlane(3, 5, 2, 4);
    ASSERT_EQ(box.positions.size(), 24u * 3);
    ASSERT_EQ(box.indices.size(), 36u);
    ASSERT_EQ(plane.indices.size(), 6u);
    for (const GeneratedMesh* m : {&box, &plane})
        for (size_t t = 0; t < m->indices.size(); t += 3)
        {
            const float* a = &m->positions[m->indices[t] * 3];
            const float* b = &m->positions[m->indices[t + 1] * 3];
            const float* c = &m->positions[m->indices[t + 2] * 3];
            const float* n = &m->normals[m->indices[t] * 3];
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // In the engine's left-handed space a clockwise triangle seen from outside has its
            // right-handed cross product along the outward normal.
            EXPECT_GT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0.0f) << "triangle " << t / 3;
            // Every vertex sits on the face its normal names: at half the size along it.
            for (int k = 0; k < 3; ++k)
            {
                if (n[k] != 0.0f && m == &box)
                {
                    EXPECT_FLOAT_EQ(a[k] * n[k], (k == 0 ? 2.0f : k == 1 ? 4.0f : 6.0f) / 2);
                }
            }
        }
    // The plane lies at y = 0, spans its size and repeats its texture as asked.
    float maxX = 0, maxZ = 0, maxU = 0, maxV = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(plane.positions[i * 3 + 1], 0.0f);
        maxX = std::max(maxX, plane.positions[i * 3]);
        maxZ = std::max(maxZ, plane.positions[i * 3 + 2]);
        maxU = std::max(maxU, plane.uvs[i * 2]);
        maxV = std::max(maxV, plane.uvs[i * 2 + 1]);
    }
    EXPECT_FLOAT_EQ(maxX, 1.5f);
    EXPECT_FLOAT_EQ(maxZ, 2.5f);
    EXPECT_FLOAT_EQ(maxU, 2.0f);
    EXPECT_FLOAT_EQ(maxV, 4.0f);
}
