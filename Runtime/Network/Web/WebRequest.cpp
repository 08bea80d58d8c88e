/*
 * Sends web requests on a pool of worker threads and hands their completions to the main thread.
 * Begin queues a job; a worker runs RunTransfer, which starts one connection per redirect hop
 * through the platform's table of shell functions. The shell's callbacks feed status, headers and
 * body bytes into the transport, which passes them to the current response record and download
 * handler. Finish settles the handler, publishes the final state and queues a completion if an
 * async operation is attached. Reference counts keep the request alive across these threads, and
 * Shutdown aborts, joins and cleans up in that order.
 */
#include "Runtime/Network/Web/WebRequest.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <thread>
#include <utility>

#include "Platform/Foundation/UrlConnection.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"

const char* const kZavelVersionHeader = "X-Zavel-Version";
const char* const kZavelVersionValue = "5.3.4f1";

namespace
{
// Entry 0 belongs to code 2, so the order is part of the error codes: a new text goes at the end,
// together with the upper bound in GetWebRequestErrorMessage.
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

// A worker is occupied for the whole of a transfer, so with 16 transfers running a 17th waits in
// the queue.
const int kWorkerCount = 16;

std::mutex g_ShellMutex;
WebShellConnectionOps g_Shell;

// Returns a copy, so the shell's functions are called without holding g_ShellMutex and a later
// ConnectShell does not change a table already in use.
WebShellConnectionOps Shell()
{
    std::lock_guard<std::mutex> lock(g_ShellMutex);
    return g_Shell;
}

TransportiPhone* AsTransport(void* transport) { return static_cast<TransportiPhone*>(transport); }

// Plain functions for the shell's callback table; the pointer they receive is the transport that
// Start passed to create.
void WWWTransportOnResponse(void* t, int status, uint64_t expected, const char* headers) { AsTransport(t)->OnResponse(status, expected, headers); }
void WWWTransportOnError(void* t, int code, const char* message) { AsTransport(t)->OnError(code, message); }
void WWWTransportOnData(void* t, const void* bytes, uint32_t length, uint32_t expected) { AsTransport(t)->OnData(bytes, length, expected); }
void WWWTransportOnFinished(void* t) { AsTransport(t)->OnFinished(); }
void WWWTransportOnBodyBytesSent(void* t, uint64_t sent, uint64_t) { AsTransport(t)->OnBodyBytesSent(sent); }
}

// Valid codes are 2 to 37, for example 14 reads entry 12, "Request timeout". Codes 0 and 1 have no
// text and give null, like anything out of range.
const char* GetWebRequestErrorMessage(int code)
{
    if (code < 2 || code > 37)
        return nullptr;
    return kErrorMessages[code - 2];
}

// For method 4 the result points into customMethod, so it must not outlive that string.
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

// Makes one connection attempt. The handlers and the response record are borrowed, so the caller
// keeps them alive until the connection is closed. Zero means the connection was started; a
// failure of the connection itself arrives through OnError and is read afterwards.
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
    dynamic_array<uint8_t> body(kMemTempAlloc);
    if (upload != nullptr)
    {
        uint64_t remaining = upload->BytesRemaining();
        if (remaining > UINT32_MAX || !body.reserve(static_cast<size_t>(remaining)))
            return kWebErrorAborted; // the shell takes a 32-bit length
        // The buffer is sized for the announced length and trimmed to what was read: if 100 bytes
        // are announced and Read ends after 60, 60 are sent.
        body.resize_uninitialized(static_cast<size_t>(remaining));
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
        body.resize_uninitialized(filled);
    }

    // The previous hop's connection goes first, outside the lock: its destroy waits out a late
    // callback, which would take the lock.
    CloseConnection();
    ZavelWWWConnectionDelegate* connection = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // Checked again under the lock, because an abort may have come while the body was read.
        // From here on Abort either sees the new connection or has already stopped this attempt.
        if (m_Aborted.load(std::memory_order_acquire))
            return kWebErrorAborted;
        m_Upload = upload;
        m_Download = download;
        m_Response = response;
        m_ConnectionFailure = 0;
        // Without a download handler there is nothing to complete, so the flag stays false.
        m_CompleteOnFinish.store(completeOnFinish && download != nullptr, std::memory_order_release);
        if (shell.create == nullptr)
        {
            m_ErrorMessage = "No HTTP transport is connected";
            return 3;
        }
        m_Connection = shell.create(this, GetWebRequestVerb(method, customMethod), list, url.c_str());
        connection = m_Connection;
    }
    // Started outside the lock: a waiting start lasts as long as the transfer, and meanwhile the
    // callbacks and Abort need the mutex.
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

