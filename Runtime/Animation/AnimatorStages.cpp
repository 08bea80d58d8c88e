// The animator's frame stages. The graph stage evaluates every selected animator's graph, feet
// pivot and root motion in one batch of jobs (one job per animator), then on the main thread fires
// animation events, delivers behaviour messages and applies root motion. The output stage runs
// the human goal and IK passes and writes poses and values back to the scene.
//
// The jobs touch only the animator's own avatar records and graph, or (the write-back) only the
// transforms of one hierarchy: the deferred transform setters mark the transform itself, so
// hierarchies that share no transform are written side by side. Everything that calls managed
// code or sends messages runs on the main thread between batches.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorBindings.h"
#include "Runtime/Animation/AnimatorControllerPlayable.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ControllerMemory.h"
#include "Runtime/Animation/Korvath/MotionOutput.h"
#include "Runtime/Animation/Korvath/Skeleton.h"
#include "Runtime/Core/Strings/StringAllocator.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/Transform.h"

using namespace korvath;
using namespace korvath::math;

// The message record of "OnAnimatorMoveBuiltin".
struct AnimatorMoveBuiltinData
{
    Vector3f deltaPosition;
    Quaternionf rotation;
    float gravityWeight;
    bool handled;
};


namespace
{
float (*s_UnscaledDeltaSource)() = nullptr;
float (*s_FrameDeltaSource)() = nullptr;
float UnscaledFrameDelta(float fallback) { return s_UnscaledDeltaSource != nullptr ? s_UnscaledDeltaSource() : fallback; }
float FrameDelta() { return s_FrameDeltaSource != nullptr ? s_FrameDeltaSource() : 0.0f; }
} // namespace

void SetAnimatorUnscaledDeltaSource(float (*source)()) { s_UnscaledDeltaSource = source; }
void SetAnimatorFrameDeltaSource(float (*source)()) { s_FrameDeltaSource = source; }

struct AnimatorStageAccess
{
    // graphDelta: the step of the animator's graph clock; dt: the step it is evaluated with.
    struct Record
    {
        Animator* animator;
        AnimationPlayable* root;
        float graphDelta;
        float dt;
    };

    // [SECTION] Helpers
    static bool Humanoid(const Animator& a)
    {
        return a.m_AvatarConstant && !a.m_AvatarConstant->m_Human.IsNull() && a.m_AvatarConstant->m_Human->m_Skeleton.Get() &&
               a.m_AvatarConstant->m_Human->m_Skeleton->m_Count > 0;
    }

    static Vector3f V3(const float4& v) { return Vector3f(v.x, v.y, v.z); }

    static void AdvanceStateMachines(Animator& a, float dt)
    {
        AnimatorControllerPlayable* node = a.m_ControllerPlayable;
        if (!node)
            return;
        if (ControllerMemory* m = node->GetControllerMemory(); m && m->m_FirstEval == 0 && (dt != 0.0f || !a.GetEnabled()))
            m->m_FirstEval = 1;
        node->UpdateStateMachines(dt);
        AllocateGraphMemory(node, a.m_GraphContext);
    }

