// Clip evaluation: time mapping, the slot-mapped samplers of the 155 clip muscle slots, the human
// pose of a clip, generic root motion, clip values into value arrays, and the slot names.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/Clip.h"
#include "Runtime/Animation/Korvath/Human.h"
#include "Runtime/Animation/Korvath/MotionOutput.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

namespace korvath
{
enum
{
    kClipMuscleCount = 155,
    kMotionSlot = 0,
    kRootSlot = 7,
    kGoalSlot = 14,
    kMuscleSlot = 42,
    kLeftFingerSlot = 94,
    kRightFingerSlot = 114,
    kTDoFSlot = 134
};

struct ValueDelta
{
    static const char* GetTypeString() { return "ValueDelta"; }
    float m_Start = 0.0f;
    float m_Stop = 0.0f;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Stop, "m_Stop");
    }
};

// A clip's compiled data: the curve data, the delta pose and start transforms, average speeds,
// time range, loop and keep flags and the per-slot curve indices. Lives in the clip's chained
// allocator; every inner pointer is self-relative.
struct alignas(16) ClipMuscleConstant
{
    static const char* GetTypeString() { return "ClipMuscleConstant"; }
    HumanPose m_DeltaPose;
    xform m_StartX;
    xform m_LeftFootStartX;
    xform m_RightFootStartX;
    float4 m_AverageSpeed;
    OffsetPtr<Clip> m_Clip;
    float m_StartTime = 0.0f;
    float m_StopTime = 1.0f;
    float m_OrientationOffsetY = 0.0f;
    float m_Level = 0.0f;
    float m_CycleOffset = 0.0f;
    float m_AverageAngularSpeed = 0.0f;
    int32_t m_IndexArray[kClipMuscleCount];
    uint32_t m_ValueArrayDeltaCount = 0;
    OffsetPtr<ValueDelta> m_ValueArrayDelta;
    uint32_t m_ValueArrayReferencePoseCount = 0;
    OffsetPtr<float> m_ValueArrayReferencePose;
    bool m_Mirror = false;
    bool m_LoopTime = false;
    bool m_LoopBlend = false;
    bool m_LoopBlendOrientation = false;
    bool m_LoopBlendPositionY = false;
    bool m_LoopBlendPositionXZ = false;
    bool m_KeepOriginalOrientation = false;
    bool m_KeepOriginalPositionY = true;
    bool m_KeepOriginalPositionXZ = false;
    bool m_HeightFromFeet = false;

    ClipMuscleConstant();

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_DeltaPose, "m_DeltaPose");
        transfer.Transfer(m_StartX, "m_StartX");
        transfer.Transfer(m_LeftFootStartX, "m_LeftFootStartX");
        transfer.Transfer(m_RightFootStartX, "m_RightFootStartX");
        transfer.Transfer(m_AverageSpeed, "m_AverageSpeed");
        transfer.Transfer(m_Clip, "m_Clip");
        transfer.Transfer(m_StartTime, "m_StartTime");
        transfer.Transfer(m_StopTime, "m_StopTime");
        transfer.Transfer(m_OrientationOffsetY, "m_OrientationOffsetY");
        transfer.Transfer(m_Level, "m_Level");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        transfer.Transfer(m_AverageAngularSpeed, "m_AverageAngularSpeed");
        KORVATH_TRANSFER_STATIC_ARRAY(transfer, m_IndexArray, "m_IndexArray");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ValueArrayDeltaCount, m_ValueArrayDelta, "m_ValueArrayDelta");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ValueArrayReferencePoseCount, m_ValueArrayReferencePose,
                                    "m_ValueArrayReferencePose");
        transfer.Transfer(m_Mirror, "m_Mirror");
        transfer.Transfer(m_LoopTime, "m_LoopTime");
        transfer.Transfer(m_LoopBlend, "m_LoopBlend");
        // Layout 1 had no loop-time flag: looping was the loop-blend flag.
        if constexpr (requires { transfer.StoredVersionAtMost(1); })
        {
            if (transfer.StoredVersionAtMost(1))
                m_LoopTime = m_LoopBlend;
        }
        transfer.Transfer(m_LoopBlendOrientation, "m_LoopBlendOrientation");
        transfer.Transfer(m_LoopBlendPositionY, "m_LoopBlendPositionY");
        transfer.Transfer(m_LoopBlendPositionXZ, "m_LoopBlendPositionXZ");
        transfer.Transfer(m_KeepOriginalOrientation, "m_KeepOriginalOrientation");
        transfer.Transfer(m_KeepOriginalPositionY, "m_KeepOriginalPositionY");
        transfer.Transfer(m_KeepOriginalPositionXZ, "m_KeepOriginalPositionXZ");
        transfer.Transfer(m_HeightFromFeet, "m_HeightFromFeet");
        transfer.Align();
    }
};

// Every slot index is -1 or a curve of the clip; the delta and reference arrays have one entry
// per curve (or none); a constant that fails is not evaluated.
bool ValidateClipMuscleConstant(const ClipMuscleConstant* constant);

struct ClipMuscleInput
{
    float m_Time = 0.0f;
    float m_PreviousTime = 0.0f;
    int32_t m_TargetIndex = 0;
    float m_TargetTime = 0.0f;
    float m_Speed = 1.0f;
    bool m_InputMirror = false;
    float m_InputCycleOffset = 0.0f;
};

