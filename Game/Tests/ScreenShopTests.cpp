// The premium shop tiles: what a tile shows, a tap through the UI's event path opening the cost
// prompt with the item's texts and price, and the prompt's confirmation redeeming a stored copy
// or paying the price and granting the item into the saved state.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/IncomeModifiers.h"
#include "Game/Economy/PlayerState.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Popups/CostPrompt.h"
#include "Game/UI/Popups/InfoPanel.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// The fixture swaps the shop's item lists for one chest and one pack with known numbers, so the
// tests can check exact prices and payouts. A test builds a tile, taps it, and reads what the tap
// left in the flow's variables and fired triggers. CostPrompt::Confirm takes no arguments and acts
// on what the last tap put there, so a tap has to come before it. Its effects are then read from
// the player's state. The last test runs on the plain screen fixture instead, because it checks
// the game's own items, which this SetUp would replace.
class ScreenShopTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        Ref<TrunkSettings> trunks = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings();
        trunks->levelStep = 3;
        // Fresh lists take the place of the loaded ones, so the chest and the pack added below are
        // the whole shop. The suggestion test depends on this, since it places its own chests
        // around this one by position.
        trunks->artList1 = Vantix::New<Vantix::List<Ref<ArtListRecord1>>>();
        trunks->artList2 = Vantix::New<Vantix::List<Ref<ArtListRecord2>>>();
        // A chest of two hours' earnings for 20 and a pack of ten minutes at x2 for 15.
        Ref<ArtListRecord2> chest = Vantix::New<ArtListRecord2>();
        chest->id = Str("chest");
        chest->firstText = Str("chest_art");
        chest->secondText = Str("shop.chest.name");
        chest->thirdText = Str("shop.chest.text");
        // A chest's value is in minutes: 120 is two hours, the same number the buying test hands
        // to GetTimedPayout.
        chest->value = 120.0f;
        chest->number = 20;
        trunks->artList2->Add(chest);
        Ref<ArtListRecord1> pack = Vantix::New<ArtListRecord1>();
        pack->id = Str("pack");
        pack->firstText = Str("pack_art");
        pack->secondText = Str("shop.pack.name");
        pack->thirdText = Str("shop.pack.text");
        pack->fourthText = Str("shop.pack.reward");
        // A pack's time is in seconds, unlike the chest's minutes: 600 is ten minutes. The second
        // value is the income multiplier.
        pack->firstValue = 600.0f;
        pack->secondValue = 2.0f;
        pack->number = 15;
        trunks->artList1->Add(pack);
        // The tiles' settings-wide texts, which the records' own do not override.
        trunks->cashChestArtName = Str("chests_art");
        trunks->boostPackArtName = Str("packs_art");
        trunks->boostPackNameKey = Str("shop.packs.name");
        trunks->cashChestDescriptionKey = Str("shop.chests.about");
        trunks->boostPackDescriptionKey = Str("shop.packs.about");
        trunks->boostPackRewardTextKey = Str("shop.packs.reward");
        Ref<Localization> texts = Singleton<Localization>::GetInstance();
        // Of the two name keys, the chest's is its record's own and the pack's is the
        // settings-wide one. The pack record's own shop.pack keys get no text here, so a tile that
        // read them could not show "Boost pack".
        for (auto [key, value] : {std::pair{"shop.chest.name", "Cash chest"}, std::pair{"shop.packs.name", "Boost pack"},
                                  std::pair{"shop.chests.about", "Earnings: {value}"}, std::pair{"shop.packs.about", "Faster trips"},
                                  std::pair{"shop.packs.reward", "Boost added"},
                                  std::pair{"shop.price", "{value} gems"}, std::pair{"shop.cash_chest.confirm_body", "{name}: {value}"}})
            texts->m_Table->Set(Str(key), Str(value));
    }
    void TearDown() override
    {
        // The roots are let go before the base fixture tears down, so none of them still holds a
        // tile of a finished test.
        chestTile = nullptr;
        packTile = nullptr;
        ScreenFixture::TearDown();
    }
    // A tile on its own button, as the prefab has it.
    template<class T> Ref<T> Tile(const char* name, const char* id)
    {
        // The button gets no callback of its own; the tile added to the same object hooks itself
        // up when it starts. That is why a test can tap the tile directly.
        Ref<ZE::UI::Button> button = ButtonCalling(name, nullptr, nullptr);
        Ref<ZE::GameObject> go = button->get_gameObject();
        Ref<T> tile = go->AddComponent<T>();
        tile->nameText = Text("name", go);
        tile->priceText = Text("price", go);
        tile->noneObject = Node("none", go);
        tile->storedObject = Node("stored", go);
        tile->countText = With<ZE::UI::Text>("count", go);
        tile->picture = With<ZE::UI::Image>("picture", go);
        // The id is set before the first frame, so the tile already knows its item when its Start
        // runs. A caller that wants a stored count shown from the outset sets it in the state
        // before calling Tile.
        tile->Setup(Str(id));
        Frame(); // Start wires the button
        return tile;
    }
    // For variables that hold a string only; numbers, flags and big integers are read through the
    // flow's typed getters.
    std::string Variable(const char* name) { return flow->GetVariable(Str(name)).As<System::String>()->ToUTF8(); }

    Vantix::Root<CashChestTile> chestTile;
    Vantix::Root<BoostPackTile> packTile;
};

