/*
 * Sends cars along a path at random intervals and stops those that meet a sensor head-on. Tick
 * counts down to a spawn, and SpawnCar gives the car one destination whose departure calls
 * OnTripDone; the cars map leads from that destination back to the car. liveCars rises in SpawnCar
 * and falls in OnCarDestroyed, which OnTripDone calls for arrivals and a crashed car's side calls
 * for crashes, so each car must be reported once. The sensor works apart from this: trigger events
 * keep its list, and Sense tests that list anew each frame.
 */
#include "Game/World/TrafficSpawner.h"
#include "Game/World/WorldComponents.h"

#include <cmath>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Vector3;

namespace
{
bool Present(Ref<ZE::Object> o) { return ZE::Object::OperatorBool(o); }
} // namespace

TrafficSpawner::TrafficSpawner() : cars(Vantix::New<Vantix::Dictionary<Ref<QueuedDestination>, Ref<ZE::GameObject>>>()) {}

void TrafficSpawner::Update() { Tick(ZE::Time::get_deltaTime()); }

void TrafficSpawner::Tick(float dt)
{
    untilNext -= dt;
    if (untilNext > 0.0f)
        return;
    // Drawn even when the road is full, so a slot that comes free waits for the next due time.
    untilNext = DrawInterval();
    if (liveCars < maxCars)
        SpawnCar();
}

// With base 6 and spread 2, a draw of 3 gives 7 seconds, within a range of 4 to 8. A spread above
// the base can give zero or less, which makes the next Tick due at once.
float TrafficSpawner::DrawInterval() { return intervalBase + ZE::Random::Range(0.0f, 2.0f * intervalSpread) - intervalSpread; }

Ref<ZE::GameObject> TrafficSpawner::SpawnCar()
{
    if (prefabs.Get() == nullptr || prefabs->Count() == 0 || pathPoints.Get() == nullptr || pathPoints->Count() == 0)
        return nullptr;
    Ref<ZE::GameObject> prefab = prefabs->At(ZE::Random::RandomRangeInt(0, prefabs->Count()));
    Ref<ZE::Transform> from = Present(spawnPoint) ? spawnPoint : get_transform();
    Ref<ZE::GameObject> car = ZE::Object::Instantiate(prefab);
    car->get_transform()->SetParent(get_transform());
    car->get_transform()->set_position(from->get_position());
    car->get_transform()->set_rotation(from->get_rotation());
    // A template kept in the scene is inactive so that it never drives itself.
    car->SetActive(true);
    Ref<TrafficCar> traffic = car->GetComponentInChildren<TrafficCar>(true);
    Ref<TrafficDriver> driver = car->GetComponentInChildren<TrafficDriver>(true);
    if (Present(traffic))
    {
        traffic->SetRewardMultiplier(rewardMultiplier);
        traffic->SetSpawner(this);
    }
    if (Present(driver))
        driver->ScaleSpeeds(speedScale);
    // Positions are copied at spawn, so moving a path point later affects only cars made
    // afterwards.
    Vantix::ArrayRef<Vector3> path = System::Array<Vector3>::New(pathPoints->Count());
    for (int32_t i = 0; i < pathPoints->Count(); ++i)
        (*path)[i] = pathPoints->At(i)->get_position();
    const Vector3 end = (*path)[path->Length() - 1];
    // Each prefab needs a VehicleController, as it is used below without a check; TrafficCar and
    // TrafficDriver are optional.
    Ref<VehicleController> vehicle = car->GetComponentInChildren<VehicleController>(true);
    Ref<QueuedDestination> destination = Vantix::New<QueuedDestination>(path, Ref<System::Object>(vehicle), end);
    destination->AddDepartureCallback(DestinationCallback::Bind<&TrafficSpawner::OnTripDone>(Ref<TrafficSpawner>(this)));
    // Entered before the destination is queued, so that OnTripDone can find the car whenever the
    // departure comes.
    cars->Set(destination, car);
    vehicle->Enqueue(destination);
    ++liveCars;
    ++spawnedCount;
    return car;
}

