// Disjoint address ranges, each with a value, kept sorted: changed under the owner's lock and
// asked "is this address in one of them?" from any thread without it. A free has to find the
// allocator that owns its block before it can take that allocator's lock; with this table the
// question costs no lock.
//
// Readers follow a sequence count (odd while a change is under way) and search again when it
// moved while they read; every word they read is an atomic, and an array the table grew out of
// stays allocated until the table goes, so a reader that still holds it reads valid memory.
// Values are read by the owner only, under its lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class AddressRangeTable
{
public:
    AddressRangeTable() = default;
    ~AddressRangeTable();
    AddressRangeTable(const AddressRangeTable&) = delete;
    AddressRangeTable& operator=(const AddressRangeTable&) = delete;

    // Owner, under its lock. [begin, end) must not overlap a range already in; false when the
    // table could not grow (nothing changed then).
    bool Insert(const void* begin, const void* end, void* value);
    // Removes the range that starts at begin; false when there is none.
    bool Remove(const void* begin);
    // The value of the range holding p, or null.
    void* Find(const void* p) const;
    size_t GetCount() const { return m_Count.load(std::memory_order_relaxed); }

    // Any thread, no lock.
    bool Contains(const void* p) const;

private:
    struct Entry
    {
        std::atomic<uintptr_t> begin;
        std::atomic<uintptr_t> end;
        void* value;
    };
    // A block's entries follow it in the same allocation.
    struct Block
    {
        size_t capacity;
        Block* retired; // the block this one replaced
        Entry* entries;
    };
    static Block* NewBlock(size_t capacity);
    // Index of the first entry whose end is above a, within the first n entries of b.
    static size_t LowerBound(const Block* b, size_t n, uintptr_t a);
    void BeginChange();
    void EndChange();

    std::atomic<uint64_t> m_Sequence{0};
    std::atomic<Block*> m_Block{nullptr};
    std::atomic<size_t> m_Count{0};
};
