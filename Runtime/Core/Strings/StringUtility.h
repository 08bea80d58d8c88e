// Byte-string helpers (UTF-8 text), printf-style formatting and small parsers. Case folding
// covers the ASCII letters A-Z only. Nothing here reports errors: parsers stop at the first
// character they do not accept.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Core/Strings/StringAllocator.h"

inline char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string ToLowerAscii(std::string_view text);

// True when every character of `prefix` equals the text's character at the same place.
bool StrStartsWith(const char* text, const char* prefix);
bool StrEndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool StrEndsWithIgnoreCase(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
// Difference of the first unequal bytes (as unsigned), 0 when equal.
int StrCmp(const char* a, const char* b);
int StrICmp(const char* a, const char* b);

std::string ConcatStrings(std::string_view a, std::string_view b);
// a, the separator only when both a and b are non-empty, then b.
string_temp ConcatWithSeparator(std::string_view a, std::string_view separator, std::string_view b);

// The non-empty pieces between separators, in order.
std::vector<std::string> SplitString(const char* text, size_t length, char separator);
// Appends the non-empty pieces of `text` to `out`. With pieceLimit n >= 2 the (n-1)-th piece is
// followed by the unsplit rest; 1 appends the whole text; 0 or less means no limit.
void SplitInto(std::string_view text, char separator, std::vector<std::string>& out, int pieceLimit = 0);
// The text without leading and trailing characters that belong to `set`.
std::string Trim(std::string_view text, std::string_view set = " \t");

// Decimal conversion as the C library does it (leading blanks and sign, stops at the first
// non-digit, 0 when none); out-of-range values saturate.
long StringToInt(const char* text);
std::string IntToString(int value);
// Sign, digits, optional fraction; no exponent, blanks, inf or nan. `outCount` receives the
// number of characters used.
float StringToFloat(const char* text, int* outCount = nullptr);

// Formatting output is cut at this many bytes, terminator included.
constexpr size_t kFormatStringBufferSize = 10240;
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);
string_temp FormatStringTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));
int FormatToBuffer(char* buffer, size_t size, const char* format, va_list args);

// Packs an engine version text such as "5.3.4f1" into a number that orders versions
// (0x5348001 for that example).
uint32_t VersionStringToNumber(const char* text);
