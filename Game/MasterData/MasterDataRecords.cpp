/*
 * Repairs the design-data records after JSON reading, answers the lookups the game rules make on
 * them, and registers the record classes with the runtime type system. The after-read hooks turn
 * absent collections and texts into empty ones, or throw when an entry contradicts itself or lacks
 * what it needs, and several parents pass the hook down to the records they hold. Because a record
 * can be reached both by the loader and by its parent, a hook has to give the same result when it
 * runs twice. The lookups come later and mostly answer null, 0 or a default for an absent table or
 * id, though a few throw. Transition conditions and variable scene paths are read from the
 * FlowController singleton at the moment of the call, so their answers change while the records do
 * not.
 */
#include "Game/MasterData/MasterDataRecords.h"

#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Flow/FlowController.h"
#include "Game/Persistence/SaveFileStore.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixJson.h"

namespace Game
{
namespace
{
// Takes the field by reference so that the new dictionary lands in the record itself. Existing
// contents are kept, which makes a second call harmless.
template<class K, class V>
void EnsureDictionary(DictionaryRef<K, V>& d)
{
    if (d.Get() == nullptr)
        d = Vantix::New<Vantix::Dictionary<K, V>>();
}
// Only null counts as missing: a list that was read as empty stays the same object.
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
// Skips null entries of a table or array, so a hole in the data does not fail the load here. Such
// an entry stays null in its container, and code that walks the container must still expect it.
template<class T>
void AfterRead(const Ref<T>& r)
{
    if (r.Get() != nullptr)
        r->OnAfterRead();
}

// Link templates in the documents must contain this text exactly, braces included, or no number is
// filled in.
constexpr const char* kVersionToken = "{version}";

// Replaces every token in the pattern: "app-{version}-v{version}" with version 12 becomes
// "app-12-v12". A pattern without the token comes back with the same text.
StringRef FillVersion(StringRef pattern, int32_t version)
{
    // Tested first because Replace is called through the pattern; a null pattern therefore gives
    // empty text, not null.
    if (System::String::IsNullOrEmpty(pattern.Get()))
        return System::String::Empty();
    return pattern->Replace(Vantix::Str(kVersionToken).Get(), Vantix::Str(std::to_string(version).c_str()).Get());
}
} // namespace

// Starts with empty tables, so an instance made in code, as EnvironmentSettings::FillDefaults
// does, is usable without having been read.
FeatureTables::FeatureTables()
{
    firstTable = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    features = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    thirdTable = Vantix::New<Vantix::Dictionary<StringRef, DictionaryRef<StringRef, StringRef>>>();
    resources = Vantix::New<Vantix::Dictionary<StringRef, DictionaryRef<StringRef, StringRef>>>();
}

// Covers tables that reading left null despite the constructor. Only the outer dictionaries are
// filled: a null inner dictionary in thirdTable or resources stays null.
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

// Afterwards neither template is null, but an absent one is still recognisable, since HasBoth
// counts empty text as missing.
void VersionLinkTemplates::OnAfterReadImpl()
{
    if (first.Get() == nullptr)
        first = System::String::Empty();
    if (second.Get() == nullptr)
        second = System::String::Empty();
}

// The stored template is not changed, so the same record can be formatted again for another
// version.
StringRef VersionLinkTemplates::FormatFirst(int32_t version) const { return FillVersion(first, version); }
StringRef VersionLinkTemplates::FormatSecond(int32_t version) const { return FillVersion(second, version); }
// Formatting an empty template gives empty text without an error, so this is the way to find out
// beforehand whether both links can be built.
bool VersionLinkTemplates::HasBoth() const
{
    return !System::String::IsNullOrEmpty(first.Get()) && !System::String::IsNullOrEmpty(second.Get());
}

PlatformLinks::PlatformLinks()
{
    first = Vantix::New<VersionLinkTemplates>();
    second = Vantix::New<VersionLinkTemplates>();
}

// Creates the missing pairs before passing the hook down, because the two calls at the end go
// through the references unchecked.
void PlatformLinks::OnAfterReadImpl()
{
    if (first.Get() == nullptr)
        first = Vantix::New<VersionLinkTemplates>();
    if (second.Get() == nullptr)
        second = Vantix::New<VersionLinkTemplates>();
    // Also repairs pairs that were read but hold null texts, which the null tests above do not
    // notice.
    first->OnAfterRead();
    second->OnAfterRead();
}

// Fills the list only. Its entries are not visited, so a backend's settings dictionary can still
// be null.
void AnalyticsSettings::OnAfterReadImpl() { EnsureList(backends); }

// Each child is created if absent and then given its own hook, in that order, so the hook call
// never meets a null reference. Flags and numbers keep what was read or their declared defaults.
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
    // Needed for a newly created object too: AnalyticsSettings has no constructor that fills
    // backends, so the list is null until this hook runs.
    analytics->OnAfterRead();
}

