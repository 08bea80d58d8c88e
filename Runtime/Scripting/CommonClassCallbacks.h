// The scripting manager's two lists of common-class callbacks: the builders run, in
// registration order, each time the manager fills its core class table after loading the script
// assemblies; the release list is kept for symmetry and is not run by the engine.
#pragma once

namespace Scripting
{
// A builder receives the address of the core class table being filled.
typedef void (*CommonClassBuildCallback)(void* coreClassTable);
typedef void (*CommonClassReleaseCallback)();

// Appends to both lists (64 entries each; a full list reports
// "Callback registration failed. Increase kMaxCallback.").
void RegisterCommonClassCallbacks(CommonClassBuildCallback build, CommonClassReleaseCallback release);

// Runs every builder in registration order; the scripting manager calls it on activation.
void RunCommonClassBuilders(void* coreClassTable);
// Runs every release callback in registration order.
void RunCommonClassReleasers();

// Test hook: empties both lists.
void ResetCommonClassCallbacksForTests();

// A module's own table of managed classes: filled on first use and again whenever the manager
// rebuilds its classes (the builder list), emptied by the release list.
template<class Table, void (*Fill)(Table&)>
const Table& GetModuleClassTable()
{
    struct State
    {
        Table table;
        bool built = false;
        bool registered = false;
    };
    static State s;
    if (!s.registered)
    {
        RegisterCommonClassCallbacks(
            [](void*) {
                Fill(s.table);
                s.built = true;
            },
            [] {
                s.table = Table();
                s.built = false;
            });
        s.registered = true;
    }
    if (!s.built)
    {
        Fill(s.table);
        s.built = true;
    }
    return s.table;
}
} // namespace Scripting
