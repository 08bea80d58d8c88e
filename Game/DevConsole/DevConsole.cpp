/*
 * Captures the engine's log into one bounded text and runs the console's switches and test
 * commands. The constructor reads the environment kind from the master data and, when that turns
 * the console on, hooks a handler into the engine's log; each message is then appended to logText
 * and announced on the message bus, so that screens can redraw. From ChangeTimeScale on, the
 * commands test isEnabled first and do nothing while it is false. Most switches are plain fields
 * read elsewhere, while a few also write to another system or restart the game.
 */
#include "Game/DevConsole/DevConsole.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine/Core/Object.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
void Info(StringRef line) { GameLog::Info(line); }
} // namespace

DevConsole::DevConsole()
{
    memoryBallast = Vantix::New<Vantix::List<ArrayRef<uint8_t>>>();
    overlayText = System::String::Empty();
    Singleton<DevConsole>::Construct(this);
    // The master data must be loaded before the console is made. The kind is read only once: 0 and
    // 1 turn the console on, while 2, for example, leaves it off with no log handler added.
    const int32_t kind = Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->environmentKind;
    isEnabled = kind == 0 || kind == 1;
    if (isEnabled)
    {
        Ref<DevConsole> self(this);
        // The delegate is kept in a field because Detach has to hand the same one back to remove
        // it.
        m_Handler = ZavelEngine::LogMessageCallback::From(
            [self](StringRef message, StringRef stack, ZavelEngine::LogType type) { self->OnLogMessage(message, stack, type); });
        ZavelEngine::Application::AddLogMessageHandler(m_Handler);
    }
    // Verbose notifications start on for kind 1 only; both lines replace the defaults given in the
    // header.
    verboseNotifications = kind == 1;
    debugMessages = SystemRegistry::DebugSwitch();
}

// A second call does nothing, since the handler is cleared. isEnabled stays as it was, so commands
// go on working after the capture stops.
void DevConsole::Detach()
{
    if (m_Handler.Get() != nullptr)
        ZavelEngine::Application::RemoveLogMessageHandler(m_Handler);
    m_Handler = nullptr;
}

void DevConsole::OnLogMessage(StringRef message, StringRef stackTrace, ZavelEngine::LogType)
{
    // logText is null until the first message or ClearLog, so null counts as empty text.
    std::string text = logText.Get() != nullptr ? logText->ToUTF8() : std::string();
    // The stack trace goes in before its message, so a reader finds the message below its trace.
    if (stackTrace.Get() != nullptr && stackTrace->length > 0)
        text += kStackPrefix + stackTrace->ToUTF8() + "\n";
    if (message.Get() != nullptr && message->length > 0)
        text += kMessagePrefix + message->ToUTF8() + "\n";
    StringRef updated = System::String::FromUTF8(text.data(), text.size());
    // Cuts from the front, so the newest text survives. At 120500 characters the first 500 go and
    // the 6-character marker is put before the remaining 120000. The next message makes the text
    // too long again by at least those 6, so the old marker is cut off and markers never pile up.
    if (updated->length > kMaxLogLength)
        updated = System::String::Concat(Vantix::Str(kTruncationMarker).Get(), updated->Substring(updated->length - kMaxLogLength).Get());
    logText = updated;
    Announce(kLogChangedMessage);
}

void DevConsole::Announce(const char* message)
{
    // A listener that logs while it is told about the log would be told again, and again: its
    // line is captured, and the listeners see it with the next change.
    if (m_Announcing)
        return;
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    if (bus.Get() == nullptr)
        return;
    m_Announcing = true;
    try
    {
        bus->Broadcast(Vantix::Str(message));
    }
    catch (...)
    {
        // Without this reset, one throwing listener would leave the flag set and silence all later
        // announcements.
        m_Announcing = false;
        throw;
    }
    m_Announcing = false;
}

void DevConsole::ClearLog()
{
    logText = System::String::Empty();
    Announce(kLogChangedMessage);
}

