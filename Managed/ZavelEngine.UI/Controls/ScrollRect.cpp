/*
 * Moves a content rectangle behind a view rectangle in answer to drags, wheel input, scrollbars
 * and inertia. The input handlers and LateUpdate work out an anchored position, correct it with
 * CalculateEdgeOffset where the edge mode asks for it, and write it through SetContentPosition.
 * They share m_ViewBounds and m_ContentBounds, both in the view's local space; these go stale once
 * something moves, so they are refreshed before use. LateUpdate compares them with what
 * StorePreviousState saved to decide when to update the scrollbars and raise the change event.
 */
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"

#include <cmath>
#include <limits>

#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/UI/Canvas.h"

using namespace Vantix;

namespace ZavelEngine::UI::inline Controls
{
namespace
{
float Axis(Vector2 v, int32_t a) { return a == 0 ? v.x : v.y; }
float Axis(Vector3 v, int32_t a) { return a == 0 ? v.x : v.y; }
void SetAxis(Vector2& v, int32_t a, float value) { (a == 0 ? v.x : v.y) = value; }
void SetAxis(Vector3& v, int32_t a, float value) { (a == 0 ? v.x : v.y) = value; }
// Vectors differ when the squared length of their difference reaches the engine's threshold.
bool Differ(Vector2 a, Vector2 b) { return !Vector2::IsEqual(a, b); }
bool Differ(const Bounds& a, const Bounds& b)
{
    return !Vector3::IsEqual(a.m_Center, b.m_Center) || !Vector3::IsEqual(a.m_Extents, b.m_Extents);
}
// Gives a null reference both for a dead component and for one whose transform isn't a
// RectTransform, so callers need a single IsAlive test.
Ref<RectTransform> RectOf(Ref<Component> c)
{
    return IsAlive(c) ? Ref<RectTransform>(c->get_transform().TryAs<RectTransform>()) : Ref<RectTransform>();
}
} // namespace

ScrollRect::ScrollRect()
{
    m_OnValueChanged = New<PositionChangedEvent>();
    m_Corners = System::Array<Vector3>::New(4);
}

// ---- settings ----------------------------------------------------------------------------------

void ScrollRect::SetViewport(Ref<RectTransform> v)
{
    m_Viewport = v;
    MarkDirtyAndRecache();
}

void ScrollRect::ListenTo(Ref<Scrollbar> bar, bool horizontal, bool listen)
{
    if (!IsAlive(bar))
        return;
    auto handler = horizontal ? System::Delegate<void(float)>::Bind<&ScrollRect::OnHorizontalScrollbarChanged>(Ref<ScrollRect>(this))
                              : System::Delegate<void(float)>::Bind<&ScrollRect::OnVerticalScrollbarChanged>(Ref<ScrollRect>(this));
    if (listen)
        bar->GetValueChangedEvent()->AddListener(handler);
    else
        bar->GetValueChangedEvent()->RemoveListener(handler);
}

void ScrollRect::SetHorizontalScrollbar(Ref<Scrollbar> v)
{
    // The old bar is unsubscribed while the field still points at it; after the assignment it
    // could no longer be reached here and would go on driving this view.
    ListenTo(m_HorizontalScrollbar, true, false);
    m_HorizontalScrollbar = v;
    ListenTo(m_HorizontalScrollbar, true, true);
    MarkDirtyAndRecache();
}

void ScrollRect::SetVerticalScrollbar(Ref<Scrollbar> v)
{
    ListenTo(m_VerticalScrollbar, false, false);
    m_VerticalScrollbar = v;
    ListenTo(m_VerticalScrollbar, false, true);
    MarkDirtyAndRecache();
}

void ScrollRect::SetHorizontalScrollbarVisibility(ScrollbarShowMode v)
{
    m_HorizontalScrollbarVisibility = v;
    MarkDirtyAndRecache();
}

void ScrollRect::SetVerticalScrollbarVisibility(ScrollbarShowMode v)
{
    m_VerticalScrollbarVisibility = v;
    MarkDirtyAndRecache();
}

void ScrollRect::SetHorizontalScrollbarSpacing(float v)
{
    // The layout code reads the spacing directly, so a plain relayout is enough; a new bar or
    // visibility mode also needs CacheLayoutData to run again.
    m_HorizontalScrollbarSpacing = v;
    MarkDirty();
}

void ScrollRect::SetVerticalScrollbarSpacing(float v)
{
    m_VerticalScrollbarSpacing = v;
    MarkDirty();
}

void ScrollRect::SetNormalizedPositionBoth(Vector2 v)
{
    MoveToNormalizedPosition(v.x, 0);
    MoveToNormalizedPosition(v.y, 1);
}

// Resolved again only when the cached rect is gone: a viewport set after the first use does not
// change the view.
Ref<RectTransform> ScrollRect::GetViewRect()
{
    if (!IsAlive(m_ViewRect))
        m_ViewRect = m_Viewport;
    // With no viewport the object's own rectangle serves as the view. CacheLayoutData then finds
    // that the view isn't a child of this object and turns the expanding modes off.
    if (!IsAlive(m_ViewRect))
        m_ViewRect = get_transform().As<RectTransform>();
    return m_ViewRect;
}

Ref<RectTransform> ScrollRect::GetRectTransform()
{
    if (!IsAlive(m_Rect))
        m_Rect = GetComponent<RectTransform>();
    return m_Rect;
}

// ---- life cycle ----------------------------------------------------------------------------------

bool ScrollRect::IsActiveAndEnabledImpl() { return UIComponent::IsActiveAndEnabledImpl() && IsAlive(m_Content); }

void ScrollRect::OnEnableImpl()
{
    UIComponent::OnEnableImpl();
    ListenTo(m_HorizontalScrollbar, true, true);
    ListenTo(m_VerticalScrollbar, false, true);
    RebuildScheduler::QueueLayoutRebuild(Ref<ScrollRect>(this).As<IRebuildable>());
}

// Clearing m_HasRebuiltLayout makes the first use after the next enable build the layout again,
// and zeroing the velocity keeps an old fling from resuming.
void ScrollRect::OnDisableImpl()
{
    RebuildScheduler::Dequeue(Ref<ScrollRect>(this).As<IRebuildable>());
    ListenTo(m_HorizontalScrollbar, true, false);
    ListenTo(m_VerticalScrollbar, false, false);
    m_HasRebuiltLayout = false;
    m_Tracker.Clear();
    m_Velocity = Vector2(0, 0);
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
    UIComponent::OnDisableImpl();
}

void ScrollRect::OnRectTransformDimensionsChangeImpl() { MarkDirty(); }

void ScrollRect::MarkDirty()
{
    if (IsActiveAndEnabled())
        LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

void ScrollRect::MarkDirtyAndRecache()
{
    if (!IsActiveAndEnabled())
        return;
    // Queues this object for Rebuild, whose first stage refreshes the cached bar rectangles and
    // expand flags; marking the layout alone would leave the old ones in use.
    RebuildScheduler::QueueLayoutRebuild(Ref<ScrollRect>(this).As<IRebuildable>());
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

void ScrollRect::Rebuild(RebuildStage stage)
{
    if (stage == RebuildStage::BeforeLayout)
        CacheLayoutData();
    if (stage == RebuildStage::AfterLayout)
    {
        RefreshBounds();
        RefreshScrollbars(Vector2(0, 0));
        // Makes the new layout the baseline, so LateUpdate doesn't take it for movement and raise
        // the change event.
        StorePreviousState();
        m_HasRebuiltLayout = true;
    }
}

void ScrollRect::EnsureLayoutBuilt()
{
    // The check for a running pass keeps a call made during layout from starting a nested canvas
    // update.
    if (!m_HasRebuiltLayout && !RebuildScheduler::IsLayoutPassRunning())
        Canvas::RunPendingCanvasUpdates();
}

// ---- bounds ----------------------------------------------------------------------------------------

Bounds ScrollRect::ViewBox()
{
    const Rect r = GetViewRect()->get_rect();
    return Bounds(Vector3(r.GetCenter().x, r.GetCenter().y, 0), Vector3(r.GetSize().x, r.GetSize().y, 0));
}

// Takes the content's four world corners into the view's local space and boxes them, so scaled or
// rotated content still gives an axis-aligned size. Dead content gives a default Bounds.
Bounds ScrollRect::MeasureContentBounds()
{
    if (!IsAlive(m_Content))
        return Bounds();
    const float big = std::numeric_limits<float>::max();
    Vector3 min(big, big, big), max(-big, -big, -big);
    const Matrix4x4 toView = GetViewRect()->get_worldToLocalMatrix();
    m_Content->GetWorldCorners(m_Corners);
    for (int32_t i = 0; i < 4; ++i)
    {
        const Vector3 p = toView.MultiplyPoint3x4((*m_Corners)[i]);
        min = Vector3::Min(p, min);
        max = Vector3::Max(p, max);
    }
    Bounds b(min, Vector3(0, 0, 0));
    b.Encapsulate(max);
    return b;
}

void ScrollRect::RefreshBounds()
{
    m_ViewBounds = ViewBox();
    m_ContentBounds = MeasureContentBounds();
    if (!IsAlive(m_Content))
        return;
    // A content smaller than the view counts as filling it, extended away from its pivot.
    Vector3 size = m_ContentBounds.GetSize(), center = m_ContentBounds.GetCenter();
    const Vector2 pivot = m_Content->get_pivot();
    const Vector3 excess = m_ViewBounds.GetSize() - size;
    // Example on y: view 100, content 60, pivot 1. The excess of 40 moves the centre down by 40 *
    // 0.5 = 20 while the size grows to 100, so the top edge stays put and the bottom one drops by
    // 40.
    for (int32_t a = 0; a < 2; ++a)
        if (Axis(excess, a) > 0)
        {
            SetAxis(center, a, Axis(center, a) - Axis(excess, a) * (Axis(pivot, a) - 0.5f));
            SetAxis(size, a, Axis(m_ViewBounds.GetSize(), a));
        }
    m_ContentBounds.SetSize(size);
    m_ContentBounds.SetCenter(center);
}

// Returns the correction that brings the content back to the view's edges once it has moved by
// delta. Example on x: view 0 to 100, content -20 to 180, delta -100. The content would span -120
// to 80, so its right edge falls 20 short and the result is +20. A disabled axis yields 0.
Vector2 ScrollRect::CalculateEdgeOffset(Vector2 delta)
{
    Vector2 offset(0, 0);
    if (m_Movement == ScrollEdgeMode::Unbounded)
        return offset;
    Vector2 min(m_ContentBounds.GetMin().x, m_ContentBounds.GetMin().y), max(m_ContentBounds.GetMax().x, m_ContentBounds.GetMax().y);
    min = min + delta;
    max = max + delta;
    const Vector3 viewMin = m_ViewBounds.GetMin(), viewMax = m_ViewBounds.GetMax();
    // Too short a content matches the left edges, and the top edges.
    if (m_Horizontal)
    {
        if (min.x > viewMin.x)
            offset.x = viewMin.x - min.x;
        else if (max.x < viewMax.x)
            offset.x = viewMax.x - max.x;
    }
    if (m_Vertical)
    {
        if (max.y < viewMax.y)
            offset.y = viewMax.y - max.y;
        else if (min.y > viewMin.y)
            offset.y = viewMin.y - min.y;
    }
    return offset;
}

// Approaches the view size as the overstretch grows: a pull never shows more than a view of space.
float ScrollRect::RubberBandDelta(float overstretch, float viewSize)
{
    // Example: a pull of 100 in a view of 100 gives (1 - 1 / 1.55) * 100, about 35.5. The sign is
    // put back at the end, so both directions behave alike.
    const float sign = overstretch < 0 ? -1.0f : 1.0f;
    return (1.0f - 1.0f / (std::fabs(overstretch) * 0.55f / viewSize + 1.0f)) * viewSize * sign;
}

// ---- pointer ---------------------------------------------------------------------------------------

// Only the left button drags, so only its press that may become a drag stops the motion.
void ScrollRect::ReceiveDragCandidate(Ref<PointerData> data)
{
    if (data->pressedButton == PointerButton::Left)
        m_Velocity = Vector2(0, 0);
}

void ScrollRect::ReceiveBeginDrag(Ref<PointerData> data)
{
    // IsActiveAndEnabledImpl also demands live content, which is what allows m_Content to be used
    // below without a further check.
    if (data->pressedButton != PointerButton::Left || !IsActiveAndEnabled())
        return;
    RefreshBounds();
    m_PointerStartLocalCursor = Vector2(0, 0);
    Vector2 local;
    if (ScreenPointToLocalPointInRect(GetViewRect(), data->screenPoint, data->GetPressCamera(), local))
        m_PointerStartLocalCursor = local;
    m_ContentStartPosition = m_Content->get_anchoredPosition();
    m_Dragging = true;
}

void ScrollRect::ReceiveDrag(Ref<PointerData> data)
{
    if (data->pressedButton != PointerButton::Left || !IsActiveAndEnabled())
        return;
    Vector2 local;
    if (!ScreenPointToLocalPointInRect(GetViewRect(), data->screenPoint, data->GetPressCamera(), local))
        return;
    RefreshBounds();
    // Measured from the start of the drag rather than added up per event, so errors don't
    // accumulate.
    Vector2 position = m_ContentStartPosition + (local - m_PointerStartLocalCursor);
    const Vector2 offset = CalculateEdgeOffset(position - m_Content->get_anchoredPosition());
    position = position + offset;
    // Here position is already pulled back to the edge, and the subtraction lets part of the pull
    // in again. Dragging the left edge 100 past that of a view 100 wide gives an offset of -100
    // and ends with about 35.5 of visible overstretch.
    if (m_Movement == ScrollEdgeMode::ElasticEdges)
        for (int32_t a = 0; a < 2; ++a)
            if (Axis(offset, a) != 0)
                SetAxis(position, a, Axis(position, a) - RubberBandDelta(Axis(offset, a), Axis(m_ViewBounds.GetSize(), a)));
    SetContentPosition(position);
}

void ScrollRect::ReceiveEndDrag(Ref<PointerData> data)
{
    // Only the left button drags, so another button's release must not end its drag.
    if (data->pressedButton != PointerButton::Left)
        return;
    m_Dragging = false;
}

void ScrollRect::ReceiveScroll(Ref<PointerData> data)
{
    if (!IsActiveAndEnabled())
        return;
    EnsureLayoutBuilt();
    RefreshBounds();
    Vector2 delta = data->scrollAmount;
    delta.y = -delta.y; // up moves the content down
    // A view that scrolls one way accepts the wheel's other axis when that is the stronger: with
    // vertical only, a delta of (3, -1) becomes (0, 3).
    if (m_Vertical && !m_Horizontal)
    {
        if (std::fabs(delta.x) > std::fabs(delta.y))
            delta.y = delta.x;
        delta.x = 0;
    }
    if (m_Horizontal && !m_Vertical)
    {
        if (std::fabs(delta.y) > std::fabs(delta.x))
            delta.x = delta.y;
        delta.y = 0;
    }
    Vector2 position = m_Content->get_anchoredPosition() + delta * m_ScrollSensitivity;
    // The elastic mode isn't corrected here: the wheel may overshoot, and LateUpdate springs the
    // content back.
    if (m_Movement == ScrollEdgeMode::ClampedEdges)
        position = position + CalculateEdgeOffset(position - m_Content->get_anchoredPosition());
    SetContentPosition(position);
    RefreshBounds();
}

void ScrollRect::SetContentPositionImpl(Vector2 position)
{
    // A disabled axis keeps its current value whatever the caller computed. Negligible differences
    // are dropped, which spares a transform write and a new measurement.
    const Vector2 current = m_Content->get_anchoredPosition();
    if (!m_Horizontal)
        position.x = current.x;
    if (!m_Vertical)
        position.y = current.y;
    if (Differ(position, current))
    {
        m_Content->set_anchoredPosition(position);
        RefreshBounds();
    }
}

// ---- movement --------------------------------------------------------------------------------------

void ScrollRect::LateUpdate()
{
    if (!IsAlive(m_Content))
        return;
    EnsureLayoutBuilt();
    // Works from the bounds of the last refresh, since new ones are taken only afterwards.
    RefreshScrollbarVisibility();
    RefreshBounds();
    const float dt = Time::get_unscaledDeltaTime();
    Vector2 offset = CalculateEdgeOffset(Vector2(0, 0));
    if (!m_Dragging && (Differ(offset, Vector2(0, 0)) || Differ(m_Velocity, Vector2(0, 0))))
    {
        Vector2 position = m_Content->get_anchoredPosition();
        for (int32_t a = 0; a < 2; ++a)
        {
            // The spring acts per axis, so one axis can return from an overshoot while the other
            // still glides. SmoothDamp updates speed, which is stored back because the next frame
            // continues from it.
            if (m_Movement == ScrollEdgeMode::ElasticEdges && Axis(offset, a) != 0)
            {
                float speed = Axis(m_Velocity, a);
                SetAxis(position, a,
                        Mathf::SmoothDamp(Axis(m_Content->get_anchoredPosition(), a), Axis(m_Content->get_anchoredPosition(), a) + Axis(offset, a),
                                          speed, m_Elasticity, std::numeric_limits<float>::infinity(), dt));
                SetAxis(m_Velocity, a, speed);
            }
            else if (m_Inertia)
            {
                // Raising the rate to the power dt makes the slowdown independent of frame rate.
                // With a rate of 0.25 and a speed of 800, a step of 0.5 s leaves 400 and a second
                // one 200, the same as a single step of 1 s. Speeds under 1 become 0, so the glide
                // comes to a definite stop.
                float v = Axis(m_Velocity, a) * std::pow(m_DecelerationRate, dt);
                if (std::fabs(v) < 1.0f)
                    v = 0;
                SetAxis(m_Velocity, a, v);
                SetAxis(position, a, Axis(position, a) + v * dt);
            }
            else
                SetAxis(m_Velocity, a, 0);
        }
        if (Differ(m_Velocity, Vector2(0, 0)))
        {
            if (m_Movement == ScrollEdgeMode::ClampedEdges)
            {
                // The inertia step may have crossed an edge, so the correction is worked out again
                // for the new position.
                offset = CalculateEdgeOffset(position - m_Content->get_anchoredPosition());
                position = position + offset;
            }
            SetContentPosition(position);
        }
    }
    if (m_Dragging && m_Inertia && dt > 0)
    {
        // A smoothed estimate of the finger's speed, carried on when the drag ends.
        const Vector2 fresh = (m_Content->get_anchoredPosition() - m_PrevPosition) * (1.0f / dt);
        // The weight grows with frame time: a 0.02 s frame moves the estimate 20% towards the
        // fresh speed, and one of 0.1 s or more takes it whole. This must come before
        // StorePreviousState, or the displacement would read as zero.
        m_Velocity = m_Velocity + (fresh - m_Velocity) * Mathf::Clamp01(dt * 10.0f);
    }
    // Listeners hear only of an actual change, and the state is saved last so that the same change
    // isn't reported again next frame.
    if (Differ(m_ViewBounds, m_PrevViewBounds) || Differ(m_ContentBounds, m_PrevContentBounds) ||
        Differ(m_Content->get_anchoredPosition(), m_PrevPosition))
    {
        RefreshScrollbars(offset);
        m_OnValueChanged->Invoke(GetNormalizedPosition());
        StorePreviousState();
    }
}

void ScrollRect::StorePreviousState()
{
    m_PrevPosition = IsAlive(m_Content) ? m_Content->get_anchoredPosition() : Vector2(0, 0);
    m_PrevViewBounds = m_ViewBounds;
    m_PrevContentBounds = m_ContentBounds;
}

// ---- normalized positions --------------------------------------------------------------------------

float ScrollRect::GetHorizontalNormalizedPosition()
{
    RefreshBounds();
    const float content = m_ContentBounds.GetSize().x, view = m_ViewBounds.GetSize().x;
    // RefreshBounds pads short content to the view's size, so equality is the usual case for
    // content that fits, and the division below would then be by zero.
    if (content <= view)
        return m_ViewBounds.GetMin().x > m_ContentBounds.GetMin().x ? 1.0f : 0.0f;
    // Example: view 0 to 100, content -50 to 250. The hidden length is 200 and 50 of it lies to
    // the left, so the result is 0.25.
    return (m_ViewBounds.GetMin().x - m_ContentBounds.GetMin().x) / (content - view);
}

float ScrollRect::GetVerticalNormalizedPosition()
{
    RefreshBounds();
    const float content = m_ContentBounds.GetSize().y, view = m_ViewBounds.GetSize().y;
    if (content <= view)
        return m_ViewBounds.GetMin().y > m_ContentBounds.GetMin().y ? 1.0f : 0.0f;
    // Measured from the lower edge, so 0 shows the bottom of the content and 1 the top.
    return (m_ViewBounds.GetMin().y - m_ContentBounds.GetMin().y) / (content - view);
}

// Inverse of the normalized position getters. With a view from 0 to 100, content 300 wide and a
// value of 0.25, hidden is 200 and the content's left edge belongs at -50; the local position
// shifts by the gap between that and the present edge. The value isn't clamped here.
void ScrollRect::MoveToNormalizedPosition(float value, int32_t axis)
{
    EnsureLayoutBuilt();
    RefreshBounds();
    const float hidden = Axis(m_ContentBounds.GetSize(), axis) - Axis(m_ViewBounds.GetSize(), axis);
    const float wantedMin = Axis(m_ViewBounds.GetMin(), axis) - value * hidden;
    Vector3 local = m_Content->get_localPosition();
    const float fresh = Axis(local, axis) + wantedMin - Axis(m_ContentBounds.GetMin(), axis);
    // Shifts of 0.01 or less are ignored. A real one also clears the speed on that axis, so
    // earlier inertia doesn't carry the content away from the requested place.
    if (std::fabs(Axis(local, axis) - fresh) > 0.01f)
    {
        SetAxis(local, axis, fresh);
        m_Content->set_localPosition(local);
        SetAxis(m_Velocity, axis, 0);
        RefreshBounds();
    }
}

// ---- scrollbars and the view's layout --------------------------------------------------------------

void ScrollRect::CacheLayoutData()
{
    m_HorizontalScrollbarRect = RectOf(m_HorizontalScrollbar);
    m_VerticalScrollbarRect = RectOf(m_VerticalScrollbar);
    Ref<Transform> own = get_transform();
    Ref<RectTransform> view = GetViewRect();
    // The view is resized around the bars only when it and each live bar are direct children of
    // this object, because the layout code places them all relative to that one parent.
    bool allChildren = IsAlive(view) && view->get_parent().Get() == own.Get();
    if (IsAlive(m_HorizontalScrollbarRect))
        allChildren = allChildren && m_HorizontalScrollbarRect->get_parent().Get() == own.Get();
    if (IsAlive(m_VerticalScrollbarRect))
        allChildren = allChildren && m_VerticalScrollbarRect->get_parent().Get() == own.Get();
    m_HSliderExpand = allChildren && IsAlive(m_HorizontalScrollbarRect) && m_HorizontalScrollbarVisibility == ScrollbarShowMode::HideAndExpandView;
    m_VSliderExpand = allChildren && IsAlive(m_VerticalScrollbarRect) && m_VerticalScrollbarVisibility == ScrollbarShowMode::HideAndExpandView;
    m_HSliderHeight = IsAlive(m_HorizontalScrollbarRect) ? m_HorizontalScrollbarRect->get_rect().GetHeight() : 0.0f;
    m_VSliderWidth = IsAlive(m_VerticalScrollbarRect) ? m_VerticalScrollbarRect->get_rect().GetWidth() : 0.0f;
}

bool ScrollRect::HorizontalScrollNeeded()
{
    // Outside play mode the bars count as needed, whatever the content's size. The 0.01 margin
    // keeps rounding from showing a bar for content that just fits.
    return Application::get_isPlaying() ? m_ContentBounds.GetSize().x > m_ViewBounds.GetSize().x + 0.01f : true;
}

bool ScrollRect::VerticalScrollNeeded()
{
    return Application::get_isPlaying() ? m_ContentBounds.GetSize().y > m_ViewBounds.GetSize().y + 0.01f : true;
}

void ScrollRect::RefreshScrollbarVisibility()
{
    auto apply = [](Ref<Scrollbar> bar, ScrollbarShowMode mode, bool needed) {
        if (!IsAlive(bar) || mode == ScrollbarShowMode::AlwaysShown)
            return;
        Ref<GameObject> go = bar->get_gameObject();
        // SetActive is called only on a change of state, since this runs every frame from
        // LateUpdate.
        if (go->get_activeSelf() != needed)
            go->SetActive(needed);
    };
    apply(m_VerticalScrollbar, m_VerticalScrollbarVisibility, VerticalScrollNeeded());
    apply(m_HorizontalScrollbar, m_HorizontalScrollbarVisibility, HorizontalScrollNeeded());
}

// Finds the view's size by trial: it starts at full size, then reserves room for a bar where the
// content overflows. Clearing the tracker also drops the entries LayoutScrollbars added, so that
// method has to run after this one.
void ScrollRect::DriveViewport()
{
    m_Tracker.Clear();
    if (!m_HSliderExpand && !m_VSliderExpand)
        return;
    Ref<RectTransform> view = GetViewRect();
    m_Tracker.Add(Ref<Object>(this), view, 0);
    // With the anchors at the parent's corners, sizeDelta is the difference from the parent's
    // size, so a negative value shrinks the view.
    view->set_anchorMin(Vector2(0, 0));
    view->set_anchorMax(Vector2(1, 1));
    view->set_sizeDelta(Vector2(0, 0));
    view->set_anchoredPosition(Vector2(0, 0));
    LayoutRebuildRequest::RebuildImmediately(m_Content);
    m_ViewBounds = ViewBox();
    m_ContentBounds = MeasureContentBounds();
    if (m_VSliderExpand && VerticalScrollNeeded())
    {
        view->set_sizeDelta(Vector2(-(m_VSliderWidth + m_VerticalScrollbarSpacing), view->get_sizeDelta().y));
        // A narrower view can reflow the content, for instance into more lines, so it is laid out
        // again before the horizontal test.
        LayoutRebuildRequest::RebuildImmediately(m_Content);
        m_ViewBounds = ViewBox();
        m_ContentBounds = MeasureContentBounds();
    }
    // Example: view 100 by 100, content 120 by 95, bars 20 thick, no spacing. The vertical bar
    // wasn't needed above, but the horizontal one cuts the height to 80, where 95 no longer fits.
    // The last test recognises this by an untouched width and a reduced height, and narrows the
    // view too.
    if (m_HSliderExpand && HorizontalScrollNeeded())
    {
        view->set_sizeDelta(Vector2(view->get_sizeDelta().x, -(m_HSliderHeight + m_HorizontalScrollbarSpacing)));
        m_ViewBounds = ViewBox();
        m_ContentBounds = MeasureContentBounds();
    }
    // Making room for the horizontal bar may have made the vertical one needed.
    if (m_VSliderExpand && VerticalScrollNeeded() && view->get_sizeDelta().x == 0 && view->get_sizeDelta().y < 0)
        view->set_sizeDelta(Vector2(-(m_VSliderWidth + m_VerticalScrollbarSpacing), view->get_sizeDelta().y));
}

void ScrollRect::DriveScrollbars()
{
    LayoutScrollbars();
    // Measured again because DriveViewport can narrow the view as its last step without refreshing
    // the bounds.
    m_ViewBounds = ViewBox();
    m_ContentBounds = MeasureContentBounds();
}

void ScrollRect::LayoutScrollbars()
{
    // Each bar is shaped by the other's expand flag. The horizontal bar spans the parent's width,
    // less the vertical bar's width and spacing when that bar is needed, which leaves the corner
    // free.
    if (m_VSliderExpand && IsAlive(m_HorizontalScrollbar) && IsAlive(m_HorizontalScrollbarRect))
    {
        Ref<RectTransform> r = m_HorizontalScrollbarRect;
        m_Tracker.Add(Ref<Object>(this), r, 0);
        r->set_anchorMin(Vector2(0, r->get_anchorMin().y));
        r->set_anchorMax(Vector2(1, r->get_anchorMax().y));
        r->set_anchoredPosition(Vector2(0, r->get_anchoredPosition().y));
        r->set_sizeDelta(Vector2(VerticalScrollNeeded() ? -(m_VSliderWidth + m_VerticalScrollbarSpacing) : 0.0f, r->get_sizeDelta().y));
    }
    if (m_HSliderExpand && IsAlive(m_VerticalScrollbar) && IsAlive(m_VerticalScrollbarRect))
    {
        Ref<RectTransform> r = m_VerticalScrollbarRect;
        m_Tracker.Add(Ref<Object>(this), r, 0);
        r->set_anchorMin(Vector2(r->get_anchorMin().x, 0));
        r->set_anchorMax(Vector2(r->get_anchorMax().x, 1));
        r->set_anchoredPosition(Vector2(r->get_anchoredPosition().x, 0));
        r->set_sizeDelta(Vector2(r->get_sizeDelta().x, HorizontalScrollNeeded() ? -(m_HSliderHeight + m_HorizontalScrollbarSpacing) : 0.0f));
    }
}

void ScrollRect::RefreshScrollbars(Vector2 offset)
{
    if (IsAlive(m_HorizontalScrollbar))
    {
        const float content = m_ContentBounds.GetSize().x;
        // The knob shows the visible share and shrinks during overstretch: view 100, content 400
        // and offset 20 give 80 / 400 = 0.2 in place of 0.25. Content of zero width gets a full
        // knob, which also avoids dividing by zero.
        m_HorizontalScrollbar->SetKnobSize(content > 0 ? Mathf::Clamp01((m_ViewBounds.GetSize().x - std::fabs(offset.x)) / content) : 1.0f);
        m_HorizontalScrollbar->ApplyValue(GetHorizontalNormalizedPosition(), true);
    }
    if (IsAlive(m_VerticalScrollbar))
    {
        const float content = m_ContentBounds.GetSize().y;
        m_VerticalScrollbar->SetKnobSize(content > 0 ? Mathf::Clamp01((m_ViewBounds.GetSize().y - std::fabs(offset.y)) / content) : 1.0f);
        m_VerticalScrollbar->ApplyValue(GetVerticalNormalizedPosition(), true);
    }
}
} // namespace ZavelEngine::UI::Controls

using namespace ZavelEngine::UI;
VANTIX_DEFINE(ScrollRect, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ScrollRect", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Scroll Rect", 37));
    VANTIX_METHOD(LateUpdate);
}
