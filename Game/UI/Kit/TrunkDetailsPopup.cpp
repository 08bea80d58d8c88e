/*
 * Runs the popup that describes one trunk and offers to open it, start its countdown or shorten
 * that countdown for a reward. Start reads the trunk id, list index and mode from flow variables,
 * and these three steer nearly everything after it. Mode 0 is a trunk still pending, mode 1 one
 * with a running or ready record, and mode 2 an offer whose id must first be turned into a trunk
 * type. Update keeps times, price and reward button current. A speed-up spans two visits to the
 * code: the tap stores the index, and the reward's callback later applies it.
 */
#include "Game/UI/Kit/TrunkDetailsPopup.h"

#include <cmath>

#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Money.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Economy/Trunks.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/Root/GameRoot.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/UI/Kit/KitHelpers.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Popups/MessagePopup.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/Reward.h"
#include "Game/World/TrunkContents.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using Vantix::BigInteger;
using Vantix::Str;
using ZE::Object;

namespace
{
Ref<TrunkFacade> Trunks() { return GameServices::Get()->GetTrunks(); }
Ref<TrunkSettings> TrunkData() { return Kit::Data()->GetTrunkSettings(); }

// The console must be enabled as well as have the assumption set; the assumption alone does
// nothing.
bool RewardOverride()
{
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    return console.Get() != nullptr && console->isEnabled && console->assumeFeatureActive;
}

bool RewardsAvailable() { return SystemRegistry::IsFeatureComponentActive() || RewardOverride(); }

// Gives null when no reference exists under the icon name; ShowActions tests for that.
Ref<ArtReference> ArtOf(StringRef artName)
{
    Vantix::DictionaryRef<StringRef, Ref<ArtReference>> refs = Kit::Data()->GetArtReferences();
    Ref<ArtReference> art;
    refs->TryGetValue(ArtNames::ToIconName(artName), art);
    return art;
}

// The trunk type an offer opens: the type shown with the offer's art (the lowest id when several
// are, so no container order decides), or the art name itself when no type has that art.
StringRef OfferTrunkType(StringRef artName)
{
    Vantix::DictionaryRef<StringRef, Ref<TrunkDefinition>> types = TrunkData()->trunkTypes;
    // Without a type table or an art name there is nothing to match, so the input goes back
    // unchanged.
    if (types.Get() == nullptr || artName.Get() == nullptr)
        return artName;
    StringRef found;
    // Walks the whole table and keeps the smallest matching id, compared as text. If t2 and t1
    // both have the art, t1 wins in either order; by the same rule 10 comes before 9.
    for (auto kv : *types)
        if (kv.value.Get() != nullptr && kv.value->artName.Get() != nullptr && kv.value->artName->ToUTF8() == artName->ToUTF8() &&
            (found.Get() == nullptr || kv.key->ToUTF8() < found->ToUTF8()))
            found = kv.key;
    return found.Get() != nullptr ? found : artName;
}
} // namespace

// In mode 2 trunkId names an offer, so it goes from offer to art name to trunk type. In the other
// modes it already is the type.
StringRef TrunkDetailsPopup::OpenedTrunkType() { return mode == 2 ? OfferTrunkType(GetArtName(trunkId)) : trunkId; }

// A null on either side gives false, so an unset special id makes no trunk free.
bool TrunkDetailsPopup::IsTutorialTrunk(StringRef id)
{
    StringRef special = Kit::Data()->GetGeneralSettings()->specialCabbieId;
    return id.Get() != nullptr && special.Get() != nullptr && id->ToUTF8() == special->ToUTF8();
}

