/*
 * Fills the detail card of one cabbie and runs its level-up. Start records the look the scene gave
 * the card, then ShowCabbie takes an id, fetches its handle and definition and redraws everything;
 * browsing goes through the same method. Refresh redraws only what a level-up changes, and the
 * last-shown numbers let it skip texts that are already right. OnUpgradeTap sets busy, which holds
 * Refresh back until OnStateChanged clears it. Refresh and OnUpgradeTap read the handle unchecked,
 * so ShowCabbie has to run first.
 */
#include "Game/UI/Kit/CabbieCardView.h"

#include <algorithm>
#include <cmath>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Object;
using Vantix::Str;

namespace
{
Ref<Localization> CardTexts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterData> CardData() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }
// The level values are speed factors (1.2 for a fifth faster); the hundredths formatter takes
// hundredths, so a factor goes in as a hundred times itself.
StringRef Factor(double value) { return CardTexts()->FormatHundredths(value * 100.0); }
// Fetches the localised text for the key and puts the value where the token stands, so translators
// decide what surrounds the number.
StringRef Template(const char* key, const char* token, StringRef value) { return CardTexts()->Get(Str(key))->Replace(Str(token).Get(), value.Get()); }
// The text fields are optional: one that is not set is skipped, so callers need no check of their
// own.
void SetText(Ref<TextKit::KitUiText> text, StringRef value)
{
    if (Object::OperatorBool(text))
        text->SetText(value);
}
void SetColorIfChanged(Ref<TextKit::KitUiText> text, ZE::Color c)
{
    if (Object::OperatorBool(text) && !(text->GetColor() == c))
        text->SetColor(c);
}
// Compares with the object's own flag, not with whether its parents are active too.
void SetActiveIfChanged(Ref<ZE::GameObject> go, bool on)
{
    if (Object::OperatorBool(go) && go->get_activeSelf() != on)
        go->SetActive(on);
}
// Compares the characters, not the references. A null id matches nothing, not even another null.
bool SameId(StringRef a, StringRef b) { return a.Get() != nullptr && b.Get() != nullptr && a->ToUTF8() == b->ToUTF8(); }
// The image offsets hold the front portrait's offset, then the back portrait's from it; missing
// entries are 0.
ZE::Vector2 Offset(Vantix::ArrayRef<float> offsets, int32_t first)
{
    // Each entry is checked by itself: with three entries, Offset(offsets, 2) gives the third as x
    // and 0 as y.
    auto at = [&](int32_t i) { return offsets.Get() != nullptr && i < offsets->Length() ? (*offsets)[i] : 0.0f; };
    return ZE::Vector2(at(first), at(first + 1));
}
} // namespace

// Reads curveId, so SetCurveId has to come first, as in ShowBadge.
void PerkBadge::ShowLabel()
{
    if (!Object::OperatorBool(labelText))
        return;
    Ref<MasterData> data = CardData();
    Ref<LevelCurveRecord> record;
    // The record only proves that the curve exists; the name comes from the level curves below.
    // The null test stands first so that a null id is never used as a key.
    if (curveId.Get() == nullptr || !data->GetLevelCurveTables()->tagRecords->TryGetValue(curveId, record))
    {
        labelText->SetText(Str(""));
        return;
    }
    labelText->SetText(Singleton<MasterDataManager>::GetInstance()->GetLevelCurves()->GetNameText(curveId));
}

void CabbieTile::ShowCabbie(StringRef id)
{
    // RefreshLevel reads this field, so it is set before that call.
    cabbieId = id;
    if (Object::OperatorBool(portrait))
        ImageLoader::SetCabbieImage(id, portrait);
    RefreshLevel();
}

// The group's alpha and the picture's own alpha are separate values, so both are reset.
void CabbieTile::ShowFull()
{
    if (Object::OperatorBool(canvasGroup))
        canvasGroup->set_alpha(1.0f);
    if (Object::OperatorBool(portrait))
        UiUtil::SetGraphicAlpha(portrait.As<ZE::UI::Graphic>(), 1.0f);
}

