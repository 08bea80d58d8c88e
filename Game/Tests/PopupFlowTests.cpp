// The popups and panels driven through their handlers with the game state behind them: a purchase
// spends the right amount, a prestige confirmation blocks the HUD once, offline earnings are
// shown and doubled once, and a popup shown twice takes its flow variables once.
#include <filesystem>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/BoostDisplays.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/UI/Popups/UiTypewriterText.h"
#include "Game/UI/Popups/OfflineEarningsPopup.h"
#include "Game/UI/Popups/PopupQueue.h"
#include "Game/UI/Popups/PurchasePanels.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/World/ImageLoader.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace PopupTest
{
// Counts the messages the popups broadcast.
struct Ear : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Ear);
    // Each counter stands for one broadcast, so a test can tell "once" from "twice" where a flag
    // could not. They start at zero with each test, because SetUp makes a new Ear.
    VANTIX_FIELD(int32_t, flies) = 0;
    VANTIX_FIELD(int32_t, finished) = 0;
    VANTIX_FIELD(int32_t, previousCash) = 0;
    void OnRewardFly() { ++flies; }
    void OnOfflinePopupFinished() { ++finished; }
    void OnPreviousCash() { ++previousCash; }
};
} // namespace PopupTest

// The three handlers are listed by name with the class; a handler added to Ear needs its line here
// as well.
VANTIX_DEFINE(PopupTest::Ear, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "PopupTest", "Ear", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnRewardFly);
    VANTIX_METHOD(OnOfflinePopupFinished);
    VANTIX_METHOD(OnPreviousCash);
}

namespace
{
class PopupFlowTest : public HudTest::HudFixture
{
protected:
    void SetUp() override
    {
        Vantix::RegisterManagedClass<PopupTest::Ear>();
        HudFixture::SetUp();
        ear = Component<PopupTest::Ear>("Ear");
        // The bus is given the game object, not the component. This happens before a test makes
        // its popup, so a message broadcast from the popup's Start is already heard.
        Singleton<MessageBus>::GetInstance()->AddListener(ear->get_gameObject());
    }
    void TearDown() override
    {
        // Let go before the base fixture takes down the objects behind it.
        ear = nullptr;
        HudFixture::TearDown();
    }
    // Asks the master data on each call and keeps no copy. The tests take prices, steps and delays
    // from here, so rebalancing the game does not break them.
    Ref<BoostSettings> Boosts() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetBoostSettings(); }
    Vantix::Root<PopupTest::Ear> ear;
};

TEST_F(PopupFlowTest, MultiplierPurchaseSpendsThePriceOnceOrRefuses)
{
    // The three balances are the edges of the price check. With a price of 10: a balance of 10
    // buys and leaves 0, 9 is refused and stays 9, 30 buys and leaves 20.
    const int64_t price = Boosts()->multiplierPrice;
    struct Case
    {
        int64_t premium;
        bool bought;
    } cases[] = {{price, true}, {price - 1, false}, {price * 3, true}};
    for (const Case& c : cases)
    {
        GameServices::Get()->SetPremiumCurrency(BigInteger(c.premium));
        // Multiplier and trigger count are compared as differences, because both carry over from
        // one case to the next: the third case starts with the step the first one bought.
        const double before = GameServices::Get()->GetBoosts()->GetBoostMultiplier();
        const int firedBefore = Fired(MultiplierPurchasePanel::kLeaveTrigger);
        Ref<MultiplierPurchasePanel> panel = Component<MultiplierPurchasePanel>("Panel");
        panel->OnBuy();
        const double after = GameServices::Get()->GetBoosts()->GetBoostMultiplier();
        EXPECT_EQ(GameServices::Get()->GetPremiumCurrency(), BigInteger(c.bought ? c.premium - price : c.premium)) << c.premium;
        EXPECT_DOUBLE_EQ(after - before, c.bought ? static_cast<double>(Boosts()->bonusStep) : 0.0) << c.premium;
        // The panel leaves only after a purchase. A refused one fires nothing, so the panel stays
        // up with the balance untouched.
        EXPECT_EQ(Fired(MultiplierPurchasePanel::kLeaveTrigger) - firedBefore, c.bought ? 1 : 0) << c.premium;
        EXPECT_EQ(FlagVariable(HudNames::kBoostAttentionVariable), c.bought) << c.premium;
        EXPECT_FALSE(FlagVariable(BoostMeter::kCelebrationVariable)) << "no boost runs: nothing to celebrate";
        // Takes the flag away after a purchase. Otherwise the refused case that follows would find
        // it still set and fail for the purchase before it.
        if (c.bought)
            flow->TakeVariable(Str(HudNames::kBoostAttentionVariable));
    }
}

