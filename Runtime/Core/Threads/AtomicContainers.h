// Lock-free stack, queue and versioned list on 16-byte (pointer, tag) heads.
//
// Every update of a stack or queue head bumps the tag, so a node popped and pushed back
// compares unequal (no ABA). Heads are swapped with an inline `lock cmpxchg16b`: GCC routes
// std::atomic<__int128> through libatomic, which is not lock-free, so it is not used here.
// Nodes are never returned to the allocator while a structure may still read them: owners
// recycle them through free stacks and free them only once all threads are done.
#pragma once

#include <atomic>
#include <cstdint>

#if !defined(__x86_64__)
#error "The tagged heads need a double-width compare-and-swap; only x86-64 is supported."
#endif

// ThreadSanitizer does not see inside the inline swap: without telling it, every node handed
// from one thread to another through a head looks like a race.
#if defined(__SANITIZE_THREAD__)
#define ZAVEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAVEL_TSAN 1
#endif
#endif
#if ZAVEL_TSAN
#include <sanitizer/tsan_interface.h>
#define ZAVEL_TSAN_ACQUIRE(address) __tsan_acquire(const_cast<void*>(static_cast<const void*>(address)))
#define ZAVEL_TSAN_RELEASE(address) __tsan_release(const_cast<void*>(static_cast<const void*>(address)))
#else
#define ZAVEL_TSAN_ACQUIRE(address) ((void)0)
#define ZAVEL_TSAN_RELEASE(address) ((void)0)
#endif

struct alignas(16) TaggedHead
{
    void* pointer;
    uint64_t tag;
};
static_assert(sizeof(TaggedHead) == 16, "tagged head must be one 128-bit unit");

namespace AtomicOps
{
// Compares *dst with expected; on equality stores desired and returns true; otherwise loads
// the current value into expected and returns false. Full barrier either way.
inline bool CompareExchange128(TaggedHead* dst, TaggedHead& expected, const TaggedHead& desired)
{
    // Released before the swap (a failed one releases too much, which can hide a race but
    // never invents one); acquired after it, as the swap is a full barrier either way.
    ZAVEL_TSAN_RELEASE(dst);
    bool ok;
    uint64_t lo = reinterpret_cast<uint64_t>(expected.pointer);
    uint64_t hi = expected.tag;
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(ok), "+m"(*dst), "+a"(lo), "+d"(hi)
                         : "b"(reinterpret_cast<uint64_t>(desired.pointer)), "c"(desired.tag)
                         : "memory");
    ZAVEL_TSAN_ACQUIRE(dst);
    expected.pointer = reinterpret_cast<void*>(lo);
    expected.tag = hi;
    return ok;
}

// A consistent snapshot of both words (one compare-and-swap that stores what it found).
inline TaggedHead Load128(TaggedHead* src)
{
    TaggedHead guess{nullptr, 0};
    CompareExchange128(src, guess, guess);
    return guess;
}

// A cheap first guess for a compare-and-swap loop: two 64-bit atomic loads, possibly torn;
// the swap that follows validates it.
inline TaggedHead LoadRelaxed128(const TaggedHead* src)
{
    TaggedHead h;
    h.tag = __atomic_load_n(&src->tag, __ATOMIC_ACQUIRE);
    h.pointer = __atomic_load_n(&src->pointer, __ATOMIC_ACQUIRE);
    ZAVEL_TSAN_ACQUIRE(src);
    return h;
}

inline void Store128(TaggedHead* dst, const TaggedHead& value)
{
    TaggedHead cur = LoadRelaxed128(dst);
    while (!CompareExchange128(dst, cur, value))
    {
    }
}

// True when the double-width swap above is a single instruction of this processor.
bool IsLockFree128();
}

// A node of the stack: the first word links it.
// Another thread may still read a node's link and payload speculatively after the node left
// its structure (the swap that follows then fails), so whoever writes a node that ever sits in
// a stack or queue writes them with SetNext and SetData: relaxed atomic stores, no plain ones.
struct AtomicNode
{
    AtomicNode* next;
    void* data[3]; // queue payload words

