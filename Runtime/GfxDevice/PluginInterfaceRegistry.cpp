/*
 * Keeps one process-wide registry of interface pointers, device-event callbacks and the current
 * renderer, and exposes it to plug-ins through two tables of plain function pointers. The table
 * functions take no context argument, so they all reach the same state through GetRegistry.
 */
#include "Runtime/GfxDevice/PluginInterfaceRegistry.h"

#include "Runtime/Core/Log/LogReport.h"

#include <map>
#include <utility>

namespace
{
    struct Registry
    {
        std::map<std::pair<uint64_t, uint64_t>, void*> interfaces;
        GfxDeviceEventCallback callbacks[kMaxDeviceEventCallbacks] = {};
        int callbackCount = 0;
        int renderer = 0;
        bool graphicsRegistered = false;
    };

    Registry& GetRegistry()
    {
        // Built on first use, so the registry is ready however early a caller asks for it.
        static Registry r;
        return r;
    }

    void* GetInterfaceImpl(PluginInterfaceGUID guid)
    {
        auto& m = GetRegistry().interfaces;
        auto it = m.find({guid.high, guid.low});
        return it == m.end() ? nullptr : it->second;
    }

    void RegisterInterfaceImpl(PluginInterfaceGUID guid, void* ptr)
    {
        // emplace leaves an existing entry alone: the first pointer registered under an identifier
        // stays until the registry is reset.
        GetRegistry().interfaces.emplace(std::make_pair(guid.high, guid.low), ptr);
    }

    int GetRendererImpl()
    {
        return GetRegistry().renderer;
    }

    void RegisterCallbackImpl(GfxDeviceEventCallback callback)
    {
        Registry& r = GetRegistry();
        if (r.callbackCount >= kMaxDeviceEventCallbacks)
        {
            ErrorString("Callback registration failed. Increase kMaxCallback.");
            return;
        }
        r.callbacks[r.callbackCount++] = callback;
    }

    void UnregisterCallbackImpl(GfxDeviceEventCallback callback)
    {
        Registry& r = GetRegistry();
        for (int i = 0; i < r.callbackCount; ++i)
            if (r.callbacks[i] == callback)
            {
                // Closes the gap by shifting, which keeps the rest in registration order. One call
                // removes one entry, so a callback registered twice remains once.
                for (int j = i + 1; j < r.callbackCount; ++j)
                    r.callbacks[j - 1] = r.callbacks[j];
                r.callbacks[--r.callbackCount] = nullptr;
                return;
            }
    }

    PluginInterfaces s_Interfaces = {&GetInterfaceImpl, &RegisterInterfaceImpl};
    PluginGraphicsInterface s_Graphics = {&GetRendererImpl, &RegisterCallbackImpl, &UnregisterCallbackImpl};
}

PluginInterfaces* GetPluginInterfaces()
{
    Registry& r = GetRegistry();
    if (!r.graphicsRegistered)
    {
        // The flag limits registration to one per reset; the next call after a reset registers the
        // graphics interface again.
        r.graphicsRegistered = true;
        RegisterInterfaceImpl(kPluginGraphicsInterfaceGUID, &s_Graphics);
    }
    return &s_Interfaces;
}

void RaiseGfxDeviceEvent(int eventType, int renderer)
{
    Registry& r = GetRegistry();
    // Stored before the callbacks run, so a callback that asks for the renderer gets the new one.
    if (eventType == kGfxDeviceEventInitialize)
        r.renderer = renderer;
    for (int i = 0; i < r.callbackCount; ++i)
        r.callbacks[i](eventType, renderer);
}

void ResetPluginInterfaceRegistry()
{
    Registry& r = GetRegistry();
    r.interfaces.clear();
    r.callbackCount = 0;
    r.renderer = 0;
    r.graphicsRegistered = false;
    for (auto& c : r.callbacks)
        c = nullptr;
}
