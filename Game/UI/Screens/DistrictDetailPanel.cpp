/*
 * Fills the popup for one district in a single pass when the panel starts. Start takes the
 * district id from a flow variable, looks up the definition and, for an owned district, the
 * handle, then draws the owned or the not-owned look, the milestone marks and the bonus block. The
 * handle stays null for a district that is not owned, so the owned path uses it directly while the
 * bonus block tests it first. Close fires the closing transition and releases the picture that
 * Start loaded.
 */
#include "Game/UI/Screens/DistrictDetailPanel.h"

#include <algorithm>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
using Vantix::Str;
namespace ZE = ZavelEngine;
namespace SN = ScreenNames;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }
bool IsEmpty(const StringRef& s) { return System::String::IsNullOrEmpty(s.Get()); }
bool HasTags(const Ref<DistrictDefinition>& d) { return d->tags.Get() != nullptr && d->tags->Count() > 0; }

// Skips a text that is missing or already shows the value, so SetText runs on a real change.
void Show(const Ref<TextKit::KitUiText>& text, StringRef value)
{
    if (HudUtil::Alive(text) && !System::String::Equals(text->get_text().Get(), value.Get()))
        text->SetText(value);
}
StringRef WithValue(const char* key, StringRef value) { return Texts()->GetWithReplacements(Str(key), HudUtil::Pair(SN::kValueToken, value)); }
} // namespace

void DistrictDetailPanel::Start()
{
    Ref<FlowController> flow = HudUtil::Flow();
    StringRef name = Str(SN::kDistrictIdVariable);
    districtId = flow->HasVariable(name) ? flow->GetVariable(name).As<System::String>() : StringRef();
    // The id and the definition are both required: a missing flow variable leaves the id null, and
    // each value is checked before its first use.
    Vantix::CheckNotNull(districtId.Get());
    Data()->GetDistrictDefinitions()->TryGetValue(districtId, definition);
    Vantix::CheckNotNull(definition.Get());
    // For an owned district this line settles the name; ShowNotOwned writes it again or replaces
    // it with the unrevealed text.
    Show(nameText, Texts()->Get(definition->nameKey));
    levelCurves = Singleton<MasterDataManager>::GetInstance()->GetLevelCurves();
    districts = GameServices::Get()->GetDistricts();
    const bool owned = districts->HasDistrict(districtId);
    // A null handle marks a district that is not owned. It has to be settled before the calls
    // below, which read it.
    handle = owned ? GameServices::Get()->GetDistrictHandle(districtId) : Ref<DistrictHandle>();
    // The picture holds the district's art until Close lets go of it.
    ImageLoader::LoadDistrictImage(districtImage, districtId, districtImage, nullptr);
    if (owned)
        ShowOwned();
    else
        ShowNotOwned();
    BuildMilestoneList();
    ShowBonusBlock();
}

// Needs a non-null handle, so Start calls it for owned districts alone.
void DistrictDetailPanel::ShowOwned()
{
    HudUtil::SetActive(revealedOnlyObject, false);
    Show(levelText, Localization::FormatFixed(handle->GetLevel(), 0));
    // When no milestone is left, the max-level text takes the place of the number. This is asked
    // apart from IsMaxLevel, which drives the bar and maxLevelObject.
    Show(nextMilestoneText,
         handle->HasNextMilestone() ? Localization::FormatFixed(handle->GetNextMilestoneLevel(), 0) : Texts()->Get(Str(kMaxLevelKey)));
    const bool max = handle->IsMaxLevel();
    if (max)
    {
        progressBar->SetFill(1.0f);
        if (HudUtil::Alive(progressBehaviour))
            progressBehaviour->set_enabled(false);
    }
    else
    {
        // The lower bound keeps a sliver of the bar filled for an owned district: progress 0 gives
        // 0.01 and 0.4 stays 0.4, while ShowNotOwned sets a true 0.
        progressBar->SetFill(std::clamp(handle->GetMilestoneProgress(), 0.01f, 1.0f));
    }
    HudUtil::SetActive(maxLevelObject, max);
    ShowMilestoneBonus();
    SetPicture(ownedMaterial, ownedColor);
}

