// The collapsed (optimized) hierarchy: the animator keeps the skeleton in the avatar and writes
// only the exposed transforms under the root, each with its node's pose relative to the avatar's
// root, whatever the root's own placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimatorSceneSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Objects/Transform.h"

using namespace korvath;

namespace
{
constexpr float h = 0.70710678f;

class AnimatorOptimizedTest : public AnimatorSceneTest
{
protected:
    struct Generic
    {
        GameObject* root = nullptr;
        Transform* exposed[4] = {}; // Hip, Arm, Hand, Prop
        Animator* animator = nullptr;
    };

    // Avatar skeleton (paths of the collapsed hierarchy):
    //   0 root; 1 "Hip"; 2 "Hip/Arm"; 3 "Hip/Arm/Hand"; 4 "Prop".
    // Pose: Hip at (0, 1, 0); Arm at (1, 0, 0) turned 90 degrees about x; Prop at (0, 0, 2) turned
    // 90 degrees about y with scale 3. The clip turns Hip 90 degrees about z, scales it (2, 1, 1)
    // and moves Hand to (0, 3, 0); Arm has no curve and keeps its pose.
    Avatar* MakeGenericAvatar()
    {
        auto* a = new memory::ChainedAllocator(8192);
        m_Blocks.push_back(a);
        const char* paths[5] = {"", "Hip", "Hip/Arm", "Hip/Arm/Hand", "Prop"};
        const char* names[5] = {"Root", "Hip", "Arm", "Hand", "Prop"};
        const int32_t parents[5] = {-1, 0, 1, 2, 0};
        Skeleton* s = CreateSkeleton(5, 0, *a);
        SkeletonPose* pose = CreateSkeletonPose(s, *a);
        SkeletonPose* rest = CreateSkeletonPose(s, *a); // a second pose the write must not read
        for (uint32_t i = 0; i < 5; ++i)
        {
            s->m_Node[i].m_ParentId = parents[i];
            s->m_ID[i] = i == 0 ? 0u : ComputeNameId(paths[i]);
            rest->m_X[i].t = math::float4(9, 9, 9, 0);
        }
        pose->m_X[1].t = math::float4(0, 1, 0, 0);
        pose->m_X[2].t = math::float4(1, 0, 0, 0);
        pose->m_X[2].q = math::float4(h, 0, 0, h);
        pose->m_X[4] = math::xform(math::float4(0, 0, 2, 0), math::float4(0, h, 0, h), math::float4(3, 3, 3, 1));
        AvatarConstant* c = CreateAvatarConstant(s, pose, rest, nullptr, nullptr, -1, math::xform(), *a);
        uint32_t* ids = build::Array(*a, c->m_SkeletonNameIDCount, c->m_SkeletonNameIDArray, 5u);
        for (uint32_t i = 0; i < 5; ++i)
            ids[i] = ComputeNameId(names[i]);
        return LoadAvatar(c, a);
    }

    AnimationClip* MakeGenericClip()
    {
        AnimationClip* clip = MakeClip("Pose");
        memory::ChainedAllocator& a = clip->GetClipAllocator();
        ClipMuscleConstant& muscle = StartLoopingClip(clip);
        struct Curve
        {
            const char* path;
            int32_t attribute;
            std::vector<float> value;
        };
        const Curve curves[] = {{"Hip/Arm/Hand", kBindPosition, {0, 3, 0}},
                                {"Hip", kBindRotation, {0, 0, h, h}},
                                {"Hip", kBindScale, {2, 1, 1}}};
        std::vector<float> frame;
        for (const Curve& c : curves)
        {
            frame.insert(frame.end(), c.value.begin(), c.value.end());
            GenericBinding b;
            b.path = ComputeNameId(c.path);
            b.attribute = uint32_t(c.attribute);
            b.classID = 4;
            clip->m_ClipBindingConstant.genericBindings.push_back(b);
        }
        const uint32_t n = uint32_t(frame.size());
        Clip* data = a.Construct<Clip>();
        data->m_DenseClip.m_FrameCount = 2;
        data->m_DenseClip.m_CurveCount = n;
        data->m_DenseClip.m_SampleRate = 1.0f;
        float* s = build::Array(a, data->m_DenseClip.m_SampleCount, data->m_DenseClip.m_SampleArray, 2 * n);
        ValueDelta* deltas = build::Array(a, muscle.m_ValueArrayDeltaCount, muscle.m_ValueArrayDelta, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            s[i] = s[n + i] = frame[i];
            deltas[i].m_Start = deltas[i].m_Stop = frame[i];
        }
        muscle.m_Clip.Set(data);
        return clip;
    }

