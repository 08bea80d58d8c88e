// Internal calls of ZavelEngine.GameObject: creation, adding and finding components, layer,
// activation, tags, search by name and tag, messages, and the scene of the game object.
#include "Runtime/Scripting/Bindings/GameObjectBindings.h"

#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/SceneManager.h"
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptComponentQueries.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace ScriptBindings
{
// Success guarantees an id of zero or more. A missing tag manager is folded into the same -1 as an
// unknown name, so both end in the "not defined" exception and callers use the result untested.
// That relies on the raise calls not returning: after the null check the name is converted at
// once.
int TagFromScriptingString(ScriptingStringPtr name)
{
    if (name == nullptr)
        Scripting::RaiseNullExceptionFormat("Tag: tag name is null.");
    const std::string text = Scripting::StringToUTF8(name);
    TagManager* tags = GetTagManager();
    const int tag = tags != nullptr ? tags->StringToTag(text) : -1;
    if (tag < 0)
        Scripting::RaiseEngineException("Tag: %s is not defined.", text.c_str());
    return tag;
}

// Walks a circular list in which the head is a sentinel: it marks the end and its owner is never
// read. In an empty list head.next is the head itself, so the loop body does not run and the
// result is null. Ids are compared node by node, so the cost grows with the number of tagged
// objects.
GameObject* FindGameObjectWithTag(int tag)
{
    GameObjectListNode& head = GetActiveGameObjectLists().tagged;
    for (GameObjectListNode* n = head.next; n != &head; n = n->next)
        if (n->owner->GetTag() == tag)
            return n->owner;
    return nullptr;
}

namespace
{
// While this is null, AddComponent uses AddComponentBasic. The pointer is read on each call, so
// installing or clearing it takes effect with the next add.
AddComponentByManagedTypeFunction s_AddComponent = nullptr; // main thread; set by the player layer
// When set, it replaces the whole of CreateGameObject, including the default name and the
// transform.
CreateGameObjectFunction s_CreateGameObject = nullptr;      // main thread; set by the player layer

void Report(const std::string& text, int mode, InstanceID context)
{
    // The file and line recorded are those of this helper, whichever caller reports, so the text
    // has to tell the cases apart. Context is the instance id of the game object concerned, or 0
    // where the caller names none.
    ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, mode, context);
}

// Creates, fills and attaches one component; the script binding makes the managed instance.
Component* AttachNew(GameObject& go, int classID, ScriptingClassPtr scriptClass)
{
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    // Nothing has touched the game object yet, so a failed creation leaves it as it was.
    if (o == nullptr)
        return nullptr;
    // Defaults and script class are both set before the attach, so the game object does not
    // receive a component that is still unfilled.
    o->SetDefaultValues();
    Component* component = static_cast<Component*>(o);
    // The cast is unchecked. It holds because the one caller that passes a script class also
    // passes CodeBehaviour::kClassID; the other callers pass null and skip this step.
    if (scriptClass != nullptr)
        static_cast<CodeBehaviour*>(component)->SetScriptingClass(scriptClass, nullptr);
    go.AttachComponent(*component);
    return component;
}

// Sorts the managed type into one of two routes. Script classes share one native class and carry
// their managed class along; other types are matched by class name to a native class, which must
// derive from Component. Refusals are logged and give null before anything is created, so the game
// object stays unchanged.
ScriptingObjectPtr AddComponentBasic(GameObject& go, ScriptingObjectPtr systemType)
{
    ScriptingClassPtr klass = systemType != nullptr ? Scripting::ClassFromSystemType(systemType) : nullptr;
    if (klass == nullptr)
    {
        Report("AddComponent asking for invalid type", kLogModeScriptingWarning, 0);
        return nullptr;
    }
    ScriptingClassPtr scriptBase = GetCommonScriptingClasses().codeBehaviour;
    Component* added = nullptr;
    // The base class is compared separately, so asking for CodeBehaviour itself takes the script
    // route as well as asking for a subclass. If the common table has no base class yet, the type
    // is treated as an engine type.
    if (scriptBase != nullptr && (klass == scriptBase || Scripting::IsSubclassOf(klass, scriptBase)))
        added = AttachNew(go, CodeBehaviour::kClassID, klass);
    else
    {
        const int classID = ClassRegistry::FindClassIDByCString(Scripting::GetClassName(klass));
        if (classID < 0)
        {
            Report(std::string("AddComponent asking for \"") + Scripting::GetClassName(klass) + "\" which is not a Zavel engine type.",
                   kLogModeScriptingWarning, 0);
            return nullptr;
        }
        // A native class can exist without being a component. This test has to come before
        // AttachNew, which casts the new object to Component without checking.
        if (!ClassRegistry::IsDerivedFrom(classID, Component::kClassID))
        {
            Report(std::string("Can't add component because '") + Scripting::GetClassName(klass) + "' is not derived from Component.",
                   kLogModeLog, go.GetInstanceID());
            return nullptr;
        }
        // Tests for exactly Transform, so a RectTransform request passes and is handled after the
        // attach. A game object that has no transform yet may still receive a plain one.
        if (classID == Transform::kClassID && go.GetTransformPtr() != nullptr)
        {
            Report("Can't add a Transform component because one is already added.", kLogModeLog, go.GetInstanceID());
            return nullptr;
        }
        added = AttachNew(go, classID, nullptr);
        // A RectTransform replaces the plain Transform (which keeps its place among the parent's
        // children); two transforms would leave the second linked into the parent after a destroy.
        if (added != nullptr && classID == RectTransform::kClassID)
        {
            // Must run after the attach, when the old and the new transform are both on the
            // object, and before the reordering below, which works on the list it leaves.
            go.EnsureUniqueTransform(true, true);
            dynamic_array<ComponentPair>& list = go.GetComponentContainerInternal();
            // Moves the RectTransform entry to the front and keeps the order of the rest: A, B,
            // RectTransform becomes RectTransform, A, B. The search starts at 1 because an entry
            // already at index 0 needs no move.
            for (size_t i = 1; i < list.size(); ++i)
                if (list[i].classID == RectTransform::kClassID)
                {
                    // Copied by value, since the erase below would leave a reference to this slot
                    // pointing at another entry.
                    const ComponentPair first = list[i];
                    list.erase(list.begin() + i);
                    list.insert(list.begin(), first);
                    // The list has been changed under the index, so the loop ends here.
                    break;
                }
            // Read back from the game object, so the wrapper returned belongs to the transform it
            // holds after the replacement.
            added = go.GetTransformPtr();
        }
    }
    return added != nullptr ? Scripting::GetOrCreateScriptingObject(added) : nullptr;
}
} // namespace

