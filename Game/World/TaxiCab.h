// The business side of one taxi: it gives the taxi controller a ride (to the passenger, then to
// the passenger's destination), reacts to the ride's four points, and turns every earning of the
// cab into cash, statistics and reward notices. One cab drives for one owned district.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Game/World/QueuedDestination.h"
#include "Managed/ZavelEngine/Core/Scene.h"

namespace ZavelEngine
{
struct GameObject;
}

namespace Game
{
struct CabFleet;
struct PassengerFigure;
struct PassengerPin;
struct TaxiController;
struct WorldDirector;

struct TaxiCab : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TaxiCab);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, decorationPoints);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, seatPoints);
    // Carries the driver figure; follows the body's height.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, heightFollower);
    // What a camera looking at the cab looks at, when set (else the cab's own object).
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, lookObject);
    VANTIX_FIELD(Ref<PassengerFigure>, figure, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(BigInt, rideEarnings, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<TaxiController>, controller, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabFleet>, owner, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, districtId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, targetPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, carryingSpecial, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, rideTimer, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, passengerModels, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, passengerModelName, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, passengerModelTimer, Vantix::kFieldNotSerialized) = 0.0f;
    // The district's decoration loading; put on every decoration point once it is done.
    VANTIX_FIELD(Ref<ZavelEngine::ResourceRequest>, decorationRequest, Vantix::kFieldNotSerialized);

    void Awake();
    void Start();
    void Update();
    // A finished decoration load dresses the cab: one copy on every decoration point.
    void TickDecoration();
    void SetDecorationRequest(Ref<ZavelEngine::ResourceRequest> request) { decorationRequest = request; }
    // The ride timer of one frame: past the longest ride the passenger is dropped.
    void TickRide(float dt);
    // Models of `prefab` on every seat for 2 s more (the same prefab only renews the time).
    void ShowPassengerModels(Ref<ZavelEngine::GameObject> prefab);
    void ClearPassengerModels();
    void TickPassengerModels(float dt);
    int32_t CountPassengerModels() const { return passengerModels.Get() != nullptr ? passengerModels->Count() : 0; }

    void SetDistrict(StringRef id) { districtId = id; }
    StringRef GetDistrictId() const { return districtId; }
    bool HasAssignedCabbie();
    StringRef GetAssignedCabbieId();
    Ref<TaxiController> GetController() const { return controller; }
    // The controller's answers, for the fleet's cab selection and the world.
    bool HasPendingDestination();
    bool HasDestination();
    bool IsFree();
    ZavelEngine::Vector3 GetDestinationPosition();
    ZavelEngine::Vector3 GetVehiclePosition();
    // On a delivery leg; false for a cab without a controller.
    bool HasComponentAnchoredDestination();
    void SlowDown();
    void SetOwner(Ref<CabFleet> fleet) { owner = fleet; }
    Ref<CabFleet> GetOwner() const { return owner; }
    bool IsCarryingSpecial() const { return carryingSpecial; }
    float GetRideTimer() const { return rideTimer; }

    void GiveRide(Ref<PassengerPin> pin);
    // An earning of the cab; zero with a warning when its district has no cabbie.
    BigInt Earn(const BigInt& amount, int32_t kind, bool notify);
    BigInt EarnCore(const BigInt& amount, int32_t kind, bool countInStats, bool notify);
    // The tier of the ride's earnings: the largest n >= 1 whose threshold they reach, else 0.
    int32_t GetFareTierValue();
    void ResetRide();
    void CancelPin(Ref<PassengerPin> pin);
    // The district's income for that many seconds, paid into cash at once; what was paid.
    BigInt PayDistrictIncome(int32_t seconds);

    // The ride's points.
    void OnPassengerBoarded(Ref<QueuedDestination> d);
    void OnRideStarted(Ref<QueuedDestination> d);
    void OnDropOffReached(Ref<QueuedDestination> d);
    void OnPassengerDelivered(Ref<QueuedDestination> d);

    // The notice kind of a delivered passenger of a kind.
    static int32_t NoticeKindOf(int32_t passengerKind) { return passengerKind == 1 ? 10 : passengerKind == 2 ? 2 : 1; }
};
} // namespace Game
