// Layout over real rect transforms: size queries, layout roots and pooled requests, the linear and
// grid groups, the layout element and the two fitters.
#include <gtest/gtest.h>

#include <limits>

#include "Managed/ZavelEngine.UI/Layout/LayoutFitters.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Tests/UITestSupport.h"
#include "Runtime/Objects/Transform.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using RectRef = Vantix::Ref<ZavelEngine::RectTransform>;
using ZavelEngine::Vector2;
using Vantix::Ref;

namespace UITest
{
// A size provider with fixed answers (negative: no opinion), standing in for a graphic.
struct Sized : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Sized);
    VANTIX_IMPLEMENTS(ILayoutSizeProvider);
    // Each field starts at -1, so a fresh provider takes no part in any query until a test sets
    // the one value it is about.
    VANTIX_FIELD(float, minW) = -1;
    VANTIX_FIELD(float, prefW) = -1;
    VANTIX_FIELD(float, flexW) = -1;
    VANTIX_FIELD(float, minH) = -1;
    VANTIX_FIELD(float, prefH) = -1;
    VANTIX_FIELD(float, flexH) = -1;
    VANTIX_FIELD(int32_t, priority) = 0;
    // Both input steps are empty because the answers are plain fields: a query made without a
    // rebuild reads the same values as one made after it.
    void ComputeHorizontalInput() {}
    void ComputeVerticalInput() {}
    float MinWidth() { return minW; }
    float PreferredWidth() { return prefW; }
    float FlexibleWidth() { return flexW; }
    float MinHeight() { return minH; }
    float PreferredHeight() { return prefH; }
    float FlexibleHeight() { return flexH; }
    int32_t LayoutPriority() { return priority; }
};
} // namespace UITest
VANTIX_DEFINE(UITest::Sized, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "Sized", Vantix::kTypePublic) {}

// The two measuring helpers report child edges from the parent's top left corner, so expected
// numbers read as offsets within the layout and not as positions around a pivot.
class LayoutTest : public UIFixture
{
protected:
    // sizeDelta is the size itself only while the anchors coincide on that axis. Once a test
    // stretches the anchors, it is added to the span between them.
    Zavel::GameObject* Box(const char* name, float w, float h, Zavel::GameObject* parent = nullptr)
    {
        Zavel::GameObject* go = MakeRect(name, parent);
        RectOf(go)->set_sizeDelta(Vector2(w, h));
        return go;
    }
    // Adds another provider on every call, so two calls on one object give two that compete. The
    // height fields stay at -1; a test that needs one sets it through the returned reference.
    Ref<Sized> Size(Zavel::GameObject* go, float minW, float prefW, float flexW = -1, int32_t priority = 0)
    {
        Ref<Sized> s = Add<Sized>(go);
        s->minW = minW;
        s->prefW = prefW;
        s->flexW = flexW;
        s->priority = priority;
        return s;
    }
    // Left edge and width of a child placed by a group (parent-space x from the left edge).
    float LeftOf(Zavel::GameObject* child, float parentWidth)
    {
        // The local position is that of the child's pivot, measured from the parent's pivot.
        // Adding half the parent width holds only for a parent with a centred pivot. For a 100
        // wide child with a centred pivot at x = -27.5 in a 300 wide parent: -27.5 + 150 - 50 =
        // 72.5.
        RectRef r = RectOf(child);
        return r->get_localPosition().x + parentWidth * 0.5f - r->get_rect().GetWidth() * r->get_pivot().x;
    }
    // Like LeftOf, but y grows upwards, so the child's top edge is subtracted from the parent's
    // and the result grows downwards. A top edge at y = -55 in a 330 high parent gives 165 + 55 =
    // 220. The parent's pivot has to be centred here too.
    float TopOf(Zavel::GameObject* child, float parentHeight)
    {
        RectRef r = RectOf(child);
        return parentHeight * 0.5f - (r->get_localPosition().y + r->get_rect().GetHeight() * (1 - r->get_pivot().y));
    }
};

