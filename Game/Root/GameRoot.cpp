/*
 * Starts the game, takes it through its opening frames, and later resets or quits it. OnGameLoad
 * and StartUp create the singletons in order, then a persistent host object that carries the root
 * component. That component queues the reads of the two save records; callbacks post the answers
 * into one locked object, and StartGame, run from Update, applies them on the main thread and goes
 * through phases held back by member flags. The static s_Root carries what must be reachable
 * without the component, and data sources count only when set before StartUp. A reset rebuilds the
 * flow and the service roots over the records already in memory.
 */
#include "Game/Root/GameRoot.h"

#include <chrono>

#include "Game/Economy/Usage.h"

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Core/SaveManager.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/DevConsole/DevConsoleView.h"
#include "Game/Diagnostics/PerformanceOverlay.h"
#include "Game/Economy/EconomyStartup.h"
#include "Game/Economy/GameServices.h"
#include "Game/Notifications/NotificationService.h"
#include "Game/Persistence/SaveRequests.h"
#include "Game/Persistence/SecureStorage.h"
#include "Game/Root/PersistentPrefabs.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/World/WorldNameRegistry.h"
#include "Game/Server/ServerClient.h"
#include "Game/Services/Analytics.h"
#include "Game/Services/SocialPlatformService.h"
#include "Game/Services/AnalyticsDispatcher.h"
#include "Game/Services/PlatformServices.h"
#include "Game/Services/ResourceCache.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/SceneRewardGranter.h"
#include "Game/Server/AssetBundleService.h"
#include "Game/World/WorldObjects.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/LocationTravel.h"
#include "Game/Economy/StateFixups.h"
#include "Game/Flow/PopupRequest.h"
#include "Game/Input/PointerState.h"
#include "Game/Notifications/NotificationScheduler.h"
#include "Game/Persistence/SaveContainer.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Managed/ZavelEngine/Social/Social.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
// Process-wide state of the root (static storage: scanned by the collector).
// gc-visible: its one instance is static
struct RootState
{
    // Set in StartUp's catch and cleared only when ResetForTests assigns a fresh RootState, so
    // QuitIfStartFailed can still ask long after the exception has passed.
    bool startUpFailed = false;
    // Null until StartUp has added the component to the host, which is nearly its last step.
    // Restart relies on it.
    Ref<GameRoot> instance;
    Ref<SystemRegistry> registry;
    Ref<ZavelEngine::GameObject> host;
    int64_t startMilliseconds = 0;
    // Both sources are optional. With a null one, StartUp creates the matching manager without
    // arguments.
    Ref<MasterDataSource> masterData;
    Ref<LocalizationSource> texts;
};
RootState s_Root;

// Needs non-null data and creates the FlowController singleton itself, so a caller that replaces a
// flow clears the old instance first, as ResetGame does. The state machines are added before
// anyone gets the controller back.
Ref<FlowController> BuildFlow(Ref<MasterData> data)
{
    Ref<FlowController> flow = Singleton<FlowController>::Create(data->GetFlowSettings());
    flow->CreateStateMachines(data->GetFlowMachineDefinitions());
    return flow;
}

// Scene 0 as the only scene, completing on the next frame: the start and the soft reset both
// rebuild their managers over it.
void LoadFirstScene()
{
    // A build without scenes skips the load. The null name leaves the choice to index 0; the last
    // two arguments ask for a non-additive load that completes on the next frame.
    if (ZavelEngine::SceneManagement::SceneManager::get_sceneCountInBuildSettings() > 0)
        VANTIX_ICALL(::RtObject* (*)(::RtObject*, int32_t, int32_t, int32_t),
                     "ZavelEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal(System.String,System.Int32,"
                     "System.Boolean,System.Boolean)")(nullptr, 0, 0, 1);
}
} // namespace

bool GameRoot::StartUpFailed() { return s_Root.startUpFailed; }
Ref<GameRoot> GameRoot::Instance() { return s_Root.instance; }
Ref<SystemRegistry> GameRoot::Registry() { return s_Root.registry; }
Ref<ZavelEngine::GameObject> GameRoot::Host() { return s_Root.host; }
int64_t GameRoot::GetStartMilliseconds() { return s_Root.startMilliseconds; }

// StartUp reads these once while creating its managers, so a later call does not reach managers
// that exist already. ResetForTests drops both, and a test that needs them sets them again.
void GameRoot::SetDataSources(Ref<MasterDataSource> masterData, Ref<LocalizationSource> texts)
{
    s_Root.masterData = masterData;
    s_Root.texts = texts;
}

void GameRoot::ResetForTests()
{
    // Each object is looked up and skipped when it does not exist, so this also works after a
    // start that stopped half way. The lookups need the singletons, which is why
    // ResetAllSingletons comes only after them.
    if (Ref<DevConsole> console = Singleton<DevConsole>::GetInstance(); console.Get() != nullptr)
        console->Detach();
    // The console's overlay samples memory on a thread that only its destruction stops.
    if (Ref<PerformanceOverlay> overlay = ComponentSingleton<PerformanceOverlay>::GetInstanceOrNull(); ZavelEngine::Object::OperatorBool(overlay))
        ZavelEngine::Object::DestroyImmediate(overlay);
    // The save manager stops before the queue is drained, the same order as in OnApplicationQuit.
    if (Ref<SaveManager> saves = Singleton<SaveManager>::GetInstance(); saves.Get() != nullptr)
        saves->Stop();
    if (Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance(); queue.Get() != nullptr)
    {
        // The wait is bounded and its result is ignored here: a test reset goes on even when a
        // save is still running after the limit. OnApplicationQuit logs that case.
        queue->WaitUntilIdle(kQuitSaveMilliseconds);
        queue->Stop();
    }
    // One assignment clears the failure flag, the start time, the component references and the
    // data sources together; a field added to RootState is reset without a change here.
    s_Root = RootState();
    GameClock::StopFollowingEngine();
    EconomyStartup::Reset();
    CurvedWorldController::Current() = nullptr;
    GameStateHost::SetSavePath(nullptr);
    ResetAllSingletons();
    SystemRegistry::DebugSwitch() = true;
    ResourceCache::ResetForTests();
    ImageLoader::ResetForTests();
    WorldNameRegistry::ResetForTests();
}

