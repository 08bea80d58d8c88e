// Script behaviours get their audio filters from the audio module, through the hooks the module
// installs in the scripting bridge: made for a script with a filter method on an active object,
// run while the behaviour is enabled, bypassed while it is not, freed with the behaviour.
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <stdlib.h>

#include <filesystem>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/CodeBehaviourAudioFilter.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"

using namespace Vantix;

// The managed engine classes the bridge classifies scripts by, and two scripts.
namespace RadioEngine
{
struct Object : EngineObjectWrapper
{
    VANTIX_OBJECT(Object);
};
struct Component : Object
{
    VANTIX_OBJECT(Component);
};
struct Behaviour : Component
{
    VANTIX_OBJECT(Behaviour);
};
struct CodeBehaviour : Behaviour
{
    VANTIX_OBJECT(CodeBehaviour);
};
} // namespace RadioEngine

namespace RadioTest
{
struct Radio : RadioEngine::CodeBehaviour
{
    VANTIX_OBJECT(Radio);
    // The body may stay empty because the tests ask whether the method exists and whether its unit
    // is bypassed, not what it does to the samples.
    void OnAudioFilterRead(Ref<System::Array<float>> data, int32_t channels) {}
};
// Mute is the counter-example to Radio: the same base and the same assembly, but no
// OnAudioFilterRead, so no filter may be made for it.
struct Mute : RadioEngine::CodeBehaviour
{
    VANTIX_OBJECT(Mute);
};
} // namespace RadioTest

// The two fields every wrapper needs are declared once, on the root class, at the offsets they
// have in EngineObjectWrapper. The derived engine classes add no data, so their definitions stay
// empty.
VANTIX_DEFINE(RadioEngine::Object, System::Object, "ZavelEngine.dll", "ZavelEngine", "Object", kTypePublic)
{
    b.Field<int32_t>("m_InstanceID", offsetof(EngineObjectWrapper, m_InstanceID));
    b.Field<void*>("m_CachedPtr", offsetof(EngineObjectWrapper, m_CachedPtr));
}
VANTIX_DEFINE(RadioEngine::Component, RadioEngine::Object, "ZavelEngine.dll", "ZavelEngine", "Component", kTypePublic) {}
VANTIX_DEFINE(RadioEngine::Behaviour, RadioEngine::Component, "ZavelEngine.dll", "ZavelEngine", "Behaviour", kTypePublic) {}
VANTIX_DEFINE(RadioEngine::CodeBehaviour, RadioEngine::Behaviour, "ZavelEngine.dll", "ZavelEngine", "CodeBehaviour", kTypePublic) {}
VANTIX_DEFINE(RadioTest::Radio, RadioEngine::CodeBehaviour, "Assembly-CSharp.dll", "RadioTest", "Radio", kTypePublic)
{
    // Listing the method here is the one difference between the definitions of Radio and Mute.
    VANTIX_METHOD(OnAudioFilterRead);
}
VANTIX_DEFINE(RadioTest::Mute, RadioEngine::CodeBehaviour, "Assembly-CSharp.dll", "RadioTest", "Mute", kTypePublic) {}

namespace
{
// The scripting classes join the audio tests' class registry, which is built once per process.
struct ScriptingClasses : ::testing::Environment
{
    // GoogleTest runs an environment's SetUp once, before the first test of the run, so the
    // scripting classes are queued before any fixture's SetUp starts.
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueScriptingClassRegistrations();
    }
};
// The variable exists for its initialiser, which adds the environment during static
// initialisation, before the tests run. GoogleTest takes ownership of the pointer and deletes it.
[[maybe_unused]] ::testing::Environment* const s_ScriptingClasses = ::testing::AddGlobalTestEnvironment(new ScriptingClasses);

class CodeBehaviourAudioFilterTest : public AudioTest
{
protected:
    // The order matters: the managed core and this thread's attachment come before any managed
    // class is touched, and the scripting runtime and its hooks come before the manager and the
    // audio hooks that build on them.
    void SetUp() override
    {
        InitializeCore();
        AttachCurrentThread();
        ClassOf<RadioTest::Radio>();
        ClassOf<RadioTest::Mute>();
        AudioTest::SetUp();
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // array. The returned pointer refers to that same array.
        char pattern[] = "/tmp/zavel-radio-XXXXXX";
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        const char* images[] = {"ZavelEngine.dll", "Assembly-CSharp.dll"};
        // The manifest names the same two images that the class definitions above use, and the
        // runtime reads it from this directory on the next line.
        ASSERT_EQ(rt_write_managed_manifest(dir, images, 2), 1);
        ASSERT_TRUE(InitializeScriptingRuntime(dir, dir, 0, nullptr));
        // The directory is needed only while the runtime initialises, so it is removed here and no
        // test leaves one behind.
        std::filesystem::remove_all(dir);
        InstallScriptingEngineHooks();
        CodeManager* scripts = Make<CodeManager>();
        // The manager gets its assembly names before PostLoadActivate runs.
        scripts->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
        GetCommonScriptingClasses();
        scripts->PostLoadActivate(0);
        // As the module's registration does in the program.
        InstallCodeBehaviourAudioHooks();
    }
    // The base teardown runs first, while the audio hooks and the scripting hooks are both still
    // installed. The audio hooks then go before the scripting hooks they sit on.
    void TearDown() override
    {
        AudioTest::TearDown();
        RemoveCodeBehaviourAudioHooks();
        DestroyAudioModule();
        ResetScriptCacheRegistryForTests();
        RemoveScriptingEngineHooks();
    }
    // Builds a script from the RadioTest namespace and a behaviour that uses it. The object's
    // active state is set before the component is added and the script assigned, so the behaviour
    // meets its final state when SetScript runs.
    CodeBehaviour* MakeBehaviour(const char* className, bool active)
    {
        CodeScript* script = Make<CodeScript>();
        script->Init("", className, "RadioTest", "Assembly-CSharp.dll", false);
        script->PostLoadActivate(4);
        GameObject* go = MakeGameObject("holder");
        go->SetSelfActiveInternal(active);
        CodeBehaviour* behaviour = Make<CodeBehaviour>();
        go->AddComponentInternal(*behaviour);
        behaviour->SetScript(PPtr<CodeScript>(script));
        return behaviour;
    }
};
} // namespace

