#include "Platform/Foundation/UrlConnection.h"

#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <strings.h>

namespace Foundation
{
const char* const kAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
const char* const kAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";

void EnsureCurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const std::string* FindHeader(const HeaderList& headers, const char* name)
{
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name) == 0)
            return &h.second;
    return nullptr;
}

void SetHeader(HeaderList& headers, const char* name, const std::string& value)
{
    for (auto& h : headers)
        if (strcasecmp(h.first.c_str(), name) == 0)
        {
            h.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

const char* LocalizedStringForStatusCode(int statusCode)
{
    switch (statusCode)
    {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 204: return "no content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 307: return "temporarily redirected";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 413: return "request too large";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    }
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    if (statusCode >= 500 && statusCode < 600) return "server error";
    return "unknown";
}

namespace
{
bool IsRedirectStatus(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

std::string Trim(const char* begin, const char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n'))
        --end;
    return std::string(begin, end);
}

// Digits only; anything else (or a value past int64) is "unknown".
int64_t ParseContentLength(const std::string* text)
{
    if (text == nullptr || text->empty())
        return -1;
    int64_t value = 0;
    for (char c : *text)
    {
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10)
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The value of one auth-param (quoted or a token) of a challenge, or nothing when it is absent;
// `quoted` tells which form it had. A quoted value that never ends reads as absent with
// `broken` set.
std::optional<std::string> ChallengeParameter(const std::string& text, const char* name, bool& quoted, bool& broken)
{
    size_t nameLength = strlen(name);
    size_t at = 0;
    while ((at = text.find('=', at)) != std::string::npos)
    {
        size_t end = at;
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t'))
            --end;
        size_t begin = end;
        while (begin > 0 && (isalnum(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '-' || text[begin - 1] == '_'))
            --begin;
        size_t valueAt = at + 1;
        while (valueAt < text.size() && (text[valueAt] == ' ' || text[valueAt] == '\t'))
            ++valueAt;
        // Skip over a quoted value so that a '=' inside it is not taken for another parameter.
        size_t next = valueAt;
        bool isQuoted = next < text.size() && text[next] == '"';
        std::string value;
        bool closed = true;
        if (isQuoted)
        {
            closed = false;
            for (++next; next < text.size(); ++next)
            {
                if (text[next] == '\\' && next + 1 < text.size())
                    value += text[++next];
                else if (text[next] == '"')
                {
                    closed = true;
                    ++next;
                    break;
                }
                else
                    value += text[next];
            }
        }
        else
        {
            while (next < text.size() && text[next] != ',' && text[next] != ' ' && text[next] != '\t')
                value += text[next++];
        }
        if (end - begin == nameLength && strncasecmp(text.c_str() + begin, name, nameLength) == 0)
        {
            quoted = isQuoted;
            broken = !closed;
            if (!closed)
                return std::nullopt;
            return value;
        }
        at = next > at ? next : at + 1;
    }
    return std::nullopt;
}

// The challenge of a 401 that the connection answers: Digest before Basic when a server offers
// both. A Digest challenge whose nonce is missing, empty, unquoted, unterminated, over-long or
// not printable text is malformed: `malformed` names what is wrong.
struct ParsedChallenge
{
    const char* method = nullptr; // null: no challenge we answer
    std::string realm;
    std::string malformed;
};

bool IsChallengeScheme(const std::string& value, const char* scheme)
{
    size_t n = strlen(scheme);
    return strncasecmp(value.c_str(), scheme, n) == 0 && (value.size() == n || value[n] == ' ' || value[n] == '\t');
}

ParsedChallenge FindChallenge(const HeaderList& headers)
{
    ParsedChallenge basic;
    for (const auto& h : headers)
    {
        if (strcasecmp(h.first.c_str(), "WWW-Authenticate") != 0)
            continue;
        bool quoted = false;
        bool broken = false;
        if (IsChallengeScheme(h.second, "Digest"))
        {
            ParsedChallenge digest;
            digest.method = kAuthenticationMethodHTTPDigest;
            std::string params = h.second.substr(6);
            if (std::optional<std::string> realm = ChallengeParameter(params, "realm", quoted, broken))
                digest.realm = *realm;
            std::optional<std::string> nonce = ChallengeParameter(params, "nonce", quoted, broken);
            if (!nonce)
                digest.malformed = broken ? "its nonce is not terminated" : "it has no nonce";
            else if (!quoted)
                digest.malformed = "its nonce is not a quoted string";
            else if (nonce->empty())
                digest.malformed = "its nonce is empty";
            else if (nonce->size() > 1024)
                digest.malformed = "its nonce is longer than 1024 characters";
            else
                for (char c : *nonce)
                    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e)
                    {
                        digest.malformed = "its nonce holds characters that are not printable";
                        break;
                    }
            return digest;
        }
        if (basic.method == nullptr && IsChallengeScheme(h.second, "Basic"))
        {
            basic.method = kAuthenticationMethodHTTPBasic;
            if (std::optional<std::string> realm = ChallengeParameter(h.second.substr(5), "realm", quoted, broken))
                basic.realm = *realm;
        }
    }
    return basic;
}

struct UrlParts
{
    std::string scheme, host;
    int port = 0;
    bool ok = false;
};

UrlParts ParseUrl(const std::string& url)
{
    UrlParts parts;
    CURLU* u = curl_url();
    if (u == nullptr)
        return parts;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK)
    {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK)
            parts.scheme = scheme;
        if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK)
            parts.host = host;
        if (curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            parts.port = atoi(port);
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
        parts.ok = !parts.scheme.empty();
    }
    curl_url_cleanup(u);
    return parts;
}

// The absolute URL of a Location value, resolved against the URL that answered with it.
std::string ResolveLocation(const std::string& base, const std::string& location)
{
    std::string result;
    CURLU* u = curl_url();
    if (u == nullptr)
        return result;
    char* text = nullptr;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK)
        result = text;
    curl_free(text);
    curl_url_cleanup(u);
    return result;
}

bool IsWebScheme(const std::string& scheme) { return strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0; }

URLError ErrorForCurlCode(CURLcode code, const char* detail)
{
    int platform;
    const char* text;
    switch (code)
    {
    case CURLE_UNSUPPORTED_PROTOCOL: platform = kURLErrorUnsupportedURL; text = "unsupported URL"; break;
    case CURLE_URL_MALFORMAT: platform = kURLErrorBadURL; text = "bad URL"; break;
    case CURLE_COULDNT_RESOLVE_HOST: platform = kURLErrorCannotFindHost; text = "A server with the specified hostname could not be found."; break;
    case CURLE_COULDNT_CONNECT: platform = kURLErrorCannotConnectToHost; text = "Could not connect to the server."; break;
    case CURLE_OPERATION_TIMEDOUT: platform = kURLErrorTimedOut; text = "The request timed out."; break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: platform = kURLErrorNetworkConnectionLost; text = "The network connection was lost."; break;
    case CURLE_SSL_CONNECT_ERROR: platform = kURLErrorSecureConnectionFailed; text = "An SSL error has occurred and a secure connection to the server cannot be made."; break;
    case CURLE_PEER_FAILED_VERIFICATION: platform = kURLErrorServerCertificateUntrusted; text = "The certificate for this server is invalid."; break;
    case CURLE_FILE_COULDNT_READ_FILE: platform = kURLErrorFileDoesNotExist; text = "The requested URL was not found on this server."; break;
    case CURLE_WEIRD_SERVER_REPLY: platform = kURLErrorBadServerResponse; text = "The server returned a bad response."; break;
    default: platform = kURLErrorResourceUnavailable; text = "The resource could not be loaded."; break;
    }
    URLError error{platform, text};
    if (detail != nullptr && detail[0] != '\0')
        error.description += std::string(" (") + detail + ")";
    return error;
}
}

// One request on the wire: its curl handle's callbacks and what the exchange decided.
struct URLConnection::Attempt
{
    enum Outcome
    {
        kNone,
        kFollow,              // send `next`
        kRetryWithCredential, // send the same request with `credential`
        kStop,                // the delegate stopped the connection: no further messages
        kFail,                // report `error`
    };

    struct Credential
    {
        std::string user;
        std::string password;
        const char* method; // the challenge's authentication method
    };

    URLConnection* owner = nullptr;
    URLRequest request;
    std::optional<Credential> credential;
    bool isHTTP = true;
    // Whether the request libcurl sent last carried credentials, and whether the response being
    // read is a 401 that libcurl answers itself (its body is not the connection's).
    bool sentAuthorization = false;
    bool interim = false;

    URLResponse response;
    bool responseDelivered = false;
    int64_t uploaded = 0;

    Outcome outcome = kNone;
    URLRequest next;
    URLError error;

    // Runs at the end of a response's header block; false ends the transfer.
    bool HeadersComplete()
    {
        URLConnectionDelegate* delegate = owner->m_Delegate;
        int status = response.statusCode;
        response.expectedContentLength = ParseContentLength(FindHeader(response.headers, "Content-Length"));
        const std::string* location = FindHeader(response.headers, "Location");
        if (IsRedirectStatus(status) && location != nullptr)
        {
            if (owner->m_Redirects >= kMaxRedirects)
            {
                outcome = kFail;
                error = {kURLErrorHTTPTooManyRedirects, "too many HTTP redirects"};
                return false;
            }
            URLRequest proposed = request;
            proposed.url = ResolveLocation(request.url, *location);
            UrlParts target = ParseUrl(proposed.url);
            // A server must not send the client to a local file or another protocol.
            if (!target.ok || !IsWebScheme(target.scheme))
            {
                outcome = kFail;
                error = {kURLErrorUnsupportedURL, "unsupported URL"};
                return false;
            }
            if (status == 303 || ((status == 301 || status == 302) && request.method == "POST"))
            {
                proposed.method = "GET";
                proposed.body.clear();
                std::erase_if(proposed.headers, [](const auto& h) {
                    return strcasecmp(h.first.c_str(), "Content-Length") == 0 || strcasecmp(h.first.c_str(), "Content-Type") == 0;
                });
            }
            ++owner->m_Redirects;
            std::optional<URLRequest> chosen = delegate->WillSendRequest(*owner, std::move(proposed), response);
            if (!chosen || owner->IsCancelled())
                outcome = kStop;
            else
            {
                outcome = kFollow;
                next = std::move(*chosen);
            }
            return false;
        }
        if (status == 401 && credential && credential->method == kAuthenticationMethodHTTPDigest && !sentAuthorization)
        {
            // libcurl answers a Digest challenge itself once it has the nonce: this 401 is the
            // round trip that brings it, not an answer to our credential.
            interim = true;
            return true;
        }
        if (status == 401)
        {
            ParsedChallenge parsed = FindChallenge(response.headers);
            if (!parsed.malformed.empty())
            {
                // Such a challenge cannot be answered; the connection fails as a cancelled one does.
                outcome = kFail;
                error = {kURLErrorUserCancelledAuthentication,
                         "The server's Digest authentication challenge is malformed: " + parsed.malformed + "."};
                return false;
            }
            if (parsed.method != nullptr)
            {
                UrlParts where = ParseUrl(request.url);
                AuthenticationChallenge challenge{parsed.method, parsed.realm, where.host, where.port,
                                                  owner->m_Challenges++};
                ChallengeAnswer answer = delegate->DidReceiveAuthenticationChallenge(*owner, challenge);
                if (owner->IsCancelled())
                {
                    outcome = kStop;
                    return false;
                }
                if (answer.disposition == ChallengeAnswer::kUseCredential)
                {
                    outcome = kRetryWithCredential;
                    credential = Credential{std::move(answer.user), std::move(answer.password), parsed.method};
                    return false;
                }
                if (answer.disposition == ChallengeAnswer::kCancel)
                {
                    outcome = kFail;
                    error = {kURLErrorUserCancelledAuthentication, "The operation couldn't be completed: authentication was cancelled."};
                    return false;
                }
            }
        }
        DeliverResponse();
        return !owner->IsCancelled();
    }

    void DeliverResponse()
    {
        responseDelivered = true;
        if (!isHTTP)
        {
            response = URLResponse();
            response.isHTTP = false;
        }
        response.url = request.url;
        if (!owner->IsCancelled())
            owner->m_Delegate->DidReceiveResponse(*owner, response);
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Attempt*>(user);
        size_t n = size * count;
        if (self->owner->IsCancelled())
            return 0;
        if (!self->isHTTP || self->outcome != kNone)
            return n;
        const char* end = data + n;
        if (n >= 5 && strncmp(data, "HTTP/", 5) == 0)
        {
            // A new status line: an interim 1xx answer before it is forgotten.
            self->response = URLResponse();
            self->interim = false;
            const char* space = static_cast<const char*>(memchr(data, ' ', n));
            self->response.statusCode = space != nullptr ? atoi(space + 1) : 0;
            return n;
        }
        if (n <= 2 && (data[0] == '\r' || data[0] == '\n'))
        {
            int status = self->response.statusCode;
            if (status >= 100 && status < 200)
                return n;
            return self->HeadersComplete() ? n : 0;
        }
        const char* colon = static_cast<const char*>(memchr(data, ':', n));
        if (colon != nullptr)
            self->response.headers.emplace_back(Trim(data, colon), Trim(colon + 1, end));
        return n;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Attempt*>(user);
        size_t n = size * count;
        if (self->owner->IsCancelled() || self->outcome != kNone)
            return 0;
        if (self->interim)
            return n;
        if (!self->responseDelivered)
            self->DeliverResponse();
        if (self->owner->IsCancelled())
            return 0;
        self->owner->m_Delegate->DidReceiveData(*self->owner, data, n);
        return self->owner->IsCancelled() ? 0 : n;
    }

    // Outgoing header blocks: whether libcurl has put credentials on the request.
    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        if (type != CURLINFO_HEADER_OUT)
            return 0;
        auto* self = static_cast<Attempt*>(user);
        static const char kField[] = "\nAuthorization:";
        const size_t fieldLength = sizeof(kField) - 1;
        self->sentAuthorization = false;
        for (size_t i = 0; i + fieldLength <= size; ++i)
            if (strncasecmp(data + i, kField, fieldLength) == 0)
            {
                self->sentAuthorization = true;
                break;
            }
        return 0;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow)
    {
        auto* self = static_cast<Attempt*>(user);
        if (self->owner->IsCancelled())
            return 1;
        if (uploadTotal > 0 && uploadNow > self->uploaded)
        {
            int64_t written = uploadNow - self->uploaded;
            self->uploaded = uploadNow;
            self->owner->m_Delegate->DidSendBodyData(*self->owner, written, uploadNow, uploadTotal);
        }
        return self->owner->IsCancelled() ? 1 : 0;
    }
};

namespace
{
// One easy and one multi handle per thread that runs connections, kept for its life: a worker
// that runs one request after another reuses the open connection and skips the set-up.
struct TransferHandles
{
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    TransferHandles()
    {
        easy = curl_easy_init();
        multi = curl_multi_init();
    }
    ~TransferHandles()
    {
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);
    }
    TransferHandles(const TransferHandles&) = delete;
    TransferHandles& operator=(const TransferHandles&) = delete;
};

TransferHandles& ThreadTransferHandles()
{
    thread_local TransferHandles handles;
    return handles;
}
}

