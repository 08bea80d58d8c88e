#include "Managed/ZavelEngine/Networking/WWW.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Diagnostics/WebForms.h"
#include "Managed/ZavelEngine/Networking/WWWForms.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
constexpr const char* kStatusPrefix = "HTTP/";
constexpr const char* kStatusKey = "STATUS";
constexpr const char* kContentTypeKey = "CONTENT-TYPE";

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
std::string Trim(const std::string& s, const char* set)
{
    const size_t begin = s.find_first_not_of(set);
    if (begin == std::string::npos)
        return std::string();
    return s.substr(begin, s.find_last_not_of(set) - begin + 1);
}
// UTF-16 in the given byte order; a byte-order mark overrides it and is dropped, and a trailing
// odd byte becomes the replacement character.
StringRef DecodeUtf16(const uint8_t* data, size_t size, bool bigEndian)
{
    size_t at = 0;
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    {
        bigEndian = data[0] == 0xFE;
        at = 2;
    }
    std::u16string units;
    units.reserve((size - at) / 2 + 1);
    for (; at + 1 < size; at += 2)
        units.push_back(bigEndian ? char16_t(data[at] << 8 | data[at + 1]) : char16_t(data[at + 1] << 8 | data[at]));
    if (at < size)
        units.push_back(u'\uFFFD');
    return String::FromUTF16(units.data(), static_cast<int32_t>(units.size()));
}

StringRef Decode(const uint8_t* data, size_t size, const std::string& charset)
{
    const std::string name = Lower(charset);
    if (name == "utf-16" || name == "utf-16le" || name == "unicode")
        return DecodeUtf16(data, size, false);
    if (name == "utf-16be" || name == "unicodefffe")
        return DecodeUtf16(data, size, true);
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii")
    {
        std::u16string units(data, data + size);
        if (name == "us-ascii" || name == "ascii")
            for (char16_t& u : units)
                if (u > 0x7F)
                    u = u'?';
        return String::FromUTF16(units.data(), static_cast<int32_t>(units.size()));
    }
    if (!name.empty() && name != "utf-8" && name != "utf8")
        Debug::Log(Str(("Unsupported encoding: '" + charset + "'").c_str()));
    return String::FromUTF8(reinterpret_cast<const char*>(data), size);
}
void RequireDone(WWW* www)
{
    if (!www->get_isDone())
        Raise(NewZavelException(Str("WWW is not finished downloading yet")).Get());
}
} // namespace

WWW::WWW(StringRef url) { InitWWW(url, nullptr, nullptr); }
WWW::WWW(StringRef url, ArrayRef<uint8_t> body, HeaderDictionary headers) { InitWWW(url, body, FlattenHeaders(headers)); }

void WWW::InitWWW(StringRef url, ArrayRef<uint8_t> body, ArrayRef<StringRef> headers)
{
    VANTIX_ICALL(void (*)(WWW*, String*, System::Array<uint8_t>*, System::Array<StringRef>*),
                 "ZavelEngine.WWW::InitWWW(System.String,System.Byte[],System.String[])")(this, url.Get(), body.Get(), headers.Get());
}
void WWW::Dispose() { VANTIX_ICALL(void (*)(WWW*, int32_t), "ZavelEngine.WWW::DestroyWWW(System.Boolean)")(this, 1); }
// An undisposed download runs to its end unless nothing else holds it.
void WWW::Finalize() { VANTIX_ICALL(void (*)(WWW*, int32_t), "ZavelEngine.WWW::DestroyWWW(System.Boolean)")(this, 0); }
bool WWW::get_isDone() { return VANTIX_ICALL(int32_t (*)(WWW*), "ZavelEngine.WWW::get_isDone()")(this) != 0; }
float WWW::get_progress() { return VANTIX_ICALL(float (*)(WWW*), "ZavelEngine.WWW::get_progress()")(this); }
StringRef WWW::get_error() { return StringRef(VANTIX_ICALL(String * (*)(WWW*), "ZavelEngine.WWW::get_error()")(this)); }
ArrayRef<uint8_t> WWW::get_bytes()
{
    return ArrayRef<uint8_t>(VANTIX_ICALL(System::Array<uint8_t> * (*)(WWW*), "ZavelEngine.WWW::get_bytes()")(this));
}

Ref<Texture2D> WWW::GetTexture(bool markNonReadable)
{
    return Wrap<Texture2D>(VANTIX_ICALL(RtObject* (*)(WWW*, int32_t), "ZavelEngine.WWW::GetTexture(System.Boolean)")(this, markNonReadable ? 1 : 0));
}
Ref<Texture2D> WWW::get_texture() { return GetTexture(false); }
Ref<Texture2D> WWW::get_textureNonReadable() { return GetTexture(true); }

HeaderDictionary WWW::get_responseHeaders()
{
    RequireDone(this);
    return ParseHeaderText(StringRef(VANTIX_ICALL(String * (*)(WWW*), "ZavelEngine.WWW::get_responseHeadersString()")(this)));
}

