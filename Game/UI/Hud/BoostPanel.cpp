/*
 * Polls the boost, tutorial and advertisement state and mirrors it into the HUD, keeping the last
 * shown values so that text is not rebuilt without need. BoostPanel::Update first handles pending
 * flags, which may run a full Refresh, and then the per-frame display; BoostSummary has its own
 * one-second timer but is also refreshed by the panel. A boost request travels through a flow
 * variable: RequestBoost sets it and GrantRequestedBoost acts only if it exists, called at once
 * for the tutorial's free reward or later from OnAdWatched. The flow also carries one-shot
 * attention and animation flags, which the panel clears after reading.
 */
#include "Game/UI/Hud/BoostPanel.h"

#include <cmath>
#include <limits>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Components/BoostTimeMeter.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/MessageDialog.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
Ref<BoostFacade> Boosts() { return GameServices::Get()->GetBoosts(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<TutorialFacade> Tutorial() { return GameServices::Get()->GetTutorial(); }
// Without a console the override counts as off.
bool AdOverride()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return console.Get() != nullptr && console->GetAdOverride();
}
// Throws when no live registry exists, so callers use the result unchecked. Methods that register
// activity first therefore stop before they change anything else.
Ref<SystemRegistry> Registry()
{
    Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull();
    if (!HudUtil::Alive(registry))
        Vantix::Throw<System::NullReferenceException>("the scene has no system registry");
    return registry;
}
void Trigger(const Ref<ZavelEngine::Animator>& animator, const char* name)
{
    if (HudUtil::Alive(animator))
        animator->SetTrigger(Str(name));
}
} // namespace

// ---- BoostSummary ----

void BoostSummary::Update()
{
    // The deadline starts at -1, so the first frame refreshes at once; a direct Refresh call also
    // moves it a second ahead.
    if (GameClock::NowMilliseconds() >= nextRefreshTime)
        Refresh();
}

StringRef BoostSummary::FormatValue(double value)
{
    const double largest = std::numeric_limits<double>::max();
    // Infinity becomes the largest double, which is whole and so takes the short format below.
    if (value > largest)
        value = largest;
    if (value == std::floor(value))
        return Texts()->FormatShortDouble(false, 0, 7, false, value);
    // A fraction keeps two decimals, without trailing zeros (1.5, not 1.50).
    StringRef text = Localization::FormatFixedDouble(2, value);
    std::string s = text->ToUTF8();
    // Only zeros after a point may be trimmed: without this test 100 would end as 1.
    if (s.find('.') != std::string::npos)
    {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        // 2.001 is formatted as 2.00, loses its zeros, then its bare point, and ends as 2.
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return Str(s.c_str());
}

// Folds the entries into the total in list order, which matters because additions and
// multiplications mix: from 1, a kind-0 entry of 2 followed by a kind-1 entry of 3 gives 5, while
// the reverse order gives 8. Kinds 4 and 6 are summed for their own labels and do not enter the
// total. With no entries the total is 1 and both sums show the zero text.
void BoostSummary::Refresh()
{
    const int64_t now = GameClock::NowMilliseconds();
    nextRefreshTime = now + GameClock::SecondsToMilliseconds(1.0f);
    double total = 1.0, sum4 = 0.0, sum6 = 0.0;
    int64_t end4 = 0;
    for (Ref<IncomeBreakdownEntry> e : *Boosts()->GetIncomeBreakdown(now, GameServices::Get()->GetCurrentLocationId()))
    {
        switch (e->kind)
        {
        case 0: total *= e->value; break;
        case 1: total += e->value; break;
        case 5: total *= e->value; break; // the running advertisement boost multiplies all income
        case 4:
            sum4 += e->value;
            // Several kind-4 values add up, but the countdown follows the last entry listed.
            end4 = e->endTime;
            break;
        case 6: sum6 += e->value; break;
        default: break; // other kinds are not in the table
        }
    }
    // The stored value moves only on a write, so slow drift adds up until it passes the tolerance
    // and shows. The initial -1 makes a first value of 0 count as a change.
    auto show = [](double& last, double value, const Ref<ZavelEngine::UI::Text>& text) {
        if (std::fabs(last - value) <= 1e-5)
            return;
        last = value;
        HudUtil::SetText(text, value > 0 ? System::String::Concat(Str(kMultiplierPrefix).Get(), FormatValue(value).Get()) : Texts()->Get(Str(kZeroKey)));
    };
    show(lastTotal, total, totalText);
    show(lastSum6, sum6, kind6Text);
    show(lastSum4, sum4, kind4Text);
    // Without a kind-4 entry the end time is 0 and the difference negative; clamping to 0 keeps it
    // equal from one refresh to the next, so the text is set once.
    int64_t countdown = end4 - now;
    if (countdown < 1)
        countdown = 0;
    if (countdown != lastCountdown)
    {
        lastCountdown = countdown;
        // Nothing that ends says so, as the other cells do: an empty cell under its caption reads
        // as a fault.
        HudUtil::SetText(countdownText, countdown < 1 ? Texts()->Get(Str(kZeroKey))
                                                      : Localization::FormatDuration(2, static_cast<float>(countdown) / 1000.0f));
    }
}

// ---- BoostPanel ----

bool BoostPanel::IsAdvertisementAvailable()
{
    // Charges are not considered here; RequestBoost tests them itself before it looks at these
    // same three sources.
    return SystemRegistry::IsFeatureComponentActive() || Tutorial()->HasFreeReward() || AdOverride();
}

// The click handler captures nothing, since RequestBoost is static and keeps its state in the
// flow, not in the panel.
void BoostPanel::Start()
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
    // The tinted button is the boost button.
    if (HudUtil::Alive(buttonTint) && HudUtil::Alive(buttonTint->target))
        if (Ref<ZavelEngine::UI::Button> button = buttonTint->target.TryAs<ZavelEngine::UI::Button>(); button.Get() != nullptr)
            button->GetClickEvent()->AddListener(System::Delegate<void()>::From([]() { RequestBoost(); }));
    Refresh();
}

