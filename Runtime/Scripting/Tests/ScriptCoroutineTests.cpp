// Coroutines: every kind of wait, nesting, waiting for another coroutine, stopping in each form,
// exceptions, deactivation and asynchronous operations.
#include <string>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/Tests/ScriptCallsTestSupport.h"

using namespace Vantix;
using CallsTest::Note;

namespace CoroutineTest
{
// Drives the native coroutine calls through one managed behaviour whose iterator methods note each
// step they run, so that a test can compare the exact sequence of steps. A test starts an iterator
// by its method name, advances the game with Frame and reads the notes with TakeLog, which also
// empties them. Operation and download waits do not end with a frame: the test finishes them by
// hand through the operation or the fake download hook. Two counts are compared along the way, the
// coroutines a behaviour still lists and the records still alive, and they differ while a wait
// holds on to a stopped coroutine.
class TestOperation : public ::AsyncOperation
{
public:
    // Set by the test by hand. The waiting coroutine is resumed by the InvokeCoroutine call that
    // follows.
    bool done = false;
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.0f : 0.0f; }
};

struct Runner : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Runner);
    VANTIX_FIELD(Ref<System::Object>, shared);    // a running coroutine that others wait for
    VANTIX_FIELD(Ref<System::Object>, operation); // a managed AsyncOperation
    VANTIX_FIELD(Ref<System::Object>, download);  // a managed WWW

    // Starts through the managed internal call because the iterators must yield the managed
    // coroutine object, not the native record. The call is looked up by its signature text, so the
    // compiler cannot check that the function pointer type matches it.
    Ref<System::Object> StartChild(const char* name)
    {
        RtObject* started = VANTIX_ICALL(RtObject * (*)(RtObject*, RtString*, RtObject*),
                                         "ZavelEngine.CodeBehaviour::StartCoroutine(String,Object)")(this, rt_string_new(name), nullptr);
        return Ref<System::Object>(reinterpret_cast<System::Object*>(started));
    }
    void StopAll() { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.CodeBehaviour::StopAllCoroutines()")(this); }

    // Two null yields make three steps: one inside the start and one in each of the next two
    // frames.
    Ref<Iterator> Steps()
    {
        Note("steps:0");
        co_yield nullptr;
        Note("steps:1");
        co_yield nullptr;
        Note("steps:2");
    }
    Ref<Iterator> Timed()
    {
        Note("timed:0");
        co_yield CallsTest::Seconds(2.0f);
        Note("timed:1");
    }
    Ref<Iterator> Fixed()
    {
        co_yield New<CallsTest::WaitForFixedUpdate>();
        Note("fixed");
    }
    Ref<Iterator> EndOfFrame()
    {
        co_yield New<CallsTest::WaitForEndOfFrame>();
        Note("end of frame");
    }
    // A yielded value that is no wait object acts like null and continues in the next frame.
    Ref<Iterator> Number()
    {
        co_yield 5;
        Note("number");
    }
    Ref<Iterator> Immediate()
    {
        Note("immediate");
        // The co_return makes this function a coroutine at all; without a co_ keyword it would be
        // a plain function that lacks its return value.
        co_return;
    }
    Ref<Iterator> Nested()
    {
        Note("outer:0");
        // Yields the bare enumerator, which was not started by anyone; the runtime runs it as a
        // child, its first step still inside the parent's start.
        co_yield Steps();
        Note("outer:1");
    }
    Ref<Iterator> WaitChild()
    {
        Note("parent:0");
        // The child runs its first step inside StartChild, before the parent begins to wait for
        // it.
        co_yield StartChild("Steps");
        Note("parent:1");
    }
    Ref<Iterator> WaitImmediateChild()
    {
        co_yield StartChild("Immediate");
        Note("after immediate child");
    }
    // The test must fill the shared field first. Being a field, it lets several coroutines yield
    // the same object.
    Ref<Iterator> WaitShared()
    {
        co_yield shared;
        Note("shared done");
    }
    Ref<Iterator> Throws()
    {
        Note("throws:0");
        // Moves the throw out of the start call and into a step that a frame resumes.
        co_yield nullptr;
        Throw<System::InvalidOperationException>("thrown in a coroutine");
        Note("never");
    }
    Ref<Iterator> WaitOperation()
    {
        co_yield operation;
        Note("operation done");
    }
    // Stops every coroutine of its behaviour from inside its own step, after an operation wait.
    Ref<Iterator> OperationThenStopAll()
    {
        co_yield operation;
        Note("stopping");
        StopAll();
        // This yield is reached by a coroutine that has just been stopped; it must not be
        // scheduled again, or "never" would be noted.
        co_yield nullptr;
        Note("never");
    }
    Ref<Iterator> WaitDownload()
    {
        co_yield download;
        Note("download done");
    }
    int32_t NotACoroutine() { return 3; }
};
} // namespace CoroutineTest