// Fills the collections and then checks group entries. A transition with the group "common" and
// nothing else passes; one with the group "common" and the trigger "tap" throws. Empty text and
// empty collections count as not given, and the check applies only when a group is named.
void FlowTransition::Validate()
{
    // These four calls must stay ahead of the check, which takes Length() and Count() without
    // testing for null.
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

// Stops at the first condition that does not fit. With both arrays null or empty the answer is
// true, so such a transition is open at any time. A name listed in both arrays closes it for good,
// since one condition cannot be true and false at once.
bool FlowTransition::AreConditionsMet() const
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // The null tests let this work on a transition that was built in code and has not been through
    // Validate.
    if (requiredTrue.Get() != nullptr)
        for (const StringRef& c : *requiredTrue)
            if (!flow->GetCondition(c))
                return false;
    if (requiredFalse.Get() != nullptr)
        for (const StringRef& c : *requiredFalse)
            if (flow->GetCondition(c))
                return false;
    return true;
}

// Either member is enough, and with both given GetScenePath takes the variable. Only presence is
// tested here; illegal characters in the path come to light when GetScenePath is called.
void FlowSceneDefinition::Validate()
{
    if (System::String::IsNullOrEmpty(pathVariable.Get()) && System::String::IsNullOrEmpty(scenePath.Get()))
        Vantix::Throw<Vantix::Json::JsonSerializationException>("A flow scene needs a scene path or a path variable");
}

// The variable is looked up again on each call, so the result follows its current value. The
// checks below run on whichever text was chosen, fixed path or variable.
StringRef FlowSceneDefinition::GetScenePath() const
{
    StringRef source = scenePath;
    if (UsesVariable())
        source = Singleton<FlowController>::GetInstance()->GetVariable(pathVariable).As<System::String>();
    // Stops a null text before it is dereferenced on the way to UTF-8.
    if (source.Get() == nullptr)
        Vantix::ThrowArgumentNull("path");
    // The test runs over UTF-8 bytes. Bytes of non-ASCII characters are 128 or more, and the cast
    // to unsigned char keeps them from looking like negative values below 32 where char is signed,
    // so accented names pass.
    const std::string path = source->ToUTF8();
    // The characters no path may hold: quotes, angle brackets, the bar and the control codes.
    for (const char c : path)
        if (c == '"' || c == '<' || c == '>' || c == '|' || (static_cast<unsigned char>(c) < 32))
            Vantix::ThrowFormat(Vantix::ClassOf<System::ArgumentException>(), "Illegal characters in path '%s'", path.c_str());
    return Vantix::Str(SceneNameOfPath(path).c_str());
}

// timedCondition needs no filling because it is a struct held by value. loadingCondition is left
// alone and may be null.
void FlowStateDefinition::EnsureDefaults()
{
    EnsureDictionary(enterConditions);
    EnsureDictionary(exitConditions);
    EnsureList(heldConditions);
    EnsureArray(sceneKeys);
    EnsureArray(transitions);
}

// The defaults come first because the loop dereferences transitions. A transition that fails its
// own check throws out of here and so ends the reading of the whole state.
void FlowStateDefinition::OnAfterReadImpl()
{
    EnsureDefaults();
    for (Ref<FlowTransition> t : *transitions)
        AfterRead(t);
}

// Only the two outer dictionaries are guaranteed afterwards; a group's array or a state's entry
// can still be null.
void FlowMachineDefinition::EnsureDefaults()
{
    EnsureDictionary(transitionGroups);
    EnsureDictionary(states);
}

// Passes the hook through the tree: shared group transitions first, then the states, each of which
// visits its own transitions. The first bad transition throws, and the rest are not visited.
void FlowMachineDefinition::OnAfterReadImpl()
{
    EnsureDefaults();
    // A group whose array is null is skipped here and keeps its null value, so code that expands a
    // group has to test for it.
    for (auto kv : *transitionGroups)
        if (kv.value.Get() != nullptr)
            for (Ref<FlowTransition> t : *kv.value)
                AfterRead(t);
    for (auto kv : *states)
        AfterRead(kv.value);
}

// The records inside tagRecords are not visited, so a record's values list may be null even after
// this.
void LevelCurveSettings::OnAfterReadImpl()
{
    EnsureList(defaultValues);
    EnsureDictionary(tagRecords);
}

