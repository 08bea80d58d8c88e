/*
 * Presents earnings made while the player was away and lets them be collected or doubled. Start
 * takes the amounts from the flow, or closes the popup at once when they are missing. The cash is
 * already credited by then, so Collect only plays the arrival, while DoubleEarnings really adds
 * the amount once more. The amount taken in Start serves both, and the collected and doubled flags
 * keep each from running twice in a row.
 */
#include "Game/UI/Popups/OfflineEarningsPopup.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Popups/PopupAnimation.h"
#include "Game/UI/Popups/RewardedAdScreen.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Vantix::StringRef AmountLine(const char* key, const BigInteger& amount)
{
    return Texts()->GetWithReplacements(Str(key), HudUtil::Pair(HudNames::kValueToken, Texts()->FormatMoney(amount, 7, 2, 3)));
}
// Bus messages carry object references, so the number is boxed first.
Ref<System::Object> Boxed(const BigInteger& v) { return Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(v))); }
} // namespace

void OfflineEarningsPopup::Start()
{
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    bus->AddListener(get_gameObject());
    // The undoubled state: offer and both buttons shown, everything about doubling hidden.
    // DoubleEarnings turns each of these round.
    HudUtil::SetActive(offerObject, true);
    HudUtil::SetActive(watchAdObject, true);
    HudUtil::SetActive(collectObject, true);
    HudUtil::SetActive(doubledObject, false);
    if (HudUtil::Alive(doubledNote))
        HudUtil::SetActive(doubledNote->get_gameObject(), false);

    Ref<FlowController> flow = HudUtil::Flow();
    // Both are tested before either is taken, so a lone variable stays in the flow.
    if (flow->HasVariable(Str(kEarnedVariable)) && flow->HasVariable(Str(kCashBeforeVariable)))
    {
        // The away time may be missing; the amount and the cash before may not.
        if (flow->HasVariable(Str(kAwayTimeVariable)))
        {
            const int64_t away = flow->TakeVariableLong(Str(kAwayTimeVariable));
            // Milliseconds to seconds: 90000 becomes 90.
            HudUtil::SetText(awayText, Localization::FormatDuration(3, static_cast<float>(away) * 0.001f));
        }
        // Marks the earnings as waiting to be collected; Collect removes the mark.
        flow->SetVariableBool(Str(kPendingVariable), true);
        amount = flow->TakeVariableBigInt(Str(kEarnedVariable));
        const BigInteger before = flow->TakeVariableBigInt(Str(kCashBeforeVariable));
        // Listeners receive the cash as it was before the earnings, not the present sum.
        bus->Broadcast(Str(kPreviousCashMessage), Boxed(before));
        HudUtil::SetText(titleText, AmountLine(kTitleKey, amount));
        HudUtil::SetText(amountText, AmountLine(kAmountKey, amount));
        // The sound waits for Update, which plays it once nothing blocks the popup.
        openSoundPending = true;
        return;
    }
    // There is nothing to collect, so a leftover mark is removed before closing.
    if (flow->HasVariable(Str(kPendingVariable)))
        flow->TakeVariable(Str(kPendingVariable));
    Close();
}

void OfflineEarningsPopup::Update()
{
    const bool blocked = HudUtil::Flow()->GetCondition(Str(HudNames::kBlockingCondition));
    // The animator should be enabled exactly when not blocked, so equal values mean it must be
    // switched. While blocked it stands still, and the opening animation continues afterwards.
    if (HudUtil::Alive(popupAnimator) && popupAnimator->get_enabled() == blocked)
        popupAnimator->set_enabled(!blocked);
    if (!blocked && openSoundPending)
    {
        openSoundPending = false;
        SoundEffectPlayer::Play(Str(kOpenSound));
    }
}

// Works once per popup object, since nothing here resets the flag. The close event is handed to
// the animation, so the popup stays up while it plays.
void OfflineEarningsPopup::Collect()
{
    if (collected)
        return;
    collected = true;
    PopupAnimation::Play(this, popupAnimator, kCollectAnimatorTrigger, PopupNames::kOfflineClosedEvent);
    Ref<FlowController> flow = HudUtil::Flow();
    if (flow->HasVariable(Str(kPendingVariable)))
        flow->TakeVariableBool(Str(kPendingVariable));
    SoundEffectPlayer::Play(Str(kCollectSound));
    // The cash was credited by the catch-up: the fly only shows it arriving.
    RewardFlyRequest request;
    // Without a live source the request keeps its default start position.
    if (HudUtil::Alive(flySource))
        request.startPosition = flySource->get_transform()->get_position();
    request.amount = amount;
    request.kind = kRewardKind;
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(KitNames::kRewardFlyMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))));
}

void OfflineEarningsPopup::WatchAd()
{
    // Lets the next call to DoubleEarnings through. Opening the ad screen grants nothing by
    // itself.
    doubled = false;
    SoundEffectPlayer::Play(Str(kWatchAdSound));
    RewardedAdScreen::OpenAdScreen(Str(kAdSource));
}

void OfflineEarningsPopup::DoubleEarnings()
{
    if (doubled)
        return;
    doubled = true;
    HudUtil::SetActive(offerObject, false);
    HudUtil::SetActive(doubledObject, true);
    HudUtil::SetActive(watchAdObject, false);
    HudUtil::SetActive(collectObject, false);
    if (HudUtil::Alive(doubledNote))
        HudUtil::SetActive(doubledNote->get_gameObject(), true);
    // The line shows the whole doubled sum, but the cash grows by the amount only: for 500 earned
    // it reads 1000 and adds 500, as the first 500 were credited before.
    HudUtil::SetText(amountText, AmountLine(kDoubledKey, amount * BigInteger(int64_t{2})));
    HudUtil::SetText(doubledCaption, Texts()->Get(Str(kDoubledCaptionKey)));
    HudUtil::SetText(doubledNote, Texts()->Get(Str(kDoubledNoteKey)));
    Ref<GameServices> services = GameServices::Get();
    services->SetCash(services->GetCash() + amount);
}

// Listeners hear that the popup has finished before the flow leaves its screen.
void OfflineEarningsPopup::Close()
{
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kFinishedMessage));
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
}
} // namespace Game

VANTIX_DEFINE(Game::OfflineEarningsPopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "OfflineEarningsPopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(Collect);
    VANTIX_METHOD(WatchAd);
    VANTIX_METHOD(OnAdWatched);
    VANTIX_METHOD(OnAdFirstButton);
    VANTIX_METHOD(OnAdSecondButton);
    VANTIX_METHOD(OnAdNotWatched);
    VANTIX_METHOD(CloseNow);
}
