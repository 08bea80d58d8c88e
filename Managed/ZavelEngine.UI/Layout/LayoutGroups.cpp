/*
 * Measures a group's children and places them in a row, a column or a grid. The horizontal input
 * step must come first: it collects the children that take part and clears the tracker, and the
 * later steps reuse that list. Each input step stores minimum, preferred and flexible totals for
 * its axis, which the linear placement reads back to share out the group's real size. A flexible
 * grid derives its row count from its current width, so the width must be settled before the
 * vertical input step. Placement goes through PlaceChild, except for the grid's first pass, which
 * sets anchors and sizes itself.
 */
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"

#include <algorithm>
#include <cmath>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Math/Mathf.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
namespace
{
// Guarded: an infinite or huge quotient (a zero cell plus spacing) counts as the largest count.
int32_t FloorToIntSaturated(float v)
{
    // Not a number, as from 0 divided by 0, counts as one line, so the callers still get a usable
    // count.
    if (std::isnan(v))
        return 1;
    // As a float this literal rounds to 2147483648, and the next float below it is 2147483520.
    // What passes both range tests therefore fits the cast, which is undefined for values outside
    // the int range.
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483647.0f)
        return -2147483647;
    return static_cast<int32_t>(std::floor(v));
}
// The value is already whole after ceil, so the floor changes nothing and only the range guards
// matter.
int32_t CeilToInt(float v) { return FloorToIntSaturated(std::ceil(v)); }
int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

// ---- layout group base --------------------------------------------------------------------------

LayoutGroup::LayoutGroup()
{
    // Both objects exist from the start, so the layout steps use them without null tests.
    m_Padding = New<RectOffset>();
    m_RectChildren = New<System::Collections::Generic::List<Ref<RectTransform>>>();
}

// Offsets are compared by content: an equal one keeps the current object and requests no rebuild.
// Null is replaced by a new RectOffset, which keeps m_Padding usable by the layout steps.
void LayoutGroup::SetPadding(Ref<RectOffset> value)
{
    if (m_Padding.Get() == nullptr && value.Get() == nullptr)
        return;
    if (m_Padding.Get() != nullptr && value.Get() != nullptr && m_Padding->SameAs(*value.Get()))
        return;
    m_Padding = value.Get() != nullptr ? value : New<RectOffset>();
    MarkDirty();
}

Ref<RectTransform> LayoutGroup::GetRectTransform()
{
    if (!IsAlive(m_Rect))
        m_Rect = get_transform().TryAs<RectTransform>();
    return m_Rect;
}

float LayoutGroup::OwnSize(int32_t axis)
{
    const Rect r = GetRectTransform()->get_rect();
    return axis == 0 ? r.GetWidth() : r.GetHeight();
}

// Rebuilds the child list that both axes use, in child order. Children that are inactive in the
// hierarchy or have no RectTransform are left out.
void LayoutGroup::ComputeHorizontalInputImpl()
{
    m_RectChildren->Clear();
    // Borrowed from a pool and shared by all iterations; it goes back after the loop.
    ListRef<Ref<Component>> exclusions = ListReusePool<Ref<Component>>::Get();
    Ref<RectTransform> rect = GetRectTransform();
    const int32_t count = rect->get_childCount();
    for (int32_t i = 0; i < count; ++i)
    {
        Ref<RectTransform> child = rect->GetChild(i).TryAs<RectTransform>();
        if (child.Get() == nullptr || !child->get_gameObject()->get_activeInHierarchy())
            continue;
        // A disabled exclusion component still excludes: only its flag is read.
        child->GetComponents(TypeOf<ILayoutExclusion>(), exclusions);
        // A child stays if it has no exclusion component or if at least one of them answers false.
        // With one answering true and one false it is kept, and the loop stops at the first false.
        bool any = false, keep = false;
        for (int32_t j = 0; j < exclusions->Count() && !keep; ++j)
            if (Ref<ILayoutExclusion> e = exclusions->At(j).TryAs<ILayoutExclusion>(); e.Get() != nullptr)
            {
                any = true;
                keep = !e->IsExcluded();
            }
        if (!any || keep)
            m_RectChildren->Add(child);
    }
    ListReusePool<Ref<Component>>::Release(exclusions);
    // Forgets the children driven in the last pass, including any that have since left the group;
    // placement records the current ones again.
    m_Tracker.Clear();
}

