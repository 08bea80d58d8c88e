// The analytics client over a recording cloud service and a scripted platform: session start,
// pause, resume and time-out; the reporting checks and limits; the persisted store and the
// configuration text; and the client's start decisions.
#include <map>
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Networking/Analytics.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;
using namespace ZavelEngine::Analytics;
using ZavelEngine::JsonObject;

namespace AnalyticsTest
{
std::vector<std::string> g_Calls;   // "Queue:<json>", "StartHandler", "Dispatcher:<url>", "Download:<url>" ...
std::map<std::string, std::string> g_Files;
int g_Saves = 0;
int64_t g_Now = 1'700'000'000'000;
int64_t g_NextSession = 1;
int32_t g_Platform = 8;

struct FakeCloud : System::Object
{
    VANTIX_OBJECT(FakeCloud);
    VANTIX_IMPLEMENTS(ICloudServiceAccess);
    bool Initialize(StringRef) { g_Calls.push_back("Initialize"); return true; }
    bool StartEventHandler(StringRef header, int32_t, int32_t) { g_Calls.push_back("StartHandler:" + header->ToUTF8()); return true; }
    bool PauseEventHandler(bool) { g_Calls.push_back("PauseHandler"); return true; }
    bool StopEventHandler() { g_Calls.push_back("StopHandler"); return true; }
    bool StartEventDispatcher(Ref<ZavelEngine::Cloud::Service::CloudServiceConfig> c, DictionaryRef<StringRef, StringRef>)
    {
        g_Calls.push_back("Dispatcher:" + c->m_EventsUrl->ToUTF8());
        return true;
    }
    bool PauseEventDispatcher() { return true; }
    bool StopEventDispatcher() { g_Calls.push_back("StopDispatcher"); return true; }
    void ResetNetworkRetryIndex() {}
    bool QueueEvent(StringRef json, ZavelEngine::Cloud::Service::CloudEventFlags) { g_Calls.push_back("Queue:" + json->ToUTF8()); return true; }
    bool SaveFileFromServer(StringRef, StringRef url, DictionaryRef<StringRef, StringRef>, Ref<System::Object>, StringRef)
    {
        g_Calls.push_back("Download:" + url->ToUTF8());
        return true;
    }
    bool SaveFile(StringRef name, StringRef data)
    {
        ++g_Saves;
        g_Files[name->ToUTF8()] = data->ToUTF8();
        return true;
    }
    StringRef RestoreFile(StringRef name)
    {
        auto it = g_Files.find(name->ToUTF8());
        return it != g_Files.end() ? Str(it->second.c_str()) : StringRef();
    }
    StringRef GetServiceFolderName() { return Str("folder"); }
};

struct FakePlatform : System::Object
{
    VANTIX_OBJECT(FakePlatform);
    VANTIX_IMPLEMENTS(IPlatformInfo);
    StringRef BundleIdentifier() { return Str("com.example.taxi"); }
    StringRef InstallModeName() { return StringRef(); }
    bool IsSandboxed() { return false; }
    bool IsWebPlayer() { return false; }
    bool IsEditor() { return false; }
    bool IsDebugBuild() { return false; }
    int32_t PlatformCode() { return g_Platform; }
    int32_t SceneCount() { return 3; }
    int32_t FirstSceneBuildIndex() { return 0; }
    StringRef FirstSceneName() { return Str("Boot"); }
    StringRef AppVersion() { return Str("1.1"); }
    StringRef PlatformName() { return Str("IPhonePlayer"); }
    StringRef EngineVersion() { return Str("5.3.4f1"); }
    StringRef DeviceModel() { return Str("iPhone9,1"); }
    StringRef DeviceUniqueIdentifier() { return Str("device"); }
    StringRef OperatingSystem() { return Str("iOS 12"); }
    StringRef ProcessorType() { return Str("arm64"); }
    int32_t SystemMemorySize() { return 2048; }
    StringRef AdsId() { return StringRef(); }
    bool AdsTrackingEnabled() { return false; }
    int64_t NewSessionId() { return g_NextSession++; }
    int64_t NowMs() { return g_Now; }
};

int Count(const std::string& part)
{
    int n = 0;
    for (const std::string& c : g_Calls)
        n += c.find(part) != std::string::npos ? 1 : 0;
    return n;
}
} // namespace AnalyticsTest

