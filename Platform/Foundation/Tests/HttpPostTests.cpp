/*
 * Exercises the life of a POST request: start, wait, read the result, release. The first test goes
 * through the real transport, the second through a fake one that echoes the body and counts its
 * calls.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Platform/Foundation/HttpPost.h"

TEST(HttpPost, RefusesOtherSchemesAndReportsAConnectionFailure)
{
    // A refused scheme still yields a request object. It is done at once, carries an error, and
    // must be released like the others.
    HttpPostRequest* file = HttpPostRequest::Start("file:///etc/passwd", "x", {});
    ASSERT_TRUE(file->IsDone());
    EXPECT_FALSE(file->GetResult().error.empty());
    file->Release();

    // Port 1 on the loopback is closed: libcurl answers at once with an error, no status.
    HttpPostRequest* closed = HttpPostRequest::Start("http://127.0.0.1:1/HWStats.cgi", "a=b", {{"Content-Type", "text/plain"}});
    closed->WaitForCompletion();
    HttpPostResult r = closed->GetResult();
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.statusCode, 0);
    closed->Release();
}

TEST(HttpPost, ReleaseWhileInFlightWaitsForTheTransfer)
{
    // Static, so that the lambda can use it without a capture; atomic, so that the transport may
    // run on another thread.
    static std::atomic<int> calls{0};
    SetHttpPostTransportForTests([](const std::string&, const std::string& body, const HttpHeaders&) {
        ++calls;
        HttpPostResult r;
        r.statusCode = 201;
        r.body = body;
        return r;
    });
    HttpPostRequest* request = HttpPostRequest::Start("https://example.invalid/x", "payload", {});
    // There is no wait before this release, yet the count must be 1 as soon as it returns.
    request->Release();
    EXPECT_EQ(calls.load(), 1);
    request = HttpPostRequest::Start("https://example.invalid/x", "payload", {});
    request->WaitForCompletion();
    EXPECT_EQ(request->GetResult().body, "payload");
    EXPECT_EQ(request->GetResult().statusCode, 201);
    request->Release();
    // The transport is a global setting, so the fake is removed for later tests.
    SetHttpPostTransportForTests(nullptr);
}
