// The popup scenes as the content builder reads them (Content/Game/Prefabs/UI/Popups and the
// start-up notice) against the code and the flow data they name: the builder checks every field
// and reference, but not the names a button calls or the triggers it fires, nor that the flow
// shows scenes the build holds, nor that an animator's clips end in events its popup's code
// waits on. A misspelt method leaves a button dead; a trigger no state takes leaves a popup open
// for good, and so does an animation that never calls its end.
#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Components/CollectiblePopup.h"
#include "Game/Economy/Rewards.h"
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Kit/ScratchCard.h"
#include "Game/UI/Kit/TrunkOpeningScreen.h"
#include "Game/UI/Popups/InfoPanel.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/UI/Popups/NewCabbieReveal.h"
#include "Game/UI/Popups/OfflineEarningsPopup.h"
#include "Game/UI/Popups/PopupNames.h"
#include "Game/UI/Popups/PrestigeResultPopup.h"
#include "Game/UI/Popups/PurchasePanels.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const fs::path kGame = fs::path(ZAVEL_SOURCE_DIR) / "Content" / "Game";

json Read(const fs::path& path) { return json::parse(std::ifstream(path)); }

std::vector<fs::path> PopupScenes()
{
    std::vector<fs::path> out = {kGame / "Prefabs/UI/Main/Notice.json"};
    for (const fs::directory_entry& e : fs::directory_iterator(kGame / "Prefabs/UI/Popups"))
        if (e.path().extension() == ".json")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Every object of a scene by its path of names, with its components.
void Objects(const json& o, const std::string& parent, std::vector<std::pair<std::string, const json*>>& out)
{
    const std::string path = parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
    out.emplace_back(path, &o);
    if (o.contains("children"))
        for (const json& c : o["children"])
            Objects(c, path, out);
}

// The triggers some transition of the game's flow machines takes.
std::set<std::string> TakenTriggers()
{
    std::set<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(kGame / "MasterData/flowMachineDefinitions"))
    {
        const json m = Read(e.path());
        auto add = [&out](const json& transitions) {
            for (const json& t : transitions)
                if (t.contains("trigger"))
                    out.insert(t["trigger"].get<std::string>());
        };
        for (const auto& [name, state] : m["states"].items())
            add(state["transitions"]);
        if (m.contains("transitionGroups"))
            for (const auto& [name, group] : m["transitionGroups"].items())
                add(group);
    }
    return out;
}

class PopupContentTest : public ScreenTest::ScreenFixture
{
};

TEST_F(PopupContentTest, EveryButtonCallsAMethodItsComponentHasAndFiresATriggerTheFlowTakes)
{
    const std::set<std::string> triggers = TakenTriggers();
    int calls = 0;
    for (const fs::path& file : PopupScenes())
    {
        const json scene = Read(file);
        std::vector<std::pair<std::string, const json*>> objects;
        for (const json& root : scene["objects"])
            Objects(root, "", objects);
        for (const auto& [path, object] : objects)
            for (const json& component : (*object)["components"])
            {
                if (component.value("type", "") != "Button" || !component.contains("onClick"))
                    continue;
                for (const json& call : component["onClick"]["persistentGroup"]["entries"])
                {
                    ++calls;
                    const std::string where = file.filename().string() + ": " + path + " calls " + call.dump();
                    const std::string target = call["instance"]["object"], cls = call["instance"].value("component", "");
                    const json* holder = nullptr;
                    for (const auto& [p, o] : objects)
                        holder = p == target ? o : holder;
                    ASSERT_NE(holder, nullptr) << where;
                    bool present = false;
                    for (const json& c : (*holder)["components"])
                        present = present || c.value("class", c.value("type", "")) == cls;
                    EXPECT_TRUE(present) << where << ": no " << cls << " on " << target;
                    Vantix::RtClass* klass = Vantix::FindClassAnywhere("Game", cls.c_str());
                    ASSERT_NE(klass, nullptr) << where;
                    const bool withString = call.value("mode", "") == "string";
                    const Vantix::RtMethod* method = Vantix::FindMethod(klass, call["methodName"].get<std::string>().c_str(), withString ? 1 : 0);
                    ASSERT_NE(method, nullptr) << where << ": " << cls << " lists no such method";
                    // A click's callback returns nothing: a method with a result cannot be bound, and the tap would do nothing.
                    Vantix::RtClass* const param = Vantix::ClassOf<System::String>();
                    EXPECT_TRUE(Vantix::MethodMatches(method, Vantix::CoreClass(Vantix::kCoreVoid), &param, withString ? 1 : 0))
                        << where << ": the click cannot call it";
                    if (cls == "ScreenTriggers")
                    {
                        EXPECT_TRUE(triggers.count(call["arguments"]["stringArgument"].get<std::string>())) << where << ": no state takes it";
                    }
                }
            }
    }
    EXPECT_GT(calls, 30) << "the scenes were read";
}

