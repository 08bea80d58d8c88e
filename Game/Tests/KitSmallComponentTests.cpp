// The kit's small scene components: message-driven panels and hiders, the button relay, the
// statistic indicator and the objects that remove themselves by environment.
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/SceneActions.h"
#include "Game/UI/Kit/SmallKitComponents.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class KitSmallTest : public KitTest::KitFixture
{
};

// The object that counts as its own is the one holding the component, not the panel it shows. The
// panel starts active, so the first matching message hides it and the second brings it back.
TEST_F(KitSmallTest, ATextPanelTogglesForItsOwnObjectAndHidesForAnyOther)
{
    Ref<MessageTextPanel> panel = Add<MessageTextPanel>(MakeGameObject("panel host"));
    panel->panel = ZE::GameObject::Create(Str("panel"));
    panel->TogglePanelFor(panel->get_gameObject().As<System::Object>());
    EXPECT_FALSE(panel->panel->get_activeSelf());
    panel->TogglePanelFor(panel->get_gameObject().As<System::Object>());
    EXPECT_TRUE(panel->panel->get_activeSelf());
    panel->TogglePanelFor(ZE::GameObject::Create(Str("other")).As<System::Object>());
    EXPECT_FALSE(panel->panel->get_activeSelf());
    // Sent again while the panel is already hidden: a plain toggle would pass the check before
    // this one and fail here.
    panel->TogglePanelFor(ZE::GameObject::Create(Str("other")).As<System::Object>());
    EXPECT_FALSE(panel->panel->get_activeSelf()) << "another object never shows it";
}

TEST_F(KitSmallTest, TheButtonRelayClicksEvenAfterItLockedTheButton)
{
    Ref<ButtonRelayAction> relay = Add<ButtonRelayAction>(MakeGameObject("relay"));
    relay->button = Add<ZE::UI::Button>(MakeGameObject("button"));
    Ref<ShowObjectAction> show = Add<ShowObjectAction>(MakeGameObject("show"));
    show->target = ZE::GameObject::Create(Str("target"));
    show->target->SetActive(false);
    Ref<ShowObjectAction> keep = show;
    // The listener captures its own reference to the action, so the action stays alive as long as
    // the button's event keeps the listener.
    relay->button->GetClickEvent()->AddListener(System::Delegate<void()>::From([keep]() { keep->Act(); }));
    // Lock() turns the button's interactable flag off, yet ClickAgain() must still reach the
    // button's listeners.
    relay->Lock();
    EXPECT_FALSE(relay->button->GetInteractable());
    relay->ClickAgain();
    EXPECT_TRUE(show->target->get_activeSelf());
}

TEST_F(KitSmallTest, TheStatisticIndicatorFollowsItsCounterOnTheFrameAfterANotice)
{
    // Added with false so that the target can be set first; enabling it by hand afterwards lets
    // the indicator start with its target in place.
    Ref<StatisticIndicator> indicator = Add<StatisticIndicator>(MakeGameObject("indicator"), false);
    indicator->target = ZE::GameObject::Create(Str("badge"));
    indicator->set_enabled(true);
    KitFrame();
    EXPECT_FALSE(indicator->target->get_activeSelf()) << "a counter of 0";
    // The values alternate around zero, so each round has to flip the badge: hidden to shown, back
    // to hidden, then shown. An indicator that ignored a notice would fail at once.
    for (int value : {1, -1, 3})
    {
        const bool before = indicator->target->get_activeSelf();
        GameServices::Get()->GetStats()->SetCounterN(StatisticIndicator::kCounter, Vantix::BigInteger(value));
        // Two notices in one frame must not redraw early; the badge changes in the next KitFrame.
        indicator->MarkDirty();
        indicator->MarkDirty();
        EXPECT_EQ(indicator->target->get_activeSelf(), before) << "not before the next frame";
        KitFrame();
        EXPECT_EQ(indicator->target->get_activeSelf(), value > 0) << value;
    }
}

