// Generic collections: List<T> (items, size, version), insertion-ordered Dictionary<K,V>,
// HashSet<T>, Queue<T>, Stack<T>, and the equality comparers they take. Elements are what
// managed fields hold: values or Ref<U>.
// Changing a collection while enumerating it raises InvalidOperationException, as .NET does.
// Every collection enumerates with range-for and with the managed protocol
// (GetEnumerator(), then MoveNext()/Current()); LINQ-style helpers are in VantixLinq.h.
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
RtClass* KeyValuePairDefinition();
RtClass* EqualityComparerDefinition();

// Enumeration over a versioned collection by position. C provides EnumFirst(), EnumNext(i),
// EnumEnd(), EnumAt(i) and _version; a change during the loop raises.
template<class C>
class VersionedIterator
{
public:
    VersionedIterator(C* c, int32_t i) : m_C(c), m_I(i), m_Version(c->_version) {}
    decltype(auto) operator*() const { return m_C->EnumAt(m_I); }
    VersionedIterator& operator++()
    {
        if (m_C->_version != m_Version)
            ThrowCollectionModified();
        m_I = m_C->EnumNext(m_I);
        return *this;
    }
    bool operator!=(const VersionedIterator& o) const
    {
        if (m_C->_version != m_Version)
            ThrowCollectionModified();
        return m_I != o.m_I;
    }
    bool operator==(const VersionedIterator& o) const { return !(*this != o); }

private:
    C* m_C;
    int32_t m_I;
    int32_t m_Version;
};

// The managed enumerator protocol: MoveNext() first, then Current(). A C++ value (as the
// collections' own enumerators are structs in .NET); it keeps its collection alive from the stack.
template<class C>
class CollectionEnumerator
{
public:
    explicit CollectionEnumerator(C* c) : m_C(c), m_I(-1), m_Version(c->_version) {}
    bool MoveNext()
    {
        if (m_C->_version != m_Version)
            ThrowCollectionModified();
        if (m_I == kDone)
            return false;
        m_I = m_I < 0 ? m_C->EnumFirst() : m_C->EnumNext(m_I);
        if (m_I >= m_C->EnumEnd())
        {
            m_I = kDone;
            return false;
        }
        return true;
    }
    decltype(auto) Current() const
    {
        if (m_I < 0)
            Throw<System::InvalidOperationException>("Enumeration has either not started or has already finished.");
        return m_C->EnumAt(m_I);
    }
    void Reset()
    {
        if (m_C->_version != m_Version)
            ThrowCollectionModified();
        m_I = -1;
    }
    void Dispose() {}

private:
    static constexpr int32_t kDone = -2;
    C* m_C;
    int32_t m_I;
    int32_t m_Version;
};

// Default ordering as Comparer<T>.Default: numbers by value (NaN first, as Double.CompareTo),
// strings ordinal, null before everything.
template<class T>
int32_t CompareDefault(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, Ref<System::String>>)
        return System::String::CompareOrdinal(a.Get(), b.Get());
    else if constexpr (std::is_floating_point_v<T>)
    {
        if (a < b)
            return -1;
        if (a > b)
            return 1;
        if (a == b)
            return 0;
        return a != a ? (b != b ? 0 : -1) : 1;
    }
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        return a < b ? -1 : (b < a ? 1 : 0);
    else if constexpr (requires { a.CompareTo(b); })
        return a.CompareTo(b);
    else
    {
        static_assert(sizeof(T) == 0, "no default ordering for this type: pass a comparison");
        return 0;
    }
}

// Stable merge sort of n elements in place. The scratch space is a managed array, so a
// comparison that allocates (and so may collect) never leaves an element only in memory the
// collector does not scan. Holds up against inconsistent comparisons (no reads out of range).
template<class T, class Less>
void StableSortScanned(T* data, int32_t n, Less less)
{
    if (n < 2)
        return;
    constexpr int32_t kRun = 16;
    for (int32_t lo = 0; lo < n; lo += kRun)
    {
        const int32_t hi = lo + kRun < n ? lo + kRun : n;
        for (int32_t i = lo + 1; i < hi; ++i)
        {
            T v = data[i];
            int32_t j = i;
            for (; j > lo && less(v, data[j - 1]); --j)
                data[j] = data[j - 1];
            data[j] = v;
        }
    }
    if (n <= kRun)
        return;
    ArrayRef<T> scratch = System::Array<T>::New(n);
    T* src = data;
    T* dst = scratch.Get()->Data();
    for (int32_t width = kRun; width < n; width *= 2)
    {
        for (int32_t lo = 0; lo < n; lo += 2 * width)
        {
            const int32_t mid = lo + width < n ? lo + width : n;
            const int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t a = lo, b = mid, o = lo;
            while (a < mid && b < hi)
                dst[o++] = less(src[b], src[a]) ? src[b++] : src[a++];
            while (a < mid)
                dst[o++] = src[a++];
            while (b < hi)
                dst[o++] = src[b++];
        }
        T* t = src;
        src = dst;
        dst = t;
        if (width > n / 2)
            break;
    }
    if (src != data)
        for (int32_t i = 0; i < n; ++i)
            data[i] = src[i];
}

