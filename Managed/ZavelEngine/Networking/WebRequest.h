// ZavelEngine.Experimental.Networking: scripts' HTTP requests. Each class is a handle wrapper over
// the engine's request or handler (its first field); the engine does the transfer.
#pragma once

#include <string>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine::Experimental::Networking
{
using FormFields = Vantix::Ref<System::Collections::Generic::Dictionary<Vantix::StringRef, Vantix::StringRef>>;

// Holds the body a request sends. The base class ignores a content type; a derived class supports
// one by overriding SetContentType.
struct UploadHandler : System::Object
{
    VANTIX_OBJECT(UploadHandler);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;

    void set_contentType(Vantix::StringRef value);
    VANTIX_VIRTUAL(void, SetContentType, (Vantix::StringRef)) {}
    void Dispose();
    void Finalize();
};

// Sends a byte array given at construction and forwards the content type to the engine.
struct UploadHandlerRaw : UploadHandler
{
    VANTIX_OBJECT(UploadHandlerRaw);
    // Makes no engine handler: InternalCreateRaw runs just in the constructor that takes data.
    UploadHandlerRaw() = default;
    explicit UploadHandlerRaw(Vantix::ArrayRef<uint8_t> data);
    VANTIX_OVERRIDE(void, SetContentType, (Vantix::StringRef value)) { InternalSetContentType(value); }
    void InternalSetContentType(Vantix::StringRef value);
};

// Receives a response. The public get_text and get_data call the virtuals GetText and GetData, so
// a derived class changes the result there.
struct DownloadHandler : System::Object
{
    VANTIX_OBJECT(DownloadHandler);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;

    Vantix::StringRef get_text();
    Vantix::ArrayRef<uint8_t> get_data();
    // Null here means that the base class holds no data; DecodeData turns it into an empty string.
    VANTIX_VIRTUAL(Vantix::ArrayRef<uint8_t>, GetData, ()) { return nullptr; }
    VANTIX_VIRTUAL(Vantix::StringRef, GetText, ()) { return DecodeData(); }
    Vantix::StringRef DecodeData();
    void Dispose();
    void Finalize();
};

// Leaves buffering to the engine and overrides both virtuals, so bytes and text are each asked of
// it directly.
struct DownloadHandlerBuffer : DownloadHandler
{
    VANTIX_OBJECT(DownloadHandlerBuffer);
    DownloadHandlerBuffer();
    VANTIX_OVERRIDE(Vantix::ArrayRef<uint8_t>, GetData, ()) { return InternalGetData(); }
    VANTIX_OVERRIDE(Vantix::StringRef, GetText, ()) { return InternalGetText(); }
    Vantix::ArrayRef<uint8_t> InternalGetData();
    Vantix::StringRef InternalGetText();
};

// The values from 0 to 3 are passed to the engine by set_method and must keep step with its verb
// table; another verb goes by name, without the value 4.
enum class ZavelWebRequestMethod : int32_t { Get = 0, Post = 1, Put = 2, Head = 3, Custom = 4 };

struct ZavelWebRequest : System::Object
{
    VANTIX_OBJECT(ZavelWebRequest);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;
    // Both flags start true, so Dispose also disposes the attached handlers; clear one before
    // Dispose to keep a handler in use beyond the request.
    VANTIX_FIELD(bool, ownsDownloadHandler) = true;
    VANTIX_FIELD(bool, ownsUploadHandler) = true;

    // Creates nothing in the engine; the constructors that take a URL do that before they set it.
    ZavelWebRequest() = default;
    ZavelWebRequest(Vantix::StringRef url, Vantix::StringRef method);
    ZavelWebRequest(Vantix::StringRef url, Vantix::StringRef method, Vantix::Ref<DownloadHandler> download, Vantix::Ref<UploadHandler> upload);

    static Vantix::Ref<ZavelWebRequest> CreateGet(Vantix::StringRef url);
    static Vantix::Ref<ZavelWebRequest> CreatePostForm(Vantix::StringRef url, FormFields form);
    // The pairs come out in the dictionary's iteration order, joined by '&'; a null form throws.
    static Vantix::ArrayRef<uint8_t> EncodeForm(FormFields form);

    void set_url(Vantix::StringRef value);
    void set_method(Vantix::StringRef value);
    void SetRequestHeader(Vantix::StringRef name, Vantix::StringRef value);
    Vantix::Ref<AsyncOperation> Begin();
    int64_t get_responseCode();
    bool get_isDone();
    bool get_isError();
    Vantix::Ref<UploadHandler> get_uploadHandler();
    void set_uploadHandler(Vantix::Ref<UploadHandler> handler);
    Vantix::Ref<DownloadHandler> get_downloadHandler();
    void set_downloadHandler(Vantix::Ref<DownloadHandler> handler);
    bool get_ownsDownloadHandler() const { return ownsDownloadHandler; }
    void set_ownsDownloadHandler(bool v) { ownsDownloadHandler = v; }
    bool get_ownsUploadHandler() const { return ownsUploadHandler; }
    void set_ownsUploadHandler(bool v) { ownsUploadHandler = v; }
    void Dispose();
    void Finalize();

    // The absolute form of a URL as the url setter sends it (a path or bare host name is taken
    // relative to the local base address).
    static std::string NormalizeUrl(const std::string& url);
    // Whether the header name and value pass the script-side checks.
    static bool IsHeaderNameLegal(const std::string& name);
    static bool IsHeaderValueLegal(const std::string& value);

private:
    // Releases just the engine's request; Dispose adds the owned handlers, Finalize does not.
    void InternalDestroy();
};
} // namespace ZavelEngine::Experimental::Networking

void RegisterZavelEngineNetworkingClasses();
