// Earnables: world objects the game lights up for a while; the player taps one, a cab goes there
// and the visit earns money and counts towards statistics and discoveries. Earnable is the base
// of every kind (it owns the state number, the animator that shows it, the marker on the object,
// the "new" badge of the discovery log, the activation timer and the camera request); the
// EarnableManager holds a location's earnables, unlocks them as discoveries grow and lights up a
// random one away from every cab.
//
// State numbers: 0 locked, 1 lit (waiting for a tap), 2..4 a visit in progress (the kinds give
// them meaning), 5 idle, 6 initial.
#pragma once

#include "Game/Components/CameraController.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

struct Earnable;

// What an earnable asks of the marker component on its object.
struct IEarnableMarker : System::Object
{
    VANTIX_INTERFACE(IEarnableMarker);
    VANTIX_ABSTRACT(void, SetOwner, (Ref<Earnable> owner));
    VANTIX_ABSTRACT(void, Show, ());
    VANTIX_ABSTRACT(void, Trigger, ());
    VANTIX_ABSTRACT(void, Finish, ());
};

enum class EarnableVisibility : int32_t { Hidden = 0, Idle = 1, Lit = 2 };

struct Earnable : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Earnable);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cameraTarget);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, newBadge);
    VANTIX_FIELD(float, cameraDuration) = -1.0f;
    VANTIX_FIELD(Ref<ZavelEngine::Component>, marker); // an IEarnableMarker
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(float, cameraZoomTime) = -1.0f;
    VANTIX_FIELD(bool, animatorOff) = false;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, focusEffectPrefab);

    VANTIX_FIELD(int32_t, state, Vantix::kFieldNotSerialized) = 6;
    VANTIX_FIELD(int32_t, lastAppliedState, Vantix::kFieldNotSerialized) = 6;
    VANTIX_FIELD(int32_t, animatorValue, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, lastAnimatorValue, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, refreshPending, Vantix::kFieldNotSerialized) = true;
    VANTIX_FIELD(float, settingsValue, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, interactable, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, activationTimer, Vantix::kFieldNotSerialized) = -1.0f;

    static constexpr const char* kFocusMessage = "OnEarnableFocus";
    static constexpr const char* kCameraRequestMessage = "OnAtTransformRequest";

    void Start();
    void Update();

    void RefreshIndicator();
    void OnDiscoveryChanged() { RefreshIndicator(); }
    void OnLocationEntered() { RefreshIndicator(); }
    void UpdateAnimator();
    static int32_t AnimatorValueOf(int32_t state);

    void SetReady() { state = 1; }
    void SetOpen(bool locked) { state = locked ? 0 : 5; }
    int32_t GetState() const { return state; }
    bool IsInteractable() const { return interactable; }
    bool IsWaitingForTap() const { return state == 1 && interactable; }
    void SetInteractable(bool value);
    void Close();
    void Activate();
    void Expire();
    void MarkDiscovered();
    void CountVisit();
    // Null (with an error line naming the object) when the object has no marker.
    Ref<ZavelEngine::Component> GetMarker();
    ZavelEngine::Vector3 GetMarkerPosition() { return GetMarker()->get_transform()->get_position(); }
    static ZavelEngine::Vector3 GetTargetPosition(Ref<Earnable> earnable);
    CameraModeRequest BuildCameraRequest();
    void BroadcastFirstMessage(Ref<System::Object> argument);
    void BroadcastCameraRequest(CameraModeRequest request);

    // The kinds' operations, in slot order.
    VANTIX_VIRTUAL(void, Interact, (bool force)) {}
    VANTIX_VIRTUAL(void, OnActivated, ()) {}
    VANTIX_VIRTUAL(void, OnExpired, ()) {}
    VANTIX_VIRTUAL(bool, CanActivate, ()) { return false; }
    VANTIX_VIRTUAL(int32_t, GetActivityCount, ()) { return state == 1 ? 1 : 0; }
    VANTIX_VIRTUAL(ListRef<ZavelEngine::Vector3>, GetRoute, (ZavelEngine::Vector3 from)) { return nullptr; }
    VANTIX_VIRTUAL(void, OnStarted, ()) {}
    VANTIX_VIRTUAL(bool, UsesVisitPoint, ()) { return false; }
    VANTIX_VIRTUAL(ZavelEngine::Vector3, GetRouteStart, ()) { return get_transform()->get_position(); }
    VANTIX_VIRTUAL(bool, IsAvailable, ()) { return false; }
    VANTIX_VIRTUAL(void, ResetAnimation, ());

protected:
    Ref<IEarnableMarker> Marker();
};

struct EarnableEntry : System::Object
{
    VANTIX_OBJECT(EarnableEntry);
    VANTIX_FIELD(int32_t, threshold) = 0; // discoveries needed to unlock
    VANTIX_FIELD(Ref<Earnable>, earnable);
};

struct EarnableManager : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EarnableManager);
    VANTIX_FIELD(ListRef<Ref<EarnableEntry>>, entries);
    VANTIX_FIELD(bool, initialised, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, boardFlagCopy, Vantix::kFieldNotSerialized) = true;
    VANTIX_FIELD(int32_t, ownedDistrictCopy, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(ListRef<Ref<EarnableEntry>>, candidates, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<int32_t>, drawList, Vantix::kFieldNotSerialized);
    // The scene's world director, found at start; this manager registers with it. Kept as its
    // behaviour so this header needs no world header.
    VANTIX_FIELD(Ref<ZavelEngine::CodeBehaviour>, director, Vantix::kFieldNotSerialized);
    // Reads the event-board flag in place of the director's board when set (tests, tools);
    // every change of the flag re-evaluates once. Neither: no board.
    VANTIX_FIELD((Vantix::DelegateRef<bool()>), eventBoardFlag, Vantix::kFieldNotSerialized);

    static constexpr float kMinimumCabDistance = 60.0f;
    // Ignores the distance to cabs (developer console).
    static bool ignoreCabDistance;
    // That switch, or the developer console's.
    static bool IgnoreCabDistance();

    EarnableManager();
    void Start();
    void Update();
    void Initialise();
    void Evaluate();
    // Lights up a candidate that can activate and lies more than 60 units from every cab; with
    // none, any that can activate.
    bool TryActivate(ListRef<Ref<ZavelEngine::Component>> cabs);
    void ActivateRandom();
    int32_t CountActive();
    int32_t CountInteractable();
    float NearestActiveDistance(ZavelEngine::Vector3 point);
    void ForceClose(Ref<Earnable> earnable);
    bool CloseFirstLocked();
    static float MinDistance(Ref<Earnable> earnable, ListRef<Ref<ZavelEngine::Component>> cabs);
    // The manager of a scene, or null (the world director takes it from here).
    static Ref<EarnableManager> FindInScene(int32_t sceneHandle);

private:
    void FillDrawList();
};

// The discovery log by location: what the earnables' badges and unlocks read.
struct EarnableDiscoveries
{
    static bool IsDiscovered(StringRef id);
    static void MarkDiscovered(StringRef id);
    static int32_t CountDiscovered();
};
} // namespace Game

VANTIX_ENUM(Game::EarnableVisibility, "Assembly-CSharp.dll", "Game", "EarnableVisibility", Hidden, Idle, Lit);
