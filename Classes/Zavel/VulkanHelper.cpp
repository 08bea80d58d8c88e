/*
 * Opens the shell's Vulkan window and device, then builds the images of a display surface and
 * moves each frame through them. The engine draws into the image chosen by CreateEngineSurfacesVK;
 * PreparePresentVK copies that image to the drawable when the two differ, and PresentVK copies the
 * drawable to the window. The surface struct carries all state between these calls, and a null
 * pointer in it means the image does not exist. The window is kept here in one static owner, apart
 * from the device that presents to it.
 */
#include "Classes/Zavel/VulkanHelper.h"

#include "Classes/ZavelAppController.h"

#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Zavel/DisplayManager.h"
#include "Classes/Zavel/GlesHelper.h"
#include "Classes/Zavel/ShellAssert.h"
#include "Platform/GLES/EAGLContext.h"
#include "Platform/Vulkan/VulkanWindow.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/GfxDevice/ExternalSurfaces.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkan.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"

#include <algorithm>
#include <memory>

GfxDeviceVulkan* GetShellVulkanDevice()
{
    // The existence test comes first because the getter is dereferenced as an object; the cast
    // then yields null when the current device is of another kind.
    return IsGfxDevice() ? dynamic_cast<GfxDeviceVulkan*>(&GetRealGfxDevice()) : nullptr;
}

namespace
{
    std::unique_ptr<vk::WindowSurface> s_Window;
}

void* OpenShellVulkanWindowIfAsked(const char* title, int width, int height)
{
    // Silent: the device's creation reports a machine without Vulkan once.
    if (GetFirstCommandLineValue("device-api") != "vulkan" || !IsGfxDeviceVulkanAvailable())
        return nullptr;
    std::unique_ptr<vk::WindowSurface> window(new vk::WindowSurface());
    if (!window->Open(title, width, height))
        return nullptr;
    // Stored only once it has opened: a failed attempt destroys its own window and leaves any
    // earlier one in place.
    s_Window = std::move(window);
    return s_Window->GetSDLWindow();
}

vk::WindowSurface* GetShellVulkanWindow() { return s_Window.get(); }

void CloseShellVulkanWindow() { s_Window.reset(); }

namespace
{
    ShellVulkanDeviceMaker s_DeviceMaker = nullptr;
}

void SetShellVulkanDeviceMakerForTests(ShellVulkanDeviceMaker maker) { s_DeviceMaker = maker; }

GfxDevice* CreateShellVulkanDeviceIfAsked(vk::WindowSurface* window)
{
    // The selection's API: a player asked for Vulkan has no OpenGL ES context yet.
    const int selected = ZavelSelectedRenderingAPI() != apiNone ? ZavelSelectedRenderingAPI() : GetSelectedGlesAPI();
    // The option's own message covers a machine without Vulkan.
    if (ApplyDeviceApiOption(selected) != apiVulkan)
    {
        // The context is made on both failing paths, here and below, because the caller falls back
        // to OpenGL ES whenever it receives null.
        MakeDeferredGlesContext();
        return nullptr;
    }
    GfxDevice* device = s_DeviceMaker != nullptr ? s_DeviceMaker(window) : CreateShellVulkanDevice(window);
    if (device == nullptr)
    {
        PrintfConsole("Vulkan: the device could not be made; rendering through OpenGL ES\n");
        MakeDeferredGlesContext();
    }
    return device;
}

GfxDevice* CreateShellVulkanDevice(vk::WindowSurface* window)
{
    if (window != nullptr)
    {
        GfxDeviceVulkan* device = new GfxDeviceVulkan();
        if (device->InitOnWindow(*window))
        {
            // Set on both the window path and the off-screen path, since the frame functions below
            // start and end the device's frames themselves.
            device->SetPlatformDrivesFrames(true);
            return device;
        }
        // The half-initialised device goes before the off-screen one is created, so the two never
        // exist together.
        delete device;
        PrintfConsole("Vulkan: the device cannot present to the window; rendering off-screen\n");
    }
    GfxDeviceVulkan* device = static_cast<GfxDeviceVulkan*>(CreateGfxDeviceVulkan());
    if (device != nullptr)
        device->SetPlatformDrivesFrames(true);
    return device;
}

