// Creating the Vulkan device without the Vulkan headers (device selection includes this).
#pragma once

#include <cstdint>

class GfxDevice;

// The Vulkan device with an off-screen back buffer of the size, or null (with the reason printed)
// where the machine has no usable Vulkan device.
GfxDevice* CreateGfxDeviceVulkan(int backBufferWidth = 256, int backBufferHeight = 256);
// True when a Vulkan device can be made here (the loader opens and offers a usable device).
bool IsGfxDeviceVulkanAvailable();

// One frame's statistics, handed to the shell's present callback when the frame is presented.
struct ZavelFrameStats
{
    uint64_t timing[7];        // the frame-timing values (this platform keeps none: zero)
    uint64_t deviceTotals[2];  // the device statistics' first two 64-bit totals
    uint32_t timingExtra;
    int32_t batches;
    uint64_t statistic64a;
    int32_t drawCalls;
    int32_t primitives;
    int32_t vertices;
    uint64_t statistic64b;
    int32_t counters[8];       // dynamic then static batching: draw calls, objects, primitives, vertices
};
typedef void (*ZavelPresentCallback)(const ZavelFrameStats& stats, void* user);
