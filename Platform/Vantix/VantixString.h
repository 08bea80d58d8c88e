// Managed strings (UTF-16, int32 length at 16, units from 20) and arrays (elements from 32).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Vantix/VantixObject.h"

namespace System
{
struct String : Object
{
    using VantixSelf = String;
    int32_t length;     // UTF-16 units
    char16_t chars[];   // `length` units and a terminating 0 (flexible: sized at allocation)

    static Vantix::RtClass* StaticClass();

    // Construction (all give a new string; null input gives the empty string).
    static Vantix::Ref<String> New(const char* utf8);
    static Vantix::Ref<String> FromUTF8(const char* utf8, size_t bytes);
    static Vantix::Ref<String> FromUTF16(const char16_t* units, int32_t count);
    static Vantix::Ref<String> Empty();

    std::string ToUTF8() const;
    std::u16string_view View() const { return std::u16string_view(chars, static_cast<size_t>(length)); }
    char16_t CharAt(int32_t index) const; // IndexOutOfRangeException outside [0, length)

    // Ordinal unless noted; all raise ArgumentNullException / ArgumentOutOfRangeException as .NET does.
    bool Equals(const String* other) const;
    int32_t GetHashCode() const;
    Vantix::Ref<String> Substring(int32_t start) const;
    Vantix::Ref<String> Substring(int32_t start, int32_t count) const;
    int32_t IndexOf(char16_t c) const;
    int32_t IndexOf(const String* s) const;
    bool StartsWith(const String* s) const;
    bool EndsWith(const String* s) const;
    bool Contains(const String* s) const;
    Vantix::Ref<String> Replace(const String* oldValue, const String* newValue) const;
    Vantix::Ref<String> Trim() const;
    Vantix::Ref<String> ToUpperInvariant() const;
    Vantix::Ref<String> ToLowerInvariant() const;

    static bool IsNullOrEmpty(const String* s) { return s == nullptr || s->length == 0; }
    static bool Equals(const String* a, const String* b);
    static int32_t CompareOrdinal(const String* a, const String* b);
    static Vantix::Ref<String> Concat(const String* a, const String* b);
};
static_assert(offsetof(String, length) == 16, "string length at 16");
static_assert(offsetof(String, chars) == 20, "string units at 20");
} // namespace System

namespace Vantix
{
using System::String;
using StringRef = Ref<System::String>;

// A managed string of UTF-8 text. A string literal gives the same string object on every call
// (as managed literals are interned); other text gives a new string each time.
StringRef Str(const char* utf8);

bool Utf8ToUtf16(const char* utf8, size_t bytes, std::u16string& out); // invalid sequences become U+FFFD
void Utf16ToUtf8(const char16_t* units, size_t count, std::string& out); // lone surrogates become U+FFFD
} // namespace Vantix
