#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "Classes/Zavel/WWWConnection.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "TestSupport/Network/LocalHttpServer.h"

namespace
{
// What the engine's transport would receive; the callbacks run on the connection's worker.
struct TransportRecord
{
    std::mutex mutex;
    std::vector<std::string> events; // runs of data and upload reports are one entry each
    std::string headerText;
    std::string body;
    uint64_t sent = 0, toSend = 0;
    std::atomic<bool> destroyed{false};
    std::atomic<int> callsAfterDestroy{0};
    std::atomic<int> dataCalls{0};
    int dataDelayMicroseconds = 0; // a slow engine: each chunk takes this long to take in
    std::thread::id responseThread;

    void Add(const std::string& event)
    {
        if (destroyed.load())
            ++callsAfterDestroy;
        std::lock_guard<std::mutex> lock(mutex);
        if (events.empty() || events.back() != event || (event != "data" && event != "sent"))
            events.push_back(event);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

TransportRecord& Record(void* transport) { return *static_cast<TransportRecord*>(transport); }

WWWTransportCallbacks RecordingCallbacks()
{
    WWWTransportCallbacks c;
    c.onResponse = [](void* t, int status, uint64_t expected, const char* header) {
        {
            std::lock_guard<std::mutex> lock(Record(t).mutex);
            Record(t).headerText = header != nullptr ? header : "(null)";
            Record(t).responseThread = std::this_thread::get_id();
        }
        Record(t).Add("response " + std::to_string(status) + " " + std::to_string(expected));
    };
    c.onError = [](void* t, int code, const char* message) { Record(t).Add("error " + std::to_string(code) + " " + message); };
    c.onData = [](void* t, const void* bytes, uint32_t length, uint32_t) {
        ++Record(t).dataCalls;
        std::this_thread::sleep_for(std::chrono::microseconds(Record(t).dataDelayMicroseconds));
        {
            std::lock_guard<std::mutex> lock(Record(t).mutex);
            Record(t).body.append(static_cast<const char*>(bytes), length);
        }
        Record(t).Add("data");
    };
    c.onFinished = [](void* t) { Record(t).Add("finished"); };
    c.onBodyBytesSent = [](void* t, uint64_t sent, uint64_t total) {
        {
            std::lock_guard<std::mutex> lock(Record(t).mutex);
            Record(t).sent = sent;
            Record(t).toSend = total;
        }
        Record(t).Add("sent");
    };
    return c;
}

int Silence(int, const char*, va_list) { return 0; }

class WWWConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetWWWTransportCallbacks(RecordingCallbacks());
        SetConsoleHook(&Silence);
    }
    void TearDown() override
    {
        EXPECT_TRUE(WWWConnectionWaitForWorkers(20));
        SetWWWTransportCallbacks({});
        SetConsoleHook(nullptr);
    }

    // One whole exchange, waited for.
    std::vector<std::string> Exchange(TransportRecord& record, const char* method, const std::string& url, const std::string* body,
                                      bool manualRedirect = false, const Foundation::HeaderList& headers = {})
    {
        ZavelWWWConnectionDelegate* c = WWWConnectionCreate(&record, method, headers, url.c_str());
        WWWConnectionStart(c, body != nullptr ? body->data() : nullptr, body != nullptr ? (uint32_t)body->size() : 0, manualRedirect);
        WWWConnectionWait(c);
        EXPECT_TRUE(WWWConnectionIsDone(c));
        lastRetryCount = c->GetRetryCount();
        WWWConnectionDestroy(c);
        return record.Events();
    }
    int lastRetryCount = 0;
};
}