using ScreenShopOwnItemsTest = ScreenTest::ScreenFixture;

TEST_F(ScreenShopTest, ATileShowsItsItemAndTheStoredCopies)
{
    // The copies are stored before the tile is built, because the chest's count is not expected to
    // follow the state by itself. The pack below is changed after building and needs just a frame.
    state->trunkItemCounts->Set(Str("chest"), 2);
    chestTile = Tile<CashChestTile>("chest", "chest");
    EXPECT_EQ(TextOf(chestTile->nameText), "Cash chest");
    EXPECT_EQ(TextOf(chestTile->priceText), "20 gems") << "level 1 pays the base price";
    EXPECT_EQ(chestTile->countText->GetText()->ToUTF8(), "2");
    EXPECT_TRUE(chestTile->storedObject->get_activeSelf());
    EXPECT_FALSE(chestTile->noneObject->get_activeSelf());

    packTile = Tile<BoostPackTile>("pack", "pack");
    EXPECT_EQ(TextOf(packTile->nameText), "Boost pack");
    EXPECT_EQ(packTile->countText->GetText()->ToUTF8(), "0") << "the pack refreshes its count every frame";
    EXPECT_TRUE(packTile->noneObject->get_activeSelf());
    state->trunkItemCounts->Set(Str("pack"), 1);
    Frame();
    EXPECT_EQ(packTile->countText->GetText()->ToUTF8(), "1");
    EXPECT_FALSE(packTile->noneObject->get_activeSelf());
}

