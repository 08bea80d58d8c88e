// Blend trees: flat node arrays whose inner nodes weigh their children from controller
// parameters and whose leaves name clips; and their per-frame evaluation into leaf weights.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/KorvathMath.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/Korvath/KorvathTransfer.h"

// Forward declaration is enough, because ClipLengthTable only holds pointers to clips.
class AnimationClip;

namespace korvath
{
struct ValueArrayConstant;
struct ValueArray;

// Nodes store the type as a plain uint32_t in m_BlendType, so these numbers are part of the stored
// data and must keep their values.
enum BlendTreeType : uint32_t
{
    kBlendType1d = 0,
    kBlendType2dDirectional = 1,
    kBlendType2dPolar = 2,
    kBlendType2dCartesian = 3,
    kBlendTypeDirect = 4
};

// All bits set, so that index 0 remains usable as a real clip.
constexpr uint32_t kNoClip = 0xFFFFFFFFu;

struct Vector2f
{
    static const char* GetTypeString() { return "Vector2f"; }
    float x = 0, y = 0;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The requires test is settled at compile time: a transfer type without AddMetaFlag skips
        // the call and still shares this body.
        if constexpr (requires { transfer.AddMetaFlag(0u); })
            transfer.AddMetaFlag(0x200000u); // the flag stored layouts carry on this type's node
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

// The count belongs to this struct's own array and is separate from the node's m_ChildCount. Code
// that walks both has to rely on ValidateBlendTree having refused data where they differ.
struct Blend1dDataConstant
{
    static const char* GetTypeString() { return "Blend1dDataConstant"; }
    uint32_t m_ChildCount = 0;
    OffsetPtr<float> m_ChildThresholdArray;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ChildCount, m_ChildThresholdArray, "m_ChildThresholdArray");
    }
};

// Holds its own count, so an array of these lists can give each child a different number of
// neighbours.
struct MotionNeighborList
{
    static const char* GetTypeString() { return "MotionNeighborList"; }
    uint32_t m_Count = 0;
    OffsetPtr<uint32_t> m_NeighborArray;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_Count, m_NeighborArray, "m_NeighborArray");
    }
};

// Every array here is stored as an independent pair of count and data, and changing one count does
// not resize the other arrays. Keep a count in step with its own array, since the transfer macro
// takes the two together.
struct Blend2dDataConstant
{
    static const char* GetTypeString() { return "Blend2dDataConstant"; }
    uint32_t m_ChildCount = 0;
    OffsetPtr<Vector2f> m_ChildPositionArray;
    uint32_t m_ChildMagnitudeCount = 0;
    OffsetPtr<float> m_ChildMagnitudeArray;
    uint32_t m_ChildPairVectorCount = 0;
    OffsetPtr<Vector2f> m_ChildPairVectorArray;
    uint32_t m_ChildPairAvgMagInvCount = 0;
    OffsetPtr<float> m_ChildPairAvgMagInvArray;
    uint32_t m_ChildNeighborListCount = 0;
    OffsetPtr<MotionNeighborList> m_ChildNeighborListArray;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ChildCount, m_ChildPositionArray, "m_ChildPositionArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ChildMagnitudeCount, m_ChildMagnitudeArray, "m_ChildMagnitudeArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ChildPairVectorCount, m_ChildPairVectorArray, "m_ChildPairVectorArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ChildPairAvgMagInvCount, m_ChildPairAvgMagInvArray, "m_ChildPairAvgMagInvArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ChildNeighborListCount, m_ChildNeighborListArray, "m_ChildNeighborListArray");
    }
};

struct BlendDirectDataConstant
{
    static const char* GetTypeString() { return "BlendDirectDataConstant"; }
    uint32_t m_ChildCount = 0;
    OffsetPtr<uint32_t> m_ChildBlendEventIDArray;
    bool m_NormalizedBlendValues = false;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ChildCount, m_ChildBlendEventIDArray, "m_ChildBlendEventIDArray");
        transfer.Transfer(m_NormalizedBlendValues, "m_NormalizedBlendValues");
        // The bool before this takes a single byte, so the stream is realigned before whatever
        // follows. Reader and writer share this call; removing it would shift the data that comes
        // next.
        transfer.Align();
    }
};