// No connection, or a shell without an isDone function, counts as done.
bool TransportiPhone::IsConnectionDone()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    WebShellConnectionOps shell = Shell();
    return m_Connection == nullptr || shell.isDone == nullptr || shell.isDone(m_Connection);
}

// The pointer is copied under the lock and waited on outside it, because the callbacks that lead
// to the end of the connection take the same mutex.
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
        // Cleared together with the copy, so repeated calls from Start, Finish and the destructor
        // destroy a connection once.
        m_Connection = nullptr;
    }
    WebShellConnectionOps shell = Shell();
    if (connection != nullptr && shell.destroy != nullptr)
        shell.destroy(connection);
}

// Gives -1 while no response record is attached, which differs from the 0 of a request that got no
// answer.
int64_t TransportiPhone::GetStatusCode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Response != nullptr ? m_Response->status.GetCode() : -1;
}

// Returns a copy, as callbacks may still be changing the record's headers once the lock is
// released.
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

// Translates the platform's negative code into the request's own error codes. A timeout stored as
// -1001 becomes 14, whose text is "Request timeout"; an unlisted code becomes 2, "Unknown Error".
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
    // A null message leaves the earlier text in place.
    if (message != nullptr)
        m_ErrorMessage = message;
}

// Status and headers are stored in the record of the current hop. OnData relies on that status to
// recognise a redirect, so the response has to be delivered before its body.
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

// The body of a redirect answer is dropped, so the handler does not mix it with the body of the
// page finally reached. With no record the status is -1 and the data goes through.
void TransportiPhone::OnData(const void* bytes, uint32_t length, uint32_t expectedLength)
{
    // Read without the lock, so data arriving after an abort is discarded without waiting for the
    // mutex.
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

// The exchange lets Complete run at most once per Start, even if the shell reports the end twice.
// Clearing m_Download makes later data a no-op until the next Start sets it again.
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
    // The narrowing fits because Start refuses a body longer than 32 bits can count.
    if (m_Upload != nullptr)
        m_Upload->OnBytesSent(static_cast<uint32_t>(written));
}

// ---- parts ------------------------------------------------------------------------------------

int RedirectHelper::OnRedirect()
{
    ++m_Count;
    return m_Limit != 0 && m_Count > m_Limit ? kWebErrorRedirectLimitExceeded : 0;
}

// A limit below the redirects already followed is refused. One equal to the count is accepted, and
// the next redirect then fails unless the limit is 0.
int RedirectHelper::SetRedirectLimit(uint32_t limit)
{
    if (limit < m_Count)
        return kWebErrorRedirectLimitInvalid;
    m_Limit = limit;
    return 0;
}

void JobFenceHelper::Schedule(const WebRequestJob& job)
{
    // Marked before the job is queued, since a worker may finish it before Enqueue returns.
    // Marking it later would overwrite the done state and leave Wait blocked.
    m_State.store(kScheduled, std::memory_order_release);
    ManagerHelper::Get().Enqueue(job);
}

// The state changes under the mutex so that a waiter cannot check it, miss the notification and
// then sleep for good.
void JobFenceHelper::Complete()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_State.store(kDone, std::memory_order_release);
    m_Changed.notify_all();
}

// Returns at once for a job that was never scheduled as well as for a finished one.
void JobFenceHelper::Wait()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_State.load(std::memory_order_acquire) != kScheduled; });
}

// ---- request ----------------------------------------------------------------------------------

ZavelWebRequest* CreateWebRequest()
{
    return ZavelWebRequest::Create();
}

