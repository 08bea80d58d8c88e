// Uploads a cloud service's event blocks: the block the producer just ended, or else blocks left
// in the archive folder, in POST requests of JSON ({"<header key>":H,"<events key>":[E1,...]}, or
// the first event alone in raw mode). A block's folder is deleted once every event was accepted;
// failed requests are sent again after the configured waits; a run of requests pauses after the
// configured count; archived blocks older than the expiry are dropped unsent; a sent block whose
// folder cannot be deleted is marked and reported once with an error event.
// Block work runs on the handler's worker; Update and the poll of the connection on the main
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Network/Cloud/EventBlockProducer.h"
#include "Runtime/Network/Cloud/RestClient.h"

namespace Cloud
{
struct CloudServiceConfig
{
    int32_t maxEventsPerRequest = 1;         // 0: no limit
    int32_t sessionExpirySeconds = 2592000;  // 0: never
    int32_t maxContinuousRequests = 20;      // 0: no limit
    int32_t continuousRequestPauseSeconds = 60;
    std::string sessionHeaderKey = "header";
    std::string eventsKey = "events";        // empty: raw mode
    std::string eventsUrl;
    std::vector<int32_t> networkRetryIntervals;
};

class DataDispatcher : public IDataProducerListener, public IRestDownloaderListener
{
public:
    enum State : int32_t
    {
        kNotInitialized = 0,
        kRunning = 1,
        kPaused = 2,
        kReady = 3,
    };

    // `readBuffer` (lent by the handler, `readBufferSize` bytes) is what stored blocks are read through.
    bool Initialize(const std::string& archiveFolder, char* readBuffer, size_t readBufferSize, ICloudJobScheduler* scheduler, IRestClient* client);
    bool Start(const CloudServiceConfig& config);
    bool Pause();
    bool Stop();
    bool Shutdown();
    void ResetNetworkRetryIndex();
    // Main thread, every frame; `now` in seconds (the same clock as SetClock).
    void Update(double now);
    void SetClock(std::function<double()> clock) { m_Clock = std::move(clock); }

    void OnBlockOpened(EventBlock& block) override;
    void OnBlockReady(EventBlock& block) override;
    // Main thread, from the client's poll.
    void OnDownloadFinished(RestDownloader& downloader) override;

    // The report body for a block whose folder could not be deleted (paths are JSON-escaped).
    static std::string DeleteFailureBody(const CloudServiceConfig& config, const EventBlock& block, bool eDeleted, bool eLocked,
                                         bool sDeleted, bool sLocked);
    // 32 lower-case hex digits of the body's 128-bit hash.
    static std::string BlockHash(const std::string& body);
    State GetState() const { return static_cast<State>(m_State.load()); }
    // Seconds of the wait before the held request is sent again; 0 when none is pending.
    int32_t PendingWait() const { return m_Wait.load(); }

private:
    bool TakeBlock(EventBlock& block);
    uint64_t SendBlock(EventBlock& block);
    void SetRequestHeaders();
    void SendRequest();
    bool FinishBlock(EventBlock& block);
    EventBlock* NextArchivedBlock();
    void OnDownloadFinished(bool failed, double now);
    void SuccessJob();
    void ScanLoop();
    double Now() const { return m_Clock ? m_Clock() : 0.0; }

    std::atomic<int32_t> m_State{kNotInitialized};
    CloudServiceConfig m_Config; // written by Start on the main thread before any job reads it
    std::mutex m_ConfigMutex;
    std::string m_ArchiveFolder;
    ICloudJobScheduler* m_Scheduler = nullptr;
    IRestClient* m_Client = nullptr;
    RestDownloader m_Receiver; // discards the response body
    std::string m_ProducerBlock; // worker only
    bool m_Idle = true;          // worker only
    uint64_t m_RequestEvents = 0;
    uint64_t m_DataRetryCount = 0;
    std::atomic<uint64_t> m_RetryIndex{0};
    std::atomic<double> m_WaitStart{0};
    std::atomic<int32_t> m_Wait{0};
    int32_t m_ContinuousCount = 0;
    int32_t m_ExpiredCount = 0;
    std::string m_Body;
    EventBlock* m_Current = nullptr;
    EventBlock m_Own;
    char* m_ReadBuffer = nullptr;
    size_t m_ReadBufferSize = 0;
    std::map<std::string, int32_t> m_FailedDeletes;
    std::function<double()> m_Clock;
};
} // namespace Cloud