TEST_F(LayoutTest, SizeQueryTakesTheHighestPriorityWithAnOpinionThenTheLargestValue)
{
    Zavel::GameObject* go = Box("go", 10, 10);
    // The larger value is given to the lower priority on purpose: 50 can beat 200 only through its
    // priority.
    Ref<Sized> high = Size(go, -1, 50, -1, 1);
    Ref<Sized> low = Size(go, -1, 200, -1, 0);
    EXPECT_FLOAT_EQ(LayoutSizeQuery::PreferredWidthOf(RectOf(go)), 50);
    // At equal priority neither provider overrules the other, and the larger preferred width, 200,
    // is the answer.
    high->priority = 0;
    EXPECT_FLOAT_EQ(LayoutSizeQuery::PreferredWidthOf(RectOf(go)), 200);
    high->priority = 1;
    high->prefW = -1; // no opinion: does not raise the bar
    low->prefW = 30;
    EXPECT_FLOAT_EQ(LayoutSizeQuery::PreferredWidthOf(RectOf(go)), 30);
    low->minW = 80; // preferred never below min
    EXPECT_FLOAT_EQ(LayoutSizeQuery::PreferredWidthOf(RectOf(go)), 80);
    // A disabled provider is not asked. The one still enabled has no opinion on width, so the
    // query falls back to 0.
    low->set_enabled(false);
    EXPECT_FLOAT_EQ(LayoutSizeQuery::PreferredWidthOf(RectOf(go)), 0);
    EXPECT_FLOAT_EQ(LayoutSizeQuery::FlexibleSizeOf(nullptr, 0), 0);
}

TEST_F(LayoutTest, MarkingFindsTheOutermostGroupAndQueuesOneRequestPerRoot)
{
    Zavel::GameObject* outer = Box("outer", 300, 300);
    Zavel::GameObject* middle = Box("middle", 100, 100, outer);
    Zavel::GameObject* inner = Box("inner", 100, 100, middle);
    Zavel::GameObject* leaf = Box("leaf", 10, 10, inner);
    Zavel::GameObject* sibling = Box("sibling", 10, 10, inner);
    Ref<VerticalLayoutGroup> outerGroup = Add<VerticalLayoutGroup>(outer);
    Add<VerticalLayoutGroup>(middle);
    Add<VerticalLayoutGroup>(inner);
    RebuildScheduler::ResetForTests(); // enabling the groups marked them
    // Taken as a base because the pool's count is shared between tests; the checks below compare
    // against it and not against 0.
    const int32_t before = LayoutRebuildRequest::PooledOutstanding();

    // The walk from the leaf passes the inner and middle groups and ends at the outer one. The
    // sibling's walk ends there as well, so both marks name one root and only one request stays
    // queued.
    LayoutRebuildRequest::MarkForRebuild(RectOf(leaf));
    LayoutRebuildRequest::MarkForRebuild(RectOf(sibling));
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 1);
    EXPECT_EQ(LayoutRebuildRequest::PooledOutstanding(), before + 1); // the refused twin went back

    // Nothing drives a loose rectangle; a disabled group breaks the chain.
    LayoutRebuildRequest::MarkForRebuild(RectOf(Box("loose", 10, 10)));
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 1);
    // From here on the test checks the pool's balance: whichever root a mark finds, its request
    // has to be back in the pool once the passes have run.
    outerGroup->set_enabled(false);
    RebuildScheduler::RunPasses();
    EXPECT_EQ(LayoutRebuildRequest::PooledOutstanding(), before);
    LayoutRebuildRequest::MarkForRebuild(RectOf(leaf));
    RebuildScheduler::RunPasses();
    EXPECT_EQ(LayoutRebuildRequest::PooledOutstanding(), before);
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0);
}