// Passing null brings back the built-in creation.
void SetCreateGameObjectFunction(CreateGameObjectFunction fn) { s_CreateGameObject = fn; }

ScriptingObjectPtr AddComponent(GameObject& go, ScriptingObjectPtr systemType)
{
    return s_AddComponent != nullptr ? s_AddComponent(go, systemType) : AddComponentBasic(go, systemType);
}

GameObject* CreateGameObject(const char* name)
{
    // The hook receives the name as it came, null included, so choosing a default name is then its
    // task.
    if (s_CreateGameObject != nullptr)
        return s_CreateGameObject(name);
    GameObject* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    go->SetDefaultValues();
    go->SetName(name != nullptr ? name : "New Game Object");
    go->PostLoadActivate(4);
    go->Activate();
    // AttachNew creates and attaches but does not activate, so the transform gets its own
    // PostLoadActivate here, after the game object has been activated. If the transform cannot be
    // created, the game object is still returned, without one.
    if (Component* t = AttachNew(*go, Transform::kClassID, nullptr))
        t->PostLoadActivate(4);
    return go;
}
} // namespace ScriptBindings

// Defined outside ScriptBindings, as the header declares it, and so the pointer needs the
// qualified name. Null restores AddComponentBasic.
void SetAddComponentByManagedTypeFunction(AddComponentByManagedTypeFunction fn) { ScriptBindings::s_AddComponent = fn; }

using namespace ScriptBindings;

namespace
{
// The pointer is dereferenced at once, so the bindings that use Self need a wrapper that still has
// its native object. GetComponentFastPath tests for that itself.
GameObject& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<GameObject>(self); }
std::string Text(RtObject* s) { return Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(s)); }
// Keeps null as null, so a lookup that finds nothing reaches managed code as a null reference and
// no wrapper is made.
RtObject* Wrap(Object* o) { return o != nullptr ? Scripting::GetOrCreateScriptingObject(o) : nullptr; }

