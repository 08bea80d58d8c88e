// The drawing parts of a scene source: meshes the builder generates, materials, the components
// that use them (mesh filters, mesh renderers, lights) and the scene's render settings. Read
// with the rest of the scene by ReadProjectSources; errors name the file and the field.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// A mesh made by the builder: "box" (size x, y, z, centred on the origin) or "plane" (size x
// and z, facing +y, at y = 0). uvScale repeats the texture over each face.
struct MeshSource
{
    std::string name;
    std::string primitive; // "box" or "plane"
    std::array<float, 3> size = {1, 1, 1};
    std::array<float, 2> uvScale = {1, 1};
};

struct MaterialSource
{
    std::string name;
    std::string shader = "Standard";
    std::array<float, 4> color = {1, 1, 1, 1};
    std::string texture;      // a PNG file, relative to the content folder; empty for none
    std::string textureBytes; // the file's bytes, read with the scene
    std::string where;        // "Scenes/City.json: materials.Brick", for later errors
};

struct MeshFilterSource
{
    std::string mesh; // a mesh of the scene by name
};

struct MeshRendererSource
{
    std::vector<std::string> materials; // materials of the scene by name, one per sub-mesh
    uint8_t castShadows = 1;            // 0 off, 1 on, 2 two-sided, 3 shadows only
    bool receiveShadows = true;
};

struct LightSource
{
    int32_t type = 1; // 0 spot, 1 directional, 2 point
    std::array<float, 4> color = {1, 1, 1, 1};
    float intensity = 1.0f; // 0 to 8
    float range = 10.0f;
    float spotAngle = 30.0f;
    int32_t shadows = 0; // 0 none, 1 hard, 2 soft
    float shadowStrength = 1.0f; // 0 to 1: how much of the light a shadow takes away
};

struct RenderSettingsSource
{
    bool present = false; // absent: the scene keeps the engine's defaults
    std::array<float, 4> ambientColor = {0.212f, 0.227f, 0.259f, 1.0f};
    float ambientIntensity = 1.0f;
    bool fog = false;
    std::array<float, 4> fogColor = {0.5f, 0.5f, 0.5f, 1.0f};
    int32_t fogMode = 3; // 1 linear, 2 exponential, 3 exponential squared
    float fogDensity = 0.01f;
    float fogStart = 0.0f;
    float fogEnd = 300.0f;
    std::string skybox; // a material of the scene by name; empty for none
};

// The walkable ground of a scene: rectangles on the ground plane (y = 0) that the builder bakes
// into the scene's navigation mesh, a grid of square cells.
struct NavigationSource
{
    std::vector<std::array<float, 4>> walkable; // xMin, zMin, xMax, zMax; empty: no navigation mesh
    float cellSize = 1.0f;                      // 0.25 to 8
    float tileSize = 16.0f;                     // 4 to 256, a whole number of cells (at most 64)
};

struct SceneRenderSources
{
    std::vector<MeshSource> meshes;
    std::vector<MaterialSource> materials;
    RenderSettingsSource renderSettings;
    NavigationSource navigation;
};

// Reads "meshes", "materials", "renderSettings" and "navigation" of a scene's root object (each
// optional).
// `path` prefixes the fields in errors. Empty on success, else the error.
typedef std::function<bool(const std::string& file, std::string* text)> RenderFileReader;
std::string ReadSceneRenderSources(const nlohmann::json& root, const std::string& file, const RenderFileReader& readFile,
                                   SceneRenderSources* out);
// Component kinds of this file by type name: "MeshFilter", "MeshRenderer", "Light".
bool IsRenderComponentType(const std::string& type);
// Reads one such component (its "type" already checked) into the matching source. Names of
// meshes and materials are checked against `scene` (read first).
std::string ReadRenderComponent(const nlohmann::json& value, const std::string& file, const std::string& path,
                                const std::string& type, const SceneRenderSources& scene, MeshFilterSource* filter,
                                MeshRendererSource* renderer, LightSource* light);
