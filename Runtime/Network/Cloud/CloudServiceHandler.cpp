#include "Runtime/Network/Cloud/CloudServiceHandler.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/Network/Web/WebRequestHandlers.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/TransferEntryPoints.h"

namespace fs = std::filesystem;

namespace Cloud
{
namespace
{
bool SafeName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}
} // namespace

void* CloudServiceHandler::operator new(size_t size)
{
    constexpr size_t alignment = alignof(CloudServiceHandler) > 16 ? alignof(CloudServiceHandler) : 16;
    return MemAlloc(size, alignment, kMemCloudService, 0, __FILE__, __LINE__);
}

void CloudServiceHandler::operator delete(void* p)
{
    MemFree(p, kMemCloudService);
}

CloudServiceHandler::~CloudServiceHandler()
{
    Close();
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->RemoveHandler(this);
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
    m_ReadBuffer = static_cast<char*>(MemAlloc(kReadBufferSize, 16, kMemCloudService, 0, __FILE__, __LINE__));
    m_Producer.Initialize(m_ArchiveFolder, &m_Scheduler);
    m_Dispatcher.Initialize(m_ArchiveFolder, m_ReadBuffer, kReadBufferSize, &m_Scheduler, &m_Client);
    m_Dispatcher.SetClock(&CloudServiceHandler::Now);
    m_Producer.SetListener(&m_Dispatcher);
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->AddToUpdateList(this);
    m_Initialized = true;
    return true;
}

bool CloudServiceHandler::Close()
{
    if (!m_Initialized)
        return false;
    m_Initialized = false;
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->RemoveFromUpdateList(this);
    m_Producer.Shutdown();
    m_Dispatcher.Shutdown();
    m_Scheduler.Stop(); // the jobs still queued run before this returns
    MemFree(m_ReadBuffer, kMemCloudService);
    m_ReadBuffer = nullptr;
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
    WWWRestHeaderMap map;
    for (size_t i = 0; i + 1 < headers.size(); i += 2)
        map[headers[i]] = headers[i + 1];
    return StartEventDispatcher(config, map);
}

bool CloudServiceHandler::StartEventDispatcher(const CloudServiceConfig& config, const WWWRestHeaderMap& headers)
{
    if (&config != &m_Config)
        m_Config = config;
    m_Client.SetRequestHeaders(headers);
    return m_Dispatcher.Start(m_Config);
}

double CloudServiceHandler::Now()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool CloudServiceHandler::SaveFile(const std::string& fileName, const void* data, size_t length)
{
    if (!m_Initialized || !SafeName(fileName) || length > 0xFFFFFFFFu)
        return false;
    RestFileDownloader file;
    if (!file.Open((fs::path(m_ServiceFolder) / fileName).string()))
        return false;
    return file.Write(data != nullptr ? data : "", static_cast<uint32_t>(length)) == length;
}

bool CloudServiceHandler::RestoreFile(const std::string& fileName, std::string& data)
{
    data.clear();
    if (!m_Initialized || !SafeName(fileName))
        return false;
    std::ifstream in(fs::path(m_ServiceFolder) / fileName, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return false;
    data.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(data.data(), size);
    if (!in)
    {
        data.clear();
        return false;
    }
    return true;
}

bool CloudServiceHandler::RestoreFileAsync(const std::string& fileName)
{
    if (!m_Initialized)
        return false;
    // The worker is stopped (and its queue run) by Close before the handler goes.
    return m_Scheduler.Schedule([this, fileName] {
        std::string content;
        const bool ok = RestoreFile(fileName, content);
        if (ICloudServiceHandlerListener* listener = m_Listener.load())
            listener->OnFileRestored(fileName, content, ok);
    });
}

bool CloudServiceHandler::SaveFileFromServer(const std::string& fileName, const std::string& url, const std::vector<std::string>& headers,
                                             FileDownloadDone done)
{
    if (!m_Initialized || !SafeName(fileName))
        return false;
    WWWRestHeaderMap map;
    for (size_t i = 0; i + 1 < headers.size(); i += 2)
        map[headers[i]] = headers[i + 1];
    auto d = std::make_unique<WebFileDownloader>(fileName, url, map, std::move(done));
    d->Open((fs::path(m_ServiceFolder) / fileName).string()); // a failure still downloads and reports
    m_Downloads.push_back(std::move(d));
    if (m_Downloads.size() == 1 && !m_Completing)
        m_Downloads.front()->Client().Get();
    return true;
}

void CloudServiceHandler::StepDownloads()
{
    if (m_Downloads.empty())
        return;
    WebFileDownloader& d = *m_Downloads.front();
    d.Client().Poll();
    if (!d.IsDone())
        return;
    d.TakeResponse();
    // Out of the queue before the calls, which may queue another download or close the handler.
    std::unique_ptr<WebFileDownloader> finished = std::move(m_Downloads.front());
    m_Downloads.pop_front();
    m_Completing = true;
    finished->Complete();
    if (ICloudServiceHandlerListener* listener = m_Listener.load())
        listener->OnFileDownloaded(finished->FileName(), finished->ETag(), finished->Changed(), finished->Client().GetResponseCode());
    m_Completing = false;
    if (m_Initialized && !m_Downloads.empty())
        m_Downloads.front()->Client().Get();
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

} // namespace Cloud

ZAVEL_IMPLEMENT_CLASS(CloudWebServicesManager)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CloudWebServicesManager)

