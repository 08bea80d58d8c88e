// The input modules driven frame by frame from a scripted device over real game objects: hover,
// press and release, clicks and multi-clicks, drags and drops, navigation repeats, the touch
// module's mouse simulation.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/EventSystem/EventTrigger.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRoot.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using Vantix::Ref;
using Strings = std::vector<std::string>;

namespace
{
constexpr int32_t kBegan = 0, kMoved = 1, kEnded = 3;
} // namespace

// An event system with a standalone module reading a scripted device, and one raycaster whose
// hit the test sets per frame.
class InputModuleTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        Zavel::GameObject* events = MakeRect("events");
        system = Add<EventSystem>(events);
        module = Add<StandaloneInputModule>(events);
        input = Vantix::New<ScriptedInput>();
        module->SetInputOverride(input.Get());
        raycaster = Add<ListRaycaster>(MakeRect("caster"));
        Step(); // the first frame only activates the module
        Events().clear();
    }
    void Over(Zavel::GameObject* go)
    {
        raycaster->targets->Clear();
        raycaster->distances->Clear();
        if (go != nullptr)
            raycaster->Hit(Go(go), 1);
    }
    void Step(float dt = 0.1f)
    {
        input->now += dt;
        Frame(dt);
        input->EndFrame();
    }
    Vantix::Root<EventSystem> system;
    Vantix::Root<StandaloneInputModule> module;
    Vantix::Root<ScriptedInput> input;
    Vantix::Root<ListRaycaster> raycaster;
};

TEST_F(InputModuleTest, MoveDirectionsFollowTheDeadZone)
{
    struct Case
    {
        float x, y;
        NavigationDirection expected;
    } cases[] = {
        {0.4f, 0.4f, NavigationDirection::None}, {0.5f, 0.4f, NavigationDirection::Right}, {0.5f, 0.5f, NavigationDirection::Up},
        {-0.7f, 0.2f, NavigationDirection::Left}, {0.1f, -0.9f, NavigationDirection::Down},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputModule::ComputeMoveDirection(c.x, c.y), c.expected) << c.x << ", " << c.y;
    EXPECT_TRUE(PointerModule::DragThresholdPassed(ZavelEngine::Vector2(0, 0), ZavelEngine::Vector2(5, 0), 5, true));
    EXPECT_FALSE(PointerModule::DragThresholdPassed(ZavelEngine::Vector2(0, 0), ZavelEngine::Vector2(4.9f, 0), 5, true));
    EXPECT_TRUE(PointerModule::DragThresholdPassed(ZavelEngine::Vector2(0, 0), ZavelEngine::Vector2(0.1f, 0), 5, false));
    EXPECT_FALSE(PointerModule::DragThresholdPassed(ZavelEngine::Vector2(0, 0), ZavelEngine::Vector2(3000, 0), 2147483647.0f, true));
}

TEST_F(InputModuleTest, HoverSendsExitsAndEntersBelowTheSharedAncestor)
{
    Zavel::GameObject* root = MakeRect("root");
    Zavel::GameObject* p = MakeRect("p", root);
    Zavel::GameObject* a = MakeRect("a", p);
    Zavel::GameObject* b = MakeRect("b", p);
    for (auto [go, tag] : {std::pair{root, "root"}, {p, "p"}, {a, "a"}, {b, "b"}})
        Record(go, tag);
    Ref<PointerData> pointer = Vantix::New<PointerData>(system.Get());

    module->UpdateHover(pointer, Go(a)); // first hover: the whole chain, deepest first
    EXPECT_EQ(Events(), (Strings{"a:enter", "p:enter", "root:enter"}));
    Events().clear();
    module->UpdateHover(pointer, Go(a));
    EXPECT_TRUE(Events().empty());
    module->UpdateHover(pointer, Go(b));
    EXPECT_EQ(Events(), (Strings{"a:exit", "b:enter"}));
    Events().clear();
    module->UpdateHover(pointer, Go(p)); // to the parent: only the child leaves
    EXPECT_EQ(Events(), (Strings{"b:exit"}));
    Events().clear();
    module->UpdateHover(pointer, nullptr);
    EXPECT_EQ(Events(), (Strings{"p:exit", "root:exit"}));
    EXPECT_EQ(pointer->hoverChain->Count(), 0);
    EXPECT_TRUE(pointer->enterTarget.Get() == nullptr);
}

