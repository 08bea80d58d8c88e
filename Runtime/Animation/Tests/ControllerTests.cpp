// Controller constant validation, old-layout conversion and controller memory creation.
#include <gtest/gtest.h>

#include <functional>

#include "Runtime/Animation/Korvath/ControllerMemory.h"
#include "Runtime/Animation/Tests/TestControllers.h"

using namespace korvath;
using namespace animtest;

// The intact controller has to pass here, or the refusals in the next test would prove nothing
// about the field each one corrupts. Null is refused rather than dereferenced.
TEST(ControllerConstant, WellFormedControllerValidates)
{
    memory::ChainedAllocator a(4096);
    EXPECT_TRUE(ValidateControllerConstant(BuildTwoStateController(a)));
    EXPECT_FALSE(ValidateControllerConstant(nullptr));
}

// Most entries set an index just past its array: the controller has one state machine and two
// states, so index 1 and default state 2 are the first bad values. Others break an agreement
// between two counts, or the order of tree nodes.
TEST(ControllerConstant, BadIndicesAreRefused)
{
    struct Case
    {
        // Printed on failure, since all cases share a single expectation.
        const char* what;
        std::function<void(ControllerConstant&)> corrupt;
    } cases[] = {
        {"state machine index", [](ControllerConstant& c) { c.m_LayerArray[0]->m_StateMachineIndex = 1; }},
        {"motion set index", [](ControllerConstant& c) { c.m_LayerArray[0]->m_StateMachineMotionSetIndex = 1; }},
        {"default state", [](ControllerConstant& c) { c.m_StateMachineArray[0]->m_DefaultState = 2; }},
        {"destination state",
         [](ControllerConstant& c) { c.m_StateMachineArray[0]->m_StateConstantArray[0]->m_TransitionConstantArray[0]->m_DestinationState = 2; }},
        {"selector destination",
         [](ControllerConstant& c) {
             // 30000 stands for selector 0, and this controller has no selectors, so the value
             // must fail although it lies in the selector range.
             c.m_StateMachineArray[0]->m_StateConstantArray[0]->m_TransitionConstantArray[0]->m_DestinationState = 30000;
         }},
        {"blend tree index",
         [](ControllerConstant& c) { c.m_StateMachineArray[0]->m_StateConstantArray[1]->m_BlendTreeConstantIndexArray[0] = 1; }},
        {"blend tree child",
         [](ControllerConstant& c) {
             // The tree has three nodes, a root and two leaves, so 9 points outside the node
             // array.
             c.m_StateMachineArray[0]->m_StateConstantArray[1]->m_BlendTreeConstantArray[0]->m_NodeArray[0]->m_ChildIndices[1] = 9;
         }},
        {"child before parent",
         [](ControllerConstant& c) {
             // Node 0 is the root itself. Requiring a child's index to be greater than its
             // parent's rules out cycles, so a walk down the tree is sure to end.
             c.m_StateMachineArray[0]->m_StateConstantArray[1]->m_BlendTreeConstantArray[0]->m_NodeArray[0]->m_ChildIndices[0] = 0;
         }},
        {"threshold count",
         [](ControllerConstant& c) {
             // The node has two children but would have one threshold, so a lookup by child number
             // would run past the threshold array.
             c.m_StateMachineArray[0]->m_StateConstantArray[1]->m_BlendTreeConstantArray[0]->m_NodeArray[0]->m_Blend1dData->m_ChildCount = 1;
         }},
        {"motion set count", [](ControllerConstant& c) { c.m_StateMachineArray[0]->m_MotionSetCount = 2; }},
        {"value index", [](ControllerConstant& c) { c.m_Values->m_ValueArray[1].m_Index = 4; }},
    };
    for (const Case& k : cases)
    {
        memory::ChainedAllocator a(4096);
        // Built anew for each case: a corruption left over from the previous one would make the
        // check pass for the wrong reason.
        ControllerConstant* c = BuildTwoStateController(a);
        k.corrupt(*c);
        EXPECT_FALSE(ValidateControllerConstant(c)) << k.what;
    }
}

// One number covers both kinds of destination: values from 30000 upwards name selectors, counted
// from 30000, and smaller ones are state indices.
TEST(ControllerConstant, DestinationEncoding)
{
    memory::ChainedAllocator a(4096);
    ControllerConstant* c = BuildTwoStateController(a);
    // A reference into the controller itself, so the edits below change what the validator sees.
    StateMachineConstant& sm = *c->m_StateMachineArray[0];
    // One selector: 30000 then names selector 0 and validates.
    OffsetPtr<SelectorStateConstant>* sel = build::PointerArray(a, sm.m_SelectorStateCount, sm.m_SelectorStateConstantArray, 1);
    sel[0]->m_IsEntry = true;
    sm.m_StateConstantArray[0]->m_TransitionConstantArray[0]->m_DestinationState = 30000;
    EXPECT_TRUE(ValidateControllerConstant(c));
    // One below the selector base, so this is taken as a state index even though a selector now
    // exists.
    sm.m_StateConstantArray[0]->m_TransitionConstantArray[0]->m_DestinationState = 29999;
    EXPECT_FALSE(ValidateControllerConstant(c)); // a state index far beyond the two states
}

