/*
 * Builds animation clips, controllers and avatars as data blocks in code. The clip writer fills
 * its clip in place, while the controller and avatar builders return a block in the caller's
 * allocator; placed in a stored form, that block is serialized to memory and read back through the
 * asset's own Transfer. Parameters, states and paths are identified by hashed name, so the
 * builders can also fill a table from hash back to text. The human avatar starts from the generic
 * one and takes over its skeleton and poses.
 */
#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Korvath/Skeleton.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace korvath;

namespace
{
const uint16_t kTransformClassID = 4;

// The stored form and the asset must transfer the same fields in the same order and alignment.
// Checking the error flag alone is not enough: a read can stop early without an error, and then
// only the end position, compared with the number of bytes written, tells.
template<class Stored, class Asset> bool WriteAndRead(Stored& stored, Asset& asset)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    stored.Transfer(w);
    w.CompleteWriting();

    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    StreamReadTransfer r;
    r.SetupRead(0, kMemAnimation, &reader, 0, bytes.size());
    asset.Transfer(r);
    const bool failed = r.GetCache().HasError();
    return !failed && r.GetCache().Finish() == bytes.size();
}
} // namespace

bool ReadStoredInto(StoredController& stored, AnimatorController& asset) { return WriteAndRead(stored, asset); }
bool ReadStoredInto(StoredAvatar& stored, Avatar& asset) { return WriteAndRead(stored, asset); }

GenericBinding TransformCurveBinding(const std::string& path, TransformCurveProperty property)
{
    GenericBinding b;
    // The animator's own object gets id 0 instead of the hash of an empty string.
    // BuildGenericAvatar gives its first node the same id, so bindings and skeleton agree on the
    // root.
    b.path = path.empty() ? 0 : ComputeNameId(path.c_str());
    b.classID = kTransformClassID;
    b.attribute = property == kCurveLocalPosition ? kBindPosition : property == kCurveLocalEulerAngles ? kBindEulerRotation : kBindScale;
    if (property == kCurveLocalEulerAngles)
        b.customType = uint8_t(kEulerCustomTypeBase + 4); // the transform's own order, z then x then y
    return b;
}

