// Writes the drawing parts of a scene: the meshes it describes, its PNG textures and materials
// (in the scene's shared assets, listed by its preload data), its render settings (in the level)
// and its mesh filters, mesh renderers and lights.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zavel { class GameObject; }
using Zavel::GameObject;
class Material;
class Mesh;
class Object;
class PreloadData;
class ScriptMapper;
struct ComponentSource;
struct SceneRenderSources;

class RenderContentBuilder
{
public:
    // Makes an object of the class with its defaults and places it at (file, path id).
    typedef std::function<Object*(int classID, const std::string& file, int64_t pathID)> CreateObject;
    RenderContentBuilder(CreateObject create, ScriptMapper* mapper) : m_Create(std::move(create)), m_Mapper(mapper) {}

    // Empty on success, else the error naming the source and the field.
    std::string BeginScene(const SceneRenderSources& scene, const std::string& sharedFile, PreloadData& preload,
                           const std::string& levelFile, int64_t& nextLevelPath);
    std::string AddComponent(GameObject& go, const ComponentSource& c, const std::string& levelFile, int64_t& nextLevelPath);
    // The scene's mesh or material of that name, or null.
    Mesh* FindMesh(const std::string& name) const;
    Material* FindMaterial(const std::string& name) const;

private:
    CreateObject m_Create;
    ScriptMapper* m_Mapper;
    std::vector<std::pair<std::string, Mesh*>> m_Meshes;
    std::vector<std::pair<std::string, Material*>> m_Materials;
};

// The generated meshes' geometry, for the builder and its tests: four vertices (position,
// normal, uv) per face, two triangles per face.
struct GeneratedMesh
{
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
};
GeneratedMesh GenerateBox(float sx, float sy, float sz, float uScale, float vScale);
GeneratedMesh GeneratePlane(float sx, float sz, float uScale, float vScale);
