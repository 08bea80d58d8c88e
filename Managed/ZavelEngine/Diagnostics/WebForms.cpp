/*
 * Converts text to and from bytes, collects form fields for a web request and escapes bytes for
 * URLs and quoted-printable text. WebForm::AddField uses a TextEncoding for both the bytes of a
 * value and the charset in its content type, so the two agree. The URL and quoted-printable
 * encoders share one loop, Encode, and differ in the escape sign, space sign, forbidden set and
 * hex case, which come from tables built once on first use.
 */
#include "Managed/ZavelEngine/Diagnostics/WebForms.h"

#include <cstring>
#include <string>

#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixTime.h"

using namespace Vantix;

VANTIX_DEFINE(ZavelEngine::TextEncoding, System::Object, "ZavelEngine.dll", "ZavelEngine", "TextEncoding", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(WebName);
}
VANTIX_DEFINE(ZavelEngine::WebForm, System::Object, "ZavelEngine.dll", "ZavelEngine", "WebForm", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::WebTextEncoder, System::Object, "ZavelEngine.dll", "ZavelEngine", "WebTextEncoder",
              kTypePublic | kTypeAbstract | kTypeSealed)
{}

namespace ZavelEngine
{
namespace
{
Ref<TextEncoding> MakeEncoding(TextEncodingKind kind)
{
    Ref<TextEncoding> e = New<TextEncoding>();
    e->m_Kind = static_cast<int32_t>(kind);
    return e;
}

// The string serves as a byte buffer: its size is used and not a terminator, so zero bytes, as in
// UTF-16 text, are copied too. Empty input gives an empty array, not null.
ByteArray BytesOf(const std::string& s)
{
    ByteArray a = System::Array<uint8_t>::New(static_cast<int64_t>(s.size()));
    if (!s.empty())
        std::memcpy(a->Data(), s.data(), s.size());
    return a;
}

const char* const kContentTypePrefix = "text/plain; charset=";
const char* const kUrlForbidden = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
const char* const kQuotedPrintableForbidden = "=_?";
} // namespace

// Static storage is scanned: the encodings live as long as the program.
Ref<TextEncoding> TextEncoding::UTF8()
{
    static Ref<TextEncoding> s = MakeEncoding(TextEncodingKind::Utf8);
    return s;
}
Ref<TextEncoding> TextEncoding::ASCII()
{
    static Ref<TextEncoding> s = MakeEncoding(TextEncodingKind::Ascii);
    return s;
}
Ref<TextEncoding> TextEncoding::Unicode()
{
    static Ref<TextEncoding> s = MakeEncoding(TextEncodingKind::Utf16);
    return s;
}

// Text is encoded without a byte order mark being added here. A kind that is neither ASCII nor
// UTF-16 is handled as UTF-8, as in GetString and get_WebName, so the three must change together.
ByteArray TextEncoding::GetBytes(StringRef text)
{
    if (text.Get() == nullptr)
        ThrowArgumentNull("s");
    switch (static_cast<TextEncodingKind>(m_Kind))
    {
    case TextEncodingKind::Ascii: return BytesOf(Encoding::AsciiBytes(text.Get()));
    case TextEncodingKind::Utf16:
    {
        const std::u16string units = Encoding::Utf16Units(text.Get());
        std::string bytes;
        for (char16_t u : units)
        {
            // Low byte first: the letter A (0x0041) gives 41 00, and GetString reads the pairs
            // back in that order.
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        return BytesOf(bytes);
    }
    default: return BytesOf(Encoding::Utf8Bytes(text.Get()));
    }
}

StringRef TextEncoding::GetString(ByteArray bytes)
{
    if (bytes.Get() == nullptr)
        ThrowArgumentNull("bytes");
    const int32_t n = bytes->Length();
    switch (static_cast<TextEncodingKind>(m_Kind))
    {
    case TextEncodingKind::Ascii:
    {
        std::u16string units;
        // ASCII ends at 0x7F, so each higher byte becomes one question mark and the text has as
        // many characters as there were bytes.
        for (int32_t i = 0; i < n; ++i)
            units += bytes->Data()[i] < 0x80 ? static_cast<char16_t>(bytes->Data()[i]) : u'?';
        return String::FromUTF16(units.data(), static_cast<int32_t>(units.size()));
    }
    case TextEncodingKind::Utf16:
    {
        std::u16string units;
        // Takes two bytes at a time; with an odd count the last byte has no partner and is
        // ignored.
        for (int32_t i = 0; i + 1 < n; i += 2)
            units += static_cast<char16_t>(bytes->Data()[i] | (bytes->Data()[i + 1] << 8));
        return String::FromUTF16(units.data(), static_cast<int32_t>(units.size()));
    }
    default: return Encoding::Utf8GetString(bytes->Data(), n);
    }
}

StringRef TextEncoding::get_WebName()
{
    switch (static_cast<TextEncodingKind>(m_Kind))
    {
    case TextEncodingKind::Ascii: return Str("us-ascii");
    case TextEncodingKind::Utf16: return Str("utf-16");
    default: return Str("utf-8");
    }
}

// ---- WebForm --------------------------------------------------------------------------------
WebForm::WebForm()
{
    // The four lists run in parallel: entry i of each describes the same field, so they must grow
    // together.
    formData = New<System::Collections::Generic::List<ByteArray>>();
    fieldNames = New<System::Collections::Generic::List<StringRef>>();
    fileNames = New<System::Collections::Generic::List<StringRef>>();
    types = New<System::Collections::Generic::List<StringRef>>();
    boundary = System::Array<uint8_t>::New(kBoundaryLength);
    // Each boundary byte is a random letter or digit, drawn from 62 values. The draw is moved over
    // the two gaps that ASCII has between digits, capitals and small letters.
    auto& rangeInt = VANTIX_ICALL(int32_t (*)(int32_t, int32_t), "ZavelEngine.Random::RandomRangeInt(System.Int32,System.Int32)");
    for (int32_t i = 0; i < kBoundaryLength; ++i)
    {
        // 48..109: the digits, then (past 57) the capitals, then (past 90) the small letters.
        int32_t r = rangeInt(48, 110);
        // 58 becomes 65, the letter A, and 83 becomes 90, the letter Z.
        if (r > 57)
            r += 7;
        // Tests the value already moved by the step above: a draw of 84 is now 91 and becomes 97,
        // the letter a, while 109 ends at 122, the letter z. The two steps can't be swapped.
        if (r > 90)
            r += 6;
        boundary->Data()[i] = static_cast<uint8_t>(r);
    }
}

void WebForm::AddField(StringRef fieldName, StringRef value, Ref<TextEncoding> encoding)
{
    // Everything that can fail runs before the first list grows.
    if (value.Get() == nullptr)
        ThrowArgumentNull("value");
    if (encoding.Get() == nullptr)
        ThrowNullReference();
    ByteArray bytes = encoding->GetBytes(value);
    // With UTF-8 this gives "text/plain; charset=utf-8".
    StringRef type = String::Concat(Str(kContentTypePrefix).Get(), encoding->get_WebName().Get());
    fieldNames->Add(fieldName);
    // A plain field has no file name, but the null entry is still needed to keep the lists in
    // step.
    fileNames->Add(nullptr);
    formData->Add(bytes);
    types->Add(type);
}

// ---- WebTextEncoder -------------------------------------------------------------------------
// gc-visible: its one instance is a function-local static
struct WebTextEncoder::Tables
{
    ByteArray ucHexChars;
    ByteArray lcHexChars;
    uint8_t urlEscapeChar;
    uint8_t urlSpace;
    ByteArray urlForbidden;
    uint8_t qpEscapeChar;
    uint8_t qpSpace;
    ByteArray qpForbidden;
};

// The first call builds the tables through the ASCII encoding. The escape and space signs are the
// ASCII codes of "%" and "+" for URLs, "=" and "_" for quoted-printable.
const WebTextEncoder::Tables& WebTextEncoder::GetTables()
{
    // Static storage is scanned; read-only once made.
    static const Tables s = [] {
        Ref<TextEncoding> ascii = TextEncoding::ASCII();
        Tables t;
        t.ucHexChars = ascii->GetBytes(Str("0123456789ABCDEF"));
        t.lcHexChars = ascii->GetBytes(Str("0123456789abcdef"));
        t.urlEscapeChar = 0x25;
        t.urlSpace = 0x2B;
        // The set holds "%" and "+" themselves, so a real one in the input is escaped and can't be
        // mistaken for an escape or a space. The quoted-printable set does the same with "=" and
        // "_".
        t.urlForbidden = ascii->GetBytes(Str(kUrlForbidden));
        t.qpEscapeChar = 0x3D;
        t.qpSpace = 0x5F;
        t.qpForbidden = ascii->GetBytes(Str(kQuotedPrintableForbidden));
        return t;
    }();
    return s;
}

// The high half comes first: 0xE9 gives "e9" or "E9", depending on the digits passed in.
ByteArray WebTextEncoder::ByteToHex(uint8_t b, ByteArray hexChars)
{
    ByteArray out = System::Array<uint8_t>::New(2);
    out->Data()[0] = hexChars->Data()[b >> 4];
    out->Data()[1] = hexChars->Data()[b & 15];
    return out;
}

bool WebTextEncoder::ByteArrayContains(ByteArray array, uint8_t b)
{
    const int32_t n = array->Length();
    for (int32_t i = 0; i < n; ++i)
        if (array->Data()[i] == b)
            return true;
    return false;
}

// Replaces spaces, escapes control bytes, bytes above 126 and those in the forbidden set, and
// copies the rest. With the URL settings "a b+" becomes "a+b%2b".
ByteArray WebTextEncoder::Encode(ByteArray input, uint8_t escapeChar, uint8_t space, ByteArray forbidden, bool uppercase)
{
    const int32_t n = input->Length();
    const Tables& t = GetTables();
    std::string out;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int32_t i = 0; i < n; ++i)
    {
        const uint8_t b = input->Data()[i];
        // Must be tested first, so that a space gets its own sign.
        if (b == 32)
            out += static_cast<char>(space);
        else if (b < 32 || b > 126 || ByteArrayContains(forbidden, b))
        {
            ByteArray hex = ByteToHex(b, uppercase ? t.ucHexChars : t.lcHexChars);
            out += static_cast<char>(escapeChar);
            out += static_cast<char>(hex->Data()[0]);
            out += static_cast<char>(hex->Data()[1]);
        }
        else
            out += static_cast<char>(b);
    }
    return BytesOf(out);
}

ByteArray WebTextEncoder::UrlEncode(ByteArray bytes)
{
    const Tables& t = GetTables();
    // Works on bytes, so the caller picks the text encoding beforehand. Escapes use small hex
    // digits here and capitals in quoted-printable.
    return Encode(bytes, t.urlEscapeChar, t.urlSpace, t.urlForbidden, false);
}

StringRef WebTextEncoder::QuotedPrintableEncode(StringRef text, Ref<TextEncoding> encoding)
{
    const Tables& t = GetTables();
    ByteArray bytes = encoding->GetBytes(text);
    // The encoded bytes all lie between 32 and 126, so reading them as ASCII loses nothing. In
    // UTF-8, "a_é" gives "a=5F=C3=A9".
    return TextEncoding::ASCII()->GetString(Encode(bytes, t.qpEscapeChar, t.qpSpace, t.qpForbidden, true));
}

// True when each byte is printable ASCII, from 32 to 126. Tabs and line breaks count as not clean,
// and an empty array is clean.
bool WebTextEncoder::SevenBitClean(ByteArray bytes)
{
    const int32_t n = bytes->Length();
    for (int32_t i = 0; i < n; ++i)
        if (bytes->Data()[i] < 32 || bytes->Data()[i] > 126)
            return false;
    return true;
}

// The answer depends on the encoding: "A" is clean in UTF-8 but not in UTF-16, whose second byte
// for it is zero.
bool WebTextEncoder::SevenBitClean(StringRef text, Ref<TextEncoding> encoding) { return SevenBitClean(encoding->GetBytes(text)); }
} // namespace ZavelEngine
