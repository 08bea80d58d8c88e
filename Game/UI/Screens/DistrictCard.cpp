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
#include "Game/UI/Kit/UiUtil.h"
#include "Game/UI/Screens/DistrictListScreen.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace SN = ScreenNames;
namespace ZE = ZavelEngine;
using Vantix::BigInteger;
using Vantix::Str;

namespace
{
float EngineTime() { return ZE::Time::get_time(); }
float (*s_TimeSource)() = &EngineTime;

Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterDataManager> Data() { return Singleton<MasterDataManager>::GetInstance(); }
void Play(const char* sound) { SoundEffectPlayer::Play(Str(sound)); }

void SetActive(Ref<ZE::GameObject> go, bool on)
{
    if (ZE::Object::OperatorBool(go) && go->get_activeSelf() != on)
        go->SetActive(on);
}
void SetActive(Ref<ZE::Component> c, bool on)
{
    if (ZE::Object::OperatorBool(c))
        SetActive(c->get_gameObject(), on);
}
void SetText(Ref<TextKit::KitUiText> t, StringRef text)
{
    if (!System::String::Equals(t->get_text().Get(), text.Get()))
        t->SetText(text);
}
void SetColour(Ref<ZE::UI::Graphic> g, ZE::Color c)
{
    if (!(g->GetColor() == c))
        g->SetColor(c);
}
void SetAlpha(Ref<ZE::UI::Graphic> g, float a)
{
    ZE::Color c = g->GetColor();
    c.a = a;
    SetColour(g, c);
}
StringRef Replace(const char* key, const char* token, StringRef value)
{
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = Str(token);
    (*pairs)[1] = value;
    return Texts()->GetWithReplacements(Str(key), pairs);
}
StringRef PriceLine(const BigInteger& amount) { return Replace(DistrictCard::kPriceKey, DistrictCard::kPriceToken, Texts()->FormatMoney(amount, 7, 2, 3)); }
} // namespace

void DistrictCard::SetTimeSourceForTests(float (*source)()) { s_TimeSource = source != nullptr ? source : &EngineTime; }

// ---- setup and display -------------------------------------------------------------------

void DistrictCard::SetupInList(StringRef district, StringRef location, int32_t cardIndex, Ref<ZE::Transform> top, Ref<ZE::Transform> bottom,
                               Ref<DistrictListScreen> screen, ZE::Color tint)
{
    owner = screen;
    index = cardIndex;
    Setup(district, location, tint);
    topBound = top;
    bottomBound = bottom;
}

void DistrictCard::SetupImpl(StringRef itemId, StringRef parentId, ZE::Color tint)
{
    incomeSuffix = System::String::Concat(System::String::Concat(Str(kSuffixStart).Get(), Texts()->Get(Str(kIncomeUnitKey)).Get()).Get(),
                                          Str(kSuffixEnd).Get());
    id = parentId;
    districtId = itemId;
    Ref<DistrictDefinition> def = Data()->GetData()->GetDistrictDefinitions()->Get(itemId);
    orderIndex = Data()->GetProgressHelpers()->GetDistrictNumber(itemId);
    CheckFreeCabbie();
    priceLine = PriceLine(def->price);
    noFreeCabbieCaption = Texts()->Get(Str(kNoFreeCabbieKey));
    Ref<DefinitionIndex> index = Data()->GetDefinitionIndex();
    previousLocationId = System::String::Empty();
    if (!System::String::Equals(index->GetFirstOrderedId().Get(), parentId.Get()))
        previousLocationId = index->GetPreviousOrderedId(parentId);
    // The opposite of the truth, so that the first refresh is a full one.
    owned = !GameServices::Get()->GetDistricts()->IsOwned(itemId);
    RefreshImpl();
    (void)tint;
}

void DistrictCard::RefreshImpl()
{
    const bool isOwned = GameServices::Get()->GetDistricts()->IsOwned(districtId);
    const bool changed = owned != isOwned;
    owned = isOwned;
    if (isOwned)
        ShowOwned(changed);
    else
        ShowUnowned(changed);
}

bool DistrictCard::IsCompleteImpl() { return GameServices::Get()->GetDistricts()->IsOwned(districtId); }