namespace
{
    // Sample counts of 0 and 1 both count as single-sampled.
    bool Multisampled(const ZavelDisplaySurfaceVK* s) { return s->msaaSamples > 1; }

    // Takes the field by reference so that it is nulled along with the image, which makes a second
    // call harmless. Without a device the pointer is only dropped.
    void Destroy(ZavelDisplaySurfaceVK* s, RenderSurfaceBase*& surface)
    {
        if (surface != nullptr && s->device != nullptr)
            s->device->DestroyShellSurface(surface);
        surface = nullptr;
    }
}

void CreateSystemBuffersVK(ZavelDisplaySurfaceVK* s)
{
    // Each create function destroys its old images first, so calling it again is how a surface is
    // rebuilt after a size or format change.
    DestroySystemBuffersVK(s);
    s->colorFormat = s->srgb ? 1 : 0;
    if (s->layer)
        s->layer->opaque = true;
    if (s->device == nullptr)
        return;
    s->drawable = s->device->CreateShellColorSurface((int)s->drawableWidth, (int)s->drawableHeight, 1, s->srgb != 0);
    if (s->drawable != nullptr)
        s->device->SetRenderSurfaceName(s->drawable, "drawable");
}

void DestroySystemBuffersVK(ZavelDisplaySurfaceVK* s) { Destroy(s, s->drawable); }

void CreateColorTargetsVK(ZavelDisplaySurfaceVK* s)
{
    DestroyColorTargetsVK(s);
    if (s->device == nullptr)
        return;
    // A multisampled target resolves into its own image, which then plays the off-screen
    // target's part.
    if (Multisampled(s))
    {
        s->targetAAColorRT = s->device->CreateShellColorSurface((int)s->renderWidth, (int)s->renderHeight, s->msaaSamples, s->srgb != 0);
        if (s->targetAAColorRT != nullptr)
            s->device->SetRenderSurfaceName(s->targetAAColorRT, "targetAAColorRT");
        // targetColorRT stays null here, so at most one of the two colour targets exists.
        return;
    }
    // No video texture cache exists here: with one asked for, the target is a plain image.
    if (s->renderWidth != s->drawableWidth || s->renderHeight != s->drawableHeight || s->useTextureCache)
    {
        // For example, rendering at 960x540 for a 1920x1080 drawable makes this target. With equal
        // sizes, one sample and no texture cache there is none, and the engine draws straight into
        // the drawable.
        s->targetColorRT = s->device->CreateShellColorSurface((int)s->renderWidth, (int)s->renderHeight, 1, s->srgb != 0);
        if (s->targetColorRT != nullptr)
            s->device->SetRenderSurfaceName(s->targetColorRT, "targetColorRT");
    }
}

void DestroyColorTargetsVK(ZavelDisplaySurfaceVK* s)
{
    Destroy(s, s->targetColorRT);
    Destroy(s, s->targetAAColorRT);
    s->textureCache = s->textureCacheTexture = s->textureCachePixelBuffer = nullptr;
}

void CreateDepthBuffersVK(ZavelDisplaySurfaceVK* s)
{
    DestroyDepthBuffersVK(s);
    // Like Metal surfaces, Vulkan ones always get depth and stencil.
    if (s->device != nullptr)
        s->depthTexture = s->device->CreateShellDepthSurface((int)s->renderWidth, (int)s->renderHeight, Multisampled(s) ? s->msaaSamples : 1);
}

void DestroyDepthBuffersVK(ZavelDisplaySurfaceVK* s) { Destroy(s, s->depthTexture); }

void CreateEngineSurfacesVK(ZavelDisplaySurfaceVK* s)
{
    // The records are the images' own; nothing is wrapped.
    s->engineColorBuffer = s->targetAAColorRT ? s->targetAAColorRT : s->targetColorRT ? s->targetColorRT : s->drawable;
    s->engineDepthBuffer = s->depthTexture;
    // A non-null systemColorBuffer is what tells PreparePresentVK to copy; it stays null when the
    // engine already draws into the drawable, which would otherwise be copied onto itself.
    const bool offscreen = s->engineColorBuffer != nullptr && s->engineColorBuffer != s->drawable;
    s->systemColorBuffer = offscreen ? s->drawable : nullptr;
    s->systemDepthBuffer = nullptr;
}

