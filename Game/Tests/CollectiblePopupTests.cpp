// The collectible popup with the scene references it dresses itself from, the fly-to-counter
// effect it launches, and the text kit's font, material and gradient.
#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Components/BonusPickupSpawner.h"
#include "Game/Components/CollectiblePopup.h"
#include "Game/Components/PickupTapHandler.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/UI/Popups/PickupRewardPopup.h"
#include "Game/Components/RewardFlyTo.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/UI/FlyToCounterEffects.h"
#include "Game/UI/SceneReferences.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixJson.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/TagManager.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// What GameClock reads as the current time, through Now. SetUp puts it back to the same value for
// each test, so no test depends on how long another took.
int64_t s_Now = 0;
int64_t Now() { return s_Now; }

// Gives each test the singletons that the popup and the flow reach for, with a clock that stands
// still and a graphics device that records. BuildScene and the popup's Start are left to the
// tests, so a test can change the scene or the popup before it starts.
class CollectiblePopupTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        // The game's classes are registered before the core fixture comes up, and leftover
        // singletons are dropped before new ones are created.
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        Singleton<MasterDataManager>::Create(GameTest::MakeSource(GameTest::MinimalDocuments(0)).As<MasterDataSource>());
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        // The flow gets no state machines, so a trigger finds no state to take it and is logged
        // instead. The reward test counts that log line to see when the popup closes.
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        Singleton<FlowController>::Create(settings);
        Singleton<MessageBus>::Create();
        s_Now = 1000000;
        GameClock::SetTimeSource(&Now);
        Singleton<GameClock>::Create();
        TagManager* tags = static_cast<TagManager*>(MakeObject(TagManager::kClassID));
        GetManagerRegistry().Set(kTagManagerSlot, tags);
        // A tag has to be known to the tag manager before an object can carry it, and Collectible
        // tags its objects by this name.
        tags->RegisterTag(TagManager::kFirstUserTag, CollectiblePopup::kCollectibleTag);
        SetGfxDevice(&Device()); // the sprites' textures upload to a device that records
    }
    void TearDown() override
    {
        // These go before the core fixture does: the device and the time source would otherwise
        // stay set for the next test, and a remembered SceneReferences would belong to a scene
        // that is gone.
        SetGfxDevice(nullptr);
        GameClock::SetTimeSource(nullptr);
        LazyComponentSingleton<SceneReferences>::ClearInstance();
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    Ref<ZE::GameObject> Object(const char* name) { return ZE::GameObject::Create(Str(name)); }
    template<class T>
    Ref<T> Component(const char* name)
    {
        return Object(name)->AddComponent<T>();
    }
    // Lives as long as the process: objects the collector frees later may still release on it.
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    static Ref<ZE::Sprite> NewSprite() { return ZE::Sprite::Create(ZE::Texture2D::Create(4, 4), ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f)); }

    // A scene holding the world controller, the scene references and a popup wired as a scene
    // would wire it; the popup has not started yet.
    void BuildScene()
    {
        namespace SM = ZE::SceneManagement;
        SM::Scene scene = SM::SceneManager::CreateScene(Str("city"));
        world = Component<WorldController>("world");
        refs = Component<SceneReferences>("references");
        refs->raysSprite = NewSprite();
        refs->iconSprite1 = NewSprite();
        refs->iconSprite2 = NewSprite();
        refs->iconSprite3 = NewSprite();
        refs->labelFont = ZE::ScriptableObject::CreateInstance<TextKit::KitFontAsset>();
        refs->labelMaterial = PlainMaterial();

        effects = Component<FlyToCounterEffects>("effects");
        effects->specialColors = TextKit::KitColorGradient(ZE::Color(1, 0.8f, 0, 1), ZE::Color(1, 0.8f, 0, 1), ZE::Color(1, 0.4f, 0, 1),
                                                           ZE::Color(1, 0.4f, 0, 1));
        Ref<FlyToCounterKind> coins = Vantix::New<FlyToCounterKind>();
        coins->kind = CollectiblePopup::kEffectKind;
        coins->itemPrefab = Object("coin prefab");
        coins->counter = Object("money counter")->get_transform();
        // Far from the effect origin at (10, 20), so an item's target tells that it flies to this
        // counter.
        coins->counter->set_position(ZE::Vector3(500, 900, 0));
        effects->kinds->Add(coins);

        Ref<ZE::GameObject> go = Object("popup");
        popup = go->AddComponent<CollectiblePopup>();
        popup->popupRoot = Object("popup root");
        popup->raysImage = Component<ZE::UI::Image>("rays");
        popup->iconImage1 = Component<ZE::UI::Image>("icon 1");
        popup->iconImage2 = Component<ZE::UI::Image>("icon 2");
        popup->iconImage3 = Component<ZE::UI::Image>("icon 3");
        popup->labelText = Component<TextKit::KitUiText>("label");
        popup->amountText = Component<TextKit::KitUiText>("amount");
        // White above and grey below, unlike the gold special colours. Start keeps this gradient
        // as defaultColors, so a red value of 0.5 at the bottom left shows that it was taken from
        // the text.
        popup->amountText->set_colorGradient(TextKit::KitColorGradient(ZE::Color(1, 1, 1, 1), ZE::Color(1, 1, 1, 1), ZE::Color(0.5f, 0.5f, 0.5f, 1),
                                                                       ZE::Color(0.5f, 0.5f, 0.5f, 1)));
        popup->effectOrigin = Object("origin")->get_transform();
        popup->effectOrigin->set_position(ZE::Vector3(10, 20, 0));
        // The world, the references and the popup share one scene. No test assigns popup->world:
        // Start is expected to find the controller itself.
        for (Ref<ZE::GameObject> root : {world->get_gameObject(), refs->get_gameObject(), go})
            SM::SceneManager::MoveGameObjectToScene(root, scene);
    }
    // A collectible, tagged, with a pickup of the amount when given.
    Ref<ZE::GameObject> Collectible(const char* amount, bool special = false, bool tagged = true)
    {
        Ref<ZE::GameObject> go = Object("collectible");
        if (tagged)
            go->set_tag(Str(CollectiblePopup::kCollectibleTag));
        if (amount != nullptr)
        {
            Ref<Pickup> pickup = go->AddComponent<Pickup>();
            pickup->amount = Vantix::BigInteger::Parse(amount);
            pickup->special = special;
        }
        return go;
    }
    // Counts the items in flight. The prefabs of these tests are plain objects without a
    // FlyToTarget, so launched copies are counted and their prefabs are not.
    int32_t Coins() { return ZE::Object::FindObjectsOfType<FlyToTarget>()->Length(); }

    Vantix::Root<WorldController> world;
    Vantix::Root<SceneReferences> refs;
    Vantix::Root<FlyToCounterEffects> effects;
    Vantix::Root<CollectiblePopup> popup;
};

