// The preference store the engine and the managed preference calls use, over the user defaults
// (Platform/UIKit/UserDefaults.h). Every key goes through PreferenceKeyFromString.
#pragma once

#include <string>

// The key with every "@" replaced by "_".
std::string PreferenceKeyFromString(const std::string& key);

bool SetPreferenceInt(const std::string& key, int value);
bool SetPreferenceString(const std::string& key, const std::string& value);
// The stored number as a 32-bit integer (low 32 bits) when its type code is an integer code
// ("cCiIsSlLqQ"); a string, a floating-point number or nothing gives `defaultValue`.
int GetPreferenceInt(const std::string& key, int defaultValue);
// The stored string; anything else gives `defaultValue`.
std::string GetPreferenceString(const std::string& key, const std::string& defaultValue);
// Writes the store to its file. The player calls it when it pauses and at shutdown.
void SyncPreferences();

// Routes the core runtime's yes/no preference flags to this store. The player calls it at
// start-up; idempotent.
void InstallPlatformPreferenceStore();