void TrunkDetailsPopup::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Kit::OnClick(openButton, this, &TrunkDetailsPopup::OnOpenTap);
    Kit::OnClick(startButton, this, &TrunkDetailsPopup::OnStartUnlockTap);
    Kit::OnClick(rewardButton, this, &TrunkDetailsPopup::OnSpeedUpTap);
    // -1 means that no speed-up is awaited; other values are an index into the trunk records.
    pendingSpeedUp = -1;
    Ref<FlowController> flow = Kit::Flow();
    trunkId = flow->GetVariable(Str(KitNames::kDetailsTypeVariable)).As<System::String>();
    // The session flag overrides the id passed by the flow, so the checks in IsTutorialTrunk then
    // hold for this popup.
    if (GameServices::Get()->GetTutorial()->GetSessionFlagC())
        trunkId = Kit::Data()->GetGeneralSettings()->specialCabbieId;
    // Points into the pending trunks in mode 0 and into the trunk records in mode 1, so it is
    // meaningful only together with the mode.
    index = flow->GetVariableInt(Str(KitNames::kDetailsSlotVariable));
    mode = flow->GetVariableInt(Str(KitNames::kDetailsModeVariable));
    ShowContents();
    ShowActions();
    // Forced, because the remembered state may equal the real one before anything has been drawn.
    RefreshRewardButton(true);
    if (Ref<SystemRegistry> registry = GameRoot::Registry(); registry.Get() != nullptr)
        registry->RegisterActivity(false);
}

StringRef TrunkDetailsPopup::GetArtName(StringRef fallback)
{
    if (mode == 2)
        return TrunkData()->secondaryTable->Get(trunkId)->GetArtName();
    if (mode == 0 || mode == 1)
        return TrunkData()->trunkTypes->Get(trunkId)->artName;
    // Serves only modes other than 0, 1 and 2. An id missing from a table in those modes does not
    // come here.
    return fallback;
}

void TrunkDetailsPopup::ShowContents()
{
    Ref<FlowController> flow = Kit::Flow();
    StringRef nameKey = flow->GetVariable(Str(KitNames::kDetailsNameVariable)).As<System::String>();
    Kit::Write(titleText, Kit::Replace(kTitleKey, kValueToken, Kit::Texts()->Get(nameKey)));

    StringRef iconName = ArtNames::ToIconName(GetArtName(trunkId));
    Ref<ArtReference> art;
    // Without art the popup keeps just its title: cash, cards and guarantee lines are not written.
    if (!Kit::Data()->GetArtReferences()->TryGetValue(iconName, art))
    {
        GameLog::Warning(Vantix::Format("Trunk details: no art reference {0}", iconName));
        return;
    }

    // The numbers are those of the contents the opening draws (the reference of the trunk's type,
    // which the art's reference need not be): the details promise what the trunk gives.
    StringRef contentsType = OpenedTrunkType();
    Ref<ArtReference> contents = Kit::Data()->FindArtReference(contentsType);
    // The art's own reference stands in when the trunk type has none, so the guarantee counts
    // below still have a source.
    if (contents.Get() == nullptr)
        contents = art;
    // The opening pays its first pile rounded down to its leading digit: the least cash a trunk
    // gives is that rounding of its shortest cash time, which the line promises at least.
    BigInteger estimate = IsTutorialTrunk(trunkId) ? Kit::Data()->GetGeneralSettings()->amount
                                                   : Money::RoundToLeadingDigit(TrunkContents::LeastCash(contentsType));
    // Keeps the line from promising nothing: an estimate of 0 is shown as 1. The tutorial trunk's
    // amount comes straight from the settings, without the rounding.
    if (estimate < BigInteger(1))
        estimate = BigInteger(1);
    Kit::Write(cashText, Kit::Replace(kCashKey, kValueToken, Kit::Texts()->FormatMoney(estimate, 7, 2, 3)));

    const int64_t cards = TrunkContents::CountCards(contentsType);
    StringRef cardsLine = Kit::Replace(kCardsKey, kValueToken, Localization::FormatFixedLong(cards, 0));
    Kit::Write(cardsText, cardsLine);
    Kit::Write(secondCardsText, cardsLine);

    const int32_t b = contents->GetCount(3);
    const int32_t a = contents->GetCount(1);
    // Count 3 takes precedence and the two are not combined: with b at 2 and a at 5, the line
    // speaks of 2 under key B.
    if (b > 0)
        Kit::Write(guaranteedText, Kit::Replace(kGuaranteedKeyB, kValueToken, Localization::FormatFixed(b, 0)));
    else if (a > 0)
        Kit::Write(guaranteedText, Kit::Replace(kGuaranteedKeyA, kValueToken, Localization::FormatFixed(a, 0)));
    // The two conditions are exact opposites, so one object shows and the other hides. With both
    // counts at 0 the guarantee text is not rewritten, but its object is hidden.
    Kit::ShowIf(noGuaranteeObject, a < 1 && b < 1);
    Kit::ShowIf(guaranteeObject, !(a < 1 && b < 1));
}

