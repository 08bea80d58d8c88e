// Clip curve data (streamed cubic keys, dense samples, constants), the per-playing-clip key cache,
// and the sampler that turns a clip time into one float per curve.
#pragma once

#include <cstdint>

#include "Runtime/Animation/Korvath/KorvathMath.h"
#include "Runtime/Animation/Korvath/KorvathMemory.h"
#include "Runtime/Animation/Korvath/KorvathTransfer.h"
#include "Runtime/Animation/Korvath/ValueArray.h"

namespace korvath
{
struct StreamedClip
{
    static const char* GetTypeString() { return "StreamedClip"; }
    uint32_t dataCount = 0;
    OffsetPtr<uint32_t> data; // the key stream as 4-byte words
    uint32_t curveCount = 0;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, dataCount, data, "data");
        transfer.Transfer(curveCount, "curveCount");
    }
};

struct DenseClip
{
    static const char* GetTypeString() { return "DenseClip"; }
    int32_t m_FrameCount = 0;
    uint32_t m_CurveCount = 0;
    float m_SampleRate = 0.0f;
    float m_BeginTime = 0.0f;
    uint32_t m_SampleCount = 0;
    OffsetPtr<float> m_SampleArray;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_FrameCount, "m_FrameCount");
        transfer.Transfer(m_CurveCount, "m_CurveCount");
        transfer.Transfer(m_SampleRate, "m_SampleRate");
        transfer.Transfer(m_BeginTime, "m_BeginTime");
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, m_SampleCount, m_SampleArray, "m_SampleArray");
    }
};

struct ConstantClip
{
    static const char* GetTypeString() { return "ConstantClip"; }
    uint32_t dataCount = 0;
    OffsetPtr<float> data;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        KORVATH_TRANSFER_BLOB_ARRAY(transfer, dataCount, data, "data");
    }
};

struct Clip
{
    static const char* GetTypeString() { return "Clip"; }
    StreamedClip m_StreamedClip;
    DenseClip m_DenseClip;
    ConstantClip m_ConstantClip;
    // Identifies the values by hashed id and value type; readers and writers never leave it null.
    OffsetPtr<ValueArrayConstant> m_Binding;

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StreamedClip, "m_StreamedClip");
        transfer.Transfer(m_DenseClip, "m_DenseClip");
        transfer.Transfer(m_ConstantClip, "m_ConstantClip");
        transfer.Transfer(m_Binding, "m_Binding");
    }
};

struct StreamedCacheEntry
{
    float time, a, b, c, d;
};

struct ClipMemory
{
    StreamedCacheEntry* m_Cache = nullptr;
    uint32_t m_CacheCount = 0;
    float m_CachedTime;
    int32_t m_ReadPosition = 0;
    uint32_t m_ConstantCount = 0;
};

struct ClipOutput
{
    float* m_Values = nullptr;
    uint32_t m_Count = 0;
};

// Total curves: streamed + dense + constant.
uint32_t GetClipCurveCount(const Clip* clip);
// Checks the dense sample array against frame and curve counts; a clip that fails is not sampled.
bool ValidateClip(const Clip* clip);

ClipMemory* CreateClipMemory(const Clip* clip, uint32_t curveCount, memory::Allocator& alloc);
void DestroyClipMemory(ClipMemory* memory, memory::Allocator& alloc);
ClipOutput* CreateClipOutput(const Clip* clip, memory::Allocator& alloc);
void DestroyClipOutput(ClipOutput* output, memory::Allocator& alloc);

void SampleClip(const Clip* clip, float time, ClipMemory* memory, ClipOutput* output);
float SampleClipCurve(const Clip* clip, float time, ClipMemory* memory, uint32_t index);

// Builds a key stream in memory (the asset tools and tests write clips this way).
struct StreamedKey
{
    uint32_t curve;
    float a, b, c, d;
};
}
