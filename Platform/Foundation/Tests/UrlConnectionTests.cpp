/*
 * Runs URLConnection against a local HTTP server and checks what its delegate is told. A test
 * gives the server a handler, builds a connection from a request and a Recorder, and calls Run,
 * which returns when the transfer has ended. The Recorder turns the messages into short texts such
 * as "response 200" or "fail -1005", and the test compares them with the expected sequence.
 * Attempt and request counts show separately what went over the wire.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "Platform/Foundation/UrlConnection.h"
#include "TestSupport/Network/LocalHttpServer.h"

using namespace Foundation;

namespace
{
// Records every message in order; runs on the thread that runs the connection.
struct Recorder : URLConnectionDelegate
{
    // Comparing the whole list checks the order and also that nothing else arrived, such as a
    // second ending.
    std::vector<std::string> events;
    std::vector<URLResponse> responses;
    std::vector<AuthenticationChallenge> challenges;
    std::string body;
    int chunks = 0;
    URLError error;
    std::vector<ChallengeAnswer> answers; // given in turn; default handling once they run out
    std::function<void(URLConnection&)> onData;

    std::optional<URLRequest> WillSendRequest(URLConnection&, URLRequest proposed, const URLResponse& redirect) override
    {
        events.push_back("redirect " + std::to_string(redirect.statusCode) + " " + proposed.method + " " + proposed.url);
        return proposed;
    }
    ChallengeAnswer DidReceiveAuthenticationChallenge(URLConnection&, const AuthenticationChallenge& challenge) override
    {
        challenges.push_back(challenge);
        events.push_back("challenge");
        // With no answer left, a default-constructed one is returned; the Basic test shows that
        // the 401 is then delivered as an ordinary response.
        if (answers.empty())
            return {};
        ChallengeAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void DidReceiveResponse(URLConnection&, const URLResponse& response) override
    {
        responses.push_back(response);
        events.push_back("response " + std::to_string(response.statusCode));
    }
    void DidReceiveData(URLConnection& connection, const char* bytes, size_t length) override
    {
        // Data is kept out of `events`, because the number of chunks depends on timing and buffer
        // sizes. The body is joined here, and `onData` runs after the chunk has been recorded.
        body.append(bytes, length);
        ++chunks;
        if (onData)
            onData(connection);
    }
    void DidFail(URLConnection&, const URLError& e) override
    {
        error = e;
        events.push_back("fail " + std::to_string(e.code));
    }
    void DidFinishLoading(URLConnection&) override { events.push_back("finish"); }
};

}

TEST(UrlConnection, FollowsARedirectChainOfThirtyTwoHopsAndRefusesTheThirtyThird)
{
    // /hop/N answers with a relative redirect to /hop/N-1; /hop/0 answers 200.
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        // Skips the five characters of "/hop/" to get the number.
        int n = std::stoi(request.target.substr(5));
        if (n == 0)
            exchange.Respond(200, "OK", {}, "arrived");
        else
            exchange.Respond(302, "Found", {{"Location", "/hop/" + std::to_string(n - 1)}}, "redirect body");
    });
    struct Case
    {
        int hops;
        const char* last;
        // Both long chains cost 33 requests. With 32 hops these are 32 redirects and the final
        // answer. With 33 hops, request 33 is for /hop/1, and its answer would be the 33rd
        // redirect; that one is refused, so /hop/0 is never asked for.
        int requests;
    } cases[] = {{0, "finish", 1}, {URLConnection::kMaxRedirects, "finish", 33}, {URLConnection::kMaxRedirects + 1, "fail -1007", 33}};
    // The server is shared by the cases and its count keeps growing, so each case compares the
    // increase since the previous one.
    size_t seen = 0;
    for (const Case& c : cases)
    {
        Recorder recorder;
        URLConnection connection({server.Url("/hop/" + std::to_string(c.hops)), "GET", {}, ""}, &recorder);
        connection.Run();
        ASSERT_FALSE(recorder.events.empty());
        EXPECT_EQ(recorder.events.back(), c.last) << c.hops;
        EXPECT_EQ(connection.GetAttemptCount(), c.requests) << c.hops;
        EXPECT_EQ(server.RequestCount() - seen, (size_t)c.requests) << c.hops;
        seen = server.RequestCount();
        if (c.hops <= URLConnection::kMaxRedirects)
        {
            // Only the final answer is delivered: no redirect body reaches the delegate.
            EXPECT_EQ(recorder.body, "arrived");
            ASSERT_EQ(recorder.responses.size(), 1u);
            EXPECT_EQ(recorder.responses[0].url, server.Url("/hop/0"));
        }
        else
        {
            // A refused redirect ends in a failure alone; the 302 is not handed over as a
            // response.
            EXPECT_TRUE(recorder.responses.empty());
        }
        if (c.hops > 0)
        {
            // The server sends a relative Location, and the delegate sees it already resolved to a
            // full URL.
            EXPECT_EQ(recorder.events[0], "redirect 302 GET " + server.Url("/hop/" + std::to_string(c.hops - 1)));
        }
    }
}

TEST(UrlConnection, RedirectsChangeAPostToAGetOnlyWhereTheWebDoesAndNeverLeaveTheWeb)
{
    // The final page echoes the method and body it received, so the recorded body shows how the
    // request was changed on the way.
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target == "/303")
            exchange.Respond(303, "See Other", {{"Location", "/end"}}, "");
        else if (request.target == "/307")
            exchange.Respond(307, "Temporary Redirect", {{"Location", "/end"}}, "");
        else if (request.target == "/file")
            exchange.Respond(302, "Found", {{"Location", "file:///etc/passwd"}}, "");
        else
            exchange.Respond(200, "OK", {}, request.method + ":" + request.body);
    });
    struct Case
    {
        const char* path;
        const char* body;
        // A 303 turns the POST into a GET and drops the body, while a 307 repeats both unchanged.
        // The redirect to a file URL fails, and no body is delivered.
        const char* last;
    } cases[] = {{"/303", "GET:", "finish"}, {"/307", "POST:payload", "finish"}, {"/file", "", "fail -1002"}};
    for (const Case& c : cases)
    {
        Recorder recorder;
        URLConnection connection({server.Url(c.path), "POST", {{"Content-Type", "text/plain"}}, "payload"}, &recorder);
        connection.Run();
        EXPECT_EQ(recorder.body, c.body) << c.path;
        EXPECT_EQ(recorder.events.back(), c.last) << c.path;
    }
    // The same scheme rule holds for the first URL: the failure is the only message.
    Recorder local;
    URLConnection ftp({"ftp://127.0.0.1/x", "GET", {}, ""}, &local);
    ftp.Run();
    EXPECT_EQ(local.events, std::vector<std::string>{"fail -1002"});
}

TEST(UrlConnection, BasicChallengeIsAnsweredCancelledOrDeliveredAsTheDelegateSays)
{
    // "dXNlcjpzZWNyZXQ=" is base64 of "user:secret".
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        const std::string* auth = request.Header("Authorization");
        if (auth != nullptr && *auth == "Basic dXNlcjpzZWNyZXQ=")
            exchange.Respond(200, "OK", {}, "welcome");
        else
            exchange.Respond(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"zone\""}}, "denied");
    });
    using A = ChallengeAnswer;
    // A right credential leads straight to the 200; the first 401 is not reported as a response. A
    // wrong one brings a second challenge, and cancelling ends the connection with -1012. Without
    // an answer the 401 and its body are delivered, and the connection finishes normally.
    struct Case
    {
        std::vector<A> answers;
        std::vector<std::string> events;
        const char* body;
    } cases[] = {
        {{{A::kUseCredential, "user", "secret"}}, {"challenge", "response 200", "finish"}, "welcome"},
        {{{A::kUseCredential, "user", "wrong"}, {A::kCancel, "", ""}}, {"challenge", "challenge", "fail -1012"}, ""},
        {{{A::kCancel, "", ""}}, {"challenge", "fail -1012"}, ""},
        {{}, {"challenge", "response 401", "finish"}, "denied"},
    };
    for (const Case& c : cases)
    {
        Recorder recorder;
        recorder.answers = c.answers;
        URLConnection connection({server.Url("/secret"), "GET", {}, ""}, &recorder);
        connection.Run();
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(recorder.body, c.body);
        ASSERT_FALSE(recorder.challenges.empty());
        EXPECT_STREQ(recorder.challenges[0].authenticationMethod.c_str(), kAuthenticationMethodHTTPBasic);
        EXPECT_EQ(recorder.challenges[0].realm, "zone");
        EXPECT_EQ(recorder.challenges[0].host, "127.0.0.1");
        // The count starts at 0 and grows with each rejected credential: after one wrong password
        // the second challenge says 1.
        EXPECT_EQ(recorder.challenges.back().previousFailureCount, (int)recorder.challenges.size() - 1);
    }
}

namespace
{
std::string Md5Hex(const std::string& text)
{
    // MD5 gives 16 bytes, so the result has 32 lower-case digits. The case matters, because the
    // digest calculation hashes this text again.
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
}

// The parameters of a Digest Authorization field (quoted or bare values).
std::map<std::string, std::string> DigestFields(const std::string& field)
{
    std::map<std::string, std::string> out;
    // Starts at the space after the scheme word. For `Digest username="user", nc=00000001` the
    // first pass stores username and stops at the comma, and the second stores nc and ends the
    // loop.
    size_t at = field.find(' ');
    while (at != std::string::npos && at < field.size())
    {
        size_t eq = field.find('=', at);
        if (eq == std::string::npos)
            break;
        std::string name = field.substr(at, eq - at);
        // What is left in front of the name is the separator after the previous value.
        name.erase(0, name.find_first_not_of(" ,"));
        std::string value;
        size_t next;
        // A quoted value runs to its closing quote, so a comma inside it does not split it.
        if (field[eq + 1] == '"')
        {
            next = field.find('"', eq + 2);
            value = field.substr(eq + 2, next - eq - 2);
            ++next;
        }
        else
        {
            next = field.find(',', eq);
            // A bare value ends at the next comma or at the end of the field; in the latter case
            // `next` is npos, which stops the loop.
            value = field.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
        }
        out[name] = value;
        at = next;
    }
    return out;
}
} // namespace

TEST(UrlConnection, DigestChallengeIsAnsweredThroughTheTransportAndAWrongPasswordIsChallengedAgain)
{
    // The server checks the answer as RFC 7616 computes it (MD5, qop "auth").
    const std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    LocalHttpServer server([&](const HttpTestRequest& request, HttpTestExchange& exchange) {
        const std::string* auth = request.Header("Authorization");
        if (auth != nullptr && auth->rfind("Digest ", 0) == 0)
        {
            std::map<std::string, std::string> f = DigestFields(*auth);
            // The first hash covers user, realm and password, the second the method and URI. The
            // response hashes both together with the nonce, the request counter, the client's own
            // nonce and the qop. Only the password and the realm are the server's own knowledge;
            // the user name comes from the field.
            std::string ha1 = Md5Hex(f["username"] + ":zone:" + "secret");
            std::string ha2 = Md5Hex(request.method + ":" + f["uri"]);
            std::string expected = Md5Hex(ha1 + ":" + nonce + ":" + f["nc"] + ":" + f["cnonce"] + ":" + f["qop"] + ":" + ha2);
            // The URI in the field must equal the target actually requested, including its query,
            // since it is part of what was hashed.
            if (f["nonce"] == nonce && f["uri"] == request.target && f["response"] == expected)
            {
                exchange.Respond(200, "OK", {}, "welcome");
                return;
            }
        }
        // Basic and Digest are both offered, Basic first. The test expects the challenge to name
        // Digest, so the order of the headers must not decide.
        exchange.Respond(401, "Unauthorized",
                         {{"WWW-Authenticate", "Basic realm=\"zone\""},
                          {"WWW-Authenticate", "Digest realm=\"zone\", qop=\"auth\", nonce=\"" + nonce + "\", opaque=\"5ccc\""}},
                         "denied");
    });
    using A = ChallengeAnswer;
    struct Case
    {
        std::vector<A> answers;
        std::vector<std::string> events;
        const char* body;
    } cases[] = {
        {{{A::kUseCredential, "user", "secret"}}, {"challenge", "response 200", "finish"}, "welcome"},
        {{{A::kUseCredential, "user", "wrong"}, {A::kCancel, "", ""}}, {"challenge", "challenge", "fail -1012"}, ""},
    };
    for (const Case& c : cases)
    {
        Recorder recorder;
        recorder.answers = c.answers;
        URLConnection connection({server.Url("/secret?x=1"), "GET", {}, ""}, &recorder);
        connection.Run();
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(recorder.body, c.body);
        ASSERT_FALSE(recorder.challenges.empty());
        EXPECT_STREQ(recorder.challenges[0].authenticationMethod.c_str(), kAuthenticationMethodHTTPDigest);
        EXPECT_EQ(recorder.challenges[0].realm, "zone");
        EXPECT_EQ(recorder.challenges.back().previousFailureCount, (int)recorder.challenges.size() - 1);
    }
}

TEST(UrlConnection, DigestChallengeWithAMalformedNonceFailsWithAClearError)
{
    struct Case
    {
        const char* challenge;
        const char* says;
    } cases[] = {
        {"Digest realm=\"zone\"", "no nonce"},
        {"Digest realm=\"zone\", nonce=abc", "not a quoted string"},
        {"Digest realm=\"zone\", nonce=\"\"", "empty"},
        {"Digest realm=\"zone\", nonce=\"abc", "not terminated"},
        {"Digest realm=\"zone\", nonce=\"a b\"", "not printable"},
    };
    for (const Case& c : cases)
    {
        // The handler uses the current case, so every case has a server of its own, destroyed at
        // the end of the pass.
        LocalHttpServer server([&](const HttpTestRequest&, HttpTestExchange& exchange) {
            exchange.Respond(401, "Unauthorized", {{"WWW-Authenticate", c.challenge}}, "denied");
        });
        Recorder recorder;
        // A credential is ready, but the expected events hold no challenge: the nonce is checked
        // before the delegate is asked.
        recorder.answers = {{ChallengeAnswer::kUseCredential, "user", "secret"}};
        URLConnection connection({server.Url("/secret"), "GET", {}, ""}, &recorder);
        connection.Run();
        EXPECT_EQ(recorder.events, std::vector<std::string>{"fail -1012"}) << c.challenge;
        EXPECT_NE(recorder.error.description.find("malformed"), std::string::npos) << recorder.error.description;
        EXPECT_NE(recorder.error.description.find(c.says), std::string::npos) << recorder.error.description;
        // The connection gives up after the first answer and sends no second request.
        EXPECT_EQ(connection.GetAttemptCount(), 1);
    }
}

TEST(UrlConnection, StreamsALargeBodyInChunks)
{
    const size_t size = 8u << 20;
    std::string payload(size, '\0');
    // The first term repeats every 256 bytes; the second adds one for every 8192 bytes. Byte 0 is
    // 0 and byte 8192 is 1, so neighbouring blocks differ, and a lost, repeated or swapped one
    // shows up in the comparison.
    for (size_t i = 0; i < size; ++i)
        payload[i] = (char)(i * 31 + (i >> 13));
    LocalHttpServer server([&](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Respond(200, "OK", {{"Content-Type", "application/octet-stream"}}, payload);
    });
    Recorder recorder;
    URLConnection connection({server.Url("/big"), "GET", {}, ""}, &recorder);
    connection.Run();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 200", "finish"}));
    ASSERT_EQ(recorder.responses.size(), 1u);
    EXPECT_EQ(recorder.responses[0].expectedContentLength, (int64_t)size);
    // The server sent "Content-Type", so the look-up has to ignore case.
    EXPECT_EQ(FindHeader(recorder.responses[0].headers, "content-type") != nullptr, true);
    // More than 16 chunks for 8 MiB means less than 512 KiB each on average, so the body is passed
    // on while it arrives and not as one piece.
    EXPECT_GT(recorder.chunks, 16);
    // A plain comparison, because EXPECT_EQ would print both 8 MiB strings on a mismatch.
    EXPECT_TRUE(recorder.body == payload);
}

TEST(UrlConnection, AServerThatClosesEarlyFailsTheConnectionAfterWhatArrived)
{
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) {
        if (request.target == "/short")
            exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
        // "/silent" closes without a word.
    });
    Recorder shortBody;
    URLConnection a({server.Url("/short"), "GET", {}, ""}, &shortBody);
    a.Run();
    EXPECT_EQ(shortBody.events, (std::vector<std::string>{"response 200", "fail -1005"}));
    EXPECT_EQ(shortBody.body, std::string(100, 'x'));

    Recorder silent;
    URLConnection b({server.Url("/silent"), "GET", {}, ""}, &silent);
    b.Run();
    EXPECT_EQ(silent.events, (std::vector<std::string>{"fail -1005"}));

    // Nothing listens on the port once the server is gone.
    std::string gone = server.Url("/x");
    Recorder refused;
    {
        // The inner scope matters: the server is destroyed at its end, which leaves a URL whose
        // port was in use a moment ago. This failure has another code than a connection that opens
        // and then closes.
        LocalHttpServer other([](const HttpTestRequest&, HttpTestExchange&) {});
        gone = other.Url("/x");
    }
    URLConnection c({gone, "GET", {}, ""}, &refused);
    c.Run();
    EXPECT_EQ(refused.events, (std::vector<std::string>{"fail -1004"}));
}

TEST(UrlConnection, CancelStopsATransferThatWaitsOnTheServerAndSilencesTheDelegate)
{
    LocalHttpServer server([](const HttpTestRequest&, HttpTestExchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'y'));
        // Keeps the connection open with 99000 announced bytes outstanding, so Run has nothing to
        // read and no end to report.
        exchange.Hold();
    });
    Recorder recorder;
    URLConnection connection({server.Url("/stall"), "GET", {}, ""}, &recorder);
    // Written by the thread that runs the connection and read by the cancelling thread, hence
    // atomic.
    std::atomic<bool> gotData{false};
    recorder.onData = [&](URLConnection&) { gotData = true; };
    std::thread canceller([&] {
        // Waits for the first data, so the response has been recorded before the cancel and the
        // expected event list does not depend on timing.
        while (!gotData.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        connection.Cancel();
    });
    auto start = std::chrono::steady_clock::now();
    // Blocks this thread until the other one cancels. The limit of 5 seconds below leaves room for
    // a slow machine but catches a cancel that waits for the server.
    connection.Run();
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Cancelling reports neither a failure nor a finish.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"response 200"});
    server.Release();

    // Cancelled before it ran: nothing goes out.
    Recorder early;
    URLConnection never({server.Url("/never"), "GET", {}, ""}, &early);
    never.Cancel();
    never.Run();
    EXPECT_TRUE(early.events.empty());
    // Still the one request for /stall: a cancel made before Run is remembered, and Run sends
    // nothing.
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(UrlConnection, SendsMethodHeadersAndBodyAndReportsUploadProgress)
{
    LocalHttpServer server([](const HttpTestRequest& request, HttpTestExchange& exchange) { exchange.Respond(201, "Created", {}, ""); });
    // Extends the Recorder with the upload message, which the other tests leave to the base class.
    struct Progress : Recorder
    {
        int64_t lastTotal = 0, expected = 0;
        void DidSendBodyData(URLConnection&, int64_t, int64_t total, int64_t totalExpected) override
        {
            // The running total may stay the same between two messages but must not fall. The last
            // one has to reach the full 300000 bytes.
            EXPECT_GE(total, lastTotal);
            lastTotal = total;
            expected = totalExpected;
        }
    } recorder;
    std::string body(300000, 'b');
    URLConnection connection({server.Url("/up?x=1"), "PUT", {{"X-Game", "taxi"}, {"Content-Type", "text/plain"}}, body}, &recorder);
    connection.Run();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 201", "finish"}));
    EXPECT_EQ(recorder.lastTotal, (int64_t)body.size());
    EXPECT_EQ(recorder.expected, (int64_t)body.size());
    ASSERT_EQ(server.RequestCount(), 1u);
    // The request as the server received it, so these checks cover what was really sent: the query
    // stays in the target, and the custom header is found regardless of case.
    HttpTestRequest sent = server.Requests()[0];
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.target, "/up?x=1");
    EXPECT_EQ(sent.body, body);
    ASSERT_NE(sent.Header("x-game"), nullptr);
    EXPECT_EQ(*sent.Header("x-game"), "taxi");
    // An Expect header would ask the server for an interim answer before the body is sent, and the
    // upload must not depend on that.
    EXPECT_EQ(sent.Header("Expect"), nullptr);
}
