#include "Game/MasterData/MasterDataRecords.h"

#include "Platform/Vantix/VantixJson.h"

namespace Game
{
namespace
{
template<class K, class V>
void EnsureDictionary(DictionaryRef<K, V>& d)
{
    if (d.Get() == nullptr)
        d = Vantix::New<Vantix::Dictionary<K, V>>();
}
template<class T>
void EnsureList(ListRef<T>& l)
{
    if (l.Get() == nullptr)
        l = Vantix::New<Vantix::List<T>>();
}
template<class T>
void EnsureArray(ArrayRef<T>& a)
{
    if (a.Get() == nullptr)
        a = System::Array<T>::New(0);
}
template<class T>
void AfterRead(const Ref<T>& r)
{
    if (r.Get() != nullptr)
        r->OnAfterRead();
}

constexpr const char* kVersionToken = "{version}";

StringRef FillVersion(StringRef pattern, StringRef version)
{
    if (System::String::IsNullOrEmpty(pattern.Get()))
        return System::String::Empty();
    return pattern->Replace(Vantix::Str(kVersionToken).Get(), version.Get());
}
} // namespace

FeatureTables::FeatureTables()
{
    firstTable = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    features = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    thirdTable = Vantix::New<Vantix::Dictionary<StringRef, DictionaryRef<StringRef, StringRef>>>();
    resources = Vantix::New<Vantix::Dictionary<StringRef, DictionaryRef<StringRef, StringRef>>>();
}

void FeatureTables::OnAfterReadImpl()
{
    EnsureDictionary(firstTable);
    EnsureDictionary(features);
    EnsureDictionary(thirdTable);
    EnsureDictionary(resources);
}

VersionLinkTemplates::VersionLinkTemplates()
{
    first = System::String::Empty();
    second = System::String::Empty();
}

void VersionLinkTemplates::OnAfterReadImpl()
{
    if (first.Get() == nullptr)
        first = System::String::Empty();
    if (second.Get() == nullptr)
        second = System::String::Empty();
}

StringRef VersionLinkTemplates::FormatFirst(StringRef version) const { return FillVersion(first, version); }
StringRef VersionLinkTemplates::FormatSecond(StringRef version) const { return FillVersion(second, version); }
bool VersionLinkTemplates::HasBoth() const
{
    return !System::String::IsNullOrEmpty(first.Get()) && !System::String::IsNullOrEmpty(second.Get());
}

PlatformLinks::PlatformLinks()
{
    first = Vantix::New<VersionLinkTemplates>();
    second = Vantix::New<VersionLinkTemplates>();
}

void PlatformLinks::OnAfterReadImpl()
{
    if (first.Get() == nullptr)
        first = Vantix::New<VersionLinkTemplates>();
    if (second.Get() == nullptr)
        second = Vantix::New<VersionLinkTemplates>();
    first->OnAfterRead();
    second->OnAfterRead();
}

void AnalyticsSettings::OnAfterReadImpl() { EnsureList(backends); }

void EnvironmentSettings::FillDefaults()
{
    if (featureTables.Get() == nullptr)
        featureTables = Vantix::New<FeatureTables>();
    featureTables->OnAfterRead();
    if (links.Get() == nullptr)
        links = Vantix::New<PlatformLinks>();
    links->OnAfterRead();
    if (serverAddress.Get() == nullptr)
        serverAddress = System::String::Empty();
    if (analytics.Get() == nullptr)
        analytics = Vantix::New<AnalyticsSettings>();
    analytics->OnAfterRead();
}

void FlowTransition::OnAfterReadImpl()
{
    EnsureArray(requiredTrue);
    EnsureArray(requiredFalse);
    EnsureDictionary(setConditions);
    EnsureDictionary(setVariables);
    // A group entry stands for the group alone.
    if (!System::String::IsNullOrEmpty(group.Get()) &&
        (!System::String::IsNullOrEmpty(target.Get()) || !System::String::IsNullOrEmpty(trigger.Get()) || requiredTrue->Length() != 0 ||
         requiredFalse->Length() != 0 || setConditions->Count() != 0 || setVariables->Count() != 0))
        Vantix::ThrowFormat(Vantix::ClassOf<Vantix::Json::JsonSerializationException>(),
                            "The transition to group %s carries more than the group", group->ToUTF8().c_str());
}

void FlowSceneDefinition::OnAfterReadImpl()
{
    if (System::String::IsNullOrEmpty(pathVariable.Get()) && System::String::IsNullOrEmpty(scenePath.Get()))
        Vantix::Throw<Vantix::Json::JsonSerializationException>("A flow scene needs a scene path or a path variable");
}

void FlowStateDefinition::OnAfterReadImpl()
{
    EnsureDictionary(enterConditions);
    EnsureDictionary(exitConditions);
    EnsureList(heldConditions);
    EnsureArray(sceneKeys);
    EnsureArray(transitions);
    for (Ref<FlowTransition> t : *transitions)
        AfterRead(t);
}

void FlowMachineDefinition::OnAfterReadImpl()
{
    EnsureDictionary(transitionGroups);
    EnsureDictionary(states);
    for (auto kv : *transitionGroups)
        if (kv.value.Get() != nullptr)
            for (Ref<FlowTransition> t : *kv.value)
                AfterRead(t);
    for (auto kv : *states)
        AfterRead(kv.value);
}

void LevelCurveSettings::OnAfterReadImpl()
{
    EnsureList(defaultValues);
    EnsureDictionary(tagRecords);
}

Ref<FlowSettings> FlowSettings::Create()
{
    Ref<FlowSettings> s = Vantix::New<FlowSettings>();
    s->EnsureDefaults();
    return s;
}

void FlowSettings::EnsureDefaults()
{
    EnsureDictionary(sceneCacheSizes);
    EnsureDictionary(scenes);
    EnsureArray(machineNames);
    for (auto kv : *scenes)
        AfterRead(kv.value);
}
} // namespace Game

