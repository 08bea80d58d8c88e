/*
 * Drives the HUD's boost displays by polling the boost service and announces a timed boost that
 * has run out. BoostMeter recomputes a target fill about ten times a second and eases the gauge
 * towards it on every update, then settles button and lock from flow state and its own flags.
 * BoostRateLabel chooses a multiplier and hands it to BoostRateText for formatting; its
 * half-second poll broadcasts the end of a boost. BoostMeter's Start has to place the fill and the
 * lock overlay first, since later updates work from changes.
 */
#include "Game/UI/Hud/BoostDisplays.h"

#include <cmath>

#include "Game/Audio/SoundEffects.h"
#include "Game/Components/BoostTimeMeter.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/IncomeModifiers.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine/Math/Mathf.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;

namespace
{
// Fetched at each use and never held, so services made anew are seen. There is no null check: the
// services must exist before these displays run.
Ref<BoostFacade> Boosts() { return GameServices::Get()->GetBoosts(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
void Listen(Ref<ZavelEngine::GameObject> go)
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(go);
}
// Skips the write when the colour is the same, as ColourBy runs on every easing step.
void SetColor(const Ref<ZavelEngine::UI::Graphic>& g, const ZavelEngine::Color& c)
{
    if (HudUtil::Alive(g) && !(g->GetColor() == c))
        g->SetColor(c);
}
} // namespace

// ---- BoostRateText ----

void BoostRateText::Show(double x)
{
    // Both uncapped branches format the floor: 2.7 takes the fixed format as 2, while 150.5 takes
    // the short format as 150. The cap compares the unrounded value, so with 999 a value of 999.5
    // is capped and exactly 999 is not.
    const double w = std::floor(x);
    if (capEnabled && x > capValue)
    {
        StringRef capped = Texts()->FormatShortDouble(false, 0, 4, false, static_cast<double>(capValue));
        const int32_t dot = capped->IndexOf(kSeparator);
        HudUtil::SetText(mainText, dot < 0 ? capped : capped->Substring(0, dot));
        HudUtil::SetText(secondaryText, Str(kCapSuffix));
        return;
    }
    if (x < 100 && w < x)
        HudUtil::SetText(mainText, Localization::FormatFixedDouble(0, w));
    else
        HudUtil::SetText(mainText, Texts()->FormatShortDouble(false, 0, 4, true, w));
    // Removes the suffix that an earlier capped value may have left.
    HudUtil::SetText(secondaryText, System::String::Empty());
}

// ---- BoostRateLabel ----

void BoostRateLabel::Start()
{
    Listen(get_gameObject());
    Refresh();
}

void BoostRateLabel::Refresh()
{
    double value;
    // With no boost running the label falls back to 1, unless alwaysShow asks for the service's
    // multiplier regardless.
    if (boostMultiplierMode)
        value = !Boosts()->IsBoostActive() && !alwaysShow ? 1.0 : Boosts()->GetBoostMultiplier();
    else
    {
        StringRef location = GameServices::Get()->GetCurrentLocationId();
        value = Boosts()->GetEntryIncomeMultiplier(location, GameClock::NowMilliseconds(), false, 1.0, 0.0);
    }
    SetValue(value);
}

void BoostRateLabel::SetValue(double value)
{
    // lastShown starts at -1, so a first multiplier of 1 gets through. A skipped value does not
    // move lastShown, so small drifts add up until they pass the tolerance and are shown.
    if (std::fabs(value - lastShown) <= 1e-5)
        return;
    lastShown = value;
    if (HudUtil::Alive(display))
        display->Show(value);
}

void BoostRateLabel::Update()
{
    if (refreshPending)
    {
        // Cleared before the refresh, so a request made during it survives to the next update.
        // Several requests between two updates cost one refresh.
        refreshPending = false;
        Refresh();
    }
    const int64_t now = GameClock::NowMilliseconds();
    currentPollTime = now;
    if (now < nextPollTime)
        return;
    if (BoostEndedSincePreviousPoll())
    {
        // The label is brought up to date before the listeners hear of the end.
        Refresh();
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(kBoostEndedMessage));
    }
    // The next window starts where this one stopped, leaving no gap. With polls at 10000 and
    // 10500, an end at 10320 is found by the second. The first window opens at 0, so an entry that
    // ended earlier and is still listed counts too.
    previousPollTime = currentPollTime;
    nextPollTime = now + GameClock::SecondsToMilliseconds(0.5f);
}