VANTIX_DEFINE(AnalyticsTest::FakeCloud, System::Object, "Assembly-CSharp.dll", "AnalyticsTest", "FakeCloud", kTypePublic) {}
VANTIX_DEFINE(AnalyticsTest::FakePlatform, System::Object, "Assembly-CSharp.dll", "AnalyticsTest", "FakePlatform", kTypePublic) {}

using namespace AnalyticsTest;

class AnalyticsClientTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        g_Calls.clear();
        g_Files.clear();
        g_Saves = 0;
        g_Now = 1'700'000'000'000;
        g_NextSession = 1;
        g_Platform = 8;
        AnalyticsClient::ResetForTests();
    }
    void TearDown() override
    {
        AnalyticsClient::ResetForTests();
        CoreApiFixture::TearDown();
    }
    Ref<ICloudServiceAccess> Cloud() { return Ref<ICloudServiceAccess>(reinterpret_cast<ICloudServiceAccess*>(New<FakeCloud>().Get())); }
    Ref<IPlatformInfo> Platform() { return Ref<IPlatformInfo>(reinterpret_cast<IPlatformInfo*>(New<FakePlatform>().Get())); }
    Ref<AnalyticsSession> Started()
    {
        Ref<AnalyticsSession> s = AnalyticsSession::Create(Platform());
        EXPECT_EQ(s->Start(Str("project"), Cloud(), StringRef(), StringRef()), AnalyticsStatus::Success);
        g_Calls.clear();
        return s;
    }
    static Ref<JsonObject> Params(int n, int valueLength)
    {
        Ref<JsonObject> p = New<JsonObject>();
        for (int i = 0; i < n; ++i)
            p->Set(Str(("k" + std::to_string(i)).c_str()),
                   Ref<System::Object>(reinterpret_cast<System::Object*>(Str(std::string(static_cast<size_t>(valueLength), 'v').c_str()).Get())));
        return p;
    }
};

TEST_F(AnalyticsClientTest, AFirstStartMakesTheUserAndSessionAndQueuesStartDeviceAndSceneEvents)
{
    Ref<AnalyticsSession> s = AnalyticsSession::Create(Platform());
    EXPECT_EQ(s->Start(StringRef(), Cloud(), StringRef(), StringRef()), AnalyticsStatus::InvalidArgument);
    ASSERT_EQ(s->Start(Str("project"), Cloud(), StringRef(), StringRef()), AnalyticsStatus::Success);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->userId->length, 36);
    EXPECT_EQ(s->header->sessionId, 1);
    EXPECT_EQ(Count("Queue:{\"type\":\"appStart\""), 1);
    EXPECT_EQ(Count("\"changed\":[\"app_name\",\"os_ver\",\"sdk_ver\"]"), 1) << "a first run names the device values";
    EXPECT_EQ(Count("zavel.sceneLoad"), 1);
    EXPECT_EQ(Count("Download:https://analytics-config.zavel.invalid/config/project/configuration.json"), 1);
    EXPECT_EQ(Count("Dispatcher:"), 0) << "the dispatcher waits for the configuration download";
    s->OnConfigDownloaded(Str("config"), Str("etag-1"), false, 304);
    EXPECT_EQ(Count("Dispatcher:https://analytics.zavel.invalid/events"), 1);

    // A second start changes nothing; a restart within the timeout continues the session.
    g_Calls.clear();
    EXPECT_EQ(s->Start(Str("project"), Cloud(), StringRef(), StringRef()), AnalyticsStatus::Success);
    EXPECT_TRUE(g_Calls.empty());
    g_Now += 60'000;
    Ref<AnalyticsSession> again = AnalyticsSession::Create(Platform());
    ASSERT_EQ(again->Start(Str("project"), Cloud(), StringRef(), StringRef()), AnalyticsStatus::Success);
    EXPECT_EQ(again->header->sessionId, 1);
    EXPECT_TRUE(System::String::Equals(again->userId.Get(), s->userId.Get()));
    EXPECT_EQ(Count("appStart"), 0);
    EXPECT_EQ(Count("deviceInfo"), 0) << "nothing about the device changed";
}

