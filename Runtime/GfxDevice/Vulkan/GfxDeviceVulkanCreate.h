// Creating the Vulkan device without the Vulkan headers (device selection includes this).
#pragma once

class GfxDevice;

// The Vulkan device with an off-screen back buffer of the size, or null (with the reason printed)
// where the machine has no usable Vulkan device.
GfxDevice* CreateGfxDeviceVulkan(int backBufferWidth = 256, int backBufferHeight = 256);
// True when a Vulkan device can be made here (the loader opens and offers a usable device).
bool IsGfxDeviceVulkanAvailable();
