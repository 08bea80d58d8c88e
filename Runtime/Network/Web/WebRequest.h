// The engine's HTTP request: a script fills it in state 1, Begin queues its transfer on the
// web-request workers, and the transfer (redirects followed by hand) ends it in state 3 (done)
// or 4 (failed). The transport under it drives one shell connection per attempt.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Network/Web/WebRequestHandlers.h"
#include "Runtime/Network/Web/WebRequestHeaders.h"

class ZavelWWWConnectionDelegate;
class ZavelWebRequestAsyncOperation;

enum WebRequestState
{
    kWebRequestNew = 1,
    kWebRequestSent = 2,
    kWebRequestDone = 3,
    kWebRequestFailed = 4,
};

enum WebRequestError
{
    kWebErrorNone = 0,
    kWebErrorAborted = 17,
    kWebErrorRedirectLimitExceeded = 18,
    kWebErrorRedirectLimitInvalid = 29,
    kWebErrorNoRedirectLocation = 30,
    kWebErrorCannotModify = 31,
    kWebErrorHeaderName = 32,
    kWebErrorHeaderValue = 33,
    kWebErrorSystemHeader = 34,
    kWebErrorAlreadySent = 35,
};

// The message of an error code (2 to 37), or null.
const char* GetWebRequestErrorMessage(int code);
// "GET", "POST", "PUT", "HEAD", the custom text for 4, "unknown" otherwise.
const char* GetWebRequestVerb(int method, const std::string& customMethod);

extern const char* const kZavelVersionHeader;
extern const char* const kZavelVersionValue;

// The engine side of one shell connection; stays at a fixed address while a connection exists,
// since the shell calls back with it as user data.
class TransportiPhone
{
public:
    TransportiPhone() = default;
    ~TransportiPhone();
    TransportiPhone(const TransportiPhone&) = delete;
    TransportiPhone& operator=(const TransportiPhone&) = delete;

    int Start(const std::string& url, bool completeOnFinish, int method, const std::string& customMethod,
              const HeaderHelper* headers, UploadHandler* upload, DownloadHandler* download, ResponseHelper* response,
              bool wait);
    void Abort();
    bool IsConnectionDone();
    void WaitForConnection();
    void CloseConnection();
    int IsAborted() const { return m_Aborted.load(std::memory_order_acquire) ? kWebErrorAborted : 0; }
    int64_t GetStatusCode() const;
    // A copy of the current response record's headers, taken under the callbacks' lock.
    HeaderHelper CopyResponseHeaders() const;
    std::string GetErrorMessage() const;
    // The platform's (negative) code of a connection that failed in the last attempt, or 0.
    int64_t GetConnectionFailure() const;
    // The request error code of such a failure (7, 8, 14, 16, 22 or 2), or 0.
    int GetConnectionFailureError() const;

    // The shell's reports, on the connection thread.
    void OnError(int64_t code, const char* message);
    void OnResponse(int status, uint64_t expectedLength, const char* headerText);
    void OnData(const void* bytes, uint32_t length, uint32_t expectedLength);
    void OnFinished();
    void OnBodyBytesSent(uint64_t written);

private:
    // Guards the handler and response pointers and the connection handle against a connection
    // thread callback; recursive because an abort may come from inside a callback.
    mutable std::recursive_mutex m_Mutex;
    UploadHandler* m_Upload = nullptr;
    DownloadHandler* m_Download = nullptr;
    ResponseHelper* m_Response = nullptr;
    std::string m_ErrorMessage;
    int64_t m_ConnectionFailure = 0;
    ZavelWWWConnectionDelegate* m_Connection = nullptr;
    std::atomic<bool> m_Aborted{false};
    std::atomic<bool> m_CompleteOnFinish{false};
};

class ZavelWebRequest
{
public:
    // Null (after logging) when the module is not initialised.
    static ZavelWebRequest* Create();

    void Retain() { m_References.fetch_add(1, std::memory_order_relaxed); }
    // At zero aborts the transport and deletes the request, from whichever thread drops it.
    void Release();

    int Begin();
    int SetRequestHeader(const std::string& name, const std::string& value);
    int SetUploadHandler(UploadHandler* handler);
    int SetDownloadHandler(DownloadHandler* handler);
    // Refused (31) once sent; the URL, method and custom method change only in state 1.
    int SetUrl(const std::string& url);
    int SetMethod(int method);
    int SetCustomMethod(const std::string& method);
    int SetRedirectLimit(uint32_t limit);

