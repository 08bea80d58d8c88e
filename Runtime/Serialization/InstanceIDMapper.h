// Two-way table between the instance ids of serialized objects and (file index, path id). Owned
// by the persistent manager; every access is under its file lock (the mapper has no lock).
#pragma once

#include <cstdint>
#include <map>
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
    bool FindFileAndPathID(int32_t instanceID, SerializedFileIndexAndPathID& out) const;
    int32_t GetOrAllocateInstanceID(int32_t fileIndex, int64_t pathID);
    void RemoveInstanceID(int32_t instanceID);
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
    size_t GetMappedCount() const { return m_ByID.size(); }

private:
    std::map<SerializedFileIndexAndPathID, int32_t> m_ByFile;
    std::map<int32_t, SerializedFileIndexAndPathID> m_ByID;
    int32_t m_Counter = 0;
    int32_t m_RangeBase = 0;
    int32_t m_RangeEnd = 0;
    int32_t m_RangeFile = -1;
};