// For settings built in code: New alone would leave the three collections null, while this gives
// the same empty ones that reading ensures.
Ref<FlowSettings> FlowSettings::Create()
{
    Ref<FlowSettings> s = Vantix::New<FlowSettings>();
    s->EnsureDefaults();
    return s;
}

// Besides filling the collections it runs the scenes' hooks, so a scene with neither path nor
// variable throws from here. When called by Create there are no scenes yet and the loop does
// nothing.
void FlowSettings::EnsureDefaults()
{
    EnsureDictionary(sceneCacheSizes);
    EnsureDictionary(scenes);
    EnsureArray(machineNames);
    for (auto kv : *scenes)
        AfterRead(kv.value);
}
namespace
{
// Turns a key's hexadecimal text into bytes, two digits to a byte. A null text is refused before
// parsing, and the exception gives the setting's name but not its text, so the key does not end up
// in the message.
ArrayRef<uint8_t> KeySetting(const StringRef& hex, const char* name)
{
    std::vector<uint8_t> bytes;
    if (hex.Get() == nullptr || !PersistenceKeys::ParseHex(hex->ToUTF8(), bytes))
        Vantix::ThrowFormat(Vantix::ClassOf<System::InvalidOperationException>(),
                            "The persistence setting '%s' must be 32 hexadecimal digits", name);
    // A new array is made for each call, so a caller that alters or wipes its copy does not affect
    // later calls.
    ArrayRef<uint8_t> out = System::Array<uint8_t>::New(static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), out->Data());
    return out;
}
} // namespace

// Scans in list order and the first match wins. The test for a null id matters because two null
// strings compare equal: without it, a null id would find the first item that has no id.
Ref<BoostItemDefinition> TrunkSettings::FindBoostItem(StringRef id) const
{
    if (boostItems.Get() != nullptr && id.Get() != nullptr)
        for (Ref<BoostItemDefinition> item : *boostItems)
            if (item.Get() != nullptr && System::String::Equals(item->id.Get(), id.Get()))
                return item;
    return nullptr;
}

// Builds a new list on each call, which the caller may change freely. Ids are not made unique: one
// that stands in both keyItems and boostItems appears twice. An item without an id adds a null
// entry.
ListRef<StringRef> TrunkSettings::GetAllItemIds() const
{
    ListRef<StringRef> ids = Vantix::New<Vantix::List<StringRef>>();
    if (items.Get() != nullptr)
        for (auto kv : *items)
            ids->Add(kv.key);
    if (trunkTypes.Get() != nullptr)
        for (auto kv : *trunkTypes)
            ids->Add(kv.key);
    // Both lists hold the same record type, so one loop serves them; their order in the braces
    // sets the order of the ids in the result.
    for (const ListRef<Ref<BoostItemDefinition>>& list : {keyItems, boostItems})
        if (list.Get() != nullptr)
            for (Ref<BoostItemDefinition> item : *list)
                if (item.Get() != nullptr)
                    ids->Add(item->id);
    return ids;
}

// The text is parsed on every call. PersistenceSettings has no after-read hook, so a malformed key
// throws when it is asked for here, not while the record is read.
ArrayRef<uint8_t> PersistenceSettings::ContainerKey() const { return KeySetting(containerKey, "containerKey"); }
ArrayRef<uint8_t> PersistenceSettings::SecureStorageKey() const { return KeySetting(secureStorageKey, "secureStorageKey"); }
// An absent or empty list pays 1, not 0, so a fare multiplied by this value is not wiped out by
// missing data.
BigInt CatalogueEntry::GetPassengerValue(int32_t kind) const
{
    if (passengerValues.Get() == nullptr || passengerValues->Count() == 0)
        return BigInt(1);
    // The list has at least one entry here, so last is 0 or more. With three values last is 2:
    // kind -1 reads entry 0, kind 1 reads entry 1 and kind 5 reads entry 2.
    const int32_t last = passengerValues->Count() - 1;
    return passengerValues->Get(kind < 0 ? 0 : kind > last ? last : kind);
}
// The index counts from 0 while the field names count from 1: index 0 is count1 and index 5 is
// count6.
int32_t ArtReference::GetCount(int32_t index) const
{
    switch (index)
    {
    case 0: return count1;
    case 1: return count2;
    case 2: return count3;
    case 3: return count4;
    case 4: return count5;
    case 5: return count6;
    default: return 0;
    }
}

