/*
 * Runs an animator's life: it binds the avatar, the clip set and the controller into working
 * buffers, plays the resulting graph through the director, follows renderer visibility for culling
 * and passes parameters on to the controllers in the graph. Rebind is the centre: it releases
 * everything, then binds avatar, animation set and controller in that order, since each step reads
 * what the one before produced. Changes to controllers, motions or avatars arrive as messages that
 * just release the bindings; BindIfNeeded or a graph change builds them again. Avatar buffers and
 * clip sets may be owned or borrowed, and the release methods free the owned ones.
 */
#include "Runtime/Animation/Animator.h"

#include <cmath>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/AnimatorBindings.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/AnimatorControllerPlayable.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ControllerMemory.h"
#include "Runtime/Animation/Korvath/KorvathRenames.h"
#include "Runtime/Animation/Korvath/MotionOutput.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"

ZAVEL_IMPLEMENT_CLASS(Animator)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Animator)

using namespace korvath;

namespace
{
// The animators added to the manager, main thread only.
dynamic_array<Animator*>& ActiveList()
{
    // Allocated once and not deleted, so the list remains usable while other static objects are
    // being destroyed.
    static dynamic_array<Animator*>* s_List = new dynamic_array<Animator*>(kMemAnimation);
    return *s_List;
}
}

// Hands out the live list, not a copy: adding or removing an animator during a walk changes it
// underneath the caller.
const dynamic_array<Animator*>& GetActiveAnimators() { return ActiveList(); }

Animator::Animator(MemLabelId label)
    : DirectorPlayer(label), m_Renderers(kMemDynamicArray), m_PropertyRenderers(kMemDynamicArray), m_Allocator(kMemAnimation),
      m_AvatarUser(this), m_UsedObjects(this), m_PendingEvents(kMemTempJobAlloc), m_ControllerList(kMemAnimation), m_ClipList(kMemDynamicArray)
{
}

Animator::~Animator()
{
    // Unregistering (CleanupBeforeDelete, on the main thread) has left the list already: a
    // destructor on the batch-delete worker must not scan what the main thread changes.
    if (m_InActiveList)
        RemoveFromManager();
    // Normally emptied by CleanupBeforeDelete; a renderer must not keep calling a freed animator.
    if (!m_Renderers.empty())
        ClearRendererList();
}

void Animator::SetDefaultValues()
{
    m_CullingMode = kCullAlways;
    m_ApplyRootMotion = false;
    m_UpdateMode = kUpdateFrameTime;
    m_HasTransformHierarchy = true;
}

// The order matters. Bindings are released while the graph still exists, because ReleaseBindings
// calls into it; then the director stops, and only then is the graph destroyed.
void Animator::CleanupBeforeDelete()
{
    ClearRendererList();
    m_AvatarUser.Clear();
    m_UsedObjects.Clear();
    ReleaseBindings();
    // The director lets go of the graph before it is freed.
    Stop();
    if (m_ControllerPlayable)
    {
        ReleaseGraph(m_ControllerPlayable);
        m_ControllerPlayable->DestroyGraph(m_Allocator);
        m_ControllerPlayable = nullptr;
    }
    // The root often is the playable just destroyed, so it must not survive it.
    m_GraphRoot = nullptr;
    RemoveFromManager();
    Super::CleanupBeforeDelete();
}

void Animator::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Without a graph root, BindAnimationSet takes the clips from the controller instead of from
    // an earlier graph. BindController sets the root again when there is a controller.
    m_GraphRoot = nullptr;
    Rebind();
    UpdateVisibility();
}

void Animator::Deactivate(int operation)
{
    Super::Deactivate(operation);
    // The ids in the property renderer list outlive a Rebind and are used up here, when the
    // animator goes inactive.
    ReleasePropertyBlocks();
    ReleaseBindings();
    ClearRendererList();
}

void Animator::AddToManager()
{
    Super::AddToManager();
    // A repeated call stops here, so an animator appears in the list once.
    if (m_InActiveList)
        return;
    dynamic_array<Animator*>& list = ActiveList();
    list.push_back(this);
    m_InActiveList = true;
    m_AddedToManager = 1;
    // BindController does not start the graph of an animator outside the manager; this is where
    // such a graph gets played.
    if (m_ControllerPlayable)
        PlayGraph();
    if (m_GraphRoot)
        AllocateGraphMemory(m_GraphRoot, m_GraphContext);
}

void Animator::RemoveFromManager()
{
    Super::RemoveFromManager();
    m_AddedToManager = 0;
    Stop();
    // The destructor and CleanupBeforeDelete can both lead here, and the flag makes the second
    // removal harmless to the list.
    if (!m_InActiveList)
        return;
    m_InActiveList = false;
    dynamic_array<Animator*>& list = ActiveList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this)
        {
            // Shifts the later entries down so that the rest keep their order: removing A from A,
            // B, C leaves B, C.
            for (size_t j = i + 1; j < list.size(); ++j)
                list[j - 1] = list[j];
            list.pop_back();
            break;
        }
}

// [SECTION] Director player
int Animator::GetTimeUpdateMode() const { return m_UpdateMode == kUpdateUnscaledFrameTime ? kDirectorTimeUnscaled : kDirectorTimeGameAlt; }

