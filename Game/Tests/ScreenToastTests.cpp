// The toast queue and its views: posting over the message bus, the order and spacing of shown
// toasts, the holds that keep them back, the boost toast asked for at start, and what each kind
// of toast fills in.
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/Toasts.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/RewardGoals.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"

#include <fstream>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace SN = Game::ScreenNames;

namespace ScreenToastTests
{
// Stands in for the highlight effect a toast switches.
struct Highlight : ZavelEngine::CodeBehaviour
{
    // An empty behaviour is enough: the tests only read its enabled flag, which the toast view
    // switches through its highlight field.
    VANTIX_OBJECT(Highlight);
};
} // namespace ScreenToastTests
VANTIX_DEFINE(ScreenToastTests::Highlight, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "ScreenToastTests", "Highlight", Vantix::kTypePublic) {}

namespace
{
int64_t s_Now = 0;
// The clock's source. A plain function cannot see the fixture, so the time lives in the static
// above; SetUp resets it and Frame moves it on.
int64_t Now() { return s_Now; }

class ScreenToastTest : public CoreApiFixture
{
protected:
    // Builds the game from the bottom up: classes, master data, texts, the flow, the bus and last
    // the services. The image loader is left out and made only by BuildQueueFromHud, whose
    // portraits need it.
    void SetUp() override
    {
        RegisterGameClasses();
        Vantix::RegisterManagedClass<ScreenToastTests::Highlight>();
        CoreApiFixture::SetUp();
        GameRoot::ResetForTests();
        s_Now = 1700000000000;
        GameClock::SetTimeSource(&Now);
        Ref<DirectoryMasterDataSource> md = Vantix::New<DirectoryMasterDataSource>();
        md->root = Str(GameTest::ContentFolder().c_str());
        Singleton<MasterDataManager>::Create(md.As<MasterDataSource>());
        Ref<DirectoryLocalizationSource> texts = Vantix::New<DirectoryLocalizationSource>();
        texts->root = Str((std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization").c_str());
        Singleton<Localization>::Create(texts.As<LocalizationSource>(), Str("English"), 8);
        Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
        settings->OnAfterRead();
        // No machines: the flow serves here as a store of conditions and variables, which is what
        // most of the queue's holds are set through.
        settings->machineNames = System::Array<Vantix::StringRef>::New(0);
        flow = Singleton<FlowController>::Create(settings);
        Singleton<MessageBus>::Create();
        Singleton<GameServices>::Create(Vantix::New<PlayerState>().Get(), true);
    }
    void TearDown() override
    {
        // Only BuildQueueFromHud sets the loader and fills the resource manager's slot, so the
        // loader's reference also tells whether there is a slot to empty.
        if (loader.Get() != nullptr)
        {
            loader = nullptr;
            ReleasePreloadManager();
            GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
        }
        // Both roots let go before the base fixture takes down the object model they point into.
        flow = nullptr;
        queue = nullptr;
        GameRoot::ResetForTests();
        GameClock::SetTimeSource(nullptr);
        CoreApiFixture::TearDown();
    }
    Ref<ZE::GameObject> Child(const char* name, Ref<ZE::GameObject> parent)
    {
        Ref<ZE::GameObject> go = ZE::GameObject::Create(Str(name));
        go->get_transform()->SetParent(parent->get_transform(), false);
        return go;
    }
    template<class T>
    Ref<T> ChildWith(const char* name, Ref<ZE::GameObject> parent)
    {
        return Child(name, parent)->AddComponent<T>();
    }
    // A toast prefab with its three layouts and their parts, and a queue on a HUD object.
    void BuildQueue()
    {
        // The parts are made by hand; the template itself has no parent and stays out of the
        // queue's toasts object, so Shown counts copies alone.
        Ref<ZE::GameObject> root = ZE::GameObject::Create(Str("toast"));
        Ref<ToastView> v = root->AddComponent<ToastView>();
        v->highlight = root->AddComponent<ScreenToastTests::Highlight>().As<ZE::Behaviour>();
        v->animator = root->AddComponent<ZE::Animator>();
        v->flyOrigin = root->get_transform().As<ZE::Component>();
        v->cabbieLayout = Child("cabbie layout", root);
        v->itemLayout = Child("item layout", root);
        v->rewardLayout = Child("reward layout", root);
        v->portrait = ChildWith<ZE::UI::Image>("portrait", v->cabbieLayout);
        v->cabbieNameText = ChildWith<TextKit::KitUiText>("name", v->cabbieLayout);
        v->cardCountText = ChildWith<TextKit::KitUiText>("cards", v->cabbieLayout);
        v->itemIcon = ChildWith<ZE::UI::Image>("item icon", v->itemLayout);
        v->titleText = ChildWith<TextKit::KitUiText>("title", v->itemLayout);
        v->amountText = ChildWith<TextKit::KitUiText>("amount", v->itemLayout);
        v->currencyIcon = Child("currency", v->itemLayout);
        v->rewardIcon = ChildWith<ZE::UI::Image>("reward icon", v->rewardLayout);
        v->rewardText = ChildWith<TextKit::KitUiText>("reward", v->rewardLayout);
        v->rewardProgressMarker = Child("progress marker", v->rewardLayout);
        v->rewardCompleteMarker = Child("complete marker", v->rewardLayout);
        // Empty arrays, not null: no display object belongs to this template until the display key
        // test fills them.
        v->displayKeys = System::Array<Vantix::StringRef>::New(0);
        v->displayObjects = System::Array<Ref<ZE::GameObject>>::New(0);
        Ref<ZE::GameObject> hud = ZE::GameObject::Create(Str("hud"));
        queue = hud->AddComponent<ToastQueue>();
        // The queue copies this view for each toast and puts the copies under parent, the newest
        // as first child.
        queue->prefab = v;
        queue->parent = Child("toasts", hud);
    }
    // An object with a rect transform, as the scene builder makes UI objects.
    Ref<ZE::GameObject> RectNode(const char* name, Ref<ZE::GameObject> parent)
    {
        // Child makes its objects through GameObject::Create; this one is put together from native
        // parts, with the RectTransform added before the object is activated.
        Zavel::GameObject* go = static_cast<Zavel::GameObject*>(MakeObject(Zavel::GameObject::kClassID));
        go->SetName(name);
        go->AddComponentInternal(*static_cast<::RectTransform*>(MakeObject(::RectTransform::kClassID)));
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        Ref<ZE::GameObject> w = Wrapper<ZE::GameObject>(go);
        if (parent.Get() != nullptr)
            w->get_transform()->SetParent(parent->get_transform(), false);
        return w;
    }
    // The queue with the HUD's own toast template: its objects, components and the view's
    // references as Content/Game/Scenes/Hud.json lays them out.
    void BuildQueueFromHud()
    {
        // Portraits load through the image loader from the (empty) resources.
        GetManagerRegistry().Set(kResourceManagerSlot, static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID)));
        // Created after the resource manager has its slot; keeping it in the member is what makes
        // TearDown release the preload manager and empty the slot.
        loader = Singleton<ImageLoader>::Create();
        const nlohmann::json hud = nlohmann::json::parse(std::ifstream(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Scenes/Hud.json"));
        const nlohmann::json* toasts = nullptr;
        // Searches the direct children of the scene's roots for the Toasts object; its first child
        // has to be the template.
        for (const nlohmann::json& root : hud["objects"])
            if (root.contains("children"))
                for (const nlohmann::json& child : root["children"])
                    if (child["name"] == "Toasts")
                        toasts = &child;
        ASSERT_NE(toasts, nullptr);
        const nlohmann::json& templ = (*toasts)["children"][0];
        ASSERT_EQ(templ["name"], "Template");
        // Objects and images are kept by their path, the form in which the view's fields refer to
        // them. The maps are rooted so that the collector leaves the objects alone while the
        // template is being built.
        Vantix::RootedMap<std::string, Ref<ZE::GameObject>> objects;
        Vantix::RootedMap<std::string, Ref<ZE::Component>> images;
        std::function<void(const nlohmann::json&, const std::string&, Ref<ZE::GameObject>)> make =
            [&](const nlohmann::json& o, const std::string& parentPath, Ref<ZE::GameObject> parent) {
                // Paths grow from the parent's: with Hud/Toasts given below, the top object
                // becomes Hud/Toasts/Template and its children follow after another slash.
                const std::string path = parentPath + "/" + o["name"].get<std::string>();
                Ref<ZE::GameObject> go = RectNode(o["name"].get<std::string>().c_str(), parent);
                // Only images and texts are made; components of other kinds are passed over, and
                // the view and its animator are added later.
                for (const nlohmann::json& c : o["components"])
                    if (c["type"] == "Image")
                        images[path] = go->AddComponent<ZE::UI::Image>().As<ZE::Component>();
                    else if (c["type"] == "Script" && c["class"] == "TextKit.KitUiText")
                        go->AddComponent<TextKit::KitUiText>();
                objects[path] = go;
                if (o.contains("children"))
                    for (const nlohmann::json& child : o["children"])
                        make(child, path, go);
                // The active flag comes last, after the children exist, and counts as true when
                // the scene leaves it out.
                go->SetActive(o.value("active", true));
            };
        make(templ, "Hud/Toasts", nullptr);
        Ref<ZE::GameObject> root = objects["Hud/Toasts/Template"];
        Ref<ToastView> v = root->AddComponent<ToastView>();
        auto object = [&](const nlohmann::json& ref) {
            // An unknown path yields a null entry from the map, so it is reported with the
            // reference that asked for it.
            Ref<ZE::GameObject> go = objects[ref["object"].get<std::string>()];
            EXPECT_NE(go.Get(), nullptr) << ref.dump();
            return go;
        };
        auto image = [&](const nlohmann::json& ref) { return images[ref["object"].get<std::string>()].As<ZE::UI::Image>(); };
        auto text = [&](const nlohmann::json& ref) { return object(ref)->GetComponent<TextKit::KitUiText>(); };
        using Set = std::function<void(const nlohmann::json&)>;
        // One setter for each field of the view that the scene may fill, looked up by the field's
        // name. The highlight is an Image here, stored as a behaviour so that the view can enable
        // and disable it.
        const std::map<std::string, Set> fields = {
            {"rewardIcon", [&](const nlohmann::json& r) { v->rewardIcon = image(r); }},
            {"highlight", [&](const nlohmann::json& r) { v->highlight = images[r["object"].get<std::string>()].As<ZE::Behaviour>(); }},
            {"itemIcon", [&](const nlohmann::json& r) { v->itemIcon = image(r); }},
            {"portrait", [&](const nlohmann::json& r) { v->portrait = image(r); }},
            {"cabbieLayout", [&](const nlohmann::json& r) { v->cabbieLayout = object(r); }},
            {"itemLayout", [&](const nlohmann::json& r) { v->itemLayout = object(r); }},
            {"rewardLayout", [&](const nlohmann::json& r) { v->rewardLayout = object(r); }},
            {"cabbieNameText", [&](const nlohmann::json& r) { v->cabbieNameText = text(r); }},
            {"cardCountText", [&](const nlohmann::json& r) { v->cardCountText = text(r); }},
            {"titleText", [&](const nlohmann::json& r) { v->titleText = text(r); }},
            {"amountText", [&](const nlohmann::json& r) { v->amountText = text(r); }},
            {"rewardText", [&](const nlohmann::json& r) { v->rewardText = text(r); }},
            {"currencyIcon", [&](const nlohmann::json& r) { v->currencyIcon = object(r); }},
            {"rewardProgressMarker", [&](const nlohmann::json& r) { v->rewardProgressMarker = object(r); }},
            {"rewardCompleteMarker", [&](const nlohmann::json& r) { v->rewardCompleteMarker = object(r); }},
            {"flyOrigin", [&](const nlohmann::json& r) { v->flyOrigin = object(r)->get_transform().As<ZE::Component>(); }},
            {"animator", [&](const nlohmann::json& r) { v->animator = object(r)->AddComponent<ZE::Animator>(); }},
            {"boostSprite", [](const nlohmann::json&) {}}, // pictures play no part in what is checked here
            {"rewardCompleteSprite", [](const nlohmann::json&) {}},
        };
        for (const nlohmann::json& c : templ["components"])
            if (c["type"] == "Script" && c["class"] == "ToastView")
                for (const auto& [name, ref] : c["fields"].items())
                {
                    // Checked before at(), which would throw for an unknown name. A field added to
                    // the scene's template therefore fails here until the table above gets a
                    // setter for it.
                    ASSERT_EQ(fields.count(name), 1u) << "the template sets a field the test does not know: " << name;
                    fields.at(name)(ref);
                }
        Ref<ZE::GameObject> hudObject = ZE::GameObject::Create(Str("Hud"));
        queue = hudObject->AddComponent<ToastQueue>();
        queue->prefab = v;
        queue->parent = Child("Toasts", hudObject);
    }
    // One frame `ms` after the last one.
    void Frame(int64_t ms)
    {
        // Only the queue is updated, not the engine: shown toasts do not run their own updates,
        // and destroyed objects stay until CoreApiFixture::Frame is called.
        s_Now += ms;
        queue->Update();
    }
    int32_t Shown() { return queue->parent->get_transform()->get_childCount(); }
    Ref<ToastView> ShownAt(int32_t i) { return queue->parent->get_transform()->GetChild(i)->get_gameObject()->GetComponent<ToastView>(); }

    Vantix::Root<FlowController> flow;
    Vantix::Root<ToastQueue> queue;
    Vantix::Root<ImageLoader> loader;
};

// Traces the spacing in milliseconds after Start: +5 shows at 16, nothing new at 266 and 516, +10
// at 517 and +20 at 1018. The gap must be more than 500, not equal to it.
TEST_F(ScreenToastTest, PostedToastsAreShownInOrderOneIntervalApartNewestFirst)
{
    BuildQueue();
    queue->Start();
    EXPECT_TRUE(flow->GetVariableBool(Str(SN::kToastReadyVariable)));
    // The posts are static and travel over the bus, so they reach the queue only because Start has
    // made it listen.
    ToastQueue::PostPremiumCurrency(5);
    ToastQueue::PostPremiumCurrency(10);
    ToastQueue::PostPremiumCurrency(20);
    ASSERT_EQ(queue->GetPendingCount(), 3);

    Frame(16);
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(ShownAt(0)->amountText->get_text()->ToUTF8(), "+5");
    Frame(250);
    Frame(250); // exactly one interval later is not later than the due time
    EXPECT_EQ(Shown(), 1);
    Frame(1);
    ASSERT_EQ(Shown(), 2);
    EXPECT_EQ(ShownAt(0)->amountText->get_text()->ToUTF8(), "+10");
    Frame(501);
    ASSERT_EQ(Shown(), 3);
    EXPECT_EQ(ShownAt(0)->amountText->get_text()->ToUTF8(), "+20"); // the newest is the first child
    EXPECT_EQ(ShownAt(2)->amountText->get_text()->ToUTF8(), "+5");
    EXPECT_EQ(queue->GetPendingCount(), 0);
}

// Six independent holds are tried in turn. Each is set alone, a toast is posted under it, and the
// toast must come out in the first frame after the hold is lifted.
TEST_F(ScreenToastTest, HoldsKeepToastsQueuedUntilTheyEnd)
{
    BuildQueue();
    queue->Start();
    struct Hold
    {
        const char* name;
        std::function<void(bool)> set;
    };
    const std::vector<Hold> holds = {
        {"modal", [&](bool on) { flow->SetCondition(Str(SN::kModalCondition), on); }},
        {"toast hold", [&](bool on) { flow->SetCondition(Str(SN::kToastHoldCondition), on); }},
        {"popup open", [&](bool on) { flow->SetVariableBool(Str(SN::kPopupOpenVariable), on); }},
        {"message popup", [&](bool on) { flow->SetCondition(Str(MessagePopup::kOpenCondition), on); }},
        {"transition", [&](bool on) { flow->SetTransitioned(on); }},
        {"paused", [&](bool on) { on ? queue->Pause() : queue->Resume(); }},
    };
    for (const Hold& h : holds)
    {
        SCOPED_TRACE(h.name);
        // Shown toasts pile up from case to case, so each case compares with the count it started
        // from.
        const int32_t before = Shown();
        h.set(true);
        ToastQueue::PostPremiumCurrency(1);
        // Two seconds are well past the 500 ms interval, so nothing but the hold can be keeping
        // the toast back.
        Frame(1000);
        Frame(1000);
        EXPECT_EQ(Shown(), before);
        EXPECT_EQ(queue->GetPendingCount(), 1);
        h.set(false);
        // The interval ran out during the hold, so 16 ms are enough; a hold delays toasts and does
        // not restart the spacing.
        Frame(16);
        EXPECT_EQ(Shown(), before + 1);
    }
}

TEST_F(ScreenToastTest, ABoostToastAskedForAtStartComesFirstAfterTheFirstDelay)
{
    BuildQueue();
    // One charge is given before the boost is activated; the 3.0 passed to Activate is the factor
    // the toast shows as x3.
    GameServices::Get()->SetBoostCharges(1);
    ASSERT_TRUE(GameServices::Get()->GetBoosts()->Activate(10.0f, 3.0));
    // Set before Start, which turns it into a queued toast and removes the variable, so the
    // request is answered once.
    flow->SetVariableBool(Str(SN::kBoostToastVariable), true);
    queue->Start();
    EXPECT_FALSE(flow->HasVariable(Str(SN::kBoostToastVariable)));
    // Posted after Start, so it stands behind the boost toast already in the queue.
    ToastQueue::PostPremiumCurrency(3);
    ASSERT_EQ(queue->GetPendingCount(), 2);
    // The boost toast waits about two seconds instead of coming in the next frame: nothing at
    // 1,999 ms after Start, the toast at 2,001.
    Frame(1999);
    EXPECT_EQ(Shown(), 0);
    Frame(2);
    ASSERT_EQ(Shown(), 1);
    Ref<ToastView> boost = ShownAt(0);
    EXPECT_EQ(boost->titleText->get_text()->ToUTF8(), "Boost running");
    EXPECT_EQ(boost->amountText->get_text()->ToUTF8(), "x3");
    EXPECT_TRUE(boost->itemLayout->get_activeSelf());
    EXPECT_FALSE(boost->cabbieLayout->get_activeSelf());
    EXPECT_FALSE(boost->highlight->get_enabled());
}

// The HUD's template with the game's cabbie definitions: every cabbie's card toast fills in.
TEST_F(ScreenToastTest, TheHudsTemplateShowsEveryCabbiesCardToast)
{
    BuildQueueFromHud();
    queue->Start();
    // The log's length before the first toast; one line more after any of them counts as a failure
    // to fill it in and stops the test.
    const size_t before = m_Log.messages.size();
    for (const char* id : {"ann", "bo", "cy"})
    {
        SCOPED_TRACE(id);
        ToastQueue::PostCabbieCards(Str(id), 3);
        // A full second lies between toasts, above the interval, so each frame shows the toast
        // just posted.
        Frame(1000);
        ASSERT_EQ(m_Log.messages.size(), before) << m_Log.messages.back();
        Ref<ToastView> toast = ShownAt(0);
        EXPECT_EQ(toast->cabbieId->ToUTF8(), id);
        EXPECT_TRUE(toast->cabbieLayout->get_activeSelf());
        EXPECT_FALSE(toast->itemLayout->get_activeSelf());
        EXPECT_TRUE(toast->highlight->get_enabled());
        EXPECT_EQ(toast->cardCountText->get_text()->ToUTF8(), "+3");
        EXPECT_NE(toast->cabbieNameText->get_text()->ToUTF8(), "");
    }
    EXPECT_EQ(Shown(), 3);
}

// A cabbie toast's progress holds the cabbie's cards against those its next level needs: too few
// shows the cards-missing object, enough (or the maximum level, which needs none) the other.
TEST_F(ScreenToastTest, ACabbieToastsProgressShowsWhetherItsCardsAreEnough)
{
    BuildQueueFromHud();
    // Changed before any toast is shown, because each shown view is a copy that takes over the
    // template's parts.
    Ref<ToastView> prefab = queue->prefab;
    prefab->cardProgress = RectNode("progress", prefab->cabbieLayout)->AddComponent<ProgressBar>();
    prefab->cardsMissingObject = RectNode("missing", prefab->cabbieLayout);
    prefab->cardsEnoughObject = RectNode("enough", prefab->cabbieLayout);
    queue->Start();
    Ref<PlayerState> state = GameServices::Get()->GetState();
    Ref<CabbieRecord> bo = Vantix::New<CabbieRecord>();
    bo->id = Str("bo");
    // The record goes in under its own id, and the loop below changes the card count of this same
    // object.
    state->cabbies->Set(bo->id, bo);
    // No cards are too few and 1,000 are enough, so the number bo's next level needs is above 0
    // and at most 1,000.
    const struct
    {
        const char* cabbie;
        int64_t cards;
        bool enough;
    } cases[] = {{"bo", 0, false}, {"bo", 1000, true}};
    int32_t shown = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cards) + " cards");
        bo->cardCount = c.cards;
        ToastQueue::PostCabbieCards(Str(c.cabbie), 2);
        Frame(1000);
        ASSERT_EQ(Shown(), ++shown);
        Ref<ToastView> toast = ShownAt(0);
        ASSERT_EQ(toast->cabbieId->ToUTF8(), c.cabbie);
        // The progress bar is on in both cases, while exactly one of the two objects beside it is.
        EXPECT_TRUE(toast->cardProgress->get_gameObject()->get_activeSelf());
        EXPECT_EQ(toast->cardsEnoughObject->get_activeSelf(), c.enough);
        EXPECT_EQ(toast->cardsMissingObject->get_activeSelf(), !c.enough);
    }
    // Every other kind hides the progress the template shows.
    ToastQueue::PostPremiumCurrency(3);
    Frame(1000);
    ASSERT_EQ(Shown(), ++shown);
    EXPECT_FALSE(ShownAt(0)->cardProgress->get_gameObject()->get_activeSelf());
}