RtObject* GameObject_GetComponent(RtObject* self, RtObject* type)
{
    ComponentQuery q;
    q.gameObject = &Self(self);
    q.type = type;
    q.singleResult = true;
    q.includeInactive = true;
    return FindComponentsOfType(q);
}
// Hands its result back through the caller's slot instead of a return value. A null wrapper and a
// wrapper without a native pointer are treated alike.
void GameObject_GetComponentFastPath(RtObject* self, RtObject* type, void* afterSlot)
{
    GameObject* go = self != nullptr ? static_cast<GameObject*>(Scripting::GetCachedPtrFromWrapper(self)) : nullptr;
    if (go == nullptr)
    {
        // The slot is written before the raise, because nothing after the raise can be counted on
        // to run; the caller's slot then holds null and no leftover value.
        Scripting::StoreFastPathResult(afterSlot, nullptr);
        Scripting::RaiseNullException();
    }
    Scripting::StoreFastPathResult(afterSlot, GetComponentFastPath(*go, type));
}
RtObject* GameObject_GetComponentInChildren(RtObject* self, RtObject* type, int32_t includeInactive)
{
    ComponentQuery q;
    q.gameObject = &Self(self);
    q.type = type;
    q.singleResult = true;
    q.recursive = true;
    q.includeInactive = Scripting::BoolArg(includeInactive);
    return FindComponentsOfType(q);
}
RtObject* GameObject_GetComponentInParent(RtObject* self, RtObject* type)
{
    ComponentQuery q;
    q.gameObject = &Self(self);
    q.type = type;
    q.singleResult = true;
    q.recursive = true;
    // 1 searches towards the parents, the value GetComponentsInternal also picks for upwards. The
    // includeInactive setting stays at the query's own default here.
    q.direction = 1;
    return FindComponentsOfType(q);
}
// The general form: the managed flags arrive as integers and are turned into the query's settings
// one for one. singleResult is not set, and the caller's list is passed on as it came.
RtObject* GameObject_GetComponentsInternal(RtObject* self, RtObject* type, int32_t typedArray, int32_t recursive, int32_t includeInactive,
                                           int32_t upwards, RtObject* list)
{
    ComponentQuery q;
    q.gameObject = &Self(self);
    q.type = type;
    q.typedArray = Scripting::BoolArg(typedArray);
    q.recursive = Scripting::BoolArg(recursive);
    q.includeInactive = Scripting::BoolArg(includeInactive);
    q.direction = Scripting::BoolArg(upwards) ? 1 : 0;
    q.resultList = list;
    return FindComponentsOfType(q);
}
RtObject* GameObject_get_transform(RtObject* self) { return Wrap(Self(self).GetTransformPtr()); }
int32_t GameObject_get_layer(RtObject* self) { return static_cast<int32_t>(Self(self).GetLayer()); }
void GameObject_set_layer(RtObject* self, int32_t layer) { Self(self).SetLayer(layer); }
void GameObject_SetActive(RtObject* self, int32_t active) { Self(self).SetActive(Scripting::BoolArg(active)); }
int32_t GameObject_get_activeSelf(RtObject* self) { return Scripting::BoolResult(Self(self).IsSelfActive()); }
int32_t GameObject_get_activeInHierarchy(RtObject* self) { return Scripting::BoolResult(Self(self).IsActiveInHierarchy()); }
RtObject* GameObject_get_tag(RtObject* self)
{
    GameObject& go = Self(self);
    TagManager* tags = GetTagManager();
    const std::string name = tags != nullptr ? tags->TagToString(go.GetTag()) : std::string();
    // A missing tag manager leaves the name empty as well, so it raises the same exception as a
    // tag id without a name.
    if (name.empty())
        Scripting::RaiseEngineException("GameObject has undefined tag!");
    return reinterpret_cast<RtObject*>(Scripting::NewString(name.c_str()));
}
// The name is resolved before SetTag is entered, so a null or undefined name raises and the old
// tag stays. The id is never negative at this point, so the cast to 16 bits does not meet the -1
// of a failed lookup.
void GameObject_set_tag(RtObject* self, RtObject* tag)
{
    GameObject& go = Self(self);
    go.SetTag(static_cast<uint16_t>(TagFromScriptingString(reinterpret_cast<ScriptingStringPtr>(tag))));
}
// Compares ids, not text. An undefined name therefore raises an exception; it does not simply
// compare as false.
int32_t GameObject_CompareTag(RtObject* self, RtObject* tag)
{
    GameObject& go = Self(self);
    return Scripting::BoolResult(TagFromScriptingString(reinterpret_cast<ScriptingStringPtr>(tag)) == go.GetTag());
}
RtObject* GameObject_FindGameObjectWithTag(RtObject* tag)
{
    return Wrap(FindGameObjectWithTag(TagFromScriptingString(reinterpret_cast<ScriptingStringPtr>(tag))));
}
RtObject* GameObject_FindGameObjectsWithTag(RtObject* tag)
{
    const int id = TagFromScriptingString(reinterpret_cast<ScriptingStringPtr>(tag));
    // Matches are gathered natively first because the managed array needs its length when it is
    // created. With no match the caller gets an array of length 0, not null.
    std::vector<GameObject*> found;
    GameObjectListNode& head = GetActiveGameObjectLists().tagged;
    for (GameObjectListNode* n = head.next; n != &head; n = n->next)
        if (n->owner->GetTag() == id)
            found.push_back(n->owner);
    ScriptingArrayPtr array = Scripting::NewArray(Scripting::GetManagedClassForClassID(GameObject::kClassID), sizeof(void*),
                                                  static_cast<intptr_t>(found.size()));
    for (size_t i = 0; i < found.size(); ++i)
        Scripting::SetArrayElementRef(array, i, Scripting::GetOrCreateScriptingObject(found[i]));
    return reinterpret_cast<RtObject*>(array);
}
// A message bus sends one name to every receiver: the name's UTF-8 is kept with its UTF-16 units
// and reused while the same text comes again, so a delivery neither allocates nor converts. A
// receiver may send another message meanwhile: nested deliveries of another name convert their
// own copy and leave the kept one, which the outer delivery still reads.
struct MessageNameCache
{
    // The key of the cache: comparing these units with the incoming name needs no conversion.
    std::u16string units;
    std::string utf8;
    // Number of deliveries running on this thread that were given a name. Above 0, units and utf8
    // must not be changed, since an outer delivery may hold a pointer into utf8.
    int depth = 0;
};
// One cache per thread, so it needs no lock.
thread_local MessageNameCache t_MessageName;

