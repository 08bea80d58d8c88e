// Animator bindings: the animated hierarchy matched by path hash against the avatar skeleton and
// the set bindings. The AvatarBinding holds the transforms the human pose is written to; the
// AnimatorBindings hold one CurveTarget per transform, float and object-reference binding, the
// default values read from the scene, and write evaluated values back. Main thread only.
//
// Two modes: with a transform hierarchy every node is a transform and transform curves are
// written one by one; the optimized hierarchy exposes only a few transforms under the root, and
// only float and object-reference curves get targets.
#pragma once

#include <cstdint>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"

struct ExposedTransform
{
    Transform* transform;
    int32_t skeletonNode;
    int32_t rootBoneNode;
};

struct AvatarBinding
{
    uint64_t nodeCount = 0;
    Transform** nodeTransforms = nullptr; // per avatar skeleton node, or null
    int32_t changeMask = 0;               // 3 when a node transform is bound
    int32_t rootObjectID = 0;
    uint64_t exposedCount = 0;
    ExposedTransform* exposed = nullptr;
    korvath::SkeletonPose* skeletonPose = nullptr; // local position and rotation of bound nodes
};

struct BindingValues
{
    korvath::ValueArrayConstant* constant = nullptr; // the set's constant trimmed to the kept values
    korvath::ValueArray* defaults = nullptr;
    uint32_t nodeCount = 0;
    korvath::SkeletonBinding* nodeSlots = nullptr; // per avatar skeleton node
    uint32_t layerCount = 0;
    uint8_t* layerDrivesRootMotionBone = nullptr;
    const korvath::AvatarConstant* avatar = nullptr;
    const korvath::ControllerConstant* controller = nullptr;
    const ClipSet* clipSet = nullptr;
};

struct AnimatorBindings
{
    uint64_t transformTargetCount = 0;
    CurveTarget* transformTargets = nullptr;
    uint64_t floatTargetCount = 0;
    CurveTarget* floatTargets = nullptr;
    uint64_t objectReferenceTargetCount = 0;
    CurveTarget* objectReferenceTargets = nullptr;
    uint8_t* scaleInheritance = nullptr; // optimized mode: per exposed transform
    int32_t transformChangeMask = 0;
    uint8_t checkedWrites = 0; // rect transforms: writes go through the change-detecting setters
    BindingValues* values = nullptr;
    uint8_t allConstantsTrimmed = 0;
    int32_t rootPositionSlot = -1;
    int32_t rootRotationSlot = -1;
    int32_t rootScaleSlot = -1;
};

AvatarBinding* CreateAvatarBinding(Transform& root, const korvath::AvatarConstant* avatar, korvath::memory::Allocator& alloc);
// The root-bone name hash of the mesh of a GameObject's skinned renderer, 0 without one. The
// renderer module (above this one) installs it; without it no root bone widens the exposed set.
typedef uint32_t (*SkinnedRootBoneHashQuery)(const GameObject& go);
void SetSkinnedRootBoneHashQuery(SkinnedRootBoneHashQuery query);

AvatarBinding* CreateOptimizedAvatarBinding(Transform& root, const korvath::AvatarConstant* avatar, korvath::memory::Allocator& alloc);
void DestroyAvatarBinding(AvatarBinding* binding, korvath::memory::Allocator& alloc);

// trimConstants drops trailing constant transform bindings that would not change the scene.
AnimatorBindings* CreateAnimatorBindings(const MergedBindingSet& set, Transform& root, const korvath::AvatarConstant* avatar,
                                         const korvath::ControllerConstant* controller, bool trimConstants,
                                         korvath::memory::Allocator& alloc);
AnimatorBindings* CreateOptimizedAnimatorBindings(const MergedBindingSet& set, Transform& root,
                                                  const korvath::AvatarConstant* avatar,
                                                  const korvath::ControllerConstant* controller,
                                                  const AvatarBinding& avatarBinding, bool trimConstants,
                                                  korvath::memory::Allocator& alloc);
void DestroyAnimatorBindings(AnimatorBindings* bindings, korvath::memory::Allocator& alloc);

void WriteFloatValues(const AnimatorBindings& bindings, const korvath::ValueArray& values);
void WriteObjectReferenceValues(const AnimatorBindings& bindings, const korvath::ValueArray& values);
// Every transform target except the root's.
void WriteTransformValues(const AnimatorBindings& bindings, const korvath::ValueArray& values, Transform& root);
bool HasRootValues(const AnimatorBindings& bindings, bool applyRootMotion);
void WriteRootValues(const AnimatorBindings& bindings, const korvath::ValueArray& values, Transform& root, bool applyRootMotion);
void WriteSkeletonPoseToTransforms(const AvatarBinding& binding, const korvath::SkeletonPose& pose, uint32_t firstNode);
// Optimized mode: each exposed transform takes its node's global pose relative to node 0; scale
// only where scaleFlags (per exposed transform, may be null) asks for it.
void WriteExposedTransforms(const AvatarBinding& binding, const uint8_t* scaleFlags, const korvath::SkeletonMatrixPose& global);
void NotifyTransformChanges(Transform& transform);

class RuntimeAnimatorController;
// The controller an override controller (a class deriving from 221) finally stands for: its base
// reference is followed through further override controllers; a controller that is none is its
// own base, an empty reference gives null, and so does a chain that comes back on itself.
RuntimeAnimatorController* GetBaseController(RuntimeAnimatorController* controller);
