#include <gtest/gtest.h>

#include <functional>

#include "Platform/Services/NotificationService.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixTime.h"
#include "Runtime/EngineServices/Platform/Notifications.h"

using namespace Vantix;
using System::Collections::ArrayList;
using System::Collections::Hashtable;

namespace
{
class PlatformNotificationsTest : public VantixTest
{
protected:
    void SetUp() override
    {
        VantixTest::SetUp();
        NotificationService::ResetForTests();
        ResetNotificationsForTests();
        InstallNotificationDelegate();
    }
    void TearDown() override
    {
        NotificationService::ResetForTests();
        ResetNotificationsForTests();
    }
};

PlistPtr Dict(std::initializer_list<std::pair<const char*, PlistPtr>> entries)
{
    PlistPtr d = PlistValue::MakeDictionary();
    for (const auto& e : entries)
        d->Set(e.first, e.second);
    return d;
}

std::string ExpectInvalidType(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return e.Message();
    }
    return "no exception";
}

Ref<System::Object> AsObject(RtObject* o) { return Ref<System::Object>(reinterpret_cast<System::Object*>(o)); }
}

TEST_F(PlatformNotificationsTest, RemotePayloadsBecomeRecords)
{
    auto S = [](const char* s) { return PlistValue::MakeString(s); };
    struct Case
    {
        const char* name;
        PlistPtr payload;
        const char* body;
        int hasAction;
        int badge;
        const char* sound;
        size_t extraKeys;
    } cases[] = {
        {"plain alert", Dict({{"aps", Dict({{"alert", S("Hello")}, {"badge", PlistValue::MakeInt32(3)}, {"sound", S("ding")}})}}),
         "Hello", 1, 3, "ding", 0},
        {"alert dictionary", Dict({{"aps", Dict({{"alert", Dict({{"body", S("B")}, {"show-view", PlistValue::MakeBool(false)}})}})}}),
         "B", 0, 0, "", 0},
        {"no aps", Dict({{"id", S("7")}, {"n", PlistValue::MakeInt64(1)}}), "", 1, 0, "", 2},
        {"aps not a dictionary", Dict({{"aps", S("x")}, {"k", S("v")}}), "", 1, 0, "", 1},
    };
    for (const Case& c : cases)
    {
        NotificationService::DeliverRemoteNotification(c.payload);
        ASSERT_EQ(GetReceivedRemoteNotificationCount(), 1) << c.name;
        RemoteNotificationRecord* r = CopyReceivedRemoteNotification(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->alertBody, c.body) << c.name;
        EXPECT_EQ(r->hasAction, c.hasAction) << c.name;
        EXPECT_EQ(r->badgeNumber, c.badge) << c.name;
        EXPECT_EQ(r->soundName, c.sound) << c.name;
        EXPECT_EQ(r->userInfo ? r->userInfo->entries.size() : 0u, c.extraKeys) << c.name;
        // The managed user information is a table even when there is none.
        Ref<Hashtable> info = ManagedDictionaryFromFoundation(r->userInfo).As<Hashtable>();
        EXPECT_EQ(info->Count(), (int)c.extraKeys);
        DestroyRemoteNotificationRecord(r);
        ClearReceivedRemoteNotifications();
    }
    EXPECT_EQ(CopyReceivedRemoteNotification(0), nullptr);
}

TEST_F(PlatformNotificationsTest, ReceivedListsAreBounded)
{
    for (int i = 0; i < (int)kMaxReceivedNotifications + 44; ++i)
    {
        NotificationService::DeliverRemoteNotification(Dict({{"aps", Dict({{"badge", PlistValue::MakeInt32(i)}})}}));
        LocalNotification n = NotificationService::MakeLocalNotification();
        n.applicationIconBadgeNumber = i;
        NotificationService::PresentNow(n);
    }
    ASSERT_EQ(GetReceivedRemoteNotificationCount(), (int)kMaxReceivedNotifications);
    ASSERT_EQ(GetReceivedLocalNotificationCount(), (int)kMaxReceivedNotifications);
    RemoteNotificationRecord* oldest = CopyReceivedRemoteNotification(0);
    EXPECT_EQ(oldest->badgeNumber, 44);
    DestroyRemoteNotificationRecord(oldest);
    LocalNotificationHandle* newest = CopyReceivedLocalNotification((int)kMaxReceivedNotifications - 1);
    EXPECT_EQ(GetLocalNotificationBadgeNumber(newest), (int64_t)kMaxReceivedNotifications + 43);
    DestroyLocalNotificationHandle(newest);
}

