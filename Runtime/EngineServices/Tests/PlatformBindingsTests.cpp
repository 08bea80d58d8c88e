#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "Platform/Services/GameCenterService.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Services/NotificationService.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/EngineServices/Platform/Notifications.h"
#include "Runtime/Scripting/ScriptingApi.h"

// Declared at global scope, outside the namespaces below, because a declaration inside one of them
// would name a different function.
void RegisterPlatformNotificationInternalCalls();
void RegisterAndroidBridgeInternalCalls();
void RegisterGameCenterInternalCalls();

// Stand-ins of the managed wrapper classes with the layout the calls read: the handle first.
namespace BindingStandIns
{
// Has just the handle field, as its first one. HandleOf and the native calls find it by position,
// so a field placed before it would break both.
struct LocalNotification : System::Object
{
    VANTIX_OBJECT(LocalNotification);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate);
};
struct RemoteNotification : System::Object
{
    VANTIX_OBJECT(RemoteNotification);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate);
};
// The field has another name here, but it sits at the same position, so HandleOf works for this
// class as well.
struct GcLeaderboard : System::Object
{
    VANTIX_OBJECT(GcLeaderboard);
    VANTIX_FIELD(void*, m_InternalLeaderboard, Vantix::kFieldPrivate);
};
}
VANTIX_DEFINE(BindingStandIns::LocalNotification, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "LocalNotification", Vantix::kTypePublic) {}
VANTIX_DEFINE(BindingStandIns::RemoteNotification, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "RemoteNotification", Vantix::kTypePublic) {}
VANTIX_DEFINE(BindingStandIns::GcLeaderboard, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter", "GcLeaderboard", Vantix::kTypePublic) {}

using namespace Vantix;

namespace
{
// The names the managed classes resolve, written out from their declarations.
const char* const kNotificationNames[] = {
    "LocalNotification::InitWrapper", "LocalNotification::Destroy", "LocalNotification::GetFireDate",
    "LocalNotification::SetFireDate", "LocalNotification::get_timeZone", "LocalNotification::set_timeZone",
    "LocalNotification::get_repeatInterval", "LocalNotification::set_repeatInterval",
    "LocalNotification::get_repeatCalendar", "LocalNotification::set_repeatCalendar",
    "LocalNotification::get_alertBody", "LocalNotification::set_alertBody", "LocalNotification::get_alertAction",
    "LocalNotification::set_alertAction", "LocalNotification::get_hasAction", "LocalNotification::set_hasAction",
    "LocalNotification::get_alertLaunchImage", "LocalNotification::set_alertLaunchImage",
    "LocalNotification::get_applicationIconBadgeNumber", "LocalNotification::set_applicationIconBadgeNumber",
    "LocalNotification::get_soundName", "LocalNotification::set_soundName", "LocalNotification::get_defaultSoundName",
    "LocalNotification::get_userInfo", "LocalNotification::set_userInfo",
    "RemoteNotification::get_alertBody", "RemoteNotification::get_hasAction",
    "RemoteNotification::get_applicationIconBadgeNumber", "RemoteNotification::get_soundName",
    "RemoteNotification::get_userInfo", "RemoteNotification::Destroy",
    "NotificationServices::get_localNotificationCount", "NotificationServices::GetLocalNotification",
    "NotificationServices::get_remoteNotificationCount", "NotificationServices::GetRemoteNotification",
    "NotificationServices::ClearLocalNotifications", "NotificationServices::ClearRemoteNotifications",
    "NotificationServices::ScheduleLocalNotification", "NotificationServices::PresentLocalNotificationNow",
    "NotificationServices::CancelLocalNotification", "NotificationServices::CancelAllLocalNotifications",
    "NotificationServices::get_scheduledLocalNotifications", "NotificationServices::RegisterForNotifications",
    "NotificationServices::UnregisterForRemoteNotifications", "NotificationServices::get_deviceToken",
    "NotificationServices::get_registrationError", "Device::get_generation", "ADBannerView::Native_DestroyBanner",
    "ADInterstitialAd::Native_DestroyInterstitial",
};
// Bare method names; the test adds the class prefix. The two AndroidJNIHelper functions belong to
// another class and are added separately.
const char* const kJniNames[] = {
    "FindClass", "FromReflectedMethod", "ExceptionOccurred", "ExceptionClear", "NewGlobalRef", "DeleteGlobalRef",
    "DeleteLocalRef", "GetObjectClass", "GetMethodID", "GetStaticMethodID", "NewStringUTF", "GetStringUTFChars",
    "CallStringMethod", "CallObjectMethod", "CallIntMethod", "CallBooleanMethod", "CallShortMethod", "CallByteMethod",
    "CallCharMethod", "CallFloatMethod", "CallDoubleMethod", "CallLongMethod", "CallVoidMethod",
    "CallStaticStringMethod", "CallStaticObjectMethod", "CallStaticIntMethod", "CallStaticBooleanMethod",
    "CallStaticShortMethod", "CallStaticByteMethod", "CallStaticCharMethod", "CallStaticFloatMethod",
    "CallStaticDoubleMethod", "CallStaticLongMethod", "ToBooleanArray", "ToByteArray", "ToCharArray", "ToShortArray",
    "ToIntArray", "ToLongArray", "ToFloatArray", "ToDoubleArray", "ToObjectArray", "FromBooleanArray", "FromByteArray",
    "FromCharArray", "FromShortArray", "FromIntArray", "FromLongArray", "FromFloatArray", "FromDoubleArray",
    "GetArrayLength", "NewObjectArray", "GetObjectArrayElement", "SetObjectArrayElement",
};
const char* const kGameCenterNames[] = {
    "GameCenterPlatform::Internal_Authenticate", "GameCenterPlatform::Internal_Authenticated",
    "GameCenterPlatform::Internal_UserName", "GameCenterPlatform::Internal_UserID",
    "GameCenterPlatform::Internal_Underage", "GameCenterPlatform::Internal_UserImage",
    "GameCenterPlatform::Internal_LoadFriends", "GameCenterPlatform::Internal_LoadAchievementDescriptions",
    "GameCenterPlatform::Internal_LoadAchievements", "GameCenterPlatform::Internal_ReportProgress",
    "GameCenterPlatform::Internal_ReportScore", "GameCenterPlatform::Internal_LoadScores",
    "GameCenterPlatform::Internal_ShowAchievementsUI", "GameCenterPlatform::Internal_ShowLeaderboardUI",
    "GameCenterPlatform::Internal_LoadUsers", "GameCenterPlatform::Internal_ResetAllAchievements",
    "GameCenterPlatform::Internal_ShowDefaultAchievementBanner", "GameCenterPlatform::Internal_ShowSpecificLeaderboardUI",
    "GcLeaderboard::Internal_LoadScores", "GcLeaderboard::Internal_LoadScoresWithUsers", "GcLeaderboard::Loading",
    "GcLeaderboard::Dispose",
};

// Calls in the order they arrived. The list is shared by all tests, so SetUp clears it.
std::vector<std::string> g_Calls;
// Turns a call into one comparable string: the method name, followed by a space and the integer if
// there is one, as in "FriendsCallbackWrapper 0".
void Record(const GameCenterCall& c) { g_Calls.push_back(c.method + (c.hasInt ? " " + std::to_string(c.intArg) : "")); }

class PlatformBindingsTest : public VantixTest
{
protected:
    // The base class goes first, then classes and calls are registered, and the services are reset
    // last. The recorder is installed after the Game Center reset, so the reset cannot affect it.
    void SetUp() override
    {
        VantixTest::SetUp();
        RegisterManagedClass<BindingStandIns::LocalNotification>();
        RegisterManagedClass<BindingStandIns::RemoteNotification>();
        RegisterManagedClass<BindingStandIns::GcLeaderboard>();
        RegisterPlatformNotificationInternalCalls();
        RegisterAndroidBridgeInternalCalls();
        RegisterGameCenterInternalCalls();
        NotificationService::ResetForTests();
        ResetNotificationsForTests();
        GameKit::ResetForTests();
        ResetGameCenterForTests();
        SetGameCenterCallTargetForTests(Record);
        g_Calls.clear();
    }
    void TearDown() override
    {
        // Scripted answers and stored notifications are process-wide and would otherwise carry
        // over into the next test.
        NotificationService::ResetForTests();
        ResetNotificationsForTests();
        GameKit::ResetForTests();
        ResetGameCenterForTests();
    }

    // Finds a registered function by its full name. F is not checked against the real function, so
    // it must match its signature exactly. A missing name is reported but does not stop the test,
    // and calling the null result would crash.
    template<class F>
    static F Icall(const std::string& name)
    {
        const void* fn = LookupInternalCall(name.c_str());
        EXPECT_NE(fn, nullptr) << name;
        // The const_cast is needed because reinterpret_cast may not remove const.
        return reinterpret_cast<F>(const_cast<void*>(fn));
    }
    // Reads the wrapper's first field, which lies 16 bytes into the object. Null means that the
    // wrapper has no native handle, either not yet or no longer.
    static void* HandleOf(RtObject* o) { return *reinterpret_cast<void**>(reinterpret_cast<char*>(o) + 16); }
};

// Ends with a dot so that a class and method name can be appended; being a std::string, it can be
// joined to a literal with +.
const std::string kIOS = "ZavelEngine.iOS.";
const std::string kGC = "ZavelEngine.SocialPlatforms.GameCenter.";
}

// Compares the registered names with the written lists in both directions: nothing missing and
// nothing extra.
TEST_F(PlatformBindingsTest, EveryManagedNameIsRegistered)
{
    // A set drops duplicates, so a name listed twice would make the total below fall short.
    std::set<std::string> names;
    for (const char* n : kNotificationNames)
        names.insert(kIOS + n);
    for (const char* n : kJniNames)
        names.insert(std::string("ZavelEngine.AndroidJNI::") + n);
    names.insert("ZavelEngine.AndroidJNIHelper::set_debug");
    names.insert("ZavelEngine.AndroidJNIHelper::CreateJavaProxy");
    for (const char* n : kGameCenterNames)
        names.insert(kGC + n);
    // Notifications have 49 names, the Android bridge 54 plus the 2 helper functions, and Game
    // Center 22: 127 in all.
    EXPECT_EQ(names.size(), 49u + 56u + 22u);
    // Starts from an empty table, so the count below covers these three groups alone.
    ResetInternalCalls();
    RegisterPlatformNotificationInternalCalls();
    RegisterAndroidBridgeInternalCalls();
    RegisterGameCenterInternalCalls();
    // Equal counts, together with every listed name being found, leave no room for a registered
    // name that is absent from the lists.
    EXPECT_EQ(InternalCallCount(), names.size());
    for (const std::string& name : names)
        EXPECT_NE(LookupInternalCall(name.c_str()), nullptr) << name;
}

// The Android functions exist here only so that their names resolve. They return zero or null
// whatever they are given.
TEST_F(PlatformBindingsTest, AndroidStubsAnswerZeroForAnyArguments)
{
    EXPECT_EQ((Icall<void* (*)(ScriptingStringPtr)>("ZavelEngine.AndroidJNI::FindClass"))(nullptr), nullptr);
    EXPECT_EQ((Icall<int32_t (*)(void*, void*, RtArray*)>("ZavelEngine.AndroidJNI::CallStaticIntMethod"))(nullptr, nullptr, nullptr), 0);
    // 1 and 2 are not valid addresses, so the call can only return normally if it does not read
    // through its arguments.
    EXPECT_EQ((Icall<int64_t (*)(void*, void*, RtArray*)>("ZavelEngine.AndroidJNI::CallLongMethod"))((void*)1, (void*)2, nullptr), 0);
    EXPECT_EQ((Icall<double (*)(void*, void*, RtArray*)>("ZavelEngine.AndroidJNI::CallStaticDoubleMethod"))(nullptr, nullptr, nullptr), 0.0);
    EXPECT_EQ((Icall<RtArray* (*)(void*)>("ZavelEngine.AndroidJNI::FromByteArray"))((void*)8), nullptr);
    EXPECT_EQ((Icall<ScriptingStringPtr (*)(void*, void*, RtArray*)>("ZavelEngine.AndroidJNI::CallStringMethod"))(nullptr, nullptr, nullptr), nullptr);
    (Icall<void (*)(int32_t)>("ZavelEngine.AndroidJNIHelper::set_debug"))(1);
}

// Follows wrappers from creation to disposal. Each wrapper has its own native handle, and
// destroying one affects neither the other wrappers nor the stored notification.
TEST_F(PlatformBindingsTest, LocalNotificationWrappersOwnTheirHandles)
{
    auto init = Icall<void (*)(RtObject*)>(kIOS + "LocalNotification::InitWrapper");
    auto destroy = Icall<void (*)(RtObject*)>(kIOS + "LocalNotification::Destroy");
    auto setBody = Icall<void (*)(RtObject*, ScriptingStringPtr)>(kIOS + "LocalNotification::set_alertBody");
    auto getBody = Icall<ScriptingStringPtr (*)(RtObject*)>(kIOS + "LocalNotification::get_alertBody");
    auto setDate = Icall<void (*)(RtObject*, double)>(kIOS + "LocalNotification::SetFireDate");
    auto getDate = Icall<double (*)(RtObject*)>(kIOS + "LocalNotification::GetFireDate");
    auto setInfo = Icall<void (*)(RtObject*, RtObject*)>(kIOS + "LocalNotification::set_userInfo");
    auto getInfo = Icall<RtObject* (*)(RtObject*)>(kIOS + "LocalNotification::get_userInfo");
    auto present = Icall<void (*)(RtObject*)>(kIOS + "NotificationServices::PresentLocalNotificationNow");
    auto schedule = Icall<void (*)(RtObject*)>(kIOS + "NotificationServices::ScheduleLocalNotification");
    auto count = Icall<int32_t (*)()>(kIOS + "NotificationServices::get_localNotificationCount");
    auto get = Icall<RtObject* (*)(int32_t)>(kIOS + "NotificationServices::GetLocalNotification");
    auto scheduled = Icall<RtArray* (*)()>(kIOS + "NotificationServices::get_scheduledLocalNotifications");

    RtObject* n = reinterpret_cast<RtObject*>(New<BindingStandIns::LocalNotification>().Get());
    // A new wrapper has no handle until InitWrapper gives it one; the setters below need it.
    init(n);
    ASSERT_NE(HandleOf(n), nullptr);
    setBody(n, Scripting::NewString("Fares waiting"));
    EXPECT_EQ(Scripting::StringToUTF8(getBody(n)), "Fares waiting");
    // Null clears the text, and the getter then returns null instead of an empty string.
    setBody(n, nullptr);
    EXPECT_EQ(getBody(n), nullptr);
    // An unset fire date reads as 0, and setting 0 keeps it that way.
    EXPECT_EQ(getDate(n), 0.0);
    setDate(n, 0.0);
    EXPECT_EQ(getDate(n), 0.0);
    Ref<System::Collections::Hashtable> info = New<System::Collections::Hashtable>();
    info->Set(Str("ride"), Str("42"));
    setInfo(n, reinterpret_cast<RtObject*>(info.Get()));
    // The dictionary is read back through the getter and not through info, so the check covers the
    // native side's copy of the data.
    RtObject* back = getInfo(n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(reinterpret_cast<System::Collections::Hashtable*>(back)->Get(Str("ride")).As<String>()->ToUTF8(), "42");

    present(n);
    schedule(n);
    // Only the presented notification counts as received. The scheduled one appears in the
    // scheduled list further down.
    ASSERT_EQ(count(), 1);
    // Asking twice for the same notification creates two wrappers with separate handles, so each
    // of them must be destroyed.
    RtObject* a = get(0);
    RtObject* b = get(0);
    EXPECT_NE(HandleOf(a), HandleOf(b));
    destroy(a);
    // Destroy also clears the field, which is what makes the second call harmless.
    EXPECT_EQ(HandleOf(a), nullptr);
    destroy(a); // twice: nothing
    EXPECT_EQ(getBody(a), nullptr); // a disposed wrapper acts on nothing
    // Destroying the wrapper frees its handle but leaves the received notification in the list.
    EXPECT_EQ(count(), 1);
    destroy(b);
    // With one notification, 0 is the only valid index; one past the end and a negative index both
    // raise.
    EXPECT_EQ(RaisedMessage([&] { get(1); }), "Index out of bounds.");
    EXPECT_EQ(RaisedMessage([&] { get(-1); }), "Index out of bounds.");
    // A null wrapper raises an exception, unlike a disposed one, which is quietly ignored. The
    // exception has no message text, shown as "(null)".
    EXPECT_EQ(RaisedMessage([&] { schedule(nullptr); }), "(null)");

    RtArray* list = scheduled();
    ASSERT_EQ(Scripting::GetArrayLengthNoCheck(list), 1u);
    RtObject* copy = Scripting::GetArrayElementRef(list, 0);
    // Elements of the scheduled list are wrappers of the registered class and carry handles of
    // their own, so the copy is destroyed like the others.
    EXPECT_EQ(rt_object_get_class(copy), ClassOf<BindingStandIns::LocalNotification>());
    destroy(copy);
    destroy(n);
}

// Covers the remote side: the device token appears after registration, and a delivered payload can
// be read through a wrapper.
TEST_F(PlatformBindingsTest, RemoteNotificationsTokensAndErrors)
{
    auto token = Icall<RtArray* (*)()>(kIOS + "NotificationServices::get_deviceToken");
    auto error = Icall<ScriptingStringPtr (*)()>(kIOS + "NotificationServices::get_registrationError");
    auto reg = Icall<void (*)(int32_t, int32_t)>(kIOS + "NotificationServices::RegisterForNotifications");
    auto getRemote = Icall<RtObject* (*)(int32_t)>(kIOS + "NotificationServices::GetRemoteNotification");
    auto body = Icall<ScriptingStringPtr (*)(RtObject*)>(kIOS + "RemoteNotification::get_alertBody");
    auto destroy = Icall<void (*)(RtObject*)>(kIOS + "RemoteNotification::Destroy");

    EXPECT_EQ(token(), nullptr); // before registration: null, not an empty array
    // Decides which token the service will hand out; it becomes visible only once registration has
    // run.
    NotificationService::ScriptRegistrationToken(std::string("\xAB\xCD", 2));
    reg(7, 1);
    RtArray* bytes = token();
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(Scripting::GetArrayLengthNoCheck(bytes), 2u);
    // The arguments are index 1 and an element size of 1 byte. Reading through uint8_t matters,
    // since a signed char would turn 0xCD into a negative number.
    EXPECT_EQ(*static_cast<uint8_t*>(Scripting::GetArrayElementAddress(bytes, 1, 1)), 0xCD);
    // Registration succeeded, so there is no error text, and that is null as well.
    EXPECT_EQ(error(), nullptr);

    PlistPtr payload = PlistValue::MakeDictionary();
    // The visible text belongs in the nested "aps" dictionary, which is the layout of Apple push
    // payloads.
    PlistPtr aps = PlistValue::MakeDictionary();
    aps->Set("alert", PlistValue::MakeString("Rush hour"));
    payload->Set("aps", aps);
    NotificationService::DeliverRemoteNotification(payload);
    RtObject* remote = getRemote(0);
    EXPECT_EQ(Scripting::StringToUTF8(body(remote)), "Rush hour");
    destroy(remote);
    // The second call finds the handle already cleared and does nothing, as with local
    // notifications.
    destroy(remote);
    EXPECT_EQ(body(remote), nullptr);
    EXPECT_EQ(RaisedMessage([&] { getRemote(1); }), "Index out of bounds.");
}

// Checks the path from managed calls to the Game Center layer: first while the service is
// unavailable, then with a leaderboard whose loading stays pending until the test completes it.
TEST_F(PlatformBindingsTest, GameCenterCallsReachTheLayer)
{
    auto authenticate = Icall<void (*)()>(kGC + "GameCenterPlatform::Internal_Authenticate");
    auto loadFriends = Icall<void (*)()>(kGC + "GameCenterPlatform::Internal_LoadFriends");
    auto userName = Icall<ScriptingStringPtr (*)()>(kGC + "GameCenterPlatform::Internal_UserName");
    auto loadScores = Icall<void (*)(RtObject*, ScriptingStringPtr, int32_t, int32_t, int32_t, int32_t)>(kGC + "GcLeaderboard::Internal_LoadScores");
    auto loading = Icall<int32_t (*)(RtObject*)>(kGC + "GcLeaderboard::Loading");
    auto dispose = Icall<void (*)(RtObject*)>(kGC + "GcLeaderboard::Dispose");

    authenticate();
    loadFriends();
    // Both requests report failure with 0 straight away, without any pending completion being run.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"AuthenticateCallbackWrapper 0", "FriendsCallbackWrapper 0"}));
    // With nobody signed in the name is an empty string, not null.
    EXPECT_EQ(Scripting::StringToUTF8(userName()), "");

    // Makes the service available, so the score requests below wait for completion instead of
    // failing at once.
    GameKit::EditScript([](GameKit::Script& s) { s.available = true; });
    RtObject* board = reinterpret_cast<RtObject*>(New<BindingStandIns::GcLeaderboard>().Get());
    // A wrapper without a handle counts as not loading; this is also the answer after dispose.
    EXPECT_EQ(loading(board), 0);
    loadScores(board, Scripting::NewString("best"), 1, 10, 0, 2);
    // The first load creates the handle and stores it in the wrapper.
    ASSERT_NE(HandleOf(board), nullptr);
    EXPECT_EQ(loading(board), 1);
    // Loading again replaces (and releases) the previous handle.
    loadScores(board, Scripting::NewString("best"), 1, 5, 0, 2);
    // Two requests are waiting here, and the handle of the first has already been released. Its
    // completion must not depend on that handle.
    GameKit::RunPendingCompletions();
    EXPECT_EQ(loading(board), 0);
    dispose(board);
    EXPECT_EQ(HandleOf(board), nullptr);
    dispose(board); // twice: only clears the field
    EXPECT_EQ(loading(board), 0);
    EXPECT_EQ(GetQueuedGameCenterCallbackCount(), 2);
}
