/*
 * Builds trunk views by hand from bare objects, feeds them a trunk record or a type id, and checks
 * which objects are active, what the texts read and which flow variables a tap leaves behind.
 * Views and tests share one player state: the records added there are the ones a tap opens, and
 * the index given to Setup is the record's place in that list. Time passes by running KitFrame, so
 * what a view refreshes per frame is checked after a frame. A second fixture adds a graphics
 * device, a resource manager and an image loader for pictures, which arrive over several frames
 * and have to be waited for.
 */
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

// Trunk list entries: an owned trunk's badge, countdown and taps (open when ready, details when
// locked), a trunk type's entry without a record, and the HUD's queue badge.
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Services/ResourceCache.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/World/ImageLoader.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/TrunkDetailsPopup.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Game/UI/Kit/TrunkSlotView.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
class TrunkSlotTest : public KitTest::KitFixture
{
protected:
    // The base fixture goes first. The texts are then read from the content folder of the source
    // tree, so ZAVEL_SOURCE_DIR has to point at a checkout that has its localization files.
    void SetUp() override
    {
        KitFixture::SetUp();
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
    }
    GameTest::DocumentSet Documents() override
    {
        GameTest::DocumentSet docs = GameTest::MinimalDocuments(0);
        // With maxOpening at 1 a single running trunk takes the only place, which the tap test
        // relies on to reach the "no place" branch after one opening.
        docs.Add("Common", "trunkSettings", R"({"maxOpening": 1, "presentationKinds": {"paper": 2},
            "trunkTypes": {"wooden": {"artName": "trunk_wooden", "nameKey": "trunk.wooden", "openSeconds": 600},
                           "paper": {"artName": "trunk_paper", "nameKey": "trunk.paper", "openSeconds": 5}}})");
        // An icon's reference is found under the type's artName plus "_icon": trunk_wooden leads
        // to trunk_wooden_icon and so to Sprites/Trunks/Wooden. The icon tests register their
        // pictures under that same resource name.
        docs.Add("artReferences", "trunk_wooden_icon", R"({"resourceName": "Sprites/Trunks/Wooden"})");
        docs.Add("artReferences", "trunk_paper_icon", R"({"resourceName": "Sprites/Trunks/Paper"})");
        return docs;
    }
    Ref<ZE::GameObject> Object(const char* name) { return ZE::GameObject::Create(Str(name)); }
    // Gives the view every part these tests read, but no icon. A test that wants a picture assigns
    // the icon itself, before it calls Setup.
    Ref<TrunkSlotView> Slot()
    {
        Ref<TrunkSlotView> slot = Add<TrunkSlotView>(MakeGameObject("slot"));
        slot->button = Add<ZE::UI::Button>(MakeGameObject("button")).As<ZE::UI::Selectable>();
        slot->countdownText = Add<TextKit::KitUiText>(MakeGameObject("countdown"));
        slot->nameText = Add<TextKit::KitUiText>(MakeGameObject("name"));
        slot->countText = Add<TextKit::KitUiText>(MakeGameObject("count"));
        slot->openingTimeText = Add<TextKit::KitUiText>(MakeGameObject("opening time"));
        slot->waitingObject1 = Object("waiting 1");
        slot->waitingObject2 = Object("waiting 2");
        slot->readyObject1 = Object("ready 1");
        slot->readyObject2 = Object("ready 2");
        slot->readyHighlight = Object("highlight");
        slot->countBadge = Object("badge");
        slot->emptyObject = Object("empty");
        slot->detailObject = Object("detail");
        slot->openNowObject = Object("open now");
        return slot;
    }
    // A record of the type that started `ago` seconds before now and runs `seconds`.
    Ref<TrunkRecord> Record(const char* type, int64_t ago, int64_t seconds)
    {
        Ref<TrunkRecord> r = Vantix::New<TrunkRecord>();
        r->typeId = Str(type);
        // Times are in milliseconds. With ago 10 and seconds 5 the window ended 5 s before now, so
        // the trunk is ready at once; with ago 0 it has its whole duration left.
        r->windowStart = KitTest::ClockMilliseconds() - ago * 1000;
        r->windowDuration = seconds * 1000;
        // Records pile up in the state for the length of a test, and their order of creation is
        // their index: the first is 0, the second 1.
        state->trunks->Add(r);
        return r;
    }
    // A text that was never set may be null; it reads as "" here, so a hidden badge can be
    // compared like the others.
    std::string Text(Ref<TextKit::KitUiText> t) { return t->get_text().Get() != nullptr ? t->get_text()->ToUTF8() : ""; }
    Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
};

