// Generic collections: List<T> (items, size, version), insertion-ordered Dictionary<K,V>,
// HashSet<T>, Queue<T>, Stack<T>. Elements are what managed fields hold: values or Ref<U>.
// Changing a collection while enumerating it raises InvalidOperationException, as .NET does.
#pragma once

#include <algorithm>

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixGeneric.h"

namespace Vantix
{
RtClass* ListDefinition();
RtClass* DictionaryDefinition();
RtClass* HashSetDefinition();
RtClass* QueueDefinition();
RtClass* StackDefinition();

// Range-for over a versioned collection: a change during the loop raises.
template<class C, class T>
class VersionedIterator
{
public:
    VersionedIterator(C* c, int32_t i) : m_C(c), m_I(i), m_Version(c->_version) {}
    T& operator*() const { return m_C->At(m_I); }
    VersionedIterator& operator++()
    {
        if (m_C->_version != m_Version)
            ThrowCollectionModified();
        m_I = m_C->NextIndex(m_I);
        return *this;
    }
    bool operator!=(const VersionedIterator& o) const
    {
        if (m_C->_version != m_Version)
            ThrowCollectionModified();
        return m_I != o.m_I;
    }

private:
    C* m_C;
    int32_t m_I;
    int32_t m_Version;
};
} // namespace Vantix

namespace System::Collections::Generic
{
using Vantix::Ref;
using Vantix::ArrayRef;

// ---- List<T> -------------------------------------------------------------------------------
template<class T>
struct List : System::Object
{
    ArrayRef<T> _items;
    int32_t _size = 0;
    int32_t _version = 0;
    static constexpr int32_t _defaultCapacity = 4;

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<List>(slot, Vantix::ListDefinition(), {Vantix::ClassOf<T>()},
                                                     Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<List>& b)
    {
        static int32_t s_DefaultCapacity = _defaultCapacity;
        b.Static("_defaultCapacity", &s_DefaultCapacity, Vantix::kFieldPrivate | Vantix::kFieldLiteral);
        b.template Field<ArrayRef<T>>("_items", offsetof(List, _items), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_size", offsetof(List, _size), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_version", offsetof(List, _version), Vantix::kFieldPrivate);
        b.template Method<&List::Count>("get_Count");
    }