// The name must not be null, as its length is read first. Lengths are compared before the units,
// so a name of another length is rejected without reading its characters.
bool SameUnits(const std::u16string& kept, RtObject* name)
{
    RtString* s = reinterpret_cast<RtString*>(name);
    const size_t length = static_cast<size_t>(rt_string_length(s));
    return kept.size() == length && kept.compare(0, length, reinterpret_cast<const char16_t*>(rt_string_chars(s)), length) == 0;
}

void GameObject_SendMessage(RtObject* self, RtObject* name, RtObject* value, int32_t)
{
    MessageNameCache& cache = t_MessageName;
    GameObject& go = Self(self);
    // A null name has no units to compare, so it is sent from here and leaves the cache and its
    // depth alone.
    if (name == nullptr)
    {
        SendMessageToGameObject(go, "", value);
        return;
    }
    // Declared at function level so that its buffer outlives the delivery that reads it through
    // text.
    std::string nested;
    const char* text;
    // A hit is allowed at any depth, because it reads the kept text and changes nothing.
    if (SameUnits(cache.units, name))
        text = cache.utf8.c_str();
    else if (cache.depth == 0)
    {
        // Reached at depth 0, where no delivery is reading the kept text and it may be replaced.
        // Example: "OnHit" is kept here; a receiver then sends "OnDie" at depth 1, which goes to
        // the nested copy, and the next "OnHit" still matches.
        RtString* s = reinterpret_cast<RtString*>(name);
        cache.utf8 = Text(name);
        cache.units.assign(reinterpret_cast<const char16_t*>(rt_string_chars(s)), static_cast<size_t>(rt_string_length(s)));
        text = cache.utf8.c_str();
    }
    else
    {
        nested = Text(name);
        text = nested.c_str();
    }
    // A scope guard, so the count also drops when a C++ exception leaves the delivery. It is
    // created after the text is chosen, because the depth test above must count outer deliveries
    // and not this one.
    struct Depth
    {
        int& d;
        explicit Depth(int& v) : d(v) { ++d; }
        ~Depth() { --d; }
    } depth(cache.depth);
    SendMessageToGameObject(go, text, value);
}
void GameObject_SendMessageUpwards(RtObject* self, RtObject* name, RtObject* value, int32_t)
{
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // during the whole delivery. This path converts the name on each call and does not use the
    // cache.
    SendMessageUpwardsFromGameObject(Self(self), Text(name).c_str(), value);
}
void GameObject_BroadcastMessage(RtObject* self, RtObject* name, RtObject* value, int32_t)
{
    BroadcastMessageFromGameObject(Self(self), Text(name).c_str(), value);
}
RtObject* GameObject_Internal_AddComponentWithType(RtObject* self, RtObject* type) { return AddComponent(Self(self), type); }
void GameObject_Internal_CreateGameObject(RtObject* self, RtObject* name)
{
    const std::string text = Text(name);
    // Tests the managed reference, not the converted text: a null name asks for the default name,
    // while an empty one is passed on as empty.
    GameObject* go = CreateGameObject(name != nullptr ? text.c_str() : nullptr);
    // The wrapper already exists as self, so it is tied to the new object here and no second one
    // is made through Wrap.
    Scripting::ConnectWrapperToObject(self, go);
}
RtObject* GameObject_Find(RtObject* name)
{
    const std::string path = Text(name);
    if (path.empty())
        return nullptr;
    Transform* t = Transform::FindByRootPath(path.c_str());
    return t != nullptr ? Wrap(t->GetGameObjectPtr()) : nullptr;
}
void GameObject_INTERNAL_get_scene(RtObject* self, int32_t* handle)
{
    GameObject& go = Self(self);
    *handle = 0;
    Transform* t = go.GetTransformPtr();
    // The scene is read from the root transform, so a child three levels down climbs three parents
    // first. Without a transform, or with a root that has no scene, the handle stays 0.
    while (t != nullptr && t->GetParent() != nullptr)
        t = t->GetParent();
    if (t != nullptr)
        if (RuntimeScene* scene = static_cast<RuntimeScene*>(t->GetScene()))
            *handle = scene->handle;
}
} // namespace