TEST_F(WWWConnectionTest, PostSendsItsBodyAndHeadersAndTheEngineHearsEachStepInOrder)
{
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        exchange.Respond(200, "OK", {{"X-Reply", "1"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}}, "got:" + request.body);
    });
    TransportRecord post;
    std::string body = "fare=12&cab=7";
    EXPECT_EQ(Exchange(post, "POST", server.Url("/ride"), &body, false, {{"X-Game", "taxi"}}),
              (std::vector<std::string>{"sent", "response 200 17", "data", "finished"}));
    EXPECT_EQ(post.body, "got:" + body);
    EXPECT_EQ(post.sent, body.size());
    EXPECT_EQ(post.toSend, body.size());
    EXPECT_EQ(post.headerText.rfind("Status: HTTP/1.1 200 no error\n", 0), 0u) << post.headerText;
    EXPECT_NE(post.headerText.find("\nX-Reply: 1\n"), std::string::npos) << post.headerText;
    // Repeated fields reach the engine as one line, so none is lost to the last.
    EXPECT_NE(post.headerText.find("\nSet-Cookie: a=1, b=2\n"), std::string::npos) << post.headerText;

    // A null body, or an empty one, sends no body and no Content-Length.
    TransportRecord get, empty;
    std::string none;
    Exchange(get, "GET", server.Url("/a"), nullptr);
    Exchange(empty, "PUT", server.Url("/b"), &none);
    std::vector<HttpTestRequest> sent = server.Requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, body);
    ASSERT_NE(sent[0].Header("Content-Length"), nullptr);
    EXPECT_EQ(*sent[0].Header("Content-Length"), "13");
    ASSERT_NE(sent[0].Header("X-Game"), nullptr);
    EXPECT_EQ(*sent[0].Header("X-Game"), "taxi");
    for (int i : {1, 2})
    {
        EXPECT_EQ(sent[i].Header("Content-Length"), nullptr) << sent[i].method;
        EXPECT_TRUE(sent[i].body.empty());
    }
    EXPECT_EQ(sent[2].method, "PUT");
}

TEST_F(WWWConnectionTest, ContentLengthIsTheUnsignedDecimalOfTheBodyLength)
{
    struct Case
    {
        uint32_t length;
        const char* text;
    } cases[] = {{1, "1"}, {2147483647u, "2147483647"}, {2147483648u, "2147483648"}, {4294967295u, "4294967295"}};
    for (const Case& c : cases)
        EXPECT_EQ(ZavelWWWConnectionDelegate::ContentLengthText(c.length), c.text);
}

TEST_F(WWWConnectionTest, AnErrorStatusIsReportedBeforeItsResponseAndTheBodyStillArrives)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) { exchange.Respond(404, "Not Found", {}, "no such ride"); });
    TransportRecord record;
    EXPECT_EQ(Exchange(record, "GET", server.Url("/missing"), nullptr),
              (std::vector<std::string>{"error 404 not found", "response 404 12", "data", "finished"}));
    EXPECT_EQ(record.body, "no such ride");
}

TEST_F(WWWConnectionTest, AManualRedirectIsReportedWithItsAbsoluteTargetAndNotFollowed)
{
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target == "/old")
            exchange.Respond(302, "Found", {{"Location", "/new?seat=2"}}, "moved");
        else
            exchange.Respond(200, "OK", {}, "new place");
    });
    TransportRecord manual;
    EXPECT_EQ(Exchange(manual, "GET", server.Url("/old"), nullptr, true), (std::vector<std::string>{"response 302 0"}));
    EXPECT_NE(manual.headerText.find("\nLocation: " + server.Url("/new?seat=2") + "\n"), std::string::npos) << manual.headerText;
    EXPECT_EQ(server.RequestCount(), 1u);
    // The caller only waited: the report came from the connection's worker.
    EXPECT_NE(manual.responseThread, std::thread::id());
    EXPECT_NE(manual.responseThread, std::this_thread::get_id());

    TransportRecord followed;
    EXPECT_EQ(Exchange(followed, "GET", server.Url("/old"), nullptr, false),
              (std::vector<std::string>{"response 200 9", "data", "finished"}));
    EXPECT_EQ(followed.body, "new place");
    EXPECT_EQ(server.RequestCount(), 3u);
}

