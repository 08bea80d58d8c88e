// The cabbie collection: cards built six a frame behind the loading placeholder, numbered across
// the whole collection, culled against the viewport with their portrait claims following, the
// card's progress states, ownership arriving by message or on the next showing, a tap through
// the UI's event path opening the cabbie's selection, and the selection screen's frozen card.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/EconomyRecords.h"
#include "Game/Economy/PlayerState.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/UI/Screens/CabbieCollection.h"
#include "Game/UI/Screens/CabbieSelectionScreen.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Builds the collection screen by hand from nodes and drives it one Frame() at a time. A test
// records ownership with Own, calls Build or BuildAll, then compares the cards, the flow's
// variables and the image loader's claim counts. CardTemplate serves as the screen's prefab and,
// once switched on, as a single card with no collection around it.
class ScreenCollectionTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
        // Downtown lists ann and bo, harbour cy; five more unowned downtown cabbies make eight.
        Ref<GroupDefinition> downtown = data->GetGroupDefinitions()->Get(Str("downtown"));
        // Downtown then holds seven in list order: ann, bo, extra1 to extra5. With harbour's cy
        // that makes eight, so one full batch of six and a short one of two.
        for (int i = 1; i <= 5; ++i)
        {
            StringRef id = Vantix::Format("extra{0}", i);
            downtown->cabbieIds->Add(id);
            Ref<CabbieDefinition> def = Vantix::New<CabbieDefinition>();
            def->nameKey = id;
            data->GetCabbieDefinitions()->Set(id, def);
        }
        data->GetGroupDefinitions()->Get(Str("harbour"))->secondColor = ZE::Color(0, 0, 0, 1);
        Singleton<MasterDataManager>::GetInstance()->m_Names = Vantix::New<NameLookup>(data); // knows the new members
        Ref<Localization> texts = Singleton<Localization>::GetInstance();
        // Short patterns let the tests compare whole strings: one owned of eight reads 1/8, one
        // card of two reads 1 of 2.
        texts->m_Table->Set(Str(CabbieCollectionScreen::kCountKey), Str("{owned}/{total}"));
        texts->m_Table->Set(Str(CabbieCard::kCardsKey), Str("{cards} of {required}"));
        texts->m_Table->Set(Str(CabbieCard::kMaxKey), Str("MAX"));
    }
    void TearDown() override
    {
        screen = nullptr;
        ScreenFixture::TearDown();
    }
    // Puts a fresh record in place of any earlier one for the id, so a loop can call it again with
    // other numbers. Inside this class it hides the base fixture's Own, which takes a district.
    void Own(const char* id, int32_t level, int64_t cards)
    {
        Ref<CabbieRecord> r = Vantix::New<CabbieRecord>();
        r->id = Str(id);
        r->level = level;
        r->cardCount = cards;
        state->cabbies->Set(Str(id), r);
    }
    Ref<CabbieCard> CardTemplate()
    {
        // The fixture passes no callback, so the trigger counted in the tap test has to come from
        // the card's own wiring.
        Ref<ZE::UI::Button> button = ButtonCalling("card template", nullptr, nullptr);
        Ref<ZE::GameObject> go = button->get_gameObject();
        Ref<CabbieCard> card = go->AddComponent<CabbieCard>();
        go->AddComponent<ScrollToItem>();
        card->cardCanvasGroup = go->AddComponent<ZE::CanvasGroup>();
        card->nameText = Text("name", go);
        card->levelText = Text("level", go);
        card->cardsText = Text("cards", go);
        card->numberText = Text("number", go);
        card->progressObject = Node("progress", go);
        card->readyObject = Node("ready", go);
        // The card has two faces: the portrait root when owned, the overlay with the silhouette
        // when locked. Each has its own image and canvas group, and the art claim moves from one
        // image to the other when ownership changes.
        card->portraitRoot = Node("portrait root", go);
        card->portraitImage = With<ZE::UI::Image>("portrait", card->portraitRoot);
        card->lockedOverlay = Node("locked", go);
        card->silhouetteImage = With<ZE::UI::Image>("silhouette", card->lockedOverlay);
        card->ownedCanvasGroup = card->portraitRoot->AddComponent<ZE::CanvasGroup>();
        card->lockedCanvasGroup = card->lockedOverlay->AddComponent<ZE::CanvasGroup>();
        card->progressBar = With<SlidingFillBar>("bar", go);
        go->SetActive(false); // a template, as the prefab keeps it
        return card;
    }
    // The screen as its scene has it: a 100 x 100 viewport over three sections.
    void Build()
    {
        Ref<ZE::GameObject> root = Node("collection");
        // Kept in a field because the ownership test switches the shown state without deactivating
        // the object, two conditions the screen treats differently.
        shownRoot = root->AddComponent<ScreenRoot>();
        screen = root->AddComponent<CabbieCollectionScreen>();
        screen->screenRoot = shownRoot.Get();
        screen->cardPrefab = CardTemplate();
        screen->countText = Text("count", root);
        screen->scrollView = With<ZE::UI::ScrollRect>("scroll", root);
        screen->scrollView->set_enabled(false); // no canvas here to lay out; the screen reads and sets its position only
        screen->viewport = Node("viewport", screen->scrollView->get_gameObject());
        screen->content = Node("content", screen->viewport);
        screen->scrollView->SetContent(screen->content->get_transform().TryAs<ZE::RectTransform>());
        screen->sectionHeader1 = With<GroupBadge>("header 1", screen->content);
        screen->sectionContainer1 = Node("section 1", screen->content);
        screen->sectionHeader2 = With<GroupBadge>("header 2", screen->content);
        screen->sectionContainer2 = Node("section 2", screen->content);
        screen->sectionHeader3 = With<GroupBadge>("header 3", screen->content);
        screen->sectionContainer3 = Node("section 3", screen->content);
        screen->loadingPlaceholder = Node("loading", root);
        // Starts hidden, so finding it active after the first frame shows that the screen switched
        // it on.
        screen->loadingPlaceholder->SetActive(false);
    }
    int Built() { return screen->cards->Count(); }
    bool IsBuilt() { return flow->HasVariable(Str(CabbieCollectionScreen::kBuiltVariable)); }
    // Returns null when no card has that id yet, so callers ask only after the batch that holds it
    // was built.
    Ref<CabbieCard> Card(const char* id)
    {
        for (Ref<CabbieCard> c : *screen->cards)
            if (c->cabbieId->ToUTF8() == id)
                return c;
        return nullptr;
    }
    void BuildAll()
    {
        Build();
        // Eight cards need three frames: Start, then six, then two. The limit of five ends the
        // loop should the builder never finish.
        for (int i = 0; i < 5 && !IsBuilt(); ++i)
            Frame();
        ASSERT_TRUE(IsBuilt());
    }

    Vantix::Root<CabbieCollectionScreen> screen;
    Vantix::Root<ScreenRoot> shownRoot;
};

