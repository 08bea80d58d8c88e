#include "Classes/Zavel/WWWConnection.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <deque>
#include <functional>
#include <strings.h>
#include <thread>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Network/Web/WebRequest.h"

namespace
{
std::mutex g_CallbacksMutex;
WWWTransportCallbacks g_Callbacks;

// Live workers, so that shut-down (and each test) can wait for connections winding down.
std::mutex g_WorkersMutex;
std::condition_variable g_WorkersChanged;
int g_Workers = 0;

// Workers wait for the next connection instead of ending, so one after another reuses the
// thread and its open transfer handles; a new one starts only when none is free (a slow download
// never holds up the next request). The pool lives for the whole program: idle workers may still
// be waiting on it at exit.
struct WorkerPool
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<ZavelWWWConnectionDelegate*> queue;
    int idle = 0;
};
constexpr auto kWorkerIdleTime = std::chrono::seconds(10);

WorkerPool& GetWorkerPool()
{
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

void RunPooledWorker(void (*run)(ZavelWWWConnectionDelegate*))
{
    WorkerPool& pool = GetWorkerPool();
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (;;)
    {
        while (pool.queue.empty())
        {
            ++pool.idle;
            bool woken = pool.wake.wait_for(lock, kWorkerIdleTime, [&] { return !pool.queue.empty(); });
            --pool.idle;
            if (!woken)
                return;
        }
        ZavelWWWConnectionDelegate* job = pool.queue.front();
        pool.queue.pop_front();
        lock.unlock();
        run(job);
        lock.lock();
    }
}

std::mutex g_GateMutex;
std::function<void()> g_WorkerGate;

void PassWorkerGate()
{
    std::function<void()> gate;
    {
        std::lock_guard<std::mutex> lock(g_GateMutex);
        gate = g_WorkerGate;
    }
    if (gate)
        gate();
}

WWWTransportCallbacks CurrentCallbacks()
{
    std::lock_guard<std::mutex> lock(g_CallbacksMutex);
    return g_Callbacks;
}
}

void ConnectWebRequestsToShell()
{
    WebShellConnectionOps ops;
    ops.create = &WWWConnectionCreate;
    ops.start = &WWWConnectionStart;
    ops.wait = &WWWConnectionWait;
    ops.isDone = &WWWConnectionIsDone;
    ops.abort = &WWWConnectionAbort;
    ops.destroy = &WWWConnectionDestroy;
    WebRequestModule::ConnectShell(ops, &SetWWWTransportCallbacks);
}

void SetWWWTransportCallbacks(const WWWTransportCallbacks& callbacks)
{
    std::lock_guard<std::mutex> lock(g_CallbacksMutex);
    g_Callbacks = callbacks;
}

const WWWTransportCallbacks& GetWWWTransportCallbacks()
{
    std::lock_guard<std::mutex> lock(g_CallbacksMutex);
    return g_Callbacks;
}

Foundation::URLRequest* ZavelWWWRequestDefaultProvider::AllocRequest(const char* method, const std::string& url,
                                                                     const Foundation::HeaderList& headers)
{
    auto* request = new Foundation::URLRequest();
    request->url = url;
    request->method = method != nullptr ? method : "";
    request->headers = headers;
    return request;
}

ZavelWWWConnectionDelegate* ZavelWWWConnectionDelegate::NewDelegateWithURL(const std::string& url, void* udata)
{
    return new ZavelWWWConnectionDelegate(url, udata);
}

ZavelWWWConnectionDelegate* ZavelWWWConnectionDelegate::NewDelegateWithCStringURL(const char* url, void* udata)
{
    return NewDelegateWithURL(url != nullptr ? url : "", udata);
}

Foundation::URLRequest* ZavelWWWConnectionDelegate::NewRequestForHTTPMethod(const char* method, const std::string& url,
                                                                            const Foundation::HeaderList& headers)
{
    return ZavelWWWRequestDefaultProvider::AllocRequest(method, url, headers);
}