TEST_F(InputModuleTest, HoverIntoAChildAndOffADestroyedTargetAndTheFirstLiveHit)
{
    Zavel::GameObject* p = MakeRect("p");
    Zavel::GameObject* c = MakeRect("c", p);
    Zavel::GameObject* other = MakeRect("other");
    for (auto [go, tag] : {std::pair{p, "p"}, {c, "c"}, {other, "other"}})
        Record(go, tag);
    Ref<PointerData> pointer = Vantix::New<PointerData>(system.Get());
    module->UpdateHover(pointer, Go(p));
    Events().clear();
    module->UpdateHover(pointer, Go(c)); // into the child: the parent stays entered
    EXPECT_EQ(Events(), (Strings{"c:enter"}));
    Events().clear();

    // A destroyed target counts as none: what is left of the chain exits, then the new target enters.
    Ref<ZavelEngine::GameObject> dead = Go(c);
    ZavelEngine::Object::DestroyImmediate(dead);
    module->UpdateHover(pointer, Go(other));
    EXPECT_EQ(Events(), (Strings{"p:exit", "other:enter"}));
    EXPECT_EQ(pointer->hoverChain->Count(), 1);

    auto hits = Vantix::New<System::Collections::Generic::List<RaycastHitInfo>>();
    RaycastHitInfo gone, live;
    gone.hitObject = dead;
    gone.hitDistance = 1;
    live.hitObject = Go(other);
    live.hitDistance = 2;
    hits->Add(gone);
    hits->Add(live);
    EXPECT_EQ(InputModule::FirstValidHit(hits).hitDistance, 2);
    hits->RemoveAt(1);
    RaycastHitInfo none = InputModule::FirstValidHit(hits);
    EXPECT_TRUE(none.hitObject.Get() == nullptr);
    EXPECT_EQ(none.hitDistance, 0);
}

TEST_F(InputModuleTest, TapClicksAndAQuickSecondTapCountsTwo)
{
    Zavel::GameObject* button = MakeRect("button");
    Ref<Recorder> r = Record(button, "b");
    Over(button);
    input->Touch(0, 10, 10, kBegan);
    Step(0.1f);
    EXPECT_EQ(EventsOf("b"), (Strings{"enter", "down", "candidate"}));
    input->Touch(0, 10, 10, kEnded);
    Step(0.05f);
    EXPECT_EQ(EventsOf("b"), (Strings{"enter", "down", "candidate", "up", "click", "exit"}));
    EXPECT_EQ(r->clickStreakSeen, 1);
    EXPECT_EQ(module->PointerCount(), 0); // a lifted finger is forgotten

    // A touch record is forgotten at release, so press streaks build on the mouse's record:
    // a press under 0.3 s after the last one counts on, a later one starts again.
    Events().clear();
    input->mouse = ZavelEngine::Vector2(10, 10);
    input->down = 1;
    input->up = 1;
    Step(0.1f);
    EXPECT_EQ(r->clickStreakSeen, 1);
    input->down = 1;
    input->up = 1;
    Step(0.2f);
    EXPECT_EQ(r->clickStreakSeen, 2);
    input->down = 1;
    input->up = 1;
    Step(0.3f);
    EXPECT_EQ(r->clickStreakSeen, 1);
}

TEST_F(InputModuleTest, PressOnOneObjectReleasedOverAnotherSendsUpOnly)
{
    Zavel::GameObject* a = MakeRect("a");
    Zavel::GameObject* b = MakeRect("b");
    Add<ClickOnly>(a)->tag = Vantix::Str("a");
    Record(b, "b");
    Over(a);
    input->mouse = ZavelEngine::Vector2(1, 1);
    input->down = 1;
    input->held = 1;
    Step();
    Over(b);
    input->mouse = ZavelEngine::Vector2(2, 1);
    input->held = 0;
    input->up = 1;
    Step();
    // a has only a click receiver: it is the press target, gets no click (released elsewhere).
    EXPECT_TRUE(EventsOf("a").empty());
    EXPECT_EQ(EventsOf("b"), (Strings{"enter"}));
}

