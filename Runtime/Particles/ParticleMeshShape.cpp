// Mesh shapes of the shape module: the triangle table of the resolved mesh (sorted by area), the
// counted hold on the mesh's geometry around an update, and sampling at a vertex, on an edge or
// inside a triangle.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Particles/ParticleModules.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"

// The node that registers the system with a mesh is a heap object owned here. It exists from
// construction on, so the code below calls Unlink on it without a null check.
ShapeMeshSampling::ShapeMeshSampling() : triangles(kMemParticles), userNode(new MeshUserNode()) {}

ShapeMeshSampling::~ShapeMeshSampling()
{
    // The node has to leave the mesh's user list before it is deleted, or the list would keep
    // pointing at freed memory.
    userNode->Unlink();
    delete userNode;
    if (meshData != nullptr)
        meshData->Release();
    delete skinning;
}

// A copy gets a node of its own and no mesh, hold, pose or triangles. It must resolve its mesh
// through RefreshMesh before it can be sampled.
ShapeMeshSampling::ShapeMeshSampling(const ShapeMeshSampling&) : ShapeMeshSampling() {}

ShapeMeshSampling& ShapeMeshSampling::operator=(const ShapeMeshSampling& other)
{
    // Self-assignment has to leave here, because the lines below would throw away the object's own
    // mesh, hold and table.
    if (this == &other)
        return *this;
    // Run-time state is never copied: the target starts afresh.
    userNode->Unlink();
    if (meshData != nullptr)
        meshData->Release();
    meshData = nullptr;
    delete skinning;
    skinning = nullptr;
    mesh = nullptr;
    boxCentre = boxExtent = Vector3f(0, 0, 0);
    triangles.clear();
    totalArea = 0.0f;
    return *this;
}

void ShapeModule::LeaveMeshUsers() { sampling.userNode->Unlink(); }

// Resolves the mesh for the current shape type, registers the owner as its user and rebuilds the
// table. The material index is clamped to the new mesh before BuildTriangleTable picks a sub-mesh
// with it. BuildTriangleTable may set the mesh back to null, so a caller has to test it again, as
// PrepareMeshSampling does.
void ShapeModule::RefreshMesh(Object* owner)
{
    ShapeMeshSampling& s = sampling;
    s.mesh = nullptr;
    AABB box;
    if (type == kShapeMeshRenderer)
    {
        if (MeshRenderer* r = meshRenderer)
        {
            s.mesh = r->GetCachedMesh();
            box = r->GetWorldAABB();
        }
    }
    else if (type == kShapeSkinnedMeshRenderer)
    {
        if (SkinnedMeshRenderer* r = skinnedMeshRenderer)
        {
            s.mesh = r->GetMesh();
            box = r->GetWorldAABB();
        }
    }
    else if (Mesh* m = mesh)
    {
        s.mesh = m;
        box = m->GetBounds();
    }
    s.boxCentre = s.mesh != nullptr ? box.m_Center : Vector3f(0, 0, 0);
    s.boxExtent = s.mesh != nullptr ? box.m_Extent : Vector3f(0, 0, 0);
    if (s.mesh != nullptr)
    {
        s.userNode->user = owner;
        s.mesh->AddObjectUser(*s.userNode);
        ClampMeshMaterialIndex();
    }
    BuildTriangleTable();
}

void ShapeModule::ClampMeshMaterialIndex()
{
    if (sampling.mesh == nullptr)
        return;
    // With three sub-meshes an index of 7 becomes 2. The inner max keeps the upper bound at 0 for
    // a mesh without sub-meshes, since std::clamp needs its bounds in order.
    const int subMeshes = int(std::min<size_t>(sampling.mesh->GetSubMeshCount(), size_t(INT32_MAX)));
    meshMaterialIndex = std::clamp(meshMaterialIndex, 0, std::max(subMeshes - 1, 0));
}