ZavelWWWConnectionDelegate::ZavelWWWConnectionDelegate(const std::string& url, void* udata) : m_UData(udata)
{
    m_URL = ExtractUserPassFromUrl(url);
    if (m_URL.size() >= 5 && strncasecmp(m_URL.c_str(), "http:", 5) == 0)
        PrintfConsoleLog("You are using download over http. Currently zavel adds NSAllowsArbitraryLoads to Info.plist to "
                         "simplify transition, but it will be removed soon. Please consider updating to https.\n");
}

ZavelWWWConnectionDelegate::~ZavelWWWConnectionDelegate() = default;

std::string ZavelWWWConnectionDelegate::ExtractUserPassFromUrl(const std::string& url)
{
    CURLU* u = curl_url();
    if (u == nullptr)
        return url;
    std::string result = url;
    char* user = nullptr;
    char* password = nullptr;
    char* rebuilt = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK)
    {
        m_User = user;
        m_HasPassword = curl_url_get(u, CURLUPART_PASSWORD, &password, CURLU_URLDECODE) == CURLUE_OK;
        m_Password = m_HasPassword ? password : "";
        // Only the user information goes: the query is part of what the caller asked for.
        curl_url_set(u, CURLUPART_USER, nullptr, 0);
        curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
        if (curl_url_get(u, CURLUPART_URL, &rebuilt, 0) == CURLUE_OK)
            result = rebuilt;
    }
    curl_free(user);
    curl_free(password);
    curl_free(rebuilt);
    curl_url_cleanup(u);
    return result;
}

std::string ZavelWWWConnectionDelegate::ContentLengthText(uint32_t length) { return std::to_string(length); }

void ZavelWWWConnectionDelegate::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::optional<Foundation::URLRequest> ZavelWWWConnectionDelegate::GetRequestCopy() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Request)
        return std::nullopt;
    return *m_Request;
}

void ZavelWWWConnectionDelegate::CancelConnection()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Connection)
        m_Connection->Cancel();
}

void ZavelWWWConnectionDelegate::SignalDone()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Request.reset();
    m_Done.store(true, std::memory_order_release);
    m_Condition.notify_all();
}

void ZavelWWWConnectionDelegate::Cleanup()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Connection)
            m_Connection->Cancel();
        m_Connection.reset();
        m_Request.reset();
        m_Destroyed = true;
        m_Done.store(true, std::memory_order_release);
        // A waiter must not sleep on a connection that can no longer signal.
        m_Condition.notify_all();
    }
}

void ZavelWWWConnectionDelegate::Wait()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The done flag is read under the lock the signal takes, so a signal given between the
    // test and the wait cannot be missed.
    m_Condition.wait(lock, [this] { return m_Done.load(std::memory_order_relaxed); });
}

void ZavelWWWConnectionDelegate::RunWorker(ZavelWWWConnectionDelegate* self)
{
    PassWorkerGate();
    std::shared_ptr<Foundation::URLConnection> connection;
    {
        std::lock_guard<std::mutex> lock(self->m_Mutex);
        // The request as it was started goes out even when an abort came in the meantime: the
        // abort stops it at its first response or data. Once destroyed, nobody can hear it.
        if (self->m_Outgoing && !self->m_Destroyed)
        {
            connection = std::make_shared<Foundation::URLConnection>(*self->m_Outgoing, static_cast<Foundation::URLConnectionDelegate*>(self));
            self->m_Connection = connection;
        }
        self->m_Outgoing.reset();
    }
    if (connection)
        connection->Run();
    if (!self->IsDone())
        self->SignalDone();
    self->Release();
    // Notified under the lock: once the waiter sees the count fall, this thread no longer
    // touches the condition (it may be destroyed at exit).
    std::lock_guard<std::mutex> lock(g_WorkersMutex);
    --g_Workers;
    g_WorkersChanged.notify_all();
}

