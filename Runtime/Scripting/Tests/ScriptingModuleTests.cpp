// The scripting module installs the hooks the object model and the persistent manager leave open
// for it from its own initialisation, which the program's built-in module list registers.
#include <cstring>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Objects/ScriptingObjectHooks.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Serialization/ScriptBehaviourLoadHooks.h"

class ScriptingModuleTests : public ScriptingFixture
{
};

TEST_F(ScriptingModuleTests, TheModuleListedAtStartUpInstallsAndRemovesTheHooks)
{
    void (*registerModule)() = nullptr;
    for (size_t i = 0; i < kBuiltinModuleCount; ++i)
        if (strcmp(kBuiltinModules[i].name, "RegisterScriptingModule") == 0)
            registerModule = kBuiltinModules[i].function;
    ASSERT_NE(registerModule, nullptr);

    RemoveScriptingEngineHooks();
    GlobalCallbacks::ResetForTests();
    registerModule();
    GlobalCallbacks::Get().RaiseInitialize();
    EXPECT_NE(GetScriptBehaviourLoadHooks().prepareBehaviour, nullptr);
    EXPECT_NE(GetScriptBehaviourLoadHooks().scriptFullClassName, nullptr);
    EXPECT_NE(GetScriptingObjectHooks().newGCHandle, nullptr);
    EXPECT_NE(GetScriptingObjectHooks().setWrapperNativeObject, nullptr);
    GlobalCallbacks::Get().RaiseCleanup();
    EXPECT_EQ(GetScriptBehaviourLoadHooks().prepareBehaviour, nullptr);
    EXPECT_EQ(GetScriptingObjectHooks().newGCHandle, nullptr);
    GlobalCallbacks::ResetForTests();
}

// ---- start-up methods run through the installed hooks -----------------------------------------
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Loading/RuntimeInitializeOnLoadManager.h"

namespace StartupTest
{
struct Boot : System::Object
{
    VANTIX_OBJECT(Boot);
    static int32_t s_Runs;
    static void Jam() { Vantix::Throw<System::InvalidOperationException>("boot jammed"); }
    static void Count() { ++s_Runs; }
};
int32_t Boot::s_Runs = 0;
}
VANTIX_DEFINE(StartupTest::Boot, System::Object, "Assembly-CSharp.dll", "Startup", "Boot", Vantix::kTypePublic)
{
    VANTIX_METHOD(Jam);
    VANTIX_METHOD(Count);
}

// A start-up method that throws is logged and the list goes on; a class or method the assemblies
// no longer hold is passed over without a word.
TEST_F(ScriptingModuleTests, StartUpMethodListRunsPastThrowingAndMissingEntries)
{
    Vantix::ClassOf<StartupTest::Boot>();
    StartupTest::Boot::s_Runs = 0;
    RuntimeInitializeOnLoadManager manager(kMemManager);
    manager.GetAssemblyNames() = {"Assembly-CSharp.dll"};
    manager.GetNamespaceNames() = {"Startup"};
    RuntimeInitializeOnLoadManager::ClassInfo boot, gone;
    boot.m_ClassName = "Boot";
    gone.m_ClassName = "Removed";
    manager.GetClassInfos() = {boot, gone};
    RuntimeInitializeOnLoadManager::ClassMethodInfo jam, missing, count, removed;
    jam.m_MethodName = "Jam";
    missing.m_MethodName = "NoSuchMethod";
    count.m_MethodName = "Count";
    removed.m_ClassIndex = 1;
    removed.m_MethodName = "Count";
    manager.GetClassMethodInfos() = {jam, missing, count, removed};

    LogRecorder log;
    RuntimeInitializeOnLoadManager::IndexList list(kMemTempAlloc);
    list = {0, 1, 3, 2, 0, 2};
    manager.RunMethodList(list);
    EXPECT_EQ(StartupTest::Boot::s_Runs, 2);
    EXPECT_EQ(log.Count("boot jammed"), 2);
    EXPECT_EQ(log.messages.size(), 2u);
}

// ---- the loading thread runs attached to the managed runtime ------------------------------------
#include <atomic>

#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Notes whether the thread performing it is attached, as an operation that builds managed objects
// in its background part needs it to be.
class AttachmentProbe : public PreloadManagerOperation
{
public:
    explicit AttachmentProbe(std::atomic<int>* attached) : m_Attached(attached) {}
    void Perform() override { m_Attached->store(Scripting::GetCurrentThread() != nullptr ? 1 : 0); }

private:
    std::atomic<int>* m_Attached;
};
}

TEST_F(ScriptingModuleTests, TheLoadingThreadIsAttachedBeforeItPerformsAndTheHooksGoWithTheModule)
{
    ASSERT_NE(GetPreloadManagerHooks().attachThread, nullptr);
    ASSERT_NE(GetPreloadManagerHooks().detachThread, nullptr);
    std::atomic<int> attached{-1};
    {
        PreloadManager manager;
        AttachmentProbe* probe = new AttachmentProbe(&attached);
        manager.AddToQueue(probe);
        probe->Release();
        manager.UpdateFrame(); // starts the thread
        EXPECT_TRUE(manager.WaitForAll());
        manager.Stop();
    }
    EXPECT_EQ(attached.load(), 1);

    RemoveScriptingEngineHooks();
    EXPECT_EQ(GetPreloadManagerHooks().attachThread, nullptr);
    EXPECT_EQ(GetPreloadManagerHooks().getScriptingDomain, nullptr);
    InstallScriptingEngineHooks();
}
