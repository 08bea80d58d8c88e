/*
 * Works on amounts that may lie far outside the range of a double. Scaling and ratios fall back on
 * decimal logarithms, taken of absolute values with the sign put back afterwards. Scaled results
 * return to integers through FromDouble, which caps them at the largest finite double.
 */
#include "Game/Economy/Money.h"

#include <cfloat>
#include <cmath>

#include "Platform/Vantix/VantixException.h"

namespace Game
{
int32_t Money::DigitCount(const BigInt& v)
{
    return static_cast<int32_t>(v.ToString().size());
}

Money::BigInt Money::RoundToLeadingDigit(const BigInt& v)
{
    // Zero and negative amounts also end here, so the first character read below is a digit and
    // never a minus sign.
    if (v <= BigInt(10))
        return BigInt(1);
    const std::string text = v.ToString();
    const int32_t lead = text[0] - '0';
    return BigInt(lead) * BigInt::Pow(BigInt(10), static_cast<int32_t>(text.size()) - 1);
}

Money::BigInt Money::ScaleByFloat(const BigInt& v, float f)
{
    if (f == 0.0f || v.IsZero())
        return BigInt();
    // Within the double range the plain product is exact where the logarithms are not
    // (1000 * 0.5 would come out as 499.99999999999994 and truncate to 499).
    const double plain = v.ToDouble() * static_cast<double>(f);
    if (std::isfinite(plain))
        return FromDouble(plain);
    // Reached when the direct product overflows: 10^310 times 1e-5 becomes 10^(310 - 5), which a
    // double can hold again.
    const double magnitude = std::pow(10.0, BigInt::Log10(BigInt::Abs(v)) + std::log10(std::fabs(static_cast<double>(f))));
    const double sign = static_cast<double>(v.Sign()) * (f < 0.0f ? -1.0 : 1.0);
    return FromDouble(sign * magnitude);
}

double Money::Ratio(const BigInt& a, const BigInt& b)
{
    if (b.IsZero())
        return HUGE_VAL;
    if (a.IsZero())
        return 0.0;
    const int32_t sign = a.Sign() * b.Sign();
    const BigInt absA = BigInt::Abs(a);
    const BigInt absB = BigInt::Abs(b);
    const BigInt scale = BigInt::Pow(BigInt(10), 12);
    // Above 10^12 the fraction lost by integer division is less than one part in 10^12 of the
    // quotient.
    if (absA > scale * absB)
        return (BigInt(sign) * absA / absB).ToDouble();
    if (scale * absA < absB)
        return 0.0;
    // Subtracting logarithms works even when neither amount fits a double: 10^400 over 10^399
    // gives about 10.
    return sign * std::pow(10.0, BigInt::Log10(absA) - BigInt::Log10(absB));
}

double Money::ToDoubleCapped(const BigInt& v)
{
    const double d = v.ToDouble();
    if (std::isinf(d))
        return d > 0 ? DBL_MAX : -DBL_MAX;
    return d;
}

Money::BigInt Money::FromDouble(double v)
{
    // NaN fails this comparison and reaches the conversion unchanged.
    if (v > DBL_MAX)
        v = DBL_MAX;
    return BigInt::FromDouble(v);
}
} // namespace Game
