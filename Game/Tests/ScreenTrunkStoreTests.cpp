// The trunk store: which entry each trunk type gets for the trunks owned and waiting, the shop
// lists, focus requests served once their entry exists, and a shop trunk bought through taps:
// the shop item opens the trunk details for it, whose open button spends the price.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Economy/Trunks.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Kit/KitNames.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Game/UI/Kit/TrunkDetailsPopup.h"
#include "Game/UI/Kit/TrunkSlotView.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Game/UI/Screens/TabRelay.h"
#include "Game/UI/Screens/TrunkStoreScreen.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutFitters.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Runs the trunk store on a small catalogue and checks its entries, lists, scrolling and taps
// through the screen's fields and the flow's variables and triggers. SetUp writes the catalogue, a
// test puts waiting trunks and records into the player's state, Build assembles the screen and
// runs the frame that starts it, and Entries reads the active trunk entries back in order. Trunks
// added after Build show only once the list is rebuilt, by a message, a refresh or a direct
// BuildTrunkList. A rebuild replaces the entries, so they have to be fetched again.
class ScreenTrunkStoreTest : public ScreenTest::ScreenFixture
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
        Ref<TrunkSettings> trunks = data->GetTrunkSettings();
        // "wooden" opens in ten minutes; "tutorial" is special and only listed while held.
        trunks->trunkTypes = Vantix::New<Vantix::Dictionary<StringRef, Ref<TrunkDefinition>>>();
        // The order here is the order of the entries on screen. The special type stands in the
        // middle, so the tests see both that it is skipped (wooden, paper) and that it takes its
        // own place when held (wooden, special, paper).
        for (const char* id : {"wooden", TrunkStoreScreen::kSpecialTypeA, "paper"})
        {
            Ref<TrunkDefinition> def = Vantix::New<TrunkDefinition>();
            def->artName = Str("box");
            // Gives keys such as "trunk.wooden".
            def->nameKey = Vantix::Format("trunk.{0}", Str(id));
            def->openSeconds = 600;
            def->maxOpenNowCost = 40;
            trunks->trunkTypes->Set(Str(id), def);
        }
        trunks->secondaryTable = Vantix::New<Vantix::Dictionary<StringRef, Ref<TrunkSecondaryRecord>>>();
        Ref<TrunkSecondaryRecord> crate = Vantix::New<TrunkSecondaryRecord>();
        crate->artName = Str("box");
        crate->nameKey = Str("trunk.crate");
        // The shop price in premium currency: it is shown as "25 gems" and taken from the balance
        // when the trunk is bought.
        crate->number = 25;
        trunks->secondaryTable->Set(Str("crate"), crate);
        trunks->levelStep = 4;
        trunks->artList1 = Vantix::New<Vantix::List<Ref<ArtListRecord1>>>();
        trunks->artList2 = Vantix::New<Vantix::List<Ref<ArtListRecord2>>>();
        // Two chests here and one pack below; the tests count on exactly these numbers in the shop
        // lists.
        for (const char* id : {"small", "large"})
        {
            Ref<ArtListRecord2> chest = Vantix::New<ArtListRecord2>();
            chest->id = Str(id);
            chest->firstText = Str("chest_art");
            chest->secondText = Str("shop.chest");
            chest->thirdText = Str("shop.chest.text");
            chest->number = 10;
            trunks->artList2->Add(chest);
        }
        Ref<ArtListRecord1> pack = Vantix::New<ArtListRecord1>();
        pack->id = Str("pack");
        pack->firstText = Str("pack_art");
        pack->secondText = Str("shop.pack");
        trunks->artList1->Add(pack);
        Ref<ArtReference> art = Vantix::New<ArtReference>();
        art->resourceName = Str("Trunks/Box");
        data->artReferences->Set(Str("box_icon"), art);
        // The price label is made from this text with {value} replaced, so 25 reads "25 gems".
        // Changing the wording here breaks the price check.
        Singleton<Localization>::GetInstance()->m_Table->Set(Str("shop.price"), Str("{value} gems"));
    }
    void TearDown() override
    {
        // The roots are cleared before the base teardown, so nothing here still refers to the
        // screen while the fixture is taken apart.
        screen = nullptr;
        scrollView = nullptr;
        ScreenFixture::TearDown();
    }
    // An entry template with the fields the store's entries use.
    Ref<TrunkSlotView> SlotTemplate(const char* name)
    {
        Ref<ZE::UI::Button> button = ButtonCalling(name, nullptr, nullptr);
        Ref<TrunkSlotView> view = button->get_gameObject()->AddComponent<TrunkSlotView>();
        // The button and the texts sit on or under the template's own object, so an entry made
        // from it refers to its own ones; the tap test relies on that to tell entries apart.
        view->button = button.As<ZE::UI::Selectable>();
        view->nameText = Text("name", button->get_gameObject());
        view->countText = Text("count", button->get_gameObject());
        return view;
    }
    // The screen as its prefab lays it out; started by the next frame. Scrolling: the lists are
    // sections of a vertical scroll view's content, 50 high each, the shop's second, with the
    // scroller on the shop's section and a header each for the trunks and the shop.
    void Build(bool scrolling = false)
    {
        Ref<ZE::GameObject> root = Node("store");
        Ref<ZE::GameObject> content;
        if (scrolling)
        {
            Ref<ZE::GameObject> view = Node("view", root, 100, 100);
            content = Node("content", view, 100, 400);
            Ref<ZE::RectTransform> rect = content->get_transform().TryAs<ZE::RectTransform>();
            // With anchor and pivot at the top edge, the content's y is the distance scrolled: 0
            // shows the trunks, 50 means that one section of 50 has left the view at the top.
            // ContentTop relies on this.
            rect->set_anchorMin(ZE::Vector2(0.5f, 1));
            rect->set_anchorMax(ZE::Vector2(0.5f, 1));
            rect->set_pivot(ZE::Vector2(0.5f, 1));
            rect->set_anchoredPosition(ZE::Vector2(0, 0));
            Ref<ZE::UI::VerticalLayoutGroup> layout = content->AddComponent<ZE::UI::VerticalLayoutGroup>();
            // Without this the four sections would share the 400 of the content, 100 each, and the
            // shop would begin at 100 instead of 50.
            layout->SetExpandHeight(false);
            Ref<ZE::UI::ScrollRect> scroll = view->AddComponent<ZE::UI::ScrollRect>();
            // The content is 400 high in a view of 100, so it can scroll by up to 300; the offsets
            // 50 and 120 that the test expects are both in reach and not cut short at the end.
            scroll->SetContent(rect);
            scroll->SetHorizontal(false);
            scroll->SetVertical(true);
            // Set only when scrolling, so ContentTop may be called only after Build(true).
            scrollView = scroll;
        }
        auto section = [&](const char* name) {
            Ref<ZE::GameObject> go = Node(name, scrolling ? content : root);
            if (scrolling)
            {
                // The pivot at the top makes a section's position its upper edge, the edge that is
                // brought to the top of the view.
                go->get_transform().TryAs<ZE::RectTransform>()->set_pivot(ZE::Vector2(0.5f, 1));
                go->AddComponent<ZE::UI::LayoutElement>()->SetPreferredHeight(50);
            }
            return go;
        };
        Ref<ZE::GameObject> sections[4];
        const char* names[4] = {"trunks", "shop", "chests", "packs"};
        for (int i = 0; i < 4; ++i)
            sections[i] = section(names[i]);
        if (scrolling)
            Frame(); // the layout is up before the store starts
        // The fields below must all be filled before the Frame at the end of Build, since that
        // frame starts the screen and builds the lists from them.
        screen = root->AddComponent<TrunkStoreScreen>();
        screen->slotViewPrefab = SlotTemplate("slot template");
        screen->recordViewPrefab = SlotTemplate("record template");
        Ref<ZE::UI::Button> shopButton = ButtonCalling("shop template", nullptr, nullptr);
        screen->shopItemPrefab = shopButton->get_gameObject()->AddComponent<TrunkShopItem>();
        screen->shopItemPrefab->nameText = Text("name", shopButton->get_gameObject());
        screen->shopItemPrefab->priceText = Text("price", shopButton->get_gameObject());
        screen->shopItemPrefab->countText = Text("count", shopButton->get_gameObject());
        screen->shopItemPrefab->storedObject = Node("stored", shopButton->get_gameObject());
        // The chest and pack templates carry nothing but their component, as the tests only count
        // these tiles; the shop item has texts and a badge because its contents are checked.
        screen->cashChestPrefab = With<CashChestTile>("chest template");
        screen->boostPackPrefab = With<BoostPackTile>("pack template");
        screen->trunkContainer = sections[0];
        screen->shopContainer = sections[1];
        screen->cashChestContainer = sections[2];
        screen->boostPackContainer = sections[3];
        if (scrolling)
        {
            screen->scrollView = scrollView.Get();
            screen->scrollTarget = screen->shopContainer;
            screen->scroller = screen->shopContainer->AddComponent<ScrollToItem>();
            screen->trunkTitle = Node("trunk title", root);
            screen->shopTitle = Node("shop title", root);
            // The scroll view brings the canvas up to date before it moves, which draws every
            // graphic: the entries' texts, without a font here, are left out.
            for (Ref<ZE::Component> entry : {screen->slotViewPrefab.As<ZE::Component>(), screen->recordViewPrefab.As<ZE::Component>(),
                                             screen->shopItemPrefab.As<ZE::Component>(), screen->cashChestPrefab.As<ZE::Component>(),
                                             screen->boostPackPrefab.As<ZE::Component>()})
            {
                // Done on the templates before the screen starts, so that entries made from them
                // have the change already. Passing true takes in inactive children too.
                for (Ref<TextKit::KitUiText> text : *entry->GetComponentsInChildren<TextKit::KitUiText>(true))
                    text->set_enabled(false);
                // A graphic is drawn through the CanvasRenderer on its object, so those without
                // one get it here; objects that have one are left alone, which avoids a second.
                for (Ref<ZE::UI::Graphic> graphic : *entry->GetComponentsInChildren<ZE::UI::Graphic>(true))
                    if (!ZE::Object::OperatorBool(graphic->get_gameObject()->GetComponent<ZE::CanvasRenderer>()))
                        graphic->get_gameObject()->AddComponent<ZE::CanvasRenderer>();
            }
        }
        screen->emptyStateObject = Node("empty", root);
        screen->slotMarker = Node("marker", root);
        screen->recordMarker = Node("record marker", root);
        Frame();
    }
    // Passing false takes active entries only. The result is a snapshot in the order of the
    // container's children, held in a rooted vector so that the entries stay alive while a test
    // works with them.
    Vantix::RootedVector<Ref<TrunkSlotView>> Entries()
    {
        Vantix::RootedVector<Ref<TrunkSlotView>> out;
        for (Ref<TrunkSlotView> v : *screen->trunkContainer->GetComponentsInChildren<TrunkSlotView>(false))
            out.push_back(v);
        return out;
    }
    template<class T> int CountIn(Ref<ZE::GameObject> container) { return container->GetComponentsInChildren<T>(false)->Length(); }
    void Record(const char* type)
    {
        Ref<TrunkRecord> r = Vantix::New<TrunkRecord>();
        r->typeId = Str(type);
        // The window begins at the test's present time and lasts ten minutes, so the trunk is
        // still counting down when the screen looks at it.
        r->windowStart = s_Now;
        r->windowDuration = 600000;
        state->trunks->Add(r);
    }

    float ContentTop() { return scrollView->GetContent()->get_anchoredPosition().y; }

    Vantix::Root<TrunkStoreScreen> screen;
    Vantix::Root<ZE::UI::ScrollRect> scrollView;
};

