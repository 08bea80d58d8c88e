#include "Runtime/Network/Cloud/CloudServiceHandler.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Runtime/Core/Utilities/PersistentDataFolder.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Network/Web/WebRequestHandlers.h"

namespace fs = std::filesystem;

namespace Cloud
{
struct CloudServiceHandler::Download
{
    std::string fileName;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    FileDownloadDone done;
    ZavelWebRequest* request = nullptr;
    DownloadHandlerBuffer* buffer = nullptr;
    ~Download()
    {
        if (request != nullptr)
        {
            request->GetTransport().Abort();
            request->Release();
        }
        if (buffer != nullptr)
            buffer->Release();
    }
};

namespace
{
std::unique_ptr<CloudWebServicesManager> g_Manager;

bool SafeName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}
} // namespace

CloudServiceHandler::~CloudServiceHandler()
{
    Close();
    if (g_Manager)
        g_Manager->RemoveHandler(this);
}

void CloudServiceHandler::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

void CloudServiceHandler::SetServiceType(int32_t type)
{
    m_Type = type;
    m_ServiceName = ServiceTypeName(type);
}

bool CloudServiceHandler::Initialize(const std::string& projectId)
{
    if (m_Initialized || !SafeName(projectId))
        return false;
    m_ProjectId = projectId;
    const std::string documents = GetPersistentDataFolder();
    m_ServiceFolder = documents + "/Zavel/" + projectId + "/" + m_ServiceName;
    m_ArchiveFolder = m_ServiceFolder + "/ArchivedEvents";
    std::error_code ec;
    if (!fs::exists(m_ArchiveFolder, ec))
    {
        const fs::path earlier = documents + "/Zavel/" + projectId + "/Cloud/" + m_ServiceName;
        if (fs::is_directory(earlier, ec) && !fs::exists(m_ServiceFolder, ec))
        {
            fs::create_directories(fs::path(m_ServiceFolder).parent_path(), ec);
            fs::rename(earlier, m_ServiceFolder, ec);
        }
        fs::create_directories(m_ArchiveFolder, ec); // a failure leaves saves failing, not Initialize
    }
    m_Scheduler.Start();
    m_Producer.Initialize(m_ArchiveFolder, &m_Scheduler);
    m_Dispatcher.Initialize(m_ArchiveFolder, &m_Scheduler, &m_Client);
    m_Dispatcher.SetClock(&CloudServiceHandler::Now);
    m_Producer.SetListener(&m_Dispatcher);
    GetCloudWebServicesManager().AddToUpdateList(this);
    m_Initialized = true;
    return true;
}

bool CloudServiceHandler::Close()
{
    if (!m_Initialized)
        return false;
    m_Initialized = false;
    if (g_Manager)
        g_Manager->RemoveFromUpdateList(this);
    m_Producer.Shutdown();
    m_Dispatcher.Shutdown();
    m_Scheduler.Stop(); // the jobs still queued run before this returns
    m_Downloads.clear(); // aborts what is in flight
    return true;
}

bool CloudServiceHandler::StartEventHandler(const std::string& sessionInfo, int32_t maxEventsPerBlock, int32_t flushIntervalSeconds)
{
    return m_Producer.Start(sessionInfo, maxEventsPerBlock, flushIntervalSeconds);
}

bool CloudServiceHandler::PauseEventHandler(bool flush)
{
    return m_Producer.Pause(flush);
}

bool CloudServiceHandler::StopEventHandler()
{
    return m_Producer.Stop();
}

bool CloudServiceHandler::QueueEvent(CloudEventPtr event)
{
    return m_Producer.QueueEvent(std::move(event));
}

bool CloudServiceHandler::StartEventDispatcher(const CloudServiceConfig& config, const std::vector<std::string>& headers)
{
    m_Client.ClearHeaders();
    for (size_t i = 0; i + 1 < headers.size(); i += 2)
        m_Client.SetHeader(headers[i], headers[i + 1]);
    return m_Dispatcher.Start(config);
}