TEST_F(LayoutTest, RequestsAreEqualToAnythingWithTheirRootsHashAndNameTheRoot)
{
    RectRef leaf = RectOf(Box("leaf", 10, 10));
    RectRef other = RectOf(Box("other", 10, 10));
    Ref<LayoutRebuildRequest> request = Vantix::New<LayoutRebuildRequest>();
    request->Bind(leaf);
    // A separate object bound to the same rectangle, so its equality with the first request cannot
    // come from identity.
    Ref<LayoutRebuildRequest> twin = Vantix::New<LayoutRebuildRequest>();
    twin->Bind(leaf);
    Ref<LayoutRebuildRequest> stranger = Vantix::New<LayoutRebuildRequest>();
    stranger->Bind(other);

    EXPECT_TRUE(request->Equals(twin.As<::System::Object>()));
    EXPECT_TRUE(request->Equals(leaf.As<::System::Object>())); // the root itself has the same hash
    EXPECT_FALSE(request->Equals(stranger.As<::System::Object>()));
    EXPECT_FALSE(request->Equals(other.As<::System::Object>()));
    EXPECT_FALSE(request->Equals(nullptr));
    EXPECT_EQ(request->ToString()->ToUTF8(), "(Layout Rebuilder for) leaf (ZavelEngine.RectTransform)");
}

TEST_F(LayoutTest, HorizontalGroupAlignsAFixedBlockOrSharesTheSurplus)
{
    Zavel::GameObject* row = Box("row", 300, 100);
    Zavel::GameObject* a = Box("a", 10, 10, row);
    Zavel::GameObject* b = Box("b", 10, 10, row);
    // The minimum widths are 0, so at first the whole minimum of the row comes from padding and
    // spacing.
    Size(a, 0, 100);
    Size(b, 0, 50);
    Ref<HorizontalLayoutGroup> group = Add<HorizontalLayoutGroup>(row);
    group->SetPadding(Vantix::New<ZavelEngine::RectOffset>(10, 10, 0, 0));
    group->SetSpacing(5);
    group->SetExpandWidth(false);
    group->SetChildAlignment(1);

    LayoutRebuildRequest::RebuildImmediately(RectOf(row));
    // Minimum: 10 + 10 padding, 0 + 0 for the children and one gap of 5 make 25. Preferred: 20 +
    // 100 + 50 + 5 = 175.
    EXPECT_FLOAT_EQ(group->TotalMinSize(0), 25);
    EXPECT_FLOAT_EQ(group->TotalPreferredSize(0), 175);
    // The block is 175 wide in a row of 300. Half of the 125 left over is 62.5, and the left
    // padding of 10 puts the first child at 72.5. The second follows at 72.5 + 100 + 5 = 177.5.
    EXPECT_FLOAT_EQ(LeftOf(a, 300), 72.5f);
    EXPECT_FLOAT_EQ(RectOf(a)->get_rect().GetWidth(), 100);
    EXPECT_FLOAT_EQ(LeftOf(b, 300), 177.5f);

    // Expanding shares the surplus of 125 equally, 62.5 for each child: 100 + 62.5 and 50 + 62.5.
    // The children then fill the row from the padding on, so alignment has nothing left to move.
    // The second child lands on 177.5 again, now as 10 + 162.5 + 5.
    group->SetExpandWidth(true);
    LayoutRebuildRequest::RebuildImmediately(RectOf(row));
    EXPECT_FLOAT_EQ(LeftOf(a, 300), 10);
    EXPECT_FLOAT_EQ(RectOf(a)->get_rect().GetWidth(), 162.5f);
    EXPECT_FLOAT_EQ(LeftOf(b, 300), 177.5f);
    EXPECT_FLOAT_EQ(RectOf(b)->get_rect().GetWidth(), 112.5f);

    // Between min and preferred, children shrink together.
    Ref<Sized> sa = Vantix::Ref<Sized>(RectOf(a)->GetComponent<Sized>());
    // Raises the row's minimum to 50 + 0 + 20 + 5 = 75, which gives the two children different
    // ranges to shrink over.
    sa->minW = 50;
    group->SetExpandWidth(false);
    RectOf(row)->set_sizeDelta(Vector2(125, 100)); // half way from min 75 to preferred 175
    LayoutRebuildRequest::RebuildImmediately(RectOf(row));
    // At the half way point each child is half way between its own minimum and preferred width: 50
    // to 100 gives 75, 0 to 50 gives 25. With 20 padding and 5 spacing that fills the 125 exactly.
    EXPECT_FLOAT_EQ(RectOf(a)->get_rect().GetWidth(), 75);
    EXPECT_FLOAT_EQ(RectOf(b)->get_rect().GetWidth(), 25);
}