// Returns null before Initialize and after Shutdown, so callers have to check the result.
ZavelWebRequest* ZavelWebRequest::Create()
{
    if (!ManagerHelper::Get().IsInitialized())
    {
        ErrorString("Cannot create web request without initializing the system");
        return nullptr;
    }
    return new ZavelWebRequest();
}

// The live list holds plain pointers without references. It exists so that Shutdown can reach
// running transfers; the destructor removes the entry under the same mutex that guards the walk.
ZavelWebRequest::ZavelWebRequest()
{
    ManagerHelper::Get().Register(this);
}

ZavelWebRequest::~ZavelWebRequest()
{
    ManagerHelper::Get().Unregister(this);
}

#define WEB_REQUEST_PROTO_TEMPLATE                                                                                          \
    template<class Transport, class MutexPart, class RefCounter, class Redirect, class Response, class Download, class Upload, \
             class Headers, class AsyncOperationPart, class JobFence, class Manager>
#define WEB_REQUEST_PROTO \
    ZavelWebRequestProto<Transport, MutexPart, RefCounter, Redirect, Response, Download, Upload, Headers, AsyncOperationPart, JobFence, Manager>

// The part pointers refer to members of this same object, so a request has to stay at one address.
WEB_REQUEST_PROTO_TEMPLATE
WEB_REQUEST_PROTO::ZavelWebRequestProto()
    : m_RefCounterPart(&m_References), m_MutexPart(&m_Mutex), m_TransportPart(&m_Transport), m_RedirectPart(&m_Redirect),
      m_HeadersPart(&m_Headers)
{
}

// The connection is closed first: its callbacks write into the handlers, whose references are
// given up after it.
WEB_REQUEST_PROTO_TEMPLATE
WEB_REQUEST_PROTO::~ZavelWebRequestProto()
{
    m_TransportPart->CloseConnection();
    if (m_Upload != nullptr)
        m_Upload->Release();
    if (m_Download != nullptr)
        m_Download->Release();
}

// A transfer in progress holds its own reference, so the last release cannot happen while
// RunTransfer still uses the object. The caller must not touch the request after giving up its
// reference.
WEB_REQUEST_PROTO_TEMPLATE
void WEB_REQUEST_PROTO::Release()
{
    if (m_RefCounterPart->Release())
    {
        m_TransportPart->Abort();
        delete this;
    }
}

// The exchange from new to sent lets one caller through; a second Begin gets kWebErrorAlreadySent.
// Leaving the new state also closes the setters, so the worker reads the URL, method, headers and
// handlers without a lock.
WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::Begin()
{
    int expected = kWebRequestNew;
    if (!m_State.compare_exchange_strong(expected, kWebRequestSent, std::memory_order_acq_rel))
        return kWebErrorAlreadySent;
    // Taken before scheduling, because the worker may end the transfer and release this reference
    // before Begin returns.
    Retain(); // the transfer job's reference
    m_JobFence.Schedule(WebRequestJob{&TransferJob, this});
    return 0;
}

WEB_REQUEST_PROTO_TEMPLATE
void WEB_REQUEST_PROTO::TransferJob(void* self)
{
    static_cast<ZavelWebRequestProto*>(self)->RunTransfer();
}

WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::SetRequestHeader(const std::string& name, const std::string& value)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    return m_HeadersPart->SetChecked(name, value);
}

// The new handler is retained before the old one is released, so setting the same handler again
// does not destroy it. Null removes the handler.
WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::SetUploadHandler(Upload* handler)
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

// Follows the same reference order as SetUploadHandler, and is likewise refused once the request
// is sent.
WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::SetDownloadHandler(Download* handler)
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

WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::SetUrl(const std::string& url)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    m_Url = url;
    return 0;
}

// The custom verb is cleared so that it cannot linger from an earlier SetCustomMethod.
WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::SetMethod(int method)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    m_Method = method;
    m_CustomMethod.clear();
    return 0;
}

WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::SetCustomMethod(const std::string& method)
{
    if (GetState() != kWebRequestNew)
        return kWebErrorCannotModify;
    // 4 is the method number for which GetWebRequestVerb returns the custom text.
    m_Method = 4;
    m_CustomMethod = method;
    return 0;
}

