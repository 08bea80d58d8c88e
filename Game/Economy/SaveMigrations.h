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
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace Game
{
// What the steps need of the design data, gathered by the caller.
struct MigrationData
{
    // Prestige levels in ascending threshold order: (threshold, bonus) as decimal text
    // (native memory holds no managed money).
    std::vector<std::pair<std::string, std::string>> prestigeLevels;
    // District id -> its milestone threshold levels (any order).
    std::map<std::string, std::vector<int32_t>> milestoneLevels;
    // The reward chain: first entry, entry id -> next id, and the pool drawn from at its end.
    std::string firstRewardEntry;
    std::vector<std::pair<std::string, std::string>> rewardEntries;
    std::vector<std::string> rewardPool;
};

// Marks a static non-public method of a migrations class as the step from one data version to
// the next.
struct MigrationAttribute : System::Attribute
{
    VANTIX_OBJECT(MigrationAttribute);
    VANTIX_FIELD(int32_t, m_From, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_To, Vantix::kFieldPrivate) = 0;
    MigrationAttribute() = default;
    MigrationAttribute(int32_t from, int32_t to) : m_From(from), m_To(to) {}
    int32_t get_FromVersion() const { return m_From; }
    void set_FromVersion(int32_t v) { m_From = v; }
    int32_t get_ToVersion() const { return m_To; }
    void set_ToVersion(int32_t v) { m_To = v; }
};

// What a step works on: the save body's root object and the design data the caller gathered.
// Both belong to the caller and live for the call.
struct MigrationPayload : System::Object
{
    VANTIX_OBJECT(MigrationPayload);
    VANTIX_FIELD(intptr_t, m_Root, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(intptr_t, m_Data, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0;
    nlohmann::ordered_json& Root() const { return *reinterpret_cast<nlohmann::ordered_json*>(m_Root); }
    const MigrationData& Data() const { return *reinterpret_cast<const MigrationData*>(m_Data); }
};

// A step method: true when it brought the tree to its to version.
using MigrationFunc = System::Delegate<bool(Ref<MigrationPayload>)>;
using MigrationApply = System::Delegate<bool(Ref<MigrationPayload>, int32_t&)>;
using MigrationRegistryMap = Vantix::DictionaryRef<int32_t, Vantix::DelegateRef<bool(Ref<MigrationPayload>, int32_t&)>>;

// A marked step (managed name MigrationStep; the save container names its table entries so).
struct MarkedMigrationStep : System::Object
{
    VANTIX_OBJECT(MarkedMigrationStep);
    VANTIX_FIELD(Vantix::DelegateRef<bool(Ref<MigrationPayload>)>, m_Func, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_From, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_To, Vantix::kFieldPrivate) = 0;
    MarkedMigrationStep() = default;
    MarkedMigrationStep(Vantix::DelegateRef<bool(Ref<MigrationPayload>)> func, int32_t from, int32_t to) : m_Func(func), m_From(from), m_To(to) {}
    // version = the to version after success, else the from version; an exception is a failure.
    bool TryApply(Ref<MigrationPayload> root, int32_t& version);
};

struct MigrationRegistry
{
    // From version -> the step's TryApply, for every static non-public method of the class that
    // carries MigrationAttribute. A method of another signature raises ArgumentException, two
    // steps from one version raise ArgumentException.
    static MigrationRegistryMap Build(Vantix::RtClass* type);
    // The registry as a save container's table; each step works on a copy of the payload, so a
    // step that fails half-way leaves it as it was.
    static MigrationTable ToTable(MigrationRegistryMap (*registry)(), const MigrationData& data);
};

// The game state's 31 steps as marked static methods.
struct GameStateMigrations : System::Object
{
    VANTIX_OBJECT(GameStateMigrations);
    static constexpr int32_t kCurrentVersion = 31;
    static constexpr const char* kPrestigeKey = "prestige";
    static constexpr const char* kStep22Text = "upgraded";

    // Upgrades the body (the record's JSON object as text) from `version` to `target`. False
    // (body untouched) when a step is missing, refuses, or the steps loop; `error` says why.
    static bool Upgrade(std::string& body, int32_t version, int32_t target, const MigrationData& data, std::string& error);
    // The same steps as a save container's migration table (each keeps a copy of `data`).
    static MigrationTable Table(const MigrationData& data);
    // Built from the class's marked methods on first use (main thread).
    static MigrationRegistryMap Registry();
    // The order of milestone levels for the milestone-progress rebuild: made once and kept. A
    // three-way comparison: the difference of two levels far apart would overflow.
    using LevelComparison = Vantix::Ref<System::Delegate<int32_t(int32_t, int32_t)>>;
    static LevelComparison MilestoneLevelComparison();
};

// The usage record's one step: the first saved form (data version 0) already reads as version 1.
struct UsageRecordMigrations : System::Object
{
    VANTIX_OBJECT(UsageRecordMigrations);
    static const MigrationTable& Table();
    static MigrationRegistryMap Registry();
};

enum class GameStateLoadStatus : int32_t
{
    Loaded,
    NoSave,      // nothing saved yet: a new game
    Unreadable,  // the file could not be read or upgraded; it was kept aside
};

// gc-visible: a result returned by value: it lives on its callers' stacks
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