TEST_F(InputModuleTest, DragPastTheThresholdDropsOnTheTargetUnderTheFinger)
{
    Zavel::GameObject* item = MakeRect("item");
    Zavel::GameObject* slot = MakeRect("slot");
    Record(item, "item");
    Record(slot, "slot");
    Over(item);
    input->Touch(3, 0, 0, kBegan);
    Step();
    input->Touch(3, 4.9f, 0, kMoved); // inside the threshold: no drag yet
    Step();
    EXPECT_EQ(EventsOf("item"), (Strings{"enter", "down", "candidate"}));
    input->Touch(3, 5, 0, kMoved);
    Step();
    Over(slot);
    input->Touch(3, 40, 0, kMoved);
    Step();
    input->Touch(3, 40, 0, kEnded);
    Step();
    // Hover runs before dragging: the item is left as the finger reaches the slot.
    EXPECT_EQ(EventsOf("item"), (Strings{"enter", "down", "candidate", "begindrag", "drag", "exit", "drag", "up", "enddrag"}));
    EXPECT_EQ(EventsOf("slot"), (Strings{"enter", "drop", "exit"}));
}

TEST_F(InputModuleTest, DragOfAnAncestorCancelsThePressWithPointerUp)
{
    Zavel::GameObject* list = MakeRect("list");
    Zavel::GameObject* row = MakeRect("row", list);
    Record(list, "list");
    Add<ClickOnly>(row)->tag = Vantix::Str("row");
    Over(row);
    input->Touch(1, 0, 0, kBegan);
    Step();
    // The row takes the click (found as the click receiver), the list the drag.
    input->Touch(1, 0, 30, kMoved);
    Step();
    input->Touch(1, 0, 30, kEnded);
    Step();
    EXPECT_TRUE(EventsOf("row").empty()); // no click after the cancelled press
    // The cancelled press cannot click; the release drops on the hit's chain, the list.
    EXPECT_EQ(EventsOf("list"), (Strings{"enter", "down", "candidate", "begindrag", "drag", "up", "drop", "enddrag", "exit"}));
}

TEST_F(InputModuleTest, NavigationRepeatsAfterTheDelayThenAtTheRate)
{
    Zavel::GameObject* target = MakeRect("target");
    Record(target, "t");
    system->SetSelectedGameObject(Go(target));
    Events().clear();
    input->horizontal = 1;
    input->buttonDown = Vantix::Str("Horizontal");
    std::vector<float> moves;
    float t = 0;
    for (int i = 0; i < 90; ++i)
    {
        const size_t before = EventsOf("t").size();
        Step(0.01f);
        t += 0.01f;
        for (const std::string& e : EventsOf("t"))
            (void)e;
        const Strings now = EventsOf("t");
        for (size_t k = before; k < now.size(); ++k)
            if (now[k] == "move-right")
                moves.push_back(t);
    }
    ASSERT_GE(moves.size(), 3u);
    EXPECT_NEAR(moves[0], 0.01f, 1e-4f);
    EXPECT_GT(moves[1] - moves[0], 0.5f);
    EXPECT_LT(moves[1] - moves[0], 0.53f);
    EXPECT_GT(moves[2] - moves[1], 0.1f);
    EXPECT_LT(moves[2] - moves[1], 0.13f);

    // A small input resets the repeat count; navigation off still sends the update.
    input->horizontal = 0.3f;
    Step(1.0f);
    system->SetNavigationEnabled(false);
    Events().clear();
    input->horizontal = 1;
    input->buttonDown = Vantix::Str("Submit");
    Step();
    EXPECT_EQ(EventsOf("t"), (Strings{"updateselected"}));
}

TEST_F(InputModuleTest, EventTriggerFiresItsBindingsByKindInListOrder)
{
    Zavel::GameObject* go = MakeRect("trigger");
    Ref<EventTrigger> trigger = Add<EventTrigger>(go);
    EXPECT_EQ(trigger->get_triggers()->Count(), 0);
    auto bind = [&](TriggerKind kind, const char* name) {
        Ref<TriggerBinding> b = Vantix::New<TriggerBinding>();
        b->eventID = kind;
        Vantix::StringRef text = Vantix::Str(name);
        b->callback->AddListener(System::Delegate<void(Ref<EventData>)>::From([text](Ref<EventData>) { Events().push_back(text->ToUTF8()); }));
        trigger->get_triggers()->Add(b);
        return b;
    };
    EXPECT_EQ(Vantix::New<TriggerBinding>()->eventID, TriggerKind::PointerClick);
    bind(TriggerKind::PointerClick, "click-1");
    bind(TriggerKind::Drag, "drag");
    bind(TriggerKind::DragCandidate, "candidate");
    bind(TriggerKind::PointerClick, "click-2");
    Ref<PointerData> p = Vantix::New<PointerData>(system.Get());
    EventDispatch::Execute<IPointerClickReceiver>(Go(go), p, EventDispatch::pointerClickHandler());
    EventDispatch::Execute<IDragCandidateReceiver>(Go(go), p, EventDispatch::dragCandidateHandler());
    EventDispatch::Execute<IDragReceiver>(Go(go), p, EventDispatch::dragHandler());
    EXPECT_EQ(Events(), (Strings{"click-1", "click-2", "candidate", "drag"}));

    // A trigger with no pointer-down binding still takes a child's pointer down.
    Zavel::GameObject* child = MakeRect("child", go);
    EXPECT_TRUE(EventDispatch::ExecuteHierarchy<IPointerDownReceiver>(Go(child), p, EventDispatch::pointerDownHandler()).Get() == Go(go).Get());
}