TEST_F(WWWConnectionTest, UserInformationLeavesTheUrlButTheQueryAndFragmentStay)
{
    struct Case
    {
        const char* url;
        const char* sent;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://cab:p%40ss@example.com:8080/a/b?x=1&y=2#frag", "http://example.com:8080/a/b?x=1&y=2#frag", "cab", "p@ss"},
        {"https://example.com/a?x=1", "https://example.com/a?x=1", "", ""},
        {"http://cab@example.com/p", "http://example.com/p", "cab", ""},
    };
    for (const Case& c : cases)
    {
        TransportRecord record;
        ZavelWWWConnectionDelegate* d = WWWConnectionCreate(&record, "GET", {}, c.url);
        EXPECT_EQ(d->GetURL(), c.sent);
        EXPECT_EQ(d->GetUser(), c.user);
        EXPECT_EQ(d->GetPassword(), c.password);
        ASSERT_TRUE(d->GetRequestCopy().has_value());
        EXPECT_EQ(d->GetRequestCopy()->url, c.sent);
        WWWConnectionDestroy(d);
        EXPECT_TRUE(record.Events().empty());
    }
}

TEST_F(WWWConnectionTest, UrlCredentialsAnswerTheFirstChallengeOnly)
{
    // "Y2FiOnBAc3M=" is base64 of "cab:p@ss".
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        const std::string* auth = request.Header("Authorization");
        if (auth != nullptr && *auth == "Basic Y2FiOnBAc3M=")
            exchange.Respond(200, "OK", {}, "in");
        else
            exchange.Respond(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"depot\""}}, "out");
    });
    std::string hostPath = "127.0.0.1:" + std::to_string(server.Port()) + "/depot?shift=night";
    struct Case
    {
        std::string url;
        std::vector<std::string> events;
        size_t requests;
        int retries;
    } cases[] = {
        {"http://cab:p%40ss@" + hostPath, {"response 200 2", "data", "finished"}, 2, 1},
        {"http://cab:wrong@" + hostPath, {"error -1012", "finished"}, 2, 2},
        {"http://cab@" + hostPath, {"error -1012", "finished"}, 1, 1},
        {"http://" + hostPath, {"error -1012", "finished"}, 1, 1},
    };
    size_t before = 0;
    for (const Case& c : cases)
    {
        TransportRecord record;
        std::vector<std::string> events = Exchange(record, "GET", c.url, nullptr);
        // Error texts vary; keep only the code.
        for (std::string& e : events)
            if (e.rfind("error ", 0) == 0)
                e = e.substr(0, e.find(' ', 6));
        EXPECT_EQ(events, c.events) << c.url;
        EXPECT_EQ(lastRetryCount, c.retries) << c.url;
        std::vector<HttpTestRequest> sent = server.Requests();
        ASSERT_EQ(sent.size() - before, c.requests) << c.url;
        for (size_t i = before; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].target, "/depot?shift=night");
        before = sent.size();
    }
}

TEST_F(WWWConnectionTest, UrlCredentialsAnswerADigestChallenge)
{
    // The server checks the answer as RFC 7616 computes it (MD5, qop "auth").
    auto md5 = [](const std::string& text) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
        std::string hex;
        char b[3];
        for (unsigned int i = 0; i < length; ++i)
        {
            std::snprintf(b, sizeof(b), "%02x", digest[i]);
            hex += b;
        }
        return hex;
    };
    auto field = [](const std::string& header, const std::string& name) {
        size_t at = header.find(" " + name + "=");
        if (at == std::string::npos)
            at = header.find("," + name + "=");
        if (at == std::string::npos)
            return std::string();
        at += name.size() + 2;
        bool quoted = header[at] == '"';
        size_t end = quoted ? header.find('"', at + 1) : header.find(',', at);
        return header.substr(at + (quoted ? 1 : 0), end == std::string::npos ? std::string::npos : end - at - (quoted ? 1 : 0));
    };
    const std::string nonce = "5f3c8a9d2e";
    LocalHttpServer server([&](const HttpTestRequest& request, HttpTestExchange& exchange) {
        const std::string* auth = request.Header("Authorization");
        if (auth != nullptr && auth->rfind("Digest ", 0) == 0)
        {
            const std::string ha1 = md5(field(*auth, "username") + ":depot:p@ss");
            const std::string ha2 = md5(request.method + ":" + field(*auth, "uri"));
            const std::string expected = md5(ha1 + ":" + nonce + ":" + field(*auth, "nc") + ":" + field(*auth, "cnonce") + ":auth:" + ha2);
            if (field(*auth, "response") == expected)
            {
                exchange.Respond(200, "OK", {}, "in");
                return;
            }
        }
        exchange.Respond(401, "Unauthorized", {{"WWW-Authenticate", "Digest realm=\"depot\", qop=\"auth\", nonce=\"" + nonce + "\""}}, "out");
    });
    const std::string hostPath = "127.0.0.1:" + std::to_string(server.Port()) + "/depot";
    TransportRecord record;
    EXPECT_EQ(Exchange(record, "GET", "http://cab:p%40ss@" + hostPath, nullptr),
              (std::vector<std::string>{"response 200 2", "data", "finished"}));
    EXPECT_EQ(lastRetryCount, 1);
    TransportRecord wrong;
    std::vector<std::string> events = Exchange(wrong, "GET", "http://cab:wrong@" + hostPath, nullptr);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].rfind("error -1012", 0), 0u) << events[0];
}

