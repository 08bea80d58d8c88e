// The sign on an earnable object of the city: three animated states (available, triggered,
// done), two hint objects and a round indicator shown while a passenger round runs. The earnable
// tells it what happens; a tap on the sign activates the earnable.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/Components/Earnable.h"

namespace Game
{
struct WorldDirector;

// A small UI marker shown or hidden as a whole (the passenger-round badge on pins and signs).
struct RoundIndicator : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RoundIndicator);
    void SetShown(bool shown);
    bool IsShown();
};

enum class MarkerState : int32_t { Available = 0, Triggered = 1, Done = 2 };

struct EarnableMarker : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EarnableMarker);
    VANTIX_IMPLEMENTS(IEarnableMarker);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, hintA);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, hintB);
    VANTIX_FIELD(Ref<RoundIndicator>, indicator);

    VANTIX_FIELD(Ref<Earnable>, owner, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, state, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, hintsSuppressed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, hintPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<WorldDirector>, director, Vantix::kFieldNotSerialized);

    static constexpr const char* kTriggeredSound = WorldSounds::kMarkerTriggered;
    static constexpr const char* kTriggeredInRoundSound = WorldSounds::kMarkerTriggeredInRound;
    static constexpr const char* kAvailableSound = WorldSounds::kMarkerAvailable;

    void Start();
    void SetOwner(Ref<Earnable> earnable) { owner = earnable; }
    void SetState(int32_t value);
    int32_t GetState() const { return state; }
    void ReapplyDone();
    void Show();
    void Trigger();
    void Finish();
    void SuppressHints();
    void HideHints();

    // Message handlers.
    void OnShowHints();
    void OnHintsReturned() { OnShowHints(); }
    // A done sign keeps its badge hidden through the round.
    void OnRoundStarted() { SetIndicator(state != 2); }
    void OnRoundEnded() { SetIndicator(false); }
    // The player tapped the sign.
    void OnTapped();
    // The input module's release over an object: a release over this sign is its tap.
    void OnObjectReleased(Ref<ZavelEngine::GameObject> tapped);

private:
    bool RoundActive();
    void SetIndicator(bool shown);
};
} // namespace Game

VANTIX_ENUM(Game::MarkerState, "Assembly-CSharp.dll", "Game", "MarkerState", Available, Triggered, Done);
