// Bringing the economy up in the running game: the saved record loaded (or a new game set up
// from the start settings), the load-time repairs, the services root over it, and the district
// processor's host that pays the districts' earnings every frame and catches up after an absence.
#pragma once

#include "Game/Economy/DistrictProcessor.h"
#include "Game/Economy/SaveMigrations.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixThreading.h"

namespace Game
{
struct MasterData;
struct GameServices;

struct NewGameSetup
{
    // A fresh record for a new player: premium currency, starting trunks and cabbies, volumes,
    // then a new run; the lifetime earnings start at the starting cash.
    static void SetUpNewGame(Ref<PlayerState> state, Ref<MasterData> master);
    // What a prestige repeats: the starting group, location, cash and districts.
    static void ResetRun(Ref<PlayerState> state, Ref<MasterData> master);
    static void AddStartingDistricts(Ref<PlayerState> state, Ref<MasterData> master);
};

// Runs the district processor from a persistent host: one step a frame, the catch-up at start
// and when the application comes back to the foreground.
struct DistrictProcessorHost : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictProcessorHost);
    VANTIX_FIELD(Ref<DistrictProcessor>, processor);

    static constexpr const char* kHostName = "DistrictProcessor";
    static constexpr const char* kAbsenceVariable = "absenceMilliseconds";
    static constexpr const char* kCashBeforeVariable = "cashBeforeCatchUp";

    void Update();
    void OnApplicationPause(bool paused);
    // The catch-up after an absence of at least the threshold; hands the absence and the cash
    // before it to the flow. True when it ran.
    bool CatchUp(int64_t thresholdMilliseconds);
};

// The worker's answer to the start-up read, handed to the main thread.
struct StateReadResult : System::Object
{
    VANTIX_OBJECT(StateReadResult);
    VANTIX_FIELD(int32_t, code) = -1;
    VANTIX_FIELD(Ref<System::Object>, payload);
    VANTIX_FIELD(Ref<Vantix::AutoResetEvent>, done);
};

struct EconomyStartup
{
    static constexpr const char* kSaveFolder = "game";
    static constexpr const char* kSaveFile = "state.sav";
    // The plain JSON file earlier builds saved: read when there is no container yet.
    static constexpr const char* kLegacySaveFile = "state.json";
    // How long the start waits for the save worker's read of the record.
    static constexpr int32_t kLoadWaitMilliseconds = 10000;

    // The game-state save path under the engine's persistent data folder.
    static std::string SavePath();
    static std::string LegacySavePath();
    // The start's read of the record, queued on the save worker (the callback runs there).
    // InvalidOperationException when there is no save request queue.
    static void QueueStateRead(Vantix::DelegateRef<void(int32_t, Ref<System::Object>)> callback);
    // The read's answer on the main thread: the record, or the plain file of earlier builds when
    // there is no container, or nothing. A file that fails to load is kept aside (a negative
    // code: no answer came); the outcome's message is for the player.
    static GameStateLoad FinishStateRead(int32_t code, Ref<System::Object> payload);
    // The services root over the record (saved at once when `markDirty`).
    static Ref<GameServices> BuildServices(Ref<PlayerState> state, bool markDirty);
    // The district processor's persistent host, and the catch-up for the time away.
    static void StartDistrictProcessor();
    // Forgets the processor host (tests).
    static void Reset();
};
} // namespace Game
