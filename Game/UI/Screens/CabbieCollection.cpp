/*
 * Builds the cabbie collection as cards in three group sections and keeps pictures and behaviours
 * running just for cards inside the scroll viewport. The screen creates the cards in a coroutine
 * spread over frames and marks the end in a flow variable; later openings refresh those cards
 * instead. RefreshCulling compares rectangles and calls SetVisible, through which a card switches
 * its behaviours and claims or releases its picture. A card wears an owned or a locked face, and
 * gaining the cabbie turns locked into owned. Setup has to come before visibility, because the
 * picture claim needs the id and face chosen there.
 */
#include "Game/UI/Screens/CabbieCollection.h"

#include <algorithm>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Kit/SmallKitComponents.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/UI/Popups/SmallPrompts.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using Vantix::BigInteger;
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

void Write(const Ref<TextKit::KitUiText>& text, StringRef value)
{
    if (HudUtil::Alive(text))
        text->SetText(value);
}

void SetAlpha(const Ref<ZE::CanvasGroup>& group, float alpha)
{
    if (HudUtil::Alive(group))
        group->set_alpha(alpha);
}

void ShowIf(const Ref<ZE::GameObject>& go, bool on) { HudUtil::SetActive(go, on); }

StringRef WithTwo(const char* key, const char* tokenA, StringRef a, const char* tokenB, StringRef b)
{
    // The replacements are one flat array of token and value in turn, so two pairs take four
    // places.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(4);
    (*pairs)[0] = Str(tokenA);
    (*pairs)[1] = a;
    (*pairs)[2] = Str(tokenB);
    (*pairs)[3] = b;
    return Texts()->GetWithReplacements(Str(key), pairs);
}

template<class T> void Collect(ZE::Component* owner, const Vantix::ListRef<Ref<ZE::Behaviour>>& list)
{
    // Refills the same list, so it can be run again after children were destroyed. The true
    // argument takes in inactive children as well.
    list->Clear();
    for (Ref<T> c : *owner->GetComponentsInChildren<T>(true))
        list->Add(c.template As<ZE::Behaviour>());
}

void EnableAll(const Vantix::ListRef<Ref<ZE::Behaviour>>& list, bool on)
{
    // A list can outlive its entries: Update destroys the frame's animators, for instance, while
    // listC still holds them. Hence the check before each use.
    for (Ref<ZE::Behaviour> b : *list)
        if (HudUtil::Alive(b) && b->get_enabled() != on)
            b->set_enabled(on);
}

// The owned face's or the locked face's loaded-picture callback; a card gone meanwhile only logs.
ImageLoadedCallback FadeInWhenLoaded(Ref<CabbieCard> card, bool ownedFace)
{
    // ownedFace is copied at the time of the request. The card may change from locked to owned
    // while the picture loads, and the callback must still fade in the face it was asked for.
    return System::Delegate<void(ImageRef)>::From([card, ownedFace](ImageRef) {
        if (!HudUtil::Alive(card) || !HudUtil::Alive(card->get_gameObject()))
        {
            GameLog::Error(Str(CabbieCard::kLostCardError));
            return;
        }
        if (ownedFace)
        {
            SetAlpha(card->ownedCanvasGroup, 1.0f);
            if (HudUtil::Alive(card->loadingIndicator))
                ZE::Object::Destroy(card->loadingIndicator.As<ZE::Object>());
        }
        else
            SetAlpha(card->lockedCanvasGroup, 1.0f);
    });
}
} // namespace

// ---- the card -------------------------------------------------------------------------------

Ref<ZE::RectTransform> CabbieCard::GetRectTransform()
{
    if (rectTransform.Get() == nullptr)
        rectTransform = get_transform().TryAs<ZE::RectTransform>();
    return rectTransform;
}

void CabbieCard::CollectBehaviourLists()
{
    // The lists are told apart by type: A takes the texts, B the sliding bars, C the animators and
    // D the buttons. The list objects are created once and refilled on later calls.
    for (auto* list : {&listA, &listB, &listC, &listD})
        if (list->Get() == nullptr)
            *list = Vantix::New<Vantix::List<Ref<ZE::Behaviour>>>();
    Collect<TextKit::KitUiText>(this, listA);
    Collect<SlidingFillBar>(this, listB);
    Collect<ZE::Animator>(this, listC);
    Collect<ZE::UI::Button>(this, listD);
}

void CabbieCard::FetchFacades() { cabbies = GameServices::Get()->GetCabbies(); }

void CabbieCard::HideTagsAndStars()
{
    // Clears what an earlier setup showed. SetupOwned relies on this, since it switches on the tag
    // icons it needs but does not switch off the rest.
    for (auto* images : {&tagIcons, &starImages})
        if (images->Get() != nullptr)
            for (int32_t i = 0; i < (*images)->Length(); ++i)
                if (HudUtil::Alive((**images)[i]))
                    ShowIf((**images)[i]->get_gameObject(), false);
}

