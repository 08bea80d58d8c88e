// The analytics front end over the SDK bridge's stand-in: what reaches the SDK and the secondary
// backend with the flag on and off, default parameters from marked members, null and repeated
// parameters, and the option set chosen by bundle identifier.
#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Services/Analytics.h"
#include "Game/Services/AnalyticsDispatcher.h"
#include "Game/Tests/GameTestSupport.h"
#include "Platform/Services/AnalyticsBridge.h"
#include "Platform/Services/ResidentMemory.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace AnalyticsTest
{
// One line per event that reached the secondary backend, such as "ride a=1 b=2". It is global, so
// SetUp has to clear it or a test would see the events of the one before.
std::vector<std::string> s_Secondary;

// The dispatcher is given this class only by its type name, in the settings JSON of SetUp.
// Renaming it or its namespace means changing that string and the VANTIX_DEFINE below too.
struct Recorder : System::Object
{
    VANTIX_OBJECT(Recorder);
    VANTIX_IMPLEMENTS(Game::IAnalyticsBackend);
    void Attach(Vantix::Ref<Game::AnalyticsDispatcher>, Game::BackendSettings) {}
    void LogEvent(Vantix::StringRef name, Game::EventParameters parameters)
    {
        std::string line = name->ToUTF8();
        // Pairs are written in the dictionary's own order, and the expected lines of the tests
        // depend on it. Values are objects, so Format turns numbers and strings alike into text.
        for (auto kv : *parameters)
            line += " " + kv.key->ToUTF8() + "=" + Vantix::Format("{0}", kv.value)->ToUTF8();
        s_Secondary.push_back(line);
    }
    void SessionStarted() {}
    void SessionEnded(int32_t) {}
    void NotifyA() {}
    void NotifyB() {}
};

struct Totals : System::Object
{
    VANTIX_OBJECT(Totals);
    // The attribute's name becomes the parameter's name, not the field's: this member is sent as
    // player_taxis=3.
    VANTIX_FIELD(int32_t, taxis, Vantix::Attr<Game::AnalyticsParameterAttribute>("player_taxis")) = 3;
    // Carries no attribute, so it must not be sent; the exact comparisons in the tests would fail
    // on an extra pair.
    VANTIX_FIELD(int32_t, unmarked) = 9;
};
} // namespace AnalyticsTest
VANTIX_DEFINE(AnalyticsTest::Recorder, System::Object, "Assembly-CSharp.dll", "AnalyticsTest", "Recorder", Vantix::kTypePublic) {}
VANTIX_DEFINE(AnalyticsTest::Totals, System::Object, "Assembly-CSharp.dll", "AnalyticsTest", "Totals", Vantix::kTypePublic) {}

using namespace Game;
using Vantix::Ref;

namespace
{
Ref<System::Object> Text(const char* s)
{
    return Ref<System::Object>(Vantix::Str(s).Get());
}
Ref<System::Object> Int(int32_t v)
{
    return Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(v)));
}
// Builds the flat name, value, name, value list that LogEvent takes. A nullptr in the braces
// becomes a null element, which the "tip" event uses.
Vantix::ArrayRef<Ref<System::Object>> Array(std::initializer_list<Ref<System::Object>> items)
{
    auto a = System::Array<Ref<System::Object>>::New(static_cast<int32_t>(items.size()));
    int32_t i = 0;
    for (const Ref<System::Object>& o : items)
        (*a)[i++] = o;
    return a;
}
// Writes an SDK event in the same form as Recorder's lines, so both sides can be compared as text.
// An index past the recorded events throws from at() instead of reading beyond the list.
std::string Event(size_t i)
{
    const auto& e = AnalyticsSdkCalls().events.at(i);
    std::string line = e.first;
    for (const auto& [k, v] : e.second)
        line += " " + k + "=" + v;
    return line;
}

class AnalyticsFrontTest : public GameTest::GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // Registered before the dispatcher is created, as its settings refer to Recorder by name.
        Vantix::RegisterManagedClass<AnalyticsTest::Recorder>();
        Vantix::RegisterManagedClass<AnalyticsTest::Totals>();
        ResetAnalyticsBridgeForTests();
        AnalyticsTest::s_Secondary.clear();
        AnalyticsConfiguration c;
        // Differs from the test identifier, so the release options are the ones expected.
        c.runningBundleId = "com.zavel.taxi";
        c.testBundleId = "com.zavel.taxi.test";
        c.test.appId = "test-app";
        c.release.appId = "release-app";
        AnalyticsSetConfiguration(c);
        Singleton<AnalyticsDispatcher>::Create(Vantix::Json::Deserialize<Ref<AnalyticsSettings>>(
            R"({"backends": [{"typeName": "AnalyticsTest.Recorder"}]})"));
    }
    void TearDown() override
    {
        ResetAnalyticsBridgeForTests();
        GameFixture::TearDown();
    }
};
} // namespace

