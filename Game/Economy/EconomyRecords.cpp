/*
 * Applies the level-up rules and the timed earnings directly to the records passed in, taking
 * everything else as arguments. TryLevelUp combines the smaller CabbieRules lookups, which share
 * the convention that level n reads entry n - 1. DistrictEarnings::Update cuts the time since a
 * record's last update into segments, adds their value to accrued, and splits off the whole part
 * as payment. The accrued fraction and lastUpdateTime carry over to the next call, so they must
 * change together.
 */
#include "Game/Economy/EconomyRecords.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Game/Economy/Money.h"
#include "Game/MasterData/MasterDataRecords.h"

namespace Game
{
// Copies field by field, so a field added to the record has to be added here as well or the copy
// silently keeps its default.
Ref<CabbieRecord> CabbieRecord::Clone() const
{
    Ref<CabbieRecord> copy = Vantix::New<CabbieRecord>();
    copy->id = id;
    copy->assignedDistrict = assignedDistrict;
    copy->cardCount = cardCount;
    copy->acquiredTime = acquiredTime;
    copy->level = level;
    return copy;
}

// As with the cabbie's copy, a new field must be listed here too.
Ref<DistrictRecord> DistrictRecord::Clone() const
{
    Ref<DistrictRecord> copy = Vantix::New<DistrictRecord>();
    copy->assignedCabbie = assignedCabbie;
    copy->unlockTime = unlockTime;
    copy->accrued = accrued;
    copy->lastUpdateTime = lastUpdateTime;
    copy->lastResetTime = lastResetTime;
    copy->level = level;
    return copy;
}

namespace
{
// A definition without the list counts as having no entries, which makes level 1 its highest
// level.
int32_t CardEntries(Ref<CabbieDefinition> def)
{
    return def->cardsRequired == nullptr ? 0 : def->cardsRequired->Length();
}

int32_t CostEntries(Ref<CabbieDefinition> def)
{
    return def->levelUpCosts == nullptr ? 0 : def->levelUpCosts->Length();
}
} // namespace

bool CabbieRules::IsConsistent(Ref<CabbieDefinition> def)
{
    return def != nullptr && CostEntries(def) >= CardEntries(def);
}

// With three card entries, levels 1 to 3 can still be raised and level 4 is the highest, since 4 >
// 3.
bool CabbieRules::IsMaxLevel(int32_t level, Ref<CabbieDefinition> def)
{
    return def != nullptr && level > CardEntries(def);
}

// A level outside the list, or a null definition, gives a cost of 1 instead of reading past the
// array.
CabbieRules::BigInt CabbieRules::GetLevelUpCost(int32_t level, Ref<CabbieDefinition> def)
{
    if (def == nullptr || level < 1 || level > CostEntries(def))
        return BigInt(1);
    return (*def->levelUpCosts)[level - 1];
}

int32_t CabbieRules::GetCardsRequired(int32_t level, Ref<CabbieDefinition> def)
{
    if (def == nullptr || level < 1 || level > CardEntries(def))
        return 1;
    return (*def->cardsRequired)[level - 1];
}

float CabbieRules::GetLevelValue(int32_t level, Ref<CabbieDefinition> def)
{
    // Besides having no value to return, an empty list must not reach the clamp below, whose upper
    // bound would then be -1 and lie under the lower one.
    if (def == nullptr || def->levelValues == nullptr || def->levelValues->Length() == 0)
        return 0.0f;
    // With five entries, level 9 reads index 4 and level 0 reads index 0.
    const int32_t index = std::clamp(level - 1, 0, def->levelValues->Length() - 1);
    return (*def->levelValues)[index];
}

// All tests come before the first change, so a refusal leaves cash and record untouched. When both
// cash and cards are short, the result names the cash.
LevelUpResult CabbieRules::TryLevelUp(Ref<CabbieRecord> cabbie, Ref<CabbieDefinition> def, BigInt& cash)
{
    if (!IsConsistent(def))
        return LevelUpResult::BadDefinition;
    if (IsMaxLevel(cabbie->level, def))
        return LevelUpResult::MaxLevel;
    const BigInt cost = GetLevelUpCost(cabbie->level, def);
    const int32_t cards = GetCardsRequired(cabbie->level, def);
    if (cash < cost)
        return LevelUpResult::NotEnoughCash;
    if (cabbie->cardCount < cards)
        return LevelUpResult::NotEnoughCards;
    cash = cash - cost;
    cabbie->cardCount -= cards;
    cabbie->level += 1;
    return LevelUpResult::Done;
}

// The definition holds seconds. At a scale of 2, a duration of 4 gives 4 * 1000 / 2 = 2000 ms. The
// level must lie within the list, as there is no clamp here.
double DistrictEarnings::TripDuration(Ref<DistrictDefinition> def, int32_t level, float timeScale)
{
    return (*def->levelDurations)[level - 1] * 1000.0 / timeScale;
}

double DistrictEarnings::TripsPerHour(double tripMilliseconds)
{
    // The seconds factor is the single-precision 0.001 widened, as the clock helpers use it.
    return 3600.0 / (tripMilliseconds * static_cast<double>(0.001f));
}

EarningsResult DistrictEarnings::Update(Ref<DistrictRecord> record, double tripMilliseconds, float tripValue,
                                        ListRef<Ref<IncomeModifier>> modifiers, float collectionBonus, double milestoneMultiplier,
                                        int64_t end)
{
    EarningsResult result;
    if (!record->HasCabbie())
        return result;
    ListRef<EarningsSegment> segments = IncomeMath::BuildTimeSegments(modifiers, record->lastUpdateTime, end, collectionBonus);
    double sum = 0.0;
    if (segments->Count() > 0)
    {
        // The two divisions by 10000 cancel out, and parts of a trip count. With a value of 5, a
        // trip of 8000 ms and a segment of 20000 ms at factor 2, k is 25000, m * k is 12.5 and the
        // segment adds 25.
        const double m = tripValue / 10000.0;
        const double q = tripMilliseconds / 10000.0;
        for (const EarningsSegment& s : *segments)
        {
            const double k = s.duration / q;
            if (k > 0)
                sum += (m * k) * s.factor;
        }
    }
    sum *= milestoneMultiplier;
    // The cap keeps an overflowing sum from storing infinity in the record.
    record->accrued = std::min(record->accrued + sum, DBL_MAX);
    if (record->accrued >= 1.0)
    {
        // Whole amounts are paid and the fraction waits for the next update: dropping it would
        // make earnings depend on how often the district is updated (frame rate, absences).
        const double whole = std::floor(record->accrued);
        result.paid = Money::FromDouble(whole);
        // With 0.7 carried over and 12.5 counted, accrued is 13.2: 13 is paid and about 0.2 stays.
        record->accrued = std::max(0.0, record->accrued - whole);
    }
    // Moves on even when nothing was paid; the time is already held in accrued and must not be
    // counted again.
    record->lastUpdateTime = end;
    result.counted = sum;
    return result;
}

} // namespace Game

VANTIX_DEFINE(Game::CabbieRecord, System::Object, "Assembly-CSharp.dll", "Game", "CabbieRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictRecord, System::Object, "Assembly-CSharp.dll", "Game", "DistrictRecord", Vantix::kTypePublic) {}