    // [SECTION] Evaluation job
    static void EvaluateAnimator(void* data, unsigned index)
    {
        Animator& a = *static_cast<Animator**>(data)[index];
        a.m_DeltaPosition = Vector3f(0, 0, 0);
        a.m_DeltaRotation = Quaternionf(0, 0, 0, 1);
        a.m_Velocity = a.m_AngularVelocity = Vector3f(0, 0, 0);
        AvatarInput& in = *a.m_AvatarInput;
        AvatarOutput& out = *a.m_AvatarOutput;
        const ControllerWorkspace* w = a.m_ControllerPlayable ? a.m_ControllerPlayable->GetControllerWorkspace() : nullptr;
        in.ikOnFeet = a.m_Controller.GetInstanceID() != 0 && w && w->m_AnyIKOnFeet;

        static const HumanPoseMask s_Full = FullHumanPoseMask();
        AnimationGraphInput input;
        input.avatarInput = &in;
        input.humanPoseMask = &s_Full;
        AnimationGraphOutput holder;
        holder.values = out.values;
        holder.valueMask = out.valueMask;
        holder.motionOutput = out.motionOutput;
        holder.humanPose = out.humanPose;
        holder.secondHumanPose = in.withoutSecondPose ? nullptr : out.secondHumanPose;
        AnimationPlayable* root = a.m_ControllerPlayable ? a.m_ControllerPlayable : a.m_GraphRoot;
        if (root && holder.values && holder.valueMask)
            EvaluateAnimationGraph(*root, a.m_GraphContext, input, holder, nullptr);

        const AvatarConstant& k = *a.m_AvatarConstant;
        EvaluateFeetPivot(k, in, *a.m_AvatarMemory, *a.m_AvatarWorkspace, out);
        const xform A = a.m_AvatarReady ? a.m_AvatarMemory->m_AvatarX : xform();
        const float4 q = qnormalize(A.q);
        const bool setRootMotion = a.m_AnimationSet && a.m_AnimationSet->clipSet && a.m_AnimationSet->clipSet->hasRootCurves;
        const bool humanoid = Humanoid(a);
        if (out.motionOutput && (humanoid || k.m_RootMotionBoneIndex != -1 || setRootMotion))
        {
            const MotionOutput& mo = *out.motionOutput;
            const float scale = humanoid ? k.m_Human->m_Scale : 1.0f;
            const float4 s = A.s * scale;
            a.m_DeltaPosition = V3(rotate(q, GetMotionDeltaTranslation(mo) * s));
            const float4 dr = qnormalize(GetMotionDeltaRotation(mo));
            a.m_DeltaRotation = Quaternionf(dr.x, dr.y, dr.z, dr.w);
            a.m_Velocity = V3(rotate(q, mo.m_Velocity * s));
            a.m_AngularVelocity = V3(rotate(q, mo.m_AngularVelocity));
            ApplyAvatarRootMotion(k, in, out, *a.m_AvatarMemory, *a.m_AvatarWorkspace);
        }
        if (a.m_GraphRoot)
            a.m_GraphRoot->CollectEventClips(a.m_PendingEvents, 1.0f);
    }

    // [SECTION] Main-thread steps
    static void FireAnimationEvents(Animator& a)
    {
        if (!a.m_GraphRoot)
            return;
        // Handlers may unbind the animator; the list is taken first.
        dynamic_array<ClipEventInfo> events(std::move(a.m_PendingEvents));
        a.m_PendingEvents = dynamic_array<ClipEventInfo>(kMemTempJobAlloc);
        for (const ClipEventInfo& e : events)
        {
            if (!a.IsReady())
                break;
            AnimatorStateInfo state;
            state.fullPathHash = int32_t(e.stateInfo.fullPathID);
            state.shortNameHash = int32_t(e.stateInfo.nameID);
            state.normalizedTime = e.stateInfo.normalizedTime;
            state.length = e.stateInfo.length;
            state.speed = e.stateInfo.speed;
            state.speedMultiplier = e.stateInfo.speedMultiplier;
            state.tagHash = int32_t(e.stateInfo.tagID);
            state.loop = int32_t(e.stateInfo.loop);
            state.pathHash = int32_t(e.stateInfo.pathID);
            AnimatorClipInfo clip;
            clip.clipInstanceID = e.clipInstanceID;
            clip.weight = e.weight;
            if (AnimationClip* c = FindObjectOfType<AnimationClip>(e.clipInstanceID))
                c->FireEventsBetween(a, state, clip, std::signbit(e.effectiveSpeed), e.previousTime, e.time);
        }
    }