// Interpolates between the first two entries and ignores further ones: a range of 10 to 30 with a
// draw of 0.25 gives 10 + 20 * 0.25 = 15. The draw is not clamped, so a value outside 0 to 1 gives
// an amount outside the range.
float ArtReference::DrawAmount(float draw) const
{
    if (amountRange.Get() == nullptr || amountRange->Length() < 2)
        return 0.0f;
    const float low = (*amountRange)[0];
    const float high = (*amountRange)[1];
    return low + (high - low) * draw;
}

// Creates the defaults on first use and stores them, so later calls return the same object; that
// is why the method is not const. The scratch field read directly can still be null.
Ref<ScratchSettings> TrunkSettings::GetScratchSettings()
{
    if (scratch.Get() == nullptr)
        scratch = Vantix::New<ScratchSettings>();
    return scratch;
}

// Unlike the Find methods, this does not answer null for an unknown id. Callers must pass an id
// that is in trunkTypes or handle the exception.
int32_t TrunkSettings::GetTrunkTypeValue(StringRef id) const
{
    return Vantix::CheckNotNull(Vantix::CheckNotNull(trunkTypes.Get())->Get(id).Get())->maxOpenNowCost;
}

// A linear scan in which the first match wins. Null records are passed over, and a null id finds
// nothing, not even a record without an id.
Ref<ArtListRecord1> TrunkSettings::FindArtList1(StringRef id) const
{
    if (artList1.Get() != nullptr && id.Get() != nullptr)
        for (Ref<ArtListRecord1> r : *artList1)
            if (r.Get() != nullptr && System::String::Equals(r->id.Get(), id.Get()))
                return r;
    return nullptr;
}

// Works as FindArtList1 does, over the second list and its own record type.
Ref<ArtListRecord2> TrunkSettings::FindArtList2(StringRef id) const
{
    if (artList2.Get() != nullptr && id.Get() != nullptr)
        for (Ref<ArtListRecord2> r : *artList2)
            if (r.Get() != nullptr && System::String::Equals(r->id.Get(), id.Get()))
                return r;
    return nullptr;
}

// The order of the rows decides the result. With amounts 1000, 100 and 10, a value of 250 gives
// the row of 100, and a value of 5 gives null. If the same rows ran upwards from 10, a value of
// 250 would stop at the row of 10, so larger amounts belong first.
Ref<TrunkListRecord> TrunkSettings::FindRewardRow(const BigInt& value) const
{
    if (rewardRows.Get() != nullptr)
        for (Ref<TrunkListRecord> r : *rewardRows)
            if (r.Get() != nullptr && value >= BigInt(r->amount))
                return r;
    return nullptr;
}

// Callers pass the bare art name: "taxi" is looked up as "taxi_icon". Passing a name that already
// has the suffix would look for "taxi_icon_icon". On a miss, found keeps its initial null.
Ref<ArtReference> MasterData::FindArtReference(StringRef artName) const
{
    Ref<ArtReference> found;
    if (artReferences.Get() != nullptr && artName.Get() != nullptr)
        artReferences->TryGetValue(Vantix::Format("{0}{1}", artName, Vantix::Str(ArtReference::kIconSuffix)), found);
    return found;
}

// An outcome outside the list pays 0 and is not clamped as in GetPassengerValue. With rewards 5,
// 10 and 20, outcome 2 pays 20, while 3 and -1 pay 0.
BigInt CatalogueEntry::GetCrashReward(int32_t outcome) const
{
    return crashRewards.Get() != nullptr && outcome >= 0 && outcome < crashRewards->Count() ? crashRewards->Get(outcome) : BigInt(0);
}

// The order of the tests matters: each one guards the next, and TryGetValue must fill the list
// before it is tested for null and counted. A goal listed with a null or empty list counts as
// having no follow-ups.
bool GoalSettings::HasFollowUps(StringRef goalId) const
{
    ListRef<StringRef> list;
    return followUps.Get() != nullptr && goalId.Get() != nullptr && followUps->TryGetValue(goalId, list) && list.Get() != nullptr &&
           list->Count() > 0;
}

// The messages are stored inside the reward cycle's table, so the result is null both when that
// table is absent and when it carries no messages. Callers must test it before looking up a goal.
DictionaryRef<StringRef, ListRef<Ref<GoalMessageCard>>> MasterData::GetGoalMessages() const
{
    return rewardCycleSettings.Get() != nullptr ? rewardCycleSettings->goalMessages : nullptr;
}
} // namespace Game


