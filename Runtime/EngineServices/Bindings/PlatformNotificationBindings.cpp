// Internal calls of the managed notification classes (ZavelEngine.iOS.LocalNotification,
// RemoteNotification, NotificationServices) and of Device, ADBannerView and ADInterstitialAd.
// The two notification classes are handle wrappers: a zero handle (after Destroy) acts on
// nothing and answers null, 0 or false.
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixObject.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/EngineServices/Platform/Notifications.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// Used both for class lookups and in the error texts, so the two always name the same namespace.
constexpr const char* kIOS = "ZavelEngine.iOS";

// Gives null for a null object as well as for a zero handle. Most LocalNotification calls pass
// that null straight to the platform functions without testing it here.
LocalNotificationHandle* Local(RtObject* self)
{
    return self != nullptr ? *reinterpret_cast<LocalNotificationHandle**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset) : nullptr;
}
// The same read as Local but with another record type. The cast is unchecked, so it must only be
// used on RemoteNotification objects.
RemoteNotificationRecord* Remote(RtObject* self)
{
    return self != nullptr ? *reinterpret_cast<RemoteNotificationRecord**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset) : nullptr;
}

// The class in the engine assembly: through the code manager when the player runs, else
// straight from the runtime's image (tools and tests without a loaded player).
ScriptingClassPtr FindEngineClass(const char* nameSpace, const char* name)
{
    if (ScriptingClassPtr klass = Scripting::LookupClassByName(kCommonScriptingAssembly, nameSpace, name))
        return klass;
    // Reached only when the first lookup finds nothing. If the image is missing too, the result is
    // null, and callers have to test for it.
    Vantix::RtImage* image = Vantix::FindImage(kCommonScriptingAssembly);
    return image != nullptr ? rt_class_from_name(image, nameSpace, name) : nullptr;
}

// Keeps null apart from an empty string: a missing value stays null on the managed side, while an
// empty one becomes an empty string.
ScriptingStringPtr NewStringOrNull(const char* utf8) { return utf8 != nullptr ? Scripting::NewString(utf8) : nullptr; }
std::string Utf8(ScriptingStringPtr s) { return Scripting::StringToUTF8(s); }

// A managed object of the class with the handle stored; its constructor does not run.
RtObject* NewWrapper(const char* className, void* handle)
{
    // The class is looked up by name on each call, and a missing one raises instead of giving back
    // a null object.
    ScriptingClassPtr klass = FindEngineClass(kIOS, className);
    if (klass == nullptr)
        Scripting::RaiseEngineException("Class %s.%s is not available", kIOS, className);
    RtObject* object = Vantix::AllocObject(klass);
    // From here the managed object carries the handle, and its Destroy call is what releases it.
    // As no constructor runs, InitWrapper does not put a second handle over this one.
    Scripting::SetHandle(object, handle);
    return object;
}

// ---- LocalNotification ----------------------------------------------------------------------
void LN_InitWrapper(RtObject* self) { Scripting::SetHandle(self, CreateLocalNotificationHandle()); }
// Releases the native handle and then zeroes the field, so a repeated Destroy does nothing and
// later getters see no handle instead of a freed one.
void LN_Destroy(RtObject* self)
{
    if (LocalNotificationHandle* h = Local(self))
    {
        DestroyLocalNotificationHandle(h);
        Scripting::SetHandle(self, nullptr);
    }
}
double LN_GetFireDate(RtObject* self) { return GetLocalNotificationFireDate(Local(self)); }
// The value crosses as a double in seconds and is not changed or checked on the way.
void LN_SetFireDate(RtObject* self, double seconds) { SetLocalNotificationFireDate(Local(self), seconds); }
ScriptingStringPtr LN_get_timeZone(RtObject* self) { return NewStringOrNull(GetLocalNotificationTimeZone(Local(self))); }
void LN_set_timeZone(RtObject* self, ScriptingStringPtr name)
{
    // The converted text is kept in a local because the call below receives only a pointer into
    // it, which must stay valid until that call returns.
    std::string text = Utf8(name);
    // The test is on the managed string and not on the text, so a null name arrives as null while
    // an empty name arrives as an empty string.
    SetLocalNotificationTimeZone(Local(self), name != nullptr ? text.c_str() : nullptr);
}
// Narrowed to 32 bits for the managed integer; the setter passes its 32-bit value on as it is.
int32_t LN_get_repeatInterval(RtObject* self) { return (int32_t)GetLocalNotificationRepeatInterval(Local(self)); }
void LN_set_repeatInterval(RtObject* self, int32_t unit) { SetLocalNotificationRepeatInterval(Local(self), unit); }
int32_t LN_get_repeatCalendar(RtObject* self) { return GetLocalNotificationRepeatCalendar(Local(self)); }
void LN_set_repeatCalendar(RtObject* self, int32_t code) { SetLocalNotificationRepeatCalendar(Local(self), code); }

