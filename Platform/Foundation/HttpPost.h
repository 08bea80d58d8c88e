// A small HTTP POST over libcurl: one request on its own engine thread, the answer polled by
// the owner. Enough for fire-and-forget reports; the shell's full web transport is separate.
// Start and Release on one thread; the getters from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpPostResult
{
    long statusCode = 0; // 0 when no answer came
    std::string error;   // empty on success
    std::string body;
};

// Tests replace the network: the transport receives what would be sent and returns the answer.
// It runs on the request's thread. Null restores libcurl.
typedef HttpPostResult (*HttpPostTransport)(const std::string& url, const std::string& body, const HttpHeaders& headers);
void SetHttpPostTransportForTests(HttpPostTransport transport);

class HttpPostRequest
{
public:
    // Starts the POST. Only "https://" and "http://" URLs are sent; others fail at once.
    // Time-outs: 10 s to connect, 30 s in all. Redirects are not followed.
    static HttpPostRequest* Start(const std::string& url, const std::string& body, const HttpHeaders& headers);

    bool IsDone() const;
    // Valid once IsDone().
    HttpPostResult GetResult() const;
    // Blocks until the request has finished (tests, shutdown).
    void WaitForCompletion() const;
    // Cancels a transfer in flight, waits for its thread and frees the request.
    void Release();

    const std::string& GetURL() const { return m_URL; }

private:
    HttpPostRequest() = default;
    ~HttpPostRequest() = default;
    struct Impl;
    Impl* m_Impl = nullptr;
    std::string m_URL;
    friend struct HttpPostAccess;
};
