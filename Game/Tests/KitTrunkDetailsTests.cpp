// The trunk details popup: what it shows in its three modes (prices by the price rule, the cash
// estimate, card counts and the guaranteed line) and what its actions change: opening now with
// premium currency (then the opening screen grants the trunk's rewards), a short balance sent to
// the currency offer, starting a pending trunk and a granted speed-up.
#include "Game/Common/Singleton.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Game/UI/Kit/ScratchCard.h"
#include "Game/Core/MessageBus.h"
#include "Game/UI/Kit/TrunkDetailsPopup.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/UI/Kit/TrunkOpeningScreen.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class TrunkDetailsTest : public KitTest::KitTextsFixture
{
protected:
    void SetUp() override
    {
        KitTextsFixture::SetUp();
        SetGfxDevice(&Device());
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        KitTextsFixture::TearDown();
    }
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // "chest" opens in 10 minutes and costs at most 40 premium to open now; "crate" is an offer of
    // the secondary table priced 25; the tutorial trunk is "tutorial". Ann takes the chest's cards.
    // A "barrel" shows its art "barrel_art" but holds the contents of its type: one drawn card
    // filled up by its card factor of 2, and always a chest as the bonus card. The free "keg"
    // offer shows the barrel's art, whose own reference holds no contents.
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        docs.Add("cabbieDefinitions", "ann", R"({"nameKey": "cabbie.ann", "levelValues": [1.0, 1.2], "cardsRequired": [5],
                                                 "levelUpCosts": ["500"], "rarity": "Common"})");
        docs.Add("Common", "generalSettings", R"({"specialCabbieId": "tutorial", "amount": "777"})");
        docs.Add("Common", "trunkSettings", R"({"maxOpening": 1, "speedUpMinutes": 5, "cardFactors": {"chest": 0, "barrel": 2},
            "presentationKinds": {"crate": 2},
            "trunkTypes": {"chest": {"artName": "chest", "nameKey": "trunk.chest", "openSeconds": 600, "maxOpenNowCost": 40},
                           "tutorial": {"artName": "chest", "nameKey": "trunk.tutorial", "openSeconds": 600, "maxOpenNowCost": 40},
                           "barrel": {"artName": "barrel_art", "nameKey": "trunk.barrel", "openSeconds": 600, "maxOpenNowCost": 5}},
            "secondaryTable": {"crate": {"artName": "crate", "nameKey": "trunk.crate", "number": 25},
                               "keg": {"artName": "barrel_art", "nameKey": "trunk.keg", "number": 0}},
            "thresholdTable": [{"id": "gems_small", "threshold": 10, "value": 20}, {"id": "gems_large", "threshold": 100, "value": 200}],
            "scratch": {"brushFactor": 0.2, "brushSpread": 0.0, "brushInterval": 0.1, "fadeStep": 1.0, "revealThreshold": 0.4}})");
        docs.Add("artReferences", "chest_icon", R"({"resourceName": "Trunks/Chest", "count1": 1, "count6": 3,
                                                    "amountRange": [10.0, 10.0], "tuning": {"first": 1.0, "second": 0.0, "third": 0.0}})");
        docs.Add("artReferences", "crate_icon", R"({"resourceName": "Trunks/Crate", "count1": 4, "count2": 1, "count4": 3})");
        docs.Add("artReferences", "barrel_art_icon", R"({"resourceName": "Trunks/Chest", "count1": 1})");
        docs.Add("artReferences", "barrel_icon", R"({"count1": 1, "tuning": {"first": 1.0, "second": 0.0, "third": 0.0},
                                                     "percentage": 100.0, "entries": ["chest"]})");
        return docs;
    }
    std::string Texts() override
    {
        return R"({"trunk.chest": "Chest", "trunk.crate": "Crate", "trunk.details.title": "{value}",
                   "trunk.details.free": "FREE", "trunk.details.price": "{value} gems", "trunk.details.cash": "{value}",
                   "trunk.details.cards": "{value} cards", "trunk.details.guaranteed_a": "{value} rare",
                   "trunk.details.guaranteed_b": "{value} epic", "trunk.details.free_opening": "FREE OPENING",
                   "trunk.details.duration": "{duration}"})";
    }
    Ref<TextKit::KitUiText> Label(const char* name) { return Add<TextKit::KitUiText>(MakeGameObject(name)); }
    Ref<ZE::GameObject> Object(const char* name) { return ZE::GameObject::Create(Str(name)); }
    // The popup as its flow variables open it; started by the first frame.
    Ref<TrunkDetailsPopup> Open(const char* type, const char* nameKey, int mode, int index)
    {
        Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
        flow->SetVariable(Str(KitNames::kDetailsTypeVariable), Str(type).As<System::Object>());
        flow->SetVariable(Str(KitNames::kDetailsNameVariable), Str(nameKey).As<System::Object>());
        flow->SetVariableInt(Str(KitNames::kDetailsModeVariable), mode);
        flow->SetVariableInt(Str(KitNames::kDetailsSlotVariable), index);
        Ref<TrunkDetailsPopup> popup = Add<TrunkDetailsPopup>(MakeGameObject("details"), false);
        popup->titleText = Label("title");
        popup->cashText = Label("cash");
        popup->cardsText = Label("cards");
        popup->secondCardsText = Label("cards 2");
        popup->guaranteedText = Label("guaranteed");
        popup->countdownText = Label("countdown");
        popup->priceText = Label("price");
        popup->durationText = Label("duration");
        popup->capacityObject = Object("capacity");
        popup->openObject = Object("open");
        popup->priceObject = Object("price object");
        popup->noGuaranteeObject = Object("no guarantee");
        popup->guaranteeObject = Object("guarantee");
        popup->priceBadge = Object("badge");
        popup->fullObject = Object("full");
        popup->openButton = Add<ZE::UI::Button>(MakeGameObject("open button"));
        popup->startButton = Add<ZE::UI::Button>(MakeGameObject("start button"));
        popup->set_enabled(true);
        KitFrame();
        return popup;
    }
    // A chest record that started `ago` seconds ago and runs `seconds`.
    void Record(const char* type, int64_t ago, int64_t seconds)
    {
        Ref<TrunkRecord> r = Vantix::New<TrunkRecord>();
        r->typeId = Str(type);
        r->windowStart = KitTest::ClockMilliseconds() - ago * 1000;
        r->windowDuration = seconds * 1000;
        state->trunks->Add(r);
    }
    // The opening screen the opening trigger leads to, with three scratch cards; started by a frame.
    Ref<TrunkOpeningScreen> OpeningScreen()
    {
        Ref<TrunkOpeningScreen> screen = Add<TrunkOpeningScreen>(MakeGameObject("opening"), false);
        screen->cards = Vantix::New<Vantix::List<Ref<ScratchCard>>>();
        for (int i = 0; i < 3; ++i)
        {
            Ref<ScratchCard> card = Add<ScratchCard>(MakeGameObject("card"), false);
            Ref<ZE::UI::Image> cover = Add<ZE::UI::Image>(MakeGameObject("cover"));
            cover->SetSprite(ZE::Sprite::Create(ZE::Texture2D::Create(10, 10), ZE::Rect(0, 0, 10, 10), ZE::Vector2(0.5f, 0.5f)));
            cover->get_transform()->SetParent(card->get_transform(), false);
            card->cover = cover;
            card->set_enabled(true);
            screen->cards->Add(card);
        }
        screen->scratchingPanel = Object("scratching");
        screen->finishedPanel = Object("finished");
        screen->set_enabled(true);
        KitFrame();
        return screen;
    }
    Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
    std::string Variable(const char* name) { return Flow()->GetVariable(Str(name)).As<System::String>()->ToUTF8(); }
};