using Cloud::CloudServiceHandler;

namespace
{
// The frame's cloud step: block timers, upload polling and service-file downloads.
void UpdateLoadedManager()
{
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->Update(CloudServiceHandler::Now());
}
} // namespace

CloudWebServicesManager::CloudWebServicesManager(MemLabelId label) : GlobalGameManager(label)
{
    GetEngineCallbacks()[kCallbackExitPlayMode].RegisterTyped(&CloudWebServicesManager::CloseAllOfLoadedManager);
    GetEngineCallbacks()[kCallbackScriptsLoaded].RegisterTyped(&CloudWebServicesManager::CloseAllOfLoadedManager);
    GetPlayerLoopCallbacks().Set(kLoopCloudServices, &UpdateLoadedManager);
}

void CloudWebServicesManager::CloseAllOfLoadedManager()
{
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->CloseAll();
}

CloudServiceHandler* CloudWebServicesManager::GetOrCreateHandler(int32_t type)
{
    for (const auto& [t, h] : m_Table)
        if (t == type)
            return h;
    if (type != Cloud::Analytics && type != Cloud::EditorAnalytics)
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
        if (type != Cloud::EditorAnalytics)
            h->Close();
}

CloudWebServicesManager::~CloudWebServicesManager()
{
    GetEngineCallbacks()[kCallbackExitPlayMode].UnregisterTyped(&CloudWebServicesManager::CloseAllOfLoadedManager);
    GetEngineCallbacks()[kCallbackScriptsLoaded].UnregisterTyped(&CloudWebServicesManager::CloseAllOfLoadedManager);
    // A handler's last release removes its own entry: walk a copy.
    const auto table = m_Table;
    for (const auto& [type, h] : table)
    {
        h->Close();
        h->Release(); // the table's reference
    }
    m_Table.clear();
    m_UpdateList.clear();
}

CloudWebServicesManager* GetCloudWebServicesManagerPtr()
{
    Object* o = GetManagerRegistry().Get(kCloudWebServicesManagerSlot);
    return o != nullptr && o->GetDynamicClassID() == CloudWebServicesManager::kClassID ? static_cast<CloudWebServicesManager*>(o) : nullptr;
}

namespace Cloud
{
CloudWebServicesManager& GetCloudWebServicesManager()
{
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        return *manager;
    auto* manager = static_cast<CloudWebServicesManager*>(
        ClassRegistry::CreateObject(CloudWebServicesManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    GetManagerRegistry().Set(kCloudWebServicesManagerSlot, manager);
    return *manager;
}

void DestroyCloudWebServicesManager()
{
    CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr();
    if (manager == nullptr)
        return;
    DestroyObjectImmediate(manager);
    // Cleared after: the handlers' last releases look the manager up while it goes.
    GetManagerRegistry().Set(kCloudWebServicesManagerSlot, nullptr);
}
} // namespace Cloud