void DestroyEngineSurfacesVK(ZavelDisplaySurfaceVK* s)
{
    // These fields are aliases of images owned by other fields, so they are cleared and not
    // destroyed; destroying them here would free the same image twice.
    s->engineColorBuffer = s->engineDepthBuffer = s->systemColorBuffer = s->systemDepthBuffer = nullptr;
}

void StartFrameRenderingVK(ZavelDisplaySurfaceVK* s)
{
    if (s->device == nullptr || s->drawable == nullptr)
    {
        s->hasDrawable = 0;
        return;
    }
    // A window without an image this frame shows nothing new; the frame is drawn all the same.
    const bool window = s->showsInWindow && s->device->GetWindow() != nullptr;
    // The conditional applies to the whole "or": a display not shown in a window gets 1 without
    // acquiring anything, and a window display gets 1 only if an image was acquired.
    s->hasDrawable = !window || s->device->AcquireWindowImage() ? 1 : 0;
}

void EndFrameRenderingVK(ZavelDisplaySurfaceVK* s) { s->hasDrawable = 0; }

void PreparePresentVK(ZavelDisplaySurfaceVK* s)
{
    if (s->screenshotAllowed && HasPendingScreenshot())
    {
        // The capture reads the engine's own buffers, at render size, before they are copied to
        // the drawable.
        SetPresentRenderTarget(s->engineColorBuffer, s->engineDepthBuffer);
        CapturePendingScreenshot();
    }
    if (s->systemColorBuffer != nullptr && s->device != nullptr)
        s->device->CopySurface(s->engineColorBuffer, s->systemColorBuffer);
    // As with Metal, the frame counts as resolved once it is in the display's picture.
    if (RenderPluginDelegate* d = GetAppRenderDelegate())
        if (d->RespondsTo(kOnFrameResolved))
            d->onFrameResolved();
}

void PresentVK(ZavelDisplaySurfaceVK* s)
{
    // hasDrawable comes from StartFrameRenderingVK and is cleared by EndFrameRenderingVK, so
    // presenting must happen between the two or nothing is shown.
    if (s->device == nullptr || s->drawable == nullptr || !s->hasDrawable)
        return;
    if (s->showsInWindow && s->device->GetWindow() != nullptr)
        s->device->CopySurfaceToWindow(s->drawable);
}

void BeginFrameRenderingVK(ZavelDisplaySurfaceVK* s)
{
    GfxDeviceVulkan* device = s != nullptr ? s->device : nullptr;
    if (device == nullptr || s->engineColorBuffer == nullptr)
        return;
    // The back buffer is set before the frame begins, so the frame starts on this surface's
    // current images and not on ones a rebuild has replaced.
    device->SetShellBackBuffer(s->engineColorBuffer, s->engineDepthBuffer);
    device->BeginFrameRendering();
    // The size passed on is that of the engine's colour buffer, so 960x540 in the example above,
    // not the drawable's.
    if (GetExternalSurfaceHooks().setMainScreenSize)
        GetExternalSurfaceHooks().setMainScreenSize(s->engineColorBuffer->width, s->engineColorBuffer->height);
}

void CommitVulkanFrame()
{
    if (GfxDeviceVulkan* device = GetShellVulkanDevice())
        device->EndFrameRendering();
}

bool ReadDisplayFrameVK(ZavelDisplaySurfaceVK* s, std::vector<uint8_t>& rgba, int& width, int& height)
{
    if (s == nullptr || s->device == nullptr || s->drawable == nullptr)
        return false;
    // Reads the drawable, not the engine's target: with an off-screen target, a new frame appears
    // here only after PreparePresentVK has copied it.
    return s->device->ReadSurfaceRGBA(s->drawable, rgba, width, height);
}
