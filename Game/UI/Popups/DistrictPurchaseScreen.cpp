/*
 * Lets the player choose a cabbie for a district and buy it. Start takes the district and location
 * from flow variables and finds the group, then a coroutine builds one item for each cabbie of
 * that group without a district, a few per frame. A tapped item broadcasts itself, and
 * CabbieItemSelected makes it the selection, shows its details and allows confirming. Confirm buys
 * the district and then either travels to a newly found location or leaves the screen. The
 * portrait is released by the selected item's id, so that must happen before the selection
 * changes.
 */
#include "Game/UI/Popups/DistrictPurchaseScreen.h"

#include <limits>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Economy/Rewards.h"
#include "Game/UI/Hud/HudNames.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Screens/TabBar.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
using Vantix::Ref;
using Vantix::Str;
using Vantix::StringRef;
namespace ZE = ZavelEngine;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterDataManager> Master() { return Singleton<MasterDataManager>::GetInstance(); }
bool IsEmpty(const StringRef& s) { return System::String::IsNullOrEmpty(s.Get()); }
// Two empty ids do not count as the same, so a district without a featured cabbie never matches an
// empty selection.
bool Same(const StringRef& a, const StringRef& b) { return !IsEmpty(a) && !IsEmpty(b) && System::String::Equals(a.Get(), b.Get()); }
// Only an infinite income exceeds the largest double; it is replaced by that value so that the
// formatter receives a finite number. Finite incomes pass through unchanged.
double ClampFinite(double v)
{
    const double largest = std::numeric_limits<double>::max();
    return v > largest ? largest : v;
}
// Shared by the list items and the screen's own panel, so both show the same figure for the same
// cabbie.
StringRef EarningsLine(const char* key, const char* token, StringRef districtId, StringRef cabbieId)
{
    const double value = ClampFinite(GameServices::Get()->GetDistricts()->GetProspectiveHourlyIncome(districtId, cabbieId));
    return Texts()->GetWithReplacements(Str(key), HudUtil::Pair(token, Texts()->FormatHundredths(value)));
}
void Trigger(const Ref<ZE::Animator>& animator, const char* name)
{
    if (HudUtil::Alive(animator))
        animator->SetTrigger(Str(name));
}
// Callers read fields of the result straight away, so the id has to belong to a known district.
Ref<DistrictDefinition> District(StringRef id) { return Master()->GetData()->GetDistrictDefinitions()->Get(id); }
} // namespace

// ---- DistrictTagLabel ----

void DistrictTagLabel::Show(StringRef tagId, bool matched)
{
    // An empty tag leaves both labels exactly as they were.
    if (IsEmpty(tagId))
        return;
    StringRef name = Texts()->Get(Master()->GetData()->GetLevelCurveTables()->tagRecords->Get(tagId)->nameKey);
    // One of two text objects is shown, depending on the match. The name is written to the shown
    // one only, and the other is hidden.
    Ref<ZE::UI::Text> shown = matched ? matchedText : notMatchedText;
    Ref<ZE::UI::Text> other = matched ? notMatchedText : matchedText;
    HudUtil::SetText(shown, name);
    HudUtil::SetActive(shown.As<ZE::Component>(), true);
    HudUtil::SetActive(other.As<ZE::Component>(), false);
}

// ---- DistrictCabbieItem ----

