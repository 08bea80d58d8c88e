// BigInteger: addition, subtraction, multiplication, comparison and decimal text of money-sized
// values (up to kNativeWords magnitude words) run on the words directly; larger values and the
// rest go through GMP, importing the operands into mpz values and exporting the result into the
// sign word / magnitude-array form. Both give the same normalised form.
#include "Platform/Vantix/VantixBigInteger.h"

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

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

// Money never gets near this: 64 words is over 600 decimal digits.
constexpr int kNativeWords = 64;

// A value's magnitude as words, least significant first, without leading zero words.
struct Magnitude
{
    const uint32_t* words;
    int count;
    bool negative;
    uint32_t inlineWord;
};

Magnitude MagnitudeOf(const BigInteger& b)
{
    Magnitude m{};
    if (b._bits.Get() == nullptr)
    {
        m.negative = b._sign < 0;
        m.inlineWord = static_cast<uint32_t>(m.negative ? -static_cast<int64_t>(b._sign) : b._sign);
        m.words = &m.inlineWord;
        m.count = m.inlineWord != 0 ? 1 : 0;
        return m;
    }
    const auto* a = b._bits.Get();
    m.words = a->Data();
    m.count = static_cast<int>(a->Length());
    while (m.count > 0 && m.words[m.count - 1] == 0)
        --m.count;
    m.negative = b._sign < 0;
    return m;
}

// The class of uint32_t[], taken from the runtime once per element class: asking for it per value
// takes the class registry's lock, which was a tenth of a money sum's cost. Classes are never
// freed, so a kept pair stays valid; a new element class (the core classes set again) is asked for
// afresh. The pair is published whole through one pointer.
struct WordArrayClass
{
    RtClass* element;
    RtClass* array;
};
std::atomic<const WordArrayClass*> s_WordArrayClass{nullptr};

RtClass* WordArrayClassOf()
{
    RtClass* element = ClassOf<uint32_t>();
    const WordArrayClass* known = s_WordArrayClass.load(std::memory_order_acquire);
    if (known != nullptr && known->element == element)
        return known->array;
    // Kept for good, like the classes themselves; made again only when the element changes.
    const WordArrayClass* made = new WordArrayClass{element, ArrayClassOf(element, 1)};
    s_WordArrayClass.store(made, std::memory_order_release);
    return made->array;
}

// A uint32_t[] of `count` zero words, as System::Array<uint32_t>::New makes it.
ArrayRef<uint32_t> NewWords(int count)
{
    RtClass* arrayClass = WordArrayClassOf();
    if (arrayClass == nullptr)
        return System::Array<uint32_t>::New(count);
    auto* a = static_cast<System::Array<uint32_t>*>(
        AllocObjectSized(arrayClass, sizeof(RtArrayHeader) + sizeof(uint32_t) * static_cast<size_t>(count)));
    a->maxLength = static_cast<uintptr_t>(count);
    return ArrayRef<uint32_t>(a);
}

// The normalised form: the sign word alone when the value fits it (INT32_MIN excepted, as GMP's
// export gives it), else +-1 and the words.
BigInteger Make(bool negative, const uint32_t* words, int count)
{
    while (count > 0 && words[count - 1] == 0)
        --count;
    BigInteger r;
    if (count == 0)
        return r;
    if (count == 1 && words[0] <= static_cast<uint32_t>(INT32_MAX))
    {
        r._sign = negative ? -static_cast<int32_t>(words[0]) : static_cast<int32_t>(words[0]);
        return r;
    }
    r._bits = NewWords(count);
    std::memcpy(r._bits.Get()->Data(), words, sizeof(uint32_t) * static_cast<size_t>(count));
    r._sign = negative ? -1 : 1;
    return r;
}

int CompareMagnitudes(const Magnitude& a, const Magnitude& b)
{
    if (a.count != b.count)
        return a.count < b.count ? -1 : 1;
    for (int i = a.count - 1; i >= 0; --i)
        if (a.words[i] != b.words[i])
            return a.words[i] < b.words[i] ? -1 : 1;
    return 0;
}