    Generic MakeGeneric(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
    {
        Generic g;
        g.root = MakeGameObject("Root");
        Transform* root = static_cast<Transform*>(&g.root->GetComponentAtIndex(0));
        root->SetLocalPositionRotationScale(position, rotation, scale);
        const char* names[4] = {"Hip", "Arm", "Hand", "Prop"};
        for (int i = 0; i < 4; ++i)
            g.exposed[i] = AddChild(root, names[i]);
        g.animator = static_cast<Animator*>(MakeObject(Animator::kClassID));
        g.root->AttachComponent(*g.animator);
        g.animator->SetHasTransformHierarchy(false);
        g.animator->SetAvatar(MakeGenericAvatar());
        g.animator->AssignController(MakeOneStateController(MakeGenericClip()));
        return g;
    }
};

void ExpectPose(const Transform& t, const Vector3f& p, const Quaternionf& q, const Vector3f& s, const std::string& what)
{
    const Vector3f lp = t.GetLocalPosition(), ls = t.GetLocalScale();
    const Quaternionf lq = t.GetLocalRotation();
    EXPECT_NEAR(lp.x, p.x, 1e-4f) << what;
    EXPECT_NEAR(lp.y, p.y, 1e-4f) << what;
    EXPECT_NEAR(lp.z, p.z, 1e-4f) << what;
    const float dot = std::fabs(lq.x * q.x + lq.y * q.y + lq.z * q.z + lq.w * q.w);
    EXPECT_NEAR(dot, 1.0f, 1e-4f) << what << ": rotation (" << lq.x << ", " << lq.y << ", " << lq.z << ", " << lq.w << ")";
    EXPECT_NEAR(ls.x, s.x, 1e-4f) << what;
    EXPECT_NEAR(ls.y, s.y, 1e-4f) << what;
    EXPECT_NEAR(ls.z, s.z, 1e-4f) << what;
}
}

TEST_F(AnimatorOptimizedTest, GenericExposedTransformsTakeTheirPoseRelativeToTheRoot)
{
    const Quaternionf zTurn(0, 0, h, h), xyzTurn(0.5f, 0.5f, 0.5f, 0.5f), yTurn(0, h, 0, h), none(0, 0, 0, 1);
    struct Case
    {
        const char* what;
        Vector3f position;
        Quaternionf rotation;
        Vector3f scale;
        // Local poses of Hip, Arm, Hand, Prop (Prop takes no scale: nothing scales its node).
        Vector3f p[4];
        Quaternionf q[4];
        Vector3f s[4];
        Vector3f skinnedHand; // the global matrix pose handed to skinning
    };
    const Case cases[] = {
        // Hip: T(0,1,0) Rz S(2,1,1). Arm: Hip x T(1,0,0) Rx, so axes (0,2,0), (0,0,1), (1,0,0).
        // Hand: Arm x T(0,3,0) = (0,3,0) + 3 * (0,0,1). The root's own turn and scale drop out.
        {"placed root", {1, 2, 3}, yTurn, {2, 2, 2},
         {{0, 1, 0}, {0, 3, 0}, {0, 3, 3}, {0, 0, 2}},
         {zTurn, xyzTurn, xyzTurn, yTurn},
         {{2, 1, 1}, {2, 1, 1}, {2, 1, 1}, {1, 1, 1}},
         {7, 8, 3}},
        // Root scale (0, 1, 1): its inverse falls back to the identity, so only the root's
        // translation is removed and x collapses. Hip's axes become (0,2,0), (0,0,0), (0,0,1):
        // a vanishing axis gives the unit axes; Arm and Hand lose their z axis.
        {"singular root", {1, 2, 3}, none, {0, 1, 1},
         {{0, 1, 0}, {0, 3, 0}, {0, 3, 3}, {0, 0, 2}},
         {none, xyzTurn, xyzTurn, yTurn},
         {{0, 0, 1}, {2, 1, 0}, {2, 1, 0}, {1, 1, 1}},
         {1, 5, 6}},
    };
    const char* names[4] = {"Hip", "Arm", "Hand", "Prop"};
    for (const Case& c : cases)
    {
        Generic g = MakeGeneric(c.position, c.rotation, c.scale);
        ASSERT_TRUE(g.animator->IsReady()) << c.what;
        ASSERT_FALSE(g.animator->IsHuman());
        g.animator->Update(0.25f);
        for (int i = 0; i < 4; ++i)
            ExpectPose(*g.exposed[i], c.p[i], c.q[i], c.s[i], std::string(c.what) + " " + names[i]);

        SkeletonMatrixPose* temporary = nullptr;
        const SkeletonMatrixPose* skin = GetSkinningPose(*g.animator, temporary);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(temporary, nullptr) << "this frame's pose is ready: no temporary pose";
        const math::float4 hand = skin->m_X[3].c[3];
        EXPECT_NEAR(hand.x, c.skinnedHand.x, 1e-4f) << c.what;
        EXPECT_NEAR(hand.y, c.skinnedHand.y, 1e-4f) << c.what;
        EXPECT_NEAR(hand.z, c.skinnedHand.z, 1e-4f) << c.what;
        ReleaseSkinningPose(temporary);
    }
}

TEST_F(AnimatorOptimizedTest, HumanoidExposedBonesMatchTheFullHierarchy)
{
    AnimatorController* controller = MakeOneStateController(MakeHumanClip());
    HumanBody full = MakeHumanBody(1.0f, 1.0f, controller);
    const std::vector<int> exposed = {14, 15, 16}; // right hand, head, the prop under the hand
    // The prop (not a human bone, no curve) keeps its pose below the hand.
    HumanBody collapsed = MakeHumanBody(1.0f, 1.0f, controller, &exposed, [](AvatarConstant& c) {
        c.m_AvatarSkeletonPose->m_X[16] = math::xform(math::float4(0.1f, 0, 0, 0), math::float4(0, 0, h, h), math::float4(1, 1, 1, 1));
    });
    const Quaternionf placed = AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.7f);
    for (HumanBody* b : {&full, &collapsed})
    {
        static_cast<Transform&>(b->root->GetComponentAtIndex(0)).SetLocalPositionRotationScale(Vector3f(2, 0, 1), placed, Vector3f(1, 1, 1));
        b->animator->Rebind();
        ASSERT_TRUE(b->animator->IsReady());
        b->animator->Update(0.25f);
    }

