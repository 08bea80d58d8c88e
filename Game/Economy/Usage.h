// How the app is used, kept beside the game state in its own small save: foreground periods,
// their total time, play time and the same time stamps the game state carries. The tracker
// counts a period when the app goes to the background or quits; the root offers the analytics
// user properties.
#pragma once

#include <string>

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct UsageRecord : System::Object
{
    VANTIX_OBJECT(UsageRecord);
    VANTIX_FIELD(StringRef, text);
    VANTIX_FIELD(double, totalSeconds) = 0.0;
    VANTIX_FIELD(int32_t, periodCount) = 0;
    VANTIX_FIELD(int64_t, lastSeenTime) = 0;
    VANTIX_FIELD(int64_t, lastSaveTime) = 0;
    VANTIX_FIELD(int64_t, playTime) = 0;

    static constexpr const char* kSaveFile = "usage.sav";
    // The plain JSON file of earlier builds: read once, moved aside after the first save.
    static constexpr const char* kLegacySaveFile = "usage.json";
    static constexpr int32_t kDataVersion = 1;
    Ref<UsageRecord> Clone() const;
    static std::string GetSavePath();
    static std::string GetLegacySavePath();
    // The saved record read through the save request queue, else the plain file of earlier
    // builds (then `migrated` is set and the first save moves it aside), else a new one. A file
    // that does not read is kept aside, or, when that fails, never saved over.
    static Ref<UsageRecord> Load(const std::string& path, bool* migrated = nullptr);
    // The two halves of Load for a start that does not wait: the read queued on the save worker
    // (its callback runs there), then the answer turned into a record on the main thread (a
    // negative code: no answer came).
    static void QueueRead(const std::string& path, Vantix::DelegateRef<void(int32_t, Ref<System::Object>)> callback);
    static Ref<UsageRecord> FinishRead(const std::string& path, int32_t code, Ref<System::Object> payload, bool* migrated = nullptr);
    // Forgets the plain file waiting to be moved aside (a new run).
    static void Reset();
};

struct UsageSaveOutcome : System::Object
{
    VANTIX_OBJECT(UsageSaveOutcome);
    VANTIX_FIELD(int32_t, code) = 0;
};

struct UsageHost : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(UsageHost);
    VANTIX_FIELD(Ref<UsageRecord>, record);
    VANTIX_FIELD(bool, savingDisabled) = false;
    VANTIX_FIELD(bool, savePending) = false;
    VANTIX_FIELD(bool, saveRequested) = false;
    VANTIX_FIELD(int64_t, lastPlayTick) = 0;
    VANTIX_FIELD(int64_t, playGapLimitTicks) = 20000000;
    VANTIX_FIELD(int32_t, savesWritten) = 0;
    VANTIX_FIELD(int32_t, savesStarted) = 0;
    VANTIX_FIELD((Vantix::ListRef<Ref<UsageSaveOutcome>>), outcomes); // guarded by its own lock
    // One delegate for every save, so a burst of writes queued together collapses into one.
    VANTIX_FIELD((Vantix::DelegateRef<void(int32_t, Ref<System::Object>)>), saveCallback);

    void Init(Ref<UsageRecord> r, bool disabled);
    void Update();
    // Queues the record's save now when one is pending (the app is ending).
    void SaveIfPending();
    // Applies the outcomes the save worker posted (on the main thread).
    void DrainSaveResults();
    void OnSaveResult(bool ok, bool clearRequest);
};

struct UsageTracker : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(UsageTracker);
    VANTIX_FIELD(int64_t, periodStart) = 0; // UTC milliseconds
    VANTIX_FIELD(bool, inForeground) = true;

    static constexpr const char* kSessionEvent = "session_length";

    void Awake();
    void OnApplicationPause(bool paused);
    // Counts the period and saves at once: no frame follows.
    void OnApplicationQuit();
};

struct UsageRoot : System::Object
{
    VANTIX_OBJECT(UsageRoot);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, hostObject);
    VANTIX_FIELD(Ref<UsageHost>, host);

    static constexpr const char* kHostName = "Usage";

    UsageRoot() = default;
    UsageRoot(Ref<UsageRecord> record, bool savingDisabled);
    // Refreshes the analytics user properties, then asks for a save.
    void MarkDirty();
    void RequestSave() { host->saveRequested = true; }
    // Sends the root's user properties now (nothing without a root).
    static void SendUserProperties();
    double GetTotalSeconds() { return host->record->totalSeconds; }
    void SetTotalSeconds(double v) { host->record->totalSeconds = v; }
    int32_t GetPeriodCount() { return host->record->periodCount; }
    void SetPeriodCount(int32_t v) { host->record->periodCount = v; }
    int64_t GetLastSeenTime() { return host->record->lastSeenTime; }
    int64_t GetPlayTime() { return host->record->playTime; }
    // The host owns these two stamps (raised before each save, counted per frame): writes are ignored.
    void SetLastSeenTime(int64_t) {}
    void SetPlayTime(int64_t) {}

    // The analytics user properties.
    int32_t GetPlayerTaxis();
    int32_t GetPlayerMinutes(); // total minutes, halves to even
    int32_t GetPlayerSessions() { return GetPeriodCount(); }
    int32_t GetPlayerDistricts();
    // The same as properties that carry their analytics names.
    int32_t get_PlayerTaxis() { return GetPlayerTaxis(); }
    int32_t get_PlayerMinutes() { return GetPlayerMinutes(); }
    int32_t get_PlayerSessions() { return GetPlayerSessions(); }
    int32_t get_PlayerDistricts() { return GetPlayerDistricts(); }
};
} // namespace Game