void TrafficSpawner::OnTripDone(Ref<QueuedDestination> destination)
{
    Ref<ZE::GameObject> car;
    // A TrafficDriver with an empty queue can raise the same departure again; the entry is gone
    // after the first, so repeats end here.
    if (!cars->TryGetValue(destination, car))
        return;
    cars->Remove(destination);
    // A crashed car has told the spawner already and destroys itself.
    Ref<TrafficCar> traffic = Present(car) ? car->GetComponentInChildren<TrafficCar>(true) : nullptr;
    // Counting a crashed car twice would overfill the road: of three live cars a crash leaves 2, a
    // second report 1, and the spawner would then bring the real number to four.
    if (!Present(car) || (Present(traffic) && traffic->crashed))
        return;
    ++arrivedCount;
    ZE::Object::Destroy(car);
    OnCarDestroyed();
}

void TrafficSpawner::OnCarDestroyed()
{
    // Stopping at zero keeps a surplus report from opening room beyond maxCars.
    if (liveCars > 0)
        --liveCars;
}

// ---- HeadOnSensor -----------------------------------------------------------------------------
HeadOnSensor::HeadOnSensor()
    : tracked(Vantix::New<Vantix::List<Ref<ZE::GameObject>>>()),
      scratch(Vantix::New<Vantix::List<Ref<ZE::GameObject>>>())
{
}

void HeadOnSensor::Awake() { sensorBox = get_gameObject()->GetComponent<ZE::BoxCollider>(); }

void HeadOnSensor::OnTriggerEnter(Ref<ZE::Collider> other)
{
    if (!Present(other))
        return;
    Ref<ZE::GameObject> go = other->get_gameObject();
    // One entry per object, so Sense does not handle the same car twice in a frame.
    if (go->CompareTag(Vantix::Str(kTrafficTag)) && !tracked->Contains(go))
        tracked->Add(go);
}

void HeadOnSensor::OnTriggerExit(Ref<ZE::Collider> other)
{
    if (Present(other))
        tracked->Remove(other->get_gameObject());
}

void HeadOnSensor::Sense()
{
    // With the box missing or switched off the list is emptied, so a car must enter again before
    // the sensor acts on it.
    if (!Present(sensorBox) || !sensorBox->get_enabled())
    {
        tracked->Clear();
        return;
    }
    scratch->Clear();
    Ref<ZE::Transform> own = get_transform();
    const Vector3 half = sensorBox->get_size() * 0.5f;
    for (Ref<ZE::GameObject> other : *tracked)
    {
        if (!Present(other))
        {
            // Destroyed objects are set aside and removed after the loop, because changing tracked
            // while walking it would upset the iteration.
            scratch->Add(other);
            continue;
        }
        Ref<ZE::BoxCollider> box = other->GetComponent<ZE::BoxCollider>();
        if (!Present(box))
            continue;
        Ref<ZE::Transform> t = other->get_transform();
        // If this object faces yaw 0, a car at 160 is 20 degrees from head-on and passes the
        // default threshold of 30, while one at 145 is 35 away and is skipped.
        if (!(Vector3::Angle(t->GetForward(), own->GetForward() * -1.0f) < angleThreshold))
            continue;
        const Vector3 front = t->get_position() + t->GetForward() * (box->get_size().z * 0.5f);
        const Vector3 offset = front - own->get_position();
        // The dot products give the car's front in this object's own axes, so the test holds at
        // any rotation. With half.z at 3, a car 5 ahead whose box is 4 long has its front at 3 and
        // just counts.
        const float x = Vector3::Dot(offset, own->get_right()), y = Vector3::Dot(offset, own->get_up()), z = Vector3::Dot(offset, own->GetForward());
        if (std::fabs(x) <= half.x && std::fabs(y) <= half.y && std::fabs(z) <= half.z)
            if (Ref<VehicleController> vehicle = other->GetComponentInParent<VehicleController>(); Present(vehicle))
            {
                // Has to be asked before StopBehind, which changes the state and blocker it reads.
                if (!vehicle->IsStopped() || vehicle->GetBlocker().Get() != get_gameObject().Get())
                    ++yieldCount;
                // Repeated each frame the front is inside, which keeps restarting a
                // TrafficDriver's stop timer.
                vehicle->StopBehind(get_gameObject());
            }
    }
    for (Ref<ZE::GameObject> gone : *scratch)
        tracked->Remove(gone);
}
} // namespace Game

VANTIX_DEFINE(Game::TrafficSpawner, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrafficSpawner", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnCarDestroyed);
}
VANTIX_DEFINE(Game::HeadOnSensor, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "HeadOnSensor", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnTriggerEnter);
    VANTIX_METHOD(OnTriggerExit);
}