TEST_F(PlatformNotificationsTest, DeepPayloadsAndCyclicListsRaiseInsteadOfOverflowingTheStack)
{
    PlistPtr root = PlistValue::MakeArray();
    PlistPtr at = root;
    for (int i = 0; i < 200000; ++i)
    {
        PlistPtr inner = PlistValue::MakeArray();
        at->items.push_back(inner);
        at = inner;
    }
    EXPECT_EQ(ExpectInvalidType([&] { ManagedObjectFromFoundation(root); }), "Invalid key/value type.");
    // A received payload keeps only what lies within the nesting limit, so reading it back is safe.
    NotificationService::DeliverRemoteNotification(Dict({{"deep", root}}));
    RemoteNotificationRecord* record = CopyReceivedRemoteNotification(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ManagedDictionaryFromFoundation(record->userInfo).As<Hashtable>()->Count(), 1);
    DestroyRemoteNotificationRecord(record);
    // Free the chain iteratively: the shared pointers' own destructors would recurse as deep.
    while (!root->items.empty())
    {
        PlistPtr next = root->items[0];
        root->items.clear();
        root = next;
    }

    Ref<ArrayList> loop = New<ArrayList>();
    loop->Add(Str("x"));
    loop->Add(loop);
    EXPECT_EQ(ExpectInvalidType([&] { FoundationObjectFromManaged(loop); }), "Invalid key/value type.");
}

TEST_F(PlatformNotificationsTest, UserInformationConvertsBothWays)
{
    PlistPtr odd = std::make_shared<PlistValue>();
    odd->kind = PlistKind::kNumber;
    odd->typeCode = "s"; // a 16-bit number: no managed form, skipped
    PlistPtr info = Dict({
        {"name", PlistValue::MakeString("cab")},
        {"flag", PlistValue::MakeBool(true)},
        {"i", PlistValue::MakeInt32(-5)},
        {"q", PlistValue::MakeInt64(1LL << 40)},
        {"f", PlistValue::MakeFloat(1.5f)},
        {"d", PlistValue::MakeDouble(0.1)},
        {"when", PlistValue::MakeDate(123456789.1234567)},
        {"bytes", PlistValue::MakeData(std::string("\x01\xFF", 2))},
        {"list", [] { PlistPtr a = PlistValue::MakeArray(); a->items.push_back(PlistValue::MakeString("a")); return a; }()},
        {"odd", odd},
    });
    Ref<Hashtable> table = ManagedDictionaryFromFoundation(info).As<Hashtable>();
    EXPECT_EQ(table->Count(), 9);
    EXPECT_EQ(Unbox<int64_t>(reinterpret_cast<RtObject*>(table->Get(Str("q")).Get())), 1LL << 40);
    Vantix::DateTime when = Unbox<Vantix::DateTime>(reinterpret_cast<RtObject*>(table->Get(Str("when")).Get()));
    EXPECT_EQ(when.Ticks(), 1234567891234567LL + 631139040000000000LL);
    // Data arrives as a list of bytes.
    EXPECT_EQ(table->Get(Str("bytes")).As<ArrayList>()->Count(), 2);

    PlistPtr back = FoundationDictionaryFromManaged(table);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Find("name")->text, "cab");
    EXPECT_EQ(back->Find("flag")->typeCode, "c");
    EXPECT_EQ(back->Find("i")->IntegerValue(), -5);
    EXPECT_EQ(back->Find("q")->typeCode, "q");
    EXPECT_FLOAT_EQ((float)back->Find("f")->DoubleValue(), 1.5f);
    EXPECT_EQ(back->Find("d")->DoubleValue(), 0.1);
    // The date comes back to within 100 ns.
    EXPECT_NEAR(back->Find("when")->date, 123456789.1234567, 1e-7);
    EXPECT_EQ(back->Find("bytes")->kind, PlistKind::kData);
    EXPECT_EQ(back->Find("bytes")->text, std::string("\x01\xFF", 2));
    EXPECT_EQ(back->Find("list")->items.size(), 1u);
    EXPECT_EQ(back->Find("odd"), nullptr);

    // An empty byte list is an empty array, not data.
    EXPECT_EQ(FoundationObjectFromManaged(New<ArrayList>())->kind, PlistKind::kArray);

    // Arrays are lists too: bytes become data, other elements an array of their values.
    auto bytes = System::Array<uint8_t>::New(3);
    (*bytes)[0] = 7, (*bytes)[1] = 0, (*bytes)[2] = 255;
    PlistPtr data = FoundationObjectFromManaged(bytes.As<System::Object>());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->kind, PlistKind::kData);
    EXPECT_EQ(data->text, std::string("\x07\x00\xFF", 3));
    EXPECT_EQ(FoundationObjectFromManaged(System::Array<uint8_t>::New(0).As<System::Object>())->kind, PlistKind::kArray);
    auto numbers = System::Array<int32_t>::New(2);
    (*numbers)[0] = 4, (*numbers)[1] = -9;
    PlistPtr list = FoundationObjectFromManaged(numbers.As<System::Object>());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[1]->IntegerValue(), -9);
    auto names = System::Array<Ref<System::Object>>::New(3);
    (*names)[0] = Str("fare");
    (*names)[2] = AsObject(Box<int32_t>(1));
    PlistPtr mixed = FoundationObjectFromManaged(names.As<System::Object>());
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->items.size(), 2u); // the null element is skipped
    EXPECT_EQ(mixed->items[0]->text, "fare");

    Ref<Hashtable> badKey = New<Hashtable>();
    badKey->Set(AsObject(Box<int32_t>(1)), Str("v"));
    EXPECT_EQ(ExpectInvalidType([&] { FoundationDictionaryFromManaged(badKey); }), "Invalid key/value type.");
    Ref<ArrayList> mixedBytes = New<ArrayList>();
    mixedBytes->Add(AsObject(Box<uint8_t>(1)));
    mixedBytes->Add(Str("not a byte"));
    EXPECT_EQ(ExpectInvalidType([&] { FoundationObjectFromManaged(mixedBytes); }), "Invalid key/value type.");
    EXPECT_EQ(ExpectInvalidType([&] { FoundationObjectFromManaged(AsObject(Box<uint16_t>(1))); }), "Invalid key/value type.");
    PlistPtr other = std::make_shared<PlistValue>();
    other->kind = PlistKind::kOther;
    EXPECT_EQ(ExpectInvalidType([&] { ManagedObjectFromFoundation(other); }), "Invalid key/value type.");
}