// The platform services and the social login start before StartUp, thus before any save is read.
// The login therefore cannot know that the player had signed out; StartGame corrects that with
// KeepSignedOut once the state is there.
void GameRoot::OnGameLoad()
{
    // The game's clock follows the engine's, so a run on a fixed frame clock is repeatable.
    GameClock::FollowEngine(static_cast<double>(ZavelEngine::Time::get_realtimeSinceStartup()));
    // Taken after the clock began to follow the engine, so the start time and later game times
    // come from the same clock.
    s_Root.startMilliseconds = GameClock::ReadUtcMilliseconds();
    ZavelEngine::Debug::Log(Vantix::Format("Game loading at {0} ms", s_Root.startMilliseconds));
    Singleton<PlatformServices>::Create();
    Singleton<PlatformServices>::GetInstance()->Start();
    Singleton<SocialPlatformService>::Create();
    Singleton<SocialPlatformService>::GetInstance()->Authenticate();
    StartUp();
}

// All steps share one guard. The first managed exception abandons the remaining steps, sets the
// failure flag, is logged, asks the application to quit and goes on to the caller. Singletons
// created before it are not taken back.
void GameRoot::StartUp()
{
    try
    {
        // Scene 0 replaces whatever was loaded, on the next frame; nothing below reaches into it.
        LoadFirstScene();
        // The file key is a setting: the storage gets it once the master data is in.
        Singleton<SecureStorage>::Create(nullptr);
        Singleton<MessageBus>::Create();
        Singleton<GameClock>::Create();
        Singleton<ServerClient>::Create(); // the server request runners, in arrival order
        Singleton<AssetBundleService>::Create();
        if (s_Root.texts.Get() != nullptr)
            Singleton<Localization>::Create(s_Root.texts, Localization::LanguageName(ZavelEngine::Application::get_systemLanguage()),
                                            ZavelEngine::Application::get_platform());
        else
            Singleton<Localization>::Create();
        Singleton<SaveManager>::Create();
        Singleton<ResourceCache>::Create();
        Ref<MasterDataManager> md = s_Root.masterData.Get() != nullptr ? Singleton<MasterDataManager>::Create(s_Root.masterData)
                                                                        : Singleton<MasterDataManager>::Create();
        // Data the rules cannot run on stops the start here, every problem named, rather than
        // failing every frame later without a name.
        if (ListRef<StringRef> problems = md->Validate(); problems->Count() > 0)
        {
            // Collects every problem into one text, each on its own indented line, so two problems
            // give three lines: the heading and one for each. The throw ends in the catch below
            // like any other failure.
            std::string text = "the master data is not usable:";
            for (StringRef line : *problems)
                text += "\n  " + line->ToUTF8();
            Vantix::Throw<System::Exception>(text.c_str());
        }
        Ref<MasterData> data = md->GetData();
        // The stores' keys are settings of the data.
        Ref<PersistenceSettings> persistence = data->GetPersistenceSettings();
        SecureStorage::SetKey(persistence->SecureStorageKey());
        // The queue takes its key when it is created, so it cannot be created before the master
        // data has been read and validated.
        Singleton<SaveRequestQueue>::Create(persistence->ContainerKey());
        Singleton<CrashReportStarter>::Create();
        Ref<EnvironmentSettings> env = data->GetEnvironmentSettings();
        Analytics::InstallConfiguration(data->GetAnalyticsOptions());
        Singleton<Analytics>::Create(env->analyticsEnabled);
        Singleton<NotificationService>::Create();
        Singleton<ImageLoader>::Create();
        Singleton<DevConsole>::Create();
        Singleton<RewardGranter>::Create();
        // The tracker exists only when the data has achievement settings, so code that uses it
        // tests for null, as ResetGame does.
        if (data->GetAchievementSettings().Get() != nullptr)
            Singleton<AchievementTracker>::Create();
        Singleton<PersistentPrefabs>::Create();
        // The return value is not needed: the controller is reached through its singleton from
        // here on.
        BuildFlow(data);

        Ref<ZavelEngine::GameObject> host = ZavelEngine::GameObject::Create(Vantix::Str(kHostName));
        s_Root.host = host;
        // The scene load asked for at the top replaces the scene on the next frame. Without this
        // call the host, and with it the root component, the registry and the console, would go
        // with the old scene.
        ZavelEngine::Object::DontDestroyOnLoad(host);
        // The debug component: the performance overlay, shown from the first frame.
        if (env->debugComponent)
            host->AddComponent<PerformanceOverlay>()->set_Visible(true);
        host->AddComponent<AutoPlayDriver>();
        // Adding the component does not read the saves yet; its Start queues them through
        // BeginLoad.
        s_Root.instance = host->AddComponent<GameRoot>();
        s_Root.registry = host->AddComponent<SystemRegistry>();
        s_Root.registry->Initialize(env->featureTables);
        // The console panel, shown by key; it brings its two overlays onto the host itself.
        host->AddComponent<DevConsoleView>();
    }
    catch (const Vantix::ManagedException& e)
    {
        // Set before the text is built and logged, so the flag stands even if one of those steps
        // throws.
        s_Root.startUpFailed = true;
        StringRef text = System::String::Concat(Vantix::Str(kStartUpFailedPrefix).Get(),
                                                ZavelEngine::ExceptionToString(Ref<System::Exception>(e.Object())).Get());
        // Before the environment is known the game log writes nothing; this line must show.
        if (GameLog::IsEnabled())
            LogUtil::ErrorWithContext(Vantix::Str(kStartUpContext), text);
        else
            ZavelEngine::Debug::LogError(text);
        // Must come before the rethrow, which leaves the function at once.
        Quit();
        throw;
    }
}

void GameRoot::Restart()
{
    Ref<GameRoot> root = s_Root.instance;
    root->ResetGame(); // no root component: a null reference
}

void GameRoot::Quit() { ZavelEngine::Application::Quit(); }

void GameRoot::QuitIfStartFailed()
{
    if (s_Root.startUpFailed)
        Quit();
}

// ---- the start-up steps ---------------------------------------------------------------------

