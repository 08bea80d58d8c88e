// Scratch cards and the trunk opening screen: a trunk's rewards are generated from the master data,
// granted at once and dealt onto the cards; synthetic drags scratch a card's cover until it
// reveals itself.
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "Game/Common/Singleton.h"
#include "Game/Services/ResourceCache.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Game/UI/Kit/ScratchCard.h"
#include "Game/UI/Kit/TrunkOpeningScreen.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/Core/MessageBus.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/World/ImageLoader.h"
#include "Game/Economy/Rewards.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class TrunkOpeningTest : public KitTest::KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        SetGfxDevice(&Device());
    }
    // The objects the fixture destroys last (textures a card let go of) still release on the device.
    void TearDown() override
    {
        KitFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // One common cabbie, Ann, who levels up at 5 cards. The test trunk draws one first-rarity
    // cabbie and fills up to three cards, and pays 10 s of income (none: no district earns) as
    // piles of at least 1.00 for the cards the cabbie does not take. The card trunk gives Ann's
    // cards and no cash; the empty trunk holds nothing.
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        docs.Add("cabbieDefinitions", "ann", R"({"nameKey": "cabbie.ann", "levelValues": [1.0, 1.2], "cardsRequired": [5],
                                                 "levelUpCosts": ["500"], "rarity": "Common"})");
        docs.Add("Common", "trunkSettings", R"({"cardFactors": {"test_trunk": 0, "card_trunk": 0, "empty_trunk": 0},
            "trunkTypes": {"test_trunk": {"artName": "test_trunk", "nameKey": "trunk.test", "openSeconds": 60}},
            "scratch": {"brushFactor": 0.2, "brushSpread": 0.0, "brushInterval": 0.1, "fadeStep": 1.0, "revealThreshold": 0.4}})");
        docs.Add("artReferences", "test_trunk_icon", R"({"count1": 1, "count6": 3, "amountRange": [10.0, 10.0],
                                                          "tuning": {"first": 1.0, "second": 0.0, "third": 0.0}})");
        docs.Add("artReferences", "card_trunk_icon", R"({"count1": 1, "count6": 3, "tuning": {"first": 1.0, "second": 0.0, "third": 0.0}})");
        docs.Add("artReferences", "empty_trunk_icon", R"({"count1": 1})");
        return docs;
    }
    // A card whose 10 x 10 cover sits at the origin: one texel per unit across the middle 80%.
    Ref<ScratchCard> Card(const char* name)
    {
        Zavel::GameObject* go = MakeGameObject(name);
        Ref<ScratchCard> card = Add<ScratchCard>(go, false);
        Ref<ZE::UI::Image> cover = Add<ZE::UI::Image>(MakeGameObject("cover"));
        Ref<ZE::Texture2D> texture = ZE::Texture2D::Create(10, 10);
        cover->SetSprite(ZE::Sprite::Create(texture, ZE::Rect(0, 0, 10, 10), ZE::Vector2(0.5f, 0.5f)));
        cover->get_transform()->SetParent(card->get_transform(), false);
        card->cover = cover;
        card->set_enabled(true);
        return card;
    }
    Ref<TrunkOpeningScreen> Screen(int cardCount)
    {
        Ref<TrunkOpeningScreen> screen = Add<TrunkOpeningScreen>(MakeGameObject("opening"), false);
        screen->cards = Vantix::New<Vantix::List<Ref<ScratchCard>>>();
        for (int i = 0; i < cardCount; ++i)
            screen->cards->Add(Card("card"));
        screen->scratchingPanel = ZE::GameObject::Create(Str("scratching"));
        screen->finishedPanel = ZE::GameObject::Create(Str("finished"));
        return screen;
    }
    void OpenTrunk(const char* type)
    {
        Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
        flow->SetVariable(Str(KitNames::kOpenedTrunkVariable), Str(type).As<System::Object>());
        flow->SetVariableInt(Str(KitNames::kOpenKindVariable), 1);
    }
    int64_t AnnsCards() { return GameServices::Get()->GetCabbies()->GetCardCount(Str("ann")); }
    static int CardsIn(Ref<TrunkOpeningScreen> screen, int state)
    {
        int n = 0;
        for (Ref<ScratchCard> c : *screen->cards)
            n += c->GetState() == state ? 1 : 0;
        return n;
    }
    // Mean alpha of a card's mask.
    static float Coverage(Ref<ScratchCard> card)
    {
        float sum = 0;
        Vantix::ArrayRef<ZE::Color> pixels = card->mask->GetPixels(0);
        for (int32_t i = 0; i < pixels->Length(); ++i)
            sum += (*pixels)[i].a;
        return sum / pixels->Length();
    }
    // A horizontal drag at height y, one pointer sample per frame.
    void Drag(Ref<ScratchCard> card, float y)
    {
        for (float x = -5.0f; x <= 5.0f; x += 2.5f)
        {
            card->ScratchAt(ZE::Vector2(x, y));
            KitFrame(0.05f);
        }
        card->ClearStroke();
    }
};

