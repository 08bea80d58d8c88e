#include "Runtime/Core/Threads/AtomicContainers.h"

#include <cpuid.h>
#include <new>

#include "Runtime/Core/Memory/MemoryManager.h"

bool AtomicOps::IsLockFree128()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (c & bit_CMPXCHG16B) != 0;
}

// [SECTION] AtomicStack
void AtomicStack::Push(AtomicNode* node) { PushList(node, node); }

void AtomicStack::PushList(AtomicNode* first, AtomicNode* last)
{
    TaggedHead cur = AtomicOps::LoadRelaxed128(&m_Head);
    TaggedHead next;
    do
    {
        last->SetNext(static_cast<AtomicNode*>(cur.pointer));
        next = TaggedHead{first, cur.tag + 1};
    } while (!AtomicOps::CompareExchange128(&m_Head, cur, next));
}

AtomicNode* AtomicStack::Pop()
{
    TaggedHead cur = AtomicOps::LoadRelaxed128(&m_Head);
    for (;;)
    {
        AtomicNode* top = static_cast<AtomicNode*>(cur.pointer);
        if (!top)
            return nullptr;
        // top may already be popped by another thread; its memory stays valid (nodes are
        // recycled, not freed) and the tag makes the swap fail.
        AtomicNode* below = top->GetNext();
        if (AtomicOps::CompareExchange128(&m_Head, cur, TaggedHead{below, cur.tag + 1}))
            return top;
    }
}

AtomicNode* AtomicStack::PopAll()
{
    TaggedHead cur = AtomicOps::LoadRelaxed128(&m_Head);
    while (!AtomicOps::CompareExchange128(&m_Head, cur, TaggedHead{nullptr, cur.tag + 1}))
    {
    }
    return static_cast<AtomicNode*>(cur.pointer);
}

AtomicStack* CreateAtomicStack()
{
    void* p = MemAlloc(sizeof(AtomicStack), 16, kMemThread, 0, "", __LINE__);
    return new (p) AtomicStack();
}

void DestroyAtomicStack(AtomicStack* stack)
{
    if (!stack)
        return;
    stack->~AtomicStack();
    MemFree(stack, kMemThread);
}

// [SECTION] AtomicQueue
AtomicQueue::AtomicQueue(AtomicNode* dummy)
{
    dummy->SetNext(nullptr);
    m_Head.pointer = dummy;
    m_Head.tag = 0;
    m_Tail.store(dummy, std::memory_order_release);
}

void AtomicQueue::Enqueue(AtomicNode* node) { EnqueueList(node, node); }

void AtomicQueue::EnqueueList(AtomicNode* first, AtomicNode* last)
{
    last->SetNext(nullptr);
    AtomicNode* previous = m_Tail.exchange(last, std::memory_order_acq_rel);
    __atomic_store_n(&previous->next, first, __ATOMIC_RELEASE);
}

AtomicNode* AtomicQueue::Dequeue()
{
    TaggedHead cur = AtomicOps::LoadRelaxed128(&m_Head);
    for (;;)
    {
        AtomicNode* dummy = static_cast<AtomicNode*>(cur.pointer);
        AtomicNode* next = __atomic_load_n(&dummy->next, __ATOMIC_ACQUIRE);
        if (!next)
        {
            // A torn first read could point at a recycled node; confirm with a second read
            // (no locked write: idle pollers must not fight over the head's cache line).
            TaggedHead check = AtomicOps::LoadRelaxed128(&m_Head);
            if (check.pointer == cur.pointer && check.tag == cur.tag)
                return nullptr;
            cur = check;
            continue;
        }
        void* d0 = next->GetData(0);
        void* d1 = next->GetData(1);
        void* d2 = next->GetData(2);
        if (AtomicOps::CompareExchange128(&m_Head, cur, TaggedHead{next, cur.tag + 1}))
        {
            dummy->SetData(0, d0);
            dummy->SetData(1, d1);
            dummy->SetData(2, d2);
            dummy->SetNext(nullptr);
            return dummy;
        }
    }
}

bool AtomicQueue::IsEmpty() const
{
    AtomicNode* dummy = static_cast<AtomicNode*>(__atomic_load_n(&m_Head.pointer, __ATOMIC_ACQUIRE));
    return __atomic_load_n(&dummy->next, __ATOMIC_ACQUIRE) == nullptr;
}

AtomicQueue* CreateAtomicQueue()
{
    void* node = MemAlloc(sizeof(AtomicNode), 16, kMemThread, 0, "", __LINE__);
    void* p = MemAlloc(sizeof(AtomicQueue), 64, kMemThread, 0, "", __LINE__);
    return new (p) AtomicQueue(static_cast<AtomicNode*>(node));
}

void DestroyAtomicQueue(AtomicQueue* queue)
{
    if (!queue)
        return;
    MemFree(queue->GetDummy(), kMemThread);
    queue->~AtomicQueue();
    MemFree(queue, kMemThread);
}

// [SECTION] AtomicList
bool AtomicList::AddIfTag(AtomicNode* first, AtomicNode* last, uint64_t expectedTag)
{
    // A failed try has linked last to the list as it was; that list may be taken and run by
    // now, so the chain goes back to the caller as it came, not with that stale tail on it.
    AtomicNode* const ownNext = last->GetNext();
    TaggedHead cur = AtomicOps::LoadRelaxed128(&m_Head);
    for (;;)
    {
        if (cur.tag != expectedTag)
        {
            last->SetNext(ownNext);
            return false;
        }
        last->SetNext(static_cast<AtomicNode*>(cur.pointer));
        if (AtomicOps::CompareExchange128(&m_Head, cur, TaggedHead{first, expectedTag}))
            return true;
    }
}

AtomicNode* AtomicList::CompareAndClear(AtomicNode* expectedPointer, uint64_t expectedTag)
{
    TaggedHead expected{expectedPointer, expectedTag};
    if (AtomicOps::CompareExchange128(&m_Head, expected, TaggedHead{nullptr, expectedTag + 1}))
        return expectedPointer;
    return nullptr;
}

AtomicNode* AtomicList::Exchange(uint64_t newTag)
{
    TaggedHead cur = AtomicOps::LoadRelaxed128(&m_Head);
    while (!AtomicOps::CompareExchange128(&m_Head, cur, TaggedHead{nullptr, newTag}))
    {
    }
    return static_cast<AtomicNode*>(cur.pointer);
}
