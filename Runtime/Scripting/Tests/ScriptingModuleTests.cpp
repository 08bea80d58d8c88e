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
