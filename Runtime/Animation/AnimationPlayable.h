// Animation playables: the nodes of the graph an animator evaluates each frame. A consumer asks
// the root to evaluate into one output record; every node asks its inputs to evaluate into
// records of their own and combines them (pull-style). Leaves sample clips; mixers blend by input
// weight; the layer mixer stacks layers with masks; the pose node replays a captured output; the
// controller node (AnimatorControllerPlayable.h) runs a controller's state machines and builds its
// own sub-graph from the others.
//
// Every node is also a director playable, so that a player (the animator) can bind a graph's root
// and the director keeps its clock. The animation connections stay in the node's own arrays: the
// graph is evaluated pull-style by its consumer, and the director sees the root without inputs.
//
// Call flow of one evaluation (EvaluateAnimationGraph):
//   BeginEvaluation(root) -> reset output -> Evaluate(root) -> defaults into unwritten values,
//   velocities over delta time -> CollectEventClips(root) when asked
//
// Main thread for structure; Evaluate may run on a job worker, one graph per job.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Director/Playable.h"

class AnimationClip;
class Animator;
struct AnimationGraphScratch;
class AnimatorControllerPlayable;
class Object;
class UserLinkList;
struct ClipSet;
struct ClipSetEntry;
namespace korvath
{
struct AvatarConstant;
struct AvatarInput;
struct AnimationGraphOutput;
struct ClipMemory;
struct ClipMuscleConstant;
struct SkeletonBinding;
struct StateMachineMemory;
struct ValueArray;
struct ValueArrayConstant;
struct ValueArrayMask;
}

// Constant data of one consumer handed unchanged to every node.
struct AnimationGraphContext
{
    const korvath::ValueArrayConstant* valueLayout = nullptr;
    const korvath::ValueArray* defaultValues = nullptr;
    const korvath::AvatarConstant* avatar = nullptr;
    const korvath::SkeletonBinding* nodeValueIndices = nullptr; // per avatar skeleton node
    const ClipSetEntry* clipEntries = nullptr;
    uint32_t clipEntryCount = 0;
    int32_t gravityWeightIndex = -1;
    int32_t integerTableStride = 4;
    bool entriesCarryCurveCounts = false;
    bool motionOutputWanted = false;
    bool humanPoseWanted = false;
    bool withoutSecondPose = false;
};

// Per-call input handed down the graph; nodes re-issuing it may change the last three fields.
struct AnimationGraphInput
{
    const korvath::AvatarInput* avatarInput = nullptr;
    bool additive = false;
    const korvath::HumanPoseMask* humanPoseMask = nullptr;
    const korvath::ValueArray* previousValues = nullptr;
    // The evaluation scratch of the node that owns this part of the graph (the controller node
    // sets its own); without it nodes work in temporaries.
    AnimationGraphScratch* scratch = nullptr;
};

// The nine words of a playing state, as the state machine writes them into its clip nodes.
struct PlayableStateInfo
{
    uint32_t nameID = 0;
    uint32_t pathID = 0;
    uint32_t fullPathID = 0;
    float normalizedTime = 0.0f;
    float length = 0.0f;
    float speed = 0.0f;
    float speedMultiplier = 0.0f;
    uint32_t tagID = 0;
    uint32_t loop = 0;
};
static_assert(sizeof(PlayableStateInfo) == 36, "nine 32-bit words");

// A clip whose events may fire this frame, collected after an evaluation.
struct ClipEventInfo
{
    AnimationClip* clip = nullptr;
    float time = 0.0f;         // clip seconds after mapping
    float previousTime = 0.0f; // same units
    PlayableStateInfo stateInfo;
    int32_t clipInstanceID = 0;
    float weight = 0.0f;         // product of input weights along the path
    float effectiveSpeed = 0.0f; // time scale times speed multiplier
};

// The director's frame record as the prepare pass hands it to a node.
struct PlayableFrameData
{
    int32_t frameID = 0;
    double time = 0.0;
    double previousTime = 0.0;
};

class AnimationPlayable : public Playable
{
public:
    struct Input
    {
        AnimationPlayable* playable;
        float weight;
    };

    AnimationPlayable();
    AnimationPlayable(const AnimationPlayable&) = delete;
    AnimationPlayable& operator=(const AnimationPlayable&) = delete;
    virtual ~AnimationPlayable();

