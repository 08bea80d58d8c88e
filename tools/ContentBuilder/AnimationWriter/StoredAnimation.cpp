#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"

#include <algorithm>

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
    b.path = path.empty() ? 0 : ComputeNameId(path.c_str());
    b.classID = kTransformClassID;
    b.attribute = property == kCurveLocalPosition ? kBindPosition : property == kCurveLocalEulerAngles ? kBindEulerRotation : kBindScale;
    if (property == kCurveLocalEulerAngles)
        b.customType = uint8_t(kEulerCustomTypeBase + 4); // the transform's own order, z then x then y
    return b;
}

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
    Clip* data = a.Construct<Clip>();
    DenseClip& d = data->m_DenseClip;
    d.m_FrameCount = int32_t(frames);
    d.m_CurveCount = values;
    d.m_SampleRate = float(frames - 1) / length;
    float* samples = build::Array(a, d.m_SampleCount, d.m_SampleArray, uint32_t(frames) * values);
    ValueDelta* deltas = build::Array(a, muscle.m_ValueArrayDeltaCount, muscle.m_ValueArrayDelta, values);
    uint32_t first = 0; // the curve's first value in a frame
    for (const DenseCurve& c : curves)
    {
        const size_t keys = c.keys.size() / c.dimension;
        for (size_t f = 0; f < frames; ++f)
        {
            const float at = float(f) / float(frames - 1) * float(keys - 1);
            const size_t i = std::min(size_t(at), keys - 2);
            const float t = at - float(i);
            for (uint32_t v = 0; v < c.dimension; ++v)
                samples[f * values + first + v] = c.keys[i * c.dimension + v] * (1.0f - t) + c.keys[(i + 1) * c.dimension + v] * t;
        }
        for (uint32_t v = 0; v < c.dimension; ++v)
        {
            deltas[first + v].m_Start = c.keys[v];
            deltas[first + v].m_Stop = c.keys[(keys - 1) * c.dimension + v];
        }
        clip.m_ClipBindingConstant.genericBindings.push_back(c.binding);
        first += c.dimension;
    }
    muscle.m_Clip.Set(data);
}

ControllerConstant* BuildOneLayerController(memory::Allocator& a, const std::vector<ControllerStateSpec>& specs,
                                            std::vector<std::pair<uint32_t, std::string>>* tos)
{
    ControllerConstant* c = a.Construct<ControllerConstant>();
    ValueArrayConstant* values = build::ParameterLayout(a, {});
    c->m_Values.Set(values);
    c->m_DefaultValues.Set(CreateValueArray(values, a));
    OffsetPtr<LayerConstant>* layers = build::PointerArray(a, c->m_LayerCount, c->m_LayerArray, 1);
    layers[0]->m_DefaultWeight = 1.0f;
    layers[0]->m_BodyMask = FullHumanPoseMask();
    layers[0]->m_SkeletonMask.Set(a.Construct<SkeletonMask>());
    OffsetPtr<StateMachineConstant>* machines = build::PointerArray(a, c->m_StateMachineCount, c->m_StateMachineArray, 1);
    machines[0]->m_MotionSetCount = 1;
    machines[0]->m_DefaultState = 0;
    OffsetPtr<StateConstant>* states = build::PointerArray(a, machines[0]->m_StateCount, machines[0]->m_StateConstantArray, uint32_t(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const ControllerStateSpec& s = specs[i];
        StateConstant& st = *states[i];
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
        build::Array(a, st.m_MotionSetCount, st.m_BlendTreeConstantIndexArray, {int32_t(0)});
        build::Array(a, st.m_BlendTreeCount, st.m_BlendTreeConstantArray, 1)[0].Set(build::SingleClipTree(a, s.clip, s.clipLength));
    }
    return c;
}

AvatarConstant* BuildGenericAvatar(memory::Allocator& a, const std::vector<AvatarNodeSpec>& nodes, std::map<uint32_t, std::string>* tos)
{
    if (nodes.empty() || !nodes[0].path.empty() || nodes[0].parent != -1)
        return nullptr;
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
