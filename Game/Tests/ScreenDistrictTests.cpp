// The district list and its cards: one tap on a card's level-up button from the pointer
// messages on the message bus to the saved game state, milestones stopping purchases until the
// cabbie dialogue was dealt with, hold repeats, the unowned card's purchase rules, culling with
// picture holds, the list's build with its location header rows.
#include <functional>
#include <string>
#include <vector>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/Input/GameInputModule.h"
#include "Game/Input/InputUtil.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Kit/PressCurveEffect.h"
#include "Game/UI/Popups/NewCabbieReveal.h"
#include "Game/UI/Screens/CabbieDialoguePopup.h"
#include "Game/UI/Screens/DistrictCard.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutFitters.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Game/UI/Screens/DistrictListScreen.h"
#include "Game/UI/Screens/LocationListRow.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/Toasts.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace SN = Game::ScreenNames;

namespace
{
int64_t s_Now = 0;
int64_t Now() { return s_Now; }
float s_EngineTime = 0.0f;
float EngineTime() { return s_EngineTime; }

class ScreenDistrictTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        InputUtil::ResetForTests();
        InputUtil::SetDragThresholdSource(10);
        s_Now = 1700000000000;
        s_EngineTime = 100.0f;
        GameClock::SetTimeSource(&Now);
        DistrictCard::SetTimeSourceForTests(&EngineTime);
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
        bus = Singleton<MessageBus>::Create();
        state = Vantix::New<PlayerState>();
        services = Singleton<GameServices>::Create(state.Get(), true);
        SetGfxDevice(&Device()); // the sprites' textures upload to a device that records
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
        Add<SoundEffects>(MakeGameObject("sounds"), false); // an empty table: every sound plays nothing
    }
    // Lives as long as the process: objects the collector frees later may still release on it.
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    void TearDown() override
    {
        flow = nullptr;
        bus = nullptr;
        state = nullptr;
        services = nullptr;
        screen = nullptr;
        prefab = nullptr;
        loader = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        DistrictCard::SetTimeSourceForTests(nullptr);
        InputUtil::ResetForTests();
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        SetGfxDevice(nullptr);
        CoreApiFixture::TearDown();
    }

    // A game object with a rect transform (UI objects have one), under a parent when given.
    Ref<ZE::GameObject> Node(const char* name, Ref<ZE::GameObject> parent = nullptr, float width = 100, float height = 100)
    {
        Zavel::GameObject* go = static_cast<Zavel::GameObject*>(MakeObject(Zavel::GameObject::kClassID));
        go->SetName(name);
        auto* rt = static_cast<::RectTransform*>(MakeObject(::RectTransform::kClassID));
        go->AddComponentInternal(*rt);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        Ref<ZE::GameObject> w = Wrapper<ZE::GameObject>(go);
        if (parent.Get() != nullptr)
            w->get_transform()->SetParent(parent->get_transform(), false);
        w->get_transform().As<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(width, height));
        return w;
    }
    template<class T>
    Ref<T> With(const char* name, Ref<ZE::GameObject> parent)
    {
        return Node(name, parent)->AddComponent<T>();
    }
    Ref<SpriteStateVisual> Button(const char* name, Ref<ZE::GameObject> parent)
    {
        Ref<ZE::GameObject> go = Node(name, parent);
        Ref<SpriteStateVisual> v = go->AddComponent<SpriteStateVisual>();
        v->target = go->AddComponent<ZE::UI::Image>().As<ZE::UI::Graphic>();
        v->onSprite = NewSprite();
        v->pressedSprite = NewSprite();
        v->offSprite = NewSprite();
        v->SetPointerInside(true); // the pointer rests on the button while it is pressed
        return v;
    }
    static Ref<ZE::Sprite> NewSprite() { return ZE::Sprite::Create(ZE::Texture2D::Create(4, 4), ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f)); }

    // A card prefab as the list's scene has it: the buttons, texts and pictures of one card.
    Ref<DistrictCard> CardPrefab()
    {
        Ref<ZE::GameObject> root = Node("card", nullptr, 300, 100);
        Ref<DistrictCard> c = root->AddComponent<DistrictCard>();
        c->canvasGroup = root->AddComponent<ZE::CanvasGroup>();
        c->levelUpButton = Button("level up", root);
        c->cabbieSlotButton = Button("cabbie slot", root);
        c->buttonBackground = c->levelUpButton->target;
        c->maxLevelSprite = NewSprite();
        c->priceLayout = With<ZE::UI::HorizontalLayoutGroup>("price", root).As<ZE::Behaviour>();
        c->captionText = With<TextKit::KitUiText>("caption", c->priceLayout->get_gameObject());
        c->priceText = With<TextKit::KitUiText>("price", c->priceLayout->get_gameObject());
        c->maxLevelText = With<TextKit::KitUiText>("max level", root);
        c->levelText = With<TextKit::KitUiText>("level", root);
        c->incomeText = With<TextKit::KitUiText>("income", root);
        c->districtImage = With<ZE::UI::Image>("district", root);
        c->portrait = With<ZE::UI::Image>("portrait", root);
        c->cabbieUpgradeBadge = Node("upgrade badge", root);
        return c;
    }
    // A location header row as the list's scene has it: a strip, the name, the undiscovered shade.
    Ref<LocationListRow> RowPrefab()
    {
        Ref<ZE::GameObject> root = Node("row", nullptr, 300, 40);
        Ref<LocationListRow> r = root->AddComponent<LocationListRow>();
        r->canvasGroup = root->AddComponent<ZE::CanvasGroup>();
        r->strip = root->AddComponent<ZE::UI::Image>().As<ZE::UI::Graphic>();
        r->nameText = With<TextKit::KitUiText>("name", root);
        r->undiscoveredShade = Node("shade", root);
        return r;
    }
    // The list screen with a viewport of `viewportHeight` over a vertical stack of cards.
    void BuildScreen(float viewportHeight = 1000)
    {
        Ref<ZE::GameObject> root = Node("districts", nullptr, 300, viewportHeight);
        prefab = CardPrefab();
        prefab->get_gameObject()->SetActive(false); // the prefab itself takes no part
        Ref<ZE::GameObject> go = Node("list", root);
        screen = go->AddComponent<DistrictListScreen>();
        screen->screenRoot = root->AddComponent<ScreenRoot>();
        screen->cardPrefab = prefab.Get();
        screen->ownedCountText = With<TextKit::KitUiText>("owned", root);
        screen->viewport = Node("viewport", root, 300, viewportHeight)->get_transform().As<ZE::RectTransform>();
        screen->scrollContent = Node("content", screen->viewport->get_gameObject(), 300, 100)->get_transform().As<ZE::RectTransform>();
        screen->container = screen->scrollContent->get_gameObject();
    }
    // Frames until the list says it is built.
    void BuildList()
    {
        for (int32_t i = 0; i < 10 && !flow->HasVariable(Str(SN::kListBuiltVariable)); ++i)
            Frame();
        ASSERT_TRUE(flow->GetVariableBool(Str(SN::kListBuiltVariable)));
        // Stack the cards downward from the viewport's middle, as the layout group would.
        screen->scrollContent->set_anchoredPosition(ZE::Vector2(0, 0));
        int32_t i = 0;
        for (Ref<DistrictCard> c : *screen->GetCards())
            c->GetRectTransform()->set_anchoredPosition(ZE::Vector2(0, 50.0f - 110.0f * static_cast<float>(i++)));
        screen->UpdateCulling(true);
    }
    Ref<DistrictCard> CardOf(const char* district)
    {
        for (Ref<DistrictCard> c : *screen->GetCards())
            if (c->get_DistrictId()->ToUTF8() == district)
                return c;
        return nullptr;
    }
    void Own(const char* district, int32_t level, const char* cabbie = nullptr)
    {
        Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
        d->level = level;
        state->districts->Set(Str(district), d);
        if (cabbie != nullptr)
        {
            d->assignedCabbie = Str(cabbie);
            Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
            c->id = Str(cabbie);
            c->assignedDistrict = Str(district);
            state->cabbies->Set(Str(cabbie), c);
        }
    }
    // The pointer going down on an object and up again, as the game's input module reports them.
    void Tap(Ref<ZE::GameObject> target)
    {
        bus->Broadcast(Str(GameInputModule::kPointerDownMessage), target.As<System::Object>());
        bus->Broadcast(Str(GameInputModule::kPointerUpMessage), target.As<System::Object>());
    }
    int32_t LevelOf(const char* district) { return state->districts->Get(Str(district))->level; }
    // Stacks the container's items downward in their order from the viewport's top, as the layout
    // group would.
    void StackItems()
    {
        Ref<ZE::Transform> content = screen->container->get_transform();
        screen->scrollContent->set_anchoredPosition(ZE::Vector2(0, 0));
        float top = screen->viewport->get_sizeDelta().y * 0.5f; // the content's centre is the viewport's
        for (int32_t i = 0; i < content->get_childCount(); ++i)
        {
            Ref<ZE::RectTransform> item = content->GetChild(i).As<ZE::RectTransform>();
            const float h = item->get_sizeDelta().y;
            item->set_anchoredPosition(ZE::Vector2(0, top - h * 0.5f));
            top -= h;
        }
    }

    Vantix::Root<FlowController> flow;
    Vantix::Root<MessageBus> bus;
    Vantix::Root<PlayerState> state;
    Vantix::Root<GameServices> services;
    Vantix::Root<DistrictListScreen> screen;
    Vantix::Root<DistrictCard> prefab;
    Vantix::Root<ImageLoader> loader;
    ResourceManager* resources = nullptr;
};

