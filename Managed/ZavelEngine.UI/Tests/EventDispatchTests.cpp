// Delivery of UI events to receiver components on real engine game objects, the event system's
// selection and frame step, and the order of raycast hits.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/EventSystem/PhysicsRaycasters.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Camera/Camera.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using Vantix::Ref;
using Strings = std::vector<std::string>;

namespace
{
// The owner may be null because the dispatch calls take their target and record as arguments and
// need no event system; tests that involve a system pass it in.
Ref<PointerData> NewPointer(Ref<EventSystem> owner = nullptr) { return Vantix::New<PointerData>(owner); }
} // namespace

// Three recorders sit on one object, the middle one disabled and the first made to throw. The
// result of Execute says whether receivers were found, not whether their calls succeeded, so it
// stays true despite the failure.
TEST_F(UIFixture, ExecuteReachesEligibleReceiversOnlyAndSurvivesAThrowingOne)
{
    Zavel::GameObject* go = MakeRect("button");
    Ref<Recorder> first = Record(go, "first");
    Record(go, "disabled", false);
    Record(go, "third");
    // The throw is tied to the event's name. The recorder notes the event before it fails, which
    // is why "first:click" is still in the list below, followed by "third:click" from the receiver
    // after it.
    first->throwOn = Vantix::Str("click");

    EXPECT_TRUE(EventDispatch::Execute<IPointerClickReceiver>(Go(go), NewPointer(), EventDispatch::pointerClickHandler()));
    EXPECT_EQ(Events(), (Strings{"first:click", "third:click"}));
    // Exactly one message: the failure is caught and logged per receiver and neither repeated nor
    // passed on to the caller of Execute.
    EXPECT_EQ(m_Log.Count("receiver failed on purpose"), 1);

    // An inactive object has no receivers at all.
    Events().clear();
    // The recorder added here is itself enabled; only its object is inactive. That alone is enough
    // for Execute to find no receiver and answer false, the same answer as for a null target.
    Zavel::GameObject* hidden = MakeRect("hidden", nullptr, false);
    Record(hidden, "hidden");
    EXPECT_FALSE(EventDispatch::Execute<IPointerClickReceiver>(Go(hidden), NewPointer(), EventDispatch::pointerClickHandler()));
    EXPECT_FALSE(EventDispatch::Execute<IPointerClickReceiver>(nullptr, NewPointer(), EventDispatch::pointerClickHandler()));
    EXPECT_TRUE(Events().empty());
}

// ExecuteHierarchy begins at the given object and climbs. The child has no recorder, so the parent
// is the first match and is returned; the root's recorder would accept the event too but is never
// reached.
TEST_F(UIFixture, HierarchyDispatchStopsAtTheFirstObjectWithReceivers)
{
    Zavel::GameObject* root = MakeRect("root");
    Zavel::GameObject* parent = MakeRect("parent", root);
    Zavel::GameObject* child = MakeRect("child", parent);
    Record(root, "root");
    Record(parent, "parent");

    Ref<ZavelEngine::GameObject> took =
        EventDispatch::ExecuteHierarchy<IPointerDownReceiver>(Go(child), NewPointer(), EventDispatch::pointerDownHandler());
    EXPECT_TRUE(took.Get() == Go(parent).Get());
    EXPECT_EQ(Events(), (Strings{"parent:down"}));
    // The search includes the starting object, so a parent with its own receiver finds itself,
    // while the child resolves to that same parent.
    EXPECT_TRUE(EventDispatch::GetEventHandler<IPointerDownReceiver>(Go(parent)).Get() == Go(parent).Get());
    EXPECT_TRUE(EventDispatch::GetEventHandler<IPointerDownReceiver>(Go(child)).Get() == Go(parent).Get());
    EXPECT_EQ(Events().size(), 1u); // finding sends nothing

    // A receiver that also handles only clicks does not take a pointer down.
    Zavel::GameObject* lone = MakeRect("lone");
    // The match is by the receiver interface asked for, not by the presence of some receiver: the
    // same object gives null for pointer down and itself for click. It has no parent on which the
    // search could go on.
    Add<ClickOnly>(lone)->tag = Vantix::Str("lone");
    EXPECT_TRUE(EventDispatch::GetEventHandler<IPointerDownReceiver>(Go(lone)).Get() == nullptr);
    EXPECT_TRUE(EventDispatch::GetEventHandler<IPointerClickReceiver>(Go(lone)).Get() == Go(lone).Get());
}