void DistrictCabbieItem::Setup(StringRef districtId, StringRef id)
{
    // The order matters from here on: ShowEarnings needs cabbieId, ShowTagBadge needs definition
    // and levelCurves, and Deselect builds the frame picture's name from groupId.
    levelCurves = Master()->GetLevelCurves();
    cabbieId = id;
    definition = Master()->GetData()->GetCabbieDefinitions()->Get(id);
    handle = GameServices::Get()->GetCabbieHandle(id);
    ShowEarnings(districtId);
    groupId = handle->GetGroup();
    // Keeps the portrait invisible until OnPortraitLoaded raises the alpha to 1, so no unfinished
    // picture is seen.
    if (HudUtil::Alive(portraitFade))
        portraitFade->set_alpha(0.0f);
    Ref<DistrictCabbieItem> self(this);
    ImageLoader::LoadCabbieImage(portrait, cabbieId, portrait,
                                 System::Delegate<void(ImageRef)>::From([self](ImageRef) { self->OnPortraitLoaded(); }));
    if (HudUtil::Alive(portrait))
    {
        const float s = definition->imageScale;
        Ref<ZE::Transform> t = portrait->get_transform();
        ZE::Vector3 scale = t->get_localScale();
        // Multiplies the scale already there, keeping z, so Setup is meant to run once per item.
        // From a scale of 1, an imageScale of 1.2 gives 1.2; a second run would give 1.44.
        scale = ZE::Vector3(scale.x * s, scale.y * s, scale.z);
        t->set_localScale(scale);
        // Offsets are scaled along with the picture: with a scale of 1.2, offsets of 10 and -5
        // place it at 12 and -6. Fewer than two values leave the position alone.
        if (definition->imageOffsets.Get() != nullptr && definition->imageOffsets->Length() >= 2)
            if (Ref<ZE::RectTransform> rt = t.TryAs<ZE::RectTransform>(); rt.Get() != nullptr)
                rt->set_anchoredPosition(ZE::Vector2(scale.x * (*definition->imageOffsets)[0], scale.y * (*definition->imageOffsets)[1]));
    }
    ShowTagBadge(districtId);
    Deselect();
    // A tap on the item selects it.
    if (Ref<ZE::UI::Button> button = GetComponent<ZE::UI::Button>(); HudUtil::Alive(button))
        button->GetClickEvent()->AddListener(System::Delegate<void()>::Bind<&DistrictCabbieItem::AnnounceSelection>(self));
}

void DistrictCabbieItem::ShowEarnings(StringRef districtId)
{
    HudUtil::SetText(earningsText, EarningsLine(kEarningsKey, kAmountToken, districtId, cabbieId));
}

void DistrictCabbieItem::ShowTagBadge(StringRef districtId)
{
    if (IsEmpty(districtId))
    {
        HudUtil::SetActive(tagBadge, false);
        HudUtil::SetActive(featuredMarker, false);
        return;
    }
    Ref<DistrictDefinition> d = District(districtId);
    HudUtil::SetActive(featuredMarker, Same(d->firstKey, cabbieId));
    // Only the cabbie's first tag is compared, but it may stand anywhere in the district's list.
    // The count is tested before index 0 is read, so an empty tag list falls through to hiding the
    // badge.
    if (definition->tags.Get() != nullptr && definition->tags->Count() > 0 && d->tags.Get() != nullptr && d->tags->Contains((*definition->tags)[0]))
    {
        ImageLoader::LoadImageWithPrefix2(tagBadgeImage, levelCurves->GetLabel((*definition->tags)[0], true, false));
        return;
    }
    HudUtil::SetActive(tagBadge, false);
}

void DistrictCabbieItem::Select()
{
    // The selected frame's picture name is the group id plus a suffix; Deselect loads the plain
    // group id again.
    ImageLoader::LoadImageWithPrefix3(frameImage, System::String::Concat(groupId.Get(), Str(kSelectedFrameSuffix).Get()));
    if (HudUtil::Alive(animator))
        animator->SetBool(Str(kSelectedParameter), true);
}

void DistrictCabbieItem::Deselect()
{
    ImageLoader::LoadImageWithPrefix3(frameImage, groupId);
    if (HudUtil::Alive(animator))
        animator->SetBool(Str(kSelectedParameter), false);
}

// The component's enabled flag remembers the last state. An unchanged state returns at once, so
// repeated culling passes do not load or release the portrait again.
void DistrictCabbieItem::SetVisible(bool visible)
{
    if (get_enabled() == visible)
        return;
    set_enabled(visible);
    HudUtil::SetActive(visibleObject, visible);
    if (visible)
        ImageLoader::LoadCabbieImage(portrait, cabbieId, portrait, nullptr);
    else
        ImageLoader::ReleaseCabbieImage(portrait, cabbieId);
}

