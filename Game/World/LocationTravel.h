// Moving the player to a location of the city map: the saved state records it (and its group),
// the flow follows the trigger named after the location, and listeners hear the travel message.
#pragma once

#include "Platform/Vantix/VantixString.h"

namespace Game
{
struct LocationTravel
{
    static constexpr const char* kTravelMessage = "OnLocationEntered";
    static constexpr const char* kTravelCondition = "travelling";

    // An id without a group still becomes current (the error is logged, the group kept); a
    // trigger no state takes is logged, not raised.
    static void EnterLocation(Vantix::StringRef locationId);
    static bool GetTravelCondition();
};
} // namespace Game