TEST_F(LayoutTest, ExcludedAndInactiveChildrenAreLeftOutAndSpacingIsNotCountedForOneChild)
{
    Zavel::GameObject* column = Box("column", 100, 300);
    Zavel::GameObject* shown = Box("shown", 10, 10, column);
    Zavel::GameObject* ignored = Box("ignored", 10, 10, column);
    MakeRect("hidden", column, false);
    Ref<LayoutElement> element = Add<LayoutElement>(ignored);
    element->SetIgnoreLayout(true);
    element->set_enabled(false); // a disabled element still excludes
    // The preferred width of 0 is deliberate: it makes the width checks below differ sharply, 0
    // when capped by it and 100 when expanded.
    Size(shown, 0, 0)->prefH = 40;
    Ref<VerticalLayoutGroup> group = Add<VerticalLayoutGroup>(column);
    group->SetSpacing(20);
    group->SetExpandWidth(false);
    LayoutRebuildRequest::RebuildImmediately(RectOf(column));
    EXPECT_EQ(group->GetChildren()->Count(), 1);
    // Spacing belongs between children. If the gap of 20 were counted once per child, this would
    // be 60.
    EXPECT_FLOAT_EQ(group->TotalPreferredSize(1), 40);
    // Across a vertical group: not flexible, so sized to the inner width but not above preferred.
    EXPECT_FLOAT_EQ(RectOf(shown)->get_rect().GetWidth(), 0);
    // Expanding makes the child flexible across the column, so its preferred width no longer caps
    // it and it takes the full inner width of 100.
    group->SetExpandWidth(true);
    LayoutRebuildRequest::RebuildImmediately(RectOf(column));
    EXPECT_FLOAT_EQ(RectOf(shown)->get_rect().GetWidth(), 100);
}

// A child with one excluding and one including exclusion component is laid out. A group marks
// itself for a value that changed, and for its own size only when no group above it sets that.
TEST_F(LayoutTest, GroupsMarkThemselvesOnlyForChangesTheyOwn)
{
    Zavel::GameObject* row = Box("row", 300, 100);
    Zavel::GameObject* column = Box("column", 50, 100, row);
    Ref<LayoutElement> excluding = Add<LayoutElement>(column);
    excluding->SetIgnoreLayout(true);
    Add<LayoutElement>(column); // says nothing: the child stays in
    Ref<HorizontalLayoutGroup> outer = Add<HorizontalLayoutGroup>(row);
    Ref<VerticalLayoutGroup> inner = Add<VerticalLayoutGroup>(column);
    outer->SetSpacing(8);
    // Works off what enabling the groups and setting the spacing queued. The counts below are
    // absolute, so each step has to start from an empty queue.
    RebuildScheduler::RunPasses();
    ASSERT_EQ(outer->GetChildren()->Count(), 1);
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0);
    EXPECT_FALSE(inner->IsRootGroup());
    EXPECT_TRUE(outer->IsRootGroup());

    outer->SetSpacing(8);
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0) << "the same spacing again";
    RectOf(column)->set_sizeDelta(Vector2(60, 100));
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0) << "a nested group's size is its parent's to set";
    RectOf(row)->set_sizeDelta(Vector2(320, 100));
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 1) << "a root group lays out its new size";
    // The queue must be emptied before the next change. A second request for the same root would
    // be refused as a twin, and a count of 1 would then prove nothing about the new spacing.
    RebuildScheduler::RunPasses();
    outer->SetSpacing(9);
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 1);
    RebuildScheduler::RunPasses();
}