void DistrictDetailPanel::ShowNotOwned()
{
    HudUtil::SetActive(maxLevelObject, false);
    StringRef unowned = Texts()->Get(Str(kUnownedLevelKey));
    Show(levelText, unowned);
    Show(nextMilestoneText, unowned);
    if (HudUtil::Alive(progressBehaviour))
        progressBehaviour->set_enabled(false);
    HudUtil::SetActive(milestoneBonusA, false);
    HudUtil::SetActive(milestoneBonusB, false);
    progressBar->SetFill(0.0f);
    // Each branch hides the object that belongs to the other looks. Neither object is switched on
    // in this class, so both must be active when the panel starts.
    if (districts->IsRevealed(districtId))
    {
        HudUtil::SetActive(unrevealedOrOwnedObject, false);
        Show(nameText, Texts()->Get(definition->nameKey));
        SetPicture(revealedMaterial, revealedColor);
    }
    else
    {
        HudUtil::SetActive(revealedOnlyObject, false);
        Show(nameText, Texts()->Get(Str(kUnrevealedNameKey)));
        SetPicture(unrevealedMaterial, unrevealedColor);
    }
}

// The count of reached milestones is the index of the next bonus in speedTable. With three
// entries, a count of 2 reads the last one, and a count of 3 has nothing left to announce, so both
// bonus objects are hidden. A null table counts as empty.
void DistrictDetailPanel::ShowMilestoneBonus()
{
    const int32_t reached = handle->GetReachedMilestoneCount();
    Ref<Vantix::List<float>> table = Data()->GetMilestoneSettings()->speedTable;
    const int32_t length = table.Get() != nullptr ? table->Count() : 0;
    if (reached >= length)
    {
        HudUtil::SetActive(milestoneBonusA, false);
        HudUtil::SetActive(milestoneBonusB, false);
        return;
    }
    // A negative count must not index the table; it gives the value 1 instead.
    const float x = reached < 0 ? 1.0f : (*table)[reached];
    StringRef text = WithValue(kNextBonusKey, Localization::FormatFixedFloat(0, x));
    // The next milestone is one the district has not been rewarded for yet: the second look.
    const bool recorded = handle->GetNextMilestoneLevel() == handle->GetNextRecordedMilestoneThreshold();
    HudUtil::SetActive(milestoneBonusA, !recorded);
    HudUtil::SetActive(milestoneBonusB, recorded);
    Show(recorded ? milestoneBonusTextB : milestoneBonusTextA, text);
}

// Makes one switch for each mark in the district's entry of displayTable; the number of marks
// counts here, not their values. A null table or a district without an entry gives n = 0, which
// still empties the container.
void DistrictDetailPanel::BuildMilestoneList()
{
    Ref<Vantix::List<int32_t>> marks;
    Ref<MilestoneSettings> settings = Data()->GetMilestoneSettings();
    if (settings->displayTable.Get() != nullptr)
        settings->displayTable->TryGetValue(districtId, marks);
    const int32_t n = marks.Get() != nullptr ? marks->Count() : 0;
    Ref<ZE::Transform> container = milestoneContainer->get_transform();
    // Goes from the last child down, so removing one cannot shift the index of those still to
    // come.
    for (int32_t i = container->get_childCount() - 1; i >= 0; --i)
        ZE::Object::Destroy(container->GetChild(i)->get_gameObject().As<ZE::Object>());
    Vantix::ArrayRef<Ref<TriStateSwitch>> items = System::Array<Ref<TriStateSwitch>>::New(n);
    for (int32_t i = 0; i < n; ++i)
    {
        Ref<TriStateSwitch> item = ZE::Object::Instantiate<TriStateSwitch>(milestonePrefab);
        item->ShowFirst();
        item->get_transform()->SetParent(container, false);
        (*items)[i] = item;
    }
    // Capped at n, like the reached count below, so that neither loop can run past the end of
    // items.
    const int32_t recorded = std::min(districts->CountRecordedMilestones(districtId), n);
    for (int32_t i = 0; i < recorded; ++i)
        (*items)[i]->ShowThird();
    const int32_t reached = std::min(districts->CountReachedMilestones(districtId), n);
    // Has to run after the recorded loop, as it overwrites the same items. With n = 5, recorded =
    // 4 and reached = 2, items 0 and 1 end in the second state, 2 and 3 in the third, and 4 stays
    // in the first.
    for (int32_t i = 0; i < reached; ++i)
        (*items)[i]->ShowSecond();
}

