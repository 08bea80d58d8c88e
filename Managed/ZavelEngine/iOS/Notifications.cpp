/*
 * Forwards script access to notifications into the engine's internal calls, passing the managed
 * object so that the native side can find its data. Getters wrap the returned strings and objects
 * in managed references, setters unwrap them, and enums and booleans cross as 32-bit integers.
 * Fire dates are the one value converted on the way. The service class hands out the received
 * notifications one index at a time and assembles them into arrays, while scheduled notifications
 * and the device token arrive as finished arrays. Finalizers free the native side when its handle
 * is set.
 */
#include "Managed/ZavelEngine/iOS/Notifications.h"

#include <cmath>

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;


// The property names listed here must match the get_ and set_ methods of the struct.
VANTIX_DEFINE(ZavelEngine::iOS::LocalNotification, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "LocalNotification",
              kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(fireDate);
    VANTIX_PROPERTY(timeZone);
    VANTIX_PROPERTY(repeatInterval);
    VANTIX_PROPERTY(repeatCalendar);
    VANTIX_PROPERTY(alertBody);
    VANTIX_PROPERTY(alertAction);
    VANTIX_PROPERTY(hasAction);
    VANTIX_PROPERTY(alertLaunchImage);
    VANTIX_PROPERTY(applicationIconBadgeNumber);
    VANTIX_PROPERTY(soundName);
    VANTIX_PROPERTY(userInfo);
}
// Scripts can read a remote notification but not change it: the struct has getters alone, and its
// objects come from NotificationServices.
VANTIX_DEFINE(ZavelEngine::iOS::RemoteNotification, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "RemoteNotification",
              kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(alertBody);
    VANTIX_PROPERTY(hasAction);
    VANTIX_PROPERTY(applicationIconBadgeNumber);
    VANTIX_PROPERTY(soundName);
    VANTIX_PROPERTY(userInfo);
}
// Sealed and abstract together is how .NET metadata marks a static class, so no instance can be
// made.
VANTIX_DEFINE(ZavelEngine::iOS::NotificationServices, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "NotificationServices",
              kTypePublic | kTypeSealed | kTypeAbstract)
{
    VANTIX_METHOD(GetLocalNotification);
    VANTIX_METHOD(GetRemoteNotification);
}

