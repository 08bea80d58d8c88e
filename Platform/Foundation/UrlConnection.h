// Stand-in for the platform's URL connection: one HTTP(S) exchange over libcurl, run on the
// calling thread, with every redirect and authentication challenge decided by a delegate and the
// response body handed over chunk by chunk as it arrives (no copy is kept).
//
// Redirects are never followed by libcurl: each 3xx with a Location goes to the delegate, which
// returns the request to send next or stops the connection. At most kMaxRedirects hops are sent;
// the next one fails the connection with kURLErrorHTTPTooManyRedirects.
//
// Server certificates are always checked by libcurl against the system's trust store; the
// delegate never sees a server-trust challenge. A 401 that asks for Digest or Basic credentials
// is a challenge (libcurl computes the answer); other schemes reach the delegate as ordinary
// responses. A Digest challenge with a malformed nonce fails the connection with
// kURLErrorUserCancelledAuthentication and a description that says what is wrong.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Foundation
{
// Header fields in the order they were given or received. Names compare without case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
const std::string* FindHeader(const HeaderList& headers, const char* name);
void SetHeader(HeaderList& headers, const char* name, const std::string& value);

// The platform's error codes for failed connections.
enum URLErrorCode : int
{
    kURLErrorCancelled = -999,
    kURLErrorBadURL = -1000,
    kURLErrorTimedOut = -1001,
    kURLErrorUnsupportedURL = -1002,
    kURLErrorCannotFindHost = -1003,
    kURLErrorCannotConnectToHost = -1004,
    kURLErrorNetworkConnectionLost = -1005,
    kURLErrorHTTPTooManyRedirects = -1007,
    kURLErrorResourceUnavailable = -1008,
    kURLErrorBadServerResponse = -1011,
    kURLErrorUserCancelledAuthentication = -1012,
    kURLErrorFileDoesNotExist = -1100,
    kURLErrorSecureConnectionFailed = -1200,
    kURLErrorServerCertificateUntrusted = -1202,
};

struct URLError
{
    int code = 0;
    std::string description;
};

struct URLRequest
{
    std::string url;
    std::string method = "GET";
    HeaderList headers;
    std::string body; // sent when not empty
};

struct URLResponse
{
    std::string url;
    // False for a non-HTTP scheme (a local file): it has no status or header fields.
    bool isHTTP = true;
    int statusCode = 0;
    HeaderList headers;
    // The announced body length; -1 when unknown.
    int64_t expectedContentLength = -1;
};

// The platform's lower-case reason phrase of an HTTP status ("not found"); a generic phrase for
// codes it does not know.
const char* LocalizedStringForStatusCode(int statusCode);

struct AuthenticationChallenge
{
    std::string authenticationMethod; // kAuthenticationMethodHTTPBasic or ...HTTPDigest
    std::string realm;
    std::string host;
    int port = 0;
    int previousFailureCount = 0;
};
extern const char* const kAuthenticationMethodHTTPBasic;
extern const char* const kAuthenticationMethodHTTPDigest;

struct ChallengeAnswer
{
    enum Disposition
    {
        kUseCredential,
        // Without a stored credential the platform goes on without one: the 401 is delivered.
        kPerformDefaultHandling,
        // Fails the connection with kURLErrorUserCancelledAuthentication.
        kCancel,
    };
    Disposition disposition = kPerformDefaultHandling;
    std::string user;
    std::string password;
};

class URLConnection;

// Every message arrives on the thread that runs the connection.
class URLConnectionDelegate
{
public:
    virtual ~URLConnectionDelegate() = default;
    // A redirect response: the request to send next (the proposed one follows it), or nothing to
    // stop here; a stopped connection sends no further messages.
    virtual std::optional<URLRequest> WillSendRequest(URLConnection& connection, URLRequest proposed,
                                                      const URLResponse& redirectResponse)
    {
        return proposed;
    }
    virtual ChallengeAnswer DidReceiveAuthenticationChallenge(URLConnection& connection, const AuthenticationChallenge& challenge)
    {
        return {};
    }
    virtual void DidReceiveResponse(URLConnection& connection, const URLResponse& response) {}
    virtual void DidReceiveData(URLConnection& connection, const char* bytes, size_t length) {}
    virtual void DidSendBodyData(URLConnection& connection, int64_t bytesWritten, int64_t totalBytesWritten,
                                 int64_t totalBytesExpectedToWrite)
    {
    }
    virtual void DidFail(URLConnection& connection, const URLError& error) {}
    virtual void DidFinishLoading(URLConnection& connection) {}
};

class URLConnection
{
public:
    static constexpr int kMaxRedirects = 32;

    // The delegate is not owned and must outlive Run.
    URLConnection(URLRequest request, URLConnectionDelegate* delegate);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    // Runs the whole exchange on the calling thread, redirects and challenges included; returns
    // once it has finished, failed or been cancelled. Call at most once.
    void Run();
    // Any thread, any time (before Run too): nothing more is sent and no further message is
    // delivered, apart from one that another thread is already starting. A running transfer is
    // woken and stops at once.
    void Cancel();
    bool IsCancelled() const { return m_Cancelled.load(std::memory_order_acquire); }

    const URLRequest& GetOriginalRequest() const { return m_Request; }
    // Requests sent so far, redirects and credential retries included.
    int GetAttemptCount() const { return m_Attempts; }

private:
    struct Attempt;
    friend struct Attempt;
    void PerformAttempt(Attempt& attempt);

    URLRequest m_Request;
    URLConnectionDelegate* m_Delegate;
    std::atomic<bool> m_Cancelled{false};
    // Guards m_Multi so that Cancel can wake a running transfer.
    std::mutex m_WakeMutex;
    void* m_Multi = nullptr;
    int m_Attempts = 0;
    int m_Redirects = 0;  // hops followed
    int m_Challenges = 0; // credential challenges met
};

// libcurl's process-wide set-up, once, for every user of libcurl in the program.
void EnsureCurlGlobalInit();
}
