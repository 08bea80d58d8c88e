/*
 * Maps preference reads and writes onto the user defaults, checking the stored type on a read and
 * falling back to the caller's default. The core runtime reaches the same values through a table
 * of two functions, so its flags share keys and key rewriting with the calls here.
 */
#include "Runtime/EngineServices/Platform/PlatformPreferences.h"

#include <algorithm>
#include <cstring>

#include "Platform/UIKit/UserDefaults.h"
#include "Runtime/Core/Utilities/PreferenceFlags.h"

std::string PreferenceKeyFromString(const std::string& key)
{
    std::string out = key;
    // "a@b" and "a_b" end up as the same key and therefore share one stored value.
    std::replace(out.begin(), out.end(), '@', '_');
    return out;
}

bool SetPreferenceInt(const std::string& key, int value)
{
    UserDefaults::SetInteger(PreferenceKeyFromString(key), value);
    return true;
}

bool SetPreferenceString(const std::string& key, const std::string& value)
{
    UserDefaults::SetString(PreferenceKeyFromString(key), value);
    return true;
}

int GetPreferenceInt(const std::string& key, int defaultValue)
{
    UserDefaults::Value v;
    // strchr also finds the terminating zero of its string, so a type code of 0 has to be rejected
    // before the search. For an accepted integer, 4294967297 (2^32 + 1) returns 1.
    if (!UserDefaults::Get(PreferenceKeyFromString(key), v) || v.isString || v.typeCode == 0 ||
        strchr("cCiIsSlLqQ", v.typeCode) == nullptr)
        return defaultValue;
    // intValue keeps the low 32 bits (a defined conversion since C++20).
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v.integer)));
}

std::string GetPreferenceString(const std::string& key, const std::string& defaultValue)
{
    UserDefaults::Value v;
    if (!UserDefaults::Get(PreferenceKeyFromString(key), v) || !v.isString)
        return defaultValue;
    return v.text;
}

void SyncPreferences() { UserDefaults::Synchronize(); }

namespace
{
// Leaves `out` untouched and returns false when nothing or a number is stored, which keeps a
// missing value distinct from an empty string.
bool StoreGet(const char* key, std::string& out)
{
    UserDefaults::Value v;
    if (!UserDefaults::Get(PreferenceKeyFromString(key), v) || !v.isString)
        return false;
    out = v.text;
    return true;
}

void StoreSet(const char* key, const char* value) { SetPreferenceString(key, value); }

// Static storage keeps the address passed to SetPreferenceStringStore valid while the program
// runs.
const PreferenceStringStore kPlatformStore = {StoreGet, StoreSet};
}

void InstallPlatformPreferenceStore() { SetPreferenceStringStore(&kPlatformStore); }
