// Prestige levels: the level a prestige would reach from the run's surplus and the banked
// earnings, read from a table of cumulative requirements that continues past its end in equal
// steps; and banking a run.
#pragma once

#include "Game/Economy/PlayerState.h"

namespace Game
{
struct PrestigeLevelEntry : System::Object
{
    VANTIX_OBJECT(PrestigeLevelEntry);
    VANTIX_FIELD(BigInt, bonus);
    VANTIX_FIELD(BigInt, threshold);   // run earnings that do not count while this is the stored level
    VANTIX_FIELD(BigInt, requirement); // cumulative amount that reaches this level
};

struct PrestigeTable : System::Object
{
    VANTIX_OBJECT(PrestigeTable);
    VANTIX_FIELD(ListRef<Ref<PrestigeLevelEntry>>, levels);
    VANTIX_FIELD(BigInt, bonusStep);
    VANTIX_FIELD(BigInt, requirementStep);

    // Raises ArgumentException for a table that cannot answer every level: no entries, a
    // requirement that falls, or a step past the end that is not positive.
    void Validate() const;
    int32_t MaxLevelIndex() const { return levels->Count() - 1; }
    BigInt Requirement(const BigInt& level) const;
    BigInt Bonus(const BigInt& level) const;
};

struct Prestige
{
    // T: the stored level's threshold (0 past the table).
    static BigInt Threshold(Ref<PrestigeTable> table, Ref<PlayerState> s);
    // X: run earnings above the threshold.
    static BigInt Excess(Ref<PrestigeTable> table, Ref<PlayerState> s);
    // L: the level a prestige would reach now; never below the stored level.
    static BigInt ComputeLevel(Ref<PrestigeTable> table, Ref<PlayerState> s);
    static bool CanPrestige(Ref<PrestigeTable> table, Ref<PlayerState> s) { return ComputeLevel(table, s) > s->prestigeLevel; }
    // A level past the table's last entry (extrapolated in equal steps).
    static bool IsBeyondTable(Ref<PrestigeTable> table, const BigInt& level) { return level - BigInt(table->MaxLevelIndex()) > BigInt(0); }
    // The progress bar towards level L + a + 1 (L = ComputeLevel): the span separating L from
    // it, and how far the counted earnings are past L's requirement. The stored level's
    // threshold counts on both sides exactly when L + a is the stored level, so the bar fills
    // at the level-up whatever the stored level.
    static BigInt GetSpan(Ref<PrestigeTable> table, Ref<PlayerState> s, int32_t a);
    static BigInt GetProgress(Ref<PrestigeTable> table, Ref<PlayerState> s, int32_t a);
    static double GetProgressRatio(Ref<PrestigeTable> table, Ref<PlayerState> s);
    // Banks the run's surplus and stores the reached level; returns the new banked earnings.
    static BigInt Bank(Ref<PrestigeTable> table, Ref<PlayerState> s);

    // The permanent multiplier prestige earns: the sum of the prestige modifiers, 1 without.
    static double GetMultiplier(Ref<PlayerState> s);
    // Replaces the prestige modifiers by one carrying the bonus (capped to a finite double).
    static void SetMultiplier(Ref<PlayerState> s, const BigInt& bonus, int64_t now);

    static constexpr const char* kMultiplierKey = "prestige";
};
} // namespace Game