TEST_F(PopupFlowTest, ABuyDuringARunningBoostAlsoAsksTheMeterToCelebrate)
{
    // A charge is given first because the boost needs one to start; the assertion stops the test
    // if it did not, since the rest only makes sense while a boost runs.
    state->boostCharges = 1;
    ASSERT_TRUE(GameServices::Get()->GetBoosts()->Activate(30.0f, 2.0));
    GameServices::Get()->SetPremiumCurrency(BigInteger(Boosts()->multiplierPrice));
    Component<MultiplierPurchasePanel>("Panel")->OnBuy();
    // The balance was set to exactly the price, so a finished purchase leaves 0. A running boost
    // changes which flags are raised, not what is paid.
    EXPECT_EQ(GameServices::Get()->GetPremiumCurrency(), BigInteger(0));
    EXPECT_TRUE(FlagVariable(HudNames::kBoostAttentionVariable));
    EXPECT_TRUE(FlagVariable(HudNames::kBoostAnimationVariable));
    EXPECT_TRUE(FlagVariable(BoostMeter::kCelebrationVariable));
}

TEST_F(PopupFlowTest, MultiplierTextsAreTruncatedAndBuiltOnlyWhenTheMultiplierChanges)
{
    Ref<MultiplierPurchasePanel> panel = Component<MultiplierPurchasePanel>("Panel");
    panel->currentText = UiComponent<ZE::UI::Text>("Current");
    panel->nextText = UiComponent<ZE::UI::Text>("Next");
    panel->Refresh();
    // Base 2 and a step of 0.5: 2 and 2.5, the second shown as 2.
    EXPECT_NE(panel->currentText->GetText()->ToUTF8().find('2'), std::string::npos);
    EXPECT_EQ(panel->nextText->GetText()->ToUTF8().find("2.5"), std::string::npos) << "no decimals";
    // A marker that no refresh would write. If it survives, Refresh compared the multiplier and
    // returned early; the same comparison means that a text changed from outside is not repaired
    // until the multiplier moves.
    panel->currentText->SetText(Str("stale"));
    panel->Refresh();
    EXPECT_EQ(panel->currentText->GetText()->ToUTF8(), "stale") << "an unchanged multiplier writes nothing";
}

TEST_F(PopupFlowTest, PrestigeConfirmationBlocksTheHudOnceAndBackCannotUndoIt)
{
    Ref<PrestigeConfirmPanel> panel = Component<PrestigeConfirmPanel>("Confirm");
    // Confirming sets the blocking condition and locks the panel. The back key and the cancel
    // button are tried afterwards, and neither may lift the block or fire the close.
    panel->OnConfirm();
    EXPECT_TRUE(flow->GetCondition(Str(HudNames::kHudBlockedCondition)));
    EXPECT_TRUE(panel->OnBack()) << "the back key is always handled";
    panel->OnCancel();
    EXPECT_EQ(Fired(PrestigeConfirmPanel::kCloseName), 0) << "a cancel after a confirm does nothing";
    EXPECT_TRUE(flow->GetCondition(Str(HudNames::kHudBlockedCondition)));

    // A second panel is needed because the first is spent by its confirmation. Its cancel and the
    // Leave after it both ask for the close, and the count of 1 shows that the second request is
    // dropped.
    Ref<PrestigeConfirmPanel> other = Component<PrestigeConfirmPanel>("Cancel");
    other->OnCancel();
    other->Leave();
    EXPECT_EQ(Fired(PrestigeConfirmPanel::kCloseName), 1);
}