// Only announces the item; its look changes when the screen handles the message and calls Select.
// BuildList uses the same route to select the first item.
void DistrictCabbieItem::AnnounceSelection()
{
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kSelectedMessage), Ref<System::Object>(this), ZE::SendMessageOptions::DontRequireReceiver);
}

// Looked up on first use and then cached. The result is null when the transform is not a
// RectTransform, and RefreshCulling skips such items.
Ref<ZE::RectTransform> DistrictCabbieItem::GetRectTransform()
{
    if (rectTransform.Get() == nullptr)
        rectTransform = get_transform().TryAs<ZE::RectTransform>();
    return rectTransform;
}

void DistrictCabbieItem::OnPortraitLoaded()
{
    // The load can finish after the item was destroyed, since the callback still holds a reference
    // to it. In that case the fade is left alone and an error is logged.
    if (!HudUtil::Alive(Ref<ZE::Component>(this)) || !HudUtil::Alive(get_gameObject()))
    {
        GameLog::Error(Str(kPortraitGoneError));
        return;
    }
    if (HudUtil::Alive(portraitFade))
        portraitFade->set_alpha(1.0f);
}

void DistrictCabbieItem::OnDestroy()
{
    // An item destroyed before Setup has no id, so there is nothing to release.
    if (!IsEmpty(cabbieId))
        ImageLoader::ReleaseCabbieImage(portrait, cabbieId);
}

// ---- DistrictPurchaseScreen ----

DistrictPurchaseScreen::DistrictPurchaseScreen()
{
    items = Vantix::New<Vantix::List<Ref<DistrictCabbieItem>>>();
    // Both corner arrays have the four slots GetWorldCorners fills, and are reused by each culling
    // pass to avoid allocating while the player scrolls.
    itemCorners = System::Array<ZE::Vector3>::New(4);
    viewportCorners = System::Array<ZE::Vector3>::New(4);
}

void DistrictPurchaseScreen::Start()
{
    if (HudUtil::Alive(selectionMarker))
    {
        markerRect = selectionMarker->get_transform().TryAs<ZE::RectTransform>();
        Ref<ZE::Transform> t = selectionMarker->get_transform();
        const ZE::Vector3 p = t->get_position();
        t->set_position(ZE::Vector3(p.x, -10000.0f, p.z)); // off screen until something is selected
    }
    if (HudUtil::Alive(viewport))
        viewportRect = viewport->get_transform().TryAs<ZE::RectTransform>();
    // Has to come before RebuildList, because the finished list announces its first item over the
    // bus and the screen must already be listening.
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    if (Ref<ZE::UI::Button> button = HudUtil::Alive(confirmButton) ? confirmButton.TryAs<ZE::UI::Button>() : nullptr; button.Get() != nullptr)
        button->GetClickEvent()->AddListener(System::Delegate<void()>::Bind<&DistrictPurchaseScreen::Confirm>(Ref<DistrictPurchaseScreen>(this)));
    tutorial = GameServices::Get()->GetTutorial();
    definitionIndex = Master()->GetDefinitionIndex();
    levelCurves = Master()->GetLevelCurves();
    progressHelpers = Master()->GetProgressHelpers();
    Ref<FlowController> flow = HudUtil::Flow();
    // Read without a HasVariable test: whoever opens this screen must have stored the district.
    // The location is optional, and without it, or without a group for it, groupId stays empty.
    districtId = flow->GetVariable(Str(kDistrictVariable)).As<System::String>();
    groupId = System::String::Empty();
    if (flow->HasVariable(Str(kLocationVariable)))
    {
        StringRef found;
        if (definitionIndex->TryGetGroup(flow->GetVariable(Str(kLocationVariable)).As<System::String>(), found))
            groupId = found;
    }
    groupLookup = Master()->GetGroupLookup();
    ImageLoader::LoadDistrictImage(districtImage, districtId, districtImage, nullptr);
    if (HudUtil::Alive(portraitImage))
        HudUtil::SetActive(portraitImage->get_gameObject(), false);
    // The panels start in their unmatched or hidden state and are filled once a cabbie is
    // selected.
    ImageLoader::LoadImageWithPrefix2(featuredIndicatorImage, Str(kFeaturedNotMatchedPicture));
    HudUtil::SetActive(featuredYesObject, false);
    HudUtil::SetText(groupText, Texts()->GetWithReplacements(Str(kGroupKey), HudUtil::Pair(kGroupToken, groupLookup->GetGroupName(groupId))));
    ImageLoader::LoadImageWithPrefix5(groupImageA, groupId, nullptr);
    ImageLoader::LoadImageWithPrefix4(groupImageB, groupId);
    HudUtil::SetText(priceText, Texts()->GetWithReplacements(Str(kPriceKey), HudUtil::Pair(kAmountToken, Texts()->FormatMoney(District(districtId)->price, 7, 2, 3))));
    HudUtil::SetText(earningsText, System::String::Empty());
    HudUtil::SetText(earningsCaption, System::String::Empty());
    HudUtil::SetActive(featuredPanel, false);
    HudUtil::SetActive(tagPanel, false);
    if (HudUtil::Alive(cabbieNameText))
        HudUtil::SetActive(cabbieNameText->get_gameObject(), false);
    RebuildList();
    // No items exist yet, because BuildList waits a frame before it makes any. The call can still
    // record the scroll position, which is why BuildList resets that later.
    RefreshCulling();
}

