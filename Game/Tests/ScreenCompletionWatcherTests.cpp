// The completion watcher opens the completion panel once every district is owned and the player
// has not acknowledged it, at most once while it lives, checking once a second.
#include "Game/Tests/ScreenTestSupport.h"
#include "Game/UI/Screens/CompletionWatcher.h"

using namespace Game;
using Vantix::Ref;

namespace
{
class CompletionWatcherTest : public ScreenTest::ScreenFixture
{
};
} // namespace

TEST_F(CompletionWatcherTest, OpensThePanelOnceForAWholeUnacknowledgedCity)
{
    const struct
    {
        const char* what;
        int owned; // of the four districts, in order
        bool acknowledged;
        int opened;
    } cases[] = {{"every district", 4, false, 1}, {"one missing", 3, false, 0}, {"already acknowledged", 4, true, 0}};
    const char* districts[] = {"market", "cathedral", "piers", "warehouses"};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.owned; ++i)
            Own(districts[i], 1);
        state->completionAcknowledged = c.acknowledged;
        Ref<CompletionWatcher> watcher = With<CompletionWatcher>("watcher");
        const int before = Fired(CompletionWatcher::kOpenTrigger);
        for (int second = 0; second < 3; ++second)
        {
            s_Now += 1000;
            Frame();
        }
        EXPECT_EQ(Fired(CompletionWatcher::kOpenTrigger) - before, c.opened);
        ZavelEngine::Object::DestroyImmediate(watcher->get_gameObject());
        state->districts->Clear();
    }
}

TEST_F(CompletionWatcherTest, ChecksOnceASecond)
{
    With<CompletionWatcher>("watcher");
    Frame(); // the first check: nothing owned yet
    for (const char* d : {"market", "cathedral", "piers", "warehouses"})
        Own(d, 1);
    s_Now += 900;
    Frame();
    EXPECT_EQ(Fired(CompletionWatcher::kOpenTrigger), 0) << "0.9 s after the last check";
    s_Now += 100;
    Frame();
    EXPECT_EQ(Fired(CompletionWatcher::kOpenTrigger), 1);
}
