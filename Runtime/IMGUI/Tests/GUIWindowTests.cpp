/*
 * Checks how modal windows live from frame to frame and take input, by calling GUIWindowSet from
 * listeners while whole events are dispatched through IMGUI. A script listener shows its windows
 * in the layout pass, and later events move one, stop showing it or send input past it. What the
 * listeners saw is kept in locals and compared after the dispatch returns, so each step builds on
 * the events sent before it.
 */
#include "Runtime/IMGUI/GUIWindows.h"
#include "Runtime/IMGUI/Tests/IMGUITestSupport.h"

namespace
{
class GUIWindowTest : public IMGUITest
{
protected:
    GUIRectf Show(DisplayGUIContext& c, int id, const GUIRectf& rect)
    {
        NativeGUIContent title;
        title.text = u"Title";
        return GUIWindowSet::ShowWindow(c, id, rect, nullptr, title, nullptr, nullptr, true, true);
    }
    void Frame(int type = kGUIRepaint)
    {
        GuiInputEvent e(0);
        e.type = type;
        IMGUI::ProcessGUIEvent(e, type != kGUIRepaint);
        // Dispatching may rewrite the event's type, so the final one is kept for the test to look
        // at.
        lastType = e.type;
    }
    int lastType = 0;
};

TEST_F(GUIWindowTest, AModalWindowKeepsItsRectangleUntilMovedAndDiesWhenNotShown)
{
    bool show = true;
    GUIRectf shown;
    const GUIRectf scriptRect(10, 10, 100, 80);
    AddListener("script", [&](DisplayGUIContext& c) {
        if (show && c.Event().type == kGUILayout)
            shown = Show(c, 5, scriptRect);
    });
    Frame();
    EXPECT_EQ(shown, scriptRect);
    DisplayGUIContext& c0 = IMGUI::GetDisplayGUIContext(0);

    // A move between frames: the next show returns the moved rectangle, the one after the script's.
    AddListener("mover", [&](DisplayGUIContext& c) {
        if (c.Event().type == kGUIKeyDown)
            GUIWindowSet::MoveWindow(c, 5, GUIRectf(1, 2, 3, 4));
    });
    // The key event has a layout pass of its own, so the script shows the window first and the
    // mover then moves it.
    Frame(kGUIKeyDown);
    Frame();
    EXPECT_EQ(shown, GUIRectf(1, 2, 3, 4));
    Frame();
    EXPECT_EQ(shown, scriptRect);

    show = false;
    Frame();
    int modalSeen = -1;
    AddListener("probe", [&](DisplayGUIContext& c) {
        modalSeen = c.windows != nullptr && c.windows->GetModal() != nullptr ? 1 : 0;
        if (c.windows != nullptr)
        {
            // With the window gone, asking for its id gives an empty rectangle.
            EXPECT_EQ(GUIWindowSet::GetWindowRect(c, 5), GUIRectf());
        }
    });
    Frame();
    EXPECT_EQ(modalSeen, 0);
    EXPECT_EQ(c0.windows, nullptr); // outside an event the set belongs to the display's persistent state
}

TEST_F(GUIWindowTest, OneModalWindowAtATimeAndItTakesThePointer)
{
    GUIRectf second;
    std::vector<int> seen;
    AddListener("script", [&](DisplayGUIContext& c) {
        if (c.Event().type == kGUILayout)
        {
            Show(c, 1, GUIRectf(0, 0, 10, 10));
            second = Show(c, 2, GUIRectf(5, 5, 20, 20));
        }
        else
            seen.push_back(c.Event().type);
    });
    Frame();
    EXPECT_EQ(second, GUIRectf(5, 5, 20, 20));
    EXPECT_TRUE(LogContains("You cannot show two modal windows at once"));

    seen.clear();
    Frame(kGUIMouseDown);
    Frame(kGUIKeyDown);
    // The modal window hides the mouse down from the script, which sees it as ignored, while the
    // key down still arrives unchanged.
    EXPECT_EQ(seen, (std::vector<int>{kGUIIgnore, kGUIKeyDown}));
    EXPECT_EQ(lastType, kGUIKeyDown);
    // While the modal window exists, the behaviours' controls show no hover.
    Frame();
    EXPECT_TRUE(IMGUI::GetControlRegistry().hoverAllowed); // the modal repaint allows it again
}
} // namespace
