// Set bindings: merging the bindings of several clips into one ordered value set, constant
// transform curves, per-clip curve maps, parameters and layer masks.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Korvath/Clip.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Animation/Tests/TestControllers.h"

namespace
{
// Builds a binding for a transform curve. The attribute holds the kind of curve (position,
// rotation, euler) rather than a name hash, and customType is needed only for euler curves, where
// it carries the rotation order.
GenericBinding TransformBinding(uint32_t path, uint32_t kind, uint8_t customType = 0)
{
    GenericBinding b;
    b.path = path;
    b.attribute = kind;
    b.classID = 4;
    b.customType = customType;
    return b;
}

// Builds a binding for a named property. The name goes in as its hash, the same form the merge
// sees in real bindings, and path is left at its default. With reference set, the curve is marked
// as an object reference and not a float.
GenericBinding PropertyBinding(int classID, const char* attribute, uint8_t customType = 0, bool reference = false)
{
    GenericBinding b;
    b.attribute = korvath::ComputeNameId(attribute);
    b.classID = uint16_t(classID);
    b.customType = customType;
    b.isPPtrCurve = reference ? 1 : 0;
    return b;
}

// Builds clips that are just complete enough to be merged: bindings, curve counts and constant
// values, but no streamed key data. They serve for checking slots and counts, not for sampling.
class SetBindingsTest : public AnimationClipTest
{
protected:
    // A clip whose first `animated` curves are streamed and whose remaining curves are constants.
    AnimationClip* Clip(std::vector<GenericBinding> bindings, uint32_t animated, std::vector<float> constants = {})
    {
        // Curve indices are never stored in a binding. They follow from the order of the list,
        // where a position takes 3 curves, a rotation 4, an euler rotation 3 and a property 1, so
        // reordering the bindings in a test changes the expected indices.
        AnimationClip* clip = MakeClip();
        korvath::memory::ChainedAllocator& a = clip->GetClipAllocator();
        korvath::ClipMuscleConstant& muscle = clip->EnsureMuscleClip(0);
        clip->SetMuscleClipSize(1);
        korvath::Clip* data = a.Construct<korvath::Clip>();
        // Only the count is set. It decides where the constants begin: with 3 streamed curves,
        // constants[0] is curve 3.
        data->m_StreamedClip.curveCount = animated;
        // Without constants the constant clip keeps its default state, and all of the clip's
        // curves count as animated.
        if (!constants.empty())
        {
            float* c = korvath::build::Array(a, data->m_ConstantClip.dataCount, data->m_ConstantClip.data, uint32_t(constants.size()));
            std::copy(constants.begin(), constants.end(), c);
        }
        muscle.m_Clip.Set(data);
        for (const GenericBinding& b : bindings)
            clip->m_ClipBindingConstant.genericBindings.push_back(b);
        return clip;
    }
    // Sets and clip memory are created from this allocator and must be handed back to it. The
    // fixture does not track them, so each test destroys what it made.
    korvath::memory::KorvathAllocator alloc{kMemAnimation};
};
}

// Three entries keep the merge's scratch on the stack; 400 take it from TempAlloc.
TEST_F(SetBindingsTest, SharedPositionGetsOneSlotAndEachClipItsOwnCurve)
{
    AnimationClip* a = Clip({TransformBinding(7, kBindPosition)}, 3);
    // Speed comes first and takes curve 0, which pushes the position to curves 1 to 3. The two
    // clips thus reach the shared slot through different curves.
    AnimationClip* b = Clip({PropertyBinding(95, "Speed"), TransformBinding(7, kBindPosition)}, 4);
    for (size_t count : {size_t(3), size_t(400)})
    {
        SCOPED_TRACE(count);
        // Only the first and last entries hold clips. The null ones between them must keep their
        // place, because the set's clip entries are indexed like the input list.
        std::vector<AnimationClip*> clips(count, nullptr);
        clips.front() = a;
        clips.back() = b;
        const size_t last = count - 1;
        MergedBindingSet* set = CreateClipListSetBindings(clips.data(), uint32_t(count), alloc);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->transformBindingCount, 1u);
        EXPECT_EQ(set->varyingTransformBindingCount, 1u);
        EXPECT_EQ(set->floatBindingCount, 1u);
        const ClipSet& cs = *set->clipSet;
        ASSERT_EQ(cs.clipCount, count);
        EXPECT_EQ(cs.clips[0].positions[0], 0);
        EXPECT_EQ(cs.clips[last].positions[0], 1);
        EXPECT_EQ(cs.clips[last].floats[0], 0);
        EXPECT_EQ(cs.clips[0].floats[0], -1);
        EXPECT_EQ(cs.clips[1].positions, nullptr) << "a null clip is an empty entry";
        // One curve for Speed and three for the position, all varying, so the whole clip has to be
        // evaluated.
        EXPECT_EQ(cs.clips[last].evaluatedCurveCount, 4);
        ASSERT_EQ(cs.values->m_Count, 2u);
        EXPECT_EQ(cs.values->m_ValueArray[0].m_Type, 1u) << "floats first";
        EXPECT_EQ(cs.values->m_ValueArray[1].m_ID, 7u);
        EXPECT_EQ(cs.values->m_ValueArray[1].m_Type, 6u);
        DestroyMergedBindingSet(set, alloc);
    }
}

