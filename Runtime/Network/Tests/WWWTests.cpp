#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <string>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Network/Cloud/ConnectSettings.h"
#include "Runtime/Network/Tests/NetworkTestClasses.h"
#include "Runtime/Network/Web/iPhoneWWW.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "TestSupport/Network/LocalHttpServer.h"

namespace
{
int Silence(int, const char*, va_list) { return 0; }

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

class WWWDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetConsoleHook(&Silence);
        WebShellConnectionOps ops;
        ops.create = &WWWConnectionCreate;
        ops.start = &WWWConnectionStart;
        ops.wait = &WWWConnectionWait;
        ops.isDone = &WWWConnectionIsDone;
        ops.abort = &WWWConnectionAbort;
        ops.destroy = &WWWConnectionDestroy;
        WebRequestModule::ConnectShell(ops, &SetWWWTransportCallbacks);
    }
    void TearDown() override
    {
        EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
        SetConsoleHook(nullptr);
    }
    static iPhoneWWW* Start(const std::string& url, const std::string* body = nullptr, const WWW::HeaderList& headers = {})
    {
        return static_cast<iPhoneWWW*>(WWW::Create(url.c_str(), body ? body->data() : nullptr, body ? (int)body->size() : 0, headers));
    }
};
}

TEST_F(WWWDownload, GetAndPostWithHeadersAndTheEngineVersion)
{
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        exchange.Respond(200, "OK", {{"X-Seat", "2"}}, request.method + ":" + request.body);
    });
    {
        WWW::HeaderList headers = {{"Accept", "text/plain"}, {"accept", "*/*"}, {"X-Zavel-Version", "0.0"}, {"x-zavel-version", "0.1"}};
        iPhoneWWW* www = Start(server.Url("/get"), nullptr, headers);
        ASSERT_TRUE(WaitUntil([&] { return www->IsDone(); }));
        EXPECT_EQ("GET:", www->CopyData());
        EXPECT_EQ("", www->GetError());
        EXPECT_FLOAT_EQ(1.0f, www->GetProgress());
        EXPECT_DOUBLE_EQ(0.0, www->GetETA());
        EXPECT_TRUE(www->IsDownloadComplete());
        std::string text = www->GetResponseHeaders();
        // The status line first (the platform's reason text), then the same text as "Status".
        ASSERT_EQ(0u, text.rfind("HTTP/1.1 200 ", 0)) << text;
        std::string statusLine = text.substr(0, text.find("\r\n") + 2);
        EXPECT_NE(std::string::npos, text.find("X-Seat: 2\r\n")) << text;
        EXPECT_NE(std::string::npos, text.find("Status: " + statusLine)) << text;
        www->Release();

        HttpTestRequest sent = server.Requests()[0];
        ASSERT_NE(nullptr, sent.Header("Accept"));
        EXPECT_EQ("text/plain", *sent.Header("Accept")); // the first spelling wins
        ASSERT_NE(nullptr, sent.Header("X-Zavel-Version"));
        EXPECT_EQ("5.3.4f1", *sent.Header("X-Zavel-Version"));
        size_t accepts = 0;
        for (const auto& h : sent.headers)
            accepts += (h.first == "Accept" || h.first == "accept") ? 1 : 0;
        EXPECT_EQ(1u, accepts);
    }
    {
        std::string body = "fare=9";
        iPhoneWWW* www = Start(server.Url("/post"), &body);
        ASSERT_TRUE(WaitUntil([&] { return www->IsDone(); }));
        EXPECT_EQ("POST:fare=9", www->CopyData());
        EXPECT_FLOAT_EQ(1.0f, www->GetUploadProgress());
        www->Release();
    }
    {
        std::string empty;
        iPhoneWWW* www = Start(server.Url("/empty"), &empty); // a body of 0 bytes is a GET
        ASSERT_TRUE(WaitUntil([&] { return www->IsDone(); }));
        EXPECT_EQ("GET:", www->CopyData());
        www->Release();
    }
}

TEST_F(WWWDownload, AnErrorStatusCompletesWithItsBodyAndReasonText)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Respond(404, "Not Found", {}, "no route");
    });
    iPhoneWWW* www = Start(server.Url("/nope"));
    ASSERT_TRUE(WaitUntil([&] { return www->IsDone(); }));
    EXPECT_EQ("no route", www->CopyData());
    EXPECT_EQ(404, www->GetStatusCode());
    EXPECT_FALSE(www->GetError().empty());
    www->Release();
}

