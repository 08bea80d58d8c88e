/*
 * Fills and drives one entry of a trunk list in one of two modes, set by the Setup that ran last:
 * a non-null record means an owned trunk, a null one a bare trunk type. Update and OnTap branch on
 * that same field, so a Setup has to come first. Each frame Update refreshes either the countdown
 * and ready state or the opening time, while a tap can reach the trunk facade, the flow controller
 * or both. The queue badge at the end is independent and shares only the helpers.
 */
#include "Game/UI/Kit/TrunkSlotView.h"

#include <cmath>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Object;
using Vantix::Str;

namespace
{
Ref<MasterData> SlotData() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }
Ref<Localization> SlotTexts() { return Singleton<Localization>::GetInstance(); }
// Tolerates an unassigned object and calls SetActive only when the object's own flag changes, so
// Update can call it every frame.
void ShowIf(Ref<ZE::GameObject> go, bool on)
{
    if (Object::OperatorBool(go) && go->get_activeSelf() != on)
        go->SetActive(on);
}
void Write(Ref<TextKit::KitUiText> text, StringRef value)
{
    if (Object::OperatorBool(text))
        text->SetText(value);
}
StringRef NameOf(Ref<TrunkDefinition> def)
{
    // The array alternates token and replacement. The trunk's own name is localized first and then
    // replaces the token in the slot's name template.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = Str(TrunkSlotView::kNameToken);
    (*pairs)[1] = SlotTexts()->Get(def->nameKey);
    return SlotTexts()->GetWithReplacements(Str(TrunkSlotView::kNameKey), pairs);
}
// An owned trunk's icon comes from the art folder; a trunk type's (the type entry, the queue
// badge) from the sixth image folder.
void LoadTrunkIcon(Ref<ZE::UI::Image> image, Ref<TrunkDefinition> def, bool ownedTrunk = false)
{
    Ref<ArtReference> art = SlotData()->GetArtReferences()->Get(ArtNames::ToIconName(def->artName));
    if (!Object::OperatorBool(image))
        return;
    if (ownedTrunk)
        ImageLoader::LoadArtImage(image, art->GetResourceName(), nullptr);
    else
        ImageLoader::LoadImageWithPrefix6(image, art->GetResourceName());
}
// The count shown on a badge: the prefix, the number up to the cap and the suffix past it.
StringRef BadgeText(int32_t shown, bool capped)
{
    // The caller passes `capped` separately because the minimum hides whether the number was cut:
    // 120 with the flag set gives x99+, while 99 without it gives x99.
    return Vantix::Format("{0}{1}{2}", Str(TrunkSlotView::kCountPrefix), Localization::FormatFixed(std::min(shown, TrunkSlotView::kBadgeCap), 0),
                          Str(capped ? TrunkSlotView::kCountSuffix : ""));
}
} // namespace

// ---- an owned trunk ----

void TrunkSlotView::ShowIconAndName(StringRef type)
{
    Ref<TrunkDefinition> def = SlotData()->GetTrunkSettings()->trunkTypes->Get(type);
    // The image source depends on the record field, so both Setup methods assign or clear it
    // before they call this.
    LoadTrunkIcon(icon, def, record.Get() != nullptr);
    Write(nameText, NameOf(def));
}

void TrunkSlotView::Setup(Ref<TrunkRecord> trunk, int32_t slot, int32_t pending)
{
    record = trunk;
    ready = TrunkRules::IsReady(trunk);
    index = slot;
    count = pending;
    // Switching these off first means that the ones RefreshStateObjects wants shown are really
    // activated again, even when the entry is rebound in the same state; ShowIf alone would leave
    // them untouched.
    for (Ref<ZE::GameObject> go : {waitingObject1, waitingObject2, readyObject1})
        if (Object::OperatorBool(go))
            go->SetActive(false);
    ShowIconAndName(trunk->typeId);
    // A negative pending hides the badge. With 98 pending the text is x99; with 99 the total of
    // 100 passes the cap and reads x99+.
    ShowIf(countBadge, pending >= 0);
    // The badge counts this trunk too: pending + 1 of the type are held.
    if (pending >= 0)
        Write(countText, BadgeText(pending + 1, pending >= kBadgeCap));
    ShowIf(readyHighlight, ready);
    RefreshStateObjects();
}

void TrunkSlotView::RefreshStateObjects()
{
    ShowIf(waitingObject1, !ready);
    ShowIf(waitingObject2, !ready);
    ShowIf(readyObject1, ready);
    ShowIf(readyObject2, ready);
}

