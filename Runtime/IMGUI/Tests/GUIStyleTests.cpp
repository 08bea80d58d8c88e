/*
 * Exercises GUIStyle's measuring, content placement, cursor geometry, state choice and drawing,
 * and the button built on it. The fixture installs a text module with fixed 10 by 10 characters,
 * so expected sizes can be worked out by hand. Tables of cases drive the layout and size tests.
 * Tests that need a context use display 0's, which is not owned by the test, so changes such as
 * the enabled flag and the clip stack are undone at the end. The button test sends whole events
 * through the GUI's event processing.
 */
#include "Runtime/IMGUI/GUIText.h"
#include "Runtime/IMGUI/Tests/IMGUITestSupport.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
class GUIStyleTest : public IMGUITest
{
protected:
    void SetUp() override
    {
        IMGUITest::SetUp();
        // Has to follow the base SetUp and runs for each test, which also restores the text module
        // after a test that removes it.
        InstallFixedAdvanceGUIText(10.0f, 10.0f); // every character 10 x 10
    }
    DisplayGUIContext& Context() { return IMGUI::GetDisplayGUIContext(0); }
    NativeGUIContent Content(const char16_t* text, Texture2D* image = nullptr)
    {
        NativeGUIContent c;
        c.text = text;
        // Content refers to its image by instance ID, and 0 stands for no image.
        c.image = image != nullptr ? image->GetInstanceID() : 0;
        return c;
    }
};

struct LayoutCase
{
    const char* name;
    GUIRectf area;
    Vector2f image, text;
    int imagePosition, alignment;
    GUIRectf imageRect, textRect;
};

TEST_F(GUIStyleTest, ContentLayoutShrinksTheImageAndPlacesTextByAlignment)
{
    // First case: the text takes 20 of the 60 units, so the 100 x 50 image shrinks to 40 x 20 with
    // its proportions kept; the text follows after the gap at 41, centred at (20 - 10) / 2 = 5.
    // Second case: image and text are 50 high together, so they start at 25. Third case: the area
    // ends at (110, 60), which puts the 20 x 10 text at (90, 50).
    const LayoutCase cases[] = {
        {"image left shrinks, one-pixel gap", GUIRectf(0, 0, 60, 100), Vector2f(100, 50), Vector2f(20, 10), kImageLeft, 0,
         GUIRectf(0, 0, 40, 20), GUIRectf(41, 5, 20, 10)},
        {"image above, centred", GUIRectf(0, 0, 100, 100), Vector2f(40, 40), Vector2f(30, 10), kImageAbove, 4,
         GUIRectf(30, 25, 40, 40), GUIRectf(35, 65, 30, 10)},
        {"text only, lower right", GUIRectf(10, 10, 100, 50), Vector2f(40, 40), Vector2f(20, 10), kTextOnly, 8, GUIRectf(),
         GUIRectf(90, 50, 20, 10)},
        {"unknown layout places nothing", GUIRectf(0, 0, 100, 100), Vector2f(40, 40), Vector2f(20, 10), 7, 0, GUIRectf(),
         GUIRectf()},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const GUIContentLayout l = GUIStyle::LayoutContent(c.area, c.image, c.text, c.imagePosition, c.alignment, Vector2f());
        EXPECT_EQ(l.imageRect, c.imageRect);
        EXPECT_EQ(l.textRect, c.textRect);
    }
}

struct SizeCase
{
    const char* name;
    const char16_t* text;
    Vector2f image; // 0 = no image
    int imagePosition;
    float fixedWidth;
    Vector2f constraints;
    Vector2f expected; // padding (2, 3, 4, 5) included
};

TEST_F(GUIStyleTest, CalcSizeMeasuresTextImageAndConstraints)
{
    // The padding adds 2 + 3 = 5 across and 4 + 5 = 9 down, and the constraints limit the content
    // before it is added. With a width limit of 60, "ab" takes 20, the image becomes 40 x 20 and
    // the result is 65 x 29. With a height limit of 25, the text takes 10, the image becomes 15 x
    // 15, the text's 30 is the wider, and the result is 35 x 34.
    const SizeCase cases[] = {
        {"fixed width wins, height measured", u"abc", Vector2f(), kImageLeft, 50, Vector2f(), Vector2f(50, 19)},
        {"empty content is one line high", u"", Vector2f(), kImageLeft, 0, Vector2f(), Vector2f(5, 19)},
        {"image left, width limited", u"ab", Vector2f(100, 50), kImageLeft, 0, Vector2f(60, 0), Vector2f(65, 29)},
        {"image above, height limited", u"abc", Vector2f(40, 40), kImageAbove, 0, Vector2f(0, 25), Vector2f(35, 34)},
        {"image only ignores constraints", u"abc", Vector2f(40, 40), kImageOnly, 0, Vector2f(10, 10), Vector2f(45, 49)},
    };
    for (const SizeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUIStyle style;
        style.offsets[kStylePadding] = RectOffset{2, 3, 4, 5};
        style.imagePosition = c.imagePosition;
        // A fixed width includes the padding: the first case expects exactly 50, not 55.
        style.fixedWidth = c.fixedWidth;
        Texture2D* image = c.image.x > 0 ? MakeTexture(int(c.image.x), int(c.image.y)) : nullptr;
        const Vector2f size = style.CalcSizeWithConstraints(Context(), Content(c.text, image), c.constraints);
        EXPECT_FLOAT_EQ(size.x, c.expected.x);
        EXPECT_FLOAT_EQ(size.y, c.expected.y);
    }
}