TEST_F(WWWConnectionTest, AnAbortBeforeTheConnectionExistsSendsNothing)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) { exchange.Respond(200, "OK", {}, "x"); });
    TransportRecord record;
    ZavelWWWConnectionDelegate* c = WWWConnectionCreate(&record, "POST", {}, server.Url("/charge").c_str());
    WWWConnectionAbort(c);
    EXPECT_TRUE(WWWConnectionIsDone(c));
    std::string body = "amount=100";
    WWWConnectionStart(c, body.data(), (uint32_t)body.size(), false);
    WWWConnectionWait(c);
    EXPECT_TRUE(WWWConnectionWaitForWorkers(10));
    EXPECT_FALSE(server.WaitForRequests(1, 0.3));
    EXPECT_TRUE(record.Events().empty());
    WWWConnectionDestroy(c);
}

// Once started, the request is the worker's: an abort before the worker has made the connection
// still sends it, and the answer is dropped at its first response.
TEST_F(WWWConnectionTest, AnAbortAfterTheStartStillSendsTheRequestAndReportsNothing)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) { exchange.Respond(200, "OK", {}, "charged"); });
    std::promise<void> aborted;
    std::shared_future<void> gate = aborted.get_future().share();
    SetWWWConnectionWorkerGateForTests([gate] { gate.wait(); });
    TransportRecord record;
    ZavelWWWConnectionDelegate* c = WWWConnectionCreate(&record, "POST", {}, server.Url("/charge").c_str());
    std::string body = "amount=100";
    WWWConnectionStart(c, body.data(), (uint32_t)body.size(), false);
    WWWConnectionAbort(c);
    EXPECT_TRUE(WWWConnectionIsDone(c));
    aborted.set_value();
    EXPECT_TRUE(server.WaitForRequests(1, 10));
    EXPECT_TRUE(WWWConnectionWaitForWorkers(10));
    SetWWWConnectionWorkerGateForTests(nullptr);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body, body);
    EXPECT_EQ(record.Events(), std::vector<std::string>());
    WWWConnectionDestroy(c);

    // A connection destroyed before its worker took it is not sent: nobody could hear the answer.
    std::promise<void> destroyed;
    std::shared_future<void> second = destroyed.get_future().share();
    SetWWWConnectionWorkerGateForTests([second] { second.wait(); });
    TransportRecord gone;
    ZavelWWWConnectionDelegate* d = WWWConnectionCreate(&gone, "GET", {}, server.Url("/later").c_str());
    WWWConnectionStart(d, nullptr, 0, false);
    WWWConnectionDestroy(d);
    destroyed.set_value();
    EXPECT_TRUE(WWWConnectionWaitForWorkers(10));
    SetWWWConnectionWorkerGateForTests(nullptr);
    EXPECT_FALSE(server.WaitForRequests(2, 0.3));
    EXPECT_TRUE(gone.Events().empty());
}

TEST_F(WWWConnectionTest, AnAbortDuringTheTransferWakesTheWaiterAndEndsTheReports)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'y'));
        exchange.Hold();
    });
    TransportRecord record;
    ZavelWWWConnectionDelegate* c = WWWConnectionCreate(&record, "GET", {}, server.Url("/slow").c_str());
    WWWConnectionStart(c, nullptr, 0, false);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (record.dataCalls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(record.dataCalls.load(), 0);
    EXPECT_FALSE(WWWConnectionIsDone(c));
    WWWConnectionAbort(c);
    WWWConnectionWait(c);
    EXPECT_TRUE(WWWConnectionIsDone(c));
    EXPECT_TRUE(WWWConnectionWaitForWorkers(10));
    EXPECT_EQ(record.Events(), (std::vector<std::string>{"response 200 100000", "data"}));
    WWWConnectionDestroy(c);
    server.Release();
}

