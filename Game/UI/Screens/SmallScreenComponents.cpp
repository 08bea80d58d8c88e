/*
 * A set of small behaviours, most of which work alone: they read a singleton or the flow, then
 * update a widget if it is alive. The stack panels are the exception. A PanelSlot remembers the
 * one panel it presents and hides it before the next, and the two forwarders pass their calls on
 * to such a slot, refreshing its panel before they hide their own canvas group. Work happens in
 * Start, in Update or in methods registered by name at the end, so those names have to match their
 * callers.
 */
#include "Game/UI/Screens/SmallScreenComponents.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

void Write(Ref<TextKit::KitUiText> text, StringRef value)
{
    if (HudUtil::Alive(text))
        text->SetText(value);
}

// Asks whether the variable exists before reading it; an absent one gives null, which the caller
// has to expect.
StringRef TextVariable(const char* name)
{
    Ref<FlowController> flow = HudUtil::Flow();
    return flow->HasVariable(Str(name)) ? flow->GetVariable(Str(name)).As<System::String>() : nullptr;
}
} // namespace

void ConsoleButton::Start()
{
    Ref<ZE::UI::Button> button = GetComponent<ZE::UI::Button>();
    if (!HudUtil::Alive(button))
        return;
    // The console is looked up at the click, not here, so one that appears after Start still
    // opens. Without a console the click does nothing.
    button->GetClickEvent()->AddListener(System::Delegate<void()>::From([]() {
        if (Ref<DevConsole> console = Singleton<DevConsole>::GetInstance(); console.Get() != nullptr)
            console->Open();
    }));
}

StringRef ConsoleLogView::TailOf(StringRef log, int32_t limit)
{
    if (log.Get() == nullptr)
        return nullptr;
    const int32_t n = log->length;
    // The smaller of the two lengths keeps the start index from going negative. With 10 characters
    // and a limit of 4 this takes 4 from index 6; with 3 characters it takes all 3 from index 0.
    const int32_t k = std::min(n, limit);
    return log->Substring(n - k, k);
}

void ConsoleLogView::ShowLog()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    StringRef tail = console.Get() != nullptr ? TailOf(console->GetLogText(), kMaxShown) : nullptr;
    // A null tail means there is no console or no log, and the label keeps its text. An empty log
    // is not null and does clear the label.
    if (tail.Get() != nullptr && HudUtil::Alive(logText))
        logText->SetText(tail);
}

void ConsoleLogView::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    // The first fill is made by hand, so text logged before this view started listening is shown
    // too.
    ShowLog();
    // Set only here, after the first fill. ShowLog leaves the scroll position alone, so later
    // updates do not move it from this code.
    if (HudUtil::Alive(scrollView))
        scrollView->SetVerticalNormalizedPosition(0.0f);
}

void StackPanel::Show() { UiUtil::ShowCanvasGroup(GetComponent<ZE::CanvasGroup>(), true); }
void StackPanel::Hide() { UiUtil::HideCanvasGroup(GetComponent<ZE::CanvasGroup>()); }

void PanelSlot::Present(Ref<StackPanel> panel)
{
    // The old panel is only hidden, not detached or destroyed here. Presenting the current panel
    // again hides it and then shows it anew.
    if (currentPanel.Get() != nullptr)
        currentPanel->Hide();
    panel->get_transform()->SetParent(get_transform(), false);
    // Called once the panel sits in the slot but before it is shown, so whatever it prepares is in
    // place when it becomes visible.
    panel->OnPresented();
    panel->Show();
    currentPanel = panel;
}

void PanelSlot::RefreshCurrent()
{
    if (currentPanel.Get() != nullptr)
        currentPanel->OnRefresh();
}

bool PanelSlot::IsCurrent(Ref<System::Object> candidate)
{
    // Compares identity, not content. The check for a current panel comes first so that an empty
    // slot and a null candidate do not count as a match.
    return currentPanel.Get() != nullptr && currentPanel.Get() == static_cast<System::Object*>(candidate.Get());
}

void DecimalValueLabel::SetValue(float x)
{
    Write(label, Singleton<Localization>::GetInstance()->GetWithReplacements(Str(kValueKey),
                                                                            HudUtil::Pair(kValueToken, Localization::FormatFixedFloat(1, x))));
}

void BlockedHider::Update()
{
    const bool blocked = HudUtil::Flow()->GetCondition(Str(HudNames::kBlockingCondition));
    // The behaviour's enabled flag doubles as the memory of the last switch, so work is done only
    // when it contradicts the condition. Blocked and enabled gives alpha 0 and disables it; on the
    // next frame blocked and disabled differ, and the method returns here. Code elsewhere that
    // toggles this behaviour would be overruled on the next update.
    if (!HudUtil::Alive(behaviour) || behaviour->get_enabled() != blocked)
        return;
    if (HudUtil::Alive(canvasGroup))
        canvasGroup->set_alpha(blocked ? 0.0f : 1.0f);
    behaviour->set_enabled(!blocked);
}