float ComputeClipTime(bool loop, float& normalized, float& cycles, bool negative, float time, float start, float stop,
                      float cycleOffset, float speed);

xform SampleMotionX(const ClipMuscleConstant& c, ClipMemory& memory, float clipTime);
xform SampleRootX(const ClipMuscleConstant& c, ClipMemory& memory, float clipTime);
xform SampleGoalX(const ClipMuscleConstant& c, ClipMemory& memory, int32_t goal, float clipTime);
xform GetMotionStartX(const ClipMuscleConstant& c);
xform GetMotionStopX(const ClipMuscleConstant& c);
xform GetRootStartX(const ClipMuscleConstant& c);
xform GetRootStopX(const ClipMuscleConstant& c);
bool HasMotionCurves(const ClipMuscleConstant& c);
bool HasRootCurves(const ClipMuscleConstant& c);
void SamplePreviousFrame(const ClipMuscleConstant& c, const ClipMuscleInput& input, MotionOutput& output, ClipMemory& memory);
void GetHumanPoseFromValues(const ClipMuscleConstant& c, const float* values, uint32_t valueCount, HumanPose& out);
void GetHumanPoseFromDeltaStart(const ClipMuscleConstant& c, const ValueDelta* deltas, uint32_t deltaCount, HumanPose& out);
uint32_t GetClipCurveCount(const ClipMuscleConstant& c);

// Root motion helpers (scale ignored: products without scale, results with unit scale).
xform ComputeCycleX(const xform& delta, int32_t n);
xform ComputeLoopDeltaX(const xform& currentX, const xform& previousX, const xform& startX, const xform& stopX, int32_t m);
float4 YawRotation(const float4& q);
void ComputeGenericRootMotion(const ClipMuscleConstant& c, const ClipMuscleInput& input, MotionOutput& output, ClipMemory& memory);
// Humanoid clips: root motion from the motion curves or the body's yaw, the pose made relative to
// the motion transform, loop blend, target and mirroring. values holds one value per curve at the
// current clip time; SamplePreviousFrame has filled the previous-time fields of output.
void ComputeHumanRootMotion(const ClipMuscleConstant& c, const ClipMuscleInput& input, const float* values,
                            uint32_t valueCount, MotionOutput& output, HumanPose& pose, ClipMemory& memory);

// Clip muscle slot names and their id lookup.
void InitializeClipMuscleNames();
const char* GetClipMuscleName(uint32_t slot);
int32_t FindClipMuscleIndex(uint32_t id);

// [SECTION] Clip values into value arrays
struct ClipValueBinding
{
    const int16_t* m_Positions = nullptr;
    const int16_t* m_Rotations = nullptr;
    const int16_t* m_EulerRotations = nullptr;
    const int16_t* m_RotationOrders = nullptr;
    const int16_t* m_Scales = nullptr;
    const int16_t* m_Floats = nullptr;
    const int16_t* m_Integers = nullptr;
    const uint8_t* m_IntegerTable = nullptr;
    uint32_t m_IntegerTableSize = 0; // bytes
};

// Quaternion of Euler angles in degrees for rotation order 0..5 (other orders use 0).
float4 EulerToQuaternion(const float4& degrees, int32_t order);
// Per avatar node: value indices of its position, rotation and scale (-1 when not animated).
struct SkeletonBinding
{
    int32_t m_Position = -1;
    int32_t m_Rotation = -1;
    int32_t m_Scale = -1;
};

// Start, stop and reference values of the masked values from the clip's value deltas.
void ReadClipValueDeltas(const ClipMuscleConstant& constant, const ValueArray& layout, const ClipValueBinding& binding,
                         const ValueArrayMask& mask, ValueArray& start, ValueArray& stop, ValueArray& reference);
void WriteSkeletonPoseValues(const Skeleton& skeleton, const SkeletonPose& pose, const SkeletonBinding* binding, ValueArray& values);
// The root-motion chain from node down to (not including) stop: read from values (or the default
// pose where a part is unbound) into out; or written back into the values.
void ReadRootMotionChain(const Skeleton& rootSkeleton, const SkeletonPose& defaultPose, const ValueArray& values,
                         const SkeletonBinding* binding, const int32_t* rootMotionIndex, SkeletonPose& out, int32_t node,
                         int32_t stop);
void WriteRootMotionChain(const Skeleton& rootSkeleton, const SkeletonPose& pose, const SkeletonBinding* binding,
                          const int32_t* rootMotionIndex, ValueArray& values, int32_t node, int32_t stop);
// Local matrices of nodes 1 on from values (or the default pose where a part is unbound). Nodes
// whose entry in humanReverseIndex is not -1 are driven by the human and left as they are; pass
// null to fill every node.
void ReadSkeletonMatrixPoseValues(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values,
                                  const SkeletonBinding* binding, const int32_t* humanReverseIndex, uint32_t humanReverseCount,
                                  SkeletonMatrixPose& out);
void WriteClipValues(const ValueArray& defaults, const float* curves, uint32_t curveCount, const ClipValueBinding& binding,
                     uint32_t integerTableStride, ValueArray& destination, ValueArrayMask& mask, bool unboundFlag);
}
