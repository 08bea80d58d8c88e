// Application services: log-message handlers, facts, the external-call text, preferences, and
// the global random generator behind them.
#include <thread>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Tests/DiagnosticsTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Core/Utilities/EngineRandom.h"
#include "Runtime/Core/Utilities/PersistentDataFolder.h"
#include "Runtime/Loading/AdvertisingIdRequests.h"
#include "Platform/Services/AdvertisingIdentifier.h"
#include "Runtime/EngineServices/Bindings/SystemBindings.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/EngineServices/Screen/DeviceFacts.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Scripting/Bindings/ApplicationBindings.h"

using namespace Vantix;
using namespace ZavelEngine;

namespace
{
struct Heard
{
    std::vector<std::string> messages;
    std::vector<int32_t> types;
};
// File-wide because Hear is a plain function without a fixture to write to; SetUp replaces it with
// an empty record.
Heard s_Heard;

void Hear(StringRef message, StringRef, ZavelEngine::LogType type)
{
    s_Heard.messages.push_back(message->ToUTF8());
    s_Heard.types.push_back(static_cast<int32_t>(type));
}

Ref<System::Object> Obj(RtObject* o) { return Ref<System::Object>(reinterpret_cast<System::Object*>(o)); }

// Fills a managed array in list order, so a braced list can stand where managed code would pass
// object[]. An empty list gives an array of length 0.
ArrayRef<Ref<System::Object>> Objects(std::initializer_list<Ref<System::Object>> values)
{
    auto a = System::Array<Ref<System::Object>>::New(static_cast<int64_t>(values.size()));
    int32_t i = 0;
    for (const auto& v : values)
        (*a)[i++] = v;
    return a;
}

// The engine's log callback flag outlives a test, so it is switched off both before and after each
// one.
class ApplicationTest : public DiagnosticsTest
{
protected:
    void SetUp() override
    {
        DiagnosticsTest::SetUp();
        s_Heard = Heard();
        SetApplicationLogCallbackDefined(false);
    }
    void TearDown() override
    {
        SetApplicationLogCallbackDefined(false);
        DiagnosticsTest::TearDown();
    }
};
} // namespace

TEST_F(ApplicationTest, HandlersHearMainThreadMessagesInOrderOfAddition)
{
    auto handler = LogMessageCallback::From(&Hear);
    EXPECT_FALSE(IsApplicationLogCallbackDefined());
    Application::AddLogMessageHandler(handler);
    Application::AddLogMessageHandler(handler); // added twice: called twice
    EXPECT_TRUE(IsApplicationLogCallbackDefined());

    Application::CallLogCallback(Str("on main"), Str(""), ZavelEngine::LogType::Warning, true);
    // The false flag marks a message from another thread, which the handlers must not get: two
    // calls in total, both from "on main".
    Application::CallLogCallback(Str("on worker"), Str(""), ZavelEngine::LogType::Log, false);
    EXPECT_EQ(s_Heard.messages, (std::vector<std::string>{"on main", "on main"}));
    EXPECT_EQ(s_Heard.types, (std::vector<int32_t>{2, 2}));

    Application::RemoveLogMessageHandler(handler);
    Application::RemoveLogMessageHandler(handler);
    Application::CallLogCallback(Str("after removal"), Str(""), ZavelEngine::LogType::Log, true);
    EXPECT_EQ(s_Heard.messages.size(), 2u);
    EXPECT_TRUE(IsApplicationLogCallbackDefined()); // removal never switches the engine's callback off
}

// Switching on twice and off once must end in off. If the callback were listed twice, one entry
// would be left and the check after the first off would still see it.
TEST_F(ApplicationTest, EngineLogCallbackIsListedOnce)
{
    SetApplicationLogCallbackDefined(true);
    SetApplicationLogCallbackDefined(true);
    EXPECT_TRUE(IsApplicationLogCallbackDefined());
    SetApplicationLogCallbackDefined(false);
    EXPECT_FALSE(IsApplicationLogCallbackDefined());
    SetApplicationLogCallbackDefined(false); // absent: nothing happens
    EXPECT_FALSE(IsApplicationLogCallbackDefined());
}

