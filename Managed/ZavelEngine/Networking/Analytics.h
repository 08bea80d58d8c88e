// ZavelEngine.Analytics: the analytics client. One session per run over the engine's cloud
// service: it decides at start-up whether analytics runs, keeps a persistent user id and a
// session id, tracks running time across pauses and time-outs, loads and downloads its
// configuration, and queues its events. Every reporting operation answers an AnalyticsStatus;
// bad input throws nothing. Main thread only.
//
// Index: values and configuration (AnalyticsValues.cpp), session and events (AnalyticsSession.cpp).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Diagnostics/CloudServiceConfig.h"
#include "Managed/ZavelEngine/Networking/CloudService.h"
#include "Managed/ZavelEngine/Networking/EngineJson.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine::Connect
{
// The project's analytics settings (the engine's settings manager).
struct ZavelAnalyticsSettings : System::Object
{
    VANTIX_OBJECT(ZavelAnalyticsSettings);
    static bool get_enabled();
    static bool get_testMode();
    static Vantix::StringRef get_testEventUrl();
    static Vantix::StringRef get_testConfigUrl();
};
} // namespace ZavelEngine::Connect

namespace ZavelEngine::Analytics
{
using Vantix::DictionaryRef;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;
using ZavelEngine::Cloud::Service::CloudEventFlags;
using ZavelEngine::Cloud::Service::CloudServiceConfig;

enum class AnalyticsStatus : int32_t
{
    Success = 0,
    NotStarted = 1,
    Disabled = 2,
    TooManyParameters = 3,
    TooLong = 4,
    RateLimited = 5,
    InvalidArgument = 6,
    PlatformNotSupported = 7,
};

enum class Gender : int32_t
{
    Male = 0,
    Female = 1,
    Unknown = 2,
};
} // namespace ZavelEngine::Analytics

VANTIX_ENUM(ZavelEngine::Analytics::AnalyticsStatus, "ZavelEngine.dll", "ZavelEngine.Analytics", "AnalyticsResult", Success, NotStarted,
            Disabled, TooManyParameters, TooLong, RateLimited, InvalidArgument, PlatformNotSupported);
VANTIX_ENUM(ZavelEngine::Analytics::Gender, "ZavelEngine.dll", "ZavelEngine.Analytics", "Gender", Male, Female, Unknown);