    Transform& root = static_cast<Transform&>(full.root->GetComponentAtIndex(0));
    auto relativePosition = [&](int node) { return root.InverseTransformPoint(full.nodes[node]->GetPosition()); };
    auto relativeRotation = [&](int node) { return Inverse(root.GetRotation()) * full.nodes[node]->GetRotation(); };
    const Vector3f hand = relativePosition(14);
    const Quaternionf handRotation = relativeRotation(14);
    EXPECT_GT(std::fabs(1.0f - std::fabs(handRotation.w)), 1e-3f) << "the muscles turned the arm";

    const Vector3f p[3] = {hand, relativePosition(15), hand + RotateVectorByQuat(handRotation, Vector3f(0.1f, 0, 0))};
    const Quaternionf q[3] = {handRotation, relativeRotation(15), handRotation * Quaternionf(0, 0, h, h)};
    const char* names[3] = {"hand", "head", "prop"};
    for (int i = 0; i < 3; ++i)
        ExpectPose(*collapsed.nodes[i], p[i], q[i], Vector3f(1, 1, 1), names[i]);
}

TEST_F(AnimatorOptimizedTest, AnExposedTransformDestroyedBetweenFramesIsLeftOut)
{
    Generic g = MakeGeneric(Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1));
    g.animator->Update(0.25f);
    Transform* prop = g.exposed[3];
    Transform& root = static_cast<Transform&>(g.root->GetComponentAtIndex(0));
    auto& children = root.GetChildrenInternal();
    children.erase(std::find(children.begin(), children.end(), prop));
    prop->GetGameObject().RemoveComponentAtIndex(0);
    Object::DestroyAndFree(prop);

    g.exposed[2]->SetLocalPosition(Vector3f(0, 0, 0));
    g.animator->Update(0.25f);
    ExpectPose(*g.exposed[2], Vector3f(0, 3, 3), Quaternionf(0.5f, 0.5f, 0.5f, 0.5f), Vector3f(2, 1, 1), "Hand, after the prop went");
}
