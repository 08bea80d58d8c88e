#include "tools/ContentBuilder/AnimationContent.h"

#include <map>
#include <memory>
#include <utility>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "tools/ContentBuilder/ContentSources.h"

using namespace korvath;

namespace
{
const int kTransformClassID = 4;

// The controller's stored form, field by field as the asset reads it, around a block built here.
struct StoredController
{
    std::string name;
    uint32_t size = 0;
    ControllerConstant* constant = nullptr;
    std::vector<std::pair<uint32_t, std::string>> tos;
    std::vector<PPtr<AnimationClip>> clips;
    std::map<StateKey, StateRange> ranges;
    std::vector<uint32_t> indices;
    std::vector<BehaviourReference> behaviours;
    memory::Allocator* alloc = nullptr;
    template<class TF> void Transfer(TF& t)
    {
        t.SetUserData(alloc);
        t.Transfer(name, "m_Name");
        t.Align();
        t.Transfer(size, "m_ControllerSize");
        t.Transfer(*constant, "m_Controller");
        t.Transfer(tos, "m_TOS");
        t.Transfer(clips, "m_AnimationClips");
        t.Transfer(ranges, "m_StateMachineBehaviourRanges");
        t.Transfer(indices, "m_StateMachineBehaviourIndices");
        t.Transfer(behaviours, "m_StateMachineBehaviours");
        t.Align();
    }
};
} // namespace

void FillAnimationClip(AnimationClip& clip, const AnimationClipSource& source)
{
    clip.SetName(source.name.c_str());
    memory::ChainedAllocator& a = clip.GetClipAllocator();
    ClipMuscleConstant& muscle = clip.EnsureMuscleClip(0); // every muscle slot unbound
    clip.SetMuscleClipSize(1);
    muscle.m_StartTime = 0.0f;
    muscle.m_StopTime = source.length;
    muscle.m_LoopTime = source.loop;
    // One dense block: every curve sampled at the same rate, so each curve has as many samples as
    // the longest one (shorter ones are resampled linearly).
    size_t frames = 2;
    for (const AnimationCurveSource& c : source.curves)
        frames = std::max(frames, c.values.size());
    const uint32_t curveCount = uint32_t(source.curves.size() * 3);
    Clip* data = a.Construct<Clip>();
    DenseClip& d = data->m_DenseClip;
    d.m_FrameCount = int32_t(frames);
    d.m_CurveCount = curveCount;
    d.m_SampleRate = float(frames - 1) / source.length;
    float* samples = build::Array(a, d.m_SampleCount, d.m_SampleArray, uint32_t(frames) * curveCount);
    ValueDelta* deltas = build::Array(a, muscle.m_ValueArrayDeltaCount, muscle.m_ValueArrayDelta, curveCount);
    for (size_t k = 0; k < source.curves.size(); ++k)
    {
        const AnimationCurveSource& c = source.curves[k];
        for (size_t f = 0; f < frames; ++f)
        {
            const float at = float(f) / float(frames - 1) * float(c.values.size() - 1);
            const size_t i = std::min(size_t(at), c.values.size() - 2);
            const float t = at - float(i);
            for (size_t axis = 0; axis < 3; ++axis)
                samples[f * curveCount + k * 3 + axis] = c.values[i][axis] * (1.0f - t) + c.values[i + 1][axis] * t;
        }
        for (size_t axis = 0; axis < 3; ++axis)
        {
            deltas[k * 3 + axis].m_Start = c.values.front()[axis];
            deltas[k * 3 + axis].m_Stop = c.values.back()[axis];
        }
        GenericBinding b;
        b.path = c.path.empty() ? 0 : ComputeNameId(c.path.c_str());
        b.classID = kTransformClassID;
        b.attribute = c.property == 0 ? kBindPosition : c.property == 1 ? kBindEulerRotation : kBindScale;
        if (c.property == 1)
            b.customType = uint8_t(kEulerCustomTypeBase + 4); // the transform's own order, z then x then y
        clip.m_ClipBindingConstant.genericBindings.push_back(b);
    }
    muscle.m_Clip.Set(data);
}

std::string FillAnimatorController(AnimatorController& controller, const AnimatorControllerSource& source,
                                   const std::vector<AnimationClipSource>& clipSources, const std::vector<AnimationClip*>& clips)
{
    memory::ChainedAllocator block(8192);
    memory::Allocator& a = block;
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
    OffsetPtr<StateConstant>* states =
        build::PointerArray(a, machines[0]->m_StateCount, machines[0]->m_StateConstantArray, uint32_t(source.states.size()));
    StoredController stored;
    for (size_t i = 0; i < source.states.size(); ++i)
    {
        const AnimatorStateSource& s = source.states[i];
        uint32_t clipIndex = 0;
        while (clipIndex < clipSources.size() && clipSources[clipIndex].name != s.clip)
            ++clipIndex;
        if (clipIndex == clipSources.size())
            return "no animation clip \"" + s.clip + "\"";
        StateConstant& st = *states[i];
        const std::string path = "Base Layer." + s.name;
        st.m_NameID = ComputeNameId(s.name.c_str());
        st.m_PathID = st.m_FullPathID = ComputeNameId(path.c_str());
        st.m_Speed = s.speed;
        st.m_Loop = clipSources[clipIndex].loop;
        st.m_IKOnFeet = false; // no foot goals in these clips
        build::Array(a, st.m_MotionSetCount, st.m_BlendTreeConstantIndexArray, {int32_t(0)});
        build::Array(a, st.m_BlendTreeCount, st.m_BlendTreeConstantArray, 1)[0].Set(
            build::SingleClipTree(a, clipIndex, clipSources[clipIndex].length));
        stored.tos.emplace_back(st.m_NameID, s.name);
        stored.tos.emplace_back(st.m_FullPathID, path);
    }
    stored.name = source.name;
    stored.alloc = &a;
    stored.constant = c;
    for (AnimationClip* clip : clips)
        stored.clips.push_back(PPtr<AnimationClip>(clip));

    // Written with the stream writer and read into the asset, as the player reads its file.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    stored.Transfer(w);
    w.CompleteWriting();
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    StreamReadTransfer r;
    r.SetupRead(0, kMemAnimation, &reader, 0, bytes.size());
    controller.Transfer(r);
    if (r.GetCache().HasError() || r.GetCache().Finish() != bytes.size() || controller.GetAsset() == nullptr)
        return "the AnimatorController class of this build does not read the controller's stored form";
    return std::string();
}