// The headline path: one tap from the pointer messages to the level in the saved state, a
// milestone stopping further purchases until the cabbie collection moved on, and the milestone's
// reward reaching the toast queue.
TEST_F(ScreenDistrictTest, OneTapOnTheLevelUpButtonBuysOneLevelAndAMilestoneWaitsForItsPopup)
{
    Own("market", 1);
    state->cash = Vantix::BigInteger(100000);
    Ref<ToastQueue> toasts = Node("toasts")->AddComponent<ToastQueue>();
    BuildScreen();
    Frame(); // starts: the queue and the list register with the message bus
    toasts->Pause();
    BuildList();
    EXPECT_EQ(screen->ownedCountText->get_text()->ToUTF8(), "1/4 districts");

    Ref<DistrictCard> market = CardOf("market");
    ASSERT_TRUE(market.Get() != nullptr);
    EXPECT_EQ(market->levelText->get_text()->ToUTF8(), "1");
    ASSERT_TRUE(market->levelUpButton->IsOn());
    EXPECT_EQ(market->levelUpButton->get_transform()->get_parent().Get(), market->get_transform().Get()); // the clone's own button

    Tap(market->levelUpButton->get_gameObject());
    EXPECT_EQ(LevelOf("market"), 2);
    EXPECT_EQ(state->cash, Vantix::BigInteger(100000 - 100));
    EXPECT_EQ(market->levelText->get_text()->ToUTF8(), "2");
    EXPECT_TRUE(services->stateHost->savePending);
    EXPECT_NE(PlayerState::ToJson(state.Get()).find("\"level\":2"), std::string::npos);
    // Level 2 is a milestone: the cabbie dialogue opens and its reward is announced as a toast.
    EXPECT_TRUE(market->waitingForPopup);
    EXPECT_TRUE(flow->HasVariable(Str(SN::kCabbieIdVariable)));
    ASSERT_EQ(toasts->GetPendingCount(), 1);
    EXPECT_EQ(toasts->requests->Get(0)->kind, static_cast<int32_t>(ToastKind::CabbieCards));
    EXPECT_EQ(toasts->requests->Get(0)->id->ToUTF8(), "bo");
    EXPECT_EQ(toasts->requests->Get(0)->value, 2.0);

    Tap(market->levelUpButton->get_gameObject()); // the popup is pending: nothing is bought
    EXPECT_EQ(LevelOf("market"), 2);
    // The popups announce themselves by their own messages: the cabbie's line closed while Bo,
    // won by the milestone, still waits to be revealed, so the card waits on; his reveal ends it.
    ASSERT_GT(services->GetCabbies()->GetRevealQueue()->Count(), 0);
    bus->Broadcast(Str(CabbieDialoguePopup::kClosedMessage), Str("ann").As<System::Object>());
    EXPECT_TRUE(market->waitingForPopup);
    Frame();
    Tap(market->levelUpButton->get_gameObject());
    EXPECT_EQ(LevelOf("market"), 2);
    services->GetCabbies()->ClearRevealQueue(); // the new cabbie was revealed
    bus->Broadcast(Str(NewCabbieReveal::kFinishedMessage));
    EXPECT_FALSE(market->waitingForPopup);
    Frame();
    Tap(market->levelUpButton->get_gameObject());
    EXPECT_EQ(LevelOf("market"), 3);
}

