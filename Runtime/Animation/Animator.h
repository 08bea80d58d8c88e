// Animator (class 95): the behaviour that animates a game object. It plays a controller asset on
// an avatar through a graph of animation playables whose root is its own controller playable,
// and writes the result into the transform hierarchy and the animated properties. It is a
// director player: while added to the manager it plays its controller playable's graph, whose
// play state is the graph's clock, and the director tells it when the graph's topology changed.
//
// Binding (main thread): Rebind -> BindAvatar (avatar records, transform bindings) ->
// BindAnimationSet (value bindings, graph context) -> BindController (controller playable,
// behaviours, graph memory). Any change message or deactivation releases everything; the next
// frame stage binds again (BindIfNeeded).
//
// Each frame (AnimatorStages.cpp): the graph stage evaluates every selected animator in one batch
// of jobs, then on the main thread fires events, behaviour messages and root motion; the output
// stage runs the IK passes and writes poses and values back.
#pragma once

#include <cstdint>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/UserLinkList.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Director/DirectorPlayer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/PPtr.h"

class Avatar;
class RuntimeAnimatorController;
struct AnimatorBindings;
struct AvatarBinding;
struct MergedBindingSet;
namespace korvath
{
struct AvatarConstant;
struct AvatarInput;
struct AvatarOutput;
struct AvatarMemory;
struct AvatarWorkspace;
struct SkeletonMatrixPose;
}

enum AnimatorCullingMode : int32_t
{
    kCullAlways = 0,
    kCullSkipWritesWhenInvisible = 1,
    kCullSkipAllWhenInvisible = 2,
};

enum AnimatorUpdateMode : int32_t
{
    kUpdateFrameTime = 0,
    kUpdateFixedTime = 1,
    kUpdateUnscaledFrameTime = 2,
};

// Whether a renderer is in the renderer scene and reports itself visible. Installed by the
// rendering services; without one no renderer counts as visible.
typedef bool (*AnimatorRendererVisibilityQuery)(Object& renderer);
void SetAnimatorRendererVisibilityQuery(AnimatorRendererVisibilityQuery query);
// Frees a renderer's block of animated material values, so that it draws without them. Installed
// by the rendering services; without one a deactivated animator leaves them standing.
typedef void (*AnimatorPropertyBlockRelease)(Object& renderer);
void SetAnimatorPropertyBlockRelease(AnimatorPropertyBlockRelease release);
AnimatorPropertyBlockRelease GetAnimatorPropertyBlockRelease();

class Animator : public DirectorPlayer
{
    ZAVEL_DECLARE_OBJECT_CLASS(Animator, DirectorPlayer, 95)
public:
    explicit Animator(MemLabelId label);
    ~Animator() override;

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override {}
    void SetDefaultValues() override;
    void Deactivate(int operation) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    // [SECTION] Director player
    // Registers the two frame stages with the director: the graph stage in phase 3 and the output
    // stage in phase 4 (once per frame), or in phases 0 and 1 (every fixed step) for fixed-time
    // animators. The director asks when the graph starts playing, so a new update mode takes
    // effect by playing the graph again.
    void CollectPhaseCallbacks(std::vector<std::pair<DirectorPhaseFunction, int>>& out) override;
    // The graph's topology changed: rebinds what the new graph needs and allocates its memory.
    void OnGraphChanged(const PlayableFrameInfo& info, Playable* root, int port) override;
    // Unscaled time for the unscaled update mode, else game time.
    int GetTimeUpdateMode() const override;
    // Fixed-time animators advance per fixed step (group 0), the others per frame (group 3).
    void ChooseUpdateGroup() override;

    static void InitializeClass();
    static void CleanupClass();
    // Engine list 1: every live animator drops its animation set and binds it again when next used.
    static void ClearAllAnimationSets();

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // [SECTION] Binding
    void Rebind();
    // The managed Rebind: forgets the graph root first, then binds and works out visibility.
    void RebindFromScript();
    void ReleaseBindings();
    // Rebinds when not ready; returns ready.
    bool BindIfNeeded();
    bool IsReady() const { return m_AvatarReady && m_Bindings != nullptr; }
    void AssignController(RuntimeAnimatorController* controller);
    RuntimeAnimatorController* GetController() const;
    void SetAvatar(Avatar* avatar);
    Avatar* GetAvatar() const;
    const korvath::AvatarConstant* GetAvatarConstant();
    bool IsHuman() const;
    void HandleTransformChanged(int mask);

