// The engine's growable array: contiguous elements whose storage is allocated under the
// owner's memory label, or borrowed from elsewhere (a stack buffer, a block owned by another).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "Runtime/Core/Memory/MemoryManager.h"

template<typename T, size_t Align = alignof(T)>
class dynamic_array
{
    static constexpr uint64_t kBorrowedBit = uint64_t(1) << 63;
    static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;
    typedef size_t size_type;

    explicit dynamic_array(MemLabelId label = kMemDynamicArray) : m_Label(label) {}
    explicit dynamic_array(size_t count, const T& value, MemLabelId label = kMemDynamicArray) : m_Label(label) { resize_initialized(count, value); }
    // The label comes first so that a braced label alone, dynamic_array<uint8_t> a{kMemFile},
    // can never be taken for a one-element list.
    dynamic_array(MemLabelId label, std::initializer_list<T> init) : m_Label(label) { assign(init.begin(), init.end()); }
    dynamic_array(const dynamic_array& o) : m_Label(o.m_Label) { assign(o.begin(), o.end()); }
    dynamic_array(dynamic_array&& o) noexcept : m_Data(o.m_Data), m_Label(o.m_Label), m_Size(o.m_Size), m_Capacity(o.m_Capacity)
    {
        o.m_Data = nullptr; o.m_Size = 0; o.m_Capacity = 0;
    }
    ~dynamic_array() { clear(); FreeStorage(); }

    dynamic_array& operator=(const dynamic_array& o)
    {
        if (this != &o)
            assign(o.begin(), o.end());
        return *this;
    }
    // a = {1, 2, 3} assigns the elements (never a count-and-value constructor).
    dynamic_array& operator=(std::initializer_list<T> init)
    {
        assign(init.begin(), init.end());
        return *this;
    }
    dynamic_array& operator=(dynamic_array&& o) noexcept
    {
        if (this != &o)
        {
            clear(); FreeStorage();
            m_Data = o.m_Data; m_Label = o.m_Label; m_Size = o.m_Size; m_Capacity = o.m_Capacity;
            o.m_Data = nullptr; o.m_Size = 0; o.m_Capacity = 0;
        }
        return *this;
    }

    // Uses `data` (capacity `count` elements, already holding `count` live elements) without owning it.
    void assign_external(T* data, size_t count)
    {
        clear(); FreeStorage();
        m_Data = data; m_Size = count; m_Capacity = count | kBorrowedBit;
    }
    void set_borrowed_storage(T* data, size_t capacity)
    {
        clear(); FreeStorage();
        m_Data = data; m_Size = 0; m_Capacity = capacity | kBorrowedBit;
    }
    bool owns_data() const { return (m_Capacity & kBorrowedBit) == 0; }

    T* push_back_slot()
    {
        if (m_Size + 1 > capacity())
            Grow(capacity() == 0 ? 1 : capacity() * 2);
        return m_Data + m_Size++;
    }
    void push_back(const T& v) { T copy(v); ::new (push_back_slot()) T(std::move(copy)); }
    void push_back(T&& v) { T tmp(std::move(v)); ::new (push_back_slot()) T(std::move(tmp)); }
    template<typename... A> T& emplace_back(A&&... a)
    {
        if (m_Size + 1 > capacity())
        {
            // The arguments may refer into this array: build the element before growing.
            T tmp(std::forward<A>(a)...);
            Grow(capacity() == 0 ? 1 : capacity() * 2);
            T* p = ::new (m_Data + m_Size) T(std::move(tmp));
            ++m_Size;
            return *p;
        }
        T* p = ::new (m_Data + m_Size) T(std::forward<A>(a)...);
        ++m_Size;
        return *p;
    }
    void pop_back() { --m_Size; m_Data[m_Size].~T(); }

    // Makes room for n elements. Borrowed storage is copied into owned storage and left as it
    // was. False (and the array unchanged) when the memory cannot be had.
    bool reserve(size_t n)
    {
        if (capacity() >= n)
            return true;
        if (n > SIZE_MAX / sizeof(T))
            return false;
        if (!owns_data())
        {
            T* fresh = static_cast<T*>(MemAlloc(n * sizeof(T), Align, m_Label, 0, "", 366));
            if (fresh == nullptr)
                return false;
            for (size_t i = 0; i < m_Size; ++i)
                ::new (fresh + i) T(m_Data[i]);
            m_Data = fresh;
        }
        else if (!kTrivial)
        {
            T* fresh = static_cast<T*>(MemAlloc(n * sizeof(T), Align, m_Label, 0, "", 366));
            if (fresh == nullptr)
                return false;
            for (size_t i = 0; i < m_Size; ++i)
            {
                ::new (fresh + i) T(std::move(m_Data[i]));
                m_Data[i].~T();
            }
            FreeStorage();
            m_Data = fresh;
        }
        else
        {
            T* fresh = static_cast<T*>(MemRealloc(m_Data, n * sizeof(T), Align, m_Label, 0, "", 383));
            if (fresh == nullptr)
                return false;
            m_Data = fresh;
        }
        m_Capacity = n;
        return true;
    }

