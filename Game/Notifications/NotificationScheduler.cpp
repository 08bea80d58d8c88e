#include "Game/Notifications/NotificationScheduler.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/Trunks.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Notifications/NotificationService.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using Vantix::ArrayRef;

// The handlers below are called by these messages' names.
static_assert(std::string_view(TrunkService::TrunksChangedMessage) == "OnTrunksChanged");
static_assert(std::string_view(DistrictService::kUnlockedMessage) == "DistrictUnlocked");
static_assert(std::string_view(BoostFacade::kBoostChangedMessage) == "OnBoostChanged");
static_assert(std::string_view(BoostFacade::kItemBoostChangedMessage) == "OnItemBoostChanged");
static_assert(std::string_view(BoostService::kBoostBonusChangedMessage) == "OnBoostBonusChanged");

namespace
{
constexpr int64_t kTicksPerSecond = 10000000;

Ref<NotificationSettings> Settings() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetNotificationSettings(); }
bool Verbose()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return console.Get() != nullptr && console->verboseNotifications;
}
// A reminder the settings would fire before the next rebuild is only cancelled; said while verbose.
void TooSoon(const char* what)
{
    if (Verbose())
        LogUtil::ErrorWithContext(Vantix::Str("NotificationScheduler"), Vantix::Str(what));
}
void VerboseLine(const std::string& text)
{
    if (Verbose())
        GameLog::Write(static_cast<int32_t>(LogCategory::Notifications), Vantix::Str(text.c_str()));
}
StringRef Replace(StringRef text, const char* token, StringRef value)
{
    std::string s = text.Get() != nullptr ? text->ToUTF8() : std::string();
    const std::string t = token, v = value.Get() != nullptr ? value->ToUTF8() : std::string();
    for (size_t at = s.find(t); at != std::string::npos; at = s.find(t, at + v.size()))
        s.replace(at, t.size(), v);
    return Vantix::Str(s.c_str());
}
} // namespace

NotificationScheduler::NotificationScheduler()
{
    dispatchInterval = 1000;
    queue = Vantix::New<Vantix::List<Ref<NotificationEntry>>>();
    texts = Vantix::New<Vantix::Dictionary<int32_t, ListRef<ArrayRef<StringRef>>>>();
    ComponentSingleton<NotificationScheduler>::Construct(this);
    BuildTexts();
}

void NotificationScheduler::LogState(bool shortForm)
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    if (console.Get() == nullptr || !console->debugMessages)
        return;
    std::string line = "Notifications: " + std::to_string(queue->Count()) + " queued, rebuilds " + (rebuildsAllowed ? "on" : "off");
    if (!shortForm)
        for (Ref<NotificationEntry> e : *queue)
            line += "; " + std::to_string(e->id) + " in " + std::to_string(e->delayTicks / 10000000) + " s";
    GameLog::Write(static_cast<int32_t>(LogCategory::Notifications), Vantix::Str(line.c_str()));
}

void NotificationScheduler::BuildTexts()
{
    Ref<Localization> loc = Singleton<Localization>::GetInstance();
    for (NotificationTextKind kind : {NotificationTextKind::Earnings, NotificationTextKind::Boost, NotificationTextKind::Unused2,
                                      NotificationTextKind::District, NotificationTextKind::ContainersReady, NotificationTextKind::Unused5,
                                      NotificationTextKind::ContainersPending})
    {
        ListRef<ArrayRef<StringRef>> pairs = Vantix::New<Vantix::List<ArrayRef<StringRef>>>();
        texts->Set(static_cast<int32_t>(kind), pairs);
        if (loc.Get() == nullptr)
            continue;
        const std::string name = Vantix::Enum::ToString(kind)->ToUTF8();
        const std::string titlePrefix = std::string(kKeyPrefix) + name + ".title.";
        const std::string bodyPrefix = std::string(kKeyPrefix) + name + ".body.";
        for (StringRef key : *loc->FindKeysStartingWith(Vantix::Str(titlePrefix.c_str())))
        {
            const std::string body = bodyPrefix + key->ToUTF8().substr(titlePrefix.size());
            ArrayRef<StringRef> pair = System::Array<StringRef>::New(2);
            (*pair)[0] = key;
            (*pair)[1] = Vantix::Str((loc->HasKey(Vantix::Str(body.c_str())) ? body : bodyPrefix).c_str());
            pairs->Add(pair);
        }
    }
}

void NotificationScheduler::PickTexts(NotificationTextKind kind, StringRef& title, StringRef& body)
{
    ListRef<ArrayRef<StringRef>> pairs;
    if (!texts->TryGetValue(static_cast<int32_t>(kind), pairs) || pairs->Count() == 0)
    {
        title = body = Vantix::Str("");
        return;
    }
    ArrayRef<StringRef> pair = pairs->Get(ZavelEngine::Random::RandomRangeInt(0, pairs->Count()));
    Ref<Localization> loc = Singleton<Localization>::GetInstance();
    title = loc->Get((*pair)[0]);
    body = loc->Get((*pair)[1]);
}

