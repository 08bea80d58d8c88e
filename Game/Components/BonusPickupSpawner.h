// Puts bonus pickups into the city: at random intervals (the next time is saved, so it runs
// across sessions) it launches one along a route chosen by weight. One pickup is out at a time:
// the spawner follows it through its tap, reward and popup, grants its reward when told to, and
// only then allows the next one. It is also its pickups' anchor: while the camera is busy they
// wait, hidden.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Components/BonusPickup.h"
#include "Game/Components/CameraController.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
// One flight path of bonus pickups; passive, read by the spawner.
struct PickupRoute : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PickupRoute);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, pickupPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, start);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, end);
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, curve);
    VANTIX_FIELD(float, scale) = 1.0f;
    VANTIX_FIELD(float, weight) = 0.5f;

    PickupRoute();
    Ref<ZavelEngine::GameObject> GetPrefab() const { return pickupPrefab; }
    Ref<ZavelEngine::Transform> GetStart() const { return start; }
    Ref<ZavelEngine::Transform> GetEnd() const { return end; }
    Ref<ZavelEngine::AnimationCurve> GetCurve() const { return curve; }
    float GetScale() const { return scale; }
    float GetWeight() const { return weight; }
};

struct BonusPickupSpawner : PickupAnchor
{
    VANTIX_OBJECT(BonusPickupSpawner);
    VANTIX_FIELD(bool, spawnEnabled) = true;
    VANTIX_FIELD(bool, pickupOut, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, tutorialFlag, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(ListRef<Ref<PickupRoute>>, routes, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CameraController>, cameraController, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<BonusPickup>, currentPickup, Vantix::kFieldNotSerialized);

    static constexpr const char* kSpawnSound = WorldSounds::kPickupSpawn;

    void Start();
    void Update();

    // Draws the next spawn time and saves it.
    static void ScheduleNext();
    bool TrySpawn();
    void Spawn();
    // By weight: the first route whose running sum reaches the draw (ties go to the earlier
    // route); null without routes.
    Ref<PickupRoute> ChooseRoute();
    bool CanSpawn();
    bool IsCameraBusy();
    VANTIX_OVERRIDE(bool, IsAnchorActive, ()) { return IsCameraBusy(); }

    void SetEnabled(bool value) { spawnEnabled = value; }
    void SetTutorialFlag(bool value) { tutorialFlag = value; }
    bool GetTutorialFlag() const { return tutorialFlag; }
    bool IsPickupOut() const { return pickupOut; }
    Ref<CameraController> GetCameraController() const { return cameraController; }
    void SetCameraController(Ref<CameraController> value) { cameraController = value; }
    Ref<BonusPickup> GetCurrentPickup() const { return currentPickup; }
    void SetCurrentPickup(Ref<BonusPickup> value) { currentPickup = value; }

    // Message handlers of the pickup's reward flow.
    void OnBonusPickupHidden(Ref<BonusPickup> pickup);
    void OnCollectCancelled();
    void OnRewardAccepted() { GrantPickupReward(); }
    void OnRewardDoubled() { GrantPickupReward(); }
    void OnRewardPopupDismissed() { GrantPickupReward(); }
    void OnTrunkOpened() { GrantPickupReward(); }
    void OnRewardClosed();
    void OnRewardShown() {}

    void GrantPickupReward();
    void RefreshPickupOut();
};
} // namespace Game
