#include "Game/Economy/Usage.h"

#include <cmath>
#include <filesystem>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/SafeFile.h"
#include "Game/Economy/EconomyStartup.h"
#include "Game/Economy/GameServices.h"
#include "Game/Services/AnalyticsDispatcher.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
int64_t UtcTicks() { return GameClock::ReadUtcMilliseconds() * 10000; }

int32_t HalfToEven(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v); // the default rounding mode: halves to even
    return r >= 2147483647.0 ? INT32_MAX : (r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r));
}
} // namespace

Ref<UsageRecord> UsageRecord::Clone() const
{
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

Ref<UsageRecord> UsageRecord::Load(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (SafeFileCore::Read(path, bytes) == kSafeFileOk)
    {
        try
        {
            Ref<UsageRecord> r = Vantix::Json::Deserialize<Ref<UsageRecord>>(std::string(bytes.begin(), bytes.end()));
            if (r.Get() != nullptr && r->periodCount >= 0 && std::isfinite(r->totalSeconds) && r->totalSeconds >= 0.0)
                return r;
        }
        catch (const Vantix::ManagedException&)
        {
        }
        std::error_code ec;
        std::filesystem::rename(path, path + ".unreadable", ec);
        GameLog::Error(Vantix::Str("The usage record could not be read; a new one starts"));
    }
    return Vantix::New<UsageRecord>();
}

// ---- host -------------------------------------------------------------------------------------

void UsageHost::Init(Ref<UsageRecord> r, bool disabled)
{
    record = r;
    savingDisabled = disabled;
}

void UsageHost::Update()
{
    const int64_t now = UtcTicks();
    if (lastPlayTick == 0)
        lastPlayTick = now;
    const int64_t gap = now - lastPlayTick;
    if (gap >= 0 && gap <= playGapLimitTicks)
        record->playTime += gap;
    lastPlayTick = now;
    if (!savePending)
        return;
    savePending = false;
    if (savingDisabled)
        return;
    if (record->lastSeenTime < now)
        record->lastSeenTime = now;
    const std::string text = Vantix::Json::Serialize(record->Clone());
    const bool ok = SafeFileCore::Write(UsageRecord::GetSavePath(), reinterpret_cast<const uint8_t*>(text.data()), text.size()) == kSafeFileOk;
    OnSaveResult(ok, true);
}

void UsageHost::OnSaveResult(bool ok, bool clearRequest)
{
    if (ok)
    {
        ++savesWritten;
        if (saveRequested)
            GameLog::Write(static_cast<int32_t>(LogCategory::StartUp), Vantix::Str("Usage record saved"));
        saveRequested = false;
        record->lastSaveTime = UtcTicks();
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
    if (paused && inForeground)
    {
        const int64_t elapsedMs = GameClock::ReadUtcMilliseconds() - periodStart;
        const int32_t minutes = HalfToEven(static_cast<double>(elapsedMs) / 60000.0);
        root->SetTotalSeconds(root->GetTotalSeconds() + static_cast<double>(elapsedMs) / 1000.0);
        root->SetPeriodCount(root->GetPeriodCount() + 1);
        root->MarkDirty();
        if (Ref<AnalyticsDispatcher> analytics = Singleton<AnalyticsDispatcher>::GetInstance(); analytics.Get() != nullptr)
        {
            Vantix::DictionaryRef<StringRef, Ref<System::Object>> p = Vantix::New<Vantix::Dictionary<StringRef, Ref<System::Object>>>();
            p->Set(Vantix::Str("minutes"), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(minutes))));
            analytics->LogEvent(Vantix::Str(kSessionEvent), p);
        }
        inForeground = false;
    }
    else if (!paused && !inForeground)
    {
        periodStart = GameClock::ReadUtcMilliseconds();
        inForeground = true;
        root->MarkDirty();
    }
}

void UsageTracker::OnApplicationQuit()
{
    OnApplicationPause(true);
    if (Ref<UsageRoot> root = Singleton<UsageRoot>::GetInstance(); root.Get() != nullptr)
        root->host->Update();
}

// ---- root -------------------------------------------------------------------------------------

UsageRoot::UsageRoot(Ref<UsageRecord> record, bool savingDisabled)
{
    Singleton<UsageRoot>::Construct(this);
    hostObject = ZavelEngine::GameObject::Create(Vantix::Str(kHostName));
    ZavelEngine::Object::DontDestroyOnLoad(hostObject);
    host = hostObject->AddComponent<UsageHost>();
    host->Init(record, savingDisabled);
    hostObject->AddComponent<UsageTracker>();
}

int32_t UsageRoot::GetPlayerTaxis() { return GameServices::Get()->GetOwnedDistrictCount(); }
int32_t UsageRoot::GetPlayerMinutes() { return HalfToEven(GetTotalSeconds() / 60.0); }
int32_t UsageRoot::GetPlayerDistricts() { return GameServices::Get()->GetDiscoveryCount(); }
} // namespace Game

VANTIX_DEFINE(Game::UsageRecord, System::Object, "Assembly-CSharp.dll", "Game", "UsageRecord", Vantix::kTypePublic) {}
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
VANTIX_DEFINE(Game::UsageRoot, System::Object, "Assembly-CSharp.dll", "Game", "UsageRoot", Vantix::kTypePublic) {}
