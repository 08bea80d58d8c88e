// The popups driven through their buttons (clicks through the UI library's event dispatch, as
// the scenes wire them) with the game state behind them: the offline earnings doubled once
// through the rewarded advertisement screen, a multiplier purchase that spends its price, a
// prestige that resets the run, the prestige result that releases the HUD, the reveal of waiting
// cabbies, and the small popups whose buttons run their actions and close them.
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Popups/ActionPopup.h"
#include "Game/UI/Popups/CostPrompt.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/UI/Popups/NewCabbieReveal.h"
#include "Game/UI/Popups/OfflineEarningsPopup.h"
#include "Game/UI/Popups/PopupQueue.h"
#include "Game/UI/Popups/PrestigeResultPopup.h"
#include "Game/UI/Popups/PurchasePanels.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/UI/Popups/TrunkRewardViews.h"
#include "Game/Flow/PopupRequest.h"
#include "Game/World/ImageLoader.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace PopupButtonEars
{
// Hears what the popups broadcast.
struct Ear : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Ear);
    // Each counter grows by one per message heard, so a test can tell a message sent once from one
    // sent twice.
    VANTIX_FIELD(int32_t, flies) = 0;
    VANTIX_FIELD(int32_t, offlineFinished) = 0;
    VANTIX_FIELD(int32_t, revealFinished) = 0;
    VANTIX_FIELD(int32_t, unblocked) = 0;
    void OnRewardFly() { ++flies; }
    void OnOfflinePopupFinished() { ++offlineFinished; }
    void OnCabbieRevealFinished() { ++revealFinished; }
    void OnHudUnblocked() { ++unblocked; }
};
} // namespace PopupButtonEars

VANTIX_DEFINE(PopupButtonEars::Ear, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "PopupButtonEars", "Ear", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnRewardFly);
    VANTIX_METHOD(OnOfflinePopupFinished);
    VANTIX_METHOD(OnCabbieRevealFinished);
    VANTIX_METHOD(OnHudUnblocked);
}

namespace
{
class PopupButtonTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        Vantix::RegisterManagedClass<PopupButtonEars::Ear>();
        ScreenFixture::SetUp();
        ear = With<PopupButtonEars::Ear>("ear");
        // The bus is fetched here and not created, so this has to follow the base set-up.
        Singleton<MessageBus>::GetInstance()->AddListener(ear->get_gameObject());
    }
    void TearDown() override
    {
        // The root is let go before the base tears the scene down, so it holds no listener beyond
        // its test.
        ear = nullptr;
        ScreenFixture::TearDown();
    }
    // A button whose click calls `call` on the popup (as the scene's stored call does).
    template<class T> Ref<ZE::UI::Button> Button(const char* name, Ref<T> popup, void (T::*call)())
    {
        // The delegate captures the popup's reference by value, so it does not depend on the
        // caller's variable. The method must take no arguments and return nothing.
        return ButtonCalling(name, popup->get_gameObject(), System::Delegate<void()>::From([popup, call]() { (popup.Get()->*call)(); }));
    }
    // Frames of the player loop for `seconds` (delayed calls run in them).
    void Wait(float seconds)
    {
        // Time passes in steps of 0.1 and not in one long frame: Wait(0.5f) runs five frames. A
        // delayed call that schedules another still has later frames for it.
        for (float t = 0; t < seconds; t += 0.1f)
            Frame(0.1f);
    }
    // A variable that was never set counts as false and is not read.
    bool Flag(const char* name) { return flow->HasVariable(Str(name)) && flow->GetVariableBool(Str(name)); }
    Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

    Vantix::Root<PopupButtonEars::Ear> ear;
};

