// The Vulkan instance and logical device the engine renders with, over a loader opened at run
// time. Headless by default: no surface extension is needed to render off screen (Mesa's
// lavapipe renders on the CPU); a window surface is made on request (VulkanWindow.h).
//
// Internal header of the Vulkan kit and the Vulkan device: it includes vulkan.h, so engine
// headers do not include it.
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

// Vulkan structures are written {sType} and then filled field by field; the rest is zero.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdint>
#include <string>
#include <vector>

namespace vk
{
    // Every entry point the engine calls, resolved once per context (null when absent).
    struct Functions
    {
        PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#define ZAVEL_VK_GLOBAL(name) PFN_##name name = nullptr;
#define ZAVEL_VK_INSTANCE(name) PFN_##name name = nullptr;
#define ZAVEL_VK_DEVICE(name) PFN_##name name = nullptr;
#include "Platform/Vulkan/VulkanFunctions.inc"
    };

    struct ContextDesc
    {
        // Instance extensions a window surface needs (from SDL); empty when headless.
        std::vector<std::string> instanceExtensions;
        // Turns the Khronos validation layer on where it is installed (also with the
        // environment variable ZAVEL_VULKAN_VALIDATION=1). Its reports reach the log as errors.
        bool validation = false;
        // Prefer a software device (lavapipe) over a GPU: tests compare pictures across machines.
        bool preferSoftware = false;
    };

    class Context
    {
    public:
        Context() = default;
        ~Context();
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        // Opens the loader, creates the instance, picks a device with a graphics queue and the
        // features the engine needs (Vulkan 1.3 dynamic rendering and dynamic state, push
        // descriptors, GL depth range), and creates it. False with a report of the failing step.
        bool Create(const ContextDesc& desc);
        void Destroy();
        bool IsValid() const { return m_Device != VK_NULL_HANDLE; }

        const Functions& Fn() const { return m_Fn; }
        VkInstance GetInstance() const { return m_Instance; }
        VkPhysicalDevice GetPhysicalDevice() const { return m_Physical; }
        VkDevice GetDevice() const { return m_Device; }
        VkQueue GetQueue() const { return m_Queue; }
        uint32_t GetQueueFamily() const { return m_QueueFamily; }
        const VkPhysicalDeviceProperties& GetProperties() const { return m_Properties; }
        const VkPhysicalDeviceMemoryProperties& GetMemoryProperties() const { return m_Memory; }
        bool HasSwapchain() const { return m_HasSwapchain; }
        // The optional core features the device was created with.
        const VkPhysicalDeviceFeatures& GetEnabledFeatures() const { return m_Features; }
        // What the physical device offers (sparse residency among it), enabled or not.
        const VkPhysicalDeviceFeatures& GetSupportedFeatures() const { return m_SupportedFeatures; }
        bool HasDebugUtils() const { return m_HasDebugUtils; }
        bool HasValidation() const { return m_Validation; }
        // Validation messages of errors and warnings reported since the context was made.
        int GetValidationMessageCount() const;
        // A memory type index with the bits of typeBits and all of the flags; -1 when none.
        int FindMemoryType(uint32_t typeBits, VkMemoryPropertyFlags flags) const;
        // The first of the formats the device can use with the features for optimal tiling.
        VkFormat FirstSupportedFormat(const VkFormat* formats, int count, VkFormatFeatureFlags features) const;
        bool SupportsFormat(VkFormat format, VkFormatFeatureFlags features) const;

    private:
        bool CreateInstance(const ContextDesc& desc);
        bool PickDevice(const ContextDesc& desc);
        bool CreateDevice();

        Functions m_Fn;
        void* m_Library = nullptr;
        VkInstance m_Instance = VK_NULL_HANDLE;
        VkDebugUtilsMessengerEXT m_Messenger = VK_NULL_HANDLE;
        VkPhysicalDevice m_Physical = VK_NULL_HANDLE;
        VkDevice m_Device = VK_NULL_HANDLE;
        VkQueue m_Queue = VK_NULL_HANDLE;
        uint32_t m_QueueFamily = 0;
        VkPhysicalDeviceProperties m_Properties = {};
        VkPhysicalDeviceMemoryProperties m_Memory = {};
        VkPhysicalDeviceFeatures m_Features = {};
        VkPhysicalDeviceFeatures m_SupportedFeatures = {};
        bool m_HasSwapchain = false;
        bool m_HasDebugUtils = false;
        bool m_Validation = false;
        bool m_WantSwapchain = false;
    };

    // True when the loader opens and lists at least one device (cached after the first call).
    bool IsVulkanAvailable();
    // Messages the validation layer reported, over every context (tests assert none).
    int GetValidationMessageTotal();
    void ResetValidationMessageTotal();
    // "VK_ERROR_OUT_OF_HOST_MEMORY" and friends, for reports.
    const char* ResultName(VkResult result);
}
