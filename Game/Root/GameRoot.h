// The game's entry into the engine and its start-up: OnGameLoad runs once when the game loads
// and calls StartUp, which constructs the managers in a fixed order (each reaches only those
// made before it), builds the flow from the master data and creates the persistent host with
// the root component and the system registry. The root component then starts the game over
// the following frames. Main thread only.
#pragma once

#include "Game/Flow/FlowController.h"
#include "Game/Core/Localization.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct SystemRegistry;

struct GameRoot : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GameRoot);
    VANTIX_FIELD(bool, m_ServicesReady, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(int32_t, m_Frames, Vantix::kFieldPrivate) = 0;

    static constexpr const char* kHostName = "GameRoot";
    static constexpr const char* kGameStartedMessage = "OnGameStarted";
    static constexpr const char* kGameStartedCondition = "gameLoaded";
    // How long quitting waits for the saves still queued.
    static constexpr int32_t kQuitSaveMilliseconds = 5000;

    // ---- process-wide state ----
    static bool StartUpFailed();
    static Ref<GameRoot> Instance();
    static Ref<SystemRegistry> Registry();
    static Ref<ZavelEngine::GameObject> Host();
    static int64_t GetStartMilliseconds();
    // Where the master data and the texts come from (null: the engine's resources).
    static void SetDataSources(Ref<MasterDataSource> masterData, Ref<LocalizationSource> texts);
    // Forgets the process-wide state and every manager (tests; a new process starts empty).
    static void ResetForTests();

    static void OnGameLoad();
    static void StartUp();
    static void Restart();
    static void Quit();
    static void QuitIfStartFailed();

    // ---- the component ----
    void Start();
    void Update(); // the start-up phases
    void ResetGame();
    // The last save of the record, and the save worker ends after writing what it holds.
    void OnApplicationQuit();
};

// Lets a fixed clock drive the game: plays one random action per interval while switched on
// by its bus message (the special object, a waiting passenger or an item of the world).
struct AutoPlayDriver : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AutoPlayDriver);
    VANTIX_FIELD(float, interval) = 1.0f;
    VANTIX_FIELD(bool, active) = false;
    VANTIX_FIELD(int64_t, lastAction) = 0;
    VANTIX_FIELD(int32_t, actions) = 0;

    static constexpr const char* kToggleMessage = "ToggleAutoPlay";

    void Start();
    void ToggleAutoPlay() { active = !active; }
    void Update();
    static void Act();
};
} // namespace Game