// The catch-up credited 1,500 for the time away; watching the video earns it once more however
// often the advertisement screen reports, and collecting only flies it to the counter.
TEST_F(PopupButtonTest, OfflineEarningsDoubleOnceThroughTheAdvertisementScreenAndCloseOnCollect)
{
    // The cash already holds the offline earnings: 3,500 before plus 1,500 earned makes 5,000. Any
    // growth from here on is therefore the doubling.
    services->SetCash(BigInteger(int64_t{5000}));
    flow->SetVariableBigInt(Str(OfflineEarningsPopup::kEarnedVariable), BigInteger(int64_t{1500}));
    // Two hours written out in milliseconds, 7,200,000.
    flow->SetVariableLong(Str(OfflineEarningsPopup::kAwayTimeVariable), 2 * 3600 * 1000);
    flow->SetVariableBigInt(Str(OfflineEarningsPopup::kCashBeforeVariable), BigInteger(int64_t{3500}));
    Ref<OfflineEarningsPopup> popup = With<OfflineEarningsPopup>("Offline");
    popup->watchAdObject = Button("WatchAd", popup, &OfflineEarningsPopup::WatchAd)->get_gameObject();
    popup->collectObject = Button("Collect", popup, &OfflineEarningsPopup::Collect)->get_gameObject();
    popup->doubledObject = Node("Doubled", popup->get_gameObject());
    // A second collect button sits under the doubled object. It is the one tapped below, after the
    // advertisement has switched that object on.
    Ref<ZE::UI::Button> collectDoubled = ButtonCalling("Collect", popup->doubledObject, System::Delegate<void()>::From([popup]() { popup->Collect(); }));
    popup->offerObject = Node("Offer", popup->get_gameObject());
    popup->amountText = Text("Amount", popup->get_gameObject());
    Frame();
    // The popup sets the pending flag by the end of its first frame, and collecting removes it
    // again.
    ASSERT_TRUE(Flag(OfflineEarningsPopup::kPendingVariable));

    ASSERT_TRUE(Tap(popup->watchAdObject->GetComponent<ZE::UI::Button>()));
    EXPECT_EQ(Fired(RewardedAdScreen::kOpenTrigger), 1);
    // The advertisement screen the trigger shows: with no advertisement system it waits its time
    // and leaves as watched, telling every listener.
    Ref<RewardedAdScreen> ad = With<RewardedAdScreen>("Ad");
    // The popup has to be on the bus before the screen finishes, since the watched message is how
    // it learns of the outcome.
    Singleton<MessageBus>::GetInstance()->AddListener(popup->get_gameObject());
    Frame();
    // A hundred steps of 0.1 make ten seconds, longer than the screen waits. The steps that follow
    // its end must not fire the watched trigger again.
    for (int i = 0; i < 100; ++i)
        ad->Step(0.1f);
    EXPECT_EQ(Fired(RewardedAdScreen::kWatchedTrigger), 1);
    EXPECT_EQ(services->GetCash(), BigInteger(int64_t{6500})) << "earned once more";
    EXPECT_FALSE(popup->watchAdObject->get_activeSelf());
    EXPECT_TRUE(popup->doubledObject->get_activeSelf());
    // Twice 1,500 is 3,000. Only the leading "30" is compared, which leaves the format of the rest
    // open.
    EXPECT_EQ(ScreenFixture::TextOf(popup->amountText.As<TextKit::KitUiText>()).find("30"), 0u) << "twice the amount shown";
    // The message is sent by hand this time, without the screen, and the cash has to stay at 5,000
    // + 1,500 = 6,500.
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(RewardedAdScreen::kWatchedMessage));
    EXPECT_EQ(services->GetCash(), BigInteger(int64_t{6500})) << "a second outcome of the same advertisement earns nothing";

    ASSERT_TRUE(Tap(collectDoubled));
    // The second tap still reaches the button, as the popup has not closed yet, but it must not
    // send the reward flying again.
    ASSERT_TRUE(Tap(collectDoubled));
    EXPECT_EQ(ear->flies, 1);
    EXPECT_FALSE(flow->HasVariable(Str(OfflineEarningsPopup::kPendingVariable)));
    Wait(1.0f);
    EXPECT_EQ(Fired(OfflineEarningsPopup::kCloseTrigger), 1) << "the popup closes after its collect";
    EXPECT_EQ(ear->offlineFinished, 1);
    // Collecting pays nothing itself: the first 1,500 was credited before the popup opened and the
    // second when the video ended.
    EXPECT_EQ(services->GetCash(), BigInteger(int64_t{6500}));
}