// Lays all curves side by side in one dense block. The length must be above zero, as it is a
// divisor, and each curve needs a nonzero dimension and at least two keys, since the interpolation
// reads key i and key i + 1.
void WriteDenseClip(AnimationClip& clip, float length, bool loop, const std::vector<DenseCurve>& curves)
{
    memory::ChainedAllocator& a = clip.GetClipAllocator();
    ClipMuscleConstant& muscle = clip.EnsureMuscleClip(0); // every muscle slot unbound
    clip.SetMuscleClipSize(1);
    muscle.m_StartTime = 0.0f;
    muscle.m_StopTime = length;
    muscle.m_LoopTime = loop;
    // Every curve sampled at the same rate: as many frames as the longest curve has keys.
    size_t frames = 2;
    uint32_t values = 0;
    for (const DenseCurve& c : curves)
    {
        frames = std::max(frames, c.keys.size() / c.dimension);
        values += c.dimension;
    }
    // The bindings name the clip's first curves in order: the humanoid curves go after them.
    std::vector<const DenseCurve*> ordered;
    // The first pass takes the curves with a binding, the second those with a muscle slot, both in
    // the caller's order. Otherwise a humanoid curve between two bound ones would shift the second
    // binding onto the wrong values.
    for (int humanoid = 0; humanoid < 2; ++humanoid)
        for (const DenseCurve& c : curves)
            if ((c.slot >= 0) == (humanoid == 1))
                ordered.push_back(&c);
    Clip* data = a.Construct<Clip>();
    DenseClip& d = data->m_DenseClip;
    d.m_FrameCount = int32_t(frames);
    d.m_CurveCount = values;
    // Frames include both ends: 31 frames over 2 seconds are 30 steps, a rate of 15.
    d.m_SampleRate = float(frames - 1) / length;
    // Stored frame by frame. With 5 frames and curves of 3 and 4 values, the second curve's first
    // value in frame 2 is at 2 * 7 + 3 = 17, of 35 samples.
    float* samples = build::Array(a, d.m_SampleCount, d.m_SampleArray, uint32_t(frames) * values);
    ValueDelta* deltas = build::Array(a, muscle.m_ValueArrayDeltaCount, muscle.m_ValueArrayDelta, values);
    uint32_t first = 0; // the curve's first value in a frame
    for (const DenseCurve* cp : ordered)
    {
        const DenseCurve& c = *cp;
        const size_t keys = c.keys.size() / c.dimension;
        for (size_t f = 0; f < frames; ++f)
        {
            // Maps the frame onto this curve's own keys: with 3 keys and 5 frames, frame 3 gives
            // 1.5, halfway between keys 1 and 2.
            const float at = float(f) / float(frames - 1) * float(keys - 1);
            // The last frame falls exactly on the last key, where i + 1 would run past the end.
            // Capping i makes it the end of the final segment, with t = 1.
            const size_t i = std::min(size_t(at), keys - 2);
            const float t = at - float(i);
            for (uint32_t v = 0; v < c.dimension; ++v)
                samples[f * values + first + v] = c.keys[i * c.dimension + v] * (1.0f - t) + c.keys[(i + 1) * c.dimension + v] * t;
        }
        for (uint32_t v = 0; v < c.dimension; ++v)
        {
            deltas[first + v].m_Start = c.keys[v];
            deltas[first + v].m_Stop = c.keys[(keys - 1) * c.dimension + v];
            // A slot holds the position of its value within a frame, which is also its index among
            // the deltas. Values beyond the last slot are sampled but bound to none.
            if (c.slot >= 0 && c.slot + int32_t(v) < kClipMuscleCount)
                muscle.m_IndexArray[c.slot + int32_t(v)] = int32_t(first + v);
        }
        if (c.slot < 0)
            clip.m_ClipBindingConstant.genericBindings.push_back(c.binding);
        first += c.dimension;
    }
    muscle.m_Clip.Set(data);
    if (HasRootCurves(muscle))
    {
        // The body at the start, its change to the stop (start = stop * change) and the motion's
        // mean speed, as the root-motion steps read them.
        const math::xform start = GetRootStartX(muscle), stop = GetRootStopX(muscle);
        muscle.m_StartX = start;
        // Solves start = stop * change for the change; inverting the start instead would give the
        // inverse motion.
        muscle.m_DeltaPose.m_RootX = math::mul(math::inverse(stop), start);
        const math::xform motionStart = HasMotionCurves(muscle) ? GetMotionStartX(muscle) : start;
        const math::xform motionStop = HasMotionCurves(muscle) ? GetMotionStopX(muscle) : stop;
        // Moving from z = 0 to z = 3 in 2 seconds averages 1.5. Motion curves take precedence over
        // the body's.
        muscle.m_AverageSpeed = (motionStop.t - motionStart.t) * (1.0f / length);
        muscle.m_AverageSpeed.w = 0.0f;
    }
}