TEST_F(ScreenCollectionTest, CardsAreBuiltSixAFrameBehindThePlaceholder)
{
    Own("ann", 1, 0);
    Build();
    Frame(); // Start: the builder waits a frame
    EXPECT_EQ(Built(), 0);
    EXPECT_TRUE(screen->loadingPlaceholder->get_activeSelf()) << "shown while building";
    // The count is right while no card exists yet, so it cannot be taken from the built cards.
    EXPECT_EQ(TextOf(screen->countText), "1/8");
    Frame();
    EXPECT_EQ(Built(), 6);
    EXPECT_FALSE(IsBuilt());
    Frame();
    EXPECT_EQ(Built(), 8);
    EXPECT_TRUE(IsBuilt());
    Frame();
    // Asks the engine whether the object still lives; the field itself may go on pointing at an
    // object that was destroyed.
    EXPECT_FALSE(ZE::Object::OperatorBool(screen->loadingPlaceholder)) << "removed once every card exists";

    // Locked cards carry their place in the whole collection; cy opens the second section.
    EXPECT_TRUE(Card("ann")->owned);
    // Owned cards use up a place too: ann is first without being asked for a number, so bo is #2,
    // extra5 is 2 + 5 = #7, and cy goes on at #8 instead of starting again in its section.
    EXPECT_EQ(TextOf(Card("bo")->numberText), "#2");
    EXPECT_EQ(TextOf(Card("extra5")->numberText), "#7");
    EXPECT_EQ(TextOf(Card("cy")->numberText), "#8");
    EXPECT_EQ(Card("cy")->get_transform()->get_parent().Get(), screen->sectionContainer2->get_transform().Get());
    EXPECT_TRUE(Card("bo")->get_enabled()) << "shown";
    EXPECT_TRUE(Card("bo")->numberText->get_enabled()) << "a shown locked card shows its number";
    EXPECT_TRUE(Card("ann")->nameText->get_enabled());
}

