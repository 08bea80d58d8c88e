// Managed strings: UTF-8/UTF-16 conversion and the ordinal string operations.
#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixRoot.h"

#include <mutex>
#include <unordered_map>

#include <clocale>
#include <cstring>
#include <cwctype>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <locale.h>
#include <vector>
#include <wctype.h>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Strings/UTF8.h"

namespace Vantix
{
// The engine's converters in their full UTF-16 mode. The engine's own entry points stop at the
// first bad byte; managed text instead replaces each bad byte with U+FFFD and carries on.
bool Utf8ToUtf16(const char* s, size_t n, std::u16string& out)
{
    // One unit per byte always suffices: a surrogate pair comes from four bytes, U+FFFD from one.
    std::vector<uint16_t> units(n);
    const uint8_t* source = reinterpret_cast<const uint8_t*>(s);
    const uint8_t* const sourceEnd = source + n;
    uint16_t* target = units.data();
    uint16_t* const targetEnd = target + n;
    bool clean = true;
    while (source < sourceEnd)
    {
        const ConversionResult r = ConvertUTF8toUTF16Units(&source, sourceEnd, &target, targetEnd, kSurrogatePairConversion);
        if (r == kConversionOK || r == kTargetExhausted)
            break;
        // An illegal or cut-off sequence: U+FFFD for its first byte, then on from the next.
        *target++ = 0xFFFD;
        ++source;
        clean = false;
    }
    out.assign(units.data(), target);
    return clean;
}

void Utf16ToUtf8(const char16_t* u, size_t n, std::string& out)
{
    // Most text is ASCII: copied straight, short strings stay in the string's own buffer. Eight
    // units are tested and narrowed at a time; the first non-ASCII unit sends the whole text to
    // the converter below.
    out.resize(n);
    char* const o = out.data();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 8 <= n; i += 8)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < n && u[i] < 0x80; ++i)
        o[i] = static_cast<char>(u[i]);
    if (i == n)
        return;
    // Three bytes per unit at most: a pair makes four bytes from two units.
    std::vector<uint16_t> units(u, u + n);
    out.resize(n * 3);
    const uint16_t* source = units.data();
    uint8_t* const begin = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* target = begin;
    ConvertUTF16UnitsToUTF8(&source, source + n, &target, begin + out.size(), kSurrogatePairConversion);
    out.resize(static_cast<size_t>(target - begin));
}

static String* AllocString(int32_t length)
{
    if (length < 0)
        Throw<System::OutOfMemoryException>("Out of memory.");
    RtClass* k = CoreClass(kCoreString);
    RtObject* o = AllocObjectSized(k, 20 + static_cast<size_t>(length) * 2 + 2);
    String* s = reinterpret_cast<String*>(o);
    s->length = length;
    return s;
}
} // namespace Vantix

namespace System
{
using namespace Vantix;

Ref<String> String::FromUTF16(const char16_t* units, int32_t count)
{
    if (units == nullptr || count <= 0)
        return Empty();
    String* s = AllocString(count);
    std::memcpy(s->chars, units, static_cast<size_t>(count) * 2);
    return s;
}

Ref<String> String::FromUTF8(const char* utf8, size_t bytes)
{
    if (utf8 == nullptr || bytes == 0)
        return Empty();
    // ASCII, most text: widened straight into the new string, with no buffer in between.
    size_t ascii = 0;
    while (ascii < bytes && static_cast<unsigned char>(utf8[ascii]) < 0x80)
        ++ascii;
    if (ascii == bytes)
    {
        if (bytes > static_cast<size_t>(INT32_MAX / 2 - 16))
            Throw<OutOfMemoryException>("Out of memory.");
        String* s = AllocString(static_cast<int32_t>(bytes));
        for (size_t i = 0; i < bytes; ++i)
            s->chars[i] = static_cast<char16_t>(static_cast<unsigned char>(utf8[i]));
        return s;
    }
    std::u16string u;
    Utf8ToUtf16(utf8, bytes, u);
    if (u.size() > static_cast<size_t>(INT32_MAX / 2 - 16))
        Throw<OutOfMemoryException>("Out of memory.");
    return FromUTF16(u.data(), static_cast<int32_t>(u.size()));
}

Ref<String> String::New(const char* utf8) { return FromUTF8(utf8, utf8 ? std::strlen(utf8) : 0); }

} // namespace System

// Start of the program image and end of its data, from the linker: string literals lie between.
extern "C" char __executable_start, edata;

namespace Vantix
{
namespace
{
struct LiteralEntry
{
    char* text = nullptr; // checked on every hit: a static char array between the bounds may change
    String* str = nullptr;
};
} // namespace

StringRef Str(const char* utf8)
{
    const bool literal = utf8 != nullptr && utf8 >= &__executable_start && utf8 < &edata;
    if (!literal)
        return String::New(utf8);
    // One entry per literal call site, so the table stays as small as the program; it lives in
    // memory the collector scans and keeps its strings alive.
    static std::mutex mutex;
    static auto* table = new std::unordered_map<const char*, LiteralEntry, std::hash<const char*>,
                                                std::equal_to<const char*>,
                                                RootedAllocator<std::pair<const char* const, LiteralEntry>>>();
    {
        CollectorScope scope; // the table's nodes are collector memory
        std::lock_guard<std::mutex> lock(mutex);
        LiteralEntry& e = (*table)[utf8];
        if (e.str != nullptr && std::strcmp(e.text, utf8) == 0)
            return StringRef(e.str);
    }
    // Made outside the lock: an allocation may collect, and a collection must not wait for a
    // thread asleep on a lock the collecting thread holds.
    StringRef fresh = String::New(utf8);
    // The copy lives in collector memory, like the table: no native allocation stays behind.
    const size_t n = std::strlen(utf8) + 1;
    char* copy = static_cast<char*>(AllocCollectorMemory(n, CollectorMemory::RootedUnscanned));
    if (copy == nullptr)
        return fresh;
    std::memcpy(copy, utf8, n);
    CollectorScope scope;
    std::lock_guard<std::mutex> lock(mutex);
    LiteralEntry& e = (*table)[utf8];
    if (e.str != nullptr && std::strcmp(e.text, utf8) == 0)
    {
        FreeCollectorMemory(copy); // another thread made it meanwhile
        return StringRef(e.str);
    }
    FreeCollectorMemory(e.text);
    e.text = copy;
    e.str = fresh.Get();
    return fresh;
}
} // namespace Vantix