// The element range of a collection argument: a Ref is dereferenced (null raises
// ArgumentNullException "source"), anything else is taken as it is.
template<class S>
decltype(auto) RangeOf(const S& s)
{
    if constexpr (IsRef<S>::value)
    {
        if (s.Get() == nullptr)
            ThrowArgumentNull("source");
        return *s.Get();
    }
    else
        return (s);
}
template<class S>
using RangeElement = std::remove_cv_t<std::remove_reference_t<decltype(*std::begin(RangeOf(std::declval<const S&>())))>>;
} // namespace Vantix

namespace System::Collections::Generic
{
using Vantix::Ref;
using Vantix::ArrayRef;

// ---- EqualityComparer<T> -----------------------------------------------------------------------
// Equality and hashing for dictionary keys and set elements. A plain managed object holding two
// functions, so it can be shared between collections and survives copying them.
template<class T>
struct EqualityComparer : System::Object
{
    using VantixSelf = EqualityComparer;
    using EqualsFn = bool (*)(const T&, const T&);
    using HashFn = int32_t (*)(const T&);
    void* _equals = nullptr; // EqualsFn
    void* _hash = nullptr;   // HashFn

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<EqualityComparer>(slot, Vantix::EqualityComparerDefinition(),
                                                                 {Vantix::ClassOf<T>()},
                                                                 Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<EqualityComparer>& b)
    {
        b.template Field<void*>("_equals", offsetof(EqualityComparer, _equals), Vantix::kFieldPrivate);
        b.template Field<void*>("_hash", offsetof(EqualityComparer, _hash), Vantix::kFieldPrivate);
    }

    static Ref<EqualityComparer> Create(EqualsFn equals, HashFn hash)
    {
        if (equals == nullptr || hash == nullptr)
            Vantix::ThrowArgumentNull(equals == nullptr ? "equals" : "hash");
        Ref<EqualityComparer> c = Vantix::New<EqualityComparer>();
        c->_equals = reinterpret_cast<void*>(equals);
        c->_hash = reinterpret_cast<void*>(hash);
        return c;
    }
    // EqualityComparer<T>.Default: one shared instance over Vantix::Equality<T>.
    static Ref<EqualityComparer> Default()
    {
        static Ref<EqualityComparer> s_Default =
            Create([](const T& a, const T& b) { return Vantix::Equality<T>::Equals(a, b); },
                   [](const T& v) { return Vantix::Equality<T>::Hash(v); });
        return s_Default;
    }
    bool Equals(const T& a, const T& b) const { return reinterpret_cast<EqualsFn>(_equals)(a, b); }
    int32_t GetHashCode(const T& v) const { return reinterpret_cast<HashFn>(_hash)(v); }
};

// ---- KeyValuePair<K,V> ---------------------------------------------------------------------------
template<class K, class V>
struct KeyValuePair
{
    K key = K();
    V value = V();

    KeyValuePair() = default;
    KeyValuePair(const K& k, const V& v) : key(k), value(v) {}
    const K& Key() const { return key; }
    const V& Value() const { return value; }

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<KeyValuePair>(slot, Vantix::KeyValuePairDefinition(),
                                                             {Vantix::ClassOf<K>(), Vantix::ClassOf<V>()},
                                                             Vantix::CoreClass(Vantix::kCoreValueType), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<KeyValuePair>& b)
    {
        b.template Field<K>("key", offsetof(KeyValuePair, key), Vantix::kFieldPrivate);
        b.template Field<V>("value", offsetof(KeyValuePair, value), Vantix::kFieldPrivate);
    }
};

// ---- List<T> -------------------------------------------------------------------------------
template<class T>
struct List : System::Object
{
    using VantixSelf = List;
    ArrayRef<T> _items;
    int32_t _size = 0;
    int32_t _version = 0;
    static constexpr int32_t _defaultCapacity = 4;