// One body serves four properties: alert body, alert action, launch image and sound name. The text
// kind is a template argument because the managed getter passes only the object, so each property
// needs a function of its own.
template<LocalNotificationText kWhich>
ScriptingStringPtr LN_GetText(RtObject* self) { return NewStringOrNull(GetLocalNotificationText(Local(self), kWhich)); }
// The setter twin of LN_GetText, with the same split between null and empty as the time zone
// setter.
template<LocalNotificationText kWhich>
void LN_SetText(RtObject* self, ScriptingStringPtr value)
{
    std::string text = Utf8(value);
    SetLocalNotificationText(Local(self), kWhich, value != nullptr ? text.c_str() : nullptr);
}
int32_t LN_get_hasAction(RtObject* self) { return Scripting::BoolResult(GetLocalNotificationHasAction(Local(self))); }
void LN_set_hasAction(RtObject* self, int32_t flag) { SetLocalNotificationHasAction(Local(self), Scripting::BoolArg(flag)); }
// Narrowed to 32 bits like the repeat interval.
int32_t LN_get_applicationIconBadgeNumber(RtObject* self) { return (int32_t)GetLocalNotificationBadgeNumber(Local(self)); }
void LN_set_applicationIconBadgeNumber(RtObject* self, int32_t n) { SetLocalNotificationBadgeNumber(Local(self), n); }
// A static managed property, so there is no object and no handle to read.
ScriptingStringPtr LN_get_defaultSoundName() { return NewStringOrNull(GetLocalNotificationDefaultSoundName()); }
RtObject* LN_get_userInfo(RtObject* self)
{
    LocalNotificationHandle* h = Local(self);
    // Unlike the simpler getters, this one looks inside the handle, so it must rule out null
    // first. A handle that holds no notification answers null as well.
    if (h == nullptr || !h->hasNotification)
        return nullptr;
    PlistPtr info = GetLocalNotificationUserInfo(h);
    // A notification without user info gives null and not an empty dictionary. The conversion runs
    // on each call, with no result kept here.
    return info ? reinterpret_cast<RtObject*>(ManagedDictionaryFromFoundation(info).Get()) : nullptr;
}
void LN_set_userInfo(RtObject* self, RtObject* dictionary)
{
    LocalNotificationHandle* h = Local(self);
    // With no handle, or a handle without a notification, the assignment is silently dropped and
    // the dictionary is never converted.
    if (h == nullptr || !h->hasNotification)
        return;
    // The raw managed pointer is wrapped in a typed reference because the converter works on
    // managed objects; the converted form is what the notification receives.
    SetLocalNotificationUserInfo(h, FoundationDictionaryFromManaged(Vantix::Ref<System::Object>(reinterpret_cast<System::Object*>(dictionary))));
}

