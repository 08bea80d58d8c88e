/*
 * Evaluates a tree of animation nodes into values, a mask of the values written, root motion and
 * human poses. The tree is joined with ConnectPlayables, given memory with AllocateGraphMemory and
 * advanced with PrepareFrame before EvaluateAnimationGraph runs it from the root. A parent
 * supplies the output its child writes into and then blends it, and the root fills unwritten
 * values from the defaults. Working buffers are shared through AnimationGraphScratch: evaluation
 * notes what it lacked and uses temporaries, and GrowAnimationGraphScratch adds the buffers
 * between evaluations.
 */
#include "Runtime/Animation/AnimationPlayable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/Clip.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ControllerMemory.h"
#include "Runtime/Animation/Korvath/MotionOutput.h"
#include "Runtime/Animation/Korvath/Skeleton.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

using namespace korvath;

// [SECTION] AnimationPlayable
AnimationPlayable::AnimationPlayable() : m_Inputs(kMemAnimation), m_Allocator(kMemAnimation) {}

AnimationPlayable::~AnimationPlayable()
{
    // Unhook from both sides so a destroyed node never stays reachable.
    for (Input& in : m_Inputs)
        if (in.playable && in.playable->m_Output == this)
            in.playable->m_Output = nullptr;
    if (m_Output)
        for (Input& in : m_Output->m_Inputs)
            if (in.playable == this)
                in.playable = nullptr;
}

// A negative port appends a slot with weight 1, while any other port must name an existing empty
// slot, whose weight is kept. Only the parent's side is set here; ConnectPlayables also sets the
// child's output link.
bool AnimationPlayable::SetInputConnection(AnimationPlayable* input, int32_t port)
{
    if (input == this)
        return false;
    if (port < 0)
        m_Inputs.push_back(Input{input, 1.0f});
    else if (uint32_t(port) < m_Inputs.size() && m_Inputs[port].playable == nullptr)
        m_Inputs[port].playable = input;
    else
        return false;
    m_ConnectionsChanged = true;
    return true;
}

void AnimationPlayable::DisconnectInput(uint32_t port)
{
    if (port >= m_Inputs.size())
        return;
    // The child's link is cleared only if it points here, so a child that belongs to another
    // parent keeps that link.
    if (AnimationPlayable* in = m_Inputs[port].playable)
        if (in->m_Output == this)
            in->m_Output = nullptr;
    // The slot stays in the array with its weight, so the port numbers of the other inputs do not
    // shift.
    m_Inputs[port].playable = nullptr;
    m_ConnectionsChanged = true;
}

bool AnimationPlayable::SetOutputConnection(AnimationPlayable* output)
{
    // A node has one parent at a time: a different one is refused until the link is cleared by
    // passing null. Passing the current parent again succeeds.
    if (m_Output && output && m_Output != output)
        return false;
    m_Output = output;
    return true;
}

void AnimationPlayable::SetInputWeight(uint32_t port, float weight)
{
    // Negative weights are ignored, and so is NaN, because the comparison is false for it. The old
    // weight then stays.
    if (port < m_Inputs.size() && weight >= 0.0f)
        m_Inputs[port].weight = weight;
}

void AnimationPlayable::SetPlayState(int32_t state)
{
    m_PlayState = state;
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->SetPlayState(state);
}

void AnimationPlayable::PrepareFrame(const PlayableFrameData& frame)
{
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->PrepareFrame(frame);
}

void AnimationPlayable::SetTime(double) {}

// Release and AllocateMemory handle this node alone; ReleaseGraph and AllocateGraphMemory do the
// walking. ReleaseMemory, in contrast, walks the inputs itself.
void AnimationPlayable::Release() { m_MemoryAllocated = false; }

void AnimationPlayable::AllocateMemory(const AnimationGraphContext&) { m_MemoryAllocated = true; }

void AnimationPlayable::CollectClips(dynamic_array<AnimationClip*>& clips)
{
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->CollectClips(clips);
}

void AnimationPlayable::BeginEvaluation(const AnimationGraphContext& context, const AnimationGraphOutput* previous)
{
    // Starting an evaluation acknowledges the connection changes made so far, so NeedsRebind has
    // to be asked before this point.
    m_ConnectionsChanged = false;
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->BeginEvaluation(context, previous);
}

void AnimationPlayable::CollectEventClips(dynamic_array<ClipEventInfo>& events, float weight)
{
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->CollectEventClips(events, weight * in.weight);
}

void AnimationPlayable::CollectControllers(dynamic_array<AnimatorControllerPlayable*>& controllers)
{
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->CollectControllers(controllers);
}

void AnimationPlayable::CreateBehaviours(Animator* consumer)
{
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->CreateBehaviours(consumer);
}

void AnimationPlayable::DestroyBehaviours()
{
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->DestroyBehaviours();
}

void AnimationPlayable::ReleaseMemory()
{
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->ReleaseMemory();
}

void AnimationPlayable::CollectObjectUsers(UserLinkList& users)
{
    for (Input& in : m_Inputs)
        if (in.playable)
            in.playable->CollectObjectUsers(users);
}

bool AnimationPlayable::NeedsRebind() const
{
    bool result = m_ConnectionsChanged;
    // The child is asked before result is tested, so short-circuiting cannot skip a child's
    // NeedsRebind once the answer is already true.
    for (const Input& in : m_Inputs)
        if (in.playable)
            result = in.playable->NeedsRebind() || result;
    return result;
}

void AnimationPlayable::DestroyGraph(memory::Allocator& alloc)
{
    for (uint32_t i = 0; i < m_Inputs.size(); ++i)
        if (AnimationPlayable* in = m_Inputs[i].playable)
        {
            // The link is cut on both sides before the child is destroyed, so neither destructor
            // follows a pointer into freed memory. The child is kept in a local because the slot
            // is null after this.
            DisconnectInput(i);
            in->DestroyGraph(alloc);
        }
    DestroySelf(alloc);
}

void AnimationPlayable::DestroySelf(memory::Allocator& alloc)
{
    // The node frees its own storage, so alloc must be the allocator it was created with and
    // nothing may touch the node after this call.
    this->~AnimationPlayable();
    alloc.Deallocate(this);
}

// [SECTION] Graph helpers
bool ConnectPlayables(AnimationPlayable* child, AnimationPlayable* parent, int32_t childPort, int32_t parentPort)
{
    (void)childPort; // every animation node has a single output
    // A null child is allowed and adds an empty slot when the port is negative. The child's side
    // is linked only after the parent has accepted the connection.
    bool ok = parent && parent->SetInputConnection(child, parentPort);
    if (ok && child)
        ok = child->SetOutputConnection(parent);
    // Connecting raised the changed flag; it is lowered again, so a connection made through this
    // helper does not by itself make NeedsRebind return true.
    if (parent)
        parent->ClearConnectionsChanged();
    if (child)
        child->ClearConnectionsChanged();
    return ok;
}

void DisconnectPlayable(AnimationPlayable* parent, uint32_t port)
{
    if (!parent)
        return;
    parent->DisconnectInput(port);
    parent->ClearConnectionsChanged();
}

