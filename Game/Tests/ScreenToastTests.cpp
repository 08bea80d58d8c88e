// The toast queue and its views: posting over the message bus, the order and spacing of shown
// toasts, the holds that keep them back, the boost toast asked for at start, and what each kind
// of toast fills in.
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/Toasts.h"
#include "Game/World/RewardGoals.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"

#include <functional>

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace SN = Game::ScreenNames;

namespace ScreenToastTests
{
// Stands in for the highlight effect a toast switches.
struct Highlight : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Highlight);
};
} // namespace ScreenToastTests
VANTIX_DEFINE(ScreenToastTests::Highlight, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "ScreenToastTests", "Highlight", Vantix::kTypePublic) {}

namespace
{
int64_t s_Now = 0;
int64_t Now() { return s_Now; }

class ScreenToastTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<ScreenToastTests::Highlight>();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&Now);
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        flow = Singleton<FlowController>::Create(settings);
        Singleton<MessageBus>::Create();
        Singleton<GameServices>::Create(Vantix::New<PlayerState>().Get(), true);
    }
    void TearDown() override
    {
        flow = nullptr;
        queue = nullptr;
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }
    Ref<ZE::GameObject> Child(const char* name, Ref<ZE::GameObject> parent)
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
        go->get_transform()->SetParent(parent->get_transform(), false);
        return go;
    }
    template<class T>
    Ref<T> ChildWith(const char* name, Ref<ZE::GameObject> parent)
    {
        return Child(name, parent)->AddComponent<T>();
    }
    // A toast prefab with its three layouts and their parts, and a queue on a HUD object.
    void BuildQueue()
    {
        Ref<ZE::GameObject> root = ZE::GameObject::Create(Str("toast"));
        Ref<ToastView> v = root->AddComponent<ToastView>();
        v->highlight = root->AddComponent<ScreenToastTests::Highlight>().As<ZE::Behaviour>();
        v->cabbieLayout = Child("cabbie layout", root);
        v->itemLayout = Child("item layout", root);
        v->rewardLayout = Child("reward layout", root);
        v->portrait = ChildWith<ZE::UI::Image>("portrait", v->cabbieLayout);
        v->cabbieNameText = ChildWith<TextKit::KitUiText>("name", v->cabbieLayout);
        v->cardCountText = ChildWith<TextKit::KitUiText>("cards", v->cabbieLayout);
        v->itemIcon = ChildWith<ZE::UI::Image>("item icon", v->itemLayout);
        v->titleText = ChildWith<TextKit::KitUiText>("title", v->itemLayout);
        v->amountText = ChildWith<TextKit::KitUiText>("amount", v->itemLayout);
        v->currencyIcon = Child("currency", v->itemLayout);
        v->rewardIcon = ChildWith<ZE::UI::Image>("reward icon", v->rewardLayout);
        v->rewardText = ChildWith<TextKit::KitUiText>("reward", v->rewardLayout);
        v->rewardProgressMarker = Child("progress marker", v->rewardLayout);
        v->rewardCompleteMarker = Child("complete marker", v->rewardLayout);
        v->displayKeys = System::Array<Vantix::StringRef>::New(0);
        v->displayObjects = System::Array<Ref<ZE::GameObject>>::New(0);
        Ref<ZE::GameObject> hud = ZE::GameObject::Create(Str("hud"));
        queue = hud->AddComponent<ToastQueue>();
        queue->prefab = v;
        queue->parent = Child("toasts", hud);
    }
    // One frame `ms` after the last one.
    void Frame(int64_t ms)
    {
        s_Now += ms;
        queue->Update();
    }
    int32_t Shown() { return queue->parent->get_transform()->get_childCount(); }
    Ref<ToastView> ShownAt(int32_t i) { return queue->parent->get_transform()->GetChild(i)->get_gameObject()->GetComponent<ToastView>(); }

    Vantix::Root<FlowController> flow;
    Vantix::Root<ToastQueue> queue;
};

TEST_F(ScreenToastTest, PostedToastsAreShownInOrderOneIntervalApartNewestFirst)
{
    BuildQueue();
    queue->Start();
    EXPECT_TRUE(flow->GetVariableBool(Str(SN::kToastReadyVariable)));
    ToastQueue::PostPremiumCurrency(5);
    ToastQueue::PostPremiumCurrency(10);
    ToastQueue::PostPremiumCurrency(20);
    ASSERT_EQ(queue->GetPendingCount(), 3);

    Frame(16);
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(ShownAt(0)->amountText->get_text()->ToUTF8(), "+5");
    Frame(250);
    Frame(250); // exactly one interval later is not later than the due time
    EXPECT_EQ(Shown(), 1);
    Frame(1);
    ASSERT_EQ(Shown(), 2);
    EXPECT_EQ(ShownAt(0)->amountText->get_text()->ToUTF8(), "+10");
    Frame(501);
    ASSERT_EQ(Shown(), 3);
    EXPECT_EQ(ShownAt(0)->amountText->get_text()->ToUTF8(), "+20"); // the newest is the first child
    EXPECT_EQ(ShownAt(2)->amountText->get_text()->ToUTF8(), "+5");
    EXPECT_EQ(queue->GetPendingCount(), 0);
}

