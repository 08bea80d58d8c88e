// Per-animator per-frame costs on a 60-bone skeleton: sampling one clip; a generic two-layer
// animator (two-state controllers with a 1D blend tree, clip sampling, value blending, layer
// blending, pose write and global pose), alone and as 1,000 animators spread over the job system
// (one job per animator, as the graph stage runs them); and the humanoid retarget and IK pass.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ClipMuscle.h"
#include "Runtime/Animation/Korvath/ConstantBuilder.h"
#include "Runtime/Animation/Korvath/HumanRetarget.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Korvath/StateMachine.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"
#include "tools/ContentBuilder/AnimationWriter/StoredAnimation.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Director/DirectorManager.h"

using namespace korvath;
using namespace korvath::math;

namespace
{
constexpr uint32_t kBones = 60;

// CPU time of every thread of the process: on a shared machine it moves less than the wall clock,
// and it counts the work of all workers alike.
double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Divides the CPU time spent since cpuStart by the iteration count, in milliseconds. Take cpuStart
// after the setup and call this right after the loop, or building and teardown count as frame
// cost. With no iterations the counter reads 0 instead of dividing by zero.
void SetCpuPerFrame(benchmark::State& state, double cpuStart)
{
    state.counters["cpu_ms_per_frame"] = state.iterations() ? (ProcessCpuSeconds() - cpuStart) * 1e3 / double(state.iterations()) : 0.0;
}
constexpr uint32_t kCurves = kBones * 7; // position x, y, z and rotation x, y, z, w per bone
// 31 samples at 30 Hz span 30 intervals, so a clip lasts 1 s. Rig::lengths states the same length
// by hand; change them together.
constexpr int32_t kFrames = 31;

// Fills a dense clip with one row of kCurves floats per frame, 31 * 420 = 13,020 in all. The
// memory comes from the caller's allocator and nothing here destroys the clip, so its lifetime is
// that of the allocator's memory.
Clip* BuildClip(memory::Allocator& a, float phase)
{
    Clip* clip = a.Construct<Clip>();
    DenseClip& d = clip->m_DenseClip;
    d.m_FrameCount = kFrames;
    d.m_CurveCount = kCurves;
    d.m_SampleRate = 30.0f;
    float* s = build::Array(a, d.m_SampleCount, d.m_SampleArray, uint32_t(kFrames) * kCurves);
    for (int32_t f = 0; f < kFrames; ++f)
        for (uint32_t b = 0; b < kBones; ++b)
        {
            // Row first, then bone: frame 2 of bone 3 starts at 2 * 420 + 3 * 7 = 861. The curve
            // indices in Rig and the binding order in LoopScene depend on this layout.
            float* v = s + size_t(f) * kCurves + b * 7;
            // A swing of at most 0.3 rad about x. The phase differs per clip, so blending them
            // mixes unequal poses. Half the angle goes into both sine and cosine, which keeps the
            // quaternion at unit length.
            const float angle = 0.3f * std::sin(phase + float(f) * 0.2f + float(b));
            v[0] = 0.0f, v[1] = 0.1f, v[2] = 0.0f;
            v[3] = std::sin(angle * 0.5f), v[4] = 0.0f, v[5] = 0.0f, v[6] = std::cos(angle * 0.5f);
        }
    return clip;
}

// Constant data shared by the animators built on it. Members initialise in declaration order, so
// lengths and clipIDs must stay above clipTable, which is made from them. GenericAnimator holds a
// reference to the rig and frees through its allocator, so the rig must outlive its animators.
struct Rig
{
    memory::ChainedAllocator constants{1 << 20};
    memory::KorvathAllocator alloc{kMemAnimation};
    Skeleton* skeleton = nullptr;
    Clip* clips[3] = {};
    float lengths[3] = {1.0f, 1.0f, 1.0f};
    int32_t clipIDs[3] = {0, 1, 2};
    ClipLengthTable clipTable{lengths, 3, clipIDs};
    ValueArrayConstant* values = nullptr; // animated values: 60 positions, 60 rotations
    std::vector<int16_t> posBinding, rotBinding;

