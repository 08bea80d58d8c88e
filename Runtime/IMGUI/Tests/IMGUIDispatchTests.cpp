/*
 * Pins down how IMGUI hands an event to its listeners: which of them run, in what order, with
 * which event type, and what state is left for the next event. The tests register listeners, send
 * events directly or through the input queue, and compare the journal or values captured in the
 * listener bodies. A journal entry reads name:layoutFlag:display:eventType, where type 0 is mouse
 * down, 4 key down, 7 repaint and 8 layout. Listeners stay registered until TearDown, so a test
 * silences an earlier one by clearing its onGUI.
 */
#include "Runtime/IMGUI/Tests/IMGUITestSupport.h"

namespace
{
const int kHint = 1234;

class IMGUIDispatchTest : public IMGUITest
{
protected:
    // Returns the event as the dispatch left it, so a test can tell from its type whether a
    // listener used it.
    GuiInputEvent Dispatch(int type, bool input = true, Vector2f position = Vector2f(), int display = 0)
    {
        GuiInputEvent e = MakeEvent(type, position, display);
        IMGUI::ProcessGUIEvent(e, input);
        return e;
    }
    GuiInputEvent Key(uint16_t character, int modifiers = 0)
    {
        GuiInputEvent e = MakeEvent(kGUIKeyDown);
        e.character = character;
        e.modifiers = modifiers;
        IMGUI::ProcessGUIEvent(e, true);
        return e;
    }
};

TEST_F(IMGUIDispatchTest, WithoutListenersEventsAreUntouched)
{
    const GuiInputEvent e = Dispatch(kGUIMouseDown, true, Vector2f(3, 4));
    EXPECT_EQ(e.type, kGUIMouseDown);
    EXPECT_FALSE(IMGUI::GetMouseOverGUI());
    EXPECT_EQ(IMGUI::GetGUIDisplay(), 0);
}

TEST_F(IMGUIDispatchTest, DirectListenersRunFirstAndOnceTheEventIsUsedTheRestAreSkipped)
{
    AddListener("layout");
    TestListener& a = AddListener("directA", [](DisplayGUIContext& c) { c.Event().type = kGUIUsed; });
    TestListener& b = AddListener("directB");
    // Clearing useLayout is what makes a listener direct: it gets layout flag 0 and no layout
    // event, and runs ahead of "layout" although that was registered earlier.
    a.useLayout = b.useLayout = false;

    const GuiInputEvent e = Dispatch(kGUIKeyDown);
    EXPECT_EQ(e.type, kGUIUsed);
    // The layout listener still lays out, but the used event does not reach it.
    const std::vector<std::string> expected = {"directA:0:0:4", "layout:1:0:8"};
    EXPECT_EQ(m_Journal, expected);
}

TEST_F(IMGUIDispatchTest, RepaintDrawsTheFirstRegisteredBehaviourLastAndInputStopsAtTheFirstUser)
{
    AddListener("first", [](DisplayGUIContext& c) {
        if (c.Event().type == kGUIMouseDown)
            c.Event().type = kGUIUsed;
    });
    AddListener("second");

    Dispatch(kGUIRepaint, false);
    // The layout pass goes in registration order, the repaint backwards, so "first" is painted
    // over "second". Input goes forwards again, so the behaviour on top is asked first.
    std::vector<std::string> expected = {"first:1:0:8", "second:1:0:8", "second:1:0:7", "first:1:0:7"};
    EXPECT_EQ(m_Journal, expected);

    m_Journal.clear();
    const GuiInputEvent e = Dispatch(kGUIMouseDown);
    EXPECT_EQ(e.type, kGUIUsed);
    expected = {"first:1:0:8", "second:1:0:8", "first:1:0:0"};
    EXPECT_EQ(m_Journal, expected);
    EXPECT_TRUE(IMGUI::GetMouseOverGUI());
}

TEST_F(IMGUIDispatchTest, DisplaysHaveTheirOwnKeyboardControlButShareTheHotControl)
{
    TestListener& onlyFirst = AddListener("d0");
    TestListener& both = AddListener("both");
    // The mask has one bit per display: 1 is display 0 alone, 2 is display 1 alone, and 3 is both.
    both.mask = 3;
    onlyFirst.mask = 1;

    Dispatch(kGUIRepaint, false, Vector2f(), 1);
    for (const std::string& call : m_Journal)
        EXPECT_EQ(call.rfind("both", 0), 0u) << call;

    // The hot control sits in the registry that all displays share, while keyboardControl sits in
    // each display's own context.
    IMGUI::GetControlRegistry().hotControl = 5;
    TestListener& setter = AddListener("setter", [](DisplayGUIContext& c) { c.keyboardControl = 42; });
    setter.mask = 2;
    Dispatch(kGUIKeyDown, true, Vector2f(), 1);
    Dispatch(kGUIRepaint, false, Vector2f(), 0);
    int seen0 = -1, seen1 = -1;
    AddListener("probe", [&](DisplayGUIContext& c) { (c.displayIndex == 0 ? seen0 : seen1) = c.keyboardControl; }).mask = 3;
    // Silenced so that it cannot write 42 again. What the probe reads on display 1 is then the
    // value left by the earlier key event.
    setter.onGUI = nullptr;
    Dispatch(kGUIRepaint, false, Vector2f(), 0);
    Dispatch(kGUIRepaint, false, Vector2f(), 1);
    EXPECT_EQ(seen0, 0);
    EXPECT_EQ(seen1, 42);
    EXPECT_EQ(IMGUI::GetControlRegistry().hotControl, 5);
}

TEST_F(IMGUIDispatchTest, AMouseDownNothingUsesDropsKeyboardFocus)
{
    int seen = -1;
    AddListener("setter", [](DisplayGUIContext& c) {
        // Acts on the key down alone, so the repaints and the mouse down below cannot set 9 again.
        if (c.Event().type == kGUIKeyDown)
            c.keyboardControl = 9;
    });
    Dispatch(kGUIKeyDown);
    AddListener("probe", [&](DisplayGUIContext& c) { seen = c.keyboardControl; });
    Dispatch(kGUIRepaint, false);
    EXPECT_EQ(seen, 9);
    // Neither listener uses this event, so the display's keyboard control falls from 9 to 0, which
    // the next repaint shows.
    Dispatch(kGUIMouseDown);
    Dispatch(kGUIRepaint, false);
    EXPECT_EQ(seen, 0);
}

TEST_F(IMGUIDispatchTest, ControlIdsAreStableWhileHintsRepeatInOrder)
{
    std::vector<int> ids;
    // The body runs twice per dispatch and takes two ids each time, so index 0 pairs with 2 and 1
    // with 3. A control has to get the same id in both passes, or state kept under that id would
    // go to another control.
    AddListener("controls", [&](DisplayGUIContext& c) {
        ids.push_back(IMGUI::GetControlID(c, kHint, 0));
        ids.push_back(IMGUI::GetControlID(c, kHint + 1, 0));
    });
    Dispatch(kGUIRepaint, false);
    ASSERT_EQ(ids.size(), 4u); // layout and repaint
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_EQ(ids[1], ids[3]);
    EXPECT_NE(ids[0], ids[1]);

    // Outside a pass every call takes a fresh id; on a used event the answer is -1.
    const int a = IMGUI::GetControlID(IMGUI::GetDisplayGUIContext(0), kHint, 0);
    EXPECT_EQ(IMGUI::GetControlID(IMGUI::GetDisplayGUIContext(0), kHint, 0), a + 1);
    ControlIdList list;
    DisplayGUIContext& c = IMGUI::GetDisplayGUIContext(0);
    // A pass opened by hand, to ask for an id while the event is already used. It needs the
    // matching EndGUIPass to bring guiDepth back to 0, and the list must outlive it.
    IMGUI::BeginGUIPass(c, &list);
    c.Event().type = kGUIUsed;
    EXPECT_EQ(IMGUI::GetControlID(c, kHint, 1), -1);
    IMGUI::EndGUIPass(c);
    EXPECT_EQ(c.guiDepth, 0);
}

// One set of controls and the Tab press sent to it. In focusTypes a 1 marks a control that Tab can
// reach, while 0 and 2 are passed over: from the third control of {1, 2, 1}, shift-tab goes to the
// first.
struct TabCase
{
    const char* name;
    std::vector<std::vector<int>> focusTypes; // per behaviour, per control
    int focusedBefore;                        // index into all controls in order, -1 none
    int modifiers;
    int expected;                             // index into all controls, -1 = none (0)
};

TEST_F(IMGUIDispatchTest, TabMovesKeyboardFocusAcrossBehaviours)
{
    const TabCase cases[] = {
        {"tab from none focuses the first keyboard control", {{0, 1}, {1}}, -1, 0, 1},
        {"shift-tab from none focuses the last", {{1}, {1, 0}}, -1, 1, 1},
        {"tab wraps to the next behaviour", {{1}, {0, 1}}, 0, 0, 2},
        {"shift-tab goes back within a behaviour", {{1, 2, 1}}, 2, 1, 0},
        {"a single control keeps focus", {{0, 1}}, 1, 0, 1},
        {"no keyboard controls", {{0, 2}}, -1, 0, -1},
    };
    for (const TabCase& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        // Each case needs an IMGUI without the previous case's listeners and focus. The fixture is
        // already set up on entry, so it is torn down first, and googletest's own TearDown then
        // matches the last SetUp.
        TearDown();
        SetUp();
        std::vector<int> ids;
        int seen = -1;
        for (size_t b = 0; b < tc.focusTypes.size(); ++b)
        {
            // Copied, and captured by value below, because the listener outlives this step of the
            // loop.
            const std::vector<int> types = tc.focusTypes[b];
            AddListener("b" + std::to_string(b), [&ids, &seen, types, b](DisplayGUIContext& c) {
                for (size_t i = 0; i < types.size(); ++i)
                {
                    const int id = IMGUI::GetControlID(c, kHint + int(i), types[i]);
                    if (c.Event().type == kGUIRepaint && b == 0 && i == 0)
                        ids.clear();
                    if (c.Event().type == kGUIRepaint)
                        ids.push_back(id);
                }
                seen = c.keyboardControl;
            });
        }
        Dispatch(kGUIRepaint, false);
        if (tc.focusedBefore >= 0)
        {
            const int target = ids[size_t(tc.focusedBefore)];
            AddListener("focus", [target](DisplayGUIContext& c) { c.keyboardControl = target; });
            Dispatch(kGUIRepaint, false);
            // Left active, this listener would put the focus back on its target in the next passes
            // and hide what Tab did.
            m_Listeners.back()->onGUI = nullptr;
        }
        // Character 9 is the tab, and modifier 1 stands for shift in the cases above.
        const GuiInputEvent e = Key(9, tc.modifiers);
        // Moving the focus does not use up the event: it comes back as a key down.
        EXPECT_EQ(e.type, kGUIKeyDown);
        Dispatch(kGUIRepaint, false);
        EXPECT_EQ(seen, tc.expected >= 0 ? ids[size_t(tc.expected)] : 0);
    }
}

TEST_F(IMGUIDispatchTest, InputQueueLosesUsedEventsAndNeverGivesMouseMoves)
{
    std::vector<int> types;
    AddListener("user", [&](DisplayGUIContext& c) {
        // Layout events are left out, so types lists just the queued events that reached the
        // listener.
        if (c.Event().type != kGUILayout)
            types.push_back(c.Event().type);
        if (c.Event().type == kGUIMouseDown)
            c.Event().type = kGUIUsed;
    });
    GUIEventManager& queue = GetGUIEventManager();
    queue.QueueEvent(MakeEvent(kGUIMouseMove, Vector2f(1, 1)));
    queue.QueueEvent(MakeEvent(kGUIMouseDown, Vector2f(2, 2)));
    queue.QueueEvent(MakeEvent(kGUIKeyUp, Vector2f(3, 3)));
    queue.QueueEvent(MakeEvent(kGUIMouseDown, Vector2f(4, 4), 1)); // display 1: nobody listens there
    IMGUI::ProcessGUIInputEvents();

    EXPECT_EQ(types, (std::vector<int>{kGUIMouseDown, kGUIKeyUp}));
    // Of the four events one is used and removed, 4 - 1 = 3. The mouse move stays although it was
    // never delivered, the key up because nobody used it, and the last because display 1 has no
    // listener.
    ASSERT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.At(0).type, kGUIMouseMove);
    EXPECT_EQ(queue.At(1).type, kGUIKeyUp);
    EXPECT_EQ(queue.At(2).displayIndex, 1);

