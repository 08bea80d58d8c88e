#include "Runtime/Serialization/InstanceIDMapper.h"

#include "Runtime/Objects/BaseObject.h"

#include <google/dense_hash_map>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// A whole file maps one pair per object, so the lookups are hash probes rather than walks down
// a tree of a hundred thousand nodes.
namespace
{
uint64_t Mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

// Keys that a file chose must not be able to collide on purpose: they are mixed with a seed
// drawn per process.
uint64_t ProcessSeed()
{
    static const uint64_t s_Seed = Mix(uint64_t(reinterpret_cast<uintptr_t>(&s_Seed)) ^
                                       uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    return s_Seed;
}

struct SeededHash
{
    uint64_t seed = ProcessSeed();
    size_t operator()(int64_t v) const { return size_t(Mix(uint64_t(v) ^ seed)); }
};

// Path ids come from files and may be any value, the table's two reserved keys too: those two
// live in a small side map.
constexpr int64_t kEmptyPath = INT64_MIN;
constexpr int64_t kDeletedPath = INT64_MIN + 1;
bool IsReservedPath(int64_t p) { return p == kEmptyPath || p == kDeletedPath; }

struct FileIDs
{
    google::dense_hash_map<int64_t, int32_t, SeededHash> byPath;
    std::map<int64_t, int32_t> reserved;
    FileIDs()
    {
        byPath.set_empty_key(kEmptyPath);
        byPath.set_deleted_key(kDeletedPath);
    }
    const int32_t* Find(int64_t p) const
    {
        if (IsReservedPath(p))
        {
            auto it = reserved.find(p);
            return it == reserved.end() ? nullptr : &it->second;
        }
        auto it = byPath.find(p);
        return it == byPath.end() ? nullptr : &it->second;
    }
    void Insert(int64_t p, int32_t id)
    {
        if (IsReservedPath(p))
            reserved[p] = id;
        else
            byPath[p] = id;
    }
    void Erase(int64_t p)
    {
        if (IsReservedPath(p))
            reserved.erase(p);
        else
            byPath.erase(p);
    }
};

// Ids in the maps come from the counter (positive and even), never these.
constexpr int32_t kEmptyID = INT32_MIN;
constexpr int32_t kDeletedID = INT32_MIN + 1;
}

struct InstanceIDMapper::Tables
{
    google::dense_hash_map<int32_t, SerializedFileIndexAndPathID, SeededHash> byID;
    std::unordered_map<int32_t, std::unique_ptr<FileIDs>> byFile;
    // The file of the last lookup: a load asks for one file many times in a row.
    int32_t lastFileIndex = -1;
    FileIDs* lastFile = nullptr;