TEST_F(CodeBehaviourAudioFilterTest, AFilterScriptOnAnActiveObjectGetsItsFilterFromTheAudioModule)
{
    CreateAudioModule();
    CodeBehaviour* radio = MakeBehaviour("Radio", true);
    ASSERT_NE(radio->GetInstance(), nullptr);
    EXPECT_EQ(GetCodeBehaviourAudioFilter(*radio, false), nullptr) << "only asking with create makes one";
    AudioCustomFilter* filter = GetCodeBehaviourAudioFilter(*radio, true);
    ASSERT_NE(filter, nullptr);
    // Asking again with create set returns the existing filter, so a behaviour has one filter
    // however often it is asked for.
    EXPECT_EQ(GetCodeBehaviourAudioFilter(*radio, true), filter);
    // The filter reaches the behaviour's script and its method, and the object's list finds it.
    AudioFilterScript* owner = filter->GetBehaviour();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->GetScriptObject(), radio->GetInstance());
    EXPECT_NE(owner->GetFilterMethod(), nullptr);
    EXPECT_EQ(owner->GetInstanceID(), radio->GetInstanceID());
    EXPECT_EQ(GetObjectCustomFilters(radio->GetGameObjectPtr(), false), std::vector<AudioCustomFilter*>{filter});
    // The owner reports the behaviour's state at the time of the call, so switching the behaviour
    // off shows through the pointer fetched earlier.
    radio->SetEnabled(false);
    EXPECT_FALSE(owner->IsEnabled());
    // Deleting clears the behaviour's field as well, which is why a later query without create
    // finds nothing. The filter pointer taken above must not be used after this.
    radio->DeleteAudioFilter();
    EXPECT_EQ(radio->m_AudioFilter, nullptr);
    EXPECT_EQ(GetCodeBehaviourAudioFilter(*radio, false), nullptr);
}

TEST_F(CodeBehaviourAudioFilterTest, EnablingMakesAndRunsTheFilterAndDisablingBypassesIt)
{
    // Audio is started here because this test looks at the filter's DSP unit, which the test above
    // does not.
    StartAudio();
    CreateAudioModule();
    CodeBehaviour* radio = MakeBehaviour("Radio", true);
    radio->SetAudioFilterBypass(false);
    // The query passes false so that it cannot make the filter itself. A result can then only come
    // from the bypass call above.
    AudioCustomFilter* filter = GetCodeBehaviourAudioFilter(*radio, false);
    ASSERT_NE(filter, nullptr) << "enabling made the filter";
    ASSERT_NE(filter->GetDSP(), nullptr);
    // It starts as true so that a getBypass that wrote nothing would fail the check.
    bool bypass = true;
    filter->GetDSP()->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    radio->SetAudioFilterBypass(true);
    filter->GetDSP()->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    EXPECT_EQ(GetCodeBehaviourAudioFilter(*radio, false), filter) << "bypassing keeps the filter";
}

TEST_F(CodeBehaviourAudioFilterTest, NoFilterWithoutTheMethodAnActiveObjectOrTheModule)
{
    // Each row breaks one condition and keeps the other two: no filter method, an inactive object,
    // no audio module.
    struct Case { const char* script; bool active; bool module; } cases[] = {
        {"Mute", true, true}, {"Radio", false, true}, {"Radio", true, false}};
    for (const Case& c : cases)
    {
        // The module is set up before the behaviour is made, so each behaviour lives its whole
        // test under the condition of its row.
        if (c.module)
            CreateAudioModule();
        else
            DestroyAudioModule();
        CodeBehaviour* behaviour = MakeBehaviour(c.script, c.active);
        // Both ways to a filter are tried, first the enabling path and then an explicit request
        // with create. Neither may leave one behind.
        behaviour->SetAudioFilterBypass(false);
        EXPECT_EQ(GetCodeBehaviourAudioFilter(*behaviour, true), nullptr) << c.script << c.active << c.module;
        EXPECT_EQ(behaviour->m_AudioFilter, nullptr);
    }
}