void DistrictCard::ShowOwned(bool force)
{
    Ref<GameServices> services = GameServices::Get();
    if (force)
    {
        if (ownedOnlyObjects.Get() != nullptr)
            for (Ref<ZE::GameObject> go : *ownedOnlyObjects)
                SetActive(go, true);
        if (ZE::Object::OperatorBool(unownedOnlyObject))
            ZE::Object::Destroy(unownedOnlyObject.As<ZE::Object>());
        SetActive(levelText.As<ZE::Component>(), true);
        handle = services->GetDistrictHandle(districtId);
        assignedCabbieId = handle->GetAssignedCabbie();
        cabbieSlotButton->SetOn(true);
        RecomputeProgressTarget();
        displayedProgress = std::max(targetProgress, 0.0f);
        RefreshBulk(true);
        ShowLevelText();
        ShowPriceTexts();
        if (ZE::Object::OperatorBool(purchaseHint))
            ZE::Object::Destroy(purchaseHint.As<ZE::Object>());
        ShowIncomeText();
        if (visible)
            ApplyImageState(true, true); // the portrait changes from the featured to the assigned cabbie
    }
    SetActive(incomeText.As<ZE::Component>(), owner.Get() == nullptr || !owner->get_HideIncomes());

    const bool affordable = bulkTotal <= services->GetCash();
    const bool maxLevel = handle->IsMaxLevel();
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
        DestroyMaxLevelParts();
    }
    SetActive(cabbieUpgradeBadge, !System::String::IsNullOrEmpty(assignedCabbieId.Get()) && services->GetCabbies()->CanLevelUp(assignedCabbieId));
}

void DistrictCard::DestroyMaxLevelParts()
{
    if (ZE::Object::OperatorBool(priceLayout))
        ZE::Object::Destroy(priceLayout.As<ZE::Object>());
    if (maxLevelObjects.Get() != nullptr)
    {
        for (Ref<ZE::GameObject> go : *maxLevelObjects)
            if (ZE::Object::OperatorBool(go))
                ZE::Object::Destroy(go.As<ZE::Object>());
        maxLevelObjects = nullptr; // once
    }
    SetActive(maxLevelText.As<ZE::Component>(), true);
}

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
        SetActive(levelText.As<ZE::Component>(), false);
        SetActive(incomeText.As<ZE::Component>(), false);
        SetActive(cabbieUpgradeBadge, false);
        SetActive(unownedOnlyObject, true);
        cabbieSlotButton->SetOn(false);
        SetAlpha(districtImage, 0.0f); // fades in once loaded
        SetAlpha(portrait, 0.0f);
    }
    if (!nextToBuy && orderIndex == services->GetOwnedDistrictCount() + 1)
        nextToBuy = true;
    Ref<DistrictDefinition> def = Data()->GetData()->GetDistrictDefinitions()->Get(districtId);
    const bool affordable = def->price <= services->GetCash();
    const bool previousComplete = System::String::IsNullOrEmpty(previousLocationId.Get()) ||
                                  services->GetDiscoveries()->AreAllMembersOwned(previousLocationId);
    const bool enabled = !districts->GetPurchaseLock() && nextToBuy && affordable && previousComplete;
    if (force || enabled != levelUpButton->IsOn() || freeCabbie != lastFreeCabbieShown)
    {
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
        SetActive(purchaseHint, affordable);
    else
        SetActive(purchaseHint, false);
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
    if (!std::isfinite(x))
        x = 0.0;
    if (x == lastIncome)
        return;
    lastIncome = x;
    StringRef suffix = incomeSuffix->Replace(Str(kSizeToken).Get(), Vantix::Format("{0}", kSuffixSize).Get());
    SetText(incomeText, System::String::Concat(Replace(kIncomeKey, kIncomeToken, Texts()->FormatHundredths(x)).Get(), suffix.Get()));
}