// Pointer and move handlers need their own derived records, while the selection kinds accept the
// base one. Both halves use the same object and recorder, so the only difference is the type each
// handler expects.
TEST_F(UIFixture, RecordOfTheWrongTypeIsLoggedAndTheBaseRecordReachesSelectionKinds)
{
    Zavel::GameObject* go = MakeRect("go");
    Record(go, "r");
    Ref<EventData> base = Vantix::New<EventData>(nullptr);
    // The result is true because a receiver exists, but the record's conversion fails before the
    // receiver's method is entered: nothing is recorded and one message naming the expected type
    // is logged.
    EXPECT_TRUE(EventDispatch::Execute<IPointerDownReceiver>(Go(go), base, EventDispatch::pointerDownHandler()));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_Log.Count("passed to event expecting ZavelEngine.UI.PointerData"), 1);
    EXPECT_TRUE(EventDispatch::Execute<IMoveReceiver>(Go(go), base, EventDispatch::moveHandler()));
    EXPECT_EQ(m_Log.Count("expecting ZavelEngine.UI.AxisData"), 1);

    // These five kinds take the base record as it is, so each reaches the recorder. The list below
    // holds nothing from the two failed dispatches above, which shows that they never got as far
    // as the receiver.
    EventDispatch::Execute<IUpdateSelectedReceiver>(Go(go), base, EventDispatch::updateSelectedHandler());
    EventDispatch::Execute<ISelectReceiver>(Go(go), base, EventDispatch::selectHandler());
    EventDispatch::Execute<IDeselectReceiver>(Go(go), base, EventDispatch::deselectHandler());
    EventDispatch::Execute<ISubmitReceiver>(Go(go), base, EventDispatch::submitHandler());
    EventDispatch::Execute<ICancelReceiver>(Go(go), base, EventDispatch::cancelHandler());
    EXPECT_EQ(EventsOf("r"), (Strings{"updateselected", "select", "deselect", "submit", "cancel"}));
}

// A select receiver that selects something else while the selection changes.
namespace UITest
{
// Calls back into the event system from inside its own select event. The record must carry an
// owner system, since the callback finds the system through it, and `other` must be set before the
// object is selected.
struct Reselector : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Reselector);
    VANTIX_IMPLEMENTS(ISelectReceiver);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, other);
    void ReceiveSelect(Ref<EventData> d)
    {
        // Noted before the nested call, so the list shows how often the event arrived whatever
        // that call does.
        Events().push_back("reselect");
        d->GetOwnerSystem()->SetSelectedGameObject(other);
    }
};
} // namespace UITest
// The definition stands at global scope with the type written in full, and gives the managed base
// class, image, namespace and name of the component.
VANTIX_DEFINE(UITest::Reselector, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "Reselector", Vantix::kTypePublic) {}

// No record, or no function: each receiver's call fails with a null reference, is logged, and the
// next receiver still runs; the dispatch still reports that it found receivers.
TEST_F(UIFixture, ANullRecordOrFunctionFailsEachReceiverAndTheDispatchGoesOn)
{
    Zavel::GameObject* go = MakeRect("go");
    Record(go, "a");
    Record(go, "b");
    // Only the difference from this starting count is compared, so earlier messages of the same
    // kind cannot disturb the result.
    const int before = m_Log.Count("NullReferenceException");
    EXPECT_TRUE(EventDispatch::Execute<IPointerDownReceiver>(Go(go), nullptr, EventDispatch::pointerDownHandler()));
    EXPECT_TRUE(EventDispatch::Execute<IPointerDownReceiver>(Go(go), NewPointer(), nullptr));
    EXPECT_TRUE(Events().empty());
    // Two receivers fail in each of two dispatches, 2 x 2 = 4. A smaller number would mean that
    // the first failure had ended a dispatch before its second receiver.
    EXPECT_EQ(m_Log.Count("NullReferenceException") - before, 4);
    EXPECT_EQ(m_Log.Count("passed to event expecting"), 0) << "no record is not a record of the wrong type";
}

