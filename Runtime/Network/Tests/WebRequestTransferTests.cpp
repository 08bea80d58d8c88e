#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <string>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "TestSupport/Network/LocalHttpServer.h"

namespace
{
int Silence(int, const char*, va_list) { return 0; }

// The same hand-over the program does at start-up.
void ConnectTheShell()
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

bool WaitUntil(const std::function<bool()>& done, double seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A request with a buffer, as a script builds it; the test keeps the script's references.
struct ScriptRequest
{
    ZavelWebRequest* request = ZavelWebRequest::Create();
    DownloadHandlerBuffer* buffer = new DownloadHandlerBuffer();

    explicit ScriptRequest(const std::string& url, int method = 0)
    {
        request->SetUrl(url);
        request->SetMethod(method);
        request->SetDownloadHandler(buffer);
    }
    ~ScriptRequest()
    {
        request->GetTransport().Abort();
        request->Release();
        buffer->Release();
    }
    bool Run()
    {
        EXPECT_EQ(0, request->Begin());
        return WaitUntil([&] { return request->IsDone(); });
    }
};

class WebRequestTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetConsoleHook(&Silence);
        ConnectTheShell();
        WebRequestModule::Initialize();
        WebRequestModule::CreateJobQueue(); // what the end of engine initialisation does
    }
    void TearDown() override
    {
        WebRequestModule::Shutdown();
        EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
        EXPECT_EQ(0u, WebRequestModule::LiveRequestCount());
        SetConsoleHook(nullptr);
    }
};
}

TEST_F(WebRequestTransfer, GetDeliversStatusHeadersAndBodyWithTheEngineVersion)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Respond(200, "OK", {{"Content-Type", "text/plain"}, {"X-Fare", "12"}}, "meter running");
    });
    ScriptRequest r(server.Url("/fare?id=7"));
    ASSERT_EQ(0, r.request->SetRequestHeader("X-Driver", "ana"));
    EXPECT_EQ(-1, r.request->GetResponseCode());
    ASSERT_TRUE(r.Run());

    EXPECT_EQ(kWebRequestDone, r.request->GetState());
    EXPECT_FALSE(r.request->IsError());
    EXPECT_EQ(200, r.request->GetResponseCode());
    EXPECT_EQ("12", r.request->GetResponseHeader("x-fare"));
    EXPECT_EQ("meter running", r.buffer->CopyText());
    EXPECT_TRUE(r.buffer->IsComplete());
    EXPECT_FLOAT_EQ(1.0f, r.request->GetProgress());

    ASSERT_EQ(1u, server.Requests().size());
    HttpTestRequest sent = server.Requests()[0];
    EXPECT_EQ("GET", sent.method);
    EXPECT_EQ("/fare?id=7", sent.target);
    ASSERT_NE(nullptr, sent.Header("X-Zavel-Version"));
    EXPECT_EQ("5.3.4f1", *sent.Header("X-Zavel-Version"));
    ASSERT_NE(nullptr, sent.Header("X-Driver"));
    EXPECT_EQ("ana", *sent.Header("X-Driver"));

    // Nothing may change once sent, and it cannot be sent twice.
    EXPECT_EQ(kWebErrorAlreadySent, r.request->Begin());
    EXPECT_EQ(kWebErrorCannotModify, r.request->SetRequestHeader("X-A", "b"));
    EXPECT_EQ(kWebErrorCannotModify, r.request->SetUrl("http://127.0.0.1:1/"));
    EXPECT_EQ(kWebErrorCannotModify, r.request->SetMethod(1));
    EXPECT_EQ(kWebErrorCannotModify, r.request->SetDownloadHandler(nullptr));
    EXPECT_EQ(kWebErrorCannotModify, r.request->SetUploadHandler(nullptr));
}

