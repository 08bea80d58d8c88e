// A three-text dialog (title, body, button label) that takes what it shows from flow variables,
// with ready-made presets that other code opens with one call: two fixed messages, a message
// naming a location, and a random tip from a numbered family of keys.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"

namespace Game
{
struct MessageDialog : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(MessageDialog);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, titleText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, bodyText);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Text>, buttonText);

    // Already localised texts.
    static constexpr const char* kTitleVariable = "dialogTitle";
    static constexpr const char* kBodyVariable = "dialogBody";
    static constexpr const char* kButtonVariable = "dialogButton";
    static constexpr const char* kOpenTrigger = "openDialog";
    static constexpr const char* kCloseTrigger = "closeDialog"; // the dialog's button
    static constexpr const char* kTipTitleKey = "dialog.tip.title";
    static constexpr const char* kTipBodyPrefix = "dialog.tip.body";
    static constexpr const char* kTipButtonKey = "dialog.tip.button";
    static constexpr const char* kFixedATitleKey = "dialog.noad.title";
    static constexpr const char* kFixedABodyKey = "dialog.noad.body";
    static constexpr const char* kFixedAButtonKey = "dialog.noad.button";
    // The settings' social row shows this one when the player signs out.
    static constexpr const char* kFixedCTitleKey = "dialog.signedout.title";
    static constexpr const char* kFixedCBodyKey = "dialog.signedout.body";
    static constexpr const char* kFixedCButtonKey = "dialog.signedout.button";
    static constexpr const char* kLocationTitleKey = "dialog.location.title";
    static constexpr const char* kLocationBodyKey = "dialog.location.body";
    static constexpr const char* kLocationButtonKey = "dialog.location.button";
    static constexpr const char* kLocationTrigger = "openLocationDialog";
    static constexpr const char* kFixedCTrigger = "openSignedInDialog";
    static constexpr const char* kLocationToken = "{location}";
    static constexpr const char* kTipSound = "button";
    static constexpr const char* kKeySeparator = "_";

    // Each opening takes the three variables once (the dialog shown again keeps its texts).
    void OnEnable() { if (HasOpening()) Fill(); }
    void Fill();
    static bool HasOpening();

    static void ShowFixedA();
    static void ShowFixedC();
    static void ShowLocationMessage();
    static void ShowRandomTip();
    // The first missing number n of prefix + separator + n; a pick is uniform over 1 .. n-1.
    static int32_t CountNumberedKeys(Vantix::StringRef prefix);
};
} // namespace Game