TEST_F(CollectiblePopupTest, StartDressesThePopupFromTheSceneReferencesAndHidesIt)
{
    BuildScene();
    EXPECT_EQ(SceneReferences::Get().Get(), refs.Get().Get());
    // Switched on first, so that finding it off afterwards proves that Start hid it.
    popup->popupRoot->SetActive(true);
    popup->Start();
    EXPECT_EQ(popup->world.Get(), world.Get().Get());
    EXPECT_FALSE(popup->popupRoot->get_activeSelf());
    EXPECT_EQ(popup->raysImage->GetSprite().Get(), refs->raysSprite.Get());
    EXPECT_EQ(popup->iconImage1->GetSprite().Get(), refs->iconSprite1.Get());
    EXPECT_EQ(popup->iconImage2->GetSprite().Get(), refs->iconSprite2.Get());
    EXPECT_EQ(popup->iconImage3->GetSprite().Get(), refs->iconSprite3.Get());
    EXPECT_EQ(popup->labelText->get_font().Get(), refs->labelFont.Get());
    EXPECT_EQ(popup->labelText->get_fontSharedMaterial().Get(), refs->labelMaterial.Get());
    EXPECT_TRUE(popup->defaultColors == popup->amountText->get_colorGradient());
    EXPECT_FLOAT_EQ(popup->defaultColors.bottomLeft.r, 0.5f);
}