TEST_F(TrunkDetailsTest, TheContentsShowTheTrunksCardsGuaranteesAndCash)
{
    Ref<TrunkDetailsPopup> chest = Open("chest", "trunk.chest", 0, 0);
    EXPECT_EQ(KitTest::TextOf(chest->titleText), "Chest");
    EXPECT_EQ(KitTest::TextOf(chest->cardsText), "3 cards") << "one draw, filled up to the type's three";
    EXPECT_EQ(KitTest::TextOf(chest->secondCardsText), "3 cards");
    EXPECT_TRUE(chest->noGuaranteeObject->get_activeSelf());
    EXPECT_FALSE(chest->guaranteeObject->get_activeSelf());
    EXPECT_EQ(KitTest::TextOf(chest->cashText), "1.00") << "no income: the least pile the trunk gives";

    Ref<TrunkDetailsPopup> crate = Open("crate", "trunk.crate", 2, -1);
    EXPECT_EQ(KitTest::TextOf(crate->cardsText), "4 cards");
    EXPECT_EQ(KitTest::TextOf(crate->guaranteedText), "3 epic") << "the second guarantee wins over the first";
    EXPECT_TRUE(crate->guaranteeObject->get_activeSelf());
    EXPECT_FALSE(crate->noGuaranteeObject->get_activeSelf());
    EXPECT_EQ(KitTest::TextOf(crate->cashText), "0.01") << "no cash factors: no estimate";
}

