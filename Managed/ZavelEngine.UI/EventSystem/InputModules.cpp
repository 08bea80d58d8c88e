/*
 * Reads mouse, touch, button and axis input and turns it into UI events sent through
 * EventDispatch. Each pointer has a record in a dictionary; a frame refreshes its position, casts
 * it through the owning event system, and then press, release, hover and drag steps read the
 * stored hit and change the record in turn. The two concrete modules differ in which input they
 * poll and in their fallback to the mouse, and share those steps through PointerModule. PreUpdate
 * has to run before the activation test, because that test compares the mouse positions it stores.
 */
#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"

#include <string>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
namespace
{
// The engine's touch record as its internal call returns it.
struct EngineTouch
{
    int32_t fingerId;
    float position[2];
    float rawPosition[2];
    float positionDelta[2];
    float timeDelta;
    int32_t tapCount;
    int32_t phase;
    int32_t type;
    float force, maximumPossibleForce, majorRadius, majorRadiusTolerance, altitudeAngle, azimuthAngle;
};
// 4 bytes of id, 24 for three float pairs, 16 for the time, tap count, phase and type, and 24 for
// six floats make 68. GetTouch returns this record by value, so the layout must match the
// engine's; the check catches a missing field but not two swapped ones of equal size.
static_assert(sizeof(EngineTouch) == 68, "the engine's touch record");

constexpr int32_t kTouchBegan = 0, kTouchMoved = 1, kTouchStationary = 2, kTouchEnded = 3, kTouchCanceled = 4;
constexpr int32_t kIndirectTouch = 1;

Vector2 Flat(Vector3 v) { return Vector2(v.x, v.y); }
} // namespace

// ---- the engine's input -------------------------------------------------------------------------

Vector2 UIInput::MousePositionImpl() { return Flat(Input::get_mousePosition()); }
Vector2 UIInput::MouseScrollDeltaImpl()
{
    Vector2 v;
    VANTIX_ICALL(void (*)(Vector2*), "ZavelEngine.Input::INTERNAL_get_mouseScrollDelta(ZavelEngine.Vector2&)")(&v);
    return v;
}
bool UIInput::MousePresentImpl() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Input::get_mousePresent()")() != 0; }
bool UIInput::GetMouseButtonImpl(int32_t button) { return Input::GetMouseButton(button); }
bool UIInput::GetMouseButtonDownImpl(int32_t button) { return Input::GetMouseButtonDown(button); }
bool UIInput::GetMouseButtonUpImpl(int32_t button)
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.Input::GetMouseButtonUp(System.Int32)")(button) != 0;
}
// The phone player always reports touch input.
bool UIInput::TouchSupportedImpl() { return true; }
int32_t UIInput::TouchCountImpl() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Input::get_touchCount()")(); }
TouchSample UIInput::GetTouchImpl(int32_t index)
{
    const EngineTouch t = VANTIX_ICALL(EngineTouch (*)(int32_t), "ZavelEngine.Input::GetTouch(System.Int32)")(index);
    TouchSample s;
    s.fingerId = t.fingerId;
    s.position = Vector2(t.position[0], t.position[1]);
    s.phase = t.phase;
    s.kind = t.type;
    return s;
}
float UIInput::GetAxisRawImpl(StringRef axis)
{
    return VANTIX_ICALL(float (*)(RtObject*), "ZavelEngine.Input::GetAxisRaw(System.String)")(reinterpret_cast<RtObject*>(axis.Get()));
}
bool UIInput::GetButtonDownImpl(StringRef button)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Input::GetButtonDown(System.String)")(reinterpret_cast<RtObject*>(button.Get())) != 0;
}
float UIInput::UnscaledTimeImpl() { return Time::get_unscaledTime(); }

// ---- input module base --------------------------------------------------------------------------

InputModule::InputModule() { hitList = New<System::Collections::Generic::List<RaycastHitInfo>>(); }

// Read afresh on each call, so a new override takes effect at the next poll. Without one, all
// modules share a single engine input object, made on first use.
Ref<UIInput> InputModule::GetInput()
{
    if (inputOverride.Get() != nullptr)
        return inputOverride;
    static Ref<UIInput> s_Engine = New<UIInput>();
    return s_Engine;
}

void InputModule::OnEnableImpl()
{
    UIComponent::OnEnableImpl();
    // Searched on this module's own game object, not its parents. Without a live system there is
    // no list to rebuild, so the method logs the error and stops.
    ownerSystem = get_gameObject()->GetComponent<EventSystem>();
    if (!IsAlive(ownerSystem))
    {
        Debug::LogError(Str(("The input module on " + ObjectName(get_gameObject()) + " needs an EventSystem on the same game object.").c_str()),
                        Ref<System::Object>(this));
        return;
    }
    ownerSystem->CollectModules();
}

