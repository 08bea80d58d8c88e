#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"

#include <map>
#include <string>

#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/StoredController.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace korvath;

namespace
{

std::string BonePath(int k)
{
    std::string path;
    for (int i = 0; i <= k; ++i)
        path += (i ? "/Bone" : "Bone") + std::to_string(i);
    return path;
}
}

void AnimatorSceneTest::SetUp() { AnimationClipTest::SetUp(); }

void AnimatorSceneTest::TearDown()
{
    AnimationClipTest::TearDown();
    for (memory::ChainedAllocator* a : m_Blocks)
        delete a;
    m_Blocks.clear();
}

GameObject* AnimatorSceneTest::MakeActiveObject(const char* name) { return MakeGameObject(name); }

Transform* AnimatorSceneTest::AddChild(Transform* parent, const char* name)
{
    Transform* t = static_cast<Transform*>(&MakeGameObject(name)->GetComponentAtIndex(0));
    parent->GetChildrenInternal().push_back(t);
    t->SetParentInternal(parent);
    return t;
}

AnimationClip* AnimatorSceneTest::MakeChainClip(const char* name, float (*x)(int, int), float (*z)(int, int))
{
    AnimationClip* clip = MakeClip(name);
    memory::ChainedAllocator& a = clip->GetClipAllocator();
    ClipMuscleConstant& muscle = clip->EnsureMuscleClip(0);
    clip->SetMuscleClipSize(1);
    for (int32_t& i : muscle.m_IndexArray)
        i = -1;
    muscle.m_StartTime = 0.0f;
    muscle.m_StopTime = 1.0f;
    muscle.m_LoopTime = true;
    Clip* data = a.Construct<Clip>();
    DenseClip& d = data->m_DenseClip;
    d.m_FrameCount = 2;
    d.m_CurveCount = kBones * 3;
    d.m_SampleRate = 1.0f;
    float* s = build::Array(a, d.m_SampleCount, d.m_SampleArray, 2u * kBones * 3);
    ValueDelta* deltas = build::Array(a, muscle.m_ValueArrayDeltaCount, muscle.m_ValueArrayDelta, uint32_t(kBones * 3));
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < kBones; ++k)
        {
            float* v = s + f * kBones * 3 + k * 3;
            v[0] = x(k, f), v[1] = float(k), v[2] = z(k, f);
            for (int c = 0; c < 3; ++c)
                (f == 0 ? deltas[k * 3 + c].m_Start : deltas[k * 3 + c].m_Stop) = v[c];
        }
    muscle.m_Clip.Set(data);
    for (int k = 0; k < kBones; ++k)
    {
        GenericBinding b;
        b.path = ComputeNameId(BonePath(k).c_str());
        b.attribute = kBindPosition;
        b.classID = 4;
        clip->m_ClipBindingConstant.genericBindings.push_back(b);
    }
    return clip;
}

