// The controller constant: layers, state machines, states, transitions, selectors and the
// parameter layout with default values. Read-only after it is built or read.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/BlendTree.h"
#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/Korvath/KorvathTransfer.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

namespace korvath
{
// Destinations from this value up name selector states: 30002 is selector state 2. Plain state
// indices must stay below it, so a state at index 30000 or higher cannot be named as a
// destination.
constexpr uint32_t kSelectorStateEncoding = 30000;
// Lies numerically inside the selector range, so code that decodes a destination has to test for
// it before subtracting kSelectorStateEncoding.
constexpr uint32_t kNoDestination = 0xFFFFFFFFu;

// The values are explicit because conditions transfer them as plain integers; renumbering would
// change the meaning of stored conditions. 5 has no enumerator.
enum ConditionMode : uint32_t
{
    kConditionModeIf = 1,
    kConditionModeIfNot = 2,
    kConditionModeGreater = 3,
    kConditionModeLess = 4,
    kConditionModeEquals = 6,
    kConditionModeNotEqual = 7
};

// Declared early because StateConstant::Transfer below calls the conversions. LeafInfoConstant may
// stay incomplete until TransferOldLeafInfo is defined, since only a pointer to it is needed here.
struct StateConstant;
struct LeafInfoConstant;
void ConvertStateConstantV1(StateConstant& state);
bool ConvertStateConstantV2(StateConstant& state, const LeafInfoConstant* leafInfos, uint32_t leafInfoCount,
                            memory::Allocator& alloc);

struct SkeletonMaskElement
{
    static const char* GetTypeString() { return "SkeletonMaskElement"; }
    uint32_t m_PathHash = 0;
    float m_Weight = 0.0f;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_PathHash, "m_PathHash");
        transfer.Transfer(m_Weight, "m_Weight");
    }
};

// Validation requires m_Data to be null exactly when m_Count is 0.
struct SkeletonMask
{
    static const char* GetTypeString() { return "SkeletonMask"; }
    uint32_t m_Count = 0;
    OffsetPtr<SkeletonMaskElement> m_Data;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_Count, m_Data, "m_Data");
    }
};

// A layer holds no states itself. It selects a state machine and one motion set of that machine,
// so two layers can name the same machine and differ in the blend trees they get from its states.
struct LayerConstant
{
    static const char* GetTypeString() { return "LayerConstant"; }
    // Position in ControllerConstant::m_StateMachineArray.
    uint32_t m_StateMachineIndex = 0;
    // Selects the entry of each state's m_BlendTreeConstantIndexArray that applies to this layer;
    // must be below the machine's m_MotionSetCount.
    uint32_t m_StateMachineMotionSetIndex = 0;
    HumanPoseMask m_BodyMask;
    // May be null, which validation accepts as a layer without a skeleton mask.
    OffsetPtr<SkeletonMask> m_SkeletonMask;
    uint32_t m_Binding = 0;
    int32_t m_LayerBlendingMode = 0;
    // Copied into the layer weights when controller memory is created, so a layer left at the
    // default starts with weight 0.
    float m_DefaultWeight = 0.0f;
    bool m_IKPass = true;
    bool m_SyncedLayerAffectsTiming = false;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateMachineIndex, "m_StateMachineIndex");
        transfer.Transfer(m_StateMachineMotionSetIndex, "m_StateMachineMotionSetIndex");
        transfer.Transfer(m_BodyMask, "m_BodyMask");
        transfer.Transfer(m_SkeletonMask, "m_SkeletonMask");
        transfer.Transfer(m_Binding, "m_Binding");
        // The name string contains the cast text and so differs from the member name. It is what
        // the transfer receives, so tidying it would change the name under which the field is
        // transferred.
        transfer.Transfer(m_LayerBlendingMode, "(int&)m_LayerBlendingMode");
        transfer.Transfer(m_DefaultWeight, "m_DefaultWeight");
        transfer.Transfer(m_IKPass, "m_IKPass");
        transfer.Transfer(m_SyncedLayerAffectsTiming, "m_SyncedLayerAffectsTiming");
        transfer.Align();
    }
};