std::string WWW::CharsetOf(const std::string& contentType)
{
    const size_t at = Lower(contentType).find("charset");
    if (at == std::string::npos)
        return std::string();
    const size_t equals = contentType.find('=', at);
    if (equals == std::string::npos)
        return std::string();
    // Cut at the next parameter before the quotes are trimmed, so a quoted name followed by
    // further parameters keeps no closing quote.
    std::string name = contentType.substr(equals + 1);
    name = name.substr(0, name.find(';'));
    return Trim(Trim(Trim(name, " \t\r\n"), "'\""), " \t\r\n");
}

StringRef WWW::get_text()
{
    RequireDone(this);
    HeaderDictionary headers = get_responseHeaders();
    std::string charset;
    StringRef type;
    if (headers->TryGetValue(Str(kContentTypeKey), type) && type != nullptr)
        charset = CharsetOf(type->ToUTF8());
    ArrayRef<uint8_t> bytes = get_bytes();
    if (bytes == nullptr)
        return String::Empty();
    return Decode(bytes->Data(), static_cast<size_t>(bytes->maxLength), charset);
}

ArrayRef<StringRef> WWW::FlattenHeaders(HeaderDictionary headers)
{
    if (headers == nullptr)
        return nullptr;
    ArrayRef<StringRef> flat = System::Array<StringRef>::New(static_cast<int64_t>(headers->Count()) * 2);
    int64_t i = 0;
    for (auto kv : *headers)
    {
        (*flat)[i++] = kv.key;
        (*flat)[i++] = kv.value;
    }
    return flat;
}

HeaderDictionary WWW::ParseHeaderText(StringRef text)
{
    if (text == nullptr)
        Throw<System::ArgumentException>("text");
    HeaderDictionary result = New<System::Collections::Generic::Dictionary<StringRef, StringRef>>();
    const std::string all = text->ToUTF8();
    size_t start = 0;
    bool first = true;
    while (start < all.size())
    {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        if (first && line.rfind(kStatusPrefix, 0) == 0)
        {
            result->Set(Str(kStatusKey), Str(line.c_str()));
            first = false;
            continue;
        }
        first = false;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        result->Set(Str(Upper(line.substr(0, colon)).c_str()), Str(line.substr(colon + 2).c_str()));
    }
    return result;
}

StringRef WWW::PercentEscape(StringRef text)
{
    if (text == nullptr)
        return nullptr;
    const std::string bytes = text->ToUTF8();
    return Str(EscapeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).c_str());
}

StringRef WWW::PercentEscape(StringRef text, Ref<TextEncoding> encoding)
{
    if (text == nullptr || encoding == nullptr)
        return nullptr;
    ArrayRef<uint8_t> bytes = encoding->GetBytes(text);
    return Str(EscapeBytes(bytes->Data(), static_cast<size_t>(bytes->Length())).c_str());
}

std::string WWW::EscapeBytes(const uint8_t* data, size_t size)
{
    static const char kEscaped[] = " \"#%&'+,/:;<=>?@[\\]^`{|}~";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        const unsigned char c = data[i];
        if (c == ' ')
            out += '+';
        else if (c >= 0x21 && c <= 0x7E && std::strchr(kEscaped, c) == nullptr)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

WWW::WWW(StringRef url, Hash128 hash, uint32_t crc)
{
    VANTIX_ICALL(void (*)(WWW*, String*, Hash128*, uint32_t),
                 "ZavelEngine.WWW::INTERNAL_CALL_WWW(ZavelEngine.WWW,System.String,ZavelEngine.Hash128&,System.UInt32)")(this, url.Get(), &hash,
                                                                                                                         crc);
}

Ref<WWW> WWW::CreateCached(StringRef url, int32_t version, uint32_t crc)
{
    return New<WWW>(url, Hash128(0, 0, 0, static_cast<uint32_t>(version)), crc);
}
Ref<WWW> WWW::LoadFromCacheOrDownload(StringRef url, int32_t version, uint32_t crc) { return CreateCached(url, version, crc); }
Ref<WWW> WWW::LoadFromCacheOrDownload(StringRef url, Hash128 hash, uint32_t crc) { return New<WWW>(url, hash, crc); }

Ref<AssetBundle> WWW::get_assetBundle()
{
    return Wrap<AssetBundle>(VANTIX_ICALL(RtObject* (*)(WWW*), "ZavelEngine.WWW::get_assetBundle()")(this));
}

WWW::WWW(StringRef url, Ref<WebForm> form)
{
    if (form == nullptr)
        ThrowArgumentNull("form");
    InitWWW(url, form->get_data(), FlattenHeaders(form->get_headers()));
}
} // namespace ZavelEngine

VANTIX_DEFINE(ZavelEngine::WWW, System::Object, "ZavelEngine.dll", "ZavelEngine", "WWW", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(isDone);
    VANTIX_PROPERTY(progress);
    VANTIX_PROPERTY(assetBundle);
    VANTIX_PROPERTY(texture);
}

void RegisterZavelEngineNetworkingWWWClasses() { RegisterManagedClass<ZavelEngine::WWW>(); }
