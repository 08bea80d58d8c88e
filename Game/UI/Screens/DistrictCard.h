// The view of one district in the district list: picture, name, level, income per trip, price and
// milestone progress, styled by the district's hourly income (backgrounds, frames, stars, text
// style, a shine sweeping over the income), with the level-up button (buys levels, or opens the
// district purchase for a district not owned yet) and the cabbie slot (opens the cabbie
// selection). A tap buys the bulk count once; a held press repeats faster and faster; a purchase
// that crosses a milestone stops and opens the cabbie dialogue through the flow, and the card buys
// nothing more until that popup was dealt with. Level-ups flash, celebrate milestones and send
// reward icons flying to the HUD. Main thread only.
//
// Call flow of one tap: DistrictListScreen receives the pointer messages on the message bus ->
// OnPointerDown / OnPointerUp -> TryBuy -> BuyLevels -> DistrictHandle::BuyLevels -> redraw.
//
// Index: [setup and display] [tier styling] [pictures and visibility] [notifications]
//        [press and purchase] [progress, shine and effects]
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
#include "Managed/ZavelEngine.UI/Effects/MeshEffects.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Game/UI/Hud/SmallHudComponents.h"

namespace ZavelEngine
{
struct Animator;
struct AnimationCurve;
struct Texture;
struct Material;
} // namespace ZavelEngine

namespace Game
{
struct CabbieHandle;
struct CardColourStyle;
struct CardShineSettings;
struct CardStyleSettings;
struct DistrictHandle;
struct DistrictListScreen;
struct PressCurveEffect;

// A text style of a card tier: the income text's font size, the size of its unit suffix and the
// anchored position of its holder.
struct CardTextStyle : System::Object
{
    VANTIX_OBJECT(CardTextStyle);
    VANTIX_FIELD(int32_t, fontSize) = 36;
    VANTIX_FIELD(int32_t, suffixSize) = 24;
    VANTIX_FIELD(ZavelEngine::Vector2, position);
};

// A milestone badge's look for one reached count, taken from a marker template.
struct MilestoneBadgeRecord : System::Object
{
    VANTIX_OBJECT(MilestoneBadgeRecord);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, sprite);
    VANTIX_FIELD(Ref<BadgePlacement>, placement);
    VANTIX_FIELD(ZavelEngine::Vector2, position);
    VANTIX_FIELD(ZavelEngine::Vector2, size);
};

struct DistrictCard : ListItem
{
    VANTIX_OBJECT(DistrictCard);