void CabbieCard::SetupOwned(StringRef id)
{
    // Must run before owned and cabbieId change below, because the release uses the id the picture
    // was claimed under.
    if (cabbieId.Get() != nullptr && !System::String::Equals(cabbieId.Get(), id.Get()))
        ApplyVisibility(false); // the earlier cabbie's picture goes first
    owned = true;
    FetchFacades();
    HideTagsAndStars();
    ShowIf(portraitRoot, true);
    if (HudUtil::Alive(lockedOverlay))
    {
        // Destroyed at once, not at the end of the frame, so that the Collect below no longer
        // finds the overlay's buttons.
        ZE::Object::DestroyImmediate(lockedOverlay.As<ZE::Object>());
        lockedOverlay = nullptr;
        if (listD.Get() != nullptr)
            Collect<ZE::UI::Button>(this, listD);
    }
    cabbieId = id;
    handle = GameServices::Get()->GetCabbieHandle(id);
    definition = Data()->GetCabbieDefinitions()->Get(id);
    groupId = handle->GetGroup();
    Write(nameText, Texts()->Get(definition->nameKey));
    UpdateAssignedMarker();
    Write(captionText, definition->caption);

    if (HudUtil::Alive(portraitImage))
    {
        Ref<ZE::Transform> t = portraitImage->get_transform();
        const float s = definition->imageScale;
        // Scales from the size Awake recorded, not from the current one, so repeated setups do not
        // multiply up. The depth scale is left alone.
        t->set_localScale(ZE::Vector3(basePortraitScale.x * s, basePortraitScale.y * s, basePortraitScale.z));
        Vantix::ArrayRef<float> offsets = definition->imageOffsets;
        if (offsets.Get() != nullptr && offsets->Length() >= 2)
        {
            // Offsets are given for an unscaled picture and grow with it: with a scale of 1.2 on
            // both axes, offsets 10 and -5 put the portrait at 12 and -6. Fewer than two offsets
            // leave the position as it is.
            const ZE::Vector3 scale = t->get_localScale();
            if (Ref<ZE::RectTransform> rt = t.TryAs<ZE::RectTransform>(); rt.Get() != nullptr)
                rt->set_anchoredPosition(ZE::Vector2(scale.x * (*offsets)[0], scale.y * (*offsets)[1]));
        }
    }
    StringRef g = cabbies->GetGroupOf(id);
    Ref<GroupDefinition> group;
    // With no group, or one the data does not define, the art image keeps what it had.
    if (!System::String::IsNullOrEmpty(g.Get()) && Data()->GetGroupDefinitions()->TryGetValue(g, group))
        ImageLoader::LoadImageWithPrefix7(groupArtImage, group->firstImageName);
    // Each setup draws a new tilt, up to maximumTilt degrees to either side, so the cards do not
    // sit in perfect line.
    if (HudUtil::Alive(portraitRoot))
        portraitRoot->get_transform()->set_localRotation(ZE::Quaternion::FromEulerDegrees(0, 0, ZE::Random::Range(-maximumTilt, maximumTilt)));

    Ref<LevelCurves> curves = Singleton<MasterDataManager>::GetInstance()->GetLevelCurves();
    const int32_t slots = tagIcons.Get() != nullptr ? tagIcons->Length() : 0;
    Vantix::ListRef<StringRef> tags = definition->tags;
    for (int32_t i = 0; tags.Get() != nullptr && i < tags->Count(); ++i)
    {
        // Tag i goes into slot i. With 5 tags and 3 slots, tags 0 to 2 are placed, then i = 3 logs
        // one warning and ends the loop.
        if (i >= slots)
        {
            GameLog::Warning(Vantix::Format("{0}: tag {1} of {2} slots", Str(kTooManyTagsWarning), i, slots));
            break;
        }
        StringRef name = curves->GetLabel(tags->Get(i), true, false);
        // A tag without a label leaves its slot hidden; later tags do not move up to fill the gap.
        if (System::String::IsNullOrEmpty(name.Get()))
            continue;
        ShowIf((*tagIcons)[i]->get_gameObject(), true);
        ImageLoader::LoadImageWithPrefix2((*tagIcons)[i], name);
    }

    // The rarity's enum name is the key for the rank, so renaming an enum value also changes this
    // lookup.
    const int32_t rank = NameLookup::GetRarityRank(Str(Vantix::EnumGetName(Vantix::ClassOf<CabbieRarity>(), static_cast<int32_t>(definition->rarity))));
    // The position of the group id in kGroupIds picks the frame sprite. A group that is not among
    // the three leaves the frame as it was.
    for (int32_t k = 0; k < 3 && HudUtil::Alive(frameImage); ++k)
        if (System::String::Equals(groupId.Get(), Str(kGroupIds[k]).Get()))
            frameImage->SetSprite(k == 0 ? frameSprite1 : k == 1 ? frameSprite2 : frameSprite3);
    for (int32_t i = 0; starImages.Get() != nullptr && i < starImages->Length(); ++i)
    {
        Ref<ZE::UI::Image> star = (*starImages)[i];
        star->SetSprite(placeholderSprite);
        // The rank is the number of stars lit: rank 2 shows stars 0 and 1 and hides the others.
        ShowIf(star->get_gameObject(), i < rank);
        ImageLoader::LoadImageWithPrefix8(star, groupId);
    }
    // Update counts this down 3, 2, 1, 0 over three calls and strips the frame's helpers on the
    // fourth. Frames in which Update returns early, such as while the screen is hidden, do not
    // count.
    frameCountdown = 3;
    RefreshProgress(true);
    // The face stays transparent until a picture load finishes. A card that already holds a claim
    // does not load again by itself, so callers have to release and claim once more after this.
    SetAlpha(ownedCanvasGroup, 0.0f);
}

