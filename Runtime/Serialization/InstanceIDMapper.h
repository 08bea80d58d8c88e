// Two-way table between the instance ids of serialized objects and (file index, path id). Owned
// by the persistent manager; every access is under its file lock (the mapper has no lock).
#pragma once

#include <cstdint>
#include <map> // includers rely on it
#include <set>
#include <utility>

#include "Runtime/Core/Containers/dynamic_array.h"

struct SerializedFileIndexAndPathID
{
    int32_t fileIndex = -1;
    int64_t pathID = 0;
    bool operator<(const SerializedFileIndexAndPathID& o) const
    {
        return fileIndex != o.fileIndex ? fileIndex < o.fileIndex : pathID < o.pathID;
    }
};

class InstanceIDMapper
{
public:
    InstanceIDMapper();
    ~InstanceIDMapper();
    InstanceIDMapper(const InstanceIDMapper&) = delete;
    InstanceIDMapper& operator=(const InstanceIDMapper&) = delete;

    bool FindFileAndPathID(int32_t instanceID, SerializedFileIndexAndPathID& out) const;
    int32_t GetOrAllocateInstanceID(int32_t fileIndex, int64_t pathID);
    // Starts fetching what a lookup of the pair will read, ahead of a loop's use of it.
    // Room for count more pairs of the file, so mapping a whole file grows no table on the way.
    void Reserve(int32_t fileIndex, size_t count);
    void PrefetchPath(int32_t fileIndex, int64_t pathID) const;
    void PrefetchID(int32_t instanceID) const;
    void RemoveInstanceID(int32_t instanceID);
    // The file's ids in ascending path-id order.
    void RemoveFile(int32_t fileIndex, dynamic_array<int32_t>& out);
    // Ids of the file whose objects are live (the registry lock comes after the file lock).
    void CollectLiveIDs(int32_t fileIndex, std::set<int32_t>& out) const;

    int32_t GetCounter() const { return m_Counter; }
    void SetCounter(int32_t counter) { m_Counter = counter; }
    // Sequential range of one whole-file load: id = base + 2 x path id, not in the maps.
    void SetRange(int32_t base, int32_t end, int32_t fileIndex)
    {
        m_RangeBase = base;
        m_RangeEnd = end;
        m_RangeFile = fileIndex;
    }
    void ClearRange() { SetRange(0, 0, -1); }
    size_t GetMappedCount() const;

private:
    // Hash tables, kept out of this widely included header.
    struct Tables;
    Tables* m_Tables;
    int32_t m_Counter = 0;
    int32_t m_RangeBase = 0;
    int32_t m_RangeEnd = 0;
    int32_t m_RangeFile = -1;
};
