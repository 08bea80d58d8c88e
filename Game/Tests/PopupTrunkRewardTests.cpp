// The trunk reward views: the reward line and picture slot of an entry, the reveal's one
// collect with the fly the entry's flags choose, and the revealed rewards of a closed trunk
// opening shown one after another in the cached reveal.
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/Rewards.h"
#include "Game/UI/Kit/ScratchCard.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Popups/TrunkRewardHandOff.h"
#include "Game/UI/Popups/TrunkRewardViews.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// What a reward fly carried, without its managed references.
struct Fly
{
    ZE::Vector3 startPosition;
    Vantix::BigInteger amount;
    int32_t kind = 0;
    bool specialItem = false;
    bool secondaryTarget = false;
    int32_t itemValueOverride = 0;
};
// The list is a function-local static, so it outlives each test's fixture. FlyCatcher appends to
// it and the tests read it, which is why set-up and tear-down both empty it.
std::vector<Fly>& Flies()
{
    static std::vector<Fly> flies;
    return flies;
}
} // namespace

namespace HudTest
{
// Stands in for whatever normally receives a reward fly. The fixture puts its game object on the
// message bus, and each OnRewardFly message it gets becomes one entry in Flies(), so the size of
// that list is the number of flies launched.
struct FlyCatcher : ZE::CodeBehaviour
{
    VANTIX_OBJECT(FlyCatcher);
    void OnRewardFly(Ref<System::Object> boxed)
    {
        // The message arrives as a boxed value, so it is unboxed to the request struct first. Only
        // plain fields are then copied out, and the record stays usable without keeping any
        // managed object alive.
        const RewardFlyRequest r = Vantix::Unbox<RewardFlyRequest>(reinterpret_cast<RtObject*>(boxed.Get()));
        Flies().push_back(Fly{r.startPosition, r.amount, r.kind, r.specialItem, r.secondaryTarget, r.itemValueOverride});
    }
};
} // namespace HudTest
VANTIX_DEFINE(HudTest::FlyCatcher, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "HudTest", "FlyCatcher", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnRewardFly);
}

namespace
{
class PopupTrunkRewardTest : public HudTest::HudFixture
{
protected:
    void SetUp() override
    {
        // The class has to be known to the runtime before Component can create a FlyCatcher
        // further down.
        Vantix::RegisterManagedClass<HudTest::FlyCatcher>();
        HudFixture::SetUp();
        // Emptied before the catcher starts listening, so that the exact counts and the index 0
        // used by the tests refer to this test's flies alone.
        Flies().clear();
        Singleton<MessageBus>::GetInstance()->AddListener(Component<HudTest::FlyCatcher>("Catcher")->get_gameObject());
    }
    void TearDown() override
    {
        Flies().clear();
        HudFixture::TearDown();
    }
    // Boxes the entry and puts it in the flow variable from which the reveal takes its reward.
    // Call it before the view's Start, because the line and pictures are already expected to be
    // filled in when Start returns.
    void Store(const TrunkRewardEntry& e) { flow->SetVariable(Str(TrunkRewardEntry::kVariable), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(e)))); }
    // Builds a reveal with its text, pictures and targets wired by hand. The first target sits at
    // x = 1 and the normal target at x = 5, so the start position of a recorded fly tells which of
    // the two it left from.
    Ref<RewardRevealView> Reveal()
    {
        Ref<RewardRevealView> view = Component<RewardRevealView>("Reveal");
        view->rewardText = UiComponent<ZE::UI::Text>("Line");
        view->firstPicture = UiComponent<ZE::UI::Image>("First");
        view->secondPicture = UiComponent<ZE::UI::Image>("Second");
        view->firstTarget = Wrapper<ZE::GameObject>(MakeGameObject("FirstTarget"))->get_transform();
        view->firstTarget->set_position(ZE::Vector3(1, 2, 0));
        view->secondTarget = Wrapper<ZE::GameObject>(MakeGameObject("SecondTarget"));
        view->normalTarget = Wrapper<ZE::GameObject>(MakeGameObject("Normal"));
        view->normalTarget->get_transform()->set_position(ZE::Vector3(5, 6, 0));
        view->alternateTarget = Wrapper<ZE::GameObject>(MakeGameObject("Alternate"));
        return view;
    }
};

