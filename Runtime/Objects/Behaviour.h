// Behaviour (class 8, abstract): a component that can be switched on and off and that takes part
// in the per-frame update passes while it is enabled and its game object is active. The update
// managers keep the behaviours that want a pass in buckets ordered by execution order; a walk
// tolerates behaviours being enabled, disabled, added or destroyed from inside the calls it makes.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>

#include "Runtime/Objects/GameObject.h"

class Behaviour;

struct BehaviourSlots;

// A node of one list: in at most one list at a time. The generic lists link it; an update manager
// keeps it in a slot of a dense array instead (`slots`, `slot`), so that its walk reads one array.
struct BehaviourListNode
{
    BehaviourListNode* prev = nullptr;
    BehaviourListNode* next = nullptr;
    Behaviour* owner = nullptr;
    BehaviourSlots* slots = nullptr;
    uint32_t slot = 0;

    explicit BehaviourListNode(Behaviour* o = nullptr) : owner(o) {}
    BehaviourListNode(const BehaviourListNode&) = delete;
    BehaviourListNode& operator=(const BehaviourListNode&) = delete;
    ~BehaviourListNode() { RemoveFromList(); }
    bool IsInList() const { return next != nullptr || slots != nullptr; }
    void RemoveFromList();
    // Links this node in front of `position` (the end of a list when `position` is its head).
    void InsertBefore(BehaviourListNode& position);
};

// A circular list with its own head.
struct BehaviourList
{
    BehaviourListNode head;
    BehaviourList() { head.prev = head.next = &head; }
    BehaviourList(const BehaviourList&) = delete;
    BehaviourList& operator=(const BehaviourList&) = delete;
    ~BehaviourList();
    bool Empty() const { return head.next == &head; }
    void PushBack(BehaviourListNode& node) { node.InsertBefore(head); }
    // Moves every node of `other` to the end of this list.
    void SpliceBack(BehaviourList& other);
};

// The behaviours of one update bucket in calling order. A removed behaviour leaves an empty slot
// (a walk in progress keeps its indices); the slots are closed up when no walk is running.
struct BehaviourSlots
{
    struct Entry
    {
        Behaviour* owner;
        BehaviourListNode* node;
    };
    dynamic_array<Entry> entries{kMemDynamicArray};
    uint32_t holes = 0;

    BehaviourSlots() {}
    BehaviourSlots(const BehaviourSlots&) = delete;
    BehaviourSlots& operator=(const BehaviourSlots&) = delete;
    ~BehaviourSlots();
    bool Empty() const { return entries.size() == holes; }
    void PushBack(BehaviourListNode& node);
    void Remove(BehaviourListNode& node);
    // Closes up the empty slots, keeping the order.
    void Compact();
    // Moves every behaviour of `other` to the end of this array.
    void AppendFrom(BehaviourSlots& other);
};

class BaseBehaviourManager
{
public:
    BaseBehaviourManager() {}
    BaseBehaviourManager(const BaseBehaviourManager&) = delete;
    BaseBehaviourManager& operator=(const BaseBehaviourManager&) = delete;
    virtual ~BaseBehaviourManager();
    virtual void Update() = 0;

    void AddBehaviour(BehaviourListNode& node, int executionOrder);
    static void RemoveBehaviour(BehaviourListNode& node) { node.RemoveFromList(); }
    void MergePendingLists();
    size_t GetBucketCount() const { return m_Buckets.size(); }

protected:
    // Behaviours added during a walk wait in `pending` until the next walk starts.
    struct Bucket
    {
        BehaviourSlots active;
        BehaviourSlots pending;
    };
    template<class Call> void UpdateAll(Call call);

    std::map<int, Bucket*> m_Buckets;
    int m_WalkDepth = 0;
};

class BehaviourManager : public BaseBehaviourManager { public: void Update() override; };
class FixedBehaviourManager : public BaseBehaviourManager { public: void Update() override; };
class LateBehaviourManager : public BaseBehaviourManager { public: void Update() override; };
class UpdateManager : public BaseBehaviourManager { public: void Update() override; };

BehaviourManager& GetBehaviourManager();
FixedBehaviourManager& GetFixedBehaviourManager();
LateBehaviourManager& GetLateBehaviourManager();
UpdateManager& GetUpdateManager();

class Behaviour : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(Behaviour, Component, 8)
public:
    explicit Behaviour(MemLabelId label) : Component(label) {}

    void PostLoadActivate(int mode) override;
    void Deactivate(int operation) override;

    // After Component's operations, in order.
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void SetEnabled(bool enabled);
    virtual void AddToManager() = 0;
    virtual void RemoveFromManager() = 0;

    bool GetEnabled() const { return m_Enabled != 0; }
    bool IsAddedToManager() const { return m_AddedToManager != 0; }
    void UpdateEnabledState(bool active);

    // The four managers live from the class's init callback to its cleanup callback.
    static void InitializeClass();
    static void CleanupClass();

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
        transfer.Align();
    }

protected:
    uint8_t m_Enabled = 1;
    uint8_t m_AddedToManager = 0;
};
