// The developer console: in development environments (kinds 0 and 1) it captures the engine's
// log into one text, holds the game's time-scale multiplier and debug switches, and offers
// cheat and test commands. In other environments it exists but does nothing. It draws nothing
// itself: screens show its log and call its commands. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

struct DevConsole : System::Object
{
    VANTIX_OBJECT(DevConsole);
    VANTIX_FIELD(bool, isEnabled) = false;
    VANTIX_FIELD(float, timeScale) = 1.0f;
    VANTIX_FIELD(int32_t, discoveryOffset) = 0;
    VANTIX_FIELD(bool, forceGatedEventA) = false;
    VANTIX_FIELD(bool, forceGatedEventB) = false;
    VANTIX_FIELD(bool, forceChanceA) = false;
    VANTIX_FIELD(bool, forceChanceB) = false;
    VANTIX_FIELD(ListRef<ArrayRef<uint8_t>>, memoryBallast);
    VANTIX_FIELD(StringRef, logText);
    VANTIX_FIELD(bool, systemInfoSwitch) = false;
    VANTIX_FIELD(bool, forceKind2Passengers) = false;
    VANTIX_FIELD(bool, pauseDistrictProcessing) = false;
    VANTIX_FIELD(StringRef, overlayText);
    VANTIX_FIELD(bool, showOverlayText) = false;
    VANTIX_FIELD(bool, assumeFeatureActive) = false;
    VANTIX_FIELD(bool, forceHalfProgress) = false;
    VANTIX_FIELD(bool, logDistrictTiming) = false;
    VANTIX_FIELD(bool, debugMessages) = true;
    VANTIX_FIELD(bool, skipCooldowns) = false;
    // World switches: flying pickups stay at the middle of their curve; the next pickup's draw is
    // rare or common (each cleared when used); earnables light up however near a cab is.
    VANTIX_FIELD(bool, freezePickups) = false;
    VANTIX_FIELD(bool, forcePickupRare) = false;
    VANTIX_FIELD(bool, forcePickupCommon) = false;
    VANTIX_FIELD(bool, ignorePinDistance) = false;
    // The two pickup-spawn overrides: either lets a new bonus pickup come while one is out.
    VANTIX_FIELD(bool, spawnPickupWhileOut) = false;
    VANTIX_FIELD(bool, spawnPickupAlways) = false;
    VANTIX_FIELD(bool, forceChanceC) = false;
    VANTIX_FIELD(bool, verboseNotifications) = false;
    VANTIX_FIELD(bool, canvasReportEnabled) = false;
    VANTIX_FIELD(StringRef, canvasReport);
    VANTIX_FIELD((Vantix::DelegateRef<void(StringRef, StringRef, ZavelEngine::LogType)>), m_Handler, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Announcing, Vantix::kFieldPrivate) = false;

    static constexpr int32_t kMaxLogLength = 120000;
    static constexpr const char* kLogChangedMessage = "ConsoleLogChanged";
    static constexpr const char* kRefreshMessage = "ConsoleRefresh";
    static constexpr const char* kOpenTrigger = "openDevConsole";
    static constexpr const char* kTestMessage = "ConsoleTestMessage";
    static constexpr const char* kTruncationMarker = "[...]\n";
    static constexpr const char* kStackPrefix = "  at ";
    static constexpr const char* kMessagePrefix = "> ";

    DevConsole();
    // Stops capturing the engine's log (the process keeps one console; tests make several).
    void Detach();

    float GetTimeScale() const { return isEnabled ? timeScale : 1.0f; }
    // Advertisement buttons act as if an advertisement were available.
    bool GetAdOverride() const { return isEnabled && assumeFeatureActive; }
    // The taxi world's three event chances (a draw below one makes the event happen): 1 while the
    // console is on and the matching force switch is set, else the driving settings' values.
    float GetChanceA() const;
    float GetChanceB() const;
    float GetChanceC() const;
    // The console's values as properties, for texts that show them by name.
    float get_TimeScale() const { return GetTimeScale(); }
    StringRef GetLogText() const { return logText; }
    void OnLogMessage(StringRef message, StringRef stackTrace, ZavelEngine::LogType type);
    void ClearLog();