    static void MoveTransformBuiltin(Animator& a)
    {
        AnimatorMoveBuiltinData record;
        record.deltaPosition = a.m_DeltaPosition;
        const float4 q = a.m_AvatarReady ? qnormalize(a.m_AvatarMemory->m_AvatarX.q) : float4(0, 0, 0, 1);
        record.rotation = Quaternionf(q.x, q.y, q.z, q.w);
        record.gravityWeight = a.m_AvatarOutput && a.m_AvatarOutput->motionOutput ? a.m_AvatarOutput->motionOutput->m_GravityWeight : 0.0f;
        record.handled = false;
        MessageData data;
        data.kind = kOnAnimatorMoveBuiltin.parameterKind;
        data.pointerValue = &record;
        a.GetGameObject().DispatchMessage(kOnAnimatorMoveBuiltin, data);
        if (record.handled)
            return;
        // A user-interface hierarchy keeps its layout position when nothing moves it.
        if (a.m_Bindings && a.m_Bindings->checkedWrites && a.m_Velocity == Vector3f(0, 0, 0) && a.m_AngularVelocity == Vector3f(0, 0, 0))
            return;
        Transform* t = a.GetGameObject().GetTransformPtr();
        if (!t)
            return;
        const float4 p = a.m_AvatarReady ? a.m_AvatarMemory->m_AvatarX.t : float4(0, 0, 0, 0);
        t->SetPositionAndRotation(Vector3f(p.x, p.y, p.z), record.rotation);
    }

    static void ApplyRootMotion(Animator& a)
    {
        GameObject& go = a.GetGameObject();
        bool scriptMoved = false;
        if (go.WillHandleMessage(kOnAnimatorMove))
        {
            go.DispatchMessage(kOnAnimatorMove);
            scriptMoved = true;
        }
        const bool previous = IsDestroyImmediateForbidden();
        SetDestroyImmediateForbidden(true);
        const bool behaviourMoved = a.IsReady() && a.SendStateMachineMessages(kMessageStateMove);
        SetDestroyImmediateForbidden(previous);
        if (!a.IsReady())
            return;
        Transform* t = go.GetTransformPtr();
        if (!scriptMoved && !behaviourMoved)
        {
            if (a.m_ApplyRootMotion)
                MoveTransformBuiltin(a);
            if (t && a.m_Bindings && a.m_AvatarOutput->values && HasRootValues(*a.m_Bindings, a.m_ApplyRootMotion))
                WriteRootValues(*a.m_Bindings, *a.m_AvatarOutput->values, *t, a.m_ApplyRootMotion);
        }
        if (a.m_AvatarReady && t)
        {
            Vector3f p;
            Quaternionf q;
            t->GetPositionAndRotation(p, q);
            a.m_AvatarMemory->m_AvatarX.t = float4(p.x, p.y, p.z, 0);
            a.m_AvatarMemory->m_AvatarX.q = float4(q.x, q.y, q.z, q.w);
        }
    }

    static void SendAnimatorIK(Animator& a, int32_t layer)
    {
        GameObject& go = a.GetGameObject();
        if (go.WillHandleMessage(kOnAnimatorIK))
        {
            MessageData data = MessageData::Int(layer);
            go.DispatchMessage(kOnAnimatorIK, data);
        }
        const bool previous = IsDestroyImmediateForbidden();
        SetDestroyImmediateForbidden(true);
        if (a.IsReady())
            a.SendStateMachineMessages(kMessageStateIK);
        SetDestroyImmediateForbidden(previous);
    }

    static bool UseMainPose(const Animator& a)
    {
        const AnimatorControllerPlayable* node = a.m_ControllerPlayable;
        return a.m_AvatarInput->withoutSecondPose || a.m_Controller.GetInstanceID() == 0 || !node || !node->GetControllerConstant() ||
               node->GetControllerConstant()->m_LayerCount == 1;
    }

    static void PrepareHumanGoalsJob(void* data, unsigned index)
    {
        Animator& a = *static_cast<Animator**>(data)[index];
        if (a.IsReady())
            PrepareHumanGoals(*a.m_AvatarConstant, *a.m_AvatarInput, *a.m_AvatarOutput, *a.m_AvatarMemory, *a.m_AvatarWorkspace,
                              UseMainPose(a));
    }

    static void SolveHumanIKJob(void* data, unsigned index)
    {
        Animator& a = *static_cast<Animator**>(data)[index];
        if (!a.IsReady() || !a.m_AvatarWorkspace->humanToSkeleton)
            return;
        SolveHumanIK(*a.m_AvatarConstant, *a.m_AvatarInput, *a.m_AvatarOutput, *a.m_AvatarMemory, *a.m_AvatarWorkspace,
                     a.m_AvatarWorkspace->hintsWanted);
        BuildOutputSkeletonPose(*a.m_AvatarConstant, *a.m_AvatarInput, *a.m_AvatarOutput, *a.m_AvatarMemory, *a.m_AvatarWorkspace);
    }

