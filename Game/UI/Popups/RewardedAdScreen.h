// The screen between a request to watch an advertisement for a reward and the reward: it waits
// until the rewarded-advertisement system can show one, starts it, and leaves through one of four
// outcomes, each a flow trigger and a message the requesting screen answers. With no
// advertisement in time it leaves as if one was watched.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"

namespace Game
{
struct RewardedAdScreen : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(RewardedAdScreen);
    VANTIX_FIELD(bool, adStarted, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::CanvasGroup>, canvasGroup);
    // The art shows one picture of the master data's art names, picked at each reset and loaded
    // by name; the panel (the canvas group) fades in once it has loaded.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::UI::Image>, artImage);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, root);
    // The line shown while the screen looks for a video; the root takes its place once one plays.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, waitingObject);
    VANTIX_FIELD(float, waitTimer, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Vantix::StringRef, artName, Vantix::kFieldNotSerialized); // the art shown
    VANTIX_FIELD(bool, resetPending, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, inProgress, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, watched, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, delayTimer, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kOpenTrigger = "openRewardedAd";
    static constexpr const char* kSourceVariable = "adSource";
    static constexpr const char* kDefaultSource = "unknown";
    static constexpr const char* kAnalyticsEvent = "rewarded_ad";
    static constexpr const char* kSourceParameter = "source";
    static constexpr const char* kOutcomeParameter = "outcome";
    static constexpr const char* kStartedMessage = "OnRewardedAdStarted";
    // While it holds no advertisement is started.
    static constexpr const char* kExclusionCondition = "adsExcluded";
    // The outcomes: flow trigger and message of each. The timed-out outcome leaves as watched.
    static constexpr const char* kWatchedTrigger = "adWatched";
    static constexpr const char* kWatchedMessage = "OnAdWatched";
    static constexpr const char* kNotWatchedTrigger = "adNotWatched";
    static constexpr const char* kNotWatchedMessage = "OnAdNotWatched";
    static constexpr const char* kFirstButtonTrigger = "adFirstButton";
    static constexpr const char* kFirstButtonMessage = "OnAdFirstButton";
    static constexpr const char* kSecondButtonTrigger = "adSecondButton";
    static constexpr const char* kSecondButtonMessage = "OnAdSecondButton";
    static constexpr const char* kOutcomeTimedOut = "no_ad";
    static constexpr const char* kOutcomeNotWatched = "not_watched";
    static constexpr const char* kOutcomeFirstButton = "first_button";
    static constexpr const char* kOutcomeSecondButton = "second_button";

    static void OpenAdScreen(Vantix::StringRef source);

    void Start();
    void OnEnable();
    // The art goes transparent and is let go, and what nothing uses any more may be freed while
    // the screen is away.
    void OnDisable();
    void Update() { Step(ZavelEngine::Time::get_deltaTime()); }
    void Step(float dt);
    void OnFirstButton();
    void OnSecondButton();
    // The advertisement's two callbacks.
    void OnRewardedAdClosed(bool finished) { Callback("Rewarded ad closed: ", finished); }
    void OnRewardedAdRewarded(bool rewarded) { Callback("Rewarded ad rewarded: ", rewarded); }
    void Reset();
    void PickNewArt();
    // The art's load finished: the panel and the picture show.
    void OnArtLoaded(Vantix::Ref<ZavelEngine::UI::Image> image);

private:
    void Callback(const char* text, bool value);
    void Leave(const char* trigger, const char* message);
    void LogOutcome(const char* outcome);
};
} // namespace Game