TEST_F(WebRequestTransfer, PostSendsTheBodyWithItsContentType)
{
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        exchange.Respond(201, "Created", {}, "got " + request.body);
    });
    struct Case
    {
        const char* contentType;   // the handler's
        const char* scriptHeader;  // set by the script under "content-type", or null
        const char* expectedHeader;
    } cases[] = {
        {"", nullptr, "application/octet-stream"},
        {"application/json", nullptr, "application/json"},
        {"application/json", "text/csv", "text/csv"},
    };
    for (const Case& c : cases)
    {
        size_t before = server.RequestCount();
        ScriptRequest r(server.Url("/ride"), 1);
        UploadHandlerRaw* upload = new UploadHandlerRaw("{\"km\":3}", 8);
        upload->SetContentType(c.contentType);
        ASSERT_EQ(0, r.request->SetUploadHandler(upload));
        upload->Release();
        if (c.scriptHeader != nullptr)
        {
            ASSERT_EQ(0, r.request->SetRequestHeader("content-type", c.scriptHeader));
        }
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(201, r.request->GetResponseCode());
        EXPECT_EQ("got {\"km\":3}", r.buffer->CopyText());
        ASSERT_EQ(before + 1, server.RequestCount());
        HttpTestRequest sent = server.Requests().back();
        EXPECT_EQ("POST", sent.method);
        EXPECT_EQ("{\"km\":3}", sent.body);
        ASSERT_NE(nullptr, sent.Header("Content-Type"));
        EXPECT_EQ(c.expectedHeader, *sent.Header("Content-Type")) << c.contentType;
    }
}

TEST_F(WebRequestTransfer, MethodsReachTheServerAsTheirVerbs)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) { exchange.Respond(200, "OK", {}, ""); });
    struct { int method; const char* custom; const char* verb; } cases[] = {
        {2, nullptr, "PUT"}, {3, nullptr, "HEAD"}, {4, "PATCH", "PATCH"}, {4, "DELETE", "DELETE"},
    };
    for (const auto& c : cases)
    {
        ScriptRequest r(server.Url("/m"), c.method);
        if (c.custom != nullptr)
        {
            r.request->SetCustomMethod(c.custom);
        }
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(200, r.request->GetResponseCode()) << c.verb;
        EXPECT_EQ(c.verb, server.Requests().back().method);
    }
}

TEST_F(WebRequestTransfer, HttpErrorStatusesEndDoneWithTheirBody)
{
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target == "/missing")
            exchange.Respond(404, "Not Found", {}, "no such cab");
        else
            exchange.Respond(500, "Internal Server Error", {}, "meter broke");
    });
    for (auto [path, status, body] : {std::tuple{"/missing", 404, "no such cab"}, std::tuple{"/broken", 500, "meter broke"}})
    {
        ScriptRequest r(server.Url(path));
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(kWebRequestDone, r.request->GetState()) << path;
        EXPECT_FALSE(r.request->IsError());
        EXPECT_EQ(status, r.request->GetResponseCode());
        EXPECT_EQ(body, r.buffer->CopyText());
    }
}

TEST_F(WebRequestTransfer, RedirectsAreFollowedByHandAndTheirBodiesDropped)
{
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target == "/old")
            exchange.Respond(302, "Found", {{"Location", "/middle"}}, "redirect body");
        else if (request.target == "/middle")
            exchange.Respond(307, "Temporary Redirect", {{"Location", "/new"}}, "another");
        else
            exchange.Respond(200, "OK", {}, "arrived " + request.method + " " + request.body);
    });
    ScriptRequest r(server.Url("/old"), 1);
    UploadHandlerRaw* upload = new UploadHandlerRaw("pay", 3);
    r.request->SetUploadHandler(upload);
    upload->Release();
    ASSERT_TRUE(r.Run());
    EXPECT_EQ(kWebRequestDone, r.request->GetState());
    EXPECT_EQ(200, r.request->GetResponseCode());
    EXPECT_EQ("arrived POST pay", r.buffer->CopyText());
    EXPECT_EQ(3u, r.request->GetResponseCount());
    EXPECT_EQ(2u, r.request->GetRedirectCount());
    EXPECT_EQ(server.Url("/new"), r.request->GetUrl());
    ASSERT_EQ(3u, server.RequestCount());
    EXPECT_EQ("pay", server.Requests()[2].body); // the body goes again on every hop
}

