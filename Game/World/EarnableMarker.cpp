/*
 * Turns the calls an earnable makes into the sign's animation, sounds, hints and badge. Show,
 * Trigger and Finish go through SetState, which fires the animator trigger and stores the state
 * that later hint and round messages check. Start registers the object on the message bus, and a
 * release over the sign ends in the owner's Activate.
 */
#include "Game/World/EarnableMarker.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/World/WorldDirector.h"
#include "Game/World/WorldSound.h"
#include "Managed/ZavelEngine/Core/Component.h"

namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
void SetObjectActive(Ref<ZE::GameObject> go, bool active)
{
    if (ZE::Object::OperatorBool(go) && go->get_activeSelf() != active)
        go->SetActive(active);
}
} // namespace

void RoundIndicator::SetShown(bool shown) { SetObjectActive(get_gameObject(), shown); }
bool RoundIndicator::IsShown() { return get_gameObject()->get_activeSelf(); }

void EarnableMarker::Start()
{
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    director = WorldDirector::Find(this);
    if (ZE::Object::OperatorBool(indicator))
        indicator->get_gameObject()->SetActive(true);
}

// Until Start has found a director this reads as no round, so Show leaves the badge off.
bool EarnableMarker::RoundActive() { return director.Get() != nullptr && director->IsRoundActive(); }

void EarnableMarker::SetIndicator(bool shown)
{
    if (ZE::Object::OperatorBool(indicator))
        indicator->SetShown(shown);
}

void EarnableMarker::SetState(int32_t value)
{
    AnimatorTriggers::SetEnumTrigger(animator, static_cast<MarkerState>(value));
    // The sound marks a change back to available: 2 to 0 plays it, while the first Show of a new
    // marker goes from 0 to 0 and stays silent.
    if (value == 0 && value != state)
        WorldSound::Play(kAvailableSound);
    state = value;
}

void EarnableMarker::ReapplyDone()
{
    if (state == 2)
        AnimatorTriggers::SetEnumTrigger(animator, MarkerState::Done);
}

void EarnableMarker::Show()
{
    SetObjectActive(get_gameObject(), true);
    SetState(0);
    SetIndicator(RoundActive());
    // Comes after SetIndicator because HideHints also turns off the badge that was just set.
    if (hintsSuppressed)
        HideHints();
}

void EarnableMarker::Trigger()
{
    WorldSound::Play(RoundActive() ? kTriggeredInRoundSound : kTriggeredSound);
    SetState(1);
}

void EarnableMarker::Finish()
{
    SetState(2);
    SetIndicator(false);
}

void EarnableMarker::SuppressHints()
{
    hintsSuppressed = true;
    // A triggered sign keeps its hints for now; the flag makes the next Show hide them.
    if (state != 1)
        HideHints();
}

void EarnableMarker::OnShowHints()
{
    hintPending = false;
    SetObjectActive(hintA, true);
    SetObjectActive(hintB, true);
    if (state != 2)
        SetIndicator(RoundActive());
}

void EarnableMarker::HideHints()
{
    SetObjectActive(hintA, false);
    SetObjectActive(hintB, false);
    SetIndicator(false);
}

void EarnableMarker::OnTapped()
{
    if (owner.Get() == nullptr)
        return;
    owner->Activate(); // restarts the owner's activation timer, then its activation
}
void EarnableMarker::OnObjectReleased(Ref<ZE::GameObject> tapped)
{
    // The search goes up through the parents, so a release over a child object of the sign counts
    // too.
    if (ZE::Object::OperatorBool(tapped) && tapped->GetComponentInParent<EarnableMarker>().Get() == this)
        OnTapped();
}
} // namespace Game

VANTIX_DEFINE(Game::RoundIndicator, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "RoundIndicator", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::EarnableMarker, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EarnableMarker", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(OnShowHints);
    VANTIX_METHOD(OnHintsReturned);
    VANTIX_METHOD(OnRoundStarted);
    VANTIX_METHOD(OnRoundEnded);
    VANTIX_METHOD(OnTapped);
    VANTIX_METHOD(OnObjectReleased);
}
