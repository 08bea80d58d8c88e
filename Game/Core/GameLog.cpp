/*
 * Builds one formatted line per message and hands it to the engine's log at the level asked for.
 * The three Write methods share Line, which applies both the environment and the category gate and
 * returns null for a muted message. Exceptions skip Line and answer to their category alone. Time
 * stamps come from GameClock, and the environment kind from the MasterDataManager singleton.
 */
#include "Game/Core/GameLog.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixTime.h"

namespace Game
{
namespace
{
// Which categories write; built once, never changed.
Vantix::DictionaryRef<int32_t, bool> Categories()
{
    static Vantix::DictionaryRef<int32_t, bool> s_Table = [] {
        Vantix::DictionaryRef<int32_t, bool> t = Vantix::New<Vantix::Dictionary<int32_t, bool>>();
        // Categories 0, 1 and 9 write. A number that is not listed counts as off, because the
        // lookup in IsCategoryEnabled fails.
        const std::pair<int32_t, bool> entries[] = {{1, true},  {0, true},  {2, false}, {3, false}, {4, false}, {5, false},
                                                    {6, false}, {7, false}, {8, false}, {9, true},  {10, false}};
        for (const auto& e : entries)
            t->Set(e.first, e.second);
        return t;
    }();
    return s_Table;
}

// The line, or null when the environment or the category says no.
StringRef Line(int32_t category, StringRef message)
{
    // Tested before any formatting, so a muted message costs no string work.
    if (!GameLog::IsEnabled() || !GameLog::IsCategoryEnabled(category))
        return nullptr;
    // Local time from the game clock, so that a run on a fixed clock logs the same lines.
    constexpr int64_t kEpochTicks = 621355968000000000LL;
    // A tick is 100 ns, so one millisecond is 10000 ticks.
    const Vantix::DateTime now(kEpochTicks + GameClock::LocalNowMilliseconds() * 10000, Vantix::DateTimeKind::Local);
    return Vantix::Format("[{0}] {1}: {2}", Vantix::Str(now.ToString("yyyy-MM-dd HH:mm:ss.fff").c_str()),
                          Vantix::Enum::ToString(static_cast<LogCategory>(category)), message);
}
} // namespace

// False until the manager, its data and the settings all exist, so messages written earlier in
// start-up are dropped, not queued.
bool GameLog::IsEnabled()
{
    Ref<MasterDataManager> manager = Singleton<MasterDataManager>::GetInstance();
    if (manager.Get() == nullptr)
        return false;
    Ref<MasterData> data = manager->GetData();
    if (data.Get() == nullptr || data->GetEnvironmentSettings().Get() == nullptr)
        return false; // before the environment table has loaded
    const int32_t kind = data->GetEnvironmentSettings()->environmentKind;
    return kind == 0 || kind == 1;
}

bool GameLog::IsCategoryEnabled(int32_t category)
{
    bool on = false;
    return Categories()->TryGetValue(category, on) && on;
}

void GameLog::Write(int32_t category, StringRef message)
{
    if (StringRef line = Line(category, message); line.Get() != nullptr)
        ZavelEngine::Debug::Log(line);
}

void GameLog::WriteWarning(int32_t category, StringRef message)
{
    if (StringRef line = Line(category, message); line.Get() != nullptr)
        ZavelEngine::Debug::LogWarning(line);
}

void GameLog::WriteError(int32_t category, StringRef message)
{
    if (StringRef line = Line(category, message); line.Get() != nullptr)
        ZavelEngine::Debug::LogError(line);
}

void GameLog::Exception(Ref<System::Exception> exception)
{
    // No IsEnabled test here: exceptions are reported in every environment, even before the master
    // data has loaded.
    if (IsCategoryEnabled(static_cast<int32_t>(LogCategory::Exceptions)))
        ZavelEngine::Debug::LogException(exception);
}

void GameLog::Exception(const Vantix::ManagedException& e) { Exception(Ref<System::Exception>(e.Object())); }

void LogUtil::ErrorWithContext(StringRef context, StringRef message)
{
    // Goes out under category 0, so both gates apply. Context "Save" and message "disk full" give
    // "Save | disk full".
    GameLog::Error(Vantix::Format("{0} | {1}", context, message));
}
} // namespace Game
