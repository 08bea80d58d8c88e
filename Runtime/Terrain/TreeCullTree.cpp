/*
 * Sorts a terrain's trees into a binary tree of cells so that distant trees are drawn as cached
 * billboard meshes and nearer ones are handed back one by one. Build splits the instances once;
 * Classify then walks the cells for a camera, rejecting by distance and planes. A leaf wholly
 * beyond the near distance gets a mesh of its own, reused between calls and only re-indexed when
 * the camera moves to another side of it. The leaf's state and the visible list carry that reuse
 * from one Classify call to the next. Leaves store indices into the database's instance list, so
 * reordering or shrinking that list calls for a new tree.
 */
#include "Runtime/Terrain/TreeCullTree.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingFilters.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshTypes.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TreeImposter.h"

// Deleting the root frees the whole tree through the child destructors. A list of visible leaves
// holds raw pointers to these nodes, so it must be emptied before the tree goes.
TreeCullNode::~TreeCullNode()
{
    delete left;
    delete right;
    DestroyMesh();
}

void TreeCullNode::DestroyMesh()
{
    // The mesh is held by ID, not by pointer, so one that has already been destroyed elsewhere is
    // simply not found. Zeroing the ID makes a second call harmless.
    if (Mesh* m = FindObjectOfType<Mesh>(mesh))
        DestroyObjectImmediate(m);
    mesh = 0;
}

namespace
{
Vector3f V3Min(const Vector3f& a, const Vector3f& b) { return Vector3f(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)); }
Vector3f V3Max(const Vector3f& a, const Vector3f& b) { return Vector3f(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)); }

// Instance positions are stored as fractions of the terrain size: x = 0.25 on a 1000 wide terrain
// at x = 100 gives 350. Terrain rotation plays no part.
Vector3f WorldPosition(const TreeCullContext& c, const TreeInstance& t)
{
    return Vector3f(t.position.x * c.terrainSize.x + c.terrainPosition.x, t.position.y * c.terrainSize.y + c.terrainPosition.y,
                    t.position.z * c.terrainSize.z + c.terrainPosition.z);
}

// Gives null for a negative or too large prototype index, so callers must have a fallback for such
// trees.
const TreePrototypeData* PrototypeOf(const TreeDatabase& d, const TreeInstance& t)
{
    const auto& data = d.GetPrototypeData();
    return t.index >= 0 && size_t(t.index) < data.size() ? &data[size_t(t.index)] : nullptr;
}

// Computes the node's bounds, then divides its trees by a vertical plane and recurses until a leaf
// holds no more than capacity. A leaf can exceed capacity when its trees cannot be separated.
void Split(const TreeCullContext& c, TreeCullNode& node, int capacity)
{
    const auto& instances = c.database->GetInstances();
    if (node.instances.empty())
        node.boundsMin = node.boundsMax = c.terrainPosition;
    // Two ranges are gathered: the node bounds enclose the full tree boxes for culling, while pmin
    // and pmax cover only the tree positions, which decide the split.
    Vector3f pmin(1e30f, 1e30f, 1e30f), pmax(-1e30f, -1e30f, -1e30f);
    for (int32_t i : node.instances)
    {
        const AABB box = TreeCullTree::TreeBounds(c, i);
        node.boundsMin = V3Min(node.boundsMin, box.m_Center - box.m_Extent);
        node.boundsMax = V3Max(node.boundsMax, box.m_Center + box.m_Extent);
        const Vector3f x = WorldPosition(c, instances[size_t(i)]);
        pmin = V3Min(pmin, x), pmax = V3Max(pmax, x);
    }
    if (int(node.instances.size()) <= capacity)
        return;
    const float hx = (pmax.x - pmin.x) / 2, hz = (pmax.z - pmin.z) / 2;
    // Trees stacked on one spot in x and z cannot be parted by a vertical plane, so they stay
    // together however many there are.
    if (std::fabs(hx) <= 1e-6f && std::fabs(hz) <= 1e-6f)
        return;
    // The plane cuts the longer horizontal side at its middle. With x from 0 to 100 and z from 0
    // to 40, hx = 50 beats hz = 20, so n is the x axis and d = -50. A tree at x = 70 gives 20 and
    // goes left; one at exactly 50 gives 0 and goes right.
    const Vector3f n = hx > hz ? Vector3f(1, 0, 0) : Vector3f(0, 0, 1);
    const float d = -Dot(n, (pmin + pmax) * 0.5f);
    auto* l = new TreeCullNode();
    auto* r = new TreeCullNode();
    l->database = r->database = c.database;
    for (int32_t i : node.instances)
        (d + Dot(n, WorldPosition(c, instances[size_t(i)])) > 0 ? l : r)->instances.push_back(i);
    // Rounding can leave all trees on one side. Keeping the node as a leaf then avoids recursing
    // on the same set again.
    if (l->instances.empty() || r->instances.empty())
    {
        delete l;
        delete r;
        return;
    }
    // Only leaves keep instance lists; the children now hold these indices. Traverse tells inner
    // nodes from leaves by left being set, so both children are always set together.
    node.instances.clear_dealloc();
    node.planeNormal = n;
    node.planeDistance = d;
    node.left = l;
    node.right = r;
    Split(c, *l, capacity);
    Split(c, *r, capacity);
}