TEST_F(ScreenToastTest, HoldsKeepToastsQueuedUntilTheyEnd)
{
    BuildQueue();
    queue->Start();
    struct Hold
    {
        const char* name;
        std::function<void(bool)> set;
    };
    const std::vector<Hold> holds = {
        {"modal", [&](bool on) { flow->SetCondition(Str(SN::kModalCondition), on); }},
        {"toast hold", [&](bool on) { flow->SetCondition(Str(SN::kToastHoldCondition), on); }},
        {"message popup", [&](bool on) { flow->SetVariableBool(Str(SN::kPopupOpenVariable), on); }},
        {"transition", [&](bool on) { flow->SetTransitioned(on); }},
        {"paused", [&](bool on) { on ? queue->Pause() : queue->Resume(); }},
    };
    for (const Hold& h : holds)
    {
        SCOPED_TRACE(h.name);
        const int32_t before = Shown();
        h.set(true);
        ToastQueue::PostPremiumCurrency(1);
        Frame(1000);
        Frame(1000);
        EXPECT_EQ(Shown(), before);
        EXPECT_EQ(queue->GetPendingCount(), 1);
        h.set(false);
        Frame(16);
        EXPECT_EQ(Shown(), before + 1);
    }
}

TEST_F(ScreenToastTest, ABoostToastAskedForAtStartComesFirstAfterTheFirstDelay)
{
    BuildQueue();
    GameServices::Get()->SetBoostCharges(1);
    ASSERT_TRUE(GameServices::Get()->GetBoosts()->Activate(10.0f, 3.0));
    flow->SetVariableBool(Str(SN::kBoostToastVariable), true);
    queue->Start();
    EXPECT_FALSE(flow->HasVariable(Str(SN::kBoostToastVariable)));
    ToastQueue::PostPremiumCurrency(3);
    ASSERT_EQ(queue->GetPendingCount(), 2);
    Frame(1999);
    EXPECT_EQ(Shown(), 0);
    Frame(2);
    ASSERT_EQ(Shown(), 1);
    Ref<ToastView> boost = ShownAt(0);
    EXPECT_EQ(boost->titleText->get_text()->ToUTF8(), "Boost running");
    EXPECT_EQ(boost->amountText->get_text()->ToUTF8(), "x3");
    EXPECT_TRUE(boost->itemLayout->get_activeSelf());
    EXPECT_FALSE(boost->cabbieLayout->get_activeSelf());
    EXPECT_FALSE(boost->highlight->get_enabled());
}

TEST_F(ScreenToastTest, WithoutAQueueAPostIsDropped)
{
    ToastQueue::PostCabbieCards(Str("ann"), 2); // nobody listens: nothing happens
    BuildQueue();
    queue->Start();
    Frame(16);
    EXPECT_EQ(Shown(), 0);
}
} // namespace

TEST_F(ScreenToastTest, TheRewardCycleTrackersNoticesAreQueuedInOrder)
{
    BuildQueue();
    queue->Start(); // listens on the bus
    flow->SetVariableBool(Str(RewardGoalTracker::kNoticesAllowedVariable), true);
    Ref<RewardGoalTracker> goals = ZE::GameObject::Create(Str("goals"))->AddComponent<RewardGoalTracker>();
    Ref<RewardCycleEntry> entry = goals->Entry();
    entry->goalKind = 2; // cash
    entry->goalTarget = BigInt(100);
    entry->milestoneFractions = System::Array<float>::New(2);
    (*entry->milestoneFractions)[0] = 0.25f, (*entry->milestoneFractions)[1] = 0.5f;
    flow->SetCondition(Str(SN::kModalCondition), true); // nothing shows yet: only the order counts
    Ref<PlayerState> state = GameServices::Get()->GetState();
    state->cash = BigInt(30);
    goals->Update();
    state->cash = BigInt(60);
    goals->Update();
    state->cash = BigInt(100);
    goals->Update();
    goals->Update(); // a reached goal is told once
    ASSERT_EQ(queue->GetPendingCount(), 3);
    const int32_t kinds[] = {5, 5, 4};
    const double values[] = {0.25, 0.5, 0.0};
    for (int32_t i = 0; i < 3; ++i)
    {
        Ref<ToastRequest> r = (*queue->requests)[i];
        EXPECT_EQ(r->kind, kinds[i]) << i;
        EXPECT_DOUBLE_EQ(r->value, values[i]) << i;
        EXPECT_EQ(r->id->ToUTF8(), entry->id->ToUTF8()) << i;
    }
}