// Looks at the global entries, then at those of the current location's group; without a location
// or group the global ones decide alone. An ended entry must still be in its list to be noticed,
// and several ends in one window give a single true.
bool BoostRateLabel::BoostEndedSincePreviousPoll()
{
    auto ended = [this](Vantix::ListRef<Ref<IncomeModifier>> list) {
        if (list.Get() == nullptr)
            return false;
        for (Ref<IncomeModifier> m : *list)
        {
            // Only timed boost entries count, not kinds derived from them.
            if (m.Get() == nullptr || m->GetClass() != Vantix::ClassOf<TimedIncomeModifier>())
                continue;
            lastEndTime = m.As<TimedIncomeModifier>()->GetEndTime();
            if (previousPollTime <= lastEndTime && lastEndTime <= currentPollTime)
                return true;
        }
        return false;
    };
    if (ended(Boosts()->GetGlobalModifiers()))
        return true;
    StringRef group;
    StringRef location = GameServices::Get()->GetCurrentLocationId();
    if (location.Get() != nullptr && Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->TryGetGroup(location, group))
        return ended(Boosts()->GetGroupModifiers(group));
    return false;
}

// ---- BoostTimeLabel ----

void BoostTimeLabel::Update()
{
    const bool running = Boosts()->IsBoostActive();
    // The text is set before the label is switched on, so it does not appear with the time of an
    // earlier boost.
    if (running)
        HudUtil::SetText(timeText, Localization::FormatDuration(0, Boosts()->GetRemainingSeconds()));
    HudUtil::SetActive(extraObject, running);
    if (HudUtil::Alive(timeText))
        HudUtil::SetActive(timeText->get_gameObject(), running);
}

// ---- BoostMeter ----

void BoostMeter::Start()
{
    Listen(get_gameObject());
    if (HudUtil::Alive(fillImage))
        fillImage->SetFillAmount(emptyFill);
    targetFill = emptyFill;
    Ref<GameServices> services = GameServices::Get();
    const int32_t unlockSessions = Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings()->boostUnlockSessions;
    // Decided once here, so progress made later does not lift the lock until Start runs again.
    // With a setting of 3, a launch count of 3 is enough.
    unlockedByProgress = services->GetTutorial()->GetSecondaryFlag() || services->GetState()->launchCount >= Vantix::BigInteger(int64_t{unlockSessions});
    // Forced because remainingIsZero starts false: with boost time left nothing would seem
    // changed, and neither label nor hint would be set.
    RecomputeTarget(true);
    if (HudUtil::Alive(fillImage))
    {
        // Placed directly instead of eased, so the gauge opens at its proper level.
        fillImage->SetFillAmount(targetFill);
        ColourBy(fillImage->GetFillAmount());
    }
    // Matches locked, which starts false. UpdateLock acts on changes alone, so screen and flag
    // must agree before RefreshState runs below.
    HudUtil::SetActive(lockOverlay, false);
    if (HudUtil::Alive(particleSwitch))
    {
        HudUtil::SetActive(particleSwitch->get_gameObject(), true);
        particleSwitch->SetEmissionEnabled(false);
    }
    RefreshState();
}

void BoostMeter::Update()
{
    const int64_t now = GameClock::NowMilliseconds();
    if (now >= nextPollTime)
    {
        RecomputeTarget(false);
        nextPollTime = now + GameClock::SecondsToMilliseconds(0.1f);
    }
    RefreshState();
}

void BoostMeter::RecomputeTarget(bool forced)
{
    Ref<BoostTimeMeter> status = ComponentSingleton<BoostTimeMeter>::GetInstanceOrNull();
    const float f = HudUtil::Alive(status) ? status->GetDayFraction() : 0.0f;
    // Maps the day fraction onto the fill range: with emptyFill 0.1, fullFill 0.9 and half a day
    // left, 0.1 + 0.5 * 0.8 = 0.5. A missing time meter counts as no time left.
    targetFill = emptyFill + f * (fullFill - emptyFill);
    const bool zero = ZavelEngine::Mathf::Approximately(f, 0.0f);
    if (zero != remainingIsZero || forced)
        ShowRateOrHint(!zero);
    remainingIsZero = zero;
}

