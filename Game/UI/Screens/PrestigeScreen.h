// The prestige screen: whether a prestige is available, what it gives, the cash still missing for
// the next level and the boost multiplier. It only reads; its button starts the prestige flow,
// which performs the prestige further along. Full text work at most once a second; in between it
// only follows the availability it reads each frame.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct InteractableTint;
struct StateTint;
struct PrestigeFacade;

struct PrestigeScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PrestigeScreen);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, remainingText);
    VANTIX_FIELD(Ref<InteractableTint>, buttonTint);
    VANTIX_FIELD(Ref<StateTint>, stateTint);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, rewardText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, availableGroup);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, unavailableGroup);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, boostText);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::UI::Image>>, releasedImages);
    VANTIX_FIELD(ZavelEngine::Color, availableColorA) = ZavelEngine::Color(1.0f, 0.85f, 0.2f, 1.0f);
    VANTIX_FIELD(ZavelEngine::Color, availableColorB) = ZavelEngine::Color(1.0f, 1.0f, 1.0f, 1.0f);
    VANTIX_FIELD(ZavelEngine::Color, nextColorA) = ZavelEngine::Color(0.6f, 0.6f, 0.6f, 1.0f);
    VANTIX_FIELD(ZavelEngine::Color, nextColorB) = ZavelEngine::Color(0.8f, 0.8f, 0.8f, 1.0f);

    VANTIX_FIELD(Ref<PrestigeFacade>, prestige, Vantix::kFieldNotSerialized);
    // -1: the first remaining amount, never negative, always differs.
    VANTIX_FIELD(Vantix::BigInteger, shownRemaining, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(bool, shownAvailable, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int64_t, nextRefresh, Vantix::kFieldNotSerialized) = 0; // game clock, ms
    VANTIX_FIELD(StringRef, availableTextA, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, availableTextB, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, nextTextA, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, nextTextB, Vantix::kFieldNotSerialized);

    static constexpr float kRefreshSeconds = 1.0f;
    static constexpr const char* kPrestigeTrigger = "startPrestige";
    static constexpr const char* kRewardKey = "prestige_screen.reward";
    static constexpr const char* kRemainingWithRewardKey = "prestige_screen.remaining_reward";
    static constexpr const char* kRemainingKey = "prestige_screen.remaining";
    static constexpr const char* kBoostKey = "prestige_screen.boost";
    static constexpr const char* kColorTokenA = "{colorA}";
    static constexpr const char* kColorTokenB = "{colorB}";
    static constexpr const char* kRewardToken = "{reward}";

    void Start();
    void Update();
    void OnDisable();
    void OnPrestigeButton();
    double GetProgressFraction();
    // "#RRGGBBAA" of the colour's 32-bit form.
    static StringRef ColorToHexText(ZavelEngine::Color c);

private:
    void ThrottledRefresh(bool available);
    void RefreshButton(bool force, bool available);
    void ShowBoost();
};
} // namespace Game
