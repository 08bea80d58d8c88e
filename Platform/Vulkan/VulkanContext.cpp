/*
 * Brings up a Vulkan 1.3 device through function pointers looked up at run time, and takes it down
 * again. Create goes through fixed stages: loader, global functions, instance, physical device,
 * logical device. Each stage fills the part of m_Fn or the members that the next one reads, and a
 * failing stage ends in Destroy, so a context is either complete or empty. Validation messages
 * arrive through a callback that adds to a process-wide total and to a counter held for the
 * context in a locked list. IsVulkanAvailable runs the same path once on a temporary context.
 */
#include "Platform/Vulkan/VulkanContext.h"

#include "Runtime/Core/Log/LogReport.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>

namespace vk
{
namespace
{
    // The availability probe keeps its reasons to itself: the caller says once what it does instead.
    thread_local bool t_Quiet = false;
    // Formats into a fixed buffer, so text beyond 511 characters is cut; the list of refused
    // devices can get that long. The attribute lets the compiler check the arguments against the
    // format.
    __attribute__((format(printf, 1, 2))) void Report(const char* format, ...)
    {
        if (t_Quiet)
            return;
        char line[512];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        // The finished line goes through "%s" because a device name inside it may hold a percent
        // sign.
        PrintfConsole("%s", line);
    }

    std::atomic<int> s_ValidationMessages{0};

    // Vulkan may call this on whichever thread made the reported call, hence the atomic counters.
    // user is the context's own counter, set up in CreateInstance.
    VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                                                       const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
    {
        if (!(severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)))
            return VK_FALSE;
        s_ValidationMessages.fetch_add(1);
        if (user)
            static_cast<std::atomic<int>*>(user)->fetch_add(1);
        ErrorStringMsg("Vulkan validation: %s", data && data->pMessage ? data->pMessage : "(no message)");
        // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would make it
        // fail.
        return VK_FALSE;
    }

    bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name)
    {
        for (const VkExtensionProperties& e : list)
            if (strcmp(e.extensionName, name) == 0)
                return true;
        return false;
    }

    // Tries the versioned name first, since the plain one is often installed with development
    // packages only. RTLD_LOCAL keeps the loader's symbols out of the global scope, so they are
    // reached through dlsym alone.
    void* OpenLoader()
    {
        for (const char* name : {"libvulkan.so.1", "libvulkan.so"})
            if (void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))
                return lib;
        return nullptr;
    }

    // The drivers and layers the loader opens for an instance are closed with the last one, and
    // what they keep for themselves then looks leaked to the leak checker, with no module left to
    // name. They stay loaded for the process instead, as the OpenGL ES libraries do.
    int PinDriverLibrary(struct dl_phdr_info* info, size_t, void*)
    {
        const char* name = info->dlpi_name;
        // RTLD_NOLOAD opens nothing new: it finds the module already in memory, and RTLD_NODELETE
        // then marks that one as permanent.
        if (name != nullptr && (strstr(name, "libvulkan_") != nullptr || strstr(name, "libVkLayer") != nullptr))
            dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // A value other than zero would stop dl_iterate_phdr before it has seen the remaining
        // modules.
        return 0;
    }

    // Per context, so that the count a context reports is its own.
    std::mutex s_CounterLock;
    // The counters are separate heap objects, so the address handed to the messenger stays valid
    // when this vector grows or another context's entry is erased. Destroy deletes them.
    std::vector<std::pair<const Context*, std::atomic<int>*>> s_Counters;
    std::atomic<int>* CounterOf(const Context* c)
    {
        std::lock_guard<std::mutex> lock(s_CounterLock);
        for (auto& p : s_Counters)
            if (p.first == c)
                return p.second;
        return nullptr;
    }
}

int GetValidationMessageTotal() { return s_ValidationMessages.load(); }
void ResetValidationMessageTotal() { s_ValidationMessages.store(0); }

// Returns string literals, so the caller frees nothing. A code without a case, such as
// VK_ERROR_FRAGMENTED_POOL, comes back as "VK_ERROR_UNKNOWN".
const char* ResultName(VkResult r)
{
    switch (r)
    {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    default: return "VK_ERROR_UNKNOWN";
    }
}