// A tapped bonus pickup: the flow opens the reward popup, which shows the amount in the
// collectible popup, has the spawner grant it once and leaves after its look.
TEST_F(CollectiblePopupTest, ATappedPickupsRewardShowsItsAmountIsGrantedOnceAndLeavesAfterALook)
{
    BuildScene();
    popup->Start();
    Vantix::Root<PlayerState> state(Vantix::New<PlayerState>());
    Singleton<GameServices>::Create(state.Get().Get(), false);
    Component<SystemRegistry>("registry");
    Ref<BonusPickupSpawner> spawner = Component<BonusPickupSpawner>("spawner");
    Singleton<MessageBus>::GetInstance()->AddListener(spawner->get_gameObject());
    Ref<BonusPickup> pickup = Component<BonusPickup>("pickup");
    pickup->reward = Vantix::New<CashReward>(Vantix::BigInteger(int64_t{1234}));
    pickup->collected = true;
    spawner->SetCurrentPickup(pickup);
    Ref<PickupRewardPopup> reward = popup->get_gameObject()->AddComponent<PickupRewardPopup>();
    reward->collectible = popup.Get();
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // The reward reaches the popup through this flow variable, not through a direct call. The
    // popup takes the variable out when it shows the reward, which is why the second opening below
    // finds none.
    flow->SetVariableValue(Str(PickupTapHandler::kRewardInfoVariable), PickupRewardInfo::FromPickup(pickup));

    reward->OnEnable();
    // One short step both shows and grants. Amounts count hundredths, so 1234 reads +12.34 while
    // cash becomes the full 1234, and 30 items are launched.
    reward->Step(0.1f);
    EXPECT_TRUE(popup->popupRoot->get_activeSelf());
    EXPECT_EQ(popup->amountText->get_text()->ToUTF8(), "+12.34");
    EXPECT_EQ(effects->launched, 30);
    EXPECT_EQ(state->cash, Vantix::BigInteger(int64_t{1234}));
    EXPECT_TRUE(pickup->rewardGranted);
    EXPECT_FALSE(flow->HasVariable(Str(PickupTapHandler::kRewardInfoVariable))) << "taken once";
    const std::string close = std::string("No flow state takes the trigger ") + PickupRewardPopup::kCloseTrigger;
    // Half the look must not close the popup. The full look added after it brings the total to at
    // least one and a half, so the trigger is logged once, and a further step must not log it
    // again.
    reward->Step(reward->showSeconds * 0.5f);
    EXPECT_EQ(m_Log.Count(close), 0);
    reward->Step(reward->showSeconds);
    EXPECT_EQ(m_Log.Count(close), 1);
    EXPECT_TRUE(pickup->closed);
    reward->Step(reward->showSeconds);
    EXPECT_EQ(m_Log.Count(close), 1) << "leaves once";

    // Opened again without a reward: it leaves at once and grants nothing.
    reward->OnEnable();
    // The same 0.1 second step that showed a reward before now closes the popup, since the
    // variable is gone: the count goes from 1 to 2 and cash stays at 1234.
    reward->Step(0.1f);
    EXPECT_EQ(m_Log.Count(close), 2);
    EXPECT_EQ(state->cash, Vantix::BigInteger(int64_t{1234}));
    // The services were given this test's own player state, so they are cleared while the local
    // root still holds it, ahead of the fixture's general reset.
    Singleton<GameServices>::ClearInstance();
}

TEST_F(CollectiblePopupTest, OnlyATaggedUncollectedPickupWhileAllowedAndIdleOpensThePopup)
{
    BuildScene();
    popup->Start();
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // Each row breaks exactly one of the four conditions and keeps the other three met, so a
    // refusal can be put down to that condition. A new condition in Collect needs a row here, and
    // a new field that the other rows leave in its accepted state.
    struct Case
    {
        const char* what;
        bool tagged, allowed, busy, collected;
    } refused[] = {
        {"untagged", false, true, false, false},
        {"flow condition off", true, false, false, false},
        {"world busy", true, true, true, false},
        {"already collected", true, true, false, true},
    };
    for (const Case& c : refused)
    {
        flow->SetCondition(Str(CollectiblePopup::kAllowedCondition), c.allowed);
        world->busy = c.busy;
        // A new object for each row, so that a pickup marked as collected in one row cannot cause
        // the refusal in another.
        Ref<ZE::GameObject> other = Collectible("500", false, c.tagged);
        other->GetComponent<Pickup>()->collected = c.collected;
        popup->Collect(other);
        EXPECT_FALSE(popup->popupRoot->get_activeSelf()) << c.what;
        EXPECT_EQ(world->collectedNotices, 0) << c.what;
        EXPECT_EQ(effects->launched, 0) << c.what;
    }

    // Both are set again rather than taken from the last row, so the accepted case does not depend
    // on the order of the table.
    flow->SetCondition(Str(CollectiblePopup::kAllowedCondition), true);
    world->busy = false;
    popup->Collect(Collectible("1234"));
    EXPECT_TRUE(popup->popupRoot->get_activeSelf());
    EXPECT_EQ(world->collectedNotices, 1);
    EXPECT_EQ(effects->launched, 30);
    EXPECT_EQ(Coins(), 30);
    EXPECT_EQ(popup->amountText->get_text()->ToUTF8(), "+12.34");
    // The rays may stand at any whole number of degrees from 0 up to, but not including, 360, so
    // the range and the wholeness are checked and not one value. The tolerance allows for rounding
    // when the angle is read back from the transform.
    const float z = popup->raysImage->get_transform()->get_localEulerAngles().z;
    EXPECT_GE(z, 0.0f);
    EXPECT_LT(z, 360.0f);
    EXPECT_NEAR(z, std::round(z), 1e-2f);

    // A collider without a pickup still opens the popup and tells the world, but shows no amount.
    popup->amountText->SetText(Str("unchanged"));
    // The popup is still open from the collect before, and that alone does not refuse another. The
    // notices go from 1 to 2, while the marker text and the 30 launched items stay as they were,
    // because there is no amount to show.
    popup->Collect(Collectible(nullptr));
    EXPECT_EQ(world->collectedNotices, 2);
    EXPECT_EQ(effects->launched, 30);
    EXPECT_EQ(popup->amountText->get_text()->ToUTF8(), "unchanged");
}

