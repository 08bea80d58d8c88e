// The reward fly-to-counter sequence: item counts, looks and timing from the master data, the
// flight coroutine, and items made by the fly-to-counter effect that report to their counter.
#include <algorithm>
#include <map>

#include "Game/Common/Singleton.h"
#include "Game/Components/CollectiblePopup.h"
#include "Game/Components/RewardFlyTo.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/FlyToCounterEffects.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace KitFlightTest
{
// Keeps what the sequencer asked to launch.
struct RecordingLauncher : RewardFlyScreen
{
    // Launcher() creates the three lists, and LaunchItem adds to them without a check, so a
    // launcher made any other way needs its lists set before the first item flies.
    VANTIX_OBJECT(RecordingLauncher);
    VANTIX_FIELD(Vantix::ListRef<int32_t>, values);
    VANTIX_FIELD(Vantix::ListRef<ZE::Vector3>, starts);
    VANTIX_FIELD(Vantix::ListRef<float>, durations);
    VANTIX_FIELD(int32_t, popups) = 0;
    VANTIX_OVERRIDE(void, LaunchItem,
                    (Ref<ZE::GameObject> source, int32_t itemValue, bool special, bool secondaryTarget, ZE::Vector3 start, ZE::Vector3 pathOffset,
                     float pathParameter, float duration, float factor))
    {
        // Each launch appends one entry to every list, so the same index in values, starts and
        // durations describes the same item.
        values->Add(itemValue);
        starts->Add(start);
        durations->Add(duration);
    }
    VANTIX_OVERRIDE(void, ShowAmountPopup, (Vantix::BigInteger amount, bool styleA, bool styleB, ZE::Vector3 position)) { ++popups; }
};

// A counter that adds up the values of the items that reached it.
struct CounterProbe : ZE::CodeBehaviour
{
    VANTIX_OBJECT(CounterProbe);
    VANTIX_FIELD(int32_t, arrived) = 0;
    VANTIX_FIELD(int32_t, total) = 0;
    // The value arrives boxed and is unboxed as an int32_t. Calls and values are kept apart: four
    // items of value 1 give 4 and 4, while two items of value 2 would give 2 and 4.
    void OnRewardItemArrived(Ref<System::Object> value)
    {
        ++arrived;
        total += Vantix::Unbox<int32_t>(reinterpret_cast<RtObject*>(value.Get()));
    }
};
} // namespace KitFlightTest

VANTIX_DEFINE(KitFlightTest::RecordingLauncher, Game::RewardFlyScreen, "Assembly-CSharp.dll", "KitFlightTest", "RecordingLauncher", Vantix::kTypePublic) {}
VANTIX_DEFINE(KitFlightTest::CounterProbe, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "KitFlightTest", "CounterProbe", Vantix::kTypePublic)
{
    // The effect code does not know this test type, so an arriving item can only find the method
    // at run time; this entry makes it known to the class.
    VANTIX_METHOD(OnRewardItemArrived);
}