// Asks for the handle again on each call, so the text shows the level at that moment. Without a
// text, an id or a handle the old text stays.
void CabbieTile::RefreshLevel()
{
    if (!Object::OperatorBool(levelText) || cabbieId.Get() == nullptr)
        return;
    Ref<CabbieHandle> handle = GameServices::Get()->GetCabbieHandle(cabbieId);
    if (handle.Get() == nullptr)
        return;
    levelText->SetText(Template(kLevelKey, kValueToken, Localization::FormatFixed(handle->GetLevel(), 0)));
}

// Fills only the fields that are still null, so it can be called again at little cost and before
// any method that needs the services.
void CabbieCardView::CacheServices()
{
    if (cabbies.Get() == nullptr)
        cabbies = GameServices::Get()->GetCabbies();
    Ref<MasterDataManager> manager = Singleton<MasterDataManager>::GetInstance();
    if (nameLookup.Get() == nullptr)
        nameLookup = manager->GetNameLookup();
    if (levelCurves.Get() == nullptr)
        levelCurves = manager->GetLevelCurves();
}

// The position, colours and sprites are read before the ShowCabbie call at the end, because that
// call moves the portrait, recolours the price and swaps the button's sprites. Read after it, they
// would be the changed values.
void CabbieCardView::Start()
{
    CacheServices();
    if (Object::OperatorBool(frontPortrait))
        frontPortraitHome = frontPortrait->get_transform()->get_localPosition();
    if (Object::OperatorBool(costText))
        startCostColor = costText->GetColor();
    if (Object::OperatorBool(costLabelText))
        startCostLabelColor = costLabelText->GetColor();
    if (Object::OperatorBool(upgradeButton))
    {
        // Taken from the same image that ShowButtonSprites writes to, so that it can put the
        // sprite back.
        if (Ref<ZE::UI::Image> image = upgradeButton->GetHighlightImage(); image.Get() != nullptr)
            buttonSprite = image->GetSprite();
        const ZE::UI::StateSprites states = upgradeButton->GetSpriteState();
        highlightedSprite = states.highlightedSprite;
        pressedSprite = states.pressedSprite;
        disabledSprite = states.disabledSprite;
    }
    // Both browse buttons stay hidden until ShowCabbie has read whether browsing is on.
    if (Object::OperatorBool(previousButton))
        previousButton->get_gameObject()->SetActive(false);
    if (Object::OperatorBool(nextButton))
        nextButton->get_gameObject()->SetActive(false);
    ShowCabbie(Singleton<FlowController>::GetInstance()->GetVariable(Str(kCabbieVariable)).As<System::String>());
}

// Redraws the whole card for the given id. The id, handle and definition are set first because the
// helpers called below take no arguments and read those fields.
void CabbieCardView::ShowCabbie(StringRef id)
{
    // Runs while cabbieId still names the old cabbie, whose picture is to be released. Showing the
    // same cabbie again releases nothing here.
    if (cabbieId.Get() != nullptr && !SameId(cabbieId, id) && Object::OperatorBool(frontPortrait))
        ImageLoader::ReleaseCabbieImage(frontPortrait, cabbieId);
    cabbieId = id;
    CacheServices();
    // A refusal's hint was about the cabbie shown before: browsing on takes it away.
    if (Object::OperatorBool(cashHintGroup))
        UiUtil::HideCanvasGroup(cashHintGroup);
    if (Object::OperatorBool(cardsHintGroup))
        UiUtil::HideCanvasGroup(cardsHintGroup);
    handle = GameServices::Get()->GetCabbieHandle(id);
    definition = CardData()->GetCabbieDefinitions()->Get(id);
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // Written back so that the flow variable follows the browsing and keeps naming the cabbie on
    // show.
    flow->SetVariable(Str(kCabbieVariable), id.As<System::Object>());
    if (cardTiles.Get() != nullptr)
        for (Ref<CabbieTile> tile : *cardTiles)
            if (Object::OperatorBool(tile))
            {
                tile->ShowCabbie(id);
                tile->ShowFull();
            }

    // Starts as the id, so a lookup that finds nothing and leaves it alone still gives the card a
    // heading.
    StringRef name = id;
    nameLookup->TryGetCabbieName(id, name);
    SetText(nameText, name);
    ShowRarity();

    ShowPortraits();
    ShowCards();
    RefreshUpgradeState();
    ShowValues();
    HideBadge();
    ShowBadge();
    FindNeighbours();
    // A variable that was never set counts as browsing off. This decides only whether the buttons
    // are visible; FindNeighbours has already decided whether they can be pressed.
    const bool browse = flow->HasVariable(Str(kBrowsingVariable)) && flow->GetVariableBool(Str(kBrowsingVariable));
    if (Object::OperatorBool(previousButton))
        previousButton->get_gameObject()->SetActive(browse);
    if (Object::OperatorBool(nextButton))
        nextButton->get_gameObject()->SetActive(browse);
    // The text key is the id with the suffix: an id of "abc" looks up "abc.description".
    SetText(descriptionText, CardTexts()->Get(Vantix::Format("{0}{1}", id, Str(kDescriptionSuffix))));
}

