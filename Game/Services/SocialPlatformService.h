// The game's link to the social platform: one login at start, the platform's banner for
// completed achievements once logged in, and progress reports that always answer their caller,
// also when the player is not logged in. Lines go to the social log category.
#pragma once

#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

// (context, success, unavailable)
using AchievementResult = Vantix::DelegateRef<void(Ref<System::Object>, bool, bool)>;

struct SocialPlatformService : System::Object
{
    VANTIX_OBJECT(SocialPlatformService);
    VANTIX_FIELD(bool, loginRunning) = false;
    VANTIX_FIELD(bool, loggedIn) = false;
    // The last sign-in the player asked for was refused by the platform (cleared by the next try).
    VANTIX_FIELD(bool, signInFailed) = false;
    VANTIX_FIELD(bool, signInAsked) = false; // the running login is the player's (its failure shows)
    VANTIX_FIELD(bool, startLoginDropped) = false; // the start's login answers into a signed-out game

    SocialPlatformService();
    void Authenticate();
    void OnAuthenticated(bool success);
    void ReportProgress(StringRef achievementId, Ref<System::Object> context, AchievementResult callback, double progress);
    bool IsAuthenticated() const { return loggedIn; }
    bool HasSignInFailed() const { return signInFailed; }
    // The settings row's switch. Signing in always asks the platform, whose answer (later, through
    // OnAuthenticated) is what the row shows. Signing out stops the game's use of the platform:
    // nothing is reported and no banner shows until the player signs in again; the platform's own
    // session stays, as its framework offers applications no sign-out.
    void SignIn();
    void SignOut();
    // The saved choice of a player who signed out, applied once the save is read: the start's
    // login (begun before the save was known) leaves the game signed out.
    void KeepSignedOut();
};

// Starts the crash reporter when the game starts. This system has no crash-reporting kit: the
// start is recorded and logged, and nothing is sent anywhere.
struct CrashReportStarter : System::Object
{
    VANTIX_OBJECT(CrashReportStarter);
    VANTIX_FIELD(bool, started) = false;
    VANTIX_FIELD(int32_t, tests) = 0;
    CrashReportStarter();
    // The reporter's test report: counted, written to standard error and logged.
    void Test();
};
} // namespace Game
