/*
 * Delivers a call by method name to the script components of a game object, its ancestors or its
 * descendants, and schedules such calls for later. The upward and downward walks gather instance
 * ids first and hand one object at a time to SendMessageToGameObject, since a receiver can destroy
 * objects in the middle of a walk. Delayed calls sit in the delayed call manager under the
 * behaviour's instance id and InvokeCallback, with a heap copy of the method name as user data.
 * Cancelling and querying use that same id and callback.
 */
#include "Runtime/Scripting/ScriptMessages.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectRemovalCount.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptMethodCalls.h"

namespace
{
constexpr int kInvokeMode = kRunFixedFrameRate | kRunDynamicFrameRate;

// The copy includes the terminator, so "Fire" takes 5 bytes. It comes from malloc and must go back
// through free: FreeName does so for a scheduled call, while the cancel and query functions free
// their copy themselves.
char* CopyName(const std::string& name)
{
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

void FreeName(void* name) { std::free(name); }
// Compares contents, not pointers, because a scheduled call and a later request hold separate
// copies of the name.
bool MatchName(void* callUserData, void* name) { return std::strcmp(static_cast<char*>(callUserData), static_cast<char*>(name)) == 0; }

// Gives null at the root of the hierarchy, which ends the upward walk.
GameObject* ParentGameObject(GameObject& go)
{
    Transform* t = go.GetTransformPtr();
    return t != nullptr && t->GetParent() != nullptr ? t->GetParent()->GetGameObjectPtr() : nullptr;
}
}

// =====================================================================================
// [SECTION] Messages
// =====================================================================================
bool SendMessageToGameObject(GameObject& go, const char* name, ScriptingObjectPtr value)
{
    if (!go.IsActiveInHierarchy() || go.GetComponentCount() == 0)
        return false;
    // Taken while the object surely exists: after a call, go itself cannot be asked whether it was
    // destroyed.
    const InstanceID goID = go.GetInstanceID();
    bool called = false;
    // The count is read again after every call: components added by a receiver are visited too.
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        if (go.GetComponentClassIDAtIndex(i) != CodeBehaviour::kClassID)
            continue;
        CodeBehaviour& behaviour = static_cast<CodeBehaviour&>(go.GetComponentAtIndex(i));
        if (behaviour.GetInstance() == nullptr)
            continue;
        ScriptingMethod method = ScriptCalls::FindMethod(behaviour, name);
        if (method == nullptr)
            continue;
        // The receiver may have destroyed the game object; without any removal it cannot have.
        const uint64_t removals = GetObjectRegistryRemovalCount();
        ScriptCalls::InvokeMethodOrCoroutineChecked(behaviour, method, value);
        // Leaves at once because the loop condition would read go again. The result is true since
        // the receiver did run.
        if (GetObjectRegistryRemovalCount() != removals && Object::FindOrLoadByInstanceID(goID) == nullptr)
            return true;
        called = true;
    }
    return called;
}

bool SendMessageUpwardsFromGameObject(GameObject& go, const char* name, ScriptingObjectPtr value)
{
    // The chain is recorded by id first: a receiver may destroy an ancestor.
    dynamic_array<InstanceID> chain(kMemTempAlloc);
    for (GameObject* g = &go; g != nullptr; g = ParentGameObject(*g))
        chain.push_back(g->GetInstanceID());
    bool called = false;
    // An id that no longer resolves is passed over and the walk goes on. The call stands on the
    // right of |=, so an earlier hit does not stop later objects from being reached.
    for (InstanceID id : chain)
        if (GameObject* g = FindObjectOfType<GameObject>(id))
            called |= SendMessageToGameObject(*g, name, value);
    return called;
}

