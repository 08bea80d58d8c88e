// Internal calls behind ZavelEngine.Object.Instantiate: the engine's object cloning (a copy
// named "<name>(Clone)", awoken), optionally placed at a position and rotation.
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/EngineServices/Objects/CloneObject.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// The source is checked by the managed caller; a destroyed one raises here.
RtObject* WrapperOf(Object* clone) { return clone != nullptr ? Scripting::GetOrCreateScriptingObject(clone) : nullptr; }

RtObject* Object_Internal_CloneSingle(RtObject* source)
{
    return WrapperOf(CloneObject(*Scripting::ScriptingObjectToNative<Object>(source)));
}
RtObject* Object_Internal_InstantiateSingle(RtObject* source, const Vector3f* position, const Quaternionf* rotation)
{
    Object& original = *Scripting::ScriptingObjectToNative<Object>(source);
    return WrapperOf(InstantiateObject(original, *position, *rotation));
}
} // namespace

void RegisterCloneBindingsInternalCalls()
{
    Scripting::RegisterInternalCall("ZavelEngine.Object::Internal_CloneSingle", reinterpret_cast<const void*>(&Object_Internal_CloneSingle));
    Scripting::RegisterInternalCall("ZavelEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle",
                                    reinterpret_cast<const void*>(&Object_Internal_InstantiateSingle));
}