TEST_F(ScreenShopTest, TheSuggestionShowsTheFirstChestThatCoversTheMissingCashOrElseTheLast)
{
    Ref<TrunkSettings> trunks = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings();
    // Makes a chest that differs from the others only in id and minutes, so the payout alone
    // decides which one is suggested.
    auto chest = [&](const char* id, float minutes) {
        Ref<ArtListRecord2> r = Vantix::New<ArtListRecord2>();
        r->id = Str(id);
        r->secondText = Str("shop.chest.name");
        r->value = minutes;
        r->number = 20;
        return r;
    };
    Ref<ArtListRecord2> big = chest("big", 600.0f);
    // The list now reads small, chest, big, with 60, 120 and 600 minutes. The order matters,
    // because the suggestion takes the first chest that is enough, not the closest fit.
    trunks->artList2->Insert(0, chest("small", 60.0f));
    trunks->artList2->Add(big);
    Ref<CabbieRecord> ann = Vantix::New<CabbieRecord>(); // a driven district earns
    ann->id = Str("ann");
    ann->level = 1;
    state->cabbies->Set(ann->id, ann);
    // Without an earning district the payouts could not be told apart. Unlocking the market with a
    // driver gives the hourly income they are scaled from, and the assertion below stops the test
    // if they are not strictly rising.
    ASSERT_TRUE(services->GetDistricts()->UnlockDistrict(Str("market"), Str("ann")));
    const BigInteger small = CashChestTile::PayoutOf(Str("small")), middle = CashChestTile::PayoutOf(Str("chest")),
                     largest = CashChestTile::PayoutOf(Str("big"));
    ASSERT_TRUE(BigInteger(0) < small && small < middle && middle < largest) << "the chests pay from an hourly income";

    chestTile = Tile<CashChestTile>("tile", "chest");
    Ref<CashChestSuggestion> suggestion = With<CashChestSuggestion>("suggestion");
    suggestion->tile = chestTile.Get();
    state->cash = BigInteger(1000);
    struct Case
    {
        const char* what;
        BigInteger target;
        const char* shown;
    } cases[] = {
        {"more cash than the target", BigInteger(500), "small"},
        {"missing exactly the first chest's cash", BigInteger(1000) + small, "chest"},
        {"missing more than the last chest pays", BigInteger(1000) + largest + BigInteger(1), "big"},
    };
    for (const Case& c : cases)
    {
        suggestion->SetTarget(c.target);
        EXPECT_EQ(suggestion->GetSuggestedId()->ToUTF8(), c.shown) << c.what;
        EXPECT_TRUE(chestTile->get_enabled()) << c.what;
    }
    // While shown it follows the player's cash every frame.
    state->cash = BigInteger(1000) + largest;
    // The target is still the last case's, 1000 plus the largest payout plus 1, so the gap is now
    // 1 and the small chest is enough again. No new SetTarget call is made; the frame alone has to
    // bring the change.
    Frame();
    EXPECT_EQ(suggestion->GetSuggestedId()->ToUTF8(), "small");
    suggestion->Hide();
    EXPECT_FALSE(chestTile->get_enabled());
}

TEST_F(ScreenShopTest, PricesGrowByTheLevelStepPerDiscoveryAboveTheFirst)
{
    // Four discoveries are three above the first, and each adds the level step of 3: the chest
    // goes from 20 to 29 and the pack from 15 to 24.
    for (const char* location : {"a", "b", "c", "d"})
        state->discoveries->Set(Str(location), Vantix::New<DiscoveryRecord>());
    EXPECT_EQ(CashChestTile::PriceOf(Str("chest")), 20 + 3 * 3);
    EXPECT_EQ(BoostPackTile::PriceOf(Str("pack")), 15 + 3 * 3);
}

TEST_F(ScreenShopTest, BuyingAChestRefusesOneGemShortThenPaysAndAddsTheEarnings)
{
    chestTile = Tile<CashChestTile>("chest", "chest");
    state->premium = BigInteger(19);
    state->cash = BigInteger(1000);
    ASSERT_TRUE(Tap(chestTile.Get()));
    EXPECT_EQ(Fired(CostPrompt::kOpenTrigger), 1);
    EXPECT_EQ(flow->GetVariableInt(Str(CostPrompt::kCostVariable)), 20);
    EXPECT_TRUE(flow->GetVariableBool(Str(CostPrompt::kFlagVariable)));
    EXPECT_EQ(Variable(CostPrompt::kTitleKeyVariable), "shop.chest.name") << "the prompt localises the key itself";
    EXPECT_EQ(Variable(CostPrompt::kPictureVariable), "chests_art") << "every chest's picture";
    // Worked out before the purchase with the chest's own 120 minutes, so that the prompt's line,
    // the cash added and the reward variable are all held against one amount.
    const BigInteger payout = DistrictFacade::GetTimedPayout(120.0f);
    EXPECT_EQ(Variable(CostPrompt::kSecondLineVariable), "Cash chest: " + Singleton<Localization>::GetInstance()->FormatMoney(payout, 7, 2, 3)->ToUTF8());
    EXPECT_EQ(Variable(InfoPanel::kTitleKeyVariable), CashChestTile::kInfoTitleKey);
    EXPECT_EQ(Variable(InfoPanel::kBodyKeyVariable), "Earnings: {value}") << "the panel puts the payout in";
    EXPECT_EQ(Variable(InfoPanel::kTokenVariable), CashChestTile::kValueToken);

    // The refused confirmation must leave the prompt open, with no close trigger fired, because
    // the next one pays for the same item without a new tap.
    CostPrompt::Confirm();
    EXPECT_EQ(state->premium, BigInteger(19)) << "one short: nothing is taken";
    EXPECT_EQ(state->cash, BigInteger(1000));
    EXPECT_EQ(Fired(CostPrompt::kCloseTrigger), 0);

    state->premium = BigInteger(20);
    CostPrompt::Confirm();
    EXPECT_EQ(state->premium, BigInteger(0)) << "exactly the price is enough";
    EXPECT_EQ(state->cash, BigInteger(1000) + payout);
    EXPECT_EQ(flow->GetVariableBigInt(Str(InfoPanel::kRewardVariable)), payout);
    EXPECT_EQ(Fired(CostPrompt::kCloseTrigger), 1);
}