void BoostPanel::Update()
{
    // Flags come first so that a pending Refresh is done before this frame's display values are
    // written.
    UpdateFlags();
    UpdateDisplay();
}

void BoostPanel::Refresh()
{
    Registry()->RegisterActivity(false);
    // Forced because the stored state starts as false: an unavailable advertisement would
    // otherwise look unchanged and not reach the label and tints.
    RefreshAdvertisementState(true);
    pulseArmed = true;
    if (HudUtil::Alive(expandAnimator))
    {
        expandAnimator->SetBool(Str(kExpandedParameter), expanded);
        if (expanded)
            expandAnimator->SetTrigger(Str(kExpandedTrigger));
    }
    Ref<FlowController> flow = HudUtil::Flow();
    if (flow->HasVariable(Str(HudNames::kBoostAttentionVariable)) && flow->GetVariableBool(Str(HudNames::kBoostAttentionVariable)))
    {
        // Cleared at once so that the attention animation plays once per request.
        flow->SetVariableBool(Str(HudNames::kBoostAttentionVariable), false);
        Trigger(attentionAnimator, kAttentionTrigger);
    }
    if (HudUtil::Alive(summary))
        summary->Refresh();
    // The object is only switched on here; nothing in this class hides it again.
    if (tutorialStepId.Get() != nullptr && GameServices::Get()->GetTutorial()->IsStepCompleted(tutorialStepId))
        HudUtil::SetActive(tutorialObject, true);
}

// Acts on a change of state unless forced, so the call made every frame does not keep triggering
// the button animation.
void BoostPanel::RefreshAdvertisementState(bool forced)
{
    const bool available = IsAdvertisementAvailable();
    if (available == lastAdvertisementState && !forced)
        return;
    HudUtil::SetText(buttonLabel, Texts()->Get(Str(available ? kAvailableCaptionKey : kUnavailableCaptionKey)));
    HudUtil::SetActive(noAdvertisementObject, !available);
    if (HudUtil::Alive(buttonTint))
        buttonTint->SetInteractable(available);
    if (HudUtil::Alive(stateTint))
        stateTint->SetActiveState(!available);
    // An animator that is not initialized gets no trigger. The state is still stored below, so the
    // next trigger comes with a change or a forced call.
    if (HudUtil::Alive(buttonAnimator) && buttonAnimator->get_isInitialized())
        buttonAnimator->SetTrigger(Str(available ? kAvailableTrigger : kUnavailableTrigger));
    lastAdvertisementState = available;
}

void BoostPanel::UpdateFlags()
{
    if (refreshPending)
    {
        // The flag falls only after Refresh returns, so if Refresh throws the request stays
        // pending.
        Refresh();
        refreshPending = false;
    }
    Ref<FlowController> flow = HudUtil::Flow();
    if (flow->HasVariable(Str(HudNames::kBoostAnimationVariable)) && flow->GetVariableBool(Str(HudNames::kBoostAnimationVariable)))
    {
        if (HudUtil::Alive(stateAnimator))
        {
            stateAnimator->SetBool(Str(kRunningParameter), Boosts()->IsBoostActive());
            stateAnimator->SetTrigger(Str(kStateChangedTrigger));
        }
        // Cleared even without a live animator, so an old change is not played later.
        flow->SetVariableBool(Str(HudNames::kBoostAnimationVariable), false);
    }
}

