// The cabbie card: what it shows of a cabbie, its level-up paid with cash and cards, and browsing
// through the owned cabbies in group order.
#include <functional>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/CabbieCardView.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/Transform.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Builds a cabbie card by hand from its parts, drives it through its tap handlers and reads the
// result back from its texts and sprites and from the player state. SetUp puts the localisation, a
// recording graphics device, an empty resource manager and the image loader in place, and
// Documents() supplies the cabbies, their perks and the group they browse in. Card() writes the
// flow variables, wires the card while it is disabled and then enables it, so a test sets the
// cards, cash and level it needs before calling it. Own() and the shared state are the input side,
// and Held() reads the image loader's claims.
class CabbieCardTest : public KitTest::KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        // The texts come from the source tree's own localisation folder, so an expected word such
        // as "Market bonus", which no test document spells out, depends on the English texts
        // there.
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        // The portraits load through the image loader from the (empty) resources.
        SetGfxDevice(&Device());
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        // The registry outlives the test, which is why TearDown sets this slot back to null.
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
    }
    void TearDown() override
    {
        // The teardown runs from the users down to what they use: the preload manager goes while
        // the resource manager and the device are still set, and the fixture drops its own hold on
        // the loader before the loader is reset. The base fixture comes last, as it came first in
        // SetUp.
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        loader = nullptr;
        ImageLoader::ResetForTests();
        SetGfxDevice(nullptr);
        KitFixture::TearDown();
    }
    static RecordingGfxDevice& Device()
    {
        // Allocated once, shared by the tests of this fixture and never deleted, so no destructor
        // runs at program exit. Whatever the device has recorded carries over from one test to the
        // next.
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    // Three cabbies of one group in the order ann, bo, cy. A level-up from 1 takes 2 cards and
    // 5.00 (500 hundredths), from 2 takes 5 cards and 25.00; level 3 is the last.
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        // Their first perks: ann's has a badge label, bo's curve has none, cy's is not in the
        // tables. bo's back portrait is tinted.
        const struct
        {
            const char* id;
            // A piece of JSON pasted in after a comma and before the closing brace, so it has to
            // be one or more complete members without braces of their own.
            const char* extra;
        } cabbies[] = {{"ann", R"("tags": ["market", "piers"], "imageOffsets": [4, 6, 10, 20])"},
                       {"bo", R"("tags": ["piers"], "secondColor": [0.2, 0.4, 0.6, 1])"},
                       {"cy", R"("tags": ["nowhere"])"}};
        // Entry 0 of cardsRequired and levelUpCosts pays for the step from level 1 to 2 and entry
        // 1 for the step from 2 to 3. That is why these lists have two entries while levelValues
        // has three.
        for (const auto& c : cabbies)
            docs.Add("cabbieDefinitions", c.id,
                     std::string(R"({"nameKey": "cabbie.)") + c.id +
                         R"(", "levelValues": [1.0, 1.2, 1.5], "cardsRequired": [2, 5], "levelUpCosts": ["500", "2500"], "rarity": "Rare", "artName": "art_)" +
                         c.id + R"(", )" +
                         c.extra + "}");
        // The badge takes its label from thirdLabel. The piers curve has a firstLabel instead,
        // which does not count, so bo's badge stays hidden although its curve exists.
        docs.Add("Common", "levelCurveTables", R"({"tagRecords": {
            "market": {"values": [0.1], "thirdLabel": "market_badge", "nameKey": "curve.market.name"},
            "piers": {"values": [2], "firstLabel": "x", "nameKey": "curve.piers.name"}}})");
        docs.Add("groupDefinitions", "downtown", R"({"nameKey": "group.downtown", "cabbieIds": ["ann", "bo", "cy"]})");
        // The cards browse in the order of the settings' group list.
        docs.Add("Common", "orderSettings", R"({"orderedIds": ["downtown"], "groupIds": ["downtown"]})");
        return docs;
    }
    // Cards add up over calls: Own("ann", 1) twice leaves 2. The first call also makes the cabbie
    // owned, at level 1, so a test that wants a fresh count clears state->cabbies first.
    void Own(const char* id, int cards) { GameServices::Get()->GetCabbies()->AddCards(Str(id), cards); }
    // Counts the claims waiting on the cabbie's art path: 1 means the card holds the picture once,
    // 0 that it has let it go.
    static int Held(const char* id) { return ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str(id))); }
    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
    Ref<CabbieHandle> Ann() { return GameServices::Get()->GetCabbieHandle(Str("ann")); }
    Ref<TextKit::KitUiText> Text(const char* name) { return Add<TextKit::KitUiText>(MakeGameObject(name)); }
    Zavel::GameObject* MakeRect(const char* name)
    {
        Zavel::GameObject* go = static_cast<Zavel::GameObject*>(MakeObject(Zavel::GameObject::kClassID));
        go->SetName(name);
        // The RectTransform goes on before the object is activated. The bar's fill is later read
        // as a RectTransform, so it is made here and not with MakeGameObject.
        go->AddComponentInternal(*static_cast<::RectTransform*>(MakeObject(::RectTransform::kClassID)));
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        return go;
    }
    static Ref<ZE::Sprite> NewSprite() { return ZE::Sprite::Create(ZE::Texture2D::Create(2, 2), ZE::Rect(0, 0, 2, 2), ZE::Vector2(0.5f, 0.5f)); }
    // `before` runs on the card's settings before it starts.
    Ref<CabbieCardView> Card(const char* id, bool browsing = false, const std::function<void(Ref<CabbieCardView>)>& before = {})
    {
        // The card learns which cabbie to show, and whether to browse, from these two flow
        // variables. Both are written on each call, so a second card in the same test does not
        // inherit the first one's settings.
        Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
        flow->SetVariable(Str(CabbieCardView::kCabbieVariable), Str(id).As<System::Object>());
        flow->SetVariableBool(Str(CabbieCardView::kBrowsingVariable), browsing);
        // Added disabled, so that the fields below and the `before` hook are in place by the time
        // the card starts. Enabling it earlier would let it start with empty fields.
        Ref<CabbieCardView> card = Add<CabbieCardView>(MakeGameObject("card"), false);
        card->levelText = Text("level");
        card->cardsText = Text("cards");
        card->costText = Text("cost");
        // A known colour with red 0, which the level-up test reads back to see that an affordable
        // price was not recoloured.
        card->costText->SetColor(ZE::Color(0, 0, 0, 1));
        card->costLabelText = Text("cost label");
        card->rarityText = Text("rarity");
        card->upgradeButton = Add<ZE::UI::Button>(MakeGameObject("upgrade")).As<ZE::UI::Selectable>();
        card->previousButton = Add<ZE::UI::Button>(MakeGameObject("previous")).As<ZE::UI::Selectable>();
        card->nextButton = Add<ZE::UI::Button>(MakeGameObject("next")).As<ZE::UI::Selectable>();
        card->maxLevelObject = ZE::GameObject::Create(Str("max level"));
        card->amountDisplay = Add<AmountDisplay>(MakeGameObject("amount"));
        card->amountDisplay->amountText = Text("amount text");
        card->cardsBar = Add<FillBar>(MakeRect("bar"));
        card->cardsBar->fill = Wrapper<ZE::GameObject>(MakeRect("fill"))->get_transform().As<ZE::RectTransform>();
        card->frontPortrait = Add<ZE::UI::Image>(MakeGameObject("front"));
        // A place away from the origin, so that the portrait test can tell an offset added to it
        // from one that replaces it.
        card->frontPortrait->get_transform()->set_localPosition(ZE::Vector3(100, 50, 0));
        card->backPortrait = Add<ZE::UI::Image>(MakeGameObject("back"));
        card->backPortrait->SetColor(ZE::Color(1, 1, 1, 1));
        card->placeholderSprite = NewSprite();
        card->perkBadge = Add<PerkBadge>(MakeGameObject("badge"));
        card->perkBadge->image = Add<ZE::UI::Image>(MakeGameObject("badge image"));
        card->perkBadge->labelText = Text("badge label");
        // Four tiles are more than the 2 cards of the first level-up, so a test sees tiles that
        // are dealt and tiles that stay hidden.
        card->cardTiles = System::Array<Ref<CabbieTile>>::New(4);
        for (int32_t i = 0; i < 4; ++i)
        {
            Ref<CabbieTile> tile = Add<CabbieTile>(MakeGameObject("tile"));
            tile->levelText = Text("tile level");
            tile->canvasGroup = tile->get_gameObject()->AddComponent<ZE::CanvasGroup>();
            // A value the card does not start from by itself: when a test later reads 1, the card
            // must have written it.
            tile->canvasGroup->set_alpha(0.25f);
            (*card->cardTiles)[i] = tile;
        }
        if (before)
            before(card);
        card->set_enabled(true);
        // One frame lets the enabled card start and draw before the test looks at it.
        KitFrame();
        return card;
    }
};

