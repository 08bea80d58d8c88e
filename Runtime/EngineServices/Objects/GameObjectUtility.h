// The engine's rule book for building scenes at run time: creating game objects with their first
// components, adding components under the component rules (required, conflicting and single
// components, script attributes), deciding whether a component may be removed, and the small
// queries of the managed API (tags, main camera, hierarchy paths, descriptions, component
// searches, a message to every active game object).
//
// Operations that can refuse take an optional error text: a refusal stores its message there
// (replacing what it held) and is silent otherwise. Only AddComponentsByName and the managed
// AddComponent log. Main thread only.
//
// The queries the managed API shares with its bindings (tag names, finding by tag, object
// descriptions, creating a game object for a script) live with the bindings below this layer;
// this module installs its add rules into the bindings' AddComponentByManagedType at start-up.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "Runtime/Objects/ObjectDefines.h"
#include "Runtime/Scripting/Bindings/GameObjectBindings.h"
#include "Runtime/Scripting/Bindings/ObjectBindings.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class CodeScript;
struct NativeMessage;
struct MessageData;
namespace Zavel
{
class Component;
class GameObject;
}
using Zavel::Component;
using Zavel::GameObject;

// {class id, managed class (null for engine classes)}.
struct ComponentToAdd
{
    int classID;
    ScriptingClassPtr klass;
};
typedef std::vector<ComponentToAdd> ComponentAddList;

// ---- Requirement tables (filled on first use; freed by CleanupComponentRequirements) ----
void InitComponentRequirements();
void CleanupComponentRequirements();
void RegisterRequiredComponent(int classID, int requiredClassID);
void RegisterConflictingComponents(int classID, int conflictingClassID);
const std::set<int>& FindRequiredComponentClasses(int classID);
const std::set<int>& FindConflictingComponentClasses(int classID);
bool DoesComponentAllowMultipleInclusion(int classID);

// ---- Creation ----
// Null-terminated component names after the name.
GameObject* CreateGameObject(const char* name, const char* firstComponent, ...);
GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, int hideFlags, const char* firstComponent, ...);
GameObject* CreateGameObjectWithComponents(const char* name, const std::vector<const char*>& components);
// Name null -> "New Game Object"; with a Transform. Installed as the bindings' creation.
GameObject* CreateGameObjectForScripting(const char* name);

// ---- Adding components ----
Component* AddComponentByName(GameObject& go, const char* name, std::string* error = nullptr);
void AddComponentsByName(GameObject& go, const std::vector<const char*>& names);
// The managed AddComponent under the rules above; the object services' start-up installs it (InstallGameObjectRules).
ScriptingObjectPtr AddComponentByManagedTypeWithRules(GameObject& go, ScriptingObjectPtr systemType);
void InstallGameObjectRules();
Component* AddComponentAndRequirements(GameObject& go, int classID, ScriptingClassPtr klass, std::string* error = nullptr);
bool CollectComponentsToAdd(GameObject& go, int classID, ScriptingClassPtr klass, ComponentAddList& toAdd, ComponentAddList& inProgress,
                            std::string* error);
// Produces and attaches one component; no rule check except the single Transform.
Component* AddComponentUnchecked(GameObject& go, int classID, ScriptingClassPtr klass, std::string* error = nullptr);
bool CheckRequiredClassNotAbstract(GameObject& go, int classID, std::string* error);

// ---- Removal ----
bool CanRemoveComponent(Component& component, std::string* error = nullptr);

// ---- Queries ----
Component* FindMainCamera();
std::string GetHierarchyPath(Object* object);
std::string GetHierarchyPathMessage(Object* object);
Component* GetComponentOfClassOrScript(GameObject& go, int classID, CodeScript* script);
Component* GetComponentInParentsExact(GameObject& go, int classID);
void CollectComponentsInHierarchy(GameObject& go, int classID, std::vector<Component*>& out);
void SendMessageToAllActiveGameObjects(const NativeMessage& message, MessageData& data);

// No operation of this system requests a screenshot: never pending, capturing does nothing.
bool HasPendingScreenshot();
void CapturePendingScreenshot();

// Start-up and shutdown of the object services (engine initialisation without graphics and engine
// shutdown): installs the component rules into the object model, runs the batch-deletion worker
// and makes the unused-asset collection the unload operation's work.
void InitializeObjectServices();
void CleanupObjectServices();