TEST_F(TrunkDetailsTest, EachModeShowsItsActionsAndPriceByThePriceRule)
{
    // Mode 0 with a free place: start it; without: open it now for the type's maximum.
    Ref<TrunkDetailsPopup> pending = Open("chest", "trunk.chest", 0, 0);
    EXPECT_TRUE(pending->capacityObject->get_activeSelf());
    EXPECT_FALSE(pending->openObject->get_activeSelf());
    EXPECT_FALSE(pending->fullObject->get_activeSelf());
    EXPECT_EQ(KitTest::TextOf(pending->priceText), "40 gems");
    Record("chest", 0, 600);
    Ref<TrunkDetailsPopup> full = Open("chest", "trunk.chest", 0, 0);
    EXPECT_FALSE(full->capacityObject->get_activeSelf());
    EXPECT_TRUE(full->openObject->get_activeSelf());
    EXPECT_TRUE(full->fullObject->get_activeSelf());

    // Mode 1: the record's own price; a record whose time ends while shown turns free that frame.
    state->trunks->Clear();
    Record("chest", 598, 600); // 2 s left: 40 x 2/600 + 1 = 1 gem
    Ref<TrunkDetailsPopup> counting = Open("chest", "trunk.chest", 1, 0);
    EXPECT_EQ(KitTest::TextOf(counting->priceText), "1 gems") << "a price of exactly 1 is a price";
    EXPECT_TRUE(counting->priceBadge->get_activeSelf());
    EXPECT_TRUE(counting->countdownText->get_gameObject()->get_activeSelf());
    KitFrame(1.0f);
    KitFrame(1.5f);
    EXPECT_EQ(KitTest::TextOf(counting->priceText), "FREE");
    EXPECT_FALSE(counting->priceBadge->get_activeSelf());
    EXPECT_FALSE(counting->priceObject->get_activeSelf());
    KitFrame();
    EXPECT_FALSE(counting->countdownText->get_gameObject()->get_activeSelf()) << "the next frame hides the ended countdown";

    // Mode 2: the offer's price, or the free opening the player holds.
    Ref<TrunkDetailsPopup> offer = Open("crate", "trunk.crate", 2, -1);
    EXPECT_EQ(KitTest::TextOf(offer->priceText), "25 gems");
    GameServices::Get()->GetTrunks()->AddItems(Str("crate"), 1);
    Ref<TrunkDetailsPopup> held = Open("crate", "trunk.crate", 2, -1);
    EXPECT_EQ(KitTest::TextOf(held->priceText), "FREE OPENING");
}

