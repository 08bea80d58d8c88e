// GameObject (1) and Component (2): named scene entities with an ordered component list, a
// layer, a tag and an active flag, and the components attached to them. Main thread only.
#pragma once

#include <cstdint>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/EditorExtension.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/SharedConstString.h"
#include "Runtime/Objects/TransferHelpers.h"

class PostLoadQueue;
class Transform;

// Bits of the supported-messages mask (Component::GetSupportedMessages).
enum SupportedMessageBits
{
    // Bits are combined with OR: a component that returns 0x3 announces both the stay and the
    // enter/exit collision messages. The value 0x4 is not assigned here.
    kSupportsCollisionStay = 0x1,
    kSupportsCollisionEnterExit = 0x2,
    kSupportsTransformChanged = 0x8,
    kSupportsWillRenderObject = 0x10,
    kSupportsNavObstacle = 0x20,
    kSupportsAnimatorMove = 0x40,
    kSupportsAnimatorIK = 0x80,
    kSupportsCollision2D = 0x100,
    kSupportsTriggerStay = 0x200,
};

// Travels as a plain int through Component::Deactivate, GameObject::Deactivate and
// ActivateAwakeRecursively, so the compiler does not check the value passed.
enum DeactivateOperation
{
    kNormalDeactivate = 0,
    kDeprecatedDeactivate = 1,
    kWillDestroyGameObjectDeactivate = 2,
};

namespace Zavel
{
class GameObject;

class Component : public EditorExtension
{
    ZAVEL_DECLARE_OBJECT_CLASS(Component, EditorExtension, 2)
public:
    // A component starts detached. Until the owner link is set or read from a file,
    // GetGameObjectPtr returns null.
    explicit Component(MemLabelId label) : EditorExtension(label), m_GameObject(nullptr) {}

    const char* GetName() const override;
    void SetName(const char* name) override;
    void CheckConsistency() override;

    // Slots 23-26.
    virtual uint32_t GetSupportedMessages() { return 0; }
    virtual void SupportedMessagesChanged(uint32_t mask) { (void)mask; }
    virtual void WillDestroyComponent() {}
    virtual void Deactivate(int operation) { (void)operation; }
    // True once a script component's WillDestroyComponent has begun: a second immediate destroy is refused.
    virtual bool IsDestructionBegun() const { return false; }

    GameObject* GetGameObjectPtr() const { return m_GameObject; }
    // Dereferences the link unchecked, so it may be called only on an attached component; use
    // GetGameObjectPtr where the component may still be detached.
    GameObject& GetGameObject() const { return *m_GameObject; }
    // Sets this side of the link only. The game object's component list is not touched, so the
    // caller must keep the two in agreement, as CheckConsistency does when it adopts a listed
    // component that has no owner.
    void SetGameObjectInternal(GameObject* go) { m_GameObject = go; }
    bool IsActive() const;

    void DispatchMessage(const NativeMessage& message, MessageData& data);
    void DispatchMessageToSelf(const NativeMessage& message, MessageData& data);
    // For messages without a payload: the handlers get a default-constructed MessageData that
    // lives only for this call.
    void DispatchMessage(const NativeMessage& message) { MessageData d; DispatchMessage(message, d); }
    InstanceID GetGameObjectInstanceID() const;
    // Asset collection: marks the game object's instance id (0 when detached).
    void MarkGameObjectReachable(void (*mark)(void* collector, InstanceID id), void* collector) const;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        // A clone must not take over the link, which would name the source's game object. The
        // owner is therefore left out of clone transfers and has to be set when the clone is
        // attached.
        if ((transfer.GetFlags() & kIsCloningObject) == 0)
            TransferObjectPointer(transfer, m_GameObject, "m_GameObject", 0x10041);
    }

private:
    GameObject* m_GameObject;
};
// Adding a field or a base class member that changes the size stops the build here.
static_assert(sizeof(Component) == 48, "Component is 48 bytes");

// One entry of a game object's component list. The class id is kept beside the pointer so that
// searches by class can compare ids without touching the component itself.
struct ComponentPair
{
    int classID;
    Component* component;

    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(classID, "first");
        TransferObjectPointer(transfer, component, "second", 0);
        // The stored id is only a hint: the object decides, so a look-up by class (the transform,
        // say) never casts another component before the game object is repaired.
        if (TransferStoresReferences(transfer) && component != nullptr)
            classID = component->GetDynamicClassID();
    }
};

// Intrusive node of the active game-object lists.
struct GameObjectListNode
{
    GameObjectListNode* prev = nullptr;
    GameObjectListNode* next = nullptr;
    GameObject* owner = nullptr;
    // Membership is judged by next alone, so a linked node needs a non-null next even at the end
    // of its list, and next must be null again once the node is unlinked.
    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

struct ActiveGameObjectLists
{
    GameObjectListNode tagged;   // active game objects whose tag is not 0
    GameObjectListNode untagged; // active game objects with tag 0
};

class GameObject : public EditorExtension
{
    ZAVEL_DECLARE_OBJECT_CLASS(GameObject, EditorExtension, 1)
public:
    explicit GameObject(MemLabelId label);
    ~GameObject() override;

    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void SetDefaultValues() override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    void SetHideFlags(int flags) override;

