// The delayed calls and the immediate destruction.
#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

namespace
{
// ---- delayed calls ----------------------------------------------------------------------------
struct CallRecord
{
    std::vector<std::string> log;
};
// The callbacks are plain functions, so they share this one record; SetUp empties it before each
// test.
CallRecord s_Record;
// The user pointer is read as a C string when the call finally runs. The tests pass string
// literals, which live long enough for that.
void RecordCall(Object*, void* user) { s_Record.log.push_back(std::string("run:") + static_cast<const char*>(user)); }
void RecordCleanup(void* user) { s_Record.log.push_back(std::string("clean:") + static_cast<const char*>(user)); }

class DelayedCallTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        s_Record.log.clear();
        // Sets the clock by hand to time 10.0 and frame 1, so due times in these tests are 10.0
        // plus the delay.
        SetManualDelayedCallTime(10.0, 1);
        m_Target = MakeGameObject("target");
    }
    void TearDown() override
    {
        SetManualDelayedCallTime(0.0, 0);
        // A test may leave calls waiting, as "fixed" does in the first one. Destroying the manager
        // keeps them from reaching the next test.
        if (Object* m = GetManagerRegistry().Get(kDelayedCallManagerSlot))
            Object::DestroyAndFree(m);
        ObjectModelTest::TearDown();
    }
    GameObject* m_Target = nullptr;
};

TEST_F(DelayedCallTest, DueCallsRunInOrderAndMissingObjectsOnlyCleanUp)
{
    DelayedCallManager& m = GetDelayedCallManager();
    InstanceID id = m_Target->GetInstanceID();
    // The calls are queued out of due order: "first" falls due at 10.5, "second" and "tie" both at
    // 11.0. Equal due times run in the order they were added.
    m.CallDelayed(&RecordCall, id, (void*)"second", &RecordCleanup, 2, 1.0f, 0);
    m.CallDelayed(&RecordCall, id, (void*)"first", &RecordCleanup, 2, 0.5f, 0);
    m.CallDelayed(&RecordCall, id, (void*)"tie", &RecordCleanup, 2, 1.0f, 0);
    m.CallDelayed(&RecordCall, id + 1000, (void*)"orphan", &RecordCleanup, 2, 0.0f, 0);
    // This call is due at once, but its mode 1 shares no bit with the 2 passed to Update, so it
    // stays queued.
    m.CallDelayed(&RecordCall, id, (void*)"fixed", &RecordCleanup, 1, 0.0f, 0);

    m.Update(2); // at 10.0 only the orphan is due; its object is gone
    EXPECT_EQ(s_Record.log, (std::vector<std::string>{"clean:orphan"}));
    s_Record.log.clear();
    // A call due exactly at the current time runs, so 11.0 is enough for the pair due at 11.0.
    SetManualDelayedCallTime(11.0, 2);
    m.Update(2);
    EXPECT_EQ(s_Record.log, (std::vector<std::string>{"run:first", "clean:first", "run:second", "clean:second", "run:tie",
                                                      "clean:tie"}));
    EXPECT_EQ(m.GetCallCount(), 1u); // mode 1 waits for a fixed-step pass
}

TEST_F(DelayedCallTest, CallsAddedDuringARunWaitForTheNextRun)
{
    DelayedCallManager& m = GetDelayedCallManager();
    InstanceID id = m_Target->GetInstanceID();
    static InstanceID s_ID;
    s_ID = id;
    // The inner call has no delay and is due immediately, yet has to wait. If the same run took
    // it, a callback that queues itself again without delay could keep Update from returning.
    m.CallDelayed([](Object*, void*) {
        s_Record.log.push_back("outer");
        GetDelayedCallManager().CallDelayed(&RecordCall, s_ID, (void*)"inner", nullptr, 2, 0.0f, 0);
    }, id, nullptr, nullptr, 2, 0.0f, 0);
    m.Update(2);
    EXPECT_EQ(s_Record.log, (std::vector<std::string>{"outer"}));
    m.Update(2);
    EXPECT_EQ(s_Record.log, (std::vector<std::string>{"outer", "run:inner"}));
}

TEST_F(DelayedCallTest, RepeatingCallsCatchUpOnePeriodPerRun)
{
    DelayedCallManager& m = GetDelayedCallManager();
    InstanceID id = m_Target->GetInstanceID();
    m.CallDelayed(&RecordCall, id, (void*)"tick", &RecordCleanup, 2, 0.0f, 0.1f);
    // The due times 10.0, 10.1, 10.2 and 10.3 have passed by 10.35, so four runs are owed and each
    // Update makes one of them.
    SetManualDelayedCallTime(10.35, 2);
    m.Update(2);
    EXPECT_EQ(s_Record.log.size(), 1u);
    m.Update(2);
    m.Update(2);
    m.Update(2);
    // Four entries after four runs also show that the cleanup is not called between repeats; it
    // comes when the call is cancelled.
    EXPECT_EQ(s_Record.log.size(), 4u);
    m.Update(2); // caught up: next due at 10.4
    EXPECT_EQ(s_Record.log.size(), 4u);
    // A null matcher accepts any user data, and the result is the number of calls removed.
    EXPECT_EQ(m.CancelCallDelayed(id, &RecordCall, nullptr, nullptr), 1);
    EXPECT_EQ(s_Record.log.back(), "clean:tick");

    // With another call due between its old and its next due time, the walk meets the
    // re-inserted copy after that call and runs it again in the same run.
    s_Record.log.clear();
    SetManualDelayedCallTime(20.0, 3);
    m.CallDelayed(&RecordCall, id, (void*)"tick", nullptr, 2, -0.35f, 0.1f); // due 19.65, behind
    m.CallDelayed(&RecordCall, id, (void*)"between", nullptr, 2, -0.3f, 0);  // due 19.7
    // The tick due at 19.65 goes back in at 19.75, behind "between" at 19.7, and so is met again.
    // Its second run moves it to 19.85, where it stays for a later Update.
    m.Update(2);
    EXPECT_EQ(s_Record.log, (std::vector<std::string>{"run:tick", "run:between", "run:tick"}));
    EXPECT_EQ(m.CancelCallDelayed(id, &RecordCall, nullptr, nullptr), 1);
}