TEST_F(ScreenDistrictTest, APressOnAnotherObjectOrWhileAnotherOwnsInputBuysNothing)
{
    Own("market", 1);
    state->cash = Vantix::BigInteger(100000);
    BuildScreen();
    Frame();
    BuildList();
    Ref<DistrictCard> market = CardOf("market");
    Tap(market->cabbieSlotButton->get_gameObject());
    Tap(market->levelText->get_gameObject());
    EXPECT_EQ(LevelOf("market"), 1);
    InputUtil::SetFocusObject(screen->ownedCountText->get_gameObject());
    Tap(market->levelUpButton->get_gameObject());
    EXPECT_EQ(LevelOf("market"), 1);
    screen->SetFocusIndex(0); // the first card's button owns input now
    Tap(market->levelUpButton->get_gameObject());
    EXPECT_EQ(LevelOf("market"), 2);
    screen->screenRoot->SetShown(false); // a hidden screen ignores the pointer
    Tap(market->levelUpButton->get_gameObject());
    EXPECT_EQ(LevelOf("market"), 2);
}

// The card's attention behaviour mirrors its attention source's active mode: on while the source
// is pressed (mode 1), off once it rests, whatever the source's own enabled state.
TEST_F(ScreenDistrictTest, TheAttentionBehaviourFollowsTheSourcesActiveMode)
{
    Own("market", 1);
    BuildScreen();
    Frame();
    BuildList();
    Ref<DistrictCard> market = CardOf("market");
    ASSERT_TRUE(market.Get() != nullptr);
    Ref<PressCurveEffect> source = Node("attention source")->AddComponent<PressCurveEffect>();
    source->target = Node("pressed")->AddComponent<ZavelEngine::UI::Image>();
    Ref<ZavelEngine::UI::Image> mirror = Node("attention")->AddComponent<ZavelEngine::UI::Image>();
    market->attentionSource = source;
    market->attentionBehaviour = mirror.As<ZavelEngine::Behaviour>();
    mirror->set_enabled(false);
    Frame(); // the source starts
    const struct
    {
        int32_t mode;
        bool calling;
    } cases[] = {{1, true}, {0, false}, {1, true}};
    for (const auto& c : cases)
    {
        source->state = c.mode;
        market->Update(); // (the list culls the fixture's cards, which then take no frames)
        EXPECT_EQ(mirror->get_enabled(), c.calling) << "mode " << c.mode;
    }
}

// A held press repeats sooner each time and never faster than the minimum; the release after a
// repeat buys nothing more.
TEST_F(ScreenDistrictTest, AHeldPressRepeatsFasterAndItsReleaseBuysNothing)
{
    Own("piers", 1); // a district without milestones
    state->cash = Vantix::BigInteger(10000000);
    BuildScreen();
    Frame();
    BuildList();
    Ref<DistrictCard> card = CardOf("piers");
    ASSERT_TRUE(card->levelUpButton->IsOn());
    card->OnPointerDown(card->levelUpButton->get_gameObject());
    ASSERT_TRUE(card->pressed);
    s_EngineTime += 0.2f;
    card->Update(); // sooner than the start interval: no repeat yet
    EXPECT_EQ(LevelOf("piers"), 1);
    s_EngineTime += 0.11f;
    card->Update();
    EXPECT_EQ(LevelOf("piers"), 2);
    EXPECT_NEAR(card->interval, 0.3f / 1.1f, 1e-5f);
    s_EngineTime += 0.3f / 1.1f + 0.001f;
    card->Update();
    EXPECT_EQ(LevelOf("piers"), 3);
    EXPECT_NEAR(card->interval, 0.3f / 1.1f / 1.1f, 1e-5f);
    card->OnPointerUp(); // the press repeated: its release buys nothing
    EXPECT_EQ(LevelOf("piers"), 3);
    EXPECT_FLOAT_EQ(card->interval, card->startInterval);
}

// Districts are bought strictly in order: only the next one enables its button, and only while
// the location before it is complete; with no free cabbie the caption says so.
TEST_F(ScreenDistrictTest, OnlyTheNextDistrictInOrderCanBeBought)
{
    Own("market", 1);
    state->cash = Vantix::BigInteger(static_cast<int64_t>(1000000000000));
    BuildScreen();
    Frame();
    BuildList();
    Ref<DistrictCard> next = CardOf("cathedral");
    EXPECT_TRUE(next->nextToBuy);
    EXPECT_TRUE(next->levelUpButton->IsOn());
    EXPECT_FALSE(CardOf("piers")->levelUpButton->IsOn());
    EXPECT_FALSE(CardOf("warehouses")->levelUpButton->IsOn());
    const std::string caption = next->captionText->get_text()->ToUTF8();
    EXPECT_TRUE(caption == "Buy" || caption == "No free cabbie") << caption;
    EXPECT_EQ(caption == "No free cabbie", !next->freeCabbie);

    Tap(next->levelUpButton->get_gameObject()); // opens the district purchase for it
    EXPECT_EQ(flow->GetVariable(Str(SN::kDistrictIdVariable)).As<System::String>()->ToUTF8(), "cathedral");
    EXPECT_EQ(flow->GetVariable(Str(SN::kLocationIdVariable)).As<System::String>()->ToUTF8(), "old_town");
}

