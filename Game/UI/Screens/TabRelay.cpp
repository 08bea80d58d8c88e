/*
 * Start subscribes this object to the message bus, which then calls the two receivers with a
 * trigger. Both unwrap the argument through one helper and ignore it when null or empty. A closed
 * tab goes to the flow as a transition, while an opened one is compared with the two configured
 * triggers, trunks first, and any other trigger changes nothing.
 */
#include "Game/UI/Screens/TabRelay.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Kit/TrunkSlotView.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Game/UI/Screens/TrunkStoreScreen.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Str;

namespace
{
StringRef TriggerOf(Ref<System::Object> argument)
{
    StringRef trigger = argument.TryAs<System::String>();
    return trigger;
}
} // namespace

void TabRelay::Start() { Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject()); }

void TabRelay::OnTabClosed(Ref<System::Object> argument)
{
    StringRef trigger = TriggerOf(argument);
    if (!System::String::IsNullOrEmpty(trigger.Get()))
        Singleton<FlowController>::GetInstance()->TriggerTransition(trigger);
}

void TabRelay::OnTabOpened(Ref<System::Object> argument)
{
    StringRef trigger = TriggerOf(argument);
    if (System::String::IsNullOrEmpty(trigger.Get()))
        return;
    if (System::String::Equals(trigger.Get(), trunksOpenTrigger.Get()))
    {
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(TrunkStoreScreen::kShowTrunksMessage));
        return;
    }
    if (!System::String::Equals(trigger.Get(), shopOpenTrigger.Get()))
        return;
    // The variable is set before the broadcast, so a store rebuilt by that message already finds
    // the request to scroll.
    Singleton<FlowController>::GetInstance()->SetVariableBool(Str(TrunkStoreScreen::kScrollRequestVariable), true);
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kStoreStaleMessage));
}
} // namespace Game

VANTIX_DEFINE(Game::TabRelay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TabRelay", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTabClosed);
    VANTIX_METHOD(OnTabOpened);
}
