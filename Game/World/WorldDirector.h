// The life of the city around the taxis, one per scene: passenger rounds (started at the
// dispatch stand, timed here), reward notices for the screens when something earns, and a few
// shared services (bending points, the screen's centre). Other world parts find it among their
// scene's roots; it is not a singleton.
#pragma once

#include "Game/Components/PickupTapHandler.h"
#include "Game/Economy/GameServices.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace ZavelEngine
{
struct AnimationCurve;
struct GameObject;
} // namespace ZavelEngine

namespace Game
{
struct CabFleet;
struct CameraController;
struct DispatchStand;
struct EarnableManager;
struct Passage;
struct PinManager;
struct TaxiCab;
struct TaxiJump;

// The payload of the reward notices: where (bent), how much, of which kind.
struct EarningNotice : System::Object
{
    VANTIX_OBJECT(EarningNotice);
    VANTIX_FIELD(ZavelEngine::Vector3, position);
    VANTIX_FIELD(BigInt, amount);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(bool, roundActive) = false;
    VANTIX_FIELD(int32_t, count) = 0;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, source);
};

// Marks the part of the camera-front prefab that the director places before the camera.
struct CameraFront : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CameraFront);
};

struct WorldDirector : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldDirector);
    // Settings (scene data).
    VANTIX_FIELD(Ref<CabFleet>, fleet);
    // Shown just before the camera while it is idle; a scene without one has none.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cameraFrontPrefab);
    VANTIX_FIELD(bool, roundsEnabled) = true;
    VANTIX_FIELD(bool, wanderEnabled) = true;
    VANTIX_FIELD(Ref<PinManager>, pinManager);
    // Holds the bonus pickup the reward popup describes; a director placed without one gets one
    // on its own object when first asked.
    VANTIX_FIELD(Ref<PickupPopupContext>, sharedState);
    // The camera's track zone (CameraController::SetTrackZone): distances along the home view
    // and the half-width over the zone's depth. Without a curve no cab is ever followed.
    VANTIX_FIELD(float, trackNear) = 0.0f;
    VANTIX_FIELD(float, trackFar) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, trackHalfWidth);
    // Run-time state.
    // The controller on the main camera's object (taken at start, re-taken by RefreshTrackZone).
    VANTIX_FIELD(Ref<CameraController>, cameraController, Vantix::kFieldNotSerialized);
    // The copy of the camera-front prefab and its CameraFront part (SpawnCameraFront).
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cameraFrontObject, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CameraFront>, cameraFront, Vantix::kFieldNotSerialized);
    // The scene's earnable manager, which registers itself at its start.
    VANTIX_FIELD(Ref<EarnableManager>, earnableManager, Vantix::kFieldNotSerialized);
    // The services' discoveries, taken at start: the idle follow counts the location's districts.
    VANTIX_FIELD(Ref<DiscoveryFacade>, discoveries, Vantix::kFieldNotSerialized);
    // The event board: a flag whose every change has the earnable manager re-evaluate once.
    VANTIX_FIELD(bool, eventBoardFlag, Vantix::kFieldNotSerialized) = false;
    // Set when the relay fires: the next ReleaseArt drops the cabbie and district art.
    VANTIX_FIELD(bool, artReleasePending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<DispatchStand>, stand, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, roundActive, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, roundElapsed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, roundStartedByStand, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, untilNextRound, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, forceRound, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, firstFrameSent, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, relayArmed, Vantix::kFieldNotSerialized) = false;
    // Passages register themselves; the taxi controllers plan through the open ones.
    VANTIX_FIELD(ListRef<Ref<Passage>>, passages, Vantix::kFieldNotSerialized);
    // The street's sounds (Game/Audio/WorldDirectorSounds.cpp): the ambient effect timer in
    // milliseconds, the last two reactions played and the list the next ones are drawn from.
    VANTIX_FIELD(int64_t, ambientInterval, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int64_t, ambientElapsed, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(StringRef, lastReaction1, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, lastReaction2, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<StringRef>, reactionCandidates, Vantix::kFieldNotSerialized);
    // Jumps register themselves; the taxi controllers weave available ones into their paths.
    VANTIX_FIELD(ListRef<Ref<TaxiJump>>, jumps, Vantix::kFieldNotSerialized);

    // Messages the director sends (the screens listen for these names).
    static constexpr const char* kFirstFrame = "OnWorldFirstFrame";
    static constexpr const char* kRoundStarted = "OnRoundStarted";
    static constexpr const char* kRoundEnded = "OnRoundEnded";
    static constexpr const char* kStandPosition = "OnDispatchStandPosition";
    static constexpr const char* kFloatingText = "OnRewardFloatingText";
    static constexpr const char* kFlyToCounter = "OnRewardFlyToCounter";
    static constexpr const char* kBonus = "OnRewardBonus";
    static constexpr const char* kRelayArmed = "OnRelayArmed";
    static constexpr const char* kRelayFired = "OnRelayFired";
    static constexpr const char* kCrashBlocked = "OnCrashBlocked";
    // The flow condition under which the director's start unloads unused assets.
    static constexpr const char* kUnloadAssetsCondition = "worldUnloadsAssets";
    // The tag of an object that still shows cabbie or district art (ReleaseArt waits for it).
    static constexpr const char* kArtInUseTag = "ArtInUse";
    // The method ScheduleFocusEnd invokes by name.
    static constexpr const char* kFocusEndMethod = "EndFocus";

    void Start();
    void Update();
    Ref<PickupPopupContext> GetSharedState();
    // The shared state's current-pickup slot.
    Ref<BonusPickup> GetCurrentPickup();
    void SetCurrentPickup(Ref<BonusPickup> pickup);
    // The round timer of one frame (the update's round steps).
    void TickRounds(float dt);

    // A round starts now (the dispatch stand was triggered).
    void BeginRound();
    bool CanStartRound();
    float DrawRoundInterval();
    bool IsRoundActive() const { return roundActive; }
    double GetRoundFareMultiplier() const;
    void SetForceRound(bool on) { forceRound = on; }
    void SetStand(Ref<DispatchStand> s) { stand = s; }
    Ref<CabFleet> GetFleet() const { return fleet; }
    Ref<PinManager> GetPinManager() const { return pinManager; }
    void AddPassage(Ref<Passage> passage);
    ListRef<Ref<Passage>> GetPassages();
    void AddJump(Ref<TaxiJump> jump);
    ListRef<Ref<TaxiJump>> GetJumps();

    // Two of the city's people react (a crash, a visit), the second after the reaction delay;
    // scaled by the reaction factor when forced or while the camera is not zoomed in.
    void PlayReaction(bool forceScale);
    // The pair always scaled (a car launched at the screen).
    void PlayReactionQuiet() { PlayReactionPair(true); }
    void PlayReactionPair(bool scale);
    Ref<Vantix::Iterator> PlayReactionLater(StringRef effectId, float volume);
    // The ambient effect timer: one frame of it, and a fresh interval.
    void TickAmbient(float dt);
    void ResetAmbientTimer();
    // An effect id of the district's sound group (its musicSet, 1 for an unknown district) drawn
    // from the audio settings' lists; empty when the group has none.
    static StringRef PickDistrictEffect(StringRef districtId);
    // The district's effect dropped at a point for a few seconds (a cab visited something there):
    // loaded by name, made in the director's scene with the prefab's own rotation and destroyed
    // after kDistrictPrefabSeconds. A name with no game object behind it places nothing.
    static constexpr float kDistrictPrefabSeconds = 10.0f;
    void SpawnDistrictPrefab(StringRef districtId, float x, float y, float z);
    // The second art name of the district's assigned cabbie, or the defaults' one.
    static StringRef DistrictPrefabName(StringRef districtId);
    Ref<Vantix::Iterator> PlaceDistrictPrefab(StringRef name, ZavelEngine::Vector3 at);

    // Floating text (not for kinds 2 and 8) and the fly-to-counter message for an earning.
    void PostRewardNotice(Ref<ZavelEngine::GameObject> source, const BigInt& amount, int32_t kind, int32_t count);
    // A bonus earning: the fly-to-counter message, then the bonus message.
    void PostBonusNotice(Ref<ZavelEngine::GameObject> source, const BigInt& amount, int32_t count);

    void ArmRelay();
    void FireRelay();
    // Drops the art of every cabbie and district once the relay has fired and no object carries
    // the art-in-use tag; nothing otherwise.
    void ReleaseArt();

    // The camera: follow a cab (a random one of the fleet when null), end that after the
    // controller's legendary zoom time or at once, and whether the camera is in a mode.
    void FocusCab(Ref<TaxiCab> cab);
    void ScheduleFocusEnd();
    void EndFocus();
    bool GetCameraBusy();
    // Drops a controller whose object is gone, takes the main camera's and gives it the zone.
    void RefreshTrackZone();
    // A copy of the camera-front prefab in the director's scene, its CameraFront part placed at
    // the screen's centre 3 units past the near plane with the camera's rotation. Nothing
    // without a prefab; a prefab without the part raises NullReferenceException.
    void SpawnCameraFront();
    // The camera-front object is shown exactly while the camera controller is idle.
    void TickCameraFront();
    // The idle follow of one frame: a random cab is followed while the location has one owned
    // district and no lit earnable or waiting passenger to look at.
    void TickIdleFollow();
    void SetEarnableManager(Ref<EarnableManager> manager) { earnableManager = manager; }
    Ref<EarnableManager> GetEarnableManager() const { return earnableManager; }
    bool GetEventBoardFlag() const { return eventBoardFlag; }
    void SetEventBoardFlag(bool on) { eventBoardFlag = on; }
    // Set by every director's update (main thread); ResetStarted is the tests' reset hook.
    static bool HasStarted() { return s_Started; }
    static void ResetStarted() { s_Started = false; }
    static void PostCrashBlocked();
    // The director among the roots of the component's scene; null outside a scene or without one.
    static Ref<WorldDirector> Find(Ref<ZavelEngine::Component> near);
    // The point through the curved world's bend (unchanged while the bend is off).
    static ZavelEngine::Vector3 BendPoint(float x, float y, float z);
    static ZavelEngine::Vector3 ScreenCentrePoint();

private:
    void Send(const char* message, Ref<System::Object> argument);
    bool CacheDiscoveries();
    static inline bool s_Started = false;
};
} // namespace Game