TEST_F(SetBindingsTest, ConstantTransformCurvesGoLastOrBecomeVarying)
{
    // Path 5: constant (1,2,3) in both clips. Path 6: constant in one clip, other values in the
    // other. Path 9: animated.
    AnimationClip* a = Clip({TransformBinding(9, kBindPosition), TransformBinding(5, kBindPosition), TransformBinding(6, kBindPosition)},
                            3, {1, 2, 3, 0, 0, 0});
    // With no streamed curves, both bindings are constant: path 5 reads curves 0 to 2 and path 6
    // curves 3 to 5. In the first clip path 5 starts at curve 3 and path 6 at curve 6.
    AnimationClip* b = Clip({TransformBinding(5, kBindPosition), TransformBinding(6, kBindPosition)}, 0, {1, 2, 3, 4, 4, 4});
    AnimationClip* clips[] = {a, b};
    MergedBindingSet* set = CreateClipListSetBindings(clips, 2, alloc);
    ASSERT_EQ(set->transformBindingCount, 3u);
    EXPECT_EQ(set->varyingTransformBindingCount, 2u);
    // Path 6 is constant within each clip, but 0 in one and 4 in the other, so no single stored
    // value could serve both and it counts as varying. The varying slots come first, ordered by
    // path, and the constant path 5 follows although its number is lower.
    EXPECT_EQ(set->transformBindings[0].path, 6u);
    EXPECT_EQ(set->transformBindings[1].path, 9u);
    EXPECT_EQ(set->transformBindings[2].path, 5u);
    ASSERT_EQ(set->constantValueCount, 3u);
    EXPECT_EQ(set->constantValues[2], 3.0f);
    EXPECT_EQ(set->clipSet->clips[1].positions[2], 0) << "the constant slot still maps to the clip's curve";
    // Path 6 ends at curve 8 in this clip, which gives 9. The constants of path 5 at curves 3 to 5
    // lie below that and are evaluated along with the rest.
    EXPECT_EQ(set->clipSet->clips[0].evaluatedCurveCount, 9) << "up to the last varying curve";
    DestroyMergedBindingSet(set, alloc);
}

TEST_F(SetBindingsTest, MuscleIndicesOutsideTheClipDoNotSizeTheEvaluation)
{
    // Three curves each; indices past them come from damaged files and are never sampled.
    AnimationClip* a = Clip({TransformBinding(7, kBindPosition)}, 3);
    AnimationClip* b = Clip({TransformBinding(7, kBindPosition)}, 3);
    a->EnsureMuscleClip(0).m_IndexArray[0] = 2;
    a->EnsureMuscleClip(0).m_IndexArray[1] = 40;
    // The largest index is the hard case: adding one to turn it into a count would overflow a
    // 32-bit signed integer.
    b->EnsureMuscleClip(0).m_IndexArray[0] = INT32_MAX;
    AnimationClip* clips[] = {a, b};
    MergedBindingSet* set = CreateClipListSetBindings(clips, 2, alloc);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->clipSet->clips[0].evaluatedCurveCount, 3);
    EXPECT_EQ(set->clipSet->clips[1].evaluatedCurveCount, 3);
    DestroyMergedBindingSet(set, alloc);
}

