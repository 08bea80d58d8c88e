// The engine finds the notification wrappers by name in the engine assembly and stores the
// native holder right after the object header, without running a constructor.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine/iOS/Notifications.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace
{
using NotificationWrapperTest = CoreApiFixture;

// Both wrappers must resolve through the same three lookups, image, class and field, and each
// lookup depends on the one before. The fatal assertions stop the test before a null result is
// used by the next call.
TEST_F(NotificationWrapperTest, TheEngineFindsEachWrapperByNameWithItsHandleAfterTheHeader)
{
    Vantix::RtImage* engine = Vantix::FindImage("ZavelEngine.dll");
    ASSERT_NE(engine, nullptr);
    for (const char* name : {"LocalNotification", "RemoteNotification"})
    {
        Vantix::RtClass* klass = rt_class_from_name(engine, "ZavelEngine.iOS", name);
        ASSERT_NE(klass, nullptr) << name;
        Vantix::RtField* handle = rt_class_get_field_from_name(klass, "m_Ptr");
        ASSERT_NE(handle, nullptr) << name;
        // The offset counts from the start of the object, header included, so 16 puts m_Ptr
        // directly behind a 16-byte header. A field declared ahead of m_Ptr would move it and fail
        // here.
        EXPECT_EQ(handle->offset, 16u) << name; // where the bindings read the holder
    }
}
} // namespace

// ---- the scripts' notification API over the native side -------------------------------------------
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Platform/Services/NotificationService.h"
#include "Runtime/EngineServices/Platform/Notifications.h"

namespace
{
using ZavelEngine::iOS::CalendarIdentifier;
using ZavelEngine::iOS::CalendarUnit;
using ZavelEngine::iOS::NotificationServices;
using ZavelEngine::iOS::NotificationType;
using ZavelEngine::iOS::RemoteNotification;
// The platform layer has a LocalNotification of its own.
using ScriptLocalNotification = ZavelEngine::iOS::LocalNotification;
using Vantix::DateTime;
using Vantix::DateTimeKind;

// The service and the notification lists are reached through static calls, so their state would
// carry over from one test to the next. Both are therefore reset before and after every test, and
// the delegate is installed last, over the freshly reset state.
class ScriptNotificationTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        NotificationService::ResetForTests();
        ResetNotificationsForTests();
        InstallNotificationDelegate();
    }
    void TearDown() override
    {
        // The resets come before the base TearDown, while what the base fixture set up is still in
        // place.
        NotificationService::ResetForTests();
        ResetNotificationsForTests();
        CoreApiFixture::TearDown();
    }
};

TEST_F(ScriptNotificationTest, FireDatesAreSecondsSinceTwoThousandOneInUniversalTime)
{
    Vantix::Ref<ScriptLocalNotification> n = ScriptLocalNotification::Create();
    // Create must already have attached a native holder, because the pointer is cast to a native
    // handle further down.
    ASSERT_NE(n->m_Ptr, 0);
    // No fire date reads as the reference date itself.
    EXPECT_EQ(n->get_fireDate().Ticks(), ScriptLocalNotification::kReferenceTicks);
    EXPECT_EQ(n->get_fireDate().Year(), 2001);

    // Thirty seconds past midnight on 1 January 2001 is held natively as the double 30.0, a value
    // the type represents exactly, so plain equality is enough. Only the seconds cross over: the
    // kind given as Utc is not kept, and the date read back is Unspecified.
    DateTime thirty(2001, 1, 1, 0, 0, 30, 0, DateTimeKind::Utc);
    n->set_fireDate(thirty);
    EXPECT_EQ(GetLocalNotificationFireDate(reinterpret_cast<LocalNotificationHandle*>(n->m_Ptr)), 30.0);
    DateTime back = n->get_fireDate();
    EXPECT_EQ(back.Ticks(), thirty.Ticks());
    EXPECT_EQ(back.Kind(), DateTimeKind::Unspecified);

    // A local date-time comes back as the same instant's universal wall-clock time.
    DateTime local(2030, 6, 1, 12, 0, 0, 0, DateTimeKind::Local);
    // The expected value goes through the same conversion, so the check holds in whatever time
    // zone the machine runs. At two hours ahead of universal time, for example, noon would come
    // back as 10:00.
    n->set_fireDate(local);
    EXPECT_EQ(n->get_fireDate().Ticks(), local.ToUniversalTime().Ticks());
}

