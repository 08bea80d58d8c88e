#include "Runtime/Network/Web/WebRequest.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Runtime/Core/Log/LogReport.h"

const char* const kZavelVersionHeader = "X-Zavel-Version";
const char* const kZavelVersionValue = "5.3.4f1";

namespace
{
const char* const kErrorMessages[] = {
    "Unknown Error", "Backend Initialization Error", "Unsupported Protocol", "Malformed URL", "Cannot resolve proxy",
    "Cannot resolve destination host", "Cannot connect to destination host", "Access denied",
    "Generic/unknown HTTP error", "Unable to write data", "Unable to read data", "Out of memory", "Request timeout",
    "Error during HTTP POST transmission", "Unable to complete SSL connection", "Request aborted",
    "Redirect limit exceeded", "Received no data in response", "Destination host does not support SSL",
    "Failed to transmit data", "Failed to receive data", "Destination host has an erroneous SSL certificate",
    "Unable to load SSL Cipher for verification", "SSL CA certificate error", "Unrecognized content-encoding",
    "Login failed", "SSL shutdown failed", "Redirect limit is invalid",
    "Encountered invalid redirect (missing Location header?)", "Cannot modify request at this time",
    "Header name contains invalid characters", "Header value contains invalid characters",
    "Cannot override system-specified headers", "Request already transmitted", "Invalid HTTP Method",
    "Not implemented",
};

const int kWorkerCount = 16;

// A worker waiting for a request, woken with one in hand.
struct IdleWorker
{
    std::condition_variable wake;
    ZavelWebRequest* job = nullptr;
};

// The web-request workers and the registry of live requests.
struct WebModuleState
{
    // Lock order: liveMutex before any transport's lock (Shutdown aborts under it).
    std::mutex liveMutex;
    std::list<ZavelWebRequest*> live;

    std::mutex queueMutex;
    std::deque<ZavelWebRequest*> queue; // requests no idle worker took
    std::vector<IdleWorker*> idle;      // the most recently idle last
    bool stopping = false;
    std::vector<std::thread> workers;

    std::atomic<bool> initialised{false};

    std::mutex shellMutex;
    WebShellConnectionOps shell;

    std::mutex completionsMutex;
    std::vector<ZavelWebRequest*> completions; // each holds a reference on its request
};

WebModuleState& State()
{
    static WebModuleState* state = new WebModuleState; // lives to process exit: workers may outlast statics
    return *state;
}

WebShellConnectionOps Shell()
{
    std::lock_guard<std::mutex> lock(State().shellMutex);
    return State().shell;
}

// A request goes to the worker that went idle last: its thread and its transfer handles are
// warm, while a cold one pays their set-up again (most of a small request's time).
void WorkerLoop()
{
    pthread_setname_np(pthread_self(), "Worker Thread");
    WebModuleState& s = State();
    IdleWorker self;
    for (;;)
    {
        ZavelWebRequest* request = nullptr;
        {
            std::unique_lock<std::mutex> lock(s.queueMutex);
            if (!s.queue.empty())
            {
                request = s.queue.front();
                s.queue.pop_front();
            }
            else
            {
                if (s.stopping)
                    return;
                s.idle.push_back(&self);
                self.wake.wait(lock, [&] { return self.job != nullptr || s.stopping; });
                request = self.job;
                self.job = nullptr;
                if (request == nullptr)
                {
                    // Stopping: leave the idle list, then run what is still queued.
                    s.idle.erase(std::remove(s.idle.begin(), s.idle.end(), &self), s.idle.end());
                    continue;
                }
            }
        }
        request->RunTransfer();
    }
}

void Enqueue(ZavelWebRequest* request)
{
    WebModuleState& s = State();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    if (s.idle.empty())
    {
        s.queue.push_back(request);
        return;
    }
    // Woken under the lock: the worker cannot leave (and its record go) before this returns.
    IdleWorker* worker = s.idle.back();
    s.idle.pop_back();
    worker->job = request;
    worker->wake.notify_one();
}

TransportiPhone* AsTransport(void* transport) { return static_cast<TransportiPhone*>(transport); }

void WWWTransportOnResponse(void* t, int status, uint64_t expected, const char* headers) { AsTransport(t)->OnResponse(status, expected, headers); }
void WWWTransportOnError(void* t, int code, const char* message) { AsTransport(t)->OnError(code, message); }
void WWWTransportOnData(void* t, const void* bytes, uint32_t length, uint32_t expected) { AsTransport(t)->OnData(bytes, length, expected); }
void WWWTransportOnFinished(void* t) { AsTransport(t)->OnFinished(); }
void WWWTransportOnBodyBytesSent(void* t, uint64_t sent, uint64_t) { AsTransport(t)->OnBodyBytesSent(sent); }
}

