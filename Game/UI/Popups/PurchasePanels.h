// Two panels that spend or end something: the boost multiplier purchase (premium currency for a
// permanent step of the boost multiplier) and the prestige confirmation.
#pragma once

#include "Game/UI/Popups/PopupNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
struct PrestigeFacade;

struct MultiplierPurchasePanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MultiplierPurchasePanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, priceText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, currentText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, nextText);
    // The multiplier the two texts were built for; -1 so the first refresh always builds them.
    VANTIX_FIELD(double, lastShownMultiplier, Vantix::kFieldNotSerialized) = -1.0;
    VANTIX_FIELD(bool, refreshPending, Vantix::kFieldNotSerialized) = false;

    // The HUD boost panel's navigation opens it.
    static constexpr const char* kOpenTrigger = "openBoostInfo";
    static constexpr const char* kLeaveTrigger = "closeMultiplierPurchase";
    static constexpr const char* kPriceKey = "boost_purchase.price";
    static constexpr const char* kMultiplierKey = "boost_purchase.multiplier";
    static constexpr const char* kPurchaseSound = "purchase";
    static constexpr const char* kRefusalSound = "refuse";

    void Start();
    void OnEnable() { refreshPending = true; }
    void Update();
    void RefreshNow() { Refresh(); }
    void Refresh();
    void OnClose();
    void OnBuy();
};

struct PrestigeConfirmPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PrestigeConfirmPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, rewardText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, animator);
    // -1 never equals a reward, so the first frame always builds the text.
    VANTIX_FIELD(Vantix::BigInteger, lastShownReward, Vantix::kFieldNotSerialized) = Vantix::BigInteger(int64_t{-1});
    VANTIX_FIELD(Vantix::Ref<PrestigeFacade>, prestige, Vantix::kFieldNotSerialized);
    // The first confirm or cancel wins; later presses (the back key too) are ignored.
    VANTIX_FIELD(bool, pressed, Vantix::kFieldNotSerialized) = false;

    // The prestige screen's button opens it.
    static constexpr const char* kOpenTrigger = "startPrestige";
    static constexpr const char* kConfirmSound = "prestige_confirm";
    static constexpr const char* kRewardKey = "prestige_confirm.reward";
    static constexpr const char* kConfirmAnimatorTrigger = PopupNames::kPrestigeConfirmTrigger;
    // The close animation's trigger and the flow trigger fired at its end.
    static constexpr const char* kCloseName = PopupNames::kPrestigeCloseTrigger;

    void Start();
    void Update();
    void OnConfirm();
    // Called by the scene's wiring at the end of the confirm animation.
    void PerformPrestige();
    void OnCancel();
    // Called by the scene's wiring at the end of the close animation.
    void Leave();
    bool OnBack()
    {
        OnCancel();
        return true;
    }
};
} // namespace Game
