#include "Managed/ZavelEngine.UI/Controls/Slider.h"

#include "Managed/ZavelEngine.UI/Controls/AxisMoves.h"

#include <cmath>

#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

using namespace Vantix;

namespace ZavelEngine::UI::inline Controls
{
namespace
{
float Axis(Vector2 v, int32_t a) { return a == 0 ? v.x : v.y; }
void SetAxis(Vector2& v, int32_t a, float value) { (a == 0 ? v.x : v.y) = value; }
// Halves go to the even neighbour.
float RoundEven(float v) { return std::nearbyint(v); }
} // namespace

bool ScreenPointToLocalPointInRect(Ref<RectTransform> rect, Vector2 screenPoint, Ref<Camera> camera, Vector2& local)
{
    Ray ray;
    if (IsAlive(camera))
        ray = camera->ScreenPointToRay(Vector3(screenPoint.x, screenPoint.y, 0.0f));
    else
        ray = Ray(Vector3(screenPoint.x, screenPoint.y, -100.0f), Vector3(0, 0, 1));
    const Vector3 normal = rect->get_rotation() * Vector3(0, 0, -1);
    const float denominator = Vector3::Dot(ray.GetDirection(), normal);
    if (Mathf::Abs(denominator) < 1e-6f)
        return false;
    const float distance = Vector3::Dot(rect->get_position() - ray.GetOrigin(), normal) / denominator;
    if (distance < 0.0f)
        return false;
    const Vector3 p = rect->InverseTransformPoint(ray.GetPoint(distance));
    local = Vector2(p.x, p.y);
    return true;
}

Slider::Slider() { valueChangedEvent = New<ValueEvent>(); }

void Slider::SetFillBar(Ref<RectTransform> v)
{
    if (!SetReferenceIfChanged(fillBar, v))
        return;
    RefreshCachedParts();
    PlaceParts();
}

void Slider::SetKnob(Ref<RectTransform> v)
{
    if (!SetReferenceIfChanged(knob, v))
        return;
    RefreshCachedParts();
    PlaceParts();
}

void Slider::SetSlideDirection(SlideDirection v)
{
    if (SetIfChanged(slideDirection, v))
        PlaceParts();
}

void Slider::SetLowest(float v)
{
    if (!SetIfChanged(lowest, v))
        return;
    ApplyValueWith(rawValue, true);
    PlaceParts();
}

void Slider::SetHighest(float v)
{
    if (!SetIfChanged(highest, v))
        return;
    ApplyValueWith(rawValue, true);
    PlaceParts();
}

void Slider::SetIntegersOnly(bool v)
{
    if (!SetIfChanged(integersOnly, v))
        return;
    ApplyValueWith(rawValue, true);
    PlaceParts();
}

void Slider::SetValueImpl(float value) { ApplyValueWith(value, true); }
void Slider::ApplyValue(float value) { ApplyValueWith(value, true); }

float Slider::GetValueImpl() { return integersOnly ? RoundEven(rawValue) : rawValue; }

float Slider::GetNormalized()
{
    if (Mathf::Approximately(lowest, highest))
        return 0.0f;
    return Mathf::InverseLerp(lowest, highest, GetValue());
}

void Slider::SetNormalized(float n) { SetValue(lowest + (highest - lowest) * Mathf::Clamp01(n)); }

float Slider::ClampToRange(float value) const
{
    float v = value < lowest ? lowest : value > highest ? highest : value;
    return integersOnly ? RoundEven(v) : v;
}

void Slider::ApplyValueWithImpl(float value, bool notify)
{
    const float v = ClampToRange(value);
    if (v == rawValue)
        return;
    rawValue = v;
    PlaceParts();
    if (notify)
        valueChangedEvent->Invoke(v);
}

void Slider::RefreshCachedParts()
{
    if (IsAlive(fillBar))
    {
        fillBarTransform = fillBar;
        fillBarImage = fillBar->get_gameObject()->GetComponent<Drawing::Image>();
        if (Ref<Transform> parent = fillBar->get_parentInternal(); IsAlive(parent))
            fillTrack = parent->get_gameObject()->GetComponent<RectTransform>();
    }
    else
    {
        fillTrack = nullptr;
        fillBarImage = nullptr;
    }
    if (IsAlive(knob))
    {
        knobTransform = knob;
        if (Ref<Transform> parent = knob->get_parentInternal(); IsAlive(parent))
            knobTrack = parent->get_gameObject()->GetComponent<RectTransform>();
    }
    else
        knobTrack = nullptr;
}

void Slider::PlaceParts()
{
    drivenRecorder.Clear();
    const float n = GetNormalized();
    const int32_t a = GetAxisIndex();
    if (fillTrack.Get() != nullptr && IsAlive(fillBar))
    {
        drivenRecorder.Add(Ref<Object>(this), fillBar, 0);
        Vector2 min(0, 0), max(1, 1);
        if (IsAlive(fillBarImage) && fillBarImage->GetImageType() == ImageDrawMode::Filled)
            fillBarImage->SetFillAmount(n);
        else if (IsReversed())
            SetAxis(min, a, 1.0f - n);
        else
            SetAxis(max, a, n);
        fillBar->set_anchorMin(min);
        fillBar->set_anchorMax(max);
    }
    if (knobTrack.Get() != nullptr && IsAlive(knob))
    {
        drivenRecorder.Add(Ref<Object>(this), knob, 0);
        Vector2 min(0, 0), max(1, 1);
        const float at = IsReversed() ? 1.0f - n : n;
        SetAxis(min, a, at);
        SetAxis(max, a, at);
        knob->set_anchorMin(min);
        knob->set_anchorMax(max);
    }
}

void Slider::FollowPointer(Ref<PointerData> data, Ref<Camera> camera)
{
    Ref<RectTransform> track = knobTrack.Get() != nullptr ? knobTrack : fillTrack;
    const int32_t a = GetAxisIndex();
    if (!IsAlive(track) || Axis(track->get_rect().GetSize(), a) <= 0.0f)
        return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(track, data->screenPoint, camera, local))
        return;
    const Rect r = track->get_rect();
    const Vector2 p = local - r.GetPosition() - grabOffset;
    const float t = Mathf::Clamp01(Axis(p, a) / Axis(r.GetSize(), a));
    SetNormalized(IsReversed() ? 1.0f - t : t);
}

