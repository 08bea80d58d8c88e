/*
 * Repairs a loaded player state in place against the design data, and starts or prolongs the
 * charge boost. RunAll takes the state through the private static methods that carry
 * StateFixupAttribute, which are registered at the end of the file and gathered once by
 * reflection. Two of these fixups trim lists. The third sells back districts owned out of order
 * and then drops the discoveries, groups and current place that depended on them. That repair does
 * nothing unless both the design data and the state pass their checks first, because its later
 * lookups rely on what those checks establish.
 */
#include "Game/Economy/StateFixups.h"

#include <functional>

#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixReflection.h"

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
    // Items from here to the end of the list are doomed, and items before i are known to stay. The
    // order of the survivors is not preserved: dropping x from [A, x, B, C] gives [A, C, B].
    int32_t kept = list->Count();
    int32_t i = 0;
    while (i < kept)
    {
        if (doomed((*list)[i]))
        {
            const T item = (*list)[i];
            list->Set(i, (*list)[kept - 1]);
            list->Set(kept - 1, item);
            // i stays where it is, because the item just swapped in from the end has not been
            // tested yet.
            --kept;
        }
        else
            ++i;
    }
    if (kept < list->Count())
        list->RemoveRange(kept, list->Count() - kept);
}

// Drops a timed modifier only when accrual has passed its end: with the latest accrual at 900, one
// ending at 800 goes and one ending at exactly 900 stays. Without a district there is no accrual
// time to compare with, so nothing is removed. A null list is accepted.
void PruneList(ListRef<Ref<IncomeModifier>> list, int64_t latestAccrual, bool anyDistrict)
{
    if (list == nullptr || !anyDistrict)
        return;
    RemoveBySwap(list, [&](const Ref<IncomeModifier>& m) {
        // The class must match exactly, so null items, untimed modifiers and instances of derived
        // classes stay in the list.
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
        // The first district's time is taken whatever its value, so the initial 0 never competes
        // with real times.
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
        // Only the inner member list changes, so the dictionary being walked keeps its entries.
        RemoveBySwap(kv.value->knownMembers, [&](const StringRef& id) { return !allowed->Contains(id); });
    }
}

namespace
{
void Trace(const std::string& text) { GameLog::Write(static_cast<int32_t>(LogCategory::StartUp), Vantix::Str(text.c_str())); }
void Complain(const std::string& text) { GameLog::Error(Vantix::Str(text.c_str())); }
std::string Text(StringRef s) { return s.Get() != nullptr ? s->ToUTF8() : std::string("(null)"); }
// Two null ids do not count as equal, so a missing id never matches another missing id.
bool Equal(StringRef a, StringRef b) { return a.Get() != nullptr && b.Get() != nullptr && a->ToUTF8() == b->ToUTF8(); }
// Replaces a null district list with an empty one so that callers can loop without a check. The
// entry has to be in the catalogue, which ValidateOrderedEntries confirms for ordered ids.
ListRef<StringRef> Members(Ref<MasterData> master, StringRef entryId)
{
    ListRef<StringRef> m = master->GetCatalogueEntries()->Get(entryId)->districtIds;
    return m.Get() != nullptr ? m : Vantix::New<Vantix::List<StringRef>>();
}
} // namespace

// Carries on after a problem so that one run logs every missing entry and definition, unlike
// IsStateConsistent, which stops at its first finding.
bool StateFixups::ValidateOrderedEntries(Ref<MasterData> master)
{
    bool ok = true;
    for (StringRef id : *master->GetOrderSettings()->GetOrderedIds())
    {
        Ref<CatalogueEntry> entry;
        if (!master->GetCatalogueEntries()->TryGetValue(id, entry))
        {
            Complain("Ordered entry " + Text(id) + " is not in the catalogue");
            ok = false;
            continue;
        }
        if (entry->districtIds.Get() != nullptr)
            for (StringRef d : *entry->districtIds)
                if (!master->GetDistrictDefinitions()->ContainsKey(d))
                {
                    Complain("District " + Text(d) + " of entry " + Text(id) + " has no definition");
                    ok = false;
                }
    }
    return ok;
}

bool StateFixups::IsStateConsistent(Ref<PlayerState> state, Ref<MasterData> master)
{
    for (StringRef entry : *master->GetOrderSettings()->GetOrderedIds())
        for (StringRef d : *Members(master, entry))
        {
            Ref<DistrictRecord> owned;
            if (!state->districts->TryGetValue(d, owned))
                continue;
            // An owned district needs a cabbie that is both defined and owned by the player. The
            // sell-back relies on this when it looks the cabbie up to free it.
            StringRef cabbie = owned->assignedCabbie;
            if (cabbie.Get() == nullptr || cabbie->length == 0 || !master->GetCabbieDefinitions()->ContainsKey(cabbie) ||
                !state->cabbies->ContainsKey(cabbie))
            {
                Complain("District " + Text(d) + " has no valid owned cabbie (" + Text(cabbie) + ")");
                return false;
            }
        }
    for (auto kv : *state->reachedGroups)
        if (!master->GetGroupDefinitions()->ContainsKey(kv.key))
        {
            Complain("Reached group " + Text(kv.key) + " is not defined");
            return false;
        }
    for (auto kv : *state->discoveries)
        if (!master->GetCatalogueEntries()->ContainsKey(kv.key))
        {
            Complain("Discovery " + Text(kv.key) + " is not in the catalogue");
            return false;
        }
    return true;
}

// Returns the first group that lists the entry, or null when none does.
StringRef StateFixups::FindGroupOfEntry(StringRef entryId, Ref<MasterData> master)
{
    for (auto kv : *master->GetGroupDefinitions())
        if (kv.value->locationIds.Get() != nullptr)
            for (StringRef id : *kv.value->locationIds)
                if (Equal(id, entryId))
                    return kv.key;
    return nullptr;
}

void StateFixups::RepairDistrictProgression(Ref<PlayerState> state, Ref<MasterData> master)
{
    if (!ValidateOrderedEntries(master) || !IsStateConsistent(state, master))
        return;
    ListRef<StringRef> order = master->GetOrderSettings()->GetOrderedIds();
    // The first owned district out of order, and the entry holding it.
    StringRef breakEntry;
    // i is the 1-based position across the districts of all entries, and run is the position up to
    // which everything is owned. With ownership yes, yes, no, yes, run stops at 2, and the fourth
    // district breaks the order because 2 + 1 is not 4. A gap with nothing owned after it is no
    // break.
    int32_t i = 0, run = 0;
    for (StringRef entry : *order)
    {
        for (StringRef d : *Members(master, entry))
        {
            ++i;
            const bool owned = state->districts->ContainsKey(d);
            Trace("Order check " + Text(entry) + " #" + std::to_string(i) + " owned " + (owned ? "yes" : "no") + " run " + std::to_string(run));
            if (!owned)
                continue;
            if (run + 1 == i)
                run = i;
            else
            {
                breakEntry = entry;
                break;
            }
        }
        if (breakEntry.Get() != nullptr)
            break;
    }
    if (breakEntry.Get() == nullptr)
        return;
    GameLog::Info(Vantix::Str(("Districts unlocked out of order from " + Text(breakEntry) + "; selling back").c_str()));

    // The very first district is never sold, even when the break lies in the first entry: owning
    // its districts 1 and 3 but not 2 loses only 3.
    StringRef first = Members(master, order->Get(0))->Get(0);
    bool selling = false;
    for (StringRef entry : *order)
    {
        // Selling starts with the whole entry that holds the break, so districts owned before the
        // gap within that entry are sold too, and it continues through all later entries.
        selling = selling || Equal(entry, breakEntry);
        if (!selling)
            continue;
        for (StringRef d : *Members(master, entry))
        {
            Ref<DistrictRecord> owned;
            if (Equal(d, first) || !state->districts->TryGetValue(d, owned))
                continue;
            const BigInt price = master->GetDistrictDefinitions()->Get(d)->price;
            // Read before the record leaves the dictionary, since the cabbie must still be
            // released afterwards.
            StringRef cabbie = owned->assignedCabbie;
            state->districts->Remove(d);
            state->cash = state->cash + price;
            state->cabbies->Get(cabbie)->assignedDistrict = nullptr;
            Trace("Sold back " + Text(d) + " for " + price.ToString() + ", freeing " + Text(cabbie));
        }
    }
    // An ordered entry stays discovered only while at least one of its districts is owned. This
    // must follow the selling, and the group pass below must follow this one, since groups are
    // judged by the discoveries that remain.
    for (StringRef entry : *order)
    {
        if (!state->discoveries->ContainsKey(entry))
            continue;
        bool supported = false;
        for (StringRef d : *Members(master, entry))
            supported = supported || state->districts->ContainsKey(d);
        if (!supported)
        {
            Trace("Dropping discovery " + Text(entry));
            state->discoveries->Remove(entry);
        }
    }
    // Names are collected first and removed afterwards, because a managed dictionary must not be
    // changed while it is being enumerated.
    ListRef<StringRef> unsupported = Vantix::New<Vantix::List<StringRef>>();
    for (auto kv : *state->reachedGroups)
    {
        Ref<GroupDefinition> g = master->GetGroupDefinitions()->Get(kv.key);
        bool supported = false;
        if (g->locationIds.Get() != nullptr)
            for (StringRef id : *g->locationIds)
                supported = supported || state->discoveries->ContainsKey(id);
        if (!supported)
            unsupported->Add(kv.key);
    }
    for (StringRef g : *unsupported)
    {
        Trace("Dropping reached group " + Text(g));
        state->reachedGroups->Remove(g);
    }
    if (state->currentLocationId.Get() != nullptr && state->discoveries->ContainsKey(state->currentLocationId) &&
        state->currentGroupId.Get() != nullptr && state->reachedGroups->ContainsKey(state->currentGroupId))
        return;
    // The place moves to the last entry of the unbroken run of discoveries from the start. With
    // the first two discovered, the third not and the fourth discovered, it ends on the second. If
    // the first is undiscovered, the place keeps its old value.
    for (StringRef entry : *order)
    {
        if (!state->discoveries->ContainsKey(entry))
            break;
        state->currentLocationId = entry;
        state->currentGroupId = FindGroupOfEntry(entry, master);
    }
    Trace("Current place now " + Text(state->currentGroupId) + " / " + Text(state->currentLocationId));
}

StateFixupList StateFixups::CollectMarked(Vantix::RtClass* type)
{
    StateFixupList list = Vantix::New<Vantix::List<Vantix::DelegateRef<void(Ref<PlayerState>, Ref<MasterData>)>>>();
    for (const Vantix::RtMethod* method : type->methods)
    {
        const bool isStatic = (method->attrs & Vantix::kMethodStatic) != 0;
        // Compared with the whole public value because access levels in managed metadata are
        // encoded numbers that share bits, so a non-zero test would also match other levels.
        const bool isPublic = (method->attrs & Vantix::kMethodPublic) == Vantix::kMethodPublic;
        if (isStatic && !isPublic && Vantix::GetCustomAttribute<StateFixupAttribute>(method).Get() != nullptr)
            list->Add(StateFixup::FromMethod(method));
    }
    return list;
}

StateFixupList StateFixups::Marked()
{
    // Reflection runs on the first call only, and later calls share the same list.
    static StateFixupList list = CollectMarked(Vantix::ClassOf<StateFixups>());
    return list;
}

// Returns how many fixups threw. A managed exception is logged and the remaining fixups still run,
// but changes the failing one had already made stay in the state. A repair that declines by
// returning early does not count as failed.
int32_t StateFixups::RunAll(Ref<PlayerState> state, Ref<MasterData> master)
{
    int32_t failed = 0;
    for (auto fixup : *Marked())
    {
        try
        {
            fixup->Invoke(state, master);
        }
        catch (const Vantix::ManagedException& e)
        {
            GameLog::Exception(e);
            ++failed;
        }
    }
    return failed;
}

// Returns false and changes nothing when no charge is left. A boost that is active at `now` is
// prolonged and takes the new multiplier, so a second activation does not add a second modifier.
// One that has already ended is not revived: a new window starting at `now` is added instead.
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
    // The charge is spent only once the boost is in place, and the check at the top has already
    // established that there is one.
    IncomeMath::TrySpendCharge(state->boostCharges);
    return true;
}
} // namespace Game

