#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"



VANTIX_DEFINE(ScriptingTest::EngineObject, System::Object, "ZavelEngine.dll", "ZavelEngine", "Object", Vantix::kTypePublic)
{
    // The offsets are taken from the real wrapper struct, so the managed field description follows
    // its layout.
    b.Field<int32_t>("m_InstanceID", offsetof(Vantix::EngineObjectWrapper, m_InstanceID));
    b.Field<void*>("m_CachedPtr", offsetof(Vantix::EngineObjectWrapper, m_CachedPtr));
}
VANTIX_DEFINE(ScriptingTest::Component, ScriptingTest::EngineObject, "ZavelEngine.dll", "ZavelEngine", "Component", Vantix::kTypePublic) {}
VANTIX_DEFINE(ScriptingTest::Behaviour, ScriptingTest::Component, "ZavelEngine.dll", "ZavelEngine", "Behaviour", Vantix::kTypePublic) {}
VANTIX_DEFINE(ScriptingTest::CodeBehaviour, ScriptingTest::Behaviour, "ZavelEngine.dll", "ZavelEngine", "CodeBehaviour", Vantix::kTypePublic) {}
VANTIX_DEFINE(ScriptingTest::ScriptableObject, ScriptingTest::EngineObject, "ZavelEngine.dll", "ZavelEngine", "ScriptableObject", Vantix::kTypePublic) {}
VANTIX_DEFINE(ScriptingTest::StateMachineBehaviour, ScriptingTest::ScriptableObject, "ZavelEngine.dll", "ZavelEngine", "StateMachineBehaviour",
              Vantix::kTypePublic | Vantix::kTypeAbstract) {}
VANTIX_DEFINE(ScriptingTest::GameObject, ScriptingTest::EngineObject, "ZavelEngine.dll", "ZavelEngine", "GameObject", Vantix::kTypePublic) {}
VANTIX_DEFINE(ScriptingTest::Collision, System::Object, "ZavelEngine.dll", "ZavelEngine", "Collision", Vantix::kTypePublic) {}
VANTIX_DEFINE(ScriptingTest::Transform, ScriptingTest::Component, "ZavelEngine.dll", "ZavelEngine", "Transform", Vantix::kTypePublic) {}

namespace
{
// Holds one recorder at a time: a second one takes over, and destroying either clears the pointer.
LogRecorder* s_Recorder = nullptr;
void RecordLog(const char* message, const char* stackTrace, int logType, bool)
{
    if (s_Recorder == nullptr)
        return;
    // Null text is stored as an empty string, so the three vectors stay the same length and one
    // index addresses one message.
    s_Recorder->messages.push_back(message != nullptr ? message : "");
    s_Recorder->stackTraces.push_back(stackTrace != nullptr ? stackTrace : "");
    s_Recorder->types.push_back(logType);
}

bool s_ProcessReady = false;

void PrepareProcess()
{
    if (s_ProcessReady)
        return;
    // Set before the work starts, so the steps below are attempted only once per process.
    s_ProcessReady = true;
    Vantix::InitializeCore();
    Vantix::AttachCurrentThread();
    // Touch the stand-ins so their classes are registered before any look-up.
    Vantix::ClassOf<ScriptingTest::CodeBehaviour>();
    Vantix::ClassOf<ScriptingTest::StateMachineBehaviour>();
    Vantix::ClassOf<ScriptingTest::GameObject>();
    Vantix::ClassOf<ScriptingTest::Transform>();
    Vantix::ClassOf<ScriptingTest::Collision>();
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // literal.
    char pattern[] = "/tmp/zavel-scripting-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const char* images[] = {"ZavelEngine.dll", "Assembly-CSharp.dll"};
    ASSERT_EQ(rt_write_managed_manifest(dir, images, 2), 1);
    ASSERT_TRUE(InitializeScriptingRuntime(dir, dir, 0, nullptr));
    // The folder is needed only while the runtime starts, so it can go before the first test body
    // runs.
    std::filesystem::remove_all(dir);

    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueScriptingClassRegistrations();
    // Works on what the two calls above have queued, so it has to come last.
    RegisterQueuedObjectModelClasses();
}
}

// The fixture registers the handler; a recorder only collects while it lives.
LogRecorder::LogRecorder() { s_Recorder = this; }

LogRecorder::~LogRecorder()
{
    s_Recorder = nullptr;
}

// Counts messages, not occurrences: a message containing the text twice adds 1.
int LogRecorder::Count(const std::string& part) const
{
    int n = 0;
    for (const std::string& m : messages)
        n += m.find(part) != std::string::npos ? 1 : 0;
    return n;
}

void ScriptingFixture::SetUp()
{
    PrepareProcess();
    // PrepareProcess returns early after its first run, so the attachment is requested again for
    // each test.
    Vantix::AttachCurrentThread();
    ResetLogStateForTests();
    RegisterLogHandler(&RecordLog);
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    InstallScriptingEngineHooks();
    m_Manager = static_cast<CodeManager*>(ClassRegistry::CreateObject(CodeManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The names are set before activation, so that they are in place when PostLoadActivate runs.
    m_Manager->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
    m_Manager->PostLoadActivate(0);
    Scripting::ResetStackTraceStateForTests();
}

Object* ScriptingFixture::MakeObject(int classID)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    // Keeps the ID and not the pointer, because a test may destroy the object itself before
    // TearDown.
    m_Created.push_back(o->GetInstanceID());
    return o;
}

void ScriptingFixture::TearDown()
{
    // Pass 0 destroys the components and pass 1 everything else, newest first in both. An object
    // that has already gone is not found by its ID and is skipped.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = m_Created.size(); i-- > 0;)
        {
            Object* o = Object::FindLiveObjectLocked(m_Created[i]);
            if (o == nullptr || (pass == 0) != o->IsDerivedFrom(::Component::kClassID))
                continue;
            Object::DestroyAndFree(o);
        }
    m_Created.clear();
    if (m_Manager != nullptr)
        Object::DestroyAndFree(m_Manager);
    m_Manager = nullptr;
    ResetScriptCacheRegistryForTests();
    // The hooks stay installed until the objects and the manager are destroyed, so their
    // destruction still runs with the hooks in place.
    RemoveScriptingEngineHooks();
    Object::ResetRegistryForTests();
    GetManagerRegistry().ClearAll();
    ResetLogStateForTests();
}
