// What the persistent manager needs of the scripting bridge when it makes a script behaviour
// (class 114, or a class derived from it) out of a file: the behaviour must learn its script
// before its data is read, so that the script's own fields are read into it. The scripting bridge
// installs these hooks at start-up; until it does, such objects are read without their script's
// fields and the first one is reported.
#pragma once

#include <string>

#include "Runtime/Objects/ObjectDefines.h"

class Object;

enum
{
    kScriptBehaviourClassID = 114,
    kScriptAssetClassID = 115,
};

struct ScriptBehaviourLoadHooks
{
    // Called on the loading thread before the behaviour's data is read: the script's instance
    // id, and the script object when it is loaded or pending (else null).
    void (*prepareBehaviour)(Object& behaviour, InstanceID scriptID, Object* script) = nullptr;
    // "Namespace.Class" (or "Class") of the behaviour's script; empty when it is not known.
    std::string (*scriptFullClassName)(const Object& behaviour) = nullptr;
};

// Installing hooks (or clearing them) also re-arms the report of a behaviour read without them.
void SetScriptBehaviourLoadHooks(const ScriptBehaviourLoadHooks& hooks);
const ScriptBehaviourLoadHooks& GetScriptBehaviourLoadHooks();