TEST_F(WebRequestTransfer, RedirectFailuresEndFailed)
{
    // Every hop redirects to the next number; 32 are followed and the 33rd fails the request.
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target == "/nowhere")
            exchange.Respond(302, "Found", {}, "");
        else if (request.target == "/unmodified")
            exchange.Respond(304, "Not Modified", {}, "");
        else
            exchange.Respond(301, "Moved", {{"Location", "/" + std::to_string(std::stoi(request.target.substr(1)) + 1)}}, "x");
    });
    {
        ScriptRequest r(server.Url("/0"));
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(kWebRequestFailed, r.request->GetState());
        EXPECT_EQ(kWebErrorRedirectLimitExceeded, r.request->GetResult());
        EXPECT_EQ(301, r.request->GetResponseCode());
        EXPECT_EQ(33u, server.RequestCount());
        EXPECT_EQ("", r.buffer->CopyText());
        EXPECT_FALSE(r.buffer->IsComplete()); // failed, not completed
    }
    {
        ScriptRequest r(server.Url("/nowhere"));
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(kWebRequestFailed, r.request->GetState());
        EXPECT_EQ(kWebErrorNoRedirectLocation, r.request->GetResult());
        EXPECT_STREQ("Encountered invalid redirect (missing Location header?)", GetWebRequestErrorMessage(r.request->GetResult()));
    }
    {
        ScriptRequest r(server.Url("/unmodified"));
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(kWebRequestDone, r.request->GetState());
        EXPECT_EQ(304, r.request->GetResponseCode());
    }
}

TEST_F(WebRequestTransfer, AFailedConnectionIsAnErrorWithResponseCodeZero)
{
    int port;
    {
        LocalHttpServer closed([](const HttpTestRequest&, HttpTestExchange&) {});
        port = closed.Port();
    }
    ScriptRequest r("http://127.0.0.1:" + std::to_string(port) + "/gone");
    ASSERT_TRUE(r.Run());
    EXPECT_TRUE(r.request->IsError());
    EXPECT_EQ(0, r.request->GetResponseCode());
    EXPECT_EQ(8, r.request->GetResult());
    EXPECT_LT(r.request->GetTransport().GetConnectionFailure(), 0);
    EXPECT_FALSE(r.request->GetTransport().GetErrorMessage().empty());
}

TEST_F(WebRequestTransfer, AServerThatClosesEarlyFailsTheRequest)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly part");
    });
    ScriptRequest r(server.Url("/cut"));
    ASSERT_TRUE(r.Run());
    EXPECT_TRUE(r.request->IsError());
    EXPECT_EQ(200, r.request->GetResponseCode()); // the status that did arrive
    EXPECT_EQ(22, r.request->GetResult());
}

TEST_F(WebRequestTransfer, AbortingARunningTransferStopsTheData)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'y'));
        exchange.Hold();
    });
    ScriptRequest r(server.Url("/slow"));
    ASSERT_EQ(0, r.request->Begin());
    ASSERT_TRUE(WaitUntil([&] { return r.buffer->GetDataLength() > 0; }));
    EXPECT_FALSE(r.request->IsDone());
    EXPECT_LT(r.request->GetProgress(), 1.0f);
    r.request->GetTransport().Abort();
    ASSERT_TRUE(WaitUntil([&] { return r.request->IsDone(); }));
    server.Release();
    EXPECT_EQ(kWebRequestDone, r.request->GetState());
    EXPECT_EQ(200, r.request->GetResponseCode());
    size_t kept = r.buffer->GetDataLength();
    EXPECT_LT(kept, 100000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(kept, r.buffer->GetDataLength());
}

TEST_F(WebRequestTransfer, ReleasingTheLastReferenceMidTransferCleansUp)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100, 'z'));
        exchange.Hold();
    });
    ZavelWebRequest* request = ZavelWebRequest::Create();
    DownloadHandlerBuffer* buffer = new DownloadHandlerBuffer();
    request->SetUrl(server.Url("/drop"));
    request->SetDownloadHandler(buffer);
    ASSERT_EQ(0, request->Begin());
    ASSERT_TRUE(WaitUntil([&] { return buffer->GetDataLength() > 0; }));
    // The script's wrapper goes away: abort, drop its reference; the job drops the last one.
    request->GetTransport().Abort();
    request->Release();
    ASSERT_TRUE(WaitUntil([] { return WebRequestModule::LiveRequestCount() == 0; }));
    server.Release();
    EXPECT_TRUE(buffer->IsComplete());
    buffer->Release();
}

