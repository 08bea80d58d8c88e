/*
 * Runs advertising-identifier requests against a fake scripting runtime that maps handles to
 * delegates and records what each delegate is told. The tests look at the results as soon as the
 * request call returns, so taking the handle, calling the delegate and freeing the handle must all
 * finish inside that call. The fixture plugs the fake into the shared manager before a test and
 * destroys that manager afterwards, while the last test uses a manager of its own with no
 * scripting set.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Platform/Services/AdvertisingIdentifier.h"
#include "Runtime/Loading/AdvertisingIdRequests.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
// Delegates are plain records here; a handle whose target is "collected" answers null.
struct FakeDelegate
{
    std::vector<std::string> calls;
};
ScriptingObject* AsScripting(FakeDelegate* d) { return reinterpret_cast<ScriptingObject*>(d); }

class FakeScripting : public AdvertisingIdScripting
{
public:
    uint32_t NewGCHandle(ScriptingObject* delegate) override
    {
        // Increments first, so handles start at 1 rather than 0.
        m_Handles[++m_Next] = delegate;
        return m_Next;
    }
    ScriptingObject* GetGCHandleTarget(uint32_t handle) override
    {
        auto it = m_Handles.find(handle);
        // Collection is tracked by target and not by handle, so a delegate can be marked before
        // any handle to it exists.
        return it == m_Handles.end() || m_Collected.count(it->second) ? nullptr : it->second;
    }
    void FreeGCHandle(uint32_t handle) override { m_Handles.erase(handle); }
    void InvokeDelegate(ScriptingObject* delegate, const std::string& identifier, bool tracking, const std::string& error) override
    {
        // Joins identifier, tracking flag and error with bars: identifier X with tracking on and
        // no error is recorded as "X|1|".
        reinterpret_cast<FakeDelegate*>(delegate)->calls.push_back(identifier + "|" + (tracking ? "1" : "0") + "|" + error);
    }

    std::map<uint32_t, ScriptingObject*> m_Handles;
    std::map<ScriptingObject*, bool> m_Collected;
    uint32_t m_Next = 0;
};

class AdvertisingIdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetAdvertisingAnswerForTests();
        GetAdvertisingIdRequestManager().SetScripting(&m_Scripting);
    }
    void TearDown() override
    {
        // The shared manager holds a pointer to m_Scripting, which dies with the fixture, so the
        // manager goes first.
        DestroyAdvertisingIdRequestManager();
        ResetAdvertisingAnswerForTests();
    }
    FakeScripting m_Scripting;
};

TEST_F(AdvertisingIdTest, WithoutAnIdentifierTheDelegateHearsEmptyAndTrackingOff)
{
    FakeDelegate d;
    EXPECT_TRUE(GetAdvertisingIdRequestManager().RequestAdvertisingIdentifierAsync(AsScripting(&d)));
    EXPECT_EQ(d.calls, std::vector<std::string>{"|0|"});
    EXPECT_TRUE(m_Scripting.m_Handles.empty());
    EXPECT_EQ(GetAdvertisingIdRequestManager().GetPendingCount(), 0u);
}

TEST_F(AdvertisingIdTest, EachRequestAnswersItsOwnDelegateOnceWithTheFreshAnswer)
{
    AdvertisingIdRequestManager& manager = GetAdvertisingIdRequestManager();
    FakeDelegate first, second;
    SetAdvertisingAnswerForTests("6D92078A-8246-4BA4-AE5B-76104861E7DC", true);
    ASSERT_TRUE(manager.RequestAdvertisingIdentifierAsync(AsScripting(&first)));
    SetAdvertisingAnswerForTests("1E2DFA89-496A-47FD-9941-DF1FC4E6484A", false);
    ASSERT_TRUE(manager.RequestAdvertisingIdentifierAsync(AsScripting(&second)));

    EXPECT_EQ(first.calls, std::vector<std::string>{"6D92078A-8246-4BA4-AE5B-76104861E7DC|1|"});
    EXPECT_EQ(second.calls, std::vector<std::string>{"1E2DFA89-496A-47FD-9941-DF1FC4E6484A|0|"});
    EXPECT_EQ(manager.GetAdvertisingIdentifier(), "1E2DFA89-496A-47FD-9941-DF1FC4E6484A");
    EXPECT_FALSE(manager.IsTrackingEnabled());
    // One query per request; the two getter calls above must not add a third.
    EXPECT_EQ(GetAdvertisingIdentifierQueryCount(), 2);
}

TEST_F(AdvertisingIdTest, CollectedDelegateIsSkippedButItsHandleFreed)
{
    FakeDelegate gone;
    m_Scripting.m_Collected[AsScripting(&gone)] = true;
    EXPECT_TRUE(GetAdvertisingIdRequestManager().RequestAdvertisingIdentifierAsync(AsScripting(&gone)));
    EXPECT_TRUE(gone.calls.empty());
    EXPECT_TRUE(m_Scripting.m_Handles.empty());
}

TEST(AdvertisingIdRequests, WithoutTheScriptingRuntimeTheRequestFails)
{
    LogCapture log;
    AdvertisingIdRequestManager manager;
    FakeDelegate d;
    // SetScripting was never called on this local manager, so the request is refused with a log
    // message.
    EXPECT_FALSE(manager.RequestAdvertisingIdentifierAsync(AsScripting(&d)));
    EXPECT_TRUE(log.Contains("scripting runtime is not available"));
}
}