// Hides both portraits and starts their loads; the callbacks make them visible. The placeholder
// and the zero alpha are set before the loads start, so a load that finishes at once is not
// undone.
void CabbieCardView::ShowPortraits()
{
    const ZE::Vector2 front = Offset(definition->imageOffsets, 0);
    const ZE::Vector2 back = Offset(definition->imageOffsets, 2);
    // The callbacks hold this reference and may run after the card's engine object is gone, which
    // OnBackPortraitLoaded tests for.
    Ref<CabbieCardView> self(this);
    // The front portrait holds the card's claim on the picture, which both portraits show.
    if (Object::OperatorBool(frontPortrait))
    {
        // Counted from the recorded home, not from the current position, so offsets do not add up
        // while browsing. A home of (10, 20) with an offset of (3, -5) gives (13, 15).
        frontPortrait->get_transform()->set_localPosition(ZE::Vector3(frontPortraitHome.x + front.x, frontPortraitHome.y + front.y, frontPortraitHome.z));
        frontPortrait->SetSprite(placeholderSprite);
        UiUtil::SetGraphicAlpha(frontPortrait.As<ZE::UI::Graphic>(), 0.0f);
    }
    if (Object::OperatorBool(backPortrait))
    {
        backPortrait->SetSprite(placeholderSprite);
        UiUtil::SetGraphicAlpha(backPortrait.As<ZE::UI::Graphic>(), 0.0f);
    }
    if (Object::OperatorBool(frontPortrait))
        ImageLoader::LoadCabbieImage(frontPortrait, cabbieId, frontPortrait,
                                     System::Delegate<void(ImageRef)>::From([self](ImageRef image) { self->OnFrontPortraitLoaded(image); }));
    if (Object::OperatorBool(backPortrait))
    {
        // The front portrait is passed as the holder here too, which is why ShowCabbie and
        // OnCloseTap release the picture for the front portrait alone.
        ImageLoader::LoadCabbieImage(backPortrait, cabbieId, frontPortrait,
                                     System::Delegate<void(ImageRef)>::From([self](ImageRef image) { self->OnBackPortraitLoaded(image); }));
        // The back offset is relative to the front one: a front of (3, -5) and a back of (-10, 2)
        // put it at (-7, -3).
        backPortrait->get_transform()->set_localPosition(ZE::Vector3(front.x + back.x, front.y + back.y, 0.0f));
    }
}

void CabbieCardView::OnBackPortraitLoaded(Ref<ZE::UI::Image> image)
{
    if (!Object::OperatorBool(Ref<ZE::Object>(this)) || !Object::OperatorBool(get_gameObject()))
    {
        GameLog::Error(Str(kLostCardError));
        return;
    }
    // SetColor replaces the whole colour, alpha included, so it also ends the zero alpha that
    // ShowPortraits set.
    if (definition.Get() != nullptr && definition->secondColor.HasValue())
        backPortrait->SetColor(definition->secondColor.Value());
    else
        UiUtil::SetGraphicAlpha(image.As<ZE::UI::Graphic>(), 1.0f);
}

