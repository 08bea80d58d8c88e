// The cloud services' own small HTTP layer: a REST client over the engine's WWW download, and
// receivers of a response body (discarding, or writing it to a file). A client may be started on
// one thread (the handler's worker) and polled on another (the main thread): its state is under
// a lock, and the receiver's completion runs outside it.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class WWW;

namespace Cloud
{
using WWWRestHeaderMap = std::map<std::string, std::string>;

class IRestClient;
class RestDownloader;

struct IRestDownloaderListener
{
    virtual void OnDownloadFinished(RestDownloader& downloader) = 0;
    virtual ~IRestDownloaderListener() = default;
};

class IRestClient
{
public:
    virtual void SetUrl(const std::string& url) = 0;
    // Not copied: the bytes must stay until the request has started.
    virtual void SetPostData(const void* data, uint32_t length) = 0;
    virtual void Reset() = 0;
    virtual bool Get() = 0;
    virtual bool Post() = 0;
    virtual bool IsDone() = 0;
    virtual void Abort() = 0;
    virtual bool NeedsPolling() { return false; }
    virtual void Poll() {}
    virtual int32_t GetResponseCode() = 0;
    virtual void SetDownloader(RestDownloader* downloader) = 0;
    virtual void SetRequestHeader(const std::string& name, const std::string& value) = 0;
    virtual std::optional<std::string> GetRequestHeader(const std::string& name) = 0;
    // The name as given, then upper-cased.
    virtual std::optional<std::string> GetResponseHeader(const std::string& name) = 0;
    virtual ~IRestClient() = default;
    virtual WWWRestHeaderMap GetRequestHeaders() = 0;
    virtual void SetRequestHeaders(const WWWRestHeaderMap& headers) = 0;
    virtual WWWRestHeaderMap GetResponseHeaders() = 0;
};

// What every client keeps the same way: URL, post data, receiver and request headers.
template<class HeaderMap>
class RestClient : public IRestClient
{
public:
    void SetUrl(const std::string& url) override
    {
        std::lock_guard<std::recursive_mutex> held(m_Mutex);
        m_Url = url;
    }
    void SetPostData(const void* data, uint32_t length) override
    {
        std::lock_guard<std::recursive_mutex> held(m_Mutex);
        m_PostData = data;
        m_PostLength = length;
    }
    void SetDownloader(RestDownloader* downloader) override
    {
        std::lock_guard<std::recursive_mutex> held(m_Mutex);
        m_Downloader = downloader;
    }
    void SetRequestHeader(const std::string& name, const std::string& value) override
    {
        std::lock_guard<std::recursive_mutex> held(m_Mutex);
        m_RequestHeaders[name] = value;
    }
    std::optional<std::string> GetRequestHeader(const std::string& name) override
    {
        std::lock_guard<std::recursive_mutex> held(m_Mutex);
        auto it = m_RequestHeaders.find(name);
        return it != m_RequestHeaders.end() ? std::optional<std::string>(it->second) : std::nullopt;
    }
    WWWRestHeaderMap GetRequestHeaders() override
    {
        std::lock_guard<std::recursive_mutex> held(m_Mutex);
        return m_RequestHeaders;
    }
    void SetRequestHeaders(const WWWRestHeaderMap& headers) override
    {
        std::lock_guard<std::recursive_mutex> held(m_Mutex);
        m_RequestHeaders = headers;
    }

protected:
    std::recursive_mutex m_Mutex;
    std::string m_Url;
    const void* m_PostData = nullptr;
    uint32_t m_PostLength = 0;
    RestDownloader* m_Downloader = nullptr; // not owned
    HeaderMap m_RequestHeaders;
};

class WWWRestClient : public RestClient<WWWRestHeaderMap>
{
public:
    enum Result : int32_t
    {
        kPending = 0,
        kSuccess = 1,
        kFailure = 2,
    };

    ~WWWRestClient() override;
    void Reset() override;
    bool Get() override { return Start(); }
    bool Post() override { return Start(); }
    bool IsDone() override;
    void Abort() override {}
    bool NeedsPolling() override { return true; }
    // Main thread: once the request has ended, hands the body to the receiver (on success) and
    // tells it how the request ended.
    void Poll() override;
    int32_t GetResponseCode() override;
    std::optional<std::string> GetResponseHeader(const std::string& name) override;
    WWWRestHeaderMap GetResponseHeaders() override;

    // The status line and header lines of a response (names upper-cased, a later line replaces
    // an earlier one) and the error text: the code, or 0 when neither gives one; a response
    // without either counts as 200.
    static int32_t ParseResponse(const std::string& headerText, const std::string& error, WWWRestHeaderMap& headers);

private:
    bool Start();
    void ResetLocked();
    void ParseLocked();
    WWW* m_Request = nullptr; // one reference
    int32_t m_ResponseCode = 0;
    int32_t m_Result = kPending;
    WWWRestHeaderMap m_ResponseHeaders;
};

// Receives a response body; this one discards it and records how the request ended.
class RestDownloader
{
public:
    virtual ~RestDownloader() = default;
    // Bytes taken.
    virtual uint32_t Write(const void*, uint32_t length) { return length; }
    virtual void SetRestClient(IRestClient*) {}
    virtual void OnSuccess();
    virtual void OnFailure();
    bool IsDone() const { return m_Done; }
    bool IsFailed() const { return m_Failed; }
    void Reset() { m_Done = m_Failed = false; }
    void SetListener(IRestDownloaderListener* listener) { m_Listener = listener; }

protected:
    bool m_Done = false;
    bool m_Failed = false;
    IRestDownloaderListener* m_Listener = nullptr;
};

// Writes the body into a file, replacing what it held, only once the first bytes arrive.
class RestFileDownloader : public RestDownloader
{
public:
    ~RestFileDownloader() override { Close(); }
    // Makes sure a file exists at `path` (empty when it was missing); false for a folder or a
    // path that cannot be created.
    virtual bool Open(const std::string& path);
    uint32_t Write(const void* data, uint32_t length) override;
    void SetRestClient(IRestClient* client) override { m_Client = client; }
    void OnSuccess() override;
    void OnFailure() override;
    uint64_t TotalWritten() const { return m_Total; }

protected:
    void Close();
    bool m_Prepared = false;
    bool m_Opened = false;
    bool m_OpenFailed = false;
    std::string m_Path;
    std::ofstream m_File;
    uint64_t m_Total = 0;
    IRestClient* m_Client = nullptr;
};

// One download of a server file into a service folder, with its ETag bookkeeping; the handler
// queues these and runs them one at a time.
class WebFileDownloader : public RestFileDownloader
{
public:
    using Completion = std::function<void(const std::string& fileName, const std::string& etag, bool changed, int32_t code)>;

    WebFileDownloader(const std::string& fileName, const std::string& url, const WWWRestHeaderMap& headers, Completion completion);
    WWWRestClient& Client() { return m_Client; }
    const std::string& FileName() const { return m_FileName; }
    const std::string& ETag() const { return m_ETag; }
    bool Changed() const { return m_Changed; }
    // After the request ended: takes the ETag and decides whether the file changed (a
    // conditional request answered with the ETag it sent did not).
    void TakeResponse();
    // The managed completion (or whatever the caller gave), when there is one.
    void Complete();

private:
    WWWRestClient m_Client;
    std::string m_ETag;
    bool m_Changed = true;
    std::string m_FileName;
    Completion m_Completion;
};
} // namespace Cloud
