// Managed collections (Dictionary, HashSet, List.Contains) compare keys with the runtime's
// Equality<T>; for the engine API's value types that must be their own Equals(object) and
// GetHashCode, not the field-by-field default.
#pragma once

#include "Platform/Vantix/VantixGeneric.h"

#define ZAVEL_MANAGED_VALUE_EQUALITY(Type)                                         \
    template<>                                                                     \
    struct Vantix::Equality<Type>                                                  \
    {                                                                              \
        static bool Equals(const Type& a, const Type& b) { return a.EqualsValue(b); } \
        static int32_t Hash(const Type& v) { return v.GetHashCode(); }             \
    }
