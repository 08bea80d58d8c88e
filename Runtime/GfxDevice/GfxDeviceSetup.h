// Creating the one graphics device and making it current.
#pragma once

class GfxDevice;

enum GfxDeviceCreationFlags
{
    kGfxCreateThreaded = 0x1,        // the client gets a render thread
    kGfxCreateStartupFlag = 0x2,
    kGfxCreateRealDirectly = 0x4,    // the real device, no client
    kGfxCreateNoRealDevice = 0x8,    // client without real device or worker
    kGfxCreateNoRenderThread = 0x10,
    kGfxCreateNoWorker = 0x20,
};

// Rendering APIs the shell selects: 2 OpenGL ES 2, 3 OpenGL ES 3, 4 Metal, 5 Vulkan.
int RendererFromRenderingAPI(int api);
// The command-line option "device-api" (gles or vulkan) applied to an OpenGL ES or Vulkan
// selection: vulkan gives 5 where a Vulkan device can be made, else the OpenGL ES API with a
// message saying so.
int ApplyDeviceApiOption(int api);
// OpenGL ES level for a renderer (8 -> 1, 11 -> from the API code, 17 -> 13), 0 for others.
int GLESLevelForRenderer(int renderer, int selectedAPI);

// The creation flags for a renderer: mt (kGfxCreateThreaded) when the threading override is 1,
// or with override 0 on a machine of more than one processor that a person controls; the real
// device directly (kGfxCreateRealDirectly) unless the renderer is one that gets a client here
// and the override is 1 or 2. No renderer this system creates gets a client this way.
// threadingOverride: 0 none, 1 threaded, 2 single-threaded.
unsigned DeviceCreationFlags(unsigned flags, int renderer, int threadingOverride, int processorCount, bool humanControlled);
// The threading override InitializeGfxDevice resets to 0 before it decides.
int GetGfxThreadingOverride();

// Steps of device creation that belong to modules above the device layer, installed by them:
// refreshing the cached active colour space, and making the back buffer the current render
// target (without a hook the device's own back buffer is bound). Null removes a hook.
enum GfxDeviceSetupHook
{
    kSetupRefreshColorSpace = 0,
    kSetupActivateBackBuffer = 1,
};
void SetGfxDeviceSetupHook(int which, void (*hook)());

// Creates the device for the selected rendering API, makes it current and finishes the
// capability record. Null (nothing current) when no device can be made. The command-line option
// "threaded-gfx" (or flag kGfxCreateThreaded) puts a device client with a render thread in
// front of the real device.
GfxDevice* InitializeGfxDevice(int selectedAPI, unsigned flags = 0);
// The rendering API the last InitializeGfxDevice was asked for (0 before any).
int GetSelectedRenderingAPI();
GfxDevice* CreateGfxDevice(int renderer, int selectedAPI, unsigned flags);
GfxDevice* CreateRealGfxDevice(int renderer, int selectedAPI = 3);
// Destroys the current device (and the real device behind a client). Tests and shutdown.
void DestroyGfxDevice();

// [device-resource reload] After a lost context the engine's resources are put back through
// hooks the owning modules install (the device layer knows no textures or render textures).
enum GfxReloadFlags
{
    kReloadRenderTextures = 1, // render textures drop their device surfaces (made again on use)
    kReloadShaders = 2,        // not possible here: reported as an error
    kReloadTextures = 4,       // every texture is unloaded from the device and uploaded again
};
typedef void (*DeviceResourceReloadFunc)();
// flag is kReloadRenderTextures or kReloadTextures; null removes the hook.
void SetDeviceResourceReloadHook(int flag, DeviceResourceReloadFunc hook);
// Runs the reloads of the flags: textures first, then the shader report, then render textures
// (after device, when given, has made its back buffer the render target).
void ReloadDeviceResources(int flags, GfxDevice* device = nullptr);
