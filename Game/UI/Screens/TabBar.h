// The HUD's row of four tab buttons and a home button. A tab opens its screen through its open
// trigger; tapping the open tab again closes it; exactly one button is selected (its selected
// look, not interactable), the home button while no tab is open. Every open and close is
// announced on the message bus with the trigger as argument. A tab the flow opens or closes by
// itself moves the selection too. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct FlowController;
struct FlowStateMachine;

struct TabButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TabButton);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, normalObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, selectedObject);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, button);
    VANTIX_FIELD(bool, selected, Vantix::kFieldNotSerialized) = false;

    void Start();
    void SetSelected(bool value);
    void SetInteractable(bool value) { button->SetInteractable(value); }
    bool IsSelected() const { return selected; }
};

struct TabBar : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TabBar);
    VANTIX_FIELD(StringRef, tab1OpenTrigger);
    VANTIX_FIELD(StringRef, tab1CloseTrigger);
    VANTIX_FIELD(Ref<TabButton>, tab1Button);
    VANTIX_FIELD(StringRef, tab2OpenTrigger);
    VANTIX_FIELD(StringRef, tab2CloseTrigger);
    VANTIX_FIELD(Ref<TabButton>, tab2Button);
    VANTIX_FIELD(StringRef, tab3OpenTrigger);
    VANTIX_FIELD(StringRef, tab3CloseTrigger);
    VANTIX_FIELD(Ref<TabButton>, tab3Button);
    VANTIX_FIELD(StringRef, tab4OpenTrigger);
    VANTIX_FIELD(StringRef, tab4CloseTrigger);
    VANTIX_FIELD(Ref<TabButton>, tab4Button);
    VANTIX_FIELD(Ref<TabButton>, homeButton);
    VANTIX_FIELD(bool, interactable, Vantix::kFieldNotSerialized) = true;
    VANTIX_FIELD(int32_t, currentTab, Vantix::kFieldNotSerialized) = 0; // 0: home, 1..4: the open tab
    // The flow machine the tabs' open triggers move, and the state of it the bar last followed.
    VANTIX_FIELD(Ref<FlowController>, followedFlow, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<FlowStateMachine>, followedMachine, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, followedState, Vantix::kFieldNotSerialized);

    static constexpr const char* kEnterLocationOnCloseCondition = "enterLocationOnTabClose";
    static constexpr const char* kFirstTabVariable = "openFirstTab";
    static constexpr const char* kTabClosedMessage = "OnTabClosed";
    static constexpr const char* kTabOpenedMessage = "OnTabOpened";

    void Start();
    // Follows the flow: a tab's screen the flow opened by itself (an event of the home screen) or
    // closed selects that tab or the home button, without a trigger, a message or a sound.
    void Update();
    void OnTab1() { OnTab(1); }
    void OnTab2() { OnTab(2); }
    void OnTab3() { OnTab(3); }
    void OnTab4() { OnTab(4); }
    void CloseCurrent();
    void Reset();
    void ResetToHome() { SelectTab(0, nullptr); }
    void MarkTabSelected(int32_t index) { SelectTab(index, nullptr); }
    void SetAllInteractable(bool value);
    // The same, for a second caller's event.
    void SetButtonsInteractable(bool value) { SetAllInteractable(value); }
    void SelectTab(int32_t target, StringRef trigger);
    int32_t GetCurrentTab() const { return currentTab; }

private:
    void OnTab(int32_t n);
    // The first machine a tab's open trigger moves from its first state; null when none does.
    Ref<FlowStateMachine> FindTabMachine(Ref<FlowController> flow);
    // The tab whose open trigger leads the followed machine to the state (0 for the machine's
    // first state), -1 for none.
    int32_t TabOfState(StringRef state);
    Ref<TabButton> ButtonOf(int32_t n);
    StringRef OpenTriggerOf(int32_t n);
    StringRef CloseTriggerOf(int32_t n);
};
} // namespace Game
