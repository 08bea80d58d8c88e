/*
 * Sets up and tears down the game runtime around a test, captures what the game logs, and supplies
 * master data from memory and a temporary data folder. The fixture installs a log sink that
 * appends to one shared list, which tests read or search through the accessors. Documents are
 * gathered in a plain C++ set and then converted into a managed source that answers folder
 * lookups. That conversion allocates managed objects, so it belongs after the fixture's set-up has
 * registered the classes.
 */
#include "Platform/Services/Keychain.h"
#include "Game/Tests/GameTestSupport.h"

#include <stdlib.h>

#include <filesystem>

#include "Runtime/Core/Utilities/PersistentDataFolder.h"

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Persistence/SaveFolderLock.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace GameTest
{
namespace
{
// Shared by the sink, the accessors and the fixture. It is cleared at both ends of a test, so no
// line carries over into the next one. Access is not locked.
std::vector<LogLine> s_Lines;
} // namespace

// Keeps every line the game's log front end hands over.
struct RecordingSink : System::Object
{
    VANTIX_OBJECT(RecordingSink);
    VANTIX_IMPLEMENTS(ZavelEngine::ILogSink);
    void LogFormat(ZavelEngine::LogType type, Vantix::Ref<System::Object>, Vantix::StringRef format,
                   Vantix::ArrayRef<Vantix::Ref<System::Object>> args)
    {
        // The format string is the fallback text. When there are arguments, the first one's string
        // form replaces it and the rest are ignored, so format "{0}" with argument "saved" is
        // recorded as "saved".
        std::string text = format->ToUTF8();
        if (args.Get() != nullptr && args->Length() > 0)
            text = Vantix::ObjectToString(reinterpret_cast<RtObject*>((*args)[0].Get()));
        s_Lines.push_back({type, text});
    }
    void LogException(Vantix::Ref<System::Exception> exception, Vantix::Ref<System::Object>)
    {
        // An exception without a message still adds an entry, with empty text, so it shows up when
        // the lines are counted by type.
        s_Lines.push_back({ZavelEngine::LogType::Exception, exception->GetMessage().Get() ? exception->GetMessage()->ToUTF8() : ""});
    }
};

// Documents held in memory.
struct MemorySource : Game::MasterDataSource
{
    VANTIX_OBJECT(MemorySource);
    VANTIX_FIELD((Vantix::DictionaryRef<Vantix::StringRef, Game::TextTable>), folders);
    VANTIX_OVERRIDE(Game::TextTable, LoadFolder, (Vantix::StringRef folder))
    {
        Game::TextTable t;
        if (folders->TryGetValue(folder, t))
            return t;
        // An unknown folder yields a fresh empty table instead of null, so callers can go through
        // the result without a check.
        return Vantix::New<Vantix::Dictionary<Vantix::StringRef, Vantix::StringRef>>();
    }
};

// Hands out the live list, not a copy: later logging can invalidate iterators and element
// references taken from it.
std::vector<LogLine>& Lines() { return s_Lines; }

// Counts matching lines, not occurrences: a line containing the part twice adds one. The search is
// case-sensitive, and an empty part matches every line.
int CountLines(const std::string& part)
{
    int n = 0;
    for (const LogLine& l : s_Lines)
        n += l.text.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Adds a document or replaces the one with the same folder and name, keeping its position. Adding
// "Common"/"flowSettings" twice leaves one entry holding the second text. Returns the set itself
// so calls can be chained.
DocumentSet& DocumentSet::Add(const std::string& folder, const std::string& name, const std::string& json)
{
    for (auto& f : folders)
        if (f.first == folder)
        {
            for (auto& d : f.second)
                if (d.first == name)
                {
                    d.second = json;
                    return *this;
                }
            f.second.push_back({name, json});
            return *this;
        }
    folders.push_back({folder, {{name, json}}});
    return *this;
}

// Copies the set into managed strings and tables, so later changes to the set don't reach a source
// already made.
Vantix::Ref<System::Object> MakeSource(const DocumentSet& docs)
{
    Vantix::Ref<MemorySource> s = Vantix::New<MemorySource>();
    s->folders = Vantix::New<Vantix::Dictionary<Vantix::StringRef, Game::TextTable>>();
    for (const auto& f : docs.folders)
    {
        // Each folder gets its own table. Document names must be unique within it, which holds for
        // sets built through DocumentSet::Add.
        Game::TextTable t = Vantix::New<Vantix::Dictionary<Vantix::StringRef, Vantix::StringRef>>();
        for (const auto& d : f.second)
            t->Add(Vantix::Str(d.first.c_str()), Vantix::Str(d.second.c_str()));
        s->folders->Set(Vantix::Str(f.first.c_str()), t);
    }
    return s;
}

// Puts every document in the "Common" folder. A test can call Add on the result to replace a
// single document and keep the rest. The argument is written as a bare JSON number: 2 gives
// {"environmentKind": 2}.
DocumentSet MinimalDocuments(int environmentKind)
{
    DocumentSet d;
    d.Add("Common", "flowSettings", "{}")
        .Add("Common", "environmentSettings", "{\"environmentKind\": " + std::to_string(environmentKind) + "}")
        .Add("Common", "newGameSettings", "{}")
        .Add("Common", "generalSettings", "{}")
        .Add("Common", "orderSettings", "{\"orderedIds\": []}")
        .Add("Common", "cabbieArtDefaults", "{}")
        .Add("Common", "cardStyleSettings", "{}")
        .Add("Common", "bonusSettings", "{}")
        .Add("Common", "feedbackSettings", "{}")
        .Add("Common", "goalSettings", "{}")
        .Add("Common", "adArtSettings", "{}")
        .Add("Common", "levelCurveTables", "{}")
        .Add("Common", "trunkSettings", "{}")
        .Add("Common", "rewardCycleSettings", "{}")
        .Add("Common", "catchUpSettings", "{}")
        .Add("Common", "notificationSettings", "{}")
        .Add("Common", "achievementSettings", "{}")
        .Add("Common", "prestigeSettings", "{}")
        .Add("Common", "persistenceSettings",
             R"({"containerKey": "000102030405060708090a0b0c0d0e0f", "secureStorageKey": "0f0e0d0c0b0a09080706050403020100"})")
        .Add("Common", "milestoneSettings", "{}")
        .Add("Common", "boostSettings", "{}")
        .Add("Common", "pickupSettings", R"({})")
        .Add("Common", "drivingSettings", R"({"values": [8.0, 12.0, 2.5, 0.8, 30.0, 1.5, 0.2, 4.0, 6.0, 0.5, 0.25, 1.0, 3.0, 9.0, 0.1, 0.35, 2.0, 5.0, 0.6, 1.2, 45.0, 90.0, 0.05, 0.15, 1.0, 1.0, 2.0, 0.5, 7.5, 3.5, 10.0, 20.0, 0.3, 0.9, 1.8, 4.5]})")
        .Add("Common", "uiAnimationSettings", R"({"values": [0.2, 0.35, 0.5, 0.15, 1.1, 0.9, 0.25, 0.4]})")
        .Add("Common", "reservedSettings1", R"({})")
        .Add("Common", "rewardEffectSettings", R"({})")
        .Add("Common", "cameraSettings", R"({"values": [50.0, 12.0, 30.0, 0.3, 500.0], "flag": false})")
        .Add("Common", "reservedSettings2", R"({})")
        .Add("Common", "playTimeSettings", R"({})")
        .Add("Common", "audioSettings", R"({})")
        .Add("Common", "worldEventSettings", R"({"timings": [30.0, 60.0, 120.0, 5.0, 10.0], "firstEvents": [{"weight": 1.0, "requirement": 0, "options": [{"weight": 2.0, "reference": "Events/Parade", "value": 1}, {"weight": 1.0, "reference": "Events/Market", "value": 2}]}], "secondEvents": [], "thirdEvents": [], "limit": 2, "pairs": [{"first": 0.5, "second": 1.5}]})")
        .Add("Common", "screenTimingSettings", R"({})")
        .Add("Common", "screenListSettings", R"({})")
        .Add("Common", "spawnLimitSettings", R"({})")
        .Add("Common", "worldTuningSettings", R"({"values": [1.0, 0.5, 2.0, 0.25, 4.0, 8.0, 0.1, 0.75]})")
        .Add("Common", "reservedSettings3", R"({})")
        .Add("Common", "cashThresholdSettings", R"({})")
        .Add("Common", "prestigeLimits", R"({})")
        .Add("Common", "screenPrefabSettings", R"({})")
        .Add("Common", "screenSpriteSettings", R"({})")
        .Add("Common", "worldTimingSettings", R"({"values": [0.5, 1.0, 2.0, 4.0]})")
        .Add("Common", "progressScreenSettings", R"({})")
        .Add("Common", "rateSettings", R"({})")
        .Add("Common", "creditsSettings", R"({"entries": []})")
        .Add("Common", "bonusPickupSettings", R"({})")
        .Add("Common", "worldCameraSettings", R"({})")
        .Add("Common", "hintSettings", R"({})")
        .Add("Common", "analyticsOptions", "{}");
    return d;
}

ScratchDataFolder::ScratchDataFolder()
{
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/zavel-gamedata-XXXXXX";
    if (mkdtemp(pattern) != nullptr)
        m_Path = pattern;
    // Read before the override below, since the destructor puts this value back. Nested instances
    // must therefore end in reverse order of creation.
    m_Previous = GetPersistentDataFolderSource();
    SetPersistentDataFolderSource(m_Path);
    SetKeychainFolderForTests(m_Path + "/keychain"); // the user's keychain stays untouched too
}

ScratchDataFolder::~ScratchDataFolder()
{
    SetPersistentDataFolderSource(m_Previous);
    SetKeychainFolderForTests(std::string());
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ec;
    // The path stays empty if mkdtemp failed, and then there is no folder to delete.
    if (!m_Path.empty())
        std::filesystem::remove_all(m_Path, ec);
}

std::string ContentFolder() { return std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData"; }

void GameFixture::SetUp()
{
    // The runtime, the thread and the classes come first, because the steps below create managed
    // objects, RecordingSink among them.
    Vantix::InitializeCore();
    Vantix::AttachCurrentThread();
    RegisterZavelEngineClasses();
    RegisterGameClasses();
    Vantix::RegisterManagedClass<RecordingSink>();
    Vantix::RegisterManagedClass<MemorySource>();
    Game::ResetAllSingletons();
    // Cleared after the singleton reset, so anything logged by that reset is not counted against
    // the test.
    s_Lines.clear();
    Vantix::Ref<ZavelEngine::IScriptLogger> logger = ZavelEngine::Debug::GetLogger();
    logger->set_logHandler(Vantix::New<RecordingSink>().As<ZavelEngine::ILogSink>());
    logger->set_logEnabled(true);
    logger->set_filterLogType(ZavelEngine::LogType::Log);
}

// Also usable in the middle of a test to start again with new singletons; the recorded lines and
// the log handler are kept.
void ResetSingletons()
{
    // The console is detached while its instance can still be reached, before the reset drops it.
    if (Vantix::Ref<Game::DevConsole> console = Game::Singleton<Game::DevConsole>::GetInstance(); console.Get() != nullptr)
        console->Detach();
    Game::ResetAllSingletons();
}

void GameFixture::TearDown()
{
    // Runs while the recording sink is still installed, so messages from the reset land in the
    // list that is emptied at the end.
    ResetSingletons();
    Game::SaveFolderLock::ReleaseAllForTests();
    ZavelEngine::Debug::GetLogger()->set_logHandler(Vantix::New<ZavelEngine::DebugLogHandler>().As<ZavelEngine::ILogSink>());
    s_Lines.clear();
}
} // namespace GameTest

// The base class given here repeats the one in the struct's declaration; change both together.
VANTIX_DEFINE(GameTest::RecordingSink, System::Object, "Assembly-CSharp.dll", "GameTest", "RecordingSink", Vantix::kTypePublic) {}
VANTIX_DEFINE(GameTest::MemorySource, Game::MasterDataSource, "Assembly-CSharp.dll", "GameTest", "MemorySource", Vantix::kTypePublic) {}
