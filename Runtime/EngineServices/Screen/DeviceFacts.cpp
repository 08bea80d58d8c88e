/*
 * Keeps a single changeable set of facts, built from the device profile at the first request and
 * overwritten in place by a reset, so references handed out earlier stay valid.
 */
#include "Runtime/EngineServices/Screen/DeviceFacts.h"

#include <cstdlib>

#include "Platform/UIKit/DeviceProfile.h"

namespace
{
DeviceFacts FromProfile()
{
    const DeviceProfile& profile = GetDeviceProfile();
    DeviceFacts facts;
    facts.screenDpi = profile.dpi;
    facts.modelIdentifier = profile.modelIdentifier;
    // "10.3.3": major and minor; anything unreadable keeps the defaults.
    const char* version = profile.systemVersion;
    char* end = nullptr;
    long major = strtol(version, &end, 10);
    if (end != version)
    {
        facts.osMajor = int(major);
        // strtol stops at the dot, so "10.3.3" gives 10, then 3; "11" has no dot and gets minor 0.
        facts.osMinor = *end == '.' ? int(strtol(end + 1, nullptr, 10)) : 0;
    }
    return facts;
}

DeviceFacts& Facts()
{
    static DeviceFacts s_Facts = FromProfile();
    return s_Facts;
}
}

DeviceFacts& GetDeviceFacts() { return Facts(); }

// Also clears the rotation callback, which FromProfile leaves null.
void ResetDeviceFacts() { Facts() = FromProfile(); }