TEST_F(TrunkOpeningTest, OpeningATrunkGrantsItsRewardsAndDealsThemOntoTheCards)
{
    Ref<TrunkOpeningScreen> screen = Screen(3);
    OpenTrunk("test_trunk");
    screen->set_enabled(true);
    KitFrame();
    // Ann: one drawn card and two to reach the trunk's three; the two other cards show cash piles
    // of the 1.00 least each.
    EXPECT_EQ(AnnsCards(), 3);
    EXPECT_EQ(state->cash, Vantix::BigInteger(200));
    EXPECT_EQ(CardsIn(screen, 1), 1);
    EXPECT_EQ(CardsIn(screen, 3), 2);
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    EXPECT_FALSE(flow->HasVariable(Str(KitNames::kOpenedTrunkVariable))) << "the parameters are used once";
    EXPECT_FALSE(flow->HasVariable(Str(KitNames::kOpenKindVariable)));
    EXPECT_TRUE(screen->IsInProgress());

    // Revealing every card finishes the screen; a second reveal-all does nothing more.
    screen->OnRevealAllTap();
    screen->OnRevealAllTap();
    for (int i = 0; i < 12; ++i)
        KitFrame(0.1f);
    EXPECT_TRUE(screen->IsAllRevealed());
    EXPECT_FALSE(screen->IsInProgress());
    EXPECT_TRUE(screen->finishedPanel->get_activeSelf());
    EXPECT_FALSE(screen->scratchingPanel->get_activeSelf());
    for (Ref<ScratchCard> c : *screen->cards)
        EXPECT_TRUE(c->IsRevealed());
    EXPECT_EQ(AnnsCards(), 3) << "revealing grants nothing again";
}

TEST_F(TrunkOpeningTest, RewardsBeyondTheCardsAreGrantedButNotShown)
{
    // One card: Ann's cards and a single cash pile of 1.00 + 2 x 1.00 do not both fit.
    Ref<TrunkOpeningScreen> screen = Screen(1);
    OpenTrunk("test_trunk");
    screen->set_enabled(true);
    KitFrame();
    EXPECT_EQ(AnnsCards(), 3);
    EXPECT_EQ(state->cash, Vantix::BigInteger(300));
    EXPECT_EQ(screen->shownRewards, 1);
    EXPECT_EQ(m_Log.Count("has more rewards than cards"), 1);
}

// A card no reward reaches would be revealed blank: it leaves the row, and the cards that hold a
// reward finish the screen.
TEST_F(TrunkOpeningTest, CardsNoRewardReachesAreHiddenAndTheOthersFinishTheScreen)
{
    const struct
    {
        const char* trunk;
        int shown;
        int emptyErrors; // so far
    } cases[] = {{"card_trunk", 1, 0}, {"empty_trunk", 0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.trunk);
        Ref<TrunkOpeningScreen> screen = Screen(3);
        OpenTrunk(c.trunk);
        screen->set_enabled(true);
        KitFrame();
        int shown = 0;
        for (Ref<ScratchCard> card : *screen->cards)
            if (card->get_gameObject()->get_activeSelf())
            {
                ++shown;
                EXPECT_NE(card->GetState(), 0) << "a shown card holds a reward";
            }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(m_Log.Count("holds no rewards"), c.emptyErrors);
        for (Ref<ScratchCard> card : *screen->cards)
            if (card->get_gameObject()->get_activeSelf())
                card->Reveal();
        KitFrame();
        EXPECT_TRUE(screen->IsAllRevealed()) << "the hidden cards hold the screen back";
        EXPECT_TRUE(screen->finishedPanel->get_activeSelf());
    }
    EXPECT_EQ(AnnsCards(), 3);
}

