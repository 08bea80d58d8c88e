/*
 * Runs one taxi's rides as paid work while a separate controller does the driving. GiveRide hands
 * that controller four callbacks, which come back in order: approach and departure at the
 * passenger, then approach and departure at the destination. The ride timer runs between the
 * second and the third, and the fourth pays through EarnCore, which changes cash, the fare counter
 * and the notices. Update also places loaded decorations, ages the seat models and keeps the
 * figure at the body's height. Awake has to find the controller before a ride is given or a
 * question is forwarded to it.
 */
#include "Game/World/TaxiCab.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/PassengerPin.h"
#include "Game/World/TaxiController.h"
#include "Game/World/TaxiFare.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
void TaxiCab::Awake()
{
    controller = GetComponent<TaxiController>();
    if (controller.Get() != nullptr)
        controller->SetCab(this);
}

void TaxiCab::Start()
{
    director = WorldDirector::Find(this);
    if (ZavelEngine::Object::OperatorBool(heightFollower))
    {
        // The figure is made here and nowhere else in this class, so the owner must be set before
        // Start runs. Otherwise the cab drives without one, which is why later uses of the figure
        // check for null.
        if (owner.Get() != nullptr && ZavelEngine::Object::OperatorBool(owner->figurePrefab))
        {
            Ref<ZavelEngine::GameObject> made = ZavelEngine::Object::Instantiate(owner->figurePrefab);
            made->get_transform()->SetParent(heightFollower->get_transform());
            made->get_transform()->set_localPosition(ZavelEngine::Vector3::GetZero());
            figure = made->GetComponentInChildren<PassengerFigure>(true);
            if (figure.Get() != nullptr)
                figure->SetIdle();
        }
        // Of this offset x = 0 and z = -5 last. Update replaces the height with the body's local
        // height as soon as the controller has a body object.
        heightFollower->get_transform()->set_localPosition(ZavelEngine::Vector3(0.0f, -5.0f, -5.0f));
    }
}

void TaxiCab::Update()
{
    const float dt = ZavelEngine::Time::get_deltaTime();
    TickDecoration();
    TickPassengerModels(dt);
    if (ZavelEngine::Object::OperatorBool(heightFollower) && controller.Get() != nullptr &&
        ZavelEngine::Object::OperatorBool(controller->GetBodyObject()))
    {
        Ref<ZavelEngine::Transform> follower = heightFollower->get_transform();
        const ZavelEngine::Vector3 own = follower->get_localPosition();
        follower->set_localPosition(ZavelEngine::Vector3(own.x, controller->GetBodyObject()->get_transform()->get_localPosition().y, own.z));
    }
    TickRide(dt);
}

void TaxiCab::TickDecoration()
{
    if (decorationRequest.Get() == nullptr || !decorationRequest->get_isDone())
        return;
    Ref<ZavelEngine::GameObject> prefab = decorationRequest->get_asset().TryAs<ZavelEngine::GameObject>();
    // Dropped before the asset is checked, so a load that ended without a usable prefab is handled
    // once instead of again on every frame.
    decorationRequest = nullptr;
    if (!ZavelEngine::Object::OperatorBool(prefab) || decorationPoints.Get() == nullptr)
        return;
    for (Ref<ZavelEngine::GameObject> point : *decorationPoints)
    {
        if (!ZavelEngine::Object::OperatorBool(point))
            continue;
        Ref<ZavelEngine::GameObject> made = ScenePlacement::InstantiateInScene(ScenePlacement::SceneOf(get_gameObject()), prefab);
        made->get_transform()->SetParent(point->get_transform());
        made->get_transform()->set_localPosition(ZavelEngine::Vector3(0, 0, 0));
    }
}

void TaxiCab::ShowPassengerModels(Ref<ZavelEngine::GameObject> prefab)
{
    // A missing prefab changes nothing: models already on the seats stay, and their remaining time
    // is not renewed.
    if (!ZavelEngine::Object::OperatorBool(prefab))
        return;
    StringRef name = prefab->get_name();
    if (passengerModelName.Get() == nullptr || !System::String::Equals(passengerModelName.Get(), name.Get()))
    {
        // Has to come before the name is stored, because clearing also nulls the name. It creates
        // the list too, so the Add below has one even on the first call.
        ClearPassengerModels();
        passengerModelName = name;
        if (seatPoints.Get() != nullptr)
            for (Ref<ZavelEngine::GameObject> seat : *seatPoints)
            {
                if (!ZavelEngine::Object::OperatorBool(seat))
                    continue;
                Ref<ZavelEngine::GameObject> model = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(get_gameObject()), prefab,
                                                                                   seat->get_transform()->get_position(),
                                                                                   ZavelEngine::Quaternion::GetIdentity());
                model->get_transform()->SetParent(seat->get_transform());
                model->get_transform()->set_localPosition(ZavelEngine::Vector3(0, 0, 0));
                passengerModels->Add(model);
            }
    }
    passengerModelTimer = 2.0f;
}

