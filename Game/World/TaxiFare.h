// What a taxi ride pays. A fare is the location's rate times the passenger's value, times one
// multiplier: the pickup settings' fare factor, the district's fare milestone table, the boosts
// of the district (taken as 1 when not positive), the driving cabbie's level value, the fare
// milestones of all owned districts and the round factor. The product is made whole once.
#pragma once

#include "Game/Economy/GameServices.h"

namespace Game
{
struct TaxiFare
{
    // Earning kinds of the world: an ordinary fare, a special passenger's, a kind-1 passenger's.
    static constexpr int32_t kOrdinaryFare = 1;
    static constexpr int32_t kSpecialFare = 2;
    static constexpr int32_t kKindOneFare = 10;
    // The statistics counter that sums fares paid with their counting flag.
    static constexpr int32_t kFareCounter = 11;

    // The earning kind of a delivered passenger of a kind.
    static int32_t KindOfPassenger(int32_t passengerKind);
    // The multiplier of the district's cab at a time.
    static double Multiplier(Ref<GameServices> root, StringRef districtId, int64_t now, double roundFactor);
    // amount x the multiplier made whole (fraction dropped; non-finite or negative products pay 0).
    static BigInt Apply(const BigInt& amount, double multiplier);
    // Pays an earning of the district's cab into cash (and, when counted, the fare statistics);
    // flags the save. Zero with a warning when the district has no cabbie.
    static BigInt Earn(StringRef districtId, const BigInt& amount, bool countInStats, double roundFactor = 1.0);
    // The fare of delivering a passenger of a kind in the current location.
    static BigInt PayDelivery(StringRef districtId, int32_t passengerKind, double roundFactor = 1.0);
    // The district the city's cab drives for: the first owned district of the current location
    // with a cabbie, else the first owned one with a cabbie; null without any.
    static StringRef ChooseCabDistrict(Ref<GameServices> root);
};
} // namespace Game