    int GetState() const { return m_State.load(std::memory_order_acquire); }
    bool IsDone() const { int s = GetState(); return s == kWebRequestDone || s == kWebRequestFailed; }
    bool IsError() const { return GetState() == kWebRequestFailed; }
    int GetResult() const { return m_Result.load(std::memory_order_acquire); }
    // -1 until done; 0 without a response; else the last response's status.
    int64_t GetResponseCode() const;
    std::string GetResponseHeader(const std::string& name) const;
    size_t GetResponseCount() const;
    // The download handler's progress, or 0 before done and 1 after without one.
    float GetProgress() const;
    const std::string& GetUrl() const { return m_Url; }
    int GetMethod() const { return m_Method; }
    UploadHandler* GetUploadHandler() const { return m_Upload; }
    DownloadHandler* GetDownloadHandler() const { return m_Download; }
    const HeaderHelper& GetRequestHeaders() const { return m_Headers; }
    TransportiPhone& GetTransport() { return m_Transport; }
    uint32_t GetRedirectCount() const { return m_RedirectCount; }

    // The transfer job, on a web-request worker.
    void RunTransfer();

    // Set by the operation's constructor and cleared by its destructor.
    void SetAsyncOperation(ZavelWebRequestAsyncOperation* operation);
    ZavelWebRequestAsyncOperation* GetAsyncOperation();

private:
    ZavelWebRequest();
    ~ZavelWebRequest();
    int Prepare();
    int PerformAttempt();
    int FollowUp();
    void Finish();
    bool HasAsyncOperation();

    std::vector<std::unique_ptr<ResponseHelper>> m_Responses; // written by the job; read once done
    mutable std::mutex m_ResponsesMutex;
    DownloadHandler* m_Download = nullptr;
    UploadHandler* m_Upload = nullptr;
    std::string m_Url;
    int m_Method = 0;
    std::string m_CustomMethod;
    std::atomic<int> m_Result{0};
    std::atomic<int> m_State{kWebRequestNew};
    TransportiPhone m_Transport;
    std::atomic<int> m_References{1};
    uint32_t m_RedirectLimit = 32;
    uint32_t m_RedirectCount = 0;
    HeaderHelper m_Headers;
    std::mutex m_OperationMutex; // guards the back pointer against Finish on the worker
    ZavelWebRequestAsyncOperation* m_AsyncOperation = nullptr;
};

// The shell's connection operations, handed over by the program (the shell) at start-up.
struct WebShellConnectionOps
{
    ZavelWWWConnectionDelegate* (*create)(void* transport, const char* method, const std::vector<std::pair<std::string, std::string>>& headers,
                                          const char* url) = nullptr;
    void (*start)(ZavelWWWConnectionDelegate*, const void* body, uint32_t length, bool manualRedirect) = nullptr;
    void (*wait)(ZavelWWWConnectionDelegate*) = nullptr;
    bool (*isDone)(ZavelWWWConnectionDelegate*) = nullptr;
    void (*abort)(ZavelWWWConnectionDelegate*) = nullptr;
    void (*destroy)(ZavelWWWConnectionDelegate*) = nullptr;
};
struct WWWTransportCallbacks;

// A new request (state 1, GET, one reference, redirect limit 32); null after logging when the
// module is not initialised.
ZavelWebRequest* CreateWebRequest();

namespace WebRequestModule
{
// Start-up: creates the web-request workers and lets requests be created.
void Initialize();
// The web-request workers, unless they exist.
void CreateJobQueue();
// Aborts transfers in flight, joins the workers and refuses new requests.
void Shutdown();
bool IsInitialized();
// Stores the shell's connection operations and installs the engine's transport callbacks
// through the shell's setter. Called by the program at start-up (and by tests).
void ConnectShell(const WebShellConnectionOps& ops, void (*setCallbacks)(const WWWTransportCallbacks&));
// The engine's five transport callbacks.
const WWWTransportCallbacks& TransportCallbacks();
// Live requests (tests and shut-down).
size_t LiveRequestCount();
}

#include "Runtime/Loading/AsyncOperation.h"

// What a script waits on after sending: done once the request is, its progress the download
// handler's. It holds a reference on the request for its whole life.
class ZavelWebRequestAsyncOperation : public AsyncOperation
{
public:
    explicit ZavelWebRequestAsyncOperation(ZavelWebRequest* request);
    bool IsDone() override { return m_Request->IsDone(); }
    float GetProgress() override;
    ZavelWebRequest* GetRequest() const { return m_Request; }

protected:
    ~ZavelWebRequestAsyncOperation() override;

private:
    ZavelWebRequest* m_Request;
};

namespace WebRequestModule
{
// Main thread, once per frame: resumes the coroutines waiting on requests that finished since
// the last call; gives how many operations it reached. Workers only queue these, so they never wait on the main thread.
int RunMainThreadCompletions();
}
