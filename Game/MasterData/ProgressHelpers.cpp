/*
 * Answers lookups by district and cabbie id over the master data. The static queries ask the
 * MasterDataManager singleton for its data on each call, while the instance methods read the
 * MasterData given to the constructor, so the two agree only while both are the same data.
 * District numbers are built from the flattened id list, and the two pair arrays from the progress
 * screen settings. Each of these results is built on first request and then kept in a member that
 * nothing here clears, so later changes to the data do not show in them.
 */
#include "Game/MasterData/ProgressHelpers.h"

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"

namespace Game
{
namespace
{
Ref<MasterDataManager> Manager() { return Vantix::CheckNotNull(Singleton<MasterDataManager>::GetInstance().Get()); }

// Folds a null id, a missing table and an unknown id into one null result, which callers test for.
// The id is checked before TryGetValue because a dictionary does not take a null key. The data
// itself must not be null.
Ref<DistrictDefinition> FindDistrict(const Ref<MasterData>& data, StringRef id)
{
    Ref<DistrictDefinition> d;
    if (id.Get() == nullptr || data->districtDefinitions.Get() == nullptr || !data->districtDefinitions->TryGetValue(id, d))
        return nullptr;
    return d;
}

// A missing list counts as an empty one, so records without tags need no test in the caller.
bool Contains(const ListRef<StringRef>& list, StringRef text)
{
    if (list.Get() == nullptr)
        return false;
    for (const StringRef& s : *list)
        if (System::String::Equals(s.Get(), text.Get()))
            return true;
    return false;
}
} // namespace

ProgressHelpers::ProgressHelpers(Ref<MasterData> data) { m_Data = data; }

Ref<DistrictDefinition> ProgressHelpers::District(StringRef id) { return FindDistrict(m_Data, id); }

// Gives null in the same three cases as FindDistrict, but reads the cabbie table.
Ref<CabbieDefinition> ProgressHelpers::Cabbie(StringRef id)
{
    Ref<CabbieDefinition> c;
    if (id.Get() == nullptr || m_Data->cabbieDefinitions.Get() == nullptr || !m_Data->cabbieDefinitions->TryGetValue(id, c))
        return nullptr;
    return c;
}

double ProgressHelpers::GetHourlyRate(StringRef districtId)
{
    Ref<DistrictDefinition> d = FindDistrict(Manager()->GetData(), districtId);
    if (d.Get() == nullptr)
        return 1.0;
    // Entry 0 is level 1's duration in seconds: 4 seconds give 3600 / 4 = 900 trips an hour. A
    // defined district needs at least one duration, since the 1.0 fallback covers unknown ids
    // only.
    return 3600.0 / Vantix::CheckNotNull(d->levelDurations.Get())->Get(0);
}

StringRef ProgressHelpers::GetGroupOfDistrict(StringRef districtId)
{
    Ref<DefinitionIndex> index = Manager()->GetDefinitionIndex();
    StringRef group;
    // Two steps: the district id leads to its catalogue entry, and that entry to its group. The
    // returned flag is not needed because group starts out null.
    index->TryGetGroup(index->GetCatalogueOfMember(districtId), group);
    return group;
}

bool ProgressHelpers::IsDistrictFirstKey(StringRef districtId, StringRef text)
{
    Ref<DistrictDefinition> d = FindDistrict(Manager()->GetData(), districtId);
    return d.Get() != nullptr && System::String::Equals(d->firstKey.Get(), text.Get());
}

bool ProgressHelpers::IsDistrictSecondKey(StringRef districtId, StringRef text)
{
    Ref<DistrictDefinition> d = FindDistrict(Manager()->GetData(), districtId);
    // An empty second key matches nothing, not even an empty text. IsDistrictFirstKey makes no
    // such exception.
    return d.Get() != nullptr && !System::String::IsNullOrEmpty(d->secondKey.Get()) && System::String::Equals(d->secondKey.Get(), text.Get());
}

bool ProgressHelpers::HasTag(StringRef districtId, StringRef cabbieId, StringRef tag)
{
    Ref<CabbieDefinition> c = Cabbie(cabbieId);
    Ref<DistrictDefinition> d = District(districtId);
    return c.Get() != nullptr && d.Get() != nullptr && Contains(c->tags, tag) && Contains(d->tags, tag);
}

// The cabbie's tag order decides which shared tag wins: cabbie tags a, b against district tags b,
// a give a. If a has display kind 1 and b has 2, asking for kind 2 skips a and returns b. A
// negative kind accepts whichever comes first.
StringRef ProgressHelpers::FindSynergyOfKind(StringRef districtId, StringRef cabbieId, int32_t displayKind)
{
    if (System::String::IsNullOrEmpty(districtId.Get()) || System::String::IsNullOrEmpty(cabbieId.Get()))
        return nullptr;
    Ref<CabbieDefinition> c = Cabbie(cabbieId);
    Ref<DistrictDefinition> d = District(districtId);
    if (c.Get() == nullptr || d.Get() == nullptr || c->tags.Get() == nullptr || d->tags.Get() == nullptr)
        return nullptr;
    Ref<LevelCurveSettings> curves = m_Data->levelCurveTables;
    for (const StringRef& ct : *c->tags)
        for (const StringRef& dt : *d->tags)
        {
            Ref<LevelCurveRecord> record;
            // A shared tag counts only if it also has a record in tagRecords. The null tests must
            // stay ahead of TryGetValue, and the lookup ahead of the read of record.
            if (System::String::Equals(ct.Get(), dt.Get()) && curves.Get() != nullptr && curves->tagRecords.Get() != nullptr &&
                curves->tagRecords->TryGetValue(ct, record) && (displayKind < 0 || record->displayKind == displayKind))
                return ct;
        }
    return nullptr;
}

bool ProgressHelpers::HasSynergy(StringRef districtId, StringRef cabbieId)
{
    if (Cabbie(cabbieId).Get() == nullptr || District(districtId).Get() == nullptr)
        return false;
    // -1 switches the display kind filter off.
    return FindSynergyOfKind(districtId, cabbieId, -1).Get() != nullptr;
}

int32_t ProgressHelpers::CountMilestonesReached(StringRef districtId, int32_t level)
{
    DictionaryRef<int32_t, Ref<MilestoneReward>> levels =
        Vantix::CheckNotNull(m_Data->milestoneSettings.Get())->districts->Get(districtId);
    if (levels.Get() == nullptr)
        return 0;
    int32_t count = 0;
    // Stopping at the first larger key makes the result depend on the table's order. Keys 5, 10,
    // 25 at level 9 have the limit 10 and give 2; the order 25, 5, 10 would give 0.
    for (const auto& kv : *levels)
    {
        // Compared in 64 bits: level + 1 is defined for every level.
        if (static_cast<int64_t>(kv.key) > static_cast<int64_t>(level) + 1)
            break;
        ++count;
    }
    return count;
}

// The result is never null: an unknown district and a missing key both give the empty string.
StringRef ProgressHelpers::GetDistrictThirdKey(StringRef districtId)
{
    Ref<DistrictDefinition> d = District(districtId);
    return d.Get() != nullptr && d->thirdKey.Get() != nullptr ? d->thirdKey : Vantix::Str("");
}

// Callers receive the cached list itself, so changing it would change what later callers see and
// could put it out of step with the numbers already built from it.
ListRef<StringRef> ProgressHelpers::GetOrderedDistrictIds()
{
    if (m_DistrictIds.Get() != nullptr)
        return m_DistrictIds;
    ListRef<StringRef> ids = Vantix::New<Vantix::List<StringRef>>();
    for (const StringRef& entryId : *Vantix::CheckNotNull(m_Data->orderSettings.Get())->orderedIds)
    {
        ListRef<StringRef> districts = m_Data->catalogueEntries->Get(entryId)->districtIds;
        if (districts.Get() != nullptr)
            for (const StringRef& id : *districts)
                ids->Add(id);
    }
    // Stored only after the loop has finished, so an exception on the way leaves no partial list
    // in the cache.
    m_DistrictIds = ids;
    return ids;
}

int32_t ProgressHelpers::GetDistrictNumber(StringRef districtId)
{
    if (m_DistrictNumbers.Get() == nullptr)
    {
        DictionaryRef<StringRef, int32_t> numbers = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
        int32_t n = 0;
        // The counter rises before it is stored, so the ids x, y get 1 and 2.
        for (const StringRef& id : *GetOrderedDistrictIds())
            numbers->Set(id, ++n);
        m_DistrictNumbers = numbers;
    }
    return m_DistrictNumbers->Get(districtId);
}

// A null list gives an array of length 0, but a null record inside a list does not pass
// CheckNotNull. Order and length follow the records.
ArrayRef<Ref<TextPair>> ProgressHelpers::PairArray(ListRef<Ref<ProgressScreenPair>> records)
{
    const int32_t count = records.Get() != nullptr ? records->Count() : 0;
    ArrayRef<Ref<TextPair>> pairs = System::Array<Ref<TextPair>>::New(count);
    for (int32_t i = 0; i < count; ++i)
    {
        Ref<ProgressScreenPair> record = Vantix::CheckNotNull((*records)[i].Get());
        Ref<TextPair> pair = Vantix::New<TextPair>();
        pair->key = record->key;
        pair->value = record->value;
        (*pairs)[i] = pair;
    }
    return pairs;
}

ArrayRef<Ref<TextPair>> ProgressHelpers::GetFirstPairArray()
{
    // An empty result is still a non-null array, so this test does not rebuild it on every call.
    if (m_FirstPairs.Get() == nullptr)
        m_FirstPairs = PairArray(Vantix::CheckNotNull(m_Data->GetProgressScreenSettings().Get())->firstPairs);
    return m_FirstPairs;
}

ArrayRef<Ref<TextPair>> ProgressHelpers::GetSecondPairArray()
{
    if (m_SecondPairs.Get() == nullptr)
        m_SecondPairs = PairArray(Vantix::CheckNotNull(m_Data->GetProgressScreenSettings().Get())->secondPairs);
    return m_SecondPairs;
}
} // namespace Game

// The empty body adds no attributes to the type's metadata.
VANTIX_DEFINE(Game::ProgressHelpers, System::Object, "Assembly-CSharp.dll", "Game", "ProgressHelpers", Vantix::kTypePublic) {}
