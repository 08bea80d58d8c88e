/*
 * Implements the fixture that puts real navigation components on real game objects. SetUp
 * registers the classes once per process and gives the test an empty object registry, a new
 * manager and a log handler that collects messages. The Make functions create objects and note
 * their ids in `created`, which TearDown uses to destroy them. Tests add data to the manager, move
 * time with Frames and look for messages through the log functions.
 */
#include "Runtime/Navigation/Tests/NavComponentTestSupport.h"

#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"

namespace
{
// Class registration lasts for the whole process, so it must not run again for the next test.
bool s_Built = false;
// Guards s_Log, since messages can arrive from job workers while a test runs with a scheduler.
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message ? message : "");
}
} // namespace

void NavComponentTest::SetUp()
{
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        // Both sets of classes are queued before the one call that registers the queue.
        QueueObjectModelClassRegistrations();
        QueueNavigationClassRegistrations();
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    // A fresh manager per test.
    NavigationManager::Destroy();
    NavigationManager::Create();
    ResetLogStateForTests();
    // Keeps messages off the console; the log handler still collects them.
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    // Comes last, so the test starts without messages from the setup or from the test before.
    ClearLog();
}

void NavComponentTest::TearDown()
{
    // Pass 0 destroys components, pass 1 game objects and pass 2 the rest, such as navigation
    // data. Each pass goes backwards, so agents and obstacles, which are added after their
    // object's Transform, go before it.
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = created.size(); i-- > 0;)
        {
            // Looked up by id rather than kept as a pointer, so an object that is already gone is
            // simply skipped.
            Object* o = Object::FindLiveObjectLocked(created[i]);
            if (o == nullptr)
                continue;
            const bool component = o->IsDerivedFrom(Component::kClassID);
            const bool gameObject = o->IsDerivedFrom(GameObject::kClassID);
            if ((pass == 0) != component || (pass == 1) != gameObject)
                continue;
            if (o->GetDynamicClassID() != Transform::kClassID)
                o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    created.clear();
    NavigationManager::Destroy();
    NavigationManager::Create();
    GetManagerRegistry().ClearAll();
    Object::ResetRegistryForTests();
    ResetLogStateForTests();
}

Object* NavComponentTest::MakeObject(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    // Objects belong to the fixture from here on: tests must not free them, and those still alive
    // are destroyed in TearDown.
    created.push_back(o->GetInstanceID());
    return o;
}

GameObject* NavComponentTest::MakeGameObject(const char* name, const Vector3f& position)
{
    auto* go = static_cast<GameObject*>(MakeObject(GameObject::kClassID));
    go->SetName(name);
    auto* t = static_cast<Transform*>(MakeObject(Transform::kClassID));
    go->AddComponentInternal(*t);
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    // Set after the activation, so the position reaches an object that is already active.
    t->SetPosition(position);
    return go;
}

NavMeshAgent* NavComponentTest::MakeAgent(const Vector3f& position, const char* name)
{
    // The agent is placed only if navigation data was added to the manager; otherwise it comes
    // back unplaced.
    return Add<NavMeshAgent>(MakeGameObject(name, position));
}

NavMeshData* NavComponentTest::MakeData(int tilesX, int tilesY, int cells, const std::function<bool(float x, float z)>& blockedAt)
{
    // The asset is just built here. It has no effect until the test hands it to Manager().AddData.
    auto* data = static_cast<NavMeshData*>(MakeObject(NavMeshData::kClassID));
    const float tileSize = 16.0f;
    data->m_NavMeshParams = TestNavParams(tileSize);
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx)
        {
            QuadGridDesc d;
            d.tileX = tx;
            d.tileY = ty;
            d.tileSize = tileSize;
            d.cells = cells;
            const float cs = tileSize / float(cells);
            if (blockedAt)
                d.blocked = [&, tx, ty, cs](int i, int j) {
                    // Turns a cell index within the tile into the world position of the cell's
                    // centre: with 8 cells a tile, cell 3 of tile 1 gives 16 + 3.5 * 2 = 23.
                    return blockedAt(float(tx) * tileSize + (float(i) + 0.5f) * cs, float(ty) * tileSize + (float(j) + 0.5f) * cs);
                };
            const std::vector<unsigned char> blob = BuildQuadGridTile(d);
            NavMeshTileData tile;
            for (unsigned char c : blob)
                tile.m_MeshData.push_back(c);
            // Pushed row by row, so tile (tx, ty) is entry ty * tilesX + tx; tests rely on this.
            data->m_NavMeshTiles.push_back(tile);
        }
    return data;
}

void NavComponentTest::Frames(int frames, float dt)
{
    for (int i = 0; i < frames; ++i)
    {
        // Carving comes last, after the obstacles have had their update for the frame.
        Manager().UpdateWithDeltaTime(dt);
        Manager().UpdateObstacles(dt);
        Manager().UpdateCarving();
    }
}

bool NavComponentTest::Logged(const std::string& text) const { return CountLogged(text) > 0; }

int NavComponentTest::CountLogged(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    int n = 0;
    // Matches part of a message and counts a message once, however often the text occurs in it.
    // LoggedExactly needs the whole message.
    for (const std::string& m : s_Log)
        n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
}

bool NavComponentTest::LoggedExactly(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    for (const std::string& m : s_Log)
        if (m == text)
            return true;
    return false;
}

void NavComponentTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}