TEST_F(SetBindingsTest, RotationAndEulerOnOnePathShareASlot)
{
    // A rotation has four curves and an euler rotation three, so one slot needs a separate curve
    // map for each form. A clip fills the map it has curves for and leaves -1 in the other.
    AnimationClip* a = Clip({TransformBinding(3, kBindRotation)}, 4);
    AnimationClip* b = Clip({TransformBinding(3, kBindEulerRotation, kEulerCustomTypeBase + 2)}, 3);
    AnimationClip* clips[] = {a, b};
    MergedBindingSet* set = CreateClipListSetBindings(clips, 2, alloc);
    ASSERT_EQ(set->transformBindingCount, 1u);
    EXPECT_EQ(set->transformBindings[0].kind, kBindRotation) << "the first met keeps its kind";
    const ClipSet& cs = *set->clipSet;
    EXPECT_EQ(cs.clips[0].rotations[0], 0);
    EXPECT_EQ(cs.clips[0].eulerRotations[0], -1);
    EXPECT_EQ(cs.clips[1].rotations[0], -1);
    EXPECT_EQ(cs.clips[1].eulerRotations[0], 0);
    // The order is the custom type with kEulerCustomTypeBase taken off, here base + 2 giving 2.
    EXPECT_EQ(cs.clips[1].eulerOrders[0], 2);
    DestroyMergedBindingSet(set, alloc);
}

TEST_F(SetBindingsTest, EmptyListsHumanoidCurvesAndObjectReferences)
{
    // An empty list still yields a set that must be destroyed, so callers need no special case for
    // it.
    MergedBindingSet* empty = CreateClipListSetBindings(nullptr, 0, alloc);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->transformBindingCount + empty->floatBindingCount + empty->objectReferenceBindingCount, 0u);
    EXPECT_EQ(empty->clipSet->clipCount, 0u);
    DestroyMergedBindingSet(empty, alloc);

    // The curves are 0 for the humanoid muscle, 1 for the sprite and 2 for GravityWeight. Skipping
    // the muscle without counting it would shift both later curves down by one.
    AnimationClip* a = Clip({PropertyBinding(95, "LeftHand.Thumb.1 Stretched", kHumanoidCustomType),
                             PropertyBinding(212, "m_Sprite", 23, true), PropertyBinding(95, "GravityWeight")},
                            3);
    AnimationClip* clips[] = {a};
    MergedBindingSet* set = CreateClipListSetBindings(clips, 1, alloc);
    EXPECT_EQ(set->floatBindingCount, 1u) << "the humanoid curve gets no slot";
    EXPECT_EQ(set->objectReferenceBindingCount, 1u);
    EXPECT_EQ(set->clipSet->clips[0].objectReferences[0], 1) << "the humanoid curve still advanced the curve index";
    EXPECT_EQ(set->clipSet->clips[0].floats[0], 2);
    // This is an index into the float slots, not a curve index: the weight sits in slot 0 but is
    // read from curve 2.
    EXPECT_EQ(set->clipSet->gravityWeightIndex, 0);
    EXPECT_EQ(set->clipSet->values->m_ValueArray[1].m_Type, 3u);
    DestroyMergedBindingSet(set, alloc);
}