TEST_F(PopupButtonTest, MultiplierPurchaseSpendsItsPriceOnBuyAndLeavesOnClose)
{
    Ref<BoostSettings> boosts = Data()->GetBoostSettings();
    // Seven more than the price, so exactly 7 is left if the price is taken once and in full.
    services->SetPremiumCurrency(BigInteger(boosts->multiplierPrice + 7));
    Ref<MultiplierPurchasePanel> panel = With<MultiplierPurchasePanel>("Purchase");
    Ref<ZE::UI::Button> buy = Button("Buy", panel, &MultiplierPurchasePanel::OnBuy);
    Ref<ZE::UI::Button> close = Button("Close", panel, &MultiplierPurchasePanel::OnClose);
    const double before = services->GetBoosts()->GetBoostMultiplier();
    ASSERT_TRUE(Tap(buy));
    EXPECT_EQ(services->GetPremiumCurrency(), BigInteger(int64_t{7}));
    // The purchase adds the step to the multiplier in force and does not multiply by it.
    EXPECT_DOUBLE_EQ(services->GetBoosts()->GetBoostMultiplier(), before + boosts->bonusStep);
    EXPECT_EQ(Fired(MultiplierPurchasePanel::kLeaveTrigger), 1);
    // This tap relies on the price in the master data being above 7. The refused purchase then
    // takes nothing and does not leave, so the trigger count stays at one.
    ASSERT_TRUE(Tap(buy));
    EXPECT_EQ(services->GetPremiumCurrency(), BigInteger(int64_t{7})) << "seven gems buy nothing";
    EXPECT_EQ(Fired(MultiplierPurchasePanel::kLeaveTrigger), 1);
    ASSERT_TRUE(Tap(close));
    // Closing uses the same leave trigger as a purchase, so the count goes from one to two.
    EXPECT_EQ(Fired(MultiplierPurchasePanel::kLeaveTrigger), 2);
    EXPECT_TRUE(Flag(HudNames::kBoostAttentionVariable));
}

TEST_F(PopupButtonTest, TheConfirmationShowsTheReachableRewardAndRebuildsItOnlyOnAChange)
{
    Ref<PrestigeSettings> settings = Data()->GetPrestigeSettings();
    ASSERT_TRUE(settings->levels.Get() != nullptr && settings->levels->Count() > 0);
    // The test changes the tiers of the loaded master data in place. Their bonuses are kept here
    // and put back at the end, so that later readers find the real values.
    std::vector<BigInteger> tuned;
    for (Ref<PrestigeTier> tier : *settings->levels)
        tuned.push_back(tier->bonus);
    auto reward = [&](int64_t bonus) { // whatever level the run reaches pays it
        for (Ref<PrestigeTier> tier : *settings->levels)
            tier->bonus = BigInteger(bonus);
    };
    reward(123456);
    Ref<PrestigeConfirmPanel> panel = With<PrestigeConfirmPanel>("Confirm");
    panel->rewardText = With<ZE::UI::Text>("Reward");
    panel->Start();
    panel->Update();
    EXPECT_EQ(panel->rewardText->GetText()->ToUTF8(), "Reward: x123456");
    // The text is changed behind the panel's back. Had the next Update written the same reward
    // again, this marker would be gone.
    panel->rewardText->SetText(Str("stale"));
    panel->Update();
    EXPECT_EQ(panel->rewardText->GetText()->ToUTF8(), "stale") << "an unchanged reward writes nothing";
    reward(1234567);
    panel->Update();
    // Large rewards are shortened by cutting, not rounding: 1,234,567 shows as 1.234M, where
    // rounding would give 1.235M.
    EXPECT_EQ(panel->rewardText->GetText()->ToUTF8(), "Reward: x1.234M");
    for (size_t i = 0; i < tuned.size(); ++i)
        (*settings->levels)[static_cast<int32_t>(i)]->bonus = tuned[i];
}

