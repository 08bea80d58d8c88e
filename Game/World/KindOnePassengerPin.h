// The passenger pin of kind 1: a passenger whose worth comes from the current location's table
// and whose deliveries count in two extra statistics.
#pragma once

#include "Game/World/PassengerPin.h"

namespace Game
{
struct KindOnePassengerPin : PassengerPin
{
    VANTIX_OBJECT(KindOnePassengerPin);
    // The statistics counter raised with the event total on every delivery.
    static constexpr int32_t kSecondCounter = 2;

    VANTIX_OVERRIDE(int32_t, GetKind, ()) { return 1; }
    // The current location's patience, as for the other kinds.
    VANTIX_OVERRIDE(float, GetLocationFactor, ());
    VANTIX_OVERRIDE(Vantix::BigInteger, GetLocationValue, ());
    VANTIX_OVERRIDE(void, OnDelivered, (Ref<TaxiCab> cab));
    // A random name of the kind's list not in `exclude`; when all are excluded, an error line,
    // `exclude` starts over and any name may come. Null for an empty list.
    static StringRef PickPassengerName(Vantix::Ref<Vantix::HashSet<StringRef>> exclude);
};
} // namespace Game
