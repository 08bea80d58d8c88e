#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
StaticInitTable s_Table;
}

void StaticInitTable::Register(StaticInitFunction init, StaticInitFunction cleanup, int order, void* userData)
{
    if (m_Count >= kCapacity)
    {
        fprintf(stderr, "StaticInitRegistry: more than %d entries registered\n", kCapacity);
        abort();
    }
    m_Entries[m_Count++] = StaticInitEntry{order, userData, init, cleanup, false};
}

void StaticInitTable::ExecuteInitializations()
{
    std::sort(m_Entries, m_Entries + m_Count,
              [](const StaticInitEntry& a, const StaticInitEntry& b) { return a.order < b.order; });
    // The count is read on every step: an init may register more entries.
    for (int i = 0; i < m_Count; ++i)
    {
        StaticInitEntry& e = m_Entries[i];
        if (e.init != nullptr && !e.done)
        {
            e.done = true;
            e.init(e.userData);
        }
    }
}

void StaticInitTable::ExecuteCleanup()
{
    for (int i = m_Count - 1; i >= 0; --i)
    {
        if (m_Entries[i].cleanup != nullptr)
            m_Entries[i].cleanup(m_Entries[i].userData);
        m_Entries[i].done = false;
    }
}

void StaticInitRegistry::Register(StaticInitFunction init, StaticInitFunction cleanup, int order, void* userData)
{
    s_Table.Register(init, cleanup, order, userData);
}

void StaticInitRegistry::ExecuteInitializations() { s_Table.ExecuteInitializations(); }
void StaticInitRegistry::ExecuteCleanup() { s_Table.ExecuteCleanup(); }
StaticInitTable& StaticInitRegistry::GetTable() { return s_Table; }