namespace
{
// Any negative value means no override, and IsLowMemoryDevice then asks the engine. Zero is a real
// override: it stands for an unknown device.
int32_t s_DeviceGenerationForTests = -1;
// Replaces the engine's time in EngineTime, which the time limit of the copy check reads. Null
// means the engine's own time.
float (*s_EngineTimeForTests)() = nullptr;

float EngineTime() { return s_EngineTimeForTests != nullptr ? s_EngineTimeForTests() : ZavelEngine::Time::get_time(); }

// Needs the Localization singleton, so it can be used only after StartUp has created it.
StringRef Text(const char* key) { return Singleton<Localization>::GetInstance()->Get(Vantix::Str(key)); }

void StartUpLine(const char* text) { GameLog::Write(static_cast<int32_t>(LogCategory::StartUp), Vantix::Str(text)); }

// Null and zero length count as the same thing, so callers need no null test of their own.
bool IsEmpty(StringRef s) { return s.Get() == nullptr || s->length == 0; }

// One shared confirm action per popup kind, made on first use (static storage: scanned).
Vantix::DelegateRef<void()> SharedAction(int kind)
{
    // Kind 0 opens the configured address, 1 quits, 2 acknowledges the device warning. Both arrays
    // have three entries and the index is not checked, so a new kind needs an entry in each.
    static Vantix::DelegateRef<void()> actions[3];
    if (actions[kind].Get() == nullptr)
    {
        void (*const fns[3])() = {&GameRoot::OpenConfiguredUrl, &GameRoot::QuitApplication, &GameRoot::AcknowledgeDeviceWarning};
        void (*fn)() = fns[kind];
        actions[kind] = System::Delegate<void()>::From([fn]() { fn(); });
    }
    return actions[kind];
}

// Fills a request, hands it to the flow and fires the popup's trigger.
void ShowPopup(Ref<GameRoot> root, const char* titleKey, StringRef message, const char* captionKey, StringRef featuredCabbie,
               int actionKind, const char* trigger)
{
    // Every popup gets a request of its own; only the confirm actions and the picture's completion
    // are shared between popups.
    Ref<PopupRequest> request = Vantix::New<PopupRequest>();
    request->title = Text(titleKey);
    request->message = message;
    // The picture can be loaded only when there is an image to fill, so the action keeps the root,
    // the request and the cabbie id until it is invoked with one.
    request->imageSetup = System::Delegate<void(Ref<ZavelEngine::UI::Image>)>::From(
        [root, request, featuredCabbie](Ref<ZavelEngine::UI::Image> image) { root->LoadFeaturedCabbieImage(request, featuredCabbie, image); });
    // These notices offer no choice: confirming is the one action the request offers.
    request->showCancel = false;
    request->confirmCaption = Text(captionKey);
    request->confirmAction = SharedAction(actionKind);
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // The variable is set before the trigger fires, so a state entered by the transition finds
    // this request and not the one of an earlier popup.
    flow->SetVariable(Vantix::Str(PopupRequest::kVariable), request);
    flow->TriggerTransition(Vantix::Str(trigger));
}

// The completion every featured picture shares: the image shows once its picture is there.
ImageLoadedCallback ShowWhenLoaded()
{
    // The picture may arrive after its popup has closed. The object test skips an image that no
    // longer exists.
    static ImageLoadedCallback shared = System::Delegate<void(ImageRef)>::From([](ImageRef image) {
        if (ZavelEngine::Object::OperatorBool(image))
            UiUtil::SetGraphicOpaque(image);
    });
    return shared;
}

Ref<GeneralSettings> General() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetGeneralSettings(); }
} // namespace

StringRef GameRoot::SaveResultName(int32_t code)
{
    // The name goes into the log and, through StartGame, into the error notice the player reads. A
    // new code without an entry here still works but shows as a bare number.
    static const struct
    {
        int32_t code;
        const char* name;
    } names[] = {
        {kSaveOk, "Ok"}, {kSaveChecksumMismatch, "ChecksumMismatch"}, {kSaveChecksumFailed, "ChecksumFailed"},
        {kSaveMoveAsideFailed, "MoveAsideFailed"}, {kSaveBackupNotDeleted, "BackupNotDeleted"}, {kSaveFolderFailed, "FolderFailed"},
        {kSaveEncipherFailed, "EncipherFailed"}, {kSaveQueueFailed, "QueueFailed"}, {kSaveMissing, "Missing"},
        {kSaveReadFailed, "ReadFailed"}, {kSaveWriteFailed, "WriteFailed"}, {kSaveInvalidPath, "InvalidPath"},
        {kSaveNotAContainer, "NotAContainer"}, {kSaveMigrationStepFailed, "MigrationStepFailed"},
        {kSaveMigrationCycle, "MigrationCycle"}, {kSaveMigrationNoPayload, "MigrationNoPayload"},
        {kSaveVersionTooNew, "VersionTooNew"}, {kSaveNoMigrationStep, "NoMigrationStep"}, {kSaveNoPayload, "NoPayload"},
        {kSaveRestoreFailed, "RestoreFailed"}, {kSaveDecodeFailed, "DecodeFailed"}, {kSaveVersionMissing, "VersionMissing"},
        {kSaveUnsupportedContainer, "UnsupportedContainer"}, {kSaveBuildFailed, "BuildFailed"},
        {kSaveSerializeFailed, "SerializeFailed"}, {kSaveRemoteFailed, "RemoteFailed"},
    };
    for (const auto& n : names)
        if (n.code == code)
            return Vantix::Str(n.name);
    return Vantix::Format("{0}", code); // an unnamed code reads as its number
}

