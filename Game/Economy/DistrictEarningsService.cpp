// The districts' timed earnings through the services: trip durations and values with the bonus
// tables a district shares with its cabbie, the time since the last update cut into segments by
// the district's modifiers, payment, collection and instant trips.
#include <cfloat>
#include <climits>
#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/EconomyRecords.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Money.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/ProgressHelpers.h"
#include "Game/UI/DistrictView.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<MasterDataManager> Manager() { return Singleton<MasterDataManager>::GetInstance(); }
bool IsEmpty(const StringRef& s) { return s.Get() == nullptr || s->length == 0; }

// The console's scale divides trip durations, so 2 makes trips take half as long; without a
// console the neutral 1 leaves them unchanged.
float TimeScale()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return console.Get() != nullptr ? console->GetTimeScale() : 1.0f;
}

[[noreturn]] void ThrowNotOwned(StringRef id)
{
    Vantix::ThrowFormat(Vantix::ClassOf<Vantix::ZavelException>(), "The district %s is not owned",
                        id.Get() != nullptr ? id->ToUTF8().c_str() : "(null)");
}

// Halves to even, as the rate views round.
double RoundHalfEven(double v) { return std::nearbyint(v); }

// The collection bonus of the district's catalogue entry; none for a district without one.
float CollectionBonusOf(StringRef id)
{
    StringRef entry = Manager()->GetDefinitionIndex()->FindCatalogueOfMember(id);
    return entry.Get() != nullptr ? GameServices::Get()->GetBoosts()->GetCollectionMilestoneBonus(entry) : 0.0f;
}
} // namespace

// Takes the same modifiers and collection bonus that UpdateEarningsUntil hands to the earnings
// update, so the segments built here match the ones that get paid.
ListRef<EarningsSegment> DistrictService::BuildTimeSegments(StringRef id, int64_t from, int64_t to)
{
    return IncomeMath::BuildTimeSegments(GameServices::Get()->GetBoosts()->GetModifiersForDistrict(id), from, to, CollectionBonusOf(id));
}

// Milliseconds of one trip with the console's time scale applied but without the speed-up of a
// shared table; SpedUpTrip adds that for one particular cabbie.
double DistrictService::GetTripDuration(StringRef id, int32_t level)
{
    return DistrictEarnings::TripDuration(Manager()->GetData()->GetDistrictDefinitions()->Get(id), level, TimeScale());
}

// Returns the first of the cabbie's tags that the district also carries and whose curve record has
// the wanted displayKind, or null when there is none. The callers here ask for kind 0 to shorten
// trips and kind 3 to raise income, and both treat null as no bonus.
StringRef DistrictService::GetSharedCurve(StringRef id, StringRef cabbieId, int32_t kind)
{
    if (IsEmpty(id) || IsEmpty(cabbieId))
        return nullptr;
    Ref<MasterData> master = Manager()->GetData();
    Ref<DistrictDefinition> district;
    Ref<CabbieDefinition> cabbie;
    Ref<LevelCurveSettings> curves = master->GetLevelCurveTables();
    // The order of the tests matters: the two lookups fill district and cabbie, and the tests
    // after them read the tags of those objects.
    if (!master->GetDistrictDefinitions()->TryGetValue(id, district) || !master->GetCabbieDefinitions()->TryGetValue(cabbieId, cabbie) ||
        district->tags.Get() == nullptr || cabbie->tags.Get() == nullptr || curves.Get() == nullptr || curves->tagRecords.Get() == nullptr)
        return nullptr;
    // The cabbie's order decides between several shared tables of the kind.
    for (StringRef tag : *cabbie->tags)
    {
        Ref<LevelCurveRecord> record;
        if (district->tags->Contains(tag) && curves->tagRecords->TryGetValue(tag, record) && record->displayKind == kind)
            return tag;
    }
    return nullptr;
}

double DistrictService::SpedUpTrip(StringRef id, StringRef cabbieId, double trip)
{
    StringRef table = GetSharedCurve(id, cabbieId, 0);
    if (table.Get() == nullptr)
        return trip;
    return trip / (static_cast<double>(Manager()->GetLevelCurves()->GetValue(table, CountReachedMilestones(id))) + 1.0);
}

// Speeds the trip up before turning it into a rate: a trip shortened to 8000 ms makes about 450
// trips an hour.
double DistrictService::GetTripsPerHour(StringRef id, StringRef cabbieId, int32_t level)
{
    return DistrictEarnings::TripsPerHour(SpedUpTrip(id, cabbieId, GetTripDuration(id, level)));
}