void DistrictCard::ShowPriceTexts()
{
    if (handle->IsMaxLevel())
    {
        SetActive(captionText.As<ZE::Component>(), false);
        SetActive(priceText.As<ZE::Component>(), false);
        SetActive(maxLevelText.As<ZE::Component>(), true);
        return;
    }
    const BigInteger cost = handle->GetNextLevelCost();
    const int32_t mode = GameServices::Get()->GetDistricts()->GetBuyMode();
    if (cost != lastPrice || mode != lastBuyMode || bulkCount != lastBulkCount || bulkTotal != lastBulkTotal)
    {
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
}

void DistrictCard::RelayoutPrice()
{
    // The price block sizes itself from its texts; the layout pass places them next frame.
}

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
    if (!force && now < nextBulkRefresh)
        return;
    nextBulkRefresh = now + kBulkRefreshMs;
    Ref<BulkPurchase> bulk = handle->GetBulkPurchase();
    bulkCount = bulk->levelCount;
    bulkTotal = bulk->totalCost;
}

// ---- visibility and pictures --------------------------------------------------------------

void DistrictCard::SetVisibleImpl(bool isVisible, bool force)
{
    if (visible == isVisible && !force)
        return;
    visible = isVisible;
    ApplyImageState(isVisible, force);
    if (isVisible)
    {
        UiUtil::ShowCanvasGroup(canvasGroup, true);
    }
    else
    {
        UiUtil::HideCanvasGroup(canvasGroup);
        ClearEffects();
    }
}

void DistrictCard::RefreshVisibility() { SetVisibleImpl(visible, true); }

void DistrictCard::ApplyImageState(bool isVisible, bool force)
{
    if (isVisible && (force || !imagesLoaded))
    {
        imagesLoaded = true;
        SetAlpha(districtImage, 0.0f);
        auto fadeIn = System::Delegate<void(ImageRef)>::From([](ImageRef image) {
            if (ZE::Object::OperatorBool(image))
                SetAlpha(image, 1.0f);
            else
                GameLog::Error(Str("A district card's picture arrived after the card was destroyed"));
        });
        ImageLoader::LoadDistrictImage(districtImage, districtId, districtImage, fadeIn);
        if (owned && !System::String::IsNullOrEmpty(assignedCabbieId.Get()))
        {
            SetAlpha(portrait, 0.0f);
            ImageLoader::LoadCabbieImage(portrait, assignedCabbieId, portrait, fadeIn);
        }
    }
    else if (!isVisible && (force || imagesLoaded))
    {
        imagesLoaded = false;
        SetAlpha(districtImage, 0.0f);
        ImageLoader::ReleaseDistrictImage(districtImage, districtId);
        SetAlpha(portrait, 0.0f);
        if (!System::String::IsNullOrEmpty(assignedCabbieId.Get()))
            ImageLoader::ReleaseCabbieImage(portrait, assignedCabbieId);
    }
}

void DistrictCard::ResumeImpl()
{
    CheckFreeCabbie();
    if (!get_enabled())
        return;
    imagesLoaded = false;
    ApplyImageState(visible, false);
    ShowIncomeText();
    if (owned)
        ShowPriceTexts();
}

void DistrictCard::ClearEffects() {}

// ---- notifications ---------------------------------------------------------------------------

void DistrictCard::RefreshBulkAndPrice()
{
    RefreshBulk(true);
    if (owned)
        ShowPriceTexts();
}
void DistrictCard::RefreshWithIncome()
{
    RefreshImpl();
    ShowIncomeText();
}
void DistrictCard::CheckFreeCabbie()
{
    Ref<MasterDataManager> data = Data();
    StringRef location = data->GetDefinitionIndex()->FindCatalogueOfMember(districtId);
    StringRef group = location.Get() != nullptr ? data->GetDefinitionIndex()->GetGroupOrNull(location) : StringRef();
    freeCabbie = false;
    if (group.Get() == nullptr)
        return;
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
    if (owned && System::String::Equals(assignedCabbieId.Get(), cabbieId.Get()))
        RefreshWithIncome();
}
void DistrictCard::OnCabbiesChanged()
{
    if (GameServices::Get()->GetCabbies()->GetRevealQueue()->Count() > 0)
        return; // newly won cabbies are revealed first
    if (owned && waitingForPopup)
    {
        waitingForPopup = false;
        animate = true;
    }
}

void DistrictCard::OnInfoButton()
{
    Flow()->SetVariable(Str(SN::kDistrictIdVariable), districtId.As<System::Object>());
    Flow()->TriggerTransition(Str(SN::kOpenDistrictDetailsTrigger));
    Play(SN::kButtonSound);
}

// ---- press and purchase ------------------------------------------------------------------