// The stored minimum and preferred totals include the padding. AlignedStart adds padding itself,
// so a caller passing a total must subtract it first.
void LayoutGroup::StoreAxisTotals(float min, float preferred, float flexible, int32_t axis)
{
    if (axis == 0)
    {
        m_TotalMinSize.x = min;
        m_TotalPreferredSize.x = preferred;
        m_TotalFlexibleSize.x = flexible;
    }
    else
    {
        m_TotalMinSize.y = min;
        m_TotalPreferredSize.y = preferred;
        m_TotalFlexibleSize.y = flexible;
    }
}

// Gives the offset from the left or top edge at which content of this size starts. When the
// content is too large the surplus is negative, so centred content sticks out equally past both
// ends of the padded area.
float LayoutGroup::AlignedStart(int32_t axis, float requiredSpaceWithoutPadding)
{
    const float required = requiredSpaceWithoutPadding + PaddingOf(axis);
    const float surplus = OwnSize(axis) - required;
    // The alignment counts through a 3 by 3 table row by row. Value 5 gives 5 % 3 = 2, factor 1
    // (right), and 5 / 3 = 1, factor 0.5 (middle). With width 100, content 60 and no padding, that
    // starts x at 40.
    const float factor = axis == 0 ? (m_ChildAlignment % 3) * 0.5f : (m_ChildAlignment / 3) * 0.5f;
    return (axis == 0 ? m_Padding->get_left() : m_Padding->get_top()) + surplus * factor;
}

// A child may have been destroyed since the list was collected, so it is tested again here.
// Positions count from the left or top edge of the parent.
void LayoutGroup::PlaceChild(Ref<RectTransform> child, int32_t axis, float position, float size)
{
    if (!IsAlive(child))
        return;
    m_Tracker.Add(Ref<Object>(this), child, 0);
    child->PlaceFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, position, size);
}

// True when the direct parent has no component that drives its children; ancestors further up are
// not looked at.
bool LayoutGroup::IsRootGroup()
{
    Ref<Transform> parent = get_transform()->get_parentInternal();
    if (!IsAlive(parent))
        return true;
    ListRef<Ref<Component>> list = ListReusePool<Ref<Component>>::Get();
    parent->GetComponents(TypeOf<ILayoutChildDriver>(), list);
    bool driven = false;
    for (int32_t i = 0; i < list->Count() && !driven; ++i)
        driven = list->At(i).TryAs<ILayoutChildDriver>().Get() != nullptr;
    ListReusePool<Ref<Component>>::Release(list);
    return !driven;
}

void LayoutGroup::MarkDirty()
{
    if (IsActiveAndEnabled())
        LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
}

void LayoutGroup::OnEnableImpl()
{
    UIComponent::OnEnableImpl();
    MarkDirty();
}

// Requests the rebuild without MarkDirty's active test. The base class is called last here and
// first in OnEnableImpl.
void LayoutGroup::OnDisableImpl()
{
    m_Tracker.Clear();
    LayoutRebuildRequest::MarkForRebuild(GetRectTransform());
    UIComponent::OnDisableImpl();
}

// A nested group is resized by the group above it during layout, so requesting a rebuild for it
// would only repeat work; a root group has to ask for itself.
void LayoutGroup::OnRectTransformDimensionsChangeImpl()
{
    if (IsRootGroup())
        MarkDirty();
}

// ---- linear groups ------------------------------------------------------------------------------

void LinearLayoutGroup::ChildSizes(Ref<RectTransform> child, int32_t axis, float& min, float& preferred, float& flexible)
{
    min = LayoutSizeQuery::MinSizeOf(child, axis);
    preferred = LayoutSizeQuery::PreferredSizeOf(child, axis);
    flexible = LayoutSizeQuery::FlexibleSizeOf(child, axis);
    // Forced expansion raises the weight to at least 1, so a child with weight 0 takes a share
    // while one with weight 2 keeps its 2.
    if (axis == 0 ? m_ChildForceExpandWidth : m_ChildForceExpandHeight)
        flexible = std::max(flexible, 1.0f);
}

