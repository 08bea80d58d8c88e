// Character classes and simple case mapping of one UTF-16 unit by its Unicode general category
// (ICU's tables): what System.Char's IsLetter, IsUpper, IsLower, ToUpper and ToLower answer. The C
// library's classes are wider (its "alpha" takes in other scripts' digits, letter numbers and
// vowel signs), so rules that speak of letter categories ask here.
#pragma once

namespace System
{
struct Char
{
    // Upper, lower, title, modifier or other letter (Lu, Ll, Lt, Lm, Lo). A surrogate is none.
    static bool IsLetter(char16_t c);
    static bool IsUpper(char16_t c); // Lu only
    static bool IsLower(char16_t c); // Ll only
    static bool IsDigit(char16_t c); // Nd only
    static bool IsLetterOrDigit(char16_t c) { return IsLetter(c) || IsDigit(c); }
    // Zs, Zl, Zp, the controls 9 to 13 and 0x85.
    static bool IsWhiteSpace(char16_t c);
    // The simple case mapping; a partner outside the basic plane leaves the unit as it is.
    static char16_t ToUpper(char16_t c);
    static char16_t ToLower(char16_t c);
};
} // namespace System
