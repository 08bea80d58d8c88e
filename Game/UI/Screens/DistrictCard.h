// The view of one district in the district list: picture, level, income per trip, price and
// milestone progress, with the level-up button (buys levels, or opens the district purchase for a
// district not owned yet) and the cabbie slot (opens the cabbie selection). A tap buys the bulk
// count once; a held press repeats faster and faster; a purchase that crosses a milestone stops
// and opens the cabbie dialogue through the flow, and the card buys nothing more until that
// popup was dealt with. Main thread only.
//
// Call flow of one tap: DistrictListScreen receives the pointer messages on the message bus ->
// OnPointerDown / OnPointerUp -> TryBuy -> BuyLevels -> DistrictHandle::BuyLevels -> redraw.
#pragma once

#include "Platform/Vantix/VantixBigInteger.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/UI/Screens/ListItem.h"
#include "Game/UI/Screens/StateVisual.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
struct DistrictHandle;
struct DistrictListScreen;

struct DistrictCard : ListItem
{
    VANTIX_OBJECT(DistrictCard);

    // ---- serialized references ----
    VANTIX_FIELD(Ref<SpriteStateVisual>, levelUpButton);
    VANTIX_FIELD(Ref<SpriteStateVisual>, cabbieSlotButton);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Graphic>, buttonBackground);
    VANTIX_FIELD(ZavelEngine::Color, maxLevelColor) = ZavelEngine::Color(0.6f, 0.6f, 0.6f, 1);
    VANTIX_FIELD(ZavelEngine::Color, affordableColor) = ZavelEngine::Color(0.3f, 0.8f, 0.3f, 1);
    VANTIX_FIELD(ZavelEngine::Color, notAffordableColor) = ZavelEngine::Color(0.5f, 0.5f, 0.5f, 1);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, maxLevelSprite);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, priceLayout);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, captionText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, priceText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, maxLevelText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, levelText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, incomeText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, districtImage);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cabbieUpgradeBadge);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, ownedOnlyObjects);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, unownedOnlyObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, purchaseHint);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, maxLevelObjects);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, scrollTarget);

    // ---- tuning ----
    VANTIX_FIELD(float, startInterval) = 0.3f;   // seconds before the first hold repeat
    VANTIX_FIELD(float, intervalDivisor) = 1.1f; // each repeat comes sooner by this factor
    VANTIX_FIELD(float, minInterval) = 0.05f;
    VANTIX_FIELD(float, milestoneInterval) = 0.15f; // after a milestone the repeats start slower
    VANTIX_FIELD(float, holdBonusRate) = 0.001f;    // extra levels per repeat, per second since start
    VANTIX_FIELD(int32_t, maxRepeatLevels) = 7;
    VANTIX_FIELD(float, progressStartSpeed) = 0.3f;    // per second
    VANTIX_FIELD(float, progressAcceleration) = 0.002f; // per frame

    // ---- runtime ----
    VANTIX_FIELD(StringRef, districtId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DistrictHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, assignedCabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, owned, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, nextToBuy, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, freeCabbie, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, lastFreeCabbieShown, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, imagesLoaded, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, visible, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, lastLevel, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(double, lastIncome, Vantix::kFieldNotSerialized) = -1.0;
    VANTIX_FIELD(Vantix::BigInteger, lastPrice, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(int32_t, lastBulkCount, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(Vantix::BigInteger, lastBulkTotal, Vantix::kFieldNotSerialized) = Vantix::BigInteger(-1);
    VANTIX_FIELD(int32_t, lastBuyMode, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int32_t, orderIndex, Vantix::kFieldNotSerialized) = 0; // 1-based, over all districts
    VANTIX_FIELD(StringRef, priceLine, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, noFreeCabbieCaption, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, previousLocationId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, incomeSuffix, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, bulkCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Vantix::BigInteger, bulkTotal, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int64_t, nextBulkRefresh, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<DistrictListScreen>, owner, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, topBound, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, bottomBound, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ScreenRoot>, screenRoot, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, index, Vantix::kFieldNotSerialized) = 0;

    // press
    VANTIX_FIELD(int32_t, pressedButton, Vantix::kFieldNotSerialized) = 0; // a PressedButton
    VANTIX_FIELD(bool, pressed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, pressValid, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, repeated, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(ZavelEngine::Vector2, pressPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, lastPressTime, Vantix::kFieldNotSerialized) = 0; // engine seconds
    VANTIX_FIELD(float, interval, Vantix::kFieldNotSerialized) = 0.3f;
    VANTIX_FIELD(float, holdBonus, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(bool, holding, Vantix::kFieldNotSerialized) = false;

    // progress and milestones
    VANTIX_FIELD(float, displayedProgress, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, targetProgress, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(float, progressSpeed, Vantix::kFieldNotSerialized) = 0.3f;
    VANTIX_FIELD(bool, animate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, bulkMilestone, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, jumpToFull, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, bulkPurchaseHappened, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, waitingForPopup, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, speedUpFactor, Vantix::kFieldNotSerialized) = -1;

    enum PressedButton : int32_t { kNone = 0, kLevelUp = 1, kCabbieSlot = 2 };

    static constexpr const char* kBulkCountKey = "district_card.bulk_count";
    static constexpr const char* kLevelUpCaptionKey = "district_card.level_up";
    static constexpr const char* kBuyCaptionKey = "district_card.buy";
    static constexpr const char* kPriceKey = "district_card.price";
    static constexpr const char* kNoFreeCabbieKey = "district_card.no_free_cabbie";
    static constexpr const char* kIncomeKey = "district_card.income";
    static constexpr const char* kIncomeUnitKey = "district_card.income_unit";
    static constexpr const char* kSuffixStart = "<size={size}>";
    static constexpr const char* kSuffixEnd = "</size>";
    static constexpr const char* kSizeToken = "{size}";
    static constexpr const char* kPriceToken = "{price}";
    static constexpr const char* kIncomeToken = "{income}";
    static constexpr const char* kCountToken = "{count}";
    static constexpr int32_t kSuffixSize = 24;
    static constexpr int64_t kBulkRefreshMs = 850;

    // ---- list item ----
    VANTIX_OVERRIDE(void, Setup, (StringRef itemId, StringRef parentId, ZavelEngine::Color tint));
    VANTIX_OVERRIDE(void, SetVisible, (bool isVisible, bool force));
    VANTIX_OVERRIDE(void, Resume, ());
    VANTIX_OVERRIDE(void, Refresh, ());
    VANTIX_OVERRIDE(bool, IsComplete, ());
    VANTIX_OVERRIDE(Ref<ZavelEngine::Behaviour>, GetScrollTarget, ()) { return scrollTarget; }

    void SetupInList(StringRef district, StringRef location, int32_t cardIndex, Ref<ZavelEngine::Transform> top,
                     Ref<ZavelEngine::Transform> bottom, Ref<DistrictListScreen> screen, ZavelEngine::Color tint);
    StringRef get_DistrictId() const { return districtId; }
    void set_DistrictId(StringRef v) { districtId = v; }
    void OnInfoButton();
    void RefreshVisibility();
    bool IsVisible() const { return visible; }

    // ---- notifications (the list screen forwards its own) ----
    void RefreshBulkAndPrice();
    void RefreshWithIncome();
    void CheckFreeCabbie();
    void CheckFreeCabbieRefreshAndIncome();
    void ShowIncomeText();
    void OnCabbieChanged(StringRef cabbieId);
    void OnCabbiesChanged();

    // ---- press and purchase ----
    void OnEnable();
    void Update();
    void OnPointerDown(Ref<ZavelEngine::GameObject> target);
    void OnPointerUp();
    void SetPressStart(ZavelEngine::Vector2 at);
    void ReleasePress();
    void TryBuy(int32_t count);
    void BuyLevels(int32_t count);
    void FocusBuyButton();
    void ClearEffects();
    void RefreshBulk(bool force);
    // The engine time a hold reads (seconds since start); tests put a clock of their own.
    static void SetTimeSourceForTests(float (*source)());

private:
    bool IsScreenShown();
    void ShowOwned(bool force);
    void ShowUnowned(bool force);
    void ShowLevelText();
    void ShowPriceTexts();
    void RelayoutPrice();
    void RecomputeProgressTarget();
    void AnimateProgress(bool force);
    void ApplyImageState(bool isVisible, bool force);
    void DestroyMaxLevelParts();
    void ReleaseHeldPress();
};
} // namespace Game
