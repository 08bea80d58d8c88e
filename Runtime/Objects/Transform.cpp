/*
 * Keeps a local position, rotation and scale per object, links objects into a parent and child
 * tree, and derives world matrices from it on demand. Matrices are cached per transform. Whatever
 * alters a transform or its parent must go through NotifyTransformChanged or
 * InvalidateCachesRecursive, or stale matrices remain. The notify walk also tells components, and
 * after each visit records whether the subtree is quiet, so that later plain moves can skip it.
 * Code that ends quietness, such as filling a cache or adding a listener or child, must therefore
 * call WakeForAncestorChanges. Transforms without a parent hang in a per-scene root list reached
 * through installed hooks.
 */
#include "Runtime/Objects/Transform.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(Transform)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Transform)

// =====================================================================================
// [SECTION] Scene roots
// =====================================================================================
namespace
{
// Each hook is tested before it is called, so transforms work without a scene system; they then
// stay out of any root list.
TransformSceneHooks s_SceneHooks;

constexpr float kEpsilon = 0.00001f;

// Tests the exponent bits instead of using float comparisons: all ones means infinity or NaN. For
// example 1.0f is 0x3f800000 and passes, while infinity is 0x7f800000 and fails.
bool IsFiniteBits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

void* ActiveScene() { return s_SceneHooks.getActiveScene ? s_SceneHooks.getActiveScene() : nullptr; }
}

void SetTransformSceneHooks(const TransformSceneHooks& hooks) { s_SceneHooks = hooks; }

// An empty list is a sentinel pointing at itself, which spares LinkAsRootOf and UnlinkRoot any
// null test on neighbours. The null owner tells the sentinel from a real entry.
void InitializeRootList(TransformRootNode& sentinel)
{
    sentinel.prev = sentinel.next = &sentinel;
    sentinel.owner = nullptr;
}

// Appends at the tail, so roots keep the order in which they were linked. Without a scene or list
// the call changes nothing, and an existing link stays.
void Transform::LinkAsRootOf(void* scene)
{
    TransformRootNode* head = (scene && s_SceneHooks.getRootList) ? s_SceneHooks.getRootList(scene) : nullptr;
    if (head == nullptr)
        return;
    // Must come before head->prev is read: if this node is already the tail of the same list,
    // unlinking it changes head->prev, and the node would otherwise be linked to itself.
    UnlinkRoot();
    m_RootNode.prev = head->prev;
    m_RootNode.next = head;
    head->prev->next = &m_RootNode;
    head->prev = &m_RootNode;
    m_Scene = scene;
}

// May be called repeatedly: an unlinked node has null pointers and is skipped. m_Scene is cleared
// with the links, so it is set only while the node is in a list.
void Transform::UnlinkRoot()
{
    if (m_RootNode.next)
    {
        m_RootNode.prev->next = m_RootNode.next;
        m_RootNode.next->prev = m_RootNode.prev;
    }
    m_RootNode.prev = m_RootNode.next = nullptr;
    m_Scene = nullptr;
}

// =====================================================================================
// [SECTION] Construction and object slots
// =====================================================================================
Transform::Transform(MemLabelId label)
    : Component(label), m_HasChangeListener(0), m_CachedType(0), m_CacheValid(0), m_HasChanged(1), m_PendingChanges(11),
      m_LocalType(0), m_QuietSubtree(0), m_OtherChangeListener(1), m_Children(label), m_Father(nullptr), m_Scene(nullptr)
{
    // The node is embedded in the transform, so a list entry finds its transform through owner.
    m_RootNode.owner = this;
}

// The neighbours in the root list point into this object, so it has to leave the list before its
// memory goes.
Transform::~Transform() { UnlinkRoot(); }

void Transform::InitializeClass() {}

void Transform::CleanupBeforeDelete()
{
    Super::CleanupBeforeDelete();
    UnlinkRoot();
}

void Transform::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_LocalRotation = Quaternionf(0, 0, 0, 1);
    m_LocalPosition = Vector3f(0, 0, 0);
    m_LocalScale = Vector3f(1, 1, 1);
    // The type is derived from the scale, so this follows the assignment above; a scale of (1, 1,
    // 1) gives kNoScaleTransform.
    RecomputeLocalType();
    m_CacheValid = 0;
    m_HasChanged = 1;
    WakeForAncestorChanges();
    if (GetGameObjectPtr())
        NotifyTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