TEST_F(CollectiblePopupTest, AmountsShowTwoDecimalsBelowTheLimitAndSpecialOnesTakeTheSpecialColours)
{
    BuildScene();
    popup->Start();
    // Kept small so the total is easy to follow: four amounts with 3 items each make the 12
    // launched items checked below.
    popup->spawnCount = 3;
    // The limit is 100000 hundredths. 99999 lies just below it and shows both decimals, 100000 is
    // on it and shows none, and 5 needs its leading zeros. 123456789012 is 1234567890.12,
    // shortened to 1.234B: the digits after the third decimal are cut, as rounding would give
    // 1.235B.
    struct Case
    {
        const char* amount;
        bool special;
        const char* text;
    } cases[] = {
        {"99999", false, "+999.99"},
        {"100000", true, "+1000"},
        {"5", false, "+0.05"},
        {"123456789012", true, "+1.234B"},
    };
    for (const Case& c : cases)
    {
        const Vantix::BigInteger amount = Vantix::BigInteger::Parse(c.amount);
        popup->ShowAmount(amount, c.special);
        EXPECT_EQ(popup->amountText->get_text()->ToUTF8(), c.text) << c.amount;
        EXPECT_EQ(CollectiblePopup::AmountDecimals(amount), Vantix::BigInteger::Compare(amount, Vantix::BigInteger(100000)) < 0 ? 2 : 0);
        // Plain and special amounts alternate in the table, so this also shows that a plain amount
        // brings the default gradient back after a special one.
        EXPECT_TRUE(popup->amountText->get_colorGradient() == (c.special ? effects->specialColors : popup->defaultColors)) << c.amount;
    }
    EXPECT_EQ(effects->launched, 12);

    // The items start at the effect origin and fly to the kind's counter.
    Vantix::ArrayRef<Ref<FlyToTarget>> items = ZE::Object::FindObjectsOfType<FlyToTarget>();
    // The loop below would pass without checking anything on an empty array, so the count is
    // asserted first.
    ASSERT_EQ(items->Length(), 12);
    for (Ref<FlyToTarget> item : *items)
    {
        EXPECT_TRUE(item->hasTarget);
        EXPECT_FLOAT_EQ(item->target.y, 900.0f);
        EXPECT_FLOAT_EQ(item->burstMinimum, 0.5f);
        EXPECT_FLOAT_EQ(item->burstMaximum, 1.0f);
        // Nothing has stepped the items yet, so they still stand at the effect origin, whose x is
        // 10.
        EXPECT_FLOAT_EQ(item->get_transform()->get_position().x, 10.0f);
    }
}