// Lists the methods that are started by name. StartChild and StopAll are called directly by the
// iterators and need no entry.
VANTIX_DEFINE(CoroutineTest::Runner, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "", "Runner", kTypePublic)
{
    VANTIX_METHOD(Steps);
    VANTIX_METHOD(Timed);
    VANTIX_METHOD(Fixed);
    VANTIX_METHOD(EndOfFrame);
    VANTIX_METHOD(Number);
    VANTIX_METHOD(Immediate);
    VANTIX_METHOD(Nested);
    VANTIX_METHOD(WaitChild);
    VANTIX_METHOD(WaitImmediateChild);
    VANTIX_METHOD(WaitShared);
    VANTIX_METHOD(Throws);
    VANTIX_METHOD(WaitOperation);
    VANTIX_METHOD(OperationThenStopAll);
    VANTIX_METHOD(WaitDownload);
    VANTIX_METHOD(NotACoroutine);
}

namespace
{
using CoroutineTest::Runner;
typedef std::vector<std::string> Calls;

class CoroutineTests : public ScriptCallsFixture
{
protected:
    void SetUp() override
    {
        ScriptCallsFixture::SetUp();
        m_GO = MakeGameObject("runner");
        m_Behaviour = Add<Runner>(m_GO);
    }
    // The cast holds only because SetUp created the behaviour with Runner as its class.
    Runner& Managed() { return *reinterpret_cast<Runner*>(m_Behaviour->GetInstance()); }
    // Null does not always mean failure: a coroutine that ends in its first step also gives null.
    Coroutine* Start(const char* name) { return ScriptCalls::StartCoroutine(*m_Behaviour, name, nullptr); }
    // Leaves out a stopped coroutine even while a pending wait keeps its record alive.
    size_t Running() { return ScriptCalls::CountCoroutines(*m_Behaviour); }

    GameObject* m_GO = nullptr;
    CodeBehaviour* m_Behaviour = nullptr;
};

TEST_F(CoroutineTests, EachYieldKindWaitsForItsMoment)
{
    EXPECT_NE(Start("Steps"), nullptr);
    EXPECT_EQ(TakeLog(), (Calls{"steps:0"})); // the first step runs inside the start
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"steps:1"}));
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"steps:2"}));
    EXPECT_EQ(Running(), 0u);

    Start("Timed");
    Frame(1.0f);
    EXPECT_EQ(TakeLog(), (Calls{"timed:0"}));
    // The wait is 2 seconds: after the first frame 1.0 has passed, after this one 2.5.
    Frame(1.5f);
    EXPECT_EQ(TakeLog(), (Calls{"timed:1"}));

    Start("Fixed");
    Start("EndOfFrame");
    Start("Number");
    EXPECT_EQ(Running(), 3u);
    Frame();
    // The order is that of the moments within a frame, not of the starts: the end-of-frame wait
    // was started second but comes last.
    EXPECT_EQ(TakeLog(), (Calls{"fixed", "number", "end of frame"}));
    EXPECT_EQ(Running(), 0u);
}

TEST_F(CoroutineTests, AnEnumeratorThatEndsAtOnceLeavesNothingBehind)
{
    EXPECT_EQ(Start("Immediate"), nullptr);
    EXPECT_EQ(TakeLog(), (Calls{"immediate"}));
    EXPECT_EQ(Running(), 0u);
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
}