// A run with two districts and earnings enough for a prestige level: confirming blocks the HUD
// and, when its animation would end, performs the prestige: the districts and cash go back to
// the start, the prestige count grows and the multipliers before and after wait for the result.
TEST_F(PopupButtonTest, ConfirmingAPrestigeResetsTheRunAndCancellingOnlyLeaves)
{
    Own("market", 30);
    // The second district gives the reset something to take away, and the cabbie assigned to it
    // below shows that its staff are released.
    Own("piers", 12);
    Ref<CabbieRecord> bo = Vantix::New<CabbieRecord>();
    bo->id = Str("bo");
    bo->assignedDistrict = Str("piers");
    state->cabbies->Set(bo->id, bo);
    state->cash = BigInteger(int64_t{900000000});
    state->runEarnings = BigInteger(int64_t{50000000000});
    // The count is kept as it was before the prestige, because the checks below compare against it
    // and not against a fixed number.
    const BigInteger prestiges = state->stat10;
    Ref<PrestigeConfirmPanel> panel = With<PrestigeConfirmPanel>("Confirm");
    Ref<ZE::UI::Button> confirm = Button("Confirm", panel, &PrestigeConfirmPanel::OnConfirm);
    Ref<ZE::UI::Button> cancel = Button("Cancel", panel, &PrestigeConfirmPanel::OnCancel);
    Frame();
    ASSERT_TRUE(services->GetPrestige()->IsAvailable()) << "the run earned a level";
    ASSERT_TRUE(Tap(confirm));
    // The cancel comes before any frame has run since the confirm. The button still takes the tap,
    // but the prestige must go ahead, and the close count further down must stay at zero.
    ASSERT_TRUE(Tap(cancel));
    // The HUD is blocked by the confirming tap itself, while the reset happens only during the
    // wait that follows.
    EXPECT_TRUE(flow->GetCondition(Str(HudNames::kHudBlockedCondition)));
    Wait(1.0f);
    Ref<NewGameSettings> start = Data()->GetNewGameSettings();
    EXPECT_EQ(state->cash, BigInteger(start->startingCash));
    // The run's earnings restart at the starting cash and not at zero, so that money counts as
    // earned by the new run.
    EXPECT_EQ(state->runEarnings, BigInteger(start->startingCash));
    EXPECT_EQ(state->stat10, prestiges + BigInteger(int64_t{1}));
    EXPECT_EQ(state->districts->Count(), 1);
    EXPECT_TRUE(state->districts->ContainsKey(Str("market"))) << "the starting district again";
    EXPECT_TRUE(System::String::IsNullOrEmpty(bo->assignedDistrict.Get())) << "the other cabbie is free again";
    EXPECT_TRUE(flow->HasVariable(Str(HudNames::kOldMultiplierVariable)));
    // These two variables are the hand-over to the result popup, which reads them and then removes
    // them, as the next test shows.
    EXPECT_GT(flow->GetVariableDouble(Str(HudNames::kNewMultiplierVariable)), flow->GetVariableDouble(Str(HudNames::kOldMultiplierVariable)));
    EXPECT_EQ(Fired(PrestigeConfirmPanel::kCloseName), 0) << "the cancel after the confirm did nothing";

    // A new panel is needed, since the first has already taken its confirm and ignores a cancel.
    Ref<PrestigeConfirmPanel> other = With<PrestigeConfirmPanel>("Other");
    ASSERT_TRUE(Tap(Button("Cancel", other, &PrestigeConfirmPanel::OnCancel)));
    Wait(1.0f);
    EXPECT_EQ(Fired(PrestigeConfirmPanel::kCloseName), 1);
    EXPECT_EQ(state->stat10, prestiges + BigInteger(int64_t{1})) << "cancelling performs nothing";
}