TEST_F(ScreenShopTest, AStoredCopyIsFreeAndLeavesThePremiumAlone)
{
    state->trunkItemCounts->Set(Str("chest"), 1);
    state->premium = BigInteger(5);
    chestTile = Tile<CashChestTile>("chest", "chest");
    ASSERT_TRUE(Tap(chestTile.Get()));
    // A stored copy sets the prompt's cost to 0, which is why 5 gems are enough for a chest priced
    // at 20.
    EXPECT_EQ(flow->GetVariableInt(Str(CostPrompt::kCostVariable)), 0);
    CostPrompt::Confirm();
    EXPECT_EQ(state->premium, BigInteger(5));
    EXPECT_EQ(state->trunkItemCounts->Get(Str("chest")), 0);
    // No frame runs after the confirmation, so the tile is told to read the count again before its
    // labels are checked.
    chestTile->RefreshCount();
    EXPECT_TRUE(chestTile->noneObject->get_activeSelf());
    EXPECT_EQ(chestTile->countText->GetText()->ToUTF8(), "0");
}

TEST_F(ScreenShopTest, BoostPacksAddTheirTimeToTheBoostOfTheirId)
{
    packTile = Tile<BoostPackTile>("pack", "pack");
    // Exactly two packs at 15 each. Both confirmations follow a single tap, so confirming must not
    // forget the chosen item.
    state->premium = BigInteger(30);
    ASSERT_TRUE(Tap(packTile.Get()));
    EXPECT_FALSE(flow->GetVariableBool(Str(CostPrompt::kFlagVariable)));
    EXPECT_EQ(Variable(CostPrompt::kTitleKeyVariable), "shop.packs.name") << "every pack's name";
    EXPECT_EQ(Variable(CostPrompt::kPictureVariable), "packs_art");
    EXPECT_EQ(Variable(CostPrompt::kFirstLineVariable), "Faster trips");
    EXPECT_EQ(Variable(CostPrompt::kSecondLineVariable), "");
    EXPECT_EQ(Variable(InfoPanel::kBodyKeyVariable), "Boost added");
    CostPrompt::Confirm();
    CostPrompt::Confirm(); // a second pack lengthens the same boost
    EXPECT_EQ(state->premium, BigInteger(0));
    EXPECT_EQ(Variable(InfoPanel::kDurationVariable), "pack");
    int found = 0;
    // Modifiers may come without a key, hence the null check before comparing. Counting the
    // matches shows that the second pack extended the first one's modifier: a separate one would
    // give two entries of 600000 milliseconds instead of one of 1200000.
    for (Ref<IncomeModifier> m : *services->GetBoosts()->GetGlobalModifiers())
        if (m->key.Get() != nullptr && m->key->ToUTF8() == "pack")
        {
            ++found;
            Ref<TimedIncomeModifier> timed = m.TryAs<TimedIncomeModifier>();
            ASSERT_NE(timed.Get(), nullptr);
            EXPECT_EQ(timed->windowDuration, 1200000) << "two packs of ten minutes";
            EXPECT_DOUBLE_EQ(timed->multiplier, 2.0);
        }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(Fired(CostPrompt::kCloseTrigger), 2);
}

