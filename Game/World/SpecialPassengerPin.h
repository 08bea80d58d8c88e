// The passenger pin of kind 2: a special passenger. Its names come from per-location tables (a
// second table when the pin manager marked it at spawn), its worth from the location's special
// values, and its deliveries count in two statistics more.
#pragma once

#include "Game/World/PassengerPin.h"

namespace Game
{
struct SpecialPassengerPin : PassengerPin
{
    VANTIX_OBJECT(SpecialPassengerPin);
    // The statistics counter raised with the event total on every delivery.
    static constexpr int32_t kSpecialCounter = 3;

    VANTIX_OVERRIDE(int32_t, GetKind, ()) { return 2; }
    VANTIX_OVERRIDE(float, GetLocationFactor, ());
    VANTIX_OVERRIDE(Vantix::BigInteger, GetLocationValue, ());
    VANTIX_OVERRIDE(void, OnDelivered, (Ref<TaxiCab> cab));
    // A random name of the location's list (the special table when `special`) not in `exclude`;
    // when all are excluded, `exclude` is emptied and any name of the list may come. The empty
    // text, with an error line, for an empty list.
    static StringRef PickPassengerName(Vantix::Ref<Vantix::HashSet<StringRef>> exclude, bool special);
};
} // namespace Game
