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

// A whole file maps one pair per object. Ids come from a counter that steps by 2 and files number
// their objects from 1 upwards, so both directions are mostly arrays indexed by the key: a
// lookup is an index, not a hash probe, and a hundred thousand pairs take about 20 bytes each
// instead of the 100 of two half-empty hash tables. Keys outside those patterns go to hash maps.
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

// Path ids below this always index the array; above it, only while the array stays within a
// small multiple of the file's pair count (a file of scattered large path ids uses the hash).
constexpr int64_t kDirectPathFloor = 4096;

struct FileIDs
{
    // Instance id of path id p at [p]; 0 = none (mapper ids are never 0).
    std::vector<int32_t> direct;
    google::dense_hash_map<int64_t, int32_t, SeededHash> byPath;
    std::map<int64_t, int32_t> reserved;
    size_t pairs = 0;
    size_t expected = 0;
    FileIDs()
    {
        byPath.set_empty_key(kEmptyPath);
        byPath.set_deleted_key(kDeletedPath);
    }
    bool InDirect(int64_t p) const { return p >= 0 && uint64_t(p) < direct.size(); }
    const int32_t* Find(int64_t p) const
    {
        if (InDirect(p) && direct[size_t(p)] != 0)
            return &direct[size_t(p)];
        // A pair inserted before the array grew over its path id stays in the hash.
        if (IsReservedPath(p))
        {
            auto it = reserved.find(p);
            return it == reserved.end() ? nullptr : &it->second;
        }
        if (byPath.empty())
            return nullptr;
        auto it = byPath.find(p);
        return it == byPath.end() ? nullptr : &it->second;
    }
    // The pair must not be present.
    void Insert(int64_t p, int32_t id)
    {
        ++pairs;
        if (!InDirect(p) && p >= 0 && (p < kDirectPathFloor || uint64_t(p) < 2 * (pairs + expected)))
            direct.resize(std::max(size_t(p) + 1, direct.size() + direct.size() / 2), 0);
        if (InDirect(p))
            direct[size_t(p)] = id;
        else if (IsReservedPath(p))
            reserved[p] = id;
        else
            byPath[p] = id;
    }
    void Erase(int64_t p)
    {
        if (InDirect(p) && direct[size_t(p)] != 0)
            direct[size_t(p)] = 0;
        else if (!(IsReservedPath(p) ? reserved.erase(p) : byPath.erase(p)))
            return;
        --pairs;
    }
    template<class Fn> void ForEach(Fn&& fn) const
    {
        for (size_t p = 0; p < direct.size(); ++p)
            if (direct[p] != 0)
                fn(int64_t(p), direct[p]);
        for (const auto& e : reserved)
            fn(e.first, e.second);
        for (const auto& e : byPath)
            fn(e.first, e.second);
    }
    const void* SlotAddress(int64_t p) const
    {
        if (InDirect(p))
            return &direct[size_t(p)];
        if (IsReservedPath(p) || byPath.bucket_count() == 0 || byPath.empty())
            return nullptr;
        // A probe starts at the slot hash & (buckets - 1); begin(slot) only forms its address.
        return &*byPath.begin(byPath.hash_funct()(p) & (byPath.bucket_count() - 1));
    }
};

// Ids in the hash come from the counter, never these.
constexpr int32_t kEmptyID = INT32_MIN;
constexpr int32_t kDeletedID = INT32_MIN + 1;

// Pairs by id: positive even ids index pages of 4096 slots by id / 2; a page is freed when its
// last pair goes. Other ids (a counter set to an odd or negative value) go to the hash.
constexpr int kPageBits = 12;
constexpr size_t kPageSlots = size_t(1) << kPageBits;
struct IDPage
{
    SerializedFileIndexAndPathID slots[kPageSlots]; // file index -1 = none
    size_t live = 0;
};
}

struct InstanceIDMapper::Tables
{
    std::vector<std::unique_ptr<IDPage>> pages;
    google::dense_hash_map<int32_t, SerializedFileIndexAndPathID, SeededHash> irregularIDs;
    size_t mapped = 0;
    std::unordered_map<int32_t, std::unique_ptr<FileIDs>> byFile;
    // The file of the last lookup: a load asks for one file many times in a row.
    int32_t lastFileIndex = -1;
    FileIDs* lastFile = nullptr;