TEST_F(ScreenTrunkStoreTest, ANewPlayerSeesEveryOrdinaryTypeEmptyAndTheShopLists)
{
    Build();
    Vantix::RootedVector<Ref<TrunkSlotView>> entries = Entries();
    // Three types are in the catalogue, but the special one is neither waiting nor owned.
    ASSERT_EQ(entries.size(), 2u) << "the special type is left out while none is held";
    EXPECT_EQ(entries[0]->typeId->ToUTF8(), "wooden");
    EXPECT_EQ(entries[1]->typeId->ToUTF8(), "paper");
    for (const Ref<TrunkSlotView>& e : entries)
    {
        EXPECT_EQ(e->record.Get(), nullptr);
        EXPECT_EQ(e->GetCount(), 0);
        EXPECT_EQ(e->index, 0) << "no pending trunk: the slot index is the pending list's length";
    }
    EXPECT_TRUE(screen->emptyStateObject->get_activeSelf());
    EXPECT_EQ(CountIn<TrunkShopItem>(screen->shopContainer), 1);
    EXPECT_EQ(CountIn<CashChestTile>(screen->cashChestContainer), 2);
    EXPECT_EQ(CountIn<BoostPackTile>(screen->boostPackContainer), 1);

    // A rebuild replaces the lists instead of adding to them.
    screen->RequestRefresh();
    Frame();
    // If a rebuild only added entries, there would now be four trunk entries and four chests.
    EXPECT_EQ(Entries().size(), 2u);
    EXPECT_EQ(CountIn<CashChestTile>(screen->cashChestContainer), 2);
}