void TrunkSlotView::Update()
{
    if (record.Get() == nullptr)
    {
        if (typeId.Get() != nullptr)
            ShowOpeningTime();
        return;
    }
    // The previous value is kept so that the state objects are switched only when the trunk
    // changes state.
    const bool was = ready;
    ready = TrunkRules::IsReady(record);
    ShowIf(readyHighlight, ready);
    if (ready)
    {
        if (!was)
            RefreshStateObjects();
        return;
    }
    Write(countdownText, Localization::FormatDuration(3, TrunkRules::GetRemainingSeconds(record)));
    // ready is false here, so this fires only when a trunk that counted as ready is locked again.
    if (was != ready)
        RefreshStateObjects();
}

void TrunkSlotView::Start()
{
    // The entry's own button taps it; a copy wires its own button when it starts.
    Ref<ZE::UI::Button> clickable = button.TryAs<ZE::UI::Button>();
    if (!Object::OperatorBool(clickable))
        return;
    Ref<TrunkSlotView> self(this);
    clickable->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() { self->OnTap(); }));
}

void TrunkSlotView::OnTap()
{
    if (record.Get() == nullptr)
    {
        OnTypeTap();
        return;
    }
    Ref<GameServices> services = GameServices::Get();
    Ref<TrunkFacade> trunks = services->GetTrunks();
    Ref<TrunkRecord> live = trunks->GetTrunkRecords()->Get(index); // the live list, not the bound record
    if (TrunkRules::IsReady(live))
    {
        // Opening a ready trunk is free; a negative premium balance still refuses it.
        if (services->GetPremiumCurrency() < Vantix::BigInteger(0))
        {
            SoundEffectPlayer::Play(Str(KitNames::kTapSound));
            return;
        }
        SoundEffectPlayer::Play(Str(KitNames::kTrunkOpenSound));
        // A type missing from the table, or no table at all, leaves kind 0 and the default
        // trigger; only 1 and 2 select the other two.
        int32_t kind = 0;
        if (Vantix::DictionaryRef<StringRef, int32_t> kinds = SlotData()->GetTrunkSettings()->presentationKinds; kinds.Get() != nullptr)
            kinds->TryGetValue(live->typeId, kind);
        const char* trigger = kind == 1 ? KitNames::kOpenTrunkTriggerB : kind == 2 ? KitNames::kOpenTrunkTriggerC : KitNames::kOpenTrunkTrigger;
        Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
        flow->SetVariableInt(Str(KitNames::kOpenKindVariable), 1);
        // The id is taken before the removal because the flow still needs it after the record has
        // left the list.
        StringRef type = live->typeId;
        trunks->RemoveRecordAt(index);
        if (Ref<SystemRegistry> registry = GameRoot::Registry(); registry.Get() != nullptr)
            registry->RegisterActivity(false);
        flow->SetVariable(Str(KitNames::kOpenedTrunkVariable), type.As<System::Object>());
        flow->TriggerTransition(Str(trigger));
        return;
    }
    SoundEffectPlayer::Play(Str(KitNames::kTapSound));
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // A locked trunk only shows its details. Mode 1 goes with a slot counted in the records;
    // OnTypeTap sends mode 0 with a slot counted in the waiting list.
    flow->SetVariable(Str(KitNames::kDetailsTypeVariable), record->typeId.As<System::Object>());
    flow->SetVariable(Str(KitNames::kDetailsNameVariable), SlotData()->GetTrunkSettings()->trunkTypes->Get(record->typeId)->nameKey.As<System::Object>());
    flow->SetVariableInt(Str(KitNames::kDetailsModeVariable), 1);
    flow->SetVariableInt(Str(KitNames::kDetailsSlotVariable), index);
    flow->TriggerTransition(Str(KitNames::kDetailsTrigger));
}

void TrunkSlotView::FocusButton() { GameInputModule::SetBlocker(button->get_gameObject()); }

// ---- a trunk type without a record ----

void TrunkSlotView::Setup(StringRef type, int32_t slot, int32_t pending)
{
    typeId = type;
    index = slot;
    count = pending;
    record = nullptr;
    ShowIconAndName(type);
    // Here pending is the full number, with no extra trunk to add, so the cap test is strict: 99
    // gives x99 and 100 gives x99+.
    ShowIf(countBadge, pending > 0);
    if (pending > 0)
        Write(countText, BadgeText(pending, pending > kBadgeCap));
    ShowIf(emptyObject, pending == 0);
    if (pending == 0)
    {
        if (Object::OperatorBool(imageA))
            imageA->SetSprite(emptySpriteA);
        if (Object::OperatorBool(imageB))
            imageB->SetSprite(emptySpriteB);
        if (Object::OperatorBool(openingTimeText))
            ShowIf(openingTimeText->get_gameObject(), false);
        ShowIf(detailObject, false);
        if (Object::OperatorBool(button))
            button->SetInteractable(false);
    }
    ShowIf(openNowObject, GameServices::Get()->GetTrunks()->HasFreeOpeningSlot() && pending > 0);
    ShowOpeningTime();
}

