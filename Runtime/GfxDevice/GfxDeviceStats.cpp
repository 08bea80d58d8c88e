/*
 * Counts primitives for a draw and keeps a device's frame statistics. Draws and batches add to the
 * counters, BeginFrameStats and EndFrameStats bracket the timed work, and CopyCountersFrom takes a
 * snapshot into another record. Resetting the counters and accumulating the time are separate, so
 * the frame time survives ResetFrame.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <chrono>
#include <cstring>

namespace
{
    double SecondsSinceStartup()
    {
        // Set on the first call, so time counts from there; the steady clock keeps differences
        // from going negative.
        static const auto start = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

int GetPrimitiveCount(int n, int topology)
{
    if (n <= 0)
        return 0;
    // Integer division drops incomplete primitives: 7 triangle indices give 2, and 10 quad
    // vertices give 2 quads, counted as 4 triangles.
    switch (topology)
    {
    case kPrimitiveTriangles: return n / 3;
    case kPrimitiveTriangleStrip: return n - 2 > 0 ? n - 2 : 0;
    case kPrimitiveQuads: return (n / 4) * 2;
    case kPrimitiveLines: return n / 2;
    case kPrimitiveLineStrip: return n - 1;
    case kPrimitivePoints: return n;
    default: return 0;
    }
}

GfxDeviceStats::GfxDeviceStats()
{
    // A virtual call in a constructor runs this class's version, even when a derived object is
    // being built.
    SetScreenParams(64, 64, 4, 4, 4, 0);
}

void GfxDeviceStats::SetScreenParams(int width, int height, int back, int front, int depth, int samples)
{
    screenWidth = width;
    screenHeight = height;
    if (back >= 0) backBytesPerPixel = back;
    if (front >= 0) frontBytesPerPixel = front;
    if (depth >= 0) depthBytesPerPixel = depth;
    if (samples >= 0) antiAliasingSamples = samples;
    // Zero samples count as one. Back and depth are stored per sample, front once: 64 x 64 x (4 +
    // 1 x (4 + 4)) = 49152, and with 4 samples 147456.
    const long long s = antiAliasingSamples > 0 ? antiAliasingSamples : 1;
    screenMemory = (int32_t)((long long)screenWidth * screenHeight * (frontBytesPerPixel + s * (backBytesPerPixel + depthBytesPerPixel)));
}

void GfxDeviceStats::ResetFrame()
{
    counters = GfxDeviceCounters();
    memset(counters64, 0, sizeof(counters64));
}

void GfxDeviceStats::BeginFrameStats()
{
    timingActive = true;
    frameStartTime = SecondsSinceStartup();
}

void GfxDeviceStats::EndFrameStats()
{
    timingActive = false;
    // Adds to the stored time, so intervals of 2 ms and 3 ms give 5 ms. Call BeginFrameStats
    // first, since the start time is used unchecked.
    frameTime = (float)((double)frameTime + (SecondsSinceStartup() - frameStartTime));
}

void GfxDeviceStats::CopyCountersFrom(const GfxDeviceStats& o)
{
    // Screen parameters and a running timing interval of this record stay untouched.
    counters = o.counters;
    memcpy(counters64, o.counters64, sizeof(counters64));
    frameTime = o.frameTime;
    renderThreadValue = o.renderThreadValue;
}

void GfxDeviceStats::AddDrawCall(int primitives, int vertices)
{
    counters.drawCalls += 1;
    counters.primitives += primitives;
    counters.primitivesSecond += primitives;
    counters.vertices += vertices;
}

void GfxDeviceStats::AddDynamicBatch(int primitives, int vertices, int objects)
{
    // Batch counters are kept apart from drawCalls and primitives, which only AddDrawCall raises
    // here.
    counters.dynamicBatchedDrawCalls += 1;
    counters.dynamicBatchedObjects += objects;
    counters.dynamicBatchedPrimitives += primitives;
    counters.dynamicBatchedVertices += vertices;
}

void GfxDeviceStats::AddStaticBatch(int primitives, int vertices, int objects)
{
    counters.staticBatchedDrawCalls += 1;
    counters.staticBatchedObjects += objects;
    counters.staticBatchedPrimitives += primitives;
    counters.staticBatchedVertices += vertices;
}
