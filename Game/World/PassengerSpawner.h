// Waiting passengers in the city. The spawner keeps three pools of passenger objects (one per
// kind) and the list of those waiting; on a timer drawn from the current location it places one
// more, of a kind chosen by the location's chances, away from the passengers already waiting and
// from the taxi. Placements count in the statistics. The world objects it works with are small:
// a passenger, the spawn points and the world controller that knows the taxi.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
struct Transform;
}

namespace Game
{
struct PassengerSpawner;

struct Passenger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Passenger);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(bool, busy) = false;
    VANTIX_FIELD(bool, marked) = false;
    VANTIX_FIELD(StringRef, typeId);
    VANTIX_FIELD(ListRef<StringRef>, typeIds); // the looks it can take
    VANTIX_FIELD(int32_t, notified) = 0;
    VANTIX_FIELD(Ref<PassengerSpawner>, spawner);

    int32_t GetKind() { return kind; }
    // The first of its type ids nobody waiting uses; null when all are taken.
    StringRef ChooseTypeId(HashSetRef<StringRef> used);
    void Spawn(StringRef id);
    void Dismiss();
    void Notify(int32_t reason) { notified += 1; }
    ZavelEngine::Vector3 Position();
};

// A point of the city that cabs start from and roam between, placed as an object of its own.
struct SpawnPoint : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SpawnPoint);
};

struct SpawnPointSet : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SpawnPointSet);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, points);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<Passenger>>, occupants);
    // When set, the points are the positions of this object's children, taken on waking (a
    // scene lists its points as objects).
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, pointParent);
    void Awake();
    // Adds the positions of every active spawn point of the loaded scenes after those it has.
    void Collect();
    int32_t GetCapacity() { return points.Get() != nullptr ? points->Length() : 0; }
    // A uniformly random point; false without points.
    bool GetRandomPoint(ZavelEngine::Vector3& point);
    // The free point nearest to a position, -1 when every point is taken.
    int32_t FindFreeNearest(ZavelEngine::Vector3 position);
    void Attach(int32_t index, Ref<Passenger> p);
    void Free(Ref<Passenger> p);
};

// What the spawner needs of the taxi world.
struct WorldController : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldController);
    VANTIX_FIELD(bool, hasTaxi) = false;
    VANTIX_FIELD(int32_t, taxiPassengers) = 0;
    VANTIX_FIELD(ZavelEngine::Vector3, taxiPosition);
    VANTIX_FIELD(bool, taxiWaiting) = false; // the taxi's first test: it stands and waits
    VANTIX_FIELD(bool, taxiFull) = false;    // the second: no room for those waiting
    VANTIX_FIELD(int32_t, placements) = 0;
    float DistanceToTaxi(ZavelEngine::Vector3 p) { return hasTaxi ? ZavelEngine::Vector3::Distance(p, taxiPosition) : 1.0e30f; }
    void BeginPlacement() { ++placements; }
    VANTIX_FIELD(bool, busy) = false; bool IsBusy() { return busy; } // a sequence collectibles must not interrupt
    VANTIX_FIELD(int32_t, collectedNotices) = 0; void NotifyCollected(int32_t) { ++collectedNotices; }
};

struct SpawnChoice
{
    int32_t kind = 0;
    bool marked = false;
};

struct PassengerSpawner : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PassengerSpawner);
    VANTIX_FIELD(Ref<DefinitionIndex>, definitions);
    VANTIX_FIELD(Ref<SpawnPointSet>, spawnPoints);
    VANTIX_FIELD(float, timer) = 0.0f;
    VANTIX_FIELD(ListRef<Ref<Passenger>>, pool0);
    VANTIX_FIELD(ListRef<Ref<Passenger>>, pool1);
    VANTIX_FIELD(ListRef<Ref<Passenger>>, pool2);
    VANTIX_FIELD(ListRef<Ref<Passenger>>, waiting);
    VANTIX_FIELD(HashSetRef<StringRef>, usedTypeIds);
    VANTIX_FIELD(Ref<WorldController>, world);
    VANTIX_FIELD(bool, enabled) = true;
    VANTIX_FIELD(bool, secondSwitch) = true;
    VANTIX_FIELD(int32_t, countdown) = -1;
    VANTIX_FIELD(bool, tutorialHold) = false;
    VANTIX_FIELD(bool, skipIdleRoll) = false;

    static constexpr float kMinimumDistance = 60.0f;
    static constexpr const char* kBlockCondition = "spawnBlocked";
    static constexpr const char* kPauseVariable = "spawnPaused";

    void Awake();
    void Start();
    void Update();
    void SetEnabled(bool on, bool dismissAll);
    bool Place(Ref<Passenger> p);
    void Release(Ref<Passenger> p);
    void ReleaseAndHide(Ref<Passenger> p);
    int32_t CountFree();
    void TrimToCapacity();
    void DismissAll();
    void NotifyRandom();
    void ClearTimer() { timer = 0.0f; }
    // Switches other components set; the spawner itself never reads the second one.
    bool GetSecondSwitch() { return secondSwitch; }
    void SetSecondSwitch(bool on) { secondSwitch = on; }
    void EnableSecondSwitch(bool on) { secondSwitch = on; }
    bool GetTutorialHold() { return tutorialHold; }
    void SetTutorialHold(bool on) { tutorialHold = on; }
    bool GetSkipIdleRoll() { return skipIdleRoll; }
    void SetSkipIdleRoll(bool on) { skipIdleRoll = on; }
    void SetCountdown(int32_t n) { countdown = n; }
    void AddToPool(Ref<Passenger> p);

    // The kind of the next passenger from a draw r in [0, 1) and the chances of kinds 0, 1, 2.
    static SpawnChoice ChooseKind(float r, float p0, float p1, float p2, bool specialWaiting, bool forceKind2);
    // One spawn step of `dt` seconds. The engine's random source is drawn only where the step
    // needs a value (the idle roll, the kind, the pool member); tests may give the first two.
    void Tick(float dt) { Step(dt, nullptr, nullptr); }
    void Tick(float dt, float idleDraw, float kindDraw) { Step(dt, &idleDraw, &kindDraw); }
    // The pool member to place: one at least the minimum distance from every waiting passenger
    // and from the taxi, else any; the index is drawn from the engine's random source.
    Ref<Passenger> Pick(ListRef<Ref<Passenger>> pool);

private:
    void Step(float dt, const float* idleDraw, const float* kindDraw);
    bool Allowed();
    void ResetTimer();
    void Activate(Ref<Passenger> p, bool mark);
    ListRef<Ref<Passenger>> PoolOf(int32_t kind);
};
} // namespace Game