void AllocateGraphMemory(AnimationPlayable* root, const AnimationGraphContext& context)
{
    if (!root)
        return;
    // A parent allocates before its inputs, whereas ReleaseGraph goes the other way and releases
    // the inputs first.
    root->AllocateMemory(context);
    for (uint32_t i = 0; i < root->GetInputCount(); ++i)
        AllocateGraphMemory(root->GetInput(i), context);
}

void ReleaseGraph(AnimationPlayable* root)
{
    if (!root)
        return;
    for (uint32_t i = 0; i < root->GetInputCount(); ++i)
        ReleaseGraph(root->GetInput(i));
    root->Release();
}

namespace
{
// Human poses need the motion output as well, because the root motion is computed together with
// them.
bool WantsMotion(const AnimationGraphContext& c) { return c.motionOutputWanted || c.humanPoseWanted; }

void ResetOutputPoses(const AnimationGraphContext& c, AnimationGraphOutput& o)
{
    if (WantsMotion(c) && o.motionOutput)
        ResetMotionOutput(*o.motionOutput);
    if (c.humanPoseWanted)
    {
        if (o.humanPose)
            ResetHumanPose(o.humanPose);
        if (o.secondHumanPose)
            ResetHumanPose(o.secondHumanPose);
    }
}

const HumanPoseMask& MaskOf(const AnimationGraphInput& in)
{
    // The full mask is built once and shared, so the returned reference stays valid without a copy
    // for callers that carry no mask.
    static const HumanPoseMask s_Full = FullHumanPoseMask();
    return in.humanPoseMask ? *in.humanPoseMask : s_Full;
}

// Back to the values CreateValueArray gives, so reused scratch reads exactly like new scratch.
void ResetValueArray(ValueArray& v)
{
    for (uint32_t i = 0; i < v.m_BoolCount; ++i)
        v.m_BoolValues[i] = false;
    for (uint32_t i = 0; i < v.m_IntCount; ++i)
        v.m_IntValues[i] = 0;
    for (uint32_t i = 0; i < v.m_FloatCount; ++i)
        v.m_FloatValues[i] = 0.0f;
    for (uint32_t i = 0; i < v.m_PositionCount; ++i)
        v.m_PositionValues[i] = float4(0, 0, 0, 0);
    for (uint32_t i = 0; i < v.m_QuaternionCount; ++i)
        v.m_QuaternionValues[i] = float4(0, 0, 0, 1);
    for (uint32_t i = 0; i < v.m_ScaleCount; ++i)
        v.m_ScaleValues[i] = float4(1, 1, 1, 1);
}

// Back to the state CreateAnimationGraphOutput gives.
void ResetGraphOutput(AnimationGraphOutput& o)
{
    if (o.values)
        ResetValueArray(*o.values);
    if (o.valueMask)
        SetValueArrayMask(o.valueMask, false);
    if (o.motionOutput)
    {
        *o.motionOutput = MotionOutput();
        ResetMotionOutput(*o.motionOutput);
    }
    if (o.humanPose)
        ConstructHumanPose(o.humanPose);
    if (o.secondHumanPose)
        ConstructHumanPose(o.secondHumanPose);
}

// A generic avatar whose root-motion chain can be re-based: a chain of at least the root and the
// bone, mapped onto avatar nodes that the node value indices cover.
bool CanRebaseRootMotionChain(const AnimationGraphContext& c)
{
    const AvatarConstant* a = c.avatar;
    if (c.humanPoseWanted || !a || a->m_RootMotionBoneIndex == -1 || !c.nodeValueIndices)
        return false;
    const Skeleton* rs = a->m_RootMotionSkeleton.Get();
    const Skeleton* avatar = a->m_AvatarSkeleton.Get();
    // The index array must have one entry per chain node, since the chain is read and written
    // through it. The avatar's default pose is needed for components that are not animated.
    if (!rs || rs->m_Count < 2 || !avatar || a->m_RootMotionSkeletonIndexCount != rs->m_Count ||
        a->m_RootMotionSkeletonIndexArray.IsNull() || a->m_AvatarSkeletonPose.IsNull())
        return false;
    // The bone is the last node, and RebaseRootMotionChain uses its parent as an array index, so a
    // bone without a parent is refused here.
    return rs->m_Node[rs->m_Count - 1].m_ParentId >= 0;
}
}

// [SECTION] Evaluation scratch
struct AnimationGraphScratch
{
    // Mixers nested deeper than this work with temporaries on every evaluation, since the scratch
    // does not grow past it.
    static constexpr uint32_t kMaxLevels = 8;

    // The context it was made for.
    const ValueArrayConstant* valueLayout = nullptr;
    // These fields mirror the context that shaped the buffers. AnimationGraphScratchFits compares
    // them, so a new context setting that changes buffer sizes has to be added here and there.
    const AvatarConstant* avatar = nullptr;
    bool motionOutput = false;
    bool humanPose = false;
    bool withoutSecondPose = false;
    // Clip nodes: sampled curves (room for the largest bound clip), start, stop and reference
    // values, and the two poses of a root-motion chain.
    float* curves = nullptr;
    uint32_t curveCapacity = 0;
    ValueArray* deltas[3] = {};
    // Set by a clip node that had to use temporary arrays, and cleared by
    // GrowAnimationGraphScratch.
    bool deltasWanted = false;
    SkeletonPose* chainLocal = nullptr;
    SkeletonPose* chainGlobal = nullptr;
    // Mixers: one output and weight set per nesting level of blending mixers.
    AnimationGraphOutput* outputs[kMaxLevels] = {};
    ValueArrayWeight* weights[kMaxLevels] = {};
    // Slots below levels hold both an output and a weight set. levelsWanted is the deepest nesting
    // met so far, and depth is the number of blending mixers active at the moment, back to 0 after
    // an evaluation.
    uint32_t levels = 0;
    uint32_t levelsWanted = 0;
    uint32_t depth = 0;
};

AnimationGraphScratch* CreateAnimationGraphScratch(const AnimationGraphContext& c, memory::Allocator& alloc)
{
    AnimationGraphScratch* s = alloc.Construct<AnimationGraphScratch>();
    if (!s)
        return nullptr;
    s->valueLayout = c.valueLayout;
    s->avatar = c.avatar;
    s->motionOutput = c.motionOutputWanted;
    s->humanPose = c.humanPoseWanted;
    s->withoutSecondPose = c.withoutSecondPose;
    // One curve buffer serves all clip nodes in turn, so it is sized for the largest clip: clips
    // of 40, 120 and 75 curves give a capacity of 120.
    uint32_t curves = 0;
    for (uint32_t i = 0; i < c.clipEntryCount; ++i)
        if (const AnimationClip* clip = c.clipEntries[i].clip)
            if (const ClipMuscleConstant* k = clip->GetMuscleClipConstant(); k && k->m_Clip.Get())
                curves = std::max(curves, GetClipCurveCount(k->m_Clip.Get()));
    s->curves = alloc.ConstructArray<float>(curves);
    // If the buffer could not be allocated the capacity is 0, and clip nodes create their own
    // outputs.
    s->curveCapacity = s->curves ? curves : 0u;
    // The deltas and the mixer levels start empty and are added once an evaluation has asked for
    // them, so simple graphs do not pay for them.
    if (CanRebaseRootMotionChain(c))
    {
        s->chainLocal = CreateSkeletonPose(c.avatar->m_RootMotionSkeleton.Get(), alloc);
        s->chainGlobal = CreateSkeletonPose(c.avatar->m_RootMotionSkeleton.Get(), alloc);
    }
    return s;
}