// Switches off the whole object, not just the behaviour that Update toggles, and nothing in this
// class switches it on again.
void BlockedHider::HideSelf() { get_gameObject()->SetActive(false); }

void DelayedAnimatorTrigger::Start() { Invoke(Str(kFireMethod), delay); }

void DelayedAnimatorTrigger::OnEnable()
{
    // Start schedules the first trigger; later enables schedule another only if renew was set. The
    // flag is used up at once, so it has to be set again for each further run.
    if (!renew)
        return;
    renew = false;
    Invoke(Str(kFireMethod), delay);
}

void DelayedAnimatorTrigger::Fire()
{
    // An animator that is not yet initialized when the delay ends gets no trigger, and no second
    // attempt is made.
    if (HudUtil::Alive(animator) && animator->get_isInitialized())
        animator->SetTrigger(Str(kTrigger));
}

namespace
{
void HideOwnCanvasGroup(ZE::Component* self) { UiUtil::HideCanvasGroup(self->GetComponent<ZE::CanvasGroup>()); }
} // namespace

void PanelSlotForwarder::Present(Ref<StackPanel> panel) { panelSlot->Present(panel); }
void PanelSlotForwarder::RefreshAndHide()
{
    // The slot's panel is refreshed first, then this object's own canvas group is hidden; the slot
    // itself is not hidden.
    panelSlot->RefreshCurrent();
    HideOwnCanvasGroup(this);
}
// Behaves the same as PanelSlotForwarder, step for step, so a change to one has to be made in both
// if they are to stay alike.
void SecondPanelSlotForwarder::Present(Ref<StackPanel> panel) { panelSlot->Present(panel); }
void SecondPanelSlotForwarder::RefreshAndHide()
{
    panelSlot->RefreshCurrent();
    HideOwnCanvasGroup(this);
}

void PlaceholderCleaner::Start()
{
    // Containers lose their children but stay themselves, while the listed objects below are
    // destroyed outright. Either array may be null.
    if (containers.Get() != nullptr)
        for (int32_t i = 0; i < containers->Length(); ++i)
            UiUtil::DestroyChildren((*containers)[i]);
    if (objects.Get() != nullptr)
        for (int32_t i = objects->Length() - 1; i >= 0; --i)
            if (HudUtil::Alive((*objects)[i]))
                ZE::Object::Destroy((*objects)[i].As<ZE::Object>());
}

void KeyedTextPanel::Start()
{
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    // The variables are read once, so the flow has to set both before this panel starts; later
    // changes do not reach the labels.
    Write(titleText, texts->Get(TextVariable(kTitleKeyVariable)));
    Write(bodyText, texts->Get(TextVariable(kBodyKeyVariable)));
}

// The address is read from the master data at the click, so it follows the data loaded at that
// time.
void SecondLinkButton::Open() { ZE::Application::OpenURL(Data()->GetGeneralSettings()->secondLink); }
} // namespace Game

VANTIX_DEFINE(Game::ConsoleButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConsoleButton", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ConsoleLogView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConsoleLogView", Vantix::kTypePublic)
{
    VANTIX_METHOD(ConsoleLogChanged);
}
VANTIX_DEFINE(Game::StackPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "StackPanel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PanelSlot, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PanelSlot", Vantix::kTypePublic)
{
    VANTIX_METHOD(Present);
    VANTIX_METHOD(RefreshCurrent);
}
VANTIX_DEFINE(Game::DecimalValueLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DecimalValueLabel", Vantix::kTypePublic)
{
    VANTIX_METHOD(SetValue);
}
VANTIX_DEFINE(Game::SecondMarkerComponent, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SecondMarkerComponent", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::EmptyHandlerComponent, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "EmptyHandlerComponent", Vantix::kTypePublic)
{
    VANTIX_METHOD(Handle);
}
VANTIX_DEFINE(Game::BlockedHider, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BlockedHider", Vantix::kTypePublic)
{
    VANTIX_METHOD(HideSelf);
}
VANTIX_DEFINE(Game::DelayedAnimatorTrigger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DelayedAnimatorTrigger", Vantix::kTypePublic)
{
    // The delayed calls reach this method by its name in a string, so it has to be registered here
    // and renamed together with that string.
    VANTIX_METHOD(Fire);
}
VANTIX_DEFINE(Game::PanelSlotForwarder, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PanelSlotForwarder", Vantix::kTypePublic)
{
    VANTIX_METHOD(Present);
    VANTIX_METHOD(RefreshAndHide);
}
VANTIX_DEFINE(Game::SecondPanelSlotForwarder, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SecondPanelSlotForwarder", Vantix::kTypePublic)
{
    VANTIX_METHOD(Present);
    VANTIX_METHOD(RefreshAndHide);
}
VANTIX_DEFINE(Game::PlaceholderCleaner, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PlaceholderCleaner", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::KeyedTextPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "KeyedTextPanel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SecondLinkButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SecondLinkButton", Vantix::kTypePublic)
{
    VANTIX_METHOD(Open);
}
