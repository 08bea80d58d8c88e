#include "Runtime/Scripting/ScriptComponentQueries.h"

#include <cstring>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"

namespace
{
enum MatchKind
{
    kMatchEngineClass = 0,
    kMatchScriptClass = 2,
    kMatchInterface = 3,
};

// A managed List`1: item array, item count, version, right after the object header.
struct ManagedListLayout
{
    char header[16];
    ScriptingArrayPtr items;
    int32_t size;
    int32_t version;
};

struct Matcher
{
    int kind;
    int classID;
    ScriptingClassPtr klass;
    ScriptingManager* manager; // the managed classes of engine components, for interface tests

    bool Matches(Component& c) const
    {
        int id = c.GetCachedClassID();
        switch (kind)
        {
            case kMatchEngineClass:
                return ClassRegistry::IsDerivedFrom(id, classID);
            case kMatchScriptClass:
            {
                if (id != CodeBehaviour::kClassID)
                    return false;
                ScriptingClassPtr scriptClass = static_cast<CodeBehaviour&>(c).GetClass();
                return scriptClass != nullptr && Scripting::HasParentClass(scriptClass, klass);
            }
            default:
            {
                ScriptingClassPtr managed = nullptr;
                if (id == CodeBehaviour::kClassID)
                    managed = static_cast<CodeBehaviour&>(c).GetClass();
                else if (manager != nullptr)
                    managed = manager->GetManagedClassForClassID(id);
                return managed != nullptr && Scripting::IsSubclassOf(managed, klass);
            }
        }
    }
};

int FindClassID(ScriptingClassPtr klass)
{
    ScriptingManager* m = GetScriptingManagerPtr();
    return m != nullptr ? m->FindClassID(klass) : -1;
}

Matcher Classify(ScriptingClassPtr klass)
{
    ScriptingManager* manager = GetScriptingManagerPtr();
    int id = manager != nullptr ? manager->FindClassID(klass) : -1;
    if (id != -1)
        return {kMatchEngineClass, id, klass, manager};
    if (Scripting::IsInterface(klass))
        return {kMatchInterface, -1, klass, manager};
    return {kMatchScriptClass, -1, klass, manager};
}

// Appends the matches of one game object; true when the walk may stop (single result found).
bool Search(GameObject& go, const Matcher& m, bool single, dynamic_array<Component*>& out)
{
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component& c = go.GetComponentAtIndex(i);
        if (!m.Matches(c))
            continue;
        out.push_back(&c);
        if (single)
            return true;
    }
    return false;
}

GameObject* Parent(GameObject& go)
{
    Transform* t = go.GetTransformPtr();
    return t != nullptr && t->GetParent() != nullptr ? t->GetParent()->GetGameObjectPtr() : nullptr;
}

// Depth first, parent before children; an explicit stack so deep hierarchies cannot overflow.
void SearchDown(GameObject& start, const Matcher& m, const ComponentQuery& q, dynamic_array<Component*>& out)
{
    dynamic_array<GameObject*> stack(kMemTempAlloc);
    stack.push_back(&start);
    bool first = true;
    while (!stack.empty())
    {
        GameObject* go = stack.back();
        stack.pop_back();
        if (!first && !q.includeInactive && !go->IsSelfActive())
            continue;
        first = false;
        if (Search(*go, m, q.singleResult, out))
            return;
        if (Transform* t = go->GetTransformPtr())
            for (int i = t->GetChildrenCount(); i-- > 0;)
                if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                    stack.push_back(child);
    }
}

ScriptingArrayPtr NewResultArray(const ComponentQuery& q, ScriptingClassPtr klass, size_t length)
{
    ScriptingClassPtr element = q.typedArray ? klass : GetCommonScriptingClasses().component;
    return Scripting::NewArray(element, sizeof(void*), (intptr_t)length);
}
}

ScriptingObjectPtr FindComponentsOfType(const ComponentQuery& q)
{
    if (q.type == nullptr)
        Scripting::RaiseArgumentException("Type cannot be null.");
    ScriptingClassPtr klass = Scripting::ClassFromSystemType(q.type);
    Matcher m = Classify(klass);

    // Most objects hold a handful of components: their matches fit on the stack, and the queries
    // the UI makes for every graphic each frame allocate nothing.
    Component* inlineMatches[32];
    dynamic_array<Component*> matches(kMemTempAlloc);
    matches.set_borrowed_storage(inlineMatches, 32);
    if (q.gameObject != nullptr)
    {
        if (!q.recursive)
            Search(*q.gameObject, m, q.singleResult, matches);
        else if (q.direction == 1)
        {
            for (GameObject* g = q.gameObject; g != nullptr; g = Parent(*g))
                if ((q.includeInactive || g->IsActiveInHierarchy()) && Search(*g, m, q.singleResult, matches))
                    break;
        }
        else
            SearchDown(*q.gameObject, m, q, matches);
    }

    if (q.singleResult)
        return matches.empty() ? nullptr : Scripting::GetOrCreateScriptingObject(matches[0]);
    if (q.resultList == nullptr)
    {
        ScriptingArrayPtr array = NewResultArray(q, klass, matches.size());
        for (size_t i = 0; i < matches.size(); ++i)
            Scripting::SetArrayElementRef(array, i, Scripting::GetOrCreateScriptingObject(matches[i]));
        return reinterpret_cast<ScriptingObjectPtr>(array);
    }
    ManagedListLayout* list = reinterpret_cast<ManagedListLayout*>(q.resultList);
    if (list->items == nullptr || Scripting::GetArrayLengthNoCheck(list->items) < matches.size())
        list->items = NewResultArray(q, klass, matches.size());
    size_t capacity = Scripting::GetArrayLengthNoCheck(list->items);
    for (size_t i = 0; i < capacity; ++i)
        Scripting::SetArrayElementRef(list->items, i, i < matches.size() ? Scripting::GetOrCreateScriptingObject(matches[i]) : nullptr);
    list->size = (int32_t)matches.size();
    ++list->version;
    return nullptr;
}

ScriptingObjectPtr GetComponentFastPath(GameObject& go, ScriptingObjectPtr type)
{
    ScriptingClassPtr klass = Scripting::ClassFromSystemType(type);
    int id = klass != nullptr ? FindClassID(klass) : -1;
    if (id == -1)
    {
        ComponentQuery q;
        q.gameObject = &go;
        q.type = type;
        q.singleResult = true;
        q.includeInactive = true;
        q.typedArray = true;
        return FindComponentsOfType(q);
    }
    Component* c = go.GetComponentDerivedFrom(id);
    if (c == nullptr)
        return nullptr;
    if (void* cached = c->GetCachedScriptingObject())
        return static_cast<ScriptingObjectPtr>(cached);
    return Scripting::GetOrCreateScriptingObject(c);
}