// Cards outside the viewport give their pictures up; scrolling them in takes the holds again,
// so no picture stays loaded that no visible card holds.
TEST_F(ScreenDistrictTest, CulledCardsReleaseTheirPicturesAndScrolledInOnesHoldThem)
{
    Own("market", 1, "ann");
    BuildScreen(200); // room for the first card or two only
    Frame();
    BuildList();
    auto held = [](const char* district) { return ImageLoader::WaitingCount(ImageLoader::DistrictArtPath(Str(district))); };
    Ref<DistrictCard> first = screen->GetCards()->Get(0);
    Ref<DistrictCard> last = screen->GetCards()->Get(screen->GetCards()->Count() - 1);
    EXPECT_TRUE(first->IsVisible());
    EXPECT_FALSE(last->IsVisible());
    EXPECT_EQ(held(first->get_DistrictId()->ToUTF8().c_str()), 1);
    EXPECT_EQ(held(last->get_DistrictId()->ToUTF8().c_str()), 0);
    EXPECT_EQ(last->canvasGroup->get_alpha(), 0.0f);
    auto portraitHeld = [] { return ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("ann"))); };
    ASSERT_EQ(first->get_DistrictId()->ToUTF8(), "market");
    EXPECT_EQ(portraitHeld(), 1); // the owned card shows its cabbie
    // The portrait sits at its scaled offsets in the card's units, whatever the portrait's size.
    Ref<CabbieDefinition> ann = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(Str("ann"));
    ASSERT_GE(ann->imageOffsets->Length(), 2);
    const ZE::Vector2 at = first->portrait->GetRectTransform()->get_anchoredPosition();
    EXPECT_FLOAT_EQ(at.x, ann->imageScale * (*ann->imageOffsets)[0]);
    EXPECT_FLOAT_EQ(at.y, ann->imageScale * (*ann->imageOffsets)[1]);
    EXPECT_NE(at.y, 0.0f) << "the data lifts the portrait";

    ZE::Vector2 p = screen->scrollContent->get_anchoredPosition();
    screen->scrollContent->set_anchoredPosition(ZE::Vector2(p.x, p.y + 330.0f)); // scroll down three cards
    Frame();
    EXPECT_FALSE(first->IsVisible());
    EXPECT_TRUE(last->IsVisible());
    EXPECT_EQ(held(first->get_DistrictId()->ToUTF8().c_str()), 0);
    EXPECT_EQ(held(last->get_DistrictId()->ToUTF8().c_str()), 1);
    EXPECT_EQ(portraitHeld(), 0); // nobody holds the portrait: it may go
}

// Hiding the screen culls every card and stops a running fling, which would otherwise scroll
// the hidden list on its own; showing it again culls by the viewport once more.
TEST_F(ScreenDistrictTest, APausedListHidesItsCardsAndStopsItsScrolling)
{
    BuildScreen(200);
    Ref<ZE::UI::ScrollRect> view = screen->viewport->get_parent()->get_gameObject()->AddComponent<ZE::UI::ScrollRect>();
    view->SetContent(screen->scrollContent);
    view->SetViewport(screen->viewport);
    view->set_enabled(false); // moves nothing by itself here: the velocity is what is looked at
    screen->scrollView = view;
    Frame();
    BuildList();
    Ref<DistrictCard> first = screen->GetCards()->Get(0);
    ASSERT_TRUE(first->IsVisible());
    view->SetVelocity(ZE::Vector2(0, 800));
    screen->Pause();
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(view->GetVelocity().y, 0.0f);
    screen->Resume();
    EXPECT_TRUE(first->IsVisible());
}

// The game's own messages reach the list: the four that move incomes redraw every card's income,
// a district unlocked redraws the owned count, and entering a location is taken as the current one.
TEST_F(ScreenDistrictTest, TheGamesIncomeOwnershipAndTravelMessagesReachTheList)
{
    Own("market", 1, "ann"); // a district with a cabbie earns
    BuildScreen();
    Frame();
    BuildList();
    Ref<DistrictCard> market = CardOf("market");
    ASSERT_TRUE(market.Get() != nullptr);
    for (const char* message : {"OnHourlyIncomeChanged", "OnModifiersChanged", "OnBoostBonusChanged", "OnBoostEnded"})
    {
        const std::string before = market->incomeText->get_text()->ToUTF8();
        state->districts->Get(Str("market"))->level += 5; // behind the card's back
        bus->Broadcast(Str(message));
        EXPECT_NE(market->incomeText->get_text()->ToUTF8(), before) << message;
    }
    Own("cathedral", 1);
    bus->Broadcast(Str("DistrictUnlocked"));
    EXPECT_EQ(screen->ownedCountText->get_text()->ToUTF8(), "2/4 districts");
    state->currentLocationId = Str("docks");
    bus->Broadcast(Str(LocationTravel::kTravelMessage));
    EXPECT_EQ(screen->currentLocationId->ToUTF8(), "docks");
}

// The cabbie messages reach the cards: a cabbie acquired gives the unowned card of its group a
// free cabbie, a level-up redraws only the card its cabbie drives, the console's refresh redraws
// every card, and a cabbie assigned to a district being unlocked redraws that card as owned, with
// no free cabbie left.
TEST_F(ScreenDistrictTest, TheGamesCabbieAndRefreshMessagesReachTheCards)
{
    Own("market", 1, "ann");
    BuildScreen();
    Frame();
    BuildList();
    Ref<DistrictCard> market = CardOf("market"), cathedral = CardOf("cathedral");
    ASSERT_TRUE(market.Get() != nullptr && cathedral.Get() != nullptr);
    EXPECT_FALSE(cathedral->freeCabbie); // Ann drives the market, Bo is not owned yet

    services->GetCabbies()->AddCards(Str("bo"), 1);
    EXPECT_TRUE(cathedral->freeCabbie);

    auto income = [&] { return market->incomeText->get_text()->ToUTF8(); };
    std::string before = income();
    state->districts->Get(Str("market"))->level += 5; // behind the card's back
    bus->Broadcast(Str(CabbieService::kLevelledUpMessage), Str("bo").As<System::Object>());
    EXPECT_EQ(income(), before) << "Bo does not drive the market";
    bus->Broadcast(Str(CabbieService::kLevelledUpMessage), Str("ann").As<System::Object>());
    EXPECT_NE(income(), before);

    before = income();
    state->districts->Get(Str("market"))->level += 5;
    bus->Broadcast(Str(DevConsole::kRefreshMessage));
    EXPECT_NE(income(), before);

    ASSERT_TRUE(services->GetDistricts()->UnlockDistrict(Str("cathedral"), Str("bo")));
    EXPECT_TRUE(cathedral->owned);
    EXPECT_EQ(cathedral->assignedCabbieId->ToUTF8(), "bo");
    EXPECT_FALSE(cathedral->freeCabbie);
}

