/*
 * Runs a traffic car in two phases divided by the crashed flag. Before a crash the trigger
 * callbacks keep the tracked list, and SenseLane reads it each frame to hold the driver back. A
 * taxi then crashes the car either through the trigger, which draws an outcome and pays the cab,
 * or through a solid collision, which pays nothing. Both paths set crashed, so only the first
 * counts, and both end in ScheduleDestroy, which times the vanish animation and the removal.
 */
#include "Game/World/TrafficCar.h"
#include "Game/World/WorldComponents.h"

#include <algorithm>
#include <cmath>

#include "Game/Components/CameraController.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/World/TaxiSettings.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using ZavelEngine::Vector3;

// The list is made here and not in Start, so it exists whenever a trigger callback comes.
TrafficCar::TrafficCar() { tracked = Vantix::New<Vantix::List<Ref<ZavelEngine::GameObject>>>(); }

// The director may be missing, so its users below check it for null.
void TrafficCar::Start() { director = WorldDirector::Find(this); }

void TrafficCar::Track(Ref<ZavelEngine::GameObject> car)
{
    // A car with several colliders can enter more than once. It is listed once, so a single
    // Untrack is enough to forget it.
    if (!tracked->Contains(car))
        tracked->Add(car);
}

void TrafficCar::Untrack(Ref<ZavelEngine::GameObject> car) { tracked->Remove(car); }

void TrafficCar::OnTriggerEnter(Ref<ZavelEngine::Collider> other)
{
    Ref<ZavelEngine::GameObject> go = other->get_gameObject();
    // Tracking comes before the crashed check, so a crashed car still keeps its list up to date.
    if (go->CompareTag(Vantix::Str(kTrafficTag)))
        Track(go);
    if (crashed || !go->CompareTag(Vantix::Str(kTaxiTag)))
        return;
    // The taxi's rigidbody is looked for on the parent of the collider that entered. A tagged
    // collider without a parent, or whose parent has no body, causes no crash. The cab may be
    // null; the crash then happens without pay.
    Ref<ZavelEngine::Transform> parent = other->get_transform()->get_parent();
    if (!ZavelEngine::Object::OperatorBool(parent))
        return;
    Ref<ZavelEngine::Rigidbody> taxiBody = parent->GetComponent<ZavelEngine::Rigidbody>();
    if (!ZavelEngine::Object::OperatorBool(taxiBody))
        return;
    CrashByTaxi(taxiBody, parent->GetComponentInParent<TaxiCab>());
}

void TrafficCar::OnTriggerExit(Ref<ZavelEngine::Collider> other) { Untrack(other->get_gameObject()); }

void TrafficCar::SenseLane()
{
    // Destroyed cars are collected here and removed after the loop, because the list must not
    // change while it is being walked.
    ListRef<Ref<ZavelEngine::GameObject>> gone = Vantix::New<Vantix::List<Ref<ZavelEngine::GameObject>>>();
    Ref<ZavelEngine::Transform> own = get_transform();
    const Vector3 here = own->get_position();
    for (Ref<ZavelEngine::GameObject> car : *tracked)
    {
        if (!ZavelEngine::Object::OperatorBool(car))
        {
            gone->Add(car);
            continue;
        }
        const Vector3 rel = car->get_transform()->get_position() - here;
        const float forwardAngle = Vector3::Angle(rel, own->GetForward());
        // The smaller of the angles to right and left is at most 90 degrees, so the cosine is not
        // negative and lateral is the plain sideways distance. A car 3 to the side and 4 ahead is
        // 5 away, the cosine is 0.6 and lateral is 3, inside the half width of 3.5; at 4 to the
        // side it would be ignored.
        const float sideAngle = std::min(Vector3::Angle(rel, own->get_right()), Vector3::Angle(rel, own->get_right() * -1.0f));
        const float lateral = Vector3::Magnitude(rel) * std::cos(sideAngle * 3.14159265f / 180.0f);
        Ref<VehicleController> other = car->GetComponent<VehicleController>();
        if (!ZavelEngine::Object::OperatorBool(driver) || other.Get() == nullptr || !(forwardAngle < 90.0f) || !(lateral < kLaneHalfWidth))
            continue;
        driver->CapSpeedOffset(other->GetSpeedOffset());
        Ref<ZavelEngine::GameObject> blocker = other->GetBlocker();
        // A stopped car that is itself blocked by this one is only braked for. Stopping behind it
        // as well would leave the two waiting for each other.
        if (other->IsStopped() && blocker.Get() != get_gameObject().Get())
            driver->StopBehind(car);
        else
            driver->Brake();
    }
    for (Ref<ZavelEngine::GameObject> car : *gone)
        tracked->Remove(car);
}

