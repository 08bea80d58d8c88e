// The standard user defaults: typed values by key, kept in memory and written to
// "<config folder>/zavel/<bundle identifier>/preferences.json" by Synchronize (the player
// synchronizes when it pauses and at shutdown). The file is read on first use. A file that cannot
// be parsed is moved aside to "preferences.json.corrupt" and reported, never overwritten
// silently. Every operation locks, so any thread may use it.
#pragma once

#include <cstdint>
#include <string>

namespace UserDefaults
{
struct Value
{
    bool isString = false;
    // For numbers, the platform's one-character type code: 'q' integers, 'd' doubles,
    // 'f' floats, 'c' booleans.
    char typeCode = 0;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

// False when the key holds nothing.
bool Get(const std::string& key, Value& out);
void SetInteger(const std::string& key, int64_t value);
void SetFloat(const std::string& key, float value);
void SetDouble(const std::string& key, double value);
void SetBool(const std::string& key, bool value);
void SetString(const std::string& key, const std::string& value);
void Remove(const std::string& key);
void RemoveAll();
// Writes the values when they changed since the last write. False when the write failed (the
// values stay in memory and the next call tries again).
bool Synchronize();
// The file the values live in; empty when there is no config folder (values then stay in memory).
std::string GetStorePath();
// Tests: forget the in-memory values so the next use reads the file again.
void ResetForTests();
}
