// One-operation components, like the scene ones, that act on the world's parts: a selectable's
// tint, the waiting passengers and their spawner, and the director's spawning switch.
#pragma once

#include "Game/World/WorldComponents.h" // every world class the fields name, complete where they are described
#include "Game/World/WorldDirector.h"
#include "Game/World/WorldPanels.h"
#include "Game/UI/Kit/SwitchTargets.h"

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

// Clears the waiting passengers, puts the district's objects and the camera back at rest, then
// tells the scene the world was reset.
struct WorldResetAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WorldResetAction);
    VANTIX_FIELD(Ref<PassengerSpawner>, spawner);
    VANTIX_FIELD(Ref<DistrictObjectSet>, objects);
    VANTIX_FIELD(Ref<WorldView>, view);
    static constexpr const char* kResetMessage = "OnWorldReset";
    void Act();
};

#define ZAVEL_KIT_TARGET_ACTION(Type, Target, field)                                                                                 \
    struct Type : ZavelEngine::CodeBehaviour                                                                                     \
    {                                                                                                                            \
        VANTIX_OBJECT(Type);                                                                                                     \
        VANTIX_FIELD(Ref<Target>, field);                                                                                        \
        void Act();                                                                                                              \
    }
ZAVEL_KIT_TARGET_ACTION(WorldViewSwitchAOnAction, WorldView, target);
ZAVEL_KIT_TARGET_ACTION(WorldViewSwitchAOffAction, WorldView, target);
ZAVEL_KIT_TARGET_ACTION(WorldViewSwitchBOnAction, WorldView, target);
ZAVEL_KIT_TARGET_ACTION(WorldViewSwitchBOffAction, WorldView, target);
ZAVEL_KIT_TARGET_ACTION(ActivitySwitchAOnAction, WorldActivity, target);
ZAVEL_KIT_TARGET_ACTION(ActivitySwitchBOnAction, WorldActivity, target);
ZAVEL_KIT_TARGET_ACTION(ActivitySwitchBOffAction, WorldActivity, target);
ZAVEL_KIT_TARGET_ACTION(PanelAllowOnAction, GatedButtonPanel, panel);
ZAVEL_KIT_TARGET_ACTION(PanelAllowOffAction, GatedButtonPanel, panel);
ZAVEL_KIT_TARGET_ACTION(PanelEnableOnAction, GatedButtonPanel, panel);
ZAVEL_KIT_TARGET_ACTION(PanelEnableOffAction, GatedButtonPanel, panel);
ZAVEL_KIT_TARGET_ACTION(CyclePanelSettingAction, RewardCyclePanel, panel);
ZAVEL_KIT_TARGET_ACTION(CyclePanelGateOnAction, RewardCyclePanel, panel);
ZAVEL_KIT_TARGET_ACTION(CyclePanelGateOffAction, RewardCyclePanel, panel);
ZAVEL_KIT_TARGET_ACTION(CyclePanelIntroAction, RewardCyclePanel, panel);
#undef ZAVEL_KIT_TARGET_ACTION

// The prompter is the scene's one instance; a scene without one is a failure of the action.
struct PrompterSwitchOnAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PrompterSwitchOnAction);
    void Act();
};

struct PrompterSwitchOffAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PrompterSwitchOffAction);
    void Act();
};

struct DestinationForceAction : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DestinationForceAction);
    VANTIX_FIELD(Ref<DestinationChooser>, chooser);
    VANTIX_FIELD(Ref<ChooserTarget>, target);
    void Act();
};
} // namespace Game