TEST_F(ScreenCollectionTest, OnlyCardsOverlappingTheViewportHoldTheirPortraits)
{
    Own("ann", 1, 0);
    BuildAll();
    Frame();
    Ref<CabbieCard> ann = Card("ann");
    Ref<CabbieCard> bo = Card("bo");
    EXPECT_TRUE(ann->get_enabled());
    EXPECT_TRUE(ann->imageClaimed);
    const std::string path = ImageLoader::CabbieArtPath(Str("ann"))->ToUTF8();
    // Taken as a starting value, so the later check asks for exactly one holder fewer and does not
    // depend on how many there were.
    const int32_t holders = ImageLoader::WaitingCount(Str(path.c_str()));
    EXPECT_GE(holders, 1);

    // Ann scrolled far below the viewport: hidden, her portrait released; bo stays.
    ann->get_transform()->set_position(ZE::Vector3(0, -5000, 0));
    // Moving a card does not change the scroll position, so the pass has to be forced with true.
    // The call with false further down finds the same scroll position and leaves ann hidden
    // although she is back in view.
    screen->RefreshCulling(true);
    EXPECT_FALSE(ann->get_enabled());
    EXPECT_FALSE(ann->imageClaimed);
    EXPECT_EQ(ImageLoader::WaitingCount(Str(path.c_str())), holders - 1);
    EXPECT_TRUE(bo->get_enabled());
    ann->get_transform()->set_position(ZE::Vector3(0, 0, 0));
    screen->RefreshCulling(false);
    EXPECT_FALSE(ann->get_enabled()) << "the scroll position did not change: nothing is culled";
    screen->RefreshCulling(true);
    EXPECT_TRUE(ann->imageClaimed);

    // Hiding the screen hides every card and releases every claim.
    screen->get_gameObject()->SetActive(false);
    // Ann's claim was taken again just above, so the loop checks a real release and not only cards
    // that held nothing.
    for (Ref<CabbieCard> c : *screen->cards)
        EXPECT_FALSE(c->imageClaimed) << c->cabbieId->ToUTF8();
}

TEST_F(ScreenCollectionTest, TheCardsProgressFollowsCardsCashAndLevel)
{
    // Level 1 asks for 2 cards and 500 cash. One card fails on cards; two cards with 499 fail on
    // cash though the text already reads 2 of 2; two with 500 pass, so both limits are inclusive.
    // At level 3 there is nothing left to reach, and 9 cards with a million in cash still give MAX
    // and no level-up.
    struct Case
    {
        const char* what;
        int32_t level;
        int64_t cards;
        int64_t cash;
        const char* text;
        bool ready;
        bool canLevelUp;
    } cases[] = {
        {"cards short", 1, 1, 1000, "1 of 2", false, false},
        {"cash short", 1, 2, 499, "2 of 2", false, false},
        {"ready", 1, 2, 500, "2 of 2", true, true},
        {"maximum level", 3, 9, 1000000, "MAX", false, false},
    };
    for (const Case& c : cases)
    {
        Own("ann", c.level, c.cards);
        state->cash = BigInteger(c.cash);
        Ref<CabbieCard> card = CardTemplate();
        card->get_gameObject()->SetActive(true);
        // No collection screen builds this card, so the test makes the call itself before the card
        // is set up.
        card->CollectBehaviourLists();
        card->SetupOwned(Str("ann"));
        EXPECT_EQ(TextOf(card->cardsText), c.text) << c.what;
        EXPECT_EQ(card->readyObject->get_activeSelf(), c.ready) << c.what;
        // Progress and ready marker exclude each other: exactly one of the two is active in each
        // case.
        EXPECT_EQ(card->progressObject->get_activeSelf(), !c.ready) << c.what;
        EXPECT_EQ(card->CanLevelUp(), c.canLevelUp) << c.what;
    }
}

TEST_F(ScreenCollectionTest, OwnershipArrivesByMessageWhileShownAndOnTheNextShowingOtherwise)
{
    BuildAll();
    Frame();
    shownRoot->SetShown(false);
    Own("bo", 1, 0);
    // The record is already in the state at this point, so a card that stays locked shows that the
    // message was dropped, not that the data was late.
    screen->CabbieAcquired(Str("bo").As<System::Object>());
    EXPECT_FALSE(Card("bo")->owned) << "ignored while the screen is hidden";
    screen->get_gameObject()->SetActive(false);
    shownRoot->SetShown(true);
    // Bo's message was dropped and is not sent again, so only the refresh on enabling can turn the
    // card. The root is marked as shown before that.
    screen->get_gameObject()->SetActive(true);
    EXPECT_TRUE(Card("bo")->owned) << "the next showing refreshes ownership";
    EXPECT_EQ(TextOf(screen->countText), "1/8");

    Own("cy", 1, 0);
    Ref<CabbieCard> cy = Card("cy");
    ASSERT_TRUE(cy->imageClaimed) << "the shown locked face holds its picture";
    screen->CabbieAcquired(Str("cy").As<System::Object>());
    EXPECT_TRUE(cy->owned);
    EXPECT_EQ(TextOf(screen->countText), "2/8");
    // The shown card lets go of the silhouette's claim and claims its portrait at once.
    const StringRef path = ImageLoader::CabbieArtPath(Str("cy"));
    EXPECT_TRUE(cy->imageClaimed);
    EXPECT_EQ(cy->claimedImage.Get(), cy->portraitImage.Get());
    // A silhouette claim left behind would make this 2, because both faces use the same art path.
    EXPECT_EQ(ImageLoader::WaitingCount(path), 1) << "one claim, the portrait's";
    EXPECT_TRUE(cy->nameText->get_enabled()) << "the owned face's behaviours run";
    cy->SetVisible(false);
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("cy"))), 0);
}