// Gives -1 until the request is done, and 0 when it ended without a single attempt. After
// redirects the last hop counts: a 302 followed by a 200 gives 200.
WEB_REQUEST_PROTO_TEMPLATE
int64_t WEB_REQUEST_PROTO::GetResponseCode() const
{
    if (!IsDone())
        return -1;
    typename MutexPart::AutoLock lock(*m_MutexPart);
    return m_Responses.empty() ? 0 : m_Responses.back()->status.GetCode();
}

// Looks at the last hop only. An unfinished request, a missing header and an empty value all give
// an empty string.
WEB_REQUEST_PROTO_TEMPLATE
std::string WEB_REQUEST_PROTO::GetResponseHeader(const std::string& name) const
{
    if (!IsDone())
        return std::string();
    typename MutexPart::AutoLock lock(*m_MutexPart);
    if (m_Responses.empty())
        return std::string();
    const std::string* value = m_Responses.back()->headers.Find(name);
    return value != nullptr ? *value : std::string();
}

// Counts attempts, so two redirects and their final answer give 3. It can be read while the
// transfer is running.
WEB_REQUEST_PROTO_TEMPLATE
size_t WEB_REQUEST_PROTO::GetResponseCount() const
{
    typename MutexPart::AutoLock lock(*m_MutexPart);
    return m_Responses.size();
}

// The handler's own figure wins; without a handler progress jumps from 0 to 1 at the end.
WEB_REQUEST_PROTO_TEMPLATE
float WEB_REQUEST_PROTO::GetProgress() const
{
    if (m_Download != nullptr)
        return m_Download->GetProgress();
    return IsDone() ? 1.0f : 0.0f;
}

// Runs once per transfer on the worker, before the first attempt. A nonzero result, from the
// download handler or because of an abort, ends the transfer before anything is sent.
WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::Prepare()
{
    Headers& headers = *m_HeadersPart;
    if (m_Upload != nullptr)
    {
        m_Upload->Rewind();
        // A type the caller set is kept. Otherwise the handler's type is used, or
        // application/octet-stream when it names none.
        if (headers.Find("Content-Type") == nullptr)
        {
            const std::string& type = m_Upload->GetContentType();
            headers.SetChecked("Content-Type", type.empty() ? "application/octet-stream" : type);
        }
    }
    headers.SetUnchecked(kZavelVersionHeader, kZavelVersionValue);
    if (m_Download != nullptr)
    {
        int code = m_Download->Prepare();
        if (code != 0)
            return code;
    }
    return m_TransportPart->IsAborted();
}

WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::PerformAttempt()
{
    // Each hop sends the body again from its beginning, since the previous attempt has read it to
    // the end.
    if (m_Upload != nullptr)
        m_Upload->Rewind();
    Response* record;
    {
        typename MutexPart::AutoLock lock(*m_MutexPart);
        // Records are allocated separately and owned by pointer, so the address given to the
        // transport stays valid when a later hop makes the list grow.
        m_Responses.push_back(std::make_unique<Response>());
        record = m_Responses.back().get();
    }
    // Finishing a connection must not complete the handler, as the answer may be a redirect with
    // another hop to come. The false leaves that to Finish. The last argument makes Start wait for
    // the end of the connection.
    return m_TransportPart->Start(m_Url, false, m_Method, m_CustomMethod, m_HeadersPart, m_Upload, m_Download, record, true);
}

// Decides what follows an attempt: 0 without a change when the answer is no redirect, 0 with m_Url
// replaced when it is, or an error code. The limit is checked before the new address is taken
// over.
WEB_REQUEST_PROTO_TEMPLATE
int WEB_REQUEST_PROTO::FollowUp()
{
    Response* record;
    {
        typename MutexPart::AutoLock lock(*m_MutexPart);
        record = m_Responses.back().get();
    }
    // The connection is done (the shell returned from a waiting start), so the record is settled.
    if (!record->status.IsRedirect())
        return 0;
    if (int code = m_RedirectPart->OnRedirect())
        return code;
    const std::string* location = record->headers.Find("Location");
    if (location == nullptr)
        return kWebErrorNoRedirectLocation;
    m_Url = *location;
    return 0;
}