// Value of one trip before any income multiplier. The level is a parameter so that callers can ask
// about a level other than the saved one, as GetProspectiveTripIncome does with level 1.
float DistrictService::GetCabbieTripValue(StringRef id, StringRef cabbieId, int32_t level)
{
    const float v = GameServices::Get()->GetCabbieHandle(cabbieId)->GetLevelValue(0);
    Ref<DistrictDefinition> def = Manager()->GetData()->GetDistrictDefinitions()->Get(id);
    if (IsEmpty(cabbieId) || IsEmpty(def->firstKey) || !System::String::Equals(def->firstKey.Get(), cabbieId.Get()))
        return v;
    // The featured cabbie earns more with each milestone threshold the level has reached, the one
    // at the level itself included; level - 1 is the level's index (a saved level may be anything).
    int32_t reached = 0;
    // Subtracting 1 from INT32_MIN would overflow, which is undefined for signed integers, so that
    // one value passes unchanged. Without a milestone table reached stays 0, and the factor for 0
    // is still applied below.
    if (MilestonesOrNull(id).Get() != nullptr)
        reached = Manager()->GetProgressHelpers()->CountMilestonesReached(id, level > INT32_MIN ? level - 1 : level);
    return v * Manager()->GetLevelCurves()->GetDefaultValue(reached);
}

// Shifts the end of the counted time by extra milliseconds from now. With a cabbie assigned, the
// record's clock moves to that shifted end, and the next update counts from there.
bool DistrictService::UpdateEarnings(StringRef id, int64_t extra, bool forced)
{
    return UpdateEarningsUntil(id, GameClock::NowMilliseconds() + extra, forced);
}

// Gathers trip length, trip value, modifiers and bonuses for the assigned cabbie, lets
// DistrictEarnings::Update change the record, then adds what was paid to the cash. The result is
// true as soon as something was counted, even if it is still a fraction and nothing was paid.
// Without a cabbie it returns before writing paidOut, so the caller must give that a starting
// value.
bool DistrictService::UpdateEarningsUntil(StringRef id, int64_t end, bool forced, BigInt* paidOut)
{
    Ref<DistrictRecord> record = State()->districts->Get(id);
    if (!record->HasCabbie())
        return false;
    const StringRef cabbie = record->assignedCabbie;
    const double trip = SpedUpTrip(id, cabbie, GetTripDuration(id, record->level));
    const float value = GetCabbieTripValue(id, cabbie, record->level);
    Ref<BoostFacade> boosts = GameServices::Get()->GetBoosts();
    const EarningsResult r = DistrictEarnings::Update(record, trip, value, boosts->GetModifiersForDistrict(id), CollectionBonusOf(id),
                                                      static_cast<double>(boosts->GetIncomeMilestoneMultiplier()), end);
    if (r.paid > BigInt(0))
    {
        // Forced payments add up in one flow variable across districts: with 500 already there, a
        // payment of 200 leaves 700. The first payment creates the variable, which is why
        // HasVariable is asked before reading it.
        if (forced)
            if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
            {
                StringRef name = Vantix::Str(kForcedEarningsVariable);
                flow->SetVariableBigInt(name, flow->HasVariable(name) ? flow->GetVariableBigInt(name) + r.paid : r.paid);
            }
        GameServices::Get()->SetCash(GameServices::Get()->GetCash() + r.paid);
    }
    if (paidOut != nullptr)
        *paidOut = r.paid;
    return r.counted > 0;
}

// Drops the accrued amount and starts both clocks again from now. A district that is not owned is
// logged and left alone, where GetCollectableAmount raises instead.
void DistrictService::ResetEarningsClock(StringRef id)
{
    Ref<DistrictRecord> record;
    if (id.Get() == nullptr || !State()->districts->TryGetValue(id, record))
    {
        LogUtil::ErrorWithContext(Vantix::Str("DistrictService.ResetEarningsClock"), Vantix::Format("The district {0} is not owned", id));
        return;
    }
    // The clock is read once so that both stamps hold exactly the same time.
    const int64_t now = GameClock::NowMilliseconds();
    record->lastUpdateTime = now;
    record->lastResetTime = now;
    record->accrued = 0.0;
}

int32_t DistrictService::GetCollectableAmount(StringRef id)
{
    Ref<DistrictRecord> record;
    if (id.Get() == nullptr || !State()->districts->TryGetValue(id, record))
        ThrowNotOwned(id);
    // Truncated towards zero; amounts past 32 bits read the largest one.
    const double a = record->accrued;
    // Written as a negated comparison so that NaN also ends here and never reaches the cast.
    if (!(a > 0.0))
        return 0;
    // The limit is tested before the cast because converting a double outside the 32-bit range is
    // undefined. An accrued 12.9 gives 12.
    return a >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(a);
}