    Tables()
    {
        byID.set_empty_key(kEmptyID);
        byID.set_deleted_key(kDeletedID);
    }
    FileIDs* File(int32_t fileIndex, bool create)
    {
        if (fileIndex == lastFileIndex && lastFile != nullptr)
            return lastFile;
        auto it = byFile.find(fileIndex);
        if (it == byFile.end())
        {
            if (!create)
                return nullptr;
            it = byFile.emplace(fileIndex, std::make_unique<FileIDs>()).first;
        }
        lastFileIndex = fileIndex;
        lastFile = it->second.get();
        return lastFile;
    }
    void DropFile(int32_t fileIndex)
    {
        if (fileIndex == lastFileIndex)
        {
            lastFileIndex = -1;
            lastFile = nullptr;
        }
        byFile.erase(fileIndex);
    }
};

InstanceIDMapper::InstanceIDMapper() : m_Tables(new Tables()) {}

InstanceIDMapper::~InstanceIDMapper() { delete m_Tables; }

size_t InstanceIDMapper::GetMappedCount() const { return m_Tables->byID.size(); }

bool InstanceIDMapper::FindFileAndPathID(int32_t id, SerializedFileIndexAndPathID& out) const
{
    if (m_RangeFile != -1 && m_RangeBase <= id && id <= m_RangeEnd)
    {
        out.fileIndex = m_RangeFile;
        out.pathID = (int64_t(id) - m_RangeBase) / 2;
        return true;
    }
    auto it = m_Tables->byID.find(id);
    if (it == m_Tables->byID.end())
    {
        out = SerializedFileIndexAndPathID();
        return false;
    }
    out = it->second;
    return true;
}

int32_t InstanceIDMapper::GetOrAllocateInstanceID(int32_t fileIndex, int64_t pathID)
{
    if (fileIndex == -1)
        return 0;
    // Inside the sequential range the id is computed. A path id beyond it (a reference read
    // from the file) would wrap onto other objects' ids, so it is mapped like any other.
    if (fileIndex == m_RangeFile && pathID >= 0 && pathID <= (int64_t(m_RangeEnd) - m_RangeBase) / 2)
        return int32_t(m_RangeBase + 2 * pathID);
    FileIDs* file = m_Tables->File(fileIndex, true);
    if (const int32_t* id = file->Find(pathID))
        return *id;
    m_Counter += 2;
    // New pairs come in runs: fetch the slot the id a few allocations on will take.
    PrefetchID(m_Counter + 16);
    file->Insert(pathID, m_Counter);
    SerializedFileIndexAndPathID key;
    key.fileIndex = fileIndex;
    key.pathID = pathID;
    m_Tables->byID[m_Counter] = key;
    return m_Counter;
}

void InstanceIDMapper::PrefetchPath(int32_t fileIndex, int64_t pathID) const
{
    FileIDs* file = m_Tables->File(fileIndex, false);
    if (file == nullptr || IsReservedPath(pathID) || file->byPath.bucket_count() == 0)
        return;
    // A probe starts at the slot hash & (buckets - 1); begin(slot) only forms its address.
    const size_t slot = file->byPath.hash_funct()(pathID) & (file->byPath.bucket_count() - 1);
    __builtin_prefetch(&*file->byPath.begin(slot));
}

void InstanceIDMapper::Reserve(int32_t fileIndex, size_t count)
{
    if (fileIndex == -1 || count == 0)
        return;
    FileIDs* file = m_Tables->File(fileIndex, true);
    file->byPath.resize(file->byPath.size() + count);
    m_Tables->byID.resize(m_Tables->byID.size() + count);
}

void InstanceIDMapper::PrefetchID(int32_t id) const
{
    const auto& byID = m_Tables->byID;
    if (byID.bucket_count() != 0)
        __builtin_prefetch(&*byID.begin(byID.hash_funct()(id) & (byID.bucket_count() - 1)));
}

void InstanceIDMapper::RemoveInstanceID(int32_t id)
{
    auto it = m_Tables->byID.find(id);
    if (it == m_Tables->byID.end())
        return;
    if (FileIDs* file = m_Tables->File(it->second.fileIndex, false))
        file->Erase(it->second.pathID);
    m_Tables->byID.erase(it);
}

void InstanceIDMapper::RemoveFile(int32_t fileIndex, dynamic_array<int32_t>& out)
{
    FileIDs* file = m_Tables->File(fileIndex, false);
    if (file == nullptr)
        return;
    std::vector<std::pair<int64_t, int32_t>> pairs(file->reserved.begin(), file->reserved.end());
    pairs.insert(pairs.end(), file->byPath.begin(), file->byPath.end());
    std::sort(pairs.begin(), pairs.end());
    for (const auto& p : pairs)
    {
        m_Tables->byID.erase(p.second);
        out.push_back(p.second);
    }
    m_Tables->DropFile(fileIndex);
}

void InstanceIDMapper::CollectLiveIDs(int32_t fileIndex, std::set<int32_t>& out) const
{
    FileIDs* file = m_Tables->File(fileIndex, false);
    if (file == nullptr)
        return;
    for (const auto& p : file->reserved)
        if (Object::FindLiveObjectLocked(p.second) != nullptr)
            out.insert(p.second);
    for (const auto& p : file->byPath)
        if (Object::FindLiveObjectLocked(p.second) != nullptr)
            out.insert(p.second);
}