TEST_F(WWWConnectionTest, WaitNeverMissesASignalGivenAsItStarts)
{
    auto run = std::async(std::launch::async, [] {
        for (int i = 0; i < 500; ++i)
        {
            ZavelWWWConnectionDelegate* c = WWWConnectionCreate(nullptr, "GET", {}, "https://example.invalid/");
            std::thread signaller([c] { c->SignalDone(); });
            WWWConnectionWait(c);
            signaller.join();
            WWWConnectionDestroy(c);
        }
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST_F(WWWConnectionTest, NoCallbackReachesTheTransportAfterDestroy)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
        std::string chunk(4096, 'z');
        while (exchange.Send(chunk))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    for (int round = 0; round < 5; ++round)
    {
        auto* record = new TransportRecord();
        record->dataDelayMicroseconds = 3000;
        ZavelWWWConnectionDelegate* c = WWWConnectionCreate(record, "GET", {}, server.Url("/stream").c_str());
        WWWConnectionStart(c, nullptr, 0, false);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (record->dataCalls.load() < 3 + round * 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        WWWConnectionDestroy(c);
        record->destroyed = true;
        EXPECT_TRUE(WWWConnectionWaitForWorkers(10));
        EXPECT_EQ(record->callsAfterDestroy.load(), 0) << round;
        EXPECT_GT(record->dataCalls.load(), 0) << round;
        delete record;
    }
}

TEST_F(WWWConnectionTest, AServerThatClosesEarlyEndsWithTheLostConnection)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 'x'));
    });
    TransportRecord record;
    std::vector<std::string> events = Exchange(record, "GET", server.Url("/cut"), nullptr);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "response 200 1000");
    EXPECT_EQ(events[1], "data");
    EXPECT_EQ(events[2].rfind("error -1005 ", 0), 0u) << events[2];
    EXPECT_EQ(events[3], "finished");
    EXPECT_EQ(record.body, std::string(10, 'x'));
}

namespace
{
std::atomic<int> g_HttpWarnings{0};
int CountHttpWarning(int, const char* format, va_list)
{
    if (strstr(format, "download over http") != nullptr)
        ++g_HttpWarnings;
    return 0;
}
}

TEST_F(WWWConnectionTest, PlainHttpInAnyCaseIsWarnedAboutOnceAtCreation)
{
    SetConsoleHook(&CountHttpWarning);
    struct Case
    {
        const char* url;
        int warnings;
    } cases[] = {{"HTTP://example.com/a", 1}, {"http://example.com/a", 1}, {"https://example.com/a", 0}, {"HtTpS://example.com/a", 0}};
    for (const Case& c : cases)
    {
        g_HttpWarnings = 0;
        WWWConnectionDestroy(WWWConnectionCreate(nullptr, "GET", {}, c.url));
        EXPECT_EQ(g_HttpWarnings.load(), c.warnings) << c.url;
    }
}

// What the application does at launch: the engine's web requests get this connection, and the
// connection reports to the web requests' own callbacks.
TEST(WWWConnectionLaunch, WebRequestsAreConnectedToTheShell)
{
    const WWWTransportCallbacks saved = GetWWWTransportCallbacks();
    SetWWWTransportCallbacks(WWWTransportCallbacks());
    ConnectWebRequestsToShell();
    const WWWTransportCallbacks& installed = GetWWWTransportCallbacks();
    const WWWTransportCallbacks& engine = WebRequestModule::TransportCallbacks();
    ASSERT_NE(installed.onResponse, nullptr);
    EXPECT_EQ(installed.onResponse, engine.onResponse);
    EXPECT_EQ(installed.onError, engine.onError);
    EXPECT_EQ(installed.onData, engine.onData);
    EXPECT_EQ(installed.onFinished, engine.onFinished);
    EXPECT_EQ(installed.onBodyBytesSent, engine.onBodyBytesSent);
    SetWWWTransportCallbacks(saved);
}