void DestroyAnimationGraphScratch(AnimationGraphScratch* s, memory::Allocator& alloc)
{
    if (!s)
        return;
    alloc.Destroy(s->curves);
    for (ValueArray* v : s->deltas)
        DestroyValueArray(v, alloc);
    DestroySkeletonPose(s->chainLocal, alloc);
    DestroySkeletonPose(s->chainGlobal, alloc);
    // Only the slots below levels were filled; the rest have nothing to destroy.
    for (uint32_t i = 0; i < s->levels; ++i)
    {
        DestroyAnimationGraphOutput(s->outputs[i], alloc);
        DestroyValueArrayWeight(s->weights[i], alloc);
    }
    alloc.Destroy(s);
}

bool AnimationGraphScratchFits(const AnimationGraphScratch& s, const AnimationGraphContext& c)
{
    // Layout and avatar are compared by address, not content. Curve capacity is left out because
    // the clip node checks it for its own clip.
    return s.valueLayout == c.valueLayout && s.avatar == c.avatar && s.motionOutput == c.motionOutputWanted &&
           s.humanPose == c.humanPoseWanted && s.withoutSecondPose == c.withoutSecondPose;
}

void GrowAnimationGraphScratch(AnimationGraphScratch& s, memory::Allocator& alloc)
{
    // Must run between evaluations, since nodes hold pointers into the scratch while they
    // evaluate. Arrays that already exist are kept, so a partly failed earlier attempt is
    // completed.
    if (s.deltasWanted && s.valueLayout)
        for (ValueArray*& v : s.deltas)
            if (!v)
                v = CreateValueArray(s.valueLayout, alloc);
    // The request is dropped even when an allocation failed; a clip that still finds an array
    // missing raises it again.
    s.deltasWanted = false;
    while (s.levels < s.levelsWanted && s.levels < AnimationGraphScratch::kMaxLevels)
    {
        AnimationGraphOutput* o = CreateAnimationGraphOutput(s.valueLayout, s.motionOutput, s.humanPose, s.withoutSecondPose, alloc);
        ValueArrayWeight* w = CreateValueArrayWeight(s.valueLayout, alloc);
        // A level needs both parts, so if one is missing the other is given back and growth stops.
        // levelsWanted is kept, which makes the next call try again.
        if (!o || !w)
        {
            DestroyAnimationGraphOutput(o, alloc);
            DestroyValueArrayWeight(w, alloc);
            break;
        }
        s.outputs[s.levels] = o;
        s.weights[s.levels] = w;
        ++s.levels;
    }
}

namespace
{
// The scratch an input carries, when it was made for this context.
AnimationGraphScratch* ScratchOf(const AnimationGraphInput& in, const AnimationGraphContext& c)
{
    // A scratch made for another context is ignored, which sends the nodes to temporaries of the
    // right size instead of buffers with the wrong layout.
    return in.scratch && AnimationGraphScratchFits(*in.scratch, c) ? in.scratch : nullptr;
}
}

void EvaluateAnimationGraph(AnimationPlayable& root, const AnimationGraphContext& context, const AnimationGraphInput& input,
                            AnimationGraphOutput& output, dynamic_array<ClipEventInfo>* events)
{
    // Runs before anything is written, because pose nodes take their snapshot of the previous
    // layer outputs in this step.
    root.BeginEvaluation(context, nullptr);
    SetValueArrayMask(output.valueMask, false);
    ResetOutputPoses(context, output);
    root.Evaluate(context, input, output);
    // The nodes marked what they wrote; inverting the mask selects the rest for the copy of the
    // defaults. If values 0 and 2 of three were written, only value 1 is copied. The mask is left
    // inverted for the caller.
    InvertValueArrayMask(output.valueMask);
    ValueArrayMaskedCopy(context.defaultValues, output.values, output.valueMask);
    if (WantsMotion(context) && output.motionOutput && input.avatarInput)
    {
        MotionOutput& mo = *output.motionOutput;
        const float dt = input.avatarInput->deltaTime;
        mo.m_DeltaTime = dt;
        // Without linear velocity blending the nodes deliver velocities already multiplied by the
        // time step, so they were blended as displacements and are divided here once. A
        // displacement of 0.05 over a step of 0.02 gives 2.5.
        if (!input.avatarInput->linearVelocityBlending)
        {
            // Update(0) is legal: no division by zero, no NaN.
            if (dt != 0.0f)
            {
                mo.m_Velocity = mo.m_Velocity * (1.0f / dt);
                mo.m_AngularVelocity = mo.m_AngularVelocity * (1.0f / dt);
            }
            else
                mo.m_Velocity = mo.m_AngularVelocity = float4(0, 0, 0, 0);
        }
    }
    if (events)
        root.CollectEventClips(*events, 1.0f);
}

namespace
{
// Takes the root-motion transform x out of the chain from the avatar root to its root-motion bone
// (the last node of the root-motion skeleton), so that moving the object by the root motion leaves
// the bone where the clip placed it. The chain's local transforms come from the values w (the
// default pose where a component is not animated) and go back into them.
void RebaseRootMotionChain(const AvatarConstant& a, const SkeletonBinding* nodeValues, ValueArray& w, const xform& x,
                           SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton& rs = *a.m_RootMotionSkeleton;
    const int32_t* index = a.m_RootMotionSkeletonIndexArray.Get();
    const int32_t bone = int32_t(rs.m_Count) - 1;
    const int32_t parent = rs.m_Node[bone].m_ParentId;
    // The whole chain is read and its global placement computed before the root changes, because
    // the bone's old placement is needed further down.
    ReadRootMotionChain(rs, *a.m_AvatarSkeletonPose, w, nodeValues, index, local, bone, 0);
    SkeletonPoseComputeGlobal(&rs, &local, &global);
    // The root-motion transform is put at the chain's root, which moves the parent. The global
    // pass below starts at the parent and leaves the bone's own entry at its old value.
    local.m_X[0] = x;
    if (a.m_RootMotionBoneIndex > 0)
        SkeletonPoseComputeGlobalChain(&rs, &local, &global, parent, -1);
    // The bone's old global placement, expressed under its moved parent.
    local.m_X[bone] = math::invmul(global.m_X[parent], global.m_X[bone]);
    // The root goes back to identity before writing, since x now travels as object motion and
    // would otherwise be applied twice.
    local.m_X[0] = xform();
    WriteRootMotionChain(rs, local, nodeValues, index, w, bone, 0);
}
}