    void resize_uninitialized(size_t n)
    {
        static_assert(std::is_trivially_destructible_v<T>, "resize_uninitialized needs a trivial type");
        if (n > capacity())
            Grow(n);
        m_Size = n;
    }
    void resize_initialized(size_t n, const T& value = T())
    {
        if (n > capacity())
        {
            T copy(value); // value may live in this array
            Grow(n);
            for (size_t i = m_Size; i < n; ++i)
                ::new (m_Data + i) T(copy);
            m_Size = n;
            return;
        }
        for (size_t i = m_Size; i < n; ++i)
            ::new (m_Data + i) T(value);
        for (size_t i = n; i < m_Size; ++i)
            m_Data[i].~T();
        m_Size = n;
    }
    void resize(size_t n) { resize_initialized(n); }

    template<typename It> void assign(It first, It last)
    {
        clear();
        size_t n = static_cast<size_t>(std::distance(first, last));
        Grow(n);
        for (; first != last; ++first)
            ::new (m_Data + m_Size++) T(*first);
    }

    iterator insert(iterator pos, const T& v)
    {
        size_t at = static_cast<size_t>(pos - m_Data);
        T copy(v);
        emplace_back(std::move(copy));
        for (size_t i = m_Size - 1; i > at; --i)
            std::swap(m_Data[i], m_Data[i - 1]);
        return m_Data + at;
    }
    iterator erase(iterator pos) { return erase(pos, pos + 1); }
    iterator erase(iterator first, iterator last)
    {
        size_t at = static_cast<size_t>(first - m_Data), count = static_cast<size_t>(last - first);
        for (size_t i = at; i + count < m_Size; ++i)
            m_Data[i] = std::move(m_Data[i + count]);
        for (size_t i = m_Size - count; i < m_Size; ++i)
            m_Data[i].~T();
        m_Size -= count;
        return m_Data + at;
    }
    // Order-breaking erase: moves the last element into the hole.
    void erase_swap_back(iterator pos)
    {
        if (pos != m_Data + m_Size - 1)
            *pos = std::move(m_Data[m_Size - 1]);
        pop_back();
    }

    void clear()
    {
        for (size_t i = 0; i < m_Size; ++i)
            m_Data[i].~T();
        m_Size = 0;
    }
    // Frees the storage as well as the elements.
    void clear_dealloc() { clear(); FreeStorage(); m_Data = nullptr; m_Capacity = 0; }
    void shrink_to_fit()
    {
        if (owns_data() && m_Size < capacity())
        {
            if (m_Size == 0) { clear_dealloc(); return; }
            dynamic_array tmp(m_Label);
            tmp.reserve(m_Size);
            for (size_t i = 0; i < m_Size; ++i)
                tmp.emplace_back(std::move(m_Data[i]));
            *this = std::move(tmp);
        }
    }

    void set_memory_label(MemLabelId label) { m_Label = label; }
    MemLabelId get_memory_label() const { return m_Label; }

    size_t size() const { return m_Size; }
    size_t capacity() const { return static_cast<size_t>(m_Capacity & ~kBorrowedBit); }
    bool empty() const { return m_Size == 0; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }
    T& front() { return m_Data[0]; }
    const T& front() const { return m_Data[0]; }
    T& back() { return m_Data[m_Size - 1]; }
    const T& back() const { return m_Data[m_Size - 1]; }
    iterator begin() { return m_Data; }
    iterator end() { return m_Data + m_Size; }
    const_iterator begin() const { return m_Data; }
    const_iterator end() const { return m_Data + m_Size; }

private:
    // Growth that the caller cannot recover from: a failed allocation has been reported by the
    // memory manager; stopping here beats writing past the storage.
    void Grow(size_t n)
    {
        if (!reserve(n))
            __builtin_trap();
    }

    void FreeStorage()
    {
        if (m_Data != nullptr && owns_data())
            MemFree(m_Data, m_Label);
        m_Data = nullptr;
        m_Capacity = 0;
    }

    T* m_Data = nullptr;
    MemLabelId m_Label;
    uint64_t m_Size = 0;
    uint64_t m_Capacity = 0;
};