// A clip id is replaced by the leaf info's offset plus the id's position in its list. The motion
// set count and the index array have to grow together, or a reader trusting the count would run
// past the array.
TEST(ControllerConstant, LeafInfoConversionKeepsCountAndArrayInAgreement)
{
    memory::ChainedAllocator a(4096);
    StateConstant* st = a.Construct<StateConstant>();
    OffsetPtr<BlendTreeConstant>* trees = build::Array(a, st->m_BlendTreeCount, st->m_BlendTreeConstantArray, 1);
    trees[0].Set(build::Blend1dTree(a, 1, {0.0f, 1.0f}, 0));
    // Nodes 1 and 2 are the leaves. The conversion changes nodes in place, so these references
    // show the result.
    BlendTreeNodeConstant& leaf0 = *trees[0]->m_NodeArray[1];
    BlendTreeNodeConstant& leaf1 = *trees[0]->m_NodeArray[2];
    leaf0.m_ClipID = 0xAAAA; // stored clip ids
    leaf1.m_ClipID = 0xBBBB;
    // Old data: a one-element index array next to two leaf infos.
    build::Array(a, st->m_MotionSetCount, st->m_BlendTreeConstantIndexArray, {int32_t(0)});
    LeafInfoConstant infos[2];
    build::Array(a, infos[0].m_Count, infos[0].m_IDArray, {0xAAAAu, 0xBBBBu});
    // 0xAAAA is at position 0 and becomes 3 + 0 = 3, and 0xBBBB at position 1 would become 3 + 1 =
    // 4.
    infos[0].m_IndexOffset = 3;
    build::Array(a, infos[1].m_Count, infos[1].m_IDArray, {0xBBBBu});
    // 0xBBBB is listed here again, at position 0, giving 7 + 0 = 7. For this to match, the
    // comparison has to use the stored id and not the 4 from the first list.
    infos[1].m_IndexOffset = 7;
    ASSERT_TRUE(ConvertStateConstantV2(*st, infos, 2, a));
    EXPECT_EQ(leaf0.m_ClipID, 3u);
    EXPECT_EQ(leaf1.m_ClipID, 7u); // a later match overwrites an earlier one
    // Two leaf infos make two motion sets. The old entry 0 is kept and the added slot is filled
    // with -1, for no tree.
    ASSERT_EQ(st->m_MotionSetCount, 2u);
    EXPECT_EQ(st->m_BlendTreeConstantIndexArray[0], 0);
    EXPECT_EQ(st->m_BlendTreeConstantIndexArray[1], -1);
    ConvertStateConstantV1(*st);
    EXPECT_EQ(st->m_CycleOffset, 0.0f);
}

// Memory, workspace and input are sized from the constant and each is handed back to the allocator
// that made it. The constant lives in a separate allocator, which frees it with the test.
TEST(ControllerMemory, CreationFromConstant)
{
    memory::KorvathAllocator alloc(kMemAnimation);
    memory::ChainedAllocator a(4096);
    ControllerConstant* c = BuildTwoStateController(a);
    ControllerMemory* m = CreateControllerMemory(c, alloc);
    ASSERT_EQ(m->m_StateMachineCount, 1u);
    EXPECT_EQ(m->m_LayerWeights[0], 1.0f);
    // Initial values come from the defaults in the constant, so they are set before any evaluation
    // has run.
    EXPECT_TRUE(m->m_Values->m_BoolValues[1]);
    EXPECT_FLOAT_EQ(m->m_Values->m_FloatValues[0], 0.5f);
    const StateMachineMemory& sm = *m->m_StateMachineMemory[0];
    // -1 means that no transition is running; 0 would be a real transition index.
    EXPECT_EQ(sm.m_TransitionIndex, -1);
    EXPECT_EQ(sm.m_TransitionType, 1u);
    EXPECT_FALSE(sm.m_InTransition);
    EXPECT_EQ(sm.m_MotionSetCount, 1u);
    ControllerWorkspace* w = CreateControllerWorkspace(c, alloc);
    EXPECT_EQ(w->m_TriggerCount, 2u);
    EXPECT_EQ(w->m_MotionSetWeightCount, 1u);
    // Blend-tree scratch for the largest tree of any state: the 1D tree of root and two leaves.
    const BlendTreeWorkspaceSet& trees = *w->m_StateMachineWorkspaces[0]->m_BlendTrees;
    // Fatal, because the next two checks index the first tree workspace.
    ASSERT_EQ(trees.m_Count, 1u);
    EXPECT_EQ(trees.m_Workspaces[0]->m_Length, 3u);
    EXPECT_EQ(trees.m_Outputs[0]->m_Capacity, 3u);
    EXPECT_EQ(w->m_StateMachineOutputs[0]->m_CurrentMessageFlags, kMessageNone);
    ControllerInput* in = CreateControllerInput(c, alloc);
    EXPECT_EQ(in->m_Speed, 1.0f);
    DestroyControllerInput(in, alloc);
    DestroyControllerWorkspace(w, alloc);
    DestroyControllerMemory(m, alloc);

    // A constant with zero counts still gives usable objects whose arrays are null. Destroying
    // them must cope with that, just as destroying a null memory below must do nothing.
    ControllerConstant empty;
    ControllerMemory* e = CreateControllerMemory(&empty, alloc);
    EXPECT_EQ(e->m_StateMachineCount, 0u);
    EXPECT_TRUE(e->m_StateMachineMemory.IsNull());
    ControllerWorkspace* ew = CreateControllerWorkspace(&empty, alloc);
    EXPECT_EQ(ew->m_MotionSetWeights, nullptr);
    DestroyControllerWorkspace(ew, alloc);
    DestroyControllerMemory(e, alloc);
    DestroyControllerMemory(nullptr, alloc);
}