void RegisterGameObjectBindingsInternalCalls()
{
    struct Entry
    {
        // Has to match the managed method's full name, with :: before the method.
        const char* name;
        // The pointer carries no signature, so the compiler cannot check parameters against the
        // managed declaration; a change on either side must be repeated on the other.
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.GameObject::GetComponent", reinterpret_cast<const void*>(&GameObject_GetComponent)},
        {"ZavelEngine.GameObject::GetComponentFastPath", reinterpret_cast<const void*>(&GameObject_GetComponentFastPath)},
        {"ZavelEngine.GameObject::GetComponentInChildren", reinterpret_cast<const void*>(&GameObject_GetComponentInChildren)},
        {"ZavelEngine.GameObject::GetComponentInParent", reinterpret_cast<const void*>(&GameObject_GetComponentInParent)},
        {"ZavelEngine.GameObject::GetComponentsInternal", reinterpret_cast<const void*>(&GameObject_GetComponentsInternal)},
        {"ZavelEngine.GameObject::get_transform", reinterpret_cast<const void*>(&GameObject_get_transform)},
        {"ZavelEngine.GameObject::get_layer", reinterpret_cast<const void*>(&GameObject_get_layer)},
        {"ZavelEngine.GameObject::set_layer", reinterpret_cast<const void*>(&GameObject_set_layer)},
        {"ZavelEngine.GameObject::SetActive", reinterpret_cast<const void*>(&GameObject_SetActive)},
        {"ZavelEngine.GameObject::get_activeSelf", reinterpret_cast<const void*>(&GameObject_get_activeSelf)},
        {"ZavelEngine.GameObject::get_activeInHierarchy", reinterpret_cast<const void*>(&GameObject_get_activeInHierarchy)},
        {"ZavelEngine.GameObject::get_tag", reinterpret_cast<const void*>(&GameObject_get_tag)},
        {"ZavelEngine.GameObject::set_tag", reinterpret_cast<const void*>(&GameObject_set_tag)},
        {"ZavelEngine.GameObject::CompareTag", reinterpret_cast<const void*>(&GameObject_CompareTag)},
        {"ZavelEngine.GameObject::FindGameObjectWithTag", reinterpret_cast<const void*>(&GameObject_FindGameObjectWithTag)},
        {"ZavelEngine.GameObject::FindGameObjectsWithTag", reinterpret_cast<const void*>(&GameObject_FindGameObjectsWithTag)},
        {"ZavelEngine.GameObject::SendMessage", reinterpret_cast<const void*>(&GameObject_SendMessage)},
        {"ZavelEngine.GameObject::SendMessageUpwards", reinterpret_cast<const void*>(&GameObject_SendMessageUpwards)},
        {"ZavelEngine.GameObject::BroadcastMessage", reinterpret_cast<const void*>(&GameObject_BroadcastMessage)},
        {"ZavelEngine.GameObject::Internal_AddComponentWithType", reinterpret_cast<const void*>(&GameObject_Internal_AddComponentWithType)},
        {"ZavelEngine.GameObject::Internal_CreateGameObject", reinterpret_cast<const void*>(&GameObject_Internal_CreateGameObject)},
        {"ZavelEngine.GameObject::Find", reinterpret_cast<const void*>(&GameObject_Find)},
        {"ZavelEngine.GameObject::INTERNAL_get_scene", reinterpret_cast<const void*>(&GameObject_INTERNAL_get_scene)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