uint32_t Transform::GetSupportedMessages()
{
    GameObject* go = GetGameObjectPtr();
    return (go && go->WillHandleMessage(kOnTransformChanged)) ? kSupportsTransformChanged : 0;
}

void Transform::SupportedMessagesChanged(uint32_t mask)
{
    m_HasChangeListener = (mask & kSupportsTransformChanged) ? 1 : 0;
    // A transform that starts listening may lie in a subtree marked quiet, and moves of an
    // ancestor would pass it by until it is woken.
    WakeForAncestorChanges();
}

// Counted by handler alone, as the dispatch counts them. Before the handler tables are built
// nothing is known: assume a listener.
void Transform::RefreshOtherChangeListeners()
{
    uint8_t others = 0;
    MessageHandler& h = GetMessageHandler();
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !h.IsFinalized())
        others = 1;
    else
        for (const ComponentPair& p : go->GetComponentContainerInternal())
            if (p.component != this && h.HasHandler(p.classID, kOnTransformChanged.id))
                others = 1;
    if (others != m_OtherChangeListener)
    {
        // Acts only on a real change, which avoids waking the ancestors on each recount.
        m_OtherChangeListener = others;
        WakeForAncestorChanges();
    }
}

void Transform::SetHasChanged(bool v)
{
    m_HasChanged = v ? 1 : 0;
    // Once the flag is cleared, the next ancestor move has to set it again, so the subtree may no
    // longer be skipped. Setting the flag needs no wake.
    if (!v)
        WakeForAncestorChanges();
}

void Transform::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (mode == 0)
    {
        // Caches go first, so that handlers run by the notification below compute their matrices
        // from the loaded values.
        InvalidateCachesRecursive();
        RecomputeLocalType();
        NotifyTransformChanged(kChangedByEngineRefresh | kScaleChanged | kRotationChanged | kPositionChanged);
    }
    // Only a parentless, non-persistent transform that is not yet linked joins a root list. The
    // scene being integrated takes precedence over the active one.
    if (!m_RootNode.IsLinked() && m_Father == nullptr && !IsPersistent())
    {
        void* scene = s_SceneHooks.getIntegratingScene ? s_SceneHooks.getIntegratingScene() : nullptr;
        if (scene == nullptr)
            scene = ActiveScene();
        if (scene)
            LinkAsRootOf(scene);
    }
}

// =====================================================================================
// [SECTION] Transform types and the matrix cache
// =====================================================================================
void Transform::RecomputeLocalType()
{
    // Classifies the scale within a tolerance of 0.0001. (2, 2, 2) is uniform; (1, -1, 1) is
    // non-uniform and odd negative, its product being -1; (-1, -1, 1) is only non-uniform, because
    // two mirrorings cancel. (-1, -1, -1) has equal axes but still mirrors, so it is given the
    // non-uniform and odd negative bits. Must run after each change of m_LocalScale, since
    // GetLocalMatrix relies on the result.
    float sx = m_LocalScale.x, sy = m_LocalScale.y, sz = m_LocalScale.z;
    if (std::fabs(sx - sy) > 0.0001f || std::fabs(sy - sz) > 0.0001f)
        m_LocalType = (uint8_t)(kNonUniformScaleTransform | (sx * sy * sz < 0 ? kOddNegativeScaleTransform : 0));
    else if (std::fabs(sx - 1.0f) <= 0.0001f)
        m_LocalType = kNoScaleTransform;
    else
        m_LocalType = sx < 0 ? (kNonUniformScaleTransform | kOddNegativeScaleTransform) : kUniformScaleTransform;
}

