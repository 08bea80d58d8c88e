// What the popup screen shows: the game fills a request and hands it over through a flow
// variable, then fires the popup's trigger. The screen calls the image set-up with its image
// and the confirm action when the player confirms.
#pragma once

#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

// Fills a popup's picture; multicast, earlier subscribers run first.
using PopupImageSetter = Vantix::DelegateRef<void(Ref<ZavelEngine::UI::Image>)>;

struct PopupRequest : System::Object
{
    VANTIX_OBJECT(PopupRequest);
    VANTIX_FIELD(StringRef, title);
    VANTIX_FIELD(StringRef, message);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, confirmAction);
    VANTIX_FIELD(StringRef, confirmCaption);
    VANTIX_FIELD(bool, showCancel) = false;
    VANTIX_FIELD(PopupImageSetter, imageSetup);
    VANTIX_FIELD(StringRef, featuredCabbieId); // written by the image set-up
    // The two-button popup's second button; empty captions keep the prefab's.
    VANTIX_FIELD(Vantix::DelegateRef<void()>, secondAction);
    VANTIX_FIELD(StringRef, secondCaption);
    // The caller closes the popup through the flow itself.
    VANTIX_FIELD(bool, hideButtons) = false;

    static constexpr const char* kVariable = "popupRequest";
};
} // namespace Game
