// The screens' animators as the content builder reads them (Content/Game/Prefabs/UI), against the
// code that drives them: the builder checks that a controller and its clips exist, but not that
// the object a component's animator field names plays it, that the triggers and parameters the
// code sets lead where the screen means, nor that a clip's events reach a behaviour that has the
// method. A misspelt trigger leaves a panel still; a level-up whose end event reaches nothing
// leaves the cabbie card busy for good.
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Hud/BoostDisplays.h"
#include "Game/UI/Hud/BoostPanel.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/RewardEffectSpawner.h"
#include "Game/UI/Kit/CabbieCardView.h"
#include "Game/UI/Kit/GoalPanel.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/TrunkDetailsPopup.h"
#include "Game/UI/Popups/DistrictPurchaseScreen.h"
#include "Game/UI/Popups/PopupNames.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const fs::path kScreensContent = fs::path(ZAVEL_SOURCE_DIR) / "Content" / "Game";

void Objects(const json& o, const std::string& parent, std::map<std::string, const json*>& out)
{
    const std::string path = parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
    out[path] = &o;
    if (o.contains("children")) // value() would hand a copy, and its addresses would go with it
        for (const json& c : o["children"])
            Objects(c, path, out);
}

// One change the code makes to an animator: a trigger fired (value -1) or a bool set (0 or 1),
// and the state the animator is in once the transitions it opens are taken.
struct Step
{
    std::string parameter;
    int value;
    std::string state;
};
constexpr int kFire = -1;

// Plays a controller through steps the way the animator takes transitions: the transitions from
// any state first, then the playing state's, each once all its conditions hold (a trigger is used
// up by the transition that takes it); a transition that waits for its state's end is taken once
// the step's clip has played.
class ControllerWalk
{
public:
    ControllerWalk(const json& scene, const json& controller, std::string where)
        : m_Scene(scene), m_Controller(controller), m_Where(std::move(where))
    {
        Enter(controller["states"][0]);
    }
    void Apply(const Step& step, const std::function<bool(const std::string&)>& listed)
    {
        m_Listed = listed;
        bool declared = false;
        for (const json& p : m_Controller.value("parameters", json::array()))
            declared = declared || (p["name"] == step.parameter && p["type"] == (step.value == kFire ? "trigger" : "bool"));
        EXPECT_TRUE(declared) << m_Where << ": no parameter " << step.parameter;
        if (step.value == kFire)
            m_Triggers.insert(step.parameter);
        else
            m_Bools[step.parameter] = step.value != 0;
        for (int hops = 0; hops < 4 && TakeOne(false); ++hops)
        {
        }
        EXPECT_EQ((*m_At)["name"], step.state) << m_Where << " after " << step.parameter;
        m_Triggers.clear(); // an unused trigger would wait; the steps here use each at once
        TakeOne(true);
    }
    const std::set<std::string>& Called() const { return m_Called; }

private:
    bool Holds(const json& t) const
    {
        for (const json& c : t.value("conditions", json::array()))
        {
            const std::string p = c["parameter"];
            const bool on = m_Triggers.count(p) > 0 || (m_Bools.count(p) > 0 && m_Bools.at(p));
            if ((c["mode"] == "if") != on)
                return false;
        }
        return true;
    }
    bool TakeOne(bool atEnd)
    {
        std::vector<const json*> candidates;
        for (const json* owner : {&m_Controller, m_At})
            for (const char* list : {"anyState", "transitions"})
                if (owner->contains(list))
                    for (const json& t : (*owner)[list])
                        candidates.push_back(&t);
        for (const json* t : candidates)
        {
            if (t->contains("exitTime") != atEnd || (!atEnd && !t->contains("conditions")) || !Holds(*t))
                continue;
            for (const json& c : t->value("conditions", json::array()))
                m_Triggers.erase(c["parameter"].get<std::string>());
            for (const json& s : m_Controller["states"])
                if (s["name"] == (*t)["to"])
                {
                    Enter(s);
                    return true;
                }
            ADD_FAILURE() << m_Where << ": a transition to " << (*t)["to"] << ", which is no state";
            return false;
        }
        return false;
    }
    void Enter(const json& state)
    {
        m_At = &state;
        const std::string clip = state["clip"];
        ASSERT_TRUE(m_Scene["animationClips"].contains(clip)) << m_Where << ": no clip " << clip;
        for (const json& e : m_Scene["animationClips"][clip].value("events", json::array()))
        {
            if (m_Listed)
            {
                EXPECT_TRUE(m_Listed(e["function"])) << m_Where << ": " << clip << " calls " << e["function"] << ", which no behaviour lists";
            }
            m_Called.insert(e["function"].get<std::string>());
        }
    }