// Used by ordinary and selector transitions alike, so a change to its fields or their order
// affects both.
struct ConditionConstant
{
    static const char* GetTypeString() { return "ConditionConstant"; }
    uint32_t m_ConditionMode = kConditionModeIf;
    uint32_t m_EventID = 0;
    float m_EventThreshold = 0.0f;
    float m_ExitTime = 0.0f;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ConditionMode, "m_ConditionMode");
        transfer.Transfer(m_EventID, "m_EventID");
        transfer.Transfer(m_EventThreshold, "m_EventThreshold");
        transfer.Transfer(m_ExitTime, "m_ExitTime");
    }
};

// Serves both the transitions of a single state and the any-state list of a machine; validation
// applies the same checks to the two.
struct TransitionConstant
{
    static const char* GetTypeString() { return "TransitionConstant"; }
    uint32_t m_ConditionCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
    // Holds a state index, kSelectorStateEncoding plus a selector index, or kNoDestination. The
    // default 0 is a real destination, the first state, so "none" has to be set explicitly.
    uint32_t m_DestinationState = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_ID = 0;
    uint32_t m_UserID = 0;
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    // Kept apart from m_HasExitTime, which starts false: assigning a time here does not set the
    // flag.
    float m_ExitTime = 0.9f;
    bool m_HasExitTime = false;
    bool m_HasFixedDuration = false;
    int32_t m_InterruptionSource = 0;
    bool m_OrderedInterruption = true;
    bool m_CanTransitionToSelf = false;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ConditionCount, m_ConditionConstantArray, "m_ConditionConstantArray");
        transfer.Transfer(m_DestinationState, "m_DestinationState");
        transfer.Transfer(m_FullPathID, "m_FullPathID");
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_UserID, "m_UserID");
        transfer.Transfer(m_TransitionDuration, "m_TransitionDuration");
        transfer.Transfer(m_TransitionOffset, "m_TransitionOffset");
        transfer.Transfer(m_ExitTime, "m_ExitTime");
        transfer.Transfer(m_HasExitTime, "m_HasExitTime");
        transfer.Transfer(m_HasFixedDuration, "m_HasFixedDuration");
        // The bools are transferred in two runs with an integer between them, so each run is
        // closed by its own Align. A bool added to the first run belongs before this call.
        transfer.Align();
        transfer.Transfer(m_InterruptionSource, "m_InterruptionSource");
        transfer.Transfer(m_OrderedInterruption, "m_OrderedInterruption");
        transfer.Transfer(m_CanTransitionToSelf, "m_CanTransitionToSelf");
        transfer.Align();
    }
};

// Uses the same destination encoding as TransitionConstant, so a selector state can lead to a
// state or to another selector state. It carries no timing fields, only a destination and
// conditions.
struct SelectorTransitionConstant
{
    static const char* GetTypeString() { return "SelectorTransitionConstant"; }
    uint32_t m_Destination = 0;
    uint32_t m_ConditionCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Destination, "m_Destination");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ConditionCount, m_ConditionConstantArray, "m_ConditionConstantArray");
    }
};

// A branching point that has transitions but no blend trees. Its position in the machine's
// selector array is the number added to kSelectorStateEncoding to reach it.
struct SelectorStateConstant
{
    static const char* GetTypeString() { return "SelectorStateConstant"; }
    uint32_t m_TransitionCount = 0;
    OffsetPtr<OffsetPtr<SelectorTransitionConstant>> m_TransitionConstantArray;
    uint32_t m_FullPathID = 0;
    bool m_IsEntry = false;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_TransitionCount, m_TransitionConstantArray, "m_TransitionConstantArray");
        transfer.Transfer(m_FullPathID, "m_FullPathID");
        transfer.Transfer(m_IsEntry, "m_IsEntry");
        transfer.Align();
    }
};

