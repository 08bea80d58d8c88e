/*
 * Turns render mesh data into cooked collision meshes for the physics kit and keeps the unscaled
 * results shared by mesh ID. An installed provider fills a CollisionMeshSource; extraction checks
 * it and reduces it to welded positions and a triangle list, cooking writes the kit's bytes to a
 * MemoryStream, and the kit builds a convex or triangle object from them. The provider and query
 * pointers and the two caches are global to the process. A provider must be set before a shared
 * mesh can be built, and a changed mesh has to be invalidated by ID, since the cache does not look
 * at its contents.
 */
#include "Runtime/Physics/CollisionMesh.h"

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Physics/PhysicsManager.h"

namespace
{
CollisionMeshProvider g_Provider = nullptr;

// The topology value indexes the table directly, so the order of the names must match the values
// of the topology constants. Values outside 0 to 5 get a fallback name.
const char* TopologyName(int topology)
{
    static const char* names[] = {"Triangles", "TriangleStrip", "Quads", "Lines", "LineStrip", "Points"};
    return topology >= 0 && topology <= 5 ? names[topology] : "Unknown type";
}

void ReportMeshError(const std::string& text, const CollisionMeshSource& mesh)
{
    ReportLogMessage((text + " " + DescribeMeshForMessage(mesh)).c_str(), 0, "", 0, kLogModeError, mesh.instanceID);
}
}

void SetCollisionMeshProvider(CollisionMeshProvider provider) { g_Provider = provider; }

namespace
{
CachedCollisionMeshQuery g_CachedQuery = nullptr;
}

void SetCachedCollisionMeshQuery(CachedCollisionMeshQuery query) { g_CachedQuery = query; }

// ID 0 stands for no mesh. That, or no installed query, gives a null CookedMesh; nothing is cooked
// here.
CookedMesh GetCachedCollisionMesh(InstanceID mesh, bool convex)
{
    return mesh != 0 && g_CachedQuery ? g_CachedQuery(mesh, convex) : CookedMesh();
}

// When the ID is 0 or no provider is set, out is left untouched, so read it only after a true
// result.
bool GetCollisionMeshSource(InstanceID mesh, CollisionMeshSource& out)
{
    return mesh != 0 && g_Provider && g_Provider(mesh, out);
}

// Incomplete trailing primitives are dropped by the integer division: 10 triangle indices count as
// 3. A quad counts as two triangles, so 8 quad indices give 8 / 4 * 2 = 4. Strips count their
// degenerate triangles too, which extraction skips, so the extracted total can be lower.
uint32_t CollisionMeshSource::PrimitiveCount() const
{
    uint32_t n = 0;
    for (const CollisionSubMesh& s : subMeshes)
        switch (s.topology)
        {
        case kTopologyTriangles: n += s.indexCount / 3; break;
        case kTopologyTriangleStrip: n += s.indexCount >= 2 ? s.indexCount - 2 : 0; break;
        case kTopologyQuads: n += s.indexCount / 4 * 2; break;
        case kTopologyLines: n += s.indexCount / 2; break;
        case kTopologyLineStrip: n += s.indexCount >= 1 ? s.indexCount - 1 : 0; break;
        default: n += s.indexCount; break;
        }
    return n;
}

// ---------------------------------------------------------------------------------------
// MemoryStream
// ---------------------------------------------------------------------------------------
MemoryStream::MemoryStream(uint32_t capacity) : m_Owns(true), m_Capacity(capacity)
{
    if (capacity)
        m_Buffer = static_cast<uint8_t*>(MemAlloc(capacity, 16, kMemFile, 0, __FILE__, __LINE__));
}

// Wraps the caller's bytes without copying, so they must outlive the stream. The const_cast holds
// because Write refuses a stream that does not own its buffer and the destructor does not free it.
MemoryStream::MemoryStream(const uint8_t* data, uint32_t length)
    : m_Owns(false), m_Length(length), m_Capacity(length), m_Buffer(const_cast<uint8_t*>(data))
{
}

