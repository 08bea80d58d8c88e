/*
 * Connects animation curve values with live scene objects. A hierarchy walk gives transforms path
 * hashes, and these resolve a merged binding set to transform, float and object reference targets
 * plus a value array whose defaults come from the scene, the avatar pose and the controller's
 * parameters. Two construction routes exist: the plain one writes to individual transforms, while
 * the optimized one works from skeleton nodes and writes to exposed children of the root.
 * Write-back functions later copy evaluated values or poses onto those objects. Bindings register
 * destruction callbacks with their own address as user data, so they must stay in place and be
 * released through the matching destroy function. Transform writes leave their change
 * notifications pending until NotifyTransformChanges sends them.
 */
#include "Runtime/Animation/AnimatorBindings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Korvath/Controller.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

using korvath::memory::Allocator;
using korvath::float4;

namespace
{
constexpr int kRectTransformClassID = 224;
constexpr float kRadToDeg = 57.2957763671875f;
// Null until SetSkinnedRootBoneHashQuery installs a function, and tested before use. It is read
// while an optimized avatar binding is being built, so a later change does not affect bindings
// that already exist.
SkinnedRootBoneHashQuery s_RootBoneHash = nullptr;

// One visited transform. The path is a hash of the names below the root, 0 for the root itself,
// and the node is negative when the avatar has no match. The pointer is raw and unwatched, so a
// walk is good only while the hierarchy stays unchanged.
struct HierarchyEntry
{
    uint32_t path;
    Transform* transform;
    int32_t node;
};

// Linear search that returns the index of the first equal ID, or -1. Callers go on to use this
// index as a skeleton node index, so the name ID array has to run parallel to the skeleton's
// nodes.
int32_t FindNameIDPosition(const korvath::AvatarConstant* avatar, uint32_t id)
{
    if (!avatar)
        return -1;
    for (uint32_t i = 0; i < avatar->m_SkeletonNameIDCount; ++i)
        if (avatar->m_SkeletonNameIDArray[i] == id)
            return int32_t(i);
    return -1;
}

// Depth-first, each transform before its children, children in stored order.
std::vector<HierarchyEntry> WalkHierarchy(Transform& root, const korvath::AvatarConstant* avatar, bool optimized)
{
    std::vector<HierarchyEntry> out;
    const korvath::Skeleton* skeleton = avatar ? avatar->m_AvatarSkeleton.Get() : nullptr;
    std::vector<std::pair<Transform*, uint32_t>> stack; // transform, running register
    stack.emplace_back(&root, korvath::NameIdStart());
    while (!stack.empty())
    {
        auto [t, reg] = stack.back();
        stack.pop_back();
        // The hash is finished from the running register, while children continue from the
        // unfinished register. A name is therefore hashed once, however deep the tree below it is.
        const uint32_t path = t == &root ? 0u : FinishNameHash(reg);
        // The optimized route looks the path up in the avatar's name IDs, the other in the
        // skeleton. Entries from the two kinds of walk should not be mixed.
        const int32_t node = optimized ? FindNameIDPosition(avatar, path) : korvath::SkeletonFindNode(skeleton, path);
        out.push_back({path, t, node});
        // The stack hands back the last entry pushed, so children go on in reverse. With children
        // A, B, C the pushes are C, B, A, and A is visited next with its whole subtree before B.
        for (int i = t->GetChildrenCount(); i > 0; --i)
        {
            Transform& child = t->GetChild(i - 1);
            stack.emplace_back(&child, AppendNameToHash(reg, child.GetName(), '/'));
        }
    }
    return out;
}

// The first match in walk order wins. Siblings with the same name have the same path hash, so a
// curve for that path reaches the earlier sibling and not the later one. The result points into
// the vector and lives no longer than it does.
const HierarchyEntry* FindByPath(const std::vector<HierarchyEntry>& walk, uint32_t path)
{
    for (const HierarchyEntry& e : walk)
        if (e.path == path)
            return &e;
    return nullptr;
}

// A count of zero gives null instead of an empty array. Loops over these arrays are bounded by the
// stored counts, so a null array is not dereferenced.
template<class T> T* AllocateZeroed(Allocator& alloc, size_t count)
{
    return count ? alloc.ConstructArray<T>(count) : nullptr;
}

float4 ToFloat4(const Vector3f& v, float w) { return float4(v.x, v.y, v.z, w); }
float4 ToFloat4(const Quaternionf& q) { return float4(q.x, q.y, q.z, q.w); }
Vector3f ToVector3(const float4& v) { return Vector3f(v.x, v.y, v.z); }
Quaternionf ToNormalizedQuaternion(const float4& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that a NaN length is caught along with zero; both give
    // the identity rotation. Otherwise the components are divided by the length: (0, 0, 0, 2) has
    // length 2 and becomes (0, 0, 0, 1).
    if (!(length > 0.0f))
        return Quaternionf(0, 0, 0, 1);
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

// [SECTION] Destruction watch
void AvatarBindingDestroyed(void* userData, Object* sender, int eventKind)
{
    if (eventKind != kObjectEventWillDestroy)
        return;
    AvatarBinding* b = static_cast<AvatarBinding*>(userData);
    for (uint64_t i = 0; i < b->nodeCount; ++i)
        if (b->nodeTransforms[i] == sender)
            b->nodeTransforms[i] = nullptr;
    for (uint64_t i = 0; i < b->exposedCount; ++i)
        if (b->exposed[i].transform == sender)
            b->exposed[i].transform = nullptr;
}

// Runs through the whole array without stopping at a match, because one object can be the target
// of several curves, such as position, rotation and scale of the same transform.
void ClearTargetsOf(CurveTarget* targets, uint64_t count, Object* object)
{
    for (uint64_t i = 0; i < count; ++i)
        if (targets[i].object == object)
            targets[i] = CurveTarget();
}

// One callback serves the three target arrays, since the event does not tell in which of them the
// object appears. Events other than destruction are ignored.
void AnimatorBindingsDestroyed(void* userData, Object* sender, int eventKind)
{
    if (eventKind != kObjectEventWillDestroy)
        return;
    AnimatorBindings* b = static_cast<AnimatorBindings*>(userData);
    ClearTargetsOf(b->transformTargets, b->transformTargetCount, sender);
    ClearTargetsOf(b->floatTargets, b->floatTargetCount, sender);
    ClearTargetsOf(b->objectReferenceTargets, b->objectReferenceTargetCount, sender);
}

// The HasEvent test keeps an object that appears in several targets from being registered more
// than once with the same callback and user data.
void Watch(Object* object, ObjectEventCallback* callback, void* userData)
{
    if (object && !Object::HasEvent(object, callback, userData))
        Object::AddEvent(object, callback, userData);
}

// Counterpart of Watch. When an object has several targets, the first call removes the
// registration and the later calls find none and do nothing.
void Unwatch(Object* object, ObjectEventCallback* callback, void* userData)
{
    if (object && Object::HasEvent(object, callback, userData))
        Object::RemoveEvent(object, callback, userData);
}

// Adds or removes the destruction callback for the objects in the three target arrays. The address
// of the bindings is the user data, so adding and removing must be done with the same instance.
// Targets have to be filled in before watching, as an object set afterwards would not be
// registered.
void WatchTargets(AnimatorBindings& b, bool watch)
{
    for (const auto& [targets, count] : {std::pair{b.transformTargets, b.transformTargetCount}, std::pair{b.floatTargets, b.floatTargetCount},
                                         std::pair{b.objectReferenceTargets, b.objectReferenceTargetCount}})
        for (uint64_t i = 0; i < count; ++i)
            (watch ? Watch : Unwatch)(targets[i].object, &AnimatorBindingsDestroyed, &b);
}

// [SECTION] Shared steps
uint32_t CurveCountOfKind(int32_t kind) { return kind == kBindRotation ? 4u : 3u; }

// The current scene value of a constant transform binding, or false without one.
bool CurrentTransformValue(const Transform* t, const korvath::xform* pose, int32_t kind, float out[4])
{
    // A transform takes precedence over the pose. Euler values are derived from the quaternion in
    // ZXY order and turned into degrees so they can be compared with the stored constants. When
    // the result is false, the output array has not been written.
    Vector3f v;
    if (t)
    {
        const Quaternionf q = t->GetLocalRotation();
        switch (kind)
        {
        case kBindPosition: v = t->GetLocalPosition(); break;
        case kBindScale: v = t->GetLocalScale(); break;
        case kBindRotation: out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w; return true;
        case kBindEulerRotation: v = QuaternionToEuler(q, kOrderZXY) * kRadToDeg; break;
        default: return false;
        }
    }
    else if (pose)
    {
        switch (kind)
        {
        case kBindPosition: v = ToVector3(pose->t); break;
        case kBindScale: v = ToVector3(pose->s); break;
        case kBindRotation: out[0] = pose->q.x, out[1] = pose->q.y, out[2] = pose->q.z, out[3] = pose->q.w; return true;
        case kBindEulerRotation:
            v = QuaternionToEuler(Quaternionf(pose->q.x, pose->q.y, pose->q.z, pose->q.w), kOrderZXY) * kRadToDeg;
            break;
        default: return false;
        }
    }
    else
        return false;
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
    return true;
}

// Returns how many leading transform bindings must stay. Varying bindings are kept without a test;
// after them the result is one past the last constant that differs from the current value. With 2
// varying and 3 constant bindings where only index 3 differs, the result is 4: index 2 stays
// because it lies before it, and index 4 is dropped.
uint64_t TrimConstantTransformBindings(const MergedBindingSet& set, const std::vector<const Transform*>& transforms,
                                       const korvath::AvatarConstant* avatar, bool optimized)
{
    uint64_t kept = set.varyingTransformBindingCount;
    uint64_t offset = 0;
    const korvath::Skeleton* skeleton = avatar ? avatar->m_AvatarSkeleton.Get() : nullptr;
    const korvath::SkeletonPose* pose = avatar ? avatar->m_AvatarSkeletonPose.Get() : nullptr;
    for (uint64_t i = set.varyingTransformBindingCount; i < set.transformBindingCount; ++i)
    {
        const TransformBindingEntry& b = set.transformBindings[i];
        const uint32_t n = CurveCountOfKind(b.kind);
        const float* stored = set.constantValues + offset;
        // Constants are packed without gaps, so the offset must advance for a binding even if that
        // binding is skipped further down. Position, rotation and scale in that order start at 0,
        // 3 and 7 and end at 10.
        offset += n;
        // Stops before reading past the stored constants. Bindings from here on do not raise the
        // kept count.
        if (offset > set.constantValueCount)
            break;
        const korvath::xform* nodePose = nullptr;
        if (optimized)
        {
            // In the optimized case the comparison is made with the avatar's own pose, and the
            // transforms vector, which is passed in empty, is not indexed.
            const int32_t node = korvath::SkeletonFindNode(skeleton, b.path);
            if (node >= 0 && pose && uint32_t(node) < pose->m_Count)
                nodePose = &pose->m_X[node];
        }
        float current[4];
        // A binding with neither a transform nor a pose node has nothing to compare with, so it
        // does not by itself force anything to be kept.
        if (!CurrentTransformValue(optimized ? nullptr : transforms[i], nodePose, b.kind, current))
            continue;
        // Components are compared one by one with a small tolerance. For rotations this means that
        // a quaternion and its negation count as different, although they describe the same
        // orientation; the binding is then simply kept.
        for (uint32_t c = 0; c < n; ++c)
            if (std::fabs(current[c] - stored[c]) > 1e-5f)
            {
                kept = i + 1;
                break;
            }
    }
    return kept;
}

// Builds the value layout, its default values and the lookup tables for nodes and layers. The
// avatar, controller and clip set are stored as plain pointers that DestroyBindingValues does not
// release, so they must outlive the result. Without clip set values the layout is an empty one.
BindingValues* CreateBindingValues(const MergedBindingSet& set, uint32_t valueCount, const korvath::AvatarConstant* avatar,
                                   const korvath::ControllerConstant* controller, Allocator& alloc)
{
    BindingValues* v = alloc.Construct<BindingValues>();
    const korvath::ValueArrayConstant* full = set.clipSet ? set.clipSet->values : nullptr;
    v->constant = full ? korvath::CopyValueArrayConstant(*full, valueCount, alloc) : korvath::CreateValueArrayConstant(1, 0, alloc);
    // The defaults are created from the layout, so the layout has to exist first.
    // DestroyBindingValues releases the two in the opposite order.
    v->defaults = korvath::CreateValueArray(v->constant, alloc);
    const korvath::Skeleton* skeleton = avatar ? avatar->m_AvatarSkeleton.Get() : nullptr;
    v->nodeCount = skeleton ? skeleton->m_Count : 0;
    v->nodeSlots = AllocateZeroed<korvath::SkeletonBinding>(alloc, v->nodeCount);
    v->avatar = avatar;
    v->controller = controller;
    v->clipSet = set.clipSet;
    if (controller)
    {
        v->layerCount = controller->m_LayerCount;
        v->layerDrivesRootMotionBone = AllocateZeroed<uint8_t>(alloc, v->layerCount);
        // The ID stays 0 when the avatar has no valid root motion bone. That is also the path hash
        // which the hierarchy walk gives to the root.
        uint32_t rootBoneID = 0;
        if (avatar && skeleton && avatar->m_RootMotionBoneIndex >= 0 && uint32_t(avatar->m_RootMotionBoneIndex) < skeleton->m_Count)
            rootBoneID = skeleton->m_ID[avatar->m_RootMotionBoneIndex];
        for (uint32_t l = 0; l < v->layerCount; ++l)
        {
            const korvath::LayerConstant* layer = controller->m_LayerArray[l].Get();
            const korvath::SkeletonMask* mask = layer ? layer->m_SkeletonMask.Get() : nullptr;
            // A layer without a mask, or with an empty one, drives the root motion bone. With a
            // filled mask the bone must be listed with a weight above zero, and the first entry
            // with its hash decides: weight 0.5 gives 1, weight 0 or no entry gives 0.
            uint8_t drives = 1;
            if (mask && mask->m_Count != 0)
            {
                drives = 0;
                for (uint32_t m = 0; m < mask->m_Count; ++m)
                    if (mask->m_Data[m].m_PathHash == rootBoneID)
                    {
                        drives = mask->m_Data[m].m_Weight > 0.0f ? 1 : 0;
                        break;
                    }
            }
            v->layerDrivesRootMotionBone[l] = drives;
        }
    }
    return v;
}

void DestroyBindingValues(BindingValues* v, Allocator& alloc)
{
    if (!v)
        return;
    korvath::DestroyValueArray(v->defaults, alloc);
    korvath::DestroyValueArrayConstant(v->constant, alloc);
    alloc.Destroy(v->nodeSlots);
    alloc.Destroy(v->layerDrivesRootMotionBone);
    alloc.Destroy(v);
}

// Creates the float and object reference target arrays parallel to the binding arrays, so index i
// is the same curve in both. Arrays are allocated even if there is no binding cache or a path is
// not found; those entries are left as allocated. The context is used during this call and not
// kept.
void BindPropertyTargets(const MergedBindingSet& set, AnimatorBindings& b, Allocator& alloc,
                         Transform* (*find)(const GenericBinding&, void*), void* context)
{
    AnimationBindingCache* cache = AnimationBindingCache::Get();
    b.floatTargetCount = set.floatBindingCount;
    b.floatTargets = AllocateZeroed<CurveTarget>(alloc, set.floatBindingCount);
    b.objectReferenceTargetCount = set.objectReferenceBindingCount;
    b.objectReferenceTargets = AllocateZeroed<CurveTarget>(alloc, set.objectReferenceBindingCount);
    for (uint64_t i = 0; cache && i < set.floatBindingCount; ++i)
        if (Transform* t = find(set.floatBindings[i], context))
            cache->BindFloatCurve(set.floatBindings[i], *t, b.floatTargets[i]);
    for (uint64_t i = 0; cache && i < set.objectReferenceBindingCount; ++i)
        if (Transform* t = find(set.objectReferenceBindings[i], context))
            cache->BindObjectReferenceCurve(set.objectReferenceBindings[i], *t, b.objectReferenceTargets[i]);
}

// Needs both the targets and the value arrays, so it runs after BindPropertyTargets and
// CreateBindingValues. Bound targets replace their default with the value the scene holds now;
// unbound ones keep the default they already had.
void ReadPropertyAndParameterDefaults(AnimatorBindings& b, const korvath::ControllerConstant* controller)
{
    korvath::ValueArray& d = *b.values->defaults;
    for (uint64_t i = 0; i < b.floatTargetCount && i < d.m_FloatCount; ++i)
        if (b.floatTargets[i].kind != kTargetUnbound)
            d.m_FloatValues[i] = GetFloatValue(b.floatTargets[i]);
    for (uint64_t i = 0; i < b.objectReferenceTargetCount && i < d.m_IntCount; ++i)
        if (b.objectReferenceTargets[i].kind != kTargetUnbound)
            d.m_IntValues[i] = GetObjectReferenceValue(b.objectReferenceTargets[i]);
    const ClipSet* set = b.values->clipSet;
    if (!controller || !set || !controller->m_Values.Get() || !controller->m_DefaultValues.Get())
        return;
    const korvath::ValueArrayConstant& parameters = *controller->m_Values;
    const korvath::ValueArray& parameterDefaults = *controller->m_DefaultValues;
    // Runs after the scene values are read, so where a controller parameter maps to a float slot,
    // the parameter's default wins. If entry 2 of the map is 5 and parameter 2 has index 1, then
    // float 1 of the controller defaults goes to float slot 5. A negative slot means the parameter
    // is not mapped, and parameters of other types are skipped.
    for (uint32_t p = 0; p < set->parameterCount && p < parameters.m_Count; ++p)
    {
        const int32_t slot = set->parameterMap[p];
        const korvath::ValueConstant& param = parameters.m_ValueArray[p];
        if (slot < 0 || uint32_t(slot) >= d.m_FloatCount || param.m_Type != korvath::kFloatType ||
            param.m_Index >= parameterDefaults.m_FloatCount)
            continue;
        d.m_FloatValues[slot] = parameterDefaults.m_FloatValues[param.m_Index];
    }
}

// Calls the post-load hook once per run of changed targets on one object.
template<class Apply> void WriteTargets(const CurveTarget* targets, uint64_t count, Apply apply)
{
    // Remembers the object of the last applied target, so the hook runs when the object changes
    // and once more after the loop. For changed targets on A, A, B, A it runs for A, B and A,
    // which is why targets of one object are best kept adjacent.
    Object* previous = nullptr;
    for (uint64_t i = 0; i < count; ++i)
    {
        const CurveTarget& t = targets[i];
        if (t.kind == kTargetUnbound || !apply(t, i))
            continue;
        // A property write does not pass through WriteTransform, so a rect transform has to be
        // flagged here for the change to be sent later.
        if (t.object && t.object->IsDerivedFrom(kRectTransformClassID))
            static_cast<Transform*>(t.object)->AddPendingChanges(kPositionChanged);
        if (previous && previous != t.object)
            previous->PostLoadActivate(16);
        previous = t.object;
    }
    if (previous)
        previous->PostLoadActivate(16);
}

void WriteTransform(Transform& t, int32_t kind, const float4& value, bool checkedWrites)
{
    // Checked writes (rect transforms among the targets) go through the change-detecting setters;
    // otherwise the value is stored as it is, however little it moved, and flagged.
    switch (kind)
    {
    case kBindPosition:
        if (checkedWrites)
            t.SetLocalPositionDeferred(ToVector3(value));
        else
            t.SetLocalPositionWithoutNotification(ToVector3(value));
        break;
    case kBindScale:
        if (checkedWrites)
            t.SetLocalScaleDeferred(ToVector3(value));
        else
            t.SetLocalScaleWithoutNotification(ToVector3(value));
        break;
    // Both rotation kinds hold a quaternion at this point, because SlotValue reads them from the
    // same array. It is normalized here since evaluated values need not have unit length.
    case kBindRotation:
    case kBindEulerRotation:
        if (checkedWrites)
            t.SetLocalRotationDeferred(ToNormalizedQuaternion(value));
        else
            t.SetLocalRotationWithoutNotification(ToNormalizedQuaternion(value));
        break;
    default: break;
    }
}

// The slot is compared as unsigned, so -1 becomes a very large number and fails the same range
// test as a slot that is too high. Both give null, as does an unknown kind.
const float4* SlotValue(const korvath::ValueArray& values, int32_t kind, int32_t slot)
{
    switch (kind)
    {
    case kBindPosition: return uint32_t(slot) < values.m_PositionCount ? &values.m_PositionValues[slot] : nullptr;
    case kBindScale: return uint32_t(slot) < values.m_ScaleCount ? &values.m_ScaleValues[slot] : nullptr;
    case kBindRotation:
    case kBindEulerRotation: return uint32_t(slot) < values.m_QuaternionCount ? &values.m_QuaternionValues[slot] : nullptr;
    default: return nullptr;
    }
}
}

// [SECTION] Avatar binding
void SetSkinnedRootBoneHashQuery(SkinnedRootBoneHashQuery query) { s_RootBoneHash = query; }

// Pairs skeleton nodes with scene transforms for writing a skeleton pose. Nodes that are not
// marked, or have no transform in the hierarchy, keep a null entry. Release the result with
// DestroyAvatarBinding.
AvatarBinding* CreateAvatarBinding(Transform& root, const korvath::AvatarConstant* avatar, Allocator& alloc)
{
    const std::vector<HierarchyEntry> walk = WalkHierarchy(root, avatar, false);
    const korvath::Skeleton* skeleton = avatar ? avatar->m_AvatarSkeleton.Get() : nullptr;
    AvatarBinding* b = alloc.Construct<AvatarBinding>();
    b->nodeCount = skeleton ? skeleton->m_Count : 0;
    b->nodeTransforms = AllocateZeroed<Transform*>(alloc, size_t(b->nodeCount));
    b->rootObjectID = root.GetGameObjectPtr() ? root.GetGameObjectPtr()->GetInstanceID() : 0;
    // Without a skeleton the binding is returned with no nodes and no pose. A count above zero
    // also proves that the avatar is not null, which the code below relies on.
    if (b->nodeCount == 0)
        return b;
    b->skeletonPose = korvath::CreateSkeletonPose(skeleton, alloc);
    // The human bones and the ancestors of the first one receive transforms.
    std::vector<bool> marked(size_t(b->nodeCount), false);
    for (uint32_t i = 0; i < avatar->m_HumanSkeletonIndexCount; ++i)
    {
        int32_t node = avatar->m_HumanSkeletonIndexArray[i];
        if (node < 0 || uint64_t(node) >= b->nodeCount)
            continue;
        marked[size_t(node)] = true;
        // Ancestors are followed for the first human bone alone. If that bone is node 2 with
        // parents 1 and 0, nodes 2, 1 and 0 are marked; for later bones just the bone itself is.
        if (i == 0)
            for (int32_t p = skeleton->m_Node[node].m_ParentId; p >= 0 && uint64_t(p) < b->nodeCount;
                 p = skeleton->m_Node[p].m_ParentId)
                marked[size_t(p)] = true;
    }
    // If several transforms match a node, the first in walk order is taken. The pose gets that
    // transform's present local position and rotation, while its scale is left as created.
    for (const HierarchyEntry& e : walk)
        if (e.node >= 0 && marked[size_t(e.node)] && !b->nodeTransforms[e.node])
        {
            b->nodeTransforms[e.node] = e.transform;
            b->changeMask = 3;
            korvath::xform& x = b->skeletonPose->m_X[e.node];
            x.t = ToFloat4(e.transform->GetLocalPosition(), 0.0f);
            x.q = ToFloat4(e.transform->GetLocalRotation());
            Watch(e.transform, &AvatarBindingDestroyed, b);
        }
    return b;
}

// Collects the direct children of the root that can follow a skeleton node. Deeper transforms are
// left out because WriteExposedTransforms computes values relative to the skeleton's root node,
// which fit as local values for direct children.
AvatarBinding* CreateOptimizedAvatarBinding(Transform& root, const korvath::AvatarConstant* avatar, Allocator& alloc)
{
    const std::vector<HierarchyEntry> walk = WalkHierarchy(root, avatar, true);
    const korvath::Skeleton* skeleton = avatar ? avatar->m_AvatarSkeleton.Get() : nullptr;
    std::vector<ExposedTransform> exposed;
    for (const HierarchyEntry& e : walk)
    {
        if (e.transform->GetParent() != &root)
            continue;
        // A skinned object follows the skeleton node of its mesh's root bone.
        int32_t rootBone = e.node;
        const GameObject* go = e.transform->GetGameObjectPtr();
        // The root bone replaces the object's own node only when a query is installed, its hash is
        // not zero and the skeleton contains that hash.
        if (const uint32_t hash = s_RootBoneHash && go ? s_RootBoneHash(*go) : 0u; hash != 0)
            if (const int32_t node = korvath::SkeletonFindNode(skeleton, hash); node >= 0)
                rootBone = node;
        // An object without a node of its own is still accepted when its root bone is found, so
        // the stored skeleton node can be negative and its readers must check for that.
        if (rootBone >= 0)
            exposed.push_back({e.transform, e.node, rootBone});
    }
    AvatarBinding* b = alloc.Construct<AvatarBinding>();
    b->exposedCount = exposed.size();
    b->exposed = AllocateZeroed<ExposedTransform>(alloc, exposed.size());
    for (size_t i = 0; i < exposed.size(); ++i)
    {
        b->exposed[i] = exposed[i];
        Watch(exposed[i].transform, &AvatarBindingDestroyed, b);
    }
    return b;
}

// Callbacks are removed before any memory is released, because a transform destroyed later would
// otherwise call into a freed binding. Null is accepted and ignored.
void DestroyAvatarBinding(AvatarBinding* b, Allocator& alloc)
{
    if (!b)
        return;
    for (uint64_t i = 0; i < b->nodeCount; ++i)
        Unwatch(b->nodeTransforms[i], &AvatarBindingDestroyed, b);
    for (uint64_t i = 0; i < b->exposedCount; ++i)
        Unwatch(b->exposed[i].transform, &AvatarBindingDestroyed, b);
    alloc.Destroy(b->nodeTransforms);
    alloc.Destroy(b->exposed);
    korvath::DestroySkeletonPose(b->skeletonPose, alloc);
    alloc.Destroy(b);
}

// [SECTION] Animator bindings
AnimatorBindings* CreateAnimatorBindings(const MergedBindingSet& set, Transform& root, const korvath::AvatarConstant* avatar,
                                         const korvath::ControllerConstant* controller, bool trimConstants, Allocator& alloc)
{
    const std::vector<HierarchyEntry> walk = WalkHierarchy(root, avatar, false);
    const korvath::Human* human = avatar ? avatar->m_Human.Get() : nullptr;
    const bool humanoid = human && human->m_Skeleton.Get() && human->m_Skeleton->m_Count > 0;
    std::vector<const Transform*> transforms(size_t(set.transformBindingCount), nullptr);
    std::vector<int32_t> nodes(size_t(set.transformBindingCount), -1);
    for (uint64_t i = 0; i < set.transformBindingCount; ++i)
    {
        // A binding with no matching transform stays in the lists with a null transform and node
        // -1, so indices still agree with the binding set.
        const HierarchyEntry* e = FindByPath(walk, set.transformBindings[i].path);
        if (!e)
            continue;
        // Human bones are driven by the human pose.
        if (humanoid && e->node >= 0 && uint32_t(e->node) < avatar->m_HumanSkeletonReverseIndexCount &&
            avatar->m_HumanSkeletonReverseIndexArray[e->node] != -1)
            continue;
        transforms[i] = e->transform;
        nodes[i] = e->node;
    }
    const uint64_t kept = trimConstants ? TrimConstantTransformBindings(set, transforms, avatar, false) : set.transformBindingCount;

    AnimatorBindings* b = alloc.Construct<AnimatorBindings>();
    // True when trimming was requested and no constant binding survived it, which includes a set
    // that had none to begin with.
    b->allConstantsTrimmed = trimConstants && kept == set.varyingTransformBindingCount;
    // One flag covers the whole set: a single rect transform, whether the root or a bound target,
    // switches the writes of the other targets to the change-detecting setters too.
    b->checkedWrites = root.IsDerivedFrom(kRectTransformClassID) ? 1 : 0;
    b->transformTargetCount = kept;
    b->transformTargets = AllocateZeroed<CurveTarget>(alloc, size_t(kept));
    int32_t positions = 0, rotations = 0, scales = 0;
    std::vector<int32_t> slots(size_t(kept), -1);
    for (uint64_t i = 0; i < kept; ++i)
    {
        const int32_t kind = set.transformBindings[i].kind;
        int32_t& counter = kind == kBindPosition ? positions : kind == kBindScale ? scales : rotations;
        // Slots are counted separately for position, scale and rotation, with Euler rotations
        // counted among the rotations. Bindings of position, rotation, position and scale get
        // slots 0, 0, 1 and 0. A binding without a transform uses up a slot as well.
        slots[i] = counter++;
        CurveTarget& t = b->transformTargets[i];
        t.kind = kind;
        t.object = const_cast<Transform*>(transforms[i]);
        if (!t.object)
            continue;
        b->transformChangeMask |= kind == kBindScale ? 0xB : 0x3;
        if (t.object->IsDerivedFrom(kRectTransformClassID))
            b->checkedWrites = 1;
        // Root slots are remembered because the root is written separately by WriteRootValues,
        // depending on root motion.
        if (t.object == &root)
            (kind == kBindPosition ? b->rootPositionSlot : kind == kBindScale ? b->rootScaleSlot : b->rootRotationSlot) = slots[i];
    }

    auto find = [](const GenericBinding& binding, void* context) -> Transform* {
        const HierarchyEntry* e = FindByPath(*static_cast<const std::vector<HierarchyEntry>*>(context), binding.path);
        return e ? e->transform : nullptr;
    };
    BindPropertyTargets(set, *b, alloc, find, const_cast<std::vector<HierarchyEntry>*>(&walk));

    const uint32_t setValues = set.clipSet && set.clipSet->values ? set.clipSet->values->m_Count : 0;
    // The layout shrinks by one value for a trimmed transform binding: 20 values with 8 transform
    // bindings of which 5 are kept gives 17.
    b->values = CreateBindingValues(set, uint32_t(setValues - set.transformBindingCount + kept), avatar, controller, alloc);
    for (uint64_t i = 0; i < kept; ++i)
    {
        const int32_t node = nodes[i];
        if (!transforms[i] || node < 0 || uint32_t(node) >= b->values->nodeCount)
            continue;
        // Records for the skeleton node which value slot holds its position, scale or rotation, so
        // a pose can be matched with the values without searching by path.
        korvath::SkeletonBinding& s = b->values->nodeSlots[node];
        const int32_t kind = set.transformBindings[i].kind;
        (kind == kBindPosition ? s.m_Position : kind == kBindScale ? s.m_Scale : s.m_Rotation) = slots[i];
    }

    // Defaults from the scene.
    korvath::ValueArray& d = *b->values->defaults;
    // Replaces the defaults with the transforms' present values, so an unanimated moment shows the
    // scene as it was when bound. Bindings without a transform keep the default that came with the
    // value layout.
    for (uint64_t i = 0; i < kept; ++i)
    {
        const Transform* t = transforms[i];
        const int32_t kind = set.transformBindings[i].kind;
        float4* slot = const_cast<float4*>(SlotValue(d, kind, slots[i]));
        if (!t || !slot)
            continue;
        *slot = kind == kBindPosition ? ToFloat4(t->GetLocalPosition(), 0.0f)
                : kind == kBindScale  ? ToFloat4(t->GetLocalScale(), 1.0f)
                                      : ToFloat4(t->GetLocalRotation());
    }
    ReadPropertyAndParameterDefaults(*b, controller);
    // Comes last because the property targets get their objects in BindPropertyTargets; watching
    // earlier would miss them.
    WatchTargets(*b, true);
    return b;
}

// Builds the bindings for a hierarchy whose bones exist mainly as skeleton nodes. It creates no
// transform targets: transform curves are tied to node slots, and scene objects are reached
// through the exposed transforms of the avatar binding. The scale flags are indexed like that
// binding's exposed array, so they are valid with that binding alone.
AnimatorBindings* CreateOptimizedAnimatorBindings(const MergedBindingSet& set, Transform& root,
                                                  const korvath::AvatarConstant* avatar,
                                                  const korvath::ControllerConstant* controller,
                                                  const AvatarBinding& avatarBinding, bool trimConstants, Allocator& alloc)
{
    const std::vector<HierarchyEntry> walk = WalkHierarchy(root, avatar, true);
    const korvath::Skeleton* skeleton = avatar ? avatar->m_AvatarSkeleton.Get() : nullptr;
    const uint64_t kept = trimConstants ? TrimConstantTransformBindings(set, {}, avatar, true) : set.transformBindingCount;

    AnimatorBindings* b = alloc.Construct<AnimatorBindings>();
    b->allConstantsTrimmed = trimConstants && kept == set.varyingTransformBindingCount;

    // Scale inheritance: nodes with a scale binding, and their non-human descendants.
    const uint32_t nodeCount = skeleton ? skeleton->m_Count : 0;
    std::vector<uint8_t> scaled(nodeCount, 0);
    // Goes over the full set and not just the kept bindings, so a scale curve that was trimmed as
    // constant still marks its node.
    for (uint64_t i = 0; i < set.transformBindingCount; ++i)
        if (set.transformBindings[i].kind == kBindScale)
        {
            const int32_t node = korvath::SkeletonFindNode(skeleton, set.transformBindings[i].path);
            if (node >= 0)
                scaled[size_t(node)] = 1;
        }
    // A single pass is enough provided that parents come before their children in the node order.
    // Say node 1 has a scale binding, 2 is its child, 3 is a human bone under 2 and 4 is a child
    // of 3: the flags become 1, 1, 0 and 0. A human bone loses its mark even if it has a scale
    // binding itself.
    for (uint32_t n = 1; n < nodeCount; ++n)
    {
        const bool humanBone = n < avatar->m_HumanSkeletonReverseIndexCount && avatar->m_HumanSkeletonReverseIndexArray[n] != -1;
        const int32_t parent = skeleton->m_Node[n].m_ParentId;
        if (humanBone)
            scaled[n] = 0;
        else if (parent >= 0 && uint32_t(parent) < nodeCount && scaled[size_t(parent)])
            scaled[n] = 1;
    }
    b->scaleInheritance = AllocateZeroed<uint8_t>(alloc, size_t(avatarBinding.exposedCount));
    for (uint64_t i = 0; i < avatarBinding.exposedCount; ++i)
    {
        const int32_t node = avatarBinding.exposed[i].skeletonNode;
        // The flag comes from the object's own node and not from its root bone. An object without
        // its own node gets 0.
        b->scaleInheritance[i] = node >= 0 && uint32_t(node) < nodeCount ? scaled[size_t(node)] : 0;
    }

    struct Context
    {
        const std::vector<HierarchyEntry>* walk;
        const korvath::Skeleton* skeleton;
        const korvath::AvatarConstant* avatar;
    } context{&walk, skeleton, avatar};
    auto find = [](const GenericBinding& binding, void* p) -> Transform* {
        const Context& c = *static_cast<Context*>(p);
        const int32_t node = FindNameIDPosition(c.avatar, binding.path);
        // This test must come before the search: transforms unknown to the avatar also carry node
        // -1, and an unresolved path would otherwise match the first of them.
        if (node < 0)
            return nullptr;
        for (const HierarchyEntry& e : *c.walk)
            if (e.node == node)
                return e.transform;
        return nullptr;
    };
    BindPropertyTargets(set, *b, alloc, find, &context);

    const uint32_t setValues = set.clipSet && set.clipSet->values ? set.clipSet->values->m_Count : 0;
    b->values = CreateBindingValues(set, uint32_t(setValues - set.transformBindingCount + kept), avatar, controller, alloc);
    int32_t positions = 0, rotations = 0, scales = 0;
    for (uint64_t i = 0; i < kept; ++i)
    {
        const int32_t kind = set.transformBindings[i].kind;
        int32_t& counter = kind == kBindPosition ? positions : kind == kBindScale ? scales : rotations;
        // The slot is taken before the node is looked up, so a path missing from the skeleton does
        // not shift the slots of the bindings after it.
        const int32_t slot = counter++;
        const int32_t node = korvath::SkeletonFindNode(skeleton, set.transformBindings[i].path);
        if (node < 0 || uint32_t(node) >= b->values->nodeCount)
            continue;
        korvath::SkeletonBinding& s = b->values->nodeSlots[node];
        (kind == kBindPosition ? s.m_Position : kind == kBindScale ? s.m_Scale : s.m_Rotation) = slot;
    }
    // Defaults of the skeleton slots from the avatar's pose.
    const korvath::SkeletonPose* pose = avatar ? avatar->m_AvatarSkeletonPose.Get() : nullptr;
    korvath::ValueArray& d = *b->values->defaults;
    // Slots that no node refers to keep the defaults from the value layout, and so do the slots of
    // nodes beyond the end of the pose. Without a pose nothing is changed.
    for (uint32_t n = 0; pose && n < b->values->nodeCount && n < pose->m_Count; ++n)
    {
        const korvath::SkeletonBinding& s = b->values->nodeSlots[n];
        if (s.m_Position >= 0 && uint32_t(s.m_Position) < d.m_PositionCount)
            d.m_PositionValues[s.m_Position] = pose->m_X[n].t;
        if (s.m_Rotation >= 0 && uint32_t(s.m_Rotation) < d.m_QuaternionCount)
            d.m_QuaternionValues[s.m_Rotation] = pose->m_X[n].q;
        if (s.m_Scale >= 0 && uint32_t(s.m_Scale) < d.m_ScaleCount)
            d.m_ScaleValues[s.m_Scale] = pose->m_X[n].s;
    }
    ReadPropertyAndParameterDefaults(*b, controller);
    WatchTargets(*b, true);
    return b;
}

// Unwatches first, while the target arrays still exist, since they are needed to find the
// registered objects. The values are released along with the targets; the scene objects are not
// touched.
void DestroyAnimatorBindings(AnimatorBindings* b, Allocator& alloc)
{
    if (!b)
        return;
    WatchTargets(*b, false);
    DestroyBindingValues(b->values, alloc);
    alloc.Destroy(b->transformTargets);
    alloc.Destroy(b->floatTargets);
    alloc.Destroy(b->objectReferenceTargets);
    alloc.Destroy(b->scaleInheritance);
    alloc.Destroy(b);
}

// [SECTION] Write-back
void WriteFloatValues(const AnimatorBindings& b, const korvath::ValueArray& values)
{
    WriteTargets(b.floatTargets, b.floatTargetCount, [&](const CurveTarget& t, uint64_t i) {
        return i < values.m_FloatCount && SetFloatValue(t, values.m_FloatValues[i]);
    });
}

// Works like WriteFloatValues, with the references taken from the integer values.
void WriteObjectReferenceValues(const AnimatorBindings& b, const korvath::ValueArray& values)
{
    WriteTargets(b.objectReferenceTargets, b.objectReferenceTargetCount, [&](const CurveTarget& t, uint64_t i) {
        return i < values.m_IntCount && SetObjectReferenceValue(t, values.m_IntValues[i]);
    });
}

void WriteTransformValues(const AnimatorBindings& b, const korvath::ValueArray& values, Transform& root)
{
    int32_t positions = 0, rotations = 0, scales = 0;
    for (uint64_t i = 0; i < b.transformTargetCount; ++i)
    {
        const CurveTarget& t = b.transformTargets[i];
        if (t.kind < kBindPosition || t.kind > kBindEulerRotation)
            continue;
        int32_t& counter = t.kind == kBindPosition ? positions : t.kind == kBindScale ? scales : rotations;
        const int32_t slot = counter++;
        // The root is left to WriteRootValues, which knows whether root motion controls its
        // position and rotation.
        if (!t.object || t.object == &root)
            continue;
        if (const float4* v = SlotValue(values, t.kind, slot))
            WriteTransform(*static_cast<Transform*>(t.object), t.kind, *v, b.checkedWrites != 0);
    }
}

// Tells whether WriteRootValues would have a slot to write. Position and rotation count only
// without root motion, scale in either case: with just a position slot the answer is false under
// root motion and true otherwise.
bool HasRootValues(const AnimatorBindings& b, bool applyRootMotion)
{
    if (applyRootMotion || (b.rootPositionSlot < 0 && b.rootRotationSlot < 0))
        return b.rootScaleSlot >= 0;
    return true;
}

void WriteRootValues(const AnimatorBindings& b, const korvath::ValueArray& values, Transform& root, bool applyRootMotion)
{
    const bool checkedWrites = b.checkedWrites != 0;
    // Under root motion the animated position and rotation of the root are not applied, as they
    // would overwrite the movement. The scale is written regardless.
    if (!applyRootMotion)
    {
        if (const float4* v = b.rootPositionSlot >= 0 ? SlotValue(values, kBindPosition, b.rootPositionSlot) : nullptr)
            WriteTransform(root, kBindPosition, *v, checkedWrites);
        if (const float4* v = b.rootRotationSlot >= 0 ? SlotValue(values, kBindRotation, b.rootRotationSlot) : nullptr)
            WriteTransform(root, kBindRotation, *v, checkedWrites);
    }
    if (const float4* v = b.rootScaleSlot >= 0 ? SlotValue(values, kBindScale, b.rootScaleSlot) : nullptr)
        WriteTransform(root, kBindScale, *v, checkedWrites);
    // Sends what is pending on the root even if no root value was written, so calling this after
    // the other transform writes lets their changes go out together.
    NotifyTransformChanges(root);
}

// Writes position and rotation but not scale. Nodes before firstNode are left out, so a caller can
// exclude the leading nodes. The changes are not announced here.
void WriteSkeletonPoseToTransforms(const AvatarBinding& b, const korvath::SkeletonPose& pose, uint32_t firstNode)
{
    for (uint64_t n = firstNode; n < b.nodeCount && n < pose.m_Count; ++n)
        if (Transform* t = b.nodeTransforms[n])
        {
            t->SetLocalPositionWithoutNotification(ToVector3(pose.m_X[n].t));
            t->SetLocalRotationWithoutNotification(ToNormalizedQuaternion(pose.m_X[n].q));
        }
}

void WriteExposedTransforms(const AvatarBinding& b, const uint8_t* scaleFlags, const korvath::SkeletonMatrixPose& global)
{
    // Node 0 is read right below, so an empty pose has to leave early.
    if (global.m_Count == 0)
        return;
    // Multiplying by the inverse of node 0 turns global matrices into ones relative to the
    // skeleton's root. Without rotation or scale, a root at x = 2 and a bone at x = 5 give the
    // object a local x of 3.
    const korvath::float4x4 rootInverse = korvath::MatrixInverse(global.m_X[0]);
    for (uint64_t i = 0; i < b.exposedCount; ++i)
    {
        const ExposedTransform& e = b.exposed[i];
        // A skinned object follows its root bone; otherwise both indices are the object's own node.
        if (!e.transform || e.rootBoneNode < 0 || uint32_t(e.rootBoneNode) >= global.m_Count)
            continue;
        const korvath::xform x = korvath::MatrixToXForm(korvath::MatrixMul(rootInverse, global.m_X[e.rootBoneNode]));
        e.transform->SetLocalPositionDeferred(ToVector3(x.t));
        e.transform->SetLocalRotationDeferred(ToNormalizedQuaternion(x.q));
        int changed = kPositionChanged | kRotationChanged;
        // The flags may be null, in which case no scale is written. Position and rotation are
        // flagged as changed in either case.
        if (scaleFlags && scaleFlags[i])
        {
            e.transform->SetLocalScaleDeferred(ToVector3(x.s));
            changed |= kScaleChanged;
        }
        e.transform->AddPendingChanges(changed);
    }
}

void NotifyTransformChanges(Transform& transform) { transform.SendPendingTransformChanges(); }

// Follows override controllers down to the first controller that is not an override. The result is
// null for null input, for a chain that ends without a controller, and for a ring: with A over B
// over A, the list holds A and B when A turns up again, and the loop ends.
RuntimeAnimatorController* GetBaseController(RuntimeAnimatorController* controller)
{
    constexpr int kOverrideControllerClassID = 221;
    dynamic_array<const RuntimeAnimatorController*> passed(kMemTempAlloc);
    while (controller != nullptr && controller->IsDerivedFrom(kOverrideControllerClassID))
    {
        // Overrides that name each other in a ring have no base.
        if (std::find(passed.begin(), passed.end(), controller) != passed.end())
            return nullptr;
        passed.push_back(controller);
        controller = controller->GetOverriddenController().Get();
    }
    return controller;
}
