// The start of a web form (its part lists, random multipart boundary and text fields) and the
// byte-level encoder for URL and quoted-printable escaping. The request body, headers and the
// download object are the web API's.
#pragma once

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
using Vantix::ListRef;
using ByteArray = ArrayRef<uint8_t>;

// The text encodings the web API offers: the bytes of a text and the encoding's web name.
enum class TextEncodingKind : int32_t
{
    Utf8 = 0,
    Ascii = 1, // code page 20127; characters outside it become '?'
    Utf16 = 2, // little endian
};
struct TextEncoding : System::Object
{
    VANTIX_OBJECT(TextEncoding);
    VANTIX_FIELD(int32_t, m_Kind, Vantix::kFieldPrivate) = 0;

    static Ref<TextEncoding> UTF8();
    static Ref<TextEncoding> ASCII(); // the web API's default encoding
    static Ref<TextEncoding> Unicode();
    // ArgumentNullException for a null text.
    ByteArray GetBytes(StringRef text);
    StringRef GetString(ByteArray bytes);
    StringRef get_WebName();
};

struct WebForm : System::Object
{
    VANTIX_OBJECT(WebForm);
    VANTIX_FIELD(ListRef<ByteArray>, formData, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<StringRef>, fieldNames, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<StringRef>, fileNames, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<StringRef>, types, Vantix::kFieldPrivate);
    VANTIX_FIELD(ByteArray, boundary, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, containsFiles, Vantix::kFieldPrivate) = false; // set by the first file part

    static constexpr int32_t kBoundaryLength = 40;

    // Empty lists and a new boundary of digits and ASCII letters from the global generator.
    WebForm();
    void AddField(StringRef fieldName, StringRef value) { AddField(fieldName, value, TextEncoding::UTF8()); }
    // One text part. A null value or encoding raises before any list changes, so the four lists
    // always describe the same parts.
    void AddField(StringRef fieldName, StringRef value, Ref<TextEncoding> encoding);
    int32_t PartCount() const { return formData->Count(); }

    // The web API's members (WWWForms.cpp): a file part (bytes, the file name, "file.dat" when
    // null, and its content type, "application/octet-stream" when null; ArgumentNullException
    // for null bytes); the request headers ({"Content-Type": ...}) and body as WWW sends them:
    // form encoding for plain fields, multipart form data once a file is added.
    void AddBinaryData(StringRef fieldName, ByteArray contents, StringRef fileName, StringRef mimeType);
    Vantix::Ref<System::Collections::Generic::Dictionary<StringRef, StringRef>> get_headers();
    ByteArray get_data();
};

struct WebTextEncoder : System::Object
{
    VANTIX_OBJECT(WebTextEncoder);
    static ByteArray UrlEncode(ByteArray bytes);
    static StringRef QuotedPrintableEncode(StringRef text, Ref<TextEncoding> encoding);
    static bool SevenBitClean(ByteArray bytes);
    static bool SevenBitClean(StringRef text, Ref<TextEncoding> encoding);
    static ByteArray Encode(ByteArray input, uint8_t escapeChar, uint8_t space, ByteArray forbidden, bool uppercase);
    static ByteArray ByteToHex(uint8_t b, ByteArray hexChars);
    static bool ByteArrayContains(ByteArray array, uint8_t b);

    // The tables, made once: upper and lower hex digits and the two forbidden sets.
    struct Tables;
    static const Tables& GetTables();
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::TextEncodingKind, "ZavelEngine.dll", "ZavelEngine", "TextEncodingKind", Utf8, Ascii, Utf16);
