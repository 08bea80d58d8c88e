// Writes particle systems (with their renderers) and wind zones from their readable forms. The
// references a particle system makes to other objects (sub-emitters, collision planes) are set
// once every object of the scene or prefab exists.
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
class ParticleSystem;
struct ComponentSource;

class ParticleContentBuilder
{
public:
    typedef std::function<Object*(int classID, const std::string& file, int64_t pathID)> CreateObject;
    typedef std::function<Material*(const std::string& name)> FindMaterial;
    typedef std::function<Mesh*(const std::string& name)> FindMesh;
    typedef std::function<GameObject*(const std::string& path)> FindObject;

    // Empty on success, else the error naming the source and the field.
    std::string AddComponent(GameObject& go, const ComponentSource& c, const CreateObject& create, const FindMaterial& material,
                             const FindMesh& mesh, const std::string& levelFile, int64_t& nextLevelPath);
    // Sets the pending references; each path names an object of the same scene or prefab.
    std::string ResolveReferences(const FindObject& find);

private:
    struct Link
    {
        ParticleSystem* system;
        int kind; // 0 birth, 1 collision, 2 death sub-emitter; 3 plane
        int slot;
        std::string path, where;
    };
    std::vector<Link> m_Links;
};