// Computes the totals for one axis, either along the line of children or across it. An empty group
// reports just its padding.
void LinearLayoutGroup::ComputeAxisTotals(int32_t axis, bool vertical)
{
    const float pad = PaddingOf(axis);
    float totalMin = pad, totalPreferred = pad, totalFlexible = 0;
    // True when the axis is at right angles to the line: the width of a vertical group or the
    // height of a horizontal one. There the largest child decides; along the line the children add
    // up.
    const bool across = vertical ^ (axis == 1);
    ListRef<Ref<RectTransform>> children = GetChildren();
    for (int32_t i = 0; i < children->Count(); ++i)
    {
        float min, preferred, flexible;
        ChildSizes(children->At(i), axis, min, preferred, flexible);
        if (across)
        {
            // Padding is added to each candidate because the running maximum starts at the
            // padding. With padding 10 and minimums 30 and 50 the total is 60.
            totalMin = std::max(min + pad, totalMin);
            totalPreferred = std::max(preferred + pad, totalPreferred);
            totalFlexible = std::max(flexible, totalFlexible);
        }
        else
        {
            totalMin += min + m_Spacing;
            totalPreferred += preferred + m_Spacing;
            totalFlexible += flexible;
        }
    }
    // The loop adds a gap after each child, so one is taken off again. Padding 10, minimums 20 and
    // 30 and spacing 5 give 10 + 25 + 35 - 5 = 65. With no children there is no gap to remove.
    if (!across && children->Count() > 0)
    {
        totalMin -= m_Spacing;
        totalPreferred -= m_Spacing;
    }
    // Keeps preferred at or above minimum, which the interpolation during placement relies on.
    totalPreferred = std::max(totalMin, totalPreferred);
    StoreAxisTotals(totalMin, totalPreferred, totalFlexible, axis);
}

// Needs the totals that ComputeAxisTotals stored for the same axis and the same children.
void LinearLayoutGroup::PlaceChildrenAlongAxis(int32_t axis, bool vertical)
{
    const float size = OwnSize(axis);
    const bool across = vertical ^ (axis == 1);
    ListRef<Ref<RectTransform>> children = GetChildren();
    if (across)
    {
        const float inner = size - PaddingOf(axis);
        for (int32_t i = 0; i < children->Count(); ++i)
        {
            Ref<RectTransform> child = children->At(i);
            float min, preferred, flexible;
            ChildSizes(child, axis, min, preferred, flexible);
            // A flexible child may fill the padded space; others stop at their preferred size, and
            // the minimum wins over both. With 80 inside the padding, minimum 20 and preferred 50,
            // the child gets 50, or 80 if flexible. With only 10 inside it gets 20 and overflows.
            const float upper = flexible > 0 ? size : preferred;
            const float required = inner < min ? min : (inner > upper ? upper : inner);
            PlaceChild(child, axis, AlignedStart(axis, required), required);
        }
        return;
    }
    float position = static_cast<float>(axis == 0 ? GetPadding()->get_left() : GetPadding()->get_top());
    // Alignment matters only when space is left over and no child can absorb it; otherwise the
    // line starts at the leading padding.
    if (TotalFlexibleSize(axis) == 0 && TotalPreferredSize(axis) < size)
        position = AlignedStart(axis, TotalPreferredSize(axis) - PaddingOf(axis));
    // Places the group between its two totals: minimum 100, preferred 200 and size 150 give 0.5,
    // so a child ranging from 40 to 80 gets 60. Below the minimum this stays 0 and the line
    // overflows. The inequality test avoids dividing by zero.
    float lerp = 0;
    if (TotalMinSize(axis) != TotalPreferredSize(axis))
        lerp = Mathf::Clamp01((size - TotalMinSize(axis)) / (TotalPreferredSize(axis) - TotalMinSize(axis)));
    // Space beyond the preferred total, split by weight: size 300, preferred 200 and total weight
    // 4 give 25 per unit, so a child of weight 2 gets 50 on top of its preferred size.
    float perFlex = 0;
    if (size > TotalPreferredSize(axis) && TotalFlexibleSize(axis) > 0)
        perFlex = (size - TotalPreferredSize(axis)) / TotalFlexibleSize(axis);
    for (int32_t i = 0; i < children->Count(); ++i)
    {
        Ref<RectTransform> child = children->At(i);
        float min, preferred, flexible;
        ChildSizes(child, axis, min, preferred, flexible);
        const float childSize = min + (preferred - min) * lerp + flexible * perFlex;
        PlaceChild(child, axis, position, childSize);
        position += childSize + m_Spacing;
    }
}

// ---- grid ---------------------------------------------------------------------------------------

void GridLayoutGroup::SetCellSize(Vector2 v)
{
    // Both parts must match exactly to skip the rebuild.
    if (m_CellSize.x == v.x && m_CellSize.y == v.y)
        return;
    m_CellSize = v;
    MarkDirty();
}

