/*
 * Fills the store's lists from the trunk settings and the player's trunk records, and keeps them
 * current through messages and per-frame flags. Start fetches the shared data, then Rebuild
 * empties and refills each list and, if the flow asked for it, scrolls to the shop. Requests for a
 * refresh wait for Update, while focus requests are tried at once and again in LateUpdate until a
 * fitting entry exists. The shop items run on their own afterwards: they poll their stored count
 * and hand their details to the flow when tapped.
 */
#include "Game/UI/Screens/TrunkStoreScreen.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/UI/Hud/HudUtil.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/TrunkSlotView.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Game/UI/Screens/ShopTiles.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using Vantix::Str;
namespace ZE = ZavelEngine;

namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }

// Lets a prefab leave out a text: a reference that is not alive is skipped.
void Write(Ref<TextKit::KitUiText> text, StringRef value)
{
    if (HudUtil::Alive(text))
        text->SetText(value);
}

// Removes the container's children that carry the entry component, at once, so a list rebuilt
// in the same frame starts from the children it does not own.
template<class T> void DestroyChildrenWith(Ref<ZE::GameObject> container)
{
    if (!HudUtil::Alive(container))
        return;
    Ref<ZE::Transform> parent = container->get_transform();
    // Runs from the last child down, because DestroyImmediate takes the child out at once and
    // shifts the later ones. Going up, removing child 0 of 3 would move the old child 1 to 0 and
    // the loop would step over it.
    for (int32_t i = parent->get_childCount() - 1; i >= 0; --i)
    {
        Ref<ZE::GameObject> child = parent->GetChild(i)->get_gameObject();
        if (ZE::Object::OperatorBool(child->GetComponent<T>()))
            ZE::Object::DestroyImmediate(child.As<ZE::Object>());
    }
}

// The false passed to SetParent keeps the prefab's local placement instead of its world placement,
// so the entry takes on the container's position and scale.
template<class T> Ref<T> AddEntry(Ref<T> prefab, Ref<ZE::GameObject> container)
{
    Ref<T> entry = ZE::Object::Instantiate<T>(prefab);
    entry->get_transform()->SetParent(container->get_transform(), false);
    if (!entry->get_gameObject()->get_activeSelf())
        entry->get_gameObject()->SetActive(true); // the template may sit inactive in the prefab
    return entry;
}

bool IsSpecialType(StringRef id)
{
    // Compares the text of the strings, so an id read from the data matches although it is another
    // string object than the constant.
    return System::String::Equals(id.Get(), Str(TrunkStoreScreen::kSpecialTypeA).Get()) ||
           System::String::Equals(id.Get(), Str(TrunkStoreScreen::kSpecialTypeB).Get());
}

void ScrollToTop(Ref<ZE::UI::ScrollRect> view)
{
    if (HudUtil::Alive(view))
        view->SetVerticalNormalizedPosition(1.0f);
}
} // namespace

// ---- shop trunk -----------------------------------------------------------------------------

void TrunkShopItem::Start()
{
    Ref<ZE::UI::Button> button = GetComponent<ZE::UI::Button>();
    if (!HudUtil::Alive(button))
        return;
    Ref<TrunkShopItem> self(this);
    // OnTap writes the details' variables; the button then opens the details over the store.
    button->GetClickEvent()->AddListener(System::Delegate<void()>::From([self]() {
        self->OnTap();
        HudUtil::Flow()->TriggerTransition(Str(KitNames::kDetailsTrigger));
    }));
}

void TrunkShopItem::Setup(StringRef id)
{
    shopId = id;
    // The record supplies the name and the art; the price comes from the reward catalogue under
    // the same id. It is computed once here, so a changed value shows only after the shop list is
    // built again.
    Ref<TrunkSecondaryRecord> record = Data()->GetTrunkSettings()->GetSecondaryTable()->Get(id);
    // Two lookups: the record's name key is translated first, and the result replaces {name} in
    // the translated template.
    Write(nameText, Texts()->GetWithReplacements(Str(kNameKey), HudUtil::Pair(kNameToken, Texts()->Get(record->nameKey))));
    Write(priceText, Texts()->GetWithReplacements(
                         Str(kPriceKey), HudUtil::Pair(kValueToken, Localization::FormatFixed(RewardCatalogue::GetSecondaryScaledValue(id), 0))));
    StringRef art = ArtNames::ToIconName(record->artName);
    auto references = Data()->GetArtReferences();
    // Logged before the lookup below fails, so that the log names the trunk's id and not just a
    // missing key.
    if (references.Get() == nullptr || !references->ContainsKey(art))
        GameLog::Error(Vantix::Format("{0}: {1}", Str(kMissingArtError), id));
    // A missing reference raises KeyNotFoundException out of the list's build.
    ImageLoader::LoadImageWithPrefix6(icon, Vantix::CheckNotNull(references.Get())->Get(art)->GetResourceName());
}

