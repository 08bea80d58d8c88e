// A script with an audio filter method gets its filter from the audio module.
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

#include "Platform/Vantix/VantixArray.h"
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CodeScriptCache.h"

using namespace Vantix;

namespace RadioTest
{
// The filter method's body stays empty because the tests look only at whether the method is found
// and a filter is made for it; no sound is run through it.
struct Radio : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Radio);
    void OnAudioFilterRead(Ref<System::Array<float>> data, int32_t channels) {}
};
struct Mute : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Mute);
};
}

VANTIX_DEFINE(RadioTest::Radio, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "RadioTest", "Radio", kTypePublic)
{
    // This method entry is the difference that counts between the two scripts: Mute's definition
    // registers nothing, so a behaviour of that class has no filter method to offer.
    VANTIX_METHOD(OnAudioFilterRead);
}
VANTIX_DEFINE(RadioTest::Mute, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "RadioTest", "Mute", kTypePublic) {}

class CodeBehaviourAudioFilterTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        ClassOf<RadioTest::Radio>();
        ClassOf<RadioTest::Mute>();
    }
    void TearDown() override
    {
        // This also runs after a test that has already destroyed the module, as the last row of
        // the second test does, so the call must accept that there is none.
        DestroyAudioModule();
        ScriptingFixture::TearDown();
    }
    // The script goes on last, when the behaviour already sits on a game object with its final
    // active state. The filter requests in the tests then depend on that state and on the module,
    // not on a later change.
    CodeBehaviour* MakeBehaviour(const char* className, bool active)
    {
        CodeScript* script = Make<CodeScript>(className);
        script->Init("", className, "RadioTest", "Assembly-CSharp.dll", false);
        script->PostLoadActivate(4);
        GameObject* go = Make<GameObject>("holder");
        CodeBehaviour* behaviour = Make<CodeBehaviour>();
        go->AddComponentInternal(*behaviour);
        go->SetSelfActiveInternal(active);
        behaviour->SetScript(PPtr<CodeScript>(script));
        return behaviour;
    }
};

TEST_F(CodeBehaviourAudioFilterTests, AFilterScriptOnAnActiveObjectGetsItsFilterFromTheAudioModule)
{
    CreateAudioModule();
    CodeBehaviour* radio = MakeBehaviour("Radio", true);
    ASSERT_NE(radio->GetFilterMethod(), nullptr);
    EXPECT_EQ(radio->GetCustomFilter(false), nullptr) << "only asking with create makes one";
    AudioCustomFilter* filter = radio->GetCustomFilter(true);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetBehaviour(), static_cast<AudioFilterScript*>(radio));
    // Asking again must give back the filter already made, not a second one for the same
    // behaviour.
    EXPECT_EQ(radio->GetCustomFilter(true), filter);
    EXPECT_EQ(static_cast<AudioFilterScript*>(radio)->GetScriptObject(), radio->GetInstance());
    radio->DeleteAudioFilter();
    EXPECT_EQ(radio->GetCustomFilter(false), nullptr);
}

TEST_F(CodeBehaviourAudioFilterTests, NoFilterWithoutTheMethodAnActiveObjectOrTheModule)
{
    // Each row takes away one of the three conditions that the first test fulfils together: the
    // method, the active object, then the module.
    struct Case { const char* script; bool active; bool module; } cases[] = {
        {"Mute", true, true}, {"Radio", false, true}, {"Radio", true, false}};
    for (const Case& c : cases)
    {
        // The module's state is set anew for each row. The first two rows both create it with no
        // destruction between them, so creating must tolerate a module that is already there.
        if (c.module)
            CreateAudioModule();
        else
            DestroyAudioModule();
        CodeBehaviour* behaviour = MakeBehaviour(c.script, c.active);
        EXPECT_EQ(behaviour->GetCustomFilter(true), nullptr) << c.script << c.active << c.module;
    }
}