TEST_F(GUIStyleTest, MinMaxWidthHeightAndLineHeight)
{
    GUIStyle style;
    const NativeGUIContent twenty = Content(u"abcdefghijklmnopqrst");
    float minW = 0, maxW = 0;
    style.CalcMinMaxWidth(Context(), twenty, minW, maxW);
    EXPECT_EQ(minW, 200.0f);
    EXPECT_EQ(maxW, 200.0f);
    // Wrapping lowers the minimum to 32, while the maximum stays the unwrapped 20 x 10.
    style.wordWrap = true;
    style.CalcMinMaxWidth(Context(), twenty, minW, maxW);
    EXPECT_EQ(minW, 32.0f);
    EXPECT_EQ(maxW, 200.0f);
    // Wrapped at 55: five characters a line, four lines.
    EXPECT_EQ(style.CalcHeight(Context(), twenty, 55.0f), 40.0f);

    EXPECT_EQ(style.GetLineHeight(), 10.0f);
    // The line height scales with the font size from 10 at size 16, so size 32 gives 20.
    style.fontSize = 32;
    EXPECT_EQ(style.GetLineHeight(), 20.0f);
    style.fontSize = 5000; // capped at 500
    EXPECT_EQ(style.GetLineHeight(), 500.0f * 10.0f / 16.0f);

    // Without a text module nothing measures.
    SetGUITextFunctions(nullptr);
    // maxW still holds 200 from the earlier call, so the zero shows that the outputs are written
    // even when nothing can be measured.
    style.CalcMinMaxWidth(Context(), twenty, minW, maxW);
    EXPECT_EQ(maxW, 0.0f);
    EXPECT_EQ(style.GetLineHeight(), 0.0f);
}

TEST_F(GUIStyleTest, CursorGeometryUsesPaddingAndOffsets)
{
    GUIStyle style;
    style.offsets[kStylePadding] = RectOffset{4, 0, 2, 0};
    style.contentOffset = Vector2f(1, 1);
    const GUIRectf position(100, 50, 200, 20);
    const NativeGUIContent text = Content(u"hello");
    // The caret before character 3 is at 100 + 4 padding + 3 x 10 + 1 content offset = 135, and y
    // is 50 + 2 + 1 = 53.
    const Vector2f p = style.GetCursorPixelPosition(Context(), position, text, 3);
    EXPECT_EQ(p.x, 100 + 4 + 30 + 1.0f);
    EXPECT_EQ(p.y, 50 + 2 + 1.0f);
    // Feeds the position back in; the padding and offset must be taken off again to arrive at the
    // same index.
    EXPECT_EQ(style.GetCursorStringIndex(Context(), position, text, p), 3);
    EXPECT_EQ(style.GetNumCharactersThatFitWithinWidth(u"hello", 34.0f), 3); // 34 - 4 padding
}

TEST_F(GUIStyleTest, AStateIsChosenOnlyWhenItHasABackground)
{
    GUIStyle style;
    DisplayGUIContext& c = Context();
    // The flags are hover, active, on and keyboard focus. Hover is set here, but with no
    // background for that state the normal one is used.
    EXPECT_EQ(&style.GetStateForDraw(c, true, false, false, false), &style.states[kStyleNormal]);

    style.states[kStyleHover].background = MakeTexture(4, 4)->GetInstanceID();
    style.states[kStyleActive].background = MakeTexture(4, 4)->GetInstanceID();
    style.states[kStyleOnNormal].background = MakeTexture(4, 4)->GetInstanceID();
    EXPECT_EQ(&style.GetStateForDraw(c, true, false, false, false), &style.states[kStyleHover]);
    EXPECT_EQ(&style.GetStateForDraw(c, true, true, false, false), &style.states[kStyleActive]);
    EXPECT_EQ(&style.GetStateForDraw(c, false, false, false, true), &style.states[kStyleHover]); // no focused image
    // Hover is set too, but the "on" hover state has no background, so the plain "on" state is
    // chosen.
    EXPECT_EQ(&style.GetStateForDraw(c, true, false, true, false), &style.states[kStyleOnNormal]);
    // A disabled context ignores hover and active even though both now have backgrounds.
    c.enabled = 0;
    EXPECT_EQ(&style.GetStateForDraw(c, true, true, false, false), &style.states[kStyleNormal]);
    // The context belongs to the display and outlives this test's local style, so the flag is put
    // back.
    c.enabled = 1;
}

