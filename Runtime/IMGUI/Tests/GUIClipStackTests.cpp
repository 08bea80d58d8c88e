/*
 * Checks how GUIClipStack nests clip regions, rewrites an event's mouse position into the top
 * region's coordinates, and reports misuse. A test opens a frame with BeginFrame, which sets up a
 * root region, then pushes and pops, and closes with EndFrame, which compares the depth. The stack
 * changes the event it is given, so the same event has to go through the whole sequence. Reports
 * are checked by searching the log for parts of their messages. The last test covers the matrix
 * that maps a clip rectangle to texture coordinates.
 */
#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/Tests/IMGUITestSupport.h"

namespace
{
// Stack and event live in the fixture because their states belong together: ev.position holds the
// mouse relative to whatever region is on top.
class GUIClipStackTest : public IMGUITest
{
protected:
    GUIClipStack stack;
    GuiInputEvent ev = MakeEvent(kGUIMouseDown, Vector2f(50, 60));
};

struct PushCase
{
    const char* name;
    GUIRectf rect;
    GUIRectf physical;
    Vector2f scroll;
    Vector2f mouseLocal; // of the absolute mouse (50, 60)
    bool inside;
};

// Parent region at (0, 0, 100, 100) in screen space; the mouse is at (50, 60).
TEST_F(GUIClipStackTest, PushedRegionsAreCutByTheirParentAndKeepTheirOwnLocalOrigin)
{
    // In "left of parent" the region spans x -20 to 30 and is cut to 0 to 30, so 20 units are
    // hidden and the scroll is -20. The mouse is still measured from the uncut origin: 50 - (-20)
    // = 70. A region wholly outside keeps its position but gets width 0.
    const PushCase cases[] = {
        {"inside", GUIRectf(10, 20, 30, 30), GUIRectf(10, 20, 30, 30), Vector2f(), Vector2f(40, 40), false},
        {"left of parent", GUIRectf(-20, 0, 50, 50), GUIRectf(0, 0, 30, 50), Vector2f(-20, 0), Vector2f(70, 60), false},
        {"above parent", GUIRectf(40, -10, 30, 100), GUIRectf(40, 0, 30, 90), Vector2f(0, -10), Vector2f(10, 70), true},
        {"outside parent", GUIRectf(200, 0, 50, 50), GUIRectf(200, 0, 0, 50), Vector2f(), Vector2f(-150, 60), false},
    };
    for (const PushCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        stack.BeginFrame(ev);
        stack.Push(ev, GUIRectf(0, 0, 100, 100), Vector2f(), Vector2f());
        stack.Push(ev, c.rect, Vector2f(), Vector2f());
        // Refers to the stack's own top entry, so it is read before the pops below.
        const ClipRegion& top = *stack.GetTop();
        EXPECT_EQ(top.physicalRect, c.physical);
        EXPECT_EQ(top.scrollOffset.x, c.scroll.x);
        EXPECT_EQ(top.scrollOffset.y, c.scroll.y);
        EXPECT_EQ(ev.position.x, c.mouseLocal.x);
        EXPECT_EQ(ev.position.y, c.mouseLocal.y);
        EXPECT_EQ(stack.IsMouseInsideClip(), c.inside);
        // The visible rectangle is the region in its own local coordinates.
        EXPECT_EQ(stack.GetVisibleRect(), GUIRectf(-c.scroll.x, -c.scroll.y, c.physical.width, c.physical.height));
        // Two pops match the two pushes; they also bring the mouse back to the root's coordinates,
        // which the next case and the check after the loop depend on.
        stack.Pop(ev);
        stack.Pop(ev);
        stack.EndFrame(ev);
    }
    EXPECT_EQ(ev.position.x, 50.0f);
    // The balance and misuse messages contain "GUI", so this shows that the balanced frames logged
    // none of them.
    EXPECT_FALSE(LogContains("GUI"));
}

TEST_F(GUIClipStackTest, LocalMouseEqualsAbsoluteAfterBeginFrameAndDeltaFollowsUnlessScrollWheel)
{
    ev.delta = Vector2f(5, 5);
    stack.BeginFrame(ev);
    EXPECT_EQ(ev.position.x, 50.0f);
    EXPECT_EQ(ev.position.y, 60.0f);
    EXPECT_TRUE(stack.IsMouseInsideClip());

    Matrix4x4f scale;
    // Doubling the scale halves local coordinates: the mouse at 50 becomes 25 and the delta of 5
    // becomes 2.5.
    scale.SetScale(Vector3f(2, 2, 1));
    stack.SetMatrix(ev, scale);
    EXPECT_EQ(ev.position.x, 25.0f);
    EXPECT_EQ(ev.delta.x, 2.5f); // re-expressed in the scaled coordinates

    GuiInputEvent wheel = MakeEvent(kGUIScrollWheel, Vector2f(50, 60));
    // A wheel event's delta is a scroll amount and not a mouse movement, so pushing and popping an
    // offset region must leave it at 3.
    wheel.delta = Vector2f(0, 3);
    stack.BeginFrame(wheel);
    stack.Push(wheel, GUIRectf(10, 10, 50, 50), Vector2f(), Vector2f());
    stack.Pop(wheel);
    EXPECT_EQ(wheel.delta.y, 3.0f);
}

TEST_F(GUIClipStackTest, MisuseIsReportedAndLeavesTheStackUsable)
{
    stack.BeginFrame(ev);
    // Only the root is on the stack here. The pop is refused with a message and the depth stays 1.
    stack.Pop(ev);
    EXPECT_TRUE(LogContains("Invalid GUIClip stack popping"));
    EXPECT_EQ(stack.GetDepth(), 1u);

    Matrix4x4f flat;
    // A zero z scale cannot be inverted, so the stack keeps the matrix it had, with 1 on the z
    // diagonal.
    flat.SetScale(Vector3f(1, 1, 0));
    stack.SetMatrix(ev, flat);
    EXPECT_TRUE(LogContains("Ignoring invalid matrix"));
    EXPECT_EQ(stack.GetMatrix().Get(2, 2), 1.0f);

    // Left unpopped on purpose: EndFrame reports it once, and the next BeginFrame starts again
    // from the root alone.
    stack.Push(ev, GUIRectf(0, 0, 10, 10), Vector2f(), Vector2f());
    stack.EndFrame(ev);
    EXPECT_EQ(LogCount("pushing more GUIClips"), 1);
    stack.BeginFrame(ev);
    EXPECT_EQ(stack.GetDepth(), 1u);

    // The first call closes the balanced frame; the second finds nothing left to close and
    // accounts for the single report.
    stack.EndFrame(ev);
    stack.EndFrame(ev);
    EXPECT_EQ(LogCount("popping more GUIClips"), 1);

    // No BeginFrame ran on this stack, so there is no parent to place the region in.
    GUIClipStack empty;
    empty.Push(ev, GUIRectf(0, 0, 10, 10), Vector2f(), Vector2f());
    EXPECT_TRUE(LogContains("GUIClip pushing empty stack not allowed."));
}

TEST_F(GUIClipStackTest, UsedAndIgnoredEventsNeverReportBalance)
{
    for (int type : {kGUIUsed, kGUIIgnore})
    {
        GuiInputEvent e = MakeEvent(kGUIRepaint);
        stack.BeginFrame(e);
        stack.Push(e, GUIRectf(0, 0, 10, 10), Vector2f(), Vector2f());
        // The region is still pushed when the type changes, which would be reported for another
        // type. "GUIClips" occurs in both balance messages, so the check covers either direction.
        e.type = type;
        stack.EndFrame(e);
    }
    EXPECT_FALSE(LogContains("GUIClips"));
}

TEST_F(GUIClipStackTest, ClipTextureMatrixMapsTheRectangleOntoTheInnerTexels)
{
    const GUIRectf r(10, 20, 70, 35);
    // The rectangle's edges land one sixteenth in from the texture's edges, leaving a span of
    // 14/16 = 0.875.
    const Matrix4x4f m = CalculateGUIClipTextureMatrix(r);
    const Vector3f low = m.MultiplyPoint3(Vector3f(r.x, r.y, 0));
    const Vector3f high = m.MultiplyPoint3(Vector3f(r.x + r.width, r.y + r.height, 0));
    EXPECT_FLOAT_EQ(low.x, 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(low.y, 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(high.x, 15.0f / 16.0f);
    EXPECT_FLOAT_EQ(high.y, 15.0f / 16.0f);
    // The scale divides by the width, so an empty rectangle gives infinity.
    EXPECT_TRUE(std::isinf(CalculateGUIClipTextureMatrix(GUIRectf(0, 0, 0, 5)).Get(0, 0)));

    // A repaint frame puts the visible rectangle's matrix on the device.
    GuiInputEvent repaint = MakeEvent(kGUIRepaint);
    stack.BeginFrame(repaint);
    stack.Push(repaint, GUIRectf(10, 20, 70, 35), Vector2f(), Vector2f());
    const Matrix4x4f& onDevice = GetGfxDevice().GetBuiltinParamValues().matrices[kGUIClipTextureMatrixIndex];
    // The visible rectangle is local and starts at (0, 0), so the offset is the bare 1/16 even
    // though the region was pushed at (10, 20).
    EXPECT_FLOAT_EQ(onDevice.Get(0, 0), 0.875f / 70.0f);
    EXPECT_FLOAT_EQ(onDevice.Get(0, 3), 0.0625f);
}
} // namespace
