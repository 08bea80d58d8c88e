#include "Game/Root/GameRoot.h"

#include "Game/Economy/Usage.h"

#include "Game/Achievements/AchievementTracker.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Core/SaveManager.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/EconomyStartup.h"
#include "Game/Economy/GameServices.h"
#include "Game/Notifications/NotificationService.h"
#include "Game/Persistence/SaveRequests.h"
#include "Game/Persistence/SecureStorage.h"
#include "Game/Root/PersistentPrefabs.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Server/ServerClient.h"
#include "Game/Services/Analytics.h"
#include "Game/Services/SocialPlatformService.h"
#include "Game/Services/AnalyticsDispatcher.h"
#include "Game/Services/PlatformServices.h"
#include "Game/Services/ResourceCache.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/WorldObjects.h"
#include "Game/World/ImageLoader.h"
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
struct RootState
{
    bool startUpFailed = false;
    Ref<GameRoot> instance;
    Ref<SystemRegistry> registry;
    Ref<ZavelEngine::GameObject> host;
    int64_t startMilliseconds = 0;
    Ref<MasterDataSource> masterData;
    Ref<LocalizationSource> texts;
};
RootState s_Root;

Ref<FlowController> BuildFlow(Ref<MasterData> data)
{
    Ref<FlowController> flow = Singleton<FlowController>::Create(data->GetFlowSettings());
    flow->CreateStateMachines(data->GetFlowMachineDefinitions());
    return flow;
}
} // namespace

bool GameRoot::StartUpFailed() { return s_Root.startUpFailed; }
Ref<GameRoot> GameRoot::Instance() { return s_Root.instance; }
Ref<SystemRegistry> GameRoot::Registry() { return s_Root.registry; }
Ref<ZavelEngine::GameObject> GameRoot::Host() { return s_Root.host; }
int64_t GameRoot::GetStartMilliseconds() { return s_Root.startMilliseconds; }

void GameRoot::SetDataSources(Ref<MasterDataSource> masterData, Ref<LocalizationSource> texts)
{
    s_Root.masterData = masterData;
    s_Root.texts = texts;
}

void GameRoot::ResetForTests()
{
    if (Ref<DevConsole> console = Singleton<DevConsole>::GetInstance(); console.Get() != nullptr)
        console->Detach();
    if (Ref<SaveManager> saves = Singleton<SaveManager>::GetInstance(); saves.Get() != nullptr)
        saves->Stop();
    if (Ref<SaveRequestQueue> queue = Singleton<SaveRequestQueue>::GetInstance(); queue.Get() != nullptr)
    {
        queue->WaitUntilIdle(kQuitSaveMilliseconds);
        queue->Stop();
    }
    s_Root = RootState();
    GameClock::StopFollowingEngine();
    EconomyStartup::Reset();
    CurvedWorldController::Current() = nullptr;
    GameStateHost::SetSavePath(nullptr);
    ResetAllSingletons();
    ResourceCache::ResetForTests();
    ImageLoader::ResetForTests();
}

void GameRoot::OnGameLoad()
{
    // The game's clock follows the engine's, so a run on a fixed frame clock is repeatable.
    GameClock::FollowEngine(static_cast<double>(ZavelEngine::Time::get_realtimeSinceStartup()));
    s_Root.startMilliseconds = GameClock::ReadUtcMilliseconds();
    ZavelEngine::Debug::Log(Vantix::Format("Game loading at {0} ms", s_Root.startMilliseconds));
    Singleton<PlatformServices>::Create();
    Singleton<PlatformServices>::GetInstance()->Start();
    Singleton<SocialPlatformService>::Create();
    Singleton<SocialPlatformService>::GetInstance()->Authenticate();
    StartUp();
}