// [SECTION] Clip node
AnimationClipPlayable::~AnimationClipPlayable() { FreeClipMemory(); }

void AnimationClipPlayable::FreeClipMemory()
{
    // The clip memory is owned and destroyed here. The constant and the binding are borrowed, so
    // those pointers are only cleared, and Evaluate then treats the node as having no clip.
    if (m_ClipMemory)
        DestroyClipMemory(m_ClipMemory, m_Allocator);
    m_ClipMemory = nullptr;
    m_ClipConstant = nullptr;
    m_ClipBinding = nullptr;
}

void AnimationClipPlayable::PrepareFrame(const PlayableFrameData& frame)
{
    // A node that is stopped, or was already advanced for this frame id, keeps its times, so being
    // reached twice in a frame does not advance it twice.
    if (m_PlayState == 0 || frame.frameID == m_LastFrameID)
        return;
    m_PreviousTime = m_Time;
    // The step is the frame's time difference scaled by the playback speed: from 10.0 to 10.5 at
    // speed 2 the clip moves 1.0 forward, and a negative speed moves it back.
    m_Time += m_PlaybackSpeed * float(frame.time - frame.previousTime);
    m_LastFrameID = frame.frameID;
}

void AnimationClipPlayable::SetTime(double time)
{
    // The old time becomes the previous time, so the next evaluation and event collection see the
    // jump as the interval played.
    m_PreviousTime = m_Time;
    m_Time = float(time);
}

void AnimationClipPlayable::Release()
{
    if (m_MemoryAllocated)
        FreeClipMemory();
    AnimationPlayable::Release();
}

void AnimationClipPlayable::ReleaseMemory()
{
    if (m_MemoryAllocated)
        FreeClipMemory();
    m_MemoryAllocated = false;
    AnimationPlayable::ReleaseMemory();
}

void AnimationClipPlayable::AllocateMemory(const AnimationGraphContext& context)
{
    if (m_MemoryAllocated)
        return;
    // Marked before the search, so a node without a clip, or with one that is not among the
    // entries, is not searched again until it is released.
    m_MemoryAllocated = true;
    if (!m_Clip)
        return;
    for (uint32_t i = 0; i < context.clipEntryCount; ++i)
    {
        const ClipSetEntry& entry = context.clipEntries[i];
        if (entry.clip != m_Clip)
            continue;
        const ClipMuscleConstant* constant = m_Clip->GetMuscleClipConstant();
        if (!constant || !constant->m_Clip.Get())
            return;
        const Clip* clip = constant->m_Clip.Get();
        // An entry may carry a smaller set of curves to evaluate; the count is used only when the
        // context says so and it is not negative. Otherwise all the clip's curves are counted.
        const uint32_t curves = context.entriesCarryCurveCounts && entry.evaluatedCurveCount >= 0 ? uint32_t(entry.evaluatedCurveCount)
                                                                                                  : GetClipCurveCount(clip);
        m_ClipMemory = CreateClipMemory(clip, curves, m_Allocator);
        m_ClipConstant = constant;
        // The node keeps a pointer into the context's entry array, so that array must neither move
        // nor be freed before FreeClipMemory runs.
        m_ClipBinding = &entry;
        return;
    }
}

Object* AnimationClipPlayable::GetAsset() const { return m_Clip; }

void AnimationClipPlayable::CollectClips(dynamic_array<AnimationClip*>& clips)
{
    if (m_Clip)
        clips.push_back(m_Clip);
    AnimationPlayable::CollectClips(clips);
}

namespace
{
ClipValueBinding ValueBindingOf(const ClipSetEntry& e)
{
    ClipValueBinding b;
    b.m_Positions = e.positions;
    b.m_Rotations = e.rotations;
    b.m_EulerRotations = e.eulerRotations;
    b.m_RotationOrders = e.eulerOrders;
    b.m_Scales = e.scales;
    b.m_Floats = e.floats;
    b.m_Integers = e.objectReferences;
    b.m_IntegerTable = reinterpret_cast<const uint8_t*>(e.objectReferenceMapping);
    // The object reference mapping is passed on as raw bytes, so the size is in bytes and not in
    // entries.
    b.m_IntegerTableSize = e.objectReferenceMappingCount * uint32_t(sizeof(ObjectReference));
    return b;
}
}

