/*
 * Keeps address ranges in a sorted array, so that a binary search over their ends finds the range
 * holding an address. Insert and Remove make m_Sequence odd while they edit and even again
 * afterwards; Contains reads without a lock and starts over if the number moved. Insert, Remove
 * and Find take no lock and do not retry, so callers must keep changes from overlapping them. A
 * full array is replaced by a larger one, and the old one stays linked because a reader may still
 * be searching it.
 */
#include "Runtime/Core/Memory/AddressRangeTable.h"

#include <cstdlib>
#include <new>

// The table serves the allocators themselves, so its arrays come from the C library.
AddressRangeTable::Block* AddressRangeTable::NewBlock(size_t capacity)
{
    static_assert(sizeof(Block) % alignof(Entry) == 0, "entries follow the block aligned");
    void* memory = malloc(sizeof(Block) + capacity * sizeof(Entry));
    if (memory == nullptr)
        return nullptr;
    // Header and entries share one allocation, so a single free releases both.
    Block* b = new (memory) Block{capacity, nullptr, reinterpret_cast<Entry*>(static_cast<Block*>(memory) + 1)};
    for (size_t i = 0; i < capacity; ++i)
        new (&b->entries[i]) Entry{{0}, {0}, nullptr};
    return b;
}

AddressRangeTable::~AddressRangeTable()
{
    // Walks from the current array through the ones it replaced. No reader may be active by now.
    Block* b = m_Block.load(std::memory_order_relaxed);
    while (b != nullptr)
    {
        Block* next = b->retired;
        free(b);
        b = next;
    }
}

// Returns the index of the first range whose end lies above a, or n if there is none; ends are
// exclusive. With [10,20), [30,40), [50,60) and a = 35, end 20 moves first to index 1, end 40
// keeps it there, and the result is 1. The caller still has to check begin.
size_t AddressRangeTable::LowerBound(const Block* b, size_t n, uintptr_t a)
{
    // Without branches on the data (the compiler selects): a free's address is as good as random
    // to the branch predictor.
    if (n == 0)
        return 0;
    const Entry* first = b->entries;
    while (n > 1)
    {
        const size_t half = n / 2;
        first = first[half - 1].end.load(std::memory_order_relaxed) <= a ? first + half : first;
        n -= half;
    }
    return static_cast<size_t>(first - b->entries) + (first->end.load(std::memory_order_relaxed) <= a ? 1 : 0);
}

// An odd number marks a change in progress. The fence orders it before the entry stores: a reader
// that picks up one of those stores will also see the number changed when it checks again.
void AddressRangeTable::BeginChange()
{
    m_Sequence.store(m_Sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void AddressRangeTable::EndChange()
{
    // Release order makes the finished entries visible to a reader that loads this even number.
    m_Sequence.store(m_Sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Overlap is not checked; the new range must be disjoint from those present, or the search order
// breaks. Returns false, with the table unchanged, if memory for a larger array runs out.
bool AddressRangeTable::Insert(const void* begin, const void* end, void* value)
{
    const uintptr_t lo = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t hi = reinterpret_cast<uintptr_t>(end);
    Block* b = m_Block.load(std::memory_order_relaxed);
    const size_t n = m_Count.load(std::memory_order_relaxed);
    const size_t at = b != nullptr ? LowerBound(b, n, lo) : 0;
    Block* target = b;
    if (b == nullptr || n == b->capacity)
    {
        // Grown outside the change window: readers go on searching the old array meanwhile.
        target = NewBlock(b == nullptr ? 16 : b->capacity * 2);
        if (target == nullptr)
            return false;
        for (size_t i = 0; i < n; ++i)
        {
            const Entry& from = b->entries[i];
            // Leaves a gap for the new entry: with at = 5, entries 0 to 4 keep their index and 5
            // to 15 move to 6 to 16.
            Entry& to = target->entries[i < at ? i : i + 1];
            to.begin.store(from.begin.load(std::memory_order_relaxed), std::memory_order_relaxed);
            to.end.store(from.end.load(std::memory_order_relaxed), std::memory_order_relaxed);
            to.value = from.value;
        }
        target->retired = b;
    }
    BeginChange();
    if (target == b)
        for (size_t i = n; i > at; --i)
        {
            Entry& to = b->entries[i];
            const Entry& from = b->entries[i - 1];
            to.begin.store(from.begin.load(std::memory_order_relaxed), std::memory_order_relaxed);
            to.end.store(from.end.load(std::memory_order_relaxed), std::memory_order_relaxed);
            to.value = from.value;
        }
    target->entries[at].begin.store(lo, std::memory_order_relaxed);
    target->entries[at].end.store(hi, std::memory_order_relaxed);
    target->entries[at].value = value;
    // Release order lets a reader that loads this pointer see the filled entries behind it.
    if (target != b)
        m_Block.store(target, std::memory_order_release);
    m_Count.store(n + 1, std::memory_order_relaxed);
    EndChange();
    return true;
}

bool AddressRangeTable::Remove(const void* begin)
{
    const uintptr_t lo = reinterpret_cast<uintptr_t>(begin);
    Block* b = m_Block.load(std::memory_order_relaxed);
    const size_t n = m_Count.load(std::memory_order_relaxed);
    if (b == nullptr)
        return false;
    const size_t at = LowerBound(b, n, lo);
    // The search finds the range containing lo, so an address inside a range but not at its start
    // is refused.
    if (at == n || b->entries[at].begin.load(std::memory_order_relaxed) != lo)
        return false;
    BeginChange();
    for (size_t i = at; i + 1 < n; ++i)
    {
        Entry& to = b->entries[i];
        const Entry& from = b->entries[i + 1];
        to.begin.store(from.begin.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.end.store(from.end.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.value = from.value;
    }
    b->entries[n - 1].begin.store(0, std::memory_order_relaxed);
    b->entries[n - 1].end.store(0, std::memory_order_relaxed);
    m_Count.store(n - 1, std::memory_order_relaxed);
    EndChange();
    return true;
}

void* AddressRangeTable::Find(const void* p) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const Block* b = m_Block.load(std::memory_order_relaxed);
    const size_t n = m_Count.load(std::memory_order_relaxed);
    if (b == nullptr)
        return nullptr;
    const size_t at = LowerBound(b, n, a);
    // An address in a gap gets the next range above it from the search; the begin test rejects it.
    return at < n && b->entries[at].begin.load(std::memory_order_relaxed) <= a ? b->entries[at].value : nullptr;
}

// Answers yes or no without touching value, which is a plain field and could not be read during a
// change.
bool AddressRangeTable::Contains(const void* p) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (;;)
    {
        const uint64_t sequence = m_Sequence.load(std::memory_order_acquire);
        if ((sequence & 1) != 0)
        {
            __builtin_ia32_pause();
            continue;
        }
        const Block* b = m_Block.load(std::memory_order_acquire);
        bool found = false;
        if (b != nullptr)
        {
            // A count newer than the array read is cut to the array's size; the sequence check
            // below throws such a read away.
            size_t n = m_Count.load(std::memory_order_relaxed);
            if (n > b->capacity)
                n = b->capacity;
            const size_t at = LowerBound(b, n, a);
            found = at < n && b->entries[at].begin.load(std::memory_order_relaxed) <= a;
        }
        // Keeps the entry reads above from moving past the second look at the sequence; otherwise
        // a torn read could pass the check.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_Sequence.load(std::memory_order_relaxed) == sequence)
            return found;
    }
}