void CabbieCard::SetupLocked(StringRef id, StringRef group, int32_t number)
{
    // A card set up as locked from the start has no handle, and that is how RefreshProgress,
    // CanLevelUp and RefreshOwnership recognise it.
    owned = false;
    FetchFacades();
    HideTagsAndStars();
    cabbieId = id;
    groupId = group;
    Ref<GroupDefinition> def = Data()->GetGroupDefinitions()->Get(group);
    // Every group must bring both tints: a missing one raises InvalidOperationException.
    if (HudUtil::Alive(lockedArtImage))
        lockedArtImage->SetColor(def->firstColor.Value());
    if (HudUtil::Alive(silhouetteImage))
        silhouetteImage->SetColor(def->secondColor.Value());
    if (HudUtil::Alive(numberText))
        numberText->SetColor(def->secondColor.Value());
    Write(numberText, Vantix::Format(kNumberFormat, number));
    ImageLoader::LoadImageWithPrefix7(lockedArtImage, def->secondImageName);
    // The portrait and the loading sign belong to the owned face; SetupOwned shows the portrait
    // again if the cabbie is gained later.
    ShowIf(portraitRoot, false);
    ShowIf(loadingIndicator, false);
    ShowIf(lockedOverlay, true);
    SetAlpha(lockedCanvasGroup, 0.0f);
    // Everything is switched off here; ApplyVisibility later turns on just the number and the
    // buttons for a locked card. Lists not yet collected are skipped, so CollectBehaviourLists has
    // to run first for this to have an effect.
    for (auto* list : {&listB, &listA, &listD, &listC})
        if (list->Get() != nullptr)
            EnableAll(*list, false);
}

// Follows owned as it is now, so the answer changes once SetupOwned has run. A picture claimed
// earlier is therefore tracked in claimedImage.
Ref<ZE::UI::Image> CabbieCard::FaceImage() const { return owned ? portraitImage : silhouetteImage; }
Ref<ZE::CanvasGroup> CabbieCard::FaceGroup() const { return owned ? ownedCanvasGroup : lockedCanvasGroup; }

void CabbieCard::SetVisible(bool visible)
{
    // The enabled flag doubles as the card's visibility. A call that does not change it does
    // nothing, so culling can repeat cheaply; code that needs the work redone has to call
    // ApplyVisibility itself.
    if (get_enabled() == visible)
        return;
    set_enabled(visible);
    ApplyVisibility(visible);
    if (!HudUtil::Alive(cardCanvasGroup))
        return;
    if (visible)
        UiUtil::ShowCanvasGroup(cardCanvasGroup, true);
    else
        UiUtil::HideCanvasGroup(cardCanvasGroup);
}

void CabbieCard::ApplyVisibility(bool visible)
{
    // CollectBehaviourLists creates all four lists together, so listA stands for the whole set.
    if (listA.Get() == nullptr)
        CollectBehaviourLists();
    if (visible)
    {
        if (owned)
            for (auto* list : {&listB, &listA, &listC})
                EnableAll(*list, true);
        else if (HudUtil::Alive(numberText) && !numberText->get_enabled())
            numberText->set_enabled(true); // the locked face's one text: the cabbie's number stands for it
        EnableAll(listD, true);
        // One claim per visible spell: repeated calls with true do not request the picture again
        // until it has been released. A card without an id yet claims nothing.
        if (!imageClaimed && !System::String::IsNullOrEmpty(cabbieId.Get()))
        {
            imageClaimed = true;
            Ref<ZE::UI::Image> target = FaceImage();
            // Kept for the release, which must name the image that was loaded even if the card has
            // changed its face in between.
            claimedImage = target;
            if (HudUtil::Alive(target))
                target->SetSprite(placeholderSprite);
            // Hides the placeholder while the load runs; the callback sets the alpha back to 1.
            SetAlpha(FaceGroup(), 0.0f);
            ImageLoader::LoadCabbieImage(target, cabbieId, target, FadeInWhenLoaded(Ref<CabbieCard>(this), owned));
        }
        return;
    }
    for (auto* list : {&listD, &listB, &listA, &listC})
        EnableAll(*list, false);
    // Without a claim there is nothing to give back, so a second call with false releases nothing
    // twice.
    if (imageClaimed)
    {
        imageClaimed = false;
        SetAlpha(FaceGroup(), 0.0f);
        ImageLoader::ReleaseCabbieImage(claimedImage.Get() != nullptr ? claimedImage : FaceImage(), cabbieId);
        claimedImage = nullptr;
    }
}

