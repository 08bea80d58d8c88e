// The animation node that plays an animator controller asset: owns the controller's run-time
// state (input, memory, workspace), builds below itself one layer mixer and one cross-fade mixer
// per layer, runs the state machines once per frame (they attach and weigh the state mixers and
// clip nodes under the cross-fade mixers), answers parameter and layer queries, and delivers the
// state machine behaviour messages.
//
//   this node -> layer mixer -> cross-fade mixer of layer i -> state mixer -> clip nodes
//                                                           \-> pose node (frozen pose)
#pragma once

#include <cstdint>

#include "Runtime/Animation/AnimationPlayable.h"
#include "Runtime/Animation/Korvath/StateMachine.h"

class RuntimeAnimatorController;
struct AnimatorStateInfo;
namespace korvath
{
struct ControllerConstant;
struct ControllerInput;
struct ControllerMemory;
struct ControllerWorkspace;
}

// Status bits of the parameter operations; several nodes' statuses combine with bitwise or.
enum AnimatorParameterStatus : uint32_t
{
    kParameterSuccess = 1,
    kParameterWrongType = 2,
    kParameterNotFound = 4,
    kParameterNoControllerMemory = 8,
    kParameterDrivenByCurve = 16,
    kParameterNoGraph = 64,
};

// How the controller node reaches script behaviours: the scripting side installs these when the
// animation module registers. Without them behaviours are listed but never copied or called.
struct StateMachineBehaviourHooks
{
    // The behaviour is a script whose class carries the shared-between-animators attribute.
    bool (*isShared)(Object& behaviour) = nullptr;
    // A run-time copy of the behaviour (hide flags 61), or null.
    Object* (*instantiate)(Object& behaviour) = nullptr;
    void (*destroyImmediate)(Object& copy) = nullptr;
    // Whether the behaviour exists with a managed instance and is enabled.
    bool (*canReceive)(Object& behaviour) = nullptr;
    // Calls the message's method when the class has it: -1 no such method, 0 it threw (logged),
    // 1 it completed. stateInfo is null for the two state-machine messages (pathID is used).
    int (*invoke)(Object& behaviour, uint32_t messageID, Animator* animator, const AnimatorStateInfo* stateInfo, int32_t pathID,
                  int32_t layer, AnimatorControllerPlayable* node) = nullptr;
};
void SetStateMachineBehaviourHooks(const StateMachineBehaviourHooks& hooks);
// The engine's object copy, used for behaviours that are not shared when the scripting hooks bring
// no copy of their own. The player installs it: object copying sits above animation.
void SetStateMachineBehaviourCopyFunction(Object* (*copy)(Object& source));
const StateMachineBehaviourHooks& GetStateMachineBehaviourHooks();

class AnimatorControllerPlayable final : public AnimationPlayable
{
public:
    AnimatorControllerPlayable();
    ~AnimatorControllerPlayable() override;

    // [SECTION] Controller and graph
    void SetController(RuntimeAnimatorController* controller);
    // For an asset over the same underlying controller: the graph is rebuilt, the state machines'
    // memory, input and workspace (parameters, current states) are kept.
    void ReplaceController(RuntimeAnimatorController* controller);
    RuntimeAnimatorController* GetController() const { return m_Controller; }
    void Rebuild();
    void CheckControllerChanged();
    void UpdateStateMachines(float deltaTime);
    void MarkFirstEvaluationDone();
    const korvath::ControllerConstant* GetControllerConstant() const { return m_Constant; }
    korvath::ControllerInput* GetControllerInput() const { return m_Input; }
    korvath::ControllerMemory* GetControllerMemory() const { return m_Memory; }
    korvath::ControllerWorkspace* GetControllerWorkspace() const { return m_Workspace; }
    AnimationLayerMixerPlayable* GetLayerMixer() const;
    bool IsValid() const { return m_Memory != nullptr; }
    void SetConsumer(Animator* consumer) { m_Consumer = consumer; }

    // [SECTION] Parameters (AnimatorParameterStatus)
    uint32_t GetFloat(uint32_t id, float& out) const;
    uint32_t SetFloat(uint32_t id, float value);
    uint32_t GetInteger(uint32_t id, int32_t& out) const;
    uint32_t SetInteger(uint32_t id, int32_t value);
    uint32_t GetBool(uint32_t id, bool& out) const;
    uint32_t SetBool(uint32_t id, bool value);
    uint32_t ResetTrigger(uint32_t id);
    uint32_t SetTrigger(uint32_t id);