// Indexed by the result of SortIndex; each entry points from the leaf towards the camera's sector.
// Entry 4 is zero because the camera is then over the leaf and no direction is better than
// another.
const Vector3f kSortDirections[9] = {Vector3f(-1, 0, 1), Vector3f(0, 0, 1),  Vector3f(1, 0, 1),
                                     Vector3f(-1, 0, 0), Vector3f(0, 0, 0),  Vector3f(1, 0, 0),
                                     Vector3f(-1, 0, -1), Vector3f(0, 0, -1), Vector3f(1, 0, -1)};

// Four vertices per billboard gives 16383 billboards, whose highest vertex index is 16382 * 4 + 3
// = 65531 and still fits 16 bits.
constexpr size_t kMaxBillboardsPerMesh = 65535 / 4;

// Writes two triangles per billboard in the given order, which is also the drawing order. Entries
// are quad numbers within the mesh, not instance indices: quad 2 starts at vertex 8 and yields 8,
// 9, 10 and 10, 9, 11.
void WriteTriangles(Mesh& mesh, const int32_t* order, size_t count)
{
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    indices.reserve(count * 6);
    for (size_t k = 0; k < count; ++k)
    {
        // BuildMesh stops at the same limit, so a larger quad number has no vertices to refer to.
        if (size_t(order[k]) >= kMaxBillboardsPerMesh)
            continue;
        // A leaf holds at most a few hundred trees, so 16-bit indices suffice.
        const uint16_t v = uint16_t(order[k] * 4);
        const uint16_t tri[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)};
        for (uint16_t index : tri)
            indices.push_back(index);
    }
    mesh.SetIndices16(indices.data(), indices.size(), 0, kPrimitiveTriangles);
}

