/*
 * Builds a small running engine around a test and takes it down again. SetUp prepares the process
 * once, loads the assemblies, connects internal calls and the log recorder, then creates the
 * script manager; the order matters because script classes are looked up in the loaded images.
 * MakeObject records native objects by ID in m_Created, and Frame drives them on a manual clock.
 * TearDown stops coroutines, then destroys components, game objects and managers, and removes the
 * hooks last.
 */
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Navigation/NavMeshSettings.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"

namespace
{
// Points at the running fixture's log and is null outside SetUp and TearDown, so a late message is
// dropped and not written to a dead fixture.
CoreLog* s_Log = nullptr;
void RecordLog(const char* message, const char*, int logType, bool)
{
    if (s_Log == nullptr)
        return;
    s_Log->messages.push_back(message != nullptr ? message : "");
    s_Log->types.push_back(logType);
}

// The body runs once per process, because class registration is global while SetUp runs for every
// test. The final call registers what the Queue calls collected, so a new Queue call belongs
// before it.
void PrepareProcess()
{
    static bool s_Ready = false;
    if (s_Ready)
        return;
    s_Ready = true;
    Vantix::InitializeCore();
    Vantix::AttachCurrentThread();
    RegisterZavelEngineClasses();
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueScriptingClassRegistrations();
    QueueLoadingClassRegistrations();
    QueueNavigationClassRegistrations();
    RegisterQueuedObjectModelClasses();
}

void LoadAssemblies()
{
    char pattern[] = "/tmp/zavel-api-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array and
    // not a string literal.
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const char* images[] = {"ZavelEngine.dll", "Assembly-CSharp.dll"};
    ASSERT_EQ(rt_write_managed_manifest(dir, images, 2), 1);
    ASSERT_TRUE(InitializeScriptingRuntime(dir, dir, 0, nullptr));
    std::filesystem::remove_all(dir);
}
} // namespace

// Counts messages that contain the part, not occurrences: a message "a a" adds 1 for "a". An empty
// part matches every message.
int CoreLog::Count(const std::string& part) const
{
    int n = 0;
    for (const std::string& m : messages)
        n += m.find(part) != std::string::npos ? 1 : 0;
    return n;
}

void CoreApiFixture::SetUp()
{
    PrepareProcess();
    LoadAssemblies();
    Vantix::AttachCurrentThread();
    RegisterBuiltinInternalCalls(); // every internal call of the build, as the program registers them
    ResetLogStateForTests();
    s_Log = &m_Log;
    RegisterLogHandler(&RecordLog);
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    InstallScriptingEngineHooks();
    m_Manager = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Manager->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
    m_Manager->PostLoadActivate(0);
    // After the images are loaded: a table built before them lists every class as missing.
    GetCommonScriptingClasses();
    Scripting::ResetStackTraceStateForTests();
    m_Time = 0;
    m_FrameCount = 0;
    SetManualDelayedCallTime(0, 0);
    // Setup itself may log, so the record is emptied last and a test counts just its own messages.
    m_Log.messages.clear();
    m_Log.types.clear();
}