// Both stocks begin above the price, so the remainders show how much was taken: 3 cards less 2
// leave 1, and 600 less 500 leave 100.
TEST_F(CabbieCardTest, ALevelUpSpendsTheCostAndTheCardsAndRedrawsOnceItHasPlayed)
{
    Own("ann", 3);
    state->cash = Vantix::BigInteger(600);
    Ref<CabbieCardView> card = Card("ann");
    // Position 0 means that the text begins with the held count; what follows it is left open, so
    // the check does not tie down the wording.
    EXPECT_EQ(card->cardsText->get_text()->ToUTF8().find("3"), 0u) << card->cardsText->get_text()->ToUTF8();
    EXPECT_EQ(card->rarityText->get_text()->ToUTF8(), "Rare");
    EXPECT_EQ(card->costText->GetColor().r, 0.0f) << "affordable: the cost keeps its own colour";
    // Copied out as a string, because the label itself is rewritten by the level-up.
    const std::string levelBefore = card->levelText->get_text()->ToUTF8();

    // No animator plays the level-up here (the selection screen's content does: its end event
    // is checked with the screens' animations), so nothing would end it: the card redraws at once.
    card->OnUpgradeTap();
    EXPECT_EQ(state->cash, Vantix::BigInteger(100)) << "600 - 500";
    EXPECT_EQ(Ann()->GetCardCount(), 1) << "3 - 2";
    EXPECT_EQ(Ann()->GetLevel(), 2);
    EXPECT_NE(card->levelText->get_text()->ToUTF8(), levelBefore);
    EXPECT_EQ(card->cardsText->get_text()->ToUTF8().find("1"), 0u) << "1 of the 5 the next level needs";
    // At level 2 the next step takes 5 cards and 1 is left, so the bar stands at 1 / 5 = 0.2.
    EXPECT_FLOAT_EQ(card->cardsBar->GetFill(), 0.2f);
    card->Refresh();
    EXPECT_NE(card->levelText->get_text()->ToUTF8(), levelBefore) << "not left busy";
}

