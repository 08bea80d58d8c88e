// One-shot tutorial actions of the world: each makes one state change the first time a tutorial
// step asks for it.
#pragma once

#include "Game/Components/TutorialStepObjects.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/PinManager.h"

namespace Game
{
// Clears the passenger spawner's state flags (tutorial hold, idle-roll skip, second switch).
struct ResetManagerStateAction : OneShotAction
{
    VANTIX_OBJECT(ResetManagerStateAction);
    VANTIX_FIELD(Ref<PassengerSpawner>, target);
    VANTIX_OVERRIDE(void, Perform, ());
};

// Switches the pin manager's active flag off (no passengers while a step explains something).
struct ClearManagerFlagAction : OneShotAction
{
    VANTIX_OBJECT(ClearManagerFlagAction);
    VANTIX_FIELD(Ref<PinManager>, target);
    VANTIX_OVERRIDE(void, Perform, ());
};

// Sets a boolean field of an object, named by `fieldName`, to false. A missing object or a name
// that is no boolean instance field of it is reported and changes nothing.
struct ClearTargetFlagAction : OneShotAction
{
    VANTIX_OBJECT(ClearTargetFlagAction);
    VANTIX_FIELD(Ref<ZavelEngine::Component>, target);
    VANTIX_FIELD(StringRef, fieldName);
    VANTIX_OVERRIDE(void, Perform, ());
};

// The two buttons of the game's opening choice: the first restarts and keeps the ordinary start;
// the second empties the cash, takes the other branch and restarts.
struct OpeningChoice : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(OpeningChoice);
    void ChooseFirst();
    void ChooseSecond();
};

// Opens every waiting trunk while an opening slot is free.
struct OpenTrunksAction : OneShotAction
{
    VANTIX_OBJECT(OpenTrunksAction);
    VANTIX_OVERRIDE(void, Perform, ());
};
} // namespace Game