TEST_F(LayoutTest, GridFillsFromItsCornerAlongItsAxis)
{
    Zavel::GameObject* grid = Box("grid", 330, 330);
    std::vector<Zavel::GameObject*> cells;
    for (int i = 0; i < 7; ++i)
        cells.push_back(Box(("cell" + std::to_string(i)).c_str(), 1, 1, grid));
    Ref<GridLayoutGroup> group = Add<GridLayoutGroup>(grid);
    group->SetSpacing(Vector2(10, 10));
    LayoutRebuildRequest::RebuildImmediately(RectOf(grid));
    // The cells become 100 wide whatever their own size of 1. Three of them with two gaps of 10
    // need 320 and fit into 330, so a row holds three: columns at 0, 110 and 220, and the seventh
    // cell opens the third row at 220.
    EXPECT_FLOAT_EQ(LeftOf(cells[0], 330), 0);
    EXPECT_FLOAT_EQ(LeftOf(cells[1], 330), 110);
    EXPECT_FLOAT_EQ(LeftOf(cells[2], 330), 220);
    EXPECT_FLOAT_EQ(LeftOf(cells[6], 330), 0);
    EXPECT_FLOAT_EQ(TopOf(cells[6], 330), 220);
    EXPECT_FLOAT_EQ(RectOf(cells[6])->get_rect().GetWidth(), 100);
    // The grid gives a negative flexible width, which means it has no opinion and does not ask for
    // surplus space.
    EXPECT_FLOAT_EQ(group->FlexibleWidth(), -1);

    group->SetStartCorner(GridCorner::BottomRight);
    LayoutRebuildRequest::RebuildImmediately(RectOf(grid));
    // Only the order inside the block is turned round. The 320 wide block itself stays at the
    // upper left, so the first cell lies at 220 and not flush with the grid's right and bottom
    // edges at 230.
    EXPECT_FLOAT_EQ(LeftOf(cells[0], 330), 220);
    EXPECT_FLOAT_EQ(TopOf(cells[0], 330), 220);

    // The setter raises a count below 1 to 1.
    group->SetFixedCount(0);
    EXPECT_EQ(group->GetFixedCount(), 1);
    group->SetCountRule(GridCountRule::FixedColumns);
    group->SetFixedCount(4);
    Box("cell7", 1, 1, grid);
    LayoutRebuildRequest::RebuildImmediately(RectOf(grid));
    EXPECT_FLOAT_EQ(group->TotalMinSize(1), 2 * 110 - 10); // 8 cells in 4 columns: 2 rows, not 3
    // A fixed column count does not look at the space there is: four columns ask for 430 although
    // the grid is only 330 wide.
    EXPECT_FLOAT_EQ(group->TotalPreferredSize(0), 4 * 110 - 10);
}

// Fixed rows filled columns first, and a fixed count below 1 in stored data (the setter never
// stores one) laid out as a single line.
TEST_F(LayoutTest, GridFixedRulesPlaceByTheirCountAndAStoredZeroCountsAsOne)
{
    Zavel::GameObject* grid = Box("grid", 330, 330);
    std::vector<Zavel::GameObject*> cells;
    for (int i = 0; i < 5; ++i)
        cells.push_back(Box(("cell" + std::to_string(i)).c_str(), 1, 1, grid));
    Ref<GridLayoutGroup> group = Add<GridLayoutGroup>(grid);
    group->SetCountRule(GridCountRule::FixedRows);
    group->SetFixedCount(3);
    group->SetFillAxis(GridFillAxis::ColumnsFirst);
    LayoutRebuildRequest::RebuildImmediately(RectOf(grid));
    // Columns fill first with three rows each, so cells 0 to 2 make the first column. Cell 4 goes
    // to column 4 / 3 = 1 and row 4 % 3 = 1. No spacing is set, so the steps are a plain 100.
    EXPECT_FLOAT_EQ(LeftOf(cells[2], 330), 0);
    EXPECT_FLOAT_EQ(TopOf(cells[2], 330), 200);
    EXPECT_FLOAT_EQ(LeftOf(cells[4], 330), 100);
    EXPECT_FLOAT_EQ(TopOf(cells[4], 330), 100);
    EXPECT_FLOAT_EQ(group->TotalPreferredSize(0), 200); // ceil(5 / 3 - 0.001) = 2 columns

    group->SetCountRule(GridCountRule::FixedColumns);
    group->SetFillAxis(GridFillAxis::RowsFirst);
    // Writes the field directly, as loaded data would, because the setter cannot produce this
    // value.
    group->m_ConstraintCount = 0;
    LayoutRebuildRequest::RebuildImmediately(RectOf(grid));
    // One column of five cells is 100 wide and 500 high, and the last cell starts at 400. The 330
    // high grid neither shrinks the cells nor wraps them.
    EXPECT_FLOAT_EQ(group->TotalPreferredSize(0), 100);
    EXPECT_FLOAT_EQ(group->TotalMinSize(1), 500);
    EXPECT_FLOAT_EQ(LeftOf(cells[4], 330), 0);
    EXPECT_FLOAT_EQ(TopOf(cells[4], 330), 400);
}