TEST_F(TrunkDetailsTest, TheTutorialTrunkShowsItsCashAndOpensForNothing)
{
    GameServices::Get()->GetTutorial()->SetSessionFlagC(true);
    Record("tutorial", 0, 600);
    Ref<TrunkDetailsPopup> popup = Open("chest", "trunk.chest", 1, 0);
    EXPECT_EQ(KitTest::TextOf(popup->cashText), "7.77");
    EXPECT_EQ(KitTest::TextOf(popup->priceText), "FREE");
    popup->OnOpenTap();
    EXPECT_EQ(state->trunks->Count(), 0);
    EXPECT_EQ(state->premium, BigInteger(0)) << "nothing was paid";
    EXPECT_EQ(Variable(KitNames::kOpenedTrunkVariable), "tutorial") << "the type the opening screen draws for";
}

TEST_F(TrunkDetailsTest, OpeningNowSpendsThePriceAndTheOpeningScreenGrantsTheRewards)
{
    Record("chest", 299, 600); // about half the time left when shown: 40 x 300.9/600 + 1 = 21 gems
    state->premium = BigInteger(30);
    Ref<TrunkDetailsPopup> popup = Open("chest", "trunk.chest", 1, 0);
    EXPECT_EQ(KitTest::TextOf(popup->priceText), "21 gems");
    popup->openButton->GetClickEvent()->Invoke(); // the button the popup wired
    EXPECT_EQ(state->premium, BigInteger(9));
    EXPECT_EQ(state->trunks->Count(), 0);
    EXPECT_EQ(Flow()->GetVariableInt(Str(KitNames::kOpenKindVariable)), 1);

    // The opening screen takes the trunk over and grants what it holds: Ann's three cards.
    Ref<TrunkOpeningScreen> screen = Add<TrunkOpeningScreen>(MakeGameObject("opening"), false);
    screen->cards = Vantix::New<Vantix::List<Ref<ScratchCard>>>();
    for (int i = 0; i < 3; ++i)
    {
        Ref<ScratchCard> card = Add<ScratchCard>(MakeGameObject("card"), false);
        Ref<ZE::UI::Image> cover = Add<ZE::UI::Image>(MakeGameObject("cover"));
        cover->SetSprite(ZE::Sprite::Create(ZE::Texture2D::Create(10, 10), ZE::Rect(0, 0, 10, 10), ZE::Vector2(0.5f, 0.5f)));
        cover->get_transform()->SetParent(card->get_transform(), false);
        card->cover = cover;
        card->set_enabled(true);
        screen->cards->Add(card);
    }
    screen->scratchingPanel = Object("scratching");
    screen->finishedPanel = Object("finished");
    screen->set_enabled(true);
    KitFrame();
    EXPECT_EQ(GameServices::Get()->GetCabbies()->GetCardCount(Str("ann")), 3);
}

