// Mixer, layer mixer and pose playables over leaves that write one float, evaluated with the graph
// protocol: weighted blends completed with defaults, override and additive layers, unconnected
// inputs that managed code can leave behind, and the pose capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

using namespace korvath;

namespace
{
// A leaf that writes one float value (or nothing when `writes` is false).
class ValuePlayable final : public AnimationPlayable
{
public:
    float value = 0.0f;
    bool writes = true;
    int evaluations = 0;
    void Evaluate(const AnimationGraphContext&, const AnimationGraphInput&, AnimationGraphOutput& o) override
    {
        ++evaluations;
        // The output may still hold an earlier evaluation, so the mask is cleared first. A value
        // left false is one this leaf did not supply, and the finishing step takes its default.
        SetValueArrayMask(o.valueMask, false);
        if (!writes)
            return;
        o.values->m_FloatValues[0] = value;
        o.valueMask->m_FloatValues[0] = true;
    }
};

// Layout and defaults sit in the chained allocator and go with it, while nodes and output come
// from `alloc` and are released one by one. Both allocators are members, so they outlive the
// destructor body that uses them.
struct Graph
{
    memory::ChainedAllocator constants{4096};
    memory::KorvathAllocator alloc{kMemAnimation};
    ValueArrayConstant* layout = nullptr;
    ValueArray* defaults = nullptr;
    AnimationGraphContext context;
    AvatarInput avatarInput;
    AnimationGraphOutput* output = nullptr;
    // Holds only the tops of graphs, which the destructor tears down. A node cut off from its root
    // has to be destroyed by the test itself.
    std::vector<AnimationPlayable*> roots;

