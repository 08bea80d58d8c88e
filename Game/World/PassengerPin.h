// A passenger waiting in the street: a pin with the passenger's portrait, a patience timer and
// a tap collider. A tap asks for a cab; the pin then chooses where the passenger goes (one of the
// nearest destinations of its scene), boards, and is delivered, or is released when patience or
// the wait for the cab runs out. The passenger kinds are subclasses that say what the passenger
// is worth and how patient they are.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/World/QueuedDestination.h"

namespace ZavelEngine
{
struct Animator;
struct Collider;
struct GameObject;
struct SpriteRenderer;
} // namespace ZavelEngine

namespace Game
{
struct DefinitionIndex;
struct PatienceDisplay;
struct PinManager;
struct RoundIndicator;
struct TaxiCab;
struct WorldDirector;

// Where passengers are taken. It shows a beacon while passengers are on their way.
struct PassengerDestination : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PassengerDestination);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, beacon);
    VANTIX_FIELD(Ref<Vantix::HashSet<Ref<System::Object>>>, incoming, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, arrivals, Vantix::kFieldNotSerialized) = 0;

    void AddIncoming(Ref<System::Object> passenger);
    void RemoveIncoming(Ref<System::Object> passenger);
    void ResetIncoming();
    int32_t CountIncoming();

private:
    void SetBeacon(bool on);
};

struct PassengerPin : DestinationTarget
{
    VANTIX_OBJECT(PassengerPin);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::Collider>, tapCollider);
    VANTIX_FIELD(Ref<PatienceDisplay>, patienceDisplay);
    VANTIX_FIELD(Ref<ZavelEngine::SpriteRenderer>, portrait);
    VANTIX_FIELD(Ref<RoundIndicator>, indicator);
    VANTIX_FIELD(Ref<PassengerDestination>, chosenDestination, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, patienceLeft, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, infinitePatience, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, assigned, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, boarded, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, boardedShown, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, hailedShown, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, cheer, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(StringRef, passengerName, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, cabWaitTimer, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(ListRef<Ref<PassengerDestination>>, candidates, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, fill, Vantix::kFieldNotSerialized) = 1.0f; // the patience bar
    VANTIX_FIELD(bool, indicatorPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, spawnMark, Vantix::kFieldNotSerialized) = false; // written by the pin manager
    // Kept for the passenger kinds; created empty.
    VANTIX_FIELD(ListRef<Ref<System::Object>>, general, Vantix::kFieldNotSerialized);
    // The master data's definition index, taken at wake-up.
    VANTIX_FIELD(Ref<DefinitionIndex>, definitions, Vantix::kFieldNotSerialized);

    static constexpr const char* kHailedParameter = "Hailed";
    static constexpr const char* kCheerParameter = "Cheer";
    static constexpr const char* kBoardedParameter = "Boarded";
    static constexpr const char* kDeliveredSound = WorldSounds::kPassengerDelivered;
    static constexpr const char* kSpawnedSound = WorldSounds::kPassengerSpawned;
    static constexpr const char* kTapSound = WorldSounds::kPassengerTap;
    static constexpr const char* kTapInRoundSound = WorldSounds::kPassengerTapInRound;
    // The statistics counter of passengers picked up.
    static constexpr int32_t kPickedCounter = 5;
    // The reward cycle's progress counters a delivery raises: every passenger counts in the first
    // (the goals of passengers of any kind); those of kinds 1 and 2 count in their own as well.
    static constexpr int32_t kAnyKindProgress = 4;
    static constexpr int32_t kKindOneProgress = 5;
    static constexpr int32_t kKindTwoProgress = 6;

    // The patience for the current location in seconds (below 0: endless).
    VANTIX_ABSTRACT(float, GetLocationFactor, ());
    VANTIX_ABSTRACT(Vantix::BigInteger, GetLocationValue, ());
    VANTIX_ABSTRACT(int32_t, GetKind, ());
    VANTIX_VIRTUAL(void, OnDelivered, (Ref<TaxiCab> cab));
    VANTIX_OVERRIDE(Vantix::BigInteger, GetTargetValue, ()) { return GetLocationValue(); }

    PassengerPin();
    void Awake();
    void Start();
    void Update();
    StringRef GetPassengerName() const { return passengerName; }
    void SetPassengerName(StringRef name) { passengerName = name; }
    // Patience, the animator's flags and the wait for the cab over `dt` seconds.
    void Tick(float dt);
    void LateUpdate();
    void Spawn(StringRef name);
    // The player tapped the pin: a cab is asked for.
    void OnTapped();
    void ShowBoarded();
    void ShowHailed();
    // Message handlers.
    void OnRoundStarted() { indicatorPending = true; }
    void OnRoundEnded() { indicatorPending = true; }
    void OnShowPinIndicators() { SetIndicator(true); }
    void OnHidePinIndicators() { SetIndicator(false); }
    void OnPassengerCheer() { cheer = true; }
    void OnPinsCleared();
    // The input module's release over an object: a release over this pin is its tap.
    void OnObjectReleased(Ref<ZavelEngine::GameObject> tapped);
    void ChooseDestination();
    void OnCabArrived();
    void MarkPickedUp();
    void Release();
    void ClearDestination();
    // The component the second leg of a ride is anchored at: the chosen destination.
    Ref<ZavelEngine::Component> GetAnchor() { return chosenDestination; }
    bool IsAssigned() const { return assigned; }
    float GetPatienceFill() const { return fill; }
    // The nearest destinations of the pin's scene (built once).
    ListRef<Ref<PassengerDestination>> GetCandidateDestinations();
    // The passenger stands at the pin's parent.
    static ZavelEngine::Vector3 GetPivotPosition(Ref<PassengerPin> pin);
    // How many of the nearest destinations a pin keeps: the setting plus one, at most `available`.
    static int32_t CandidateCount(int32_t setting, int32_t available);

private:
    Ref<PinManager> Manager();
    bool ManagerActive();
    void SetIndicator(bool shown);
    void SetPatienceShown(bool shown);
};
} // namespace Game