namespace
{
// Clamped to 0..1, times 255, plus a half, truncated (NaN reads as 0).
uint32_t ToByte(float v) { return !(v > 0.0f) ? 0u : v >= 1.0f ? 255u : uint32_t(v * 255.0f + 0.5f); }

// The row colour of sub-mesh i: the "_Color" of the renderer's material in slot i when mesh
// colours are used on a renderer shape, else white.
uint32_t SubMeshColor(const ShapeModule& shape, size_t i)
{
    const Renderer* renderer = nullptr;
    if (shape.useMeshColors && shape.type == kShapeMeshRenderer)
        renderer = shape.meshRenderer.Get();
    else if (shape.useMeshColors && shape.type == kShapeSkinnedMeshRenderer)
        renderer = shape.skinnedMeshRenderer.Get();
    Material* material = renderer != nullptr && i <= size_t(INT32_MAX) ? renderer->GetMaterial(int(i)) : nullptr;
    if (material == nullptr)
        return 0xFFFFFFFFu;
    static const FastPropertyName kColor = ShaderPropertyID("_Color");
    const auto c = material->GetColor(kColor);
    // The x component goes into the lowest byte and w into the highest: (1, 0.5, 0, 1) packs to
    // 0xFF0080FF.
    return ToByte(c.x) | ToByte(c.y) << 8 | ToByte(c.z) << 16 | ToByte(c.w) << 24;
}

// Vertex colours stand in for the row colour only when they are wanted and the mesh has them.
bool UsesVertexColors(const ShapeModule& shape)
{
    if (!shape.useMeshColors || shape.sampling.meshData == nullptr)
        return false;
    const ChannelInfo& cc = shape.sampling.meshData->m_VertexData.GetChannel(kShaderChannelColor);
    return cc.format == kChannelFormatColor && cc.dimension >= 4;
}
} // namespace

// Gathers the triangles of the chosen sub-meshes with their area and row colour, and the sum of
// the areas that SampleSurface scales its random target by. One sub-mesh that cannot be sampled
// empties the table and drops the mesh, so a partly filled table is never left behind.
void ShapeModule::BuildTriangleTable()
{
    ShapeMeshSampling& s = sampling;
    s.triangles.clear();
    s.totalArea = 0.0f;
    if (s.mesh == nullptr)
        return;
    Mesh& m = *s.mesh;
    const size_t subMeshes = m.GetSubMeshCount();
    const size_t firstSub = useMeshMaterialIndex ? size_t(std::max(meshMaterialIndex, 0)) : 0;
    // With useMeshMaterialIndex the range holds one sub-mesh, for example [2, 3) for index 2. If
    // the mesh has no sub-meshes the end is 0 and the loop does not run.
    const size_t endSub = useMeshMaterialIndex ? std::min(firstSub + 1, subMeshes) : subMeshes;
    const uint32_t vertexCount = m.GetVertexCount();
    StrideIterator<Vector3f> positions = m.GetChannelIterator<Vector3f>(kShaderChannelVertex, kChannelFormatFloat, 3);
    if (positions.IsNull())
    {
        s.mesh = nullptr;
        return;
    }
    dynamic_array<uint32_t> list(kMemTempAlloc);
    for (size_t i = firstSub; i < endSub; ++i)
    {
        const SubMesh& sub = m.GetSubMesh(i);
        const uint16_t* indices = m.GetSubMeshIndexData(i);
        if (indices == nullptr || (sub.topology != kPrimitiveTriangles && sub.topology != kPrimitiveTriangleStrip))
        {
            // Lines, points or missing indices: the whole mesh cannot be sampled.
            s.mesh = nullptr;
            s.triangles.clear();
            s.totalArea = 0.0f;
            return;
        }
        const uint32_t rowColor = SubMeshColor(*this, i);
        list.clear();
        Mesh::SubMeshToTriangles(indices, sub.indexCount, sub.topology, list);
        for (size_t t = 0; t + 2 < list.size(); t += 3)
        {
            const uint32_t a = list[t], b = list[t + 1], c = list[t + 2];
            // ShapeTriangle stores 16-bit indices, so a larger index would be cut to the wrong
            // vertex. The test against vertexCount keeps the position reads below inside the mesh.
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount || a > 0xFFFF || b > 0xFFFF || c > 0xFFFF)
                continue;
            // A strip's degenerate triangles only join its rows; a list is taken as stored.
            if (sub.topology == kPrimitiveTriangleStrip && (a == b || b == c || a == c))
                continue;
            // Half the length of the cross product of two edges: a right angle between sides of 3
            // and 4 gives an area of 6.
            const float area = 0.5f * Magnitude(Cross(positions[b] - positions[a], positions[c] - positions[a]));
            s.triangles.push_back(ShapeTriangle{rowColor, area, {uint16_t(a), uint16_t(b), uint16_t(c)}});
            s.totalArea += area;
        }
    }
    // With the largest triangles first, the running sum in SampleSurface usually reaches its
    // target after few rows. The stable sort keeps mesh order among equal areas, so the same
    // random sequence picks the same triangles.
    std::stable_sort(s.triangles.begin(), s.triangles.end(), &ShapeTriangle::LargerArea);
}

