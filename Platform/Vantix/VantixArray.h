// One-dimensional managed arrays: header, bounds (unused), length, elements from byte 32.
#pragma once

#include <cstring>

#include "Platform/Vantix/VantixObject.h"

namespace Vantix
{
struct RtArrayHeader : System::Object
{
    void* bounds;
    uintptr_t maxLength;
};
static_assert(offsetof(RtArrayHeader, maxLength) == 24, "array length at 24");
static_assert(sizeof(RtArrayHeader) == 32, "array elements start at 32");

RtClass* ArrayClassOf(RtClass* element, int rank);
RtArrayHeader* NewArrayRaw(RtClass* elementClass, int64_t length); // OverflowException when negative
// Whether the array's elements may hold managed references (false for numbers and plain structs).
bool ArrayHoldsReferences(const RtArrayHeader* array);
[[noreturn]] void ThrowIndexOutOfRange();
} // namespace Vantix

namespace System
{
// T is the element as managed fields hold it: a plain value, a struct, or Ref<U>.
template<class T>
struct Array : Vantix::RtArrayHeader
{
    using VantixSelf = Array;
    static Vantix::RtClass* StaticClass() { return Vantix::ArrayClassOf(Vantix::ClassOf<T>(), 1); }
    static Vantix::Ref<Array> New(int64_t length)
    {
        return Vantix::Ref<Array>(static_cast<Array*>(Vantix::NewArrayRaw(Vantix::ClassOf<T>(), length)));
    }

    int32_t Length() const { return static_cast<int32_t>(maxLength); }
    T* Data() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + 32); }
    const T* Data() const { return reinterpret_cast<const T*>(reinterpret_cast<const char*>(this) + 32); }
    T& operator[](int64_t i)
    {
        if (i < 0 || static_cast<uint64_t>(i) >= maxLength)
            Vantix::ThrowIndexOutOfRange();
        return Data()[i];
    }
    const T& operator[](int64_t i) const { return const_cast<Array*>(this)->operator[](i); }
    T* begin() { return Data(); }
    T* end() { return Data() + maxLength; }
};
} // namespace System

namespace Vantix
{
template<class T>
using ArrayRef = Ref<System::Array<T>>;
template<class T>
struct TypeInfo<System::Array<T>> { static RtClass* Class() { return System::Array<T>::StaticClass(); } };
} // namespace Vantix
