// Secondary platform services (a cloud copy of the save and a second achievements service),
// which this system does not have: every query answers "unavailable" at once, so callers never
// wait for an answer that cannot come.
#pragma once

#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

// (context, success, unavailable)
using AchievementResultCallback = System::Delegate<void(Ref<System::Object>, bool, bool)>;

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
};
} // namespace Game
