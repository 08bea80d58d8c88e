// A batch of objects that get their post-load hook together, in a fixed class order (managers,
// terrain data, other assets, canvases, rect transforms, rigidbodies, 2D colliders, game
// objects and components, animators, scripts). One thread owns a queue.
#pragma once

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/ObjectDefines.h"

class PostLoadQueue
{
public:
    static constexpr int kListCount = 10;
    struct Entry
    {
        Object* object;
        InstanceID instanceID;
        int classID;
    };

    explicit PostLoadQueue(MemLabelId label);
    ~PostLoadQueue() { Clear(); }
    PostLoadQueue(const PostLoadQueue&) = delete;
    PostLoadQueue& operator=(const PostLoadQueue&) = delete;

    static int GetListIndex(int classID);
    void Reserve(size_t count);
    void Add(Object* object);
    void RegisterObjects();
    void ActivateInInstanceIDOrder();
    void Activate(int mode, bool checkConsistency);
    void Clear();
    const dynamic_array<Entry>& GetList(int index) const { return m_Lists[index]; }

private:
    dynamic_array<Entry> m_Lists[kListCount];
};

// Execution order of a behaviour's script; the scripting layer installs the lookup (0 without).
typedef int (*ScriptExecutionOrderFunction)(InstanceID behaviour);
void SetScriptExecutionOrderFunction(ScriptExecutionOrderFunction fn);
int GetScriptExecutionOrder(InstanceID behaviour);
