// The district purchase screen: the player buys one district with cash and picks which of the
// free cabbies of its location group runs it. The list holds one item per free cabbie with its
// hourly earnings there; the selected cabbie's portrait, texts, featured mark and tag match are
// shown beside it, and the confirm button buys through the district service.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/ProgressHelpers.h"
#include "Game/UI/Popups/PopupNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Controls/Selectable.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Game
{
// The caption naming a district tag, in a matched or a not-matched style.
struct DistrictTagLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictTagLabel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, tagImage);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, matchedText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, notMatchedText);
    // The caller decides whether the tag matches; the label does no comparison of its own and
    // takes the answer as the matched flag. The two text fields hold the two styles, so a change
    // to the caption has to cover both of them.
    void Show(Vantix::StringRef tagId, bool matched);
};

// One free cabbie in the purchase screen's list; culled items release their portrait.
struct DistrictCabbieItem : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictCabbieItem);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, frameImage);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, featuredMarker);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, tagBadge);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, tagBadgeImage);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, visibleObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CanvasGroup>, portraitFade);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, earningsText);
    // From here to cabbieId the fields are not serialized, so a fresh copy of the prefab carries
    // none of them. They have to be filled in code before the item can show anything about its
    // cabbie.
    VANTIX_FIELD(Vantix::Ref<CabbieDefinition>, definition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<CabbieHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::StringRef, groupId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<LevelCurves>, levelCurves, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::RectTransform>, rectTransform, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::StringRef, cabbieId, Vantix::kFieldNotSerialized);

    static constexpr const char* kEarningsKey = "purchase.item.earnings";
    static constexpr const char* kAmountToken = "{amount}";
    // The text equals the name of DistrictPurchaseScreen::CabbieItemSelected. The compiler does
    // not tie the two together, so rename them as a pair.
    static constexpr const char* kSelectedMessage = "CabbieItemSelected";
    // Added to the end of a picture name, so a frame called frame_a would become frame_a_selected.
    // Both pictures have to exist under that naming.
    static constexpr const char* kSelectedFrameSuffix = "_selected";
    static constexpr const char* kSelectedParameter = PopupNames::kPurchaseItemSelectedParameter;
    // Portraits load asynchronously, so a load started by an item can finish after the item has
    // been destroyed, for example when the list is rebuilt in between.
    static constexpr const char* kPortraitGoneError = "A cabbie portrait arrived for a list item that no longer exists";

    Vantix::StringRef get_CabbieId() const { return cabbieId; }
    // Only writes the field. The portrait, earnings and badge stay as they were, so changing the
    // cabbie of a live item takes Setup and not this setter.
    void set_CabbieId(Vantix::StringRef v) { cabbieId = v; }
    // The item keeps the cabbie id but has no field for the district. That is why ShowEarnings and
    // ShowTagBadge take the district id again on later calls.
    void Setup(Vantix::StringRef districtId, Vantix::StringRef id);
    void ShowEarnings(Vantix::StringRef districtId);
    void ShowTagBadge(Vantix::StringRef districtId);
    void Select();
    void Deselect();
    void SetVisible(bool visible);
    void AnnounceSelection();
    // Use this instead of reading rectTransform directly, since that field is runtime state and
    // starts out empty on a new item.
    Vantix::Ref<ZavelEngine::RectTransform> GetRectTransform();
    void OnPortraitLoaded();
    void OnDestroy();
};