// While the list builds its stand-ins show: the loading indicator, the objects of both placeholder
// arrays and those under the scroll view marked as placeholders. The built list removes them all
// and nothing else.
TEST_F(ScreenDistrictTest, TheBuiltListRemovesTheLoadingIndicatorAndEveryPlaceholder)
{
    BuildScreen(200);
    Ref<ZE::GameObject> holder = screen->viewport->get_parent()->get_gameObject();
    Ref<ZE::UI::ScrollRect> view = holder->AddComponent<ZE::UI::ScrollRect>();
    view->SetContent(screen->scrollContent);
    view->SetViewport(screen->viewport);
    view->set_enabled(false);
    screen->scrollView = view;
    Ref<ZE::GameObject> loading = Node("loading"), first = Node("first"), second = Node("second");
    Ref<ZE::GameObject> marked = Node("marked", screen->viewport->get_gameObject());
    marked->AddComponent<ListPlaceholder>();
    Ref<ZE::GameObject> outside = Node("outside");
    outside->AddComponent<ListPlaceholder>(); // not under the scroll view: stays
    screen->loadingIndicator = loading;
    screen->placeholders = System::Array<Ref<ZE::GameObject>>::New(1);
    (*screen->placeholders)[0] = first;
    screen->secondPlaceholders = System::Array<Ref<ZE::GameObject>>::New(1);
    (*screen->secondPlaceholders)[0] = second;
    Frame();
    EXPECT_TRUE(ZE::Object::OperatorBool(marked)) << "still building";
    BuildList();
    Frame(); // destruction happens at the frame's end
    for (const Ref<ZE::GameObject>& gone : {loading, first, second, marked})
        EXPECT_FALSE(ZE::Object::OperatorBool(gone)) << gone.Get();
    EXPECT_TRUE(ZE::Object::OperatorBool(outside));
    EXPECT_TRUE(ZE::Object::OperatorBool(screen->viewport));
}

// The card's looks follow its district's hourly income through the style settings' thresholds:
// an income at a threshold has reached it, and a look with fewer pictures than thresholds stays
// on its last picture. Thresholds are given as multiples of the income of the district.
TEST_F(ScreenDistrictTest, TheCardsLooksFollowItsHourlyIncomeThroughTheStyleThresholds)
{
    struct Case
    {
        const char* name;
        std::vector<double> thresholds; // every threshold list of the settings
        double high, low;               // the high and low income thresholds
        int32_t background, frame, textStyle, stars, shine, colour;
        bool highIncome, lowIncome;
    };
    const Case cases[] = {
        {"below every threshold", {2, 4, 8}, 2, 2, 0, 0, 0, 0, 0, 0, false, true},
        {"at the first threshold", {1, 4, 8}, 1, 1, 1, 1, 1, 1, 1, 1, true, false},
        {"between the second and third", {0.25, 0.5, 8}, 8, 0.5, 2, 2, 1, 2, 2, 2, false, false},
        {"above every threshold", {0.1, 0.2, 0.5}, 0.5, 0.1, 2, 2, 1, 3, 2, 2, true, false},
    };
    Own("market", 3, "ann"); // a district earns with a cabbie at the wheel
    Ref<CardStyleSettings> style = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCardStyleSettings();
    ASSERT_EQ(style->shineSettings->Count(), 3);
    ASSERT_EQ(style->colourStyles->Count(), 3);
    const double income = services->GetDistrictHandle(Str("market"))->GetHourlyIncome();
    ASSERT_GT(income, 100.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto list = [&](const std::vector<double>& factors) {
            Vantix::ListRef<Vantix::BigInteger> l = Vantix::New<Vantix::List<Vantix::BigInteger>>();
            for (double f : factors)
                l->Add(Vantix::BigInteger::FromDouble(income * f));
            return l;
        };
        style->backgroundThresholds = style->frameThresholds = style->textStyleThresholds = list(c.thresholds);
        style->tierThresholds = style->shineThresholds = style->colourThresholds = list(c.thresholds);
        style->highIncomeThreshold = Vantix::BigInteger::FromDouble(income * c.high);
        style->lowIncomeThreshold = Vantix::BigInteger::FromDouble(income * c.low);

        BuildScreen();
        // Three backgrounds, frames and stars, two text styles.
        Vantix::ArrayRef<Ref<ZE::Sprite>> backgrounds = System::Array<Ref<ZE::Sprite>>::New(3);
        Vantix::ArrayRef<Ref<ZE::Sprite>> frames = System::Array<Ref<ZE::Sprite>>::New(3);
        Vantix::ArrayRef<Ref<ZE::GameObject>> stars = System::Array<Ref<ZE::GameObject>>::New(3);
        Vantix::ArrayRef<Ref<CardTextStyle>> textStyles = System::Array<Ref<CardTextStyle>>::New(2);
        Ref<ZE::GameObject> root = prefab->get_gameObject();
        for (int32_t i = 0; i < 3; ++i)
        {
            (*backgrounds)[i] = NewSprite();
            (*frames)[i] = NewSprite();
            (*stars)[i] = Node(("star " + std::to_string(i)).c_str(), root);
        }
        for (int32_t i = 0; i < 2; ++i)
        {
            (*textStyles)[i] = Vantix::New<CardTextStyle>();
            (*textStyles)[i]->fontSize = 30 + 10 * i;
        }
        prefab->backgrounds = backgrounds;
        prefab->frames = frames;
        prefab->tierObjects = stars;
        prefab->textStyles = textStyles;
        prefab->backgroundImage = With<ZE::UI::Image>("background", root);
        prefab->thirdImage = With<ZE::UI::Image>("frame", root);
        prefab->highIncomeObject = Node("high income", root);
        flow->SetVariableBool(Str(SN::kListBuiltVariable), false);
        for (int32_t i = 0; i < 10 && !flow->GetVariableBool(Str(SN::kListBuiltVariable)); ++i)
            Frame();
        Ref<DistrictCard> card = CardOf("market");
        ASSERT_NE(card.Get(), nullptr);
        ASSERT_TRUE(card->owned);

        EXPECT_EQ(card->backgroundImage->GetSprite().Get(), (*backgrounds)[c.background].Get());
        EXPECT_EQ(card->thirdImage->GetSprite().Get(), (*frames)[c.frame].Get());
        ASSERT_NE(card->textStyle.Get(), nullptr);
        EXPECT_EQ(card->textStyle->fontSize, 30 + 10 * c.textStyle);
        EXPECT_EQ(card->incomeText->GetFontSize(), 30 + 10 * c.textStyle);
        int32_t shownStars = 0, topStar = -1;
        for (int32_t i = 0; i < card->tierObjects->Length(); ++i)
            if (Ref<ZE::GameObject> star = (*card->tierObjects)[i]; ZE::Object::OperatorBool(star) && star->get_activeSelf())
                ++shownStars, topStar = i;
        EXPECT_EQ(shownStars, c.stars > 0 ? 1 : 0) << "the card shows its highest star only";
        EXPECT_EQ(topStar, c.stars - 1);
        EXPECT_EQ(card->shine.Get(), style->shineSettings->Get(c.shine).Get());
        EXPECT_EQ(card->colourStyle.Get(), style->colourStyles->Get(c.colour).Get());
        EXPECT_EQ(card->highIncomeObject->get_activeSelf(), c.highIncome);
        EXPECT_EQ(card->lowIncome, c.lowIncome);

        ZE::Object::DestroyImmediate(screen->get_transform()->get_parent()->get_gameObject().As<ZE::Object>());
        ZE::Object::DestroyImmediate(root.As<ZE::Object>());
    }
}
} // namespace

