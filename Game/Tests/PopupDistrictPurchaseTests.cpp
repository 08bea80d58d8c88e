// The district purchase screen over the game's own master data: the list of free cabbies built
// over frames, the automatic and the clicked selection, buying through the confirm button for
// the district's price, the no-cabbie state, a newly discovered location and Back.
#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/HudTestSupport.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Popups/DistrictPurchaseScreen.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using Screen = DistrictPurchaseScreen;

namespace
{
// Runs the purchase screen over real frames, with an object tree built by hand in place of its
// scene. SetUp lays down the player's districts, cabbies and discoveries; a test adjusts them, and
// Open then names the district and location in flow variables and wires the screen. Frames must
// run before the list is read, since its items appear only then. Outcomes are read from the
// services, the player state, the flow variables and the fired triggers. The tests of a single
// list item skip the screen and drive the item directly.
class PopupDistrictPurchaseTest : public HudTest::HudFixture
{
protected:
    // The ids used below (cathedral, market, piers, ann, bo, cy) must therefore exist in the
    // game's content, and their tags and featured cabbies matter too: a content change can break
    // these tests.
    bool UsesContentMasterData() const override { return true; }
    void SetUp() override
    {
        HudFixture::SetUp();
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
        // The player runs the market with ann and has bo free; the old town is known.
        Own("market", "ann");
        // Without a district both cabbies are free, yet a list need not show both: for the
        // cathedral in old_town only bo appears, and for the piers in docks only cy.
        Cabbie("bo");
        Cabbie("cy");
        // With old_town known, buying the cathedral is an ordinary purchase that leaves the
        // screen. The docks are left unrecorded on purpose, as the travel test needs a location
        // not yet discovered.
        GameServices::Get()->GetDiscoveries()->Record(Str("old_town"));
        // The screen runs over real frames; the sound table of the fixture has no audio sources.
        LazyComponentSingleton<SoundEffects>::GetInstance()->set_enabled(false);
    }
    // Undoes SetUp in reverse, the base fixture last. The registry slot is cleared so that no
    // later test finds this fixture's resource manager through it.
    void TearDown() override
    {
        loader = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        HudFixture::TearDown();
    }
    // A cabbie counts as free while assignedDistrict is null, which is how the record stays when
    // no district is passed.
    void Cabbie(const char* id, const char* district = nullptr)
    {
        Ref<CabbieRecord> c = Vantix::New<CabbieRecord>();
        c->id = Str(id);
        if (district != nullptr)
            c->assignedDistrict = Str(district);
        state->cabbies->Set(Str(id), c);
    }
    // Writes both sides of the assignment: the district names its cabbie and the cabbie names its
    // district. A test that frees the cabbie again has to undo both.
    void Own(const char* district, const char* cabbie)
    {
        Ref<DistrictRecord> d = Vantix::New<DistrictRecord>();
        d->level = 1;
        d->assignedCabbie = Str(cabbie);
        state->districts->Set(Str(district), d);
        Cabbie(cabbie, district);
    }
    Ref<ZE::GameObject> Node(const char* name, Ref<ZE::GameObject> parent = nullptr)
    {
        Ref<ZE::GameObject> go = Wrapper<ZE::GameObject>(MakeRect(name));
        if (parent.Get() != nullptr)
            go->get_transform()->SetParent(parent->get_transform(), false);
        go->get_transform().As<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(100, 100));
        return go;
    }
    template<class T> Ref<T> With(const char* name, Ref<ZE::GameObject> parent = nullptr) { return Node(name, parent)->AddComponent<T>(); }