    // Components.
    void AttachComponent(Component& component);
    void AddComponentInternal(Component& component);
    void RemoveComponentAtIndex(int index);
    int GetComponentIndex(const Component* component) const;
    int GetComponentCount() const { return (int)m_Component.size(); }
    // Neither the index nor the pointer is checked: the index must lie in 0 to GetComponentCount()
    // - 1 and the entry must not be null. Indices shift when an earlier entry is removed.
    Component& GetComponentAtIndex(int index) const { return *m_Component[(size_t)index].component; }
    // Returns the id stored in the pair, not one asked from the component, so it is only as right
    // as the last read or repair left it.
    int GetComponentClassIDAtIndex(int index) const { return m_Component[(size_t)index].classID; }
    Component* GetComponentByExactClassID(int classID) const;
    Component* GetComponentDerivedFrom(int classID) const;
    Transform* GetTransformPtr() const;
    int CountDerivedComponents(int classID) const;
    Component* FindConflictingComponent(int classID) const;
    // Hands out the list itself. Edits made through it update neither the components' owner links
    // nor m_SupportedMessages.
    dynamic_array<ComponentPair>& GetComponentContainerInternal() { return m_Component; }

    // Layer and tag.
    uint32_t GetLayer() const { return m_Layer; }
    void SetLayer(int layer);
    uint16_t GetTag() const { return m_Tag; }
    void SetTag(uint16_t tag);

    // Activation.
    bool IsSelfActive() const { return m_IsActive; }
    bool IsActiveInHierarchy();
    bool IsActiveInHierarchyUncached() const;
    void Activate();
    void Deactivate(int operation);
    void SetActive(bool active);
    void ActivateAwakeRecursively(int operation);
    void TransformParentHasChanged();
    void WillDestroyGameObject();
    bool IsDestroying() const { return m_IsDestroying; }
    bool IsActivating() const { return m_IsActivating; }
    // The cached state is reset together with the flag, since an answer worked out for the old
    // flag must not outlive it. Nothing else follows from this call: components are not notified
    // and the active list node stays where it is.
    void SetSelfActiveInternal(bool active) { m_IsActive = active; m_ActiveCache = 255; }

    // Messages.
    void CheckSupportedMessages();
    uint32_t GetSupportedMessages() const { return m_SupportedMessages; }
    void DispatchMessage(const NativeMessage& message, MessageData& data);
    void DispatchMessage(const NativeMessage& message) { MessageData d; DispatchMessage(message, d); }
    bool WillHandleMessage(const NativeMessage& message);

    void UpdateActiveListNode();
    bool IsInActiveList() const { return m_ActiveListNode.IsLinked(); }
    static void CopyBasicState(const GameObject& source, GameObject& destination);
    void MarkComponentsReachable(void (*mark)(void* collector, InstanceID id), void* collector) const;

    // Load-time repair of the transform rule; true when more than one transform was found.
    bool EnsureUniqueTransform(bool newestWins, bool allowPersistent);

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Class callbacks: the active lists and the native-message tables.
    static void InitializeClass();
    static void CleanupClass();

private:
    void AfterTransferRead(bool storedVersionAtMost3);
    void ActivateAwakeRecursivelyInternal(int operation, PostLoadQueue& queue);

    // After CheckConsistency each component appears once, its stored class id matches its real
    // class, and its owner link points back here. EnsureUniqueTransform also moves the transform
    // to index 0, unless it returns early.
    dynamic_array<ComponentPair> m_Component;
    uint32_t m_Layer;
    uint16_t m_Tag;
    bool m_IsActive;
    uint8_t m_ActiveCache;
    bool m_IsDestroying;
    bool m_IsActivating;
    // Mask of SupportedMessageBits. Transfer does not carry it, so it cannot be restored from a
    // file and must be worked out from the components.
    uint32_t m_SupportedMessages;
    SharedConstString m_Name;
    GameObjectListNode m_ActiveListNode;
};

template<class TransferFunction> void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Has to come before the fields, because the read path below compares the stored version with
    // older layouts.
    transfer.SetVersion(4);
    // A clone does not copy the list, which would make it point at the source's components. Its
    // own components have to be attached separately.
    if ((transfer.GetFlags() & kIsCloningObject) == 0)
        transfer.Transfer(m_Component, "m_Component", 0x10041);
    transfer.Transfer(m_Layer, "m_Layer");
    TransferSharedString(transfer, m_Name, "m_Name", 0);
    // The name has a variable length, so the stream is aligned again before the fixed-size fields
    // that follow. Readers and writers share this function, so changing the field order changes
    // the stored layout.
    transfer.Align();
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Transfer(m_IsActive, "m_IsActive");
    if (transfer.IsReading())
    {
        bool oldLayout = false;
        // Transfer types without StoredVersionAtMost still compile and count as the current
        // layout. For types that have it, stored version 3 gives true and version 4 gives false.
        if constexpr (requires { transfer.StoredVersionAtMost(3); })
            oldLayout = transfer.StoredVersionAtMost(3);
        // Runs after all fields are in place, and on clone reads too, where the component list was
        // skipped.
        AfterTransferRead(oldLayout);
    }
}

ActiveGameObjectLists& GetActiveGameObjectLists();

// The add-component rules of the player layer list which classes conflict with a class.
typedef void (*ConflictingClassesFunction)(int classID, dynamic_array<int>& out);
void SetConflictingClassesFunction(ConflictingClassesFunction fn);
}

using Zavel::ActiveGameObjectLists;
using Zavel::Component;
using Zavel::ComponentPair;
using Zavel::GameObject;
using Zavel::GameObjectListNode;
using Zavel::GetActiveGameObjectLists;
using Zavel::SetConflictingClassesFunction;