// The shine of an owned card: a pause in the idle colours, then a sweep that the income text
// draws from its shine offset, over and over; a gradient the text has of its own stays.
TEST_F(ScreenDistrictTest, TheShineSweepsTheIncomeTextAndLeavesItsOwnGradient)
{
    Own("market", 3, "ann");
    BuildScreen();
    BuildList();
    Ref<DistrictCard> card = CardOf("market");
    ASSERT_TRUE(card.Get() != nullptr && card->owned);
    Ref<CardShineSettings> shine = Vantix::New<CardShineSettings>();
    shine->pause = 1.0f;
    shine->duration = 2.0f;
    shine->colourPeriod = 1.0f;
    card->shine = shine;
    // The prefab has no curve of its own; its clone holds an empty one, which sweeps linearly.
    ASSERT_TRUE(card->shineCurve.Get() != nullptr && card->shineCurve->get_length() == 0);
    card->shineColourA = ZE::Color(1, 0, 0, 1);
    card->shineColourB = ZE::Color(0, 0, 1, 1);
    card->shineTimer = 0.0f;
    card->lastRealTime = -1.0f;
    const TextKit::KitColorGradient own(ZE::Color(1, 1, 1, 1), ZE::Color(0.5f, 1, 1, 1), ZE::Color(1, 1, 1, 1), ZE::Color(0.5f, 1, 1, 1));
    card->incomeText->set_colorGradient(own);

    struct Step
    {
        float time; // the real-time clock
        bool shining;
        float offset;     // the text's shine offset (x)
        ZE::Color colour; // the income text's vertex colour
    } steps[] = {
        {100.0f, false, 0.0f, ZE::Color(1, 0, 0, 1)},      // the first call only starts the clock
        {100.5f, false, 0.0f, ZE::Color(0.5f, 0, 0.5f, 1)}, // halfway through the colour period
        {102.0f, true, -0.5f, ZE::Color(1, 1, 1, 1)},       // halfway through the sweep, in white
        {102.9f, true, -0.95f, ZE::Color(1, 1, 1, 1)},
        {103.5f, false, -0.95f, ZE::Color(0.5f, 0, 0.5f, 1)}, // the next pause: the band is gone
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.time);
        s_EngineTime = s.time;
        card->AdvanceShine();
        EXPECT_EQ(card->incomeText->get_shining(), s.shining);
        EXPECT_NEAR(card->incomeText->get_shineOffset().x, s.offset, 1e-4f);
        const ZE::Color c = card->incomeText->GetColor();
        EXPECT_NEAR(c.r, s.colour.r, 1e-4f);
        EXPECT_NEAR(c.g, s.colour.g, 1e-4f);
        EXPECT_NEAR(c.b, s.colour.b, 1e-4f);
        EXPECT_TRUE(card->incomeText->get_colorGradient() == own);
        EXPECT_EQ(card->shineIdle, !s.shining);
    }
}

