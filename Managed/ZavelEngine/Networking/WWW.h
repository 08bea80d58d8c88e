// ZavelEngine.WWW: the older one-call download. A handle wrapper over the engine's download,
// which starts when the object is made.
#pragma once

#include <string>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
struct AssetBundle;
struct Hash128;
struct TextEncoding;
struct Texture2D;
struct WebForm;
using HeaderDictionary = Vantix::Ref<System::Collections::Generic::Dictionary<Vantix::StringRef, Vantix::StringRef>>;

struct WWW : System::Object
{
    VANTIX_OBJECT(WWW);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;

    WWW() = default;
    explicit WWW(Vantix::StringRef url);
    WWW(Vantix::StringRef url, Vantix::ArrayRef<uint8_t> body, HeaderDictionary headers = nullptr);
    // A POST of the form's body with its content type.
    WWW(Vantix::StringRef url, Vantix::Ref<WebForm> form);
    // An asset bundle through the download cache, keyed by the URL and the version hash.
    WWW(Vantix::StringRef url, Hash128 hash, uint32_t crc);

    // The cached form with the hash whose last 32-bit word is the version.
    static Vantix::Ref<WWW> CreateCached(Vantix::StringRef url, int32_t version, uint32_t crc = 0);
    static Vantix::Ref<WWW> LoadFromCacheOrDownload(Vantix::StringRef url, int32_t version, uint32_t crc = 0);
    static Vantix::Ref<WWW> LoadFromCacheOrDownload(Vantix::StringRef url, Hash128 hash, uint32_t crc = 0);

    void Dispose();
    void Finalize();
    bool get_isDone();
    float get_progress();
    Vantix::StringRef get_error();
    Vantix::ArrayRef<uint8_t> get_bytes();
    // Null until the download is complete; then waits for its end and gives the bundle it
    // carried, or null when it carried none.
    Vantix::Ref<AssetBundle> get_assetBundle();
    // A new texture decoded from the bytes; before the download is complete, or for bytes that
    // are no image, it holds the loader's placeholder. Null for a cached download.
    Vantix::Ref<Texture2D> get_texture();
    Vantix::Ref<Texture2D> get_textureNonReadable();
    // Both raise ZavelException before the download is done.
    Vantix::StringRef get_text();
    HeaderDictionary get_responseHeaders();

    static Vantix::ArrayRef<Vantix::StringRef> FlattenHeaders(HeaderDictionary headers);
    static HeaderDictionary ParseHeaderText(Vantix::StringRef text);
    // Form escaping over the text's UTF-8 bytes: a space as '+', unreserved bytes as they are,
    // the rest as %XX. Null stays null.
    static Vantix::StringRef PercentEscape(Vantix::StringRef text);
    // The same over the text's bytes in `encoding`; a null encoding gives null.
    static Vantix::StringRef PercentEscape(Vantix::StringRef text, Vantix::Ref<TextEncoding> encoding);
    static std::string EscapeBytes(const uint8_t* data, size_t size);
    // The character set a Content-Type value names, or empty.
    static std::string CharsetOf(const std::string& contentType);

private:
    Vantix::Ref<Texture2D> GetTexture(bool markNonReadable);
    void InitWWW(Vantix::StringRef url, Vantix::ArrayRef<uint8_t> body, Vantix::ArrayRef<Vantix::StringRef> headers);
};
} // namespace ZavelEngine

void RegisterZavelEngineNetworkingWWWClasses();