void AnimationClipPlayable::Evaluate(const AnimationGraphContext& c, const AnimationGraphInput& in, AnimationGraphOutput& o)
{
    if (!m_ClipConstant || !m_ClipMemory || !m_ClipBinding)
    {
        // A node without clip writes nothing (the defaults fill in at the root) or holds the
        // layer's previous values.
        if (m_WriteDefaultValues || !in.previousValues)
            SetValueArrayMask(o.valueMask, false);
        else
        {
            SetValueArrayMask(o.valueMask, true);
            ValueArrayMaskedCopy(in.previousValues, o.values, o.valueMask);
        }
        ResetOutputPoses(c, o);
        return;
    }
    const ClipMuscleConstant& k = *m_ClipConstant;
    const Clip* clip = k.m_Clip.Get();
    const float length = k.m_StopTime - k.m_StartTime;
    // Times are handed on as fractions of the clip length, with 0 for a clip of no length. For a
    // clip from 1 to 3, a node time of 1 gives 0.5.
    const float normalized = length != 0.0f ? m_Time / length : 0.0f;
    const float previous = length != 0.0f ? m_PreviousTime / length : 0.0f;

    ClipMuscleInput mi;
    mi.m_Time = normalized;
    mi.m_PreviousTime = previous;
    // The target index is clamped to 0 through 5, since it comes from outside the graph.
    mi.m_TargetIndex = in.avatarInput ? std::max(0, std::min(5, in.avatarInput->targetIndex)) : 0;
    mi.m_TargetTime = in.avatarInput ? in.avatarInput->targetTime : 1.0f;
    mi.m_Speed = m_TimeScale;
    mi.m_InputMirror = m_Mirror;
    mi.m_InputCycleOffset = m_CycleOffset;

    float mappedPosition = 0.0f, cycles = 0.0f;
    // Besides the time to sample, this fills mappedPosition, which the loop blend near the end
    // needs. The clip's own cycle offset and the node's are added together.
    const float clipTime = ComputeClipTime(k.m_LoopTime, mappedPosition, cycles, normalized < 0.0f, normalized, k.m_StartTime,
                                           k.m_StopTime, k.m_CycleOffset + m_CycleOffset, m_TimeScale);

    AnimationGraphScratch* scratch = ScratchOf(in, c);
    memory::KorvathAllocator temp(kMemTempAlloc);
    ClipOutput view;
    ClipOutput* sampled = nullptr;
    // The shared buffer is used only if it can hold all this clip's curves. Otherwise the clip
    // gets a temporary output, which is slower but gives the same result.
    if (const uint32_t count = GetClipCurveCount(clip); scratch && scratch->curves && count <= scratch->curveCapacity)
    {
        // Cleared like a new output: curves the sampling does not reach read 0.
        std::fill(scratch->curves, scratch->curves + count, 0.0f);
        view.m_Values = scratch->curves;
        view.m_Count = count;
        sampled = &view;
    }
    else
        sampled = CreateClipOutput(clip, temp);
    SampleClip(clip, clipTime, m_ClipMemory, sampled);
    const float* curves = sampled ? sampled->m_Values : nullptr;
    const uint32_t curveCount = sampled ? sampled->m_Count : 0u;

    // Supplies values for what the clip does not provide: the defaults when the node writes
    // defaults or has no history, otherwise the layer's previous values.
    const ValueArray* fallback = (m_WriteDefaultValues || !in.previousValues) ? c.defaultValues : in.previousValues;
    const ClipValueBinding binding = ValueBindingOf(*m_ClipBinding);
    if (fallback && o.values && o.valueMask)
        WriteClipValues(*fallback, curves, curveCount, binding, uint32_t(std::max(c.integerTableStride, 0)), *o.values, *o.valueMask,
                        !m_WriteDefaultValues);

    const bool loopBlend = k.m_LoopTime && k.m_LoopBlend;
    ValueArray *start = nullptr, *stop = nullptr, *reference = nullptr;
    bool tempDeltas = false;
    if ((in.additive || loopBlend) && c.valueLayout && o.values && o.valueMask)
    {
        if (scratch && scratch->deltas[0] && scratch->deltas[1] && scratch->deltas[2])
        {
            // These arrays still hold what the last clip node left in them, so they are reset
            // before use.
            start = scratch->deltas[0], stop = scratch->deltas[1], reference = scratch->deltas[2];
            for (ValueArray* v : scratch->deltas)
                ResetValueArray(*v);
        }
        else
        {
            // The first loop-blended or additive clip: the next allocate pass adds the arrays.
            if (scratch)
                scratch->deltasWanted = true;
            // Remembers who owns the arrays: temporaries are destroyed at the end of this call,
            // scratch arrays must not be.
            tempDeltas = true;
            start = CreateValueArray(c.valueLayout, temp);
            stop = CreateValueArray(c.valueLayout, temp);
            reference = CreateValueArray(c.valueLayout, temp);
        }
        // Comes after WriteClipValues because it works with the value mask filled there. If one of
        // the three arrays is missing, the additive and loop steps are skipped together.
        if (start && stop && reference)
            ReadClipValueDeltas(k, *o.values, binding, *o.valueMask, *start, *stop, *reference);
    }

    SkeletonPose *chainLocal = nullptr, *chainGlobal = nullptr;
    bool tempChain = false;
    if (WantsMotion(c) && o.motionOutput)
    {
        MotionOutput& mo = *o.motionOutput;
        const bool rootMotionBone = c.avatar && c.avatar->m_RootMotionBoneIndex != -1;
        if (c.humanPoseWanted && o.humanPose)
        {
            SamplePreviousFrame(k, mi, mo, *m_ClipMemory);
            ComputeHumanRootMotion(k, mi, curves, curveCount, mo, *o.humanPose, *m_ClipMemory);
            if (in.additive)
            {
                HumanPose ref;
                ConstructHumanPose(&ref);
                // The reference comes from the stored reference pose when the clip has one,
                // otherwise from the start values of its deltas.
                if (k.m_ValueArrayReferencePoseCount != 0 && k.m_ValueArrayReferencePose.Get() != nullptr)
                    GetHumanPoseFromValues(k, k.m_ValueArrayReferencePose.Get(), k.m_ValueArrayReferencePoseCount, ref);
                else
                    GetHumanPoseFromDeltaStart(k, k.m_ValueArrayDelta.Get(), k.m_ValueArrayDeltaCount, ref);
                // The pose built from clip data is mirrored by the clip's own flag before the
                // subtraction, so that left and right match the sampled pose.
                if (k.m_Mirror)
                    MirrorHumanPose(&ref);
                // The root is sampled relative to the motion; the difference is taken of the whole placement.
                o.humanPose->m_RootX = mul(mo.m_MotionX, o.humanPose->m_RootX);
                SubtractHumanPose(o.humanPose, o.humanPose, &ref);
                for (HumanGoal& g : o.humanPose->m_GoalArray)
                    g.m_X = xform();
                // An additive clip contributes a pose difference and no root motion. This has to
                // follow the line that folds the motion into the root, which still reads it.
                ResetMotionOutput(mo);
            }
            if (o.secondHumanPose)
                CopyHumanPose(o.secondHumanPose, o.humanPose, false);
        }
        else
        {
            ComputeGenericRootMotion(k, mi, mo, *m_ClipMemory);
            // The generic case drops additive root motion in the same way when the avatar has a
            // root-motion bone.
            if (rootMotionBone && in.additive)
                ResetMotionOutput(mo);
            else if (rootMotionBone && o.values && CanRebaseRootMotionChain(c))
            {
                const uint32_t nodes = c.avatar->m_RootMotionSkeleton->m_Count;
                // The scratch may lack the chain poses even when it fits the context, because they
                // can fail to allocate, so both pointers and both node counts are checked.
                if (scratch && scratch->chainLocal && scratch->chainGlobal && scratch->chainLocal->m_Count == nodes &&
                    scratch->chainGlobal->m_Count == nodes)
                    chainLocal = scratch->chainLocal, chainGlobal = scratch->chainGlobal;
                else
                {
                    tempChain = true;
                    chainLocal = CreateSkeletonPose(c.avatar->m_RootMotionSkeleton.Get(), temp);
                    chainGlobal = CreateSkeletonPose(c.avatar->m_RootMotionSkeleton.Get(), temp);
                }
                if (chainLocal && chainGlobal)
                {
                    // The chain starts from identity every evaluation, as new poses would.
                    for (uint32_t i = 0; i < chainLocal->m_Count; ++i)
                        chainLocal->m_X[i] = xform();
                    // The start and stop values are rebased with their own root transforms so that
                    // they are in the same space as the sampled values. It must happen before the
                    // loop blend adds their difference.
                    if (loopBlend && start && stop)
                    {
                        RebaseRootMotionChain(*c.avatar, c.nodeValueIndices, *start, mo.m_MotionStartX, *chainLocal, *chainGlobal);
                        RebaseRootMotionChain(*c.avatar, c.nodeValueIndices, *stop, mo.m_MotionStopX, *chainLocal, *chainGlobal);
                    }
                    RebaseRootMotionChain(*c.avatar, c.nodeValueIndices, *o.values, mo.m_MotionX, *chainLocal, *chainGlobal);
                }
            }
        }

        // A gravity weight animated by the clip wins. Otherwise a generic clip without a
        // root-motion bone gets 1, and the remaining cases take 1 or 0 from the clip's vertical
        // loop setting.
        if (c.gravityWeightIndex >= 0 && o.valueMask && uint32_t(c.gravityWeightIndex) < o.valueMask->m_FloatCount &&
            o.valueMask->m_FloatValues[c.gravityWeightIndex])
            mo.m_GravityWeight = o.values->m_FloatValues[c.gravityWeightIndex];
        else if (!c.humanPoseWanted && !rootMotionBone)
            mo.m_GravityWeight = 1.0f;
        else
            mo.m_GravityWeight = k.m_LoopBlendPositionY ? 1.0f : 0.0f;
        // With linear velocity blending the velocities stay as they are, and the finishing step
        // leaves them alone too; both places must test the same flag.
        if (!in.avatarInput || !in.avatarInput->linearVelocityBlending)
        {
            // The graph's finishing step divides by the delta time again at the root.
            mo.m_Velocity = mo.m_Velocity * mo.m_DeltaTime;
            mo.m_AngularVelocity = mo.m_AngularVelocity * mo.m_DeltaTime;
        }
    }

    if (start && stop && reference)
    {
        // An additive clip is first reduced to its difference from the reference. The loop
        // correction follows and spreads the gap between start and stop according to the mapped
        // position.
        if (in.additive)
            ValueArraySubtract(reference, o.values, o.valueMask);
        if (loopBlend)
            ValueArrayAddDifference(start, stop, o.values, o.valueMask, mappedPosition);
    }
    if (tempChain)
    {
        DestroySkeletonPose(chainGlobal, temp);
        DestroySkeletonPose(chainLocal, temp);
    }
    if (tempDeltas)
    {
        DestroyValueArray(reference, temp);
        DestroyValueArray(stop, temp);
        DestroyValueArray(start, temp);
    }
    // The view lives on the stack and borrows the scratch curves, so only an output created in
    // this call is destroyed.
    if (sampled != &view)
        DestroyClipOutput(sampled, temp);
}

