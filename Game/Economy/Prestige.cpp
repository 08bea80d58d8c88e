/*
 * Works out which prestige level a run can reach from a table of cumulative requirements, and
 * banks the run's surplus. ComputeLevel adds Excess to bankedEarnings and searches for the highest
 * level that this total reaches; the span, the progress and Bank start from its result. Inside the
 * table values are looked up, and past its last entry they grow by a fixed step per level. Bank
 * writes the stored level and bankedEarnings, while SetMultiplier changes only the modifier list.
 */
#include "Game/Economy/Prestige.h"

#include <algorithm>

#include "Game/Economy/Money.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
void PrestigeTable::Validate() const
{
    if (levels == nullptr || levels->Count() == 0)
        Vantix::Throw<System::ArgumentException>("The prestige table has no levels.");
    // Equal neighbours pass. With requirements 0, 100, 100, 300 a total of 100 goes straight
    // through level 1 to level 2.
    for (int32_t i = 1; i < levels->Count(); ++i)
        if ((*levels)[i]->requirement < (*levels)[i - 1]->requirement)
            Vantix::Throw<System::ArgumentException>("The prestige requirements must not fall from one level to the next.");
    // ComputeLevel divides by this step, so it must not be zero.
    if (requirementStep <= BigInt(0))
        Vantix::Throw<System::ArgumentException>("The prestige requirement step past the table must be positive.");
}

BigInt PrestigeTable::Requirement(const BigInt& level) const
{
    const int32_t m = MaxLevelIndex();
    if (level <= BigInt(m))
        return (*levels)[level.ToInt32()]->requirement;
    // With a last entry 10 at 5000 and a step of 700, level 12 needs 5000 + 700 * 2 = 6400.
    return (*levels)[m]->requirement + requirementStep * (level - BigInt(m));
}

BigInt PrestigeTable::Bonus(const BigInt& level) const
{
    const int32_t m = MaxLevelIndex();
    if (level <= BigInt(m))
        return (*levels)[level.ToInt32()]->bonus;
    return (*levels)[m]->bonus + bonusStep * (level - BigInt(m));
}

BigInt Prestige::Threshold(Ref<PrestigeTable> table, Ref<PlayerState> s)
{
    if (s->prestigeLevel <= BigInt(table->MaxLevelIndex()))
        return (*table->levels)[s->prestigeLevel.ToInt32()]->threshold;
    return BigInt();
}

BigInt Prestige::Excess(Ref<PrestigeTable> table, Ref<PlayerState> s)
{
    // A run below the threshold counts as 0; a negative amount would eat into bankedEarnings.
    const BigInt x = s->runEarnings - Threshold(table, s);
    return x > BigInt(0) ? x : BigInt();
}

BigInt Prestige::ComputeLevel(Ref<PrestigeTable> table, Ref<PlayerState> s)
{
    table->Validate();
    const BigInt stored = s->prestigeLevel;
    // Under the threshold the level stays put, even if bankedEarnings alone would reach a higher
    // one.
    if (s->runEarnings < Threshold(table, s))
        return stored;
    const BigInt total = Excess(table, s) + s->bankedEarnings;
    const int32_t m = table->MaxLevelIndex();
    auto req = [&](int32_t k) { return (*table->levels)[k]->requirement; };
    if (stored <= BigInt(m))
    {
        // A stored level below zero (a hand-edited save) searches from 0.
        int32_t k = std::max(stored.ToInt32(), 0);
        // Tries strides of up to 100 entries and walks singly when a stride overshoots. With m =
        // 250 and a total that reaches level 130, k jumps from 0 to 100, fails at 200, then steps
        // up to 130, where req(131) is out of reach.
        while (k < m)
        {
            const int32_t j = std::min(k + 100, m);
            // The total reaches level j; whether it reaches j + 1 is the next test's question.
            if (total >= req(j))
                k = j;
            else if (total < req(k + 1))
                return std::max(BigInt(k), stored);
            else
                ++k;
        }
    }
    // Past the table in equal steps; a total short of the last entry (possible when the stored
    // level is already past the table) must not take the level below the stored one.
    const BigInt beyond = BigInt(m) + (total - req(m)) / table->requirementStep;
    // With m = 10, req(m) = 5000, a step of 700 and a total of 6500, beyond is 10 + 1500 / 700 =
    // 12.
    return beyond > stored ? beyond : stored;
}