namespace
{
// The renderer's pose relative to the system, or null when its mesh cannot be skinned (no bind
// poses or influences, influences naming missing bones, no bone matrices): it is then sampled
// unskinned.
ParticleSkinningData* BuildSkinningData(SkinnedMeshRenderer& renderer, Mesh& mesh, const Matrix4x4f& worldToSystem)
{
    SharedMeshData& shared = mesh.GetSharedData();
    const int bones = int(shared.m_BindPose.size());
    if (bones == 0 || shared.m_Skin.size() < mesh.GetVertexData().GetVertexCount() || !mesh.CheckBoneIndices(bones))
        return nullptr;
    auto* data = new ParticleSkinningData();
    data->boneMatrices.resize_uninitialized(size_t(bones));
    if (!renderer.GetBoneMatrices(data->boneMatrices.data(), bones))
    {
        delete data;
        return nullptr;
    }
    for (int i = 0; i < bones; ++i)
    {
        // The products act from right to left: bind pose, then the bone's matrix, then
        // worldToSystem. The result goes through a local, since the entry being replaced is also
        // an input.
        Matrix4x4f toSystem, skin;
        MultiplyMatrix4x4(worldToSystem, data->boneMatrices[size_t(i)], toSystem);
        MultiplyMatrix4x4(toSystem, shared.m_BindPose[size_t(i)], skin);
        data->boneMatrices[size_t(i)] = skin;
    }
    data->bonesPerVertex = 4;
    // This pointer is borrowed from the mesh's shared data and is not freed with the pose. It may
    // be used only while that data is alive, which is why PrepareMeshSampling takes its hold
    // before building the pose.
    data->influences = shared.m_Skin.data();
    return data;
}
} // namespace

void ShapeModule::PrepareMeshSampling(Object* owner, const Matrix4x4f& worldToSystem)
{
    ShapeMeshSampling& s = sampling;
    // A held meshData means an update is already prepared, so a second call neither takes another
    // hold nor rebuilds the pose. Each successful prepare needs one ReleaseMeshSampling.
    if (!IsMeshType() || s.meshData != nullptr)
        return;
    // If the renderer has gone, the cached mesh must not be sampled any longer. Clearing it also
    // sends the code through RefreshMesh, which finds no renderer and leaves the mesh null.
    if ((type == kShapeMeshRenderer && meshRenderer.Get() == nullptr) ||
        (type == kShapeSkinnedMeshRenderer && skinnedMeshRenderer.Get() == nullptr))
    {
        s.mesh = nullptr;
        s.boxCentre = s.boxExtent = Vector3f(0, 0, 0);
    }
    if (s.mesh == nullptr)
        RefreshMesh(owner);
    if (s.mesh == nullptr)
        return;
    s.meshData = s.mesh->AcquireSharedMeshData();
    // The skinned pose of this update: samples follow the renderer's bones as they are now.
    if (type == kShapeSkinnedMeshRenderer)
        if (SkinnedMeshRenderer* r = skinnedMeshRenderer)
            s.skinning = BuildSkinningData(*r, *s.mesh, worldToSystem);
}

void ShapeModule::ReleaseMeshSampling()
{
    // Clearing both pointers after giving up the hold lets the next PrepareMeshSampling run in
    // full and makes a second release harmless.
    if (sampling.meshData != nullptr)
        sampling.meshData->Release();
    sampling.meshData = nullptr;
    delete sampling.skinning;
    sampling.skinning = nullptr;
}

void ShapeModule::FetchVertex(uint32_t v, Vector3f& position, Vector3f& normal, uint32_t& color) const
{
    // Needs a held meshData and an index inside the mesh. A channel that is absent or has another
    // format reads as zero, or white for colour. A zero normal later gives the particle a zero
    // direction in ApplyToParticle.
    const VertexData& data = sampling.meshData->m_VertexData;
    const ChannelInfo& pc = data.GetChannel(kShaderChannelVertex);
    const ChannelInfo& nc = data.GetChannel(kShaderChannelNormal);
    const ChannelInfo& cc = data.GetChannel(kShaderChannelColor);
    position = pc.format == kChannelFormatFloat && pc.dimension >= 3 ? data.MakeStrideIterator<Vector3f>(kShaderChannelVertex)[v]
                                                                       : Vector3f(0, 0, 0);
    normal = nc.format == kChannelFormatFloat && nc.dimension >= 3 ? data.MakeStrideIterator<Vector3f>(kShaderChannelNormal)[v]
                                                                     : Vector3f(0, 0, 0);
    color = cc.format == kChannelFormatColor && cc.dimension >= 4 ? data.MakeStrideIterator<uint32_t>(kShaderChannelColor)[v] : 0xFFFFFFFFu;
    if (const ParticleSkinningData* skin = sampling.skinning)
    {
        // The weighted sum of the vertex's bone matrices: the position through all of it, the
        // normal through its 3x3 part (not renormalised).
        const BoneInfluence& b = skin->influences[v];
        Matrix4x4f m;
        for (int e = 0; e < 16; ++e)
            m.m_Data[e] = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            // The cast turns a negative bone index into a huge one, so a single comparison rejects
            // both ends of the range.
            if (b.weight[k] == 0.0f || uint32_t(b.boneIndex[k]) >= skin->boneMatrices.size())
                continue;
            const Matrix4x4f& bone = skin->boneMatrices[size_t(b.boneIndex[k])];
            for (int e = 0; e < 16; ++e)
                m.m_Data[e] += b.weight[k] * bone.m_Data[e];
        }
        position = m.MultiplyPoint3(position);
        normal = m.MultiplyVector3(normal);
    }
}

