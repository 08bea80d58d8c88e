// The saved per-cabbie and per-district records and the rules that change them without the
// services around them: level-ups, trip durations and values, and the timed earnings update.
#pragma once

#include "Game/Economy/IncomeModifiers.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
struct CabbieDefinition;
struct DistrictDefinition;

struct CabbieRecord : System::Object
{
    VANTIX_OBJECT(CabbieRecord);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, assignedDistrict);
    VANTIX_FIELD(int64_t, cardCount) = 0;
    VANTIX_FIELD(int64_t, acquiredTime) = 0;
    VANTIX_FIELD(int32_t, level) = 1;
    Ref<CabbieRecord> Clone() const;
};

struct DistrictRecord : System::Object
{
    VANTIX_OBJECT(DistrictRecord);
    VANTIX_FIELD(StringRef, assignedCabbie);
    VANTIX_FIELD(int64_t, unlockTime) = 0;
    VANTIX_FIELD(double, accrued) = 0.0;
    VANTIX_FIELD(int64_t, lastUpdateTime) = 0;
    VANTIX_FIELD(int64_t, lastResetTime) = 0;
    VANTIX_FIELD(int32_t, level) = 1;
    Ref<DistrictRecord> Clone() const;
    bool HasCabbie() const { return assignedCabbie != nullptr && assignedCabbie->length > 0; }
};

enum class LevelUpResult : int32_t
{
    Done,
    MaxLevel,
    NotEnoughCash,
    NotEnoughCards,
    BadDefinition, // cost list shorter than the card list
};

struct CabbieRules
{
    using BigInt = Vantix::BigInteger;
    // A definition is usable when it has a cost for every card entry.
    static bool IsConsistent(Ref<CabbieDefinition> def);
    // Levels run from 1 to (card entries + 1).
    static bool IsMaxLevel(int32_t level, Ref<CabbieDefinition> def);
    static BigInt GetLevelUpCost(int32_t level, Ref<CabbieDefinition> def);
    static int32_t GetCardsRequired(int32_t level, Ref<CabbieDefinition> def);
    // Earning per trip at a level; levels past the list read its last entry.
    static float GetLevelValue(int32_t level, Ref<CabbieDefinition> def);
    // Pays the cost and spends the cards of one level; cash and the record change only on Done.
    static LevelUpResult TryLevelUp(Ref<CabbieRecord> cabbie, Ref<CabbieDefinition> def, BigInt& cash);
};

// What one earnings update paid and counted.
struct EarningsResult
{
    Vantix::BigInteger paid;
    double counted = 0.0;
};

struct DistrictEarnings
{
    // Milliseconds of one trip at a level (the speed-up bonus is applied by the caller).
    static double TripDuration(Ref<DistrictDefinition> def, int32_t level, float timeScale = 1.0f);
    static double TripsPerHour(double tripMilliseconds);
    // Counts the trips of [record.lastUpdateTime, end) at value per trip, folding in the
    // segment factors and the milestone multiplier; whole amounts are paid and the fraction
    // below one carries over. A district without cabbie earns nothing and keeps its clock.
    static EarningsResult Update(Ref<DistrictRecord> record, double tripMilliseconds, float tripValue,
                                 ListRef<Ref<IncomeModifier>> modifiers, float collectionBonus, double milestoneMultiplier,
                                 int64_t end);
};
} // namespace Game