namespace
{
BigInt SpanFrom(Ref<PrestigeTable> table, const BigInt& level, const BigInt& stored, const BigInt& threshold, int32_t a)
{
    const BigInt m(table->MaxLevelIndex());
    const BigInt target = level + BigInt(a);
    if (target + BigInt(1) <= m)
    {
        const BigInt span = table->Requirement(target + BigInt(1)) - table->Requirement(level);
        return target == stored ? span + threshold : span;
    }
    // A span across the table's end is split there. For m = 10, level 8 and a = 3, the inner call
    // gets a = 1 and covers 8 to 10, and two steps cover 10 to 12.
    if (level < m)
        return SpanFrom(table, level, stored, threshold, (m - level - BigInt(1)).ToInt32()) +
               table->requirementStep * (target - m + BigInt(1));
    // Widened before adding 1, so the largest a does not overflow.
    return table->requirementStep * BigInt(static_cast<int64_t>(a) + 1);
}
} // namespace

BigInt Prestige::GetSpan(Ref<PrestigeTable> table, Ref<PlayerState> s, int32_t a)
{
    return SpanFrom(table, ComputeLevel(table, s), s->prestigeLevel, Threshold(table, s), a);
}

BigInt Prestige::GetProgress(Ref<PrestigeTable> table, Ref<PlayerState> s, int32_t a)
{
    const BigInt level = ComputeLevel(table, s);
    const BigInt t = Threshold(table, s);
    const BigInt total = Excess(table, s) + s->bankedEarnings;
    const BigInt held = s->runEarnings < t ? s->runEarnings : t;
    // If stored level 2 requires 100 with threshold 50, 100 banked and a run of 30 give (100 + 30)
    // - (100 + 0) = 30 for a = 0. At a higher level held and dropped are both t and cancel out.
    const BigInt dropped = level + BigInt(a) == s->prestigeLevel ? BigInt() : t;
    return (total + held) - (table->Requirement(level) + dropped);
}

double Prestige::GetProgressRatio(Ref<PrestigeTable> table, Ref<PlayerState> s)
{
    return Money::Ratio(GetProgress(table, s, 0), GetSpan(table, s, 0));
}

BigInt Prestige::Bank(Ref<PrestigeTable> table, Ref<PlayerState> s)
{
    // Computed before anything is written, because it reads both fields that change below. Raising
    // bankedEarnings first would count the surplus twice.
    const BigInt level = ComputeLevel(table, s);
    s->bankedEarnings = s->bankedEarnings + Excess(table, s);
    s->prestigeLevel = level;
    return s->bankedEarnings;
}
namespace
{
bool IsPrestigeModifier(const Ref<IncomeModifier>& m)
{
    return m != nullptr && m->key != nullptr && m->key->ToUTF8() == Prestige::kMultiplierKey;
}
} // namespace

double Prestige::GetMultiplier(Ref<PlayerState> s)
{
    // A flag of its own, so that modifiers adding up to 0 give 0 and not the default 1.
    bool found = false;
    double sum = 0.0;
    for (Ref<IncomeModifier> m : *s->globalModifiers)
        if (IsPrestigeModifier(m))
        {
            found = true;
            sum += m->multiplier;
        }
    return found ? sum : 1.0;
}

void Prestige::SetMultiplier(Ref<PlayerState> s, const BigInt& bonus, int64_t now)
{
    // Runs backwards, so a removal does not shift entries still to be visited.
    for (int32_t i = s->globalModifiers->Count() - 1; i >= 0; --i)
        if (IsPrestigeModifier((*s->globalModifiers)[i]))
            s->globalModifiers->RemoveAt(i);
    Ref<StampedIncomeModifier> m = Vantix::New<StampedIncomeModifier>(now, Vantix::Str(kMultiplierKey));
    m->SetMultiplier(Money::ToDoubleCapped(bonus));
    s->globalModifiers->Add(m);
}

} // namespace Game

VANTIX_DEFINE(Game::PrestigeLevelEntry, System::Object, "Assembly-CSharp.dll", "Game", "PrestigeLevelEntry", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PrestigeTable, System::Object, "Assembly-CSharp.dll", "Game", "PrestigeTable", Vantix::kTypePublic) {}