namespace
{
// Points each list entry at its own transition block. With no specs, count and array are left as
// their owner was constructed.
void BuildTransitions(memory::Allocator& a, const std::vector<ControllerTransitionSpec>& specs, uint32_t& count,
                      OffsetPtr<OffsetPtr<TransitionConstant>>& array)
{
    if (specs.empty())
        return;
    OffsetPtr<TransitionConstant>* list = build::Array(a, count, array, uint32_t(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const ControllerTransitionSpec& spec = specs[i];
        TransitionConstant* t = build::Transition(a, spec.destination, {});
        if (!spec.conditions.empty())
        {
            OffsetPtr<ConditionConstant>* c = build::PointerArray(a, t->m_ConditionCount, t->m_ConditionConstantArray, uint32_t(spec.conditions.size()));
            for (size_t k = 0; k < spec.conditions.size(); ++k)
                *c[k] = ConditionConstant{spec.conditions[k].mode, ComputeNameId(spec.conditions[k].parameter.c_str()), spec.conditions[k].threshold, 0};
        }
        // Zero is a real exit time; only a negative one means none, and it is stored as 0 with the
        // flag off.
        t->m_HasExitTime = spec.exitTime >= 0.0f;
        t->m_ExitTime = spec.exitTime >= 0.0f ? spec.exitTime : 0.0f;
        t->m_TransitionDuration = spec.duration;
        t->m_HasFixedDuration = true;
        list[i].Set(t);
    }
}
} // namespace

// Everything is allocated from `a`, so the block must not outlive it. `tos` may be null.
// Transition destinations and clip indices are copied as given, so the caller must keep them
// within the state and clip lists.
ControllerConstant* BuildOneLayerController(memory::Allocator& a, const std::vector<ControllerStateSpec>& specs,
                                            std::vector<std::pair<uint32_t, std::string>>* tos,
                                            const std::vector<ControllerParameterSpec>& parameters,
                                            const std::vector<ControllerTransitionSpec>& anyState)
{
    ControllerConstant* c = a.Construct<ControllerConstant>();
    ValueArrayConstant* values = build::ParameterLayout(a, {});
    if (!parameters.empty())
    {
        ValueConstant* e = build::Array(a, values->m_Count, values->m_ValueArray, uint32_t(parameters.size()));
        uint32_t next[16] = {};
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            e[i].m_ID = ComputeNameId(parameters[i].name.c_str());
            e[i].m_Type = parameters[i].type;
            // Each type counts its own indices, with triggers sharing the bools' counter: float,
            // bool, trigger, float get 0, 0, 1, 1.
            const uint32_t kind = e[i].m_Type == kTriggerType ? uint32_t(kBoolType) : e[i].m_Type;
            e[i].m_Index = kind < 16 ? next[kind]++ : 0;
            if (tos)
                tos->emplace_back(e[i].m_ID, parameters[i].name);
        }
    }
    c->m_Values.Set(values);
    // The default values are created from the layout, so the parameters have to be filled in
    // first.
    c->m_DefaultValues.Set(CreateValueArray(values, a));
    OffsetPtr<LayerConstant>* layers = build::PointerArray(a, c->m_LayerCount, c->m_LayerArray, 1);
    layers[0]->m_DefaultWeight = 1.0f;
    layers[0]->m_BodyMask = FullHumanPoseMask();
    layers[0]->m_SkeletonMask.Set(a.Construct<SkeletonMask>());
    OffsetPtr<StateMachineConstant>* machines = build::PointerArray(a, c->m_StateMachineCount, c->m_StateMachineArray, 1);
    machines[0]->m_MotionSetCount = 1;
    machines[0]->m_DefaultState = 0;
    BuildTransitions(a, anyState, machines[0]->m_AnyStateTransitionCount, machines[0]->m_AnyStateTransitionConstantArray);
    OffsetPtr<StateConstant>* states = build::PointerArray(a, machines[0]->m_StateCount, machines[0]->m_StateConstantArray, uint32_t(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const ControllerStateSpec& s = specs[i];
        StateConstant& st = *states[i];
        // A state named Roll is hashed both as "Roll" and as "Base Layer.Roll". One without a name
        // keeps its constructed ids and adds nothing to `tos`.
        if (!s.name.empty())
        {
            const std::string path = "Base Layer." + s.name;
            st.m_NameID = ComputeNameId(s.name.c_str());
            st.m_PathID = st.m_FullPathID = ComputeNameId(path.c_str());
            if (tos)
            {
                tos->emplace_back(st.m_NameID, s.name);
                tos->emplace_back(st.m_FullPathID, path);
            }
        }
        st.m_Speed = s.speed;
        st.m_Loop = s.loop;
        st.m_IKOnFeet = false; // no foot goals in these clips
        BuildTransitions(a, s.transitions, st.m_TransitionCount, st.m_TransitionConstantArray);
        // The leaf's duration scales its clip's own length: 1 plays the clip at its pace.
        build::Array(a, st.m_MotionSetCount, st.m_BlendTreeConstantIndexArray, {int32_t(0)});
        build::Array(a, st.m_BlendTreeCount, st.m_BlendTreeConstantArray, 1)[0].Set(build::SingleClipTree(a, s.clip));
    }
    return c;
}

// Checks the whole node list before allocating, so a null result leaves the allocator and `tos`
// untouched. The same pose is passed as rest pose and default pose.
AvatarConstant* BuildGenericAvatar(memory::Allocator& a, const std::vector<AvatarNodeSpec>& nodes, std::map<uint32_t, std::string>* tos)
{
    if (nodes.empty() || !nodes[0].path.empty() || nodes[0].parent != -1)
        return nullptr;
    // A parent must come earlier in the list: node 3 may name 0, 1 or 2. This rules out cycles and
    // lets BuildHumanAvatar accumulate global poses in one forward pass.
    for (size_t i = 1; i < nodes.size(); ++i)
        if (nodes[i].parent < 0 || size_t(nodes[i].parent) >= i)
            return nullptr;
    Skeleton* skeleton = CreateSkeleton(uint32_t(nodes.size()), 0, a);
    SkeletonPose* pose = CreateSkeletonPose(skeleton, a);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const AvatarNodeSpec& n = nodes[i];
        skeleton->m_Node[i].m_ParentId = n.parent;
        skeleton->m_ID[i] = n.path.empty() ? 0 : ComputeNameId(n.path.c_str());
        pose->m_X[i] = math::xform(math::float4(n.position[0], n.position[1], n.position[2], 0),
                                   math::float4(n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]),
                                   math::float4(n.scale[0], n.scale[1], n.scale[2], 1));
        if (tos)
            (*tos)[skeleton->m_ID[i]] = n.path;
    }
    return CreateAvatarConstant(skeleton, pose, pose, nullptr, nullptr, -1, math::xform(), a);
}