    List() {}
    // new List<T>(capacity): ArgumentOutOfRangeException when negative.
    explicit List(int32_t capacity)
    {
        if (capacity < 0)
            Vantix::ThrowArgumentOutOfRange("capacity", "Non-negative number required.");
        if (capacity > 0)
            _items = System::Array<T>::New(capacity);
    }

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
    void SetCapacity(int32_t capacity)
    {
        if (capacity < _size)
            Vantix::ThrowArgumentOutOfRange("value", "capacity was less than the current size.");
        if (capacity == Capacity())
            return;
        ArrayRef<T> a = capacity > 0 ? System::Array<T>::New(capacity) : ArrayRef<T>();
        for (int32_t i = 0; i < _size; ++i)
            a.Get()->Data()[i] = _items.Get()->Data()[i];
        _items = a;
    }
    void EnsureCapacity(int32_t min)
    {
        if (Capacity() >= min)
            return;
        int64_t n = Capacity() == 0 ? _defaultCapacity : static_cast<int64_t>(Capacity()) * 2;
        if (n < min)
            n = min;
        if (n > INT32_MAX)
            n = INT32_MAX;
        SetCapacity(static_cast<int32_t>(n));
    }
    void Add(const T& v)
    {
        if (_size == Capacity())
        {
            T keep = v; // v may live in the array that is about to be replaced
            EnsureCapacity(_size + 1);
            _items.Get()->Data()[_size++] = keep;
        }
        else
            _items.Get()->Data()[_size++] = v;
        _version++;
    }
    // Adds every element of a collection, an array or any range, in its order. Adding a list to
    // itself adds its elements once.
    template<class S>
    void AddRange(const S& source) { InsertRange(_size, source); }
    template<class S>
    void InsertRange(int32_t index, const S& source)
    {
        if (static_cast<uint32_t>(index) > static_cast<uint32_t>(_size))
            Vantix::ThrowArgumentOutOfRange("index");
        // Copy first: the source may be this list or change as elements are read.
        Ref<List> copy = Vantix::New<List>();
        for (const auto& v : Vantix::RangeOf(source))
            copy->Add(v);
        const int32_t n = copy->_size;
        if (n == 0)
            return;
        EnsureCapacity(_size + n);
        T* d = _items.Get()->Data();
        for (int32_t i = _size - 1; i >= index; --i)
            d[i + n] = d[i];
        for (int32_t i = 0; i < n; ++i)
            d[index + i] = copy->_items.Get()->Data()[i];
        _size += n;
        _version++;
    }
    T& At(int32_t i)
    {
        if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(_size))
            Vantix::ThrowArgumentOutOfRange("index", "Index was out of range. Must be non-negative and less than the size of the collection.");
        return _items.Get()->Data()[i];
    }
    const T& At(int32_t i) const { return const_cast<List*>(this)->At(i); }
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
        T keep = v;
        if (_size == Capacity())
            EnsureCapacity(_size + 1);
        T* d = _items.Get()->Data();
        for (int32_t i = _size; i > index; --i)
            d[i] = d[i - 1];
        d[index] = keep;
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
    void RemoveRange(int32_t index, int32_t count)
    {
        if (index < 0 || count < 0)
            Vantix::ThrowArgumentOutOfRange(index < 0 ? "index" : "count", "Non-negative number required.");
        if (_size - index < count)
            Vantix::Throw<System::ArgumentException>("Offset and length were out of bounds for the array or count is greater than the number of elements from index to the end of the source collection.");
        if (count == 0)
            return;
        T* d = _items.Get()->Data();
        for (int32_t i = index; i + count < _size; ++i)
            d[i] = d[i + count];
        for (int32_t i = _size - count; i < _size; ++i)
            d[i] = T();
        _size -= count;
        _version++;
    }
    // Removes every element the predicate accepts, keeping the order of the rest; the count removed.
    template<class Pred>
    int32_t RemoveAll(Pred match)
    {
        T* d = _items.Get() ? _items.Get()->Data() : nullptr;
        int32_t w = 0;
        for (int32_t r = 0; r < _size; ++r)
            if (!match(d[r]))
                d[w++] = d[r];
        const int32_t removed = _size - w;
        for (int32_t i = w; i < _size; ++i)
            d[i] = T();
        _size = w;
        if (removed > 0)
            _version++;
        return removed;
    }
    int32_t IndexOf(const T& v) const
    {
        for (int32_t i = 0; i < _size; ++i)
            if (Vantix::Equality<T>::Equals(_items.Get()->Data()[i], v))
                return i;
        return -1;
    }
    int32_t LastIndexOf(const T& v) const
    {
        for (int32_t i = _size - 1; i >= 0; --i)
            if (Vantix::Equality<T>::Equals(_items.Get()->Data()[i], v))
                return i;
        return -1;
    }
    bool Contains(const T& v) const { return IndexOf(v) >= 0; }
    template<class Pred>
    int32_t FindIndex(Pred match) const
    {
        for (int32_t i = 0; i < _size; ++i)
            if (match(_items.Get()->Data()[i]))
                return i;
        return -1;
    }
    template<class Pred>
    int32_t FindLastIndex(Pred match) const
    {
        for (int32_t i = _size - 1; i >= 0; --i)
            if (match(_items.Get()->Data()[i]))
                return i;
        return -1;
    }
    // The first element the predicate accepts, or the default value (null) when none does.
    template<class Pred>
    T Find(Pred match) const
    {
        int32_t i = FindIndex(match);
        return i < 0 ? T() : _items.Get()->Data()[i];
    }
    template<class Pred>
    T FindLast(Pred match) const
    {
        int32_t i = FindLastIndex(match);
        return i < 0 ? T() : _items.Get()->Data()[i];
    }
    template<class Pred>
    Ref<List> FindAll(Pred match) const
    {
        Ref<List> r = Vantix::New<List>();
        for (int32_t i = 0; i < _size; ++i)
            if (match(_items.Get()->Data()[i]))
                r->Add(_items.Get()->Data()[i]);
        return r;
    }
    template<class Pred>
    bool Exists(Pred match) const { return FindIndex(match) >= 0; }
    template<class Pred>
    bool TrueForAll(Pred match) const
    {
        for (int32_t i = 0; i < _size; ++i)
            if (!match(_items.Get()->Data()[i]))
                return false;
        return true;
    }
    // Calls the action on each element; a change to the list during the walk raises.
    template<class Action>
    void ForEach(Action action)
    {
        const int32_t version = _version;
        for (int32_t i = 0; i < _size; ++i)
        {
            action(_items.Get()->Data()[i]);
            if (_version != version)
                Vantix::ThrowCollectionModified();
        }
    }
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
        // Only elements that hold references are cleared, so that the collector may free what
        // they held; plain values past the size are never read.
        if (_size > 0 && Vantix::ArrayHoldsReferences(_items.Get()))
            for (int32_t i = 0; i < _size; ++i)
                _items.Get()->Data()[i] = T();
        _size = 0;
        _version++;
    }
    void Reverse() { Reverse(0, _size); }
    void Reverse(int32_t index, int32_t count)
    {
        if (index < 0 || count < 0 || _size - index < count)
            Vantix::ThrowArgumentOutOfRange(index < 0 ? "index" : "count");
        T* d = _items.Get() ? _items.Get()->Data() : nullptr;
        for (int32_t a = index, b = index + count - 1; a < b; ++a, --b)
        {
            T t = d[a];
            d[a] = d[b];
            d[b] = t;
        }
        _version++;
    }
    // Sort(Comparison<T>): negative puts a before b. Stable, in place, and safe with comparisons
    // that allocate. A comparison that changes the list raises InvalidOperationException.
    template<class Cmp>
    void Sort(Cmp cmp)
    {
        const int32_t version = _version;
        ArrayRef<T> items = _items; // kept alive even if the comparison replaces the list's array
        if (_size > 1)
            Vantix::StableSortScanned(items.Get()->Data(), _size, [&](const T& a, const T& b) { return cmp(a, b) < 0; });
        if (_version != version)
            Vantix::Throw<System::InvalidOperationException>("The list was changed by its comparison while it was sorted.");
        _version++;
    }
    // Sort(): the default ordering of the element type.
    void Sort() { Sort([](const T& a, const T& b) { return Vantix::CompareDefault(a, b); }); }
    Ref<List> GetRange(int32_t index, int32_t count) const
    {
        if (index < 0 || count < 0 || _size - index < count)
            Vantix::ThrowArgumentOutOfRange(index < 0 ? "index" : "count");
        Ref<List> r = Vantix::New<List>(count);
        for (int32_t i = 0; i < count; ++i)
            r->_items.Get()->Data()[i] = _items.Get()->Data()[index + i];
        r->_size = count;
        return r;
    }
    ArrayRef<T> ToArray() const
    {
        ArrayRef<T> a = System::Array<T>::New(_size);
        for (int32_t i = 0; i < _size; ++i)
            a.Get()->Data()[i] = _items.Get()->Data()[i];
        return a;
    }

    // Enumeration.
    int32_t EnumFirst() const { return 0; }
    int32_t EnumNext(int32_t i) const { return i + 1; }
    int32_t EnumEnd() const { return _size; }
    T& EnumAt(int32_t i) { return _items.Get()->Data()[i]; }
    Vantix::VersionedIterator<List> begin() { return {this, 0}; }
    Vantix::VersionedIterator<List> end() { return {this, _size}; }
    Vantix::CollectionEnumerator<List> GetEnumerator() { return Vantix::CollectionEnumerator<List>(this); }
};