void Animator::ChooseUpdateGroup()
{
    // A started state sits in its group's lists: it changes group only by being played again.
    DirectorPlayState* state = GetPlayState();
    // Fixed time uses group 0, the other modes group 3. PlayGraph computes the same choice for its
    // comparison; if the two differed, it would replay the graph on each call.
    if (state && !state->started)
        state->updateGroup = m_UpdateMode == kUpdateFixedTime ? 0 : 3;
}

void Animator::PlayGraph()
{
    if (!m_ControllerPlayable)
        return;
    // Playing the same graph again would restart its clock, and re-register the state while the
    // director may be walking its lists (a topology change rebinds from inside that walk).
    const DirectorPlayState* state = GetPlayState();
    const int group = m_UpdateMode == kUpdateFixedTime ? 0 : 3;
    // Skips the play only if root, time mode and group all match and this is the state's single
    // player. Going from frame time to fixed time changes the group from 3 to 0, so that does play
    // again.
    if (state && state->started && state->GetPlayerCount() == 1 && state->GetRoot(0) == m_ControllerPlayable &&
        state->GetTimeUpdateMode() == GetTimeUpdateMode() && state->updateGroup == group)
        return;
    Play(m_ControllerPlayable, nullptr);
    m_SeenGraphUpdate = 0;
}

void Animator::SetUpdateMode(int32_t mode)
{
    m_UpdateMode = mode;
    // A started state keeps its old group and clock until it is played again, so storing the mode
    // alone would not be enough. Without a play state the mode is picked up at the first play.
    if (m_AddedToManager && GetPlayState())
        PlayGraph();
}

void Animator::OnGraphChanged(const PlayableFrameInfo&, Playable*, int)
{
    // ReleaseControllerMemory takes the controller off the playable. Until BindController puts one
    // back, there is nothing here to rebuild.
    if ((m_ControllerPlayable && !m_ControllerPlayable->GetController()) || !m_GraphRoot)
        return;
    if (m_GraphRoot->NeedsRebind())
    {
        // Defaults are written while the old bindings still exist, since they are what leads to
        // the animated properties. The avatar buffers stay; just the set and the controller part
        // are rebuilt.
        RestoreDefaultValues();
        ClearAnimationSet();
        ReleaseControllerMemory();
        BindAnimationSet();
        BindController();
    }
    else if (!IsReady())
    {
        // Buffers are missing altogether, so the full Rebind runs, including the avatar.
        RestoreDefaultValues();
        Rebind();
    }
    // Checked again because the rebinding above may change the root.
    if (m_GraphRoot)
        AllocateGraphMemory(m_GraphRoot, m_GraphContext);
}

// Needs both the bindings and the avatar output, so callers run it before releasing either. It
// first writes the last evaluated values and, for a human skeleton, the pose; then it writes the
// defaults over them.
void Animator::RestoreDefaultValues()
{
    if (!m_Bindings || !m_Bindings->values || !m_AvatarOutput)
        return;
    if (m_AvatarOutput->values)
    {
        WriteFloatValues(*m_Bindings, *m_AvatarOutput->values);
        WriteObjectReferenceValues(*m_Bindings, *m_AvatarOutput->values);
    }
    const Skeleton* human = m_AvatarConstant && !m_AvatarConstant->m_Human.IsNull() ? m_AvatarConstant->m_Human->m_Skeleton.Get() : nullptr;
    if (human && human->m_Count > 0 && m_TransformBindings && m_AvatarOutput->skeletonPose)
        WriteSkeletonPoseToTransforms(*m_TransformBindings, *m_AvatarOutput->skeletonPose, 0);
    // Written last, so floats and object references end up at their defaults, whatever was written
    // above.
    const ValueArray& defaults = *m_Bindings->values->defaults;
    WriteFloatValues(*m_Bindings, defaults);
    WriteObjectReferenceValues(*m_Bindings, defaults);
    if (Transform* root = GetGameObject().GetTransformPtr())
    {
        WriteTransformValues(*m_Bindings, defaults, *root);
        // Reports the transform changes after the defaults have been written.
        NotifyTransformChanges(*root);
    }
}

// [SECTION] Binding
RuntimeAnimatorController* Animator::GetController() const { return m_Controller.Get(); }
Avatar* Animator::GetAvatar() const { return m_Avatar.Get(); }

bool Animator::IsHuman() const
{
    const Avatar* avatar = m_Avatar.Get();
    return avatar && avatar->IsHuman();
}

bool Animator::HasFirstEvaluation() const { return m_AvatarMemory && m_AvatarMemory->m_FirstEval; }

// Looks for the transform that matches the avatar's skeleton, and falls back to the animator's own
// transform when there is no skeleton or no match. It reads m_AvatarConstant, so that must be set
// first. Null is returned only when the animator has no game object or transform.
Transform* Animator::EvaluationRoot()
{
    GameObject* go = GetGameObjectPtr();
    Transform* own = go ? go->GetTransformPtr() : nullptr;
    if (!own || !m_AvatarConstant)
        return own;
    const Skeleton* skeleton = m_AvatarConstant->m_AvatarSkeleton.Get();
    if (!skeleton || skeleton->m_Count == 0)
        return own;
    Transform* found = FindAvatarRoot(*skeleton, m_AvatarConstant->m_SkeletonNameIDArray.Get(), m_AvatarConstant->m_SkeletonNameIDCount,
                                      *own, m_HasTransformHierarchy);
    return found ? found : own;
}