void ShapeModule::SampleVertex(Vector3f& position, Vector3f& normal, uint32_t& color)
{
    const size_t rows = sampling.triangles.size();
    // Picks one of the triangle corners, so a vertex shared by several triangles is drawn more
    // often. With 10 rows there are 30 corners, and 17 means row 5, corner 2. The table must not
    // be empty, which PlaceParticles checks.
    const uint32_t k = uint32_t(random.NextUInt() % uint32_t(3 * rows));
    const ShapeTriangle& row = sampling.triangles[k / 3];
    FetchVertex(row.index[k % 3], position, normal, color);
    if (!UsesVertexColors(*this))
        color = row.color;
}

void ShapeModule::SampleSurface(bool onEdge, Vector3f& position, Vector3f& normal, uint32_t& color)
{
    const ShapeMeshSampling& s = sampling;
    // Chooses a row with a chance proportional to its area. With areas 6, 3 and 1 and a random
    // value of 0.3 the target is 7: the sum goes 6, then 9, so the second row is taken.
    const float target = (1.0f - random.NextFloat()) * s.totalArea;
    // The areas were totalled before sorting, so rounding can leave this sum just short of the
    // target. The first and largest row then serves as the result.
    const ShapeTriangle* row = &s.triangles[0];
    float sum = 0.0f;
    for (const ShapeTriangle& t : s.triangles)
    {
        sum += t.area;
        if (sum >= target)
        {
            row = &t;
            break;
        }
    }
    Vector3f p[3], n[3];
    uint32_t c[3];
    for (int k = 0; k < 3; ++k)
        FetchVertex(row->index[k], p[k], n[k], c[k]);
    float b1 = random.NextFloat(), b2 = random.NextFloat();
    // Points beyond the diagonal are folded back into the triangle, which keeps the spread even
    // and all weights from going negative: 0.7 and 0.6 become 0.3 and 0.4, leaving 0.3 for the
    // third corner.
    if (b1 + b2 > 1.0f)
    {
        b1 = 1.0f - b1;
        b2 = 1.0f - b2;
    }
    const float b3 = 1.0f - b1 - b2;
    float w[3] = {b1, b2, b3};
    // One corner loses its weight and the other two get half of it each, so the sum stays 1 and
    // the point lies on their edge. Dropping the middle one of (0.3, 0.4, 0.3) gives (0.5, 0,
    // 0.5).
    if (onEdge)
    {
        const uint32_t u = random.NextUInt();
        if (u & 1u)
            w[0] = b1 + b2 * 0.5f, w[1] = 0.0f, w[2] = b3 + b2 * 0.5f;
        else if (u & 2u)
            w[0] = 0.0f, w[1] = b2 + b1 * 0.5f, w[2] = b3 + b1 * 0.5f;
        else
            w[0] = b1 + b3 * 0.5f, w[1] = b2 + b3 * 0.5f, w[2] = 0.0f;
    }
    position = p[0] * w[0] + p[1] * w[1] + p[2] * w[2];
    normal = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
    if (!UsesVertexColors(*this))
    {
        color = row->color;
        return;
    }
    color = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        float v = 0.0f;
        for (int k = 0; k < 3; ++k)
            v += w[k] * (float((c[k] >> shift) & 0xFFu) / 255.0f);
        // The weights can add up to slightly more than 1 through rounding. Without the clamp a
        // full channel could spill into the next byte.
        v = std::clamp(v, 0.0f, 1.0f);
        color |= uint32_t(v * 255.0f + 0.5f) << shift;
    }
}
