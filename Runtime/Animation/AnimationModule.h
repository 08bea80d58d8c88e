// The animation module: class registrations, the interface other modules reach animation through
// (IAnimation), the search for the transform that best matches an avatar skeleton, and the
// skinning matrices of a skeleton pose.
#pragma once

#include <cstdint>

class Animator;
class IAnimationBinding;
namespace Vantix { struct RtClass; }
class Matrix4x4f;
struct JobFence;
class Transform;
class ThreadSharedObject;
namespace korvath { struct Skeleton; struct AvatarConstant; }

// Motion, AnimationClip, Avatar, RuntimeAnimatorController and AnimatorController (the built-in
// start-up list calls the per-file queue functions itself; this serves tools and tests).
void QueueAnimationClasses();

// What other engine modules may call without depending on animation. Exists exactly while the
// module is loaded; every caller checks GetIAnimation() for null.
class IAnimation
{
public:
    // Skeleton node per bone path hash of an animator's avatar: false at once when the animator
    // writes a transform hierarchy (skinning then reads the bone transforms), or when it has no
    // avatar constant (binding it first); false, and an error naming the avatar, at the first
    // bone that is not in the skeleton.
    virtual bool LookupBonesInAvatarSkeleton(Animator& animator, const uint32_t* boneHashes, int32_t count, int16_t* outNodes) = 0;
    // Forwards to the binding cache: curves of that class and custom kind resolve through binding.
    virtual void RegisterAnimationBinding(int classID, int customKind, IAnimationBinding* binding) = 0;
    // The fence a skinning job of this animator's pose must wait for.
    virtual JobFence* GetAnimatorEvaluationFence(Animator& animator) = 0;
    virtual ~IAnimation() = default;
};

// The lookup over an avatar constant; the name and instance id are the error's.
bool LookupBonesInSkeleton(const korvath::AvatarConstant* avatar, const char* avatarName, int32_t avatarInstanceID,
                           bool hasTransformHierarchy, const uint32_t* boneHashes, int32_t count, int16_t* outNodes);

// One skinned mesh's skinning matrices from an animator's pose; allocated by the renderer with
// label "TempJobAlloc", run on a worker after the animator's evaluation fence, and freed by the
// job. bindPoses may be null (one matrix per bone otherwise); a job that runs later than its
// caller holds a reference to the block the bind poses live in (bindPoseOwner, released by the
// job under "VertexData").
struct SkinningMatrixJobData
{
    Animator* animator;
    const uint16_t* bones;
    int32_t rootBone;
    const Matrix4x4f* bindPoses;
    bool raw;
    int32_t boneCount;
    Matrix4x4f* output;
    ThreadSharedObject* bindPoseOwner = nullptr;
};
void SkinningMatrixJob(void* data);
// The engine's skinning-matrix job entry: SkinningMatrixJob while the module is loaded, null
// before and after (renderers then schedule no skinning job).
typedef void (*SkinningMatrixJobFunction)(void* data);
SkinningMatrixJobFunction GetSkinningMatrixJobEntry();

IAnimation* GetIAnimation();
// The animation module's registration (the engine's generated module list calls it): installs the
// scripting hooks below.
void RegisterAnimationModule();
// Animation events, script-field bindings and state machine behaviour messages through the
// scripting bridge; main thread.
void InstallAnimationScriptingHooks();
void RemoveAnimationScriptingHooks();
// The custom binding of a script behaviour's enabled flag (class 114, custom kind 24), through
// the module interface; called once the interface and the binding cache exist.
void RegisterScriptBehaviourAnimationBindings();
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

// The managed classes the animation code hands to scripts (ZavelEngine.dll), looked up on first
// use, again each time the scripting classes are rebuilt, and dropped when they go away. A
// missing required class ("Unable to find type [%s]%s.%s") or optional one stays null. Main
// thread.
struct AnimationScriptingClasses
{
    Vantix::RtClass* animationEvent = nullptr;             // required
    Vantix::RtClass* animationState = nullptr;
    Vantix::RtClass* animator = nullptr;
    Vantix::RtClass* animatorClipInfo = nullptr;
    Vantix::RtClass* animatorStateInfo = nullptr;          // required
    Vantix::RtClass* animatorTransitionInfo = nullptr;     // required
    Vantix::RtClass* animatorControllerPlayable = nullptr; // ZavelEngine.Experimental.Director
    Vantix::RtClass* humanBone = nullptr;                  // required
    Vantix::RtClass* skeletonBone = nullptr;               // required
};
const AnimationScriptingClasses& GetAnimationScriptingClasses();
