// BigInteger over GMP: each operation imports its operands into mpz values, computes, and
// exports the result into the sign word / magnitude-array form.
#include "Platform/Vantix/VantixBigInteger.h"

#include <gmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

VANTIX_DEFINE_STRUCT(Vantix::BigInteger, "mscorlib.dll", "System.Numerics", "BigInteger")
{}

namespace Vantix
{
namespace
{
struct Mpz
{
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const BigInteger& b)
    {
        mpz_init(v);
        if (b._bits.Get() == nullptr)
            mpz_set_si(v, b._sign);
        else
        {
            const auto* a = b._bits.Get();
            mpz_import(v, static_cast<size_t>(a->Length()), -1, sizeof(uint32_t), 0, 0, a->Data());
            if (b._sign < 0)
                mpz_neg(v, v);
        }
    }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;

    BigInteger Out() const
    {
        BigInteger r;
        if (mpz_fits_sint_p(v) && mpz_cmp_si(v, INT32_MIN) != 0)
        {
            r._sign = static_cast<int32_t>(mpz_get_si(v));
            return r;
        }
        size_t words = (mpz_sizeinbase(v, 2) + 31) / 32;
        r._bits = System::Array<uint32_t>::New(static_cast<int64_t>(words));
        size_t written = 0;
        mpz_export(r._bits.Get()->Data(), &written, -1, sizeof(uint32_t), 0, 0, v);
        r._sign = mpz_sgn(v) < 0 ? -1 : 1;
        return r;
    }
};

[[noreturn]] void Overflow(const char* what)
{
    ThrowFormat(ClassOf<System::OverflowException>(), "Value was either too large or too small for %s.", what);
}
} // namespace

BigInteger::BigInteger(int64_t x)
{
    if (x > INT32_MIN && x <= INT32_MAX)
    {
        _sign = static_cast<int32_t>(x);
        return;
    }
    Mpz m;
    mpz_set_si(m.v, x);
    *this = m.Out();
}

BigInteger BigInteger::FromUInt64(uint64_t x)
{
    Mpz m;
    mpz_import(m.v, 1, -1, sizeof(uint64_t), 0, 0, &x);
    return m.Out();
}

BigInteger BigInteger::FromDouble(double d)
{
    if (std::isnan(d) || std::isinf(d))
        Throw<System::OverflowException>("Value was either too large or too small for a BigInteger.");
    Mpz m;
    mpz_set_d(m.v, d); // truncates towards zero
    return m.Out();
}

BigInteger BigInteger::Add(const BigInteger& a, const BigInteger& b)
{
    if (!a._bits.Get() && !b._bits.Get())
        return BigInteger(static_cast<int64_t>(a._sign) + b._sign);
    Mpz x(a), y(b), r;
    mpz_add(r.v, x.v, y.v);
    return r.Out();
}

BigInteger BigInteger::Subtract(const BigInteger& a, const BigInteger& b)
{
    if (!a._bits.Get() && !b._bits.Get())
        return BigInteger(static_cast<int64_t>(a._sign) - b._sign);
    Mpz x(a), y(b), r;
    mpz_sub(r.v, x.v, y.v);
    return r.Out();
}

BigInteger BigInteger::Multiply(const BigInteger& a, const BigInteger& b)
{
    if (!a._bits.Get() && !b._bits.Get())
    {
        int64_t p = static_cast<int64_t>(a._sign) * b._sign; // |p| < 2^62
        return BigInteger(p);
    }
    Mpz x(a), y(b), r;
    mpz_mul(r.v, x.v, y.v);
    return r.Out();
}

BigInteger BigInteger::Divide(const BigInteger& a, const BigInteger& b)
{
    if (b.IsZero())
        Throw<System::DivideByZeroException>("Attempted to divide by zero.");
    Mpz x(a), y(b), r;
    mpz_tdiv_q(r.v, x.v, y.v);
    return r.Out();
}

BigInteger BigInteger::Remainder(const BigInteger& a, const BigInteger& b)
{
    if (b.IsZero())
        Throw<System::DivideByZeroException>("Attempted to divide by zero.");
    Mpz x(a), y(b), r;
    mpz_tdiv_r(r.v, x.v, y.v);
    return r.Out();
}

BigInteger BigInteger::Negate(const BigInteger& a)
{
    Mpz x(a);
    mpz_neg(x.v, x.v);
    return x.Out();
}

BigInteger BigInteger::Abs(const BigInteger& a) { return a.Sign() < 0 ? Negate(a) : a; }