void Animator::ReleaseAvatar()
{
    // The constant is freed only if BindAvatar built it for an animator without an avatar;
    // otherwise it belongs to the Avatar object.
    if (m_OwnsAvatarConstant)
        DestroyAvatarConstant(m_AvatarConstant, m_Allocator);
    m_OwnsAvatarConstant = false;
    DestroyAvatarInput(m_AvatarInput, m_Allocator);
    DestroyAvatarOutput(m_AvatarOutput, m_Allocator);
    DestroyAvatarMemory(m_AvatarMemory, m_Allocator);
    DestroyAvatarWorkspace(m_AvatarWorkspace, m_Allocator);
    DestroyAvatarBinding(m_TransformBindings, m_Allocator);
    m_AvatarConstant = nullptr;
    m_AvatarInput = nullptr;
    m_AvatarOutput = nullptr;
    m_AvatarMemory = nullptr;
    m_AvatarWorkspace = nullptr;
    m_TransformBindings = nullptr;
    // BindAnimationSet stops at this flag, so nothing is bound against the freed buffers.
    m_AvatarReady = false;
}

// m_AnimationSet may point at the controller's shared set or at m_OwnedAnimationSet, and just the
// owned one is destroyed. The bindings go first because they were built from the set.
void Animator::ClearAnimationSet()
{
    m_ClipList.clear();
    DestroyAnimatorBindings(m_Bindings, m_Allocator);
    DestroyMergedBindingSet(m_OwnedAnimationSet, m_Allocator);
    m_Bindings = nullptr;
    m_OwnedAnimationSet = nullptr;
    m_AnimationSet = nullptr;
}

void Animator::ReleaseControllerMemory()
{
    if (m_ControllerPlayable)
    {
        // The playable itself is kept and loses only its memory and controller; the next
        // BindController reuses it.
        m_ControllerPlayable->Release();
        m_ControllerPlayable->SetController(nullptr);
    }
    if (m_GraphRoot)
        m_GraphRoot->ReleaseMemory();
    // An empty list is the signal for CollectControllers to gather the nodes afresh.
    m_ControllerList.clear();
}

void Animator::ReleaseBindings()
{
    // Sent before the release, so listeners run while the bindings still exist.
    Object::InvokeEvent(this, 3);
    // Waits for evaluation to finish before the buffers are freed.
    CompleteJobFence(m_EvaluationFence);
    ReleaseAvatar();
    ClearAnimationSet();
    if (m_GraphRoot)
        m_GraphRoot->DestroyBehaviours();
    ReleaseControllerMemory();
    // An animator still in the manager keeps its play state, which lets PlayGraph recognise the
    // same graph after a rebind and leave its clock running.
    if (!m_AddedToManager)
        Stop();
    m_UsedObjects.Clear();
    m_AvatarUser.Clear();
    m_PendingEvents.clear();
}

void Animator::Rebind()
{
    GameObject* go = GetGameObjectPtr();
    // An inactive object returns before the release, so its present state is left as it is.
    if (!go || !go->IsActiveInHierarchy())
        return;
    ReleaseBindings();
    const AvatarConstant* constant = nullptr;
    if (Avatar* avatar = m_Avatar.Get())
    {
        constant = avatar->GetConstant();
        m_AvatarUser.AddLink(avatar->GetUserList());
    }
    // BindAvatar sets m_AvatarReady, which BindAnimationSet requires; that creates m_Bindings,
    // which BindController and CollectPropertyRenderers read. A null constant is allowed and makes
    // BindAvatar build its own.
    BindAvatar(constant);
    BindAnimationSet();
    BindController();
    CollectPropertyRenderers();
}

namespace
{
AnimatorPropertyBlockRelease s_ReleasePropertyBlock = nullptr;
// The renderer's material-property binding kind (the renderer module registers it).
constexpr int32_t kRendererMaterialPropertyKind = 22;
}

void SetAnimatorPropertyBlockRelease(AnimatorPropertyBlockRelease release) { s_ReleasePropertyBlock = release; }
AnimatorPropertyBlockRelease GetAnimatorPropertyBlockRelease() { return s_ReleasePropertyBlock; }

void Animator::CollectPropertyRenderers()
{
    if (!m_Bindings)
        return;
    const Object* previous = nullptr;
    auto collect = [&](const CurveTarget* targets, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i)
        {
            const CurveTarget& t = targets[i];
            // Comparing with the previous object cheaply skips a run of targets on one renderer.
            // The search below catches renderers that turn up again later, or in the second target
            // list.
            if (t.kind != kRendererMaterialPropertyKind || !t.object || t.object == previous)
                continue;
            previous = t.object;
            // Each renderer once: the list lives until deactivation and every Rebind adds to it.
            const InstanceID id = t.object->GetInstanceID();
            bool listed = false;
            for (InstanceID known : m_PropertyRenderers)
                listed = listed || known == id;
            if (!listed)
                m_PropertyRenderers.push_back(id);
        }
    };
    collect(m_Bindings->floatTargets, m_Bindings->floatTargetCount);
    collect(m_Bindings->objectReferenceTargets, m_Bindings->objectReferenceTargetCount);
}

void Animator::ReleasePropertyBlocks()
{
    // Renderers are held by id, so one destroyed in the meantime is simply not found. The list is
    // emptied even when no release function is registered.
    if (s_ReleasePropertyBlock)
        for (InstanceID id : m_PropertyRenderers)
            if (Object* r = Object::FindLiveObjectLocked(id))
                s_ReleasePropertyBlock(*r);
    m_PropertyRenderers.clear();
}

void Animator::RebindFromScript()
{
    m_GraphRoot = nullptr;
    Rebind();
    UpdateVisibility();
}