    const json& m_Scene;
    const json& m_Controller;
    std::string m_Where;
    const json* m_At = nullptr;
    std::set<std::string> m_Triggers;
    std::map<std::string, bool> m_Bools;
    std::set<std::string> m_Called;
    std::function<bool(const std::string&)> m_Listed;
};

class ScreenAnimationContentTest : public ScreenTest::ScreenFixture
{
};

// The trigger the spawner sets for a state of its income label: the value's name.
std::string IncomeTrigger(Game::IncomeLabelState state) { return Vantix::Enum::ToString(state)->ToUTF8(); }

TEST_F(ScreenAnimationContentTest, EachAnimatedScreensParametersLeadWhereItsCodeMeansAndReachTheEventsItWaitsOn)
{
    namespace K = Game::KitNames;
    namespace P = Game::PopupNames;
    namespace H = Game::HudNames;
    using Game::BoostPanel;
    using Game::CabbieCardView;
    using Game::DistrictPurchaseScreen;
    using Game::TrunkDetailsPopup;
    const char* kPurchase = "Prefabs/UI/Popups/DistrictPurchase";
    const char* kBoost = "Prefabs/UI/Hud/BoostPanel";
    const char* kHud = "Scenes/Hud";
    struct Case
    {
        const char* scene;
        const char* controller;
        const char* component; // the class whose field names the animator
        const char* field;
        std::vector<Step> steps;
        std::vector<std::string> events; // called on the way
    } cases[] = {
        {"Prefabs/UI/Screens/CabbieSelection", K::kCardViewController, "CabbieCardView", "animator",
         {{CabbieCardView::kLevelUpTrigger, kFire, K::kCardLevelUpState}, {CabbieCardView::kBrowseTrigger, kFire, K::kCardBrowseState},
          {CabbieCardView::kLevelUpTrigger, kFire, K::kCardLevelUpState}},
         {K::kCardLevelledEvent}},
        {kPurchase, P::kPurchaseSelectionController, "DistrictPurchaseScreen", "selectionAnimator",
         {{DistrictPurchaseScreen::kSelectedTrigger, kFire, P::kPulseState}, {DistrictPurchaseScreen::kSelectedTrigger, kFire, P::kPulseState}},
         {}},
        {kPurchase, P::kPurchaseHighlightController, "DistrictPurchaseScreen", "featuredAnimator",
         {{DistrictPurchaseScreen::kHighlightTrigger, kFire, P::kPulseState}}, {}},
        {kPurchase, P::kPurchaseHighlightController, "DistrictPurchaseScreen", "tagAnimator",
         {{DistrictPurchaseScreen::kHighlightTrigger, kFire, P::kPulseState}}, {}},
        {kPurchase, P::kPurchaseMarkerController, "DistrictPurchaseScreen", "itemAnimator",
         {{DistrictPurchaseScreen::kItemSelectedTrigger, kFire, P::kPulseState}}, {}},
        {kPurchase, P::kPurchaseItemController, "DistrictCabbieItem", "animator",
         {{Game::DistrictCabbieItem::kSelectedParameter, 1, P::kPurchaseItemChosenState},
          {Game::DistrictCabbieItem::kSelectedParameter, 0, P::kPurchaseItemNormalState}},
         {}},
        {"Prefabs/UI/Popups/TrunkDetails", P::kTrunkSpeedUpController, "TrunkDetailsPopup", "speedUpAnimator",
         {{TrunkDetailsPopup::kSpeedUpTrigger, kFire, P::kPulseState}}, {}},
        {"Prefabs/UI/Popups/TrunkDetails", P::kTrunkRewardController, "TrunkDetailsPopup", "rewardAnimator",
         {{TrunkDetailsPopup::kRewardAvailableTrigger, kFire, P::kTrunkRewardAvailableState},
          {TrunkDetailsPopup::kRewardUnavailableTrigger, kFire, P::kTrunkRewardUnavailableState},
          {TrunkDetailsPopup::kRewardAvailableTrigger, kFire, P::kTrunkRewardAvailableState}},
         {}},
        {kBoost, H::kBoostAttentionController, "BoostPanel", "attentionAnimator",
         {{BoostPanel::kAttentionTrigger, kFire, H::kBoostPulseState}, {BoostPanel::kPulseTrigger, kFire, H::kBoostPulseState}}, {}},
        {kBoost, H::kBoostExpandController, "BoostPanel", "expandAnimator",
         {{BoostPanel::kExpandedParameter, 1, H::kBoostExpandedState},
          {BoostPanel::kExpandedTrigger, kFire, H::kBoostExpandedState},
          {BoostPanel::kExpandedParameter, 0, H::kBoostRestState}},
         {}},
        // The panel sets the running flag, then fires the change.
        {kBoost, H::kBoostStateController, "BoostPanel", "stateAnimator",
         {{BoostPanel::kRunningParameter, 1, H::kBoostRestState}, {BoostPanel::kStateChangedTrigger, kFire, H::kBoostStartedState},
          {BoostPanel::kRunningParameter, 0, H::kBoostRestState}, {BoostPanel::kStateChangedTrigger, kFire, H::kBoostEndedState}},
         {}},
        {kBoost, H::kBoostButtonController, "BoostPanel", "buttonAnimator",
         {{BoostPanel::kAvailableTrigger, kFire, H::kBoostAvailableState}, {BoostPanel::kUnavailableTrigger, kFire, H::kBoostRestState}}, {}},
        // The HUD's boost meter: a celebration on each boost, the gauge's start as a boost runs.
        {kHud, "BoostCelebration", "BoostMeter", "celebrationAnimator", {{Game::BoostMeter::kCelebrationTrigger, kFire, "Celebrating"}}, {}},
        {kHud, "BoostGauge", "BoostMeter", "boostAnimator",
         {{Game::BoostMeter::kIdleParameter, 1, "Idle"}, {Game::BoostMeter::kIdleParameter, 0, "Running"},
          {Game::BoostMeter::kStartTrigger, kFire, "Started"}, {Game::BoostMeter::kIdleParameter, 1, "Idle"}},
         {}},
        {kHud, "GoalClaim", "GoalPanel", "animator", {{Game::GoalPanel::kFlightTrigger, kFire, "Claimed"}}, {}},
        // A reward panel's claim ends in the panel's resume: without it the reward screen (and the
        // HUD's expanded panel) kept the collected goal, full, for good.
        {"Prefabs/UI/Screens/Rewards", H::kRewardPanelController, "RewardCycleProgressPanel", "animator",
         {{H::kRewardPanelClaimTrigger, kFire, H::kRewardPanelClaimedState}, {H::kRewardPanelNewEntryTrigger, kFire, H::kRewardPanelNewEntryState}},
         {H::kRewardPanelResumeEvent}},
        {kHud, H::kRewardPanelController, "RewardCycleProgressPanel", "animator",
         {{H::kRewardPanelClaimTrigger, kFire, H::kRewardPanelClaimedState}, {H::kRewardPanelNewEntryTrigger, kFire, H::kRewardPanelNewEntryState}},
         {H::kRewardPanelResumeEvent}},
        // The income label unfolds for an income shown and folds away once the display ends.
        {kHud, "IncomeLabel", "RewardEffectSpawner", "incomeAnimator",
         {{IncomeTrigger(Game::IncomeLabelState::IncomeHidden), kFire, "Hidden"}, {IncomeTrigger(Game::IncomeLabelState::IncomeShown), kFire, "Shown"},
          {IncomeTrigger(Game::IncomeLabelState::IncomeHidden), kFire, "Hidden"}},
         {}},
    };
    for (const Case& c : cases)
    {
        const std::string where = std::string(c.scene) + "/" + c.controller + " (" + c.field + ")";
        const json scene = json::parse(std::ifstream(kScreensContent / (std::string(c.scene) + ".json")));
        ASSERT_TRUE(scene.contains("animatorControllers") && scene["animatorControllers"].contains(c.controller)) << where;
        std::map<std::string, const json*> objects;
        for (const json& root : scene["objects"])
            Objects(root, "", objects);

        // The object the field names plays the controller.
        const json* animated = nullptr;
        int named = 0;
        for (const auto& [path, object] : objects)
            for (const json& component : object->value("components", json::array()))
                if (component.value("class", "") == c.component && component.contains("fields") && component["fields"].contains(c.field))
                {
                    ++named;
                    const std::string target = component["fields"][c.field]["object"];
                    ASSERT_TRUE(objects.count(target)) << where << ": " << target << " is not in the scene";
                    bool plays = false;
                    for (const json& other : objects[target]->value("components", json::array()))
                        plays = plays || (other.value("type", "") == "Animator" && other.value("controller", "") == c.controller);
                    EXPECT_TRUE(plays) << where << ": " << target << " does not play it";
                    animated = objects[target];
                }
        ASSERT_EQ(named, 1) << where << ": the field is set once";
        ASSERT_NE(animated, nullptr);

        auto listed = [animated](const std::string& method) {
            for (const json& component : animated->value("components", json::array()))
                if (component.value("type", "") == "Script")
                    if (Vantix::RtClass* k = Vantix::FindClassAnywhere("Game", component["class"].get<std::string>().c_str());
                        k != nullptr && Vantix::FindMethod(k, method.c_str(), 0) != nullptr)
                        return true;
            return false;
        };
        ControllerWalk walk(scene, scene["animatorControllers"][c.controller], where);
        for (const Step& step : c.steps)
            walk.Apply(step, listed);
        for (const std::string& event : c.events)
            EXPECT_TRUE(walk.Called().count(event)) << where << ": " << event << " is never called";
    }
}