// One line, so the build's class list (which reads definitions at the start of a line) skips it.
#define GAME_RECORD(Type, Parent) VANTIX_DEFINE(Game::Type, Parent, "Assembly-CSharp.dll", "Game", #Type, Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }

VANTIX_DEFINE(Game::TableFolderAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "TableFolderAttribute", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TableNameAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "TableNameAttribute", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::MasterRecord, System::Object, "Assembly-CSharp.dll", "Game", "MasterRecord", Vantix::kTypePublic | Vantix::kTypeAbstract) {}
GAME_RECORD(FeatureTables, Game::MasterRecord)
GAME_RECORD(VersionLinkTemplates, Game::MasterRecord)
GAME_RECORD(PlatformLinks, Game::MasterRecord)
GAME_RECORD(AnalyticsBackendDescriptor, Game::MasterRecord)
GAME_RECORD(AnalyticsSettings, Game::MasterRecord)
GAME_RECORD(EnvironmentSettings, Game::MasterRecord)
VANTIX_DEFINE_STRUCT(Game::FlowTimedCondition, "Assembly-CSharp.dll", "Game", "FlowTimedCondition") {}
GAME_RECORD(FlowTransition, Game::MasterRecord)
GAME_RECORD(FlowStateDefinition, Game::MasterRecord)
GAME_RECORD(FlowMachineDefinition, Game::MasterRecord)
GAME_RECORD(FlowSceneDefinition, Game::MasterRecord)
GAME_RECORD(FlowSettings, Game::MasterRecord)
GAME_RECORD(TextAndNumber, Game::MasterRecord)
GAME_RECORD(NewGameSettings, Game::MasterRecord)
GAME_RECORD(GeneralSettings, Game::MasterRecord)
GAME_RECORD(OrderSettings, Game::MasterRecord)
GAME_RECORD(CabbieArtDefaults, Game::MasterRecord)
GAME_RECORD(LevelCurveRecord, Game::MasterRecord)
GAME_RECORD(LevelCurveSettings, Game::MasterRecord)
GAME_RECORD(DistrictDefinition, Game::MasterRecord)
GAME_RECORD(CabbieDefinition, Game::MasterRecord)
GAME_RECORD(GroupDefinition, Game::MasterRecord)
GAME_RECORD(CatalogueEntry, Game::MasterRecord)
GAME_RECORD(MasterData, System::Object)
