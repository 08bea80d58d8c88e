#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"

namespace
{
std::vector<std::string> g_Calls;

void First(int v) { g_Calls.push_back("first" + std::to_string(v)); }
void Second(int v) { g_Calls.push_back("second" + std::to_string(v)); }
void* AddOne(void* p) { return static_cast<char*>(p) + 1; }
void* AddTen(void* p) { return static_cast<char*>(p) + 10; }
void Noop() {}

TEST(CallbackTest, RaisesInRegistrationOrderAndChainsResults)
{
    g_Calls.clear();
    CallbackArray list{};
    list.RegisterTyped(&First);
    list.RegisterTyped(&Second);
    list.Invoke<int>(3);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first3", "second3"}));

    CallbackArray chained{};
    char base[32];
    EXPECT_EQ(chained.InvokeChained(base), base); // empty list: nothing raised
    chained.RegisterTyped(&AddOne);
    chained.RegisterTyped(&AddTen);
    EXPECT_EQ(chained.InvokeChained(base), base + 11);
}

int g_Reports = 0;
int CountReports(int, const char* format, va_list args)
{
    char buf[256];
    vsnprintf(buf, sizeof(buf), format, args);
    if (std::string(buf).find("Callback registration failed. Increase kMaxCallback.") != std::string::npos)
        ++g_Reports;
    return 0;
}

TEST(CallbackTest, SixtyFifthRegistrationFailsAndKeepsTheList)
{
    ResetLogStateForTests();
    SetConsoleHook(&CountReports);
    g_Reports = 0;
    CallbackArray list{};
    for (int i = 0; i < kMaxCallback; ++i)
        ASSERT_TRUE(list.Register(&Noop));
    EXPECT_FALSE(list.Register(&Noop));
    EXPECT_EQ(list.GetCount(), 64u);
    EXPECT_EQ(g_Reports, 1);
    ResetLogStateForTests();
}

int g_Registration = 0, g_StaticInit = 0;
void* OnBeforeReady(void* p)
{
    g_Calls.push_back("D");
    return p;
}

TEST(CallbackTest, RaisingCleanupFirstStillMakesTheBlockReadyOnce)
{
    GlobalCallbacks::ResetForTests();
    g_Calls.clear();
    g_Registration = g_StaticInit = 0;
    GlobalCallbacks::SetReadySteps([] { g_Calls.push_back("modules"); }, [] { g_Calls.push_back("static"); });
    GlobalCallbacks& g = GlobalCallbacks::Get();
    g.beforeReady.RegisterTyped(&OnBeforeReady);
    g.cleanup.Register([] { g_Calls.push_back("C"); });
    g.initialize.Register([] { g_Calls.push_back("A"); });
    g.RaiseCleanup();
    g.RaiseInitialize();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"modules", "static", "D", "C", "A"}));
    EXPECT_TRUE(g.IsReady());
    GlobalCallbacks::ResetForTests();
}

TEST(CallbackTest, EngineTableHasFortyListsAndLogHandlersLiveInList37)
{
    ResetLogStateForTests();
    EXPECT_EQ(GetEngineCallbacks()[kCallbackLogMessage].GetCount(), 0u);
    RegisterLogHandler([](const char*, const char*, int, bool) {});
    EXPECT_EQ(GetEngineCallbacks()[37].GetCount(), 1u);
    ResetLogStateForTests();
}
}
