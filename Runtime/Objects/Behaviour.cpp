#include "Runtime/Objects/Behaviour.h"

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_ABSTRACT_CLASS(Behaviour)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Behaviour)

// =====================================================================================
// [SECTION] Lists
// =====================================================================================
void BehaviourListNode::RemoveFromList()
{
    if (next == nullptr)
        return;
    prev->next = next;
    next->prev = prev;
    prev = next = nullptr;
}

void BehaviourListNode::InsertBefore(BehaviourListNode& position)
{
    RemoveFromList();
    prev = position.prev;
    next = &position;
    prev->next = this;
    position.prev = this;
}

BehaviourList::~BehaviourList()
{
    while (!Empty())
        head.next->RemoveFromList();
}

void BehaviourList::SpliceBack(BehaviourList& other)
{
    if (other.Empty())
        return;
    BehaviourListNode* first = other.head.next;
    BehaviourListNode* last = other.head.prev;
    other.head.next = other.head.prev = &other.head;
    first->prev = head.prev;
    head.prev->next = first;
    last->next = &head;
    head.prev = last;
}

// =====================================================================================
// [SECTION] Managers
// =====================================================================================
BaseBehaviourManager::~BaseBehaviourManager()
{
    for (auto& entry : m_Buckets)
        delete entry.second;
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int executionOrder)
{
    Bucket*& bucket = m_Buckets[executionOrder];
    if (bucket == nullptr)
        bucket = new Bucket();
    bucket->pending.PushBack(node);
}

void BaseBehaviourManager::MergePendingLists()
{
    for (auto& entry : m_Buckets)
        entry.second->active.SpliceBack(entry.second->pending);
}

template<class Call> void BaseBehaviourManager::UpdateAll(Call call)
{
    MergePendingLists();
    // Buckets made during the walk are visited when their order comes up (map iterators stay valid).
    for (auto it = m_Buckets.begin(); it != m_Buckets.end(); ++it)
    {
        Bucket& bucket = *it->second;
        BehaviourList walk;
        walk.SpliceBack(bucket.active);
        while (!walk.Empty())
        {
            BehaviourListNode* node = walk.head.next;
            bucket.active.PushBack(*node);
            call(*node->owner);
        }
    }
}

void BehaviourManager::Update() { UpdateAll([](Behaviour& b) { b.Update(); }); }
void FixedBehaviourManager::Update() { UpdateAll([](Behaviour& b) { b.FixedUpdate(); }); }
void LateBehaviourManager::Update() { UpdateAll([](Behaviour& b) { b.LateUpdate(); }); }
void UpdateManager::Update() { UpdateAll([](Behaviour& b) { b.Update(); }); }

namespace
{
BehaviourManager* s_Update = nullptr;
FixedBehaviourManager* s_Fixed = nullptr;
LateBehaviourManager* s_Late = nullptr;
UpdateManager* s_UpdateManager = nullptr;

template<class T> T& Lazy(T*& slot)
{
    if (slot == nullptr)
        slot = new T();
    return *slot;
}
}

BehaviourManager& GetBehaviourManager() { return Lazy(s_Update); }
FixedBehaviourManager& GetFixedBehaviourManager() { return Lazy(s_Fixed); }
LateBehaviourManager& GetLateBehaviourManager() { return Lazy(s_Late); }
UpdateManager& GetUpdateManager() { return Lazy(s_UpdateManager); }

void Behaviour::InitializeClass()
{
    GetBehaviourManager();
    GetFixedBehaviourManager();
    GetLateBehaviourManager();
    GetUpdateManager();
}

void Behaviour::CleanupClass()
{
    delete s_Update;
    delete s_Fixed;
    delete s_Late;
    delete s_UpdateManager;
    s_Update = nullptr;
    s_Fixed = nullptr;
    s_Late = nullptr;
    s_UpdateManager = nullptr;
}

// =====================================================================================
// [SECTION] Behaviour
// =====================================================================================
void Behaviour::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
    GameObject* go = GetGameObjectPtr();
    UpdateEnabledState(go != nullptr && go->IsActiveInHierarchy());
}

void Behaviour::UpdateEnabledState(bool active)
{
    bool shouldBeAdded = active && m_Enabled != 0;
    if (shouldBeAdded == (m_AddedToManager != 0))
        return;
    m_AddedToManager = shouldBeAdded ? 1 : 0;
    if (shouldBeAdded)
        AddToManager();
    else
        RemoveFromManager();
}

void Behaviour::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    GameObject* go = GetGameObjectPtr();
    UpdateEnabledState(go != nullptr && go->IsActiveInHierarchy());
}

void Behaviour::Deactivate(int operation)
{
    if (m_AddedToManager != 0)
    {
        m_AddedToManager = 0;
        RemoveFromManager();
    }
    Super::Deactivate(operation);
}