    void SetNext(AtomicNode* n) { __atomic_store_n(&next, n, __ATOMIC_RELAXED); }
    void SetData(int i, void* value) { __atomic_store_n(&data[i], value, __ATOMIC_RELAXED); }
    AtomicNode* GetNext() const { return __atomic_load_n(&next, __ATOMIC_RELAXED); }
    void* GetData(int i) const { return __atomic_load_n(&data[i], __ATOMIC_RELAXED); }
};

class AtomicStack
{
public:
    AtomicStack() : m_Head{nullptr, 0} {}
    void Push(AtomicNode* node);
    void PushList(AtomicNode* first, AtomicNode* last);
    AtomicNode* Pop();
    AtomicNode* PopAll();
    bool IsEmpty() const { return __atomic_load_n(&m_Head.pointer, __ATOMIC_ACQUIRE) == nullptr; }
    uint64_t GetTag() const
    {
        uint64_t tag = __atomic_load_n(&m_Head.tag, __ATOMIC_ACQUIRE);
        ZAVEL_TSAN_ACQUIRE(&m_Head);
        return tag;
    }

private:
    TaggedHead m_Head;
};

// Allocate and free a stack head under the Thread label.
AtomicStack* CreateAtomicStack();
void DestroyAtomicStack(AtomicStack* stack);

// Many producers; consumers serialised by the head swap. Holds one dummy node; a dequeued
// node carries the payload of the element and is never the one still linked.
class AtomicQueue
{
public:
    explicit AtomicQueue(AtomicNode* dummy);
    void Enqueue(AtomicNode* node);
    void EnqueueList(AtomicNode* first, AtomicNode* last);
    AtomicNode* Dequeue();
    bool IsEmpty() const;
    uint64_t GetTag() const
    {
        uint64_t tag = __atomic_load_n(&m_Head.tag, __ATOMIC_ACQUIRE);
        ZAVEL_TSAN_ACQUIRE(&m_Head);
        return tag;
    }
    // The current dummy node (freed with the queue).
    AtomicNode* GetDummy() const { return static_cast<AtomicNode*>(__atomic_load_n(&m_Head.pointer, __ATOMIC_ACQUIRE)); }

private:
    TaggedHead m_Head;
    alignas(64) std::atomic<AtomicNode*> m_Tail;
};

// The queue object and its dummy under the Thread label. The owner drains it first.
AtomicQueue* CreateAtomicQueue();
void DestroyAtomicQueue(AtomicQueue* queue);

// A (pointer, version) head whose tag is advanced by its owner's protocol (job groups).
class AtomicList
{
public:
    void Init() { m_Head.pointer = nullptr; m_Head.tag = 0; }
    uint64_t GetTag() const
    {
        uint64_t tag = __atomic_load_n(&m_Head.tag, __ATOMIC_ACQUIRE);
        ZAVEL_TSAN_ACQUIRE(&m_Head);
        return tag;
    }
    AtomicNode* GetPointer() const
    {
        void* pointer = __atomic_load_n(&m_Head.pointer, __ATOMIC_ACQUIRE);
        ZAVEL_TSAN_ACQUIRE(&m_Head);
        return static_cast<AtomicNode*>(pointer);
    }
    TaggedHead Load() { return AtomicOps::Load128(&m_Head); }
    // Prepends first..last when the tag still equals expectedTag (the tag is kept); otherwise
    // leaves the list and last's link as they were and returns false.
    bool AddIfTag(AtomicNode* first, AtomicNode* last, uint64_t expectedTag);
    // When the head equals (pointer, tag): head = (null, tag + 1), returns the pointer.
    AtomicNode* CompareAndClear(AtomicNode* expectedPointer, uint64_t expectedTag);
    // head = (null, newTag); returns the former pointer.
    AtomicNode* Exchange(uint64_t newTag);
    void Reset(AtomicNode* pointer, uint64_t tag) { AtomicOps::Store128(&m_Head, TaggedHead{pointer, tag}); }
    // Reset for a head no other swap can succeed on (any other thread's swap expects another
    // tag): two ordered stores, no locked instruction. Readers of the new tag see the pointer.
    void ResetUncontended(AtomicNode* pointer, uint64_t tag)
    {
        ZAVEL_TSAN_RELEASE(&m_Head);
        __atomic_store_n(&m_Head.pointer, pointer, __ATOMIC_RELEASE);
        __atomic_store_n(&m_Head.tag, tag, __ATOMIC_RELEASE);
    }

private:
    TaggedHead m_Head;
};