// For a 302 with a Location and then a 200: the first attempt records 302, FollowUp replaces the
// URL, the second attempt records 200, and the check at the top of the loop finds a final status
// and leaves with result 0.
WEB_REQUEST_PROTO_TEMPLATE
void WEB_REQUEST_PROTO::RunTransfer()
{
    int code = Prepare();
    for (;;)
    {
        // Stored on each round, so an error from Prepare or FollowUp becomes the request's result
        // before the loop ends.
        m_Result.store(code, std::memory_order_release);
        if (code != 0)
            break;
        {
            typename MutexPart::AutoLock lock(*m_MutexPart);
            if (!m_Responses.empty() && m_Responses.back()->status.IsFinal())
                break;
        }
        code = PerformAttempt();
        // Start reports only that the attempt was made, so a refused or lost connection is fetched
        // here. After an abort it is not asked for, which keeps the abort from being recorded as a
        // network error.
        if (code == 0 && !m_TransportPart->IsAborted())
            code = m_TransportPart->GetConnectionFailureError();
        if (code >= 2)
        {
            m_Result.store(code, std::memory_order_release);
            break;
        }
        code = FollowUp();
    }
    Finish();
    m_JobFence.Complete();
    // Comes last because it may delete the request, and with it the fence used on the line above.
    Release();
}

// Runs on the worker once the loop has ended. Results below 2 count as success. The state is
// published after the handler has been settled, so whoever sees the request done also finds its
// data finished.
WEB_REQUEST_PROTO_TEMPLATE
void WEB_REQUEST_PROTO::Finish()
{
    int result = GetResult();
    if (result < 2)
        m_TransportPart->Abort();
    // No callback can add data after this, so the busy check below looks at a handler that
    // receives nothing more.
    m_TransportPart->CloseConnection();
    if (m_Download != nullptr)
    {
        while (m_Download->IsBusy())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (result < 2)
            m_Download->Complete();
        else
            m_Download->Failed();
    }
    // The completion goes to the main thread, which looks the operation up itself (it is also
    // released there), so a worker never waits on the main thread nor touches an operation that
    // may be going away. The state is published with the completion queued, so a main thread
    // that sees the request done finds its completion.
    bool queueCompletion;
    {
        typename MutexPart::AutoLock lock(*m_MutexPart);
        // Read once and used for both the extra reference and the queueing, so the two stay
        // matched even if the operation goes away in between.
        queueCompletion = m_AsyncOperation != nullptr;
    }
    if (queueCompletion)
        Retain(); // the completion's
    const int state = result < 2 ? kWebRequestDone : kWebRequestFailed;
    if (queueCompletion)
        Manager::Get().QueueMainThreadCompletion(&RunCompletion, this, [&] { m_State.store(state, std::memory_order_release); });
    else
        m_State.store(state, std::memory_order_release);
}

// Called for each queued completion, with resume true from the main thread's regular run and false
// at shut-down. The operation is looked up now, as it may have been destroyed since queueing; then
// only the reference is released and false is returned.
WEB_REQUEST_PROTO_TEMPLATE
bool WEB_REQUEST_PROTO::RunCompletion(void* self, bool resume)
{
    ZavelWebRequestProto* request = static_cast<ZavelWebRequestProto*>(self);
    AsyncOperationPart* operation = request->GetAsyncOperation();
    if (operation != nullptr)
    {
        if (resume)
            operation->InvokeCoroutine();
        else
            operation->CleanupCoroutine();
    }
    request->Release();
    // The pointer is only compared with null here; neither the request nor the operation is
    // touched after the release.
    return operation != nullptr;
}

WEB_REQUEST_PROTO_TEMPLATE
AsyncOperationPart* WEB_REQUEST_PROTO::GetAsyncOperation() const
{
    typename MutexPart::AutoLock lock(*m_MutexPart);
    return m_AsyncOperation;
}