// Turns type bits gathered by OR along the parent chain into a valid type.
int Transform::CombineTransformType(int bits) const
{
    if (bits & kOddNegativeScaleTransform)
    {
        // OR cannot tell one mirroring from two, so the local types up to the root are counted by
        // XOR. A mirrored child under a mirrored parent gives parity 0 and the bit is dropped; a
        // third mirrored ancestor sets it again.
        int parity = 0;
        for (const Transform* t = this; t; t = t->m_Father)
            parity ^= t->m_LocalType & kOddNegativeScaleTransform;
        bits = (bits & ~kOddNegativeScaleTransform) | parity;
    }
    // The two scale kinds exclude each other, and one non-uniform link makes the whole chain
    // non-uniform.
    if (bits & kNonUniformScaleTransform)
        bits &= ~kUniformScaleTransform;
    return bits;
}

// Leaves the scale out when the type says there is none. A stale m_LocalType would therefore drop
// a real scale from the matrix.
int Transform::GetLocalMatrix(Matrix4x4f& out) const
{
    if (m_LocalType == kNoScaleTransform)
        out.SetTR(m_LocalPosition, m_LocalRotation);
    else
        out.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
    return m_LocalType;
}

// Multiplies upwards from this transform and stops at the first ancestor with a valid cache. Only
// this transform's cache is filled; uncached ancestors passed on the way stay uncached.
void Transform::CalculateWorldMatrixUncached()
{
    Matrix4x4f m;
    int bits = GetLocalMatrix(m);
    for (Transform* p = m_Father; p; p = p->m_Father)
    {
        if (p->m_CacheValid)
        {
            // The parent goes on the left, and m is both input and output, so MultiplyAffine has
            // to cope with that overlap.
            Matrix4x4f::MultiplyAffine(p->m_CachedLocalToWorld, m, m);
            bits |= p->m_CachedType;
            break;
        }
        Matrix4x4f local;
        bits |= p->GetLocalMatrix(local);
        Matrix4x4f::MultiplyAffine(local, m, m);
    }
    m_CachedLocalToWorld = m;
    m_CachedType = (uint8_t)CombineTransformType(bits);
    m_CacheValid = 1;
    // A filled cache must be cleared by the next ancestor move, so this transform can no longer
    // count as quiet.
    WakeForAncestorChanges();
}

// Collects the uncached transforms from here upwards, then fills their caches from the top down,
// so that siblings asked later find a cached parent. The returned type belongs to the matrix in
// out.
int Transform::GetLocalToWorldMatrix(Matrix4x4f& out)
{
    if (m_CacheValid)
    {
        out = m_CachedLocalToWorld;
        return m_CachedType;
    }
    // Bounds the stack array. With 40 uncached levels the chain takes 31, and
    // CalculateWorldMatrixUncached handles the 32nd by walking the 8 above it.
    constexpr int kMaxChain = 31;
    Transform* chain[kMaxChain];
    int n = 0;
    Transform* t = this;
    while (t && n < kMaxChain && !t->m_CacheValid)
    {
        chain[n++] = t;
        t = t->m_Father;
    }
    // Either null, when the root was reached, or the transform just above the chain, cached or
    // not.
    Transform* parent = t;
    if (parent && !parent->m_CacheValid)
        parent->CalculateWorldMatrixUncached();
    int bits = 0;
    for (int i = n - 1; i >= 0; --i)
    {
        Transform* e = chain[i];
        Matrix4x4f local;
        // parent's cached type already covers everything above it, so no ancestor outside the
        // chain is missed.
        bits |= e->GetLocalMatrix(local) | (parent ? parent->m_CachedType : 0);
        if (parent)
            Matrix4x4f::MultiplyAffine(parent->m_CachedLocalToWorld, local, e->m_CachedLocalToWorld);
        else
            e->m_CachedLocalToWorld = local;
        e->m_CachedType = (uint8_t)e->CombineTransformType(bits);
        e->m_CacheValid = 1;
        e->WakeForAncestorChanges();
        // The transform just finished becomes the cached parent of the next one down.
        parent = e;
    }
    out = m_CachedLocalToWorld;
    return m_CachedType;
}

// Clears caches without telling anyone. Quiet marks may stay, as an invalid cache and a set
// changed flag are what a quiet transform has anyway. An explicit stack keeps deep hierarchies off
// the call stack.
void Transform::InvalidateCachesRecursive()
{
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(this);
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        t->m_CacheValid = 0;
        t->m_HasChanged = 1;
        for (Transform* c : t->m_Children)
            if (c)
                stack.push_back(c);
    }
}

