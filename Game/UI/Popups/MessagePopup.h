// The story and notice popup: a title, a body that types itself out, and the portrait and name of
// the cabbie who tells it (or a narrator panel). Code anywhere opens it through Show, which hands
// the texts over in flow variables and fires the open trigger; the popup takes the variables in
// its next refresh, so each opening is shown once. Messages that arrive while it is up wait in
// the popup queue and are shown in place by the continue button.
#pragma once

#include "Game/UI/Popups/PopupNames.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"

namespace Game
{
struct MessagePopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MessagePopup);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, titleText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, bodyText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, nameText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, portrait);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Component>, narratorPanel);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, narratorObject);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Sprite>, placeholderSprite);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Animator>, animator);
    // The body's typewriter (a UiTypewriterText; kept by its base so this header stays light).
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CodeBehaviour>, typewriter);
    VANTIX_FIELD(Vantix::StringRef, cabbieId);
    // The continue button works only while set; a skipped intro clears it until the intro's end.
    VANTIX_FIELD(bool, ready) = true;
    VANTIX_FIELD(bool, refreshPending) = false;

    // The game world opens the popup with the same names, its three values in Show's order.
    static constexpr const char* kOpenCondition = "messagePopupOpen";
    static constexpr const char* kOpenTrigger = "OpenMessagePopup";
    static constexpr const char* kCloseTrigger = "closeMessage";
    static constexpr const char* kTitleVariable = "messagePopupTitle";
    static constexpr const char* kCabbieVariable = "messagePopupText";
    static constexpr const char* kBodyVariable = "messagePopupValue";
    static constexpr const char* kSkipIntroVariable = "messageSkipIntro";
    // The mark the world sets beside some of its notices.
    static constexpr const char* kFlagVariable = "messagePopupFlag";
    static constexpr const char* kSkipAnimatorTrigger = PopupNames::kMessageSkipTrigger;
    static constexpr const char* kNarratorNameKey = "message.narrator";
    static constexpr const char* kNoCabbieId = "none";
    static constexpr const char* kDefaultCabbieId = "ann"; // a cabbie of the game's master data
    static constexpr const char* kUnknownCabbieContext = "MessagePopup";
    static constexpr const char* kUnknownCabbiePrefix = "Not a cabbie: ";

    // ---- opening from anywhere ----
    // Title and body are shown as passed: callers localise them.
    static void Show(Vantix::StringRef title, Vantix::StringRef cabbie, Vantix::StringRef body);
    static void ShowWithDefaultCabbie(Vantix::StringRef title, Vantix::StringRef body);
    static void SkipIntroNext();
    static void MarkFlag();
    static bool IsOpen();

    // Each opening (the flow shows the popup's screen) takes its variables once, on the frame
    // after it was enabled.
    void OnEnable() { RequestRefresh(); }
    void Update();
    void Refresh();
    void RequestRefresh() { refreshPending = true; }
    void SkipIntro();
    void SetReady() { ready = true; } // the intro's end event (PopupNames::kMessageReadyEvent)
    void OnContinue();
};
} // namespace Game
