/*
 * Memory is one chain of blocks, each with a 16-byte header, and the free ones also sit in lists
 * by size class. Allocate picks a list through two levels of bitmaps, unlinks its head and cuts
 * off what is not needed; Free merges a block with its free neighbours and lists the result.
 * Between calls no two neighbouring blocks are both free. A list is found from a block's size, so
 * a block must leave its list before its size changes and enter one only once the size is final.
 */
#include "Runtime/Core/Allocator/TLSF.h"

#include <cstdint>
#include <cstring>

namespace tlsf
{
namespace
{
// Second-level classes per power of two: 32, so each first-level range splits into 32 sizes.
const int kSlLog2 = 5;
const int kSlCount = 1 << kSlLog2;
// Sizes below 512 bytes are split linearly in 16-byte steps (first level 0).
const size_t kSmallLimit = size_t(16) << kSlLog2;
const int kFlCount = 40;
const size_t kHeaderSize = 16;
// A free block needs room for its two list links, so no payload may be under 16 bytes.
const size_t kMinPayload = 16;
const size_t kMinBlock = kHeaderSize + kMinPayload;
const size_t kFreeBit = 1;

// Header of every block; the free-list links live in the payload while the block is free.
struct Block
{
    Block* prevPhys;
    size_t sizeAndFlags;
    Block* nextFree;
    Block* prevFree;

