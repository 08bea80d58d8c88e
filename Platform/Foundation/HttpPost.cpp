#include "Platform/Foundation/HttpPost.h"

#include <atomic>
#include <condition_variable>
#include <curl/curl.h>
#include <mutex>

#include "Platform/Foundation/UrlConnection.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
std::atomic<HttpPostTransport> g_Transport{nullptr};

size_t CollectBody(char* data, size_t size, size_t count, void* user)
{
    auto* out = static_cast<std::string*>(user);
    size_t n = size * count;
    // A reply larger than this is not something a report needs: stop the transfer.
    if (out->size() + n > (1u << 20))
        return 0;
    out->append(data, n);
    return n;
}

int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(user)->load(std::memory_order_acquire) ? 1 : 0;
}
}

struct HttpPostRequest::Impl
{
    std::string url;
    std::string body;
    HttpHeaders headers;
    Thread thread;
    std::atomic<bool> cancel{false};
    mutable std::mutex mutex;
    mutable std::condition_variable doneSignal;
    bool done = false;
    HttpPostResult result;

    static void* Run(void* user)
    {
        auto* self = static_cast<Impl*>(user);
        HttpPostResult r;
        if (HttpPostTransport transport = g_Transport.load(std::memory_order_acquire))
            r = transport(self->url, self->body, self->headers);
        else
            r = self->Perform();
        std::lock_guard<std::mutex> lock(self->mutex);
        self->result = std::move(r);
        self->done = true;
        self->doneSignal.notify_all();
        return nullptr;
    }

    HttpPostResult Perform()
    {
        HttpPostResult r;
        Foundation::EnsureCurlGlobalInit();
        CURL* curl = curl_easy_init();
        if (curl == nullptr)
        {
            r.error = "could not create the HTTP handle";
            return r;
        }
        struct curl_slist* list = nullptr;
        for (const auto& h : headers)
            list = curl_slist_append(list, (h.first + ": " + h.second).c_str());
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)body.size());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancel);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK)
            r.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.statusCode);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        return r;
    }
};

void SetHttpPostTransportForTests(HttpPostTransport transport) { g_Transport.store(transport, std::memory_order_release); }

HttpPostRequest* HttpPostRequest::Start(const std::string& url, const std::string& body, const HttpHeaders& headers)
{
    auto* request = new HttpPostRequest();
    request->m_URL = url;
    request->m_Impl = new Impl();
    Impl& impl = *request->m_Impl;
    impl.url = url;
    impl.body = body;
    impl.headers = headers;
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
    {
        impl.result.error = "only http and https URLs are sent";
        impl.done = true;
        return request;
    }
    impl.thread.SetName("ZavelHttpPost");
    impl.thread.Run(&Impl::Run, &impl);
    return request;
}

bool HttpPostRequest::IsDone() const
{
    std::lock_guard<std::mutex> lock(m_Impl->mutex);
    return m_Impl->done;
}

HttpPostResult HttpPostRequest::GetResult() const
{
    std::lock_guard<std::mutex> lock(m_Impl->mutex);
    return m_Impl->result;
}

void HttpPostRequest::WaitForCompletion() const
{
    std::unique_lock<std::mutex> lock(m_Impl->mutex);
    m_Impl->doneSignal.wait(lock, [this] { return m_Impl->done; });
}

void HttpPostRequest::Release()
{
    m_Impl->cancel.store(true, std::memory_order_release);
    if (m_Impl->thread.GetPlatformThread().hasHandle)
        m_Impl->thread.WaitForExit();
    delete m_Impl;
    delete this;
}