    // [SECTION] Culling
    void UpdateVisibility();
    void SetVisible(bool visible);
    bool IsVisible() const { return m_Visible; }
    // The renderers whose visibility decides this animator's (the first renderer of every game
    // object of the hierarchy, parents first), listened to until the next UpdateVisibility.
    const dynamic_array<InstanceID>& GetVisibilityRenderers() const { return m_Renderers; }
    bool AnyRendererVisible() const;
    // The renderers whose material properties the bindings animate, each once, gathered by every
    // Rebind; their animated blocks are released when the animator is deactivated.
    const dynamic_array<InstanceID>& GetPropertyRenderers() const { return m_PropertyRenderers; }

    // [SECTION] Parameters (AnimatorParameterStatus bits)
    uint32_t SetFloat(uint32_t id, float value);
    uint32_t SetInteger(uint32_t id, int32_t value);
    uint32_t SetBool(uint32_t id, bool value);
    uint32_t SetFloatDamped(uint32_t id, float value, float dampTime, float deltaTime);
    uint32_t GetBool(uint32_t id, bool& out);
    uint32_t GetFloat(uint32_t id, float& out);
    uint32_t GetInteger(uint32_t id, int32_t& out);
    uint32_t SetTrigger(uint32_t id);
    uint32_t ResetTrigger(uint32_t id);
    // True when at least one behaviour method ran to completion.
    bool SendStateMachineMessages(uint32_t mask);

    // [SECTION] Settings
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed);
    int32_t GetCullingMode() const { return m_CullingMode; }
    void SetCullingMode(int32_t mode);
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    // A played graph moves to the clock of the new mode.
    void SetUpdateMode(int32_t mode);
    bool GetApplyRootMotion() const { return m_ApplyRootMotion; }
    void SetApplyRootMotion(bool apply) { m_ApplyRootMotion = apply; }
    bool GetHasTransformHierarchy() const { return m_HasTransformHierarchy; }
    void SetHasTransformHierarchy(bool value) { m_HasTransformHierarchy = value; }
    bool GetLinearVelocityBlending() const { return m_LinearVelocityBlending; }
    void SetLinearVelocityBlending(bool value) { m_LinearVelocityBlending = value; }

    // [SECTION] Frame
    // The managed Update(deltaTime): both stages at once for this animator, state machines
    // included, even while disabled. deltaTime 0 is legal.
    void Update(float deltaTime);
    using Behaviour::Update;
    const Vector3f& GetDeltaPosition() const { return m_DeltaPosition; }
    const Quaternionf& GetDeltaRotation() const { return m_DeltaRotation; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    const Vector3f& GetAngularVelocity() const { return m_AngularVelocity; }
    AnimatorControllerPlayable* GetControllerPlayable() const { return m_ControllerPlayable; }
    AnimationPlayable* GetGraphRoot() const { return m_GraphRoot; }
    const korvath::AvatarOutput* GetAvatarOutput() const { return m_AvatarOutput; }
    const AnimatorBindings* GetBindings() const { return m_Bindings; }
    JobFence& GetEvaluationFence() { return m_EvaluationFence; }
    bool HasFirstEvaluation() const;

private:
    friend struct AnimatorStageAccess;
    friend korvath::SkeletonMatrixPose* GetSkinningPose(Animator&, korvath::SkeletonMatrixPose*&);

    void BindAvatar(const korvath::AvatarConstant* constant);
    void BindAnimationSet();
    void BindController();
    void FillGraphContext();
    void ClearAnimationSet();
    void ReleaseControllerMemory();
    // Writes the bound properties and transforms back to their values at bind time.
    void RestoreDefaultValues();
    // Plays the controller playable's graph unless it already plays with the current clock.
    void PlayGraph();
    void ReleaseAvatar();
    void CollectControllers();
    Transform* EvaluationRoot();
    void CollectRenderers(Transform& transform);
    void ClearRendererList();
    void CollectPropertyRenderers();
    void ReleasePropertyBlocks();
    static void OnRendererEvent(void* userData, Object* sender, int kind);

    AnimationGraphContext m_GraphContext;
    // In the active list (main thread only): the destructor, which may run on the batch-delete
    // worker, touches the list only when this is still set.
    bool m_InActiveList = false;
    bool m_Visible = false;
    dynamic_array<InstanceID> m_Renderers;
    dynamic_array<InstanceID> m_PropertyRenderers;
    int32_t m_CullingMode = kCullAlways;
    int32_t m_UpdateMode = kUpdateFrameTime;
    PPtr<Avatar> m_Avatar;
    PPtr<RuntimeAnimatorController> m_Controller;
    korvath::memory::KorvathAllocator m_Allocator;

    // Avatar data set.
    korvath::AvatarConstant* m_AvatarConstant = nullptr;
    korvath::AvatarInput* m_AvatarInput = nullptr;
    korvath::AvatarOutput* m_AvatarOutput = nullptr;
    korvath::AvatarMemory* m_AvatarMemory = nullptr;
    korvath::AvatarWorkspace* m_AvatarWorkspace = nullptr;
    AvatarBinding* m_TransformBindings = nullptr;
    bool m_OwnsAvatarConstant = false;
    bool m_AvatarReady = false;

    // Animation set bindings.
    AnimatorBindings* m_Bindings = nullptr;
    const MergedBindingSet* m_AnimationSet = nullptr;
    MergedBindingSet* m_OwnedAnimationSet = nullptr; // built from the graph's clip list

    JobFence m_EvaluationFence;
    Vector3f m_DeltaPosition = Vector3f(0, 0, 0);
    Quaternionf m_DeltaRotation = Quaternionf(0, 0, 0, 1);
    Vector3f m_Velocity = Vector3f(0, 0, 0);
    Vector3f m_AngularVelocity = Vector3f(0, 0, 0);
    bool m_ApplyRootMotion = false;
    bool m_LinearVelocityBlending = false;
    float m_Speed = 1.0f;
    UserLinkList m_AvatarUser;
    UserLinkList m_UsedObjects;
    bool m_AllowConstantClipSamplingOptimization = true;
    bool m_HasTransformHierarchy = true;
    dynamic_array<ClipEventInfo> m_PendingEvents;
    dynamic_array<AnimatorControllerPlayable*> m_ControllerList;
    dynamic_array<AnimationClip*> m_ClipList;
    AnimatorControllerPlayable* m_ControllerPlayable = nullptr;
    AnimationPlayable* m_GraphRoot = nullptr;
    // The play state's update id the graph stage last prepared: the director advances the clock
    // at the start of the frame (or fixed step), and each step is prepared once.
    int32_t m_SeenGraphUpdate = 0;
};

