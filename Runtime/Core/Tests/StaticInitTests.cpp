/*
 * Records the order in which a StaticInitTable runs its callbacks and compares it with an expected
 * trace. Each callback appends a letter and its id to one shared string, "i" for initialisation
 * and "c" for clean-up, so order, omissions and repeats all show in one comparison. The fixture
 * empties the string and the table before each test and publishes the table through a global,
 * which lets a callback register further entries while the table is being walked.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

namespace
{
std::string g_Calls;
StaticInitTable* g_Table = nullptr;

void Init(void* user) { g_Calls += "i" + std::to_string(reinterpret_cast<intptr_t>(user)) + " "; }
void Cleanup(void* user) { g_Calls += "c" + std::to_string(reinterpret_cast<intptr_t>(user)) + " "; }
// Packs a small number into the user pointer; the callbacks turn it back into a number and never
// dereference it.
void* Id(intptr_t v) { return reinterpret_cast<void*>(v); }
void InitThatRegisters(void* user)
{
    Init(user);
    // Order -100 would sort ahead of everything, so seeing i99 last proves that an entry added
    // during the walk is not sorted in.
    g_Table->Register(Init, nullptr, -100, Id(99));
}

class StaticInit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        m_Table.Reset();
        g_Table = &m_Table;
    }
    StaticInitTable m_Table;
};
}

TEST_F(StaticInit, InitialisesByOrderAndCleansUpInReverse)
{
    m_Table.Register(Init, Cleanup, 5, Id(5));
    m_Table.Register(Init, Cleanup, -1, Id(-1));
    m_Table.Register(Init, Cleanup, 3, Id(3));
    // Has no initialiser, so it is missing from the start trace, yet its order 0 still places c0
    // between c3 and c-1.
    m_Table.Register(nullptr, Cleanup, 0, Id(0)); // clean-up only
    m_Table.ExecuteInitializations();
    EXPECT_EQ(g_Calls, "i-1 i3 i5 ");
    g_Calls.clear();
    // Entries that have run are not run again until a clean-up has taken place.
    m_Table.ExecuteInitializations();
    EXPECT_EQ(g_Calls, "");
    m_Table.ExecuteCleanup();
    EXPECT_EQ(g_Calls, "c5 c3 c0 c-1 ");
    // A start after the clean-up sets up again what was torn down.
    g_Calls.clear();
    m_Table.ExecuteInitializations();
    EXPECT_EQ(g_Calls, "i-1 i3 i5 ");
}

TEST_F(StaticInit, LaterRegistrationsRunOnTheNextPassOrInTheSameWalk)
{
    m_Table.Register(InitThatRegisters, nullptr, 1, Id(1));
    m_Table.ExecuteInitializations();
    // Registered during the walk: appended and run unsorted after the sorted entries.
    EXPECT_EQ(g_Calls, "i1 i99 ");
    g_Calls.clear();
    m_Table.Register(Init, nullptr, 0, Id(7));
    m_Table.ExecuteInitializations();
    EXPECT_EQ(g_Calls, "i7 ");
    // The three are 1, the 99 added during the walk, and 7.
    EXPECT_EQ(m_Table.GetCount(), 3);
}

TEST_F(StaticInit, RegistrarsFillTheProcessTable)
{
    // The process table may already hold entries from elsewhere in the program, so the difference
    // is checked, not the total.
    const int before = StaticInitRegistry::GetTable().GetCount();
    StaticInitRegistrar registrar(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(StaticInitRegistry::GetTable().GetCount(), before + 1);
}

TEST_F(StaticInit, ATableOverItsCapacityStopsTheProcess)
{
    // The loop makes one registration more than the capacity. A death test runs its body in a
    // child process, so the abort leaves this process and its table untouched.
    EXPECT_DEATH(
        {
            for (int i = 0; i <= StaticInitTable::kCapacity; ++i)
                m_Table.Register(Init, nullptr, i, nullptr);
        },
        "more than 350 entries");
}