WEB_REQUEST_PROTO_TEMPLATE
void WEB_REQUEST_PROTO::SetAsyncOperation(AsyncOperationPart* operation)
{
    typename MutexPart::AutoLock lock(*m_MutexPart);
    m_AsyncOperation = operation;
}

// The template's members are defined in this source file, so other files can link only against the
// combination instantiated here. A different set of parts needs its own line.
template class ZavelWebRequestProto<TransportiPhone, Mutex, AtomicRefCounter, RedirectHelper, ResponseHelper, DownloadHandler,
                                    UploadHandler, HeaderHelper, ZavelWebRequestAsyncOperation, JobFenceHelper, ManagerHelper>;

// The operation owns a reference to the request, while the request keeps a plain pointer back, so
// the two do not keep each other alive. It has to be attached before Finish looks for it, or no
// completion is queued.
ZavelWebRequestAsyncOperation::ZavelWebRequestAsyncOperation(ZavelWebRequest* request) : m_Request(request)
{
    m_Request->Retain();
    m_Request->SetAsyncOperation(this);
}

ZavelWebRequestAsyncOperation::~ZavelWebRequestAsyncOperation()
{
    // Detached before the release, which may delete the request. A completion already queued then
    // finds no operation.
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

struct ManagerHelper::IdleWorker
{
    // One condition per worker lets Enqueue wake the exact thread it picked. The record lives on
    // that worker's stack.
    std::condition_variable wake;
    WebRequestJob job;
};

ManagerHelper& ManagerHelper::Get()
{
    static ManagerHelper* manager = new ManagerHelper; // lives to process exit: workers may outlast statics
    return *manager;
}

void ManagerHelper::Register(ZavelWebRequest* request)
{
    std::lock_guard<std::mutex> lock(m_LiveMutex);
    m_Live.push_back(request);
}

void ManagerHelper::Unregister(ZavelWebRequest* request)
{
    std::lock_guard<std::mutex> lock(m_LiveMutex);
    m_Live.remove(request);
}

size_t ManagerHelper::LiveCount()
{
    std::lock_guard<std::mutex> lock(m_LiveMutex);
    return m_Live.size();
}

// A job goes to the worker that went idle last: its thread and its transfer handles are warm,
// while a cold one pays their set-up again (most of a small request's time).
void ManagerHelper::WorkerLoop()
{
    pthread_setname_np(pthread_self(), "Worker Thread");
    IdleWorker self;
    for (;;)
    {
        WebRequestJob job;
        {
            std::unique_lock<std::mutex> lock(m_QueueMutex);
            // Queued jobs come before idling. They pile up while no worker is idle, and Enqueue
            // gives a job directly to a worker only when one is.
            if (!m_Queue.empty())
            {
                job = m_Queue.front();
                m_Queue.pop_front();
            }
            else
            {
                // Reached with an empty queue only, so stopping does not abandon a job that is
                // still queued.
                if (m_Stopping)
                    return;
                m_Idle.push_back(&self);
                // The condition is tested again on each wake, so a spurious one puts the worker
                // back to sleep.
                self.wake.wait(lock, [&] { return self.job.run != nullptr || m_Stopping; });
                // Emptying the slot matters for the next idle round, which would otherwise take
                // the old job for a new one.
                job = std::exchange(self.job, WebRequestJob());
                if (job.run == nullptr)
                {
                    // Stopping: leave the idle list, then run what is still queued.
                    m_Idle.erase(std::remove(m_Idle.begin(), m_Idle.end(), &self), m_Idle.end());
                    continue;
                }
            }
        }
        // Run outside the queue lock, as a transfer can take long and the other workers need the
        // queue.
        job.run(job.data);
    }
}

void ManagerHelper::Enqueue(const WebRequestJob& job)
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    // Also true before CreateJobQueue has started any worker, which is how early requests come to
    // wait in the queue.
    if (m_Idle.empty())
    {
        m_Queue.push_back(job);
        return;
    }
    // Woken under the lock: the worker cannot leave (and its record go) before this returns.
    IdleWorker* worker = m_Idle.back();
    m_Idle.pop_back();
    // The worker was taken off the idle list first, so a second Enqueue cannot overwrite this job
    // before the worker wakes.
    worker->job = job;
    worker->wake.notify_one();
}