    // [SECTION] Connections
    // Makes `input` the input at `port` (-1 appends with weight 1); a null input leaves the slot
    // empty. False for a port beyond the count or an input that already has an output.
    virtual bool SetInputConnection(AnimationPlayable* input, int32_t port);
    // Clears the slot and the former input's output link; the slot itself stays.
    void DisconnectInput(uint32_t port);
    bool SetOutputConnection(AnimationPlayable* output);
    uint32_t GetInputCount() const { return uint32_t(m_Inputs.size()); }
    AnimationPlayable* GetInput(uint32_t port) const { return port < m_Inputs.size() ? m_Inputs[port].playable : nullptr; }
    // -1 beyond the input count.
    float GetInputWeight(uint32_t port) const { return port < m_Inputs.size() ? m_Inputs[port].weight : -1.0f; }
    // Ignores negative weights and ports beyond the count.
    void SetInputWeight(uint32_t port, float weight);
    AnimationPlayable* GetOutput() const { return m_Output; }
    // 1 playing, 0 paused; set recursively on every connected input.
    void SetPlayState(int32_t state) override;
    int32_t GetPlayState() const override { return m_PlayState; }
    bool ConnectionsChanged() const { return m_ConnectionsChanged; }
    void ClearConnectionsChanged() { m_ConnectionsChanged = false; }

    // [SECTION] Playable operations
    // The nodes call into their animator (behaviours, events): the director walks them on the
    // main thread.
    bool CanUpdateOffMainThread() const override { return false; }
    // The director's prepare pass (with its frame info) does nothing here: the animator's stages
    // run the animation prepare pass below with the graph's clock.
    using Playable::PrepareFrame;
    virtual void PrepareFrame(const PlayableFrameData& frame);
    void SetTime(double time) override;
    double GetTime() const override { return 0.0; }
    // Frees the node's evaluation memory.
    virtual void Release();

    // [SECTION] Animation operations
    virtual void AllocateMemory(const AnimationGraphContext& context);
    virtual void Evaluate(const AnimationGraphContext& context, const AnimationGraphInput& input,
                          korvath::AnimationGraphOutput& output) = 0;
    virtual void CollectClips(dynamic_array<AnimationClip*>& clips);
    virtual void BeginEvaluation(const AnimationGraphContext& context, const korvath::AnimationGraphOutput* previous);
    virtual void CollectEventClips(dynamic_array<ClipEventInfo>& events, float weight);
    virtual void CollectControllers(dynamic_array<AnimatorControllerPlayable*>& controllers);
    virtual void CreateBehaviours(Animator* consumer);
    virtual void DestroyBehaviours();
    virtual void ReleaseMemory();
    virtual void CollectObjectUsers(UserLinkList& users);
    virtual bool NeedsRebind() const;
    virtual Object* GetAsset() const { return nullptr; }
    virtual void SetMessageFlags(uint32_t) {}
    // Destroys the inputs' graphs, then this node; the storage goes back to `alloc`.
    void DestroyGraph(korvath::memory::Allocator& alloc);
    virtual void DestroySelf(korvath::memory::Allocator& alloc);

protected:
    dynamic_array<Input> m_Inputs;
    AnimationPlayable* m_Output = nullptr;
    int32_t m_PlayState = 1;
    bool m_ConnectionsChanged = false;
    bool m_MemoryAllocated = false;
    korvath::memory::KorvathAllocator m_Allocator;
};

// Nodes are placed in storage from an allocator and given back with DestroyGraph/DestroySelf.
template<class T> T* CreatePlayable(korvath::memory::Allocator& alloc)
{
    void* p = alloc.Allocate(sizeof(T), alignof(T));
    return p ? new (p) T() : nullptr;
}

// Connects child as parent's input (parentPort -1 appends) and parent as child's output; clears
// connections changed on both whatever the result.
bool ConnectPlayables(AnimationPlayable* child, AnimationPlayable* parent, int32_t childPort, int32_t parentPort);
void DisconnectPlayable(AnimationPlayable* parent, uint32_t port);
// Parents before inputs, depth first.
void AllocateGraphMemory(AnimationPlayable* root, const AnimationGraphContext& context);
// Inputs first, depth first, then the node.
void ReleaseGraph(AnimationPlayable* root);
// The only supported way to evaluate a graph; events (optional) receives the clips whose events
// may fire.
void EvaluateAnimationGraph(AnimationPlayable& root, const AnimationGraphContext& context, const AnimationGraphInput& input,
                            korvath::AnimationGraphOutput& output, dynamic_array<ClipEventInfo>* events);

// Evaluation scratch of one graph: what its clip nodes sample into and its mixers blend in, made
// for one context at bind time and reused every frame, so that evaluating allocates nothing. One
// graph is evaluated by one thread at a time, so a single set serves all its nodes.
AnimationGraphScratch* CreateAnimationGraphScratch(const AnimationGraphContext& context, korvath::memory::Allocator& alloc);
void DestroyAnimationGraphScratch(AnimationGraphScratch* scratch, korvath::memory::Allocator& alloc);
// True when the scratch was made for this context.
bool AnimationGraphScratchFits(const AnimationGraphScratch& scratch, const AnimationGraphContext& context);
// Adds what the last evaluations had to take from temporaries (deeper mixer nesting, delta values).
void GrowAnimationGraphScratch(AnimationGraphScratch& scratch, korvath::memory::Allocator& alloc);