void CabbieCard::ApplyProgressState(const char* state, bool force)
{
    if (!force && progressState.Get() != nullptr && progressState->ToUTF8() == state)
        return;
    // Only the ready state swaps the objects. The normal and the cash-short state both show
    // progressObject and differ just in the name remembered.
    const bool ready = std::string(state) == kStateReady;
    ShowIf(progressObject, !ready);
    ShowIf(readyObject, ready);
    progressState = Str(state);
}

void CabbieCard::RefreshProgress(bool force)
{
    // Locked cards have no handle, and a frozen card keeps the look that Freeze gave it.
    if (handle.Get() == nullptr || frozen)
        return;
    const int32_t level = handle->GetLevel();
    if (level != shownLevel)
    {
        shownLevel = level;
        Write(levelText, Texts()->GetWithReplacements(Str(kLevelKey), HudUtil::Pair(kValueToken, Localization::FormatFixed(level, 0))));
    }
    const int64_t cards = handle->GetCardCount();
    // At the maximum level this stays 0, which further down selects the fixed maximum text and a
    // full bar.
    int32_t required = 0;
    float fill = 1.0f;
    if (handle->IsMaxLevel())
        ApplyProgressState(kStateNormal, force || progressState.Get() == nullptr || progressState->ToUTF8() != kStateNormal);
    else
    {
        required = handle->GetCardsRequired(0);
        // 30 cards of 40 give 0.75; 50 of 40 would give 1.25 and are clamped to a full bar.
        fill = std::clamp(static_cast<float>(static_cast<double>(cards) / static_cast<double>(required)), 0.0f, 1.0f);
        const bool affordable = GameServices::Get()->GetCash() >= handle->GetLevelUpCost();
        // Missing cards are tested before missing cash: 30 of 40 cards is the normal state however
        // much cash there is, and 40 of 40 without the cash is the cash-short state.
        ApplyProgressState(cards < required ? kStateNormal : affordable ? kStateReady : kStateCashShort, force);
    }
    // The count text is rebuilt only when one of its numbers has changed; force applies to the
    // state above, not to this.
    if (cards == shownCards && required == shownRequired)
        return;
    shownCards = cards;
    shownRequired = required;
    if (required > 0)
    {
        Write(cardsText, WithTwo(kCardsKey, kCardsToken, Localization::FormatFixedLong(cards, 0), kRequiredToken,
                                 Localization::FormatFixedLong(required, 0)));
        // Going from 10 of 20 to 20 of 40 changes the text but not the fill, 0.5 both times, so
        // the bar is left alone.
        if (ZE::Mathf::Approximately(fill, shownFill))
            return;
        shownFill = fill;
    }
    else
    {
        Write(cardsText, Texts()->Get(Str(kMaxKey)));
        fill = 1.0f;
    }
    if (HudUtil::Alive(progressBar))
        progressBar->SetFill(fill);
}

bool CabbieCard::CanLevelUp()
{
    // The handle and maximum level are tested first, so cost and required cards are asked for only
    // where a next level exists. Both must be covered, the same condition under which
    // RefreshProgress shows the ready state.
    return handle.Get() != nullptr && !handle->IsMaxLevel() && GameServices::Get()->GetCash() >= handle->GetLevelUpCost() &&
           handle->GetCardCount() >= handle->GetCardsRequired(0);
}

void CabbieCard::UpdateAssignedMarker()
{
    if (handle.Get() != nullptr && HudUtil::Alive(assignedMarker))
        ShowIf(assignedMarker->get_gameObject(), handle->HasAssignedDistrict());
}

void CabbieCard::RefreshOwnership()
{
    // Acts just once per card: SetupOwned stores a handle, and from then on this returns here. A
    // card not yet set up has no cabbies facade and is skipped too.
    if (handle.Get() != nullptr || cabbies.Get() == nullptr || !cabbies->IsOwned(cabbieId))
        return;
    SetupOwned(cabbieId);
    const bool wasEnabled = get_enabled();
    // For a card that was enabled, this disables it and SetVisible(true) then sees a difference;
    // for a culled card the two steps run the other way round.
    set_enabled(!wasEnabled); // so SetVisible acts and applies the new face
    SetVisible(wasEnabled);
}