// An unknown or null id is simply not ready; no exception is raised, so this can be asked about
// any district. An amount exactly at the threshold counts as ready.
bool DistrictService::IsReadyToCollect(StringRef id)
{
    Ref<DistrictRecord> record;
    if (id.Get() == nullptr || !State()->districts->TryGetValue(id, record))
        return false;
    return record->accrued >= static_cast<double>(Manager()->GetData()->GetDistrictDefinitions()->Get(id)->threshold);
}

// Moves the accrued amount into the cash and returns what was paid. forced skips just the
// threshold test: the district must still be owned, and an amount below 1 still pays nothing.
BigInt DistrictService::Collect(StringRef id, bool forced)
{
    if (!IsOwned(id))
        ThrowNotOwned(id);
    if (!forced && !IsReadyToCollect(id))
        return BigInt(0);
    const int32_t n = GetCollectableAmount(id);
    if (n <= 0)
        return BigInt(0);
    // The amount is read into n before this call, because the reset sets accrued to zero.
    ResetEarningsClock(id);
    GameServices::Get()->SetCash(GameServices::Get()->GetCash() + BigInt(n));
    return BigInt(n);
}

// Pays a number of trips at once at the current rates and leaves the district's accrued amount and
// clocks as they are. With 10 trips, a cabbie value of 5, a featured factor of 2 and a multiplier
// of 1.5, the trips come to 100 and the payment to 150.
BigInt DistrictService::PayInstantTrips(StringRef id, int32_t trips)
{
    if (!IsOwned(id))
        LogUtil::ErrorWithContext(Vantix::Str("DistrictService.PayInstantTrips"), Vantix::Format("The district {0} is not owned", id));
    // The cabbie test raises for a district that is not owned: trips are never paid for one.
    if (trips < 1 || !HasAssignedCabbie(id))
        return BigInt(0);
    Ref<GameServices> root = GameServices::Get();
    Ref<DistrictHandle> handle = root->GetDistrictHandle(id);
    const float l = root->GetCabbieHandle(handle->GetAssignedCabbie())->GetLevelValue(0);
    const float o = GetFeaturedBonusFactor(id);
    const float trip = static_cast<float>(trips) * (l * o);
    // The multiplier is taken at this moment and applies to all the trips; no time segments are
    // cut as in the timed update.
    const double g = root->GetBoosts()->GetIncomeMultiplier(id, GameClock::NowMilliseconds(), false);
    const BigInt pay = Money::FromDouble(static_cast<double>(trip) * g);
    root->SetCash(root->GetCash() + pay);
    return pay;
}

// Gives the neutral factor 1 unless the assigned cabbie is the one named by the district's
// firstKey; then the factor follows the number of milestones the district has reached.
float DistrictService::GetFeaturedBonusFactor(StringRef id)
{
    // Ownership is tested first because the cabbie test raises for a district that is not owned.
    if (!IsOwned(id) || !HasAssignedCabbie(id))
        return 1.0f;
    Ref<DistrictDefinition> def = Manager()->GetData()->GetDistrictDefinitions()->Get(id);
    StringRef cabbie = GetAssignedCabbieOrEmpty(id);
    if (IsEmpty(def->firstKey) || !System::String::Equals(def->firstKey.Get(), cabbie.Get()))
        return 1.0f;
    return Manager()->GetLevelCurves()->GetDefaultValue(CountReachedMilestones(id));
}

// Income of one trip at the district's present level with the multiplier in force right now, so
// the result can change as time-limited modifiers start and end.
double DistrictService::GetTripIncome(StringRef id)
{
    const double g = GameServices::Get()->GetBoosts()->GetIncomeMultiplier(id, GameClock::NowMilliseconds(), false);
    return g * static_cast<double>(GetCabbieTripValue(id, GetAssignedCabbieOrEmpty(id), GetLevel(id)));
}

// Takes the prestige multiplier alone and reads no clock, so the figure does not move with the
// time at which it is asked.
double DistrictService::GetTripIncomePrestigeOnly(StringRef id)
{
    return GameServices::Get()->GetBoosts()->GetPrestigeMultiplier() *
           static_cast<double>(GetCabbieTripValue(id, GetAssignedCabbieOrEmpty(id), GetLevel(id)));
}

