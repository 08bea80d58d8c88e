/*
 * Creates, publishes and tears down the process's graphics device. InitializeGfxDevice settles the
 * rendering API, turns it into a renderer id and creation flags, and hands these to
 * CreateGfxDevice, which makes either a real device or a client that starts a worker. The
 * remaining start-up steps run after the new pointer is published, and DestroyGfxDevice takes it
 * all down again. The current device, the real device and the real device's owning thread are
 * shared state. Other modules take part through atomically stored hook functions, for setup and
 * for reloading resources.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaceRegistry.h"
#include "Runtime/GfxDevice/StereoDeviceModule.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/Vulkan/GfxDeviceVulkanCreate.h"
#include "Runtime/GfxDevice/Threaded/GfxDeviceClient.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CommandLine.h"
#include "Runtime/Core/Threads/Thread.h"

#include <atomic>
#include <pthread.h>

// The current device is written at creation before other threads use graphics; the real device
// and its owner change only at creation and at ownership hand-over (the client does that while
// its worker waits). Plain pointers, read without locks.
namespace
{
    GfxDevice* s_Device = nullptr;
    GfxDevice* s_RealDevice = nullptr;
    // The owner moves between the main and the render thread; the hand-over itself is ordered by
    // the client's waits, the atomics only keep the reads of other threads well defined.
    std::atomic<pthread_t> s_RealOwner{};
    // pthread_t has no portable "no thread" value, so a separate flag tells whether s_RealOwner
    // holds a real id.
    std::atomic<bool> s_RealOwnerSet{false};
}

namespace
{
    IStereoDeviceModule* s_StereoDevice = nullptr;
}

IStereoDeviceModule* GetStereoDeviceModule() { return s_StereoDevice; }
void SetStereoDeviceModule(IStereoDeviceModule* module) { s_StereoDevice = module; }

GfxDevice& GetGfxDevice() { return *s_Device; }
GfxDevice* GetUncheckedGfxDevice() { return s_Device; }
bool IsGfxDevice() { return s_Device != nullptr; }
void SetGfxDevice(GfxDevice* device) { s_Device = device; }
// With no real device recorded the current one stands in for it, so one of the two must exist
// before this is called. IsRealGfxDevice has no such fallback and answers false in that state.
GfxDevice& GetRealGfxDevice() { return s_RealDevice ? *s_RealDevice : *s_Device; }

void SetRealGfxDevice(GfxDevice* device)
{
    s_RealDevice = device;
    SetRealGfxDeviceThreadOwner();
}

bool IsRealGfxDevice(const GfxDevice* device)
{
    return device && device == s_RealDevice;
}

void SetRealGfxDeviceThreadOwner()
{
    // The id is stored before the flag, so a thread that sees the flag set for the first time also
    // sees a valid id.
    s_RealOwner = pthread_self();
    s_RealOwnerSet = true;
}

bool IsRealGfxDeviceThreadOwner()
{
    // With no real device recorded there is nothing to own, and every thread passes the check.
    return !s_RealDevice || (s_RealOwnerSet && pthread_equal(s_RealOwner.load(), pthread_self()));
}

void DestroyRealGfxDevice()
{
    if (!s_RealDevice)
        return;
    delete s_RealDevice;
    s_RealDevice = nullptr;
}

int RendererFromRenderingAPI(int api)
{
    switch (api)
    {
    case 2: return kGfxRendererOpenGLES20;
    case 3: return kGfxRendererOpenGLES3x;
    case 4: return kGfxRendererMetal;
    case 5: return kGfxRendererVulkan;
    default: return kGfxRendererNull;
    }
}

int GLESLevelForRenderer(int renderer, int api)
{
    switch (renderer)
    {
    case kGfxRendererOpenGLES20: return 1;
    // API codes 2 to 5 map to levels 1 to 4, so API 3 gives level 2; a code outside that range
    // gets level 4.
    case kGfxRendererOpenGLES3x: return (api >= 2 && api <= 5) ? api - 1 : 4;
    case kGfxRendererOpenGLCore: return 13;
    default: return 0;
    }
}

GfxDevice* CreateRealGfxDevice(int renderer, int api)
{
    if (renderer == kGfxRendererVulkan)
        return CreateGfxDeviceVulkan();
    const int level = GLESLevelForRenderer(renderer, api);
    if (level == 0)
        return nullptr; // Metal has no device on this platform; other ids have none at all
    GfxDeviceGLES* device = new GfxDeviceGLES();
    if (!device->Init(level))
    {
        delete device;
        return nullptr;
    }
    return device;
}

GfxDevice* CreateGfxDevice(int renderer, int api, unsigned flags)
{
    // This test comes first, so the direct flag wins over kGfxCreateThreaded and
    // kGfxCreateNoRealDevice when they are combined.
    if (flags & kGfxCreateRealDirectly)
        return CreateRealGfxDevice(renderer, api);
    PrintfConsole("GfxDevice: creating device client; threaded=%i\n", (int)(flags & kGfxCreateThreaded));
    GfxDeviceClient* client = new GfxDeviceClient((flags & kGfxCreateThreaded) != 0, flags);
    if (flags & kGfxCreateNoRealDevice)
    {
        client->BindRealDevice(nullptr, false);
        return client;
    }
    // The real device is requested through the worker start, so a failure here means no usable
    // device; the client is deleted and the caller sees null, as on the direct path.
    if (!client->StartWorker(renderer, api, flags))
    {
        delete client;
        return nullptr;
    }
    return client;
}

namespace
{
    // Holds the API after the command-line option is applied, and 3 after a fallback from Vulkan.
    // A failed creation does not clear it.
    std::atomic<int> s_SelectedAPI{0};
    std::atomic<int> s_ThreadingOverride{0};
    std::atomic<void (*)()> s_SetupHooks[2] = {nullptr, nullptr};
    // Renderer ids that would get a device client on this platform: none of them is created here.
    constexpr uint32_t kClientRendererMask = 0x147047u;

    void RunSetupHook(int which)
    {
        // The pointer is loaded once and kept in a local, so a hook removed by another thread
        // between the test and the call cannot turn into a null call.
        if (void (*hook)() = s_SetupHooks[which].load())
            hook();
    }

    void BindBackBuffer(GfxDevice& device)
    {
        // A device without a back-buffer colour surface keeps whatever render target it has.
        if (!device.GetBackBufferColorSurface())
            return;
        RenderTargetSetup back;
        back.color[0] = device.GetBackBufferColorSurface();
        back.depth = device.GetBackBufferDepthSurface();
        back.colorCount = 1;
        device.SetRenderTargets(back);
    }
}

unsigned DeviceCreationFlags(unsigned flags, int renderer, int threadingOverride, int processorCount, bool humanControlled)
{
    // Override 1 forces threading and 2 forbids it; any other value leaves the choice to the
    // machine. Override 0 with four processors and a person in control gives true.
    const bool mt = threadingOverride == 1 || (threadingOverride != 2 && processorCount > 1 && humanControlled);
    // The range check keeps the shift defined, since shifting a 32-bit value by a negative count
    // or by 32 and more is undefined.
    const bool clientRenderer = renderer >= 0 && renderer < 32 && ((kClientRendererMask >> renderer) & 1u) != 0;
    unsigned out = flags | (mt ? unsigned(kGfxCreateThreaded) : 0u);
    // The threaded bit may stay set beside the direct bit: Vulkan with flags 0, override 0 and mt
    // true gives 0x1 | 0x4 = 0x5, which CreateGfxDevice treats as direct.
    if (!clientRenderer || threadingOverride == 0)
        out |= kGfxCreateRealDirectly;
    return out;
}

int GetGfxThreadingOverride() { return s_ThreadingOverride.load(); }

void SetGfxDeviceSetupHook(int which, void (*hook)())
{
    // Only these two ids index s_SetupHooks, which has two entries; anything else is reported and
    // stored nowhere.
    if (which != kSetupRefreshColorSpace && which != kSetupActivateBackBuffer)
    {
        ErrorStringMsg("SetGfxDeviceSetupHook: no hook %d", which);
        return;
    }
    s_SetupHooks[which].store(hook);
}

int GetSelectedRenderingAPI()
{
    return s_SelectedAPI.load();
}

int ApplyDeviceApiOption(int api)
{
    const std::string wanted = GetFirstCommandLineValue("device-api");
    if (wanted.empty() || (api != 2 && api != 3 && api != 5))
        return api;
    // Only a Vulkan selection is changed, to 3; a selection of 2 stays 2.
    if (wanted == "gles")
        return api == 5 ? 3 : api;
    if (wanted != "vulkan")
    {
        ErrorStringMsg("GfxDevice: unknown -device-api '%s' (gles or vulkan); keeping OpenGL ES", wanted.c_str());
        return api;
    }
    if (IsGfxDeviceVulkanAvailable())
        return 5;
    PrintfConsole("GfxDevice: Vulkan is not available on this machine; falling back to OpenGL ES\n");
    return api == 5 ? 3 : api;
}

GfxDevice* InitializeGfxDevice(int api, unsigned flags)
{
    // Modules that must act before any device exists registered here.
    GetEngineCallbacks()[kCallbackGraphicsInitStart].InvokeChained(nullptr);
    api = ApplyDeviceApiOption(api);
    s_SelectedAPI.store(api);
    const int renderer = RendererFromRenderingAPI(api);
    // With the override at 0, DeviceCreationFlags sets the direct bit for every renderer. A client
    // therefore comes only from the step below, which clears that bit: 0x5 becomes 0x1.
    s_ThreadingOverride.store(0);
    unsigned creation = DeviceCreationFlags(flags, renderer, s_ThreadingOverride.load(), Thread::GetUsableProcessorCount(),
                                            IsHumanControllingUs());
    // A directly created device reads no threading bit; the option (or the caller's flag) puts
    // a client with a render thread in front of it.
    if ((flags & kGfxCreateThreaded) || HasCommandLineOption("threaded-gfx"))
        creation = (creation | kGfxCreateThreaded) & ~unsigned(kGfxCreateRealDirectly);
    GfxDevice* device = CreateGfxDevice(renderer, api, creation);
    if (!device && renderer == kGfxRendererVulkan)
    {
        PrintfConsole("GfxDevice: the Vulkan device could not be created; falling back to OpenGL ES\n");
        api = 3;
        s_SelectedAPI.store(api);
        // The creation flags are reused, so a threaded request stays threaded on OpenGL ES.
        device = CreateGfxDevice(kGfxRendererOpenGLES3x, api, creation);
    }
    if (!device)
        return nullptr;
    // With kGfxCreateNoWorker the device is returned without becoming current, and the caller has
    // to keep the pointer.
    if (!(flags & kGfxCreateNoWorker))
        SetGfxDevice(device);
    // Setup hooks receive no device, so they can reach the new one only through the current
    // pointer, which is why it is published first. For the same reason the back-buffer hook below
    // is skipped when the device is not current.
    RunSetupHook(kSetupRefreshColorSpace);
    FinishGraphicsCapabilities(GetGraphicsCaps());
    CreateAsyncUploadManager();
    GetPluginInterfaces();
    // The back buffer is the first render target, as the render-texture side records it.
    if (s_SetupHooks[kSetupActivateBackBuffer].load() && GetUncheckedGfxDevice() == device)
        RunSetupHook(kSetupActivateBackBuffer);
    else
        BindBackBuffer(*device);
    RaiseGfxDeviceEvent(kGfxDeviceEventInitialize, device->GetRenderer());
    return device;
}

void DestroyGfxDevice()
{
    GfxDevice* device = s_Device;
    if (device)
        RaiseGfxDeviceEvent(kGfxDeviceEventShutdown, device->GetRenderer());
    // Cleared after the shutdown event and before the delete, so event handlers still find the
    // device while code run by its destructor finds none.
    s_Device = nullptr;
    // When the current device is itself the recorded real one, forgetting it here keeps
    // DestroyRealGfxDevice from deleting it a second time.
    if (device == s_RealDevice)
        s_RealDevice = nullptr;
    delete device; // a client destroys its worker and the real device behind it
    DestroyRealGfxDevice();
    DestroyAsyncUploadManager();
}

namespace
{
    std::atomic<DeviceResourceReloadFunc> s_ReloadTextures{nullptr};
    std::atomic<DeviceResourceReloadFunc> s_ReloadRenderTextures{nullptr};
}

void SetDeviceResourceReloadHook(int flag, DeviceResourceReloadFunc hook)
{
    // The flag is compared as a whole, not bit by bit, so a combination such as 5 is rejected;
    // each hook needs its own call.
    if (flag == kReloadTextures)
        s_ReloadTextures.store(hook);
    else if (flag == kReloadRenderTextures)
        s_ReloadRenderTextures.store(hook);
    else
        ErrorStringMsg("SetDeviceResourceReloadHook: no hook for flag %d", flag);
}

void ReloadDeviceResources(int flags, GfxDevice* device)
{
    if (flags & kReloadTextures)
        if (DeviceResourceReloadFunc hook = s_ReloadTextures.load())
            hook();
    if (flags & kReloadShaders)
        ErrorString("Cannot reload shaders on this platform");
    if (flags & kReloadRenderTextures)
    {
        // Done before the hook, so that render textures dropping their surfaces are no longer the
        // bound target when the device has a back buffer to bind.
        if (device)
            BindBackBuffer(*device);
        if (DeviceResourceReloadFunc hook = s_ReloadRenderTextures.load())
            hook();
    }
}