void InputModule::OnDisableImpl()
{
    if (IsAlive(ownerSystem))
        ownerSystem->CollectModules();
}

// One record is reused for each move. The consumed mark is cleared first, or a move consumed
// earlier would make SendNavigationMove report this one as consumed too.
Ref<AxisData> InputModule::GetAxisDataImpl(float x, float y, float deadZone)
{
    if (axisRecord.Get() == nullptr)
        axisRecord = New<AxisData>(ownerSystem);
    axisRecord->ClearConsumed();
    axisRecord->SetMoveAmount(Vector2(x, y));
    axisRecord->SetDirection(ComputeMoveDirection(x, y, deadZone));
    return axisRecord;
}

Ref<EventData> InputModule::GetBaseDataImpl()
{
    if (baseRecord.Get() == nullptr)
        baseRecord = New<EventData>(ownerSystem);
    baseRecord->ClearConsumed();
    return baseRecord;
}

// RaycastAllRaycasters has sorted the hits, so the first live object is the frontmost one. With
// none, a default record is returned.
RaycastHitInfo InputModule::FirstValidHit(ListRef<RaycastHitInfo> hits)
{
    for (int32_t i = 0; i < hits->Count(); ++i)
        if (IsAlive(hits->At(i).hitObject))
            return hits->At(i);
    return RaycastHitInfo();
}

NavigationDirection InputModule::ComputeMoveDirection(float x, float y, float deadZone)
{
    if (x * x + y * y < deadZone * deadZone)
        return NavigationDirection::None;
    if (Mathf::Abs(x) > Mathf::Abs(y))
        return x > 0 ? NavigationDirection::Right : NavigationDirection::Left;
    return y > 0 ? NavigationDirection::Up : NavigationDirection::Down;
}

// Climbs from a and, at each step, scans the parent chain of b, so the first match is the nearest
// shared object. It may be a or b itself when one contains the other; separate hierarchies give
// null.
Ref<GameObject> InputModule::FindSharedAncestor(Ref<GameObject> a, Ref<GameObject> b)
{
    if (!IsAlive(a) || !IsAlive(b))
        return nullptr;
    for (Ref<Transform> t1 = a->get_transform(); IsAlive(t1); t1 = t1->get_parentInternal())
        for (Ref<Transform> t2 = b->get_transform(); IsAlive(t2); t2 = t2->get_parentInternal())
            if (SameEngineObject(t1, t2))
                return t1->get_gameObject();
    return nullptr;
}

// Moves the hover from the old target to the new one. Going from button A to button B under one
// panel, the shared ancestor is the panel: A gets exit, B gets enter and the panel hears nothing,
// since the pointer never left it.
void InputModule::UpdateHover(Ref<PointerData> pointer, Ref<GameObject> newTarget)
{
    if (!IsAlive(newTarget) || !IsAlive(pointer->enterTarget))
    {
        // A dead target has no parents to climb, so exits go to the remembered chain instead. The
        // same path ends the hover when there is no new target.
        ListRef<Ref<GameObject>> chain = pointer->hoverChain;
        for (int32_t i = 0; i < chain->Count(); ++i)
            EventDispatch::Execute<IPointerExitReceiver>(chain->At(i), pointer, EventDispatch::pointerExitHandler());
        chain->Clear();
        if (!IsAlive(newTarget))
        {
            pointer->enterTarget = nullptr;
            return;
        }
    }
    if (SameEngineObject(pointer->enterTarget, newTarget) && IsAlive(newTarget))
        return;
    Ref<GameObject> shared = FindSharedAncestor(pointer->enterTarget, newTarget);
    if (IsAlive(pointer->enterTarget))
    {
        for (Ref<Transform> t = pointer->enterTarget->get_transform(); IsAlive(t); t = t->get_parentInternal())
        {
            if (IsAlive(shared) && SameEngineObject(t, shared->get_transform()))
                break;
            Ref<GameObject> go = t->get_gameObject();
            EventDispatch::Execute<IPointerExitReceiver>(go, pointer, EventDispatch::pointerExitHandler());
            // Taken out of the chain once told, or a later full exit would reach it a second time.
            pointer->hoverChain->Remove(go);
        }
    }
    // Set between the two passes: exit handlers still see the old target, enter handlers the new
    // one.
    pointer->enterTarget = newTarget;
    if (IsAlive(newTarget))
    {
        for (Ref<Transform> t = newTarget->get_transform(); IsAlive(t) && !SameEngineObject(t->get_gameObject(), shared);
             t = t->get_parentInternal())
        {
            Ref<GameObject> go = t->get_gameObject();
            EventDispatch::Execute<IPointerEnterReceiver>(go, pointer, EventDispatch::pointerEnterHandler());
            pointer->hoverChain->Add(go);
        }
    }
}