template<class TransferFunction> void Animator::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Avatar, "m_Avatar");
    transfer.Transfer(m_Controller, "m_Controller");
    transfer.Transfer(m_CullingMode, "m_CullingMode");
    transfer.Transfer(m_UpdateMode, "m_UpdateMode");
    transfer.Transfer(m_ApplyRootMotion, "m_ApplyRootMotion", 0x800000);
    transfer.Transfer(m_LinearVelocityBlending, "m_LinearVelocityBlending", 0x800000);
    transfer.Align();
    transfer.Transfer(m_HasTransformHierarchy, "m_HasTransformHierarchy", 0x800000);
    transfer.Transfer(m_AllowConstantClipSamplingOptimization, "m_AllowConstantClipSamplingOptimization", 0x800000);
    transfer.Align();
    if constexpr (requires { transfer.StoredVersionAtMost(2); })
    {
        // Layout 2 and older had a physics flag instead of the update mode.
        if (transfer.StoredVersionAtMost(2))
        {
            bool animatePhysics = false;
            transfer.Transfer(animatePhysics, "m_AnimatePhysics");
            m_UpdateMode = animatePhysics ? kUpdateFixedTime : kUpdateFrameTime;
        }
    }
}

void QueueAnimatorClassRegistrations();

// The global pose of the avatar skeleton for skinning (any thread, after the evaluation fence):
// null when the animator writes a transform hierarchy; this frame's output pose when it is
// ready; else the default pose made global in `temporary`, which ReleaseSkinningPose frees.
korvath::SkeletonMatrixPose* GetSkinningPose(Animator& animator, korvath::SkeletonMatrixPose*& temporary);
void ReleaseSkinningPose(korvath::SkeletonMatrixPose* temporary);

// [SECTION] Time sources (main thread; the player installs them)
// The time manager's unscaled frame delta, for `Animator::Update` and the catch-up of an animator
// that comes into view (without it those use the delta they are given).
void SetAnimatorUnscaledDeltaSource(float (*source)());
// The time manager's frame delta, by which an animator that comes into view catches up (without
// it nothing catches up).
void SetAnimatorFrameDeltaSource(float (*source)());
// The animators added to the manager (enabled and active), in the order they were added.
const dynamic_array<Animator*>& GetActiveAnimators();
