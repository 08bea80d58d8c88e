// Income modifiers (records that add to or multiply income, possibly for a time), the time
// segments an earnings update is cut into, and the stored boost charges.
#pragma once

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

struct IncomeModifier : System::Object
{
    VANTIX_OBJECT(IncomeModifier);
    VANTIX_FIELD(double, additive) = 0.0;
    VANTIX_FIELD(bool, enabled) = true;
    VANTIX_FIELD(StringRef, key);
    VANTIX_FIELD(double, multiplier) = 1.0;
    VANTIX_FIELD(int32_t, valueKind) = 0; // 0: the multiplier is the value; 1: the additive is

    void CopyTo(Ref<IncomeModifier> target) const;
    void SetAdditive(float value);
    void SetMultiplier(double value);
    VANTIX_ABSTRACT(Ref<IncomeModifier>, Clone, () const);
    VANTIX_ABSTRACT(int64_t, GetStartTime, () const);
    VANTIX_ABSTRACT(bool, IsActiveAt, (int64_t time) const);
};

// Applies from its window's start for the window's duration, read as every saved window is:
// divided by the developer console's time scale.
struct TimedIncomeModifier : IncomeModifier
{
    VANTIX_OBJECT(TimedIncomeModifier);
    VANTIX_FIELD(int64_t, windowStart) = 0;
    VANTIX_FIELD(int64_t, windowDuration) = 0;
    VANTIX_FIELD(int64_t, cap) = 0;

    TimedIncomeModifier() = default;
    // From start to end, but never longer than the cap; an end before the start is never active.
    TimedIncomeModifier(int64_t start, int64_t end, StringRef k, int64_t c);
    VANTIX_OVERRIDE(Ref<IncomeModifier>, Clone, () const);
    VANTIX_OVERRIDE(int64_t, GetStartTime, () const) { return windowStart; }
    VANTIX_OVERRIDE(bool, IsActiveAt, (int64_t time) const) { return windowStart <= time && time < GetEndTime(); }
    int64_t GetEndTime() const;
    int64_t GetRemainingMilliseconds(int64_t now) const { return GetEndTime() - now; }
    void Extend(int64_t ms) { windowDuration += ms; }
    // Lengthens by ms without the remaining time passing the cap; true when the cap was reached.
    bool ExtendCapped(int64_t ms, int64_t now);
};

// Applies from its stamp on, without end.
struct StampedIncomeModifier : IncomeModifier
{
    VANTIX_OBJECT(StampedIncomeModifier);
    VANTIX_FIELD(int64_t, stamp) = 0;

    StampedIncomeModifier() = default;
    StampedIncomeModifier(int64_t s, StringRef k) : stamp(s) { key = k; }
    VANTIX_OVERRIDE(Ref<IncomeModifier>, Clone, () const);
    VANTIX_OVERRIDE(int64_t, GetStartTime, () const) { return stamp; }
    VANTIX_OVERRIDE(bool, IsActiveAt, (int64_t time) const) { return time >= stamp; }
};

// A stretch of time with one income factor.
struct EarningsSegment
{
    VANTIX_STRUCT(EarningsSegment);
    VANTIX_FIELD(int64_t, duration) = 0;
    VANTIX_FIELD(double, factor) = 1.0;
};

struct IncomeMath
{
    // Sum of the additives / product of the multipliers of the enabled modifiers active at time.
    static double SumAdditive(int64_t time, ListRef<Ref<IncomeModifier>> list);
    static double MultiplyMultipliers(int64_t time, ListRef<Ref<IncomeModifier>> list);
    // Cuts [from, to) at every modifier's start and end; each piece gets the product of the
    // active multipliers times (1 + active additives + collectionBonus). Time no modifier
    // covers ends up in a last piece of factor 1.
    static ListRef<EarningsSegment> BuildTimeSegments(ListRef<Ref<IncomeModifier>> modifiers, int64_t from, int64_t to,
                                                      float collectionBonus);
    // Spends one stored charge; false (and nothing spent) when none is left.
    static bool TrySpendCharge(int64_t& charges);
};
} // namespace Game
