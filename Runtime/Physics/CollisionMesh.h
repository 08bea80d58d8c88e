// Collision meshes: extraction of welded collision data from mesh data, the memory stream the
// cooking writes into, cooking into the kit's byte format and kit meshes from cooked bytes.
// The mesh module hands its data in through CollisionMeshSource (the engine's Mesh is not
// reached directly, so this module does not depend on it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/ObjectDefines.h"

namespace PhysicsKit
{
class TriangleMesh;
class ConvexMesh;
}

enum MeshTopology
{
    kTopologyTriangles = 0,
    kTopologyTriangleStrip = 1,
    kTopologyQuads = 2,
    kTopologyLines = 3,
    kTopologyLineStrip = 4,
    kTopologyPoints = 5,
};

struct CollisionSubMesh
{
    int topology = kTopologyTriangles;
    const uint16_t* indices = nullptr; // null: the sub-mesh has no index data
    uint32_t indexCount = 0;
};

// What the collision code reads of a mesh.
struct CollisionMeshSource
{
    InstanceID instanceID = 0;
    const char* name = "";
    bool readable = true;
    const Vector3f* vertices = nullptr;
    uint32_t vertexCount = 0;
    std::vector<CollisionSubMesh> subMeshes;
    uint32_t PrimitiveCount() const;
};

// Mesh instance id -> its data; installed by the mesh module (false: no such mesh).
typedef bool (*CollisionMeshProvider)(InstanceID mesh, CollisionMeshSource& out);
void SetCollisionMeshProvider(CollisionMeshProvider provider);
bool GetCollisionMeshSource(InstanceID mesh, CollisionMeshSource& out);

// A growable byte stream: the cooking writes into it, mesh creation reads from it.
class MemoryStream
{
public:
    explicit MemoryStream(uint32_t capacity = 0);             // owned buffer
    MemoryStream(const uint8_t* data, uint32_t length);      // caller's bytes, read only
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    uint32_t Write(const void* src, uint32_t count);
    // Copies at most the bytes written (or given) that were not read yet.
    uint32_t Read(void* dst, uint32_t count);
    uint32_t GetLength() const { return m_Length; }
    uint32_t GetCapacity() const { return m_Capacity; }
    const uint8_t* GetData() const { return m_Buffer; }

private:
    bool m_Owns;
    uint32_t m_ReadPosition = 0;
    uint32_t m_Length = 0;
    uint32_t m_Capacity = 0;
    uint8_t* m_Buffer = nullptr;
};

bool ExtractCollisionMeshData(const CollisionMeshSource& mesh, std::vector<Vector3f>& vertices, std::vector<uint16_t>& indices,
                              std::vector<uint16_t>& remap);
std::string DescribeMeshForMessage(const CollisionMeshSource& mesh);
bool CookCollisionMesh(const CollisionMeshSource& mesh, bool convex, const Matrix3x3f& scale, int transformBits, MemoryStream& stream);

struct CookedMesh
{
    PhysicsKit::TriangleMesh* triangles = nullptr;
    PhysicsKit::ConvexMesh* convex = nullptr;
    bool IsNull() const { return !triangles && !convex; }
};
CookedMesh CreateCookedMeshFromMesh(const CollisionMeshSource& mesh, bool convex, const Matrix3x3f& scale, int transformBits);
CookedMesh CreateMeshFromCookedBytes(bool convex, const uint8_t* bytes, uint32_t length);

// The mesh's shared cooked meshes (identity scale), cooked on first request. The mesh module
// calls InvalidateSharedCookedMesh when a mesh changes or goes away.
CookedMesh GetSharedCookedMesh(InstanceID mesh, bool convex);
void InvalidateSharedCookedMesh(InstanceID mesh);

// The mesh's own collision mesh (baked with the asset, cooked while it loaded or on an earlier
// request; identity transform), which the mesh keeps and releases. It holds when the mesh's data
// is gone (a non-readable mesh); null when the mesh has none that matches its current positions
// and indices. Installed by the mesh module.
typedef CookedMesh (*CachedCollisionMeshQuery)(InstanceID mesh, bool convex);
void SetCachedCollisionMeshQuery(CachedCollisionMeshQuery query);
CookedMesh GetCachedCollisionMesh(InstanceID mesh, bool convex);
void ReleaseAllSharedCookedMeshes();