    // Main thread: transforms are written here.
    static void WriteOutput(Animator& a)
    {
        if (!a.IsReady() || !a.m_AvatarWorkspace->outputPending)
            return;
        a.m_AvatarWorkspace->outputPending = false;
        Transform* root = a.GetGameObject().GetTransformPtr();
        if (!root || !a.m_AvatarOutput->values)
            return;
        if (a.m_HasTransformHierarchy)
        {
            if (Humanoid(a) && a.m_TransformBindings && a.m_AvatarOutput->skeletonPose)
                WriteSkeletonPoseToTransforms(*a.m_TransformBindings, *a.m_AvatarOutput->skeletonPose, 1);
            WriteTransformValues(*a.m_Bindings, *a.m_AvatarOutput->values, *root);
            return;
        }
        // The collapsed hierarchy: the avatar's matrix pose is completed and made global (skinning
        // reads it), and the exposed transforms take their nodes' poses relative to the root.
        const AvatarConstant& k = *a.m_AvatarConstant;
        const Skeleton* skeleton = k.m_AvatarSkeleton.Get();
        SkeletonMatrixPose* M = a.m_AvatarOutput->skeletonMatrixPose;
        if (!skeleton || skeleton->m_Count == 0 || !M)
            return;
        const bool humanoid = Humanoid(a);
        static const SkeletonPose s_NoPose;
        const SkeletonPose* D = k.m_AvatarSkeletonPose.Get();
        ReadSkeletonMatrixPoseValues(*skeleton, D ? *D : s_NoPose, *a.m_AvatarOutput->values,
                                     a.m_Bindings->values ? a.m_Bindings->values->nodeSlots : nullptr,
                                     humanoid ? k.m_HumanSkeletonReverseIndexArray.Get() : nullptr, k.m_HumanSkeletonReverseIndexCount, *M);
        // A humanoid's root matrix comes from building its output skeleton pose.
        if (!humanoid)
            M->m_X[0] = XFormToMatrix(a.m_AvatarMemory->m_AvatarX);
        SkeletonMatrixPoseComputeGlobal(skeleton, M, M);
        if (a.m_TransformBindings)
            WriteExposedTransforms(*a.m_TransformBindings, a.m_Bindings->scaleInheritance, *M);
        a.m_AvatarMemory->m_SkeletonPoseOutputReady = true;
    }

    // [SECTION] Write-back of separate hierarchies in parallel
    // Animators are grouped by the top of their transform hierarchy: a group's transforms belong to
    // no other group, so groups are written (and, where nothing can observe it, announced) on the
    // job system side by side, each group in selection order.
    struct WriteBack
    {
        explicit WriteBack(dynamic_array<Animator*>& list) : selected(list) {}
        dynamic_array<Animator*>& selected;
        dynamic_array<uint32_t> order{kMemTempAlloc};      // indices into selected, group by group
        dynamic_array<uint32_t> groupStart{kMemTempAlloc}; // group g: order[groupStart[g], groupStart[g + 1])
        dynamic_array<uint8_t> quiet{kMemTempAlloc};       // announcing may happen on a worker
        dynamic_array<uint8_t> announced{kMemTempAlloc};
    };
    // Fewer hierarchies than this are written on the main thread: jobs would cost more.
    static constexpr size_t kMinParallelGroups = 8;

    static Transform* TopOf(Animator& a)
    {
        GameObject* go = a.GetGameObjectPtr();
        Transform* t = go ? go->GetTransformPtr() : nullptr;
        while (t && t->GetParent())
            t = t->GetParent();
        return t;
    }

