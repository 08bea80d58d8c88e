// The game's input rules around the UI's processing: presses and releases announced with the
// object under the finger, the modal blocker and its bypasses, and the back key.
#include <string>
#include <vector>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace InputTest
{
std::vector<std::string> s_Heard;

struct Listener : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Listener);
    void OnObjectPressed(Ref<ZE::GameObject> go) { s_Heard.push_back("down:" + go->get_name()->ToUTF8()); }
    void OnNothingPressed() { s_Heard.push_back("down:-"); }
    void OnObjectReleased(Ref<ZE::GameObject> go) { s_Heard.push_back("up:" + go->get_name()->ToUTF8()); }
    void OnNothingReleased() { s_Heard.push_back("up:-"); }
};
} // namespace InputTest

VANTIX_DEFINE(InputTest::Listener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "InputTest", "Listener", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnObjectPressed);
    VANTIX_METHOD(OnNothingPressed);
    VANTIX_METHOD(OnObjectReleased);
    VANTIX_METHOD(OnNothingReleased);
}

namespace
{
class SceneInputTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<InputTest::Listener>();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        GameInputModule::ResetForTests();
        InputTest::s_Heard.clear();
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        flow = Singleton<FlowController>::Create(settings);
        Singleton<MessageBus>::Create();
        Ref<ZE::GameObject> listener = ZE::GameObject::Create(Str("listener"));
        listener->AddComponent<InputTest::Listener>();
        listener->AddComponent<SoundEffects>();
        Singleton<MessageBus>::GetInstance()->AddListener(listener);
        module = ZE::GameObject::Create(Str("event system"))->AddComponent<GameInputModule>();
    }
    void TearDown() override
    {
        GameInputModule::ResetForTests();
        module = nullptr;
        flow = nullptr;
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    static PointerFrame Touch(int32_t phase, int32_t count = 1)
    {
        PointerFrame f;
        f.touchCount = count;
        f.phase = phase;
        return f;
    }
    std::string Heard()
    {
        std::string out;
        for (const std::string& s : InputTest::s_Heard)
            out += s + " ";
        return out;
    }

    Vantix::Root<FlowController> flow;
    Vantix::Root<GameInputModule> module;
};

TEST_F(SceneInputTest, PressesAndReleasesAreAnnouncedWithTheObjectUnderTheFinger)
{
    Ref<ZE::GameObject> cab = ZE::GameObject::Create(Str("cab"));
    module->objectUnderPointer = cab;
    module->Process(Touch(0));
    module->Process(Touch(1)); // moving: nothing
    module->objectUnderPointer = nullptr;
    module->Process(Touch(3)); // released over nothing
    module->Process(Touch(0, 2)); // two fingers: no messages
    module->objectUnderPointer = cab;
    module->Process(Touch(0));
    module->Process(Touch(4)); // cancelled counts as a release
    EXPECT_EQ(Heard(), "down:cab up:- down:cab up:cab ");
    EXPECT_EQ(GameInputModule::GetLastPressedScene()->ToUTF8(), "");
    EXPECT_EQ(module->baseProcessCount, 6) << "the base runs every frame without a blocker";
}

TEST_F(SceneInputTest, ABlockerTakesNewPressesUnlessBypassedButThePressIsStillAnnounced)
{
    Ref<ZE::GameObject> popup = ZE::GameObject::Create(Str("popup"));
    Ref<ZE::GameObject> city = ZE::GameObject::Create(Str("city"));
    GameInputModule::SetBlocker(popup);
    EXPECT_FALSE(GameInputModule::IsInputAllowedFor(city));
    EXPECT_TRUE(GameInputModule::IsInputAllowedFor(popup));

    module->objectUnderPointer = city;
    module->Process(Touch(0));
    EXPECT_EQ(module->baseProcessCount, 0) << "a new press elsewhere reaches no UI element";
    module->Process(Touch(1));
    EXPECT_EQ(module->baseProcessCount, 1) << "a continuing touch is processed";
    module->objectUnderPointer = popup;
    module->Process(Touch(0));
    EXPECT_EQ(module->baseProcessCount, 2) << "a press on the blocker is processed";
    EXPECT_EQ(Heard(), "down:city down:popup ");

    flow->SetCondition(Str(GameInputModule::kBypassConditionB), true);
    module->objectUnderPointer = city;
    module->Process(Touch(0));
    EXPECT_EQ(module->baseProcessCount, 3) << "bypassed: once, as without a blocker";
    flow->SetCondition(Str(GameInputModule::kBypassConditionB), false);

    ZE::Object::DestroyImmediate(popup);
    EXPECT_TRUE(GameInputModule::IsInputAllowedFor(city)) << "a destroyed blocker counts as none";
}

TEST_F(SceneInputTest, TheBackKeyIsRefusedWhileBlockedOrDisabledAndIgnoredWhileOverridden)
{
    PointerFrame back;
    back.backReleased = true;
    flow->SetCondition(Str(GameInputModule::kInputOverrideCondition), true);
    module->Process(back);
    EXPECT_EQ(module->baseProcessCount, 1);
    flow->SetCondition(Str(GameInputModule::kInputOverrideCondition), false);
    GameInputModule::SetBackKeyEnabled(false);
    module->Process(back); // refused: the refusal sound (unknown here) plays nothing
    GameInputModule::SetBackKeyEnabled(true);
    module->Process(back); // goes to the flow, which has nothing to go back to
    EXPECT_EQ(module->baseProcessCount, 3);
    EXPECT_EQ(Heard(), "");
}
} // namespace
