/*
 * Sends each game event down two paths: as a flat list of texts to the native bridge, and as a map
 * from name to text to the analytics dispatcher. InstallConfiguration fills the bridge's option
 * sets; the constructor stores the enabled flag and then calls Configure, which passes on the flag
 * and the user id. ToParameterArray turns an object with marked members into a name/value array,
 * used for user properties and for the default parameters. Those defaults are added to bridge
 * events but not to the dispatcher's copy.
 */
#include "Game/Services/Analytics.h"

#include <string>
#include <vector>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/Persistence/SecureStorage.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Game/Services/AnalyticsDispatcher.h"
#include "Platform/Services/AnalyticsBridge.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixReflection.h"

namespace Game
{
namespace
{
// The string form of a parameter; a null element is a failure.
std::string TextOf(const Ref<System::Object>& value)
{
    // The texts are matched by position, so leaving out a null would shift the names and values
    // after it. It raises instead, and the caller's catch logs it.
    if (value.Get() == nullptr)
        Vantix::Throw<System::ArgumentNullException>("an analytics parameter is null");
    return Vantix::Format("{0}", value)->ToUTF8();
}

void CallWithTexts(const char* name, const std::vector<std::string>& texts)
{
    // The pointers refer into texts, which must stay alive and unchanged until the bridge call
    // returns. The count passed is the number of texts, not of pairs: two parameters give 4.
    std::vector<const char*> pointers;
    for (const std::string& t : texts)
        pointers.push_back(t.c_str());
    AnalyticsLogEvent(name, pointers.data(), static_cast<int>(pointers.size()));
}

// Returns the first matching attribute, or null. The pointer refers into the given vector, so it
// must not outlive it.
const Vantix::RtAttribute* ParameterAttribute(const std::vector<Vantix::RtAttribute>& attributes)
{
    for (const Vantix::RtAttribute& a : attributes)
        if (a.klass == Vantix::ClassOf<AnalyticsParameterAttribute>())
            return &a;
    return nullptr;
}

std::string AttributeName(const std::vector<Vantix::RtAttribute>& attributes, const Vantix::RtAttribute& a)
{
    // The name held by the attribute object wins; the text in the metadata record is used when
    // there is no object or its name is null.
    auto* object = reinterpret_cast<AnalyticsParameterAttribute*>(
        Vantix::GetAttributeObject(attributes, Vantix::ClassOf<AnalyticsParameterAttribute>()));
    if (object != nullptr && object->name.Get() != nullptr)
        return object->name->ToUTF8();
    return a.text;
}
} // namespace

namespace
{
std::string Text(const StringRef& s) { return s.Get() != nullptr ? s->ToUTF8() : std::string(); }

// An option set gets the running application's bundle id even when the set itself is null; its
// other texts then keep their defaults.
AnalyticsOptions OptionsOf(const Ref<AnalyticsOptionSet>& set, const std::string& bundleId)
{
    AnalyticsOptions o;
    o.bundleId = bundleId;
    if (set.Get() == nullptr)
        return o;
    o.appId = Text(set->appId);
    o.senderNumber = Text(set->senderNumber);
    o.apiKey = Text(set->apiKey);
    o.clientId = Text(set->clientId);
    return o;
}
} // namespace

void Analytics::InstallConfiguration(Ref<AnalyticsOptionSettings> settings)
{
    AnalyticsConfiguration c;
    c.runningBundleId = Text(ZavelEngine::Application::get_bundleIdentifier());
    // Null settings still lead to a call of the bridge, with only the running bundle id filled in.
    if (settings.Get() != nullptr)
    {
        c.testBundleId = Text(settings->testBundleId);
        c.test = OptionsOf(settings->test, c.runningBundleId);
        c.release = OptionsOf(settings->release, c.runningBundleId);
    }
    AnalyticsSetConfiguration(c);
}

Analytics::Analytics(bool enabled)
{
    Singleton<Analytics>::Construct(this);
    // Configure reads m_Enabled, so the flag has to be stored before the call.
    m_Enabled = enabled;
    Configure();
}

void Analytics::Configure()
{
    std::string id;
    if (Ref<SecureStorage> storage = Singleton<SecureStorage>::GetInstance(); storage.Get() != nullptr &&
                                                                              storage->get_UniqueUserId().Get() != nullptr)
        id = storage->get_UniqueUserId()->ToUTF8();
    // The bridge is called with the flag clear too and gets 0 then. The id stays empty when there
    // is no storage or it has no user id.
    AnalyticsConfigure(m_Enabled ? 1 : 0, id.c_str());
}

void Analytics::LogEvent(StringRef name)
{
    SendPrimary(name, nullptr);
    SendSecondary(name, nullptr);
}

void Analytics::LogEvent(StringRef name, ArrayRef<Ref<System::Object>> parameters)
{
    SendPrimary(name, parameters);
    SendSecondary(name, parameters);
}

// Builds one flat list, the event's own parameters first and the defaults after them, and hands it
// over in a single call. A null element in either list raises before the bridge is reached, so the
// event is dropped whole rather than sent in part. A name given in both lists appears twice. The
// enabled flag is not tested here; the bridge got it from Configure.
void Analytics::SendPrimary(StringRef name, const ArrayRef<Ref<System::Object>>& parameters)
{
    try
    {
        std::vector<std::string> texts;
        for (const ArrayRef<Ref<System::Object>>& list : {parameters, m_DefaultParameters})
            if (list.Get() != nullptr)
                for (int32_t i = 0; i < list->Length(); ++i)
                    texts.push_back(TextOf((*list)[i]));
        const std::string event = name.Get() != nullptr ? name->ToUTF8() : std::string();
        CallWithTexts(event.c_str(), texts);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

// Works more leniently than SendPrimary: a pair with a null name or value is skipped, and a last
// name without a value is ignored. The input a, 1, b, null, c gives a map with just a = 1. Nothing
// is built when the flag is clear or no dispatcher exists.
void Analytics::SendSecondary(StringRef name, const ArrayRef<Ref<System::Object>>& parameters)
{
    if (!m_Enabled || !Singleton<AnalyticsDispatcher>::HasInstance())
        return;
    auto map = Vantix::New<System::Collections::Generic::Dictionary<StringRef, Ref<System::Object>>>();
    if (parameters.Get() != nullptr)
        for (int32_t i = 0; i + 1 < parameters->Length(); i += 2)
        {
            const Ref<System::Object>& key = (*parameters)[i];
            const Ref<System::Object>& value = (*parameters)[i + 1];
            if (key.Get() == nullptr || value.Get() == nullptr)
                continue;
            // A repeated name is logged and its first value kept: an analytics copy must not
            // throw into the game moment that sent it.
            StringRef text = Vantix::Format("{0}", key);
            // Values are stored as formatted text, so a backend receives a string object even
            // where the game passed a number.
            if (!map->TryAdd(text, Ref<System::Object>(Vantix::Format("{0}", value).Get())))
                GameLog::Warning(Vantix::Format("Analytics event '{0}' repeats the parameter '{1}': the first value is sent",
                                                Ref<System::Object>(name.Get()), Ref<System::Object>(text.Get())));
        }
    Singleton<AnalyticsDispatcher>::GetInstance()->LogEvent(name, map);
}

void Analytics::SetUserId(StringRef id)
{
    const std::string text = id.Get() != nullptr ? id->ToUTF8() : std::string();
    AnalyticsSetUserId(text.c_str());
}

// Pairs go out one at a time, so a failure stops the rest but does not take back those already
// sent. With a, 1, b the property a is set, then the missing value raises and is logged. A null
// array does nothing.
void Analytics::SetUserProperties(ArrayRef<Ref<System::Object>> pairs)
{
    try
    {
        for (int32_t i = 0; pairs.Get() != nullptr && i < pairs->Length(); i += 2)
        {
            if (i + 1 >= pairs->Length())
                Vantix::Throw<System::ArgumentException>("user properties come in name/value pairs");
            const std::string name = TextOf((*pairs)[i]);
            const std::string value = TextOf((*pairs)[i + 1]);
            AnalyticsSetUserProperty(name.c_str(), value.c_str());
        }
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

void Analytics::SetUserProperties(Ref<System::Object> state)
{
    SetUserProperties(ToParameterArray(state));
}

void Analytics::SetDefaultParameters(Ref<System::Object> state)
{
    // Replaces the whole set. If the conversion fails, the new set is the empty array and the
    // earlier defaults are gone.
    m_DefaultParameters = ToParameterArray(state);
}

// Reads the members through the class metadata, so a type takes part just by marking them. Fields
// of all classes in the chain come before the first property. A failure returns a new empty array
// instead of the list built so far, so callers never see half an object.
ArrayRef<Ref<System::Object>> Analytics::ToParameterArray(Ref<System::Object> source)
{
    auto list = Vantix::New<System::Collections::Generic::List<Ref<System::Object>>>();
    try
    {
        if (source.Get() == nullptr)
            Vantix::ThrowArgumentNull("source");
        std::vector<Vantix::RtClass*> chain; // base class first, as fields are listed
        for (Vantix::RtClass* k = source->GetClass(); k != nullptr; k = k->parent)
            chain.insert(chain.begin(), k);
        // The low three bits of attrs hold one access level, not separate flags, so they are
        // compared as a whole. Static fields are left out because their value does not lie inside
        // the object, where the offset below is applied.
        for (Vantix::RtClass* k : chain)
            for (const Vantix::RtField* f : k->fields)
                if (const Vantix::RtAttribute* a = ParameterAttribute(f->attributes);
                    a != nullptr && (f->attrs & 0x7) == Vantix::kFieldPublic && !(f->attrs & Vantix::kFieldStatic))
                {
                    list->Add(Ref<System::Object>(Vantix::Str(AttributeName(f->attributes, *a).c_str()).Get()));
                    // The value is read straight from the object's memory at the field's offset. A
                    // value type lies there as raw bytes and must be boxed to go into a list of
                    // objects; for other types the slot already holds a reference.
                    const char* at = reinterpret_cast<const char*>(source.Get()) + f->offset;
                    Vantix::RtClass* type = f->type->klass;
                    if (type->valueType)
                        list->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::BoxRaw(type, at))));
                    else
                        list->Add(*reinterpret_cast<const Ref<System::Object>*>(at));
                }
        // A property without a getter cannot be read and is skipped. The getter runs code of the
        // source object; if it raises, the catch below discards the fields collected above as
        // well.
        for (Vantix::RtClass* k : chain)
            for (const Vantix::RtProperty* p : k->properties)
                if (const Vantix::RtAttribute* a = ParameterAttribute(p->attributes); a != nullptr && p->getter != nullptr)
                {
                    list->Add(Ref<System::Object>(Vantix::Str(AttributeName(p->attributes, *a).c_str()).Get()));
                    list->Add(Ref<System::Object>(reinterpret_cast<System::Object*>(
                        Vantix::InvokeMethodOrRaise(p->getter, reinterpret_cast<RtObject*>(source.Get()), nullptr))));
                }
    }
    catch (const Vantix::ManagedException& e)
    {
        LogUtil::ErrorWithContext(Vantix::Str("Analytics.ToParameterArray"), e.Object()->GetMessage());
        return System::Array<Ref<System::Object>>::New(0);
    }
    return list->ToArray();
}
} // namespace Game

VANTIX_DEFINE(Game::AnalyticsParameterAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "AnalyticsParameterAttribute",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::Analytics, System::Object, "Assembly-CSharp.dll", "Game", "Analytics", Vantix::kTypePublic) {}
