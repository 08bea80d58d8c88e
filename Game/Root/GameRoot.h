// The game's entry into the engine and its start-up: OnGameLoad runs once when the game loads
// and calls StartUp, which constructs the managers in a fixed order (each reaches only those
// made before it), builds the flow from the master data and creates the persistent host with
// the root component and the system registry. The root component then starts the game over
// the following frames. Main thread only.
#pragma once

#include "Game/Economy/PlayerState.h"
#include "Game/Economy/Usage.h"
#include "Game/Flow/FlowController.h"
#include "Game/Flow/PopupRequest.h"
#include "Game/Core/Localization.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct SystemRegistry;


// The save worker's answers to the start's reads and copy queries, kept for the main thread
// (the worker writes under the object's lock; the root takes them in its frame step).
struct StartLoadAnswers : System::Object
{
    VANTIX_OBJECT(StartLoadAnswers);
    VANTIX_FIELD(bool, timeAnswered) = false;
    VANTIX_FIELD(int32_t, timeCode) = 0;
    VANTIX_FIELD(Ref<System::Object>, timeObject);
    VANTIX_FIELD(bool, playerAnswered) = false;
    VANTIX_FIELD(int32_t, playerCode) = 0;
    VANTIX_FIELD(Ref<System::Object>, playerObject);
    VANTIX_FIELD(bool, timeCopyAnswered) = false;
    VANTIX_FIELD(int32_t, timeCopyCode) = 0;
    VANTIX_FIELD(bool, playerCopyAnswered) = false;
    VANTIX_FIELD(int32_t, playerCopyCode) = 0;
};

// The root component: it loads the usage record (the save/time record) and the player state,
// builds the service roots over them, reconciles the player's id, shows the start-up notices
// and selects the opening flow, one guarded phase at a time over the frames.
struct GameRoot : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GameRoot);
    VANTIX_FIELD(Ref<UsageRecord>, m_TimeRecord, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<PlayerState>, m_PlayerState, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_TimeRecordResult, Vantix::kFieldPrivate) = 24;
    VANTIX_FIELD(int32_t, m_PlayerStateResult, Vantix::kFieldPrivate) = 24;
    VANTIX_FIELD(bool, m_TimeRecordLoaded, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_PlayerStateLoaded, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_ServicesReady, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_PlatformServicesTold, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_CopyQueriesSent, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_CopyCheckDone, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_TimeCopyAnswered, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_PlayerCopyAnswered, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_SaveNoticePending, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_SaveNoticeShown, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_ErrorNoticePending, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_ErrorNoticeShown, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_DeviceNoticePending, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_DeviceCheckDone, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, m_SingletonHost, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<StartLoadAnswers>, m_Answers, Vantix::kFieldPrivate);
    // The player-state file must be written again at once (a new game, an earlier format, an id
    // filled in), and the usage record came from the plain file of earlier builds.
    VANTIX_FIELD(bool, m_StateNeedsWrite, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_UsageMigrated, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_LoadWaited, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(int32_t, m_Frames, Vantix::kFieldPrivate) = 0;

    static constexpr const char* kHostName = "GameRoot";
    static constexpr const char* kStartUpFailedPrefix = "Start-up failed: ";
    static constexpr const char* kStartUpContext = "GameRoot.StartUp";
    static constexpr const char* kGameStartedMessage = "OnGameStarted";
    static constexpr const char* kGameStartedCondition = "gameLoaded";
    static constexpr const char* kSingletonHostName = "SceneSingletons";
    static constexpr const char* kSingletonsRecreatedMessage = "OnSingletonsRecreated";
    static constexpr const char* kNewUserEvent = "new_user";
    static constexpr const char* kOpeningCondition = "opening";
    static constexpr const char* kTutorialCondition = "tutorial";
    static constexpr const char* kOpeningVariable1 = "openingIntro";
    static constexpr const char* kOpeningVariable2 = "openingHints";
    static constexpr const char* kNoticeTrigger = "saveNotice";
    static constexpr const char* kDeviceWarningTrigger = "deviceWarning";
    static constexpr const char* kSaveNoticeTitle = "popup.saveNotice.title";
    static constexpr const char* kSaveNoticeMessage = "popup.saveNotice.message";
    static constexpr const char* kSaveNoticeCaption = "popup.saveNotice.confirm";
    static constexpr const char* kErrorTitle = "popup.saveError.title";
    static constexpr const char* kErrorMessage = "popup.saveError.message";
    static constexpr const char* kErrorCaption = "popup.saveError.confirm";
    static constexpr const char* kErrorCodeToken = "{code}";
    static constexpr const char* kDeviceTitle = "popup.deviceWarning.title";
    static constexpr const char* kDeviceMessage = "popup.deviceWarning.message";
    static constexpr const char* kDeviceCaption = "popup.deviceWarning.confirm";
    // With no answer to the copy queries the check concludes after this long.
    static constexpr float kCopyCheckSeconds = 90.0f;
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

    // ---- the start-up steps ----
    static bool ReconcileUserId(Ref<PlayerState> state, Ref<UsageRecord> timeRecord);
    static bool IsLowMemoryDevice();
    static bool IsLowMemoryGeneration(int32_t generation);
    // The generation the device reports; tests set one (-1: ask the device again).
    static void SetDeviceGenerationForTests(int32_t generation);
    // The engine time the copy check reads (null: the engine's).
    static void SetEngineTimeForTests(float (*source)());
    static void RunPlayerStateLoadHooks(Ref<PlayerState> state);
    static void StartOpeningFlow();
    static void SaveNow();
    static void OpenConfiguredUrl();
    static void AcknowledgeDeviceWarning();
    static void QuitApplication() { Quit(); }
    // The name of a save result code, for log lines and the error notice.
    static StringRef SaveResultName(int32_t code);

    // ---- the component ----
    void Start(); // queues the two loads
    void Update(); // the clock, the flow and the start-up phases
    void BeginLoad();
    void StartGame();
    void OnTimeRecordLoaded(int32_t code, Ref<System::Object> loaded);
    void OnPlayerStateLoaded(int32_t code, Ref<System::Object> loaded);
    void OnCloudTimeRecordChecked(int32_t code, Ref<System::Object> value);
    void OnCloudPlayerStateChecked(int32_t code, Ref<System::Object> value);
    void CreateLateSingletons();
    void RecreateComponentSingletons();
    void ResetGame();
    void LoadFeaturedCabbieImage(Ref<PopupRequest> request, StringRef cabbieId, Ref<ZavelEngine::UI::Image> image);
    Ref<UsageRecord> GetTimeRecord() { return m_TimeRecord; }
    Ref<PlayerState> GetPlayerState() { return m_PlayerState; }
    Ref<ZavelEngine::GameObject> GetSingletonHost() { return m_SingletonHost; }
    bool IsServicesReady() const { return m_ServicesReady; }
    bool IsCopyCheckDone() const { return m_CopyCheckDone; }
    bool IsDeviceCheckDone() const { return m_DeviceCheckDone; }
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