    // ---- serialized references: buttons and price block ----
    VANTIX_FIELD(Ref<SpriteStateVisual>, levelUpButton);
    VANTIX_FIELD(Ref<SpriteStateVisual>, cabbieSlotButton);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Graphic>, buttonBackground);
    VANTIX_FIELD(ZavelEngine::Color, maxLevelColor) = ZavelEngine::Color(0.6f, 0.6f, 0.6f, 1);
    VANTIX_FIELD(ZavelEngine::Color, affordableColor) = ZavelEngine::Color(0.3f, 0.8f, 0.3f, 1);
    VANTIX_FIELD(ZavelEngine::Color, notAffordableColor) = ZavelEngine::Color(0.5f, 0.5f, 0.5f, 1);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, maxLevelSprite);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, priceLayout); // the layout holding caption and price
    VANTIX_FIELD(Ref<TextKit::KitUiText>, captionText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, priceText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, maxLevelText);
    // ---- texts ----
    VANTIX_FIELD(Ref<TextKit::KitUiText>, levelText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, incomeText);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, incomeHolder);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText); // optional: the district's name on its plate
    // ---- district picture ----
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, districtImage);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, ownedMaterial);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, unrevealedMaterial);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, revealedMaterial);
    VANTIX_FIELD(ZavelEngine::Color, ownedColor) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, unrevealedColor) = ZavelEngine::Color(0.15f, 0.15f, 0.2f, 1);
    VANTIX_FIELD(ZavelEngine::Color, revealedColor) = ZavelEngine::Color(0.75f, 0.75f, 0.75f, 1);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, districtImageHolder);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, namePlate);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, namePlateOwned);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, namePlateNotOwned);
    // ---- cabbie ----
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, cabbieOwnedMaterial);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, cabbieNotOwnedMaterial);
    VANTIX_FIELD(ZavelEngine::Color, ownedDistrictPortraitColor) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, featuredOwnedColor) = ZavelEngine::Color(1, 1, 1, 0.196078f);
    VANTIX_FIELD(ZavelEngine::Color, featuredNotOwnedColor) = ZavelEngine::Color(0.1f, 0.1f, 0.1f, 0.196078f);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, cabbieSlotIcon);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cabbieBonusObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cabbieUpgradeBadge);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, tagBadge);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, tagImage);
    // ---- milestones ----
    VANTIX_FIELD(Ref<SlidingFillBar>, progressBar);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, milestoneBadge);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, milestoneMarker);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, milestoneTemplates);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, milestoneEffectContainer);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, milestoneEffectPrefab);
    // ---- tier styling ----
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, backgroundImage);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, secondImage); // optional
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, thirdImage);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, defaultTierSprite);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::Sprite>>, backgrounds);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::Sprite>>, frames);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<CardTextStyle>>, textStyles);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, tierObjects);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, highIncomeObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, lowIncomeEffect);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Graphic>, textColourGraphic);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Shadow>, textEffect);
    // ---- stripes ----
    VANTIX_FIELD(Ref<ZavelEngine::UI::RawImage>, stripes);
    VANTIX_FIELD(Ref<ZavelEngine::Texture>, stripesMaxLevelTexture);
    VANTIX_FIELD(Ref<ZavelEngine::Texture>, stripesNormalTexture);
    VANTIX_FIELD(float, stripesUvStep) = 0.35f;
    // ---- shine ----
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, shineCurve); // null or without keys: linear from (0, 0) to (1, 1)
    VANTIX_FIELD(ZavelEngine::Color, shineColourA) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, shineColourB) = ZavelEngine::Color(0.85f, 1, 0.85f, 1);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, shineMaterial); // optional: takes the two textures
    VANTIX_FIELD(Ref<ZavelEngine::Texture>, shiningTexture);
    VANTIX_FIELD(Ref<ZavelEngine::Texture>, idleTexture);
    // ---- animators: three level-up flashes, a fourth, the cabbie bonus and the unlock ----
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, flashAnimatorA);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, flashAnimatorB);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, flashAnimatorC);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, flashAnimatorD);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, cabbieBonusAnimator);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, unlockAnimator);
    // ---- misc ----
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, ownedOnlyObjects);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, unownedOnlyObject);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, unownedBehaviour); // enabled while visible and not owned
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, purchaseHint);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, firstFramePlaceholder);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, maxLevelObjects);
    VANTIX_FIELD(Ref<PressCurveEffect>, attentionSource); // optional: while it animates, the card calls attention
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, attentionBehaviour);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, scrollTarget);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, rewardFlyOrigin);

    // ---- tuning ----
    VANTIX_FIELD(float, startInterval) = 0.3f;   // seconds before the first hold repeat
    VANTIX_FIELD(float, intervalDivisor) = 1.1f; // each repeat comes sooner by this factor
    VANTIX_FIELD(float, minInterval) = 0.05f;
    VANTIX_FIELD(float, milestoneInterval) = 0.15f; // after a milestone the repeats start slower
    VANTIX_FIELD(float, holdBonusRate) = 0.001f;    // extra levels per repeat, per second since start
    VANTIX_FIELD(int32_t, maxRepeatLevels) = 7;
    VANTIX_FIELD(float, progressStartSpeed) = 0.3f;    // per second
    VANTIX_FIELD(float, progressAcceleration) = 0.002f; // per frame
    VANTIX_FIELD(float, districtViewDelay) = 0.8f;      // seconds

    // ---- runtime: data ----
    VANTIX_FIELD(StringRef, districtId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DistrictHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieHandle>, cabbieHandle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CardStyleSettings>, style, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, assignedCabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, featuredCabbieId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, childListA, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, childListB, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, childListC, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, childListD, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, childListE, Vantix::kFieldNotSerialized);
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
    VANTIX_FIELD(StringRef, lastFeaturedShown, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::BigInteger, lastStyleIncome, Vantix::kFieldNotSerialized) = Vantix::BigInteger(0);
    VANTIX_FIELD(int32_t, lastStyleCabbieLevel, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(StringRef, lastTagPicture, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, orderIndex, Vantix::kFieldNotSerialized) = 0; // 1-based, over all districts
    VANTIX_FIELD(StringRef, priceLine, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, noFreeCabbieCaption, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, previousLocationId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, incomeSuffix, Vantix::kFieldNotSerialized);
    // ---- runtime: tier results ----
    VANTIX_FIELD(int32_t, backgroundIndex, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, frameIndex, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, textStyleIndex, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, shineIndex, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, colourIndex, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, tierCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(bool, highIncome, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, lowIncome, Vantix::kFieldNotSerialized) = true;
    VANTIX_FIELD(int32_t, appliedTierStyle, Vantix::kFieldNotSerialized) = 0; // 0 none, 1 locked, 2 normal
    VANTIX_FIELD(Ref<CardTextStyle>, textStyle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CardShineSettings>, shine, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CardColourStyle>, colourStyle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<MilestoneBadgeRecord>>, badgeRecords, Vantix::kFieldNotSerialized);
    // ---- runtime: bulk purchase ----
    VANTIX_FIELD(int32_t, bulkCount, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Vantix::BigInteger, bulkTotal, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int64_t, nextBulkRefresh, Vantix::kFieldNotSerialized) = 0;
    // ---- runtime: list context ----
    VANTIX_FIELD(Ref<DistrictListScreen>, owner, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, topBound, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, bottomBound, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ScreenRoot>, screenRoot, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, index, Vantix::kFieldNotSerialized) = 0;

    // ---- runtime: press ----
    VANTIX_FIELD(int32_t, pressedButton, Vantix::kFieldNotSerialized) = 0; // a PressedButton
    VANTIX_FIELD(bool, pressed, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, pressValid, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, repeated, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(ZavelEngine::Vector2, pressPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, lastPressTime, Vantix::kFieldNotSerialized) = 0; // engine seconds
    VANTIX_FIELD(float, interval, Vantix::kFieldNotSerialized) = 0.3f;
    VANTIX_FIELD(float, holdBonus, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(bool, holding, Vantix::kFieldNotSerialized) = false;

    // ---- runtime: progress and milestones ----
    VANTIX_FIELD(float, displayedProgress, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, targetProgress, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(float, progressSpeed, Vantix::kFieldNotSerialized) = 0.3f;
    VANTIX_FIELD(bool, animate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, bulkMilestone, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, jumpToFull, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, bulkPurchaseHappened, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, waitingForPopup, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, speedUpFactor, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::GameObject>>, milestoneEffects, Vantix::kFieldNotSerialized);
    // ---- runtime: shine and effects ----
    VANTIX_FIELD(float, shineTimer, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, lastRealTime, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(bool, shineIdle, Vantix::kFieldNotSerialized) = true;
    VANTIX_FIELD(Ref<ZavelEngine::Texture>, currentShineTexture, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector2, shineOffset, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, flashPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, unlockPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int64_t, nextRewardFlyTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, textSettleCountdown, Vantix::kFieldNotSerialized) = 2;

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
    static constexpr const char* kLevelUpAnimTrigger = "LevelUp";
    static constexpr const char* kResetAnimTrigger = "Reset";
    static constexpr const char* kUnlockNextAnimTrigger = "UnlockNext";
    static constexpr const char* kUnlockCurrentAnimTrigger = "UnlockCurrent";
    static constexpr const char* kShineTextureProperty = "_ShineTex";
    static constexpr const char* kSlotIconWithBonus = "cabbie_slot_bonus";
    static constexpr const char* kSlotIconWithoutBonus = "cabbie_slot";
    static constexpr int64_t kBulkRefreshMs = 850;
    static constexpr int64_t kRewardFlyGapMs = 600;
    static constexpr int32_t kRewardFlyKind = 11;

    // ---- list item ----
    VANTIX_OVERRIDE(void, Setup, (StringRef itemId, StringRef parentId, ZavelEngine::Color tint));
    VANTIX_OVERRIDE(void, SetVisible, (bool isVisible, bool force));
    VANTIX_OVERRIDE(void, Resume, ());
    VANTIX_OVERRIDE(void, Refresh, ());
    VANTIX_OVERRIDE(bool, IsComplete, ());
    VANTIX_OVERRIDE(Ref<ScrollToItem>, GetScrollTarget, ());

    DistrictCard();
    void SetupInList(StringRef district, StringRef location, int32_t cardIndex, Ref<ZavelEngine::Transform> top,
                     Ref<ZavelEngine::Transform> bottom, Ref<DistrictListScreen> screen, ZavelEngine::Color tint);
    StringRef get_DistrictId() const { return districtId; }
    void set_DistrictId(StringRef v) { districtId = v; }
    // The five switched child lists, rebuilt from the children (inactive ones too): A the
    // animators, B the particle graphics, C the sliding bars, D the badge placements, E the
    // layout groups.
    void CollectChildLists();
    void OnInfoButton();
    void RefreshVisibility();
    bool IsVisible() const { return visible; }
    void ShowFeaturedCabbie(bool force);
    void DrawCabbieSlotIcons();
    void PlaceDistrictImage();
    void RefreshTierStyling();
    void ApplyTierStyle(int32_t type, bool force);
    void ShowMilestoneBadge();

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
    void OnDestroy();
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
    void SetShinePhase(int32_t cardIndex);
    void AdvanceShine();
    // Whether the reward fly's origin lies between the list's bounds (world y).
    bool IsRewardFlyOriginInside();
    // The engine time a hold reads and the real time the shine reads (seconds since start);
    // tests put one clock of their own in place of both.
    static void SetTimeSourceForTests(float (*source)());
    // Whether the district's milestone popup was already shown elsewhere (taken once).
    static bool ConsumeMilestonePopupFlag(StringRef district);
    static void MarkMilestonePopupShown(StringRef district);

private:
    bool IsScreenShown();
    void ShowOwned(bool force);
    void ShowUnowned(bool force);
    void ShowLevelText();
    void ShowPriceTexts();
    void RelayoutPrice();
    void SettleTexts();
    void RecomputeProgressTarget();
    void AnimateProgress(bool force);
    void ApplyImageState(bool isVisible, bool force);
    void DestroyMaxLevelParts();
    void ReleaseHeldPress();
    void ShowMilestoneEffects();
    void EmitRewardFly();
    void Celebrate();
    void SetTriggerOnFlashes(const char* trigger, bool withExtras);
    void SetListEnabled(Vantix::ListRef<Ref<ZavelEngine::Behaviour>> list, bool on);
    void ShowPortrait(StringRef cabbieId, bool cabbieOwned, ZavelEngine::Color colour);
    float SpeedFactorFor(int32_t reached, float rateBefore, float rateAfter);
};
} // namespace Game