    Tables()
    {
        irregularIDs.set_empty_key(kEmptyID);
        irregularIDs.set_deleted_key(kDeletedID);
    }
    static bool Paged(int32_t id) { return id > 0 && (id & 1) == 0; }
    static size_t PageOf(int32_t id) { return size_t(id >> 1) >> kPageBits; }
    static size_t SlotOf(int32_t id) { return size_t(id >> 1) & (kPageSlots - 1); }
    SerializedFileIndexAndPathID* SlotIfPaged(int32_t id) const
    {
        if (!Paged(id) || PageOf(id) >= pages.size() || pages[PageOf(id)] == nullptr)
            return nullptr;
        return &pages[PageOf(id)]->slots[SlotOf(id)];
    }
    const SerializedFileIndexAndPathID* FindID(int32_t id) const
    {
        if (Paged(id))
        {
            const SerializedFileIndexAndPathID* slot = SlotIfPaged(id);
            return slot != nullptr && slot->fileIndex != -1 ? slot : nullptr;
        }
        auto it = irregularIDs.find(id);
        return it == irregularIDs.end() ? nullptr : &it->second;
    }
    // The id must not be present.
    void InsertID(int32_t id, int32_t fileIndex, int64_t pathID)
    {
        SerializedFileIndexAndPathID where;
        where.fileIndex = fileIndex;
        where.pathID = pathID;
        ++mapped;
        if (!Paged(id))
        {
            irregularIDs[id] = where;
            return;
        }
        if (PageOf(id) >= pages.size())
            pages.resize(PageOf(id) + 1);
        std::unique_ptr<IDPage>& page = pages[PageOf(id)];
        if (page == nullptr)
            page.reset(new IDPage());
        page->slots[SlotOf(id)] = where;
        ++page->live;
    }
    void EraseID(int32_t id)
    {
        if (!Paged(id))
        {
            mapped -= irregularIDs.erase(id);
            return;
        }
        SerializedFileIndexAndPathID* slot = SlotIfPaged(id);
        if (slot == nullptr || slot->fileIndex == -1)
            return;
        *slot = SerializedFileIndexAndPathID();
        --mapped;
        if (--pages[PageOf(id)]->live == 0)
            pages[PageOf(id)].reset();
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

size_t InstanceIDMapper::GetMappedCount() const { return m_Tables->mapped; }

bool InstanceIDMapper::FindFileAndPathID(int32_t id, SerializedFileIndexAndPathID& out) const
{
    if (m_RangeFile != -1 && m_RangeBase <= id && id <= m_RangeEnd)
    {
        out.fileIndex = m_RangeFile;
        out.pathID = (int64_t(id) - m_RangeBase) / 2;
        return true;
    }
    const SerializedFileIndexAndPathID* found = m_Tables->FindID(id);
    if (found == nullptr)
    {
        out = SerializedFileIndexAndPathID();
        return false;
    }
    out = *found;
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
    file->Insert(pathID, m_Counter);
    m_Tables->InsertID(m_Counter, fileIndex, pathID);
    return m_Counter;
}

void InstanceIDMapper::PrefetchPath(int32_t fileIndex, int64_t pathID) const
{
    FileIDs* file = m_Tables->File(fileIndex, false);
    if (file == nullptr)
        return;
    if (const void* slot = file->SlotAddress(pathID))
        __builtin_prefetch(slot);
}

void InstanceIDMapper::Reserve(int32_t fileIndex, size_t count)
{
    if (fileIndex == -1 || count == 0)
        return;
    FileIDs* file = m_Tables->File(fileIndex, true);
    file->expected += count;
    file->direct.reserve(file->direct.size() + count);
}

void InstanceIDMapper::PrefetchID(int32_t id) const
{
    if (const SerializedFileIndexAndPathID* slot = m_Tables->SlotIfPaged(id))
        __builtin_prefetch(slot);
}

void InstanceIDMapper::RemoveInstanceID(int32_t id)
{
    const SerializedFileIndexAndPathID* found = m_Tables->FindID(id);
    if (found == nullptr)
        return;
    if (FileIDs* file = m_Tables->File(found->fileIndex, false))
        file->Erase(found->pathID);
    m_Tables->EraseID(id);
}

void InstanceIDMapper::RemoveFile(int32_t fileIndex, dynamic_array<int32_t>& out)
{
    FileIDs* file = m_Tables->File(fileIndex, false);
    if (file == nullptr)
        return;
    std::vector<std::pair<int64_t, int32_t>> pairs;
    pairs.reserve(file->pairs);
    file->ForEach([&](int64_t p, int32_t id) { pairs.emplace_back(p, id); });
    std::sort(pairs.begin(), pairs.end());
    for (const auto& p : pairs)
    {
        m_Tables->EraseID(p.second);
        out.push_back(p.second);
    }
    m_Tables->DropFile(fileIndex);
}

void InstanceIDMapper::CollectLiveIDs(int32_t fileIndex, std::set<int32_t>& out) const
{
    FileIDs* file = m_Tables->File(fileIndex, false);
    if (file == nullptr)
        return;
    file->ForEach([&](int64_t, int32_t id) {
        if (Object::FindLiveObjectLocked(id) != nullptr)
            out.insert(id);
    });
}
