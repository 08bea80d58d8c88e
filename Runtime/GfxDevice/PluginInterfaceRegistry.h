// Native plug-ins reach engine services through interface tables registered under 128-bit
// identifiers; the graphics interface lets a plug-in ask for the renderer and register callbacks
// for device events. Touched only on the main thread (start-up and plug-in calls); no locks.
#pragma once

#include <cstdint>

struct PluginInterfaceGUID
{
    uint64_t high;
    uint64_t low;
};

typedef void (*GfxDeviceEventCallback)(int eventType, int renderer);

// The two-function table the registry is published as.
struct PluginInterfaces
{
    void* (*GetInterface)(PluginInterfaceGUID guid);
    void (*RegisterInterface)(PluginInterfaceGUID guid, void* ptr);
};

struct PluginGraphicsInterface
{
    int (*GetRenderer)();
    void (*RegisterDeviceEventCallback)(GfxDeviceEventCallback callback);
    void (*UnregisterDeviceEventCallback)(GfxDeviceEventCallback callback);
};

// The registry's table and the graphics interface under the names plug-ins know them by.
typedef PluginInterfaces InterfaceRegistry;
typedef PluginGraphicsInterface GraphicsInterface;

const PluginInterfaceGUID kPluginGraphicsInterfaceGUID = {0x7CBA0A9CA4DDB544ull, 0x8C5AD4926EB17B11ull};

enum GfxDeviceEventType { kGfxDeviceEventInitialize = 0, kGfxDeviceEventShutdown = 1, kGfxDeviceEventBeforeReset = 2, kGfxDeviceEventAfterReset = 3 };

const int kMaxDeviceEventCallbacks = 64;

// The registry, with the graphics interface registered in it.
PluginInterfaces* GetPluginInterfaces();
// Raises a device event: the initialise event records the renderer; every callback is called in
// registration order.
void RaiseGfxDeviceEvent(int eventType, int renderer);
// Empties the registry and the callback list (tests, shutdown).
void ResetPluginInterfaceRegistry();
