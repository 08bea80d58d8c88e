#include "Runtime/Objects/DestroyObjectImmediate.h"

#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

namespace
{
const char* const kMultipleTimes =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
const char* const kGameObjectActivating = "Cannot destroy GameObject while it is being activated or deactivated.";
constexpr int kRectTransformClassID = 224;
constexpr int kAssetBundleClassID = 142;

void Refuse(const char* message, InstanceID context)
{
    ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeError, context);
}

bool ParentIsActivating(GameObject& go)
{
    Transform* t = go.GetTransformPtr();
    if (t == nullptr || t->GetParent() == nullptr || t->GetParent()->GetGameObjectPtr() == nullptr)
        return false;
    return t->GetParent()->GetGameObjectPtr()->IsActivating();
}

void DestroyComponent(Component& component, bool skipDependencyCheck)
{
    (void)skipDependencyCheck; // the add-component rules that know dependencies are the player's
    GameObject* go = component.GetGameObjectPtr();
    if (go == nullptr)
    {
        component.WillDestroyComponent();
        Object::DestroyAndFree(&component);
        return;
    }
    if (IsDestroyImmediateForbidden())
        return Refuse("Destroying components immediately is not permitted during physics trigger/contact, animation event "
                      "callbacks or OnValidate. You must use Destroy instead.",
                      component.GetInstanceID());
    if (go->IsDestroying())
        return Refuse(kMultipleTimes, 0);
    if (go->IsActivating())
        return Refuse("Cannot destroy Component while GameObject is being activated or deactivated.", go->GetInstanceID());
    if (component.IsDerivedFrom(kRectTransformClassID))
    {
        std::string m = std::string("Can't destroy RectTransform component of '") + go->GetName() +
                        "'. If you want to destroy the game object, please call 'Destroy' on the game object instead. "
                        "Destroying the RectTransform component is not allowed.";
        return Refuse(m.c_str(), component.GetInstanceID());
    }

    // Callbacks may destroy the component themselves; the id tells whether it is still there.
    InstanceID id = component.GetInstanceID();
    if (go->IsActiveInHierarchy())
    {
        component.Deactivate(kDeprecatedDeactivate);
        if (Object::FindLiveObjectLocked(id) != &component)
            return;
    }
    component.WillDestroyComponent();
    if (Object::FindLiveObjectLocked(id) != &component)
        return;
    GameObject* owner = component.GetGameObjectPtr();
    int index = owner ? owner->GetComponentIndex(&component) : -1;
    if (index >= 0)
        owner->RemoveComponentAtIndex(index);
    else
        Refuse("Component Removing internal failure", 0);
    Object::DestroyAndFree(&component);
}

// Game objects that are being activated survive with their subtree, cut from their parent.
void MarkHierarchy(GameObject& go)
{
    if (go.IsActivating())
        return;
    go.WillDestroyGameObject();
    if (Transform* t = go.GetTransformPtr())
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                MarkHierarchy(*child);
}

void DeleteHierarchy(GameObject& go)
{
    Transform* t = go.GetTransformPtr();
    if (go.IsActivating())
    {
        if (t)
            t->DetachFromParent(true);
        Refuse(kGameObjectActivating, go.GetInstanceID());
        return;
    }
    if (t)
    {
        // Children first; each child leaves this list as it goes.
        while (t->GetChildrenCount() > 0)
        {
            Transform& child = t->GetChild(0);
            GameObject* childGO = child.GetGameObjectPtr();
            if (childGO == nullptr)
            {
                child.DetachFromParent(false);
                continue;
            }
            DeleteHierarchy(*childGO);
            if (t->GetChildrenCount() > 0 && &t->GetChild(0) == &child)
                child.DetachFromParent(false);
        }
        t->DetachFromParent(false);
    }
    dynamic_array<ComponentPair> components = go.GetComponentContainerInternal();
    go.GetComponentContainerInternal().clear();
    for (ComponentPair& c : components)
        if (c.component)
        {
            c.component->SetGameObjectInternal(nullptr);
            Object::DestroyAndFree(c.component);
        }
    Object::DestroyAndFree(&go);
}
}

void DestroyGameObjectHierarchy(GameObject& go)
{
    go.Deactivate(kWillDestroyGameObjectDeactivate);
    MarkHierarchy(go);
    if (Transform* t = go.GetTransformPtr())
        t->DetachFromParent(true);
    DeleteHierarchy(go);
}

void DestroyObjectImmediate(Object* object, bool skipDependencyCheck)
{
    if (object == nullptr)
        return;
    if (object->IsDerivedFrom(Component::kClassID))
        return DestroyComponent(*static_cast<Component*>(object), skipDependencyCheck);
    if (!object->IsDerivedFrom(GameObject::kClassID))
    {
        if (object->IsDerivedFrom(kAssetBundleClassID))
            return Refuse("Destroying AssetBundle directly is not permitted.\nUse AssetBundle.UnloadBundle to destroy an "
                          "AssetBundle.",
                          object->GetInstanceID());
        Object::DestroyAndFree(object);
        return;
    }
    GameObject& go = *static_cast<GameObject*>(object);
    if (IsDestroyImmediateForbidden())
        return Refuse("Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event "
                      "callbacks or OnValidate. You must use Destroy instead.",
                      go.GetInstanceID());
    if (go.IsDestroying())
        return Refuse(kMultipleTimes, 0);
    if (go.IsActivating() || ParentIsActivating(go))
        return Refuse(kGameObjectActivating, go.GetInstanceID());
    DestroyGameObjectHierarchy(go);
}
