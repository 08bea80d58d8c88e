// Per-frame counters of a device: draws, batches, primitives, vertices, pass and target changes,
// and the frame's rendering time. One current record and one saved copy live in each device.
#pragma once

#include <cstdint>

struct GfxDeviceCounters
{
    int32_t renderTargetChanges = 0;
    int32_t vertexUploads = 0, vertexUploadBytes = 0;
    int32_t indexUploads = 0, indexUploadBytes = 0;
    int32_t batches = 0;
    int32_t drawCalls = 0;
    int32_t primitives = 0;
    int32_t primitivesSecond = 0;
    int32_t vertices = 0;
    int32_t dynamicBatchedDrawCalls = 0, dynamicBatchedObjects = 0, dynamicBatchedPrimitives = 0, dynamicBatchedVertices = 0;
    int32_t staticBatchedDrawCalls = 0, staticBatchedObjects = 0, staticBatchedPrimitives = 0, staticBatchedVertices = 0;
    int32_t passChanges = 0;
    int32_t shadowCasters = 0; // caster draws into shadow maps (each face and cascade counts)
    uint64_t total64 = 0;
    uint64_t dynamicBatchingTicks = 0;
    uint64_t extra64a = 0;
    int32_t extra32 = 0;
    uint64_t extra64b = 0, extra64c = 0;
};

class GfxDeviceStats
{
public:
    GfxDeviceStats();
    virtual ~GfxDeviceStats() = default;

    // Screen size and bytes per pixel; negative byte sizes or samples keep the stored ones.
    virtual void SetScreenParams(int width, int height, int backBytesPerPixel, int frontBytesPerPixel,
                                 int depthBytesPerPixel, int samples);
    virtual void Unused() {}

    void ResetFrame();               // zeroes the counters, not the frame time
    void BeginFrameStats();
    void EndFrameStats();
    void CopyCountersFrom(const GfxDeviceStats& other); // counters, frame time, render-thread value

    void AddDrawCall(int primitives, int vertices);
    void AddDynamicBatch(int primitives, int vertices, int objects);
    void AddStaticBatch(int primitives, int vertices, int objects);

    GfxDeviceCounters counters;
    int32_t screenWidth = 64, screenHeight = 64;
    int32_t frontBytesPerPixel = 4, backBytesPerPixel = 4, depthBytesPerPixel = 4;
    int32_t antiAliasingSamples = 0;
    int32_t screenMemory = 49152;
    uint64_t counters64[8] = {};
    double frameStartTime = 0.0;
    float frameTime = 0.0f;
    float renderThreadValue = 0.0f;
    bool timingActive = false;
};
