// Blocks of one size, handed out from chunks of kBlocksPerChunk side by side: objects created one
// after another sit next to each other instead of among every other allocation of the process.
// A chunk goes back when its last block does. Thread-safe (one lock per pool). Under the address
// sanitizer every block is its own allocation.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZAVEL_BLOCKPOOL_UNPOOLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAVEL_BLOCKPOOL_UNPOOLED 1
#endif
#endif

namespace PhysicsKit
{
class BlockPool
{
public:
    using AllocateFn = void* (*)(size_t size);
    using FreeFn = void (*)(void* p);
    static const int kBlocksPerChunk = 64;

    // Blocks are 16-byte aligned; chunks come from `allocate`, which must give 16-byte alignment.
    BlockPool(size_t blockSize, AllocateFn allocate, FreeFn free)
        : m_BlockSize((blockSize + 15) & ~size_t(15)), m_AllocateChunk(allocate), m_FreeChunk(free)
    {
    }
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    void* Allocate()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        ++m_Live;
#ifdef ZAVEL_BLOCKPOOL_UNPOOLED
        // The address sanitizer sees each block on its own: a pooled block would hide a use after free.
        return m_AllocateChunk(m_BlockSize);
#else
        Chunk* c = m_Open;
        if (!c)
        {
            void* memory = m_AllocateChunk(sizeof(Chunk) + kBlocksPerChunk * (sizeof(Header) + m_BlockSize));
            if (!memory)
                throw std::bad_alloc();
            c = new (memory) Chunk();
            LinkOpen(c);
        }
        Header* h;
        if (c->free)
        {
            h = c->free;
            c->free = h->nextFree;
        }
        else
            h = reinterpret_cast<Header*>(reinterpret_cast<char*>(c + 1) + (size_t)c->carved++ * (sizeof(Header) + m_BlockSize));
        h->chunk = c;
        if (++c->used == kBlocksPerChunk)
            UnlinkOpen(c);
        return h + 1;
#endif
    }

    void Free(void* p)
    {
        if (!p)
            return;
        std::lock_guard<std::mutex> guard(m_Lock);
        --m_Live;
#ifdef ZAVEL_BLOCKPOOL_UNPOOLED
        m_FreeChunk(p);
#else
        Header* h = static_cast<Header*>(p) - 1;
        Chunk* c = h->chunk;
        if (c->used-- == kBlocksPerChunk)
            LinkOpen(c);
        if (c->used == 0)
        {
            UnlinkOpen(c);
            c->~Chunk();
            m_FreeChunk(c);
            return;
        }
        h->nextFree = c->free;
        c->free = h;
#endif
    }

    size_t GetLiveCount()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Live;
    }

private:
    struct Chunk;
    struct alignas(16) Header
    {
        Chunk* chunk;
        Header* nextFree;
    };
    struct alignas(16) Chunk
    {
        Chunk* prev = nullptr;
        Chunk* next = nullptr;
        Header* free = nullptr;
        int used = 0;
        int carved = 0;
    };
    // Chunks with room, the newest first: a burst of new blocks comes from one chunk.
    void LinkOpen(Chunk* c)
    {
        c->prev = nullptr;
        c->next = m_Open;
        if (m_Open)
            m_Open->prev = c;
        m_Open = c;
    }
    void UnlinkOpen(Chunk* c)
    {
        if (c->prev)
            c->prev->next = c->next;
        else if (m_Open == c)
            m_Open = c->next;
        if (c->next)
            c->next->prev = c->prev;
        c->prev = c->next = nullptr;
    }

    const size_t m_BlockSize;
    const AllocateFn m_AllocateChunk;
    const FreeFn m_FreeChunk;
    std::mutex m_Lock;
    Chunk* m_Open = nullptr;
    size_t m_Live = 0;
};
}
