// Internal calls of ZavelEngine.Object and ZavelEngine.ScriptableObject (the start-up list
// registers them), and the text form of an engine object they share with the other bindings.
#pragma once

#include <string>

class Object;

namespace ScriptBindings
{
// "null" for no object, else "<name> (<type>)": a script's full class name, or "ZavelEngine."
// and the engine class name.
std::string ObjectDescription(Object* object);
}

void RegisterObjectBindingsInternalCalls();
