#include "Runtime/Serialization/InstanceIDMapper.h"

#include "Runtime/Objects/BaseObject.h"

bool InstanceIDMapper::FindFileAndPathID(int32_t id, SerializedFileIndexAndPathID& out) const
{
    if (m_RangeFile != -1 && m_RangeBase <= id && id <= m_RangeEnd)
    {
        out.fileIndex = m_RangeFile;
        out.pathID = (int64_t(id) - m_RangeBase) / 2;
        return true;
    }
    auto it = m_ByID.find(id);
    if (it == m_ByID.end())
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
    SerializedFileIndexAndPathID key;
    key.fileIndex = fileIndex;
    key.pathID = pathID;
    auto it = m_ByFile.find(key);
    if (it != m_ByFile.end())
        return it->second;
    m_Counter += 2;
    m_ByFile.emplace(key, m_Counter);
    m_ByID.emplace(m_Counter, key);
    return m_Counter;
}

void InstanceIDMapper::RemoveInstanceID(int32_t id)
{
    auto it = m_ByID.find(id);
    if (it == m_ByID.end())
        return;
    m_ByFile.erase(it->second);
    m_ByID.erase(it);
}

void InstanceIDMapper::RemoveFile(int32_t fileIndex, dynamic_array<int32_t>& out)
{
    SerializedFileIndexAndPathID first;
    first.fileIndex = fileIndex;
    first.pathID = INT64_MIN;
    auto begin = m_ByFile.lower_bound(first);
    auto end = begin;
    for (; end != m_ByFile.end() && end->first.fileIndex == fileIndex; ++end)
    {
        m_ByID.erase(end->second);
        out.push_back(end->second);
    }
    m_ByFile.erase(begin, end);
}

void InstanceIDMapper::CollectLiveIDs(int32_t fileIndex, std::set<int32_t>& out) const
{
    SerializedFileIndexAndPathID first;
    first.fileIndex = fileIndex;
    first.pathID = INT64_MIN;
    for (auto it = m_ByFile.lower_bound(first); it != m_ByFile.end() && it->first.fileIndex == fileIndex; ++it)
        if (Object::FindLiveObjectLocked(it->second) != nullptr)
            out.insert(it->second);
}