void TrunkSlotView::ShowOpeningTime()
{
    Ref<TrunkDefinition> def = SlotData()->GetTrunkSettings()->trunkTypes->Get(typeId);
    Ref<DevConsole> console = Singleton<DevConsole>::GetInstance();
    // Without a console the scale is 1. A scale of 2 turns 5 seconds into 2.5, which rounds to 2.
    const float scale = console.Get() != nullptr ? console->GetTimeScale() : 1.0f;
    const float seconds = std::nearbyint(def->openSeconds / scale); // halves to even
    // Update comes here every frame, so the text is rebuilt only when the rounded time changes.
    // The initial -1 matches no real duration, which makes the first call write.
    if (seconds != lastOpeningSeconds)
    {
        lastOpeningSeconds = seconds;
        Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
        (*pairs)[0] = Str(kDurationToken);
        (*pairs)[1] = Localization::FormatDuration(1, seconds);
        Write(openingTimeText, SlotTexts()->GetWithReplacements(Str(count >= 1 ? kOpeningTimeKey : kOpeningTimeNoneKey), pairs));
    }
    // A place can be freed or taken between two Setup calls, so this stays outside the time
    // comparison and is checked on every call.
    ShowIf(openNowObject, count >= 1 && GameServices::Get()->GetTrunks()->HasFreeOpeningSlot());
}

void TrunkSlotView::OnTypeTap()
{
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    // A free place wins over the information screen: the tap starts the trunk at this index of the
    // waiting list at once.
    if (trunks->HasFreeOpeningSlot())
    {
        SoundEffectPlayer::Play(Str(KitNames::kTrunkStartSound));
        trunks->StartOpening(index);
        return;
    }
    if (count < 1)
        return;
    SoundEffectPlayer::Play(Str(kInfoSound));
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    flow->SetVariable(Str(KitNames::kDetailsTypeVariable), typeId.As<System::Object>());
    flow->SetVariable(Str(KitNames::kDetailsNameVariable), SlotData()->GetTrunkSettings()->trunkTypes->Get(typeId)->nameKey.As<System::Object>());
    flow->SetVariableInt(Str(KitNames::kDetailsModeVariable), 0);
    flow->SetVariableInt(Str(KitNames::kDetailsSlotVariable), index);
    flow->TriggerTransition(Str(KitNames::kDetailsTrigger));
}

// ---- the HUD's queue badge ----

void TrunkQueueBadge::ShowQueue(Ref<System::Object> typeIds)
{
    Vantix::ListRef<StringRef> ids = typeIds.As<Vantix::List<StringRef>>();
    shownCount = std::min(ids->Count(), 99);
    if (Object::OperatorBool(countText))
        countText->SetText(Localization::FormatFixed(shownCount, 0));
    fontSize = shownCount < 10 ? oneDigitFontSize : twoDigitFontSize;
    if (Object::OperatorBool(countText))
        countText->SetFontSize(fontSize); // two digits need the smaller size to fit the badge
    // One waiting trunk or none leaves both images as they were; from two on, both are loaded.
    if (ids->Count() < 2)
    {
        GameLog::Info(Vantix::Format("Trunk queue of {0}: no second icon", ids->Count()));
        return;
    }
    Ref<TrunkSettings> settings = SlotData()->GetTrunkSettings();
    StringRef first = ids->Get(0);
    LoadTrunkIcon(firstIcon, settings->trunkTypes->Get(first));
    // Looks for the first type that differs from entry 0, comparing the ids by text. If none does,
    // the last entry is used although it is the same: a, a, b, c gives b, and a, a gives a.
    for (int32_t i = 1; i < ids->Count(); ++i)
    {
        StringRef id = ids->Get(i);
        const bool last = i == ids->Count() - 1;
        if (!last && id->ToUTF8() == first->ToUTF8())
            continue;
        LoadTrunkIcon(secondIcon, settings->trunkTypes->Get(id));
        break;
    }
}
} // namespace Game

VANTIX_DEFINE(Game::TrunkSlotView, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkSlotView", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTap);
}
VANTIX_DEFINE(Game::TrunkQueueBadge, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkQueueBadge", Vantix::kTypePublic)
{
    VANTIX_METHOD(ShowQueue);
}