// The holds a shown toast checks before it starts its show animation are the queue's own.
TEST_F(ScreenToastTest, AShownToastIsHeldByWhatHoldsTheQueue)
{
    // IsHeld is static and no queue exists in this test, so only the holds kept in the flow can
    // count; the queue's own pause is not among them.
    const struct
    {
        const char* name;
        std::function<void(bool)> set;
    } holds[] = {
        {"modal", [&](bool on) { flow->SetCondition(Str(SN::kModalCondition), on); }},
        {"toast hold", [&](bool on) { flow->SetCondition(Str(SN::kToastHoldCondition), on); }},
        {"message popup", [&](bool on) { flow->SetCondition(Str(MessagePopup::kOpenCondition), on); }},
    };
    EXPECT_FALSE(ToastQueue::IsHeld());
    for (const auto& h : holds)
    {
        SCOPED_TRACE(h.name);
        h.set(true);
        EXPECT_TRUE(ToastQueue::IsHeld());
        h.set(false);
        EXPECT_FALSE(ToastQueue::IsHeld());
    }
}

// A toast that cannot be shown is dropped with one error line; those behind it still come.
TEST_F(ScreenToastTest, AToastThatFailsIsDroppedAndTheQueueGoesOn)
{
    BuildQueue();
    queue->prefab->get_gameObject()->SetActive(false); // as the HUD keeps its template
    queue->Start();
    CoreLog& log = m_Log;
    // The failing toast goes first, so that a queue stuck on it would never reach the +7 behind
    // it.
    ToastQueue::PostCabbieCards(Str("nobody"), 2); // no such cabbie
    ToastQueue::PostPremiumCurrency(7);
    Frame(16);
    // One toast is left: the failed one is taken out in the same frame in which it was tried.
    EXPECT_EQ(queue->GetPendingCount(), 1);
    ASSERT_EQ(log.Count("cannot be shown"), 1);
    EXPECT_EQ(log.Count("nobody"), 1);
    // 40 frames of 16 ms are 640 ms, past the 500 ms interval, so the second toast gets its turn.
    for (int i = 0; i < 40; ++i)
        Frame(16);
    // (The fixture's bare copies, switched on outside a canvas, complain as they wake.)
    const size_t afterBoth = log.messages.size();
    // Another 640 ms with an empty queue, in which no line of any kind may be added.
    for (int i = 0; i < 40; ++i)
        Frame(16);
    EXPECT_EQ(log.Count("cannot be shown"), 1);
    EXPECT_EQ(log.messages.size(), afterBoth) << "no line again each frame";
    EXPECT_EQ(queue->GetPendingCount(), 0);
    CoreApiFixture::Frame(); // the end of the frame takes the destroyed view away
    ASSERT_EQ(Shown(), 1) << "the failed toast's half-filled view goes";
    EXPECT_EQ(ShownAt(0)->amountText->get_text()->ToUTF8(), "+7");
}

