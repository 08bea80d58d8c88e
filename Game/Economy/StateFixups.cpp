#include "Game/Economy/StateFixups.h"

#include <functional>

#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// Moves every item `doomed` picks past the kept ones by exchanging it with the last kept item,
// then cuts the tail in one go.
template<class T, class F>
void RemoveBySwap(ListRef<T> list, F doomed)
{
    int32_t kept = list->Count();
    int32_t i = 0;
    while (i < kept)
    {
        if (doomed((*list)[i]))
        {
            const T item = (*list)[i];
            list->Set(i, (*list)[kept - 1]);
            list->Set(kept - 1, item);
            --kept;
        }
        else
            ++i;
    }
    if (kept < list->Count())
        list->RemoveRange(kept, list->Count() - kept);
}

void PruneList(ListRef<Ref<IncomeModifier>> list, int64_t latestAccrual, bool anyDistrict)
{
    if (list == nullptr || !anyDistrict)
        return;
    RemoveBySwap(list, [&](const Ref<IncomeModifier>& m) {
        if (m == nullptr || m->GetClass() != Vantix::ClassOf<TimedIncomeModifier>())
            return false;
        return latestAccrual > m.As<TimedIncomeModifier>()->GetEndTime();
    });
}
} // namespace

void StateFixups::PruneExpiredModifiers(Ref<PlayerState> state)
{
    // "Some district counted past its end" is the same as "the latest one did".
    bool any = false;
    int64_t latest = 0;
    for (auto kv : *state->districts)
    {
        if (!any || kv.value->lastUpdateTime > latest)
            latest = kv.value->lastUpdateTime;
        any = true;
    }
    PruneList(state->globalModifiers, latest, any);
    for (auto kv : *state->groupModifiers)
        PruneList(kv.value, latest, any);
}

void StateFixups::PruneDiscoveryMembers(Ref<PlayerState> state, Ref<MasterData> master)
{
    for (auto kv : *state->discoveries)
    {
        Ref<CatalogueEntry> entry = (*master->catalogueEntries)[kv.key];
        ListRef<StringRef> allowed = entry->discoverableIds;
        RemoveBySwap(kv.value->knownMembers, [&](const StringRef& id) { return !allowed->Contains(id); });
    }
}

int32_t StateFixups::RunAll(Ref<PlayerState> state, Ref<MasterData> master)
{
    const std::function<void()> fixups[] = {
        [&] { PruneExpiredModifiers(state); },
        [&] { PruneDiscoveryMembers(state, master); },
    };
    int32_t failed = 0;
    for (const auto& fixup : fixups)
    {
        try
        {
            fixup();
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Exception(e);
            ++failed;
        }
    }
    return failed;
}

bool Boosts::ActivateChargeBoost(Ref<PlayerState> state, int64_t now, int64_t durationMs, double multiplier)
{
    if (state->boostCharges <= 0)
        return false;
    Ref<TimedIncomeModifier> running;
    for (Ref<IncomeModifier> m : *state->globalModifiers)
        if (m != nullptr && m->GetClass() == Vantix::ClassOf<TimedIncomeModifier>() && m->key != nullptr &&
            m->key->ToUTF8() == kChargeBoostKey && m->IsActiveAt(now))
        {
            running = m.As<TimedIncomeModifier>();
            break;
        }
    if (running != nullptr)
    {
        running->Extend(durationMs);
        running->SetMultiplier(multiplier);
    }
    else
    {
        Ref<TimedIncomeModifier> boost = Vantix::New<TimedIncomeModifier>();
        boost->key = Vantix::Str(kChargeBoostKey);
        boost->windowStart = now;
        boost->windowDuration = durationMs;
        boost->cap = durationMs;
        boost->SetMultiplier(multiplier);
        state->globalModifiers->Add(boost);
    }
    IncomeMath::TrySpendCharge(state->boostCharges);
    return true;
}
} // namespace Game
