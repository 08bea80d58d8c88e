/*
 * Drives two popups from the state that the game services hold. The purchase panel rebuilds its
 * texts once after each enable, and a successful buy pays, raises the bonus, sets flow variables
 * and leaves in a single call. The prestige panel compares the reward every frame, and its buttons
 * merely start an animation: PerformPrestige and Leave do the real work when that animation ends.
 * Both panels leave through flow triggers, and both remember the last value shown so that
 * unchanged texts are not rebuilt.
 */
#include "Game/UI/Popups/PurchasePanels.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/BoostDisplays.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Popups/PopupAnimation.h"

namespace Game
{
using Vantix::BigInteger;
using Vantix::Ref;
using Vantix::Str;

namespace
{
Ref<BoostSettings> Boosts() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetBoostSettings(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
} // namespace

// ---- MultiplierPurchasePanel ----

void MultiplierPurchasePanel::Start()
{
    HudUtil::SetText(priceText, Texts()->GetWithReplacements(
                                    Str(kPriceKey), HudUtil::Pair(HudNames::kValueToken, Localization::FormatFixedLong(Boosts()->multiplierPrice, 0))));
}

void MultiplierPurchasePanel::Update()
{
    // OnEnable sets the flag, so the work happens once per showing, in the first Update after it.
    if (!refreshPending)
        return;
    Refresh();
    refreshPending = false;
}

void MultiplierPurchasePanel::Refresh()
{
    const double m = GameServices::Get()->GetBoosts()->GetBoostMultiplier();
    if (m == lastShownMultiplier)
        return;
    lastShownMultiplier = m;
    // The preview adds one step to the current multiplier: with 4 now and a bonusStep of 2, the
    // texts get 4 and 6.
    const double next = m + static_cast<double>(Boosts()->bonusStep);
    HudUtil::SetText(currentText, Texts()->GetWithReplacements(Str(kMultiplierKey), HudUtil::Pair(HudNames::kValueToken, Localization::FormatFixedDouble(0, m))));
    HudUtil::SetText(nextText, Texts()->GetWithReplacements(Str(kMultiplierKey), HudUtil::Pair(HudNames::kValueToken, Localization::FormatFixedDouble(0, next))));
}

void MultiplierPurchasePanel::OnClose()
{
    HudUtil::Flow()->SetVariableBool(Str(HudNames::kBoostAttentionVariable), true);
    SoundEffectPlayer::Play(Str(HudNames::kCloseSound));
    HudUtil::Flow()->TriggerTransition(Str(kLeaveTrigger));
}

void MultiplierPurchasePanel::OnBuy()
{
    Ref<GameServices> services = GameServices::Get();
    const BigInteger premium = services->GetPremiumCurrency();
    const BigInteger price(Boosts()->multiplierPrice);
    // A balance equal to the price is enough: 50 against a price of 50 buys and leaves 0. A
    // refusal plays its sound and keeps the panel open with nothing changed.
    if (premium < price)
    {
        SoundEffectPlayer::Play(Str(kRefusalSound));
        return;
    }
    services->SetPremiumCurrency(premium - price);
    services->GetBoosts()->IncreaseBoostBonus();
    SoundEffectPlayer::Play(Str(kPurchaseSound));
    Ref<FlowController> flow = HudUtil::Flow();
    flow->SetVariableBool(Str(HudNames::kBoostAttentionVariable), true);
    flow->SetVariableBool(Str(HudNames::kBoostAnimationVariable), true);
    if (services->GetBoosts()->IsBoostActive())
        flow->SetVariableBool(Str(BoostMeter::kCelebrationVariable), true);
    flow->TriggerTransition(Str(kLeaveTrigger));
}

// ---- PrestigeConfirmPanel ----

void PrestigeConfirmPanel::Start() { prestige = GameServices::Get()->GetPrestige(); }

void PrestigeConfirmPanel::Update()
{
    if (prestige.Get() == nullptr)
        return;
    const BigInteger reward = prestige->GetBonus();
    // Runs each frame because the bonus may change while the panel is open; formatting is done
    // just for a new value.
    if (reward == lastShownReward)
        return;
    HudUtil::SetText(rewardText, Texts()->GetWithReplacements(
                                     Str(kRewardKey), HudUtil::Pair(HudNames::kValueToken, Texts()->FormatBigNumber(reward, true, 0, 7, 3))));
    lastShownReward = reward;
}

// Shares the pressed latch with OnCancel, so a confirm can't be followed by a cancel during the
// animation. The HUD is blocked here, before the animation, and not in PerformPrestige, so it is
// already blocked while the animation plays.
void PrestigeConfirmPanel::OnConfirm()
{
    if (pressed)
        return;
    pressed = true;
    HudUtil::Flow()->SetCondition(Str(HudNames::kHudBlockedCondition), true);
    SoundEffectPlayer::Play(Str(kConfirmSound));
    PopupAnimation::Play(this, animator, kConfirmAnimatorTrigger, PopupNames::kPrestigeConfirmedEvent);
}

void PrestigeConfirmPanel::PerformPrestige() { GameServices::Get()->GetPrestige()->Perform(); }

void PrestigeConfirmPanel::OnCancel()
{
    if (pressed)
        return;
    pressed = true;
    PopupAnimation::Play(this, animator, kCloseName, PopupNames::kPrestigeLeftEvent);
    SoundEffectPlayer::Play(Str(HudNames::kCloseSound));
}

// OnCancel hands this same name to the animator; here it goes to the flow, so a rename has to
// cover both.
void PrestigeConfirmPanel::Leave() { HudUtil::Flow()->TriggerTransition(Str(kCloseName)); }
} // namespace Game

VANTIX_DEFINE(Game::MultiplierPurchasePanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "MultiplierPurchasePanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(RefreshNow);
    VANTIX_METHOD(OnClose);
    VANTIX_METHOD(OnBuy);
}
VANTIX_DEFINE(Game::PrestigeConfirmPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PrestigeConfirmPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnConfirm);
    VANTIX_METHOD(PerformPrestige);
    VANTIX_METHOD(OnCancel);
    VANTIX_METHOD(Leave);
    VANTIX_METHOD(OnBack);
}
