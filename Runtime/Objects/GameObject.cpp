/*
 * Holds a game object's component list and works out when the object and its components are
 * active. Activity depends on the object's own flag and on its ancestors; the answer is kept in
 * m_ActiveCache, where 255 means not known. Activating, deactivating and changing the parent all
 * lead to one walk over the subtree, which renews the caches, deactivates components or queues
 * them for activation, and updates the lists of active objects. Attaching or removing a component
 * rebuilds the mask of supported messages. Messages find their handlers in the shared
 * MessageHandler by class id.
 */
#include "Runtime/Objects/GameObject.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Objects/TransferEntryPoints.h"

namespace Zavel
{
ZAVEL_IMPLEMENT_CLASS(Component)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Component)
ZAVEL_IMPLEMENT_CLASS(GameObject)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(GameObject)

// =====================================================================================
// [SECTION] Active game-object lists
// =====================================================================================
namespace
{
ActiveGameObjectLists* s_ActiveLists = nullptr;
ConflictingClassesFunction s_ConflictingClasses = nullptr;

// The list is circular and an empty head is its own neighbour, so linking and unlinking need no
// case for null ends.
void InitListHead(GameObjectListNode& head)
{
    head.prev = head.next = &head;
    head.owner = nullptr;
}

void AppendToList(GameObjectListNode& head, GameObjectListNode& node)
{
    node.prev = head.prev;
    node.next = &head;
    head.prev->next = &node;
    head.prev = &node;
}
}

// A null next marks a node that is in no list, so a second call does nothing. The neighbours are
// joined before the links are cleared.
void GameObjectListNode::Unlink()
{
    if (next)
    {
        prev->next = next;
        next->prev = prev;
    }
    prev = next = nullptr;
}

ActiveGameObjectLists& GetActiveGameObjectLists()
{
    if (s_ActiveLists == nullptr)
        GameObject::InitializeClass();
    return *s_ActiveLists;
}

void GameObject::InitializeClass()
{
    if (s_ActiveLists)
        return;
    void* p = MemAlloc(sizeof(ActiveGameObjectLists), 16, kMemBaseObject, 0, __FILE__, __LINE__);
    s_ActiveLists = new (p) ActiveGameObjectLists();
    InitListHead(s_ActiveLists->tagged);
    InitListHead(s_ActiveLists->untagged);
}

void GameObject::CleanupClass()
{
    if (s_ActiveLists)
    {
        // Nodes still linked become unlinked rather than pointing at freed heads.
        for (GameObjectListNode* head : {&s_ActiveLists->tagged, &s_ActiveLists->untagged})
            while (head->next != head)
                head->next->Unlink();
        MemFree(s_ActiveLists, kMemBaseObject);
        s_ActiveLists = nullptr;
    }
    MessageHandler::Destroy();
}

void SetConflictingClassesFunction(ConflictingClassesFunction fn) { s_ConflictingClasses = fn; }

// =====================================================================================
// [SECTION] Component
// =====================================================================================
const char* Component::GetName() const
{
    return m_GameObject ? m_GameObject->GetName() : ClassRegistry::ClassNameForID(GetDynamicClassID());
}

void Component::SetName(const char* name)
{
    if (m_GameObject)
        m_GameObject->SetName(name);
}

bool Component::IsActive() const { return m_GameObject && m_GameObject->IsActiveInHierarchy(); }

InstanceID Component::GetGameObjectInstanceID() const { return m_GameObject ? m_GameObject->GetInstanceID() : 0; }

void Component::MarkGameObjectReachable(void (*mark)(void* collector, InstanceID id), void* collector) const
{
    mark(collector, GetGameObjectInstanceID());
}

void Component::DispatchMessage(const NativeMessage& message, MessageData& data)
{
    if (m_GameObject)
        m_GameObject->DispatchMessage(message, data);
}