TEST_F(InputModuleTest, EventTriggerBindingsChangedDuringAPassWaitForTheNextEvent)
{
    Zavel::GameObject* go = MakeRect("trigger");
    Ref<EventTrigger> trigger = Add<EventTrigger>(go);
    Ref<EventTrigger> self = trigger;
    auto record = [](const char* name) {
        Vantix::StringRef text = Vantix::Str(name);
        return System::Delegate<void(Ref<EventData>)>::From([text](Ref<EventData>) { Events().push_back(text->ToUTF8()); });
    };
    Ref<TriggerBinding> silent = Vantix::New<TriggerBinding>();
    silent->callback = nullptr; // skipped
    trigger->get_triggers()->Add(silent);
    Ref<TriggerBinding> grower = Vantix::New<TriggerBinding>();
    grower->callback->AddListener(System::Delegate<void(Ref<EventData>)>::From([self, record](Ref<EventData>) {
        Events().push_back("grow");
        Ref<TriggerBinding> late = Vantix::New<TriggerBinding>();
        late->callback->AddListener(record("late"));
        self->get_triggers()->Add(late);
    }));
    trigger->get_triggers()->Add(grower);

    Ref<PointerData> p = Vantix::New<PointerData>(system.Get());
    trigger->Fire(TriggerKind::PointerClick, p);
    EXPECT_EQ(Events(), (Strings{"grow"})) << "a binding added in the pass waits";
    Events().clear();
    trigger->Fire(TriggerKind::PointerClick, p);
    EXPECT_EQ(Events(), (Strings{"grow", "late"}));

    // A callback that empties the list ends the pass instead of reading past its end.
    Ref<TriggerBinding> clearer = Vantix::New<TriggerBinding>();
    clearer->callback->AddListener(System::Delegate<void(Ref<EventData>)>::From([self](Ref<EventData>) { self->get_triggers()->Clear(); }));
    trigger->get_triggers()->Insert(0, clearer);
    Events().clear();
    trigger->Fire(TriggerKind::PointerClick, p);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(trigger->get_triggers()->Count(), 0);
}

TEST_F(UIFixture, TouchModuleSimulatesTouchesWithTheMouseWithoutTouchSupport)
{
    Zavel::GameObject* events = MakeRect("events");
    Ref<EventSystem> system = Add<EventSystem>(events);
    Ref<TouchInputModule> module = Add<TouchInputModule>(events);
    Ref<ScriptedInput> input = Vantix::New<ScriptedInput>();
    input->touchSupported = false;
    module->SetInputOverride(input);
    Ref<ListRaycaster> caster = Add<ListRaycaster>(MakeRect("caster"));
    Zavel::GameObject* button = MakeRect("button");
    Record(button, "b");
    caster->Hit(Go(button), 1);

    EXPECT_FALSE(module->IsSupported());
    module->set_forceModuleActive(true); // without touch support only a forced module runs
    EXPECT_TRUE(module->IsSupported());
    EXPECT_TRUE(module->WantsActivation());

    // Moving without the button: the module wants activation but sends no hover.
    input->mouse = ZavelEngine::Vector2(3, 3);
    Frame();
    input->mouse = ZavelEngine::Vector2(4, 3);
    Frame();
    EXPECT_TRUE(system->GetActiveModule().Get() == module.Get());
    EXPECT_TRUE(Events().empty());
    // A press held over one frame, released in the next.
    auto click = [&] {
        input->up = 0;
        input->down = 1;
        input->held = 1;
        Frame();
        input->down = 0;
        input->held = 0;
        input->up = 1;
        Frame();
    };
    click();
    EXPECT_EQ(EventsOf("b"), (Strings{"enter", "down", "candidate", "up", "click", "exit"}));
    // Its text form is the module's text conversion: the simulated record follows the first line.
    const std::string text = module->ToString()->ToUTF8();
    EXPECT_EQ(Vantix::ObjectToString(reinterpret_cast<::RtObject*>(module.Get())), text);
    EXPECT_EQ(text.rfind("Input: Mouse\n", 0), 0u) << text;
    EXPECT_NE(text.find("<b>Position</b>"), std::string::npos) << "the record of the left button";

    // With touch support the mouse is ignored.
    input->touchSupported = true;
    Events().clear();
    click();
    for (const std::string& e : EventsOf("b"))
        EXPECT_TRUE(e != "down" && e != "click") << e;

    // Unforced and without touch support it asks to run in a frame the mouse moved, not in one
    // where it rested with the button up.
    input->touchSupported = false;
    input->up = 0;
    module->set_forceModuleActive(false);
    input->mouse = ZavelEngine::Vector2(9, 9);
    Frame();
    EXPECT_TRUE(module->WantsActivation());
    Frame();
    EXPECT_FALSE(module->WantsActivation());
}

