/*
 * Works out what a taxi delivery pays and books it as cash. PayDelivery takes a base amount from
 * the current location's catalogue entry and hands it to Earn, which scales it through Multiplier
 * and Apply, then updates the cash and, on request, the fare counter. ChooseCabDistrict separately
 * picks a district for a cab. The functions keep no state of their own: they read and write
 * through GameServices and the master data.
 */
#include "Game/World/TaxiFare.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Economy/EconomyRecords.h"
#include "Game/Economy/Money.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<MasterDataManager> Manager() { return Singleton<MasterDataManager>::GetInstance(); }
} // namespace

// Kinds other than 1 and 2 count as ordinary.
int32_t TaxiFare::KindOfPassenger(int32_t passengerKind)
{
    return passengerKind == 1 ? kKindOneFare : passengerKind == 2 ? kSpecialFare : kOrdinaryFare;
}

// Factors multiply rather than add: base 2, milestone 1.5 and boost 2 with the rest at 1 give 6.
// The district id must resolve to a handle, since it is dereferenced unchecked.
double TaxiFare::Multiplier(Ref<GameServices> root, StringRef districtId, int64_t now, double roundFactor)
{
    Ref<MasterData> master = Manager()->GetData();
    Ref<PickupSettings> pickup = master->GetPickupSettings();
    const double base = pickup.Get() != nullptr ? static_cast<double>(pickup->fareFactor) : 1.0;
    Ref<DistrictHandle> district = root->GetDistrictHandle(districtId);
    double milestone = 1.0;
    // The table holds a bonus on top of 1, so 0.5 gives 1.5; without a table the factor stays 1.
    if (StringRef table = district->GetMilestone(2); table.Get() != nullptr)
        milestone = 1.0 + static_cast<double>(Manager()->GetLevelCurves()->GetValue(table, district->GetReachedMilestoneCount()));
    double boost = root->GetBoosts()->GetIncomeMultiplier(districtId, now, true);
    // The negated test also catches NaN, which a plain "<= 0" would let through.
    if (!(boost > 0.0))
        boost = 1.0;
    Ref<CabbieDefinition> cabbieDef;
    master->GetCabbieDefinitions()->TryGetValue(district->GetAssignedCabbie(), cabbieDef);
    const double level = static_cast<double>(CabbieRules::GetLevelValue(root->GetCabbieHandle(district->GetAssignedCabbie())->GetLevel(), cabbieDef));
    const double global = static_cast<double>(root->GetBoosts()->GetFareMilestoneMultiplier());
    return base * milestone * boost * level * global * roundFactor;
}

BigInt TaxiFare::Apply(const BigInt& amount, double multiplier)
{
    // NaN, infinite, zero and negative multipliers pay nothing and never reach the big-number
    // conversion.
    if (!std::isfinite(multiplier) || !(multiplier > 0.0))
        return BigInt(0);
    return amount * Money::FromDouble(multiplier);
}

// Returns the scaled amount actually booked, or zero with cash and counter untouched.
BigInt TaxiFare::Earn(StringRef districtId, const BigInt& amount, bool countInStats, double roundFactor)
{
    Ref<GameServices> root = GameServices::Get();
    if (!root->GetDistricts()->IsOwned(districtId) || !root->GetDistricts()->HasAssignedCabbie(districtId))
    {
        GameLog::Warning(Vantix::Format("A cab earns nothing without a cabbie in district {0}", districtId));
        return BigInt(0);
    }
    const BigInt value = Apply(amount, Multiplier(root, districtId, GameClock::NowMilliseconds(), roundFactor));
    root->SetCash(root->GetCash() + value);
    if (countInStats)
    {
        Ref<StatsFacade> stats = root->GetStats();
        stats->SetCounterN(kFareCounter, stats->GetCounterN(kFareCounter) + value);
    }
    root->MarkDirty();
    return value;
}

BigInt TaxiFare::PayDelivery(StringRef districtId, int32_t passengerKind, double roundFactor)
{
    Ref<GameServices> root = GameServices::Get();
    Ref<CatalogueEntry> entry;
    // Without a location or catalogue entry the base stays 1, so the delivery pays just the
    // multiplier.
    BigInt amount(1);
    StringRef location = root->GetCurrentLocationId();
    if (location.Get() != nullptr && Manager()->GetData()->GetCatalogueEntries()->TryGetValue(location, entry))
        amount = entry->fareRate * entry->GetPassengerValue(passengerKind);
    return Earn(districtId, amount, true, roundFactor);
}

// Prefers the first active owned district of the current location, else the first active owned
// one; null when none is active.
StringRef TaxiFare::ChooseCabDistrict(Ref<GameServices> root)
{
    Ref<CatalogueEntry> here;
    StringRef location = root->GetCurrentLocationId();
    if (location.Get() != nullptr)
        Manager()->GetData()->GetCatalogueEntries()->TryGetValue(location, here);
    StringRef fallback;
    for (Ref<DistrictHandle> h : *root->GetDistricts()->GetOwnedDistrictHandles())
    {
        if (!h->IsActive())
            continue;
        if (here.Get() != nullptr && here->districtIds.Get() != nullptr && here->districtIds->Contains(h->GetId()))
            return h->GetId();
        if (fallback.Get() == nullptr)
            fallback = h->GetId();
    }
    return fallback;
}
} // namespace Game