void DistrictPurchaseScreen::RebuildList()
{
    // A build still in progress is stopped first; otherwise two coroutines would add items to the
    // same list.
    if (builder.Get() != nullptr)
        StopCoroutine(builder);
    if (HudUtil::Alive(scrollView))
        scrollView->SetVerticalNormalizedPosition(1.0f);
    builder = StartCoroutine(BuildList().As<System::Object>());
}

// Builds the list as a coroutine. It first counts the free cabbies and sets the panels, then waits
// a frame, clears the old children, creates the items in batches and finally selects the first one
// in sorted order.
Ref<Vantix::Iterator> DistrictPurchaseScreen::BuildList()
{
    Ref<GameServices> services = GameServices::Get();
    Vantix::ListRef<Ref<CabbieHandle>> handles = services->GetCabbies()->GetHandlesOfGroup(groupId);
    CabbieOrdering::SortForDistrict(handles, districtId);
    int32_t freeCount = 0;
    // Cabbies who already have a district do not count: five handles with two assigned give three.
    for (Ref<CabbieHandle> h : *handles)
        freeCount += h->HasAssignedDistrict() ? 0 : 1;
    HudUtil::SetActive(noCabbiePanel, freeCount == 0);
    HudUtil::SetActive(listPresentObject, freeCount > 0);
    HudUtil::SetActive(listPanel, freeCount > 0);
    if (freeCount == 0)
    {
        // Empty ids reset the details: the district's tag is shown as unmatched and the earnings
        // panel is hidden.
        ShowTagInfo(System::String::Empty());
        ShowEarnings(System::String::Empty());
        HudUtil::SetText(districtNameText, Texts()->Get(District(districtId)->nameKey));
        StringRef groupName = groupLookup->GetGroupName(groupId);
        HudUtil::SetText(noCabbieText1, Texts()->GetWithReplacements(Str(kNoCabbieKey1), HudUtil::Pair(kGroupToken, groupName)));
        HudUtil::SetText(noCabbieText2, Texts()->GetWithReplacements(Str(kNoCabbieKey2), HudUtil::Pair(kGroupToken, groupName)));
        HudUtil::SetText(hintText, Texts()->Get(Str(kNoCabbieHintKey)));
        co_return;
    }
    // The hint would lie under the reward cycle's panel while the HUD shows it expanded.
    const bool hintVisible = freeCount > 1 && !services->GetRewardCycle()->GetPanelExpanded();
    HudUtil::SetText(hintText, Texts()->Get(Str(kSeveralCabbiesHintKey)));
    if (HudUtil::Alive(hintText))
        HudUtil::SetActive(hintText->get_gameObject(), hintVisible);
    co_yield nullptr;
    if (HudUtil::Alive(listContent))
    {
        Ref<ZE::Transform> parent = listContent->get_transform();
        // Goes from the last child to the first, so the remaining indices stay valid whether or
        // not a destroyed child leaves its parent at once.
        for (int32_t i = parent->get_childCount() - 1; i >= 0; --i)
            ZE::Object::Destroy(parent->GetChild(i)->get_gameObject());
    }
    items->Clear();
    Ref<DistrictCabbieItem> first;
    int32_t made = 0;
    for (Ref<CabbieHandle> h : *handles)
    {
        if (h->HasAssignedDistrict())
            continue;
        Ref<DistrictCabbieItem> item = ZE::Object::Instantiate<DistrictCabbieItem>(itemPrefab);
        if (HudUtil::Alive(listContent))
            item->get_transform()->SetParent(listContent->get_transform(), false);
        // The template may be kept inactive in the screen; its copies show.
        HudUtil::SetActive(item->get_gameObject(), true);
        item->Setup(districtId, h->GetId());
        items->Add(item);
        if (first.Get() == nullptr)
            first = item;
        // Pauses after each full batch to spread the cost of creating items. If kItemsPerFrame
        // were 4, ten items would take three frames: 4, 4 and 2.
        if (++made == kItemsPerFrame)
        {
            made = 0;
            co_yield nullptr;
        }
    }
    if (HudUtil::Alive(listPlaceholder))
        ZE::Object::Destroy(listPlaceholder);
    // Possible even with a positive freeCount, since assignments are read again after the wait and
    // may have changed.
    if (first.Get() == nullptr)
        co_return;
    // A normalized position lies between 0 and 1, so -1 differs from it and makes RefreshCulling
    // run although the list has not been scrolled.
    lastScrollPosition = -1.0f;
    RefreshCulling();
    NudgeLayout();
    // Comes last, when the items exist and have been culled, so the screen opens with a cabbie
    // already chosen.
    first->AnnounceSelection();
}