MemoryStream::~MemoryStream()
{
    if (m_Owns && m_Buffer)
        MemFree(m_Buffer, kMemFile);
}

// All or nothing: returns count, or 0 for a wrapped buffer, an empty write or a size beyond 32
// bits. src must not point into this stream, because growing frees the old buffer before src is
// copied.
uint32_t MemoryStream::Write(const void* src, uint32_t count)
{
    if (!m_Owns || count == 0)
        return 0;
    // The sum is taken in 64 bits so that it cannot wrap. A write that would fill the buffer
    // exactly also grows it.
    if ((uint64_t)m_Length + count >= m_Capacity)
    {
        // Small writes add 4096 bytes, larger ones twice their size, so the new block always has
        // room for count. Writing 10000 bytes to a stream of capacity 0 allocates 20000.
        uint64_t growth = count <= 4096 ? 4096 : 2ull * count;
        uint64_t capacity = (uint64_t)m_Capacity + growth;
        if (capacity > 0xFFFFFFFFull)
            return 0;
        auto* fresh = static_cast<uint8_t*>(MemAlloc((size_t)capacity, 16, kMemFile, 0, __FILE__, __LINE__));
        if (m_Length)
            memcpy(fresh, m_Buffer, m_Length);
        if (m_Buffer)
            MemFree(m_Buffer, kMemFile);
        m_Buffer = fresh;
        m_Capacity = (uint32_t)capacity;
    }
    memcpy(m_Buffer + m_Length, src, count);
    m_Length += count;
    return count;
}

// Reads may come up short: with 10 bytes written and 8 already read, asking for 5 copies 2 and
// returns 2. The position therefore never passes m_Length and the subtraction cannot underflow.
uint32_t MemoryStream::Read(void* dst, uint32_t count)
{
    // Only the bytes written count: the rest of the capacity is uninitialised.
    uint32_t available = m_Length - m_ReadPosition;
    uint32_t n = count < available ? count : available;
    if (n)
        memcpy(dst, m_Buffer + m_ReadPosition, n);
    m_ReadPosition += n;
    return n;
}

// ---------------------------------------------------------------------------------------
// Extraction and cooking
// ---------------------------------------------------------------------------------------
std::string DescribeMeshForMessage(const CollisionMeshSource& mesh)
{
    return std::string(", Mesh asset path \"\" Mesh name \"") + (mesh.name ? mesh.name : "") + "\"";
}