TEST_F(AnalyticsClientTest, PausesCountWholeSecondsAndResumingAfterTheTimeoutStartsANewSession)
{
    Ref<AnalyticsSession> s = Started();
    g_Now += 2500;
    s->OnPause();
    EXPECT_EQ(s->state, 2);
    EXPECT_EQ(Count("\"type\":\"appRunning\""), 1);
    EXPECT_EQ(Count("\"duration\":2"), 1) << "the half second is not carried";
    s->OnLevelLoaded(2);
    EXPECT_EQ(Count("zavel.sceneLoad"), 1) << "a level load while paused is still reported";

    g_Calls.clear();
    g_Now += 1000;
    s->OnResume();
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->header->sessionId, 1);
    EXPECT_EQ(Count("appStart"), 0);

    s->OnPause();
    g_Calls.clear();
    g_Now += 1'800'001;
    s->OnResume();
    EXPECT_EQ(s->header->sessionId, 2);
    EXPECT_EQ(s->runningSeconds, 0);
    EXPECT_EQ(Count("appStart"), 1);

    s->OnStop();
    EXPECT_EQ(s->state, 0);
    EXPECT_EQ(Count("StopHandler"), 1);
    EXPECT_EQ(s->ReportUserId(Str("u")), AnalyticsStatus::NotStarted);
}

TEST_F(AnalyticsClientTest, ReportsAreCheckedInOrderAndLimited)
{
    Ref<AnalyticsSession> s = Started();
    EXPECT_EQ(s->ReportUserId(Str("driver-7")), AnalyticsStatus::Success);
    EXPECT_EQ(s->ReportUserId(Str("driver-7")), AnalyticsStatus::Success);
    EXPECT_EQ(Count("custom_userid"), 1) << "the same id twice queues one event";
    EXPECT_EQ(s->ReportUserId(Str(std::string(101, 'u').c_str())), AnalyticsStatus::TooLong);
    EXPECT_EQ(s->ReportUserBirthYear(1990), AnalyticsStatus::Success);
    EXPECT_EQ(s->ReportUserBirthYear(1990), AnalyticsStatus::Success);
    EXPECT_EQ(Count("birth_year"), 1);

    // gc-visible: a local table of cases
    struct Case
    {
        const char* what;
        std::string name;
        Ref<JsonObject> parameters;
        AnalyticsStatus expected;
    };
    Ref<JsonObject> listValue = New<JsonObject>();
    listValue->Set(Str("list"), Ref<System::Object>(reinterpret_cast<System::Object*>(New<ZavelEngine::JsonArray>().Get())));
    Ref<JsonObject> nullValue = New<JsonObject>();
    nullValue->Set(Str(std::string(500, 'k').c_str()), Ref<System::Object>());
    const Case cases[] = {
        {"no name", "", Ref<JsonObject>(), AnalyticsStatus::InvalidArgument},
        {"101-character name", std::string(101, 'n'), Ref<JsonObject>(), AnalyticsStatus::TooLong},
        {"100-character name", std::string(100, 'n'), Ref<JsonObject>(), AnalyticsStatus::Success},
        {"11 parameters", "ride", Params(11, 1), AnalyticsStatus::TooManyParameters},
        // Ten keys "k0".."k9" (20 characters) and values of 48: 500 passes, 501 does not.
        {"500 characters", "ride", Params(10, 48), AnalyticsStatus::Success},
        {"501 characters", "ride", [] { Ref<JsonObject> p = Params(10, 48); p->Set(Str("k9"), Ref<System::Object>(reinterpret_cast<System::Object*>(Str(std::string(49, 'v').c_str()).Get()))); return p; }(),
         AnalyticsStatus::TooLong},
        {"a list value", "ride", listValue, AnalyticsStatus::InvalidArgument},
        {"a null value counts its key only", "ride", nullValue, AnalyticsStatus::Success},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->ReportCustomEvent(c.name.empty() ? StringRef() : Str(c.name.c_str()), c.parameters), c.expected) << c.what;

    // 3 events so far in this hour's window; 97 more fill it.
    for (int i = 0; i < 97; ++i)
        ASSERT_EQ(s->ReportCustomEvent(Str("tick"), Ref<JsonObject>()), AnalyticsStatus::Success) << i;
    EXPECT_EQ(s->ReportCustomEvent(Str("tick"), Ref<JsonObject>()), AnalyticsStatus::RateLimited);
    s->OnLevelLoaded(1);
    EXPECT_EQ(Count("zavel.sceneLoad"), 1) << "level loads are not rate limited";
    g_Now += 3'600'000;
    EXPECT_EQ(s->ReportCustomEvent(Str("tick"), Ref<JsonObject>()), AnalyticsStatus::Success) << "a new window";

    EXPECT_EQ(s->ReportTransaction(Str("cab"), 0.99, Str(""), StringRef(), StringRef()), AnalyticsStatus::InvalidArgument);
    EXPECT_EQ(s->ReportTransaction(Str("cab"), 0.99, Str(std::string(21, 'c').c_str()), StringRef(), StringRef()), AnalyticsStatus::TooLong);
    g_Calls.clear();
    EXPECT_EQ(s->ReportTransaction(Str("cab"), 0.99, Str("EUR"), StringRef(), StringRef()), AnalyticsStatus::Success);
    EXPECT_EQ(s->ReportTransaction(Str("cab"), 0.99, Str("EUR"), Str("r"), StringRef()), AnalyticsStatus::Success);
    EXPECT_EQ(Count("\"transactionid\":1"), 1);
    EXPECT_EQ(Count("\"transactionid\":2"), 1);
    EXPECT_EQ(Count("\"receipt\":{\"data\":\"r\"}"), 1);
    EXPECT_EQ(Count("receipt"), 1) << "no receipt map without a receipt or signature";
}

