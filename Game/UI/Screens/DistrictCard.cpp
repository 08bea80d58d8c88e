/*
 * Draws one district's card in a scrolling list and turns presses on it into purchases. Setup
 * stores the ids and lets RefreshImpl choose the owned or unowned look; Update repeats that
 * refresh while the card is enabled, so the drawing code compares with what was last shown before
 * it writes. A press is recorded on pointer down, repeated by Update while held and completed on
 * pointer up, and goes through TryBuy. BuyLevels sets targets that later frames animate. Pictures
 * are claimed and released along with visibility, and code that destroys children at once collects
 * the child lists again.
 */
#include "Game/UI/Screens/DistrictCard.h"

#include <algorithm>
#include <cmath>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/Input/InputUtil.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/ProgressHelpers.h"
#include "Game/UI/DistrictView.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Hud/SmallHudComponents.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/PressCurveEffect.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/Kit/UIParticleGraphic.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/UI/Screens/DistrictListScreen.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Effects/MeshEffects.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutGroups.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace SN = ScreenNames;
namespace ZE = ZavelEngine;
using Vantix::BigInteger;
using Vantix::Str;
using BehaviourList = Vantix::ListRef<Ref<ZE::Behaviour>>;

namespace
{
float EngineTime() { return ZE::Time::get_time(); }
float RealTime() { return ZE::Time::get_realtimeSinceStartup(); }
float (*s_TimeSource)() = &EngineTime;
// Both sources are static, so a test clock drives all cards together, not just one.
float (*s_RealTimeSource)() = &RealTime; // the shine's clock

Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterDataManager> Data() { return Singleton<MasterDataManager>::GetInstance(); }
void Play(const char* sound) { SoundEffectPlayer::Play(Str(sound)); }
// Asks the engine whether the object still exists. A reference can be non-null after its object
// has been destroyed, so comparing the pointer with null would not be enough.
template<class T> bool Alive(Ref<T> o) { return ZE::Object::OperatorBool(o.template As<ZE::Object>()); }
bool Empty(StringRef s) { return System::String::IsNullOrEmpty(s.Get()); }
// Compares contents. Null and the empty string differ here although Empty treats them alike;
// ShowFeaturedCabbie relies on that difference.
bool Same(StringRef a, StringRef b) { return System::String::Equals(a.Get(), b.Get()); }

// The setters below write only when the value differs. The refresh calls them in each frame, and
// repeating equal writes would make the engine redo its work for nothing.
void SetActive(Ref<ZE::GameObject> go, bool on)
{
    if (Alive(go) && go->get_activeSelf() != on)
        go->SetActive(on);
}
void SetActive(Ref<ZE::Component> c, bool on)
{
    if (Alive(c))
        SetActive(c->get_gameObject(), on);
}
void SetText(Ref<TextKit::KitUiText> t, StringRef text)
{
    if (Alive(t) && !Same(t->get_text(), text))
        t->SetText(text);
}
void SetColour(Ref<ZE::UI::Graphic> g, ZE::Color c)
{
    if (Alive(g) && !(g->GetColor() == c))
        g->SetColor(c);
}
void SetAlpha(Ref<ZE::UI::Graphic> g, float a)
{
    if (!Alive(g))
        return;
    ZE::Color c = g->GetColor();
    c.a = a;
    SetColour(g, c);
}
void SetMaterial(Ref<ZE::UI::Graphic> g, Ref<ZE::Material> m)
{
    // A null material leaves the present one in place. SetSprite below differs: it does pass a
    // null sprite on and so clears the picture.
    if (Alive(g) && m.Get() != nullptr && g->m_Material.Get() != m.Get())
        g->SetMaterial(m);
}
void SetSprite(Ref<ZE::UI::Image> image, Ref<ZE::Sprite> sprite)
{
    if (Alive(image) && image->GetSprite().Get() != sprite.Get())
        image->SetSprite(sprite);
}
void Trigger(Ref<ZE::Animator> a, const char* name, bool onlyInitialised = false)
{
    // With onlyInitialised the trigger is dropped, not kept for later, when the animator is not
    // ready yet.
    if (!Alive(a) || (onlyInitialised && !a->get_isInitialized()))
        return;
    a->SetTrigger(Str(name));
}
void DestroyIfAlive(Ref<ZE::GameObject> go)
{
    if (Alive(go))
        ZE::Object::Destroy(go.As<ZE::Object>());
}
StringRef Replace(const char* key, const char* token, StringRef value)
{
    // Token and value sit next to each other in one flat array, so a single replacement takes two
    // entries.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = Str(token);
    (*pairs)[1] = value;
    return Texts()->GetWithReplacements(Str(key), pairs);
}
StringRef PriceLine(const BigInteger& amount) { return Replace(DistrictCard::kPriceKey, DistrictCard::kPriceToken, Texts()->FormatMoney(amount, 7, 2, 3)); }

// The index of the first threshold above the value, or the threshold count when none is.
int32_t Reached(const BigInteger& value, Vantix::ListRef<BigInteger> thresholds)
{
    if (thresholds.Get() == nullptr)
        return 0;
    // A value equal to a threshold has reached it. With thresholds 100 and 1000, 99 gives 0, 100
    // gives 1 and 5000 gives 2. The list must be in ascending order, as the search stops at the
    // first larger entry.
    for (int32_t i = 0; i < thresholds->Count(); ++i)
        if (thresholds->Get(i) > value)
            return i;
    return thresholds->Count();
}
template<class A> int32_t CountOf(A array) { return array.Get() != nullptr ? array->Length() : 0; }
template<class L> int32_t ListCount(L list) { return list.Get() != nullptr ? list->Count() : 0; }

// Throws instead of returning null, which lets the rest of the card read style without checking
// it.
Ref<CardStyleSettings> StyleSettings()
{
    Ref<CardStyleSettings> s = Data()->GetData()->GetCardStyleSettings();
    if (s.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("The card style settings are missing from the master data");
    return s;
}

// Static storage: the collector scans it.
Ref<Vantix::HashSet<StringRef>>& PopupShown()
{
    static Ref<Vantix::HashSet<StringRef>> s = Vantix::New<Vantix::HashSet<StringRef>>();
    return s;
}
} // namespace

void DistrictCard::SetTimeSourceForTests(float (*source)())
{
    // A null source puts both real clocks back. A given one replaces both, so presses and the
    // shine then run on the same time.
    s_TimeSource = source != nullptr ? source : &EngineTime;
    s_RealTimeSource = source != nullptr ? source : &RealTime;
}

// Remove reports whether the district was marked, so a mark works once: the first call after
// MarkMilestonePopupShown returns true and the next returns false. The set is shared by the cards
// and outlives them.
bool DistrictCard::ConsumeMilestonePopupFlag(StringRef district) { return PopupShown()->Remove(district); }
void DistrictCard::MarkMilestonePopupShown(StringRef district) { PopupShown()->Add(district); }

// The lists exist from the start, because SetListEnabled and ClearEffects walk them without a null
// check, possibly before anything has been collected.
DistrictCard::DistrictCard()
    : childListA(Vantix::New<Vantix::List<Ref<ZE::Behaviour>>>()), childListB(Vantix::New<Vantix::List<Ref<ZE::Behaviour>>>()),
      childListC(Vantix::New<Vantix::List<Ref<ZE::Behaviour>>>()), childListD(Vantix::New<Vantix::List<Ref<ZE::Behaviour>>>()),
      childListE(Vantix::New<Vantix::List<Ref<ZE::Behaviour>>>()), milestoneEffects(Vantix::New<Vantix::List<Ref<ZE::GameObject>>>())
{
}

// ---- [setup and display] --------------------------------------------------------------------

void DistrictCard::CollectChildLists()
{
    // The tag argument carries nothing but the component type. Passing true also finds children on
    // inactive objects, so parts that are hidden now are still switched later. Clearing first
    // makes the call repeatable, which it must be: after children are destroyed the lists have to
    // be collected again.
    auto collect = [this](BehaviourList into, auto tag) {
        using T = typename decltype(tag)::type;
        into->Clear();
        for (Ref<T> c : *GetComponentsInChildren<T>(true))
            into->Add(c.template As<ZE::Behaviour>());
    };
    collect(childListA, std::type_identity<ZE::Animator>());
    collect(childListB, std::type_identity<UIParticleGraphic>());
    collect(childListC, std::type_identity<SlidingFillBar>());
    collect(childListD, std::type_identity<BadgePlacement>());
    collect(childListE, std::type_identity<ZE::UI::LayoutGroup>());
}

// The liveness test is needed because some parts, such as the second image, are destroyed without
// a new collection and may still be listed.
void DistrictCard::SetListEnabled(BehaviourList list, bool on)
{
    for (Ref<ZE::Behaviour> b : *list)
        if (Alive(b) && b->get_enabled() != on)
            b->set_enabled(on);
}

void DistrictCard::SetupInList(StringRef district, StringRef location, int32_t cardIndex, Ref<ZE::Transform> top, Ref<ZE::Transform> bottom,
                               Ref<DistrictListScreen> screen, ZE::Color tint)
{
    if (Alive(stripes))
    {
        // Neighbouring cards shift the pattern so it does not repeat down the list.
        const ZE::Rect uv = stripes->GetUVRect();
        // With a step of 0.25, card 3 starts at -0.75. The vertical offset and the size stay as
        // they were.
        stripes->SetUVRect(ZE::Rect(-static_cast<float>(cardIndex) * stripesUvStep, uv.GetY(), uv.GetWidth(), uv.GetHeight()));
    }
    // The owner is stored before Setup, because the setup refreshes the card at once and that
    // refresh asks the owner for captions and whether incomes are hidden.
    owner = screen;
    index = cardIndex;
    Setup(district, location, tint);
    // Comes after Setup, which picks the shine settings; with none chosen SetShinePhase returns
    // without setting a phase.
    SetShinePhase(cardIndex);
    topBound = top;
    bottomBound = bottom;
}

void DistrictCard::SetupImpl(StringRef itemId, StringRef parentId, ZE::Color tint)
{
    (void)tint;
    // The suffix keeps its size token for now. ShowIncomeText fills it in, since the size belongs
    // to a text style that changes with income.
    incomeSuffix = System::String::Concat(System::String::Concat(Str(kSuffixStart).Get(), Texts()->Get(Str(kIncomeUnitKey)).Get()).Get(),
                                          Str(kSuffixEnd).Get());
    // Needed by PlaceDistrictImage and the tier styling further down, so it has to be fetched
    // before either runs.
    style = StyleSettings();
    id = parentId;
    districtId = itemId;
    Ref<DistrictDefinition> def = Data()->GetData()->GetDistrictDefinitions()->Get(itemId);
    featuredCabbieId = def->firstKey;
    orderIndex = Data()->GetProgressHelpers()->GetDistrictNumber(itemId);
    PlaceDistrictImage();
    CheckFreeCabbie();
    priceLine = PriceLine(def->price);
    noFreeCabbieCaption = Texts()->Get(Str(kNoFreeCabbieKey));
    SetText(nameText, Texts()->Get(def->nameKey));
    Ref<DefinitionIndex> definitions = Data()->GetDefinitionIndex();
    // An empty id means that no earlier location exists, and ShowUnowned takes that as nothing
    // left to complete first.
    previousLocationId = System::String::Empty();
    if (!Same(definitions->GetFirstOrderedId(), parentId))
        previousLocationId = definitions->GetPreviousOrderedId(parentId);
    // The opposite of the truth, so that the first refresh is a full one.
    owned = !GameServices::Get()->GetDistricts()->IsOwned(itemId);
    RefreshImpl();
    // By now RefreshImpl has replaced the inverted flag with the true one. The particle, bar and
    // badge lists serve owned cards, so they are switched off here as SetVisibleImpl leaves them
    // for an unowned one.
    if (!owned)
    {
        SetListEnabled(childListB, false);
        SetListEnabled(childListC, false);
        SetListEnabled(childListD, false);
    }
}

void DistrictCard::RefreshImpl()
{
    const bool isOwned = GameServices::Get()->GetDistricts()->IsOwned(districtId);
    // A purchase seen between two refreshes shows up as a change here, and the method chosen below
    // then does its full pass once. Later calls with the same ownership do the light part.
    const bool changed = owned != isOwned;
    owned = isOwned;
    if (isOwned)
        ShowOwned(changed);
    else
        ShowUnowned(changed);
}

bool DistrictCard::IsCompleteImpl() { return GameServices::Get()->GetDistricts()->IsOwned(districtId); }

void DistrictCard::ShowPortrait(StringRef cabbieId, bool cabbieOwned, ZE::Color colour)
{
    if (!Alive(portrait))
        return;
    SetActive(portrait.As<ZE::Component>(), true);
    SetMaterial(portrait, cabbieOwned ? cabbieOwnedMaterial : cabbieNotOwnedMaterial);
    SetColour(portrait, colour);
    Ref<CabbieDefinition> def = Data()->GetData()->GetCabbieDefinitions()->Get(cabbieId);
    const float s = def->imageScale;
    Ref<ZE::RectTransform> rect = portrait->GetRectTransform();
    rect->set_localScale(ZE::Vector3(s, s, 1.0f));
    // Missing offsets count as zero, so a definition may give both, x alone or none.
    const float ox = CountOf(def->imageOffsets) > 0 ? (*def->imageOffsets)[0] : 0.0f;
    const float oy = CountOf(def->imageOffsets) > 1 ? (*def->imageOffsets)[1] : 0.0f;
    // The offset grows with the picture: at scale 0.5, offsets of 20 and -10 place it at 10 and
    // -5.
    rect->set_anchoredPosition(ZE::Vector2(s * ox, s * oy));
}

// The forced part rebuilds the card for an owned district; what follows it runs on each refresh
// and covers whatever can change with cash, level and time.
void DistrictCard::ShowOwned(bool force)
{
    Ref<GameServices> services = GameServices::Get();
    if (force)
    {
        if (ownedOnlyObjects.Get() != nullptr)
            for (Ref<ZE::GameObject> go : *ownedOnlyObjects)
                SetActive(go, true);
        // Destroyed, not hidden: becoming owned is treated as a one-way step for a card.
        DestroyIfAlive(unownedOnlyObject);
        SetActive(levelText.As<ZE::Component>(), true);
        SetMaterial(districtImage, ownedMaterial);
        ZE::Color c = ownedColor;
        // The present alpha is kept because ApplyImageState uses it to hide the picture until it
        // has loaded.
        if (Alive(districtImage))
            c.a = districtImage->GetColor().a;
        SetColour(districtImage, c);
        if (Alive(flashAnimatorC))
            flashAnimatorC->set_enabled(true);
        SetSprite(namePlate, namePlateOwned);
        // The handle has to be fetched before the calls below: the slot icons, the bulk price, the
        // level and the progress read it without checking that it is there.
        handle = services->GetDistrictHandle(districtId);
        assignedCabbieId = handle->GetAssignedCabbie();
        cabbieHandle = Empty(assignedCabbieId) ? Ref<CabbieHandle>() : services->GetCabbieHandle(assignedCabbieId);
        if (!Empty(assignedCabbieId))
            ShowPortrait(assignedCabbieId, true, ownedDistrictPortraitColor);
        DrawCabbieSlotIcons();
        cabbieSlotButton->SetOn(true);
        cabbieSlotButton->ShowOn();
        RecomputeProgressTarget();
        // The bar starts at its target, so a card that has just become visible as owned does not
        // animate progress made earlier.
        displayedProgress = std::max(targetProgress, 0.0f);
        if (Alive(progressBar))
        {
            SetActive(progressBar.As<ZE::Component>(), true);
            progressBar->SetFill(displayedProgress);
        }
        RefreshBulk(true);
        ShowLevelText();
        ShowPriceTexts();
        if (Alive(purchaseHint))
        {
            // Destroyed at once so that the collection in the next line no longer finds the hint's
            // children.
            ZE::Object::DestroyImmediate(purchaseHint.As<ZE::Object>());
            CollectChildLists();
        }
        ApplyTierStyle(2, true);
        SetActive(lowIncomeEffect, true);
        lastStyleIncome = BigInteger(-1); // styling runs now whatever it showed
        RefreshTierStyling();
        // Has to follow the styling, because the suffix takes its size from the text style chosen
        // there.
        ShowIncomeText();
        ShowMilestoneBadge();
        if (visible)
            ApplyImageState(true, true); // the portrait changes from the featured to the assigned cabbie
    }
    SetActive(incomeText.As<ZE::Component>(), owner.Get() == nullptr || !owner->get_HideIncomes());

    const bool affordable = bulkTotal <= services->GetCash();
    const bool maxLevel = handle->IsMaxLevel();
    // The count is tested separately from the price: a count of 0 could come with a total of 0,
    // which any amount of cash covers although there is nothing to buy.
    const bool buyable = !maxLevel && affordable && bulkCount > 0;
    if (levelUpButton->IsOn() != buyable)
        levelUpButton->SetOn(buyable);
    SetColour(buttonBackground, affordable ? affordableColor : notAffordableColor);
    if (maxLevel)
    {
        levelUpButton->SetOnSprite(maxLevelSprite);
        levelUpButton->SetPressedSprite(maxLevelSprite);
        levelUpButton->SetOffSprite(maxLevelSprite);
        levelUpButton->ShowOff();
        SetColour(buttonBackground, maxLevelColor);
        // Runs on each refresh at the maximum level, but finds something to destroy just the first
        // time; later calls end at making sure the text is active.
        DestroyMaxLevelParts();
    }
    SetActive(cabbieUpgradeBadge, cabbieHandle.Get() != nullptr && cabbieHandle->CanLevelUp());
    AdvanceShine();
    if (Alive(secondImage))
    {
        ZE::Object::Destroy(secondImage->get_gameObject().As<ZE::Object>());
        // Cleared so that the next refresh does not ask for the destruction again.
        secondImage = nullptr;
    }
}

void DistrictCard::DestroyMaxLevelParts()
{
    // Children are destroyed immediately here because CollectChildLists follows in the same call.
    // An ordinary Destroy takes effect later, so the lists would pick up objects about to vanish.
    bool destroyed = false;
    if (Alive(priceLayout))
    {
        ZE::Object::DestroyImmediate(priceLayout->get_gameObject().As<ZE::Object>());
        destroyed = true;
    }
    if (maxLevelObjects.Get() != nullptr)
    {
        for (Ref<ZE::GameObject> go : *maxLevelObjects)
            if (Alive(go))
                ZE::Object::DestroyImmediate(go.As<ZE::Object>());
        maxLevelObjects = nullptr; // once
        destroyed = true;
    }
    if (destroyed)
        CollectChildLists();
    SetActive(maxLevelText.As<ZE::Component>(), true);
}

// The forced part draws the unowned card from scratch. The part after it follows cash, the
// purchase lock and free cabbies.
void DistrictCard::ShowUnowned(bool force)
{
    Ref<GameServices> services = GameServices::Get();
    Ref<DistrictFacade> districts = services->GetDistricts();
    if (force)
    {
        SetActive(maxLevelText.As<ZE::Component>(), false);
        if (ownedOnlyObjects.Get() != nullptr)
            for (Ref<ZE::GameObject> go : *ownedOnlyObjects)
                SetActive(go, false);
        SetActive(lowIncomeEffect, false);
        SetActive(levelText.As<ZE::Component>(), false);
        SetActive(incomeText.As<ZE::Component>(), false);
        SetActive(cabbieUpgradeBadge, false);
        SetActive(unownedOnlyObject, true);
        DrawCabbieSlotIcons();
        cabbieSlotButton->SetOn(false);
        cabbieSlotButton->ShowOff();
        if (Alive(flashAnimatorC))
            flashAnimatorC->set_enabled(false);
        const bool revealed = districts->IsRevealed(districtId);
        SetMaterial(districtImage, revealed ? revealedMaterial : unrevealedMaterial);
        SetColour(districtImage, revealed ? revealedColor : unrevealedColor);
        if (Alive(progressBar))
        {
            progressBar->SetFill(0.0f);
            SetActive(progressBar.As<ZE::Component>(), false);
        }
        RefreshTierStyling();
        SetAlpha(districtImage, 0.0f); // fades in once loaded
        SetAlpha(portrait, 0.0f);
        ShowMilestoneBadge();
        SetActive(highIncomeObject, false);
    }
    ShowFeaturedCabbie(false);
    // Districts are bought in order: with 4 owned, the card numbered 5 is next. The flag is set
    // here once and then kept.
    if (!nextToBuy && orderIndex == services->GetOwnedDistrictCount() + 1)
        nextToBuy = true;
    Ref<DistrictDefinition> def = Data()->GetData()->GetDistrictDefinitions()->Get(districtId);
    const bool affordable = def->price <= services->GetCash();
    // A district in a later location can be bought once the districts of the location before it
    // are owned.
    const bool previousComplete = Empty(previousLocationId) || services->GetDiscoveries()->AreAllMembersOwned(previousLocationId);
    const bool enabled = !districts->GetPurchaseLock() && nextToBuy && affordable && previousComplete;
    // Texts and layout are redone only when the button's state or the free-cabbie answer changes,
    // since RelayoutPrice would otherwise restart its settling in each frame.
    if (force || enabled != levelUpButton->IsOn() || freeCabbie != lastFreeCabbieShown)
    {
        // The district could be bought, but no cabbie of its group is free to drive there, so the
        // caption says that and the price stays empty. The button remains on.
        if (affordable && enabled && nextToBuy && !freeCabbie)
        {
            SetText(captionText, noFreeCabbieCaption);
            SetText(priceText, System::String::Empty());
        }
        else
        {
            SetText(captionText, Texts()->Get(Str(kBuyCaptionKey)));
            SetText(priceText, priceLine);
        }
        RelayoutPrice();
        levelUpButton->SetOn(enabled);
        lastFreeCabbieShown = freeCabbie;
    }
    SetColour(buttonBackground, enabled ? affordableColor : notAffordableColor);
    if (nextToBuy && !districts->GetPurchaseLock())
    {
        // Style 2 is the regular look and style 1 the plain one for a district that is not next or
        // while purchases are locked. Without force, a repeated call with the same type returns at
        // once.
        ApplyTierStyle(2, false);
        SetActive(purchaseHint, affordable);
    }
    else
    {
        SetActive(purchaseHint, false);
        ApplyTierStyle(1, false);
    }
}

// Called from the refresh without force, and with force once the portrait has loaded. The forced
// call sets the colour again and with it the alpha that ApplyImageState had put to zero.
void DistrictCard::ShowFeaturedCabbie(bool force)
{
    if (owned)
    {
        SetActive(portrait.As<ZE::Component>(), false);
        SetSprite(namePlate, namePlateOwned);
        return;
    }
    SetSprite(namePlate, namePlateNotOwned);
    if (Empty(featuredCabbieId))
    {
        SetActive(portrait.As<ZE::Component>(), false);
        return;
    }
    SetActive(portrait.As<ZE::Component>(), true);
    const bool cabbieOwned = GameServices::Get()->GetCabbies()->IsOwned(featuredCabbieId);
    // Three states share lastFeaturedShown: null means nothing drawn yet, empty means drawn as not
    // owned, and the id means drawn as owned. The comparison below therefore notices when the
    // player wins the cabbie.
    StringRef shown = cabbieOwned ? featuredCabbieId : System::String::Empty();
    if (!force && lastFeaturedShown.Get() != nullptr && Same(shown, lastFeaturedShown))
        return;
    lastFeaturedShown = shown;
    ShowPortrait(featuredCabbieId, cabbieOwned, cabbieOwned ? featuredOwnedColor : featuredNotOwnedColor);
}

void DistrictCard::DrawCabbieSlotIcons()
{
    Ref<DistrictDefinition> def = Data()->GetData()->GetDistrictDefinitions()->Get(districtId);
    if (owned)
    {
        if (Alive(cabbieSlotIcon))
            ImageLoader::LoadImageWithPrefix2(cabbieSlotIcon, Str(kSlotIconWithBonus));
        // Shown while the assigned cabbie really speeds the district up; a multiplier of exactly 1
        // counts as no bonus.
        SetActive(cabbieBonusObject, handle->GetCabbieSpeedMultiplier() > 1.0f);
    }
    else
    {
        SetActive(cabbieBonusObject, !Empty(def->firstKey));
        if (Alive(cabbieSlotIcon))
            ImageLoader::LoadImageWithPrefix2(cabbieSlotIcon, Str(kSlotIconWithoutBonus));
    }
    StringRef picture;
    bool matched = false;
    if (ListCount(def->tags) > 0)
    {
        // The badge stands for the first tag alone; further tags of a district are not drawn here.
        StringRef tag = def->tags->Get(0);
        matched = owned && handle->CabbieHasTag(tag);
        picture = Data()->GetLevelCurves()->GetLabel(tag, matched, false);
    }
    if (Empty(picture))
    {
        SetActive(tagBadge, false);
        return;
    }
    // The null test makes the first picture load, and remembering the name keeps later calls from
    // loading the same one again.
    if (Alive(tagImage) && (lastTagPicture.Get() == nullptr || !Same(picture, lastTagPicture)))
    {
        lastTagPicture = picture;
        ImageLoader::LoadImageWithPrefix2(tagImage, picture);
    }
    // On an unowned card the badge shows which tag the district has. Once owned it stays only if
    // the assigned cabbie has that tag.
    SetActive(tagBadge, matched || !owned);
}

void DistrictCard::PlaceDistrictImage()
{
    if (!Alive(districtImageHolder))
        return;
    Ref<DistrictDefinition> def = Data()->GetData()->GetDistrictDefinitions()->Get(districtId);
    Ref<DistrictArtRecord> art;
    // Art settings are required for a picture: a missing entry stops the setup here instead of
    // drawing the district misplaced.
    if (style->districtArt.Get() == nullptr || !style->districtArt->TryGetValue(def->imageName, art))
        Vantix::Throw<System::NullReferenceException>("No district art settings for the card's picture");
    // Offset and scale are applied on top of the position and size the holder has at that moment,
    // so this expects to run once for a card.
    ZE::Vector3 p = districtImageHolder->get_localPosition();
    districtImageHolder->set_localPosition(ZE::Vector3(p.x + art->offsetX, p.y + art->offsetY, p.z));
    ZE::Vector3 s = districtImageHolder->get_localScale();
    districtImageHolder->set_localScale(ZE::Vector3(s.x * art->scale, s.y * art->scale, s.z * art->scale));
}

void DistrictCard::ShowLevelText()
{
    const int32_t level = handle->GetLevel();
    if (level == lastLevel)
        return;
    lastLevel = level;
    SetText(levelText, Localization::FormatFixed(level, 0));
}

void DistrictCard::ShowIncomeText()
{
    if (!owned || handle.Get() == nullptr)
        return;
    double x = handle->GetTripIncome();
    // Positive infinity becomes the largest double. Negative infinity and NaN become 0, since
    // neither compares greater than 0.
    if (!std::isfinite(x))
        x = x > 0 ? 1.7976931348623157e308 : 0.0;
    // Compared after the clean-up above: NaN is not equal even to itself and would have the text
    // rewritten on each call.
    if (x == lastIncome)
        return;
    lastIncome = x;
    const int32_t suffixSize = textStyle.Get() != nullptr ? textStyle->suffixSize : 24;
    StringRef suffix = incomeSuffix->Replace(Str(kSizeToken).Get(), Vantix::Format("{0}", suffixSize).Get());
    SetText(incomeText, System::String::Concat(Replace(kIncomeKey, kIncomeToken, Texts()->FormatHundredths(x)).Get(), suffix.Get()));
}

void DistrictCard::ShowPriceTexts()
{
    // Checked first, because at the maximum level there is no next level whose cost could be
    // shown.
    if (handle->IsMaxLevel())
    {
        SetActive(captionText.As<ZE::Component>(), false);
        SetActive(priceText.As<ZE::Component>(), false);
        SetActive(maxLevelText.As<ZE::Component>(), true);
        if (Alive(stripes) && stripesMaxLevelTexture.Get() != nullptr)
            stripes->SetTexture(stripesMaxLevelTexture);
        return;
    }
    const BigInteger cost = handle->GetNextLevelCost();
    const int32_t mode = GameServices::Get()->GetDistricts()->GetBuyMode();
    // These four values decide what both texts say. If none has changed, the costly layout pass is
    // skipped.
    if (cost != lastPrice || mode != lastBuyMode || bulkCount != lastBulkCount || bulkTotal != lastBulkTotal)
    {
        // Mode 0 buys single levels. In the other modes the count and total appear if more than
        // one level would be bought; with a count of 1 the card reads as in mode 0.
        if (mode != 0 && bulkCount > 1)
        {
            SetText(captionText, owner.Get() != nullptr ? owner->GetCountLabel(bulkCount)
                                                        : Replace(kBulkCountKey, kCountToken, Vantix::Format("{0}", bulkCount)));
            SetText(priceText, PriceLine(bulkTotal));
        }
        else
        {
            SetText(captionText, owner.Get() != nullptr ? owner->GetDefaultCaption() : Texts()->Get(Str(kLevelUpCaptionKey)));
            SetText(priceText, PriceLine(cost));
        }
        RelayoutPrice();
        lastPrice = cost;
        lastBuyMode = mode;
        lastBulkCount = bulkCount;
        lastBulkTotal = bulkTotal;
    }
    SetActive(captionText.As<ZE::Component>(), true);
    SetActive(priceText.As<ZE::Component>(), true);
    SetActive(maxLevelText.As<ZE::Component>(), false);
    if (Alive(stripes) && stripesNormalTexture.Get() != nullptr && stripes->GetTexture().Get() != stripesNormalTexture.Get())
        stripes->SetTexture(stripesNormalTexture);
}

void DistrictCard::RelayoutPrice()
{
    // Auto-sized for one layout pass, then frozen at the sizes found (SettleTexts).
    for (Ref<TextKit::KitUiText> t : {captionText, priceText})
        if (Alive(t))
            t->SetBestFit(true);
    // The layout is absent once the card has reached its maximum level, where it is destroyed.
    if (Alive(priceLayout))
    {
        priceLayout->set_enabled(true);
        ZE::UI::LayoutRebuildRequest::RebuildImmediately(priceLayout->get_transform().As<ZE::RectTransform>());
    }
    // Two calls of SettleTexts: the first lowers this to 1 and leaves the layout alone, the second
    // reaches 0 and freezes the sizes.
    textSettleCountdown = 2;
}

// Turns automatic sizing off again after RelayoutPrice. The countdown goes from 2 to 1, then to 0,
// where the work is done, and then to -1, which means idle until the next request.
void DistrictCard::SettleTexts()
{
    if (textSettleCountdown < 0)
        return;
    --textSettleCountdown;
    if (textSettleCountdown != 0 || !Alive(priceLayout) || !priceLayout->get_enabled())
        return;
    for (Ref<TextKit::KitUiText> t : {captionText, priceText, maxLevelText})
    {
        // An inactive maximum-level text has not been through the layout, so its size is not worth
        // freezing.
        if (!Alive(t) || (t.Get() == maxLevelText.Get() && !t->get_gameObject()->get_activeSelf()))
            continue;
        // Read while automatic sizing is still on, so that the size it found can be fixed in the
        // lines below.
        const int32_t size = t->GetFontSize();
        t->SetBestFit(false);
        t->SetFontSize(size);
    }
    priceLayout->set_enabled(false);
}

// Keeps the number of levels one press buys and their total price. Without a handle, as on an
// unowned card, the count is 0.
void DistrictCard::RefreshBulk(bool force)
{
    if (handle.Get() == nullptr)
    {
        bulkCount = 0;
        return;
    }
    if (GameServices::Get()->GetDistricts()->GetBuyMode() == 0)
    {
        bulkCount = 1;
        bulkTotal = handle->GetNextLevelCost();
        return;
    }
    const int64_t now = GameClock::NowMilliseconds();
    // Working out a bulk purchase in each frame is avoided by waiting kBulkRefreshMs between two
    // runs. A purchase or a change of mode passes force, so the player does not see an old total.
    if (!force && now < nextBulkRefresh)
        return;
    nextBulkRefresh = now + kBulkRefreshMs;
    Ref<BulkPurchase> bulk = handle->GetBulkPurchase();
    bulkCount = bulk->levelCount;
    bulkTotal = bulk->totalCost;
}

// ---- [tier styling] -----------------------------------------------------------------------------

void DistrictCard::RefreshTierStyling()
{
    const BigInteger income = owned && handle.Get() != nullptr ? BigInteger::FromDouble(handle->GetHourlyIncome()) : BigInteger(0);
    // Stored before the early return, so that Update's comparison of the cabbie's level comes out
    // equal again in the next frame.
    lastStyleCabbieLevel = cabbieHandle.Get() != nullptr ? cabbieHandle->GetLevel() : -1;
    // The same income leads to the same styles. Callers that need a full pass first set
    // lastStyleIncome to -1, a value this comparison does not meet with an ordinary income.
    if (income == lastStyleIncome)
        return;
    lastStyleIncome = income;
    // Backgrounds, frames and text styles may end one past the last entry here, and ApplyTierStyle
    // limits them again. With 3 backgrounds and 4 thresholds passed, the index is 3 and the
    // picture drawn is number 2. Shine and colour are limited to the last entry already; an empty
    // list gives -1, which is guarded where it is used.
    backgroundIndex = std::min(CountOf(backgrounds), Reached(income, style->backgroundThresholds));
    frameIndex = std::min(CountOf(frames), Reached(income, style->frameThresholds));
    textStyleIndex = std::min(CountOf(textStyles), Reached(income, style->textStyleThresholds));
    shineIndex = std::min(ListCount(style->shineSettings) - 1, Reached(income, style->shineThresholds));
    tierCount = std::min(CountOf(tierObjects), Reached(income, style->tierThresholds));
    colourIndex = std::min(ListCount(style->colourStyles) - 1, Reached(income, style->colourThresholds));
    highIncome = income >= style->highIncomeThreshold;
    lowIncome = income < style->lowIncomeThreshold;
    // Once income has left the low range the effect is destroyed, so this card does not show it
    // again even if income falls back.
    if (!lowIncome && Alive(lowIncomeEffect))
    {
        ZE::Object::DestroyImmediate(lowIncomeEffect.As<ZE::Object>());
        lowIncomeEffect = nullptr;
        CollectChildLists();
    }
    bool destroyed = false;
    // One object stands for the whole tier. With tierCount 3, object 2 is shown, 0 and 1 are
    // destroyed as outgrown, and 3 onwards are hidden until they are reached. With tierCount 0, or
    // on an unowned card, those that remain are just hidden.
    for (int32_t i = 0; i < CountOf(tierObjects); ++i)
    {
        Ref<ZE::GameObject> star = (*tierObjects)[i];
        if (!Alive(star))
            continue;
        if (!owned || tierCount == 0)
            SetActive(star, false);
        else if (i == tierCount - 1)
            SetActive(star, true);
        else if (i < tierCount - 1)
        {
            ZE::Object::DestroyImmediate(star.As<ZE::Object>());
            destroyed = true;
        }
        else
            SetActive(star, false);
    }
    if (destroyed)
        CollectChildLists();
    ShowMilestoneBadge();
    if (owned)
        ApplyTierStyle(2, true);
    SetActive(lowIncomeEffect, lowIncome);
}

void DistrictCard::ApplyTierStyle(int32_t type, bool force)
{
    // Force is for the case where the type stays the same but the indices behind it have changed.
    if (type == appliedTierStyle && !force)
        return;
    appliedTierStyle = type;
    if (type == 1)
    {
        SetSprite(backgroundImage, defaultTierSprite);
        SetSprite(secondImage, defaultTierSprite);
    }
    else
    {
        // An unowned card uses the first entry whatever the indices say. With no backgrounds this
        // would be -1 for an owned card, so the count is tested before the array is read.
        const int32_t b = owned ? std::min(backgroundIndex, CountOf(backgrounds) - 1) : 0;
        if (CountOf(backgrounds) > 0)
            SetSprite(backgroundImage, (*backgrounds)[b]);
        SetSprite(secondImage, defaultTierSprite);
    }
    if (CountOf(frames) > 0)
        SetSprite(thirdImage, (*frames)[std::min(frameIndex, CountOf(frames) - 1)]);
    const int32_t t = owned ? std::min(textStyleIndex, CountOf(textStyles) - 1) : 0;
    textStyle = CountOf(textStyles) > 0 ? (*textStyles)[t] : Ref<CardTextStyle>();
    shine = ListCount(style->shineSettings) > 0 ? style->shineSettings->Get(owned ? shineIndex : 0) : Ref<CardShineSettings>();
    colourStyle = ListCount(style->colourStyles) > 0 ? style->colourStyles->Get(owned ? colourIndex : 0) : Ref<CardColourStyle>();
    if (textStyle.Get() != nullptr)
    {
        if (Alive(incomeText) && incomeText->GetFontSize() != textStyle->fontSize)
        {
            incomeText->SetFontSize(textStyle->fontSize);
            lastIncome = -1.0; // the suffix carries the style's size
        }
        if (Alive(incomeHolder))
            incomeHolder->set_anchoredPosition(textStyle->position);
    }
    SetActive(highIncomeObject, highIncome);
    if (colourStyle.Get() != nullptr)
    {
        SetColour(textColourGraphic, colourStyle->color);
        if (Alive(textEffect))
        {
            textEffect->SetEffectColor(colourStyle->color);
            textEffect->SetEffectDistance(ZE::Vector2(colourStyle->distanceX, colourStyle->distanceY));
        }
    }
}

void DistrictCard::ShowMilestoneBadge()
{
    if (!Alive(milestoneBadge))
        return;
    // Done on the first call, which reads the templates while they still exist; later calls work
    // from the records.
    if (badgeRecords.Get() == nullptr)
    {
        // The templates become records once; the objects themselves go.
        badgeRecords = Vantix::New<Vantix::List<Ref<MilestoneBadgeRecord>>>();
        for (int32_t i = 0; i < CountOf(milestoneTemplates); ++i)
        {
            Ref<ZE::GameObject> go = (*milestoneTemplates)[i];
            Ref<MilestoneBadgeRecord> r = Vantix::New<MilestoneBadgeRecord>();
            Ref<ZE::UI::Image> image = go->GetComponent<ZE::UI::Image>();
            r->sprite = Alive(image) ? image->GetSprite() : Ref<ZE::Sprite>();
            Ref<BadgePlacement> placement = go->GetComponent<BadgePlacement>();
            if (Alive(placement))
            {
                // Copied: the template's component goes with its object.
                Ref<BadgePlacement> keep = Vantix::New<BadgePlacement>();
                keep->x = placement->x;
                keep->y = placement->y;
                keep->scale = placement->scale;
                r->placement = keep;
            }
            Ref<ZE::RectTransform> rect = go->get_transform().As<ZE::RectTransform>();
            r->position = rect->get_anchoredPosition();
            r->size = rect->get_sizeDelta();
            badgeRecords->Add(r);
            ZE::Object::DestroyImmediate(go.As<ZE::Object>());
        }
        milestoneTemplates = nullptr;
        CollectChildLists();
    }
    if (badgeRecords->Count() == 0)
        return;
    // One template per possible count; a count past the last (content with fewer templates than a
    // district's milestones) keeps the last, rather than stopping the purchase that reached it.
    const int32_t reached = owned && handle.Get() != nullptr ? handle->GetReachedMilestoneCount() : 0;
    // With 3 templates, no milestone reached uses record 0, and 5 reached uses record 2.
    Ref<MilestoneBadgeRecord> r = badgeRecords->Get(std::min(reached, badgeRecords->Count() - 1));
    SetSprite(milestoneBadge, r->sprite);
    Ref<ZE::RectTransform> rect = milestoneBadge->GetRectTransform();
    rect->set_anchoredPosition(r->position);
    rect->set_sizeDelta(r->size);
    if (r->placement.Get() != nullptr && Alive(milestoneMarker))
    {
        milestoneMarker->set_anchoredPosition(ZE::Vector2(r->placement->GetX(), r->placement->GetY()));
        // The position goes to the marker itself but the scale to its parent, so anything else
        // under that parent grows with it.
        Ref<ZE::Transform> parent = milestoneMarker->get_parent();
        if (Alive(parent))
        {
            const float s = r->placement->GetScale();
            parent->set_localScale(ZE::Vector3(s, s, s));
        }
    }
}

// ---- [pictures and visibility] ------------------------------------------------------------------

void DistrictCard::SetVisibleImpl(bool isVisible, bool force)
{
    // Both flags are compared, as the component's enabled state can be changed without going
    // through this method.
    if (get_enabled() == isVisible && visible == isVisible && !force)
        return;
    visible = isVisible;
    // A disabled card gets no Update, so hiding it also stops its refreshes and its repeated
    // purchases.
    if (get_enabled() != isVisible)
        set_enabled(isVisible);
    ApplyImageState(isVisible, force);
    if (isVisible)
    {
        UiUtil::ShowCanvasGroup(canvasGroup, true);
        // Animators and layout groups run on a visible card of either kind; particles, bars and
        // badges are for owned ones.
        SetListEnabled(childListA, true);
        SetListEnabled(childListE, true);
        if (owned)
        {
            SetListEnabled(childListB, true);
            SetListEnabled(childListC, true);
            SetListEnabled(childListD, true);
        }
        else
        {
            if (Alive(flashAnimatorC))
                flashAnimatorC->set_enabled(false);
            if (Alive(unownedBehaviour))
                unownedBehaviour->set_enabled(true);
        }
    }
    else
    {
        UiUtil::HideCanvasGroup(canvasGroup);
        // Comes before the lists are switched off because it may destroy effects and collect the
        // lists again; the loops below then work on the current children.
        ClearEffects();
        SetListEnabled(childListB, false);
        SetListEnabled(childListC, false);
        SetListEnabled(childListD, false);
        SetListEnabled(childListA, false);
        SetListEnabled(childListE, false);
    }
}

void DistrictCard::RefreshVisibility()
{
    ApplyImageState(visible, true);
    SetVisibleImpl(visible, true);
}

void DistrictCard::ApplyImageState(bool isVisible, bool force)
{
    // imagesLoaded pairs claims with releases: an unforced call does nothing if the pictures are
    // already in the state asked for.
    if (isVisible && (force || !imagesLoaded))
    {
        imagesLoaded = true;
        SetAlpha(districtImage, 0.0f);
        // The pictures stay at alpha 0 until this callback. It captures nothing and works on the
        // image it is handed, which may have been destroyed while the loading went on.
        auto fadeIn = System::Delegate<void(ImageRef)>::From([](ImageRef image) {
            if (ZE::Object::OperatorBool(image))
                SetAlpha(image, 1.0f);
            else
                GameLog::Error(Str("A district card's picture arrived after the card was destroyed"));
        });
        ImageLoader::LoadDistrictImage(districtImage, districtId, districtImage, fadeIn);
        if (owned)
        {
            // The card held the featured cabbie while not owned; now it holds the assigned one.
            if (!Empty(featuredCabbieId) && !Same(featuredCabbieId, assignedCabbieId))
                ImageLoader::ReleaseCabbieImage(portrait, featuredCabbieId);
            if (!Empty(assignedCabbieId))
            {
                SetAlpha(portrait, 0.0f);
                ImageLoader::LoadCabbieImage(portrait, assignedCabbieId, portrait, fadeIn);
            }
        }
        else if (!Empty(featuredCabbieId))
        {
            SetAlpha(portrait, 0.0f);
            // Holding self keeps the reference valid, but not the engine object behind it, so the
            // callback still has to ask whether the card exists.
            Ref<DistrictCard> self(this);
            ImageLoader::LoadCabbieImage(portrait, featuredCabbieId, portrait, System::Delegate<void(ImageRef)>::From([self](ImageRef) {
                if (!ZE::Object::OperatorBool(self.As<ZE::Object>()))
                {
                    GameLog::Error(Str("A district card's portrait arrived after the card was destroyed"));
                    return;
                }
                // The featured portrait does not use the simple fade: its material and colour
                // depend on whether the player owns the cabbie, which may have changed during
                // loading.
                self->ShowFeaturedCabbie(true);
            }));
        }
    }
    else if (!isVisible && (force || imagesLoaded))
    {
        imagesLoaded = false;
        SetAlpha(districtImage, 0.0f);
        ImageLoader::ReleaseDistrictImage(districtImage, districtId);
        SetAlpha(portrait, 0.0f);
        // This must name the cabbie the card is holding: the assigned one once owned, the featured
        // one before that. The change between the two is handled in the loading branch above.
        StringRef held = owned ? assignedCabbieId : featuredCabbieId;
        if (!Empty(held))
            ImageLoader::ReleaseCabbieImage(portrait, held);
    }
}

void DistrictCard::ResumeImpl()
{
    CheckFreeCabbie();
    // A hidden card needs nothing here; its pictures load when it is shown again.
    if (!get_enabled())
        return;
    // Cleared so that the unforced call below loads the pictures again instead of taking them as
    // present.
    imagesLoaded = false;
    ApplyImageState(visible, false);
    ShowIncomeText();
    if (owned)
        ShowPriceTexts();
}

// ---- [notifications] ----------------------------------------------------------------------------

void DistrictCard::RefreshBulkAndPrice()
{
    RefreshBulk(true);
    if (owned)
        ShowPriceTexts();
}
void DistrictCard::RefreshWithIncome()
{
    // RefreshImpl writes the income text only in its forced pass, so a change of income without a
    // change of ownership needs the extra call.
    RefreshImpl();
    ShowIncomeText();
}
void DistrictCard::CheckFreeCabbie()
{
    Ref<MasterDataManager> data = Data();
    // Goes from district to location to cabbie group. If either step finds nothing, the answer
    // stays that no cabbie is free.
    StringRef location = data->GetDefinitionIndex()->FindCatalogueOfMember(districtId);
    StringRef group = location.Get() != nullptr ? data->GetDefinitionIndex()->GetGroupOrNull(location) : StringRef();
    freeCabbie = false;
    if (group.Get() == nullptr)
        return;
    // One cabbie without a district is enough, so the search ends at the first.
    for (Ref<CabbieHandle> c : *GameServices::Get()->GetCabbies()->GetHandlesOfGroup(group))
        if (!c->HasAssignedDistrict())
        {
            freeCabbie = true;
            return;
        }
}
void DistrictCard::CheckFreeCabbieRefreshAndIncome()
{
    CheckFreeCabbie();
    RefreshWithIncome();
}
void DistrictCard::OnCabbieChanged(StringRef cabbieId)
{
    if (owned && Same(assignedCabbieId, cabbieId))
        RefreshWithIncome();
}
void DistrictCard::OnCabbiesChanged()
{
    if (GameServices::Get()->GetCabbies()->GetRevealQueue()->Count() > 0)
        return; // newly won cabbies are revealed first
    if (owned && waitingForPopup)
    {
        // Ends the pause that a milestone popup began: purchases are accepted again, the bar goes
        // on moving and the effects held back until now are played.
        waitingForPopup = false;
        animate = true;
        ShowMilestoneEffects();
    }
    DrawCabbieSlotIcons();
}

void DistrictCard::OnInfoButton()
{
    // The variable is written before the transition, so that a screen opened by it already finds
    // the district.
    Flow()->SetVariable(Str(SN::kDistrictIdVariable), districtId.As<System::Object>());
    Flow()->TriggerTransition(Str(SN::kOpenDistrictDetailsTrigger));
    Play(SN::kButtonSound);
}

// ---- [press and purchase] -----------------------------------------------------------------------

bool DistrictCard::IsScreenShown() { return !ZE::Object::OperatorBool(screenRoot) || screenRoot->IsShown(); }

void DistrictCard::OnEnable()
{
    // Holding starts at its slowest pace again each time the card is enabled.
    interval = startInterval;
    if (Ref<DistrictView> view = DistrictView::GetInstanceOrNull(); Alive(view))
        view->SetRefreshDelay(districtViewDelay);
}

void DistrictCard::OnDestroy()
{
    // A card without a district id was not set up and has claimed no pictures.
    if (districtId.Get() != nullptr)
        ApplyImageState(false, true);
}

void DistrictCard::Update()
{
    if (districtId.Get() == nullptr || !IsScreenShown())
        return; // not set up (a prefab) or its screen is hidden
    SettleTexts();
    // Has to come before RefreshImpl, which compares the bulk total with the player's cash to
    // switch the button.
    RefreshBulk(false);
    if (owned && bulkCount != lastBulkCount)
        ShowPriceTexts();
    RefreshImpl();
    AnimateProgress(false);
    if (Alive(firstFramePlaceholder))
    {
        ZE::Object::Destroy(firstFramePlaceholder.As<ZE::Object>());
        firstFramePlaceholder = nullptr;
    }

    Ref<FlowController> flow = Flow();
    if (pressedButton == kLevelUp)
    {
        // The held press ends as soon as the pointer leaves the button, input is no longer allowed
        // there, or the flow has moved to another screen; otherwise levels would go on being
        // bought unseen.
        if (!levelUpButton->IsPointerInside() || !InputUtil::IsInputAllowedFor(levelUpButton->get_gameObject()) || flow->HasTransitioned())
            ReleaseHeldPress();
    }
    else if (pressedButton == kCabbieSlot)
    {
        const ZE::Vector2 p = InputUtil::GetPointerPosition();
        const float dx = p.x - pressPosition.x, dy = p.y - pressPosition.y;
        // Moving further than the drag threshold turns the press into a scroll. With a threshold
        // of 10, a move of 6 by 8 is exactly 10 and still counts as a tap.
        if (std::sqrt(dx * dx + dy * dy) > InputUtil::GetDragThreshold() ||
            !InputUtil::IsInputAllowedFor(cabbieSlotButton->get_gameObject()) || flow->HasTransitioned())
        {
            // Dragging is not switched back on here, because a press on the cabbie slot does not
            // switch it off.
            pressedButton = kNone;
            pressed = false;
            cabbieSlotButton->Release();
            interval = startInterval;
        }
    }

    const float now = s_TimeSource();
    // A repeat needs the press still held, the button on and the interval passed since the last
    // one. It is limited to owned districts, so holding the button does not open the purchase
    // panel over and over.
    if (pressedButton == kLevelUp && pressed && levelUpButton->IsOn() && now - lastPressTime > interval &&
        InputUtil::IsInputAllowedFor(levelUpButton->get_gameObject()) && owned)
    {
        lastPressTime = now;
        if (holding)
            holdBonus += holdBonusRate * now;
        // With a bulk count of 1 and a bonus of 2.6, 3.6 is rounded down to 3 levels. The maximum
        // limits what the bonus adds, but the result does not fall below the chosen bulk count.
        const int32_t count = std::max(std::min(static_cast<int32_t>(std::floor(static_cast<float>(bulkCount) + holdBonus)), maxRepeatLevels), bulkCount);
        TryBuy(count);
        // Each repeat shortens the wait: 0.3 seconds divided by 1.5 gives about 0.2, down to
        // minInterval. The small addend keeps a divisor of 0 from dividing by zero. A milestone
        // interval just set by BuyLevels is divided as well.
        interval = std::max(interval / (std::fabs(intervalDivisor) + 0.000001f), minInterval);
        // Tells OnPointerUp that this press has already bought, so letting go does not buy once
        // more.
        repeated = true;
        holding = true;
    }
    else
    {
        holding = false;
        holdBonus = 0.0f;
    }

    Celebrate();
    // The cabbie can be levelled up on another screen, which changes the district's income without
    // any purchase here.
    if (cabbieHandle.Get() != nullptr && cabbieHandle->GetLevel() != lastStyleCabbieLevel)
    {
        lastStyleIncome = BigInteger(-1);
        RefreshTierStyling();
    }
    if (Alive(milestoneEffectContainer))
        SetActive(milestoneEffectContainer, milestoneEffectContainer->get_transform()->get_childCount() > 0);
    if (Alive(attentionBehaviour) && Alive(attentionSource))
    {
        // Its active mode: pressed (mode 1) or with its release still to run.
        const bool calling = attentionSource->IsAnimating();
        if (attentionBehaviour->get_enabled() != calling)
            attentionBehaviour->set_enabled(calling);
    }
}

// Ends a level-up press without buying. With pressed false, a pointer release that arrives later
// fails the test in OnPointerUp.
void DistrictCard::ReleaseHeldPress()
{
    pressedButton = kNone;
    pressed = false;
    InputUtil::SetDragEnabled(true);
    levelUpButton->Release();
    interval = startInterval;
}

void DistrictCard::SetPressStart(ZE::Vector2 at)
{
    pressed = true;
    pressValid = true;
    repeated = false;
    pressPosition = at;
    // Counting from now makes the first repeat wait the full start interval, which leaves time for
    // a short tap.
    lastPressTime = s_TimeSource();
}

void DistrictCard::OnPointerDown(Ref<ZE::GameObject> target)
{
    if (target.Get() == nullptr)
        return;
    Ref<ZE::GameObject> levelUp = levelUpButton->get_gameObject();
    Ref<ZE::GameObject> slot = cabbieSlotButton->get_gameObject();
    if (target.Get() == levelUp.Get() && InputUtil::IsInputAllowedFor(levelUp) && levelUpButton->IsOn())
    {
        // Keeps the list from scrolling under a held button. The ways out of such a press,
        // ReleaseHeldPress and ReleasePress, have to switch dragging on again.
        InputUtil::SetDragEnabled(false);
        levelUpButton->Press();
        pressedButton = kLevelUp;
        SetPressStart(InputUtil::GetPointerPosition());
    }
    else if (target.Get() == slot.Get() && InputUtil::IsInputAllowedFor(slot) && owned)
    {
        cabbieSlotButton->Press();
        pressedButton = kCabbieSlot;
        SetPressStart(InputUtil::GetPointerPosition());
    }
}

void DistrictCard::OnPointerUp()
{
    // A press counts as a tap if it was neither cancelled nor repeated while held.
    if (pressValid && !repeated && pressed)
    {
        if (pressedButton == kLevelUp && levelUpButton->IsOn() && InputUtil::IsInputAllowedFor(levelUpButton->get_gameObject()))
            TryBuy(bulkCount);
        else if (pressedButton == kCabbieSlot && cabbieSlotButton->IsOn() && InputUtil::IsInputAllowedFor(cabbieSlotButton->get_gameObject()))
        {
            const ZE::Vector2 p = InputUtil::GetPointerPosition();
            const float dx = p.x - pressPosition.x, dy = p.y - pressPosition.y;
            if (std::sqrt(dx * dx + dy * dy) <= InputUtil::GetDragThreshold())
            {
                Play(SN::kButtonSound);
                Ref<FlowController> flow = Flow();
                // Both variables are read by the selection screen when it shows itself, so they
                // are written before the transition. False says that the tap did not come from the
                // collection.
                flow->SetVariableBool(Str(SN::kSelectionSourceVariable), false);
                flow->SetVariable(Str(SN::kCabbieIdVariable), assignedCabbieId.As<System::Object>());
                flow->TriggerTransition(Str(SN::kOpenCabbieSelectionTrigger));
            }
        }
    }
    // Must stay last: TryBuy returns at once when pressedButton is no longer the level-up button.
    ReleasePress();
}

void DistrictCard::ReleasePress()
{
    InputUtil::SetDragEnabled(true);
    pressedButton = kNone;
    levelUpButton->Release();
    cabbieSlotButton->Release();
    pressed = false;
    pressValid = false;
    // Set so that a further release without a new press does nothing; SetPressStart clears it
    // again.
    repeated = true;
    interval = startInterval;
}

void DistrictCard::TryBuy(int32_t count)
{
    if (pressedButton != kLevelUp)
        return;
    if (owned && handle->CanLevelUp())
    {
        BuyLevels(count);
        // Applies when holding the button bought several levels at once outside the bulk modes,
        // for which BuyLevels sets bulkPurchaseHappened. The bar then jumps to the new progress
        // instead of trailing behind quick repeats.
        if (count >= 2 && !bulkMilestone && !handle->IsMaxLevel() && !bulkPurchaseHappened)
        {
            displayedProgress = targetProgress = handle->GetMilestoneProgress();
            if (Alive(progressBar))
                progressBar->SetFill(displayedProgress);
        }
    }
    else if (owned)
    {
        // A district at its maximum level stays silent; the denied sound is for one whose next
        // level cannot be bought now.
        if (!handle->IsMaxLevel())
            Play(SN::kDeniedSound);
    }
    else if (levelUpButton->IsOn())
    {
        // The press leads to another screen, so scrolling is given back without waiting for the
        // pointer to be released.
        InputUtil::SetDragEnabled(true);
        Ref<FlowController> flow = Flow();
        flow->SetVariable(Str(SN::kLocationIdVariable), id.As<System::Object>());
        flow->SetVariable(Str(SN::kDistrictIdVariable), districtId.As<System::Object>());
        flow->TriggerTransition(Str(SN::kOpenDistrictPurchaseTrigger));
        Play(SN::kOpenPurchaseSound);
    }
    else
        Play(SN::kDeniedSound);
}

float DistrictCard::SpeedFactorFor(int32_t reached, float rateBefore, float rateAfter)
{
    Vantix::ListRef<float> table = Data()->GetData()->GetMilestoneSettings()->speedTable;
    const int32_t n = ListCount(table);
    // Without a table or a reached milestone the last factor is kept.
    if (n == 0 || reached < 1)
        return speedUpFactor;
    // The count starts at 1 and the table at 0: the second milestone reads entry 1, and counts
    // past the end read the last entry.
    const float factor = table->Get(std::min(reached - 1, n - 1));
    // An entry below 1 asks for the measured gain instead: going from 60 to 90 trips an hour gives
    // 1.5. The result is at least 1.1, also when the old rate was 0.
    if (factor < 1.0f)
        return rateBefore > 0.0f ? std::max(rateAfter / rateBefore, 1.1f) : 1.1f;
    return factor;
}

void DistrictCard::BuyLevels(int32_t count)
{
    // While a milestone popup is outstanding nothing more is bought, and the press is dropped so
    // that holding does not carry on behind it.
    if (waitingForPopup)
    {
        ReleasePress();
        return;
    }
    // Rate and level are taken before the purchase; afterwards the handle would give just the new
    // values.
    const float rateBefore = static_cast<float>(handle->GetTripsPerMinute() * 60.0);
    const int32_t before = handle->GetLevel();
    Vantix::ListRef<Ref<Milestone>> milestones = handle->GetMilestoneCount() > 0 ? handle->GetMilestones() : nullptr;
    // Decided by the bulk count and not by the argument, so a held press that asks for 3 levels
    // still counts as single and is stopped at the next milestone.
    const bool single = bulkCount < 2;
    if (single)
    {
        // One press never buys past a milestone. Levels run from 1 to the cost count + 1.
        int32_t next = handle->GetNextMilestoneLevel();
        // With no milestone ahead the last level is the limit: 49 costs mean a top level of 50.
        if (next < 0)
            next = Data()->GetData()->GetDistrictDefinitions()->Get(districtId)->levelCosts->Count() + 1;
        // At level 8 with a milestone at 10, a request for 5 levels buys 2.
        count = std::min(count, next - before);
    }
    handle->BuyLevels(count);
    const int32_t after = handle->GetLevel();
    int32_t crossed = 0;
    if (milestones.Get() != nullptr)
        for (Ref<Milestone> m : *milestones)
            if (m->level > before && m->level <= after)
                ++crossed;
    const float rateAfter = static_cast<float>(handle->GetTripsPerMinute() * 60.0);

    Ref<FlowController> flow = Flow();
    auto openPopup = [&](bool poseRefresh) {
        // The press is released first, as the popup covers the card. The cabbie id is written
        // before the transition because the popup reads it when it sets itself up.
        ReleasePress();
        waitingForPopup = true;
        flow->SetVariable(Str(SN::kCabbieIdVariable), assignedCabbieId.As<System::Object>());
        flow->TriggerTransition(Str(SN::kMilestoneReachedTrigger));
        flow->SetCondition(Str(SN::kPoseRefreshCondition), poseRefresh);
        bulkMilestone = true;
    };
    auto celebrateQuietly = [&]() {
        flow->SetCondition(Str(SN::kPopupSuppressedCondition), false);
        ShowMilestoneEffects();
        bulkMilestone = false;
        DrawCabbieSlotIcons();
    };
    const bool fourth = handle->GetMilestoneCount() > 3;
    if (single && crossed > 0)
    {
        speedUpFactor = SpeedFactorFor(handle->GetReachedMilestoneCount(), rateBefore, rateAfter);
        // The order of the tests matters: while popups are suppressed the district's mark is not
        // consumed and stays for a later milestone.
        if (!flow->GetCondition(Str(SN::kPopupSuppressedCondition)) && !ConsumeMilestonePopupFlag(districtId))
            openPopup(handle->IsMaxLevel());
        else
            celebrateQuietly();
        if (fourth)
            Singleton<MessageBus>::GetInstance()->Broadcast(Str(SN::kFourthMilestoneMessage));
        Play(SN::kMilestoneSoundA);
        Play(SN::kMilestoneSoundB);
        // Slows a held press down after a milestone, so that the next repeat does not follow at
        // the pace reached before.
        interval = milestoneInterval;
        holdBonus = 0.0f;
    }
    else if (!single)
    {
        bulkPurchaseHappened = true;
        if (crossed > 0)
        {
            // Makes the bar run to its end first and then start again from zero towards the new
            // progress, which shows that a milestone was passed even if several levels were
            // bought.
            jumpToFull = true;
            Play(SN::kMilestoneSoundA);
            Play(SN::kMilestoneSoundB);
            speedUpFactor = SpeedFactorFor(handle->GetReachedMilestoneCount(), rateBefore, rateAfter);
            if (fourth)
                Singleton<MessageBus>::GetInstance()->Broadcast(Str(SN::kFourthMilestoneMessage));
            if (crossed > 1)
                speedUpFactor = -1.0f; // several at once: no one factor to show
            if (ConsumeMilestonePopupFlag(districtId))
                celebrateQuietly();
            else
                openPopup(true);
        }
    }

    if (handle->IsMaxLevel())
    {
        DestroyMaxLevelParts();
        ReleasePress();
    }
    shineTimer = 0.0f;
    shineIdle = true;
    const int64_t nowMs = GameClock::NowMilliseconds();
    // Quick repeats would otherwise send a burst of flights for each purchase; within the gap they
    // are skipped, not saved up.
    if (nowMs >= nextRewardFlyTime)
    {
        nextRewardFlyTime = nowMs + kRewardFlyGapMs;
        EmitRewardFly();
    }
    if (crossed == 0)
        Play(SN::kLevelUpSound);
    // The order matters: the bulk values come before the price texts that print them, and the
    // styling before the income text whose suffix size it sets.
    RefreshBulk(true);
    RefreshTierStyling();
    ShowIncomeText();
    ShowPriceTexts();
    RecomputeProgressTarget();
    animate = true;
    // Right after a milestone the progress towards the next is 0. Aiming for 1 instead lets the
    // bar fill to the end, and AnimateProgress then empties it.
    if (targetProgress <= 0.0f)
        targetProgress = 1.0f;
    ShowLevelText();
    SetTriggerOnFlashes(kLevelUpAnimTrigger, false);
    Trigger(unlockAnimator, kLevelUpAnimTrigger);
    // Remembered so that ClearEffects resets the flash animators only if a flash was started.
    flashPending = true;
    if (handle->IsMaxLevel())
        SetColour(buttonBackground, maxLevelColor);
    GameServices::Get()->MarkDirty();
}

// ---- [progress, shine and effects] --------------------------------------------------------------

void DistrictCard::RecomputeProgressTarget()
{
    // With no milestone left to aim for, the bar is shown full.
    if (owned && handle.Get() != nullptr && !handle->IsMaxLevel() && handle->HasNextMilestone())
        targetProgress = handle->GetMilestoneProgress();
    else
        targetProgress = 1.0f;
}

// Moves the shown progress one frame closer to its target and handles a full bar. It does nothing
// on an unowned card or when no change is waiting to be played.
void DistrictCard::AnimateProgress(bool force)
{
    if (!owned || !(animate || force))
        return;
    if (jumpToFull)
        targetProgress = 1.0f;
    // A shown value above its target also counts as arrived, which is how the bar drops from full
    // to empty after a milestone instead of running backwards.
    const bool reached = ZE::Mathf::Approximately(displayedProgress, targetProgress) || displayedProgress > targetProgress;
    if (reached)
    {
        displayedProgress = targetProgress;
        progressSpeed = progressStartSpeed;
        if (ZE::Mathf::Approximately(displayedProgress, 1.0f))
        {
            if (handle->IsMaxLevel())
                jumpToFull = false;
            else
            {
                // With a popup open the bar stops here, and OnCabbiesChanged lets it go on.
                if (bulkMilestone && waitingForPopup)
                    animate = false;
                displayedProgress = targetProgress;
                // The next call finds the shown value above 0 and sets the bar to empty.
                targetProgress = 0.0f;
                Flow()->SetCondition(Str(SN::kPoseRefreshCondition), true);
                if (jumpToFull && !waitingForPopup)
                {
                    // After a bulk purchase the bar starts again from 0 and climbs to where the
                    // district now stands, for example 0.4 of the way to the next milestone.
                    targetProgress = handle->GetMilestoneProgress();
                    displayedProgress = 0.0f;
                }
                // Kept while a popup is open. When the animation goes on, the full bar passes
                // through this branch again, now without a popup, and takes the restart above.
                jumpToFull = waitingForPopup;
            }
        }
        bulkPurchaseHappened = false;
    }
    else
    {
        progressSpeed += progressAcceleration;
        // Limited to the target, so a long frame cannot carry the bar past it.
        displayedProgress = std::min(displayedProgress + progressSpeed * ZE::Time::get_deltaTime(), targetProgress);
    }
    if (Alive(progressBar) && progressBar->GetFill() != displayedProgress)
        progressBar->SetFill(displayedProgress);
}

void DistrictCard::SetShinePhase(int32_t cardIndex)
{
    if (shine.Get() == nullptr)
        return;
    const float period = shine->pause + shine->duration;
    const int32_t n = std::max(1, shine->phaseCount);
    // Spreads neighbouring cards over the period so that they do not shine together. With a pause
    // of 4, a duration of 1 and 5 phases, card 7 has phase 2 and starts at 5 - 5 * 2/5 = 3.
    shineTimer = period - period * (static_cast<float>(cardIndex % n) / static_cast<float>(n));
}

void DistrictCard::AdvanceShine()
{
    if (shine.Get() == nullptr || !Alive(incomeText))
        return;
    const float now = s_RealTimeSource();
    // A negative last time marks the first call, which has no earlier moment to measure from.
    if (lastRealTime >= 0.0f)
        shineTimer += now - lastRealTime;
    lastRealTime = now;
    const float period = shine->pause + shine->duration;
    // Keeps the timer within one period, also after a card was hidden for a long while. A period
    // of 0 is skipped, as the remainder would not be a number.
    if (period > 0.0f)
        shineTimer = std::fmod(shineTimer, period);
    ZE::Color vertex(1, 1, 1, 1);
    if (shineTimer > shine->pause && shine->duration > 0.0f)
    {
        // The pause comes first and the sweep after it: with a pause of 4 and a duration of 1, a
        // timer of 4.25 gives 0.25.
        const float t = (shineTimer - shine->pause) / shine->duration;
        // No curve, or an empty one (what cloning a card without a curve leaves): linear.
        const bool curved = shineCurve.Get() != nullptr && shineCurve->get_length() > 0;
        const float swept = curved ? shineCurve->Evaluate(t) : t;
        // The text kit draws the sweep from the offset, over the whole text.
        shineOffset = ZE::Vector2(-swept, incomeText->get_shineOffset().y);
        incomeText->set_shineOffset(shineOffset);
        incomeText->set_shining(true);
        // The texture last set is remembered, so the material is touched only when the sweep
        // begins or ends.
        if (Alive(shineMaterial) && currentShineTexture.Get() != shiningTexture.Get())
        {
            shineMaterial->SetTexture(Str(kShineTextureProperty), shiningTexture);
            currentShineTexture = shiningTexture;
        }
    }
    else
    {
        incomeText->set_shining(false);
        if (Alive(shineMaterial) && currentShineTexture.Get() != idleTexture.Get())
        {
            shineMaterial->SetTexture(Str(kShineTextureProperty), idleTexture);
            currentShineTexture = idleTexture;
        }
        // Between sweeps the text fades from the first colour to the second over colourPeriod and
        // then stays there. A period of 0 goes straight to the second colour.
        const float k = shine->colourPeriod > 0.0f ? std::min(shine->colourPeriod, shineTimer) / shine->colourPeriod : 1.0f;
        vertex = ZE::Color::Lerp(shineColourA, shineColourB, k);
    }
    // The text keeps its own alpha; the colours chosen here would otherwise undo a fade.
    vertex.a = incomeText->GetColor().a;
    SetColour(incomeText, vertex);
    shineIdle = shineTimer < shine->pause;
}

bool DistrictCard::IsRewardFlyOriginInside()
{
    // Without both bounds the origin cannot be placed, and a card that is partly scrolled out
    // should not send rewards from beyond the list's edge.
    if (!Alive(rewardFlyOrigin) || !Alive(topBound) || !Alive(bottomBound))
        return false;
    const float y = rewardFlyOrigin->get_position().y;
    return y <= topBound->get_position().y && y >= bottomBound->get_position().y;
}

void DistrictCard::EmitRewardFly()
{
    if (!IsRewardFlyOriginInside() || shine.Get() == nullptr || shine->rewardItems.Get() == nullptr)
        return;
    RewardFlyRequest request;
    request.kind = kRewardFlyKind;
    request.startPosition = rewardFlyOrigin->get_position();
    const float a = style->rewardFlyAngle * 3.14159265f / 180.0f;
    // The angle was turned from degrees to radians above; 90 degrees points straight up.
    request.pathOffset = ZE::Vector3(std::cos(a), std::sin(a), 0.0f); // right turned about z
    request.pathParameter = style->rewardFlyPathParameter;
    request.flightDuration = style->rewardFlyDuration;
    request.flightFactor = style->rewardFlyFactor;
    request.amount = BigInteger(0);
    // The request names one item look; each listed kind goes as often as its count says.
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    for (Ref<CardRewardItem> item : *shine->rewardItems)
        for (int32_t i = 0; i < item->count; ++i)
        {
            // Boxing copies the request, so the shared local variable can be changed for the next
            // item without altering one already sent. An item with a count of 3 goes out three
            // times.
            request.itemValueOverride = item->kind;
            bus->Broadcast(Str(KitNames::kRewardFlyMessage), Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::Box(request))));
        }
}