void TrunkShopItem::Update()
{
    // No id before Setup has run, and so nothing to count.
    if (shopId.Get() == nullptr)
        return;
    const int32_t count = GameServices::Get()->GetTrunks()->GetItemCount(shopId);
    HudUtil::SetActive(notStoredObject, count < 1);
    HudUtil::SetActive(storedObject, count > 0);
    // The two objects above are switched every frame, but the text is formatted only when the
    // count changes. shownCount starts at -1, which no count of 0 or more equals, so the first
    // pass writes even a 0.
    if (count == shownCount)
        return;
    shownCount = count;
    Write(countText, Localization::FormatFixed(count, 0));
}

void TrunkShopItem::OnTap()
{
    SoundEffectPlayer::Play(Str(ScreenNames::kButtonSound));
    Ref<FlowController> flow = HudUtil::Flow();
    Ref<TrunkSecondaryRecord> record = Data()->GetTrunkSettings()->GetSecondaryTable()->Get(shopId);
    flow->SetVariable(Str(KitNames::kDetailsTypeVariable), shopId.As<System::Object>());
    // Passes the untranslated key, unlike nameText, which shows the finished text.
    flow->SetVariable(Str(KitNames::kDetailsNameVariable), record->nameKey.As<System::Object>());
    flow->SetVariableInt(Str(KitNames::kDetailsModeVariable), kDetailsMode);
    // -1 is no valid list index: this trunk comes from the shop table and not from a place in the
    // pending or record lists.
    flow->SetVariableInt(Str(KitNames::kDetailsSlotVariable), -1);
}

// ---- the store ------------------------------------------------------------------------------

void TrunkStoreScreen::Start()
{
    // Both references are set before the listener is registered and before Rebuild, since the list
    // builders use them without a null check.
    trunks = GameServices::Get()->GetTrunks();
    settings = Data()->GetTrunkSettings();
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    // Has to come before Rebuild, which switches to the shop's header when a scroll was requested;
    // afterwards it would undo that.
    ShowTitle(false); // the shop's header only when the store opens at its shop
    Rebuild();
    BroadcastBuilt();
}

// Follows the builds made by Start and by Update. The receivers that call Rebuild or
// BuildTrunkList directly do not send this message.
void TrunkStoreScreen::BroadcastBuilt()
{
    Singleton<MessageBus>::GetInstance()->Broadcast(Str(kBuiltMessage), nullptr, ZE::SendMessageOptions::DontRequireReceiver);
}

void TrunkStoreScreen::Update()
{
    // However many requests arrive between two frames, they end in a single rebuild.
    if (!refreshRequested)
        return;
    Rebuild();
    BroadcastBuilt();
    // Cleared last, so an exception out of the rebuild leaves the request set.
    refreshRequested = false;
}

void TrunkStoreScreen::LateUpdate()
{
    RefreshEmptyState();
    // The flags stay set until an entry is found, so a focus requested before the list holds a
    // fitting entry is carried out in a later frame.
    if (slotFocusRequested)
        FocusSlot();
    if (recordFocusRequested)
        FocusRecord();
}