// Each location's header row stands before the cards of its districts, in the locations' order,
// with the location's localised name and colour (black without a colour entry); a row is
// complete once its location is discovered, and its shade follows.
TEST_F(ScreenDistrictTest, EachLocationsHeaderRowLeadsItsDistrictsAndFollowsItsDiscovery)
{
    Own("market", 1);
    BuildScreen();
    Vantix::Root<LocationListRow> rowPrefab(RowPrefab());
    rowPrefab->get_gameObject()->SetActive(false);
    screen->rowPrefab = rowPrefab.Get();
    screen->colourIds = System::Array<Vantix::StringRef>::New(1);
    (*screen->colourIds)[0] = Str("docks");
    screen->colours = System::Array<ZE::Color>::New(1);
    (*screen->colours)[0] = ZE::Color(0.2f, 0.4f, 0.6f, 1);
    BuildList();

    // The container's children in order: "row <location>" or "card <district>".
    std::vector<std::string> order;
    Ref<ZE::Transform> content = screen->container->get_transform();
    for (int32_t i = 0; i < content->get_childCount(); ++i)
    {
        Ref<ZE::GameObject> child = content->GetChild(i)->get_gameObject();
        if (Ref<DistrictCard> card = child->GetComponent<DistrictCard>(); ZE::Object::OperatorBool(card))
            order.push_back("card " + card->get_DistrictId()->ToUTF8());
        else if (Ref<LocationListRow> row = child->GetComponent<LocationListRow>(); ZE::Object::OperatorBool(row))
            order.push_back("row " + row->get_Id()->ToUTF8());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"row old_town", "card market", "card cathedral", "row docks", "card piers", "card warehouses"}));
    ASSERT_EQ(screen->GetRows()->Count(), 2);
    Ref<LocationListRow> oldTown = screen->GetRows()->Get(0).As<LocationListRow>();
    Ref<LocationListRow> docks = screen->GetRows()->Get(1).As<LocationListRow>();
    EXPECT_EQ(oldTown->nameText->get_text()->ToUTF8(), "Old Town");
    EXPECT_EQ(docks->nameText->get_text()->ToUTF8(), "The Docks");
    EXPECT_TRUE(oldTown->strip->GetColor() == ZE::Color(0, 0, 0, 1));
    EXPECT_TRUE(docks->strip->GetColor() == ZE::Color(0.2f, 0.4f, 0.6f, 1));

    const struct
    {
        const char* discovered; // recorded before the step, or none
        bool oldTownComplete, docksComplete;
    } steps[] = {{nullptr, false, false}, {"old_town", true, false}, {"docks", true, true}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.discovered != nullptr ? step.discovered : "nothing");
        if (step.discovered != nullptr)
            services->GetDiscoveries()->Record(Str(step.discovered));
        screen->OnRefreshAll();
        EXPECT_EQ(oldTown->IsComplete(), step.oldTownComplete);
        EXPECT_EQ(docks->IsComplete(), step.docksComplete);
        EXPECT_EQ(oldTown->undiscoveredShade->get_activeSelf(), !step.oldTownComplete);
        EXPECT_EQ(docks->undiscoveredShade->get_activeSelf(), !step.docksComplete);
    }
}

// With every district owned the list opens at the current location's header row; rows outside
// the viewport are culled like cards.
// A focus asked for before its card exists is held until the build creates that card; a list that
// is built stays as it is when a build is asked for again.
TEST_F(ScreenDistrictTest, AnEarlyFocusWaitsForItsCardAndABuiltListIsNotRebuilt)
{
    BuildScreen();
    screen->SetFocusIndex(3); // the list is empty: nothing to focus yet
    EXPECT_EQ(InputUtil::GetFocusObject().Get(), nullptr);
    BuildList();
    ASSERT_EQ(screen->GetCards()->Count(), 4);
    Ref<DistrictCard> fourth = screen->GetCards()->Get(3);
    EXPECT_EQ(InputUtil::GetFocusObject().Get(), fourth->levelUpButton->get_gameObject().Get()) << "focused once created";
    EXPECT_EQ(screen->focusIndex, -1);

    screen->StartBuild();
    Frame();
    Frame();
    ASSERT_EQ(screen->GetCards()->Count(), 4);
    EXPECT_EQ(screen->GetCards()->Get(3).Get(), fourth.Get()) << "the same cards, not new ones";
    EXPECT_TRUE(ZE::Object::OperatorBool(fourth));
    InputUtil::SetFocusObject(nullptr);
}

TEST_F(ScreenDistrictTest, WithEveryDistrictOwnedTheListOpensAtTheCurrentLocationsRow)
{
    for (const char* d : {"market", "cathedral", "piers", "warehouses"})
        Own(d, 1);
    state->currentLocationId = Str("docks");
    BuildScreen(200); // room for the row and a card
    Vantix::Root<LocationListRow> rowPrefab(RowPrefab());
    rowPrefab->get_gameObject()->SetActive(false);
    screen->rowPrefab = rowPrefab.Get();
    BuildList();
    StackItems();
    screen->FocusFirstIncomplete(true, true);

    Ref<ListItem> oldTown = screen->GetRows()->Get(0), docks = screen->GetRows()->Get(1);
    Vantix::ArrayRef<ZE::Vector3> row = System::Array<ZE::Vector3>::New(4), view = System::Array<ZE::Vector3>::New(4);
    docks->GetRectTransform()->GetWorldCorners(row);
    screen->viewport->GetWorldCorners(view);
    EXPECT_NEAR((*row)[1].y, (*view)[1].y, 1e-3f) << "the docks' row at the viewport's top";
    EXPECT_EQ(docks.As<LocationListRow>()->canvasGroup->get_alpha(), 1.0f);
    EXPECT_EQ(oldTown.As<LocationListRow>()->canvasGroup->get_alpha(), 0.0f) << "scrolled out above";
    EXPECT_EQ(CardOf("piers")->canvasGroup->get_alpha(), 1.0f);
    EXPECT_FALSE(CardOf("market")->IsVisible());
}

