/*
 * Carries out object operations requested by scripts: destroying and unloading, creating script
 * objects that have no game object, and finding objects or components by type. Destruction with a
 * delay goes through the delayed call manager and ends in the same immediate destroy that scripts
 * can call directly. The creation functions share one order: make and register a native object,
 * attach its class, then reset and activate it. Lookups start from engine class ids and then
 * narrow the result by managed class, because script types share one engine class.
 */
#include "Runtime/Scripting/ScriptObjectOperations.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"

namespace
{
// Unlike the mode used for invokes, this one also includes the clear-all flag.
constexpr int kDelayedDestroyMode = kRunFixedFrameRate | kRunDynamicFrameRate | kRunOnClearAll;
constexpr int kAssetBundleClassID = 142;
constexpr int kHideFlagDontSave = 4;

// Reports with instance id 0, so the log entry is tied to no object. It returns void, which lets
// callers write it in their return statement.
void Error(const std::string& text)
{
    ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
}

// Runs when the delay is over. It needs no user data, which is why none is queued with it.
void DestroyDelayed(Object* object, void*) { DestroyObjectImmediate(object, false); }

// The count is read again on each pass, so the loop stays within bounds if disabling a behaviour
// changes the component list.
void DisableBehavioursOf(GameObject& go)
{
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (go.GetComponentAtIndex(i).IsDerivedFrom(Behaviour::kClassID))
            static_cast<Behaviour&>(go.GetComponentAtIndex(i)).SetEnabled(false);
}

// The object returned has an instance id but no class yet; the caller has to attach one before
// activating it or asking for its instance.
CodeBehaviour* NewScriptObject()
{
    CodeBehaviour* b = ConstructObject<CodeBehaviour>(kMemBaseObject);
    Object::AssignInstanceIDAndRegister(b);
    return b;
}
}

// =====================================================================================
// [SECTION] Destruction
// =====================================================================================
void ScriptDestroyObject(InstanceID instanceID, float delay)
{
    // Bit 0 of the mode flag must be set for a delayed destroy; otherwise the request is refused
    // with an error and nothing is queued.
    if ((GetRuntimeModeFlag() & 1) == 0)
        return Error("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you really "
                     "want to destroy something in edit mode. Since this will destroy objects permanently.");
    Object* object = Object::FindOrLoadByInstanceID(instanceID);
    // An id that resolves to nothing is ignored without an error, so destroying the same object
    // again does no harm.
    if (object == nullptr)
        return;
    // Even with no delay the object is only queued below, so it still exists when this function
    // returns. Its behaviours are disabled now to take effect before that. With a delay of 2 they
    // stay enabled until the destroy runs.
    if (delay <= 0.0f)
    {
        if (object->IsDerivedFrom(Behaviour::kClassID))
            static_cast<Behaviour*>(object)->SetEnabled(false);
        else if (object->IsDerivedFrom(GameObject::kClassID))
        {
            GameObject& go = *static_cast<GameObject*>(object);
            DisableBehavioursOf(go);
            if (Transform* t = go.GetTransformPtr())
                for (int i = 0; i < t->GetChildrenCount(); ++i)
                    if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                        DisableBehavioursOf(*child);
        }
    }
    // Queued by id and not by pointer, as the object may be gone before the delay is over. The
    // last argument, 0, asks for no repeat.
    GetDelayedCallManager().CallDelayed(&DestroyDelayed, instanceID, nullptr, nullptr, kDelayedDestroyMode, delay, 0.0f);
}

// The allow-destroying-assets flag is not passed on: the engine's immediate destroy, with its
// component-dependency check, decides for assets and scene objects alike.
void ScriptDestroyObjectImmediate(Object* object, bool)
{
    if (object == nullptr)
        return;
    DestroyObjectImmediate(object, false);
}

