// Yes/no flags kept as the strings "yes" and "no" in the user preferences.
#pragma once

#include <string>

// The string preference store behind the flags. The player installs the user-defaults store at
// start-up; until then (and in tests) an in-process store serves.
struct PreferenceStringStore
{
    // True with `out` set when the key holds a string.
    bool (*get)(const char* key, std::string& out);
    void (*set)(const char* key, const char* value);
};
// Null restores the in-process store. Call from the main thread before other threads read flags.
void SetPreferenceStringStore(const PreferenceStringStore* store);
// Empties the in-process store (tests).
void ResetInProcessPreferences();

// "yes" -> true, "no" -> false (case-sensitive); anything else or absent -> `defaultValue`.
bool GetPreferenceFlag(const char* key, bool defaultValue);
void SetPreferenceFlag(const char* key, bool value);