namespace KitFlightTest
{
namespace
{
class RewardFlightTest : public KitTest::KitFixture
{
protected:
    void SetUp() override
    {
        // Both classes are registered before the base SetUp builds the world, so they are known by
        // the time a test adds one of them.
        Vantix::RegisterManagedClass<RecordingLauncher>();
        Vantix::RegisterManagedClass<CounterProbe>();
        KitFixture::SetUp();
    }
    // Two tiers (1: 0..100, 2: 100..1000); kind 3 flies 4 items 0.2 s apart, kind 4 none, kind
    // 5 ten items; kind 3 starts without jitter.
    GameTest::DocumentSet Documents() override
    {
        // KitFixture::SetUp calls this override while it creates the master data, so the settings
        // are in place before a test body runs.
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        // Kind 5 has a count and a spread but no interval, which leaves it to the default of 0.05
        // s. A kind missing from itemCounts, such as 7, differs from kind 4, which is listed with
        // 0: the first flies one item, the second none.
        docs.Add("Common", "rewardEffectSettings", R"({"maxItems": 6, "defaultInterval": 0.05,
            "itemCounts": {"3": 4, "4": 0, "5": 10}, "intervals": {"3": 0.2}, "spreads": {"3": 0.0, "5": 30.0},
            "valueTiers": [{"value": 1, "lower": "0", "upper": "100"}, {"value": 2, "lower": "100", "upper": "1000"}]})");
        return docs;
    }
    // Drops the order of the values, so the tests fix how many items of each value fly and not
    // which goes first. The values 1, 2, 2, 1 give {1: 2, 2: 2}; an unexpected value adds a key
    // and so fails the comparison.
    static std::map<int, int> Histogram(Vantix::ListRef<int32_t> values)
    {
        std::map<int, int> h;
        for (int32_t v : *values)
            ++h[v];
        return h;
    }
    // No test hands the launcher to the sequencer or the relay: adding it to an object is enough
    // for them to launch through it. Call this before anything is played.
    Ref<RecordingLauncher> Launcher()
    {
        Ref<RecordingLauncher> l = Add<RecordingLauncher>(MakeGameObject("launcher"));
        l->values = Vantix::New<Vantix::List<int32_t>>();
        l->starts = Vantix::New<Vantix::List<ZE::Vector3>>();
        l->durations = Vantix::New<Vantix::List<float>>();
        return l;
    }
    Ref<RewardFlightSequencer> Sequencer()
    {
        Ref<RewardFlightSequencer> s = Add<RewardFlightSequencer>(MakeGameObject("sequencer"));
        KitFrame(); // started: listening, maxItems read
        return s;
    }
};

// Calls the calculation directly, without a sequencer or frames. The expected split follows the
// fraction: for 550, 4 * 0.49999 is about two low items of four, and 6 * 0.49999 about three of
// six. At least one item of the lower value stays in every row, even for an amount past the last
// tier.
TEST_F(RewardFlightTest, ItemValuesFollowTheAmountsPlaceInItsTier)
{
    struct Case
    {
        int count;
        const char* amount;
        // Every row passes 0 as an override that is present, and the tiers still decide the
        // values, so 0 counts as no override.
        int valueOverride;
        std::map<int, int> expected;
    };
    const Case cases[] = {
        {4, "50", 0, {{1, 4}}},          // first tier, lower 0: fraction 0.5 between two equal values
        {4, "550", 0, {{1, 2}, {2, 2}}}, // (1000 - 550) / 900.01 = 0.49999: k = 0, 1 low
        {4, "5000", 0, {{1, 1}, {2, 3}}}, // past the last tier: one of the tier below
        {4, "0", 0, {{1, 4}}},
        {10, "550", 0, {{1, 3}, {2, 3}}}, // clamped to the six items at most
        {0, "550", 0, {{1, 1}}},          // at least one
    };
    for (const Case& c : cases)
        EXPECT_EQ(Histogram(RewardFlightRelay::ComputeItemValues(c.count, Vantix::BigInteger::Parse(c.amount), 6, Vantix::Nullable<int32_t>(c.valueOverride))),
                  c.expected)
            << c.count << " items of " << c.amount;

    // 3 is not the value of any tier in Documents(), so it can only come from the override.
    Vantix::ListRef<int32_t> fixed = RewardFlightRelay::ComputeItemValues(4, Vantix::BigInteger(550), 6, Vantix::Nullable<int32_t>(3));
    EXPECT_EQ(Histogram(fixed), (std::map<int, int>{{3, 4}})) << "the override, whatever the amount";
}

TEST_F(RewardFlightTest, AnEmptyTierListFailsBeforeAnythingFlies)
{
    // Empties the list in the live settings. SetUp creates the master data anew for each test, so
    // the change does not reach the next one.
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardEffectSettings()->valueTiers->Clear();
    EXPECT_THROW(RewardFlightRelay::ComputeItemValues(2, Vantix::BigInteger(5), 6, nullptr), Vantix::ManagedException);
}

// Follows one flight of kind 3 on the hand-moved clock. Its spread is 0, which is why the start
// positions can be compared exactly.
TEST_F(RewardFlightTest, AFlightLaunchesItsItemsOneIntervalApartFromTheSource)
{
    Ref<RecordingLauncher> launcher = Launcher();
    Ref<RewardFlightSequencer> sequencer = Sequencer();
    Ref<ZE::GameObject> source = ZE::GameObject::Create(Str("source"));
    source->get_transform()->set_position(ZE::Vector3(30, 40, 0));

    RewardFlyRequest request;
    request.source = source;
    request.amount = Vantix::BigInteger(550);
    request.kind = 3;
    sequencer->Play(request);
    EXPECT_EQ(launcher->values->Count(), 1) << "the first item flies at once";
    // The clock stands at 0.1 s here, short of the 0.2 s interval. The next step takes it to 0.25
    // s, when the second item is due but not yet the third at 0.4 s.
    KitFrame(0.1f);
    EXPECT_EQ(launcher->values->Count(), 1);
    KitFrame(0.15f);
    EXPECT_EQ(launcher->values->Count(), 2);
    source->get_transform()->set_position(ZE::Vector3(60, 40, 0)); // a moving source moves later starts
    // One more second is ample for the two items left, and the count of exactly 4 afterwards shows
    // that no fifth one follows.
    for (int i = 0; i < 10; ++i)
        KitFrame(0.1f);
    // Stops the test on a wrong count, because the checks below read index 3.
    ASSERT_EQ(launcher->values->Count(), 4);
    EXPECT_EQ(Histogram(launcher->values), (std::map<int, int>{{1, 2}, {2, 2}}));
    EXPECT_EQ(launcher->starts->Get(0).x, 30.0f);
    EXPECT_EQ(launcher->starts->Get(0).y, 40.0f);
    EXPECT_EQ(launcher->starts->Get(3).x, 60.0f);
    EXPECT_EQ(launcher->durations->Get(0), 0.5f) << "no duration given: half a second";
}

TEST_F(RewardFlightTest, AKindWithoutAnEntryFliesOneItem)
{
    Ref<RecordingLauncher> launcher = Launcher();
    Ref<RewardFlightSequencer> sequencer = Sequencer();
    RewardFlyRequest unlisted;
    unlisted.kind = 7;
    unlisted.amount = Vantix::BigInteger(50);
    // Three frames make 0.3 s, well over the default interval of 0.05 s, so a second item would
    // have shown up by the count below.
    sequencer->Play(unlisted);
    for (int i = 0; i < 3; ++i)
        KitFrame(0.1f);
    EXPECT_EQ(launcher->values->Count(), 1);
}

// ComputeItemValues returns one item even for a count of 0, so a kind listed with no items has to
// be stopped before its values are computed. The first half checks that on kind 4.
TEST_F(RewardFlightTest, AKindWithNoItemsFliesNothingAndSpreadJittersTheStart)
{
    Ref<RecordingLauncher> launcher = Launcher();
    Ref<RewardFlightSequencer> sequencer = Sequencer();
    RewardFlyRequest none;
    none.kind = 4;
    sequencer->Play(none);
    KitFrame();
    EXPECT_EQ(launcher->values->Count(), 0);

    RewardFlyRequest spread;
    spread.kind = 5;
    // No source is set, so the items start from this position. The jitter may move x and y by up
    // to 30 but must leave z at 7.
    spread.startPosition = ZE::Vector3(100, 100, 7);
    spread.amount = Vantix::BigInteger(50);
    sequencer->Play(spread);
    // The first item flies in Play and five remain. Five frames of 0.1 s suffice even if each
    // frame releases just one, as each is longer than the 0.05 s interval.
    for (int i = 0; i < 5; ++i)
        KitFrame(0.1f);
    ASSERT_EQ(launcher->values->Count(), 6) << "the ten configured items are held to maxItems";
    // The range checks alone would also pass without any jitter. One item off the centre is
    // enough, since a single offset may happen to be 0.
    bool moved = false;
    for (ZE::Vector3 p : *launcher->starts)
    {
        EXPECT_LE(std::abs(p.x - 100.0f), 30.0f);
        EXPECT_LE(std::abs(p.y - 100.0f), 30.0f);
        EXPECT_EQ(p.z, 7.0f);
        moved = moved || p.x != 100.0f;
    }
    EXPECT_TRUE(moved);
}

// The screens' launcher holds the slot the coin effects would take: without them, a collectible's
// coins fly through the sequencer, every one of the coins' kind from the popup's effect origin.
TEST_F(RewardFlightTest, ACollectiblePopupWithoutCoinEffectsSendsItsCoinsThroughTheSequencer)
{
    Ref<RecordingLauncher> launcher = Launcher();
    // The result can be dropped: the sequencer lives on its own object and the popup reaches it
    // without a reference.
    Sequencer();
    // The plain kit fixture creates no Localization, and the popup writes its amount as text.
    Singleton<Localization>::Create();
    Ref<CollectiblePopup> popup = Add<CollectiblePopup>(MakeGameObject("popup"));
    popup->amountText = Add<TextKit::KitUiText>(MakeGameObject("amount"));
    popup->effectOrigin = Wrapper<ZE::GameObject>(MakeGameObject("origin"))->get_transform();
    popup->effectOrigin->set_position(ZE::Vector3(320, 180, 0));
    // Eight is above the maxItems of 6 in Documents(), so the count below also shows that the
    // popup's own number is not held to that limit.
    popup->spawnCount = 8;
    // The amount does not choose the values here: 1234 lies past the last tier, yet all eight
    // items carry kEffectKind.
    popup->ShowAmount(Vantix::BigInteger(int64_t{1234}), true);
    for (int i = 0; i < 12; ++i)
        KitFrame(0.1f);
    ASSERT_EQ(launcher->values->Count(), 8) << "the popup's own count, not the kind's";
    EXPECT_EQ(Histogram(launcher->values), (std::map<int, int>{{CollectiblePopup::kEffectKind, 8}}));
    for (ZE::Vector3 p : *launcher->starts)
        EXPECT_EQ(p, ZE::Vector3(320, 180, 0)) << "no spread for the kind here";
    EXPECT_FALSE(popup->amountText->get_text()->ToUTF8().empty());
}

// The relay looks for a launcher at each call: the first call logs the lack of one, and the same
// request reaches the launcher once it exists. ShowBonusPopup neither raises the launcher's amount
// popup count nor logs again.
TEST_F(RewardFlightTest, AnAmountPopupWithoutALauncherIsReported)
{
    Ref<RewardFlightRelay> relay = Add<RewardFlightRelay>(MakeGameObject("relay"));
    RewardFlyRequest request;
    relay->ShowAmountPopup(request);
    EXPECT_EQ(m_Log.Count("No reward item launcher"), 1);
    Ref<RecordingLauncher> launcher = Launcher();
    relay->ShowAmountPopup(request);
    relay->ShowBonusPopup(ZE::Vector3(0, 0, 0));
    EXPECT_EQ(launcher->popups, 1);
    EXPECT_EQ(m_Log.Count("No reward item launcher"), 1);
}

// Runs the whole path with the real effect as launcher: message, sequencer, LaunchItem, flying
// item, counter.
TEST_F(RewardFlightTest, ABroadcastRewardFliesToItsCounterWhichCountsEachItemThatArrives)
{
    Ref<FlyToCounterEffects> effects = Add<FlyToCounterEffects>(MakeGameObject("effects"));
    Ref<FlyToCounterKind> coins = Vantix::New<FlyToCounterKind>();
    // This is matched with the value of an item, not with the kind of the request. An amount of 40
    // lies in the first tier, so the request of kind 3 flies four items of value 1, and each takes
    // this entry.
    coins->kind = 1; // the look of the low tier
    coins->itemPrefab = ZE::GameObject::Create(Str("coin"));
    Ref<CounterProbe> counter = Add<CounterProbe>(MakeGameObject("cash counter"));
    counter->get_transform()->set_position(ZE::Vector3(500, 900, 0));
    coins->counter = counter->get_transform();
    effects->kinds->Add(coins);
    // Has to come before the broadcast, because the sequencer listens only once its first frame
    // has run.
    Sequencer();

    RewardFlyRequest request;
    request.startPosition = ZE::Vector3(10, 20, 0);
    request.amount = Vantix::BigInteger(40);
    request.kind = 3;
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(KitNames::kRewardFlyMessage),
                                                      Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))));
    EXPECT_EQ(counter->arrived, 0);
    // Allows at most 6 s of game time and stops as soon as the fourth item is home, so a lost item
    // fails the checks below and does not hang the test.
    for (int i = 0; i < 60 && counter->arrived < 4; ++i)
        KitFrame(0.1f);
    EXPECT_EQ(counter->arrived, 4);
    EXPECT_EQ(counter->total, 4) << "four items of value 1";
    EXPECT_EQ(effects->launched, 4);
}