bool DistrictCard::IsScreenShown() { return !ZE::Object::OperatorBool(screenRoot) || screenRoot->IsShown(); }

void DistrictCard::OnEnable() { interval = startInterval; }

void DistrictCard::Update()
{
    if (districtId.Get() == nullptr || !IsScreenShown())
        return; // not set up (a prefab) or its screen is hidden
    RefreshBulk(false);
    if (owned && bulkCount != lastBulkCount)
        ShowPriceTexts();
    RefreshImpl();
    AnimateProgress(false);

    Ref<FlowController> flow = Flow();
    if (pressedButton == kLevelUp)
    {
        if (!levelUpButton->IsPointerInside() || !InputUtil::IsInputAllowedFor(levelUpButton->get_gameObject()) || flow->HasTransitioned())
            ReleaseHeldPress();
    }
    else if (pressedButton == kCabbieSlot)
    {
        const ZE::Vector2 p = InputUtil::GetPointerPosition();
        const float dx = p.x - pressPosition.x, dy = p.y - pressPosition.y;
        if (std::sqrt(dx * dx + dy * dy) > InputUtil::GetDragThreshold() ||
            !InputUtil::IsInputAllowedFor(cabbieSlotButton->get_gameObject()) || flow->HasTransitioned())
        {
            pressedButton = kNone;
            pressed = false;
            cabbieSlotButton->Release();
            interval = startInterval;
        }
    }

    const float now = s_TimeSource();
    if (pressedButton == kLevelUp && pressed && levelUpButton->IsOn() && now - lastPressTime > interval &&
        InputUtil::IsInputAllowedFor(levelUpButton->get_gameObject()) && owned)
    {
        lastPressTime = now;
        if (holding)
            holdBonus += holdBonusRate * now;
        const int32_t count = std::max(std::min(static_cast<int32_t>(std::floor(static_cast<float>(bulkCount) + holdBonus)), maxRepeatLevels), bulkCount);
        TryBuy(count);
        interval = std::max(interval / (std::fabs(intervalDivisor) + 0.000001f), minInterval);
        repeated = true;
        holding = true;
    }
    else
    {
        holding = false;
        holdBonus = 0.0f;
    }
}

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
    if (pressValid && !repeated && pressed)
    {
        if (pressedButton == kLevelUp && levelUpButton->IsOn() && InputUtil::IsInputAllowedFor(levelUpButton->get_gameObject()))
            TryBuy(bulkCount);
        else if (pressedButton == kCabbieSlot && cabbieSlotButton->IsOn() &&
                 InputUtil::IsInputAllowedFor(cabbieSlotButton->get_gameObject()))
        {
            const ZE::Vector2 p = InputUtil::GetPointerPosition();
            const float dx = p.x - pressPosition.x, dy = p.y - pressPosition.y;
            if (std::sqrt(dx * dx + dy * dy) <= InputUtil::GetDragThreshold())
            {
                Play(SN::kButtonSound);
                Ref<FlowController> flow = Flow();
                flow->SetVariableBool(Str(SN::kSelectionSourceVariable), false);
                flow->SetVariable(Str(SN::kCabbieIdVariable), assignedCabbieId.As<System::Object>());
                flow->TriggerTransition(Str(SN::kOpenCabbieSelectionTrigger));
            }
        }
    }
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
        if (count >= 2 && !bulkMilestone && !handle->IsMaxLevel() && !bulkPurchaseHappened)
            displayedProgress = targetProgress = handle->GetMilestoneProgress();
    }
    else if (owned)
    {
        if (!handle->IsMaxLevel())
            Play(SN::kDeniedSound);
    }
    else if (levelUpButton->IsOn())
    {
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

void DistrictCard::BuyLevels(int32_t count)
{
    if (waitingForPopup)
    {
        ReleasePress();
        return;
    }
    const int32_t before = handle->GetLevel();
    Ref<Vantix::List<Ref<Milestone>>> milestones = handle->GetMilestoneCount() > 0 ? handle->GetMilestones() : nullptr;
    const bool single = bulkCount < 2;
    if (single)
    {
        // One press never buys past a milestone. Levels run from 1 to the cost count + 1.
        int32_t next = handle->GetNextMilestoneLevel();
        if (next < 0)
            next = Data()->GetData()->GetDistrictDefinitions()->Get(districtId)->levelCosts->Count() + 1;
        count = std::min(count, next - before);
    }
    handle->BuyLevels(count);
    const int32_t after = handle->GetLevel();
    int32_t crossed = 0;
    if (milestones.Get() != nullptr)
        for (Ref<Milestone> m : *milestones)
            if (m->level > before && m->level <= after)
                ++crossed;

    Ref<FlowController> flow = Flow();
    auto openPopup = [&](bool poseRefresh) {
        ReleasePress();
        waitingForPopup = true;
        flow->SetVariable(Str(SN::kCabbieIdVariable), assignedCabbieId.As<System::Object>());
        flow->TriggerTransition(Str(SN::kMilestoneReachedTrigger));
        flow->SetCondition(Str(SN::kPoseRefreshCondition), poseRefresh);
        bulkMilestone = true;
    };
    if (crossed > 0)
    {
        if (!single)
        {
            bulkPurchaseHappened = true;
            jumpToFull = true;
        }
        if (single && !flow->GetCondition(Str(SN::kPopupSuppressedCondition)))
            openPopup(handle->IsMaxLevel());
        else if (!single)
            openPopup(true);
        else
        {
            flow->SetCondition(Str(SN::kPopupSuppressedCondition), false);
            bulkMilestone = false;
        }
        if (handle->GetMilestoneCount() > 3 && handle->GetReachedMilestoneCount() >= 4)
            Singleton<MessageBus>::GetInstance()->Broadcast(Str(SN::kFourthMilestoneMessage));
        Play(SN::kMilestoneSoundA);
        Play(SN::kMilestoneSoundB);
        interval = milestoneInterval;
        holdBonus = 0.0f;
    }
    else if (!single)
        bulkPurchaseHappened = true;

    if (handle->IsMaxLevel())
    {
        DestroyMaxLevelParts();
        ReleasePress();
    }
    if (crossed == 0)
        Play(SN::kLevelUpSound);
    RefreshBulk(true);
    ShowIncomeText();
    ShowPriceTexts();
    RecomputeProgressTarget();
    animate = true;
    if (targetProgress <= 0.0f)
        targetProgress = 1.0f;
    ShowLevelText();
    if (handle->IsMaxLevel())
        SetColour(buttonBackground, maxLevelColor);
    GameServices::Get()->MarkDirty();
}

void DistrictCard::RecomputeProgressTarget()
{
    if (owned && handle.Get() != nullptr && !handle->IsMaxLevel() && handle->HasNextMilestone())
        targetProgress = handle->GetMilestoneProgress();
    else
        targetProgress = 1.0f;
}

void DistrictCard::AnimateProgress(bool force)
{
    if (!owned || !(animate || force))
        return;
    if (jumpToFull)
        targetProgress = 1.0f;
    const bool reached = std::fabs(displayedProgress - targetProgress) < 1e-6f || displayedProgress > targetProgress;
    if (reached)
    {
        displayedProgress = targetProgress;
        progressSpeed = progressStartSpeed;
        if (std::fabs(displayedProgress - 1.0f) < 1e-6f)
        {
            if (handle->IsMaxLevel())
                jumpToFull = false;
            else
            {
                if (bulkMilestone && waitingForPopup)
                    animate = false;
                targetProgress = 0.0f;
                Flow()->SetCondition(Str(SN::kPoseRefreshCondition), true);
                if (jumpToFull && !waitingForPopup)
                {
                    targetProgress = handle->GetMilestoneProgress();
                    displayedProgress = 0.0f;
                }
                jumpToFull = waitingForPopup;
            }
        }
        bulkPurchaseHappened = false;
    }
    else
    {
        progressSpeed += progressAcceleration;
        displayedProgress = std::min(displayedProgress + progressSpeed * ZE::Time::get_deltaTime(), targetProgress);
    }
}

void DistrictCard::FocusBuyButton() { InputUtil::SetFocusObject(levelUpButton->get_gameObject()); }
} // namespace Game

VANTIX_DEFINE(Game::DistrictCard, Game::ListItem, "Assembly-CSharp.dll", "Game", "DistrictCard", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(DistrictId);
    VANTIX_METHOD(OnInfoButton);
}