    // True when announcing the pending changes under `root` sends nothing. Announcing walks down
    // to the transforms with changes pending and announces each one's whole subtree: none of those
    // may have a change listener or a parenting or sibling-order change. Only flags then change.
    static bool AnnouncesSilently(Transform& root)
    {
        dynamic_array<std::pair<Transform*, bool>> stack(kMemTempAlloc); // (transform, announced)
        stack.push_back({&root, false});
        while (!stack.empty())
        {
            auto [t, announced] = stack.back();
            stack.pop_back();
            const int pending = t->GetPendingChanges();
            announced = announced || pending != 0;
            if (announced && (t->HasChangeListener() || (pending & (kParentingChanged | kSiblingOrderChanged)) != 0))
                return false;
            // Only read: the writable list would wake the whole hierarchy for announcements.
            for (Transform* c : std::as_const(*t).GetChildrenInternal())
                if (c)
                    stack.push_back({c, announced});
        }
        return true;
    }

    // Writes a group's animators, then announces those of them whose hierarchies announce
    // silently, while the group's transforms are still in this worker's cache. Within a group every
    // animator is written before any is announced; the groups share no transforms.
    static void WriteBackGroupJob(void* data, unsigned group)
    {
        WriteBack& w = *static_cast<WriteBack*>(data);
        const uint32_t begin = w.groupStart[group];
        const uint32_t end = w.groupStart[group + 1];
        for (uint32_t i = begin; i < end; ++i)
            WriteOutput(*w.selected[w.order[i]]);
        for (uint32_t i = begin; i < end; ++i)
        {
            const uint32_t k = w.order[i];
            if (!w.quiet[k])
                continue;
            Transform* t = w.selected[k]->GetGameObject().GetTransformPtr();
            if (AnnouncesSilently(*t))
            {
                NotifyTransformChanges(*t);
                w.announced[k] = 1;
            }
        }
    }

