/*
 * Prepares the engine state that a lighting test runs on and takes it down again. Class
 * registration happens once per process, guarded by s_Built, while the device, the graphics caps
 * and the log hooks are set for each test. Objects come from Make, which notes their instance IDs
 * so that TearDown can find and destroy them. Captured messages go through LogHandler into one
 * shared list, and the handler and the log helpers take the same mutex around it.
 */
#include "Runtime/Lighting/Tests/LightingTestSupport.h"

#include "Runtime/Loading/PlayerSettings.h"

#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"

void QueueTexturesClassRegistrations();
void QueueLightingClassRegistrations();

namespace
{
bool s_Built = false;
std::mutex s_LogLock;
std::vector<std::string> s_Log;

void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    // A null message is kept as an empty string, because std::string can't be built from null; it
    // still counts in LogCount.
    s_Log.push_back(message ? message : "");
}
} // namespace

void LightingTest::SetUp()
{
    Thread::RecordMainThreadID();
    if (!s_Built)
    {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueLightingClassRegistrations();
        // Probe decode values read the player settings' colour space.
        ClassRegistry::QueueRegistration(PlayerSettings::kClassID, &PlayerSettings::RegisterClass, nullptr, nullptr, nullptr);
        RegisterQueuedObjectModelClasses();
        s_Built = true;
    }
    // The copy has to be taken before the two overrides below, since TearDown writes it back for
    // the next test.
    m_SavedCaps = *GetGraphicsCapabilities();
    GetGraphicsCaps().maxTextureSize = 4096;
    GetGraphicsCaps().npotSupport = 2;
    SetGfxDevice(&m_Device);
    ResetLogStateForTests();
    SetConsoleHook([](int, const char*, va_list) { return 0; });
    RegisterLogHandler(&LogHandler);
    ClearLog();
}

void LightingTest::TearDown()
{
    // Components before their game objects: reverse order of creation.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        if (Object* o = Object::FindLiveObjectLocked(*it))
        {
            o->CleanupBeforeDelete();
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    SetGfxDevice(nullptr);
    *GetGraphicsCapabilities() = m_SavedCaps;
    ResetLogStateForTests();
}

Object* LightingTest::Make(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    // An ID is kept, not a pointer, so TearDown can skip an object that the test has already
    // destroyed.
    m_Created.push_back(o->GetInstanceID());
    return o;
}

GameObject* LightingTest::MakeGameObject(const char* name, int componentClassID)
{
    // The game object is made before its transform and component, so the reverse walk in TearDown
    // reaches it last.
    auto* go = static_cast<GameObject*>(Make(GameObject::kClassID));
    go->SetName(name);
    go->AddComponentInternal(*static_cast<Transform*>(Make(Transform::kClassID)));
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    if (componentClassID != 0)
        go->AttachComponent(*static_cast<Component*>(Make(componentClassID)));
    return go;
}

bool LightingTest::LogContains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    for (const std::string& m : s_Log)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

int LightingTest::LogCount() const
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    return int(s_Log.size());
}

void LightingTest::ClearLog()
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.clear();
}
