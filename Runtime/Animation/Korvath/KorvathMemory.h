// Position-independent data blocks: self-relative offset pointers, the allocator interface that
// builds blocks record by record, and the two allocators (engine memory and a chain of large
// blocks owned by an asset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "Runtime/Core/Memory/MemoryLabels.h"

namespace korvath
{
namespace memory
{
// Abstract allocator. No virtual destructor: owners destroy the concrete allocator directly.
class Allocator
{
public:
    virtual void* Allocate(size_t size, size_t align) = 0;
    virtual void Deallocate(void* p) = 0;

    // Record helpers: default-initialised record / array, or null when the allocator failed.
    template<class T> T* Construct()
    {
        void* p = Allocate(sizeof(T), alignof(T));
        return p ? new (p) T() : nullptr;
    }
    template<class T> T* ConstructArray(size_t count)
    {
        if (count == 0)
            return nullptr;
        if (count > SIZE_MAX / sizeof(T))
            return nullptr;
        void* p = Allocate(sizeof(T) * count, alignof(T));
        if (!p)
            return nullptr;
        T* t = static_cast<T*>(p);
        for (size_t i = 0; i < count; ++i)
            new (t + i) T();
        return t;
    }
    // Records are plain data: giving one back needs no destructor call.
    template<class T> void Destroy(T* p)
    {
        if (p)
            Deallocate(p);
    }

protected:
    ~Allocator() = default;
};

// Engine memory with one label (TempAlloc for scratch, Animation for long-lived memories).
class KorvathAllocator final : public Allocator
{
public:
    explicit KorvathAllocator(MemLabelId label) : m_Label(label) {}
    void* Allocate(size_t size, size_t align) override;
    void Deallocate(void* p) override;
    MemLabelId GetLabel() const { return m_Label; }

private:
    int32_t m_Label;
};

// A chain of large blocks, freed only as a whole (an asset's constant data).
class ChainedAllocator final : public Allocator
{
public:
    explicit ChainedAllocator(size_t defaultBlockSize = 4096) : m_DefaultBlockSize(defaultBlockSize) {}
    ~ChainedAllocator() { Reset(); }
    ChainedAllocator(const ChainedAllocator&) = delete;
    ChainedAllocator& operator=(const ChainedAllocator&) = delete;

    void* Allocate(size_t size, size_t align) override;
    void Deallocate(void*) override {}
    void Reserve(size_t size);
    // Frees every block of the chain; the owner drops its constant pointer at the same time.
    void Reset();

    size_t BlockCount() const;
    void SetDefaultBlockSize(size_t size) { m_DefaultBlockSize = size; }

private:
    struct Block
    {
        Block* next;
        uint8_t* data;
        uint64_t capacity;
    };
    static_assert(sizeof(Block) == 24, "chain block header is 24 bytes");
    bool AppendBlock(size_t capacity);

    uintptr_t m_Reserved = 0;
    Block* m_Head = nullptr;
    Block* m_Tail = nullptr;
    uint8_t* m_Current = nullptr;
    size_t m_DefaultBlockSize;
};

// A bump allocator over a caller's buffer; nothing is given back before the buffer goes away.
class InPlaceAllocator final : public Allocator
{
public:
    InPlaceAllocator(void* buffer, size_t size) : m_Current(static_cast<uint8_t*>(buffer)), m_Base(static_cast<uint8_t*>(buffer)), m_Size(size) {}
    void* Allocate(size_t size, size_t align) override
    {
        const uintptr_t at = (reinterpret_cast<uintptr_t>(m_Current) + (align - 1)) & ~uintptr_t(align - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(m_Base) + m_Size;
        if (at > end || size > end - at)
            return nullptr;
        m_Current = reinterpret_cast<uint8_t*>(at + size);
        return reinterpret_cast<void*>(at);
    }
    void Deallocate(void*) override {}

private:
    uint8_t* m_Current;
    uint8_t* m_Base;
    size_t m_Size;
};
}

// Self-relative pointer: the stored value is the distance from this field to the target, 0 null.
template<class T>
class OffsetPtr
{
public:
    typedef T value_type;

    OffsetPtr() : m_Offset(0) {}
    // Copying a field copies the target address, not the raw offset.
    OffsetPtr(const OffsetPtr& o) : m_Offset(0) { Set(o.Get()); }
    OffsetPtr& operator=(const OffsetPtr& o)
    {
        Set(o.Get());
        return *this;
    }
    OffsetPtr& operator=(T* p)
    {
        Set(p);
        return *this;
    }

    T* Get() const
    {
        return m_Offset == 0 ? nullptr
                             : reinterpret_cast<T*>(reinterpret_cast<intptr_t>(&m_Offset) + intptr_t(m_Offset));
    }
    void Set(T* p)
    {
        m_Offset = p ? int64_t(reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(&m_Offset)) : 0;
    }
    void Reset() { m_Offset = 0; }
    bool IsNull() const { return m_Offset == 0; }
    int64_t RawOffset() const { return m_Offset; }

    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    T& operator[](size_t i) const { return Get()[i]; }

    // Serialized as "OffsetPtr" with one child "data": the target's fields follow in place.
    template<class TransferFunction> void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "OffsetPtr"; }

private:
    int64_t m_Offset;
};
}