// =====================================================================================
// [SECTION] Change announcement
// =====================================================================================
bool Transform::ReactsToAncestorMoves() const
{
    // Having a listener is not enough: if the only one is a component that ignores ancestor moves,
    // the transform need not be visited.
    return m_HasChangeListener && (m_OtherChangeListener || !IgnoresAncestorMoves());
}

// Read after the transform's own visit and its children's: handlers may have woken any of them.
bool Transform::ComputeQuietSubtree() const
{
    // Each test stands for work a skipped visit would leave undone: clearing a cache, setting the
    // changed flag, delivering pending changes or calling a handler.
    if (m_CacheValid || !m_HasChanged || m_PendingChanges != 0 || ReactsToAncestorMoves())
        return false;
    // Reads the children's stored marks, not their state, which is why the walk must have finished
    // the children first.
    for (const Transform* c : m_Children)
        if (c != nullptr && !c->m_QuietSubtree)
            return false;
    return true;
}

// Pre-order over the subtree, sibling order; the children array is read when the walk reaches
// it, as a recursive walk would, so handlers that change the hierarchy see consistent data.
// A move alone (no parenting or sibling change) skips quiet subtrees: visiting one would change
// nothing and tell no one.
void Transform::NotifyTransformChanged(int mask)
{
    struct Frame
    {
        Transform* t;
        int nextChild;
        int childMask;
    };
    // Most walks are a body without children or a shallow hierarchy: frames live on the call
    // stack and only a deeper walk spills to the heap (this runs once per moved body per step).
    const size_t kInline = 32;
    Frame inlineFrames[kInline];
    dynamic_array<Frame> spilled(kMemTempAlloc);
    size_t depth = 0;
    // Depths 1 to 32 use the inline array; the 33rd frame becomes spilled[0], and top and pop
    // split at the same point.
    auto push = [&](const Frame& f) {
        if (depth < kInline)
            inlineFrames[depth] = f;
        else
            spilled.push_back(f);
        ++depth;
    };
    auto top = [&]() -> Frame& { return depth <= kInline ? inlineFrames[depth - 1] : spilled[depth - 1 - kInline]; };
    auto pop = [&]() {
        if (depth > kInline)
            spilled.pop_back();
        --depth;
    };
    // Updates one transform, tells its components and pushes it so that its children follow.
    auto visit = [&](Transform* t, int m) {
        int own = t->m_PendingChanges;
        // Cleared before the handlers run, so a change recorded by a handler stays pending instead
        // of being wiped.
        t->m_PendingChanges = 0;
        int c = m | own;
        // A transform with pending changes of its own is reported as moved itself. If an
        // ancestor's move meets an own pending rotation, handlers get position and rotation
        // without kChangedByAncestor.
        int d = own != 0 ? (c & ~kChangedByAncestor) : c;
        // Done before dispatch, so a handler asking for the world matrix gets a fresh one.
        t->m_CacheValid = 0;
        t->m_HasChanged = 1;
        GameObject* go = t->GetGameObjectPtr();
        if (go && (t->m_HasChangeListener || (d & kParentingChanged)))
        {
            if (t->m_HasChangeListener)
            {
                MessageData data = MessageData::Int(d);
                go->DispatchMessage(kOnTransformChanged, data);
            }
            if (d & (kParentingChanged | kSiblingOrderChanged))
            {
                go->TransformParentHasChanged();
                go->DispatchMessage(kOnTransformParentChanged);
            }
        }
        // Children always get kPositionChanged, since even a pure rotation or scale of the parent
        // can move them. Pending bits found here are passed down too.
        push(Frame{t, 0, c | kPositionChanged | kChangedByAncestor});
    };
    visit(this, mask);
    while (depth > 0)
    {
        Frame& f = top();
        if (f.nextChild < (int)f.t->m_Children.size())
        {
            Transform* child = f.t->m_Children[(size_t)f.nextChild++];
            // Copied out before visit, which may push a frame and reallocate the spill array,
            // leaving f dangling.
            int m = f.childMask;
            if (child && !(child->m_QuietSubtree && (m & (kParentingChanged | kSiblingOrderChanged)) == 0))
                visit(child, m);
            continue;
        }
        // All children are done at this point, so their quiet marks are current.
        const bool quiet = f.t->ComputeQuietSubtree();
        f.t->m_QuietSubtree = quiet ? 1 : 0;
        // The walk's own ancestors are not revisited: one that reacts again must wake them.
        if (!quiet && depth == 1 && f.t->m_Father != nullptr)
            f.t->m_Father->WakeForAncestorChanges();
        pop();
    }
}