void GridLayoutGroup::SetSpacing(Vector2 v)
{
    if (m_Spacing.x == v.x && m_Spacing.y == v.y)
        return;
    m_Spacing = v;
    MarkDirty();
}

// The setter keeps the count at 1 or more; stored data below that lays out as one line.
int32_t GridLayoutGroup::FixedCountForLayout() const { return std::max(1, m_ConstraintCount); }

void GridLayoutGroup::ComputeHorizontalInputImpl()
{
    // The base step has to run first, since it fills the child list counted on the next line.
    LayoutGroup::ComputeHorizontalInputImpl();
    const int32_t n = GetChildren()->Count();
    const int32_t count = FixedCountForLayout();
    // The small subtraction in the fixed-row case keeps a quotient that rounding left just above a
    // whole number from adding a column. Seven children in 3 rows still give 2.332, so 3 columns.
    int32_t minColumns, preferredColumns;
    if (m_Constraint == GridCountRule::FixedColumns)
        minColumns = preferredColumns = count;
    else if (m_Constraint == GridCountRule::FixedRows)
        minColumns = preferredColumns = CeilToInt(n / static_cast<float>(count) - 0.001f);
    else
    {
        // Can shrink to a single column but prefers a roughly square block: 10 children have a
        // root of about 3.16, so 4 columns.
        minColumns = 1;
        preferredColumns = CeilToInt(std::sqrt(static_cast<float>(n)));
    }
    const float pad = PaddingOf(0);
    // Each column is counted with a gap and the last gap is taken off: padding 20, cell 100,
    // spacing 10 and 3 columns give 20 + 330 - 10 = 340.
    StoreAxisTotals(pad + (m_CellSize.x + m_Spacing.x) * minColumns - m_Spacing.x,
                    pad + (m_CellSize.x + m_Spacing.x) * preferredColumns - m_Spacing.x, -1, 0);
}

void GridLayoutGroup::ComputeVerticalInputImpl()
{
    const int32_t n = GetChildren()->Count();
    const int32_t count = FixedCountForLayout();
    int32_t minRows;
    if (m_Constraint == GridCountRule::FixedColumns)
        minRows = CeilToInt(n / static_cast<float>(count) - 0.001f);
    else if (m_Constraint == GridCountRule::FixedRows)
        minRows = count;
    else
    {
        // Reads the width as it is now, so a width changed after this step would leave the row
        // count stale. One spacing is added to the inner width because the last column needs no
        // gap: (320 + 10) / 110 fits 3 columns of 100. The 0.001 stops rounding from losing a
        // column that fits exactly.
        const float width = OwnSize(0);
        // A zero or negative cell plus spacing gives as many columns as there can be.
        const int32_t columns = std::max(1, FloorToIntSaturated((m_Spacing.x + (width - PaddingOf(0)) + 0.001f) / (m_Spacing.x + m_CellSize.x)));
        minRows = CeilToInt(n / static_cast<float>(columns));
    }
    // Minimum and preferred are the same, since the row count is already fixed and leaves no range
    // to shrink within.
    const float height = PaddingOf(1) + (m_CellSize.y + m_Spacing.y) * minRows - m_Spacing.y;
    StoreAxisTotals(height, height, -1, 1);
}

