/*
 * Answers questions about the master data by id: localized names, links between groups, which
 * group or catalogue entry lists a member, the travel order, art names and level curve values. The
 * constructors invert the groups' member lists into dictionaries, so an owner is found without a
 * scan; the district map is built on first use. These maps are not refreshed when the data changes
 * later. Lookups differ on a miss: some log and return a fallback, some stay silent and some
 * raise, so check the one you call.
 */
#include "Game/MasterData/MasterDataLookups.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
StringRef Localized(StringRef key) { return Singleton<Localization>::GetInstance()->Get(key); }
constexpr const char* kContext = "MasterData";
} // namespace

// ---- groups ----

bool GroupLookup::TryGetGroupName(StringRef groupId, StringRef& name)
{
    Ref<GroupDefinition> g;
    if (m_Data->GetGroupDefinitions()->TryGetValue(groupId, g))
    {
        name = Localized(g->nameKey);
        return true;
    }
    GameLog::Error(Vantix::Format("No group {0} is defined", groupId));
    // The id stands in for the name, so a screen still has something to show. Both paths set the
    // name, which lets GetGroupName ignore the result.
    name = groupId;
    return false;
}

StringRef GroupLookup::GetGroupName(StringRef groupId)
{
    StringRef name;
    TryGetGroupName(groupId, name);
    return name;
}

// Follows one of a group's two links and checks that its target is defined, so a link with text in
// it is returned only if it leads to a group.
StringRef GroupLookup::Linked(StringRef groupId, bool first)
{
    Ref<GroupDefinition> g;
    if (!m_Data->GetGroupDefinitions()->TryGetValue(groupId, g))
    {
        GameLog::Error(Vantix::Format("No group {0} to follow a link from", groupId));
        return System::String::Empty();
    }
    StringRef linked = first ? g->firstLinkedGroupId : g->secondLinkedGroupId;
    // Having no link is normal and is not logged. Null becomes the empty string, while a link made
    // only of blanks is returned as it stands.
    if (linked.Get() == nullptr || linked->Trim()->length == 0)
        return linked.Get() != nullptr ? linked : System::String::Empty();
    if (m_Data->GetGroupDefinitions()->ContainsKey(linked))
        return linked;
    GameLog::Error(Vantix::Format(first ? "Group {0} links first to the undefined group {1}" : "Group {0} links second to the undefined group {1}",
                                  groupId, linked));
    return System::String::Empty();
}

StringRef GroupLookup::GetFirstLinkedGroupId(StringRef groupId) { return Linked(groupId, true); }
StringRef GroupLookup::GetSecondLinkedGroupId(StringRef groupId) { return Linked(groupId, false); }

// ---- definitions ----

DefinitionIndex::DefinitionIndex(Ref<MasterData> data)
{
    m_Data = data;
    m_LocationGroups = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    m_Positions = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
    for (auto kv : *data->GetGroupDefinitions())
        if (kv.value->locationIds.Get() != nullptr)
            for (const StringRef& location : *kv.value->locationIds)
                m_LocationGroups->Add(location, kv.key); // a location in two groups fails here
    // Without an order the position map stays empty. Add refuses a repeated id, so each id has
    // exactly one position, counted from 0.
    ListRef<StringRef> order = data->GetOrderSettings()->GetOrderedIds();
    for (int32_t i = 0; order.Get() != nullptr && i < order->Count(); ++i)
        m_Positions->Add(order->Get(i), i);
}

bool DefinitionIndex::TryGetGroup(StringRef locationId, StringRef& groupId)
{
    if (m_LocationGroups->TryGetValue(locationId, groupId))
        return true;
    LogUtil::ErrorWithContext(Vantix::Str(kContext), Vantix::Format("No group lists the location {0}", locationId));
    // Null tells a miss apart from any real group id, and GetGroupOrNull passes it on. The miss is
    // logged there too.
    groupId = nullptr;
    return false;
}

StringRef DefinitionIndex::GetGroupOrNull(StringRef locationId)
{
    StringRef g;
    TryGetGroup(locationId, g);
    return g;
}

bool DefinitionIndex::TryGetCatalogueAmount(StringRef catalogueId, Vantix::BigInteger& amount)
{
    Ref<CatalogueEntry> e;
    if (m_Data->GetCatalogueEntries()->TryGetValue(catalogueId, e))
    {
        amount = e->price;
        return true;
    }
    GameLog::Error(Vantix::Format("No catalogue entry {0} for a price", catalogueId));
    // -1 marks an unknown entry for callers that ignore the result; GetCatalogueLastAmount answers
    // 0 instead, without logging.
    amount = Vantix::BigInteger(-1);
    return false;
}

bool DefinitionIndex::TryGetCatalogueName(StringRef catalogueId, StringRef& name)
{
    Ref<CatalogueEntry> e;
    if (m_Data->GetCatalogueEntries()->TryGetValue(catalogueId, e))
    {
        name = Localized(e->nameKey);
        return true;
    }
    GameLog::Error(Vantix::Format("No catalogue entry {0} for a name", catalogueId));
    name = catalogueId;
    return false;
}