TEST_F(InputModuleTest, ReleasingAllPointersExitsEverythingAndClearsTheSelection)
{
    Zavel::GameObject* a = MakeRect("a");
    Record(a, "a");
    Over(a);
    input->mouse = ZavelEngine::Vector2(1, 1);
    Step();
    system->SetSelectedGameObject(Go(a));
    EXPECT_TRUE(module->IsPointerOnObject(-1));
    EXPECT_TRUE(system->IsPointerOnObject());
    EXPECT_FALSE(module->IsPointerOnObject(7));
    Events().clear();
    module->ReleaseAllPointers();
    EXPECT_EQ(Events(), (Strings{"a:exit", "a:deselect"}));
    EXPECT_EQ(module->PointerCount(), 0);
    EXPECT_TRUE(system->GetSelectedGameObject().Get() == nullptr);
}

TEST_F(UIFixture, AnInputModuleWithoutAnEventSystemSaysSoAndStaysHarmless)
{
    Zavel::GameObject* lonely = MakeRect("lonely");
    Ref<StandaloneInputModule> module = Add<StandaloneInputModule>(lonely);
    EXPECT_EQ(m_Log.Count("needs an EventSystem on the same game object"), 1);
    EXPECT_TRUE(module->GetOwnerSystem().Get() == nullptr);
    module->set_enabled(false); // nothing to refresh
    EXPECT_EQ(m_Log.Count("NullReferenceException"), 0);
}

TEST_F(InputModuleTest, FirstReadsOfATouchOrTheMouseCountAsPressesWithoutMovement)
{
    TouchSample touch;
    touch.fingerId = 4;
    touch.position = ZavelEngine::Vector2(50, 60);
    touch.phase = kMoved;
    bool pressed = false, released = false;
    Ref<PointerData> p = module->PointerFromTouch(touch, pressed, released);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(released);
    EXPECT_TRUE(p->moveDelta == ZavelEngine::Vector2(0, 0));
    EXPECT_EQ(p->pointerKey, 4);
    touch.position = ZavelEngine::Vector2(53, 60);
    p = module->PointerFromTouch(touch, pressed, released);
    EXPECT_FALSE(pressed);
    EXPECT_TRUE(p->moveDelta == ZavelEngine::Vector2(3, 0));

    EXPECT_TRUE(module->FindPointer(-1).Get() == nullptr); // the set-up frame only activated the module
    module->ReleaseAllPointers();
    input->mouse = ZavelEngine::Vector2(200, 100);
    Ref<MouseSnapshot> snapshot = module->ReadMouse();
    Ref<PointerData> left = snapshot->GetEntry(PointerButton::Left)->frame->pointer;
    EXPECT_TRUE(left->moveDelta == ZavelEngine::Vector2(0, 0));
    EXPECT_EQ(snapshot->GetEntry(PointerButton::Middle)->frame->pointer->pointerKey, -3);
    EXPECT_EQ(snapshot->GetEntry(PointerButton::Right)->frame->pointer->pressedButton, PointerButton::Right);
    EXPECT_FALSE(snapshot->AnyPressed());
}
