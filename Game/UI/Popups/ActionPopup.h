// A generic one-button popup: the opener stores a request (title, body, caption, the button's
// action, an optional picture) in a flow variable and fires the popup's trigger. The game's
// start-up notices (save refused, save error, low-memory device) come through it.
#pragma once

#include "Game/Flow/PopupRequest.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"

namespace Game
{
struct ActionPopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ActionPopup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, titleText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, bodyText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Button>, button);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, captionText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, picture);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, action, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::StringRef, pictureId, Vantix::kFieldNotSerialized);

    static constexpr const char* kRequestVariable = PopupRequest::kVariable;
    static constexpr const char* kOpenTrigger = "openActionPopup";
    static constexpr const char* kCloseTrigger = "closeActionPopup";
    static constexpr const char* kNoRequestContext = "ActionPopup";
    static constexpr const char* kNoRequestText = "opened without a request";

    // Hands the request over and opens the popup.
    static void Open(Vantix::Ref<PopupRequest> request);
    void Start();
    void OnButton();
    // Shared with the two-button popup. The request, or null after an error line naming `context`.
    static Vantix::Ref<PopupRequest> ReadRequest(const char* context);
    // Title, body and picture from the request; returns the portrait id to release on destroy.
    static Vantix::StringRef ShowTexts(Vantix::Ref<PopupRequest> request, Vantix::Ref<ZavelEngine::UI::Text> title,
                                       Vantix::Ref<ZavelEngine::UI::Text> body, Vantix::Ref<ZavelEngine::UI::Image> image);
    static void WireButton(Vantix::Ref<ZavelEngine::UI::Button> target, Vantix::Ref<ZavelEngine::UI::Text> caption,
                           Vantix::StringRef captionText, bool hide, Vantix::DelegateRef<void()> handler);
    void OnDestroy();
};
} // namespace Game