namespace ZavelEngine::Analytics
{
using Vantix::DictionaryRef;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;
using ZavelEngine::Cloud::Service::CloudEventFlags;
using ZavelEngine::Cloud::Service::CloudServiceConfig;

// The device's identifiers from the engine's analytics manager.
struct ZavelAnalyticsManager : System::Object
{
    VANTIX_OBJECT(ZavelAnalyticsManager);
    static StringRef get_zavelAdsId();
    static bool get_zavelAdsTrackingEnabled();
    static StringRef get_deviceUniqueIdentifier();
};

// The cloud service as the session uses it.
struct ICloudServiceAccess : System::Object
{
    VANTIX_INTERFACE(ICloudServiceAccess);
    VANTIX_ABSTRACT(bool, Initialize, (StringRef projectId));
    VANTIX_ABSTRACT(bool, StartEventHandler, (StringRef sessionHeader, int32_t maxEventsPerBlock, int32_t flushIntervalSeconds));
    VANTIX_ABSTRACT(bool, PauseEventHandler, (bool flush));
    VANTIX_ABSTRACT(bool, StopEventHandler, ());
    VANTIX_ABSTRACT(bool, StartEventDispatcher, (Ref<CloudServiceConfig> config, DictionaryRef<StringRef, StringRef> headers));
    VANTIX_ABSTRACT(bool, PauseEventDispatcher, ());
    VANTIX_ABSTRACT(bool, StopEventDispatcher, ());
    VANTIX_ABSTRACT(void, ResetNetworkRetryIndex, ());
    VANTIX_ABSTRACT(bool, QueueEvent, (StringRef json, CloudEventFlags flags));
    // `target`'s method `methodName` (file name, entity tag, changed, response code) runs when the
    // download is over, whether it succeeded or not.
    VANTIX_ABSTRACT(bool, SaveFileFromServer, (StringRef fileName, StringRef url, DictionaryRef<StringRef, StringRef> headers,
                                               Ref<System::Object> target, StringRef methodName));
    VANTIX_ABSTRACT(bool, SaveFile, (StringRef fileName, StringRef data));
    VANTIX_ABSTRACT(StringRef, RestoreFile, (StringRef fileName));
    VANTIX_ABSTRACT(StringRef, GetServiceFolderName, ());
};

struct CloudServiceAccess : System::Object
{
    VANTIX_OBJECT(CloudServiceAccess);
    VANTIX_IMPLEMENTS(ICloudServiceAccess);
    VANTIX_FIELD(Ref<ZavelEngine::Cloud::Service::CloudService>, m_Service, Vantix::kFieldPrivate);
    CloudServiceAccess();
    bool Initialize(StringRef projectId);
    bool StartEventHandler(StringRef sessionHeader, int32_t maxEventsPerBlock, int32_t flushIntervalSeconds);
    bool PauseEventHandler(bool flush);
    bool StopEventHandler();
    bool StartEventDispatcher(Ref<CloudServiceConfig> config, DictionaryRef<StringRef, StringRef> headers);
    bool PauseEventDispatcher();
    bool StopEventDispatcher();
    void ResetNetworkRetryIndex();
    bool QueueEvent(StringRef json, CloudEventFlags flags);
    bool SaveFileFromServer(StringRef fileName, StringRef url, DictionaryRef<StringRef, StringRef> headers, Ref<System::Object> target,
                            StringRef methodName);
    bool SaveFile(StringRef fileName, StringRef data);
    StringRef RestoreFile(StringRef fileName);
    StringRef GetServiceFolderName();
};

// Application, scene and device queries; the current time; new session ids.
struct IPlatformInfo : System::Object
{
    VANTIX_INTERFACE(IPlatformInfo);
    VANTIX_ABSTRACT(StringRef, BundleIdentifier, ());
    VANTIX_ABSTRACT(StringRef, InstallModeName, ());
    VANTIX_ABSTRACT(bool, IsSandboxed, ());
    VANTIX_ABSTRACT(bool, IsWebPlayer, ());
    VANTIX_ABSTRACT(bool, IsEditor, ());
    VANTIX_ABSTRACT(bool, IsDebugBuild, ());
    VANTIX_ABSTRACT(int32_t, PlatformCode, ());
    VANTIX_ABSTRACT(int32_t, SceneCount, ());
    VANTIX_ABSTRACT(int32_t, FirstSceneBuildIndex, ());
    VANTIX_ABSTRACT(StringRef, FirstSceneName, ());
    VANTIX_ABSTRACT(StringRef, AppVersion, ());
    VANTIX_ABSTRACT(StringRef, PlatformName, ());
    VANTIX_ABSTRACT(StringRef, EngineVersion, ());
    VANTIX_ABSTRACT(StringRef, DeviceModel, ());
    VANTIX_ABSTRACT(StringRef, DeviceUniqueIdentifier, ());
    VANTIX_ABSTRACT(StringRef, OperatingSystem, ());
    VANTIX_ABSTRACT(StringRef, ProcessorType, ());
    VANTIX_ABSTRACT(int32_t, SystemMemorySize, ());
    VANTIX_ABSTRACT(StringRef, AdsId, ());
    VANTIX_ABSTRACT(bool, AdsTrackingEnabled, ());
    VANTIX_ABSTRACT(int64_t, NewSessionId, ());
    // Whole milliseconds since 1970-01-01 UTC.
    VANTIX_ABSTRACT(int64_t, NowMs, ());
};

struct PlatformInfo : System::Object
{
    VANTIX_OBJECT(PlatformInfo);
    VANTIX_IMPLEMENTS(IPlatformInfo);
    StringRef BundleIdentifier();
    StringRef InstallModeName();
    bool IsSandboxed();
    bool IsWebPlayer();
    bool IsEditor();
    bool IsDebugBuild();
    int32_t PlatformCode();
    int32_t SceneCount();
    int32_t FirstSceneBuildIndex();
    StringRef FirstSceneName();
    StringRef AppVersion();
    StringRef PlatformName();
    StringRef EngineVersion();
    StringRef DeviceModel();
    StringRef DeviceUniqueIdentifier();
    StringRef OperatingSystem();
    StringRef ProcessorType();
    int32_t SystemMemorySize();
    StringRef AdsId();
    bool AdsTrackingEnabled();
    int64_t NewSessionId();
    int64_t NowMs();
};

// A string-keyed store kept in a file of the cloud service as one JSON object.
struct PersistedValues : System::Object
{
    VANTIX_OBJECT(PersistedValues);
    VANTIX_FIELD(Ref<ICloudServiceAccess>, m_Cloud, Vantix::kFieldPrivate);
    VANTIX_FIELD(StringRef, m_FileName, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<JsonObject>, m_Map, Vantix::kFieldPrivate);

