// The stray-object watchdog and the delayed snap onto a target, run by the engine's frames.
#include "Game/Common/Singleton.h"
#include "Game/Components/DebugOnlyObject.h"
#include "Game/Components/SmallComponents.h"
#include "Game/Core/Localization.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// Components are added to fresh objects and driven by Frame. The singletons are cleared before the
// master data is created and again at the end, so no test sees another's settings or texts.
class SmallComponentTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        // The game log writes once the environment is known.
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
    }
    void TearDown() override
    {
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    // The game's own localisation tables in one of their languages.
    static void UseRepositoryTexts(const char* language)
    {
        // The texts are read from the source tree, so the expected strings in the tests that call
        // this depend on the game's own tables and change with them.
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Vantix::Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Vantix::Str(language), 8);
    }
};

TEST_F(SmallComponentTest, AStrayObjectGoesAfterItsDelayAndOnlyAnUnexpectedOneIsReported)
{
    for (bool expected : {false, true})
    {
        m_Log.messages.clear();
        Ref<SelfDestructTimer> timer = Add<SelfDestructTimer>(MakeGameObject(expected ? "planned" : "stray"));
        // The fields are set before the first frame, so the timer's first update already sees
        // them.
        timer->delay = 0.25f;
        timer->expected = expected;
        // Taken now because the timer goes together with its object and could not be asked for it
        // afterwards.
        Ref<ZE::GameObject> go = timer->get_gameObject();
        // Two frames make 0.2 seconds, short of the 0.25 delay, so the object must still be there.
        // The three that follow bring it to 0.5, well past it.
        Frame(0.1f);
        Frame(0.1f);
        EXPECT_TRUE(ZE::Object::OperatorBool(go)) << "removed early";
        for (int i = 0; i < 3; ++i)
            Frame(0.1f);
        EXPECT_FALSE(ZE::Object::OperatorBool(go));
        // The message carries the object's name, so the first pass looks for "stray" and the
        // second makes sure that "planned" is never mentioned.
        EXPECT_EQ(m_Log.Count("Stray object stray removed"), expected ? 0 : 1);
        EXPECT_EQ(m_Log.Count("planned"), 0);
    }
}

TEST_F(SmallComponentTest, ADebugOnlyObjectStaysOnlyWhileTheDebugFlagIsSet)
{
    // The settings object the game itself reads, so changing the flag here takes effect for the
    // panel added after it.
    Ref<EnvironmentSettings> env = Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings();
    for (bool flag : {false, true})
    {
        env->debugFlag = flag;
        Ref<DebugOnlyObject> panel = Add<DebugOnlyObject>(MakeGameObject("debug panel"));
        Ref<ZE::GameObject> go = panel->get_gameObject();
        Frame(0.1f);
        Frame(0.1f);
        EXPECT_EQ(ZE::Object::OperatorBool(go), flag) << flag;
        // With the flag set the panel stays, so it is removed by hand.
        if (flag)
            ZE::Object::DestroyImmediate(go);
    }
}

TEST_F(SmallComponentTest, AlignTakesTheChosenAxesAfterItsFramesAndRemovesItself)
{
    struct Case
    {
        int framesToWait;
        bool copyX, copyY;
        ZE::Vector3 expected;
        // One more than framesToWait: with 0 the component is done after the first frame, with 1
        // after the second.
        int framesUntilDone;
    };
    // The target's z is 7, yet each expected z stays at the follower's own 3, as depth is not
    // copied. In the last case no axis is chosen and the position stays whole.
    const Case cases[] = {
        {0, true, true, ZE::Vector3(5, 6, 3), 1},
        {1, true, true, ZE::Vector3(5, 6, 3), 2},
        {0, false, true, ZE::Vector3(1, 6, 3), 1},
        {0, false, false, ZE::Vector3(1, 2, 3), 1},
    };
    for (const Case& c : cases)
    {
        Ref<ZE::GameObject> target = Wrapper<ZE::GameObject>(MakeGameObject("target"));
        target->get_transform()->set_position(ZE::Vector3(5, 6, 7));
        Ref<AlignToTarget> align = Add<AlignToTarget>(MakeGameObject("follower"));
        align->get_transform()->set_position(ZE::Vector3(1, 2, 3));
        // Without a chosen axis the target is left null, which shows that the component does not
        // need one then and still removes itself.
        align->target = c.copyX || c.copyY ? target : nullptr;
        align->copyX = c.copyX;
        align->copyY = c.copyY;
        align->framesToWait = c.framesToWait;
        // Held separately because the component disappears while its object stays; the position is
        // read from this transform afterwards.
        Ref<ZE::Transform> moved = align->get_transform();
        int frames = 0;
        // The limit of 5 frames turns a component that never removes itself into a failed count
        // instead of an endless loop.
        while (frames < 5 && ZE::Object::OperatorBool(align))
        {
            Frame();
            ++frames;
        }
        EXPECT_EQ(frames, c.framesUntilDone) << c.framesToWait;
        const ZE::Vector3 p = moved->get_position();
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.z, c.expected.z);
    }
}
} // namespace