namespace
{
bool IsArmBone(int32_t bone)
{
    return bone == kLeftUpperArm || bone == kRightUpperArm || bone == kLeftLowerArm || bone == kRightLowerArm || bone == kLeftHand ||
           bone == kRightHand;
}
bool IsLegBone(int32_t bone)
{
    return bone == kLeftUpperLeg || bone == kRightUpperLeg || bone == kLeftLowerLeg || bone == kRightLowerLeg || bone == kLeftFoot ||
           bone == kRightFoot || bone == kLeftToes || bone == kRightToes;
}

// The muscle frame of a bone in the body's frame: the muscle that swings the bone front and back
// turns it about x (the legs' and the trunk's third muscle, the arms' second), the first muscle
// twists it along the limb (down for limbs, up for the trunk).
math::float4 MuscleFrame(int32_t bone)
{
    using math::float4;
    using math::QuatFromAxes; // the rotation whose columns are the three given axes
    if (IsArmBone(bone)) // x down, y -> x, z = x cross y
        return QuatFromAxes(float4(0, -1, 0, 0), float4(1, 0, 0, 0), float4(0, 0, 1, 0));
    if (IsLegBone(bone)) // x down, z -> x, y = z cross x
        return QuatFromAxes(float4(0, -1, 0, 0), float4(0, 0, -1, 0), float4(1, 0, 0, 0));
    return QuatFromAxes(float4(0, 1, 0, 0), float4(0, 0, 1, 0), float4(1, 0, 0, 0)); // x up, z -> x
}

// These slots must name a node other than the first; the remaining bones may stay at -1.
const int32_t kRequiredHumanBones[] = {kHips,        kLeftUpperLeg,  kRightUpperLeg, kLeftLowerLeg, kRightLowerLeg,
                                       kLeftFoot,    kRightFoot,     kSpine,         kHead,         kLeftUpperArm,
                                       kRightUpperArm, kLeftLowerArm, kRightLowerArm, kLeftHand,    kRightHand};
} // namespace