void TrunkDetailsPopup::ShowPrice(int32_t price)
{
    // Zero and negative prices both read as free.
    if (price < 1)
        Kit::Write(priceText, Kit::Texts()->Get(Str(kFreeKey)));
    else
        Kit::Write(priceText, Kit::Replace(kPriceKey, kValueToken, Localization::FormatFixed(price, 0)));
}

// Records can disappear while the popup is open, so the per-frame code asks this before calling
// Record, which does not check the index itself.
bool TrunkDetailsPopup::IsRecordIndexValid()
{
    Vantix::ListRef<Ref<TrunkRecord>> records = Trunks()->GetTrunkRecords();
    return index >= 0 && index < records->Count();
}

Ref<TrunkRecord> TrunkDetailsPopup::Record() { return Trunks()->GetTrunkRecords()->Get(index); }

// The tutorial trunk is free whatever its record would cost, matching OnOpenTap, which never
// charges for it.
int32_t TrunkDetailsPopup::RecordPrice() { return IsTutorialTrunk(trunkId) ? 0 : TrunkRules::GetOpenNowCost(Record()); }

void TrunkDetailsPopup::ShowActions()
{
    if (mode == 0)
    {
        ShowDuration();
        // A free slot shows the start side alone; with none free, the open button and the full
        // notice replace it.
        const bool capacity = Trunks()->HasFreeOpeningSlot();
        Kit::ShowIf(capacityObject, capacity);
        Kit::ShowIf(openObject, !capacity);
        Kit::ShowIf(fullObject, !capacity);
        // A pending trunk has no record to compute a falling price from, so the type's highest
        // price is used, the same one OnOpenTap charges.
        ShowPrice(TrunkData()->trunkTypes->Get(trunkId)->maxOpenNowCost);
        Kit::ShowIf(priceObject, false);
        Kit::ShowIf(priceBadge, false);
    }
    else if (mode == 1)
    {
        if (Object::OperatorBool(countdownText))
            Kit::ShowIf(countdownText->get_gameObject(), true);
        Kit::ShowIf(capacityObject, false);
        Kit::ShowIf(openObject, true);
        // Reads the record without checking the index, so in mode 1 the popup must be opened on an
        // existing record.
        const int32_t price = RecordPrice();
        ShowPrice(price);
        Kit::ShowIf(priceObject, price > 0);
        Kit::ShowIf(priceBadge, price > 0);
        Kit::ShowIf(fullObject, false);
        Kit::Write(countdownText, Localization::FormatDuration(3, TrunkRules::GetRemainingSeconds(Record())));
    }
    else if (mode == 2)
    {
        Kit::ShowIf(capacityObject, false);
        Kit::ShowIf(openObject, true);
        // A stored item for this offer makes the opening free, so its text replaces the price.
        if (Trunks()->HasItem(trunkId))
            Kit::Write(priceText, Kit::Texts()->Get(Str(kFreeOpeningKey)));
        else
            ShowPrice(RewardCatalogue::GetSecondaryScaledValue(trunkId));
        Kit::ShowIf(priceObject, false);
        Kit::ShowIf(priceBadge, false);
        Kit::ShowIf(fullObject, false);
    }
    else
        return;
    Ref<ArtReference> art = ArtOf(GetArtName(trunkId));
    if (art.Get() == nullptr)
    {
        GameLog::Error(Vantix::Format("Trunk details: no icon art for {0}", trunkId));
        return;
    }
    // The details show the trunk's art picture in every mode, as an owned trunk's slot does.
    if (Object::OperatorBool(icon))
        ImageLoader::LoadArtImage(icon, art->GetResourceName(), nullptr);
}