    Rig()
    {
        skeleton = CreateSkeleton(kBones, 0, constants);
        for (uint32_t i = 0; i < kBones; ++i)
        {
            // Bones 1 and 2 hang from 0, bone 5 from 2, bone 59 from 29. A parent's index is
            // always lower than its child's, so parents come first in a forward pass.
            skeleton->m_Node[i].m_ParentId = i == 0 ? -1 : int32_t((i - 1) / 2); // a branching tree
            skeleton->m_ID[i] = i;
        }
        for (int i = 0; i < 3; ++i)
            clips[i] = BuildClip(constants, float(i));
        values = constants.Construct<ValueArrayConstant>();
        // Positions fill entries 0 to 59 and rotations 60 to 119. The last field is the index
        // inside the array of that type: bone 3 has entries 3 and 63, both with index 3. Frame
        // relies on this when it reads position b and rotation b for bone b.
        ValueConstant* e = build::Array(constants, values->m_Count, values->m_ValueArray, kBones * 2);
        for (uint32_t b = 0; b < kBones; ++b)
        {
            e[b] = ValueConstant{b, 0, kPositionType, b};
            e[kBones + b] = ValueConstant{kBones + b, 0, kQuaternionType, b};
            // First curve of the bone's position and of its rotation: 21 and 24 for bone 3. They
            // must follow the seven-float layout written by BuildClip.
            posBinding.push_back(int16_t(b * 7));
            rotBinding.push_back(int16_t(b * 7 + 3));
        }
    }
};

void BM_SampleOneClip(benchmark::State& state)
{
    Rig rig;
    ClipMemory* mem = CreateClipMemory(rig.clips[0], kCurves, rig.alloc);
    ClipOutput* out = CreateClipOutput(rig.clips[0], rig.alloc);
    float t = 0.0f;
    for (auto _ : state)
    {
        // Advances by one 60 Hz frame and restarts once past 0.95, so t peaks below 0.967 and
        // never leaves the 1 s clip. A moving time keeps successive iterations from repeating the
        // same sample.
        t = t > 0.95f ? 0.0f : t + 1.0f / 60.0f;
        SampleClip(rig.clips[0], t, mem, out);
        benchmark::DoNotOptimize(out->m_Values[kCurves - 1]);
    }
    DestroyClipOutput(out, rig.alloc);
    DestroyClipMemory(mem, rig.alloc);
}
BENCHMARK(BM_SampleOneClip)->Unit(benchmark::kMicrosecond);

// A controller with two layers; each runs its own two-state machine (Idle: clip 0; Run: 1D tree of
// clips 1 and 2 over "Speed"), Idle -> Run on the trigger "Go".
ControllerConstant* BuildController(memory::Allocator& a)
{
    const uint32_t go = ComputeNameId("Go"), speed = ComputeNameId("Speed");
    ControllerConstant* c = a.Construct<ControllerConstant>();
    // One trigger and one float, each at index 0 of its own typed array. That is why the
    // benchmarks raise "Go" through m_BoolValues[0], and "Speed" is m_FloatValues[0].
    ValueArrayConstant* params = build::ParameterLayout(a, {{go, 0, kTriggerType, 0}, {speed, 0, kFloatType, 0}});
    c->m_Values.Set(params);
    ValueArray* defaults = CreateValueArray(params, a);
    // "Speed" lies strictly between the tree's thresholds 0 and 1, so Run has two clips to blend.
    // At 0 or 1 one of them would carry no weight and the measured work would shrink.
    defaults->m_FloatValues[0] = 0.4f;
    c->m_DefaultValues.Set(defaults);
    OffsetPtr<LayerConstant>* layers = build::PointerArray(a, c->m_LayerCount, c->m_LayerArray, 2);
    OffsetPtr<StateMachineConstant>* sms = build::PointerArray(a, c->m_StateMachineCount, c->m_StateMachineArray, 2);
    for (uint32_t l = 0; l < 2; ++l)
    {
        layers[l]->m_StateMachineIndex = l;
        // Half weight makes the second layer mix with the first; at 0 it would add nothing, at 1
        // it would hide the layer below.
        layers[l]->m_DefaultWeight = l == 0 ? 1.0f : 0.5f;
        StateMachineConstant& sm = *sms[l];
        sm.m_MotionSetCount = 1;
        OffsetPtr<StateConstant>* states = build::PointerArray(a, sm.m_StateCount, sm.m_StateConstantArray, 2);
        for (uint32_t s = 0; s < 2; ++s)
        {
            StateConstant& st = *states[s];
            st.m_Loop = true;
            build::Array(a, st.m_MotionSetCount, st.m_BlendTreeConstantIndexArray, {int32_t(0)});
            OffsetPtr<BlendTreeConstant>* trees = build::Array(a, st.m_BlendTreeCount, st.m_BlendTreeConstantArray, 1);
            trees[0].Set(s == 0 ? build::SingleClipTree(a, 0) : build::Blend1dTree(a, speed, {0.0f, 1.0f}, 1));
        }
        // Leads to state 1, Run, when "Go" is set. The fixed 0.3 s cross-fade lasts about 18
        // frames at 60 Hz, during which both states have to be sampled.
        TransitionConstant* t = build::Transition(a, 1, {ConditionConstant{kConditionModeIf, go, 0, 0}});
        t->m_TransitionDuration = 0.3f;
        t->m_HasFixedDuration = true;
        build::Array(a, states[0]->m_TransitionCount, states[0]->m_TransitionConstantArray, 1)[0].Set(t);
        // No conditions: reaching the exit time alone takes the layer back to Idle. Without this
        // way back, the first "Go" would leave it in Run and later triggers would start no
        // cross-fade from Idle.
        TransitionConstant* back = build::Transition(a, 0, {});
        back->m_HasExitTime = true;
        back->m_ExitTime = 0.9f;
        back->m_TransitionDuration = 0.2f;
        build::Array(a, states[1]->m_TransitionCount, states[1]->m_TransitionConstantArray, 1)[0].Set(back);
    }
    return c;
}

// The mutable state of one animator: controller memory, clip samplers, value buffers and poses.
// Nothing in it is shared with other animators except what it reaches through rig and controller,
// which lets a job per animator run Frame on its own instance.
struct GenericAnimator
{
    Rig& rig;
    ControllerConstant* controller;
    ControllerMemory* memory;
    ControllerWorkspace* workspace;
    ControllerInput* input;
    MotionSetMixers* playables[2];
    ClipMemory* clipMemory[3];
    ClipOutput* clipOutput[3];
    ValueArray *clipValues, *mixed, *layered, *defaults;
    ValueArrayMask *clipMask, *ready, *untouched;
    ValueArrayWeight* weights;
    SkeletonPose *local, *global;
    ClipValueBinding binding;