void CabbieCard::OnCabbieAcquired(StringRef id)
{
    if (!System::String::Equals(id.Get(), cabbieId.Get()))
        return;
    // A shown locked face holds the silhouette's picture: kept, it would leave the new owned face
    // transparent, without its portrait, until the card is next culled.
    const bool heldLockedFace = !owned && imageClaimed;
    // Sets owned, so heldLockedFace has to be worked out before this call.
    SetupOwned(id);
    if (heldLockedFace)
    {
        // The release goes to claimedImage, still the silhouette, although FaceImage() already
        // names the portrait. The second call then claims the portrait.
        ApplyVisibility(false);
        ApplyVisibility(true);
    }
}

void CabbieCard::OnCabbieChanged(StringRef id)
{
    if (System::String::Equals(id.Get(), cabbieId.Get()))
        RefreshProgress(true);
}

void CabbieCard::ReloadImage()
{
    if (!get_enabled())
        return;
    imageClaimed = false;
    ApplyVisibility(true);
}

void CabbieCard::Freeze()
{
    // From here on RefreshProgress and Update return early, so the full bar set below is not
    // overwritten by the real card count.
    frozen = true;
    if (HudUtil::Alive(progressBar))
        progressBar->SetFill(1.0f);
    if (HudUtil::Alive(cardsText))
        ShowIf(cardsText->get_gameObject(), false);
    ShowIf(readyObject, false);
    ShowIf(progressObject, true);
}

void CabbieCard::OnTap()
{
    SoundEffectPlayer::Play(Str(ScreenNames::kButtonSound));
    Ref<FlowController> flow = HudUtil::Flow();
    // Both variables are set before the trigger, so they are in place for whatever the transition
    // opens.
    flow->SetVariableBool(Str(ScreenNames::kSelectionSourceVariable), true);
    flow->SetVariable(Str(ScreenNames::kCabbieIdVariable), cabbieId.As<System::Object>());
    flow->TriggerTransition(Str(ScreenNames::kOpenCabbieSelectionTrigger));
}

void CabbieCard::Awake()
{
    // Taken before any setup changes the scale; SetupOwned multiplies this value by the cabbie's
    // own image scale.
    if (HudUtil::Alive(portraitImage))
        basePortraitScale = portraitImage->get_transform()->get_localScale();
    // The card's own button taps it (the prefab does not wire the click).
    Ref<ZE::UI::Button> button = GetComponent<ZE::UI::Button>();
    if (HudUtil::Alive(button))
    {
        Ref<CabbieCard> self(this);
        button->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() { self->OnTap(); }));
    }
}

// SetVisible ignores a card whose enabled flag already fits, so the starting state is applied
// directly.
void CabbieCard::Start() { ApplyVisibility(get_enabled()); }

void CabbieCard::OnEnable()
{
    // Only a return from OnDisable is handled here; the first enabling is left to Start.
    if (!hiddenByDisable)
        return;
    ApplyVisibility(true);
    hiddenByDisable = false;
}

void CabbieCard::OnDisable()
{
    ApplyVisibility(false);
    hiddenByDisable = true;
}

void CabbieCard::Update()
{
    if (frozen || !HudUtil::Alive(screenRoot) || !screenRoot->IsShown())
        return;
    const int64_t now = GameClock::NowMilliseconds();
    // Polls cash and card count at intervals of kRefreshSeconds, so the ready sign appears even
    // when no message reaches the card.
    if (now >= nextRefresh)
    {
        nextRefresh = now + GameClock::SecondsToMilliseconds(kRefreshSeconds);
        RefreshProgress(false);
    }
    if (frameCountdown < 0)
        return;
    if (frameCountdown > 0)
    {
        --frameCountdown;
        return;
    }
    // The frame's set-up helpers have done their work three frames after setup.
    if (HudUtil::Alive(frameImage))
    {
        for (Ref<ZE::Animator> a : *frameImage->GetComponentsInChildren<ZE::Animator>(true))
            ZE::Object::Destroy(a.As<ZE::Object>());
        for (Ref<MarkerComponent> m : *frameImage->GetComponentsInChildren<MarkerComponent>(true))
            ZE::Object::Destroy(m.As<ZE::Object>());
        for (Ref<ZE::UI::LayoutGroup> l : *frameImage->GetComponentsInChildren<ZE::UI::LayoutGroup>(true))
            ZE::Object::Destroy(l.As<ZE::Object>());
    }
    // Minus one marks the clean-up as done, so it runs once for each owned setup.
    frameCountdown = -1;
}

