// The trunk store (with its shop trunks, cash chests and boost packs) and the cabbie collection
// drawn on Mesa from fixed data and compared with references in Game/Tests/ScreenReference. Entries
// are flat panels in their list's colour; a stored copy shows a white badge on its tile. When a
// change of a picture is meant, run with ZAVEL_UPDATE_REFERENCE=1 to write the references anew.
#include <array>

#include "Game/Common/Singleton.h"
#include "Game/Economy/EconomyRecords.h"
#include "Game/Economy/PlayerState.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Tests/CanvasPictureFixture.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Kit/TrunkSlotView.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/UI/Screens/CabbieCollection.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Game/UI/Screens/TrunkStoreScreen.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutFitters.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Builds small screens from flat panels on one canvas, gives them fixed master data and player
// state, runs frames until the screens have made their entries, then renders and compares the
// pixels with a stored picture. Row makes the containers, Template and Tile make the inactive
// prefabs, and Lay places the entries once they exist. The order matters: data, prefabs and state
// are complete before the first Frame, and the rows are laid out after the last Frame and before
// Render.
class ScreenStorePictureTest : public CanvasPictureFixture
{
protected:
    ScreenStorePictureTest() : CanvasPictureFixture("ScreenReference") {}
    void TearDown() override
    {
        // Both screens are let go before the base teardown, so no root held here still refers to
        // them while the fixture takes its own state apart.
        store = nullptr;
        collection = nullptr;
        CanvasPictureFixture::TearDown();
    }
    // A row container: its entries are laid out left to right from its upper left corner.
    Ref<ZE::GameObject> Row(const char* name, Ref<ZE::GameObject> parent, float y)
    {
        // A row is 40 wide, which holds four 8-wide entries with gaps of 2 (4 * 8 + 3 * 2 = 38); a
        // fifth would need 48 and run out of it.
        Ref<ZE::GameObject> row = Node(name, parent, 40, 10);
        row->get_transform().As<ZE::RectTransform>()->set_anchoredPosition(ZE::Vector2(0, y));
        Ref<ZE::UI::HorizontalLayoutGroup> layout = row->AddComponent<ZE::UI::HorizontalLayoutGroup>();
        layout->SetSpacing(2);
        // Expansion is off so that a row's spare width and height are not spread over its entries,
        // which would move them apart depending on how many there are.
        layout->SetExpandWidth(false);
        layout->SetExpandHeight(false);
        return row;
    }
    // An inactive entry template: a flat 8 x 8 panel.
    Ref<ZE::GameObject> Template(const char* name, ZE::Color c)
    {
        Ref<ZE::GameObject> go = Panel(name, canvas.Get(), 0, 0, 8, 8, c)->get_gameObject();
        // The row's layout group asks for a preferred size, so the panel's 8 x 8 is repeated here;
        // change both together.
        Ref<ZE::UI::LayoutElement> e = go->AddComponent<ZE::UI::LayoutElement>();
        e->SetPreferredWidth(8);
        e->SetPreferredHeight(8);
        // The template hangs on the drawn canvas itself, so while active it would show up in the
        // picture as one more panel.
        go->SetActive(false);
        return go;
    }
    // T is added when Template has already switched the object off. The white badge is 3 x 3 at
    // (2, 2), inside the 8 x 8 panel, while the counterpart for "none stored" is an empty node, so
    // a tile without a copy shows only its plain colour.
    template<class T> Ref<T> Tile(const char* name, ZE::Color c)
    {
        Ref<ZE::GameObject> go = Template(name, c);
        Ref<T> tile = go->AddComponent<T>();
        tile->storedObject = Panel("stored", go, 2, 2, 3, 3, ZE::Color(1, 1, 1, 1))->get_gameObject();
        tile->noneObject = Node("none", go);
        return tile;
    }
    // Rebuilds the layout at once instead of waiting for a later pass. It places only the entries
    // that exist at the call, so it has to follow the frames that build them.
    void Lay(Ref<ZE::GameObject> row)
    {
        ZE::UI::LayoutRebuildRequest::RebuildImmediately(row->get_transform().TryAs<ZE::RectTransform>());
    }

    Vantix::Root<TrunkStoreScreen> store;
    Vantix::Root<CabbieCollectionScreen> collection;
};

