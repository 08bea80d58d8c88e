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
    if (slots != nullptr)
    {
        slots->Remove(*this);
        return;
    }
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

BehaviourSlots::~BehaviourSlots()
{
    for (Entry& e : entries)
        if (e.node != nullptr)
            e.node->slots = nullptr;
}

void BehaviourSlots::PushBack(BehaviourListNode& node)
{
    node.RemoveFromList();
    node.slots = this;
    node.slot = uint32_t(entries.size());
    entries.push_back(Entry{node.owner, &node});
}

void BehaviourSlots::Remove(BehaviourListNode& node)
{
    entries[node.slot] = Entry{nullptr, nullptr};
    ++holes;
    node.slots = nullptr;
    node.slot = 0;
}

void BehaviourSlots::Compact()
{
    if (holes == 0)
        return;
    uint32_t kept = 0;
    for (const Entry& e : entries)
    {
        if (e.node == nullptr)
            continue;
        e.node->slot = kept;
        entries[kept++] = e;
    }
    entries.resize_uninitialized(kept);
    holes = 0;
}

void BehaviourSlots::AppendFrom(BehaviourSlots& other)
{
    other.Compact();
    entries.reserve(entries.size() + other.entries.size());
    for (const Entry& e : other.entries)
    {
        e.node->slots = this;
        e.node->slot = uint32_t(entries.size());
        entries.push_back(e);
    }
    other.entries.clear();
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
    {
        // A walk under way keeps its indices: the slots are closed up by the outermost one.
        if (m_WalkDepth == 0)
            entry.second->active.Compact();
        entry.second->active.AppendFrom(entry.second->pending);
    }
}

namespace
{
constexpr size_t kPrefetchAhead = 8;
}

template<class Call> void BaseBehaviourManager::UpdateAll(Call call)
{
    MergePendingLists();
    ++m_WalkDepth;
    // Buckets made during the walk are visited when their order comes up (map iterators stay
    // valid); what joins during the walk waits in its bucket's pending array for the next one.
    // A behaviour removed during the walk leaves an empty slot, so it is skipped if still ahead.
    for (auto it = m_Buckets.begin(); it != m_Buckets.end(); ++it)
    {
        BehaviourSlots& active = it->second->active;
        const size_t count = active.entries.size();
        for (size_t i = 0; i < count; ++i)
        {
            // The behaviours are scattered over the heap: the one a few slots ahead is fetched
            // while this one runs (only fetched: an address freed meanwhile does no harm). Two
            // lines: a script behaviour's per-frame state lies past its first one.
            if (i + kPrefetchAhead < count)
            {
                const char* ahead = reinterpret_cast<const char*>(active.entries[i + kPrefetchAhead].owner);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            // Read again each time: a call may remove behaviours or merge (grow) the array.
            Behaviour* owner = active.entries[i].owner;
            if (owner != nullptr)
                call(*owner);
        }
    }
    if (--m_WalkDepth == 0)
        for (auto& entry : m_Buckets)
            entry.second->active.Compact();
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
        const InstanceID id = GetInstanceID();
        RemoveFromManager();
        // A disable callback may have destroyed this behaviour: then there is nothing left to
        // deactivate, and touching it would read freed memory.
        if (Object::FindLiveObjectLocked(id) != this)
            return;
    }
    Super::Deactivate(operation);
}
