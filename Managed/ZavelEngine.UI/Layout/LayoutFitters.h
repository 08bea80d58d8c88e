// Three small layout components beside an object's graphics: the layout element (overrides the
// sizes its object reports, or leaves it out of its parent group), the content size fitter (sets
// its own rectangle to the resolved min or preferred size in the drive passes) and the aspect
// ratio fitter (keeps its rectangle at a width-to-height ratio, applied at once).
#pragma once

#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"

namespace ZavelEngine::UI
{
// Holds plain values for the layout queries to read. Writes through the setters reach MarkDirty
// only when the value differs, while the enable, disable, reparent and animation hooks call it
// without comparing.
struct LayoutElement : UIComponent
{
    VANTIX_OBJECT(LayoutElement);
    VANTIX_IMPLEMENTS(ILayoutSizeProvider);
    VANTIX_IMPLEMENTS(ILayoutExclusion);
    // Read through IsExcluded when a parent group collects its children. If another exclusion
    // component on the same object answers false, the child stays in the group.
    VANTIX_FIELD(bool, m_IgnoreLayout, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = false;
    // The default of -1 lies outside the range of real sizes, so an untouched field stays distinct
    // from a size of 0.
    VANTIX_FIELD(float, m_MinWidth, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = -1;
    VANTIX_FIELD(float, m_MinHeight, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = -1;
    VANTIX_FIELD(float, m_PreferredWidth, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = -1;
    VANTIX_FIELD(float, m_PreferredHeight, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = -1;
    VANTIX_FIELD(float, m_FlexibleWidth, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = -1;
    VANTIX_FIELD(float, m_FlexibleHeight, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = -1;

    VANTIX_VIRTUAL(bool, IsExcluded, ()) { return m_IgnoreLayout; }
    // Nothing to compute in either input pass: the getters return the stored fields directly.
    VANTIX_VIRTUAL(void, ComputeHorizontalInput, ()) {}
    VANTIX_VIRTUAL(void, ComputeVerticalInput, ()) {}
    VANTIX_VIRTUAL(float, MinWidth, ()) { return m_MinWidth; }
    VANTIX_VIRTUAL(float, MinHeight, ()) { return m_MinHeight; }
    VANTIX_VIRTUAL(float, PreferredWidth, ()) { return m_PreferredWidth; }
    VANTIX_VIRTUAL(float, PreferredHeight, ()) { return m_PreferredHeight; }
    VANTIX_VIRTUAL(float, FlexibleWidth, ()) { return m_FlexibleWidth; }
    VANTIX_VIRTUAL(float, FlexibleHeight, ()) { return m_FlexibleHeight; }
    // Beats the object's graphics and groups (priority 0) on the properties it states.
    VANTIX_VIRTUAL(int32_t, LayoutPriority, ()) { return 1; }

    void SetIgnoreLayout(bool v) { Set(m_IgnoreLayout, v); }
    void SetMinWidth(float v) { Set(m_MinWidth, v); }
    void SetMinHeight(float v) { Set(m_MinHeight, v); }
    void SetPreferredWidth(float v) { Set(m_PreferredWidth, v); }
    void SetPreferredHeight(float v) { Set(m_PreferredHeight, v); }
    void SetFlexibleWidth(float v) { Set(m_FlexibleWidth, v); }
    void SetFlexibleHeight(float v) { Set(m_FlexibleHeight, v); }
    void MarkDirty();

    VANTIX_OVERRIDE(void, OnEnable, ()) { MarkDirty(); }
    VANTIX_OVERRIDE(void, OnDisable, ()) { MarkDirty(); }
    VANTIX_OVERRIDE(void, OnTransformParentChanged, ()) { MarkDirty(); }
    // Runs while the object still sits under its old parent; OnTransformParentChanged makes the
    // second request under the new one.
    VANTIX_OVERRIDE(void, OnBeforeTransformParentChanged, ()) { MarkDirty(); }
    // The hook does not say which values the animation wrote, so it requests a rebuild without a
    // comparison.
    VANTIX_OVERRIDE(void, OnDidApplyAnimationProperties, ()) { MarkDirty(); }

private:
    // The field has its new value before the rebuild is requested, and setting an equal value
    // costs no rebuild.
    template<class T>
    void Set(T& field, T value)
    {
        if (SetIfChanged(field, value))
            MarkDirty();
    }
};

// Serialized fields hold this enum, so keep the numbers when adding or reordering members.
enum class FitSize : int32_t
{
    Unchanged = 0,
    Minimum = 1,
    Preferred = 2,
};

// Setters and hooks only queue a rebuild; the rectangle changes size when the layout pass calls
// DriveHorizontal and then DriveVertical. Both axes start Unchanged, so a newly added fitter
// leaves the rectangle alone.
struct ContentSizeFitter : UIComponent
{
    VANTIX_OBJECT(ContentSizeFitter);
    VANTIX_IMPLEMENTS(ILayoutSelfDriver);
    VANTIX_FIELD(FitSize, m_HorizontalFit, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = FitSize::Unchanged;
    VANTIX_FIELD(FitSize, m_VerticalFit, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = FitSize::Unchanged;
    // A lazy cache: go through GetRectTransform, since this is null before the first lookup and
    // may refer to a destroyed object.
    VANTIX_FIELD(Ref<RectTransform>, m_Rect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(DrivenRectRecorder, m_Tracker, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    FitSize GetWidthFit() const { return m_HorizontalFit; }
    void SetWidthFit(FitSize v)
    {
        if (SetIfChanged(m_HorizontalFit, v))
            MarkDirty();
    }
    FitSize GetHeightFit() const { return m_VerticalFit; }
    void SetHeightFit(FitSize v)
    {
        if (SetIfChanged(m_VerticalFit, v))
            MarkDirty();
    }
    Ref<RectTransform> GetRectTransform();
    void MarkDirty();
    void FitAlongAxis(int32_t axis);

    // Clears the entries of both axes, so it has to run before DriveVertical. In the reverse order
    // the height's entry would be lost.
    VANTIX_VIRTUAL(void, DriveHorizontal, ())
    {
        m_Tracker.Clear();
        FitAlongAxis(0);
    }
    VANTIX_VIRTUAL(void, DriveVertical, ()) { FitAlongAxis(1); }
    VANTIX_OVERRIDE(void, OnEnable, ()) { MarkDirty(); }
    // Queues a rebuild and does not resize here; the fitted size is worked out again in the next
    // drive passes.
    VANTIX_OVERRIDE(void, OnRectTransformDimensionsChange, ()) { MarkDirty(); }
    VANTIX_OVERRIDE(void, OnDisable, ());
};

// The two parent modes differ in which parent side sets the size. In a 400 by 300 parent at ratio
// 1, FitInsideParent gives 300 by 300 and CoverParent 400 by 400. Serialized data holds these
// numbers, so keep them stable.
enum class AspectFitMode : int32_t
{
    Off = 0,
    WidthDrivesHeight = 1,
    HeightDrivesWidth = 2,
    FitInsideParent = 3,
    CoverParent = 4,
};

// Every resize goes through ApplyAspect, reached from the setters, from enabling and from
// dimension changes. The drive passes add nothing, so a rebuild does not by itself reapply the
// ratio.
struct AspectRatioFitter : UIComponent
{
    VANTIX_OBJECT(AspectRatioFitter);
    VANTIX_IMPLEMENTS(ILayoutSelfDriver);
    VANTIX_FIELD(AspectFitMode, m_AspectMode, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = AspectFitMode::Off;
    // Width divided by height: 2 is twice as wide as tall, and the default of 1 is a square.
    VANTIX_FIELD(float, m_AspectRatio, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 1.0f;
    VANTIX_FIELD(Ref<RectTransform>, m_Rect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(DrivenRectRecorder, m_Tracker, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // Set while ApplyAspect changes the rectangle: the change notice it causes calls it again.
    VANTIX_FIELD(bool, m_Applying, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    // Limits the log to one message per component; not serialized, so it starts false on a loaded
    // object.
    VANTIX_FIELD(bool, m_ReportedRatio, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;

    AspectFitMode GetFitMode() const { return m_AspectMode; }
    void SetFitMode(AspectFitMode v)
    {
        if (SetIfChanged(m_AspectMode, v))
            MarkDirty();
    }
    float GetAspectRatio() const { return m_AspectRatio; }
    void SetAspectRatio(float v)
    {
        if (SetIfChanged(m_AspectRatio, v))
            MarkDirty();
    }
    Ref<RectTransform> GetRectTransform();
    // Unlike the same method on the other two components, this resizes at once instead of queueing
    // a rebuild.
    void MarkDirty();
    void ApplyAspect();
    Vector2 ParentSize();
    float SizeDeltaFor(float size, int32_t axis);

    // Both passes stay empty because the rectangle already has its size by the time a layout pass
    // runs.
    VANTIX_VIRTUAL(void, DriveHorizontal, ()) {}
    VANTIX_VIRTUAL(void, DriveVertical, ()) {}
    VANTIX_OVERRIDE(void, OnEnable, ()) { MarkDirty(); }
    // Catches changes made from outside, such as a new width that should drive the height. The
    // notice caused by ApplyAspect's own write returns at m_Applying.
    VANTIX_OVERRIDE(void, OnRectTransformDimensionsChange, ()) { ApplyAspect(); }
    VANTIX_OVERRIDE(void, OnDisable, ());
};
} // namespace ZavelEngine::UI

// The members are listed again by name, so one added to either enum needs adding here too.
VANTIX_ENUM(ZavelEngine::UI::FitSize, "ZavelEngine.UI.dll", "ZavelEngine.UI", "FitSize", Unchanged, Minimum, Preferred);
VANTIX_ENUM(ZavelEngine::UI::AspectFitMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "AspectFitMode", Off, WidthDrivesHeight, HeightDrivesWidth,
            FitInsideParent, CoverParent);
