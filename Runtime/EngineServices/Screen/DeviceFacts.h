// What the screen and touch code need to know about the device it runs on (screen density,
// system version, hardware model), taken from the platform's device profile (the "-device"
// option, phone by default) on first use; tests change it directly. Main thread only.
#pragma once

#include <string>

struct DeviceFacts
{
    float screenDpi = 326.0f;
    int osMajor = 9;
    int osMinor = 3;
    std::string modelIdentifier = "iPhone8,1";
    // Asks the platform to re-evaluate the interface orientation after the allowed set changed;
    // null while no platform window exists.
    void (*attemptRotationToDeviceOrientation)() = nullptr;

    bool OSAtLeast(int major, int minor) const { return osMajor > major || (osMajor == major && osMinor >= minor); }
};

DeviceFacts& GetDeviceFacts();
// Back to the device profile's facts.
void ResetDeviceFacts();