// The first half follows plain changes between two recorded objects, the second a change requested
// while another is still running. The system is the only one in the test and so becomes the
// primary one as soon as it is added.
TEST_F(UIFixture, SelectionChangesSendDeselectThenSelectAndRefuseReentry)
{
    Zavel::GameObject* systemObject = MakeRect("events");
    Ref<EventSystem> system = Add<EventSystem>(systemObject);
    EXPECT_TRUE(EventSystem::GetPrimary().Get() == system.Get());
    Zavel::GameObject* a = MakeRect("a");
    Zavel::GameObject* b = MakeRect("b");
    Record(a, "a");
    Record(b, "b");

    system->SetSelectedGameObject(Go(a));
    system->SetSelectedGameObject(Go(a)); // already selected: nothing
    system->SetSelectedGameObject(Go(b));
    system->SetSelectedGameObject(nullptr);
    // Traced: selecting a sends its select; selecting it again sends nothing; moving to b sends
    // a's deselect and then b's select; clearing sends b's deselect. The old object hears of the
    // change before the new one.
    EXPECT_EQ(Events(), (Strings{"a:select", "a:deselect", "b:select", "b:deselect"}));
    EXPECT_TRUE(system->GetSelectedGameObject().Get() == nullptr);

    Zavel::GameObject* greedy = MakeRect("greedy");
    // Selecting this object makes its receiver ask for a while the change is in progress. The
    // nested request is refused and logged, so the outer selection stands and a's recorder hears
    // nothing.
    Add<Reselector>(greedy)->other = Go(a);
    Events().clear();
    system->SetSelectedGameObject(Go(greedy));
    EXPECT_TRUE(system->GetSelectedGameObject().Get() == Go(greedy).Get());
    EXPECT_EQ(Events(), (Strings{"reselect"}));
    EXPECT_EQ(m_Log.Count("while already selecting"), 1);
    // The guard is released once the outer change ends; were it left set, each later selection
    // would be refused.
    EXPECT_FALSE(system->IsChangingSelection());
}

// CompareHits is a three-way comparison: a negative result puts the first hit in front. Each step
// makes the earlier keys equal, or sets a later key against them, so that a single key decides.
TEST_F(UIFixture, HitsSortByCameraDepthThenPrioritiesThenDistanceThenAppendOrder)
{
    Ref<ListRaycaster> near = Add<ListRaycaster>(MakeRect("near"));
    Ref<ListRaycaster> far = Add<ListRaycaster>(MakeRect("far"));
    // The other raycaster keeps its default priority, the lowest int, so 10 wins although its hit
    // below is at distance 100 against 1.
    far->sortPriority = 10;
    // Builds a hit with only the fields the comparison needs here; sorting order and draw depth
    // keep their defaults and therefore tie until a step sets them.
    auto hit = [](Ref<ListRaycaster> r, float distance, float index) {
        RaycastHitInfo h;
        h.raycaster = r;
        h.hitDistance = distance;
        h.appendIndex = index;
        return h;
    };
    // Without cameras: the greater sort priority first, whatever the distance.
    EXPECT_LT(EventSystem::CompareHits(hit(far, 100, 0), hit(near, 1, 1)), 0);
    // One raycaster: the nearer first, then the one appended first.
    EXPECT_LT(EventSystem::CompareHits(hit(near, 1, 5), hit(near, 2, 0)), 0);
    // With raycaster and distance equal, the append index decides, which keeps hits in the order
    // they were reported. Only when that matches too is the result zero.
    EXPECT_LT(EventSystem::CompareHits(hit(near, 2, 0), hit(near, 2, 1)), 0);
    EXPECT_EQ(EventSystem::CompareHits(hit(near, 2, 1), hit(near, 2, 1)), 0);
    // A NaN distance sorts before every number.
    EXPECT_LT(EventSystem::CompareHits(hit(near, std::nanf(""), 3), hit(near, 0, 0)), 0);
    // The distances speak against `high`, 9 to 1, so it can come first only through a key that is
    // compared before distance.
    RaycastHitInfo high = hit(near, 9, 0), low = hit(near, 1, 0);
    high.sortingOrder = 2;
    EXPECT_LT(EventSystem::CompareHits(high, low), 0);
    // Sorting order goes back to a tie, so that draw depth is tested by itself.
    high.sortingOrder = 0;
    high.drawDepth = 3;
    EXPECT_LT(EventSystem::CompareHits(high, low), 0);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int, so it
    // cannot be written as a negated int literal.
    EXPECT_EQ(near->get_renderOrderPriority(), -2147483647 - 1);
}