// A screen hidden by the flow stops its animators with its other listed behaviours, and a
// screen that reads its flow variables again when it is shown again is listed too.
TEST_F(ScreenAnimationContentTest, TheScreenRootStopsTheScreensAnimatorsWhileItIsHidden)
{
    for (const char* name : {"Prefabs/UI/Screens/CabbieSelection", "Prefabs/UI/Hud/BoostPanel", "Prefabs/UI/Screens/Rewards"})
    {
        const json scene = json::parse(std::ifstream(kScreensContent / (std::string(name) + ".json")));
        std::map<std::string, const json*> objects;
        for (const json& root : scene["objects"])
            Objects(root, "", objects);
        std::set<std::pair<std::string, std::string>> listed;
        for (const json& entry : scene["objects"][0]["components"])
            if (entry.value("class", "") == "ScreenRoot")
                for (const json& b : entry["fields"].value("behaviours", json::array()))
                    listed.emplace(b["object"], b.value("component", ""));
        for (const auto& [path, object] : objects)
            for (const json& component : object->value("components", json::array()))
                if (component.value("type", "") == "Animator")
                {
                    EXPECT_TRUE(listed.count({path, "Animator"})) << name << ": " << path << "'s animator runs while the screen is hidden";
                }
    }
}
} // namespace
