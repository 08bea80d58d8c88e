// A desktop window (SDL2) presented through a Vulkan swap chain. The window is opened before the
// context (it names the instance extensions the context needs), attached to the context once it
// exists (surface and swap chain) and detached before the context goes. The swap chain is made
// again when the window's size changes or the system reports it out of date.
//
// Internal header of the Vulkan kit (it includes vulkan.h through VulkanContext.h). One thread
// owns a window: the one that made it.
#pragma once

#include "Platform/Vulkan/VulkanContext.h"

#include <string>
#include <vector>

namespace vk
{
    class WindowSurface
    {
    public:
        WindowSurface() = default;
        ~WindowSurface();
        WindowSurface(const WindowSurface&) = delete;
        WindowSurface& operator=(const WindowSurface&) = delete;

        // Opens a window of the size (points) that Vulkan can present to. False (with the reason
        // printed) where no window system answers or SDL has no Vulkan support.
        bool Open(const char* title, int width, int height, bool visible = true);
        // The instance extensions the window's surface needs.
        const std::vector<std::string>& GetInstanceExtensions() const { return m_InstanceExtensions; }
        // Makes the surface and the swap chain on the context. False when the context's device
        // cannot present to this window.
        bool Attach(Context& context);
        // Destroys the swap chain and the surface (before the context goes); the window stays.
        void Detach();
        void Close();

        void* GetSDLWindow() const { return m_Window; }
        bool IsAttached() const { return m_Swapchain != VK_NULL_HANDLE; }
        // The window's size in pixels now.
        void GetDrawableSize(int& width, int& height) const;
        VkFormat GetFormat() const { return m_Format; }

        // Takes the next image to draw into: false when there is none this frame (minimised, or
        // the swap chain could not be made again). Its semaphore is signalled when it is free.
        bool Acquire();
        bool HasImage() const { return m_Image >= 0; }
        VkImage GetImage() const { return m_Image >= 0 ? m_Images[(size_t)m_Image] : VK_NULL_HANDLE; }
        int GetImageWidth() const { return (int)m_Extent.width; }
        int GetImageHeight() const { return (int)m_Extent.height; }
        VkSemaphore GetAcquireSemaphore() const { return m_Acquired[m_AcquireIndex]; }
        // Signalled by the submission that drew the image; presenting waits for it.
        VkSemaphore GetRenderSemaphore() const { return m_Image >= 0 ? m_Rendered[(size_t)m_Image] : VK_NULL_HANDLE; }
        // Presents the acquired image (after the submission that signals its render semaphore).
        bool Present();
        int GetPresentCount() const { return m_PresentCount; }

    private:
        bool CreateSwapchain();
        void DestroySwapchain();

        static const int kAcquireSemaphores = 8;
        void* m_Window = nullptr; // SDL_Window
        bool m_VideoInitialized = false;
        std::vector<std::string> m_InstanceExtensions;
        Context* m_Context = nullptr;
        VkSurfaceKHR m_Surface = VK_NULL_HANDLE;
        VkSwapchainKHR m_Swapchain = VK_NULL_HANDLE;
        VkFormat m_Format = VK_FORMAT_UNDEFINED;
        VkExtent2D m_Extent = {0, 0};
        std::vector<VkImage> m_Images;
        std::vector<VkSemaphore> m_Rendered; // per image
        VkSemaphore m_Acquired[kAcquireSemaphores] = {};
        int m_AcquireIndex = 0;
        int m_Image = -1;
        int m_PresentCount = 0;
        bool m_Reported = false;
    };
}