namespace ZavelEngine::iOS
{
namespace
{
// These three helpers reinterpret a pointer between the C++ view of an object and the runtime's
// own type. They allocate and convert nothing, so a null string reference comes out as a null
// pointer.
RtObject* Self(void* object) { return reinterpret_cast<RtObject*>(object); }
StringRef WrapString(RtString* s) { return StringRef(reinterpret_cast<String*>(s)); }
RtString* RawString(const StringRef& s) { return reinterpret_cast<RtString*>(s.Get()); }
} // namespace

// ---- LocalNotification --------------------------------------------------------------------------
Ref<LocalNotification> LocalNotification::Create()
{
    Ref<LocalNotification> notification = New<LocalNotification>();
    // The object is allocated first, with a zero handle, and then passed to the native side for
    // initialisation. If the handle is still zero when the object is collected, Finalize has
    // nothing to destroy.
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::InitWrapper()")(Self(notification.Get()));
    return notification;
}

// Seconds since the reference date become ticks of 100 nanoseconds, ten million to the second. A
// stored 1.5 gives an offset of 15,000,000 ticks, which is half past the first second of
// 2001-01-01 UTC.
DateTime LocalNotification::get_fireDate()
{
    double seconds = VANTIX_ICALL(double (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::GetFireDate()")(Self(this));
    // Truncated toward zero; a value past what 64 bits hold is out of the date range all the same.
    double ticks = std::trunc(seconds * 10000000.0);
    // Converting a NaN, an infinity or a double beyond the 64-bit range to an integer is undefined
    // in C++, so such values take a fixed, hugely negative offset instead. Adding the reference
    // ticks to it still leaves a negative tick count.
    int64_t offset = std::isfinite(ticks) && std::fabs(ticks) < 9.2e18 ? static_cast<int64_t>(ticks) : INT64_MIN / 2;
    return DateTime(kReferenceTicks + offset); // unspecified kind: the UTC instant, not local time
}

// The value is brought to UTC before the subtraction, since the reference date is a UTC instant.
// Noon UTC on 2001-01-02 lies 36 hours after it and is sent as 129600.0 seconds; dates before 2001
// are sent as negative seconds.
void LocalNotification::set_fireDate(DateTime value)
{
    double seconds = static_cast<double>(value.ToUniversalTime().Ticks() - kReferenceTicks) / 10000000.0;
    VANTIX_ICALL(void (*)(RtObject*, double), "ZavelEngine.iOS.LocalNotification::SetFireDate(System.Double)")(Self(this), seconds);
}

StringRef LocalNotification::get_timeZone()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_timeZone()")(Self(this)));
}
void LocalNotification::set_timeZone(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtString*), "ZavelEngine.iOS.LocalNotification::set_timeZone(System.String)")(Self(this),
                                                                                                                 RawString(value));
}
CalendarUnit LocalNotification::get_repeatInterval()
{
    return static_cast<CalendarUnit>(
        VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_repeatInterval()")(Self(this)));
}
// The signature string names the managed enum type, while the function pointer passes its 32-bit
// value. The string selects the internal call, so it has to stay exact even though the C++ types
// differ.
void LocalNotification::set_repeatInterval(CalendarUnit value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.iOS.LocalNotification::set_repeatInterval(ZavelEngine.iOS.CalendarUnit)")(
        Self(this), static_cast<int32_t>(value));
}
CalendarIdentifier LocalNotification::get_repeatCalendar()
{
    return static_cast<CalendarIdentifier>(
        VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_repeatCalendar()")(Self(this)));
}
void LocalNotification::set_repeatCalendar(CalendarIdentifier value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t),
                 "ZavelEngine.iOS.LocalNotification::set_repeatCalendar(ZavelEngine.iOS.CalendarIdentifier)")(Self(this),
                                                                                                              static_cast<int32_t>(value));
}
StringRef LocalNotification::get_alertBody()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_alertBody()")(Self(this)));
}
void LocalNotification::set_alertBody(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtString*), "ZavelEngine.iOS.LocalNotification::set_alertBody(System.String)")(Self(this),
                                                                                                                  RawString(value));
}
StringRef LocalNotification::get_alertAction()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_alertAction()")(Self(this)));
}
void LocalNotification::set_alertAction(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtString*), "ZavelEngine.iOS.LocalNotification::set_alertAction(System.String)")(Self(this),
                                                                                                                    RawString(value));
}
// The native boolean comes back as a 32-bit integer, and any non-zero value counts as true.
bool LocalNotification::get_hasAction()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_hasAction()")(Self(this)) != 0;
}
void LocalNotification::set_hasAction(bool value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.iOS.LocalNotification::set_hasAction(System.Boolean)")(Self(this), Flag(value));
}
StringRef LocalNotification::get_alertLaunchImage()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_alertLaunchImage()")(Self(this)));
}
void LocalNotification::set_alertLaunchImage(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtString*), "ZavelEngine.iOS.LocalNotification::set_alertLaunchImage(System.String)")(
        Self(this), RawString(value));
}
int32_t LocalNotification::get_applicationIconBadgeNumber()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_applicationIconBadgeNumber()")(Self(this));
}
void LocalNotification::set_applicationIconBadgeNumber(int32_t value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.iOS.LocalNotification::set_applicationIconBadgeNumber(System.Int32)")(
        Self(this), value);
}
StringRef LocalNotification::get_soundName()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_soundName()")(Self(this)));
}
void LocalNotification::set_soundName(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtString*), "ZavelEngine.iOS.LocalNotification::set_soundName(System.String)")(Self(this),
                                                                                                                  RawString(value));
}
// Static: no object is passed, so the name can be read before any notification exists.
StringRef LocalNotification::get_defaultSoundName()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(), "ZavelEngine.iOS.LocalNotification::get_defaultSoundName()")());
}
Ref<System::Object> LocalNotification::get_userInfo()
{
    return Wrap<System::Object>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::get_userInfo()")(Self(this)));
}
// The parameter is a plain object reference, so the C++ compiler does not check that it is the
// dictionary named in the signature.
void LocalNotification::set_userInfo(Ref<System::Object> value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.iOS.LocalNotification::set_userInfo(System.Collections.IDictionary)")(
        Self(this), Raw(value));
}