TEST_F(CabbieCardTest, ALevelUpIsRefusedWithoutTheCashOrTheCards)
{
    struct Case
    {
        int cards;
        int cash;
    };
    // Each case fails one condition and meets the other: 2 cards suffice but 499 is one below 500,
    // then 5000 covers the price but 1 card is one short of 2.
    for (const Case c : {Case{2, 499}, Case{1, 5000}})
    {
        // Without this the second case would hold 2 + 1 = 3 cards, and with 5000 in cash the
        // level-up would go through.
        state->cabbies->Clear();
        Own("ann", c.cards);
        state->cash = Vantix::BigInteger(c.cash);
        Ref<CabbieCardView> card = Card("ann");
        // The card shortage has a colour of its own, shown even though 5000 would cover the price;
        // the other colour marks a price the cash does not reach.
        if (c.cards >= 2)
            EXPECT_EQ(card->costText->GetColor(), card->cannotAffordColor) << "cards enough, cash one short";
        else
            EXPECT_EQ(card->costText->GetColor(), card->noCardsCostColor);
        card->OnUpgradeTap();
        EXPECT_EQ(Ann()->GetLevel(), 1) << c.cards << " cards, " << c.cash;
        if (c.cards >= 2)
        {
            // The expected text comes from the game's own money formatter, so the check compares
            // the amount and does not spell out separators or signs.
            EXPECT_EQ(card->amountDisplay->amountText->get_text()->ToUTF8(),
                      Singleton<Localization>::GetInstance()->FormatMoney(Vantix::BigInteger(500), 7, 2, 3)->ToUTF8())
                << "the cash hint names the price";
        }
        else
        {
            EXPECT_EQ(card->amountDisplay->amountText->get_text()->ToUTF8(), "") << "short of cards: no price";
        }
        // A refusal must leave both stocks whole, whichever of the two was short.
        EXPECT_EQ(state->cash, Vantix::BigInteger(c.cash));
        EXPECT_EQ(Ann()->GetCardCount(), c.cards);
    }
}