// On success, vertices holds the distinct positions, indices refers to them three per triangle,
// and remap gives the welded index for each source vertex. On failure the outputs may be partly
// filled and must be ignored. An empty mesh fails silently; the other failures are logged against
// the mesh.
bool ExtractCollisionMeshData(const CollisionMeshSource& mesh, std::vector<Vector3f>& vertices, std::vector<uint16_t>& indices,
                              std::vector<uint16_t>& remap)
{
    if (mesh.vertexCount == 0 || !mesh.vertices)
        return false;
    if (!mesh.readable)
    {
        ReportMeshError("CollisionMeshData couldn't be created because the mesh has been marked as non-accessible.", mesh);
        return false;
    }
    // Exactly 65536 vertices still fit, as the highest index is then 65535.
    if (mesh.vertexCount > 65536)
    {
        ReportMeshError("Failed to extract collision data: the mesh has more vertices than 16-bit indices can address.", mesh);
        return false;
    }
    vertices.assign(mesh.vertices, mesh.vertices + mesh.vertexCount);
    indices.clear();
    for (size_t s = 0; s < mesh.subMeshes.size(); ++s)
    {
        const CollisionSubMesh& sub = mesh.subMeshes[s];
        if (!sub.indices)
        {
            ReportMeshError(FormatLogString("Failed getting triangles. Submesh %u has no indices.", (unsigned)s), mesh);
            return false;
        }
        if (sub.topology == kTopologyTriangles)
            indices.insert(indices.end(), sub.indices, sub.indices + sub.indexCount / 3 * 3);
        else if (sub.topology == kTopologyTriangleStrip)
        {
            const uint16_t* p = sub.indices;
            for (uint32_t k = 0; k + 2 < sub.indexCount; ++k)
            {
                // Strips repeat indices to join separate runs; those triangles have no area. The
                // test compares indices, not positions.
                if (p[k] == p[k + 1] || p[k] == p[k + 2] || p[k + 1] == p[k + 2])
                    continue;
                // Winding alternates along a strip, so odd triangles swap their first two indices
                // to keep one facing. Strip 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3).
                if (k % 2 == 0)
                    indices.insert(indices.end(), {p[k], p[k + 1], p[k + 2]});
                else
                    indices.insert(indices.end(), {p[k + 1], p[k], p[k + 2]});
            }
        }
        else
        {
            std::string text = FormatLogString(
                "Failed to extract collision data: Submesh %u uses unsupported primitive type \"%s\". Please use either \"%s\" or \"%s\".",
                (unsigned)s, TopologyName(sub.topology), "TriangleStrip", "Triangles");
            if (sub.topology == kTopologyQuads)
                text += " Please make sure you have unchecked \"Keep Quads\" on your model's Import Settings.";
            ReportMeshError(text, mesh);
            return false;
        }
    }
    // Indices from outside data are checked before they are used.
    for (uint16_t i : indices)
        if (i >= mesh.vertexCount)
        {
            // This must come before the remapping below, where each index is used to look up
            // remap, which has just vertexCount entries.
            ReportMeshError("Failed to extract collision data: a triangle index is out of range.", mesh);
            return false;
        }
    // Weld exactly equal positions (bit patterns), first occurrence kept.
    struct Key
    {
        // Comparing bits makes equality match the hash: 0.0 and -0.0 stay separate vertices, while
        // NaNs with identical bits weld.
        uint32_t x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct KeyHash
    {
        size_t operator()(const Key& k) const { return (k.x * 73856093u) ^ (k.y * 19349663u) ^ (k.z * 83492791u); }
    };
    std::unordered_map<Key, uint16_t, KeyHash> seen;
    std::vector<Vector3f> welded;
    remap.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        Key k;
        memcpy(&k.x, &vertices[i].x, 4);
        memcpy(&k.y, &vertices[i].y, 4);
        memcpy(&k.z, &vertices[i].z, 4);
        // For positions A, B, A the third emplace finds the existing entry, so welded is A, B and
        // remap is 0, 1, 0; a triangle index of 2 then becomes 0.
        auto [it, inserted] = seen.emplace(k, (uint16_t)welded.size());
        if (inserted)
            welded.push_back(vertices[i]);
        remap[i] = it->second;
    }
    for (uint16_t& i : indices)
        i = remap[i];
    vertices.swap(welded);
    return true;
}

// Appends the cooked bytes to stream. The scale matrix is applied only when transformBits is
// nonzero. Convex cooking uses the points alone, yet the mesh's indices must still pass
// extraction.
bool CookCollisionMesh(const CollisionMeshSource& mesh, bool convex, const Matrix3x3f& scale, int transformBits, MemoryStream& stream)
{
    PhysicsKit::Physics* kit = GetPhysicsKit();
    std::vector<Vector3f> vertices;
    std::vector<uint16_t> indices, remap;
    if (!kit || !ExtractCollisionMeshData(mesh, vertices, indices, remap))
        return false;
    std::vector<PhysicsKit::Vec3> points(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        Vector3f v = vertices[i];
        if (transformBits != 0)
            v = Vector3f(scale.Get(0, 0) * v.x + scale.Get(0, 1) * v.y + scale.Get(0, 2) * v.z,
                         scale.Get(1, 0) * v.x + scale.Get(1, 1) * v.y + scale.Get(1, 2) * v.z,
                         scale.Get(2, 0) * v.x + scale.Get(2, 1) * v.y + scale.Get(2, 2) * v.z);
        points[i] = {v.x, v.y, v.z};
    }
    std::vector<uint8_t> bytes;
    bool ok;
    if (convex)
    {
        PhysicsKit::ConvexMeshDesc desc;
        desc.points = points.data();
        desc.pointCount = (uint32_t)points.size();
        desc.vertexLimit = 256;
        ok = kit->CookConvexMesh(desc, bytes);
    }
    else
    {
        std::vector<uint32_t> triangles(indices.begin(), indices.end());
        PhysicsKit::TriangleMeshDesc desc;
        desc.points = points.data();
        desc.pointCount = (uint32_t)points.size();
        desc.triangles = triangles.data();
        desc.triangleCount = (uint32_t)(triangles.size() / 3);
        // Bit 4 flips the triangles' facing: transformBits 5 flips, 3 does not. The convex branch
        // has no counterpart.
        desc.flipNormals = (transformBits & 4) != 0;
        ok = kit->CookTriangleMesh(desc, bytes);
    }
    // Write returns 0 when it fails, so a short count turns the cook into a failure.
    if (ok && !bytes.empty())
        ok = stream.Write(bytes.data(), (uint32_t)bytes.size()) == bytes.size();
    return ok;
}