const char* GetWebRequestErrorMessage(int code)
{
    if (code < 2 || code > 37)
        return nullptr;
    return kErrorMessages[code - 2];
}

const char* GetWebRequestVerb(int method, const std::string& customMethod)
{
    switch (method)
    {
        case 0: return "GET";
        case 1: return "POST";
        case 2: return "PUT";
        case 3: return "HEAD";
        case 4: return customMethod.c_str();
        default: return "unknown";
    }
}

// ---- transport --------------------------------------------------------------------------------

TransportiPhone::~TransportiPhone()
{
    CloseConnection();
}

int TransportiPhone::Start(const std::string& url, bool completeOnFinish, int method, const std::string& customMethod,
                           const HeaderHelper* headers, UploadHandler* upload, DownloadHandler* download,
                           ResponseHelper* response, bool wait)
{
    if (m_Aborted.load(std::memory_order_acquire))
        return kWebErrorAborted;
    WebShellConnectionOps shell = Shell();
    Foundation::HeaderList list;
    if (headers != nullptr)
        for (const auto& [name, value] : headers->Entries())
            list.emplace_back(name, value);

    // Read the whole body before the connection exists, so an unreadable body sends nothing.
    std::vector<uint8_t> body;
    if (upload != nullptr)
    {
        uint64_t remaining = upload->BytesRemaining();
        if (remaining > UINT32_MAX)
            return kWebErrorAborted; // the shell takes a 32-bit length
        body.resize(static_cast<size_t>(remaining));
        size_t filled = 0;
        while (filled < body.size())
        {
            int64_t got = upload->Read(body.data() + filled, 1, body.size() - filled);
            if (got < 0)
                return kWebErrorAborted;
            if (got == 0)
                break;
            filled += static_cast<size_t>(got);
        }
        body.resize(filled);
    }

    // The previous hop's connection goes first, outside the lock: its destroy waits out a late
    // callback, which would take the lock.
    CloseConnection();
    ZavelWWWConnectionDelegate* connection = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (m_Aborted.load(std::memory_order_acquire))
            return kWebErrorAborted;
        m_Upload = upload;
        m_Download = download;
        m_Response = response;
        m_ConnectionFailure = 0;
        m_CompleteOnFinish.store(completeOnFinish && download != nullptr, std::memory_order_release);
        if (shell.create == nullptr)
        {
            m_ErrorMessage = "No HTTP transport is connected";
            return 3;
        }
        m_Connection = shell.create(this, GetWebRequestVerb(method, customMethod), list, url.c_str());
        connection = m_Connection;
    }
    shell.start(connection, body.empty() ? nullptr : body.data(), static_cast<uint32_t>(body.size()), wait);
    return 0;
}

// The flag is set even without a connection: an abort that lands before the first attempt or
// between redirect hops must still stop the transfer (shut-down relies on it).
void TransportiPhone::Abort()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Aborted.store(true, std::memory_order_release);
    WebShellConnectionOps shell = Shell();
    if (m_Connection != nullptr && shell.abort != nullptr)
        shell.abort(m_Connection);
}

bool TransportiPhone::IsConnectionDone()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    WebShellConnectionOps shell = Shell();
    return m_Connection == nullptr || shell.isDone == nullptr || shell.isDone(m_Connection);
}

void TransportiPhone::WaitForConnection()
{
    ZavelWWWConnectionDelegate* connection;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        connection = m_Connection;
    }
    WebShellConnectionOps shell = Shell();
    if (connection != nullptr && shell.wait != nullptr)
        shell.wait(connection);
}

void TransportiPhone::CloseConnection()
{
    // The shell's destroy waits out a callback in progress and stops later ones, so it must
    // not run under our lock (a callback takes it).
    ZavelWWWConnectionDelegate* connection;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        connection = m_Connection;
        m_Connection = nullptr;
    }
    WebShellConnectionOps shell = Shell();
    if (connection != nullptr && shell.destroy != nullptr)
        shell.destroy(connection);
}

int64_t TransportiPhone::GetStatusCode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Response != nullptr ? m_Response->status.GetCode() : -1;
}

HeaderHelper TransportiPhone::CopyResponseHeaders() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Response != nullptr ? m_Response->headers : HeaderHelper();
}

std::string TransportiPhone::GetErrorMessage() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_ErrorMessage;
}