void TaxiCab::ClearPassengerModels()
{
    passengerModelName = nullptr;
    if (passengerModels.Get() != nullptr)
        for (Ref<ZavelEngine::GameObject> m : *passengerModels)
            if (ZavelEngine::Object::OperatorBool(m))
                ZavelEngine::Object::Destroy(m);
    passengerModels = Vantix::New<Vantix::List<Ref<ZavelEngine::GameObject>>>();
}

void TaxiCab::TickPassengerModels(float dt)
{
    // Models go one frame after their time is used up: with 0.01 s left and a 0.02 s frame the
    // timer ends at -0.01, and the next frame clears. The count check keeps an idle cab from
    // making a new list every frame.
    if (passengerModelTimer > 0.0f)
        passengerModelTimer -= dt;
    else if (CountPassengerModels() > 0)
        ClearPassengerModels();
}

void TaxiCab::TickRide(float dt)
{
    // A negative timer means that no ride is being timed, while 0 is a ride that has just started.
    // Resets therefore write -1 and not 0.
    if (rideTimer < 0.0f)
        return;
    rideTimer += dt;
    if (rideTimer >= Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings()->maxRideSeconds)
    {
        // This does nothing when the current stop has no passenger pin. ResetRide follows so that
        // the route and the ride's state are cleared in that case as well.
        controller->RemoveCurrentPin();
        ResetRide();
        rideTimer = -1.0f;
    }
}

bool TaxiCab::HasAssignedCabbie()
{
    if (districtId.Get() == nullptr)
        return false;
    Ref<DistrictFacade> districts = GameServices::Get()->GetDistricts();
    return districts->IsOwned(districtId) && districts->HasAssignedCabbie(districtId);
}

StringRef TaxiCab::GetAssignedCabbieId() { return GameServices::Get()->GetDistricts()->GetAssignedCabbie(districtId); }

void TaxiCab::GiveRide(Ref<PassengerPin> pin)
{
    rideEarnings = BigInt(0);
    Ref<TaxiCab> self(this);
    // In the controller these four become the approach and departure of the first leg, then the
    // approach and departure of the second. Swapping two of them would start the timer or pay at
    // the wrong point.
    controller->GiveRideRoute(pin, DestinationCallback::Bind<&TaxiCab::OnPassengerBoarded>(self),
                              DestinationCallback::Bind<&TaxiCab::OnRideStarted>(self),
                              DestinationCallback::Bind<&TaxiCab::OnDropOffReached>(self),
                              DestinationCallback::Bind<&TaxiCab::OnPassengerDelivered>(self));
    // Set after the route is given, because the controller leaves its current stop inside that
    // call, and the departure callback of an earlier delivery puts the figure back to idle.
    if (figure.Get() != nullptr)
        figure->SetDriving();
}

BigInt TaxiCab::Earn(const BigInt& amount, int32_t kind, bool notify)
{
    if (!HasAssignedCabbie())
    {
        GameLog::Warning(Vantix::Format("A cab earns nothing without a cabbie in district {0}", districtId));
        return BigInt(0);
    }
    return EarnCore(amount, kind, true, notify);
}

BigInt TaxiCab::EarnCore(const BigInt& amount, int32_t kind, bool countInStats, bool notify)
{
    Ref<GameServices> root = GameServices::Get();
    const double round = director.Get() != nullptr ? director->GetRoundFareMultiplier() : 1.0;
    // Everything below uses this multiplied value, so the ride's total, the cash, the counter and
    // the notices agree. Without a director the round factor is 1.
    const BigInt value = TaxiFare::Apply(amount, TaxiFare::Multiplier(root, districtId, GameClock::NowMilliseconds(), round));
    rideEarnings = rideEarnings + value;
    root->SetCash(root->GetCash() + value);
    if (countInStats)
    {
        Ref<StatsFacade> stats = root->GetStats();
        stats->SetCounterN(TaxiFare::kFareCounter, stats->GetCounterN(TaxiFare::kFareCounter) + value);
    }
    root->MarkDirty();
    if (notify && director.Get() != nullptr)
    {
        Ref<ZavelEngine::GameObject> source =
            seatPoints.Get() != nullptr && seatPoints->Count() > 0 ? seatPoints->At(0) : get_gameObject();
        director->PostRewardNotice(source, value, kind, carryingSpecial ? 1 : 0);
        // These two kinds get a second notice on top of the first. A delivered passenger of kind 2
        // keeps notice kind 2, so that delivery posts both.
        if (kind == 8 || kind == 2)
            director->PostBonusNotice(source, value, carryingSpecial ? 1 : 0);
    }
    return value;
}