// ---- mouse snapshot ------------------------------------------------------------------------------

Ref<MouseButtonEntry> MouseSnapshot::GetEntry(PointerButton button)
{
    for (int32_t i = 0; i < entries->Count(); ++i)
        if (entries->At(i)->button == button)
            return entries->At(i);
    Ref<MouseButtonEntry> e = New<MouseButtonEntry>();
    e->button = button;
    e->frame = New<MouseButtonFrame>();
    entries->Add(e);
    return e;
}

void MouseSnapshot::SetButtonFrame(PointerButton button, ButtonFrameState state, Ref<PointerData> pointer)
{
    Ref<MouseButtonFrame> f = GetEntry(button)->frame;
    f->frameState = state;
    f->pointer = pointer;
}

bool MouseSnapshot::AnyPressed()
{
    for (int32_t i = 0; i < entries->Count(); ++i)
        if (entries->At(i)->frame->PressedNow())
            return true;
    return false;
}

bool MouseSnapshot::AnyReleased()
{
    for (int32_t i = 0; i < entries->Count(); ++i)
        if (entries->At(i)->frame->ReleasedNow())
            return true;
    return false;
}

// ---- pointer module ------------------------------------------------------------------------------

PointerModule::PointerModule()
{
    // Fingers and mouse buttons share this dictionary, touches under their finger id and buttons
    // under the mouse key constants, so the two ranges must not overlap.
    pointers = New<System::Collections::Generic::Dictionary<int32_t, Ref<PointerData>>>();
    mouseSnapshot = New<MouseSnapshot>();
}

// Returns true only when a record was created, not when one was found; callers use that to seed
// first-time values. On a miss without create, out is null.
bool PointerModule::GetOrCreatePointer(int32_t key, bool create, Ref<PointerData>& out)
{
    if (pointers->TryGetValue(key, out))
        return false;
    if (!create)
    {
        out = nullptr;
        return false;
    }
    out = New<PointerData>(GetOwnerSystem());
    out->pointerKey = key;
    pointers->Set(key, out);
    return true;
}

Ref<PointerData> PointerModule::FindPointer(int32_t key)
{
    Ref<PointerData> p;
    GetOrCreatePointer(key, false, p);
    return p;
}

void PointerModule::ForgetPointer(Ref<PointerData> pointer) { pointers->Remove(pointer->pointerKey); }

void PointerModule::CastPointer(Ref<PointerData> pointer)
{
    // The hit list is a scratch buffer reused by all casts of this module: the winner is copied to
    // the record before the list is emptied. The screen point must be set beforehand, because the
    // raycasters are handed the pointer record.
    GetOwnerSystem()->RaycastAllRaycasters(pointer, HitList());
    pointer->pointerCurrentRaycast = FirstValidHit(HitList());
    HitList()->Clear();
}

Ref<PointerData> PointerModule::PointerFromTouch(const TouchSample& touch, bool& pressed, bool& released)
{
    Ref<PointerData> p;
    const bool created = GetOrCreatePointer(touch.fingerId, true, p);
    p->ClearConsumed();
    // A finger without a record counts as pressed whatever its phase, so a touch that began before
    // this module was running still gets a press.
    pressed = created || touch.phase == kTouchBegan;
    released = touch.phase == kTouchEnded || touch.phase == kTouchCanceled;
    if (created)
        p->screenPoint = touch.position;
    // Measured before the stored point is overwritten: from (100, 200) to (104, 197) gives (4,
    // -3). On a press it is zero.
    p->moveDelta = pressed ? Vector2::GetZero() : touch.position - p->screenPoint;
    p->screenPoint = touch.position;
    p->pressedButton = PointerButton::Left;
    CastPointer(p);
    return p;
}

void PointerModule::CopyPointerState(Ref<PointerData> from, Ref<PointerData> to)
{
    // Press target, click and drag state is not copied, so each button keeps its own press and
    // drag while sharing position, hit and hover target.
    to->screenPoint = from->screenPoint;
    to->moveDelta = from->moveDelta;
    to->scrollAmount = from->scrollAmount;
    to->pointerCurrentRaycast = from->pointerCurrentRaycast;
    to->enterTarget = from->enterTarget;
}

ButtonFrameState PointerModule::MouseButtonFrameState(int32_t button)
{
    Ref<UIInput> input = GetInput();
    const bool down = input->GetMouseButtonDown(button), up = input->GetMouseButtonUp(button);
    // Tested first, or a click that starts and ends within one frame would be reported as a press
    // with no release.
    if (down && up)
        return ButtonFrameState::PressedAndReleased;
    if (down)
        return ButtonFrameState::Pressed;
    if (up)
        return ButtonFrameState::Released;
    return ButtonFrameState::Unchanged;
}

