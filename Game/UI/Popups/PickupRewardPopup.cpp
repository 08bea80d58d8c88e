/*
 * Drives the pickup reward popup from a per-frame step: an enable leaves a refresh pending, the
 * next step takes the reward, shows it and broadcasts the grant, and the steps after it add up the
 * time shown until the popup closes itself. An opening that finds no reward goes straight to the
 * close.
 */
#include "Game/UI/Popups/PickupRewardPopup.h"

#include "Game/Components/CollectiblePopup.h"
#include "Game/Components/PickupTapHandler.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Managed/ZavelEngine/Core/Scene.h"

#include <string_view>

namespace Game
{
using Vantix::Str;

static_assert(std::string_view(PickupRewardPopup::kOpenTrigger) == PickupTapHandler::kRewardTrigger, "the tap opens this popup");

void PickupRewardPopup::Step(float dt)
{
    if (refreshPending)
    {
        refreshPending = false;
        if (!Refresh())
        {
            // Opened without a reward: nothing to show or grant.
            GameLog::Warning(Str("The pickup reward popup opened without a reward"));
            Close();
            return;
        }
    }
    if (!showing)
        return;
    // The opening step counts too: with steps of 0.5 s and 1.6 s to show, the sum reaches 2.0 on
    // the fourth step, which closes.
    shownFor += dt;
    if (shownFor >= showSeconds)
        Close();
}

bool PickupRewardPopup::Refresh()
{
    Vantix::Ref<FlowController> flow = HudUtil::Flow();
    if (!flow->HasVariable(Str(PickupTapHandler::kRewardInfoVariable)))
        return false;
    const PickupRewardInfo info = flow->TakeVariableValue<PickupRewardInfo>(Str(PickupTapHandler::kRewardInfoVariable));
    collectible->Open();
    collectible->ShowAmount(info.amount, false);
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kGrantMessage));
    showing = true;
    shownFor = 0.0f;
    return true;
}

void PickupRewardPopup::Close()
{
    // Kept before the flag is cleared, so that an empty opening or a second close sends no closed
    // message.
    const bool wasShowing = showing;
    showing = false;
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
    if (wasShowing)
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(kClosedMessage));
}
} // namespace Game

VANTIX_DEFINE(Game::PickupRewardPopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PickupRewardPopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(Close);
}
