// The district list: every location's header row and, under it, a card for each of its
// districts, in one vertical scroll view. The list is built over a few frames, culls what lies
// outside the viewport, scrolls to the first district not owned yet, shows how many districts
// are owned, and forwards the game's notifications (the pointer messages among them) to the
// cards. Main thread only.
#pragma once

#include "Game/UI/Hud/ScreenRoot.h"
#include "Game/UI/Screens/ListItem.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace ZavelEngine
{
struct Coroutine;
}

namespace Game
{
struct DistrictCard;
struct DiscoveryFacade;
struct ScreenRoot;

// Marks a stand-in object of the district list that goes once the list is built.
struct ListPlaceholder : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ListPlaceholder);
};

struct DistrictListScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictListScreen);
    // The screen's root object: cards and gated notifications do nothing while it is hidden.
    VANTIX_FIELD(Ref<ScreenRoot>, screenRoot);
    VANTIX_FIELD(Ref<DistrictCard>, cardPrefab);
    VANTIX_FIELD(Ref<ListItem>, rowPrefab); // a location's header row (LocationListRow)
    VANTIX_FIELD(Ref<TextKit::KitUiText>, ownedCountText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, loadingIndicator);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, scrollContent);
    // Bound to every item's scroll target; without it the list scrolls by moving the content.
    VANTIX_FIELD(Ref<ZavelEngine::UI::ScrollRect>, scrollView);
    VANTIX_FIELD(Ref<ZavelEngine::RectTransform>, viewport);
    VANTIX_FIELD(Vantix::ArrayRef<StringRef>, colourIds);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Color>, colours);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, container);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, topBound);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, bottomBound);
    // Stand-ins shown while the list builds, removed once it is built with the loading indicator:
    // the objects of both arrays and every object under the scroll view that bears a ListPlaceholder.
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, placeholders);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, secondPlaceholders);

    VANTIX_FIELD(Ref<DiscoveryFacade>, discoveries, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, currentLocationId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Coroutine>, building, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, createdThisFrame, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, lastScrollPosition, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(bool, paused, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Vantix::ListRef<Ref<DistrictCard>>, cards, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ListRef<Ref<ListItem>>, rows, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, focusIndex, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(StringRef, defaultCaption, Vantix::kFieldNotSerialized);
    VANTIX_FIELD((Vantix::DictionaryRef<int32_t, StringRef>), countLabels, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, itemCorners, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, viewportCorners, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, hideIncomes, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kOwnedCountKey = "district_list.owned_count";
    static constexpr const char* kOwnedToken = "{owned}";
    static constexpr const char* kTotalToken = "{total}";

    DistrictListScreen();
    void Start();
    void Update() { UpdateCulling(false); }

    bool get_HideIncomes() const { return hideIncomes; }
    void set_HideIncomes(bool v) { hideIncomes = v; }
    bool IsShown();
    void Pause();
    void Resume();
    void StartBuild();
    Ref<Vantix::Iterator> Build(Ref<ZavelEngine::GameObject> into);
    void FocusFirstIncomplete(bool immediate, bool preferLocation);
    void SetFocusIndex(int32_t i);
    bool CanAffordNextLocation();
    void UpdateCulling(bool force);
    void ShowOwnedCount();
    ZavelEngine::Color ColourOf(StringRef locationId);
    // The cards' shared captions: the default level-up caption and "buy N" labels per count.
    StringRef GetDefaultCaption();
    StringRef GetCountLabel(int32_t count);
    Vantix::ListRef<Ref<DistrictCard>> GetCards() const { return cards; }
    Vantix::ListRef<Ref<ListItem>> GetRows() const { return rows; }

    // ---- notifications from the message bus ----
    void OnDistrictCabbieChanged(Ref<System::Object> cabbieId);
    void OnPurchaseValuesChanged();
    void OnFullRefresh();
    // A card waiting for its milestone popup learns it was dealt with: the cabbie's line closed,
    // and the new cabbies it won revealed (the card waits on while any is still to be revealed).
    void OnCabbieCollectionChanged();
    void OnCabbieDialogueClosed(Ref<System::Object> cabbieId);
    void OnCabbieRevealFinished();
    void OnFreeCabbieChanged();
    void OnCabbieRefresh();
    void OnIncomeChanged();
    // The game input module's press and its two releases (on an object or on nothing).
    void OnObjectPressed(Ref<System::Object> target);
    void OnObjectReleased(Ref<System::Object> target);
    void OnNothingReleased();
    void OnOwnedCountChanged();
    void OnFocusRequest();
    void OnLocationChanged();
    void OnDistrictBought();
    void OnRefreshAll();
    // The game's own messages that reach the handlers above: the four that move incomes (as the
    // district totals hear them), a district unlocked, the buy mode changed and a location entered.
    void OnHourlyIncomeChanged() { OnIncomeChanged(); }
    void OnModifiersChanged() { OnIncomeChanged(); }
    void OnBoostBonusChanged() { OnIncomeChanged(); }
    void OnBoostEnded() { OnIncomeChanged(); }
    void DistrictUnlocked() { OnOwnedCountChanged(); }
    void OnBuyModeChanged() { OnPurchaseValuesChanged(); }
    void OnLocationEntered() { OnLocationChanged(); }
    // The cabbie service's and the district facade's messages: a cabbie levelled up (its district's
    // card redraws), a cabbie acquired (a free cabbie may now exist) and a cabbie assigned (free
    // cabbies, portraits and incomes move); the developer console's refresh redraws every card.
    void CabbieLevelledUp(Ref<System::Object> cabbieId) { OnDistrictCabbieChanged(cabbieId); }
    void CabbieAcquired(Ref<System::Object>) { OnFreeCabbieChanged(); }
    void DistrictCabbieChanged() { OnCabbieRefresh(); }
    void ConsoleRefresh() { OnFullRefresh(); }

private:
    void ApplyFocusIndex();
    void BindScrollTarget(Ref<ListItem> item);
    void ScrollToItemTop(Ref<ListItem> item, bool immediate);
    void RefreshRows();
    void Pace(Vantix::ListRef<bool> wait, int32_t batch, int32_t spread);
    void Nudge();
};
} // namespace Game