void AnimationClipPlayable::CollectEventClips(dynamic_array<ClipEventInfo>& events, float weight)
{
    // A clip at weight 0 still reports when one of the two low message bits is set, so an event at
    // the moment a state is entered or left is not lost.
    if (m_Clip && !m_Clip->m_Events.empty() && (weight > 0.0f || ((m_MessageFlags & 3u) != 0 && m_MessageFlags != 128)))
    {
        const ClipMuscleConstant* k = m_Clip->GetMuscleClipConstant();
        const float L = k ? k->m_StopTime - k->m_StartTime : 0.0f;
        // A clip of zero length, or without a constant, divides by 1 instead.
        const float D = L != 0.0f ? L : 1.0f;
        const bool loop = k && k->m_LoopTime;
        const float start = k ? k->m_StartTime : 0.0f, stop = k ? k->m_StopTime : 0.0f;
        const float offset = (k ? k->m_CycleOffset : 0.0f) + m_CycleOffset;
        // The sign of the current time is used for both conversions, so the two ends of the
        // interval are mapped by the same rule.
        const bool negative = m_Time < 0.0f;
        float pos = 0.0f, cycles = 0.0f;
        float prevTime = ComputeClipTime(loop, pos, cycles, negative, m_PreviousTime / D, start, stop, offset, m_TimeScale);
        float time = ComputeClipTime(loop, pos, cycles, negative, m_Time / D, start, stop, offset, m_TimeScale);

        ClipEventInfo info;
        info.clip = m_Clip;
        info.stateInfo = m_StateInfo;
        info.clipInstanceID = m_Clip->GetInstanceID();
        info.weight = weight;
        info.effectiveSpeed = m_TimeScale * m_StateInfo.speedMultiplier;
        bool adjusted = false;
        if (m_MessageFlags != 128 && (m_MessageFlags & 1u))
        {
            // Entered this frame: an event at the very start or end of the clip must still fire.
            uint32_t bits = 0;
            if (time == 0.0f || prevTime == 0.0f)
                bits = 0xB58637BDu, adjusted = true;
            else if (time == 1.0f || prevTime == 1.0f)
                bits = 0x3F800008u, adjusted = true;
            // The bit pattern is copied into the float as it stands, without a numeric conversion.
            // Only the previous time is moved; the current time stays exact.
            if (adjusted)
                std::memcpy(&prevTime, &bits, sizeof(bits));
        }
        // Considered only if the entry case above changed nothing, so the two adjustments are not
        // combined.
        if (!adjusted && m_MessageFlags != 128 && (m_MessageFlags & 2u) && loop && m_StateMemory)
        {
            // Where the transition out began, on the clip's own time line.
            float x = 0.0f, n = 0.0f;
            const float ts = m_StateMemory->m_TransitionStartTime;
            const float a = ComputeClipTime(true, x, n, ts < 0.0f, ts, start, stop, offset, m_TimeScale);
            // A start that falls exactly on a loop boundary maps to 0 after at least one cycle. It
            // is counted as the end of the clip by adding one length.
            const float b = (n != 0.0f && a == 0.0f) ? 1.0f : 0.0f;
            float d = m_StateMemory->m_TransitionDuration;
            // A transition that is not fixed gives its duration as a fraction, which the clip
            // length turns into clip time.
            if (!m_StateMemory->m_FixedTransition)
                d *= L;
            const float e = d + a + L * b;
            // The interval is cut where the transition ends, unless that lies beyond the clip.
            // With length 2, stop 2, a start mapped to 1.5 and a fraction of 0.1, the end is 1.5 +
            // 0.2 = 1.7, so later events do not fire.
            if (e <= stop)
            {
                time = e;
                // Keeps the previous time from lying after the shortened end, which would read as
                // backward play or a loop.
                if (e < prevTime)
                    prevTime = e;
            }
        }
        info.previousTime = prevTime;
        info.time = time;
        events.push_back(info);
    }
    AnimationPlayable::CollectEventClips(events, weight);
}

