// The header row of one location in the district list: the location's localised name on a strip
// in the location's colour, and a shade over it until the player has discovered the location. The
// list culls it like a card and may scroll to it (the current location, once every district is
// owned). Main thread only.
#pragma once

#include "Game/UI/Screens/ListItem.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
struct LocationListRow : ListItem
{
    VANTIX_OBJECT(LocationListRow);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Graphic>, strip); // takes the location's colour
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, undiscoveredShade);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, scrollTarget);
    VANTIX_FIELD(bool, shown, Vantix::kFieldNotSerialized) = true;

    // The first id is not used: a row stands for its location, the second id.
    VANTIX_OVERRIDE(void, Setup, (StringRef itemId, StringRef parentId, ZavelEngine::Color tint));
    VANTIX_OVERRIDE(void, SetVisible, (bool visible, bool force));
    VANTIX_OVERRIDE(void, Resume, ()) { Refresh(); }
    VANTIX_OVERRIDE(void, Refresh, ());
    // The location is discovered.
    VANTIX_OVERRIDE(bool, IsComplete, ());
    VANTIX_OVERRIDE(Ref<ScrollToItem>, GetScrollTarget, ());
};
} // namespace Game