void GameRoot::StartUp()
{
    try
    {
        using ZavelEngine::SceneManagement::SceneManager;
        if (SceneManager::get_sceneCountInBuildSettings() > 0)
            SceneManager::LoadSceneAsync(0, ZavelEngine::SceneManagement::LoadSceneMode::Single);
        Singleton<MessageBus>::Create();
        Singleton<GameClock>::Create();
        if (s_Root.texts.Get() != nullptr)
            Singleton<Localization>::Create(s_Root.texts, Localization::LanguageName(ZavelEngine::Application::get_systemLanguage()),
                                            ZavelEngine::Application::get_platform());
        else
            Singleton<Localization>::Create();
        Singleton<SaveManager>::Create();
        Singleton<ResourceCache>::Create();
        Ref<MasterDataManager> md = s_Root.masterData.Get() != nullptr ? Singleton<MasterDataManager>::Create(s_Root.masterData)
                                                                        : Singleton<MasterDataManager>::Create();
        Ref<MasterData> data = md->GetData();
        // The stores' keys are settings of the data: both wait for it.
        Ref<PersistenceSettings> persistence = data->GetPersistenceSettings();
        Singleton<SecureStorage>::Create(persistence->SecureStorageKey());
        Singleton<SaveRequestQueue>::Create(persistence->ContainerKey());
        Singleton<ServerClient>::Create();
        Singleton<CrashReportStarter>::Create();
        Ref<EnvironmentSettings> env = data->GetEnvironmentSettings();
        Analytics::InstallConfiguration(data->GetAnalyticsOptions());
        Singleton<Analytics>::Create(env->analyticsEnabled);
        Singleton<DevConsole>::Create();
        Singleton<NotificationService>::Create();
        if (Ref<AchievementSettings> achievements = data->GetAchievementSettings(); achievements.Get() != nullptr)
            Singleton<AchievementTracker>::Create(achievements->achievements);
        Singleton<PersistentPrefabs>::Create();
        Singleton<ImageLoader>::Create();
        BuildFlow(data);

        Ref<ZavelEngine::GameObject> host = ZavelEngine::GameObject::Create(Vantix::Str(kHostName));
        s_Root.host = host;
        ZavelEngine::Object::DontDestroyOnLoad(host);
        s_Root.instance = host->AddComponent<GameRoot>();
        s_Root.registry = host->AddComponent<SystemRegistry>();
        s_Root.registry->Initialize(env->featureTables);
        host->AddComponent<AutoPlayDriver>();
    }
    catch (const Vantix::ManagedException& e)
    {
        s_Root.startUpFailed = true;
        const std::string text = "Start-up failed: " + e.Message();
        // Before the environment is known the game log writes nothing; this line must show.
        if (GameLog::IsEnabled())
            LogUtil::ErrorWithContext(Vantix::Str("GameRoot.StartUp"), Vantix::Str(text.c_str()));
        else
            ZavelEngine::Debug::LogError(Vantix::Str(text.c_str()));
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

void GameRoot::Start() { GameLog::Write(static_cast<int32_t>(LogCategory::StartUp), Vantix::Str("Root component started")); }

void GameRoot::Update()
{
    ++m_Frames;
    GameClock::AdvanceWithEngine(static_cast<double>(ZavelEngine::Time::get_realtimeSinceStartup()));
    // The flow's states step once a frame (loads, entry, timers, teardown).
    if (Ref<FlowController> flow = Singleton<FlowController>::GetInstance(); flow.Get() != nullptr)
        flow->Update(ZavelEngine::Time::get_deltaTime());
    if (m_ServicesReady)
        return;
    // The saved state (or a new game) and the services root over it.
    m_ServicesReady = true;
    if (!Singleton<GameServices>::HasInstance())
        EconomyStartup::Start();
    GameLog::Write(static_cast<int32_t>(LogCategory::StartUp), Vantix::Str("Services ready"));
    if (!Singleton<AnalyticsDispatcher>::HasInstance())
    {
        Singleton<AnalyticsDispatcher>::Create(
            Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->analytics);
        Ref<ZavelEngine::GameObject> sessions = ZavelEngine::GameObject::Create(Vantix::Str("AnalyticsSessions"));
        ZavelEngine::Object::DontDestroyOnLoad(sessions);
        sessions->AddComponent<AnalyticsSessionTracker>();
    }
    Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kGameStartedMessage));
    Singleton<FlowController>::GetInstance()->SetCondition(Vantix::Str(kGameStartedCondition), true);
}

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
        if (!queue->WaitUntilIdle(kQuitSaveMilliseconds))
            GameLog::Error(Vantix::Str("The last save did not finish before quitting"));
        queue->Stop();
    }
}

void GameRoot::ResetGame()
{
    Ref<FlowController> old = Singleton<FlowController>::GetInstance();
    DictionaryRef<StringRef, bool> kept = old.Get() != nullptr ? old->KeepConditionsForReset() : DictionaryRef<StringRef, bool>();
    Singleton<FlowController>::ClearInstance();
    Ref<FlowController> flow = BuildFlow(Singleton<MasterDataManager>::GetInstance()->GetData());
    if (kept.Get() != nullptr)
        for (auto kv : *kept)
            flow->SetCondition(kv.key, kv.value);
    m_ServicesReady = false;
    if (Singleton<GameServices>::HasInstance())
        EconomyStartup::Restart();
    // The reset replaces the services root; the tracker outlives it and must not keep the
    // facade over the old state.
    if (Ref<AchievementTracker> tracker = Singleton<AchievementTracker>::GetInstance(); tracker.Get() != nullptr)
        tracker->OnServicesReplaced();
}

void AutoPlayDriver::Start()
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->AddListener(get_gameObject());
    lastAction = GameClock::NowMilliseconds();
}

void AutoPlayDriver::Update()
{
    if (!active)
        return;
    const int64_t now = GameClock::NowMilliseconds();
    if (lastAction + GameClock::SecondsToMilliseconds(interval) < now)
    {
        lastAction = now;
        ++actions;
        Act();
    }
}

void AutoPlayDriver::Act()
{
    Ref<WorldManager> manager = ZavelEngine::Object::FindObjectOfType<WorldManager>();
    if (!ZavelEngine::Object::OperatorBool(manager))
        return;
    Ref<PassengerSpawner> spawner = manager->spawner;
    Ref<WorldItemGroup> items = manager->itemGroup;
    if (!ZavelEngine::Object::OperatorBool(spawner) || !ZavelEngine::Object::OperatorBool(items))
        return;
    // With the special object idle, about half of the actions go to it.
    Ref<WorldSpecialObject> special = ZavelEngine::Object::FindObjectOfType<WorldSpecialObject>();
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