TEST_F(CoroutineTests, NestedEnumeratorsAndWaitedCoroutinesContinueTheirParentAtOnce)
{
    Start("Nested");
    EXPECT_EQ(TakeLog(), (Calls{"outer:0", "steps:0"}));
    Frame();
    Frame();
    // "outer:1" falls in the same frame as "steps:2", so two frames are enough and the parent
    // loses none.
    EXPECT_EQ(TakeLog(), (Calls{"steps:1", "steps:2", "outer:1"}));

    Start("WaitChild");
    Frame();
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"parent:0", "steps:0", "steps:1", "steps:2", "parent:1"}));

    // A child that ends in its first step: the parent continues in the next frame.
    Start("WaitImmediateChild");
    EXPECT_EQ(TakeLog(), (Calls{"immediate"}));
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"after immediate child"}));
    EXPECT_EQ(Running(), 0u);
}

TEST_F(CoroutineTests, OnlyOneCoroutineMayWaitForAnotherAndAFinishedOneContinuesAtOnce)
{
    LogRecorder log;
    // Start returns the native record; this variant returns the managed object that another
    // coroutine can yield.
    Managed().shared = Ref<System::Object>(reinterpret_cast<System::Object*>(ScriptCalls::StartCoroutineManaged(*m_Behaviour, "Steps", nullptr)));
    ASSERT_NE(Managed().shared, nullptr);
    Start("WaitShared");
    Start("WaitShared"); // the second waiter is refused and ends
    EXPECT_EQ(log.Count("Another coroutine is already waiting for this coroutine!"), 1);
    Frame();
    Frame();
    // A single "shared done" for two waiters shows that the refused one ended without continuing.
    EXPECT_EQ(TakeLog(), (Calls{"steps:0", "steps:1", "steps:2", "shared done"}));

    // The finished record stays for its managed object; yielding it continues in the same step.
    Start("WaitShared");
    EXPECT_EQ(TakeLog(), (Calls{"shared done"}));
    EXPECT_EQ(Running(), 0u);

    // Stopping it through its object stops nothing: it ended already and was counted out once.
    ASSERT_EQ(GetRunningCoroutineCount(), 0);
    ScriptCalls::StopCoroutine(*m_Behaviour, Coroutine::FromManagedObject(reinterpret_cast<ScriptingObjectPtr>(Managed().shared.Get())));
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
}

TEST_F(CoroutineTests, StoppingByNameByEnumeratorAndByRecord)
{
    Start("Steps");
    Start("Steps");
    Start("Timed");
    TakeLog();
    // A name stops every coroutine started under it: both Steps go and only Timed is left of the
    // three.
    ScriptCalls::StopCoroutine(*m_Behaviour, "Steps");
    EXPECT_EQ(Running(), 1u);
    Frame(2.0f);
    EXPECT_EQ(TakeLog(), (Calls{"timed:1"}));

    Coroutine* c = Start("Steps");
    ASSERT_NE(c, nullptr);
    ScriptCalls::StopCoroutineViaEnumerator(*m_Behaviour, c->enumerator);
    EXPECT_EQ(Running(), 0u);

    c = Start("Nested");
    ScriptCalls::StopCoroutine(*m_Behaviour, c); // the parent; its child keeps running on its own
    Frame();
    Frame();
    // The first "steps:0" belongs to the Steps stopped through its enumerator, whose note was not
    // taken yet. "outer:1" is missing because the parent was stopped.
    EXPECT_EQ(TakeLog(), (Calls{"steps:0", "outer:0", "steps:0", "steps:1", "steps:2"}));
    EXPECT_EQ(Running(), 0u);

    // A stopped child takes its waiting parent's wait along: the parent ends without continuing.
    Start("WaitChild");
    // The name also finds a coroutine that another coroutine started through StartChild.
    ScriptCalls::StopCoroutine(*m_Behaviour, "Steps");
    Frame();
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"parent:0", "steps:0"}));
    EXPECT_EQ(Running(), 0u);
}