TEST_F(PlatformNotificationsTest, TypedStringKeyedDictionariesConvertLikeHashtables)
{
    using Typed = System::Collections::Generic::Dictionary<Ref<String>, Ref<System::Object>>;
    Ref<Typed> inner = New<Typed>();
    inner->Set(Str("seat"), AsObject(Box<int32_t>(3)));
    Ref<Typed> outer = New<Typed>();
    outer->Set(Str("ride"), Str("airport"));
    outer->Set(Str("detail"), inner);
    outer->Set(Str("skipped"), nullptr);

    PlistPtr info = FoundationDictionaryFromManaged(outer);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, PlistKind::kDictionary);
    EXPECT_EQ(info->entries.size(), 2u); // a null value is not stored
    EXPECT_EQ(info->Find("ride")->text, "airport");
    ASSERT_TRUE(info->Find("detail"));
    EXPECT_EQ(info->Find("detail")->kind, PlistKind::kDictionary);
    EXPECT_EQ(info->Find("detail")->Find("seat")->IntegerValue(), 3);

    // Nested inside a hashtable too, and as a plain object.
    Ref<Hashtable> table = New<Hashtable>();
    table->Set(Str("detail"), inner);
    EXPECT_EQ(FoundationDictionaryFromManaged(table)->Find("detail")->kind, PlistKind::kDictionary);
    EXPECT_EQ(FoundationObjectFromManaged(inner)->kind, PlistKind::kDictionary);
    // Other kinds of object are still refused.
    EXPECT_EQ(ExpectInvalidType([&] { FoundationDictionaryFromManaged(Str("not a table")); }), "Invalid key/value type.");
}

