// A humanoid clip retargeted through the animator onto two skeletons of different proportions:
// the muscle values give both skeletons the same local bone rotations, while bone lengths and
// the body's height stay each skeleton's own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace korvath;

namespace
{
struct StoredAvatar
{
    std::string name = "Body";
    uint32_t size = 0;
    AvatarConstant* constant = nullptr;
    NameHashTable tos;
    memory::Allocator* alloc = nullptr;
    template<class TF> void Transfer(TF& t)
    {
        t.SetUserData(alloc);
        t.Transfer(name, "m_Name");
        t.Transfer(size, "m_AvatarSize");
        t.Transfer(*constant, "m_Avatar");
        t.Transfer(tos, "m_TOS");
    }
};

template<class Stored, class Asset> void WriteAndRead(Stored& stored, Asset& asset)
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
    EXPECT_FALSE(r.GetCache().HasError());
}

class AnimatorHumanoidTest : public AnimatorSceneTest
{
protected:
    struct Body
    {
        GameObject* root = nullptr;
        std::vector<Transform*> nodes;
        Avatar* avatar = nullptr;
        Animator* animator = nullptr;
    };

    // The test humanoid with its legs scaled by `legs` and its arms by `arms`; skeleton ids are
    // the path hashes of the hierarchy built beside it.
    Body MakeBody(float legs, float arms, AnimatorController* controller)
    {
        Body b;
        uint32_t count = 0;
        const animtest::TestNode* nodes = animtest::TestHumanoidNodes(count);
        b.root = MakeGameObject("Body");
        std::vector<std::string> paths(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const std::string name = "N" + std::to_string(i);
            paths[i] = nodes[i].parent < 0 ? name : paths[nodes[i].parent] + "/" + name;
            Transform* parent = nodes[i].parent < 0 ? static_cast<Transform*>(&b.root->GetComponentAtIndex(0)) : b.nodes[nodes[i].parent];
            b.nodes.push_back(AddChild(parent, name.c_str()));
        }
        auto* a = new memory::ChainedAllocator(16384);
        m_Blocks.push_back(a);
        Human* human = animtest::BuildTestHuman(*a);
        Skeleton* hs = human->m_Skeleton.Get();
        for (uint32_t i = 0; i < count; ++i)
        {
            hs->m_ID[i] = ComputeNameId(paths[i].c_str());
            const bool leg = nodes[i].bone == kLeftLowerLeg || nodes[i].bone == kLeftFoot || nodes[i].bone == kRightLowerLeg ||
                             nodes[i].bone == kRightFoot || nodes[i].bone == kHips;
            const bool arm = nodes[i].bone == kLeftLowerArm || nodes[i].bone == kLeftHand || nodes[i].bone == kRightLowerArm ||
                             nodes[i].bone == kRightHand;
            const float s = leg ? legs : arm ? arms : 1.0f;
            human->m_SkeletonPose->m_X[i].t = human->m_SkeletonPose->m_X[i].t * s;
            const math::float4 t = human->m_SkeletonPose->m_X[i].t;
            b.nodes[i]->SetLocalPosition(Vector3f(t.x, t.y, t.z));
        }
        human->m_Scale = legs; // hips height of the rest pose
        AvatarConstant* constant = animtest::BuildTestAvatar(*a, human);
        constant->m_AvatarSkeleton->m_ID[count] = ComputeNameId((paths[14] + "/Prop").c_str());

        StoredAvatar stored;
        stored.alloc = a;
        stored.constant = constant;
        b.avatar = static_cast<Avatar*>(MakeObject(Avatar::kClassID));
        WriteAndRead(stored, *b.avatar);
        b.avatar->PostLoadActivate(0);
        EXPECT_TRUE(b.avatar->IsHuman());

        b.animator = static_cast<Animator*>(MakeObject(Animator::kClassID));
        b.root->AttachComponent(*b.animator);
        b.animator->SetAvatar(b.avatar);
        b.animator->AssignController(controller);
        return b;
    }