TEST_F(DelayedCallTest, NextFrameModeAndCancellingTheNextCallFromACallback)
{
    DelayedCallManager& m = GetDelayedCallManager();
    InstanceID id = m_Target->GetInstanceID();
    // The negative delay makes this call overdue from the start, so what holds it back is bit 8,
    // which defers it to a later frame.
    m.CallDelayed(&RecordCall, id, (void*)"later", &RecordCleanup, 2 | 8, -1.0f, 0);
    m.Update(2);
    m.Update(2); // same frame
    EXPECT_TRUE(s_Record.log.empty());
    // The time stays at 10.0 and the frame alone moves from 1 to 2, which is enough to release the
    // call.
    SetManualDelayedCallTime(10.0, 2);

    static InstanceID s_ID;
    s_ID = id;
    m.CallDelayed([](Object*, void*) {
        s_Record.log.push_back("canceller");
        // The matcher compares text because equal literals need not share an address. It also
        // spares other calls that use RecordCall on the same object.
        GetDelayedCallManager().CancelCallDelayed(s_ID, &RecordCall, [](void* u, void*) {
            return std::string(static_cast<const char*>(u)) == "victim"; }, nullptr);
    }, id, nullptr, nullptr, 2, -0.5f, 0);
    // Due at 9.5 like the canceller and added after it, this is the entry the walk would take
    // next. Removing it must not leave the walk on a dead entry, and its cleanup still runs
    // although the call never does.
    m.CallDelayed(&RecordCall, id, (void*)"victim", &RecordCleanup, 2, -0.5f, 0);
    m.Update(2);
    EXPECT_EQ(s_Record.log, (std::vector<std::string>{"run:later", "clean:later", "canceller", "clean:victim"}));
    EXPECT_EQ(m.GetCallCount(), 0u);
}

TEST_F(DelayedCallTest, ClearAllRunsOnlyFlaggedCallbacksAndEveryCleanup)
{
    DelayedCallManager& m = GetDelayedCallManager();
    InstanceID id = m_Target->GetInstanceID();
    // Bit 64 makes ClearAll run the callback even though the call is not due until 15.0. Without
    // the bit, as for "plain", just the cleanup runs.
    m.CallDelayed(&RecordCall, id, (void*)"destroy", &RecordCleanup, 1 | 2 | 64, 5.0f, 0);
    m.CallDelayed(&RecordCall, id, (void*)"plain", &RecordCleanup, 2, 5.0f, 0);
    m.ClearAll();
    EXPECT_EQ(s_Record.log, (std::vector<std::string>{"run:destroy", "clean:destroy", "clean:plain"}));
}

// ---- immediate destruction ----------------------------------------------------------------------
TEST_F(ObjectModelTest, DestroyingAGameObjectTakesItsHierarchyAndDetachesIt)
{
    GameObject* root = MakeGameObject("root");
    GameObject* g = MakeGameObject("g", TransformOf(root));
    GameObject* c = MakeGameObject("c", TransformOf(g));
    MakeGameObject("d", TransformOf(c));
    MeshFilter* f = Make<MeshFilter>("f");
    c->AddComponentInternal(*f);
    // The IDs are copied first because the pointers are no longer valid after the destruction.
    InstanceID ids[] = {g->GetInstanceID(), c->GetInstanceID(), f->GetInstanceID()};
    size_t before = Object::GetLiveObjectCount();

    DestroyObjectImmediate(g);
    for (InstanceID id : ids)
        EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr);
    EXPECT_EQ(Object::GetLiveObjectCount(), before - 7); // three game objects, three transforms, the filter
    // The root survives, so it must have dropped its link to the destroyed child.
    EXPECT_EQ(TransformOf(root)->GetChildrenCount(), 0);
    // The trailing 2 marks a deactivation caused by destruction; SetActive(false) logs 0 there.
    EXPECT_NE(std::find(Hooks().entries.begin(), Hooks().entries.end(), "deactivate:c:2"), Hooks().entries.end());
}

TEST_F(ObjectModelTest, DestroyingAComponentTwiceFromItsDisableIsHarmless)
{
    GameObject* go = MakeGameObject("go");
    MeshFilter* f = Make<MeshFilter>("f");
    go->AddComponentInternal(*f);
    // The hook asks for the destruction of a component that is already being destroyed. It clears
    // itself first, so the nested call cannot enter it again.
    f->onDeactivate = [](MeshFilter* self) { self->onDeactivate = nullptr; DestroyObjectImmediate(self); };
    LogCapture log;
    DestroyObjectImmediate(f);
    EXPECT_EQ(go->GetComponentCount(), 1); // only the transform is left
    EXPECT_EQ(CountOccurrences(log.Take(), "multiple times"), 0);
}
}
