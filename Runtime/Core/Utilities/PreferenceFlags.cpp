/*
 * Translates flags to and from strings through a replaceable store of two functions. The
 * in-process store is a mutex-guarded map; the g_Store pointer itself has no lock, so it must be
 * set before other threads use it.
 */
#include "Runtime/Core/Utilities/PreferenceFlags.h"

#include <map>

#include "Runtime/Core/Threads/Mutex.h"

namespace
{
    Mutex& StoreMutex()
    {
        static Mutex m;
        return m;
    }
    std::map<std::string, std::string>& InProcessValues()
    {
        // Created on first use, so flags can be read during static initialisation.
        static std::map<std::string, std::string> values;
        return values;
    }

    bool InProcessGet(const char* key, std::string& out)
    {
        Mutex::AutoLock lock(StoreMutex());
        auto it = InProcessValues().find(key);
        if (it == InProcessValues().end())
            return false;
        out = it->second;
        return true;
    }
    void InProcessSet(const char* key, const char* value)
    {
        Mutex::AutoLock lock(StoreMutex());
        InProcessValues()[key] = value;
    }

    const PreferenceStringStore kInProcessStore = {InProcessGet, InProcessSet};
    const PreferenceStringStore* g_Store = &kInProcessStore;
}

void SetPreferenceStringStore(const PreferenceStringStore* store)
{
    // Keeps g_Store non-null, which the flag functions rely on when they call through it.
    g_Store = store != nullptr ? store : &kInProcessStore;
}

void ResetInProcessPreferences()
{
    Mutex::AutoLock lock(StoreMutex());
    InProcessValues().clear();
}

bool GetPreferenceFlag(const char* key, bool defaultValue)
{
    std::string value;
    // The null test comes first, so no store receives a null key.
    if (key == nullptr || !g_Store->get(key, value))
        return defaultValue;
    if (value == "yes")
        return true;
    if (value == "no")
        return false;
    return defaultValue;
}

void SetPreferenceFlag(const char* key, bool value)
{
    if (key != nullptr)
        g_Store->set(key, value ? "yes" : "no");
}