StringRef DefinitionIndex::GetCatalogueName(StringRef catalogueId)
{
    StringRef name;
    TryGetCatalogueName(catalogueId, name);
    return name;
}

// The strict form of FindCatalogueOfMember: a district that no entry lists raises an error instead
// of returning null.
StringRef DefinitionIndex::GetCatalogueOfMember(StringRef districtId)
{
    StringRef entry = FindCatalogueOfMember(districtId);
    // The map exists by now, because the find above builds it on first use. Keep that order.
    if (entry.Get() == nullptr)
        m_DistrictCatalogue->Get(districtId); // raises the missing key, naming it
    return entry;
}

StringRef DefinitionIndex::FindCatalogueOfMember(StringRef districtId)
{
    // Built once, on the first search. Set replaces an earlier value, so a district listed by two
    // entries belongs to the one enumerated last; the group maps use Add and fail on such a
    // duplicate.
    if (m_DistrictCatalogue.Get() == nullptr)
    {
        m_DistrictCatalogue = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
        for (auto kv : *m_Data->GetCatalogueEntries())
            if (kv.value->districtIds.Get() != nullptr)
                for (const StringRef& d : *kv.value->districtIds)
                    m_DistrictCatalogue->Set(d, kv.key);
    }
    StringRef entry;
    // A null id skips the dictionary and gives null, like an unlisted one.
    if (districtId.Get() != nullptr)
        m_DistrictCatalogue->TryGetValue(districtId, entry);
    return entry;
}

Vantix::BigInteger DefinitionIndex::GetCatalogueLastAmount(StringRef catalogueId)
{
    Ref<CatalogueEntry> e;
    if (catalogueId.Get() == nullptr || !m_Data->GetCatalogueEntries()->TryGetValue(catalogueId, e))
        return Vantix::BigInteger(0);
    return e->lastAmount;
}

// Needs at least one id in the order; there is no fallback for an empty one.
StringRef DefinitionIndex::GetFirstOrderedId() { return m_Data->GetOrderSettings()->GetOrderedIds()->Get(0); }

// Moves one place through the travel order and wraps round at both ends. An id outside the order
// is returned unchanged with a warning, as is every id when the order is empty.
StringRef DefinitionIndex::Step(StringRef id, int32_t delta, const char* warning)
{
    ListRef<StringRef> order = m_Data->GetOrderSettings()->GetOrderedIds();
    const int32_t n = order->Count();
    // Adding n keeps the left side of % from going negative. With three ids, a step back from
    // position 0 gives (0 - 1 + 3) % 3 = 2, and a step on from 2 gives (2 + 1 + 3) % 3 = 0.
    for (int32_t p = 0; p < n; ++p)
        if (System::String::Equals(order->Get(p).Get(), id.Get()))
            return order->Get((p + delta + n) % n);
    GameLog::Warning(Vantix::Format("{0}{1}", Vantix::Str(warning), id));
    return id;
}

StringRef DefinitionIndex::GetNextOrderedId(StringRef id) { return Step(id, 1, "Not in the travel order (next): "); }
StringRef DefinitionIndex::GetPreviousOrderedId(StringRef id) { return Step(id, -1, "Not in the travel order (previous): "); }

int32_t DefinitionIndex::GetOrderPosition(StringRef id)
{
    // An id outside the order also gives 0, the position of the first id, and nothing is logged.
    int32_t p = 0;
    m_Positions->TryGetValue(id, p);
    return p;
}

// ---- names ----

NameLookup::NameLookup(Ref<MasterData> data)
{
    m_Data = data;
    m_CabbieGroups = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    for (auto kv : *data->GetGroupDefinitions())
        if (kv.value->cabbieIds.Get() != nullptr)
            for (const StringRef& cabbie : *kv.value->cabbieIds)
                m_CabbieGroups->Add(cabbie, kv.key); // a cabbie in two groups fails here
}

bool NameLookup::TryGetCabbieName(StringRef cabbieId, StringRef& name)
{
    Ref<CabbieDefinition> c;
    if (m_Data->GetCabbieDefinitions()->TryGetValue(cabbieId, c))
    {
        name = Localized(c->nameKey);
        return true;
    }
    GameLog::Error(Vantix::Format("No cabbie {0} is defined", cabbieId));
    name = cabbieId;
    return false;
}

StringRef NameLookup::GetCabbieName(StringRef cabbieId)
{
    StringRef name;
    TryGetCabbieName(cabbieId, name);
    return name;
}

StringRef NameLookup::GetGroupOfCabbie(StringRef cabbieId)
{
    StringRef g;
    if (m_CabbieGroups->TryGetValue(cabbieId, g))
        return g;
    LogUtil::ErrorWithContext(Vantix::Str(kContext), Vantix::Format("No group lists the cabbie {0}", cabbieId));
    // A miss gives the empty string here, whereas DefinitionIndex::GetGroupOrNull gives null.
    return System::String::Empty();
}