// A currency card loads its kind's art from the trunk settings through the image loader.
class TrunkOpeningIconTest : public TrunkOpeningTest
{
protected:
    void SetUp() override
    {
        TrunkOpeningTest::SetUp();
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
    }
    void TearDown() override
    {
        loader = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        ResourceCache::ResetForTests();
        TrunkOpeningTest::TearDown();
    }
    // A picture under the icons folder, and the art list record that names it.
    Ref<ZE::Texture2D> AddArt(const char* id, const char* artName)
    {
        Ref<ZE::Texture2D> t = ZE::Texture2D::Create(4, 4);
        std::string path = std::string(ImageLoader::kPrefix1) + artName;
        for (char& c : path)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        resources->AddResource(path, PPtr<::Object>(t->GetInstanceID()));
        Ref<TrunkSettings> trunks = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings();
        if (trunks->artList2.Get() == nullptr)
            trunks->artList2 = Vantix::New<Vantix::List<Ref<ArtListRecord2>>>();
        Ref<ArtListRecord2> record = Vantix::New<ArtListRecord2>();
        record->id = Str(id);
        record->firstText = Str(artName);
        trunks->artList2->Add(record);
        return t;
    }
    Ref<ZE::Texture2D> Shown(Ref<ZE::UI::Image> icon, Ref<ZE::Texture2D> expected)
    {
        for (int i = 0; i < 5000 && !(ZE::Object::OperatorBool(icon->GetSprite()) && icon->GetSprite()->get_texture().Get() == expected.Get()); ++i)
        {
            GetPreloadManager()->UpdateFrame();
            KitFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ZE::Object::OperatorBool(icon->GetSprite()) ? icon->GetSprite()->get_texture() : Ref<ZE::Texture2D>();
    }
    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

// A card shows the icon of what its amount pays, whatever it showed before: each currency kind
// its own art, a cash pile the cash picture, so a cash pile never passes for the premium currency.
TEST_F(TrunkOpeningIconTest, AnAmountCardShowsTheIconOfWhatItPays)
{
    Ref<ZE::Texture2D> art[ArtNames::kCurrencyKindCount];
    const char* names[] = {"Currency/Gem", "Currency/GemBox", "Currency/Other"};
    for (int kind = 0; kind < ArtNames::kCurrencyKindCount; ++kind)
        art[kind] = AddArt(ArtNames::kCurrencyArtIds[kind], names[kind]);
    Ref<ScratchCard> card = Card("card");
    card->currencyIcon = Add<ZE::UI::Image>(MakeGameObject("icon"));
    card->cashSprite = ZE::Sprite::Create(ZE::Texture2D::Create(4, 4), ZE::Rect(0, 0, 4, 4), ZE::Vector2(0.5f, 0.5f));
    for (int kind : {0, 1, 2})
    {
        SCOPED_TRACE(kind);
        card->ShowCurrency(Vantix::BigInteger(250), kind);
        EXPECT_EQ(Shown(card->currencyIcon, art[kind]).Get(), art[kind].Get());
        EXPECT_TRUE(card->currencyIcon->get_enabled());
        card->ShowCash(Vantix::BigInteger(100));
        EXPECT_EQ(card->currencyIcon->GetSprite().Get(), card->cashSprite.Get());
        EXPECT_EQ(card->GetState(), 3);
    }
    EXPECT_EQ(m_Log.Count("No currency art"), 0);

    // A kind with no art shows no icon, not the last card's.
    card->ShowCurrency(Vantix::BigInteger(100), 3);
    EXPECT_FALSE(card->currencyIcon->get_enabled());
    EXPECT_EQ(m_Log.Count("No currency art"), 0) << "other kinds have no art to miss";
}

// A kind whose record the trunk settings lack is a data fault: said once, and no stale icon.
TEST_F(TrunkOpeningIconTest, AKindWhoseArtTheSettingsLackShowsNoIconAndSaysSo)
{
    AddArt(ArtNames::kCurrencyArtIds[0], "Currency/Gem");
    Ref<ScratchCard> card = Card("card");
    card->currencyIcon = Add<ZE::UI::Image>(MakeGameObject("icon"));
    card->ShowCurrency(Vantix::BigInteger(100), 1);
    EXPECT_FALSE(card->currencyIcon->get_enabled());
    EXPECT_EQ(m_Log.Count("No currency art under currency_premium_priced"), 1);
    EXPECT_EQ(card->GetState(), 2) << "the amount still shows";
}

TEST_F(TrunkOpeningTest, TheTutorialsTrunkFlagOpensTheSpecialTrunkOnce)
{
    Ref<GeneralSettings> general = Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings();
    ASSERT_TRUE(general.Get() != nullptr);
    const Vantix::StringRef keptTrunk = general->specialCabbieId, keptCabbie = general->key;
    general->specialCabbieId = Str("test_trunk");
    general->key = Str("ann"); // the special trunk deals this cabbie's cards
    Ref<TutorialFacade> tutorial = GameServices::Get()->GetTutorial();
    tutorial->SetSessionFlagC(true);
    Ref<TrunkOpeningScreen> screen = Screen(3);
    OpenTrunk("no_such_trunk"); // replaced by the special one
    screen->set_enabled(true);
    KitFrame();
    EXPECT_EQ(AnnsCards(), 3) << "the special trunk's rewards";
    EXPECT_FALSE(tutorial->GetSessionFlagC()) << "the flag is used once";
    general->specialCabbieId = keptTrunk;
    general->key = keptCabbie;
}

TEST_F(TrunkOpeningTest, WithoutATrunkToOpenTheScreenClosesAndGrantsNothing)
{
    Ref<TrunkOpeningScreen> screen = Screen(3);
    screen->set_enabled(true);
    KitFrame();
    EXPECT_EQ(m_Log.Count("No trunk was given to open"), 1);
    EXPECT_EQ(state->cash, Vantix::BigInteger(0));
    EXPECT_EQ(AnnsCards(), 0);
}

TEST_F(TrunkOpeningTest, DragsScratchTheCoverUntilTheCardRevealsItself)
{
    Ref<ScratchCard> card = Card("card");
    KitFrame();
    ASSERT_EQ(Coverage(card), 1.0f);

    // A brush of radius 2 along y = -2 clears the rows in (-4, 0): about half the cover.
    Drag(card, -2.0f);
    const float afterOne = Coverage(card);
    EXPECT_LT(afterOne, 0.7f);
    EXPECT_GT(afterOne, 0.4f);
    EXPECT_FALSE(card->IsRevealed()) << "still above the 0.4 threshold";
    EXPECT_TRUE(card->cover->get_gameObject()->get_activeSelf());

    Drag(card, 1.5f);
    EXPECT_TRUE(card->IsRevealed());
    EXPECT_TRUE(card->IsFinished());
    EXPECT_FALSE(card->cover->get_gameObject()->get_activeSelf()) << "the reveal takes the cover away";

    // A revealed card takes no more scratches.
    const float revealed = Coverage(card);
    card->ScratchAt(ZE::Vector2(3, 3));
    EXPECT_EQ(Coverage(card), revealed);
}

TEST_F(TrunkOpeningTest, AStrokeConnectsItsPointsButNotAcrossAClearedStroke)
{
    Ref<ScratchCard> card = Card("card");
    KitFrame();
    auto alphaAt = [&](int column, int row) { return card->mask->GetPixel(column, row).a; };
    // Texel (j, i) lies at (-4 + 0.8 j, -4 + 0.8 i): texel (5, 5) is at (0, 0).
    card->ScratchAt(ZE::Vector2(-4, 0));
    card->ClearStroke();
    card->ScratchAt(ZE::Vector2(3.2f, 0));
    EXPECT_EQ(alphaAt(0, 5), 0.0f) << "a first touch clears a disc";
    EXPECT_EQ(alphaAt(5, 5), 1.0f) << "no line from the cleared stroke's point";
    card->ScratchAt(ZE::Vector2(-4, 0)); // same stroke: the segment between the two is cleared
    EXPECT_EQ(alphaAt(5, 5), 0.0f);
    EXPECT_EQ(ScratchCard::SegmentDistanceSquared(0, 3, -4, 0, 4, 0), 9.0f);
    EXPECT_EQ(ScratchCard::SegmentDistanceSquared(7, 4, 4, 0, 4, 0), 25.0f) << "a point segment";
}
// A desktop's mouse makes no touches, though the player reports touch support: a held left
// button scratches the card as a finger would, and a released one does not.
struct MouseStandIn
{
    static ZE::Vector3 position;
    static bool held;
    static void Position(ZE::Vector3* out) { *out = position; }
    static int32_t Button(int32_t button) { return button == 0 && held ? 1 : 0; }
    static int32_t Touches() { return 0; }
};
ZE::Vector3 MouseStandIn::position;
bool MouseStandIn::held = false;

TEST_F(TrunkOpeningTest, AHeldMouseButtonScratchesWhileNoFingerIsDown)
{
    Vantix::AddInternalCall("ZavelEngine.Input::INTERNAL_get_mousePosition", reinterpret_cast<const void*>(&MouseStandIn::Position));
    Vantix::AddInternalCall("ZavelEngine.Input::GetMouseButton", reinterpret_cast<const void*>(&MouseStandIn::Button));
    Vantix::AddInternalCall("ZavelEngine.Input::get_touchCount", reinterpret_cast<const void*>(&MouseStandIn::Touches));
    MouseStandIn::held = false;
    MouseStandIn::position = ZE::Vector3(0, 0, 0);
    Ref<ScratchCard> card = Card("card");
    // A press that began on another scene's object leaves the card alone.
    GameInputModule::SetLastPressedScene(Str("another scene"));
    MouseStandIn::held = true;
    KitFrame();
    EXPECT_EQ(card->mask->GetPixel(5, 5).a, 1.0f) << "the press began in another scene";
    MouseStandIn::held = false;
    // The press began on the card's own scene.
    GameInputModule::SetLastPressedScene(ZE::SceneManagement::Scene::FromHandle(card->get_gameObject()->GetSceneHandle()).get_name());
    KitFrame();
    KitFrame();
    EXPECT_EQ(card->mask->GetPixel(5, 5).a, 1.0f) << "a mouse hovering scratches nothing";
    MouseStandIn::held = true;
    KitFrame();
    EXPECT_EQ(card->mask->GetPixel(5, 5).a, 0.0f) << "the held button scratches under the pointer";
    EXPECT_EQ(card->mask->GetPixel(0, 0).a, 1.0f);
    GameInputModule::ResetForTests();
}

// One finger on the cover's centre, of the type and in the phase a case sets.
struct FingerStandIn
{
    static int32_t type, phase;
    static int32_t Touches() { return 1; }
    static ZE::Touch Touch(int32_t)
    {
        ZE::Touch t;
        t.m_Type = type;
        t.m_Phase = phase;
        t.m_Position = ZE::Vector2(0, 0);
        return t;
    }
};
int32_t FingerStandIn::type = 0;
int32_t FingerStandIn::phase = 0;

TEST_F(TrunkOpeningTest, OnlyAFingerThatIsDownScratches)
{
    Vantix::AddInternalCall("ZavelEngine.Input::get_touchCount", reinterpret_cast<const void*>(&FingerStandIn::Touches));
    Vantix::AddInternalCall("ZavelEngine.Input::GetTouch", reinterpret_cast<const void*>(&FingerStandIn::Touch));
    struct Case
    {
        int32_t type, phase;
        bool scratches;
    } cases[] = {
        {0, 0, true},  // began
        {0, 1, true},  // moved
        {0, 2, true},  // stationary
        {0, 3, false}, // ended
        {0, 4, false}, // cancelled
        {1, 1, false}, // a touch of type 1
    };
    for (const Case& c : cases)
    {
        Ref<ScratchCard> card = Card("card");
        GameInputModule::SetLastPressedScene(ZE::SceneManagement::Scene::FromHandle(card->get_gameObject()->GetSceneHandle()).get_name());
        FingerStandIn::type = c.type;
        FingerStandIn::phase = c.phase;
        KitFrame();
        EXPECT_EQ(card->mask->GetPixel(5, 5).a, c.scratches ? 0.0f : 1.0f) << "type " << c.type << ", phase " << c.phase;
        ZE::Object::DestroyImmediate(card->get_gameObject());
    }
    GameInputModule::ResetForTests();
}

// A brush without spread keeps its radius whenever it is drawn again; a scratch that leaves the
// cover fully transparent finishes the card whatever the reveal threshold.
TEST_F(TrunkOpeningTest, ASpreadlessBrushKeepsItsRadiusAndAClearedCoverFinishesAtThresholdZero)
{
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->GetScratchSettings()->revealThreshold = 0.0f;
    Ref<ScratchCard> card = Card("card");
    KitFrame();
    EXPECT_FLOAT_EQ(card->minRadiusSquared, 4.0f) << "10 texels x 0.2, squared";
    EXPECT_FLOAT_EQ(card->maxRadiusSquared, 4.0f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(card->GetBrushRadiusSquared(), 4.0f);
        KitFrame(0.2f); // past the brush interval: a new radius is drawn
    }

    for (float y = -4.0f; y <= 4.0f; y += 1.0f)
    {
        for (float x = -4.0f; x <= 4.0f; x += 1.0f)
            card->ScratchAt(ZE::Vector2(x, y));
        card->ClearStroke();
    }
    EXPECT_EQ(Coverage(card), 0.0f);
    EXPECT_TRUE(card->IsFinished());
}

// The screen driven by its buttons and the finger: lifting the finger from a card's cover ends the
// stroke; reveal-all (tapped twice) reveals every card once and grants nothing more than the
// opening did; the close button leaves through the flow.
TEST_F(TrunkOpeningTest, TheButtonsRevealEverythingOnceAndCloseAndALiftedFingerEndsTheStroke)
{
    using namespace ZE::UI;
    auto click = [](Ref<ZE::GameObject> target) {
        Ref<PointerData> d = Vantix::New<PointerData>(Ref<EventSystem>());
        return EventDispatch::Execute<IPointerClickReceiver>(target, d.As<EventData>(), EventDispatch::pointerClickHandler());
    };
    // As the input module sends them: the press goes to the first object up from the one hit that
    // takes it, the release to that object.
    auto pressAndLift = [](Ref<ZE::GameObject> hit) {
        Ref<PointerData> d = Vantix::New<PointerData>(Ref<EventSystem>());
        Ref<ZE::GameObject> press = EventDispatch::ExecuteHierarchy<IPointerDownReceiver>(hit, d.As<EventData>(), EventDispatch::pointerDownHandler());
        return press.Get() != nullptr && EventDispatch::Execute<IPointerUpReceiver>(press, d.As<EventData>(), EventDispatch::pointerUpHandler());
    };
    Ref<TrunkOpeningScreen> screen = Screen(3);
    OpenTrunk("test_trunk");
    auto button = [&](const char* name, void (TrunkOpeningScreen::*call)()) {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
        go->AddComponent<ZE::UI::Image>();
        Ref<ZE::UI::Button> b = go->AddComponent<ZE::UI::Button>();
        b->GetClickEvent()->AddListener(System::Delegate<void()>::From([screen, call]() { (screen.Get()->*call)(); }));
        return b;
    };
    Ref<ZE::UI::Button> revealAll = button("reveal all", &TrunkOpeningScreen::OnRevealAllTap);
    screen->revealAllButton = revealAll.As<ZE::UI::Selectable>();
    Ref<ZE::UI::Button> close = button("close", &TrunkOpeningScreen::OnCloseTap);
    screen->set_enabled(true);
    KitFrame();
    ASSERT_EQ(AnnsCards(), 3);
    ASSERT_EQ(state->cash, Vantix::BigInteger(200));

    // The finger lifts from the first card between two touches: no line joins them.
    Ref<ScratchCard> card = (*screen->cards)[0];
    card->ScratchAt(ZE::Vector2(-4, 0));
    EXPECT_TRUE(pressAndLift(card->cover->get_gameObject())) << "the card takes the press and release of its cover";
    card->ScratchAt(ZE::Vector2(3.2f, 0));
    EXPECT_EQ(card->mask->GetPixel(5, 5).a, 1.0f);

    EXPECT_TRUE(click(revealAll->get_gameObject()));
    EXPECT_FALSE(revealAll->get_gameObject()->get_activeSelf()) << "reveal-all goes away once used";
    for (int i = 0; i < 12; ++i)
        KitFrame(0.1f);
    EXPECT_TRUE(screen->IsAllRevealed());
    for (Ref<ScratchCard> c : *screen->cards)
        EXPECT_TRUE(c->IsRevealed());
    EXPECT_EQ(AnnsCards(), 3) << "revealing grants nothing again";
    EXPECT_EQ(state->cash, Vantix::BigInteger(200));

    EXPECT_TRUE(click(close->get_gameObject()));
    EXPECT_EQ(m_Log.Count(std::string("No flow state takes the trigger ") + KitNames::kCloseTrunkTrigger), 1);
}
// The test trunk always draws a bonus trunk of one card of Ann. The extra card comes through the
// rewarded advertisement screen standing over the opening screen: only a granting outcome of the
// advertisement the screen asked for grants it, once.
// A cabbie card frames its portrait by the cabbie's definition (a scale, then offsets in the
// scaled units), holds the portrait until it goes, and fills its cards bar while the cabbie still
// collects; without its amount text it says so and shows no progress.
class TrunkCardContentTest : public TrunkOpeningTest
{
protected:
    void MakeImageLoader()
    {
        // The card's amount line is localised: the game's own tables.
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
    }
    void TearDown() override
    {
        loader = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        TrunkOpeningTest::TearDown();
    }
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = TrunkOpeningTest::Documents();
        docs.Add("cabbieDefinitions", "ann", R"({"nameKey": "cabbie.ann", "levelValues": [1.0, 1.2], "cardsRequired": [5],
                                                 "levelUpCosts": ["500"], "rarity": "Common", "imageScale": 1.5, "imageOffsets": [10, -4]})");
        return docs;
    }
    Ref<ScratchCard> CabbieCard(bool withAmountText)
    {
        Ref<ScratchCard> card = Card("cabbie card");
        card->cabbieImage = Wrapper<ZE::GameObject>(MakeRectGameObject("portrait"))->AddComponent<ZE::UI::Image>();
        if (withAmountText)
            card->cardAmountText = Wrapper<ZE::GameObject>(MakeRectGameObject("amount"))->AddComponent<TextKit::KitUiText>();
        card->cardsText = Wrapper<ZE::GameObject>(MakeRectGameObject("cards"))->AddComponent<TextKit::KitUiText>();
        card->cardsBar = Wrapper<ZE::GameObject>(MakeRectGameObject("bar"))->AddComponent<FillBar>();
        card->cardsBar->fill = Wrapper<ZE::GameObject>(MakeRectGameObject("fill"))->get_transform().As<ZE::RectTransform>();
        return card;
    }
    // A game object with a rect transform, as UI objects have.
    Zavel::GameObject* MakeRectGameObject(const char* name)
    {
        Zavel::GameObject* go = static_cast<Zavel::GameObject*>(MakeObject(Zavel::GameObject::kClassID));
        go->SetName(name);
        go->AddComponentInternal(*static_cast<::RectTransform*>(MakeObject(::RectTransform::kClassID)));
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        return go;
    }
    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

TEST_F(TrunkCardContentTest, ACabbieCardFramesItsPortraitHoldsItAndFillsItsCardsBar)
{
    GameServices::Get()->GetCabbies()->AddCards(Str("ann"), 2);
    Ref<ScratchCard> card = CabbieCard(true);
    Ref<ScratchCard> bare = CabbieCard(false);
    MakeImageLoader();
    card->ShowCabbie(Vantix::New<CabbieCardReward>(Str("ann"), 1), true, true);
    Ref<ZE::RectTransform> portrait = card->cabbieImage->get_transform().As<ZE::RectTransform>();
    EXPECT_FLOAT_EQ(portrait->get_localScale().x, 1.5f);
    EXPECT_FLOAT_EQ(portrait->get_localScale().z, 1.0f);
    EXPECT_FLOAT_EQ(portrait->get_anchoredPosition().x, 15.0f);
    EXPECT_FLOAT_EQ(portrait->get_anchoredPosition().y, -6.0f);
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("ann"))), 1) << "the card holds the portrait";
    EXPECT_NEAR(card->cardsBar->GetFill(), 0.6f, 1e-5f) << "3 of the 5 cards, this one counted";

    const float untouched = bare->cardsBar->GetFill();
    bare->ShowCabbie(Vantix::New<CabbieCardReward>(Str("ann"), 1), true, true);
    EXPECT_EQ(m_Log.Count("has no card amount text"), 1);
    EXPECT_EQ(bare->cardsBar->GetFill(), untouched) << "no progress shown past the missing text";
}

