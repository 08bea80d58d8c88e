// Ordered set-up and tear-down for modules. Static constructors only register here (through a
// static StaticInitRegistrar); the runtime runs the initialisers once the core services exist and
// the clean-ups in reverse at shutdown. Main thread only.
#pragma once

typedef void (*StaticInitFunction)(void* userData);

struct StaticInitEntry
{
    int order;
    void* userData;
    StaticInitFunction init;
    StaticInitFunction cleanup;
    bool done;
};

// One table of entries; the process-wide one is StaticInitRegistry's. Zero-initialised, so it is
// usable from any static constructor.
class StaticInitTable
{
public:
    static const int kCapacity = 350;

    // A table that is full stops the process: the limit is a build-time constraint.
    void Register(StaticInitFunction init, StaticInitFunction cleanup, int order, void* userData);
    // Sorts the entries so far by order and runs every init not yet done; entries registered by
    // an init run in the same walk, after the sorted ones.
    void ExecuteInitializations();
    // Every clean-up function from the last entry to the first. The entries are armed again, so
    // a later start of the runtime in this process initialises what was cleaned up.
    void ExecuteCleanup();
    // Forgets every entry (tests).
    void Reset() { m_Count = 0; }

    int GetCount() const { return m_Count; }
    const StaticInitEntry& GetEntry(int i) const { return m_Entries[i]; }

private:
    StaticInitEntry m_Entries[kCapacity];
    int m_Count;
};

class StaticInitRegistry
{
public:
    static void Register(StaticInitFunction init, StaticInitFunction cleanup, int order, void* userData);
    static void ExecuteInitializations();
    static void ExecuteCleanup();
    static StaticInitTable& GetTable();
};

class StaticInitRegistrar
{
public:
    StaticInitRegistrar(StaticInitFunction init, StaticInitFunction cleanup, int order, void* userData)
    {
        StaticInitRegistry::Register(init, cleanup, order, userData);
    }
};