TEST_F(SetBindingsTest, ControllerParametersAndLayerMasks)
{
    korvath::memory::ChainedAllocator c(8192);
    korvath::ControllerConstant* controller = animtest::BuildTwoStateController(c);
    korvath::SkeletonMask* mask = c.Construct<korvath::SkeletonMask>();
    // The mask names path 11 alone. Paths 0 and 12 are left out so that the root and an ordinary
    // unmasked bone can be told apart below.
    korvath::build::Array(c, mask->m_Count, mask->m_Data, {korvath::SkeletonMaskElement{11, 1.0f}});
    controller->m_LayerArray[0]->m_SkeletonMask.Set(mask);

    // Three positions (9 curves), Speed at curve 9 and the sprite at curve 10 make up the 11
    // animated curves. Path 11 is listed before path 0 to show that the slots follow the path
    // order and not the list.
    AnimationClip* a = Clip({TransformBinding(11, kBindPosition), TransformBinding(0, kBindPosition),
                             TransformBinding(12, kBindPosition), PropertyBinding(95, "Speed"),
                             PropertyBinding(212, "m_Sprite", 23, true)},
                            11);
    AnimationClip* clips[] = {a};
    MergedBindingSet* set = CreateControllerSetBindings(controller, clips, 1, alloc);
    ASSERT_NE(set, nullptr);
    const ClipSet& cs = *set->clipSet;
    ASSERT_EQ(cs.parameterCount, 4u);
    EXPECT_EQ(cs.parameterMap[0], -1) << "Jump is not animated";
    EXPECT_EQ(cs.parameterMap[1], 0) << "Speed feeds float slot 0";
    const korvath::ValueArrayMask& m = *cs.layerMasks[0];
    // Position slots in set order: path 0, 11, 12.
    ASSERT_EQ(m.m_PositionCount, 3u);
    EXPECT_TRUE(m.m_PositionValues[0]) << "the root path";
    EXPECT_TRUE(m.m_PositionValues[1]) << "the masked path";
    EXPECT_FALSE(m.m_PositionValues[2]);
    EXPECT_TRUE(m.m_FloatValues[0]);
    EXPECT_FALSE(m.m_IntValues[0]);
    DestroyMergedBindingSet(set, alloc);

    // Only the weight changes. With the one listed element at zero the root slot drops out as
    // well, while the float slot stays in. The set is built anew because the earlier one, with its
    // layer masks, has been destroyed.
    mask->m_Data[0].m_Weight = 0.0f;
    set = CreateControllerSetBindings(controller, clips, 1, alloc);
    EXPECT_FALSE(set->clipSet->layerMasks[0]->m_PositionValues[0]);
    EXPECT_TRUE(set->clipSet->layerMasks[0]->m_FloatValues[0]);
    DestroyMergedBindingSet(set, alloc);
    // A missing controller gives no set at all, unlike an empty clip list, which gives an empty
    // one.
    EXPECT_EQ(CreateControllerSetBindings(nullptr, clips, 1, alloc), nullptr);
}

// The per-consumer memory of a clip set: a cache per clip that has curve data, sized by the
// entry's count or the clip's own, and one output for the largest.
TEST_F(SetBindingsTest, ClipSetMemoryHasACachePerClipAndOneOutputForTheLargest)
{
    // Three streamed curves and two constants make 5 in total. The constants have no binding, so
    // the clip's own total is larger than what the merge needs from it.
    AnimationClip* a = Clip({TransformBinding(7, kBindPosition)}, 3, {1, 2});
    AnimationClip* b = Clip({PropertyBinding(95, "Speed"), TransformBinding(7, kBindPosition)}, 4);
    // This clip never gets a muscle clip, so it is a valid clip without curve data, a different
    // case from the null entry.
    AnimationClip* noData = MakeClip();
    AnimationClip* clips[] = {a, nullptr, b, noData};
    MergedBindingSet* set = CreateClipListSetBindings(clips, 4, alloc);
    ASSERT_NE(set, nullptr);
    // The counts are overwritten so that the two sizing modes give different results. By clip
    // totals the output holds max(5, 4) = 5 values, by entry counts max(3, 2) = 3.
    set->clipSet->clips[0].evaluatedCurveCount = 3;
    set->clipSet->clips[2].evaluatedCurveCount = 2;
    struct Case
    {
        const char* name;
        bool useEntryCounts;
        uint32_t outputCount;
    };
    for (const Case& c : {Case{"clip totals", false, 5}, Case{"entry counts", true, 3}})
    {
        SCOPED_TRACE(c.name);
        ClipSetMemory* memory = CreateClipSetMemory(*set->clipSet, c.useEntryCounts, alloc);
        ASSERT_NE(memory, nullptr);
        // The entries stay parallel to the set's clips, including those that get no cache, so one
        // index serves both.
        ASSERT_EQ(memory->clipCount, 4u);
        EXPECT_NE(memory->clips[0], nullptr);
        EXPECT_EQ(memory->clips[1], nullptr) << "no clip";
        EXPECT_NE(memory->clips[2], nullptr);
        EXPECT_EQ(memory->clips[3], nullptr) << "no curve data";
        ASSERT_NE(memory->output, nullptr);
        EXPECT_EQ(memory->output->m_Count, c.outputCount);
        DestroyClipSetMemory(memory, alloc);
    }
    DestroyMergedBindingSet(set, alloc);
}