// Shifts the content by one unit and changes the horizontal velocity by one, so the scroll view
// has a change to react to. An x near 0 becomes 1 and the next call brings it back to 0, so
// repeated calls do not drift away.
void DistrictPurchaseScreen::NudgeLayout()
{
    if (!HudUtil::Alive(scrollView))
        return;
    if (Ref<ZE::RectTransform> content = listContent.Get() != nullptr ? listContent->get_transform().TryAs<ZE::RectTransform>() : nullptr;
        content.Get() != nullptr)
    {
        ZE::Vector2 p = content->get_anchoredPosition();
        p.x = ZE::Mathf::Approximately(p.x, 0.0f) ? p.x + 1.0f : p.x - 1.0f;
        content->set_anchoredPosition(p);
    }
    ZE::Vector2 v = scrollView->GetVelocity();
    scrollView->SetVelocity(ZE::Vector2(v.x - 1.0f, v.y));
}

void DistrictPurchaseScreen::CabbieItemSelected(Ref<System::Object> argument)
{
    Ref<DistrictCabbieItem> item = argument.As<DistrictCabbieItem>();
    // Selecting the current item again would only reload the same portrait and replay the
    // triggers, so it ends here.
    if (item.Get() == selected.Get())
        return;
    if (selected.Get() != nullptr)
    {
        // Must run before selected is replaced, because the release takes its id from the old
        // selection.
        ReleaseSelectedPortrait();
        selected->Deselect();
    }
    selected = item;
    item->Select();
    Trigger(itemAnimator, kItemSelectedTrigger);
    if (HudUtil::Alive(portraitImage))
        HudUtil::SetActive(portraitImage->get_gameObject(), true);
    if (HudUtil::Alive(cabbieNameText))
        HudUtil::SetActive(cabbieNameText->get_gameObject(), true);
    StringRef id = item->get_CabbieId();
    HudUtil::SetText(cabbieNameText, Texts()->Get(Master()->GetData()->GetCabbieDefinitions()->Get(id)->nameKey));
    // The placeholder covers the time until the new portrait arrives; without it the previous
    // cabbie's face would stand beside the new name.
    if (HudUtil::Alive(portraitImage))
        portraitImage->SetSprite(portraitPlaceholder);
    ImageLoader::LoadCabbieImage(portraitImage, id, portraitImage, nullptr);
    ShowTagInfo(id);
    ShowEarnings(id);
    Trigger(selectionAnimator, kSelectedTrigger);
    selectionMade = true;
    if (HudUtil::Alive(confirmButton))
        confirmButton->SetInteractable(true);
    HudUtil::SetText(descriptionText, Texts()->Get(System::String::Concat(id.Get(), Str(kDescriptionSuffix).Get())));
}

