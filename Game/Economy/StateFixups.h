// Repairs run on a loaded game state before the game uses it, each on its own so that one
// failing does not stop the others, and the charge boost.
#pragma once

#include "Game/Economy/PlayerState.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
struct MasterData;

// Marks a static non-public method of StateFixups as a repair run on every loaded game state.
struct StateFixupAttribute : System::Attribute
{
    VANTIX_OBJECT(StateFixupAttribute);
};

using StateFixup = System::Delegate<void(Ref<PlayerState>, Ref<MasterData>)>;
using StateFixupList = Vantix::ListRef<Vantix::DelegateRef<void(Ref<PlayerState>, Ref<MasterData>)>>;

struct StateFixups : System::Object
{
    VANTIX_OBJECT(StateFixups);
    // Timed modifiers that ended before some district last counted its earnings can never
    // apply again. The order of the kept modifiers is not preserved.
    static void PruneExpiredModifiers(Ref<PlayerState> state);
    // Known members that their catalogue entry no longer allows. A discovery of an entry the
    // data no longer has raises KeyNotFoundException.
    static void PruneDiscoveryMembers(Ref<PlayerState> state, Ref<MasterData> master);
    // Districts must be unlocked in the order of the ordered entries' members. Sells back every
    // owned district from the first break of that order on (the first district of the first
    // entry stays), then drops discoveries and reached groups no owned district supports and
    // moves the current location and group onto what is left. Only on consistent state and data.
    static void RepairDistrictProgression(Ref<PlayerState> state, Ref<MasterData> master);
    static bool IsStateConsistent(Ref<PlayerState> state, Ref<MasterData> master);
    // Every ordered id names a catalogue entry and every member a district definition.
    static bool ValidateOrderedEntries(Ref<MasterData> master);
    // The first group (data order) listing the entry; null when none.
    static StringRef FindGroupOfEntry(StringRef entryId, Ref<MasterData> master);
    // Every marked repair in declaration order, each on its own; returns how many failed (each
    // failure is logged).
    static int32_t RunAll(Ref<PlayerState> state, Ref<MasterData> master);
    // The class's static non-public methods marked StateFixupAttribute, as delegates in
    // declaration order; a marked method of another shape raises ArgumentException.
    static StateFixupList CollectMarked(Vantix::RtClass* type);
    // The repairs of this class, collected once (main thread).
    static StateFixupList Marked();
};

struct Boosts
{
    static constexpr const char* kChargeBoostKey = "chargeBoost";
    // Spends one stored charge on the charge boost: a running one is lengthened by the whole
    // duration and takes the new multiplier, otherwise a new one starts now. Refused (false,
    // nothing changed) without a stored charge.
    static bool ActivateChargeBoost(Ref<PlayerState> state, int64_t now, int64_t durationMs, double multiplier);
};
} // namespace Game
