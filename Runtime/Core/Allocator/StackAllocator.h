// Per-thread bump allocator behind TempAlloc: one block, 16-byte records linking each live
// allocation to the one below it; requests that do not fit go to the fallback label.
#pragma once

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Memory/MemoryLabels.h"

class StackAllocator : public BaseAllocator
{
public:
    StackAllocator(size_t blockSize, MemLabelId fallbackLabel, const char* name);
    ~StackAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* p, size_t size, size_t alignment) override;
    void Deallocate(void* p) override { TryDeallocate(p); }
    bool TryDeallocate(void* p) override;
    bool Contains(const void* p) const override;
    size_t GetPtrSize(const void* p) const override;
    void FrameMaintenance(bool cleanup) override;

    // Replaces the block by one of exactly size bytes; only while nothing is allocated.
    bool ResizeBlock(size_t size);

    bool InBlock(const void* p) const { return static_cast<const char*>(p) >= m_Block && static_cast<const char*>(p) < m_Block + m_BlockSize; }
    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetOverflowBytes() const { return m_OverflowBytes; }
    size_t GetPeakOverflowBytes() const { return m_PeakOverflowBytes; }
    MemLabelId GetFallbackLabel() const { return m_FallbackLabel; }

    // The size the block grows to for a given need: doubling up to 1 MiB, then 1 MiB steps.
    static size_t GrownBlockSize(size_t need);

private:
    static uint32_t& SizeWord(const void* p) { return *reinterpret_cast<uint32_t*>(static_cast<char*>(const_cast<void*>(p)) - 8); }
    static char*& PrevLink(const void* p) { return *reinterpret_cast<char**>(static_cast<char*>(const_cast<void*>(p)) - 16); }
    static size_t RecordSize(const void* p) { return SizeWord(p) >> 1; }
    BaseAllocator* Fallback() const;

    char* m_Block;
    size_t m_BlockSize;
    MemLabelId m_FallbackLabel;
    char* m_LastAlloc = nullptr;
    size_t m_OverflowBytes = 0;
    size_t m_PeakOverflowBytes = 0;
};