// Open now hands the opening screen the trunk's type, as opening a ready trunk from the list does,
// so the screen draws the type's contents, card factor and bonus card and not those of its art;
// an offer opens the type its art shows.
TEST_F(TrunkDetailsTest, OpenNowOpensTheContentsOfTheTrunksType)
{
    state->premium = BigInteger(100);
    const struct
    {
        const char* what;
        int mode;
    } cases[] = {{"a ready record", 1}, {"a pending trunk opened now", 0}, {"an offer showing the type's art", 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        state->trunks->Clear();
        state->pendingTrunkTypes->Clear();
        if (c.mode == 1)
            Record("barrel", 700, 600);
        else
            state->pendingTrunkTypes->Add(Str("barrel"));
        const int64_t before = GameServices::Get()->GetCabbies()->GetCardCount(Str("ann"));
        if (c.mode == 2)
            Open("keg", "trunk.keg", 2, -1)->openButton->GetClickEvent()->Invoke();
        else
            Open("barrel", "trunk.barrel", c.mode, 0)->openButton->GetClickEvent()->Invoke();
        EXPECT_EQ(Variable(KitNames::kOpenedTrunkVariable), "barrel");

        Ref<TrunkOpeningScreen> screen = OpeningScreen();
        EXPECT_EQ(GameServices::Get()->GetCabbies()->GetCardCount(Str("ann")) - before, 2) << "one draw filled up by the card factor";
        ASSERT_NE(screen->bonusTrunkId.Get(), nullptr);
        EXPECT_EQ(screen->bonusTrunkId->ToUTF8(), "chest");
        EXPECT_NE(screen->bonusItem.Get(), nullptr) << "the bonus card holds the chest's contents";
    }
    EXPECT_EQ(state->premium, BigInteger(95)) << "the ready record and the keg were free, the pending one its maximum";
    EXPECT_EQ(m_Log.Count("No card factor"), 0);
    EXPECT_EQ(m_Log.Count("No trunk contents"), 0);
}

// A ready record costs nothing: opening it keeps the stored free opening the player holds.
TEST_F(TrunkDetailsTest, AReadyRecordOpensForNothingAndKeepsAStoredFreeOpening)
{
    Record("chest", 700, 600);
    GameServices::Get()->GetTrunks()->AddItems(Str("chest"), 1);
    state->premium = BigInteger(5);
    Open("chest", "trunk.chest", 1, 0)->OnOpenTap();
    EXPECT_EQ(state->trunks->Count(), 0) << "opened";
    EXPECT_EQ(GameServices::Get()->GetTrunks()->GetItemCount(Str("chest")), 1);
    EXPECT_EQ(state->premium, BigInteger(5));
}

TEST_F(TrunkDetailsTest, AShortBalanceGoesToTheOfferThatCoversItAndBack)
{
    Record("chest", 0, 600);
    state->premium = BigInteger(35);
    Ref<TrunkDetailsPopup> popup = Open("chest", "trunk.chest", 1, 0); // 41 clamped to 40
    popup->OnOpenTap();
    EXPECT_EQ(state->premium, BigInteger(35));
    EXPECT_EQ(state->trunks->Count(), 1);
    EXPECT_EQ(Variable(TrunkDetailsPopup::kOfferIdVariable), "gems_small") << "5 short: the first offer covering 5";
    EXPECT_EQ(Variable(TrunkDetailsPopup::kReturnVariable), KitNames::kDetailsTrigger);
    EXPECT_FALSE(Flow()->HasVariable(Str(KitNames::kOpenedTrunkVariable)));
}

TEST_F(TrunkDetailsTest, AnOfferTrunkOpensWithoutLeavingTheListAndAPendingOneLeavesIt)
{
    state->premium = BigInteger(100);
    Ref<TrunkDetailsPopup> offer = Open("crate", "trunk.crate", 2, -1);
    offer->OnOpenTap();
    EXPECT_EQ(state->premium, BigInteger(75));
    EXPECT_EQ(Flow()->GetVariableInt(Str(KitNames::kOpenKindVariable)), 2);
    EXPECT_EQ(Variable(KitNames::kOpenedTrunkVariable), "crate");

    state->pendingTrunkTypes->Add(Str("chest"));
    state->pendingTrunkTypes->Add(Str("chest"));
    Open("chest", "trunk.chest", 0, 1)->startButton->GetClickEvent()->Invoke();
    EXPECT_EQ(state->pendingTrunkTypes->Count(), 1);
    EXPECT_EQ(state->trunks->Count(), 1) << "started counting down";
    Open("chest", "trunk.chest", 0, 0)->OnOpenTap();
    EXPECT_EQ(state->premium, BigInteger(35));
    EXPECT_EQ(state->pendingTrunkTypes->Count(), 0) << "opened now from the waiting list";
    EXPECT_EQ(state->trunks->Count(), 1);
}

TEST_F(TrunkDetailsTest, AGrantedSpeedUpShortensTheCountdownOnceWhenThePopupComesBack)
{
    Record("chest", 0, 600);
    Record("chest", 0, 200);
    Ref<TrunkDetailsPopup> popup = Open("chest", "trunk.chest", 1, 1);
    popup->pendingSpeedUp = 1; // what the speed-up tap leaves while the reward runs
    Flow()->SetVariableBool(Str(TrunkDetailsPopup::kSpeedUpPendingVariable), true);
    popup->set_enabled(false);
    popup->set_enabled(true);
    EXPECT_EQ(state->trunks->Get(1)->windowDuration, 0) << "5 minutes off a 200 s countdown: ready";
    EXPECT_EQ(state->trunks->Get(0)->windowDuration, 600000);
    EXPECT_EQ(popup->pendingSpeedUp, -1);
    EXPECT_FALSE(Flow()->HasVariable(Str(TrunkDetailsPopup::kSpeedUpPendingVariable)));
    EXPECT_EQ(KitTest::TextOf(popup->priceText), "FREE");
    popup->set_enabled(false);
    popup->set_enabled(true);
    EXPECT_EQ(state->trunks->Get(0)->windowDuration, 600000) << "applied once";
}
// The advertisement screen stands over the popup, which stays enabled: a granting outcome applies
// the speed-up at once, the not-watched one leaves the countdown, and an outcome of an
// advertisement the popup did not ask for changes nothing.
TEST_F(TrunkDetailsTest, TheAdvertisementsGrantingOutcomeAppliesASpeedUpThePopupAskedFor)
{
    Record("chest", 0, 200);
    Ref<TrunkDetailsPopup> popup = Open("chest", "trunk.chest", 1, 0);
    auto outcome = [](const char* message) { Singleton<MessageBus>::GetInstance()->Broadcast(Str(message)); };
    outcome(RewardedAdScreen::kWatchedMessage);
    EXPECT_EQ(state->trunks->Get(0)->windowDuration, 200000) << "not asked for";
    popup->pendingSpeedUp = 0;
    Flow()->SetVariableBool(Str(TrunkDetailsPopup::kSpeedUpPendingVariable), true);
    outcome(RewardedAdScreen::kNotWatchedMessage);
    EXPECT_EQ(state->trunks->Get(0)->windowDuration, 200000);
    outcome(RewardedAdScreen::kSecondButtonMessage);
    EXPECT_EQ(state->trunks->Get(0)->windowDuration, 0);
    EXPECT_EQ(popup->pendingSpeedUp, -1);
    EXPECT_FALSE(Flow()->HasVariable(Str(TrunkDetailsPopup::kSpeedUpPendingVariable)));
}

// The game's own trunks: every trunk type opened now from the waiting list and every offer
// bought, each dealt onto an opening screen's three cards. Each shown card holds a reward, and
// the trunk gives the cards and at least the cash its details promised.
class GameTrunksTest : public TrunkDetailsTest
{
protected:
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::filesystem::path Data() { return GameTest::ContentFolder(); }
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        for (const char* common : {"trunkSettings", "levelCurveTables"})
            docs.Add("Common", common, ReadFile(Data() / "Common" / (std::string(common) + ".json")));
        for (const char* folder : {"artReferences", "cabbieDefinitions", "districtDefinitions"})
        {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(Data() / folder))
                files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const std::filesystem::path& file : files)
                docs.Add(folder, file.stem().string(), ReadFile(file));
        }
        return docs;
    }
};

