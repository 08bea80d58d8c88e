// Bringing the engine up in two stages around the creation of the graphics device, loading the
// first scene, taking everything down at exit, and the player's application state (pause, focus,
// quit, run in background). The shell reaches it only through the entry points of
// EngineEntryPoints.h. Main thread only.
//
//   InitializeEngineRuntime -> PlayerInitEngineNoGraphics -> device -> PlayerInitEngineGraphics
//   -> PlayerLoadStartScene -> frames -> PlayerCleanup -> CleanupEngineRuntime
#pragma once

#include <cstdint>
#include <string>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/EngineServices/PlayerStartupHooks.h"
#include "Runtime/Objects/ObjectDefines.h"

class LoadSceneOperation;

enum PlayerPauseState
{
    kPlayerRunning = 0,
    kPlayerPausedWithoutNotifications = 1,
    kPlayerPaused = 2,
};

struct PlayerStartupOptions
{
    // Batch mode: no hardware report, no window; set by the command-line option "batchmode" too.
    bool batchMode = false;
    // A fixed seed for the engine's random generator; otherwise it is seeded from the wall clock.
    bool hasRandomSeed = false;
    uint32_t randomSeed = 0;
};
void SetPlayerStartupOptions(const PlayerStartupOptions& options);
const PlayerStartupOptions& GetPlayerStartupOptions();

bool InitializeEngineRuntime();
void CleanupEngineRuntime();
bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& applicationFolder);
bool PlayerInitEngineGraphics();
void PlayerLoadStartScene();
// The load operation when asynchronous, else null.
LoadSceneOperation* PlayerLoadFirstScene(bool asynchronous);
// False when a script cancelled the quit.
bool PlayerCleanup(bool force);
void UnloadAllObjects();
void PostLevelLoadMaintenance();
// Every live game object that is neither persistent nor hidden with hide-flag value 4.
void CollectSceneGameObjects(dynamic_array<InstanceID>& out);

void SetPlayerPause(int state, bool notify);
int GetPlayerPause();
void SetPlayerFocus(bool focus);
bool NotifyPlayerQuit(bool force);
void SetRunInBackground(bool run);

bool IsEngineRuntimeInitialized();
bool IsEngineGraphicsInitialized();
// What "Initialize engine version" prints.
const char* GetEngineVersionString();