// ---- Dictionary<K,V> -------------------------------------------------------------------------
// Entries live in insertion order; a removed entry leaves a hole (hash -1) that is squeezed out
// when the table grows, so enumeration always follows insertion order.
template<class K, class V>
struct Dictionary : System::Object
{
    using VantixSelf = Dictionary;
    using Comparer = EqualityComparer<K>;
    ArrayRef<int32_t> _buckets; // entry index + 1, 0 = empty
    ArrayRef<int32_t> _hashes;  // -1 = removed
    ArrayRef<int32_t> _next;    // entry index + 1 of the next in the chain
    ArrayRef<K> _keys;
    ArrayRef<V> _values;
    Ref<Comparer> _comparer; // null: the key type's default equality
    int32_t _used = 0; // entries written, holes included
    int32_t _count = 0; // live entries
    int32_t _version = 0;

    Dictionary() {}
    // new Dictionary<K,V>(capacity, comparer): room for `capacity` entries before the first growth.
    explicit Dictionary(int32_t capacity, Ref<Comparer> comparer = nullptr) : _comparer(comparer)
    {
        if (capacity < 0)
            Vantix::ThrowArgumentOutOfRange("capacity", "Non-negative number required.");
        if (capacity > 0)
            Allocate(capacity);
    }
    explicit Dictionary(Ref<Comparer> comparer) : _comparer(comparer) {}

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
        b.template Field<Ref<Comparer>>("_comparer", offsetof(Dictionary, _comparer), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_used", offsetof(Dictionary, _used), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_count", offsetof(Dictionary, _count), Vantix::kFieldPrivate);
        b.template Field<int32_t>("_version", offsetof(Dictionary, _version), Vantix::kFieldPrivate);
        b.template Method<&Dictionary::Count>("get_Count");
        b.template Method<&Dictionary::Set>("set_Item");
        b.template Method<&Dictionary::Add>("Add");
        b.template Method<&Dictionary::ContainsKey>("ContainsKey");
    }

    int32_t Count() const { return _count; }
    // The comparer in use (the shared default one when none was given): pass it on to a copy.
    Ref<Comparer> GetComparer() const { return _comparer.Get() ? _comparer : Comparer::Default(); }
    // Entries the table holds before it grows.
    int32_t Capacity() const { return _keys.Get() ? _keys.Get()->Length() : 0; }
    int32_t EnsureCapacity(int32_t capacity)
    {
        if (capacity < 0)
            Vantix::ThrowArgumentOutOfRange("capacity", "Non-negative number required.");
        if (Capacity() < capacity)
            Rebuild(capacity);
        return Capacity();
    }

    int32_t Find(const K& key) const
    {
        CheckKey(key);
        if (_buckets.Get() == nullptr)
            return -1;
        const int32_t h = Hash(key);
        const int32_t nb = _buckets.Get()->Length();
        for (int32_t e = _buckets.Get()->Data()[h % nb]; e != 0; e = _next.Get()->Data()[e - 1])
            if (_hashes.Get()->Data()[e - 1] == h && KeysEqual(_keys.Get()->Data()[e - 1], key))
                return e - 1;
        return -1;
    }
    bool ContainsKey(const K& key) const { return Find(key) >= 0; }
    bool ContainsValue(const V& value) const
    {
        for (int32_t i = 0; i < _used; ++i)
            if (_hashes.Get()->Data()[i] >= 0 && Vantix::Equality<V>::Equals(_values.Get()->Data()[i], value))
                return true;
        return false;
    }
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
    // Reading the indexer: KeyNotFoundException when the key is missing.
    V Get(const K& key) const
    {
        int32_t i = Find(key);
        if (i < 0)
            Vantix::ThrowKeyNotFound();
        return _values.Get()->Data()[i];
    }
    // Writing the indexer: adds the key or replaces its value (its place in the order is kept).
    void Set(const K& key, const V& value) { Insert(key, value, false); }
    void Add(const K& key, const V& value) { Insert(key, value, true); }
    // Adds only when the key is new; false (and nothing changed) when it is present.
    bool TryAdd(const K& key, const V& value)
    {
        if (Find(key) >= 0)
            return false;
        Insert(key, value, true);
        return true;
    }

    // d[key] as the managed indexer: reading a missing key raises KeyNotFoundException, assigning
    // adds or replaces.
    class Item
    {
    public:
        Item(Dictionary* d, const K& key) : m_D(d), m_Key(key) {}
        operator V() const { return m_D->Get(m_Key); }
        V Value() const { return m_D->Get(m_Key); }
        Item& operator=(const V& v)
        {
            m_D->Set(m_Key, v);
            return *this;
        }
        Item& operator=(const Item& o) { return *this = o.Value(); }
        decltype(auto) operator->() const
        {
            if constexpr (Vantix::IsRef<V>::value)
                return m_D->Get(m_Key).operator->();
            else
                return static_cast<const V*>(&m_D->_values.Get()->Data()[m_D->IndexOrThrow(m_Key)]);
        }
        template<class U>
        Item& operator+=(const U& x) { return *this = static_cast<V>(Value() + x); }
        template<class U>
        Item& operator-=(const U& x) { return *this = static_cast<V>(Value() - x); }
        Item& operator++() { return *this = static_cast<V>(Value() + 1); }
        Item& operator--() { return *this = static_cast<V>(Value() - 1); }
        V operator++(int)
        {
            V old = Value();
            *this = static_cast<V>(old + 1);
            return old;
        }

    private:
        Dictionary* m_D;
        K m_Key;
    };
    Item operator[](const K& key) { return Item(this, key); }

    bool Remove(const K& key)
    {
        V ignored;
        return Remove(key, ignored);
    }
    // Remove(key, out value).
    bool Remove(const K& key, V& value)
    {
        int32_t i = Find(key);
        if (i < 0)
        {
            value = V();
            return false;
        }
        value = _values.Get()->Data()[i];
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
    // Keeps the storage, as .NET's Clear keeps the capacity: a table refilled every frame does not
    // grow again from nothing. Keys and values are reset so the collector sees no stale reference.
    void Clear()
    {
        if (_buckets.Get() != nullptr)
        {
            std::fill_n(_buckets.Get()->Data(), _buckets.Get()->Length(), 0);
            std::fill_n(_keys.Get()->Data(), _used, K());
            std::fill_n(_values.Get()->Data(), _used, V());
        }
        _used = _count = 0;
        _version++;
    }

    // Enumeration in insertion order over entry indices; elements are KeyValuePair<K,V> values.
    using Pair = KeyValuePair<K, V>;
    int32_t NextIndex(int32_t i) const
    {
        for (++i; i < _used; ++i)
            if (_hashes.Get()->Data()[i] >= 0)
                return i;
        return _used;
    }
    int32_t EnumFirst() const { return NextIndex(-1); }
    int32_t EnumNext(int32_t i) const { return NextIndex(i); }
    int32_t EnumEnd() const { return _used; }
    Pair EnumAt(int32_t i) const { return Pair(_keys.Get()->Data()[i], _values.Get()->Data()[i]); }
    Vantix::VersionedIterator<Dictionary> begin() { return {this, NextIndex(-1)}; }
    Vantix::VersionedIterator<Dictionary> end() { return {this, _used}; }
    Vantix::CollectionEnumerator<Dictionary> GetEnumerator() { return Vantix::CollectionEnumerator<Dictionary>(this); }

    // d.Keys and d.Values: live views in insertion order (they see later changes, as .NET's do).
    template<int kWhich>
    class View
    {
    public:
        explicit View(Dictionary* d) : m_D(d) {}
        int32_t Count() const { return m_D->_count; }
        class Iterator
        {
        public:
            Iterator(Dictionary* d, int32_t i) : m_D(d), m_I(i), m_Version(d->_version) {}
            decltype(auto) operator*() const
            {
                if constexpr (kWhich == 0)
                    return static_cast<const K&>(m_D->_keys.Get()->Data()[m_I]);
                else
                    return static_cast<const V&>(m_D->_values.Get()->Data()[m_I]);
            }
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
        Iterator begin() const { return Iterator(m_D, m_D->NextIndex(-1)); }
        Iterator end() const { return Iterator(m_D, m_D->_used); }
        bool Contains(const std::conditional_t<kWhich == 0, K, V>& x) const
        {
            if constexpr (kWhich == 0)
                return m_D->ContainsKey(x);
            else
                return m_D->ContainsValue(x);
        }

    private:
        Dictionary* m_D;
    };
    View<0> Keys() { return View<0>(this); }
    View<1> Values() { return View<1>(this); }

private:
    int32_t IndexOrThrow(const K& key) const
    {
        int32_t i = Find(key);
        if (i < 0)
            Vantix::ThrowKeyNotFound();
        return i;
    }
    static void CheckKey(const K& key)
    {
        if constexpr (Vantix::IsRef<K>::value)
            if (key.Get() == nullptr)
                Vantix::ThrowArgumentNull("key");
    }
    bool KeysEqual(const K& a, const K& b) const
    {
        return _comparer.Get() ? _comparer.Get()->Equals(a, b) : Vantix::Equality<K>::Equals(a, b);
    }
    int32_t Hash(const K& key) const
    {
        return (_comparer.Get() ? _comparer.Get()->GetHashCode(key) : Vantix::Equality<K>::Hash(key)) & 0x7FFFFFFF;
    }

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
        const K k = key; // both may live in this table's arrays, which a growth replaces
        const V v = value;
        if (_keys.Get() == nullptr || _used == _keys.Get()->Length())
            Rebuild(_count < 2 ? 4 : static_cast<int64_t>(_count) * 2);
        const int32_t h = Hash(k);
        const int32_t e = _used++;
        _hashes.Get()->Data()[e] = h;
        _keys.Get()->Data()[e] = k;
        _values.Get()->Data()[e] = v;
        int32_t& bucket = _buckets.Get()->Data()[h % _buckets.Get()->Length()];
        _next.Get()->Data()[e] = bucket;
        bucket = e + 1;
        _count++;
        _version++;
    }

    void Allocate(int64_t cap)
    {
        if (cap > INT32_MAX / 2)
            Vantix::Throw<System::OutOfMemoryException>("Dictionary too large.");
        _buckets = System::Array<int32_t>::New(cap);
        _hashes = System::Array<int32_t>::New(cap);
        _next = System::Array<int32_t>::New(cap);
        _keys = System::Array<K>::New(cap);
        _values = System::Array<V>::New(cap);
        _used = 0;
    }
    // Rebuilds with room for `cap` entries (at least the live ones), squeezing out removed ones in order.
    void Rebuild(int64_t cap)
    {
        if (cap < _count)
            cap = _count;
        if (cap < 1)
            cap = 1;
        ArrayRef<int32_t> hashes = _hashes;
        ArrayRef<K> keys = _keys;
        ArrayRef<V> values = _values;
        const int32_t used = _used;
        Allocate(cap);
        int32_t n = 0;
        for (int32_t i = 0; i < used; ++i)
        {
            int32_t h = hashes.Get()->Data()[i];
            if (h < 0)
                continue;
            _hashes.Get()->Data()[n] = h;
            _keys.Get()->Data()[n] = keys.Get()->Data()[i];
            _values.Get()->Data()[n] = values.Get()->Data()[i];
            int32_t& bucket = _buckets.Get()->Data()[h % cap];
            _next.Get()->Data()[n] = bucket;
            bucket = n + 1;
            ++n;
        }
        _used = n;
    }
};

