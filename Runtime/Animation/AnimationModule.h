// The animation module: class registrations, the interface other modules reach animation through
// (IAnimation), the search for the transform that best matches an avatar skeleton, and the
// skinning matrices of a skeleton pose.
#pragma once

#include <cstdint>

class IAnimationBinding;
class Matrix4x4f;
class Transform;
namespace korvath { struct Skeleton; struct AvatarConstant; }

// Motion, AnimationClip, Avatar, RuntimeAnimatorController and AnimatorController (the built-in
// start-up list calls the per-file queue functions itself; this serves tools and tests).
void QueueAnimationClasses();

// What other engine modules may call without depending on animation. Exists exactly while the
// module is loaded; every caller checks GetIAnimation() for null.
class IAnimation
{
public:
    virtual ~IAnimation() = default;
    // Skeleton node per bone path hash; false (and an error naming the avatar) at the first bone
    // that is not in the skeleton, or at once for a hierarchy that has transforms.
    virtual bool LookupBonesInAvatarSkeleton(const korvath::AvatarConstant* avatar, const char* avatarName, int32_t avatarInstanceID,
                                             bool hasTransformHierarchy, const uint32_t* boneHashes, int32_t count,
                                             int16_t* outNodes) = 0;
    // Forwards to the binding cache: curves of that class and custom kind resolve through binding.
    virtual void RegisterAnimationBinding(int classID, int customKind, IAnimationBinding* binding) = 0;
};

IAnimation* GetIAnimation();
// Main thread, at module start-up and shutdown.
void CreateAnimationModule();
void DestroyAnimationModule();

// The transform at or below start that matches the skeleton best (node path hashes with a
// hierarchy, node name ids of direct children without one), or null when nothing matches.
Transform* FindAvatarRoot(const korvath::Skeleton& skeleton, const uint32_t* skeletonNameIDs, uint32_t nameIDCount,
                          Transform& start, bool hasTransformHierarchy);

// Skinning matrices from a global pose (one matrix per skeleton node): relative to the root
// bone's frame without its scale (raw: the pose matrices themselves), times the bind poses when
// given. A null pose is reported and gives identity matrices.
void ComputeSkinningMatrices(const Matrix4x4f* pose, uint32_t poseCount, const uint16_t* bones, int32_t boneCount,
                             int32_t rootBone, const Matrix4x4f* bindPoses, bool raw, Matrix4x4f* out);
