// Internal calls of ZavelEngine.GameObject and ZavelEngine.Component (the start-up list
// registers them), and the scene-graph helpers both share.
#pragma once

#include "Runtime/Scripting/ScriptingTypes.h"

namespace Zavel { class GameObject; }

// The bindings' own small forms of the player layer's game-object services (the player layer sits
// above the bindings): the player installs its full forms through the two hooks below.
namespace ScriptBindings
{
// The tag id of a managed tag name: null raises NullReferenceException "Tag: tag name is null.",
// an undefined name ZavelException "Tag: %s is not defined.".
int TagFromScriptingString(ScriptingStringPtr name);
// The first active game object with the tag, in the order they joined the tagged list; tag 0
// (untagged) is never found.
Zavel::GameObject* FindGameObjectWithTag(int tag);
// A game object with a transform, active, named "New Game Object" when the name is null. The
// player layer installs its creation with named components and their rules; without it the game
// object and its transform are made here.
typedef Zavel::GameObject* (*CreateGameObjectFunction)(const char* name);
void SetCreateGameObjectFunction(CreateGameObjectFunction fn);
Zavel::GameObject* CreateGameObject(const char* name);

// Adding a component by managed type: the player layer installs the engine's full add rules
// (requirements, conflicts, single instances). Without it a component is created and attached
// with the Transform rule only. Returns the new component's wrapper or null (reported).
ScriptingObjectPtr AddComponent(Zavel::GameObject& gameObject, ScriptingObjectPtr systemType);
} // namespace ScriptBindings

typedef ScriptingObjectPtr (*AddComponentByManagedTypeFunction)(Zavel::GameObject& gameObject, ScriptingObjectPtr systemType);
void SetAddComponentByManagedTypeFunction(AddComponentByManagedTypeFunction fn); // null: the bindings' own form

void RegisterGameObjectBindingsInternalCalls();
void RegisterComponentBindingsInternalCalls();
