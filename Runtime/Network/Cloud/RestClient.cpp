/*
 * Runs one web request at a time and passes its outcome along a chain of callbacks. Start creates
 * the request, and Poll, called repeatedly, waits for its end, parses the response, writes the
 * body to the downloader, releases the request and then calls OnSuccess or OnFailure, which tell
 * the listener. The getters can parse a finished request before Poll does; the result is stored
 * once and outlives the request. RestFileDownloader puts the body into a file, and
 * WebFileDownloader joins such a file to a client of its own and works out whether the content
 * changed.
 */
#include "Runtime/Network/Cloud/RestClient.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "Runtime/Network/Web/WWW.h"

namespace fs = std::filesystem;

namespace Cloud
{
namespace
{
// Changes ASCII letters only, independent of the locale. Response headers are stored under names
// in this form, since header names ignore case.
std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The leading decimal digits of `text`, or nothing when it does not start with one.
std::optional<int32_t> LeadingNumber(std::string_view text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    int64_t value = 0;
    // Stops once the value has nine digits, so it is at most 999999999 and fits the result: "404
    // Not Found" gives 404, "12345678901" gives 123456789.
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i)
        value = value * 10 + (text[i] - '0');
    return static_cast<int32_t>(value);
}
} // namespace

// ---- WWWRestClient ---------------------------------------------------------------------------
WWWRestClient::~WWWRestClient()
{
    std::lock_guard<std::recursive_mutex> held(m_Mutex);
    // Only the request is released. The downloader is left alone, since for WebFileDownloader it
    // is the very object being destroyed.
    ResetLocked();
}

void WWWRestClient::Reset()
{
    std::lock_guard<std::recursive_mutex> held(m_Mutex);
    ResetLocked();
    if (m_Downloader != nullptr)
        m_Downloader->Reset();
}

// The caller holds m_Mutex. URL, request headers and post data stay, so Start can send the same
// request again.
void WWWRestClient::ResetLocked()
{
    m_ResponseCode = 0;
    m_Result = kPending;
    m_ResponseHeaders.clear();
    if (m_Request != nullptr)
    {
        m_Request->Release();
        m_Request = nullptr;
    }
}

bool WWWRestClient::Start()
{
    std::lock_guard<std::recursive_mutex> held(m_Mutex);
    // Drops an earlier request, finished or not, and resets the downloader. Reset locks the mutex
    // a second time, which works because it is recursive.
    Reset();
    WWW::HeaderList headers(m_RequestHeaders.begin(), m_RequestHeaders.end());
    const bool hasBody = m_PostData != nullptr && m_PostLength != 0 && m_PostLength <= 0x7FFFFFFFu;
    m_Request = WWW::Create(m_Url.c_str(), hasBody ? m_PostData : nullptr, hasBody ? static_cast<int>(m_PostLength) : 0, headers);
    return m_Request != nullptr;
}

bool WWWRestClient::IsDone()
{
    std::lock_guard<std::recursive_mutex> held(m_Mutex);
    return m_Request != nullptr && m_Request->IsDone();
}

