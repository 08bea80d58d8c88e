// The stand in the city where the player starts a round of passengers. The world director opens
// it when a round may start (and the flow allows); a tap counts the round, starts it in the
// director and leaves the stand triggered until the director opens it again.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Economy/GameServices.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
struct Animator;
struct Collider;
struct GameObject;
struct Transform;
} // namespace ZavelEngine

namespace Game
{
struct WorldDirector;

enum class StandState : int32_t
{
    Open = 0,
    Triggered = 1,
    Closed = 2,
};

struct DispatchStand : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DispatchStand);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, hintA);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, hintB);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, indicator);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, focusPoint);
    VANTIX_FIELD(int32_t, state, Vantix::kFieldNotSerialized) = static_cast<int32_t>(StandState::Closed);
    VANTIX_FIELD(bool, hintsSuppressed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, hintPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::Collider>>, colliders, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, openedSounds, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kTriggeredSound = WorldSounds::kStandTriggered;
    static constexpr const char* kOpenedSound = WorldSounds::kStandOpened;
    // Set by the flow while the stand must stay shut, and the flow's own switch for it.
    static constexpr const char* kBlockCondition = "standBlocked";
    static constexpr const char* kBlockVariable = "standDisabled";
    // The statistics counter of rounds started.
    static constexpr int32_t kRoundsCounter = 4;

    void Start();
    bool TryStart();
    void SetState(int32_t s);
    bool IsOpen() const { return state == static_cast<int32_t>(StandState::Open); }
    void ReapplyClosed();
    void Open();
    // The player's tap.
    void OnTapped();
    // The input module's release over an object: a release over the open stand is its tap.
    void OnObjectReleased(Ref<ZavelEngine::GameObject> tapped);
    void SuppressHints();
    // The two hint messages, as the earnable marker takes them.
    void OnShowHints();
    void OnHintsReturned() { OnShowHints(); }
    void HideHints();
    void Close();
    static bool FlowAllows();
    ZavelEngine::Vector3 GetFocusPoint();

private:
    void SetIndicator(bool shown);
    void SetColliders(bool on);
};
} // namespace Game

VANTIX_ENUM(Game::StandState, "Assembly-CSharp.dll", "Game", "StandState", Open, Triggered, Closed);
