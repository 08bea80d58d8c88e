// Scrollbar: a selectable whose knob, sized as a fraction of its track, moves along the track to
// pick a value in [0, 1], optionally in a fixed number of steps. Dragging the knob sets the value,
// holding a press beside the knob pages by the knob size once a frame, moves step it. The scroll
// view drives and follows its scrollbars through the value, the knob size and the value event.
#pragma once

#include "Managed/ZavelEngine.UI/Controls/Slider.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace ZavelEngine::UI::inline Controls
{
struct Scrollbar : Selectable
{
    VANTIX_OBJECT(Scrollbar);
    VANTIX_IMPLEMENTS(IBeginDragReceiver);
    VANTIX_IMPLEMENTS(IDragReceiver);
    VANTIX_IMPLEMENTS(IDragCandidateReceiver);
    VANTIX_IMPLEMENTS(IRebuildable);
    using ValueEvent = Events::SerializedEventT<float>;
    VANTIX_FIELD(Ref<RectTransform>, knob, ZAVEL_UI_STORED());
    VANTIX_FIELD(SlideDirection, slideDirection, ZAVEL_UI_STORED()) = SlideDirection::Rightward;
    VANTIX_FIELD(float, rawValue, ZAVEL_UI_STORED()) = 0.0f;
    VANTIX_FIELD(float, knobSize, ZAVEL_UI_STORED()) = 0.2f;
    VANTIX_FIELD(int32_t, stepCount, ZAVEL_UI_STORED()) = 0;
    VANTIX_FIELD(Ref<ValueEvent>, valueChangedEvent, ZAVEL_UI_STORED());
    VANTIX_FIELD(Ref<RectTransform>, knobTrack, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vector2, grabOffset, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(DrivenRectRecorder, drivenRecorder, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Coroutine>, repeatRoutine, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, pressedNotDragging, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;

    Scrollbar();

    Ref<RectTransform> GetKnob() const { return knob; }
    void SetKnob(Ref<RectTransform> v);
    SlideDirection GetSlideDirection() const { return slideDirection; }
    void SetSlideDirection(SlideDirection v);
    // The stepped value.
    float GetValue() const;
    void SetValue(float value) { ApplyValue(value, true); }
    float GetKnobSize() const { return knobSize; }
    // Clamped to [0, 1]; raises nothing.
    void SetKnobSize(float size);
    int32_t GetStepCount() const { return stepCount; }
    void SetStepCount(int32_t count);
    Ref<ValueEvent> GetValueChangedEvent() const { return valueChangedEvent; }
    void SetValueChangedEvent(Ref<ValueEvent> e) { valueChangedEvent = e; }
    float GetStep() const { return stepCount > 1 ? 1.0f / float(stepCount - 1) : 0.1f; }
    int32_t GetAxisIndex() const { return slideDirection == SlideDirection::Rightward || slideDirection == SlideDirection::Leftward ? 0 : 1; }
    bool IsReversed() const { return slideDirection == SlideDirection::Leftward || slideDirection == SlideDirection::Downward; }
    void ApplyValue(float value, bool notify);
    void ApplyValue(float value) { ApplyValue(value, true); }
    void SetSlideDirectionAndLayout(SlideDirection direction, bool flipLayout);

    VANTIX_VIRTUAL(void, Rebuild, (RebuildStage stage)) {}
    VANTIX_VIRTUAL(void, OnLayoutPassDone, ()) {}
    VANTIX_VIRTUAL(void, OnGraphicPassDone, ()) {}
    VANTIX_VIRTUAL(void, ReceiveBeginDrag, (Ref<PointerData> data));
    VANTIX_VIRTUAL(void, ReceiveDrag, (Ref<PointerData> data));
    VANTIX_VIRTUAL(void, ReceiveDragCandidate, (Ref<PointerData> data)) { data->dragThresholdOn = false; }
    bool IsElementDestroyed() { return WasDestroyed(); }
    Ref<Transform> GetElementTransform() { return get_transform(); }

    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(void, OnRectTransformDimensionsChange, ());
    VANTIX_OVERRIDE(void, ReceivePointerDown, (Ref<PointerData> data));
    VANTIX_OVERRIDE(void, ReceivePointerUp, (Ref<PointerData> data));
    VANTIX_OVERRIDE(void, ReceiveMove, (Ref<AxisData> data));
    VANTIX_OVERRIDE(Ref<Selectable>, NeighbourLeft, ());
    VANTIX_OVERRIDE(Ref<Selectable>, NeighbourRight, ());
    VANTIX_OVERRIDE(Ref<Selectable>, NeighbourUp, ());
    VANTIX_OVERRIDE(Ref<Selectable>, NeighbourDown, ());

    void RefreshCachedParts();
    void PlaceKnob();
    bool CanDrag(Ref<PointerData> data);
    void FollowPointer(Ref<PointerData> data);
    // Pages by the knob size towards the pointer at once and at every frame's end while the press
    // lasts and no drag has begun.
    Ref<Vantix::Iterator> MakePageRepeat(Ref<PointerData> data);
};
} // namespace ZavelEngine::UI::Controls