int64_t TransportiPhone::GetConnectionFailure() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_ConnectionFailure;
}

int TransportiPhone::GetConnectionFailureError() const
{
    switch (GetConnectionFailure())
    {
        case 0: return 0;
        case -1001: return 14; // timed out
        case -1003: return 7;  // host not found
        case -1004: case -1009: return 8; // cannot connect, no network
        case -1005: return 22; // connection lost
        case -1200: case -1201: case -1202: case -1203: case -1204: case -1205: case -1206: return 16;
        default: return 2;
    }
}

void TransportiPhone::OnError(int64_t code, const char* message)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // A failed connection (a negative platform code) is kept apart from the response status:
    // the request then fails with status 0, which callers read as "retry, no answer".
    if (code < 0)
        m_ConnectionFailure = code;
    else if (m_Response != nullptr)
        m_Response->status.SetCode(code);
    if (message != nullptr)
        m_ErrorMessage = message;
}

void TransportiPhone::OnResponse(int status, uint64_t expectedLength, const char* headerText)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Response != nullptr)
    {
        m_Response->status.SetCode(status);
        m_Response->headers.ParseBlock(headerText);
    }
    uint32_t low = static_cast<uint32_t>(expectedLength);
    if (low != 0 && m_Download != nullptr)
        m_Download->OnContentLength(low);
}

void TransportiPhone::OnData(const void* bytes, uint32_t length, uint32_t expectedLength)
{
    if (m_Aborted.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    int64_t status = m_Response != nullptr ? m_Response->status.GetCode() : -1;
    if (StatusHelper::IsRedirectCode(status))
        return;
    if (m_Download != nullptr)
    {
        if (expectedLength != 0)
            m_Download->OnContentLength(expectedLength);
        m_Download->ReceiveData(bytes, length);
    }
}

void TransportiPhone::OnFinished()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_CompleteOnFinish.exchange(false, std::memory_order_acq_rel) && m_Download != nullptr)
        m_Download->Complete();
    m_Download = nullptr;
}

void TransportiPhone::OnBodyBytesSent(uint64_t written)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Upload != nullptr)
        m_Upload->OnBytesSent(static_cast<uint32_t>(written));
}

// ---- request ----------------------------------------------------------------------------------

ZavelWebRequest* CreateWebRequest()
{
    return ZavelWebRequest::Create();
}

ZavelWebRequest* ZavelWebRequest::Create()
{
    if (!WebRequestModule::IsInitialized())
    {
        ErrorString("Cannot create web request without initializing the system");
        return nullptr;
    }
    return new ZavelWebRequest();
}

ZavelWebRequest::ZavelWebRequest()
{
    std::lock_guard<std::mutex> lock(State().liveMutex);
    State().live.push_back(this);
}

ZavelWebRequest::~ZavelWebRequest()
{
    {
        std::lock_guard<std::mutex> lock(State().liveMutex);
        State().live.remove(this);
    }
    m_Transport.CloseConnection();
    if (m_Upload != nullptr)
        m_Upload->Release();
    if (m_Download != nullptr)
        m_Download->Release();
}

void ZavelWebRequest::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        m_Transport.Abort();
        delete this;
    }
}

int ZavelWebRequest::Begin()
{
    int expected = kWebRequestNew;
    if (!m_State.compare_exchange_strong(expected, kWebRequestSent, std::memory_order_acq_rel))
        return kWebErrorAlreadySent;
    Retain(); // the transfer job's reference
    Enqueue(this);
    return 0;
}

int ZavelWebRequest::SetRequestHeader(const std::string& name, const std::string& value)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    return m_Headers.SetChecked(name, value);
}

int ZavelWebRequest::SetUploadHandler(UploadHandler* handler)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    if (handler != nullptr)
        handler->Retain();
    if (m_Upload != nullptr)
        m_Upload->Release();
    m_Upload = handler;
    return 0;
}

int ZavelWebRequest::SetDownloadHandler(DownloadHandler* handler)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    if (handler != nullptr)
        handler->Retain();
    if (m_Download != nullptr)
        m_Download->Release();
    m_Download = handler;
    return 0;
}

int ZavelWebRequest::SetUrl(const std::string& url)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    m_Url = url;
    return 0;
}

int ZavelWebRequest::SetMethod(int method)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    m_Method = method;
    m_CustomMethod.clear();
    return 0;
}

int ZavelWebRequest::SetCustomMethod(const std::string& method)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    m_Method = 4;
    m_CustomMethod = method;
    return 0;
}