// Tries to bind and then reports whether it worked; an inactive animator still gives false. Speed
// is copied on each call, so a value set while no controller input existed still takes effect.
bool Animator::BindIfNeeded()
{
    if (!IsReady())
        Rebind();
    if (m_ControllerPlayable && m_ControllerPlayable->GetControllerInput())
        m_ControllerPlayable->GetControllerInput()->m_Speed = m_Speed;
    return IsReady();
}

void Animator::BindAvatar(const AvatarConstant* constant)
{
    if (!constant)
    {
        // Without an avatar the animator builds its own constant and must free it, hence the flag.
        // A constant taken from an avatar leaves the flag false, as ReleaseAvatar set it.
        m_OwnsAvatarConstant = true;
        m_AvatarConstant = CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1, xform(), m_Allocator);
    }
    else
        m_AvatarConstant = const_cast<AvatarConstant*>(constant);
    // Memory, input, workspace and output are all created from the constant, so another avatar
    // means creating all four again.
    m_AvatarMemory = CreateAvatarMemory(m_AvatarConstant, m_Allocator);
    m_AvatarInput = CreateAvatarInput(m_AvatarConstant, m_Allocator);
    m_AvatarWorkspace = CreateAvatarWorkspace(m_AvatarConstant, m_Allocator);
    m_AvatarOutput = CreateAvatarOutput(m_AvatarConstant, m_HasTransformHierarchy, m_ApplyRootMotion, m_Allocator);
    // Has to come after m_AvatarConstant is set, because the search uses its skeleton.
    Transform* root = EvaluationRoot();
    if (root)
        m_TransformBindings = m_HasTransformHierarchy ? CreateAvatarBinding(*root, m_AvatarConstant, m_Allocator)
                                                      : CreateOptimizedAvatarBinding(*root, m_AvatarConstant, m_Allocator);
    // Starts the avatar transform from the animator's own world transform, not from the evaluation
    // root. HandleTransformChanged keeps the same fields current afterwards.
    if (Transform* own = GetGameObject().GetTransformPtr(); own && m_AvatarMemory)
    {
        const Vector3f p = own->GetPosition(), s = own->GetWorldScaleLossy();
        const Quaternionf q = own->GetRotation();
        m_AvatarMemory->m_AvatarX.t = math::float4(p.x, p.y, p.z, 0);
        m_AvatarMemory->m_AvatarX.q = math::float4(q.x, q.y, q.z, q.w);
        m_AvatarMemory->m_AvatarX.s = math::float4(s.x, s.y, s.z, 1);
    }
    // Transform bindings are not part of this test: an animator can be ready without them.
    m_AvatarReady = m_AvatarConstant && m_AvatarMemory && m_AvatarInput && m_AvatarWorkspace && m_AvatarOutput;
}

void Animator::BindAnimationSet()
{
    m_ClipList.clear();
    RuntimeAnimatorController* controller = m_Controller.Get();
    const ControllerConstant* controllerConstant = nullptr;
    // A graph other than the controller's own playable supplies its clips itself; otherwise they
    // come from the controller.
    if (m_GraphRoot && m_GraphRoot != m_ControllerPlayable)
        m_GraphRoot->CollectClips(m_ClipList);
    else if (controller)
        for (const PPtr<AnimationClip>& reference : controller->GetAnimationClips())
            m_ClipList.push_back(reference.Get());
    if (controller)
    {
        // This set belongs to the controller and is only borrowed. In the branch without a
        // controller the set is built here, and the animator owns it.
        m_AnimationSet = controller->GetAnimationSet();
        controllerConstant = controller->GetAsset();
        m_UsedObjects.AddLink(controller->GetUserList());
    }
    else if (m_GraphRoot)
    {
        m_OwnedAnimationSet = CreateClipListSetBindings(m_ClipList.data(), uint32_t(m_ClipList.size()), m_Allocator);
        m_AnimationSet = m_OwnedAnimationSet;
        m_GraphRoot->CollectObjectUsers(m_UsedObjects);
        // The clip list may hold null for a reference that did not resolve.
        for (AnimationClip* clip : m_ClipList)
            if (clip)
                clip->AddMotionUser(m_UsedObjects);
    }
    else
        return;
    // Past this point the avatar output is used without a check, which m_AvatarReady guarantees to
    // exist.
    if (!m_AnimationSet || !m_AvatarReady)
        return;
    Transform* root = EvaluationRoot();
    if (!root)
        return;
    DestroyAnimatorBindings(m_Bindings, m_Allocator);
    // The optimised form needs the transform bindings from BindAvatar; if these are missing, the
    // hierarchy form is used instead.
    m_Bindings = m_HasTransformHierarchy || !m_TransformBindings
                     ? CreateAnimatorBindings(*m_AnimationSet, *root, m_AvatarConstant, controllerConstant,
                                              m_AllowConstantClipSamplingOptimization, m_Allocator)
                     : CreateOptimizedAnimatorBindings(*m_AnimationSet, *root, m_AvatarConstant, controllerConstant, *m_TransformBindings,
                                                       m_AllowConstantClipSamplingOptimization, m_Allocator);
    if (!m_Bindings || !m_Bindings->values)
        return;
    const bool rootCurves = m_AnimationSet->clipSet && m_AnimationSet->clipSet->hasRootCurves;
    // A set bound again after a topology change may no longer carry root motion.
    m_Allocator.Destroy(m_AvatarOutput->motionOutput);
    m_AvatarOutput->motionOutput = nullptr;
    // One reason is enough for a motion output: a human avatar, a root motion bone or root curves
    // in the clips. Without one it stays null.
    if (!m_AvatarConstant->m_Human.IsNull() || m_AvatarConstant->m_RootMotionBoneIndex != -1 || rootCurves)
    {
        m_AvatarOutput->motionOutput = m_Allocator.Construct<MotionOutput>();
        if (m_AvatarOutput->motionOutput)
            ResetMotionOutput(*m_AvatarOutput->motionOutput);
    }
    // The old arrays follow the old value layout, so both are replaced. Values start as a copy of
    // the defaults, which gives a property that nothing writes its default.
    DestroyValueArray(m_AvatarOutput->values, m_Allocator);
    DestroyValueArrayMask(m_AvatarOutput->valueMask, m_Allocator);
    m_AvatarOutput->values = CreateValueArray(m_Bindings->values->constant, m_Allocator);
    m_AvatarOutput->valueMask = CreateValueArrayMask(m_Bindings->values->constant, m_Allocator);
    ValueArrayCopy(m_Bindings->values->defaults, m_AvatarOutput->values);
    FillGraphContext();
}