TEST_F(GameTrunksTest, EveryTrunkTypeAndOfferOpensOntoCardsThatHoldItsRewards)
{
    const nlohmann::json trunks = nlohmann::json::parse(ReadFile(Data() / "Common/trunkSettings.json"));
    struct Opening
    {
        std::string id, nameKey;
        int mode;
    };
    std::vector<Opening> openings;
    for (const auto& [id, type] : trunks["trunkTypes"].items())
        openings.push_back({id, type["nameKey"], 0});
    for (const auto& [id, offer] : trunks["secondaryTable"].items())
        openings.push_back({id, offer["nameKey"], 2});
    ASSERT_GE(openings.size(), 3u);
    for (const Opening& o : openings)
    {
        SCOPED_TRACE(o.id);
        state->premium = BigInteger(1000);
        state->pendingTrunkTypes->Clear();
        state->pendingTrunkTypes->Add(Str(o.id.c_str()));
        // What the details promise is what the opening gives: its cards, and at least its cash.
        Ref<TrunkDetailsPopup> popup = Open(o.id.c_str(), o.nameKey.c_str(), o.mode, o.mode == 0 ? 0 : -1);
        const int64_t promisedCards = std::stoll(KitTest::TextOf(popup->cardsText));
        const BigInteger promisedCash(static_cast<int64_t>(std::llround(std::stod(KitTest::TextOf(popup->cashText)) * 100)));
        auto cardsHeld = [&] {
            int64_t n = 0;
            for (const auto& [cabbie, definition] : *Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions())
                n += GameServices::Get()->GetCabbies()->GetCardCount(cabbie);
            return n;
        };
        const int64_t cardsBefore = cardsHeld();
        const BigInteger cashBefore = state->cash;
        popup->OnOpenTap();
        Ref<TrunkOpeningScreen> screen = OpeningScreen();
        EXPECT_EQ(cardsHeld() - cardsBefore, promisedCards);
        EXPECT_GE(state->cash - cashBefore, promisedCash);
        int shown = 0;
        for (Ref<ScratchCard> card : *screen->cards)
            if (card->get_gameObject()->get_activeSelf())
            {
                ++shown;
                EXPECT_NE(card->GetState(), 0) << "a shown card holds a reward";
            }
        EXPECT_GE(shown, 1);
    }
    EXPECT_EQ(m_Log.Count("holds no rewards"), 0);
    EXPECT_EQ(m_Log.Count("No trunk contents"), 0);
    EXPECT_EQ(m_Log.Count("No card factor"), 0);
}

