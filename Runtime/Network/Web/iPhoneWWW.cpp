#include "Runtime/Network/Web/iPhoneWWW.h"

#include "Runtime/Network/Web/WWWAssetBundleStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
const auto g_ClockStart = std::chrono::steady_clock::now();
}

double WWW::Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_ClockStart).count();
}

double WWW::EstimateTimeLeft(uint64_t received, uint64_t expected, double startTime, double now)
{
    double left = expected > received ? static_cast<double>(expected - received) : 0.0;
    double elapsed = std::max(now - startTime, 0.1);
    double rate = static_cast<double>(received) / elapsed;
    if (rate <= 0.0)
        return 0.0; // nothing received yet: no estimate
    return left / rate;
}

void WWW::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

WWW* WWW::Create(const char* url, const void* body, int bodyLength, const HeaderList& headers, bool cache, uint64_t hashLow,
                 uint64_t hashHigh, uint32_t crc)
{
    // The engine's version goes first, so no caller spelling of the name can displace it.
    HeaderList copy;
    bool isHttp = url != nullptr && std::strncmp(url, "http", 4) == 0;
    if (isHttp)
        copy.emplace_back(kZavelVersionHeader, kZavelVersionValue);
    for (const auto& entry : headers)
        if (!(isHttp && entry.first == kZavelVersionHeader))
            copy.push_back(entry);
    return new iPhoneWWW(url != nullptr ? url : "", body, bodyLength, copy, cache, hashLow, hashHigh, crc);
}

void iPhoneWWWUploadHandler::OnBytesSent(uint64_t bytesWritten)
{
    if (GetLength() != 0)
        m_Owner->m_UploadProgress.store(static_cast<float>(bytesWritten) / static_cast<float>(GetLength()));
}

size_t iPhoneWWWDownloadBuffer::ReceiveData(const void* bytes, size_t length)
{
    m_Owner->m_DownloadStarted.store(true, std::memory_order_release);
    size_t taken = DownloadHandlerBuffer::ReceiveData(bytes, length);
    m_Owner->m_TimeLeft.store(WWW::EstimateTimeLeft(GetDataLength(), GetExpectedLength(), m_Owner->m_StartTime, WWW::Now()));
    m_Owner->FeedAssetBundleStream(false);
    return taken;
}

void iPhoneWWWDownloadBuffer::OnContentLength(uint64_t length)
{
    // Without a length from the server, a bundle's own header may announce it.
    if (length == 0)
        if (WWWAssetBundleStream* stream = m_Owner->GetAssetBundleStream())
            length = stream->GetExpectedSize();
    m_Expected.store(length, std::memory_order_release);
    DownloadHandlerBuffer::OnContentLength(length);
}

void iPhoneWWWDownloadBuffer::Complete()
{
    m_Owner->FeedAssetBundleStream(true);
    DownloadHandlerBuffer::Complete();
}

size_t iPhoneWWWDownloadBuffer::GetCapacity() const
{
    return static_cast<size_t>(GetExpectedLength());
}

float iPhoneWWWDownloadBuffer::GetProgress() const
{
    uint64_t expected = GetExpectedLength();
    if (IsComplete() || expected == 0)
        return DownloadHandlerBuffer::GetProgress();
    return std::min(1.0f, static_cast<float>(GetDataLength()) / static_cast<float>(expected));
}

iPhoneWWW::iPhoneWWW(const char* url, const void* body, int bodyLength, const HeaderList& headers, bool cache,
                     uint64_t hashLow, uint64_t hashHigh, uint32_t crc)
    : WWW(cache, hashLow, hashHigh, crc), m_Url(url), m_StartTime(Now())
{
    if (body != nullptr && bodyLength >= 1)
        m_Upload = new iPhoneWWWUploadHandler(this, body, static_cast<uint64_t>(bodyLength));
    // Names that differ only in letter case: the first one kept wins.
    HeaderHelper map;
    for (const auto& [name, value] : headers)
        map.AddIfAbsent(name, value);
    m_Download = new iPhoneWWWDownloadBuffer(this);
    int code = m_Transport.Start(m_Url, true, m_Upload != nullptr ? 1 : 0, std::string(), &map, m_Upload, m_Download,
                                 &m_Response, false);
    if (code != 0)
    {
        // Nothing was sent: the download ends at once with the code's message.
        const char* message = GetWebRequestErrorMessage(code);
        SetError(message != nullptr ? message : "Unknown Error");
        m_Download->Complete();
    }
}

iPhoneWWW::~iPhoneWWW()
{
    // Closing waits out a callback in progress and stops later ones, so the handlers can go.
    m_Transport.Abort();
    m_Transport.CloseConnection();
    if (m_Upload != nullptr)
        m_Upload->Release();
    m_Download->Release();
}

double iPhoneWWW::GetETA()
{
    return m_Download->IsComplete() ? 0.0 : m_TimeLeft.load();
}

float iPhoneWWW::GetUploadProgress()
{
    return m_DownloadStarted.load(std::memory_order_acquire) ? 1.0f : m_UploadProgress.load();
}

std::string iPhoneWWW::GetError()
{
    std::string message = m_Transport.GetErrorMessage();
    if (!message.empty())
        return message;
    if (!m_Error.empty())
        return m_Error;
    // A bundle that arrived whole but failed to load (damaged, wrong CRC) is an error too.
    WWWAssetBundleStream* stream = GetAssetBundleStream();
    return stream != nullptr ? stream->GetError() : std::string();
}

std::string iPhoneWWW::GetResponseHeaders()
{
    HeaderHelper headers = m_Transport.CopyResponseHeaders();
    std::string text;
    if (const std::string* status = headers.Find("Status"))
        text = *status + "\r\n";
    return text + headers.ToText();
}

int64_t iPhoneWWW::GetStatusCode() const
{
    return m_Transport.GetStatusCode();
}

void iPhoneWWW::BlockUntilDone()
{
    m_Transport.WaitForConnection();
    WWWAssetBundleStream* stream = GetAssetBundleStream();
    // Complete data means the last feed was made; a cancelled transfer never makes it.
    if (stream != nullptr && IsDownloadComplete())
        stream->WaitAllFed();
}

bool iPhoneWWW::IsTransferDone()
{
    if (m_Transport.IsAborted() != 0)
        return true;
    return m_Transport.IsConnectionDone() && m_Download->IsComplete();
}
