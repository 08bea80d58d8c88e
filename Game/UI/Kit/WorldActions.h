// One-operation components, like the scene ones, that act on the world's parts: a selectable's
// tint, the waiting passengers and their spawner, and the director's spawning switch.
#pragma once

#include "Game/World/WorldComponents.h" // every world class the fields name, complete where they are described
#include "Game/World/WorldDirector.h"
#include "Game/World/WorldPanels.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct TintLockAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TintLockAction);
    VANTIX_FIELD(Ref<InteractableTint>, target);
    void Act();
};

// ---- the world's waiting passengers and its director ----

struct PickupRemoveAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PickupRemoveAction);
    VANTIX_FIELD(Ref<Passenger>, pickup);
    void Act();
};

// Places the given passenger at the spawner (nearest free point) and starts it with the id.
struct PickupRegisterAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PickupRegisterAction);
    VANTIX_FIELD(Ref<PassengerSpawner>, spawner);
    VANTIX_FIELD(Ref<Passenger>, pickup);
    VANTIX_FIELD(StringRef, id);
    void Act();
};

struct SpawnerIndexAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(SpawnerIndexAction);
    VANTIX_FIELD(Ref<PassengerSpawner>, spawner);
    VANTIX_FIELD(int32_t, index) = 3;
    void Act();
};

// The spawner's switches are written directly: switching spawning off here leaves the waiting
// passengers where they are (the spawner's own setter would dismiss them).
#define ZAVEL_KIT_SPAWNER_ACTION(Type)                                                                                           \
    struct Type : ZavelEngine::CodeBehaviour                                                                                     \
    {                                                                                                                            \
        VANTIX_OBJECT(Type);                                                                                                     \
        VANTIX_FIELD(Ref<PassengerSpawner>, spawner);                                                                            \
        void Act();                                                                                                              \
    }
ZAVEL_KIT_SPAWNER_ACTION(SpawnerSwitchAOnAction);
ZAVEL_KIT_SPAWNER_ACTION(SpawnerSwitchAOffAction);
ZAVEL_KIT_SPAWNER_ACTION(SpawnerSwitchBOnAction);
ZAVEL_KIT_SPAWNER_ACTION(SpawnerSwitchBOffAction);
ZAVEL_KIT_SPAWNER_ACTION(SpawnerSwitchCOnAction);
ZAVEL_KIT_SPAWNER_ACTION(ChanceBypassOnAction);
ZAVEL_KIT_SPAWNER_ACTION(ChanceBypassOnAction2);
ZAVEL_KIT_SPAWNER_ACTION(ChanceBypassOffAction);
ZAVEL_KIT_SPAWNER_ACTION(ChanceBypassOffAction2);
#undef ZAVEL_KIT_SPAWNER_ACTION

// The location's spawning switch: the path spawners of the scene spawn only while it is set.
struct LocationSwitchOnAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocationSwitchOnAction);
    VANTIX_FIELD(Ref<WorldDirector>, target);
    void Act();
};

struct LocationSwitchOffAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocationSwitchOffAction);
    VANTIX_FIELD(Ref<WorldDirector>, target);
    void Act();
};
} // namespace Game