    size_t Size() const { return sizeAndFlags & ~size_t(15); }
    bool IsFree() const { return (sizeAndFlags & kFreeBit) != 0; }
    // Flags survive a resize, so a header carved out of old payload needs its word zeroed first.
    void SetSize(size_t s) { sizeAndFlags = s | (sizeAndFlags & 15); }
    void SetFree(bool f) { sizeAndFlags = f ? (sizeAndFlags | kFreeBit) : (sizeAndFlags & ~kFreeBit); }
    char* Payload() { return reinterpret_cast<char*>(this) + kHeaderSize; }
    Block* Next() { return reinterpret_cast<Block*>(Payload() + Size()); }
    static Block* FromPayload(const void* p) { return reinterpret_cast<Block*>(static_cast<char*>(const_cast<void*>(p)) - kHeaderSize); }
};

// BlockSize in the header reads the size word as the last one before the payload.
static_assert(offsetof(Block, sizeAndFlags) + sizeof(size_t) == kHeaderSize);

int HighBit(size_t v) { return 63 - __builtin_clzll(v); }

// Below 512 each 16-byte step has its own class; from there on, the five bits after the highest
// set bit choose it. Size 1056 has highest bit 10, so fl is 10 - 9 + 1 = 2, and 1056 >> 5 = 33
// gives sl 1 once the leading bit is removed.
void Mapping(size_t size, int& fl, int& sl)
{
    if (size < kSmallLimit)
    {
        fl = 0;
        sl = static_cast<int>(size >> 4);
    }
    else
    {
        const int m = HighBit(size);
        fl = m - (kSlLog2 + 4) + 1;
        sl = static_cast<int>((size >> (m - kSlLog2)) ^ kSlCount);
    }
}

size_t RoundUp16(size_t s) { return (s + 15) & ~size_t(15); }
}

struct Heap
{
    // A bit here is set exactly while slBitmap of that level is nonzero, and a bit there exactly
    // while its list has a block; FindFree relies on both to return a head without testing it for
    // null.
    uint64_t flBitmap;
    uint32_t slBitmap[kFlCount];
    Block* heads[kFlCount][kSlCount];
    Block* first;
    char* end;
};

namespace
{
void InsertFree(Heap* h, Block* b)
{
    int fl, sl;
    Mapping(b->Size(), fl, sl);
    Block* head = h->heads[fl][sl];
    b->nextFree = head;
    b->prevFree = nullptr;
    if (head != nullptr)
        head->prevFree = b;
    h->heads[fl][sl] = b;
    h->flBitmap |= uint64_t(1) << fl;
    h->slBitmap[fl] |= 1u << sl;
    b->SetFree(true);
}

void RemoveFree(Heap* h, Block* b)
{
    // The links are read once: the stores through them may alias b as far as the compiler knows.
    Block* const next = b->nextFree;
    Block* const prev = b->prevFree;
    if (next != nullptr)
        next->prevFree = prev;
    if (prev != nullptr)
        prev->nextFree = next;
    else
    {
        int fl, sl;
        Mapping(b->Size(), fl, sl);
        h->heads[fl][sl] = next;
        // Only the head of a list can be its last block.
        if (next == nullptr)
        {
            h->slBitmap[fl] &= ~(1u << sl);
            if (h->slBitmap[fl] == 0)
                h->flBitmap &= ~(uint64_t(1) << fl);
        }
    }
    b->SetFree(false);
}

// A free block of payload at least size, or null.
Block* FindFree(Heap* h, size_t size)
{
    if (size >= kSmallLimit)
    {
        // Rounding up makes any block in the chosen list large enough, so none has to be measured.
        // A request of 1040 becomes 1071 and lands in the class that starts at 1056; a free block
        // of exactly 1040 is passed over.
        size_t round = (size_t(1) << (HighBit(size) - kSlLog2)) - 1;
        if (size > SIZE_MAX - round)
            return nullptr;
        size += round;
    }
    int fl, sl;
    Mapping(size, fl, sl);
    if (fl >= kFlCount)
        return nullptr;
    uint32_t slMap = h->slBitmap[fl] & (~0u << sl);
    if (slMap == 0)
    {
        const uint64_t flMap = fl + 1 < 64 ? h->flBitmap & (~uint64_t(0) << (fl + 1)) : 0;
        if (flMap == 0)
            return nullptr;
        fl = __builtin_ctzll(flMap);
        slMap = h->slBitmap[fl];
    }
    return h->heads[fl][__builtin_ctz(slMap)];
}

// Cuts b (used) down to size and frees the tail when it is big enough to be a block.
void Trim(Heap* h, Block* b, size_t size)
{
    // A tail needs 32 bytes to stand alone; a smaller one stays with b. Cutting an 80-byte block
    // to 64 leaves it at 80, while one of 96 yields a free block of 16.
    if (b->Size() < size + kMinBlock)
        return;
    Block* rest = reinterpret_cast<Block*>(b->Payload() + size);
    rest->sizeAndFlags = 0;
    rest->SetSize(b->Size() - size - kHeaderSize);
    rest->prevPhys = b;
    b->SetSize(size);
    Block* next = rest->Next();
    next->prevPhys = rest;
    // This happens when ReallocateInPlace shrinks a block; one just taken from a free list has no
    // free neighbour.
    if (next->IsFree())
    {
        RemoveFree(h, next);
        rest->SetSize(rest->Size() + kHeaderSize + next->Size());
        rest->Next()->prevPhys = rest;
    }
    InsertFree(h, rest);
}
}

size_t Overhead() { return RoundUp16(sizeof(Heap)) + 2 * kHeaderSize; }

Heap* Create(void* memory, size_t bytes)
{
    const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t(15);
    const uintptr_t limit = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~uintptr_t(15);
    if (memory == nullptr || limit < start || limit - start < Overhead() + kMinPayload)
        return nullptr;
    Heap* h = reinterpret_cast<Heap*>(start);
    memset(h, 0, sizeof(Heap));
    Block* b = reinterpret_cast<Block*>(start + RoundUp16(sizeof(Heap)));
    const size_t payload = limit - reinterpret_cast<uintptr_t>(b) - 2 * kHeaderSize;
    b->prevPhys = nullptr;
    b->sizeAndFlags = payload;
    // Sentinel: a used block of size 0 that stops merges at the end.
    Block* sentinel = b->Next();
    sentinel->prevPhys = b;
    sentinel->sizeAndFlags = 0;
    h->first = b;
    h->end = reinterpret_cast<char*>(sentinel);
    InsertFree(h, b);
    return h;
}

void* Allocate(Heap* h, size_t size, size_t alignment)
{
    if (size > (SIZE_MAX >> 2) || alignment > (SIZE_MAX >> 2))
        return nullptr;
    size = size < kMinPayload ? kMinPayload : RoundUp16(size);
    if (alignment <= 16)
    {
        Block* b = FindFree(h, size);
        if (b == nullptr)
            return nullptr;
        RemoveFree(h, b);
        Trim(h, b, size);
        return b->Payload();
    }
    // Room for the worst gap in front, which must itself be a whole free block.
    Block* b = FindFree(h, size + alignment + kMinBlock);
    if (b == nullptr)
        return nullptr;
    RemoveFree(h, b);
    uintptr_t p = reinterpret_cast<uintptr_t>(b->Payload());
    uintptr_t aligned = (p + alignment - 1) & ~uintptr_t(alignment - 1);
    // A gap under 32 bytes cannot be a block, so the payload moves to a later boundary. With
    // alignment 64 and p at 48, boundary 64 would leave only 16, so 128 is taken and the gap is
    // 80.
    if (aligned != p && aligned - p < kMinBlock)
        aligned = (p + kMinBlock + alignment - 1) & ~uintptr_t(alignment - 1);
    const size_t gap = aligned - p;
    if (gap != 0)
    {
        Block* moved = Block::FromPayload(reinterpret_cast<void*>(aligned));
        moved->sizeAndFlags = 0;
        moved->SetSize(b->Size() - gap);
        moved->prevPhys = b;
        moved->Next()->prevPhys = moved;
        b->SetSize(gap - kHeaderSize);
        // The front part needs no merge: b was free until now, so the block before it is in use.
        InsertFree(h, b);
        b = moved;
    }
    Trim(h, b, size);
    return b->Payload();
}

void Free(Heap* h, void* p)
{
    if (p == nullptr)
        return;
    Block* b = Block::FromPayload(p);
    Block* prev = b->prevPhys;
    // At most one free block can lie on each side, so one merge each way is enough. The first
    // block has no predecessor and the sentinel is never free, which stops merges at both ends.
    if (prev != nullptr && prev->IsFree())
    {
        RemoveFree(h, prev);
        prev->SetSize(prev->Size() + kHeaderSize + b->Size());
        b = prev;
        b->Next()->prevPhys = b;
    }
    Block* next = b->Next();
    if (next->IsFree())
    {
        RemoveFree(h, next);
        b->SetSize(b->Size() + kHeaderSize + next->Size());
        b->Next()->prevPhys = b;
    }
    InsertFree(h, b);
}

void* ReallocateInPlace(Heap* h, void* p, size_t size)
{
    if (p == nullptr || size > (SIZE_MAX >> 2))
        return nullptr;
    size = size < kMinPayload ? kMinPayload : RoundUp16(size);
    Block* b = Block::FromPayload(p);
    if (size > b->Size())
    {
        Block* next = b->Next();
        // Tested before anything is unlinked, so a refusal changes nothing. A block of 64 followed
        // by a free 32 can reach 64 + 16 + 32 = 112, as the neighbour's header is gained too.
        if (!next->IsFree() || b->Size() + kHeaderSize + next->Size() < size)
            return nullptr;
        RemoveFree(h, next);
        b->SetSize(b->Size() + kHeaderSize + next->Size());
        b->Next()->prevPhys = b;
    }
    Trim(h, b, size);
    return p;
}

bool Check(const Heap* h)
{
    size_t freeInChain = 0;
    const Block* prev = nullptr;
    bool prevFree = false;
    Block* b = h->first;
    while (reinterpret_cast<char*>(b) < h->end)
    {
        // The minimum size also makes each step move forward, so a zero size cannot stall the
        // walk.
        if (b->prevPhys != prev || (b->Size() & 15) != 0 || b->Size() < kMinPayload)
            return false;
        if (b->IsFree())
        {
            if (prevFree)
                return false;
            ++freeInChain;
        }
        prevFree = b->IsFree();
        prev = b;
        b = b->Next();
    }
    if (reinterpret_cast<char*>(b) != h->end || b->prevPhys != prev || b->Size() != 0 || b->IsFree())
        return false;

    size_t freeInLists = 0;
    for (int fl = 0; fl < kFlCount; ++fl)
    {
        const bool flSet = (h->flBitmap >> fl) & 1;
        if (flSet != (h->slBitmap[fl] != 0))
            return false;
        for (int sl = 0; sl < kSlCount; ++sl)
        {
            const bool slSet = (h->slBitmap[fl] >> sl) & 1;
            if (slSet != (h->heads[fl][sl] != nullptr))
                return false;
            const Block* prevFreeBlock = nullptr;
            for (const Block* f = h->heads[fl][sl]; f != nullptr; f = f->nextFree)
            {
                int bfl, bsl;
                Mapping(f->Size(), bfl, bsl);
                if (!f->IsFree() || bfl != fl || bsl != sl || f->prevFree != prevFreeBlock)
                    return false;
                prevFreeBlock = f;
                ++freeInLists;
            }
        }
    }
    // Equal counts also catch a free block that is in no list.
    return freeInLists == freeInChain;
}

void Walk(const Heap* h, WalkFunction fn, void* user)
{
    // The step reads b's header after fn returns, so fn must not allocate from or free into this
    // heap.
    for (Block* b = h->first; reinterpret_cast<char*>(b) < h->end; b = b->Next())
        fn(b->Payload(), b->Size(), !b->IsFree(), user);
}
}