// Recomputes the shown incomes in place, for the selected cabbie's panel and for each living item,
// without rebuilding the list or losing the selection.
void DistrictPurchaseScreen::RefreshEarnings()
{
    if (selected.Get() != nullptr)
        ShowEarnings(selected->get_CabbieId());
    for (Ref<DistrictCabbieItem> item : *items)
        if (HudUtil::Alive(item))
            item->ShowEarnings(districtId);
}

void DistrictPurchaseScreen::ShowEarnings(StringRef cabbieId)
{
    if (IsEmpty(cabbieId))
    {
        if (HudUtil::Alive(earningsPanel))
            HudUtil::SetActive(earningsPanel->get_gameObject(), false);
        return;
    }
    if (HudUtil::Alive(earningsPanel))
        HudUtil::SetActive(earningsPanel->get_gameObject(), true);
    HudUtil::SetText(earningsText, EarningsLine(kEarningsKey, kAmountToken, districtId, cabbieId));
    HudUtil::SetText(earningsCaption, Texts()->Get(Str(kEarningsCaptionKey)));
}

void DistrictPurchaseScreen::ShowTagInfo(StringRef cabbieId)
{
    Ref<DistrictDefinition> d = District(districtId);
    const bool hasTags = d->tags.Get() != nullptr && d->tags->Count() > 0;
    // Only the district's first tag is shown. It stays unset without tags, and the hasTags tests
    // keep it from being used then.
    StringRef firstTag = hasTags ? (*d->tags)[0] : StringRef();
    // An empty cabbie id, as used when nobody is free, counts as no match, so the tag appears in
    // its unmatched form.
    const bool tagMatch = hasTags && !IsEmpty(cabbieId) && progressHelpers->HasTag(districtId, cabbieId, firstTag);
    StringRef label = hasTags ? levelCurves->GetLabel(firstTag, tagMatch, true) : System::String::Empty();
    const bool hasLabel = !IsEmpty(label);
    HudUtil::SetActive(tagPanel, hasLabel);
    if (hasLabel)
    {
        if (HudUtil::Alive(tagLabel))
        {
            ImageLoader::LoadImageWithPrefix2(tagLabel->tagImage, label);
            tagLabel->Show(firstTag, tagMatch);
        }
        if (tagMatch)
        {
            TutorialHook(false);
            Trigger(tagAnimator, kHighlightTrigger);
        }
        HudUtil::SetActive(tagMatchObject, tagMatch);
    }
    StringRef featured = d->firstKey;
    HudUtil::SetActive(featuredPanel, !IsEmpty(featured));
    if (IsEmpty(featured))
        return;
    // The featured part is independent of the tag part above: a cabbie can match one, both or
    // neither.
    if (Same(cabbieId, featured))
    {
        TutorialHook(true);
        ImageLoader::LoadImageWithPrefix2(featuredIndicatorImage, Str(kFeaturedMatchedPicture));
        HudUtil::SetActive(featuredYesObject, true);
        HudUtil::SetActive(featuredNoObject, false);
        Trigger(featuredAnimator, kHighlightTrigger);
        HudUtil::SetActive(featuredMatchObject, true);
    }
    else
    {
        ImageLoader::LoadImageWithPrefix2(featuredIndicatorImage, Str(kFeaturedNotMatchedPicture));
        HudUtil::SetActive(featuredYesObject, false);
        HudUtil::SetActive(featuredNoObject, true);
        HudUtil::SetActive(featuredMatchObject, false);
    }
}