    // The screen as its scene holds it, opened as the district card opens it.
    Ref<Screen> Open(const char* district, const char* location)
    {
        // Both variables are set before the screen component is added, so they are in place
        // however early the screen reads them.
        flow->SetVariable(Str(ScreenNames::kDistrictIdVariable), Str(district).As<System::Object>());
        flow->SetVariable(Str(ScreenNames::kLocationIdVariable), Str(location).As<System::Object>());
        Ref<ZE::GameObject> root = Node("PurchaseScreen");
        Ref<ZE::GameObject> prefabObject = Node("ItemPrefab");
        Ref<DistrictCabbieItem> prefab = prefabObject->AddComponent<DistrictCabbieItem>();
        prefab->earningsText = With<ZE::UI::Text>("Earnings", prefabObject);
        prefab->portrait = With<ZE::UI::Image>("Portrait", prefabObject);
        prefab->featuredMarker = Node("Featured", prefabObject);
        prefab->tagBadge = Node("Badge", prefabObject);
        prefab->visibleObject = Node("Visible", prefabObject);
        prefabObject->AddComponent<ZE::UI::Button>(); // the item's tap
        prefabObject->SetActive(false); // a template, not a list item
        // All the fields below are assigned before Open returns, so the first Frame a test runs
        // finds the screen fully wired.
        Ref<Screen> screen = root->AddComponent<Screen>();
        Ref<ZE::GameObject> viewport = Node("Viewport", root);
        screen->viewport = viewport->get_transform();
        screen->listContent = Node("Content", viewport);
        screen->itemPrefab = prefab;
        Ref<ZE::UI::Button> confirm = With<ZE::UI::Button>("Confirm", root);
        // Starts switched off, so a test that finds the button interactable knows that the screen
        // enabled it.
        confirm->SetInteractable(false);
        screen->confirmButton = confirm;
        screen->hintText = With<ZE::UI::Text>("Hint", root);
        screen->priceText = With<ZE::UI::Text>("Price", root);
        screen->districtNameText = With<ZE::UI::Text>("DistrictName", root);
        screen->cabbieNameText = With<ZE::UI::Text>("CabbieName", root);
        screen->earningsText = With<ZE::UI::Text>("ScreenEarnings", root);
        screen->earningsPanel = Node("EarningsPanel", root)->get_transform();
        screen->noCabbiePanel = Node("NoCabbie", root);
        screen->listPanel = Node("ListPanel", root);
        screen->portraitImage = With<ZE::UI::Image>("SelectedPortrait", root);
        screen->featuredPanel = Node("FeaturedPanel", root);
        screen->selectionMarker = Node("Marker", root);
        return screen;
    }
    // Frames until the list builder is done (it yields once, then every eight items).
    void Frames(int n)
    {
        // The tests pass 3: their lists hold at most two items, so the builder never reaches the
        // eighth item, where it would yield again.
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // The children of the content object are the list items, and their index is the order in which
    // they are listed.
    Ref<ZE::Transform> Items(const Ref<Screen>& s) { return s->listContent->get_transform(); }
    // One list item on its own, as the list builder clones it.
    Ref<DistrictCabbieItem> Item()
    {
        Ref<ZE::GameObject> go = Node("Item");
        Ref<DistrictCabbieItem> item = go->AddComponent<DistrictCabbieItem>();
        item->earningsText = With<ZE::UI::Text>("Earnings", go);
        item->portrait = With<ZE::UI::Image>("Portrait", go);
        // The fade and the badge image are wired here but not in the template Open builds, so an
        // item has to work with or without them.
        item->portraitFade = item->portrait->get_gameObject()->AddComponent<ZE::CanvasGroup>();
        item->featuredMarker = Node("Featured", go);
        item->tagBadge = Node("Badge", go);
        item->tagBadgeImage = item->tagBadge->AddComponent<ZE::UI::Image>();
        item->visibleObject = Node("Visible", go);
        return item;
    }

    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

TEST_F(PopupDistrictPurchaseTest, ConfirmBuysTheDistrictWithTheSelectedCabbieForItsPrice)
{
    // The price is read from the master data, so the test holds when the content changes it. For a
    // price P the purse first holds P - 1, which must be refused.
    const Vantix::BigInteger price = Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(Str("cathedral"))->price;
    state->cash = price - Vantix::BigInteger(int64_t{1});
    Ref<Screen> screen = Open("cathedral", "old_town");
    Frames(3);
    ASSERT_EQ(Items(screen)->get_childCount(), 1) << "ann drives the market: only bo is free";
    Ref<DistrictCabbieItem> bo = Items(screen)->GetChild(0)->get_gameObject()->GetComponent<DistrictCabbieItem>();
    EXPECT_EQ(bo->get_CabbieId()->ToUTF8(), "bo");
    EXPECT_EQ(screen->GetSelected().Get(), bo.Get()) << "the first item selects itself";
    EXPECT_TRUE(screen->confirmButton->GetInteractable());
    EXPECT_FALSE(screen->hintText->get_gameObject()->get_activeSelf()) << "one free cabbie: no hint";
    EXPECT_TRUE(screen->listPanel->get_activeSelf());
    EXPECT_FALSE(screen->noCabbiePanel->get_activeSelf());

    // The button is interactable although the purse is one short, so the tap does arrive and the
    // refusal comes from the purchase itself. It must leave the cash whole and the return flag
    // unset.
    ASSERT_TRUE(Click(screen->confirmButton->get_gameObject()));
    EXPECT_FALSE(GameServices::Get()->GetDistricts()->IsOwned(Str("cathedral"))) << "one short of the price";
    EXPECT_EQ(state->cash, price - Vantix::BigInteger(int64_t{1}));
    EXPECT_FALSE(FlagVariable(Screen::kReturnVariable));

    // P + 500 in the purse less the price P leaves exactly 500, which shows that the price was
    // taken once and in full.
    state->cash = price + Vantix::BigInteger(int64_t{500});
    ASSERT_TRUE(Click(screen->confirmButton->get_gameObject()));
    EXPECT_TRUE(GameServices::Get()->GetDistricts()->IsOwned(Str("cathedral")));
    EXPECT_EQ(GameServices::Get()->GetDistricts()->GetAssignedCabbie(Str("cathedral"))->ToUTF8(), "bo");
    EXPECT_EQ(state->cash, Vantix::BigInteger(int64_t{500}));
    // In a known location a purchase ends with both the return flag and the leave trigger; compare
    // the new location below, which sets neither.
    EXPECT_TRUE(FlagVariable(Screen::kReturnVariable));
    EXPECT_EQ(Fired(Screen::kLeaveTrigger), 1);

    ASSERT_TRUE(Click(screen->confirmButton->get_gameObject()));
    EXPECT_EQ(state->cash, Vantix::BigInteger(int64_t{500})) << "an owned district is not bought twice";
}

TEST_F(PopupDistrictPurchaseTest, WithoutAFreeCabbieTheNoCabbiePanelShowsAndConfirmDoesNothing)
{
    // Only the cabbie's own record is changed, which is enough: the list goes by assignedDistrict.
    // cy is still free here, so the panel means that no cabbie is free for this district, not that
    // none is free at all.
    state->cabbies->Get(Str("bo"))->assignedDistrict = Str("market"); // busy too
    state->cash = Vantix::BigInteger(int64_t{100000000});
    Ref<Screen> screen = Open("cathedral", "old_town");
    Frames(3);
    EXPECT_EQ(Items(screen)->get_childCount(), 0) << "assigned cabbies never appear";
    EXPECT_TRUE(screen->noCabbiePanel->get_activeSelf());
    EXPECT_FALSE(screen->listPanel->get_activeSelf());
    EXPECT_FALSE(screen->earningsPanel->get_gameObject()->get_activeSelf());
    // The district's name is filled in even when there is nobody to assign. Comparing through
    // Localization keeps the check independent of the wording.
    EXPECT_EQ(screen->districtNameText->GetText()->ToUTF8(), Singleton<Localization>::GetInstance()->Get(Str("district.cathedral"))->ToUTF8());
    EXPECT_FALSE(screen->confirmButton->GetInteractable());
    // Called directly, because the disabled button would not pass a tap on. Confirm must refuse by
    // itself when no item is selected, and take no cash.
    screen->Confirm();
    EXPECT_FALSE(GameServices::Get()->GetDistricts()->IsOwned(Str("cathedral")));
    EXPECT_EQ(state->cash, Vantix::BigInteger(int64_t{100000000}));
}

TEST_F(PopupDistrictPurchaseTest, ClickingAnotherItemMovesTheSelection)
{
    // Frees ann by undoing both records Own wrote. She then joins bo in the cathedral's list,
    // which makes two items.
    state->cabbies->Get(Str("ann"))->assignedDistrict = nullptr;
    state->districts->Remove(Str("market"));
    Ref<Screen> screen = Open("cathedral", "old_town");
    Frames(3);
    ASSERT_EQ(Items(screen)->get_childCount(), 2);
    EXPECT_TRUE(screen->hintText->get_gameObject()->get_activeSelf()) << "two free cabbies: the hint shows";
    Ref<DistrictCabbieItem> first = Items(screen)->GetChild(0)->get_gameObject()->GetComponent<DistrictCabbieItem>();
    Ref<DistrictCabbieItem> second = Items(screen)->GetChild(1)->get_gameObject()->GetComponent<DistrictCabbieItem>();
    EXPECT_EQ(first->get_CabbieId()->ToUTF8(), "bo") << "bo carries the cathedral's tag and is listed first";
    EXPECT_EQ(screen->GetSelected().Get(), first.Get());
    // The tap must move the selection and the details with it: the name text changes from bo's to
    // ann's.
    ASSERT_TRUE(Click(second->get_gameObject()));
    EXPECT_EQ(screen->GetSelected().Get(), second.Get());
    EXPECT_EQ(screen->cabbieNameText->GetText()->ToUTF8(), Singleton<Localization>::GetInstance()->Get(Str("cabbie.ann"))->ToUTF8());
    // A second tap on the selected item must not toggle it off, or confirm would be left without a
    // cabbie.
    ASSERT_TRUE(Click(second->get_gameObject()));
    EXPECT_EQ(screen->GetSelected().Get(), second.Get()) << "the same item again changes nothing";
    ASSERT_TRUE(Click(first->get_gameObject()));
    EXPECT_EQ(screen->GetSelected().Get(), first.Get());
}

// With two free cabbies the hint shows, unless the HUD shows the reward cycle's panel expanded.
TEST_F(PopupDistrictPurchaseTest, TheSeveralCabbiesHintHidesWhileTheRewardPanelIsExpanded)
{
    state->cabbies->Get(Str("ann"))->assignedDistrict = nullptr;
    state->districts->Remove(Str("market"));
    // Each pass opens a screen of its own, so the hint's state from the collapsed pass cannot
    // carry over into the expanded one.
    for (const bool expanded : {false, true})
    {
        SCOPED_TRACE(expanded ? "expanded" : "collapsed");
        // Set before Open, so the screen finds the panel's state when it decides on the hint.
        GameServices::Get()->GetRewardCycle()->SetPanelExpanded(expanded);
        Ref<Screen> screen = Open("cathedral", "old_town");
        Frames(3);
        ASSERT_EQ(Items(screen)->get_childCount(), 2);
        EXPECT_EQ(screen->hintText->get_gameObject()->get_activeSelf(), !expanded);
    }
}

TEST_F(PopupDistrictPurchaseTest, BuyingIntoANewLocationTravelsThereInsteadOfLeaving)
{
    state->cash = Vantix::BigInteger(int64_t{1000000000});
    // The piers lie in the docks, which SetUp did not record as discovered, so this purchase opens
    // a new location.
    Ref<Screen> screen = Open("piers", "docks");
    Frames(3);
    ASSERT_EQ(Items(screen)->get_childCount(), 1);
    ASSERT_TRUE(Click(screen->confirmButton->get_gameObject()));
    EXPECT_TRUE(GameServices::Get()->GetDistricts()->IsOwned(Str("piers")));
    EXPECT_TRUE(GameServices::Get()->GetDiscoveries()->IsRecorded(Str("docks")));
    EXPECT_EQ(GameServices::Get()->GetCurrentLocationId()->ToUTF8(), "docks");
    // An assertion, so that a missing variable ends the test here and the next line does not read
    // a string that is not there. The variable hands on the cabbie just assigned: cy, the only
    // item listed.
    ASSERT_TRUE(flow->HasVariable(Str(HudNames::kNewLocationCabbieVariable)));
    EXPECT_EQ(flow->GetVariable(Str(HudNames::kNewLocationCabbieVariable)).As<System::String>()->ToUTF8(), "cy");
    // Travelling replaces the usual way out: were the screen to leave as well, the flow would be
    // sent two ways by one purchase.
    EXPECT_FALSE(FlagVariable(Screen::kReturnVariable));
    EXPECT_EQ(Fired(Screen::kLeaveTrigger), 0);
}

// The featured marker follows the district's featured cabbie; the tag badge stays only when the
// cabbie's first tag is one of the district's.
TEST_F(PopupDistrictPurchaseTest, AnItemMarksTheFeaturedCabbieAndBadgesAMatchingTag)
{
    struct Case
    {
        const char* district;
        bool tagless; // the cabbie's tags emptied
        bool featured, badge;
    } cases[] = {
        {"cathedral", false, true, true}, // bo is its featured cabbie and carries its tag
        {"market", false, false, false},  // featured ann, tag market
        {"cathedral", true, true, false}, // a cabbie without tags gets no badge
    };
    // This is the shared definition and not a copy, so emptying its tags changes what every reader
    // of the master data sees. The original list is kept to be put back.
    Ref<CabbieDefinition> bo = Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->Get(Str("bo"));
    const Vantix::ListRef<StringRef> tags = bo->tags;
    for (const Case& c : cases)
    {
        bo->tags = c.tagless ? Vantix::New<Vantix::List<StringRef>>() : tags;
        // A new item for each case, so a marker or badge left on by the case before cannot pass
        // for a result.
        Ref<DistrictCabbieItem> item = Item();
        item->Setup(Str(c.district), Str("bo"));
        // The two marks are decided separately: with bo's tags emptied the cathedral still shows
        // him as featured, but without a badge.
        EXPECT_EQ(item->featuredMarker->get_activeSelf(), c.featured) << c.district << (c.tagless ? " tagless" : "");
        EXPECT_EQ(item->tagBadge->get_activeSelf(), c.badge) << c.district << (c.tagless ? " tagless" : "");
    }
    // Restored before the last check, which needs bo's own tags again, and so that no later test
    // meets a changed definition.
    bo->tags = tags;
    Ref<DistrictCabbieItem> item = Item();
    // This setup turns both marks on, as in the first case, so the checks below prove that
    // ShowTagBadge switches them off and does not merely leave them alone.
    item->Setup(Str("cathedral"), Str("bo"));
    item->ShowTagBadge(Str("")); // no district: neither
    EXPECT_FALSE(item->featuredMarker->get_activeSelf());
    EXPECT_FALSE(item->tagBadge->get_activeSelf());
}

// Culling lets go of the portrait once and unculling claims it once; a load that lands on a
// culled item still shows it.
TEST_F(PopupDistrictPurchaseTest, ACulledItemHoldsNoPortraitAndALateLoadStillShowsIt)
{
    Ref<DistrictCabbieItem> item = Item();
    item->Setup(Str("cathedral"), Str("bo"));
    // The loader counts waiting claims under this path, so the count tells whether the item holds
    // its portrait: 1 after Setup, 0 once culled.
    const StringRef path = ImageLoader::CabbieArtPath(Str("bo"));
    ASSERT_EQ(ImageLoader::WaitingCount(path), 1);
    EXPECT_EQ(item->portraitFade->get_alpha(), 0.0f) << "hidden until the portrait has loaded";
    // Hiding twice must release only once: the second pass has nothing left to let go, and the
    // count has to stay at 0.
    for (int i = 0; i < 2; ++i)
    {
        item->SetVisible(false);
        EXPECT_EQ(ImageLoader::WaitingCount(path), 0);
        EXPECT_FALSE(item->visibleObject->get_activeSelf());
    }
    // Calls the load's callback by hand while the item is culled. The fade goes to 1 although
    // visibleObject is still off, so the portrait is not left transparent when the item scrolls
    // back into view.
    item->OnPortraitLoaded();
    EXPECT_EQ(item->portraitFade->get_alpha(), 1.0f);
    // The second pass shows an item that is already visible. A second claim would make the count
    // 2, and a single release would then leave one behind.
    for (int i = 0; i < 2; ++i)
    {
        item->SetVisible(true);
        EXPECT_EQ(ImageLoader::WaitingCount(path), 1) << "claimed once";
        EXPECT_TRUE(item->visibleObject->get_activeSelf());
    }
    // The item holds one claim at this point, so the drop from 1 to 0 comes from its destruction.
    // It is destroyed immediately because the count is read on the very next line.
    ZE::Object::DestroyImmediate(item->get_gameObject());
    EXPECT_EQ(ImageLoader::WaitingCount(path), 0) << "a destroyed item lets go";
}

TEST_F(PopupDistrictPurchaseTest, BackLeavesWithTheReturnFlag)
{
    Ref<Screen> screen = Open("cathedral", "old_town");
    Frames(3);
    // Back takes the same way out as an ordinary purchase, with the return flag and one leave
    // trigger, but buys nothing although a cabbie is available.
    screen->Back();
    EXPECT_TRUE(FlagVariable(Screen::kReturnVariable));
    EXPECT_EQ(Fired(Screen::kLeaveTrigger), 1);
    EXPECT_FALSE(GameServices::Get()->GetDistricts()->IsOwned(Str("cathedral")));
}
} // namespace
