/*
 * Prepares what the mesh tests run on: the class registry, a captured log and the meshes they
 * create. The registry is built once per process, while the log state, hook and handler are set
 * anew for each test. Log messages go into one list shared by the whole process and read under its
 * lock. Created meshes are remembered by instance ID, so teardown can also cope with those a test
 * destroyed itself.
 */
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

void QueueMeshesClassRegistrations();

namespace
{
bool s_Built = false;
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message ? message : "");
}
} // namespace

void MeshTest::SetUp()
{
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        // Classes are queued first, since the registering call below works on the queue.
        QueueObjectModelClassRegistrations();
        QueueMeshesClassRegistrations();
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    ClearLog();
}

void MeshTest::TearDown()
{
    // A mesh the test destroyed already has no live object under its ID and is passed over.
    for (int id : m_Created)
        if (Object* o = Object::FindLiveObjectLocked(id))
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    Mesh::ResetMeshIDsForTests();
    ResetLogStateForTests();
}

Mesh* MeshTest::MakeMesh(const char* name)
{
    auto* mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetName(name);
    m_Created.push_back(mesh->GetInstanceID());
    return mesh;
}

void MeshTest::Destroy(Mesh* mesh)
{
    mesh->CleanupBeforeDelete();
    Object::DestroyAndFree(mesh);
}

bool MeshTest::LogContains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> MeshTest::Log() const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    return s_Log;
}

void MeshTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}

// A failed ASSERT_TRUE leaves this function but not the calling test. One vertex takes 12 + 12 + 8
// = 32 bytes.
void BuildQuad(Mesh& mesh)
{
    const Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3f normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh.SetVertices(positions, 4));
    ASSERT_TRUE(mesh.SetNormals(normals, 4));
    ASSERT_TRUE(mesh.SetUVs(0, uv, 2, 4));
    ASSERT_TRUE(mesh.SetIndices32(tris, 6, 0, kPrimitiveTriangles));
}
