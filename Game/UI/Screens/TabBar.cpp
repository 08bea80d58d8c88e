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
    // The flow's state now is where the bar starts from, whatever it selects below.
    followedFlow = flow;
    followedMachine = FindTabMachine(flow);
    followedState = followedMachine.Get() != nullptr ? followedMachine->CurrentStateName() : nullptr;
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

namespace
{
// The state a trigger leads to through these transitions (their groups included); null for none.
StringRef TargetOf(Ref<FlowMachineDefinition> machine, Vantix::ArrayRef<Ref<FlowTransition>> transitions, StringRef trigger, int32_t depth)
{
    // Groups that refer back to themselves are the machine's fault; they end here.
    if (transitions.Get() == nullptr || depth > FlowController::kMaxSettlingPasses)
        return nullptr;
    for (int32_t i = 0; i < transitions->Length(); ++i)
    {
        Ref<FlowTransition> t = (*transitions)[i];
        if (t.Get() == nullptr)
            continue;
        if (!System::String::IsNullOrEmpty(t->group.Get()))
        {
            Vantix::ArrayRef<Ref<FlowTransition>> group;
            if (machine->transitionGroups.Get() != nullptr && machine->transitionGroups->TryGetValue(t->group, group))
                if (StringRef target = TargetOf(machine, group, trigger, depth + 1); target.Get() != nullptr)
                    return target;
            continue;
        }
        if (System::String::Equals(t->trigger.Get(), trigger.Get()))
            return t->target;
    }
    return nullptr;
}

// Where the trigger leads the machine from its first state.
StringRef TargetFromFirstState(Ref<FlowStateMachine> machine, StringRef trigger)
{
    Ref<FlowMachineDefinition> def = machine->definition;
    Ref<FlowStateDefinition> first;
    if (System::String::IsNullOrEmpty(trigger.Get()) || def.Get() == nullptr || def->states.Get() == nullptr ||
        def->initialState.Get() == nullptr || !def->states->TryGetValue(def->initialState, first) || first.Get() == nullptr)
        return nullptr;
    return TargetOf(def, first->transitions, trigger, 0);
}
} // namespace

Ref<FlowStateMachine> TabBar::FindTabMachine(Ref<FlowController> flow)
{
    if (flow.Get() == nullptr)
        return nullptr;
    for (const Ref<FlowStateMachine>& m : *flow->Machines())
        for (int32_t n = 1; n <= 4; ++n)
            if (TargetFromFirstState(m, OpenTriggerOf(n)).Get() != nullptr)
                return m;
    return nullptr;
}

int32_t TabBar::TabOfState(StringRef state)
{
    if (System::String::Equals(state.Get(), followedMachine->definition->initialState.Get()))
        return 0;
    for (int32_t n = 1; n <= 4; ++n)
        if (System::String::Equals(TargetFromFirstState(followedMachine, OpenTriggerOf(n)).Get(), state.Get()))
            return n;
    return -1;
}

void TabBar::Update()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    if (flow.Get() != followedFlow.Get())
    {
        // A new controller (a game reset): its machines are new.
        followedFlow = flow;
        followedMachine = FindTabMachine(flow);
        followedState = nullptr;
    }
    if (followedMachine.Get() == nullptr)
        return;
    const StringRef state = followedMachine->CurrentStateName();
    if (System::String::Equals(state.Get(), followedState.Get()))
        return;
    // Only a move of the flow is followed: a tap's selection leads the flow by a frame or more
    // (a closed tab's screen closes itself on the bar's message).
    followedState = state;
    const int32_t tab = TabOfState(state);
    if (tab >= 0 && tab != currentTab)
        SelectTab(tab, nullptr);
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
    VANTIX_METHOD(Update);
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
