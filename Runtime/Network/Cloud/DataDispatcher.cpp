#include "Runtime/Network/Cloud/DataDispatcher.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/Network/Cloud/CloudJobScheduler.h"

namespace fs = std::filesystem;

namespace Cloud
{
namespace
{
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                }
                else
                    out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
} // namespace

// ---- DataDispatcher -------------------------------------------------------------------------
std::string DataDispatcher::BlockHash(const std::string& body)
{
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    SpookyHash::Hash128(body.data(), body.size(), &h1, &h2);
    std::string out;
    char b[3];
    for (uint64_t half : {h1, h2})
        for (int i = 0; i < 8; ++i)
        {
            std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>((half >> (8 * i)) & 0xFF));
            out += b;
        }
    return out;
}

std::string DataDispatcher::DeleteFailureBody(const CloudServiceConfig& config, const EventBlock& block, bool eDeleted, bool eLocked,
                                              bool sDeleted, bool sLocked)
{
    std::string body = "{";
    if (!block.sessionHeader.empty())
        body += JsonString(config.sessionHeaderKey) + ":" + block.sessionHeader + ",";
    body += JsonString(config.eventsKey) + ":{\"type\":\"error\",\"name\":\"delete_failed\",\"custom_params\":{\"path\":" +
            JsonString(block.folder) + ",\"folder\":" + JsonString(block.blockName) + ",\"files\":[{\"name\":\"e\",\"result\":" +
            (eDeleted ? "1" : "0") + ",\"locked\":" + (eLocked ? "1" : "0") + "},{\"name\":\"s\",\"result\":" + (sDeleted ? "1" : "0") +
            ",\"locked\":" + (sLocked ? "1" : "0") + "}]}}}";
    return body;
}

bool DataDispatcher::Initialize(const std::string& archiveFolder, char* readBuffer, size_t readBufferSize, ICloudJobScheduler* scheduler,
                                IRestClient* client)
{
    if (m_State != kNotInitialized)
        return false;
    m_ReadBuffer = readBuffer;
    m_ReadBufferSize = readBufferSize;
    m_Scheduler = scheduler;
    m_Client = client;
    m_Receiver.SetListener(this);
    m_Client->SetDownloader(&m_Receiver);
    m_Current = nullptr;
    m_Own.Reset();
    m_ProducerBlock.clear();
    m_ArchiveFolder = archiveFolder;
    m_Own.folder = archiveFolder;
    m_State = kReady;
    return true;
}

bool DataDispatcher::Start(const CloudServiceConfig& config)
{
    if (m_State == kNotInitialized)
        return false;
    {
        std::lock_guard<std::mutex> held(m_ConfigMutex);
        m_Config = config;
    }
    if (m_State == kRunning)
        return true;
    m_Client->SetUrl(config.eventsUrl);
    m_Client->SetRequestHeader("Accept", "*/*");
    m_Client->SetRequestHeader("Content-Type", "application/json");
    m_State = kRunning;
    m_Scheduler->Schedule([this] {
        if (m_Current == nullptr)
            ScanLoop();
    });
    return true;
}

bool DataDispatcher::Pause()
{
    int32_t running = kRunning;
    return m_State.compare_exchange_strong(running, kPaused);
}

bool DataDispatcher::Stop()
{
    const int32_t s = m_State;
    if (s != kRunning && s != kPaused)
        return false;
    m_State = kReady;
    return true;
}

bool DataDispatcher::Shutdown()
{
    if (m_State == kNotInitialized)
        return false;
    m_State = kNotInitialized;
    return true;
}

void DataDispatcher::ResetNetworkRetryIndex()
{
    m_RetryIndex = 0;
    if (m_Wait != 0)
    {
        int32_t wait;
        {
            std::lock_guard<std::mutex> held(m_ConfigMutex);
            wait = m_Config.networkRetryIntervals.empty() ? 60 : m_Config.networkRetryIntervals[0];
        }
        // As after a failure: a first interval of 0 or less sends again now (0 would mean "no
        // wait pending" and the held request would never go).
        m_Wait = wait > 0 ? wait : 0;
        if (wait <= 0)
            m_Scheduler->Schedule([this] { SendRequest(); });
    }
}

