/*
 * Builds a scrolling list of districts grouped by location and keeps it current. StartBuild runs
 * Build as a coroutine that makes a row for each location followed by its cards, filling rows and
 * cards, the two lists that focusing, culling and refreshing work on. A flow variable tells
 * whether the list is built; until it is set, a build can be started again and the loading
 * indicator stays. Pause hides the cards, and Resume brings them back and restarts an unfinished
 * build. The handlers at the end pass game events on to the cards, some of them only while the
 * screen is shown.
 */
#include "Game/UI/Screens/DistrictListScreen.h"

#include <cmath>
#include <string_view>

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/Hud/ScrollHelpers.h"
#include "Game/UI/Screens/DistrictCard.h"
#include "Game/UI/Screens/ScreenNames.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine.UI/Layout/LayoutProtocol.h"
#include "Platform/Vantix/VantixFormat.h"

// The handlers answer these messages by their names.
static_assert(std::string_view(Game::CabbieService::kLevelledUpMessage) == "CabbieLevelledUp");
static_assert(std::string_view(Game::CabbieService::kAcquiredMessage) == "CabbieAcquired");
static_assert(std::string_view(Game::DistrictFacade::kCabbieChangedMessage) == "DistrictCabbieChanged");
static_assert(std::string_view(Game::DevConsole::kRefreshMessage) == "ConsoleRefresh");