// ---- HashSet<T> ------------------------------------------------------------------------------
template<class T>
struct HashSet : System::Object
{
    using VantixSelf = HashSet;
    using Comparer = EqualityComparer<T>;
    Ref<Dictionary<T, uint8_t>> _map;

    HashSet() {}
    explicit HashSet(Ref<Comparer> comparer) : _map(Vantix::New<Dictionary<T, uint8_t>>(comparer)) {}
    // new HashSet<T>(collection[, comparer]): the distinct elements, in first-seen order.
    template<class S, class = decltype(std::begin(Vantix::RangeOf(std::declval<const S&>())))>
    explicit HashSet(const S& source, Ref<Comparer> comparer = nullptr)
        : _map(Vantix::New<Dictionary<T, uint8_t>>(comparer))
    {
        UnionWith(source);
    }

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
    const Dictionary<T, uint8_t>* Map() const { return const_cast<HashSet*>(this)->Map(); }
    Ref<Comparer> GetComparer() const { return Map()->GetComparer(); }
    bool Add(const T& v) { return Map()->TryAdd(v, 1); }
    bool Contains(const T& v) const { return Map()->ContainsKey(v); }
    bool Remove(const T& v) { return Map()->Remove(v); }
    int32_t Count() const { return Map()->Count(); }
    void Clear() { Map()->Clear(); }
    template<class Pred>
    int32_t RemoveWhere(Pred match)
    {
        Ref<List<T>> doomed = Vantix::New<List<T>>();
        for (const T& v : Map()->Keys())
            if (match(v))
                doomed->Add(v);
        for (const T& v : *doomed)
            Map()->Remove(v);
        return doomed->Count();
    }
    template<class S>
    void UnionWith(const S& other)
    {
        Ref<List<T>> items = Vantix::New<List<T>>();
        items->AddRange(other); // copied first: `other` may be this set
        for (const T& v : *items)
            Add(v);
    }
    template<class S>
    void ExceptWith(const S& other)
    {
        Ref<List<T>> items = Vantix::New<List<T>>();
        items->AddRange(other);
        for (const T& v : *items)
            Remove(v);
    }
    template<class S>
    void IntersectWith(const S& other)
    {
        Ref<HashSet> keep = Vantix::New<HashSet>(GetComparer());
        keep->UnionWith(other);
        RemoveWhere([&](const T& v) { return !keep->Contains(v); });
    }
    template<class S>
    bool Overlaps(const S& other) const
    {
        for (const auto& v : Vantix::RangeOf(other))
            if (Contains(v))
                return true;
        return false;
    }
    template<class S>
    bool SetEquals(const S& other) const
    {
        Ref<HashSet> seen = Vantix::New<HashSet>(GetComparer());
        for (const auto& v : Vantix::RangeOf(other))
        {
            if (!Contains(v))
                return false;
            seen->Add(v);
        }
        return seen->Count() == Count();
    }

