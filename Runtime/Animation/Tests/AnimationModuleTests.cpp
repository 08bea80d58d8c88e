// The animation module: its interface, the avatar root search and the skinning matrices.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"

namespace
{
// Transform trees and a four-node skeleton for the module's tests. No test hands a skeleton back:
// each lies in alloc, a member of the fixture, and so stays valid until the test object goes.
class AnimationModuleTest : public AnimationClipTest
{
protected:
    Transform* Node(const char* name, Transform* parent = nullptr)
    {
        // Component 0 is cast to a transform without a check, so this relies on MakeGameObject
        // putting the transform first.
        Transform* t = static_cast<Transform*>(&MakeGameObject(name)->GetComponentAtIndex(0));
        if (parent)
        {
            // The link has two sides and both are written by hand: the child list for walks down
            // the tree, the parent pointer for walks up. With one missing the tree would look
            // different depending on the direction.
            parent->GetChildrenInternal().push_back(t);
            t->SetParentInternal(parent);
        }
        return t;
    }
    // Skeleton: root, Hips, Hips/Spine, Hips/Leg.
    korvath::Skeleton* BuildSkeleton()
    {
        korvath::Skeleton* s = korvath::CreateSkeleton(4, 0, alloc);
        // Parents are node indices and stand before their children; -1 marks the root. Spine (2)
        // and Leg (3) both hang under Hips (1).
        const int32_t parents[4] = {-1, 0, 1, 1};
        const char* paths[4] = {"", "Hips", "Hips/Spine", "Hips/Leg"};
        for (uint32_t i = 0; i < 4; ++i)
        {
            s->m_Node[i].m_ParentId = parents[i];
            // The root's id is set to 0 directly. The other ids hash the whole path below the
            // root, so Leg is known by the hash of "Hips/Leg", not by that of "Leg".
            s->m_ID[i] = i == 0 ? 0 : korvath::ComputeNameId(paths[i]);
        }
        return s;
    }
    korvath::memory::ChainedAllocator alloc{8192};
};

Matrix4x4f Translation(float x, float y, float z)
{
    // Get takes the row first, so the offset fills the fourth column. The other elements are what
    // the default constructor leaves.
    Matrix4x4f m;
    m.Get(0, 3) = x, m.Get(1, 3) = y, m.Get(2, 3) = z;
    return m;
}
}

TEST_F(AnimationModuleTest, InterfaceExistsWithTheModuleAndForwardsBindings)
{
    // An assertion that ends the test, because the interface is dereferenced further down.
    ASSERT_NE(GetIAnimation(), nullptr) << "created with the clip classes";
    EXPECT_EQ(GetSkinningMatrixJobEntry(), &SkinningMatrixJob) << "installed with the interface";
    // The answers of this binding don't matter, as the test compares its address and calls none of
    // its methods.
    class Stub final : public IAnimationBinding
    {
    public:
        float GetFloatValue(const CurveTarget&) const override { return 0; }
        void SetFloatValue(const CurveTarget&, float) const override {}
        void SetObjectReferenceValue(const CurveTarget&, int32_t) const override {}
        int32_t GetObjectReferenceValue(const CurveTarget&) const override { return 0; }
        bool ParseAttribute(const std::string&, bool, GenericBinding&) const override { return false; }
        int32_t Bind(Component&, const GenericBinding&, intptr_t&) const override { return -1; }
    } stub;
    GetIAnimation()->RegisterAnimationBinding(108, 25, &stub);
    // Registered under a class and a kind, found again by the kind alone.
    EXPECT_EQ(AnimationBindingCache::Get()->GetCustomBinding(25), &stub);
    // Registering null takes the entry out again. The stub is a local variable, so a pointer left
    // in the cache would dangle once the test returns.
    GetIAnimation()->RegisterAnimationBinding(108, 25, nullptr);

    // Without the module there is neither interface nor skinning job entry.
    DestroyAnimationModule();
    EXPECT_EQ(GetIAnimation(), nullptr);
    EXPECT_EQ(GetSkinningMatrixJobEntry(), nullptr);
    // The module is created again before the test ends, so that code running afterwards finds an
    // interface; the entry point has to come back with it.
    CreateAnimationModule();
    EXPECT_EQ(GetSkinningMatrixJobEntry(), &SkinningMatrixJob);
}