namespace System
{

Ref<String> String::Empty()
{
    // A fresh empty string each time keeps this free of process-wide roots; it is 24 bytes.
    return AllocString(0);
}

std::string String::ToUTF8() const
{
    std::string out;
    Utf16ToUtf8(chars, static_cast<size_t>(length), out);
    return out;
}

char16_t String::CharAt(int32_t index) const
{
    if (index < 0 || index >= length)
        ThrowIndexOutOfRange();
    return chars[index];
}

bool String::Equals(const String* a, const String* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->length != b->length)
        return false;
    return std::memcmp(a->chars, b->chars, static_cast<size_t>(a->length) * 2) == 0;
}

bool String::Equals(const String* other) const { return Equals(this, other); }

int32_t String::CompareOrdinal(const String* a, const String* b)
{
    if (a == b)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    int c = a->View().compare(b->View());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t String::GetHashCode() const
{
    // FNV-1a over the units: stable across runs (save files and tests may rely on iteration order
    // of hashed containers, which the dictionary keeps by insertion anyway).
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < length; ++i)
    {
        h ^= chars[i];
        h *= 16777619u;
    }
    return static_cast<int32_t>(h);
}

Ref<String> String::Substring(int32_t start) const { return Substring(start, length - start); }

Ref<String> String::Substring(int32_t start, int32_t count) const
{
    if (start < 0 || start > length)
        ThrowArgumentOutOfRange("startIndex");
    if (count < 0 || count > length - start)
        ThrowArgumentOutOfRange("length");
    return FromUTF16(chars + start, count);
}

int32_t String::IndexOf(char16_t c) const
{
    size_t p = View().find(c);
    return p == std::u16string_view::npos ? -1 : static_cast<int32_t>(p);
}

int32_t String::IndexOf(const String* s) const
{
    if (s == nullptr)
        ThrowArgumentNull("value");
    size_t p = View().find(s->View());
    return p == std::u16string_view::npos ? -1 : static_cast<int32_t>(p);
}

bool String::StartsWith(const String* s) const
{
    if (s == nullptr)
        ThrowArgumentNull("value");
    return View().substr(0, s->View().size()) == s->View();
}

bool String::EndsWith(const String* s) const
{
    if (s == nullptr)
        ThrowArgumentNull("value");
    return s->length <= length && View().substr(static_cast<size_t>(length - s->length)) == s->View();
}

bool String::Contains(const String* s) const { return IndexOf(s) >= 0; }

Ref<String> String::Replace(const String* oldValue, const String* newValue) const
{
    if (oldValue == nullptr)
        ThrowArgumentNull("oldValue");
    if (oldValue->length == 0)
        Throw<ArgumentException>("String cannot be of zero length.");
    std::u16string out;
    std::u16string_view v = View(), o = oldValue->View();
    std::u16string_view n = newValue ? newValue->View() : std::u16string_view();
    size_t pos = 0;
    for (;;)
    {
        size_t f = v.find(o, pos);
        if (f == std::u16string_view::npos)
            break;
        out.append(v.substr(pos, f - pos));
        out.append(n);
        pos = f + o.size();
    }
    out.append(v.substr(pos));
    return FromUTF16(out.data(), static_cast<int32_t>(out.size()));
}

static bool IsWhite(char16_t c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x3000 || c == 0x1680 || c == 0x202F || c == 0x205F;
}

Ref<String> String::Trim() const
{
    int32_t a = 0, b = length;
    while (a < b && IsWhite(chars[a]))
        ++a;
    while (b > a && IsWhite(chars[b - 1]))
        --b;
    return FromUTF16(chars + a, b - a);
}

// Invariant case mapping is the simple one-to-one Unicode mapping; the C library's C.UTF-8
// locale carries it. Without that locale only ASCII letters change.
static locale_t CaseLocale()
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

static Ref<String> MapCase(const String* s, bool upper)
{
    std::u16string u(s->View());
    locale_t loc = CaseLocale();
    for (char16_t& c : u)
    {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue; // surrogates stay as they are
        wint_t m;
        if (loc)
            m = upper ? towupper_l(c, loc) : towlower_l(c, loc);
        else
            m = upper ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (m <= 0xFFFF && !(m >= 0xD800 && m <= 0xDFFF))
            c = static_cast<char16_t>(m);
    }
    return String::FromUTF16(u.data(), s->length);
}

Ref<String> String::ToUpperInvariant() const { return MapCase(this, true); }
Ref<String> String::ToLowerInvariant() const { return MapCase(this, false); }

Ref<String> String::Concat(const String* a, const String* b)
{
    int64_t la = a ? a->length : 0, lb = b ? b->length : 0;
    if (la + lb > INT32_MAX / 2 - 16)
        Throw<OutOfMemoryException>("Out of memory.");
    String* s = AllocString(static_cast<int32_t>(la + lb));
    if (la)
        std::memcpy(s->chars, a->chars, static_cast<size_t>(la) * 2);
    if (lb)
        std::memcpy(s->chars + la, b->chars, static_cast<size_t>(lb) * 2);
    return s;
}
} // namespace System