TEST_F(ScreenTrunkStoreTest, PendingTrunksAndRecordsChooseEachTypesEntry)
{
    // The waiting list becomes paper 0, wooden 1, wooden 2, special 3. A type's count is how often
    // it occurs, and its index is where it occurs first: wooden has count 2 and index 1.
    for (const char* type : {"paper", "wooden", "wooden", TrunkStoreScreen::kSpecialTypeA})
        state->pendingTrunkTypes->Add(Str(type));
    Build();
    Vantix::RootedVector<Ref<TrunkSlotView>> entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    // The rows follow the catalogue's order and not that of the waiting list, so paper comes last
    // although it was added first.
    struct Expected
    {
        const char* type;
        int count;
        int index;
    } expected[] = {{"wooden", 2, 1}, {TrunkStoreScreen::kSpecialTypeA, 1, 3}, {"paper", 1, 0}};
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(entries[i]->typeId->ToUTF8(), expected[i].type);
        EXPECT_EQ(entries[i]->GetCount(), expected[i].count) << expected[i].type;
        EXPECT_EQ(entries[i]->index, expected[i].index) << expected[i].type;
    }

    // An owned paper trunk turns its entry into the record's; the message rebuilds the list.
    Record("paper");
    // A second record of the same type with equal values: the type must still have a single entry,
    // and the comparison by pointer below shows which of the two it took.
    Record("paper");
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(TrunkService::TrunksChangedMessage));
    Frame();
    // The rebuild replaced the entries, so the vector read before the message no longer describes
    // the list.
    entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2]->record.Get(), state->trunks->Get(0).Get()) << "the type's first record";
    // The count is of waiting trunks and not of records: two paper records are owned, yet one
    // paper trunk waits, so it stays 1.
    EXPECT_EQ(entries[2]->GetCount(), 1) << "still one paper trunk waits";
    EXPECT_FALSE(screen->emptyStateObject->get_activeSelf());
}