void CoreApiFixture::TearDown()
{
    // As the program's shutdown does: wrappers nothing references any more are finalized, so
    // the native records they own are released before the engine state goes.
    Vantix::CollectGarbage();
    Vantix::RunPendingFinalizers();
    // Coroutines stop while their behaviours still exist; the running count checked further down
    // must be 0.
    for (InstanceID id : m_Created)
        if (Object* o = Object::FindLiveObjectLocked(id))
            if (o->GetCachedClassID() == CodeBehaviour::kClassID)
                ScriptCalls::StopAllCoroutines(*static_cast<CodeBehaviour*>(o));
    // Everything left alive (the bindings create objects too): components, then game objects.
    dynamic_array<InstanceID> live(kMemDynamicArray);
    Object::FindAllInstanceIDsOfClass(Component::kClassID, live, true);
    Object::FindAllInstanceIDsOfClass(GameObject::kClassID, live, true);
    for (InstanceID id : live)
        if (std::find(m_Created.begin(), m_Created.end(), id) == m_Created.end())
            m_Created.push_back(id);
    // Pass 0 destroys components, pass 1 the rest, newest first. For a game object in pass 0 the
    // test reads true != false and skips it; in pass 1 it reads false != false and destroys it.
    // The lookup is repeated because destroying one object may have freed another.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = m_Created.size(); i-- > 0;)
        {
            Object* o = Object::FindLiveObjectLocked(m_Created[i]);
            if (o == nullptr || (pass == 0) != o->IsDerivedFrom(Component::kClassID))
                continue;
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    if (Object* m = GetManagerRegistry().Get(kDelayedCallManagerSlot))
        Object::DestroyAndFree(m);
    if (m_Manager != nullptr)
        Object::DestroyAndFree(m_Manager);
    m_Manager = nullptr;
    ReleaseSceneManager();
    ResetScriptCacheRegistryForTests();
    RemoveScriptingEngineHooks();
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    s_Log = nullptr;
    ResetLogStateForTests();
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
    SetManualDelayedCallTime(0, 0);
    // The process starts with no internal calls: other suites install their own stand-ins.
    Vantix::ResetInternalCalls();
}

// The ID is recorded and not the pointer, so TearDown can tell a live object from one the test
// already destroyed.
Object* CoreApiFixture::MakeObject(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    m_Created.push_back(o->GetInstanceID());
    return o;
}

Vantix::Ref<ZavelEngine::Material> CoreApiFixture::PlainMaterial()
{
    return ZavelEngine::Material::Create(Wrapper<ZavelEngine::Shader>(MakeObject(Shader::kClassID)));
}

GameObject* CoreApiFixture::MakeGameObject(const char* name, GameObject* parent, bool active)
{
    GameObject* go = static_cast<GameObject*>(MakeObject(GameObject::kClassID));
    go->SetName(name);
    Transform* t = static_cast<Transform*>(MakeObject(Transform::kClassID));
    go->AddComponentInternal(*t);
    if (parent != nullptr)
    {
        // The link is stored on both sides, in the parent's child list and in the child's parent
        // pointer; the two must agree.
        Transform* p = parent->GetTransformPtr();
        p->GetChildrenInternal().push_back(t);
        t->SetParentInternal(p);
    }
    go->SetSelfActiveInternal(active);
    go->PostLoadActivate(3);
    return go;
}

CodeBehaviour* CoreApiFixture::AddScript(GameObject* go, Vantix::RtClass* klass, bool enabled)
{
    CodeBehaviour* b = static_cast<CodeBehaviour*>(MakeObject(CodeBehaviour::kClassID));
    // Disabling and setting the class come before AttachComponent, so the behaviour is complete
    // when it wakes. Switching it off afterwards would be too late for a test of a disabled
    // script.
    if (!enabled)
        b->SetEnabled(false);
    b->SetScriptingClass(klass, nullptr);
    go->AttachComponent(*b);
    return b;
}

RtObject* CoreApiFixture::WrapperOf(Object* o) { return Scripting::GetOrCreateScriptingObject(o); }

void CoreApiFixture::Frame(float dt)
{
    // The clock moves first so that the calls below see the new time: two frames of 0.1 from 0
    // give about 0.2 and frame count 2.
    m_Time += dt;
    ++m_FrameCount;
    SetManualDelayedCallTime(m_Time, m_FrameCount);
    DelayedCallManager& calls = GetDelayedCallManager();
    calls.Update(kRunStartupFrame);
    GetFixedBehaviourManager().Update();
    calls.Update(kRunFixedFrameRate);
    GetBehaviourManager().Update();
    calls.Update(kRunDynamicFrameRate);
    GetLateBehaviourManager().Update();
    // Dynamic-rate calls get a second turn, so one that became due during LateUpdate still runs in
    // this frame.
    calls.Update(kRunDynamicFrameRate);
    calls.Update(kEndOfFrame);
}
