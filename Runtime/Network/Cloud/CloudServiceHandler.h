// The native object behind one cloud service (Analytics or EditorAnalytics): its folders below
// the documents folder ("Zavel/<project>/<service>", events in "ArchivedEvents"), its worker, the
// event producer, and small files kept in the service folder. Reference counted: the manager's
// table holds one reference, each managed CloudService bound to it another. Operations run on
// the main thread; event work runs on the handler's worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Network/Cloud/CloudJobScheduler.h"
#include "Runtime/Network/Cloud/DataDispatcher.h"
#include "Runtime/Network/Cloud/EventBlockProducer.h"
#include "Runtime/Network/Cloud/RestClient.h"
#include "Runtime/Objects/GameManager.h"

namespace Cloud
{
// What a server download into the service folder ended with: the file, the response's ETag,
// whether the file changed (false when the server's ETag equals the If-None-Match sent), and the
// response code (0 when no response came).
using FileDownloadDone = WebFileDownloader::Completion;

// Told about the handler's file work: downloads on the main thread, asynchronous restores on the
// handler's worker.
struct ICloudServiceHandlerListener
{
    virtual void OnFileDownloaded(const std::string& fileName, const std::string& etag, bool changed, int32_t code) = 0;
    virtual void OnFileRestored(const std::string& fileName, const std::string& content, bool success) = 0;
    virtual ~ICloudServiceHandlerListener() = default;
};

// The handler's operations as managed code reaches them: every internal call of the managed
// cloud service goes through this interface. Handlers are reference counted, so nothing deletes
// one through it.
class ICloudServiceHandler
{
public:
    virtual void SetServiceType(int32_t type) = 0;
    virtual void SetListener(ICloudServiceHandlerListener* listener) = 0;
    virtual bool Initialize(const std::string& projectId) = 0;
    virtual bool Close() = 0;
    virtual bool StartEventHandler(const std::string& sessionInfo, int32_t maxEventsPerBlock, int32_t flushIntervalSeconds) = 0;
    virtual bool PauseEventHandler(bool flush) = 0;
    virtual bool StopEventHandler() = 0;
    virtual bool StartEventDispatcher(const CloudServiceConfig& config, const std::vector<std::string>& headers) = 0;
    virtual bool PauseEventDispatcher() = 0;
    virtual bool StopEventDispatcher() = 0;
    virtual void ResetNetworkRetryIndex() = 0;
    virtual bool QueueEvent(CloudEventPtr event) = 0;
    virtual bool SaveFileFromServer(const std::string& fileName, const std::string& url, const std::vector<std::string>& headers,
                                    FileDownloadDone done) = 0;
    virtual bool SaveFile(const std::string& fileName, const std::string& data) = 0;
    virtual bool SaveFile(const std::string& fileName, const void* data, size_t length) = 0;
    virtual bool RestoreFile(const std::string& fileName, std::string& data) = 0;
    virtual bool RestoreFileAsync(const std::string& fileName) = 0;

protected:
    virtual ~ICloudServiceHandler() = default;
};

class CloudServiceHandler final : public ICloudServiceHandler
{
public:
    CloudServiceHandler() = default;
    // Handlers live under the cloud-service memory label.
    static void* operator new(size_t size);
    static void operator delete(void* p);
    CloudServiceHandler(const CloudServiceHandler&) = delete;
    CloudServiceHandler& operator=(const CloudServiceHandler&) = delete;

    void Retain() { m_References.fetch_add(1, std::memory_order_seq_cst); }
    // The last release closes and destroys the handler.
    void Release();