// ---- the screen -----------------------------------------------------------------------------

CabbieCollectionScreen::CabbieCollectionScreen()
{
    // Buffers for the four corners of a rectangle, reused for each card so that culling does not
    // allocate while scrolling.
    itemCorners = System::Array<ZE::Vector3>::New(4);
    viewportCorners = System::Array<ZE::Vector3>::New(4);
    cards = Vantix::New<Vantix::List<Ref<CabbieCard>>>();
    headers = Vantix::New<Vantix::List<Ref<GroupBadge>>>();
}

bool CabbieCollectionScreen::IsBuilt()
{
    // The mark is kept in the flow, not in this object; BuildCards sets it as one of its last
    // steps.
    Ref<FlowController> flow = HudUtil::Flow();
    return flow->HasVariable(Str(kBuiltVariable)) && flow->GetVariableBool(Str(kBuiltVariable));
}

void CabbieCollectionScreen::Start()
{
    headers->Clear();
    for (Ref<GroupBadge> badge : *viewport->GetComponentsInChildren<GroupBadge>(false))
        headers->Add(badge);
    viewportRect = viewport->get_transform().TryAs<ZE::RectTransform>();
    // The facade and name lookup are fetched before the calls below, since the count and the card
    // build use them.
    cabbies = GameServices::Get()->GetCabbies();
    names = Singleton<MasterDataManager>::GetInstance()->GetNameLookup();
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    RefreshCollectionCount();
    BuildOrRefreshCards();
    RefreshAllProgress();
    // The build has only been started, so unless the built mark is already set this shows the
    // loading placeholder.
    FocusLevelUpCard(true, false);
}

void CabbieCollectionScreen::OnEnable()
{
    // Start does the first opening's work; this path serves a screen that was disabled and comes
    // back.
    if (!dirty)
        return;
    dirty = false;
    RefreshCollectionCount();
    ReloadCardImages();
    BuildOrRefreshCards();
    RefreshAllProgress();
    // Culling is forced because OnDisable hid the cards while the scroll position may be
    // unchanged, and an unforced pass would then return early and leave them hidden.
    FocusLevelUpCard(true, true);
}

void CabbieCollectionScreen::OnDisable()
{
    // Stops a running scroll, so the list does not glide on when the screen is opened again.
    if (HudUtil::Alive(scrollView))
        scrollView->SetVelocity(ZE::Vector2(0, 0));
    dirty = true;
    for (Ref<CabbieCard> card : *cards)
        if (HudUtil::Alive(card))
            card->SetVisible(false);
}

void CabbieCollectionScreen::CabbieAcquired(Ref<System::Object> id)
{
    if (!HudUtil::Alive(screenRoot) || !screenRoot->IsShown())
        return;
    // Culled cards are passed over here; they catch up through RefreshOwnership when the screen is
    // next enabled.
    for (Ref<CabbieCard> card : *cards)
        if (HudUtil::Alive(card) && card->get_enabled())
            card->OnCabbieAcquired(id.As<System::String>());
    RefreshCollectionCount();
}

void CabbieCollectionScreen::CabbieLevelledUp(Ref<System::Object> id)
{
    if (!HudUtil::Alive(screenRoot) || !screenRoot->IsShown())
        return;
    for (Ref<CabbieCard> card : *cards)
        if (HudUtil::Alive(card) && card->get_enabled())
            card->OnCabbieChanged(id.As<System::String>());
}

void CabbieCollectionScreen::RefreshCollectionCount()
{
    const int32_t owned = cabbies->GetOwnedCount();
    const int32_t total = Data()->GetCabbieDefinitions()->Count();
    if (owned == shownOwned && total == shownTotal)
        return;
    shownOwned = owned;
    shownTotal = total;
    Write(countText, WithTwo(kCountKey, kOwnedToken, Localization::FormatFixed(owned, 0), kTotalToken, Localization::FormatFixed(total, 0)));
}

void CabbieCollectionScreen::BuildOrRefreshCards()
{
    if (IsBuilt())
    {
        // The cards stay as built, and just those whose cabbie has been gained since are given the
        // owned face.
        for (Ref<CabbieCard> card : *cards)
            if (HudUtil::Alive(card))
                card->RefreshOwnership();
        return;
    }
    // Two builds at once would both fill the card list, so an unfinished one is stopped and
    // started over.
    if (buildRoutine.Get() != nullptr)
        StopCoroutine(buildRoutine);
    buildRoutine = StartCoroutine(BuildCards().As<System::Object>());
}

void CabbieCollectionScreen::RefreshAllProgress()
{
    for (Ref<CabbieCard> card : *cards)
        if (HudUtil::Alive(card))
        {
            card->RefreshProgress(true);
            card->UpdateAssignedMarker();
        }
}