TrafficCar::Outcome TrafficCar::ChooseOutcome(int32_t ownedDistricts, float r1, float r2, float launchChance, float showChance)
{
    // The launch is tested first and wins over the show. With two districts, a launch chance of
    // 0.2 and a show chance of 0.1, r1 = 0.15 launches whatever r2 is; r1 = 0.5 with r2 = 0.05
    // shows the district, and with r2 = 0.3 the crash is plain. With one district r1 is not looked
    // at.
    if (ownedDistricts > 1 && r1 < launchChance)
        return kLaunch;
    return r2 < showChance ? kDistrictShow : kPlain;
}

TrafficCar::Outcome TrafficCar::DrawOutcome(int32_t ownedDistricts, float launchChance, float showChance)
{
    const float r1 = ownedDistricts > 1 ? ZavelEngine::Random::Range(0.0f, 1.0f) : 1.0f;
    const float r2 = ZavelEngine::Random::Range(0.0f, 1.0f);
    return ChooseOutcome(ownedDistricts, r1, r2, launchChance, showChance);
}

BigInt TrafficCar::RewardFor(Outcome outcome)
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    // Without a current location the reward is 0.
    return here.Get() != nullptr ? here->GetCrashReward(outcome) : BigInt(0);
}

namespace
{
// A missing location or district list counts as 0 owned, which rules out a launch.
int32_t OwnedDistrictsHere()
{
    Ref<CatalogueEntry> here = DiscoveryService::GetCurrentLocationEntry();
    if (here.Get() == nullptr || here->districtIds.Get() == nullptr)
        return 0;
    int32_t n = 0;
    for (StringRef id : *here->districtIds)
        if (GameServices::Get()->GetDistricts()->IsOwned(id))
            ++n;
    return n;
}
} // namespace

bool TrafficCar::CrashByTaxi(Ref<ZavelEngine::Rigidbody> taxiBody, Ref<TaxiCab> cab)
{
    // Nothing has been changed or drawn at this point, so a hit that is too slow leaves the car
    // driving and a later one can still crash it.
    if (crashed || !FastEnough(Vector3::Magnitude(taxiBody->get_velocity()), crashSpeed))
        return false;
    // Added for every outcome, but its downward force is set further down and only when the car is
    // not launched, since a pull would spoil the flight.
    Ref<ZavelEngine::ConstantForce> sink = get_gameObject()->AddComponent<ZavelEngine::ConstantForce>();
    if (ZavelEngine::Object::OperatorBool(driver))
        driver->set_enabled(false);
    if (ZavelEngine::Object::OperatorBool(body))
    {
        // The body must stop being kinematic before the torque and forces below, as a kinematic
        // body does not react to them.
        body->set_useGravity(true);
        body->set_isKinematic(false);
        body->set_mass(0.1f);
        body->set_constraints(ZavelEngine::RigidbodyConstraints::None);
        // Each axis draws between minus and plus its range: a range of 2 gives a spin from -2 to
        // 2, and a range of 0 gives none.
        body->AddTorque(Vector3(ZavelEngine::Random::Range(-torqueRange.x, torqueRange.x), ZavelEngine::Random::Range(-torqueRange.y, torqueRange.y),
                                ZavelEngine::Random::Range(-torqueRange.z, torqueRange.z)),
                        ZavelEngine::ForceMode::Impulse);
    }
    // Set before the pay, so a further hit returns at the top and cannot pay twice.
    crashed = true;
    ScheduleDestroy();

    // The developer console may make either outcome certain.
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    const float launchChance = console.Get() != nullptr ? console->GetChanceA() : TaxiSettings::LaunchChance();
    const float showChance = console.Get() != nullptr ? console->GetChanceB() : TaxiSettings::DistrictShowChance();
    const Outcome outcome = DrawOutcome(OwnedDistrictsHere(), launchChance, showChance);
    const BigInt reward = RewardFor(outcome);
    if (cab.Get() != nullptr)
    {
        // The multiplier becomes a whole number before the product; the default of 1 leaves the
        // reward as it is.
        const BigInt scaled = reward * Vantix::BigInteger::FromDouble(static_cast<double>(rewardMultiplier));
        // What Earn returns is kept, not the scaled amount passed in. Without a cab the field
        // keeps its old value.
        crashReward = cab->Earn(scaled, 3, outcome != kLaunch);
    }
    // Recorded now because the round may be over by the time the crash show reads it.
    roundActiveAtCrash = director.Get() != nullptr && director->IsRoundActive();
    // Without a cab or a director no prefab appears, but the crash goes on like a plain one.
    if (outcome == kDistrictShow && cab.Get() != nullptr && director.Get() != nullptr)
    {
        const Vector3 here = get_transform()->get_position();
        director->SpawnDistrictPrefab(cab->GetDistrictId(), here.x, here.y, here.z);
    }
    if (ZavelEngine::Object::OperatorBool(crashCollider))
    {
        // A launched car stays a trigger for half a second, so it can leave the street without
        // bumping into things. The other outcomes turn solid at once.
        if (outcome == kLaunch)
            Invoke(Vantix::Str(kMakeSolidMethod), 0.5f);
        else
            crashCollider->set_isTrigger(false);
    }
    // A launch returns here, before the sinking force and the explosion that belong to the other
    // outcomes.
    if (outcome == kLaunch)
    {
        LaunchToScreen();
        if (director.Get() != nullptr)
            director->PlayReactionQuiet();
        return true;
    }
    sink->set_force(Vector3(0.0f, -sinkForce, 0.0f));
    if (ZavelEngine::Object::OperatorBool(body))
    {
        body->AddExplosionForce(explosionForce, taxiBody->get_transform()->get_position(), explosionRadius);
        body->AddForce(Vector3(0.0f, upwardImpulse, 0.0f), ZavelEngine::ForceMode::Impulse);
    }
    if (director.Get() != nullptr)
        director->PlayReaction(false);
    return true;
}