URLConnection::URLConnection(URLRequest request, URLConnectionDelegate* delegate)
    : m_Request(std::move(request)), m_Delegate(delegate)
{
}

URLConnection::~URLConnection() = default;

void URLConnection::Cancel()
{
    m_Cancelled.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_WakeMutex);
    if (m_Multi != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(m_Multi));
}

void URLConnection::Run()
{
    EnsureCurlGlobalInit();
    Attempt attempt;
    attempt.owner = this;
    attempt.request = m_Request;
    UrlParts first = ParseUrl(m_Request.url);
    if (!first.ok || (!IsWebScheme(first.scheme) && strcasecmp(first.scheme.c_str(), "file") != 0))
    {
        if (!IsCancelled())
            m_Delegate->DidFail(*this, first.ok ? URLError{kURLErrorUnsupportedURL, "unsupported URL"} : URLError{kURLErrorBadURL, "bad URL"});
        return;
    }
    attempt.isHTTP = IsWebScheme(first.scheme);

    while (!IsCancelled())
    {
        PerformAttempt(attempt);
        if (IsCancelled())
            return;
        switch (attempt.outcome)
        {
        case Attempt::kFollow:
            attempt.request = std::move(attempt.next);
            attempt.credential.reset();
            break;
        case Attempt::kRetryWithCredential:
            break;
        case Attempt::kStop:
            return;
        case Attempt::kFail:
            m_Delegate->DidFail(*this, attempt.error);
            return;
        case Attempt::kNone:
            return;
        }
    }
}