// The stars show the cabbie's rarity rank; a rarity the game does not rank lights none, however
// large its number.
TEST_F(TrunkCardContentTest, TheRarityStarsShowTheRankAndNoneForAnUnrankedRarity)
{
    Ref<ScratchCard> card = CabbieCard(true);
    card->rarityStars = System::Array<Ref<ZE::GameObject>>::New(3);
    for (int32_t j = 0; j < 3; ++j)
        (*card->rarityStars)[j] = Wrapper<ZE::GameObject>(MakeRectGameObject("star"));
    MakeImageLoader();
    auto lit = [&] {
        int32_t n = 0;
        for (int32_t j = 0; j < 3; ++j)
            n += (*card->rarityStars)[j]->get_activeSelf() ? 1 : 0;
        return n;
    };
    Ref<CabbieDefinition> ann = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(Str("ann"));
    const struct
    {
        CabbieRarity rarity;
        int32_t stars;
    } cases[] = {{CabbieRarity::Common, 1}, {CabbieRarity::Epic, 3}, {static_cast<CabbieRarity>(5), 0}, {CabbieRarity::Rare, 2}};
    for (const auto& c : cases)
    {
        ann->rarity = c.rarity;
        card->ShowCabbie(Vantix::New<CabbieCardReward>(Str("ann"), 1), false, false);
        EXPECT_EQ(lit(), c.stars) << static_cast<int32_t>(c.rarity);
    }
}