class OfflinePopupTest : public PopupFlowTest
{
protected:
    // Only leaves the variables the way a catch-up would; it makes no popup. Call it before Popup,
    // whose Start takes them, or the popup finds nothing and closes itself.
    void Open(int64_t earned, int64_t cashBefore)
    {
        flow->SetVariableBigInt(Str(OfflineEarningsPopup::kEarnedVariable), BigInteger(earned));
        // Three hours in milliseconds: 3 * 3600 * 1000 = 10,800,000.
        flow->SetVariableLong(Str(OfflineEarningsPopup::kAwayTimeVariable), 3 * 3600 * 1000);
        flow->SetVariableBigInt(Str(OfflineEarningsPopup::kCashBeforeVariable), BigInteger(cashBefore));
    }
    Ref<OfflineEarningsPopup> Popup()
    {
        // The fields are filled before Start is called by hand, because Start already shows the
        // amount and works on these objects.
        Ref<OfflineEarningsPopup> p = Component<OfflineEarningsPopup>("Offline");
        p->amountText = UiComponent<ZE::UI::Text>("Amount");
        p->doubledObject = ZE::GameObject::Create(Str("Doubled"));
        p->Start();
        return p;
    }
};

TEST_F(OfflinePopupTest, EarningsAreShownOnceAndDoubledOnce)
{
    // The cash already contains the earnings: 3500 before and 1500 earned make 5000. The popup
    // must therefore not credit them again when it opens or when the player collects.
    GameServices::Get()->SetCash(BigInteger(int64_t{5000})); // the catch-up already credited 1500
    Open(1500, 3500);
    Ref<OfflineEarningsPopup> popup = Popup();
    EXPECT_EQ(popup->GetAmount(), BigInteger(int64_t{1500}));
    EXPECT_EQ(ear->previousCash, 1);
    // The pending flag is raised when the popup opens and goes away with the first Collect, which
    // is checked further down.
    EXPECT_TRUE(FlagVariable(OfflineEarningsPopup::kPendingVariable));
    EXPECT_FALSE(flow->HasVariable(Str(OfflineEarningsPopup::kEarnedVariable))) << "taken, not read";

    // WatchAd opens the attempt and the first outcome closes it. Cash goes from 5000 to 6500 by
    // one more 1500; if the second outcome counted as well, it would be 8000.
    popup->WatchAd();
    popup->OnAdWatched();
    popup->OnAdSecondButton(); // a second outcome of the same advertisement
    EXPECT_EQ(GameServices::Get()->GetCash(), BigInteger(int64_t{6500})) << "the amount is granted once more, once";
    EXPECT_TRUE(popup->doubledObject->get_activeSelf());

    popup->Collect();
    popup->Collect();
    EXPECT_EQ(ear->flies, 1) << "repeated collect taps fly once";
    EXPECT_FALSE(flow->HasVariable(Str(OfflineEarningsPopup::kPendingVariable)));
    EXPECT_EQ(GameServices::Get()->GetCash(), BigInteger(int64_t{6500})) << "collecting changes no cash";

    // The same screen opened again without a new catch-up closes itself at once.
    const int closed = Fired(OfflineEarningsPopup::kCloseTrigger);
    // Made without calling Open: the first popup took the variables, so this one finds none, has
    // an amount of 0 and fires its close from Start.
    Ref<OfflineEarningsPopup> again = Popup();
    EXPECT_EQ(again->GetAmount(), BigInteger(int64_t{0}));
    EXPECT_EQ(Fired(OfflineEarningsPopup::kCloseTrigger), closed + 1);
    EXPECT_EQ(ear->finished, 1);
}

class MessagePopupTest : public PopupFlowTest
{
protected:
    // Fills the texts but calls neither Start nor Refresh, so each test decides when the popup
    // reads its variables. Portrait and typewriter stay unset here; the tests that need them
    // assign them.
    Ref<MessagePopup> Popup()
    {
        Ref<MessagePopup> p = Component<MessagePopup>("Message");
        p->titleText = UiComponent<ZE::UI::Text>("Title");
        p->bodyText = UiComponent<ZE::UI::Text>("Body");
        p->nameText = UiComponent<ZE::UI::Text>("Name");
        p->narratorObject = ZE::GameObject::Create(Str("Narrator"));
        return p;
    }
};