void ScriptUnloadAsset(Object* object)
{
    if (object == nullptr)
        return;
    // Scene objects live in hierarchies that would keep dangling pointers: only detached assets go.
    if (object->IsDerivedFrom(GameObject::kClassID) || object->IsDerivedFrom(Component::kClassID) ||
        object->IsDerivedFrom(kAssetBundleClassID))
        return Error("UnloadAsset may only be used on individual assets and can not be used on GameObject's / Components or "
                     "AssetBundles");
    // Held until the function returns, so the registry stays locked for the whole destroy.
    ObjectRegistryAutoLock lock;
    Object::DestroyWithoutNotify(object);
}

// =====================================================================================
// [SECTION] ScriptableObject creation
// =====================================================================================
ScriptingObjectPtr ScriptableObjectCreateInstanceByName(const std::string& name)
{
    ScriptingManager* manager = GetScriptingManagerPtr();
    // A missing manager is treated like an unknown name and ends in the same error.
    CodeScript* script = manager != nullptr ? manager->FindScriptByClassName(name.c_str()) : nullptr;
    if (script == nullptr)
    {
        Error("Instance of " + name + " couldn't be created because there is no script with that name.");
        return nullptr;
    }
    if (script->GetScriptType() == kScriptTypeScriptableObjectDerived)
    {
        // The script is known and of the right kind but has no class, so there is nothing to
        // instantiate.
        if (script->GetClass() == nullptr)
        {
            Error("Instance of " + name + " couldn't be created. All script needs to successfully compile first!");
            return nullptr;
        }
        CodeBehaviour* b = NewScriptObject();
        // The script must be attached before the object is activated, and the instance is read
        // only after both steps.
        b->SetScript(PPtr<CodeScript>(script->GetInstanceID()), nullptr);
        ResetAndActivateScriptObject(b, true);
        return b->GetInstance();
    }
    Error("Instance of " + name + " couldn't be created. The the script class needs to derive from ScriptableObject.");
    return nullptr;
}

// Attaches the class directly, without looking up a script. An unresolved type gives null with no
// error. With activate false the instance is returned before reset and activation, which are then
// left to the caller.
ScriptingObjectPtr ScriptableObjectCreateInstanceFromType(ScriptingObjectPtr systemType, bool activate)
{
    ScriptingClassPtr klass = Scripting::ClassFromSystemType(systemType);
    if (klass == nullptr)
        return nullptr;
    CodeBehaviour* b = NewScriptObject();
    b->SetScriptingClass(klass, nullptr);
    if (activate)
        ResetAndActivateScriptObject(b, true);
    return b->GetInstance();
}

void ScriptableObjectCreatedWithNew(ScriptingObjectPtr instance)
{
    // A nonzero id means the instance already belongs to a native object, so there is nothing to
    // warn about or to attach.
    if (instance == nullptr || Scripting::GetInstanceIDFromWrapper(instance) != 0)
        return;
    ScriptingClassPtr klass = Scripting::GetObjectClass(instance);
    std::string ns = Scripting::GetClassNamespace(klass);
    std::string name = Scripting::GetClassName(klass);
    // For class Foo in namespace Game the text starts with "Game.Foo"; without a namespace the dot
    // is left out too.
    std::string text = ns + (ns.empty() ? "" : ".") + name + " must be instantiated using the ScriptableObject.CreateInstance "
                       "method instead of new " + name + ".";
    ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning, 0);
    CodeBehaviour* b = NewScriptObject();
    // The existing instance is passed in, where the other creation functions pass null, so the new
    // native object is bound to the one the script made with new.
    b->SetScriptingClass(klass, instance);
    ResetAndActivateScriptObject(b, true);
}

