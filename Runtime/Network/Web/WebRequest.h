// The engine's HTTP request: a script fills it in state 1, Begin queues its transfer on the
// web-request workers, and the transfer (redirects followed by hand) ends it in state 3 (done)
// or 4 (failed). The transport under it drives one shell connection per attempt.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"

#include "Runtime/Network/Web/WebRequestHandlers.h"
#include "Runtime/Network/Web/WebRequestHeaders.h"
#include "Runtime/Network/Web/WebTransport.h"

class ZavelWebRequestAsyncOperation;
class ZavelWebRequest;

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

// ---- the parts of a request ------------------------------------------------------------------

// The request's reference count: 1 at creation; the thread that brings it to zero deletes.
class AtomicRefCounter
{
public:
    void Retain() { m_Count.fetch_add(1, std::memory_order_relaxed); }
    // True when this call dropped the last reference.
    bool Release() { return m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    int Count() const { return m_Count.load(std::memory_order_acquire); }

private:
    std::atomic<int> m_Count{1};
};

// Redirects followed by hand: a limit (0: none) and the count so far.
class RedirectHelper
{
public:
    // Counts one redirect response: 18 once the count passes the limit, else 0.
    int OnRedirect();
    // 29 (and the old limit kept) below the count already reached.
    int SetRedirectLimit(uint32_t limit);
    uint32_t GetRedirectLimit() const { return m_Limit; }
    uint32_t GetRedirectCount() const { return m_Count; }

private:
    uint32_t m_Limit = 32;
    uint32_t m_Count = 0;
};

// One job on the web-request workers: a function and its data.
struct WebRequestJob
{
    void (*run)(void* data) = nullptr;
    void* data = nullptr;
};

// The fence of a request's transfer job on the web-request workers: scheduled by Begin,
// completed by the worker when the transfer has ended (state 3 or 4 set, before the job drops its
// reference). A waiter holds its own reference on the request.
class JobFenceHelper
{
public:
    void Schedule(const WebRequestJob& job);
    void Complete();
    bool IsScheduled() const { return m_State.load(std::memory_order_acquire) != kNone; }
    bool IsDone() const { return m_State.load(std::memory_order_acquire) == kDone; }
    // Waits for the transfer job; at once when none was scheduled.
    void Wait();

private:
    enum { kNone, kScheduled, kDone };
    std::atomic<int> m_State{kNone};
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
};

// The registry of live requests, the web-request workers and the "initialised" flag: one per
// process. Its lists have their own locks, since requests are made on the main thread and may
// go on a worker.
class ManagerHelper
{
public:
    static ManagerHelper& Get();

    void Register(ZavelWebRequest* request);
    void Unregister(ZavelWebRequest* request);
    size_t LiveCount();
    bool IsInitialized() const { return m_Initialised.load(); }

    // Runs the job on a worker: the one that went idle last, else the first to become free.
    void Enqueue(const WebRequestJob& job);
    // A finished transfer's completion, run by the main thread's next pass (resume true) or
    // dropped at shut-down (resume false); `run` owns a reference it releases. `publish` runs
    // under the queue's lock, so a main thread that sees its effect finds the completion queued.
    template<class Publish>
    void QueueMainThreadCompletion(bool (*run)(void* data, bool resume), void* data, Publish publish)
    {
        std::lock_guard<std::mutex> lock(m_CompletionsMutex);
        publish();
        m_Completions.push_back(Completion{run, data});
    }
    // Gives how many completions reached their operation.
    int RunMainThreadCompletions();

    void Initialize();
    void CreateJobQueue();
    void Shutdown();

private:
    struct IdleWorker;
    struct Completion
    {
        bool (*run)(void*, bool); // true when it reached an operation
        void* data;
    };
    void WorkerLoop();

    // Lock order: m_LiveMutex before any transport's lock (Shutdown aborts under it).
    std::mutex m_LiveMutex;
    std::list<ZavelWebRequest*> m_Live;

    std::mutex m_QueueMutex;
    std::deque<WebRequestJob> m_Queue;  // jobs no idle worker took
    std::vector<IdleWorker*> m_Idle;    // the most recently idle last
    bool m_Stopping = false;
    std::vector<std::thread> m_Workers;

    std::atomic<bool> m_Initialised{false};

