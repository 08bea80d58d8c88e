// Two HUD labels: the premium currency (capped for display, a tap opens the trunk store at its
// shop) and the earnings rate (what the districts pay an hour, followed every frame; it bumps when
// it grows; right after a prestige it previews the rate under the old multiplier until the HUD is
// released).
// Both write their text only when the value changed.
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct PremiumCounter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PremiumCounter);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, amountText);
    VANTIX_FIELD(int32_t, displayCap) = 99999;
    VANTIX_FIELD(Vantix::BigInteger, shownAmount, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;

    // The store opened at its shop is the shop tab's screen: the tab bar, which follows the flow,
    // lights that tab.
    static constexpr const char* kOpenStoreTrigger = "openShop";
    static constexpr const char* kStoreTapBlockedCondition = "premiumCounterTapBlocked";
    static constexpr const char* kCappedKey = "premium_counter.capped";

    void Start() { Refresh(); }
    void OnEnable() { Refresh(); }
    // The premium currency changed (a message of the HUD). Update also compares every frame.
    void MarkDirty() { dirty = true; }
    void Update();
    void Refresh();
    void OnTap();
};

struct EarningsRateLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(EarningsRateLabel);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, text);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(bool, refreshRequested, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Vantix::BigInteger, shownValue, Vantix::kFieldNotSerialized);

    static constexpr const char* kRateKey = "earnings_rate.label";
    static constexpr const char* kBumpTrigger = "bump";
    static constexpr const char* kPreviewMessage = "OnEarningsRatePreview";

    void Start();
    void Update();
    void RequestRefresh() { refreshRequested = true; }
    void Refresh();
    void ShowCurrent();
    void Show(const Vantix::BigInteger& value);
    void OnRateChanged();
    void OnBump();
    // The rate shown: what the owned districts pay in an hour under the running boosts, in
    // hundredths.
    static double CurrentRate();
    // The rate as shown: rounded to the nearest hundredth, halves to the even neighbour.
    static Vantix::BigInteger ShownOf(double rate);
    // The rate under the old multiplier while the HUD is blocked after a prestige.
    static Vantix::BigInteger PreviewOf(double rate, double oldMultiplier, double newMultiplier);
};
} // namespace Game
