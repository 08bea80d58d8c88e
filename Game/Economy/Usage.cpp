/*
 * Loads a small record of app use, adds play time and foreground periods to it, and saves it
 * through the save request queue. UsageRoot puts a host and a tracker on one engine object; the
 * tracker closes a period on pause or quit and marks the root dirty, and the host's next Update
 * queues the write. Results come back on the save worker, wait in a locked list and are applied by
 * a later Update. The path of an old-format file is remembered from loading until the first
 * successful save.
 */
#include "Game/Economy/Usage.h"

#include "Game/Services/Analytics.h"

#include <cmath>
#include <filesystem>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/SafeFile.h"
#include "Game/Economy/EconomyStartup.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/SaveMigrations.h"
#include "Game/Persistence/SaveRequests.h"
#include "Game/Economy/GameEvents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
// Units of 100 ns, 10000 to the millisecond, as used by playTime and playGapLimitTicks.
int64_t UtcTicks() { return GameClock::ReadUtcMilliseconds() * 10000; }

// Values outside the 32-bit range saturate and non-finite ones give 0, since casting them would be
// undefined. 2.5 gives 2 and 3.5 gives 4.
int32_t HalfToEven(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v); // the default rounding mode: halves to even
    return r >= 2147483647.0 ? INT32_MAX : (r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r));
}
// A NaN or infinite total would spoil every later sum, so such a record is refused whole. The time
// stamps and the text are not tested.
bool Usable(const Ref<UsageRecord>& r)
{
    return r.Get() != nullptr && r->periodCount >= 0 && std::isfinite(r->totalSeconds) && r->totalSeconds >= 0.0 && r->playTime >= 0;
}

// Static storage: scanned by the collector.
Ref<System::String> s_LegacyPath;

// The plain JSON record of earlier builds; its first save in the current format moves it aside.
Ref<UsageRecord> LoadLegacy(const std::string& path, bool* migrated)
{
    std::vector<uint8_t> bytes;
    if (SafeFileCore::Read(path, bytes) != kSafeFileOk)
        return Vantix::New<UsageRecord>();
    try
    {
        Ref<UsageRecord> r = Vantix::Json::Deserialize<Ref<UsageRecord>>(std::string(bytes.begin(), bytes.end()));
        if (Usable(r))
        {
            GameLog::Info(Vantix::Str("Loaded the usage record of the earlier format"));
            // The path is only remembered here. Until a save in the current format succeeds, this
            // file is the copy to fall back on, so OnSaveResult does the move.
            s_LegacyPath = Vantix::Str(path.c_str());
            if (migrated != nullptr)
                *migrated = true;
            return r;
        }
    }
    catch (const Vantix::ManagedException&)
    {
    }
    GameStateFile::SetAside(path, "the old usage record does not read");
    return Vantix::New<UsageRecord>();
}
} // namespace

Ref<UsageRecord> UsageRecord::Clone() const
{
    // Copies field by field, so a field added to the record must be added here too, or the clone
    // keeps its default.
    Ref<UsageRecord> c = Vantix::New<UsageRecord>();
    c->text = text;
    c->totalSeconds = totalSeconds;
    c->periodCount = periodCount;
    c->lastSeenTime = lastSeenTime;
    c->lastSaveTime = lastSaveTime;
    c->playTime = playTime;
    return c;
}

std::string UsageRecord::GetSavePath()
{
    return (std::filesystem::path(EconomyStartup::SavePath()).parent_path() / kSaveFile).string();
}

std::string UsageRecord::GetLegacySavePath()
{
    return (std::filesystem::path(EconomyStartup::SavePath()).parent_path() / kLegacySaveFile).string();
}

void UsageRecord::Reset() { s_LegacyPath = nullptr; }

void UsageRecord::QueueRead(const std::string& path, SaveCallbackRef callback)
{
    Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance();
    if (queue.Get() == nullptr)
        Vantix::Throw<System::InvalidOperationException>("the usage record cannot be loaded: there is no save request queue");
    queue->Read<UsageRecord>(Vantix::Str(path.c_str()), kDataVersion, callback, &UsageRecordMigrations::Table());
}

Ref<UsageRecord> UsageRecord::FinishRead(const std::string& path, int32_t code, Ref<System::Object> payload, bool* migrated)
{
    if (migrated != nullptr)
        *migrated = false;
    // Only a missing current save leads to the earlier format, so an old file left behind cannot
    // override a newer save.
    if (code == kSaveMissing)
        return LoadLegacy(GetLegacySavePath(), migrated);
    // A failure to queue says nothing about the file, so it is only logged and the file stays in
    // place. Damage, a timeout or impossible values set the file aside, so that the next save does
    // not overwrite it.
    if (code == kSaveOk)
    {
        Ref<UsageRecord> r = payload.As<UsageRecord>();
        if (Usable(r))
            return r;
        GameStateFile::SetAside(path, "the usage record holds impossible values");
    }
    else if (code == kSaveQueueFailed)
        GameLog::Error(Vantix::Str("The usage record could not be queued for reading"));
    else
        GameStateFile::SetAside(path, code < 0 ? "reading the usage record took too long" : "the usage record is damaged, error " + std::to_string(code));
    return Vantix::New<UsageRecord>();
}