// The special type is defined but neither owned nor waiting, so it must not take a place in the
// trunks row; that leaves wooden and paper, in the order of the table.
TEST_F(ScreenStorePictureTest, TrunkStoreWithAnOwnedAWaitingTrunkAndTheShopLists)
{
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    Ref<TrunkSettings> trunks = data->GetTrunkSettings();
    // A new table replaces what the master data held, so the picture depends only on the types
    // added here. The shop tables below are replaced for the same reason.
    trunks->trunkTypes = Vantix::New<Vantix::Dictionary<StringRef, Ref<TrunkDefinition>>>();
    for (const char* id : {"wooden", "paper", TrunkStoreScreen::kSpecialTypeA})
    {
        Ref<TrunkDefinition> def = Vantix::New<TrunkDefinition>();
        def->artName = Str("box");
        def->nameKey = Str(id);
        def->openSeconds = 600;
        trunks->trunkTypes->Set(Str(id), def);
    }
    trunks->secondaryTable = Vantix::New<Vantix::Dictionary<StringRef, Ref<TrunkSecondaryRecord>>>();
    Ref<TrunkSecondaryRecord> crate = Vantix::New<TrunkSecondaryRecord>();
    crate->artName = Str("box");
    crate->nameKey = Str("trunk.crate");
    crate->number = 25;
    trunks->secondaryTable->Set(Str("crate"), crate);
    trunks->artList2 = Vantix::New<Vantix::List<Ref<ArtListRecord2>>>();
    for (const char* id : {"small", "large"})
    {
        Ref<ArtListRecord2> chest = Vantix::New<ArtListRecord2>();
        chest->id = Str(id);
        chest->firstText = Str("chest_art");
        chest->secondText = Str("shop.chest");
        trunks->artList2->Add(chest);
    }
    trunks->artList1 = Vantix::New<Vantix::List<Ref<ArtListRecord1>>>();
    Ref<ArtListRecord1> pack = Vantix::New<ArtListRecord1>();
    pack->id = Str("pack");
    pack->firstText = Str("pack_art");
    pack->secondText = Str("shop.pack");
    trunks->artList1->Add(pack);
    Ref<ArtReference> art = Vantix::New<ArtReference>();
    art->resourceName = Str("Trunks/Box");
    // The reference is filed under "box_icon", not under the plain "box" that the definitions
    // carry as artName.
    data->artReferences->Set(Str("box_icon"), art);
    // A wooden trunk counts down, a paper one waits, one small chest is stored.
    Ref<TrunkRecord> record = Vantix::New<TrunkRecord>();
    record->typeId = Str("wooden");
    record->windowStart = s_Now;
    // The definition's 600 seconds in milliseconds, so the record has its whole window ahead of
    // it.
    record->windowDuration = 600000;
    state->trunks->Add(record);
    state->pendingTrunkTypes->Add(Str("paper"));
    // Only "small" gets a count, so of the three stored-item tiles just the first chest may show
    // the badge; "large" and the pack stay plain.
    state->trunkItemCounts->Set(Str("small"), 1);

    Ref<ZE::GameObject> root = Panel("store", canvas.Get(), 0, 0, 44, 76, ZE::Color(0.12f, 0.16f, 0.35f, 1))->get_gameObject();
    store = root->AddComponent<TrunkStoreScreen>();
    store->slotViewPrefab = Template("slot", ZE::Color(0.55f, 0.35f, 0.15f, 1))->AddComponent<TrunkSlotView>();
    store->recordViewPrefab = Template("record", ZE::Color(0.95f, 0.75f, 0.15f, 1))->AddComponent<TrunkSlotView>();
    store->shopItemPrefab = Template("shop", ZE::Color(0.2f, 0.7f, 0.3f, 1))->AddComponent<TrunkShopItem>();
    store->cashChestPrefab = Tile<CashChestTile>("chest", ZE::Color(0.9f, 0.85f, 0.2f, 1));
    store->boostPackPrefab = Tile<BoostPackTile>("pack", ZE::Color(0.6f, 0.3f, 0.8f, 1));
    // The rows are 10 high and 18 apart (28, 10, -8, -26), which leaves a gap of 8 between
    // neighbours.
    store->trunkContainer = Row("trunks", root, 28);
    store->shopContainer = Row("shop", root, 10);
    store->cashChestContainer = Row("chests", root, -8);
    store->boostPackContainer = Row("packs", root, -26);
    // Starts out active and red. A trunk is owned, so the screen has to switch it off, and a red
    // strip in the picture means that it did not.
    store->emptyStateObject = Panel("empty", root, 0, 36, 40, 3, ZE::Color(0.9f, 0.2f, 0.2f, 1))->get_gameObject();
    // The entries exist only after frames have run; laid out before that, the rows would still be
    // empty.
    Frame();
    Frame();
    for (Ref<ZE::GameObject> row : {store->trunkContainer, store->shopContainer, store->cashChestContainer, store->boostPackContainer})
        Lay(row);
    const std::vector<uint8_t> px = Render();
    ASSERT_FALSE(px.empty());
    ExpectLikeReference(px, "TrunkStore.png");
}