TEST_F(ScriptNotificationTest, PropertiesReachTheNativeNotificationAndSurviveScheduling)
{
    Vantix::Ref<ScriptLocalNotification> n = ScriptLocalNotification::Create();
    n->set_alertBody(Vantix::Str("Your cab is waiting"));
    n->set_hasAction(false);
    // A negative badge number passes through unclamped and is read back as -3 below.
    n->set_applicationIconBadgeNumber(-3);
    n->set_repeatInterval(CalendarUnit::Day);
    n->set_repeatCalendar(CalendarIdentifier::JapaneseCalendar);
    for (int32_t ignored : {11, -1})
    {
        // Neither 11 nor -1 is accepted as a calendar. The setter ignores them without raising, so
        // the value set before the loop must still be there after each attempt.
        n->set_repeatCalendar(static_cast<CalendarIdentifier>(ignored));
        EXPECT_EQ(n->get_repeatCalendar(), CalendarIdentifier::JapaneseCalendar) << ignored;
    }
    // A null sound name stays null when read back, unlike the remote notification in the next
    // test, whose absent sound reads as an empty string.
    n->set_soundName(nullptr);
    EXPECT_EQ(n->get_soundName().Get(), nullptr);
    EXPECT_EQ(n->get_alertBody()->ToUTF8(), "Your cab is waiting");
    EXPECT_FALSE(n->get_hasAction());
    EXPECT_EQ(n->get_applicationIconBadgeNumber(), -3);
    EXPECT_EQ(n->get_repeatInterval(), CalendarUnit::Day);

    NotificationServices::ScheduleLocalNotification(n);
    Vantix::ArrayRef<Vantix::Ref<ScriptLocalNotification>> scheduled = NotificationServices::get_scheduledLocalNotifications();
    ASSERT_EQ(scheduled->Length(), 1);
    // The scheduled one is a copy: changing it leaves the original alone.
    (*scheduled)[0]->set_alertBody(Vantix::Str("changed"));
    EXPECT_EQ(n->get_alertBody()->ToUTF8(), "Your cab is waiting");
    // The copy took the calendar along too, and with the accepted value, not one of the two
    // ignored ones.
    EXPECT_EQ((*scheduled)[0]->get_repeatCalendar(), CalendarIdentifier::JapaneseCalendar);

    // Presenting puts the notification in the received list, which is separate from the scheduled
    // one. The text read back is the original's, untouched by the change made to the scheduled
    // copy.
    NotificationServices::PresentLocalNotificationNow(n);
    Vantix::ArrayRef<Vantix::Ref<ScriptLocalNotification>> received = NotificationServices::get_localNotifications();
    ASSERT_EQ(received->Length(), 1);
    EXPECT_EQ((*received)[0]->get_alertBody()->ToUTF8(), "Your cab is waiting");
    NotificationServices::ClearLocalNotifications();
    EXPECT_EQ(NotificationServices::get_localNotifications()->Length(), 0);

    EXPECT_EQ(Raised([] { NotificationServices::ScheduleLocalNotification(nullptr); }), "NullReferenceException: (null)");
    // Finalize is called directly instead of waiting for a collection. It zeroes m_Ptr, and that
    // zero is what makes the second call harmless.
    n->Finalize();
    EXPECT_EQ(n->m_Ptr, 0);
    n->Finalize(); // a second run finds nothing to release
}

TEST_F(ScriptNotificationTest, RemoteNotificationsTokenAndRegistration)
{
    // Before anything is delivered the list is an empty array, not null, while asking for index 0
    // raises and the token is null.
    EXPECT_EQ(NotificationServices::get_remoteNotifications()->Length(), 0);
    EXPECT_EQ(Raised([] { NotificationServices::GetRemoteNotification(0); }), "ZavelException: Index out of bounds.");
    EXPECT_EQ(NotificationServices::get_deviceToken().Get(), nullptr);

    // The token is scripted ahead of the registration, so that it is there to be handed out when
    // the script registers.
    NotificationService::ScriptRegistrationToken(std::string("\x01\x02\x03", 3));
    NotificationServices::RegisterForNotifications(NotificationType(7), true);
    Vantix::ArrayRef<uint8_t> token = NotificationServices::get_deviceToken();
    ASSERT_NE(token.Get(), nullptr);
    ASSERT_EQ(token->Length(), 3);
    EXPECT_EQ((*token)[2], 3);
    EXPECT_EQ(NotificationServices::get_registrationError().Get(), nullptr);
    // Unregistering drops the token, so the getter goes back to null.
    NotificationServices::UnregisterForRemoteNotifications();
    EXPECT_EQ(NotificationServices::get_deviceToken().Get(), nullptr);

    // A plain-text alert without "aps" keys of its own: empty sound, has-action, badge 0.
    PlistPtr payload = PlistValue::MakeDictionary();
    PlistPtr aps = PlistValue::MakeDictionary();
    aps->Set("alert", PlistValue::MakeString("Rush hour"));
    payload->Set("aps", aps);
    payload->Set("district", PlistValue::MakeString("old town"));
    NotificationService::DeliverRemoteNotification(payload);
    // The second payload is an empty dictionary without any "aps". It still counts as a delivered
    // notification, and its alert body reads as an empty string.
    NotificationService::DeliverRemoteNotification(PlistValue::MakeDictionary());
    Vantix::ArrayRef<Vantix::Ref<RemoteNotification>> remote = NotificationServices::get_remoteNotifications();
    ASSERT_EQ(remote->Length(), 2);
    EXPECT_EQ((*remote)[0]->get_alertBody()->ToUTF8(), "Rush hour");
    EXPECT_TRUE((*remote)[0]->get_hasAction());
    EXPECT_EQ((*remote)[0]->get_applicationIconBadgeNumber(), 0);
    EXPECT_EQ((*remote)[0]->get_soundName()->ToUTF8(), "");
    EXPECT_NE((*remote)[0]->get_userInfo().Get(), nullptr);
    EXPECT_EQ((*remote)[1]->get_alertBody()->ToUTF8(), "");
    (*remote)[0]->Finalize();
    EXPECT_EQ((*remote)[0]->m_Ptr, 0);
    NotificationServices::ClearRemoteNotifications();
    EXPECT_EQ(NotificationServices::get_remoteNotificationCount(), 0);
}
} // namespace
