// [SECTION] values and configuration of the analytics client: the persisted store, the
// configuration with its defaults and the text that overrides them, the session header and the
// event record.
#include <limits>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Networking/Analytics.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine::Analytics
{
namespace
{
// Configuration member names and the built-in endpoints (settings of the implementation).
constexpr const char* kAnalyticsSection = "analytics";
constexpr const char* kEnabled = "enabled";
constexpr const char* kEventUrl = "event_url";
constexpr const char* kAllowedAppVersions = "allowed_app_versions";
constexpr const char* kLimits = "limits";
constexpr const char* kSession = "session";
constexpr const char* kTimeoutSeconds = "timeout_seconds";
constexpr const char* kRetryIntervals = "retry_intervals";
constexpr const char* kDispatch = "dispatch";
constexpr const char* kEventsKey = "events"; // also the custom-event section's name
constexpr const char* kCustomEventLimits = "custom_event_limits";
constexpr const char* kSessionHeaderKey = "session_header";
constexpr const char* kDefaultEventUrl = "https://analytics.zavel.invalid/events";
constexpr const char* kDefaultConfigUrl = "https://analytics-config.zavel.invalid/config";
constexpr int32_t kDefaultRetryIntervals[6] = {1, 10, 30, 60, 120, 300};

Ref<System::Object> AsObject(RtObject* o) { return Ref<System::Object>(reinterpret_cast<System::Object*>(o)); }
// The class must match exactly, so a boxed int32 does not pass as an int64, and null does not pass
// at all. The Unbox and string casts in the getters below depend on this test.
bool IsKind(const Ref<System::Object>& o, RtClass* klass) { return o.Get() != nullptr && reinterpret_cast<RtObject*>(o.Get())->klass == klass; }
std::string TextOf(const Ref<System::Object>& o)
{
    return o.Get() == nullptr ? std::string() : Format("{0}", reinterpret_cast<RtObject*>(o.Get()))->ToUTF8();
}
Ref<JsonObject> ParseObject(StringRef text)
{
    // Null comes back for missing, empty or malformed text and for a root that is not an object:
    // [1] parses, but the array fails the cast.
    Ref<System::Object> value;
    if (text.Get() == nullptr || text->length == 0 || !EngineJson::TryDeserializeObject(text, value))
        return Ref<JsonObject>();
    return value.TryAs<JsonObject>();
}
} // namespace

// ---------------------------------------------------------------------------------------
// PersistedValues
// ---------------------------------------------------------------------------------------
Ref<PersistedValues> PersistedValues::FromMap(Ref<JsonObject> map)
{
    Ref<PersistedValues> v = New<PersistedValues>();
    // The map is shared with the caller, not copied, so a later Set shows in it too. A null map is
    // replaced by a new one because the other methods use m_Map without a check.
    v->m_Map = map.Get() != nullptr ? map : New<JsonObject>();
    return v;
}

Ref<PersistedValues> PersistedValues::FromText(StringRef json) { return FromMap(ParseObject(json)); }

Ref<PersistedValues> PersistedValues::FromFile(Ref<ICloudServiceAccess> cloud, StringRef fileName)
{
    // Null or malformed file text gives an empty store. The cloud access must not be null; it is
    // kept, with the name, so that Save can write back to the same file.
    Ref<PersistedValues> v = FromText(cloud->RestoreFile(fileName));
    v->m_Cloud = cloud;
    v->m_FileName = fileName;
    return v;
}

void PersistedValues::Save()
{
    // Stores made by FromMap or FromText alone are given no cloud access, so saving them does
    // nothing. Otherwise the whole map is written as one JSON text, not just the changed key.
    if (m_Cloud.Get() != nullptr)
        m_Cloud->SaveFile(m_FileName, m_Map->ToString());
}

void PersistedValues::Set(StringRef key, Ref<System::Object> value, bool save)
{
    Ref<System::Object> old;
    // With save set, a value whose text and nullness match the stored one spares a file write. The
    // nullness test is needed because TextOf gives empty text for null and for an empty string.
    // Without save the value goes straight into the map.
    if (save && m_Map->TryGetValue(key, old) && TextOf(old) == TextOf(value) && (old.Get() == nullptr) == (value.Get() == nullptr))
        return;
    m_Map->Set(key, value);
    if (save)
        Save();
}

void PersistedValues::SetValues(Ref<JsonObject> values, bool save)
{
    if (values.Get() == nullptr || values->Count() == 0)
        return;
    // One Save covers the batch. With save set and a=1, b=5, c=3 stored, passing a=1, b=2, c=3
    // skips a, writes b and turns differed on, writes c although it is equal, and then saves once.
    bool differed = false;
    DictionaryRef<StringRef, Ref<System::Object>> members = values->Members();
    for (const auto& entry : *members)
    {
        StringRef key = entry.Key();
        Ref<System::Object> value = entry.Value();
        Ref<System::Object> old;
        // The nullness test has to come before the klass reads: once old is known to be non-null,
        // value is too. The class counts as well as the text, so the number 5 and the string 5
        // differ.
        const bool same = m_Map->TryGetValue(key, old) && (old.Get() == nullptr) == (value.Get() == nullptr) &&
                          (old.Get() == nullptr || (reinterpret_cast<RtObject*>(old.Get())->klass == reinterpret_cast<RtObject*>(value.Get())->klass &&
                                                    TextOf(old) == TextOf(value)));
        if (save && !differed && same)
            continue;
        differed = differed || !same;
        m_Map->Set(key, value);
    }
    if (save && differed)
        Save();
}

bool PersistedValues::Has(StringRef key) { return m_Map->ContainsKey(key); }

Ref<System::Object> PersistedValues::Get(StringRef key)
{
    // A missing key leaves v null, which looks the same as a stored null; Has tells the two apart.
    Ref<System::Object> v;
    m_Map->TryGetValue(key, v);
    return v;
}

bool PersistedValues::GetBool(StringRef key, bool fallback)
{
    // Nothing is converted here: a missing key, a null or a value of another kind, such as the
    // string true, gives the fallback.
    Ref<System::Object> v = Get(key);
    return IsKind(v, ClassOf<bool>()) ? Unbox<bool>(reinterpret_cast<RtObject*>(v.Get())) : fallback;
}

int64_t PersistedValues::GetInt64(StringRef key, int64_t fallback)
{
    Ref<System::Object> v = Get(key);
    return IsKind(v, ClassOf<int64_t>()) ? Unbox<int64_t>(reinterpret_cast<RtObject*>(v.Get())) : fallback;
}

int32_t PersistedValues::GetInt32(StringRef key, int32_t fallback)
{
    Ref<System::Object> v = Get(key);
    if (IsKind(v, ClassOf<int32_t>()))
        return Unbox<int32_t>(reinterpret_cast<RtObject*>(v.Get()));
    if (!IsKind(v, ClassOf<int64_t>()))
        return fallback;
    const int64_t wide = Unbox<int64_t>(reinterpret_cast<RtObject*>(v.Get()));
    // The range is checked before narrowing, since the cast alone would turn 4294967297 into 1. A
    // wrong kind gives the fallback, but a number that does not fit throws;
    // AnalyticsConfig::ApplyText catches that.
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
        Throw<System::OverflowException>(("Value of '" + (key.Get() != nullptr ? key->ToUTF8() : std::string()) +
                                          "' was either too large or too small for an Int32.")
                                             .c_str());
    return static_cast<int32_t>(wide);
}

double PersistedValues::GetDouble(StringRef key, double fallback)
{
    Ref<System::Object> v = Get(key);
    return IsKind(v, ClassOf<double>()) ? Unbox<double>(reinterpret_cast<RtObject*>(v.Get())) : fallback;
}

StringRef PersistedValues::GetString(StringRef key, StringRef fallback)
{
    Ref<System::Object> v = Get(key);
    return IsKind(v, ClassOf<System::String>()) ? StringRef(reinterpret_cast<System::String*>(v.Get())) : fallback;
}

Ref<PersistedValues> PersistedValues::GetStore(StringRef key)
{
    // The nested store wraps the parent's own map object, so a Set on it changes the parent's
    // data. It has no file, so the parent is the one to save. Null means that the key is missing
    // or holds no object.
    Ref<JsonObject> nested = Get(key).TryAs<JsonObject>();
    return nested.Get() != nullptr ? FromMap(nested) : Ref<PersistedValues>();
}

ListRef<StringRef> PersistedValues::GetStringList(StringRef key)
{
    Ref<JsonArray> items = Get(key).TryAs<JsonArray>();
    if (items.Get() == nullptr)
        return ListRef<StringRef>();
    ListRef<StringRef> out = New<List<StringRef>>();
    for (int32_t i = 0; i < items->Count(); ++i)
    {
        Ref<System::Object> item = items->Get(i);
        // One element of another kind rejects the whole list, so a partial list is not returned.
        // An empty JSON array gives an empty list, not null.
        if (!IsKind(item, ClassOf<System::String>()))
            return ListRef<StringRef>();
        out->Add(StringRef(reinterpret_cast<System::String*>(item.Get())));
    }
    return out;
}

ArrayRef<int32_t> PersistedValues::GetInt32Array(StringRef key)
{
    Ref<JsonArray> items = Get(key).TryAs<JsonArray>();
    if (items.Get() == nullptr)
        return ArrayRef<int32_t>();
    ArrayRef<int32_t> out = System::Array<int32_t>::New(items->Count());
    for (int32_t i = 0; i < items->Count(); ++i)
    {
        Ref<System::Object> item = items->Get(i);
        // One unfit element drops the whole array: [1, 2.5] gives null. Size is no reason to
        // refuse, unlike in GetInt32: 4294967297 is stored as 1.
        if (!IsKind(item, ClassOf<int64_t>()))
            return ArrayRef<int32_t>();
        // Narrowed to the low 32 bits, as the list form is read.
        (*out)[i] = static_cast<int32_t>(static_cast<uint32_t>(Unbox<int64_t>(reinterpret_cast<RtObject*>(item.Get()))));
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// AnalyticsConfig
// ---------------------------------------------------------------------------------------
Ref<AnalyticsConfig> AnalyticsConfig::Create(Ref<IPlatformInfo> platform, StringRef configUrlIn, StringRef eventUrlIn)
{
    Ref<AnalyticsConfig> c = New<AnalyticsConfig>();
    c->platform = platform;
    c->configUrl = configUrlIn.Get() != nullptr && configUrlIn->length > 0 ? configUrlIn : Str(kDefaultConfigUrl);
    c->eventUrl = eventUrlIn.Get() != nullptr && eventUrlIn->length > 0 ? eventUrlIn : Str(kDefaultEventUrl);
    // Each configuration gets its own array, filled from the constant table. The size here and the
    // loop bound must both match the six entries of kDefaultRetryIntervals.
    c->networkRetryIntervals = System::Array<int32_t>::New(6);
    for (int32_t i = 0; i < 6; ++i)
        (*c->networkRetryIntervals)[i] = kDefaultRetryIntervals[i];
    return c;
}

bool AnalyticsConfig::ApplyText(StringRef text)
{
    // False means that no text was given or that it was refused. True does not mean that a value
    // changed: text without an analytics section also ends in true.
    if (text.Get() == nullptr || text->length == 0)
        return false;
    try
    {
        Ref<PersistedValues> root = PersistedValues::FromText(text);
        if (Ref<PersistedValues> section = root->GetStore(Str(kAnalyticsSection)); section.Get() != nullptr)
            ApplySection(section);
        return true;
    }
    catch (const ManagedException& e)
    {
        if (e.Is<System::ArgumentNullException>() || e.Is<System::InvalidCastException>())
            return false;
        // A downloaded number beyond 32 bits is refused, not thrown into the session: the
        // values applied before it stay, as with the other malformed configurations.
        if (e.Is<System::OverflowException>())
        {
            ZavelEngine::Debug::LogWarning(Str(("Analytics configuration refused: " + e.Message()).c_str()));
            return false;
        }
        throw;
    }
}

void AnalyticsConfig::ApplySection(Ref<PersistedValues> section)
{
    // The current value is passed as the fallback, so a key that is absent or of the wrong kind
    // leaves the setting as it was. The version list below has no such fallback and is replaced
    // each time.
    enabled = section->GetBool(Str(kEnabled), enabled);
    eventUrl = section->GetString(Str(kEventUrl), eventUrl);
    allowedAppVersions = section->GetStringList(Str(kAllowedAppVersions));
    // This has to follow the read of enabled: the list can switch analytics off for an unlisted
    // version but does not switch them on. A null or empty list sets no restriction.
    if (allowedAppVersions.Get() != nullptr && allowedAppVersions->Count() > 0 && enabled)
    {
        // Without a platform the version is null, which equals no string in the list, so analytics
        // end up disabled.
        StringRef version = platform.Get() != nullptr ? platform->AppVersion() : StringRef();
        bool listed = false;
        for (int32_t i = 0; i < allowedAppVersions->Count(); ++i)
            listed = listed || System::String::Equals(allowedAppVersions->Get(i).Get(), version.Get());
        enabled = listed;
    }
    if (Ref<PersistedValues> limits = section->GetStore(Str(kLimits)); limits.Get() != nullptr)
    {
        // A number beyond 32 bits throws out of the method here, so the members and sections after
        // it in this order are not applied.
        maxProjectIdLength = limits->GetInt32(Str("project_id"), maxProjectIdLength);
        maxUserIdLength = limits->GetInt32(Str("user_id"), maxUserIdLength);
        maxCurrencyLength = limits->GetInt32(Str("currency"), maxCurrencyLength);
        maxProductIdLength = limits->GetInt32(Str("product_id"), maxProductIdLength);
        maxEventNameLength = limits->GetInt32(Str("event_name"), maxEventNameLength);
    }
    if (Ref<PersistedValues> session = section->GetStore(Str(kSession)); session.Get() != nullptr)
    {
        // 0 stands for absent, so an explicit 0 also keeps the current timeout. 1800 is stored as
        // 1800000 milliseconds; the product is formed unsigned because signed overflow is
        // undefined in C++.
        const int32_t seconds = session->GetInt32(Str(kTimeoutSeconds), 0);
        if (seconds != 0)
            sessionTimeoutMs = static_cast<int32_t>(static_cast<uint32_t>(seconds) * 1000u); // wraps, as managed arithmetic does
        if (ArrayRef<int32_t> intervals = session->GetInt32Array(Str(kRetryIntervals)); intervals.Get() != nullptr)
            networkRetryIntervals = intervals;
        if (Ref<PersistedValues> dispatch = session->GetStore(Str(kDispatch)); dispatch.Get() != nullptr)
        {
            maxEventsPerBlock = dispatch->GetInt32(Str("max_events_per_block"), maxEventsPerBlock);
            maxEventsPerRequest = dispatch->GetInt32(Str("max_events_per_request"), maxEventsPerRequest);
            sessionExpirySeconds = dispatch->GetInt32(Str("session_expiry_seconds"), sessionExpirySeconds);
            maxContinuousRequests = dispatch->GetInt32(Str("max_continuous_requests"), maxContinuousRequests);
            continuousRequestPauseSeconds = dispatch->GetInt32(Str("continuous_request_pause_seconds"), continuousRequestPauseSeconds);
            flushIntervalSeconds = dispatch->GetInt32(Str("flush_interval_seconds"), flushIntervalSeconds);
        }
    }
    if (Ref<PersistedValues> events = section->GetStore(Str(kEventsKey)); events.Get() != nullptr)
        if (Ref<PersistedValues> custom = events->GetStore(Str(kCustomEventLimits)); custom.Get() != nullptr)
        {
            maxEventsPerHour = custom->GetInt32(Str("max_events_per_hour"), maxEventsPerHour);
            maxParameters = custom->GetInt32(Str("max_parameters"), maxParameters);
            maxParameterSize = custom->GetInt32(Str("max_parameter_size"), maxParameterSize);
        }
}

Ref<CloudServiceConfig> AnalyticsConfig::BuildCloudServiceConfig()
{
    // A later ApplyText does not change the numbers copied here, so build this after the texts
    // have been applied. maxEventsPerBlock and flushIntervalSeconds are not passed on.
    Ref<CloudServiceConfig> c = New<CloudServiceConfig>();
    c->set_maxEventsPerRequest(maxEventsPerRequest);
    c->set_maxStoredDataAgeSeconds(sessionExpirySeconds);
    c->set_maxContinuousRequests(maxContinuousRequests);
    c->set_continuousRequestPauseSeconds(continuousRequestPauseSeconds);
    c->set_sessionHeaderKey(Str(kSessionHeaderKey));
    c->set_eventsKey(Str(kEventsKey));
    c->set_eventsUrl(eventUrl);
    c->set_retryDelaysSeconds(networkRetryIntervals);
    return c;
}

// ---------------------------------------------------------------------------------------
// Session header and events
// ---------------------------------------------------------------------------------------
StringRef SessionHeader::ToJson()
{
    Ref<JsonObject> o = New<JsonObject>();
    o->Set(Str("project_id"), AsObject(reinterpret_cast<RtObject*>(projectId.Get())));
    o->Set(Str("user_id"), AsObject(reinterpret_cast<RtObject*>(userId.Get())));
    o->Set(Str("session_id"), AsObject(Box(sessionId)));
    o->Set(Str("app_ver"), AsObject(reinterpret_cast<RtObject*>(appVersion.Get())));
    o->Set(Str("sdk_ver"), AsObject(reinterpret_cast<RtObject*>(clientVersion.Get())));
    return o->ToString();
}

Ref<AnalyticsEvent> AnalyticsEvent::Create(const char* type, CloudEventFlags eventFlags, int64_t nowMs)
{
    Ref<AnalyticsEvent> e = New<AnalyticsEvent>();
    e->Init(type, eventFlags, nowMs);
    return e;
}

void AnalyticsEvent::Init(const char* type, CloudEventFlags eventFlags, int64_t nowMs)
{
    parameters = New<JsonObject>();
    parameters->Set(Str("type"), AsObject(reinterpret_cast<RtObject*>(Str(type).Get())));
    // Boxed as int64, the time is written in plain digits. As a double, a round value could come
    // out with an exponent.
    parameters->Set(Str("t"), AsObject(Box(nowMs)));
    flags = static_cast<int32_t>(eventFlags);
}
} // namespace ZavelEngine::Analytics
