// Repairs run on a loaded game state before the game uses it, each on its own so that one
// failing does not stop the others, and the charge boost.
#pragma once

#include "Game/Economy/PlayerState.h"

namespace Game
{
struct MasterData;

struct StateFixups
{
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
    // Every repair in order; returns how many failed (each failure is logged).
    static int32_t RunAll(Ref<PlayerState> state, Ref<MasterData> master);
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