TEST_F(KitSmallTest, AnEnvironmentRemoverKeepsItsObjectOnlyInDevelopmentEnvironments)
{
    for (int kind : {0, 1, 2, 3})
    {
        // Set before the remover is added, so the component meets the right kind from its start.
        // Kinds 0 and 1 keep the object, 2 and 3 remove it.
        Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->environmentKind = kind;
        Ref<EnvironmentObjectRemover> remover = Add<EnvironmentObjectRemover>(MakeGameObject("debug only"));
        // Taken before the frames run, because the remover goes away together with its object. The
        // reference itself stays set after that, so OperatorBool is asked whether the object
        // behind it still exists.
        Ref<ZE::GameObject> go = remover->get_gameObject();
        KitFrame();
        KitFrame();
        EXPECT_EQ(ZE::Object::OperatorBool(go), kind < 2) << kind;
    }
}

// The target, the local sender and the exception share one scene, and the hider's own object is
// not moved there. The exception therefore passes the scene test and can only be spared by the
// list.
TEST_F(KitSmallTest, ASceneHiderIgnoresSendersOfOtherScenesAndItsExceptions)
{
    namespace SM = ZE::SceneManagement;
    SM::Scene home = SM::SceneManager::CreateScene(Str("home"));
    SM::Scene other = SM::SceneManager::CreateScene(Str("other"));
    Ref<SceneObjectHider> hider = Add<SceneObjectHider>(MakeGameObject("hider"));
    hider->target = ZE::GameObject::Create(Str("target"));
    hider->exceptions = Vantix::New<Vantix::List<Ref<ZE::GameObject>>>();
    Ref<ZE::GameObject> local = ZE::GameObject::Create(Str("local"));
    Ref<ZE::GameObject> spared = ZE::GameObject::Create(Str("spared"));
    Ref<ZE::GameObject> stranger = ZE::GameObject::Create(Str("stranger"));
    hider->exceptions->Add(spared);
    for (Ref<ZE::GameObject> go : {hider->target, local, spared})
        SM::SceneManager::MoveGameObjectToScene(go, home);
    SM::SceneManager::MoveGameObjectToScene(stranger, other);

    // The two senders to be ignored come first, because the local one hides the target and a later
    // check could no longer tell them apart.
    hider->HideForScene(stranger.As<System::Object>());
    hider->HideForScene(spared.As<System::Object>());
    EXPECT_TRUE(hider->target->get_activeSelf());
    hider->HideForScene(local.As<System::Object>());
    EXPECT_FALSE(hider->target->get_activeSelf());
}

// Needs the fixture with texts, since the label is compared with money formatted by Localization.
class KitCashTextTest : public KitTest::KitTextsFixture
{
};

// A cash notice carrying a stale value still shows the current cash, and the stale value makes the
// next frame redraw once; a paused label stays as it is.
TEST_F(KitCashTextTest, ACashNoticeShowsTheCurrentCashAndItsValueDecidesTheNextRedraw)
{
    Ref<CashText> cash = Add<CashText>(MakeGameObject("cash"));
    cash->label = Add<ZE::UI::Text>(MakeGameObject("label"));
    // Expected texts come from the same formatter the label uses, so the test fixes which amount
    // is shown and not how money is written.
    const auto money = [](int64_t v) { return Singleton<Localization>::GetInstance()->FormatMoney(Vantix::BigInteger(v), 7, 2, 3)->ToUTF8(); };
    GameServices::Get()->SetCash(Vantix::BigInteger(int64_t{500}));
    // The notice says 300 while the cash is 500. The label takes 500 from the services, but shown
    // keeps 300; Update() then finds the two different, redraws and sets shown to 500.
    cash->OnCashChanged(Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(Vantix::BigInteger(int64_t{300})))));
    EXPECT_EQ(cash->label->GetText()->ToUTF8(), money(500));
    EXPECT_EQ(cash->shown, Vantix::BigInteger(int64_t{300}));
    cash->Update();
    EXPECT_EQ(cash->shown, Vantix::BigInteger(int64_t{500})) << "the stale value redraws once";

    Singleton<FlowController>::GetInstance()->SetCondition(Str(CashText::kPauseCondition), true);
    GameServices::Get()->SetCash(Vantix::BigInteger(int64_t{900}));
    // While the condition is set, Update() leaves the label at 500 although the cash is 900. Once
    // it is cleared, the next Update() catches up without another notice.
    cash->Update();
    EXPECT_EQ(cash->label->GetText()->ToUTF8(), money(500)) << "paused";
    Singleton<FlowController>::GetInstance()->SetCondition(Str(CashText::kPauseCondition), false);
    cash->Update();
    EXPECT_EQ(cash->label->GetText()->ToUTF8(), money(900));
}
} // namespace