TEST_F(TrunkSlotTest, TheBadgeCountsTheHeldTrunksUpToItsCap)
{
    struct Case
    {
        int pending;
        bool shown;
        const char* text;
    };
    // For a record, pending counts the trunks held besides this one, so the badge shows pending +
    // 1: 98 gives x99, and 99 makes 100, which is past the cap and reads x99+. With -1 the sum is
    // 0 and the badge is hidden.
    const Case cases[] = {{-1, false, ""}, {0, true, "x1"}, {97, true, "x98"}, {98, true, "x99"}, {99, true, "x99+"}, {150, true, "x99+"}};
    for (const Case& c : cases)
    {
        Ref<TrunkSlotView> slot = Slot();
        slot->Setup(Record("wooden", 0, 600), 0, c.pending);
        EXPECT_EQ(slot->countBadge->get_activeSelf(), c.shown) << c.pending;
        EXPECT_EQ(Text(slot->countText), c.text) << c.pending;
    }
}

TEST_F(TrunkSlotTest, ALockedTrunkCountsDownAndTurnsReadyInTheFrameItsTimeEnds)
{
    Ref<TrunkSlotView> slot = Slot();
    // The trunk runs for 1 s. The first frame brings it to 0.5 s, still locked; the second to 1.1
    // s, past its end. No second Setup is made, so the view has to notice the change in its own
    // frame update.
    slot->Setup(Record("wooden", 0, 1), 0, 0);
    KitFrame(0.5f);
    EXPECT_TRUE(slot->waitingObject1->get_activeSelf());
    EXPECT_FALSE(slot->readyObject1->get_activeSelf());
    EXPECT_FALSE(Text(slot->countdownText).empty());
    KitFrame(0.6f);
    EXPECT_FALSE(slot->waitingObject1->get_activeSelf());
    EXPECT_TRUE(slot->readyObject1->get_activeSelf());
    EXPECT_TRUE(slot->readyObject2->get_activeSelf());
    EXPECT_TRUE(slot->readyHighlight->get_activeSelf());
}

TEST_F(TrunkSlotTest, TappingAReadyTrunkOpensItAndALockedOneShowsItsDetails)
{
    Ref<TrunkSlotView> locked = Slot();
    locked->Setup(Record("wooden", 0, 600), 0, 0);
    Ref<TrunkSlotView> ready = Slot();
    // Index 1 because this is the second record in the state. Its 5 s window began 10 s ago, so it
    // needs no waiting.
    ready->Setup(Record("paper", 10, 5), 1, 0);

    locked->OnTap();
    EXPECT_EQ(Flow()->GetVariableInt(Str(KitNames::kDetailsModeVariable)), 1);
    EXPECT_EQ(Flow()->GetVariableInt(Str(KitNames::kDetailsSlotVariable)), 0);
    EXPECT_EQ(Flow()->GetVariable(Str(KitNames::kDetailsTypeVariable)).As<System::String>()->ToUTF8(), "wooden");
    EXPECT_EQ(state->trunks->Count(), 2) << "details only";

    state->premium = Vantix::BigInteger(-1); // a negative balance refuses even a free opening
    ready->OnTap();
    EXPECT_EQ(state->trunks->Count(), 2);
    // Has to be checked before the successful tap below, which sets this variable.
    EXPECT_FALSE(Flow()->HasVariable(Str(KitNames::kOpenedTrunkVariable)));

    // A balance of zero is enough, since a trunk whose time has ended costs nothing to open.
    state->premium = Vantix::BigInteger(0);
    ready->OnTap();
    // Fatal on failure, because the next line reads element 0. The record that remains is the
    // locked wooden one; the opened paper record has left the list.
    ASSERT_EQ(state->trunks->Count(), 1);
    EXPECT_EQ(state->trunks->Get(0)->typeId->ToUTF8(), "wooden");
    EXPECT_EQ(Flow()->GetVariable(Str(KitNames::kOpenedTrunkVariable)).As<System::String>()->ToUTF8(), "paper");
    EXPECT_EQ(Flow()->GetVariableInt(Str(KitNames::kOpenKindVariable)), 1);
}

