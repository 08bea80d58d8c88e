/*
 * Supplies the ordinary kind's answers to the base pin: patience and value come from the catalogue
 * entry of the current location, and a delivery adds to the event total and the reward cycle. The
 * name picker is static and works on a set of taken names owned by the caller.
 */
#include "Game/World/OrdinaryPassengerPin.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
float OrdinaryPassengerPin::GetLocationFactorImpl()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    // Without a current location the result is negative, which Spawn in the base pin takes as
    // endless patience.
    return here.Get() != nullptr ? here->passengerPatience : -1.0f;
}

Vantix::BigInteger OrdinaryPassengerPin::GetLocationValueImpl()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    return here.Get() != nullptr ? here->GetPassengerValue(0) : Vantix::BigInteger(0);
}

void OrdinaryPassengerPin::OnDeliveredImpl(Ref<TaxiCab> cab)
{
    PassengerPin::OnDeliveredImpl(cab);
    Ref<GameServices> root = GameServices::Get();
    Ref<StatsFacade> stats = root->GetStats();
    stats->SetEventTotal(stats->GetEventTotal() + Vantix::BigInteger(1));
    root->GetRewardCycle()->IncrementCounter(kAnyKindProgress);
    // Marked after both counters have changed, so the mark covers the two of them.
    root->MarkDirty();
}

StringRef OrdinaryPassengerPin::PickPassengerName(Vantix::Ref<Vantix::HashSet<StringRef>> exclude)
{
    ListRef<StringRef> names = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->kind0Candidates;
    if (names.Get() == nullptr)
        names = Vantix::New<Vantix::List<StringRef>>();
    ListRef<StringRef> remaining = Vantix::New<Vantix::List<StringRef>>();
    for (StringRef n : *names)
        if (!exclude->Contains(n))
            remaining->Add(n);
    if (remaining->Count() == 0)
    {
        GameLog::Error(Vantix::Str("Every ordinary passenger name is taken; names are used again"));
        remaining = names;
        // This empties the caller's own set, so after a full round names count as free again. With
        // names A and B and both excluded, either may come next.
        exclude->Clear();
    }
    if (remaining->Count() == 0)
        Vantix::Throw<System::ArgumentOutOfRangeException>("The ordinary passenger name list is empty");
    return remaining->At(ZavelEngine::Random::RandomRangeInt(0, remaining->Count()));
}
} // namespace Game

VANTIX_DEFINE(Game::OrdinaryPassengerPin, Game::PassengerPin, "Assembly-CSharp.dll", "Game", "OrdinaryPassengerPin", Vantix::kTypePublic) {}