TEST_F(MessagePopupTest, ShownTwiceItTakesItsVariablesOnce)
{
    Ref<MessagePopup> popup = Popup();
    MessagePopup::Show(Str("Hello"), Str(MessagePopup::kNoCabbieId), Str("First body"));
    EXPECT_EQ(Fired(MessagePopup::kOpenTrigger), 1);
    // The request only marks the popup; the refresh itself happens in the next Update. Other tests
    // call Refresh directly where this delay does not matter.
    popup->RequestRefresh();
    popup->Update();
    EXPECT_EQ(popup->titleText->GetText()->ToUTF8(), "Hello");
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), "First body");
    EXPECT_TRUE(popup->narratorObject->get_activeSelf()) << "no cabbie: the narrator tells it";
    EXPECT_FALSE(flow->HasVariable(Str(MessagePopup::kTitleVariable)));

    // Hiding and showing asks for another refresh, but the variables are gone since the first one.
    // The popup has to notice that there is no new message and leave its texts alone, neither
    // throwing nor blanking them.
    popup->set_enabled(false); // the flow hides and shows the screen again
    popup->set_enabled(true);
    EXPECT_NO_THROW(popup->Update());
    EXPECT_EQ(popup->titleText->GetText()->ToUTF8(), "Hello") << "the second showing keeps the message";
}

TEST_F(MessagePopupTest, ContinueShowsQueuedMessagesInPlaceThenCloses)
{
    Ref<PopupQueue> queue = Component<PopupQueue>("Queue");
    // Mind the argument order: Enqueue takes the cabbie first and then the title, while
    // MessagePopup::Show takes the title first. All are strings, so the compiler does not notice a
    // swap.
    for (const char* title : {"Two", "Three", "Four"})
        queue->Enqueue(Str(MessagePopup::kNoCabbieId), Str(title), Str("body"));
    Ref<MessagePopup> popup = Popup();
    MessagePopup::Show(Str("One"), Str(MessagePopup::kNoCabbieId), Str("body"));
    popup->Refresh();
    for (const char* title : {"Two", "Three", "Four"})
    {
        // Each press takes the oldest queued message and writes it into the open popup. The flow
        // is not involved, which is why the close count is still 0 after three presses.
        popup->OnContinue();
        EXPECT_EQ(popup->titleText->GetText()->ToUTF8(), title);
    }
    EXPECT_EQ(Fired(MessagePopup::kCloseTrigger), 0);
    popup->OnContinue();
    EXPECT_EQ(Fired(MessagePopup::kCloseTrigger), 1) << "the fourth press closes it";

    // Has to come before Show, since it marks the next opening only.
    MessagePopup::SkipIntroNext();
    MessagePopup::Show(Str("Five"), Str(MessagePopup::kNoCabbieId), Str("body"));
    popup->Refresh();
    // This press is swallowed: the queue is empty, so it would have closed the popup, but the
    // count stays at 1 until SetReady reports the end of the intro.
    popup->OnContinue();
    EXPECT_EQ(Fired(MessagePopup::kCloseTrigger), 1) << "after a skipped intro continue waits for the intro's end";
    popup->SetReady();
    popup->OnContinue();
    EXPECT_EQ(Fired(MessagePopup::kCloseTrigger), 2);
}