TEST_F(GUIStyleTest, RowsEntirelyAboveTheVisibleAreaAreNotDrawn)
{
    DisplayGUIContext& c = Context();
    c.Event() = MakeEvent(kGUIRepaint);
    c.clip.BeginFrame(c.Event());
    // The visible area begins at local y 0. The first row spans -50 to -30 and lies wholly above
    // it; the second starts left of the area but overlaps it.
    c.clip.Push(c.Event(), GUIRectf(0, 100, 200, 100), Vector2f(), Vector2f());
    GUIStyle style;
    const NativeGUIContent text = Content(u"row");
    // The counter keeps running across draws, so the checks compare against its value here.
    const int before = GetFixedAdvanceGUITextDrawCount();
    style.Draw(c, GUIRectf(0, -50, 100, 20), text, false, false, false, false);
    EXPECT_EQ(GetFixedAdvanceGUITextDrawCount(), before);
    style.Draw(c, GUIRectf(-30, 10, 100, 20), text, false, false, false, false);
    EXPECT_EQ(GetFixedAdvanceGUITextDrawCount(), before + 1);
    // The pushed region was not popped and no EndFrame ran, so the display's stack is emptied
    // directly.
    c.clip.Clear();
}

TEST_F(GUIStyleTest, ButtonClicksOnReleaseInsideAfterAPressInsideOrOnSpaceWithFocus)
{
    GUIStyle style;
    const GUIRectf rect(0, 0, 50, 20);
    int clicks = 0;
    int buttonId = 0;
    // Runs for each event sent below, so the button sees the press and the release in separate
    // calls and must remember the press between them.
    AddListener("button", [&](DisplayGUIContext& c) {
        if (DoGUIButton(c, rect, NativeGUIContent(), style))
            ++clicks;
        // Control IDs are handed out in sequence, so asking for one right after the button reveals
        // the button's own. It is kept for the focus listener added later.
        buttonId = IMGUI::GetControlID(c, 1, 0) - 1; // the button's id is the one before
    });
    auto send = [](int type, Vector2f p, uint16_t character = 0) {
        GuiInputEvent e(0);
        e.type = type;
        e.position = p;
        e.character = character;
        // Processing changes the event in place; the returned type tells whether a control used
        // it.
        IMGUI::ProcessGUIEvent(e, true);
        return e.type;
    };
    EXPECT_EQ(send(kGUIMouseDown, Vector2f(10, 10)), kGUIUsed);
    EXPECT_EQ(send(kGUIMouseUp, Vector2f(20, 10)), kGUIUsed);
    EXPECT_EQ(clicks, 1);
    send(kGUIMouseDown, Vector2f(10, 10));
    send(kGUIMouseUp, Vector2f(80, 10)); // released outside
    EXPECT_EQ(clicks, 1);
    // The button did not take this press, so the release inside that follows has nothing to
    // complete and must not click.
    EXPECT_EQ(send(kGUIMouseDown, Vector2f(80, 10)), kGUIMouseDown); // pressed outside: not used
    send(kGUIMouseUp, Vector2f(10, 10));
    EXPECT_EQ(clicks, 1);
    // The press that ended outside must also have let go of the mouse, or the button would keep
    // capturing it.
    EXPECT_EQ(IMGUI::GetControlRegistry().hotControl, 0);

    // Character 32 is the space; a button without keyboard focus ignores it.
    send(kGUIKeyDown, Vector2f(), 32); // no keyboard focus
    EXPECT_EQ(clicks, 1);
    AddListener("focus", [&](DisplayGUIContext& c) { c.keyboardControl = buttonId; });
    // Carries no character, so it cannot click; it gives the focus listener a chance to run before
    // the space arrives.
    send(kGUIKeyDown, Vector2f(), 0);
    EXPECT_EQ(send(kGUIKeyDown, Vector2f(), 32), kGUIUsed);
    EXPECT_EQ(clicks, 2);
}
} // namespace
