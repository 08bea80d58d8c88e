// The reward effect spawner (icons sized to the screen and sent to their counters, floating money
// and multiplier texts, the income label) and the city's reward effects that turn world positions
// into screen positions first.
#include <utility>

#include "Game/Common/Singleton.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/TuningRecords.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/RewardEffectSpawner.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Transform.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Builds a spawner from small hand-made prefabs and two counters to fly to. The tests call its
// spawn methods directly and read the results from the objects they return or from the children
// they add.
class HudRewardEffectTest : public HudTest::HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        // The money line is this text with the amount put in place of {value}, which gives results
        // such as "+2.50".
        AddText(RewardEffectSpawner::kMoneyKey, "+{value}");
        spawner = Component<RewardEffectSpawner>("Spawner");
        spawner->iconPrefabs = Vantix::New<Vantix::List<Ref<ZE::GameObject>>>();
        // Kinds count from 1 and list entries from 0, so kind 5 is entry 4; the missing-prefab
        // test relies on this.
        for (int kind = 1; kind <= 16; ++kind)
            spawner->iconPrefabs->Add(Icon(("Icon" + std::to_string(kind)).c_str(), 100.0f));
        // Kind 6 has a prefab of its own beside the "Icon6" in the list. The different name shows
        // which of the two was chosen.
        spawner->kind6Prefab = Icon("Icon6Own", 100.0f);
        spawner->defaultTarget = Target("Counter", ZE::Vector3(10, 20, 0));
        // Far from the first counter on x, so an icon sent to the wrong one is noticed.
        spawner->secondTarget = Target("Second", ZE::Vector3(-50, 0, 0));
        Ref<ZE::GameObject> money = Wrapper<ZE::GameObject>(MakeRect("MoneyText"));
        Ref<FloatingRewardText> holder = money->AddComponent<FloatingRewardText>();
        holder->text = money->AddComponent<TextKit::KitUiText>();
        spawner->moneyTextPrefab = money;
        incomeText = UiComponent<TextKit::KitUiText>("Income");
        spawner->incomeText = incomeText.Get();
        // Start runs once the prefabs, targets and income text are in place.
        spawner->Start();
        parent = Wrapper<ZE::GameObject>(MakeRect("Parent"));
    }
    void TearDown() override
    {
        spawner = nullptr;
        incomeText = nullptr;
        parent = nullptr;
        HudFixture::TearDown();
    }
    // The width is the divisor of the icon's scale, and the TapEffect carries the flight that the
    // spawner sets up.
    Ref<ZE::GameObject> Icon(const char* name, float width)
    {
        Ref<ZE::GameObject> icon = Wrapper<ZE::GameObject>(MakeRect(name));
        icon->GetComponent<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(width, width));
        icon->AddComponent<TapEffect>();
        return icon;
    }
    // The size of 40 x 30 gives the halves, 20 and 15, that the flight test adds to x and takes
    // from y.
    Ref<ZE::RectTransform> Target(const char* name, ZE::Vector3 at)
    {
        Ref<ZE::RectTransform> rect = Wrapper<ZE::GameObject>(MakeRect(name))->GetComponent<ZE::RectTransform>();
        rect->set_sizeDelta(ZE::Vector2(40, 30));
        rect->set_position(at);
        return rect;
    }
    Vantix::Root<RewardEffectSpawner> spawner;
    Vantix::Root<TextKit::KitUiText> incomeText;
    Vantix::Root<ZE::GameObject> parent;
};