void DevConsole::ChangeTimeScale(float step)
{
    if (!isEnabled)
        return;
    // Rounding to tenths keeps float error from building up over many clicks, but also swallows
    // steps under 0.05. The floor is 0.5 and there is no ceiling: from 1.0, a step of -1 gives
    // 0.5, and a step of +1 after that gives 1.5.
    const float v = std::round((timeScale + step) * 10.0f) / 10.0f;
    timeScale = v < 0.5f ? 0.5f : v;
    Info(Vantix::Format("Time scale {0}", GetTimeScale()));
}

void DevConsole::ResetTimeScale()
{
    if (!isEnabled)
        return;
    timeScale = 1.0f;
    Info(Vantix::Format("Time scale {0}", 1.0f));
}

void DevConsole::BroadcastRefresh()
{
    if (isEnabled)
        Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kRefreshMessage));
}

void DevConsole::Open()
{
    if (isEnabled)
        Singleton<FlowController>::GetInstance()->TriggerTransition(Vantix::Str(kOpenTrigger));
}

void DevConsole::BroadcastTestMessage()
{
    if (isEnabled)
        Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kTestMessage));
}

void DevConsole::SetLanguage(StringRef language)
{
    if (!isEnabled)
        return;
    Singleton<Localization>::GetInstance()->LoadLanguage(language);
    // The restart comes last, so the game starts again with the new language already loaded.
    GameRoot::Restart();
}

void DevConsole::ToggleImageLoaderSwitch()
{
    if (!isEnabled)
        return;
    ImageLoader::DebugSwitch() = !ImageLoader::DebugSwitch();
    GameRoot::Restart();
}

void DevConsole::PreloadImages()
{
    if (!isEnabled)
        return;
    // Only the keys of the two definition tables are used, one load for each cabbie and each
    // district.
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    for (auto kv : *data->GetCabbieDefinitions())
        ImageLoader::LoadCabbieImage(nullptr, kv.key, nullptr, nullptr);
    for (auto kv : *data->GetDistrictDefinitions())
        ImageLoader::LoadDistrictImage(nullptr, kv.key, nullptr, nullptr);
}

void DevConsole::ApplyImages()
{
    if (!isEnabled)
        return;
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    for (auto kv : *data->GetCabbieDefinitions())
        ImageLoader::SetCabbieImage(kv.key, nullptr);
    for (auto kv : *data->GetDistrictDefinitions())
        ImageLoader::SetDistrictImage(kv.key, nullptr);
}

void DevConsole::ToggleLocalizationSwitch()
{
    if (!isEnabled)
        return;
    Singleton<Localization>::GetInstance()->ToggleKeyDisplay();
    GameRoot::Restart();
}

namespace
{
// The three chances are consecutive values of the driving settings, A first (the 4th of the table).
float DrivingChance(int32_t index) { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetDrivingSettings()->Get(3 + index); }
} // namespace

// isEnabled is tested first, so a force switch has no effect while the console is off. The indexes
// 0, 1 and 2 read entries 3, 4 and 5 of the driving settings.
float DevConsole::GetChanceA() const { return isEnabled && forceChanceA ? 1.0f : DrivingChance(0); }
float DevConsole::GetChanceB() const { return isEnabled && forceChanceB ? 1.0f : DrivingChance(1); }
float DevConsole::GetChanceC() const { return isEnabled && forceChanceC ? 1.0f : DrivingChance(2); }

#define GAME_CONSOLE_TOGGLE(Command, field) \
    void DevConsole::Command()              \
    {                                       \
        if (isEnabled)                      \
            field = !field;                 \
    }
// Use the macro only for switches that just flip a field; one that also logs or updates something
// else needs a written-out method like those below.
GAME_CONSOLE_TOGGLE(ToggleForceChanceA, forceChanceA)
GAME_CONSOLE_TOGGLE(ToggleForceChanceB, forceChanceB)
GAME_CONSOLE_TOGGLE(ToggleForceChanceC, forceChanceC)
GAME_CONSOLE_TOGGLE(ToggleProgressOverride, forceHalfProgress)
GAME_CONSOLE_TOGGLE(ToggleSkipCooldowns, skipCooldowns)
GAME_CONSOLE_TOGGLE(ToggleForceKind2Passengers, forceKind2Passengers)
GAME_CONSOLE_TOGGLE(TogglePauseDistrictProcessing, pauseDistrictProcessing)
GAME_CONSOLE_TOGGLE(ToggleVerboseNotifications, verboseNotifications)
#undef GAME_CONSOLE_TOGGLE