TEST_F(PopupButtonTest, ThePrestigeResultCollectsOnceReleasesTheHudAndTakesItsVariablesOnce)
{
    state->stat10 = BigInteger(int64_t{1});
    flow->SetVariableDouble(Str(HudNames::kOldMultiplierVariable), 1.0);
    flow->SetVariableDouble(Str(HudNames::kNewMultiplierVariable), 2.0);
    flow->SetCondition(Str(HudNames::kHudBlockedCondition), true);
    // Builds a result popup whose view sits on a child that is switched off, so a view found
    // active later was switched on by the popup. The view and the popup refer to each other, and
    // both links are set before the first frame.
    auto make = [this](const char* name) {
        Ref<PrestigeResultPopup> popup = With<PrestigeResultPopup>(name);
        Ref<ZE::GameObject> view = Node("View", popup->get_gameObject());
        popup->view = view->AddComponent<PrestigeResultView>();
        popup->view->popup = popup;
        popup->view->valueText = Text("Value", view);
        view->SetActive(false);
        return popup;
    };
    Ref<PrestigeResultPopup> popup = make("Result");
    Ref<ZE::UI::Button> collect = ButtonCalling("Collect", popup->view->get_gameObject(),
                                                System::Delegate<void()>::From([popup]() { popup->view->Collect(); }));
    Frame();
    ASSERT_TRUE(popup->view->get_gameObject()->get_activeSelf()) << "the result shows";
    // This tap comes too early: it is delivered, yet even half a second later nothing has closed.
    ASSERT_TRUE(Tap(collect));
    Wait(0.5f);
    EXPECT_EQ(Fired(PrestigeResultPopup::kCloseTrigger), 0) << "collecting waits for the count-up";
    Wait(1.5f);
    ASSERT_TRUE(Tap(collect));
    // Two taps in a row after the count-up must lead to a single close.
    ASSERT_TRUE(Tap(collect));
    Wait(1.0f);
    EXPECT_EQ(Fired(PrestigeResultPopup::kCloseTrigger), 1);
    EXPECT_FALSE(flow->GetCondition(Str(HudNames::kHudBlockedCondition)));
    EXPECT_GE(ear->unblocked, 1);
    // Both variables are removed once used, which is why the popup opened next finds nothing
    // pending.
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kOldMultiplierVariable)));
    EXPECT_FALSE(flow->HasVariable(Str(HudNames::kNewMultiplierVariable)));

    // Opened again with nothing pending, the popup closes at once and shows nothing.
    Ref<PrestigeResultPopup> again = make("Again");
    Frame();
    EXPECT_FALSE(again->view->get_gameObject()->get_activeSelf());
    // One close from the first popup and one from this one, which never showed its view.
    EXPECT_EQ(Fired(PrestigeResultPopup::kCloseTrigger), 2);
}