// The shop tab opens the store at its shop: the shop's section comes to the top of the view under
// the shop's header, where the lists stand after they were built; the trunks tab opened over it
// brings the trunks and their header back.
TEST_F(ScreenTrunkStoreTest, TheShopTabOpensTheStoreAtItsShopAndTheTrunksTabAtItsTrunks)
{
    Ref<TabRelay> relay = With<TabRelay>("tab relay");
    // The relay tells the tabs apart by these texts; the same strings are passed to OnTabOpened
    // below.
    relay->shopOpenTrigger = Str("openShop");
    relay->trunksOpenTrigger = Str("openTrunkStore");
    Frame();
    // The request has to outlast the time until the store exists: nothing asks for the shop again,
    // and yet Build below ends with the shop at the top.
    relay->OnTabOpened(Str("openShop").As<System::Object>()); // the store is not up yet
    Build(true);
    EXPECT_FLOAT_EQ(ContentTop(), 50.0f) << "the trunks' section above the shop's is out of view";
    EXPECT_TRUE(screen->shopTitle->get_activeSelf());
    EXPECT_FALSE(screen->trunkTitle->get_activeSelf());

    relay->OnTabOpened(Str("openTrunkStore").As<System::Object>());
    // The way back to the trunks is checked after a frame, unlike the shop request further down,
    // which must have taken effect when the call returns.
    Frame();
    EXPECT_FLOAT_EQ(ContentTop(), 0.0f);
    EXPECT_TRUE(screen->trunkTitle->get_activeSelf());
    EXPECT_FALSE(screen->shopTitle->get_activeSelf());

    // The shop tab again, over the store that is up, once the trunks take more room: it rebuilds,
    // lays the lists out anew and scrolls at once, to where the shop stands now.
    screen->trunkContainer->GetComponent<ZE::UI::LayoutElement>()->SetPreferredHeight(120);
    relay->OnTabOpened(Str("openShop").As<System::Object>());
    // The shop now begins below trunks that are 120 high. No frame has run since the height
    // changed, so a scroll that used the old layout would stop at 50.
    EXPECT_FLOAT_EQ(ContentTop(), 120.0f);
    EXPECT_TRUE(screen->shopTitle->get_activeSelf());
}