Ref<UsageRecord> UsageRecord::Load(const std::string& path, bool* migrated)
{
    if (migrated != nullptr)
        *migrated = false;
    if (!Singleton<SaveRequestQueue>::HasInstance())
    {
        GameLog::Error(Vantix::Str("The usage record cannot be loaded: there is no save request queue"));
        return Vantix::New<UsageRecord>();
    }
    // The callback holds its own reference to the result, so an answer that comes after the wait
    // has ended still writes to a live object.
    Ref<StateReadResult> result = Vantix::New<StateReadResult>();
    result->done = Vantix::New<Vantix::AutoResetEvent>(false);
    QueueRead(path, SaveCallback::From([result](int32_t code, Ref<System::Object> payload) {
        {
            Vantix::MonitorLock held(result);
            result->payload = payload;
            result->code = code;
        }
        result->done->Set();
    }));
    const bool answered = result->done->WaitOne(EconomyStartup::kLoadWaitMilliseconds);
    int32_t code = -1;
    Ref<System::Object> payload;
    {
        Vantix::MonitorLock held(result);
        code = result->code;
        payload = result->payload;
    }
    // After a timeout -1 is passed even if the answer arrived just before the lock was taken, so a
    // late payload is not used.
    return FinishRead(path, answered ? code : -1, payload, migrated);
}

// ---- host -------------------------------------------------------------------------------------

void UsageHost::Init(Ref<UsageRecord> r, bool disabled)
{
    record = r;
    savingDisabled = disabled;
    outcomes = Vantix::New<Vantix::List<Ref<UsageSaveOutcome>>>();
    Ref<UsageHost> self(this);
    // Runs on the save worker, so it only posts the code under the lock. The record and the
    // counters are changed on the main thread, through DrainSaveResults.
    saveCallback = System::Delegate<void(int32_t, Ref<System::Object>)>::From([self](int32_t code, Ref<System::Object>) {
        Ref<UsageSaveOutcome> outcome = Vantix::New<UsageSaveOutcome>();
        outcome->code = code;
        Vantix::MonitorLock held(self->outcomes);
        self->outcomes->Add(outcome);
    });
}

void UsageHost::Update()
{
    // Results come first so that lastSaveTime and saveRequested are up to date before
    // SaveIfPending passes them to the next write.
    DrainSaveResults();
    const int64_t now = UtcTicks();
    if (lastPlayTick == 0)
        lastPlayTick = now;
    const int64_t gap = now - lastPlayTick;
    // The default limit is 2 seconds: a 16 ms frame adds 160000 ticks, while a 5 second suspension
    // or a clock set back adds nothing. Play time does not ask for a save itself; it goes out with
    // the next one.
    if (gap >= 0 && gap <= playGapLimitTicks)
        record->playTime += gap;
    lastPlayTick = now;
    SaveIfPending();
}

void UsageHost::SaveIfPending()
{
    if (!savePending)
        return;
    // Cleared before the attempt, so a failed save is not repeated each frame; the next MarkDirty
    // asks again.
    savePending = false;
    if (savingDisabled)
        return;
    const int64_t now = UtcTicks();
    // This stamp only rises, so setting the clock back does not lower it.
    if (record->lastSeenTime < now)
        record->lastSeenTime = now;
    ++savesStarted;
    const std::string path = UsageRecord::GetSavePath();
    if (GameStateFile::IsBlocked(path))
    {
        OnSaveResult(false, true);
        return;
    }
    Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance();
    if (queue.Get() == nullptr)
    {
        GameLog::Error(Vantix::Str("The usage record cannot be saved: there is no save request queue"));
        OnSaveResult(false, true);
        return;
    }
    try
    {
        // The queue takes the record's JSON now.
        queue->Write(Vantix::Str(path.c_str()), record, UsageRecord::kDataVersion, record->lastSeenTime, record->lastSaveTime,
                     record->playTime, saveRequested, saveCallback);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
        OnSaveResult(false, true);
    }
}

void UsageHost::DrainSaveResults()
{
    Vantix::ListRef<Ref<UsageSaveOutcome>> taken;
    {
        Vantix::MonitorLock held(outcomes);
        if (outcomes->Count() == 0)
            return;
        // Outcomes are copied and cleared under the lock but applied outside it, so the save
        // worker does not wait while OnSaveResult logs or moves a file.
        taken = Vantix::New<Vantix::List<Ref<UsageSaveOutcome>>>();
        taken->AddRange(outcomes);
        outcomes->Clear();
    }
    for (Ref<UsageSaveOutcome> o : *taken)
        OnSaveResult(o->code == kSaveOk, true);
}

