// How the transfer passes see a field's C++ type.
//
// A class body calls transfer.Transfer(field, "m_Name", metaFlags) for every field in order.
// The passes sort the field's type into one of these kinds:
//   basic      bool, char, 8/16/32/64-bit integers, float, double (fixed width in the stream)
//   string     std::string: int32 length, the bytes, then alignment to 4
//   array      std::vector<T>, dynamic_array<T>, std::map<K,V>: int32 count, then the elements
//   pair       std::pair<A,B>: "first" then "second"
//   struct     anything else: it names its type with `static const char* GetTypeString()` (or a
//              non-static `const char* GetTypeString() const`) and has a member template
//              `template<class TransferFunction> void Transfer(TransferFunction&)`.
//
// Persistent references: a reference type (PPtr) is a struct whose body is
// TransferReferenceIDs(transfer, m_InstanceID) (TransferOptions.h): BeginPPtr fills the ids when
// writing and remaps in the remap pass, "m_FileID" and "m_PathID" follow, EndPPtr turns the ids
// into the instance id when reading. It works unchanged in every pass.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <iterator>  // dynamic_array::assign needs std::distance

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/TransferOptions.h"

namespace SerializeTraitsDetail
{
template<class T> struct IsArrayLike : std::false_type {};
template<class T, class A> struct IsArrayLike<std::vector<T, A>> : std::true_type { typedef T Element; };
template<class T, size_t Al> struct IsArrayLike<dynamic_array<T, Al>> : std::true_type { typedef T Element; };

template<class T> struct IsMap : std::false_type {};
template<class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type
{
    typedef std::pair<K, V> Element;
};
// Stored like a map; equal keys keep their stored order.
template<class K, class V, class C, class A> struct IsMap<std::multimap<K, V, C, A>> : std::true_type
{
    typedef std::pair<K, V> Element;
};

template<class T> struct IsPair : std::false_type {};
template<class A, class B> struct IsPair<std::pair<A, B>> : std::true_type {};
}

template<class T>
constexpr bool kIsBasicSerializeType =
    std::is_same_v<T, bool> || std::is_same_v<T, char> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
    (std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));

template<class T> constexpr bool kIsStringSerializeType = std::is_same_v<T, std::string>;
template<class T> constexpr bool kIsArraySerializeType = SerializeTraitsDetail::IsArrayLike<T>::value;
template<class T> constexpr bool kIsMapSerializeType = SerializeTraitsDetail::IsMap<T>::value;
template<class T> constexpr bool kIsPairSerializeType = SerializeTraitsDetail::IsPair<T>::value;

// Element type of an array or map field (a map's element is a pair).
template<class T>
using ContainerElement = typename std::conditional_t<kIsMapSerializeType<T>, SerializeTraitsDetail::IsMap<T>,
                                                     SerializeTraitsDetail::IsArrayLike<T>>::Element;

// Type name recorded in type trees for a basic type.
template<class T>
constexpr const char* BasicTypeName()
{
    if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, char>) return "char";
    else if constexpr (std::is_same_v<T, float>) return "float";
    else if constexpr (std::is_same_v<T, double>) return "double";
    else if constexpr (sizeof(T) == 1) return std::is_signed_v<T> ? "SInt8" : "UInt8";
    else if constexpr (sizeof(T) == 2) return std::is_signed_v<T> ? "SInt16" : "UInt16";
    else if constexpr (sizeof(T) == 4) return std::is_signed_v<T> ? "int" : "unsigned int";
    else return std::is_signed_v<T> ? "SInt64" : "UInt64";
}

template<class T>
const char* StructTypeName(const T& data)
{
    return data.GetTypeString();
}

// Type name of any field type, as the type-tree pass records it.
template<class T>
const char* SerializeTypeName(const T& data)
{
    if constexpr (kIsBasicSerializeType<T>) return BasicTypeName<T>();
    else if constexpr (kIsStringSerializeType<T>) return "string";
    else if constexpr (kIsMapSerializeType<T>) return "map";
    else if constexpr (kIsArraySerializeType<T>) return "vector";
    else if constexpr (kIsPairSerializeType<T>) return "pair";
    else return StructTypeName(data);
}

// Least number of stream bytes one element of T occupies; bounds counts read from data.
template<class T>
constexpr size_t MinimumStreamSize()
{
    if constexpr (kIsBasicSerializeType<T>) return sizeof(T);
    else if constexpr (kIsStringSerializeType<T> || kIsArraySerializeType<T> || kIsMapSerializeType<T>) return 4;
    else if constexpr (kIsPairSerializeType<T>) return MinimumStreamSize<typename T::first_type>() + MinimumStreamSize<typename T::second_type>();
    else return 1;
}

// Byte swapping of the widths the stream uses.
inline uint16_t SwapBytes16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t SwapBytes32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t SwapBytes64(uint64_t v) { return __builtin_bswap64(v); }

template<class T>
inline void SwapEndianBytes(T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (sizeof(T) == 2) { uint16_t u; memcpy(&u, &value, 2); u = SwapBytes16(u); memcpy(&value, &u, 2); }
    else if constexpr (sizeof(T) == 4) { uint32_t u; memcpy(&u, &value, 4); u = SwapBytes32(u); memcpy(&value, &u, 4); }
    else if constexpr (sizeof(T) == 8) { uint64_t u; memcpy(&u, &value, 8); u = SwapBytes64(u); memcpy(&value, &u, 8); }
}

// Resizes any supported container; element-wise for maps is done by the passes.
template<class C>
inline void ResizeArrayContainer(C& c, size_t n)
{
    c.resize(n);
}

// A 16-byte hash field ("Hash128"): sixteen "UInt8" fields "bytes[0]" .. "bytes[15]", read and
// written in index order (never byte-swapped). Hash types call this from their body.
template<class TransferFunction>
void TransferHash128Bytes(uint8_t (&bytes)[16], TransferFunction& transfer)
{
    static const char* const kNames[16] = {"bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]",
                                           "bytes[6]", "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]",
                                           "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
    for (int i = 0; i < 16; ++i)
        transfer.Transfer(bytes[i], kNames[i]);
}