    // The repaint of each display starts from its newest queued event's mouse position.
    Vector2f repaintMouse;
    AddListener("probe", [&](DisplayGUIContext& c) { repaintMouse = c.Event().position; });
    IMGUI::RepaintGUIForDisplay(0);
    // The key up at (3, 3) is the newest event of display 0. The one at (4, 4) is newer but
    // belongs to display 1.
    EXPECT_EQ(repaintMouse.x, 3.0f);
    queue.Clear();
    IMGUI::ProcessGUIInputEvents();
    IMGUI::RepaintGUIForDisplay(0);
    // With the queue empty there is no newer position, so the last known one is kept.
    EXPECT_EQ(repaintMouse.x, 3.0f);
}

TEST_F(IMGUIDispatchTest, AThrowingOnGUILeavesDepthAndClipBalancedForTheNext)
{
    int depthSeen = -1;
    size_t clipDepthSeen = 0;
    TestListener& bad = AddListener("bad", [](DisplayGUIContext& c) {
        c.clip.Push(c.Event(), GUIRectf(0, 0, 5, 5), Vector2f(), Vector2f());
    });
    // No C++ exception is involved: the listener's body runs, leaves its clip pushed, and then
    // reports a non-null exception pointer.
    bad.throws = true;
    AddListener("good", [&](DisplayGUIContext& c) {
        depthSeen = c.guiDepth;
        clipDepthSeen = c.clip.GetDepth();
    });
    Dispatch(kGUIRepaint, false);
    // One level of depth and one clip are what a pass has by itself. In the layout pass "bad" runs
    // before "good", so a leftover of its Push would show up here as a clip depth of 2.
    EXPECT_EQ(depthSeen, 1);
    EXPECT_EQ(clipDepthSeen, 1u);
    EXPECT_EQ(IMGUI::GetDisplayGUIContext(0).guiDepth, 0);
    EXPECT_FALSE(LogContains("GUIClips"));
}