namespace Game
{
namespace SN = ScreenNames;
namespace ZE = ZavelEngine;
using Vantix::Str;

namespace
{
Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<MasterDataManager> Data() { return Singleton<MasterDataManager>::GetInstance(); }

// A variable that does not exist yet counts as not built, so it is tested for before it is read.
bool ListBuilt()
{
    Ref<FlowController> flow = Flow();
    const StringRef name = Str(SN::kListBuiltVariable);
    return flow->HasVariable(name) && flow->GetVariableBool(name);
}
} // namespace

// The two corner arrays are scratch space shared by UpdateCulling and ScrollToItemTop and
// overwritten by each corner query, so values needed later have to be copied out first.
DistrictListScreen::DistrictListScreen()
    : cards(Vantix::New<Vantix::List<Ref<DistrictCard>>>()), rows(Vantix::New<Vantix::List<Ref<ListItem>>>()),
      countLabels(Vantix::New<Vantix::Dictionary<int32_t, StringRef>>()), itemCorners(System::Array<ZE::Vector3>::New(4)),
      viewportCorners(System::Array<ZE::Vector3>::New(4))
{
}

bool DistrictListScreen::IsShown() { return screenRoot->IsShown(); }

void DistrictListScreen::Start()
{
    Ref<GameServices> services = GameServices::Get();
    // Has to be set before StartBuild, since Build asks it for the members of each location.
    discoveries = services->GetDiscoveries();
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    currentLocationId = services->GetCurrentLocationId();
    ShowOwnedCount();
    StartBuild();
    // A build that has just been started yields before any work, so this call finds no new card
    // and switches the loading indicator on; Build focuses again when it is done.
    FocusFirstIncomplete(true, true);
    for (Ref<DistrictCard> card : *cards)
        card->ClearEffects();
}

void DistrictListScreen::ShowOwnedCount()
{
    // Tokens and values alternate. With 12 of 40 districts owned, the array holds the owned token,
    // 12, the total token and 40.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(4);
    (*pairs)[0] = Str(kOwnedToken);
    (*pairs)[1] = Localization::FormatFixed(GameServices::Get()->GetOwnedDistrictCount(), 0);
    (*pairs)[2] = Str(kTotalToken);
    (*pairs)[3] = Localization::FormatFixed(Data()->GetData()->GetDistrictDefinitions()->Count(), 0);
    StringRef text = Texts()->GetWithReplacements(Str(kOwnedCountKey), pairs);
    if (!System::String::Equals(ownedCountText->get_text().Get(), text.Get()))
        ownedCountText->SetText(text);
}

// colourIds and colours are parallel arrays: the id at index i has the colour at index i, and the
// first match wins. Entries past the end of the shorter array are ignored. A null colourIds or an
// unknown id gives opaque black.
ZE::Color DistrictListScreen::ColourOf(StringRef locationId)
{
    const int32_t n = colourIds.Get() != nullptr ? colourIds->Length() : 0;
    for (int32_t i = 0; i < n && i < colours->Length(); ++i)
        if (System::String::Equals((*colourIds)[i].Get(), locationId.Get()))
            return (*colours)[i];
    return ZE::Color(0, 0, 0, 1);
}

StringRef DistrictListScreen::GetDefaultCaption()
{
    // Looked up on the first call and kept; null means not looked up yet.
    if (defaultCaption.Get() == nullptr)
        defaultCaption = Texts()->Get(Str(DistrictCard::kLevelUpCaptionKey));
    return defaultCaption;
}

// Keeps one finished label per count: the first call with 10 builds and stores the text, the next
// one returns the stored text.
StringRef DistrictListScreen::GetCountLabel(int32_t count)
{
    StringRef label;
    if (countLabels->TryGetValue(count, label))
        return label;
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(2);
    (*pairs)[0] = Str(DistrictCard::kCountToken);
    (*pairs)[1] = Vantix::Format("{0}", count);
    label = Texts()->GetWithReplacements(Str(DistrictCard::kBulkCountKey), pairs);
    countLabels->Set(count, label);
    return label;
}

// ---- building ----------------------------------------------------------------------------

void DistrictListScreen::StartBuild()
{
    // A finished list is left alone. An unfinished build is stopped and begun again from nothing,
    // since two running at once would both fill cards and rows.
    if (ListBuilt())
        return;
    if (building.Get() != nullptr)
        StopCoroutine(building);
    building = StartCoroutine(Build(container).As<System::Object>());
}

// Build calls this after each new item. This function cannot yield for it, so an entry in wait
// tells Build to pause for a frame. Rows and cards both count toward batch, while spread is
// measured in cards. From a zero counter, batch 3 and spread 15 give a pause at every third item
// until 15 cards exist.
void DistrictListScreen::Pace(Vantix::ListRef<bool> wait, int32_t batch, int32_t spread)
{
    // Only the first cards are spread over frames: the first screenful comes quickly, the rest
    // follows at once.
    ++createdThisFrame;
    wait->Clear();
    if (createdThisFrame >= batch && cards->Count() < spread)
    {
        createdThisFrame -= batch;
        wait->Add(true);
    }
}

Ref<Vantix::Iterator> DistrictListScreen::Build(Ref<ZE::GameObject> into)
{
    // Yields before any work, so that StartBuild has stored the coroutine in building before the
    // last line here resets it, and its caller carries on with the old contents of cards and rows.
    co_yield nullptr;
    cards->Clear();
    rows->Clear();
    Ref<ZE::Transform> parent = into->get_transform();
    // Two passes: this one removes location rows, the next one cards. A card is also a ListItem,
    // so the second test keeps cards out of this pass. Going backwards matters because
    // DestroyImmediate takes the child out at once. Children with neither component stay.
    for (int32_t i = parent->get_childCount() - 1; i >= 0; --i)
    {
        Ref<ZE::GameObject> child = parent->GetChild(i)->get_gameObject();
        if (ZE::Object::OperatorBool(child->GetComponent<ListItem>()) && !ZE::Object::OperatorBool(child->GetComponent<DistrictCard>()))
            ZE::Object::DestroyImmediate(child.As<ZE::Object>());
    }
    for (int32_t i = parent->get_childCount() - 1; i >= 0; --i)
    {
        Ref<ZE::GameObject> child = parent->GetChild(i)->get_gameObject();
        if (ZE::Object::OperatorBool(child->GetComponent<DistrictCard>()))
            ZE::Object::DestroyImmediate(child.As<ZE::Object>());
    }
    const bool tutorialDone = GameServices::Get()->GetTutorial()->IsFinished();
    const int32_t batch = tutorialDone ? 20 : 3;
    const int32_t spread = tutorialDone ? 30 : 15;
    // Counts on across locations, so it equals the card's place in cards, the index SetFocusIndex
    // uses.
    int32_t cardIndex = 0;
    Vantix::ListRef<bool> wait = Vantix::New<Vantix::List<bool>>();
    for (StringRef location : *Data()->GetData()->GetOrderSettings()->GetOrderedIds())
    {
        const ZE::Color colour = ColourOf(location);
        // The row is parented before its location's cards, which puts it ahead of them in the
        // child order. Without a row prefab the list has cards alone.
        if (ZE::Object::OperatorBool(rowPrefab))
        {
            Ref<ListItem> row = ZE::Object::Instantiate<ListItem>(rowPrefab);
            row->Setup(System::String::Empty(), location, colour);
            row->get_transform()->SetParent(parent, false);
            rows->Add(row);
            BindScrollTarget(row);
            Pace(wait, batch, spread);
            if (wait->Count() > 0)
                co_yield nullptr;
        }
        // Within a location the owned districts come before those not owned.
        Vantix::ListRef<StringRef> members = discoveries->GetOwnedMembers(location);
        members->AddRange(discoveries->GetUnownedMembers(location));
        for (StringRef district : *members)
        {
            Ref<DistrictCard> card = ZE::Object::Instantiate<DistrictCard>(cardPrefab);
            // Added before Pace runs, because Pace compares the number of cards with spread.
            cards->Add(card);
            card->CollectChildLists();
            card->get_transform()->SetParent(parent, false);
            card->SetupInList(district, location, cardIndex++, topBound, bottomBound, this, colour);
            card->screenRoot = screenRoot;
            BindScrollTarget(card);
            ApplyFocusIndex();
            Pace(wait, batch, spread);
            if (wait->Count() > 0)
                co_yield nullptr;
        }
    }
    // Set before FocusFirstIncomplete below, which removes the placeholders and the loading
    // indicator only when ListBuilt says so.
    Flow()->SetVariableBool(Str(SN::kListBuiltVariable), true);
    Flow()->SetCondition(Str(SN::kListBuiltCondition), false);
    // The new items get their places now, so the focus below scrolls to where they will be shown.
    // A hidden screen has its scroll view disabled, and a rebuild from a disabled scroll view skips
    // everything under it: the content is laid out on its own as well.
    if (ZE::Object::OperatorBool(scrollView))
        ZE::UI::LayoutRebuildRequest::RebuildImmediately(scrollView->get_transform().TryAs<ZE::RectTransform>());
    if (ZE::Object::OperatorBool(scrollContent))
        ZE::UI::LayoutRebuildRequest::RebuildImmediately(scrollContent);
    Nudge();
    FocusFirstIncomplete(true, true);
    for (Ref<DistrictCard> card : *cards)
        card->RefreshVisibility();
    // Tells StartBuild that there is no coroutine left to stop.
    building = nullptr;
}

// Gives the item's scroll target the view and content to work with. An item without a target, or
// with one left unbound, is handled by the fallback in ScrollToItemTop.
void DistrictListScreen::BindScrollTarget(Ref<ListItem> item)
{
    Ref<ScrollToItem> target = item->GetScrollTarget();
    if (target.Get() != nullptr && ZE::Object::OperatorBool(scrollView) && ZE::Object::OperatorBool(scrollContent))
        target->Bind(scrollView, scrollContent->get_gameObject());
}

void DistrictListScreen::Nudge()
{
    // Moving the content by one unit makes the scroll view lay out again.
    if (!ZE::Object::OperatorBool(scrollContent))
        return;
    ZE::Vector2 p = scrollContent->get_anchoredPosition();
    // At 0 the content goes to 1, and from elsewhere, such as 40, one unit back to 39, so the
    // position changes either way.
    p.y += std::fabs(p.y) < 1e-5f ? 1.0f : -1.0f;
    scrollContent->set_anchoredPosition(p);
    if (ZE::Object::OperatorBool(scrollView))
    {
        ZE::Vector2 v = scrollView->GetVelocity();
        v.y -= 1.0f;
        scrollView->SetVelocity(v);
    }
}

// ---- focus and culling -------------------------------------------------------------------

void DistrictListScreen::FocusFirstIncomplete(bool immediate, bool preferLocation)
{
    // Picks the target, scrolls to it and then settles the loading state. With preferLocation set
    // and all districts owned, the target is the current location's row; otherwise it is the first
    // card that has an id and is not complete. No match means no scrolling, but culling still
    // runs.
    Ref<GameServices> services = GameServices::Get();
    Ref<ListItem> target;
    if (preferLocation && services->GetOwnedDistrictCount() == Data()->GetData()->GetDistrictDefinitions()->Count())
    {
        for (Ref<ListItem> row : *rows)
            if (System::String::Equals(row->get_Id().Get(), currentLocationId.Get()))
                target = row;
    }
    else
        for (Ref<DistrictCard> card : *cards)
            if (!System::String::IsNullOrEmpty(card->get_Id().Get()) && !card->IsComplete())
            {
                target = card;
                break;
            }
    if (target.Get() != nullptr)
        ScrollToItemTop(target, immediate);
    UpdateCulling(true);
    if (ListBuilt())
    {
        if (ZE::Object::OperatorBool(loadingIndicator))
            ZE::Object::Destroy(loadingIndicator.As<ZE::Object>());
        // Later calls come through here again, so each object is tested first and the ones already
        // destroyed are skipped.
        for (Vantix::ArrayRef<Ref<ZE::GameObject>> list : {placeholders, secondPlaceholders})
            if (list.Get() != nullptr)
                for (Ref<ZE::GameObject> go : *list)
                    if (ZE::Object::OperatorBool(go))
                        ZE::Object::Destroy(go.As<ZE::Object>());
        if (ZE::Object::OperatorBool(scrollView))
            for (Ref<ListPlaceholder> marked : *scrollView->GetComponentsInChildren<ListPlaceholder>(true))
                ZE::Object::Destroy(marked->get_gameObject().As<ZE::Object>());
    }
    else if (ZE::Object::OperatorBool(loadingIndicator))
        loadingIndicator->SetActive(true);
}

// A bound scroll target does the scrolling itself. The fallback ignores immediate and jumps.
void DistrictListScreen::ScrollToItemTop(Ref<ListItem> item, bool immediate)
{
    Ref<ScrollToItem> target = item->GetScrollTarget();
    if (target.Get() != nullptr && ZE::Object::OperatorBool(target->scrollView))
    {
        target->ScrollTo(immediate);
        return;
    }
    if (!ZE::Object::OperatorBool(scrollContent) || !ZE::Object::OperatorBool(viewport))
        return;
    // No scroll target: the item's top is moved to the viewport's top at once.
    item->GetRectTransform()->GetWorldCorners(itemCorners);
    viewport->GetWorldCorners(viewportCorners);
    // Index 1 is a top corner in both arrays. A viewport top at 500 and an item top at 300 give a
    // shift of 200.
    const float shift = (*viewportCorners)[1].y - (*itemCorners)[1].y;
    ZE::Vector2 p = scrollContent->get_anchoredPosition();
    p.y += shift;
    scrollContent->set_anchoredPosition(p);
}

// The index may name a card that Build has not made yet; the request is then kept, and Build tries
// it again after each new card.
void DistrictListScreen::SetFocusIndex(int32_t i)
{
    focusIndex = i;
    ApplyFocusIndex();
}

// -1 means no request. An index of 4 waits until the fifth card is in cards, then focuses its buy
// button once and is cleared.
void DistrictListScreen::ApplyFocusIndex()
{
    if (focusIndex != -1 && focusIndex < cards->Count())
    {
        cards->Get(focusIndex)->FocusBuyButton();
        focusIndex = -1;
    }
}

// False when the next location has no catalogue amount or is already recorded. Cash equal to the
// amount is enough.
bool DistrictListScreen::CanAffordNextLocation()
{
    Ref<DefinitionIndex> index = Data()->GetDefinitionIndex();
    StringRef next = index->GetNextOrderedId(currentLocationId);
    Vantix::BigInteger amount;
    if (!index->TryGetCatalogueAmount(next, amount))
        return false;
    return !discoveries->IsRecorded(next) && amount <= GameServices::Get()->GetCash();
}

// Shows the items that overlap the viewport and hides the others. An unforced call ends early when
// the content has not moved, so pass true after changing the items or their visibility.
void DistrictListScreen::UpdateCulling(bool force)
{
    if (!ZE::Object::OperatorBool(scrollContent) || !ZE::Object::OperatorBool(viewport))
        return;
    // The content's position stands for the scroll position: it moves exactly when the list scrolls.
    const float position = scrollContent->get_anchoredPosition().y;
    if (!force && std::fabs(position - lastScrollPosition) < 1e-5f)
        return;
    lastScrollPosition = position;
    viewport->GetWorldCorners(viewportCorners);
    // Corner 0 gives the left and bottom edges, corner 2 the right and top. They are copied once,
    // ahead of the item loops.
    const float vx = (*viewportCorners)[0].x, vy = (*viewportCorners)[0].y;
    const float vw = (*viewportCorners)[2].x - vx, vh = (*viewportCorners)[2].y - vy;
    auto test = [&](Ref<ListItem> item) {
        item->GetRectTransform()->GetWorldCorners(itemCorners);
        const float x = (*itemCorners)[0].x, y = (*itemCorners)[0].y;
        const float w = (*itemCorners)[2].x - x, h = (*itemCorners)[2].y - y;
        // The comparisons are strict, so an item that merely touches an edge is hidden. For a
        // viewport from 0 to 100 in height, an item starting at 100 is out, and one of height 20
        // starting at 95 is in.
        const bool overlaps = x < vx + vw && x + w > vx && y < vy + vh && y + h > vy;
        item->SetVisible(overlaps, false);
    };
    for (Ref<DistrictCard> card : *cards)
        test(card);
    for (Ref<ListItem> row : *rows)
        test(row);
}

void DistrictListScreen::Pause()
{
    // Only the cards are hidden here; the rows keep their state.
    for (Ref<DistrictCard> card : *cards)
        card->SetVisible(false, false);
    // A fling left running would scroll the hidden list on its own.
    if (ZE::Object::OperatorBool(scrollView))
        scrollView->SetVelocity(ZE::Vector2(0.0f, 0.0f));
    paused = true;
}

void DistrictListScreen::Resume()
{
    if (!paused)
        return;
    // Starts over a build that had not finished; a built list is left as it is.
    StartBuild();
    for (Ref<DistrictCard> card : *cards)
        card->Resume();
    RefreshRows();
    // Must be forced: Pause hid the cards without moving the content, so an unforced call could
    // see the same position and return before showing them.
    UpdateCulling(true);
    for (Ref<DistrictCard> card : *cards)
        card->ClearEffects();
    paused = false;
}

// ---- notifications -------------------------------------------------------------------------

void DistrictListScreen::OnDistrictCabbieChanged(Ref<System::Object> cabbieId)
{
    if (!IsShown())
        return;
    StringRef id = cabbieId.As<System::String>();
    for (Ref<DistrictCard> card : *cards)
        if (card->get_enabled())
            card->OnCabbieChanged(id);
}
void DistrictListScreen::OnPurchaseValuesChanged()
{
    if (!IsShown())
        return;
    for (Ref<DistrictCard> card : *cards)
        if (card->get_enabled())
            card->RefreshBulkAndPrice();
}
// Reaches disabled cards and a hidden screen too, unlike the handlers that test IsShown and
// get_enabled.
void DistrictListScreen::OnFullRefresh()
{
    for (Ref<DistrictCard> card : *cards)
        card->RefreshWithIncome();
}
void DistrictListScreen::OnCabbieCollectionChanged()
{
    if (!IsShown())
        return;
    for (Ref<DistrictCard> card : *cards)
        if (card->get_enabled())
            card->OnCabbiesChanged();
}
void DistrictListScreen::OnCabbieDialogueClosed(Ref<System::Object>) { OnCabbieCollectionChanged(); }
void DistrictListScreen::OnCabbieRevealFinished() { OnCabbieCollectionChanged(); }
void DistrictListScreen::OnFreeCabbieChanged()
{
    for (Ref<DistrictCard> card : *cards)
        card->CheckFreeCabbie();
}
// Skips disabled cards but does run on a hidden screen.
void DistrictListScreen::OnCabbieRefresh()
{
    for (Ref<DistrictCard> card : *cards)
        if (card->get_enabled())
            card->CheckFreeCabbieRefreshAndIncome();
}
void DistrictListScreen::OnIncomeChanged()
{
    for (Ref<DistrictCard> card : *cards)
        card->ShowIncomeText();
}
// Each enabled card gets the pressed object. A release is passed on without saying which object it
// was.
void DistrictListScreen::OnObjectPressed(Ref<System::Object> target)
{
    if (!IsShown())
        return;
    Ref<ZE::GameObject> go = target.As<ZE::GameObject>();
    for (Ref<DistrictCard> card : *cards)
        if (card->get_enabled())
            card->OnPointerDown(go);
}
void DistrictListScreen::OnObjectReleased(Ref<System::Object>) { OnNothingReleased(); }
void DistrictListScreen::OnNothingReleased()
{
    if (!IsShown())
        return;
    for (Ref<DistrictCard> card : *cards)
        if (card->get_enabled())
            card->OnPointerUp();
}
void DistrictListScreen::OnOwnedCountChanged() { ShowOwnedCount(); }
void DistrictListScreen::OnFocusRequest() { FocusFirstIncomplete(true, true); }
void DistrictListScreen::OnLocationChanged()
{
    // The cached id is what FocusFirstIncomplete and CanAffordNextLocation go by, so it has to
    // follow each change of location.
    currentLocationId = GameServices::Get()->GetCurrentLocationId();
    RefreshRows(); // a location is discovered on the way to it
}
void DistrictListScreen::RefreshRows()
{
    for (Ref<ListItem> row : *rows)
        row->Refresh();
}
void DistrictListScreen::OnDistrictBought()
{
    // The second false below leaves out the location row, so the focus looks for an incomplete
    // card even when the last district has just been bought.
    ShowOwnedCount();
    FocusFirstIncomplete(false, false);
}
void DistrictListScreen::OnRefreshAll()
{
    for (Ref<DistrictCard> card : *cards)
        card->Refresh();
    RefreshRows();
}
} // namespace Game

