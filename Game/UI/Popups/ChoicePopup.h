// A generic two-button popup: the same request as the one-button popup, with a second action
// and caption. The opener stores the request in the flow variable and fires the popup's trigger.
#pragma once

#include "Game/Flow/PopupRequest.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

namespace Game
{
struct ChoicePopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ChoicePopup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, titleText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, bodyText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Button>, firstButton);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Button>, secondButton);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, firstCaptionText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, secondCaptionText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, picture);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, firstAction, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::DelegateRef<void()>, secondAction, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Vantix::StringRef, pictureId, Vantix::kFieldNotSerialized);

    static constexpr const char* kNoRequestContext = "ChoicePopup";
    static constexpr const char* kOpenTrigger = "openChoicePopup";
    static constexpr const char* kCloseTrigger = "closeChoicePopup";

    // Hands the request over (the one-button popup's variable) and opens the popup.
    static void Open(Vantix::Ref<PopupRequest> request);
    void Start();
    void OnFirstButton();
    void OnSecondButton();
    void OnDestroy();
};
} // namespace Game