TEST_F(LayoutTest, LayoutElementOverridesByPriority)
{
    Zavel::GameObject* go = Box("text", 10, 10);
    Add<Sized>(go)->prefH = 80;
    Ref<LayoutElement> element = Add<LayoutElement>(go);
    element->SetPreferredHeight(40);
    // The smaller height wins, so the element's default priority must be above the provider's 0;
    // at equal priority the larger 80 would be taken.
    EXPECT_FLOAT_EQ(LayoutSizeQuery::PreferredHeightOf(RectOf(go)), 40);
    // A negative value withdraws the element's opinion, and the query falls through to the lower
    // priority.
    element->SetPreferredHeight(-1);
    EXPECT_FLOAT_EQ(LayoutSizeQuery::PreferredHeightOf(RectOf(go)), 80);
}

TEST_F(LayoutTest, ContentSizeFitterSetsOnlyItsFittedAxisUnderItsAnchors)
{
    Zavel::GameObject* parent = Box("parent", 200, 300);
    Zavel::GameObject* go = Box("content", 70, 10, parent);
    RectRef rect = RectOf(go);
    // The anchors span the parent's full height but meet at one point across its width, so
    // sizeDelta means an offset from 300 on y and a plain width on x.
    rect->set_anchorMin(Vector2(0.5f, 0));
    rect->set_anchorMax(Vector2(0.5f, 1));
    Add<Sized>(go)->prefH = 120;
    Ref<ContentSizeFitter> fitter = Add<ContentSizeFitter>(go);
    fitter->SetHeightFit(FitSize::Preferred);
    RebuildScheduler::RunPasses(); // the fitter's own object is its root
    // A height of 120 between anchors 300 apart needs 120 - 300 = -180. Writing 120 into sizeDelta
    // would give a height of 420. The width fit was left alone, so x keeps its 70.
    EXPECT_FLOAT_EQ(rect->get_sizeDelta().y, -180);
    EXPECT_FLOAT_EQ(rect->get_rect().GetHeight(), 120);
    EXPECT_FLOAT_EQ(rect->get_sizeDelta().x, 70);
}

TEST_F(LayoutTest, AspectRatioFitterAppliesAtOnce)
{
    Zavel::GameObject* parent = Box("parent", 200, 100);
    Zavel::GameObject* go = Box("image", 300, 10, parent);
    Ref<AspectRatioFitter> fitter = Add<AspectRatioFitter>(go);
    fitter->SetAspectRatio(2);
    fitter->SetFitMode(AspectFitMode::WidthDrivesHeight);
    // The ratio is width over height, 300 / 2 = 150. No passes are run in between: the setters
    // themselves resize the rectangle.
    EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetHeight(), 150);

    struct Case
    {
        AspectFitMode mode;
        // Expected sizes for ratio 1 in a 200 by 100 parent: covering needs a square on the longer
        // side, fitting inside one on the shorter side.
        float width, height;
    } cases[] = {{AspectFitMode::CoverParent, 200, 200}, {AspectFitMode::FitInsideParent, 100, 100}};
    fitter->SetAspectRatio(1);
    for (const Case& c : cases)
    {
        fitter->SetFitMode(c.mode);
        EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetWidth(), c.width) << static_cast<int>(c.mode);
        EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetHeight(), c.height) << static_cast<int>(c.mode);
    }
    fitter->SetFitMode(AspectFitMode::Off);
    // The parent modes leave the anchors stretched over the parent, and switching off does not put
    // them back. So -150 counts from the parent's width: 200 - 150 = 50.
    RectOf(go)->set_sizeDelta(Vector2(-150, -20));
    EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetWidth(), 50);
}