void URLConnection::PerformAttempt(Attempt& attempt)
{
    ++m_Attempts;
    attempt.outcome = Attempt::kNone;
    attempt.response = URLResponse();
    attempt.responseDelivered = false;
    attempt.uploaded = 0;
    const URLRequest& request = attempt.request;

    TransferHandles& handles = ThreadTransferHandles();
    CURL* curl = handles.easy;
    CURLM* multi = handles.multi;
    if (curl == nullptr || multi == nullptr)
    {
        attempt.outcome = Attempt::kFail;
        attempt.error = {kURLErrorResourceUnavailable, "could not create the HTTP handle"};
        return;
    }

    struct curl_slist* list = nullptr;
    for (const auto& h : request.headers)
        list = curl_slist_append(list, (h.second.empty() ? h.first + ";" : h.first + ": " + h.second).c_str());
    // Bodies go out at once: no round trip for a 100-continue the server may never send.
    if (FindHeader(request.headers, "Expect") == nullptr)
        list = curl_slist_append(list, "Expect:");

    char errorText[CURL_ERROR_SIZE] = {};
    // A reused handle keeps its open connections and resolved names, nothing of the last request.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, attempt.isHTTP ? "http,https" : "file");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (request.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (request.method == "GET" && request.body.empty())
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    else
    {
        if (!request.body.empty())
        {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)request.body.size());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
        if (request.method != "POST" || request.body.empty())
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    attempt.sentAuthorization = false;
    attempt.interim = false;
    if (attempt.credential)
    {
        bool digest = attempt.credential->method == kAuthenticationMethodHTTPDigest;
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, digest ? (long)CURLAUTH_DIGEST : (long)CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Attempt::OnDebug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &attempt);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_USERNAME, attempt.credential->user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, attempt.credential->password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The platform's defaults: a request gives up after 60 s without progress.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Attempt::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Attempt::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &attempt);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Attempt::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &attempt);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    {
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        m_Multi = multi;
    }
    CURLcode result = CURLE_OK;
    if (!IsCancelled())
    {
        curl_multi_add_handle(multi, curl);
        int running = 1;
        while (!IsCancelled())
        {
            if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0)
                break;
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
                result = message->data.result;
        curl_multi_remove_handle(multi, curl);
    }
    {
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        m_Multi = nullptr;
    }
    // Nothing may point at this attempt's buffers once it returns.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);

    if (IsCancelled() || attempt.outcome != Attempt::kNone)
        return;
    if (result != CURLE_OK)
    {
        attempt.outcome = Attempt::kFail;
        attempt.error = ErrorForCurlCode(result, errorText);
        return;
    }
    if (!attempt.responseDelivered)
        attempt.DeliverResponse();
    if (!IsCancelled())
        m_Delegate->DidFinishLoading(*this);
}
}
