/*
 * Moves one panel between idle, shown and hiding, and reports to the flow through triggers. Open
 * stores the caller's trigger and shows the panel; Done fires that trigger, while a matching close
 * message starts hiding, which OnHideFinished ends. These three act only in the state they expect,
 * so late or repeated calls do nothing.
 */
#include "Game/UI/Screens/AnimatedPanel.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/AnimatorTriggers.h"

namespace Game
{
using Vantix::Str;

namespace
{
Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
} // namespace

void AnimatedPanel::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Hide();
}

void AnimatedPanel::OnEnable()
{
    // OnDisable sets the flag, so the first enabling is left to Start.
    if (!dirty)
        return;
    Hide();
    dirty = false;
}

void AnimatedPanel::Open(StringRef trigger)
{
    pendingTrigger = trigger;
    state = 1;
    Flow()->TriggerTransition(Str(kOpenedTrigger));
    AnimatorTriggers::SetEnumTrigger(animator, PanelState::Shown);
}

void AnimatedPanel::Hide()
{
    Ref<FlowController> flow = Flow();
    const StringRef startup = Str(kStartupVariable);
    // The first panel to get here with keepOpenAtStartup uses up the shared variable; its state
    // stays as it was.
    if (keepOpenAtStartup && flow->HasVariable(startup) && flow->GetVariableBool(startup))
    {
        flow->SetVariableBool(startup, false); // once, for every panel
        return;
    }
    state = 2;
    AnimatorTriggers::SetEnumTrigger(animator, PanelState::Hidden);
}

void AnimatedPanel::OnCloseMessage(Ref<System::Object> id)
{
    if (System::String::IsNullOrEmpty(closeId.Get()) || state != 1)
        return;
    if (!System::String::Equals(closeId.Get(), id.As<System::String>().Get()))
        return;
    state = 0;
    Hide();
}

void AnimatedPanel::OnHideFinished()
{
    // An Open during hiding sets state to 1, so the late end of that hide is ignored.
    if (state != 2)
        return;
    state = 0;
    Flow()->TriggerTransition(Str(kHiddenTrigger));
}

void AnimatedPanel::Done()
{
    if (state != 1)
        return;
    // Idle before firing: a second Done fires nothing until the next Open.
    state = 0;
    Flow()->TriggerTransition(pendingTrigger);
}
} // namespace Game

VANTIX_DEFINE(Game::AnimatedPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AnimatedPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(Open);
    VANTIX_METHOD(OpenWith);
    VANTIX_METHOD(OnCloseMessage);
    VANTIX_METHOD(OnHideFinished);
    VANTIX_METHOD(Done);
}