// The body types itself out at the typewriter's pace (120 characters a second: 2 a 60 Hz frame),
// the rest kept in place but transparent; a skipped intro shows it whole at once, and a skip-intro
// of false leaves the typewriter where it was but on the new body.
TEST_F(MessagePopupTest, TheBodyTypesItselfOutUnlessTheIntroIsSkipped)
{
    Ref<MessagePopup> popup = Popup();
    // The typewriter sits on the text's own object and is also given to the popup, which restarts,
    // keeps or disables it on each refresh depending on the skip-intro variable.
    Ref<UiTypewriterText> writer = popup->bodyText->get_gameObject()->AddComponent<UiTypewriterText>();
    writer->text = popup->bodyText;
    popup->typewriter = writer;
    const std::string body = "Welcome to the city!"; // 20 characters
    const std::string hidden = std::string(UiTypewriterText::HidePrefix());
    constexpr float kFrame = 1.0f / 60.0f;

    MessagePopup::Show(Str("Hi"), Str(MessagePopup::kNoCabbieId), Str(body.c_str()));
    popup->Refresh();
    // At zero revealed characters the whole body stands between the hiding tags. The full text is
    // there from the start, so its layout does not shift while it types.
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), hidden + body + UiTypewriterText::HideSuffix()) << "nothing revealed yet";
    EXPECT_TRUE(popup->bodyText->GetRichText()) << "the hidden rest is a colour tag";
    // Three frames at 2 characters each reveal 6: "Welcom". The tag moves behind them and hides
    // the remaining 14.
    for (int i = 0; i < 3; ++i)
        writer->Tick(kFrame);
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), "Welcom" + hidden + "e to the city!" + UiTypewriterText::HideSuffix());
    EXPECT_FALSE(writer->IsFinished());
    // Seven more frames make ten, and 10 * 2 = 20 is the length of the body. At the end the tags
    // are removed altogether instead of enclosing nothing.
    for (int i = 0; i < 7; ++i)
        writer->Tick(kFrame);
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), body) << "ten frames: the whole text, no tag left";
    EXPECT_TRUE(writer->IsFinished());
    writer->Tick(kFrame);
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), body);

    MessagePopup::Show(Str("Again"), Str(MessagePopup::kNoCabbieId), Str("Second message"));
    popup->Refresh();
    // One frame on the second message puts the typewriter at 2 characters, a position that can be
    // recognised in the third.
    writer->Tick(kFrame);
    // A variable that is there and false differs from one that is missing. Missing restarts the
    // typing at 0; false keeps the position, so the third body opens with its first 2 characters,
    // "Th", already shown.
    flow->SetVariableBool(Str(MessagePopup::kSkipIntroVariable), false);
    MessagePopup::Show(Str("Third"), Str(MessagePopup::kNoCabbieId), Str("Third message"));
    popup->Refresh();
    EXPECT_FALSE(flow->HasVariable(Str(MessagePopup::kSkipIntroVariable)));
    EXPECT_TRUE(writer->get_enabled());
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), "Th" + hidden + "ird message" + UiTypewriterText::HideSuffix())
        << "goes on where it was, on the new body";

    // Skipping switches the typewriter component off besides writing the whole body. Left on, its
    // next frame would put the tags back over the text.
    MessagePopup::SkipIntroNext();
    MessagePopup::Show(Str("Skipped"), Str(MessagePopup::kNoCabbieId), Str(body.c_str()));
    popup->Refresh();
    EXPECT_FALSE(writer->get_enabled());
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), body) << "a skipped intro shows the body whole";
    popup->Update(); // a frame passes: the disabled typewriter writes nothing over it
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), body);

    // The skip variable was taken by the opening before, so this one counts as plain: the
    // typewriter is switched on again and begins at 0, not where it stopped earlier.
    MessagePopup::Show(Str("Typed"), Str(MessagePopup::kNoCabbieId), Str(body.c_str()));
    popup->Refresh();
    EXPECT_TRUE(writer->get_enabled()) << "the next plain opening types again";
    EXPECT_EQ(popup->bodyText->GetText()->ToUTF8(), hidden + body + UiTypewriterText::HideSuffix());
}

TEST_F(MessagePopupTest, UnknownCabbieIsLoggedOnceAndReplacedByTheDefault)
{
    Ref<MessagePopup> popup = Popup();
    // An id that names no cabbie is a different case from kNoCabbieId. It is logged and replaced
    // by the default cabbie, so the narrator stays hidden, while kNoCabbieId asks for the narrator
    // on purpose.
    MessagePopup::Show(Str("Hi"), Str("nobody_like_this"), Str("body"));
    popup->Refresh();
    EXPECT_EQ(m_Log.Count("Not a cabbie: nobody_like_this"), 1);
    EXPECT_EQ(popup->cabbieId->ToUTF8(), MessagePopup::kDefaultCabbieId);
    EXPECT_FALSE(popup->narratorObject->get_activeSelf());
}