TEST_F(ScreenStorePictureTest, CollectionWithAnOwnedAndTwoLockedCabbies)
{
    Ref<ZE::GameObject> root = Panel("collection", canvas.Get(), 0, 0, 44, 76, ZE::Color(0.15f, 0.15f, 0.2f, 1))->get_gameObject();
    Ref<ScreenRoot> shown = root->AddComponent<ScreenRoot>();
    collection = root->AddComponent<CabbieCollectionScreen>();
    collection->screenRoot = shown;
    collection->countText = DrawnText("count", root);
    // The view's own layout is gone once the cards are built; here the rows keep theirs to be laid
    // out after the build, so the scroll view sits beside them.
    collection->scrollView = Node("scroll", root)->AddComponent<ZE::UI::ScrollRect>();
    // Disabled so that it does not move the content during the frames, while the screen still has
    // a scroll view with its content set.
    collection->scrollView->set_enabled(false);
    collection->viewport = Node("viewport", root, 44, 76);
    collection->content = Node("content", collection->viewport, 44, 76);
    collection->scrollView->SetContent(collection->content->get_transform().TryAs<ZE::RectTransform>());
    collection->sectionContainer1 = Row("downtown", collection->content, 20);
    collection->sectionContainer2 = Row("harbour", collection->content, -4);
    collection->sectionContainer3 = Row("third", collection->content, -28);
    // The card: a frame, the portrait's face and the locked face in the group's tints.
    Ref<ZE::GameObject> card = Template("card", ZE::Color(0.85f, 0.85f, 0.85f, 1));
    // Template made an 8 x 8 panel. The card needs its new size twice: on the rect for its own
    // shape, and on the layout element because the row reads the preferred size from there.
    card->get_transform().As<ZE::RectTransform>()->set_sizeDelta(ZE::Vector2(10, 10));
    Ref<ZE::UI::LayoutElement> size = card->GetComponent<ZE::UI::LayoutElement>();
    size->SetPreferredWidth(10);
    size->SetPreferredHeight(10);
    Ref<CabbieCard> prefab = card->AddComponent<CabbieCard>();
    card->AddComponent<ScrollToItem>();
    prefab->portraitRoot = Panel("portrait", card, 0, 0, 6, 6, ZE::Color(0.2f, 0.6f, 0.9f, 1))->get_gameObject();
    // Made after the portrait, so it is drawn over it: on a locked card the 10 x 10 art covers
    // frame and portrait, and the 4 x 4 silhouette lies on top.
    prefab->lockedOverlay = Node("locked", card, 10, 10);
    prefab->lockedArtImage = Panel("locked art", prefab->lockedOverlay, 0, 0, 10, 10, ZE::Color(1, 1, 1, 1));
    prefab->silhouetteImage = Panel("silhouette", prefab->lockedOverlay, 0, 0, 4, 4, ZE::Color(1, 1, 1, 1));
    collection->cardPrefab = prefab;
    // Magenta occurs nowhere else in the picture, so a placeholder left showing is easy to tell.
    Ref<ZE::GameObject> placeholder = Panel("loading", root, 0, 0, 6, 6, ZE::Color(1, 0, 1, 1))->get_gameObject();
    placeholder->SetActive(false);
    collection->loadingPlaceholder = placeholder;

    // Set before the first frame, because the cards are built during the frames below.
    Singleton<MasterDataManager>::GetInstance()->GetData()->GetGroupDefinitions()->Get(Str("harbour"))->secondColor = ZE::Color(0.1f, 0.1f, 0.1f, 1);
    Ref<CabbieRecord> ann = Vantix::New<CabbieRecord>();
    ann->id = Str("ann");
    // Only cabbies found in the player's state count as owned; ann is the one entry added here,
    // filed under her own id.
    state->cabbies->Set(Str("ann"), ann);
    for (int i = 0; i < 4; ++i)
        Frame();
    for (Ref<ZE::GameObject> row : {collection->sectionContainer1, collection->sectionContainer2})
        Lay(row);
    const std::vector<uint8_t> px = Render();
    ASSERT_FALSE(px.empty());
    ExpectLikeReference(px, "CabbieCollection.png");
}
} // namespace
