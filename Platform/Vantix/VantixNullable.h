// Nullable<T>: a value type {hasValue, value}; boxing gives null or the boxed value.
#pragma once

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixGeneric.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Vantix
{
// Pairs a T with a presence flag and registers a separate managed class for each T under one
// shared generic definition. Boxing passes on only the inner value, so an empty wrapper becomes
// null and null unboxes to an empty wrapper.
RtClass* NullableDefinition();
}

namespace System
{
template<class T>
struct Nullable
{
    bool hasValue = false;
    T value = T();

    Nullable() = default;
    Nullable(const T& v) : hasValue(true), value(v) {}
    Nullable(std::nullptr_t) {}

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<Nullable>(slot, Vantix::NullableDefinition(), {Vantix::ClassOf<T>()},
                                                         Vantix::CoreClass(Vantix::kCoreValueType), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<Nullable>& b)
    {
        // Offsets are struct-relative; the builder adds the 16-byte header for value types. With T
        // = int32_t, hasValue is recorded at 16 and value at 20.
        b.template Field<bool>("hasValue", offsetof(Nullable, hasValue), Vantix::kFieldPrivate);
        b.template Field<T>("value", offsetof(Nullable, value), Vantix::kFieldPrivate);
    }

    bool HasValue() const { return hasValue; }
    // The reference points into this object and must not outlive it.
    const T& Value() const
    {
        if (!hasValue)
            Vantix::Throw<System::InvalidOperationException>("Nullable object must have a value.");
        return value;
    }
    // Emptiness is decided by the flag alone: whatever value holds is ignored while hasValue is
    // false.
    T GetValueOrDefault() const { return hasValue ? value : T(); }
    T GetValueOrDefault(const T& d) const { return hasValue ? value : d; }

    RtObject* Box() const { return hasValue ? Vantix::Box<T>(value) : nullptr; }
    // Unboxing null gives no value; another class raises InvalidCastException.
    static Nullable Unbox(RtObject* o)
    {
        if (o == nullptr)
            return Nullable();
        return Nullable(Vantix::Unbox<T>(o));
    }
};
} // namespace System

namespace Vantix
{
using System::Nullable;
}
