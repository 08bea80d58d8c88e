// ScrollRect: moves a content rect inside a view rect by dragging or scroll input, keeps moving
// after a drag with decaying velocity, pulls the content back past its edges (elastic spring) or
// stops it there (clamped), and keeps optional scrollbars in step both ways; scrollbars that are
// not needed can hide and give their space to the view. Movement runs in LateUpdate on unscaled
// time. Positions are the content's anchored position; bounds are boxes in the view's local space.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Scrollbar.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"
#include "Managed/ZavelEngine/Math/Geometry.h"

namespace ZavelEngine::UI
{
// m_Movement is a stored field of this type, so the numbers are written out: a new mode should
// take a new number and leave the existing ones alone, or settings stored earlier would change
// meaning.
enum class ScrollEdgeMode : int32_t
{
    Unbounded = 0,
    ElasticEdges = 1,
    ClampedEdges = 2,
};
// Set per scrollbar, so the two axes may differ. Both visibility fields are stored, hence the
// fixed numbers here too.
enum class ScrollbarShowMode : int32_t
{
    AlwaysShown = 0,
    HideWhenFits = 1,
    HideAndExpandView = 2,
};

// Inline, so the type is reachable as ZavelEngine::UI::ScrollRect as well as with Controls spelled
// out. The two enums above sit directly in the outer namespace.
inline namespace Controls
{
// Content can be moved from several sides: the pointer receivers, the scrollbar callbacks, the
// normalized position setters and a velocity set from outside. The settings come first and are
// stored; the working state after them is not, so it has to be found again from the settings and
// the scene whenever the component starts anew.
struct ScrollRect : UIComponent
{
    VANTIX_OBJECT(ScrollRect);
    VANTIX_IMPLEMENTS(IDragCandidateReceiver);
    VANTIX_IMPLEMENTS(IBeginDragReceiver);
    VANTIX_IMPLEMENTS(IDragReceiver);
    VANTIX_IMPLEMENTS(IEndDragReceiver);
    VANTIX_IMPLEMENTS(IScrollReceiver);
    VANTIX_IMPLEMENTS(IRebuildable);
    VANTIX_IMPLEMENTS(ILayoutSizeProvider);
    VANTIX_IMPLEMENTS(ILayoutChildDriver);
    using PositionChangedEvent = Events::SerializedEventT<Vector2>;

    // As a share kept per second, 0.135 turns a velocity of 100 into 13.5 after one second and
    // about 1.8 after two.
    static constexpr float kDefaultDecelerationRate = 0.135f;

    // Settings.
    VANTIX_FIELD(Ref<RectTransform>, m_Content, ZAVEL_UI_STORED());
    VANTIX_FIELD(bool, m_Horizontal, ZAVEL_UI_STORED()) = true;
    VANTIX_FIELD(bool, m_Vertical, ZAVEL_UI_STORED()) = true;
    VANTIX_FIELD(ScrollEdgeMode, m_Movement, ZAVEL_UI_STORED()) = ScrollEdgeMode::ElasticEdges;
    VANTIX_FIELD(float, m_Elasticity, ZAVEL_UI_STORED()) = 0.1f;       // seconds: the spring's smooth time
    VANTIX_FIELD(bool, m_Inertia, ZAVEL_UI_STORED()) = true;
    VANTIX_FIELD(float, m_DecelerationRate, ZAVEL_UI_STORED()) = kDefaultDecelerationRate; // share of velocity kept per second
    VANTIX_FIELD(float, m_ScrollSensitivity, ZAVEL_UI_STORED()) = 1.0f;
    // Change this field and the scrollbar fields below through their setters. Data cached from
    // them has to be renewed with them, and a direct write to the field would skip that.
    VANTIX_FIELD(Ref<RectTransform>, m_Viewport, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Scrollbar>, m_HorizontalScrollbar, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<Scrollbar>, m_VerticalScrollbar, ZAVEL_UI_STORED());
    VANTIX_FIELD(ScrollbarShowMode, m_HorizontalScrollbarVisibility, ZAVEL_UI_STORED()) = ScrollbarShowMode::AlwaysShown;
    VANTIX_FIELD(ScrollbarShowMode, m_VerticalScrollbarVisibility, ZAVEL_UI_STORED()) = ScrollbarShowMode::AlwaysShown;
    VANTIX_FIELD(float, m_HorizontalScrollbarSpacing, ZAVEL_UI_STORED()) = 0.0f;
    VANTIX_FIELD(float, m_VerticalScrollbarSpacing, ZAVEL_UI_STORED()) = 0.0f;
    // Carries one Vector2 for both axes, unlike a scrollbar's value event, which carries a single
    // float.
    VANTIX_FIELD(Ref<PositionChangedEvent>, m_OnValueChanged, ZAVEL_UI_STORED());

    // Runtime state.
    VANTIX_FIELD(Vector2, m_PointerStartLocalCursor, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // The fields of this group are private to the runtime and not serialized, so none of them may
    // be relied on to keep a value across a load.
    VANTIX_FIELD(Vector2, m_ContentStartPosition, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // Kept apart from the m_Viewport setting. GetViewport returns that setting as stored, which
    // may be null, while GetViewRect is not const and so is free to fill runtime fields.
    VANTIX_FIELD(Ref<RectTransform>, m_ViewRect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Bounds, m_ContentBounds, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Bounds, m_ViewBounds, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vector2, m_Velocity, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // Independent of m_Velocity: StopMotion and SetVelocity leave this flag as it is.
    VANTIX_FIELD(bool, m_Dragging, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Vector2, m_PrevPosition, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Bounds, m_PrevContentBounds, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Bounds, m_PrevViewBounds, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, m_HasRebuiltLayout, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, m_HSliderExpand, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, m_VSliderExpand, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, m_HSliderHeight, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, m_VSliderWidth, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(Ref<RectTransform>, m_Rect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<RectTransform>, m_HorizontalScrollbarRect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<RectTransform>, m_VerticalScrollbarRect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // The same recorder type as in Scrollbar, which clears it before recording a rect again and
    // when it is disabled, so that no rect stays marked as driven by a component that has let go
    // of it.
    VANTIX_FIELD(DrivenRectRecorder, m_Tracker, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<Vector3>, m_Corners, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    ScrollRect();

    // Plain settings.
    Ref<RectTransform> GetContent() const { return m_Content; }
    // Stores the reference and nothing more: no bounds are measured and nothing is marked dirty
    // here, in contrast to SetViewport and the scrollbar setters further down.
    void SetContent(Ref<RectTransform> v) { m_Content = v; }
    bool GetHorizontal() const { return m_Horizontal; }
    void SetHorizontal(bool v) { m_Horizontal = v; }
    bool GetVertical() const { return m_Vertical; }
    void SetVertical(bool v) { m_Vertical = v; }
    ScrollEdgeMode GetMovement() const { return m_Movement; }
    // Takes hold when the mode is next read; the present position and velocity are not touched
    // here.
    void SetMovement(ScrollEdgeMode v) { m_Movement = v; }
    float GetElasticity() const { return m_Elasticity; }
    void SetElasticity(float v) { m_Elasticity = v; }
    bool GetInertia() const { return m_Inertia; }
    void SetInertia(bool v) { m_Inertia = v; }
    float GetDecelerationRate() const { return m_DecelerationRate; }
    // Stored without a range check. As a share of velocity kept per second, a sensible value lies
    // between 0 (stops at once) and 1 (never slows).
    void SetDecelerationRate(float v) { m_DecelerationRate = v; }
    float GetScrollSensitivity() const { return m_ScrollSensitivity; }
    void SetScrollSensitivity(float v) { m_ScrollSensitivity = v; }
    Ref<PositionChangedEvent> GetPositionChanged() const { return m_OnValueChanged; }
    // Replaces the whole event object. Listeners added to the previous event stay with that one
    // and do not move over.
    void SetPositionChanged(Ref<PositionChangedEvent> v) { m_OnValueChanged = v; }
    // Settings that re-cache the scrollbar data.
    Ref<RectTransform> GetViewport() const { return m_Viewport; }
    void SetViewport(Ref<RectTransform> v);
    Ref<Scrollbar> GetHorizontalScrollbar() const { return m_HorizontalScrollbar; }
    void SetHorizontalScrollbar(Ref<Scrollbar> v);
    Ref<Scrollbar> GetVerticalScrollbar() const { return m_VerticalScrollbar; }
    void SetVerticalScrollbar(Ref<Scrollbar> v);
    ScrollbarShowMode GetHorizontalScrollbarVisibility() const { return m_HorizontalScrollbarVisibility; }
    void SetHorizontalScrollbarVisibility(ScrollbarShowMode v);
    ScrollbarShowMode GetVerticalScrollbarVisibility() const { return m_VerticalScrollbarVisibility; }
    void SetVerticalScrollbarVisibility(ScrollbarShowMode v);
    float GetHorizontalScrollbarSpacing() const { return m_HorizontalScrollbarSpacing; }
    void SetHorizontalScrollbarSpacing(float v);
    float GetVerticalScrollbarSpacing() const { return m_VerticalScrollbarSpacing; }
    void SetVerticalScrollbarSpacing(float v);

    Vector2 GetVelocity() const { return m_Velocity; }
    void SetVelocity(Vector2 v) { m_Velocity = v; }
    // Clears the velocity alone. The content stays where it is, and a drag in progress is not
    // ended.
    void StopMotion() { m_Velocity = Vector2(0, 0); }
    // Not const because it goes through the two axis getters, which are not const either. x is the
    // horizontal position and y the vertical one.
    Vector2 GetNormalizedPosition() { return Vector2(GetHorizontalNormalizedPosition(), GetVerticalNormalizedPosition()); }
    void SetNormalizedPositionBoth(Vector2 v);
    float GetHorizontalNormalizedPosition();
    float GetVerticalNormalizedPosition();
    // Axis 0 is horizontal and 1 vertical, the same numbering as Scrollbar::GetAxisIndex. The
    // value is passed on unclamped.
    void SetHorizontalNormalizedPosition(float v) { MoveToNormalizedPosition(v, 0); }
    void SetVerticalNormalizedPosition(float v) { MoveToNormalizedPosition(v, 1); }
    // Has the signature of the scrollbar's value event. That event sends the stepped value,
    // already clamped to [0, 1], so a bar with 5 steps and a raw value of 0.6 asks for 0.5 here.
    void OnHorizontalScrollbarChanged(float v) { MoveToNormalizedPosition(v, 0); }
    void OnVerticalScrollbarChanged(float v) { MoveToNormalizedPosition(v, 1); }
    Ref<RectTransform> GetViewRect();
    Ref<RectTransform> GetRectTransform();

    // Pointer events.
    void ReceiveDragCandidate(Ref<PointerData> data);
    void ReceiveBeginDrag(Ref<PointerData> data);
    void ReceiveDrag(Ref<PointerData> data);
    void ReceiveEndDrag(Ref<PointerData> data);
    void ReceiveScroll(Ref<PointerData> data);

    // Rebuild scheduler.
    void Rebuild(RebuildStage stage);
    void OnLayoutPassDone() {}
    void OnGraphicPassDone() {}
    Ref<Transform> GetElementTransform() { return get_transform(); }
    bool IsElementDestroyed() { return WasDestroyed(); }

    // Layout protocol: no size opinion; drives the viewport (horizontal) and scrollbars (vertical).
    void ComputeHorizontalInput() {}
    void ComputeVerticalInput() {}
    // Negative rather than 0, because 0 would read as a real wish for no size.
    float MinWidth() { return -1.0f; }
    float PreferredWidth() { return -1.0f; }
    float FlexibleWidth() { return -1.0f; }
    float MinHeight() { return -1.0f; }
    float PreferredHeight() { return -1.0f; }
    float FlexibleHeight() { return -1.0f; }
    int32_t LayoutPriority() { return -1; }
    void DriveHorizontal() { DriveViewport(); }
    void DriveVertical() { DriveScrollbars(); }

    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(bool, IsActiveAndEnabled, ());
    VANTIX_OVERRIDE(void, OnRectTransformDimensionsChange, ());
    // Every content move of drag, scroll and movement comes through here.
    VANTIX_VIRTUAL(void, SetContentPosition, (Vector2 position));
    void LateUpdate();

    void MarkDirty();
    void MarkDirtyAndRecache();
    void EnsureLayoutBuilt();
    void RefreshBounds();
    Bounds MeasureContentBounds();
    Vector2 CalculateEdgeOffset(Vector2 delta);
    // Static, so it works from the two numbers passed in instead of this object's bounds.
    static float RubberBandDelta(float overstretch, float viewSize);
    // value is a normalized position; axis is 0 for horizontal and 1 for vertical.
    void MoveToNormalizedPosition(float value, int32_t axis);
    void CacheLayoutData();
    bool HorizontalScrollNeeded();
    bool VerticalScrollNeeded();
    void RefreshScrollbarVisibility();
    void DriveViewport();
    void DriveScrollbars();
    void LayoutScrollbars();
    // Scrollbar::SetKnobSize raises nothing, but SetValue can raise the value event that the
    // scrollbar callbacks above take. A bar without steps that is given the value it already holds
    // returns before the event, which lets the exchange between view and bar settle.
    void RefreshScrollbars(Vector2 offset);
    void StorePreviousState();

private:
    // The axis is passed along with the bar because the two bars have separate callbacks, and a
    // bar does not say which one it belongs to.
    void ListenTo(Ref<Scrollbar> bar, bool horizontal, bool listen);
    Bounds ViewBox();
};
} // namespace Controls
} // namespace ZavelEngine::UI

// Lists the members by name a second time, so a member added to or renamed in the enum must be
// changed here too.
VANTIX_ENUM(ZavelEngine::UI::ScrollEdgeMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ScrollEdgeMode", Unbounded, ElasticEdges, ClampedEdges);
VANTIX_ENUM(ZavelEngine::UI::ScrollbarShowMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ScrollbarShowMode", AlwaysShown, HideWhenFits,
            HideAndExpandView);