void BoostMeter::ShowRateOrHint(bool boostLeft)
{
    if (boostLeft)
    {
        if (HudUtil::Alive(rateLabel))
            HudUtil::SetActive(rateLabel->get_gameObject(), true);
        HudUtil::SetActive(idleHint, false);
        // Refreshed at once, so the label returns with the present multiplier and not the one from
        // before it was hidden.
        if (HudUtil::Alive(rateLabel))
            rateLabel->Refresh();
    }
    else
    {
        HudUtil::SetActive(idleHint, true);
        if (HudUtil::Alive(rateLabel))
            HudUtil::SetActive(rateLabel->get_gameObject(), false);
    }
}

// Every call moves the gauge by one easing step, including the extra call from SetForcedLock. The
// flow must exist, as it is used unchecked.
void BoostMeter::RefreshState()
{
    Ref<FlowController> flow = HudUtil::Flow();
    if (HudUtil::Alive(particleSwitch))
    {
        // The meter runs only in a loaded scene; away from a location nothing emits.
        const bool bonusOn = LocationTravel::IsInLocation() &&
                             trackedWorldObject.Get() != nullptr && trackedWorldObject->IsBonusActive();
        particleSwitch->SetEmissionEnabled(bonusOn);
    }
    if (flow->HasVariable(Str(kCelebrationVariable)) && flow->GetVariableBool(Str(kCelebrationVariable)))
    {
        if (HudUtil::Alive(celebrationAnimator))
            celebrationAnimator->SetTrigger(Str(kCelebrationTrigger));
        // Reset even when there is no animator, so one setting of the variable gives at most one
        // celebration.
        flow->SetVariableBool(Str(kCelebrationVariable), false);
    }
    UpdateFill();
    // The blocked condition outranks the popup variable, and a flow that lacks the variable counts
    // as having no popup open.
    bool open = true;
    if (flow->GetCondition(Str(HudNames::kHudBlockedCondition)))
        open = false;
    else if (flow->HasVariable(Str(HudNames::kPopupOpenVariable)))
        open = !flow->GetVariableBool(Str(HudNames::kPopupOpenVariable));
    const bool interactable = !flow->GetCondition(Str(kButtonBlockedCondition)) && buttonAllowed && open;
    if (HudUtil::Alive(boostButton) && boostButton->GetInteractable() != interactable)
        boostButton->SetInteractable(interactable);
    // Runs after UpdateFill, which may have set the glow by the old lock state; on a change the
    // glow is set again within the same call.
    UpdateLock();
}

void BoostMeter::UpdateFill()
{
    // A pause freezes gauge, glow and idle animation; button, lock and particles carry on.
    if (paused || !HudUtil::Alive(fillImage))
        return;
    const bool active = Boosts()->IsBoostActive();
    // The glow belongs to an unlocked meter: shown each frame by the boost alone, it would light
    // up over the lock overlay the frame after the lock hid it.
    if (HudUtil::Alive(glowGraphic))
        HudUtil::SetActive(glowGraphic->get_gameObject(), active && !locked);
    // The parameter is the opposite of active, so equality means it is out of date.
    if (HudUtil::Alive(boostAnimator) && boostAnimator->get_isInitialized() && boostAnimator->GetBool(Str(kIdleParameter)) == active)
        boostAnimator->SetBool(Str(kIdleParameter), !active);
    const float fill = fillImage->GetFillAmount();
    // Each step covers a share of the remaining distance, so the gauge slows as it nears the
    // target: from 0.2 to 1 with a divisor of 16 the first step is 0.05. A full sweep starts at
    // 0.0625, so the default maximumStep matters only for divisors below 2. The divisor must not
    // be 0.
    float step = (targetFill - fill) / stepDivisor;
    step = step < -maximumStep ? -maximumStep : (step > maximumStep ? maximumStep : step);
    if (!ZavelEngine::Mathf::Approximately(step, 0.0f) && !ZavelEngine::Mathf::Approximately(fill + step, fill))
    {
        fillImage->SetFillAmount(fill + step);
        // Coloured by the target, so the colour changes at the start of a move and does not pass
        // through the bands on the way.
        ColourBy(targetFill);
    }
    // Without a boost the gauge drops to 0 at once, whatever the easing has just written.
    if (!active && fillImage->GetFillAmount() != 0.0f)
        fillImage->SetFillAmount(0.0f);
}