    // ---- commands ----
    void ChangeTimeScale(float step);
    void ResetTimeScale();
    void BroadcastRefresh();
    // Shows the console screen (the flow owns it); nothing while the console is off.
    void Open();
    void BroadcastTestMessage();
    void SetLanguage(StringRef language);
    void ToggleLocalizationSwitch();
    // Flips the image loader's switch, then restarts the game.
    void ToggleImageLoaderSwitch();
    void ToggleForceChanceA();
    void ToggleForceChanceB();
    void ToggleForceChanceC();
    void ToggleProgressOverride();
    void ToggleSkipCooldowns();
    void ToggleForceKind2Passengers();
    void ToggleOverlayText();
    void TogglePauseDistrictProcessing();
    void ToggleAssumeFeatureActive();
    void ToggleLogDistrictTiming();
    void ToggleVerboseNotifications();
    void ToggleDebugMessages();
    void ResetFeatures(StringRef context);
    void AllocateMemoryBallast();
    void ReleaseMemoryBallast();
    void UnloadUnusedAssets();
    void CollectGarbage();
    // Loads every cabbie's and every district's image; ApplyImages takes the cached one or loads it.
    void PreloadImages();
    void ApplyImages();
    void ThrowTestException();
    void LogMarker();

    // ---- commands over the player's state (the services root must exist) ----
    static constexpr const char* kOwnedCabbieCountChanged = "OwnedCabbieCountChanged";
    static constexpr const char* kDiscoveryOffsetChanged = "DiscoveryOffsetChanged";
    void AdvanceTime(int64_t seconds);
    void ResetTimeOffset();
    // The player state's debug time offset while the console is on, else 0.
    int64_t GetTimeOffsetMilliseconds();
    float GetTimeOffsetDays() { return static_cast<float>(GetTimeOffsetMilliseconds()) / 86400000.0f; }
    float get_TimeOffsetDays() { return GetTimeOffsetDays(); }
    void AddCash(Vantix::BigInteger amount);
    void AddPremiumCurrency(int64_t amount);
    void SetCash(Vantix::BigInteger amount);
    void SetPremiumCurrency(Vantix::BigInteger amount);
    void ForceGatedEventA();
    void ForceGatedEventB();
    void AddTrunk(StringRef typeId);
    void AddItems(StringRef itemId, int32_t count);
    // The count (at least 0) of every item the containers know.
    void AddAllItems(int32_t count);
    void AddCabbieCards(StringRef cabbieId, Vantix::BigInteger count);
    void AddCardsToAllCabbies(Vantix::BigInteger count);
    void AdjustDiscoveryOffset(int32_t delta);
    int32_t GetEffectiveDiscoveryCount();
    void RequestSave();
    void ClearPendingTrunks();
    // Opens `count` trunks of the type (six slots each), granting what each yields, and writes
    // one line listing every reward; with the bonus, a trunk of the special item's type as well.
    void GenerateTrunkContents(StringRef typeId, int32_t count, bool withBonus);
    void ClearRevealQueue();
    void SetRewardCycleEntry(StringRef entryId);
    void ScheduleTestNotification();
    // Every owned district bought up to its top level while the cash lasts.
    void MaxOwnedDistricts();
    // The first prestige level whose bonus is not below `bonus` (the last level above all):
    // stored as the level, with its requirement + 1 banked and its bonus as the multiplier.
    void SetPrestigeForBonus(Vantix::BigInteger bonus);
    // The charge boost ends `minutes` from now (a new one starts, using a charge, when none runs).
    void SetBoostMinutes(int32_t minutes);
    // Counts of cheat commands: at most the largest 32-bit integer, never below 0.
    static int32_t ClampCount(const Vantix::BigInteger& count);

    // ---- tools over the scene, the platform and the feature components ----
    static constexpr const char* kUnnamedScene = "(no scene)";
    static constexpr const char* kPersistentScene = "DontDestroyOnLoad";
    static constexpr float kDragFactorStep = 0.005f;
    static constexpr float kScrollDecelerationStep = 0.005f;
    // Game objects counted per scene; the unnamed and the persistent ones are listed by name.
    void LogSceneCensus();
    void CallBannerStub();
    void LogLocalPlayer();
    void CrashReporterTest();
    void ToggleToolsObject();
    // Every cabbie, ordered entry and district of the data owned, each through its service.
    void UnlockEverything();
    // Rebuilds the paced feature component with the implementation the variant names.
    void SelectFeatureVariant(StringRef variant);
    void RaiseDragFactor();
    void LowerDragFactor();
    void RaiseScrollDeceleration();
    void LowerScrollDeceleration();

private:
    void Announce(const char* message);
    void ChangeDragFactor(float step);
    void ChangeScrollDeceleration(float step);
};
} // namespace Game