VANTIX_DEFINE(Game::ListPlaceholder, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ListPlaceholder", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DistrictListScreen, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictListScreen", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(HideIncomes);
    VANTIX_METHOD(Build);
    VANTIX_METHOD(Pause);
    VANTIX_METHOD(Resume);
    VANTIX_METHOD(OnDistrictCabbieChanged);
    VANTIX_METHOD(OnPurchaseValuesChanged);
    VANTIX_METHOD(OnFullRefresh);
    VANTIX_METHOD(OnCabbieDialogueClosed);
    VANTIX_METHOD(OnCabbieRevealFinished);
    VANTIX_METHOD(OnFreeCabbieChanged);
    VANTIX_METHOD(OnCabbieRefresh);
    VANTIX_METHOD(OnIncomeChanged);
    VANTIX_METHOD(OnObjectPressed);
    VANTIX_METHOD(OnObjectReleased);
    VANTIX_METHOD(OnNothingReleased);
    VANTIX_METHOD(OnOwnedCountChanged);
    VANTIX_METHOD(OnFocusRequest);
    VANTIX_METHOD(OnLocationChanged);
    VANTIX_METHOD(OnDistrictBought);
    VANTIX_METHOD(OnRefreshAll);
    VANTIX_METHOD(OnHourlyIncomeChanged);
    VANTIX_METHOD(OnModifiersChanged);
    VANTIX_METHOD(OnBoostBonusChanged);
    VANTIX_METHOD(OnBoostEnded);
    VANTIX_METHOD(DistrictUnlocked);
    VANTIX_METHOD(OnBuyModeChanged);
    VANTIX_METHOD(OnLocationEntered);
    // These four must keep the names of the message constants asserted at the top, or the messages
    // find no handler.
    VANTIX_METHOD(CabbieLevelledUp);
    VANTIX_METHOD(CabbieAcquired);
    VANTIX_METHOD(DistrictCabbieChanged);
    VANTIX_METHOD(ConsoleRefresh);
}
