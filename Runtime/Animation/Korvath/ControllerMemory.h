// Everything that changes while one animator plays a controller: state machine memories, layer
// weights and parameter values (position-independent blocks), the per-frame input, and the
// scratch records the state machine evaluation works in.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/BlendTree.h"
#include "Runtime/Animation/Korvath/Controller.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

namespace korvath
{
// Only a pointer to this type is needed, in StateMachineOutput, so the forward declaration avoids
// including its definition here.
struct MotionSetMixers;

// Playback state of one state machine, with separate values for the current, next and exit states,
// and for the transition. The defaults describe a machine at state 0 with no transition running.
struct StateMachineMemory
{
    static const char* GetTypeString() { return "StateMachineMemory"; }
    uint32_t m_MotionSetCount = 0;
    // Holds m_MotionSetCount weights. The count and this pointer have to change together, because
    // Transfer handles them as one array.
    OffsetPtr<float> m_MotionSetAutoWeightArray;
    uint32_t m_CurrentStateIndex = 0;
    uint32_t m_NextStateIndex = 0;
    uint32_t m_ExitStateIndex = 0;
    // Signed, unlike the state indices, so its start value -1 lies outside the range of array
    // indices. Test for it before using the value as an index.
    int32_t m_TransitionIndex = -1;
    int32_t m_TransitionSourceStateIndex = -1;
    uint32_t m_TransitionType = 1;
    float m_CurrentStatePreviousTime = 0.0f;
    float m_NextStatePreviousTime = 0.0f;
    float m_CurrentStateDuration = 0.0f;
    float m_NextStateDuration = 0.0f;
    float m_ExitStateDuration = 0.0f;
    float m_CurrentStateSpeedModifier = 0.0f;
    float m_NextStateSpeedModifier = 0.0f;
    float m_ExitStateSpeedModifier = 0.0f;
    float m_TransitionStartTime = 0.0f;
    float m_TransitionTime = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    bool m_InInterruptedTransition = false;
    bool m_InTransition = false;
    bool m_InDynamicTransition = false;
    bool m_ActiveGotoState = false;
    bool m_FixedTransition = false;
    // The one field that Transfer does not visit, so its value is not carried when the block goes
    // through a transfer.
    bool m_SwapPending = false;

    // Fields are visited in a fixed order under their member names. A new member that must survive
    // a transfer needs a line here as well as a declaration.
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_MotionSetCount, m_MotionSetAutoWeightArray, "m_MotionSetAutoWeightArray");
        transfer.Transfer(m_CurrentStateIndex, "m_CurrentStateIndex");
        transfer.Transfer(m_NextStateIndex, "m_NextStateIndex");
        transfer.Transfer(m_ExitStateIndex, "m_ExitStateIndex");
        transfer.Transfer(m_TransitionIndex, "m_TransitionIndex");
        transfer.Transfer(m_TransitionSourceStateIndex, "m_TransitionSourceStateIndex");
        transfer.Transfer(m_TransitionType, "m_TransitionType");
        transfer.Transfer(m_CurrentStatePreviousTime, "m_CurrentStatePreviousTime");
        transfer.Transfer(m_NextStatePreviousTime, "m_NextStatePreviousTime");
        transfer.Transfer(m_CurrentStateDuration, "m_CurrentStateDuration");
        transfer.Transfer(m_NextStateDuration, "m_NextStateDuration");
        transfer.Transfer(m_ExitStateDuration, "m_ExitStateDuration");
        transfer.Transfer(m_CurrentStateSpeedModifier, "m_CurrentStateSpeedModifier");
        transfer.Transfer(m_NextStateSpeedModifier, "m_NextStateSpeedModifier");
        transfer.Transfer(m_ExitStateSpeedModifier, "m_ExitStateSpeedModifier");
        transfer.Transfer(m_TransitionStartTime, "m_TransitionStartTime");
        transfer.Transfer(m_TransitionTime, "m_TransitionTime");
        transfer.Transfer(m_TransitionDuration, "m_TransitionDuration");
        transfer.Transfer(m_TransitionOffset, "m_TransitionOffset");
        transfer.Transfer(m_InInterruptedTransition, "m_InInterruptedTransition");
        transfer.Transfer(m_InTransition, "m_InTransition");
        transfer.Transfer(m_InDynamicTransition, "m_InDynamicTransition");
        transfer.Transfer(m_ActiveGotoState, "m_ActiveGotoState");
        transfer.Transfer(m_FixedTransition, "m_FixedTransition");
        // Five bools come just before this, so the position may not be on an alignment boundary.
        // Align restores it for whatever follows.
        transfer.Align();
    }
};

struct ControllerMemory
{
    static const char* GetTypeString() { return "ControllerMemory"; }
    uint32_t m_StateMachineCount = 0;
    // Two levels of offsets: an array of m_StateMachineCount entries, each leading to its own
    // StateMachineMemory. The blocks are separate because each has a weight array of its own
    // length.
    OffsetPtr<OffsetPtr<StateMachineMemory>> m_StateMachineMemory;
    uint32_t m_LayerCount = 0;
    OffsetPtr<float> m_LayerWeights;
    OffsetPtr<ValueArray> m_Values;
    // Stored as 32 bits rather than as a bool, so Transfer ends on a four-byte field and needs no
    // closing Align call.
    uint32_t m_FirstEval = 0;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_StateMachineCount, m_StateMachineMemory, "m_StateMachineMemory");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_LayerCount, m_LayerWeights, "m_LayerWeights");
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_FirstEval, "m_FirstEval");
    }
};