void DistrictCard::SetTriggerOnFlashes(const char* trigger, bool withExtras)
{
    Trigger(flashAnimatorA, trigger);
    Trigger(flashAnimatorB, trigger);
    Trigger(flashAnimatorC, trigger);
    // The extra animators may not be running yet, and their trigger is then dropped.
    if (withExtras)
    {
        Trigger(flashAnimatorD, trigger, true);
        Trigger(cabbieBonusAnimator, trigger, true);
    }
}

void DistrictCard::ShowMilestoneEffects()
{
    // Without a positive factor, as after several milestones at once, the label effect is left out
    // but the triggers below still run.
    if (speedUpFactor > 0.0f && Alive(milestoneEffectPrefab) && Alive(milestoneEffectContainer))
    {
        Ref<ZE::GameObject> effect = ZE::Object::Instantiate<ZE::GameObject>(milestoneEffectPrefab);
        // Kept in a list because the effects do not remove themselves here; ClearEffects destroys
        // them when the card is hidden.
        milestoneEffects->Add(effect);
        effect->get_transform()->SetParent(milestoneEffectContainer->get_transform(), false);
        effect->SetActive(true);
        // The format shows at most one decimal: 1.5 gives "x1.5" and 2 gives "x2".
        if (Ref<TextKit::KitUiText> label = effect->GetComponentInChildren<TextKit::KitUiText>(true); Alive(label))
            label->SetText(Vantix::Format("x{0:0.#}", speedUpFactor));
    }
    if (handle->GetCabbieSpeedMultiplier() > 1.0f)
        Trigger(cabbieBonusAnimator, kLevelUpAnimTrigger);
    Ref<DistrictDefinition> def = Data()->GetData()->GetDistrictDefinitions()->Get(districtId);
    // The same conditions under which the tag badge is shown, so the flash does not play for a
    // badge that is hidden.
    if (ListCount(def->tags) > 0 && owned && handle->CabbieHasTag(def->tags->Get(0)) &&
        !Empty(Data()->GetLevelCurves()->GetLabel(def->tags->Get(0), true, false)))
        Trigger(flashAnimatorD, kLevelUpAnimTrigger);
}