// One node of the flat tree. The defaults describe a node with no children, no blend data, no clip
// and all-ones parameter ids, so a node that is only partly filled in does not name clip 0 by
// accident.
struct BlendTreeNodeConstant
{
    static const char* GetTypeString() { return "BlendTreeNodeConstant"; }
    uint32_t m_BlendType = 0;
    uint32_t m_BlendEventID = 0xFFFFFFFFu;
    uint32_t m_BlendEventYID = 0xFFFFFFFFu;
    uint32_t m_ChildCount = 0;
    // Positions in the tree's m_NodeArray, not pointers. Children must come after their parent
    // there, which also rules out cycles: node 2 may list 3 and 5, but not 1 or itself.
    OffsetPtr<uint32_t> m_ChildIndices;
    OffsetPtr<Blend1dDataConstant> m_Blend1dData;
    OffsetPtr<Blend2dDataConstant> m_Blend2dData;
    OffsetPtr<BlendDirectDataConstant> m_BlendDirectData;
    uint32_t m_ClipID = kNoClip;
    float m_Duration = 0.0f;
    float m_CycleOffset = 0.0f;
    bool m_Mirror = false;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The calls below define the stored field order, so moving one changes the format. A
        // layout change needs a new version number and a branch like the one at the end for data
        // stored earlier.
        transfer.SetVersion(2);
        transfer.Transfer(m_BlendType, "m_BlendType");
        transfer.Transfer(m_BlendEventID, "m_BlendEventID");
        transfer.Transfer(m_BlendEventYID, "m_BlendEventYID");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ChildCount, m_ChildIndices, "m_ChildIndices");
        transfer.Transfer(m_Blend1dData, "m_Blend1dData");
        transfer.Transfer(m_Blend2dData, "m_Blend2dData");
        transfer.Transfer(m_BlendDirectData, "m_BlendDirectData");
        transfer.Transfer(m_ClipID, "m_ClipID");
        transfer.Transfer(m_Duration, "m_Duration");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        transfer.Transfer(m_Mirror, "m_Mirror");
        transfer.Align();
        // Version 1 kept the thresholds in the node itself.
        if constexpr (requires { transfer.StoredVersionIs(1); })
            if (transfer.StoredVersionIs(1))
            {
                // May be null, which is why both uses below test it first.
                memory::Allocator* alloc = detail::TransferAllocator(transfer);
                // Version 1 data need not come with a Blend1dDataConstant, so one is made to
                // receive the thresholds. Without an allocator, or if construction fails, there is
                // nothing to fill and the test below skips the step.
                if (m_Blend1dData.IsNull() && alloc)
                    m_Blend1dData.Set(alloc->template Construct<Blend1dDataConstant>());
                if (Blend1dDataConstant* d = m_Blend1dData.Get())
                {
                    // Stored thresholds replace those of stored data; the replaced array goes back.
                    float* previous = d->m_ChildThresholdArray.Get();
                    KORVATH_TRANSFER_BLOB_ARRAY(transfer, d->m_ChildCount, d->m_ChildThresholdArray, "m_ChildThresholdArray");
                    // The comparison matters: if the transfer left the same array in place, it is
                    // still in use and must not be freed.
                    if (alloc && previous != d->m_ChildThresholdArray.Get())
                        alloc->Destroy(previous);
                }
            }
    }
};

struct BlendTreeConstant
{
    static const char* GetTypeString() { return "BlendTreeConstant"; }
    uint32_t m_NodeCount = 0;
    // Two levels of indirection: entry i is an offset pointer that leads to node i, and child
    // indices select entries of this outer array.
    OffsetPtr<OffsetPtr<BlendTreeNodeConstant>> m_NodeArray;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_NodeCount, m_NodeArray, "m_NodeArray");
    }
};

