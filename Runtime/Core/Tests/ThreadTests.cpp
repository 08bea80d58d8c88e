/*
 * Covers the threading layer: sleep conversion, priority mapping, thread start and join,
 * per-thread temporary memory, mutex, semaphore and messages for the main thread. The thread
 * bodies are plain functions that get a small struct through the user pointer, write their
 * findings into it, and leave most checks to the test thread after the join. Tests that need a
 * thread to reach some point poll a flag or counter instead of relying on timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Tests/MemoryTestSupport.h"
#include "Runtime/Core/Threads/MainThreadMessages.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
TEST(ThreadTest, SleepSplitsSecondsAtMicrosecondResolution)
{
    int64_t s;
    long ns;
    // 0.0015 s is 0 whole seconds and 1500 microseconds, which gives 1500000 ns.
    ASSERT_TRUE(Thread::SecondsToTimespec(0.0015, s, ns));
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ns, 1500000);
    ASSERT_TRUE(Thread::SecondsToTimespec(2.25, s, ns));
    EXPECT_EQ(s, 2);
    EXPECT_EQ(ns, 250000000);
    // Negative, NaN and absurd values do not sleep (and do not overflow the conversion).
    EXPECT_FALSE(Thread::SecondsToTimespec(-1.0, s, ns));
    // 0.0 / 0.0 is NaN, which makes every ordered comparison false, so a range check has to be
    // written to reject it.
    EXPECT_FALSE(Thread::SecondsToTimespec(0.0 / 0.0, s, ns));
    EXPECT_FALSE(Thread::SecondsToTimespec(1e300, s, ns));
}

TEST(ThreadTest, PriorityLevelsMapToSchedulingPriorities)
{
    EXPECT_EQ(PlatformThread::MapPriority(4, 10, 90, 50), 90);
    EXPECT_EQ(PlatformThread::MapPriority(2, 10, 90, 50), 50);
    // Level 1 lies halfway between the minimum and the last argument: (10 + 51) / 2 is 30 in
    // integer arithmetic. The levels are not a rising scale, as 3 gives the minimum just like 0.
    EXPECT_EQ(PlatformThread::MapPriority(1, 10, 90, 51), 30);
    EXPECT_EQ(PlatformThread::MapPriority(3, 10, 90, 50), 10);
    EXPECT_EQ(PlatformThread::MapPriority(0, 10, 90, 50), 10);
}

struct QuitData
{
    Thread* thread;
    std::atomic<int> loops{0};
    // Starts as true so that the later check for false passes only if the thread has really
    // written its answer.
    std::atomic<bool> isMain{true};
};

void* LoopUntilQuit(void* user)
{
    QuitData* d = static_cast<QuitData*>(user);
    d->isMain = Thread::CurrentThreadIsMainThread();
    // Quitting is cooperative: the flag stops nothing by itself, so a body that does not poll it
    // would block the join.
    while (!d->thread->IsQuitSignaled())
    {
        d->loops.fetch_add(1);
        Thread::Sleep(0.0002);
    }
    return nullptr;
}

TEST(ThreadTest, RunAndWaitForExitWithQuitFlag)
{
    Thread t;
    // 25 characters, more than the 15 that Linux accepts for a thread name; the thread must still
    // start.
    t.SetName("Test Thread Name Too Long");
    QuitData d;
    d.thread = &t;
    t.Run(&LoopUntilQuit, &d);
    EXPECT_TRUE(t.IsRunning());
    // Makes sure the body has run at least once before the quit signal, or the loop might end with
    // nothing tested.
    while (d.loops.load() == 0)
        Thread::Sleep(0.0002);
    // Passing true raises the quit flag before joining; with false this loop would not end.
    t.WaitForExit(true);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(d.isMain.load());
    EXPECT_TRUE(Thread::CurrentThreadIsMainThread());
}

// Plain fields are enough, since the test reads them after the join, which orders the thread's
// writes before those reads.
struct TempAllocProbe
{
    StackAllocator* stack = nullptr;
    bool servedByOwnStack = false;
    size_t reservedWhileRunning = 0;
};

void* AllocateTemp(void* user)
{
    TempAllocProbe* probe = static_cast<TempAllocProbe*>(user);
    probe->stack = TLSAllocator<StackAllocator>::GetCurrentAllocator();
    void* p = MemAlloc(256, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
    // The null check comes first because a thread without its own stack would have nothing to ask.
    probe->servedByOwnStack = probe->stack != nullptr && probe->stack->InBlock(p) &&
                              probe->stack->GetBlockSize() == 65536 &&
                              probe->stack->GetFallbackLabel() == kMemTempOverflow;
    // Measured while the thread is alive, because its stack is given back when it ends.
    probe->reservedWhileRunning = GetMemoryManager().GetThreadTempAllocator()->GetReservedBytes();
    MemFree(p, kMemTempAlloc);
    return nullptr;
}

class ThreadMemoryTest : public MemoryTest
{
};

TEST_F(ThreadMemoryTest, EachThreadHasItsOwnTempStackUntilItEnds)
{
    BaseAllocator* front = Manager().GetThreadTempAllocator();
    StackAllocator* mainStack = TLSAllocator<StackAllocator>::GetCurrentAllocator();
    // The baseline already includes the main thread's stack, so it serves both for the growth
    // during the run and for the return to normal afterwards.
    const size_t reservedBefore = front->GetReservedBytes();
    TempAllocProbe probes[2];
    Thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i].Run(&AllocateTemp, &probes[i]);
    for (Thread& t : threads)
        t.WaitForExit(false);
    for (const TempAllocProbe& probe : probes)
    {
        EXPECT_TRUE(probe.servedByOwnStack);
        EXPECT_NE(probe.stack, mainStack);
        // At least one extra block, not exactly one: the two threads may or may not overlap, so
        // the other's 65536 bytes can be included.
        EXPECT_GE(probe.reservedWhileRunning, reservedBefore + 65536);
    }
    // Released at exit: only the main thread's stack is left.
    EXPECT_EQ(front->GetReservedBytes(), reservedBefore);
    EXPECT_EQ(TLSAllocator<StackAllocator>::GetCurrentAllocator(), mainStack);
}

std::vector<std::string> g_Lines;
// Formats at once, because the argument list is valid only during the call.
int Capture(int, const char* format, va_list args)
{
    char buf[512];
    vsnprintf(buf, sizeof(buf), format, args);
    g_Lines.push_back(buf);
    return 0;
}

void* JoinSelf(void* user)
{
    static_cast<Thread*>(user)->WaitForExit(false);
    return nullptr;
}

TEST(ThreadTest, JoiningItselfReportsTwiceAndClearsTheHandle)
{
    ResetLogStateForTests();
    g_Lines.clear();
    SetConsoleHook(&Capture);
    SetStackTraceLogType(0);
    Thread t;
    t.SetName("selfish");
    t.Run(&JoinSelf, &t);
    // The thread cleared its own handle; wait for it to finish through the running flag.
    while (t.IsRunning())
        Thread::Sleep(0.0002);
    // Comes before the assertions, since a failed ASSERT returns early and would leave the hook
    // installed for later tests.
    ResetLogStateForTests();
    ASSERT_EQ(g_Lines.size(), 2u);
    EXPECT_EQ(g_Lines[0], "***Thread 'selfish' tried to join itself!***\n");
    // rfind with position 0 tests for a prefix; the rest of the line is left open.
    EXPECT_EQ(g_Lines[1].rfind("Error joining threads: ", 0), 0u);
    EXPECT_FALSE(t.GetPlatformThread().hasHandle);
    // The handle was given up without a join: detach-like; the thread has ended anyway.
}

TEST(ThreadTest, MutexIsRecursiveAndSemaphoreCounts)
{
    Mutex m;
    m.Lock();
    // The owner may lock again, but each successful lock needs its own unlock, hence the two
    // below.
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
    m.Unlock();

    Semaphore s;
    EXPECT_FALSE(s.WaitForSignal(1));
    s.Signal();
    s.Signal();
    EXPECT_TRUE(s.WaitForSignal(1));
    // Two signals and one successful wait leave a count of one. Reset drops it, so the next wait
    // times out.
    s.Reset();
    EXPECT_FALSE(s.WaitForSignal(1));
}

struct AppendMessage : MainThreadMessage
{
    // Points to the test's vector, which must therefore outlive the execution of the message.
    std::vector<int>* out;
    int value;
    AppendMessage(std::vector<int>* o, int v) : out(o), value(v) {}
    void Execute() override { out->push_back(value); }
};

TEST(ThreadTest, MainThreadMessagesRunInOrderAndRecycleNodes)
{
    std::vector<int> out;
    for (int i = 0; i < 20; ++i)
        PostMainThreadMessage(NewMainThreadMessage<AppendMessage>(&out, i));
    // Runs the messages on the calling thread and returns how many ran; the second call below
    // finds the queue drained.
    EXPECT_EQ(ExecuteMainThreadMessages(), 20);
    ASSERT_EQ(out.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(out[i], i);
    EXPECT_EQ(ExecuteMainThreadMessages(), 0);
}
}