    // Bound to the file, restored at once; an absent or unreadable file gives an empty store.
    static Ref<PersistedValues> FromFile(Ref<ICloudServiceAccess> cloud, StringRef fileName);
    static Ref<PersistedValues> FromText(StringRef json);
    static Ref<PersistedValues> FromMap(Ref<JsonObject> map);

    void Save();
    void Set(StringRef key, Ref<System::Object> value, bool save);
    void SetValues(Ref<JsonObject> values, bool save);
    bool Has(StringRef key);
    Ref<System::Object> Get(StringRef key);
    bool GetBool(StringRef key, bool fallback);
    int64_t GetInt64(StringRef key, int64_t fallback);
    // Falls back to a 64-bit value narrowed with a range check (OverflowException beyond it).
    int32_t GetInt32(StringRef key, int32_t fallback);
    double GetDouble(StringRef key, double fallback);
    StringRef GetString(StringRef key, StringRef fallback);
    Ref<PersistedValues> GetStore(StringRef key);
    ListRef<StringRef> GetStringList(StringRef key);
    Vantix::ArrayRef<int32_t> GetInt32Array(StringRef key);
};

struct AnalyticsConfig : System::Object
{
    VANTIX_OBJECT(AnalyticsConfig);
    VANTIX_FIELD(bool, enabled) = true;
    VANTIX_FIELD(StringRef, eventUrl);
    VANTIX_FIELD(StringRef, configUrl);
    VANTIX_FIELD(int32_t, maxEventsPerRequest) = 30;
    VANTIX_FIELD(int32_t, flushIntervalSeconds) = 300;
    VANTIX_FIELD(int32_t, maxEventsPerBlock) = 300;
    VANTIX_FIELD(int32_t, sessionExpirySeconds) = 2592000;
    VANTIX_FIELD(int32_t, maxContinuousRequests) = 20;
    VANTIX_FIELD(int32_t, continuousRequestPauseSeconds) = 60;
    VANTIX_FIELD(int32_t, sessionTimeoutMs) = 1800000;
    VANTIX_FIELD(Vantix::ArrayRef<int32_t>, networkRetryIntervals);
    VANTIX_FIELD(int32_t, maxProjectIdLength) = 100;
    VANTIX_FIELD(int32_t, maxUserIdLength) = 100;
    VANTIX_FIELD(int32_t, maxCurrencyLength) = 20;
    VANTIX_FIELD(int32_t, maxProductIdLength) = 100;
    VANTIX_FIELD(int32_t, maxEventNameLength) = 100;
    VANTIX_FIELD(int32_t, maxEventsPerHour) = 100;
    VANTIX_FIELD(int32_t, maxParameters) = 10;
    VANTIX_FIELD(int32_t, maxParameterSize) = 500;
    VANTIX_FIELD(ListRef<StringRef>, allowedAppVersions);
    VANTIX_FIELD(Ref<IPlatformInfo>, platform);