void DataDispatcher::Update(double now)
{
    if (m_State != kRunning)
        return;
    if (m_Client->NeedsPolling())
        m_Client->Poll();
    const int32_t wait = m_Wait;
    if (wait != 0 && static_cast<int64_t>(now - m_WaitStart.load()) >= wait)
    {
        m_Wait = 0;
        m_Scheduler->Schedule([this] { SendRequest(); });
    }
}

void DataDispatcher::OnDownloadFinished(RestDownloader& downloader)
{
    OnDownloadFinished(downloader.IsFailed(), Now());
}

void DataDispatcher::OnDownloadFinished(bool failed, double now)
{
    const int32_t s = m_State;
    if (s != kRunning && s != kPaused)
        return;
    if (!failed)
    {
        m_Wait = 0;
        m_RetryIndex = 0;
        m_Scheduler->Schedule([this] { SuccessJob(); });
        return;
    }
    std::vector<int32_t> intervals;
    {
        std::lock_guard<std::mutex> held(m_ConfigMutex);
        intervals = m_Config.networkRetryIntervals;
    }
    if (m_RetryIndex + 1 < intervals.size())
        ++m_RetryIndex;
    m_WaitStart = now;
    // A wait of 0 still waits for the next frame: 0 would mean "no wait pending".
    const int32_t wait = intervals.empty() ? 60 : intervals[m_RetryIndex];
    m_Wait = wait > 0 ? wait : 0;
    if (wait <= 0)
        m_Scheduler->Schedule([this] { SendRequest(); });
}

void DataDispatcher::OnBlockOpened(EventBlock& block)
{
    m_ProducerBlock = block.blockName;
}

void DataDispatcher::OnBlockReady(EventBlock& block)
{
    m_ProducerBlock.clear();
    if (m_Idle)
        TakeBlock(block);
}

bool DataDispatcher::TakeBlock(EventBlock& block)
{
    const int32_t s = m_State;
    if (s != kRunning && s != kPaused)
        return false;
    m_Idle = false;
    block.inUse = block.taken = true;
    m_Current = &block;
    if (SendBlock(block) != 0)
        return true;
    block.DeleteBlock(block.blockName);
    block.Reset();
    m_Current = nullptr;
    m_Idle = true;
    return false;
}

uint64_t DataDispatcher::SendBlock(EventBlock& block)
{
    CloudServiceConfig config;
    {
        std::lock_guard<std::mutex> held(m_ConfigMutex);
        config = m_Config;
    }
    uint64_t n = block.events.size();
    if (config.maxEventsPerRequest != 0 && static_cast<uint32_t>(config.maxEventsPerRequest) < n)
        n = static_cast<uint32_t>(config.maxEventsPerRequest);
    m_RequestEvents = n;
    if (n == 0)
        return 0;
    if (!config.eventsKey.empty())
    {
        m_Body = "{";
        if (!block.sessionHeader.empty())
            m_Body += JsonString(config.sessionHeaderKey) + ":" + block.sessionHeader + ",";
        m_Body += JsonString(config.eventsKey) + ":[";
        bool first = true;
        for (uint64_t i = 0; i < n; ++i)
        {
            if (block.events[i]->data.empty())
                continue;
            if (!first)
                m_Body += ",";
            first = false;
            m_Body += block.events[i]->data;
        }
        m_Body += "]}";
    }
    else
    {
        m_Client->SetUrl(config.eventsUrl);
        m_Body = block.events[0]->data;
        m_RequestEvents = 1;
    }
    SetRequestHeaders();
    ++m_ContinuousCount;
    if (config.maxContinuousRequests == 0 || static_cast<uint32_t>(m_ContinuousCount) <= static_cast<uint32_t>(config.maxContinuousRequests) ||
        config.continuousRequestPauseSeconds == 0)
        SendRequest();
    else
    {
        m_WaitStart = Now();
        m_Wait = config.continuousRequestPauseSeconds;
        m_ContinuousCount = 1;
    }
    return m_RequestEvents;
}

