// Strings whose heap storage is charged to a memory label. Kept light: only <string> and the
// memory manager's declarations.
#pragma once

#include <cstddef>
#include <string>

#include "Runtime/Core/Memory/MemoryManager.h"

template<typename T, MemLabelId Label>
struct LabelledStringAllocator
{
    typedef T value_type;
    template<typename U> struct rebind { typedef LabelledStringAllocator<U, Label> other; };

    LabelledStringAllocator() noexcept = default;
    template<typename U> LabelledStringAllocator(const LabelledStringAllocator<U, Label>&) noexcept {}

    T* allocate(size_t n)
    {
        return static_cast<T*>(MemAlloc(n * sizeof(T), alignof(T), Label, 0, __FILE__, __LINE__));
    }
    void deallocate(T* p, size_t) noexcept { MemFreeNoThrow(p, Label); }

    template<typename U> bool operator==(const LabelledStringAllocator<U, Label>&) const noexcept { return true; }
    template<typename U> bool operator!=(const LabelledStringAllocator<U, Label>&) const noexcept { return false; }
};

// Short-lived results (formatting, joins built for one call) come from the temporary allocator.
typedef std::basic_string<char, std::char_traits<char>, LabelledStringAllocator<char, kMemTempAlloc> > string_temp;
// Long-lived engine strings that should show up under the String label.
typedef std::basic_string<char, std::char_traits<char>, LabelledStringAllocator<char, kMemString> > core_string;

// Scoped owner of a temporary buffer taken under TempAlloc; frees it on destruction.
class TempAllocHolder
{
public:
    TempAllocHolder() = default;
    explicit TempAllocHolder(size_t size) { Allocate(size); }
    ~TempAllocHolder() { Release(); }
    TempAllocHolder(const TempAllocHolder&) = delete;
    TempAllocHolder& operator=(const TempAllocHolder&) = delete;

    void* Allocate(size_t size)
    {
        Release();
        m_Data = size != 0 ? MemAlloc(size, 16, kMemTempAlloc, 0, __FILE__, __LINE__) : nullptr;
        return m_Data;
    }
    void Release()
    {
        if (m_Data != nullptr)
            MemFree(m_Data, kMemTempAlloc);
        m_Data = nullptr;
    }
    void* Get() const { return m_Data; }

private:
    void* m_Data = nullptr;
};