// With the game's first district earning, a trunk's cash is drawn from its range of cash times
// and paid in piles rounded down to their leading digit: the details promise the least of it.
// Every opening of every type and offer gives at least the cash its details name.
TEST_F(GameTrunksTest, WithAnEarningDistrictEveryOpeningGivesAtLeastThePromisedCash)
{
    Ref<CabbieRecord> ann = Vantix::New<CabbieRecord>();
    ann->id = Str("ann");
    ann->assignedDistrict = Str("market");
    state->cabbies->Set(Str("ann"), ann);
    Ref<DistrictRecord> market = Vantix::New<DistrictRecord>();
    market->assignedCabbie = Str("ann");
    market->level = 14;
    state->districts->Set(Str("market"), market);
    // Level 14 earns 20 hundredths a second: the shortest cash time's 1200 pays a pile of 1000.
    ASSERT_GT(GameServices::Get()->GetDistricts()->GetIncomePerHour(), 3600.0 * 19) << "the market earns";

    const nlohmann::json trunks = nlohmann::json::parse(ReadFile(Data() / "Common/trunkSettings.json"));
    std::vector<std::pair<std::string, std::string>> types;
    for (const auto& [id, type] : trunks["trunkTypes"].items())
        types.emplace_back(id, type["nameKey"]);
    int openings = 0;
    for (const auto& [id, nameKey] : types)
        for (int round = 0; round < 12; ++round)
        {
            SCOPED_TRACE(id + " opening " + std::to_string(round));
            state->premium = BigInteger(1000);
            state->pendingTrunkTypes->Clear();
            state->pendingTrunkTypes->Add(Str(id.c_str()));
            Ref<TrunkDetailsPopup> popup = Open(id.c_str(), nameKey.c_str(), 0, 0);
            const std::string line = KitTest::TextOf(popup->cashText);
            const BigInteger promised(static_cast<int64_t>(std::llround(std::stod(line) * 100)));
            const BigInteger before = state->cash;
            popup->OnOpenTap();
            OpeningScreen();
            EXPECT_GE(state->cash - before, promised) << "promised " << line << ", given " << (state->cash - before).ToString();
            ++openings;
        }
    EXPECT_GE(openings, 24);
}
} // namespace