Ref<MouseSnapshot> PointerModule::ReadMouseImpl() { return ReadMouseKeyed(0); }

Ref<MouseSnapshot> PointerModule::ReadMouseKeyedImpl(int32_t)
{
    Ref<UIInput> input = GetInput();
    Ref<PointerData> left;
    const bool created = GetOrCreatePointer(kMouseLeftKey, true, left);
    left->ClearConsumed();
    const Vector2 p = input->MousePosition();
    // Seeds a new record so that its first delta is zero rather than the distance from the default
    // point.
    if (created)
        left->screenPoint = p;
    left->moveDelta = p - left->screenPoint;
    left->screenPoint = p;
    left->scrollAmount = input->MouseScrollDelta();
    left->pressedButton = PointerButton::Left;
    // One cast serves all three buttons, so it has to come before the copies below.
    CastPointer(left);

    Ref<PointerData> right, middle;
    GetOrCreatePointer(kMouseRightKey, true, right);
    CopyPointerState(left, right);
    right->pressedButton = PointerButton::Right;
    GetOrCreatePointer(kMouseMiddleKey, true, middle);
    CopyPointerState(left, middle);
    middle->pressedButton = PointerButton::Middle;

    mouseSnapshot->SetButtonFrame(PointerButton::Left, MouseButtonFrameState(0), left);
    mouseSnapshot->SetButtonFrame(PointerButton::Right, MouseButtonFrameState(1), right);
    mouseSnapshot->SetButtonFrame(PointerButton::Middle, MouseButtonFrameState(2), middle);
    return mouseSnapshot;
}

void PointerModule::ProcessHoverImpl(Ref<PointerData> pointer) { UpdateHover(pointer, pointer->pointerCurrentRaycast.hitObject); }

// Squares both sides and includes the limit: with a threshold of 5, a move of (3, 4) gives 25 and
// passes, (3, 3) gives 18 and doesn't. With the threshold switched off, any movement starts the
// drag.
bool PointerModule::DragThresholdPassed(Vector2 pressPoint, Vector2 currentPoint, float threshold, bool thresholdOn)
{
    if (!thresholdOn)
        return true;
    return (pressPoint - currentPoint).GetSqrMagnitude() >= threshold * threshold;
}

void PointerModule::ProcessDraggingImpl(Ref<PointerData> p)
{
    if (!p->HasMoved())
        return;
    if (IsAlive(p->dragTarget) && !p->isDragging &&
        DragThresholdPassed(p->pressPoint, p->screenPoint, static_cast<float>(GetOwnerSystem()->GetDragThreshold()), p->dragThresholdOn))
    {
        // Sent before the flag is set, so it goes out once per drag, ahead of the first drag
        // event.
        EventDispatch::Execute<IBeginDragReceiver>(p->dragTarget, p, EventDispatch::beginDragHandler());
        p->isDragging = true;
    }
    if (p->isDragging && IsAlive(p->dragTarget))
    {
        // Once another object than the pressed one is being dragged, the press is cancelled. A
        // button inside a draggable list gets its pointer-up here, and with clickEligible false
        // the later release doesn't click it. When both are the same object the press stays.
        if (!SameEngineObject(p->GetPressTarget(), p->dragTarget))
        {
            EventDispatch::Execute<IPointerUpReceiver>(p->GetPressTarget(), p, EventDispatch::pointerUpHandler());
            p->clickEligible = false;
            p->SetPressTarget(nullptr);
            p->rawPressTarget = nullptr;
        }
        EventDispatch::Execute<IDragReceiver>(p->dragTarget, p, EventDispatch::dragHandler());
    }
}

bool PointerModule::IsPointerOnObjectImpl(int32_t pointerKey)
{
    Ref<PointerData> p = FindPointer(pointerKey);
    return p.Get() != nullptr && IsAlive(p->enterTarget);
}

void PointerModule::ReleaseAllPointers()
{
    Ref<EventData> base = GetBaseData();
    // Copied out first because exit handlers run inside the loop and could change the dictionary
    // while it is being walked.
    ListRef<Ref<PointerData>> all = New<System::Collections::Generic::List<Ref<PointerData>>>();
    for (auto kv : *pointers)
        all->Add(kv.value);
    for (int32_t i = 0; i < all->Count(); ++i)
        UpdateHover(all->At(i), nullptr);
    pointers->Clear();
    GetOwnerSystem()->SetSelectedGameObject(nullptr, base);
}

void PointerModule::DeselectIfPressedElsewhere(Ref<GameObject> hit, Ref<EventData> data)
{
    // Looks upwards for the object that takes selection, so pressing a label inside the selected
    // button keeps it selected. The method only clears the old selection and picks no new one.
    Ref<GameObject> selectable = EventDispatch::GetEventHandler<ISelectReceiver>(hit);
    if (!SameEngineObject(selectable, GetOwnerSystem()->GetSelectedGameObject()))
        GetOwnerSystem()->SetSelectedGameObject(nullptr, data);
}

