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

using namespace korvath;

namespace
{
class AnimatorHumanoidTest : public AnimatorSceneTest
{
};

// Both inputs must be unit quaternions. The absolute dot product makes q and -q, which are the
// same rotation, compare equal, and the clamp keeps rounding above 1 from giving a negative
// distance. The result is 1 - cos(angle / 2): 0 for equal rotations, and a bound of 1e-4 admits
// about 1.6 degrees.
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
    HumanBody small = MakeHumanBody(1.0f, 1.0f, controller);
    HumanBody tall = MakeHumanBody(1.5f, 0.8f, controller);
    ASSERT_TRUE(small.animator->IsHuman());
    ASSERT_TRUE(small.animator->IsReady());
    ASSERT_TRUE(tall.animator->IsReady());
    small.animator->Update(0.25f);
    tall.animator->Update(0.25f);

    uint32_t count = 0;
    animtest::TestHumanoidNodes(count);
    int rotated = 0;
    // Nodes 0 and 1 are left out: node 1 is the hips, whose placement follows each skeleton's size
    // and is checked by height below.
    for (uint32_t i = 2; i < count; ++i)
    {
        const Quaternionf a = small.nodes[i]->GetLocalRotation(), b = tall.nodes[i]->GetLocalRotation();
        EXPECT_LT(QuatDistance(a, b), 1e-4f) << "node " << i << ": muscles give both skeletons the same local rotation";
        // Counts nodes turned more than about 1.6 degrees from identity, so two skeletons that
        // both stayed unposed could not pass on equality alone.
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

TEST_F(AnimatorHumanoidTest, AvatarWithABoneIndexPastItsSkeletonIsRefusedAndTheAnimatorStillRuns)
{
    AnimatorController* controller = MakeOneStateController(MakeHumanClip());
    // Cleared once the clip and controller exist, so that entry 0 read below comes from building
    // the body.
    RecordedLog().clear();
    // The index is changed before the avatar is loaded. Passing an edit also makes MakeHumanBody
    // skip its own check that the avatar is human, which would fail here.
    HumanBody body = MakeHumanBody(1.0f, 1.0f, controller, nullptr,
                                   [](AvatarConstant& c) { c.m_Human->m_HumanBoneIndex[kLeftHand] = 100000; });
    EXPECT_EQ(body.avatar->GetConstant(), nullptr);
    ASSERT_FALSE(RecordedLog().empty());
    EXPECT_NE(RecordedLog()[0].find("human bone LeftHand names node 100000"), std::string::npos) << RecordedLog()[0];
    EXPECT_FALSE(body.animator->IsHuman());
    const Vector3f hand = body.nodes[11]->GetLocalPosition();
    body.animator->Update(0.25f);
    body.animator->Update(0.25f);
    EXPECT_EQ(body.nodes[11]->GetLocalPosition(), hand) << "nothing drives a refused skeleton";
}
