// Invariant-culture number formatting and composite format strings.
// Doubles round as the managed runtime does: to 15 significant digits first, then half away from
// zero on the decimal digits (so 2.5 formats with "F0" as "3", not printf's "2").
#include "Platform/Vantix/VantixFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Vantix
{
namespace
{
[[noreturn]] void BadFormat() { Throw<System::FormatException>("Input string was not in a correct format."); }

// A finite non-negative number as decimal digits d1 d2 ... with value 0.d1d2... x 10^exp.
struct Digits
{
    std::string d; // no leading zeros; empty for zero
    int exp = 0;
};

Digits FromUnsigned(uint64_t v)
{
    Digits r;
    if (v == 0)
        return r;
    r.d = std::to_string(v);
    r.exp = static_cast<int>(r.d.size());
    while (!r.d.empty() && r.d.back() == '0')
        r.d.pop_back();
    return r;
}

Digits FromDouble(double v, int significant)
{
    Digits r;
    if (v == 0)
        return r;
    char buf[64];
    snprintf(buf, sizeof(buf), "%.*e", significant - 1, v);
    // "d.ddddde[+-]xx"
    const char* e = std::strchr(buf, 'e');
    if (e == nullptr)
        return r;
    for (const char* p = buf; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            r.d.push_back(*p);
    r.exp = std::atoi(e + 1) + 1;
    while (!r.d.empty() && r.d.back() == '0')
        r.d.pop_back();
    size_t z = 0;
    while (z < r.d.size() && r.d[z] == '0')
        ++z;
    r.d.erase(0, z);
    return r;
}

// Keeps `keep` digits (counted from the first), rounding half away from zero.
void RoundDigits(Digits& x, int keep)
{
    if (keep < 0)
    {
        x.d.clear();
        return;
    }
    if (static_cast<int>(x.d.size()) <= keep)
        return;
    bool up = x.d[keep] >= '5';
    x.d.resize(keep);
    if (up)
    {
        int i = keep - 1;
        while (i >= 0 && x.d[i] == '9')
        {
            x.d[i] = '0';
            --i;
        }
        if (i < 0)
        {
            x.d.insert(x.d.begin(), '1');
            x.exp++;
            x.d.pop_back();
            if (x.d.empty())
                x.d = "1";
        }
        else
            x.d[i]++;
    }
    while (!x.d.empty() && x.d.back() == '0')
        x.d.pop_back();
    if (x.d.empty())
        x.exp = 0;
}

// Fixed-point text of digits with `decimals` places; optional thousands groups.
std::string Fixed(Digits x, int decimals, bool group)
{
    RoundDigits(x, x.exp + decimals);
    std::string intPart, frac;
    for (int i = 0; i < x.exp; ++i)
        intPart.push_back(i < static_cast<int>(x.d.size()) ? x.d[i] : '0');
    if (intPart.empty())
        intPart = "0";
    for (int i = 0; i < decimals; ++i)
    {
        int idx = x.exp + i;
        frac.push_back(idx >= 0 && idx < static_cast<int>(x.d.size()) ? x.d[idx] : '0');
    }
    if (group)
    {
        std::string g;
        int n = static_cast<int>(intPart.size());
        for (int i = 0; i < n; ++i)
        {
            g.push_back(intPart[i]);
            if ((n - i - 1) % 3 == 0 && i != n - 1)
                g.push_back(',');
        }
        intPart = g;
    }
    return decimals > 0 ? intPart + "." + frac : intPart;
}

std::string Scientific(Digits x, int decimals, char e, int minExpDigits)
{
    RoundDigits(x, decimals + 1);
    std::string m;
    m.push_back(x.d.empty() ? '0' : x.d[0]);
    if (decimals > 0)
    {
        m.push_back('.');
        for (int i = 1; i <= decimals; ++i)
            m.push_back(i < static_cast<int>(x.d.size()) ? x.d[i] : '0');
    }
    int exp = x.d.empty() ? 0 : x.exp - 1;
    char buf[16];
    snprintf(buf, sizeof(buf), "%c%c%0*d", e, exp < 0 ? '-' : '+', minExpDigits, exp < 0 ? -exp : exp);
    return m + buf;
}

// The general form with `precision` significant digits.
std::string General(Digits x, int precision, char e)
{
    RoundDigits(x, precision);
    if (x.d.empty())
        return "0";
    if (x.exp > precision || x.exp < -3)
    {
        // Shortest mantissa, exponent with at least two digits.
        std::string m(1, x.d[0]);
        if (x.d.size() > 1)
            m += "." + x.d.substr(1);
        int exp = x.exp - 1;
        char buf[16];
        snprintf(buf, sizeof(buf), "%c%c%02d", e, exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        return m + buf;
    }
    int decimals = static_cast<int>(x.d.size()) - x.exp;
    return Fixed(x, decimals > 0 ? decimals : 0, false);
}

struct Num
{
    bool negative = false;
    bool isFloat = false;
    bool isSingle = false;
    bool nan = false, inf = false;
    Digits digits;
    uint64_t magnitude = 0; // integers
    std::string bigText;    // integers past 64 bits: their decimal digits
    int64_t signedValue = 0;
    bool fitsInt32 = false;
    double value = 0;
};

Num ToNum(const FormatArg& a)
{
    Num n;
    switch (a.kind)
    {
        case FormatArg::kInt:
            n.negative = a.i < 0;
            n.magnitude = a.i < 0 ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i);
            n.signedValue = a.i;
            n.fitsInt32 = a.i >= INT32_MIN && a.i <= INT32_MAX;
            n.digits = FromUnsigned(n.magnitude);
            n.value = static_cast<double>(a.i);
            break;
        case FormatArg::kUInt:
            n.magnitude = a.u;
            n.signedValue = static_cast<int64_t>(a.u);
            n.fitsInt32 = a.u <= INT32_MAX;
            n.digits = FromUnsigned(a.u);
            n.value = static_cast<double>(a.u);
            break;
        default:
            n.isFloat = true;
            n.isSingle = a.kind == FormatArg::kSingle;
            n.value = a.d;
            n.nan = std::isnan(a.d);
            n.inf = std::isinf(a.d);
            n.negative = std::signbit(a.d) && !n.nan;
            if (!n.nan && !n.inf)
                n.digits = FromDouble(std::fabs(a.d), n.isSingle ? 9 : 15);
            break;
    }
    return n;
}

std::string Hex(const Num& n, int precision, bool upper)
{
    if (n.isFloat)
        BadFormat();
    uint64_t v = static_cast<uint64_t>(n.signedValue);
    if (n.negative && n.fitsInt32)
        v &= 0xFFFFFFFFu;
    char buf[32];
    snprintf(buf, sizeof(buf), upper ? "%llX" : "%llx", static_cast<unsigned long long>(v));
    std::string s = buf;
    if (static_cast<int>(s.size()) < precision)
        s.insert(0, static_cast<size_t>(precision) - s.size(), '0');
    return s;
}

// Custom patterns such as "0.00", "#,##0", "0.#", "00" and "0%".
std::string Custom(Num n, const std::string& f)
{
    std::string prefix, suffix, body;
    size_t first = f.find_first_of("0#"), last = f.find_last_of("0#");
    if (first == std::string::npos)
        return f;
    prefix = f.substr(0, first);
    suffix = f.substr(last + 1);
    body = f.substr(first, last - first + 1);
    bool percent = (prefix + suffix).find('%') != std::string::npos;
    bool group = body.find(',') != std::string::npos;
    size_t dot = body.find('.');
    std::string ip = dot == std::string::npos ? body : body.substr(0, dot);
    std::string fp = dot == std::string::npos ? std::string() : body.substr(dot + 1);
    int minInt = 0;
    for (char c : ip)
        minInt += c == '0';
    int minFrac = 0, maxFrac = 0;
    for (char c : fp)
    {
        if (c == '0')
            minFrac = ++maxFrac;
        else if (c == '#')
            ++maxFrac;
    }
    Digits d = n.digits;
    if (percent && !d.d.empty())
        d.exp += 2;
    std::string s = Fixed(d, maxFrac, group);
    // Drop optional trailing fraction digits.
    if (maxFrac > 0)
    {
        size_t p = s.find('.');
        size_t end = s.size();
        while (static_cast<int>(end - p - 1) > minFrac && s[end - 1] == '0')
            --end;
        s.resize(end);
        if (s.back() == '.')
            s.pop_back();
    }
    // Integer digits: at least minInt, none when the pattern has no '0' there and the value is < 1.
    size_t intEnd = s.find('.');
    if (intEnd == std::string::npos)
        intEnd = s.size();
    std::string ipart = s.substr(0, intEnd), rest = s.substr(intEnd);
    if (minInt == 0 && ipart == "0")
        ipart.clear();
    int digitsNow = 0;
    for (char c : ipart)
        digitsNow += c != ',';
    if (digitsNow < minInt)
        ipart.insert(0, static_cast<size_t>(minInt - digitsNow), '0');
    s = ipart + rest;
    bool isZero = s.find_first_of("123456789") == std::string::npos;
    return (n.negative && !isZero ? "-" : "") + prefix + s + suffix;
}
} // namespace

namespace
{
std::string FormatNumber(Num n, const char* formatText);

// A value type's own text: its formatter (registered from its ToString), else its full class
// name as the default ToString gives. Never goes back through ObjectToString.
std::string FormatStruct(RtObject* o, const char* formatText)
{
    const RtClass* k = o->klass;
    if (k->formatter != nullptr)
    {
        std::string out;
        k->formatter(reinterpret_cast<const char*>(o) + 16, formatText, &out);
        return out;
    }
    return k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name;
}
} // namespace

std::string FormatIntegerText(bool negative, std::string_view digits, const char* formatText)
{
    Num n;
    size_t z = digits.find_first_not_of('0');
    digits = z == std::string_view::npos ? std::string_view() : digits.substr(z);
    n.negative = negative && !digits.empty();
    n.bigText = digits.empty() ? "0" : std::string(digits);
    n.digits.d = std::string(digits);
    n.digits.exp = static_cast<int>(digits.size());
    while (!n.digits.d.empty() && n.digits.d.back() == '0')
        n.digits.d.pop_back();
    n.value = std::strtod(n.bigText.c_str(), nullptr) * (n.negative ? -1 : 1);
    n.fitsInt32 = digits.size() < 10;
    if (digits.size() <= 18)
        n.magnitude = std::strtoull(n.bigText.c_str(), nullptr, 10);
    n.signedValue = n.negative ? -static_cast<int64_t>(n.magnitude) : static_cast<int64_t>(n.magnitude);
    if (digits.size() > 18)
    {
        const char* f = formatText ? formatText : "";
        if (*f == 'X' || *f == 'x')
            BadFormat(); // hexadecimal text of big values is the caller's (it has the bits)
    }
    return FormatNumber(n, formatText);
}

std::string FormatValue(const FormatArg& a, const char* formatText)
{
    switch (a.kind)
    {
        case FormatArg::kNull: return std::string();
        case FormatArg::kBool: return a.b ? "True" : "False";
        case FormatArg::kUtf8: return a.s ? a.s : "";
        case FormatArg::kObject:
        {
            RtObject* o = a.o;
            if (o == nullptr)
                return std::string();
            RtClass* k = o->klass;
            if (k->isEnum)
            {
                // By name, as Enum.ToString; "D" and "X" give the number.
                const char f = formatText ? formatText[0] : 0;
                if (f == 0 || f == 'G' || f == 'g' || f == 'F' || f == 'f')
                    return EnumToString(k, EnumRawValue(k, reinterpret_cast<const char*>(o) + 16));
                k = k->enumUnderlying;
            }
            const void* v = reinterpret_cast<const char*>(o) + 16;
            switch (k->byval.kind)
            {
                case kElemBoolean: return FormatValue(FormatArg(*static_cast<const bool*>(v)), formatText);
                case kElemChar:
                {
                    std::string s;
                    Utf16ToUtf8(static_cast<const char16_t*>(v), 1, s);
                    return s;
                }
                case kElemI1: return FormatValue(FormatArg(static_cast<int>(*static_cast<const int8_t*>(v))), formatText);
                case kElemU1: return FormatValue(FormatArg(static_cast<int>(*static_cast<const uint8_t*>(v))), formatText);
                case kElemI2: return FormatValue(FormatArg(static_cast<int>(*static_cast<const int16_t*>(v))), formatText);
                case kElemU2: return FormatValue(FormatArg(static_cast<int>(*static_cast<const uint16_t*>(v))), formatText);
                case kElemI4: return FormatValue(FormatArg(*static_cast<const int32_t*>(v)), formatText);
                case kElemU4: return FormatValue(FormatArg(*static_cast<const uint32_t*>(v)), formatText);
                case kElemI8: return FormatValue(FormatArg(static_cast<long long>(*static_cast<const int64_t*>(v))), formatText);
                case kElemU8: return FormatValue(FormatArg(static_cast<unsigned long long>(*static_cast<const uint64_t*>(v))), formatText);
                case kElemR4: return FormatValue(FormatArg(*static_cast<const float*>(v)), formatText);
                case kElemR8: return FormatValue(FormatArg(*static_cast<const double*>(v)), formatText);
                case kElemString: return reinterpret_cast<const String*>(o)->ToUTF8();
                default: return k->valueType ? FormatStruct(o, formatText) : ObjectToString(o);
            }
        }
        default: break;
    }
    return FormatNumber(ToNum(a), formatText);
}

namespace
{
std::string FormatNumber(Num n, const char* formatText)
{
    std::string f = formatText ? formatText : "";
    if (n.nan)
        return "NaN";
    if (n.inf)
        return n.negative ? "-Infinity" : "Infinity";
    char kind = f.empty() ? 'G' : f[0];
    int precision = -1;
    bool standard = !f.empty() && ((kind >= 'A' && kind <= 'Z') || (kind >= 'a' && kind <= 'z'));
    if (standard && f.size() > 1)
    {
        if (f.size() > 3 || f.find_first_not_of("0123456789", 1) != std::string::npos)
            standard = false;
        else
            precision = std::atoi(f.c_str() + 1);
    }
    if (!f.empty() && !standard)
        return Custom(n, f);
    const bool upper = kind >= 'A' && kind <= 'Z';
    const char K = static_cast<char>(upper ? kind : kind - 32);
    std::string body;
    switch (K)
    {
        case 'D':
            if (n.isFloat)
                BadFormat();
            body = !n.bigText.empty() ? n.bigText : n.magnitude == 0 ? "0" : std::to_string(n.magnitude);
            if (precision > 0 && static_cast<int>(body.size()) < precision)
                body.insert(0, static_cast<size_t>(precision) - body.size(), '0');
            break;
        case 'X': return Hex(n, precision, upper);
        case 'F': body = Fixed(n.digits, precision < 0 ? 2 : precision, false); break;
        case 'N': body = Fixed(n.digits, precision < 0 ? 2 : precision, true); break;
        case 'C': body = "\xC2\xA4" + Fixed(n.digits, precision < 0 ? 2 : precision, true); break;
        case 'P':
        {
            Digits d = n.digits;
            if (!d.d.empty())
                d.exp += 2;
            body = Fixed(d, precision < 0 ? 2 : precision, true) + " %";
            break;
        }
        case 'E': body = Scientific(n.digits, precision < 0 ? 6 : precision, upper ? 'E' : 'e', 3); break;
        case 'R':
            if (n.isFloat)
            {
                // Fewest significant digits that read back to the same value.
                const double back = std::fabs(n.value);
                Digits d = FromDouble(back, 17);
                int sig = 1;
                for (; sig <= 17; ++sig)
                {
                    Digits t = FromDouble(back, sig);
                    std::string text = General(t, sig, 'E');
                    double rt = 0;
                    std::from_chars(text.data(), text.data() + text.size(), rt);
                    if (n.isSingle ? static_cast<float>(rt) == static_cast<float>(back) : rt == back)
                    {
                        d = t;
                        break;
                    }
                }
                body = General(d, sig, 'E');
                break;
            }
            [[fallthrough]];
        case 'G':
        default:
            if (!n.isFloat)
                body = !n.bigText.empty() ? n.bigText : n.magnitude == 0 ? "0" : std::to_string(n.magnitude);
            else
                body = General(n.digits, precision > 0 ? precision : (n.isSingle ? 7 : 15), upper ? 'E' : 'e');
            break;
    }
    bool isZero = body.find_first_of("123456789") == std::string::npos;
    return n.negative && !isZero ? "-" + body : body;
}
} // namespace

std::string ObjectToString(RtObject* o)
{
    if (o == nullptr)
        return std::string();
    if (o->klass == CoreClass(kCoreString))
        return reinterpret_cast<String*>(o)->ToUTF8();
    if (o->klass->valueType)
        return FormatValue(FormatArg(o), nullptr);
    if (RtMethod* m = FindMethod(o->klass, "ToString", 0); m && m->klass != CoreClass(kCoreObject))
    {
        RtObject* r = Invoke(m, o, nullptr, nullptr);
        return r && r->klass == CoreClass(kCoreString) ? reinterpret_cast<String*>(r)->ToUTF8() : std::string();
    }
    const RtClass* k = o->klass;
    return k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name;
}

std::string FormatUtf8(const char* format, std::initializer_list<FormatArg> args)
{
    if (format == nullptr)
        ThrowArgumentNull("format");
    std::string out;
    const char* p = format;
    while (*p)
    {
        char c = *p++;
        if (c == '}')
        {
            if (*p != '}')
                BadFormat();
            ++p;
            out.push_back('}');
            continue;
        }
        if (c != '{')
        {
            out.push_back(c);
            continue;
        }
        if (*p == '{')
        {
            ++p;
            out.push_back('{');
            continue;
        }
        // {index[,alignment][:format]}
        if (*p < '0' || *p > '9')
            BadFormat();
        long index = 0;
        while (*p >= '0' && *p <= '9')
        {
            index = index * 10 + (*p++ - '0');
            if (index > 1000000)
                BadFormat();
        }
        while (*p == ' ')
            ++p;
        long align = 0;
        if (*p == ',')
        {
            ++p;
            while (*p == ' ')
                ++p;
            bool left = *p == '-';
            if (left)
                ++p;
            if (*p < '0' || *p > '9')
                BadFormat();
            while (*p >= '0' && *p <= '9')
            {
                align = align * 10 + (*p++ - '0');
                if (align > 1000000)
                    BadFormat();
            }
            if (left)
                align = -align;
            while (*p == ' ')
                ++p;
        }
        std::string spec;
        if (*p == ':')
        {
            ++p;
            while (*p && *p != '}')
                spec.push_back(*p++);
        }
        if (*p != '}')
            BadFormat();
        ++p;
        if (index >= static_cast<long>(args.size()))
            Throw<System::FormatException>(
                "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
        std::string v = FormatValue(args.begin()[index], spec.c_str());
        // Alignment counts UTF-16 units of the text.
        std::u16string u;
        Utf8ToUtf16(v.data(), v.size(), u);
        long pad = (align < 0 ? -align : align) - static_cast<long>(u.size());
        if (pad > 0 && align > 0)
            out.append(static_cast<size_t>(pad), ' ');
        out += v;
        if (pad > 0 && align < 0)
            out.append(static_cast<size_t>(pad), ' ');
    }
    return out;
}

StringRef FormatList(const char* format, std::initializer_list<FormatArg> args)
{
    std::string s = FormatUtf8(format, args);
    return String::FromUTF8(s.data(), s.size());
}

// ---- parsing -----------------------------------------------------------------------------------
namespace
{
std::string_view TrimAscii(std::string_view s)
{
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && white(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && white(s.back()))
        s.remove_suffix(1);
    return s;
}

// 0 ok, 1 format, 2 overflow
int ParseInteger(std::string_view s, int64_t lo, int64_t hi, int64_t& out)
{
    s = TrimAscii(s);
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
    {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return 1;
    uint64_t mag = 0;
    bool overflow = false;
    for (char c : s)
    {
        if (c < '0' || c > '9')
            return 1;
        if (mag > (UINT64_MAX - 9) / 10)
            overflow = true;
        else
            mag = mag * 10 + static_cast<uint64_t>(c - '0');
    }
    if (overflow)
        return 2;
    if (neg)
    {
        if (mag > static_cast<uint64_t>(INT64_MAX) + 1)
            return 2;
        int64_t v = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
        if (v < lo)
            return 2;
        out = v;
        return 0;
    }
    if (mag > static_cast<uint64_t>(hi))
        return 2;
    out = static_cast<int64_t>(mag);
    return 0;
}

int64_t ParseOrThrow(const String* s, int64_t lo, int64_t hi)
{
    if (s == nullptr)
        ThrowArgumentNull("s");
    std::string u = s->ToUTF8();
    int64_t v = 0;
    int r = ParseInteger(u, lo, hi, v);
    if (r == 1)
        BadFormat();
    if (r == 2)
        Throw<System::OverflowException>(lo == INT32_MIN ? "Value was either too large or too small for an Int32."
                                                         : "Value was either too large or too small for an Int64.");
    return v;
}
} // namespace

int32_t ParseInt32(const String* s) { return static_cast<int32_t>(ParseOrThrow(s, INT32_MIN, INT32_MAX)); }
int64_t ParseInt64(const String* s) { return ParseOrThrow(s, INT64_MIN, INT64_MAX); }

bool TryParseInt64(std::string_view utf8, int64_t& out)
{
    int64_t v = 0;
    if (ParseInteger(utf8, INT64_MIN, INT64_MAX, v) != 0)
        return false;
    out = v;
    return true;
}

bool TryParseDouble(std::string_view utf8, double& out)
{
    std::string_view s = TrimAscii(utf8);
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
    {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    if (s == "Infinity" || s == "NaN")
    {
        out = s == "NaN" ? std::nan("") : (neg ? -HUGE_VAL : HUGE_VAL);
        return true;
    }
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        return false;
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    out = neg ? -v : v;
    return true;
}

double ParseDouble(const String* s)
{
    if (s == nullptr)
        ThrowArgumentNull("s");
    double v = 0;
    if (!TryParseDouble(s->ToUTF8(), v))
        BadFormat();
    return v;
}
} // namespace Vantix
