// Toasts: small notifications about gains made outside the current screen. Producers anywhere
// post a request through ToastQueue's class-wide operations; the request travels over the
// message bus to the HUD's queue, which shows one toast at a time, at least an interval apart,
// and only while nothing else holds the player's attention. Main thread only.
#pragma once

#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixEnum.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

enum class ToastKind : int32_t
{
    CabbieCards = 0,
    Trunks = 1,
    PremiumCurrency = 2,
    Boost = 3,
    RewardComplete = 4,
    RewardProgress = 5,
};

struct ToastRequest : System::Object
{
    VANTIX_OBJECT(ToastRequest);
    VANTIX_FIELD(StringRef, id);     // cabbie, trunk type or reward entry id; empty for currency and boost
    VANTIX_FIELD(double, value) = 0; // count, amount, multiplier or fraction
    VANTIX_FIELD(int32_t, kind) = 0; // a ToastKind
};

// One toast: three layouts (cabbie, item, reward), filled once by one show operation.
struct ToastView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ToastView);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, rewardIcon);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, highlight);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, itemIcon);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cabbieLayout);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, itemLayout);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, rewardLayout);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cabbieNameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cardCountText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, titleText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, amountText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, rewardText);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, boostSprite);
    VANTIX_FIELD(Ref<ProgressBar>, cardProgress); // optional: cards held against cards needed
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cardsMissingObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cardsEnoughObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, currencyIcon);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, rewardProgressMarker);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, rewardCompleteMarker);
    VANTIX_FIELD(Vantix::ArrayRef<StringRef>, displayKeys);  // reward entry display key of each display object
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, displayObjects);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, flyOrigin);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, rewardCompleteSprite);
    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(double, pendingFlyAmount, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kShowParameter = ScreenNames::kToastShowParameter;
    static constexpr const char* kCabbieNameKey = "toast.cabbie_name";
    static constexpr const char* kTrunkTitleKey = "toast.trunk_title";
    static constexpr const char* kBoostTitleKey = "toast.boost_title";
    static constexpr const char* kPremiumTitleKey = "toast.premium_title";
    static constexpr const char* kMilestoneKey = "toast.milestone";
    static constexpr const char* kAmountKey = "toast.amount";
    static constexpr const char* kMultiplierKey = "toast.multiplier";
    static constexpr int32_t kPremiumFlyKind = 12; // the reward kind of a premium-currency fly
    static constexpr const char* kNoDisplayMatchText = "no display object for the reward entry";
    static constexpr const char* kSeveralDisplayMatchesText = "several display objects for the reward entry";

    void ShowCabbieCards(StringRef id, double count);
    void ShowTrunks(StringRef id, double count);
    void ShowBoost(double multiplier);
    void ShowPremiumCurrency(double amount);
    void ShowRewardComplete(StringRef entryId);
    void ShowRewardProgress(StringRef entryId, double fraction);
    void Dismiss();
    // The end of the toast's show animation calls Dismiss by an event.
    // Drops the cabbie layout's hold on the portrait; also run when the toast goes.
    void ReleasePortrait();
    void OnDestroy() { ReleasePortrait(); }
    void Update();

private:
    void ShowRewardEntry(StringRef entryId, bool complete);
    void SelectDisplayObject(StringRef key);
    void SetLayouts(bool cabbie, bool item, bool reward);
    void SetHighlight(bool on);
    void HideCardProgress();
};

struct ToastQueue : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ToastQueue);
    VANTIX_FIELD(Ref<ToastView>, prefab);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, parent);
    VANTIX_FIELD(float, interval) = 0.5f;   // seconds between two toasts
    VANTIX_FIELD(float, firstDelay) = 2.0f; // seconds before the boost toast asked for at start
    VANTIX_FIELD(Vantix::ListRef<Ref<ToastRequest>>, requests, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int64_t, nextDueTime, Vantix::kFieldNotSerialized) = 0; // game clock, ms
    VANTIX_FIELD(bool, paused, Vantix::kFieldNotSerialized) = false;

    ToastQueue();

    static void PostCabbieCards(StringRef cabbieId, int32_t count);
    static void PostTrunks(StringRef trunkTypeId, int32_t count);
    static void PostPremiumCurrency(int32_t amount);
    static void PostBoost();
    static void PostRewardComplete(StringRef entryId);
    static void PostRewardProgress(StringRef entryId, double fraction);

    // The toast message's receiver.
    void EnqueueToast(Ref<System::Object> request) { Enqueue(request.As<ToastRequest>()); }
    void Enqueue(Ref<ToastRequest> request) { requests->Add(request); }
    // The reward-cycle tracker's notices (its goal reached, a milestone fraction passed) become
    // toasts in the order they come.
    void OnGoalNotice(Ref<System::Object> notice);
    void Pause() { paused = true; }
    void Resume() { paused = false; }
    void Start();
    void Update() { TryShowNext(); }
    void TryShowNext();
    void Show(Ref<ToastRequest> request);
    Ref<ToastView> CreateView();
    int32_t GetPendingCount() const { return requests->Count(); }

    // Whether something holds toasts back: the toast-hold state or condition, an open message
    // popup or the modal condition (the view also checks these).
    static bool IsHeld();
    static double TotalBoostMultiplier();

private:
    static void Post(int32_t kind, StringRef id, double value);
    // Calls the view operation of the request's kind.
    static void Fill(Ref<ToastView> view, Ref<ToastRequest> request);
};
} // namespace Game

VANTIX_ENUM(Game::ToastKind, "Assembly-CSharp.dll", "Game", "ToastKind", CabbieCards, Trunks, PremiumCurrency, Boost, RewardComplete,
            RewardProgress);