TEST_F(PopupButtonTest, TheRevealPresentsEachWaitingCabbieOnClaimThenCloses)
{
    // Each cabbie is owned and also queued for its reveal. The queue keeps this order, so "bo" is
    // presented first and "cy" second.
    for (const char* id : {"bo", "cy"})
    {
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->id = Str(id);
        state->cabbies->Set(c->id, c);
        services->GetCabbies()->EnqueueReveal(c->id);
    }
    Ref<NewCabbieReveal> reveal = With<NewCabbieReveal>("Reveal");
    reveal->nameText = Text("Name", reveal->get_gameObject());
    reveal->countText = With<ZE::UI::Text>("Count", reveal->get_gameObject());
    reveal->portraitLayer1 = With<ZE::UI::Image>("Portrait", reveal->get_gameObject());
    Ref<ZE::UI::Button> claim = Button("Claim", reveal, &NewCabbieReveal::OnClaim);
    // Read after both cabbies were added, so it includes them. The counter texts below are worked
    // out from this number.
    const int32_t owned = services->GetCabbies()->GetOwnedCount();
    const std::string total = std::to_string(Data()->GetCabbieDefinitions()->Count());
    Frame();
    EXPECT_EQ(TextOf(reveal->nameText.As<TextKit::KitUiText>()), Localized("cabbie.bo"));
    // The counter leaves out cabbies still to be presented. While "bo" is shown only "cy" is left
    // out, which gives owned - 1; when "cy" is shown nobody is left out and it reads the full
    // number.
    EXPECT_EQ(reveal->countText->GetText()->ToUTF8(), std::to_string(owned - 1) + "/" + total) << "two of the owned still wait";
    // A waiting count of one means the reveal has asked for the picture on show. The checks
    // further down see it fall to zero when the next cabbie takes over.
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("bo"))), 1);
    ASSERT_TRUE(Tap(claim));
    EXPECT_EQ(services->GetCabbies()->GetRevealQueue()->Count(), 2) << "claiming waits for the presentation";
    Wait(0.6f);
    ASSERT_TRUE(Tap(claim));
    // The second tap must not claim "cy" unseen: the queue goes from two to one, not to zero.
    ASSERT_TRUE(Tap(claim));
    EXPECT_EQ(services->GetCabbies()->GetRevealQueue()->Count(), 1) << "one claim per cabbie";
    Wait(0.6f);
    EXPECT_EQ(TextOf(reveal->nameText.As<TextKit::KitUiText>()), Localized("cabbie.cy"));
    EXPECT_EQ(reveal->countText->GetText()->ToUTF8(), std::to_string(owned) + "/" + total);
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("bo"))), 0) << "the claimed cabbie's picture is let go";
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("cy"))), 1);
    ASSERT_TRUE(Tap(claim));
    Wait(0.6f);
    EXPECT_EQ(services->GetCabbies()->GetRevealQueue()->Count(), 0);
    EXPECT_EQ(Fired(NewCabbieReveal::kCloseTrigger), 1);
    EXPECT_EQ(ear->revealFinished, 1);
    // Closing lets go of the last picture as well, so nothing keeps waiting for an image after the
    // popup has ended.
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("cy"))), 0);
}

TEST_F(PopupButtonTest, TheMessagePopupsContinueShowsTheQueueInPlaceThenCloses)
{
    Ref<PopupQueue> queue = With<PopupQueue>("Queue");
    // The order of the arguments differs between the two calls: Enqueue takes the cabbie id before
    // the title, and Show takes the title before the cabbie id.
    queue->Enqueue(Str(MessagePopup::kNoCabbieId), Str("Second"), Str("Next"));
    MessagePopup::Show(Str("First"), Str(MessagePopup::kNoCabbieId), Str("Hello"));
    Ref<MessagePopup> popup = With<MessagePopup>("Message");
    popup->titleText = Text("Title", popup->get_gameObject());
    Ref<ZE::UI::Button> go = Button("Continue", popup, &MessagePopup::OnContinue);
    Frame();
    Frame();
    EXPECT_EQ(TextOf(popup->titleText.As<TextKit::KitUiText>()), "First");
    ASSERT_TRUE(Tap(go));
    // The title changes within the tap, with no frame in between and on the same popup. The close
    // trigger must stay silent while the queue still has a message.
    EXPECT_EQ(TextOf(popup->titleText.As<TextKit::KitUiText>()), "Second");
    EXPECT_EQ(Fired(MessagePopup::kCloseTrigger), 0);
    ASSERT_TRUE(Tap(go));
    // The queue is empty now, so the same button closes the popup.
    EXPECT_EQ(Fired(MessagePopup::kCloseTrigger), 1);
}

