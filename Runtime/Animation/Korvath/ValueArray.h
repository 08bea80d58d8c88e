// Parameter and animated values by kind (bool/trigger, int, float, position, quaternion, scale),
// their layout constant, and the mask and weight companions the blends use.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/KorvathMath.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/Korvath/KorvathTransfer.h"

namespace korvath
{
using math::float4;

enum ValueType : uint32_t
{
    kFloatType = 1,
    kInt32Type = 3,
    kBoolType = 4,
    kPositionType = 6,
    kQuaternionType = 7,
    kScaleType = 8,
    kTriggerType = 9,
    kLastType = 10
};

struct ValueConstant
{
    static const char* GetTypeString() { return "ValueConstant"; }
    uint32_t m_ID = 0;
    uint32_t m_TypeID = 0;
    uint32_t m_Type = kLastType;
    uint32_t m_Index = 0;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_TypeID, "m_TypeID");
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_Index, "m_Index");
    }
};

struct ValueArrayConstant
{
    static const char* GetTypeString() { return "ValueArrayConstant"; }
    uint32_t m_Count = 0;
    OffsetPtr<ValueConstant> m_ValueArray;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_Count, m_ValueArray, "m_ValueArray");
    }
};

struct ValueArray
{
    static const char* GetTypeString() { return "ValueArray"; }
    uint32_t m_BoolCount = 0;
    OffsetPtr<bool> m_BoolValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<int32_t> m_IntValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<float> m_FloatValues;
    uint32_t m_PositionCount = 0;
    OffsetPtr<float4> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<float4> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<float4> m_ScaleValues;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_BoolCount, m_BoolValues, "m_BoolValues");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_IntCount, m_IntValues, "m_IntValues");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_FloatCount, m_FloatValues, "m_FloatValues");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_PositionCount, m_PositionValues, "m_PositionValues");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_QuaternionCount, m_QuaternionValues, "m_QuaternionValues");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_ScaleCount, m_ScaleValues, "m_ScaleValues");
    }
};

// Which values are present (bool section always empty when built from a constant).
struct ValueArrayMask
{
    uint32_t m_BoolCount = 0;
    OffsetPtr<bool> m_BoolValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<bool> m_IntValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<bool> m_FloatValues;
    uint32_t m_PositionCount = 0;
    OffsetPtr<bool> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<bool> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<bool> m_ScaleValues;
};

// Weight received per value (bool section always empty).
struct ValueArrayWeight
{
    uint32_t m_BoolCount = 0;
    OffsetPtr<float> m_BoolValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<float> m_IntValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<float> m_FloatValues;
    uint32_t m_PositionCount = 0;
    OffsetPtr<float> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<float> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<float> m_ScaleValues;
};

struct Damper
{
    float dampTime = 0.0f;
    float value = 0.0f;
    void Update(float target, float deltaTime);
};

// Constants.
void InitValueArrayConstant(ValueArrayConstant* constant, uint32_t type, uint32_t count, memory::Allocator& alloc);
ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, memory::Allocator& alloc);
ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& source, uint32_t count, memory::Allocator& alloc);
void DestroyValueArrayConstant(ValueArrayConstant* constant, memory::Allocator& alloc);

// Value arrays.
ValueArray* CreateValueArray(const ValueArrayConstant* constant, memory::Allocator& alloc);
void DestroyValueArray(ValueArray* values, memory::Allocator& alloc);
void ValueArrayCopy(const ValueArray* source, ValueArray* destination);
void ValueArrayCopyFromMap(const ValueArrayConstant* sourceConstant, const ValueArray* source,
                           const ValueArrayConstant* destinationConstant, ValueArray* destination, const int32_t* map);
void ValueArrayCopyToMap(const ValueArrayConstant* sourceConstant, const ValueArray* source,
                         const ValueArrayConstant* destinationConstant, ValueArray* destination, const int32_t* map);
void ValueArrayMaskedCopy(const ValueArray* source, ValueArray* destination, const ValueArrayMask* mask);

// Masks and weights.
ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant* constant, memory::Allocator& alloc);
void DestroyValueArrayMask(ValueArrayMask* mask, memory::Allocator& alloc);
void SetValueArrayMask(ValueArrayMask* mask, bool flag);
inline void ClearValueArrayMask(ValueArrayMask* mask) { SetValueArrayMask(mask, false); }
void CopyValueArrayMask(ValueArrayMask* destination, const ValueArrayMask* source);
void AndValueArrayMask(ValueArrayMask* destination, const ValueArrayMask* source);
void InvertValueArrayMask(ValueArrayMask* mask);
ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant* constant, memory::Allocator& alloc);
void DestroyValueArrayWeight(ValueArrayWeight* weights, memory::Allocator& alloc);
void SetValueArrayWeight(ValueArrayWeight* weights, float value);

// Blends (float, int, position, quaternion and scale sections; bools are never blended).
void ValueArrayAccumulate(ValueArray* output, ValueArrayWeight* outputWeight, ValueArrayMask* outputReady,
                          const ValueArray* input, const ValueArrayMask* inputMask, float weight);
void ValueArrayFinishBlend(ValueArray* output, const ValueArrayMask* outputReady, const ValueArrayWeight* outputWeight,
                           const ValueArray* defaults);
void ValueArrayLayerBlend(const ValueArray* defaults, const ValueArray* input, const ValueArrayMask* inputMask,
                          bool additive, ValueArray* output, ValueArrayMask* outputUntouched, float weight);
void ValueArraySubtract(const ValueArray* reference, ValueArray* values, const ValueArrayMask* mask);
void ValueArrayAddDifference(const ValueArray* a, const ValueArray* b, ValueArray* output, const ValueArrayMask* mask,
                             float weight);
}