// Returns how many completions found their operation: with three queued and one operation
// destroyed, 2.
int ManagerHelper::RunMainThreadCompletions()
{
    std::vector<Completion> ready;
    {
        std::lock_guard<std::mutex> lock(m_CompletionsMutex);
        // The list is taken whole and run without the lock, because a resumed coroutine may start
        // requests and workers may queue more. Those wait for the next call.
        ready.swap(m_Completions);
    }
    int reached = 0;
    for (const Completion& completion : ready)
        reached += completion.run(completion.data, true) ? 1 : 0;
    return reached;
}

void ManagerHelper::Initialize()
{
    if (m_Initialised.load())
        return;
    // The queue's workers start once engine initialisation has ended (the job system and the
    // built-in resources exist by then); requests made before wait in the queue.
    CallbackArray& initialized = GetEngineCallbacks()[kCallbackInitGraphicsEnd];
    if (!initialized.ContainsTyped(&WebRequestModule::CreateJobQueue))
        initialized.RegisterTyped(&WebRequestModule::CreateJobQueue);
    m_Initialised.store(true);
}

void ManagerHelper::CreateJobQueue()
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    // A second call leaves the running pool alone. After Shutdown the list is empty and the stop
    // flag is reset, so the pool can be started again.
    if (!m_Workers.empty())
        return;
    m_Stopping = false;
    for (int i = 0; i < kWorkerCount; ++i)
        m_Workers.emplace_back([this] { WorkerLoop(); });
}

void ManagerHelper::Shutdown()
{
    // Clearing the flag first makes a second call return here and makes Create refuse new requests
    // from now on.
    if (!m_Initialised.exchange(false))
        return;
    GetEngineCallbacks()[kCallbackInitGraphicsEnd].UnregisterTyped(&WebRequestModule::CreateJobQueue);
    {
        // Aborting ends the waits the workers are blocked in. The lock is given up before the
        // join, since a worker that drops the last reference needs it in Unregister.
        std::lock_guard<std::mutex> lock(m_LiveMutex);
        for (ZavelWebRequest* request : m_Live)
            if (request->GetState() == kWebRequestSent)
                request->GetTransport().Abort();
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Stopping = true;
        for (IdleWorker* worker : m_Idle)
            worker->wake.notify_one();
    }
    // Workers never wait on the main thread, so joining them cannot deadlock; queued transfers
    // still run to their end (quickly, as nothing new connects once aborted).
    for (std::thread& worker : m_Workers)
        worker.join();
    m_Workers.clear();
    // Completions nobody will run now: their coroutines are cleaned up, not resumed.
    std::vector<Completion> left;
    {
        // Taken after the join, when no worker is left to add a completion. Running them with
        // false also gives back the request references they hold.
        std::lock_guard<std::mutex> lock(m_CompletionsMutex);
        left.swap(m_Completions);
    }
    for (const Completion& completion : left)
        completion.run(completion.data, false);
}

namespace WebRequestModule
{
void Initialize()
{
    ManagerHelper::Get().Initialize();
}

void CreateJobQueue()
{
    ManagerHelper::Get().CreateJobQueue();
}

void Shutdown()
{
    ManagerHelper::Get().Shutdown();
}

bool IsInitialized()
{
    return ManagerHelper::Get().IsInitialized();
}

// The functions are stored before the callbacks are handed over. The hand-over happens outside the
// lock, so setCallbacks may itself cause a call to Shell.
void ConnectShell(const WebShellConnectionOps& ops, void (*setCallbacks)(const WWWTransportCallbacks&))
{
    {
        std::lock_guard<std::mutex> lock(g_ShellMutex);
        g_Shell = ops;
    }
    if (setCallbacks != nullptr)
        setCallbacks(TransportCallbacks());
}

const WWWTransportCallbacks& TransportCallbacks()
{
    // Built once on first use and kept for the life of the process, so the shell may hold on to
    // the reference.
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
    return ManagerHelper::Get().RunMainThreadCompletions();
}

size_t LiveRequestCount()
{
    return ManagerHelper::Get().LiveCount();
}
}
