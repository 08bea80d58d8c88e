/*
 * Runs the Game Center login and turns its answer into the flags that the rest of the game reads.
 * Authenticate and SignIn share loginRunning, so one request is open at a time, and both end in
 * OnAuthenticated, or in their catch block when asking throws. signInAsked marks the open login as
 * the player's, while startLoginDropped marks an answer to be ignored. ReportProgress depends on
 * loggedIn alone to decide whether the platform is asked. The crash report starter shares none of
 * this state.
 */
#include "Game/Services/SocialPlatformService.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"
#include "Platform/Services/CrashReporter.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
void Social(const std::string& text) { GameLog::Write(static_cast<int32_t>(LogCategory::Social), Vantix::Str(text.c_str())); }
using ZavelEngine::SocialPlatforms::GameCenter::GameCenterPlatform;
} // namespace

SocialPlatformService::SocialPlatformService() { Singleton<SocialPlatformService>::Construct(this); }

void SocialPlatformService::Authenticate()
{
    startLoginDropped = false; // asked again: whatever answers counts
    if (loginRunning || loggedIn)
        return;
    // When the platform already has an authenticated user, its session is adopted directly: no
    // request is made and OnAuthenticated does not run.
    if (GameCenterPlatform::GetLocalUser()->authenticated)
    {
        loggedIn = true;
        return;
    }
    // Set before asking: if the answer came back inside the call, setting it afterwards would
    // overwrite the false from OnAuthenticated and block every later login.
    loginRunning = true;
    Social("Logging in to the social platform");
    try
    {
        Ref<SocialPlatformService> self(this);
        GameCenterPlatform::Authenticate(System::Delegate<void(bool)>::From([self](bool ok) { self->OnAuthenticated(ok); }));
    }
    catch (const Vantix::ManagedException& e)
    {
        loginRunning = false; // a later sign-in may try again
        GameLog::Error(Vantix::Str(("Social login failed: " + e.Message()).c_str()));
    }
}

void SocialPlatformService::SignIn()
{
    signInFailed = false;
    // Set before the running check, so a start login already under way becomes the player's:
    // KeepSignedOut no longer drops it, and its refusal shows as a failed sign-in.
    signInAsked = true;
    startLoginDropped = false;
    if (loginRunning) // the start's login answers for both
        return;
    loginRunning = true;
    Social("Signing in to the social platform");
    try
    {
        Ref<SocialPlatformService> self(this);
        GameCenterPlatform::Authenticate(System::Delegate<void(bool)>::From([self](bool ok) { self->OnAuthenticated(ok); }));
    }
    catch (const Vantix::ManagedException& e)
    {
        // Leaves these three flags as a refused sign-in would, so the next try is not held back by
        // loginRunning. loggedIn keeps its value.
        loginRunning = signInAsked = false;
        signInFailed = true;
        GameLog::Error(Vantix::Str(("Social sign-in failed: " + e.Message()).c_str()));
    }
}

void SocialPlatformService::SignOut()
{
    // A login still running is not touched here, as loggedIn is not set yet; dropping its answer
    // is KeepSignedOut's part.
    if (!loggedIn)
        return;
    loggedIn = false;
    signInFailed = false;
    Social("Signed out: the game no longer uses the social platform");
    GameCenterPlatform::ShowDefaultAchievementCompletionBanner(false);
}

void SocialPlatformService::KeepSignedOut()
{
    // A login the player has asked for is left alone, since that request is newer than the saved
    // choice.
    if (loggedIn)
        SignOut();
    else if (loginRunning && !signInAsked)
        startLoginDropped = true;
}

void SocialPlatformService::OnAuthenticated(bool success)
{
    // For example, KeepSignedOut during the start's login sets the drop flag; a later success then
    // clears both flags here and loggedIn stays false, with no banner. Had the player called
    // SignIn in between, the flag would be cleared and the answer would count.
    if (startLoginDropped && !signInAsked)
    {
        startLoginDropped = loginRunning = false;
        Social("The start's login answered; the player signed out, so the game stays signed out");
        return;
    }
    startLoginDropped = false;
    loggedIn = success;
    // Has to read signInAsked before it is cleared below. A refused sign-in gives true; a refused
    // start login gives false, so the player is not shown a failure for something they did not ask
    // for.
    signInFailed = signInAsked && !success;
    signInAsked = false;
    if (success)
    {
        auto user = GameCenterPlatform::GetLocalUser();
        Social("Logged in; name " + user->userName->ToUTF8() + ", id " + user->id->ToUTF8() + ", underage " + (user->underage ? "yes" : "no"));
        GameCenterPlatform::ShowDefaultAchievementCompletionBanner(true);
    }
    else
        Social("The social login failed");
    loginRunning = false;
}

void SocialPlatformService::ReportProgress(StringRef achievementId, Ref<System::Object> context, AchievementResult callback, double progress)
{
    if (!loggedIn)
    {
        Social("Not logged in; achievement " + (achievementId.Get() != nullptr ? achievementId->ToUTF8() : std::string()) + " not reported");
        // Answered within the call, with `unavailable` false: the caller sees a report that did
        // not succeed, not a platform that is absent.
        if (callback.Get() != nullptr)
            callback->Invoke(context, false, false);
        return;
    }
    try
    {
        GameCenterPlatform::ReportProgress(achievementId, progress,
                                           System::Delegate<void(bool)>::From([achievementId, context, callback](bool ok) {
                                               if (!ok)
                                                   Social("The platform refused achievement " + achievementId->ToUTF8());
                                               if (callback.Get() != nullptr)
                                                   callback->Invoke(context, ok, false);
                                           }));
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Error(Vantix::Str(("Achievement report failed: " + e.Message()).c_str()));
    }
}

CrashReportStarter::CrashReportStarter()
{
    Singleton<CrashReportStarter>::Construct(this);
    started = true;
    // Start() runs while the log text is being chosen, so this statement starts the reporter as
    // well as logging it; removing the log line would remove the start. `started` is set whatever
    // Start() returns.
    GameLog::Write(static_cast<int32_t>(LogCategory::StartUp),
                   Vantix::Str(CrashReporter::Start() ? "Crash reporting: a crash's report goes to standard error"
                                                      : "Crash reporting: left to the sanitizer this build runs under"));
}

void CrashReportStarter::Test()
{
    ++tests;
    CrashReporter::WriteTestReport();
    GameLog::Info(Vantix::Str("Crash reporting test: a test report went to standard error"));
}
} // namespace Game

VANTIX_DEFINE(Game::SocialPlatformService, System::Object, "Assembly-CSharp.dll", "Game", "SocialPlatformService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CrashReportStarter, System::Object, "Assembly-CSharp.dll", "Game", "CrashReportStarter", Vantix::kTypePublic) {}