// The popup's portrait holds the cabbie's picture while it is up and lets go when it closes, so
// a screen releasing the same picture meanwhile cannot unload it from under the popup.
class MessagePopupCabbieTest : public MessagePopupTest
{
protected:
    bool UsesContentMasterData() const override { return true; } // the default cabbie's art
    void SetUp() override
    {
        MessagePopupTest::SetUp();
        // The resource manager is put into its registry slot before the image loader is created,
        // so it is in place by the time a popup asks the loader for a picture.
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
    }
    void TearDown() override
    {
        // Taken down in the reverse direction: first the loader, then the preload manager that may
        // still have work for it, then the registry slot, and the base fixture last. Clearing the
        // slot leaves no pointer to this test's manager for the next one.
        loader = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        MessagePopupTest::TearDown();
    }
    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

TEST_F(MessagePopupCabbieTest, ItsPortraitHoldsTheCabbiesPictureUntilTheClose)
{
    Component<PopupQueue>("Queue"); // continue needs the queue; an empty one closes
    Ref<MessagePopup> popup = Popup();
    popup->portrait = UiComponent<ZE::UI::Image>("Portrait");
    const StringRef path = ImageLoader::CabbieArtPath(Str(MessagePopup::kDefaultCabbieId));
    MessagePopup::ShowWithDefaultCabbie(Str("Hi"), Str("body"));
    popup->Refresh();
    // The popup has asked for the picture once and holds it. The count is kept by path, so the
    // same path has to be used for asking and for letting go.
    EXPECT_EQ(ImageLoader::WaitingCount(path), 1);
    popup->OnContinue();
    EXPECT_EQ(Fired(MessagePopup::kCloseTrigger), 1);
    EXPECT_EQ(ImageLoader::WaitingCount(path), 0);
}

// A queued message of another cabbie (or of the narrator) shown in place lets go of the previous
// cabbie's picture: only the picture shown stays held, and nothing once the popup has closed.
TEST_F(MessagePopupCabbieTest, AnotherCabbiesMessageLetsGoOfThePreviousPicture)
{
    Ref<PopupQueue> queue = Component<PopupQueue>("Queue");
    // The order covers three changes: from ann to another cabbie, from bo to bo again, and from bo
    // to the narrator. The counts go ann 1, then bo 1, bo still 1, and 0.
    queue->Enqueue(Str("bo"), Str("Two"), Str("body"));
    queue->Enqueue(Str("bo"), Str("Three"), Str("body"));
    queue->Enqueue(Str(MessagePopup::kNoCabbieId), Str("Four"), Str("body"));
    Ref<MessagePopup> popup = Popup();
    popup->portrait = UiComponent<ZE::UI::Image>("Portrait");
    const StringRef ann = ImageLoader::CabbieArtPath(Str("ann")), bo = ImageLoader::CabbieArtPath(Str("bo"));
    MessagePopup::Show(Str("One"), Str("ann"), Str("body"));
    popup->Refresh();
    EXPECT_EQ(ImageLoader::WaitingCount(ann), 1);
    popup->OnContinue();
    EXPECT_EQ(ImageLoader::WaitingCount(ann), 0) << "the first cabbie's picture is let go";
    EXPECT_EQ(ImageLoader::WaitingCount(bo), 1);
    popup->OnContinue();
    // Exactly 1 rules out two mistakes: taking a second hold for the same picture, which the close
    // would not balance, and letting go without taking it again.
    EXPECT_EQ(ImageLoader::WaitingCount(bo), 1) << "the same cabbie keeps its picture";
    popup->OnContinue();
    EXPECT_EQ(ImageLoader::WaitingCount(bo), 0) << "the narrator shows no picture";
    // The queue is empty by now, so this press closes the popup; the narrator's message held no
    // picture that would have to be let go.
    popup->OnContinue();
    EXPECT_EQ(Fired(MessagePopup::kCloseTrigger), 1);
}

// A screen's cabbie portrait holds its picture while it lives, so another screen letting go of
// the same picture cannot unload it from under the portrait.
TEST_F(MessagePopupCabbieTest, ACabbiePortraitHoldsItsPictureWhileItLives)
{
    Ref<CabbiePortrait> portrait = Component<CabbiePortrait>("Portrait");
    portrait->image = UiComponent<ZE::UI::Image>("Picture");
    const StringRef path = ImageLoader::CabbieArtPath(Str(CabbiePortrait::kDefaultCabbieId));
    // The hold is taken in Start, so the image has to be assigned before it.
    portrait->Start();
    EXPECT_EQ(ImageLoader::WaitingCount(path), 1);
    // Destroyed immediately rather than at the end of a frame, so the release has already happened
    // when the next line reads the count.
    ZE::Object::DestroyImmediate(portrait->get_gameObject().As<ZE::Object>());
    EXPECT_EQ(ImageLoader::WaitingCount(path), 0) << "let go when it goes";
}

// The ids the game falls back to must be cabbies of its own content: an unknown one made every
// fallback popup throw from the image loader.
TEST(DefaultCabbieContent, TheFallbackCabbiesAreCabbiesOfTheGame)
{
    for (const char* id : {MessagePopup::kDefaultCabbieId, CabbiePortrait::kDefaultCabbieId})
        EXPECT_TRUE(std::filesystem::exists(GameTest::ContentFolder() + "/cabbieDefinitions/" + id + ".json")) << id;
}

TEST_F(PopupFlowTest, RewardedAdScreenWithoutAdvertisementsLeavesAsWatchedOnce)
{
    RewardedAdScreen::OpenAdScreen(Str("test"));
    Ref<RewardedAdScreen> screen = Component<RewardedAdScreen>("Ad");
    screen->Start();
    // Two halves add up to exactly the wait, so the second step lands on the limit itself, which
    // already counts as reached. The third step shows that the screen does not fire again once it
    // has left.
    const float wait = Boosts()->adWaitSeconds;
    screen->Step(wait * 0.5f);
    EXPECT_EQ(Fired(RewardedAdScreen::kWatchedTrigger), 0);
    screen->Step(wait * 0.5f);
    screen->Step(wait);
    EXPECT_EQ(Fired(RewardedAdScreen::kWatchedTrigger), 1) << "the reward is not withheld when no advertisement comes";
    EXPECT_FALSE(flow->HasVariable(Str(RewardedAdScreen::kSourceVariable)));
}

// An advertisement that started but never answers ends the attempt as not watched once the delay
// has passed; a callback outside an attempt only restarts the delay.
TEST_F(PopupFlowTest, RewardedAdScreenLeavesUnwatchedWhenTheAdvertisementNeverAnswers)
{
    RewardedAdScreen::OpenAdScreen(Str("test"));
    Ref<RewardedAdScreen> screen = Component<RewardedAdScreen>("Ad");
    screen->Start();
    // A value other than zero, so that the restart by the callback can be seen. The callback says
    // "rewarded", but without an attempt under way it must not mark the screen as watched.
    screen->delayTimer = 1.5f;
    screen->OnRewardedAdRewarded(true); // no attempt under way
    EXPECT_FALSE(screen->watched);
    EXPECT_EQ(screen->delayTimer, 0.0f);

    // The attempt is set up by hand, since no advertisement runs in the test. From here only the
    // delay can end it.
    screen->inProgress = true; // as after a started advertisement
    screen->adStarted = true;
    const float delay = Boosts()->adDelaySeconds;
    screen->Step(delay * 0.5f);
    EXPECT_EQ(Fired(RewardedAdScreen::kNotWatchedTrigger), 0);
    screen->Step(delay * 0.5f);
    // A further full delay after the end: the attempt is over, so neither trigger may fire again.
    screen->Step(delay);
    EXPECT_EQ(Fired(RewardedAdScreen::kNotWatchedTrigger), 1);
    EXPECT_EQ(Fired(RewardedAdScreen::kWatchedTrigger), 0);
    EXPECT_FALSE(screen->inProgress);
}

// Each reset picks one of the master data's art names (one name draws nothing from the random
// stream) and hides the art until it has loaded.
TEST_F(PopupFlowTest, RewardedAdScreenPicksOneOfItsArtNamesOnEachReset)
{
    // Two lists, because they take different ways: with one name the pick is fixed, with three it
    // is random, and then the test can only ask that the name is one of the list.
    for (const std::vector<const char*>& names : {std::vector<const char*>{"billboard"}, std::vector<const char*>{"billboard", "poster", "flyer"}})
    {
        Ref<AdArtSettings> art = Vantix::New<AdArtSettings>();
        art->artNames = Vantix::New<Vantix::List<StringRef>>();
        for (const char* n : names)
            art->artNames->Add(Str(n));
        // The settings are replaced before the screen starts, as Start already makes the first
        // pick.
        Singleton<MasterDataManager>::GetInstance()->GetData()->adArtSettings = art;
        Ref<RewardedAdScreen> screen = Component<RewardedAdScreen>("Ad");
        screen->canvasGroup = screen->get_gameObject()->AddComponent<ZE::CanvasGroup>();
        screen->Start();
        // The first pass checks the pick made by Start, the second the one made after the screen
        // was hidden and shown again. Hiding only marks the reset as pending; showing carries it
        // out.
        for (int pass = 0; pass < 2; ++pass)
        {
            ASSERT_NE(screen->artName.Get(), nullptr);
            EXPECT_TRUE(art->artNames->Contains(screen->artName)) << screen->artName->ToUTF8();
            EXPECT_EQ(screen->canvasGroup->get_alpha(), 0.0f) << "hidden until the art has loaded";
            screen->set_enabled(false);
            EXPECT_TRUE(screen->resetPending);
            screen->set_enabled(true);
        }
    }
}
} // namespace