    // Built-in endpoints (settings); a non-empty URL replaces its built-in one.
    static Ref<AnalyticsConfig> Create(Ref<IPlatformInfo> platform, StringRef configUrl, StringRef eventUrl);
    // False for empty text; true once read, even when it held nothing to apply.
    bool ApplyText(StringRef text);
    void ApplySection(Ref<PersistedValues> section);
    Ref<CloudServiceConfig> BuildCloudServiceConfig();
};

struct SessionHeader : System::Object
{
    VANTIX_OBJECT(SessionHeader);
    VANTIX_FIELD(StringRef, projectId);
    VANTIX_FIELD(StringRef, userId);
    VANTIX_FIELD(int64_t, sessionId) = 0;
    VANTIX_FIELD(StringRef, clientVersion);
    VANTIX_FIELD(StringRef, appVersion);
    StringRef ToJson();
};

// An event is its parameter map (type and time first) and its flags; the kinds below fill it.
struct AnalyticsEvent : System::Object
{
    VANTIX_OBJECT(AnalyticsEvent);
    VANTIX_FIELD(Ref<JsonObject>, parameters);
    VANTIX_FIELD(int32_t, flags) = 0;
    static Ref<AnalyticsEvent> Create(const char* type, CloudEventFlags flags, int64_t nowMs);
    void Init(const char* type, CloudEventFlags flags, int64_t nowMs);
};

struct SessionStartEvent : AnalyticsEvent
{
    VANTIX_OBJECT(SessionStartEvent);
    static Ref<SessionStartEvent> Create(int64_t nowMs);
};

struct RunningTimeEvent : AnalyticsEvent
{
    VANTIX_OBJECT(RunningTimeEvent);
    // The counts go in only when above 0.
    static Ref<RunningTimeEvent> Create(int64_t nowMs, int64_t runningSeconds, int64_t secondaryCount, int64_t inputCount);
};

struct DeviceInfoEvent : AnalyticsEvent
{
    VANTIX_OBJECT(DeviceInfoEvent);
    static Ref<DeviceInfoEvent> Create(int64_t nowMs);
    void SetText(const char* key, StringRef value);
    void SetFlag(const char* key, bool value);
    void SetAdvertising(StringRef advertisingId, bool trackingEnabled);
    void SetChangedKeys(Ref<JsonArray> keys);
};

struct UserInfoEvent : AnalyticsEvent
{
    VANTIX_OBJECT(UserInfoEvent);
    static Ref<UserInfoEvent> CreateUserId(int64_t nowMs, StringRef userId);
    static Ref<UserInfoEvent> CreateGender(int64_t nowMs, StringRef genderText);
    static Ref<UserInfoEvent> CreateBirthYear(int64_t nowMs, int32_t year);
};

struct CustomEvent : AnalyticsEvent
{
    VANTIX_OBJECT(CustomEvent);
    // The parameters go in as a nested object, only when given.
    static Ref<CustomEvent> Create(int64_t nowMs, StringRef name, Ref<JsonObject> parameters);
};

struct TransactionEvent : AnalyticsEvent
{
    VANTIX_OBJECT(TransactionEvent);
    // The receipt map only when a receipt or a signature is given.
    static Ref<TransactionEvent> Create(int64_t nowMs, StringRef productId, double amount, StringRef currency, int64_t transactionId,
                                        StringRef receipt, StringRef signature);
};

struct IAnalyticsSession : System::Object
{
    VANTIX_INTERFACE(IAnalyticsSession);
    VANTIX_ABSTRACT(StringRef, GetServiceFolderName, ());
    VANTIX_ABSTRACT(AnalyticsStatus, Start, (StringRef projectId, Ref<ICloudServiceAccess> cloud, StringRef configUrl, StringRef eventUrl));
    VANTIX_ABSTRACT(AnalyticsStatus, ReportUserId, (StringRef userId));
    VANTIX_ABSTRACT(AnalyticsStatus, ReportUserGender, (int32_t gender));
    VANTIX_ABSTRACT(AnalyticsStatus, ReportUserBirthYear, (int32_t year));
    VANTIX_ABSTRACT(AnalyticsStatus, ReportTransaction, (StringRef productId, double amount, StringRef currency, StringRef receipt,
                                                          StringRef signature));
    VANTIX_ABSTRACT(AnalyticsStatus, ReportCustomEvent, (StringRef name, Ref<JsonObject> parameters));
};

// What the lifecycle watcher tells the session.
struct IAppLifecycleListener : System::Object
{
    VANTIX_INTERFACE(IAppLifecycleListener);
    VANTIX_ABSTRACT(void, OnPause, ());
    VANTIX_ABSTRACT(void, OnResume, ());
    VANTIX_ABSTRACT(void, OnStop, ());
    VANTIX_ABSTRACT(void, OnUserInput, ());
    VANTIX_ABSTRACT(void, OnSecondaryActivity, ());
    VANTIX_ABSTRACT(void, OnLevelLoaded, (int32_t level));
};

// A hidden script on its own object that survives scene loads: user input, pauses, quitting and
// level loads go to the listener.
struct AnalyticsLifecycleWatcher : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AnalyticsLifecycleWatcher);
    VANTIX_FIELD(bool, useMouse) = false;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, host);
    VANTIX_FIELD(Ref<IAppLifecycleListener>, listener);

    static Ref<AnalyticsLifecycleWatcher> CreateFor(Ref<IPlatformInfo> platform, Ref<IAppLifecycleListener> listener);
    void Update();
    void OnApplicationPause(bool paused);
    void OnApplicationQuit();
    void OnLevelWasLoaded(int32_t level);
};