// =====================================================================================
// [SECTION] Lookup
// =====================================================================================
ScriptingArrayPtr FindAllObjectsOfType(ScriptingObjectPtr systemType, int mode)
{
    ScriptingClassPtr klass = Scripting::ClassFromSystemType(systemType);
    if (klass == nullptr)
    {
        Error("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    int classID = EngineClassIDForManagedClass(klass);
    if (classID < 0 || ClassRegistry::FindClass(classID) == nullptr)
    {
        Error(std::string("FindAllObjectsOfType: The type has to be derived from ZavelEngine.Object. Type is ") +
              Scripting::GetClassName(klass) + ".");
        return nullptr;
    }
    dynamic_array<Object*> objects(kMemTempAlloc);
    // This is a coarse selection by engine class. Asking for one script type brings in objects of
    // other script types too, which the managed class test below removes.
    Object::FindAllObjectsOfClass(classID, objects, true);

    dynamic_array<ScriptingObjectPtr> found(kMemTempAlloc);
    for (Object* o : objects)
    {
        if (mode != 2 && (o->GetHideFlags() & kHideFlagDontSave) != 0)
            continue;
        if (mode == 1)
        {
            if (o->IsPersistent())
                continue;
            if (o->IsDerivedFrom(GameObject::kClassID))
            {
                if (!static_cast<GameObject*>(o)->IsActiveInHierarchy())
                    continue;
            }
            else if (o->GetCachedClassID() == CodeBehaviour::kClassID)
            {
                CodeBehaviour* b = static_cast<CodeBehaviour*>(o);
                // Objects derived from ScriptableObject are kept without asking whether they are
                // active; other script behaviours must be active.
                if (b->GetScriptType() != kScriptTypeScriptableObjectDerived && !b->IsActive())
                    continue;
            }
            else if (o->IsDerivedFrom(Component::kClassID) && !static_cast<Component*>(o)->IsActive())
                continue;
        }
        ScriptingObjectPtr wrapper = Scripting::GetOrCreateScriptingObject(o);
        if (wrapper != nullptr && Scripting::IsSubclassOf(Scripting::GetObjectClass(wrapper), klass))
            found.push_back(wrapper);
    }
    // Created only now because its length has to be known: the matches are counted by collecting
    // them first.
    ScriptingArrayPtr array = Scripting::NewArray(klass, sizeof(void*), (intptr_t)found.size());
    for (size_t i = 0; i < found.size(); ++i)
        Scripting::SetArrayElementRef(array, i, found[i]);
    return array;
}

// Tries the name as an engine class first and as a script class second, so an engine component
// wins if both exist.
ScriptingObjectPtr GetComponentByTypeName(GameObject& go, const std::string& name)
{
    int classID = ClassRegistry::FindClassIDByCString(name.c_str());
    // An engine component name settles the search, even if this object has no such component.
    if (classID >= 0 && ClassRegistry::IsDerivedFrom(classID, Component::kClassID))
        return Scripting::GetOrCreateScriptingObject(go.GetComponentDerivedFrom(classID));

    ScriptingClassPtr scriptClass = nullptr;
    ScriptingManager* manager = GetScriptingManagerPtr();
    if (CodeScript* script = manager != nullptr ? manager->FindScriptByClassName(name.c_str()) : nullptr)
        scriptClass = script->GetClass();
    else if (name.empty())
        return nullptr;
    else
        for (int i = 0; i < go.GetComponentCount(); ++i)
            if (go.GetComponentClassIDAtIndex(i) == CodeBehaviour::kClassID)
            {
                CodeBehaviour& b = static_cast<CodeBehaviour&>(go.GetComponentAtIndex(i));
                // There is no break, so if several components match, the class of the last one is
                // used.
                if (b.GetScriptClassName() == name)
                    scriptClass = b.GetClass();
            }
    if (scriptClass == nullptr)
        return nullptr;
    // Returns the first component whose class is the one found or derives from it. Asking for
    // "Enemy" therefore also finds a Boss component if Boss derives from Enemy.
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        if (go.GetComponentClassIDAtIndex(i) != CodeBehaviour::kClassID)
            continue;
        ScriptingObjectPtr instance = static_cast<CodeBehaviour&>(go.GetComponentAtIndex(i)).GetInstance();
        if (instance != nullptr && Scripting::HasParentClass(Scripting::GetObjectClass(instance), scriptClass))
            return instance;
    }
    return nullptr;
}
