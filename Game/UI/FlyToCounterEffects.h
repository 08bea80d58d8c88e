// Items that fly from where something was earned to its counter on screen. Each effect kind is an
// item prefab (a special one for special rewards) and the counters it flies to; the items are
// made from the prefab, burst out and steer home (BurstMover, FlyToTarget). One per scene. It is
// the reward fly sequencer's launcher: a launched item's value names its kind, and the counter
// hears of each item that is gone (RewardItemArrival).
#pragma once

#include "Game/Common/Singleton.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Ref;

struct FlyToCounterKind : System::Object
{
    VANTIX_OBJECT(FlyToCounterKind);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, itemPrefab);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, specialItemPrefab); // the normal one when unset
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, counter);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, secondaryCounter); // the main one when unset
};

struct FlyToCounterEffects : RewardFlyScreen
{
    VANTIX_OBJECT(FlyToCounterEffects);
    VANTIX_FIELD(Vantix::ListRef<Ref<FlyToCounterKind>>, kinds);
    // The amount texts of special rewards take these four corner colours.
    VANTIX_FIELD(TextKit::KitColorGradient, specialColors);
    VANTIX_FIELD(int32_t, launched) = 0;
    // A launched item is scaled to be this fraction of the screen wide (items without a rect, or
    // with no width, keep their scale). Items made by Spawn keep the prefab's scale.
    VANTIX_FIELD(float, itemScreenFraction) = 0.1f;

    FlyToCounterEffects();
    static Ref<FlyToCounterEffects> GetInstanceOrNull() { return ComponentSingleton<FlyToCounterEffects>::GetInstanceOrNull(); }
    void OnDestroy();

    // Launches `count` items of `kind` at `position` (`source` is the object they come from). They
    // fly to `target` when given, else to the kind's secondary or main counter; each bursts out
    // along `burstDirection` (any direction when zero), turned by up to `burstSpread` degrees, at
    // a speed factor in [burstMinimum, burstMaximum]. An unknown kind writes one error line and
    // launches nothing. Returns the number launched.
    int32_t Spawn(int32_t kind, int32_t count, Ref<ZavelEngine::GameObject> source, ZavelEngine::Vector3 position, bool special,
                  bool secondaryTarget, Ref<ZavelEngine::GameObject> target, ZavelEngine::Vector3 burstDirection, float burstSpread,
                  float burstMinimum, float burstMaximum);
    TextKit::KitColorGradient GetSpecialColors() const { return specialColors; }
    // One item of kind `itemValue` from `start`, scaled to the screen width, reported to its
    // counter when it is gone. It bursts along the path offset for `duration` seconds before it
    // steers home; `factor` scales its speed.
    VANTIX_OVERRIDE(void, LaunchItem,
                    (Ref<ZavelEngine::GameObject> source, int32_t itemValue, bool special, bool secondaryTarget, ZavelEngine::Vector3 start,
                     ZavelEngine::Vector3 pathOffset, float pathParameter, float duration, float factor));

private:
    Ref<FlyToCounterKind> FindKind(int32_t kind);
    // Spawn's work; a steering delay below 0 and a screen fraction of 0 keep the prefab's.
    int32_t SpawnItems(int32_t kind, int32_t count, Ref<ZavelEngine::GameObject> source, ZavelEngine::Vector3 position, bool special,
                       bool secondaryTarget, Ref<ZavelEngine::GameObject> target, ZavelEngine::Vector3 burstDirection, float burstSpread,
                       float burstMinimum, float burstMaximum, float steeringDelay, float screenFraction);
};
} // namespace Game
