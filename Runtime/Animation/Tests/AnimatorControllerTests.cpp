// Controller assets: loading the controller block, the name table, clip list and behaviour
// ranges, the animation set built after loading, and the change messages between clips,
// controllers and their users.
#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Animation/Tests/TestControllers.h"
#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

namespace
{
// A controller block built elsewhere, stored with a plausible reserved size.
struct LocomotionController : StoredController
{
    // The size is just a number in the stream and isn't measured from the block, which lets
    // another test store an absurd one.
    LocomotionController()
    {
        name = "Locomotion";
        size = 4096;
    }
};

// Runs the object's own Transfer into memory. The parameter isn't const because the same Transfer
// also serves for reading.
template<class T> std::vector<uint8_t> WriteBody(T& object)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetupWrite(0, &sink);
    object.Transfer(w);
    // Must come before the bytes are copied: until then the writer may still hold the tail of the
    // data.
    w.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Returns how many bytes were consumed. Callers compare that with the size written, which catches
// a field that one side transfers and the other doesn't.
template<class T> size_t ReadBody(T& object, const std::vector<uint8_t>& bytes, bool* failed = nullptr)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    StreamReadTransfer r;
    r.SetupRead(0, kMemAnimation, &source, 0, bytes.size());
    object.Transfer(r);
    if (failed)
        *failed = r.GetCache().HasError();
    return r.GetCache().Finish();
}

class AnimatorControllerTest : public AnimationClipTest
{
protected:
    AnimatorController* MakeController() { return static_cast<AnimatorController*>(MakeObject(AnimatorController::kClassID)); }

    // Two-state controller over clips idle, walk and run, each animating one float parameter.
    AnimatorController* LoadController(StoredController& stored)
    {
        // The stored block is built in the fixture's allocator, which outlives the write.
        stored.alloc = &source;
        // A block set by the test is kept. That is how a deliberately damaged one gets through to
        // the load.
        if (!stored.constant)
            stored.constant = animtest::BuildTwoStateController(source);
        const std::vector<uint8_t> bytes = WriteBody(stored);
        AnimatorController* controller = MakeController();
        bool failed = false;
        // Also checked for blocks the controller refuses: the stream must be read to its end
        // without an error, whatever is decided about the content.
        EXPECT_EQ(ReadBody(*controller, bytes, &failed), bytes.size());
        EXPECT_FALSE(failed);
        return controller;
    }
    // A clip with a muscle clip and one float binding, whose attribute is the hash of the
    // parameter's name. That hash is what ties the clip to a controller parameter.
    AnimationClip* ClipAnimating(const char* parameter)
    {
        AnimationClip* clip = MakeClip(parameter);
        clip->EnsureMuscleClip(0);
        clip->SetMuscleClipSize(1);
        GenericBinding b;
        b.attribute = korvath::ComputeNameId(parameter);
        b.classID = 95;
        clip->m_ClipBindingConstant.genericBindings.push_back(b);
        return clip;
    }
    korvath::memory::ChainedAllocator source{16384};
};
}

TEST_F(AnimatorControllerTest, LoadsTheBlockTablesAndBuildsTheAnimationSet)
{
    LocomotionController stored;
    AnimationClip* idle = ClipAnimating("Count");
    AnimationClip* run = ClipAnimating("Speed");
    // An empty reference in the middle must keep its place; otherwise run would move from index 2
    // to 1 and states would play the wrong clip.
    stored.clips = {PPtr<AnimationClip>(idle), PPtr<AnimationClip>(), PPtr<AnimationClip>(run)};
    stored.tos = {{5, "Idle"}, {9, "Run"}, {5, "Other"}};
    AnimatorController* controller = LoadController(stored);

    ASSERT_NE(controller->GetAsset(), nullptr);
    EXPECT_EQ(controller->GetAsset()->m_LayerCount, 1u);
    EXPECT_EQ(controller->StringFromID(5), "Idle") << "a repeated id keeps its first name";
    EXPECT_EQ(controller->StringFromID(9), "Run");
    // An unknown id gives an empty string rather than an error.
    EXPECT_EQ(controller->StringFromID(6), "");
    ASSERT_EQ(controller->GetAnimationClips().size(), 3u);
    EXPECT_EQ(controller->GetAnimationSet(), nullptr) << "built after loading";

    // Loading fills the tables, and this separate step builds the set from the clips. Before it
    // the set is null.
    controller->PostLoadActivate(0);
    const MergedBindingSet* set = controller->GetAnimationSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->clipSet->clipCount, 3u);
    EXPECT_EQ(set->clipSet->clips[1].clip, nullptr) << "an empty reference is a null clip";
    // One each for "Count" and "Speed"; the empty clip adds none.
    EXPECT_EQ(set->floatBindingCount, 2u);
    EXPECT_EQ(set->clipSet->parameterMap[1] >= 0, true) << "Speed is animated";
    EXPECT_EQ(set->clipSet->layerCount, 1u);

    // Starts at 1 so that the 0 below shows the call wrote it, even though it returns null.
    uint32_t count = 1;
    EXPECT_EQ(controller->GetClipReplacements(count), nullptr);
    EXPECT_EQ(count, 0u);
    RuntimeAnimatorController::ClipList copy = controller->GetAnimationClipsCopy();
    copy.clear();
    EXPECT_EQ(controller->GetAnimationClips().size(), 3u) << "the copy is independent";
}

