// Progress questions over the district, cabbie and milestone data: hourly rates, tag synergies,
// milestones reached and the districts in catalogue order with their numbers.
#pragma once

#include "Game/Core/Localization.h"
#include "Game/MasterData/MasterDataRecords.h"

namespace Game
{
struct ProgressHelpers : System::Object
{
    VANTIX_OBJECT(ProgressHelpers);
    VANTIX_FIELD(Ref<MasterData>, m_Data, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<StringRef>, m_DistrictIds, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), m_DistrictNumbers, Vantix::kFieldPrivate);
    VANTIX_FIELD(ArrayRef<Ref<TextPair>>, m_FirstPairs, Vantix::kFieldPrivate);
    VANTIX_FIELD(ArrayRef<Ref<TextPair>>, m_SecondPairs, Vantix::kFieldPrivate);

    explicit ProgressHelpers(Ref<MasterData> data);

    // Trips an hour at level 1; 1 for an undefined district.
    static double GetHourlyRate(StringRef districtId);
    // The group of the district's catalogue entry; null when it has none.
    static StringRef GetGroupOfDistrict(StringRef districtId);
    static bool IsDistrictFirstKey(StringRef districtId, StringRef text);
    static bool IsDistrictSecondKey(StringRef districtId, StringRef text);

    bool HasTag(StringRef districtId, StringRef cabbieId, StringRef tag);
    bool HasSynergy(StringRef districtId, StringRef cabbieId);
    // The first shared tag with a level curve of that display kind; null when none.
    StringRef FindSynergyOfKind(StringRef districtId, StringRef cabbieId, int32_t displayKind);
    // Milestone levels up to level + 1, counted in the data's order
    // until the first larger one.
    int32_t CountMilestonesReached(StringRef districtId, int32_t level);
    StringRef GetDistrictThirdKey(StringRef districtId);
    ListRef<StringRef> GetOrderedDistrictIds();
    // 1-based position in GetOrderedDistrictIds; an unlisted id raises KeyNotFoundException.
    int32_t GetDistrictNumber(StringRef districtId);
    // The progress screens' two pair lists as text pairs, built once (an empty list gives an
    // empty array).
    ArrayRef<Ref<TextPair>> GetFirstPairArray();
    ArrayRef<Ref<TextPair>> GetSecondPairArray();

private:
    Ref<DistrictDefinition> District(StringRef id);
    Ref<CabbieDefinition> Cabbie(StringRef id);
    ArrayRef<Ref<TextPair>> PairArray(ListRef<Ref<ProgressScreenPair>> records);
};
} // namespace Game
