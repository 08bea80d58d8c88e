/*
 * Stands in for the end events of popup animations whenever an animator cannot deliver them. One
 * test of the animator decides: the helpers set a trigger or schedule a delayed call by name,
 * while the timer component makes the test at its enable and sends its due messages from its own
 * updates.
 */
#include "Game/UI/Popups/PopupAnimation.h"

#include "Game/UI/Hud/HudUtil.h"
#include "Managed/ZavelEngine/Core/Scene.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;

bool PopupAnimation::Plays(const Ref<ZavelEngine::Animator>& animator)
{
    return HudUtil::Alive(animator) && animator->get_enabled() && animator->get_runtimeAnimatorController().Get() != nullptr;
}

void PopupAnimation::Play(const Ref<ZavelEngine::CodeBehaviour>& owner, const Ref<ZavelEngine::Animator>& animator, const char* trigger,
                          const char* endEvent, float seconds)
{
    if (Plays(animator))
        animator->SetTrigger(Str(trigger));
    else
        owner->Invoke(Str(endEvent), seconds);
}

void PopupAnimation::AfterIntro(const Ref<ZavelEngine::CodeBehaviour>& owner, const Ref<ZavelEngine::Animator>& animator, const char* endEvent,
                                float seconds)
{
    if (!Plays(animator))
        owner->Invoke(Str(endEvent), seconds);
}

void AnimationEventTimer::OnEnable()
{
    elapsed = 0.0f;
    sent = 0;
    // Tested once per enable, so an animator switched off later does not start the timer.
    standing = !PopupAnimation::Plays(animator);
}

void AnimationEventTimer::Update() { Step(ZavelEngine::Time::get_deltaTime()); }

void AnimationEventTimer::Step(float dt)
{
    if (!standing || messages.Get() == nullptr)
        return;
    elapsed += dt;
    const int32_t count = messages->Length();
    for (; sent < count; ++sent)
    {
        // A message without a time of its own is due after kIntroSeconds. With times 0.5 and 0.75,
        // a long step from 0.25 to 1.0 sends both, in order.
        const float at = seconds.Get() != nullptr && sent < seconds->Length() ? (*seconds)[sent] : PopupAnimation::kIntroSeconds;
        if (elapsed < at)
            break;
        get_gameObject()->SendMessage((*messages)[sent], nullptr, ZavelEngine::SendMessageOptions::DontRequireReceiver);
    }
}
} // namespace Game

VANTIX_DEFINE(Game::AnimationEventTimer, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AnimationEventTimer", Vantix::kTypePublic) {}
