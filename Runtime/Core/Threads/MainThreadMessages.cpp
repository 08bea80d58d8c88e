/*
 * Passes messages through a lock-free queue whose nodes are recycled: posting takes a node from
 * the pool or allocates one, and running the message pushes the node back. Once posted, a message
 * belongs to the queue, which destroys it after it ran, or without running it if it is still
 * queued at exit.
 */
#include "Runtime/Core/Threads/MainThreadMessages.h"

#include <new>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/AtomicContainers.h"

namespace
{
// The queue and its pool of free nodes; created on first use, torn down at exit.
struct MessageLoop
{
    AtomicQueue* queue;
    AtomicStack pool;

    MessageLoop()
    {
        void* dummy = MemAlloc(sizeof(AtomicNode), 16, kMemMessageLoop, 0, "", __LINE__);
        void* q = MemAlloc(sizeof(AtomicQueue), 64, kMemMessageLoop, 0, "", __LINE__);
        queue = new (q) AtomicQueue(static_cast<AtomicNode*>(dummy));
        for (int i = 0; i < 8; ++i)
            pool.Push(static_cast<AtomicNode*>(MemAlloc(sizeof(AtomicNode), 16, kMemMessageLoop, 0, "", __LINE__)));
    }
    ~MessageLoop()
    {
        while (AtomicNode* n = queue->Dequeue())
        {
            MainThreadMessage* m = static_cast<MainThreadMessage*>(n->data[0]);
            m->~MainThreadMessage();
            MemFree(m, kMemMessageLoop);
            MemFree(n, kMemMessageLoop);
        }
        // GetDummy reads the queue's head, so this must come before the queue's own memory is
        // freed.
        MemFree(queue->GetDummy(), kMemMessageLoop);
        queue->~AtomicQueue();
        MemFree(queue, kMemMessageLoop);
        while (AtomicNode* n = pool.Pop())
            MemFree(n, kMemMessageLoop);
    }
    AtomicNode* GetNode()
    {
        if (AtomicNode* n = pool.Pop())
            return n;
        return static_cast<AtomicNode*>(MemAlloc(sizeof(AtomicNode), 16, kMemMessageLoop, 0, "", __LINE__));
    }
};

MessageLoop& GetMessageLoop()
{
    // C++ runs this initialiser once, even when several threads make the first call together.
    static MessageLoop s_Loop;
    return s_Loop;
}
}

void* AllocateMainThreadMessageStorage(unsigned long size)
{
    return MemAlloc(size, 16, kMemMessageLoop, 0, "", __LINE__);
}

void PostMainThreadMessage(MainThreadMessage* message)
{
    if (!message)
        return;
    MessageLoop& loop = GetMessageLoop();
    AtomicNode* node = loop.GetNode();
    node->SetData(0, message);
    node->SetData(1, nullptr);
    node->SetData(2, nullptr);
    loop.queue->Enqueue(node);
}

int ExecuteMainThreadMessages()
{
    MessageLoop& loop = GetMessageLoop();
    int count = 0;
    // A message that posts another from Execute extends this loop: the new one runs and is counted
    // in the same call.
    while (AtomicNode* node = loop.queue->Dequeue())
    {
        MainThreadMessage* message = static_cast<MainThreadMessage*>(node->data[0]);
        message->Execute();
        message->~MainThreadMessage();
        MemFree(message, kMemMessageLoop);
        // Pushed only after the payload was used, since the pool may hand the node to a posting
        // thread at once.
        loop.pool.Push(node);
        ++count;
    }
    return count;
}