    // Groups by top transform; false when there are too few groups to be worth jobs.
    static bool GroupByHierarchy(WriteBack& w)
    {
        const size_t n = w.selected.size();
        if (n < kMinParallelGroups)
            return false;
        dynamic_array<std::pair<Transform*, uint32_t>> keyed(kMemTempAlloc);
        keyed.reserve(n);
        for (uint32_t k = 0; k < n; ++k)
            keyed.push_back({TopOf(*w.selected[k]), k});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return std::less<Transform*>()(x.first, y.first); });
        for (size_t i = 0; i < keyed.size(); ++i)
        {
            if (i == 0 || keyed[i].first != keyed[i - 1].first || keyed[i].first == nullptr)
                w.groupStart.push_back(uint32_t(i));
            w.order.push_back(keyed[i].second);
        }
        if (w.groupStart.size() < kMinParallelGroups)
            return false;
        w.groupStart.push_back(uint32_t(n));
        return true;
    }

    static void RunWriteBackJobs(WriteBack& w)
    {
        JobFence fence;
        ScheduleJobForEach(fence, &WriteBackGroupJob, &w, int(w.groupStart.size() - 1));
        CompleteJobFence(fence);
    }

    // A job-table entry: the job's function and its animator (16 bytes).
    struct JobEntry
    {
        void (*fn)(void*, unsigned);
        Animator* animator;
    };
    static void RunJobEntry(void* data, unsigned index)
    {
        JobEntry& e = static_cast<JobEntry*>(data)[index];
        e.fn(&e.animator, 0);
    }
    // One job an animator, scheduled as one batch; the table stays on the stack for up to 124
    // animators and takes temporary memory beyond that.
    static void Batch(dynamic_array<Animator*>& list, void (*fn)(void*, unsigned))
    {
        if (list.empty())
            return;
        TempAllocHolder memory(list.size() * sizeof(JobEntry));
        JobEntry* table = static_cast<JobEntry*>(memory.Get());
        for (size_t i = 0; i < list.size(); ++i)
            table[i] = JobEntry{fn, list[i]};
        JobFence fence;
        ScheduleJobForEach(fence, &RunJobEntry, table, int(list.size()));
        CompleteJobFence(fence);
    }

    // [SECTION] RunFrameStages
    static void Run(const dynamic_array<Record>& records, bool graphStage, bool outputStage, bool force)
    {
        if (graphStage)
        {
            dynamic_array<Animator*> selected(kMemTempAlloc);
            for (const Record& r : records)
            {
                if (!r.root && !r.animator->m_GraphRoot)
                    continue;
                Animator& a = *r.animator;
                if (r.root)
                    a.m_GraphRoot = r.root;
                if (!(a.GetEnabled() || force) || !a.BindIfNeeded())
                    continue;
                if (a.m_CullingMode == kCullSkipAllWhenInvisible && !a.m_AvatarMemory->m_FirstEval && !a.m_Visible)
                    continue;
                a.m_AvatarInput->deltaTime = r.dt;
                selected.push_back(&a);
            }
            for (Animator* a : selected)
            {
                a->m_AvatarInput->linearVelocityBlending = a->m_LinearVelocityBlending;
                CompleteJobFence(a->m_EvaluationFence);
                a->m_AvatarMemory->m_SkeletonPoseOutputReady = false;
                if (force)
                    AdvanceStateMachines(*a, a->m_AvatarInput->deltaTime);
            }
            dynamic_array<Animator*> ready(kMemTempAlloc);
            for (Animator* a : selected)
                if (a->IsReady())
                    ready.push_back(a);
            Batch(ready, &EvaluateAnimator);

            const bool previous = IsDestroyImmediateForbidden();
            SetDestroyImmediateForbidden(true);
            for (Animator* a : ready)
            {
                if (!a->IsReady())
                    continue;
                FireAnimationEvents(*a);
                if (a->IsReady())
                    a->SendStateMachineMessages(kMessageStateEnter | kMessageStateExit | kMessageStateUpdate);
            }
            SetDestroyImmediateForbidden(previous);
            for (Animator* a : ready)
            {
                if (!a->IsReady())
                    continue;
                ApplyRootMotion(*a);
                for (AnimatorControllerPlayable* node : a->m_ControllerList)
                    node->MarkFirstEvaluationDone();
            }
        }
        if (!outputStage)
            return;

        dynamic_array<Animator*> selected(kMemTempAlloc);
        dynamic_array<float> selectedGraphDelta(kMemTempAlloc);
        dynamic_array<Animator*> humans(kMemTempAlloc);
        uint32_t ikPasses = 0;
        for (const Record& r : records)
        {
            Animator& a = *r.animator;
            if (!(a.GetEnabled() || force) || !a.BindIfNeeded() || !a.m_Visible)
                continue;
            selected.push_back(&a);
            selectedGraphDelta.push_back(r.graphDelta);
            for (AnimatorControllerPlayable* node : a.m_ControllerList)
                if (node->IsValid())
                    ikPasses = std::max(ikPasses, node->GetLayerCount());
            if (Humanoid(a))
            {
                humans.push_back(&a);
                a.m_AvatarWorkspace->hintsWanted = true;
                a.m_AvatarWorkspace->humanToSkeleton = true;
            }
            a.m_AvatarWorkspace->outputPending = true;
        }
        Batch(humans, &PrepareHumanGoalsJob);
        Batch(humans, &SolveHumanIKJob);
        for (Animator* a : humans)
            WriteOutput(*a);
        if (!humans.empty() && ikPasses > 0)
        {
            for (uint32_t i = 0; i < ikPasses; ++i)
            {
                for (Animator* a : humans)
                {
                    if (!a->IsReady())
                        continue;
                    bool needsIK = false;
                    for (AnimatorControllerPlayable* node : a->m_ControllerList)
                    {
                        const ControllerConstant* k = node->IsValid() ? node->GetControllerConstant() : nullptr;
                        if (k && k->m_LayerCount > i && k->m_LayerArray[i]->m_IKPass)
                            needsIK = true;
                    }
                    if (needsIK)
                        SendAnimatorIK(*a, int32_t(i));
                    if (!a->IsReady())
                        continue;
                    a->m_AvatarWorkspace->hintsWanted = false;
                    a->m_AvatarWorkspace->humanToSkeleton = needsIK;
                    a->m_AvatarWorkspace->outputPending = needsIK;
                }
                Batch(humans, &SolveHumanIKJob);
                for (Animator* a : humans)
                    WriteOutput(*a);
            }
        }
        // Every animator is written before any hierarchy is announced: a change handler sees the
        // whole frame's pose, and one that unbinds another animator finds it already written.
        WriteBack writeBack(selected);
        const bool parallel = GroupByHierarchy(writeBack);
        if (parallel)
        {
            // Announcing runs engine code on the main thread, in selection order. Until the first
            // animator that writes properties (whose setters may run anything), an animator whose
            // hierarchy announces silently is announced on a worker beforehand: nothing observes
            // when. Writing the pose changes none of what is read here.
            writeBack.quiet.resize_initialized(selected.size(), 0);
            writeBack.announced.resize_initialized(selected.size(), 0);
            for (size_t k = 0; k < selected.size(); ++k)
            {
                Animator& a = *selected[k];
                if (a.m_Bindings && (a.m_Bindings->floatTargetCount != 0 || a.m_Bindings->objectReferenceTargetCount != 0))
                    break;
                GameObject* go = a.GetGameObjectPtr();
                writeBack.quiet[k] = go && go->GetTransformPtr() && go->IsActiveInHierarchy() && a.IsReady();
            }
            RunWriteBackJobs(writeBack);
        }
        else
            for (Animator* a : selected)
                WriteOutput(*a);

        const bool previous = IsDestroyImmediateForbidden();
        SetDestroyImmediateForbidden(true);
        for (size_t k = 0; k < selected.size(); ++k)
        {
            Animator* a = selected[k];
            GameObject* go = a->GetGameObjectPtr();
            if (!go || !go->IsActiveInHierarchy() || !a->IsReady())
                continue;
            if (a->m_AvatarOutput->values)
            {
                WriteFloatValues(*a->m_Bindings, *a->m_AvatarOutput->values);
                WriteObjectReferenceValues(*a->m_Bindings, *a->m_AvatarOutput->values);
            }
            Transform* t = go->GetTransformPtr();
            if (t && !(parallel && writeBack.announced[k]))
                NotifyTransformChanges(*t);
            a->m_AvatarMemory->m_FirstEval = selectedGraphDelta[k] == 0.0f;
        }
        SetDestroyImmediateForbidden(previous);
    }

    // The step an animator is evaluated with when driven by hand: unscaled animators take the
    // frame's unscaled delta while the game runs, the others the given one.
    static Record HandRecord(Animator& a, float graphDelta)
    {
        const bool unscaled = a.m_UpdateMode == kUpdateUnscaledFrameTime && GetRuntimeModeFlag() != 0;
        return Record{&a, a.m_GraphRoot, graphDelta, unscaled ? UnscaledFrameDelta(graphDelta) : graphDelta};
    }

    static void UpdateOne(Animator& a, float dt)
    {
        a.BindIfNeeded();
        dynamic_array<Record> records(kMemTempAlloc);
        records.push_back(HandRecord(a, dt));
        Run(records, true, true, true);
    }

    // A culled animator coming into view is brought up to date in the same frame: its graph's
    // clock moves on by the frame's delta once more.
    static void CatchUp(Animator& a, float dt, bool graphStage)
    {
        if (DirectorPlayState* state = a.GetPlayState())
        {
            state->AdvanceTime(dt, state->frameInfo.timeScale);
            a.m_SeenGraphUpdate = state->frameInfo.updateId;
        }
        dynamic_array<Record> records(kMemTempAlloc);
        records.push_back(HandRecord(a, dt));
        Run(records, graphStage, true, true);
    }

    // [SECTION] Director phase callbacks
    // The director's items in its order. Each animator is evaluated with the step of its own
    // graph's clock (the director advances unscaled animators by the unscaled delta), so a
    // phase that mixes scaled and unscaled animators gives each its own step.
    static AnimationPlayable* ItemRoot(const Animator& a, const DirectorPhaseItem& item)
    {
        return item.root != nullptr && item.root == static_cast<Playable*>(a.m_ControllerPlayable) ? a.m_ControllerPlayable : nullptr;
    }

    static float ClockStep(const DirectorPlayState& state) { return float(state.frameInfo.time - state.frameInfo.previousTime); }

    // The graph stage of a phase. The director advanced the clocks at the start of the frame or
    // fixed step; the prepare pass (state machines, clip times) runs once per clock step, so a
    // stage run again without a new step moves nothing.
    static void GraphStage(const std::vector<DirectorPhaseItem>& items)
    {
        dynamic_array<Record> records(kMemTempAlloc);
        records.reserve(items.size());
        for (const DirectorPhaseItem& item : items)
        {
            Animator& a = *static_cast<Animator*>(item.player);
            const DirectorPlayState& state = *item.state;
            const bool stepped = state.frameInfo.updateId != a.m_SeenGraphUpdate;
            a.m_SeenGraphUpdate = state.frameInfo.updateId;
            const float step = stepped ? ClockStep(state) : 0.0f;
            if (stepped && a.GetEnabled() && a.BindIfNeeded())
                if (AnimatorControllerPlayable* node = a.m_ControllerPlayable)
                {
                    PlayableFrameData frame;
                    frame.frameID = state.frameInfo.updateId;
                    frame.time = state.frameInfo.time;
                    frame.previousTime = state.frameInfo.previousTime;
                    node->PrepareFrame(frame);
                    AllocateGraphMemory(node, a.m_GraphContext);
                }
            records.push_back(Record{&a, ItemRoot(a, item), step, step});
        }
        Run(records, true, false, false);
    }

    static void OutputStage(const std::vector<DirectorPhaseItem>& items)
    {
        dynamic_array<Record> records(kMemTempAlloc);
        records.reserve(items.size());
        for (const DirectorPhaseItem& item : items)
        {
            Animator& a = *static_cast<Animator*>(item.player);
            const float step = ClockStep(*item.state);
            records.push_back(Record{&a, ItemRoot(a, item), step, step});
        }
        Run(records, false, true, false);
    }
};

