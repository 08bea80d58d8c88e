/*
 * Turns dragging, held presses, directional moves and calls from code into one value, and shows
 * that value by setting the knob's anchors within its track. The inputs meet in ApplyValue, which
 * clamps the raw value, places the knob and then raises the event. PlaceKnob derives the anchors
 * from value, knob size and direction, so a change to any of these has to be followed by it. The
 * track is the knob's parent and is cached; RefreshCachedParts must run before the knob can be
 * placed or dragged. A press and the paging coroutine share pressedNotDragging, which a drag or a
 * release clears.
 */
#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"

#include "Managed/ZavelEngine.UI/Controls/AxisMoves.h"

#include <cmath>

#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

using namespace Vantix;

namespace ZavelEngine::UI::inline Controls
{
namespace
{
// Index 0 is x and anything else is y, matching GetAxisIndex.
float Axis(Vector2 v, int32_t a) { return a == 0 ? v.x : v.y; }
void SetAxis(Vector2& v, int32_t a, float value) { (a == 0 ? v.x : v.y) = value; }
// Both anchors on both axes, as the driven-property flags of a rect transform count them.
constexpr int32_t kDrivenAnchors = 0xF00;
} // namespace

// ApplyValue invokes the event without a null check, so it has to exist from the start.
Scrollbar::Scrollbar() { valueChangedEvent = New<ValueEvent>(); }

void Scrollbar::SetKnob(Ref<RectTransform> v)
{
    if (!SetReferenceIfChanged(knob, v))
        return;
    // The track comes from the knob's parent, so it is looked up again before the new knob is
    // placed.
    RefreshCachedParts();
    PlaceKnob();
}

void Scrollbar::SetSlideDirection(SlideDirection v)
{
    if (SetIfChanged(slideDirection, v))
        PlaceKnob();
}

// The raw value stays unrounded and steps are applied on reading. With 5 steps, 0.6 becomes 2.4,
// rounds to 2 and gives 2 / 4 = 0.5; the half 0.625 becomes 2.5 and also gives 0.5.
float Scrollbar::GetValue() const
{
    // 0 or 1 means no steps. This also keeps the division below from dividing by zero at a count
    // of 1.
    if (stepCount <= 1)
        return rawValue;
    // Halves go to the even neighbour.
    return std::nearbyint(rawValue * float(stepCount - 1)) / float(stepCount - 1);
}

void Scrollbar::SetKnobSize(float size)
{
    // Clamped before the comparison, so passing 1.5 to a bar already at 1 changes nothing. The
    // range keeps the free share, 1 - knobSize, from going negative.
    if (SetIfChanged(knobSize, Mathf::Clamp01(size)))
        PlaceKnob();
}

void Scrollbar::SetStepCount(int32_t count)
{
    if (!SetIfChanged(stepCount, count))
        return;
    ApplyValue(rawValue, true);
    // Needed because ApplyValue can return before placing the knob. Going from 2 to 3 steps with a
    // raw value of 0.5, it finds 0.5 equal to 0.5 and returns, while the knob still stands at 0.
    PlaceKnob();
}

void Scrollbar::ApplyValue(float value, bool notify)
{
    const float old = rawValue;
    rawValue = Mathf::Clamp01(value);
    // The previous raw value against the new stepped one.
    if (old == GetValue())
        return;
    // Value and knob are both up to date before listeners run, so a listener that reads either
    // sees the new state.
    PlaceKnob();
    if (notify)
        valueChangedEvent->Invoke(GetValue());
}

void Scrollbar::SetSlideDirectionAndLayout(SlideDirection direction, bool flipLayout)
{
    // Read before SetSlideDirection overwrites the direction they are derived from.
    const int32_t oldAxis = GetAxisIndex();
    const bool oldReversed = IsReversed();
    SetSlideDirection(direction);
    if (!flipLayout)
        return;
    Ref<RectTransform> own = get_transform().TryAs<RectTransform>();
    if (GetAxisIndex() != oldAxis)
        RectTransformUtility::SwapLayoutAxes(own, true, true);
    // GetAxisIndex already gives the new axis here. Rightward to Downward swaps the axes and then
    // mirrors along y; Rightward to Upward only swaps.
    if (IsReversed() != oldReversed)
        RectTransformUtility::MirrorLayoutOnAxis(own, GetAxisIndex(), true, true);
}

void Scrollbar::RefreshCachedParts()
{
    // Cleared first, so a knob that is gone or has no parent leaves no stale track behind.
    knobTrack = nullptr;
    if (IsAlive(knob))
        if (Ref<Transform> parent = knob->get_parentInternal(); IsAlive(parent))
            knobTrack = parent->get_gameObject()->GetComponent<RectTransform>();
}

void Scrollbar::PlaceKnob()
{
    // Released before the checks, so a knob that was removed does not stay recorded as driven.
    drivenRecorder.Clear();
    if (knobTrack.Get() == nullptr || !IsAlive(knob))
        return;
    drivenRecorder.Add(Ref<Object>(this), knob, kDrivenAnchors);
    // The axis across the track keeps 0 to 1, so the knob spans the track's full width there.
    Vector2 min(0, 0), max(1, 1);
    const int32_t a = GetAxisIndex();
    // The knob travels only the part of the track it does not cover. Value 0.25 with size 0.2
    // gives 0.25 * 0.8 = 0.2: anchors 0.2 to 0.4, or 0.6 to 0.8 when reversed.
    const float movement = GetValue() * (1.0f - knobSize);
    if (IsReversed())
    {
        SetAxis(min, a, 1.0f - movement - knobSize);
        SetAxis(max, a, 1.0f - movement);
    }
    else
    {
        SetAxis(min, a, movement);
        SetAxis(max, a, movement + knobSize);
    }
    knob->set_anchorMin(min);
    knob->set_anchorMax(max);
}

bool Scrollbar::CanDrag(Ref<PointerData> data) { return IsActiveAndEnabled() && CanInteract() && data->pressedButton == PointerButton::Left; }

void Scrollbar::ReceiveBeginDragImpl(Ref<PointerData> data)
{
    // Comes before the checks, so paging ends even if the drag itself is refused.
    pressedNotDragging = false;
    if (!CanDrag(data) || knobTrack.Get() == nullptr)
        return;
    // Stays zero when the press was not on the knob, and the knob then centres on the pointer.
    grabOffset = Vector2(0, 0);
    Vector2 local;
    if (RectTransformUtility::RectangleContainsScreenPoint(knob, data->screenPoint, data->GetEnterCamera()) &&
        ScreenPointToLocalPointInRect(knob, data->screenPoint, data->GetPressCamera(), local))
    {
        const Rect r = knob->get_rect();
        // Distance from the knob's centre to the grabbed point, so the knob does not jump when the
        // drag starts.
        grabOffset = local - (r.GetPosition() + r.GetSize() * 0.5f);
    }
}

void Scrollbar::ReceiveDragImpl(Ref<PointerData> data)
{
    if (CanDrag(data) && knobTrack.Get() != nullptr)
        FollowPointer(data);
}

void Scrollbar::FollowPointer(Ref<PointerData> data)
{
    if (data->pressedButton != PointerButton::Left || knobTrack.Get() == nullptr)
        return;
    Vector2 local;
    if (!ScreenPointToLocalPointInRect(knobTrack, data->screenPoint, data->GetPressCamera(), local))
        return;
    const Rect track = knobTrack->get_rect();
    const Vector2 centre = local - grabOffset - track.GetPosition();
    // A rect's size is its anchor span plus sizeDelta, so this takes off half the anchor span and
    // yields the lower corner. On a track of 200 with size 0.2 and sizeDelta 0, the knob is 40
    // wide and 160 remain; a centre at 60 gives corner 40 and value 0.25, or 0.75 for Leftward.
    const Vector2 corner = centre - (knob->get_rect().GetSize() - knob->get_sizeDelta()) * 0.5f;
    const float remaining = Axis(track.GetSize(), GetAxisIndex()) * (1.0f - knobSize);
    // A knob filling its track, or a track without length, leaves nowhere to move and nothing to
    // divide by.
    if (remaining <= 0.0f)
        return;
    switch (slideDirection)
    {
    case SlideDirection::Rightward: ApplyValue(corner.x / remaining, true); break;
    case SlideDirection::Leftward: ApplyValue(1.0f - corner.x / remaining, true); break;
    case SlideDirection::Upward: ApplyValue(corner.y / remaining, true); break;
    case SlideDirection::Downward: ApplyValue(1.0f - corner.y / remaining, true); break;
    }
}

Ref<Vantix::Iterator> Scrollbar::MakePageRepeat(Ref<PointerData> data)
{
    while (pressedNotDragging)
    {
        Vector2 local;
        // While the pointer is over the knob the value rests, but the loop keeps running until the
        // press ends or a drag begins.
        if (IsAlive(knob) && !RectTransformUtility::RectangleContainsScreenPoint(knob, data->screenPoint, data->GetEnterCamera()) &&
            ScreenPointToLocalPointInRect(knob, data->screenPoint, data->GetPressCamera(), local))
        {
            const float c = Axis(local, GetAxisIndex());
            SetValue(c < 0.0f ? GetValue() - knobSize : GetValue() + knobSize);
        }
        co_yield Ref<System::Object>(reinterpret_cast<System::Object*>(New<WaitForEndOfFrame>().Get()));
    }
}

void Scrollbar::ReceivePointerDownImpl(Ref<PointerData> data)
{
    if (!CanDrag(data))
        return;
    Selectable::ReceivePointerDownImpl(data);
    // Must be set before the coroutine starts, since its loop tests the flag first and would
    // otherwise finish at once.
    pressedNotDragging = true;
    Ref<Vantix::Iterator> routine = MakePageRepeat(data);
    repeatRoutine = StartCoroutine(Ref<System::Object>(reinterpret_cast<System::Object*>(routine.Get())));
}

void Scrollbar::ReceivePointerUpImpl(Ref<PointerData> data)
{
    Selectable::ReceivePointerUpImpl(data);
    // The coroutine is not stopped directly; it ends when it next tests this flag.
    pressedNotDragging = false;
}

void Scrollbar::ReceiveMoveImpl(Ref<AxisData> data)
{
    const float step = GetStep();
    // Starts from the stepped value, so a move lands on a neighbouring step: with 5 steps, 0.5
    // goes to 0.75.
    AxisMoves::Receive(*this, data, GetAxisIndex(), IsReversed(), [&](float sign) { ApplyValue(GetValue() + sign * step, true); });
}

// The callback names the base implementation directly; the virtual NeighbourLeft would lead back
// here. The third argument is the axis asked about: 0 for left and right, 1 for up and down.
Ref<Selectable> Scrollbar::NeighbourLeftImpl() { return AxisMoves::Neighbour(*this, GetAxisIndex(), 0, [&] { return Selectable::NeighbourLeftImpl(); }); }
Ref<Selectable> Scrollbar::NeighbourRightImpl() { return AxisMoves::Neighbour(*this, GetAxisIndex(), 0, [&] { return Selectable::NeighbourRightImpl(); }); }
Ref<Selectable> Scrollbar::NeighbourUpImpl() { return AxisMoves::Neighbour(*this, GetAxisIndex(), 1, [&] { return Selectable::NeighbourUpImpl(); }); }
Ref<Selectable> Scrollbar::NeighbourDownImpl() { return AxisMoves::Neighbour(*this, GetAxisIndex(), 1, [&] { return Selectable::NeighbourDownImpl(); }); }

void Scrollbar::OnEnableImpl()
{
    Selectable::OnEnableImpl();
    RefreshCachedParts();
    // Brings the stored value into range without telling listeners. An unchanged value returns
    // early there, so the knob is placed separately below.
    ApplyValue(rawValue, false);
    PlaceKnob();
}

void Scrollbar::OnDisableImpl()
{
    drivenRecorder.Clear();
    Selectable::OnDisableImpl();
}

void Scrollbar::OnRectTransformDimensionsChangeImpl()
{
    // Keeps an inactive bar from recording the knob as driven again after OnDisable released it.
    if (IsActiveAndEnabled())
        PlaceKnob();
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;

VANTIX_DEFINE(Scrollbar, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Scrollbar", Vantix::kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Scrollbar", 34));
}