StringRef NameLookup::GetCabbieArtName(StringRef cabbieId)
{
    Ref<CabbieDefinition> c;
    if (m_Data->GetCabbieDefinitions()->TryGetValue(cabbieId, c))
    {
        // A defined cabbie without an art name falls through to the shared default silently; only
        // an undefined cabbie is logged before getting the same default.
        if (!System::String::IsNullOrEmpty(c->artName.Get()))
            return c->artName;
    }
    else
        GameLog::Error(Vantix::Format("No cabbie {0} for an art name", cabbieId));
    return m_Data->GetCabbieArtDefaults()->artName;
}

StringRef NameLookup::GetCabbieAltArtName(StringRef cabbieId)
{
    Ref<CabbieDefinition> c;
    if (m_Data->GetCabbieDefinitions()->TryGetValue(cabbieId, c))
    {
        if (!System::String::IsNullOrEmpty(c->altArtName.Get()))
            return c->altArtName;
    }
    else
        GameLog::Error(Vantix::Format("No cabbie {0} for an alternative art name", cabbieId));
    return m_Data->GetCabbieArtDefaults()->altArtName;
}

// Ranks run from 1 to 3, one above the enum value. The match is exact, including case. Null skips
// the loop and ends as an unknown name, with a warning and -1.
int32_t NameLookup::GetRarityRank(StringRef rarity)
{
    // The names only (a number is no rarity name).
    for (int32_t v = 0; rarity.Get() != nullptr && v <= 2; ++v)
        if (rarity->ToUTF8() == Vantix::EnumGetName(Vantix::ClassOf<CabbieRarity>(), v))
            return v + 1;
    GameLog::Warning(Vantix::Format("Unknown rarity {0}", rarity));
    return -1;
}
// ---- level curves ----

namespace
{
// Levels outside the list use its nearest end: with five values, level 9 reads index 4 and level
// -3 reads index 0. The list must not be empty, since index 0 is read even then.
float Clamped(const ListRef<float>& list, int32_t level)
{
    const int32_t i = std::max(std::min(list->Count() - 1, level), 0);
    return list->Get(i);
}
} // namespace

// The tag must have a record: Get raises on a missing key, while GetLabel and GetFormattedValue
// return the empty string for an unknown tag.
float LevelCurves::GetValue(StringRef tag, int32_t level) { return Clamped(m_Data->GetLevelCurveTables()->tagRecords->Get(tag)->values, level); }
float LevelCurves::GetDefaultValue(int32_t level) { return Clamped(m_Data->GetLevelCurveTables()->defaultValues, level); }

StringRef LevelCurves::GetLabel(StringRef tag, bool first, bool second)
{
    Ref<LevelCurveRecord> r;
    if (!m_Data->GetLevelCurveTables()->tagRecords->TryGetValue(tag, r))
        return System::String::Empty();
    // The two flags pick one of four labels: first alone gives firstLabel, neither gives
    // secondLabel, both give thirdLabel, and second alone gives fourthLabel.
    if (first)
        return second ? r->thirdLabel : r->firstLabel;
    return second ? r->fourthLabel : r->secondLabel;
}

StringRef LevelCurves::GetNameText(StringRef tag) { return Localized(m_Data->GetLevelCurveTables()->tagRecords->Get(tag)->nameKey); }
StringRef LevelCurves::GetSecondText(StringRef tag) { return Localized(m_Data->GetLevelCurveTables()->tagRecords->Get(tag)->secondKey); }
StringRef LevelCurves::GetThirdText(StringRef tag) { return Localized(m_Data->GetLevelCurveTables()->tagRecords->Get(tag)->thirdKey); }

// Puts a curve value into a localized template. With show false the number is 0, but the text
// still goes through the template.
StringRef LevelCurves::GetFormattedValue(StringRef tag, bool show, float value)
{
    Ref<LevelCurveRecord> r;
    if (!m_Data->GetLevelCurveTables()->tagRecords->TryGetValue(tag, r))
        return System::String::Empty();
    // This kind is shown as it is; the others are fractions shown as percentages, so 0.25 becomes
    // 25. The same flag picks the template below, so number and wording stay in step.
    const bool plain = r->displayKind == 4;
    const float number = show ? (plain ? value : value * 100.0f) : 0.0f;
    // The replacements are a flat list, with the token first and its text after it.
    ArrayRef<StringRef> pair = System::Array<StringRef>::New(2);
    (*pair)[0] = Vantix::Str(kValueToken);
    (*pair)[1] = Localization::FormatFixedFloat(0, number);
    return Singleton<Localization>::GetInstance()->GetWithReplacements(Vantix::Str(plain ? kPlainTemplateKey : kPercentTemplateKey), pair);
}
} // namespace Game

VANTIX_DEFINE(Game::LevelCurves, System::Object, "Assembly-CSharp.dll", "Game", "LevelCurves", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GroupLookup, System::Object, "Assembly-CSharp.dll", "Game", "GroupLookup", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DefinitionIndex, System::Object, "Assembly-CSharp.dll", "Game", "DefinitionIndex", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::NameLookup, System::Object, "Assembly-CSharp.dll", "Game", "NameLookup", Vantix::kTypePublic) {}