// Raycasters seen through different cameras: every hit of the deeper camera comes first, however
// near the other camera's hits are, and within one raycaster the nearer hit leads.
TEST_F(UIFixture, HitsOfTheDeeperCameraComeFirstWhateverTheirDistance)
{
    Zavel::GameObject* backGo = MakeRect("back");
    Zavel::GameObject* frontGo = MakeRect("front");
    Ref<ListRaycaster> back = Add<ListRaycaster>(backGo);
    Ref<ListRaycaster> front = Add<ListRaycaster>(frontGo);
    // Each raycaster gets a camera of its own. The depth is then set on the native camera, reached
    // through the wrapper's cached pointer, so the wrapper must come from AddComponent and not
    // from a bare New.
    back->camera = Go(backGo)->AddComponent<ZavelEngine::Camera>();
    front->camera = Go(frontGo)->AddComponent<ZavelEngine::Camera>();
    static_cast<::Camera*>(back->camera->GetCachedPtr())->SetDepth(0);
    static_cast<::Camera*>(front->camera->GetCachedPtr())->SetDepth(1);
    // The canned hits are set up against the expected order: the nearest one belongs to the
    // shallower camera, and the front raycaster reports 10 before 9. Without sorting, or with
    // sorting by distance alone, the checks below fail.
    back->Hit(Go(backGo), 0.5f);
    front->Hit(Go(frontGo), 10);
    front->Hit(Go(frontGo), 9);

    Ref<EventSystem> system = Add<EventSystem>(MakeRect("events"));
    ListRef<RaycastHitInfo> hits = Vantix::New<System::Collections::Generic::List<RaycastHitInfo>>();
    system->RaycastAllRaycasters(Vantix::New<PointerData>(system), hits);
    // A fatal check, because the lines below index up to element 2.
    ASSERT_EQ(hits->Count(), 3);
    EXPECT_TRUE(hits->At(0).raycaster.Get() == front.Get());
    EXPECT_FLOAT_EQ(hits->At(0).hitDistance, 9);
    EXPECT_FLOAT_EQ(hits->At(1).hitDistance, 10);
    EXPECT_TRUE(hits->At(2).raycaster.Get() == back.Get());
}

// Follows a module through its first two frames, then checks what disabling the primary system
// releases. The module sits on the system's own object, and the scripted input replaces real
// input.
TEST_F(UIFixture, FrameStepActivatesAModuleFirstAndProcessesFromTheNextFrame)
{
    Zavel::GameObject* systemObject = MakeRect("events");
    Ref<EventSystem> system = Add<EventSystem>(systemObject);
    Ref<StandaloneInputModule> module = Add<StandaloneInputModule>(systemObject);
    Ref<ScriptedInput> input = Vantix::New<ScriptedInput>();
    module->SetInputOverride(input);
    EXPECT_EQ(system->GetModules()->Count(), 1);

    Zavel::GameObject* target = MakeRect("target");
    Record(target, "t");
    // Only stored at this point: the target hears nothing until the module is activated in the
    // next frame.
    system->SetFirstSelection(Go(target));
    Frame();
    EXPECT_TRUE(system->GetActiveModule().Get() == module.Get());
    EXPECT_EQ(EventsOf("t"), (Strings{"select"})); // activation selects the first selection, no update yet
    // The module is active from the start of this frame, so it now processes and sends the first
    // update to the selected object.
    Frame();
    EXPECT_EQ(EventsOf("t"), (Strings{"select", "updateselected"}));

    // A second event system stays idle while the first is primary.
    Zavel::GameObject* otherObject = MakeRect("other events");
    Ref<EventSystem> other = Add<EventSystem>(otherObject);
    EXPECT_FALSE(EventSystem::GetPrimary().Get() == other.Get());
    EXPECT_TRUE(EventSystem::GetPrimary().Get() == system.Get());
    // Disabling the primary system leaves no primary at all: the second one is not promoted on the
    // spot, although it is enabled.
    system->set_enabled(false);
    EXPECT_TRUE(EventSystem::GetPrimary().Get() == nullptr);
    EXPECT_TRUE(system->GetActiveModule().Get() == nullptr);
    EXPECT_TRUE(system->GetSelectedGameObject().Get() == nullptr); // deactivation released everything
}