void CabbieCardView::OnFrontPortraitLoaded(Ref<ZE::UI::Image> image) { UiUtil::SetGraphicAlpha(image.As<ZE::UI::Graphic>(), 1.0f); }

void CabbieCardView::HideBadge()
{
    if (Object::OperatorBool(perkBadge))
        SetActiveIfChanged(perkBadge->get_gameObject(), false);
}

// Only the first tag gets a badge. Its label decides both whether the badge appears and which
// picture it loads; with no tags or no label the badge stays hidden.
void CabbieCardView::ShowBadge()
{
    if (definition.Get() == nullptr || !Object::OperatorBool(perkBadge))
        return;
    HideBadge();
    if (definition->tags.Get() == nullptr || definition->tags->Count() == 0)
        return;
    StringRef curve = definition->tags->Get(0);
    StringRef label = levelCurves->GetLabel(curve, true, true);
    if (System::String::IsNullOrEmpty(label.Get()))
        return;
    perkBadge->get_gameObject()->SetActive(true);
    // Set before ShowLabel, which looks the name up by this id.
    perkBadge->SetCurveId(curve);
    if (Object::OperatorBool(perkBadge->image))
        ImageLoader::LoadImageWithPrefix2(perkBadge->image, label);
    perkBadge->ShowLabel();
}

void CabbieCardView::ShowRarity()
{
    static const char* const kLabels[] = {"Common", "Rare", "Epic"};
    // A value the enumeration does not name reads as its number, which names no rank.
    StringRef rarity = Vantix::Enum::ToString(definition->rarity);
    // Ranks count from 1 and the labels from 0, so rank 1 reads "Common" and rank 3 "Epic". For
    // another rank the text is cleared, so that the previous cabbie's rarity does not stay on the
    // card.
    const int32_t rank = NameLookup::GetRarityRank(rarity);
    if (rank >= 1 && rank <= 3)
        SetText(rarityText, Str(kLabels[rank - 1]));
    else
    {
        SetText(rarityText, Str(""));
        GameLog::Warning(Vantix::Format("The cabbie definition {0} has no known rarity: {1}", cabbieId, rarity));
    }
}

// At the highest level there is no next level to ask about. The 1 gives ShowCards a divisor other
// than zero, and a cabbie with at least one card then shows a full bar.
int64_t CabbieCardView::CardsNeeded() { return handle->IsMaxLevel() ? 1 : handle->GetCardsRequired(0); }

void CabbieCardView::ShowCards()
{
    const int64_t have = handle->GetCardCount();
    const int64_t need = CardsNeeded();
    // The text and the bar depend on these two numbers alone, so an equal pair needs no redraw
    // even when the cabbie has changed. Both fields start at -1 so that the first call draws.
    if (have == lastCardCount && need == lastCardsRequired)
        return;
    lastCardCount = have;
    lastCardsRequired = need;
    StringRef text = CardTexts()->Get(Str(kCardsKey));
    text = text->Replace(Str(kHaveToken).Get(), Localization::FormatFixedLong(have, 0).Get());
    SetText(cardsText, text->Replace(Str(kNeedToken).Get(), Localization::FormatFixedLong(need, 0).Get()));
    // Cast before dividing, since whole-number division would give 0 for any partly filled bar.
    // With 3 of 4 cards the fill is 0.75; 9 of 4 gives 2.25, which is cut to 1.
    if (Object::OperatorBool(cardsBar))
        cardsBar->SetFill(std::clamp(static_cast<float>(have) / static_cast<float>(need), 0.0f, 1.0f));
}