AnimatorController* AnimatorSceneTest::MakeController(AnimationClip* walk, AnimationClip* run, AnimationClip* lean)
{
    auto* source = new memory::ChainedAllocator(16384);
    m_Blocks.push_back(source);
    memory::Allocator& a = *source;
    ControllerConstant* c = a.Construct<ControllerConstant>();
    const uint32_t speed = ComputeNameId("Speed");
    ValueArrayConstant* values = build::ParameterLayout(a, {{speed, 0, kFloatType, 0}});
    c->m_Values.Set(values);
    ValueArray* defaults = CreateValueArray(values, a);
    defaults->m_FloatValues[0] = 0.5f;
    c->m_DefaultValues.Set(defaults);

    OffsetPtr<LayerConstant>* layers = build::PointerArray(a, c->m_LayerCount, c->m_LayerArray, 2);
    OffsetPtr<StateMachineConstant>* sms = build::PointerArray(a, c->m_StateMachineCount, c->m_StateMachineArray, 2);
    const char* names[2] = {"Move", "Lean"};
    for (uint32_t l = 0; l < 2; ++l)
    {
        LayerConstant& layer = *layers[l];
        layer.m_StateMachineIndex = l;
        layer.m_DefaultWeight = l == 0 ? 1.0f : 0.5f;
        layer.m_BodyMask = FullHumanPoseMask();
        layer.m_LayerBlendingMode = l == 1 ? 1 : 0;
        layer.m_SkeletonMask.Set(a.Construct<SkeletonMask>());
        if (l == 1)
        {
            SkeletonMaskElement* e = build::Array(a, layer.m_SkeletonMask->m_Count, layer.m_SkeletonMask->m_Data, 10u);
            for (int k = 0; k < 10; ++k)
                e[k] = SkeletonMaskElement{ComputeNameId(BonePath(k).c_str()), 1.0f};
        }
        StateMachineConstant& sm = *sms[l];
        sm.m_MotionSetCount = 1;
        OffsetPtr<StateConstant>* states = build::PointerArray(a, sm.m_StateCount, sm.m_StateConstantArray, 1);
        StateConstant& st = *states[0];
        st.m_NameID = ComputeNameId(names[l]);
        st.m_PathID = st.m_FullPathID = ComputeNameId((std::string(l ? "Lean Layer." : "Base Layer.") + names[l]).c_str());
        st.m_Loop = true;
        build::Array(a, st.m_MotionSetCount, st.m_BlendTreeConstantIndexArray, {int32_t(0)});
        OffsetPtr<BlendTreeConstant>* trees = build::Array(a, st.m_BlendTreeCount, st.m_BlendTreeConstantArray, 1);
        trees[0].Set(l == 0 ? build::Blend1dTree(a, speed, {0.0f, 1.0f}, 0) : build::SingleClipTree(a, 2));
    }

    return LoadController(c, source, {walk, run, lean});
}

AnimatorController* AnimatorSceneTest::LoadController(ControllerConstant* c, memory::ChainedAllocator* source,
                                                      const std::vector<AnimationClip*>& clips)
{
    // Written with the stream writer, read into the asset as a loaded file would be.
    StoredController stored;
    stored.alloc = source;
    stored.constant = c;
    for (AnimationClip* clip : clips)
        stored.clips.push_back(PPtr<AnimationClip>(clip));
    stored.tos = {{ComputeNameId("Speed"), "Speed"}};
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    stored.Transfer(w);
    w.CompleteWriting();

    auto* controller = static_cast<AnimatorController*>(MakeObject(AnimatorController::kClassID));
    MemoryCacherRead reader(bytes.data(), bytes.size(), 256);
    StreamReadTransfer r;
    r.SetupRead(0, kMemAnimation, &reader, 0, bytes.size());
    controller->Transfer(r);
    EXPECT_FALSE(r.GetCache().HasError());
    EXPECT_EQ(r.GetCache().Finish(), bytes.size());
    controller->PostLoadActivate(0);
    return controller;
}

Animator* AnimatorSceneTest::AddAnimator(GameObject* go, AnimatorController* controller)
{
    auto* animator = static_cast<Animator*>(MakeObject(Animator::kClassID));
    go->AttachComponent(*animator);
    animator->AssignController(controller);
    return animator;
}

AnimatorSceneTest::Scene AnimatorSceneTest::MakeScene(bool withAnimator)
{
    Scene s;
    s.root = MakeGameObject("Root");
    Transform* parent = static_cast<Transform*>(&s.root->GetComponentAtIndex(0));
    for (int k = 0; k < kBones; ++k)
        parent = s.bones[k] = AddChild(parent, ("Bone" + std::to_string(k)).c_str());
    s.walk = MakeChainClip("Walk", [](int, int f) { return float(f); }, [](int, int) { return 0.0f; });
    s.run = MakeChainClip("Run", [](int, int f) { return 3.0f * float(f); }, [](int, int) { return 0.0f; });
    s.lean = MakeChainClip("Lean", [](int, int) { return 0.0f; }, [](int, int f) { return 2.0f * float(f); });
    s.controller = MakeController(s.walk, s.run, s.lean);
    if (withAnimator)
        s.animator = AddAnimator(s.root, s.controller);
    return s;
}
