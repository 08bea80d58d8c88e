// Number and duration formatting of Localization. Decimals are cut, never rounded up: a value
// is first taken to 15 significant digits (7 for singles), as a decimal conversion would, then
// its digits beyond n decimals are dropped.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "Game/Core/Localization.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// A decimal conversion refuses values from this size on, so TruncateSignificant raises the
// overflow here instead of returning a number.
constexpr double kDecimalMax = 7.9228162514264337593543950335e28;
constexpr const char* kTwoDigits = "00";
constexpr const char* kClockSeparator = ":";
constexpr const char* kSecondsClosing = "s";
constexpr const char* kMinutesClosing = "m";
constexpr const char* kHoursClosing = "h";
constexpr const char* kDaysClosing = "d";
constexpr const char* kMinutesInner = "m ";
constexpr const char* kHoursInner = "h ";
constexpr const char* kDaysInner = "d ";

// x rounded to `significant` digits, then cut after n decimals.
double TruncateSignificant(double x, int32_t significant, int32_t n)
{
    // NaN compares false with everything, so it needs its own test beside the range check.
    if (std::isnan(x) || std::fabs(x) >= kDecimalMax)
        Vantix::Throw<System::OverflowException>("Value was either too large or too small for a Decimal.");
    // Zero of either sign leaves here as plain 0, so a negative zero loses its sign.
    if (x == 0)
        return 0;
    char buf[64];
    // The rounding to significant digits happens in this print, one digit before the point and the
    // rest after it. 2.3 held as 2.2999999999999998 prints as 2.30000000000000e+00, so a later cut
    // to one decimal gives 2.3 and not 2.2.
    std::snprintf(buf, sizeof buf, "%.*e", significant - 1, x);
    // buf: [-]d.ddddde[+-]XX
    std::string digits;
    // The sign is taken off first so that the loop below collects nothing but digits; it is put
    // back when the text is rebuilt.
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits.push_back(*p);
    // p stands on the 'e' after the loop, so the number behind it is the decimal exponent with its
    // sign.
    const int exponent = std::atoi(p + 1);
    // digits d0 d1 ... with the point after position exponent + 1
    const int keep = exponent + 1 + (n < 0 ? 0 : n);
    // No digit survives the cut: 0.001 with n = 2 has exponent -3, so keep is 0. A small negative
    // value also becomes plain 0 here.
    if (keep <= 0)
        return 0;
    // The cut itself. For 1234.5678 with n = 2 the exponent is 3 and keep is 6, which leaves
    // 123456. When keep exceeds the digits at hand, there is nothing to drop.
    if (keep < static_cast<int>(digits.size()))
        digits.resize(static_cast<size_t>(keep));
    // Rebuilt as a fraction with all digits after the point, hence exponent + 1: 123456 with
    // exponent 3 becomes 0.123456e4, read back as 1234.56. Going through text avoids the binary
    // error that scaling by a power of ten would add.
    std::string text = (negative ? "-0." : "0.") + digits + "e" + std::to_string(exponent + 1);
    return std::strtod(text.c_str(), nullptr);
}

// Expects a value already cut to n decimals, so the format pads with zeros and has nothing left to
// round up. A negative n counts as 0, the same as in TruncateSignificant.
StringRef Fixed(int32_t n, double value)
{
    const std::string format = "F" + std::to_string(n < 0 ? 0 : n);
    const std::string text = Vantix::FormatValue(Vantix::FormatArg(value), format.c_str());
    return System::String::FromUTF8(text.data(), text.size());
}