// Only the highest level makes the button unpressable. When cards or cash are short it can still
// be tapped, because OnUpgradeTap answers such a tap with a hint.
void CabbieCardView::RefreshUpgradeState()
{
    const bool maxLevel = handle->IsMaxLevel();
    // The level test comes first, so the required cards are not asked for at the highest level.
    const bool ready = !maxLevel && handle->GetCardCount() >= handle->GetCardsRequired(0);
    upgradable = !maxLevel;
    if (Object::OperatorBool(upgradeButton) && upgradeButton->GetInteractable() != upgradable)
        upgradeButton->SetInteractable(upgradable);
    if (Object::OperatorBool(valueIncreaseText) && valueIncreaseText->get_enabled() != ready)
        valueIncreaseText->set_enabled(ready);
    ShowButtonSprites(ready);
    SetActiveIfChanged(cardsReadyObject, ready);
    SetActiveIfChanged(cardsMissingObject, !ready);
    if (ready)
    {
        // Cash equal to the price is enough.
        const bool affordable = !(GameServices::Get()->GetCash() < handle->GetLevelUpCost());
        // A price that is not in its starting colour was last drawn as out of reach. The hints are
        // therefore taken away when the level becomes payable, not on every refresh.
        if (affordable && Object::OperatorBool(costText) && !(costText->GetColor() == startCostColor))
        {
            if (Object::OperatorBool(cashHintGroup))
                UiUtil::HideCanvasGroup(cashHintGroup);
            if (Object::OperatorBool(cardsHintGroup))
                UiUtil::HideCanvasGroup(cardsHintGroup);
            costText->SetColor(startCostColor);
        }
        if (!affordable)
            SetColorIfChanged(costText, cannotAffordColor);
        SetColorIfChanged(costLabelText, startCostLabelColor);
    }
    else
    {
        SetColorIfChanged(costText, noCardsCostColor);
        SetColorIfChanged(costLabelText, noCardsLabelColor);
    }
}

// A button that is not ready can still be tapped, so its normal, highlighted and pressed looks all
// take the disabled sprite. When it is ready, the sprites recorded by Start go back.
void CabbieCardView::ShowButtonSprites(bool ready)
{
    // A button with no disabled sprite keeps its own: a null sprite would draw it blank.
    if (!Object::OperatorBool(upgradeButton) || (!ready && !Object::OperatorBool(disabledSprite)))
        return;
    // This is a local copy: the button changes only when SetSpriteState hands it back.
    ZE::UI::StateSprites states = upgradeButton->GetSpriteState();
    if (Ref<ZE::UI::Image> image = upgradeButton->GetHighlightImage(); image.Get() != nullptr)
        image->SetSprite(ready ? buttonSprite : disabledSprite);
    states.highlightedSprite = ready ? highlightedSprite : disabledSprite;
    states.pressedSprite = ready ? pressedSprite : disabledSprite;
    states.disabledSprite = disabledSprite;
    upgradeButton->SetSpriteState(states);
}

// Both branches set the button and the highest-level sign, because browsing can lead from a cabbie
// at the highest level to one below it and back.
void CabbieCardView::ShowValues()
{
    const float current = handle->GetLevelValue(0);
    if (handle->IsMaxLevel())
    {
        if (Object::OperatorBool(upgradeButton))
            SetActiveIfChanged(upgradeButton->get_gameObject(), false);
        SetActiveIfChanged(maxLevelObject, true);
        SetText(valueIncreaseText, Str(""));
    }
    else
    {
        const float next = handle->GetLevelValue(1);
        // Shows the gain, not the new value: from 1.2 to 1.35 the difference is 0.15, which Factor
        // passes on as about 15 hundredths.
        SetText(valueIncreaseText, Template(kIncreaseKey, kValueToken, Factor(static_cast<double>(next) - current)));
        SetText(costText, Template(kPriceKey, kValueToken, CardTexts()->FormatMoney(handle->GetLevelUpCost(), 7, 2, 3)));
        if (Object::OperatorBool(upgradeButton))
            SetActiveIfChanged(upgradeButton->get_gameObject(), true);
        SetActiveIfChanged(maxLevelObject, false);
    }
    ShowValue();
    ShowLevel();
}

