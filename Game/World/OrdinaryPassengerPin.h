// The everyday passenger of the city (kind 0): named from the ordinary name list, patient and
// worth what the current location says, and counted in the event statistics on delivery.
#pragma once

#include "Game/World/PassengerPin.h"

namespace Game
{
struct OrdinaryPassengerPin : PassengerPin
{
    VANTIX_OBJECT(OrdinaryPassengerPin);

    VANTIX_OVERRIDE(int32_t, GetKind, ()) { return 0; }
    VANTIX_OVERRIDE(float, GetLocationFactor, ());
    VANTIX_OVERRIDE(Vantix::BigInteger, GetLocationValue, ());
    VANTIX_OVERRIDE(void, OnDelivered, (Ref<TaxiCab> cab));
    // A random name of the list not in `exclude`; when every name is excluded, an error line,
    // `exclude` is emptied and any name may come. An empty list raises ArgumentOutOfRangeException.
    static StringRef PickPassengerName(Vantix::Ref<Vantix::HashSet<StringRef>> exclude);
};
} // namespace Game
