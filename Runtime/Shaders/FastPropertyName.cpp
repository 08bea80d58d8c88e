#include "Runtime/Shaders/FastPropertyName.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

namespace
{
struct CStrLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// A request made before the registry exists: the caller's id and its name (not copied: callers
// pass literals).
struct PendingPropertyName
{
    FastPropertyName* target;
    const char* name;
};

// Guards everything below: names are registered from the main thread and, through material
// reads, from the loading thread. Lock order: this lock, then the device layer's built-in name
// lookup (taken inside it on first use); nothing else is taken while it is held.
std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

// Plain names and their ids. Built-in names are not kept here: they get the ids of the device
// layer's built-in parameter lists (vectors, matrices, textures), which the registry searches.
struct PropertyNameRegistry
{
    // Name copies (label Shader) to id.
    std::map<const char*, int, CStrLess> ids;
    // Plain ids index this.
    std::vector<const char*> names;
    int counter = 0;
};
PropertyNameRegistry* s_Registry = nullptr;
std::atomic<uint32_t> s_Generation{0};

// Zero-initialised, usable from static constructors. Past the fixed array, requests spill into
// a C-heap list so no pre-start registration is lost.
PendingPropertyName s_Pending[FastPropertyName::kPendingCapacity];
int s_PendingCount = 0;
PendingPropertyName* s_Overflow = nullptr;
int s_OverflowCount = 0;
int s_OverflowCapacity = 0;

void InitLocked(FastPropertyName& target, const char* name)
{
    if (s_Registry == nullptr)
    {
        PendingPropertyName p{&target, name};
        if (s_PendingCount < FastPropertyName::kPendingCapacity)
        {
            s_Pending[s_PendingCount++] = p;
            return;
        }
        if (s_OverflowCount == s_OverflowCapacity)
        {
            int cap = s_OverflowCapacity == 0 ? 64 : s_OverflowCapacity * 2;
            void* grown = std::realloc(s_Overflow, sizeof(PendingPropertyName) * size_t(cap));
            if (grown == nullptr)
                std::abort(); // out of memory during static initialisation
            s_Overflow = static_cast<PendingPropertyName*>(grown);
            s_OverflowCapacity = cap;
        }
        s_Overflow[s_OverflowCount++] = p;
        return;
    }
    auto it = s_Registry->ids.find(name);
    if (it != s_Registry->ids.end())
    {
        target.index = it->second;
        return;
    }
    size_t len = std::strlen(name);
    char* copy = static_cast<char*>(ZAVEL_MALLOC(kMemShader, len + 1));
    std::memcpy(copy, name, len + 1);
    int id;
    int i;
    // Main names and aliases of each list; the per-draw matrices are not searched and get plain ids.
    if (FindBuiltinVector(name, i))
        id = int(uint32_t(i) | FastPropertyName::kBuiltinVector);
    else if (FindBuiltinMatrix(name, i))
        id = int(uint32_t(i) | FastPropertyName::kBuiltinMatrix);
    else if (FindBuiltinTexture(name, i))
        id = int(uint32_t(i) | FastPropertyName::kBuiltinTexture);
    else
    {
        id = s_Registry->counter++;
        s_Registry->names.push_back(copy);
    }
    target.index = id;
    s_Registry->ids.emplace(copy, id);
}

void StaticInitRegistryHook(void*) { FastPropertyName::InitRegistry(); }
void StaticCleanupRegistryHook(void*) { FastPropertyName::CleanupRegistry(); }
StaticInitRegistrar s_RegistryRegistrar(&StaticInitRegistryHook, &StaticCleanupRegistryHook, 0, nullptr);
} // namespace

uint32_t FastPropertyName::RegistryGeneration() { return s_Generation.load(); }

void FastPropertyName::Init(FastPropertyName& target, const char* name)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    InitLocked(target, name);
}

namespace
{
void InitRegistryLocked()
{
    InitBuiltinParamLookup();
    if (s_Registry != nullptr)
        return;
    s_Registry = new PropertyNameRegistry();
    s_Generation.fetch_add(1);
    // Replay in queue order; the queue stays as it is (a second start-up replays it again).
    for (int i = 0; i < s_PendingCount; ++i)
        InitLocked(*s_Pending[i].target, s_Pending[i].name);
    for (int i = 0; i < s_OverflowCount; ++i)
        InitLocked(*s_Overflow[i].target, s_Overflow[i].name);
}
} // namespace

void FastPropertyName::InitRegistry()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    InitRegistryLocked();
}

void FastPropertyName::CleanupRegistry()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (s_Registry != nullptr)
    {
        for (auto& kv : s_Registry->ids)
            ZAVEL_FREE(kMemShader, const_cast<char*>(kv.first));
        // Plain ids index the name array, which starts empty again with the counter, or names
        // registered after a restart would read back as their neighbours.
        delete s_Registry;
        s_Registry = nullptr;
        s_Generation.fetch_add(1);
    }
}

bool FastPropertyName::RegistryExists()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return s_Registry != nullptr;
}

int FastPropertyName::PendingCountForTests()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return s_PendingCount + s_OverflowCount;
}

const char* FastPropertyName::LookupName(FastPropertyName name)
{
    static const char kNoName[] = "<noninit>";
    if (name.index == -1)
        return kNoName;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    uint32_t kind = name.Kind();
    uint32_t idx = uint32_t(name.index) & kIndexMask;
    if (kind != 0)
    {
        // Main names only, so an alias reads back as its main name.
        const char* builtin = kind == kBuiltinVector ? GetBuiltinVectorName(int(idx))
                              : kind == kBuiltinMatrix ? GetBuiltinMatrixName(int(idx))
                                                       : GetBuiltinTextureName(int(idx));
        return s_Registry != nullptr && builtin[0] != '\0' ? builtin : kNoName;
    }
    if (s_Registry == nullptr || idx >= s_Registry->names.size())
        return kNoName;
    return s_Registry->names[idx];
}

uint32_t FastPropertyName::NameHash(const char* name)
{
    return ComputeCRC32(name, std::strlen(name)) & 0x0FFFFFFFu;
}

void FastPropertyName::FindByNameHash(FastPropertyName& out, uint32_t hash)
{
    out.index = -1;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (s_Registry == nullptr)
        return;
    for (const auto& kv : s_Registry->ids)
        if (NameHash(kv.first) == hash)
            out.index = kv.second;
}

FastPropertyName ShaderPropertyID(const char* name)
{
    // The id is returned by value: it cannot wait in the start-up queue (the queue would keep a
    // pointer to this frame, and the caller would use -1, which reads as no property at all).
    FastPropertyName n;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (s_Registry == nullptr)
        InitRegistryLocked();
    InitLocked(n, name);
    return n;
}