void PointerModule::PressPart(Ref<PointerData> p, bool updateHover)
{
    Ref<GameObject> hit = p->pointerCurrentRaycast.hitObject;
    p->clickEligible = true;
    p->moveDelta = Vector2::GetZero();
    p->dragThresholdOn = true;
    p->isDragging = false;
    p->pressPoint = p->screenPoint;
    p->pointerPressRaycast = p->pointerCurrentRaycast;
    DeselectIfPressedElsewhere(hit, p);
    // Only touch presses ask for this: a new finger has had no hover step yet, and its targets
    // should be entered before they receive pointer-down.
    if (updateHover && !SameEngineObject(p->enterTarget, hit))
    {
        UpdateHover(p, hit);
        p->enterTarget = hit;
    }
    Ref<GameObject> pressed = EventDispatch::ExecuteHierarchy<IPointerDownReceiver>(hit, p, EventDispatch::pointerDownHandler());
    // Without a pointer-down receiver, the nearest click receiver becomes the press target;
    // otherwise ReleasePart would find nothing to match and the click would be lost.
    if (!IsAlive(pressed))
        pressed = EventDispatch::GetEventHandler<IPointerClickReceiver>(hit);
    const float now = GetInput()->UnscaledTime();
    if (SameEngineObject(pressed, p->GetLastPressTarget()))
    {
        // Presses on the same target count 1, 2, 3 while each follows the last within the
        // interval; a gap as long as the interval starts again at 1. The old time is read before
        // it is replaced.
        p->clickStreak = now - p->lastClickTime < StandaloneInputModule::kMultiClickInterval ? p->clickStreak + 1 : 1;
        p->lastClickTime = now;
    }
    else
        p->clickStreak = 1;
    p->SetPressTarget(pressed);
    p->rawPressTarget = hit;
    p->lastClickTime = now;
    p->dragTarget = EventDispatch::GetEventHandler<IDragReceiver>(hit);
    // Sent last, when the drag target and threshold flag are in place, so a receiver that turns
    // the threshold off isn't overwritten.
    if (IsAlive(p->dragTarget))
        EventDispatch::Execute<IDragCandidateReceiver>(p->dragTarget, p, EventDispatch::dragCandidateHandler());
}

void PointerModule::ReleasePart(Ref<PointerData> p)
{
    Ref<GameObject> hit = p->pointerCurrentRaycast.hitObject;
    // Goes to the object that took the press, even if the pointer is over something else by now.
    EventDispatch::Execute<IPointerUpReceiver>(p->GetPressTarget(), p, EventDispatch::pointerUpHandler());
    Ref<GameObject> clickReceiver = EventDispatch::GetEventHandler<IPointerClickReceiver>(hit);
    // A click needs the same receiver under the pointer at press and release. Drop is only tried
    // when the click fails, and goes to what lies under the pointer, not to the dragged object.
    if (SameEngineObject(p->GetPressTarget(), clickReceiver) && p->clickEligible)
        EventDispatch::Execute<IPointerClickReceiver>(p->GetPressTarget(), p, EventDispatch::pointerClickHandler());
    else if (IsAlive(p->dragTarget) && p->isDragging)
        EventDispatch::ExecuteHierarchy<IDropReceiver>(hit, p, EventDispatch::dropHandler());
    p->clickEligible = false;
    p->SetPressTarget(nullptr);
    p->rawPressTarget = nullptr;
    // End-drag follows drop, and the drag fields are cleared after it, so its receiver can still
    // read them.
    if (IsAlive(p->dragTarget) && p->isDragging)
        EventDispatch::Execute<IEndDragReceiver>(p->dragTarget, p, EventDispatch::endDragHandler());
    p->isDragging = false;
    p->dragTarget = nullptr;
}

// A lifted finger leaves whatever it was over: exit goes up from the enter target.
void PointerModule::TouchPressRelease(Ref<PointerData> p, bool pressed, bool released)
{
    // Both flags can be set for a finger first seen as it lifts, so the press must run first to
    // give the release a target.
    if (pressed)
        PressPart(p, true);
    if (released)
    {
        ReleasePart(p);
        EventDispatch::ExecuteHierarchy<IPointerExitReceiver>(p->enterTarget, p, EventDispatch::pointerExitHandler());
        p->enterTarget = nullptr;
    }
}

