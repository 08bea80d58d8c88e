// Builds, rebuilds, resolves and presents a Vulkan display surface: the display's picture at the
// drawable size, the off-screen and multisampled colour targets at the render size, the depth
// and stencil image, and which of them the engine renders into. Every image is the device's; a
// window shows the display's picture through the device's swap chain. Main thread only.
//
// Rebuild order (decided by the display connection): system buffers, colour targets, depth,
// engine records. Teardown: the same order.
#pragma once

#include "Classes/Zavel/ZavelRendering.h"

#include <cstdint>
#include <vector>

class GfxDevice;
class GfxDeviceVulkan;
namespace vk { class WindowSurface; }

// The Vulkan device the shell made (the engine's current device), or null.
GfxDeviceVulkan* GetShellVulkanDevice();

// The window a player asked for Vulkan is shown in (SDL, made for Vulkan), opened in place of the
// OpenGL ES window: its SDL window, or null when Vulkan was not asked for, the machine has none
// or no window opens. It lives until CloseShellVulkanWindow, after the device.
void* OpenShellVulkanWindowIfAsked(const char* title, int width, int height);
vk::WindowSurface* GetShellVulkanWindow();
void CloseShellVulkanWindow();

// The shell's device when the player asked for Vulkan (the -device-api option): made by
// CreateShellVulkanDevice. Null, with one message saying why, when Vulkan was asked for and no
// device can be made here; null and silent when Vulkan was not asked for. Whenever it returns
// null the selection's OpenGL ES context exists, for the OpenGL ES device the shell then makes.
GfxDevice* CreateShellVulkanDeviceIfAsked(vk::WindowSurface* window);
// The OpenGL ES context the rendering API selection left for later when the player asked for
// Vulkan (ZavelAppController+Rendering.cpp): made now as the selection's context. True when the
// selection has a context.
bool MakeDeferredGlesContext();
// Tests: what CreateShellVulkanDeviceIfAsked makes its device with (null: CreateShellVulkanDevice).
typedef GfxDevice* (*ShellVulkanDeviceMaker)(vk::WindowSurface* window);
void SetShellVulkanDeviceMakerForTests(ShellVulkanDeviceMaker maker);
// Makes the Vulkan device for the shell: presenting to window when one is given (and the device
// can present to it), else rendering off screen. Null where the machine has no Vulkan device.
// The device drives its frames from the platform's calls (BeginFrameRendering at the frame's
// start, EndFrameRendering after the present).
GfxDevice* CreateShellVulkanDevice(vk::WindowSurface* window);

void CreateSystemBuffersVK(ZavelDisplaySurfaceVK* surface);
void DestroySystemBuffersVK(ZavelDisplaySurfaceVK* surface);
void CreateColorTargetsVK(ZavelDisplaySurfaceVK* surface);
void DestroyColorTargetsVK(ZavelDisplaySurfaceVK* surface);
void CreateDepthBuffersVK(ZavelDisplaySurfaceVK* surface);
void DestroyDepthBuffersVK(ZavelDisplaySurfaceVK* surface);
void CreateEngineSurfacesVK(ZavelDisplaySurfaceVK* surface);
void DestroyEngineSurfacesVK(ZavelDisplaySurfaceVK* surface);
void PreparePresentVK(ZavelDisplaySurfaceVK* surface);
void PresentVK(ZavelDisplaySurfaceVK* surface);
void StartFrameRenderingVK(ZavelDisplaySurfaceVK* surface);
void EndFrameRenderingVK(ZavelDisplaySurfaceVK* surface);

// The frame's start on the main display (before every display's StartFrameRenderingVK): its
// engine records become the device's back buffer, the device starts its frame and the screen
// takes the buffers' size.
void BeginFrameRenderingVK(ZavelDisplaySurfaceVK* surface);
// After every display presented: the frame's work is submitted (and the window's image shown).
void CommitVulkanFrame();

// The display's picture as RGBA bytes, the top row first (the drawable size).
bool ReadDisplayFrameVK(ZavelDisplaySurfaceVK* surface, std::vector<uint8_t>& rgba, int& width, int& height);