void Component::DispatchMessageToSelf(const NativeMessage& message, MessageData& data)
{
    MessageHandler& h = GetMessageHandler();
    int classID = GetCachedClassID();
    if (h.HasHandler(classID, message.id))
        h.HandleMessage(classID, this, message.id, data);
}

void Component::CheckConsistency()
{
    Super::CheckConsistency();
    if (m_GameObject && m_GameObject->GetComponentIndex(this) == -1)
    {
        std::string text = FormatLogString("CheckConsistency: GameObject does not reference component %s. Fixing.",
                                           ClassRegistry::ClassNameForID(GetDynamicClassID()));
        ReportLogMessage(text.c_str(), 0, "", 1233, kLogModeError, m_GameObject->GetInstanceID());
        m_GameObject->AttachComponent(*this);
    }
}

// =====================================================================================
// [SECTION] GameObject: construction, naming, serialization
// =====================================================================================
GameObject::GameObject(MemLabelId label)
    : EditorExtension(label), m_Component(label), m_Layer(0), m_Tag(0), m_IsActive(false), m_ActiveCache(255),
      m_IsDestroying(false), m_IsActivating(false), m_SupportedMessages(0)
{
    m_ActiveListNode.owner = this;
}

GameObject::~GameObject() { m_ActiveListNode.Unlink(); }

void GameObject::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::SetName(const char* name) { m_Name.Assign(name, GetMemoryLabel()); }

void GameObject::SetHideFlags(int flags)
{
    // Only the low six bits are kept: 0x7f is stored as 0x3f. The components get the same value,
    // so object and components agree.
    Super::SetHideFlags(flags & 0x3f);
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component)
            m_Component[i].component->SetHideFlags(flags & 0x3f);
}

void GameObject::AfterTransferRead(bool storedVersionAtMost3)
{
    // Data that was read in has not passed the range check of SetLayer, so a value such as 40 is
    // reported and replaced by 0.
    if (m_Layer > 31)
    {
        ReportLogMessage("A game object can only be in one layer. The layer needs to be in the range [0...31]", 0, "", 786,
                         kLogModeError, GetInstanceID());
        m_Layer = 0;
    }
    if (storedVersionAtMost3 && IsPersistent())
        m_IsActive = true;
    // The flag just read may contradict an earlier answer, so the cache is marked unknown and
    // worked out at the next question.
    m_ActiveCache = 255;
}

void GameObject::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    CheckSupportedMessages();
    UpdateActiveListNode();
}

// =====================================================================================
// [SECTION] GameObject: components
// =====================================================================================
void GameObject::AddComponentInternal(Component& component)
{
    // The class id is stored beside the pointer, so searches and message dispatch need not ask the
    // component. A component must be added only once, as no search for an existing entry is made.
    m_Component.push_back(ComponentPair{component.GetDynamicClassID(), &component});
    component.SetGameObjectInternal(this);
    // Loaders add without a supported-messages check: the transform must not miss a new listener.
    if (Transform* t = GetTransformPtr())
        t->RefreshOtherChangeListeners();
}

void GameObject::AttachComponent(Component& component)
{
    AddComponentInternal(component);
    component.SetHideFlags(GetHideFlags());
    component.PostLoadActivate(IsActiveInHierarchy() ? 8 : 0);
    CheckSupportedMessages();
}

void GameObject::RemoveComponentAtIndex(int index)
{
    if (index < 0 || (size_t)index >= m_Component.size())
        return;
    Component* component = m_Component[(size_t)index].component;
    // The entry and the back link go before the message is sent, so the removed component does not
    // receive it while the remaining ones do. The component is not freed here; that is left to the
    // caller.
    m_Component.erase(m_Component.begin() + index);
    if (component)
    {
        component->SetGameObjectInternal(nullptr);
        MessageData data = MessageData::ForObject(component, Component::kClassID);
        DispatchMessage(kOnDidRemoveComponent, data);
    }
    CheckSupportedMessages();
}