// Works depth first: the object's own receivers run, then each child's subtree is finished before
// the next child starts.
bool BroadcastMessageFromGameObject(GameObject& go, const char* name, ScriptingObjectPtr value)
{
    const InstanceID goID = go.GetInstanceID();
    const uint64_t removals = GetObjectRegistryRemovalCount();
    bool called = SendMessageToGameObject(go, name, value);
    // A receiver that destroyed this game object took its hierarchy with it: nothing is left to reach.
    if (GetObjectRegistryRemovalCount() != removals && FindObjectOfType<GameObject>(goID) == nullptr)
        return called;
    Transform* t = go.GetTransformPtr();
    if (t == nullptr)
        return called;
    // Gathered after the object's own receivers ran, so children they added are included; children
    // added while the loop below runs are not.
    dynamic_array<InstanceID> children(kMemTempAlloc);
    for (int i = 0; i < t->GetChildrenCount(); ++i)
        if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
            children.push_back(child->GetInstanceID());
    for (InstanceID id : children)
        if (GameObject* child = FindObjectOfType<GameObject>(id))
            called |= BroadcastMessageFromGameObject(*child, name, value);
    return called;
}

bool SendMessageStd(GameObject& go, const std::string& name, ScriptingObjectPtr value)
{
    return SendMessageToGameObject(go, name.c_str(), value);
}
bool SendMessageUpwardsStd(GameObject& go, const std::string& name, ScriptingObjectPtr value)
{
    return SendMessageUpwardsFromGameObject(go, name.c_str(), value);
}
bool BroadcastMessageStd(GameObject& go, const std::string& name, ScriptingObjectPtr value)
{
    return BroadcastMessageFromGameObject(go, name.c_str(), value);
}

// =====================================================================================
// [SECTION] Invokes
// =====================================================================================
void InvokeCallback(Object* object, void* name)
{
    // The cast relies on ScheduleInvoke, which queues this callback under the id of a
    // CodeBehaviour.
    CodeBehaviour& behaviour = *static_cast<CodeBehaviour*>(object);
    if (behaviour.GetInstance() != nullptr)
        ScriptCalls::CallMethodByName(behaviour, static_cast<const char*>(name));
}

void ScheduleInvoke(CodeBehaviour& behaviour, ScriptingStringArg name, float delay, float repeatRate)
{
    // Written as a negation so that NaN, which fails both comparisons, is refused too. 0 and 0.5
    // pass; -1 does not.
    if (!(repeatRate == 0.0f || repeatRate > 0.00001f))
        Scripting::RaiseEngineException("Invoke repeat rate has to be larger than 0.00001F)");
    // The name copy is handed over together with the function that frees it, so it must not be
    // freed here.
    GetDelayedCallManager().CallDelayed(&InvokeCallback, behaviour.GetInstanceID(), CopyName(name.ToStdString()), &FreeName,
                                        kInvokeMode, delay, repeatRate);
}

void CancelInvokeByName(CodeBehaviour& behaviour, ScriptingStringArg name)
{
    char* copy = CopyName(name.ToStdString());
    // This copy serves only for the comparison and stays owned by this function.
    GetDelayedCallManager().CancelCallDelayed(behaviour.GetInstanceID(), &InvokeCallback, &MatchName, copy);
    std::free(copy);
}

void CancelAllInvokes(CodeBehaviour& behaviour)
{
    // With no matcher and no name, the request is not narrowed to one method.
    GetDelayedCallManager().CancelCallDelayed(behaviour.GetInstanceID(), &InvokeCallback, nullptr, nullptr);
}

bool IsInvokingByName(CodeBehaviour& behaviour, ScriptingStringArg name)
{
    char* copy = CopyName(name.ToStdString());
    bool result = GetDelayedCallManager().HasDelayedCall(behaviour.GetInstanceID(), &InvokeCallback, &MatchName, copy);
    std::free(copy);
    return result;
}

bool IsInvokingAny(CodeBehaviour& behaviour)
{
    return GetDelayedCallManager().HasDelayedCall(behaviour.GetInstanceID(), &InvokeCallback, nullptr, nullptr);
}