namespace
{
void FixExpiredModifiers(Vantix::Ref<Game::PlayerState> state, Vantix::Ref<Game::MasterData>) { Game::StateFixups::PruneExpiredModifiers(state); }
void FixDiscoveryMembers(Vantix::Ref<Game::PlayerState> state, Vantix::Ref<Game::MasterData> master) { Game::StateFixups::PruneDiscoveryMembers(state, master); }
void FixDistrictProgression(Vantix::Ref<Game::PlayerState> state, Vantix::Ref<Game::MasterData> master)
{
    Game::StateFixups::RepairDistrictProgression(state, master);
}

// Registers the function as private and then marks it, which are two of the conditions
// CollectMarked tests. The attribute goes to the method added last, so the two calls must stay
// together in this order.
template<auto F, class T>
void Fixup(Vantix::ClassBuilder<T>& b, const char* name)
{
    b.template Method<F>(name, Vantix::kMethodPrivate);
    Vantix::AddMethodAttribute(b.LastMethod(), Vantix::ClassOf<Game::StateFixupAttribute>());
}
} // namespace

VANTIX_DEFINE(Game::StateFixupAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "StateFixupAttribute", Vantix::kTypePublic | Vantix::kTypeSealed) {}
VANTIX_DEFINE(Game::StateFixups, System::Object, "Assembly-CSharp.dll", "Game", "StateFixups", Vantix::kTypePublic | Vantix::kTypeSealed)
{
    // A new fixup needs its own line here, otherwise CollectMarked does not find it and RunAll
    // never calls it.
    Fixup<&FixExpiredModifiers>(b, "FixExpiredModifiers");
    Fixup<&FixDiscoveryMembers>(b, "FixDiscoveryMembers");
    Fixup<&FixDistrictProgression>(b, "FixDistrictProgression");
}
