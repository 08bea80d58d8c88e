/*
 * Drives an AsyncOperation through its coroutine callback, its script-facing functions and its
 * reference count. The fixture installs object hooks that look behaviours up in a map, so a test
 * "destroys" a behaviour by emptying that map. Resume and clean-up calls are counted in a
 * CoroutineRecord, and deletions in an atomic counter raised by the test operation's destructor.
 * SetUp installs the hooks before it creates the operation, and TearDown drops its reference
 * before it resets them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
// Stands in for a script behaviour; the operation only passes Object pointers through the hooks.
struct FakeBehaviour
{
    int instanceID;
};
// The result is only a disguised pointer: it must not be used as a real Object, and InstanceIDOf
// casts it back before reading the ID.
Object* AsObject(FakeBehaviour* b) { return reinterpret_cast<Object*>(b); }

// Maps an instance ID to a behaviour that counts as alive; a missing ID means destroyed. It owns
// nothing, and the fixture empties it because its behaviour dies with the test.
std::map<int, FakeBehaviour*> s_LiveObjects;

int InstanceIDOf(Object* o) { return reinterpret_cast<FakeBehaviour*>(o)->instanceID; }
Object* FindLive(int id)
{
    auto it = s_LiveObjects.find(id);
    return it == s_LiveObjects.end() ? nullptr : AsObject(it->second);
}

class TestOperation : public AsyncOperation
{
public:
    explicit TestOperation(std::atomic<int>* deletions) : m_Deletions(deletions) {}
    bool IsDone() override { return m_Done; }
    float GetProgress() override { return m_Done ? 1.0f : 0.5f; }
    bool m_Done = false;

protected:
    // Protected, so a test can neither delete an operation nor put one on the stack: it has to go
    // through the reference count. The counter must outlive the operation, as it is written here.
    ~TestOperation() override { m_Deletions->fetch_add(1); }

private:
    std::atomic<int>* m_Deletions;
};

// Records resumes and clean-ups of the coroutine records handed to the operation.
struct CoroutineRecord
{
    int resumed = 0;
    int cleaned = 0;
    Object* resumedWith = nullptr;
};
void Resume(Object* behaviour, void* data)
{
    CoroutineRecord* r = static_cast<CoroutineRecord*>(data);
    ++r->resumed;
    r->resumedWith = behaviour;
}
void Cleanup(void* data) { ++static_cast<CoroutineRecord*>(data)->cleaned; }

class AsyncOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AsyncOperationObjectHooks hooks;
        hooks.getInstanceID = &InstanceIDOf;
        hooks.findOrLoad = &FindLive;
        SetAsyncOperationObjectHooks(hooks);
        s_LiveObjects.clear();
        s_LiveObjects[-2] = &m_Behaviour;
        // A new operation starts with one reference, which the fixture owns until TearDown or
        // until a test gives it up and nulls m_Op.
        m_Op = new TestOperation(&m_Deletions);
    }
    void TearDown() override
    {
        if (m_Op)
            m_Op->Release();
        SetAsyncOperationObjectHooks(AsyncOperationObjectHooks());
        s_LiveObjects.clear();
    }
    std::atomic<int> m_Deletions{0};
    // The ID must match the key used in SetUp; otherwise FindLive returns null and the behaviour
    // looks destroyed.
    FakeBehaviour m_Behaviour{-2};
    TestOperation* m_Op = nullptr;
};

TEST_F(AsyncOperationTest, CompletionResumesTheWaitingBehaviourThenCleansUpOnce)
{
    CoroutineRecord record;
    m_Op->SetCoroutineCallback(&Resume, AsObject(&m_Behaviour), &record, &Cleanup);
    EXPECT_TRUE(m_Op->HasCoroutineCallback());
    EXPECT_EQ(m_Op->GetCoroutineBehaviourID(), -2);

    m_Op->m_Done = true;
    m_Op->InvokeCoroutine();
    EXPECT_EQ(record.resumed, 1);
    EXPECT_EQ(record.resumedWith, AsObject(&m_Behaviour));
    EXPECT_EQ(record.cleaned, 1);
    EXPECT_FALSE(m_Op->HasCoroutineCallback());

    // The first call has dropped the callback, so neither a second invoke nor a clean-up may touch
    // the record again.
    m_Op->InvokeCoroutine();
    m_Op->CleanupCoroutine();
    EXPECT_EQ(record.resumed, 1);
    EXPECT_EQ(record.cleaned, 1);
}

TEST_F(AsyncOperationTest, DestroyedBehaviourIsOnlyCleanedUp)
{
    CoroutineRecord record;
    m_Op->SetCoroutineCallback(&Resume, AsObject(&m_Behaviour), &record, &Cleanup);
    s_LiveObjects.clear(); // the behaviour was destroyed meanwhile
    // The lookup of -2 now yields null, so Resume is skipped, yet Cleanup still runs because the
    // record has to be given back either way.
    m_Op->InvokeCoroutine();
    EXPECT_EQ(record.resumed, 0);
    EXPECT_EQ(record.cleaned, 1);
    EXPECT_FALSE(m_Op->HasCoroutineCallback());
}

TEST_F(AsyncOperationTest, CleanupWithoutResumeAndDetachWithNulls)
{
    CoroutineRecord record;
    m_Op->SetCoroutineCallback(&Resume, AsObject(&m_Behaviour), &record, &Cleanup);
    m_Op->CleanupCoroutine();
    m_Op->CleanupCoroutine();
    EXPECT_EQ(record.resumed, 0);
    EXPECT_EQ(record.cleaned, 1);

    // A coroutine that ends detaches itself: nothing is resumed or cleaned up later.
    CoroutineRecord second;
    m_Op->SetCoroutineCallback(&Resume, AsObject(&m_Behaviour), &second, &Cleanup);
    // Four nulls drop the registration without calling the old Cleanup, unlike CleanupCoroutine,
    // and the behaviour ID goes back to 0.
    m_Op->SetCoroutineCallback(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_Op->HasCoroutineCallback());
    EXPECT_EQ(m_Op->GetCoroutineBehaviourID(), 0);
    m_Op->InvokeCoroutine();
    EXPECT_EQ(second.resumed + second.cleaned, 0);
}

TEST_F(AsyncOperationTest, DefaultSlotsAndTheScriptFacingPriorityCheck)
{
    LogCapture log;
    EXPECT_EQ(AsyncOperation_GetPriority(m_Op), 0);
    // The base class stores neither value: after setting 7 the priority still reads 0, and scene
    // activation stays true after being set to false. None of this is logged; only the negative
    // priority further down is.
    AsyncOperation_SetPriority(m_Op, 7);
    EXPECT_EQ(AsyncOperation_GetPriority(m_Op), 0);
    EXPECT_TRUE(AsyncOperation_GetAllowSceneActivation(m_Op));
    AsyncOperation_SetAllowSceneActivation(m_Op, false);
    EXPECT_TRUE(AsyncOperation_GetAllowSceneActivation(m_Op));
    EXPECT_FALSE(AsyncOperation_GetIsDone(m_Op));
    EXPECT_FLOAT_EQ(AsyncOperation_GetProgress(m_Op), 0.5f);
    EXPECT_EQ(log.Count(), 0u);

    AsyncOperation_SetPriority(m_Op, -1);
    EXPECT_TRUE(log.Contains("Priority can't be set to negative value"));
}

// A subclass that stores priority sees 0 for a negative value from scripts.
class PrioritisedOperation : public AsyncOperation
{
public:
    bool IsDone() override { return false; }
    float GetProgress() override { return 0; }
    int GetPriority() override { return m_Priority; }
    void SetPriority(int p) override { m_Priority = p; }
    // Starts at a value other than 0, so reading 0 after passing -3 proves that the setter was
    // called with the corrected value and not merely skipped.
    int m_Priority = 5;
};

TEST(AsyncOperation, NegativeScriptPriorityBecomesZero)
{
    LogCapture log;
    PrioritisedOperation* op = new PrioritisedOperation();
    AsyncOperation_SetPriority(op, -3);
    EXPECT_EQ(op->GetPriority(), 0);
    AsyncOperation_InternalDestroy(op); // the creator's reference, as the managed wrapper holds it
}

TEST_F(AsyncOperationTest, LastReleaseDeletesExactlyOnceAcrossThreads)
{
    m_Op->Release();
    // Without this, TearDown would release an operation that is already deleted.
    m_Op = nullptr;
    EXPECT_EQ(m_Deletions.load(), 1);

    for (int round = 0; round < 50; ++round)
    {
        std::atomic<int> deletions{0};
        TestOperation* op = new TestOperation(&deletions);
        op->Retain();
        EXPECT_EQ(op->GetRetainCount(), 2);
        // Holds both threads back until they exist, so that their releases overlap as closely as
        // possible. Each gives up one of the two references; a total of 0 deletions would be a
        // leak and 2 a double delete.
        std::atomic<bool> go{false};
        std::thread a([&] { while (!go.load()) std::this_thread::yield(); op->Release(); });
        std::thread b([&] { while (!go.load()) std::this_thread::yield(); op->Release(); });
        go.store(true);
        a.join();
        b.join();
        ASSERT_EQ(deletions.load(), 1);
    }
}
}
