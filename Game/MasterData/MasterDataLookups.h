// Read-only facades over the loaded design data: localised names, which group lists a location
// or a cabbie, which catalogue entry lists a district, the travel order and rarity ranks. Built
// by MasterDataManager right after loading; an id listed twice fails the construction.
#pragma once

#include "Game/MasterData/MasterDataRecords.h"

namespace Game
{
struct GroupLookup : System::Object
{
    VANTIX_OBJECT(GroupLookup);
    VANTIX_FIELD(Ref<MasterData>, m_Data, Vantix::kFieldPrivate);
    explicit GroupLookup(Ref<MasterData> data) : m_Data(data) {}
    bool TryGetGroupName(StringRef groupId, StringRef& name);
    StringRef GetGroupName(StringRef groupId);
    StringRef GetFirstLinkedGroupId(StringRef groupId);
    StringRef GetSecondLinkedGroupId(StringRef groupId);

private:
    StringRef Linked(StringRef groupId, bool first);
};

struct DefinitionIndex : System::Object
{
    VANTIX_OBJECT(DefinitionIndex);
    VANTIX_FIELD(Ref<MasterData>, m_Data, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), m_LocationGroups, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), m_DistrictCatalogue, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), m_Positions, Vantix::kFieldPrivate);

    explicit DefinitionIndex(Ref<MasterData> data);
    bool TryGetGroup(StringRef locationId, StringRef& groupId);
    StringRef GetGroupOrNull(StringRef locationId);
    bool TryGetCatalogueAmount(StringRef catalogueId, Vantix::BigInteger& amount);
    bool TryGetCatalogueName(StringRef catalogueId, StringRef& name);
    StringRef GetCatalogueName(StringRef catalogueId);
    StringRef GetCatalogueOfMember(StringRef districtId);
    // The same, null for a district that no catalogue entry lists.
    StringRef FindCatalogueOfMember(StringRef districtId);
    Vantix::BigInteger GetCatalogueLastAmount(StringRef catalogueId);
    StringRef GetFirstOrderedId();
    StringRef GetNextOrderedId(StringRef id);
    StringRef GetPreviousOrderedId(StringRef id);
    int32_t GetOrderPosition(StringRef id);
    int32_t GetCatalogueKind(StringRef id) { return m_Data->GetCatalogueEntries()->Get(id)->kind; }
    float GetCatalogueSpawnIntervalMin(StringRef id) { return m_Data->GetCatalogueEntries()->Get(id)->minSpawnInterval; }
    float GetCatalogueSpawnIntervalMax(StringRef id) { return m_Data->GetCatalogueEntries()->Get(id)->maxSpawnInterval; }
    float GetCatalogueSpawnChance(StringRef id) { return m_Data->GetCatalogueEntries()->Get(id)->spawnChance; }
    float GetCataloguePickupSetting1(StringRef id) { return Entry(id)->pickupSetting1; }
    float GetCataloguePickupSetting2(StringRef id) { return Entry(id)->pickupSetting2; }
    float GetCataloguePickupSetting3(StringRef id) { return Entry(id)->pickupSetting3; }
    Vantix::BigInteger GetCataloguePickupAmount1(StringRef id) { return Entry(id)->pickupAmount1; }
    Vantix::BigInteger GetCataloguePickupAmount2(StringRef id) { return Entry(id)->pickupAmount2; }
    Vantix::BigInteger GetCataloguePickupAmount3(StringRef id) { return Entry(id)->pickupAmount3; }
    Vantix::BigInteger GetCataloguePickupAltAmount3(StringRef id) { return Entry(id)->pickupAltAmount3; }
    // The spawning rules' three further tunings: the kind-0 and kind-1 passenger chances and the
    // idle chance.
    float GetCatalogueSpawnTuning1(StringRef id) { return Entry(id)->kind0Chance; }
    float GetCatalogueSpawnTuning2(StringRef id) { return Entry(id)->kind1Chance; }
    float GetCatalogueSpawnTuning3(StringRef id) { return Entry(id)->idleChance; }

private:
    // An undefined id raises KeyNotFoundException.
    Ref<CatalogueEntry> Entry(StringRef id) { return m_Data->GetCatalogueEntries()->Get(id); }
    StringRef Step(StringRef id, int32_t delta, const char* warning);
};

struct NameLookup : System::Object
{
    VANTIX_OBJECT(NameLookup);
    VANTIX_FIELD(Ref<MasterData>, m_Data, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), m_CabbieGroups, Vantix::kFieldPrivate);

    explicit NameLookup(Ref<MasterData> data);
    bool TryGetCabbieName(StringRef cabbieId, StringRef& name);
    StringRef GetCabbieName(StringRef cabbieId);
    StringRef GetGroupOfCabbie(StringRef cabbieId);
    StringRef GetCabbieArtName(StringRef cabbieId);
    StringRef GetCabbieAltArtName(StringRef cabbieId);
    // 1, 2 or 3 for the three rarity names; -1 (and a warning) for anything else.
    static int32_t GetRarityRank(StringRef rarity);
};
// Per-level values, labels and texts of the synergy tags.
struct LevelCurves : System::Object
{
    VANTIX_OBJECT(LevelCurves);
    VANTIX_FIELD(Ref<MasterData>, m_Data, Vantix::kFieldPrivate);

    static constexpr const char* kPlainTemplateKey = "curve.plain";
    static constexpr const char* kPercentTemplateKey = "curve.percent";
    static constexpr const char* kValueToken = "{value}";

    explicit LevelCurves(Ref<MasterData> data) : m_Data(data) {}
    // The level's value, the level clamped to the list; an unknown tag is a missing key.
    float GetValue(StringRef tag, int32_t level);
    float GetDefaultValue(int32_t level);
    StringRef GetLabel(StringRef tag, bool first, bool second);
    StringRef GetNameText(StringRef tag);
    StringRef GetSecondText(StringRef tag);
    StringRef GetThirdText(StringRef tag);
    StringRef GetFormattedValue(StringRef tag, bool show, float value);
};
} // namespace Game