// A float taken to a whole number towards zero, defined for every input (NaN gives 0, the
// ends of the range saturate).
int64_t ToInt64Saturated(double v)
{
    if (std::isnan(v))
        return 0;
    // The bound lies a little below 2^63, about 9.223e18, because casting a double outside the
    // int64 range is undefined in C++. Values between the two bounds saturate as well.
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

StringRef Num(int64_t v) { return Vantix::Str(std::to_string(v).c_str()); }
// Pads to at least two digits: 4 gives 04, while 120 stays 120.
StringRef Two(int64_t v) { return Vantix::Str(Vantix::FormatValue(Vantix::FormatArg(v), kTwoDigits).c_str()); }
StringRef Cat(std::initializer_list<StringRef> parts)
{
    std::string s;
    for (const StringRef& p : parts)
        s += p->ToUTF8();
    return System::String::FromUTF8(s.data(), s.size());
}
StringRef S(const char* t) { return Vantix::Str(t); }

// Leaves out untouched on failure. A number beyond the range of a single is refused here, which
// sends the callers on to ParseInt64.
bool ParseSingle(const std::string& t, float& out)
{
    double d;
    if (!Vantix::TryParseDouble(t, d) || std::fabs(d) > std::numeric_limits<float>::max())
        return false;
    out = static_cast<float>(d);
    return true;
}
bool ParseInt64(const std::string& t, int64_t& out) { return Vantix::TryParseInt64(t, out); }
} // namespace

// Fills the cache once, keyed by digit count; it is rebuilt only after m_SuffixCache has become
// null again. A digit count without its own key inherits the last text found, so one key can serve
// a whole group of three.
void Localization::BuildSuffixCache()
{
    if (m_SuffixCache.Get() != nullptr)
        return;
    m_SuffixCache = Vantix::New<Vantix::Dictionary<int32_t, StringRef>>();
    StringRef last = System::String::Empty();
    bool seen = false;
    // The scan ends after five absent keys in a row, and each key found resets the count. The
    // first key must therefore have an index from 0 to 4 to be found at all.
    int32_t misses = 5;
    int32_t found = -1;
    for (int32_t i = 0; misses > 0; ++i)
    {
        StringRef text;
        if (m_Table->TryGetValue(Vantix::Format("{0}{1}", Vantix::Str(kSuffixKeyPrefix), i), text))
        {
            last = text;
            found = i;
            misses = 5;
        }
        else
            --misses;
        seen = seen || last->length != 0;
        // Until a non-empty text turns up, each index is stored with an empty suffix. After that,
        // entries reach two places past the last key: with keys at 4 and 7, the counts 7, 8 and 9
        // share the text of 7 and 10 is not stored.
        if (!seen || i < (found < 0 ? 0 : found) + 3)
            m_SuffixCache->Set(i, last);
    }
    // First digit count after the last group: with the last key at 7 the limit is 10. At 10 digits
    // the group exponent is 9, which agrees with the generated suffix e9.
    m_SuffixLimit = found < 0 ? 3 : found + 3;
}

int32_t Localization::GetSuffixLimit()
{
    BuildSuffixCache();
    return m_SuffixLimit;
}

StringRef Localization::GetMagnitudeSuffix(int32_t digitCount)
{
    BuildSuffixCache();
    StringRef text;
    if (m_SuffixCache->TryGetValue(digitCount, text))
        return text;
    // Beyond the table the suffix is the power of ten itself: 12 digits give e11. These texts are
    // kept by exponent in m_GeneratedSuffixes, which must exist before this call.
    const int32_t e = digitCount - 1;
    if (!m_GeneratedSuffixes->TryGetValue(e, text))
    {
        text = Vantix::Format("{0}{1}", Vantix::Str(kExponentText), e);
        m_GeneratedSuffixes->Set(e, text);
    }
    return text;
}

int32_t Localization::CountDigits(const Vantix::BigInteger& v)
{
    // Zero and negative values count as one digit, so the text measured below has no sign in it.
    if (v <= Vantix::BigInteger(1))
        return 1;
    return static_cast<int32_t>(v.ToString().size());
}

int32_t Localization::DigitCount(double x)
{
    // Written as a negated comparison so that NaN is caught together with zero, negatives and 1;
    // none of them may reach the logarithm.
    if (!(x > 1))
        return 1;
    if (std::isinf(x))
        return 309; // one more than the largest finite double has
    return static_cast<int32_t>(std::floor(std::log10(x) + 1));
}