void Animator::BindController()
{
    RuntimeAnimatorController* controller = m_Controller.Get();
    if (controller)
    {
        // Created on the first bind and kept over later ones, until CleanupBeforeDelete destroys
        // the graph.
        if (!m_ControllerPlayable)
            m_ControllerPlayable = CreatePlayable<AnimatorControllerPlayable>(m_Allocator);
        if (m_ControllerPlayable)
        {
            m_ControllerPlayable->SetController(controller);
            m_GraphRoot = m_ControllerPlayable;
            m_GraphRoot->CreateBehaviours(this);
            // Outside the manager the graph waits; AddToManager plays it.
            if (m_AddedToManager)
                PlayGraph();
            if (AnimationLayerMixerPlayable* layers = m_ControllerPlayable->GetLayerMixer(); layers && m_Bindings && m_Bindings->values)
            {
                const ClipSet* clipSet = m_AnimationSet ? m_AnimationSet->clipSet : nullptr;
                for (uint32_t i = 0; i < layers->GetInputCount(); ++i)
                    if (AnimationLayerSettings* s = layers->GetLayerSettings(i))
                    {
                        // A layer beyond the bindings' layer count, or bindings without this
                        // table, gives false.
                        s->blendMotion = i < m_Bindings->values->layerCount && m_Bindings->values->layerDrivesRootMotionBone &&
                                         m_Bindings->values->layerDrivesRootMotionBone[i];
                        // Borrowed from the clip set, so it must be assigned again whenever the
                        // set is replaced. A layer outside the set's range gets no mask.
                        s->valueMask = clipSet && i < clipSet->layerCount && clipSet->layerMasks ? clipSet->layerMasks[i] : nullptr;
                    }
            }
        }
    }
    else if (m_GraphRoot)
        m_GraphRoot->CreateBehaviours(this);
    // BindAnimationSet can return before it fills the context, so it is filled here as well, ahead
    // of AllocateGraphMemory, which takes it as input.
    FillGraphContext();
    if (m_GraphRoot)
    {
        AllocateGraphMemory(m_GraphRoot, m_GraphContext);
        CollectControllers();
    }
}

void Animator::CollectControllers()
{
    // The list is a cache: it is gathered once and reused until ReleaseControllerMemory empties
    // it.
    if (m_ControllerList.empty() && m_GraphRoot)
        m_GraphRoot->CollectControllers(m_ControllerList);
}

// The context owns nothing. It holds pointers into the bindings, the clip set and the avatar
// constant, so it has to be refilled after these are rebuilt.
void Animator::FillGraphContext()
{
    AnimationGraphContext& c = m_GraphContext;
    // Without bindings the pointers are cleared, so the graph cannot reach arrays that were freed.
    if (!m_Bindings || !m_Bindings->values)
    {
        c.valueLayout = nullptr;
        c.defaultValues = nullptr;
        c.nodeValueIndices = nullptr;
        c.avatar = nullptr;
        c.clipEntries = nullptr;
        c.clipEntryCount = 0;
        return;
    }
    const ClipSet* clipSet = m_AnimationSet ? m_AnimationSet->clipSet : nullptr;
    c.valueLayout = m_Bindings->values->constant;
    c.defaultValues = m_Bindings->values->defaults;
    c.nodeValueIndices = m_Bindings->values->nodeSlots;
    c.avatar = m_AvatarConstant;
    c.clipEntries = clipSet ? clipSet->clips : nullptr;
    c.clipEntryCount = clipSet ? clipSet->clipCount : 0u;
    c.gravityWeightIndex = clipSet ? clipSet->gravityWeightIndex : -1;
    c.integerTableStride = clipSet ? int32_t(clipSet->objectReferenceMappingStride) : 4;
    c.entriesCarryCurveCounts = false;
    const bool human = IsHuman();
    // Human avatars are left out here even when the clips have root curves; they ask for the human
    // pose instead.
    c.motionOutputWanted = !human && ((m_AvatarConstant && m_AvatarConstant->m_RootMotionBoneIndex != -1) || (clipSet && clipSet->hasRootCurves));
    c.humanPoseWanted = human;
    c.withoutSecondPose = m_AvatarInput && m_AvatarInput->withoutSecondPose;
}