TEST_F(CollectiblePopupTest, EffectKindsChooseTheirItemAndCounterAndAnUnknownKindIsReported)
{
    BuildScene();
    Ref<FlyToCounterKind> notes = Vantix::New<FlyToCounterKind>();
    notes->kind = 2;
    notes->itemPrefab = Object("note");
    notes->specialItemPrefab = Object("gold note");
    // The special prefab brings a BurstMover of its own and the plain one has none. Copies of both
    // must end up with a single FlyToTarget, as the counts of 2 and then 3 show.
    notes->specialItemPrefab->AddComponent<BurstMover>();
    notes->counter = Object("cash")->get_transform();
    notes->secondaryCounter = Object("bank")->get_transform();
    notes->secondaryCounter->set_position(ZE::Vector3(-1, -2, 0));
    effects->kinds->Add(notes);

    // With both flags set, the copies come from the special prefab and head for the secondary
    // counter, whose y is -2. The cash counter stays at its default position, so the two cannot be
    // mixed up.
    EXPECT_EQ(effects->Spawn(2, 2, nullptr, ZE::Vector3(0, 0, 0), true, true, nullptr, ZE::Vector3(0, 1, 0), 10, 1, 2), 2);
    Vantix::ArrayRef<Ref<FlyToTarget>> items = ZE::Object::FindObjectsOfType<FlyToTarget>();
    ASSERT_EQ(items->Length(), 2);
    for (Ref<FlyToTarget> item : *items)
    {
        EXPECT_EQ(item->get_gameObject()->get_name()->ToUTF8(), "gold note(Clone)");
        EXPECT_FLOAT_EQ(item->target.y, -2.0f);
        EXPECT_FLOAT_EQ(item->burstSpread, 10.0f);
    }
    // An explicit target wins over the counters.
    Ref<ZE::GameObject> target = Object("target");
    target->get_transform()->set_position(ZE::Vector3(7, 7, 7));
    // The flags are off and a target is passed. One more item joins the two from before, which
    // makes 3.
    EXPECT_EQ(effects->Spawn(2, 1, nullptr, ZE::Vector3(0, 0, 0), false, false, target, ZE::Vector3(0, 0, 0), 0, 0.5f, 1), 1);
    EXPECT_EQ(Coins(), 3);

    // Emptied so that the count below sees just the message of the next call.
    m_Log.messages.clear();
    // An unknown kind launches nothing and returns 0 instead of failing. The message names the
    // object passed as the source, here the world, so the wrong kind can be traced to its caller.
    EXPECT_EQ(effects->Spawn(99, 5, world->get_gameObject(), ZE::Vector3(0, 0, 0), false, false, nullptr, ZE::Vector3(0, 0, 0), 0, 0.5f, 1), 0);
    EXPECT_EQ(m_Log.Count("No item for effect kind 99 (from world)"), 1);
    // A count of zero is valid for a known kind: it returns 0 and leaves the total at 3.
    EXPECT_EQ(effects->Spawn(2, 0, nullptr, ZE::Vector3(0, 0, 0), false, false, nullptr, ZE::Vector3(0, 0, 0), 0, 0.5f, 1), 0);
    EXPECT_EQ(effects->launched, 3);
}

TEST_F(CollectiblePopupTest, TextKitFontMaterialAndGradientRebuildOnlyOnAChange)
{
    Ref<TextKit::KitUiText> text = Component<TextKit::KitUiText>("label");
    Ref<TextKit::KitFontAsset> font = ZE::ScriptableObject::CreateInstance<TextKit::KitFontAsset>();
    font->material = PlainMaterial();
    const int32_t v0 = text->GetVersion();
    text->set_font(font);
    text->set_font(font);
    // The second call passes the same font and must not raise the version, as a raised version
    // stands for a rebuild of the text.
    EXPECT_EQ(text->GetVersion(), v0 + 1);
    EXPECT_EQ(text->get_fontSharedMaterial().Get(), font->material.Get()); // the font's own until one is set
    Ref<ZE::Material> own = PlainMaterial();
    text->set_fontSharedMaterial(own);
    EXPECT_EQ(text->get_fontSharedMaterial().Get(), own.Get());
    const TextKit::KitColorGradient red(ZE::Color(1, 0, 0, 1), ZE::Color(1, 0, 0, 1), ZE::Color(1, 0, 0, 1), ZE::Color(1, 0, 0, 1));
    text->set_colorGradient(red);
    text->set_colorGradient(red);
    // One step each for the font, the material and the gradient gives v0 + 3. The repeated font
    // and gradient add nothing, and neither does reading a value back.
    EXPECT_EQ(text->GetVersion(), v0 + 3);
    EXPECT_TRUE(text->get_colorGradient() == red);
}
} // namespace
