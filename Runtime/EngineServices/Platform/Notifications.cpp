#include "Runtime/EngineServices/Platform/Notifications.h"

#include <cmath>
#include <map>

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixTime.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/Scripting/ScriptingApi.h"

using namespace Vantix;
using System::Collections::ArrayList;
using System::Collections::Hashtable;

namespace
{
// ------------------------------------------------------------------------------------------------
// [SECTION] State

struct NotificationState
{
    std::vector<LocalNotification> receivedLocal;
    std::vector<RemoteNotificationRecord> receivedRemote;
    bool hasToken = false;
    std::string token;
    std::string registrationError;
    bool droppedLocalReported = false;
    bool droppedRemoteReported = false;
};

NotificationState& State()
{
    static NotificationState s_State;
    return s_State;
}

const char* const kCalendarIdentifiers[] = {
    "gregorian", "buddhist", "chinese", "hebrew", "islamic", "islamic-civil",
    "japanese", "roc", "persian", "indian", "iso8601",
};
constexpr int kCalendarCount = 11;
// The Republic of China, Persian, Indian and ISO 8601 calendars (codes 7 to 10) exist only from
// system version 4.0.
constexpr int kFirstLaterCalendar = 7;

bool SystemHasLaterCalendars()
{
    // "4.0" or later, compared numerically: the leading number decides.
    const char* version = GetSystemVersion();
    if (version == nullptr)
        return false;
    long major = 0;
    for (const char* c = version; *c >= '0' && *c <= '9' && major < 1000; ++c)
        major = major * 10 + (*c - '0');
    return major >= 4;
}

int CalendarCountForSystem() { return SystemHasLaterCalendars() ? kCalendarCount : kFirstLaterCalendar; }

// 2001-01-01 in managed ticks, and the managed calendar's last tick.
constexpr int64_t kTicksAt2001 = 631139040000000000LL;
constexpr int64_t kMaxDateTimeTicks = 3155378975999999999LL;

template<class T>
void AppendBounded(std::vector<T>& list, T value, bool& reported, const char* kind)
{
    if (list.size() >= kMaxReceivedNotifications)
    {
        list.erase(list.begin());
        if (!reported)
        {
            reported = true;
            std::string message = std::string("Too many received ") + kind +
                                  " notifications kept; dropping the oldest (clear them after reading)";
            WarningString(message.c_str());
        }
    }
    list.push_back(std::move(value));
}

void DelegateLocal(const LocalNotification& n) { ReceiveLocalNotification(n); }
void DelegateRemote(const PlistPtr& payload) { ReceiveRemoteNotification(payload); }
void DelegateToken(const std::string& token) { SetRemoteNotificationDeviceToken(&token); }
void DelegateError(const char* description) { SetRemoteNotificationRegistrationError(description); }
const NotificationDelegate kDelegate = {DelegateLocal, DelegateRemote, DelegateToken, DelegateError};

Ref<System::Object> AsObject(RtObject* o) { return Ref<System::Object>(reinterpret_cast<System::Object*>(o)); }

[[noreturn]] void RaiseInvalidType() { Scripting::RaiseEngineException("Invalid key/value type."); }

// ------------------------------------------------------------------------------------------------
// [SECTION] Conversions

Ref<System::Object> ToManaged(const PlistPtr& value, int depth)
{
    if (!value)
        return nullptr;
    if (depth > kPlistMaxDepth)
        RaiseInvalidType();
    switch (value->kind)
    {
    case PlistKind::kDictionary:
    {
        Ref<Hashtable> table = New<Hashtable>();
        for (const auto& [key, item] : value->entries)
        {
            Ref<System::Object> converted = ToManaged(item, depth + 1);
            if (converted)
                table->Set(Str(key.c_str()), converted);
        }
        return table;
    }
    case PlistKind::kArray:
    {
        Ref<ArrayList> list = New<ArrayList>();
        for (const PlistPtr& item : value->items)
        {
            Ref<System::Object> converted = ToManaged(item, depth + 1);
            if (converted)
                list->Add(converted);
        }
        return list;
    }
    case PlistKind::kString:
        return Str(value->text.c_str());
    case PlistKind::kData:
    {
        Ref<ArrayList> list = New<ArrayList>();
        for (unsigned char b : value->text)
            list->Add(AsObject(Box<uint8_t>(b)));
        return list;
    }
    case PlistKind::kDate:
    {
        double ticks = std::trunc(value->date * 10000000.0);
        if (!(ticks >= (double)-kTicksAt2001 && ticks <= (double)(kMaxDateTimeTicks - kTicksAt2001)))
            RaiseInvalidType();
        return AsObject(Box(Vantix::DateTime((int64_t)ticks + kTicksAt2001)));
    }
    case PlistKind::kNumber:
    {
        const std::string& code = value->typeCode;
        if (code == "c")
            return AsObject(Box<bool>(value->BoolValue()));
        if (code == "d")
            return AsObject(Box<double>(value->DoubleValue()));
        if (code == "f")
            return AsObject(Box<float>((float)value->DoubleValue()));
        if (code == "i")
            return AsObject(Box<int32_t>((int32_t)(uint32_t)(uint64_t)value->IntegerValue()));
        if (code == "q")
            return AsObject(Box<int64_t>(value->IntegerValue()));
        return nullptr;
    }
    case PlistKind::kOther:
        break;
    }
    RaiseInvalidType();
}

bool IsBoxed(const Ref<System::Object>& o, RtClass* klass) { return o && o->GetClass() == klass; }

using StringDictionary = System::Collections::Generic::Dictionary<Ref<String>, Ref<System::Object>>;

// The runtime's generic dictionaries do not carry the non-generic dictionary interface; a
// string-keyed one of objects is still a dictionary to the notification's user information.
bool IsManagedDictionary(const Ref<System::Object>& value)
{
    return IsInstanceOf(reinterpret_cast<RtObject*>(value.Get()), ClassOf<System::Collections::IDictionaryTag>()) ||
           value.TryAs<StringDictionary>();
}

PlistPtr ToFoundation(Ref<System::Object> value, int depth);

PlistPtr DictionaryToFoundation(Ref<System::Object> value, int depth)
{
    PlistPtr dict = PlistValue::MakeDictionary();
    auto add = [&](const Ref<System::Object>& key, const Ref<System::Object>& item) {
        Ref<String> text = key.TryAs<String>();
        if (!text)
            RaiseInvalidType();
        PlistPtr converted = ToFoundation(item, depth + 1);
        if (converted)
            dict->Set(text->ToUTF8(), converted);
    };
    if (Ref<Hashtable> table = value.TryAs<Hashtable>())
    {
        for (auto kv : *table->Map())
            add(kv.key, kv.value);
        return dict;
    }
    if (Ref<StringDictionary> typed = value.TryAs<StringDictionary>())
    {
        for (auto kv : *typed)
            add(kv.key, kv.value);
        return dict;
    }
    RaiseInvalidType();
}

// A list of boxed bytes (the first element decides) becomes data, every element then a byte; any
// other list, an empty one too, becomes an array of its converted elements.
template<class ItemAt>
PlistPtr ItemsToFoundation(size_t count, const ItemAt& itemAt, int depth)
{
    RtClass* byteClass = ClassOf<uint8_t>();
    if (count > 0 && IsBoxed(itemAt(0), byteClass))
    {
        std::string bytes;
        for (size_t i = 0; i < count; ++i)
        {
            Ref<System::Object> item = itemAt(i);
            if (!IsBoxed(item, byteClass))
                RaiseInvalidType();
            bytes += (char)Unbox<uint8_t>(reinterpret_cast<RtObject*>(item.Get()));
        }
        return PlistValue::MakeData(bytes);
    }
    PlistPtr array = PlistValue::MakeArray();
    for (size_t i = 0; i < count; ++i)
    {
        PlistPtr converted = ToFoundation(itemAt(i), depth + 1);
        if (converted)
            array->items.push_back(converted);
    }
    return array;
}

PlistPtr ListToFoundation(System::Collections::Generic::List<Ref<System::Object>>* list, int depth)
{
    return ItemsToFoundation(size_t(list->Count()), [list](size_t i) { return (*list)[int32_t(i)]; }, depth);
}

// A one-dimensional array is a list too: its elements as the list hands them out, values boxed.
PlistPtr ArrayToFoundation(RtObject* raw, RtClass* klass, int depth)
{
    RtClass* element = klass->elementClass;
    const size_t count = size_t(reinterpret_cast<const RtArrayHeader*>(raw)->maxLength);
    const char* data = reinterpret_cast<const char*>(raw) + sizeof(RtArrayHeader);
    const size_t size = size_t(ElementSizeOf(element));
    return ItemsToFoundation(
        count,
        [&](size_t i) {
            const char* at = data + i * size;
            return AsObject(element->valueType ? BoxRaw(element, at) : *reinterpret_cast<RtObject* const*>(at));
        },
        depth);
}

PlistPtr ToFoundation(Ref<System::Object> value, int depth)
{
    if (!value)
        return nullptr;
    if (depth > kPlistMaxDepth)
        RaiseInvalidType();
    RtObject* raw = reinterpret_cast<RtObject*>(value.Get());
    if (IsManagedDictionary(value))
        return DictionaryToFoundation(value, depth);
    if (Ref<ArrayList> list = value.TryAs<ArrayList>())
        return ListToFoundation(list->List(), depth);
    using ObjectList = System::Collections::Generic::List<Ref<System::Object>>;
    if (Ref<ObjectList> list = value.TryAs<ObjectList>())
        return ListToFoundation(list.Get(), depth);
    if (Ref<String> text = value.TryAs<String>())
        return PlistValue::MakeString(text->ToUTF8());
    RtClass* klass = value->GetClass();
    if (klass->rank == 1 && klass->elementClass != nullptr)
        return ArrayToFoundation(raw, klass, depth);
    if (klass == ClassOf<Vantix::DateTime>())
    {
        Vantix::DateTime utc = Unbox<Vantix::DateTime>(raw).ToUniversalTime();
        return PlistValue::MakeDate((double)(utc.Ticks() - kTicksAt2001) / 10000000.0);
    }
    if (klass == ClassOf<int32_t>())
        return PlistValue::MakeInt32(Unbox<int32_t>(raw));
    if (klass == ClassOf<int64_t>())
        return PlistValue::MakeInt64(Unbox<int64_t>(raw));
    if (klass == ClassOf<float>())
        return PlistValue::MakeFloat(Unbox<float>(raw));
    if (klass == ClassOf<double>())
        return PlistValue::MakeDouble(Unbox<double>(raw));
    if (klass == ClassOf<bool>())
        return PlistValue::MakeBool(Unbox<bool>(raw));
    RaiseInvalidType();
}

LocalNotification* Get(LocalNotificationHandle* h) { return h != nullptr && h->hasNotification ? &h->notification : nullptr; }
const LocalNotification* Get(const LocalNotificationHandle* h) { return h != nullptr && h->hasNotification ? &h->notification : nullptr; }

std::optional<std::string>* TextField(LocalNotification& n, LocalNotificationText which)
{
    switch (which)
    {
    case kNotificationAlertBody: return &n.alertBody;
    case kNotificationAlertAction: return &n.alertAction;
    case kNotificationAlertLaunchImage: return &n.alertLaunchImage;
    case kNotificationSoundName: return &n.soundName;
    }
    return nullptr;
}

LocalNotificationHandle* NewHandleWithCopy(const LocalNotification& n)
{
    auto* h = new LocalNotificationHandle();
    h->hasNotification = true;
    h->notification = n;
    if (n.userInfo)
        h->notification.userInfo = n.userInfo->DeepCopy();
    return h;
}
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Delegate entry points

void InstallNotificationDelegate() { NotificationService::SetDelegate(&kDelegate); }

void ReceiveLocalNotification(const LocalNotification& notification)
{
    LocalNotification copy = notification;
    if (copy.userInfo)
        copy.userInfo = copy.userInfo->DeepCopy();
    AppendBounded(State().receivedLocal, std::move(copy), State().droppedLocalReported, "local");
}

void ReceiveRemoteNotification(const PlistPtr& payload)
{
    AppendBounded(State().receivedRemote, ParseRemoteNotificationPayload(payload), State().droppedRemoteReported, "remote");
}

void SetRemoteNotificationDeviceToken(const std::string* data)
{
    State().hasToken = data != nullptr;
    State().token = data != nullptr ? *data : std::string();
}

void SetRemoteNotificationRegistrationError(const char* description)
{
    State().registrationError = description != nullptr ? description : "unknown error";
}

RemoteNotificationRecord ParseRemoteNotificationPayload(const PlistPtr& payload)
{
    RemoteNotificationRecord record;
    if (!payload || payload->kind != PlistKind::kDictionary)
        return record;
    for (const auto& [key, value] : payload->entries)
    {
        if (key != "aps")
        {
            if (!record.userInfo)
                record.userInfo = PlistValue::MakeDictionary();
            record.userInfo->Set(key, value ? value->DeepCopy() : nullptr);
            continue;
        }
        if (!value || value->kind != PlistKind::kDictionary)
            continue;
        if (PlistPtr alert = value->Find("alert"))
        {
            if (alert->kind == PlistKind::kDictionary)
            {
                PlistPtr body = alert->Find("body");
                if (body && body->kind == PlistKind::kString)
                    record.alertBody = body->text;
                if (PlistPtr show = alert->Find("show-view"))
                    record.hasAction = show->BoolValue() ? 1 : 0;
            }
            else if (alert->kind == PlistKind::kString)
                record.alertBody = alert->text;
        }
        if (PlistPtr badge = value->Find("badge"))
            record.badgeNumber = (int32_t)(uint32_t)(uint64_t)badge->IntegerValue();
        if (PlistPtr sound = value->Find("sound"); sound && sound->kind == PlistKind::kString)
            record.soundName = sound->text;
    }
    return record;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Local notification handles

LocalNotificationHandle* CreateLocalNotificationHandle()
{
    InstallNotificationDelegate();
    auto* h = new LocalNotificationHandle();
    if (NotificationService::IsLocalNotificationClassAvailable())
    {
        h->hasNotification = true;
        h->notification = NotificationService::MakeLocalNotification();
    }
    return h;
}

void DestroyLocalNotificationHandle(LocalNotificationHandle* handle) { delete handle; }

double GetLocalNotificationFireDate(const LocalNotificationHandle* h)
{
    const LocalNotification* n = Get(h);
    return n != nullptr && n->fireDate ? *n->fireDate : 0.0;
}
void SetLocalNotificationFireDate(LocalNotificationHandle* h, double seconds)
{
    if (LocalNotification* n = Get(h))
        n->fireDate = seconds;
}

const char* GetLocalNotificationTimeZone(const LocalNotificationHandle* h)
{
    const LocalNotification* n = Get(h);
    return n != nullptr && n->timeZone ? n->timeZone->c_str() : nullptr;
}
void SetLocalNotificationTimeZone(LocalNotificationHandle* h, const char* name)
{
    if (LocalNotification* n = Get(h))
    {
        if (name != nullptr)
            n->timeZone = std::string(name);
        else
            n->timeZone.reset();
    }
}

int64_t GetLocalNotificationRepeatInterval(const LocalNotificationHandle* h)
{
    const LocalNotification* n = Get(h);
    return n != nullptr ? n->repeatInterval : 0;
}
void SetLocalNotificationRepeatInterval(LocalNotificationHandle* h, int64_t unit)
{
    if (LocalNotification* n = Get(h))
        n->repeatInterval = unit;
}

int GetLocalNotificationRepeatCalendar(const LocalNotificationHandle* h)
{
    const LocalNotification* n = Get(h);
    if (n == nullptr)
        return 0;
    // Without a repeat calendar the current calendar (Gregorian) answers.
    return n->repeatCalendar ? CalendarCodeFromIdentifier(*n->repeatCalendar) : 0;
}
void SetLocalNotificationRepeatCalendar(LocalNotificationHandle* h, int code)
{
    LocalNotification* n = Get(h);
    const char* identifier = CalendarIdentifierFromCode(code);
    if (n != nullptr && identifier != nullptr)
        n->repeatCalendar = std::string(identifier);
}

const char* GetLocalNotificationText(const LocalNotificationHandle* h, LocalNotificationText which)
{
    const LocalNotification* n = Get(h);
    if (n == nullptr)
        return nullptr;
    const std::optional<std::string>* field = TextField(const_cast<LocalNotification&>(*n), which);
    return field != nullptr && *field ? (*field)->c_str() : nullptr;
}
void SetLocalNotificationText(LocalNotificationHandle* h, LocalNotificationText which, const char* text)
{
    LocalNotification* n = Get(h);
    if (n == nullptr)
        return;
    if (std::optional<std::string>* field = TextField(*n, which))
    {
        if (text != nullptr)
            *field = std::string(text);
        else
            field->reset();
    }
}

bool GetLocalNotificationHasAction(const LocalNotificationHandle* h)
{
    const LocalNotification* n = Get(h);
    return n != nullptr && n->hasAction;
}
void SetLocalNotificationHasAction(LocalNotificationHandle* h, bool hasAction)
{
    if (LocalNotification* n = Get(h))
        n->hasAction = hasAction;
}

int64_t GetLocalNotificationBadgeNumber(const LocalNotificationHandle* h)
{
    const LocalNotification* n = Get(h);
    return n != nullptr ? n->applicationIconBadgeNumber : 0;
}
void SetLocalNotificationBadgeNumber(LocalNotificationHandle* h, int64_t badge)
{
    if (LocalNotification* n = Get(h))
        n->applicationIconBadgeNumber = badge;
}

const char* GetLocalNotificationDefaultSoundName() { return kLocalNotificationDefaultSoundName; }

PlistPtr GetLocalNotificationUserInfo(const LocalNotificationHandle* h)
{
    const LocalNotification* n = Get(h);
    return n != nullptr ? n->userInfo : nullptr;
}
void SetLocalNotificationUserInfo(LocalNotificationHandle* h, const PlistPtr& userInfo)
{
    if (LocalNotification* n = Get(h))
        n->userInfo = userInfo;
}

void ScheduleLocalNotification(const LocalNotificationHandle* h)
{
    InstallNotificationDelegate();
    if (const LocalNotification* n = Get(h))
        NotificationService::Schedule(*n);
}
void PresentLocalNotificationNow(const LocalNotificationHandle* h)
{
    InstallNotificationDelegate();
    if (const LocalNotification* n = Get(h))
        NotificationService::PresentNow(*n);
}
void CancelLocalNotification(const LocalNotificationHandle* h)
{
    if (const LocalNotification* n = Get(h))
        NotificationService::Cancel(*n);
}
void CancelAllLocalNotifications() { NotificationService::CancelAll(); }

std::vector<LocalNotificationHandle*> CopyScheduledLocalNotifications()
{
    std::vector<LocalNotificationHandle*> out;
    for (const LocalNotification& n : NotificationService::GetScheduled())
        out.push_back(NewHandleWithCopy(n));
    return out;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Received lists, registration

int GetReceivedLocalNotificationCount() { return (int)State().receivedLocal.size(); }
LocalNotificationHandle* CopyReceivedLocalNotification(int index)
{
    if (index < 0 || index >= GetReceivedLocalNotificationCount())
        return nullptr;
    return NewHandleWithCopy(State().receivedLocal[(size_t)index]);
}

int GetReceivedRemoteNotificationCount() { return (int)State().receivedRemote.size(); }
RemoteNotificationRecord* CopyReceivedRemoteNotification(int index)
{
    if (index < 0 || index >= GetReceivedRemoteNotificationCount())
        return nullptr;
    auto* copy = new RemoteNotificationRecord(State().receivedRemote[(size_t)index]);
    if (copy->userInfo)
        copy->userInfo = copy->userInfo->DeepCopy();
    return copy;
}
void DestroyRemoteNotificationRecord(RemoteNotificationRecord* record) { delete record; }

void ClearReceivedLocalNotifications() { State().receivedLocal.clear(); }
void ClearReceivedRemoteNotifications() { State().receivedRemote.clear(); }

void RegisterForRemoteNotifications(int types)
{
    InstallNotificationDelegate();
    State().registrationError.clear();
    SetRemoteNotificationDeviceToken(nullptr);
    NotificationService::RegisterForRemoteNotifications(types);
}

void RegisterForNotifications(int types, bool alsoRemote)
{
    InstallNotificationDelegate();
    NotificationService::RegisterUserNotificationSettings(types);
    if (alsoRemote)
        RegisterForRemoteNotifications(types);
}

void UnregisterForRemoteNotifications()
{
    State().registrationError.clear();
    SetRemoteNotificationDeviceToken(nullptr);
    NotificationService::UnregisterForRemoteNotifications();
}

const uint8_t* GetDeviceTokenBytes()
{
    return State().hasToken ? reinterpret_cast<const uint8_t*>(State().token.data()) : nullptr;
}
int GetDeviceTokenLength() { return State().hasToken ? (int)State().token.size() : 0; }
const char* GetRemoteNotificationRegistrationError()
{
    return State().registrationError.empty() ? nullptr : State().registrationError.c_str();
}

const char* CalendarIdentifierFromCode(int code)
{
    return code >= 0 && code < CalendarCountForSystem() ? kCalendarIdentifiers[code] : nullptr;
}

int CalendarCodeFromIdentifier(const std::string& identifier)
{
    for (int i = 0, count = CalendarCountForSystem(); i < count; ++i)
        if (identifier == kCalendarIdentifiers[i])
            return i;
    return 0;
}

Ref<System::Object> ManagedObjectFromFoundation(const PlistPtr& value) { return ToManaged(value, 1); }

Ref<System::Object> ManagedDictionaryFromFoundation(const PlistPtr& dictionary)
{
    if (!dictionary)
        return New<Hashtable>();
    if (dictionary->kind != PlistKind::kDictionary)
        RaiseInvalidType();
    return ToManaged(dictionary, 1);
}

PlistPtr FoundationObjectFromManaged(Ref<System::Object> value) { return ToFoundation(value, 1); }

PlistPtr FoundationDictionaryFromManaged(Ref<System::Object> dictionary)
{
    if (!dictionary)
        return nullptr;
    if (!IsManagedDictionary(dictionary))
        RaiseInvalidType();
    return DictionaryToFoundation(dictionary, 1);
}

void ResetNotificationsForTests() { State() = NotificationState(); }