// Motion is found in two steps: the motion set picks an entry of m_BlendTreeConstantIndexArray,
// and that entry picks a tree in m_BlendTreeConstantArray. With indices 0, -1, 0 and one tree,
// sets 0 and 2 use tree 0 and set 1 has none.
struct StateConstant
{
    static const char* GetTypeString() { return "StateConstant"; }
    uint32_t m_TransitionCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_TransitionConstantArray;
    // Must equal the owning machine's m_MotionSetCount, or validation refuses the machine. Change
    // it only together with the index array that it counts.
    uint32_t m_MotionSetCount = 0;
    OffsetPtr<int32_t> m_BlendTreeConstantIndexArray;
    // Independent of the motion-set count: sets may share a tree or have none, so there can be
    // fewer trees than sets.
    uint32_t m_BlendTreeCount = 0;
    OffsetPtr<OffsetPtr<BlendTreeConstant>> m_BlendTreeConstantArray;
    uint32_t m_NameID = 0;
    uint32_t m_PathID = 0;
    uint32_t m_FullPathID = 0;
    uint32_t m_TagID = 0;
    uint32_t m_SpeedParamID = 0;
    uint32_t m_MirrorParamID = 0;
    uint32_t m_CycleOffsetParamID = 0;
    float m_Speed = 1.0f;
    float m_CycleOffset = 0.0f;
    bool m_IKOnFeet = true;
    bool m_WriteDefaultValues = true;
    bool m_Loop = false;
    bool m_Mirror = false;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Declares the current layout. A further change of layout needs a higher number here and a
        // conversion below, so that data stored as 3 can be told apart.
        transfer.SetVersion(3);
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_TransitionCount, m_TransitionConstantArray, "m_TransitionConstantArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_MotionSetCount, m_BlendTreeConstantIndexArray, "m_BlendTreeConstantIndexArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_BlendTreeCount, m_BlendTreeConstantArray, "m_BlendTreeConstantArray");
        transfer.Transfer(m_NameID, "m_NameID");
        transfer.Transfer(m_PathID, "m_PathID");
        transfer.Transfer(m_FullPathID, "m_FullPathID");
        transfer.Transfer(m_TagID, "m_TagID");
        transfer.Transfer(m_SpeedParamID, "m_SpeedParamID");
        transfer.Transfer(m_MirrorParamID, "m_MirrorParamID");
        transfer.Transfer(m_CycleOffsetParamID, "m_CycleOffsetParamID");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        transfer.Transfer(m_IKOnFeet, "m_IKOnFeet");
        transfer.Transfer(m_WriteDefaultValues, "m_WriteDefaultValues");
        transfer.Transfer(m_Loop, "m_Loop");
        transfer.Transfer(m_Mirror, "m_Mirror");
        transfer.Align();
        // The conversions are compiled only for transfer functions that offer StoredVersionAtMost.
        // They come last because they rewrite fields and trees transferred above. The tests are
        // cumulative: version 1 data goes through both steps, version 2 data only through the
        // second, version 3 data through neither.
        if constexpr (requires { transfer.StoredVersionAtMost(2); })
        {
            if (transfer.StoredVersionAtMost(1))
                ConvertStateConstantV1(*this);
            if (transfer.StoredVersionAtMost(2))
                TransferOldLeafInfo(transfer);
        }
    }

    // Data of layout version 2 or older: one leaf info per motion set, read into scratch memory
    // of the block's allocator and then converted.
    template<class TransferFunction> void TransferOldLeafInfo(TransferFunction& transfer);
};

// Destinations and m_DefaultState refer to states by their position in m_StateConstantArray, so
// reordering or removing states means rewriting those indices. The same holds for selector states.
struct StateMachineConstant
{
    static const char* GetTypeString() { return "StateMachineConstant"; }
    uint32_t m_StateCount = 0;
    OffsetPtr<OffsetPtr<StateConstant>> m_StateConstantArray;
    uint32_t m_AnyStateTransitionCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_AnyStateTransitionConstantArray;
    uint32_t m_SelectorStateCount = 0;
    OffsetPtr<OffsetPtr<SelectorStateConstant>> m_SelectorStateConstantArray;
    // Becomes the current state of newly created state machine memory.
    uint32_t m_DefaultState = 0;
    // Sizes the per-set weights, inputs, outputs and workspaces created for this machine. It may
    // not exceed the controller's layer count.
    uint32_t m_MotionSetCount = 0;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_StateCount, m_StateConstantArray, "m_StateConstantArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_AnyStateTransitionCount, m_AnyStateTransitionConstantArray,
                                    "m_AnyStateTransitionConstantArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_SelectorStateCount, m_SelectorStateConstantArray, "m_SelectorStateConstantArray");
        transfer.Transfer(m_DefaultState, "m_DefaultState");
        transfer.Transfer(m_MotionSetCount, "m_MotionSetCount");
    }
};