int32_t Localization::DigitCountLong(int64_t x)
{
    // Zero and negatives must leave here, as the loop below would count no digits for them.
    if (x < 2)
        return 1;
    // Counted in integers: the logarithm of a double rounds 999999999999999999 up to 10^18.
    int32_t n = 0;
    for (; x > 0; x /= 10)
        ++n;
    return n;
}

// Power of ten of the three-digit group: 4, 5 and 6 digits give 3, and 7 to 9 give 6. Dividing by
// it leaves one to three digits before the point.
int32_t Localization::GroupExponent(int32_t n)
{
    // In single precision as written; for every positive n equal to 3 * floor((n - 1) / 3).
    const float g = (std::ceil(static_cast<float>(n) / 3.0f) - 1.0f) * 3.0f;
    return static_cast<int32_t>(ToInt64Saturated(g));
}

// Past the suffix table the value is shown with one digit before the point, matching the generated
// suffix of GetMagnitudeSuffix. With a limit of 10, 12 digits give exponent 11 and the suffix e11,
// while 9 digits give exponent 6.
int32_t Localization::ExponentFor(int32_t digitCount)
{
    return digitCount > GetSuffixLimit() ? digitCount - 1 : GroupExponent(digitCount);
}

double Localization::TruncateDecimals(int32_t n, double x) { return TruncateSignificant(x, 15, n); }

double Localization::TruncateDecimalsFloat(int32_t n, float x)
{
    // Positive infinity passes through and stays infinite. Negative infinity and NaN go on to
    // TruncateSignificant, which raises the overflow.
    if (std::isinf(x) && x > 0)
    {
        const double p = std::pow(10.0, n);
        return std::trunc(static_cast<double>(x) * p) / p;
    }
    // Seven digits, because a single widened to double shows its binary error from about the
    // eighth on.
    return TruncateSignificant(static_cast<double>(x), 7, n);
}

StringRef Localization::FormatFixed(int32_t value, int32_t n) { return Fixed(n, TruncateDecimals(n, value)); }
// Values of more than 15 digits are rounded to 15 significant ones on the way, unlike in
// FormatBigWithFormat, which formats the integer itself.
StringRef Localization::FormatFixedLong(int64_t value, int32_t n) { return Fixed(n, TruncateDecimals(n, static_cast<double>(value))); }
StringRef Localization::FormatFixedDouble(int32_t n, double x) { return Fixed(n, TruncateDecimals(n, x)); }
StringRef Localization::FormatFixedFloat(int32_t n, float x) { return Fixed(n, TruncateDecimalsFloat(n, x)); }

// n goes into the format as it is; a negative n is not raised to 0 here as it is in Fixed.
StringRef Localization::FormatBigWithFormat(const Vantix::BigInteger& v, int32_t n)
{
    const std::string text = v.ToString(("F" + std::to_string(n)).c_str());
    return System::String::FromUTF8(text.data(), text.size());
}

// Below the threshold in digits the number is written out, otherwise scaled to its group with
// three decimals and a suffix. With threshold 7 and suffix keys up to 7, 1234567 has c = 7 and e =
// 6 and shows as 1.234 and the suffix for 7. Negative values count as one digit, so they are
// written out for any threshold above 1.
StringRef Localization::FormatShortDouble(bool zeroSmall, int32_t decimals, int32_t threshold, bool integerOnly, double x)
{
    const int32_t c = DigitCount(x);
    if (c < threshold)
        return FormatFixedFloat(zeroSmall ? 0 : decimals, static_cast<float>(x));
    const int32_t e = ExponentFor(c);
    StringRef text = FormatFixedFloat(3, static_cast<float>(x / std::pow(10.0, e)));
    if (integerOnly)
    {
        // The decimals are cut from the finished text, so 1.999 shows as 1.
        const int32_t dot = text->IndexOf(u'.');
        if (dot >= 0)
            text = text->Substring(0, dot);
    }
    // The suffix is looked up by digit count c, not by exponent e, because the cache is keyed that
    // way.
    return Vantix::Format("{0}{1}", text, GetMagnitudeSuffix(c));
}