// Visits parents before children. Children are pushed in reverse, so the first sibling is popped
// first, and they are read after the dispatch, so changes made by a handler are seen.
void Transform::SendToSubtree(const NativeMessage& message)
{
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(this);
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        if (GameObject* go = t->GetGameObjectPtr())
            go->DispatchMessage(message);
        for (size_t i = t->m_Children.size(); i-- > 0;)
            if (t->m_Children[i])
                stack.push_back(t->m_Children[i]);
    }
}

// Same walk as SendToSubtree, but each dispatch is handed the same data object.
void Transform::BroadcastMessageToHierarchy(const NativeMessage& message, MessageData& data)
{
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(this);
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        if (GameObject* go = t->GetGameObjectPtr())
            go->DispatchMessage(message, data);
        for (size_t i = t->m_Children.size(); i-- > 0;)
            if (t->m_Children[i])
                stack.push_back(t->m_Children[i]);
    }
}

// Finds the topmost transforms with pending changes and announces from there.
void Transform::SendPendingTransformChanges()
{
    dynamic_array<Transform*> stack(kMemTempAlloc);
    stack.push_back(this);
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        if (t->m_PendingChanges)
        {
            t->NotifyTransformChanged(t->m_PendingChanges);
            // The notification has already covered the descendants and merged in their own pending
            // bits, so going deeper would announce them twice.
            continue;
        }
        for (size_t i = t->m_Children.size(); i-- > 0;)
            if (t->m_Children[i])
                stack.push_back(t->m_Children[i]);
    }
}

// =====================================================================================
// [SECTION] Hierarchy
// =====================================================================================
int Transform::FindChild(const Transform* child) const
{
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (m_Children[i] == child)
            return (int)i;
    return -1;
}

// Keeps the order of the remaining siblings and removes one link only. The child's m_Father is
// left for the caller.
bool Transform::RemoveChild(Transform* child)
{
    int i = FindChild(child);
    if (i < 0)
        return false;
    m_Children.erase(m_Children.begin() + i);
    return true;
}

// m_Father stays set; SetParent must call this before it stores the new parent.
void Transform::RemoveFromParentList()
{
    if (m_Father)
        m_Father->RemoveChild(this);
}

// True for the transform itself as well, which lets SetParent refuse both self-parenting and loops
// with one test.
bool Transform::IsSelfOrDescendantOf(const Transform* other) const
{
    for (const Transform* t = this; t; t = t->m_Father)
        if (t == other)
            return true;
    return false;
}

int Transform::GetDepth() const
{
    int depth = 0;
    for (const Transform* t = m_Father; t; t = t->m_Father)
        ++depth;
    return depth;
}

// Stops at a linked root node even if there is a parent. This matters inside SetParent, where a
// former root has its new parent before it leaves the root list.
void* Transform::GetScene() const
{
    const Transform* t = this;
    while (t->m_Father && !t->m_RootNode.IsLinked())
        t = t->m_Father;
    return t->m_Scene;
}

// root's own name is left out: for A/B/C with root A, C yields "B/C". If root is null or not an
// ancestor, the path starts at the topmost transform; if it is this transform, the path is empty.
void Transform::BuildNamePath(const Transform* root, std::string& out) const
{
    out.clear();
    dynamic_array<const Transform*> chain(kMemTempAlloc);
    for (const Transform* t = this; t && t != root; t = t->m_Father)
        chain.push_back(t);
    for (size_t i = chain.size(); i-- > 0;)
    {
        out += chain[i]->GetName();
        if (i != 0)
            out += "/";
    }
}