// ---- RemoteNotification ---------------------------------------------------------------------
ScriptingStringPtr RN_get_alertBody(RtObject* self)
{
    // These getters read the record's fields directly, so each one must test for null itself.
    RemoteNotificationRecord* r = Remote(self);
    // A payload without an alert reads as an empty string, not null.
    return r != nullptr ? Scripting::NewString(r->alertBody.c_str()) : nullptr;
}
int32_t RN_get_hasAction(RtObject* self)
{
    RemoteNotificationRecord* r = Remote(self);
    // The stored flag is an integer, and any nonzero value counts as true.
    return Scripting::BoolResult(r != nullptr && r->hasAction != 0);
}
int32_t RN_get_applicationIconBadgeNumber(RtObject* self)
{
    RemoteNotificationRecord* r = Remote(self);
    // A result of 0 can mean a badge number of 0 or no record at all.
    return r != nullptr ? r->badgeNumber : 0;
}
ScriptingStringPtr RN_get_soundName(RtObject* self)
{
    RemoteNotificationRecord* r = Remote(self);
    // An empty sound name comes back as an empty string and null means there is no record, which
    // differs from the local notification's getter, where null can also mean no sound name.
    return r != nullptr ? Scripting::NewString(r->soundName.c_str()) : nullptr;
}
RtObject* RN_get_userInfo(RtObject* self)
{
    RemoteNotificationRecord* r = Remote(self);
    // Converted on each call from the stored payload. There is no test for missing info here, so
    // the converter receives whatever the record holds.
    return r != nullptr ? reinterpret_cast<RtObject*>(ManagedDictionaryFromFoundation(r->userInfo).Get()) : nullptr;
}
// Follows the same release-then-zero order as LN_Destroy.
void RN_Destroy(RtObject* self)
{
    if (RemoteNotificationRecord* r = Remote(self))
    {
        DestroyRemoteNotificationRecord(r);
        Scripting::SetHandle(self, nullptr);
    }
}

// ---- NotificationServices -------------------------------------------------------------------
int32_t NS_get_localNotificationCount() { return GetReceivedLocalNotificationCount(); }
RtObject* NS_GetLocalNotification(int32_t index)
{
    // With three received notifications, indices 0 to 2 pass, and -1 or 3 raises before anything
    // is copied.
    if (index < 0 || index >= GetReceivedLocalNotificationCount())
        Scripting::RaiseEngineException("Index out of bounds.");
    // The wrapper gets a copied handle of its own, which LN_Destroy later releases.
    return NewWrapper("LocalNotification", CopyReceivedLocalNotification(index));
}
int32_t NS_get_remoteNotificationCount() { return GetReceivedRemoteNotificationCount(); }
RtObject* NS_GetRemoteNotification(int32_t index)
{
    if (index < 0 || index >= GetReceivedRemoteNotificationCount())
        Scripting::RaiseEngineException("Index out of bounds.");
    // The class name must agree with the kind of record stored, since Remote casts the field
    // without checking.
    return NewWrapper("RemoteNotification", CopyReceivedRemoteNotification(index));
}
void NS_ClearLocalNotifications() { ClearReceivedLocalNotifications(); }
void NS_ClearRemoteNotifications() { ClearReceivedRemoteNotifications(); }
// Separates two cases that Local treats alike: a null argument raises, but an object whose handle
// is zero passes and yields null, which the scheduling calls then hand on.
LocalNotificationHandle* Required(RtObject* notification)
{
    if (notification == nullptr)
        Scripting::RaiseNullExceptionFormat("(null)");
    return Local(notification);
}
// The argument is evaluated first, so a null notification raises before the scheduler is reached.
void NS_ScheduleLocalNotification(RtObject* n) { ScheduleLocalNotification(Required(n)); }
void NS_PresentLocalNotificationNow(RtObject* n) { PresentLocalNotificationNow(Required(n)); }
void NS_CancelLocalNotification(RtObject* n) { CancelLocalNotification(Required(n)); }
void NS_CancelAllLocalNotifications() { CancelAllLocalNotifications(); }
RtArray* NS_get_scheduledLocalNotifications()
{
    // Each returned handle is this function's to deal with until it is stored in a wrapper.
    std::vector<LocalNotificationHandle*> handles = CopyScheduledLocalNotifications();
    ScriptingClassPtr klass = FindEngineClass(kIOS, "LocalNotification");
    // Checked up front because the handles are still unowned here. NewWrapper would raise for the
    // same missing class, but by then nothing would release the rest of the list.
    if (klass == nullptr)
    {
        // The raise below does not come back, so the handles have to be released before it.
        for (LocalNotificationHandle* h : handles)
            DestroyLocalNotificationHandle(h);
        Scripting::RaiseEngineException("Class %s.LocalNotification is not available", kIOS);
    }
    // The elements are object references, hence the pointer size. With nothing scheduled the
    // result is an empty array, not null.
    RtArray* array = Scripting::NewArray(klass, sizeof(RtObject*), (intptr_t)handles.size());
    // Each pass moves one handle into a new wrapper and keeps the order of the native list.
    for (size_t i = 0; i < handles.size(); ++i)
        Scripting::SetArrayElementRef(array, i, NewWrapper("LocalNotification", handles[i]));
    return array;
}
// The type bits go through untouched, while the second argument is turned from a managed integer
// into a real bool.
void NS_RegisterForNotifications(int32_t types, int32_t alsoRemote) { RegisterForNotifications(types, Scripting::BoolArg(alsoRemote)); }
void NS_UnregisterForRemoteNotifications() { UnregisterForRemoteNotifications(); }
RtArray* NS_get_deviceToken()
{
    const uint8_t* bytes = GetDeviceTokenBytes();
    // No token is reported as null, so managed code can tell it from a token of length zero.
    if (bytes == nullptr)
        return nullptr;
    const int length = GetDeviceTokenLength();
    // The element size of 1 must match both the byte class given here and the size used to address
    // each element below.
    RtArray* array = Scripting::NewArray(Vantix::ClassOf<uint8_t>(), 1, length);
    // The bytes are copied one at a time, so the managed array does not depend on the native
    // buffer afterwards.
    for (int i = 0; i < length; ++i)
        *static_cast<uint8_t*>(Scripting::GetArrayElementAddress(array, (size_t)i, 1)) = bytes[i];
    return array;
}
// Null means that there is no error text to report.
ScriptingStringPtr NS_get_registrationError() { return NewStringOrNull(GetRemoteNotificationRegistrationError()); }

