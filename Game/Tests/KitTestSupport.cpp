/*
 * Builds a small game world for the kit's tests and moves its time by hand. KitFixture::SetUp
 * replaces the singletons and plugs in two clocks kept here for the whole process, seconds for the
 * engine and milliseconds for the game; KitFrame advances both and then runs a frame. Derived
 * fixtures supply their master data through Documents(), which SetUp calls. KitTextsFixture adds
 * Localization on top, reading from a temporary folder that it removes again.
 */
#include "Game/Tests/KitTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Game/Audio/SoundEffects.h"
#include "Game/Core/Localization.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Game/GameRegistration.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixJson.h"
#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"

namespace KitTest
{
namespace
{
double s_Seconds = 0;
double ReadSeconds() { return s_Seconds; }
int64_t ReadMilliseconds() { return ClockMilliseconds(); }
} // namespace

// Hands out the clock itself, so a test can set game time directly. Only KitFrame keeps it in step
// with the engine's seconds.
int64_t& ClockMilliseconds()
{
    static int64_t s_Milliseconds = 0;
    return s_Milliseconds;
}

GameTest::DocumentSet KitFixture::Documents() { return GameTest::MinimalDocuments(0); }

void KitFixture::SetUp()
{
    using namespace Game;
    RegisterGameClasses();
    CoreApiFixture::SetUp();
    ResetAllSingletons();
    GameInputModule::ResetForTests();
    s_Seconds = 0;
    SetTimeSinceStartupSource(&ReadSeconds);
    // Registered only when missing, as an earlier test in the same process may have done it. The
    // two manager classes are queued ahead of TimeManager.
    if (ClassRegistry::FindClass(TimeManager::kClassID) == nullptr)
    {
        if (ClassRegistry::FindClass(GameManager::kClassID) == nullptr)
            ClassRegistry::QueueRegistration(GameManager::kClassID, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        if (ClassRegistry::FindClass(GlobalGameManager::kClassID) == nullptr)
            ClassRegistry::QueueRegistration(GlobalGameManager::kClassID, &GlobalGameManager::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::QueueRegistration(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
        ClassRegistry::RegisterAllQueued();
    }
    auto* time = static_cast<TimeManager*>(MakeObject(TimeManager::kClassID));
    GetManagerRegistry().Set(kTimeManagerSlot, time);
    time->ResetTime(true);
    time->Update(); // the first frame after a reset has a fixed step of its own
    // Starting at 1000 s leaves room for times in the past that are still positive.
    ClockMilliseconds() = 1000000;
    GameClock::SetTimeSource(&ReadMilliseconds);
    Singleton<GameClock>::Create();
    Singleton<MasterDataManager>::Create(GameTest::MakeSource(Documents()).As<MasterDataSource>());
    Singleton<MessageBus>::Create();
    // A flow without scenes or machines: the controller exists for tests that set conditions, but
    // has nothing of its own to run.
    Ref<FlowSettings> settings = Vantix::Json::Deserialize<Ref<FlowSettings>>(R"({"scenes": {}})");
    settings->OnAfterRead();
    settings->machineNames = System::Array<Vantix::StringRef>::New(0);
    Singleton<FlowController>::Create(settings);
    state = Vantix::New<PlayerState>();
    Singleton<GameServices>::Create(state.Get(), false);
    // The scene's sound effects that buttons play on; not started, so it needs no audio sources.
    SingletonDetail::Slot<SoundEffects>::Instance() = Add<SoundEffects>(MakeGameObject("sound effects"), false);
}

void KitFixture::TearDown()
{
    state = nullptr;
    Game::GameInputModule::ResetForTests();
    // SetUp wrote this instance into its slot by hand, so it is cleared by hand as well.
    Game::LazyComponentSingleton<Game::SoundEffects>::ClearInstance();
    Game::GameClock::SetTimeSource(nullptr);
    GameTest::ResetSingletons();
    // The image loader's holds are process-wide, and the objects that hold them go below without
    // their OnDestroy (which would release them): let go of them here, or a later case finds them.
    Game::ImageLoader::ResetForTests();
    // Emptied before the base TearDown destroys the objects, so the registry is not left pointing
    // at a destroyed time manager.
    GetManagerRegistry().Set(kTimeManagerSlot, nullptr);
    SetTimeSinceStartupSource(nullptr);
    CoreApiFixture::TearDown();
}

void KitFixture::KitFrame(float dt)
{
    s_Seconds += dt;
    // Adding 0.5 rounds to the nearest millisecond: 0.15 s becomes 150 even if the float product
    // falls just below it. Steps under half a millisecond do not move this clock.
    ClockMilliseconds() += static_cast<int64_t>(dt * 1000.0f + 0.5f);
    // The time manager goes first, so components see the new time during the frame.
    GetTimeManager().Update();
    Frame(dt);
}

void KitTextsFixture::SetUp()
{
    // Must come first: it resets all singletons, which would drop a Localization created earlier.
    KitFixture::SetUp();
    namespace fs = std::filesystem;
    // The process id keeps test runs side by side out of each other's folder.
    m_TextFolder = (fs::temp_directory_path() / ("zavel-kit-texts-" + std::to_string(::getpid()))).string();
    fs::create_directories(m_TextFolder);
    fs::copy_file(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/Localization/base.json", m_TextFolder + "/base.json",
                  fs::copy_options::overwrite_existing);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Localization is created.
    std::ofstream(m_TextFolder + "/lang_english.json") << Texts();
    Vantix::Ref<Game::DirectoryLocalizationSource> texts = Vantix::New<Game::DirectoryLocalizationSource>();
    texts->root = Vantix::Str(m_TextFolder.c_str());
    Game::Singleton<Game::Localization>::Create(texts.As<Game::LocalizationSource>(), Vantix::Str("English"), 8);
}

void KitTextsFixture::TearDown()
{
    std::error_code ignored;
    // With an error code the removal does not throw over a file system failure, so the base
    // TearDown still runs.
    std::filesystem::remove_all(m_TextFolder, ignored);
    KitFixture::TearDown();
}

// A text that was never set reads as empty, so callers cannot tell the two apart.
std::string TextOf(Vantix::Ref<TextKit::KitUiText> text)
{
    return text->get_text().Get() != nullptr ? text->get_text()->ToUTF8() : "";
}
} // namespace KitTest
