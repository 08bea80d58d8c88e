// Animator bindings: a small hierarchy bound to a clip's set bindings, constant trimming,
// defaults from the scene, write-back and the destruction watch; the avatar binding of a humanoid.
#include <gtest/gtest.h>

#include "Runtime/Animation/AnimatorBindings.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"

namespace
{
uint32_t PathHash(const char* path) { return korvath::ComputeNameId(path); }

// For a transform the attribute holds the kind of value, such as position or rotation, and not a
// name hash as it does for float fields. A path of 0 means the root itself.
GenericBinding TransformBinding(uint32_t path, uint32_t kind)
{
    GenericBinding b;
    b.path = path;
    b.attribute = kind;
    b.classID = 4;
    return b;
}

// The attribute is the hash of the field's name as the clip stores it, including the part after
// the dot: "m_Color.r" is a binding of its own.
GenericBinding FloatBinding(uint32_t path, const char* attribute)
{
    GenericBinding b;
    b.path = path;
    b.attribute = korvath::ComputeNameId(attribute);
    b.classID = AnimatedStandIn::kClassID;
    return b;
}

// Root, Arm and Hand form a chain, with a component of animated fields on the hand. A test calls
// Bind to fill set and bindings, which TearDown gives back; the avatar and controller tests leave
// both null and make what they need themselves.
class AnimatorBindingsTest : public AnimationClipTest
{
protected:
    void SetUp() override
    {
        AnimationClipTest::SetUp();
        root = Transform_(MakeGameObject("Root"));
        arm = AddChild(root, "Arm");
        hand = AddChild(arm, "Hand");
        // The same height as Bind's default constant. The trimming tests depend on the two being
        // equal.
        hand->SetLocalPosition(Vector3f(0, 0.5f, 0));
        props = static_cast<AnimatedStandIn*>(MakeObject(AnimatedStandIn::kClassID));
        // Becomes component 1 of the hand, behind its transform; the destruction test removes it
        // by that index.
        hand->GetGameObject().AttachComponent(*props);
    }
    void TearDown() override
    {
        // The bindings are built from the set, so they go first. Tests that don't call Bind arrive
        // here with two null pointers.
        DestroyAnimatorBindings(bindings, alloc);
        DestroyMergedBindingSet(set, alloc);
        AnimationClipTest::TearDown();
    }
    static Transform* Transform_(GameObject* go) { return static_cast<Transform*>(&go->GetComponentAtIndex(0)); }
    Transform* AddChild(Transform* parent, const char* name)
    {
        Transform* t = Transform_(MakeGameObject(name));
        // Child list and parent pointer are both set, as paths such as "Arm/Hand" are resolved
        // through this hierarchy.
        parent->GetChildrenInternal().push_back(t);
        t->SetParentInternal(parent);
        return t;
    }

    // One clip: root rotation, the arm's position (animated), two float fields of the hand, a
    // float on a missing path, then the hand's position as a constant equal to the scene's.
    void Bind(bool trim, float handConstantY = 0.5f)
    {
        AnimationClip* clip = MakeClip();
        // The clip's data is built in the clip's own allocator, so it lives as long as the clip
        // and needs no release here.
        korvath::memory::ChainedAllocator& a = clip->GetClipAllocator();
        korvath::ClipMuscleConstant& muscle = clip->EnsureMuscleClip(0);
        clip->SetMuscleClipSize(1);
        korvath::Clip* data = a.Construct<korvath::Clip>();
        // The curves of the first five bindings: 4 for the root's rotation, 3 for the arm's
        // position and 1 for each of the three floats. The hand's position takes the 3 constants
        // that follow.
        data->m_StreamedClip.curveCount = 10;
        float* constants = korvath::build::Array(a, data->m_ConstantClip.dataCount, data->m_ConstantClip.data, 3);
        // Index 1 is y. By default the constants are (0, 0.5, 0), which is just where the hand
        // stands in the scene.
        constants[1] = handConstantY;
        muscle.m_Clip.Set(data);
        // The order matters, since curves are handed to the bindings one after another. Moving the
        // hand's position forward would make it a streamed value and shift the others.
        for (const GenericBinding& b : {TransformBinding(0, kBindRotation), TransformBinding(PathHash("Arm"), kBindPosition),
                                        FloatBinding(PathHash("Arm/Hand"), "m_Speed"), FloatBinding(PathHash("Arm/Hand"), "m_Color.r"),
                                        FloatBinding(PathHash("Nope"), "m_Speed"), TransformBinding(PathHash("Arm/Hand"), kBindPosition)})
            clip->m_ClipBindingConstant.genericBindings.push_back(b);
        AnimationClip* clips[] = {clip};
        // Overwrites both pointers without a look at the old ones, so a test that binds twice has
        // to destroy the first pair itself.
        set = CreateClipListSetBindings(clips, 1, alloc);
        bindings = CreateAnimatorBindings(*set, *root, nullptr, nullptr, trim, alloc);
    }