TEST_F(AnimationModuleTest, ScriptEnabledBindingIsRegisteredWithTheClipClasses)
{
    const IAnimationBinding* binding = AnimationBindingCache::Get()->GetCustomBinding(kScriptBehaviourEnabledCustomKind);
    ASSERT_NE(binding, nullptr);
    // Both the name and the value type decide: "m_Enabled" is accepted as a plain value and
    // refused as an object reference, while an unknown name is refused outright.
    const struct
    {
        const char* attribute;
        bool objectReference;
        bool parsed;
    } cases[] = {{"m_Enabled", false, true}, {"m_Enabled", true, false}, {"m_Speed", false, false}, {"", false, false}};
    for (const auto& c : cases)
    {
        // A fresh binding for each case, so an attribute written by an earlier case can't satisfy
        // the check on a later one.
        GenericBinding b;
        EXPECT_EQ(binding->ParseAttribute(c.attribute, c.objectReference, b), c.parsed) << c.attribute << " " << c.objectReference;
        if (c.parsed)
        {
            EXPECT_EQ(b.attribute, korvath::ComputeNameId("m_Enabled"));
        }
    }
    // Only a script behaviour is served: the test's stand-in of class 114 is not one.
    GameObject* go = MakeGameObject("Host");
    BehaviourStandIn* standIn = AddBehaviour(go);
    GenericBinding b;
    // The binding carries the right class id and kind, which leaves the component itself as the
    // reason for the refusal.
    b.classID = kScriptBehaviourClassID;
    b.customType = kScriptBehaviourEnabledCustomKind;
    intptr_t word = 0;
    EXPECT_EQ(binding->Bind(*standIn, b, word), kBindFailed);
}

TEST_F(AnimationModuleTest, BoneLookupInTheAvatarSkeleton)
{
    korvath::AvatarConstant avatar;
    avatar.m_AvatarSkeleton.Set(BuildSkeleton());
    const uint32_t hashes[3] = {korvath::ComputeNameId("Hips/Leg"), korvath::ComputeNameId("Hips"), korvath::ComputeNameId("Tail")};
    // 9 is no node of the four-node skeleton, so a result of 3 or 1 must have been written by the
    // lookup.
    int16_t nodes[3] = {9, 9, 9};
    // The count of 2 leaves "Tail" out. Results keep the order of the hashes, not of the skeleton:
    // "Hips/Leg" is node 3 and "Hips" node 1.
    EXPECT_TRUE(LookupBonesInSkeleton(&avatar, "Body", 5, false, hashes, 2, nodes));
    EXPECT_EQ(nodes[0], 3);
    EXPECT_EQ(nodes[1], 1);
    EXPECT_FALSE(LookupBonesInSkeleton(&avatar, "Body", 5, true, hashes, 2, nodes));
    EXPECT_TRUE(RecordedLog().empty()) << "a hierarchy with transforms answers false silently";
    // With a count of 3 the unknown "Tail" joins in. One miss makes the whole answer false, its
    // slot becomes -1, and a single message names the avatar passed in.
    EXPECT_FALSE(LookupBonesInSkeleton(&avatar, "Body", 5, false, hashes, 3, nodes));
    EXPECT_EQ(nodes[2], -1);
    ASSERT_EQ(RecordedLog().size(), 1u);
    EXPECT_NE(RecordedLog()[0].find("The input bones do not match the skeleton of the Avatar(Body)."), std::string::npos);
}

