#include "Game/UI/Screens/TabBar.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/LocationTravel.h"

namespace Game
{
namespace SN = ScreenNames;
using Vantix::Str;

void TabButton::Start()
{
    // The stored flag, not "unselected": the bar may have selected this button before it started.
    normalObject->SetActive(!selected);
    selectedObject->SetActive(selected);
}

void TabButton::SetSelected(bool value)
{
    if (value == selected)
        return;
    selected = value;
    normalObject->SetActive(!value);
    selectedObject->SetActive(value);
}

Ref<TabButton> TabBar::ButtonOf(int32_t n)
{
    switch (n)
    {
    case 1: return tab1Button;
    case 2: return tab2Button;
    case 3: return tab3Button;
    case 4: return tab4Button;
    default: return homeButton;
    }
}
StringRef TabBar::OpenTriggerOf(int32_t n)
{
    const StringRef t[] = {tab1OpenTrigger, tab2OpenTrigger, tab3OpenTrigger, tab4OpenTrigger};
    return t[n - 1];
}
StringRef TabBar::CloseTriggerOf(int32_t n)
{
    const StringRef t[] = {tab1CloseTrigger, tab2CloseTrigger, tab3CloseTrigger, tab4CloseTrigger};
    return t[n - 1];
}

void TabBar::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    const StringRef first = Str(kFirstTabVariable);
    if (flow->HasVariable(first) && flow->GetVariableBool(first))
    {
        flow->SetVariableBool(first, false);
        currentTab = 1;
        tab1Button->SetInteractable(false);
        tab1Button->SetSelected(true);
        return;
    }
    Reset();
}

void TabBar::Reset()
{
    currentTab = 0;
    for (int32_t n = 1; n <= 4; ++n)
        ButtonOf(n)->SetSelected(false);
    if (interactable)
        for (int32_t n = 1; n <= 4; ++n)
            ButtonOf(n)->SetInteractable(true);
    homeButton->SetInteractable(false);
    homeButton->SetSelected(true);
}

void TabBar::OnTab(int32_t n)
{
    // A not interactable bar's buttons take no tap, but a selected tab's look carries a button of
    // its own (the tap that closes the tab): it must not act either.
    if (!interactable)
        return;
    if (currentTab == n)
    {
        SoundEffectPlayer::Play(Str(SN::kCloseSound));
        SelectTab(0, CloseTriggerOf(n));
    }
    else
    {
        SoundEffectPlayer::Play(Str(SN::kButtonSound));
        SelectTab(n, OpenTriggerOf(n));
    }
}

void TabBar::CloseCurrent()
{
    if (currentTab < 1 || currentTab > 4)
        return;
    SoundEffectPlayer::Play(Str(SN::kCloseSound));
    SelectTab(0, CloseTriggerOf(currentTab));
}

void TabBar::SetAllInteractable(bool value)
{
    interactable = value;
    for (int32_t n = 1; n <= 4; ++n)
        ButtonOf(n)->SetInteractable(value);
    homeButton->SetInteractable(value);
}

void TabBar::SelectTab(int32_t target, StringRef trigger)
{
    if (!System::String::IsNullOrEmpty(trigger.Get()))
    {
        Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
        const char* message;
        if (target != 0 || currentTab == 0)
        {
            flow->TriggerTransition(trigger);
            message = kTabOpenedMessage;
        }
        else
        {
            // The close trigger is only announced: the screen that listens closes itself.
            const StringRef enter = Str(kEnterLocationOnCloseCondition);
            if (flow->GetCondition(enter))
            {
                flow->SetCondition(enter, false);
                LocationTravel::EnterLocation(GameServices::Get()->GetCurrentLocationId());
            }
            message = kTabClosedMessage;
        }
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(message), trigger.As<System::Object>());
    }
    currentTab = target;
    for (int32_t n = 1; n <= 4; ++n)
        ButtonOf(n)->SetSelected(false);
    homeButton->SetSelected(false);
    if (interactable)
    {
        for (int32_t n = 1; n <= 4; ++n)
            ButtonOf(n)->SetInteractable(true);
        homeButton->SetInteractable(true);
    }
    if (target >= 0 && target <= 4)
    {
        ButtonOf(target)->SetInteractable(false);
        ButtonOf(target)->SetSelected(true);
    }
}
} // namespace Game

VANTIX_DEFINE(Game::TabButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TabButton", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TabBar, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TabBar", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTab1);
    VANTIX_METHOD(OnTab2);
    VANTIX_METHOD(OnTab3);
    VANTIX_METHOD(OnTab4);
    VANTIX_METHOD(CloseCurrent);
    VANTIX_METHOD(Reset);
    VANTIX_METHOD(ResetToHome);
    VANTIX_METHOD(SetAllInteractable);
    VANTIX_METHOD(SetButtonsInteractable);
}
