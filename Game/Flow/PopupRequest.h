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

struct PopupRequest : System::Object
{
    VANTIX_OBJECT(PopupRequest);
    VANTIX_FIELD(StringRef, title);
    VANTIX_FIELD(StringRef, message);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, confirmAction);
    VANTIX_FIELD(StringRef, confirmCaption);
    VANTIX_FIELD(bool, showCancel) = false;
    VANTIX_FIELD(Vantix::DelegateRef<void(Ref<ZavelEngine::UI::Image>)>, imageSetup);
    VANTIX_FIELD(StringRef, featuredCabbieId); // written by the image set-up

    static constexpr const char* kVariable = "popupRequest";
};
} // namespace Game