TEST_F(TrunkSlotTest, ATypeWithoutTrunksShowsItsEmptyLookAndATapStartsOrExplainsAnOpening)
{
    Ref<TrunkSlotView> none = Slot();
    // For a type id the last argument is the whole count, not the number of others: 0 gives the
    // empty look here, and 2 gives x2 below, where a record with 2 would show x3.
    none->Setup(Str("wooden"), 0, 0);
    EXPECT_TRUE(none->emptyObject->get_activeSelf());
    EXPECT_FALSE(none->countBadge->get_activeSelf());
    EXPECT_FALSE(none->detailObject->get_activeSelf());
    EXPECT_FALSE(none->openingTimeText->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(none->button->GetInteractable());
    EXPECT_FALSE(none->openNowObject->get_activeSelf());

    // The state has to hold as many pending entries as the count passed to Setup, since the tap
    // takes a trunk from this list: two entries become one, and one record appears.
    state->pendingTrunkTypes->Add(Str("wooden"));
    state->pendingTrunkTypes->Add(Str("wooden"));
    Ref<TrunkSlotView> two = Slot();
    two->Setup(Str("wooden"), 0, 2);
    EXPECT_EQ(Text(two->countText), "x2");
    EXPECT_TRUE(two->openNowObject->get_activeSelf());
    two->OnTap(); // a place is free: one starts opening
    EXPECT_EQ(state->trunks->Count(), 1);
    EXPECT_EQ(state->pendingTrunkTypes->Count(), 1);
    // The view rechecks for a free place in its frame update, so a frame must run before the
    // open-now object can be seen to go away.
    KitFrame();
    EXPECT_FALSE(two->openNowObject->get_activeSelf()) << "the only place is taken";
    two->OnTap(); // no place: the information screen's variables
    EXPECT_EQ(state->trunks->Count(), 1);
    EXPECT_EQ(Flow()->GetVariableInt(Str(KitNames::kDetailsModeVariable)), 0);
}

// A type's entry caps its badge as a trunk's does, and shows the opening time as the developer
// console's time scale makes it, rounded half to even.
TEST_F(TrunkSlotTest, ATypeEntryCapsItsCountAndScalesItsOpeningTime)
{
    Ref<TrunkSlotView> many = Slot();
    many->Setup(Str("wooden"), 0, 150);
    EXPECT_EQ(Text(many->countText), "x99+");

    // The console must exist and be enabled with its scale set before Setup runs, as the opening
    // time is worked out there.
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    console->timeScale = 2.0f;
    Ref<TrunkDefinition> wooden = Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->trunkTypes->Get(Str("wooden"));
    // Halves go to the even neighbour: 5 / 2 = 2.5 becomes 2, where rounding up would give 3, and
    // 7 / 2 = 3.5 becomes 4, where cutting off would give 3. 600 / 2 = 300 needs no rounding.
    struct Case
    {
        float openSeconds, shown;
    } cases[] = {{5.0f, 2.0f}, {7.0f, 4.0f}, {600.0f, 300.0f}};
    for (const Case& c : cases)
    {
        // Changes the loaded definition itself, so each case takes a new slot and calls Setup
        // after the write.
        wooden->openSeconds = c.openSeconds;
        Ref<TrunkSlotView> slot = Slot();
        slot->Setup(Str("wooden"), 0, 1);
        EXPECT_EQ(slot->lastOpeningSeconds, c.shown) << c.openSeconds << " s at twice the speed";
    }
    // Removes the console so that its time scale does not carry over into later tests. The checks
    // above are non-fatal, so this line is reached even when one fails.
    Singleton<DevConsole>::ClearInstance();
}

TEST_F(TrunkSlotTest, TheQueueBadgeCountsUpTo99AndNeedsTwoTrunksForItsIcons)
{
    Ref<TrunkQueueBadge> badge = Add<TrunkQueueBadge>(MakeGameObject("queue"));
    badge->countText = Add<TextKit::KitUiText>(MakeGameObject("count"));
    // ShowQueue takes a plain object, so the typed list is built first and then cast.
    auto queue = [](std::initializer_list<const char*> ids) {
        Vantix::ListRef<Vantix::StringRef> list = Vantix::New<Vantix::List<Vantix::StringRef>>();
        for (const char* id : ids)
            list->Add(Str(id));
        return list.As<System::Object>();
    };
    badge->ShowQueue(queue({"wooden"}));
    EXPECT_EQ(Text(badge->countText), "1");
    EXPECT_EQ(badge->countText->GetFontSize(), badge->oneDigitFontSize);
    EXPECT_EQ(m_Log.Count("Trunk queue of 1"), 1);

    Vantix::ListRef<Vantix::StringRef> many = Vantix::New<Vantix::List<Vantix::StringRef>>();
    for (int i = 0; i < 120; ++i)
        many->Add(Str(i % 2 ? "paper" : "wooden"));
    badge->ShowQueue(many.As<System::Object>());
    // Unlike the entries' badge, this one stops at 99 without a plus sign: 120 queued trunks still
    // read as two digits and use the two-digit font size.
    EXPECT_EQ(Text(badge->countText), "99");
    EXPECT_EQ(badge->countText->GetFontSize(), badge->twoDigitFontSize);
}

// An owned trunk's icon comes from the art folder, a trunk type's from the sixth image folder.
class TrunkSlotIconTest : public TrunkSlotTest
{
protected:
    // The device and the registered resource manager are in place before the image loader is
    // created and before a test adds textures.
    void SetUp() override
    {
        TrunkSlotTest::SetUp();
        SetGfxDevice(&Device());
        resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
        GetManagerRegistry().Set(kResourceManagerSlot, resources);
        loader = Singleton<ImageLoader>::Create();
    }
    // The loader reference and the preload manager go before the resource manager is taken out of
    // the registry. The device is unset last, so the base fixture's teardown still runs with one.
    void TearDown() override
    {
        loader = nullptr;
        ReleasePreloadManager();
        GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        ResourceCache::ResetForTests();
        TrunkSlotTest::TearDown();
        SetGfxDevice(nullptr);
    }
    // Created on first use and shared by the tests of this fixture; it is held by pointer and not
    // deleted, so no destructor runs at exit.
    static RecordingGfxDevice& Device()
    {
        static RecordingGfxDevice* device = new RecordingGfxDevice();
        return *device;
    }
    Ref<ZE::Texture2D> AddPicture(std::string path)
    {
        Ref<ZE::Texture2D> t = ZE::Texture2D::Create(4, 4);
        // The picture is registered under a lower-case path although callers pass mixed case. The
        // cast to unsigned char matters because tolower is undefined for negative char values.
        for (char& c : path)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The leading :: is needed: the fixture's own Object() helper would otherwise hide the
        // type of that name.
        resources->AddResource(path, PPtr<::Object>(t->GetInstanceID()));
        return t;
    }
    void FramesUntilShown(Ref<ZE::UI::Image> image)
    {
        // Each round advances the loading, runs a frame for the view to pick up the result, and
        // sleeps 1 ms to let background work proceed. After 5000 rounds it returns without an
        // error, so callers must assert that the sprite is there.
        for (int i = 0; i < 5000 && !ZE::Object::OperatorBool(image->GetSprite()); ++i)
        {
            GetPreloadManager()->UpdateFrame();
            KitFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ResourceManager* resources = nullptr;
    Vantix::Root<ImageLoader> loader;
};

TEST_F(TrunkSlotIconTest, AnOwnedTrunksIconComesFromTheArtFolderAndATypesFromItsOwn)
{
    const std::string name = "Sprites/Trunks/Wooden";
    // Both folders hold a picture of the same name, so comparing texture pointers tells which
    // folder an icon was loaded from.
    Ref<ZE::Texture2D> art = AddPicture(std::string(ImageLoader::kArtFolder) + name);
    Ref<ZE::Texture2D> typeArt = AddPicture(std::string(ImageLoader::kPrefix6) + name);

    Ref<TrunkSlotView> owned = Slot();
    owned->icon = Add<ZE::UI::Image>(MakeGameObject("owned icon"));
    owned->Setup(Record("wooden", 0, 600), 0, 0);
    Ref<TrunkSlotView> type = Slot();
    type->icon = Add<ZE::UI::Image>(MakeGameObject("type icon"));
    type->Setup(Str("wooden"), 0, 0);
    FramesUntilShown(owned->icon);
    FramesUntilShown(type->icon);
    ASSERT_TRUE(ZE::Object::OperatorBool(owned->icon->GetSprite()));
    ASSERT_TRUE(ZE::Object::OperatorBool(type->icon->GetSprite()));
    EXPECT_EQ(owned->icon->GetSprite()->get_texture().Get(), art.Get());
    EXPECT_EQ(type->icon->GetSprite()->get_texture().Get(), typeArt.Get());
}
TEST_F(TrunkSlotIconTest, TheDetailsPopupShowsTheArtPictureInEveryMode)
{
    const std::string name = "Sprites/Trunks/Wooden";
    Ref<ZE::Texture2D> art = AddPicture(std::string(ImageLoader::kArtFolder) + name);
    // A decoy: if the popup looked in the sixth folder, its texture would differ from art and the
    // comparison below would fail.
    AddPicture(std::string(ImageLoader::kPrefix6) + name);
    Record("wooden", 0, 600); // the record mode 1 shows
    for (int32_t mode : {0, 1})
    {
        // A new popup and icon for each mode, so a sprite loaded for mode 0 cannot satisfy the
        // wait for mode 1. The fields are filled in before ShowActions, which reads them.
        Ref<TrunkDetailsPopup> popup = Add<TrunkDetailsPopup>(MakeGameObject("details"), false);
        popup->icon = Add<ZE::UI::Image>(MakeGameObject("details icon"));
        popup->trunkId = Str("wooden");
        popup->mode = mode;
        popup->index = 0;
        popup->ShowActions();
        FramesUntilShown(popup->icon);
        ASSERT_TRUE(ZE::Object::OperatorBool(popup->icon->GetSprite())) << mode;
        EXPECT_EQ(popup->icon->GetSprite()->get_texture().Get(), art.Get()) << mode;
    }
}
} // namespace