// Income one trip would bring with the given cabbie, who need not be the assigned one. The trip
// value is taken at level 1, whatever level the district has.
double DistrictService::GetProspectiveTripIncome(StringRef id, StringRef cabbieId)
{
    // A shared table of kind 3 turns this neutral factor into 1 plus its value: 0.5 in the table
    // gives 1.5.
    double a = 1.0;
    if (StringRef table = GetSharedCurve(id, cabbieId, 3); table.Get() != nullptr)
        a = static_cast<double>(Manager()->GetLevelCurves()->GetValue(table, CountReachedMilestones(id))) + 1.0;
    StringRef entry = Manager()->GetDefinitionIndex()->FindCatalogueOfMember(id);
    const double g = GameServices::Get()->GetBoosts()->GetEntryIncomeMultiplier(entry, GameClock::NowMilliseconds(), false, a, 0.0);
    return g * static_cast<double>(GetCabbieTripValue(id, cabbieId, 1));
}

// Compares the present income per hour with a reference: the trips per hour at level 1 times the
// reference rate. With a trip value of 10, 900 trips an hour, 8 seconds at level 1 and a reference
// rate of 5, it is 9000 / (450 * 5) = 4.
double DistrictService::GetRateSummary(StringRef id)
{
    const double a = GetCabbieTripValue(id, GetAssignedCabbieOrEmpty(id), GetLevel(id));
    const double c = GetTripsPerHour(id, GetLevel(id));
    // Turns milliseconds into seconds with the widened single-precision factor that TripsPerHour
    // also uses, so both sides of the ratio are converted alike.
    const double s = GetTripDuration(id, 1) * static_cast<double>(0.001f);
    return a * c / ((3600.0 / s) * Manager()->GetData()->GetRateSettings()->GetReferenceRate());
}

// For a rate per hour, x is in minutes. Both factors become big integers before they are
// multiplied: a rate of 1000.4 rounds to 1000, and 120 minutes give 2, so the payout is 2000.
BigInt DistrictFacade::GetTimedPayoutAt(float x, double payoutRate)
{
    return Money::FromDouble(RoundHalfEven(payoutRate)) * Money::FromDouble(static_cast<double>(x / 60.0f));
}

double DistrictFacade::GetViewIncomePerHour()
{
    // The world's district view publishes the totals the screens show; without one (no world
    // scene yet) the same sum is worked out here.
    if (Ref<DistrictView> view = DistrictView::GetInstanceOrNull(); ZavelEngine::Object::OperatorBool(view.As<ZavelEngine::Object>()))
        return view->GetHourlyIncome();
    return GameServices::Get()->GetDistricts()->GetIncomePerHour();
}

BigInt DistrictFacade::GetTimedPayout(float x) { return GetTimedPayoutAt(x, GetViewIncomePerHour()); }

BigInt DistrictFacade::PayTimedPayout(float x)
{
    // Worked out once and kept, so the amount returned is the amount added even if the hourly
    // income changes afterwards.
    const BigInt pay = GetTimedPayout(x);
    Ref<GameServices> root = GameServices::Get();
    root->SetCash(root->GetCash() + pay);
    return pay;
}

// ---- handle views ----------------------------------------------------------------------------

bool DistrictHandle::CabbieHasTag(StringRef tag)
{
    // The ownership test must stay in front, since HasAssignedCabbie raises for a district that is
    // not owned.
    if (!IsOwned() || !service->HasAssignedCabbie(id))
        return false;
    return Singleton<MasterDataManager>::GetInstance()->GetProgressHelpers()->HasTag(id, GetAssignedCabbie(), tag);
}

// The income of one trip is rounded before it is multiplied: 2.5 a trip rounds to the even 2, so
// 450 trips an hour give 900. A district that is not active earns 0.
double DistrictHandle::GetHourlyIncome()
{
    if (!IsActive())
        return 0.0;
    return service->GetTripsPerHour(id, GetLevel()) * RoundHalfEven(service->GetTripIncome(id));
}

// The trip income is not rounded here, unlike in GetHourlyIncome: 2.5 a trip at 450 trips an hour
// gives 1125.
double DistrictHandle::GetHourlyIncomePrestigeOnly()
{
    if (!IsActive())
        return 0.0;
    return service->GetTripIncomePrestigeOnly(id) * service->GetTripsPerHour(id, GetLevel());
}

// Works from the definition's seconds alone, without the time scale or the shared speed-up. Level
// 1 reads entry 0; a duration of 4 seconds gives 900 trips.
double DistrictHandle::GetBaseTripsPerHour()
{
    Ref<DistrictDefinition> def = Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(id);
    return 3600.0 / def->levelDurations->Get(GetLevel() - 1);
}

double DistrictHandle::GetBaseTripsPer60Hours()
{
    Ref<DistrictDefinition> def = Singleton<MasterDataManager>::GetInstance()->GetData()->GetDistrictDefinitions()->Get(id);
    // 216000 is the number of seconds in 60 hours, so a duration of 4 seconds gives 54000 trips.
    return 216000.0 / def->levelDurations->Get(GetLevel() - 1);
}
} // namespace Game