    // [SECTION] Layer and state queries
    bool ValidateLayerIndex(int32_t layer) const;
    uint32_t GetLayerCount() const;
    bool IsInTransition(int32_t layer) const;
    const korvath::StateMachineMemory* GetLayerStateMachineMemory(int32_t layer) const;
    bool GetStateInfo(int32_t layer, uint32_t stateIndex, PlayableStateInfo& out) const;
    // which: 0 current, 1 next (only in a transition), 2 exit.
    bool GetLayerStateInfo(int32_t layer, int32_t which, PlayableStateInfo& out) const;

    // [SECTION] Behaviours
    bool HasBehaviours() const { return !m_Behaviours.empty(); }
    const dynamic_array<int32_t>& GetBehaviours() const { return m_Behaviours; }
    // True when at least one behaviour method completed.
    bool SendStateMessage(const PlayableStateInfo& info, int32_t layer, uint32_t messageID);
    void SendStateMachineMessage(uint32_t pathID, int32_t layer, uint32_t messageID);

    // [SECTION] Animation operations
    void PrepareFrame(const PlayableFrameData& frame) override;
    void Release() override;
    // Makes (or grows) the evaluation scratch of the sub-graph for this context.
    void AllocateMemory(const AnimationGraphContext& context) override;
    void Evaluate(const AnimationGraphContext& context, const AnimationGraphInput& input,
                  korvath::AnimationGraphOutput& output) override;
    void CollectClips(dynamic_array<AnimationClip*>& clips) override;
    void BeginEvaluation(const AnimationGraphContext& context, const korvath::AnimationGraphOutput* previous) override;
    void CollectControllers(dynamic_array<AnimatorControllerPlayable*>& controllers) override;
    void CreateBehaviours(Animator* consumer) override;
    void DestroyBehaviours() override;
    void ReleaseMemory() override;
    void CollectObjectUsers(UserLinkList& users) override;
    Object* GetAsset() const override;
    void DestroySelf(korvath::memory::Allocator& alloc) override;

private:
    void FreeControllerMemory();
    void BuildControllerGraph();
    void BuildClipTable();
    uint32_t Dispatch(uint32_t stateID, int32_t layer, uint32_t messageID, const AnimatorStateInfo* info, int32_t pathID, bool& any);
    uint32_t ParameterIndex(uint32_t id, uint32_t& status, bool setter) const;
    // The parameter's index in the value array of its type (bool also takes triggers); the status
    // says why it was refused.
    uint32_t TypedValueIndex(uint32_t id, uint32_t type, bool setter, uint32_t& status) const;

    RuntimeAnimatorController* m_Controller = nullptr;
    const korvath::ControllerConstant* m_Constant = nullptr;
    korvath::ControllerInput* m_Input = nullptr;
    korvath::ControllerMemory* m_Memory = nullptr;
    korvath::ControllerWorkspace* m_Workspace = nullptr;
    dynamic_array<int32_t> m_Behaviours;
    // Per entry: 1 when this node made the object and so destroys it; listed objects are the
    // controller's own and outlive the node.
    dynamic_array<uint8_t> m_BehaviourIsCopy;
    Animator* m_Consumer = nullptr;
    korvath::StateMachineMessageContext m_MessageContext;
    // Per state machine: its cross-fade mixers, one per motion set.
    dynamic_array<korvath::MotionSetMixers> m_MotionSetMixers;
    dynamic_array<AnimationMixerPlayable*> m_MixerStorage;
    // The clip table the state machines build their clip nodes from, in the controller's order.
    dynamic_array<float> m_ClipLengths;
    dynamic_array<int32_t> m_ClipIDs;
    dynamic_array<AnimationClip*> m_ClipObjects;
    korvath::ClipLengthTable m_ClipTable;
    dynamic_array<korvath::ClipReplacement> m_Replacements;
    // Shared by every node of the sub-graph, which this node's job evaluates alone.
    AnimationGraphScratch* m_Scratch = nullptr;
};