TEST_F(ApplicationTest, FactsComeFromTheEngine)
{
    EXPECT_EQ(Application::get_platform(), 8);
    EXPECT_FALSE(Application::get_isEditor());
    EXPECT_FALSE(Application::get_isWebPlayer());
    EXPECT_EQ(Application::get_zavelVersion()->ToUTF8(), "5.3.4f1");
    EXPECT_EQ(Application::get_persistentDataPath()->ToUTF8(), GetPersistentDataFolder());
    EXPECT_EQ(Application::get_cloudProjectId()->ToUTF8(), ""); // no player settings loaded
}

// The callbacks have run by the time the last request returns, since the list is complete without
// a frame step. The throwing request sits between good ones to show that its exception is logged
// once and neither stops the next answer nor leaves a request pending.
TEST_F(ApplicationTest, AdvertisingIdentifierAnswersEachRequestOnceAndSurvivesAThrowingCallback)
{
    SetAdvertisingAnswerForTests("6D92078A-8246-4BA4-AE5B-76104861E7DC", true);
    ListRef<StringRef> calls = New<List<StringRef>>();
    auto record = [calls](const char* who) {
        return AdvertisingIdentifierCallback::From([calls, who](StringRef id, bool tracking, StringRef error) {
            calls->Add(Format("{0}:{1}:{2}:{3}", Str(who), id, tracking ? Str("on") : Str("off"), error));
        });
    };
    EXPECT_TRUE(Application::RequestAdvertisingIdentifierAsync(record("first")));
    EXPECT_TRUE(Application::RequestAdvertisingIdentifierAsync(record("second")));
    auto throwing = AdvertisingIdentifierCallback::From([](StringRef, bool, StringRef) {
        Vantix::Throw<System::InvalidOperationException>("callback broke");
    });
    EXPECT_TRUE(Application::RequestAdvertisingIdentifierAsync(throwing));
    EXPECT_TRUE(Application::RequestAdvertisingIdentifierAsync(record("third")));
    ASSERT_EQ(calls->Count(), 3);
    EXPECT_EQ((*calls)[0]->ToUTF8(), "first:6D92078A-8246-4BA4-AE5B-76104861E7DC:on:");
    EXPECT_EQ((*calls)[1]->ToUTF8(), "second:6D92078A-8246-4BA4-AE5B-76104861E7DC:on:");
    EXPECT_EQ((*calls)[2]->ToUTF8(), "third:6D92078A-8246-4BA4-AE5B-76104861E7DC:on:");
    EXPECT_EQ(CountContaining("callback broke"), 1);
    EXPECT_EQ(GetAdvertisingIdRequestManager().GetPendingCount(), 0u);
    ResetAdvertisingAnswerForTests();
}

TEST_F(ApplicationTest, ScreenQualityAndSystemFactsComeFromTheEngine)
{
    RegisterSystemBindingsInternalCalls();
    CreateScreenManager();
    SetMainScreenSize(640, 1136);
    EXPECT_EQ(Screen::get_width(), 640);
    EXPECT_EQ(Screen::get_height(), 1136);
    EXPECT_EQ(Screen::get_dpi(), GetDeviceFacts().screenDpi);
    EXPECT_FALSE(Screen::get_fullScreen());
    Screen::set_fullScreen(true);
    EXPECT_EQ(GetScreenManager().GetRequestedFullScreen(), 1);
    DestroyScreenManager();
    ResetIPhoneScreenState();

    EXPECT_EQ(QualitySettings::get_pixelLightCount(), 0); // no quality settings loaded
    EXPECT_EQ(QualitySettings::get_activeColorSpace(), -1);
    EXPECT_EQ(SystemInfo::get_deviceType(), 1);
    EXPECT_EQ(SystemInfo::get_operatingSystem()->ToUTF8(), GetOperatingSystemString());
    EXPECT_EQ(SystemInfo::get_deviceModel()->ToUTF8(), GetDeviceModel());
    EXPECT_GT(SystemInfo::get_systemMemorySize(), 0);
    try
    {
        // EXPECT_THROW would see just the C++ type ManagedException, while the managed class is
        // what counts here, hence the catch. The failure line is reached only when no exception
        // came.
        SystemInfo::SupportsRenderTextureFormat(22);
        ADD_FAILURE() << "an unknown format answered";
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::ArgumentException>());
    }
}