TEST_F(CabbieCardTest, ARarityOutsideTheThreeRanksClearsTheLabelWithAWarning)
{
    Own("ann", 1);
    // The loaded definition is changed in place, and before the card exists, because the card
    // draws the rarity when it starts. The number 7 lies outside the enum's ranks.
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(Str("ann"))->rarity = static_cast<CabbieRarity>(7);
    // The label begins with a word in it, so an empty text afterwards proves that the card cleared
    // it and did not merely leave it alone.
    Ref<CabbieCardView> card = Card("ann", false, [](Ref<CabbieCardView> c) { c->rarityText->SetText(Str("Rare")); });
    EXPECT_EQ(KitTest::TextOf(card->rarityText), "");
    EXPECT_EQ(m_Log.Count("The cabbie definition ann has no known rarity"), 1);
}

TEST_F(CabbieCardTest, AtTheLastLevelTheUpgradeButtonGivesWayToTheMaxLevelMark)
{
    Own("ann", 7);
    // The level is written straight into the player state, which saves paying for two level-ups.
    // The 7 cards stay unspent.
    state->cabbies->Get(Str("ann"))->level = 3;
    Ref<CabbieCardView> card = Card("ann");
    EXPECT_FALSE(card->upgradeButton->get_gameObject()->get_activeSelf());
    EXPECT_TRUE(card->maxLevelObject->get_activeSelf());
    EXPECT_EQ(card->cardsText->get_text()->ToUTF8().find("7"), 0u);
    // 7 / 1 would be 7, so this also checks that the bar stops at full.
    EXPECT_FLOAT_EQ(card->cardsBar->GetFill(), 1.0f) << "7 of the 1 a last level counts";
    // The handler is called past the hidden button, so it has to hold the level at 3 by itself.
    card->OnUpgradeTap();
    EXPECT_EQ(Ann()->GetLevel(), 3);
}

