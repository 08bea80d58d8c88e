// Enum value names (System.Enum): ToString by name, GetName, GetNames, GetValues, Parse and
// flags. The names come from the enumerators listed in VANTIX_ENUM / VANTIX_FLAGS_ENUM.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixString.h"

namespace Vantix
{
// The enumerator's name; for flags enums the names of the set bits joined by ", "; the number
// when nothing matches (as Enum.ToString).
std::string EnumToString(const RtClass* k, int64_t value);
// Enum.GetName: the enumerator of exactly this value, null when there is none.
const char* EnumGetName(const RtClass* k, int64_t value);
// Enum.TryParse: a number, a name, or names separated by commas (their values or'ed together).
bool EnumTryParse(const RtClass* k, std::string_view text, bool ignoreCase, int64_t& out);
int32_t EnumCount(const RtClass* k);
int64_t EnumRawValue(const RtClass* k, const void* value); // the stored value, sign-extended as its underlying type
int64_t EnumValueAt(const RtClass* k, int32_t index); // in GetValues order
const char* EnumNameAt(const RtClass* k, int32_t index);
[[noreturn]] void ThrowEnumParse(const RtClass* k, std::string_view text);

struct Enum
{
    template<class E>
    static StringRef ToString(E v) { return Text(EnumToString(ClassOf<E>(), static_cast<int64_t>(v))); }
    template<class E>
    static StringRef GetName(E v)
    {
        const char* n = EnumGetName(ClassOf<E>(), static_cast<int64_t>(v));
        return n ? String::New(n) : StringRef();
    }
    template<class E>
    static bool IsDefined(E v) { return EnumGetName(ClassOf<E>(), static_cast<int64_t>(v)) != nullptr; }
    template<class E>
    static ArrayRef<E> GetValues()
    {
        const RtClass* k = ClassOf<E>();
        ArrayRef<E> a = System::Array<E>::New(EnumCount(k));
        for (int32_t i = 0; i < a->Length(); ++i)
            (*a)[i] = static_cast<E>(EnumValueAt(k, i));
        return a;
    }
    template<class E>
    static ArrayRef<StringRef> GetNames()
    {
        const RtClass* k = ClassOf<E>();
        ArrayRef<StringRef> a = System::Array<StringRef>::New(EnumCount(k));
        for (int32_t i = 0; i < a->Length(); ++i)
            (*a)[i] = String::New(EnumNameAt(k, i));
        return a;
    }
    // ArgumentNullException for null, ArgumentException for text that names no value.
    template<class E>
    static E Parse(const String* text, bool ignoreCase = false)
    {
        if (text == nullptr)
            ThrowArgumentNull("value");
        std::string utf8 = text->ToUTF8();
        int64_t v = 0;
        if (!EnumTryParse(ClassOf<E>(), utf8, ignoreCase, v))
            ThrowEnumParse(ClassOf<E>(), utf8);
        return static_cast<E>(v);
    }
    // Enum.Parse with text from code: Enum::Parse<Shift>("Night").
    template<class E>
    static E Parse(std::string_view text, bool ignoreCase = false)
    {
        int64_t v = 0;
        if (!EnumTryParse(ClassOf<E>(), text, ignoreCase, v))
            ThrowEnumParse(ClassOf<E>(), text);
        return static_cast<E>(v);
    }
    template<class E>
    static E Parse(const StringRef& text, bool ignoreCase = false) { return Parse<E>(text.Get(), ignoreCase); }
    template<class E>
    static bool TryParse(std::string_view text, E& out, bool ignoreCase = false)
    {
        int64_t v = 0;
        if (!EnumTryParse(ClassOf<E>(), text, ignoreCase, v))
            return false;
        out = static_cast<E>(v);
        return true;
    }
    template<class E>
    static bool TryParse(const StringRef& text, E& out, bool ignoreCase = false) { return TryParse<E>(text.Get(), out, ignoreCase); }
    template<class E>
    static bool TryParse(const String* text, E& out, bool ignoreCase = false)
    {
        int64_t v = 0;
        if (text == nullptr || !EnumTryParse(ClassOf<E>(), text->ToUTF8(), ignoreCase, v))
            return false;
        out = static_cast<E>(v);
        return true;
    }
    template<class E>
    static bool HasFlag(E v, E flag)
    {
        using U = std::underlying_type_t<E>;
        return (static_cast<U>(v) & static_cast<U>(flag)) == static_cast<U>(flag);
    }

private:
    static StringRef Text(const std::string& s) { return String::FromUTF8(s.data(), s.size()); }
};
} // namespace Vantix
