// The single-action components that act on scroll views, the waiting passengers' spawner and the
// director's spawning switch, the small world and screen components they switch, and the text that
// shows a developer-console value.
#include <functional>
#include <iterator>

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Tests/KitTestSupport.h"
#include "Game/UI/Kit/ConsoleValueText.h"
#include "Game/UI/Kit/SceneActions.h"
#include "Game/UI/Kit/ScreenActions.h"
#include "Game/UI/Kit/WorldActions.h"
#include "Game/UI/Kit/SwitchTargets.h"
#include "Game/Components/CameraController.h"
#include "Game/World/WorldObjects.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

using namespace Game;
using Vantix::Ref;
using Vantix::Str;
namespace ZE = ZavelEngine;
using ZE::UI::SlideDirection;

namespace
{
// Gives small action components a target, calls Act() once and reads the target's fields, active
// objects or enabled flags. Most actions get their target through a field, while the prompter's
// actions find theirs through a component singleton, which the tests clear when done. Targets that
// set themselves up on starting are added disabled, wired, enabled and given a frame, so that
// their starting state is known before an action changes it. Tests with several variants run a
// table of cases and build new components for each.
class ControlActionTest : public KitTest::KitFixture
{
protected:
    Ref<ZE::UI::ScrollRect> View() { return Add<ZE::UI::ScrollRect>(MakeGameObject("view")); }
    // The direction decides which axis the bar belongs to: left and right make it horizontal, up
    // and down vertical.
    Ref<ZE::UI::Scrollbar> Bar(SlideDirection d)
    {
        Ref<ZE::UI::Scrollbar> bar = Add<ZE::UI::Scrollbar>(MakeGameObject("bar"));
        bar->SetSlideDirection(d);
        return bar;
    }
};

TEST_F(ControlActionTest, LockingTurnsTheLockedAxesOffAndOnlyTheirScrollbarsWithThem)
{
    struct Case
    {
        bool lockHorizontal, lockVertical;
        SlideDirection direction;
        bool horizontalAfter, verticalAfter, barEnabledAfter;
    };
    // The bar goes off only if its own axis is locked. Locking vertical alone disables an Upward
    // bar but leaves a Leftward one enabled, and an axis that is not locked goes on scrolling.
    const Case cases[] = {
        {true, true, SlideDirection::Rightward, false, false, false},
        {true, true, SlideDirection::Downward, false, false, false},
        {false, true, SlideDirection::Upward, true, false, false},
        {false, true, SlideDirection::Downward, true, false, false},
        {false, true, SlideDirection::Leftward, true, false, true},
        {true, false, SlideDirection::Upward, false, true, true},
        {true, false, SlideDirection::Rightward, false, true, false},
    };
    for (const Case& c : cases)
    {
        Ref<ScrollLockAction> lock = Add<ScrollLockAction>(MakeGameObject("lock"));
        lock->view = View();
        lock->scrollbar = Bar(c.direction);
        lock->lockHorizontal = c.lockHorizontal;
        lock->lockVertical = c.lockVertical;
        lock->Act();
        // Printed with each failure to tell the rows of the table apart.
        const int direction = static_cast<int>(c.direction);
        EXPECT_EQ(lock->view->GetHorizontal(), c.horizontalAfter) << direction;
        EXPECT_EQ(lock->view->GetVertical(), c.verticalAfter) << direction;
        EXPECT_EQ(lock->scrollbar->get_enabled(), c.barEnabledAfter) << direction;
    }

    // Neither lock flag is set here, so this also shows that a new action locks the vertical axis
    // by default.
    Ref<ScrollLockAction> noBar = Add<ScrollLockAction>(MakeGameObject("lock"));
    noBar->view = View();
    noBar->Act();
    EXPECT_FALSE(noBar->view->GetVertical()) << "a missing scrollbar only leaves the view to change";
}

TEST_F(ControlActionTest, UnlockingSetsBothAxesAndEnablesTheScrollbarWhateverItsDirection)
{
    Ref<ScrollUnlockAction> unlock = Add<ScrollUnlockAction>(MakeGameObject("unlock"));
    unlock->view = View();
    unlock->scrollbar = Bar(SlideDirection::Rightward);
    // Switched off first, so that finding it enabled is the action's work. Its axis, horizontal,
    // is the one left off, and the bar comes on all the same.
    unlock->scrollbar->set_enabled(false);
    unlock->horizontal = false;
    unlock->vertical = true;
    unlock->Act();
    EXPECT_FALSE(unlock->view->GetHorizontal());
    EXPECT_TRUE(unlock->view->GetVertical());
    EXPECT_TRUE(unlock->scrollbar->get_enabled());
}

TEST_F(ControlActionTest, SpawnerActionsWriteTheSpawnersSwitchesWithoutDismissingAnyone)
{
    // Left disabled, so the spawner does not run and the fields read below hold what the actions
    // wrote.
    Ref<PassengerSpawner> spawner = Add<PassengerSpawner>(MakeGameObject("spawner"), false);
    // The actions are unrelated types that share a spawner field and Act(), hence the generic
    // lambda.
    auto act = [&](auto action) {
        action->spawner = spawner;
        action->Act();
    };
    Ref<Passenger> waiting = Add<Passenger>(MakeGameObject("passenger"));
    // One waiting passenger is there to be lost: the count of 1 after switching off shows that
    // nobody was sent away.
    spawner->waiting->Add(waiting);
    act(Add<SpawnerSwitchAOffAction>(MakeGameObject("a off")));
    EXPECT_FALSE(spawner->enabled);
    EXPECT_EQ(spawner->waiting->Count(), 1) << "the field is written, not the dismissing setter";
    act(Add<SpawnerSwitchAOnAction>(MakeGameObject("a on")));
    EXPECT_TRUE(spawner->enabled);
    act(Add<SpawnerSwitchBOffAction>(MakeGameObject("b off")));
    EXPECT_FALSE(spawner->secondSwitch);
    act(Add<SpawnerSwitchBOnAction>(MakeGameObject("b on")));
    EXPECT_TRUE(spawner->secondSwitch);
    act(Add<SpawnerSwitchCOnAction>(MakeGameObject("c on")));
    // Switch C is the spawner's tutorialHold; its action writes that field under another name.
    EXPECT_TRUE(spawner->tutorialHold);
    act(Add<ChanceBypassOnAction2>(MakeGameObject("bypass")));
    EXPECT_TRUE(spawner->skipIdleRoll);
    act(Add<ChanceBypassOffAction>(MakeGameObject("no bypass")));
    EXPECT_FALSE(spawner->skipIdleRoll);
    act(Add<SpawnerIndexAction>(MakeGameObject("index")));
    // The 3 is the action's own default, as the test gives it no value.
    EXPECT_EQ(spawner->countdown, 3);
}

TEST_F(ControlActionTest, ListActionsSwitchTheDistrictListsIncomes)
{
    Ref<DistrictListScreen> list = Add<DistrictListScreen>(MakeGameObject("list"), false);
    Ref<ListSwitchOnAction> on = Add<ListSwitchOnAction>(MakeGameObject("on"));
    on->list = list;
    // Switched on first and off after, so the second check cannot pass on a list that was never
    // changed.
    on->Act();
    EXPECT_TRUE(list->get_HideIncomes());
    Ref<ListSwitchOffAction> off = Add<ListSwitchOffAction>(MakeGameObject("off"));
    off->list = list;
    off->Act();
    EXPECT_FALSE(list->get_HideIncomes());
}

TEST_F(ControlActionTest, AConsoleValueTextShowsThePropertyInItsTemplate)
{
    // The console has to exist and be enabled before a value text starts, since the text reads its
    // property from it.
    Ref<DevConsole> console = Singleton<DevConsole>::Create();
    console->isEnabled = true;
    console->timeScale = 1.5f;
    struct Case
    {
        bool formatNumber;
        const char* shown;
    };
    // The same 1.5 is shown in two ways: with number formatting it gets two decimals, without it
    // the plain value.
    for (const Case c : {Case{true, "Speed 1.50x"}, Case{false, "Speed 1.5x"}})
    {
        Zavel::GameObject* go = MakeGameObject("console value");
        Ref<ZE::UI::Text> text = Add<ZE::UI::Text>(go);
        // The label's own text is the template. It is in place before the component starts, which
        // puts the value where {value} stands.
        text->SetText(Str("Speed {value}x"));
        Ref<ConsoleValueText> value = Add<ConsoleValueText>(go, false);
        value->propertyName = Str("TimeScale");
        value->formatNumber = c.formatNumber;
        value->set_enabled(true);
        KitFrame();
        EXPECT_EQ(text->GetText()->ToUTF8(), c.shown);
        console->timeScale = 2.0f;
        value->RefreshRequest();
        // "Speed " is six characters long, so the new value has to begin at index 6. Had the first
        // refresh overwritten the template, there would be no {value} left to replace.
        EXPECT_EQ(text->GetText()->ToUTF8().find("2"), 6u) << "the template is kept for later refreshes";
        // Put back for the second case, which expects 1.5 again.
        console->timeScale = 1.5f;
    }
    Ref<ConsoleValueText> unknown = Add<ConsoleValueText>(MakeGameObject("unknown"), false);
    // An unknown property name throws; it does not give an empty text.
    EXPECT_THROW(unknown->GetValueText(Str("NoSuchValue")), Vantix::ManagedException);
}
// Each switch action turns its own switch's set of objects and behaviours on or off and leaves
// the other switch's alone.
TEST_F(ControlActionTest, SwitchActionsTurnWhatTheirSwitchHoldsOnAndOff)
{
    // One object and one behaviour on separate game objects, so that switching the object off does
    // not stand in for disabling the behaviour.
    auto switched = [this](const char* name) {
        Ref<SwitchedSet> set = Vantix::New<SwitchedSet>();
        set->objects = Vantix::New<Vantix::List<Ref<ZE::GameObject>>>();
        set->objects->Add(Wrapper<ZE::GameObject>(MakeGameObject(name)));
        set->behaviours = Vantix::New<Vantix::List<Ref<ZE::Behaviour>>>();
        set->behaviours->Add(Add<ChooserTarget>(MakeGameObject(name)).As<ZE::Behaviour>()); // any behaviour
        return set;
    };
    auto on = [](Ref<SwitchedSet> set) { return set->objects->Get(0)->get_activeSelf() && set->behaviours->Get(0)->get_enabled(); };
    // Not simply the opposite of `on`: a set with only its object or only its behaviour switched
    // satisfies neither, so a half-done switch fails both ways.
    auto off = [](Ref<SwitchedSet> set) { return !set->objects->Get(0)->get_activeSelf() && !set->behaviours->Get(0)->get_enabled(); };
    auto act = [](auto action, auto target) {
        action->target = target;
        action->Act();
    };
    struct Case
    {
        const char* name;
        std::function<void(Ref<WorldView>, Ref<WorldActivity>)> run;
        // The expected state of all four sets, not just the one acted on, which is how a case
        // notices an action that touches its neighbour.
        bool viewA, viewB, activityA, activityB; // each switch's set shown afterwards
    };
    // The view starts with both switches set, the activity with both clear.
    const Case cases[] = {
        {"view A off", [&](Ref<WorldView> view, Ref<WorldActivity> activity) { act(Add<WorldViewSwitchAOffAction>(MakeGameObject("a")), view); }, false, true, false, false},
        {"view B off", [&](Ref<WorldView> view, Ref<WorldActivity> activity) { act(Add<WorldViewSwitchBOffAction>(MakeGameObject("a")), view); }, true, false, false, false},
        {"view A off, on",
         [&](Ref<WorldView> view, Ref<WorldActivity> activity) {
             // Off first and then on: the view begins with the switch set, so turning it on alone
             // would change nothing to see.
             act(Add<WorldViewSwitchAOffAction>(MakeGameObject("a")), view);
             act(Add<WorldViewSwitchAOnAction>(MakeGameObject("a")), view);
         },
         true, true, false, false},
        {"view B off, on",
         [&](Ref<WorldView> view, Ref<WorldActivity> activity) {
             act(Add<WorldViewSwitchBOffAction>(MakeGameObject("a")), view);
             act(Add<WorldViewSwitchBOnAction>(MakeGameObject("a")), view);
         },
         true, true, false, false},
        {"activity A on", [&](Ref<WorldView> view, Ref<WorldActivity> activity) { act(Add<ActivitySwitchAOnAction>(MakeGameObject("a")), activity); }, true, true, true, false},
        {"activity B on", [&](Ref<WorldView> view, Ref<WorldActivity> activity) { act(Add<ActivitySwitchBOnAction>(MakeGameObject("a")), activity); }, true, true, false, true},
        {"activity B on, off",
         [&](Ref<WorldView> view, Ref<WorldActivity> activity) {
             act(Add<ActivitySwitchBOnAction>(MakeGameObject("a")), activity);
             act(Add<ActivitySwitchBOffAction>(MakeGameObject("a")), activity);
         },
         true, true, false, false},
    };
    for (const Case& c : cases)
    {
        // New targets for each case, since the expected values count from the starting state. They
        // are disabled until the four sets are assigned.
        Ref<WorldView> view = Add<WorldView>(MakeGameObject("view"), false);
        Ref<WorldActivity> activity = Add<WorldActivity>(MakeGameObject("activity"), false);
        view->switchedA = switched("view A");
        view->switchedB = switched("view B");
        activity->switchedA = switched("activity A");
        activity->switchedB = switched("activity B");
        view->set_enabled(true);
        activity->set_enabled(true);
        // Starting is what brings the sets in line with the switches: the activity's objects are
        // made active and must be off by now.
        KitFrame(); // they start: each set as its switch begins
        c.run(view, activity);
        // Pairs each set with its expected flag so that one check covers the four; the object's
        // name in the message tells which one failed.
        for (auto [set, shown] : {std::pair{view->switchedA, c.viewA}, std::pair{view->switchedB, c.viewB},
                                  std::pair{activity->switchedA, c.activityA}, std::pair{activity->switchedB, c.activityB}})
        {
            EXPECT_TRUE(shown ? on(set) : off(set)) << c.name << ": " << set->objects->Get(0)->get_name()->ToUTF8() << " should be " << (shown ? "on" : "off");
        }
    }
}

// The camera is the view's switch A: it rests before it stops, and runs again with the switch.
TEST_F(ControlActionTest, TheViewsFirstSwitchHoldsTheCameraAtRest)
{
    // No sets are assigned to this view, so the camera alone shows the effect of the switch.
    Ref<WorldView> view = Add<WorldView>(MakeGameObject("view"));
    view->cameraController = Add<CameraController>(MakeGameObject("camera"));
    Ref<WorldViewSwitchAOffAction> hold = Add<WorldViewSwitchAOffAction>(MakeGameObject("a"));
    hold->target = view;
    hold->Act();
    EXPECT_FALSE(view->cameraController->get_enabled());
    Ref<WorldViewSwitchAOnAction> release = Add<WorldViewSwitchAOnAction>(MakeGameObject("a"));
    release->target = view;
    release->Act();
    EXPECT_TRUE(view->cameraController->get_enabled());
}

// The prompter's pointer, the cycle panel's setting part and a chooser target's marker follow
// their flags.
TEST_F(ControlActionTest, ThePromptTheCycleSettingAndTheTargetMarkerShowWithTheirFlags)
{
    Ref<ProgressPrompter> prompter = Add<ProgressPrompter>(MakeGameObject("prompter"), false);
    prompter->prompt = Wrapper<ZE::GameObject>(MakeGameObject("hand"));
    prompter->set_enabled(true);
    KitFrame();
    EXPECT_FALSE(prompter->prompt->get_activeSelf()) << "hidden until switched on";
    // This action is given no target: it finds the prompter through its singleton, so the prompter
    // has to have been enabled before.
    Add<PrompterSwitchOnAction>(MakeGameObject("p"))->Act();
    EXPECT_TRUE(prompter->prompt->get_activeSelf());
    Add<PrompterSwitchOffAction>(MakeGameObject("p"))->Act();
    EXPECT_FALSE(prompter->prompt->get_activeSelf());
    // Drops the singleton's hold, so that a later test can start without a prompter; one of them
    // expects exactly that.
    ComponentSingleton<ProgressPrompter>::ClearInstance();

    Ref<RewardCyclePanel> cycle = Add<RewardCyclePanel>(MakeGameObject("cycle"));
    cycle->settingObject = Wrapper<ZE::GameObject>(MakeGameObject("setting"));
    // Inactive at first, so that being active afterwards can come only from the action. The
    // target's marker below is treated the same way.
    cycle->settingObject->SetActive(false);
    Ref<CyclePanelSettingAction> setting = Add<CyclePanelSettingAction>(MakeGameObject("a"));
    setting->panel = cycle;
    setting->Act();
    // Both the flag and the object it governs are checked; setting the flag alone would leave the
    // part hidden.
    EXPECT_TRUE(cycle->setting);
    EXPECT_TRUE(cycle->settingObject->get_activeSelf());

    Ref<ChooserTarget> target = Add<ChooserTarget>(MakeGameObject("target"));
    target->marker = Wrapper<ZE::GameObject>(MakeGameObject("marker"));
    target->marker->SetActive(false);
    Ref<DestinationForceAction> force = Add<DestinationForceAction>(MakeGameObject("force"));
    force->chooser = Add<DestinationChooser>(MakeGameObject("chooser"));
    force->target = target;
    force->Act();
    EXPECT_TRUE(target->marker->get_activeSelf()) << "a forced target shows its marker";
}

// Two independent gates act on one button: allowing decides whether its object is active, enabling
// whether it can be pressed. Each is switched off and then on again, in an order that shows one
// gate does not undo the other.
TEST_F(ControlActionTest, PanelActionsGateTheButtonAndTheCycleContent)
{
    Ref<ZE::UI::Button> button = Add<ZE::UI::Button>(MakeGameObject("button"));
    Ref<GatedButtonPanel> panel = Add<GatedButtonPanel>(MakeGameObject("panel"));
    panel->button = button;
    Ref<PanelAllowOffAction> disallow = Add<PanelAllowOffAction>(MakeGameObject("a"));
    disallow->panel = panel;
    disallow->Act();
    EXPECT_FALSE(button->get_gameObject()->get_activeSelf());
    Ref<PanelEnableOffAction> disable = Add<PanelEnableOffAction>(MakeGameObject("a"));
    disable->panel = panel;
    disable->Act();
    // Read while the button's object is inactive: the enable gate still reaches it.
    EXPECT_FALSE(button->GetInteractable());
    Ref<PanelAllowOnAction> allow = Add<PanelAllowOnAction>(MakeGameObject("a"));
    allow->panel = panel;
    allow->Act();
    EXPECT_TRUE(button->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(button->GetInteractable()) << "allowing shows the button; it stays disabled";
    Ref<PanelEnableOnAction> enable = Add<PanelEnableOnAction>(MakeGameObject("a"));
    enable->panel = panel;
    enable->Act();
    EXPECT_TRUE(button->GetInteractable());

    Ref<RewardCyclePanel> cycle = Add<RewardCyclePanel>(MakeGameObject("cycle"));
    cycle->content = Wrapper<ZE::GameObject>(MakeGameObject("content"));
    Ref<CyclePanelGateOnAction> gate = Add<CyclePanelGateOnAction>(MakeGameObject("a"));
    gate->panel = cycle;
    gate->Act();
    // For this panel the gate works the other way round: gate on hides the content, gate off shows
    // it.
    EXPECT_FALSE(cycle->content->get_activeSelf());
    Ref<CyclePanelGateOffAction> open = Add<CyclePanelGateOffAction>(MakeGameObject("a"));
    open->panel = cycle;
    open->Act();
    EXPECT_TRUE(cycle->content->get_activeSelf());
}

TEST_F(ControlActionTest, WorldResetRestsTheObjectsAndForcingADestinationMarksIt)
{
    Ref<WorldSpecialObject> busy = Add<WorldSpecialObject>(MakeGameObject("busy"));
    // Brought out of rest first, so that IsIdle() turning true can only mean a reset.
    busy->StartAction();
    Ref<DistrictObjectSet> set = Add<DistrictObjectSet>(MakeGameObject("set"));
    set->objects = Vantix::New<Vantix::List<Ref<WorldSpecialObject>>>();
    set->objects->Add(busy);
    Ref<WorldResetAction> reset = Add<WorldResetAction>(MakeGameObject("reset"));
    reset->objects = set;
    reset->view = Add<WorldView>(MakeGameObject("view"));
    // The action has its objects and view but no spawner. It throws at the spawner, which it
    // handles before the objects, so busy has not been reset.
    EXPECT_THROW(reset->Act(), Vantix::ManagedException) << "an unset spawner fails the action first";
    EXPECT_FALSE(busy->IsIdle()) << "nothing after the failing step happens";
    // The same reset called directly on the set, to show that it does bring the object to rest.
    set->ResetAll();
    EXPECT_TRUE(busy->IsIdle());

    Ref<DestinationChooser> chooser = Add<DestinationChooser>(MakeGameObject("chooser"));
    Ref<ChooserTarget> target = Add<ChooserTarget>(MakeGameObject("target"));
    Ref<DestinationForceAction> force = Add<DestinationForceAction>(MakeGameObject("force"));
    force->chooser = chooser;
    force->target = target;
    force->Act();
    // The chooser was never set up by the test; forcing a target initialises it on the way.
    EXPECT_TRUE(chooser->initialised);
    EXPECT_EQ(target->mode, DestinationChooser::kForcedMode);
    // Forcing does more than set the mode: the target must also be flagged as forced and be
    // active.
    EXPECT_TRUE(target->forced && target->active);

    // Needs the singleton to be empty, so it comes before the prompter is added.
    EXPECT_THROW(Add<PrompterSwitchOnAction>(MakeGameObject("p"))->Act(), Vantix::ManagedException) << "no prompter in the scene";
    Ref<ProgressPrompter> prompter = Add<ProgressPrompter>(MakeGameObject("prompter"));
    Add<PrompterSwitchOnAction>(MakeGameObject("p"))->Act();
    EXPECT_TRUE(prompter->switchOn);
    Add<PrompterSwitchOffAction>(MakeGameObject("p"))->Act();
    EXPECT_FALSE(prompter->switchOn);
    // Clears the instance for the tests that follow, as this one relied on finding none at its
    // start.
    ComponentSingleton<ProgressPrompter>::ClearInstance();
}
} // namespace