void CabbieCollectionScreen::ReloadCardImages()
{
    for (Ref<CabbieCard> card : *cards)
        if (HudUtil::Alive(card))
            card->ReloadImage();
}

void CabbieCollectionScreen::ApplyCardVisibility()
{
    for (Ref<CabbieCard> card : *cards)
        if (HudUtil::Alive(card))
            card->ApplyVisibility(card->get_enabled());
}

Ref<Vantix::Iterator> CabbieCollectionScreen::BuildCards()
{
    // Yields before touching anything, so the card list is not cleared in the middle of the
    // caller's work.
    co_yield nullptr;
    cards->Clear();
    Ref<ZE::GameObject> sections[3] = {sectionContainer1, sectionContainer2, sectionContainer3};
    Ref<GroupBadge> sectionHeaders[3] = {sectionHeader1, sectionHeader2, sectionHeader3};
    for (const Ref<ZE::GameObject>& container : sections)
    {
        Ref<ZE::Transform> parent = container->get_transform();
        // Clears cards left by a stopped build or placed in the scene, and spares other children.
        // It counts down because DestroyImmediate shortens the child list at once: removing child
        // 4 leaves 0 to 3 where they were.
        for (int32_t i = parent->get_childCount() - 1; i >= 0; --i)
        {
            Ref<ZE::GameObject> child = parent->GetChild(i)->get_gameObject();
            if (ZE::Object::OperatorBool(child->GetComponent<CabbieCard>()))
                ZE::Object::DestroyImmediate(child.As<ZE::Object>());
        }
    }
    // Runs on across the sections: if the first group has 5 cabbies, the second starts at 6. Owned
    // cards use up a number too.
    int32_t number = 1;
    int32_t section = 0;
    Ref<OrderSettings> order = Data()->GetOrderSettings();
    Vantix::ListRef<StringRef> groups = order.Get() != nullptr ? order->groupIds : nullptr;
    for (int32_t g = 0; groups.Get() != nullptr && g < groups->Count(); ++g)
    {
        StringRef groupId = groups->Get(g);
        Ref<GroupDefinition> group;
        // Three sections only; a group the data does not define has no members to show.
        if (section >= 3 || !Data()->GetGroupDefinitions()->TryGetValue(groupId, group))
        {
            GameLog::Warning(Vantix::Format("The collection leaves out group {0}", groupId));
            continue;
        }
        if (HudUtil::Alive(sectionHeaders[section]))
            sectionHeaders[section]->ShowGroup(groupId);
        Ref<ZE::GameObject> container = sections[section];
        // Moves on only for a group that is shown. With an undefined group between two defined
        // ones, those two still fill sections 0 and 1.
        ++section;
        for (int32_t m = 0; group->cabbieIds.Get() != nullptr && m < group->cabbieIds->Count(); ++m)
        {
            StringRef id = group->cabbieIds->Get(m);
            Ref<CabbieCard> card = ZE::Object::Instantiate<CabbieCard>(cardPrefab);
            // Comes before setup, because SetupLocked switches behaviours off through these lists
            // and skips any that do not exist.
            card->CollectBehaviourLists();
            card->get_transform()->SetParent(container->get_transform(), false);
            // Activated before setup, which scales the portrait from the size recorded in Awake.
            if (!card->get_gameObject()->get_activeSelf())
                card->get_gameObject()->SetActive(true);
            cards->Add(card);
            if (Ref<ScrollToItem> scroller = card->GetComponent<ScrollToItem>(); HudUtil::Alive(scroller))
                scroller->Bind(scrollView, content);
            card->SetScreenRoot(screenRoot);
            if (cabbies->IsOwned(id))
                card->SetupOwned(id);
            else
                card->SetupLocked(id, names->GetGroupOfCabbie(id), number);
            ++cardsSincePause;
            // Spreads the work over frames. If kCardsPerFrame were 4, the routine would pause
            // after the 4th, 8th and 12th card, counting on across sections.
            if (cardsSincePause >= kCardsPerFrame)
            {
                cardsSincePause -= kCardsPerFrame;
                co_yield nullptr;
            }
            ++number;
        }
    }
    // Has to come before FocusLevelUpCard, which keeps the loading placeholder and the layout
    // groups as long as IsBuilt() is false.
    HudUtil::Flow()->SetVariableBool(Str(kBuiltVariable), true);
    FocusLevelUpCard(true, false);
    RefreshCulling(true);
    // Culling skips cards whose enabled flag was already right, so new cards in view have not
    // asked for their pictures yet. This pass makes them do so.
    ApplyCardVisibility();
    NudgeLayout();
    buildRoutine = nullptr;
}