// Owning ann and cy but not bo leaves a gap in the middle of the group, so one step in either
// direction has to jump over it.
TEST_F(CabbieCardTest, BrowsingWalksTheOwnedCabbiesInGroupOrder)
{
    Own("ann", 1);
    Own("cy", 1);
    Ref<CabbieCardView> card = Card("ann", true);
    EXPECT_TRUE(card->nextButton->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(card->previousButton->GetInteractable()) << "the first owned cabbie";
    EXPECT_TRUE(card->nextButton->GetInteractable());
    card->OnNextTap();
    EXPECT_EQ(card->GetCabbieId()->ToUTF8(), "cy") << "bo is not owned";
    EXPECT_FALSE(card->nextButton->GetInteractable());
    // A tap at the end of the list stays on cy; browsing does not wrap round to ann.
    card->OnNextTap();
    EXPECT_EQ(card->GetCabbieId()->ToUTF8(), "cy");
    card->OnPreviousTap();
    EXPECT_EQ(card->GetCabbieId()->ToUTF8(), "ann");
    EXPECT_EQ(Singleton<FlowController>::GetInstance()->GetVariable(Str(CabbieCardView::kCabbieVariable)).As<System::String>()->ToUTF8(), "ann")
        << "the screen comes back to the cabbie shown last";

    // The group lists bo, but the player does not own it, so it has no place among the owned
    // cabbies and neither arrow has anywhere to go.
    Ref<CabbieCardView> stranger = Card("bo", true);
    EXPECT_EQ(m_Log.Count("The cabbie bo is not owned"), 1);
    EXPECT_FALSE(stranger->previousButton->GetInteractable());
    EXPECT_FALSE(stranger->nextButton->GetInteractable());
}

// A refusal's hint speaks of the cabbie it was shown for: the arrows move on without it.
TEST_F(CabbieCardTest, BrowsingOnTakesARefusalsHintAway)
{
    Own("ann", 1);
    Own("cy", 1);
    // Card() leaves both hint groups unset, and the refusal test above taps without them, so they
    // are optional to the card. They are wired here because their alpha is what this test reads.
    Ref<CabbieCardView> card = Card("ann", true, [this](Ref<CabbieCardView> c) {
        c->cardsHintGroup = Wrapper<ZE::GameObject>(MakeGameObject("cards hint"))->AddComponent<ZE::CanvasGroup>();
        c->cashHintGroup = Wrapper<ZE::GameObject>(MakeGameObject("cash hint"))->AddComponent<ZE::CanvasGroup>();
    });
    card->OnUpgradeTap(); // one card of the two the level needs
    // An assertion, because the zero expected after the next tap would prove nothing if the hint
    // had never come up.
    ASSERT_EQ(card->cardsHintGroup->get_alpha(), 1.0f) << "Collect more cards first";
    card->OnNextTap();
    EXPECT_EQ(card->cardsHintGroup->get_alpha(), 0.0f);
    EXPECT_EQ(card->cashHintGroup->get_alpha(), 0.0f);
}

// The three cabbies cover the three outcomes: a curve with a badge label, a curve without one, and
// a perk that has no curve at all.
TEST_F(CabbieCardTest, TheBadgeShowsTheFirstPerkWhenItsCurveHasABadgeLabel)
{
    const struct
    {
        const char* id;
        const char* curve; // nullptr: the badge stays hidden
        const char* label;
    } cases[] = {{"ann", "market", "Market bonus"}, {"bo", nullptr, ""}, {"cy", nullptr, ""}};
    for (const auto& c : cases)
    {
        Own(c.id, 1);
        Ref<CabbieCardView> card = Card(c.id);
        EXPECT_EQ(card->perkBadge->get_gameObject()->get_activeSelf(), c.curve != nullptr) << c.id;
        if (c.curve != nullptr)
        {
            EXPECT_EQ(card->perkBadge->GetCurveId()->ToUTF8(), c.curve) << "the first of ann's two perks";
            EXPECT_EQ(KitTest::TextOf(card->perkBadge->labelText), c.label);
        }
    }
}

TEST_F(CabbieCardTest, ThePortraitsWaitBehindThePlaceholderAndTheCardHoldsThePictureOnce)
{
    Own("ann", 1);
    Own("bo", 1);
    Ref<CabbieCardView> card = Card("ann", true);
    for (Ref<ZE::UI::Image> portrait : {card->frontPortrait, card->backPortrait})
    {
        EXPECT_EQ(portrait->GetSprite().Get(), card->placeholderSprite.Get());
        EXPECT_EQ(portrait->GetColor().a, 0.0f) << "hidden until loaded";
    }
    // The front portrait moves from its place by the first offset, the back one sits at the sum.
    EXPECT_EQ(card->frontPortrait->get_transform()->get_localPosition(), ZE::Vector3(104, 56, 0));
    // ann's offsets are 4, 6, 10, 20. The front portrait lands at 100 + 4 and 50 + 6, the back one
    // at 4 + 10 and 6 + 20.
    EXPECT_EQ(card->backPortrait->get_transform()->get_localPosition(), ZE::Vector3(14, 26, 0));
    EXPECT_EQ(Held("ann"), 1) << "one claim for both portraits";

    // The resources are empty, so the test calls the loaded handlers itself. They are what turns
    // the hidden portraits opaque.
    card->OnFrontPortraitLoaded(card->frontPortrait);
    card->OnBackPortraitLoaded(card->backPortrait);
    EXPECT_EQ(card->frontPortrait->GetColor().a, 1.0f);
    EXPECT_EQ(card->backPortrait->GetColor(), ZE::Color(1, 1, 1, 1)) << "no tint: its own colour, opaque";

    card->ShowCabbie(Str("ann"));
    EXPECT_EQ(Held("ann"), 1) << "showing the same cabbie again keeps its picture";
    // Moving on has to drop ann's claim as well as take bo's; otherwise the loader would go on
    // holding pictures of cabbies no longer shown.
    card->OnNextTap();
    ASSERT_EQ(card->GetCabbieId()->ToUTF8(), "bo");
    EXPECT_EQ(Held("ann"), 0);
    EXPECT_EQ(Held("bo"), 1);
    card->OnBackPortraitLoaded(card->backPortrait);
    EXPECT_EQ(card->backPortrait->GetColor(), ZE::Color(0.2f, 0.4f, 0.6f, 1)) << "bo's back tint";
    card->OnCloseTap();
    EXPECT_EQ(Held("bo"), 0);

    // The managed reference still points at the card after its object is destroyed, so a late
    // picture can still reach the handler. It has to log the error and leave the portrait alone.
    ZE::Object::DestroyImmediate(card->get_gameObject().As<ZE::Object>());
    card->OnBackPortraitLoaded(card->backPortrait);
    EXPECT_EQ(m_Log.Count(CabbieCardView::kLostCardError), 1) << "a picture for a card that went away";
}

TEST_F(CabbieCardTest, TheTilesShowTheCabbieAndALevelUpDealsOnePerCardItTakes)
{
    // Exactly the 2 cards the step takes, so the number of tiles dealt equals the number of cards
    // spent.
    Own("ann", 2);
    state->cash = Vantix::BigInteger(600);
    Ref<CabbieCardView> card = Card("ann");
    for (Ref<CabbieTile> tile : *card->cardTiles)
    {
        EXPECT_EQ(tile->GetCabbieId()->ToUTF8(), "ann");
        EXPECT_EQ(tile->canvasGroup->get_alpha(), 1.0f) << "shown whole";
        EXPECT_EQ(KitTest::TextOf(tile->levelText), KitTest::TextOf(card->levelText));
    }
    // Taken before the tap: the tiles must go on showing this level while the card itself moves to
    // the next.
    const std::string levelOne = KitTest::TextOf(card->levelText);
    card->OnUpgradeTap();
    ASSERT_EQ(Ann()->GetLevel(), 2);
    for (int32_t j = 0; j < card->cardTiles->Length(); ++j)
    {
        // With four tiles and a cost of 2, tiles 0 and 1 are active, 2 and 3 are not. The level
        // text is checked on the hidden ones too.
        EXPECT_EQ((*card->cardTiles)[j]->get_gameObject()->get_activeSelf(), j < 2) << "tile " << j << " of a two-card level";
        EXPECT_EQ(KitTest::TextOf((*card->cardTiles)[j]->levelText), levelOne) << "the tiles show the level the cards were spent on";
    }
}

// Short of cards, the upgrade button shows its disabled sprite in every state; enough cards give
// it its own sprites back. A button without a disabled sprite keeps its own rather than none.
TEST_F(CabbieCardTest, TheUpgradeButtonWearsItsDisabledSpriteUntilTheCardsSuffice)
{
    for (const bool hasDisabled : {true, false})
    {
        // The first pass ends with 2 cards. Kept, they would make 3 here, and the second pass
        // would never see the button short of cards.
        state->cabbies->Clear();
        Own("ann", 1); // the next level takes 2
        // Separate sprite objects, so that comparing pointers tells exactly which one the button
        // wears.
        Ref<ZE::Sprite> own = NewSprite(), highlighted = NewSprite(), pressed = NewSprite();
        Ref<ZE::Sprite> disabled = hasDisabled ? NewSprite() : Ref<ZE::Sprite>();
        Ref<ZE::UI::Image> image;
        // The sprites go on before the card starts, because the card swaps them as soon as it
        // finds the cards short and must know the button's own ones to give them back.
        Ref<CabbieCardView> card = Card("ann", false, [&](Ref<CabbieCardView> c) {
            image = Add<ZE::UI::Image>(MakeGameObject("upgrade image"));
            image->SetSprite(own);
            c->upgradeButton->SetHighlightImage(image);
            ZE::UI::StateSprites states;
            states.highlightedSprite = highlighted;
            states.pressedSprite = pressed;
            states.disabledSprite = disabled;
            c->upgradeButton->SetSpriteState(states);
        });
        const ZE::Sprite* shortOfCards = hasDisabled ? disabled.Get() : own.Get();
        EXPECT_EQ(image->GetSprite().Get(), shortOfCards) << (hasDisabled ? "with" : "without") << " a disabled sprite";
        // The pressed state is replaced along with the image, so a press does not make the button
        // look usable. Without a disabled sprite it keeps its own pressed one.
        EXPECT_EQ(card->upgradeButton->GetSpriteState().pressedSprite.Get(), hasDisabled ? disabled.Get() : pressed.Get());

        // 1 + 1 = 2 cards, just what the level takes; the refresh then has to restore the sprites.
        Own("ann", 1);
        card->Refresh();
        EXPECT_EQ(image->GetSprite().Get(), own.Get()) << "cards enough";
        const ZE::UI::StateSprites states = card->upgradeButton->GetSpriteState();
        EXPECT_EQ(states.highlightedSprite.Get(), highlighted.Get());
        EXPECT_EQ(states.pressedSprite.Get(), pressed.Get());
        EXPECT_EQ(states.disabledSprite.Get(), disabled.Get());
    }
}
} // namespace