// Takes away what a celebration left behind, so that a card scrolled out in the middle of one
// comes back at rest.
void DistrictCard::ClearEffects()
{
    bool destroyed = false;
    for (Ref<ZE::GameObject> effect : *milestoneEffects)
        if (Alive(effect))
        {
            ZE::Object::DestroyImmediate(effect.As<ZE::Object>());
            destroyed = true;
        }
    milestoneEffects->Clear();
    if (destroyed)
        CollectChildLists();
    // A hidden card keeps no sparks of its low-income effect for its next showing.
    if (Alive(lowIncomeEffect))
        for (Ref<ZE::ParticleSystem> sparks : *lowIncomeEffect->GetComponentsInChildren<ZE::ParticleSystem>(true))
            sparks->Clear();
    if (flashPending)
    {
        for (Ref<ZE::Animator> a : {flashAnimatorA, flashAnimatorB, flashAnimatorC, flashAnimatorD, cabbieBonusAnimator})
            Trigger(a, kResetAnimTrigger, true);
        flashPending = false;
    }
    if (unlockPending)
    {
        Trigger(unlockAnimator, kResetAnimTrigger);
        unlockPending = false;
    }
}

// Plays the unlock animations after a purchase. The flow variables are seen by each card's Update,
// and the district's number decides which card answers. Taking a variable removes it, so an
// animation plays once.
void DistrictCard::Celebrate()
{
    Ref<FlowController> flow = Flow();
    Ref<GameServices> services = GameServices::Get();
    const StringRef bought = Str(SN::kBoughtDistrictVariable);
    // After buying the fifth district the owned count is 5, so the card numbered 5 answers.
    if (flow->HasVariable(bought) && flow->GetVariableBool(bought) && orderIndex == services->GetOwnedDistrictCount())
    {
        Trigger(unlockAnimator, kUnlockCurrentAnimTrigger);
        SetTriggerOnFlashes(kUnlockCurrentAnimTrigger, true);
        unlockPending = true;
        flow->TakeVariable(bought);
        ApplyImageState(true, true);
    }
    const StringRef next = Str(SN::kNextDistrictVariable);
    if (!flow->HasVariable(next) || !flow->GetVariableBool(next))
        return;
    // The card after the last owned one plays the animation for the next district. When the whole
    // set is owned there is no such card, and the branch below clears the variable so that it does
    // not linger.
    if (orderIndex == services->GetOwnedDistrictCount() + 1)
    {
        if (!Alive(unlockAnimator) || !unlockAnimator->get_isInitialized())
            return; // the variable waits for the animator
        Trigger(unlockAnimator, kUnlockNextAnimTrigger);
        SetTriggerOnFlashes(kUnlockNextAnimTrigger, true);
        unlockPending = true;
        flow->TakeVariable(next);
    }
    else if (services->GetOwnedDistrictCount() == Data()->GetData()->GetDistrictDefinitions()->Count())
        flow->TakeVariable(next);
}

void DistrictCard::FocusBuyButton() { InputUtil::SetFocusObject(levelUpButton->get_gameObject()); }
// The scene gives the scroller as a behaviour; a wrong kind scrolls nothing.
Ref<ScrollToItem> DistrictCard::GetScrollTargetImpl() { return scrollTarget.TryAs<ScrollToItem>(); }
} // namespace Game

// The serializable mark lets the engine store these styles inside a card's own array field.
VANTIX_DEFINE(Game::CardTextStyle, System::Object, "Assembly-CSharp.dll", "Game", "CardTextStyle", Vantix::kTypePublic) { b.Attr<Vantix::SerializableAttribute>(); }
VANTIX_DEFINE(Game::MilestoneBadgeRecord, System::Object, "Assembly-CSharp.dll", "Game", "MilestoneBadgeRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictCard, Game::ListItem, "Assembly-CSharp.dll", "Game", "DistrictCard", Vantix::kTypePublic)
{
    // Registered by name, which lets code that looks members up at run time find them;
    // OnInfoButton has no caller among the methods above.
    VANTIX_PROPERTY(DistrictId);
    VANTIX_METHOD(OnInfoButton);
}