TEST_F(ScreenCollectionTest, ATapOpensTheCabbiesSelection)
{
    BuildAll();
    Frame();
    ASSERT_TRUE(Tap(Card("cy").Get()));
    // The id travels as a plain object in the flow's variables and has to be cast back to a
    // string. The selection test below fills the same two variables by hand to play the opener.
    EXPECT_EQ(flow->GetVariable(Str(ScreenNames::kCabbieIdVariable)).As<System::String>()->ToUTF8(), "cy");
    EXPECT_TRUE(flow->GetVariableBool(Str(ScreenNames::kSelectionSourceVariable)));
    EXPECT_EQ(Fired(ScreenNames::kOpenCabbieSelectionTrigger), 1);
}

// The selection screen shows the cabbie its opener names, owned and frozen; opened again for
// another cabbie, it moves its portrait claim over.
TEST_F(ScreenCollectionTest, TheSelectionScreenShowsTheNamedCabbieOwnedAndFrozen)
{
    Own("cy", 2, 1);
    Own("ann", 1, 0);
    // Both variables are set before the screen has its first frame, since that is when it picks up
    // the cabbie and the source.
    flow->SetVariable(Str(ScreenNames::kCabbieIdVariable), Str("cy").As<System::Object>());
    flow->SetVariableBool(Str(ScreenNames::kSelectionSourceVariable), true);
    Ref<ZE::GameObject> root = Node("selection");
    Vantix::Root<CabbieSelectionScreen> selection(root->AddComponent<CabbieSelectionScreen>());
    Ref<CabbieCard> card = CardTemplate();
    // Under the screen's root the card goes off and on together with it, which the second showing
    // below relies on.
    card->get_transform()->SetParent(root->get_transform());
    card->get_gameObject()->SetActive(true);
    selection->card = card;
    Frame();

    ASSERT_NE(selection->cabbieId.Get(), nullptr);
    EXPECT_EQ(selection->cabbieId->ToUTF8(), "cy");
    EXPECT_TRUE(selection->fromCollection);
    EXPECT_EQ(selection->definition.Get(), Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(Str("cy")).Get());
    ASSERT_NE(selection->handle.Get(), nullptr);
    EXPECT_EQ(selection->handle->GetLevel(), 2);
    EXPECT_EQ(card->GetCabbieId()->ToUTF8(), "cy");
    EXPECT_TRUE(card->owned);
    EXPECT_TRUE(card->frozen);
    // Frozen means a finished picture: the bar is full whatever cy's single card would give, and
    // the count and the ready marker are off.
    EXPECT_FLOAT_EQ(card->progressBar->GetFill(), 1.0f);
    EXPECT_FALSE(card->cardsText->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(card->readyObject->get_activeSelf());
    EXPECT_TRUE(card->progressObject->get_activeSelf());
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("cy"))), 1) << "the portrait is claimed";
    Tap(card.Get());
    EXPECT_EQ(Fired(ScreenNames::kOpenCabbieSelectionTrigger), 0) << "a still picture: its tap would open the screen again";

    flow->SetVariable(Str(ScreenNames::kCabbieIdVariable), Str("ann").As<System::Object>());
    flow->SetVariableBool(Str(ScreenNames::kSelectionSourceVariable), false);
    // Off and on again counts as a new showing, so the variables must be changed first. Afterwards
    // cy's count is 0 and ann's is 1: the old claim was given back, not just joined by a second
    // one.
    root->SetActive(false);
    root->SetActive(true);
    EXPECT_EQ(card->GetCabbieId()->ToUTF8(), "ann");
    EXPECT_FALSE(selection->fromCollection);
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("cy"))), 0);
    EXPECT_EQ(ImageLoader::WaitingCount(ImageLoader::CabbieArtPath(Str("ann"))), 1);
}
} // namespace