void DataDispatcher::SetRequestHeaders()
{
    m_DataRetryCount = 0;
    m_Client->SetRequestHeader("event_count", std::to_string(static_cast<int32_t>(m_RequestEvents)));
    m_Client->SetPostData(m_Body.data(), static_cast<uint32_t>(m_Body.size()));
    m_Client->SetRequestHeader("data_block_id", BlockHash(m_Body));
    m_Client->SetRequestHeader("expired_session_dropped", std::to_string(m_ExpiredCount));
    m_ExpiredCount = 0;
}

void DataDispatcher::SendRequest()
{
    ++m_DataRetryCount;
    m_Client->SetRequestHeader("data_retry_count", std::to_string(static_cast<int32_t>(m_DataRetryCount)));
    m_Client->SetRequestHeader("continuous_request", std::to_string(m_ContinuousCount));
    m_Client->Post();
}

void DataDispatcher::SuccessJob()
{
    if (m_Current != nullptr)
    {
        EventBlock& block = *m_Current;
        block.RemoveFirst(m_RequestEvents);
        const int32_t s = m_State;
        if (s != kRunning && s != kPaused)
        {
            if (block.dirty)
            {
                if (block.events.empty())
                    block.DeleteBlock(block.blockName);
                else
                    block.SaveBlock();
                block.Reset();
                m_Current = nullptr;
                m_Idle = true;
            }
            return;
        }
        if (SendBlock(block) != 0)
            return;
        if (!FinishBlock(block))
            return;
    }
    ScanLoop();
}

void DataDispatcher::ScanLoop()
{
    for (;;)
    {
        const int32_t s = m_State;
        if (m_Current != nullptr || (s != kRunning && s != kPaused))
            break;
        EventBlock* next = NextArchivedBlock();
        if (next == nullptr)
            break;
        TakeBlock(*next);
    }
    if (m_Current == nullptr)
    {
        m_Idle = true;
        m_ContinuousCount = 0;
    }
}

bool DataDispatcher::FinishBlock(EventBlock& block)
{
    const std::string name = block.blockName;
    if (block.DeleteBlock(name))
    {
        block.Reset();
        m_Current = nullptr;
        m_Idle = true;
        return true;
    }
    block.CreateDeleteMarker(name);
    m_FailedDeletes[name] = 1;
    CloudServiceConfig config;
    {
        std::lock_guard<std::mutex> held(m_ConfigMutex);
        config = m_Config;
    }
    m_Body = DeleteFailureBody(config, block, block.eDeleted, block.eLocked, block.sDeleted, block.sLocked);
    m_RequestEvents = 1;
    block.Reset();
    m_Current = nullptr;
    m_Idle = true;
    SetRequestHeaders();
    SendRequest();
    return false;
}

EventBlock* DataDispatcher::NextArchivedBlock()
{
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(m_ArchiveFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            folders.push_back(it->path());
    int32_t expiry;
    {
        std::lock_guard<std::mutex> held(m_ConfigMutex);
        expiry = m_Config.sessionExpirySeconds;
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (const fs::path& folder : folders)
    {
        const int32_t s = m_State;
        if (s != kRunning && s != kPaused)
            return nullptr;
        const std::string name = folder.filename().string();
        if (name == m_ProducerBlock)
            return nullptr; // the block still being filled ends the scan
        auto failed = m_FailedDeletes.find(name);
        if (failed != m_FailedDeletes.end())
        {
            if (m_Own.DeleteBlock(name))
                m_FailedDeletes.erase(failed);
            else
                ++failed->second;
            continue;
        }
        struct stat st{};
        const int64_t t = ::stat(folder.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
        bool remove = false;
        if (t != 0 && t < now && expiry != 0 && now - t > expiry)
        {
            ++m_ExpiredCount;
            remove = true;
        }
        else if (m_Own.HasDeleteMarker(name))
            remove = true;
        else
        {
            m_Own.Reset();
            if (m_Own.LoadBlock(name, m_ReadBuffer, m_ReadBufferSize))
                return &m_Own;
            remove = true;
        }
        if (remove && !m_Own.DeleteBlock(name))
            m_FailedDeletes[name] = 1;
    }
    return nullptr;
}
} // namespace Cloud
