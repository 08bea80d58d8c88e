// The store of the player's trunks and of the premium items around them: one vertical scroll view
// with four lists (an entry per trunk type, the shop trunks, the cash chests, the boost packs).
// It rebuilds on request, scrolls to its target when the flow asks, and moves the tutorial's
// markers onto the first actionable trunk entry. TrunkShopItem is one shop trunk: its name, its
// price (which grows with the player's level), its icon and the stored count; a tap opens the
// trunk details for it.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace ZavelEngine::UI
{
inline namespace Drawing { struct Image; }
inline namespace Controls { struct ScrollRect; }
} // namespace ZavelEngine::UI
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct TrunkSlotView;
struct CashChestTile;
struct BoostPackTile;
struct ScrollToItem;
struct TrunkFacade;
struct TrunkSettings;

struct TrunkShopItem : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrunkShopItem);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, priceText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, icon);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, notStoredObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, storedObject);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, countText);
    VANTIX_FIELD(StringRef, shopId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, shownCount, Vantix::kFieldNotSerialized) = -1;

    static constexpr const char* kNameKey = "shop.trunk.name";
    static constexpr const char* kNameToken = "{name}";
    static constexpr const char* kPriceKey = "shop.price";
    static constexpr const char* kValueToken = "{value}";
    static constexpr const char* kMissingArtError = "No art reference for the shop trunk";
    static constexpr int32_t kDetailsMode = 2; // the details of an offer-table trunk

    void Start();
    void Setup(StringRef id);
    void Update();
    void OnTap();
    StringRef GetShopId() const { return shopId; }
};

struct TrunkStoreScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrunkStoreScreen);
    VANTIX_FIELD(Ref<TrunkSlotView>, slotViewPrefab);
    VANTIX_FIELD(Ref<TrunkSlotView>, recordViewPrefab); // the same view, bound to a trunk record
    VANTIX_FIELD(Ref<TrunkShopItem>, shopItemPrefab);
    VANTIX_FIELD(Ref<CashChestTile>, cashChestPrefab);
    VANTIX_FIELD(Ref<BoostPackTile>, boostPackPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, trunkContainer);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, shopContainer);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cashChestContainer);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, boostPackContainer);
    VANTIX_FIELD(Ref<ScrollToItem>, scroller);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, emptyStateObject);
    VANTIX_FIELD(Ref<ZavelEngine::UI::ScrollRect>, scrollView);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, scrollTarget);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, slotMarker);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, slotMarkerVariant);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, recordMarker);
    // The header of the trunks and the header of the shop: the store shows one of them, the
    // shop's while it was opened at its shop.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, trunkTitle);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, shopTitle);

    VANTIX_FIELD(Ref<TrunkSettings>, settings, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<TrunkFacade>, trunks, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, refreshRequested, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, slotFocusRequested, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, recordFocusRequested, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kScrollRequestVariable = "trunkStoreScrollRequested";
    static constexpr const char* kBuiltMessage = "OnTrunkStoreBuilt";
    // Brings the trunks back into view (the trunks tab opened over a store showing its shop).
    static constexpr const char* kShowTrunksMessage = "OnTrunkStoreShowTrunks";
    // Trunk types that only get an entry while one is pending or owned.
    static constexpr const char* kSpecialTypeA = "tutorial";
    static constexpr const char* kSpecialTypeB = "event";

    void Start();
    void Update();
    void LateUpdate();
    void RequestRefresh() { refreshRequested = true; }
    void Rebuild();
    void BuildTrunkList();
    void BuildShopTrunks();
    void BuildCashChests();
    void BuildBoostPacks();
    void RefreshEmptyState();
    void RequestFocusSlot(Ref<System::Object> any);
    void RequestFocusRecord(Ref<System::Object> any);
    // Message receivers: the trunk records or the pending list changed, an opening closed (the
    // trunk list only), or the whole store is stale.
    void OnTrunksChanged() { BuildTrunkList(); }
    void OnTrunkOpeningClosed() { BuildTrunkList(); }
    void OnTrunkStoreStale() { Rebuild(); }
    void OnTrunkStoreShowTrunks();

private:
    void BroadcastBuilt();
    void FocusSlot();
    void FocusRecord();
    void ShowTitle(bool shop);
    void PlaceMarker(Ref<ZavelEngine::GameObject> marker, Ref<ZavelEngine::Component> entry);
};
} // namespace Game
