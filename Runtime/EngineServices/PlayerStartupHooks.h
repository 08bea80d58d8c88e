// The steps of start-up and shut-down that managers and modules provide to the player.
#pragma once

class Object;

// Services of managers and platform layers that other parts of the player build. Null entries
// are skipped.
struct PlayerStartupHooks
{
    // Screen manager (created by the no-graphics stage, destroyed by the cleanup).
    void (*createScreenManager)() = nullptr;
    void (*destroyScreenManager)() = nullptr;
    // The player settings' allowed orientations and default orientation, once they are loaded.
    void (*applyScreenOrientationFromSettings)() = nullptr;
    // The object services: component rules and the batch-deletion worker.
    void (*initializeBatchDelete)() = nullptr;
    void (*cleanupBatchDelete)() = nullptr;
    // The one-time hardware statistics report: the pending request, released at cleanup.
    void* (*startHardwareReport)() = nullptr;
    void (*releaseHardwareReport)(void* request) = nullptr;
    // Preferences written to their store.
    void (*syncPreferences)() = nullptr;
    // Touch input and motion sensors.
    void (*initTouchInput)() = nullptr;
    void (*shutdownTouchInput)() = nullptr;
    // Network disconnect at quit.
    void (*disconnectNetwork)() = nullptr;
    // Destroys any object at once (the game-object rules decide how a hierarchy goes).
    void (*destroyObjectImmediate)(Object* object) = nullptr;
};
PlayerStartupHooks& GetPlayerStartupHooks();
void ResetPlayerStartupHooks();