int ZavelWebRequest::SetRedirectLimit(uint32_t limit)
{
    if (limit < m_RedirectCount)
        return kWebErrorRedirectLimitInvalid;
    m_RedirectLimit = limit;
    return 0;
}

int64_t ZavelWebRequest::GetResponseCode() const
{
    if (!IsDone())
        return -1;
    std::lock_guard<std::mutex> lock(m_ResponsesMutex);
    return m_Responses.empty() ? 0 : m_Responses.back()->status.GetCode();
}

std::string ZavelWebRequest::GetResponseHeader(const std::string& name) const
{
    if (!IsDone())
        return std::string();
    std::lock_guard<std::mutex> lock(m_ResponsesMutex);
    if (m_Responses.empty())
        return std::string();
    const std::string* value = m_Responses.back()->headers.Find(name);
    return value != nullptr ? *value : std::string();
}

size_t ZavelWebRequest::GetResponseCount() const
{
    std::lock_guard<std::mutex> lock(m_ResponsesMutex);
    return m_Responses.size();
}

float ZavelWebRequest::GetProgress() const
{
    if (m_Download != nullptr)
        return m_Download->GetProgress();
    return IsDone() ? 1.0f : 0.0f;
}

int ZavelWebRequest::Prepare()
{
    if (m_Upload != nullptr)
    {
        m_Upload->Rewind();
        if (m_Headers.Find("Content-Type") == nullptr)
        {
            const std::string& type = m_Upload->GetContentType();
            m_Headers.SetChecked("Content-Type", type.empty() ? "application/octet-stream" : type);
        }
    }
    m_Headers.SetUnchecked(kZavelVersionHeader, kZavelVersionValue);
    if (m_Download != nullptr)
    {
        int code = m_Download->Prepare();
        if (code != 0)
            return code;
    }
    return m_Transport.IsAborted();
}

int ZavelWebRequest::PerformAttempt()
{
    if (m_Upload != nullptr)
        m_Upload->Rewind();
    ResponseHelper* record;
    {
        std::lock_guard<std::mutex> lock(m_ResponsesMutex);
        m_Responses.push_back(std::make_unique<ResponseHelper>());
        record = m_Responses.back().get();
    }
    return m_Transport.Start(m_Url, false, m_Method, m_CustomMethod, &m_Headers, m_Upload, m_Download, record, true);
}

int ZavelWebRequest::FollowUp()
{
    ResponseHelper* record;
    {
        std::lock_guard<std::mutex> lock(m_ResponsesMutex);
        record = m_Responses.back().get();
    }
    // The connection is done (the shell returned from a waiting start), so the record is settled.
    if (!record->status.IsRedirect())
        return 0;
    ++m_RedirectCount;
    if (m_RedirectLimit != 0 && m_RedirectCount > m_RedirectLimit)
        return kWebErrorRedirectLimitExceeded;
    const std::string* location = record->headers.Find("Location");
    if (location == nullptr)
        return kWebErrorNoRedirectLocation;
    m_Url = *location;
    return 0;
}

void ZavelWebRequest::RunTransfer()
{
    int code = Prepare();
    for (;;)
    {
        m_Result.store(code, std::memory_order_release);
        if (code != 0)
            break;
        {
            std::lock_guard<std::mutex> lock(m_ResponsesMutex);
            if (!m_Responses.empty() && m_Responses.back()->status.IsFinal())
                break;
        }
        code = PerformAttempt();
        if (code == 0 && !m_Transport.IsAborted())
            code = m_Transport.GetConnectionFailureError();
        if (code >= 2)
        {
            m_Result.store(code, std::memory_order_release);
            break;
        }
        code = FollowUp();
    }
    Finish();
    Release();
}

void ZavelWebRequest::Finish()
{
    int result = GetResult();
    if (result < 2)
        m_Transport.Abort();
    m_Transport.CloseConnection();
    if (m_Download != nullptr)
    {
        while (m_Download->IsBusy())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (result < 2)
            m_Download->Complete();
        else
            m_Download->Failed();
    }
    // The operation itself is looked up on the main thread, where it is also released, so a
    // worker never touches an operation that may be going away.
    const bool queueCompletion = HasAsyncOperation();
    if (queueCompletion)
        Retain();
    // Completion is published last, so a reader that sees the request done sees its responses;
    // under the queue's lock, so a main thread that sees it done finds its completion queued.
    std::lock_guard<std::mutex> queueLock(State().completionsMutex);
    m_State.store(result < 2 ? kWebRequestDone : kWebRequestFailed, std::memory_order_release);
    if (queueCompletion)
        State().completions.push_back(this);
}