// The list is built while its screen is hidden, which leaves the scroll view disabled: the cards
// still get their places from the content's layout before the list scrolls, so it opens with the
// first district not owned at the viewport's top, or at its end when that district lies within
// the last screenful.
TEST_F(ScreenDistrictTest, AListBuiltBehindAHiddenScreenOpensExactlyOnTheFirstDistrictNotOwned)
{
    const struct
    {
        std::vector<const char*> owned;
        const char* first; // the first district not owned
        float contentY;    // the content's scroll position then
    } cases[] = {
        {{"market"}, "cathedral", 110}, // four cards of 100 with 10 between them: cathedral's top at 110
        {{"market", "cathedral", "piers"}, "warehouses", 180}, // 430 tall in a 250 view: its end
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        state->districts->Clear();
        flow->SetVariableBool(Str(SN::kListBuiltVariable), false); // the next screen builds its own list
        for (const char* d : c.owned)
            Own(d, 1);
        BuildScreen(250);
        Ref<ZE::RectTransform> content = screen->scrollContent;
        content->set_anchorMin(ZE::Vector2(0.5f, 1));
        content->set_anchorMax(ZE::Vector2(0.5f, 1));
        content->set_pivot(ZE::Vector2(0.5f, 1));
        content->set_anchoredPosition(ZE::Vector2(0, 0));
        Ref<ZE::UI::VerticalLayoutGroup> column = content->get_gameObject()->AddComponent<ZE::UI::VerticalLayoutGroup>();
        column->SetSpacing(10);
        column->SetExpandHeight(false);
        content->get_gameObject()->AddComponent<ZE::UI::ContentSizeFitter>()->SetHeightFit(ZE::UI::FitSize::Preferred);
        // Active under an inactive holder, as the scene keeps it: its copies are active and laid out.
        Ref<ZE::GameObject> templates = Node("templates");
        templates->SetActive(false);
        prefab->get_transform()->SetParent(templates->get_transform(), false);
        prefab->get_gameObject()->SetActive(true);
        prefab->GetRectTransform()->set_pivot(ZE::Vector2(0.5f, 1)); // the list scrolls to an item's top
        // The texts have no font here: measured by the layout, each would only warn. The scroll
        // view brings the canvas up to date before it moves, which draws every graphic.
        for (Ref<TextKit::KitUiText> text : *prefab->GetComponentsInChildren<TextKit::KitUiText>(true))
            text->set_enabled(false);
        for (Ref<ZE::Component> under : {Ref<ZE::Component>(prefab.Get()), screen->screenRoot.As<ZE::Component>()})
            for (Ref<ZE::UI::Graphic> graphic : *under->GetComponentsInChildren<ZE::UI::Graphic>(true))
                if (!ZE::Object::OperatorBool(graphic->get_gameObject()->GetComponent<ZE::CanvasRenderer>()))
                    graphic->get_gameObject()->AddComponent<ZE::CanvasRenderer>();
        prefab->get_gameObject()->AddComponent<ZE::UI::LayoutElement>()->SetPreferredHeight(100);
        prefab->scrollTarget = prefab->get_gameObject()->AddComponent<ScrollToItem>();
        Ref<ZE::UI::ScrollRect> view = screen->viewport->get_parent()->get_gameObject()->AddComponent<ZE::UI::ScrollRect>();
        view->SetContent(content);
        view->SetViewport(screen->viewport);
        view->SetHorizontal(false);
        view->set_enabled(false); // as the hidden screen leaves it
        screen->scrollView = view;
        for (int32_t i = 0; i < 10 && !flow->GetVariableBool(Str(SN::kListBuiltVariable)); ++i)
            Frame();
        ASSERT_TRUE(flow->GetVariableBool(Str(SN::kListBuiltVariable)));

        EXPECT_NEAR(content->get_anchoredPosition().y, c.contentY, 0.5f);
        Vantix::ArrayRef<ZE::Vector3> card = System::Array<ZE::Vector3>::New(4), viewCorners = System::Array<ZE::Vector3>::New(4);
        CardOf(c.first)->GetRectTransform()->GetWorldCorners(card);
        screen->viewport->GetWorldCorners(viewCorners);
        EXPECT_LE((*card)[1].y, (*viewCorners)[1].y + 0.5f) << "the card's top within the view";
        EXPECT_GE((*card)[0].y, (*viewCorners)[0].y - 0.5f) << "the card's bottom within the view";
        EXPECT_TRUE(CardOf(c.first)->IsVisible());
        EXPECT_FALSE(CardOf("market")->IsVisible()) << "scrolled out above";
    }
}

TEST_F(ScreenDistrictTest, ClearingACardsEffectsEmptiesItsLowIncomeSparks)
{
    Ref<DistrictCard> card = CardPrefab();
    Zavel::GameObject* go = MakeGameObject("low income");
    auto* system = static_cast<::ParticleSystem*>(MakeObject(::ParticleSystem::kClassID));
    system->ResetWithOwner();
    system->GetSettings().playOnAwake = false;
    go->AttachComponent(*system);
    card->lowIncomeEffect = Wrapper<ZE::GameObject>(go);
    Ref<ZE::ParticleSystem> sparks = Wrapper<ZE::ParticleSystem>(system);
    sparks->Emit(3);
    ASSERT_EQ(sparks->get_particleCount(), 3);
    card->ClearEffects();
    EXPECT_EQ(sparks->get_particleCount(), 0);
    ::ParticleSystem::SyncJobs();
}

// One level short of the top with no milestone left to stop at: a tap still buys the last level.
TEST_F(ScreenDistrictTest, ATapOneLevelShortOfTheTopBuysTheLastLevelWithoutAMilestoneThere)
{
    const int32_t costs = Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(Str("market"))->levelCosts->Count();
    Own("market", costs);
    state->cash = Vantix::BigInteger::Parse("1000000000000000000000000");
    BuildScreen();
    Frame();
    BuildList();
    Ref<DistrictCard> market = CardOf("market");
    ASSERT_TRUE(market.Get() != nullptr);
    Vantix::ListRef<Ref<Milestone>> milestones = market->handle->GetMilestones();
    while (milestones->Count() > 0 && milestones->Get(milestones->Count() - 1)->level > costs)
        milestones->RemoveAt(milestones->Count() - 1); // this district's last milestone lies below its top
    ASSERT_EQ(market->handle->GetNextMilestoneLevel(), -1);
    ASSERT_LT(market->bulkCount, 2);
    Tap(market->levelUpButton->get_gameObject());
    EXPECT_EQ(LevelOf("market"), costs + 1);
    EXPECT_TRUE(market->handle->IsMaxLevel());
}