    int32_t Count() const { return _size; }
    int32_t Capacity() const { return _items.Get() ? _items.Get()->Length() : 0; }
    void EnsureCapacity(int32_t min)
    {
        if (Capacity() >= min)
            return;
        int64_t n = Capacity() == 0 ? _defaultCapacity : static_cast<int64_t>(Capacity()) * 2;
        if (n < min)
            n = min;
        ArrayRef<T> a = System::Array<T>::New(n);
        for (int32_t i = 0; i < _size; ++i)
            a.Get()->Data()[i] = _items.Get()->Data()[i];
        _items = a;
    }
    void Add(const T& v)
    {
        if (_size == Capacity())
            EnsureCapacity(_size + 1);
        _items.Get()->Data()[_size++] = v;
        _version++;
    }
    T& At(int32_t i)
    {
        if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(_size))
            Vantix::ThrowArgumentOutOfRange("index", "Index was out of range. Must be non-negative and less than the size of the collection.");
        return _items.Get()->Data()[i];
    }
    T& operator[](int32_t i) { return At(i); }
    T Get(int32_t i) { return At(i); }
    void Set(int32_t i, const T& v)
    {
        At(i) = v;
        _version++;
    }
    void Insert(int32_t index, const T& v)
    {
        if (static_cast<uint32_t>(index) > static_cast<uint32_t>(_size))
            Vantix::ThrowArgumentOutOfRange("index");
        if (_size == Capacity())
            EnsureCapacity(_size + 1);
        T* d = _items.Get()->Data();
        for (int32_t i = _size; i > index; --i)
            d[i] = d[i - 1];
        d[index] = v;
        _size++;
        _version++;
    }
    void RemoveAt(int32_t index)
    {
        if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(_size))
            Vantix::ThrowArgumentOutOfRange("index");
        T* d = _items.Get()->Data();
        for (int32_t i = index; i + 1 < _size; ++i)
            d[i] = d[i + 1];
        _size--;
        d[_size] = T(); // let the collector take what the slot held
        _version++;
    }
    int32_t IndexOf(const T& v) const
    {
        for (int32_t i = 0; i < _size; ++i)
            if (Vantix::Equality<T>::Equals(_items.Get()->Data()[i], v))
                return i;
        return -1;
    }
    bool Contains(const T& v) const { return IndexOf(v) >= 0; }
    bool Remove(const T& v)
    {
        int32_t i = IndexOf(v);
        if (i < 0)
            return false;
        RemoveAt(i);
        return true;
    }
    void Clear()
    {
        for (int32_t i = 0; i < _size; ++i)
            _items.Get()->Data()[i] = T();
        _size = 0;
        _version++;
    }
    // Stable sort with a comparison (negative: a before b).
    template<class Cmp>
    void Sort(Cmp cmp)
    {
        if (_size > 1)
            std::stable_sort(_items.Get()->Data(), _items.Get()->Data() + _size,
                             [&](const T& a, const T& b) { return cmp(a, b) < 0; });
        _version++;
    }
    ArrayRef<T> ToArray() const
    {
        ArrayRef<T> a = System::Array<T>::New(_size);
        for (int32_t i = 0; i < _size; ++i)
            a.Get()->Data()[i] = _items.Get()->Data()[i];
        return a;
    }
    int32_t NextIndex(int32_t i) const { return i + 1; }
    Vantix::VersionedIterator<List, T> begin() { return {this, 0}; }
    Vantix::VersionedIterator<List, T> end() { return {this, _size}; }
};