void BoostPanel::UpdateDisplay()
{
    Ref<BoostFacade> boosts = Boosts();
    const float remaining = boosts->GetRemainingSeconds();
    if (remaining != lastRemaining)
    {
        lastRemaining = remaining;
        HudUtil::SetText(timerText, Texts()->GetWithReplacements(Str(kTimerKey), HudUtil::Pair(kDurationToken, Localization::FormatDuration(2, remaining))));
    }
    RefreshAdvertisementState(false);
    const bool running = boosts->IsBoostActive();
    HudUtil::SetActive(idleObject, !running);
    HudUtil::SetActive(runningObject, running);
    Ref<ZavelEngine::Material> material = running ? runningMaterial : idleMaterial;
    // Label B stands for both labels: once it has the right material A is left alone too, and if B
    // is gone neither is changed.
    if (HudUtil::Alive(multiplierLabelB) && multiplierLabelB->GetAssignedMaterial().Get() != material.Get())
    {
        if (HudUtil::Alive(multiplierLabelA))
            multiplierLabelA->SetMaterial(material);
        multiplierLabelB->SetMaterial(material);
    }
    const double m = boosts->GetBoostMultiplier();
    if (m != lastMultiplier)
    {
        lastMultiplier = m;
        HudUtil::SetText(multiplierLabelB, Texts()->GetWithReplacements(Str(kMultiplierKey), HudUtil::Pair(kAmountToken, Localization::FormatFixedDouble(0, m))));
    }
    Ref<BoostTimeMeter> status = ComponentSingleton<BoostTimeMeter>::GetInstanceOrNull();
    if (!HudUtil::Alive(status))
        Vantix::Throw<System::NullReferenceException>("the scene has no boost status");
    const int64_t charges = BoostTimeMeter::RefillCharges();
    // With charges left but the hide condition true, both objects are off.
    HudUtil::SetActive(chargesObject, charges > 0 && !HudUtil::Flow()->GetCondition(Str(kHideChargesCondition)));
    HudUtil::SetActive(noChargesObject, charges <= 0);
}

void BoostPanel::ToggleExpanded()
{
    const bool wasExpanded = expanded;
    expanded = !expanded;
    // The state before the flip picks the sound: collapsing plays the whoosh, expanding the button
    // sound.
    SoundEffectPlayer::Play(Str(wasExpanded ? kCollapseSound : kBoostButtonSound));
    if (HudUtil::Alive(expandAnimator))
        expandAnimator->SetBool(Str(kExpandedParameter), expanded);
}

// Plays at most once per Refresh, which arms it; before the first Refresh it does nothing.
void BoostPanel::Pulse()
{
    if (!pulseArmed)
        return;
    pulseArmed = false;
    Trigger(attentionAnimator, kPulseTrigger);
    SoundEffectPlayer::Play(Str(kCollapseSound));
}

// Tries the free reward before the advertisement, so a player who has one skips the advertisement
// screen. With zero charges it returns first and the free reward is kept.
void BoostPanel::RequestBoost()
{
    if (!HudUtil::Alive(ComponentSingleton<BoostTimeMeter>::GetInstanceOrNull()))
        Vantix::Throw<System::NullReferenceException>("the scene has no boost status");
    if (BoostTimeMeter::RefillCharges() == 0)
        return;
    Ref<FlowController> flow = HudUtil::Flow();
    if (Tutorial()->HasFreeReward())
    {
        Tutorial()->SetFreeReward(false);
        // GrantRequestedBoost does nothing unless this variable exists, so it is set even though
        // the grant follows directly.
        flow->SetVariableBool(Str(kRequestedVariable), true);
        GrantRequestedBoost();
        GameServices::Get()->MarkDirty();
        return;
    }
    if (!SystemRegistry::IsFeatureComponentActive() && !AdOverride())
    {
        MessageDialog::ShowRandomTip();
        return;
    }
    // Set before the screen opens, so the request is already there when OnAdWatched looks for it.
    flow->SetVariableBool(Str(kRequestedVariable), true);
    SoundEffectPlayer::Play(Str(kBoostButtonSound));
    RewardedAdScreen::OpenAdScreen(Str(kAdBoostSource));
}

void BoostPanel::GrantRequestedBoost()
{
    Ref<FlowController> flow = HudUtil::Flow();
    // The variable's presence counts as the request; its value is taken and ignored below.
    if (!flow->HasVariable(Str(kRequestedVariable)))
        return;
    flow->TakeVariableBool(Str(kRequestedVariable));
    Registry()->RegisterActivity(false);
    SoundEffectPlayer::Play(Str(kGrantedSound));
    Boosts()->ActivateDefaultBoost();
}

void BoostPanel::OpenNavigation()
{
    Registry()->RegisterActivity(false);
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kNavigationMessage));
    HudUtil::Flow()->TriggerTransition(Str(kNavigationTrigger));
}

void BoostPanel::ShowAdvertisementNotice()
{
    Registry()->RegisterActivity(false);
    MessageDialog::ShowFixedA();
}
} // namespace Game

VANTIX_DEFINE(Game::BoostSummary, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoostSummary", Vantix::kTypePublic)
{
    VANTIX_METHOD(Refresh);
}
VANTIX_DEFINE(Game::BoostPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoostPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(Refresh);
    VANTIX_METHOD(MarkRefreshPending);
    VANTIX_METHOD(ToggleExpanded);
    VANTIX_METHOD(Pulse);
    VANTIX_METHOD(OnAdWatched);
    VANTIX_METHOD(OnAdNotWatched);
    VANTIX_METHOD(OnAdFirstButton);
    VANTIX_METHOD(OnAdSecondButton);
}