// [SECTION] Clip node
class AnimationClipPlayable final : public AnimationPlayable
{
public:
    AnimationClipPlayable() = default;
    ~AnimationClipPlayable() override;

    void PrepareFrame(const PlayableFrameData& frame) override;
    void SetTime(double time) override;
    double GetTime() const override { return m_Time; }
    void Release() override;
    void AllocateMemory(const AnimationGraphContext& context) override;
    void Evaluate(const AnimationGraphContext& context, const AnimationGraphInput& input,
                  korvath::AnimationGraphOutput& output) override;
    void CollectClips(dynamic_array<AnimationClip*>& clips) override;
    void CollectEventClips(dynamic_array<ClipEventInfo>& events, float weight) override;
    void ReleaseMemory() override;
    Object* GetAsset() const override;
    void SetMessageFlags(uint32_t flags) override { m_MessageFlags = flags; }

    AnimationClip* m_Clip = nullptr;
    float m_Time = 0.0f;
    float m_PreviousTime = 0.0f;
    float m_TimeScale = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    bool m_WriteDefaultValues = true;
    uint32_t m_MessageFlags = 128;
    const korvath::StateMachineMemory* m_StateMemory = nullptr;
    PlayableStateInfo m_StateInfo;
    float m_PlaybackSpeed = 1.0f;
    int32_t m_LastFrameID = -1;
    // Filled by the state machine from its clip table, so that a state's timing works from the
    // table alone: the played clip's instance id and length (negative: no clip).
    int32_t m_ClipInstanceID = 0;
    float m_ClipLength = -1.0f;

private:
    void FreeClipMemory();
    const korvath::ClipMuscleConstant* m_ClipConstant = nullptr;
    const ClipSetEntry* m_ClipBinding = nullptr;
    korvath::ClipMemory* m_ClipMemory = nullptr;
};

// [SECTION] Mixers and pose node
class AnimationMixerPlayable : public AnimationPlayable
{
public:
    void AllocateMemory(const AnimationGraphContext&) override { m_MemoryAllocated = true; }
    void Evaluate(const AnimationGraphContext& context, const AnimationGraphInput& input,
                  korvath::AnimationGraphOutput& output) override;
};

struct AnimationLayerSettings
{
    bool blendMotion = false;
    bool additive = false;
    const korvath::ValueArrayMask* valueMask = nullptr;
    const korvath::HumanPoseMask* bodyMask = nullptr;
};

class AnimationLayerMixerPlayable final : public AnimationPlayable
{
public:
    ~AnimationLayerMixerPlayable() override;
    bool SetInputConnection(AnimationPlayable* input, int32_t port) override;
    void AllocateMemory(const AnimationGraphContext& context) override;
    // Each layer begins with its own stored output as the previous one (pose captures read it).
    void BeginEvaluation(const AnimationGraphContext& context, const korvath::AnimationGraphOutput* previous) override;
    void Evaluate(const AnimationGraphContext& context, const AnimationGraphInput& input,
                  korvath::AnimationGraphOutput& output) override;
    void Release() override;
    // Null for a layer index outside the input count.
    AnimationLayerSettings* GetLayerSettings(uint32_t layer);
    // The stored output of a layer (the previous evaluation's), or null.
    const korvath::AnimationGraphOutput* GetLayerOutput(uint32_t layer) const
    {
        return layer < m_LayerOutputs.size() ? m_LayerOutputs[layer] : nullptr;
    }
    bool m_StoreLayerOutputs = true;

private:
    void FreeLayerOutputs();
    dynamic_array<korvath::AnimationGraphOutput*> m_LayerOutputs;
    dynamic_array<AnimationLayerSettings> m_LayerSettings;
};

class AnimationPosePlayable final : public AnimationPlayable
{
public:
    ~AnimationPosePlayable() override;
    void AllocateMemory(const AnimationGraphContext& context) override;
    void BeginEvaluation(const AnimationGraphContext& context, const korvath::AnimationGraphOutput* previous) override;
    void Evaluate(const AnimationGraphContext& context, const AnimationGraphInput& input,
                  korvath::AnimationGraphOutput& output) override;
    void Release() override;

    bool m_CaptureRequested = false;

private:
    korvath::AnimationGraphOutput* m_StoredOutput = nullptr;
};
