// GUI content temporaries and the automatic layout groups, over the engine's own style records.
#include "Managed/ZavelEngine/IMGUI/GUILayoutGroup.h"
#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

#include <string>
#include <vector>

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace
{
// Builds small layout trees by hand, measures and places them, and compares the results with sums
// worked out beforehand; later tests run the same code through real GUI passes and the registered
// internal calls. The groups are driven in a fixed order: width measured, then placed, then height
// measured, then placed, because a height may depend on the width already given. The fixture adds
// no set-up of its own, so a test that needs the GUI module starts it and cleans it up itself.
class IMGUILayoutTests : public CoreApiFixture
{
protected:
    // A style that does not stretch, with the given margin.
    static Ref<ZE::GUIStyle> Style(int32_t left, int32_t right, int32_t top = 0, int32_t bottom = 0)
    {
        Ref<ZE::GUIStyle> s = ZE::GUIStyle::Create();
        ZE::StyleOffset m;
        m.left = left;
        m.right = right;
        m.top = top;
        m.bottom = bottom;
        s->set_margin(m);
        // A new style stretches in width, so this must be switched off: otherwise a box would take
        // a share of spare room and the expected positions would no longer be plain sums.
        s->set_stretchWidth(false);
        return s;
    }
    static Ref<ZE::GUILayoutElement> Box(float w, float h, Ref<ZE::GUIStyle> style)
    {
        // Minimum and maximum are the same on both axes, so the entry has no give of its own and
        // only a stretching style can make it wider.
        return ZE::GUILayoutElement::Create(w, w, h, h, style);
    }
    static Ref<ZE::GUILayoutGroup> Row()
    {
        Ref<ZE::GUILayoutGroup> g = ZE::GUILayoutGroup::Create();
        // A new group stacks vertically; clearing this flag is all that makes it a row.
        g->isVertical = false;
        return g;
    }
};

TEST_F(IMGUILayoutTests, ContentTemporariesAreSharedAndClearedBetweenPasses)
{
    Ref<ZE::GUIContent> a = ZE::GUIContent::Temp(Str("first"));
    // The copy has to be taken before the next Temp call, which writes its text into the same
    // shared object. `a` then reads "second" while the copy still reads "first".
    Ref<ZE::GUIContent> kept = ZE::GUIContent::Copy(a);
    Ref<ZE::GUIContent> b = ZE::GUIContent::Temp(Str("second"));
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(b->get_text()->ToUTF8(), "second");
    EXPECT_EQ(kept->get_text()->ToUTF8(), "first");
    // Clearing acts on the shared object itself, so `a`, still held here, loses its text. Code
    // that keeps content from one pass to the next needs a copy.
    ZE::GUIContent::ClearStaticCache();
    EXPECT_EQ(a->get_text().Get(), nullptr);
    EXPECT_EQ(a->get_tooltip()->ToUTF8(), "");
    EXPECT_EQ(ZE::GUIContent::none()->get_text()->ToUTF8(), "");
    EXPECT_EQ(RaisedClass([] { ZE::GUIContent::Copy(nullptr); }), "NullReferenceException");
}

// A control's state object stays while it is asked for with its own class, by template or by
// type object, and a request with another class replaces it.
TEST_F(IMGUILayoutTests, StateObjectsKeepTheirClassPerControl)
{
    // Wraps the runtime's type object for a class, the form in which the non-template overload is
    // told which class to make.
    auto typeOf = [](RtClass* k) { return Ref<System::Object>(reinterpret_cast<System::Object*>(rt_type_get_object(k))); };
    Ref<System::Object> first = ZE::GUIUtility::GetStateObject(typeOf(ClassOf<ZE::GUISettings>()), 17);
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_EQ(first->GetClass(), ClassOf<ZE::GUISettings>());
    EXPECT_TRUE(first.As<ZE::GUISettings>()->get_doubleClickSelectsWord()) << "made with its parameterless constructor";
    EXPECT_EQ(ZE::GUIUtility::GetStateObject(typeOf(ClassOf<ZE::GUISettings>()), 17).Get(), first.Get());
    EXPECT_EQ(ZE::GUIUtility::GetStateObject<ZE::GUISettings>(17).Get(), first.Get());
    // Control 17 has one slot, not one per class. Asking for GUIContent drops the GUISettings
    // object, so the later request for GUISettings makes a new one instead of finding the first
    // again.
    Ref<System::Object> other = ZE::GUIUtility::GetStateObject(typeOf(ClassOf<ZE::GUIContent>()), 17);
    EXPECT_NE(other.Get(), first.Get());
    EXPECT_EQ(other->GetClass(), ClassOf<ZE::GUIContent>());
    EXPECT_NE(ZE::GUIUtility::GetStateObject<ZE::GUISettings>(17).Get(), first.Get()) << "the first object was replaced";
    EXPECT_EQ(RaisedClass([] { ZE::GUIUtility::GetStateObject(nullptr, 17); }), "NullReferenceException");
    // State objects are kept statically between calls, so they are dropped here to keep control 17
    // from carrying one into another test.
    ZE::GUIUtility::ResetForTests();
}

TEST_F(IMGUILayoutTests, NeighbouringMarginsCollapseAndOuterOnesMoveToTheGroup)
{
    Ref<ZE::GUILayoutGroup> row = Row();
    Ref<ZE::GUILayoutElement> first = Box(50, 20, Style(2, 4));
    Ref<ZE::GUILayoutElement> second = Box(30, 20, Style(6, 3));
    row->Add(first);
    row->Add(second);
    // Between the two boxes only the larger of the facing margins counts, 6 rather than 4 + 6. The
    // left 2 and right 3 stay out of the width and are reported as the group's own margin, for its
    // parent to collapse in turn.
    row->CalcWidth();
    EXPECT_EQ(row->minWidth, 86.0f); // 50 + max(4, 6) + 30
    const ZE::StyleOffset outer = row->GetMargin();
    EXPECT_EQ(outer.left, 2);
    EXPECT_EQ(outer.right, 3);
    // Given exactly its minimum width, the row has nothing to share out. The first box starts at
    // the row's own 10, not moved by its left margin of 2, and the second at 10 + 50 + 6 = 66.
    row->SetHorizontal(10, 86);
    EXPECT_EQ(first->rect.m_XMin, 10.0f);
    EXPECT_EQ(second->rect.m_XMin, 66.0f);
    EXPECT_EQ(second->rect.m_Width, 30.0f);
}

TEST_F(IMGUILayoutTests, FlexibleSpacesShareExtraWidthAndPositionsRoundHalfToEven)
{
    auto space = [] {
        Ref<ZE::GUILayoutElement> s = ZE::GUILayoutElement::Create(0, 0, 0, 0, ZE::GUILayoutSpaceStyle());
        // Extra width is shared by weight. 10000 against the button's 1 lets the spaces take
        // nearly all of it without shutting the button out.
        s->stretchWidth = 10000;
        return s;
    };
    Ref<ZE::GUILayoutGroup> row = Row();
    Ref<ZE::GUILayoutElement> left = space(), right = space();
    Ref<ZE::GUIStyle> stretching = Style(0, 0);
    stretching->set_stretchWidth(true);
    // The box's maximum is 20, yet it ends up 21 wide: a stretching entry may grow past its
    // maximum when there is width to spare.
    Ref<ZE::GUILayoutElement> button = Box(20, 20, stretching);
    row->Add(left);
    row->Add(button);
    row->Add(right);
    row->CalcWidth();
    // 20020 less the button's 20 leaves 20000 to share over a total weight of 20001. Each space
    // gets about 9999.5 and the button about 1, so it grows to 20.99995. Positions and sizes are
    // rounded only when stored, which is why the button starts at 10000.
    row->SetHorizontal(0, 20020);
    EXPECT_EQ(left->rect.m_Width, right->rect.m_Width);
    EXPECT_EQ(left->rect.m_Width, 10000.0f); // 9999.5 rounds to even
    EXPECT_EQ(button->rect.m_Width, 21.0f);  // 20 and a 1/20001 share
    EXPECT_EQ(button->rect.m_XMin, 10000.0f);

    // Halves go to the even neighbour, so 2.5 goes down while 3.5 goes up. Rounding halves upward
    // would fail the first check. The last result may be negative zero, which compares equal to 0.
    EXPECT_EQ(ZE::GUILayoutRound(2.5f), 2.0f);
    EXPECT_EQ(ZE::GUILayoutRound(3.5f), 4.0f);
    EXPECT_EQ(ZE::GUILayoutRound(-0.5f), 0.0f);
}

TEST_F(IMGUILayoutTests, OptionsConstrainAnEntry)
{
    // Every case starts from limits 10 to 60 and a stretching style. A minimum of 80 passes the
    // maximum of 60 and pulls it up to 80, with stretching left on. A maximum of 5 pulls the
    // minimum of 10 down and, like a fixed width, turns stretching off.
    struct Case
    {
        const char* name;
        int32_t type;
        float value;
        float minW, maxW;
        int32_t stretch;
    } cases[] = {
        {"fixed width", ZE::GUILayoutOption::kFixedWidth, 40, 40, 40, 0},
        {"minimum above the maximum raises it", ZE::GUILayoutOption::kMinWidth, 80, 80, 80, 1},
        {"maximum below the minimum lowers it", ZE::GUILayoutOption::kMaxWidth, 5, 5, 5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto options = System::Array<Ref<ZE::GUILayoutOption>>::New(1);
        (*options)[0] = ZE::GUILayoutOption::Float(c.type, c.value);
        // Left with its default stretching, so a 0 in the results can only come from the option.
        Ref<ZE::GUIStyle> stretching = ZE::GUIStyle::Create();
        Ref<ZE::GUILayoutElement> e = ZE::GUILayoutElement::Create(10, 60, 0, 0, stretching, options);
        EXPECT_EQ(e->minWidth, c.minW);
        EXPECT_EQ(e->maxWidth, c.maxW);
        EXPECT_EQ(e->stretchWidth, c.stretch);
    }
    // Options only move the limits they name: inverted limits from the caller stay as given.
    auto stretch = System::Array<Ref<ZE::GUILayoutOption>>::New(1);
    (*stretch)[0] = ZE::GUILayoutOption::Int(ZE::GUILayoutOption::kStretchWidth, 1);
    Ref<ZE::GUILayoutElement> inverted = ZE::GUILayoutElement::Create(10, 5, 0, 0, ZE::GUIStyle::Create(), stretch);
    EXPECT_EQ(inverted->maxWidth, 5.0f);
    EXPECT_EQ(inverted->stretchWidth, 1);

    auto wrong = System::Array<Ref<ZE::GUILayoutOption>>::New(1);
    (*wrong)[0] = ZE::GUILayoutOption::Int(ZE::GUILayoutOption::kFixedWidth, 3);
    // A width option must hold a float. The integer 3 is refused, not converted, so the kind of
    // value matters as well as its size.
    EXPECT_EQ(RaisedClass([&] { ZE::GUILayoutElement::Create(0, 0, 0, 0, ZE::GUIStyle::Create(), wrong); }), "InvalidCastException");
    // With both a null style and a bad option the null error wins, which shows that the style is
    // read before the options are applied.
    EXPECT_EQ(RaisedClass([&] { ZE::GUILayoutElement::Create(0, 0, 0, 0, nullptr, wrong); }), "NullReferenceException");
}

// Across the stacking axis a vertical group counts its children's margins less the smallest outer
// ones, a horizontal group takes the children's heights bare; an option on the other axis makes a
// style-less group keep those outer margins as padding instead of passing them on.
TEST_F(IMGUILayoutTests, MarginsAcrossTheStackingAxisAndOptionsOfTheOtherAxis)
{
    Ref<ZE::GUILayoutGroup> row = Row();
    row->Add(ZE::GUILayoutElement::Create(10, 10, 20, 20, Style(0, 0, 2, 3)));
    row->Add(ZE::GUILayoutElement::Create(10, 10, 30, 30, Style(0, 0, 5, 1)));
    // The row is as high as its tallest child, max(20, 30), with no margins added. Its own top
    // margin is the smaller of 2 and 5, its bottom margin the smaller of 3 and 1.
    row->CalcHeight();
    EXPECT_EQ(row->minHeight, 30.0f);
    EXPECT_EQ(row->GetMargin().top, 2);
    EXPECT_EQ(row->GetMargin().bottom, 1);

    auto column = [&](ZE::GUILayoutOptions options) {
        Ref<ZE::GUILayoutGroup> g = ZE::GUILayoutGroup::Create();
        // The options go in before measuring, since they decide whether CalcWidth treats the outer
        // margins as margin or as padding.
        g->ApplyOptions(options);
        g->Add(Box(50, 10, Style(2, 4)));
        g->Add(Box(30, 10, Style(6, 3)));
        g->CalcWidth();
        return g;
    };
    // With its margins the first box needs 2 + 50 + 4 = 56 and the second 6 + 30 + 3 = 39. The
    // smallest left margin, 2, and the smallest right one, 3, are then taken off the 56 and handed
    // to the group.
    Ref<ZE::GUILayoutGroup> plain = column(nullptr);
    EXPECT_EQ(plain->minWidth, 51.0f); // max(50 + 6, 30 + 9) - (2 + 3)
    EXPECT_EQ(plain->GetMargin().left, 2);
    EXPECT_EQ(plain->GetMargin().right, 3);

    auto tall = System::Array<Ref<ZE::GUILayoutOption>>::New(1);
    (*tall)[0] = ZE::GUILayoutOption::Float(ZE::GUILayoutOption::kMinHeight, 100);
    // A minimum height says nothing about width, yet the width changes: the 2 and 3 now stay
    // inside as padding, so the full 56 remains and the group reports no side margins.
    Ref<ZE::GUILayoutGroup> optioned = column(tall);
    EXPECT_EQ(optioned->minWidth, 56.0f);
    EXPECT_EQ(optioned->GetMargin().left, 0);
    EXPECT_EQ(optioned->GetMargin().right, 0);
}

TEST_F(IMGUILayoutTests, AWrappedEntryWithAFixedHeightKeepsItWhateverItsWidth)
{
    auto fixed = System::Array<Ref<ZE::GUILayoutOption>>::New(1);
    (*fixed)[0] = ZE::GUILayoutOption::Float(ZE::GUILayoutOption::kFixedHeight, 40);
    Ref<ZE::GUIWrappedTextElement> e = ZE::GUIWrappedTextElement::Create(nullptr, ZE::GUIContent::Create(Str("a long fare")), fixed);
    for (float width : {10.0f, 500.0f})
    {
        // The width must be placed before the height is measured, as wrapped text gets its height
        // from its width. At 10 and at 500 the text would wrap differently, so equal heights show
        // that the option wins.
        e->SetHorizontal(0, width);
        e->CalcHeight();
        EXPECT_EQ(e->minHeight, 40.0f);
        EXPECT_EQ(e->maxHeight, 40.0f);
    }
}

TEST_F(IMGUILayoutTests, EmptyGroupsMeasureAsTheirPaddingAndGetNextStopsAtTheEnd)
{
    Ref<ZE::GUILayoutGroup> g = ZE::GUILayoutGroup::Create();
    Ref<ZE::GUIStyle> padded = ZE::GUIStyle::Create();
    ZE::StyleOffset p;
    p.left = 3;
    p.right = 4;
    p.top = 5;
    p.bottom = 6;
    padded->set_padding(p);
    g->set_style(padded);
    // Without entries only the padding is left: 3 + 4 = 7 across and 5 + 6 = 11 down, for the
    // maximum as well as the minimum.
    g->CalcWidth();
    g->CalcHeight();
    EXPECT_EQ(g->minWidth, 7.0f);
    EXPECT_EQ(g->maxHeight, 11.0f);
    // The group has no entry to hand out, so the very first request is already past the end and
    // raises instead of returning null.
    EXPECT_EQ(RaisedClass([&] { g->GetNext(); }), "ArgumentException");
}

TEST_F(IMGUILayoutTests, ScrollGroupsMayBeSmallerThanTheirContent)
{
    Ref<ZE::GUIScrollLayoutGroup> wide = ZE::GUIScrollLayoutGroup::Create();
    Ref<ZE::GUILayoutElement> content = Box(500, 20, Style(0, 0));
    wide->Add(content);
    wide->CalcWidth();
    // A scroll group asks for its content's width but at most 32, since the rest can be scrolled
    // to: 500 becomes 32 here, while the 20 of the narrow group below stays 20.
    EXPECT_EQ(wide->minWidth, 32.0f);
    // 300 is less than the 500 needed, so the bar is switched on and the content laid out over
    // 500. The group's own rectangle must still come back as 300, or it would overlap its
    // neighbours.
    wide->SetHorizontal(0, 300);
    EXPECT_TRUE(wide->needsHorizontalScrollbar);
    EXPECT_EQ(content->rect.m_Width, 500.0f);
    EXPECT_EQ(wide->rect.m_Width, 300.0f);
    EXPECT_EQ(wide->clientWidth, 500.0f);

    Ref<ZE::GUIScrollLayoutGroup> narrow = ZE::GUIScrollLayoutGroup::Create();
    narrow->Add(Box(20, 20, Style(0, 0)));
    narrow->CalcWidth();
    EXPECT_EQ(narrow->minWidth, 20.0f);
    narrow->SetHorizontal(0, 300);
    EXPECT_FALSE(narrow->needsHorizontalScrollbar);

    // Width options on the group win over the content's: the minimum stays, the maximum caps
    // and stops stretching.
    Ref<ZE::GUIScrollLayoutGroup> capped = ZE::GUIScrollLayoutGroup::Create();
    capped->Add(Box(200, 20, Style(0, 0)));
    // Set before measuring, as width options would be. CalcWidth keeps the content's own 200 apart
    // in calcMinWidth, so the 50 asked for does not hide how much room the content needs.
    capped->minWidth = 50;
    capped->maxWidth = 80;
    capped->stretchWidth = 1;
    capped->CalcWidth();
    EXPECT_EQ(capped->calcMinWidth, 200.0f);
    EXPECT_EQ(capped->minWidth, 50.0f);
    EXPECT_EQ(capped->maxWidth, 80.0f);
    EXPECT_EQ(capped->stretchWidth, 0);

    // Content taller than the group: the vertical bar's room comes off the content's width, and
    // the content is laid out at its full height while the group keeps its own size.
    Ref<ZE::GUIScrollLayoutGroup> tall = ZE::GUIScrollLayoutGroup::Create();
    Ref<ZE::GUIStyle> bar = Style(2, 0);
    bar->set_fixedWidth(15);
    tall->verticalScrollbar = bar;
    Ref<ZE::GUIStyle> stretching = Style(0, 0);
    stretching->set_stretchWidth(true);
    // The minimum of 20 leaves room to shrink, so losing the vertical bar's width does not bring
    // up a horizontal bar as well.
    Ref<ZE::GUILayoutElement> column = ZE::GUILayoutElement::Create(20, 400, 500, 500, stretching);
    tall->Add(column);
    tall->CalcWidth();
    // The heights are not known yet, so the content first gets the whole 300. The need for a
    // vertical bar only shows once the height is placed.
    tall->SetHorizontal(0, 300);
    EXPECT_EQ(column->rect.m_Width, 300.0f);
    tall->CalcHeight();
    EXPECT_EQ(tall->calcMinHeight, 500.0f);
    // 500 does not fit in 100, so the vertical bar takes its 15 plus its left margin of 2, and the
    // content is laid out again at 300 - 17 = 283. Placing the height can therefore change widths
    // that were already set.
    tall->SetVertical(0, 100);
    EXPECT_FALSE(tall->needsHorizontalScrollbar);
    EXPECT_EQ(tall->clientWidth, 283.0f);
    EXPECT_EQ(column->rect.m_Width, 283.0f);
    EXPECT_EQ(tall->rect.m_Width, 300.0f);
    EXPECT_EQ(column->rect.m_Height, 500.0f);
    EXPECT_EQ(tall->rect.m_Height, 100.0f);
    EXPECT_EQ(tall->clientHeight, 500.0f);
}
} // namespace

TEST_F(IMGUILayoutTests, DebugTextNestsEntriesAndAWrappedEntryWithoutStyleTakesTheEmptyOne)
{
    Ref<ZE::GUIWrappedTextElement> wrapped = ZE::GUIWrappedTextElement::Create(nullptr, ZE::GUIContent::Create(Str("fare")), nullptr);
    EXPECT_EQ(wrapped->get_style().Get(), ZE::GUIStyle::none().Get());
    Ref<ZE::GUILayoutGroup> inner = ZE::GUILayoutGroup::Create();
    inner->Add(wrapped);
    Ref<ZE::GUILayoutGroup> row = Row();
    row->Add(Box(10, 20, Style(0, 0)));
    row->Add(inner);

    std::vector<std::string> lines;
    std::string text = ObjectToString(reinterpret_cast<RtObject*>(row.Get()));
    // Splits the text at newlines. The loop also runs when `at` equals the size, so a newline at
    // the very end would add an empty seventh line and fail the count. For "a\nb" the starts are 0
    // and 2, and 4 ends the loop.
    for (size_t at = 0; at <= text.size();)
    {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // An assertion that stops the test, because the checks below index up to lines[5].
    ASSERT_EQ(lines.size(), 6u) << text;
    auto indentOf = [](const std::string& line) { return line.find_first_not_of(' '); };
    EXPECT_EQ(indentOf(lines[0]), 0u);
    EXPECT_NE(lines[0].find("GUILayoutGroup"), std::string::npos);
    EXPECT_NE(lines[0].find("child min height"), std::string::npos);
    EXPECT_EQ(indentOf(lines[1]), 4u);
    EXPECT_NE(lines[1].find("GUILayoutElement"), std::string::npos);
    EXPECT_NE(lines[1].find("W: 10-10"), std::string::npos) << lines[1];
    EXPECT_EQ(indentOf(lines[2]), 4u);
    EXPECT_NE(lines[2].find("GUILayoutGroup"), std::string::npos);
    EXPECT_EQ(indentOf(lines[3]), 8u);
    EXPECT_NE(lines[3].find("GUIWrappedTextElement"), std::string::npos);
    EXPECT_EQ(lines[4], "    }");
    EXPECT_EQ(lines[5], "}");
    // The indent is shared static state: a level left over from nesting would shift the text of
    // the next entry printed.
    EXPECT_EQ(ZE::GUILayoutElement::DebugIndent(), 0);
}

#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Runtime/IMGUI/IMGUIModule.h"

namespace
{
// A script's layout over two passes: the layout pass hands out dummies and arranges the tree at
// its end; the repaint takes the arranged rectangles back in the same order.
TEST_F(IMGUILayoutTests, LaterPassesTakeTheRectanglesTheLayoutPassArranged)
{
    IMGUI::Initialize();
    DisplayGUIContext& context = IMGUI::GetDisplayGUIContext(0);
    EXPECT_EQ(RaisedClass([] { ZE::GUILayout::Space(3); }), "ArgumentException"); // outside OnGUI
    ControlIdList ids;
    IMGUI::BeginGUIPass(context, &ids);
    ZE::Event::Internal_MakeMasterEventCurrent(0);
    Ref<ZE::Event> ev = ZE::Event::get_current();
    Ref<ZE::GUIStyle> plain = Style(0, 0);

    // Makes the same calls in the same order whatever the event type. Rectangles are matched to
    // requests by position alone, so a call made in only one of the passes would shift those after
    // it.
    auto pass = [&](int32_t type) {
        std::vector<ZE::Rect> rects;
        // The type is set before Begin so that the layout utility sees from the start whether it
        // is to build a new tree or go back over the arranged one. The 7 given to Begin identifies
        // the layout and is not an event type.
        ev->set_type(type);
        ZE::GUILayoutUtility::Begin(7);
        rects.push_back(ZE::GUILayoutUtility::GetRect(100, 20, plain, nullptr));
        ZE::GUILayout::Space(10);
        ZE::GUILayout::BeginHorizontal();
        rects.push_back(ZE::GUILayoutUtility::GetRect(30, 15, plain, nullptr));
        ZE::GUILayout::FlexibleSpace();
        rects.push_back(ZE::GUILayoutUtility::GetRect(30, 15, plain, nullptr));
        ZE::GUILayout::EndHorizontal();
        if (type == 8)
            ZE::GUILayoutUtility::Layout();
        return rects;
    };
    // Sizes are not settled until Layout runs at the end of this pass, so the rectangles handed
    // out are placeholders at 0, 0 and 1 by 1, not to be used for drawing.
    const std::vector<ZE::Rect> layout = pass(8);
    for (const ZE::Rect& r : layout)
        EXPECT_TRUE(r.m_XMin == 0 && r.m_YMin == 0 && r.m_Width == 1 && r.m_Height == 1);
    const std::vector<ZE::Rect> repaint = pass(7);
    EXPECT_EQ(pass(7)[1].m_YMin, 30.0f); // another pass without a new layout starts from the first entry again
    EXPECT_EQ(repaint[0].m_YMin, 0.0f);
    EXPECT_EQ(repaint[0].m_Height, 20.0f);
    EXPECT_EQ(repaint[1].m_YMin, 30.0f); // below the 10-point space
    EXPECT_EQ(repaint[2].m_YMin, 30.0f);
    EXPECT_EQ(repaint[1].m_Height, 15.0f);

    // A pass that asks for more than the layout pass did is stopped.
    ev->set_type(7);
    ZE::GUILayoutUtility::Begin(7);
    // The outer group holds three entries: the first rectangle, the space and the horizontal
    // group, whose two rectangles are its own. Three requests use these up and the fourth raises.
    for (int i = 0; i < 3; ++i)
        ZE::GUILayoutUtility::GetRect(1, 1, plain, nullptr);
    EXPECT_EQ(RaisedClass([&] { ZE::GUILayoutUtility::GetRect(1, 1, plain, nullptr); }), "ArgumentException");

    IMGUI::EndGUIPass(context);
    ZE::GUILayoutUtility::ResetForTests();
    ZE::Event::set_current(nullptr);
    IMGUI::Cleanup();
}
} // namespace

#include "Platform/Vantix/VantixInternalCalls.h"

namespace
{
// Finds a registered call by name and casts it to F. Nothing checks the signature, so F must match
// the registered function exactly.
template<class F> F Call(const char* name)
{
    const void* fn = Vantix::LookupInternalCall(name);
    EXPECT_NE(fn, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(fn));
}

// The style record's defaults and boolean setters, and the copy buffer, through the registered calls.
TEST_F(IMGUILayoutTests, StyleRecordsAndTheCopyBufferThroughTheInternalCalls)
{
    Ref<ZE::GUIStyle> s = ZE::GUIStyle::Create();
    auto getBool = [&](const char* name) { return Call<int32_t (*)(RtObject*)>(name)(reinterpret_cast<RtObject*>(s.Get())); };
    EXPECT_EQ(getBool("ZavelEngine.GUIStyle::get_richText"), 1);
    EXPECT_EQ(getBool("ZavelEngine.GUIStyle::get_stretchWidth"), 1);
    EXPECT_EQ(getBool("ZavelEngine.GUIStyle::get_stretchHeight"), 0);
    // Passes 2 on purpose: booleans cross this boundary as 32-bit integers, and the record must
    // store any non-zero value as 1.
    Call<void (*)(RtObject*, int32_t)>("ZavelEngine.GUIStyle::set_wordWrap")(reinterpret_cast<RtObject*>(s.Get()), 2);
    EXPECT_EQ(getBool("ZavelEngine.GUIStyle::get_wordWrap"), 1);
    EXPECT_TRUE(s->get_isHeightDependantOnWidth());

    Call<void (*)(RtObject*)>("ZavelEngine.GUIUtility::set_systemCopyBuffer")(reinterpret_cast<RtObject*>(Str("fare: 12").Get()));
    RtObject* copied = reinterpret_cast<RtObject*>(Call<RtString* (*)()>("ZavelEngine.GUIUtility::get_systemCopyBuffer")());
    EXPECT_EQ(reinterpret_cast<System::String*>(copied)->ToUTF8(), "fare: 12");

    // A cleared record is refused, not dereferenced.
    s->Finalize();
    EXPECT_EQ(s->m_Ptr, nullptr);
    EXPECT_EQ(RaisedClass([&] { getBool("ZavelEngine.GUIStyle::get_richText"); }), "NullReferenceException");
}
} // namespace

#include "Managed/ZavelEngine/IMGUI/GUI.h"

namespace
{
// The plain controls over the engine's GUI module: a button clicks on release inside after a
// press inside, and password text is masked only while drawing or pressing.
TEST_F(IMGUILayoutTests, PlainControlsRunInsideAGUIPass)
{
    EXPECT_EQ(RaisedClass([] { ZE::GUI::Label(ZE::Rect(0, 0, 10, 10), Str("x"), ZE::GUIStyle::none()); }), "ArgumentException");
    IMGUI::Initialize();
    DisplayGUIContext& context = IMGUI::GetDisplayGUIContext(0);
    ControlIdList ids;
    ZE::Event::Internal_MakeMasterEventCurrent(0);
    Ref<ZE::Event> ev = ZE::Event::get_current();
    // The event's own record, so that the type and position written through this reference are
    // what the controls read.
    GuiInputEvent& record = *static_cast<GuiInputEvent*>(ev->m_Ptr);
    Ref<ZE::GUIStyle> style = ZE::GUIStyle::Create();
    // Runs one whole GUI pass for one mouse event. The position is written before the clip frame
    // begins, as the clip works from the record it is given. `ids` lives outside the lambda
    // because the press and the release are separate passes that must reach the same button.
    auto click = [&](int32_t type, float x) {
        record.type = type;
        record.position = Vector2f(x, 5);
        context.clip.BeginFrame(record);
        IMGUI::BeginGUIPass(context, &ids);
        const bool clicked = ZE::GUI::Button(ZE::Rect(0, 0, 50, 20), ZE::GUIContent::Temp(Str("Go")), style);
        IMGUI::EndGUIPass(context);
        context.clip.EndFrame(record);
        return clicked;
    };
    // The button covers 0 to 50 across. A press alone reports nothing, and the release at 20
    // counts although the press was at 10. The second press is needed because the release ended
    // the first; its release at 90 is outside, so there is no click.
    EXPECT_FALSE(click(0, 10));
    EXPECT_TRUE(click(1, 20));
    EXPECT_FALSE(click(0, 10));
    EXPECT_FALSE(click(1, 90)); // released outside

    // Masking depends on the current event's type, so changing the record is enough and no pass is
    // opened. A repaint gets one mask character for each of the six letters, while layout gets the
    // text itself.
    record.type = 7;
    EXPECT_EQ(ZE::GUI::PasswordMaskText(Str("secret"), u'*')->ToUTF8(), "******");
    record.type = 8;
    EXPECT_EQ(ZE::GUI::PasswordMaskText(Str("secret"), u'*')->ToUTF8(), "secret");

    ZE::Event::set_current(nullptr);
    IMGUI::Cleanup();
}
} // namespace

#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"

namespace
{
// A negative stored blink speed is the platform's (a one-second on, one-second off cursor); zero
// and positive values are the skin's own.
TEST_F(IMGUILayoutTests, CursorFlashSpeedFallsBackToThePlatformOnlyWhenNegative)
{
    Ref<ZE::GUISettings> settings = New<ZE::GUISettings>();
    EXPECT_TRUE(settings->get_doubleClickSelectsWord());
    EXPECT_TRUE(settings->get_tripleClickSelectsLine());
    // Both -1 and -0.5 give 2, one second on plus one second off, so the sign alone decides and
    // the size of a negative value is ignored. Zero is a real setting and must not fall back.
    const struct
    {
        float stored, reported;
    } cases[] = {{-1, 2}, {-0.5f, 2}, {0, 0}, {0.75f, 0.75f}};
    for (const auto& c : cases)
    {
        settings->m_CursorFlashSpeed = c.stored;
        EXPECT_EQ(settings->get_cursorFlashSpeed(), c.reported) << c.stored;
    }
}
} // namespace
