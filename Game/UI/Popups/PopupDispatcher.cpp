/*
 * Polls for popups that should open by themselves. Once the popup machine is idle and no message
 * popup is up, an update fires the trigger of the first waiting popup, or else lets the home event
 * director look for something. What waits is read from flow variables and the reveal queue, so a
 * popup stays due until its data is taken.
 */
#include "Game/UI/Popups/PopupDispatcher.h"

#include "Game/Economy/GameServices.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/UI/Popups/NewCabbieReveal.h"
#include "Game/UI/Popups/OfflineEarningsPopup.h"
#include "Game/UI/Popups/PrestigeResultPopup.h"
#include "Game/World/RewardGoals.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;

bool PopupDispatcher::IsIdle()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (flow.Get() == nullptr || flow->HasTransitioned())
        return false;
    for (const Ref<FlowStateMachine>& m : *flow->Machines())
        if (System::String::Equals(m->name.Get(), Str(kMachine).Get()))
            return System::String::Equals(m->CurrentStateName().Get(), Str(kIdleState).Get());
    return false;
}

const char* PopupDispatcher::NextPopup()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (flow.Get() == nullptr || !Singleton<GameServices>::HasInstance())
        return nullptr;
    // The order of these checks is the priority: if a prestige result and new cabbies wait
    // together, the result goes first and the cabbies are found on a later idle update.
    if (flow->HasVariable(Str(HudNames::kOldMultiplierVariable)) && flow->HasVariable(Str(HudNames::kNewMultiplierVariable)))
        return PrestigeResultPopup::kOpenTrigger;
    if (flow->HasVariable(Str(OfflineEarningsPopup::kEarnedVariable)) && flow->HasVariable(Str(OfflineEarningsPopup::kCashBeforeVariable)))
        return OfflineEarningsPopup::kOpenTrigger;
    Vantix::ListRef<Vantix::StringRef> waiting = GameServices::Get()->GetCabbies()->GetRevealQueue();
    if (waiting.Get() != nullptr && waiting->Count() > 0)
        return NewCabbieReveal::kOpenTrigger;
    return nullptr;
}

void PopupDispatcher::Update()
{
    Ref<HomeEventDirector> home = HomeEventDirector::GetInstanceOrNull();
    const bool director = ZavelEngine::Object::OperatorBool(home);
    if (!IsIdle())
    {
        // Anything that makes the machine count as busy, a reported transition included, lifts the
        // refusal.
        refused = nullptr;
        if (director)
            home->ForgetRefused();
        return;
    }
    if (MessagePopup::IsOpen())
        return;
    const char* next = NextPopup();
    if (next != nullptr && (refused.Get() == nullptr || refused->ToUTF8() != next))
    {
        if (HudUtil::Flow()->TriggerTransition(Str(next)))
            return;
        // The refused trigger is skipped while its popup stays first, and the director gets its
        // turn meanwhile. A different popup coming first is tried at once.
        refused = Str(next);
    }
    // None of its own popups waits: the home screen's waiting messages, rewards and notices.
    if (director)
        home->Check();
}
} // namespace Game

VANTIX_DEFINE(Game::PopupDispatcher, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PopupDispatcher", Vantix::kTypePublic) {}