TEST_F(ScreenTrunkStoreTest, AFocusRequestWaitsForItsEntry)
{
    Build();
    // Kept for the comparison below: serving a focus request moves the marker to the entry's x
    // only.
    ZE::Vector3 markerBefore = screen->slotMarker->get_transform()->get_position();
    screen->RequestFocusSlot(nullptr);
    Frame();
    // The entries for wooden and paper exist, but with a count of 0 they do not satisfy the
    // request, so it stays open across the frame.
    EXPECT_TRUE(screen->slotFocusRequested) << "no slot has trunks waiting yet";

    state->pendingTrunkTypes->Add(Str("paper"));
    // Rebuilds the list directly, without a message; the open request is then served by the frame
    // that follows.
    screen->BuildTrunkList();
    Frame(); // the late update serves it
    EXPECT_FALSE(screen->slotFocusRequested);
    // Paper is the second entry after wooden, as the special type is not held.
    Ref<TrunkSlotView> paper = Entries()[1];
    ZE::Vector3 marker = screen->slotMarker->get_transform()->get_position();
    EXPECT_FLOAT_EQ(marker.x, paper->get_transform()->get_position().x);
    EXPECT_FLOAT_EQ(marker.y, markerBefore.y) << "the marker keeps its height";

    // The same for records: nothing is owned yet, so the request stays open until the wooden
    // record has an entry.
    screen->RequestFocusRecord(nullptr);
    EXPECT_TRUE(screen->recordFocusRequested);
    Record("wooden");
    screen->BuildTrunkList();
    Frame();
    EXPECT_FALSE(screen->recordFocusRequested);
}

// A tap on an entry's button, through the event dispatch, opens the details of its trunk: a
// waiting type while no opening place is free (mode 0), a trunk counting down (mode 1).
TEST_F(ScreenTrunkStoreTest, ATappedTrunkEntryOpensItsDetails)
{
    // One opening place, which the wooden record below takes. With a place free, the paper trunk
    // would not be in the state that this case is about.
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->maxOpening = 1;
    state->pendingTrunkTypes->Add(Str("paper"));
    Record("wooden"); // counting down: the one opening place is taken
    Build();
    Vantix::RootedVector<Ref<TrunkSlotView>> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // The entry numbers follow the catalogue, where wooden is 0 and paper 1. Slot 0 is the trunk's
    // place in its own list: paper is the first waiting trunk, wooden the first record.
    const struct
    {
        size_t entry;
        const char* type;
        int mode;
        int slot;
    } cases[] = {{1, "paper", 0, 0}, {0, "wooden", 1, 0}};
    int fired = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        Ref<TrunkSlotView> entry = entries[c.entry];
        // An entry that shows a record may have no typeId of its own; its type is then read from
        // the record.
        ASSERT_EQ(entry->typeId.Get() != nullptr ? entry->typeId->ToUTF8() : entry->record->typeId->ToUTF8(), c.type);
        ASSERT_TRUE(Tap(entry->button.Get()));
        // The number fired adds up over the loop, so 1 is expected after the first tap and 2 after
        // the second. A tap that fired twice or not at all fails here.
        EXPECT_EQ(Fired(KitNames::kDetailsTrigger), ++fired) << "one tap, one trigger";
        EXPECT_EQ(flow->GetVariable(Str(KitNames::kDetailsTypeVariable)).As<System::String>()->ToUTF8(), c.type);
        EXPECT_EQ(flow->GetVariableInt(Str(KitNames::kDetailsModeVariable)), c.mode);
        EXPECT_EQ(flow->GetVariableInt(Str(KitNames::kDetailsSlotVariable)), c.slot);
    }
    EXPECT_EQ(state->pendingTrunkTypes->Count(), 1) << "no place was free: nothing started opening";
}

