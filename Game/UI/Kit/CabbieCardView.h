// The detail card of one cabbie: name, rarity, level, value per level, collected and required
// cards, the cash price of the next level and the portraits, with the level-up button and
// browsing to the previous or next owned cabbie in the game's group order. The hosting screen
// names the cabbie in a flow variable before showing the card. PerkBadge is the card's badge of
// the cabbie's first perk; CabbieTile one of the cards the level-up animation deals.
#pragma once

#include "Game/UI/Kit/KitNames.h"
#include "Game/UI/Kit/SmallKitComponents.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
struct Animator;
struct CanvasGroup;
struct Sprite;
namespace UI
{
inline namespace Drawing { struct Image; }
inline namespace Controls { struct Selectable; }
} // namespace UI
} // namespace ZavelEngine
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct CabbieHandle;
struct CabbieDefinition;
struct CabbieFacade;
struct NameLookup;
struct LevelCurves;

// The badge of one level curve: its picture (loaded by the card from the curve's label) and the
// curve's name.
struct PerkBadge : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PerkBadge);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, image);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, labelText);
    VANTIX_FIELD(StringRef, curveId, Vantix::kFieldNotSerialized);

    void SetCurveId(StringRef id) { curveId = id; }
    StringRef GetCurveId() const { return curveId; }
    // The curve's localised name, or nothing for a curve the tables lack.
    void ShowLabel();
};

// One card of a cabbie: its picture and its level. The level-up animation shows one per card
// the level takes.
struct CabbieTile : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbieTile);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, levelText);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);

    static constexpr const char* kLevelKey = "cabbie.card.level";
    static constexpr const char* kValueToken = "{value}";

    void ShowCabbie(StringRef id);
    // The whole tile at full opacity (a tile may be faded by the animation that dealt it).
    void ShowFull();
    void RefreshLevel();
    StringRef GetCabbieId() const { return cabbieId; }
};

struct CabbieCardView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CabbieCardView);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, rarityText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, levelText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, valueText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, valueIncreaseText); // enabled only while a level-up is possible
    VANTIX_FIELD(Ref<TextKit::KitUiText>, costLabelText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, costText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, cardsText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, frontPortrait);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, backPortrait);
    VANTIX_FIELD(Ref<PerkBadge>, perkBadge); // the first perk of the cabbie's level curves
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cardsMissingObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, cardsReadyObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, maxLevelObject);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<CabbieTile>>, cardTiles); // dealt by the level-up animation
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, previousButton);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, nextButton);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, cashHintGroup);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, cardsHintGroup);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, upgradeButton);
    VANTIX_FIELD(Ref<FillBar>, cardsBar);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, placeholderSprite); // both portraits while they load
    VANTIX_FIELD(Ref<TextKit::KitUiText>, descriptionText);
    VANTIX_FIELD(ZavelEngine::Color, cannotAffordColor) = ZavelEngine::Color(1, 0, 0, 1);
    VANTIX_FIELD(ZavelEngine::Color, noCardsLabelColor) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(ZavelEngine::Color, noCardsCostColor) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(Ref<AmountDisplay>, amountDisplay); // shows the price when the cash is short
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);

    VANTIX_FIELD(Ref<CabbieHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieFacade>, cabbies, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<CabbieDefinition>, definition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, upgradable, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Ref<NameLookup>, nameLookup, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<LevelCurves>, levelCurves, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, previousId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, nextId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Color, startCostColor, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Color, startCostLabelColor, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, busy, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, lastLevel, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(float, lastValue, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(int64_t, lastCardCount, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int64_t, lastCardsRequired, Vantix::kFieldNotSerialized) = -1;
    // The upgrade button's own sprite and state sprites, taken at start: a button without cards
    // enough shows the disabled one in every state.
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, buttonSprite, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, pressedSprite, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, highlightedSprite, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, disabledSprite, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, frontPortraitHome, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(StringRef, cabbieId, Vantix::kFieldNotSerialized);

    static constexpr const char* kCabbieVariable = KitNames::kCardCabbieVariable;
    static constexpr const char* kBrowsingVariable = KitNames::kCardBrowsingVariable;
    static constexpr const char* kIncreaseKey = "cabbie.card.increase";
    static constexpr const char* kValueKey = "cabbie.card.value";
    static constexpr const char* kPriceKey = "cabbie.card.price";
    static constexpr const char* kCardsKey = "scratch.cards.progress"; // shared with the scratch cards
    static constexpr const char* kLevelKey = "cabbie.card.level";
    static constexpr const char* kValueToken = "{value}";
    static constexpr const char* kHaveToken = "{have}";
    static constexpr const char* kNeedToken = "{need}";
    static constexpr const char* kDescriptionSuffix = ".description";
    static constexpr const char* kLevelUpTrigger = KitNames::kCardLevelUpTrigger;
    static constexpr const char* kBrowseTrigger = KitNames::kCardBrowseTrigger;
    static constexpr const char* kCloseTrigger = KitNames::kCardCloseTrigger;
    static constexpr const char* kLevelUpMessage = "OnCabbieLevelUp";
    static constexpr const char* kLevelUpSoundA = "cabbie_level_up";
    static constexpr const char* kLevelUpSoundB = "cabbie_level_up_cheer";
    static constexpr const char* kRefusedSound = "button_denied";
    static constexpr const char* kLostCardError = "The cabbie card went away before its portrait arrived";

    void Start();
    void ShowCabbie(StringRef id);
    void Refresh();
    // The level-up has played: the level-up animation's end event, or the level-up itself when
    // no animator plays it.
    void OnStateChanged();
    // A card hidden mid level-up would wait for an end event that never comes.
    void OnDisable() { busy = false; }
    void OnCloseTap();
    // The portraits' loads; a card gone meanwhile only logs.
    void OnBackPortraitLoaded(Ref<ZavelEngine::UI::Image> image);
    void OnFrontPortraitLoaded(Ref<ZavelEngine::UI::Image> image);
    void FindNeighbours();
    void OnUpgradeTap();
    void OnPreviousTap();
    void OnNextTap();
    StringRef GetCabbieId() const { return cabbieId; }
    void SetCabbieId(StringRef id) { cabbieId = id; }

private:
    void ShowRarity();
    void ShowCards();
    void RefreshUpgradeState();
    void ShowValues();
    void ShowValue();
    void ShowLevel();
    void HideBadge();
    void ShowBadge();
    void ShowPortraits();
    void ShowButtonSprites(bool ready);
    int64_t CardsNeeded();
    // The services the card reads, taken once (a host may show a cabbie before Start).
    void CacheServices();
};
} // namespace Game
