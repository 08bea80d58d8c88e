/*
 * Each handler plays its sound first and then passes the trigger on unchanged to the flow, so the
 * two differ only in the sound. The trigger is not checked here: the scene has to name a valid
 * one.
 */
#include "Game/UI/Screens/ScreenTriggers.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"

namespace Game
{
using Vantix::Str;

void ScreenTriggers::Open(Vantix::StringRef trigger)
{
    SoundEffectPlayer::Play(Str(HudNames::kButtonSound));
    HudUtil::Flow()->TriggerTransition(trigger);
}

void ScreenTriggers::Close(Vantix::StringRef trigger)
{
    SoundEffectPlayer::Play(Str(HudNames::kCloseSound));
    HudUtil::Flow()->TriggerTransition(trigger);
}
} // namespace Game

VANTIX_DEFINE(Game::ScreenTriggers, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScreenTriggers", Vantix::kTypePublic)
{
    VANTIX_METHOD(Open);
    VANTIX_METHOD(Close);
}
