// Threads and the runtime: engine threads attach by themselves, exceptions that nothing caught on a
// runtime-owned thread or in a finalizer reach the domain's event, finalizers stay on the main
// thread and an allocation on an unattached thread is refused.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixAppDomain.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Core/Threads/Thread.h"

using namespace Vantix;

namespace Threaded
{
// Puts engine threads, plain threads and finalizers through the runtime and checks what becomes of
// their exceptions and garbage. RuntimeThreadTest installs Hear as the domain's unhandled
// exception handler; Hear stores one line of text per exception in s_Heard, and the tests read a
// copy through Heard. For finalizers the order is fixed: Drop leaves garbage, CollectGarbage
// queues it, and RunFrameFinalizers on the main thread runs it. Only then do g_Finalized or the
// heard texts mean anything.
int g_Finalized = 0;
struct Parcel : System::Object
{
    VANTIX_OBJECT(Parcel);
    VANTIX_FIELD(int32_t, weight) = 0;
};
struct Counted : System::Object
{
    VANTIX_OBJECT(Counted);
    void Finalize() { g_Finalized++; }
};
struct Faulty : System::Object
{
    VANTIX_OBJECT(Faulty);
    void Finalize() { Throw<System::InvalidOperationException>("finalizer broke"); }
};
} // namespace Threaded
VANTIX_DEFINE(Threaded::Parcel, System::Object, "Assembly-CSharp.dll", "Threaded", "Parcel", kTypePublic) {}
VANTIX_DEFINE(Threaded::Counted, System::Object, "Assembly-CSharp.dll", "Threaded", "Counted", kTypePublic) {}
VANTIX_DEFINE(Threaded::Faulty, System::Object, "Assembly-CSharp.dll", "Threaded", "Faulty", kTypePublic) {}

namespace
{
// Guards s_Heard, since an exception may be announced on another thread than the one that reads
// the list.
std::mutex s_Lock;
std::vector<std::string> s_Heard;

// Builds texts such as "InvalidOperationException: worker broke (terminating)"; the class name
// comes without its namespace.
void Hear(Ref<System::Object>, Ref<System::UnhandledExceptionEventArgs> args)
{
    std::lock_guard<std::mutex> held(s_Lock);
    Ref<System::Exception> e = args->get_ExceptionObject().As<System::Exception>();
    s_Heard.push_back(std::string(rt_class_get_name(e.Get()->klass)) + ": " + e->GetMessage()->ToUTF8() +
                      (args->get_IsTerminating() ? " (terminating)" : ""));
}

// Returns a copy, so callers can inspect it without holding the lock.
std::vector<std::string> Heard()
{
    std::lock_guard<std::mutex> held(s_Lock);
    return s_Heard;
}

class RuntimeThreadTest : public VantixTest
{
protected:
    void SetUp() override
    {
        VantixTest::SetUp();
        // Runs before the list is cleared and Hear is installed, so an exception from a leftover
        // finalizer cannot turn up in this test's list.
        RunPendingFinalizers(); // nothing left over from other tests
        s_Heard.clear();
        System::AppDomain::get_CurrentDomain()->UnhandledException = System::UnhandledExceptionEventHandler::From(&Hear);
    }
    void TearDown() override { System::AppDomain::get_CurrentDomain()->UnhandledException = nullptr; }
};

// Kept out of line so the addresses it handles stay in its own frame and not in the caller's.
template<class T>
__attribute__((noinline)) void Drop(int count)
{
    for (int i = 0; i < count; ++i)
        New<T>();
}

// The defaults are failing values: a worker that never runs leaves false and 0 behind.
struct WorkerReport
{
    bool attached = false;
    int32_t survived = 0;
};

// Never returns normally: the closing throw leaves the thread's entry function, which is what the
// test wants announced.
void* EngineWorker(void* data)
{
    WorkerReport& report = *static_cast<WorkerReport*>(data);
    report.attached = CurrentThread() != nullptr;
    // Kept only on this thread's stack across a collection that this thread starts: both need
    // the collector to know the thread.
    Ref<Threaded::Parcel> kept = New<Threaded::Parcel>();
    kept->weight = 42;
    // Garbage for the collection to reclaim. New parcels weigh 0, so 42 read afterwards speaks for
    // the kept object having survived.
    Drop<Threaded::Parcel>(2000);
    CollectGarbage();
    report.survived = kept->weight;
    Throw<System::InvalidOperationException>("worker broke");
}
} // namespace

TEST_F(RuntimeThreadTest, EngineThreadsAttachThemselvesAndAnnounceWhatEscapes)
{
    WorkerReport report;
    Thread worker;
    worker.SetName("ParcelWorker");
    worker.Run(&EngineWorker, &report);
    // The report lives on this stack and is written by the worker, so it may be read only after
    // the wait.
    worker.WaitForExit(false);
    EXPECT_TRUE(report.attached);
    EXPECT_EQ(report.survived, 42);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"InvalidOperationException: worker broke (terminating)"}));
}

TEST_F(RuntimeThreadTest, AnExceptionLeavingAFinalizerReachesTheEvent)
{
    Drop<Threaded::Faulty>(200);
    CollectGarbage();
    // Asks for at least one and not all 200, because the collector scans stacks conservatively and
    // a stray address may keep some objects.
    EXPECT_GT(RunFrameFinalizers(), 0);
    std::vector<std::string> heard = Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "InvalidOperationException: finalizer broke (terminating)");
}

TEST_F(RuntimeThreadTest, FinalizersWaitForTheMainThread)
{
    Threaded::g_Finalized = 0;
    Drop<Threaded::Counted>(500);
    CollectGarbage();
    // Starts at -1 so that the 0 expected below can only come from the call on the other thread.
    int offMain = -1;
    std::thread other([&] {
        RtThread* self = AttachCurrentThread();
        offMain = RunFrameFinalizers();
        DetachThread(self);
    });
    other.join();
    EXPECT_EQ(offMain, 0);
    EXPECT_EQ(Threaded::g_Finalized, 0);
    // The same garbage is finalized here, which shows that the 0 from the other thread was not for
    // want of queued objects.
    EXPECT_GT(RunFrameFinalizers(), 0);
    EXPECT_GT(Threaded::g_Finalized, 0);
}

#if defined(ZAVEL_ASSERTS)
TEST_F(RuntimeThreadTest, AllocationOnAnUnattachedThreadIsRefused)
{
    // This style runs the death test in a freshly started process instead of carrying on from a
    // bare fork, which matters in a program that has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread bare([] { New<Threaded::Parcel>(); });
            bare.join();
        },
        "not attached to the runtime");
}
#endif