BigInteger BigInteger::Pow(const BigInteger& a, int32_t e)
{
    if (e < 0)
        ThrowArgumentOutOfRange("exponent", "The number must be greater than or equal to zero.");
    Mpz x(a), r;
    mpz_pow_ui(r.v, x.v, static_cast<unsigned long>(e));
    return r.Out();
}

int32_t BigInteger::Compare(const BigInteger& a, const BigInteger& b)
{
    if (!a._bits.Get() && !b._bits.Get())
        return a._sign < b._sign ? -1 : a._sign > b._sign ? 1 : 0;
    Mpz x(a), y(b);
    int c = mpz_cmp(x.v, y.v);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t BigInteger::Sign() const
{
    if (_bits.Get())
        return _sign < 0 ? -1 : 1;
    return _sign < 0 ? -1 : _sign > 0 ? 1 : 0;
}

double BigInteger::Log10(const BigInteger& a)
{
    int s = a.Sign();
    if (s < 0)
        return std::nan("");
    if (s == 0)
        return -HUGE_VAL;
    Mpz x(a);
    long exp2 = 0;
    double mant = mpz_get_d_2exp(&exp2, x.v); // x = mant * 2^exp2, mant in [0.5, 1)
    return std::log10(mant) + static_cast<double>(exp2) * std::log10(2.0);
}

int32_t BigInteger::ToInt32() const
{
    if (_bits.Get() == nullptr)
        return _sign;
    Mpz x(*this);
    if (!mpz_fits_sint_p(x.v))
        Overflow("an Int32");
    return static_cast<int32_t>(mpz_get_si(x.v));
}

int64_t BigInteger::ToInt64() const
{
    if (_bits.Get() == nullptr)
        return _sign;
    Mpz x(*this);
    if (!mpz_fits_slong_p(x.v))
        Overflow("an Int64");
    return static_cast<int64_t>(mpz_get_si(x.v));
}

double BigInteger::ToDouble() const
{
    if (_bits.Get() == nullptr)
        return _sign;
    Mpz x(*this);
    if (mpz_sizeinbase(x.v, 2) <= 53)
        return mpz_get_d(x.v);
    if (mpz_sizeinbase(x.v, 2) > 1100)
        return Sign() < 0 ? -HUGE_VAL : HUGE_VAL;
    // Round to nearest through the decimal text (mpz_get_d truncates).
    char* text = mpz_get_str(nullptr, 10, x.v);
    double d = std::strtod(text, nullptr);
    void (*freeFn)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freeFn);
    freeFn(text, std::strlen(text) + 1);
    return d;
}

std::string BigInteger::ToString() const
{
    if (_bits.Get() == nullptr)
        return std::to_string(_sign);
    Mpz x(*this);
    std::string s(mpz_sizeinbase(x.v, 10) + 2, '\0');
    mpz_get_str(s.data(), 10, x.v);
    s.resize(std::strlen(s.c_str()));
    return s;
}

std::string BigInteger::ToString(const char* format) const
{
    if (format == nullptr || *format == 0)
        return ToString();
    if ((format[0] == 'X' || format[0] == 'x') && _bits.Get() != nullptr && _sign > 0)
    {
        Mpz x(*this);
        std::string s(mpz_sizeinbase(x.v, 16) + 2, '\0');
        mpz_get_str(s.data(), format[0] == 'X' ? -16 : 16, x.v);
        s.resize(std::strlen(s.c_str()));
        int width = std::atoi(format + 1);
        if (width > static_cast<int>(s.size()) && width < 100000)
            s.insert(0, static_cast<size_t>(width) - s.size(), '0');
        return s;
    }
    if (_bits.Get() == nullptr)
        return FormatValue(FormatArg(static_cast<long long>(_sign)), format);
    std::string s = ToString();
    bool negative = !s.empty() && s[0] == '-';
    return FormatIntegerText(negative, std::string_view(s).substr(negative ? 1 : 0), format);
}

Ref<String> BigInteger::ToManagedString() const
{
    std::string s = ToString();
    return String::FromUTF8(s.data(), s.size());
}

bool BigInteger::TryParse(std::string_view s, BigInteger& out)
{
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && white(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && white(s.back()))
        s.remove_suffix(1);
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
    {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 100000000)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    std::string digits(s);
    Mpz m;
    if (mpz_set_str(m.v, digits.c_str(), 10) != 0)
        return false;
    if (neg)
        mpz_neg(m.v, m.v);
    out = m.Out();
    return true;
}

BigInteger BigInteger::Parse(std::string_view text)
{
    BigInteger r;
    if (!TryParse(text, r))
        Throw<System::FormatException>("The value could not be parsed.");
    return r;
}
} // namespace Vantix