// a + b or a - b (b negated when `subtract`), both of at most kNativeWords words.
BigInteger AddNative(const Magnitude& a, Magnitude b, bool subtract)
{
    if (subtract)
        b.negative = !b.negative;
    uint32_t out[kNativeWords + 1];
    if (a.negative == b.negative)
    {
        const Magnitude& big = a.count >= b.count ? a : b;
        const Magnitude& small = a.count >= b.count ? b : a;
        uint64_t carry = 0;
        int i = 0;
        for (; i < small.count; ++i)
        {
            carry += static_cast<uint64_t>(big.words[i]) + small.words[i];
            out[i] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        for (; i < big.count; ++i)
        {
            carry += big.words[i];
            out[i] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        out[i] = static_cast<uint32_t>(carry);
        return Make(a.negative, out, big.count + 1);
    }
    const int c = CompareMagnitudes(a, b);
    if (c == 0)
        return BigInteger();
    const Magnitude& big = c > 0 ? a : b;
    const Magnitude& small = c > 0 ? b : a;
    int64_t borrow = 0;
    int i = 0;
    for (; i < small.count; ++i)
    {
        borrow += static_cast<int64_t>(big.words[i]) - small.words[i];
        out[i] = static_cast<uint32_t>(borrow);
        borrow >>= 32; // arithmetic: 0 or -1
    }
    for (; i < big.count; ++i)
    {
        borrow += big.words[i];
        out[i] = static_cast<uint32_t>(borrow);
        borrow >>= 32;
    }
    return Make(big.negative, out, big.count);
}

__extension__ typedef unsigned __int128 Wide;

// A magnitude's words as 64-bit limbs, least significant first: the limb count.
// On a little-endian machine the words are the limbs' bytes already: one copy, the top limb's
// high half zero when the count is odd.
int Limbs(const Magnitude& m, uint64_t* out)
{
    static_assert(std::endian::native == std::endian::little);
    const int n = (m.count + 1) / 2;
    if (n == 0)
        return 0;
    out[n - 1] = 0;
    std::memcpy(out, m.words, sizeof(uint32_t) * static_cast<size_t>(m.count));
    return n;
}

// Schoolbook on 64-bit limbs (a quarter of the multiplies of 32-bit words).
BigInteger MultiplyNative(const Magnitude& a, const Magnitude& b)
{
    if (a.count == 0 || b.count == 0)
        return BigInteger();
    uint64_t x[kNativeWords / 2], y[kNativeWords / 2], out[kNativeWords];
    const int nx = Limbs(a, x), ny = Limbs(b, y);
    std::fill_n(out, nx + ny, uint64_t{0});
    for (int i = 0; i < nx; ++i)
    {
        uint64_t carry = 0;
        for (int j = 0; j < ny; ++j)
        {
            const Wide t = static_cast<Wide>(x[i]) * y[j] + out[i + j] + carry;
            out[i + j] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        out[i + ny] = carry;
    }
    uint32_t words[2 * kNativeWords];
    for (int i = 0; i < nx + ny; ++i)
    {
        words[2 * i] = static_cast<uint32_t>(out[i]);
        words[2 * i + 1] = static_cast<uint32_t>(out[i] >> 32);
    }
    return Make(a.negative != b.negative, words, 2 * (nx + ny));
}


// Division of a two-word number by 10^19 (which has its top bit set) through a multiply by its
// precomputed reciprocal (Moller and Granlund, "Improved division by invariant integers").
constexpr uint64_t kChunk = 10000000000000000000ull;
constexpr uint64_t kChunkInverse = static_cast<uint64_t>(~Wide{0} / kChunk - (Wide{1} << 64));

struct ChunkDivision
{
    uint64_t quotient, remainder;
};

// The remainder comes back in a register: it is the next division's high word, so the loop's
// chain of divisions runs through it, and a store and load on that chain cost as much as the
// multiplications. The likely correction is made without a branch (it goes either way).
inline ChunkDivision DivideChunk(uint64_t high, uint64_t low) // high < kChunk
{
    Wide q = Wide{kChunkInverse} * high;
    q += (Wide{high + 1} << 64) + low;
    uint64_t q1 = static_cast<uint64_t>(q >> 64);
    const uint64_t q0 = static_cast<uint64_t>(q);
    uint64_t r = low - q1 * kChunk;
    const uint64_t over = 0 - static_cast<uint64_t>(r > q0);
    q1 += over;
    r += over & kChunk;
    if (__builtin_expect(r >= kChunk, 0))
    {
        ++q1;
        r -= kChunk;
    }
    return {q1, r};
}

// "00" to "99": two digits per look-up instead of one division per digit.
constexpr char kDigitPairs[201] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                  "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                  "8081828384858687888990919293949596979899";

// Four digits of v < 10^4, zeros in front.
inline void FourDigits(char* p, uint32_t v)
{
    std::memcpy(p, kDigitPairs + 2 * (v / 100), 2);
    std::memcpy(p + 2, kDigitPairs + 2 * (v % 100), 2);
}

// Nine digits of v < 10^9, zeros in front.
inline void NineDigits(char* p, uint32_t v)
{
    const uint32_t high = v / 100000000u; // one digit
    v %= 100000000u;
    p[0] = static_cast<char>('0' + high);
    FourDigits(p + 1, v / 10000u);
    FourDigits(p + 5, v % 10000u);
}

// Decimal digits of a magnitude: nineteen at a time by short division by 10^19 over 64-bit words.
// The end of the text, or nullptr when it does not fit.
char* DecimalNative(const Magnitude& m, char* first, char* last)
{
    uint64_t work[kNativeWords / 2];
    int n = Limbs(m, work);
    uint64_t chunks[kNativeWords * 32 / 63 + 2]; // 10^19 > 2^63
    int chunkCount = 0;
    while (n > 0)
    {
        // A top limb below 10^19 is its own remainder with a zero quotient: nearly always so (a
        // value's top limb is seldom full), and it saves each pass one division on the chain.
        uint64_t rest = 0;
        int i = n - 1;
        if (work[i] < kChunk)
        {
            rest = work[i];
            work[i--] = 0;
        }
        for (; i >= 0; --i)
        {
            const ChunkDivision d = DivideChunk(rest, work[i]);
            work[i] = d.quotient;
            rest = d.remainder;
        }
        chunks[chunkCount++] = rest;
        while (n > 0 && work[n - 1] == 0)
            --n;
    }
    char lead[20];
    const char* leadEnd = std::to_chars(lead, lead + 20, chunks[chunkCount - 1]).ptr;
    const size_t size = (m.negative ? 1u : 0u) + static_cast<size_t>(leadEnd - lead) + 19u * static_cast<size_t>(chunkCount - 1);
    if (static_cast<size_t>(last - first) < size)
        return nullptr;
    char* p = first;
    if (m.negative)
        *p++ = '-';
    p = std::copy(lead, const_cast<char*>(leadEnd), p);
    for (int i = chunkCount - 2; i >= 0; --i)
    {
        const uint64_t v = chunks[i];
        *p++ = static_cast<char>('0' + v / 1000000000000000000ull);
        NineDigits(p, static_cast<uint32_t>(v / 1000000000u % 1000000000u));
        NineDigits(p + 9, static_cast<uint32_t>(v % 1000000000u));
        p += 18;
    }
    return p;
}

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
    const Magnitude x0 = MagnitudeOf(a), y0 = MagnitudeOf(b);
    if (x0.count < kNativeWords && y0.count < kNativeWords)
        return AddNative(x0, y0, false);
    Mpz x(a), y(b), r;
    mpz_add(r.v, x.v, y.v);
    return r.Out();
}

BigInteger BigInteger::Subtract(const BigInteger& a, const BigInteger& b)
{
    if (!a._bits.Get() && !b._bits.Get())
        return BigInteger(static_cast<int64_t>(a._sign) - b._sign);
    const Magnitude x0 = MagnitudeOf(a), y0 = MagnitudeOf(b);
    if (x0.count < kNativeWords && y0.count < kNativeWords)
        return AddNative(x0, y0, true);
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
    const Magnitude x0 = MagnitudeOf(a), y0 = MagnitudeOf(b);
    if (x0.count <= kNativeWords && y0.count <= kNativeWords)
        return MultiplyNative(x0, y0);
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
    const Magnitude x = MagnitudeOf(a), y = MagnitudeOf(b);
    const bool xNegative = x.negative && x.count > 0, yNegative = y.negative && y.count > 0;
    if (xNegative != yNegative)
        return xNegative ? -1 : 1;
    const int c = CompareMagnitudes(x, y);
    return xNegative ? -c : c;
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

char* BigInteger::ToChars(char* first, char* last) const
{
    if (_bits.Get() == nullptr)
    {
        const std::to_chars_result r = std::to_chars(first, last, _sign);
        return r.ec == std::errc() ? r.ptr : nullptr;
    }
    const Magnitude m = MagnitudeOf(*this);
    if (m.count == 0)
    {
        if (first == last)
            return nullptr;
        *first = '0';
        return first + 1;
    }
    if (m.count <= kNativeWords)
        return DecimalNative(m, first, last);
    Mpz x(*this);
    if (static_cast<size_t>(last - first) < mpz_sizeinbase(x.v, 10) + 2)
        return nullptr;
    mpz_get_str(first, 10, x.v);
    return first + std::strlen(first);
}

std::string BigInteger::ToString() const
{
    if (_bits.Get() == nullptr)
        return std::to_string(_sign);
    const Magnitude m = MagnitudeOf(*this);
    if (m.count > 0 && m.count <= kNativeWords)
    {
        char text[kNativeWords * 10 + 2]; // 2^32 < 10^10 per word, and the sign
        return std::string(text, DecimalNative(m, text, text + sizeof text));
    }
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
