/*
 * Sets up and tears down the world the terrain tests run in, and builds the objects they use.
 * Class registration is done once per process, while the device, log capture, frame source and
 * terrain manager are put in place for each test and taken away after it. The builders all end in
 * Make(int), which records instance IDs so that TearDown can destroy what is left.
 */
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"

#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Terrain/Terrain.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainManager.h"

void QueueTexturesClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTerrainClassRegistrations();
void QueueLightingClassRegistrations();
void QueueCameraClassRegistrations();
void QueuePhysicsClassRegistrations();
void QueueTerrainPhysicsClassRegistrations();
void QueueMeshRenderingClassRegistrations();
void QueueLoadingClassRegistrations();

int TerrainTest::s_Frame = 0;

namespace
{
bool s_Built = false;
// Held for every read and write of s_Log in this file.
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    // A null message becomes an empty entry, since a std::string cannot be built from null; it
    // still adds to LogCount.
    s_Log.push_back(message ? message : "");
}
} // namespace

void TerrainTest::SetUp()
{
    Thread::RecordMainThreadID();
    FastPropertyName::InitRegistry();
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTerrainClassRegistrations();
        QueueLightingClassRegistrations();
        QueueCameraClassRegistrations();
        QueuePhysicsClassRegistrations();
        QueueTerrainPhysicsClassRegistrations();
        QueueMeshRenderingClassRegistrations();
        QueueLoadingClassRegistrations(); // player settings: the colour space
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    // Kept by value because tests switch capabilities on and off through the global pointer;
    // TearDown writes the copy back.
    m_SavedCaps = *GetGraphicsCapabilities();
    SetGfxDevice(&m_Device);
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    ClearLog();
    s_Frame = 0;
    // The lambda reads the static on each call, so a test that sets s_Frame = 101 moves time on
    // without installing the source again.
    Terrain::SetFrameSourceForTests([] { return s_Frame; });
    CreateTerrainManager();
}

void TerrainTest::TearDown()
{
    // Newest first, so the components MakeGameObject creates go before their game object. Looking
    // up by ID skips objects a test has already destroyed.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        if (Object* o = Object::FindLiveObjectLocked(*it))
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    DestroyTerrainManager();
    Terrain::SetFrameSourceForTests(nullptr);
    SetGfxDevice(nullptr);
    *GetGraphicsCapabilities() = m_SavedCaps;
    ResetLogStateForTests();
}

Object* TerrainTest::Make(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    m_Created.push_back(o->GetInstanceID());
    return o;
}

GameObject* TerrainTest::MakeGameObject(const char* name, int componentClassID)
{
    auto* go = static_cast<GameObject*>(Make(GameObject::kClassID));
    go->SetName(name);
    go->AddComponentInternal(*static_cast<Transform*>(Make(Transform::kClassID)));
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    // 0 means no extra component; otherwise it joins an object that already has its transform and
    // has been activated.
    if (componentClassID != 0)
        go->AttachComponent(*static_cast<Component*>(Make(componentClassID)));
    return go;
}

TerrainData* TerrainTest::MakeTerrainData(int levels, const Vector3f& scale, int (*height)(int x, int z))
{
    auto* data = Make<TerrainData>();
    data->SetName("Ground");
    // levels 0 gives 17 samples a side, levels 1 gives 33.
    const int side = 16 * (1 << levels) + 1;
    std::vector<int16_t> samples(size_t(side) * size_t(side));
    for (int x = 0; x < side; ++x)
        for (int z = 0; z < side; ++z)
            samples[size_t(z) + size_t(x) * size_t(side)] = int16_t(height(x, z));
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(data->GetHeightmap().SetHeights(side, side, samples.data(), samples.size(), scale));
    return data;
}

Terrain* TerrainTest::MakeTerrain(TerrainData* data, const Vector3f& position)
{
    GameObject* go = MakeGameObject("Terrain");
    go->GetTransformPtr()->SetPosition(position);
    auto* terrain = Make<Terrain>();
    // Position and data are set before the terrain is attached, so it joins the object with both
    // in place. Null data is stored as ID 0.
    terrain->SetTerrainData(data != nullptr ? data->GetInstanceID() : 0);
    go->AttachComponent(*terrain);
    return terrain;
}

bool TerrainTest::LogContains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

int TerrainTest::LogCount() const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    return int(s_Log.size());
}

void TerrainTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}