int GameObject::GetComponentIndex(const Component* component) const
{
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component == component)
            return (int)i;
    return -1;
}

Component* GameObject::GetComponentByExactClassID(int classID) const
{
    for (const ComponentPair& p : m_Component)
        if (p.classID == classID)
            return p.component;
    return nullptr;
}

Component* GameObject::GetComponentDerivedFrom(int classID) const
{
    for (const ComponentPair& p : m_Component)
        if (ClassRegistry::IsDerivedFrom(p.classID, classID))
            return p.component;
    return nullptr;
}

Transform* GameObject::GetTransformPtr() const
{
    // The cast is unchecked and rests on the stored class id alone. A game object without a
    // transform gives null, which the callers here treat as having no parent and no children.
    for (const ComponentPair& p : m_Component)
        if (p.classID == 4 || p.classID == 224)
            return static_cast<Transform*>(p.component);
    return nullptr;
}

int GameObject::CountDerivedComponents(int classID) const
{
    int n = 0;
    for (const ComponentPair& p : m_Component)
        n += ClassRegistry::IsDerivedFrom(p.classID, classID) ? 1 : 0;
    return n;
}

Component* GameObject::FindConflictingComponent(int classID) const
{
    if (s_ConflictingClasses == nullptr)
        return nullptr;
    dynamic_array<int> conflicting(kMemTempAlloc);
    s_ConflictingClasses(classID, conflicting);
    for (const ComponentPair& p : m_Component)
        for (int c : conflicting)
            if (ClassRegistry::IsDerivedFrom(p.classID, c))
                return p.component;
    return nullptr;
}

void GameObject::MarkComponentsReachable(void (*mark)(void* collector, InstanceID id), void* collector) const
{
    for (const ComponentPair& p : m_Component)
        mark(collector, p.component ? p.component->GetInstanceID() : 0);
}

// =====================================================================================
// [SECTION] GameObject: layer, tag, messages
// =====================================================================================
void GameObject::SetLayer(int layer)
{
    if (layer < 0 || layer >= 32)
    {
        ReportLogMessage("A game object can only be in one layer. The layer needs to be in the range [0...31]", 0, "", 786,
                         kLogModeError, GetInstanceID());
        return;
    }
    m_Layer = (uint32_t)layer;
    DispatchMessage(kOnLayersChanged);
}

void GameObject::SetTag(uint16_t tag)
{
    m_Tag = tag;
    // The choice of list depends on whether the tag is zero, so the node is moved before handlers
    // hear of the change.
    UpdateActiveListNode();
    DispatchMessage(kOnLayersChanged);
}

void GameObject::DispatchMessage(const NativeMessage& message, MessageData& data)
{
    MessageHandler& h = GetMessageHandler();
    // The count is re-read after each call: a handler may add or remove components.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        int classID = m_Component[i].classID;
        if (h.HasHandler(classID, message.id) && m_Component[i].component)
            h.HandleMessage(classID, m_Component[i].component, message.id, data);
    }
}

bool GameObject::WillHandleMessage(const NativeMessage& message)
{
    MessageHandler& h = GetMessageHandler();
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        int classID = m_Component[i].classID;
        if (h.HasHandler(classID, message.id) && h.WillHandle(classID, m_Component[i].component, message))
            return true;
    }
    return false;
}

void GameObject::CheckSupportedMessages()
{
    uint32_t old = m_SupportedMessages;
    // A game object that is being destroyed ends with an empty mask, and its components are not
    // told of it.
    m_SupportedMessages = 0;
    if (m_IsDestroying)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Component* c = m_Component[i].component)
            m_SupportedMessages |= c->GetSupportedMessages();
    // The masks are joined by or: components that support 1 and 4 give 5. Only a changed result is
    // passed on, so removing one of two components with the same bits tells nobody.
    if (m_SupportedMessages != old)
        for (size_t i = 0; i < m_Component.size(); ++i)
            if (Component* c = m_Component[i].component)
                c->SupportedMessagesChanged(m_SupportedMessages);
    // A second listener beside a rect transform leaves the mask as it was.
    if (Transform* t = GetTransformPtr())
        t->RefreshOtherChangeListeners();
}