// Compares with the value last drawn and stores a new one only after drawing it, so the field
// always matches the text.
void CabbieCardView::ShowValue()
{
    const float value = handle->GetLevelValue(0);
    if (ZE::Mathf::Approximately(value, lastValue))
        return;
    SetText(valueText, Template(kValueKey, kValueToken, Factor(value)));
    lastValue = value;
}

// The text depends on the level alone, so two cabbies of equal level share it without a redraw.
void CabbieCardView::ShowLevel()
{
    const int32_t level = handle->GetLevel();
    if (level == lastLevel)
        return;
    SetText(levelText, Template(kLevelKey, kValueToken, Localization::FormatFixed(level, 0)));
    lastLevel = level;
}

// Does nothing while a level-up plays, so the old numbers stay until OnStateChanged. The name,
// portraits and badge are left out because they do not depend on the level.
void CabbieCardView::Refresh()
{
    if (busy)
        return;
    ShowCards();
    RefreshUpgradeState();
    ShowValues();
}

void CabbieCardView::OnStateChanged()
{
    // Cleared first, or Refresh would return at once.
    busy = false;
    Refresh();
}

// Gives the picture back under the holder and id it was loaded with, then asks the flow to leave
// the card.
void CabbieCardView::OnCloseTap()
{
    if (Object::OperatorBool(frontPortrait) && cabbieId.Get() != nullptr)
        ImageLoader::ReleaseCabbieImage(frontPortrait, cabbieId);
    Singleton<FlowController>::GetInstance()->TriggerTransition(Str(kCloseTrigger));
}

// Builds one list of the owned cabbies, group by group, and takes the entries on either side of
// the current one. With groups (a, b) and (c, d) and b not owned, the list is a, c, d, so c has a
// before it and d after it. The ends do not wrap around.
void CabbieCardView::FindNeighbours()
{
    CacheServices();
    Ref<MasterData> data = CardData();
    Vantix::ListRef<StringRef> order = Vantix::New<Vantix::List<StringRef>>();
    // The order settings' group list: its ordered list names catalogue entries (the travel
    // order), which no group definition has.
    for (StringRef groupId : *Vantix::CheckNotNull(data->GetOrderSettings()->groupIds.Get()))
        if (Vantix::ListRef<StringRef> members = data->GetGroupDefinitions()->Get(groupId)->cabbieIds; members.Get() != nullptr)
            for (StringRef id : *members)
                if (cabbies->IsOwned(id))
                    order->Add(id);
    // Reset on every call so that no neighbour of the previous cabbie remains, and never to null,
    // because the length is read below.
    previousId = Str("");
    nextId = Str("");
    int32_t at = -1;
    // Stops at the first match, so a cabbie listed in two groups browses from its first place.
    for (int32_t i = 0; i < order->Count() && at < 0; ++i)
        if (SameId(order->Get(i), cabbieId))
            at = i;
    if (at < 0)
        LogUtil::ErrorWithContext(Str("CabbieCardView"), Vantix::Format("The cabbie {0} is not owned: no browsing", cabbieId));
    else
    {
        if (at > 0)
            previousId = order->Get(at - 1);
        if (at + 1 < order->Count())
            nextId = order->Get(at + 1);
    }
    if (Object::OperatorBool(previousButton))
        previousButton->SetInteractable(previousId->length > 0);
    if (Object::OperatorBool(nextButton))
        nextButton->SetInteractable(nextId->length > 0);
}

void CabbieCardView::OnPreviousTap()
{
    if (previousId.Get() == nullptr || previousId->length == 0)
        return;
    // ShowCabbie takes the id by value, which matters here: its FindNeighbours call overwrites
    // previousId before it returns. The trigger follows, so the browse animation starts with the
    // new cabbie already filled in.
    ShowCabbie(previousId);
    if (Object::OperatorBool(animator))
        animator->SetTrigger(Str(kBrowseTrigger));
}