void ZavelWWWConnectionDelegate::HandleResponse(const Foundation::URLResponse& response)
{
    if (m_ShouldAbort.load())
    {
        SignalDone();
        CancelConnection();
        return;
    }
    WWWTransportCallbacks callbacks = CurrentCallbacks();
    m_Status = 200;
    if (response.isHTTP)
    {
        m_Status = response.statusCode;
        const char* reason = Foundation::LocalizedStringForStatusCode(response.statusCode);
        std::string text;
        text.reserve(1024);
        text += "Status: HTTP/1.1 " + std::to_string(response.statusCode) + " " + reason + "\n";
        // One line per field name, as the platform's header dictionary holds them: repeated
        // fields (several Set-Cookie) join with ", " instead of the last one winning.
        Foundation::HeaderList fields;
        for (const auto& field : response.headers)
        {
            auto seen = std::find_if(fields.begin(), fields.end(),
                                     [&](const auto& f) { return strcasecmp(f.first.c_str(), field.first.c_str()) == 0; });
            if (seen != fields.end())
                seen->second += ", " + field.second;
            else
                fields.push_back(field);
        }
        for (const auto& field : fields)
            text += field.first + ": " + field.second + "\n";
        m_ResponseHeader = std::move(text);
        bool redirect = m_Status >= 300 && m_Status <= 399;
        m_EstimatedLength = response.expectedContentLength >= 1 && !redirect ? (uint64_t)response.expectedContentLength : 0;
        if (m_Status >= 400)
        {
            std::lock_guard<std::recursive_mutex> lock(m_CallbackMutex);
            if (m_UData != nullptr && callbacks.onError != nullptr)
                callbacks.onError(m_UData, (int)m_Status, reason);
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_CallbackMutex);
    if (m_UData != nullptr && callbacks.onResponse != nullptr)
        callbacks.onResponse(m_UData, (int)m_Status, m_EstimatedLength, m_ResponseHeader.empty() ? nullptr : m_ResponseHeader.c_str());
}

std::optional<Foundation::URLRequest> ZavelWWWConnectionDelegate::WillSendRequest(Foundation::URLConnection&, Foundation::URLRequest proposed,
                                                                                  const Foundation::URLResponse& redirectResponse)
{
    if (!m_ManuallyHandleRedirect.load())
        return proposed;
    // The engine follows the redirect itself: it gets the absolute target in "Location".
    Foundation::URLResponse reported = redirectResponse;
    Foundation::SetHeader(reported.headers, "Location", proposed.url);
    HandleResponse(reported);
    SignalDone();
    CancelConnection();
    return std::nullopt;
}

Foundation::ChallengeAnswer ZavelWWWConnectionDelegate::DidReceiveAuthenticationChallenge(Foundation::URLConnection&,
                                                                                          const Foundation::AuthenticationChallenge& challenge)
{
    if (std::optional<Foundation::ChallengeAnswer> answer = HandleAuthenticationChallenge(challenge))
        return *answer;
    // The URL's credentials answer the first challenge only: a second means they were wrong.
    int before = m_RetryCount++;
    if (before == 0 && m_HasPassword && !m_User.empty() && !m_Password.empty())
        return {Foundation::ChallengeAnswer::kUseCredential, m_User, m_Password};
    return {Foundation::ChallengeAnswer::kCancel, {}, {}};
}

void ZavelWWWConnectionDelegate::DidReceiveResponse(Foundation::URLConnection&, const Foundation::URLResponse& response)
{
    HandleResponse(response);
}

void ZavelWWWConnectionDelegate::DidReceiveData(Foundation::URLConnection&, const char* bytes, size_t length)
{
    if (m_ShouldAbort.load())
    {
        SignalDone();
        CancelConnection();
        return;
    }
    WWWTransportCallbacks callbacks = CurrentCallbacks();
    std::lock_guard<std::recursive_mutex> lock(m_CallbackMutex);
    if (m_UData != nullptr && callbacks.onData != nullptr)
        callbacks.onData(m_UData, bytes, (uint32_t)length, (uint32_t)m_EstimatedLength);
}

void ZavelWWWConnectionDelegate::DidSendBodyData(Foundation::URLConnection&, int64_t, int64_t totalWritten, int64_t totalExpected)
{
    // An aborted request may still be going out: its progress is nobody's news.
    if (m_ShouldAbort.load())
        return;
    WWWTransportCallbacks callbacks = CurrentCallbacks();
    std::lock_guard<std::recursive_mutex> lock(m_CallbackMutex);
    if (m_UData != nullptr && callbacks.onBodyBytesSent != nullptr)
        callbacks.onBodyBytesSent(m_UData, (uint64_t)totalWritten, (uint64_t)totalExpected);
}

void ZavelWWWConnectionDelegate::DidFail(Foundation::URLConnection&, const Foundation::URLError& error)
{
    WWWTransportCallbacks callbacks = CurrentCallbacks();
    {
        std::lock_guard<std::recursive_mutex> lock(m_CallbackMutex);
        if (m_UData != nullptr && callbacks.onError != nullptr)
            callbacks.onError(m_UData, error.code, error.description.c_str());
        if (m_UData != nullptr && callbacks.onFinished != nullptr)
            callbacks.onFinished(m_UData);
    }
    SignalDone();
}

void ZavelWWWConnectionDelegate::DidFinishLoading(Foundation::URLConnection&)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Connection.reset();
    }
    WWWTransportCallbacks callbacks = CurrentCallbacks();
    {
        std::lock_guard<std::recursive_mutex> lock(m_CallbackMutex);
        if (m_UData != nullptr && callbacks.onFinished != nullptr)
            callbacks.onFinished(m_UData);
    }
    SignalDone();
}