TEST_F(IMGUIDispatchTest, EventTypesAreFilteredForDisabledGUIAndForTheHotControl)
{
    DisplayGUIContext& c = IMGUI::GetDisplayGUIContext(0);
    // A reference to the context's own event, so each change of ev.type below is what the filters
    // read.
    GuiInputEvent& ev = c.Event();
    ev = MakeEvent(kGUIMouseDown, Vector2f(50, 50));
    c.clip.BeginFrame(ev);
    c.clip.Push(ev, GUIRectf(0, 0, 10, 10), Vector2f(), Vector2f());
    EXPECT_EQ(IMGUI::GetFilteredEventType(ev), kGUIIgnore); // outside the clip
    // Filtering returns a type and leaves the event itself alone.
    EXPECT_EQ(ev.type, kGUIMouseDown);

    c.registry->hotControl = 77;
    // The hot control gets the mouse event although the pointer is outside the clip; any other
    // control is told to ignore it.
    EXPECT_EQ(IMGUI::GetEventTypeForControl(c, 77), kGUIMouseDown);
    EXPECT_EQ(IMGUI::GetEventTypeForControl(c, 78), kGUIIgnore);
    ev.type = kGUIKeyDown;
    c.keyboardControl = 78;
    // Keys follow keyboardControl instead, so 78 receives this one while 77 is still hot.
    EXPECT_EQ(IMGUI::GetEventTypeForControl(c, 78), kGUIKeyDown);

    // A disabled GUI must still lay out and draw, so repaint, layout and used pass through while
    // input turns into ignore.
    c.enabled = 0;
    const int cases[][2] = {{kGUIRepaint, kGUIRepaint}, {kGUILayout, kGUILayout}, {kGUIUsed, kGUIUsed},
                            {kGUIKeyDown, kGUIIgnore}, {kGUIMouseUp, kGUIIgnore}};
    for (const auto& tc : cases)
    {
        ev.type = tc[0];
        EXPECT_EQ(IMGUI::GetFilteredEventType(ev), tc[1]) << tc[0];
    }
    // Removes the clip pushed by hand above, since no pass is open here to do it.
    c.clip.Clear();
}
} // namespace
