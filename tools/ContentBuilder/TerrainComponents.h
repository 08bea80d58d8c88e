// Writes terrains from their readable form: the terrain data (heightmap, painted layers, trees
// and grass) with its textures, the tree prototypes (an inactive object per prototype under the
// terrain's object), the terrain component and its collider.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zavel { class GameObject; }
using Zavel::GameObject;
class Material;
class Object;
class Transform;
struct TerrainSource;

class TerrainContentBuilder
{
public:
    typedef std::function<Object*(int classID, const std::string& file, int64_t pathID)> CreateObject;
    typedef std::function<Material*(const std::string& name)> FindMaterial;

    // Empty on success, else the error naming `where` and the field.
    static std::string AddComponent(GameObject& go, const TerrainSource& source, const std::string& where, bool enabled,
                                    const CreateObject& create, const FindMaterial& material, const std::string& levelFile,
                                    int64_t& nextLevelPath);
};

// The heightmap's samples (x-major, resolution^2, 0..1 of the height) the source describes; empty
// with `error` set when its PNG cannot be decoded.
std::string TerrainHeights(const TerrainSource& source, std::vector<float>* heights);
