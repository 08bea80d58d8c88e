// Generic definitions, object equality and the non-generic collections.
#include "Platform/Vantix/VantixCollections.h"

#include <clocale>
#include <cwctype>

#include "Platform/Vantix/VantixLinq.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Vantix
{
// The definition is made on the first call and the pointer kept. Initialisation of a local static
// is thread-safe, so concurrent first callers get the same class. The core class is looked up only
// in that first call, so it has to be in place by then; the same goes for the definitions below.
RtClass* ListDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "List`1", CoreClass(kCoreObject), false);
    return k;
}
RtClass* DictionaryDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "Dictionary`2", CoreClass(kCoreObject), false);
    return k;
}
RtClass* HashSetDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "HashSet`1", CoreClass(kCoreObject), false);
    return k;
}
RtClass* QueueDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "Queue`1", CoreClass(kCoreObject), false);
    return k;
}
RtClass* StackDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "Stack`1", CoreClass(kCoreObject), false);
    return k;
}

// Unlike its neighbours this is a struct: it derives from the core value type class and passes
// true as the last argument.
RtClass* KeyValuePairDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "KeyValuePair`2", CoreClass(kCoreValueType), true);
    return k;
}
RtClass* EqualityComparerDefinition()
{
    static RtClass* k = GenericDefinition("mscorlib.dll", "System.Collections.Generic", "EqualityComparer`1", CoreClass(kCoreObject), false);
    return k;
}

// ---- StringComparer ------------------------------------------------------------------------------
namespace
{
// Simple (one unit to one unit) invariant upper-casing, as OrdinalIgnoreCase compares.
char16_t FoldCase(char16_t c)
{
    // ASCII is settled by arithmetic, without the locale: 'a' (97) gives 'A' (65).
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c;
    // Half of a surrogate pair has no case of its own, so characters outside the basic plane match
    // only unit for unit.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    // A locale of its own keeps the result independent of the process's setlocale. It is created
    // once and kept; if that fails, units from 0x80 up are compared exactly.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return c;
    wint_t m = towupper_l(c, loc);
    // A result that is not one ordinary UTF-16 unit is dropped, so folding never changes a
    // string's length.
    return m <= 0xFFFF && !(m >= 0xD800 && m <= 0xDFFF) ? static_cast<char16_t>(m) : c;
}
} // namespace

bool StringComparer::EqualsIgnoreCase(const String* a, const String* b)
{
    if (a == b)
        return true;
    // Differing lengths can rule out a match because folding maps one unit to one unit.
    if (a == nullptr || b == nullptr || a->length != b->length)
        return false;
    // Units are folded only where they differ, so identical text costs no case mapping.
    for (int32_t i = 0; i < a->length; ++i)
        if (a->chars[i] != b->chars[i] && FoldCase(a->chars[i]) != FoldCase(b->chars[i]))
            return false;
    return true;
}