    // Animators of one controller asset share its constant.
    explicit GenericAnimator(Rig& r, ControllerConstant* shared = nullptr) : rig(r)
    {
        memory::Allocator& a = rig.alloc;
        // A controller built here comes from the rig's constants, as a shared one does in the
        // batch benchmark. The destructor therefore leaves it alone in both cases.
        controller = shared ? shared : BuildController(rig.constants);
        memory = CreateControllerMemory(controller, a);
        workspace = CreateControllerWorkspace(controller, a);
        input = CreateControllerInput(controller, a);
        for (auto& p : playables)
            p = CreateMotionSetMixers(1, a);
        for (int i = 0; i < 3; ++i)
        {
            clipMemory[i] = CreateClipMemory(rig.clips[i], kCurves, a);
            clipOutput[i] = CreateClipOutput(rig.clips[i], a);
        }
        clipValues = CreateValueArray(rig.values, a);
        mixed = CreateValueArray(rig.values, a);
        layered = CreateValueArray(rig.values, a);
        defaults = CreateValueArray(rig.values, a);
        clipMask = CreateValueArrayMask(rig.values, a);
        ready = CreateValueArrayMask(rig.values, a);
        untouched = CreateValueArrayMask(rig.values, a);
        weights = CreateValueArrayWeight(rig.values, a);
        local = CreateSkeletonPose(rig.skeleton, a);
        global = CreateSkeletonPose(rig.skeleton, a);
        // Borrowed pointers into the rig's vectors. Growing those vectors after this point could
        // move their storage and leave the binding dangling.
        binding.m_Positions = rig.posBinding.data();
        binding.m_Rotations = rig.rotBinding.data();
    }