// N2 and T2 are squared near and far distances, compared with squared horizontal distances
// throughout; height is ignored. Results are appended to the three lists.
void Traverse(const TreeCullContext& c, TreeCullNode& node, const Plane* planes, int planeCount, const Vector3f& P, float N2, float T2,
              dynamic_array<TreeCullNode*>& visible, dynamic_array<int32_t>& billboards, dynamic_array<int32_t>& meshTrees)
{
    // Distance from a coordinate to an interval, zero inside it. For the interval 10 to 20, p = 4
    // gives 6 and p = 15 gives 0, so b2 is zero when the camera is above or below the node.
    auto outside = [](float p, float lo, float hi) { return p < lo ? lo - p : p > hi ? p - hi : 0.0f; };
    const float dx = outside(P.x, node.boundsMin.x, node.boundsMax.x), dz = outside(P.z, node.boundsMin.z, node.boundsMax.z);
    const float b2 = dx * dx + dz * dz;
    if (b2 > T2)
        return;
    if (node.left != nullptr)
    {
        // The child on the camera's side comes second: farther trees draw first.
        const bool positive = node.planeDistance + Dot(node.planeNormal, P) > 0;
        Traverse(c, positive ? *node.right : *node.left, planes, planeCount, P, N2, T2, visible, billboards, meshTrees);
        Traverse(c, positive ? *node.left : *node.right, planes, planeCount, P, N2, T2, visible, billboards, meshTrees);
        return;
    }
    auto& instances = c.database->GetInstances();
    // Even the closest edge of the leaf is beyond the near distance, so its trees can share one
    // billboard mesh without being looked at singly.
    if (b2 > N2)
    {
        const AABB box((node.boundsMin + node.boundsMax) * 0.5f, (node.boundsMax - node.boundsMin) * 0.5f);
        // No planes means no plane culling. Returning here leaves the state untouched, so a leaf
        // drawn last time stays at -1 and Classify frees its mesh.
        if (planeCount > 0 && !BoxIntersectsPlanes(box, planes, planeCount))
            return;
        node.sortIndex = TreeCullTree::SortIndex(node, P);
        // State 0 means no mesh, -1 a mesh left from the previous call, 1 drawn in this one. Only
        // 0 needs a build; if creation fails the state stays 0 and the next pass tries again.
        if (node.state == 0)
        {
            node.DestroyMesh();
            Mesh* mesh = TreeBillboards::NewBillboardMesh("tree billboard");
            if (mesh == nullptr)
                return;
            node.mesh = mesh->GetInstanceID();
            TreeBillboards::BuildMesh(c, *mesh, node.instances.data(), node.instances.size(), false);
            // The mesh was built without triangles. An impossible sort index forces the
            // SortTriangles call below, which supplies them.
            node.lastSortIndex = -1;
        }
        node.state = 1;
        visible.push_back(&node);
        if (node.sortIndex != node.lastSortIndex)
            TreeBillboards::SortTriangles(c, node, node.sortIndex);
        return;
    }
    for (int32_t i : node.instances)
    {
        TreeInstance& t = instances[size_t(i)];
        const Vector3f X = WorldPosition(c, t);
        const float D2 = (X.x - P.x) * (X.x - P.x) + (X.z - P.z) * (X.z - P.z);
        // Written back into the database for trees of leaves handled singly, including those
        // beyond the far distance; trees in a leaf drawn as one mesh keep their older value.
        t.distanceToCamera = D2;
        if (D2 >= T2)
            continue;
        // Near trees are passed on without a plane test.
        if (D2 < N2)
            meshTrees.push_back(i);
        else if (planeCount == 0 || BoxIntersectsPlanes(TreeCullTree::TreeBounds(c, i), planes, planeCount))
            billboards.push_back(i);
        else
            meshTrees.push_back(i); // dropped by the mesh-tree filter: it is not nearer than N
    }
}
}

// World box of one tree, with widthScale used for both x and z. A height scale of 2 with a
// prototype centre and extent of 3 in y gives a box from 0 to 12 above the tree's position. A tree
// with no prototype gets an empty box at its position.
AABB TreeCullTree::TreeBounds(const TreeCullContext& c, int32_t instance)
{
    const TreeInstance& t = c.database->GetInstances()[size_t(instance)];
    const Vector3f X = WorldPosition(c, t);
    const TreePrototypeData* q = PrototypeOf(*c.database, t);
    if (q == nullptr)
        return AABB(X, Vector3f(0, 0, 0));
    const Vector3f s(t.widthScale, t.heightScale, t.widthScale);
    const Vector3f centre(X.x + s.x * q->boundsCenter.x, X.y + s.y * q->boundsCenter.y, X.z + s.z * q->boundsCenter.z);
    // A negative scale mirrors the centre but must not turn the extent negative.
    const Vector3f extent(std::fabs(s.x * q->boundsExtent.x), std::fabs(s.y * q->boundsExtent.y), std::fabs(s.z * q->boundsExtent.z));
    return AABB(centre, extent);
}