// Returns false, with nothing changed or sent, when a rule forbids the move. Setting the current
// parent again succeeds silently.
bool Transform::SetParent(Transform* newParent, int mode)
{
    if (newParent == m_Father)
        return true;
    GameObject* go = GetGameObjectPtr();
    GameObject* newGO = newParent ? newParent->GetGameObjectPtr() : nullptr;
    GameObject* oldGO = m_Father ? m_Father->GetGameObjectPtr() : nullptr;
    if ((go && go->IsDestroying()) || (newGO && newGO->IsDestroying()))
        return false;
    if ((oldGO && oldGO->IsActivating()) || (newGO && newGO->IsActivating()))
    {
        ReportLogMessage("Cannot change GameObject hierarchy while activating or deactivating the parent.", 0, "", 495,
                         kLogModeError, GetInstanceID());
        return false;
    }
    if (newParent && newParent->IsSelfOrDescendantOf(this))
        return false;

    // Sent while the old links still stand, so handlers see the hierarchy as it was.
    SendToSubtree(kOnBeforeTransformParentChanged);

    Vector3f worldPosition;
    Quaternionf worldRotation;
    Matrix3x3f worldRotationScale;
    if (mode == kWorldPositionStays)
    {
        // The world pose is worked out through the parent chain, so it has to be read before
        // m_Father changes.
        GetPositionAndRotation(worldPosition, worldRotation);
        worldRotationScale = GetWorldRotationScaleMatrix();
    }
    BeforeParentChange();

    Transform* oldParent = m_Father;
    RemoveFromParentList();
    if (newParent)
    {
        newParent->m_Children.push_back(this);
        // The new parent may have been marked quiet without this child, and that mark no longer
        // holds.
        newParent->WakeForAncestorChanges();
    }
    m_Father = newParent;
    WakeForAncestorChanges();

    if (mode == kWorldPositionStays)
    {
        // Rewrites the local values so that the saved world pose holds under the new parent, which
        // must already be in m_Father. The announcement follows only when all of them are in
        // place.
        SetPositionAndRotationSilently(worldPosition, worldRotation);
        ApplyWorldRotationScale(worldRotationScale);
        AfterParentChangeKeepWorld();
        NotifyTransformChanged(kParentingChanged);
    }
    else
        NotifyTransformChanged(kPositionChanged | kRotationChanged | kScaleChanged | kParentingChanged);

    if (oldParent && oldParent->GetGameObjectPtr())
        oldParent->GetGameObjectPtr()->DispatchMessage(kOnTransformChildrenChanged);
    if (newGO)
        newGO->DispatchMessage(kOnTransformChildrenChanged);

    // A null old parent means the transform may still be in a root list, which it must leave.
    if (oldParent == nullptr)
        UnlinkRoot();
    if (newParent == nullptr)
    {
        void* scene = ActiveScene();
        // m_Father is tested again because handlers called above may already have given the
        // transform another parent.
        if (m_Father == nullptr && scene && !IsPersistent())
            LinkAsRootOf(scene);
    }
    // Handlers may have filled caches during the steps above, so the subtree is cleared once more.
    InvalidateCachesRecursive();
    return true;
}

// index is the position wanted after the move. An index past the end means last: with 4 siblings,
// 9 becomes 3, the end of the list once this child is taken out. Roots and negative indices are
// ignored.
void Transform::MoveToSiblingPosition(int index, bool announce)
{
    if (m_Father == nullptr || index < 0)
        return;
    dynamic_array<Transform*>& siblings = m_Father->m_Children;
    if ((size_t)index < siblings.size() && siblings[(size_t)index] == this)
        return;
    int oldCount = (int)siblings.size();
    if (!m_Father->RemoveChild(this))
        return;
    int target = index < oldCount - 1 ? index : oldCount - 1;
    siblings.insert(siblings.begin() + target, this);
    if (announce)
        NotifyTransformChanged(kSiblingOrderChanged);
}

// The list entry goes in any case; messages are sent only with announce set and a game object
// present.
void Transform::DetachFromParent(bool announce)
{
    if (m_Father == nullptr)
        return;
    GameObject* go = GetGameObjectPtr();
    if (announce && go)
        SendToSubtree(kOnBeforeTransformParentChanged);
    RemoveFromParentList();
    if (announce && go)
    {
        NotifyTransformChanged(kParentingChanged);
        if (GameObject* parentGO = m_Father->GetGameObjectPtr())
            parentGO->DispatchMessage(kOnTransformChildrenChanged);
    }
}