// At most one of the two pointers is set, chosen by convex; both stay null without a kit.
CookedMesh CreateMeshFromCookedBytes(bool convex, const uint8_t* bytes, uint32_t length)
{
    CookedMesh out;
    PhysicsKit::Physics* kit = GetPhysicsKit();
    if (!kit)
        return out;
    if (convex)
        out.convex = kit->CreateConvexMesh(bytes, length);
    else
        out.triangles = kit->CreateTriangleMesh(bytes, length);
    return out;
}

// Builds a new object on each call and does not enter it in the shared cache.
CookedMesh CreateCookedMeshFromMesh(const CollisionMeshSource& mesh, bool convex, const Matrix3x3f& scale, int transformBits)
{
    MemoryStream stream;
    if (!CookCollisionMesh(mesh, convex, scale, transformBits, stream))
        return CookedMesh();
    std::vector<uint8_t> bytes(stream.GetLength());
    stream.Read(bytes.data(), (uint32_t)bytes.size());
    return CreateMeshFromCookedBytes(convex, bytes.data(), (uint32_t)bytes.size());
}

namespace
{
// Convex and triangle versions live in separate maps, so one mesh ID can have both at once.
std::map<InstanceID, CookedMesh>& SharedMeshes(bool convex)
{
    static std::map<InstanceID, CookedMesh> s_Triangle, s_Convex;
    return convex ? s_Convex : s_Triangle;
}
// Resetting the entry after the release keeps it from holding pointers whose reference has been
// given up.
void Release(CookedMesh& m)
{
    if (m.triangles)
        m.triangles->Release();
    if (m.convex)
        m.convex->Release();
    m = CookedMesh();
}
}

// The cache keeps the reference and adds none for the caller, so the result must not be released
// by the caller. Failures are not stored, which means the next call tries again.
CookedMesh GetSharedCookedMesh(InstanceID mesh, bool convex)
{
    auto& cache = SharedMeshes(convex);
    auto it = cache.find(mesh);
    if (it != cache.end())
        return it->second;
    CollisionMeshSource source;
    if (!GetCollisionMeshSource(mesh, source))
        return CookedMesh();
    CookedMesh cooked = CreateCookedMeshFromMesh(source, convex, Matrix3x3f(), 0);
    if (!cooked.IsNull())
        cache[mesh] = cooked;
    return cooked;
}

// Drops both versions, so the next request cooks from the provider's current data. An ID that was
// never cached is ignored.
void InvalidateSharedCookedMesh(InstanceID mesh)
{
    for (bool convex : {false, true})
    {
        auto& cache = SharedMeshes(convex);
        auto it = cache.find(mesh);
        if (it != cache.end())
        {
            Release(it->second); // shapes hold their own reference
            cache.erase(it);
        }
    }
}

// The maps are emptied but stay usable; later requests fill them again.
void ReleaseAllSharedCookedMeshes()
{
    for (bool convex : {false, true})
    {
        for (auto& [id, m] : SharedMeshes(convex))
            Release(m);
        SharedMeshes(convex).clear();
    }
}
