// The views that present a trunk's rewards one by one: the preview (with the advertisement path)
// and the reveal, which sends the reward's fly to the HUD when it is collected. The rewards an
// opened trunk revealed on its scratch cards reach the reveal through `TrunkRewardHandOff`
// (TrunkRewardHandOff.h) when
// the opening closes; the reveal shows them one after another (`RewardRevealView::Present`).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace Game
{
struct TrunkListRecord;

// One reward of an opened trunk, written to a flow variable by the reward flow.
struct TrunkRewardEntry
{
    VANTIX_STRUCT(TrunkRewardEntry);
    VANTIX_FIELD(Vantix::BigInteger, amount);
    VANTIX_FIELD(Vantix::StringRef, text);
    VANTIX_FIELD(Vantix::StringRef, pictureName);
    VANTIX_FIELD(uint8_t, prefixFlag) = 0;
    VANTIX_FIELD(uint8_t, secondTargetFlag) = 0;
    VANTIX_FIELD(uint8_t, alternateFlag) = 0;
    VANTIX_FIELD(Vantix::StringRef, keyA);
    VANTIX_FIELD(Vantix::StringRef, keyB);

    static constexpr const char* kVariable = "trunkRewardEntry";
    static constexpr const char* kPrefixText = "+ ";
};

struct RewardPreviewView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardPreviewView);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, rewardText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, firstPicture);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, secondPicture);
    static constexpr const char* kOpenTrigger = "openRewardPreview";
    static constexpr const char* kCloseTrigger = "closeRewardPreview";
    static constexpr const char* kClosedMessage = "OnRewardPreviewClosed";
    static constexpr const char* kAdSource = "trunk_reward";
    void Start();
    static void Close();
    static void WatchAd();
    // The buttons.
    void OnClose() { Close(); }
    void OnWatchAd() { WatchAd(); }
};

struct RewardRevealView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardRevealView);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, rewardText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, firstPicture);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, secondPicture);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, thirdObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Transform>, firstTarget);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, secondTarget);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, normalTarget);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, alternateTarget);
    VANTIX_FIELD(float, closeDelay) = 2.0f;
    VANTIX_FIELD(TrunkRewardEntry, entry, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, collected, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kCollectedMessage = "OnTrunkRewardCollected";
    static constexpr const char* kOpenTrigger = "openRewardReveal";
    static constexpr const char* kCloseTrigger = "closeTrunkReward";
    static constexpr const char* kCloseMethod = "CloseAfterDelay";
    static constexpr const char* kCollectSound = "collect";
    static constexpr const char* kKeyAError = "No icon for the reward key ";
    static constexpr const char* kKeyBError = "No alternate icon for the reward key ";

    // The entries waiting for the reveal (boxed, oldest first) and whether it shows one: flow
    // variables, so that they outlive the reveal's scene being hidden.
    static constexpr const char* kQueueVariable = "trunkRewardQueue";
    static constexpr const char* kShowingVariable = "trunkRewardShowing";

    void Start();
    // The flow hides the cached scene between rewards and shows it again for the next.
    void OnEnable();
    void OnDisable();
    void Collect();
    // Closes the reveal, then opens it for the next waiting entry.
    static void CloseNow();
    // Shows `entry` now, or after the entries before it when one is showing.
    static void Present(const TrunkRewardEntry& entry);
    static int32_t Waiting();
    // The delayed call's target (called by name).
    void CloseAfterDelay() { CloseNow(); }
    // The icon variant of a key of either table; 0 when the table lacks it.
    static int32_t IconVariant(Vantix::StringRef key, bool alternate);

private:
    void Show();
    static void ShowNext();
};

// A fixed reward of the trunk settings' reward list: shows its amount and sends its fly at once.
struct CatalogueRewardView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CatalogueRewardView);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, amountText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, picture);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Transform>, flySource);
    VANTIX_FIELD(int32_t, amount, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kRewardIdVariable = "catalogueRewardId";
    static constexpr const char* kNextTriggerVariable = "catalogueRewardNext";
    static constexpr const char* kOpenTrigger = "openCatalogueReward";
    static constexpr const char* kCloseTrigger = "closeCatalogueReward";
    static constexpr const char* kAmountKey = "catalogue_reward.amount";
    static constexpr const char* kAmountToken = "{amount}";
    static constexpr const char* kUnknownReward = "CatalogueRewardView | no reward in the trunk settings with id ";

    void Start();
    static void Continue();
    void OnContinue() { Continue(); } // the continue button
    // The reward list's record of `id`, or null; its second text names the picture.
    static Vantix::Ref<TrunkListRecord> FindReward(Vantix::StringRef id);
};
} // namespace Game