bool Slider::CanDrag(Ref<PointerData> data) { return IsActiveAndEnabled() && CanInteract() && data->pressedButton == PointerButton::Left; }

void Slider::ReceivePointerDownImpl(Ref<PointerData> data)
{
    if (!CanDrag(data))
        return;
    Selectable::ReceivePointerDownImpl(data);
    grabOffset = Vector2(0, 0);
    if (knobTrack.Get() != nullptr && IsAlive(knob) &&
        RectTransformUtility::RectangleContainsScreenPoint(knob, data->screenPoint, data->GetEnterCamera()))
    {
        // A press on the knob keeps the value; the grab point stays under the pointer.
        Vector2 local;
        if (RectTransformUtility::ScreenPointToLocalPointInRectangle(knob, data->screenPoint, data->GetPressCamera(), local))
            grabOffset = local;
        return;
    }
    FollowPointer(data, data->GetPressCamera());
}

void Slider::ReceiveDrag(Ref<PointerData> data)
{
    if (CanDrag(data))
        FollowPointer(data, data->GetPressCamera());
}

void Slider::ReceiveMoveImpl(Ref<AxisData> data)
{
    const float step = GetStep();
    AxisMoves::Receive(*this, data, GetAxisIndex(), IsReversed(), [&](float sign) { ApplyValueWith(GetValue() + sign * step, true); });
}

Ref<Selectable> Slider::NeighbourLeftImpl() { return AxisMoves::Neighbour(*this, GetAxisIndex(), 0, [&] { return Selectable::NeighbourLeftImpl(); }); }
Ref<Selectable> Slider::NeighbourRightImpl() { return AxisMoves::Neighbour(*this, GetAxisIndex(), 0, [&] { return Selectable::NeighbourRightImpl(); }); }
Ref<Selectable> Slider::NeighbourUpImpl() { return AxisMoves::Neighbour(*this, GetAxisIndex(), 1, [&] { return Selectable::NeighbourUpImpl(); }); }
Ref<Selectable> Slider::NeighbourDownImpl() { return AxisMoves::Neighbour(*this, GetAxisIndex(), 1, [&] { return Selectable::NeighbourDownImpl(); }); }

void Slider::SetSlideDirectionAndLayout(SlideDirection direction, bool flipLayout)
{
    const int32_t oldAxis = GetAxisIndex();
    const bool oldReversed = IsReversed();
    SetSlideDirection(direction);
    if (!flipLayout)
        return;
    Ref<RectTransform> own = get_transform().TryAs<RectTransform>();
    if (GetAxisIndex() != oldAxis)
        RectTransformUtility::SwapLayoutAxes(own, true, true);
    if (IsReversed() != oldReversed)
        RectTransformUtility::MirrorLayoutOnAxis(own, GetAxisIndex(), true, true);
}

void Slider::OnEnableImpl()
{
    Selectable::OnEnableImpl();
    RefreshCachedParts();
    ApplyValueWith(rawValue, false);
    PlaceParts();
}

void Slider::OnDisableImpl()
{
    drivenRecorder.Clear();
    Selectable::OnDisableImpl();
}

void Slider::OnRectTransformDimensionsChangeImpl()
{
    if (IsActiveAndEnabled())
        PlaceParts();
}

void Slider::OnDidApplyAnimationPropertiesImpl()
{
    rawValue = ClampToRange(rawValue);
    float old = GetNormalized();
    const int32_t a = GetAxisIndex();
    if (fillTrack.Get() != nullptr && IsAlive(fillBar))
    {
        if (IsAlive(fillBarImage) && fillBarImage->GetImageType() == ImageDrawMode::Filled)
            old = fillBarImage->GetFillAmount();
        else
            old = IsReversed() ? 1.0f - Axis(fillBar->get_anchorMin(), a) : Axis(fillBar->get_anchorMax(), a);
    }
    else if (knobTrack.Get() != nullptr && IsAlive(knob))
        old = IsReversed() ? 1.0f - Axis(knob->get_anchorMin(), a) : Axis(knob->get_anchorMin(), a);
    PlaceParts();
    if (old != GetNormalized())
        valueChangedEvent->Invoke(rawValue);
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;

VANTIX_DEFINE(Slider, Selectable, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Slider", Vantix::kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Slider", 33));
}