// Settles which user id the run uses and returns true only when neither record supplied one.
// Example: with save times 100 for the state and 200 for the usage record, the usage record's id
// is the candidate; with equal times the state's id is, unless it is empty. A candidate goes to
// the store and to analytics, and the records themselves are left as they are.
bool GameRoot::ReconcileUserId(Ref<PlayerState> state, Ref<UsageRecord> timeRecord)
{
    if (state.Get() == nullptr || timeRecord.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("the user id needs both saved records");
    // The newer record's id wins; an empty id of the player state leaves the usage record's.
    StringRef candidate = state->lastSaveTime < timeRecord->lastSaveTime || IsEmpty(state->textFieldF) ? timeRecord->text : state->textFieldF;
    // The storage is created early in StartUp, so a null here means that the start did not get
    // that far.
    Ref<SecureStorage> store = Singleton<SecureStorage>::GetInstance();
    if (store.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("the user id store does not exist");
    // No id to carry over: both records take the one the store holds. The true result makes
    // StartGame mark both records for writing and log the new-user event.
    if (IsEmpty(candidate))
    {
        state->textFieldF = store->get_UniqueUserId();
        timeRecord->text = store->get_UniqueUserId();
        return true;
    }
    StringRef stored = store->get_UniqueUserId();
    // The texts are compared, not the references, because the two strings come from different
    // sources. An equal id skips both the store and analytics.
    if (!IsEmpty(stored) && stored->ToUTF8() == candidate->ToUTF8())
        return false;
    store->set_UniqueUserId(candidate);
    // Analytics hears of the id only when it changed and only if the singleton exists. The store
    // has been updated by then, so the id is kept either way.
    if (Singleton<Analytics>::HasInstance())
        Analytics::SetUserId(candidate);
    return false;
}

void GameRoot::SetDeviceGenerationForTests(int32_t generation) { s_DeviceGenerationForTests = generation; }
void GameRoot::SetEngineTimeForTests(float (*source)()) { s_EngineTimeForTests = source; }

// True for 1 to 11, 14 and 15. So 11 counts as low memory, while 12, 13, 16 and the 0 of an
// unknown device do not.
bool GameRoot::IsLowMemoryGeneration(int32_t generation) { return (generation >= 1 && generation <= 11) || generation == 14 || generation == 15; }

bool GameRoot::IsLowMemoryDevice()
{
    int32_t generation = s_DeviceGenerationForTests;
    // An override of zero or more skips the engine call, so tests need no device layer.
    if (generation < 0)
    {
        try
        {
            generation = VANTIX_ICALL(int32_t (*)(), "ZavelEngine.iOS.Device::get_generation")();
        }
        catch (const Vantix::ManagedException&)
        {
            generation = 0; // a player without the device layer: an unknown device
        }
    }
    GameLog::Info(Vantix::Format("Device generation {0}", generation));
    return IsLowMemoryGeneration(generation);
}

// Runs only for a state that was read, and before it becomes the root's state. A new game is set
// up without these hooks.
void GameRoot::RunPlayerStateLoadHooks(Ref<PlayerState> state)
{
    // Each hook runs in its own guard: a failing one is logged and the next still runs.
    StateFixups::RunAll(state, Singleton<MasterDataManager>::GetInstance()->GetData());
}

// Needs the services and the flow, so both StartGame and ResetGame call it as their last step,
// after the game-started condition has been set.
void GameRoot::StartOpeningFlow()
{
    Ref<GameServices> services = GameServices::Get();
    Ref<TutorialFacade> tutorial = services->GetTutorial();
    // As long as the key step is open the secondary flag is forced on. Once the step is completed
    // the flag keeps whatever value it had.
    if (!TutorialFacade::IsKeyStepCompleted())
        tutorial->SetSecondaryFlag(true);
    const bool flagA = services->GetTutorialFlag1();
    // With the first flag set the step is not looked up at all.
    const bool begun = flagA || tutorial->IsStepCompleted(Vantix::Str(TutorialService::KeyTutorialStep));
    // The secondary flag picks the test: while it is off, the opening needs a tutorial that has
    // begun; while it is on, only flag 5 counts. So with the flag on and flag 5 off there is no
    // opening, even when the tutorial has begun.
    const bool opening = (!tutorial->GetSecondaryFlag() && begun) || (tutorial->GetSecondaryFlag() && tutorial->GetFlag5());
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // Without an opening only the tutorial condition is written. The opening condition and its two
    // variables keep their values, which after a reset can include conditions carried over from
    // the old flow.
    if (opening)
    {
        flow->SetCondition(Vantix::Str(kOpeningCondition), true);
        flow->SetCondition(Vantix::Str(kTutorialCondition), true);
        flow->SetVariableBool(Vantix::Str(kOpeningVariable1), true);
        flow->SetVariableBool(Vantix::Str(kOpeningVariable2), true);
    }
    else
        flow->SetCondition(Vantix::Str(kTutorialCondition), false);
    // Entered last in both cases, so the conditions above are already decided when the location
    // is.
    LocationTravel::EnterLocation(services->GetCurrentLocationId());
}

// Only asks the two roots to save and does not wait for the queue, unlike OnApplicationQuit. The
// services must exist; the usage root may be absent.
void GameRoot::SaveNow()
{
    StartUpLine("Saving now");
    GameServices::Get()->RequestSave();
    if (Ref<UsageRoot> usage = Singleton<UsageRoot>::GetInstance(); usage.Get() != nullptr)
        usage->RequestSave();
}

// Runs as a popup's confirm action, so a failure to open the address is logged and goes no
// further.
void GameRoot::OpenConfiguredUrl()
{
    try
    {
        ZavelEngine::Application::OpenURL(General()->linkAddress);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

void GameRoot::AcknowledgeDeviceWarning()
{
    Ref<GameServices> services = GameServices::Get();
    // This is the flag StartGame tests before it warns. Marking the services dirty gets it
    // written, so the warning does not return on the next run.
    services->GetState()->flag1 = true;
    services->MarkDirty();
}

// ---- the component ----------------------------------------------------------------------------

void GameRoot::Start()
{
    StartUpLine("Root component started");
    BeginLoad();
}

// Makes default records and queues the reads of the saved ones. Start calls it, and StartGame does
// so too if its answers object is still null; creating that object here keeps StartGame from doing
// it twice.
void GameRoot::BeginLoad()
{
    // The defaults make sure both records exist whatever the reads bring: they are what the game
    // runs on when a file cannot be used.
    if (m_TimeRecord.Get() == nullptr)
        m_TimeRecord = Vantix::New<UsageRecord>();
    if (m_PlayerState.Get() == nullptr)
        m_PlayerState = Vantix::New<PlayerState>();
    if (m_Answers.Get() == nullptr)
        m_Answers = Vantix::New<StartLoadAnswers>();
    // A root that already exists means the services are there, so nothing is read. The two loaded
    // flags then stay false, and the phases that test them, such as the device warning, do not
    // run.
    if (Singleton<UsageRoot>::HasInstance() || Singleton<GameServices>::HasInstance())
    {
        m_ServicesReady = true;
        return;
    }
    // The worker only posts the answers; the root applies them on the main thread, where the
    // master data and the flow may be touched.
    Ref<StartLoadAnswers> answers = m_Answers;
    // Holds the shared answers object and not the component. The code and the object are written
    // under the lock together with the flag, so a reader that sees the flag sees the whole answer;
    // the pulse wakes the wait in StartGame.
    SaveCallbackRef timeDone = SaveCallback::From([answers](int32_t code, Ref<System::Object> loaded) {
        Vantix::MonitorLock held(answers);
        answers->timeCode = code;
        answers->timeObject = loaded;
        answers->timeAnswered = true;
        Vantix::MonitorPulseAll(answers.Get());
    });
    SaveCallbackRef playerDone = SaveCallback::From([answers](int32_t code, Ref<System::Object> loaded) {
        Vantix::MonitorLock held(answers);
        answers->playerCode = code;
        answers->playerObject = loaded;
        answers->playerAnswered = true;
        Vantix::MonitorPulseAll(answers.Get());
    });
    try
    {
        UsageRecord::QueueRead(UsageRecord::GetSavePath(), timeDone);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
        // A read that could not be queued is answered here with a failure code. Without an answer
        // StartGame would wait its full limit and the services would never be built.
        timeDone->Invoke(kSaveQueueFailed, nullptr);
    }
    try
    {
        EconomyStartup::QueueStateRead(playerDone);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
        // As above: a failed request still counts as an answer, and the player state then goes
        // through the handling of an unreadable file.
        playerDone->Invoke(kSaveQueueFailed, nullptr);
    }
}

// Turns the answer into the usage record of the run. The loaded flag at the end means that the
// read is concluded, not that it succeeded; the result code tells the two apart.
void GameRoot::OnTimeRecordLoaded(int32_t code, Ref<System::Object> loaded)
{
    bool migrated = false;
    // The class must match exactly, so an object of a derived class is refused too.
    if (code == kSaveOk && loaded.Get() != nullptr && loaded->GetClass() != Vantix::ClassOf<UsageRecord>())
    {
        // Another class: the default record stays, and the file is kept aside, not saved over.
        code = kSaveDecodeFailed;
        UsageRecord::FinishRead(UsageRecord::GetSavePath(), code, nullptr);
    }
    else
    {
        // Missing and unusable files go through the record's own handling (the plain file of
        // earlier builds; a damaged file is set aside, never saved over).
        Ref<UsageRecord> record = UsageRecord::FinishRead(UsageRecord::GetSavePath(), code, loaded, &migrated);
        // FinishRead hands back the loaded object itself when it accepts it. Another object means
        // the values were refused, so the result no longer counts as a success.
        if (code == kSaveOk && loaded.Get() != record.Get())
            code = kSaveDecodeFailed; // impossible values
        // Only an accepted or a migrated record replaces the default from BeginLoad.
        if (code == kSaveOk || migrated)
            m_TimeRecord = record;
    }
    // Kept for StartGame, which marks the usage root dirty so that a migrated record is written in
    // the new form.
    m_UsageMigrated = migrated;
    m_TimeRecordResult = code;
    m_TimeRecordLoaded = true;
}

// Ends in one of three ways: a record of another class leaves the plain default state, a loaded
// state takes its place, and anything else sets up a new game. All three set the loaded flag,
// without which the services would not be built.
void GameRoot::OnPlayerStateLoaded(int32_t code, Ref<System::Object> loaded)
{
    Ref<MasterData> master = Singleton<MasterDataManager>::GetInstance()->GetData();
    if (code == kSaveOk && loaded.Get() != nullptr && loaded->GetClass() != Vantix::ClassOf<PlayerState>())
    {
        // Another class: the default record stays, without the new-game set-up; the file is
        // kept aside, not saved over.
        EconomyStartup::FinishStateRead(kSaveDecodeFailed, nullptr);
        m_PlayerStateResult = kSaveDecodeFailed;
        m_PlayerStateLoaded = true;
        return;
    }
    GameStateLoad outcome = EconomyStartup::FinishStateRead(code, loaded);
    if (outcome.status == GameStateLoadStatus::Loaded)
    {
        // The fix-ups run before the state is put in place, so later phases see only the corrected
        // one.
        RunPlayerStateLoadHooks(outcome.state);
        m_PlayerState = outcome.state;
        // The loader can ask for the state to be written again; the wish is passed on when the
        // services are built.
        m_StateNeedsWrite = outcome.rewrite;
        // A state was obtained although the answer held no object, so the result names that
        // instead of a plain success, and StartGame logs it.
        if (code == kSaveOk && loaded.Get() == nullptr)
            code = kSaveNoPayload;
        m_PlayerStateResult = code == kSaveMissing ? kSaveOk : code; // the earlier format's file was read
    }
    else
    {
        // Leaves the reason in a flow variable before the new game is set up, so the flow can tell
        // the player why the progress is not there.
        if (outcome.status == GameStateLoadStatus::Unreadable)
            if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
                flow->SetVariable(Vantix::Str("saveProblem"), Vantix::Str(outcome.message.c_str()));
        // Fills the default state made in BeginLoad in place. It has to be written afterwards,
        // since no file holds it yet.
        NewGameSetup::SetUpNewGame(m_PlayerState, master);
        m_StateNeedsWrite = true;
        // A usable file with impossible values was set aside: it counts as not converting.
        m_PlayerStateResult = code == kSaveOk ? kSaveDecodeFailed : code;
    }
    m_PlayerStateLoaded = true;
}

// A null platform throws before the flag is set. The answer has been taken out by then, so the
// copy check would end only through its time limit.
void GameRoot::OnCloudTimeRecordChecked(int32_t, Ref<System::Object>)
{
    Ref<PlatformServices> platform = Singleton<PlatformServices>::GetInstance();
    if (platform.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("the platform services do not exist");
    // No remote copy is ever available here: the answer only concludes the query.
    m_TimeCopyAnswered = true;
}

void GameRoot::OnCloudPlayerStateChecked(int32_t, Ref<System::Object>)
{
    Ref<PlatformServices> platform = Singleton<PlatformServices>::GetInstance();
    if (platform.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("the platform services do not exist");
    m_PlayerCopyAnswered = true;
}

void GameRoot::Update()
{
    ++m_Frames;
    // The clock moves before the phases run, so everything they do reads this frame's time.
    GameClock::AdvanceWithEngine(static_cast<double>(ZavelEngine::Time::get_realtimeSinceStartup()));
    StartGame();
}

// Runs every frame and falls through its phases in order. A flag set by one phase can open the
// next in the same frame, and each phase has a flag that keeps it from running twice.
void GameRoot::StartGame()
{
    if (m_Answers.Get() == nullptr)
        BeginLoad();
    // Nothing of the game can run before the records are there: the first step waits for the
    // worker's answers (bounded), so a run on a fixed clock builds the services on the same frame.
    if (!m_LoadWaited && !m_ServicesReady)
    {
        // Set before the wait, so the game blocks for at most one frame. If the time runs out,
        // later frames simply look for the answers and the services are built when both are in.
        m_LoadWaited = true;
        // Real time, not the game's clock: a fixed clock never runs out.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EconomyStartup::kLoadWaitMilliseconds);
        Vantix::MonitorLock held(m_Answers);
        // Goes on while either answer is outstanding and time is left. The monitor is released
        // during each wait, so the worker can post; the slices of 50 ms let the limit be checked
        // again even if no pulse comes.
        while ((!(m_Answers->timeAnswered || m_TimeRecordLoaded) || !(m_Answers->playerAnswered || m_PlayerStateLoaded)) &&
               std::chrono::steady_clock::now() < until)
            Vantix::MonitorWait(m_Answers.Get(), 50);
    }
    // The worker's answers, applied here in the order of the phases.
    bool time = false, player = false, timeCopy = false, playerCopy = false;
    int32_t timeCode = 0, playerCode = 0, timeCopyCode = 0, playerCopyCode = 0;
    Ref<System::Object> timeObject, playerObject;
    {
        Vantix::MonitorLock held(m_Answers);
        // Swapping takes each flag and object and leaves false and null behind, so an answer is
        // applied once. The lock ends with this block, and the handlers below run without it.
        std::swap(time, m_Answers->timeAnswered);
        timeCode = m_Answers->timeCode;
        std::swap(timeObject, m_Answers->timeObject);
        std::swap(player, m_Answers->playerAnswered);
        playerCode = m_Answers->playerCode;
        std::swap(playerObject, m_Answers->playerObject);
        std::swap(timeCopy, m_Answers->timeCopyAnswered);
        timeCopyCode = m_Answers->timeCopyCode;
        std::swap(playerCopy, m_Answers->playerCopyAnswered);
        playerCopyCode = m_Answers->playerCopyCode;
    }
    // The handlers run before the phases, so answers that arrive in this frame already count in
    // it.
    if (time)
        OnTimeRecordLoaded(timeCode, timeObject);
    if (player)
        OnPlayerStateLoaded(playerCode, playerObject);
    if (timeCopy)
        OnCloudTimeRecordChecked(timeCopyCode, nullptr);
    if (playerCopy)
        OnCloudPlayerStateChecked(playerCopyCode, nullptr);

    // 1. The copy queries, once a social user is signed in.
    if (!m_CopyQueriesSent && PlatformServices::IsSignedIn())
    {
        StartUpLine("Asking for the other copies of the saves");
        Ref<StartLoadAnswers> answers = m_Answers;
        Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance();
        queue->QueryRemote(Vantix::ClassOf<UsageRecord>(), Vantix::Str(UsageRecord::GetSavePath().c_str()),
                           SaveCallback::From([answers](int32_t code, Ref<System::Object>) {
                               Vantix::MonitorLock held(answers);
                               answers->timeCopyCode = code;
                               answers->timeCopyAnswered = true;
                           }));
        queue->QueryRemote(Vantix::ClassOf<PlayerState>(), Vantix::Str(EconomyStartup::SavePath().c_str()),
                           SaveCallback::From([answers](int32_t code, Ref<System::Object>) {
                               Vantix::MonitorLock held(answers);
                               answers->playerCopyCode = code;
                               answers->playerCopyAnswered = true;
                           }));
        // Set after both queries are queued. Without a signed-in user this is never reached, and
        // phase 4 concludes by its time limit.
        m_CopyQueriesSent = true;
    }

    // 2. The service roots over the two records.
    if (m_TimeRecordLoaded && m_PlayerStateLoaded && !m_ServicesReady)
    {
        // The id is settled before the services are built over the records, so they start with the
        // final one. A new user's state must be written even when the file itself needed no
        // rewrite.
        const bool newUser = ReconcileUserId(m_PlayerState, m_TimeRecord);
        StartUpLine("Building the services");
        EconomyStartup::BuildServices(m_PlayerState, m_StateNeedsWrite || newUser);
        Ref<UsageRoot> usage = Singleton<UsageRoot>::Create(m_TimeRecord, false);
        // The root is created over a record that counts as saved, so a migrated one or one with a
        // new id is marked explicitly.
        if (m_UsageMigrated || newUser)
            usage->MarkDirty();
        // Set before the remaining steps: if one of them throws, the next frame does not build the
        // services a second time.
        m_ServicesReady = true;
        // A file that does not exist is normal on a first run and is not reported; every other
        // result but success is.
        for (int32_t code : {m_TimeRecordResult, m_PlayerStateResult})
            if (code != kSaveOk && code != kSaveMissing)
                LogUtil::ErrorWithContext(Vantix::Str("GameRoot.StartGame"), Vantix::Format("A saved record did not load: {0}", SaveResultName(code)));
        try
        {
            // Has a guard of its own, so the game still starts when one of these cannot be
            // created.
            CreateLateSingletons();
        }
        catch (const Vantix::ManagedException& e)
        {
            LogUtil::ErrorWithContext(Vantix::Str("GameRoot.CreateLateSingletons"), Vantix::Str(e.Message().c_str()));
        }
        // The dispatcher and its session object are made together and only once. The session
        // object is kept across scene loads, as ResetGame loads scene 0 again.
        if (!Singleton<AnalyticsDispatcher>::HasInstance())
        {
            Singleton<AnalyticsDispatcher>::Create(
                Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->analytics);
            Ref<ZavelEngine::GameObject> sessions = ZavelEngine::GameObject::Create(Vantix::Str("AnalyticsSessions"));
            ZavelEngine::Object::DontDestroyOnLoad(sessions);
            sessions->AddComponent<AnalyticsSessionTracker>();
        }
        if (newUser)
            if (Ref<Analytics> analytics = Singleton<Analytics>::GetInstance(); analytics.Get() != nullptr)
                analytics->LogEvent(Vantix::Str(kNewUserEvent));
        Ref<GameServices> services = GameServices::Get();
        // Counted here and not in ResetGame, so a soft reset is not another launch.
        services->SetLaunchCount(services->GetLaunchCount() + BigInt(1));
        // The login at load came before the save: a player who signed out stays out.
        if (services->GetSocialDisabled())
            if (Ref<SocialPlatformService> social = Singleton<SocialPlatformService>::GetInstance(); social.Get() != nullptr)
                social->KeepSignedOut();
        // The message goes out first, then the condition is set, then the opening is chosen.
        // ResetGame keeps the same order.
        Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kGameStartedMessage));
        Singleton<FlowController>::GetInstance()->SetCondition(Vantix::Str(kGameStartedCondition), true);
        StartOpeningFlow();
    }

    // 3. The platform hears that the state is there.
    if (m_TimeRecordLoaded && m_PlayerStateLoaded && m_ServicesReady && !m_PlatformServicesTold)
    {
        m_PlatformServicesTold = true;
        if (Ref<PlatformServices> platform = Singleton<PlatformServices>::GetInstance(); platform.Get() != nullptr)
            platform->OnStateLoaded();
    }

    // 4. The copy check: both answers, or long enough without them.
    if (m_ServicesReady && !m_CopyCheckDone &&
        ((m_TimeCopyAnswered && m_PlayerCopyAnswered) || EngineTime() > kCopyCheckSeconds))
    {
        // No remote store exists here, so neither query finds a copy record.
        GameLog::Write(static_cast<int32_t>(LogCategory::StartUp),
                       Vantix::Format("Copy check: usage answered {0}, state answered {1}, usage without copy {2}, state without copy {3}",
                                      m_TimeCopyAnswered, m_PlayerCopyAnswered, true, true));
        // Reached by both answers or by the time limit, so a player who is offline or not signed
        // in does not keep this phase open.
        m_CopyCheckDone = true;
    }

    // 5-6. The notice that a save was refused.
    if (m_ServicesReady && GameServices::Get()->IsSaveBlocked())
        m_SaveNoticePending = true;
    if (m_SaveNoticePending && !m_SaveNoticeShown)
    {
        // Set before the popup is made, so the notice appears once even though the pending flag
        // stays on. Confirming it opens the configured address.
        m_SaveNoticeShown = true;
        ShowPopup(this, kSaveNoticeTitle, Text(kSaveNoticeMessage), kSaveNoticeCaption, General()->featuredCabbieA, 0, kNoticeTrigger);
    }

    // 7-8. The notice of a save error: the game ends when the player confirms.
    if (m_ServicesReady && GameServices::Get()->GetSaveErrorCode() != 0)
        m_ErrorNoticePending = true;
    if (m_ErrorNoticePending && !m_ErrorNoticeShown)
    {
        m_ErrorNoticeShown = true;
        const std::string message = Text(kErrorMessage)->ToUTF8();
        const std::string token = kErrorCodeToken, name = SaveResultName(GameServices::Get()->GetSaveErrorCode())->ToUTF8();
        std::string replaced = message;
        // The search goes on behind the inserted name, so a name that contained the token could
        // not loop for ever. Example: a token of 3 characters found at 10 and replaced by
        // "WriteFailed" (11 characters) lets the next search start at 21.
        for (size_t at = replaced.find(token); at != std::string::npos; at = replaced.find(token, at + name.size()))
            replaced.replace(at, token.size(), name);
        // Action 1 quits the application when the player confirms.
        ShowPopup(this, kErrorTitle, Vantix::Str(replaced.c_str()), kErrorCaption, General()->featuredCabbieB, 1, kNoticeTrigger);
    }

    // 9-10. The low-memory device warning, until the player acknowledged it once.
    if (m_PlayerStateLoaded && m_ServicesReady && !m_DeviceCheckDone && !m_DeviceNoticePending)
    {
        // Asked once, since either outcome closes this test. A pending notice is shown by the
        // block below in the same frame. Only confirming sets the flag in the state, so a warning
        // that was not confirmed comes back on the next run.
        if (IsLowMemoryDevice() && !GameServices::Get()->GetState()->flag1)
            m_DeviceNoticePending = true;
        else
            m_DeviceCheckDone = true;
    }
    if (m_DeviceNoticePending && !m_DeviceCheckDone)
    {
        m_DeviceCheckDone = true;
        ShowPopup(this, kDeviceTitle, Text(kDeviceMessage), kDeviceCaption, General()->featuredCabbieC, 2, kDeviceWarningTrigger);
    }
}

void GameRoot::LoadFeaturedCabbieImage(Ref<PopupRequest> request, StringRef cabbieId, Ref<ZavelEngine::UI::Image> image)
{
    // An empty or unknown id leaves both the request and the image untouched, so the popup appears
    // without a featured picture.
    if (IsEmpty(cabbieId) || !Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->ContainsKey(cabbieId))
        return;
    request->featuredCabbieId = cabbieId;
    UiUtil::SetGraphicAlpha(image, 0.0f); // shown once the picture is there
    // The shared completion undoes the transparency set above; until it runs the image stays
    // invisible.
    ImageLoader::LoadCabbieImage(image, cabbieId, nullptr, ShowWhenLoaded());
}

void GameRoot::CreateLateSingletons()
{
    // Belongs to the first start only: ResetGame calls RecreateComponentSingletons directly.
    EconomyStartup::StartDistrictProcessor();
    RecreateComponentSingletons();
}

void GameRoot::RecreateComponentSingletons()
{
    // True from the second call on, when a reset finds the host of the earlier round.
    if (ZavelEngine::Object::OperatorBool(m_SingletonHost))
    {
        // The instances are cleared before the host goes, because Destroy, unlike
        // DestroyImmediate, does not take effect at once. The new components would otherwise find
        // the old ones still registered.
        ComponentSingleton<PointerState>::ClearInstance();
        ComponentSingleton<AudioStatusReceiver>::ClearInstance();
        ComponentSingleton<NotificationScheduler>::ClearInstance();
        ZavelEngine::Object::Destroy(m_SingletonHost, 0.0f);
        m_SingletonHost = nullptr;
    }
    m_SingletonHost = ZavelEngine::GameObject::Create(Vantix::Str(kSingletonHostName));
    ZavelEngine::Object::DontDestroyOnLoad(m_SingletonHost);
    m_SingletonHost->AddComponent<PointerState>();
    m_SingletonHost->AddComponent<AudioStatusReceiver>();
    // The device's notifications follow the state from here on.
    m_SingletonHost->AddComponent<NotificationScheduler>()->Enable();
    // Sent after all three components exist, so a listener can look them up at once.
    Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kSingletonsRecreatedMessage));
}

// Everything that still has to be written is queued first, then the save manager stops, and only
// then is the queue drained and stopped. A save queued after the wait would not be covered by it.
void GameRoot::OnApplicationQuit()
{
    if (Ref<GameServices> services = Singleton<GameServices>::GetInstance(); services.Get() != nullptr)
        services->stateHost->SaveNow();
    // The usage period ends and is queued before the queue stops, whichever quits first.
    if (Ref<UsageRoot> usage = Singleton<UsageRoot>::GetInstance(); usage.Get() != nullptr)
        if (Ref<UsageTracker> tracker = usage->hostObject->GetComponent<UsageTracker>(); tracker.Get() != nullptr)
            tracker->OnApplicationQuit();
    if (Ref<SaveManager> saves = Singleton<SaveManager>::GetInstance(); saves.Get() != nullptr)
        saves->Stop();
    if (Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance(); queue.Get() != nullptr)
    {
        // Bounded, so a stuck write cannot keep the application from quitting; the loss is at
        // least logged.
        if (!queue->WaitUntilIdle(kQuitSaveMilliseconds))
            GameLog::Error(Vantix::Str("The last save did not finish before quitting"));
        queue->Stop();
    }
}

// Rebuilds the flow and both roots over m_TimeRecord and m_PlayerState, without reading the files
// again. The flags of StartGame are not touched, so its phases do not repeat and notices already
// shown stay away. A failure is logged here and does not reach Restart's caller.
void GameRoot::ResetGame()
{
    try
    {
        // Looked up before anything is torn down: without a planner the reset ends here and the
        // running game is left as it was.
        Ref<NotificationScheduler> planner = ComponentSingleton<NotificationScheduler>::GetInstanceOrNull();
        if (planner.Get() == nullptr)
            Vantix::Throw<System::NullReferenceException>("the notification planner does not exist");
        planner->LogState(true);
        Ref<FlowController> old = Singleton<FlowController>::GetInstance();
        // Taken from the old controller before it goes; the new flow gets these conditions below.
        DictionaryRef<StringRef, bool> kept = old->KeepConditionsForReset();
        // The state hosts survive scene loads: the old states end with their hosts.
        old->DestroyStateHosts();
        Singleton<FlowController>::ClearInstance();
        LoadFirstScene();
        // The records the running game changed carry into the new roots.
        StartUpLine("Resetting the usage root");
        if (Ref<UsageRoot> usage = Singleton<UsageRoot>::GetInstance(); usage.Get() != nullptr)
        {
            // The usage root and the services root are replaced in the same way: clear the
            // instance, destroy its object, create a new one over the same record.
            Singleton<UsageRoot>::ClearInstance();
            ZavelEngine::Object::Destroy(usage->hostObject);
        }
        Singleton<UsageRoot>::Create(m_TimeRecord, false);
        StartUpLine("Usage root rebuilt");
        if (Ref<GameServices> services = Singleton<GameServices>::GetInstance(); services.Get() != nullptr)
        {
            Singleton<GameServices>::ClearInstance();
            ZavelEngine::Object::Destroy(services->host);
        }
        Singleton<GameServices>::Create(m_PlayerState, false);
        // The reset replaces the services root; the tracker outlives it and must not keep the
        // facade over the old state.
        if (Ref<AchievementTracker> tracker = Singleton<AchievementTracker>::GetInstance(); tracker.Get() != nullptr)
            tracker->OnServicesReplaced();
        Ref<FlowController> flow = BuildFlow(Singleton<MasterDataManager>::GetInstance()->GetData());
        // There may be nothing to carry over. The kept conditions go in before the game-started
        // condition and the opening flow, so values decided for the new run win over old ones.
        if (kept.Get() != nullptr)
            for (auto kv : *kept)
                flow->SetCondition(kv.key, kv.value);
        RecreateComponentSingletons();
        Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kGameStartedMessage));
        flow->SetCondition(Vantix::Str(kGameStartedCondition), true);
        StartOpeningFlow();
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

void AutoPlayDriver::Start()
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
    // Starts the count from now, so the first action comes a full interval later.
    lastAction = GameClock::NowMilliseconds();
}

void AutoPlayDriver::Update()
{
    if (!active)
        return;
    const int64_t now = GameClock::NowMilliseconds();
    // The comparison is strict. With the last action at 10000 and an interval of 2000 ms, nothing
    // happens at 12000 and the action comes at 12001 or later. The count restarts from the current
    // time, so a long frame leads to one action and not to several that catch up.
    if (lastAction + GameClock::SecondsToMilliseconds(interval) < now)
    {
        lastAction = now;
        ++actions;
        Act();
    }
}

void AutoPlayDriver::Act()
{
    // Outside a world there is no manager and the turn passes without effect, though Update has
    // already counted it. The spawner and the item group are tested in the same way.
    Ref<WorldManager> manager = ZavelEngine::Object::FindObjectOfType<WorldManager>();
    if (!ZavelEngine::Object::OperatorBool(manager))
        return;
    Ref<PassengerSpawner> spawner = manager->spawner;
    Ref<WorldItemGroup> items = manager->itemGroup;
    if (!ZavelEngine::Object::OperatorBool(spawner) || !ZavelEngine::Object::OperatorBool(items))
        return;
    // With the special object idle, about half of the actions go to it.
    Ref<WorldSpecialObject> special = ZavelEngine::Object::FindObjectOfType<WorldSpecialObject>();
    // With an idle special object the chances are 50% for it, 35% for the spawner and 15% for the
    // items (0.5 times 0.7 and 0.3). Without one they are 70% and 30%.
    if (ZavelEngine::Object::OperatorBool(special) && ZavelEngine::Random::get_value() < 0.5f && special->IsIdle())
    {
        special->StartAction();
        return;
    }
    if (ZavelEngine::Random::get_value() < 0.7f)
        spawner->NotifyRandom();
    else
        items->TriggerRandomAvailable();
}
} // namespace Game

VANTIX_DEFINE(Game::StartLoadAnswers, System::Object, "Assembly-CSharp.dll", "Game", "StartLoadAnswers", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GameRoot, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GameRoot", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(OnGameLoad);
    VANTIX_METHOD(OnApplicationQuit);
}
VANTIX_DEFINE(Game::AutoPlayDriver, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AutoPlayDriver", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
    VANTIX_METHOD(ToggleAutoPlay);
}