// Completes a tutorial step when the shown cabbie matches, with featuredColumn choosing between
// the featured and the tag step. The secondary flag decides which of the two paths applies, and
// the player must be on that path's current step. Otherwise step stays null and nothing happens.
void DistrictPurchaseScreen::TutorialHook(bool featuredColumn)
{
    const char* step = nullptr;
    StringRef current = tutorial->GetCurrentStep();
    if (!tutorial->GetSecondaryFlag())
    {
        if (Same(current, Str(kPath1StepId)))
            step = featuredColumn ? kPath1FeaturedStep : kPath1TagStep;
    }
    else if (!TutorialFacade::IsKeyStepCompleted() && Same(current, Str(kPath2StepId)))
        step = featuredColumn ? kPath2FeaturedStep : kPath2TagStep;
    if (step != nullptr && !tutorial->IsStepCompleted(Str(step)))
        tutorial->CompleteStep(Str(step), false);
}

void DistrictPurchaseScreen::RefreshCulling()
{
    if (!HudUtil::Alive(scrollView) || !HudUtil::Alive(viewportRect))
        return;
    const float position = scrollView->GetHorizontalNormalizedPosition();
    // Update calls this each frame, so an unmoved list must cost little; the rectangles are
    // compared only after the scroll position has changed.
    if (ZE::Mathf::Approximately(position, lastScrollPosition))
        return;
    lastScrollPosition = position;
    viewportRect->GetWorldCorners(viewportCorners);
    const ZE::Vector3 v0 = (*viewportCorners)[0], v2 = (*viewportCorners)[2];
    // Corners 0 and 2 lie opposite each other, so their difference is the size. Corners at 100,50
    // and 500,250 give a 400 by 200 view; an item spanning x 480 to 560 at a height inside it
    // still overlaps and stays visible.
    viewportWorldRect = ZE::Rect(v0.x, v0.y, v2.x - v0.x, v2.y - v0.y);
    for (Ref<DistrictCabbieItem> item : *items)
    {
        // The selected item is never hidden, as the marker follows it. Once it loses the selection
        // it is judged again at the next scroll change.
        if (!HudUtil::Alive(item) || item.Get() == selected.Get())
            continue;
        Ref<ZE::RectTransform> rt = item->GetRectTransform();
        if (rt.Get() == nullptr)
            continue;
        rt->GetWorldCorners(itemCorners);
        const ZE::Vector3 c0 = (*itemCorners)[0], c2 = (*itemCorners)[2];
        itemWorldRect = ZE::Rect(c0.x, c0.y, c2.x - c0.x, c2.y - c0.y);
        item->SetVisible(itemWorldRect.Overlaps(viewportWorldRect));
    }
}

void DistrictPurchaseScreen::Update()
{
    // Copied each frame because scrolling moves the item. The marker is not moved while there is
    // no living selection.
    if (selected.Get() != nullptr && HudUtil::Alive(selected) && HudUtil::Alive(selectionMarker))
        selectionMarker->get_transform()->set_position(selected->get_transform()->get_position());
    RefreshCulling();
}

void DistrictPurchaseScreen::ReleaseSelectedPortrait()
{
    if (selected.Get() != nullptr)
        ImageLoader::ReleaseCabbieImage(portraitImage, selected->get_CabbieId());
}