void UsageHost::OnSaveResult(bool ok, bool clearRequest)
{
    if (ok)
    {
        ++savesWritten;
        if (saveRequested)
            GameLog::Write(static_cast<int32_t>(LogCategory::StartUp), Vantix::Str("Usage record saved"));
        saveRequested = false;
        // The write took its JSON before this stamp, so the file just saved holds the previous
        // value and this one reaches disk with a later save.
        record->lastSaveTime = UtcTicks();
        if (s_LegacyPath.Get() != nullptr)
        {
            const std::string legacy = s_LegacyPath->ToUTF8();
            // Forgotten before the move, so a failed rename is logged once and not tried again
            // after each save. usage.json becomes usage.json.migrated.
            s_LegacyPath = nullptr;
            std::error_code ec;
            std::filesystem::rename(legacy, legacy + ".migrated", ec);
            if (ec)
                GameLog::Error(Vantix::Str(("The old usage record " + legacy + " could not be moved: " + ec.message()).c_str()));
        }
    }
    else if (clearRequest)
        saveRequested = false;
}

// ---- tracker ----------------------------------------------------------------------------------

void UsageTracker::Awake()
{
    periodStart = GameClock::ReadUtcMilliseconds();
    inForeground = true;
}

void UsageTracker::OnApplicationPause(bool paused)
{
    Ref<UsageRoot> root = Singleton<UsageRoot>::GetInstance();
    // The inForeground flag lets each period count once: a second pause, or a quit after a pause,
    // falls through.
    if (paused && inForeground)
    {
        const int64_t elapsedMs = GameClock::ReadUtcMilliseconds() - periodStart;
        // 90 s is 1.5 minutes and reports 2; 150 s is 2.5 and also reports 2. The stored total
        // below keeps the fraction.
        const int32_t minutes = HalfToEven(static_cast<double>(elapsedMs) / 60000.0);
        root->SetTotalSeconds(root->GetTotalSeconds() + static_cast<double>(elapsedMs) / 1000.0);
        root->SetPeriodCount(root->GetPeriodCount() + 1);
        root->MarkDirty();
        LogGameEvent(kSessionEvent, {{"minutes", Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(minutes)))}});
        UsageRoot::SendUserProperties();
        inForeground = false;
    }
    else if (!paused && !inForeground)
    {
        periodStart = GameClock::ReadUtcMilliseconds();
        inForeground = true;
        root->MarkDirty();
        UsageRoot::SendUserProperties();
    }
}

void UsageTracker::OnApplicationQuit()
{
    OnApplicationPause(true);
    if (Ref<UsageRoot> root = Singleton<UsageRoot>::GetInstance(); root.Get() != nullptr)
        root->host->SaveIfPending();
}

// ---- root -------------------------------------------------------------------------------------

UsageRoot::UsageRoot(Ref<UsageRecord> record, bool savingDisabled)
{
    Singleton<UsageRoot>::Construct(this);
    hostObject = ZavelEngine::GameObject::Create(Vantix::Str(kHostName));
    ZavelEngine::Object::DontDestroyOnLoad(hostObject);
    host = hostObject->AddComponent<UsageHost>();
    // Init must run before the host's first Update, which reads the record and locks the outcome
    // list.
    host->Init(record, savingDisabled);
    hostObject->AddComponent<UsageTracker>();
}

void UsageRoot::MarkDirty()
{
    Analytics::SetUserProperties(Ref<System::Object>(this));
    // Only a flag, so several calls within a frame lead to one write.
    host->savePending = true;
}

// The SDK sends a user property when it is set: there is no separate flush to ask for.
void UsageRoot::SendUserProperties()
{
    if (Ref<UsageRoot> root = Singleton<UsageRoot>::GetInstance(); root.Get() != nullptr)
        Analytics::SetUserProperties(root.As<System::Object>());
}

int32_t UsageRoot::GetPlayerTaxis() { return GameServices::Get()->GetOwnedDistrictCount(); }
// Rounded once from the total: two periods of 20 s report 0 minutes each, yet their 40 s give 1
// here.
int32_t UsageRoot::GetPlayerMinutes() { return HalfToEven(GetTotalSeconds() / 60.0); }
int32_t UsageRoot::GetPlayerDistricts() { return GameServices::Get()->GetDiscoveryCount(); }
} // namespace Game

VANTIX_DEFINE(Game::UsageRecord, System::Object, "Assembly-CSharp.dll", "Game", "UsageRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::UsageSaveOutcome, System::Object, "Assembly-CSharp.dll", "Game", "UsageSaveOutcome", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::UsageHost, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "UsageHost", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::UsageTracker, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "UsageTracker", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(OnApplicationPause);
    VANTIX_METHOD(OnApplicationQuit);
}
VANTIX_DEFINE(Game::UsageRoot, System::Object, "Assembly-CSharp.dll", "Game", "UsageRoot", Vantix::kTypePublic)
{
    using Game::AnalyticsParameterAttribute;
    VANTIX_PROPERTY(PlayerTaxis, Vantix::Attr<AnalyticsParameterAttribute>("player_taxis"));
    VANTIX_PROPERTY(PlayerMinutes, Vantix::Attr<AnalyticsParameterAttribute>("player_minutes"));
    VANTIX_PROPERTY(PlayerSessions, Vantix::Attr<AnalyticsParameterAttribute>("player_sessions"));
    VANTIX_PROPERTY(PlayerDistricts, Vantix::Attr<AnalyticsParameterAttribute>("player_districts"));
}