// ---- Dictionary<K,V> -------------------------------------------------------------------------
// Entries live in insertion order; a removed entry leaves a hole (hash -1) that is squeezed out
// when the table grows, so enumeration always follows insertion order.
template<class K, class V>
struct Dictionary : System::Object
{
    ArrayRef<int32_t> _buckets; // entry index + 1, 0 = empty
    ArrayRef<int32_t> _hashes;  // -1 = removed
    ArrayRef<int32_t> _next;    // entry index + 1 of the next in the chain
    ArrayRef<K> _keys;
    ArrayRef<V> _values;
    int32_t _used = 0; // entries written, holes included
    int32_t _count = 0; // live entries
    int32_t _version = 0;

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<Dictionary>(slot, Vantix::DictionaryDefinition(),
                                                           {Vantix::ClassOf<K>(), Vantix::ClassOf<V>()},
                                                           Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<Dictionary>& b)
    {
        b.template Field<ArrayRef<int32_t>>("_buckets", offsetof(Dictionary, _buckets), Vantix::kFieldPrivate);
        b.template Field<ArrayRef<int32_t>>("_hashes", offsetof(Dictionary, _hashes), Vantix::kFieldPrivate);
        b.template Field<ArrayRef<int32_t>>("_next", offsetof(Dictionary, _next), Vantix::kFieldPrivate);
        b.template Field<ArrayRef<K>>("_keys", offsetof(Dictionary, _keys), Vantix::kFieldPrivate);
        b.template Field<ArrayRef<V>>("_values", offsetof(Dictionary, _values), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_used", offsetof(Dictionary, _used), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_count", offsetof(Dictionary, _count), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_version", offsetof(Dictionary, _version), Vantix::kFieldPrivate);
        b.template Method<&Dictionary::Count>("get_Count");
        b.template Method<&Dictionary::Set>("set_Item");
        b.template Method<&Dictionary::Add>("Add");
        b.template Method<&Dictionary::ContainsKey>("ContainsKey");
    }

    int32_t Count() const { return _count; }

    int32_t Find(const K& key) const
    {
        CheckKey(key);
        if (_buckets.Get() == nullptr)
            return -1;
        const int32_t h = Hash(key);
        const int32_t nb = _buckets.Get()->Length();
        for (int32_t e = _buckets.Get()->Data()[h % nb]; e != 0; e = _next.Get()->Data()[e - 1])
            if (_hashes.Get()->Data()[e - 1] == h && Vantix::Equality<K>::Equals(_keys.Get()->Data()[e - 1], key))
                return e - 1;
        return -1;
    }
    bool ContainsKey(const K& key) const { return Find(key) >= 0; }
    bool TryGetValue(const K& key, V& out) const
    {
        int32_t i = Find(key);
        if (i < 0)
        {
            out = V();
            return false;
        }
        out = _values.Get()->Data()[i];
        return true;
    }
    V Get(const K& key) const
    {
        int32_t i = Find(key);
        if (i < 0)
            Vantix::ThrowKeyNotFound();
        return _values.Get()->Data()[i];
    }
    V& operator[](const K& key)
    {
        int32_t i = Find(key);
        if (i < 0)
            Vantix::ThrowKeyNotFound();
        return _values.Get()->Data()[i];
    }
    void Set(const K& key, const V& value) { Insert(key, value, false); }
    void Add(const K& key, const V& value) { Insert(key, value, true); }
    bool Remove(const K& key)
    {
        int32_t i = Find(key);
        if (i < 0)
            return false;
        const int32_t h = _hashes.Get()->Data()[i];
        int32_t* link = &_buckets.Get()->Data()[h % _buckets.Get()->Length()];
        while (*link != i + 1)
            link = &_next.Get()->Data()[*link - 1];
        *link = _next.Get()->Data()[i];
        _hashes.Get()->Data()[i] = -1;
        _keys.Get()->Data()[i] = K();
        _values.Get()->Data()[i] = V();
        _count--;
        _version++;
        return true;
    }
    void Clear()
    {
        _buckets = nullptr;
        _hashes = nullptr;
        _next = nullptr;
        _keys = nullptr;
        _values = nullptr;
        _used = _count = 0;
        _version++;
    }

    // Enumeration in insertion order over entry indices.
    struct Pair
    {
        K& key;
        V& value;
    };
    class Iterator
    {
    public:
        Iterator(Dictionary* d, int32_t i) : m_D(d), m_I(i), m_Version(d->_version) {}
        Pair operator*() const { return {m_D->_keys.Get()->Data()[m_I], m_D->_values.Get()->Data()[m_I]}; }
        Iterator& operator++()
        {
            Check();
            m_I = m_D->NextIndex(m_I);
            return *this;
        }
        bool operator!=(const Iterator& o) const
        {
            Check();
            return m_I != o.m_I;
        }

    private:
        void Check() const
        {
            if (m_D->_version != m_Version)
                Vantix::ThrowCollectionModified();
        }
        Dictionary* m_D;
        int32_t m_I;
        int32_t m_Version;
    };
    int32_t NextIndex(int32_t i) const
    {
        for (++i; i < _used; ++i)
            if (_hashes.Get()->Data()[i] >= 0)
                return i;
        return _used;
    }
    Iterator begin() { return Iterator(this, NextIndex(-1)); }
    Iterator end() { return Iterator(this, _used); }

private:
    static void CheckKey(const K& key)
    {
        if constexpr (Vantix::IsRef<K>::value)
            if (key.Get() == nullptr)
                Vantix::ThrowArgumentNull("key");
    }
    static int32_t Hash(const K& key) { return Vantix::Equality<K>::Hash(key) & 0x7FFFFFFF; }

    void Insert(const K& key, const V& value, bool add)
    {
        int32_t i = Find(key);
        if (i >= 0)
        {
            if (add)
                Vantix::ThrowDuplicateKey();
            _values.Get()->Data()[i] = value;
            _version++;
            return;
        }
        if (_keys.Get() == nullptr || _used == _keys.Get()->Length())
            Grow();
        const int32_t h = Hash(key);
        const int32_t e = _used++;
        _hashes.Get()->Data()[e] = h;
        _keys.Get()->Data()[e] = key;
        _values.Get()->Data()[e] = value;
        int32_t& bucket = _buckets.Get()->Data()[h % _buckets.Get()->Length()];
        _next.Get()->Data()[e] = bucket;
        bucket = e + 1;
        _count++;
        _version++;
    }

    // Rebuilds with room for twice the live entries, squeezing out removed ones in order.
    void Grow()
    {
        int64_t cap = _count < 2 ? 4 : static_cast<int64_t>(_count) * 2;
        if (cap > INT32_MAX / 2)
            Vantix::Throw<System::OutOfMemoryException>("Dictionary too large.");
        ArrayRef<int32_t> buckets = System::Array<int32_t>::New(cap);
        ArrayRef<int32_t> hashes = System::Array<int32_t>::New(cap);
        ArrayRef<int32_t> next = System::Array<int32_t>::New(cap);
        ArrayRef<K> keys = System::Array<K>::New(cap);
        ArrayRef<V> values = System::Array<V>::New(cap);
        int32_t n = 0;
        for (int32_t i = 0; i < _used; ++i)
        {
            int32_t h = _hashes.Get()->Data()[i];
            if (h < 0)
                continue;
            hashes.Get()->Data()[n] = h;
            keys.Get()->Data()[n] = _keys.Get()->Data()[i];
            values.Get()->Data()[n] = _values.Get()->Data()[i];
            int32_t& bucket = buckets.Get()->Data()[h % cap];
            next.Get()->Data()[n] = bucket;
            bucket = n + 1;
            ++n;
        }
        _buckets = buckets;
        _hashes = hashes;
        _next = next;
        _keys = keys;
        _values = values;
        _used = n;
    }
};

// ---- HashSet<T> ------------------------------------------------------------------------------
template<class T>
struct HashSet : System::Object
{
    Ref<Dictionary<T, uint8_t>> _map;

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<HashSet>(slot, Vantix::HashSetDefinition(), {Vantix::ClassOf<T>()},
                                                        Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<HashSet>& b)
    {
        b.template Field<Ref<Dictionary<T, uint8_t>>>("_map", offsetof(HashSet, _map), Vantix::kFieldPrivate);
        b.template Method<&HashSet::Add>("Add");
    }
    Dictionary<T, uint8_t>* Map()
    {
        if (_map.Get() == nullptr)
            _map = Vantix::New<Dictionary<T, uint8_t>>();
        return _map.Get();
    }
    bool Add(const T& v)
    {
        if (Map()->ContainsKey(v))
            return false;
        Map()->Add(v, 1);
        return true;
    }
    bool Contains(const T& v) { return Map()->ContainsKey(v); }
    bool Remove(const T& v) { return Map()->Remove(v); }
    int32_t Count() { return Map()->Count(); }
    void Clear() { Map()->Clear(); }
};

// ---- Queue<T> and Stack<T> ------------------------------------------------------------------
template<class T>
struct Queue : System::Object
{
    ArrayRef<T> _array;
    int32_t _head = 0;
    int32_t _size = 0;
    int32_t _version = 0;

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<Queue>(slot, Vantix::QueueDefinition(), {Vantix::ClassOf<T>()},
                                                      Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<Queue>& b)
    {
        b.template Field<ArrayRef<T>>("_array", offsetof(Queue, _array), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_head", offsetof(Queue, _head), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_size", offsetof(Queue, _size), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_version", offsetof(Queue, _version), Vantix::kFieldPrivate);
    }
    int32_t Count() const { return _size; }
    void Enqueue(const T& v)
    {
        int32_t cap = _array.Get() ? _array.Get()->Length() : 0;
        if (_size == cap)
        {
            ArrayRef<T> a = System::Array<T>::New(cap == 0 ? 4 : static_cast<int64_t>(cap) * 2);
            for (int32_t i = 0; i < _size; ++i)
                a.Get()->Data()[i] = _array.Get()->Data()[(_head + i) % cap];
            _array = a;
            _head = 0;
            cap = a.Get()->Length();
        }
        _array.Get()->Data()[(_head + _size) % cap] = v;
        _size++;
        _version++;
    }
    T Dequeue()
    {
        if (_size == 0)
            Vantix::Throw<System::InvalidOperationException>("Queue empty.");
        T& slot = _array.Get()->Data()[_head];
        T v = slot;
        slot = T();
        _head = (_head + 1) % _array.Get()->Length();
        _size--;
        _version++;
        return v;
    }
    T Peek() const
    {
        if (_size == 0)
            Vantix::Throw<System::InvalidOperationException>("Queue empty.");
        return _array.Get()->Data()[_head];
    }
};

template<class T>
struct Stack : System::Object
{
    ArrayRef<T> _array;
    int32_t _size = 0;
    int32_t _version = 0;

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<Stack>(slot, Vantix::StackDefinition(), {Vantix::ClassOf<T>()},
                                                      Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<Stack>& b)
    {
        b.template Field<ArrayRef<T>>("_array", offsetof(Stack, _array), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_size", offsetof(Stack, _size), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_version", offsetof(Stack, _version), Vantix::kFieldPrivate);
    }
    int32_t Count() const { return _size; }
    void Push(const T& v)
    {
        int32_t cap = _array.Get() ? _array.Get()->Length() : 0;
        if (_size == cap)
        {
            ArrayRef<T> a = System::Array<T>::New(cap == 0 ? 4 : static_cast<int64_t>(cap) * 2);
            for (int32_t i = 0; i < _size; ++i)
                a.Get()->Data()[i] = _array.Get()->Data()[i];
            _array = a;
        }
        _array.Get()->Data()[_size++] = v;
        _version++;
    }
    T Pop()
    {
        if (_size == 0)
            Vantix::Throw<System::InvalidOperationException>("Stack empty.");
        T& slot = _array.Get()->Data()[--_size];
        T v = slot;
        slot = T();
        _version++;
        return v;
    }
    T Peek() const
    {
        if (_size == 0)
            Vantix::Throw<System::InvalidOperationException>("Stack empty.");
        return _array.Get()->Data()[_size - 1];
    }
};
} // namespace System::Collections::Generic

namespace System::Collections
{
// The non-generic collections of the core class table: object keys and values.
struct ArrayList : System::Object
{
    VANTIX_OBJECT(ArrayList);
    VANTIX_FIELD((Vantix::Ref<Generic::List<Vantix::Ref<System::Object>>>), _list, kFieldPrivate);
    Generic::List<Vantix::Ref<System::Object>>* List();
    int32_t Add(Vantix::Ref<System::Object> v);
    int32_t Count();
};
struct Hashtable : System::Object
{
    VANTIX_OBJECT(Hashtable);
    VANTIX_FIELD((Vantix::Ref<Generic::Dictionary<Vantix::Ref<System::Object>, Vantix::Ref<System::Object>>>), _map, kFieldPrivate);
    Generic::Dictionary<Vantix::Ref<System::Object>, Vantix::Ref<System::Object>>* Map();
    // Indexer semantics: a missing key reads as null, a write replaces.
    Vantix::Ref<System::Object> Get(Vantix::Ref<System::Object> key);
    void Set(Vantix::Ref<System::Object> key, Vantix::Ref<System::Object> value);
    int32_t Count();
};
} // namespace System::Collections

namespace Vantix
{
template<class T> using ListRef = Ref<System::Collections::Generic::List<T>>;
template<class K, class V> using DictionaryRef = Ref<System::Collections::Generic::Dictionary<K, V>>;
using System::Collections::Generic::List;
using System::Collections::Generic::Dictionary;
using System::Collections::Generic::HashSet;
using System::Collections::Generic::Queue;
using System::Collections::Generic::Stack;
} // namespace Vantix