// The sequencer hands each item its flight duration: the item bursts for that long before it
// steers home, and it is scaled to its share of the screen's width.
TEST_F(RewardFlightTest, ALaunchedItemTakesTheFlightDurationAndIsScaledToTheScreenWidth)
{
    Ref<FlyToCounterEffects> effects = Add<FlyToCounterEffects>(MakeGameObject("effects"));
    effects->itemScreenFraction = 0.25f;
    Ref<FlyToCounterKind> coins = Vantix::New<FlyToCounterKind>();
    coins->kind = 1;
    // Built from native parts because the item needs a RectTransform with a size to be scaled by.
    // The transform is added before the object is activated, and the managed wrapper is taken
    // last.
    Zavel::GameObject* prefab = static_cast<Zavel::GameObject*>(MakeObject(Zavel::GameObject::kClassID));
    prefab->SetName("coin");
    prefab->AddComponentInternal(*static_cast<::RectTransform*>(MakeObject(::RectTransform::kClassID)));
    prefab->SetSelfActiveInternal(true);
    prefab->PostLoadActivate(3);
    coins->itemPrefab = Wrapper<ZE::GameObject>(prefab);
    coins->itemPrefab->get_transform().As<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(50, 50));
    Ref<CounterProbe> counter = Add<CounterProbe>(MakeGameObject("cash counter"));
    counter->get_transform()->set_position(ZE::Vector3(500, 900, 0));
    coins->counter = counter->get_transform();
    effects->kinds->Add(coins);

    // Called directly, without a sequencer. The value 1 picks the entry above, and 0.8 is the
    // flight duration that must come back as the steering delay.
    effects->LaunchItem(nullptr, 1, false, false, ZE::Vector3(10, 20, 0), ZE::Vector3(0, 1, 0), 0.0f, 0.8f, 1.0f);
    // The prefab carries only a RectTransform, so the single FlyToTarget found belongs to the
    // launched item.
    Vantix::ArrayRef<Ref<FlyToTarget>> items = ZE::Object::FindObjectsOfType<FlyToTarget>();
    ASSERT_EQ(items->Length(), 1);
    Ref<FlyToTarget> item = (*items)[0];
    EXPECT_FLOAT_EQ(item->steeringDelay, 0.8f);
    // The wanted width is a quarter of the screen, divided by the prefab's own 50: a screen 640
    // wide would give 160 / 50 = 3.2. The height takes the same factor, so the item keeps its
    // shape.
    const float expected = 0.25f * static_cast<float>(ZE::Screen::get_width()) / 50.0f;
    EXPECT_NEAR(item->get_transform()->get_localScale().x, expected, 1e-4f);
    EXPECT_NEAR(item->get_transform()->get_localScale().y, expected, 1e-4f);
}
} // namespace
} // namespace KitFlightTest
