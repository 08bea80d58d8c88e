// The world's objects the automatic play driver works with besides the passengers: items the
// player can set off (a group picks one of those available), the special object with its own
// action, and the world's manager that hands out the spawner and the item group.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct PassengerSpawner;

// An object of the world the player can set off. Subclasses say when they are available and what
// triggering does; this one counts.
struct WorldItem : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldItem);
    VANTIX_FIELD(bool, available) = true;
    VANTIX_FIELD(int32_t, triggered) = 0;
    VANTIX_VIRTUAL(bool, IsAvailable, ()) { return available; }
    VANTIX_VIRTUAL(void, Trigger, ()) { ++triggered; }
};

struct WorldItemGroup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldItemGroup);
    VANTIX_FIELD(Vantix::ArrayRef<Vantix::Ref<WorldItem>>, items);
    VANTIX_FIELD(float, timer) = 0.0f; // seconds since an item was last triggered

    void Update();
    // One item chosen uniformly among the live, available ones; nothing when there is none.
    void TriggerRandomAvailable();
};

struct WorldSpecialObject : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldSpecialObject);
    VANTIX_FIELD(int32_t, animationState) = 0; // 0: idle
    VANTIX_FIELD(int32_t, actions) = 0;
    bool IsIdle() const { return animationState == 0; }
    VANTIX_VIRTUAL(void, StartAction, ())
    {
        animationState = 1;
        ++actions;
    }
};

struct WorldManager : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldManager);
    VANTIX_FIELD(Vantix::Ref<PassengerSpawner>, spawner);
    VANTIX_FIELD(Vantix::Ref<WorldItemGroup>, itemGroup);
};
} // namespace Game