void TrunkDetailsPopup::Update()
{
    ShowDuration();
    ShowCountdown();
    RefreshRewardButton(false);
    if (mode == 1 && IsRecordIndexValid())
    {
        const float left = TrunkRules::GetRemainingSeconds(Record());
        // counting remembers whether time was left in the previous frame, so the redraw happens
        // once, on the change. If 0.01 seconds are left and then 0, ShowActions runs in the second
        // frame and not in the third. A record already at 0 when the popup opens does not trigger
        // it.
        if (counting && left <= 0.0f)
            ShowActions(); // the price turns free in the frame the countdown ends
        counting = left > 0.0f;
    }
    else
        counting = false;
}

void TrunkDetailsPopup::ShowDuration()
{
    if (mode != 0)
        return;
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    const float scale = console.Get() != nullptr ? console->GetTimeScale() : 1.0f;
    // The console's time scale shortens the displayed time: 3600 seconds at scale 60 show as 60.
    // Recomputed each frame, it follows a scale changed while the popup is open.
    const float seconds = TrunkData()->trunkTypes->Get(trunkId)->openSeconds / scale;
    Kit::Write(durationText, Kit::Replace(kDurationKey, kDurationToken, Localization::FormatDuration(1, seconds)));
}

void TrunkDetailsPopup::ShowCountdown()
{
    if (mode != 1 || !IsRecordIndexValid())
        return;
    Ref<TrunkRecord> record = Record();
    if (Object::OperatorBool(countdownText))
        Kit::ShowIf(countdownText->get_gameObject(), !TrunkRules::IsReady(record));
    Kit::Write(countdownText, Localization::FormatDuration(3, TrunkRules::GetRemainingSeconds(record)));
    // The price is rewritten along with the countdown, so it follows what the record costs at this
    // moment.
    ShowPrice(RecordPrice());
}

void TrunkDetailsPopup::RefreshRewardButton(bool force)
{
    if (GameRoot::Registry().Get() == nullptr)
        return;
    const bool available = RewardsAvailable();
    // Update calls this in every frame, so an unchanged state stops here; otherwise the animator
    // would get its trigger again and again.
    if (available == rewardShownAvailable && !force)
        return;
    Kit::Write(rewardLabel, Kit::Texts()->Get(Str(available ? kRewardAvailableKey : kRewardUnavailableKey)));
    if (Object::OperatorBool(rewardImage))
        rewardImage->SetSprite(available ? availableSprite : unavailableSprite);
    if (Object::OperatorBool(rewardAnimator) && rewardAnimator->get_isInitialized())
        rewardAnimator->SetTrigger(Str(available ? kRewardAvailableTrigger : kRewardUnavailableTrigger));
    if (Object::OperatorBool(rewardTint))
        rewardTint->SetInteractable(available);
    // Takes the opposite sense to the tint above: its active state marks the reward as
    // unavailable.
    if (Object::OperatorBool(rewardStateTint))
        rewardStateTint->SetActiveState(!available);
    rewardShownAvailable = available;
}

void TrunkDetailsPopup::OnResume()
{
    // Forced so that text, sprite and animation are set again even if availability is the same as
    // before the pause.
    RefreshRewardButton(true);
    if (Ref<SystemRegistry> registry = GameRoot::Registry(); registry.Get() != nullptr)
        registry->RegisterActivity(false);
}

// ---- actions ----