TEST_F(HudRewardEffectTest, IconsOfEachKindAreScaledToTheScreenAndFlyToTheMiddleOfTheirCounter)
{
    struct Case
    {
        int kind;
        const char* prefab;
    } const cases[] = {{1, "Icon1"}, {16, "Icon16"}, {6, "Icon6Own"}, {0, "Icon1"}, {17, "Icon1"}, {-4, "Icon1"}};
    for (const Case& c : cases)
        EXPECT_EQ(spawner->PrefabFor(c.kind)->get_name()->ToUTF8(), c.prefab) << "kind " << c.kind;

    Ref<ZE::GameObject> icon = spawner->SpawnIcon(parent.Get(), 3, false, false, ZE::Vector3(1, 2, 0), 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(ZE::Object::OperatorBool(icon));
    // The scale brings the prefab's width of 100 to a tenth of the screen: on a screen 800 wide,
    // 80 / 100 = 0.8. Taking the width from Screen keeps the test free of a fixed resolution.
    const float expected = 0.1f * static_cast<float>(ZE::Screen::get_width()) / 100.0f; // a tenth of the screen wide
    EXPECT_NEAR(icon->get_transform()->get_localScale().x, expected, 1e-4f);
    ASSERT_TRUE(ZE::Object::OperatorBool(icon->get_transform()->get_parent()));
    EXPECT_EQ(icon->get_transform()->get_parent()->get_gameObject()->get_name()->ToUTF8(), "Parent") << "placed under the caller's parent";
    Ref<TapEffect> tap = icon->GetComponent<TapEffect>();
    EXPECT_TRUE(tap->hasTarget);
    EXPECT_FLOAT_EQ(tap->target.x, 10 + 20.0f) << "x + half the counter's width";
    EXPECT_FLOAT_EQ(tap->target.y, 20 - 15.0f) << "y - half its height";
    EXPECT_FLOAT_EQ(tap->flightTime, 0.5f) << "zero motion keeps the prefab's flight";

    // The same call with the second flag set and a motion given: 0.25 replaces the prefab's flight
    // time of 0.5.
    Ref<ZE::GameObject> second = spawner->SpawnIcon(parent.Get(), 2, false, true, ZE::Vector3(), 0, 1, 0, 2, 0.25f, 1);
    Ref<TapEffect> secondTap = second->GetComponent<TapEffect>();
    EXPECT_FLOAT_EQ(secondTap->target.x, -50 + 20.0f) << "the second flag flies to the second counter";
    EXPECT_FLOAT_EQ(secondTap->flightTime, 0.25f);
    // PositionAt takes the share of the flight, not seconds. Halfway, the path lies 2 above the
    // middle of the straight line between start and target.
    const ZE::Vector3 middle = secondTap->PositionAt(0.5f);
    EXPECT_FLOAT_EQ(middle.y, (secondTap->start.y + secondTap->target.y) * 0.5f + 2.0f) << "bowed by the motion at mid-flight";
}

TEST_F(HudRewardEffectTest, AMissingPrefabLogsOnceAndMakesNothing)
{
    // Empties the entry of kind 5, which is within the list, so the fallback to the first icon
    // does not apply.
    spawner->iconPrefabs->Set(4, nullptr);
    const int children = parent->get_transform()->get_childCount();
    EXPECT_FALSE(ZE::Object::OperatorBool(spawner->SpawnIcon(parent.Get(), 5, false, false, ZE::Vector3(), 0, 0, 0, 0, 0, 0)));
    EXPECT_EQ(m_Log.Count(RewardEffectSpawner::kMissingPrefab), 1);
    // The parent keeps its number of children, so no half-made object is left behind.
    EXPECT_EQ(parent->get_transform()->get_childCount(), children);
}

TEST_F(HudRewardEffectTest, MoneyShowsDecimalsBelowAThousandAndTakesTheGradientOfItsFlag)
{
    // Amounts are in hundredths: 99999 is 999.99 and keeps its decimals, while 100000 is exactly
    // 1000 and loses them.
    EXPECT_EQ(RewardEffectSpawner::MoneyLine(Vantix::BigInteger(99999))->ToUTF8(), "+999.99");
    EXPECT_EQ(RewardEffectSpawner::MoneyLine(Vantix::BigInteger(100000))->ToUTF8(), "+1000");

    Ref<ZE::GameObject> text = spawner->SpawnMoneyText(Vantix::BigInteger(250), 0, parent.Get(), false, true, ZE::Vector3());
    Ref<TextKit::KitUiText> kit = text->GetComponent<FloatingRewardText>()->text;
    EXPECT_EQ(kit->get_text()->ToUTF8(), "+2.50");
    // The last flag of the call picks the second gradient for the text.
    EXPECT_TRUE(kit->get_colorGradient() == spawner->GetSecondGradient());
    EXPECT_FLOAT_EQ(spawner->GetSecondGradient().topLeft.r, 195.0f / 255.0f);
}

TEST_F(HudRewardEffectTest, IncomeShowsOnlyWhileTheHudAllowsIt)
{
    // A marker text: if it is still there after the call, ShowIncome wrote nothing. The same call
    // is then repeated with only the condition changed.
    incomeText->SetText(Str("before"));
    spawner->ShowIncome(Vantix::BigInteger(500), true, false);
    EXPECT_EQ(incomeText->get_text()->ToUTF8(), "before") << "the income display condition is off";
    flow->SetCondition(Str(RewardEffectSpawner::kIncomeCondition), true);
    spawner->ShowIncome(Vantix::BigInteger(500), true, false);
    EXPECT_EQ(incomeText->get_text()->ToUTF8(), "+5.00");
    EXPECT_TRUE(incomeText->get_colorGradient() == spawner->GetFirstGradient());
}

// The multiplier is the data's bonus, whole, with its sign; no city is needed for it.
TEST_F(HudRewardEffectTest, TheMultiplierTextShowsTheDatasBonusMultiplier)
{
    Ref<ZE::GameObject> prefab = Wrapper<ZE::GameObject>(MakeRect("MultiplierText"));
    Ref<FloatingRewardText> holder = prefab->AddComponent<FloatingRewardText>();
    holder->text = prefab->AddComponent<TextKit::KitUiText>();
    // Assigned after Start, so the spawner has to read this field when it spawns.
    spawner->multiplierTextPrefab = prefab;
    Ref<BonusSettings> bonus = Singleton<MasterDataManager>::GetInstance()->GetData()->GetBonusSettings();
    // 2.75 becomes "2x": the fraction is cut off, where rounding would give 3.
    for (const auto& [multiplier, shown] : {std::pair<float, const char*>{3.0f, "3x"}, {2.75f, "2x"}})
    {
        // The settings object is shared with the master data, so the change is what the next spawn
        // reads.
        bonus->bonusMultiplier = multiplier;
        Ref<ZE::GameObject> made = spawner->SpawnMultiplierText(parent.Get(), ZE::Vector3());
        ASSERT_TRUE(ZE::Object::OperatorBool(made));
        EXPECT_EQ(made->GetComponent<FloatingRewardText>()->text->get_text()->ToUTF8(), shown);
    }
}

// The effects are made as children of the city component, so its child count tells how many were
// spawned. The counts add up through the test: 0, then 1 for the money text, then 2 with the icon.
TEST_F(HudRewardEffectTest, CityEffectsSkipNothingAmountsAndKindsThatFlyNoIcons)
{
    Ref<RewardEffectSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetRewardEffectSettings();
    ASSERT_TRUE(settings.Get() != nullptr);
    // The data may come without this table, so one is made before entries are set.
    if (settings->itemCounts.Get() == nullptr)
        settings->itemCounts = Vantix::New<Vantix::Dictionary<int32_t, int32_t>>();
    // An entry of 0 and no entry at all mean different things: kind 41 is set to 0 and flies
    // nothing, while kind 3 has its entry removed below and still flies.
    settings->itemCounts->Set(41, 0);
    settings->maxItems = 12;
    Ref<RewardValueTier> tier = Vantix::New<RewardValueTier>();
    tier->value = 3;
    tier->upper = Vantix::BigInteger(1000000);
    // A new list replaces the data's tiers, so the single tier above, value 3 up to 1000000, is
    // the only one that can match.
    settings->valueTiers = Vantix::New<Vantix::List<Ref<RewardValueTier>>>();
    settings->valueTiers->Add(tier);
    settings->itemCounts->Remove(3);
    Ref<WorldRewardEffects> world = Component<WorldRewardEffects>("City");
    world->Start();
    Ref<ZE::Transform> own = world->get_transform();

    RewardFlyRequest request;
    request.startPosition = ZE::Vector3(1, 1, 1);
    request.amount = Vantix::BigInteger(0);
    request.kind = 3;
    request.itemValueOverride = 3;
    world->ShowFloatingMoney(request);
    EXPECT_EQ(own->get_childCount(), 0) << "no money text for nothing";
    request.amount = Vantix::BigInteger(700);
    world->ShowFloatingMoney(request);
    EXPECT_EQ(own->get_childCount(), 1);

    // The amount is still 700 here, so it is the count of 0 that stops the icons and not an empty
    // reward.
    request.kind = 41;
    world->FlyReward(request);
    EXPECT_EQ(own->get_childCount(), 1) << "a kind counted 0 flies nothing";
    request.kind = 3;
    world->FlyReward(request);
    EXPECT_EQ(own->get_childCount(), 2) << "a kind without an entry flies one icon at once";
}
} // namespace