TEST_F(AnalyticsClientTest, PersistedValuesReadBackTheirKindsAndWriteOnlyOnChange)
{
    Ref<ICloudServiceAccess> cloud = Cloud();
    for (const char* unreadable : {"[1,2]", "not json", ""})
    {
        g_Files["values"] = unreadable;
        EXPECT_FALSE(PersistedValues::FromFile(cloud, Str("values"))->Has(Str("a"))) << unreadable;
    }
    g_Files["values"] = "{\"n\":5000000000,\"d\":1.5,\"s\":\"x\"}";
    Ref<PersistedValues> v = PersistedValues::FromFile(cloud, Str("values"));
    EXPECT_EQ(v->GetInt64(Str("n"), 0), 5000000000LL);
    EXPECT_EQ(v->GetInt64(Str("d"), -1), -1) << "a double is not an int64";
    EXPECT_EQ(v->GetInt32(Str("s"), 7), 7);
    EXPECT_THROW(v->GetInt32(Str("n"), 0), ManagedException) << "out of the int32 range";

    g_Saves = 0;
    v->Set(Str("s"), Ref<System::Object>(reinterpret_cast<System::Object*>(Str("x").Get())), true);
    EXPECT_EQ(g_Saves, 0) << "the same value writes nothing";
    Ref<JsonObject> two = New<JsonObject>();
    two->Set(Str("s"), Ref<System::Object>(reinterpret_cast<System::Object*>(Str("x").Get())));
    two->Set(Str("t"), Ref<System::Object>(reinterpret_cast<System::Object*>(Str("y").Get())));
    v->SetValues(two, true);
    EXPECT_EQ(g_Saves, 1);
    EXPECT_EQ(PersistedValues::FromFile(cloud, Str("values"))->GetInt64(Str("n"), 0), 5000000000LL) << "kept as a 64-bit integer";
}