TEST_F(AnimatorControllerTest, ClipChangesReachTheControllersUsers)
{
    LocomotionController stored;
    AnimationClip* idle = ClipAnimating("Count");
    // The second id belongs to no object. It stays in the clip list, but there is nothing to link
    // to.
    stored.clips = {PPtr<AnimationClip>(idle), PPtr<AnimationClip>(InstanceID(987654))};
    AnimatorController* controller = LoadController(stored);
    controller->PostLoadActivate(0);
    EXPECT_EQ(controller->GetUsedClipList().GetLinkCount(), 1u) << "the unresolved reference is skipped";

    auto* first = static_cast<MotionUserStandIn*>(MakeObject(MotionUserStandIn::kClassID));
    auto* second = static_cast<MotionUserStandIn*>(MakeObject(MotionUserStandIn::kClassID));
    controller->GetUserList().AddLink(first->m_Users);
    controller->GetUserList().AddLink(second->m_Users);
    // The rename travels from the clip to the controller that uses it and on to the controller's
    // users, who get one message.
    idle->SetName("Idle 2");
    EXPECT_EQ(first->m_Messages, std::vector<std::string>{"OnDidModifyAnimatorController"});

    // Adds a second message for each user, then drops the links, the block and the memory behind
    // it. The lists must be told before they are emptied.
    controller->CleanupBeforeDelete();
    EXPECT_EQ(first->m_Messages.size(), 2u);
    EXPECT_EQ(second->m_Messages.size(), 2u) << "each user hears the deletion once";
    EXPECT_EQ(controller->GetAsset(), nullptr);
    EXPECT_EQ(controller->GetAllocator().BlockCount(), 0u);
    EXPECT_EQ(first->m_Users.GetLinkCount(), 0u);
}

TEST_F(AnimatorControllerTest, BehavioursOfAState)
{
    LocomotionController stored;
    // The two ids lie on either side of the signed range: read as a signed number, 0x80000000
    // would be negative and sort before 0x7FFFFFFF. The third key differs from the second by its
    // layer alone.
    StateKey low, high, other;
    low.m_StateID = 0x7FFFFFFF, low.m_LayerIndex = 0;
    high.m_StateID = 0x80000000u, high.m_LayerIndex = 0;
    other.m_StateID = 0x80000000u, other.m_LayerIndex = 1;
    // A range is a start and a count into the indices. {1, 3} covers 1, 9 and 2, and with three
    // behaviours the 9 is dropped, leaving 101 and 102. {4, 5} asks for five entries from position
    // 4, where one is left.
    stored.ranges = {{low, StateRange{0, 1}}, {high, StateRange{1, 3}}, {other, StateRange{4, 5}}};
    stored.indices = {0, 1, 9, 2, 0};
    stored.behaviours.resize(3);
    for (int i = 0; i < 3; ++i)
        stored.behaviours[size_t(i)].m_InstanceID = 100 + i;
    AnimatorController* controller = LoadController(stored);
    EXPECT_EQ(controller->GetBehavioursOfState(0x7FFFFFFF, 0).size(), 1u);
    const dynamic_array<int32_t> high3 = controller->GetBehavioursOfState(0x80000000u, 0);
    ASSERT_EQ(high3.size(), 2u) << "index 9 lies past the behaviours";
    EXPECT_EQ(high3[0], 101);
    EXPECT_EQ(high3[1], 102);
    EXPECT_EQ(controller->GetBehavioursOfState(0x80000000u, 1).size(), 1u) << "the range runs past the indices";
    // The state exists on layers 0 and 1, so both parts of the key have to match.
    EXPECT_TRUE(controller->GetBehavioursOfState(0x80000000u, 2).empty());
}

TEST_F(AnimatorControllerTest, FreshEmptyAndInconsistentControllers)
{
    AnimatorController* fresh = MakeController();
    EXPECT_EQ(fresh->GetAsset(), nullptr);
    // Activation has to cope with a controller that has no block and leaves the set null.
    fresh->PostLoadActivate(0);
    EXPECT_EQ(fresh->GetAnimationSet(), nullptr);

    // A written fresh controller carries an empty block, which reads back as one.
    const std::vector<uint8_t> bytes = WriteBody(*fresh);
    AnimatorController* empty = MakeController();
    EXPECT_EQ(ReadBody(*empty, bytes), bytes.size());
    // A controller read from a stream has a block without layers, whereas a fresh one has no block
    // at all. Callers have to check for both.
    ASSERT_NE(empty->GetAsset(), nullptr);
    EXPECT_EQ(empty->GetAsset()->m_LayerCount, 0u);

    // A layer naming a state machine that does not exist: the block is refused.
    LocomotionController broken;
    // Built here and not by LoadController, because the index has to be damaged before the block
    // is written.
    broken.constant = animtest::BuildTwoStateController(source);
    broken.constant->m_LayerArray[0]->m_StateMachineIndex = 7;
    AnimatorController* refused = LoadController(broken);
    // A refused block leaves the controller as if it had none, so the activation below builds no
    // set. The log is the sign that something was wrong.
    EXPECT_EQ(refused->GetAsset(), nullptr);
    refused->PostLoadActivate(0);
    EXPECT_EQ(refused->GetAnimationSet(), nullptr);
    ASSERT_FALSE(RecordedLog().empty());
    EXPECT_NE(RecordedLog().back().find("inconsistent"), std::string::npos);

    // An absurd stored size is not an allocation.
    LocomotionController huge;
    huge.size = 0xFFFFFFF0u;
    AnimatorController* c = LoadController(huge);
    EXPECT_NE(c->GetAsset(), nullptr);
    // The stored size is reported as it was read, but the block count shows that it didn't drive
    // the allocation.
    EXPECT_EQ(c->GetControllerSize(), 0xFFFFFFF0u);
    EXPECT_LT(c->GetAllocator().BlockCount(), 4u);
}