bool ZavelWebRequest::HasAsyncOperation()
{
    std::lock_guard<std::mutex> lock(m_OperationMutex);
    return m_AsyncOperation != nullptr;
}

ZavelWebRequestAsyncOperation* ZavelWebRequest::GetAsyncOperation()
{
    std::lock_guard<std::mutex> lock(m_OperationMutex);
    return m_AsyncOperation;
}

void ZavelWebRequest::SetAsyncOperation(ZavelWebRequestAsyncOperation* operation)
{
    std::lock_guard<std::mutex> lock(m_OperationMutex);
    m_AsyncOperation = operation;
}

ZavelWebRequestAsyncOperation::ZavelWebRequestAsyncOperation(ZavelWebRequest* request) : m_Request(request)
{
    m_Request->Retain();
    m_Request->SetAsyncOperation(this);
}

ZavelWebRequestAsyncOperation::~ZavelWebRequestAsyncOperation()
{
    m_Request->SetAsyncOperation(nullptr);
    m_Request->Release();
}

float ZavelWebRequestAsyncOperation::GetProgress()
{
    if (DownloadHandler* download = m_Request->GetDownloadHandler())
        return download->GetProgress();
    return m_Request->IsDone() ? 1.0f : 0.0f;
}

// ---- module -----------------------------------------------------------------------------------

namespace WebRequestModule
{
void Initialize()
{
    WebModuleState& s = State();
    if (s.initialised.load())
        return;
    CreateJobQueue();
    s.initialised.store(true);
}

void CreateJobQueue()
{
    WebModuleState& s = State();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    if (!s.workers.empty())
        return;
    s.stopping = false;
    for (int i = 0; i < kWorkerCount; ++i)
        s.workers.emplace_back(&WorkerLoop);
}

void Shutdown()
{
    WebModuleState& s = State();
    if (!s.initialised.exchange(false))
        return;
    {
        std::lock_guard<std::mutex> lock(s.liveMutex);
        for (ZavelWebRequest* request : s.live)
            if (request->GetState() == kWebRequestSent)
                request->GetTransport().Abort();
    }
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        s.stopping = true;
        for (IdleWorker* worker : s.idle)
            worker->wake.notify_one();
    }
    // Workers never wait on the main thread, so joining them cannot deadlock; queued transfers
    // still run to their end (quickly, as nothing new connects once aborted).
    for (std::thread& worker : s.workers)
        worker.join();
    s.workers.clear();
    // Completions nobody will run now: their coroutines are cleaned up, not resumed.
    std::vector<ZavelWebRequest*> left;
    {
        std::lock_guard<std::mutex> lock(s.completionsMutex);
        left.swap(s.completions);
    }
    for (ZavelWebRequest* request : left)
    {
        if (ZavelWebRequestAsyncOperation* operation = request->GetAsyncOperation())
            operation->CleanupCoroutine();
        request->Release();
    }
}

bool IsInitialized()
{
    return State().initialised.load();
}

void ConnectShell(const WebShellConnectionOps& ops, void (*setCallbacks)(const WWWTransportCallbacks&))
{
    {
        std::lock_guard<std::mutex> lock(State().shellMutex);
        State().shell = ops;
    }
    if (setCallbacks != nullptr)
        setCallbacks(TransportCallbacks());
}

const WWWTransportCallbacks& TransportCallbacks()
{
    static const WWWTransportCallbacks callbacks = [] {
        WWWTransportCallbacks c;
        c.onResponse = &WWWTransportOnResponse;
        c.onError = &WWWTransportOnError;
        c.onData = &WWWTransportOnData;
        c.onFinished = &WWWTransportOnFinished;
        c.onBodyBytesSent = &WWWTransportOnBodyBytesSent;
        return c;
    }();
    return callbacks;
}

int RunMainThreadCompletions()
{
    std::vector<ZavelWebRequest*> ready;
    {
        std::lock_guard<std::mutex> lock(State().completionsMutex);
        ready.swap(State().completions);
    }
    int ran = 0;
    for (ZavelWebRequest* request : ready)
    {
        if (ZavelWebRequestAsyncOperation* operation = request->GetAsyncOperation())
        {
            operation->InvokeCoroutine();
            ++ran;
        }
        request->Release();
    }
    return ran;
}

size_t LiveRequestCount()
{
    std::lock_guard<std::mutex> lock(State().liveMutex);
    return State().live.size();
}
}