int32_t StringComparer::CompareIgnoreCase(const String* a, const String* b)
{
    if (a == b)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    const int32_t n = a->length < b->length ? a->length : b->length;
    for (int32_t i = 0; i < n; ++i)
    {
        // Order is that of the upper-case units: 'a' folds to 65 and so sorts before '_' (95),
        // although its raw value 97 is higher.
        const char16_t x = FoldCase(a->chars[i]), y = FoldCase(b->chars[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With the common part equal, the shorter string comes first: "ab" before "ABC".
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

// Each unit is folded before it is mixed in, so strings that EqualsIgnoreCase accepts hash alike,
// as a hash table needs. The unsigned arithmetic may wrap freely.
int32_t StringComparer::HashIgnoreCase(const String* s)
{
    if (s == nullptr)
        return 0;
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < s->length; ++i)
        h = (h ^ FoldCase(s->chars[i])) * 16777619u;
    return static_cast<int32_t>(h);
}

Ref<EqualityComparer<StringRef>> StringComparer::Ordinal() { return EqualityComparer<StringRef>::Default(); }

Ref<EqualityComparer<StringRef>> StringComparer::OrdinalIgnoreCase()
{
    // One comparer is built on first use and shared by later callers. Its equality and hash must
    // keep using the same folding.
    static Ref<EqualityComparer<StringRef>> s_Comparer = EqualityComparer<StringRef>::Create(
        [](const StringRef& a, const StringRef& b) { return EqualsIgnoreCase(a.Get(), b.Get()); },
        [](const StringRef& s) { return HashIgnoreCase(s.Get()); });
    return s_Comparer;
}

bool ObjectEquals(const RtObject* a, const RtObject* b)
{
    if (a == b)
        return true;
    // Values of different classes are unequal even if the numbers match: a boxed int 1 is not a
    // boxed long 1. It also lets the code below read both objects with one layout.
    if (a == nullptr || b == nullptr || a->klass != b->klass)
        return false;
    if (a->klass == CoreClass(kCoreString))
        return String::Equals(reinterpret_cast<const String*>(a), reinterpret_cast<const String*>(b));
    // A boxed value's fields start 16 bytes in, after the object header; ObjectHash uses the same
    // offset.
    if (a->klass->valueType)
        return ValueEquals(a->klass, reinterpret_cast<const char*>(a) + 16, reinterpret_cast<const char*>(b) + 16);
    // Other classes are equal by identity only, which the first test has already decided.
    return false;
}

// The branches mirror ObjectEquals, so objects it calls equal get the same hash; a change to one
// needs the same change in the other.
int32_t ObjectHash(const RtObject* o)
{
    if (o == nullptr)
        return 0;
    if (o->klass == CoreClass(kCoreString))
        return reinterpret_cast<const String*>(o)->GetHashCode();
    if (o->klass->valueType)
        return ValueHash(o->klass, reinterpret_cast<const char*>(o) + 16);
    // Hash by identity, steady only while the object keeps its address. The upper half is folded
    // into the lower: 0x7F0000001230 becomes 0x7F000000123 after the shift, and 0x123 ^ 0x7F0
    // gives 0x6D3.
    uintptr_t x = reinterpret_cast<uintptr_t>(o) >> 4;
    return static_cast<int32_t>(x ^ (x >> 32));
}

namespace Linq
{
void ThrowNoElements() { Throw<System::InvalidOperationException>("Sequence contains no elements"); }
void ThrowNoMatch() { Throw<System::InvalidOperationException>("Sequence contains no matching element"); }
void ThrowMoreThanOne() { Throw<System::InvalidOperationException>("Sequence contains more than one element"); }
void ThrowSumOverflow() { Throw<System::OverflowException>("Arithmetic operation resulted in an overflow."); }
} // namespace Linq

void ThrowCollectionModified()
{
    Throw<System::InvalidOperationException>("Collection was modified; enumeration operation may not execute.");
}
void ThrowKeyNotFound() { Throw<System::KeyNotFoundException>("The given key was not present in the dictionary."); }
void ThrowDuplicateKey() { Throw<System::ArgumentException>("An item with the same key has already been added."); }
} // namespace Vantix

namespace System::Collections
{
using namespace Vantix;

// The backing list is created on first use, so the other methods go through here instead of
// touching _list; even Count on a fresh object allocates it.
Generic::List<Ref<System::Object>>* ArrayList::List()
{
    if (_list.Get() == nullptr)
        _list = New<Generic::List<Ref<System::Object>>>();
    return _list.Get();
}
int32_t ArrayList::Add(Ref<System::Object> v)
{
    List()->Add(v);
    // The index of the new item: the first Add returns 0.
    return List()->Count() - 1;
}
int32_t ArrayList::Count() { return List()->Count(); }

// Created on demand, like ArrayList's list.
Generic::Dictionary<Ref<System::Object>, Ref<System::Object>>* Hashtable::Map()
{
    if (_map.Get() == nullptr)
        _map = New<Generic::Dictionary<Ref<System::Object>, Ref<System::Object>>>();
    return _map.Get();
}
Ref<System::Object> Hashtable::Get(Ref<System::Object> key)
{
    // Starts as null, and TryGetValue's answer is ignored, so a missing key raises nothing and
    // looks the same as a stored null.
    Ref<System::Object> v;
    Map()->TryGetValue(key, v);
    return v;
}
void Hashtable::Set(Ref<System::Object> key, Ref<System::Object> value) { Map()->Set(key, value); }
int32_t Hashtable::Count() { return Map()->Count(); }
} // namespace System::Collections

VANTIX_DEFINE(System::Collections::ArrayList, System::Object, "mscorlib.dll", "System.Collections", "ArrayList",
              Vantix::kTypePublic | Vantix::kTypeSerializable)
{
    b.Implements<System::Collections::IListTag>();
    VANTIX_METHOD(Add);
    // Registered under the property accessor's name, not the C++ one, so a lookup by name has to
    // ask for get_Count.
    b.Method<&VantixSelf::Count>("get_Count");
}
VANTIX_DEFINE(System::Collections::Hashtable, System::Object, "mscorlib.dll", "System.Collections", "Hashtable",
              Vantix::kTypePublic | Vantix::kTypeSerializable)
{
    b.Implements<System::Collections::IDictionaryTag>();
    // The indexer's accessors: Get and Set are found as get_Item and set_Item.
    b.Method<&VantixSelf::Get>("get_Item");
    b.Method<&VantixSelf::Set>("set_Item");
    b.Method<&VantixSelf::Count>("get_Count");
}
