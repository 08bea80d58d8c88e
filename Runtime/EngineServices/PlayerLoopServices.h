// The per-frame services the player loop calls, filled in at start-up by the managers and
// modules that provide them.
#pragma once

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
    // The rendering size of one display of the shell (0 x 0 for one it does not have).
    void (*getDisplayRenderingSize)(int displayIndex, int* width, int* height) = nullptr;
    // At most one queued Game Center result per frame.
    void (*deliverGameCenterCallback)() = nullptr;
};
PlayerLoopServices& GetPlayerLoopServices();
void ResetPlayerLoopServices();