StringRef Localization::FormatHundredths(double x) { return FormatShortDouble(false, 2, 7, false, x / 100); }

StringRef Localization::FormatLongHundredths(int64_t v)
{
    // The division is done in single precision, so the digit count is taken from the rounded
    // value: 99999999 becomes 1000000, has seven digits and takes the short form.
    const float units = static_cast<float>(v) / 100.0f;
    return FormatShortDouble(false, 2, 7, false, static_cast<double>(units));
}

StringRef Localization::MagnitudeSuffixFor(double x) { return GetMagnitudeSuffix(DigitCount(x)); }

// The whole part is divided in integers and only the remainder in floating point: 12345 by 100
// gives 123 + 45 / 100 = 123.45. b must not be zero.
double Localization::Ratio(const Vantix::BigInteger& a, const Vantix::BigInteger& b)
{
    const Vantix::BigInteger q = a / b;
    const Vantix::BigInteger r = a % b;
    return q.ToDouble() + r.ToDouble() / b.ToDouble();
}

Vantix::BigInteger Localization::DivideByPowerOfTen(const Vantix::BigInteger& v, int32_t n)
{
    return v / Vantix::BigInteger::Pow(Vantix::BigInteger(10), n);
}

// The thresholds and suffixes apply to whole units, so the two digits of the hundredths are taken
// off the count. 123456789 has nine digits, so h is 7 and e is 6; dividing by 10^8 gives
// 1.23456789, shown with two decimals as 1.23 and the suffix for 7.
StringRef Localization::FormatMoney(const Vantix::BigInteger& hundredths, int32_t threshold, int32_t smallDecimals,
                                    int32_t largeDecimals)
{
    const int32_t h = CountDigits(hundredths) - 2;
    if (h < threshold)
        return FormatFixedDouble(smallDecimals, Ratio(hundredths, Vantix::BigInteger(100)) + 0.000000001);
    const int32_t e = h > GetSuffixLimit() ? h - 1 : GroupExponent(h);
    // The exponent grows by 2 to take out the hundredths as well. The tiny addition lifts a
    // quotient that the double holds a hair under its decimal value, which the cut would otherwise
    // lower by one step.
    const double q = Ratio(hundredths, Vantix::BigInteger::Pow(Vantix::BigInteger(10), e + 2)) + 0.000000001;
    return Vantix::Format("{0}{1}", FormatFixedDouble(largeDecimals, q), GetMagnitudeSuffix(h));
}

StringRef Localization::FormatBigNumber(const Vantix::BigInteger& amount, bool zeroSmall, int32_t smallDecimals, int32_t threshold,
                                        int32_t largeDecimals)
{
    const int32_t e = CountDigits(amount);
    // Small amounts pass through a single, which holds each whole number exactly up to 16777216.
    if (e < threshold)
        return FormatFixedDouble(zeroSmall ? 0 : smallDecimals, static_cast<double>(static_cast<float>(amount.ToDouble())));
    const int32_t f = ExponentFor(e);
    return Vantix::Format("{0}{1}", FormatFixedDouble(largeDecimals, Ratio(amount, Vantix::BigInteger::Pow(Vantix::BigInteger(10), f))),
                          GetMagnitudeSuffix(e));
}

