/*
 * Turns reward requests into copies of a kind's item prefab that burst out from a point and steer
 * to a counter. Spawn and LaunchItemImpl both end in SpawnItems, which settles prefab and
 * destination once, then equips every copy with its movement components. Spawn keeps the prefab's
 * steering delay and scale, while LaunchItemImpl sends one item with a delay and size of its own.
 * No reference to the items is kept here; just the launched count stays behind.
 */
#include "Game/UI/FlyToCounterEffects.h"

#include "Game/Components/RewardFlyTo.h"
#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using ZavelEngine::Object;

FlyToCounterEffects::FlyToCounterEffects()
{
    ComponentSingleton<FlyToCounterEffects>::Construct(this);
    kinds = Vantix::New<Vantix::List<Ref<FlyToCounterKind>>>();
}

void FlyToCounterEffects::OnDestroy()
{
    RewardFlyScreen::OnDestroy();
    // If the slot holds another object by now, destroying this one must leave it there.
    if (ComponentSingleton<FlyToCounterEffects>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<FlyToCounterEffects>::ClearInstance();
}

// Linear search that skips empty entries; with two entries for one kind the first in the list
// wins.
Ref<FlyToCounterKind> FlyToCounterEffects::FindKind(int32_t kind)
{
    if (kinds.Get() != nullptr)
        for (Ref<FlyToCounterKind> k : *kinds)
            if (k.Get() != nullptr && k->kind == kind)
                return k;
    return nullptr;
}

int32_t FlyToCounterEffects::Spawn(int32_t kind, int32_t count, Ref<ZavelEngine::GameObject> source, ZavelEngine::Vector3 position,
                                   bool special, bool secondaryTarget, Ref<ZavelEngine::GameObject> target,
                                   ZavelEngine::Vector3 burstDirection, float burstSpread, float burstMinimum, float burstMaximum)
{
    // These two values mean "keep the prefab's": a delay counts from 0 up, so it takes a negative
    // number to leave it alone, while a fraction counts above 0.
    return SpawnItems(kind, count, source, position, special, secondaryTarget, target, burstDirection, burstSpread, burstMinimum,
                      burstMaximum, -1.0f, 0.0f);
}

int32_t FlyToCounterEffects::SpawnItems(int32_t kind, int32_t count, Ref<ZavelEngine::GameObject> source, ZavelEngine::Vector3 position,
                                        bool special, bool secondaryTarget, Ref<ZavelEngine::GameObject> target,
                                        ZavelEngine::Vector3 burstDirection, float burstSpread, float burstMinimum, float burstMaximum,
                                        float steeringDelay, float screenFraction)
{
    // Stands before the lookup, so an unknown kind with a count of 0 is not logged.
    if (count <= 0)
        return 0;
    Ref<FlyToCounterKind> k = FindKind(kind);
    Ref<ZavelEngine::GameObject> prefab = k.Get() == nullptr ? nullptr : (special && Object::OperatorBool(k->specialItemPrefab) ? k->specialItemPrefab : k->itemPrefab);
    if (!Object::OperatorBool(prefab))
    {
        LogUtil::ErrorWithContext(Vantix::Str("FlyToCounterEffects"),
                                  Vantix::Format("No item for effect kind {0} (from {1})", kind,
                                                 Object::OperatorBool(source) ? source->get_name() : Vantix::Str("nothing")));
        return 0;
    }
    // k needs no null check from here on: a null k gave a null prefab and has returned above. An
    // explicit target beats both counters.
    Ref<ZavelEngine::Transform> counter = secondaryTarget && Object::OperatorBool(k->secondaryCounter) ? k->secondaryCounter : k->counter;
    Ref<ZavelEngine::GameObject> counterObject = Object::OperatorBool(target) ? target : Object::OperatorBool(counter) ? counter->get_gameObject() : nullptr;
    const bool hasTarget = Object::OperatorBool(target) || Object::OperatorBool(counter);
    // Read once and passed on as a position, so a counter that moves later does not pull the items
    // along. Without a target the start position merely fills the variable; hasTarget keeps it
    // from being used.
    const ZavelEngine::Vector3 destination = Object::OperatorBool(target) ? target->get_transform()->get_position()
                                             : hasTarget                  ? counter->get_position()
                                                                          : position;
    for (int32_t i = 0; i < count; ++i)
    {
        Ref<ZavelEngine::GameObject> item = Object::Instantiate(prefab);
        item->get_transform()->set_position(position);
        // The scale replaces the prefab's own. With a fraction of 0.1, a screen 1080 wide and an
        // item 216 wide, s is 108 / 216 = 0.5. Widths up to 1 are left out, which avoids a
        // division by zero and huge scales.
        if (screenFraction > 0.0f)
            if (Ref<ZavelEngine::RectTransform> rect = item->GetComponent<ZavelEngine::RectTransform>(); Object::OperatorBool(rect))
                if (const float width = rect->get_rect().GetWidth(); width > 1.0f)
                {
                    const float s = screenFraction * static_cast<float>(ZavelEngine::Screen::get_width()) / width;
                    item->get_transform()->set_localScale(ZavelEngine::Vector3(s, s, s));
                }
        if (!Object::OperatorBool(item->GetComponent<BurstMover>()))
            item->AddComponent<BurstMover>();
        Ref<FlyToTarget> fly = item->GetComponent<FlyToTarget>();
        if (!Object::OperatorBool(fly))
            fly = item->AddComponent<FlyToTarget>();
        fly->SetBurst(burstDirection, burstSpread, burstMinimum, burstMaximum);
        if (steeringDelay >= 0.0f)
            fly->steeringDelay = steeringDelay;
        // An item without a destination just bursts: it has no counter that could be told of its
        // arrival.
        if (hasTarget)
        {
            fly->SetTarget(destination);
            Ref<RewardItemArrival> arrival = item->AddComponent<RewardItemArrival>();
            arrival->counter = counterObject;
            arrival->itemValue = kind;
        }
        // A running total over all calls, unlike the return value, which covers this call.
        ++launched;
    }
    return count;
}
// The factor is passed as both minimum and maximum, so the speed is fixed: 1.5 gives the range
// [1.5, 1.5]. A negative duration becomes 0, because SpawnItems would take it as "keep the
// prefab's delay".
void FlyToCounterEffects::LaunchItemImpl(Ref<ZavelEngine::GameObject> source, int32_t itemValue, bool special, bool secondaryTarget,
                                     ZavelEngine::Vector3 start, ZavelEngine::Vector3 pathOffset, float pathParameter, float duration, float factor)
{
    // The burst follows the path offset for the flight's duration; the factor scales its speed.
    SpawnItems(itemValue, 1, source, start, special, secondaryTarget, nullptr, pathOffset, pathParameter, factor, factor,
               duration > 0.0f ? duration : 0.0f, itemScreenFraction);
}
} // namespace Game

VANTIX_DEFINE(Game::FlyToCounterKind, System::Object, "Assembly-CSharp.dll", "Game", "FlyToCounterKind", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::FlyToCounterEffects, Game::RewardFlyScreen, "Assembly-CSharp.dll", "Game", "FlyToCounterEffects", Vantix::kTypePublic) {}
