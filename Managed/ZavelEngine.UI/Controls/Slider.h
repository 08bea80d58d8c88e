// Slider: a selectable that picks a float between two bounds. Dragging the knob or clicking the
// track sets it, moves along its axis step it, and it shows the value by the anchors of a fill bar
// and a knob inside their parents (or a filled image's fill amount).
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"
#include "Managed/ZavelEngine.UI/Rebuild/RebuildScheduler.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"

namespace ZavelEngine::UI::inline Controls
{
// Slider stores one of these, so the explicit numbers are part of saved data: add new directions
// with new numbers rather than renumbering. GetAxisIndex and IsReversed split the value into an
// axis and a sense, so Leftward reads as axis 0, reversed, and Upward as axis 1, not reversed.
enum class SlideDirection : int32_t
{
    Rightward = 0,
    Leftward = 1,
    Upward = 2,
    Downward = 3,
};

// Where a screen point meets a rect's plane, in the rect's local space; false when the ray
// through the camera (none: straight into the screen) misses the plane.
bool ScreenPointToLocalPointInRect(Ref<RectTransform> rect, Vector2 screenPoint, Ref<Camera> camera, Vector2& local);

struct Slider : Selectable
{
    VANTIX_OBJECT(Slider);
    // Selectable is the only C++ base. The three interfaces are declared by these macros and met
    // by the members below: ReceiveDrag and ReceiveDragCandidate for dragging, and the Rebuild
    // group, IsElementDestroyed and GetElementTransform for rebuilding.
    VANTIX_IMPLEMENTS(IDragReceiver);
    VANTIX_IMPLEMENTS(IDragCandidateReceiver);
    VANTIX_IMPLEMENTS(IRebuildable);
    using ValueEvent = Events::SerializedEventT<float>;
    VANTIX_FIELD(Ref<RectTransform>, fillBar, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<RectTransform>, knob, ZAVEL_UI_STORED());
    VANTIX_FIELD(SlideDirection, slideDirection, ZAVEL_UI_STORED()) = SlideDirection::Rightward;
    VANTIX_FIELD(float, lowest, ZAVEL_UI_STORED()) = 0.0f;
    VANTIX_FIELD(float, highest, ZAVEL_UI_STORED()) = 1.0f;
    VANTIX_FIELD(bool, integersOnly, ZAVEL_UI_STORED()) = false;
    VANTIX_FIELD(float, rawValue, ZAVEL_UI_STORED()) = 0.0f;
    VANTIX_FIELD(Ref<ValueEvent>, valueChangedEvent, ZAVEL_UI_STORED());
    // From here to drivenRecorder the fields are runtime state kept out of serialization. A
    // freshly loaded slider has them empty, so code that reads them must cope with null or make
    // sure they were filled first.
    VANTIX_FIELD(Ref<Drawing::Image>, fillBarImage, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Transform>, fillBarTransform, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<RectTransform>, fillTrack, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Transform>, knobTransform, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<RectTransform>, knobTrack, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vector2, grabOffset, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(DrivenRectRecorder, drivenRecorder, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    Slider();

    Ref<RectTransform> GetFillBar() const { return fillBar; }
    void SetFillBar(Ref<RectTransform> v);
    Ref<RectTransform> GetKnob() const { return knob; }
    void SetKnob(Ref<RectTransform> v);
    SlideDirection GetSlideDirection() const { return slideDirection; }
    void SetSlideDirection(SlideDirection v);
    float GetLowest() const { return lowest; }
    void SetLowest(float v);
    float GetHighest() const { return highest; }
    void SetHighest(float v);
    bool GetIntegersOnly() const { return integersOnly; }
    void SetIntegersOnly(bool v);
    float GetNormalized();
    void SetNormalized(float n);
    Ref<ValueEvent> GetValueChangedEvent() const { return valueChangedEvent; }
    // Stores the reference as given, null included, with no comparison against the old event.
    // Listeners stay with the event object they were added to and do not move to the new one.
    void SetValueChangedEvent(Ref<ValueEvent> e) { valueChangedEvent = e; }
    // A tenth of the range, or exactly 1 with integersOnly, however wide the range is. Bounds 0
    // and 50 give 5, or 1 for integers; equal bounds give 0 unless integersOnly is set.
    float GetStep() const { return integersOnly ? 1.0f : (highest - lowest) * 0.1f; }
    // The two comparisons together form the condition: 0 is horizontal, 1 is vertical. Whatever is
    // not Rightward or Leftward counts as vertical, so a new horizontal direction must be added
    // here too.
    int32_t GetAxisIndex() const { return slideDirection == SlideDirection::Rightward || slideDirection == SlideDirection::Leftward ? 0 : 1; }
    // True for the directions that run against their axis. Together with GetAxisIndex it
    // identifies each direction: Downward is axis 1 and reversed, Rightward is axis 0 and not.
    bool IsReversed() const { return slideDirection == SlideDirection::Leftward || slideDirection == SlideDirection::Downward; }
    float ClampToRange(float value) const;
    void ApplyValue(float value);
    void SetSlideDirectionAndLayout(SlideDirection direction, bool flipLayout);

    VANTIX_VIRTUAL(float, GetValue, ());
    VANTIX_VIRTUAL(void, SetValue, (float value));
    // The slider takes part in rebuilds with empty bodies. These three are virtual, so a derived
    // control can add work, while IsElementDestroyed and GetElementTransform below are not.
    VANTIX_VIRTUAL(void, Rebuild, (RebuildStage stage)) {}
    VANTIX_VIRTUAL(void, OnLayoutPassDone, ()) {}
    VANTIX_VIRTUAL(void, OnGraphicPassDone, ()) {}
    VANTIX_VIRTUAL(void, ApplyValueWith, (float value, bool notify));
    bool IsElementDestroyed() { return WasDestroyed(); }
    Ref<Transform> GetElementTransform() { return get_transform(); }

    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(void, OnDidApplyAnimationProperties, ());
    VANTIX_OVERRIDE(void, OnRectTransformDimensionsChange, ());
    VANTIX_OVERRIDE(void, ReceivePointerDown, (Ref<PointerData> data));
    VANTIX_OVERRIDE(void, ReceiveMove, (Ref<AxisData> data));
    VANTIX_OVERRIDE(Ref<Selectable>, NeighbourLeft, ());
    VANTIX_OVERRIDE(Ref<Selectable>, NeighbourRight, ());
    VANTIX_OVERRIDE(Ref<Selectable>, NeighbourUp, ());
    VANTIX_OVERRIDE(Ref<Selectable>, NeighbourDown, ());
    void ReceiveDrag(Ref<PointerData> data);
    // Clears the flag on the event data, not on the slider, so later readers of the same data see
    // it off as well. The data must not be null.
    void ReceiveDragCandidate(Ref<PointerData> data) { data->dragThresholdOn = false; }

    void RefreshCachedParts();
    void PlaceParts();
    void FollowPointer(Ref<PointerData> data, Ref<Camera> camera);
    bool CanDrag(Ref<PointerData> data);
};
} // namespace ZavelEngine::UI::Controls

// Names the enumerators a second time, so a change to the enum must be repeated here. The
// qualified name leaves out Controls because that namespace is inline.
VANTIX_ENUM(ZavelEngine::UI::SlideDirection, "ZavelEngine.UI.dll", "ZavelEngine.UI", "SlideDirection", Rightward, Leftward, Upward, Downward);