// Each direct touch: its record, press and release, then hover and drag while it stays down; a
// released record is forgotten. The count is read again at every step.
bool PointerModule::RunTouches()
{
    Ref<UIInput> input = GetInput();
    for (int32_t i = 0; i < input->TouchCount(); ++i)
    {
        const TouchSample touch = input->GetTouch(i);
        if (touch.kind == kIndirectTouch)
            continue;
        bool pressed = false, released = false;
        Ref<PointerData> p = PointerFromTouch(touch, pressed, released);
        TouchPressRelease(p, pressed, released);
        if (!released)
        {
            ProcessHover(p);
            ProcessDragging(p);
        }
        else
            ForgetPointer(p);
    }
    // Includes indirect touches, which the loop skips; a caller that uses the result for the mouse
    // fallback then leaves the mouse alone.
    return input->TouchCount() > 0;
}

StringRef PointerModule::ToString()
{
    std::string s = "<b>Pointer Input Module of type: </b>" + std::string(reinterpret_cast<RtObject*>(this)->klass->name) + "\n\n";
    for (auto kv : *pointers)
        if (kv.value.Get() != nullptr)
            s += "<B>Pointer:</b> " + std::to_string(kv.key) + "\n" + kv.value->ToString()->ToUTF8() + "\n";
    return Str(s.c_str());
}

// ---- standalone module ---------------------------------------------------------------------------

StandaloneInputModule::StandaloneInputModule()
{
    m_HorizontalAxis = Str("Horizontal");
    m_VerticalAxis = Str("Vertical");
    m_SubmitButton = Str("Submit");
    m_CancelButton = Str("Cancel");
}

void StandaloneInputModule::PreUpdateImpl()
{
    // Keeps two successive positions so WantsActivation can detect movement. The old one must be
    // saved before the new one is read.
    previousMousePosition = mousePosition;
    mousePosition = GetInput()->MousePosition();
}

bool StandaloneInputModule::IsSupportedImpl()
{
    Ref<UIInput> input = GetInput();
    return m_ForceModuleActive || input->MousePresent() || input->TouchSupported();
}

bool StandaloneInputModule::WantsActivationImpl()
{
    if (!InputModule::WantsActivationImpl())
        return false;
    Ref<UIInput> input = GetInput();
    bool wants = m_ForceModuleActive || input->GetButtonDown(m_SubmitButton) || input->GetButtonDown(m_CancelButton) ||
                 !Mathf::Approximately(input->GetAxisRaw(m_HorizontalAxis), 0.0f) ||
                 !Mathf::Approximately(input->GetAxisRaw(m_VerticalAxis), 0.0f) ||
                 (mousePosition - previousMousePosition).GetSqrMagnitude() > 0.0f || input->GetMouseButtonDown(0);
    // Touches are polled only if nothing else asked. Ended and cancelled ones don't count, so a
    // lifting finger can't activate the module.
    for (int32_t i = 0; !wants && i < input->TouchCount(); ++i)
    {
        const int32_t phase = input->GetTouch(i).phase;
        wants = phase == kTouchBegan || phase == kTouchMoved || phase == kTouchStationary;
    }
    return wants;
}

void StandaloneInputModule::OnActivatedImpl()
{
    mousePosition = GetInput()->MousePosition();
    previousMousePosition = mousePosition;
    Ref<GameObject> selection = GetOwnerSystem()->GetSelectedGameObject();
    if (!IsAlive(selection))
        selection = GetOwnerSystem()->GetFirstSelection();
    GetOwnerSystem()->SetSelectedGameObject(selection, GetBaseData());
}

void StandaloneInputModule::ProcessFrameImpl()
{
    // A consumed update event blocks move, submit and cancel for this frame, and a consumed move
    // blocks submit and cancel. Pointer input runs regardless.
    bool used = SendSelectedUpdate();
    if (GetOwnerSystem()->GetNavigationEnabled())
    {
        if (!used)
            used = SendNavigationMove();
        if (!used)
            SendSubmitCancel();
    }
    // The mouse is read only when no touch is present, so a frame is driven by touch or by mouse,
    // not by both.
    if (!ProcessTouches())
        ProcessMouse(0);
}

bool StandaloneInputModule::SendSelectedUpdate()
{
    Ref<GameObject> selected = GetOwnerSystem()->GetSelectedGameObject();
    if (!IsAlive(selected))
        return false;
    Ref<EventData> data = GetBaseData();
    EventDispatch::Execute<IUpdateSelectedReceiver>(selected, data, EventDispatch::updateSelectedHandler());
    return data->IsConsumed();
}

bool StandaloneInputModule::SendSubmitCancel()
{
    if (!IsAlive(GetOwnerSystem()->GetSelectedGameObject()))
        return false;
    Ref<EventData> data = GetBaseData();
    Ref<UIInput> input = GetInput();
    if (input->GetButtonDown(m_SubmitButton))
        EventDispatch::Execute<ISubmitReceiver>(GetOwnerSystem()->GetSelectedGameObject(), data, EventDispatch::submitHandler());
    // The selection is read again because the submit receiver may have changed it.
    if (input->GetButtonDown(m_CancelButton))
        EventDispatch::Execute<ICancelReceiver>(GetOwnerSystem()->GetSelectedGameObject(), data, EventDispatch::cancelHandler());
    return data->IsConsumed();
}

