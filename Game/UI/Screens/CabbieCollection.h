// The album of every cabbie the data defines, owned or not: three sections (one per cabbie group
// in the data's group order) of cards in one vertical scroll view, and an owned-of-total line.
// Cards are built a few a frame behind a loading placeholder; only cards overlapping the viewport
// stay enabled, and hidden cards release their portraits, so only visible portraits are held.
// CabbieCard is one card: an owned face (portrait, name, level, card progress, level-up state,
// group frame and art, stars, tag icons, assigned marker) or a locked face (the group's tinted
// art, the cabbie's silhouette and number). A tap opens the cabbie's selection screen.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace ZavelEngine
{
struct CanvasGroup;
struct Coroutine;
struct RectTransform;
struct Sprite;
namespace UI
{
// Image and ScrollRect are declared inside the same inline namespaces that define them. Declared
// straight in UI, they would be different types of the same name, and a plain UI::Image would
// become ambiguous wherever both are visible.
inline namespace Drawing { struct Image; }
inline namespace Controls { struct ScrollRect; }
} // namespace UI
} // namespace ZavelEngine
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct CabbieDefinition;
struct CabbieFacade;
struct CabbieHandle;
struct GroupBadge;
struct NameLookup;
struct LevelCurves;
struct ScreenRoot;
struct SlidingFillBar;

// One component serves both faces: SetupOwned and SetupLocked choose what it shows. The selection
// screen uses it too, as a still picture, with a fixed order of calls: ApplyVisibility(false),
// clear frozen, SetupOwned, Freeze, then ApplyVisibility with the enabled state.
struct CabbieCard : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbieCard);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, levelText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cardsText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, captionText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, groupArtImage);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portraitImage);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, assignedMarker);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::UI::Image>>, tagIcons);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, frameImage);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::UI::Image>>, starImages);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, placeholderSprite);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, frameSprite1);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, frameSprite2);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, frameSprite3);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, cardCanvasGroup);
    VANTIX_FIELD(Ref<SlidingFillBar>, progressBar);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, progressObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, readyObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, portraitRoot);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, lockedOverlay);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, numberText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, silhouetteImage);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, lockedArtImage);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, loadingIndicator);
    VANTIX_FIELD(float, maximumTilt) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, lockedCanvasGroup);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, ownedCanvasGroup);

    VANTIX_FIELD(StringRef, progressState, Vantix::kFieldNotSerialized);
    // The remembered values start at -1, which lies outside what a fill, a level or a count can
    // be, so a newly made card holds nothing that could pass for a value already on screen.
    VANTIX_FIELD(float, shownFill, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(int32_t, shownLevel, Vantix::kFieldNotSerialized) = -1;
    // Owned cards are counted in 64 bits and the requirement in 32; a comparison of the two widens
    // the requirement, so a large count is not cut short.
    VANTIX_FIELD(int64_t, shownCards, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int32_t, shownRequired, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(Ref<CabbieHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieFacade>, cabbies, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieDefinition>, definition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, owned, Vantix::kFieldNotSerialized) = false;
    // CabbieSelectionScreen::ShowCard clears this directly, as no method is declared that undoes
    // Freeze. Keep it reachable from there, or a card that has been frozen once could not take the
    // texts of its next setup.
    VANTIX_FIELD(bool, frozen, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, hiddenByDisable, Vantix::kFieldNotSerialized) = false;
    // Read together with claimedImage: this flag says that a claim stands, the reference says on
    // which image, and both have to change together.
    VANTIX_FIELD(bool, imageClaimed, Vantix::kFieldNotSerialized) = false;
    // The image the claim was made for: a locked card that became owned while shown still holds
    // its silhouette's claim, which its next hiding must release.
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, claimedImage, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, frameCountdown, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int64_t, nextRefresh, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(StringRef, groupId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, rectTransform, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ScreenRoot>, screenRoot, Vantix::kFieldNotSerialized);
    // Child behaviours switched with the card's visibility: A the texts, B the fill bars, C the
    // animators (owned faces only), D the buttons (kept on locked faces too, which are tappable).
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, listA, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, listB, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, listC, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ZavelEngine::Behaviour>>, listD, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, basePortraitScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);

    static constexpr float kRefreshSeconds = 1.0f;
    static constexpr const char* kStateReady = "ready";
    static constexpr const char* kStateCashShort = "cash_short";
    static constexpr const char* kStateNormal = "normal";
    static constexpr const char* kLevelKey = "collection.card.level";
    // The braces belong to the token, so a replacement has to look for the whole of it: a text
    // such as "Level {value}" shown for level 7 becomes "Level 7".
    static constexpr const char* kValueToken = "{value}";
    static constexpr const char* kCardsKey = "collection.card.cards";
    static constexpr const char* kCardsToken = "{cards}";
    static constexpr const char* kRequiredToken = "{required}";
    static constexpr const char* kMaxKey = "collection.card.max";
    // The placeholder takes the card's number, so 12 is shown as "#12".
    static constexpr const char* kNumberFormat = "#{0}";
    // Static constexpr members are implicitly inline, so these arrays and strings need no
    // definition in a source file. The array has three entries; an index into it stays within 0 to
    // 2.
    static constexpr const char* kGroupIds[3] = {"downtown", "harbour", "airport"};
    static constexpr const char* kLostCardError = "The collection card went away before its picture arrived";
    static constexpr const char* kTooManyTagsWarning = "More tags than icon slots on the collection card";

    // The plain setters here just store their value. None of them redraws the face or fetches a
    // handle or definition; a caller that wants another cabbie on the card goes through SetupOwned
    // or SetupLocked.
    StringRef GetCabbieId() const { return cabbieId; }
    void SetCabbieId(StringRef id) { cabbieId = id; }
    StringRef GetGroupId() const { return groupId; }
    void SetGroupId(StringRef id) { groupId = id; }
    void SetScreenRoot(Ref<ScreenRoot> root) { screenRoot = root; }
    Ref<ZavelEngine::RectTransform> GetRectTransform();

    void CollectBehaviourLists();
    // May run more than once on the same card: the selection screen calls it again after a
    // level-up and when the player browses. The portrait claim has to be given up first, since the
    // setup hides the portrait and it comes back with the new claim.
    void SetupOwned(StringRef id);
    // The caller supplies the group and the number, which the locked face shows in place of a name
    // and level.
    void SetupLocked(StringRef id, StringRef group, int32_t number);
    void SetVisible(bool visible);
    // Passing false gives the portrait claim back. It can come twice in a row: ShowCard passes
    // false before the setup and then the enabled state, which is false again for a disabled card,
    // and OnDestroy adds another. A repeated false must therefore find nothing left to release.
    void ApplyVisibility(bool visible);
    void RefreshProgress(bool force);
    bool CanLevelUp();
    void UpdateAssignedMarker();
    void RefreshOwnership();
    void OnCabbieAcquired(StringRef id);
    void OnCabbieChanged(StringRef id);
    void ReloadImage();
    // Belongs after the setup. The texts of a frozen card do not follow a new setup, so freezing
    // first would leave the previous cabbie's texts on the card.
    void Freeze();
    void OnTap();

    void Awake();
    void Start();
    void OnEnable();
    void OnDisable();
    // A card can be destroyed while it is on screen; without this call its claim on the portrait
    // would outlive it.
    void OnDestroy() { ApplyVisibility(false); }
    void Update();

private:
    void FetchFacades();
    void HideTagsAndStars();
    void ApplyProgressState(const char* state, bool force);
    Ref<ZavelEngine::UI::Image> FaceImage() const;
    Ref<ZavelEngine::CanvasGroup> FaceGroup() const;
};