void GameObject::UpdateActiveListNode()
{
    // Unlinked first in either case: an inactive object must be in no list, and an active one may
    // belong in the other list now. Linking it again puts it at the end.
    m_ActiveListNode.Unlink();
    if (IsActiveInHierarchy())
    {
        ActiveGameObjectLists& lists = GetActiveGameObjectLists();
        AppendToList(m_Tag != 0 ? lists.tagged : lists.untagged, m_ActiveListNode);
    }
}

void GameObject::CopyBasicState(const GameObject& source, GameObject& destination)
{
    destination.m_Layer = source.m_Layer;
    destination.m_Tag = source.m_Tag;
    destination.m_IsActive = source.m_IsActive;
    destination.m_Name = source.m_Name;
    // Components and list membership are not copied. The destination may sit under other parents,
    // so its activity has to be worked out anew.
    destination.m_ActiveCache = 255;
}

// =====================================================================================
// [SECTION] GameObject: activation
// =====================================================================================
namespace
{
GameObject* ParentGameObject(const GameObject& go)
{
    Transform* t = go.GetTransformPtr();
    if (t == nullptr || t->GetParent() == nullptr)
        return nullptr;
    return t->GetParent()->GetGameObjectPtr();
}
}

// Walks up with a loop, not recursion: hierarchies can be arbitrarily deep. A cycle in
// corrupted data ends at the first game object whose cache this walk already filled.
bool GameObject::IsActiveInHierarchy()
{
    if (m_ActiveCache <= 1)
        return m_ActiveCache != 0;
    // Filled out of line, so that a cached answer (every per-frame check) costs no stack frame.
    auto fill = [](GameObject* self) __attribute__((noinline))
    {
        dynamic_array<GameObject*> chain(kMemTempAlloc);
        GameObject* g = self;
        bool result;
        for (;;)
        {
            if (g->m_ActiveCache <= 1)
            {
                result = g->m_ActiveCache != 0;
                break;
            }
            // A persistent object does not count as active here, whatever its own flag says.
            bool state = g->m_IsActive && !g->IsPersistent();
            // A first answer from this object alone, corrected at the end if an ancestor turns out
            // inactive.
            g->m_ActiveCache = state ? 1 : 0;
            GameObject* parent = ParentGameObject(*g);
            if (!state || parent == nullptr)
            {
                result = state;
                break;
            }
            chain.push_back(g);
            g = parent;
        }
        // With an active child and an active parent under an inactive root, both are first set to
        // 1 and put in the chain; the root gives 0, and this loop sets both to 0. The root is not
        // in the chain, as its own cache is already right.
        for (GameObject* c : chain)
            c->m_ActiveCache = result ? 1 : 0;
        return result;
    };
    return fill(this);
}

// Goes by the active flags alone: it neither reads nor writes the caches and pays no heed to
// persistence.
bool GameObject::IsActiveInHierarchyUncached() const
{
    const GameObject* g = this;
    // Bounded by the number of live objects so that a corrupted cycle cannot hang.
    size_t limit = Object::GetLiveObjectCount() + 2;
    while (g && limit--)
    {
        if (!g->m_IsActive)
            return false;
        g = ParentGameObject(*g);
    }
    return true;
}

void GameObject::Activate()
{
    if (IsActiveInHierarchy())
        return;
    // Under an inactive parent the flag is kept, but the walk finds this object's state unchanged
    // and queues none of its components. They follow when the parent is activated.
    m_IsActive = true;
    ActivateAwakeRecursively(kNormalDeactivate);
}