// [SECTION] Mixer
void AnimationMixerPlayable::Evaluate(const AnimationGraphContext& c, const AnimationGraphInput& in, AnimationGraphOutput& o)
{
    // Inputs that are connected and have a positive weight are counted first, since the common
    // cases of none and one need no blending.
    uint32_t active = 0, only = 0;
    for (uint32_t i = 0; i < m_Inputs.size(); ++i)
        if (m_Inputs[i].playable && m_Inputs[i].weight > 0.0f)
        {
            if (active == 0)
                only = i;
            ++active;
        }
    if (active == 0)
    {
        SetValueArrayMask(o.valueMask, false);
        ResetOutputPoses(c, o);
        return;
    }
    // A single input at exactly 1 writes straight into the caller's output. At another weight,
    // such as 0.5, it goes through the blend below, which has to deal with the missing share.
    if (active == 1 && m_Inputs[only].weight == 1.0f)
    {
        m_Inputs[only].playable->Evaluate(c, in, o);
        return;
    }
    memory::KorvathAllocator temp(kMemTempAlloc);
    const bool motion = WantsMotion(c);
    const HumanPoseMask& mask = MaskOf(in);
    ClearValueArrayMask(o.valueMask);
    if (motion && o.motionOutput)
        ClearMotionOutput(*o.motionOutput);
    if (c.humanPoseWanted)
    {
        if (o.humanPose)
            ClearHumanPose(o.humanPose);
        if (o.secondHumanPose)
            ClearHumanPose(o.secondHumanPose);
    }
    // One scratch level per nesting of blending mixers; a level the scratch lacks comes from
    // temporaries this time and from the scratch after the next allocate pass. The summed weights
    // need no reset (each value's first contribution sets its weight).
    AnimationGraphScratch* scratch = ScratchOf(in, c);
    // Each blending mixer takes the next level while its inputs run, so a mixer nested in this one
    // gets its own buffers. The matching decrement at the end must be reached, so no return may be
    // added in between.
    const uint32_t level = scratch ? scratch->depth++ : 0u;
    const bool own = scratch && level < scratch->levels;
    if (scratch && !own)
        scratch->levelsWanted = std::max(scratch->levelsWanted, level + 1);
    if (own)
        ResetGraphOutput(*scratch->outputs[level]);
    ValueArrayWeight* weights = own ? scratch->weights[level] : CreateValueArrayWeight(c.valueLayout, temp);
    AnimationGraphOutput* t = own ? scratch->outputs[level]
                                  : CreateAnimationGraphOutput(c.valueLayout, c.motionOutputWanted, c.humanPoseWanted, c.withoutSecondPose, temp);
    float total = 0.0f;
    for (const Input& input : m_Inputs)
    {
        // Written as a negated comparison so that a NaN weight is skipped too. Without a buffer
        // for the inputs none of them contributes.
        if (!input.playable || !(input.weight > 0.0f) || !t)
            continue;
        const float w = input.weight;
        total += w;
        // The same buffer receives one input after another; without clearing the mask, values
        // written by the previous input would count again for this one.
        SetValueArrayMask(t->valueMask, false);
        input.playable->Evaluate(c, in, *t);
        ValueArrayAccumulate(o.values, weights, o.valueMask, t->values, t->valueMask, w);
        if (motion && o.motionOutput && t->motionOutput)
            AddWeightedMotionOutput(*o.motionOutput, *t->motionOutput, c.motionOutputWanted, c.humanPoseWanted, mask, w);
        if (c.humanPoseWanted)
        {
            if (o.humanPose && t->humanPose)
                AccumulateHumanPose(o.humanPose, t->humanPose, w);
            if (o.secondHumanPose && t->secondHumanPose)
                AccumulateHumanPose(o.secondHumanPose, t->secondHumanPose, w);
        }
    }
    // Weights are summed per value, because inputs can animate different values. The defaults are
    // passed in for finishing values whose weights do not add up.
    ValueArrayFinishBlend(o.values, o.valueMask, weights, c.defaultValues);
    // Motion and human poses are normalised by one total instead, since inputs contribute them as
    // a whole. Weights of 0.5 and 0.25 give a total of 0.75.
    if (motion && o.motionOutput)
        NormalizeMotionOutput(*o.motionOutput, c.motionOutputWanted, c.humanPoseWanted, mask, total);
    if (c.humanPoseWanted)
    {
        if (o.humanPose)
            NormalizeHumanPose(o.humanPose, &total);
        if (o.secondHumanPose)
            NormalizeHumanPose(o.secondHumanPose, &total);
    }
    if (scratch)
        --scratch->depth;
    // Buffers of the scratch stay for the next evaluation; only the temporaries are destroyed.
    if (!own)
    {
        DestroyAnimationGraphOutput(t, temp);
        DestroyValueArrayWeight(weights, temp);
    }
}

// [SECTION] Layer mixer
AnimationLayerMixerPlayable::~AnimationLayerMixerPlayable() { FreeLayerOutputs(); }

// Emptying the list as well keeps the destructor from freeing the outputs a second time after
// Release.
void AnimationLayerMixerPlayable::FreeLayerOutputs()
{
    for (AnimationGraphOutput* out : m_LayerOutputs)
        DestroyAnimationGraphOutput(out, m_Allocator);
    m_LayerOutputs.clear();
}

bool AnimationLayerMixerPlayable::SetInputConnection(AnimationPlayable* input, int32_t port)
{
    if (!AnimationPlayable::SetInputConnection(input, port))
        return false;
    // Settings run parallel to the inputs, and Evaluate indexes them by layer without a check, so
    // each new slot gets default settings here.
    while (m_LayerSettings.size() < m_Inputs.size())
        m_LayerSettings.push_back(AnimationLayerSettings());
    return true;
}

AnimationLayerSettings* AnimationLayerMixerPlayable::GetLayerSettings(uint32_t layer)
{
    // Null is returned for a layer outside either array, so callers must test the pointer before
    // changing settings.
    return layer < m_LayerSettings.size() && layer < m_Inputs.size() ? &m_LayerSettings[layer] : nullptr;
}

void AnimationLayerMixerPlayable::AllocateMemory(const AnimationGraphContext& c)
{
    if (m_StoreLayerOutputs && !m_MemoryAllocated)
    {
        // Outputs are created again only when the number of layers has changed. They are then
        // filled with the defaults, so the first evaluation has valid previous values to read.
        if (m_LayerOutputs.size() != m_Inputs.size())
        {
            FreeLayerOutputs();
            for (uint32_t i = 0; i < m_Inputs.size(); ++i)
                m_LayerOutputs.push_back(
                    CreateAnimationGraphOutput(c.valueLayout, c.motionOutputWanted, c.humanPoseWanted, c.withoutSecondPose, m_Allocator));
        }
        for (AnimationGraphOutput* out : m_LayerOutputs)
            if (out)
                ValueArrayCopy(c.defaultValues, out->values);
    }
    m_MemoryAllocated = true;
}

void AnimationLayerMixerPlayable::BeginEvaluation(const AnimationGraphContext& c, const AnimationGraphOutput*)
{
    m_ConnectionsChanged = false;
    for (uint32_t i = 0; i < m_Inputs.size(); ++i)
        if (AnimationPlayable* in = m_Inputs[i].playable)
            in->BeginEvaluation(c, GetLayerOutput(i));
}

void AnimationLayerMixerPlayable::Release()
{
    if (m_MemoryAllocated)
        FreeLayerOutputs();
    AnimationPlayable::Release();
}

