// Fixed-size lists of plain function pointers raised at engine events.
//
// Modules register at start-up, before events are raised. Lists are not locked: registration
// and the rare unregistration happen on the main thread.
#pragma once

#include <cstdint>

enum { kMaxCallback = 64 };

class CallbackArray
{
public:
    typedef void (*AnyFunction)();
    // Chained lists: each function receives the previous one's result.
    typedef void* (*ChainedFunction)(void* previous);

    // False (and a report) when the list is full.
    bool Register(AnyFunction function);
    template<typename Fn> bool RegisterTyped(Fn function) { return Register(reinterpret_cast<AnyFunction>(function)); }

    // Removes the function, moving the later entries down one place; false when it is absent.
    bool Unregister(AnyFunction function);
    bool Contains(AnyFunction function) const;
    template<typename Fn> bool UnregisterTyped(Fn function) { return Unregister(reinterpret_cast<AnyFunction>(function)); }
    template<typename Fn> bool ContainsTyped(Fn function) const { return Contains(reinterpret_cast<AnyFunction>(function)); }

    uint32_t GetCount() const { return m_Count; }
    AnyFunction Get(uint32_t i) const { return m_Callbacks[i]; }
    void Clear();

    // Calls every registered function in registration order with the given arguments.
    template<typename... Args> void Invoke(Args... args) const
    {
        typedef void (*Fn)(Args...);
        for (uint32_t i = 0; i < m_Count; ++i)
            reinterpret_cast<Fn>(m_Callbacks[i])(args...);
    }
    void* InvokeChained(void* first) const;

private:
    AnyFunction m_Callbacks[kMaxCallback];
    uint32_t m_Count;
};

// Indices of the engine callback table.
enum EngineCallbackList
{
    kCallbackSceneLoadIntegrate = 0,
    kCallbackSceneUnloaded = 2,
    kCallbackSingleLoadUnloaded = 3,
    kCallbackPreloadLoopTurn = 4,
    kCallbackSceneLoadedBeforeActivation = 5,
    kCallbackSceneLoadedAfterActivation = 6,
    kCallbackLoadIntegrate = 7,
    kCallbackSceneLoadStepEnd = 8,
    kCallbackInitNoGraphics = 10,
    kCallbackGraphicsInitStart = 11,
    kCallbackInitGraphicsEnd = 12,
    kCallbackCleanupStart = 13,
    // Play ends, and the managed scripts have been loaded (again).
    kCallbackExitPlayMode = 14,
    kCallbackScriptsLoaded = 15,
    kCallbackPlayerPause = 18,
    kCallbackPlayerShutdown = 19,
    // A light's visible shadow casters, before its shadow map queues them.
    kCallbackShadowCasterCulling = 22,
    kCallbackCameraRender = 23,
    kCallbackRendering = 24,
    kCallbackCullingShadows = 25,
    kCallbackRendererEmit = 26,
    kCallbackLogMessage = 37,
    kCallbackActiveSceneChanged = 38,
    kCallbackGLESDeviceInit = 39,
    kEngineCallbackListCount = 40,
};

struct EngineCallbacks
{
    CallbackArray lists[kEngineCallbackListCount];
    CallbackArray& operator[](int i) { return lists[i]; }
};

// The engine callback table; zeroed at program start.
EngineCallbacks& GetEngineCallbacks();

// The module callback block: initialise (A), a second per-module function (B), cleanup (C),
// and functions raised once before the first raise of A or C (D).
class GlobalCallbacks
{
public:
    static GlobalCallbacks& Get();

    CallbackArray initialize;  // A
    CallbackArray second;      // B
    CallbackArray cleanup;     // C
    CallbackArray beforeReady; // D (chained: block, previous result)

    // Raising A or C first makes the block ready (once).
    void RaiseInitialize();
    void RaiseCleanup();
    void EnsureReady();
    bool IsReady() const { return m_Ready; }

    // The engine's module registration and the static initialisations, run once before
    // the first raise of A or C. Set by start-up code; null means nothing to run.
    typedef void (*ReadyStep)();
    static void SetReadySteps(ReadyStep moduleRegistration, ReadyStep staticInitializations);

    // Test hook: empties all lists and clears the ready flag and the steps.
    static void ResetForTests();

private:
    bool m_Ready;
};
