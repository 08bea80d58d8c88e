#include "Game/World/TrafficCar.h"
#include "Game/World/WorldComponents.h"

#include <cmath>

#include "Game/World/TaxiSettings.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using ZavelEngine::Vector3;

TrafficCar::TrafficCar() { tracked = Vantix::New<Vantix::List<Ref<ZavelEngine::GameObject>>>(); }

void TrafficCar::Start() { director = WorldDirector::Find(this); }

void TrafficCar::Track(Ref<ZavelEngine::GameObject> car)
{
    if (!tracked->Contains(car))
        tracked->Add(car);
}

void TrafficCar::Untrack(Ref<ZavelEngine::GameObject> car) { tracked->Remove(car); }

void TrafficCar::OnTriggerEnter(Ref<ZavelEngine::Collider> other)
{
    Ref<ZavelEngine::GameObject> go = other->get_gameObject();
    if (go->CompareTag(Vantix::Str(kTrafficTag)))
        Track(go);
    if (crashed || !go->CompareTag(Vantix::Str(kTaxiTag)))
        return;
    Ref<ZavelEngine::Transform> parent = other->get_transform()->get_parent();
    if (!ZavelEngine::Object::OperatorBool(parent))
        return;
    Ref<ZavelEngine::Rigidbody> taxiBody = parent->GetComponent<ZavelEngine::Rigidbody>();
    if (!ZavelEngine::Object::OperatorBool(taxiBody))
        return;
    CrashByTaxi(taxiBody, parent->GetComponentInParent<TaxiCab>(), ZavelEngine::Random::Range(0.0f, 1.0f), ZavelEngine::Random::Range(0.0f, 1.0f));
}

void TrafficCar::OnTriggerExit(Ref<ZavelEngine::Collider> other) { Untrack(other->get_gameObject()); }

void TrafficCar::SenseLane()
{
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
        const float sideAngle = std::min(Vector3::Angle(rel, own->get_right()), Vector3::Angle(rel, own->get_right() * -1.0f));
        const float lateral = Vector3::Magnitude(rel) * std::cos(sideAngle * 3.14159265f / 180.0f);
        Ref<VehicleController> other = car->GetComponent<VehicleController>();
        if (!ZavelEngine::Object::OperatorBool(driver) || other.Get() == nullptr || !(forwardAngle < 90.0f) || !(lateral < kLaneHalfWidth))
            continue;
        driver->CapSpeedOffset(other->GetSpeedOffset());
        Ref<ZavelEngine::GameObject> blocker = other->GetBlocker();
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
    if (ownedDistricts > 1 && r1 < launchChance)
        return kLaunch;
    return r2 < showChance ? kDistrictShow : kPlain;
}

namespace
{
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

bool TrafficCar::CrashByTaxi(Ref<ZavelEngine::Rigidbody> taxiBody, Ref<TaxiCab> cab, float r1, float r2)
{
    if (crashed || !FastEnough(Vector3::Magnitude(taxiBody->get_velocity()), crashSpeed))
        return false;
    Ref<ZavelEngine::ConstantForce> sink = get_gameObject()->AddComponent<ZavelEngine::ConstantForce>();
    if (ZavelEngine::Object::OperatorBool(driver))
        driver->set_enabled(false);
    if (ZavelEngine::Object::OperatorBool(body))
    {
        body->set_useGravity(true);
        body->set_isKinematic(false);
        body->set_mass(0.1f);
        body->set_constraints(ZavelEngine::RigidbodyConstraints::None);
        body->AddTorque(Vector3(ZavelEngine::Random::Range(-torqueRange.x, torqueRange.x), ZavelEngine::Random::Range(-torqueRange.y, torqueRange.y),
                                ZavelEngine::Random::Range(-torqueRange.z, torqueRange.z)),
                        ZavelEngine::ForceMode::Impulse);
    }
    crashed = true;
    ScheduleDestroy();

    const Outcome outcome = ChooseOutcome(OwnedDistrictsHere(), r1, r2, TaxiSettings::LaunchChance(), TaxiSettings::DistrictShowChance());
    const BigInt reward = outcome == kLaunch ? launchReward : outcome == kDistrictShow ? showReward : plainReward;
    if (cab.Get() != nullptr)
    {
        const BigInt scaled = reward * Vantix::BigInteger::FromDouble(static_cast<double>(rewardMultiplier));
        crashReward = cab->Earn(scaled, 3, outcome != kLaunch);
    }
    roundActiveAtCrash = director.Get() != nullptr && director->IsRoundActive();
    if (ZavelEngine::Object::OperatorBool(crashCollider))
    {
        if (outcome == kLaunch)
            Invoke(Vantix::Str("MakeSolid"), 0.5f);
        else
            crashCollider->set_isTrigger(false);
    }
    if (outcome != kLaunch && ZavelEngine::Object::OperatorBool(body))
    {
        sink->set_force(Vector3(0.0f, -sinkForce, 0.0f));
        body->AddExplosionForce(explosionForce, taxiBody->get_transform()->get_position(), explosionRadius);
        body->AddForce(Vector3(0.0f, upwardImpulse, 0.0f), ZavelEngine::ForceMode::Impulse);
    }
    return true;
}

void TrafficCar::MakeSolid()
{
    if (ZavelEngine::Object::OperatorBool(crashCollider))
        crashCollider->set_isTrigger(false);
}

void TrafficCar::ScheduleDestroy()
{
    if (destroyScheduled)
        return;
    destroyScheduled = true;
    ZavelEngine::Object::Destroy(get_gameObject(), lifetime);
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
    VANTIX_METHOD(MakeSolid);
}