struct AnalyticsSession : System::Object
{
    VANTIX_OBJECT(AnalyticsSession);
    VANTIX_IMPLEMENTS(IAnalyticsSession);
    VANTIX_IMPLEMENTS(IAppLifecycleListener);
    VANTIX_FIELD(Ref<AnalyticsConfig>, config);
    VANTIX_FIELD(Ref<PersistedValues>, values);
    VANTIX_FIELD(Ref<IPlatformInfo>, platform);
    VANTIX_FIELD(Ref<ICloudServiceAccess>, cloud);
    VANTIX_FIELD(Ref<CloudServiceConfig>, dispatcherConfig);
    VANTIX_FIELD(Ref<SessionHeader>, header);
    VANTIX_FIELD(StringRef, userId);
    VANTIX_FIELD(StringRef, projectId);
    VANTIX_FIELD(int64_t, lastActivityMs) = 0;
    VANTIX_FIELD(int64_t, lastRunningReportMs) = 0;
    VANTIX_FIELD(int64_t, runningSeconds) = 0;
    VANTIX_FIELD(int64_t, secondaryCount) = 0;
    VANTIX_FIELD(int64_t, inputCount) = 0;
    VANTIX_FIELD(int32_t, state) = 0;

    static Ref<AnalyticsSession> Create(Ref<IPlatformInfo> platform);