// Both raycasters sit on objects without a camera. The queries must then give fixed fallback
// values, and a raycast must end without hits instead of failing.
TEST_F(UIFixture, PhysicsRaycasterWithoutAnyCameraContributesNothing)
{
    Ref<PhysicsRaycaster> physics = Add<PhysicsRaycaster>(MakeRect("physics"));
    Ref<Physics2DRaycaster> physics2D = Add<Physics2DRaycaster>(MakeRect("physics 2D"));
    EXPECT_TRUE(physics->GetRayCamera().Get() == nullptr);
    EXPECT_EQ(physics->GetCameraDepth(), 16777215);
    EXPECT_EQ(physics->GetEffectiveMask(), -1);
    EXPECT_EQ(physics->GetEventMask(), -1);
    EXPECT_EQ(physics->get_sortOrderPriority(), -2147483647 - 1);

    Zavel::GameObject* systemObject = MakeRect("events");
    Ref<EventSystem> system = Add<EventSystem>(systemObject);
    ListRef<RaycastHitInfo> hits = Vantix::New<System::Collections::Generic::List<RaycastHitInfo>>();
    system->RaycastAllRaycasters(Vantix::New<PointerData>(system), hits);
    EXPECT_EQ(hits->Count(), 0);
    // Both raycasters are registered although neither reported a hit, so the empty list above
    // comes from the missing camera. Disabling one takes it out of the registry at once.
    EXPECT_EQ(RaycasterRegistry::GetAll()->Count(), 2);
    physics2D->set_enabled(false);
    EXPECT_EQ(RaycasterRegistry::GetAll()->Count(), 1);

    // The comparison reads only the distance, so plain records with that one field set are enough.
    ZavelEngine::RaycastHit nearHit, farHit, nanHit;
    nearHit.m_Distance = 1;
    farHit.m_Distance = 2;
    nanHit.m_Distance = std::nanf("");
    EXPECT_LT(PhysicsRaycaster::CompareHitDistance(nearHit, farHit), 0);
    EXPECT_LT(PhysicsRaycaster::CompareHitDistance(nanHit, nearHit), 0);
    // NaN ranks below each number and equal to itself. Without that rule a list holding a NaN
    // would have no consistent order to sort by.
    EXPECT_EQ(PhysicsRaycaster::CompareHitDistance(nanHit, nanHit), 0);
}

// The camera is read through the raycaster stored in the pointer's current and press hits. It
// starts with both empty, then gives both the same raycaster, then destroys that raycaster while
// the hits still refer to it.
TEST_F(UIFixture, PointerCameraQueriesAreNullWithoutALiveRaycaster)
{
    Zavel::GameObject* systemObject = MakeRect("events");
    Ref<EventSystem> system = Add<EventSystem>(systemObject);
    Ref<PointerData> pointer = Vantix::New<PointerData>(system);
    EXPECT_TRUE(pointer->GetEnterCamera().Get() == nullptr);
    EXPECT_TRUE(pointer->GetPressCamera().Get() == nullptr);

    Zavel::GameObject* casterObject = MakeRect("caster");
    Ref<ListRaycaster> caster = Add<ListRaycaster>(casterObject);
    caster->camera = Vantix::New<ZavelEngine::Camera>(); // a wrapper stands in: only its identity is compared
    pointer->pointerCurrentRaycast.raycaster = caster;
    pointer->pointerPressRaycast.raycaster = caster;
    EXPECT_TRUE(pointer->GetEnterCamera().Get() == caster->camera.Get());
    // A raycaster destroyed after the cast counts as none, as under the engine's equality.
    ZavelEngine::Object::DestroyImmediate(Ref<ZavelEngine::Object>(caster.Get()));
    // The references in both hits are still not null here; it is the destroyed native side that
    // makes them count as none, so a plain null check in the queries would not do.
    EXPECT_TRUE(pointer->GetEnterCamera().Get() == nullptr);
    EXPECT_TRUE(pointer->GetPressCamera().Get() == nullptr);
}

