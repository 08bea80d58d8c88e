// The trunk reward views: the reward line and picture slot of an entry, and the reveal's one
// collect with the fly the entry's flags choose.
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Popups/TrunkRewardViews.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Managed/ZavelEngine/Math/Transform.h"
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
std::vector<Fly>& Flies()
{
    static std::vector<Fly> flies;
    return flies;
}
} // namespace

namespace HudTest
{
struct FlyCatcher : ZE::CodeBehaviour
{
    VANTIX_OBJECT(FlyCatcher);
    void OnRewardFly(Ref<System::Object> boxed)
    {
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
        Vantix::RegisterManagedClass<HudTest::FlyCatcher>();
        HudFixture::SetUp();
        Flies().clear();
        Singleton<MessageBus>::GetInstance()->AddListener(Component<HudTest::FlyCatcher>("Catcher")->get_gameObject());
    }
    void TearDown() override
    {
        Flies().clear();
        HudFixture::TearDown();
    }
    void Store(const TrunkRewardEntry& e) { flow->SetVariable(Str(TrunkRewardEntry::kVariable), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(e)))); }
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
    e.prefixFlag = 1;
    e.alternateFlag = 1;
    Store(e);
    Ref<RewardRevealView> view = Reveal();
    view->Start();
    EXPECT_EQ(view->rewardText->GetText()->ToUTF8(), std::string(TrunkRewardEntry::kPrefixText) + "40 gems");
    EXPECT_TRUE(view->secondPicture->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(view->firstPicture->get_gameObject()->get_activeSelf());
    view->Collect();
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
        int errors;
    } cases[] = {{"premium", 14, 0}, {"trunk", 12, 0}, {"unknown", 0, 1}};
    for (const Case& c : cases)
    {
        Flies().clear();
        TrunkRewardEntry e;
        e.amount = Vantix::BigInteger(int64_t{3});
        e.keyA = Str(c.keyA);
        Store(e);
        Ref<RewardRevealView> view = Reveal();
        view->Start();
        const int errorsBefore = m_Log.Count(RewardRevealView::kKeyAError);
        view->Collect();
        ASSERT_EQ(Flies().size(), 1u) << c.keyA;
        EXPECT_EQ(Flies()[0].kind, 14);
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
    if (trunks->rewardRows.Get() == nullptr)
        trunks->rewardRows = Vantix::New<Vantix::List<Ref<TrunkListRecord>>>();
    trunks->rewardRows->Add(row);
    AddText(CatalogueRewardView::kAmountKey, "+{amount}");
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
    EXPECT_FLOAT_EQ(Flies()[0].startPosition.x, 3.0f);

    CatalogueRewardView::Continue();
    EXPECT_EQ(Fired(CatalogueRewardView::kCloseTrigger), 1);
    flow->SetVariable(Str(CatalogueRewardView::kNextTriggerVariable), Str("openNextReward").As<System::Object>());
    CatalogueRewardView::Continue();
    EXPECT_EQ(Fired(CatalogueRewardView::kCloseTrigger), 2);
    EXPECT_EQ(Fired("openNextReward"), 1) << "the stored trigger follows the close";
    EXPECT_FALSE(flow->HasVariable(Str(CatalogueRewardView::kNextTriggerVariable)));

    flow->SetVariable(Str(CatalogueRewardView::kRewardIdVariable), Str("nothing").As<System::Object>());
    Component<CatalogueRewardView>("Unknown")->Start();
    EXPECT_EQ(Flies().size(), 1u) << "an unknown reward flies nothing";
    EXPECT_EQ(m_Log.Count(CatalogueRewardView::kUnknownReward), 1);
}
} // namespace