namespace
{
// Guards FindByRelativePath's recursion; main thread only.
int s_FindDepth = 0;
// Counts nested searches and undoes the count on each return path.
struct FindDepthGuard
{
    FindDepthGuard() { ++s_FindDepth; }
    ~FindDepthGuard() { --s_FindDepth; }
};

// "Arm/Hand" and "Arm" both give 3; a path starting with a slash gives 0.
size_t SegmentLength(const char* path)
{
    const char* slash = strchr(path, '/');
    return slash ? (size_t)(slash - path) : strlen(path);
}

// The segment may end at a slash rather than a null, so the lengths are compared first. That also
// keeps "Arm" from matching "Armor".
bool NameMatches(const GameObject* go, const char* segment, size_t length)
{
    if (go == nullptr)
        return false;
    const char* name = go->GetName();
    return strlen(name) == length && memcmp(name, segment, length) == 0;
}
}

// Resolves one segment per call and recurses for the rest. onlyActive filters the first segment
// only, since the calls further down pass false.
Transform* Transform::FindByRelativePath(const char* path, bool onlyActive)
{
    FindDepthGuard guard;
    if (s_FindDepth > 2000 || path == nullptr)
        return nullptr;
    // Also reached by a trailing slash: "Arm/" finds the same transform as "Arm".
    if (*path == 0)
        return this;
    // Only a whole ".." segment goes up; a name such as "..x" is looked up as a child. Above the
    // topmost transform the result is null.
    if (path[0] == '.' && path[1] == '.' && (path[2] == 0 || path[2] == '/'))
    {
        if (path[2] == 0 || m_Father == nullptr)
            return m_Father;
        return m_Father->FindByRelativePath(path + 3, false);
    }
    if (path[0] == '/')
        return FindByRootPath(path);
    size_t length = SegmentLength(path);
    const char* rest = path[length] == '/' ? path + length + 1 : nullptr;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
            continue;
        GameObject* go = child->GetGameObjectPtr();
        if (onlyActive && (go == nullptr || !go->IsActiveInHierarchy()))
            continue;
        if (!NameMatches(go, path, length))
            continue;
        if (rest == nullptr)
            return child;
        // A failed branch does not end the search: a later sibling of the same name may hold the
        // rest of the path.
        if (Transform* found = child->FindByRelativePath(rest, false))
            return found;
    }
    return nullptr;
}

// With a leading slash the first segment must be a parentless object; without one, it may match at
// any depth. Candidates come from the active object lists, tagged ones first, so on equal names a
// tagged object wins.
Transform* Transform::FindByRootPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    bool rootsOnly = path[0] == '/';
    if (rootsOnly)
        ++path;
    if (*path == 0)
        return nullptr;
    size_t length = SegmentLength(path);
    const char* rest = path[length] == '/' ? path + length + 1 : nullptr;
    ActiveGameObjectLists& lists = GetActiveGameObjectLists();
    for (GameObjectListNode* head : {&lists.tagged, &lists.untagged})
    {
        for (GameObjectListNode* n = head->next; n != head; n = n->next)
        {
            GameObject* go = n->owner;
            if (!NameMatches(go, path, length))
                continue;
            Transform* t = go->GetTransformPtr();
            if (t == nullptr || (rootsOnly && t->m_Father))
                continue;
            if (rest == nullptr)
                return t;
            if (Transform* found = t->FindByRelativePath(rest, true))
                return found;
        }
    }
    return nullptr;
}