// These registrations let the attributes be attached to fields and found through the type
// information, as UniqueIdsAttribute is on TrunkSettings::boostItems. They are not records, so
// they derive from System::Attribute.
VANTIX_DEFINE(Game::RequiredMemberAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "RequiredMemberAttribute", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::UniqueIdsAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "UniqueIdsAttribute", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TableFolderAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "TableFolderAttribute", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TableNameAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "TableNameAttribute", Vantix::kTypePublic) {}
// Abstract, since it exists only to give the records below their common OnAfterRead hook, whose
// base version does nothing.
VANTIX_DEFINE(Game::MasterRecord, System::Object, "Assembly-CSharp.dll", "Game", "MasterRecord", Vantix::kTypePublic | Vantix::kTypeAbstract) {}
// The base class named in a registration repeats the one in the struct's declaration, so a change
// to one needs the same change to the other. The body adds the serializable mark to the class.
VANTIX_DEFINE(Game::FeatureTables, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "FeatureTables", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::VersionLinkTemplates, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "VersionLinkTemplates", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::PlatformLinks, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "PlatformLinks", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::AnalyticsBackendDescriptor, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "AnalyticsBackendDescriptor", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::AnalyticsSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "AnalyticsSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::EnvironmentSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "EnvironmentSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// A value type, so its registration names no base class. It has no after-read hook, and its name
// can be null.
VANTIX_DEFINE_STRUCT(Game::FlowTimedCondition, "Assembly-CSharp.dll", "Game", "FlowTimedCondition") {}
VANTIX_DEFINE(Game::FlowTransition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "FlowTransition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::FlowStateDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "FlowStateDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::FlowMachineDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "FlowMachineDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::FlowSceneDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "FlowSceneDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::FlowSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "FlowSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::TextAndNumber, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "TextAndNumber", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::NewGameSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "NewGameSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::GeneralListEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "GeneralListEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::GeneralSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "GeneralSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::OrderSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "OrderSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CabbieArtDefaults, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CabbieArtDefaults", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::LevelCurveRecord, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "LevelCurveRecord", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::LevelCurveSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "LevelCurveSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::DistrictDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "DistrictDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CabbieDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CabbieDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::GroupDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "GroupDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CatalogueEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CatalogueEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// The root is not a MasterRecord and so has no after-read hook of its own: filling in defaults is
// left to the individual tables.
VANTIX_DEFINE(Game::MasterData, System::Object, "Assembly-CSharp.dll", "Game", "MasterData", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::TrunkDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "TrunkDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// Not a MasterRecord either. It holds only numbers with declared defaults, so there is nothing to
// fill after reading.
VANTIX_DEFINE(Game::ScratchSettings, System::Object, "Assembly-CSharp.dll", "Game", "ScratchSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::TrunkSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "TrunkSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::RewardCycleItem, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "RewardCycleItem", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::RewardCycleEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "RewardCycleEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::GoalMessageCard, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "GoalMessageCard", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::GoalSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "GoalSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::AdArtSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "AdArtSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::RewardCycleSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "RewardCycleSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::RateSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "RateSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CatchUpSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CatchUpSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::NotificationSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "NotificationSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::AchievementSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "AchievementSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::PrestigeTier, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "PrestigeTier", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::PrestigeSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "PrestigeSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::PersistenceSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "PersistenceSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::AnalyticsOptionSet, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "AnalyticsOptionSet", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::AnalyticsOptionSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "AnalyticsOptionSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::MilestoneReward, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "MilestoneReward", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CreditsEntry, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CreditsEntry", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CreditsSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CreditsSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::BonusSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "BonusSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::FeedbackSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "FeedbackSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CardRewardItem, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CardRewardItem", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CardShineSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CardShineSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CardColourStyle, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CardColourStyle", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::DistrictArtRecord, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "DistrictArtRecord", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::CardStyleSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "CardStyleSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::MilestoneSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "MilestoneSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// One record type serves both TrunkSettings::keyItems and TrunkSettings::boostItems, so a change
// to its fields affects both lists.
VANTIX_DEFINE(Game::BoostItemDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "BoostItemDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::BoostSettings, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "BoostSettings", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::TrunkItemDefinition, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "TrunkItemDefinition", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ArtReferenceTuning, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ArtReferenceTuning", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ArtReference, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ArtReference", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::TrunkSecondaryRecord, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "TrunkSecondaryRecord", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ThresholdRecord, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ThresholdRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TrunkListRecord, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "TrunkListRecord", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
// The two art list records are separate types with different fields, which is why TrunkSettings
// has a separate search method for each.
VANTIX_DEFINE(Game::ArtListRecord1, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ArtListRecord1", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::ArtListRecord2, Game::MasterRecord, "Assembly-CSharp.dll", "Game", "ArtListRecord2", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