void CabbieCardView::OnNextTap()
{
    if (nextId.Get() == nullptr || nextId->length == 0)
        return;
    ShowCabbie(nextId);
    if (Object::OperatorBool(animator))
        animator->SetTrigger(Str(kBrowseTrigger));
}

// Either performs the level-up or explains the refusal. The numbers are read anew here, so the
// decision does not rest on what the card last drew.
void CabbieCardView::OnUpgradeTap()
{
    if (handle->IsMaxLevel())
        return;
    // Done before TryLevelUp, so the tiles carry the level being left.
    if (cardTiles.Get() != nullptr)
        for (Ref<CabbieTile> tile : *cardTiles)
            if (Object::OperatorBool(tile))
                tile->RefreshLevel();
    const int64_t have = handle->GetCardCount();
    const int64_t need = handle->GetCardsRequired(0);
    const bool cashEnough = !(GameServices::Get()->GetCash() < handle->GetLevelUpCost());
    if (have >= need && cashEnough)
    {
        // One tile per card the level takes.
        if (cardTiles.Get() != nullptr)
            for (int32_t j = 0; j < cardTiles->Length(); ++j)
                if (Object::OperatorBool((*cardTiles)[j]))
                    SetActiveIfChanged((*cardTiles)[j]->get_gameObject(), j < need);
        SoundEffectPlayer::Play(Str(kLevelUpSoundA));
        SoundEffectPlayer::Play(Str(kLevelUpSoundB));
        // Set before TryLevelUp and the broadcast, so a Refresh that either sets off leaves the
        // old numbers standing.
        busy = true;
        // Blocks a second tap while the level-up plays. RefreshUpgradeState enables the button
        // again unless the highest level has been reached.
        if (Object::OperatorBool(upgradeButton))
            upgradeButton->SetInteractable(false);
        handle->TryLevelUp();
        // The animation shows the old numbers and its end event the new; an animator that plays
        // nothing would leave the card busy for good.
        const bool animated = Object::OperatorBool(animator) && animator->get_enabled() && animator->get_runtimeAnimatorController().Get() != nullptr;
        if (animated)
            animator->SetTrigger(Str(kLevelUpTrigger));
        // Sent after TryLevelUp, so listeners are told once the call has been made, with the
        // cabbie's id.
        Singleton<MessageBus>::GetInstance()->Broadcast(Str(kLevelUpMessage), handle->GetId().As<System::Object>());
        if (!animated)
            OnStateChanged();
        return;
    }
    // Enough cards at this point means that the cash is short. Each branch hides the other hint
    // before showing its own, so the two are not shown together.
    if (have >= need)
    {
        if (Object::OperatorBool(amountDisplay))
            amountDisplay->SetAmount(handle->GetLevelUpCost());
        if (Object::OperatorBool(cardsHintGroup))
            UiUtil::HideCanvasGroup(cardsHintGroup);
        if (Object::OperatorBool(cashHintGroup))
            UiUtil::ShowCanvasGroup(cashHintGroup, true);
    }
    else
    {
        if (Object::OperatorBool(cashHintGroup))
            UiUtil::HideCanvasGroup(cashHintGroup);
        if (Object::OperatorBool(cardsHintGroup))
            UiUtil::ShowCanvasGroup(cardsHintGroup, true);
    }
    // Reached only by a refusal, since the level-up branch has returned.
    SoundEffectPlayer::Play(Str(kRefusedSound));
}
} // namespace Game

VANTIX_DEFINE(Game::PerkBadge, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PerkBadge", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CabbieTile, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieTile", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CabbieCardView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CabbieCardView", Vantix::kTypePublic)
{
    // The methods listed are the tap handlers and the target of the level-up animation's end
    // event.
    VANTIX_METHOD(OnStateChanged);
    VANTIX_METHOD(OnCloseTap);
    VANTIX_METHOD(OnUpgradeTap);
    VANTIX_METHOD(OnPreviousTap);
    VANTIX_METHOD(OnNextTap);
}