Vector2 StandaloneInputModule::ReadMoveVector()
{
    Ref<UIInput> input = GetInput();
    Vector2 m(input->GetAxisRaw(m_HorizontalAxis), input->GetAxisRaw(m_VerticalAxis));
    // On the frame a key goes down, a partial value is pushed to full strength: 0.3 becomes 1,
    // which passes the 0.6 dead zone that 0.3 would not. Zero stays zero.
    if (input->GetButtonDown(m_HorizontalAxis))
        m.x = m.x < 0 ? -1.0f : (m.x > 0 ? 1.0f : 0.0f);
    if (input->GetButtonDown(m_VerticalAxis))
        m.y = m.y < 0 ? -1.0f : (m.y > 0 ? 1.0f : 0.0f);
    return m;
}

// Sends a move on a fresh key press at once, and repeats it while held: the second waits for
// m_RepeatDelay, later ones for 1 / m_InputActionsPerSecond. With a delay of 0.5 and a rate of 10,
// moves fall just after 0, 0.5, 0.6 and 0.7 seconds.
bool StandaloneInputModule::SendNavigationMove()
{
    Ref<UIInput> input = GetInput();
    const float now = input->UnscaledTime();
    const Vector2 m = ReadMoveVector();
    if (Mathf::Approximately(m.x, 0.0f) && Mathf::Approximately(m.y, 0.0f))
    {
        consecutiveMoves = 0;
        return false;
    }
    bool allow = input->GetButtonDown(m_HorizontalAxis) || input->GetButtonDown(m_VerticalAxis);
    // Positive only within 90 degrees of the last move: (1, 0) then (0.8, 0.3) gives 0.8, while
    // (0, 1) gives 0 and counts as a new direction.
    const bool similar = Vector2::Dot(m, lastMoveAmount) > 0;
    if (!allow)
    {
        if (similar && consecutiveMoves == 1)
            allow = now > lastActionTime + m_RepeatDelay;
        else
            allow = now > lastActionTime + 1.0f / m_InputActionsPerSecond;
    }
    if (!allow)
        return false;
    Ref<AxisData> data = GetAxisData(m.x, m.y, 0.6f);
    if (data->GetDirection() == NavigationDirection::None)
        consecutiveMoves = 0;
    else
    {
        EventDispatch::Execute<IMoveReceiver>(GetOwnerSystem()->GetSelectedGameObject(), data, EventDispatch::moveHandler());
        // A new direction restarts at 0 and the increment makes it 1, which brings the long delay
        // back for the next repeat.
        if (!similar)
            consecutiveMoves = 0;
        ++consecutiveMoves;
        lastActionTime = now;
        lastMoveAmount = m;
    }
    return data->IsConsumed();
}

bool StandaloneInputModule::ProcessTouches() { return RunTouches(); }

void StandaloneInputModule::ProcessTouchPressRelease(Ref<PointerData> p, bool pressed, bool released)
{
    TouchPressRelease(p, pressed, released);
}

void StandaloneInputModule::ProcessMouse(int32_t key)
{
    Ref<MouseSnapshot> snapshot = ReadMouseKeyed(key);
    Ref<MouseButtonFrame> left = snapshot->GetEntry(PointerButton::Left)->frame;
    ProcessMousePressRelease(left);
    ProcessHover(left->pointer);
    ProcessDragging(left->pointer);
    Ref<MouseButtonFrame> right = snapshot->GetEntry(PointerButton::Right)->frame;
    ProcessMousePressRelease(right);
    ProcessDragging(right->pointer);
    Ref<MouseButtonFrame> middle = snapshot->GetEntry(PointerButton::Middle)->frame;
    ProcessMousePressRelease(middle);
    ProcessDragging(middle->pointer);
    Ref<PointerData> lp = left->pointer;
    if (!Mathf::Approximately(lp->scrollAmount.GetSqrMagnitude(), 0.0f))
    {
        Ref<GameObject> target = EventDispatch::GetEventHandler<IScrollReceiver>(lp->pointerCurrentRaycast.hitObject);
        EventDispatch::ExecuteHierarchy<IScrollReceiver>(target, lp, EventDispatch::scrollHandler());
    }
}