TEST_F(ScreenTrunkStoreTest, AShopTrunkIsBoughtThroughItsDetails)
{
    // Enough for one crate at 25 but not for two; the 5 left over is checked at the end.
    state->premium = BigInteger(30);
    Build();
    Ref<TrunkShopItem> item = (*screen->shopContainer->GetComponentsInChildren<TrunkShopItem>(false))[0];
    EXPECT_EQ(TextOf(item->priceText), "25 gems") << "level 1 pays the base price";
    EXPECT_EQ(TextOf(item->countText), "0");
    state->trunkItemCounts->Set(Str("crate"), 3);
    // No rebuild is asked for: the item takes up the changed count by itself in the next frame,
    // label and badge alike.
    Frame();
    EXPECT_EQ(TextOf(item->countText), "3");
    EXPECT_TRUE(item->storedObject->get_activeSelf());
    // The count goes back to none, so the purchase below runs without any stored crate.
    state->trunkItemCounts->Remove(Str("crate"));

    ASSERT_TRUE(Tap(item.Get()));
    EXPECT_EQ(flow->GetVariable(Str(KitNames::kDetailsTypeVariable)).As<System::String>()->ToUTF8(), "crate");
    EXPECT_EQ(flow->GetVariable(Str(KitNames::kDetailsNameVariable)).As<System::String>()->ToUTF8(), "trunk.crate");
    // Mode 2 marks an offer from the shop, beside 0 for a waiting trunk and 1 for one counting
    // down. The trunk is not in the player's list yet, so the slot is -1.
    EXPECT_EQ(flow->GetVariableInt(Str(KitNames::kDetailsModeVariable)), 2);
    EXPECT_EQ(flow->GetVariableInt(Str(KitNames::kDetailsSlotVariable)), -1);
    EXPECT_EQ(Fired(KitNames::kDetailsTrigger), 1) << "the button opens the details";

    // The details the flow opens next: its open button pays for the offer.
    Ref<ZE::GameObject> details = Node("details");
    // Kept inactive while the popup is put together, so that it does not come to life with its
    // fields still empty; it is switched on once the last button is set.
    details->SetActive(false);
    Ref<TrunkDetailsPopup> popup = details->AddComponent<TrunkDetailsPopup>();
    // These loops go over pointers to members and give each listed field a label or node of its
    // own. A new field that the popup writes to has to be added to the list of its kind.
    for (auto field : {&TrunkDetailsPopup::titleText, &TrunkDetailsPopup::cashText, &TrunkDetailsPopup::cardsText,
                       &TrunkDetailsPopup::secondCardsText, &TrunkDetailsPopup::guaranteedText, &TrunkDetailsPopup::countdownText,
                       &TrunkDetailsPopup::priceText, &TrunkDetailsPopup::durationText})
        (popup.Get()->*field) = Text("label", details);
    for (auto field : {&TrunkDetailsPopup::capacityObject, &TrunkDetailsPopup::openObject, &TrunkDetailsPopup::priceObject,
                       &TrunkDetailsPopup::noGuaranteeObject, &TrunkDetailsPopup::guaranteeObject, &TrunkDetailsPopup::priceBadge,
                       &TrunkDetailsPopup::fullObject})
        (popup.Get()->*field) = Node("object", details);
    popup->openButton = ButtonCalling("open", details, nullptr);
    popup->startButton = ButtonCalling("start", details, nullptr);
    details->SetActive(true);
    // Starts the popup, which finds its offer in the flow variables that the tap on the shop item
    // has set.
    Frame();
    ASSERT_TRUE(Tap(popup->openButton.Get()));
    // 30 less the price of 25.
    EXPECT_EQ(state->premium, BigInteger(5));
    EXPECT_TRUE(flow->HasVariable(Str(KitNames::kOpenedTrunkVariable))) << "the opening screen takes it from here";
}
} // namespace