    ~GenericAnimator()
    {
        memory::Allocator& a = rig.alloc;
        DestroySkeletonPose(global, a);
        DestroySkeletonPose(local, a);
        DestroyValueArrayWeight(weights, a);
        for (ValueArrayMask* m : {clipMask, ready, untouched})
            DestroyValueArrayMask(m, a);
        for (ValueArray* v : {clipValues, mixed, layered, defaults})
            DestroyValueArray(v, a);
        for (int i = 0; i < 3; ++i)
        {
            DestroyClipOutput(clipOutput[i], a);
            DestroyClipMemory(clipMemory[i], a);
        }
        for (uint32_t l = 0; l < 2; ++l)
        {
            // The mixers belong to playables, and Frame stored a pointer to them in the workspace.
            // It is cleared before they are freed, so the workspace is destroyed later without a
            // stale pointer.
            workspace->m_StateMachineOutputs[l]->m_Playables = nullptr;
            DestroyMotionSetMixers(playables[l], a);
        }
        DestroyControllerInput(input, a);
        DestroyControllerWorkspace(workspace, a);
        DestroyControllerMemory(memory, a);
    }

    // Advances one frame. For each layer the state machine updates its mixers with clips, times
    // and weights; the clips are then sampled, accumulated into mixed, and blended into layered.
    // After both layers the result becomes the local pose, and from that the global one.
    void Frame(float dt)
    {
        ClearConsumedTriggers(*workspace);
        // Set once per frame, outside the layer loop, because both layers pass the same mask to
        // the layer blend. The ready mask, by contrast, starts again for each layer.
        SetValueArrayMask(untouched, true);
        for (uint32_t l = 0; l < 2; ++l)
        {
            workspace->m_MotionSetWeights[0] = 1.0f;
            StateMachineWorkspace& smw = *workspace->m_StateMachineWorkspaces[l];
            smw.m_ValuesConstant = controller->m_Values.Get();
            // Both state machines report consumed triggers into the same workspace record. The
            // parameter itself is reset only after the loop.
            smw.m_TriggerConsumed = &workspace->m_TriggerConsumed;
            StateMachineOutput& out = *workspace->m_StateMachineOutputs[l];
            out.m_Playables = playables[l];
            StateMachineInput in;
            in.m_DeltaTime = dt;
            in.m_Clips = &rig.clipTable;
            // The animator's live parameter values, the same array in which the benchmarks raise
            // the trigger.
            in.m_Values = memory->m_Values.Get();
            in.m_MotionSetWeights = workspace->m_MotionSetWeights;
            in.m_JumpRequest = &input->m_JumpRequests[l];
            in.m_Allocator = &rig.alloc;
            EvaluateStateMachine(*controller->m_StateMachineArray[l], in, out, *memory->m_StateMachineMemory[l], smw);

            // Mix the clips of both cross-fade inputs into this layer's values.
            SetValueArrayMask(ready, false);
            // Two levels: the outer mixer has one input per side of the cross-fade, and each side
            // is itself a mixer over the clips of a state.
            const AnimationMixerPlayable& mix = *playables[l]->m_Mixers[0];
            for (uint32_t side = 0; side < 2; ++side)
            {
                // A side that is absent or of another type casts to null and is passed over. A
                // side at zero weight is dropped before sampling, so its clips cost nothing.
                const auto* sm = dynamic_cast<const AnimationMixerPlayable*>(mix.GetInput(side));
                if (!sm || mix.GetInputWeight(side) <= 0.0f)
                    continue;
                for (uint32_t i = 0; i < sm->GetInputCount(); ++i)
                {
                    const auto* clip = dynamic_cast<const AnimationClipPlayable*>(sm->GetInput(i));
                    // Weights multiply down the levels: a clip at 0.6 in a side at 0.25 counts
                    // 0.15 in the layer.
                    const float w = sm->GetInputWeight(i) * mix.GetInputWeight(side);
                    // The unsigned cast turns a negative ID into a huge number, so one comparison
                    // rejects both negative IDs and those past the three clips, before k indexes
                    // the arrays.
                    if (!clip || w <= 0.0f || clip->m_ClipLength < 0.0f || uint32_t(clip->m_ClipInstanceID) >= 3)
                        continue;
                    const uint32_t k = uint32_t(clip->m_ClipInstanceID);
                    // Wraps the clip time into its length: 2.25 s samples at 0.25 s. The absolute
                    // value keeps the result from being negative; -0.25 also gives 0.25.
                    const float t = std::fmod(std::fabs(clip->m_Time), rig.lengths[k]);
                    // Both sides and both layers reuse the one output buffer per clip, and
                    // clipValues is reused by every clip. A sample must therefore be written and
                    // accumulated before the next is taken.
                    SampleClip(rig.clips[k], t, clipMemory[k], clipOutput[k]);
                    WriteClipValues(*defaults, clipOutput[k]->m_Values, kCurves, binding, 4, *clipValues, *clipMask, false);
                    ValueArrayAccumulate(mixed, weights, ready, clipValues, clipMask, w);
                }
            }
            // Belongs after the last clip of the layer, since the accumulated weights are
            // incomplete until then.
            ValueArrayFinishBlend(mixed, ready, weights, defaults);
            // layered carries over from layer 0 to layer 1, so the loop order is the layer order:
            // the second layer blends over the first one's result.
            ValueArrayLayerBlend(defaults, mixed, ready, false, layered, untouched, memory->m_LayerWeights[l]);
        }
        // Must wait until both layers are evaluated. They listen to the same "Go", and resetting
        // it after layer 0 would hide it from layer 1.
        ResetConsumedTriggers(*workspace, *memory->m_Values);
        for (uint32_t b = 0; b < kBones; ++b)
        {
            local->m_X[b].t = layered->m_PositionValues[b];
            local->m_X[b].q = layered->m_QuaternionValues[b];
        }
        SkeletonPoseComputeGlobal(rig.skeleton, local, global);
    }
};

void BM_GenericTwoLayerAnimator(benchmark::State& state)
{
    Rig rig;
    GenericAnimator animator(rig);
    int frame = 0;
    for (auto _ : state)
    {
        // Fires on frames 90, 180 and so on, every 1.5 s of animation time. That leaves room for
        // the 0.3 s fade, the stay in Run and the return to Idle.
        if (++frame % 90 == 0)
            animator.memory->m_Values->m_BoolValues[0] = true; // trigger a cross-fade now and then
        animator.Frame(1.0f / 60.0f);
        benchmark::DoNotOptimize(animator.global->m_X[kBones - 1].t.x);
    }
}
BENCHMARK(BM_GenericTwoLayerAnimator)->Unit(benchmark::kMicrosecond);

// The player runs with its allocators active, before its workers start: each worker then has
// its own temporary stack. Without it their temporary arrays share the start-up heap's lock.
void UsePlayerAllocators()
{
    InitializeMemory();
}

// Shared by the main thread and the jobs. The frame number is raised only after the fence
// completes, so jobs read it without a lock.
struct AnimatorBatch
{
    std::vector<GenericAnimator*> animators;
    int frame = 0;
};

void AnimatorJob(void* data, unsigned index)
{
    AnimatorBatch& batch = *static_cast<AnimatorBatch*>(data);
    GenericAnimator& animator = *batch.animators[index];
    // Animator 5 fires on frames 85, 175 and so on. With 1,000 animators, 11 or 12 start a
    // cross-fade in any frame, which keeps the load even instead of one spike every 90 frames.
    if ((batch.frame + int(index)) % 90 == 0)
        animator.memory->m_Values->m_BoolValues[0] = true; // staggered cross-fades
    animator.Frame(1.0f / 60.0f);
}

// One frame of 1,000 generic animators: one job per animator, the main thread waiting for the
// batch. Argument: worker threads.
void BM_Generic1000AnimatorsOnJobs(benchmark::State& state)
{
    constexpr int kAnimators = 1000;
    UsePlayerAllocators();
    JobScheduler::Create(int(state.range(0)));
    {
        Rig rig;
        // One constant for the whole batch, so 1,000 animators add memory for their own state but
        // not for the controller.
        ControllerConstant* controller = BuildController(rig.constants);
        AnimatorBatch batch;
        for (int i = 0; i < kAnimators; ++i)
            batch.animators.push_back(new GenericAnimator(rig, controller));
        const double cpuStart = ProcessCpuSeconds();
        for (auto _ : state)
        {
            // The fence is completed inside the iteration: the time covers the whole batch, and no
            // job still runs when the frame number changes.
            JobFence fence;
            ScheduleJobForEach(fence, &AnimatorJob, &batch, kAnimators);
            CompleteJobFence(fence);
            ++batch.frame;
        }
        SetCpuPerFrame(state, cpuStart);
        benchmark::DoNotOptimize(batch.animators.back()->global->m_X[kBones - 1].t.x);
        state.counters["workers"] = JobScheduler::Get()->GetWorkerThreadCount();
        // Rate and invert together turn the number of evaluated animators into time per animator:
        // a 2 ms frame reads as 2 microseconds.
        state.counters["per_animator"] =
            benchmark::Counter(double(state.iterations()) * kAnimators, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // Deleted while the rig is still in scope, because the destructor frees through the rig's
        // allocator. The enclosing block then ends before the scheduler is destroyed.
        for (GenericAnimator* a : batch.animators)
            delete a;
    }
    JobScheduler::Destroy();
}
BENCHMARK(BM_Generic1000AnimatorsOnJobs)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// [SECTION] The same work through the player-loop path
// 1,000 Animator components playing one controller asset (the controller above, read from its
// stored form) with the same three clips as AnimationClip assets, each on its own 60-bone
// hierarchy of the same shape: state machines through the controller playable, the playable
// graph, one evaluation job per animator, root motion and events steps, and the write-back to
// the transforms. Compare per frame with BM_Generic1000AnimatorsOnJobs.

template<class T> T* Create(int classID)
{
    // The cast to T is unchecked, so classID must be the ID of T itself. The object has default
    // values afterwards but is not yet activated.
    Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
    o->SetDefaultValues();
    return static_cast<T*>(o);
}

// Creates a GameObject with its Transform, returns the first and hands out the second. The parent
// link is stored on both ends, child list and parent pointer, and activation comes last, when the
// node is already in its hierarchy.
GameObject* MakeNode(const char* name, Transform* parent, Transform*& out)
{
    auto* go = Create<GameObject>(GameObject::kClassID);
    go->SetName(name);
    out = Create<Transform>(Transform::kClassID);
    go->AddComponentInternal(*out);
    if (parent)
    {
        parent->GetChildrenInternal().push_back(out);
        out->SetParentInternal(parent);
    }
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

// Builds assets before users: classes, clips, the controller that refers to the clips, then the
// hierarchies with their Animators. The clip paths and the node hierarchy are generated separately
// and have to agree.
struct LoopScene
{
    Rig rig;
    std::vector<Animator*> animators;

    LoopScene()
    {
        // The write-back benchmark of this program may have registered the classes already.
        if (!ClassRegistry::FindClass(Animator::kClassID))
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueAnimationClasses();
            RegisterQueuedObjectModelClasses();
        }
        std::vector<std::string> paths(kBones);
        // Bone 5 gets "B0/B2/B5". The parent's path is ready because its index is lower. "Root" is
        // left out, since paths start below the object that carries the Animator.
        for (uint32_t i = 0; i < kBones; ++i)
            paths[i] = i == 0 ? "B0" : paths[(i - 1) / 2] + "/B" + std::to_string(i);
        AnimationClip* clips[3];
        for (int c = 0; c < 3; ++c)
        {
            AnimationClip* clip = Create<AnimationClip>(AnimationClip::kClassID);
            ClipMuscleConstant& muscle = clip->EnsureMuscleClip(0);
            clip->SetMuscleClipSize(1);
            // 0 is a valid curve index (bone 0's position x), hence -1 in every slot.
            for (int32_t& i : muscle.m_IndexArray)
                i = -1;
            muscle.m_StopTime = float(kFrames - 1) / 30.0f;
            muscle.m_LoopTime = true;
            muscle.m_Clip.Set(BuildClip(clip->GetClipAllocator(), float(c)));
            // Position, then rotation, bone by bone: the same order as the 3 + 4 curves per bone
            // in BuildClip. Swapping the loops would pair bindings with the wrong curves.
            for (uint32_t b = 0; b < kBones; ++b)
                for (uint32_t kind : {uint32_t(kBindPosition), uint32_t(kBindRotation)})
                {
                    GenericBinding g;
                    g.path = ComputeNameId(paths[b].c_str());
                    g.attribute = kind;
                    g.classID = 4;
                    clip->m_ClipBindingConstant.genericBindings.push_back(g);
                }
            clips[c] = clip;
        }
        StoredController stored;
        stored.alloc = &rig.constants;
        stored.constant = BuildController(rig.constants);
        // The order matters: the blend trees refer to clips by the indices 0, 1 and 2.
        stored.clips = {PPtr<AnimationClip>(clips[0]), PPtr<AnimationClip>(clips[1]), PPtr<AnimationClip>(clips[2])};
        auto* controller = Create<AnimatorController>(AnimatorController::kClassID);
        // A failed read is only printed and the scene is still built, so look at stderr and at the
        // "ready" counter before trusting a timing.
        if (!ReadStoredInto(stored, *controller))
            fprintf(stderr, "the loop scene's controller does not read its stored form\n");
        controller->PostLoadActivate(0);

        for (int a = 0; a < 1000; ++a)
        {
            Transform* rootTransform = nullptr;
            GameObject* root = MakeNode("Root", nullptr, rootTransform);
            std::vector<Transform*> nodes(kBones);
            // Uses the same parent formula as the paths and the Rig skeleton. If one of them
            // changes, the path hashes no longer lead to these nodes.
            for (uint32_t i = 0; i < kBones; ++i)
                MakeNode(("B" + std::to_string(i)).c_str(), i == 0 ? rootTransform : nodes[(i - 1) / 2], nodes[i]);
            auto* animator = Create<Animator>(Animator::kClassID);
            root->AttachComponent(*animator);
            animator->AssignController(controller);
            animators.push_back(animator);
        }
    }
};

void BM_Animators1000ThroughPlayerLoop(benchmark::State& state)
{
    UsePlayerAllocators();
    JobScheduler::Create(int(state.range(0)));
    {
        // Built on the first run and reused by later ones, including those with another worker
        // count, so 1,000 hierarchies are set up once. The scheduler, in contrast, is created and
        // destroyed for each run.
        static LoopScene* scene = new LoopScene(); // lives as long as the program
        const uint32_t go = ComputeNameId("Go");
        int frame = 0;
        const double cpuStart = ProcessCpuSeconds();
        for (auto _ : state)
        {
            // Setting triggers is part of the timed frame and runs on the main thread, while the
            // job benchmark does it inside the jobs.
            for (size_t i = 0; i < scene->animators.size(); ++i)
                if ((frame + int(i)) % 90 == 0)
                    scene->animators[i]->SetTrigger(go); // staggered cross-fades
            // A frame of the loop: the director steps the clocks, then runs the animators' stages.
            DirectorTimeSource time;
            // A constant step of 1/60 s instead of the real clock, so the animation advances
            // equally however long a frame takes.
            time.deltaTime = time.unscaledDeltaTime = [] { return 1.0f / 60.0f; };
            time.timeScale = [] { return 1.0f; };
            GetDirectorManager().SetTimeSource(time);
            DirectorPrepareFrame();
            DirectorPhase3();
            DirectorPhase4();
            ++frame;
        }
        SetCpuPerFrame(state, cpuStart);
        state.counters["workers"] = JobScheduler::Get()->GetWorkerThreadCount();
        // Should equal 1,000. With fewer ready animators the frame does less work, while
        // per_animator still divides by 1,000.
        state.counters["ready"] = double(std::count_if(scene->animators.begin(), scene->animators.end(), [](Animator* a) { return a->IsReady(); }));
        state.counters["per_animator"] =
            benchmark::Counter(double(state.iterations()) * 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    JobScheduler::Destroy();
}
BENCHMARK(BM_Animators1000ThroughPlayerLoop)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HumanoidRetargetAndIK(benchmark::State& state)
{
    memory::ChainedAllocator constants(1 << 16);
    memory::KorvathAllocator alloc(kMemAnimation);
    Human* human = animtest::BuildTestHuman(constants);
    AvatarConstant* avatar = animtest::BuildTestAvatar(constants, human);
    AvatarInput* in = CreateAvatarInput(avatar, alloc);
    AvatarMemory* mem = CreateAvatarMemory(avatar, alloc);
    AvatarWorkspace* ws = CreateAvatarWorkspace(avatar, alloc);
    AvatarOutput* out = CreateAvatarOutput(avatar, true, true, alloc);
    in->ikOnFeet = true;
    in->deltaTime = 1.0f / 60.0f;
    int frame = 0;
    for (auto _ : state)
    {
        HumanPose& p = *out->humanPose;
        // Muscle values swing between -0.2 and 0.2, each muscle slightly ahead of the one before,
        // so the pose changes with every frame.
        for (int m = 0; m < kMuscleCount; ++m)
            p.m_DoFArray[m] = 0.2f * std::sin(0.05f * float(frame + m));
        p.m_RootX.t = float4(0, 1, 0, 0);
        // Goals 0 and 1 lie near the ground at y 0.1, goals 2 and 3 at y 1.3 and 0.6 out to either
        // side. The root is at y 1.
        p.m_GoalArray[0].m_X.t = float4(-0.1f, 0.1f, 0.05f, 0);
        p.m_GoalArray[1].m_X.t = float4(0.1f, 0.1f, -0.05f, 0);
        p.m_GoalArray[2].m_X.t = float4(-0.6f, 1.3f, 0.2f, 0);
        p.m_GoalArray[3].m_X.t = float4(0.6f, 1.3f, 0.2f, 0);
        PrepareHumanGoals(*avatar, *in, *out, *mem, *ws, true);
        // Set between preparing and solving: whatever weights the preparation leaves, the solver
        // gets full position and rotation weight on all the goals.
        for (HumanGoal& g : p.m_GoalArray)
            g.m_WeightT = g.m_WeightR = 1.0f;
        SolveHumanIK(*avatar, *in, *out, *mem, *ws, true);
        BuildOutputSkeletonPose(*avatar, *in, *out, *mem, *ws);
        // Cleared after one complete pass, so that later iterations measure the steady state and
        // not the first evaluation.
        mem->m_FirstEval = false;
        ++frame;
        benchmark::DoNotOptimize(out->skeletonPose->m_X[5].t.x);
    }
    DestroyAvatarOutput(out, alloc);
    DestroyAvatarWorkspace(ws, alloc);
    DestroyAvatarMemory(mem, alloc);
    DestroyAvatarInput(in, alloc);
}
BENCHMARK(BM_HumanoidRetargetAndIK)->Unit(benchmark::kMicrosecond);
}