    std::mutex m_CompletionsMutex;
    std::vector<Completion> m_Completions;
};

// ---- the request ------------------------------------------------------------------------------

// The request over its parts. Only the destructor is virtual: the platform layer and the
// concrete request add no behaviour the transfer would call through the base.
template<class Transport, class MutexPart, class RefCounter, class Redirect, class Response, class Download, class Upload,
         class Headers, class AsyncOperationPart, class JobFence, class Manager>
class ZavelWebRequestProto
{
public:
    ZavelWebRequestProto(const ZavelWebRequestProto&) = delete;
    ZavelWebRequestProto& operator=(const ZavelWebRequestProto&) = delete;

    void Retain() { m_RefCounterPart->Retain(); }
    // At zero aborts the transport and deletes the request, from whichever thread drops it.
    void Release();

    int Begin();
    int SetRequestHeader(const std::string& name, const std::string& value);
    int SetUploadHandler(Upload* handler);
    int SetDownloadHandler(Download* handler);
    // Refused (31) once sent; the URL, method and custom method change only in state 1.
    int SetUrl(const std::string& url);
    int SetMethod(int method);
    int SetCustomMethod(const std::string& method);
    int SetRedirectLimit(uint32_t limit) { return m_RedirectPart->SetRedirectLimit(limit); }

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
    Upload* GetUploadHandler() const { return m_Upload; }
    Download* GetDownloadHandler() const { return m_Download; }
    const Headers& GetRequestHeaders() const { return *m_HeadersPart; }
    Transport& GetTransport() { return *m_TransportPart; }
    uint32_t GetRedirectCount() const { return m_RedirectPart->GetRedirectCount(); }
    // Blocks until the transfer job has ended (at once when the request was never sent). The
    // caller holds a reference; not on the main thread while the transfer waits for it.
    void WaitForTransfer() { m_JobFence.Wait(); }

    // The transfer job, on a web-request worker.
    void RunTransfer();

    // Set by the operation's constructor and cleared by its destructor.
    void SetAsyncOperation(AsyncOperationPart* operation);
    AsyncOperationPart* GetAsyncOperation() const;

protected:
    ZavelWebRequestProto();
    virtual ~ZavelWebRequestProto();

private:
    int Prepare();
    int PerformAttempt();
    int FollowUp();
    void Finish();
    static void TransferJob(void* self);
    static bool RunCompletion(void* self, bool resume);

    // References to its parts.
    RefCounter* m_RefCounterPart;
    MutexPart* m_MutexPart;
    Transport* m_TransportPart;
    Redirect* m_RedirectPart;
    Headers* m_HeadersPart;

    std::vector<std::unique_ptr<Response>> m_Responses; // written by the job; read once done
    Download* m_Download = nullptr;
    Upload* m_Upload = nullptr;
    std::string m_Url;
    int m_Method = 0;
    std::string m_CustomMethod;
    std::atomic<int> m_Result{0};
    std::atomic<int> m_State{kWebRequestNew};
    AsyncOperationPart* m_AsyncOperation = nullptr; // under the mutex: the worker reads it in Finish
    Transport m_Transport;
    // Recursive; guards the response records and the operation's back pointer (the state is
    // atomic instead).
    mutable MutexPart m_Mutex;
    RefCounter m_References;
    Redirect m_Redirect;
    Headers m_Headers;
    JobFence m_JobFence;
};

// The request of this platform: the proto over the shell's HTTP transport.
class ZavelWebRequestiPhone
    : public ZavelWebRequestProto<TransportiPhone, Mutex, AtomicRefCounter, RedirectHelper, ResponseHelper, DownloadHandler,
                                  UploadHandler, HeaderHelper, ZavelWebRequestAsyncOperation, JobFenceHelper, ManagerHelper>
{
protected:
    ZavelWebRequestiPhone() = default;
    ~ZavelWebRequestiPhone() override = default;
};

extern template class ZavelWebRequestProto<TransportiPhone, Mutex, AtomicRefCounter, RedirectHelper, ResponseHelper, DownloadHandler,
                                           UploadHandler, HeaderHelper, ZavelWebRequestAsyncOperation, JobFenceHelper, ManagerHelper>;

// The concrete request: it is in the registry of live requests from construction to
// destruction.
class ZavelWebRequest final : public ZavelWebRequestiPhone
{
public:
    // Null (after logging) when the module is not initialised.
    static ZavelWebRequest* Create();

private:
    ZavelWebRequest();
    ~ZavelWebRequest() override;
};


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