TEST_F(ScreenToastTest, WithoutAQueueAPostIsDropped)
{
    ToastQueue::PostCabbieCards(Str("ann"), 2); // nobody listens: nothing happens
    BuildQueue();
    // The bus keeps nothing for later listeners: a queue started after the post finds nothing to
    // show.
    queue->Start();
    Frame(16);
    EXPECT_EQ(Shown(), 0);
}
} // namespace

// Cash climbs past each milestone of a goal of 100: 30 passes 0.25, 60 passes 0.5 and 100 reaches
// the goal, which makes three notices from four updates.
TEST_F(ScreenToastTest, TheRewardCycleTrackersNoticesAreQueuedInOrder)
{
    BuildQueue();
    queue->Start(); // listens on the bus
    flow->SetVariableBool(Str(RewardGoalTracker::kNoticesAllowedVariable), true);
    Ref<RewardGoalTracker> goals = ZE::GameObject::Create(Str("goals"))->AddComponent<RewardGoalTracker>();
    Ref<RewardCycleEntry> entry = goals->Entry();
    entry->goalKind = 2; // cash
    entry->goalTarget = BigInt(100);
    entry->milestoneFractions = System::Array<float>::New(2);
    (*entry->milestoneFractions)[0] = 0.25f, (*entry->milestoneFractions)[1] = 0.5f;
    flow->SetCondition(Str(SN::kModalCondition), true); // nothing shows yet: only the order counts
    Ref<PlayerState> state = GameServices::Get()->GetState();
    state->cash = BigInt(30);
    goals->Update();
    state->cash = BigInt(60);
    goals->Update();
    state->cash = BigInt(100);
    goals->Update();
    goals->Update(); // a reached goal is told once
    ASSERT_EQ(queue->GetPendingCount(), 3);
    // Kind 5 is a passed milestone and kind 4 the finished goal.
    const int32_t kinds[] = {5, 5, 4};
    // A milestone notice carries the fraction passed, not the progress made: 0.25 and not 0.30.
    // The finished goal carries 0.
    const double values[] = {0.25, 0.5, 0.0};
    for (int32_t i = 0; i < 3; ++i)
    {
        Ref<ToastRequest> r = (*queue->requests)[i];
        EXPECT_EQ(r->kind, kinds[i]) << i;
        EXPECT_DOUBLE_EQ(r->value, values[i]) << i;
        EXPECT_EQ(r->id->ToUTF8(), entry->id->ToUTF8()) << i;
    }
}

