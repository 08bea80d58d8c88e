// Upgrading an older game-state save body step by step to the current data version, and
// loading and saving the game-state file so that a file that cannot be read is never lost.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Game/Economy/PlayerState.h"
#include "Game/Persistence/SaveContainer.h"

namespace Game
{
// What the steps need of the design data, gathered by the caller.
struct MigrationData
{
    // Prestige levels in ascending requirement order: (requirement, bonus) as decimal text
    // (native memory holds no managed money).
    std::vector<std::pair<std::string, std::string>> prestigeLevels;
    // District id -> its milestone threshold levels (any order).
    std::map<std::string, std::vector<int32_t>> milestoneLevels;
    // The reward chain: first entry, entry id -> next id, and the pool drawn from at its end.
    std::string firstRewardEntry;
    std::vector<std::pair<std::string, std::string>> rewardEntries;
    std::vector<std::string> rewardPool;
};

struct GameStateMigrations
{
    static constexpr int32_t kCurrentVersion = 31;
    static constexpr const char* kPrestigeKey = "prestige";
    static constexpr const char* kStep22Text = "upgraded";

    // Upgrades the body (the record's JSON object as text) from `version` to `target`. False
    // (body untouched) when a step is missing, refuses, or the steps loop; `error` says why.
    static bool Upgrade(std::string& body, int32_t version, int32_t target, const MigrationData& data, std::string& error);
    // The same steps as a save container's migration table (each keeps a copy of `data`).
    static MigrationTable Table(const MigrationData& data);
};

// The usage record's one step: the first saved form (data version 0) already reads as version 1.
struct UsageRecordMigrations
{
    static const MigrationTable& Table();
};

enum class GameStateLoadStatus : int32_t
{
    Loaded,
    NoSave,      // nothing saved yet: a new game
    Unreadable,  // the file could not be read or upgraded; it was kept aside
};

struct GameStateLoad
{
    GameStateLoadStatus status = GameStateLoadStatus::NoSave;
    Ref<PlayerState> state;      // null unless Loaded
    std::string keptCopyPath;    // where an unreadable file was moved
    std::string message;         // for the player when not Loaded and not NoSave
    bool rewrite = false;        // loaded from a file that should be written again at once
};

// The file: {"dataVersion": N, "state": {...}}.
struct GameStateFile
{
    static GameStateLoad Load(const std::string& path, const MigrationData& data);
    // Refused (false) while an unreadable file sits at the path: it must be kept aside first.
    static bool Save(const std::string& path, Ref<PlayerState> state);
    static bool IsBlocked(const std::string& path);
    // The outcome for a file that failed to load: it is moved aside (or, when that fails, saving
    // over it is refused for this run) and the player's message says which.
    static GameStateLoad SetAside(const std::string& path, const std::string& why);
    // Why a decoded record cannot be played (null when it can).
    static const char* FindImpossibleValue(Ref<PlayerState> state);
    // The file's text for a state (main thread), and writing a text (any thread).
    static std::string Encode(Ref<PlayerState> state);
    static bool WriteText(const std::string& path, const std::string& text);
};
} // namespace Game