void NotificationScheduler::Start()
{
    const int64_t now = GameClock::NowMilliseconds();
    rebuildInterval = GameClock::SecondsToMilliseconds(Settings()->rebuildSeconds);
    lastRebuild = now - rebuildInterval + 5000;
    lastDispatch = now;
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
}

void NotificationScheduler::Update()
{
    const int64_t now = GameClock::NowMilliseconds();
    if (lastDispatch + dispatchInterval < now)
    {
        lastDispatch = now;
        DispatchNext();
    }
    if (now < lastRebuild + rebuildInterval)
        return;
    lastRebuild = now;
    if (!Singleton<GameServices>::HasInstance() || !rebuildsAllowed)
        return;
    try
    {
        Rebuild();
    }
    catch (const Vantix::ManagedException& e)
    {
        queue->Clear(); // nothing half-built is dispatched
        if (Verbose())
        {
            GameLog::Error(Vantix::Str(("Notifications not rebuilt: " + e.Message()).c_str()));
            GameLog::Exception(e);
        }
    }
}

Ref<NotificationEntry> NotificationScheduler::Entry(int32_t id)
{
    Ref<NotificationEntry> e = Vantix::New<NotificationEntry>();
    e->id = id;
    e->title = e->body = Vantix::Str("");
    return e;
}

bool NotificationScheduler::IsFreeCabbie(Ref<CabbieHandle> cabbie) { return !cabbie->HasAssignedDistrict(); }

Ref<NotificationEntry> NotificationScheduler::DistrictEntry(Ref<GameServices> root, float rebuildSeconds)
{
    Ref<NotificationEntry> e = Entry(kDistrictId);
    StringRef district;
    int32_t minutes = root->GetDistricts()->GetMinutesToNextDistrict(district);
    if (district.Get() == nullptr || district->length == 0)
        return e;
    // Only a district the player could staff: some cabbie of its group drives nowhere yet.
    Ref<MasterDataManager> md = Singleton<MasterDataManager>::GetInstance();
    StringRef group = md->GetDefinitionIndex()->GetGroupOrNull(md->GetDefinitionIndex()->GetCatalogueOfMember(district));
    ListRef<Ref<CabbieHandle>> handles;
    if (group.Get() == nullptr || !md->GetData()->GetGroupDefinitions()->ContainsKey(group))
        return e;
    handles = root->GetCabbies()->GetHandlesOfGroup(group);
    bool free = false;
    for (Ref<CabbieHandle> h : *handles)
        free = free || IsFreeCabbie(h);
    if (!free)
        return e;
    Ref<NotificationSettings> settings = Settings();
    if (rebuildSeconds >= static_cast<float>(settings->districtMinimumMinutes) * 60.0f)
    {
        if (Ref<DevConsole> console = Singleton<DevConsole>::GetInstance(); console.Get() != nullptr && console->verboseNotifications)
            LogUtil::ErrorWithContext(Vantix::Str("NotificationScheduler"), Vantix::Str("The district reminder comes before the next rebuild"));
        return e;
    }
    minutes = std::max(minutes, settings->districtMinimumMinutes);
    e->schedule = true;
    e->delayTicks = static_cast<int64_t>(std::min(minutes, 1000000)) * 60 * kTicksPerSecond;
    PickTexts(NotificationTextKind::District, e->title, e->body);
    Ref<DistrictDefinition> def;
    StringRef name = System::String::Empty();
    if (md->GetData()->GetDistrictDefinitions()->TryGetValue(district, def))
        name = Singleton<Localization>::GetInstance()->Get(def->nameKey);
    e->title = Replace(e->title, kDistrictToken, name);
    e->body = Replace(e->body, kDistrictToken, name);
    return e;
}

