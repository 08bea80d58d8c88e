// One row of the catalogue list (places the player can discover and travel to): the entry's name
// and two group pictures, its unlock price, its discovery when paid for, and travel on a tap.
#pragma once

#include "Game/UI/Screens/ListItem.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h" // its fields' class is registered with them
#include "Platform/Vantix/VantixBigInteger.h"

namespace ZavelEngine
{
struct CanvasGroup;
struct Sprite;
namespace UI
{
inline namespace Drawing { struct Image; }
} // namespace UI
} // namespace ZavelEngine
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
struct DefinitionIndex;
struct DiscoveryFacade;

struct CatalogueEntryView : ListItem
{
    VANTIX_OBJECT(CatalogueEntryView);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<DefinitionIndex>, definitions, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DiscoveryFacade>, discoveries, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::BigInteger, price, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, secondImage);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, firstImage);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, placeholderSprite);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    VANTIX_FIELD(Ref<ZavelEngine::Object>, linkedObject);
    // The row's buttons, wired at start: travel (the row itself) and unlock.
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, rowButton);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Button>, unlockButton);

    static constexpr const char* kNameToken = "{name}";
    static constexpr const char* kNameKey = "catalogue.entry.name";
    static constexpr const char* kCurrentTrigger = "openCurrentLocation";
    static constexpr const char* kCurrentMessage = "OnCurrentLocationTapped";
    static constexpr const char* kTravelSound = "travel_tap";
    static constexpr const char* kCurrentSound = "button_tap";

    void Awake() { EnsureCanvasGroup(); }
    void Start();
    void EnsureCanvasGroup();
    // Binds the catalogue id and fills the row; the first argument is not used.
    void SetupEntry(StringRef ignored, StringRef catalogueId);
    void DestroyIfEmpty();
    void SetShown(bool visible);
    // Pays the price and records the discovery; nothing when the cash is short.
    void TryUnlock();
    void OnTap();
    bool IsDiscovered();
    Ref<ZavelEngine::Object> GetLinkedObject() const { return linkedObject; }

    // The list base's protocol: a list binds the row by its item id.
    VANTIX_OVERRIDE(void, Setup, (StringRef itemId, StringRef parentId, ZavelEngine::Color tint)) { SetupEntry(parentId, itemId); }
    VANTIX_OVERRIDE(void, SetVisible, (bool visible, bool force)) { SetShown(visible); }
    VANTIX_OVERRIDE(void, Resume, ()) {}
    VANTIX_OVERRIDE(void, Refresh, ()) {}
    VANTIX_OVERRIDE(bool, IsComplete, ()) { return true; }
    VANTIX_OVERRIDE(Ref<ScrollToItem>, GetScrollTarget, ()) { return nullptr; }
};
} // namespace Game