TEST_F(CoroutineTests, DeactivationStopsEveryCoroutineForGood)
{
    Start("Steps");
    Start("Nested");
    TakeLog();
    m_GO->SetActive(false);
    // Activating again before any frame passes shows that the coroutines were ended, not merely
    // paused.
    m_GO->SetActive(true);
    Frame();
    Frame();
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(Running(), 0u);
}

TEST_F(CoroutineTests, AnExceptionEndsTheCoroutineAndIsLogged)
{
    LogRecorder log;
    Start("Throws");
    Start("Steps");
    Frame();
    Frame();
    // Steps was started after Throws and still gets its step in the frame where Throws fails.
    EXPECT_EQ(TakeLog(), (Calls{"throws:0", "steps:0", "steps:1", "steps:2"}));
    EXPECT_EQ(log.Count("thrown in a coroutine"), 1);
    EXPECT_EQ(Running(), 0u);
}

TEST_F(CoroutineTests, StartingFailsOnAnInactiveObjectOrAMissingMethod)
{
    LogRecorder log;
    EXPECT_EQ(Start("NoSuchMethod"), nullptr);
    EXPECT_EQ(log.Count("Coroutine 'NoSuchMethod' couldn't be started!"), 1);
    EXPECT_EQ(Start("NotACoroutine"), nullptr); // called, but returns no enumerator
    m_GO->SetActive(false);
    EXPECT_EQ(Start("Steps"), nullptr);
    EXPECT_EQ(log.Count("couldn't be started because the the game object 'runner' is inactive!"), 1);
    // "steps:0" is missing too, so the inactive object was refused before the method ran its first
    // step.
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(CoroutineTests, AsynchronousOperationsResumeTheirCoroutineOnce)
{
    auto* op = new CoroutineTest::TestOperation();
    Ref<CallsTest::AsyncOperation> managedOp = New<CallsTest::AsyncOperation>();
    // The cast gives the address of the AsyncOperation base, which need not equal that of the
    // derived object.
    managedOp->m_Ptr = static_cast<::AsyncOperation*>(op);
    Managed().operation = managedOp;

    Start("WaitOperation");
    LogRecorder log;
    Start("WaitOperation"); // yielded twice: the second continues next frame
    EXPECT_EQ(log.Count("already being yielded from another coroutine"), 1);
    Frame();
    // Only the refused second coroutine went on; the first still waits for the operation.
    EXPECT_EQ(TakeLog(), (Calls{"operation done"}));
    op->done = true;
    op->InvokeCoroutine();
    EXPECT_EQ(TakeLog(), (Calls{"operation done"}));
    // The one reference left is the test's own, so the finished wait has let go of its reference.
    EXPECT_EQ(op->GetRetainCount(), 1);

    // Stopped while it waits: the operation lets go and never resumes it.
    op->done = false;
    Start("WaitOperation");
    ScriptCalls::StopCoroutine(*m_Behaviour, "WaitOperation");
    EXPECT_FALSE(op->HasCoroutineCallback());
    op->InvokeCoroutine();
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(Running(), 0u);

    // A coroutine that stops everything in the step after its operation wait is freed once.
    Start("OperationThenStopAll");
    op->done = true;
    op->InvokeCoroutine();
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"stopping"}));
    EXPECT_EQ(Running(), 0u);
    EXPECT_EQ(op->GetRetainCount(), 1);
    // The managed object outlives the operation here, so its pointer is cleared before the last
    // reference goes.
    managedOp->m_Ptr = nullptr;
    op->Release();
}
// The download module's wait, as the tests drive it: pending waits are kept until a test
// completes them or the behaviour cancels them.
struct PendingDownloadWait
{
    void (*resume)(Object*, void*);
    Object* behaviour;
    void* userData;
    void (*cleanup)(void*);
};
// The hooks are lambdas without captures, passed as plain function pointers, so the list they
// share has to be static.
std::vector<PendingDownloadWait>& PendingDownloads()
{
    static std::vector<PendingDownloadWait> s_Waits;
    return s_Waits;
}