void DevConsole::ToggleOverlayText()
{
    if (!isEnabled)
        return;
    showOverlayText = !showOverlayText;
    // Emptying the text here keeps an old one from reappearing when the overlay is turned on
    // again.
    if (!showOverlayText)
        overlayText = System::String::Empty();
}

void DevConsole::ToggleAssumeFeatureActive()
{
    if (!isEnabled)
        return;
    assumeFeatureActive = !assumeFeatureActive;
    Info(Vantix::Format("Assume the feature active: {0}", assumeFeatureActive));
}

void DevConsole::ToggleLogDistrictTiming()
{
    if (!isEnabled)
        return;
    logDistrictTiming = !logDistrictTiming;
    Info(Vantix::Format("District timing lines: {0}", logDistrictTiming));
}

void DevConsole::ToggleDebugMessages()
{
    if (!isEnabled)
        return;
    debugMessages = !debugMessages;
    // The registry keeps its own copy of this switch; the constructor reads it and this line
    // writes it back, so the two stay equal.
    SystemRegistry::DebugSwitch() = debugMessages;
    Info(Vantix::Format("Debug messages: {0}", debugMessages));
}

void DevConsole::ResetFeatures(StringRef context)
{
    if (!isEnabled)
        return;
    GameRoot::Registry()->ResetFeatureComponents(context);
}

void DevConsole::AllocateMemoryBallast()
{
    if (!isEnabled)
        return;
    // Each call adds ten blocks of 1 MiB and keeps the earlier ones, so three calls hold 30 MiB.
    for (int i = 0; i < 10; ++i)
    {
        ArrayRef<uint8_t> block = System::Array<uint8_t>::New(1048576);
        uint8_t* p = block->Data();
        // Writing every byte makes the memory really used and not just reserved. The values run
        // from 0 to 253, so they fit a byte.
        for (int32_t j = 0; j < 1048576; ++j)
            p[j] = static_cast<uint8_t>(j % 254);
        memoryBallast->Add(block);
    }
}

void DevConsole::ReleaseMemoryBallast()
{
    if (!isEnabled)
        return;
    // The list must be emptied first, because a collection cannot free blocks it still refers to.
    memoryBallast->Clear();
    Vantix::CollectGarbage();
}

void DevConsole::UnloadUnusedAssets()
{
    if (isEnabled)
        ZavelEngine::Resources::UnloadUnusedAssets();
}

void DevConsole::CollectGarbage()
{
    if (isEnabled)
        Vantix::CollectGarbage();
}

void DevConsole::ThrowTestException()
{
    // Nothing here catches the exception, so it travels on to whoever called the command.
    if (isEnabled)
        Vantix::Throw<Vantix::ZavelException>("Test exception from the developer console");
}

void DevConsole::LogMarker()
{
    if (isEnabled)
        Info(Vantix::Str("---------- marker ----------"));
}
} // namespace Game

VANTIX_DEFINE(Game::DevConsole, System::Object, "Assembly-CSharp.dll", "Game", "DevConsole", Vantix::kTypePublic)
{
    VANTIX_METHOD(GetTimeScale);
    VANTIX_METHOD(GetLogText);
    VANTIX_METHOD(GetTimeOffsetMilliseconds);
    VANTIX_METHOD(GetTimeOffsetDays);
    VANTIX_METHOD(GetEffectiveDiscoveryCount);
    VANTIX_METHOD(GetChanceA);
    VANTIX_METHOD(GetChanceB);
    VANTIX_METHOD(GetChanceC);
    // The two properties correspond to get_TimeScale and get_TimeOffsetDays in the header; texts
    // look them up by name, so renaming one breaks those texts.
    VANTIX_PROPERTY(TimeScale);
    VANTIX_PROPERTY(TimeOffsetDays);
}