void TrunkStoreScreen::Rebuild()
{
    BuildTrunkList();
    BuildShopTrunks();
    BuildCashChests();
    BuildBoostPacks();
    Ref<FlowController> flow = HudUtil::Flow();
    // Checks that the variable exists before taking it; a flow that never set it leaves header and
    // scroll position as they are.
    if (flow->HasVariable(Str(kScrollRequestVariable)) && flow->TakeVariableBool(Str(kScrollRequestVariable)))
    {
        ShowTitle(true);
        if (HudUtil::Alive(scroller))
        {
            // The scroller sits on the target and brings it to the top of the view's content. The
            // lists were just rebuilt: the content is laid out first, or the target still stands
            // where the layout last put it (at the top, on the store's first build).
            Ref<ZE::GameObject> content = HudUtil::Alive(scrollView) && HudUtil::Alive(scrollView->GetContent())
                                              ? scrollView->GetContent()->get_gameObject()
                                              : nullptr;
            if (HudUtil::Alive(content))
                ZE::UI::LayoutRebuildRequest::RebuildImmediately(content->get_transform().TryAs<ZE::RectTransform>());
            scroller->Bind(scrollView, content);
            scroller->ScrollTo(true);
        }
    }
    // Only marks the view, so its layout is redone later, after all lists have changed; the
    // immediate pass above is needed just for the scroll target.
    if (HudUtil::Alive(scrollView))
        ZE::UI::LayoutRebuildRequest::MarkForRebuild(scrollView->get_transform().TryAs<ZE::RectTransform>());
}

void TrunkStoreScreen::BuildTrunkList()
{
    DestroyChildrenWith<TrunkSlotView>(trunkContainer);
    if (!HudUtil::Alive(trunkContainer))
        return;
    ListRef<Ref<TrunkRecord>> records = trunks->GetTrunkRecords();
    ListRef<StringRef> pending = trunks->GetPendingTrunkTypes();
    RefreshEmptyState();
    // Walks the types and not the records, so a type gets at most one entry and the order is that
    // of the settings table.
    for (auto kv : *settings->GetTrunkTypes())
    {
        StringRef id = kv.key;
        int32_t waiting = 0;
        int32_t firstPending = -1;
        // Counts the pending trunks of this type and keeps the place of the first. With pending
        // types A, B, A, type A gets waiting 2 and firstPending 0, and B gets 1 and 1.
        for (int32_t i = 0; i < pending->Count(); ++i)
            if (System::String::Equals(pending->Get(i).Get(), id.Get()))
            {
                if (firstPending < 0)
                    firstPending = i;
                ++waiting;
            }
        int32_t firstRecord = -1;
        // Stops at the first record of the type; further records of the same type get no entry of
        // their own.
        for (int32_t i = 0; i < records->Count() && firstRecord < 0; ++i)
            if (System::String::Equals(records->Get(i)->typeId.Get(), id.Get()))
                firstRecord = i;
        if (IsSpecialType(id) && waiting == 0 && firstRecord < 0)
            continue;
        // A record wins over pending trunks, which then show only as its waiting count. A type
        // with neither passes the length of the pending list as its index, one past the end: 3 for
        // a list of three.
        if (firstRecord < 0)
            AddEntry(slotViewPrefab, trunkContainer)->Setup(id, firstPending < 0 ? pending->Count() : firstPending, waiting);
        else
            AddEntry(recordViewPrefab, trunkContainer)->Setup(records->Get(firstRecord), firstRecord, waiting);
    }
}

void TrunkStoreScreen::BuildShopTrunks()
{
    DestroyChildrenWith<TrunkShopItem>(shopContainer);
    // The old tiles are already gone at this point, so a missing table leaves the list empty
    // instead of stale.
    if (!HudUtil::Alive(shopContainer) || settings->GetSecondaryTable().Get() == nullptr)
        return;
    for (auto kv : *settings->GetSecondaryTable())
        AddEntry(shopItemPrefab, shopContainer)->Setup(kv.key);
}

void TrunkStoreScreen::BuildCashChests()
{
    DestroyChildrenWith<CashChestTile>(cashChestContainer);
    if (!HudUtil::Alive(cashChestContainer) || settings->GetArtList2().Get() == nullptr)
        return;
    for (Ref<ArtListRecord2> record : *settings->GetArtList2())
        if (!ArtNames::IsCurrencyArtId(record->GetId())) // the amount cards' icons, not for sale
            AddEntry(cashChestPrefab, cashChestContainer)->Setup(record->GetId());
}

void TrunkStoreScreen::BuildBoostPacks()
{
    DestroyChildrenWith<BoostPackTile>(boostPackContainer);
    if (!HudUtil::Alive(boostPackContainer) || settings->GetArtList1().Get() == nullptr)
        return;
    for (Ref<ArtListRecord1> record : *settings->GetArtList1())
        AddEntry(boostPackPrefab, boostPackContainer)->Setup(record->GetId());
}