struct FakeDownloadWait
{
    FakeDownloadWait()
    {
        CoroutineDownloadWait wait;
        wait.scheduleWait = [](void*, void (*resume)(Object*, void*), Object* behaviour, void* userData, void (*cleanup)(void*)) {
            PendingDownloads().push_back({resume, behaviour, userData, cleanup});
        };
        // A null userData matches every wait of the behaviour. With two waits of A and one of B,
        // cancelling A with null removes two and returns 2; with the userData of one of them it
        // removes that one and returns 1.
        wait.cancelWait = [](Object* behaviour, void* userData) {
            std::vector<PendingDownloadWait> cancelled, kept;
            for (const PendingDownloadWait& w : PendingDownloads())
                (w.behaviour == behaviour && (userData == nullptr || w.userData == userData) ? cancelled : kept).push_back(w);
            // The list is updated before the cleanups run, so a cleanup that comes back here no
            // longer finds the cancelled waits.
            PendingDownloads() = kept;
            for (const PendingDownloadWait& w : cancelled)
                w.cleanup(w.userData);
            return int(cancelled.size());
        };
        SetCoroutineDownloadWait(wait);
    }
    ~FakeDownloadWait()
    {
        for (const PendingDownloadWait& w : PendingDownloads())
            w.cleanup(w.userData);
        PendingDownloads().clear();
        SetCoroutineDownloadWait(CoroutineDownloadWait());
    }
    static void CompleteAll()
    {
        std::vector<PendingDownloadWait> done;
        // Emptying the list first lets a resumed coroutine schedule a new wait without disturbing
        // the loop; that wait stays pending for the next call.
        done.swap(PendingDownloads());
        for (const PendingDownloadWait& w : done)
        {
            // Resume comes first because cleanup gives up the userData that resume still needs.
            w.resume(w.behaviour, w.userData);
            w.cleanup(w.userData);
        }
    }
};

TEST_F(CoroutineTests, AStoppedDownloadWaitEndsWhenTheDownloadDoesAndStoppingAllCancelsItAtOnce)
{
    FakeDownloadWait downloads;
    Ref<CallsTest::WWW> managedDownload = New<CallsTest::WWW>();
    int request = 0;
    // Any address that is not null will do, as the fake ignores the request it is given.
    managedDownload->m_Ptr = &request;
    Managed().download = managedDownload;
    LogRecorder log;

    Start("WaitDownload");
    FakeDownloadWait::CompleteAll();
    EXPECT_EQ(TakeLog(), (Calls{"download done"}));

    // Stopped by name: the wait stays until the download is done, then the record goes.
    Start("WaitDownload");
    ScriptCalls::StopCoroutine(*m_Behaviour, "WaitDownload");
    EXPECT_EQ(Running(), 0u);
    EXPECT_EQ(PendingDownloads().size(), 1u);
    // The behaviour lists no coroutine any more, yet one record lives on because the pending wait
    // still refers to it.
    EXPECT_EQ(GetRunningCoroutineCount(), 1);
    FakeDownloadWait::CompleteAll();
    EXPECT_EQ(log.Count("Coroutine continue failure"), 1);
    EXPECT_EQ(GetRunningCoroutineCount(), 0);

    // Stopping all cancels the wait at once, also that of a coroutine stopped before.
    Start("WaitDownload");
    ScriptCalls::StopCoroutine(*m_Behaviour, "WaitDownload");
    Start("Steps");
    ScriptCalls::StopAllCoroutines(*m_Behaviour);
    EXPECT_TRUE(PendingDownloads().empty());
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
    // Still 1 from the earlier case: a cancelled wait is cleaned up without being resumed, so no
    // new failure is logged.
    EXPECT_EQ(log.Count("Coroutine continue failure"), 1);
    EXPECT_EQ(TakeLog(), (Calls{"steps:0"}));

    // A download object without a request ends the coroutine.
    managedDownload->m_Ptr = nullptr;
    Start("WaitDownload");
    EXPECT_TRUE(PendingDownloads().empty());
    EXPECT_EQ(GetRunningCoroutineCount(), 0);
    // "download done" is missing, so the coroutine was ended at its yield and did not continue
    // past it.
    EXPECT_TRUE(TakeLog().empty());
}
} // namespace
