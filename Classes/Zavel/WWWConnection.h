// The shell's HTTP transport under every engine web request. The engine's transport drives one
// connection delegate per request through the six WWWConnection functions and receives the
// response, the body, upload progress, errors and completion through the five transport
// callbacks, all of them on the connection's own worker thread.
//
// Ownership: WWWConnectionCreate hands the caller one reference, which WWWConnectionDestroy gives
// up. The worker holds another while the connection winds down, so the delegate can outlive
// Destroy; the engine's transport pointer is never called once Destroy has returned.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/UrlConnection.h"
#include "Runtime/Network/Web/WebTransport.h"

void SetWWWTransportCallbacks(const WWWTransportCallbacks& callbacks);
const WWWTransportCallbacks& GetWWWTransportCallbacks();
// Hands this connection to the engine's web requests and installs their transport callbacks;
// the shell's start-up hooks call it, before the engine starts.
void ConnectWebRequestsToShell();

// Builds an owned new request with the URL, the method and every header set; nothing else.
class ZavelWWWRequestDefaultProvider
{
public:
    static Foundation::URLRequest* AllocRequest(const char* method, const std::string& url, const Foundation::HeaderList& headers);
};

class ZavelWWWConnectionDelegate : private Foundation::URLConnectionDelegate
{
public:
    static ZavelWWWConnectionDelegate* NewDelegateWithURL(const std::string& url, void* udata);
    static ZavelWWWConnectionDelegate* NewDelegateWithCStringURL(const char* url, void* udata);
    static Foundation::URLRequest* NewRequestForHTTPMethod(const char* method, const std::string& url,
                                                           const Foundation::HeaderList& headers);

    // Stores the user and password of a URL and returns it rebuilt without them (the query and
    // fragment stay); a URL without user information comes back as given.
    std::string ExtractUserPassFromUrl(const std::string& url);
    // The decimal "Content-Length" text of a body length.
    static std::string ContentLengthText(uint32_t length);

    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Cancels the connection and drops the request; later callbacks reach nobody.
    void Cleanup();
    void SignalDone();

    const std::string& GetURL() const { return m_URL; }
    const std::string& GetUser() const { return m_User; }
    const std::string& GetPassword() const { return m_Password; }
    // The request that will be (or was being) sent; empty once the connection is done.
    std::optional<Foundation::URLRequest> GetRequestCopy() const;
    bool IsDone() const { return m_Done.load(std::memory_order_acquire); }
    int GetRetryCount() const { return m_RetryCount; }

protected:
    ZavelWWWConnectionDelegate(const std::string& url, void* udata);
    virtual ~ZavelWWWConnectionDelegate();
    // Subclasses may answer a challenge themselves; the base class declines.
    virtual std::optional<Foundation::ChallengeAnswer> HandleAuthenticationChallenge(const Foundation::AuthenticationChallenge& challenge)
    {
        return std::nullopt;
    }

private:
    friend void WWWConnectionStart(ZavelWWWConnectionDelegate*, const void*, uint32_t, bool);
    friend void WWWConnectionWait(ZavelWWWConnectionDelegate*);
    friend void WWWConnectionAbort(ZavelWWWConnectionDelegate*);
    friend void WWWConnectionDestroy(ZavelWWWConnectionDelegate*);
    friend ZavelWWWConnectionDelegate* WWWConnectionCreate(void*, const char*, const Foundation::HeaderList&, const char*);

    static void RunWorker(ZavelWWWConnectionDelegate* self);
    void CancelConnection();
    void HandleResponse(const Foundation::URLResponse& response);
    void Wait();

    // Foundation::URLConnectionDelegate, on the worker thread.
    std::optional<Foundation::URLRequest> WillSendRequest(Foundation::URLConnection&, Foundation::URLRequest proposed,
                                                          const Foundation::URLResponse& redirectResponse) override;
    Foundation::ChallengeAnswer DidReceiveAuthenticationChallenge(Foundation::URLConnection&,
                                                                  const Foundation::AuthenticationChallenge& challenge) override;
    void DidReceiveResponse(Foundation::URLConnection&, const Foundation::URLResponse& response) override;
    void DidReceiveData(Foundation::URLConnection&, const char* bytes, size_t length) override;
    void DidSendBodyData(Foundation::URLConnection&, int64_t, int64_t totalWritten, int64_t totalExpected) override;
    void DidFail(Foundation::URLConnection&, const Foundation::URLError& error) override;
    void DidFinishLoading(Foundation::URLConnection&) override;

    std::atomic<int> m_References{1};

    // Held while a callback runs, so Destroy waits for it and then clears m_UData; recursive
    // because the engine may end the connection from inside a callback.
    std::recursive_mutex m_CallbackMutex;
    void* m_UData;

    // Lock order: m_Mutex before the connection's own lock (Cancel); never the callback lock
    // inside it.
    mutable std::mutex m_Mutex;
    std::condition_variable m_Condition;
    std::unique_ptr<Foundation::URLRequest> m_Request; // null once done
    std::unique_ptr<Foundation::URLRequest> m_Outgoing; // started, not yet taken by the worker
    bool m_Destroyed = false;
    std::shared_ptr<Foundation::URLConnection> m_Connection;
    std::atomic<bool> m_Done{false};

    std::string m_URL;
    std::string m_User;
    std::string m_Password;
    bool m_HasPassword = false;

    // Worker thread only.
    std::string m_ResponseHeader;
    int64_t m_Status = 0;
    uint64_t m_EstimatedLength = 0;
    int m_RetryCount = 0;

    std::atomic<bool> m_ShouldAbort{false};
    std::atomic<bool> m_ManuallyHandleRedirect{false};
    std::atomic<bool> m_Started{false};
};

// Accepts every certificate the platform's standard check accepts, and no other: the transport
// never hands it a server-trust challenge, so it behaves as its base.
class ZavelWWWConnectionSelfSignedCertDelegate : public ZavelWWWConnectionDelegate
{
protected:
    using ZavelWWWConnectionDelegate::ZavelWWWConnectionDelegate;
};

ZavelWWWConnectionDelegate* WWWConnectionCreate(void* transport, const char* method, const Foundation::HeaderList& headers,
                                                const char* url);
// Sends the request on a worker thread. With manualRedirect the call returns only when the
// connection is done: finished, failed, aborted or stopped at a redirect it reported.
void WWWConnectionStart(ZavelWWWConnectionDelegate* connection, const void* body, uint32_t length, bool manualRedirect);
// Returns when the connection is done (at once when it already is).
void WWWConnectionWait(ZavelWWWConnectionDelegate* connection);
bool WWWConnectionIsDone(ZavelWWWConnectionDelegate* connection);
// Any thread. Before the start nothing is sent; after it the request goes out even when the
// worker has not taken it yet, and is cancelled unreported at its first response or data.
void WWWConnectionAbort(ZavelWWWConnectionDelegate* connection);
void WWWConnectionDestroy(ZavelWWWConnectionDelegate* connection);

// Waits until every worker has ended (shut-down and tests); false after the time-out.
bool WWWConnectionWaitForWorkers(double seconds);
// Runs on each worker before it takes its connection (null: none); tests hold workers with it.
void SetWWWConnectionWorkerGateForTests(std::function<void()> gate);