TEST_F(PopupTrunkRewardTest, PrefixDecidesFirstThenTheSecondPictureShows)
{
    TrunkRewardEntry e;
    e.amount = Vantix::BigInteger(int64_t{40});
    e.text = Str("40 gems");
    // Both flags are set on purpose: the fly must be the prefixed kind, 15 from the first target,
    // while the alternate flag still swaps the first picture for the second.
    e.prefixFlag = 1;
    e.alternateFlag = 1;
    Store(e);
    Ref<RewardRevealView> view = Reveal();
    view->Start();
    EXPECT_EQ(view->rewardText->GetText()->ToUTF8(), std::string(TrunkRewardEntry::kPrefixText) + "40 gems");
    EXPECT_TRUE(view->secondPicture->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(view->firstPicture->get_gameObject()->get_activeSelf());
    view->Collect();
    // The repeated call must launch nothing. Without a guard in the view the list would hold two
    // flies here.
    view->Collect();
    ASSERT_EQ(Flies().size(), 1u) << "collected once";
    EXPECT_EQ(Flies()[0].kind, 15);
    EXPECT_TRUE(Flies()[0].specialItem);
    EXPECT_EQ(Flies()[0].amount, Vantix::BigInteger(int64_t{40}));
    EXPECT_FLOAT_EQ(Flies()[0].startPosition.x, 1.0f) << "from the first target";
}

TEST_F(PopupTrunkRewardTest, ItemRewardFliesOneIconFromItsOwnPlace)
{
    struct Case
    {
        const char* keyA;
        int32_t variant;
        // How many times the key error is expected in the log for this key. An unrecognised key
        // logs one error, yet its icon still flies, with variant 0.
        int errors;
    } cases[] = {{"premium", 14, 0}, {"trunk", 12, 0}, {"unknown", 0, 1}};
    for (const Case& c : cases)
    {
        // All the rounds share one fixture and one catcher, so the previous round's fly has to go
        // before the count of one can hold again.
        Flies().clear();
        TrunkRewardEntry e;
        e.amount = Vantix::BigInteger(int64_t{3});
        e.keyA = Str(c.keyA);
        Store(e);
        Ref<RewardRevealView> view = Reveal();
        view->Start();
        // The log keeps counting across the rounds, so the number is taken before Collect and only
        // the difference is compared.
        const int errorsBefore = m_Log.Count(RewardRevealView::kKeyAError);
        view->Collect();
        ASSERT_EQ(Flies().size(), 1u) << c.keyA;
        EXPECT_EQ(Flies()[0].kind, 14);
        // The entry holds 3, but the fly carries 1: the amount of an item reward does not set how
        // many icons fly.
        EXPECT_EQ(Flies()[0].amount, Vantix::BigInteger(int64_t{1})) << "one icon";
        EXPECT_TRUE(Flies()[0].secondaryTarget);
        EXPECT_EQ(Flies()[0].itemValueOverride, c.variant) << c.keyA;
        EXPECT_FLOAT_EQ(Flies()[0].startPosition.x, 5.0f) << "from the normal target";
        EXPECT_EQ(m_Log.Count(RewardRevealView::kKeyAError) - errorsBefore, c.errors) << c.keyA;
    }
}
TEST_F(PopupTrunkRewardTest, CatalogueRewardShowsItsAmountFliesAtOnceAndContinuesToTheStoredTrigger)
{
    Ref<TrunkListRecord> row = Vantix::New<TrunkListRecord>();
    row->id = Str("bag_of_fares");
    row->amount = 2500;
    row->secondText = Str(""); // no picture: this fixture has no image loader
    Ref<TrunkSettings> trunks = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings();
    ASSERT_TRUE(trunks.Get() != nullptr);
    // The list may be absent from the fixture's master data, so it is created only when null and
    // any rows already there are kept.
    if (trunks->rewardRows.Get() == nullptr)
        trunks->rewardRows = Vantix::New<Vantix::List<Ref<TrunkListRecord>>>();
    trunks->rewardRows->Add(row);
    AddText(CatalogueRewardView::kAmountKey, "+{amount}");
    // The view finds its row through this id when it starts, so both the row and the variable must
    // be in place before Start. The row's 2500 then goes into the "+{amount}" text and gives
    // "+2500".
    flow->SetVariable(Str(CatalogueRewardView::kRewardIdVariable), Str("bag_of_fares").As<System::Object>());

    Ref<CatalogueRewardView> view = Component<CatalogueRewardView>("Catalogue");
    view->amountText = UiComponent<ZE::UI::Text>("Amount");
    view->picture = UiComponent<ZE::UI::Image>("Picture");
    view->flySource = Wrapper<ZE::GameObject>(MakeGameObject("Source"))->get_transform();
    view->flySource->set_position(ZE::Vector3(3, 4, 0));
    view->Start();
    EXPECT_EQ(view->amountText->GetText()->ToUTF8(), "+2500");
    ASSERT_EQ(Flies().size(), 1u) << "the fly leaves on start, with no collect step";
    EXPECT_EQ(Flies()[0].kind, 15);
    EXPECT_EQ(Flies()[0].amount, Vantix::BigInteger(2500));
    EXPECT_TRUE(Flies()[0].specialItem) << "the special item, as a prefixed reveal flies";
    EXPECT_FLOAT_EQ(Flies()[0].startPosition.x, 3.0f);

    // No next trigger is stored yet, so this call fires the close trigger alone. The second call
    // below finds one stored, fires close and then that trigger, and removes the variable so that
    // it cannot fire again on a later close.
    CatalogueRewardView::Continue();
    EXPECT_EQ(Fired(CatalogueRewardView::kCloseTrigger), 1);
    flow->SetVariable(Str(CatalogueRewardView::kNextTriggerVariable), Str("openNextReward").As<System::Object>());
    CatalogueRewardView::Continue();
    EXPECT_EQ(Fired(CatalogueRewardView::kCloseTrigger), 2);
    EXPECT_EQ(Fired("openNextReward"), 1) << "the stored trigger follows the close";
    EXPECT_FALSE(flow->HasVariable(Str(CatalogueRewardView::kNextTriggerVariable)));

    flow->SetVariable(Str(CatalogueRewardView::kRewardIdVariable), Str("nothing").As<System::Object>());
    // This view has no text, picture or fly source wired. With an id that matches no row it must
    // log once and launch nothing, so the count stays at the one fly from the first view.
    Component<CatalogueRewardView>("Unknown")->Start();
    EXPECT_EQ(Flies().size(), 1u) << "an unknown reward flies nothing";
    EXPECT_EQ(m_Log.Count(CatalogueRewardView::kUnknownReward), 1);
}

TEST_F(PopupTrunkRewardTest, WaitingRewardsShowOneAfterAnotherInTheCachedReveal)
{
    auto entry = [](const char* text, const char* key) {
        TrunkRewardEntry e;
        e.text = Str(text);
        e.keyA = Str(key);
        return e;
    };
    RewardRevealView::Present(entry("first", "cash"));
    // Nothing has closed the first reward, so this one is queued: the open trigger stays at 1 and
    // one reward waits.
    RewardRevealView::Present(entry("second", "premium"));
    EXPECT_EQ(Fired(RewardRevealView::kOpenTrigger), 1) << "the second waits for the first";
    EXPECT_EQ(RewardRevealView::Waiting(), 1);

    Ref<RewardRevealView> view = Reveal();
    view->Start();
    EXPECT_EQ(view->rewardText->GetText()->ToUTF8(), "first");
    view->Collect();
    // Closing also moves the queue on: the close trigger fires, the waiting count drops from 1 to
    // 0 and the open trigger fires a second time for "second".
    RewardRevealView::CloseNow();
    EXPECT_EQ(Fired(RewardRevealView::kCloseTrigger), 1);
    EXPECT_EQ(Fired(RewardRevealView::kOpenTrigger), 2) << "the next follows the close";
    EXPECT_EQ(RewardRevealView::Waiting(), 0);

    // The flow hides the scene and shows it again: the view shows the next reward, its pictures
    // back, and collects it anew.
    view->set_enabled(false);
    view->set_enabled(true);
    EXPECT_EQ(view->rewardText->GetText()->ToUTF8(), "second");
    EXPECT_TRUE(view->firstPicture->get_gameObject()->get_activeSelf());
    view->Collect();
    ASSERT_EQ(Flies().size(), 2u);
    // Index 0 is the first reward's fly. The second has the key "premium", which maps to 14, so a
    // stale entry left from "cash" would show up here.
    EXPECT_EQ(Flies()[1].itemValueOverride, 14) << "the second reward's own icon";

    RewardRevealView::CloseNow();
    EXPECT_EQ(Fired(RewardRevealView::kOpenTrigger), 2) << "nothing waits any more";
    RewardRevealView::Present(entry("third", "card"));
    EXPECT_EQ(Fired(RewardRevealView::kOpenTrigger), 3) << "none showing: at once";
}

TEST_F(PopupTrunkRewardTest, TheClosedOpeningHandsOnWhatItsCardsRevealed)
{
    AddText(TrunkRewardHandOff::kCashKey, "{amount} cash");
    AddText(TrunkRewardHandOff::kPremiumKey, "{amount} gems");
    AddText(TrunkRewardHandOff::kCardsKey, "{amount} cards of {name}");
    struct Case
    {
        const char* name;
        int state; // what the card shows: 1 a cabbie's cards, 2 premium, 3 cash
        bool finished;
        // Whether EntryOf is expected to return true. When it is false the text and key columns
        // are not compared.
        bool handed;
        const char* text; // the start of the line
        const char* key;
    } cases[] = {
        {"cash", 3, true, true, "", "cash"},
        {"premium", 2, true, true, "40 gems", "premium"},
        {"cards", 1, true, true, "2 cards of ", "card"},
        {"still covered", 3, false, false, "", ""},
    };
    for (const Case& c : cases)
    {
        Ref<ScratchCard> card = Component<ScratchCard>(c.name);
        if (c.state == 1)
            card->ShowCabbie(Vantix::New<CabbieCardReward>(Str("ann"), 2).As<Reward>(), false, false);
        else if (c.state == 2)
            card->ShowCurrency(Vantix::BigInteger(4000), 0);
        else
            card->ShowCash(Vantix::BigInteger(12345));
        // Set directly instead of scratching the card. The last case differs from the first only
        // in this flag, which shows that a card already holding cash hands nothing on until it is
        // finished.
        card->finished = c.finished;
        TrunkRewardEntry e;
        ASSERT_EQ(TrunkRewardHandOff::EntryOf(card, e), c.handed) << c.name;
        if (!c.handed)
            continue;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The cards case uses it to leave out the name that follows "2 cards of ".
        EXPECT_EQ(e.text->ToUTF8().rfind(c.text, 0), 0u) << c.name << ": " << e.text->ToUTF8();
        EXPECT_EQ(e.keyA->ToUTF8(), c.key) << c.name;
        // The wording of the cash number is left open: only the ending from the text key and the
        // exact amount in the entry are checked.
        if (c.state == 3)
        {
            EXPECT_NE(e.text->ToUTF8().find(" cash"), std::string::npos) << e.text->ToUTF8();
            EXPECT_EQ(e.amount, Vantix::BigInteger(12345));
        }
    }
}
} // namespace