// The builder gives its own graphics (image, raw image, text) their canvas renderer; a graphic of
// the game's scripts must name it, or it fails every rebuild and hit test once it shows.
TEST_F(PopupContentTest, EveryScriptedGraphicNamesItsCanvasRenderer)
{
    Vantix::RtClass* const graphic = Vantix::ClassOf<ZavelEngine::UI::Graphic>();
    int graphics = 0;
    for (const fs::path& file : PopupScenes())
    {
        const json scene = Read(file);
        std::vector<std::pair<std::string, const json*>> objects;
        for (const json& root : scene["objects"])
            Objects(root, "", objects);
        for (const auto& [path, object] : objects)
        {
            bool renderer = false;
            std::vector<std::string> drawn;
            for (const json& component : (*object)["components"])
            {
                const std::string type = component.value("type", "");
                renderer = renderer || type == "CanvasRenderer";
                if (type != "Script")
                    continue;
                const std::string cls = component["class"];
                const size_t dot = cls.rfind('.');
                Vantix::RtClass* klass = dot == std::string::npos
                                             ? Vantix::FindClassAnywhere("Game", cls.c_str())
                                             : Vantix::FindClassAnywhere(cls.substr(0, dot).c_str(), cls.substr(dot + 1).c_str());
                ASSERT_NE(klass, nullptr) << file.filename().string() << ": " << path << ": " << cls;
                if (Vantix::IsAssignableTo(klass, graphic))
                    drawn.push_back(cls);
            }
            graphics += int(drawn.size());
            for (const std::string& cls : drawn)
                EXPECT_TRUE(renderer) << file.filename().string() << ": " << path << ": the " << cls << " has no CanvasRenderer";
        }
    }
    EXPECT_GT(graphics, 30) << "the scenes' texts are scripted graphics";
}

TEST_F(PopupContentTest, TheFlowShowsOnlyScenesTheBuildHoldsAndEveryPopupSceneIsShown)
{
    const json settings = Read(kGame / "MasterData/Common/flowSettings.json");
    const json project = Read(kGame / "project.json");
    std::set<std::string> built, shown;
    for (const json& s : project["scenes"])
        built.insert(fs::path(s.get<std::string>()).stem().string());
    for (const auto& [key, scene] : settings["scenes"].items())
        EXPECT_TRUE(built.count(fs::path(scene["scenePath"].get<std::string>()).stem().string())) << key << " is not in the build";
    for (const fs::directory_entry& e : fs::directory_iterator(kGame / "MasterData/flowMachineDefinitions"))
    {
        const json m = Read(e.path());
        for (const auto& [name, state] : m["states"].items())
            for (const json& key : state["sceneKeys"])
            {
                EXPECT_TRUE(settings["scenes"].contains(key.get<std::string>())) << e.path().filename() << "/" << name << ": " << key;
                if (settings["scenes"].contains(key.get<std::string>()))
                    shown.insert(fs::path(settings["scenes"][key.get<std::string>()]["scenePath"].get<std::string>()).stem().string());
            }
    }
    for (const fs::path& file : PopupScenes())
        EXPECT_TRUE(shown.count(file.stem().string())) << file.filename() << " is shown by no state";
}