TEST_F(AnalyticsClientTest, ConfigurationTextOverridesOnlyWhatItCarries)
{
    struct Case
    {
        const char* text;
        bool applied;
        bool enabled;
        int32_t timeoutMs;
    } cases[] = {
        {"", false, true, 1800000},
        {"[1]", true, true, 1800000},
        {"{\"other\":{}}", true, true, 1800000},
        {"{\"analytics\":{\"session\":{\"timeout_seconds\":0}}}", true, true, 1800000},
        {"{\"analytics\":{\"session\":{\"timeout_seconds\":60}}}", true, true, 60000},
        // A downloaded value too large for milliseconds wraps instead of overflowing.
        {"{\"analytics\":{\"session\":{\"timeout_seconds\":3000000}}}", true, true, -1294967296},
        {"{\"analytics\":{\"session\":{\"timeout_seconds\":-3000000}}}", true, true, 1294967296},
        {"{\"analytics\":{\"allowed_app_versions\":[\"1.0\"]}}", true, false, 1800000},
        {"{\"analytics\":{\"allowed_app_versions\":[\"1.0\",\"1.1\"]}}", true, true, 1800000},
        {"{\"analytics\":{\"allowed_app_versions\":[]}}", true, true, 1800000},
        {"{\"analytics\":{\"enabled\":false}}", true, false, 1800000},
        // A number beyond 32 bits is refused; what was applied before it stays.
        {"{\"analytics\":{\"enabled\":false,\"session\":{\"timeout_seconds\":4294967296}}}", false, false, 1800000},
    };
    for (const Case& c : cases)
    {
        Ref<AnalyticsConfig> config = AnalyticsConfig::Create(Platform(), StringRef(), StringRef());
        EXPECT_EQ(config->ApplyText(Str(c.text)), c.applied) << c.text;
        EXPECT_EQ(config->enabled, c.enabled) << c.text;
        EXPECT_EQ(config->sessionTimeoutMs, c.timeoutMs) << c.text;
    }
    EXPECT_EQ(m_Log.Count("Analytics configuration refused: Value of 'timeout_seconds' was either too large"), 1);
}

TEST_F(AnalyticsClientTest, TheClientStartsOnlyWhereAndWhenAnalyticsRuns)
{
    // The load-time list reaches the start entry by its name.
    EXPECT_NE(FindMethod(ClassOf<AnalyticsClient>(), "RunOnLoad", 0), nullptr);
    // No settings object: analytics is off and no session is made.
    EXPECT_EQ(AnalyticsClient::Initialize(Str("project")), AnalyticsStatus::Disabled);
    EXPECT_EQ(AnalyticsClient::ReportCustomEvent(Str("ride"), Ref<JsonObject>()), AnalyticsStatus::NotStarted);

    g_Platform = 24;
    AnalyticsClient::SetPlatformForTests(Platform());
    EXPECT_EQ(AnalyticsClient::StartSession(Str("project"), Cloud(), StringRef(), StringRef()), AnalyticsStatus::PlatformNotSupported);
    EXPECT_EQ(AnalyticsClient::ReportUserGender(1), AnalyticsStatus::PlatformNotSupported);

    AnalyticsClient::ResetForTests();
    g_Platform = 8;
    AnalyticsClient::SetPlatformForTests(Platform());
    EXPECT_EQ(AnalyticsClient::StartSession(Str("project"), Cloud(), Str("http://127.0.0.1:1/cfg"), StringRef()), AnalyticsStatus::Success);
    EXPECT_EQ(Count("Download:http://127.0.0.1:1/cfg/project/"), 1) << "a given configuration URL replaces the built-in one";
    EXPECT_EQ(AnalyticsClient::ReportUserGender(1), AnalyticsStatus::Success);
    EXPECT_EQ(Count("\"sex\":\"F\""), 1);
}

TEST_F(AnalyticsClientTest, TheHiddenWatcherTellsTheSessionAboutPausesQuitAndLevels)
{
    AnalyticsClient::SetPlatformForTests(Platform());
    ASSERT_EQ(AnalyticsClient::StartSession(Str("project"), Cloud(), StringRef(), StringRef()), AnalyticsStatus::Success);
    Ref<ZavelEngine::GameObject> host = ZavelEngine::GameObject::Find(Str("AnalyticsLifecycleWatcher"));
    ASSERT_NE(host.Get(), nullptr);
    Ref<AnalyticsLifecycleWatcher> watcher = host->GetComponent<AnalyticsLifecycleWatcher>();
    ASSERT_NE(watcher.Get(), nullptr);
    Ref<AnalyticsSession> session = AnalyticsClient::GetSession().TryAs<AnalyticsSession>();
    ASSERT_NE(session.Get(), nullptr);

    g_Calls.clear();
    watcher->OnLevelWasLoaded(4);
    EXPECT_EQ(Count("\"level\":4"), 1);
    watcher->OnApplicationPause(true);
    EXPECT_EQ(session->state, 2);
    watcher->OnApplicationPause(false);
    EXPECT_EQ(session->state, 1);
    watcher->OnApplicationQuit();
    EXPECT_EQ(session->state, 0);
    EXPECT_EQ(Count("StopDispatcher"), 1);
}