// Destroy is skipped for a zero handle, which covers an object whose initialisation did not finish
// as well as one already destroyed.
void LocalNotification::Finalize()
{
    if (m_Ptr != 0)
        VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::Destroy()")(Self(this));
}

// ---- RemoteNotification -------------------------------------------------------------------------
StringRef RemoteNotification::get_alertBody()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(RtObject*), "ZavelEngine.iOS.RemoteNotification::get_alertBody()")(Self(this)));
}
bool RemoteNotification::get_hasAction()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.iOS.RemoteNotification::get_hasAction()")(Self(this)) != 0;
}
int32_t RemoteNotification::get_applicationIconBadgeNumber()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.iOS.RemoteNotification::get_applicationIconBadgeNumber()")(Self(this));
}
StringRef RemoteNotification::get_soundName()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(RtObject*), "ZavelEngine.iOS.RemoteNotification::get_soundName()")(Self(this)));
}
Ref<System::Object> RemoteNotification::get_userInfo()
{
    return Wrap<System::Object>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.iOS.RemoteNotification::get_userInfo()")(Self(this)));
}

// The same rule as for local notifications: the record is released by the collector's finalizer
// call, and a zero handle means there is nothing to release.
void RemoteNotification::Finalize()
{
    if (m_Ptr != 0)
        VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.iOS.RemoteNotification::Destroy()")(Self(this));
}

