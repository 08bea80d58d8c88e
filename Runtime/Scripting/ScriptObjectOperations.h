// The native halves of the managed operations that create, destroy and find engine objects from
// script code: Object.Destroy and DestroyImmediate, Resources.UnloadAsset, the three ways a
// ScriptableObject comes into being, the FindObjectsOfType family and GetComponent by type name.
// Errors are reported (instance id 0) and give null or nothing; no managed exception is raised.
// Main thread only, except that ScriptUnloadAsset removes the object under the registry lock.
#pragma once

#include <string>

#include "Runtime/Objects/ObjectDefines.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Object;
namespace Zavel { class GameObject; }

// A delay of 0 or less disables the object's behaviours (and those of its direct children) at
// once, so that they get no further updates before it goes.
void ScriptDestroyObject(InstanceID instanceID, float delay);
// The flag is accepted for the binding's shape only; assets and scene objects are destroyed alike.
void ScriptDestroyObjectImmediate(Object* object, bool allowDestroyingAssets);
// Unloads one asset; game objects, components and asset bundles are refused.
void ScriptUnloadAsset(Object* object);

ScriptingObjectPtr ScriptableObjectCreateInstanceByName(const std::string& className);
ScriptingObjectPtr ScriptableObjectCreateInstanceFromType(ScriptingObjectPtr systemType, bool activate);
void ScriptableObjectCreatedWithNew(ScriptingObjectPtr instance);

// Mode 0 everything but hidden objects, 1 scene objects that are active, 2 everything.
ScriptingArrayPtr FindAllObjectsOfType(ScriptingObjectPtr systemType, int mode);
ScriptingObjectPtr GetComponentByTypeName(Zavel::GameObject& gameObject, const std::string& typeName);
