/*
 * Shows the prestige state read from the prestige facade and hands a tap on the button to the flow
 * controller. Start takes the facade, turns the four colours into hex text and draws once; Update
 * then compares the availability while ThrottledRefresh renews the texts by the game clock. Both
 * paths go through RefreshButton, which keeps the button, its tint and the reward text on the same
 * availability. OnDisable unloads the textures of the listed images.
 */
#include "Game/UI/Screens/PrestigeScreen.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/Toasts.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

namespace Game
{
namespace SN = ScreenNames;
namespace ZE = ZavelEngine;
using Vantix::BigInteger;
using Vantix::Str;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }

void SetText(Ref<TextKit::KitUiText> t, StringRef text)
{
    // Comparing first spares the text component an assignment on refreshes that change nothing.
    if (!System::String::Equals(t->get_text().Get(), text.Get()))
        t->SetText(text);
}

// Items alternate between a token and its replacement, such as the value token followed by the
// money text, so their number must be even.
Vantix::ArrayRef<StringRef> Pairs(std::initializer_list<StringRef> items)
{
    Vantix::ArrayRef<StringRef> a = System::Array<StringRef>::New(static_cast<int32_t>(items.size()));
    int32_t i = 0;
    for (const StringRef& s : items)
        (*a)[i++] = s;
    return a;
}
} // namespace

StringRef PrestigeScreen::ColorToHexText(ZE::Color c)
{
    const ZE::Color32 b = c.ToColor32();
    char text[16];
    // Two digits per byte make nine characters, which fit the 16 with the terminator. The default
    // nextColorA (0.6, 0.6, 0.6, 1) has the bytes 153, 153, 153, 255 and gives #999999FF.
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", unsigned(b.r), unsigned(b.g), unsigned(b.b), unsigned(b.a));
    return Str(text);
}

void PrestigeScreen::Start()
{
    prestige = GameServices::Get()->GetPrestige();
    availableTextA = ColorToHexText(availableColorA);
    availableTextB = ColorToHexText(availableColorB);
    nextTextA = ColorToHexText(nextColorA);
    nextTextB = ColorToHexText(nextColorB);
    // Forced because shownAvailable starts false: an unforced call with no prestige available
    // would return early and leave the reward text unwritten. The colour texts above must be set
    // by now, as RefreshButton inserts them.
    RefreshButton(true, prestige->CanPrestige());
    ShowBoost();
    // The scenes cannot wire a click: the button the tint wraps starts the prestige flow.
    Ref<ZE::UI::Button> button = buttonTint->target.TryAs<ZE::UI::Button>();
    // A target that is missing or is not a Button gets no listener.
    if (ZE::Object::OperatorBool(button))
    {
        Ref<PrestigeScreen> self(this);
        button->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() { self->OnPrestigeButton(); }));
    }
}

void PrestigeScreen::Update()
{
    // While the HUD is blocked the whole screen keeps its last state, both groups included.
    if (HudUtil::Flow()->GetCondition(Str(SN::kHudBlockedCondition)))
        return;
    const bool available = prestige->CanPrestige();
    ThrottledRefresh(available);
    // Catches a change of availability between two throttled refreshes; otherwise it returns at
    // once.
    RefreshButton(false, available);
    HudUtil::SetActive(availableGroup, available);
    HudUtil::SetActive(unavailableGroup, !available);
}

void PrestigeScreen::ThrottledRefresh(bool available)
{
    const int64_t now = GameClock::NowMilliseconds();
    if (now < nextRefresh)
        return;
    RefreshButton(true, prestige->CanPrestige());
    ShowBoost();
    // nextRefresh starts at 0, so the first unblocked frame refreshes at once. After a refresh at
    // 5000 ms the next one comes at 6000 ms or later.
    nextRefresh = now + static_cast<int64_t>(kRefreshSeconds * 1000.0f);
    // What the run still has to earn for the next level.
    BigInteger remaining = prestige->GetSpan() - prestige->GetProgress();
    // Progress beyond the span counts as nothing missing: 1200 of 1000 gives -200, shown as 0.
    if (remaining < BigInteger(0))
        remaining = BigInteger(0);
    if (remaining == shownRemaining)
        return;
    shownRemaining = remaining;
    Ref<Localization> texts = Texts();
    StringRef money = texts->FormatMoney(remaining, 7, 2, 3);
    if (available)
        SetText(remainingText, texts->GetWithReplacements(Str(kRemainingWithRewardKey),
                                                          Pairs({Str(SN::kValueToken), money, Str(kRewardToken),
                                                                 texts->FormatBigNumber(prestige->GetBonusAbove(0), true, 0, 7, 3)})));
    else
        SetText(remainingText, texts->GetWithReplacements(Str(kRemainingKey), Pairs({Str(SN::kValueToken), money})));
}

void PrestigeScreen::RefreshButton(bool force, bool available)
{
    if (!force && available == shownAvailable)
        return;
    // Recorded on forced calls too, so the unforced call later in the same frame finds nothing to
    // do.
    shownAvailable = available;
    buttonTint->SetInteractable(available);
    // This tint takes the opposite flag: its active state means that no prestige is available.
    stateTint->SetActiveState(!available);
    // The reward a prestige gives now, or, while none is available, that of the level after it.
    const BigInteger value = available ? prestige->GetBonus() : prestige->GetBonusAbove(0);
    Ref<Localization> texts = Texts();
    SetText(rewardText, texts->GetWithReplacements(Str(kRewardKey), Pairs({Str(kColorTokenA), available ? availableTextA : nextTextA,
                                                                           Str(kColorTokenB), available ? availableTextB : nextTextB,
                                                                           Str(SN::kValueToken),
                                                                           texts->FormatBigNumber(value, true, 0, 7, 3)})));
}

void PrestigeScreen::ShowBoost()
{
    // What the running boosts apply, not what a new boost would: a boost saved under other
    // settings keeps its own multiplier.
    double m = ToastQueue::TotalBoostMultiplier();
    // Infinity is cut to the largest finite double and NaN becomes the neutral 1, so the formatter
    // gets a finite number.
    if (std::isinf(m))
        m = m > 0 ? DBL_MAX : -DBL_MAX;
    else if (std::isnan(m))
        m = 1.0;
    SetText(boostText, Texts()->GetWithReplacements(Str(kBoostKey), Pairs({Str(SN::kValueToken), Texts()->FormatShortDouble(true, 0, 7, false, m)})));
}

void PrestigeScreen::OnPrestigeButton() { HudUtil::Flow()->TriggerTransition(Str(kPrestigeTrigger)); }

// Asks the services instead of the prestige field, so it does not depend on Start having run.
double PrestigeScreen::GetProgressFraction() { return GameServices::Get()->GetPrestige()->GetProgressRatio(); }

void PrestigeScreen::OnDisable()
{
    if (releasedImages.Get() == nullptr)
        return;
    // Dead images and images without a sprite are skipped. The images keep their sprite
    // references; just the texture behind each sprite is unloaded.
    for (int32_t i = 0; i < releasedImages->Length(); ++i)
    {
        Ref<ZE::UI::Image> image = (*releasedImages)[i];
        if (!ZE::Object::OperatorBool(image))
            continue;
        Ref<ZE::Sprite> sprite = image->GetSprite();
        if (!ZE::Object::OperatorBool(sprite))
            continue;
        ZE::Resources::UnloadAsset(sprite->get_texture());
    }
}
} // namespace Game

VANTIX_DEFINE(Game::PrestigeScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PrestigeScreen", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnPrestigeButton);
}