    Graph()
    {
        layout = build::ParameterLayout(constants, {{1, 0, kFloatType, 0}});
        defaults = CreateValueArray(layout, constants);
        defaults->m_FloatValues[0] = 0.0f;
        context.valueLayout = layout;
        // The context keeps a pointer to the array, so a test can change a default after
        // construction and the next evaluation sees it.
        context.defaultValues = defaults;
        output = CreateAnimationGraphOutput(layout, false, false, true, alloc);
    }
    ~Graph()
    {
        for (AnimationPlayable* r : roots)
        {
            // Graph memory is released while the nodes still exist, and only then are they
            // destroyed.
            ReleaseGraph(r);
            r->DestroyGraph(alloc);
        }
        DestroyAnimationGraphOutput(output, alloc);
    }
    template<class T> T* Make() { return CreatePlayable<T>(alloc); }
    ValuePlayable* Leaf(float v)
    {
        ValuePlayable* p = Make<ValuePlayable>();
        p->value = v;
        return p;
    }
    float Evaluate(AnimationPlayable* root)
    {
        // A root is listed once however often it is evaluated, since a second entry would make the
        // destructor destroy it twice.
        if (std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(root);
        // Runs before every evaluation, because tests rewire a graph between calls and new nodes
        // need their memory too.
        AllocateGraphMemory(root, context);
        AnimationGraphInput in;
        in.avatarInput = &avatarInput;
        EvaluateAnimationGraph(*root, context, in, *output, nullptr);
        // Read after the finishing step, so a value that no node wrote shows up here as its
        // default.
        return output->values->m_FloatValues[0];
    }
};
}

TEST(AnimationMixer, BlendsByWeightAndFillsMissingWeightWithTheDefault)
{
    struct Case
    {
        const char* what;
        // Expected is a * wa + b * wb plus the missing weight times the default. The second case
        // gives 4 * 0.5 + 0.5 * 0 = 2, not the 4 that dividing by the weight would give.
        float a, wa, b, wb, expected;
    };
    const Case cases[] = {
        {"half and half", 2.0f, 0.5f, 4.0f, 0.5f, 3.0f},
        {"one input at half weight over default 0", 4.0f, 0.5f, 9.0f, 0.0f, 2.0f},
        {"zero weights ignored", 4.0f, 1.0f, 100.0f, 0.0f, 4.0f},
    };
    for (const Case& c : cases)
    {
        Graph g;
        AnimationMixerPlayable* mixer = g.Make<AnimationMixerPlayable>();
        // The last argument is the input slot, and -1 appends one. The first leaf becomes input 0
        // and the second input 1, which the weights below rely on.
        ConnectPlayables(g.Leaf(c.a), mixer, -1, -1);
        ConnectPlayables(g.Leaf(c.b), mixer, -1, -1);
        mixer->SetInputWeight(0, c.wa);
        mixer->SetInputWeight(1, c.wb);
        EXPECT_NEAR(g.Evaluate(mixer), c.expected, 1e-6f) << c.what;
    }
}

TEST(AnimationMixer, NestedBlendsGiveTheSameValuesInScratchAsInTemporaries)
{
    // Two graphs of mixers two levels deep, one evaluated with a graph scratch (which lacks the
    // levels on the first frame and gets them from the allocate passes after), frame after frame
    // as the weights move.
    Graph plain, shared;
    AnimationGraphScratch* scratch = CreateAnimationGraphScratch(shared.context, shared.alloc);
    AnimationMixerPlayable* roots[2] = {};
    for (Graph* g : {&plain, &shared})
    {
        AnimationMixerPlayable* root = g->Make<AnimationMixerPlayable>();
        // The inner mixers get leaves 1 and 3, and 10 and 30.
        for (float base : {1.0f, 10.0f})
        {
            AnimationMixerPlayable* inner = g->Make<AnimationMixerPlayable>();
            ConnectPlayables(g->Leaf(base), inner, -1, -1);
            ConnectPlayables(g->Leaf(base * 3.0f), inner, -1, -1);
            ConnectPlayables(inner, root, -1, -1);
        }
        // The comparison serves as the index: 0 for the plain graph, 1 for the shared one, the
        // same numbering as `k` below.
        roots[g == &shared] = root;
        // This test does not go through Graph::Evaluate, so the root has to be listed by hand to
        // be torn down.
        g->roots.push_back(root);
    }
    for (int frame = 0; frame < 4; ++frame)
    {
        // The weights run 0.2, 0.4, 0.6, 0.8 against their complements. They are positive and sum
        // to one at both levels, so no default enters the result.
        const float w = 0.2f * float(frame + 1);
        float values[2];
        for (int k = 0; k < 2; ++k)
        {
            Graph& g = k ? shared : plain;
            AnimationMixerPlayable* root = roots[k];
            root->SetInputWeight(0, w);
            root->SetInputWeight(1, 1.0f - w);
            for (uint32_t i = 0; i < 2; ++i)
            {
                root->GetInput(i)->SetInputWeight(0, 1.0f - w);
                root->GetInput(i)->SetInputWeight(1, w);
            }
            // The allocate pass comes before the scratch grows, since that pass is where the
            // scratch learns how many levels the graph needs.
            AllocateGraphMemory(root, g.context);
            if (k)
                GrowAnimationGraphScratch(*scratch, g.alloc);
            AnimationGraphInput in;
            in.avatarInput = &g.avatarInput;
            in.scratch = k ? scratch : nullptr;
            EvaluateAnimationGraph(*root, g.context, in, *g.output, nullptr);
            values[k] = g.output->values->m_FloatValues[0];
        }
        // inner a: 1 (1 - w) + 3 w = 1 + 2w; inner b: 10 (1 + 2w); root: w a + (1 - w) b.
        const float a = 1.0f + 2.0f * w, expected = w * a + (1.0f - w) * 10.0f * a;
        // In frame 0, w = 0.2 and a = 1.4, so the root gives 0.2 * 1.4 + 0.8 * 14 = 11.48.
        EXPECT_NEAR(values[0], expected, 1e-4f) << frame;
        // The formula rounds differently from the mixers and gets a tolerance. The two graphs do
        // the same arithmetic and must agree exactly, so any difference comes from how the scratch
        // is used.
        EXPECT_EQ(values[1], values[0]) << frame;
    }
    // The scratch came from the shared graph's allocator and has to go back before that graph
    // leaves scope.
    DestroyAnimationGraphScratch(scratch, shared.alloc);
}

TEST(AnimationMixer, NoActiveInputLeavesTheDefault)
{
    Graph g;
    g.defaults->m_FloatValues[0] = 7.0f;
    AnimationMixerPlayable* mixer = g.Make<AnimationMixerPlayable>();
    mixer->SetInputConnection(nullptr, -1); // an empty slot of weight 1
    // The empty slot's weight must not count towards the total, or the default would be scaled
    // down instead of coming through whole.
    EXPECT_EQ(g.Evaluate(mixer), 7.0f);
}

TEST(AnimationLayerMixer, OverrideAndAdditiveLayers)
{
    Graph g;
    g.defaults->m_FloatValues[0] = 1.0f;
    AnimationLayerMixerPlayable* layers = g.Make<AnimationLayerMixerPlayable>();
    ConnectPlayables(g.Leaf(10.0f), layers, -1, -1);
    ConnectPlayables(g.Leaf(20.0f), layers, -1, -1);
    layers->SetInputWeight(1, 0.3f);
    EXPECT_NEAR(g.Evaluate(layers), 13.0f, 1e-5f) << "override: 10 + 0.3 * (20 - 10)";
    layers->GetLayerSettings(1)->additive = true;
    EXPECT_NEAR(g.Evaluate(layers), 16.0f, 1e-5f) << "additive: 10 + 0.3 * 20";
    // With the lowest layer off, the upper one blends from the default: 1 + 0.3 * (20 - 1) = 6.7.
    layers->SetInputWeight(0, 0.0f);
    layers->GetLayerSettings(1)->additive = false;
    EXPECT_NEAR(g.Evaluate(layers), 1.0f + 0.3f * 19.0f, 1e-5f) << "no lower layer wrote it: the base is the default";
}

TEST(AnimationLayerMixer, UnconnectedInputsGiveAnEmptyResultInsteadOfACrash)
{
    Graph g;
    g.defaults->m_FloatValues[0] = 5.0f;
    // Managed code can build these graphs: a single unconnected input, and an unconnected input of
    // positive weight among connected ones.
    AnimationLayerMixerPlayable* single = g.Make<AnimationLayerMixerPlayable>();
    single->SetInputConnection(nullptr, -1);
    EXPECT_EQ(g.Evaluate(single), 5.0f);

    AnimationLayerMixerPlayable* layers = g.Make<AnimationLayerMixerPlayable>();
    ConnectPlayables(g.Leaf(2.0f), layers, -1, -1);
    layers->SetInputConnection(nullptr, -1);
    layers->SetInputWeight(1, 1.0f);
    // The empty layer has full weight, yet it must leave the 2 below it alone instead of pulling
    // it to the default of 5.
    EXPECT_EQ(g.Evaluate(layers), 2.0f);
    // There are two inputs, so index 2 is one past the end and gives null. Callers have to check
    // before using the settings.
    EXPECT_EQ(layers->GetLayerSettings(2), nullptr);
}

TEST(AnimationLayerMixer, SingleLayerIgnoresWeightButAppliesItsValueMask)
{
    Graph g;
    g.defaults->m_FloatValues[0] = 3.0f;
    AnimationLayerMixerPlayable* layers = g.Make<AnimationLayerMixerPlayable>();
    ConnectPlayables(g.Leaf(8.0f), layers, -1, -1);
    // Were the weight applied, the result would be 3 + 0.25 * (8 - 3) = 4.25.
    layers->SetInputWeight(0, 0.25f);
    EXPECT_EQ(g.Evaluate(layers), 8.0f) << "the weight of a single layer is not applied";
    // The layer settings refer to this mask, so it is taken from the graph's constants, which
    // outlive the nodes.
    ValueArrayMask* mask = CreateValueArrayMask(g.layout, g.constants);
    SetValueArrayMask(mask, false);
    layers->GetLayerSettings(0)->valueMask = mask;
    EXPECT_EQ(g.Evaluate(layers), 3.0f) << "the masked value falls back to its default";
}

TEST(AnimationPosePlayable, ReplaysTheLayerOutputItCaptured)
{
    Graph g;
    AnimationLayerMixerPlayable* layers = g.Make<AnimationLayerMixerPlayable>();
    AnimationMixerPlayable* fade = g.Make<AnimationMixerPlayable>();
    ValuePlayable* leaf = g.Leaf(4.0f);
    ConnectPlayables(fade, layers, -1, -1);
    ConnectPlayables(leaf, fade, -1, -1);
    // This evaluation leaves a 4 in the layer's output, which is what the pose captures later.
    EXPECT_EQ(g.Evaluate(layers), 4.0f);

    // The state is replaced by a frozen pose: it holds 4 while the clip moves on.
    DisconnectPlayable(fade, 0);
    leaf->DestroyGraph(g.alloc);
    AnimationPosePlayable* pose = g.Make<AnimationPosePlayable>();
    // The request has to be set before the next evaluation, while the earlier layer output is
    // still there to capture.
    pose->m_CaptureRequested = true;
    // Slot 0 is given explicitly so that the pose takes the place the leaf left, instead of being
    // appended as a second input.
    ConnectPlayables(pose, fade, -1, 0);
    // The first pass captures and the later ones replay. The default is 0, so a pose that captured
    // nothing would not read 4.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g.Evaluate(layers), 4.0f) << i;
}

TEST(AnimationClipPlayable, PrepareFrameAdvancesOncePerFrameAndNotWhenPaused)
{
    memory::KorvathAllocator alloc(kMemAnimation);
    AnimationClipPlayable* clip = CreatePlayable<AnimationClipPlayable>(alloc);
    PlayableFrameData frame{1, 0.5, 0.25};
    clip->m_PlaybackSpeed = 2.0f;
    clip->PrepareFrame(frame);
    // The repeated frame id makes this call do nothing. One step is 0.25 * speed 2 = 0.5; a second
    // would bring the time to 1.
    clip->PrepareFrame(frame);
    EXPECT_FLOAT_EQ(clip->m_Time, 0.5f);
    EXPECT_FLOAT_EQ(clip->m_PreviousTime, 0.0f);
    clip->SetPlayState(0);
    // A new frame id is needed here, or the repeat check alone would hold the time and the pause
    // would go untested.
    frame.frameID = 2;
    clip->PrepareFrame(frame);
    EXPECT_FLOAT_EQ(clip->m_Time, 0.5f);
    // Setting the time moves the old value, 0.5, into the previous time before storing 3, so the
    // jump remains visible as an interval.
    clip->SetTime(3.0);
    EXPECT_FLOAT_EQ(clip->m_PreviousTime, 0.5f);
    EXPECT_DOUBLE_EQ(clip->GetTime(), 3.0);
    clip->DestroyGraph(alloc);
}

// A clip node whose clip is not bound writes nothing with write default values (the finishing
// step gives the defaults) and holds the layer's previous values without it.
TEST(AnimationClipPlayable, AnUnboundClipGivesTheDefaultsOrThePreviousValues)
{
    Graph g;
    g.defaults->m_FloatValues[0] = 7.0f;
    ValueArray* previous = CreateValueArray(g.layout, g.constants);
    previous->m_FloatValues[0] = 5.0f;
    AnimationClipPlayable* clip = g.Make<AnimationClipPlayable>();
    g.roots.push_back(clip);
    AllocateGraphMemory(clip, g.context);
    AnimationGraphInput in;
    in.avatarInput = &g.avatarInput;
    in.previousValues = previous;
    for (bool writeDefaults : {true, false})
    {
        SCOPED_TRACE(writeDefaults);
        clip->m_WriteDefaultValues = writeDefaults;
        // -1 is neither the default nor the previous value, so output left over from an earlier
        // evaluation cannot pass the check.
        g.output->values->m_FloatValues[0] = -1.0f;
        EvaluateAnimationGraph(*clip, g.context, in, *g.output, nullptr);
        EXPECT_EQ(g.output->values->m_FloatValues[0], writeDefaults ? 7.0f : 5.0f);
    }
}

namespace
{
// A leaf that moves at a fixed velocity, given per frame as a node does (times the delta time).
class MovingPlayable final : public AnimationPlayable
{
public:
    void Evaluate(const AnimationGraphContext&, const AnimationGraphInput& in, AnimationGraphOutput& o) override
    {
        SetValueArrayMask(o.valueMask, false);
        const float dt = in.avatarInput->deltaTime;
        // With dt = 0.5 the leaf writes 2 * 0.5 = 1 as its motion for the frame. With linear
        // blending it writes the velocity 2 itself.
        o.motionOutput->m_Velocity = float4(2, 0, 0, 0) * (in.avatarInput->linearVelocityBlending ? 1.0f : dt);
        o.motionOutput->m_AngularVelocity = float4(0, 3, 0, 0) * (in.avatarInput->linearVelocityBlending ? 1.0f : dt);
    }
};
}

// The finishing step turns per-frame motion into velocities by the delta time (zero for a zero
// step, never a division by zero) unless velocities are blended linearly.
TEST(AnimationGraph, FinishedVelocitiesFollowTheDeltaTime)
{
    Graph g;
    // The output made by the constructor was created without the motion flag, so it is replaced by
    // one that has it. The graph's destructor then frees the replacement.
    DestroyAnimationGraphOutput(g.output, g.alloc);
    g.output = CreateAnimationGraphOutput(g.layout, true, false, true, g.alloc);
    g.context.motionOutputWanted = true;
    MovingPlayable* leaf = g.Make<MovingPlayable>();
    g.roots.push_back(leaf);
    // The first case divides 1 by 0.5 to get 2 back. With a zero step the leaf writes 0, and the
    // result must be 0 where 0 / 0 would be NaN. In the linear case a division would wrongly
    // double the velocity to 4.
    struct Case { float dt; bool linear; float vx, wy; } cases[] = {
        {0.5f, false, 2.0f, 3.0f},
        {0.0f, false, 0.0f, 0.0f},
        {0.5f, true, 2.0f, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dt);
        g.avatarInput.deltaTime = c.dt;
        g.avatarInput.linearVelocityBlending = c.linear;
        AnimationGraphInput in;
        in.avatarInput = &g.avatarInput;
        EvaluateAnimationGraph(*leaf, g.context, in, *g.output, nullptr);
        EXPECT_EQ(g.output->motionOutput->m_DeltaTime, c.dt);
        EXPECT_FLOAT_EQ(g.output->motionOutput->m_Velocity.x, c.vx);
        EXPECT_FLOAT_EQ(g.output->motionOutput->m_AngularVelocity.y, c.wy);
    }
}