struct StateJumpRequest
{
    uint32_t m_StateID = 0;
    float m_NormalizedTime = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionTime = 0.0f;
    float m_TimeOffset = 0.0f;
    bool m_FixedDuration = false;
};

// From here on the structs use raw pointers and have no Transfer. They hold addresses of the
// running process, so unlike the memory blocks they cannot be stored or moved as
// position-independent data.
struct ControllerInput
{
    float m_Speed = 1.0f;
    void* m_Reserved0 = nullptr;
    void* m_Reserved1 = nullptr;
    // No length is kept beside this pointer, so code that indexes it must know the number of
    // requests from elsewhere.
    StateJumpRequest* m_JumpRequests = nullptr;
};

// Three parallel pointer arrays that share m_Count: the same index picks the input, output and
// workspace that belong together.
struct BlendTreeWorkspaceSet
{
    BlendTreeInput** m_Inputs = nullptr;
    BlendTreeOutput** m_Outputs = nullptr;
    BlendTreeWorkspace** m_Workspaces = nullptr;
    uint32_t m_Count = 0;
};

struct StateMachineWorkspace
{
    BlendTreeWorkspaceSet* m_BlendTrees = nullptr;
    const ValueArrayConstant* m_ValuesConstant = nullptr;
    // A pointer to a pointer: if the array address is replaced at the place this refers to, the
    // new array is seen here without an update.
    uint8_t** m_TriggerConsumed = nullptr;
};

// Single messages are separate bits, so several can be combined in one flag word. The last three
// values are such combinations.
enum : uint32_t
{
    kMessageStateEnter = 1,
    kMessageStateExit = 2,
    kMessageStateUpdate = 4,
    kMessageStateMove = 8,
    kMessageStateIK = 16,
    kMessageStateMachineEnter = 32,
    kMessageStateMachineExit = 64,
    // "No message" has a bit of its own and is not zero, so comparing a flag word with 0 does not
    // detect it.
    kMessageNone = 128,
    // 25 = 1 + 8 + 16: enter together with move and IK. The next two keep the same 8 + 16 and
    // change the first part: 28 = 4 + 8 + 16 for update, 26 = 2 + 8 + 16 for exit.
    kMessageFlagsEnter = 25,
    kMessageFlagsUpdate = 28,
    kMessageFlagsExit = 26
};

struct StateMachineOutput
{
    bool m_IKOnFeet = false;
    // The current and next states have separate flag words, since during a transition each can
    // have different messages due.
    uint32_t m_CurrentMessageFlags = kMessageNone;
    uint32_t m_NextMessageFlags = kMessageNone;
    MotionSetMixers* m_Playables = nullptr;
    bool m_InterruptedNow = false;
};

struct ControllerWorkspace
{
    StateMachineWorkspace** m_StateMachineWorkspaces = nullptr;
    StateMachineOutput** m_StateMachineOutputs = nullptr;
    uint8_t* m_TriggerConsumed = nullptr;
    uint32_t m_TriggerCount = 0;
    uint32_t m_StateMachineCount = 0;
    float* m_MotionSetWeights = nullptr;
    uint32_t m_MotionSetWeightCount = 0;
    bool m_AnyIKOnFeet = false;
};

// Each Create function has a matching Destroy. The structs above do not record their allocator, so
// the caller must pass the one used for creation.
ControllerMemory* CreateControllerMemory(const ControllerConstant* constant, memory::Allocator& alloc);
void DestroyControllerMemory(ControllerMemory* memory, memory::Allocator& alloc);
StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant* constant, memory::Allocator& alloc);
void DestroyStateMachineMemory(StateMachineMemory* memory, memory::Allocator& alloc);
ControllerInput* CreateControllerInput(const ControllerConstant* constant, memory::Allocator& alloc);
void DestroyControllerInput(ControllerInput* input, memory::Allocator& alloc);
ControllerWorkspace* CreateControllerWorkspace(const ControllerConstant* constant, memory::Allocator& alloc);
void DestroyControllerWorkspace(ControllerWorkspace* workspace, memory::Allocator& alloc);
// maxNodeCount should cover the largest blend tree of the machine, so that one workspace fits
// whichever state plays. GetStateMachineMaxNodeCount below yields that number.
StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant* constant, uint32_t maxNodeCount,
                                                   memory::Allocator& alloc);
void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, memory::Allocator& alloc);
StateMachineOutput* CreateStateMachineOutput(memory::Allocator& alloc);
void DestroyStateMachineOutput(StateMachineOutput* output, memory::Allocator& alloc);
BlendTreeWorkspaceSet* CreateBlendTreeWorkspaceSet(uint32_t motionSetCount, uint32_t workspaceNodeCount,
                                                   uint32_t outputNodeCount, memory::Allocator& alloc);
void DestroyBlendTreeWorkspaceSet(BlendTreeWorkspaceSet* set, memory::Allocator& alloc);

// The blend tree a state plays in a motion set, or null.
const BlendTreeConstant* GetStateBlendTree(const StateConstant& state, uint32_t motionSet);
// Largest node count over every state and motion set of a state machine.
uint32_t GetStateMachineMaxNodeCount(const StateMachineConstant* constant);
}