// Selection runs from the item to the screen: an item announces itself, CabbieItemSelected
// receives it, and the detail side is filled for that cabbie by ShowEarnings and ShowTagInfo.
// Changes to boosts or modifiers take a shorter route that leaves the list alone.
struct DistrictPurchaseScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictPurchaseScreen);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, hintText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, listContent);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::ScrollRect>, scrollView);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Component>, viewport);
    // Template for the entries in items. Per-cabbie state belongs on the copies, never on this
    // object, or later copies could inherit it.
    VANTIX_FIELD(Vantix::Ref<DistrictCabbieItem>, itemPrefab);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Selectable>, confirmButton);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, districtNameText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, priceText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, cabbieNameText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, earningsText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, earningsCaption);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, selectionAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, groupText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, noCabbieText1);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, noCabbieText2);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Component>, earningsPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, listPresentObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, districtImage);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, portraitImage);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Sprite>, portraitPlaceholder);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, groupImageA);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, groupImageB);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, noCabbiePanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, listPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, featuredPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, tagPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, featuredMatchObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, tagMatchObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, featuredIndicatorImage);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, featuredYesObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, featuredNoObject);
    VANTIX_FIELD(Vantix::Ref<DistrictTagLabel>, tagLabel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, featuredAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, tagAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, descriptionText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, selectionMarker);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, itemAnimator);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, listPlaceholder);

    VANTIX_FIELD(Vantix::StringRef, groupId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::StringRef, districtId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<DistrictCabbieItem>, selected, Vantix::kFieldNotSerialized);
    // Stored separately from selected and not derived from it, so code that sets or clears one has
    // to decide about the other as well.
    VANTIX_FIELD(bool, selectionMade, Vantix::kFieldNotSerialized) = false;
    // Handle of the list-building coroutine. While it runs, items can hold just part of the list,
    // so a new build must not overlap an old one or entries could appear twice.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Coroutine>, builder, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<DefinitionIndex>, definitionIndex, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<GroupLookup>, groupLookup, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<LevelCurves>, levelCurves, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<ProgressHelpers>, progressHelpers, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<TutorialFacade>, tutorial, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Vantix::Ref<DistrictCabbieItem>>, items, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::RectTransform>, viewportRect, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::RectTransform>, markerRect, Vantix::kFieldNotSerialized);
    // Starts at -1 and not 0, so a list resting at position 0 still differs from the stored value
    // at the first comparison and is not mistaken for one that has not moved.
    VANTIX_FIELD(float, lastScrollPosition, Vantix::kFieldNotSerialized) = -1.0f;
    // The corner arrays are fields so that the same buffers can serve every culling pass instead
    // of being allocated again while the list scrolls.
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, itemCorners, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, viewportCorners, Vantix::kFieldNotSerialized);
    // Both rectangles are in world space. An overlap test between item and viewport means
    // something only while the two share one space.
    VANTIX_FIELD(ZavelEngine::Rect, itemWorldRect, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Rect, viewportWorldRect, Vantix::kFieldNotSerialized);

    // Written by the district card that opens the screen.
    static constexpr const char* kDistrictVariable = "districtId";
    static constexpr const char* kLocationVariable = "locationId";
    static constexpr const char* kReturnVariable = "purchaseReturn";
    static constexpr const char* kLeaveTrigger = "closeDistrictPurchase";
    static constexpr const char* kLocationDiscoveredMessage = "OnLocationDiscovered";
    static constexpr const char* kDistrictBoughtMessage = "OnDistrictBought";
    static constexpr const char* kPriceKey = "purchase.price";
    static constexpr const char* kGroupKey = "purchase.group";
    static constexpr const char* kNoCabbieKey1 = "purchase.nocabbie.line1";
    static constexpr const char* kNoCabbieKey2 = "purchase.nocabbie.line2";
    // Not the same text as the constant of this name in DistrictCabbieItem, which is
    // purchase.item.earnings; the list and the detail side are worded separately.
    static constexpr const char* kEarningsKey = "purchase.earnings";
    static constexpr const char* kEarningsCaptionKey = "purchase.earnings.caption";
    static constexpr const char* kSeveralCabbiesHintKey = "purchase.hint.choose";
    static constexpr const char* kNoCabbieHintKey = "purchase.hint.nocabbie";
    static constexpr const char* kDescriptionSuffix = ".description";
    // Has to match the placeholder in the text exactly, braces included. DistrictCabbieItem
    // declares its own copy, so change both together.
    static constexpr const char* kAmountToken = "{amount}";
    static constexpr const char* kGroupToken = "{group}";
    static constexpr const char* kSelectedTrigger = PopupNames::kPurchaseSelectedTrigger;
    static constexpr const char* kItemSelectedTrigger = PopupNames::kPurchaseItemSelectedTrigger;
    static constexpr const char* kHighlightTrigger = PopupNames::kPurchaseHighlightTrigger;
    static constexpr const char* kFeaturedMatchedPicture = "featured_yes";
    static constexpr const char* kFeaturedNotMatchedPicture = "featured_no";
    static constexpr const char* kPath1StepId = "pick_cabbie";
    static constexpr const char* kPath2StepId = "pick_cabbie_again";
    // The four step names form a table of two paths by two columns, tag and featured. The second
    // path repeats the names of the first with _again at the end.
    static constexpr const char* kPath1TagStep = "cabbie_tag_seen";
    static constexpr const char* kPath1FeaturedStep = "cabbie_featured_seen";
    static constexpr const char* kPath2TagStep = "cabbie_tag_seen_again";
    static constexpr const char* kPath2FeaturedStep = "cabbie_featured_seen_again";
    static constexpr const char* kKind0Sound = "district_bought_small";
    static constexpr const char* kKind1Sound = "district_bought";
    static constexpr const char* kKind2Sound = "district_bought_large";
    static constexpr const char* kNewLocationSound = "new_location";
    // Spreads the building of a long list over several frames. At 8 per frame, 20 free cabbies
    // take three frames: 8, 8 and then 4.
    static constexpr int32_t kItemsPerFrame = 8;

    DistrictPurchaseScreen();
    void Start();
    void Update();
    void RebuildList();
    // Costs a full rebuild of the list. When only the amounts have changed, RefreshEarnings is the
    // lighter call.
    void Refresh() { RebuildList(); }
    // Iterator body of the build, which can pause between batches. Anything it reads after a pause
    // may have changed since the previous frame, the selection included.
    Vantix::Ref<Vantix::Iterator> BuildList();
    // The parameter is an untyped object, so it has to be cast to DistrictCabbieItem before use.
    void CabbieItemSelected(Vantix::Ref<System::Object> item);
    void RefreshEarnings();
    // A boost alters what a cabbie earns but not which cabbies are free, so the items and the
    // selection can stay. OnModifiersChanged follows the same reasoning.
    void OnBoostChanged() { RefreshEarnings(); }
    void OnModifiersChanged() { RefreshEarnings(); }
    void Confirm();
    void Back();
    // Static, so it has no access to the selection, the items or the builder. Cleanup that needs
    // those belongs in an instance method.
    static void Close();
    // Takes only the cabbie; the district comes from the districtId field, which must be set
    // before this is called. ShowTagInfo has the same requirement.
    void ShowEarnings(Vantix::StringRef cabbieId);
    void ShowTagInfo(Vantix::StringRef cabbieId);
    void RefreshCulling();
    void NudgeLayout();
    // Null while no item is selected, which includes the case of a group without free cabbies, so
    // callers have to check the result.
    Vantix::Ref<DistrictCabbieItem> GetSelected() const { return selected; }

private:
    // The flag picks the column of the step table above: featured when true, tag when false.
    void TutorialHook(bool featuredColumn);
    // Concerns the large portrait beside the list. The portraits in the list belong to their
    // items, which release them on their own.
    void ReleaseSelectedPortrait();
};
} // namespace Game