    // Enumeration in insertion order.
    auto begin() { return Map()->Keys().begin(); }
    auto end() { return Map()->Keys().end(); }
    struct Enumerator
    {
        Vantix::CollectionEnumerator<Dictionary<T, uint8_t>> e;
        bool MoveNext() { return e.MoveNext(); }
        T Current() const { return e.Current().key; }
        void Dispose() {}
    };
    Enumerator GetEnumerator() { return Enumerator{Map()->GetEnumerator()}; }
};

// ---- Queue<T> and Stack<T> ------------------------------------------------------------------
template<class T>
struct Queue : System::Object
{
    using VantixSelf = Queue;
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
    void Enqueue(const T& value)
    {
        const T v = value;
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
    bool TryDequeue(T& out)
    {
        if (_size == 0)
        {
            out = T();
            return false;
        }
        out = Dequeue();
        return true;
    }
    bool TryPeek(T& out) const
    {
        out = _size == 0 ? T() : Peek();
        return _size != 0;
    }
    bool Contains(const T& v) const
    {
        for (int32_t i = 0; i < _size; ++i)
            if (Vantix::Equality<T>::Equals(At(i), v))
                return true;
        return false;
    }
    void Clear()
    {
        for (int32_t i = 0; i < _size; ++i)
            At(i) = T();
        _head = _size = 0;
        _version++;
    }
    ArrayRef<T> ToArray() const
    {
        ArrayRef<T> a = System::Array<T>::New(_size);
        for (int32_t i = 0; i < _size; ++i)
            a.Get()->Data()[i] = At(i);
        return a;
    }

    // Enumeration from the head (the next to dequeue) to the tail.
    T& At(int32_t i) const { return _array.Get()->Data()[(_head + i) % _array.Get()->Length()]; }
    int32_t EnumFirst() const { return 0; }
    int32_t EnumNext(int32_t i) const { return i + 1; }
    int32_t EnumEnd() const { return _size; }
    T& EnumAt(int32_t i) const { return At(i); }
    Vantix::VersionedIterator<Queue> begin() { return {this, 0}; }
    Vantix::VersionedIterator<Queue> end() { return {this, _size}; }
    Vantix::CollectionEnumerator<Queue> GetEnumerator() { return Vantix::CollectionEnumerator<Queue>(this); }
};

template<class T>
struct Stack : System::Object
{
    using VantixSelf = Stack;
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
    void Push(const T& value)
    {
        const T v = value;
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
    bool TryPop(T& out)
    {
        if (_size == 0)
        {
            out = T();
            return false;
        }
        out = Pop();
        return true;
    }
    bool TryPeek(T& out) const
    {
        out = _size == 0 ? T() : Peek();
        return _size != 0;
    }
    bool Contains(const T& v) const
    {
        for (int32_t i = 0; i < _size; ++i)
            if (Vantix::Equality<T>::Equals(_array.Get()->Data()[i], v))
                return true;
        return false;
    }
    void Clear()
    {
        for (int32_t i = 0; i < _size; ++i)
            _array.Get()->Data()[i] = T();
        _size = 0;
        _version++;
    }
    // Top first, as the managed one.
    ArrayRef<T> ToArray() const
    {
        ArrayRef<T> a = System::Array<T>::New(_size);
        for (int32_t i = 0; i < _size; ++i)
            a.Get()->Data()[i] = _array.Get()->Data()[_size - 1 - i];
        return a;
    }

    // Enumeration from the top (the next to pop) down.
    int32_t EnumFirst() const { return 0; }
    int32_t EnumNext(int32_t i) const { return i + 1; }
    int32_t EnumEnd() const { return _size; }
    T& EnumAt(int32_t i) const { return _array.Get()->Data()[_size - 1 - i]; }
    Vantix::VersionedIterator<Stack> begin() { return {this, 0}; }
    Vantix::VersionedIterator<Stack> end() { return {this, _size}; }
    Vantix::CollectionEnumerator<Stack> GetEnumerator() { return Vantix::CollectionEnumerator<Stack>(this); }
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
using System::Collections::Generic::KeyValuePair;
using System::Collections::Generic::EqualityComparer;

// StringComparer.Ordinal and StringComparer.OrdinalIgnoreCase (simple invariant case folding,
// as the managed one), for dictionaries and sets keyed by strings:
//   New<Dictionary<StringRef, int32_t>>(0, StringComparer::OrdinalIgnoreCase())
struct StringComparer
{
    static Ref<EqualityComparer<StringRef>> Ordinal();
    static Ref<EqualityComparer<StringRef>> OrdinalIgnoreCase();
    static bool EqualsIgnoreCase(const String* a, const String* b);
    static int32_t CompareIgnoreCase(const String* a, const String* b);
    static int32_t HashIgnoreCase(const String* s);
};
} // namespace Vantix