void TrunkStoreScreen::ShowTitle(bool shop)
{
    HudUtil::SetActive(shopTitle, shop);
    HudUtil::SetActive(trunkTitle, !shop);
}

void TrunkStoreScreen::OnTrunkStoreShowTrunks()
{
    ShowTitle(false);
    ScrollToTop(scrollView);
}

void TrunkStoreScreen::RefreshEmptyState()
{
    // trunks is null until Start assigns it. Only records count here: pending trunks alone leave
    // the empty state showing.
    if (trunks.Get() != nullptr)
        HudUtil::SetActive(emptyStateObject, trunks->GetTrunkRecords()->Count() == 0);
}

// The argument is ignored. The flag is raised before the attempt, because FocusSlot clears it on
// success and otherwise LateUpdate tries again.
void TrunkStoreScreen::RequestFocusSlot(Ref<System::Object>)
{
    slotFocusRequested = true;
    FocusSlot();
}

void TrunkStoreScreen::RequestFocusRecord(Ref<System::Object>)
{
    recordFocusRequested = true;
    FocusRecord();
}

void TrunkStoreScreen::PlaceMarker(Ref<ZE::GameObject> marker, Ref<ZE::Component> entry)
{
    if (!HudUtil::Alive(marker))
        return;
    Ref<ZE::Transform> t = marker->get_transform();
    // Takes only x from the entry: the marker keeps its own height, and its z is set to 0. These
    // are world positions, so the marker need not share a parent with the entry.
    t->set_position(ZE::Vector3(entry->get_transform()->get_position().x, t->get_position().y, 0.0f));
}

void TrunkStoreScreen::FocusSlot()
{
    if (!HudUtil::Alive(trunkContainer))
        return;
    // Entries bound to a record are the record views; the slot views have none.
    Ref<TrunkSlotView> found;
    // Passing false leaves out inactive entries, and the search ends at the first match in the
    // hierarchy.
    for (Ref<TrunkSlotView> view : *trunkContainer->GetComponentsInChildren<TrunkSlotView>(false))
        if (view->record.Get() == nullptr && view->GetCount() > 0)
        {
            found = view;
            break;
        }
    if (found.Get() == nullptr)
        return; // asked again next frame
    found->FocusButton();
    ScrollToTop(scrollView);
    PlaceMarker(GameServices::Get()->GetTutorial()->GetSecondaryFlag() ? slotMarkerVariant : slotMarker, found.As<ZE::Component>());
    // Reached only after an entry was focused; the early returns keep the request alive.
    slotFocusRequested = false;
}

void TrunkStoreScreen::FocusRecord()
{
    if (!HudUtil::Alive(trunkContainer))
        return;
    // Laid out right away because PlaceMarker reads the entry's position, which may be out of date
    // for entries created in this frame.
    ZE::UI::LayoutRebuildRequest::RebuildImmediately(trunkContainer->get_transform().TryAs<ZE::RectTransform>());
    Ref<TrunkSlotView> found;
    for (Ref<TrunkSlotView> view : *trunkContainer->GetComponentsInChildren<TrunkSlotView>(false))
        if (view->record.Get() != nullptr)
        {
            found = view;
            break;
        }
    if (found.Get() == nullptr)
        return;
    found->FocusButton();
    ScrollToTop(scrollView);
    PlaceMarker(recordMarker, found.As<ZE::Component>());
    recordFocusRequested = false;
}
} // namespace Game

VANTIX_DEFINE(Game::TrunkShopItem, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkShopItem", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTap);
}
VANTIX_DEFINE(Game::TrunkStoreScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TrunkStoreScreen", Vantix::kTypePublic)
{
    VANTIX_METHOD(RequestRefresh);
    VANTIX_METHOD(RequestFocusSlot);
    VANTIX_METHOD(RequestFocusRecord);
    VANTIX_METHOD(OnTrunksChanged);
    VANTIX_METHOD(OnTrunkOpeningClosed);
    VANTIX_METHOD(OnTrunkStoreStale);
    // Spelled like the text in kShowTrunksMessage; a rename has to change both.
    VANTIX_METHOD(OnTrunkStoreShowTrunks);
}
