// System.Text.StringBuilder and the string helpers that return arrays (Split, Join).
#pragma once

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Vantix
{
struct StringBuilder : System::Object
{
    VANTIX_OBJECT(StringBuilder);
    VANTIX_FIELD(ArrayRef<char16_t>, _chars, kFieldPrivate);
    VANTIX_FIELD(int32_t, _length, kFieldPrivate) = 0;

    StringBuilder* Append(const String* s);   // null appends nothing
    StringBuilder* Append(const char* utf8);
    StringBuilder* Append(char16_t c);
    StringBuilder* Append(const FormatArg& v); // a number or object as ToString writes it
    template<class... A>
    StringBuilder* AppendFormat(const char* format, const A&... args)
    {
        std::string s = FormatUtf8(format, {FormatArg(args)...});
        return Append(s.c_str());
    }
    StringBuilder* AppendLine(const char* utf8 = "");
    void Clear() { _length = 0; }
    int32_t Length() const { return _length; }
    Ref<String> ToString() const;

private:
    void AppendUnits(const char16_t* u, int32_t n);
};

// Split on any of the separator characters; empty entries kept unless removeEmpty.
ArrayRef<Ref<String>> Split(const String* s, std::u16string_view separators, bool removeEmpty = false);
Ref<String> Join(const String* separator, const System::Array<Ref<String>>* values);
} // namespace Vantix