void TrafficCar::LaunchToScreen()
{
    // Without a body or a main camera the car is not thrown; the crash and its pay still stand.
    if (!ZavelEngine::Object::OperatorBool(body) || !ZavelEngine::Object::OperatorBool(ZavelEngine::Camera::get_main()))
        return;
    Vector3 h = WorldDirector::ScreenCentrePoint() - get_transform()->get_position();
    h.y = 0.0f;
    // Old motion is cleared so that only the throw decides the path. The velocity changes below
    // ignore the mass, so the light crash mass does not alter it.
    body->set_velocity(Vector3(0.0f, 0.0f, 0.0f));
    // Half the flat offset per second puts the car over the point after 2 seconds if nothing slows
    // it. With gravity at -9.81 and a height factor of 1 the lift is 19.62, which gravity uses up
    // in the same 2 seconds.
    body->AddForce(h * 0.5f, ZavelEngine::ForceMode::VelocityChange);
    // |h| / |h x 0.5| is 2 for every offset; written out it would be 0 / 0 for a car already there.
    const float lift = -(launchHeightFactor * 2.0f * ZavelEngine::Physics::get_gravity().y);
    body->AddForce(Vector3(0.0f, lift, 0.0f), ZavelEngine::ForceMode::VelocityChange);
}

void TrafficCar::OnCollisionEnter(Ref<ZavelEngine::Collision> collision)
{
    Ref<ZavelEngine::GameObject> other = collision->GetGameObject();
    if (other->CompareTag(Vantix::Str(kTaxiTag)))
        CrashByCollision(other);
    else if (other->CompareTag(Vantix::Str(kBlockerTag)))
        HitBlocker();
}