void DistrictDetailPanel::ShowBonusBlock()
{
    Show(captionText, Texts()->Get(Str(kCaptionKey)));
    const bool featured = !IsEmpty(definition->firstKey);
    HudUtil::SetActive(featuredCabbieObject, featured);
    ImageLoader::LoadImageWithPrefix2(bonusImage, Str(kNeutralPicture));

    // A district without a handle gets 0 and so takes the no-bonus branch, as does a multiplier of
    // exactly 1.
    const float multiplier = handle.Get() != nullptr ? handle->GetCabbieSpeedMultiplier() : 0.0f;
    const char* picture = kNoBonusPicture;
    if (multiplier > 1.0f)
    {
        if (HudUtil::Alive(bonusTint))
            bonusTint->SetInteractable(true);
        HudUtil::SetActive(bonusOnObject, true);
        HudUtil::SetActive(bonusOffObject, false);
        StringRef text = WithValue(kBonusKey, Localization::FormatFixedFloat(1, multiplier));
        // Cuts the two characters of kBonusEnding: "1.5 x" has length 5 and becomes "1.5". Text
        // without that ending stays whole. The 2 must follow the length of the constant if that
        // changes.
        if (text->EndsWith(Str(kBonusEnding).Get()))
            text = text->Substring(0, text->length - 2);
        Show(bonusText, text);
        picture = kBonusPicture;
    }
    else
    {
        if (HudUtil::Alive(bonusTint))
            bonusTint->SetInteractable(false);
        HudUtil::SetActive(bonusOffObject, true);
        Show(bonusText, Str(kEmptyBonusText));
    }
    ImageLoader::LoadImageWithPrefix2(bonusImage, Str(picture));

    const bool tags = HasTags(definition);
    if (!tags)
    {
        HudUtil::SetActive(tagGroup, false);
    }
    else
    {
        // Only the first tag is shown; HasTags has made sure there is one.
        StringRef tag = (*definition->tags)[0];
        Show(tagNameText, Texts()->Get(System::String::Concat(Str(kTagNamePrefix).Get(), tag.Get())));
        HudUtil::SetActive(tagGroup, true);
        const bool matched = handle.Get() != nullptr && handle->CabbieHasTag(tag);
        StringRef label = levelCurves->GetLabel(tag, matched, true);
        if (HudUtil::Alive(tagTint))
            tagTint->SetInteractable(matched);
        // The label doubles as the name of the icon's picture, so with an empty one the dash is
        // shown and neither the icon nor the matched objects are touched.
        if (IsEmpty(label))
        {
            Show(tagBonusText, Str(kEmptyBonusText));
        }
        else
        {
            ImageLoader::LoadImageWithPrefix2(tagIcon, label);
            HudUtil::SetActive(tagMatchedObject, matched);
            HudUtil::SetActive(tagNotMatchedObject, !matched);
            // Without a handle the value is taken for zero reached milestones, so a district that
            // is not owned still gets a value text.
            const int32_t reached = handle.Get() != nullptr ? handle->GetReachedMilestoneCount() : 0;
            Show(tagBonusText, levelCurves->GetFormattedValue(tag, matched, levelCurves->GetValue(tag, reached)));
        }
    }

    // Without a featured cabbie or a tag the bonus block is empty: the layout takes its place.
    if (!featured && !tags && HudUtil::Alive(layoutObject) && HudUtil::Alive(placeholderObject))
        layoutObject->get_transform()->set_position(placeholderObject->get_transform()->get_position());
    // Done in either case, and after the move above, which still reads the placeholder's position.
    if (HudUtil::Alive(placeholderObject))
        ZE::Object::Destroy(placeholderObject.As<ZE::Object>());
}

void DistrictDetailPanel::SetPicture(Ref<ZE::Material> material, ZE::Color color)
{
    if (!HudUtil::Alive(districtImage))
        return;
    districtImage->SetMaterial(material);
    districtImage->SetColor(color);
}

// The flag is set on the first call and not cleared in this class, so later calls do nothing. The
// sound plays even when there is no animator.
void DistrictDetailPanel::PlayOnce()
{
    if (playedOnce)
        return;
    playedOnce = true;
    if (HudUtil::Alive(animator))
        animator->SetTrigger(Str(kOnceTrigger));
    SoundEffectPlayer::Play(Str(kOnceSound));
}

void DistrictDetailPanel::Close()
{
    HudUtil::Flow()->TriggerTransition(Str(kCloseTrigger));
    // Pairs with LoadDistrictImage in Start and needs the same image and id.
    ImageLoader::ReleaseDistrictImage(districtImage, districtId);
}
} // namespace Game

VANTIX_DEFINE(Game::DistrictDetailPanel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictDetailPanel", Vantix::kTypePublic)
{
    VANTIX_METHOD(PlayOnce);
    VANTIX_METHOD(Close);
}