// Numbers the camera's place around the leaf as a 3 by 3 grid seen from above. For a leaf from 0
// to 10 in x and z and a camera at x = 20, z = -5, column 2 and row 6 give 8, whose direction is
// (1, 0, -1).
int TreeCullTree::SortIndex(const TreeCullNode& leaf, const Vector3f& P)
{
    const int column = P.x > leaf.boundsMax.x ? 2 : P.x > leaf.boundsMin.x ? 1 : 0;
    const int row = P.z > leaf.boundsMax.z ? 0 : P.z > leaf.boundsMin.z ? 3 : 6;
    return column + row;
}

// Takes only trees whose prototype has kind 1 and returns null if there are none. The caller owns
// the root; the nodes keep a pointer to the database, which must outlive them.
TreeCullNode* TreeCullTree::Build(TreeDatabase& database, const Vector3f& terrainPosition, const Vector3f& terrainSize, int capacity)
{
    auto* root = new TreeCullNode();
    root->database = &database;
    const auto& instances = database.GetInstances();
    for (size_t i = 0; i < instances.size(); ++i)
        if (const TreePrototypeData* q = PrototypeOf(database, instances[i]); q != nullptr && q->kind == 1)
            root->instances.push_back(int32_t(i));
    if (root->instances.empty())
    {
        delete root;
        return nullptr;
    }
    TreeCullContext c;
    c.database = &database;
    c.terrainPosition = terrainPosition;
    c.terrainSize = terrainSize;
    Split(c, *root, std::max(1, capacity));
    return root;
}

// visibleLeaves goes in as the last call's result and comes out as this one's, so the caller must
// keep it between calls. The other two lists are appended to, not emptied.
void TreeCullTree::Classify(const TreeCullContext& context, TreeCullNode& root, const Plane* planes, int planeCount, const Vector3f& camera,
                            float nearSquared, float farSquared, dynamic_array<TreeCullNode*>& visibleLeaves,
                            dynamic_array<int32_t>& billboards, dynamic_array<int32_t>& meshTrees)
{
    // Marks last time's leaves as candidates for release. Traverse puts those still drawn back to
    // 1, so whatever remains at -1 afterwards was culled, or came near enough to be handled tree
    // by tree.
    for (TreeCullNode* leaf : visibleLeaves)
        if (leaf->state == 1)
            leaf->state = -1;
    dynamic_array<TreeCullNode*> previous(std::move(visibleLeaves));
    visibleLeaves.clear();
    Traverse(context, root, planes, planeCount, camera, nearSquared, farSquared, visibleLeaves, billboards, meshTrees);
    // Leaves not drawn this frame give their meshes back.
    for (TreeCullNode* leaf : previous)
        if (leaf->state == -1)
        {
            leaf->DestroyMesh();
            leaf->state = 0;
        }
}

// ---------------------------------------------------------------------------------------------
// Billboard meshes
// ---------------------------------------------------------------------------------------------
Mesh* TreeBillboards::NewBillboardMesh(const char* name)
{
    auto* mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return nullptr;
    mesh->SetDefaultValues();
    mesh->PostLoadActivate(0);
    mesh->SetHideFlags(61);
    mesh->SetName(name);
    return mesh;
}