    korvath::memory::KorvathAllocator alloc{kMemAnimation};
    Transform* root = nullptr;
    Transform* arm = nullptr;
    Transform* hand = nullptr;
    AnimatedStandIn* props = nullptr;
    MergedBindingSet* set = nullptr;
    AnimatorBindings* bindings = nullptr;
};
}

TEST_F(AnimatorBindingsTest, TargetsSlotsAndDefaultsFromTheScene)
{
    Bind(false);
    ASSERT_EQ(set->transformBindingCount, 3u);
    ASSERT_EQ(bindings->transformTargetCount, 3u);
    EXPECT_EQ(bindings->transformTargets[0].object, arm) << "positions rank before rotations";
    EXPECT_EQ(bindings->transformTargets[1].object, root);
    EXPECT_EQ(bindings->transformTargets[2].object, hand) << "the constant binding comes last";
    // A slot counts within the values of one type: the root is transform target 1, yet its
    // rotation is the first quaternion, slot 0. The -1 says that no curve moves the root's
    // position.
    EXPECT_EQ(bindings->rootRotationSlot, 0);
    EXPECT_EQ(bindings->rootPositionSlot, -1);
    EXPECT_EQ(bindings->transformChangeMask, 3);
    ASSERT_EQ(bindings->floatTargetCount, 3u);
    // The binding on the missing path keeps its target, so the count is 3 while two of them are
    // bound. Dropping it would shift the float slots behind it.
    int bound = 0;
    for (uint64_t i = 0; i < 3; ++i)
        bound += bindings->floatTargets[i].kind == kTargetFloat;
    EXPECT_EQ(bound, 2) << "the missing path stays unbound";
    const korvath::ValueArray& d = *bindings->values->defaults;
    // Position slot 0 belongs to the arm and slot 1 to the hand, in the order of the targets.
    EXPECT_EQ(d.m_PositionValues[1].y, 0.5f) << "the hand's local position";
    EXPECT_EQ(d.m_QuaternionValues[0].w, 1.0f);
    EXPECT_FALSE(bindings->allConstantsTrimmed);
}

TEST_F(AnimatorBindingsTest, ConstantsEqualToTheSceneAreTrimmed)
{
    Bind(true);
    // The hand's constant (0, 0.5, 0) would write what the scene already has, so its target goes
    // and two of the three remain.
    EXPECT_EQ(bindings->transformTargetCount, 2u);
    EXPECT_TRUE(bindings->allConstantsTrimmed);
    // A position counts as one value, not as three floats, so trimming it lowers the count by one.
    EXPECT_EQ(bindings->values->constant->m_Count, set->clipSet->values->m_Count - 1);
    // The next Bind replaces both pointers, so the first pair is given back now. TearDown takes
    // care of the second.
    DestroyAnimatorBindings(bindings, alloc);
    DestroyMergedBindingSet(set, alloc);

    // 0.75 against the scene's 0.5: the constant has an effect and must survive, though trimming
    // is on.
    Bind(true, 0.75f);
    EXPECT_EQ(bindings->transformTargetCount, 3u) << "a constant that changes the scene stays";
    EXPECT_FALSE(bindings->allConstantsTrimmed);
}

