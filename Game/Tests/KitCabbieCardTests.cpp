// The cabbie card: what it shows of a cabbie, its level-up paid with cash and cards, and browsing
// through the owned cabbies in group order.
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/CabbieCardView.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Game/MasterData/MasterDataManager.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class CabbieCardTest : public KitTest::KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
    }
    // Three cabbies of one group in the order ann, bo, cy. A level-up from 1 takes 2 cards and
    // 5.00 (500 hundredths), from 2 takes 5 cards and 25.00; level 3 is the last.
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        for (const char* id : {"ann", "bo", "cy"})
            docs.Add("cabbieDefinitions", id,
                     std::string(R"({"nameKey": "cabbie.)") + id +
                         R"(", "levelValues": [1.0, 1.2, 1.5], "cardsRequired": [2, 5], "levelUpCosts": ["500", "2500"], "rarity": "Rare"})");
        docs.Add("groupDefinitions", "downtown", R"({"nameKey": "group.downtown", "cabbieIds": ["ann", "bo", "cy"]})");
        // The cards browse in the order of the settings' group list.
        docs.Add("Common", "orderSettings", R"({"orderedIds": ["downtown"], "groupIds": ["downtown"]})");
        return docs;
    }
    void Own(const char* id, int cards) { GameServices::Get()->GetCabbies()->AddCards(Str(id), cards); }
    Ref<CabbieHandle> Ann() { return GameServices::Get()->GetCabbieHandle(Str("ann")); }
    Ref<TextKit::KitUiText> Text(const char* name) { return Add<TextKit::KitUiText>(MakeGameObject(name)); }
    Ref<CabbieCardView> Card(const char* id, bool browsing = false)
    {
        Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
        flow->SetVariable(Str(CabbieCardView::kCabbieVariable), Str(id).As<System::Object>());
        flow->SetVariableBool(Str(CabbieCardView::kBrowsingVariable), browsing);
        Ref<CabbieCardView> card = Add<CabbieCardView>(MakeGameObject("card"), false);
        card->levelText = Text("level");
        card->cardsText = Text("cards");
        card->costText = Text("cost");
        card->costText->SetColor(ZE::Color(0, 0, 0, 1));
        card->costLabelText = Text("cost label");
        card->rarityText = Text("rarity");
        card->upgradeButton = Add<ZE::UI::Button>(MakeGameObject("upgrade")).As<ZE::UI::Selectable>();
        card->previousButton = Add<ZE::UI::Button>(MakeGameObject("previous")).As<ZE::UI::Selectable>();
        card->nextButton = Add<ZE::UI::Button>(MakeGameObject("next")).As<ZE::UI::Selectable>();
        card->maxLevelObject = ZE::GameObject::Create(Str("max level"));
        card->amountDisplay = Add<AmountDisplay>(MakeGameObject("amount"));
        card->amountDisplay->amountText = Text("amount text");
        card->set_enabled(true);
        KitFrame();
        return card;
    }
};

TEST_F(CabbieCardTest, ALevelUpSpendsTheCostAndTheCardsAndRedrawsOnceItHasPlayed)
{
    Own("ann", 3);
    state->cash = Vantix::BigInteger(600);
    Ref<CabbieCardView> card = Card("ann");
    EXPECT_EQ(card->cardsText->get_text()->ToUTF8().find("3"), 0u) << card->cardsText->get_text()->ToUTF8();
    EXPECT_EQ(card->rarityText->get_text()->ToUTF8(), "Rare");
    EXPECT_EQ(card->costText->GetColor().r, 0.0f) << "affordable: the cost keeps its own colour";
    const std::string levelBefore = card->levelText->get_text()->ToUTF8();

    // No animator plays the level-up here (the selection screen's content does: its end event
    // is checked with the screens' animations), so nothing would end it: the card redraws at once.
    card->OnUpgradeTap();
    EXPECT_EQ(state->cash, Vantix::BigInteger(100)) << "600 - 500";
    EXPECT_EQ(Ann()->GetCardCount(), 1) << "3 - 2";
    EXPECT_EQ(Ann()->GetLevel(), 2);
    EXPECT_NE(card->levelText->get_text()->ToUTF8(), levelBefore);
    EXPECT_EQ(card->cardsText->get_text()->ToUTF8().find("1"), 0u) << "1 of the 5 the next level needs";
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
    for (const Case c : {Case{2, 499}, Case{1, 5000}})
    {
        state->cabbies->Clear();
        Own("ann", c.cards);
        state->cash = Vantix::BigInteger(c.cash);
        Ref<CabbieCardView> card = Card("ann");
        if (c.cards >= 2)
            EXPECT_EQ(card->costText->GetColor(), card->cannotAffordColor) << "cards enough, cash one short";
        else
            EXPECT_EQ(card->costText->GetColor(), card->noCardsCostColor);
        card->OnUpgradeTap();
        EXPECT_EQ(Ann()->GetLevel(), 1) << c.cards << " cards, " << c.cash;
        if (c.cards >= 2)
        {
            EXPECT_EQ(card->amountDisplay->amountText->get_text()->ToUTF8(),
                      Singleton<Localization>::GetInstance()->FormatMoney(Vantix::BigInteger(500), 7, 2, 3)->ToUTF8())
                << "the cash hint names the price";
        }
        else
        {
            EXPECT_EQ(card->amountDisplay->amountText->get_text()->ToUTF8(), "") << "short of cards: no price";
        }
        EXPECT_EQ(state->cash, Vantix::BigInteger(c.cash));
        EXPECT_EQ(Ann()->GetCardCount(), c.cards);
    }
}

TEST_F(CabbieCardTest, AtTheLastLevelTheUpgradeButtonGivesWayToTheMaxLevelMark)
{
    Own("ann", 7);
    state->cabbies->Get(Str("ann"))->level = 3;
    Ref<CabbieCardView> card = Card("ann");
    EXPECT_FALSE(card->upgradeButton->get_gameObject()->get_activeSelf());
    EXPECT_TRUE(card->maxLevelObject->get_activeSelf());
    EXPECT_EQ(card->cardsText->get_text()->ToUTF8().find("7"), 0u);
    card->OnUpgradeTap();
    EXPECT_EQ(Ann()->GetLevel(), 3);
}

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
    card->OnNextTap();
    EXPECT_EQ(card->GetCabbieId()->ToUTF8(), "cy");
    card->OnPreviousTap();
    EXPECT_EQ(card->GetCabbieId()->ToUTF8(), "ann");
    EXPECT_EQ(Singleton<FlowController>::GetInstance()->GetVariable(Str(CabbieCardView::kCabbieVariable)).As<System::String>()->ToUTF8(), "ann")
        << "the screen comes back to the cabbie shown last";

    Ref<CabbieCardView> stranger = Card("bo", true);
    EXPECT_EQ(m_Log.Count("The cabbie bo is not owned"), 1);
    EXPECT_FALSE(stranger->previousButton->GetInteractable());
    EXPECT_FALSE(stranger->nextButton->GetInteractable());
}
} // namespace
