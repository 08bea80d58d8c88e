/*
 * Gives each shader keyword name a small number and turns sets of those numbers into text and
 * back. One process-wide map holds the names: the built-in ones are entered on first use, later
 * ones get the next free number until the limit is reached. ShaderKeywordSet parses
 * space-separated text through that map and asks it for the names again when it is printed. A
 * mutex guards the map, and the helpers ending in Locked expect their caller to hold it.
 */
#include "Runtime/Shaders/ShaderKeywords.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
// The position is the keyword's number, from "SPOT" at 0 to "ETC1_EXTERNAL_ALPHA" at 31, so
// reordering renumbers them.
const char* const kBuiltinKeywords[ShaderKeywordMap::kBuiltinCount] = {
    "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "SHADOWS_OFF",
    "SHADOWS_DEPTH", "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES",
    "SHADOWS_NATIVE", "SHADOWS_SINGLE_CASCADE", "LIGHTMAP_OFF", "LIGHTMAP_ON", "DIRLIGHTMAP_OFF",
    "DIRLIGHTMAP_COMBINED", "DIRLIGHTMAP_SEPARATE", "DYNAMICLIGHTMAP_OFF", "DYNAMICLIGHTMAP_ON",
    "FOG_LINEAR", "FOG_EXP", "FOG_EXP2", "_EMISSION", "VERTEXLIGHT_ON", "SOFTPARTICLES_ON",
    "HDR_LIGHT_PREPASS_ON", "ENABLE_LOD_FADE", "ZAVEL_HDR_ON", "LOD_FADE_PERCENTAGE",
    "LOD_FADE_CROSSFADE", "ETC1_EXTERNAL_ALPHA"};

// Compares the characters; by default the map would compare addresses and miss equal names held
// elsewhere.
struct CStrLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
using KeywordMap = std::map<const char*, int, CStrLess>;

// Keywords are registered on the main thread and by material reads on the loading thread. Leaf
// lock: the error report happens after it is released.
std::mutex s_Mutex;
KeywordMap* s_Map = nullptr;

// The name must not be in the map yet. It is copied because callers often pass a temporary's
// c_str(). The size before insertion is the new number: after 32 built-in names the next gets 32.
int InsertLocked(const char* name)
{
    size_t len = std::strlen(name);
    char* copy = static_cast<char*>(ZAVEL_MALLOC(kMemShader, len + 1));
    std::memcpy(copy, name, len + 1);
    int index = int(s_Map->size());
    s_Map->emplace(copy, index);
    return index;
}

void CreateLocked()
{
    if (s_Map != nullptr)
        return;
    s_Map = new KeywordMap();
    for (const char* k : kBuiltinKeywords)
        InsertLocked(k);
}
} // namespace

void ShaderKeywordMap::CreateWithBuiltins()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    CreateLocked();
}

void ShaderKeywordMap::Destroy()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (s_Map == nullptr)
        return;
    // The map owns the key copies but its destructor wouldn't free them.
    for (auto& kv : *s_Map)
        ZAVEL_FREE(kMemShader, const_cast<char*>(kv.first));
    delete s_Map;
    s_Map = nullptr;
}

bool ShaderKeywordMap::Exists()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_Map != nullptr;
}

int ShaderKeywordMap::Count()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_Map == nullptr ? 0 : int(s_Map->size());
}

int ShaderKeywordMap::GetOrCreate(const char* name)
{
    std::string message;
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        CreateLocked();
        auto it = s_Map->find(name);
        if (it != s_Map->end())
            return it->second;
        if (int(s_Map->size()) < kMaxKeywords)
            return InsertLocked(name);
        message = FormatLogString(
            "Maximum number (%i) of shader keywords exceeded, keyword %s will be ignored.\n"
            "You will have to delete some shaders or make them use less keywords.\n"
            "Keywords used in project now:",
            kMaxKeywords, name);
        for (const auto& kv : *s_Map)
        {
            message += ' ';
            message += kv.first;
        }
    }
    // Reached only when the table is full and the name is new.
    ReportLogMessageOnce(message.c_str(), kLogModeError, 0);
    return -1;
}

std::string ShaderKeywordMap::GetName(int index)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    CreateLocked();
    // The map is ordered by name, so a number needs a full scan; an unknown one gives an empty
    // string.
    for (const auto& kv : *s_Map)
        if (kv.second == index)
            return kv.first;
    return std::string();
}

void ShaderKeywordSet::ParseFromString(const char* text)
{
    Reset();
    if (text == nullptr)
        return;
    std::string piece;
    for (const char* p = text;; ++p)
    {
        // The terminator ends a piece just as a space does, so the last keyword isn't lost.
        // Doubled spaces leave an empty piece, which is skipped.
        if (*p == ' ' || *p == '\0')
        {
            if (!piece.empty())
                Enable(ShaderKeywordMap::GetOrCreate(piece.c_str()));
            piece.clear();
            if (*p == '\0')
                break;
        }
        else
            piece += *p;
    }
}

std::vector<std::string> ShaderKeywordSet::GetNames() const
{
    std::vector<std::string> names;
    names.reserve(size_t(Count()));
    for (int i = 0; i < 128; ++i)
        if (IsEnabled(i))
            names.push_back(ShaderKeywordMap::GetName(i));
    // Sorting by name makes the result independent of the order of registration.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ShaderKeywordSet::ToString() const { return JoinKeywordNames(GetNames()); }

std::string JoinKeywordNames(const std::vector<std::string>& names)
{
    size_t total = 0;
    for (const auto& n : names)
        total += n.size() + 1;
    // Reserves one separator per name: "A" and "BC" reserve 5 for the 4 characters of "A BC".
    std::string out;
    out.reserve(total);
    for (const auto& n : names)
    {
        if (!out.empty())
            out += ' ';
        out += n;
    }
    return out;
}

std::string SortAndJoinKeywordNames(const std::vector<std::string>& names)
{
    std::vector<std::string> sorted(names);
    std::sort(sorted.begin(), sorted.end());
    return JoinKeywordNames(sorted);
}
