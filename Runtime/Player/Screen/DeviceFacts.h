// What the player needs to know about the device it runs on (screen density, system version,
// hardware model) and the few device switches it owns (the idle timer). A settable source with
// the phone default; the platform layer fills it from its device profile at start-up, tests set
// it directly. Main thread only.
#pragma once

#include <string>

struct DeviceFacts
{
    float screenDpi = 326.0f;
    int osMajor = 9;
    int osMinor = 3;
    std::string modelIdentifier = "iPhone8,1";
    // The system idle timer (screen dimming); the sleep timeout of the screen manager drives it.
    bool idleTimerDisabled = false;
    // Asks the platform to re-evaluate the interface orientation after the allowed set changed;
    // null while no platform window exists.
    void (*attemptRotationToDeviceOrientation)() = nullptr;

    bool OSAtLeast(int major, int minor) const { return osMajor > major || (osMajor == major && osMinor >= minor); }
};

DeviceFacts& GetDeviceFacts();
// Back to the phone default.
void ResetDeviceFacts();
