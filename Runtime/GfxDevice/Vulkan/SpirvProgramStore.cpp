/*
 * Serialises GLSL texts with their SPIR-V pairs into one byte store, parses such bytes back into a
 * table keyed by hash, and keeps the modules of texts compiled while running. LoadProgramStore
 * parses into a fresh object and publishes it only once it is complete; readers take a shared_ptr
 * from GetProgramStore and look texts up with Find. That pointer must be held for as long as
 * modules from Find are in use, since they live inside the store. The run-time cache has its own
 * lock and map, and does not consult the store.
 */
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"

#include "Runtime/Core/Log/LogReport.h"

#include <map>
#include <mutex>
#include <unordered_set>

namespace spirv
{
const char* const kProgramStoreFileName = "shaderprograms.spv";

namespace
{
    const uint32_t kStoreMagic = 0x5350535Au; // "ZSPS"
    const uint32_t kStoreVersion = 1;
    // Three 4-byte words: magic, version and entry count.
    const size_t kHeaderSize = 12;
    // Five 4-byte words: hash low half, hash high half, text length, blob offset and blob size.
    const size_t kEntrySize = 20;

    void PutWord(std::vector<uint8_t>& out, uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back((uint8_t)(w >> (8 * i)));
    }
    void SetWord(std::vector<uint8_t>& out, size_t at, uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = (uint8_t)(w >> (8 * i));
    }
    uint32_t GetWord(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

    std::mutex s_StoreLock; // guards s_Store only; taken after no other lock
    std::shared_ptr<const ProgramStore> s_Store;
}

uint64_t HashProgramSource(const char* source, size_t size)
{
    // FNV-1a: stable across builds and machines, which the stored keys need.
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i)
    {
        // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which
        // would make the hash differ between platforms.
        h ^= (uint8_t)source[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::vector<uint8_t> WriteProgramStore(const std::vector<StoredProgramSource>& programs)
{
    std::vector<const StoredProgramSource*> unique;
    std::unordered_set<uint64_t> seen;
    // The first program with a given hash wins. Read refuses a store that repeats a hash, so
    // duplicates must be dropped here.
    for (const StoredProgramSource& p : programs)
        if (seen.insert(HashProgramSource(p.glsl.data(), p.glsl.size())).second)
            unique.push_back(&p);
    std::vector<uint8_t> out;
    PutWord(out, kStoreMagic);
    PutWord(out, kStoreVersion);
    PutWord(out, (uint32_t)unique.size());
    const size_t table = out.size();
    // Reserves the whole table before any blob is appended, so that each entry can be filled in
    // once its blob's place is known. With two programs the table spans bytes 12 to 51 and the
    // first blob starts at 52.
    out.resize(table + unique.size() * kEntrySize);
    for (size_t i = 0; i < unique.size(); ++i)
    {
        const std::vector<uint8_t> blob = WriteProgramBlob(unique[i]->modules);
        const uint64_t hash = HashProgramSource(unique[i]->glsl.data(), unique[i]->glsl.size());
        const size_t at = table + i * kEntrySize;
        SetWord(out, at, (uint32_t)hash);
        SetWord(out, at + 4, (uint32_t)(hash >> 32));
        SetWord(out, at + 8, (uint32_t)unique[i]->glsl.size());
        // The current end of the output is where this blob will begin, counted from the start of
        // the store, so this must run before the insert below.
        SetWord(out, at + 12, (uint32_t)out.size());
        SetWord(out, at + 16, (uint32_t)blob.size());
        out.insert(out.end(), blob.begin(), blob.end());
    }
    return out;
}

// Earlier contents are dropped first and each failure leaves the table empty, so a partly read
// store is never searchable.
bool ProgramStore::Read(const uint8_t* data, size_t size, std::string& error)
{
    m_Programs.clear();
    if (!data || size < kHeaderSize)
    {
        error = "SPIR-V store: shorter than its 12-byte header";
        return false;
    }
    if (GetWord(data) != kStoreMagic)
    {
        error = "SPIR-V store: not a program store (bad magic)";
        return false;
    }
    if (GetWord(data + 4) != kStoreVersion)
    {
        error = "SPIR-V store: format version " + std::to_string(GetWord(data + 4)) + " is not known";
        return false;
    }
    const uint64_t count = GetWord(data + 8);
    // Dividing the space left avoids multiplying an unchecked count. For 60 bytes, (60 - 12) / 20
    // allows 2 entries, so a count of 3 is refused.
    if (count > (size - kHeaderSize) / kEntrySize)
    {
        error = "SPIR-V store: " + std::to_string(count) + " entries do not fit in " + std::to_string(size) + " bytes";
        return false;
    }
    const uint64_t blobsStart = kHeaderSize + count * kEntrySize;
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint8_t* e = data + kHeaderSize + i * kEntrySize;
        const uint64_t hash = (uint64_t)GetWord(e) | (uint64_t)GetWord(e + 4) << 32;
        const uint64_t offset = GetWord(e + 12), length = GetWord(e + 16);
        // The order matters: offset is known not to exceed size before size - offset is computed,
        // so the unsigned subtraction cannot wrap.
        if (offset < blobsStart || offset > size || length > size - offset)
        {
            error = "SPIR-V store: entry " + std::to_string(i) + " lies outside the data";
            m_Programs.clear();
            return false;
        }
        Entry entry;
        entry.length = GetWord(e + 8);
        std::string blobError;
        if (!ReadProgramBlob(data + offset, (size_t)length, entry.modules, blobError))
        {
            error = "SPIR-V store: entry " + std::to_string(i) + ": " + blobError;
            m_Programs.clear();
            return false;
        }
        if (!m_Programs.emplace(hash, std::move(entry)).second)
        {
            error = "SPIR-V store: entry " + std::to_string(i) + " repeats a program";
            m_Programs.clear();
            return false;
        }
    }
    return true;
}

const ProgramModules* ProgramStore::Find(const char* source, size_t size) const
{
    if (!source)
        return nullptr;
    auto it = m_Programs.find(HashProgramSource(source, size));
    // The length is a second check on the hash: a text of another size that lands on the same hash
    // gets null instead of the wrong modules.
    return it != m_Programs.end() && it->second.length == size ? &it->second.modules : nullptr;
}

void SetProgramStore(std::shared_ptr<const ProgramStore> store)
{
    std::lock_guard<std::mutex> lock(s_StoreLock);
    s_Store = std::move(store);
}

std::shared_ptr<const ProgramStore> GetProgramStore()
{
    std::lock_guard<std::mutex> lock(s_StoreLock);
    return s_Store;
}

bool LoadProgramStore(const uint8_t* data, size_t size)
{
    auto store = std::make_shared<ProgramStore>();
    std::string error;
    if (!store->Read(data, size, error))
    {
        ErrorStringMsg("Vulkan: %s; every program compiles its GLSL", error.c_str());
        // A failed load also removes a store that was set earlier; threads still holding that one
        // keep it alive.
        SetProgramStore(nullptr);
        return false;
    }
    SetProgramStore(std::move(store));
    return true;
}

namespace
{
    std::mutex s_RunTimeLock;
    // By the text itself: the hash only picks the bucket. Never emptied: programs are few, and
    // a compile costs far more than their modules' memory.
    std::map<std::string, ProgramModules> s_RunTimePrograms;
    size_t s_RunTimeCompiles = 0;
}

bool CompileRunTimeProgram(const char* source, size_t size, ProgramModules& out, std::string& error, std::string* warnings)
{
    if (warnings)
        warnings->clear();
    if (!source)
    {
        error = "no program text";
        return false;
    }
    std::string text(source, size);
    {
        // This scope ends before the compile, both to let other threads in and because the mutex
        // is locked again below and is not recursive.
        std::lock_guard<std::mutex> lock(s_RunTimeLock);
        auto it = s_RunTimePrograms.find(text);
        if (it != s_RunTimePrograms.end())
        {
            out = it->second;
            return true;
        }
    }
    // Compiled outside the lock (the compiler serialises itself); two threads compiling one text
    // at once both succeed and keep the same modules.
    const bool compiled = CompileGlslProgram(text, out, error, warnings);
    std::lock_guard<std::mutex> lock(s_RunTimeLock);
    // Counts failed compiles too, and both compiles when two threads race on one text; cache hits
    // return earlier and are not counted.
    ++s_RunTimeCompiles;
    // Failures are not kept, so a text that fails is compiled again on its next request and
    // reports its error again. emplace leaves an existing entry as it is.
    if (compiled)
        s_RunTimePrograms.emplace(std::move(text), out);
    return compiled;
}

size_t GetRunTimeCompileCount()
{
    std::lock_guard<std::mutex> lock(s_RunTimeLock);
    return s_RunTimeCompiles;
}
}