void DistrictPurchaseScreen::Confirm()
{
    // Without a selection there is no cabbie to assign, so the call does nothing.
    if (!selectionMade || selected.Get() == nullptr)
        return;
    StringRef cabbieId = selected->get_CabbieId();
    Ref<GameServices> services = GameServices::Get();
    // A refused purchase changes nothing here and leaves the screen open.
    if (!services->GetDistricts()->BuyDistrict(districtId, cabbieId))
        return;
    StringRef location = definitionIndex->GetCatalogueOfMember(districtId);
    Ref<DiscoveryFacade> discoveries = services->GetDiscoveries();
    Ref<FlowController> flow = HudUtil::Flow();
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    bool leave = true;
    if (discoveries->IsRecorded(location))
        bus->Broadcast(Str(kDistrictBoughtMessage), nullptr, ZE::SendMessageOptions::DontRequireReceiver);
    else
    {
        // Read before Record so that the two values can be compared: going from 3 to 4 means a new
        // discovery, while 3 to 3 takes the quieter branch below.
        const int32_t before = services->GetStats()->GetDiscoveryRecord();
        discoveries->Record(location);
        services->MarkDirty();
        if (services->GetStats()->GetDiscoveryRecord() > before)
        {
            // A location seen for the first time: the travel there takes the player away.
            flow->SetVariable(Str(HudNames::kNewLocationCabbieVariable), cabbieId.As<System::Object>());
            LocationTravel::EnterLocation(location);
            bus->Broadcast(Str(kLocationDiscoveredMessage), nullptr, ZE::SendMessageOptions::DontRequireReceiver);
            SoundEffectPlayer::Play(Str(kNewLocationSound));
            // The travel already moves the player on, so the leave trigger must not fire as well.
            leave = false;
        }
        else
        {
            // The location was recorded without raising the count: it becomes the current one, and
            // the condition leaves entering it to the moment the screen closes.
            services->SetCurrentLocationId(location);
            flow->SetCondition(Str(TabBar::kEnterLocationOnCloseCondition), true);
            bus->Broadcast(Str(kDistrictBoughtMessage), nullptr, ZE::SendMessageOptions::DontRequireReceiver);
        }
    }
    if (leave)
    {
        flow->SetVariableBool(Str(kReturnVariable), true);
        flow->TriggerTransition(Str(kLeaveTrigger));
    }
    ReleaseSelectedPortrait();
    Ref<DistrictDefinition> d;
    // A district that is not found falls back to 1. The range test below guards the three-entry
    // array, so a value of 3 plays no sound.
    const int32_t kind = Master()->GetData()->GetDistrictDefinitions()->TryGetValue(districtId, d) ? d->musicSet : 1;
    const char* sounds[] = {kKind0Sound, kKind1Sound, kKind2Sound};
    if (kind >= 0 && kind <= 2)
        SoundEffectPlayer::Play(Str(sounds[kind]));
}

void DistrictPurchaseScreen::Back()
{
    // Leaves by the same variable and trigger as a completed purchase, but buys nothing.
    Close();
    ReleaseSelectedPortrait();
}

void DistrictPurchaseScreen::Close()
{
    Ref<FlowController> flow = HudUtil::Flow();
    flow->SetVariableBool(Str(kReturnVariable), true);
    flow->TriggerTransition(Str(kLeaveTrigger));
}
} // namespace Game

VANTIX_DEFINE(Game::DistrictTagLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictTagLabel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictCabbieItem, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictCabbieItem", Vantix::kTypePublic)
{
    VANTIX_METHOD(AnnounceSelection);
    VANTIX_PROPERTY(CabbieId);
}
VANTIX_DEFINE(Game::DistrictPurchaseScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictPurchaseScreen", Vantix::kTypePublic)
{
    VANTIX_METHOD(RebuildList);
    VANTIX_METHOD(Refresh);
    // No code here calls this method directly; it is reached by its registered name, so a rename
    // has to be made in both places.
    VANTIX_METHOD(CabbieItemSelected);
    VANTIX_METHOD(RefreshEarnings);
    VANTIX_METHOD(OnBoostChanged);
    VANTIX_METHOD(OnModifiersChanged);
    VANTIX_METHOD(Confirm);
    VANTIX_METHOD(Back);
}