// A ratio from which no finite size follows, or a derived size past the float range, leaves the
// rectangle as it is: setting it would notify a change that applies the fitter again, without end
// (a size that is not a number never equals the last one).
TEST_F(LayoutTest, AspectRatioFitterKeepsTheSizeWhenNoneFollowsFromTheRatio)
{
    struct Case
    {
        const char* what;
        AspectFitMode mode;
        // The width is the box's size before fitting. 300 / 0 is infinite, and 3e37 / 1e-3 is
        // 3e40, above the largest float of about 3.4e38.
        float ratio, width;
    } cases[] = {
        {"ratio 0", AspectFitMode::WidthDrivesHeight, 0.0f, 300},
        {"ratio not a number", AspectFitMode::HeightDrivesWidth, std::numeric_limits<float>::quiet_NaN(), 300},
        {"ratio 0 covering the parent", AspectFitMode::CoverParent, 0.0f, 300},
        {"height past the float range", AspectFitMode::WidthDrivesHeight, 1e-3f, 3e37f},
    };
    const char* const kError = "no finite size follows";
    Zavel::GameObject* parent = Box("parent", 200, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The log runs on through all the cases and each case has its own fitter, so messages are
        // counted from here.
        const int errorsBefore = m_Log.Count(kError);
        Zavel::GameObject* go = Box("image", c.width, 10, parent);
        Ref<AspectRatioFitter> fitter = Add<AspectRatioFitter>(go);
        // The ratio is set before the mode, so the mode never applies with the fitter's default
        // ratio, which could resize the box before the check.
        fitter->SetAspectRatio(c.ratio);
        fitter->SetFitMode(c.mode);
        EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetHeight(), 10);
        // For the covering case this also shows that the anchors were left alone: stretched over
        // the 200 wide parent, the same sizeDelta would give 500.
        EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetWidth(), c.width);
        // Said once per fitter, however often it applies.
        RectOf(go)->set_sizeDelta(Vector2(c.width, 20));
        EXPECT_EQ(m_Log.Count(kError) - errorsBefore, 1);
        // A sound ratio applies again.
        fitter->SetFitMode(AspectFitMode::WidthDrivesHeight);
        fitter->SetAspectRatio(2);
        // The resize applies the fitter again, which replaces the height of 20 with 300 / 2 = 150.
        RectOf(go)->set_sizeDelta(Vector2(300, 20));
        EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetHeight(), 150);
    }
}

// Where the division gives a finite size it is used as it stands, a zero or negative ratio too.
TEST_F(LayoutTest, AspectRatioFitterDividesPlainlyWhereTheSizeIsFinite)
{
    struct Case
    {
        const char* what;
        AspectFitMode mode;
        // Expected sizes: 10 * 0 = 0 for the driven width; inside the parent the height stays at
        // 100 and the width is 100 * 0 = 0; the negative ratio gives 300 / -2 = -150.
        float ratio, width, height;
    } cases[] = {
        {"ratio 0, height drives width", AspectFitMode::HeightDrivesWidth, 0.0f, 0, 10},
        {"ratio 0 inside the parent", AspectFitMode::FitInsideParent, 0.0f, 0, 100},
        {"negative ratio", AspectFitMode::WidthDrivesHeight, -2.0f, 300, -150},
    };
    Zavel::GameObject* parent = Box("parent", 200, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Zavel::GameObject* go = Box("image", 300, 10, parent);
        Ref<AspectRatioFitter> fitter = Add<AspectRatioFitter>(go);
        fitter->SetAspectRatio(c.ratio);
        fitter->SetFitMode(c.mode);
        EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetWidth(), c.width);
        EXPECT_FLOAT_EQ(RectOf(go)->get_rect().GetHeight(), c.height);
    }
    // Checked once after the loop, so it covers all the cases: a zero or negative size is finite
    // and is not reported.
    EXPECT_EQ(m_Log.Count("no finite size follows"), 0);
}

TEST_F(LayoutTest, TheEnginesReapplyNoticeMarksTheLayoutForRebuild)
{
    Zavel::GameObject* row = Box("row", 300, 100);
    Add<HorizontalLayoutGroup>(row);
    // Clears the request left by enabling the group, so the one counted at the end can come only
    // from the engine's notice.
    RebuildScheduler::RunPasses();
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 0);
    ::RectTransform::AsRectTransform(row->GetTransformPtr())->SendReapplyDrivenProperties();
    EXPECT_EQ(RebuildScheduler::GetShared()->LayoutQueueCount(), 1);
}
