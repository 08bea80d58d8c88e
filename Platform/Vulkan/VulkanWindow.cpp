/*
 * Opens an SDL window, ties it to a Vulkan context as a surface with a swap chain, and hands out
 * one swap chain image at a time to be filled by copies. The calls go in order: Open, Attach, then
 * Acquire and Present for every frame, Detach while the context still exists, and Close. m_Image
 * links the frame calls: it holds the acquired image's index, or -1 when none is held.
 * CreateSwapchain serves both the first build and later rebuilds, which Acquire and Present
 * trigger when the size changes or the driver reports the chain stale.
 */
#include "Platform/Vulkan/VulkanWindow.h"

#include "Runtime/Core/Log/LogReport.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>

namespace vk
{
    WindowSurface::~WindowSurface() { Close(); }

    bool WindowSurface::Open(const char* title, int width, int height, bool visible)
    {
        // A second Open starts from nothing, so the earlier window and its SDL video reference are
        // given back first.
        Close();
        if (width <= 0 || height <= 0)
            return false;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            PrintfConsole("Vulkan: no window system (%s); rendering off-screen\n", SDL_GetError());
            return false;
        }
        // Set before the window is made, so that Close() on the failure paths below also gives
        // back the video subsystem.
        m_VideoInitialized = true;
        const Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
        SDL_Window* window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
        if (!window)
        {
            PrintfConsole("Vulkan: no Vulkan window (%s); rendering off-screen\n", SDL_GetError());
            Close();
            return false;
        }
        m_Window = window;
        // The first call only asks for the number of names; the second fills an array of that
        // size.
        unsigned count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr))
        {
            PrintfConsole("Vulkan: the window names no instance extensions (%s); rendering off-screen\n", SDL_GetError());
            Close();
            return false;
        }
        std::vector<const char*> names(count);
        SDL_Vulkan_GetInstanceExtensions(window, &count, names.data());
        // Copied into strings, so the list does not depend on the pointers SDL handed out.
        m_InstanceExtensions.assign(names.begin(), names.begin() + count);
        return true;
    }

    bool WindowSurface::Attach(Context& context)
    {
        Detach();
        if (!m_Window || !context.IsValid() || !context.HasSwapchain())
            return false;
        // Detach() does nothing without a context, so this must be set before any step that relies
        // on Detach() to clean up.
        m_Context = &context;
        if (!SDL_Vulkan_CreateSurface(static_cast<SDL_Window*>(m_Window), context.GetInstance(), &m_Surface))
        {
            PrintfConsole("Vulkan: no surface for the window (%s)\n", SDL_GetError());
            m_Surface = VK_NULL_HANDLE;
            m_Context = nullptr;
            return false;
        }
        const Functions& f = context.Fn();
        // Whether a queue family can present depends on the surface, so it can only be asked once
        // the surface exists.
        VkBool32 supported = VK_FALSE;
        f.vkGetPhysicalDeviceSurfaceSupportKHR(context.GetPhysicalDevice(), context.GetQueueFamily(), m_Surface, &supported);
        if (!supported)
        {
            PrintfConsole("Vulkan: the device's queue cannot present to the window\n");
            Detach();
            return false;
        }
        VkSemaphoreCreateInfo si = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        for (VkSemaphore& s : m_Acquired)
            f.vkCreateSemaphore(context.GetDevice(), &si, nullptr, &s);
        if (!CreateSwapchain())
        {
            Detach();
            return false;
        }
        return true;
    }

    // Returning early, before vkCreateSwapchainKHR, leaves any existing swap chain in place. Once
    // that call has run, the old chain is gone whether or not a new one was made.
    bool WindowSurface::CreateSwapchain()
    {
        const Functions& f = m_Context->Fn();
        VkPhysicalDevice physical = m_Context->GetPhysicalDevice();
        VkSurfaceCapabilitiesKHR caps;
        if (f.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, m_Surface, &caps) != VK_SUCCESS)
            return false;
        int w = 0, h = 0;
        GetDrawableSize(w, h);
        VkExtent2D extent = caps.currentExtent;
        // A width of UINT32_MAX means the surface takes its size from the swap chain, so the
        // window's drawable size is used, at least 1 by 1.
        if (extent.width == UINT32_MAX)
            extent = {(uint32_t)std::max(w, 1), (uint32_t)std::max(h, 1)};
        // std::clamp needs its upper bound to be no lower than its lower one, hence the inner max.
        // A width of 5000 with limits 1 to 4096 becomes 4096; limits of 0 to 0 give 0, which is
        // caught below.
        extent.width = std::clamp(extent.width, caps.minImageExtent.width, std::max(caps.minImageExtent.width, caps.maxImageExtent.width));
        extent.height = std::clamp(extent.height, caps.minImageExtent.height, std::max(caps.minImageExtent.height, caps.maxImageExtent.height));
        if (extent.width == 0 || extent.height == 0)
            return false; // minimised: nothing to present until the window comes back
        if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT))
        {
            // m_Reported is shared with the creation failure below, so retries on later frames do
            // not repeat the message.
            if (!m_Reported)
                PrintfConsole("Vulkan: the window's images cannot be copied into\n");
            m_Reported = true;
            return false;
        }
        uint32_t formatCount = 0;
        f.vkGetPhysicalDeviceSurfaceFormatsKHR(physical, m_Surface, &formatCount, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(formatCount);
        f.vkGetPhysicalDeviceSurfaceFormatsKHR(physical, m_Surface, &formatCount, formats.data());
        if (formats.empty())
            return false;
        // Plain 8-bit formats: the engine writes the values a GL window would show.
        VkSurfaceFormatKHR chosen = formats[0];
        // The first match in the surface's own order wins; without one, the first format offered
        // stays chosen.
        for (const VkSurfaceFormatKHR& sf : formats)
            if (sf.format == VK_FORMAT_B8G8R8A8_UNORM || sf.format == VK_FORMAT_R8G8B8A8_UNORM)
            {
                chosen = sf;
                break;
            }
        VkSwapchainCreateInfoKHR ci = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
        ci.surface = m_Surface;
        // A maximum of 0 means the surface sets no upper limit. Limits of 2 to 8 ask for 3 images,
        // 2 to 2 for 2, and a minimum of 1 with no limit for 2.
        ci.minImageCount = std::max(caps.minImageCount, 2u);
        if (caps.maxImageCount != 0)
            ci.minImageCount = std::min(std::max(ci.minImageCount, 3u), caps.maxImageCount);
        ci.imageFormat = chosen.format;
        ci.imageColorSpace = chosen.colorSpace;
        ci.imageExtent = extent;
        ci.imageArrayLayers = 1;
        ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        ci.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR : caps.currentTransform;
        // Without opaque support, x & -x keeps the lowest offered bit, because exactly one mode
        // must be named: 10 (8 and 2) gives 2.
        ci.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                                                                             : (VkCompositeAlphaFlagBitsKHR)(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
        ci.presentMode = VK_PRESENT_MODE_FIFO_KHR; // always offered; paced by the display
        ci.clipped = VK_TRUE;
        ci.oldSwapchain = m_Swapchain;
        VkSwapchainKHR swapchain = VK_NULL_HANDLE;
        const VkResult r = f.vkCreateSwapchainKHR(m_Context->GetDevice(), &ci, nullptr, &swapchain);
        // Passing oldSwapchain retires the old chain even if creation fails, so it is destroyed in
        // both cases. The new handle stays in a local until then, as this call clears m_Swapchain.
        DestroySwapchain();
        if (r != VK_SUCCESS)
        {
            if (!m_Reported)
                PrintfConsole("Vulkan: no swap chain for the window (%s)\n", ResultName(r));
            m_Reported = true;
            return false;
        }
        m_Swapchain = swapchain;
        m_Format = chosen.format;
        m_Extent = extent;
        uint32_t count = 0;
        // The driver may create more images than were asked for, so the real count is read back.
        f.vkGetSwapchainImagesKHR(m_Context->GetDevice(), m_Swapchain, &count, nullptr);
        m_Images.resize(count);
        f.vkGetSwapchainImagesKHR(m_Context->GetDevice(), m_Swapchain, &count, m_Images.data());
        VkSemaphoreCreateInfo si = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        // Indexed by image: once an image is acquired again, its earlier present has finished
        // waiting on this semaphore, which can then be signalled anew.
        m_Rendered.assign(count, VK_NULL_HANDLE);
        for (VkSemaphore& s : m_Rendered)
            f.vkCreateSemaphore(m_Context->GetDevice(), &si, nullptr, &s);
        return true;
    }

    void WindowSurface::DestroySwapchain()
    {
        if (!m_Context)
            return;
        const Functions& f = m_Context->Fn();
        // Semaphores and images may still be used by a submission or a present.
        if (m_Swapchain || !m_Rendered.empty())
            f.vkDeviceWaitIdle(m_Context->GetDevice());
        for (VkSemaphore s : m_Rendered)
            f.vkDestroySemaphore(m_Context->GetDevice(), s, nullptr);
        m_Rendered.clear();
        // The images belong to the swap chain and go with it; only the handles are dropped here.
        m_Images.clear();
        if (m_Swapchain)
            f.vkDestroySwapchainKHR(m_Context->GetDevice(), m_Swapchain, nullptr);
        m_Swapchain = VK_NULL_HANDLE;
        m_Image = -1;
    }

    void WindowSurface::Detach()
    {
        if (!m_Context)
            return;
        // Vulkan requires the swap chain to go before its surface. The device wait inside also
        // ends any use of the acquire semaphores destroyed next.
        DestroySwapchain();
        const Functions& f = m_Context->Fn();
        for (VkSemaphore& s : m_Acquired)
        {
            if (s)
                f.vkDestroySemaphore(m_Context->GetDevice(), s, nullptr);
            s = VK_NULL_HANDLE;
        }
        if (m_Surface)
            f.vkDestroySurfaceKHR(m_Context->GetInstance(), m_Surface, nullptr);
        m_Surface = VK_NULL_HANDLE;
        m_Context = nullptr;
    }

    void WindowSurface::Close()
    {
        // The surface was made from the window, so it must be destroyed before the window is.
        Detach();
        if (m_Window)
            SDL_DestroyWindow(static_cast<SDL_Window*>(m_Window));
        m_Window = nullptr;
        m_InstanceExtensions.clear();
        if (m_VideoInitialized)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_VideoInitialized = false;
    }

    void WindowSurface::GetDrawableSize(int& width, int& height) const
    {
        width = height = 0;
        if (m_Window)
            SDL_Vulkan_GetDrawableSize(static_cast<SDL_Window*>(m_Window), &width, &height);
    }

    bool WindowSurface::Acquire()
    {
        // An image still held is kept, so repeated calls before Present do not take a second one.
        if (m_Image >= 0)
            return true;
        if (!m_Context || !m_Surface)
            return false;
        int w = 0, h = 0;
        GetDrawableSize(w, h);
        // Drivers need not report a resize, so the sizes are compared here. A zero size, as when
        // minimised, does not trigger a rebuild.
        if (m_Swapchain && ((uint32_t)w != m_Extent.width || (uint32_t)h != m_Extent.height) && w > 0 && h > 0)
            CreateSwapchain();
        if (!m_Swapchain && !CreateSwapchain())
            return false;
        const Functions& f = m_Context->Fn();
        // The second attempt is for a chain rebuilt after the first found it out of date.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            // Advancing before the call keeps GetAcquireSemaphore() naming the semaphore of the
            // current image until the next acquire. The index wraps from 7 to 0.
            m_AcquireIndex = (m_AcquireIndex + 1) % kAcquireSemaphores;
            uint32_t index = 0;
            const VkResult r = f.vkAcquireNextImageKHR(m_Context->GetDevice(), m_Swapchain, UINT64_MAX, m_Acquired[m_AcquireIndex],
                                                       VK_NULL_HANDLE, &index);
            // A suboptimal result still delivers an image and signals the semaphore, so the image
            // is used.
            if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR)
            {
                m_Image = (int)index;
                return true;
            }
            if (r != VK_ERROR_OUT_OF_DATE_KHR || !CreateSwapchain())
                return false;
        }
        return false;
    }

    bool WindowSurface::Present()
    {
        if (m_Image < 0)
            return false;
        VkPresentInfoKHR pi = {VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        VkSemaphore wait = m_Rendered[(size_t)m_Image];
        const uint32_t index = (uint32_t)m_Image;
        pi.waitSemaphoreCount = 1;
        pi.pWaitSemaphores = &wait;
        pi.swapchainCount = 1;
        pi.pSwapchains = &m_Swapchain;
        pi.pImageIndices = &index;
        // Cleared before presenting, so the image no longer counts as held whatever the result.
        // The local copies above keep its index and semaphore for the call.
        m_Image = -1;
        const VkResult r = m_Context->Fn().vkQueuePresentKHR(m_Context->GetQueue(), &pi);
        // Both results count as a presented frame even if the rebuild fails, because Acquire tries
        // again.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
            CreateSwapchain(); // the next frame draws into images of the new size
        else if (r != VK_SUCCESS)
            return false;
        m_PresentCount += 1;
        return true;
    }
}
