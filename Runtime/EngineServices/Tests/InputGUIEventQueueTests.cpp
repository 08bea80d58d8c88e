/*
 * Drives the shared GUI event queue through adding, popping, erasing and searching. Events carry a
 * distinct x position where a test has to tell them apart. GetGUIEventManager returns the same
 * object on repeated calls, so the fixture empties it before and after each test; otherwise
 * leftover events would upset the counts.
 */
#include <gtest/gtest.h>

#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Tests/InputTestSupport.h"

using namespace input_test;

namespace
{
GuiInputEvent Event(int type, int display, float x = 0.0f)
{
    GuiInputEvent e(display);
    e.type = type;
    e.position = Vector2f(x, 0.0f);
    return e;
}

class InputGUIEventQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { GetGUIEventManager().Clear(); }
    void TearDown() override { GetGUIEventManager().Clear(); }
    GUIEventManager& queue = GetGUIEventManager();
};

TEST_F(InputGUIEventQueueTest, FreshRecordsAndDroppedTypes)
{
    GuiInputEvent fresh(3);
    EXPECT_EQ(fresh.type, GuiInputEvent::kNew);
    EXPECT_EQ(fresh.displayIndex, 3);
    EXPECT_EQ(fresh.clickCount, 0);
    EXPECT_TRUE(fresh.commandName.empty());

    queue.QueueEvent(fresh);
    // Both kNew and type 16 are dropped on entry, whereas kUsed below is still queued.
    queue.QueueEvent(Event(16, 0));
    EXPECT_EQ(queue.Count(), 0);
    queue.QueueEvent(Event(GuiInputEvent::kMouseDown, 0));
    queue.QueueEvent(Event(GuiInputEvent::kUsed, 0));
    EXPECT_EQ(queue.Count(), 2);
    EXPECT_EQ(&queue, &GetGUIEventManager());
}

TEST_F(InputGUIEventQueueTest, PopTakesTheOldestAndLeavesTheRecordAloneWhenEmpty)
{
    // Filled with recognisable values so that a failed pop that wrote to the record would show.
    GuiInputEvent out = Event(7, 5, 42.0f);
    EXPECT_FALSE(queue.PopFront(out));
    EXPECT_EQ(out.type, 7);
    EXPECT_EQ(out.position.x, 42.0f);

    GuiInputEvent named = Event(0, 1, 1.0f);
    named.commandName = "Copy";
    queue.QueueEvent(named);
    named.commandName = "Paste"; // the queue holds its own copy
    queue.QueueEvent(Event(1, 1, 2.0f));
    ASSERT_TRUE(queue.PopFront(out));
    EXPECT_EQ(out.position.x, 1.0f);
    EXPECT_EQ(out.commandName, "Copy");
    ASSERT_TRUE(queue.PopFront(out));
    EXPECT_EQ(out.position.x, 2.0f);
    EXPECT_TRUE(out.commandName.empty());
    EXPECT_EQ(queue.Count(), 0);
}

TEST_F(InputGUIEventQueueTest, EraseKeepsTheOrderOfTheRest)
{
    for (int i = 0; i < 5; ++i)
        queue.QueueEvent(Event(0, 0, float(i)));
    // As the immediate-mode GUI prunes: from the last to the first.
    queue.EraseAt(3);
    // Erasing slot 3 first leaves slot 1 in place; going front to back, the later index would have
    // to drop by one.
    queue.EraseAt(1);
    // Neither 9 nor -1 names a queued event, so the three left stay as they are.
    queue.EraseAt(9);
    queue.EraseAt(-1);
    ASSERT_EQ(queue.Count(), 3);
    const float expected[] = {0.0f, 2.0f, 4.0f};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(queue.At(i).position.x, expected[i]);

    LogCapture log;
    // With three events the last index is 2; index 3 logs and yields a blank record.
    GuiInputEvent& scratch = queue.At(3);
    EXPECT_EQ(scratch.type, GuiInputEvent::kNew);
    EXPECT_TRUE(log.Contains("out of range"));
}

TEST_F(InputGUIEventQueueTest, FindLastForDisplayGivesACopyThatOutlivesQueueChanges)
{
    queue.QueueEvent(Event(0, 3, 1.0f));
    queue.QueueEvent(Event(2, 1, 2.0f));
    queue.QueueEvent(Event(1, 3, 3.0f));
    queue.QueueEvent(Event(2, 0, 4.0f));

    GuiInputEvent found;
    // Two events match display 3, with x 1 and x 3; the later one wins.
    ASSERT_TRUE(queue.FindLastForDisplay(3, found));
    EXPECT_EQ(found.position.x, 3.0f);
    EXPECT_EQ(found.type, 1);
    EXPECT_FALSE(queue.FindLastForDisplay(7, found));
    EXPECT_EQ(found.position.x, 3.0f); // untouched when nothing matches

    // The event stays readable after the queue drops or rewrites its own copy.
    queue.EraseAt(2);
    queue.Clear();
    // Refilling with events for the same display would show through if the result still referred
    // to queue storage.
    for (int i = 0; i < 64; ++i)
        queue.QueueEvent(Event(3, 3, 100.0f + float(i)));
    EXPECT_EQ(found.position.x, 3.0f);
    EXPECT_EQ(found.type, 1);
    EXPECT_EQ(found.displayIndex, 3);
}
}