TEST_F(PopupButtonTest, SmallPopupsRunTheirActionsFromTheirButtons)
{
    // The one-button popup runs its request's action.
    int acted = 0;
    Ref<PopupRequest> request = Vantix::New<PopupRequest>();
    request->title = Str("Notice");
    request->confirmAction = System::Delegate<void()>::From([&acted]() { ++acted; });
    ActionPopup::Open(request);
    EXPECT_EQ(Fired(ActionPopup::kOpenTrigger), 1);
    Ref<ActionPopup> action = With<ActionPopup>("Action");
    // The button is made without a call of its own. The popup connects the request's action to it
    // during its first frame, so Frame has to run before the tap.
    action->button = ButtonCalling("Confirm", action->get_gameObject(), nullptr);
    Frame();
    ASSERT_TRUE(Tap(action->button));
    EXPECT_EQ(acted, 1);

    // The cost prompt closes only when its action went through.
    bool succeed = false;
    int tried = 0;
    // The action captures both locals by reference, so changing `succeed` below changes what the
    // same open prompt gets back.
    CostPrompt::Open(Str("cost.free"), Str("a"), Str("b"), false, nullptr, 5,
                     System::Delegate<bool()>::From([&succeed, &tried]() { ++tried; return succeed; }));
    Ref<CostPrompt> prompt = With<CostPrompt>("Cost");
    Ref<ZE::UI::Button> confirm = Button("Confirm", prompt, &CostPrompt::OnConfirm);
    Frame();
    ASSERT_TRUE(Tap(confirm));
    // The action ran and returned false, so the prompt stays open and can be tried again. The
    // second tap returns true and closes it, after two tries in all.
    EXPECT_EQ(Fired(CostPrompt::kCloseTrigger), 0);
    succeed = true;
    ASSERT_TRUE(Tap(confirm));
    EXPECT_EQ(tried, 2);
    EXPECT_EQ(Fired(CostPrompt::kCloseTrigger), 1);

    // The sign-in prompt saves either answer.
    Ref<SocialSignInPrompt> social = With<SocialSignInPrompt>("Social");
    ASSERT_TRUE(Tap(Button("Decline", social, &SocialSignInPrompt::OnDecline)));
    EXPECT_TRUE(state->socialPromptAnswered);
    EXPECT_EQ(Fired(SocialSignInPrompt::kLeaveTrigger), 1);

    // The catalogue reward's continue moves on to the trigger its opener stored.
    flow->SetVariable(Str(CatalogueRewardView::kNextTriggerVariable), Str("openTrunkStore").As<System::Object>());
    Ref<CatalogueRewardView> catalogue = With<CatalogueRewardView>("Catalogue");
    catalogue->set_enabled(false); // only its button here
    ASSERT_TRUE(Tap(Button("Continue", catalogue, &CatalogueRewardView::OnContinue)));
    // Continue fires two triggers: its own close, and the one whose name was stored in the flow
    // variable before the view was created.
    EXPECT_EQ(Fired(CatalogueRewardView::kCloseTrigger), 1);
    EXPECT_EQ(Fired("openTrunkStore"), 1);

    // The advertisement screen's two buttons leave through their own outcomes.
    Ref<RewardedAdScreen> ad = With<RewardedAdScreen>("Ad");
    ASSERT_TRUE(Tap(Button("First", ad, &RewardedAdScreen::OnFirstButton)));
    // Both buttons are tapped on one screen, and each adds one to its own trigger only. The first
    // outcome does not stop the second from being reported.
    ASSERT_TRUE(Tap(Button("Second", ad, &RewardedAdScreen::OnSecondButton)));
    EXPECT_EQ(Fired(RewardedAdScreen::kFirstButtonTrigger), 1);
    EXPECT_EQ(Fired(RewardedAdScreen::kSecondButtonTrigger), 1);
}
} // namespace
