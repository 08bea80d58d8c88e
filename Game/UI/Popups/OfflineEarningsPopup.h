// The popup shown when the player returns: the districts' earnings for the time away were
// already credited by the catch-up, which left the amount, the time away and the cash before in
// flow variables. The popup takes them once, shows them, and lets the player collect (a reward
// fly to the cash counter) or watch an advertisement to earn the same amount once more.
#pragma once

#include "Game/Economy/EconomyStartup.h"
#include "Game/Economy/GameServices.h"
#include "Game/UI/Popups/PopupNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
struct OfflineEarningsPopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(OfflineEarningsPopup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, titleText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, amountText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, doubledCaption);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, doubledNote);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, awayText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, offerObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, doubledObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, watchAdObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, collectObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, flySource);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, popupAnimator);
    VANTIX_FIELD(Vantix::BigInteger, amount, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, collected, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, openSoundPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, doubled, Vantix::kFieldNotSerialized) = false;

    // Left by the catch-up of the districts' earnings.
    static constexpr const char* kEarnedVariable = DistrictService::kForcedEarningsVariable;
    static constexpr const char* kAwayTimeVariable = DistrictProcessorHost::kAbsenceVariable;
    static constexpr const char* kCashBeforeVariable = DistrictProcessorHost::kCashBeforeVariable;
    static constexpr const char* kPendingVariable = "offlinePopupPending";
    static constexpr const char* kOpenTrigger = "openOfflineEarnings";
    static constexpr const char* kCloseTrigger = "closeOfflineEarnings";
    static constexpr const char* kPreviousCashMessage = "OnPreviousCash";
    static constexpr const char* kFinishedMessage = "OnOfflinePopupFinished";
    static constexpr const char* kTitleKey = "offline.title";
    static constexpr const char* kAmountKey = "offline.amount";
    static constexpr const char* kDoubledKey = "offline.doubled_amount";
    static constexpr const char* kDoubledCaptionKey = "offline.doubled_caption";
    static constexpr const char* kDoubledNoteKey = "offline.doubled_note";
    static constexpr const char* kCollectAnimatorTrigger = PopupNames::kOfflineCollectTrigger;
    static constexpr const char* kAdSource = "offline_earnings";
    static constexpr const char* kOpenSound = "popup_open";
    static constexpr const char* kCollectSound = "collect";
    static constexpr const char* kWatchAdSound = "button";
    static constexpr int32_t kRewardKind = 9;

    void Start();
    void Update();
    void Collect();
    void WatchAd();
    void DoubleEarnings();
    // The rewarded-advertisement outcomes (no advertisement in time leaves as watched): all
    // but not watched earn the amount again.
    void OnAdWatched() { DoubleEarnings(); }
    void OnAdFirstButton() { DoubleEarnings(); }
    void OnAdSecondButton() { DoubleEarnings(); }
    void OnAdNotWatched() {}
    static void Close();
    // The end of the collect animation.
    void CloseNow() { Close(); } // the end event of the collect fold (PopupNames::kOfflineClosedEvent)
    Vantix::BigInteger GetAmount() const { return amount; }
};
} // namespace Game