class TrunkBonusTest : public TrunkOpeningTest
{
protected:
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        docs.Add("cabbieDefinitions", "ann", R"({"nameKey": "cabbie.ann", "levelValues": [1.0, 1.2], "cardsRequired": [5],
                                                 "levelUpCosts": ["500"], "rarity": "Common"})");
        docs.Add("Common", "trunkSettings", R"({"cardFactors": {"test_trunk": 0, "bonus_trunk": 0},
            "trunkTypes": {"test_trunk": {"artName": "test_trunk", "nameKey": "trunk.test", "openSeconds": 60},
                           "bonus_trunk": {"artName": "bonus_trunk", "nameKey": "trunk.bonus", "openSeconds": 60}},
            "scratch": {"brushFactor": 0.2, "brushSpread": 0.0, "brushInterval": 0.1, "fadeStep": 1.0, "revealThreshold": 0.4}})");
        docs.Add("artReferences", "test_trunk_icon", R"({"count1": 1, "count6": 3, "amountRange": [10.0, 10.0], "percentage": 100,
                                                          "entries": ["bonus_trunk"], "tuning": {"first": 1.0, "second": 0.0, "third": 0.0}})");
        docs.Add("artReferences", "bonus_trunk_icon", R"({"count1": 1, "count6": 1, "amountRange": [10.0, 10.0],
                                                           "tuning": {"first": 1.0, "second": 0.0, "third": 0.0}})");
        return docs;
    }
};