// The horizontal call only sizes the cells. The vertical call sets both coordinates, because the
// column and row counts can depend on the width and the height together.
void GridLayoutGroup::PlaceCellsAlongAxis(int32_t axis)
{
    ListRef<Ref<RectTransform>> children = GetChildren();
    const int32_t n = children->Count();
    if (axis == 0)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            Ref<RectTransform> child = children->At(i);
            m_Tracker.Add(Ref<Object>(this), child, 0);
            // With both anchors on the parent's top left corner there is no anchor span, so the
            // size delta is the cell size itself.
            child->set_anchorMin(Vector2(0, 1));
            child->set_anchorMax(Vector2(0, 1));
            child->set_sizeDelta(m_CellSize);
        }
        return;
    }
    const float width = OwnSize(0), height = OwnSize(1);
    const int32_t count = FixedCountForLayout();
    int32_t columns, rows;
    if (m_Constraint == GridCountRule::FixedColumns)
    {
        columns = count;
        rows = CeilToInt(n / static_cast<float>(columns) - 0.001f);
    }
    else if (m_Constraint == GridCountRule::FixedRows)
    {
        rows = count;
        columns = CeilToInt(n / static_cast<float>(rows) - 0.001f);
    }
    else
    {
        // A cell plus spacing of zero or less would make the division meaningless, so the count is
        // set to the maximum directly; the clamps below cut it down to what the children need.
        columns = m_CellSize.x + m_Spacing.x <= 0
                      ? 2147483647
                      : std::max(1, FloorToIntSaturated((m_Spacing.x + (width - PaddingOf(0)) + 0.001f) / (m_Spacing.x + m_CellSize.x)));
        rows = m_CellSize.y + m_Spacing.y <= 0
                   ? 2147483647
                   : std::max(1, FloorToIntSaturated((m_Spacing.y + (height - PaddingOf(1)) + 0.001f) / (m_Spacing.y + m_CellSize.y)));
    }
    // With no children the upper bounds of the clamps below would be 0, under their lower bound of
    // 1.
    if (n == 0)
        return;
    // The remainder selects the right side and the quotient the bottom. Corner 3 gives 1 and 1, so
    // both directions are mirrored.
    const int32_t cornerX = static_cast<int32_t>(m_StartCorner) % 2;
    const int32_t cornerY = static_cast<int32_t>(m_StartCorner) / 2;
    int32_t cellsPerLine, usedColumns, usedRows;
    if (m_StartAxis == GridFillAxis::RowsFirst)
    {
        // Counts only the lines in use, so alignment works on the occupied block and not the whole
        // capacity. Five children with room for 3 columns and 4 rows use 3 columns and 2 rows.
        cellsPerLine = std::max(1, columns);
        usedColumns = ClampInt(columns, 1, n);
        usedRows = ClampInt(rows, 1, CeilToInt(n / static_cast<float>(cellsPerLine)));
    }
    else
    {
        // The same with the roles swapped: five children with room for 4 rows and 3 columns fill 4
        // rows and use 2 columns.
        cellsPerLine = std::max(1, rows);
        usedRows = ClampInt(rows, 1, n);
        usedColumns = ClampInt(columns, 1, CeilToInt(n / static_cast<float>(cellsPerLine)));
    }
    // One gap fewer than cells on each axis, and no padding, since AlignedStart adds it: 3 columns
    // of 100 with spacing 10 need 320.
    const Vector2 required(usedColumns * m_CellSize.x + (usedColumns - 1) * m_Spacing.x, usedRows * m_CellSize.y + (usedRows - 1) * m_Spacing.y);
    const Vector2 start(AlignedStart(0, required.x), AlignedStart(1, required.y));
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t column, row;
        if (m_StartAxis == GridFillAxis::RowsFirst)
        {
            // With 3 cells per line, child 4 lands in column 1 of row 1, both counted from 0.
            column = i % cellsPerLine;
            row = i / cellsPerLine;
        }
        else
        {
            column = i / cellsPerLine;
            row = i % cellsPerLine;
        }
        // Mirrors within the used block, so a partly filled last line begins at the chosen
        // corner's side: with 3 columns in use, column 0 becomes 2.
        if (cornerX == 1)
            column = usedColumns - 1 - column;
        if (cornerY == 1)
            row = usedRows - 1 - row;
        PlaceChild(children->At(i), 0, start.x + (m_CellSize.x + m_Spacing.x) * column, m_CellSize.x);
        PlaceChild(children->At(i), 1, start.y + (m_CellSize.y + m_Spacing.y) * row, m_CellSize.y);
    }
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

// The two abstract bases have no menu entry, since only the concrete groups can be added to an
// object.
VANTIX_DEFINE(LayoutGroup, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "LayoutGroup", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(LinearLayoutGroup, LayoutGroup, "ZavelEngine.UI.dll", "ZavelEngine.UI", "LinearLayoutGroup", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(HorizontalLayoutGroup, LinearLayoutGroup, "ZavelEngine.UI.dll", "ZavelEngine.UI", "HorizontalLayoutGroup", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Layout/Horizontal Layout Group", 150));
}
VANTIX_DEFINE(VerticalLayoutGroup, LinearLayoutGroup, "ZavelEngine.UI.dll", "ZavelEngine.UI", "VerticalLayoutGroup", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Layout/Vertical Layout Group", 151));
}
VANTIX_DEFINE(GridLayoutGroup, LayoutGroup, "ZavelEngine.UI.dll", "ZavelEngine.UI", "GridLayoutGroup", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Layout/Grid Layout Group", 152));
}