// A popup with an animator waits on its clips' events (a stand-in calls them only without a
// playing animator): from the controller's first state, the triggers the code fires in turn must
// reach clips whose events call what the popup waits for, methods of the animated object's
// behaviours; and the field the code reads its animator from must name an object that plays it.
TEST_F(PopupContentTest, EachAnimatedPopupsTriggersReachTheEventsItsCodeWaitsOn)
{
    namespace N = Game::PopupNames;
    struct Case
    {
        const char* scene;
        const char* controller;
        const char* field; // the component field holding the animator; null: no code plays it
        std::vector<std::string> triggers; // fired in this order
        std::vector<std::string> events;   // called on the way
    } cases[] = {
        {"MessagePopup", N::kMessageController, "animator", {}, {N::kMessageReadyEvent}},
        {"MessagePopup", N::kMessageController, "animator", {Game::MessagePopup::kSkipAnimatorTrigger}, {N::kMessageReadyEvent}},
        {"OfflineEarnings", N::kOfflineController, "popupAnimator", {Game::OfflineEarningsPopup::kCollectAnimatorTrigger}, {N::kOfflineClosedEvent}},
        {"PrestigeConfirm", N::kPrestigeConfirmController, "animator", {Game::PrestigeConfirmPanel::kConfirmAnimatorTrigger}, {N::kPrestigeConfirmedEvent}},
        {"PrestigeConfirm", N::kPrestigeConfirmController, "animator", {Game::PrestigeConfirmPanel::kCloseName}, {N::kPrestigeLeftEvent}},
        {"PrestigeResult", N::kPrestigeResultController, "animator", {Game::PrestigeResultView::kCollectTrigger},
         {N::kPrestigeCountEvent, N::kPrestigeCollectReadyEvent, N::kPrestigeCollectedEvent}},
        {"CabbieReveal", N::kRevealController, "animator",
         {Game::NewCabbieReveal::kClaimTrigger, Game::NewCabbieReveal::kNextTrigger, Game::NewCabbieReveal::kClaimTrigger},
         {N::kRevealClaimReadyEvent, N::kRevealClaimedEvent}},
        {"InfoPanel", N::kInfoController, "animator", {Game::InfoPanel::kDurationTrigger}, {}},
        {"MultiplierPurchase", N::kMultiplierController, nullptr, {}, {}},
        {"RewardedAd", N::kRewardedAdController, nullptr, {}, {}},
        {"TrunkOpening", N::kTrunkExtraController, "extraAnimator",
         {Game::TrunkOpeningScreen::kExtraAvailableTrigger, Game::TrunkOpeningScreen::kExtraUnavailableTrigger,
          Game::TrunkOpeningScreen::kExtraAvailableTrigger},
         {}},
        {"TrunkOpening", N::kScratchRevealController, "cabbieRevealAnimator", {Game::ScratchCard::kRevealTrigger}, {}},
        {"TrunkOpening", N::kScratchRevealController, "currencyRevealAnimator", {Game::ScratchCard::kRevealTrigger}, {}},
        {"PickupReward", N::kPickupController, "animator", {Game::CollectiblePopup::kShowTrigger}, {}},
        // The amount's triggers are the value names of its trigger family, Show and Hide.
        {"PickupReward", N::kPickupAmountController, "amountAnimator", {"Show", "Hide", "Show"}, {}},
    };
    for (const Case& c : cases)
    {
        const std::string where = std::string(c.scene) + "/" + c.controller;
        const json scene = Read(kGame / "Prefabs/UI/Popups" / (std::string(c.scene) + ".json"));
        ASSERT_TRUE(scene.contains("animatorControllers") && scene["animatorControllers"].contains(c.controller)) << where;
        const json& controller = scene["animatorControllers"][c.controller];
        // The objects that play the controller, and the one the code's field names.
        std::vector<std::pair<std::string, const json*>> objects;
        for (const json& root : scene["objects"])
            Objects(root, "", objects);
        std::map<std::string, const json*> playing;
        for (const auto& [path, object] : objects)
            for (const json& component : (*object)["components"])
                if (component.value("type", "") == "Animator" && component.value("controller", "") == c.controller)
                    playing[path] = object;
        ASSERT_FALSE(playing.empty()) << where << ": nothing plays it";
        const json* animated = playing.begin()->second;
        if (c.field != nullptr)
        {
            int named = 0, wrong = 0;
            for (const auto& [path, object] : objects)
                for (const json& component : (*object)["components"])
                    if (component.contains("fields") && component["fields"].contains(c.field))
                    {
                        const std::string target = component["fields"][c.field]["object"];
                        ++(playing.count(target) ? named : wrong);
                        if (playing.count(target))
                            animated = playing[target];
                    }
            EXPECT_GT(named, 0) << where << ": no " << c.field << " names an object that plays it";
            EXPECT_EQ(wrong, 0) << where << ": a " << c.field << " names an object that does not play it";
        }
        auto listed = [&](const std::string& method) {
            for (const json& component : (*animated)["components"])
                if (component.value("type", "") == "Script")
                    if (Vantix::RtClass* k = Vantix::FindClassAnywhere("Game", component["class"].get<std::string>().c_str());
                        k != nullptr && Vantix::FindMethod(k, method.c_str(), 0) != nullptr)
                        return true;
            return false;
        };

        auto state = [&](const std::string& name) -> const json* {
            for (const json& s : controller["states"])
                if (s["name"] == name)
                    return &s;
            return nullptr;
        };
        std::set<std::string> called;
        auto enter = [&](const json& s) {
            const std::string clip = s["clip"];
            ASSERT_TRUE(scene["animationClips"].contains(clip)) << where << ": no clip " << clip;
            for (const json& e : scene["animationClips"][clip].value("events", json::array()))
            {
                EXPECT_TRUE(listed(e["function"])) << where << ": " << clip << " calls " << e["function"] << ", which no behaviour lists";
                called.insert(e["function"].get<std::string>());
            }
        };
        const json* at = &controller["states"][0];
        enter(*at);
        for (const std::string& trigger : c.triggers)
        {
            bool declared = false;
            for (const json& p : controller["parameters"])
                declared = declared || (p["name"] == trigger && p["type"] == "trigger");
            EXPECT_TRUE(declared) << where << ": no trigger " << trigger;
            const json* next = nullptr;
            auto take = [&](const json& transitions) {
                for (const json& t : transitions)
                    for (const json& condition : t["conditions"])
                        if (next == nullptr && condition["parameter"] == trigger)
                            next = state(t["to"]);
            };
            take(at->value("transitions", json::array()));
            take(controller.value("anyState", json::array()));
            ASSERT_NE(next, nullptr) << where << ": " << trigger << " leads nowhere from " << (*at)["name"];
            at = next;
            enter(*at);
        }
        for (const std::string& event : c.events)
            EXPECT_TRUE(called.count(event)) << where << ": " << event << " is never called";
    }
}