TEST_F(ApplicationTest, ExternalCallTextQuotesEscapesAndLists)
{
    // The number stays bare, the string is quoted and its inner quote escaped: 1 and a"b give f(1,
    // "a\"b"); in the log.
    Application::ExternalCall(Str("f"), Objects({Obj(Box<int32_t>(1)), Str("a\"b")}));
    // A missing semicolon is added, an existing one is not doubled and empty text stays empty:
    // go() becomes go(); while stop(); is unchanged.
    Application::ExternalEval(Str("go()"));
    Application::ExternalEval(Str("stop();"));
    Application::ExternalEval(Str(""));
    std::vector<std::string> calls;
    for (const LoggedMessage& m : Logged())
        calls.push_back(m.message);
    EXPECT_EQ(calls, (std::vector<std::string>{"External Call: f(1, \"a\\\"b\");", "External Call: go();", "External Call: stop();",
                                               "External Call: "}));
    EXPECT_THROW(Application::BuildExternalCallText(Str("f"), nullptr), ManagedException);

    // The generic List and ArrayList are separate classes, so both are tried. The null entry must
    // come out as the word null and not be skipped.
    auto list = New<System::Collections::Generic::List<Ref<System::Object>>>();
    list->Add(Str("x"));
    list->Add(nullptr);
    auto arrayList = New<System::Collections::ArrayList>();
    arrayList->Add(Obj(Box<int32_t>(3)));
    // gc-visible: a local table of cases
    const struct
    {
        Ref<System::Object> value;
        const char* text;
    } cases[] = {
        {nullptr, "null"},
        {Str("line\nbreak\\"), "\"line\\nbreak\\\\\""},
        {Str("a\r\u2028b"), "\"a\\rb\""},
        {Obj(Box<int32_t>(-7)), "-7"},
        {Obj(Box<uint8_t>(200)), "200"},
        {Obj(Box<float>(1.5f)), "1.5"},
        {Obj(Box<double>(0.25)), "0.25"},
        {Obj(Box<int64_t>(5)), "\"5\""}, // 64-bit integers go as text
        {Obj(Box<char16_t>(u'"')), "\"\\\"\""},
        {Obj(Box<char16_t>(u'q')), "\"q\""},
        {Objects({Obj(Box<int32_t>(1)), Str("two")}), "new Array(1, \"two\")"},
        {list, "new Array(\"x\", null)"},
        {arrayList, "new Array(3)"},
        {Obj(Box<bool>(true)), "\"True\""},
    };
    // Some rows are easy to misread: a carriage return is written as a backslash and r while
    // U+2028 vanishes, a bool becomes the quoted text "True", and arrays become new Array(...)
    // with the same rules for their elements.
    for (const auto& c : cases)
        EXPECT_EQ(Application::ObjectToScriptText(c.value)->ToUTF8(), c.text) << c.text;
}

namespace
{
int32_t s_TrySetResult = 1;
int32_t s_StoredValue = 0;
// Ignores the key and keeps a value only when s_TrySetResult is nonzero, so s_StoredValue shows
// the last accepted write.
int32_t FakeTrySetInt(RtObject*, int32_t value)
{
    if (s_TrySetResult != 0)
        s_StoredValue = value;
    return s_TrySetResult;
}
} // namespace