namespace
{
// A reward toast shows the one display object whose key is the entry's display field.
TEST_F(ScreenToastTest, ARewardToastShowsTheDisplayObjectOfItsEntrysDisplayKey)
{
    BuildQueue();
    Ref<ToastView> v = queue->prefab;
    const char* keys[] = {"cash", "pickups", "districts"};
    // Keys and objects belong together by index, so both arrays have the same length and order.
    v->displayKeys = System::Array<Vantix::StringRef>::New(3);
    v->displayObjects = System::Array<Ref<ZE::GameObject>>::New(3);
    for (int32_t i = 0; i < 3; ++i)
    {
        (*v->displayKeys)[i] = Str(keys[i]);
        (*v->displayObjects)[i] = Child(keys[i], v->rewardLayout);
    }
    Ref<RewardCycleEntry> entry = GameServices::Get()->GetRewardCycle()->GetCurrentEntry();
    ASSERT_NE(entry.Get(), nullptr);
    // The entry is changed in place; the view finds it again by its id and compares this field
    // with the keys.
    entry->fifthText = Str("districts");
    // 0.999 is 99.9 percent and is cut to 99, so a goal this close does not yet read 100% done.
    v->ShowRewardProgress(entry->id, 0.999);
    const bool expected[] = {false, false, true};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ((*v->displayObjects)[i]->get_activeSelf(), expected[i]) << keys[i];
    EXPECT_EQ(v->rewardText->get_text()->ToUTF8(), "99% done"); // truncated, not rounded up
    EXPECT_TRUE(v->rewardProgressMarker->get_activeSelf());
    EXPECT_FALSE(v->rewardCompleteMarker->get_activeSelf());
    EXPECT_TRUE(v->rewardLayout->get_activeSelf());
    EXPECT_FALSE(v->itemLayout->get_activeSelf());
}
} // namespace