    void SetServiceType(int32_t type) override;
    // A project id that is empty or could leave the documents folder is refused.
    bool Initialize(const std::string& projectId) override;
    bool Close() override;
    bool StartEventHandler(const std::string& sessionInfo, int32_t maxEventsPerBlock, int32_t flushIntervalSeconds) override;
    bool PauseEventHandler(bool flush) override;
    bool StopEventHandler() override;
    bool QueueEvent(CloudEventPtr event) override;
    // Copies the config into the handler's own and replaces the request headers with `headers`
    // (name, value, ...; an odd last element is ignored), then starts uploading.
    bool StartEventDispatcher(const CloudServiceConfig& config, const std::vector<std::string>& headers) override;
    // The same from native code, with the header map itself.
    bool StartEventDispatcher(const CloudServiceConfig& config, const WWWRestHeaderMap& headers);
    // What the dispatcher was last started with (the defaults before the first start).
    const CloudServiceConfig& DispatcherConfig() const { return m_Config; }
    bool PauseEventDispatcher() override { return m_Dispatcher.Pause(); }
    bool StopEventDispatcher() override { return m_Dispatcher.Stop(); }
    void ResetNetworkRetryIndex() override { m_Dispatcher.ResetNetworkRetryIndex(); }
    // Files in the service folder; a name with a folder part is refused.
    // Replaces the file with exactly these bytes.
    bool SaveFile(const std::string& fileName, const std::string& data) override { return SaveFile(fileName, data.data(), data.size()); }
    bool SaveFile(const std::string& fileName, const void* data, size_t length) override;
    // False for a missing or empty file.
    bool RestoreFile(const std::string& fileName, std::string& data) override;
    // Reads on the worker and tells the listener there.
    bool RestoreFileAsync(const std::string& fileName) override;
    void SetListener(ICloudServiceHandlerListener* listener) override { m_Listener = listener; }
    // Queues a download of `url` into the service folder (one at a time, in queue order); the
    // file exists (empty) from now on and is replaced only by a 200-204 answer's body. `headers`:
    // name, value, ... (an odd last element is ignored). The completion runs on the main thread.
    bool SaveFileFromServer(const std::string& fileName, const std::string& url, const std::vector<std::string>& headers,
                            FileDownloadDone done) override;
    // The per-frame step; true asks the manager to drop the handler from its update list.
    bool Update(double now);

    int32_t ServiceType() const { return m_Type; }
    const std::string& ServiceName() const { return m_ServiceName; }
    const std::string& ServiceFolder() const { return m_ServiceFolder; }
    const std::string& ArchiveFolder() const { return m_ArchiveFolder; }
    bool IsInitialized() const { return m_Initialized; }
    EventBlockProducer& Producer() { return m_Producer; }
    DataDispatcher& Dispatcher() { return m_Dispatcher; }
    // Seconds since start-up, the clock of the timers and retry waits.
    static double Now();

private:
    ~CloudServiceHandler() override;
    int32_t m_Type = UnknownType;
    std::string m_ProjectId;
    std::string m_ServiceName = "UnknownType";
    std::string m_ServiceFolder;
    std::string m_ArchiveFolder;
    CloudJobScheduler m_Scheduler;
    EventBlockProducer m_Producer;
    WWWRestClient m_Client;
    std::deque<std::unique_ptr<WebFileDownloader>> m_Downloads;
    bool m_Completing = false; // a finished download's calls are running
    std::atomic<ICloudServiceHandlerListener*> m_Listener{nullptr};
    void StepDownloads();
    CloudServiceConfig m_Config;
    DataDispatcher m_Dispatcher;
    bool m_Initialized = false;
    std::atomic<int32_t> m_References{1};
    // Lent to the dispatcher for reading stored blocks; lives from Initialize to Close.
    static constexpr size_t kReadBufferSize = 2048;
    char* m_ReadBuffer = nullptr;
};

} // namespace Cloud

// CloudWebServicesManager (class 301, manager slot 20): owns one handler per service type and
// gives initialised handlers their per-frame step. It has no data of its own; the global managers
// file holds it and the class factory makes it as they load. While it lives, the ends of play and
// every load of the managed scripts close its handlers. Main thread only.
class CloudWebServicesManager : public GlobalGameManager
{
    ZAVEL_DECLARE_OBJECT_CLASS(CloudWebServicesManager, GlobalGameManager, 301)
public:
    explicit CloudWebServicesManager(MemLabelId label);
    ~CloudWebServicesManager() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    // Null for a type other than Analytics and EditorAnalytics.
    Cloud::CloudServiceHandler* GetOrCreateHandler(int32_t type);
    void AddToUpdateList(Cloud::CloudServiceHandler* handler);
    void RemoveFromUpdateList(Cloud::CloudServiceHandler* handler);
    void RemoveHandler(Cloud::CloudServiceHandler* handler);
    void Update(double now);
    // Closes every handler but EditorAnalytics (play ends, scripts reload); they stay in the table.
    void CloseAll();

private:
    static void CloseAllOfLoadedManager();
    std::vector<std::pair<int32_t, Cloud::CloudServiceHandler*>> m_Table; // by type
    std::vector<Cloud::CloudServiceHandler*> m_UpdateList;
};

// The manager in slot 20, or null when the loaded managers have none.
CloudWebServicesManager* GetCloudWebServicesManagerPtr();

namespace Cloud
{
using ::CloudWebServicesManager;
// The manager in slot 20, made through the class factory when none is there (tests and tools that
// load no managers file).
CloudWebServicesManager& GetCloudWebServicesManager();
// Destroys the manager in slot 20 (closing and releasing every handler) and empties the slot.
void DestroyCloudWebServicesManager();
} // namespace Cloud