void Animator::Update(float deltaTime) { AnimatorStageAccess::UpdateOne(*this, deltaTime); }

void Animator::CollectPhaseCallbacks(std::vector<std::pair<DirectorPhaseFunction, int>>& out)
{
    const bool fixed = m_UpdateMode == kUpdateFixedTime;
    out.push_back(std::make_pair(&AnimatorStageAccess::GraphStage, fixed ? 0 : 3));
    out.push_back(std::make_pair(&AnimatorStageAccess::OutputStage, fixed ? 1 : 4));
}

void Animator::SetVisible(bool visible)
{
    const bool became = visible && !m_Visible;
    m_Visible = visible;
    if (!became || GetRuntimeModeFlag() == 0)
        return;
    const float dt = FrameDelta();
    if (dt == 0.0f || GetPlayState() == nullptr || !BindIfNeeded())
        return;
    const bool runStateMachines = m_CullingMode == kCullSkipAllWhenInvisible || m_AvatarMemory->m_FirstEval;
    m_AvatarMemory->m_FirstEval = true;
    if (m_ControllerPlayable)
        AnimatorStageAccess::CatchUp(*this, dt, runStateMachines);
}

SkeletonMatrixPose* GetSkinningPose(Animator& a, SkeletonMatrixPose*& temporary)
{
    temporary = nullptr;
    if (!a.m_AvatarOutput || !a.m_AvatarOutput->skeletonMatrixPose || !a.m_AvatarConstant)
        return nullptr;
    if (a.m_AvatarMemory && a.m_AvatarMemory->m_SkeletonPoseOutputReady)
        return a.m_AvatarOutput->skeletonMatrixPose;
    const Skeleton* skeleton = a.m_AvatarConstant->m_AvatarSkeleton.Get();
    const SkeletonPose* pose = a.m_AvatarConstant->m_DefaultPose.Get();
    if (!skeleton || !pose)
        return nullptr;
    memory::KorvathAllocator temp(kMemTempAlloc);
    SkeletonMatrixPose* local = CreateSkeletonMatrixPose(skeleton, temp);
    temporary = CreateSkeletonMatrixPose(skeleton, temp);
    if (local && temporary)
    {
        SkeletonPoseToMatrixPose(pose, local);
        SkeletonMatrixPoseComputeGlobal(skeleton, local, temporary);
    }
    DestroySkeletonMatrixPose(local, temp);
    return temporary;
}

void ReleaseSkinningPose(SkeletonMatrixPose* temporary)
{
    memory::KorvathAllocator temp(kMemTempAlloc);
    DestroySkeletonMatrixPose(temporary, temp);
}
