/*
 * Polls the shared PointerState on each Update and passes its edges to virtual handlers, which the
 * two event triggers override to invoke their events.
 */
#include "Game/Input/PressTriggers.h"

#include "Game/Common/Singleton.h"
#include "Game/Input/PointerState.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
void PressReleaseTrigger::Update()
{
    // The edges change when PointerState takes a sample in its own Update. A trigger that updates
    // earlier in the frame sees the previous frame's edge.
    Ref<PointerState> pointer = ComponentSingleton<PointerState>::GetInstanceOrNull();
    if (!ZavelEngine::Object::OperatorBool(pointer))
        Vantix::Throw<System::NullReferenceException>("there is no pointer state");
    if (pointer->WasPressedThisFrame())
        OnPressed();
    else if (pointer->WasReleasedThisFrame())
        OnReleased();
}

// Created here because OnReleased invokes the event without a null check.
ReleaseEventTrigger::ReleaseEventTrigger() : onRelease(Vantix::New<ZavelEngine::Events::SerializedEvent>()) {}
PressEventTrigger::PressEventTrigger() : onPress(Vantix::New<ZavelEngine::Events::SerializedEvent>()) {}
} // namespace Game

VANTIX_DEFINE(Game::PressReleaseTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PressReleaseTrigger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ReleaseEventTrigger, Game::PressReleaseTrigger, "Assembly-CSharp.dll", "Game", "ReleaseEventTrigger", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PressEventTrigger, Game::PressReleaseTrigger, "Assembly-CSharp.dll", "Game", "PressEventTrigger", Vantix::kTypePublic) {}
