// The game's own operations on money (arbitrary-precision integers): digit counts, rounding
// for display, scaling by a factor and the quotient of two amounts as a double.
#pragma once

#include <string_view>

#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
struct Money
{
    using BigInt = Vantix::BigInteger;

    // Length of the decimal text (a minus sign counts).
    static int32_t DigitCount(const BigInt& v);
    // 1 up to 10; beyond, the leading digit followed by zeros (4567 -> 4000).
    static BigInt RoundToLeadingDigit(const BigInt& v);
    // v * f through decimal logarithms: only double precision survives.
    static BigInt ScaleByFloat(const BigInt& v, float f);
    // a / b as a double; b == 0 gives +infinity; far apart magnitudes give the truncated
    // quotient or 0 rather than losing everything to overflow.
    static double Ratio(const BigInt& a, const BigInt& b);
    // The nearest double, the largest finite one when beyond the range.
    static double ToDoubleCapped(const BigInt& v);
    // Fraction dropped; beyond the largest finite double counts as it; NaN or -infinity raise
    // OverflowException.
    static BigInt FromDouble(double v);
    // Integer text in the invariant form (white space and one sign); FormatException otherwise.
    static BigInt Parse(std::string_view text) { return BigInt::Parse(text); }
};
} // namespace Game
