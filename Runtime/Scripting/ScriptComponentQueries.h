// Component queries by managed type (GetComponent, GetComponentInChildren, GetComponentInParent,
// GetComponents and the variants that fill a caller's list). The requested type stands for an
// engine class, a script class or an interface that scripts implement. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

namespace Zavel { class GameObject; }

struct ComponentQuery
{
    Zavel::GameObject* gameObject = nullptr;
    ScriptingObjectPtr type = nullptr;       // System.Type
    ScriptingObjectPtr resultList = nullptr; // List`1 to fill, or null
    bool recursive = false;
    bool singleResult = false;
    bool includeInactive = false;
    int32_t direction = 0; // 1 up through the parents, 0 down through the children
    bool typedArray = false;
};

// With singleResult the first match's wrapper or null; without it and without a list a new array
// of the matches; with a list null, after filling the list. A null type raises ArgumentException.
ScriptingObjectPtr FindComponentsOfType(const ComponentQuery& query);
// The first component of the requested kind on the game object itself, or null.
ScriptingObjectPtr GetComponentFastPath(Zavel::GameObject& gameObject, ScriptingObjectPtr type);
