// Secondary platform services (a cloud copy of the save and a second achievements service),
// which this system does not have: every query answers "unavailable" at once, so callers never
// wait for an answer that cannot come.
#pragma once

#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixString.h"
#include "Platform/Vantix/VantixTime.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

// (context, success, unavailable)
using AchievementResultCallback = System::Delegate<void(Ref<System::Object>, bool, bool)>;
// (context, success, unavailable)
using ObjectResultCallback = System::Delegate<void(Ref<System::Object>, bool, bool)>;
// (success, unavailable, payload)
using PayloadResultCallback = System::Delegate<void(bool, bool, Ref<System::Object>)>;
// (success, unavailable, time)
using DateTimeResultCallback = System::Delegate<void(bool, bool, Vantix::DateTime)>;

struct PlatformServices : System::Object
{
    VANTIX_OBJECT(PlatformServices);
    PlatformServices();
    bool IsAvailable() const { return false; }
    void Start() {}
    void OnStateLoaded() {}
    // A null or empty path unchanged, otherwise its file name.
    static StringRef ResolvePath(StringRef path);
    // Answers at once: not reported, service unavailable.
    static void ReportAchievement(StringRef achievementId, Ref<System::Object> context,
                                  Vantix::DelegateRef<void(Ref<System::Object>, bool, bool)> callback);
    // The social platform's local user is signed in; false without a social platform.
    static bool IsSignedIn();
    // The cloud copy of the save: each answers at once, not done, service unavailable, no payload.
    static void SaveCloudCopy(Vantix::DelegateRef<void(Ref<System::Object>, bool, bool)> callback);
    static void LoadCloudCopy(Vantix::DelegateRef<void(bool, bool, Ref<System::Object>)> callback);
    static void QueryCloudCopyTime(Vantix::DelegateRef<void(bool, bool, Vantix::DateTime)> callback);
};
} // namespace Game