void BoostMeter::UpdateLock()
{
    Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull();
    if (!HudUtil::Alive(registry))
        return;
    // A pending free reward of the tutorial pays a boost as a watched advertisement would.
    const bool available = SystemRegistry::IsFeatureComponentActive() || GameServices::Get()->GetTutorial()->HasFreeReward();
    // Any one of the three reasons locks the meter, so lifting a forced lock does not open it
    // while another holds. The objects below are switched only when the result changes.
    const bool nowLocked = !unlockedByProgress || forcedLock || !available;
    if (nowLocked == locked)
        return;
    locked = nowLocked;
    HudUtil::SetActive(lockOverlay, locked);
    HudUtil::SetActive(unlockedObject1, !locked);
    HudUtil::SetActive(unlockedObject2, !locked);
    HudUtil::SetActive(unlockedObject3, !locked);
    if (HudUtil::Alive(glowGraphic))
        HudUtil::SetActive(glowGraphic->get_gameObject(), !locked && Boosts()->IsBoostActive());
}

// With the default thresholds 0.2 is low, 0.3 is middle and 0.455 is already high. The glow has
// two colours, so the middle band shares the low one.
void BoostMeter::ColourBy(float x)
{
    if (x < lowThreshold)
    {
        SetColor(fillColorGraphic, lowColor);
        SetColor(glowGraphic, glowLowColor);
    }
    else if (x >= highThreshold)
    {
        SetColor(fillColorGraphic, highColor);
        SetColor(glowGraphic, glowHighColor);
    }
    else
    {
        SetColor(fillColorGraphic, middleColor);
        SetColor(glowGraphic, glowLowColor);
    }
}

void BoostMeter::OnBoostButton()
{
    // Tested afresh, because the button's interactable state dates from the last RefreshState.
    if (!buttonAllowed || HudUtil::Flow()->GetCondition(Str(kButtonBlockedCondition)))
        return;
    SoundEffectPlayer::Play(Str(HudNames::kButtonSound));
    HudUtil::Flow()->TriggerTransition(Str(kOpenBoostTrigger));
}

void BoostMeter::OnBoostStarted()
{
    if (HudUtil::Alive(celebrationAnimator))
        celebrationAnimator->SetTrigger(Str(kCelebrationTrigger));
    if (HudUtil::Alive(boostAnimator))
    {
        // Cleared before the trigger is set, without waiting for the next UpdateFill to do it.
        boostAnimator->SetBool(Str(kIdleParameter), false);
        boostAnimator->SetTrigger(Str(kStartTrigger));
    }
}

void BoostMeter::SetForcedLock(bool value)
{
    forcedLock = value;
    RefreshState();
}

void BoostMeter::SetButtonAllowed(bool value)
{
    buttonAllowed = value;
    // Takes effect at once, but the next RefreshState disables the button again if the flow blocks
    // it or a popup is open.
    if (HudUtil::Alive(boostButton))
        boostButton->SetInteractable(value);
}

void BoostMeter::SetTrackedWorldObject(Ref<System::Object> worldObject)
{
    // Null ends the tracking, and the next RefreshState then stops the particles.
    trackedWorldObject = worldObject.Get() != nullptr ? worldObject.As<IWorldBonusObject>() : nullptr;
}
} // namespace Game

VANTIX_DEFINE_INTERFACE(Game::IWorldBonusObject, "Assembly-CSharp.dll", "Game", "IWorldBonusObject") {}
VANTIX_DEFINE(Game::BoostRateText, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoostRateText", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BoostRateLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoostRateLabel", Vantix::kTypePublic)
{
    VANTIX_METHOD(MarkRefreshPending);
    VANTIX_METHOD(OnBoostChanged);
    VANTIX_METHOD(OnItemBoostChanged);
    VANTIX_METHOD(OnModifiersChanged);
    VANTIX_METHOD(OnBoostBonusChanged);
}
VANTIX_DEFINE(Game::BoostTimeLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoostTimeLabel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BoostMeter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoostMeter", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnBoostButton);
    VANTIX_METHOD(OnBoostStarted);
    // The method is empty: the meter learns of boost changes by polling in Update.
    VANTIX_METHOD(OnBoostChanged);
    VANTIX_METHOD(SetForcedLock);
    VANTIX_METHOD(SetButtonAllowed);
    VANTIX_METHOD(Pause);
    VANTIX_METHOD(Resume);
    // kTrackMessage holds this method's name as text, so the two must be renamed together.
    VANTIX_METHOD(SetTrackedWorldObject);
}