TEST_F(TrunkBonusTest, TheExtraCardComesOnceFromTheAdvertisementTheScreenAskedFor)
{
    Ref<TrunkOpeningScreen> screen = Screen(3);
    screen->bonusObject = ZE::GameObject::Create(Str("bonus offer"));
    screen->bonusCard = Card("bonus");
    OpenTrunk("test_trunk");
    screen->set_enabled(true);
    KitFrame();
    ASSERT_TRUE(screen->bonusObject->get_activeSelf()) << "a bonus card is on offer";
    const int64_t before = AnnsCards();
    auto outcome = [](const char* message) { Singleton<MessageBus>::GetInstance()->Broadcast(Str(message)); };
    outcome(RewardedAdScreen::kWatchedMessage);
    EXPECT_EQ(AnnsCards(), before) << "the screen asked for no advertisement";
    screen->bonusRequested = true; // what the extra tap leaves while the request runs
    outcome(RewardedAdScreen::kNotWatchedMessage);
    EXPECT_EQ(AnnsCards(), before);
    outcome(RewardedAdScreen::kFirstButtonMessage);
    EXPECT_EQ(AnnsCards(), before + 1) << "the bonus trunk's card";
    EXPECT_FALSE(screen->bonusObject->get_activeSelf());
    EXPECT_TRUE(screen->bonusCard->get_gameObject()->get_activeSelf());
    outcome(RewardedAdScreen::kWatchedMessage);
    EXPECT_EQ(AnnsCards(), before + 1) << "granted once";
}
} // namespace