// =====================================================================================
// [SECTION] Load-time checks
// =====================================================================================
void Transform::CheckConsistency()
{
    Super::CheckConsistency();
    for (float* f : {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w, &m_LocalPosition.x,
                     &m_LocalPosition.y, &m_LocalPosition.z, &m_LocalScale.x, &m_LocalScale.y, &m_LocalScale.z})
        if (!IsFiniteBits(*f))
            *f = 0.0f;
    // Runs after non-finite components were zeroed, so no NaN enters the normalisation.
    m_LocalRotation = NormalizeSafe(m_LocalRotation);

    // A parent chain that loops (only corrupted data can make one) would hang every walk up the
    // hierarchy: cut it here.
    if (m_Father == this)
        m_Father = nullptr;
    {
        // slow climbs one parent per round and fast two, so they meet only if the chain loops.
        // With A under B and B under A, starting at A, they stand at B and A after one round and
        // both at A after two.
        const Transform* slow = this;
        const Transform* fast = this;
        while (fast && fast->m_Father)
        {
            slow = slow->m_Father;
            fast = fast->m_Father->m_Father;
            if (fast && fast == slow)
            {
                ReportLogMessage("CheckConsistency: Transform parent chain loops; detaching from parent", 0, "", 0,
                                 kLogModeError, GetInstanceID());
                // Needs m_Father, so the child entry is removed before the pointer is cleared.
                m_Father->RemoveChild(this);
                m_Father = nullptr;
                break;
            }
        }
    }

    WakeForAncestorChanges();
    // Repairs a one-sided link, where this transform names a parent that does not list it.
    if (m_Father && m_Father->FindChild(this) < 0)
        m_Father->m_Children.push_back(this);

    // i advances only past an entry that is kept, since erasing moves the next one into its place.
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
        {
            ReportLogMessage("CheckConsistency: Transform child can't be loaded", 0, "", 1712, kLogModeError, GetInstanceID());
            m_Children.erase(m_Children.begin() + i);
            continue;
        }
        if (child->m_Father != this)
        {
            m_Children.erase(m_Children.begin() + i);
            ReportLogMessage("CheckConsistency: Transform child has another parent", 0, "", 1736, kLogModeError, child->GetInstanceID());
            continue;
        }
        bool removed = false;
        // Runs from the back, so erasing does not shift entries still to be checked. The first
        // link survives and keeps its sibling position.
        for (size_t j = m_Children.size(); j-- > i + 1;)
        {
            if (m_Children[j] == child)
            {
                m_Children.erase(m_Children.begin() + j);
                removed = true;
            }
        }
        if (removed)
            ReportLogMessage("CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent",
                             0, "", 1755, kLogModeError, child->GetInstanceID());
        ++i;
    }
}

// Hands the place of s in the hierarchy, its children and, if asked, its local values over to t.
void Transform::MergeTransform(Transform& s, Transform& t, bool withLocalValues)
{
    t.m_HasChangeListener = s.m_HasChangeListener;
    t.m_OtherChangeListener = 1; // the source counted the target as another listener; recounted on the next component change
    s.WakeForAncestorChanges();
    t.WakeForAncestorChanges();
    if (Transform* parent = s.m_Father)
    {
        s.m_Father = nullptr;
        int index = parent->FindChild(&s);
        if (t.m_Father == nullptr && index >= 0)
        {
            t.UnlinkRoot();
            // t takes the very slot of s, so sibling order is kept. If t already has a parent, it
            // stays there and the slot is erased instead.
            parent->m_Children[(size_t)index] = &t;
            t.m_Father = parent;
            parent->WakeForAncestorChanges();
        }
        else if (index >= 0)
            parent->m_Children.erase(parent->m_Children.begin() + index);
    }
    for (Transform* child : s.m_Children)
    {
        // A child that t already lists is not added a second time.
        if (child && t.FindChild(child) < 0)
        {
            t.m_Children.push_back(child);
            child->m_Father = &t;
        }
    }
    s.m_Children.clear_dealloc();
    if (withLocalValues)
    {
        t.m_LocalPosition = s.m_LocalPosition;
        t.m_LocalRotation = s.m_LocalRotation;
        t.m_LocalScale = s.m_LocalScale;
        // A RectTransform also keeps an anchored position, which has to follow the copied local
        // position.
        if (RectTransform* rt = RectTransform::AsRectTransform(&t))
            rt->SetAnchoredPositionWithoutUpdate(Vector2f(s.m_LocalPosition.x, s.m_LocalPosition.y));
        // Only recorded here; SendPendingTransformChanges or the next visit by a notify walk
        // delivers it.
        t.m_PendingChanges |= kPositionChanged | kRotationChanged | kScaleChanged;
        t.RecomputeLocalType();
    }
}
