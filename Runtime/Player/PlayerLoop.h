// One frame of the engine (PlayerLoop): time, input, the fixed-step loop, the script passes,
// delayed calls and coroutines, module updates, rendering of every display, end-of-frame calls,
// present and the per-frame resets, in a fixed order. Optional modules join through the 44 slots
// of PlayerLoopCallbacks; the managers other parts of the player own (input, quality, screen,
// GUI events, Game Center, ...) join through PlayerLoopServices. Main thread only.
//
// Call flow of one frame:
//   SyncFrameTimeWithVSync -> async uploads -> recursion guard -> device check, slots 34 35
//   -> main-thread callbacks, cursor -> downloads, preload -> upkeep, slots 19 14 -> input
//   -> delayed(4) -> [slot 4] -> shell events, messages, slot 30 -> fixed steps -> slots 3 7
//   -> slot 43, mouse events -> slots 0 32, Update, slot 23, delayed(2), slot 1 -> slots 26 27,
//   network, slot 20 -> LateUpdate, slot 24, delayed(2) -> slots 14 15 16, audio, 5, 21
//   -> materials, particles, slot 33, skinning -> plugin messages -> UpdateManager, audio late,
//   slot 29 -> slots 11, jobs, 12 -> RenderAllDisplays, delayed(32), EndFrame, PresentFrame
//   -> renderers, resolution -> input resets, GUI events, finalizers, Game Center -> dynamic
//   vertex buffers, frame statistics.
#pragma once

#include <cstdint>

// Services of managers that other parts of the player build. Every entry may be null: the frame
// then skips that step (or uses the stated default). Installed at start-up by the managers.
struct PlayerLoopServices
{
    // The quality level's vertical-sync count (0 without quality settings).
    int (*getVSyncCount)() = nullptr;
    // The quality level's asynchronous upload slice (ms) and buffer size (MB); 2 and 4 without.
    void (*getAsyncUploadSettings)(int& timeSliceMs, int& bufferSizeMB) = nullptr;
    // Callbacks other threads queued for the main thread.
    void (*runMainThreadCallbacks)() = nullptr;
    // The input manager's pointer position; false when there is none.
    bool (*getPointerPosition)(float& x, float& y) = nullptr;
    // The screen size and the cursor state of the screen manager.
    void (*getScreenSize)(int& width, int& height) = nullptr;
    int (*getScreenRefreshRate)() = nullptr;
    void (*setCursorInsideScreen)(bool inside) = nullptr;
    void (*setCursorLockAllowed)(bool allowed) = nullptr;
    void (*showCursor)(bool show) = nullptr;
    void (*unlockCursor)() = nullptr;
    void (*applyRequestedResolution)() = nullptr;
    void (*selectDisplayForRendering)(int displayIndex) = nullptr;
    // Input manager.
    void (*processInput)() = nullptr;
    bool (*isTextFieldInput)() = nullptr;
    void (*inputEndFrameReset)() = nullptr;
    void (*resetAllInput)() = nullptr;
    bool (*getQuitFlag)() = nullptr;
    void (*setQuitFlag)(bool quit) = nullptr;
    // GUI event queue.
    void (*clearGuiEvents)() = nullptr;
    // Web downloads, network managers, plugin messages, the job system's main-thread step.
    void (*updateWebDownloads)() = nullptr;
    void (*updateNetworkManagers)() = nullptr;
    void (*deliverPluginMessages)() = nullptr;
    void (*jobSystemMainThreadStep)() = nullptr;
    // Rendering modules.
    void (*rendererSceneMaintenance)() = nullptr;
    void (*renderTexturePoolFrame)() = nullptr;
    void (*proceduralMaterialStep)() = nullptr;
    void (*particlesPreRender)() = nullptr;
    void (*skinning)() = nullptr;
    void (*cameraPreRender)() = nullptr;
    void (*renderCamerasOfDisplay)(int displayIndex) = nullptr;
    void (*releaseIntermediateRenderers)() = nullptr;
    void (*refreshReplacedShaders)() = nullptr;
    // The shell's display count (1 without a shell).
    int (*getDisplayCount)() = nullptr;
    // At most one queued Game Center result per frame.
    void (*deliverGameCenterCallback)() = nullptr;
};
PlayerLoopServices& GetPlayerLoopServices();
void ResetPlayerLoopServices();

// Frame timing counters, in ticks of the monotonic clock (nanoseconds here).
struct PlayerFrameCounters
{
    int64_t fixedBehaviours = 0;
    int64_t physicsSteps = 0;
    int64_t behaviourPasses = 0;
    int64_t delayedCalls = 0;
    int64_t skinning = 0;
    int64_t otherHooks = 0;
    int64_t rendering = 0;
    int32_t fixedStepCount = 0;
};
const PlayerFrameCounters& GetPlayerFrameCounters();

void PlayerLoop();
void SyncFrameTimeWithVSync();
float ComputeFrameRateForVSync(int vSyncCount);
void RenderAllDisplays();
void RenderDisplayGUI(int displayIndex);
void PlayerEndOfFrame();
void PresentFrame();
bool IsInsidePlayerLoop();

// The target frame rate: -1 at start, changed by nothing in this system.
int GetTargetFrameRate();
void SetTargetFrameRate(int rate);

// One-byte flags the shell's callbacks raise and the next frame turns into script calls.
enum DeferredShellEvent
{
    kShellEventDisplayListChanged = 0,
    kShellEventBannerActionFinished,
    kShellEventBannerLoaded,
    kShellEventBannerFailedToLoad,
    kShellEventInterstitialLoaded,
    kShellEventInterstitialActionBegan,
    kShellEventWillResignActive,
    kShellEventDidBecomeActive,
    kShellEventKeyboardShowRequested,
    kShellEventCount,
};
void RaiseDeferredShellEvent(int event);
bool IsDeferredShellEventRaised(int event);
void ClearDeferredShellEvent(int event);
void DeliverDeferredShellEvents();

// Sends a native message to every active game object: the active lists are read first, so
// handlers may activate, deactivate or destroy objects.
void SendMessageToEveryActiveGameObject(const struct NativeMessage& message, struct MessageData& data);
void SendBoolMessageToAllActiveGameObjects(const struct NativeMessage& message, bool value);