TEST_F(WebRequestTransfer, AnAbortBeforeTheFirstAttemptIsNotLost)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) { exchange.Respond(200, "OK", {}, "x"); });
    ScriptRequest r(server.Url("/early"));
    r.request->GetTransport().Abort();
    ASSERT_TRUE(r.Run());
    EXPECT_EQ(kWebRequestFailed, r.request->GetState());
    EXPECT_EQ(kWebErrorAborted, r.request->GetResult());
    EXPECT_FALSE(server.WaitForRequests(1, 0.2));
}

TEST_F(WebRequestTransfer, ShutdownAbortsTransfersInFlight)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100, 'z'));
        exchange.Hold();
    });
    ScriptRequest r(server.Url("/long"));
    ASSERT_EQ(0, r.request->Begin());
    ASSERT_TRUE(WaitUntil([&] { return r.buffer->GetDataLength() > 0; }));
    WebRequestModule::Shutdown(); // must not hang on the held connection
    EXPECT_TRUE(r.request->IsDone());
    EXPECT_EQ(nullptr, ZavelWebRequest::Create());
    server.Release();
}

namespace
{
int g_Resumed = 0;
int g_Cleaned = 0;
Object* const kBehaviour = reinterpret_cast<Object*>(0x1000);
}

TEST_F(WebRequestTransfer, AWaitingCoroutineResumesOnceOnTheMainThread)
{
    AsyncOperationObjectHooks hooks;
    hooks.getInstanceID = [](Object*) { return 7; };
    hooks.findOrLoad = [](int id) { return id == 7 ? kBehaviour : nullptr; };
    SetAsyncOperationObjectHooks(hooks);
    g_Resumed = g_Cleaned = 0;

    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Hold(); // answers once the coroutine waits
        exchange.Respond(200, "OK", {}, "fare");
    });
    ZavelWebRequest* request = ZavelWebRequest::Create();
    request->SetUrl(server.Url("/wait"));
    ASSERT_EQ(0, request->Begin());
    ZavelWebRequestAsyncOperation* operation = new ZavelWebRequestAsyncOperation(request);
    request->Release(); // the script drops its request; the operation keeps it
    operation->SetCoroutineCallback([](Object* behaviour, void*) { g_Resumed += behaviour == kBehaviour ? 1 : 100; }, kBehaviour, nullptr,
                                    [](void*) { ++g_Cleaned; });
    EXPECT_FALSE(operation->IsDone());
    EXPECT_FLOAT_EQ(0.0f, operation->GetProgress());
    server.Release();
    ASSERT_TRUE(WaitUntil([&] { return operation->IsDone(); }));
    EXPECT_FLOAT_EQ(1.0f, operation->GetProgress()); // no download handler: 1 once done
    // The worker queued the completion; it runs only when the main thread asks.
    ASSERT_TRUE(WaitUntil([&] { return WebRequestModule::RunMainThreadCompletions() == 1; }, 5));
    EXPECT_EQ(1, g_Resumed);
    EXPECT_EQ(1, g_Cleaned);
    EXPECT_EQ(0, WebRequestModule::RunMainThreadCompletions());
    EXPECT_EQ(1, g_Resumed);
    operation->Release();
    EXPECT_EQ(0u, WebRequestModule::LiveRequestCount());
    SetAsyncOperationObjectHooks({});
}

// The transfer job's fence: waiting on it returns once the transfer has ended, with the request
// done and its body complete; a request never sent has no job to wait for.
TEST_F(WebRequestTransfer, WaitingForTheTransferJob)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        exchange.Respond(200, "OK", {}, "late fare");
    });
    ScriptRequest idle(server.Url("/"));
    idle.request->WaitForTransfer();
    EXPECT_EQ(kWebRequestNew, idle.request->GetState());

    ScriptRequest r(server.Url("/late"));
    ASSERT_EQ(0, r.request->Begin());
    r.request->WaitForTransfer();
    EXPECT_TRUE(r.request->IsDone());
    EXPECT_EQ(200, r.request->GetResponseCode());
    EXPECT_EQ("late fare", r.buffer->CopyText());
    EXPECT_TRUE(r.buffer->IsComplete());
}
