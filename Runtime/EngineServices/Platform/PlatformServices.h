// Services the engine's platform-neutral modules ask of the platform layer: system
// information, the on-screen keyboard for the managed keyboard calls, an MD5 digest and the
// advertising identifier. Main thread.
//
// The graphics-context hooks and device events of the phone player are the OpenGL ES device's
// own here (Runtime/GfxDevice), and the physical memory size is GetSystemMemoryMB there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "<system name> <system version>" of the device profile.
std::string GetOperatingSystemString();
// The architecture of the running process, or "UNKNOWN".
std::string GetProcessorTypeString();
// Not known on this platform: 0.
int GetProcessorFrequency();
// The system-language code of the preferred language (see DeviceInfo.h).
int GetSystemLanguageCode();
// MD5 of the bytes into `out`; true.
bool ComputeMD5(const void* bytes, size_t length, uint8_t out[16]);

struct AdvertisingInfo
{
    std::string identifier;
    bool trackingEnabled = false;
};
bool FillAdvertisingInfo(AdvertisingInfo& info);

// The managed keyboard object's request; it lives as long as the managed keyboard.
struct TouchKeyboardRequest
{
    int keyboardType = 0;
    std::string text;
    bool autocorrection = false, multiline = false, secure = false, alert = false;
    std::string placeholder;
};

// Stores the request, configures the keyboard and defers showing it to the next repaint
// (ShowDeferredTouchKeyboard).
void OpenTouchKeyboard(TouchKeyboardRequest& request, const std::string& text, int keyboardType, bool autocorrection,
                       bool multiline, bool secure, bool alert, const std::string& placeholder);
void DestroyTouchKeyboard(TouchKeyboardRequest& request);
// Shows a keyboard opened since the last repaint; true when it did. The repaint calls it.
bool ShowDeferredTouchKeyboard();
bool IsTouchKeyboardActive();
bool IsTouchKeyboardDone();
bool WasTouchKeyboardCanceled();
void SetTouchKeyboardInputHidden(bool hidden);
std::string GetTouchKeyboardText();
void SetTouchKeyboardText(const std::string& text);
// True shows at once; false hides.
void SetTouchKeyboardActive(bool active);
// The scene loader hides an open keyboard before a scene change.
void HideTouchKeyboard();

void ResetPlatformServicesForTests();