void CabbieCollectionScreen::FocusLevelUpCard(bool immediate, bool forceCulling)
{
    // Before the sections' layout goes (below), it places the cards once more at once: a build of
    // a few cards ends in the frame it began, before any layout pass, and the scrolling and the
    // culling here need the cards where they will stay.
    if (IsBuilt() && HudUtil::Alive(loadingPlaceholder) && HudUtil::Alive(content))
        if (Ref<ZE::RectTransform> laidOut = content->get_transform().TryAs<ZE::RectTransform>(); HudUtil::Alive(laidOut))
            ZE::UI::LayoutRebuildRequest::RebuildImmediately(laidOut);
    // Scrolls to the first card in list order that can level up; with none, the position stays and
    // only the culling below runs.
    for (Ref<CabbieCard> card : *cards)
        if (HudUtil::Alive(card) && card->CanLevelUp())
        {
            if (Ref<ScrollToItem> scroller = card->GetComponent<ScrollToItem>(); HudUtil::Alive(scroller))
                scroller->ScrollTo(immediate);
            break;
        }
    RefreshCulling(forceCulling);
    // The placeholder is destroyed once the build is done, so the clean-up below runs a single
    // time and later calls end here.
    if (!HudUtil::Alive(loadingPlaceholder))
        return;
    if (!IsBuilt())
    {
        ShowIf(loadingPlaceholder, true);
        return;
    }
    ZE::Object::Destroy(loadingPlaceholder.As<ZE::Object>());
    for (auto* removed : {&removedObjectsA, &removedObjectsB})
        if (removed->Get() != nullptr)
            for (int32_t i = 0; i < (*removed)->Length(); ++i)
                if (HudUtil::Alive((**removed)[i]))
                    ZE::Object::Destroy((**removed)[i].As<ZE::Object>());
    // The sections' layout has placed the cards; culling relies on them staying put.
    if (HudUtil::Alive(scrollView))
        for (Ref<ZE::UI::LayoutGroup> l : *scrollView->GetComponentsInChildren<ZE::UI::LayoutGroup>(true))
            ZE::Object::Destroy(l.As<ZE::Object>());
}

bool CabbieCollectionScreen::Overlaps(Ref<ZE::RectTransform> rect)
{
    // Takes corner 0 as the origin and corner 2 as the opposite one: (10, 20) and (110, 70) give a
    // rectangle 100 wide and 50 high. It is compared with viewportRectangle, which RefreshCulling
    // must have updated first.
    rect->GetWorldCorners(itemCorners);
    const ZE::Vector3* c = itemCorners->Data();
    itemRectangle = ZE::Rect(c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y);
    return itemRectangle.Overlaps(viewportRectangle);
}

void CabbieCollectionScreen::RefreshCulling(bool force)
{
    if (!HudUtil::Alive(scrollView) || !HudUtil::Alive(viewportRect))
        return;
    const float position = scrollView->GetVerticalNormalizedPosition();
    // An unmoved list needs no new pass. Callers that changed the cards rather than the position
    // have to pass force.
    if (!force && ZE::Mathf::Approximately(position, lastScrollPosition))
        return;
    lastScrollPosition = position;
    viewportRect->GetWorldCorners(viewportCorners);
    const ZE::Vector3* v = viewportCorners->Data();
    viewportRectangle = ZE::Rect(v[0].x, v[0].y, v[2].x - v[0].x, v[2].y - v[0].y);
    for (Ref<CabbieCard> card : *cards)
        if (HudUtil::Alive(card))
            card->SetVisible(Overlaps(card->GetRectTransform()));
    // Section headers are culled by the same test as the cards.
    for (Ref<GroupBadge> header : *headers)
        if (HudUtil::Alive(header))
            header->SetVisible(Overlaps(header->GetRectTransform()));
}

void CabbieCollectionScreen::NudgeLayout()
{
    Ref<ZE::RectTransform> rect = content->get_transform().TryAs<ZE::RectTransform>();
    const ZE::Vector2 p = rect->get_anchoredPosition();
    const ZE::Vector2 velocity = scrollView->GetVelocity();
    scrollView->SetVelocity(ZE::Vector2(velocity.x, velocity.y - 1.0f));
    // Shifts the content by one unit: from 0 it goes to 1, from 50 to 49.
    rect->set_anchoredPosition(ZE::Vector2(p.x, ZE::Mathf::Approximately(p.y, 0.0f) ? p.y + 1.0f : p.y - 1.0f));
}
} // namespace Game

VANTIX_DEFINE(Game::CabbieCard, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieCard", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTap);
}
VANTIX_DEFINE(Game::CabbieCollectionScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieCollectionScreen",
              Vantix::kTypePublic)
{
    // Both handlers receive the cabbie's id as a plain object and pass it on to the cards as a
    // string.
    VANTIX_METHOD(CabbieAcquired);
    VANTIX_METHOD(CabbieLevelledUp);
}
