#include "Runtime/Objects/PostLoadQueue.h"

#include <algorithm>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"

namespace
{
ScriptExecutionOrderFunction s_ExecutionOrder = nullptr;
}

void SetScriptExecutionOrderFunction(ScriptExecutionOrderFunction fn) { s_ExecutionOrder = fn; }
int GetScriptExecutionOrder(InstanceID behaviour) { return s_ExecutionOrder ? s_ExecutionOrder(behaviour) : 0; }

PostLoadQueue::PostLoadQueue(MemLabelId label)
    : m_Lists{dynamic_array<Entry>(label), dynamic_array<Entry>(label), dynamic_array<Entry>(label), dynamic_array<Entry>(label),
              dynamic_array<Entry>(label), dynamic_array<Entry>(label), dynamic_array<Entry>(label), dynamic_array<Entry>(label),
              dynamic_array<Entry>(label), dynamic_array<Entry>(label)}
{
}

int PostLoadQueue::GetListIndex(int classID)
{
    if (classID == 95) return 8;
    if (classID == 114) return 9;
    if (classID == 156) return 1;
    if (classID == 50 || classID == 54) return 5;
    if (ClassRegistry::IsDerivedFrom(classID, 53)) return 6;
    if (classID == 1) return 7;
    if (classID == 223) return 3;
    if (classID == 224) return 4;
    if (ClassRegistry::IsDerivedFrom(classID, 2)) return 7;
    if (ClassRegistry::IsDerivedFrom(classID, 9)) return 0;
    return 2;
}

void PostLoadQueue::Reserve(size_t count)
{
    for (int i = 1; i < kListCount; ++i)
        m_Lists[i].reserve(count);
}

void PostLoadQueue::Add(Object* object)
{
    int classID = object->GetCachedClassID();
    m_Lists[GetListIndex(classID)].push_back(Entry{object, object->GetInstanceID(), classID});
}

void PostLoadQueue::RegisterObjects()
{
    size_t count = 0;
    for (auto& list : m_Lists)
        count += list.size();
    dynamic_array<Object*> objects(kMemTempAlloc);
    objects.reserve(count);
    for (auto& list : m_Lists)
        for (Entry& e : list)
            objects.push_back(e.object);
    ObjectRegistryAutoLock lock;
    Object::SetClassIDsAndInsert(objects.data(), objects.size());
}

namespace
{
uint32_t OrderKey(InstanceID id) { return uint32_t(id) ^ 0x80000000u; }

// Ascending instance ids. A loaded file's list holds up to hundreds of thousands of entries in
// hash-table order: a radix sort over 11-bit digits, skipping digits every key shares (the ids of
// one load lie in a narrow range), costs a few passes where a comparison sort costs log n.
void SortByInstanceID(dynamic_array<PostLoadQueue::Entry>& list)
{
    typedef PostLoadQueue::Entry Entry;
    const size_t n = list.size();
    if (n < 256)
    {
        std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.instanceID < b.instanceID; });
        return;
    }
    constexpr int kBits = 11;
    constexpr uint32_t kDigits = 1u << kBits;
    uint32_t orBits = 0, andBits = ~0u;
    for (const Entry& e : list)
    {
        orBits |= OrderKey(e.instanceID);
        andBits &= OrderKey(e.instanceID);
    }
    const uint32_t varying = orBits ^ andBits;
    dynamic_array<Entry> scratch(kMemTempAlloc);
    Entry* from = list.data();
    Entry* to = nullptr;
    for (int shift = 0; shift < 32; shift += kBits)
    {
        if (((varying >> shift) & (kDigits - 1)) == 0)
            continue;
        if (to == nullptr)
        {
            scratch.resize_uninitialized(n);
            to = scratch.data();
        }
        uint32_t counts[kDigits] = {};
        for (size_t i = 0; i < n; ++i)
            ++counts[(OrderKey(from[i].instanceID) >> shift) & (kDigits - 1)];
        uint32_t sum = 0;
        for (uint32_t& c : counts)
        {
            uint32_t k = c;
            c = sum;
            sum += k;
        }
        for (size_t i = 0; i < n; ++i)
            to[counts[(OrderKey(from[i].instanceID) >> shift) & (kDigits - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != list.data())
        std::copy(from, from + n, list.data());
}
}

void PostLoadQueue::ActivateInInstanceIDOrder()
{
    // The object found by id is nearly always the one added: it, and the map slot of its id, are
    // fetched ahead. Slots go a group at a time (each call enters the map once), a group or two
    // ahead of the entry being activated.
    constexpr size_t kGroup = 8;
    constexpr size_t kAhead = 2 * kGroup;
    for (auto& list : m_Lists)
    {
        SortByInstanceID(list);
        const size_t n = list.size();
        for (size_t i = 0; i < n; ++i)
        {
            if (i % kGroup == 0)
            {
                InstanceID ids[kAhead];
                const size_t from = i == 0 ? 0 : i + kGroup;
                const size_t to = std::min(n, i + kAhead);
                for (size_t k = from; k < to; ++k)
                {
                    ids[k - from] = list[k].instanceID;
                    __builtin_prefetch(list[k].object);
                }
                if (to > from)
                    Object::PrefetchLiveInstanceIDs(ids, to - from);
            }
            if (Object* o = Object::FindOrLoadByInstanceID(list[i].instanceID))
                o->PostLoadActivate(3);
        }
    }
}

void PostLoadQueue::Activate(int mode, bool checkConsistency)
{
    for (int l = 0; l < kListCount; ++l)
    {
        dynamic_array<Entry>& list = m_Lists[l];
        if (l == 9 && list.size() > 1)
        {
            // Each order is looked up once (it may load the script), not once per comparison.
            struct Keyed
            {
                int order;
                Entry entry;
            };
            dynamic_array<Keyed> keyed(kMemTempAlloc);
            keyed.reserve(list.size());
            for (const Entry& e : list)
                keyed.push_back(Keyed{GetScriptExecutionOrder(e.instanceID), e});
            std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
                return a.order != b.order ? a.order < b.order : a.entry.instanceID > b.entry.instanceID;
            });
            for (size_t i = 0; i < list.size(); ++i)
                list[i] = keyed[i].entry;
        }
        if (checkConsistency)
            for (size_t i = 0; i < list.size(); ++i)
                if (Object* o = Object::FindOrLoadByInstanceID(list[i].instanceID))
                    o->CheckConsistency();
        // An object destroyed by an earlier hook is looked up afresh and skipped.
        for (size_t i = 0; i < list.size(); ++i)
            if (Object* o = Object::FindOrLoadByInstanceID(list[i].instanceID))
                o->PostLoadActivate(mode);
    }
}

void PostLoadQueue::Clear()
{
    for (auto& list : m_Lists)
    {
        list.clear_dealloc();
    }
}