int32_t TaxiCab::GetFareTierValue()
{
    Ref<PickupSettings> s = Singleton<MasterDataManager>::GetInstance()->GetData()->GetPickupSettings();
    const float thresholds[] = {s->threshold1, s->threshold2, s->threshold3, s->threshold4};
    const double earned = rideEarnings.ToDouble();
    int32_t tier = 0;
    // The loop does not stop at a missed threshold. With thresholds 10, 20, 30 and 40, earnings of
    // 25 give tier 2. The tier then indexes the value table, where entry 0 belongs to no threshold
    // reached; a table too short for it yields the tier number itself.
    for (int32_t n = 1; n <= 4; ++n)
        if (earned >= static_cast<double>(thresholds[n - 1]))
            tier = n;
    return s->tierValues.Get() != nullptr && tier < s->tierValues->Count() ? s->tierValues->Get(tier) : tier;
}

// Clearing the route also advances the controller, which may pick a roaming stop at once. After
// this call the cab has no passenger but can have a destination.
void TaxiCab::ResetRide()
{
    if (figure.Get() != nullptr)
        figure->SetIdle();
    carryingSpecial = false;
    controller->ClearRoute();
    rideTimer = -1.0f;
}

void TaxiCab::CancelPin(Ref<PassengerPin> pin) { controller->RemovePinDestinations(pin); }

bool TaxiCab::HasPendingDestination() { return controller->HasPendingDestination(); }
bool TaxiCab::HasDestination() { return controller->HasDestination(); }
bool TaxiCab::IsFree() { return controller->IsFree(); }
ZavelEngine::Vector3 TaxiCab::GetDestinationPosition() { return controller->GetDestinationPosition(); }
ZavelEngine::Vector3 TaxiCab::GetVehiclePosition() { return controller->GetVehiclePosition(); }
bool TaxiCab::HasComponentAnchoredDestination() { return controller.Get() != nullptr && controller->HasComponentAnchoredDestination(); }
void TaxiCab::SlowDown() { controller->SlowDown(); }

BigInt TaxiCab::PayDistrictIncome(int32_t seconds) { return GameServices::Get()->GetDistrictHandle(districtId)->PayInstantTrips(seconds); }

void TaxiCab::OnPassengerBoarded(Ref<QueuedDestination> d)
{
    if (owner.Get() == nullptr)
        return;
    Ref<PassengerPin> pin = d->GetTarget().As<PassengerPin>();
    targetPosition = PassengerPin::GetPivotPosition(pin);
    pin->MarkPickedUp();
    if (figure.Get() != nullptr)
        figure->ShowPassenger(pin->passengerName);
    if (director.Get() != nullptr && pin->GetKind() == 2)
        director->FocusCab(this);
}

void TaxiCab::OnRideStarted(Ref<QueuedDestination> d)
{
    Ref<PassengerPin> pin = d->GetTarget().TryAs<PassengerPin>();
    if (pin.Get() == nullptr)
        return;
    rideTimer = 0.0f;
    carryingSpecial = director.Get() != nullptr && pin->GetKind() == 2;
    // The camera that followed the special passenger's cab lets go after a while.
    if (carryingSpecial)
        director->ScheduleFocusEnd();
}

void TaxiCab::OnDropOffReached(Ref<QueuedDestination> d)
{
    // Stopping the timer on approach keeps the wait at the drop-off from counting towards the
    // longest ride.
    rideTimer = -1.0f;
    targetPosition = d->GetPosition();
}

void TaxiCab::OnPassengerDelivered(Ref<QueuedDestination> d)
{
    // Asked here so that a ride without a cabbie ends unpaid and without the warning Earn logs.
    // The payment must precede the reset of carryingSpecial below, since the notices read it. A
    // rate of 3 and a target value of 5 pay 15 before the multipliers.
    if (HasAssignedCabbie())
    {
        Ref<PassengerPin> pin = d->GetTarget().As<PassengerPin>();
        Ref<CatalogueEntry> location = DiscoveryService::GetCurrentLocationEntry();
        const BigInt rate = location.Get() != nullptr ? location->fareRate : BigInt(1);
        EarnCore(rate * d->GetTargetValue(), NoticeKindOf(pin->GetKind()), true, true);
    }
    rideTimer = -1.0f;
    if (figure.Get() != nullptr)
        figure->SetIdle();
    carryingSpecial = false;
}
} // namespace Game

VANTIX_DEFINE(Game::TaxiCab, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TaxiCab", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}
