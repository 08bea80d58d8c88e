// Generic instances, value equality and hashing for the generic collections.
#pragma once

#include <cstring>
#include <functional>
#include <initializer_list>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixString.h"

namespace Vantix
{
// The open definition ("List`1" in "mscorlib.dll"), registered once by name.
RtClass* GenericDefinition(const char* image, const char* ns, const char* name, RtClass* parent, bool valueType);
// A generic instance: image, namespace and name come from its definition.
RtClass* RegisterClassLike(const ClassDesc& desc, RtClass* definition);

template<class T>
RtClass* RegisterGenericInstance(ClassSlot& slot, RtClass* definition, std::initializer_list<RtClass*> args,
                                 RtClass* parent, void (*describe)(ClassBuilder<T>&))
{
    static_assert(std::is_trivially_destructible_v<T>, "managed classes hold only managed references and plain values");
    if (RtClass* done = slot.Get())
        return done;
    RegistrationScope scope(slot); // other threads wait here until the class is complete
    RtClass* k = slot.Get();
    if (k == nullptr && slot.pending != nullptr)
        k = slot.pending; // this thread is describing it
    if (k == nullptr)
    {
        RtClass* argv[8] = {};
        int n = 0;
        for (RtClass* a : args)
            if (n < 8)
                argv[n++] = a;
        ClassDesc d{};
        d.image = "mscorlib.dll";
        d.nameSpace = nullptr;
        d.name = nullptr;
        d.parent = parent;
        d.flags = kTypePublic | kTypeSerializable;
        d.valueType = !std::is_base_of_v<RtObject, T>;
        d.instanceSize = static_cast<uint32_t>(d.valueType ? sizeof(T) + 16 : sizeof(T));
        d.genericDefinition = definition;
        d.genericArgs = argv;
        d.genericArgCount = n;
        k = RegisterClassLike(d, definition);
        scope.Describing(k);
        ClassBuilder<T> b(k);
        if constexpr (std::is_base_of_v<RtObject, T> && std::is_default_constructible_v<T>)
            AddMethod(k, ".ctor", CoreClass(kCoreVoid), nullptr, 0, kMethodPublic, 0, &ConstructInPlace<T>, nullptr);
        describe(b);
        slot.published.store(k, std::memory_order_release); // complete before other threads see it
    }
    return k;
}

// Equality and hashing as EqualityComparer<T>.Default: values by value, strings ordinal,
// boxed values by class and fields, other references by identity.
bool ObjectEquals(const RtObject* a, const RtObject* b);
int32_t ObjectHash(const RtObject* o);
// A value type's fields compared as ValueType.Equals does: strings by text, nested structs by
// their fields, floats with NaN equal to NaN, other references by identity. `a`/`b` point at the
// values (not boxes).
bool ValueEquals(const RtClass* k, const void* a, const void* b);
int32_t ValueHash(const RtClass* k, const void* v);

template<class T, class = void>
struct Equality
{
    static bool Equals(const T& a, const T& b)
    {
        if constexpr (std::is_floating_point_v<T>)
            return a == b || (a != a && b != b); // NaN equals NaN, as Double.Equals does
        else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
            return a == b;
        else if constexpr (requires { T::kVantixMemberBase; })
            return ValueEquals(ClassOf<T>(), &a, &b);
        else
        {
            static_assert(std::has_unique_object_representations_v<T>,
                          "specialise Vantix::Equality for structs with padding or floats");
            return std::memcmp(&a, &b, sizeof(T)) == 0;
        }
    }
    static int32_t Hash(const T& v)
    {
        if constexpr (std::is_floating_point_v<T>)
        {
            if (v == 0)
                return 0; // -0 == 0
            return static_cast<int32_t>(std::hash<T>()(v));
        }
        else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        {
            uint64_t x = static_cast<uint64_t>(v);
            return static_cast<int32_t>(x ^ (x >> 32));
        }
        else if constexpr (std::is_pointer_v<T>)
        {
            uintptr_t x = reinterpret_cast<uintptr_t>(v) >> 4;
            return static_cast<int32_t>(x ^ (x >> 32));
        }
        else if constexpr (requires { T::kVantixMemberBase; })
            return ValueHash(ClassOf<T>(), &v);
        else
        {
            uint32_t h = 2166136261u;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
            for (size_t i = 0; i < sizeof(T); ++i)
                h = (h ^ p[i]) * 16777619u;
            return static_cast<int32_t>(h);
        }
    }
};
template<>
struct Equality<Ref<String>>
{
    static bool Equals(const Ref<String>& a, const Ref<String>& b) { return String::Equals(a.Get(), b.Get()); }
    static int32_t Hash(const Ref<String>& v) { return v.Get() ? v.Get()->GetHashCode() : 0; }
};
template<class U>
struct Equality<Ref<U>, std::enable_if_t<!std::is_same_v<U, String>>>
{
    static bool Equals(const Ref<U>& a, const Ref<U>& b)
    {
        return ObjectEquals(reinterpret_cast<const RtObject*>(a.Get()), reinterpret_cast<const RtObject*>(b.Get()));
    }
    static int32_t Hash(const Ref<U>& v) { return ObjectHash(reinterpret_cast<const RtObject*>(v.Get())); }
};

[[noreturn]] void ThrowCollectionModified();
[[noreturn]] void ThrowKeyNotFound();
[[noreturn]] void ThrowDuplicateKey();
} // namespace Vantix