void NotificationScheduler::Rebuild()
{
    queue->Clear();
    Ref<NotificationSettings> settings = Settings();
    const float r = settings->rebuildSeconds;
    Ref<GameServices> root = GameServices::Get();

    Ref<NotificationEntry> boost = Entry(kBoostId);
    if (float s = root->GetBoosts()->GetRemainingSeconds(); s > 0.0f)
    {
        if (s <= r)
            s = 2.0f * r;
        boost->schedule = true;
        boost->delayTicks = static_cast<int64_t>(s) * kTicksPerSecond;
        PickTexts(NotificationTextKind::Boost, boost->title, boost->body);
    }
    queue->Add(boost);
    queue->Add(DistrictEntry(root, r));

    Ref<TrunkFacade> trunks = root->GetTrunks();
    Ref<NotificationEntry> ready = Entry(kReadyId), opening = Entry(kOpeningId), pending = Entry(kPendingId);
    const float reminderSeconds = static_cast<float>(settings->containerReminderMinutes) * 60.0f;
    if (trunks->CountReady() > 0)
    {
        if (r >= reminderSeconds)
            TooSoon("The trunk reminder comes before the next rebuild");
        else
        {
            ready->schedule = true;
            ready->delayTicks = static_cast<int64_t>(settings->containerReminderMinutes) * 60 * kTicksPerSecond;
            PickTexts(NotificationTextKind::ContainersReady, ready->title, ready->body);
        }
    }
    bool anyOpening = false;
    for (Ref<TrunkRecord> t : *trunks->GetTrunkRecords())
        if (!TrunkRules::IsReady(t))
        {
            anyOpening = true;
            float s = TrunkRules::GetRemainingSeconds(t);
            if (s <= r)
                s = 2.0f * r;
            opening->schedule = true;
            opening->delayTicks = static_cast<int64_t>(s) * kTicksPerSecond;
            PickTexts(NotificationTextKind::ContainersReady, opening->title, opening->body);
            break;
        }
    if (trunks->GetPendingTrunkTypes()->Count() > 0 && !anyOpening)
    {
        if (r >= reminderSeconds)
            TooSoon("The trunk reminder comes before the next rebuild");
        else
        {
            pending->schedule = true;
            pending->delayTicks = static_cast<int64_t>(settings->containerReminderMinutes) * 60 * kTicksPerSecond;
            PickTexts(NotificationTextKind::ContainersPending, pending->title, pending->body);
        }
    }
    // At most one trunk notification is scheduled; the others are only cancelled.
    if (ready->schedule)
        opening->schedule = pending->schedule = false;
    else if (opening->schedule)
        pending->schedule = false;
    queue->Add(ready);
    queue->Add(opening);
    queue->Add(pending);

    if (settings->reminderHours.Get() != nullptr)
        for (int32_t i = 0; i < settings->reminderHours->Count(); ++i)
        {
            const int32_t h = settings->reminderHours->Get(i);
            Ref<NotificationEntry> e = Entry(kEarningsBase + i);
            if (h > 0)
            {
                e->schedule = true;
                e->delayTicks = static_cast<int64_t>(h) * 3600 * kTicksPerSecond;
                PickTexts(NotificationTextKind::Earnings, e->title, e->body);
                double amount = static_cast<double>(h) * root->GetDistricts()->GetIncomePerHour();
                if (!std::isfinite(amount))
                    amount = 1.7976931348623157e308;
                StringRef text = Singleton<Localization>::GetInstance()->FormatHundredths(amount);
                e->title = Replace(e->title, kAmountToken, text);
                e->body = Replace(e->body, kAmountToken, text);
            }
            queue->Add(e);
        }
    VerboseLine("Notification queue: " + std::to_string(queue->Count()));
}

void NotificationScheduler::DispatchNext()
{
    if (queue->Count() == 0)
        return;
    if (queue->Count() > kMaxQueue)
    {
        queue->Clear();
        VerboseLine("Notification queue too long; dropped");
        return;
    }
    Ref<NotificationEntry> e = queue->Get(0);
    queue->RemoveAt(0);
    Cancel(e->id);
    if (!e->schedule)
        return;
    int64_t delay = e->delayTicks;
    if (delay < 0)
        delay = 2 * (rebuildInterval / 1000) * kTicksPerSecond;
    const int64_t seconds = delay / kTicksPerSecond;
    VerboseLine("Scheduling notification " + std::to_string(e->id) + " in " + std::to_string(seconds) + " s");
    if (Ref<NotificationService> n = Singleton<NotificationService>::GetInstance(); n.Get() != nullptr)
        n->Schedule(seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds), e->title.Get() ? e->title : Vantix::Str(""),
                    e->body.Get() ? e->body : Vantix::Str(""), e->id, nullptr);
}

void NotificationScheduler::Cancel(int32_t id)
{
    if (Ref<NotificationService> n = Singleton<NotificationService>::GetInstance(); n.Get() != nullptr)
        n->Cancel(id);
    VerboseLine("Cancelled notification " + std::to_string(id));
}

void NotificationScheduler::CancelContainerNotifications()
{
    for (int32_t id : {kReadyId, kOpeningId, kPendingId})
        Cancel(id);
}

void NotificationScheduler::CancelAll(bool all)
{
    Cancel(kDistrictId);
    if (all)
        for (int32_t id : {kBoostId, kOpeningId, kReadyId, kPendingId})
            Cancel(id);
}
} // namespace Game

VANTIX_DEFINE(Game::NotificationEntry, System::Object, "Assembly-CSharp.dll", "Game", "NotificationEntry", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::NotificationScheduler, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "NotificationScheduler", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(Enable);
    VANTIX_METHOD(CancelContainerNotifications);
    VANTIX_METHOD(CancelDistrictNotification);
    VANTIX_METHOD(CancelBoostNotification);
    VANTIX_METHOD(OnTrunksChanged);
    VANTIX_METHOD(DistrictUnlocked);
    VANTIX_METHOD(OnBoostChanged);
    VANTIX_METHOD(OnItemBoostChanged);
    VANTIX_METHOD(OnBoostBonusChanged);
}