// Splits the time into units that add up again: 93784 seconds are 1563 whole minutes and 26 whole
// hours, hence 1 day, 2 hours, 3 minutes and 4 seconds. Fractions of a second are dropped.
StringRef Localization::FormatDuration(int32_t style, float x)
{
    const int64_t totalMinutes = ToInt64Saturated(std::floor(x / 60.0f));
    const int64_t totalHours = totalMinutes / 60;
    const int64_t days = totalHours / 24;
    const int64_t seconds = ToInt64Saturated(std::fmod(x, 60.0f));
    const int64_t hours = totalHours - 24 * days;
    const int64_t minutes = totalMinutes - 60 * totalHours;
    switch (style)
    {
        // For 93784 seconds this gives 1d; a duration of zero ends at the last line as 0s.
        case 1:
            if (days > 0)
                return Cat({Num(days), S(kDaysClosing)});
            if (hours > 0)
                return Cat({Num(hours), S(kHoursClosing)});
            if (minutes > 0)
                return Cat({Num(minutes), S(kMinutesClosing)});
            return Cat({Num(seconds), S(kSecondsClosing)});
        case 2:
            if (days > 0)
                return Cat({Num(days), S(kDaysInner), Num(hours), S(kHoursClosing)});
            if (hours > 0)
                return Cat({Num(hours), S(kHoursInner), Two(minutes), S(kMinutesClosing)});
            // Days and hours are zero here, so the minute and second lines of style 3 already give
            // the two units: 184 seconds show as 3m 04s.
            [[fallthrough]];
        case 3:
            if (days > 0)
                return Cat({Num(days), S(kDaysInner), Num(hours), S(kHoursInner), Two(minutes), S(kMinutesInner)});
            if (hours > 0)
                return Cat({Num(hours), S(kHoursInner), Two(minutes), S(kMinutesInner), Two(seconds), S(kSecondsClosing)});
            if (minutes > 0)
                return Cat({Num(minutes), S(kMinutesInner), Two(seconds), S(kSecondsClosing)});
            return Cat({Num(seconds), S(kSecondsClosing)});
        // Leading units that are zero are left out down to the minutes, which stay: 5 seconds show
        // as 00:05 and 93784 as 01:02:03:04.
        default:
            if (days > 0)
                return Cat({Two(days), S(kClockSeparator), Two(hours), S(kClockSeparator), Two(minutes), S(kClockSeparator), Two(seconds)});
            if (hours > 0)
                return Cat({Two(hours), S(kClockSeparator), Two(minutes), S(kClockSeparator), Two(seconds)});
            return Cat({Two(minutes), S(kClockSeparator), Two(seconds)});
    }
}

// An upper bound only: text at or below max, or text that is no number, comes back unchanged with
// its own spelling. The integer parse is tried just when the single parse refuses the text.
StringRef Localization::ClampNumberText(StringRef text, int64_t max)
{
    const std::string t = text->ToUTF8();
    float f;
    int64_t l;
    bool over = false;
    if (ParseSingle(t, f))
        over = f > static_cast<float>(max);
    else if (ParseInt64(t, l))
        over = max < l;
    return over ? Num(max) : text;
}

StringRef Localization::ClampNumberTextFloat(StringRef text, float max)
{
    const std::string t = text->ToUTF8();
    float f;
    int64_t l;
    bool over = false;
    if (ParseSingle(t, f))
        over = f > max;
    else if (ParseInt64(t, l))
        over = max < static_cast<float>(l);
    return over ? Vantix::Str(Vantix::FormatValue(Vantix::FormatArg(max), nullptr).c_str()) : text;
}

// The format is applied to the parsed single, so digits beyond its precision are not kept. Text
// that is no number is returned as it came.
StringRef Localization::FormatNumberText(StringRef text, StringRef format)
{
    const std::string t = text->ToUTF8();
    const std::string fmt = format->ToUTF8();
    float f;
    int64_t l;
    if (ParseSingle(t, f))
        return Vantix::Str(Vantix::FormatValue(Vantix::FormatArg(f), fmt.c_str()).c_str());
    if (ParseInt64(t, l))
        return Vantix::Str(Vantix::FormatValue(Vantix::FormatArg(l), fmt.c_str()).c_str());
    return text;
}
} // namespace Game