double CloudServiceHandler::Now()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool CloudServiceHandler::SaveFile(const std::string& fileName, const std::string& data)
{
    if (!m_Initialized || !SafeName(fileName))
        return false;
    std::ofstream out(fs::path(m_ServiceFolder) / fileName, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return !out.fail();
}

bool CloudServiceHandler::RestoreFile(const std::string& fileName, std::string& data)
{
    data.clear();
    if (!m_Initialized || !SafeName(fileName))
        return false;
    std::ifstream in(fs::path(m_ServiceFolder) / fileName, std::ios::binary);
    if (!in)
        return false;
    data.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return true;
}

bool CloudServiceHandler::SaveFileFromServer(const std::string& fileName, const std::string& url, const std::vector<std::string>& headers,
                                             FileDownloadDone done)
{
    if (!m_Initialized || !SafeName(fileName))
        return false;
    auto d = std::make_unique<Download>();
    d->fileName = fileName;
    d->url = url;
    for (size_t i = 0; i + 1 < headers.size(); i += 2)
        d->headers.emplace_back(headers[i], headers[i + 1]);
    d->done = std::move(done);
    const fs::path path = fs::path(m_ServiceFolder) / fileName;
    std::error_code ec;
    if (!fs::exists(path, ec))
        std::ofstream(path, std::ios::binary); // the file exists from the request on
    m_Downloads.push_back(std::move(d));
    if (m_Downloads.size() == 1)
        StartDownload(*m_Downloads.front());
    return true;
}

void CloudServiceHandler::StartDownload(Download& d)
{
    d.request = ZavelWebRequest::Create();
    if (d.request == nullptr)
        return;
    d.buffer = new DownloadHandlerBuffer();
    d.request->SetUrl(d.url);
    d.request->SetMethod(0);
    d.request->SetDownloadHandler(d.buffer);
    for (const auto& [name, value] : d.headers)
        d.request->SetRequestHeader(name, value);
    d.request->Begin();
}

void CloudServiceHandler::StepDownloads()
{
    if (m_Downloads.empty())
        return;
    Download& d = *m_Downloads.front();
    if (d.request != nullptr && !d.request->IsDone())
        return;
    int64_t code = 0;
    std::string etag;
    bool changed = true;
    if (d.request != nullptr)
    {
        code = d.request->IsError() ? 0 : d.request->GetResponseCode();
        etag = d.request->GetResponseHeader("ETag");
        if (!etag.empty())
            for (const auto& [name, value] : d.headers)
                if (name == "If-None-Match")
                    changed = value != etag;
        if (code >= 200 && code <= 204)
        {
            const size_t length = d.buffer->GetDataLength(); // takes the buffer's lock itself
            d.buffer->Lock();
            const std::string body(reinterpret_cast<const char*>(d.buffer->GetDataLocked()), length);
            d.buffer->Unlock();
            SaveFile(d.fileName, body);
        }
    }
    std::unique_ptr<Download> finished = std::move(m_Downloads.front());
    m_Downloads.pop_front();
    if (finished->done)
        finished->done(finished->fileName, etag, changed, code);
    if (!m_Downloads.empty())
        StartDownload(*m_Downloads.front());
}

bool CloudServiceHandler::Update(double now)
{
    if (!m_Initialized || m_Type == EditorAnalytics)
        return true;
    StepDownloads();
    m_Producer.UpdateTimer(now);
    m_Dispatcher.Update(now);
    return false;
}

CloudServiceHandler* CloudWebServicesManager::GetOrCreateHandler(int32_t type)
{
    for (const auto& [t, h] : m_Table)
        if (t == type)
            return h;
    if (type != Analytics && type != EditorAnalytics)
        return nullptr;
    auto* handler = new CloudServiceHandler();
    m_Table.emplace_back(type, handler);
    std::sort(m_Table.begin(), m_Table.end());
    handler->SetServiceType(type);
    return handler;
}

void CloudWebServicesManager::AddToUpdateList(CloudServiceHandler* handler)
{
    m_UpdateList.push_back(handler);
}

void CloudWebServicesManager::RemoveFromUpdateList(CloudServiceHandler* handler)
{
    m_UpdateList.erase(std::remove(m_UpdateList.begin(), m_UpdateList.end(), handler), m_UpdateList.end());
}

void CloudWebServicesManager::RemoveHandler(CloudServiceHandler* handler)
{
    m_Table.erase(std::remove_if(m_Table.begin(), m_Table.end(), [handler](const auto& e) { return e.second == handler; }),
                  m_Table.end());
    RemoveFromUpdateList(handler);
}

void CloudWebServicesManager::Update(double now)
{
    const std::vector<CloudServiceHandler*> list = m_UpdateList;
    for (CloudServiceHandler* h : list)
        if (h->Update(now))
            RemoveFromUpdateList(h);
}

void CloudWebServicesManager::CloseAll()
{
    for (const auto& [type, h] : m_Table)
        if (type != EditorAnalytics)
            h->Close();
}

CloudWebServicesManager::~CloudWebServicesManager()
{
    const auto table = m_Table;
    for (const auto& [type, h] : table)
    {
        h->Close();
        h->Release(); // the table's reference
    }
    m_Table.clear();
    m_UpdateList.clear();
}

CloudWebServicesManager& GetCloudWebServicesManager()
{
    if (!g_Manager)
        g_Manager = std::make_unique<CloudWebServicesManager>();
    return *g_Manager;
}

void DestroyCloudWebServicesManager()
{
    std::unique_ptr<CloudWebServicesManager> manager = std::move(g_Manager);
    manager.reset();
}
} // namespace Cloud
