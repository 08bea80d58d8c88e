/*
 * Delivers a message in two passes: the instance ids on the tagged and untagged lists are copied
 * first, then each id is looked up again just before sending, because an earlier handler may have
 * destroyed or deactivated that object.
 */
#include "Runtime/EngineServices/Objects/ActiveGameObjectMessages.h"

#include <vector>

#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NativeMessages.h"

void SendBoolMessageToAllActiveGameObjects(const NativeMessage& message, bool value)
{
    MessageData data;
    data.kind = kMessageBool;
    data.boolValue = value;
    SendMessageToEveryActiveGameObject(message, data);
}

void SendMessageToEveryActiveGameObject(const NativeMessage& message, MessageData& data)
{
    std::vector<InstanceID> ids;
    ActiveGameObjectLists& lists = GetActiveGameObjectLists();
    for (GameObjectListNode* head : {&lists.tagged, &lists.untagged})
        for (GameObjectListNode* n = head->next; n != nullptr && n != head; n = n->next)
            ids.push_back(n->owner->GetInstanceID());
    for (InstanceID id : ids)
    {
        Object* o = Object::FindLiveObjectLocked(id);
        if (o == nullptr || !o->IsDerivedFrom(GameObject::kClassID) || !static_cast<GameObject*>(o)->IsActiveInHierarchy())
            continue;
        // Each receiver gets a fresh copy, so what one handler writes into the data does not reach
        // the next.
        MessageData copy = data;
        static_cast<GameObject*>(o)->DispatchMessage(message, copy);
    }
}