    // One humanoid clip: the root at (0, 1, 0) upright and every body muscle at 0.4.
    AnimationClip* MakeHumanClip()
    {
        AnimationClip* clip = MakeClip("Pose");
        memory::ChainedAllocator& a = clip->GetClipAllocator();
        ClipMuscleConstant& muscle = clip->EnsureMuscleClip(0);
        clip->SetMuscleClipSize(1);
        for (int32_t& i : muscle.m_IndexArray)
            i = -1;
        muscle.m_StopTime = 1.0f;
        muscle.m_LoopTime = true;
        const uint32_t curves = 7 + kMuscleCount;
        Clip* data = a.Construct<Clip>();
        data->m_DenseClip.m_FrameCount = 2;
        data->m_DenseClip.m_CurveCount = curves;
        data->m_DenseClip.m_SampleRate = 1.0f;
        float* s = build::Array(a, data->m_DenseClip.m_SampleCount, data->m_DenseClip.m_SampleArray, 2 * curves);
        ValueDelta* deltas = build::Array(a, muscle.m_ValueArrayDeltaCount, muscle.m_ValueArrayDelta, curves);
        const float root[7] = {0, 1, 0, 0, 0, 0, 1};
        for (uint32_t c = 0; c < curves; ++c)
        {
            const float v = c < 7 ? root[c] : 0.4f;
            s[c] = s[curves + c] = v;
            deltas[c].m_Start = deltas[c].m_Stop = v;
            muscle.m_IndexArray[c < 7 ? kRootSlot + int(c) : kMuscleSlot + int(c - 7)] = int32_t(c);
        }
        muscle.m_Clip.Set(data);
        return clip;
    }

    AnimatorController* MakeOneStateController(AnimationClip* clip)
    {
        auto* source = new memory::ChainedAllocator(8192);
        m_Blocks.push_back(source);
        memory::Allocator& a = *source;
        ControllerConstant* c = a.Construct<ControllerConstant>();
        ValueArrayConstant* values = build::ParameterLayout(a, {});
        c->m_Values.Set(values);
        c->m_DefaultValues.Set(CreateValueArray(values, a));
        OffsetPtr<LayerConstant>* layers = build::PointerArray(a, c->m_LayerCount, c->m_LayerArray, 1);
        layers[0]->m_DefaultWeight = 1.0f;
        layers[0]->m_BodyMask = FullHumanPoseMask();
        layers[0]->m_SkeletonMask.Set(a.Construct<SkeletonMask>());
        OffsetPtr<StateMachineConstant>* sms = build::PointerArray(a, c->m_StateMachineCount, c->m_StateMachineArray, 1);
        sms[0]->m_MotionSetCount = 1;
        OffsetPtr<StateConstant>* states = build::PointerArray(a, sms[0]->m_StateCount, sms[0]->m_StateConstantArray, 1);
        states[0]->m_Loop = true;
        states[0]->m_IKOnFeet = false; // no foot goals in the clip
        build::Array(a, states[0]->m_MotionSetCount, states[0]->m_BlendTreeConstantIndexArray, {int32_t(0)});
        build::Array(a, states[0]->m_BlendTreeCount, states[0]->m_BlendTreeConstantArray, 1)[0].Set(build::SingleClipTree(a, 0));

        return LoadController(c, source, {clip});
    }
};

float QuatDistance(const Quaternionf& a, const Quaternionf& b)
{
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 1.0f - std::min(d, 1.0f);
}
}

TEST_F(AnimatorHumanoidTest, OneClipRetargetsOntoSkeletonsOfDifferentProportions)
{
    AnimationClip* clip = MakeHumanClip();
    AnimatorController* controller = MakeOneStateController(clip);
    Body small = MakeBody(1.0f, 1.0f, controller);
    Body tall = MakeBody(1.5f, 0.8f, controller);
    ASSERT_TRUE(small.animator->IsHuman());
    ASSERT_TRUE(small.animator->IsReady());
    ASSERT_TRUE(tall.animator->IsReady());
    small.animator->Update(0.25f);
    tall.animator->Update(0.25f);

    uint32_t count = 0;
    const animtest::TestNode* nodes = animtest::TestHumanoidNodes(count);
    int rotated = 0;
    for (uint32_t i = 2; i < count; ++i)
    {
        const Quaternionf a = small.nodes[i]->GetLocalRotation(), b = tall.nodes[i]->GetLocalRotation();
        EXPECT_LT(QuatDistance(a, b), 1e-4f) << "node " << i << ": muscles give both skeletons the same local rotation";
        rotated += std::fabs(a.w) < 0.9999f;
    }
    EXPECT_GT(rotated, 4) << "the muscles moved the bones";
    for (uint32_t i : {3u, 4u, 6u, 7u}) // lower legs and feet keep their own lengths
        EXPECT_NEAR(tall.nodes[i]->GetLocalPosition().y, 1.5f * small.nodes[i]->GetLocalPosition().y, 1e-4f) << i;
    // The body's centre is placed from each skeleton's own geometry: the longer legs stand higher.
    const float hipsSmall = small.nodes[1]->GetLocalPosition().y, hipsTall = tall.nodes[1]->GetLocalPosition().y;
    EXPECT_TRUE(std::isfinite(hipsSmall) && std::isfinite(hipsTall));
    EXPECT_GT(hipsTall, hipsSmall);
}