// Returns the status code and fills the headers. "HTTP/1.1 404 Not Found" followed by "ETag: x",
// with no error text, gives 404 and ETAG = x. With the error text "timeout", a status of 200
// becomes 0 while 404 stays 404.
int32_t WWWRestClient::ParseResponse(const std::string& headerText, const std::string& error, WWWRestHeaderMap& headers)
{
    int32_t code = 0;
    bool seenHeader = false;
    size_t start = 0;
    while (start < headerText.size())
    {
        // The last line may lack its line feed and is then read up to the end of the text.
        size_t end = headerText.find('\n', start);
        if (end == std::string::npos)
            end = headerText.size();
        std::string_view line(headerText.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // Status lines count until the first header has been seen; if several come before it, the
        // last one decides.
        if (!seenHeader && line.substr(0, 4) == "HTTP")
        {
            const size_t space = line.find(' ');
            if (space != std::string_view::npos)
                code = LeadingNumber(line.substr(space + 1)).value_or(0);
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string_view::npos)
            continue;
        seenHeader = true;
        // A repeated name replaces the earlier value.
        headers[Upper(std::string(line.substr(0, colon)))] = std::string(line.substr(colon + 2));
    }
    if (!error.empty())
    {
        // A transfer that failed before any status keeps 0. An error text without a number of
        // its own (our transport gives the reason alone) keeps the status line's code, so a 404
        // is not mistaken for a network failure.
        if (std::optional<int32_t> number = LeadingNumber(error))
            code = *number;
        else if (code >= 200 && code <= 204)
            code = 0; // the transfer broke after a success status: the body is not whole
    }
    else if (code == 0)
        code = 200;
    return code;
}

// The caller holds m_Mutex. A result other than kPending means the response was parsed already, so
// Poll and the getters may call this in any order.
void WWWRestClient::ParseLocked()
{
    if (m_Request == nullptr || m_Result != kPending || !m_Request->IsDone())
        return;
    m_ResponseHeaders.clear();
    m_ResponseCode = ParseResponse(m_Request->GetResponseHeaders(), m_Request->GetError(), m_ResponseHeaders);
    m_Result = m_ResponseCode >= 200 && m_ResponseCode <= 204 ? kSuccess : kFailure;
}

void WWWRestClient::Poll()
{
    RestDownloader* downloader = nullptr;
    bool success = false;
    {
        std::lock_guard<std::recursive_mutex> held(m_Mutex);
        // Without a downloader the request is not released here; its result is then read through
        // the getters.
        if (m_Downloader == nullptr || m_Request == nullptr)
            return;
        // An error reported while the transfer still runs waits for its end too, so the
        // headers and body read below are final.
        if (!m_Request->IsDone())
            return;
        ParseLocked();
        success = m_Result == kSuccess;
        // The body of a failed request is not written. RestFileDownloader empties its file at the
        // first Write, so a failure keeps the file's earlier content.
        if (success)
        {
            const uint8_t* data = m_Request->GetData();
            const size_t size = m_Request->GetSize();
            // An empty body is still written, with length 0, so that a file downloader opens and
            // empties its file.
            if (data != nullptr && size <= 0xFFFFFFFFu)
                m_Downloader->Write(data, static_cast<uint32_t>(size));
            else if (data == nullptr)
                m_Downloader->Write("", 0);
        }
        // Cleared under the lock, so the next Poll returns early and the end is reported once.
        // Code and headers were stored above and stay readable in the callbacks.
        m_Request->Release();
        m_Request = nullptr;
        downloader = m_Downloader;
    }
    // Outside the lock: the listener may start the next request from another thread.
    if (success)
        downloader->OnSuccess();
    else
        downloader->OnFailure();
}

// Gives 0 while the request is still running.
int32_t WWWRestClient::GetResponseCode()
{
    std::lock_guard<std::recursive_mutex> held(m_Mutex);
    ParseLocked();
    return m_ResponseCode;
}

std::optional<std::string> WWWRestClient::GetResponseHeader(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> held(m_Mutex);
    ParseLocked();
    // Tried as given first, then in upper case: "ETag" misses and "ETAG" is found.
    auto it = m_ResponseHeaders.find(name);
    if (it == m_ResponseHeaders.end())
        it = m_ResponseHeaders.find(Upper(name));
    return it != m_ResponseHeaders.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

WWWRestHeaderMap WWWRestClient::GetResponseHeaders()
{
    std::lock_guard<std::recursive_mutex> held(m_Mutex);
    ParseLocked();
    return m_ResponseHeaders;
}

// ---- RestDownloader --------------------------------------------------------------------------
void RestDownloader::OnSuccess()
{
    // Set before the listener is called, so that it can read the outcome from the downloader.
    m_Done = true;
    m_Failed = false;
    if (m_Listener != nullptr)
        m_Listener->OnDownloadFinished(*this);
}

void RestDownloader::OnFailure()
{
    m_Done = true;
    m_Failed = true;
    if (m_Listener != nullptr)
        m_Listener->OnDownloadFinished(*this);
}

// ---- RestFileDownloader ----------------------------------------------------------------------
bool RestFileDownloader::Open(const std::string& path)
{
    // Ends the previous file before its path and flags are replaced.
    if (m_Prepared)
        Close();
    m_Total = 0;
    m_Opened = false;
    m_OpenFailed = false;
    m_Path = path;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return false;
    // A missing file is created now, so a path that cannot be written fails before any request. An
    // existing file keeps its content until the first Write.
    if (!fs::exists(path, ec))
    {
        std::ofstream create(path, std::ios::binary);
        if (!create)
            return false;
    }
    m_Prepared = true;
    return true;
}

// Returns the bytes accepted, 0 on failure. The file is opened at the first call, and a failed
// opening is remembered so that later calls do not try again.
uint32_t RestFileDownloader::Write(const void* data, uint32_t length)
{
    if (m_OpenFailed || !m_Prepared)
        return 0;
    if (!m_Opened)
    {
        m_File.open(m_Path, std::ios::binary | std::ios::trunc);
        if (!m_File)
        {
            m_OpenFailed = true;
            return 0;
        }
        m_Opened = true;
    }
    m_File.write(static_cast<const char*>(data), length);
    // Flushed with each piece, so a write error shows in this call's result and not at Close.
    m_File.flush();
    if (!m_File)
        return 0;
    m_Total += length;
    return length;
}

// A second call does nothing. m_Total is kept, so the size can still be read afterwards.
void RestFileDownloader::Close()
{
    if (!m_Prepared)
        return;
    if (m_File.is_open())
        m_File.close();
    m_Prepared = false;
    m_Opened = false;
}

void RestFileDownloader::OnSuccess()
{
    // Closed first, so the listener finds a complete file that is no longer held open.
    Close();
    RestDownloader::OnSuccess();
}

void RestFileDownloader::OnFailure()
{
    Close();
    RestDownloader::OnFailure();
}

// ---- WebFileDownloader -----------------------------------------------------------------------
WebFileDownloader::WebFileDownloader(const std::string& fileName, const std::string& url, const WWWRestHeaderMap& headers,
                                     Completion completion)
    : m_FileName(fileName), m_Completion(std::move(completion))
{
    m_Client.SetUrl(url);
    // The client keeps a pointer to this object, so the object must stay at its address while the
    // client may use it.
    m_Client.SetDownloader(this);
    m_Client.SetRequestHeaders(headers);
    SetRestClient(&m_Client);
}

void WebFileDownloader::TakeResponse()
{
    // Content counts as changed unless the server returns exactly the tag that was sent:
    // If-None-Match "a1" answered by ETag "a1" gives false, while another tag, or none on either
    // side, gives true.
    m_Changed = true;
    if (std::optional<std::string> etag = m_Client.GetResponseHeader("ETag"))
    {
        m_ETag = *etag;
        if (std::optional<std::string> sent = m_Client.GetRequestHeader("If-None-Match"))
            m_Changed = *sent != m_ETag;
    }
}

// Reports the tag and the change flag that TakeResponse stored, so for their values to belong to
// this response TakeResponse must have run first.
void WebFileDownloader::Complete()
{
    if (m_Completion)
        m_Completion(m_FileName, m_ETag, m_Changed, m_Client.GetResponseCode());
}
} // namespace Cloud