// ---- Device and advertisement views ---------------------------------------------------------
int32_t Device_get_generation() { return GetDeviceGeneration(); }
// There are no advertisement views on this platform: the managed side never holds one.
void AD_DestroyBanner(void*) {}
// Does nothing, but it still needs its row in the table so that the managed call finds a native
// function.
void AD_DestroyInterstitial(void*) {}

// Also accepts the template instances of LN_GetText and LN_SetText, since each one is an ordinary
// function once its text kind is fixed.
template<class F>
const void* Fn(F f) { return reinterpret_cast<const void*>(f); }
}

// Fills in the native side of five managed groups: the two notification classes,
// NotificationServices, Device and the advertisement views.
void RegisterPlatformNotificationInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // Rows for the text properties differ only in the template argument, so a copied row needs
    // both its name and its text kind changed. A mismatch would still compile and would read or
    // write the wrong property.
    const Entry entries[] = {
        {"ZavelEngine.iOS.LocalNotification::InitWrapper", Fn(&LN_InitWrapper)},
        {"ZavelEngine.iOS.LocalNotification::Destroy", Fn(&LN_Destroy)},
        {"ZavelEngine.iOS.LocalNotification::GetFireDate", Fn(&LN_GetFireDate)},
        {"ZavelEngine.iOS.LocalNotification::SetFireDate", Fn(&LN_SetFireDate)},
        {"ZavelEngine.iOS.LocalNotification::get_timeZone", Fn(&LN_get_timeZone)},
        {"ZavelEngine.iOS.LocalNotification::set_timeZone", Fn(&LN_set_timeZone)},
        {"ZavelEngine.iOS.LocalNotification::get_repeatInterval", Fn(&LN_get_repeatInterval)},
        {"ZavelEngine.iOS.LocalNotification::set_repeatInterval", Fn(&LN_set_repeatInterval)},
        {"ZavelEngine.iOS.LocalNotification::get_repeatCalendar", Fn(&LN_get_repeatCalendar)},
        {"ZavelEngine.iOS.LocalNotification::set_repeatCalendar", Fn(&LN_set_repeatCalendar)},
        {"ZavelEngine.iOS.LocalNotification::get_alertBody", Fn(&LN_GetText<kNotificationAlertBody>)},
        {"ZavelEngine.iOS.LocalNotification::set_alertBody", Fn(&LN_SetText<kNotificationAlertBody>)},
        {"ZavelEngine.iOS.LocalNotification::get_alertAction", Fn(&LN_GetText<kNotificationAlertAction>)},
        {"ZavelEngine.iOS.LocalNotification::set_alertAction", Fn(&LN_SetText<kNotificationAlertAction>)},
        {"ZavelEngine.iOS.LocalNotification::get_hasAction", Fn(&LN_get_hasAction)},
        {"ZavelEngine.iOS.LocalNotification::set_hasAction", Fn(&LN_set_hasAction)},
        {"ZavelEngine.iOS.LocalNotification::get_alertLaunchImage", Fn(&LN_GetText<kNotificationAlertLaunchImage>)},
        {"ZavelEngine.iOS.LocalNotification::set_alertLaunchImage", Fn(&LN_SetText<kNotificationAlertLaunchImage>)},
        {"ZavelEngine.iOS.LocalNotification::get_applicationIconBadgeNumber", Fn(&LN_get_applicationIconBadgeNumber)},
        {"ZavelEngine.iOS.LocalNotification::set_applicationIconBadgeNumber", Fn(&LN_set_applicationIconBadgeNumber)},
        {"ZavelEngine.iOS.LocalNotification::get_soundName", Fn(&LN_GetText<kNotificationSoundName>)},
        {"ZavelEngine.iOS.LocalNotification::set_soundName", Fn(&LN_SetText<kNotificationSoundName>)},
        {"ZavelEngine.iOS.LocalNotification::get_defaultSoundName", Fn(&LN_get_defaultSoundName)},
        {"ZavelEngine.iOS.LocalNotification::get_userInfo", Fn(&LN_get_userInfo)},
        {"ZavelEngine.iOS.LocalNotification::set_userInfo", Fn(&LN_set_userInfo)},
        {"ZavelEngine.iOS.RemoteNotification::get_alertBody", Fn(&RN_get_alertBody)},
        {"ZavelEngine.iOS.RemoteNotification::get_hasAction", Fn(&RN_get_hasAction)},
        {"ZavelEngine.iOS.RemoteNotification::get_applicationIconBadgeNumber", Fn(&RN_get_applicationIconBadgeNumber)},
        {"ZavelEngine.iOS.RemoteNotification::get_soundName", Fn(&RN_get_soundName)},
        {"ZavelEngine.iOS.RemoteNotification::get_userInfo", Fn(&RN_get_userInfo)},
        {"ZavelEngine.iOS.RemoteNotification::Destroy", Fn(&RN_Destroy)},
        {"ZavelEngine.iOS.NotificationServices::get_localNotificationCount", Fn(&NS_get_localNotificationCount)},
        {"ZavelEngine.iOS.NotificationServices::GetLocalNotification", Fn(&NS_GetLocalNotification)},
        {"ZavelEngine.iOS.NotificationServices::get_remoteNotificationCount", Fn(&NS_get_remoteNotificationCount)},
        {"ZavelEngine.iOS.NotificationServices::GetRemoteNotification", Fn(&NS_GetRemoteNotification)},
        {"ZavelEngine.iOS.NotificationServices::ClearLocalNotifications", Fn(&NS_ClearLocalNotifications)},
        {"ZavelEngine.iOS.NotificationServices::ClearRemoteNotifications", Fn(&NS_ClearRemoteNotifications)},
        {"ZavelEngine.iOS.NotificationServices::ScheduleLocalNotification", Fn(&NS_ScheduleLocalNotification)},
        {"ZavelEngine.iOS.NotificationServices::PresentLocalNotificationNow", Fn(&NS_PresentLocalNotificationNow)},
        {"ZavelEngine.iOS.NotificationServices::CancelLocalNotification", Fn(&NS_CancelLocalNotification)},
        {"ZavelEngine.iOS.NotificationServices::CancelAllLocalNotifications", Fn(&NS_CancelAllLocalNotifications)},
        {"ZavelEngine.iOS.NotificationServices::get_scheduledLocalNotifications", Fn(&NS_get_scheduledLocalNotifications)},
        {"ZavelEngine.iOS.NotificationServices::RegisterForNotifications", Fn(&NS_RegisterForNotifications)},
        {"ZavelEngine.iOS.NotificationServices::UnregisterForRemoteNotifications", Fn(&NS_UnregisterForRemoteNotifications)},
        {"ZavelEngine.iOS.NotificationServices::get_deviceToken", Fn(&NS_get_deviceToken)},
        {"ZavelEngine.iOS.NotificationServices::get_registrationError", Fn(&NS_get_registrationError)},
        {"ZavelEngine.iOS.Device::get_generation", Fn(&Device_get_generation)},
        {"ZavelEngine.iOS.ADBannerView::Native_DestroyBanner", Fn(&AD_DestroyBanner)},
        {"ZavelEngine.iOS.ADInterstitialAd::Native_DestroyInterstitial", Fn(&AD_DestroyInterstitial)},
    };
    // Registers in table order; the rows do not depend on one another.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