void GameObject::Deactivate(int operation)
{
    // The flag is cleared before the walk, which reads it. If the object was already inactive, for
    // instance because of a parent, only the flag changes and no component is called.
    if (IsActiveInHierarchy())
    {
        m_IsActive = false;
        ActivateAwakeRecursively(operation);
    }
    else
        m_IsActive = false;
}

void GameObject::SetActive(bool active)
{
    if (active)
        Activate();
    else
        Deactivate(kNormalDeactivate);
}

void GameObject::TransformParentHasChanged()
{
    // With 255 no answer has been derived from the old parent, so there is nothing to renew.
    if (m_ActiveCache != 255)
        ActivateAwakeRecursively(kNormalDeactivate);
}

void GameObject::ActivateAwakeRecursively(int operation)
{
    PostLoadQueue queue(kMemTempAlloc);
    ActivateAwakeRecursivelyInternal(operation, queue);
    // Activation waits until the walk is over. By then the caches of the walked objects are
    // renewed and their m_IsActivating flags are cleared again.
    queue.Activate(8, false);
}

// Children are processed before their parent's components. The walk keeps its own stack so that
// a hierarchy of any depth cannot overflow the thread's stack.
void GameObject::ActivateAwakeRecursivelyInternal(int operation, PostLoadQueue& queue)
{
    struct Frame
    {
        GameObject* go;
        int nextChild;
        bool state;
        bool changed;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);

    auto enter = [&](GameObject* g) {
        // Reached, for example, when a component's Deactivate starts a nested walk: the object is
        // still in progress further out, so the inner walk skips it.
        if (g->m_IsActivating)
        {
            ReportLogMessage("GameObject is already being activated or deactivated.", 0, "", 172, kLogModeError, g->GetInstanceID());
            return;
        }
        g->m_IsActivating = true;
        Frame f{g, 0, false, true};
        // Without a former answer the object counts as changed. Otherwise the old answer is
        // compared with a fresh one: old 1 and new 0 means changed. A parent is entered before its
        // children, so their fresh lookup stops at its renewed cache.
        if (g->m_ActiveCache == 255)
            f.state = g->IsActiveInHierarchy();
        else
        {
            uint8_t old = g->m_ActiveCache;
            g->m_ActiveCache = 255;
            f.state = g->IsActiveInHierarchy();
            f.changed = (old != 0) != f.state;
        }
        stack.push_back(f);
    };

    enter(this);
    while (!stack.empty())
    {
        Frame& top = stack.back();
        Transform* t = top.go->GetTransformPtr();
        if (t && top.nextChild < t->GetChildrenCount())
        {
            // The index is advanced before enter runs, because enter may grow the stack and leave
            // top dangling; top is not used after that.
            Transform* child = &t->GetChild(top.nextChild++);
            if (child && child->GetGameObjectPtr())
                enter(child->GetGameObjectPtr());
            continue;
        }
        Frame f = top;
        stack.pop_back();
        GameObject* g = f.go;
        if (f.changed)
        {
            for (size_t i = 0; i < g->m_Component.size(); ++i)
            {
                Component* c = g->m_Component[i].component;
                if (c == nullptr)
                    continue;
                if (f.state)
                {
                    c->SetGameObjectInternal(g);
                    queue.Add(c);
                }
                else
                    c->Deactivate(operation);
            }
            if (f.state)
                g->UpdateActiveListNode();
            else
                g->m_ActiveListNode.Unlink();
        }
        // Stays set until here, so during the component calls above this object and the ancestors
        // still on the stack are marked as busy.
        g->m_IsActivating = false;
    }
}

void GameObject::WillDestroyGameObject()
{
    // Set before the components are told, so their callbacks already find the object marked and
    // CheckSupportedMessages stops rebuilding its mask.
    m_IsDestroying = true;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Component* c = m_Component[i].component)
            c->WillDestroyComponent();
}
}