// Root of the constant. Layers point to machines by index, and the memory and workspace of an
// animator take their sizes from these counts, so validate before creating either: the creation
// code dereferences layer and machine entries directly.
struct ControllerConstant
{
    static const char* GetTypeString() { return "ControllerConstant"; }
    uint32_t m_LayerCount = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_LayerArray;
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<StateMachineConstant>> m_StateMachineArray;
    // Gives the kind and index of each parameter. This and m_DefaultValues may each be null; when
    // both are present, the indices must fit the default arrays of their kinds.
    OffsetPtr<ValueArrayConstant> m_Values;
    OffsetPtr<ValueArray> m_DefaultValues;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_LayerCount, m_LayerArray, "m_LayerArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_StateMachineCount, m_StateMachineArray, "m_StateMachineArray");
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_DefaultValues, "m_DefaultValues");
    }
};

// Stored with a state of layout version 2 or older: the clip ids of one motion set.
struct LeafInfoConstant
{
    static const char* GetTypeString() { return "LeafInfoConstant"; }
    uint32_t m_Count = 0;
    OffsetPtr<uint32_t> m_IDArray;
    // Added to a position in m_IDArray to form the clip index: with offset 5, the third id maps to
    // index 7.
    uint32_t m_IndexOffset = 0;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_Count, m_IDArray, "m_IDArray");
        transfer.Transfer(m_IndexOffset, "m_IndexOffset");
    }
};

// Defined down here because it needs LeafInfoConstant as a complete type.
template<class TransferFunction> void StateConstant::TransferOldLeafInfo(TransferFunction& transfer)
{
    memory::Allocator* alloc = detail::TransferAllocator(transfer);
    // The conversion allocates a new index array, so without an allocator the step is skipped and
    // the state stays as read.
    if (!alloc)
        return;
    uint32_t count = 0;
    OffsetPtr<LeafInfoConstant> infos;
    KORVATH_TRANSFER_BLOB_ARRAY(transfer, count, infos, "m_LeafInfoArray");
    // Has to run before the id arrays are destroyed, since it looks up the node ids in them.
    ConvertStateConstantV2(*this, infos.Get(), count, *alloc);
    // Scratch only: nothing in the block points at the leaf infos.
    for (uint32_t k = 0; k < count; ++k)
        alloc->Destroy(infos[k].m_IDArray.Get());
    // The outer array goes last, because the loop above still reads the id array pointers from it.
    alloc->Destroy(infos.Get());
}

// Checks every index the evaluation follows: layer state machine and motion set, default state,
// transition and selector destinations, blend tree indices, the trees themselves and the
// parameter layout against the default values. A constant that fails is refused whole.
bool ValidateControllerConstant(const ControllerConstant* constant);
// Usable on a single machine without a controller. Null is refused, and so is a machine with one
// bad state, transition, selector or blend tree.
bool ValidateStateMachineConstant(const StateMachineConstant* sm);
// A null layout passes. With null values only the layout's count and pointer are compared, and the
// indices go unchecked.
bool ValidateValueArrayConstant(const ValueArrayConstant* constant, const ValueArray* values);

// Version conversions applied after a state stored with an older layout has been read.
// Version 1 or older: the cycle offset did not exist.
void ConvertStateConstantV1(StateConstant& state);
// Version 2 or older: one leaf info per motion set; clip ids in the nodes become clip indices, and
// the motion-set count and its blend tree index array are rebuilt together (one entry per leaf
// info: tree k for motion set k when the state has it, else -1), so count and array agree. The
// old index array must come from `alloc`, which takes it back.
bool ConvertStateConstantV2(StateConstant& state, const LeafInfoConstant* leafInfos, uint32_t leafInfoCount,
                            memory::Allocator& alloc);
}
