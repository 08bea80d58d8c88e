// The UI library's small generic helpers: per-type pools of scratch lists, a pool of reusable
// objects, a list with constant-time membership and removal, and the compare-and-set setters.
// Main thread only, like the whole UI library; the pools live for the process.
#pragma once

#include <cmath>
#include <string>
#include <type_traits>

#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"

namespace ZavelEngine::UI
{
using Vantix::ListRef;
using Vantix::Ref;

// Reusable objects of one managed class: Get pops one (or makes one), Release pushes it back.
// Returning the object that is already on top of the free stack is a caller's mistake: logged.
// gc-visible: every pool is a function-local static
template<class T>
struct ObjectReusePool
{
    using Action = void (*)(Ref<T>);
    ObjectReusePool(Action onGet, Action onRelease) : m_OnGet(onGet), m_OnRelease(onRelease) {}

    Ref<T> Get()
    {
        Ref<T> o;
        if (m_Free->Count() == 0)
        {
            o = Vantix::New<T>();
            ++m_CountAll;
        }
        else
        {
            o = m_Free->At(m_Free->Count() - 1);
            m_Free->RemoveAt(m_Free->Count() - 1);
        }
        if (m_OnGet != nullptr)
            m_OnGet(o);
        return o;
    }
    void Release(Ref<T> o)
    {
        if (m_Free->Count() > 0 && m_Free->At(m_Free->Count() - 1).Get() == o.Get())
            Debug::LogError(Vantix::Str("Internal error. Trying to destroy object that is already released to pool."));
        if (m_OnRelease != nullptr)
            m_OnRelease(o);
        m_Free->Add(o);
    }
    int32_t GetCountAll() const { return m_CountAll; }
    // Negative when more elements came back than the pool made.
    int32_t GetCountActive() const { return m_CountAll - GetCountInactive(); }
    int32_t GetCountInactive() const { return m_Free->Count(); }

private:
    // The pools are function-local statics: static storage is scanned by the collector.
    ListRef<Ref<T>> m_Free = Vantix::New<System::Collections::Generic::List<Ref<T>>>();
    Action m_OnGet;
    Action m_OnRelease;
    int32_t m_CountAll = 0;
};

// Empty lists of T, taken and given back around one use: a pool of lists whose release clears
// the list, so a list handed out is empty and keeps the capacity it had.
template<class T>
struct ListReusePool
{
    using ListType = System::Collections::Generic::List<T>;
    static ListRef<T> Get() { return Pool().Get(); }
    static void Release(ListRef<T> list)
    {
        if (list.Get() == nullptr)
            return;
        Pool().Release(list);
    }

private:
    static void ClearOnRelease(Ref<ListType> list) { list->Clear(); }
    static ObjectReusePool<ListType>& Pool()
    {
        static ObjectReusePool<ListType> s_Pool(nullptr, &ClearOnRelease);
        return s_Pool;
    }
};

// Items with their index in a map beside the list: membership, count, index access and removal
// are constant time. Removal moves the last item into the freed place. Items are told apart by
// the `equals`/`hash` pair (reference identity by default), so an item type may say that two
// objects stand for one entry.
// gc-visible: every list is a function-local static
template<class T>
struct IndexedList
{
    using EqualsFn = bool (*)(const Ref<T>&, const Ref<T>&);
    using HashFn = int32_t (*)(const Ref<T>&);

    IndexedList(EqualsFn equals = &SameObject, HashFn hash = &ObjectHash)
    {
        m_Items = Vantix::New<System::Collections::Generic::List<Ref<T>>>();
        m_Index = Vantix::New<System::Collections::Generic::Dictionary<Ref<T>, int32_t>>(
            System::Collections::Generic::EqualityComparer<Ref<T>>::Create(equals, hash));
    }

