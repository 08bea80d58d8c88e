// A catalogue row: its name and pictures, an unlock paid from the cash, a tap that travels or
// re-opens the current location, and a row without an id or price.
#include "Game/Server/AssetBundleService.h"
#include "Game/Common/Singleton.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/CatalogueEntryView.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace Game;
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
// Sets up a catalogue row over two priced locations of one group and checks it against the player
// state. SetUp adds the image loader and the bundle service that pictures and travel rely on,
// Documents() and Texts() supply the entries and their names, and Row() wires a row, enables it
// and gives it its entry id. The tests then call the row's own methods and read its labels, the
// cash and the current location. Cash and location live in the shared state, so a test sets them
// just before the call that uses them.
class CatalogueEntryTest : public KitTest::KitTextsFixture
{
protected:
    void SetUp() override
    {
        KitTextsFixture::SetUp();
        SetGfxDevice(&Device());
        // The group pictures load through the image loader from the (empty) resources.
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
        Singleton<AssetBundleService>::Create(); // travel asks it for a location's content, as in the game
    }
    void TearDown() override
    {
        // Taken down in the reverse of SetUp: the preload manager goes first, while the resource
        // manager and the device it may still need are there.
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        loader = nullptr;
        SetGfxDevice(nullptr);
        KitTextsFixture::TearDown();
    }
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        docs.Add("catalogueEntries", "old_town", R"({"price": "500", "nameKey": "location.old_town", "districtIds": ["market"]})");
        docs.Add("catalogueEntries", "docks", R"({"price": "900", "nameKey": "location.docks", "districtIds": ["piers"]})");
        // Travel finds the group through this list: a tap on docks also makes downtown the current
        // group.
        docs.Add("groupDefinitions", "downtown", R"({"nameKey": "group.downtown", "locationIds": ["old_town", "docks"]})");
        return docs;
    }
    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
    // Only old_town has a name here, and {name} in the row's template is replaced by it, which
    // gives "To Old Town".
    std::string Texts() override { return R"({"location.old_town": "Old Town", "catalogue.entry.name": "To {name}"})"; }
    // The row's canvasGroup is left unset on purpose of the first test, which checks that the row
    // makes one itself. The id is given after enabling, through SetupEntry.
    Ref<CatalogueEntryView> Row(const char* id)
    {
        Ref<CatalogueEntryView> row = Add<CatalogueEntryView>(MakeGameObject("row"), false);
        row->nameText = Add<TextKit::KitUiText>(MakeGameObject("name"));
        row->firstImage = Add<ZE::UI::Image>(MakeGameObject("first"));
        row->secondImage = Add<ZE::UI::Image>(MakeGameObject("second"));
        row->placeholderSprite = ZE::Sprite::Create(ZE::Texture2D::Create(2, 2), ZE::Rect(0, 0, 2, 2), ZE::Vector2(0.5f, 0.5f));
        row->set_enabled(true);
        row->SetupEntry(Str("list"), Str(id));
        return row;
    }
};

TEST_F(CatalogueEntryTest, ARowShowsItsEntryAndUnlocksWhenTheCashCoversThePrice)
{
    Ref<CatalogueEntryView> row = Row("old_town");
    EXPECT_EQ(KitTest::TextOf(row->nameText), "To Old Town");
    EXPECT_EQ(row->firstImage->GetSprite().Get(), row->placeholderSprite.Get()) << "until the group picture loads";
    EXPECT_TRUE(ZE::Object::OperatorBool(row->canvasGroup)) << "made when the row had none";

    // 499 is one below the price and must change nothing; 500 is exactly the price and must be
    // enough, leaving 0.
    state->cash = BigInteger(499);
    row->TryUnlock();
    EXPECT_FALSE(row->IsDiscovered());
    EXPECT_EQ(state->cash, BigInteger(499));
    state->cash = BigInteger(500);
    row->TryUnlock();
    EXPECT_TRUE(row->IsDiscovered());
    EXPECT_EQ(state->cash, BigInteger(0));
}

TEST_F(CatalogueEntryTest, AnEntryMissingFromTheDataShowsItsIdAndIsNeverSold)
{
    Ref<CatalogueEntryView> row = Row("atlantis");
    EXPECT_EQ(KitTest::TextOf(row->nameText), "To atlantis");
    // -1 marks an entry without a price. Any cash is above it, so comparing cash with price alone
    // would let the unlock through and make 10 into 10 - (-1) = 11.
    EXPECT_EQ(row->price, BigInteger(-1));
    state->cash = BigInteger(10);
    row->TryUnlock();
    EXPECT_FALSE(row->IsDiscovered());
    EXPECT_EQ(state->cash, BigInteger(10)) << "a price of -1 must not pay the player";
}

TEST_F(CatalogueEntryTest, ATapTravelsToTheEntryUnlessItIsTheCurrentLocation)
{
    // Set before the rows are made. The first tap is on this same location and must leave it as it
    // is; the second one moves on to docks.
    state->currentLocationId = Str("old_town");
    Ref<CatalogueEntryView> here = Row("old_town");
    here->OnTap();
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "old_town");
    Ref<CatalogueEntryView> there = Row("docks");
    there->OnTap();
    EXPECT_EQ(state->currentLocationId->ToUTF8(), "docks");
    EXPECT_EQ(state->currentGroupId->ToUTF8(), "downtown");
}

TEST_F(CatalogueEntryTest, ShowingHidingAndRemovingARow)
{
    Ref<CatalogueEntryView> row = Row("old_town");
    // Neither shown (1) nor hidden (0), so a write by SetShown(true) on an enabled row would be
    // noticed.
    row->canvasGroup->set_alpha(0.5f);
    row->SetShown(true); // already enabled: nothing changes
    EXPECT_FLOAT_EQ(row->canvasGroup->get_alpha(), 0.5f);
    row->SetShown(false);
    EXPECT_FALSE(row->get_enabled());
    EXPECT_FLOAT_EQ(row->canvasGroup->get_alpha(), 0.0f);
    // Alpha alone would leave an invisible row catching taps, so hiding also stops it blocking
    // raycasts.
    EXPECT_FALSE(row->canvasGroup->get_blocksRaycasts());
    row->SetShown(true);
    EXPECT_FLOAT_EQ(row->canvasGroup->get_alpha(), 1.0f);
    EXPECT_TRUE(row->canvasGroup->get_interactable());

    Ref<CatalogueEntryView> empty = Row("");
    // The removal is not immediate; two frames give the row time to go before the check.
    KitFrame();
    KitFrame();
    EXPECT_FALSE(ZE::Object::OperatorBool(empty)) << "a row without an id removes itself";
    // The row with an id must outlive the same frames, so it is the missing id that removes the
    // other.
    EXPECT_TRUE(ZE::Object::OperatorBool(row));
}
} // namespace