// Building is spread over frames while messages, scrolling and refreshes go on, so the methods
// here have to cope with an album that is not complete yet.
struct CabbieCollectionScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbieCollectionScreen);
    VANTIX_FIELD(Ref<CabbieCard>, cardPrefab);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, countText);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, removedObjectsA);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, removedObjectsB);
    VANTIX_FIELD(Ref<ScreenRoot>, screenRoot);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, content);
    VANTIX_FIELD(Ref<ZavelEngine::UI::ScrollRect>, scrollView);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, viewport);
    // Header and container belong together by number. The three pairs are separate fields, so a
    // fourth cabbie group in the data would need another pair here as well as the code that fills
    // it.
    VANTIX_FIELD(Ref<GroupBadge>, sectionHeader1);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, sectionContainer1);
    VANTIX_FIELD(Ref<GroupBadge>, sectionHeader2);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, sectionContainer2);
    VANTIX_FIELD(Ref<GroupBadge>, sectionHeader3);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, sectionContainer3);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, loadingPlaceholder);

    VANTIX_FIELD(int32_t, shownOwned, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, shownTotal, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<ZavelEngine::Coroutine>, buildRoutine, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, cardsSincePause, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Ref<CabbieFacade>, cabbies, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<NameLookup>, names, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;
    // While the build is still running this may hold fewer entries than the data has cabbies, so
    // code that walks it should not count on finding a given cabbie.
    VANTIX_FIELD(Vantix::ListRef<Ref<CabbieCard>>, cards, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, viewportRect, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<GroupBadge>>, headers, Vantix::kFieldNotSerialized);
    // Starts outside the 0 to 1 range of a normalised scroll position, so it cannot be mistaken
    // for a place the view has really been scrolled to.
    VANTIX_FIELD(float, lastScrollPosition, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, itemCorners, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, viewportCorners, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Rect, itemRectangle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Rect, viewportRectangle, Vantix::kFieldNotSerialized);

    static constexpr const char* kBuiltVariable = "cabbieCollectionBuilt";
    static constexpr const char* kCountKey = "collection.count";
    static constexpr const char* kOwnedToken = "{owned}";
    static constexpr const char* kTotalToken = "{total}";
    // With 20 cabbies the batches would be 6, 6, 6 and 2, which spreads the build over four
    // frames. A larger number shortens the wait behind the placeholder but makes each of those
    // frames longer.
    static constexpr int32_t kCardsPerFrame = 6;

    CabbieCollectionScreen();
    void Start();
    void OnEnable();
    void OnDisable();
    // Culling is driven from here without force. A change that moves or adds cards while the
    // scroll position stays the same is the case for passing true.
    void Update() { RefreshCulling(false); }
    // Message receivers of the cabbie service's broadcasts.
    void CabbieAcquired(Ref<System::Object> id);
    // A broadcast carries its value as a plain Object, so a receiver has to turn it back into a
    // string before it can compare it with a card's cabbie id.
    void CabbieLevelledUp(Ref<System::Object> id);

    void RefreshCollectionCount();
    void BuildOrRefreshCards();
    void RefreshAllProgress();
    void ReloadCardImages();
    void ApplyCardVisibility();
    // Two neighbouring bools: a call with them swapped still compiles, so check the order at each
    // call.
    void FocusLevelUpCard(bool immediate, bool forceCulling);
    void RefreshCulling(bool force);
    void NudgeLayout();
    // The returned iterator is stepped across frames. Ownership can change between two batches, so
    // a value read before a pause may be out of date after it.
    Ref<Vantix::Iterator> BuildCards();

private:
    bool IsBuilt();
    bool Overlaps(Ref<ZavelEngine::RectTransform> rect);
};
} // namespace Game