TEST_F(AnimationModuleTest, AvatarRootSearch)
{
    korvath::Skeleton* skeleton = BuildSkeleton();
    Transform* top = Node("Top");
    // The decoy is added before the real character, so a search that stopped at its first match
    // would answer with the wrong transform. Below Decoy just "Hips" fits; below Character "Hips",
    // "Hips/Leg" and "Hips/Spine" do.
    Transform* decoy = Node("Decoy", top);
    Node("Hips", decoy); // matches one node only
    Transform* character = Node("Character", top);
    Transform* hips = Node("Hips", character);
    Node("Leg", hips);
    Node("Spine", hips);
    EXPECT_EQ(FindAvatarRoot(*skeleton, nullptr, 0, *top, true), character) << "three nodes beat one";

    Transform* lonely = Node("Lonely");
    // Nothing below this transform matches, and the answer is null rather than the transform the
    // search began at.
    EXPECT_EQ(FindAvatarRoot(*skeleton, nullptr, 0, *lonely, true), nullptr);

    // Without a hierarchy: direct children named after skeleton name ids.
    const uint32_t names[2] = {korvath::ComputeNameId("Leg"), korvath::ComputeNameId("Spine")};
    // These are hashes of bare names, not of paths. Leg and Spine are both direct children of
    // hips, so hips is the answer, although the search with a hierarchy gave its parent.
    EXPECT_EQ(FindAvatarRoot(*skeleton, names, 2, *top, false), hips);
}

TEST_F(AnimationModuleTest, SkinningMatricesDropTheRootScale)
{
    Matrix4x4f pose[3];
    pose[0].SetIdentity();
    pose[0].Get(0, 0) = pose[0].Get(1, 1) = pose[0].Get(2, 2) = 2.0f; // root scaled by 2
    pose[0].Get(0, 3) = 1.0f;
    pose[1] = Translation(1, 2, 0);
    // Bone 1 sits at (1, 2, 0) and bone 2 at (1, 0, 3), the root at x = 1. Relative to the root
    // that gives (0, 2, 0) and (0, 0, 3). Had the root's scale of 2 been divided out, the first y
    // would be 1 instead of 2.
    pose[2] = Translation(1, 0, 3);
    const uint16_t bones[2] = {1, 2};
    Matrix4x4f out[2];
    ComputeSkinningMatrices(pose, 3, bones, 2, 0, nullptr, false, out);
    EXPECT_FLOAT_EQ(out[0].Get(1, 3), 2.0f) << "relative to the root's position, not its scale";
    EXPECT_FLOAT_EQ(out[0].Get(0, 3), 0.0f);
    EXPECT_FLOAT_EQ(out[1].Get(2, 3), 3.0f);

    // With a zero x axis no rotation can be taken from the root's matrix. The bone's y must still
    // come out as 2, not as a division by zero.
    pose[0].Get(0, 0) = 0.0f; // degenerate root: identity rotation
    ComputeSkinningMatrices(pose, 3, bones, 2, 0, nullptr, false, out);
    EXPECT_FLOAT_EQ(out[0].Get(1, 3), 2.0f);

    // Bone 1 is at y = 2 relative to the root and its bind matrix moves by -2, which adds up to 0.
    const Matrix4x4f bind[2] = {Translation(0, -2, 0), Translation(0, 0, 0)};
    ComputeSkinningMatrices(pose, 3, bones, 2, 0, bind, false, out);
    EXPECT_FLOAT_EQ(out[0].Get(1, 3), 0.0f) << "the bind pose undoes the bone's placement";

    // The raw flag skips the step relative to the root: x stays at the 1 of the pose, where the
    // earlier call gave 0.
    ComputeSkinningMatrices(pose, 3, bones, 2, 0, nullptr, true, out);
    EXPECT_FLOAT_EQ(out[0].Get(0, 3), 1.0f) << "raw output keeps the pose";

    // out[1] still holds z = 3 from the call before, so reading 0 here shows that a missing pose
    // overwrites the output with identity instead of leaving old matrices behind.
    ComputeSkinningMatrices(nullptr, 0, bones, 2, 0, nullptr, false, out);
    EXPECT_FLOAT_EQ(out[1].Get(2, 3), 0.0f);
    EXPECT_FLOAT_EQ(out[1].Get(0, 0), 1.0f);
    ASSERT_FALSE(RecordedLog().empty());
    EXPECT_NE(RecordedLog().back().find("no animated pose. thread failure."), std::string::npos);
}