// The game's own shop as a player meets it: every item has a name, costs gems, and gives
// something worth buying for a new player whose one district earns.
TEST_F(ScreenShopOwnItemsTest, EveryItemIsNamedCostsGemsAndGivesSomething)
{
    Own("market", 1);
    // The assignment is written on both sides, the district naming its driver and the driver
    // naming the district, since the state is filled by hand here rather than through
    // UnlockDistrict.
    state->districts->Get(Str("market"))->assignedCabbie = Str("ann");
    Ref<CabbieRecord> ann = Vantix::New<CabbieRecord>();
    ann->id = Str("ann");
    ann->assignedDistrict = Str("market");
    state->cabbies->Set(Str("ann"), ann);
    const double perHour = services->GetDistricts()->GetIncomePerHour();
    // With no income the payout check below would compare against zero and prove nothing, so the
    // test stops here. The count assertions serve the same end: an empty list would let its loop
    // pass unseen.
    ASSERT_GT(perHour, 0.0);
    Ref<TrunkSettings> trunks = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings();
    ASSERT_GT(trunks->GetArtList2()->Count(), 0);
    for (Ref<ArtListRecord2> chest : *trunks->GetArtList2())
    {
        if (ArtNames::IsCurrencyArtId(chest->GetId()))
            continue; // an amount card's icon, not for sale
        const std::string id = chest->GetId()->ToUTF8();
        // Getting the key itself back counts as having no text, so a name passes only if it
        // differs from its key. The text checks further down work the same way.
        EXPECT_NE(Localized(chest->secondText->ToUTF8().c_str()), chest->secondText->ToUTF8()) << id << ": a name";
        EXPECT_GT(CashChestTile::PriceOf(chest->GetId()), 0) << id;
        EXPECT_GE(CashChestTile::PayoutOf(chest->GetId()), BigInteger::FromDouble(perHour)) << id << ": at least an hour's earnings";
    }
    ASSERT_GT(trunks->GetArtList1()->Count(), 0);
    EXPECT_NE(Localized(trunks->GetBoostPackNameKey()->ToUTF8().c_str()), trunks->GetBoostPackNameKey()->ToUTF8()) << "the packs' name";
    for (Ref<ArtListRecord1> pack : *trunks->GetArtList1())
    {
        const std::string id = pack->GetId()->ToUTF8();
        EXPECT_GT(BoostPackTile::PriceOf(pack->GetId()), 0) << id;
        EXPECT_GE(pack->firstValue, 60.0f) << id << ": a minute of boost at least";
        // A factor of 1 would leave the income as it was, so it has to be strictly greater.
        EXPECT_GT(pack->secondValue, 1.0f) << id << ": a boost multiplies";
    }
    // The shop's trunks too; the price line reads "{value} gems", which a price of one would spoil.
    for (auto kv : *trunks->GetSecondaryTable())
        EXPECT_GT(RewardCatalogue::GetSecondaryScaledValue(kv.key), 1) << kv.key->ToUTF8();
    const std::string chestText = trunks->GetCashChestDescriptionKey()->ToUTF8();
    for (const std::string& key : {chestText, std::string(CashChestTile::kInfoFourthKey), trunks->GetBoostPackDescriptionKey()->ToUTF8(),
                                   trunks->GetBoostPackRewardTextKey()->ToUTF8(), std::string(BoostPackTile::kInfoFourthKey)})
        EXPECT_NE(Localized(key.c_str()), key);
    // The token has to survive in the localised text, because the info panel replaces it with the
    // payout; a translation without it would show no amount.
    EXPECT_NE(Localized(chestText.c_str()).find(CashChestTile::kValueToken), std::string::npos) << "the payout goes in";
    for (StringRef art : {trunks->GetCashChestArtName(), trunks->GetBoostPackArtName()})
        EXPECT_FALSE(System::String::IsNullOrEmpty(art.Get())) << "a picture for the tiles";
}
} // namespace