// Adds to the generic avatar a Human with its own copy of the skeleton and rest pose, plus muscle
// axes for each node but the first. Rest rotations must be unit quaternions, because conjugates
// serve as inverses below.
AvatarConstant* BuildHumanAvatar(memory::Allocator& a, const std::vector<AvatarNodeSpec>& nodes, const std::vector<int32_t>& humanBones,
                                 std::map<uint32_t, std::string>* tos)
{
    // This call also fills `tos`, so the table can hold entries even when a later check returns
    // null.
    AvatarConstant* generic = BuildGenericAvatar(a, nodes, tos);
    if (generic == nullptr || humanBones.size() != size_t(kHumanBoneCount))
        return nullptr;
    for (int32_t bone : kRequiredHumanBones)
        if (humanBones[size_t(bone)] <= 0 || size_t(humanBones[size_t(bone)]) >= nodes.size())
            return nullptr;
    const uint32_t count = uint32_t(nodes.size());
    const Skeleton* avatarSkeleton = generic->m_AvatarSkeleton.Get();
    const SkeletonPose* avatarPose = generic->m_AvatarSkeletonPose.Get();

    // The rest pose in the body's frame (the first node's), for the hips' height and each bone's frame.
    std::vector<math::xform> global(count);
    // The first node counts as identity whatever its own pose, which makes its frame the body's.
    for (uint32_t i = 0; i < count; ++i)
        global[i] = i == 0 ? math::xform() : math::mul(global[size_t(nodes[i].parent)], avatarPose->m_X[i]);

    Human* h = a.Construct<Human>();
    Skeleton* s = CreateSkeleton(count, count - 1, a);
    SkeletonPose* rest = CreateSkeletonPose(s, a);
    std::vector<int32_t> boneOfNode(count, -1);
    // Optional bones without a valid node are skipped. If two bones name the same node, both
    // indices point at it, but the later bone decides its muscle frame.
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone)
        if (humanBones[size_t(bone)] > 0 && size_t(humanBones[size_t(bone)]) < nodes.size())
        {
            h->m_HumanBoneIndex[bone] = humanBones[size_t(bone)];
            boneOfNode[size_t(humanBones[size_t(bone)])] = bone;
        }
    for (uint32_t i = 0; i < count; ++i)
    {
        s->m_Node[i].m_ParentId = avatarSkeleton->m_Node[i].m_ParentId;
        // Node 0 has no axes, hence the count - 1 entries: node 3 uses entry 2.
        s->m_Node[i].m_AxesId = i == 0 ? -1 : int32_t(i - 1);
        s->m_ID[i] = avatarSkeleton->m_ID[i];
        rest->m_X[i] = avatarPose->m_X[i];
        if (i == 0)
            continue;
        Axes& ax = s->m_AxesArray[i - 1];
        const int32_t bone = boneOfNode[i];
        // Zero muscles give the rest pose: pre (in the parent's frame) times post's inverse is the
        // node's own rest rotation.
        const math::float4 frame = MuscleFrame(bone < 0 ? kSpine : bone);
        // With P and G the global rotations of parent and node and F the frame, pre * conj(post) =
        // conj(P) * F * conj(F) * G = conj(P) * G, the local rest rotation. F cancels out, so it
        // chooses the bending axes without disturbing the rest pose.
        ax.m_PreQ = math::qmul(math::qconj(global[size_t(nodes[i].parent)].q), frame);
        ax.m_PostQ = math::qmul(math::qconj(global[i].q), frame);
        ax.m_Type = 1;
        const float twist = 40.0f, swing = 60.0f, toRadians = 3.14159265f / 180.0f;
        ax.m_Limit.m_Min = math::float4(-twist, -swing, -swing, 0) * toRadians;
        ax.m_Limit.m_Max = math::float4(twist, swing, swing, 0) * toRadians;
        // The distance to the parent, with a floor so that a node sitting on its parent does not
        // get length zero.
        ax.m_Length = std::max(0.01f, math::length3(avatarPose->m_X[i].t));
    }
    h->m_Skeleton.Set(s);
    h->m_SkeletonPose.Set(rest);
    // Hips 0.95 above the first node give a scale of 0.95; hips at or below it give 0.01.
    h->m_Scale = std::max(0.01f, global[size_t(humanBones[kHips])].t.y);
    return CreateAvatarConstant(generic->m_AvatarSkeleton.Get(), generic->m_AvatarSkeletonPose.Get(), generic->m_DefaultPose.Get(), h,
                                nullptr, -1, math::xform(), a);
}
