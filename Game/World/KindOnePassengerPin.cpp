/*
 * Takes the pin's patience and value from the discovery entry of the current location, with fixed
 * fallbacks when there is none, and adds this kind's counts to the shared delivery handling. Names
 * come from a static picker that works on a set of used names held by the caller.
 */
#include "Game/World/KindOnePassengerPin.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
float KindOnePassengerPin::GetLocationFactorImpl()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    return here.Get() != nullptr ? here->passengerPatience : -1.0f;
}

Vantix::BigInteger KindOnePassengerPin::GetLocationValueImpl()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    return here.Get() != nullptr ? here->GetPassengerValue(1) : Vantix::BigInteger(0);
}

void KindOnePassengerPin::OnDeliveredImpl(Ref<TaxiCab> cab)
{
    // The shared handling runs first; MarkDirty comes last, once the counters and the reward
    // progress have all been raised.
    PassengerPin::OnDeliveredImpl(cab);
    Ref<GameServices> root = GameServices::Get();
    Ref<StatsFacade> stats = root->GetStats();
    stats->SetCounterN(kSecondCounter, stats->GetCounterN(kSecondCounter) + Vantix::BigInteger(1));
    stats->SetEventTotal(stats->GetEventTotal() + Vantix::BigInteger(1));
    root->GetRewardCycle()->IncrementCounter(kAnyKindProgress);
    root->GetRewardCycle()->IncrementCounter(kKindOneProgress);
    root->MarkDirty();
}

StringRef KindOnePassengerPin::PickPassengerName(Vantix::Ref<Vantix::HashSet<StringRef>> exclude)
{
    ListRef<StringRef> names = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->kind1Candidates;
    if (names.Get() == nullptr || names->Count() == 0)
        return nullptr;
    ListRef<StringRef> remaining = Vantix::New<Vantix::List<StringRef>>();
    for (StringRef n : *names)
        if (!exclude->Contains(n))
            remaining->Add(n);
    if (remaining->Count() == 0)
    {
        GameLog::Error(Vantix::Str("Every passenger name is taken; names are used again"));
        exclude->Clear();
        // This is the master data's own list, not a copy, so `remaining` may only be read from
        // here on.
        remaining = names;
    }
    // The chosen name is not added to `exclude`; a caller that wants no repeats must do that. With
    // A, B and C listed and B excluded, the index is 0 or 1, giving A or C.
    return remaining->At(ZavelEngine::Random::RandomRangeInt(0, remaining->Count()));
}
} // namespace Game

VANTIX_DEFINE(Game::KindOnePassengerPin, Game::PassengerPin, "Assembly-CSharp.dll", "Game", "KindOnePassengerPin", Vantix::kTypePublic) {}
