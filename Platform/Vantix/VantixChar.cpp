/*
 * Answers questions about a single UTF-16 unit from ICU's general category or simple case mapping.
 * The unit is passed on as a whole code point, so surrogate halves are not joined into pairs.
 */
#include "Platform/Vantix/VantixChar.h"

#include <unicode/uchar.h>

namespace System
{
namespace
{
int8_t Category(char16_t c) { return u_charType(static_cast<UChar32>(c)); }
// Keeps the original unit when the mapped code point needs more than 16 bits, since the cast would
// cut it down to an unrelated character.
char16_t Unit(UChar32 mapped, char16_t c) { return mapped >= 0 && mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c; }
} // namespace

bool Char::IsLetter(char16_t c)
{
    switch (Category(c))
    {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: return true;
    default: return false;
    }
}
bool Char::IsUpper(char16_t c) { return Category(c) == U_UPPERCASE_LETTER; }
bool Char::IsLower(char16_t c) { return Category(c) == U_LOWERCASE_LETTER; }
bool Char::IsDigit(char16_t c) { return Category(c) == U_DECIMAL_DIGIT_NUMBER; }
bool Char::IsWhiteSpace(char16_t c)
{
    // Unicode gives these units the control category, so the separator test below would miss them.
    if ((c >= 9 && c <= 13) || c == 0x85)
        return true;
    const int8_t category = Category(c);
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}
char16_t Char::ToUpper(char16_t c) { return Unit(u_toupper(static_cast<UChar32>(c)), c); }
char16_t Char::ToLower(char16_t c) { return Unit(u_tolower(static_cast<UChar32>(c)), c); }
} // namespace System