TEST_F(ApplicationTest, RefusedPreferenceRaisesAndStoresNothing)
{
    // Binds the fake under the name the managed PlayerPrefs calls, so SetInt lands in it and not
    // in a real store.
    Vantix::AddInternalCall("ZavelEngine.PlayerPrefs::TrySetInt", reinterpret_cast<const void*>(&FakeTrySetInt));
    s_StoredValue = 0;
    s_TrySetResult = 1;
    PlayerPrefs::SetInt(Str("fares"), 12);
    EXPECT_EQ(s_StoredValue, 12);
    // From here writes are refused: SetInt with 99 must turn the 0 into a PreferencesException,
    // and the stored value stays 12 from the accepted call.
    s_TrySetResult = 0;
    try
    {
        PlayerPrefs::SetInt(Str("fares"), 99);
        ADD_FAILURE() << "no exception";
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<PreferencesException>());
    }
    EXPECT_EQ(s_StoredValue, 12);
}

// ---- the global random generator ------------------------------------------------------------
namespace
{
// The generator has one global state, so it is saved before a test reseeds it and put back
// afterwards; other tests then see an undisturbed sequence.
class RandomTest : public DiagnosticsTest
{
protected:
    void SetUp() override
    {
        DiagnosticsTest::SetUp();
        m_Saved = GetEngineRandomState();
    }
    void TearDown() override
    {
        GetEngineRandomState() = m_Saved;
        DiagnosticsTest::TearDown();
    }
    EngineRandomState m_Saved{};
};
} // namespace

TEST_F(RandomTest, SequenceMatchesTheReferenceGenerator)
{
    // From a separate xorshift-128 script, seeded with 12345 the way the program seeds.
    SeedEngineRandom(12345);
    // The values depend on the order of the draws: the two ranged draws continue from the state
    // these three words leave, so an added or removed draw changes what follows.
    EXPECT_EQ(EngineRandomNext(), 0x294b1decu);
    EXPECT_EQ(EngineRandomNext(), 0xdaf324ccu);
    EXPECT_EQ(EngineRandomNext(), 0x2144297fu);
    EXPECT_EQ(EngineRandomRangeInt(-5, 7), 5);
    EXPECT_EQ(EngineRandomRangeInt(10, 0), 1);
}

TEST_F(RandomTest, BothEndsOfTheFloatRangeAreReachable)
{
    // x = 0 gives t = 0, so the next word is w ^ (w >> 19).
    GetEngineRandomState() = {0, 0, 0, 0x7FFFF0u};
    // 0x7FFFF0 >> 19 is 15, and 0x7FFFF0 ^ 15 is 0x7FFFFF, that is 23 set bits, which must map to
    // exactly 1.0.
    EXPECT_EQ(EngineRandomValue(), 1.0f);
    GetEngineRandomState() = {0, 0, 0, 0};
    EXPECT_EQ(EngineRandomValue(), 0.0f);
    GetEngineRandomState() = {0, 0, 0, 0};
    // The float range runs backwards: a value of 0 gives the second bound, 10, and a value of 1
    // gives the first, 0.
    EXPECT_EQ(EngineRandomRange(0.0f, 10.0f), 10.0f);
    GetEngineRandomState() = {0, 0, 0, 0x7FFFF0u};
    EXPECT_EQ(EngineRandomRange(0.0f, 10.0f), 0.0f);
}

TEST_F(RandomTest, IntegerRangesKeepTheirBounds)
{
    SeedEngineRandom(7);
    const EngineRandomState before = GetEngineRandomState();
    EXPECT_EQ(EngineRandomRangeInt(5, 5), 5);
    EXPECT_EQ(GetEngineRandomState().w, before.w); // equal bounds do not step
    for (int i = 0; i < 200; ++i)
    {
        // With reversed bounds the second one is still the excluded end: results run from 10 down
        // to 1 and never reach 0.
        const int32_t down = EngineRandomRangeInt(10, 0);
        EXPECT_TRUE(down >= 1 && down <= 10) << down;
        const int32_t up = EngineRandomRangeInt(-3, 3);
        EXPECT_TRUE(up >= -3 && up < 3) << up;
        // INT32_MAX - INT32_MIN is 4294967295, which a signed 32-bit difference cannot hold; the
        // excluded upper bound must still never come up.
        const int32_t wide = EngineRandomRangeInt(INT32_MIN, INT32_MAX); // no overflow across the full range
        EXPECT_LT(wide, INT32_MAX);
    }
}
