// Shader keywords: every keyword name gets an index 0..127 from one process-wide map; a set of
// enabled keywords is a 128-bit mask. The first 32 indices are fixed built-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShaderKeywordSet
{
    uint64_t words[2] = {0, 0};

    void Enable(int i) { if (i >= 0 && i < 128) words[i >> 6] |= uint64_t(1) << (i & 63); }
    void Disable(int i) { if (i >= 0 && i < 128) words[i >> 6] &= ~(uint64_t(1) << (i & 63)); }
    bool IsEnabled(int i) const { return i >= 0 && i < 128 && ((words[i >> 6] >> (i & 63)) & 1) != 0; }
    void Union(const ShaderKeywordSet& o) { words[0] |= o.words[0]; words[1] |= o.words[1]; }
    void Reset() { words[0] = words[1] = 0; }
    int Count() const { return __builtin_popcountll(words[0]) + __builtin_popcountll(words[1]); }
    bool IsEmpty() const { return (words[0] | words[1]) == 0; }
    bool operator==(const ShaderKeywordSet& o) const { return words[0] == o.words[0] && words[1] == o.words[1]; }
    bool operator!=(const ShaderKeywordSet& o) const { return !(*this == o); }

    // Space-separated names (byte 0x20 only); unknown names are registered; names the full map
    // refuses are left out.
    void ParseFromString(const char* text);
    std::vector<std::string> GetNames() const;
    std::string ToString() const;
};

class ShaderKeywordMap
{
public:
    static const int kMaxKeywords = 128;
    static const int kBuiltinCount = 32;

    static void CreateWithBuiltins();
    static void Destroy();
    static bool Exists();
    // The index of name, registering it when new. When all 128 indices are taken, a new name is
    // refused: the error lists the registered keywords (reported once per text) and the result is
    // -1, which every set operation ignores. Thread-safe.
    static int GetOrCreate(const char* name);
    // The name with that index, or "" (creates the map when absent).
    static std::string GetName(int index);
    static int Count();
};

std::string JoinKeywordNames(const std::vector<std::string>& names);
std::string SortAndJoinKeywordNames(const std::vector<std::string>& names);