TEST_F(PlatformNotificationsTest, LocalNotificationsScheduleCancelAndDeliver)
{
    LocalNotificationHandle* h = CreateLocalNotificationHandle();
    SetLocalNotificationFireDate(h, 1000.0);
    SetLocalNotificationText(h, kNotificationAlertBody, "Your taxi is ready");
    SetLocalNotificationText(h, kNotificationSoundName, GetLocalNotificationDefaultSoundName());
    SetLocalNotificationTimeZone(h, "Europe/Berlin");
    SetLocalNotificationHasAction(h, false);
    SetLocalNotificationBadgeNumber(h, 2);
    SetLocalNotificationRepeatCalendar(h, 6);
    SetLocalNotificationRepeatCalendar(h, 11); // ignored
    EXPECT_EQ(GetLocalNotificationRepeatCalendar(h), 6);
    EXPECT_STREQ(GetLocalNotificationTimeZone(h), "Europe/Berlin");
    SetLocalNotificationTimeZone(h, nullptr);
    EXPECT_EQ(GetLocalNotificationTimeZone(h), nullptr);
    SetLocalNotificationText(h, kNotificationAlertAction, nullptr);
    EXPECT_EQ(GetLocalNotificationText(h, kNotificationAlertAction), nullptr);

    ScheduleLocalNotification(h);
    std::vector<LocalNotificationHandle*> scheduled = CopyScheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_STREQ(GetLocalNotificationText(scheduled[0], kNotificationAlertBody), "Your taxi is ready");
    // Cancelling through a copy cancels the scheduled original.
    CancelLocalNotification(scheduled[0]);
    EXPECT_TRUE(NotificationService::GetScheduled().empty());
    DestroyLocalNotificationHandle(scheduled[0]);

    ScheduleLocalNotification(h);
    EXPECT_EQ(NotificationService::DeliverDue(999.0), 0);
    EXPECT_EQ(NotificationService::DeliverDue(1000.0), 1);
    ASSERT_EQ(GetReceivedLocalNotificationCount(), 1);
    LocalNotificationHandle* got = CopyReceivedLocalNotification(0);
    EXPECT_FALSE(GetLocalNotificationHasAction(got));
    EXPECT_EQ(GetLocalNotificationBadgeNumber(got), 2);
    EXPECT_DOUBLE_EQ(GetLocalNotificationFireDate(got), 1000.0);
    DestroyLocalNotificationHandle(got);
    DestroyLocalNotificationHandle(h);
    EXPECT_EQ(NotificationService::GetCalls(), (std::vector<std::string>{"schedule", "cancel", "schedule"}));

    // Without the notification class a handle holds nothing and every call is a no-op.
    NotificationService::SetLocalNotificationClassAvailableForTests(false);
    LocalNotificationHandle* empty = CreateLocalNotificationHandle();
    SetLocalNotificationText(empty, kNotificationAlertBody, "x");
    EXPECT_EQ(GetLocalNotificationText(empty, kNotificationAlertBody), nullptr);
    EXPECT_EQ(GetLocalNotificationFireDate(empty), 0.0);
    ScheduleLocalNotification(empty);
    EXPECT_TRUE(NotificationService::GetScheduled().empty());
    DestroyLocalNotificationHandle(empty);
}

TEST_F(PlatformNotificationsTest, LaterCalendarsNeedSystemVersionFour)
{
    struct Case
    {
        const char* version;
        bool later;
    } cases[] = {{"3.2.1", false}, {"4.0", true}, {"10.3.3", true}, {"", false}};
    for (const Case& c : cases)
    {
        DeviceProfile profile = GetDeviceProfile();
        profile.systemVersion = c.version;
        SetDeviceProfileForTests(&profile);
        EXPECT_STREQ(CalendarIdentifierFromCode(6), "japanese") << c.version;
        EXPECT_EQ(CalendarIdentifierFromCode(7) != nullptr, c.later) << c.version;
        EXPECT_EQ(CalendarCodeFromIdentifier("iso8601"), c.later ? 10 : 0) << c.version;
        LocalNotificationHandle* h = CreateLocalNotificationHandle();
        SetLocalNotificationRepeatCalendar(h, 9);
        EXPECT_EQ(GetLocalNotificationRepeatCalendar(h), c.later ? 9 : 0) << c.version;
        DestroyLocalNotificationHandle(h);
        SetDeviceProfileForTests(nullptr);
    }
    EXPECT_EQ(CalendarIdentifierFromCode(-1), nullptr);
    EXPECT_EQ(CalendarIdentifierFromCode(11), nullptr);
}

TEST_F(PlatformNotificationsTest, RegistrationKeepsTheLastAnswerAndClearsItFirst)
{
    NotificationService::ScriptRegistrationError("offline");
    RegisterForNotifications(7, true);
    EXPECT_STREQ(GetRemoteNotificationRegistrationError(), "offline");
    EXPECT_EQ(GetDeviceTokenBytes(), nullptr);

    NotificationService::ScriptRegistrationToken(std::string("\x01\x02\x03", 3));
    RegisterForRemoteNotifications(7);
    EXPECT_EQ(GetRemoteNotificationRegistrationError(), nullptr);
    ASSERT_EQ(GetDeviceTokenLength(), 3);
    EXPECT_EQ(GetDeviceTokenBytes()[2], 3);

    NotificationService::ScriptRegistrationError(nullptr);
    RegisterForRemoteNotifications(7);
    EXPECT_EQ(GetDeviceTokenLength(), 0);
    EXPECT_STREQ(GetRemoteNotificationRegistrationError(), "unknown error");

    UnregisterForRemoteNotifications();
    EXPECT_EQ(GetRemoteNotificationRegistrationError(), nullptr);
    EXPECT_EQ(NotificationService::GetCalls(),
              (std::vector<std::string>{"registerSettings 7", "registerRemote 7", "registerRemote 7", "registerRemote 7",
                                        "unregisterRemote"}));
}