void StandaloneInputModule::ProcessMousePressRelease(Ref<MouseButtonFrame> frame)
{
    Ref<PointerData> p = frame->pointer;
    if (frame->PressedNow())
        PressPart(p, false);
    if (frame->ReleasedNow())
    {
        ReleasePart(p);
        Ref<GameObject> hit = p->pointerCurrentRaycast.hitObject;
        // The object under the pointer may differ from the recorded hover target by now. Exiting
        // everything first makes the whole chain of the new hit enter afresh, shared parents
        // included.
        if (!SameEngineObject(hit, p->enterTarget))
        {
            UpdateHover(p, nullptr);
            UpdateHover(p, hit);
        }
    }
}

// ---- touch module --------------------------------------------------------------------------------

bool TouchInputModule::UsesMouseAsTouch() { return !GetInput()->TouchSupported(); }

void TouchInputModule::PreUpdateImpl()
{
    previousMousePosition = mousePosition;
    mousePosition = GetInput()->MousePosition();
}

bool TouchInputModule::IsSupportedImpl() { return m_ForceModuleActive || GetInput()->TouchSupported(); }

bool TouchInputModule::WantsActivationImpl()
{
    if (!InputModule::WantsActivationImpl())
        return false;
    if (m_ForceModuleActive)
        return true;
    Ref<UIInput> input = GetInput();
    if (UsesMouseAsTouch())
        return input->GetMouseButtonDown(0) || (mousePosition - previousMousePosition).GetSqrMagnitude() > 0.0f;
    for (int32_t i = 0; i < input->TouchCount(); ++i)
    {
        const int32_t phase = input->GetTouch(i).phase;
        if (phase == kTouchBegan || phase == kTouchMoved || phase == kTouchStationary)
            return true;
    }
    return false;
}

void TouchInputModule::ProcessFrameImpl()
{
    // The engine input always supports touch, so the mouse path needs an override that denies it.
    if (UsesMouseAsTouch())
        SimulateTouchWithMouse();
    else
        ProcessTouches();
}

void TouchInputModule::SimulateTouchWithMouse()
{
    Ref<MouseSnapshot> snapshot = ReadMouseKeyed(0);
    Ref<MouseButtonFrame> left = snapshot->GetEntry(PointerButton::Left)->frame;
    Ref<PointerData> p = left->pointer;
    if (left->PressedNow())
        p->moveDelta = Vector2::GetZero();
    ProcessTouchPressRelease(p, left->PressedNow(), left->ReleasedNow());
    // A finger that isn't down can't hover, so the simulated one hovers and drags only while the
    // button is held.
    if (GetInput()->GetMouseButton(0))
    {
        ProcessHover(p);
        ProcessDragging(p);
    }
}

void TouchInputModule::ProcessTouches() { RunTouches(); }

void TouchInputModule::ProcessTouchPressRelease(Ref<PointerData> p, bool pressed, bool released)
{
    TouchPressRelease(p, pressed, released);
}

StringRef TouchInputModule::ToString()
{
    std::string s = UsesMouseAsTouch() ? "Input: Mouse" : "Input: Touch";
    s += "\n";
    if (UsesMouseAsTouch())
    {
        if (Ref<PointerData> p = FindPointer(kMouseLeftKey); p.Get() != nullptr)
            s += p->ToString()->ToUTF8();
    }
    else
        for (auto kv : *pointers)
            if (kv.value.Get() != nullptr)
                s += kv.value->ToString()->ToUTF8() + "\n";
    return Str(s.c_str());
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE_STRUCT(TouchSample, "ZavelEngine.UI.dll", "ZavelEngine.UI", "TouchSample") {}
VANTIX_DEFINE(UIInput, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "UIInput", kTypePublic) {}
// Abstract here and on PointerModule: of the modules defined here, only the standalone and touch
// ones can be created as components.
VANTIX_DEFINE(InputModule, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "InputModule", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(MouseButtonFrame, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "MouseButtonFrame", kTypePublic) {}
VANTIX_DEFINE(MouseButtonEntry, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "MouseButtonEntry", kTypePublic) {}
VANTIX_DEFINE(MouseSnapshot, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "MouseSnapshot", kTypePublic) {}
VANTIX_DEFINE(PointerModule, InputModule, "ZavelEngine.UI.dll", "ZavelEngine.UI", "PointerModule", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(StandaloneInputModule, PointerModule, "ZavelEngine.UI.dll", "ZavelEngine.UI", "StandaloneInputModule", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Event/Standalone Input Module"));
    VANTIX_PROPERTY(forceModuleActive);
    VANTIX_PROPERTY(allowActivationOnMobileDevice);
}
VANTIX_DEFINE(TouchInputModule, PointerModule, "ZavelEngine.UI.dll", "ZavelEngine.UI", "TouchInputModule", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Event/Touch Input Module"));
    VANTIX_PROPERTY(forceModuleActive);
    VANTIX_PROPERTY(allowActivationOnStandalone);
    VANTIX_METHOD(ToString); // its text form is its text conversion
}