// Here the car's own body must be faster than the crash speed, whereas CrashByTaxi measures the
// taxi's.
bool TrafficCar::CrashByCollision(Ref<ZavelEngine::GameObject> other)
{
    if (crashed || !ZavelEngine::Object::OperatorBool(body) || !FastEnough(Vector3::Magnitude(body->get_velocity()), crashSpeed))
        return false;
    if (ZavelEngine::Object::OperatorBool(driver))
        driver->set_enabled(false);
    body->set_mass(0.1f);
    body->set_constraints(ZavelEngine::RigidbodyConstraints::None);
    Ref<ZavelEngine::Transform> parent = other->get_transform()->get_parent();
    // The blast starts at the taxi's parent object, or at the hit object itself when it has no
    // parent.
    const Vector3 from = ZavelEngine::Object::OperatorBool(parent) ? parent->get_position() : other->get_transform()->get_position();
    body->AddExplosionForce(explosionForce, from, explosionRadius);
    body->AddForce(Vector3(0.0f, upwardImpulse, 0.0f), ZavelEngine::ForceMode::Impulse);
    // An earlier blocker hit may have added the force already; it is reused so that two do not
    // pull at once.
    Ref<ZavelEngine::ConstantForce> sink = get_gameObject()->GetComponent<ZavelEngine::ConstantForce>();
    if (!ZavelEngine::Object::OperatorBool(sink))
        sink = get_gameObject()->AddComponent<ZavelEngine::ConstantForce>();
    sink->set_force(Vector3(0.0f, -sinkForce, 0.0f));
    crashed = true;
    ScheduleDestroy();
    return true;
}

// The crashed flag is neither read nor set here, so a blocker hit does not use up the crash.
// Repeated hits write the same force again instead of adding to it, but each one posts its
// message.
void TrafficCar::HitBlocker()
{
    if (ignoreBlockerHits)
        return;
    // The director's camera: the main camera's controller while it frames something.
    Ref<ZavelEngine::Camera> main = ZavelEngine::Camera::get_main();
    Ref<CameraController> camera = ZavelEngine::Object::OperatorBool(main) ? main->GetComponent<CameraController>() : nullptr;
    // While the main camera's controller is in a mode, the hit is ignored entirely.
    if (ZavelEngine::Object::OperatorBool(camera) && camera->IsInMode())
        return;
    Ref<ZavelEngine::ConstantForce> sink = get_gameObject()->GetComponent<ZavelEngine::ConstantForce>();
    if (!ZavelEngine::Object::OperatorBool(sink))
        sink = get_gameObject()->AddComponent<ZavelEngine::ConstantForce>();
    sink->set_force(Vector3(0.0f, -sinkForce, 0.0f));
    WorldDirector::PostCrashBlocked();
}

void TrafficCar::PlayVanish()
{
    Ref<ZavelEngine::GameObject> model = ZavelEngine::Object::OperatorBool(driver) ? driver->GetModel() : nullptr;
    if (!ZavelEngine::Object::OperatorBool(model))
        return;
    // The animator is found or added once and then kept, so the vanish controller is assigned a
    // single time.
    if (!ZavelEngine::Object::OperatorBool(vanishAnimator))
    {
        vanishAnimator = model->GetComponent<ZavelEngine::Animator>();
        if (!ZavelEngine::Object::OperatorBool(vanishAnimator))
            vanishAnimator = model->AddComponent<ZavelEngine::Animator>();
        vanishAnimator->set_runtimeAnimatorController(vanishController);
    }
    if (vanishAnimator->get_isInitialized())
        vanishAnimator->SetTrigger(Vantix::Str(kVanishTrigger));
}

void TrafficCar::MakeSolid()
{
    if (ZavelEngine::Object::OperatorBool(crashCollider))
        crashCollider->set_isTrigger(false);
}

// With the default lifetime of 3 the vanish animation starts after 2 seconds and the object goes
// after 3. A lifetime under 1 starts it with no delay. The flag keeps a second call from starting
// new timers or telling the spawner again.
void TrafficCar::ScheduleDestroy()
{
    if (destroyScheduled)
        return;
    destroyScheduled = true;
    ZavelEngine::Object::Destroy(get_gameObject(), lifetime);
    Invoke(Vantix::Str(kVanishMethod), std::max(0.0f, lifetime - 1.0f));
    // The spawner hears of it now, not when the object is really gone. A spawner without a handler
    // for the message is no error.
    if (ZavelEngine::Object::OperatorBool(spawner))
        spawner->SendMessage(Vantix::Str(kSpawnerMessage), ZavelEngine::SendMessageOptions::DontRequireReceiver);
}
} // namespace Game

VANTIX_DEFINE(Game::TrafficCar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrafficCar", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnTriggerEnter);
    VANTIX_METHOD(OnTriggerExit);
    VANTIX_METHOD(OnCollisionEnter);
    // This method and the next are started by name through Invoke, so their names must match
    // kMakeSolidMethod and kVanishMethod.
    VANTIX_METHOD(MakeSolid);
    VANTIX_METHOD(PlayVanish);
}
