// The popups' animations end in events that move them on: the end of an intro makes a button
// work, the end of a claim shows the next cabbie, the end of a collect closes the popup. A popup
// whose animator plays nothing (none wired, switched off, or without a controller) gets those
// events from the engine's delayed calls instead, after about the time the animation takes, so
// it behaves the same without its animation art.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game::PopupAnimation
{
// Seconds an intro and a closing animation take.
inline constexpr float kIntroSeconds = 0.5f;
inline constexpr float kOutroSeconds = 0.4f;

// Whether the animator plays its controller (its events arrive by themselves).
bool Plays(const Vantix::Ref<ZavelEngine::Animator>& animator);
// Fires the trigger on an animator that plays; otherwise calls the owner's `endEvent` (a method
// the owner's class lists by name) after `seconds`.
void Play(const Vantix::Ref<ZavelEngine::CodeBehaviour>& owner, const Vantix::Ref<ZavelEngine::Animator>& animator,
          const char* trigger, const char* endEvent, float seconds = kOutroSeconds);
// The event at the end of an intro the animator plays by itself: only the stand-in is needed.
void AfterIntro(const Vantix::Ref<ZavelEngine::CodeBehaviour>& owner, const Vantix::Ref<ZavelEngine::Animator>& animator,
                const char* endEvent, float seconds = kIntroSeconds);
} // namespace Game::PopupAnimation

namespace Game
{
// The same for a popup whose class does not know it: while the named animator plays nothing,
// each time this component is enabled it sends its messages to its own game object in order,
// the i-th `seconds[i]` after the enable (an intro's end events).
struct AnimationEventTimer : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AnimationEventTimer);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::StringRef>, messages);
    VANTIX_FIELD(Vantix::ArrayRef<float>, seconds);
    VANTIX_FIELD(float, elapsed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(int32_t, sent, Vantix::kFieldNotSerialized) = 0; // messages sent since the enable
    VANTIX_FIELD(bool, standing, Vantix::kFieldNotSerialized) = false; // the animator plays nothing

    void OnEnable();
    void Update();
    void Step(float dt);
};
} // namespace Game