ZavelWWWConnectionDelegate* WWWConnectionCreate(void* transport, const char* method, const Foundation::HeaderList& headers, const char* url)
{
    ZavelWWWConnectionDelegate* delegate = ZavelWWWConnectionDelegate::NewDelegateWithCStringURL(url, transport);
    delegate->m_Request.reset(ZavelWWWConnectionDelegate::NewRequestForHTTPMethod(method, delegate->m_URL, headers));
    return delegate;
}

void WWWConnectionStart(ZavelWWWConnectionDelegate* connection, const void* body, uint32_t length, bool manualRedirect)
{
    // One connection per delegate.
    if (connection->m_Started.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> lock(connection->m_Mutex);
        if (connection->m_Request && body != nullptr && length != 0)
        {
            connection->m_Request->body.assign(static_cast<const char*>(body), length);
            Foundation::SetHeader(connection->m_Request->headers, "Content-Length", ZavelWWWConnectionDelegate::ContentLengthText(length));
        }
        // What the worker sends: an abort from now on no longer takes the request back.
        if (connection->m_Request)
            connection->m_Outgoing = std::make_unique<Foundation::URLRequest>(*connection->m_Request);
    }
    // Set before the worker exists, so that even the first redirect is reported.
    connection->m_ManuallyHandleRedirect.store(manualRedirect);
    connection->Retain();
    {
        std::lock_guard<std::mutex> lock(g_WorkersMutex);
        ++g_Workers;
    }
    // Every callback arrives on a worker, the manual-redirect caller's too: it only waits.
    WorkerPool& pool = GetWorkerPool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.queue.push_back(connection);
        // Each idle worker takes one queued connection; start one for whatever is left over.
        if (pool.idle < (int)pool.queue.size())
            std::thread(&RunPooledWorker, &ZavelWWWConnectionDelegate::RunWorker).detach();
        pool.wake.notify_one();
    }
    if (manualRedirect)
        connection->Wait();
}

void WWWConnectionWait(ZavelWWWConnectionDelegate* connection) { connection->Wait(); }

bool WWWConnectionIsDone(ZavelWWWConnectionDelegate* connection) { return connection->IsDone(); }

void WWWConnectionAbort(ZavelWWWConnectionDelegate* connection)
{
    {
        std::lock_guard<std::mutex> lock(connection->m_Mutex);
        connection->m_ShouldAbort.store(true);
        if (connection->m_Connection)
            connection->m_Connection->Cancel();
    }
    connection->SignalDone();
}

void WWWConnectionDestroy(ZavelWWWConnectionDelegate* connection)
{
    connection->Cleanup();
    {
        // Waits for a callback under way; none reaches the transport afterwards.
        std::lock_guard<std::recursive_mutex> lock(connection->m_CallbackMutex);
        connection->m_UData = nullptr;
    }
    connection->Release();
}

bool WWWConnectionWaitForWorkers(double seconds)
{
    std::unique_lock<std::mutex> lock(g_WorkersMutex);
    return g_WorkersChanged.wait_for(lock, std::chrono::duration<double>(seconds), [] { return g_Workers == 0; });
}

void SetWWWConnectionWorkerGateForTests(std::function<void()> gate)
{
    std::lock_guard<std::mutex> lock(g_GateMutex);
    g_WorkerGate = std::move(gate);
}
