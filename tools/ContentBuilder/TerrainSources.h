// The readable form of a terrain ("Terrain" components in scene sources, as Content/README.md
// describes it): its size, heightmap (a grey PNG or generated hills), painted layers, trees and
// grass.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SourceNode;

struct TerrainRectSource
{
    std::array<float, 4> rect = {0, 0, 0, 0}; // xMin, zMin, xMax, zMax in the terrain's own metres
};

struct TerrainLayerSource
{
    std::string texture, textureBytes; // a PNG file and its bytes
    std::array<float, 2> tileSize = {8, 8};
};

struct TerrainPaintSource
{
    int layer = 0;
    std::array<float, 4> rect = {0, 0, 0, 0};
    float strength = 1; // the weight the layer gets inside the rect (others scaled down)
};

struct TerrainTreePrototypeSource
{
    std::array<float, 2> trunk = {0.15f, 1.5f}; // radius, height
    std::array<float, 2> crown = {1.0f, 2.5f};  // radius, height (a cone on the trunk)
    std::string bark, leaves;                   // materials of the scene
    float bendFactor = 0.5f;
};

struct TerrainTreeSource
{
    int prototype = 0;
    std::array<float, 2> position = {0, 0}; // x, z in the terrain's metres
    std::array<float, 2> scale = {1, 1};    // width, height
    std::array<float, 4> color = {1, 1, 1, 1};
};

struct TerrainTreeScatterSource
{
    int prototype = 0, count = 0;
    uint32_t seed = 1;
    std::array<float, 4> rect = {0, 0, 0, 0};
    std::array<float, 2> width = {1, 1}, height = {1, 1}; // scale ranges
};

struct TerrainDetailPrototypeSource
{
    std::string texture, textureBytes;
    int mode = 0; // 0 billboard grass, 2 grass quads
    std::array<float, 2> width = {0.5f, 1}, height = {0.4f, 0.8f};
    std::array<float, 4> healthyColor = {0.26f, 0.98f, 0.16f, 1}, dryColor = {0.8f, 0.74f, 0.1f, 1};
    float noiseSpread = 0.5f;
};

struct TerrainDetailFillSource
{
    int prototype = 0;
    int density = 1; // objects per detail cell, 1 to 16
    std::array<float, 4> rect = {0, 0, 0, 0};
};

struct TerrainSource
{
    std::array<float, 3> size = {64, 8, 64};
    int resolution = 65; // heightmap samples per side: 17, 33, 65, 129, 257 or 513
    std::string heightPng, heightPngBytes;
    bool hills = false;
    uint32_t hillSeed = 1;
    float hillScale = 16, hillHeight = 0.5f; // feature size in metres; height as a fraction of size.y
    std::vector<std::pair<TerrainRectSource, float>> flatten; // rect, height fraction
    std::vector<TerrainLayerSource> layers;
    std::vector<TerrainPaintSource> paint;
    int alphamapResolution = 64, baseMapResolution = 64;
    std::vector<TerrainTreePrototypeSource> treePrototypes;
    std::vector<TerrainTreeSource> trees;
    std::vector<TerrainTreeScatterSource> scatter;
    std::vector<TerrainDetailPrototypeSource> detailPrototypes;
    std::vector<TerrainDetailFillSource> detailFill;
    int detailResolution = 64, detailPatchResolution = 16;
    float pixelError = 5, basemapDistance = 60, treeDistance = 500, treeBillboardDistance = 40, treeCrossFadeLength = 5;
    float detailDistance = 60, detailDensity = 1;
    int materialType = 1; // 0 standard, 1 diffuse, 2 specular
    bool collider = true;
};

typedef std::function<bool(const std::string& file, std::string* bytes)> TerrainFileReader;
// Reads a component node whose "type" is "Terrain"; fails through the node.
void ReadTerrainSource(const SourceNode& n, const TerrainFileReader& readFile, TerrainSource* out);
