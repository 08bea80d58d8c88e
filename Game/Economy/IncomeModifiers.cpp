/*
 * Combines the boosts on income and works out which of them count at a given moment. A modifier
 * carries both a multiplier and an additive, and the setters leave one of them neutral, so a sum
 * or a product can run over a whole mixed list. Each modifier's own start and activity test decide
 * when it counts: timed ones stop, stamped ones do not. BuildTimeSegments turns those windows into
 * pieces of constant factor whose lengths add up to the interval asked for.
 */
#include "Game/Economy/IncomeModifiers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Game/Economy/Trunks.h"

namespace Game
{
// Carries over the base fields only; each CloneImpl adds those of its own class. A new field has
// to join one of the two, or clones fall back to its default.
void IncomeModifier::CopyTo(Ref<IncomeModifier> target) const
{
    target->additive = additive;
    target->enabled = enabled;
    target->key = key;
    target->multiplier = multiplier;
    target->valueKind = valueKind;
}

// The multiplier goes back to the neutral 1 because MultiplyMultipliers takes it from every active
// modifier without looking at valueKind.
void IncomeModifier::SetAdditive(float value)
{
    additive = value;
    valueKind = 1;
    multiplier = 1.0;
}

void IncomeModifier::SetMultiplier(double value)
{
    multiplier = value;
    valueKind = 0;
    additive = 0.0;
}

TimedIncomeModifier::TimedIncomeModifier(int64_t start, int64_t end, StringRef k, int64_t c) : windowStart(start), cap(c)
{
    int64_t length = 0;
    // Times too far apart for 64 bits saturate instead of wrapping, so the sign still tells
    // whether end lies after start. With start 1000 and cap 5000, an end of 9000 gives a duration
    // of 5000 and an end of 400 gives -600.
    if (__builtin_sub_overflow(end, start, &length))
        length = end > start ? INT64_MAX : INT64_MIN;
    windowDuration = std::min(c, length);
    key = k;
}

Ref<IncomeModifier> TimedIncomeModifier::CloneImpl() const
{
    Ref<TimedIncomeModifier> copy = Vantix::New<TimedIncomeModifier>();
    CopyTo(copy);
    copy->windowStart = windowStart;
    copy->windowDuration = windowDuration;
    copy->cap = cap;
    return copy;
}

int64_t TimedIncomeModifier::GetEndTime() const
{
    TimeWindow w;
    w.start = windowStart;
    w.duration = windowDuration;
    return w.GetEnd(0.0f);
}

bool TimedIncomeModifier::ExtendCapped(int64_t ms, int64_t now)
{
    const int64_t remaining = GetRemainingMilliseconds(now);
    // With a cap of 10000 and 4000 remaining, 3000 is added whole and the result is false, while
    // 8000 is cut to 6000 and the result is true.
    windowDuration += ms + remaining < cap ? ms : cap - remaining;
    return ms + remaining >= cap;
}

Ref<IncomeModifier> StampedIncomeModifier::CloneImpl() const
{
    Ref<StampedIncomeModifier> copy = Vantix::New<StampedIncomeModifier>();
    CopyTo(copy);
    copy->stamp = stamp;
    return copy;
}

double IncomeMath::SumAdditive(int64_t time, ListRef<Ref<IncomeModifier>> list)
{
    double sum = 0.0;
    for (Ref<IncomeModifier> m : *list)
        if (m->enabled && m->IsActiveAt(time))
            sum += m->additive;
    return sum;
}

double IncomeMath::MultiplyMultipliers(int64_t time, ListRef<Ref<IncomeModifier>> list)
{
    double product = 1.0;
    for (Ref<IncomeModifier> m : *list)
        if (m->enabled && m->IsActiveAt(time))
            product *= m->multiplier;
    return product;
}

ListRef<EarningsSegment> IncomeMath::BuildTimeSegments(ListRef<Ref<IncomeModifier>> modifiers, int64_t from, int64_t to,
                                                       float collectionBonus)
{
    std::vector<int64_t> breaks;
    for (Ref<IncomeModifier> m : *modifiers)
    {
        if (!m->enabled)
            continue;
        const int64_t s = std::max(m->GetStartTime(), from);
        int64_t t = to;
        // Only timed modifiers have an end; a stamped one runs to the end of the interval.
        if (Ref<TimedIncomeModifier> timed = m.TryAs<TimedIncomeModifier>())
            t = std::min(timed->GetEndTime(), to);
        if (s < t)
        {
            breaks.push_back(s);
            breaks.push_back(t);
        }
    }
    std::sort(breaks.begin(), breaks.end());
    // A repeated point would yield a piece of zero length.
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    ListRef<EarningsSegment> segments = Vantix::New<Vantix::List<EarningsSegment>>();
    int64_t covered = 0;
    for (size_t i = 0; i + 1 < breaks.size(); ++i)
    {
        const int64_t a = breaks[i];
        double product = 1.0;
        double sum = 0.0;
        for (Ref<IncomeModifier> m : *modifiers)
        {
            // Testing the start of the piece is enough: the starts and ends of the enabled
            // modifiers inside the interval are all breaks, so none switches on or off within a
            // piece.
            if (!m->enabled || !m->IsActiveAt(a))
                continue;
            if (m->valueKind == 0)
                product *= m->multiplier;
            else if (m->valueKind == 1)
                sum += m->additive;
        }
        EarningsSegment seg;
        seg.duration = breaks[i + 1] - a;
        // A multiplier of 2, an additive of 0.5 and a bonus of 0.1 give 2 * 1.6 = 3.2.
        seg.factor = product * ((sum + 1.0) + collectionBonus);
        segments->Add(seg);
        covered += seg.duration;
    }
    // The breaks reach only from the earliest start to the latest end. Time before and after them
    // is merged here and appended last, so the list is not strictly in time order. Without
    // modifiers this is the whole interval; an empty interval gives an empty list.
    const int64_t rest = (to - from) - covered;
    if (rest >= 1)
    {
        EarningsSegment seg;
        seg.duration = rest;
        seg.factor = 1.0;
        segments->Add(seg);
    }
    return segments;
}

bool IncomeMath::TrySpendCharge(int64_t& charges)
{
    if (charges <= 0)
        return false;
    --charges;
    return true;
}
} // namespace Game

VANTIX_DEFINE(Game::IncomeModifier, System::Object, "Assembly-CSharp.dll", "Game", "IncomeModifier", Vantix::kTypePublic | Vantix::kTypeAbstract) {}
VANTIX_DEFINE(Game::TimedIncomeModifier, Game::IncomeModifier, "Assembly-CSharp.dll", "Game", "TimedIncomeModifier", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::StampedIncomeModifier, Game::IncomeModifier, "Assembly-CSharp.dll", "Game", "StampedIncomeModifier", Vantix::kTypePublic) {}
VANTIX_DEFINE_STRUCT(Game::EarningsSegment, "Assembly-CSharp.dll", "Game", "EarningsSegment") {}