void TrunkDetailsPopup::OnOpenTap()
{
    // Fixed before anything is removed, since the mode 1 price comes from the record that is
    // deleted further down.
    int32_t price = 0;
    if (mode == 0)
        price = TrunkData()->trunkTypes->Get(trunkId)->maxOpenNowCost;
    else if (mode == 1)
        price = TrunkRules::IsReady(Record()) ? 0 : TrunkRules::GetOpenNowCost(Record());
    else if (mode == 2)
        price = RewardCatalogue::GetSecondaryScaledValue(trunkId);

    Ref<FlowController> flow = Kit::Flow();
    // Nothing to pay (a ready record) keeps the player's stored free opening: it would be spent
    // for nothing. A negative balance still refuses, as paying 0 would.
    const bool paid = IsTutorialTrunk(trunkId) ||
                      (price < 1 ? !(GameServices::Get()->GetPremiumCurrency() < BigInteger(0)) : Trunks()->SpendItemOrPremium(trunkId, price));
    // Nothing has been removed yet, so a player who cannot pay keeps the trunk.
    if (!paid)
    {
        // The offer is chosen by what is missing: a price of 50 with a balance of 20 looks for one
        // that covers 30. With a price of 0 and a balance of -5, it looks for 5.
        const BigInteger shortfall = BigInteger(price) - GameServices::Get()->GetPremiumCurrency();
        StringRef offer = RewardCatalogue::FindCoveringThreshold(shortfall);
        flow->SetVariable(Str(kOfferSourceVariable), Str(kOfferSource).As<System::Object>());
        flow->SetVariable(Str(kOfferPlacementVariable), Str(kOfferPlacement).As<System::Object>());
        flow->SetVariable(Str(kOfferIdVariable), offer.As<System::Object>());
        flow->SetVariable(Str(kOfferReasonVariable), Str(kOfferReason).As<System::Object>());
        // Stores the trigger of this popup as the return value, and is set with the others before
        // the transition fires.
        flow->SetVariable(Str(kReturnVariable), Str(KitNames::kDetailsTrigger).As<System::Object>());
        Kit::Play(kShortSound);
        flow->TriggerTransition(Str(kOfferTrigger));
        return;
    }
    Kit::Play(kOpenSound);
    // Stays 0 when the table or the trunk's entry is missing, which selects the default opening
    // trigger below.
    int32_t kind = 0;
    if (Vantix::DictionaryRef<StringRef, int32_t> kinds = TrunkData()->presentationKinds; kinds.Get() != nullptr)
        kinds->TryGetValue(trunkId, kind);
    const char* trigger = kind == 1 ? KitNames::kOpenTrunkTriggerB : kind == 2 ? KitNames::kOpenTrunkTriggerC : KitNames::kOpenTrunkTrigger;
    // An owned trunk leaves the list its index belongs to: records in mode 1, pending trunks in
    // mode 0. An offer has no entry to remove. From here on the index no longer stands for this
    // trunk.
    if (mode == 1)
    {
        flow->SetVariableInt(Str(KitNames::kOpenKindVariable), 1);
        Trunks()->RemoveRecordAt(index);
    }
    else if (mode == 2)
        flow->SetVariableInt(Str(KitNames::kOpenKindVariable), 2);
    else if (mode == 0)
    {
        flow->SetVariableInt(Str(KitNames::kOpenKindVariable), 1);
        Trunks()->RemovePendingAt(index);
    }
    if (Ref<SystemRegistry> registry = GameRoot::Registry(); registry.Get() != nullptr)
        registry->RegisterActivity(false);
    // The opening screen draws a trunk type's contents, card factor and bonus by its type id, as
    // opening a ready trunk from the list hands it. An offer opens the type its art shows: the
    // reference under the art name only describes the offer, and drawn from it held nothing.
    flow->SetVariable(Str(KitNames::kOpenedTrunkVariable), OpenedTrunkType().As<System::Object>());
    flow->TriggerTransition(Str(trigger));
}

void TrunkDetailsPopup::OnStartUnlockTap()
{
    Kit::Play(kStartSound);
    // In mode 0 the index is a place in the pending list.
    Trunks()->StartOpening(index);
}

