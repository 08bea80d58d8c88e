// The physics side of meshes: the collision code reads mesh data through the provider installed
// here, and a mesh's own cooked meshes come from the physics cooking.
#include "Runtime/Meshes/MeshPhysics.h"

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Physics/CollisionMesh.h"

namespace
{
bool ProvideMesh(InstanceID id, CollisionMeshSource& out)
{
    Mesh* mesh = dynamic_cast<Mesh*>(Object::FindLiveObjectLocked(id));
    if (mesh == nullptr || mesh->GetRenderingData() == nullptr)
        return false;
    out.instanceID = id;
    out.name = mesh->GetName();
    out.readable = mesh->IsReadable();
    out.vertices = mesh->GetPackedPositions();
    out.vertexCount = out.vertices != nullptr ? mesh->GetVertexCount() : 0;
    out.subMeshes.clear();
    for (size_t i = 0; i < mesh->GetSubMeshCount(); ++i)
    {
        CollisionSubMesh s;
        s.topology = mesh->GetSubMesh(i).topology;
        s.indices = mesh->GetSubMeshIndexData(i);
        s.indexCount = s.indices != nullptr ? mesh->GetSubMesh(i).indexCount : 0;
        out.subMeshes.push_back(s);
    }
    return true;
}

void* Handle(const CookedMesh& m, int kind)
{
    return kind == 1 ? static_cast<void*>(m.convex) : static_cast<void*>(m.triangles);
}

// The physics side's cook of a mesh (kind 0 triangles, 1 convex).
void* CookMesh(Mesh& mesh, int kind, const Matrix4x4f&, int)
{
    CollisionMeshSource source;
    if (!ProvideMesh(mesh.GetInstanceID(), source))
        return nullptr;
    return Handle(CreateCookedMeshFromMesh(source, kind == 1, Matrix3x3f(), 0), kind);
}

void* CreateMeshFromBakedData(int kind, const uint8_t* bytes, size_t count)
{
    if (count > 0xFFFFFFFFu)
        return nullptr;
    return Handle(CreateMeshFromCookedBytes(kind == 1, bytes, uint32_t(count)), kind);
}

void ReleaseTriangles(void* handle) { static_cast<PhysicsKit::TriangleMesh*>(handle)->Release(); }
void ReleaseConvex(void* handle) { static_cast<PhysicsKit::ConvexMesh*>(handle)->Release(); }

// The mesh's own collision mesh while it matches the mesh's data: baked, cooked at load, or cooked
// now from readable positions. A mesh without vertices or primitives has none.
CookedMesh CachedCollisionMesh(InstanceID id, bool convex)
{
    Mesh* mesh = dynamic_cast<Mesh*>(Object::FindLiveObjectLocked(id));
    if (mesh == nullptr || mesh->GetCollisionCache().stale || mesh->GetVertexCount() == 0 || mesh->GetPrimitiveCount() == 0)
        return CookedMesh();
    CookedMesh m;
    if (convex)
        m.convex = static_cast<PhysicsKit::ConvexMesh*>(mesh->GetConvexCollisionMesh());
    else
        m.triangles = static_cast<PhysicsKit::TriangleMesh*>(mesh->GetTriangleCollisionMesh());
    return m;
}

const MeshCollisionHooks kHooks = {&CookMesh, &CreateMeshFromBakedData, &ReleaseTriangles, &ReleaseConvex, &InvalidateSharedCookedMesh};
} // namespace

void InstallMeshPhysicsHooks()
{
    SetCollisionMeshProvider(&ProvideMesh);
    SetCachedCollisionMeshQuery(&CachedCollisionMesh);
    SetMeshCollisionHooks(&kHooks);
}

void RemoveMeshPhysicsHooks()
{
    SetCollisionMeshProvider(nullptr);
    SetCachedCollisionMeshQuery(nullptr);
    SetMeshCollisionHooks(nullptr);
}
