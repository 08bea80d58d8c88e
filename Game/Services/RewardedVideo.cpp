/*
 * Records what the game asks of the rewarded video network and keeps the trigger's state from the
 * network's events. Awake subscribes one handler per event; Request records a load, the ready
 * event then sets `enabled`, and Show clears it. Events are known by index throughout, so Slot and
 * OnEvent must agree on the numbers. Outcomes leave as message bus broadcasts and as activity
 * reported to the registry.
 */
#include "Game/Services/RewardedVideo.h"

#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/Root/GameRoot.h"
#include "Game/Root/SystemRegistry.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<RewardedVideoAds> s_Ads; // static storage: scanned by the collector

// Returns a reference to the field itself, so that AddHandler and RemoveHandler change the
// subscription in place. An index outside 0 to 6 ends at Loaded.
RewardedVideoEvent& Slot(Ref<RewardedVideoAds> ads, int32_t index)
{
    switch (index)
    {
    case 0: return ads->LoadFailed;
    case 1: return ads->Closed;
    case 2: return ads->Expired;
    case 3: return ads->Completed;
    case 4: return ads->LeftApplication;
    case 5: return ads->Started;
    case 6: return ads->ShowFailed;
    default: return ads->Loaded;
    }
}
} // namespace

Ref<RewardedVideoAds> RewardedVideoAds::Get()
{
    if (s_Ads.Get() == nullptr)
    {
        s_Ads = Vantix::New<RewardedVideoAds>();
        s_Ads->calls = Vantix::New<Vantix::List<StringRef>>();
    }
    return s_Ads;
}

// Subscriptions go with the dropped wrapper: a trigger that is already awake does not hear the
// events of the next one.
void RewardedVideoAds::ResetForTests() { s_Ads = nullptr; }

void RewardedVideoAds::Initialise()
{
    initialised = true;
    calls->Add(Vantix::Str("initialise"));
}

void RewardedVideoAds::Load(StringRef adUnitId, Vantix::ListRef<Vantix::DictionaryRef<StringRef, StringRef>> mediation, double latitude,
                            double longitude)
{
    // An entry without a network name is left out of the names but still counted: two entries, one
    // of them naming "a", are recorded as "2 mediation entries: a".
    std::string networks;
    for (int32_t i = 0; mediation.Get() != nullptr && i < mediation->Count(); ++i)
    {
        StringRef network;
        Vantix::DictionaryRef<StringRef, StringRef> entry = mediation->Get(i);
        if (entry.Get() != nullptr && entry->TryGetValue(Vantix::Str(SystemRegistry::kMediationNetworkKey), network) && network.Get() != nullptr)
            networks += (networks.empty() ? "" : " ") + network->ToUTF8();
    }
    calls->Add(Vantix::Format("load {0} ({1} mediation entries: {2}) at {3},{4}", adUnitId, mediation.Get() != nullptr ? mediation->Count() : 0,
                              Vantix::Str(networks.c_str()), latitude, longitude));
}

void RewardedVideoAds::Show(StringRef adUnitId) { calls->Add(Vantix::Format("show {0}", adUnitId)); }

void RewardedVideoAds::Raise(int32_t index, StringRef argument)
{
    RewardedVideoEvent handler = Slot(Ref<RewardedVideoAds>(this), index);
    if (handler.Get() != nullptr)
        handler->Invoke(argument);
}

// ---- the trigger ------------------------------------------------------------------------------

void RewardedVideoTrigger::Debug(const std::string& text) { SystemRegistry::DebugLog(Vantix::Str(text.c_str())); }

void RewardedVideoTrigger::Awake()
{
    Debug("Rewarded video trigger created");
    displayName = Vantix::Format("RewardedVideo{0}", GetInstanceID());
    Ref<RewardedVideoAds> ads = RewardedVideoAds::Get();
    // Kept because Unsubscribe must hand the same delegates back, each to the slot of its position
    // in this list.
    m_Handlers = Vantix::New<Vantix::List<Ref<System::Delegate<void(StringRef)>>>>();
    Ref<RewardedVideoTrigger> self(this);
    for (int32_t i = 0; i < 8; ++i)
    {
        // The index is captured by value, so each handler passes on its own event number.
        auto handler = System::Delegate<void(StringRef)>::From([self, i](StringRef argument) { self->OnEvent(i, argument); });
        m_Handlers->Add(handler);
        Vantix::AddHandler(Slot(ads, i), handler);
    }
    // Comes after the subscriptions, so that no event following initialisation is missed.
    ads->Initialise();
}

