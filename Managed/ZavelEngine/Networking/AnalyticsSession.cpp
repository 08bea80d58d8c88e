// [SECTION] the analytics session, its events and the static client.
#include <cstring>
#include <random>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Networking/Analytics.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixTime.h"

using namespace Vantix;

namespace ZavelEngine::Analytics
{
namespace
{
// Persisted-value keys, file names, header names and fixed texts (the implementation's own).
constexpr const char* kValuesFile = "values";
constexpr const char* kConfigFile = "config";
// This id and the session id below outlive the run in the values file. A changed key text would
// make existing installs look new, because the old entry would no longer be found.
constexpr const char* kUserIdKey = "userid";
constexpr const char* kSessionIdKey = "sessionid";
constexpr const char* kLastActivityKey = "last_activity";
constexpr const char* kRunningKey = "running";
constexpr const char* kSecondaryKey = "secondary";
constexpr const char* kInputKey = "input";
constexpr const char* kEntityTagKey = "config_etag";
// The three reported_ keys hold the last user details sent, so the same detail is not sent again,
// even in a later run.
constexpr const char* kReportedUserIdKey = "reported_userid";
constexpr const char* kReportedGenderKey = "reported_gender";
constexpr const char* kReportedBirthYearKey = "reported_birth_year";
constexpr const char* kTransactionKey = "transaction_counter";
// Start time and count of the current one-hour window for custom events; AllowCustomEvent reads
// and writes the two together.
constexpr const char* kWindowStartKey = "custom_window_start";
constexpr const char* kWindowCountKey = "custom_window_count";
// The five names from here to kDebugKey serve as keys of the stored values, as fields of the
// device-info event and as entries of its changed list. Changing one alters the event format and
// also makes the stored value look absent.
constexpr const char* kOsKey = "os_ver";
constexpr const char* kBundleKey = "app_name";
constexpr const char* kClientVersionKey = "sdk_ver";
constexpr const char* kSandboxKey = "rooted_jailbroken";
constexpr const char* kDebugKey = "debug_build";
constexpr const char* kAppVersionHeader = "app_ver";
constexpr const char* kUserIdHeader = "user_id";
constexpr const char* kDebugDeviceHeader = "debug_device";
constexpr const char* kLevelLoadedName = "zavel.sceneLoad";
constexpr const char* kFolderBeforeStart = "Analytics";
constexpr const char* kUnsupportedFolder = "Analytics-Unsupported";
constexpr const char* kClientVersionPrefix = "zavel-analytics-";
// 60 * 60 * 1000 milliseconds.
constexpr int64_t kHourMs = 3600000;
// The platform code for which ReportDeviceInfoChanges also asks for the advertising id
// asynchronously.
constexpr int32_t kAdvertisingIdPlatform = 11;
// Indexed by the values of Gender: 0 male, 1 female, 2 unknown. The order has to follow that enum.
const char* const kGenderTexts[3] = {"M", "F", "U"};

// These helpers give strings, boxed numbers and containers the one reference type that
// JsonObject::Set takes. A null stays null.
Ref<System::Object> Obj(RtObject* o) { return Ref<System::Object>(reinterpret_cast<System::Object*>(o)); }
Ref<System::Object> Obj(const StringRef& s) { return Ref<System::Object>(reinterpret_cast<System::Object*>(s.Get())); }
template<class T> Ref<System::Object> Boxed(T v) { return Obj(Box(v)); }
StringRef S(const char* text) { return Str(text); }
// The null test has to come first, because the length is read through the pointer.
bool Empty(const StringRef& s) { return s.Get() == nullptr || s->length == 0; }
bool SameText(const StringRef& a, const StringRef& b) { return System::String::Equals(a.Get(), b.Get()); }

// Text form of a custom parameter's value; false for a kind that is not allowed.
bool ParameterText(const Ref<System::Object>& value, std::string& text)
{
    // Null is an allowed value and counts as empty text, so only its key adds to the measured
    // size.
    if (value.Get() == nullptr)
    {
        text.clear();
        return true;
    }
    // The class is compared for identity. A boxed enum, a nested map or an array therefore matches
    // nothing in the list and is refused, even though an enum is stored as an integer.
    RtClass* k = reinterpret_cast<RtObject*>(value.Get())->klass;
    // The list is built on the first call and kept, so the class lookups are not repeated for
    // later parameters.
    static RtClass* const kAllowed[] = {ClassOf<System::String>(), ClassOf<bool>(),    ClassOf<char16_t>(), ClassOf<int8_t>(),
                                        ClassOf<uint8_t>(),        ClassOf<int16_t>(), ClassOf<uint16_t>(), ClassOf<int32_t>(),
                                        ClassOf<uint32_t>(),       ClassOf<int64_t>(), ClassOf<uint64_t>(), ClassOf<float>(),
                                        ClassOf<double>()};
    for (RtClass* allowed : kAllowed)
        if (k == allowed)
        {
            text = Format("{0}", reinterpret_cast<RtObject*>(value.Get()))->ToUTF8();
            return true;
        }
    return false;
}

// Builds a random GUID text: 16 random bytes, of which six bits are then fixed to mark it as
// version 4.
std::string NewGuidText()
{
    std::random_device rd;
    uint8_t b[16];
    // Each draw gives 32 bits, so four rounds fill the 16 bytes.
    for (int i = 0; i < 16; i += 4)
    {
        const uint32_t r = rd();
        std::memcpy(b + i, &r, 4);
    }
    // The high half of byte 6 becomes the version digit 4: 0xA7 turns into 0x47.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    // The two top bits of byte 8 become 10, the standard variant: 0xFF turns into 0xBF, so this
    // digit is 8, 9, a or b.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    // 32 hex digits, four dashes and the terminating zero make 37.
    char text[37];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4],
                  b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// The client's statics: the kept session and the platform tests inject.
// gc-visible: its one instance is a function-local static
struct ClientStatics
{
    // Null until GetSession first runs. The report calls of the client take a null here as not
    // started.
    Ref<IAnalyticsSession> session;
    // Null means that GetSession makes the engine-backed PlatformInfo itself.
    Ref<IPlatformInfo> platform;
};
ClientStatics& Statics()
{
    static ClientStatics s; // static storage is scanned by the collector
    return s;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Event kinds
// ---------------------------------------------------------------------------------------
Ref<SessionStartEvent> SessionStartEvent::Create(int64_t nowMs)
{
    // New is followed by Init, as in the other event kinds, because the inherited Create returns
    // the base type. Init comes before further parameters so that type and time stay at the front
    // of the map.
    Ref<SessionStartEvent> e = New<SessionStartEvent>();
    e->Init("appStart", CloudEventFlags::FlushImmediately, nowMs);
    return e;
}

// The duration is the session's running total and not the time since the last such event;
// ReportRunningTime adds up before it calls this.
Ref<RunningTimeEvent> RunningTimeEvent::Create(int64_t nowMs, int64_t runningSeconds, int64_t secondaryCount, int64_t inputCount)
{
    Ref<RunningTimeEvent> e = New<RunningTimeEvent>();
    e->Init("appRunning", CloudEventFlags::None, nowMs);
    e->parameters->Set(S("duration"), Boxed(runningSeconds));
    // A count of zero leaves its key out, so a reader of the event has to take a missing key as
    // zero.
    if (inputCount > 0)
        e->parameters->Set(S("user_input"), Boxed(inputCount));
    if (secondaryCount > 0)
        e->parameters->Set(S("secondary"), Boxed(secondaryCount));
    return e;
}

Ref<DeviceInfoEvent> DeviceInfoEvent::Create(int64_t nowMs)
{
    Ref<DeviceInfoEvent> e = New<DeviceInfoEvent>();
    e->Init("deviceInfo", CloudEventFlags::PersistImmediately, nowMs);
    return e;
}

// A null value still creates the key. Where the key should be absent, as for install_mode, the
// caller tests before calling.
void DeviceInfoEvent::SetText(const char* key, StringRef value) { parameters->Set(S(key), Obj(value)); }
void DeviceInfoEvent::SetFlag(const char* key, bool value) { parameters->Set(S(key), Boxed(value)); }

// Used for the id known at once and for the one that the platform delivers later, so both events
// carry the same two keys.
void DeviceInfoEvent::SetAdvertising(StringRef advertisingId, bool trackingEnabled)
{
    parameters->Set(S("adsid"), Obj(advertisingId));
    parameters->Set(S("ads_tracking"), Boxed(trackingEnabled));
}

void DeviceInfoEvent::SetChangedKeys(Ref<JsonArray> keys) { parameters->Set(S("changed"), Obj(reinterpret_cast<RtObject*>(keys.Get()))); }

// The three creators share the type userInfo and set one detail each, so an event tells of a
// single change and the others are simply absent.
Ref<UserInfoEvent> UserInfoEvent::CreateUserId(int64_t nowMs, StringRef userId)
{
    Ref<UserInfoEvent> e = New<UserInfoEvent>();
    e->Init("userInfo", CloudEventFlags::PersistImmediately, nowMs);
    e->parameters->Set(S("custom_userid"), Obj(userId));
    return e;
}

Ref<UserInfoEvent> UserInfoEvent::CreateGender(int64_t nowMs, StringRef genderText)
{
    Ref<UserInfoEvent> e = New<UserInfoEvent>();
    e->Init("userInfo", CloudEventFlags::PersistImmediately, nowMs);
    e->parameters->Set(S("sex"), Obj(genderText));
    return e;
}

Ref<UserInfoEvent> UserInfoEvent::CreateBirthYear(int64_t nowMs, int32_t year)
{
    Ref<UserInfoEvent> e = New<UserInfoEvent>();
    e->Init("userInfo", CloudEventFlags::PersistImmediately, nowMs);
    e->parameters->Set(S("birth_year"), Boxed(year));
    return e;
}

Ref<CustomEvent> CustomEvent::Create(int64_t nowMs, StringRef name, Ref<JsonObject> custom)
{
    Ref<CustomEvent> e = New<CustomEvent>();
    e->Init("custom", CloudEventFlags::None, nowMs);
    e->parameters->Set(S("name"), Obj(name));
    // The caller's map itself is nested, not a copy. QueueAnalyticsEvent turns the event into text
    // within the same report call, so later changes to the map do not reach the queued event.
    if (custom.Get() != nullptr)
        e->parameters->Set(S("custom_params"), Obj(reinterpret_cast<RtObject*>(custom.Get())));
    return e;
}

Ref<TransactionEvent> TransactionEvent::Create(int64_t nowMs, StringRef productId, double amount, StringRef currency, int64_t transactionId,
                                               StringRef receipt, StringRef signature)
{
    Ref<TransactionEvent> e = New<TransactionEvent>();
    e->Init("transaction", CloudEventFlags::FlushImmediately, nowMs);
    e->parameters->Set(S("productid"), Obj(productId));
    e->parameters->Set(S("amount"), Boxed(amount));
    e->parameters->Set(S("currency"), Obj(currency));
    e->parameters->Set(S("transactionid"), Boxed(transactionId));
    // With neither text there is no receipt key at all; with just one, the nested map holds only
    // that one.
    if (!Empty(receipt) || !Empty(signature))
    {
        Ref<JsonObject> data = New<JsonObject>();
        if (!Empty(receipt))
            data->Set(S("data"), Obj(receipt));
        if (!Empty(signature))
            data->Set(S("signature"), Obj(signature));
        e->parameters->Set(S("receipt"), Obj(reinterpret_cast<RtObject*>(data.Get())));
    }
    return e;
}

// Gives the size that ReportCustomEvent compares with maxParameterSize. A map with the key level
// and the number 12 measures 5 + 2 = 7. A missing map measures 0.
int64_t AnalyticsSession::MeasureCustomParameters(Ref<JsonObject> parameters)
{
    int64_t size = 0;
    if (parameters.Get() == nullptr)
        return 0;
    for (const auto& entry : *parameters->Members())
    {
        std::string text;
        // One refused value makes the whole measurement -1, whatever was added up before it.
        if (!ParameterText(entry.Value(), text))
            return -1;
        // The value's text is turned back into a managed string so that its length is counted in
        // the same units as the key's, not in UTF-8 bytes.
        size += entry.Key()->length + (entry.Value().Get() != nullptr ? static_cast<int64_t>(Str(text.c_str())->length) : 0);
    }
    return size;
}

StringRef AnalyticsClientVersion()
{
    // Put together on the first call and reused, which also keeps the text equal wherever it is
    // sent or compared during a run.
    static StringRef s_Version = Str((std::string(kClientVersionPrefix) + Application::get_zavelVersion()->ToUTF8()).c_str());
    return s_Version;
}

// ---------------------------------------------------------------------------------------
// Session
// ---------------------------------------------------------------------------------------
Ref<AnalyticsSession> AnalyticsSession::Create(Ref<IPlatformInfo> platformInfo)
{
    Ref<AnalyticsSession> s = New<AnalyticsSession>();
    s->platform = platformInfo;
    // State 0 is not started or stopped, 1 is running and 2 is paused. Start and OnResume lead to
    // 1, OnPause to 2 and OnStop to 0.
    s->state = 0;
    return s;
}

// Every time the session uses comes through the platform object, so an injected platform also
// controls time-outs, running time and the hourly window.
int64_t AnalyticsSession::Now() { return platform->NowMs(); }

// There is no cloud service before Start, so a fixed name stands in for the folder.
StringRef AnalyticsSession::GetServiceFolderName() { return cloud.Get() != nullptr ? cloud->GetServiceFolderName() : S(kFolderBeforeStart); }

// Brings the session up in a fixed order: cloud service, stored values, user id, configuration,
// and then the session itself. Later steps use what the earlier ones set, so the order matters.
AnalyticsStatus AnalyticsSession::Start(StringRef project, Ref<ICloudServiceAccess> access, StringRef configUrl, StringRef eventUrl)
{
    if (Empty(project))
        return AnalyticsStatus::InvalidArgument;
    // A repeated start of a running session succeeds without effect, and the arguments of the
    // second call are ignored.
    if (state == 1)
        return AnalyticsStatus::Success;
    cloud = access;
    projectId = project;
    cloud->Initialize(projectId);
    values = PersistedValues::FromFile(cloud, S(kValuesFile));
    userId = values->GetString(S(kUserIdKey), StringRef());
    // Made once per install and saved at once, so that the next run finds the same id even if this
    // one ends abruptly.
    if (Empty(userId))
    {
        userId = Str(NewGuidText().c_str());
        values->Set(S(kUserIdKey), Obj(userId), true);
    }
    config = AnalyticsConfig::Create(platform, configUrl, eventUrl);
    header = New<SessionHeader>();
    header->projectId = projectId;
    header->userId = userId;
    header->appVersion = platform->AppVersion();
    header->clientVersion = AnalyticsClientVersion();
    // The file kept from an earlier run takes effect immediately, while the download finishes
    // later in OnConfigDownloaded.
    LoadConfig();
    DownloadConfig();
    // Checked after LoadConfig, so a limit from the stored configuration counts. With the default
    // of 100, an id of 100 characters passes and one of 101 does not. State stays 0 then, and
    // reports answer NotStarted.
    if (projectId->length > config->maxProjectIdLength)
        return AnalyticsStatus::TooLong;
    // Has to be set before OnLevelLoaded is called below, which ignores calls in state 0.
    state = 1;
    // A disabled configuration still counts as a successful start. The session is in state 1, but
    // no event handler runs and valid reports answer Disabled.
    if (!config->enabled)
        return AnalyticsStatus::Success;
    lastActivityMs = values->GetInt64(S(kLastActivityKey), 0);
    // Zero means that no activity was ever stored, as on a first run. Otherwise a quick restart
    // continues the stored session.
    const bool newSession = lastActivityMs == 0 || IsTimedOut();
    BeginSession(newSession);
    // Reports the scene that is already loaded. BeginSession has just set lastActivityMs to the
    // present, so the running time up to here is normally under a second and only the scene event
    // goes out.
    OnLevelLoaded(platform->FirstSceneBuildIndex());
    return AnalyticsStatus::Success;
}

// Missing or empty text changes nothing, so the defaults and earlier settings stay.
void AnalyticsSession::LoadConfig() { config->ApplyText(cloud->RestoreFile(S(kConfigFile))); }

void AnalyticsSession::DownloadConfig()
{
    DictionaryRef<StringRef, StringRef> headers = New<Dictionary<StringRef, StringRef>>();
    headers->Set(S(kAppVersionHeader), platform->AppVersion());
    headers->Set(S(kClientVersionKey), AnalyticsClientVersion());
    headers->Set(S(kUserIdHeader), userId);
    // The tag of the last download makes this a conditional HTTP request, so the server can answer
    // that nothing changed instead of sending the file again.
    StringRef tag = values->GetString(S(kEntityTagKey), StringRef());
    if (!Empty(tag))
        headers->Set(S("If-None-Match"), tag);
    // With project p1 the path ends in /p1/configuration.json. A null base URL counts as empty
    // text.
    const std::string url = (config->configUrl.Get() != nullptr ? config->configUrl->ToUTF8() : std::string()) + "/" + projectId->ToUTF8() +
                            "/configuration.json";
    // On these platforms the request goes out with a null header map, so the entity tag is not
    // sent either.
    if (platform->IsWebPlayer() || platform->PlatformCode() == 17)
        headers = DictionaryRef<StringRef, StringRef>();
    // Completion comes back by method name. The text has to match the OnConfigDownloaded entry in
    // this class's VANTIX_DEFINE block.
    cloud->SaveFileFromServer(S(kConfigFile), Str(url.c_str()), headers, Obj(reinterpret_cast<RtObject*>(this)), S("OnConfigDownloaded"));
}

// The comparison is strict: with the default of 1,800,000 ms, a gap of exactly 30 minutes still
// continues the session and one millisecond more ends it.
bool AnalyticsSession::IsTimedOut() { return Now() - lastActivityMs > config->sessionTimeoutMs; }

void AnalyticsSession::PersistCounters()
{
    // Collected in one map so that the three counters are saved together. They are stored as
    // 64-bit numbers, which is how BeginSession reads them back.
    Ref<JsonObject> counters = New<JsonObject>();
    counters->Set(S(kRunningKey), Boxed(runningSeconds));
    counters->Set(S(kSecondaryKey), Boxed(secondaryCount));
    counters->Set(S(kInputKey), Boxed(inputCount));
    values->SetValues(counters, true);
}

// Starts a fresh session or picks up the stored one. Callers must decide on the time-out
// beforehand, because this method moves lastActivityMs to the present.
void AnalyticsSession::BeginSession(bool newSession)
{
    cloud->ResetNetworkRetryIndex();
    if (newSession)
    {
        runningSeconds = secondaryCount = inputCount = 0;
        // Saved right away, so that the old session's totals cannot be picked up under the new
        // session id.
        PersistCounters();
        header->sessionId = platform->NewSessionId();
        values->Set(S(kSessionIdKey), Boxed(header->sessionId), true);
        // The header text contains the session id, so the id has to be set before this call; the
        // start event is queued only once the handler has been started.
        cloud->StartEventHandler(header->ToJson(), config->maxEventsPerBlock, config->flushIntervalSeconds);
        QueueAnalyticsEvent(SessionStartEvent::Create(Now()));
    }
    else
    {
        // A continued session keeps its totals and id and sends no start event.
        runningSeconds = values->GetInt64(S(kRunningKey), 0);
        secondaryCount = values->GetInt64(S(kSecondaryKey), 0);
        inputCount = values->GetInt64(S(kInputKey), 0);
        header->sessionId = values->GetInt64(S(kSessionIdKey), 0);
        // Zero stands for a missing id. A new one is made and saved, while the restored counters
        // are kept.
        if (header->sessionId == 0)
        {
            header->sessionId = platform->NewSessionId();
            values->Set(S(kSessionIdKey), Boxed(header->sessionId), true);
        }
        cloud->StartEventHandler(header->ToJson(), config->maxEventsPerBlock, config->flushIntervalSeconds);
    }
    ReportDeviceInfoChanges();
    lastActivityMs = Now();
    // Time and id go into one map and are saved together, so the next start can judge the time-out
    // and find the session it belongs to.
    Ref<JsonObject> touched = New<JsonObject>();
    touched->Set(S(kLastActivityKey), Boxed(lastActivityMs));
    touched->Set(S(kSessionIdKey), Boxed(header->sessionId));
    values->SetValues(touched, true);
}

void AnalyticsSession::OnPause()
{
    // Only a running session can be paused, so a second pause in a row does nothing.
    if (state != 1)
        return;
    state = 2;
    // The running time is queued before the handler is paused, so it is already there when the
    // flush is asked for.
    if (config->enabled)
        FlushRunningTime();
    cloud->PauseEventHandler(true);
}

void AnalyticsSession::FlushRunningTime()
{
    // Counts from the last running-time report, or from the last activity when there was none
    // since the start or resume.
    const int64_t since = lastRunningReportMs > 0 ? lastRunningReportMs : lastActivityMs;
    // Whole seconds only: from 10,000 ms to 15,700 ms gives 5. Less than a second gives 0 and no
    // event.
    const int64_t seconds = (Now() - since) / 1000;
    if (seconds > 0)
        ReportRunningTime(seconds);
    // The stored time is what the time-out is measured from, both on resume and at the next start
    // of the program.
    lastActivityMs = Now();
    values->Set(S(kLastActivityKey), Boxed(lastActivityMs), true);
    // Repeated even if ReportRunningTime has just saved, because without a full second nothing
    // else would store the input counts.
    PersistCounters();
}

void AnalyticsSession::ReportRunningTime(int64_t seconds)
{
    // Adds to the total that the event then carries: after 40 seconds, a further 5 are reported as
    // 45.
    runningSeconds += seconds;
    PersistCounters();
    QueueAnalyticsEvent(RunningTimeEvent::Create(Now(), runningSeconds, secondaryCount, inputCount));
    // The next interval begins here, so OnLevelLoaded and FlushRunningTime do not count the same
    // time twice.
    lastRunningReportMs = Now();
}

void AnalyticsSession::OnResume()
{
    if (state != 2 || !config->enabled)
        return;
    // Makes the next running-time report count from lastActivityMs, which BeginSession sets anew.
    // With the old value, the pause would be counted as running time.
    lastRunningReportMs = 0;
    state = 1;
    // The time-out is evaluated before BeginSession is entered, so it still sees the activity time
    // stored at the pause.
    BeginSession(IsTimedOut());
}

void AnalyticsSession::OnStop()
{
    if (state == 0)
        return;
    // Quitting while running goes through the pause first, which reports the remaining time and
    // asks for a flush. A paused session has already done that.
    if (state == 1)
        OnPause();
    // Set after OnPause, which would return at once in state 0.
    state = 0;
    cloud->StopEventHandler();
    cloud->StopEventDispatcher();
}

void AnalyticsSession::OnLevelLoaded(int32_t level)
{
    // A paused session is accepted here; only one that is stopped, not started or disabled is not.
    if (state == 0 || config.Get() == nullptr || !config->enabled)
        return;
    if (lastActivityMs > 0)
    {
        // Brings the running time up to date first, so the total is queued ahead of the scene
        // event.
        const int64_t seconds = (Now() - (lastRunningReportMs > 0 ? lastRunningReportMs : lastActivityMs)) / 1000;
        if (seconds > 0)
            ReportRunningTime(seconds);
    }
    Ref<JsonObject> custom = New<JsonObject>();
    custom->Set(S("level"), Boxed(level));
    custom->Set(S("scene_count"), Boxed(platform->SceneCount()));
    custom->Set(S("first_scene"), Obj(platform->FirstSceneName()));
    // Queued directly, so it neither uses up the hourly allowance of custom events nor passes
    // through their size checks.
    QueueAnalyticsEvent(CustomEvent::Create(Now(), S(kLevelLoadedName), custom));
}

void AnalyticsSession::OnConfigDownloaded(StringRef, StringRef entityTag, bool changed, int32_t)
{
    // Remembered for the next DownloadConfig, and saved even when the configuration is disabled.
    if (!Empty(entityTag))
        values->Set(S(kEntityTagKey), Obj(entityTag), true);
    if (!config->enabled)
        return;
    // Loaded before the dispatcher's settings are built below, so a new configuration already
    // applies to this run's sending.
    if (changed)
        LoadConfig();
    DictionaryRef<StringRef, StringRef> headers = New<Dictionary<StringRef, StringRef>>();
    if (platform->IsEditor() || platform->IsDebugBuild())
        headers->Set(S(kDebugDeviceHeader), S("true"));
    dispatcherConfig = config->BuildCloudServiceConfig();
    // The dispatcher starts only here, once the download is over, whether or not it succeeded.
    // Events queued before that wait for it.
    cloud->StartEventDispatcher(dispatcherConfig, headers);
}

void AnalyticsSession::QueueAnalyticsEvent(Ref<AnalyticsEvent> event)
{
    // The text is made at this moment, so changes to the event after this call have no effect on
    // what was queued.
    cloud->QueueEvent(event->parameters->ToString(), static_cast<CloudEventFlags>(event->flags));
}

// ---------------------------------------------------------------------------------------
// Device info
// ---------------------------------------------------------------------------------------
void AnalyticsSession::ReportDeviceInfoChanges()
{
    StringRef os = platform->OperatingSystem();
    StringRef bundle = platform->BundleIdentifier();
    StringRef client = AnalyticsClientVersion();
    const bool sandboxed = platform->IsSandboxed();
    const bool debug = platform->IsDebugBuild();
    // A current value that is null never counts as a change, while a value with nothing stored yet
    // does, so a first run reports its device.
    auto textChanged = [&](const StringRef& current, const char* key) {
        StringRef stored = values->GetString(S(key), StringRef());
        return current.Get() != nullptr && (stored.Get() == nullptr || !SameText(current, stored));
    };
    const bool bundleChanged = textChanged(bundle, kBundleKey);
    const bool osChanged = textChanged(os, kOsKey);
    const bool clientChanged = textChanged(client, kClientVersionKey);
    // The two flags default to false when not stored, so on a first run only true counts as a
    // change.
    const bool sandboxChanged = sandboxed != values->GetBool(S(kSandboxKey), false);
    const bool debugChanged = debug != values->GetBool(S(kDebugKey), false);
    if (!bundleChanged && !osChanged && !clientChanged && !sandboxChanged && !debugChanged)
        return;

    // One change is enough for a complete event: the current values all go in, and the changed
    // list at the end names what differed.
    Ref<DeviceInfoEvent> e = DeviceInfoEvent::Create(Now());
    e->SetText("app_ver", platform->AppVersion());
    e->SetText("model", platform->DeviceModel());
    e->SetText("cpu", platform->ProcessorType());
    // Sent as text, although it is a number.
    e->SetText("system_memory_size", Str(std::to_string(platform->SystemMemorySize()).c_str()));
    e->SetText("platform", platform->PlatformName());
    if (StringRef mode = platform->InstallModeName(); !Empty(mode))
        e->SetText("install_mode", mode);
    // Present only when true, unlike the debug flag below, which is sent with either value.
    if (sandboxed)
        e->SetFlag(kSandboxKey, true);
    e->SetFlag(kDebugKey, debug);
    if (StringRef engine = platform->EngineVersion(); !Empty(engine))
        e->SetText("engine_ver", engine);
    e->SetText(kOsKey, os);
    if (!Empty(bundle))
        e->SetText(kBundleKey, bundle);
    if (StringRef ads = platform->AdsId(); !Empty(ads))
        e->SetAdvertising(ads, platform->AdsTrackingEnabled());
    if (platform->PlatformCode() == kAdvertisingIdPlatform)
    {
        // The platform answers later, with its own device-info event.
        Ref<AnalyticsSession> self(this);
        Application::RequestAdvertisingIdentifierAsync(System::Delegate<void(StringRef, bool, StringRef)>::From(
            [self](StringRef id, bool trackingEnabled, StringRef errorText) { self->OnAdvertisingIdentifier(id, trackingEnabled, errorText); }));
    }
    e->SetText("deviceid", platform->DeviceUniqueIdentifier());

    // Stores exactly what the next comparison will read. Without this, the same differences would
    // be reported at every session begin.
    Ref<JsonObject> stored = New<JsonObject>();
    stored->Set(S(kClientVersionKey), Obj(client));
    stored->Set(S(kOsKey), Obj(os));
    stored->Set(S(kSandboxKey), Boxed(sandboxed));
    stored->Set(S(kDebugKey), Boxed(debug));
    // A null bundle leaves the stored name alone, which fits textChanged: it does not count as a
    // change either.
    if (bundle.Get() != nullptr)
        stored->Set(S(kBundleKey), Obj(bundle));
    values->SetValues(stored, true);

    Ref<JsonArray> changed = New<JsonArray>();
    if (bundleChanged)
        changed->Add(Obj(S(kBundleKey)));
    if (osChanged)
        changed->Add(Obj(S(kOsKey)));
    if (clientChanged)
        changed->Add(Obj(S(kClientVersionKey)));
    if (sandboxChanged)
        changed->Add(Obj(S(kSandboxKey)));
    if (debugChanged)
        changed->Add(Obj(S(kDebugKey)));
    e->SetChangedKeys(changed);
    QueueAnalyticsEvent(e);
}

void AnalyticsSession::OnAdvertisingIdentifier(StringRef advertisingId, bool trackingEnabled, StringRef errorText)
{
    // The answer can arrive after a pause or stop, so the state is tested again here. An error
    // text or an empty id drops the answer silently.
    if (!Empty(errorText) || state != 1 || Empty(advertisingId) || !config->enabled)
        return;
    Ref<DeviceInfoEvent> e = DeviceInfoEvent::Create(Now());
    e->SetAdvertising(advertisingId, trackingEnabled);
    Ref<JsonArray> changed = New<JsonArray>();
    changed->Add(Obj(S("adsid")));
    e->SetChangedKeys(changed);
    QueueAnalyticsEvent(e);
}

// ---------------------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------------------
AnalyticsStatus AnalyticsSession::ReportUserId(StringRef id)
{
    if (state != 1)
        return AnalyticsStatus::NotStarted;
    // The argument is judged before the enabled flag, so a bad id gets the same answer whether or
    // not analytics is disabled.
    if (Empty(id))
        return AnalyticsStatus::InvalidArgument;
    if (id->length > config->maxUserIdLength)
        return AnalyticsStatus::TooLong;
    if (!config->enabled)
        return AnalyticsStatus::Disabled;
    // Reporting the same id again succeeds without a new event. The comparison is with the stored
    // value, so this holds across runs.
    if (SameText(id, values->GetString(S(kReportedUserIdKey), StringRef())))
        return AnalyticsStatus::Success;
    Ref<UserInfoEvent> e = UserInfoEvent::CreateUserId(Now(), id);
    values->Set(S(kReportedUserIdKey), Obj(id), true);
    QueueAnalyticsEvent(e);
    return AnalyticsStatus::Success;
}

AnalyticsStatus AnalyticsSession::ReportUserGender(int32_t gender)
{
    if (state != 1)
        return AnalyticsStatus::NotStarted;
    if (!config->enabled)
        return AnalyticsStatus::Disabled;
    // Values other than 0 and 1 all become index 2: a gender of 7 is sent as U and keeps the array
    // access in range.
    StringRef text = S(kGenderTexts[gender == 0 || gender == 1 ? gender : 2]);
    if (SameText(text, values->GetString(S(kReportedGenderKey), StringRef())))
        return AnalyticsStatus::Success;
    Ref<UserInfoEvent> e = UserInfoEvent::CreateGender(Now(), text);
    values->Set(S(kReportedGenderKey), Obj(text), true);
    QueueAnalyticsEvent(e);
    return AnalyticsStatus::Success;
}

// Sends the year unless it equals the stored one. The last fallback of the comparison is year - 1,
// which cannot match: for 1990 it gives 1989, so a stored value that neither integer read can
// deliver leads to a new event.
AnalyticsStatus AnalyticsSession::ReportUserBirthYear(int32_t year)
{
    if (state != 1)
        return AnalyticsStatus::NotStarted;
    if (!config->enabled)
        return AnalyticsStatus::Disabled;
    // Compared by value, whether it was kept as a 32-bit or read back as a 64-bit integer.
    if (values->Has(S(kReportedBirthYearKey)) && values->GetInt64(S(kReportedBirthYearKey), values->GetInt32(S(kReportedBirthYearKey), year - 1)) == year)
        return AnalyticsStatus::Success;
    Ref<UserInfoEvent> e = UserInfoEvent::CreateBirthYear(Now(), year);
    values->Set(S(kReportedBirthYearKey), Boxed(year), true);
    QueueAnalyticsEvent(e);
    return AnalyticsStatus::Success;
}

int64_t AnalyticsSession::NextTransactionId()
{
    // A missing counter reads as 0, so the first transaction gets number 1.
    const int64_t n = values->GetInt64(S(kTransactionKey), 0) + 1;
    // Saved before the number is used, so that it is not given out again after a restart.
    values->Set(S(kTransactionKey), Boxed(n), true);
    return n;
}

AnalyticsStatus AnalyticsSession::ReportTransaction(StringRef productId, double amount, StringRef currency, StringRef receipt, StringRef signature)
{
    if (state != 1)
        return AnalyticsStatus::NotStarted;
    if (Empty(productId) || Empty(currency))
        return AnalyticsStatus::InvalidArgument;
    if (productId->length > config->maxProductIdLength || currency->length > config->maxCurrencyLength)
        return AnalyticsStatus::TooLong;
    if (!config->enabled)
        return AnalyticsStatus::Disabled;
    // The number is drawn only after all checks have passed, so refused transactions use none up.
    QueueAnalyticsEvent(TransactionEvent::Create(Now(), productId, amount, currency, NextTransactionId(), receipt, signature));
    return AnalyticsStatus::Success;
}

// Allows up to limit events in an hour that begins with an accepted event, not with the clock
// hour. With a limit of 100, the 100th event raises the count from 99 to 100 and the next one is
// refused.
bool AnalyticsSession::AllowCustomEvent(int32_t limit)
{
    const int64_t now = Now();
    // Without a stored start the fallback lies exactly one hour back, so the test below opens a
    // new window.
    const int64_t windowStart = values->GetInt64(S(kWindowStartKey), now - kHourMs);
    if (now - windowStart >= kHourMs)
    {
        values->Set(S(kWindowStartKey), Boxed(now), false);
        // The event that opens the window is counted as its first and is accepted without looking
        // at the limit.
        values->Set(S(kWindowCountKey), Boxed(int64_t(1)), false);
        return true;
    }
    const int64_t count = values->GetInt64(S(kWindowCountKey), 0);
    if (count >= limit)
        return false;
    // The window is updated with save set to false, so counting an event does not itself ask for a
    // file write. Refused events are not counted.
    values->Set(S(kWindowCountKey), Boxed(count + 1), false);
    return true;
}

AnalyticsStatus AnalyticsSession::ReportCustomEvent(StringRef name, Ref<JsonObject> parameters)
{
    if (state != 1)
        return AnalyticsStatus::NotStarted;
    if (Empty(name))
        return AnalyticsStatus::InvalidArgument;
    if (name->length > config->maxEventNameLength)
        return AnalyticsStatus::TooLong;
    if (!config->enabled)
        return AnalyticsStatus::Disabled;
    if (parameters.Get() != nullptr)
    {
        // With the default of 10, ten parameters pass and eleven do not. The count is tested
        // first, which spares measuring an oversized map.
        if (parameters->Count() > config->maxParameters)
            return AnalyticsStatus::TooManyParameters;
        const int64_t size = MeasureCustomParameters(parameters);
        // Tested before the size limit: -1 marks a value of a refused kind and would otherwise
        // pass as a small size.
        if (size < 0)
            return AnalyticsStatus::InvalidArgument;
        if (size > config->maxParameterSize)
            return AnalyticsStatus::TooLong;
    }
    // Comes last because a successful check uses up one place in the hour; events refused above
    // cost nothing.
    if (!AllowCustomEvent(config->maxEventsPerHour))
        return AnalyticsStatus::RateLimited;
    QueueAnalyticsEvent(CustomEvent::Create(Now(), name, parameters));
    return AnalyticsStatus::Success;
}

// ---------------------------------------------------------------------------------------
// Lifecycle watcher
// ---------------------------------------------------------------------------------------
namespace
{
// The engine's touch record as the input binding returns it (68 bytes, the phase at byte 36).
struct TouchRecord
{
    // The binding returns the record by value, so the size has to match the engine's record
    // exactly even though only the phase is read.
    uint8_t bytes[68];
    int32_t Phase() const
    {
        int32_t phase = 0;
        // Copied instead of read through a cast pointer, because a byte array promises no
        // alignment for an integer.
        std::memcpy(&phase, bytes + 36, 4);
        return phase;
    }
};
constexpr const char* kWatcherObjectName = "AnalyticsLifecycleWatcher";
} // namespace

// Builds the hidden object and connects its script to the listener. The script does nothing until
// the listener is set, so a half-configured watcher forwards no events.
Ref<AnalyticsLifecycleWatcher> AnalyticsLifecycleWatcher::CreateFor(Ref<IPlatformInfo> platformInfo, Ref<IAppLifecycleListener> target)
{
    Ref<ZavelEngine::GameObject> go = ZavelEngine::GameObject::Create(S(kWatcherObjectName));
    go->set_hideFlags(ZavelEngine::HideFlags::HideAndDontSave);
    Ref<AnalyticsLifecycleWatcher> watcher = go->AddComponent<AnalyticsLifecycleWatcher>();
    ZavelEngine::Object::DontDestroyOnLoad(Ref<ZavelEngine::Object>(reinterpret_cast<ZavelEngine::Object*>(go.Get())));
    // If the component could not be added, the null reference is handed back, and no lifecycle
    // events will reach the listener.
    if (watcher.Get() == nullptr)
        return watcher;
    // Decided once at creation: mouse clicks count as input in the web player and the editor,
    // touches elsewhere.
    watcher->useMouse = platformInfo->IsWebPlayer() || platformInfo->IsEditor();
    watcher->set_hideFlags(static_cast<ZavelEngine::HideFlags>(3));
    watcher->host = go;
    watcher->listener = target;
    return watcher;
}

// Counts at most one input per frame. In mouse mode touches are not looked at.
void AnalyticsLifecycleWatcher::Update()
{
    if (listener.Get() == nullptr)
        return;
    if (useMouse)
    {
        if (ZavelEngine::Input::GetMouseButtonDown(0))
            listener->OnUserInput();
        return;
    }
    // The touch count is tested first, so touch 0 is requested only when there is one. Other
    // fingers are ignored, and so is a first touch in any phase but 0.
    if (VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Input::get_touchCount()")() > 0 &&
        VANTIX_ICALL(TouchRecord (*)(int32_t), "ZavelEngine.Input::GetTouch(System.Int32)")(0).Phase() == 0)
        listener->OnUserInput();
}

// Both directions arrive through the one callback. Repeated calls do no harm, since the session
// checks its own state.
void AnalyticsLifecycleWatcher::OnApplicationPause(bool paused)
{
    if (listener.Get() == nullptr)
        return;
    if (paused)
        listener->OnPause();
    else
        listener->OnResume();
}

void AnalyticsLifecycleWatcher::OnApplicationQuit()
{
    if (listener.Get() != nullptr)
        listener->OnStop();
}

void AnalyticsLifecycleWatcher::OnLevelWasLoaded(int32_t level)
{
    if (listener.Get() != nullptr)
        listener->OnLevelLoaded(level);
}

StringRef UnsupportedAnalyticsSession::GetServiceFolderName() { return S(kUnsupportedFolder); }

// ---------------------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------------------
bool AnalyticsClient::IsSupportedPlatform(int32_t code)
{
    // Codes outside this list count as supported, including ones that are added later.
    for (int32_t unsupported : {3, 5, 9, 10, 24, 25, 26, 27, 30})
        if (code == unsupported)
            return false;
    return true;
}

// Takes effect only before the first GetSession, because the session made there keeps its
// platform.
void AnalyticsClient::SetPlatformForTests(Ref<IPlatformInfo> platform) { Statics().platform = platform; }
void AnalyticsClient::ResetForTests()
{
    // Drops only the client's references; the next GetSession builds a new session with the
    // engine's platform.
    Statics().session = Ref<IAnalyticsSession>();
    Statics().platform = Ref<IPlatformInfo>();
}

void AnalyticsClient::RunOnLoad()
{
    // These tests apply to the automatic start alone; a direct call of Initialize does not pass
    // through them.
    if (Application::get_isWebPlayer() || Application::get_platform() == 28)
        return;
    Initialize(Application::get_cloudProjectId());
}

AnalyticsStatus AnalyticsClient::Initialize(StringRef projectId)
{
    // Analytics has to be enabled in the settings and the application has to report a human in
    // control.
    const bool allowed = Connect::ZavelAnalyticsSettings::get_enabled() && Application::get_isHumanControllingUs();
    StringRef configUrl, eventUrl;
    // Test mode goes ahead even when allowed is false, and it supplies its own two URLs. In normal
    // use both stay null, so the built-in endpoints are used.
    if (Connect::ZavelAnalyticsSettings::get_testMode())
    {
        configUrl = Connect::ZavelAnalyticsSettings::get_testConfigUrl();
        eventUrl = Connect::ZavelAnalyticsSettings::get_testEventUrl();
    }
    else if (!allowed)
        return AnalyticsStatus::Disabled;
    // The class implements the interface through a macro and not as a C++ base, so a static_cast
    // would not compile and the reference has to be reinterpreted.
    return StartSession(projectId, Ref<ICloudServiceAccess>(reinterpret_cast<ICloudServiceAccess*>(New<CloudServiceAccess>().Get())), configUrl,
                        eventUrl);
}

AnalyticsStatus AnalyticsClient::StartSession(StringRef projectId, Ref<ICloudServiceAccess> access, StringRef configUrl, StringRef eventUrl)
{
    return GetSession()->Start(projectId, access, configUrl, eventUrl);
}

// Creates the session on first use and returns the same one from then on. Every later caller
// therefore shares one state.
Ref<IAnalyticsSession> AnalyticsClient::GetSession()
{
    ClientStatics& s = Statics();
    if (s.session.Get() != nullptr)
        return s.session;
    Ref<IPlatformInfo> platform = s.platform.Get() != nullptr ? s.platform
                                                              : Ref<IPlatformInfo>(reinterpret_cast<IPlatformInfo*>(New<PlatformInfo>().Get()));
    if (IsSupportedPlatform(platform->PlatformCode()))
    {
        Ref<AnalyticsSession> session = AnalyticsSession::Create(platform);
        // The watcher gets the session as its listener, so pauses, input and scene loads reach it
        // even before Start; state 0 makes it ignore most of them.
        AnalyticsLifecycleWatcher::CreateFor(platform, Ref<IAppLifecycleListener>(reinterpret_cast<IAppLifecycleListener*>(session.Get())));
        s.session = Ref<IAnalyticsSession>(reinterpret_cast<IAnalyticsSession*>(session.Get()));
    }
    else
        s.session = Ref<IAnalyticsSession>(reinterpret_cast<IAnalyticsSession*>(New<UnsupportedAnalyticsSession>().Get()));
    return s.session;
}

StringRef AnalyticsClient::ServiceFolderName()
{
    // Reads the kept session directly, so merely asking for the name does not create a session and
    // its hidden object.
    return Statics().session.Get() != nullptr ? Statics().session->GetServiceFolderName() : S(kFolderBeforeStart);
}

// Expands to several statements ending in a return, so it has to be the last thing in a function
// body, with the semicolon supplied there. It uses the kept session and not GetSession: a report
// before the start answers NotStarted and creates nothing.
#define ZAVEL_FORWARD_REPORT(call)                      \
    Ref<IAnalyticsSession> s = Statics().session;       \
    if (s.Get() == nullptr)                             \
        return AnalyticsStatus::NotStarted;             \
    return s->call

AnalyticsStatus AnalyticsClient::ReportUserId(StringRef userId) { ZAVEL_FORWARD_REPORT(ReportUserId(userId)); }
AnalyticsStatus AnalyticsClient::ReportUserGender(int32_t gender) { ZAVEL_FORWARD_REPORT(ReportUserGender(gender)); }
AnalyticsStatus AnalyticsClient::ReportUserBirthYear(int32_t year) { ZAVEL_FORWARD_REPORT(ReportUserBirthYear(year)); }
AnalyticsStatus AnalyticsClient::ReportTransaction(StringRef productId, double amount, StringRef currency)
{
    // Null receipt and signature make TransactionEvent leave out the receipt map.
    ZAVEL_FORWARD_REPORT(ReportTransaction(productId, amount, currency, StringRef(), StringRef()));
}
AnalyticsStatus AnalyticsClient::ReportTransaction(StringRef productId, double amount, StringRef currency, StringRef receipt, StringRef signature)
{
    ZAVEL_FORWARD_REPORT(ReportTransaction(productId, amount, currency, receipt, signature));
}
AnalyticsStatus AnalyticsClient::ReportCustomEvent(StringRef name, Ref<JsonObject> parameters) { ZAVEL_FORWARD_REPORT(ReportCustomEvent(name, parameters)); }
#undef ZAVEL_FORWARD_REPORT

// ---------------------------------------------------------------------------------------
// Engine-backed pieces
// ---------------------------------------------------------------------------------------
CloudServiceAccess::CloudServiceAccess() { m_Service = New<Cloud::Service::CloudService>(Cloud::Service::CloudServiceType::Analytics); }
// These methods only pass their arguments on. The session knows just the interface, so Start can
// be given another implementation.
bool CloudServiceAccess::Initialize(StringRef projectId) { return m_Service->Initialize(projectId); }
bool CloudServiceAccess::StartEventHandler(StringRef h, int32_t maxEvents, int32_t flush) { return m_Service->StartEventHandler(h, maxEvents, flush); }
bool CloudServiceAccess::PauseEventHandler(bool flush) { return m_Service->PauseEventHandler(flush); }
bool CloudServiceAccess::StopEventHandler() { return m_Service->StopEventHandler(); }
bool CloudServiceAccess::StartEventDispatcher(Ref<CloudServiceConfig> c, DictionaryRef<StringRef, StringRef> headers)
{
    return m_Service->StartEventDispatcher(c, headers);
}
bool CloudServiceAccess::PauseEventDispatcher() { return m_Service->PauseEventDispatcher(); }
bool CloudServiceAccess::StopEventDispatcher() { return m_Service->StopEventDispatcher(); }
void CloudServiceAccess::ResetNetworkRetryIndex() { m_Service->ResetNetworkRetryIndex(); }
bool CloudServiceAccess::QueueEvent(StringRef json, CloudEventFlags flags) { return m_Service->QueueEvent(json, flags); }
bool CloudServiceAccess::SaveFileFromServer(StringRef fileName, StringRef url, DictionaryRef<StringRef, StringRef> headers,
                                            Ref<System::Object> target, StringRef methodName)
{
    return m_Service->SaveFileFromServer(fileName, url, headers, target, methodName);
}
bool CloudServiceAccess::SaveFile(StringRef fileName, StringRef data) { return m_Service->SaveFile(fileName, data); }
StringRef CloudServiceAccess::RestoreFile(StringRef fileName) { return m_Service->RestoreFile(fileName); }
StringRef CloudServiceAccess::GetServiceFolderName() { return m_Service->get_serviceFolderName(); }

StringRef PlatformInfo::BundleIdentifier() { return Application::get_bundleIdentifier(); }
StringRef PlatformInfo::InstallModeName()
{
    static const char* const kModes[] = {"store", "developer", "adhoc", "enterprise", "unknown"};
    const int32_t mode = Application::get_installMode();
    // Modes start at 1: 1 gives store and 5 gives unknown. Any other number gives null, and the
    // device-info event then has no install_mode.
    return mode >= 1 && mode <= 5 ? S(kModes[mode - 1]) : StringRef();
}
// The engine has no sandbox-type query on this platform: never a broken sandbox.
bool PlatformInfo::IsSandboxed() { return false; }
bool PlatformInfo::IsWebPlayer() { return Application::get_isWebPlayer(); }
bool PlatformInfo::IsEditor() { return Application::get_isEditor(); }
bool PlatformInfo::IsDebugBuild() { return Debug::get_isDebugBuild(); }
int32_t PlatformInfo::PlatformCode() { return Application::get_platform(); }
int32_t PlatformInfo::SceneCount() { return SceneManagement::SceneManager::get_sceneCountInBuildSettings(); }
// Looked up anew on each call as the scene at index 0, whereas SceneCount takes its number from
// the build settings.
int32_t PlatformInfo::FirstSceneBuildIndex() { return SceneManagement::SceneManager::GetSceneAt(0).get_buildIndex(); }
StringRef PlatformInfo::FirstSceneName() { return SceneManagement::SceneManager::GetSceneAt(0).get_name(); }
StringRef PlatformInfo::AppVersion() { return Application::get_version(); }
StringRef PlatformInfo::PlatformName() { return Application::PlatformText(Application::get_platform()); }
StringRef PlatformInfo::EngineVersion() { return Application::get_zavelVersion(); }
StringRef PlatformInfo::DeviceModel() { return SystemInfo::get_deviceModel(); }
StringRef PlatformInfo::DeviceUniqueIdentifier() { return ZavelAnalyticsManager::get_deviceUniqueIdentifier(); }
StringRef PlatformInfo::OperatingSystem() { return SystemInfo::get_operatingSystem(); }
StringRef PlatformInfo::ProcessorType() { return SystemInfo::get_processorType(); }
int32_t PlatformInfo::SystemMemorySize() { return SystemInfo::get_systemMemorySize(); }
StringRef PlatformInfo::AdsId() { return ZavelAnalyticsManager::get_zavelAdsId(); }
bool PlatformInfo::AdsTrackingEnabled() { return ZavelAnalyticsManager::get_zavelAdsTrackingEnabled(); }
// Joins two 32-bit random numbers and clears the top bit, so the id is never negative:
// 0x8000000000000001 becomes 1. BeginSession takes a stored 0 as no id.
int64_t PlatformInfo::NewSessionId()
{
    std::random_device rd;
    const uint64_t v = static_cast<uint64_t>(rd()) << 32 | rd();
    return static_cast<int64_t>(v & 0x7FFFFFFFFFFFFFFFull);
}
// A tick is 100 ns, so 10,000 make a millisecond. Adding 5,000 rounds to the nearest one:
// 12,345,678 ticks after the epoch give 1,235 ms, not 1,234.
int64_t PlatformInfo::NowMs() { return (UtcNowTicks() - DateTime(1970, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc).Ticks() + 5000) / 10000; }

StringRef ZavelAnalyticsManager::get_zavelAdsId()
{
    // The engine hands back a plain runtime object, which is reinterpreted as a string; the
    // reference may be null, which is why the session tests it with Empty.
    return StringRef(reinterpret_cast<System::String*>(
        VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Analytics.ZavelAnalyticsManager::get_zavelAdsId()")()));
}
bool ZavelAnalyticsManager::get_zavelAdsTrackingEnabled()
{
    // The binding returns the flag as a 32-bit integer, and any value but zero counts as true.
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Analytics.ZavelAnalyticsManager::get_zavelAdsTrackingEnabled()")() != 0;
}
StringRef ZavelAnalyticsManager::get_deviceUniqueIdentifier()
{
    return StringRef(reinterpret_cast<System::String*>(
        VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Analytics.ZavelAnalyticsManager::get_deviceUniqueIdentifier()")()));
}
} // namespace ZavelEngine::Analytics

namespace ZavelEngine::Connect
{
bool ZavelAnalyticsSettings::get_enabled()
{
    // Asked from the engine on each call and not cached, so Initialize sees the setting as it is
    // at that moment.
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Connect.ZavelAnalyticsSettings::get_enabled()")() != 0;
}
bool ZavelAnalyticsSettings::get_testMode()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Connect.ZavelAnalyticsSettings::get_testMode()")() != 0;
}
Vantix::StringRef ZavelAnalyticsSettings::get_testEventUrl()
{
    return Vantix::StringRef(reinterpret_cast<System::String*>(
        VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Connect.ZavelAnalyticsSettings::get_testEventUrl()")()));
}
Vantix::StringRef ZavelAnalyticsSettings::get_testConfigUrl()
{
    return Vantix::StringRef(reinterpret_cast<System::String*>(
        VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Connect.ZavelAnalyticsSettings::get_testConfigUrl()")()));
}
} // namespace ZavelEngine::Connect

using namespace ZavelEngine::Analytics;
VANTIX_DEFINE(ZavelEngine::Connect::ZavelAnalyticsSettings, System::Object, "ZavelEngine.dll", "ZavelEngine.Connect", "ZavelAnalyticsSettings",
              kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelAnalyticsManager, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "ZavelAnalyticsManager", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE_INTERFACE(ICloudServiceAccess, "ZavelEngine.dll", "ZavelEngine.Analytics", "ICloudServiceAccess") {}
VANTIX_DEFINE_INTERFACE(IPlatformInfo, "ZavelEngine.dll", "ZavelEngine.Analytics", "IPlatformInfo") {}
VANTIX_DEFINE_INTERFACE(IAnalyticsSession, "ZavelEngine.dll", "ZavelEngine.Analytics", "IAnalyticsSession") {}
VANTIX_DEFINE_INTERFACE(IAppLifecycleListener, "ZavelEngine.dll", "ZavelEngine.Analytics", "IAppLifecycleListener") {}
VANTIX_DEFINE(AnalyticsLifecycleWatcher, ZavelEngine::CodeBehaviour, "ZavelEngine.dll", "ZavelEngine.Analytics", "AnalyticsLifecycleWatcher",
              kTypePublic | kTypeSealed)
{
}
VANTIX_DEFINE(CloudServiceAccess, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "CloudServiceAccess", kTypeSealed) {}
VANTIX_DEFINE(PlatformInfo, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "PlatformInfo", kTypeSealed) {}
VANTIX_DEFINE(PersistedValues, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "PersistedValues", kTypeSealed) {}
VANTIX_DEFINE(AnalyticsConfig, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "AnalyticsConfig", kTypeSealed) {}
VANTIX_DEFINE(SessionHeader, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "SessionHeader", kTypeSealed) {}
// The base of the event kinds below, which name it as their parent so that the runtime's hierarchy
// matches the C++ one.
VANTIX_DEFINE(AnalyticsEvent, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "AnalyticsEvent", kTypePublic) {}
VANTIX_DEFINE(SessionStartEvent, AnalyticsEvent, "ZavelEngine.dll", "ZavelEngine.Analytics", "SessionStartEvent", kTypeSealed) {}
VANTIX_DEFINE(RunningTimeEvent, AnalyticsEvent, "ZavelEngine.dll", "ZavelEngine.Analytics", "RunningTimeEvent", kTypeSealed) {}
VANTIX_DEFINE(DeviceInfoEvent, AnalyticsEvent, "ZavelEngine.dll", "ZavelEngine.Analytics", "DeviceInfoEvent", kTypeSealed) {}
VANTIX_DEFINE(UserInfoEvent, AnalyticsEvent, "ZavelEngine.dll", "ZavelEngine.Analytics", "UserInfoEvent", kTypeSealed) {}
VANTIX_DEFINE(CustomEvent, AnalyticsEvent, "ZavelEngine.dll", "ZavelEngine.Analytics", "CustomEvent", kTypeSealed) {}
VANTIX_DEFINE(TransactionEvent, AnalyticsEvent, "ZavelEngine.dll", "ZavelEngine.Analytics", "TransactionEvent", kTypeSealed) {}
VANTIX_DEFINE(AnalyticsSession, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "AnalyticsSession", kTypeSealed)
{
    // Needed because the cloud service is given this method as text by DownloadConfig.
    VANTIX_METHOD(OnConfigDownloaded);
}
VANTIX_DEFINE(UnsupportedAnalyticsSession, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "UnsupportedAnalyticsSession", kTypeSealed) {}
// The start entry is found by name from the build's list of methods to run at load.
VANTIX_DEFINE(AnalyticsClient, System::Object, "ZavelEngine.dll", "ZavelEngine.Analytics", "AnalyticsClient", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(RunOnLoad);
}

void RegisterZavelEngineAnalyticsClasses()
{
    // Among these are the classes with members reached by name: the session for its download
    // callback and the client for its start entry.
    RegisterManagedClass<ZavelEngine::Connect::ZavelAnalyticsSettings>();
    RegisterManagedClass<ZavelAnalyticsManager>();
    RegisterManagedClass<AnalyticsSession>();
    RegisterManagedClass<AnalyticsClient>();
    RegisterManagedClass<AnalyticsLifecycleWatcher>();
}
