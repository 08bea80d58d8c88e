// Tiles of the trunk store that sell items for premium currency: the cash chest (cash worth a
// stretch of the current earnings) and the boost pack (time added to a boost). A tile shows the
// item's name, picture, price and its stored free copies; a tap opens the cost prompt, whose
// confirmation redeems a stored copy or pays the price and grants the item. The information
// panel that follows is prepared by the tap.
//
// Records: cash chests are the trunk settings' second art list (text 1 art name, text 2 name
// key, text 3 description key, value: minutes of earnings, number: base price); boost packs
// the first art list (text 1 art name, text 2 name key, text 3 description key, text 4 reward
// text key, value 1: seconds, value 2: multiplier, number: base price).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixBigInteger.h"

namespace ZavelEngine::UI
{
inline namespace Drawing { struct Image; struct Text; }
} // namespace ZavelEngine::UI
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct TrunkFacade;
struct ArtListRecord1;
struct ArtListRecord2;

struct CashChestTile : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CashChestTile);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, priceText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, noneObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, storedObject);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Text>, countText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, picture);
    VANTIX_FIELD(int32_t, shownCount, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(Ref<TrunkFacade>, trunks, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, itemId, Vantix::kFieldNotSerialized);

    static constexpr const char* kPriceKey = "shop.price";
    static constexpr const char* kValueToken = "{value}";
    static constexpr const char* kNameToken = "{name}";
    static constexpr const char* kGrantedSound = "purchase_granted";
    static constexpr const char* kRefusedSound = "denied";
    static constexpr const char* kConfirmTitleKey = "shop.cash_chest.confirm_title";
    static constexpr const char* kConfirmBodyKey = "shop.cash_chest.confirm_body";
    static constexpr const char* kInfoTitleKey = "shop.cash_chest.info_title";
    static constexpr const char* kInfoSubtitleKey = "shop.cash_chest.info_subtitle";
    static constexpr const char* kInfoFourthKey = "shop.cash_chest.info_fourth";

    StringRef GetItemId() const { return itemId; }
    void SetItemId(StringRef id) { itemId = id; }
    void Start();
    void Setup(StringRef id);
    void RefreshCount();
    void OnTap();
    bool Confirm();

    // The chest's record; an id the list lacks raises NullReferenceException.
    static Ref<ArtListRecord2> RecordOf(StringRef id);
    // Base price plus the level step per effective level above the first.
    static int32_t PriceOf(StringRef id);
    // The current earnings rate (rounded half to even) times the whole hours of the chest's minutes.
    static Vantix::BigInteger PayoutOf(StringRef id);
};

// Points the player at a cash chest for a sum they aim for: the first chest (in the data's
// order) worth more than the cash still lacking, or the last one when none is. The tile shows it
// and is enabled while the suggestion is.
struct CashChestSuggestion : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CashChestSuggestion);
    VANTIX_FIELD(Ref<CashChestTile>, tile);
    VANTIX_FIELD(Vantix::ListRef<Ref<ArtListRecord2>>, chests, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::BigInteger, target, Vantix::kFieldNotSerialized);

    void SetTarget(Vantix::BigInteger amount);
    void Hide();
    void Update();
    void Refresh();
    // The chest the tile shows; null before the first refresh.
    StringRef GetSuggestedId();
};

struct BoostPackTile : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoostPackTile);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, priceText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, noneObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, storedObject);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Text>, countText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, picture);
    VANTIX_FIELD(int32_t, shownCount, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(StringRef, itemId, Vantix::kFieldNotSerialized);

    static constexpr const char* kPriceKey = CashChestTile::kPriceKey;
    static constexpr const char* kValueToken = CashChestTile::kValueToken;
    static constexpr const char* kGrantedSound = CashChestTile::kGrantedSound;
    static constexpr const char* kRefusedSound = CashChestTile::kRefusedSound;
    static constexpr const char* kInfoTitleKey = "shop.boost_pack.info_title";
    static constexpr const char* kInfoSubtitleKey = "shop.boost_pack.info_subtitle";
    static constexpr const char* kInfoFourthKey = "shop.boost_pack.info_fourth";

    StringRef GetItemId() const { return itemId; }
    void SetItemId(StringRef id) { itemId = id; }
    void Start();
    void Setup(StringRef id);
    // Nothing else refreshes the count, so the tile does it every frame.
    void Update() { RefreshCount(); }
    void RefreshCount();
    void OnTap();
    bool Confirm();

    static Ref<ArtListRecord1> RecordOf(StringRef id);
    static int32_t PriceOf(StringRef id);
};
} // namespace Game
