/*
 * Gives a pin its special-passenger behaviour: patience and worth come from the current location's
 * catalogue entry, and a delivery runs the base handling before adding its own counts.
 * PickPassengerName is static and keeps no memory of its own; the caller holds the set of excluded
 * names, and the picked name is not added to it here.
 */
#include "Game/World/SpecialPassengerPin.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Math/Mathf.h"

namespace Game
{
float SpecialPassengerPin::GetLocationFactorImpl()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    return here.Get() != nullptr ? here->passengerPatience : -1.0f;
}

// The location's value of kind 2, or, for a passenger the manager marked, the one after it.
Vantix::BigInteger SpecialPassengerPin::GetLocationValueImpl()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    return here.Get() != nullptr ? here->GetPassengerValue(spawnMark ? 3 : 2) : Vantix::BigInteger(0);
}

void SpecialPassengerPin::OnDeliveredImpl(Ref<TaxiCab> cab)
{
    // The base class's handling runs first; the counts below come on top of it, and MarkDirty
    // follows once they are all raised.
    PassengerPin::OnDeliveredImpl(cab);
    Ref<GameServices> root = GameServices::Get();
    Ref<StatsFacade> stats = root->GetStats();
    stats->SetCounterN(kSpecialCounter, stats->GetCounterN(kSpecialCounter) + Vantix::BigInteger(1));
    stats->SetEventTotal(stats->GetEventTotal() + Vantix::BigInteger(1));
    root->GetRewardCycle()->IncrementCounter(kAnyKindProgress);
    root->GetRewardCycle()->IncrementCounter(kKindTwoProgress);
    root->MarkDirty();
}

StringRef SpecialPassengerPin::PickPassengerName(Vantix::Ref<Vantix::HashSet<StringRef>> exclude, bool special)
{
    Ref<PickupSettings> settings = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings();
    Vantix::DictionaryRef<StringRef, ListRef<StringRef>> table = special ? settings->specialNameTable : settings->normalNameTable;
    ListRef<StringRef> names = settings->kind2Candidates;
    StringRef location = GameServices::Get()->GetCurrentLocationId();
    ListRef<StringRef> here;
    // The location's own list replaces kind2Candidates when it is found and not null; an empty one
    // replaces it too.
    if (table.Get() != nullptr && location.Get() != nullptr && table->TryGetValue(location, here) && here.Get() != nullptr)
        names = here;
    if (names.Get() == nullptr)
        names = Vantix::New<Vantix::List<StringRef>>();
    // The names not excluded, each once (a name listed twice is not twice as likely), in order.
    ListRef<StringRef> remaining = Vantix::New<Vantix::List<StringRef>>();
    Ref<Vantix::HashSet<StringRef>> seen = Vantix::New<Vantix::HashSet<StringRef>>();
    // Add returns false for a name already seen. With A, A, B listed and B excluded, remaining
    // holds A once.
    for (StringRef n : *names)
        if (!exclude->Contains(n) && seen->Add(n))
            remaining->Add(n);
    if (remaining->Count() > 0)
        return remaining->At(ZavelEngine::Random::RandomRangeInt(0, remaining->Count()));
    // Reached when no name is left. The caller's own set is emptied, also when the list turns out
    // to be empty, so the next call starts with nothing excluded.
    exclude->Clear();
    if (names->Count() == 0)
    {
        GameLog::Error(Vantix::Str("The special passenger name list is empty"));
        return Vantix::Str("");
    }
    return names->At(ZavelEngine::Random::RandomRangeInt(0, names->Count()));
}
} // namespace Game

VANTIX_DEFINE(Game::SpecialPassengerPin, Game::PassengerPin, "Assembly-CSharp.dll", "Game", "SpecialPassengerPin", Vantix::kTypePublic) {}
