/*
 * Answers system queries by forwarding to the device, keyboard and advertising layers, and delays
 * showing a newly opened keyboard. OpenTouchKeyboard configures the keyboard and marks it pending;
 * ShowDeferredTouchKeyboard later consumes that mark and shows it. The remaining keyboard calls
 * act on the keyboard layer directly, so the pending mark is the one piece of state held here.
 */
#include "Runtime/EngineServices/Platform/PlatformServices.h"

#include <openssl/evp.h>

#include "Platform/Services/AdvertisingIdentifier.h"
#include "Platform/UIKit/DeviceProfile.h"
#include "Platform/UIKit/Keyboard.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"

namespace
{
// True from OpenTouchKeyboard until ShowDeferredTouchKeyboard, HideTouchKeyboard or the test reset
// clears it. It is a flag and not a count, so two opens before one repaint lead to a single show.
bool g_DeferredKeyboard = false;
}

std::string GetOperatingSystemString() { return std::string(GetSystemName()) + " " + GetSystemVersion(); }
std::string GetProcessorTypeString() { return GetProcessorArchitectureName(); }
int GetProcessorFrequency() { return 0; }
int GetSystemLanguageCode() { return GetSystemLanguage(); }

bool ComputeMD5(const void* bytes, size_t length, uint8_t out[16])
{
    unsigned int size = 0;
    EVP_Digest(bytes, length, out, &size, EVP_md5(), nullptr);
    return true;
}

bool FillAdvertisingInfo(AdvertisingInfo& info)
{
    info.identifier = GetAdvertisingIdentifier();
    info.trackingEnabled = IsAdvertisingTrackingEnabled();
    return true;
}

void OpenTouchKeyboard(TouchKeyboardRequest& request, const std::string& text, int keyboardType, bool autocorrection,
                       bool multiline, bool secure, bool alert, const std::string& placeholder)
{
    // The request keeps its own copy of the settings for the managed object; the keyboard layer is
    // given a separate configuration with the same values.
    request.keyboardType = keyboardType;
    request.text = text;
    request.autocorrection = autocorrection;
    request.multiline = multiline;
    request.secure = secure;
    request.alert = alert;
    request.placeholder = placeholder;
    KeyboardConfiguration configuration;
    configuration.keyboardType = keyboardType;
    configuration.text = text;
    configuration.autocorrection = autocorrection;
    configuration.multiline = multiline;
    configuration.secure = secure;
    configuration.alert = alert;
    configuration.placeholder = placeholder;
    KeyboardSetup(configuration);
    g_DeferredKeyboard = true;
}

// Only the text is released here. The request itself stays with its owner, and neither the visible
// keyboard nor the pending flag changes.
void DestroyTouchKeyboard(TouchKeyboardRequest& request) { request.text.clear(); }

bool ShowDeferredTouchKeyboard()
{
    if (!g_DeferredKeyboard)
        return false;
    // Consuming the flag makes one open lead to one show; later repaints return false until the
    // next open.
    g_DeferredKeyboard = false;
    KeyboardShow();
    return true;
}

bool IsTouchKeyboardActive() { return KeyboardIsActive(); }
bool IsTouchKeyboardDone() { return KeyboardIsDone(); }
bool WasTouchKeyboardCanceled() { return KeyboardWasCanceled(); }
void SetTouchKeyboardInputHidden(bool hidden) { KeyboardSetInputHidden(hidden); }
std::string GetTouchKeyboardText() { return KeyboardGetText(); }
void SetTouchKeyboardText(const std::string& text) { KeyboardSetText(text); }

void SetTouchKeyboardActive(bool active)
{
    if (active)
        KeyboardShow();
    else
        KeyboardHide();
}

void HideTouchKeyboard()
{
    // A pending open has to be dropped as well, otherwise the next ShowDeferredTouchKeyboard would
    // bring the keyboard back after this hide.
    g_DeferredKeyboard = false;
    KeyboardHide();
}

void ResetPlatformServicesForTests()
{
    g_DeferredKeyboard = false;
    ResetKeyboardForTests();
}
