// System.Numerics.BigInteger: a value type holding a 32-bit sign word and, when the value does
// not fit it, an array of 32-bit magnitude words (little-endian). Immutable; money-sized values
// are added, multiplied, compared and printed on the words, the rest runs on GMP and comes back in
// this form. Default value is zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixString.h"

namespace Vantix
{
struct BigInteger
{
    VANTIX_STRUCT(BigInteger);
    VANTIX_FIELD(int32_t, _sign, kFieldPrivate) = 0; // the value itself when _bits is null, else +1 / -1
    VANTIX_FIELD(ArrayRef<uint32_t>, _bits, kFieldPrivate); // magnitude words, least significant first

    BigInteger() = default;
    BigInteger(int64_t v);
    BigInteger(int32_t v) : BigInteger(static_cast<int64_t>(v)) {}
    static BigInteger FromUInt64(uint64_t v);
    static BigInteger FromDouble(double v); // fraction dropped; NaN or infinity raises OverflowException
    static BigInteger Zero() { return BigInteger(); }
    static BigInteger One() { return BigInteger(int64_t{1}); }

    static BigInteger Add(const BigInteger& a, const BigInteger& b);
    static BigInteger Subtract(const BigInteger& a, const BigInteger& b);
    static BigInteger Multiply(const BigInteger& a, const BigInteger& b);
    static BigInteger Divide(const BigInteger& a, const BigInteger& b);    // towards zero; DivideByZeroException
    static BigInteger Remainder(const BigInteger& a, const BigInteger& b); // sign of the dividend
    static BigInteger Negate(const BigInteger& a);
    static BigInteger Abs(const BigInteger& a);
    static BigInteger Pow(const BigInteger& a, int32_t exponent); // ArgumentOutOfRangeException below zero
    static int32_t Compare(const BigInteger& a, const BigInteger& b);
    static double Log10(const BigInteger& a); // NaN for negative values, -Infinity for zero
    int32_t Sign() const;
    bool IsZero() const { return _bits.Get() == nullptr && _sign == 0; }

    int32_t ToInt32() const; // OverflowException when out of range
    int64_t ToInt64() const; // OverflowException when out of range
    double ToDouble() const; // nearest double; beyond the range gives +-Infinity
    std::string ToString() const; // decimal, '-' in front of negative values, no grouping
    // The same text into [first, last) without allocating: its end, or nullptr when it does not fit.
    char* ToChars(char* first, char* last) const;
    std::string ToString(const char* format) const; // standard numeric formats ("N0", "D8", "X"); FormatException
    Ref<String> ToManagedString() const;
    // Integer style: white space around, one leading sign. FormatException otherwise.
    static BigInteger Parse(std::string_view text);
    static bool TryParse(std::string_view text, BigInteger& out);

    friend BigInteger operator+(const BigInteger& a, const BigInteger& b) { return Add(a, b); }
    friend BigInteger operator-(const BigInteger& a, const BigInteger& b) { return Subtract(a, b); }
    friend BigInteger operator*(const BigInteger& a, const BigInteger& b) { return Multiply(a, b); }
    friend BigInteger operator/(const BigInteger& a, const BigInteger& b) { return Divide(a, b); }
    friend BigInteger operator%(const BigInteger& a, const BigInteger& b) { return Remainder(a, b); }
    friend BigInteger operator-(const BigInteger& a) { return Negate(a); }
    friend bool operator==(const BigInteger& a, const BigInteger& b) { return Compare(a, b) == 0; }
    friend bool operator!=(const BigInteger& a, const BigInteger& b) { return Compare(a, b) != 0; }
    friend bool operator<(const BigInteger& a, const BigInteger& b) { return Compare(a, b) < 0; }
    friend bool operator<=(const BigInteger& a, const BigInteger& b) { return Compare(a, b) <= 0; }
    friend bool operator>(const BigInteger& a, const BigInteger& b) { return Compare(a, b) > 0; }
    friend bool operator>=(const BigInteger& a, const BigInteger& b) { return Compare(a, b) >= 0; }
};

} // namespace Vantix