TEST_F(WWWDownload, AFailedConnectionCompletesWithItsMessage)
{
    int port;
    {
        LocalHttpServer closed([](const HttpTestRequest&, HttpTestExchange&) {});
        port = closed.Port();
    }
    iPhoneWWW* www = Start("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(WaitUntil([&] { return www->IsDone(); }));
    EXPECT_FALSE(www->GetError().empty());
    EXPECT_EQ(0u, www->GetSize());
    www->Release();
}

TEST_F(WWWDownload, ProgressWithoutALengthAndCancel)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(3000, 'k'));
        exchange.Hold();
    });
    iPhoneWWW* www = Start(server.Url("/stream"));
    ASSERT_TRUE(WaitUntil([&] { return www->GetSize() > 0; }));
    EXPECT_FALSE(www->IsDone());
    float progress = www->GetProgress();
    EXPECT_GE(progress, 0.5f);
    EXPECT_LE(progress, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, www->GetUploadProgress()); // data has arrived
    www->Cancel();
    EXPECT_TRUE(www->IsDone());
    server.Release();
    www->Release();
}

TEST_F(WWWDownload, ReleasingWhileDataArrivesIsSafe)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n");
        std::string chunk(64 * 1024, 'd');
        for (int i = 0; i < 150 && exchange.Send(chunk); ++i) {}
    });
    iPhoneWWW* www = Start(server.Url("/big"));
    ASSERT_TRUE(WaitUntil([&] { return www->GetSize() > 0; }));
    www->Release(); // callbacks in progress are waited out before the buffer goes
}

// A coroutine's wait on a download: checked once a frame, resumed once when done, and cancelled
// (clean-up run, nothing resumed) when its owner goes away or it is cancelled by its user data.
TEST_F(WWWDownload, AWaitResumesOnceWhenDoneAndCleansUpWhenCancelled)
{
    EnsureNetworkTestClasses();
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        if (exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfa") && exchange.Hold())
            exchange.Send("re");
    });
    struct Wait
    {
        Object* owner = nullptr;
        int resumed = 0, cleaned = 0;
        Object* resumedWith = nullptr;
    };
    auto resume = [](Object* behaviour, void* data) {
        ++static_cast<Wait*>(data)->resumed;
        static_cast<Wait*>(data)->resumedWith = behaviour;
    };
    auto cleanup = [](void* data) { ++static_cast<Wait*>(data)->cleaned; };
    auto makeOwner = [] { return ClassRegistry::CreateObject(ZavelConnectSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault); };
    DelayedCallManager& calls = GetDelayedCallManager();
    const size_t before = calls.GetCallCount();
    int frame = 1;
    auto nextFrame = [&] {
        SetManualDelayedCallTime(0.0, ++frame);
        calls.Update(kRunDynamicFrameRate);
    };
    SetManualDelayedCallTime(0.0, frame);

    iPhoneWWW* www = Start(server.Url("/fare"));
    Wait done, gone, cancelled;
    done.owner = makeOwner();
    gone.owner = makeOwner();
    cancelled.owner = makeOwner();
    for (Wait* w : {&done, &gone, &cancelled})
        ScheduleWaitForWWW(www, resume, w->owner, w, cleanup);
    www->Release(); // the waits hold the download now
    ASSERT_TRUE(server.WaitForRequests(1, 20));
    nextFrame();
    nextFrame();
    EXPECT_EQ(0, done.resumed); // the server holds the rest of the body

    EXPECT_EQ(0, CancelWaitForWWW(cancelled.owner, &done)); // user data of another wait
    EXPECT_EQ(1, CancelWaitForWWW(cancelled.owner, &cancelled));
    Object::DestroyAndFree(gone.owner);
    server.Release();
    ASSERT_TRUE(WaitUntil([&] { return www->IsDone(); }));
    nextFrame();
    nextFrame();
    EXPECT_EQ(1, done.resumed);
    EXPECT_EQ(done.owner, done.resumedWith);
    EXPECT_EQ(1, done.cleaned);
    EXPECT_EQ(0, gone.resumed);
    EXPECT_EQ(1, gone.cleaned);
    EXPECT_EQ(0, cancelled.resumed);
    EXPECT_EQ(1, cancelled.cleaned);
    EXPECT_EQ(before, calls.GetCallCount());
    Object::DestroyAndFree(done.owner);
    Object::DestroyAndFree(cancelled.owner);
}

TEST(WWWEstimate, TimeLeftFromTheRateSoFar)
{
    EXPECT_DOUBLE_EQ(0.0, WWW::EstimateTimeLeft(0, 100, 0.0, 5.0)); // no data: no estimate
    EXPECT_DOUBLE_EQ(1.0, WWW::EstimateTimeLeft(50, 100, 0.0, 1.0));
    EXPECT_DOUBLE_EQ(0.0, WWW::EstimateTimeLeft(200, 100, 0.0, 1.0));
    EXPECT_NEAR(0.9, WWW::EstimateTimeLeft(10, 100, 5.0, 5.0), 1e-9); // elapsed at least 0.1 s
}