// Writes four vertices per tree in list order, so quad k belongs to list[k]; sorting relies on
// that. Without triangles the mesh draws nothing until WriteTriangles has run on it.
void TreeBillboards::BuildMesh(const TreeCullContext& c, Mesh& mesh, const int32_t* list, size_t count, bool withTriangles)
{
    const auto& instances = c.database->GetInstances();
    const auto& prototypes = c.database->GetPrototypeData();
    // A mesh holds at most 65535 vertices; trees beyond that many on one spot are not drawn.
    count = std::min<size_t>(count, kMaxBillboardsPerMesh);
    const size_t n = count * 4;
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    dynamic_array<uint32_t> colors(kMemTempAlloc);
    dynamic_array<float> uv0(kMemTempAlloc), uv1(kMemTempAlloc);
    positions.reserve(n), colors.reserve(n), uv0.reserve(2 * n), uv1.reserve(2 * n);
    bool any = false;
    Vector3f bmin(0, 0, 0), bmax(0, 0, 0);
    for (size_t k = 0; k < count; ++k)
    {
        const TreeInstance& t = instances[size_t(list[k])];
        const TreePrototypeData* q = t.index >= 0 && size_t(t.index) < prototypes.size() ? &prototypes[size_t(t.index)] : nullptr;
        const Vector3f X = WorldPosition(c, t);
        const float sw = t.widthScale * (q ? q->scale.x : 1), sh = t.heightScale * (q ? q->scale.y : 1);
        const float W = q ? q->billboardWidth : 1, H = q ? q->treeHeight : 1, Tp = q ? q->treeTop : 1;
        // The quad is as tall as the larger of height and width, so a crown wider than the tree is
        // tall still fits.
        const float M = std::max(H, W);
        ImposterRect rect;
        if (c.imposter != nullptr)
            rect = c.imposter->GetRect(t.index);
        float channel[4] = {t.color.r / 255.0f * (t.lightmapColor.r / 255.0f), t.color.g / 255.0f * (t.lightmapColor.g / 255.0f),
                            t.color.b / 255.0f * (t.lightmapColor.b / 255.0f), t.color.a / 255.0f * (t.lightmapColor.a / 255.0f)};
        // Alpha is left as it is, and a full channel skips the conversion so that it stays exactly
        // 1.
        if (c.linearColor)
            for (int ch = 0; ch < 3; ++ch)
                channel[ch] = channel[ch] == 1.0f ? 1.0f : GammaToLinearSpace(channel[ch]);
        uint8_t bytes[4];
        for (int ch = 0; ch < 4; ++ch)
            bytes[ch] = uint8_t(std::clamp(channel[ch], 0.0f, 1.0f) * 255.0f + 0.5f);
        const uint32_t packed = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        // Splits the padded height around the tree's position. With H = 10, Tp = 8, W = 14 and sh
        // = 1, M is 14, below is -(2 + 2) = -4 and above is 8 + 2 = 10, 14 in total.
        const float below = -sh * ((H - Tp) + (M - H) / 2), above = sh * (Tp + (M - H) / 2);
        const float corners[4][4] = {{rect.x, -0.5f * sw * M, -0.5f * sw * W, below},
                                     {rect.x + rect.width, -0.5f * sw * M, 0.5f * sw * W, below},
                                     {rect.x, 0.5f * sw * M, -0.5f * sw * W, above},
                                     {rect.x + rect.width, 0.5f * sw * M, 0.5f * sw * W, above}};
        // All four vertices sit at the tree's position; the corner offsets travel in the two UV
        // sets instead, so the quad can be spread out later for the current camera.
        for (const auto& v : corners)
        {
            positions.push_back(X);
            colors.push_back(packed);
            uv0.push_back(v[0]), uv0.push_back(v[1]);
            uv1.push_back(v[2]), uv1.push_back(v[3]);
        }
        // Bounds must come from the tree's size because the vertex positions are bare points. With
        // H = 10 and Tp = 8 the box runs from -2 to 8 around the position.
        const Vector3f centre(X.x, X.y + sh * (Tp - H / 2), X.z);
        const Vector3f extent(std::fabs(0.5f * sw * W), std::fabs(0.5f * sh * H), std::fabs(0.5f * sw * W));
        // The first tree sets the bounds outright; merging it with the zero start values would
        // stretch them to the world origin. An empty list keeps zero bounds.
        bmin = any ? V3Min(bmin, centre - extent) : centre - extent;
        bmax = any ? V3Max(bmax, centre + extent) : centre + extent;
        any = true;
    }
    mesh.Clear(true);
    mesh.SetVertices(positions.data(), n);
    mesh.SetColors32(colors.data(), n);
    mesh.SetUVs(0, uv0.data(), 2, n);
    mesh.SetUVs(1, uv1.data(), 2, n);
    if (withTriangles)
    {
        dynamic_array<int32_t> order(kMemTempAlloc);
        for (size_t k = 0; k < count; ++k)
            order.push_back(int32_t(k));
        WriteTriangles(mesh, order.data(), order.size());
    }
    mesh.SetBounds(AABB((bmin + bmax) * 0.5f, (bmax - bmin) * 0.5f));
}

