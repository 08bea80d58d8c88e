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

// Scoped owner of a temporary buffer, freed on destruction.
class TempAllocHolder
{
public:
    TempAllocHolder() = default;
    explicit TempAllocHolder(size_t size) { Allocate(size); }
    ~TempAllocHolder() { Release(); }
    TempAllocHolder(const TempAllocHolder&) = delete;
    TempAllocHolder& operator=(const TempAllocHolder&) = delete;

    // A small request is served from the holder itself, on its owner's stack; a larger one from
    // the temporary label. Either is 16-byte aligned.
    void* Allocate(size_t size)
    {
        Release();
        if (size == 0)
            return nullptr;
        if (size + 15 < kStackBytes)
            m_Data = m_Stack;
        else
            m_Data = MemAlloc(size, 16, kMemTempAlloc, 0, __FILE__, __LINE__);
        return m_Data;
    }
    void Release()
    {
        if (m_Data != nullptr && !IsOnStack())
            MemFree(m_Data, kMemTempAlloc);
        m_Data = nullptr;
    }
    void* Get() const { return m_Data; }
    bool IsOnStack() const { return m_Data == static_cast<const void*>(m_Stack); }

    static constexpr size_t kStackBytes = 2000;

private:
    void* m_Data = nullptr;
    alignas(16) unsigned char m_Stack[kStackBytes];
};