    // Lifecycle.
    void OnPause();
    void OnStop();
    void OnResume();
    void OnUserInput() { ++inputCount; }
    void OnSecondaryActivity() { ++secondaryCount; }
    void OnLevelLoaded(int32_t level);
    // IAnalyticsSession.
    StringRef GetServiceFolderName();
    AnalyticsStatus Start(StringRef projectId, Ref<ICloudServiceAccess> cloud, StringRef configUrl, StringRef eventUrl);
    AnalyticsStatus ReportUserId(StringRef id);
    AnalyticsStatus ReportUserGender(int32_t gender);
    AnalyticsStatus ReportUserBirthYear(int32_t year);
    AnalyticsStatus ReportTransaction(StringRef productId, double amount, StringRef currency, StringRef receipt, StringRef signature);
    AnalyticsStatus ReportCustomEvent(StringRef name, Ref<JsonObject> parameters);
    // The cloud service's completion of the configuration download.
    void OnConfigDownloaded(StringRef fileName, StringRef entityTag, bool changed, int32_t responseCode);
    void OnAdvertisingIdentifier(StringRef advertisingId, bool trackingEnabled, StringRef errorText);

    bool IsTimedOut();
    void QueueAnalyticsEvent(Ref<AnalyticsEvent> event);
    // Key lengths plus the text lengths of non-null values; -1 when a value is of a kind custom
    // events do not carry.
    static int64_t MeasureCustomParameters(Ref<JsonObject> parameters);

private:
    void Initialize();
    void LoadConfig();
    void DownloadConfig();
    void BeginSession(bool newSession);
    void FlushRunningTime();
    void ReportRunningTime(int64_t seconds);
    void ReportDeviceInfoChanges();
    void PersistCounters();
    int64_t NextTransactionId();
    bool AllowCustomEvent(int32_t limit);
    int64_t Now();
};

struct UnsupportedAnalyticsSession : System::Object
{
    VANTIX_OBJECT(UnsupportedAnalyticsSession);
    VANTIX_IMPLEMENTS(IAnalyticsSession);
    StringRef GetServiceFolderName();
    AnalyticsStatus Start(StringRef, Ref<ICloudServiceAccess>, StringRef, StringRef) { return AnalyticsStatus::PlatformNotSupported; }
    AnalyticsStatus ReportUserId(StringRef) { return AnalyticsStatus::PlatformNotSupported; }
    AnalyticsStatus ReportUserGender(int32_t) { return AnalyticsStatus::PlatformNotSupported; }
    AnalyticsStatus ReportUserBirthYear(int32_t) { return AnalyticsStatus::PlatformNotSupported; }
    AnalyticsStatus ReportTransaction(StringRef, double, StringRef, StringRef, StringRef) { return AnalyticsStatus::PlatformNotSupported; }
    AnalyticsStatus ReportCustomEvent(StringRef, Ref<JsonObject>) { return AnalyticsStatus::PlatformNotSupported; }
};

struct AnalyticsClient : System::Object
{
    VANTIX_OBJECT(AnalyticsClient);
    // The start entry: runs once at start-up (the load-time method list names it).
    static void RunOnLoad();
    static AnalyticsStatus Initialize(StringRef projectId);
    static AnalyticsStatus StartSession(StringRef projectId, Ref<ICloudServiceAccess> cloud, StringRef configUrl, StringRef eventUrl);
    static Ref<IAnalyticsSession> GetSession();
    static StringRef ServiceFolderName();
    static AnalyticsStatus ReportUserId(StringRef userId);
    static AnalyticsStatus ReportUserGender(int32_t gender);
    static AnalyticsStatus ReportUserBirthYear(int32_t year);
    static AnalyticsStatus ReportTransaction(StringRef productId, double amount, StringRef currency);
    static AnalyticsStatus ReportTransaction(StringRef productId, double amount, StringRef currency, StringRef receipt, StringRef signature);
    static AnalyticsStatus ReportCustomEvent(StringRef name, Ref<JsonObject> parameters);
    static bool IsSupportedPlatform(int32_t platformCode);

    // Tests: the platform the session is made with (null: the engine's), and forgetting the session.
    static void SetPlatformForTests(Ref<IPlatformInfo> platform);
    static void ResetForTests();
};

// The fixed prefix and the engine version.
StringRef AnalyticsClientVersion();
} // namespace ZavelEngine::Analytics

void RegisterZavelEngineAnalyticsClasses();