// Reorders a leaf's billboards from far to near by rewriting only the indices; the vertices stay
// as BuildMesh left them.
void TreeBillboards::SortTriangles(const TreeCullContext& c, TreeCullNode& leaf, int sortIndex)
{
    leaf.lastSortIndex = sortIndex;
    Mesh* mesh = FindObjectOfType<Mesh>(leaf.mesh);
    if (mesh == nullptr)
        return;
    const auto& instances = c.database->GetInstances();
    const Vector3f dir = kSortDirections[std::clamp(sortIndex, 0, 8)];
    dynamic_array<std::pair<float, int32_t>> keyed(kMemTempAlloc);
    // The key grows towards the camera, so ascending order puts the farthest first. The paired
    // number is the place in the leaf's list, which is also the quad number.
    for (size_t k = 0; k < leaf.instances.size(); ++k)
        keyed.push_back({Dot(dir, instances[size_t(leaf.instances[k])].position), int32_t(k)});
    // For index 4 all keys are zero and list order stands. The stable sort likewise keeps list
    // order among equal keys.
    if (sortIndex != 4)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    dynamic_array<int32_t> order(kMemTempAlloc);
    for (const auto& p : keyed)
        order.push_back(p.second);
    WriteTriangles(*mesh, order.data(), order.size());
}

// The spare fourth components carry the two angle factors: squash goes with the up vector and the
// vertical offset with the position.
void TreeBillboards::SetCameraProperties(Shaders::ShaderPropertySheet& s, const TreeImposter& imposter, const Vector3f& P, float T2)
{
    float verticalOffset = 0, squash = 1;
    imposter.GetAngleFactors(verticalOffset, squash);
    const Matrix4x4f& m = imposter.GetCameraToWorld();
    s.Clear(true);
    s.ReserveProperties(5);
    const Vector3f right = m.GetAxisX(), up = m.GetAxisY(), front = m.GetAxisZ();
    s.SetVector(ShaderPropertyID("_TreeBillboardCameraRight"), Shaders::Vector4f{right.x, right.y, right.z, 0}, false);
    s.SetVector(ShaderPropertyID("_TreeBillboardCameraUp"), Shaders::Vector4f{up.x, up.y, up.z, squash}, false);
    s.SetVector(ShaderPropertyID("_TreeBillboardCameraFront"), Shaders::Vector4f{front.x, front.y, front.z, 0}, false);
    s.SetVector(ShaderPropertyID("_TreeBillboardCameraPos"), Shaders::Vector4f{P.x, P.y, P.z, verticalOffset}, false);
    s.SetVector(ShaderPropertyID("_TreeBillboardDistances"), Shaders::Vector4f{T2, 0, 0, 0}, false);
    // The hash has to follow the last property, since it covers the sheet's contents.
    s.ComputeHash();
}

void TreeBillboards::DrawMesh(Mesh* mesh, Material* material, int layer, IntermediateRendererList* list,
                              const Shaders::ShaderPropertySheet* sheet)
{
    if (mesh == nullptr || material == nullptr || list == nullptr)
        return;
    // The vertices are already in world space, so the matrix adds no placement of its own. The
    // property sheet is optional.
    MeshIntermediateRenderer* r = MeshIntermediateRenderer::Create(Matrix4x4f(), mesh, material->GetInstanceID(), layer, 1, true, 0, list);
    if (r != nullptr && sheet != nullptr)
        r->SetPropertyBlock(*sheet);
}

// Releases the leaf meshes and the separate list mesh while the tree itself stays usable. Visible
// leaves are enough, because Classify has already freed the others.
void TreeBillboards::DestroyMeshes(dynamic_array<TreeCullNode*>& visibleLeaves, InstanceID& listMesh)
{
    for (TreeCullNode* leaf : visibleLeaves)
    {
        leaf->DestroyMesh();
        // Back to 0 so that the next Traverse builds a new mesh instead of relying on the one just
        // destroyed.
        leaf->state = 0;
    }
    visibleLeaves.clear();
    if (Mesh* m = FindObjectOfType<Mesh>(listMesh))
        DestroyObjectImmediate(m);
    listMesh = 0;
}