void Animator::AssignController(RuntimeAnimatorController* controller)
{
    const InstanceID id = controller ? controller->GetInstanceID() : 0;
    // Assigning the current controller again changes nothing, so its state is kept. Null counts as
    // id 0.
    if (id == m_Controller.GetInstanceID())
        return;
    m_Controller.SetInstanceID(id);
    m_GraphRoot = nullptr;
    Rebind();
    UpdateVisibility();
}

void Animator::SetAvatar(Avatar* avatar)
{
    m_Avatar = PPtr<Avatar>(avatar);
    Rebind();
}

const AvatarConstant* Animator::GetAvatarConstant()
{
    // Binds on demand, so a getter call can trigger a full Rebind. The result is null if that
    // fails, for example on an inactive object.
    if (!m_AvatarReady)
        Rebind();
    return m_AvatarReady ? m_AvatarConstant : nullptr;
}

void Animator::HandleTransformChanged(int mask)
{
    if (!m_AvatarReady || !m_AvatarMemory)
        return;
    Transform* t = GetGameObject().GetTransformPtr();
    if (!t)
        return;
    // Bit 1 is position, bit 2 rotation and bit 8 scale. A mask of 11 has all three: position and
    // rotation come from one combined read and scale from the test further down. A mask of 1
    // updates position alone.
    if ((mask & 3) == 3)
    {
        Vector3f p;
        Quaternionf q;
        t->GetPositionAndRotation(p, q);
        m_AvatarMemory->m_AvatarX.t = math::float4(p.x, p.y, p.z, 0);
        m_AvatarMemory->m_AvatarX.q = math::float4(q.x, q.y, q.z, q.w);
    }
    else if (mask & 1)
    {
        const Vector3f p = t->GetPosition();
        m_AvatarMemory->m_AvatarX.t = math::float4(p.x, p.y, p.z, 0);
    }
    else if (mask & 2)
    {
        const Quaternionf q = t->GetRotation();
        m_AvatarMemory->m_AvatarX.q = math::float4(q.x, q.y, q.z, q.w);
    }
    if (mask & 8)
    {
        const Vector3f s = t->GetWorldScaleLossy();
        m_AvatarMemory->m_AvatarX.s = math::float4(s.x, s.y, s.z, 1);
    }
}

// [SECTION] Culling
// Without a renderer module there is nothing that reports visibility; an animator whose culling
// mode asks for renderers finds none and counts as invisible, as the rule says.
namespace
{
AnimatorRendererVisibilityQuery s_RendererVisible = nullptr;
constexpr int kRendererClassID = 25;
}

void SetAnimatorRendererVisibilityQuery(AnimatorRendererVisibilityQuery query) { s_RendererVisible = query; }

void Animator::UpdateVisibility()
{
    GameObject* go = GetGameObjectPtr();
    if (!go || !go->IsActiveInHierarchy())
        return;
    // Subscriptions are dropped before renderers are collected again; otherwise a renderer would
    // report to this animator twice.
    ClearRendererList();
    // In this mode the animator counts as visible and listens to no renderer.
    if (m_CullingMode == kCullAlways)
    {
        m_Visible = true;
        return;
    }
    if (Transform* t = go->GetTransformPtr())
        CollectRenderers(*t);
    // With renderers the value stands until one of them reports a change.
    if (m_Renderers.empty())
        m_Visible = AnyRendererVisible();
}

// Walks the subtree depth first and subscribes to the first renderer on each game object. Children
// are visited without testing whether they are active.
void Animator::CollectRenderers(Transform& transform)
{
    GameObject& go = transform.GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Component& c = go.GetComponentAtIndex(i);
        if (c.IsDerivedFrom(kRendererClassID))
        {
            m_Renderers.push_back(c.GetInstanceID());
            Object::AddEvent(&c, &Animator::OnRendererEvent, this);
            break;
        }
    }
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        CollectRenderers(transform.GetChild(i));
}

void Animator::ClearRendererList()
{
    // The callback and user data must match those given in CollectRenderers for the subscription
    // to be found. Renderers that no longer exist are skipped.
    for (InstanceID id : m_Renderers)
        if (Object* r = Object::FindLiveObjectLocked(id))
            Object::RemoveEvent(r, &Animator::OnRendererEvent, this);
    m_Renderers.clear();
}

bool Animator::AnyRendererVisible() const
{
    if (s_RendererVisible == nullptr)
        return false;
    for (InstanceID id : m_Renderers)
        if (Object* r = Object::FindLiveObjectLocked(id); r && s_RendererVisible(*r))
            return true;
    return false;
}

// Static because the event system calls it as a plain function; userData is the animator passed to
// AddEvent.
void Animator::OnRendererEvent(void* userData, Object* sender, int kind)
{
    Animator& self = *static_cast<Animator*>(userData);
    switch (kind)
    {
    case kObjectEventBecameVisible:
        // One visible renderer is enough, so the others need no look.
        self.SetVisible(true);
        break;
    case kObjectEventBecameInvisible:
        // Another renderer may still be visible, so the list is asked before the animator is
        // hidden.
        self.SetVisible(self.AnyRendererVisible());
        break;
    case kObjectEventWillDestroy:
    {
        // The object is leaving the registry: drop it by id (the last id takes its place).
        const InstanceID id = sender->GetInstanceID();
        for (size_t i = 0; i < self.m_Renderers.size(); ++i)
            if (self.m_Renderers[i] == id)
            {
                self.m_Renderers[i] = self.m_Renderers.back();
                self.m_Renderers.pop_back();
                break;
            }
        // Runs inside the registry's destruction: a visible neighbour makes the animator visible
        // without the catch-up evaluation, whose jobs would wait on the registry held here.
        if (self.AnyRendererVisible())
            self.m_Visible = true;
        else
            self.SetVisible(false);
        break;
    }
    default:
        break;
    }
}