StringRef RewardedVideoTrigger::AdUnit()
{
    // For this trigger `target` must be null or a string, the ad unit id.
    return target.Get() != nullptr ? Ref<System::String>(reinterpret_cast<System::String*>(target.Get())) : StringRef();
}

void RewardedVideoTrigger::Request()
{
    // `enabled` stands for an ad that is ready to show, so no further load is requested while it
    // is set.
    if (enabled)
    {
        Debug("A rewarded video is armed already");
        return;
    }
    UpdateCooldown();
    if (coolingDown)
    {
        Debug("Rewarded video requests are cooling down");
        return;
    }
    StringRef unit = AdUnit();
    if (unit.Get() == nullptr || unit->length == 0)
    {
        Debug("No rewarded video unit id");
        return;
    }
    enabled = false;
    // Started only when a load is certain to follow, so a missing unit id costs no cooldown.
    StartCooldown();
    Debug("Requesting a rewarded video");
    RewardedVideoAds::Get()->Load(unit, SystemRegistry::DefaultEntries(), kNoLocation, kNoLocation);
}

void RewardedVideoTrigger::Show()
{
    StringRef unit = AdUnit();
    if (unit.Get() == nullptr || unit->length == 0)
    {
        Debug("No rewarded video unit id to show");
        return;
    }
    Debug("Showing the rewarded video");
    RewardedVideoAds::Get()->Show(unit);
    // Cleared without waiting for an event, so the shown ad no longer blocks the next Request.
    enabled = false;
}

void RewardedVideoTrigger::Unsubscribe()
{
    // The list is null if Awake never ran, and the flag turns a second call into a no-op, for
    // example when OnDestroy follows an explicit Unsubscribe.
    if (unsubscribed || m_Handlers.Get() == nullptr)
        return;
    Debug("Rewarded video trigger unsubscribes");
    Ref<RewardedVideoAds> ads = RewardedVideoAds::Get();
    for (int32_t i = 0; i < m_Handlers->Count(); ++i)
        Vantix::RemoveHandler(Slot(ads, i), (*m_Handlers)[i]);
    unsubscribed = true;
}

void RewardedVideoTrigger::Broadcast(const char* message)
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->Broadcast(Vantix::Str(message), Ref<System::Object>(this));
}

void RewardedVideoTrigger::OnEvent(int32_t index, StringRef argument)
{
    // The network's argument (unit id or error text) goes with each line: it tells which ad.
    const auto debug = [&argument](const std::string& text) { SystemRegistry::DebugLogWithContext(Vantix::Str(text.c_str()), argument); };
    // Read before the next line overwrites it: the expiry case needs to know whether an ad was
    // armed when the event came.
    const bool armed = enabled;
    enabled = index == 7; // only the loaded-and-ready event arms the ad
    coolingDown = false;
    switch (index)
    {
    // `loaded` is set by event 5 and cleared by event 6. A load that fails in between is neither
    // logged nor broadcast, yet still counts as activity below.
    case 0:
        if (!loaded)
        {
            debug("The rewarded video failed to load");
            Broadcast(kFailureMessage);
        }
        break;
    // Closed, completed and left-application share one message, so a video that completes and is
    // then closed announces it twice; receivers must cope with the repeat.
    case 1:
    case 3:
    case 4: Broadcast(kFinishedMessage); break;
    case 2:
        if (armed)
            debug("The armed rewarded video expired");
        break;
    case 5:
        loaded = true;
        Broadcast(kLoadedMessage);
        break;
    case 6: loaded = false; break;
    default:
        SystemRegistry::DebugLogWithContext(Vantix::Str("A rewarded video is ready"), displayName);
        return; // arming is no activity
    }
    // Failure and expiry have their own conditional log lines above.
    if (index != 0 && index != 2)
        debug("Rewarded video event " + std::to_string(index));
    if (Ref<SystemRegistry> registry = GameRoot::Registry(); registry.Get() != nullptr)
        registry->RegisterActivity(true);
}
} // namespace Game

VANTIX_DEFINE(Game::RewardedVideoAds, System::Object, "Assembly-CSharp.dll", "Game", "RewardedVideoAds", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardedVideoTrigger, Game::ActivityTrigger, "Assembly-CSharp.dll", "Game", "RewardedVideoTrigger", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(OnDestroy);
}
