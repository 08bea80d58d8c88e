// Rewarded video advertisements. `RewardedVideoAds` is the game's wrapper of the ad network's
// rewarded-video support: eight events the network raises and the load and show requests. No ad
// network exists on this platform: requests are recorded and nothing answers unless something
// raises the events (tests, or a shell with a local stand-in). `RewardedVideoTrigger` is the
// activity trigger that asks for an ad at most once a cooldown, shows the armed one, and keeps
// its state from the events, announcing the outcome on the message bus. Main thread only.
#pragma once

#include "Game/Services/ServerLinks.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
using RewardedVideoEvent = Vantix::DelegateRef<void(StringRef)>;

struct RewardedVideoAds : System::Object
{
    VANTIX_OBJECT(RewardedVideoAds);
    // The network's events, in the order the trigger subscribes to them; the argument is the ad
    // unit id (or the error text of a failed load).
    VANTIX_FIELD(RewardedVideoEvent, LoadFailed);
    VANTIX_FIELD(RewardedVideoEvent, Closed);
    VANTIX_FIELD(RewardedVideoEvent, Expired);
    VANTIX_FIELD(RewardedVideoEvent, Completed);
    VANTIX_FIELD(RewardedVideoEvent, LeftApplication);
    VANTIX_FIELD(RewardedVideoEvent, Started);
    VANTIX_FIELD(RewardedVideoEvent, ShowFailed);
    VANTIX_FIELD(RewardedVideoEvent, Loaded);
    VANTIX_FIELD(Vantix::ListRef<StringRef>, calls); // what the game asked of the network
    VANTIX_FIELD(bool, initialised) = false;

    // The one wrapper (created on first use; static storage, scanned by the collector).
    static Ref<RewardedVideoAds> Get();
    static void ResetForTests();
    void Initialise();
    // `mediation`: the networks' parameter sets (SystemRegistry::DefaultEntries); no keywords and
    // no customer id are sent.
    void Load(StringRef adUnitId, Vantix::ListRef<Vantix::DictionaryRef<StringRef, StringRef>> mediation, double latitude, double longitude);
    void Show(StringRef adUnitId);
    // Raises event `index` (0 to 7, the order above) with the argument.
    void Raise(int32_t index, StringRef argument);
};

struct RewardedVideoTrigger : ActivityTrigger
{
    VANTIX_OBJECT(RewardedVideoTrigger);
    VANTIX_FIELD(bool, unsubscribed) = false;
    VANTIX_FIELD(StringRef, displayName);
    VANTIX_FIELD(bool, loaded) = false;
    VANTIX_FIELD(Vantix::ListRef<Ref<System::Delegate<void(StringRef)>>>, m_Handlers, Vantix::kFieldPrivate);

    static constexpr const char* kFailureMessage = "OnRewardedVideoFailed";
    static constexpr const char* kFinishedMessage = "OnRewardedVideoFinished";
    static constexpr const char* kLoadedMessage = "OnRewardedVideoLoaded";
    static constexpr double kNoLocation = 99999.0;

    void Awake(); // names itself, subscribes its eight handlers and initialises the network
    VANTIX_OVERRIDE(bool, Condition, ()) { Request(); return false; }
    VANTIX_OVERRIDE(void, Fire, ()) { Show(); }
    void Request();
    void Show();
    void OnDestroy() { Unsubscribe(); }
    void Unsubscribe();
    StringRef DisplayName() const { return displayName; }
    static int32_t Kind() { return 2; }
    // The handlers, in subscription order.
    void OnEvent(int32_t index, StringRef argument);

private:
    StringRef AdUnit();
    void Broadcast(const char* message);
    static void Debug(const std::string& text);
};
} // namespace Game
