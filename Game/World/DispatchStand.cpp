/*
 * Runs the stand through its three states: open, triggered by a tap, and closed. SetState passes
 * each change to the animator and the opening sound, while the colliders, the indicator and the
 * two hints are switched separately by the methods that change the state. A release over the stand
 * reaches OnTapped only while it is open; the tap then counts the round, hands it to the director
 * and leaves the stand triggered. Start must run first, because it collects the colliders and
 * registers the stand with the director.
 */
#include "Game/World/DispatchStand.h"
#include "Game/World/WorldComponents.h"

#include "Game/World/WorldSound.h"
#include "Game/Common/GameUtil.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Physics/Physics.h"

namespace Game
{
void DispatchStand::Start()
{
    colliders = GetComponentsInChildren<ZavelEngine::Collider>(true);
    if (Singleton<MessageBus>::HasInstance())
        Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    director = WorldDirector::Find(this);
    if (director.Get() != nullptr)
        director->SetStand(this);
    if (ZavelEngine::Object::OperatorBool(indicator))
        indicator->SetActive(true);
    Close();
}

// Without a flow controller the stand may open. Otherwise the block condition is asked first and
// refuses at once; after it the variable decides, and one that does not exist counts as not
// blocking.
bool DispatchStand::FlowAllows()
{
    if (!Singleton<FlowController>::HasInstance())
        return true;
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (flow->GetCondition(Vantix::Str(kBlockCondition)))
        return false;
    StringRef variable = Vantix::Str(kBlockVariable);
    if (!flow->HasVariable(variable))
        return true;
    return !flow->GetVariableBool(variable);
}

bool DispatchStand::TryStart()
{
    if (!FlowAllows())
        return false;
    Open();
    return true;
}

void DispatchStand::SetState(int32_t s)
{
    if (ZavelEngine::Object::OperatorBool(animator))
        AnimatorTriggers::SetEnumTrigger(animator, static_cast<StandState>(s));
    // Compared before state is overwritten, so the sound plays only on a real change to open. The
    // animator trigger above is sent on every call, even for the same state, and ReapplyClosed
    // relies on that.
    if (s == static_cast<int32_t>(StandState::Open) && s != state)
    {
        ++openedSounds;
        WorldSound::Play(kOpenedSound);
    }
    state = s;
}

void DispatchStand::ReapplyClosed()
{
    if (state == static_cast<int32_t>(StandState::Closed))
        SetState(state);
}

void DispatchStand::SetIndicator(bool shown)
{
    if (ZavelEngine::Object::OperatorBool(indicator))
        indicator->SetActive(shown);
}

void DispatchStand::SetColliders(bool on)
{
    if (colliders.Get() == nullptr)
        return;
    for (Ref<ZavelEngine::Collider> c : *colliders)
        if (ZavelEngine::Object::OperatorBool(c))
            c->set_enabled(on);
}

void DispatchStand::Open()
{
    if (!get_gameObject()->get_activeSelf())
        get_gameObject()->SetActive(true);
    // A tap switched the colliders off, so each opening has to switch them on again or the stand
    // could not be tapped a second time.
    SetColliders(true);
    SetState(static_cast<int32_t>(StandState::Open));
    SetIndicator(true);
    // Must follow SetIndicator(true): HideHints also turns the indicator off, and in the other
    // order it would stay visible with the hints suppressed.
    if (hintsSuppressed)
        HideHints();
    if (director.Get() != nullptr)
        director->SetForceRound(false);
}

// Does not test the state itself; OnObjectReleased does that. A caller that comes here directly
// counts and begins a round in whatever state the stand is.
void DispatchStand::OnTapped()
{
    SetColliders(false);
    Ref<GameServices> root = GameServices::Get();
    root->GetStats()->Increment(kRoundsCounter);
    root->MarkDirty();
    if (director.Get() != nullptr)
        director->BeginRound();
    if (Ref<SoundEffects> sound = SoundEffects::FindLoaded(); sound.Get() != nullptr)
        sound->EnsureMusic();
    WorldSound::Play(kTriggeredSound);
    // Set last, so the stand ends up triggered whatever BeginRound did to its state during the
    // call.
    SetState(static_cast<int32_t>(StandState::Triggered));
}

void DispatchStand::OnObjectReleased(Ref<ZavelEngine::GameObject> tapped)
{
    // The search goes up through the parents, so a release over a child object of the stand counts
    // as well, as long as this is the nearest stand above it.
    if (IsOpen() && ZavelEngine::Object::OperatorBool(tapped) && tapped->GetComponentInParent<DispatchStand>().Get() == this)
        OnTapped();
}

void DispatchStand::SuppressHints()
{
    hintsSuppressed = true;
    if (state != static_cast<int32_t>(StandState::Triggered))
        HideHints();
}

void DispatchStand::OnShowHints()
{
    hintPending = false;
    for (Ref<ZavelEngine::GameObject> hint : {hintA, hintB})
        if (ZavelEngine::Object::OperatorBool(hint) && !hint->get_activeSelf())
            hint->SetActive(true);
    // A closed stand shows its hints but keeps the indicator off.
    if (state != static_cast<int32_t>(StandState::Closed))
        SetIndicator(true);
}

void DispatchStand::HideHints()
{
    for (Ref<ZavelEngine::GameObject> hint : {hintA, hintB})
        if (ZavelEngine::Object::OperatorBool(hint) && hint->get_activeSelf())
            hint->SetActive(false);
    SetIndicator(false);
}

// Leaves the colliders as they are; a release over a closed stand is dropped by the IsOpen test in
// OnObjectReleased.
void DispatchStand::Close()
{
    SetState(static_cast<int32_t>(StandState::Closed));
    SetIndicator(false);
}

ZavelEngine::Vector3 DispatchStand::GetFocusPoint()
{
    return ZavelEngine::Object::OperatorBool(focusPoint) ? focusPoint->get_position() : get_transform()->get_position();
}
} // namespace Game

VANTIX_DEFINE(Game::DispatchStand, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DispatchStand", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(OnTapped);
    VANTIX_METHOD(OnObjectReleased);
    VANTIX_METHOD(SuppressHints);
    VANTIX_METHOD(OnShowHints);
    VANTIX_METHOD(OnHintsReturned);
    VANTIX_METHOD(HideHints);
    VANTIX_METHOD(Close);
}