TEST_F(UIFixture, PointerAndHitRecordsKeepTheirDefaultsAndPressHistory)
{
    Ref<PointerData> pointer = NewPointer();
    EXPECT_EQ(pointer->pointerKey, -1);
    EXPECT_TRUE(pointer->dragThresholdOn);
    EXPECT_EQ(pointer->pressedButton, PointerButton::Left);
    EXPECT_FALSE(pointer->clickEligible || pointer->isDragging || pointer->HasMoved() || pointer->HasScrolled());
    // Fatal, because the next line reads the list. A new record owns an empty hover chain, not a
    // null one.
    ASSERT_NE(pointer->hoverChain.Get(), nullptr);
    EXPECT_EQ(pointer->hoverChain->Count(), 0);
    pointer->moveDelta = ZavelEngine::Vector2(0.5f, 0);
    EXPECT_TRUE(pointer->HasMoved());

    // Setting the held object again keeps the history; clearing moves the pressed one back.
    Zavel::GameObject* a = MakeRect("a");
    Zavel::GameObject* b = MakeRect("b");
    // Traced: pressing a and then b makes a the last target; pressing b again changes nothing,
    // otherwise b would replace a in the history; clearing then moves b there.
    pointer->SetPressTarget(Go(a));
    pointer->SetPressTarget(Go(b));
    pointer->SetPressTarget(Go(b));
    EXPECT_TRUE(pointer->GetLastPressTarget().Get() == Go(a).Get());
    pointer->SetPressTarget(nullptr);
    EXPECT_TRUE(pointer->GetPressTarget().Get() == nullptr);
    EXPECT_TRUE(pointer->GetLastPressTarget().Get() == Go(b).Get());

    // A hit whose object was destroyed after the cast is incomplete and prints nothing.
    RaycastHitInfo hit;
    hit.raycaster = Add<ListRaycaster>(MakeRect("caster"));
    hit.hitObject = Go(a);
    hit.hitDistance = 3;
    EXPECT_TRUE(hit.IsComplete());
    EXPECT_NE(hit.ToString()->ToUTF8(), "");
    // Both text forms are the records' text conversion, as a log line formats them.
    EXPECT_EQ(Vantix::ObjectToString(Vantix::Box(hit)), hit.ToString()->ToUTF8());
    // The pointer's text contains the text of its current hit, so the hit is stored first and
    // searched for as a substring.
    pointer->pointerCurrentRaycast = hit;
    EXPECT_EQ(Vantix::ObjectToString(reinterpret_cast<::RtObject*>(pointer.Get())), pointer->ToString()->ToUTF8());
    EXPECT_NE(pointer->ToString()->ToUTF8().find(hit.ToString()->ToUTF8()), std::string::npos);
    // Both the hit and its copy in the pointer keep their reference to the object. The hit turns
    // incomplete through the destruction alone, with no field of it changed.
    ZavelEngine::Object::DestroyImmediate(Go(a));
    EXPECT_FALSE(hit.IsComplete());
    EXPECT_EQ(hit.ToString()->ToUTF8(), "");
    // Clearing does not zero every field: the normal goes back to its default, which points up,
    // (0, 1, 0).
    hit.ClearAll();
    EXPECT_TRUE(hit.raycaster.Get() == nullptr && hit.hitObject.Get() == nullptr);
    EXPECT_EQ(hit.hitDistance, 0);
    EXPECT_EQ(hit.worldNormal.y, 1.0f);
    EXPECT_EQ(hit.worldNormal.x + hit.worldNormal.z, 0.0f);

    // The managed wrapper outlives its destroyed native component.
    Ref<ListRaycaster> caster = Add<ListRaycaster>(MakeRect("other"));
    EXPECT_FALSE(caster->WasDestroyed());
    ZavelEngine::Object::DestroyImmediate(Ref<ZavelEngine::Object>(caster.Get()));
    EXPECT_TRUE(caster->WasDestroyed());
}