namespace
{
TEST_F(PopupFlowTest, DialogPresetFillsOnceAndTipsPickOnlyExistingKeys)
{
    Ref<MessageDialog> dialog = Component<MessageDialog>("Dialog");
    dialog->titleText = UiComponent<ZE::UI::Text>("Title");
    dialog->bodyText = UiComponent<ZE::UI::Text>("Body");
    dialog->buttonText = UiComponent<ZE::UI::Text>("Button");
    // The preset stores its texts in flow variables and fires the trigger. The dialog reads them
    // only when its screen is shown, which the test imitates by switching the component off and
    // on.
    MessageDialog::ShowFixedA();
    EXPECT_EQ(Fired(MessageDialog::kOpenTrigger), 1);
    dialog->set_enabled(false);
    dialog->set_enabled(true); // the flow shows the dialog's screen
    const std::string title = dialog->titleText->GetText()->ToUTF8();
    EXPECT_FALSE(title.empty());
    EXPECT_FALSE(MessageDialog::HasOpening()) << "the variables were taken";
    dialog->set_enabled(false);
    // Shown again with no variables waiting, the dialog must neither throw nor fill its texts from
    // nothing, so the title read earlier is still there.
    EXPECT_NO_THROW(dialog->set_enabled(true));
    EXPECT_EQ(dialog->titleText->GetText()->ToUTF8(), title) << "shown again without a new opening: unchanged";

    // Three tips exist: the pick is always one of them.
    EXPECT_EQ(MessageDialog::CountNumberedKeys(Str(MessageDialog::kTipBodyPrefix)), 4);
    // The pick is random, so one draw would prove little; twenty make a number outside the
    // existing keys likely to turn up. The key's own prefix in the shown text would give away a
    // key without a text.
    for (int i = 0; i < 20; ++i)
    {
        MessageDialog::ShowRandomTip();
        dialog->Fill();
        EXPECT_EQ(dialog->bodyText->GetText()->ToUTF8().find("dialog.tip"), std::string::npos) << "never a missing key";
    }
}
} // namespace