TEST_F(AnalyticsFrontTest, EventsReachBothBackendsWithDefaultsOnlyOnThePrimary)
{
    // Creating the front end with the flag on also configures the SDK: the options are checked
    // before anything is logged.
    Ref<Analytics> analytics = Singleton<Analytics>::Create(true);
    EXPECT_EQ(AnalyticsSdkCalls().options.appId, "release-app");
    EXPECT_EQ(AnalyticsSdkCalls().options.bundleId, "com.zavel.taxi");

    analytics->SetDefaultParameters(Vantix::New<AnalyticsTest::Totals>());
    analytics->LogEvent(Vantix::Str("ride"), Array({Text("a"), Int(1), Text("b"), Int(2)}));
    analytics->LogEvent(Vantix::Str("start"));
    ASSERT_EQ(AnalyticsSdkCalls().events.size(), 2u);
    EXPECT_EQ(Event(0), "ride a=1 b=2 player_taxis=3");
    EXPECT_EQ(Event(1), "start player_taxis=3");
    EXPECT_EQ(AnalyticsTest::s_Secondary, (std::vector<std::string>{"ride a=1 b=2", "start"}));

    // A null element drops the primary event; the secondary copy leaves that pair out.
    analytics->LogEvent(Vantix::Str("tip"), Array({Text("a"), nullptr, Text("c"), Int(4)}));
    // Still two events, so the next one to arrive, "dup", has index 2.
    EXPECT_EQ(AnalyticsSdkCalls().events.size(), 2u);
    EXPECT_EQ(AnalyticsTest::s_Secondary.back(), "tip c=4");
    // A repeated name never throws into the game: the secondary copy keeps the first value.
    EXPECT_NO_THROW(analytics->LogEvent(Vantix::Str("dup"), Array({Text("a"), Int(1), Text("a"), Int(2)})));
    EXPECT_EQ(AnalyticsTest::s_Secondary.back(), "dup a=1");
    // The primary event keeps both pairs of the repeated name, and the defaults follow the event's
    // own parameters.
    EXPECT_EQ(Event(2), "dup a=1 a=2 player_taxis=3");

    // "lonely" has no value after it, so only the tier pair becomes a property.
    Analytics::SetUserProperties(Array({Text("tier"), Int(2), Text("lonely")}));
    Analytics::SetUserProperties(Ref<System::Object>(Vantix::New<AnalyticsTest::Totals>().Get()));
    EXPECT_EQ(AnalyticsSdkCalls().userProperties,
              (std::vector<std::pair<std::string, std::string>>{{"tier", "2"}, {"player_taxis", "3"}}));
    // An object without marked members gives an empty array, not null.
    EXPECT_EQ(Analytics::ToParameterArray(Ref<System::Object>(Vantix::New<AnalyticsTest::Recorder>().Get()))->Length(), 0);
    Analytics::SetUserId(Vantix::Str("user-1"));
    EXPECT_EQ(AnalyticsSdkCalls().userId, "user-1");
}

TEST_F(AnalyticsFrontTest, DisabledSendsNothingAndTheTestBuildGetsTheTestSet)
{
    Ref<Analytics> analytics = Singleton<Analytics>::Create(false);
    analytics->LogEvent(Vantix::Str("ride"), Array({Text("a"), Int(1)}));
    Analytics::SetUserId(Vantix::Str("user-1"));
    EXPECT_FALSE(AnalyticsSdkCalls().configured);
    EXPECT_TRUE(AnalyticsSdkCalls().events.empty());
    EXPECT_TRUE(AnalyticsTest::s_Secondary.empty());

    AnalyticsConfiguration c;
    // Both identifiers are equal here, which selects the test options.
    c.runningBundleId = c.testBundleId = "com.zavel.taxi.test";
    c.test.appId = "test-app";
    AnalyticsSetConfiguration(c);
    // Called directly, because the front end above was created with the flag off and left the SDK
    // unconfigured.
    AnalyticsConfigure(1, "user-2");
    EXPECT_EQ(AnalyticsSdkCalls().options.appId, "test-app");
    EXPECT_EQ(AnalyticsSdkCalls().userId, "user-2");
}

TEST(ResidentMemoryTest, GrowsWhenMemoryIsTouched)
{
    const int64_t before = GetResidentMemoryBytes();
    ASSERT_GT(before, 0);
    std::vector<char> block(64 << 20, 1); // touched: resident
    // Asks for half of the 64 MiB block, which leaves room for pages the process gives back or
    // reuses meanwhile.
    EXPECT_GE(GetResidentMemoryBytes(), before + (32 << 20));
    EXPECT_EQ(block[12345], 1);
}
