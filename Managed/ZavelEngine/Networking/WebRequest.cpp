/*
 * Carries scripts' HTTP requests to the engine: strings are checked and normalised here, then
 * passed on through internal calls. A request is created first, given its URL, method, headers and
 * handlers, and started with Begin; after that its state is polled through the getters. The upload
 * handler holds the bytes to send, the download handler gives back the bytes or text received.
 * Dispose releases the handlers the request owns and then the request. The end of the code
 * describes these classes to the runtime and registers them with the related networking classes.
 */
#include "Managed/ZavelEngine/Networking/WebRequest.h"
#include "Managed/ZavelEngine/Networking/NetworkTypes.h"
#include "Managed/ZavelEngine/Networking/Analytics.h"
#include "Managed/ZavelEngine/Networking/NetworkSession.h"

#include "Managed/ZavelEngine/Networking/CloudService.h"
#include "Managed/ZavelEngine/Networking/EngineJson.h"
#include "Managed/ZavelEngine/Networking/NetworkBitStream.h"
#include "Managed/ZavelEngine/Networking/WWW.h"

#include <algorithm>
#include <cctype>

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixUri.h"

using namespace Vantix;

namespace ZavelEngine::Experimental::Networking
{
namespace
{
// Relative URLs are taken against the local host, as a page served from it would be.
constexpr const char* kLocalBase = "http://localhost/";
constexpr const char* kFormMediaType = "application/x-www-form-urlencoded";

// Headers the transport sets itself or that a script must not forge.
constexpr const char* kRefusedHeaders[] = {
    "accept-charset", "access-control-request-headers", "access-control-request-method", "connection", "date",
    "dnt", "expect", "host", "keep-alive", "origin", "referer", "te", "trailer", "transfer-encoding", "upgrade",
    "via", "x-zavel-version", "content-length", "accept-encoding", "cookie", "cookie2", "user-agent",
};
// These and the names above are compared with a lower-cased header name, so an entry with a
// capital letter would never match.
constexpr const char* kRefusedPrefixes[] = {"sec-", "proxy-"};

std::string Utf8(const StringRef& s) { return s != nullptr ? s->ToUTF8() : std::string(); }
std::string Lower(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a signed char could give for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
// A host name written without a scheme: dotted labels, an optional port, then an optional path.
bool IsBareHost(const std::string& url)
{
    // Example: example.com:8080/a has the authority example.com:8080, the host example.com and two
    // labels, so it passes. With no slash or colon, find gives npos and substr keeps the whole
    // string.
    const size_t slash = url.find('/');
    const std::string authority = url.substr(0, slash);
    const size_t colon = authority.find(':');
    const std::string host = authority.substr(0, colon);
    if (colon != std::string::npos)
    {
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
    }
    size_t labels = 0;
    size_t start = 0;
    // The bound is inclusive so that an empty host, or one ending in a dot, gets one more pass and
    // fails on the empty label.
    while (start <= host.size())
    {
        size_t dot = host.find('.', start);
        if (dot == std::string::npos)
            dot = host.size();
        if (dot == start)
            return false;
        for (size_t i = start; i < dot; ++i)
            if (!std::isalnum(static_cast<unsigned char>(host[i])) && host[i] != '-')
                return false;
        ++labels;
        start = dot + 1;
    }
    // A single word such as readme has one label and is left to be resolved as a relative path.
    return labels >= 2;
}
std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}
} // namespace

// ---- handlers -------------------------------------------------------------------------------
void UploadHandler::Dispose() { VANTIX_ICALL(void (*)(UploadHandler*), "ZavelEngine.Experimental.Networking.UploadHandler::InternalDestroy()")(this); }
// The finalizer takes the same path as Dispose, so the engine's handler is also released for an
// object a script never disposed.
void UploadHandler::Finalize() { Dispose(); }
// Goes through the virtual SetContentType, which does nothing in the base class and reaches the
// engine in UploadHandlerRaw.
void UploadHandler::set_contentType(StringRef value) { SetContentType(value); }

UploadHandlerRaw::UploadHandlerRaw(ArrayRef<uint8_t> data)
{
    VANTIX_ICALL(void (*)(UploadHandler*, System::Array<uint8_t>*), "ZavelEngine.Experimental.Networking.UploadHandler::InternalCreateRaw(System.Byte[])")(
        this, data.Get());
}
void UploadHandlerRaw::InternalSetContentType(StringRef value)
{
    VANTIX_ICALL(void (*)(UploadHandler*, String*), "ZavelEngine.Experimental.Networking.UploadHandlerRaw::InternalSetContentType(System.String)")(
        this, value.Get());
}

// Decodes whatever the virtual GetData returns as UTF-8, so a derived handler that overrides just
// GetData gets text as well.
StringRef DownloadHandler::DecodeData()
{
    ArrayRef<uint8_t> data = GetData();
    // No data and zero bytes both give an empty string rather than null.
    if (data == nullptr || data->maxLength == 0)
        return String::Empty();
    return String::FromUTF8(reinterpret_cast<const char*>(data->Data()), static_cast<size_t>(data->maxLength));
}
void DownloadHandler::Dispose() { VANTIX_ICALL(void (*)(DownloadHandler*), "ZavelEngine.Experimental.Networking.DownloadHandler::InternalDestroy()")(this); }
void DownloadHandler::Finalize() { Dispose(); }
StringRef DownloadHandler::get_text() { return GetText(); }
ArrayRef<uint8_t> DownloadHandler::get_data() { return GetData(); }

DownloadHandlerBuffer::DownloadHandlerBuffer()
{
    VANTIX_ICALL(void (*)(DownloadHandler*), "ZavelEngine.Experimental.Networking.DownloadHandler::InternalCreateString()")(this);
}
ArrayRef<uint8_t> DownloadHandlerBuffer::InternalGetData()
{
    return ArrayRef<uint8_t>(
        VANTIX_ICALL(System::Array<uint8_t> * (*)(DownloadHandler*), "ZavelEngine.Experimental.Networking.DownloadHandlerBuffer::InternalGetData()")(this));
}
StringRef DownloadHandlerBuffer::InternalGetText()
{
    return StringRef(VANTIX_ICALL(String * (*)(DownloadHandler*), "ZavelEngine.Experimental.Networking.DownloadHandlerBuffer::InternalGetText()")(this));
}

// ---- the request ----------------------------------------------------------------------------
ZavelWebRequest::ZavelWebRequest(StringRef url, StringRef method)
{
    // Must come first: the url and method setters are calls on the engine's request, which this
    // line creates.
    VANTIX_ICALL(void (*)(ZavelWebRequest*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalCreate()")(this);
    set_url(url);
    set_method(method);
}
ZavelWebRequest::ZavelWebRequest(StringRef url, StringRef method, Ref<DownloadHandler> download, Ref<UploadHandler> upload)
    : ZavelWebRequest(url, method)
{
    // Either handler may be null, as when CreateGet passes no upload handler.
    set_downloadHandler(download);
    set_uploadHandler(upload);
}

Ref<ZavelWebRequest> ZavelWebRequest::CreateGet(StringRef url)
{
    Ref<DownloadHandler> buffer = New<DownloadHandlerBuffer>();
    return New<ZavelWebRequest>(url, Str("GET"), buffer, Ref<UploadHandler>());
}

Ref<ZavelWebRequest> ZavelWebRequest::CreatePostForm(StringRef url, FormFields form)
{
    // A null URL throws while the request is made; a null form throws later in EncodeForm, after
    // the request exists.
    Ref<ZavelWebRequest> request = New<ZavelWebRequest>(url, Str("POST"));
    Ref<UploadHandler> upload = New<UploadHandlerRaw>(EncodeForm(form));
    // The media type is set on the handler rather than with SetRequestHeader, before the handler
    // is attached.
    upload->set_contentType(Str(kFormMediaType));
    request->set_uploadHandler(upload);
    request->set_downloadHandler(New<DownloadHandlerBuffer>());
    return request;
}

ArrayRef<uint8_t> ZavelWebRequest::EncodeForm(FormFields form)
{
    if (form == nullptr)
        Throw<System::NullReferenceException>();
    std::string body;
    for (auto kv : *form)
    {
        // Each pair leaves at least its '=' in the body, so an empty body can only mean that this
        // is the first pair.
        if (!body.empty())
            body += '&';
        body += Utf8(System::Uri::EscapeDataString(kv.key));
        body += '=';
        body += Utf8(System::Uri::EscapeDataString(kv.value));
    }
    ArrayRef<uint8_t> bytes = System::Array<uint8_t>::New(static_cast<int64_t>(body.size()));
    std::copy(body.begin(), body.end(), bytes->Data());
    return bytes;
}

std::string ZavelWebRequest::NormalizeUrl(const std::string& url)
{
    const std::string scheme = "http";
    std::string value = url;
    // The double slash must be tested first, since such a URL also starts with a single slash and
    // would be sent to localhost.
    if (value.rfind("//", 0) == 0)
        value = scheme + ":" + value;
    else if (value.rfind("/", 0) == 0)
        value = scheme + "://localhost" + value;
    else if (IsBareHost(value))
        value = scheme + "://" + value;
    Ref<System::Uri> uri;
    if (!System::Uri::TryCreate(Str(value.c_str()), UriKind::Absolute, uri))
        uri = New<System::Uri>(New<System::Uri>(Str(kLocalBase)), Str(value.c_str()));
    return Utf8(uri->AbsoluteUri());
}

void ZavelWebRequest::set_url(StringRef value)
{
    if (value == nullptr)
        Throw<System::NullReferenceException>();
    StringRef absolute = Str(NormalizeUrl(value->ToUTF8()).c_str());
    VANTIX_ICALL(void (*)(ZavelWebRequest*, String*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalSetUrl(System.String)")(this, absolute.Get());
}

void ZavelWebRequest::set_method(StringRef value)
{
    if (String::IsNullOrEmpty(value.Get()))
        Throw<System::ArgumentException>("Cannot set a ZavelWebRequest's method to an empty or null string");
    const std::string verb = Upper(value->ToUTF8());
    // The order must follow ZavelWebRequestMethod, because the index is the value the engine
    // receives: put is upper-cased to PUT and sent as code 2.
    static const char* const kVerbs[] = {"GET", "POST", "PUT", "HEAD"};
    for (int32_t code = 0; code < 4; ++code)
        if (verb == kVerbs[code])
        {
            VANTIX_ICALL(void (*)(ZavelWebRequest*, int32_t),
                         "ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalSetMethod(ZavelEngine.Experimental.Networking.ZavelWebRequest/"
                         "ZavelWebRequestMethod)")(this, code);
            return;
        }
    // Other verbs, such as PATCH, go by name, in upper case.
    VANTIX_ICALL(void (*)(ZavelWebRequest*, String*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalSetCustomMethod(System.String)")(
        this, Str(verb.c_str()).Get());
}

bool ZavelWebRequest::IsHeaderNameLegal(const std::string& name)
{
    const std::string lower = Lower(name);
    // Bars control characters, the space (32) and DEL (127), none of which belongs in a header
    // name.
    for (unsigned char c : lower)
        if (c < 33 || c == 127)
            return false;
    // A name is refused by its start: Sec-Fetch-Mode becomes sec-fetch-mode and matches sec-.
    for (const char* prefix : kRefusedPrefixes)
        if (lower.rfind(prefix, 0) == 0)
            return false;
    // Whole names are compared, so Host is refused while Hostname passes.
    for (const char* refused : kRefusedHeaders)
        if (lower == refused)
            return false;
    return true;
}

bool ZavelWebRequest::IsHeaderValueLegal(const std::string& value)
{
    // Line breaks (13 and 10) fall under the bound, so a value cannot end its line and begin
    // another header; a tab is refused too, while a space passes.
    return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

void ZavelWebRequest::SetRequestHeader(StringRef name, StringRef value)
{
    // The null checks come before the legality checks, which call ToUTF8 on both strings. Nothing
    // reaches the engine until the four checks have passed.
    if (String::IsNullOrEmpty(name.Get()))
        Throw<System::ArgumentException>("Cannot set a request header with a null or empty name");
    if (String::IsNullOrEmpty(value.Get()))
        Throw<System::ArgumentException>("Cannot set a request header with a null or empty value");
    if (!IsHeaderNameLegal(name->ToUTF8()))
        Throw<System::ArgumentException>(("Cannot set request header " + name->ToUTF8() + ": the name is not allowed").c_str());
    if (!IsHeaderValueLegal(value->ToUTF8()))
        Throw<System::ArgumentException>("Cannot set a request header: the value holds forbidden characters");
    VANTIX_ICALL(void (*)(ZavelWebRequest*, String*, String*),
                 "ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalSetRequestHeader(System.String,System.String)")(this, name.Get(), value.Get());
}

Ref<AsyncOperation> ZavelWebRequest::Begin()
{
    return Wrap<AsyncOperation>(VANTIX_ICALL(RtObject * (*)(ZavelWebRequest*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalBegin()")(this));
}
int64_t ZavelWebRequest::get_responseCode()
{
    return VANTIX_ICALL(int64_t (*)(ZavelWebRequest*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::get_responseCode()")(this);
}
bool ZavelWebRequest::get_isDone()
{
    // The engine's boolean crosses the call as a 32-bit integer, so it is compared with zero
    // instead of being read as a C++ bool.
    return VANTIX_ICALL(int32_t (*)(ZavelWebRequest*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::get_isDone()")(this) != 0;
}
bool ZavelWebRequest::get_isError()
{
    return VANTIX_ICALL(int32_t (*)(ZavelWebRequest*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::get_isError()")(this) != 0;
}
Ref<UploadHandler> ZavelWebRequest::get_uploadHandler()
{
    return Wrap<UploadHandler>(VANTIX_ICALL(RtObject * (*)(ZavelWebRequest*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::get_uploadHandler()")(this));
}
void ZavelWebRequest::set_uploadHandler(Ref<UploadHandler> handler)
{
    VANTIX_ICALL(void (*)(ZavelWebRequest*, UploadHandler*),
                 "ZavelEngine.Experimental.Networking.ZavelWebRequest::set_uploadHandler(ZavelEngine.Experimental.Networking.UploadHandler)")(this, handler.Get());
}
Ref<DownloadHandler> ZavelWebRequest::get_downloadHandler()
{
    return Wrap<DownloadHandler>(VANTIX_ICALL(RtObject * (*)(ZavelWebRequest*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::get_downloadHandler()")(this));
}
void ZavelWebRequest::set_downloadHandler(Ref<DownloadHandler> handler)
{
    VANTIX_ICALL(void (*)(ZavelWebRequest*, DownloadHandler*),
                 "ZavelEngine.Experimental.Networking.ZavelWebRequest::set_downloadHandler(ZavelEngine.Experimental.Networking.DownloadHandler)")(this,
                                                                                                                                      handler.Get());
}

void ZavelWebRequest::InternalDestroy()
{
    VANTIX_ICALL(void (*)(ZavelWebRequest*), "ZavelEngine.Experimental.Networking.ZavelWebRequest::InternalDestroy()")(this);
}

// Handlers are fetched through the request, so they are disposed before InternalDestroy releases
// it. Clearing an owns flag leaves that handler for its other users to dispose.
void ZavelWebRequest::Dispose()
{
    if (ownsDownloadHandler)
    {
        Ref<DownloadHandler> download = get_downloadHandler();
        if (download != nullptr)
            download->Dispose();
    }
    if (ownsUploadHandler)
    {
        Ref<UploadHandler> upload = get_uploadHandler();
        if (upload != nullptr)
            upload->Dispose();
    }
    InternalDestroy();
}
// Unlike Dispose, it leaves the handlers alone whatever the owns flags say; they have finalizers
// of their own.
void ZavelWebRequest::Finalize() { InternalDestroy(); }
} // namespace ZavelEngine::Experimental::Networking

using namespace ZavelEngine::Experimental::Networking;
VANTIX_ENUM(ZavelWebRequestMethod, "ZavelEngine.dll", "ZavelEngine.Experimental.Networking", "ZavelWebRequest/ZavelWebRequestMethod", Get, Post, Put, Head, Custom);
VANTIX_DEFINE(UploadHandler, System::Object, "ZavelEngine.dll", "ZavelEngine.Experimental.Networking", "UploadHandler", kTypePublic) {}
VANTIX_DEFINE(UploadHandlerRaw, UploadHandler, "ZavelEngine.dll", "ZavelEngine.Experimental.Networking", "UploadHandlerRaw", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(DownloadHandler, System::Object, "ZavelEngine.dll", "ZavelEngine.Experimental.Networking", "DownloadHandler", kTypePublic) {}
VANTIX_DEFINE(DownloadHandlerBuffer, DownloadHandler, "ZavelEngine.dll", "ZavelEngine.Experimental.Networking", "DownloadHandlerBuffer",
              kTypePublic | kTypeSealed)
{
}
VANTIX_DEFINE(ZavelWebRequest, System::Object, "ZavelEngine.dll", "ZavelEngine.Experimental.Networking", "ZavelWebRequest", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(responseCode);
    VANTIX_PROPERTY(isDone);
    VANTIX_PROPERTY(isError);
}

// One call covers the classes above and the other networking groups, whose register functions are
// called in turn. Among the classes listed here, a base comes before the one derived from it.
void RegisterZavelEngineNetworkingClasses()
{
    RegisterManagedClass<UploadHandler>();
    RegisterManagedClass<UploadHandlerRaw>();
    RegisterManagedClass<DownloadHandler>();
    RegisterManagedClass<DownloadHandlerBuffer>();
    RegisterManagedClass<ZavelWebRequest>();
    RegisterZavelEngineNetworkingWWWClasses();
    RegisterZavelEngineJsonClasses();
    RegisterZavelEngineBitStreamClasses();
    RegisterZavelEngineLegacyNetworkingClasses();
    RegisterZavelEngineAnalyticsClasses();
    RegisterZavelEngineNetworkSessionClasses();
    RegisterZavelEngineCloudServiceClasses();
}