void Animator::SetCullingMode(int32_t mode)
{
    m_CullingMode = mode;
    // The mode decides whether renderers are followed at all, so the list is rebuilt with it.
    UpdateVisibility();
}

void Animator::SetSpeed(float speed)
{
    m_Speed = speed > 0.0f ? speed : 0.0f; // NaN and negatives store 0
    // Without a controller input just the member changes, and BindIfNeeded copies it over later.
    if (m_Controller.GetInstanceID() != 0 && m_ControllerPlayable && m_ControllerPlayable->GetControllerInput())
        m_ControllerPlayable->GetControllerInput()->m_Speed = m_Speed;
}

// [SECTION] Parameters
namespace
{
// Applies an operation to each controller in the graph and combines the status bits with OR.
// Without a root the result is kParameterNoGraph; a graph that holds no controllers gives 0.
template<class Op> uint32_t AllNodes(Animator& a, dynamic_array<AnimatorControllerPlayable*>& list, AnimationPlayable* root, Op op)
{
    (void)a;
    if (!root)
        return kParameterNoGraph;
    if (list.empty())
        root->CollectControllers(list);
    uint32_t status = 0;
    // Works on a copy, so an operation that changes the list does not disturb the loop.
    dynamic_array<AnimatorControllerPlayable*> copy(list);
    for (AnimatorControllerPlayable* node : copy)
        status |= op(*node);
    return status;
}

// Used for reads and triggers, which go to the first controller only, while the float, integer and
// bool setters reach all of them. Here a graph without controllers also reports kParameterNoGraph.
template<class Op> uint32_t FirstNode(dynamic_array<AnimatorControllerPlayable*>& list, AnimationPlayable* root, Op op)
{
    if (!root)
        return kParameterNoGraph;
    if (list.empty())
        root->CollectControllers(list);
    if (list.empty())
        return kParameterNoGraph;
    return op(*list[0]);
}
}

uint32_t Animator::SetFloat(uint32_t id, float value)
{
    return AllNodes(*this, m_ControllerList, m_GraphRoot, [&](AnimatorControllerPlayable& n) { return n.SetFloat(id, value); });
}

uint32_t Animator::SetInteger(uint32_t id, int32_t value)
{
    return AllNodes(*this, m_ControllerList, m_GraphRoot, [&](AnimatorControllerPlayable& n) { return n.SetInteger(id, value); });
}

uint32_t Animator::SetBool(uint32_t id, bool value)
{
    return AllNodes(*this, m_ControllerList, m_GraphRoot, [&](AnimatorControllerPlayable& n) { return n.SetBool(id, value); });
}

uint32_t Animator::SetFloatDamped(uint32_t id, float value, float dampTime, float deltaTime)
{
    if (!m_GraphRoot)
        return kParameterNoGraph;
    // A damp time of zero or less writes the target directly.
    if (dampTime > 0.0f)
    {
        // The parameter's current value is the damper's memory: no state of its own.
        float current = 0.0f;
        CollectControllers();
        // The nodes read into the same variable, so with several controllers a later one can
        // replace the value of an earlier one.
        for (AnimatorControllerPlayable* node : m_ControllerList)
            node->GetFloat(id, current);
        const float dt = std::fabs(deltaTime);
        // Moves part of the way towards the target. From 0 to 10 with a damp time and a step of
        // 0.1 each, the result is 10 * 0.1 / 0.2 = 5, and the next call gives 7.5. A step of 0
        // keeps the current value, and the divisor stays positive because dampTime is.
        value = current + (value - current) * dt / (dt + dampTime);
    }
    return SetFloat(id, value);
}

uint32_t Animator::GetBool(uint32_t id, bool& out)
{
    // Set before the lookup, so the caller gets a defined value even when there is no graph or
    // controller.
    out = false;
    return FirstNode(m_ControllerList, m_GraphRoot, [&](AnimatorControllerPlayable& n) { return n.GetBool(id, out); });
}

uint32_t Animator::GetFloat(uint32_t id, float& out)
{
    out = 0.0f;
    return FirstNode(m_ControllerList, m_GraphRoot, [&](AnimatorControllerPlayable& n) { return n.GetFloat(id, out); });
}

uint32_t Animator::GetInteger(uint32_t id, int32_t& out)
{
    out = 0;
    return FirstNode(m_ControllerList, m_GraphRoot, [&](AnimatorControllerPlayable& n) { return n.GetInteger(id, out); });
}

uint32_t Animator::SetTrigger(uint32_t id)
{
    return FirstNode(m_ControllerList, m_GraphRoot, [&](AnimatorControllerPlayable& n) { return n.SetTrigger(id); });
}

uint32_t Animator::ResetTrigger(uint32_t id)
{
    return FirstNode(m_ControllerList, m_GraphRoot, [&](AnimatorControllerPlayable& n) { return n.ResetTrigger(id); });
}