void TrunkDetailsPopup::OnSpeedUpTap()
{
    if (GameRoot::Registry().Get() == nullptr)
        return;
    // Availability is asked again at the tap, because it may have changed since the button was
    // last drawn.
    if (!RewardsAvailable())
    {
        MessagePopup::ShowWithDefaultCabbie(Kit::Texts()->Get(Str(kUnavailableTitleKey)), Kit::Texts()->Get(Str(kUnavailableTextKey)));
        return;
    }
    Ref<FlowController> flow = Kit::Flow();
    flow->SetVariableBool(Str(kSpeedUpPendingVariable), true);
    // Remembered before the transition, since ApplySpeedUp finds its record through this index
    // when the reward comes back.
    pendingSpeedUp = index;
    Kit::Play(kTapSound);
    flow->SetVariable(Str("rewardRequest"), Str(kRewardRequestName).As<System::Object>());
    flow->TriggerTransition(Str("startRewardRequest"));
}

void TrunkDetailsPopup::OnEnableCheck()
{
    Ref<FlowController> flow = Kit::Flow();
    if (flow.Get() == nullptr || !flow->HasVariable(Str(kSpeedUpPendingVariable)))
        return;
    // The presence of the variable is the signal; the value taken is not used.
    flow->TakeVariableBool(Str(kSpeedUpPendingVariable));
    ApplySpeedUp();
}

void TrunkDetailsPopup::ApplySpeedUp()
{
    if (pendingSpeedUp == -1)
        return;
    Vantix::ListRef<Ref<TrunkRecord>> records = Trunks()->GetTrunkRecords();
    // The list may have shrunk since the tap: with index 2 and two records left, the speed-up is
    // dropped.
    if (pendingSpeedUp < 0 || pendingSpeedUp >= records->Count())
    {
        // The record went away while the reward ran (opened elsewhere): nothing to shorten.
        pendingSpeedUp = -1;
        return;
    }
    // Converts minutes to seconds: a setting of 30 takes 1800 seconds off.
    TrunkRules::SpeedUp(records->Get(pendingSpeedUp), static_cast<float>(TrunkData()->speedUpMinutes) * 60.0f); // marks the save
    // Cleared at once, so a repeated callback cannot shorten the countdown twice.
    pendingSpeedUp = -1;
    ShowActions();
    // Runs in the same frame, so the new countdown and price appear without waiting for the next
    // update.
    Update();
    if (Object::OperatorBool(speedUpAnimator))
        speedUpAnimator->SetTrigger(Str(kSpeedUpTrigger));
}

void TrunkDetailsPopup::GrantSpeedUp(int32_t callback)
{
    if (pendingSpeedUp == -1)
        return; // an advertisement this popup did not ask for
    if (callback == 1)
        OnRewardCallback1();
    else if (callback == 2)
        OnRewardCallback2();
    else
        OnRewardCallback3();
    // Applies the speed-up after the callback, provided the tap's flow variable is still there.
    OnEnableCheck();
}

void TrunkDetailsPopup::ShowRewardNotice()
{
    MessagePopup::ShowWithDefaultCabbie(Kit::Texts()->Get(Str(kNoticeTitleKey)), Kit::Texts()->Get(Str(kNoticeTextKey)));
}
} // namespace Game

VANTIX_DEFINE(Game::TrunkDetailsPopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkDetailsPopup", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnResume);
    VANTIX_METHOD(OnOpenTap);
    VANTIX_METHOD(OnStartUnlockTap);
    VANTIX_METHOD(OnSpeedUpTap);
    VANTIX_METHOD(OnRewardCallback1);
    VANTIX_METHOD(OnRewardCallback2);
    VANTIX_METHOD(OnRewardCallback3);
    VANTIX_METHOD(OnAdWatched);
    VANTIX_METHOD(OnAdFirstButton);
    VANTIX_METHOD(OnAdSecondButton);
    VANTIX_METHOD(ClearPendingSpeedUp);
}