    // The item must be absent: the index refuses a second entry with an argument exception.
    void Add(Ref<T> item)
    {
        CheckItem(item);
        m_Index->Add(item, m_Items->Count());
        m_Items->Add(item);
    }
    bool AddUnique(Ref<T> item)
    {
        CheckItem(item);
        if (m_Index->ContainsKey(item))
            return false;
        m_Items->Add(item);
        m_Index->Set(item, m_Items->Count() - 1);
        return true;
    }
    bool Contains(Ref<T> item)
    {
        CheckItem(item);
        return m_Index->ContainsKey(item);
    }
    int32_t IndexOf(Ref<T> item)
    {
        CheckItem(item);
        int32_t index = -1;
        return m_Index->TryGetValue(item, index) ? index : -1;
    }
    bool Remove(Ref<T> item)
    {
        const int32_t index = IndexOf(item);
        if (index < 0)
            return false;
        RemoveAt(index);
        return true;
    }
    void RemoveAt(int32_t index)
    {
        Ref<T> item = m_Items->At(index); // range-checked before anything changes
        m_Index->Remove(item);
        const int32_t last = m_Items->Count() - 1;
        if (index != last)
        {
            Ref<T> moved = m_Items->At(last);
            m_Items->Set(index, moved);
            m_Index->Set(moved, index);
        }
        m_Items->RemoveAt(last);
    }
    // Position i is looked at again after a removal: it now holds the former last item.
    template<class Match>
    void RemoveAll(Match match)
    {
        int32_t i = 0;
        while (i < m_Items->Count())
        {
            Ref<T> item = m_Items->At(i);
            if (match(item))
                Remove(item);
            else
                ++i;
        }
    }
    template<class Cmp>
    void Sort(Cmp cmp)
    {
        m_Items->Sort(cmp);
        for (int32_t i = 0; i < m_Items->Count(); ++i)
            m_Index->Set(m_Items->At(i), i);
    }
    int32_t GetCount() const { return m_Items->Count(); }
    Ref<T> GetItem(int32_t index) const { return m_Items->At(index); }
    void SetItem(int32_t index, Ref<T> item)
    {
        CheckItem(item);
        Ref<T> old = m_Items->At(index);
        m_Index->Remove(old);
        m_Items->Set(index, item);
        m_Index->Set(item, index);
    }
    bool IsReadOnly() const { return false; }
    void CopyTo(Vantix::ArrayRef<Ref<T>> array, int32_t arrayIndex)
    {
        if (array.Get() == nullptr)
            Vantix::ThrowArgumentNull("array");
        if (arrayIndex < 0 || arrayIndex > array->Length() - m_Items->Count())
            Vantix::Throw<System::ArgumentException>("Destination array is not long enough to copy all the items in the collection.");
        for (int32_t i = 0; i < m_Items->Count(); ++i)
            (*array)[arrayIndex + i] = m_Items->At(i);
    }
    // An indexed list has no stable order to insert into, and is walked by index only.
    [[noreturn]] void Insert(int32_t, Ref<T>)
    {
        Vantix::Throw<System::NotSupportedException>("Indexed lists do not support insertion at a position.");
    }
    [[noreturn]] void GetEnumerator() { Vantix::Throw<System::NotImplementedException>("Indexed lists are walked by index."); }
    void Clear()
    {
        m_Items->Clear();
        m_Index->Clear();
    }

private:
    static bool SameObject(const Ref<T>& a, const Ref<T>& b) { return a.Get() == b.Get(); }
    static int32_t ObjectHash(const Ref<T>& a) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(a.Get()) >> 4); }
    static void CheckItem(const Ref<T>& item)
    {
        if (item.Get() == nullptr)
            Vantix::ThrowArgumentNull("item");
    }
    ListRef<Ref<T>> m_Items;
    Vantix::DictionaryRef<Ref<T>, int32_t> m_Index;
};

// Stores `value` into `field` and answers true unless they are already equal (a NaN equals a NaN).
template<class T>
bool SetIfChanged(T& field, T value)
{
    if constexpr (std::is_floating_point_v<T>)
    {
        if (field == value || (std::isnan(field) && std::isnan(value)))
            return false;
    }
    else if (field == value)
        return false;
    field = value;
    return true;
}

// The same for a reference, by the field's own equality: unchanged when both are null; an engine
// object compares as the engine does (a destroyed one equals null and every other destroyed
// one), a string by its text, anything else by identity.
template<class T>
bool SetReferenceIfChanged(Ref<T>& field, Ref<T> value)
{
    if (field.Get() == nullptr && value.Get() == nullptr)
        return false;
    if (field.Get() != nullptr)
    {
        bool same;
        if constexpr (std::is_base_of_v<Object, T>)
            same = Object::CompareBaseObjects(Ref<Object>(field.Get()), Ref<Object>(value.Get()));
        else if constexpr (std::is_same_v<T, System::String>)
            same = System::String::Equals(field.Get(), value.Get());
        else
            same = field.Get() == value.Get();
        if (same)
            return false;
    }
    field = value;
    return true;
}
template<class T>
bool SetIfChanged(Ref<T>& field, Ref<T> value)
{
    return SetReferenceIfChanged(field, value);
}

// Engine-object liveness: a destroyed object counts as null.
inline bool IsAlive(const Ref<Object>& o) { return Object::OperatorBool(o); }
template<class T>
bool IsAlive(const Ref<T>& o)
{
    return o.Get() != nullptr && Object::IsNativeObjectAlive(Ref<Object>(reinterpret_cast<Object*>(o.Get())));
}
template<class A, class B>
bool SameEngineObject(const Ref<A>& a, const Ref<B>& b)
{
    return Object::CompareBaseObjects(Ref<Object>(reinterpret_cast<Object*>(a.Get())), Ref<Object>(reinterpret_cast<Object*>(b.Get())));
}

// Diagnostic name of an engine object: "Null" when it is null or destroyed.
inline std::string ObjectName(const Ref<Object>& o) { return Object::OperatorBool(o) ? o->get_name()->ToUTF8() : std::string("Null"); }
template<class T>
std::string ObjectName(const Ref<T>& o)
{
    return ObjectName(Ref<Object>(reinterpret_cast<Object*>(o.Get())));
}

// Ascending order of two floats with NaN below every number and equal to another NaN.
inline int32_t CompareFloatsNaNFirst(float a, float b)
{
    const bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn)
        return an && bn ? 0 : (an ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}
} // namespace ZavelEngine::UI
