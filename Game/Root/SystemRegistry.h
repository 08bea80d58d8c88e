// Creates the game's optional feature components by name from the environment's feature tables
// and runs the paced feature (kind 2) from its per-frame step: a token bucket of up to three
// runs, refilled by activity reports and after a second of rest, spaced at least 0.2 s apart.
#pragma once

#include "Game/MasterData/MasterDataRecords.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
// Feature kinds: the enumerator name is the key in the feature tables and, after the feature
// namespace, the name of the component class.
enum class FeatureKind : int32_t
{
    None = 0,
    Traffic = 1,
    Ambient = 2,
    Weather = 3,
};

struct FeatureComponent : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FeatureComponent);
    VANTIX_FIELD(bool, active) = true;
    VANTIX_FIELD(StringRef, configuration);
    VANTIX_VIRTUAL(void, Run, ()) {}
    // Asked to show a rewarded advertisement: true when one was started. A feature without
    // advertisements just runs.
    VANTIX_VIRTUAL(bool, TryShowRewardedAd, ()) { Run(); return true; }
};

struct SystemRegistry : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SystemRegistry);
    VANTIX_FIELD(int64_t, m_LastRun, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_Tokens, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int64_t, m_NextAllowed, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(StringRef, m_Context, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<FeatureTables>, m_Tables, Vantix::kFieldPrivate);
    VANTIX_FIELD((DictionaryRef<int32_t, Ref<FeatureComponent>>), m_Components, Vantix::kFieldPrivate);

    static constexpr float kRefillIdleSeconds = 1.0f;
    static constexpr float kMinimumDelaySeconds = 0.01f;
    static constexpr float kRunIntervalSeconds = 0.2f;
    static constexpr int32_t kMaxTokens = 3;
    // Turns the registry's debug lines on (environment kinds 0 and 1 only). On by default; the
    // developer console copies it and writes its toggle back. Main thread only.
    static bool& DebugSwitch();
    static constexpr int32_t kPacedKind = 2;
    // The debug line of a paced run that finds no feature component.
    static constexpr const char* kMissingFeatureText = "The paced feature is missing; nothing ran";
    static constexpr const char* kFeatureNamespace = "Game.Features";

    SystemRegistry();

    void Initialize(Ref<FeatureTables> tables);
    Ref<FeatureComponent> GetOrCreateFeatureComponent(int32_t kind);
    Ref<FeatureComponent> GetComponent(int32_t kind);
    static bool IsFeatureComponentActive();
    void RegisterActivity(bool delayNext);
    void AddToken();
    void ResetFeatureComponents(StringRef context);
    // Destroys the paced feature's component and adds one of the named class in its place (none
    // when no feature class has that name).
    void ReplaceFeatureComponent(StringRef implementation);
    // The paced feature's component, when it is alive and active: runs it and counts an activity.
    // False (with an information line) otherwise.
    bool ShowFeatureComponent();
    void Update();
    int32_t GetTokens() const { return m_Tokens; }
    static void DebugLog(StringRef message);
    static void DebugLogWithContext(StringRef message, StringRef context);

    // The ad network's mediation parameters: two sets, each made with its network's fixed entry
    // and then given the stored user id, in this order.
    static constexpr const char* kMediationNetworkKey = "network";
    static constexpr const char* kMediationNetworks[2] = {"zavel-ads", "zavel-video"};
    static constexpr const char* kMediationUserKeys[2] = {"user_id", "customer_id"};
    static Vantix::ListRef<Vantix::DictionaryRef<StringRef, StringRef>> DefaultEntries();
};

// The paced feature of this build, which is also its advertisement system: counts its runs and
// plays rewarded videos. No ad network exists here, so a video it is asked to show plays for a
// fixed time of real time (game pauses do not stop it) and then reports what a network reports
// for a video watched to its end: the rewarded callback, then the closed one, both broadcast to
// the game's receivers with true.
struct AmbientFeature : FeatureComponent
{
    VANTIX_OBJECT(AmbientFeature);
    VANTIX_FIELD(int32_t, runs) = 0;
    VANTIX_FIELD(float, videoSeconds) = 0.5f;
    VANTIX_FIELD(bool, playing, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, playedSeconds, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(int32_t, videosShown, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, videosFinished, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kRewardedMessage = "OnRewardedAdRewarded";
    static constexpr const char* kClosedMessage = "OnRewardedAdClosed";

    VANTIX_OVERRIDE(void, Run, ()) { ++runs; }
    // Starts a video unless one is playing.
    VANTIX_OVERRIDE(bool, TryShowRewardedAd, ());
    void Update();
    void Step(float dt);
    bool IsPlaying() const { return playing; }
};
} // namespace Game

VANTIX_ENUM(Game::FeatureKind, "Assembly-CSharp.dll", "Game", "FeatureKind", None, Traffic, Ambient, Weather);