// A job that runs after its caller holds the block its bind poses live in and lets go of it
// when done.
TEST_F(AnimationModuleTest, SkinningJobReleasesItsBindPoseReference)
{
    struct Block : ThreadSharedObject
    {
    };
    // Allocated by hand under a memory label, because the last Release is given a label too and
    // has to name the same one.
    Block* block = new (MemAlloc(sizeof(Block), 16, kMemVertexData, 0, __FILE__, __LINE__)) Block();
    block->AddRef(); // the job's reference
    const uint16_t bones[1] = {0};
    Matrix4x4f out[1];
    // A value that identity doesn't have, so the 1 expected later proves that the job wrote the
    // matrix.
    out[0].Get(0, 0) = 5.0f;
    // The record comes from the heap under the job label since the job frees it; a local variable
    // would not do.
    auto* job = static_cast<SkinningMatrixJobData*>(ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(SkinningMatrixJobData)));
    *job = SkinningMatrixJobData{nullptr, bones, 0, nullptr, false, 1, out};
    // Set after the assignment of the whole record, which would otherwise reset it.
    job->bindPoseOwner = block;
    SkinningMatrixJob(job); // frees the record
    // Two references went in, the creator's and the job's; the job has dropped its own. The record
    // is gone by now and must not be read.
    EXPECT_EQ(block->GetRefCount(), 1);
    EXPECT_FLOAT_EQ(out[0].Get(0, 0), 1.0f) << "no pose: identity";
    // Gives up the creator's reference, the last one.
    block->Release(kMemVertexData);
}

// The classes handed to scripts come from one table, looked up again when the scripting classes
// are rebuilt: without the managed engine assembly each required class is reported, the
// optional ones stay null silently.
TEST_F(AnimationModuleTest, ScriptingClassTableReportsOnlyTheRequiredClassesMissingOnARebuild)
{
    const AnimationScriptingClasses& table = GetAnimationScriptingClasses();
    // The first request may have logged missing classes, so the log is emptied before the second
    // is checked.
    RecordedLog().clear();
    EXPECT_EQ(&GetAnimationScriptingClasses(), &table);
    EXPECT_TRUE(RecordedLog().empty()) << "a second ask looks nothing up";

    // The rebuild refills the same table: the reference taken above is read again at the end.
    Scripting::RunCommonClassBuilders(nullptr);
    const char* required[] = {"ZavelEngine.AnimationEvent", "ZavelEngine.AnimatorStateInfo", "ZavelEngine.AnimatorTransitionInfo",
                              "ZavelEngine.HumanBone", "ZavelEngine.SkeletonBone"};
    const char* optional[] = {"ZavelEngine.AnimationState", "ZavelEngine.Animator", "ZavelEngine.AnimatorClipInfo",
                              "ZavelEngine.Experimental.Director.AnimatorControllerPlayable"};
    auto reports = [](const char* fullName) {
        const std::string text = std::string("Unable to find type [ZavelEngine.dll]") + fullName;
        size_t n = 0;
        for (const std::string& line : RecordedLog())
        {
            const size_t at = line.find(text);
            const size_t end = at + text.size();
            // Names can be prefixes of each other: "ZavelEngine.Animator" also occurs in the
            // report on "ZavelEngine.AnimatorStateInfo". A match therefore counts when the line
            // ends after it or goes on with something other than a letter or digit. The test for
            // npos comes first, which keeps the wrapped end from being used as an index.
            n += at != std::string::npos && (end == line.size() || !std::isalnum(static_cast<unsigned char>(line[end])));
        }
        return n;
    };
    for (const char* name : required)
        EXPECT_EQ(reports(name), 1u) << name;
    for (const char* name : optional)
        EXPECT_EQ(reports(name), 0u) << name;
    EXPECT_EQ(table.animationEvent, nullptr);
    EXPECT_EQ(table.humanBone, nullptr);
    EXPECT_EQ(table.animatorControllerPlayable, nullptr);
}
