// Invariant-culture formatting and parsing: composite format strings ("{0:N0}", "{1,-8}") and
// the standard numeric formats C, D, E, F, G, N, P, R, X.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Platform/Vantix/VantixString.h"

namespace Vantix
{
// One argument of a composite format: a plain value or a managed object (boxed values format
// by their kind, strings as themselves, null as "", other objects by their ToString method or
// their full class name).
struct FormatArg
{
    enum Kind { kNull, kInt, kUInt, kDouble, kSingle, kBool, kUtf8, kObject };
    Kind kind;
    union
    {
        int64_t i;
        uint64_t u;
        double d;
        bool b;
        const char* s;
        RtObject* o;
    };
    FormatArg(std::nullptr_t) : kind(kNull), i(0) {}
    FormatArg(int v) : kind(kInt), i(v) {}
    FormatArg(long v) : kind(kInt), i(v) {}
    FormatArg(long long v) : kind(kInt), i(v) {}
    FormatArg(unsigned v) : kind(kUInt), u(v) {}
    FormatArg(unsigned long v) : kind(kUInt), u(v) {}
    FormatArg(unsigned long long v) : kind(kUInt), u(v) {}
    FormatArg(double v) : kind(kDouble), d(v) {}
    FormatArg(float v) : kind(kSingle), d(v) {}
    FormatArg(bool v) : kind(kBool), b(v) {}
    FormatArg(const char* v) : kind(kUtf8), s(v) {}
    FormatArg(RtObject* v) : kind(kObject), o(v) {}
    template<class T>
    FormatArg(const Ref<T>& r) : kind(kObject), o(reinterpret_cast<RtObject*>(r.Get())) {}
    // A declared value type (BigInteger, DateTime, a game struct): formatted through its box.
    template<class T>
        requires(!std::is_base_of_v<RtObject, T> && requires { T::kVantixMemberBase; })
    FormatArg(const T& v) : kind(kObject), o(BoxRaw(ClassOf<T>(), &v)) {}
};

// Composite formatting; FormatException for a malformed format or an index past the arguments.
std::string FormatUtf8(const char* format, std::initializer_list<FormatArg> args);
StringRef FormatList(const char* format, std::initializer_list<FormatArg> args);
template<class... A>
StringRef Format(const char* format, const A&... args) { return FormatList(format, {FormatArg(args)...}); }

// One value with a standard format ("N0", "F2", "X8", "" for the general form).
std::string FormatValue(const FormatArg& value, const char* format);
std::string ObjectToString(RtObject* obj); // the object's ToString as UTF-8
// An integer of any size given by its decimal digits, with a standard or custom numeric format.
std::string FormatIntegerText(bool negative, std::string_view digits, const char* format);

// Invariant parsing, .NET integer/float style: white space around, one leading sign.
// FormatException for malformed text, OverflowException for values out of range.
int32_t ParseInt32(const String* s);
int64_t ParseInt64(const String* s);
double ParseDouble(const String* s);
bool TryParseInt64(std::string_view utf8, int64_t& out);
bool TryParseDouble(std::string_view utf8, double& out);
} // namespace Vantix
