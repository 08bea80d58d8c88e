// Remapping of references inside a copied group of objects, and dependency collection.
#pragma once

#include <algorithm>
#include <set>
#include <utility>

#include "Runtime/Serialization/PPtrRemapTransfer.h"

// Source instance id -> copy instance id; sorted by source id before any lookup.
class TempRemapTable
{
public:
    typedef std::pair<int32_t, int32_t> value_type;
    typedef const value_type* const_iterator;

    TempRemapTable() : m_Pairs(kMemTempAlloc) { m_Pairs.reserve(64); }
    void push_unsorted(int32_t source, int32_t copy) { m_Pairs.push_back(value_type(source, copy)); }
    void sort()
    {
        std::sort(m_Pairs.begin(), m_Pairs.end(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
    }
    const_iterator begin() const { return m_Pairs.begin(); }
    const_iterator end() const { return m_Pairs.end(); }
    size_t size() const { return m_Pairs.size(); }
    const_iterator Find(int32_t source) const
    {
        const_iterator it = std::lower_bound(begin(), end(), source, [](const value_type& p, int32_t id) { return p.first < id; });
        return it != end() && it->first == source ? it : end();
    }

private:
    dynamic_array<value_type> m_Pairs;
};

class RemapFunctorTempRemapTable : public GenerateIDFunctor
{
public:
    explicit RemapFunctorTempRemapTable(const TempRemapTable& table) : m_Table(table) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        TempRemapTable::const_iterator it = m_Table.Find(instanceID);
        return it != m_Table.end() ? it->second : instanceID;
    }

private:
    const TempRemapTable& m_Table;
};

// How dependency collection reaches objects: finds or loads the object of an id and runs its
// remap pass. The object model implements it.
class DependencyObjectAccess
{
public:
    virtual ~DependencyObjectAccess() {}
    // False when no object exists or can be loaded for the id.
    virtual bool RemapReferencesOf(int32_t instanceID, PPtrRemapTransfer& transfer) = 0;
};

// Collects the ids reachable through references flagged kStrongPPtrMask, each once.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    IDCollectorFunctor(std::set<int32_t>& ids, DependencyObjectAccess& access) : m_IDs(ids), m_Access(access) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override;

private:
    std::set<int32_t>& m_IDs;
    DependencyObjectAccess& m_Access;
};

void CollectDependencies(int32_t instanceID, std::set<int32_t>& ids, DependencyObjectAccess& access);

// The monotonic clock in nanoseconds, from a tick count of MonotonicTicks().
uint64_t MonotonicTicks();
uint64_t TicksToNanoseconds(uint64_t ticks);