TEST_F(AnimatorBindingsTest, WriteBackToTransformsFieldsAndTheRoot)
{
    Bind(false);
    korvath::ValueArray* v = korvath::CreateValueArray(bindings->values->constant, alloc);
    // Starting from the defaults fills the slots this test doesn't set, such as the hand's
    // position, with the scene's values.
    korvath::ValueArrayCopy(bindings->values->defaults, v);
    v->m_PositionValues[0] = korvath::float4(1, 2, 3, 0);
    v->m_QuaternionValues[0] = korvath::float4(0, 0, 0, 2); // normalised on the way
    // Float slots follow the set's order of the bindings.
    for (uint64_t i = 0; i < set->floatBindingCount; ++i)
        v->m_FloatValues[i] = set->floatBindings[i].attribute == korvath::ComputeNameId("m_Color.r") ? 0.25f : 4.0f;

    WriteTransformValues(*bindings, *v, *root);
    EXPECT_EQ(arm->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(root->GetLocalRotation().w, 1.0f) << "the root is left to the root write";
    // A plain transform takes the value as it is, however little it moved.
    v->m_PositionValues[0] = korvath::float4(1, 2, 3.000001f, 0);
    WriteTransformValues(*bindings, *v, *root);
    EXPECT_EQ(arm->GetLocalPosition().z, 3.000001f);

    // Clears calls recorded earlier, so that the next check sees those of this write alone.
    props->m_PostLoadModes.clear();
    WriteFloatValues(*bindings, *v);
    EXPECT_EQ(props->m_Speed, 4.0f);
    EXPECT_EQ(props->m_Color.r, 0.25f);
    EXPECT_EQ(props->m_PostLoadModes, std::vector<int>{16}) << "one hook call for a run of changes on one object";
    props->m_PostLoadModes.clear();
    // The same values a second time: the write compares with the fields and calls the hook just
    // for a real change.
    WriteFloatValues(*bindings, *v);
    EXPECT_TRUE(props->m_PostLoadModes.empty()) << "nothing changed";

    EXPECT_FALSE(HasRootValues(*bindings, true)) << "root motion owns the root's rotation and there is no scale curve";
    EXPECT_TRUE(HasRootValues(*bindings, false));
    // A quarter turn about y: the sine and the cosine of 45 degrees are both about 0.7071.
    v->m_QuaternionValues[0] = korvath::float4(0, 0.70710677f, 0, 0.70710677f);
    // With the flag set the rotation belongs to root motion and y stays 0; the same call without
    // it applies the turn.
    WriteRootValues(*bindings, *v, *root, true);
    EXPECT_EQ(root->GetLocalRotation().y, 0.0f);
    WriteRootValues(*bindings, *v, *root, false);
    // Compared with a tolerance, as normalising can change the last digits.
    EXPECT_NEAR(root->GetLocalRotation().y, 0.70710677f, 1e-6f);
    korvath::DestroyValueArray(v, alloc);
}

TEST_F(AnimatorBindingsTest, DestroyedTargetsAreUnbound)
{
    Bind(false);
    GameObject& handObject = hand->GetGameObject();
    // Taken off its game object before it is destroyed, so the object doesn't keep a pointer to
    // freed memory.
    handObject.RemoveComponentAtIndex(1);
    Object::DestroyAndFree(props);
    props = nullptr;
    // The targets are cleared by the destruction itself, before any write runs. The one on the
    // missing path was unbound from the start.
    for (uint64_t i = 0; i < bindings->floatTargetCount; ++i)
        EXPECT_EQ(bindings->floatTargets[i].kind, kTargetUnbound);
    // Sized by the same description as the bindings, so each float slot the write may look up
    // exists.
    korvath::ValueArray* v = korvath::CreateValueArray(bindings->values->constant, alloc);
    WriteFloatValues(*bindings, *v); // skips the cleared targets
    korvath::DestroyValueArray(v, alloc);
}

TEST_F(AnimatorBindingsTest, AvatarBindingOfAHumanoidHierarchy)
{
    korvath::memory::ChainedAllocator a(16384);
    korvath::AvatarConstant* avatar = animtest::BuildTestAvatar(a, animtest::BuildTestHuman(a));
    // No skeleton: nothing bound.
    AvatarBinding* none = CreateAvatarBinding(*root, nullptr, alloc);
    EXPECT_EQ(none->nodeCount, 0u);
    EXPECT_EQ(none->skeletonPose, nullptr);
    EXPECT_EQ(none->changeMask, 0);
    DestroyAvatarBinding(none, alloc);

    // A hierarchy whose path hashes are the skeleton ids of nodes 1 (hips) and 16 (the prop).
    avatar->m_AvatarSkeleton->m_ID[1] = PathHash("Arm");
    avatar->m_AvatarSkeleton->m_ID[16] = PathHash("Arm/Hand");
    // Makes skeleton node 1 one of the human's bones. Without such an entry a matching path is not
    // enough, as node 16 shows.
    avatar->m_HumanSkeletonIndexArray[1] = 1;
    // Moved before binding: the pose in the binding is read from the scene, which is where the y
    // of 1 comes from.
    arm->SetLocalPosition(Vector3f(0, 1, 0));
    AvatarBinding* b = CreateAvatarBinding(*root, avatar, alloc);
    ASSERT_EQ(b->nodeCount, 17u);
    EXPECT_EQ(b->nodeTransforms[1], arm) << "a human bone";
    // The hand's path does match this node's id, so the null comes from the choice of nodes and
    // not from a failed lookup.
    EXPECT_EQ(b->nodeTransforms[16], nullptr) << "the prop is neither a human bone nor an ancestor";
    EXPECT_EQ(b->changeMask, 3);
    EXPECT_EQ(b->skeletonPose->m_X[1].t.y, 1.0f);

    korvath::SkeletonPose* pose = korvath::CreateSkeletonPose(avatar->m_AvatarSkeleton.Get(), alloc);
    pose->m_X[1].t = korvath::float4(0, 2, 0, 0);
    // Nodes without a transform, such as 16, must be passed over. The arm goes from y = 1 to the 2
    // of the pose.
    WriteSkeletonPoseToTransforms(*b, *pose, 0);
    EXPECT_EQ(arm->GetLocalPosition().y, 2.0f);
    korvath::DestroySkeletonPose(pose, alloc);
    DestroyAvatarBinding(b, alloc);
}

// Optimized hierarchy: a child of the root that is no skeleton node is exposed only when its
// skinned mesh's root bone is one, and then follows that node.
TEST_F(AnimatorBindingsTest, OptimizedAvatarBindingExposesSkinnedChildrenByTheirRootBone)
{
    korvath::memory::ChainedAllocator a(16384);
    korvath::AvatarConstant* avatar = animtest::BuildTestAvatar(a, animtest::BuildTestHuman(a));
    avatar->m_AvatarSkeleton->m_ID[16] = PathHash("Bone");
    // First without a query: "Arm" is not the id of a node, so there is no reason to expose it.
    AvatarBinding* plain = CreateOptimizedAvatarBinding(*root, avatar, alloc);
    EXPECT_EQ(plain->exposedCount, 0u);
    DestroyAvatarBinding(plain, alloc);

    // Answers with the root bone's path hash for Arm and 0, no root bone, for any other object.
    // Being a plain function without captures, it has to compute the hash itself.
    SetSkinnedRootBoneHashQuery([](const GameObject& go) { return std::string(go.GetName()) == "Arm" ? PathHash("Bone") : 0u; });
    AvatarBinding* skinned = CreateOptimizedAvatarBinding(*root, avatar, alloc);
    // Removed right after use and before the assertion below, which could leave the test early and
    // keep the query in force for others.
    SetSkinnedRootBoneHashQuery(nullptr);
    ASSERT_EQ(skinned->exposedCount, 1u);
    EXPECT_EQ(skinned->exposed[0].transform, arm);
    // The child itself has no node (-1). It follows node 16, whose id is the hash the query
    // returned.
    EXPECT_EQ(skinned->exposed[0].skeletonNode, -1);
    EXPECT_EQ(skinned->exposed[0].rootBoneNode, 16);
    DestroyAvatarBinding(skinned, alloc);
}

// An override controller stands for the controller at the end of its chain of overrides.
TEST_F(AnimatorBindingsTest, OverrideControllersLeadToTheirBase)
{
    auto* base = static_cast<RuntimeAnimatorController*>(MakeObject(AnimatorController::kClassID));
    auto* near = static_cast<OverrideControllerStandIn*>(MakeObject(OverrideControllerStandIn::kClassID));
    auto* far = static_cast<OverrideControllerStandIn*>(MakeObject(OverrideControllerStandIn::kClassID));
    // The chain runs from far over near to base, so far reaches the base in two steps.
    far->m_Controller = near;
    near->m_Controller = base;
    EXPECT_EQ(GetBaseController(base), base);
    EXPECT_EQ(GetBaseController(near), base);
    EXPECT_EQ(GetBaseController(far), base);
    EXPECT_EQ(GetBaseController(nullptr), nullptr);
    near->m_Controller = PPtr<RuntimeAnimatorController>();
    EXPECT_EQ(GetBaseController(far), nullptr) << "an empty reference";
    // near and far now point at each other. The search must notice that it goes round and answer
    // null instead of running forever.
    near->m_Controller = far;
    EXPECT_EQ(GetBaseController(far), nullptr) << "overrides that name each other";
}