Context::~Context() { Destroy(); }

// Undoes Create in reverse order and copes with a context that is only partly built, because each
// handle is tested first and nulled afterwards. A second call therefore does nothing more, which
// the destructor and the failure paths of Create rely on.
void Context::Destroy()
{
    if (m_Device != VK_NULL_HANDLE)
    {
        // A device may not be destroyed while its queue still has work running.
        m_Fn.vkDeviceWaitIdle(m_Device);
        m_Fn.vkDestroyDevice(m_Device, nullptr);
        m_Device = VK_NULL_HANDLE;
    }
    // The messenger is a child of the instance and has to go before it. The pointer is null when
    // the extension was not enabled.
    if (m_Messenger != VK_NULL_HANDLE && m_Fn.vkDestroyDebugUtilsMessengerEXT)
        m_Fn.vkDestroyDebugUtilsMessengerEXT(m_Instance, m_Messenger, nullptr);
    m_Messenger = VK_NULL_HANDLE;
    if (m_Instance != VK_NULL_HANDLE)
        m_Fn.vkDestroyInstance(m_Instance, nullptr);
    m_Instance = VK_NULL_HANDLE;
    {
        // Comes after the messenger is gone, since the callback writes through this pointer until
        // then.
        std::lock_guard<std::mutex> lock(s_CounterLock);
        for (size_t i = 0; i < s_Counters.size(); ++i)
            if (s_Counters[i].first == this)
            {
                delete s_Counters[i].second;
                s_Counters.erase(s_Counters.begin() + (long)i);
                break;
            }
    }
    // The pointers in m_Fn lead into this library, so it is closed after the last Vulkan call and
    // the table is cleared with it.
    if (m_Library)
        dlclose(m_Library);
    m_Library = nullptr;
    m_Fn = Functions();
}

// Gives 0 when the context has no counter: before Create, after Destroy, or where the debug utils
// extension is not offered.
int Context::GetValidationMessageCount() const
{
    std::atomic<int>* c = CounterOf(this);
    return c ? c->load() : 0;
}

bool Context::Create(const ContextDesc& desc)
{
    // Calling Create on a live context replaces it; handles obtained from the earlier one are
    // invalid from here on.
    Destroy();
    m_Library = OpenLoader();
    if (!m_Library)
    {
        Report("Vulkan: the loader (libvulkan.so.1) is not installed\n");
        return false;
    }
    m_Fn.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(m_Library, "vkGetInstanceProcAddr"));
    if (!m_Fn.vkGetInstanceProcAddr)
    {
        Report("Vulkan: the loader has no vkGetInstanceProcAddr\n");
        Destroy();
        return false;
    }
// With no instance yet, a null instance is passed, which Vulkan allows for the global functions
// alone. CreateInstance needs these pointers.
#define ZAVEL_VK_GLOBAL(name) m_Fn.name = reinterpret_cast<PFN_##name>(m_Fn.vkGetInstanceProcAddr(VK_NULL_HANDLE, #name));
#include "Platform/Vulkan/VulkanFunctions.inc"
    // The order matters: PickDevice needs the instance functions, and CreateDevice needs the
    // chosen device and queue family. The first failure skips the rest.
    if (!CreateInstance(desc) || !PickDevice(desc) || !CreateDevice())
    {
        Destroy();
        return false;
    }
    return true;
}