// Once every card is revealed the opening screen hides its scratching panel and shows the finished
// one: a card inside the hidden panel would vanish just as it shows what the trunk gave.
TEST_F(PopupContentTest, TheTrunkOpeningScreenKeepsItsCardsInSightWhenFinished)
{
    const json scene = Read(kGame / "Prefabs/UI/Popups/TrunkOpening.json");
    std::vector<std::pair<std::string, const json*>> objects;
    for (const json& root : scene["objects"])
        Objects(root, "", objects);
    const json* fields = nullptr;
    for (const auto& [path, object] : objects)
        for (const json& component : (*object)["components"])
            if (component.value("class", "") == "TrunkOpeningScreen")
                fields = &component["fields"];
    ASSERT_NE(fields, nullptr);
    const std::string hidden = (*fields)["scratchingPanel"]["object"].get<std::string>() + "/";
    ASSERT_FALSE((*fields)["cards"].empty());
    for (const json& card : (*fields)["cards"])
    {
        const std::string at = card["object"].get<std::string>();
        EXPECT_NE(at.rfind(hidden, 0), 0u) << at << " is hidden with " << hidden;
    }
}
} // namespace

namespace
{
// A rect transform that covers its parent whole: anchors at the corners, no offsets.
bool FillsParent(const json& object)
{
    for (const json& c : object["components"])
        if (c.value("type", "") == "RectTransform")
            return c.value("anchorMin", json::array({0.5, 0.5})) == json::array({0, 0}) &&
                   c.value("anchorMax", json::array({0.5, 0.5})) == json::array({1, 1}) &&
                   c.value("sizeDelta", json::array({0, 0})) == json::array({0, 0}) &&
                   c.value("anchoredPosition", json::array({0, 0})) == json::array({0, 0});
    return false;
}

bool Has(const json& object, const std::string& kind, bool raycastOnly = false)
{
    for (const json& c : object["components"])
        if (c.value("type", "") == kind && (!raycastOnly || c.value("raycastTarget", false)))
            return true;
    return false;
}
} // namespace

// The cabbie dialogue says "Tap to continue": a tap anywhere on its screen must reach its continue
// button. The button's object covers the canvas from the root down and is hit itself, and nothing
// below it has a button of its own that would take the tap and do nothing.
TEST_F(PopupContentTest, TheCabbieDialogueTakesATapAnywhereOnItsScreen)
{
    const json scene = Read(kGame / "Prefabs/UI/Popups/CabbieDialogue.json");
    std::vector<std::pair<std::string, const json*>> objects;
    for (const json& root : scene["objects"])
        Objects(root, "", objects);
    std::string button;
    for (const auto& [path, object] : objects)
        for (const json& component : (*object)["components"])
            if (component.value("class", "") == "CabbieDialoguePopup")
                button = component["fields"]["continueButton"]["object"].get<std::string>();
    ASSERT_FALSE(button.empty());
    for (const auto& [path, object] : objects)
    {
        const bool onTheWay = (button + "/").rfind(path + "/", 0) == 0;
        const bool root = path.find('/') == std::string::npos;
        if (onTheWay && !root)
        {
            EXPECT_TRUE(FillsParent(*object)) << path << " does not cover its parent";
        }
        if (path == button)
        {
            EXPECT_TRUE(Has(*object, "Button")) << path;
            EXPECT_TRUE(Has(*object, "Image", true)) << path << " is not hit by a tap";
        }
        if (path.rfind(button + "/", 0) == 0)
        {
            EXPECT_FALSE(Has(*object, "Button")) << path << " would take the taps on it";
        }
    }
}