// Refuses trees whose children do not come after their parent, whose child or neighbour indices
// leave the node or child range, or whose per-child arrays do not match the child count.
bool ValidateBlendTree(const BlendTreeConstant* tree);
uint32_t GetBlendTreeLeafCount(const BlendTreeConstant* tree);
uint32_t GetBlendTreeMaxChildCount(const BlendTreeConstant* tree);

// [SECTION] Evaluation
struct BlendTreeInput
{
    const ValueArrayConstant* m_ValuesConstant = nullptr;
    const ValueArray* m_Values = nullptr;
};

// Result for one leaf. A default entry has weight 0 but clip id 0, which is not kNoClip, so the id
// alone does not show that an entry was never filled in.
struct BlendLeafInfo
{
    float m_Weight = 0.0f;
    uint32_t m_ClipID = 0;
    float m_TimeScale = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    uint32_t m_LeafIndex = 0;
};

// The capacity is fixed when the output is created and is the bound for writes to the leaf array.
struct BlendTreeOutput
{
    BlendLeafInfo* m_LeafInfoArray = nullptr;
    uint32_t m_Capacity = 0;
    float m_Duration = 0.0f;
};

// Scratch memory for evaluation. A single m_Length is kept for all three arrays, so they have to
// be sized together.
struct BlendTreeWorkspace
{
    float* m_NodeWeights = nullptr;
    float* m_ChildWeights = nullptr;
    math::float2* m_ChildMeasures = nullptr;
    uint32_t m_Length = 0;
};

// Length of each clip by clip index (stop minus start time); a negative entry means no clip.
// m_InstanceIDs, when given, holds the instance id of each entry's clip (0 for none): clip
// replacements name the clips they replace by it.
struct ClipLengthTable
{
    // Indexed by clip index and parallel to m_InstanceIDs and m_ClipObjects where those are given;
    // m_Count is the one bound for all of them.
    const float* m_Lengths = nullptr;
    uint32_t m_Count = 0;
    const int32_t* m_InstanceIDs = nullptr;
    AnimationClip* const* m_ClipObjects = nullptr; // the clips themselves, when the caller has them
};

// None of these objects remembers its allocator, so whoever creates one must hand the same
// allocator to the matching destroy function.
BlendTreeInput* CreateBlendTreeInput(memory::Allocator& alloc);
void DestroyBlendTreeInput(BlendTreeInput* input, memory::Allocator& alloc);
BlendTreeOutput* CreateBlendTreeOutput(uint32_t leafCapacity, memory::Allocator& alloc);
void DestroyBlendTreeOutput(BlendTreeOutput* output, memory::Allocator& alloc);
BlendTreeWorkspace* CreateBlendTreeWorkspace(uint32_t length, memory::Allocator& alloc);
void DestroyBlendTreeWorkspace(BlendTreeWorkspace* workspace, memory::Allocator& alloc);

// Tree, input, output and workspace are references and have to exist; the length table is passed
// by pointer.
void EvaluateBlendTree(const BlendTreeConstant& tree, const BlendTreeInput& input, BlendTreeOutput& output,
                       BlendTreeWorkspace& workspace, const ClipLengthTable* clips);
void ComputeNodeChildWeights(const BlendTreeNodeConstant& node, BlendTreeWorkspace& workspace, float* childWeights, float x, float y);
// childWeights comes without a length, so the caller must provide room for one float per child of
// the data. The same holds for the three functions below.
void GetWeights1d(const Blend1dDataConstant& data, float* childWeights, float x);
void GetWeightsDirectional2d(const Blend2dDataConstant& data, float* childWeights, float x, float y);
// The polar and Cartesian variants also take float2 scratch memory, again without a length; the
// directional one needs none.
void GetWeightsPolar2d(const Blend2dDataConstant& data, float* childWeights, math::float2* workspace, float x, float y);
void GetWeightsCartesian2d(const Blend2dDataConstant& data, float* childWeights, math::float2* workspace, float x, float y);
}