bool Context::CreateInstance(const ContextDesc& desc)
{
    uint32_t version = VK_API_VERSION_1_0;
    // A Vulkan 1.0 loader lacks this function, so version stays at 1.0 and is refused below.
    if (m_Fn.vkEnumerateInstanceVersion)
        m_Fn.vkEnumerateInstanceVersion(&version);
    // Versions are packed with the major number in the highest bits, so a plain comparison works:
    // 1.2.200 is 4202696, below 1.3.0 at 4206592.
    if (version < VK_API_VERSION_1_3)
    {
        Report("Vulkan: the loader offers version %u.%u, 1.3 is needed\n", VK_API_VERSION_MAJOR(version), VK_API_VERSION_MINOR(version));
        return false;
    }
    uint32_t count = 0;
    // The first call asks for the count and the second fills the array; the other lists in this
    // code are read the same way.
    m_Fn.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    m_Fn.vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
    std::vector<const char*> extensions;
    for (const std::string& e : desc.instanceExtensions)
    {
        if (!HasExtension(available, e.c_str()))
        {
            Report("Vulkan: instance extension %s is missing\n", e.c_str());
            return false;
        }
        // Stores a pointer into the string held by desc, which outlives the vkCreateInstance call
        // below.
        extensions.push_back(e.c_str());
    }
    // Asking for surface extensions is what marks a context as one that presents to a window;
    // PickDevice then insists on swapchain support.
    m_WantSwapchain = !desc.instanceExtensions.empty();
    const char* env = getenv("ZAVEL_VULKAN_VALIDATION");
    const bool wantValidation = desc.validation || (env && strcmp(env, "1") == 0);
    std::vector<const char*> layers;
    if (wantValidation)
    {
        m_Fn.vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> list(count);
        m_Fn.vkEnumerateInstanceLayerProperties(&count, list.data());
        for (const VkLayerProperties& l : list)
            if (strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0)
                layers.push_back("VK_LAYER_KHRONOS_validation");
    }
    // Enabled wherever it is offered, even without the validation layer, so general messages can
    // be reported too.
    m_HasDebugUtils = HasExtension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (m_HasDebugUtils)
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // Tells whether the layer was found, not whether it was asked for; a missing layer does not
    // make Create fail.
    m_Validation = !layers.empty();

    VkApplicationInfo app = {VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Zavel";
    app.pEngineName = "Zavel";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = (uint32_t)extensions.size();
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = (uint32_t)layers.size();
    info.ppEnabledLayerNames = layers.data();
    const VkResult r = m_Fn.vkCreateInstance(&info, nullptr, &m_Instance);
    if (r != VK_SUCCESS)
    {
        Report("Vulkan: vkCreateInstance failed (%s)\n", ResultName(r));
        m_Instance = VK_NULL_HANDLE;
        return false;
    }
    // Has to follow vkCreateInstance, as the loader has opened the drivers and layers by then.
    dl_iterate_phdr(&PinDriverLibrary, nullptr);
#define ZAVEL_VK_INSTANCE(name) m_Fn.name = reinterpret_cast<PFN_##name>(m_Fn.vkGetInstanceProcAddr(m_Instance, #name));
#include "Platform/Vulkan/VulkanFunctions.inc"
    if (m_HasDebugUtils && m_Fn.vkCreateDebugUtilsMessengerEXT)
    {
        // Registered before the messenger exists, so the first message already has a counter to go
        // to. If the messenger cannot be made, the context goes on without it and the count stays
        // 0.
        auto* counter = new std::atomic<int>(0);
        {
            std::lock_guard<std::mutex> lock(s_CounterLock);
            s_Counters.emplace_back(this, counter);
        }
        VkDebugUtilsMessengerCreateInfoEXT m = {VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
        m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
        m.pfnUserCallback = &OnValidationMessage;
        m.pUserData = counter;
        if (m_Fn.vkCreateDebugUtilsMessengerEXT(m_Instance, &m, nullptr, &m_Messenger) != VK_SUCCESS)
            m_Messenger = VK_NULL_HANDLE;
    }
    return true;
}

// Drops devices that lack a requirement, noting a reason for each, and keeps the highest score
// among the rest. The reasons are printed only when no device is left.
bool Context::PickDevice(const ContextDesc& desc)
{
    uint32_t count = 0;
    m_Fn.vkEnumeratePhysicalDevices(m_Instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    m_Fn.vkEnumeratePhysicalDevices(m_Instance, &count, devices.data());
    int best = -1, bestScore = -1;
    std::string refused;
    for (uint32_t i = 0; i < count; ++i)
    {
        VkPhysicalDeviceProperties p;
        m_Fn.vkGetPhysicalDeviceProperties(devices[i], &p);
        // Checked first because the Vulkan 1.3 feature structure queried below is meant for
        // devices of that version.
        if (p.apiVersion < VK_API_VERSION_1_3)
        {
            refused += std::string(" ") + p.deviceName + " (Vulkan 1.2 or older);";
            continue;
        }
        uint32_t n = 0;
        m_Fn.vkEnumerateDeviceExtensionProperties(devices[i], nullptr, &n, nullptr);
        std::vector<VkExtensionProperties> ext(n);
        m_Fn.vkEnumerateDeviceExtensionProperties(devices[i], nullptr, &n, ext.data());
        const char* missing = nullptr;
        for (const char* need : {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME, VK_EXT_DEPTH_CLIP_CONTROL_EXTENSION_NAME})
            if (!HasExtension(ext, need))
                missing = need;
        if (m_WantSwapchain && !HasExtension(ext, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
            missing = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        // The structures start zeroed and are chained f, v13, clip, so one call fills all three. A
        // feature the driver does not report stays false.
        VkPhysicalDeviceDepthClipControlFeaturesEXT clip = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT};
        VkPhysicalDeviceVulkan13Features v13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        v13.pNext = &clip;
        VkPhysicalDeviceFeatures2 f = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
        f.pNext = &v13;
        m_Fn.vkGetPhysicalDeviceFeatures2(devices[i], &f);
        // A missing extension found above keeps its place as the reason; features are looked at
        // only when the extensions are complete.
        if (!missing && (!v13.dynamicRendering || !clip.depthClipControl))
            missing = !v13.dynamicRendering ? "dynamicRendering" : "depthClipControl";
        uint32_t families = 0;
        m_Fn.vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &families, nullptr);
        std::vector<VkQueueFamilyProperties> fp(families);
        m_Fn.vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &families, fp.data());
        int family = -1;
        for (uint32_t q = 0; q < families; ++q)
            if ((fp[q].queueFlags & VK_QUEUE_GRAPHICS_BIT) && family < 0)
                family = (int)q;
        if (missing || family < 0)
        {
            refused += std::string(" ") + p.deviceName + " (" + (missing ? missing : "no graphics queue") + ");";
            continue;
        }
        const bool software = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
        // Discrete scores 4, integrated 3, other kinds such as virtual GPUs 2, and a CPU device 1.
        // With preferSoftware the CPU device gets 10 and beats a discrete card.
        int score = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 4 : p.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 3 : software ? 1 : 2;
        if (desc.preferSoftware && software)
            score = 10;
        // The strict comparison keeps the first of equal devices. Queue family and swapchain
        // support are stored along with the winner, so they always belong to the device chosen.
        if (score > bestScore)
        {
            best = (int)i;
            bestScore = score;
            m_QueueFamily = (uint32_t)family;
            m_HasSwapchain = HasExtension(ext, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        }
    }
    if (best < 0)
    {
        Report("Vulkan: no usable device (%u found):%s\n", count, refused.c_str());
        return false;
    }
    m_Physical = devices[(size_t)best];
    m_Fn.vkGetPhysicalDeviceProperties(m_Physical, &m_Properties);
    m_Fn.vkGetPhysicalDeviceMemoryProperties(m_Physical, &m_Memory);
    return true;
}

// Relies on PickDevice having checked the required extensions and features, which are switched on
// here without another test.
bool Context::CreateDevice()
{
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = m_QueueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    std::vector<const char*> extensions = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME, VK_EXT_DEPTH_CLIP_CONTROL_EXTENSION_NAME};
    // After this m_HasSwapchain means enabled on the device, not merely offered by it.
    if (m_HasSwapchain && m_WantSwapchain)
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    else
        m_HasSwapchain = false;
    VkPhysicalDeviceFeatures2 supported = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    m_Fn.vkGetPhysicalDeviceFeatures2(m_Physical, &supported);
    m_SupportedFeatures = supported.features;
    VkPhysicalDeviceDepthClipControlFeaturesEXT clip = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_CONTROL_FEATURES_EXT};
    clip.depthClipControl = VK_TRUE;
    VkPhysicalDeviceVulkan13Features v13 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    v13.dynamicRendering = VK_TRUE;
    v13.pNext = &clip;
    VkPhysicalDeviceFeatures2 features = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &v13;
    // Only what the device offers: wireframe, anisotropy and BC textures are optional.
    features.features.fillModeNonSolid = supported.features.fillModeNonSolid;
    features.features.samplerAnisotropy = supported.features.samplerAnisotropy;
    features.features.textureCompressionBC = supported.features.textureCompressionBC;
    features.features.textureCompressionETC2 = supported.features.textureCompressionETC2;
    // Vertex and fragment programs that write storage blocks, images and counters.
    features.features.vertexPipelineStoresAndAtomics = supported.features.vertexPipelineStoresAndAtomics;
    features.features.fragmentStoresAndAtomics = supported.features.fragmentStoresAndAtomics;
    features.features.wideLines = VK_FALSE;
    m_Features = features.features;
    VkDeviceCreateInfo info = {VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // The features travel in the pNext chain as VkPhysicalDeviceFeatures2, so pEnabledFeatures has
    // to stay null.
    info.pNext = &features;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = (uint32_t)extensions.size();
    info.ppEnabledExtensionNames = extensions.data();
    const VkResult r = m_Fn.vkCreateDevice(m_Physical, &info, nullptr, &m_Device);
    if (r != VK_SUCCESS)
    {
        Report("Vulkan: vkCreateDevice failed (%s)\n", ResultName(r));
        m_Device = VK_NULL_HANDLE;
        return false;
    }
// Pointers looked up for the device lead to its driver directly, without the loader's dispatch,
// and are valid for this device alone.
#define ZAVEL_VK_DEVICE(name) m_Fn.name = reinterpret_cast<PFN_##name>(m_Fn.vkGetDeviceProcAddr(m_Device, #name));
#include "Platform/Vulkan/VulkanFunctions.inc"
    // Index 0 is the one queue requested above.
    m_Fn.vkGetDeviceQueue(m_Device, m_QueueFamily, 0, &m_Queue);
    return true;
}

// Returns the lowest index that fits. With typeBits 6 (types 1 and 2 allowed), and only types 0
// and 2 having the flags, type 0 is masked out, type 1 fails the flags, and 2 is returned.
int Context::FindMemoryType(uint32_t typeBits, VkMemoryPropertyFlags flags) const
{
    for (uint32_t i = 0; i < m_Memory.memoryTypeCount; ++i)
        if ((typeBits & (1u << i)) && (m_Memory.memoryTypes[i].propertyFlags & flags) == flags)
            return (int)i;
    return -1;
}

bool Context::SupportsFormat(VkFormat format, VkFormatFeatureFlags features) const
{
    VkFormatProperties p = {};
    m_Fn.vkGetPhysicalDeviceFormatProperties(m_Physical, format, &p);
    return (p.optimalTilingFeatures & features) == features;
}

// The order of the array is the order of preference. VK_FORMAT_UNDEFINED means that none fits, or
// that count is 0.
VkFormat Context::FirstSupportedFormat(const VkFormat* formats, int count, VkFormatFeatureFlags features) const
{
    for (int i = 0; i < count; ++i)
        if (SupportsFormat(formats[i], features))
            return formats[i];
    return VK_FORMAT_UNDEFINED;
}

// Tests by building a whole headless context, so a loader with no usable device counts as
// unavailable. The lock is held throughout, making other callers wait for the one result, and a
// negative answer is kept for the life of the process too.
bool IsVulkanAvailable()
{
    static int s_Available = -1;
    static std::mutex s_Lock;
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Available < 0)
    {
        Context c;
        ContextDesc d;
        // Silences Report on this thread alone; validation messages are still logged.
        t_Quiet = true;
        s_Available = c.Create(d) ? 1 : 0;
        t_Quiet = false;
    }
    return s_Available == 1;
}
}