void AnimationLayerMixerPlayable::Evaluate(const AnimationGraphContext& c, const AnimationGraphInput& in, AnimationGraphOutput& o)
{
    const bool motion = WantsMotion(c);
    // Stored outputs are used only while there is one per input; if a layer was added since
    // allocation, the shared temporary serves instead.
    const bool stored = m_StoreLayerOutputs && m_LayerOutputs.size() == m_Inputs.size();
    auto childInput = [&](uint32_t layer) {
        AnimationGraphInput child = in;
        const AnimationLayerSettings* s = layer < m_LayerSettings.size() ? &m_LayerSettings[layer] : nullptr;
        // The additive flag is replaced by the layer's own setting, while a layer without a body
        // mask inherits the mask passed in from above.
        child.additive = s && s->additive;
        child.humanPoseMask = s && s->bodyMask ? s->bodyMask : in.humanPoseMask;
        child.previousValues = stored && m_LayerOutputs[0] ? m_LayerOutputs[0]->values : nullptr;
        return child;
    };
    if (m_Inputs.size() == 1)
    {
        // One layer: no weight and no additive blend, but its masks apply. Managed code can leave
        // the only input unconnected: that gives an empty result instead of a crash.
        AnimationPlayable* only = m_Inputs[0].playable;
        if (!only)
        {
            SetValueArrayMask(o.valueMask, false);
            ResetOutputPoses(c, o);
            return;
        }
        const AnimationGraphInput child = childInput(0);
        only->Evaluate(c, child, o);
        const AnimationLayerSettings* s = m_LayerSettings.empty() ? nullptr : &m_LayerSettings[0];
        if (s && s->valueMask)
            AndValueArrayMask(o.valueMask, s->valueMask);
        if (c.humanPoseWanted && o.humanPose)
            ApplyHumanPoseMask(o.humanPose, MaskOf(child));
        // Copied after the masks are applied, so the stored output holds what this layer delivered
        // and can serve as its history in the next evaluation.
        if (stored && m_LayerOutputs[0])
            CopyAnimationGraphOutput(o, *m_LayerOutputs[0], c.motionOutputWanted, c.humanPoseWanted, MaskOf(child));
        return;
    }

    // While layers are blended, a set bit means that no layer has written the value yet. The
    // inversion at the end restores the usual meaning; with no contributing layer it yields an
    // empty mask.
    SetValueArrayMask(o.valueMask, true);
    ResetOutputPoses(c, o);
    memory::KorvathAllocator temp(kMemTempAlloc);
    AnimationGraphOutput* scratch = nullptr;
    // Without stored outputs one temporary is enough, because each layer is blended into the
    // result before the next one is evaluated.
    if (!m_Inputs.empty() && !stored)
        scratch = CreateAnimationGraphOutput(c.valueLayout, c.motionOutputWanted, c.humanPoseWanted, c.withoutSecondPose, temp);
    for (uint32_t i = 0; i < m_Inputs.size(); ++i)
    {
        AnimationGraphOutput* t = stored ? m_LayerOutputs[i] : scratch;
        const float w = m_Inputs[i].weight;
        AnimationPlayable* layer = m_Inputs[i].playable;
        // A positive-weight layer that managed code left unconnected contributes nothing.
        if (!(w > 0.0f) || !layer || !t)
            continue;
        const AnimationLayerSettings& s = m_LayerSettings[i];
        const AnimationGraphInput child = childInput(i);
        // Stored and shared outputs both carry marks from an earlier use, so the mask starts empty
        // for each layer.
        SetValueArrayMask(t->valueMask, false);
        layer->Evaluate(c, child, *t);
        // The layer's mask is applied before the blend, so values it excludes keep what the lower
        // layers produced.
        if (s.valueMask)
            AndValueArrayMask(t->valueMask, s.valueMask);
        ValueArrayLayerBlend(c.defaultValues, t->values, t->valueMask, s.additive, o.values, o.valueMask, w);
        // Additive layers do not touch root motion. An overriding layer blends it only when its
        // motion setting allows, but the motion used for human poses is still passed through.
        if (motion && !s.additive && o.motionOutput && t->motionOutput)
            LerpMotionOutput(*o.motionOutput, *t->motionOutput, c.motionOutputWanted && s.blendMotion, c.humanPoseWanted, MaskOf(child), w);
        if (c.humanPoseWanted && o.humanPose && t->humanPose)
        {
            // A copy, because the bits for hands the avatar lacks are cleared below and the
            // layer's own mask must stay unchanged.
            HumanPoseMask mask = MaskOf(child);
            const Human* human = c.avatar ? c.avatar->m_Human.Get() : nullptr;
            if (!human || !human->m_HasLeftHand)
                mask.Set(57, false);
            if (!human || !human->m_HasRightHand)
                mask.Set(58, false);
            if (s.additive)
            {
                BlendHumanPoseAdditive(o.humanPose, t->humanPose, mask, w);
                // The second pose is blended only when mask bit 0 is set; the main pose is passed
                // the mask in any case.
                if (o.secondHumanPose && t->secondHumanPose && mask.Test(0))
                    BlendHumanPoseAdditive(o.secondHumanPose, t->secondHumanPose, mask, w);
            }
            else
            {
                BlendHumanPoseOverride(o.humanPose, t->humanPose, mask, w);
                if (o.secondHumanPose && t->secondHumanPose && mask.Test(0))
                    BlendHumanPoseOverride(o.secondHumanPose, t->secondHumanPose, mask, w);
            }
        }
    }
    DestroyAnimationGraphOutput(scratch, temp);
    InvertValueArrayMask(o.valueMask);
}

// [SECTION] Pose node
AnimationPosePlayable::~AnimationPosePlayable()
{
    DestroyAnimationGraphOutput(m_StoredOutput, m_Allocator);
}

void AnimationPosePlayable::AllocateMemory(const AnimationGraphContext& c)
{
    // Allocating once keeps the captured pose alive when the allocate pass runs again; a new
    // output would lose it.
    if (m_MemoryAllocated)
        return;
    m_StoredOutput = CreateAnimationGraphOutput(c.valueLayout, c.motionOutputWanted, c.humanPoseWanted, c.withoutSecondPose, m_Allocator);
    m_MemoryAllocated = true;
}

void AnimationPosePlayable::BeginEvaluation(const AnimationGraphContext& c, const AnimationGraphOutput* previous)
{
    // The request stays pending until there is both storage and a previous output, so a capture
    // asked for too early happens at a later evaluation.
    if (m_CaptureRequested && m_StoredOutput && previous)
    {
        // The pose is copied, not referenced, because the previous output is overwritten during
        // the evaluation that follows. The full mask takes all of it, and masking waits until
        // Evaluate.
        CopyAnimationGraphOutput(*previous, *m_StoredOutput, c.motionOutputWanted, c.humanPoseWanted, FullHumanPoseMask());
        m_CaptureRequested = false;
    }
    AnimationPlayable::BeginEvaluation(c, previous);
}

void AnimationPosePlayable::Evaluate(const AnimationGraphContext& c, const AnimationGraphInput& in, AnimationGraphOutput& o)
{
    // Before allocation or after Release the node contributes nothing, and the parent or the root
    // fills in its values.
    if (!m_StoredOutput)
    {
        SetValueArrayMask(o.valueMask, false);
        ResetOutputPoses(c, o);
        return;
    }
    CopyAnimationGraphOutput(*m_StoredOutput, o, c.motionOutputWanted, c.humanPoseWanted, MaskOf(in));
}

void AnimationPosePlayable::Release()
{
    if (m_MemoryAllocated)
    {
        DestroyAnimationGraphOutput(m_StoredOutput, m_Allocator);
        // Cleared because the destructor also destroys this pointer and AllocateMemory may replace
        // it later.
        m_StoredOutput = nullptr;
    }
    AnimationPlayable::Release();
}