#include "Game/Components/LocalizedTemplateText.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace
{
TEST_F(SmallComponentTest, TemplateTextsFillTheirTextAtStartAndLeavePlainTemplatesAlone)
{
    UseRepositoryTexts("English");

    Ref<ZE::GameObject> go = ZE::GameObject::Create(Vantix::Str("ui text"));
    Ref<ZE::UI::Text> text = go->AddComponent<ZE::UI::Text>();
    text->SetText(Vantix::Str("kept"));
    Ref<LocalizedTemplateText> ui = go->AddComponent<LocalizedTemplateText>();
    // A token in brackets starts with its text key, followed by pairs of placeholder and value:
    // {from} takes Docks, {to} Mall and {amount} 5. Text outside the brackets, here " drives: ",
    // is kept.
    ui->templateText = Vantix::Str("[cabbie.bo] drives: [fare.line,{from},Docks,{to},Mall,{amount},5]");

    Ref<ZE::GameObject> world = ZE::GameObject::Create(Vantix::Str("kit text"));
    Ref<TextKit::KitText> kit = world->AddComponent<TextKit::KitText>();
    Ref<LocalizedTemplateKitText> worldTemplate = world->AddComponent<LocalizedTemplateKitText>();
    worldTemplate->templateText = Vantix::Str("[group.harbour]");

    Ref<ZE::GameObject> canvas = ZE::GameObject::Create(Vantix::Str("kit ui text"));
    Ref<TextKit::KitUiText> kitUi = canvas->AddComponent<TextKit::KitUiText>();
    kitUi->SetText(Vantix::Str("untouched"));
    // A template without tokens must not write at all, not even its own wording.
    canvas->AddComponent<LocalizedTemplateKitUiText>()->templateText = Vantix::Str("no tokens");

    Frame(); // the components start
    EXPECT_EQ(text->GetText()->ToUTF8(), "Bo drives: Docks to Mall: 5");
    EXPECT_EQ(kit->get_text()->ToUTF8(), "Harbour");
    EXPECT_EQ(kitUi->get_text()->ToUTF8(), "untouched");
    // The version counts one change, the SetText above, so the component did not set even an equal
    // text again.
    EXPECT_EQ(kitUi->GetVersion(), 1);

    // no text component beside the template: a null reference when it applies
    Ref<LocalizedTemplateText> lone = ZE::GameObject::Create(Vantix::Str("lone"))->AddComponent<LocalizedTemplateText>();
    lone->templateText = Vantix::Str("[cabbie.bo]");
    EXPECT_THROW(lone->Apply(), Vantix::ManagedException);
    // With an empty template Apply returns without needing a text component, so the same lone
    // object no longer throws.
    lone->templateText = System::String::Empty();
    lone->Apply(); // an empty template writes nothing
}
} // namespace

#include "Game/Components/UserIdLabel.h"

namespace
{
TEST_F(SmallComponentTest, TheUserIdLabelShowsTheLocalisedLineInItsKitText)
{
    UseRepositoryTexts("German");
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Vantix::Str("user id"));
    Ref<TextKit::KitText> text = go->AddComponent<TextKit::KitText>();
    go->AddComponent<UserIdLabel>();
    Frame();
    // rfind with position 0 tests for a prefix. The id behind it is not compared; the next check
    // makes sure that its placeholder was filled in.
    EXPECT_EQ(text->get_text()->ToUTF8().rfind("Spieler-ID: ", 0), 0u) << text->get_text()->ToUTF8();
    EXPECT_EQ(text->get_text()->ToUTF8().find("{id}"), std::string::npos);
}
} // namespace

#include "Game/Services/SceneReadyGate.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"

namespace
{
TEST_F(SmallComponentTest, TheVersionLabelWritesTheApplicationsVersionIntoItsKitText)
{
    UseRepositoryTexts("German");
    Ref<ZE::GameObject> go = ZE::GameObject::Create(Vantix::Str("version"));
    Ref<TextKit::KitText> text = go->AddComponent<TextKit::KitText>();
    go->AddComponent<VersionLabel>();
    Frame();
    // Asserted first, as the next line dereferences the text.
    ASSERT_NE(nullptr, text->get_text().Get());
    // The expected text comes from the label's own TextFor, so this checks that the version
    // reaches the kit text, not how the line is worded.
    EXPECT_EQ(VersionLabel::TextFor(ZE::Application::get_version())->ToUTF8(), text->get_text()->ToUTF8());
}
} // namespace
