// The split tree over a terrain's mesh trees: leaves of at most a few hundred trees, each drawn
// from afar as one billboard mesh whose triangles are ordered back to front for the camera's side
// of the leaf. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/ObjectDefines.h"

class IntermediateRendererList;
class Material;
class Mesh;
class TreeDatabase;
class TreeImposter;
struct Plane;
struct AABB;
namespace Shaders { class ShaderPropertySheet; }

struct TreeCullNode
{
    TreeCullNode() = default;
    ~TreeCullNode();
    TreeCullNode(const TreeCullNode&) = delete;
    TreeCullNode& operator=(const TreeCullNode&) = delete;
    void DestroyMesh();

    TreeDatabase* database = nullptr;
    dynamic_array<int32_t> instances{kMemTerrain};
    Vector3f boundsMin = Vector3f(1e30f, 1e30f, 1e30f);
    Vector3f boundsMax = Vector3f(-1e30f, -1e30f, -1e30f);
    InstanceID mesh = 0;
    int32_t lastSortIndex = -1;
    int32_t sortIndex = 0;
    int32_t state = 0; // 0 no billboard mesh, 1 drawn this frame, -1 drawn last frame only
    Vector3f planeNormal = Vector3f(0, 0, 0);
    float planeDistance = 0;
    TreeCullNode* left = nullptr;
    TreeCullNode* right = nullptr;
};

// What the traversal and the billboard meshes need of the terrain.
struct TreeCullContext
{
    TreeDatabase* database = nullptr;
    Vector3f terrainPosition;
    Vector3f terrainSize;
    TreeImposter* imposter = nullptr;
    bool linearColor = false;
};

namespace TreeCullTree
{
// Null when no instance has a mesh-tree prototype.
TreeCullNode* Build(TreeDatabase& database, const Vector3f& terrainPosition, const Vector3f& terrainSize, int leafCapacity);
// Sorts the trees for a camera at `camera`: leaves wholly past the near distance are drawn as
// billboard meshes (appended to visibleLeaves); within it each tree is a mesh tree, a single
// billboard or not drawn. Stores each examined tree's squared horizontal distance.
void Classify(const TreeCullContext& context, TreeCullNode& root, const Plane* planes, int planeCount, const Vector3f& camera,
              float nearSquared, float farSquared, dynamic_array<TreeCullNode*>& visibleLeaves,
              dynamic_array<int32_t>& billboards, dynamic_array<int32_t>& meshTrees);
// Box of one tree in world space.
AABB TreeBounds(const TreeCullContext& context, int32_t instance);
int SortIndex(const TreeCullNode& leaf, const Vector3f& camera);
}

namespace TreeBillboards
{
// Four vertices per listed tree (position, colour, atlas u and s, corner offsets), and the
// triangles in list order when asked.
void BuildMesh(const TreeCullContext& context, Mesh& mesh, const int32_t* instances, size_t count, bool withTriangles);
// Rewrites a leaf's triangles ordered back to front for sort index `sortIndex`.
void SortTriangles(const TreeCullContext& context, TreeCullNode& leaf, int sortIndex);
Mesh* NewBillboardMesh(const char* name);
// The values the billboard shader reads: the imposter camera's axes, the squash and vertical
// offset of its last pitch, the camera position and the far distance squared.
void SetCameraProperties(Shaders::ShaderPropertySheet& sheet, const TreeImposter& imposter, const Vector3f& cameraPosition,
                         float farSquared);
// Submits a billboard mesh for the camera whose list this is, for one frame: identity transform,
// shadows cast and received, submesh 0, `sheet` (when given) as its custom properties.
void DrawMesh(Mesh* mesh, Material* material, int layer, IntermediateRendererList* list, const Shaders::ShaderPropertySheet* sheet);
// Destroys the mesh of every visible leaf (which then has none) and the list mesh.
void DestroyMeshes(dynamic_array<TreeCullNode*>& visibleLeaves, InstanceID& listMesh);
}
