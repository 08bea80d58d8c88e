// Layout groups: components that size and place their object's direct children. The base keeps
// the padding, the child alignment, the laid-out children and the per-axis totals it reports to
// its own parent; the linear groups line children up along one axis; the grid gives every child
// one cell size in rows and columns.
#pragma once

#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"

namespace ZavelEngine::UI
{
// The group is both a size provider and a child driver, so one component answers its parent's size
// questions and also places its own children. A rebuild calls ComputeHorizontalInput,
// DriveHorizontal, ComputeVerticalInput and DriveVertical in that order. The first collects the
// children that the later steps work on, and the two compute steps leave the totals that the size
// getters return. Subclasses supply the measuring and placing for their arrangement.
struct LayoutGroup : UIComponent
{
    VANTIX_OBJECT(LayoutGroup);
    VANTIX_IMPLEMENTS(ILayoutSizeProvider);
    VANTIX_IMPLEMENTS(ILayoutChildDriver);
    VANTIX_FIELD(Ref<RectOffset>, m_Padding, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    // 0..8, row-major: value / 3 the row (top, middle, bottom), value % 3 the column.
    VANTIX_FIELD(int32_t, m_ChildAlignment, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_Alignment")) = 0;
    VANTIX_FIELD(Ref<RectTransform>, m_Rect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(DrivenRectRecorder, m_Tracker, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    // In these three vectors x is the width total and y the height total. They are results of the
    // last compute steps, not settings, so they are not serialized.
    VANTIX_FIELD(Vector2, m_TotalMinSize, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vector2, m_TotalPreferredSize, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vector2, m_TotalFlexibleSize, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<RectTransform>>, m_RectChildren, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    LayoutGroup();

    // Collects the children; subclasses extend it.
    VANTIX_VIRTUAL(void, ComputeHorizontalInput, ());
    VANTIX_ABSTRACT(void, ComputeVerticalInput, ());
    // The six size getters return stored totals and compute nothing. A change in a child shows up
    // here after the next compute step for that axis has run.
    VANTIX_VIRTUAL(float, MinWidth, ()) { return m_TotalMinSize.x; }
    VANTIX_VIRTUAL(float, PreferredWidth, ()) { return m_TotalPreferredSize.x; }
    VANTIX_VIRTUAL(float, FlexibleWidth, ()) { return m_TotalFlexibleSize.x; }
    VANTIX_VIRTUAL(float, MinHeight, ()) { return m_TotalMinSize.y; }
    VANTIX_VIRTUAL(float, PreferredHeight, ()) { return m_TotalPreferredSize.y; }
    VANTIX_VIRTUAL(float, FlexibleHeight, ()) { return m_TotalFlexibleSize.y; }
    // LayoutSizeQuery lets a higher priority win outright and takes the larger value among equals.
    // With priority 0 here, a group reporting 80 beside another priority 0 provider reporting 100
    // resolves to 100.
    VANTIX_VIRTUAL(int32_t, LayoutPriority, ()) { return 0; }
    VANTIX_ABSTRACT(void, DriveHorizontal, ());
    VANTIX_ABSTRACT(void, DriveVertical, ());
    VANTIX_VIRTUAL(void, OnTransformChildrenChanged, ()) { MarkDirty(); }
    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(void, OnRectTransformDimensionsChange, ());
    VANTIX_OVERRIDE(void, OnDidApplyAnimationProperties, ()) { MarkDirty(); }

    // Returns the group's own offset object. Editing its numbers in place bypasses SetPadding, so
    // the caller must then call MarkDirty to get a new layout.
    Ref<RectOffset> GetPadding() const { return m_Padding; }
    void SetPadding(Ref<RectOffset> value);
    int32_t GetChildAlignment() const { return m_ChildAlignment; }
    void SetChildAlignment(int32_t value) { SetAndMarkDirty(m_ChildAlignment, value); }
    Ref<RectTransform> GetRectTransform();
    // Hands out the working list itself, not a copy, so a caller that changes it changes what the
    // group lays out.
    ListRef<Ref<RectTransform>> GetChildren() const { return m_RectChildren; }
    // Axis 0 selects x, and any other value selects y; no range check is made in these three
    // getters.
    float TotalMinSize(int32_t axis) const { return axis == 0 ? m_TotalMinSize.x : m_TotalMinSize.y; }
    float TotalPreferredSize(int32_t axis) const { return axis == 0 ? m_TotalPreferredSize.x : m_TotalPreferredSize.y; }
    float TotalFlexibleSize(int32_t axis) const { return axis == 0 ? m_TotalFlexibleSize.x : m_TotalFlexibleSize.y; }
    void StoreAxisTotals(float min, float preferred, float flexible, int32_t axis);
    float AlignedStart(int32_t axis, float requiredSpaceWithoutPadding);
    void PlaceChild(Ref<RectTransform> child, int32_t axis, float position, float size);
    bool IsRootGroup();
    void MarkDirty();

    // T is deduced from both arguments, so the value must have exactly the field's type. The field
    // is written before MarkDirty runs, so whatever that call triggers already sees the new
    // setting.
    template<class T>
    void SetAndMarkDirty(T& field, T value)
    {
        if (SetIfChanged(field, value)) // a NaN setting set to NaN again is no change
            MarkDirty();
    }

protected:
    // Dereferences m_Padding directly, so the offset must be set before a group measures or places
    // anything.
    float PaddingOf(int32_t axis) const { return static_cast<float>(axis == 0 ? m_Padding->get_horizontal() : m_Padding->get_vertical()); }
    float OwnSize(int32_t axis);
};

// Holds the code that the horizontal and vertical groups share. The subclasses add no state; they
// differ in the flag they pass to the two axis methods.
struct LinearLayoutGroup : LayoutGroup
{
    VANTIX_OBJECT(LinearLayoutGroup);
    VANTIX_FIELD(float, m_Spacing, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0;
    VANTIX_FIELD(bool, m_ChildForceExpandWidth, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = true;
    VANTIX_FIELD(bool, m_ChildForceExpandHeight, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = true;

    float GetSpacing() const { return m_Spacing; }
    void SetSpacing(float v) { SetAndMarkDirty(m_Spacing, v); }
    bool GetExpandWidth() const { return m_ChildForceExpandWidth; }
    void SetExpandWidth(bool v) { SetAndMarkDirty(m_ChildForceExpandWidth, v); }
    bool GetExpandHeight() const { return m_ChildForceExpandHeight; }
    void SetExpandHeight(bool v) { SetAndMarkDirty(m_ChildForceExpandHeight, v); }

    // The axis argument is the one being worked on, while vertical tells how the group stacks.
    // When (axis == 1) equals vertical, the call concerns the stacking direction, otherwise the
    // cross direction: HorizontalLayoutGroup passes (0, false) for the first and (1, false) for
    // the second.
    void ComputeAxisTotals(int32_t axis, bool vertical);
    void PlaceChildrenAlongAxis(int32_t axis, bool vertical);

private:
    void ChildSizes(Ref<RectTransform> child, int32_t axis, float& min, float& preferred, float& flexible);
};

struct HorizontalLayoutGroup : LinearLayoutGroup
{
    VANTIX_OBJECT(HorizontalLayoutGroup);
    VANTIX_OVERRIDE(void, ComputeHorizontalInput, ())
    {
        // The base call must come first, because it collects the children that the totals are
        // built from. In the other order the totals would describe the children of the previous
        // pass.
        LayoutGroup::ComputeHorizontalInputImpl();
        ComputeAxisTotals(0, false);
    }
    // There is no base call here: the base method is abstract, and the children collected by the
    // horizontal step are used again. Vertical input therefore relies on horizontal input having
    // run before it.
    VANTIX_OVERRIDE(void, ComputeVerticalInput, ()) { ComputeAxisTotals(1, false); }
    VANTIX_OVERRIDE(void, DriveHorizontal, ()) { PlaceChildrenAlongAxis(0, false); }
    VANTIX_OVERRIDE(void, DriveVertical, ()) { PlaceChildrenAlongAxis(1, false); }
};

// Same four steps as HorizontalLayoutGroup with the flag set to true. The walks still handle axis
// 0 first, so this group settles its cross direction before the direction it stacks in.
struct VerticalLayoutGroup : LinearLayoutGroup
{
    VANTIX_OBJECT(VerticalLayoutGroup);
    VANTIX_OVERRIDE(void, ComputeHorizontalInput, ())
    {
        LayoutGroup::ComputeHorizontalInputImpl();
        ComputeAxisTotals(0, true);
    }
    VANTIX_OVERRIDE(void, ComputeVerticalInput, ()) { ComputeAxisTotals(1, true); }
    VANTIX_OVERRIDE(void, DriveHorizontal, ()) { PlaceChildrenAlongAxis(0, true); }
    VANTIX_OVERRIDE(void, DriveVertical, ()) { PlaceChildrenAlongAxis(1, true); }
};

// The values split into two choices: value % 2 is 1 for the right side and value / 2 is 1 for the
// bottom. BottomRight, 3, gives 1 and 1. A serialized field stores the corner, so renumbering
// would change the meaning of saved data.
enum class GridCorner : int32_t
{
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
};
enum class GridFillAxis : int32_t
{
    RowsFirst = 0,
    ColumnsFirst = 1,
};
enum class GridCountRule : int32_t
{
    Free = 0,
    FixedColumns = 1,
    FixedRows = 2,
};

// Both drive steps use one routine that takes the axis as its argument. Spacing is a Vector2 here,
// unlike the single float of the linear groups, because a grid has gaps in both directions.
struct GridLayoutGroup : LayoutGroup
{
    VANTIX_OBJECT(GridLayoutGroup);
    VANTIX_FIELD(GridCorner, m_StartCorner, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = GridCorner::TopLeft;
    VANTIX_FIELD(GridFillAxis, m_StartAxis, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = GridFillAxis::RowsFirst;
    VANTIX_FIELD(Vector2, m_CellSize, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = Vector2(100, 100);
    VANTIX_FIELD(Vector2, m_Spacing, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    VANTIX_FIELD(GridCountRule, m_Constraint, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = GridCountRule::Free;
    VANTIX_FIELD(int32_t, m_ConstraintCount, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 2;

    GridCorner GetStartCorner() const { return m_StartCorner; }
    void SetStartCorner(GridCorner v) { SetAndMarkDirty(m_StartCorner, v); }
    GridFillAxis GetFillAxis() const { return m_StartAxis; }
    void SetFillAxis(GridFillAxis v) { SetAndMarkDirty(m_StartAxis, v); }
    Vector2 GetCellSize() const { return m_CellSize; }
    void SetCellSize(Vector2 v);
    Vector2 GetSpacing() const { return m_Spacing; }
    void SetSpacing(Vector2 v);
    GridCountRule GetCountRule() const { return m_Constraint; }
    void SetCountRule(GridCountRule v) { SetAndMarkDirty(m_Constraint, v); }
    int32_t GetFixedCount() const { return m_ConstraintCount; }
    // The value is clamped before the comparison, so 0 and -3 both become 1, and passing 0 while
    // the count is already 1 marks nothing dirty.
    void SetFixedCount(int32_t v) { SetAndMarkDirty(m_ConstraintCount, v < 1 ? 1 : v); }

    VANTIX_OVERRIDE(void, ComputeHorizontalInput, ());
    VANTIX_OVERRIDE(void, ComputeVerticalInput, ());
    VANTIX_OVERRIDE(void, DriveHorizontal, ()) { PlaceCellsAlongAxis(0); }
    VANTIX_OVERRIDE(void, DriveVertical, ()) { PlaceCellsAlongAxis(1); }
    void PlaceCellsAlongAxis(int32_t axis);
    // The fixed count the arithmetic uses: loaded data may hold less than 1.
    int32_t FixedCountForLayout() const;
};
} // namespace ZavelEngine::UI

// The enumerators are listed again by hand in these three registrations, so a new one has to be
// added both in the enum and here.
VANTIX_ENUM(ZavelEngine::UI::GridCorner, "ZavelEngine.UI.dll", "ZavelEngine.UI", "GridCorner", TopLeft, TopRight, BottomLeft, BottomRight);
VANTIX_ENUM(ZavelEngine::UI::GridFillAxis, "ZavelEngine.UI.dll", "ZavelEngine.UI", "GridFillAxis", RowsFirst, ColumnsFirst);
VANTIX_ENUM(ZavelEngine::UI::GridCountRule, "ZavelEngine.UI.dll", "ZavelEngine.UI", "GridCountRule", Free, FixedColumns, FixedRows);