// Passes the state messages of the last evaluation to the controllers' behaviours, limited to the
// kinds in mask. The result is true if at least one send returned true.
bool Animator::SendStateMachineMessages(uint32_t mask)
{
    if (!m_GraphRoot)
        return false;
    bool result = false;
    // Callbacks may change the list itself.
    dynamic_array<AnimatorControllerPlayable*> nodes(m_ControllerList);
    for (AnimatorControllerPlayable* node : nodes)
    {
        const ControllerConstant* k = node->GetControllerConstant();
        ControllerMemory* memory = node->GetControllerMemory();
        ControllerWorkspace* workspace = node->GetControllerWorkspace();
        // Nodes without memory or behaviours are skipped, as are those whose m_FirstEval is still
        // 0.
        if (!k || !memory || !workspace || !node->HasBehaviours() || memory->m_FirstEval == 0)
            continue;
        // Readiness is tested again on each round because a callback can release the bindings, and
        // with them the memory read here.
        for (uint32_t s = 0; s < k->m_StateMachineCount && IsReady(); ++s)
        {
            const StateMachineOutput& out = *workspace->m_StateMachineOutputs[s];
            const StateMachineMemory& sm = *memory->m_StateMachineMemory[s];
            for (uint32_t j = 0; j < k->m_LayerCount && IsReady(); ++j)
            {
                // Layers can share a state machine; each such layer gets the message with its own
                // index.
                if (k->m_LayerArray[j]->m_StateMachineIndex != s)
                    continue;
                const bool leaving = (out.m_CurrentMessageFlags & kMessageStateExit) != 0 && out.m_CurrentMessageFlags != kMessageNone;
                // kMessageNone is a special value and is turned into 0 before masking, so its bits
                // are not taken for flags.
                const uint32_t f = out.m_CurrentMessageFlags == kMessageNone ? 0u : out.m_CurrentMessageFlags & mask;
                PlayableStateInfo info;
                // On an exit the two messages move back by one state: the first describes the exit
                // state and the second the current one, instead of current and next. The send
                // stands to the left of the OR, so an earlier true does not suppress it.
                if (f && node->GetStateInfo(int32_t(j), leaving ? sm.m_ExitStateIndex : sm.m_CurrentStateIndex, info))
                    result = node->SendStateMessage(info, int32_t(j), f) || result;
                // The callback may have released the bindings; out and sm would then refer to
                // freed memory, so the function leaves at once.
                if (!IsReady())
                    return result;
                const uint32_t g = out.m_NextMessageFlags == kMessageNone ? 0u : out.m_NextMessageFlags & mask;
                if (g && node->GetStateInfo(int32_t(j), leaving ? sm.m_CurrentStateIndex : sm.m_NextStateIndex, info))
                    result = node->SendStateMessage(info, int32_t(j), g) || result;
            }
        }
    }
    return result;
}

// [SECTION] Class registration
namespace
{
void OnTransformChanged(void* receiver, int, MessageData& data)
{
    static_cast<Animator*>(receiver)->HandleTransformChanged(data.intValue);
}
// Shared by the controller, motion and avatar messages. It only releases, so several changes in a
// row cost one rebuild, when binding is next needed.
void OnReleaseBindings(void* receiver, int, MessageData&) { static_cast<Animator*>(receiver)->ReleaseBindings(); }
void OnDidAddComponent(void* receiver, int, MessageData& data)
{
    // Class 25 is the renderer class used by CollectRenderers. A renderer added later has to be
    // collected before its events reach the animator.
    if (data.objectValue && ClassRegistry::IsDerivedFrom(data.objectValue->GetDynamicClassID(), 25))
        static_cast<Animator*>(receiver)->UpdateVisibility();
}
}

void Animator::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnTransformChanged, &OnTransformChanged, kOnTransformChanged.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyAnimatorController, &OnReleaseBindings, kOnDidModifyAnimatorController.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMotion, &OnReleaseBindings, kOnDidModifyMotion.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidDeleteMotion, &OnReleaseBindings, kOnDidDeleteMotion.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyAvatar, &OnReleaseBindings, kOnDidModifyAvatar.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponent, kOnDidAddComponent.parameterKind);
    // Older stored controller, state and avatar constants read with their current field names.
    korvath::RegisterControllerConstantRenames();
    korvath::RegisterStateConstantRenames();
    korvath::RegisterAvatarConstantRenames();
    InitializeClipMuscleNames();
    CallbackArray& list = GetEngineCallbacks()[1];
    // The test keeps the callback from being registered twice if initialisation runs again.
    // CleanupClass must use the same callback list to remove it.
    if (!list.ContainsTyped(&Animator::ClearAllAnimationSets))
        list.RegisterTyped(&Animator::ClearAllAnimationSets);
}

void Animator::CleanupClass() { GetEngineCallbacks()[1].UnregisterTyped(&Animator::ClearAllAnimationSets); }

// Searches by class instead of using the active list, so animators outside the manager are reached
// too.
void Animator::ClearAllAnimationSets()
{
    dynamic_array<Object*> animators(kMemTempAlloc);
    Object::FindAllObjectsOfClass(kClassID, animators, false);
    for (Object* o : animators)
    {
        Animator& a = *static_cast<Animator*>(o);
        // Each animator's evaluation must be done before its set is destroyed. The avatar buffers
        // are kept.
        CompleteJobFence(a.m_EvaluationFence);
        a.ClearAnimationSet();
    }
}

void QueueAnimatorClassRegistrations()
{
    ClassRegistry::QueueRegistration(Animator::kClassID, &Animator::RegisterClass, &Animator::InitializeClass, nullptr,
                                     &Animator::CleanupClass);
}