// ---- NotificationServices -----------------------------------------------------------------------
int32_t NotificationServices::get_localNotificationCount()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.iOS.NotificationServices::get_localNotificationCount()")();
}
// The native side returns an untyped object pointer; Wrap gives it the managed type without a
// check being made here.
Ref<LocalNotification> NotificationServices::GetLocalNotification(int32_t index)
{
    return Wrap<LocalNotification>(
        VANTIX_ICALL(RtObject* (*)(int32_t), "ZavelEngine.iOS.NotificationServices::GetLocalNotification(System.Int32)")(index));
}
// Builds a new array on every read: one call for the count and one for each element, so three
// notifications cost four internal calls. Code that loops over the property should keep the array
// in a local.
ArrayRef<Ref<LocalNotification>> NotificationServices::get_localNotifications()
{
    // The count is read once: a list that changes during the loop is not seen.
    int32_t count = get_localNotificationCount();
    ArrayRef<Ref<LocalNotification>> result = System::Array<Ref<LocalNotification>>::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*result)[i] = GetLocalNotification(i);
    return result;
}
// The notification is passed by its managed object, from which the native side reaches the handle,
// so it has to have been initialised by Create or come from the engine.
void NotificationServices::ScheduleLocalNotification(Ref<LocalNotification> notification)
{
    VANTIX_ICALL(void (*)(RtObject*),
                 "ZavelEngine.iOS.NotificationServices::ScheduleLocalNotification(ZavelEngine.iOS.LocalNotification)")(Raw(notification));
}
void NotificationServices::PresentLocalNotificationNow(Ref<LocalNotification> notification)
{
    VANTIX_ICALL(void (*)(RtObject*),
                 "ZavelEngine.iOS.NotificationServices::PresentLocalNotificationNow(ZavelEngine.iOS.LocalNotification)")(Raw(notification));
}
void NotificationServices::CancelLocalNotification(Ref<LocalNotification> notification)
{
    VANTIX_ICALL(void (*)(RtObject*),
                 "ZavelEngine.iOS.NotificationServices::CancelLocalNotification(ZavelEngine.iOS.LocalNotification)")(Raw(notification));
}
void NotificationServices::CancelAllLocalNotifications()
{
    VANTIX_ICALL(void (*)(), "ZavelEngine.iOS.NotificationServices::CancelAllLocalNotifications()")();
}
// These are the notifications still waiting to fire, not the received ones of
// get_localNotifications. The engine builds the array itself, and the cast relies on its elements
// being LocalNotification objects.
ArrayRef<Ref<LocalNotification>> NotificationServices::get_scheduledLocalNotifications()
{
    return ArrayRef<Ref<LocalNotification>>(reinterpret_cast<System::Array<Ref<LocalNotification>>*>(
        VANTIX_ICALL(RtArray* (*)(), "ZavelEngine.iOS.NotificationServices::get_scheduledLocalNotifications()")()));
}
int32_t NotificationServices::get_remoteNotificationCount()
{
    return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.iOS.NotificationServices::get_remoteNotificationCount()")();
}
Ref<RemoteNotification> NotificationServices::GetRemoteNotification(int32_t index)
{
    return Wrap<RemoteNotification>(
        VANTIX_ICALL(RtObject* (*)(int32_t), "ZavelEngine.iOS.NotificationServices::GetRemoteNotification(System.Int32)")(index));
}
// Works as get_localNotifications does, with the count taken before the loop and the elements
// fetched in index order.
ArrayRef<Ref<RemoteNotification>> NotificationServices::get_remoteNotifications()
{
    int32_t count = get_remoteNotificationCount();
    ArrayRef<Ref<RemoteNotification>> result = System::Array<Ref<RemoteNotification>>::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*result)[i] = GetRemoteNotification(i);
    return result;
}
void NotificationServices::ClearLocalNotifications()
{
    VANTIX_ICALL(void (*)(), "ZavelEngine.iOS.NotificationServices::ClearLocalNotifications()")();
}
void NotificationServices::ClearRemoteNotifications()
{
    VANTIX_ICALL(void (*)(), "ZavelEngine.iOS.NotificationServices::ClearRemoteNotifications()")();
}
// The types are bits and may be combined: Badge with Alert is 1 | 4, sent as 5. Both arguments
// cross as 32-bit integers to match the native signature.
void NotificationServices::RegisterForNotifications(NotificationType types, bool registerForRemote)
{
    VANTIX_ICALL(void (*)(int32_t, int32_t),
                 "ZavelEngine.iOS.NotificationServices::RegisterForNotifications(ZavelEngine.iOS.NotificationType,System.Boolean)")(
        static_cast<int32_t>(types), Flag(registerForRemote));
}
void NotificationServices::UnregisterForRemoteNotifications()
{
    VANTIX_ICALL(void (*)(), "ZavelEngine.iOS.NotificationServices::UnregisterForRemoteNotifications()")();
}
// The raw token bytes come back as a managed byte array made by the engine; the cast relies on the
// element type being a byte.
ArrayRef<uint8_t> NotificationServices::get_deviceToken()
{
    return ArrayRef<uint8_t>(reinterpret_cast<System::Array<uint8_t>*>(
        VANTIX_ICALL(RtArray* (*)(), "ZavelEngine.iOS.NotificationServices::get_deviceToken()")()));
}
StringRef NotificationServices::get_registrationError()
{
    return WrapString(VANTIX_ICALL(RtString* (*)(), "ZavelEngine.iOS.NotificationServices::get_registrationError()")());
}
} // namespace ZavelEngine::iOS
