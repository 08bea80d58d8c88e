/*
 * Loads and saves the game file, bringing an older save body to the current data version before it
 * becomes a PlayerState. The upgrade steps are marked private static methods, which
 * MigrationRegistry::Build finds by reflection and stores under their from-version; Upgrade
 * follows them from version to version. Load then checks the finished record and moves a file it
 * cannot use aside. If that move fails, the path enters a mutex-guarded set that WriteText
 * consults, so a later save does not overwrite the file. UsageRecordMigrations uses the same
 * registry code with its own step.
 */
#include "Game/Economy/SaveMigrations.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "Game/Core/GameLog.h"
#include "Game/Core/SafeFile.h"
#include "Game/Common/GameUtil.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixReflection.h"

namespace Game
{
namespace
{
using Json = nlohmann::ordered_json;
using BigInt = Vantix::BigInteger;

// Only writes a warning. Whether the upgrade goes on depends on what the step returns afterwards.
void LogStepFailure(const char* step, const std::exception& e)
{
    GameLog::Warning(Vantix::Format("Save upgrade {0}: {1}", Vantix::Str(step), Vantix::Str(e.what())));
}

// Stands in for versions that cannot be brought forward. Its false makes Upgrade fail, and Load
// then sets the file aside. A version 2 save still passes 2->3 and is stopped at version 3.
bool Refuse(Json&, const MigrationData&)
{
    return false;
}

// ---- steps ----

bool RaiseCabbieLevels(Json& root, const MigrationData&)
{
    try
    {
        if (!root.contains("cabbies"))
            return true;
        for (auto& [id, record] : root["cabbies"].items())
        {
            // One try per record: a level that is not a number leaves that record alone, and the
            // others are still raised.
            try
            {
                // Levels of 0 and below become 1, the lowest that ImpossibleValue accepts after
                // the upgrade. A record without a level is not given one.
                if (record.contains("level") && record["level"].get<int64_t>() <= 0)
                    record["level"] = 1;
            }
            catch (const std::exception&)
            {
            }
        }
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool RenameModifierValue(Json& root, const MigrationData&)
{
    try
    {
        if (!root.contains("globalModifiers"))
            return true;
        for (Json& m : root["globalModifiers"])
        {
            try
            {
                // Entries that are not objects, or have no value field, are passed over unchanged.
                if (m.is_object() && m.contains("value"))
                {
                    m["multiplier"] = m["value"];
                    m.erase("value");
                }
            }
            catch (const std::exception& e)
            {
                // A failing entry is only logged; the loop goes on and the step can still succeed.
                LogStepFailure("2->3", e);
            }
        }
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Shared by the steps 5->6 and 6->7, so a name added here is converted by both.
constexpr const char* kAmounts[] = {"cash", "lifetimeEarnings", "premium"};

bool AmountsToBigIntegers(Json& root, const MigrationData&)
{
    try
    {
        // Only JSON numbers are converted, so an amount that is already text stays as it is. The
        // number 1500 becomes the text 1500, and 1500.75 loses its fraction and gives the same.
        for (const char* name : kAmounts)
            if (root.contains(name) && root[name].is_number())
                root[name] = BigInt(root[name].get<int64_t>()).ToString();
    }
    catch (const std::exception& e)
    {
        // The first amount that fails ends the loop. Those after it keep their old form, and the
        // step still counts as done.
        LogStepFailure("5->6", e);
    }
    return true;
}

bool AmountsToText(Json& root, const MigrationData&)
{
    try
    {
        // For a number, dump gives its digits as text. Strings are skipped because dump would wrap
        // them in a second pair of quotes.
        for (const char* name : kAmounts)
            if (root.contains(name) && !root[name].is_string())
                root[name] = root[name].dump();
    }
    catch (const std::exception& e)
    {
        LogStepFailure("6->7", e);
    }
    return true;
}

bool ResetPendingReports(Json& root, const MigrationData&)
{
    // Empties the field when it is present; a save without it does not gain one.
    if (root.contains("pendingAchievementReports"))
        root["pendingAchievementReports"] = Json::object();
    return true;
}

bool RebuildSettings(Json& root, const MigrationData&)
{
    try
    {
        if (!root.contains("settings"))
            return true;
        const Json& old = root["settings"];
        // Read before settings is replaced, since old refers into the same tree. A muted that is
        // not a boolean throws here, and the old settings then stay in place.
        const bool muted = old.is_object() && old.contains("muted") && old["muted"].get<bool>();
        const int volume = muted ? 0 : 100;
        // Replaces the whole object, so nothing else from the old settings survives. A muted save
        // gets 0 for both volumes, any other gets 100.
        root["settings"] = Json{{"notificationsOff", false}, {"volume1", volume}, {"volume2", volume}};
    }
    catch (const std::exception& e)
    {
        LogStepFailure("14->15", e);
    }
    return true;
}

bool AddWorldFields(Json& root, const MigrationData&)
{
    // Both fields are written without a test, over values the save may already hold.
    root["buyMode"] = 0;
    root["idCountsD"] = Json::object();
    return true;
}

// Derives prestigeLevel and the prestige modifier's multiplier from lifetimeEarnings and the
// design data. It is registered for several versions; the steps between them leave the earnings
// alone, so a repeat within one upgrade arrives at the same values.
bool RecomputePrestige(Json& root, const MigrationData& data)
{
    try
    {
        if (!root.contains("lifetimeEarnings"))
            return true;
        const Json& token = root["lifetimeEarnings"];
        // Accepts the earnings as text or as a plain number, so it does not rely on the amounts
        // having been converted.
        const std::string text = token.is_string() ? token.get<std::string>() : token.dump();
        if (text.empty())
            return true;
        const BigInt earnings = BigInt::Parse(text);
        if (earnings < BigInt(1) || data.prestigeLevels.empty())
            return true;
        int32_t best = -1;
        int32_t m = static_cast<int32_t>(data.prestigeLevels.size()) - 1;
        // Relies on ascending amounts, as it stops at the first one above the earnings. With
        // entries at 10, 100 and 500 and earnings of 150, best ends at 1 and m at 2, so level 2 is
        // stored with the multiplier of entry 1. Earnings of 600 give 2 for both.
        for (int32_t i = 0; i < static_cast<int32_t>(data.prestigeLevels.size()); ++i)
        {
            if (BigInt::Parse(data.prestigeLevels[i].first) > earnings)
            {
                m = i;
                break;
            }
            best = i;
        }
        // Earnings below the first entry leave both the stored level and the modifier untouched.
        if (best < 0)
            return true;
        root["prestigeLevel"] = BigInt(m).ToString();
        if (root.contains("globalModifiers"))
            for (Json& mod : root["globalModifiers"])
                if (mod.is_object() && mod.value("key", std::string()) == GameStateMigrations::kPrestigeKey)
                {
                    mod["multiplier"] = BigInt::Parse(data.prestigeLevels[best].second).ToDouble();
                    // Only the first modifier with the prestige key is updated.
                    break;
                }
    }
    catch (const std::exception& e)
    {
        LogStepFailure("prestige", e);
    }
    catch (const Vantix::ManagedException&)
    {
        // Earnings that do not parse are logged and the step still succeeds, so the save keeps the
        // level it had.
        GameLog::Warning(Vantix::Str("Save upgrade: the earnings are not a number"));
    }
    return true;
}

bool SetFixedText(Json& root, const MigrationData&)
{
    // Each save that passes this step gets the same text, over any value already there.
    root["textFieldF"] = GameStateMigrations::kStep22Text;
    return true;
}

bool ResetRefillTime(Json& root, const MigrationData&)
{
    root["chargeRefillTime"] = -1;
    return true;
}

// Points currentRewardEntryId at the first entry of the reward chain that is not yet claimed. The
// chain is rebuilt by following the design data's next ids from firstRewardEntry. Once the whole
// chain is claimed, the rewardPool decides instead.
bool RecomputeRewardEntry(Json& root, const MigrationData& data)
{
    try
    {
        std::map<std::string, std::string> next;
        for (const auto& [id, n] : data.rewardEntries)
        {
            // A repeated id is reported, and the later entry's next replaces the earlier one.
            if (next.count(id) != 0)
                GameLog::Error(Vantix::Format("Reward entry {0} is listed twice", Vantix::Str(id.c_str())));
            next[id] = n;
        }
        std::vector<std::string> chain;
        std::set<std::string> seen;
        for (std::string id = data.firstRewardEntry; !id.empty();)
        {
            // A next that leads back into the chain would keep this walk going forever. It stops
            // at the first repeat and uses the part collected so far.
            if (!seen.insert(id).second)
            {
                GameLog::Error(Vantix::Format("Reward chain returns to {0}", Vantix::Str(id.c_str())));
                break;
            }
            chain.push_back(id);
            auto it = next.find(id);
            // An id without an entry of its own still belongs to the chain but ends it, as an
            // empty next does.
            id = it == next.end() ? std::string() : it->second;
        }
        std::set<std::string> claimed;
        if (root.contains("claimedRewardIds"))
            for (const Json& id : root["claimedRewardIds"])
                claimed.insert(id.get<std::string>());
        // Counts only the unbroken run of claimed entries from the start. With a chain of A, B, C
        // and claims for A and C, prefix is 1 and the save points at B.
        size_t prefix = 0;
        while (prefix < chain.size() && claimed.count(chain[prefix]) != 0)
            ++prefix;
        // Also catches an empty chain, which would otherwise pass for a fully claimed one.
        if (prefix == 0)
            root["currentRewardEntryId"] = data.firstRewardEntry;
        else if (prefix < chain.size())
            root["currentRewardEntryId"] = chain[prefix];
        else
        {
            const Json current = root.value("currentRewardEntryId", Json());
            const std::string text = current.is_string() ? current.get<std::string>() : std::string();
            // A current entry that is already in the pool is kept; otherwise one is drawn at
            // random. With an empty pool the field stays as it was.
            const bool inPool = std::find(data.rewardPool.begin(), data.rewardPool.end(), text) != data.rewardPool.end();
            if (!inPool && !data.rewardPool.empty())
                root["currentRewardEntryId"] =
                    data.rewardPool[GameUtil::SharedRandom()->Next(0, static_cast<int32_t>(data.rewardPool.size()))];
        }
    }
    catch (const std::exception& e)
    {
        LogStepFailure("24->25", e);
    }
    catch (const Vantix::ManagedException&)
    {
        GameLog::Warning(Vantix::Str("Save upgrade 24->25 failed"));
    }
    return true;
}

// Stores, per district, the highest milestone threshold the old level had reached: the
// district service reads the field as that threshold, so storing the number of milestones
// reached instead would pay every milestone above that number again.
bool RebuildMilestoneProgress(Json& root, const MigrationData& data)
{
    try
    {
        // Built apart from the tree: root changes only after the last district is converted. A
        // level that is not a number therefore fails the step with districtLevels still in place.
        Json progress = Json::object();
        if (root.contains("districtLevels"))
            for (auto& [id, level] : root["districtLevels"].items())
            {
                const int64_t stored = level.get<int64_t>();
                int32_t reached = 0;
                // A district without milestones in the design data keeps the 0 set above.
                auto it = data.milestoneLevels.find(id);
                if (it != data.milestoneLevels.end())
                {
                    // Sorted in a copy, since the design data is const. Ascending order matters
                    // because the loop below keeps the last threshold that fits, which is then
                    // also the highest. With thresholds 10, 25 and 50, a level of 30 stores 25,
                    // and a level of 5 stores 0.
                    std::vector<int32_t> levels = it->second;
                    GameStateMigrations::LevelComparison order = GameStateMigrations::MilestoneLevelComparison();
                    std::sort(levels.begin(), levels.end(), [&](int32_t a, int32_t b) { return order->Invoke(a, b) < 0; });
                    for (int32_t threshold : levels)
                        if (threshold <= stored)
                            reached = threshold;
                }
                progress[id] = reached;
            }
        // Written even when the save had no districtLevels, as an empty object.
        root["milestoneProgress"] = progress;
        root.erase("districtLevels");
        return true;
    }
    catch (const std::exception& e)
    {
        LogStepFailure("28->29", e);
        return false;
    }
}

// A step body as the marked static method the registry finds: the payload gives the tree and
// the design data.
template<bool (*Body)(Json&, const MigrationData&)>
bool StepMethod(Ref<MigrationPayload> payload)
{
    return Body(payload->Root(), payload->Data());
}

// Accepts the record untouched, so the step from 0 to 1 changes only the version number.
bool UsageAlreadyCurrent(Ref<MigrationPayload>)
{
    return true;
}

// Stores the addresses of root and data as integers, so the payload owns neither and both must
// outlive its use. Upgrade keeps them alive for its whole loop, and the entries of ToTable make a
// new payload for each call.
Ref<MigrationPayload> MakePayload(Json& root, const MigrationData& data)
{
    Ref<MigrationPayload> payload = Vantix::New<MigrationPayload>();
    payload->m_Root = reinterpret_cast<intptr_t>(&root);
    payload->m_Data = reinterpret_cast<intptr_t>(&data);
    return payload;
}

// What a loaded record may not hold, whatever the file says.
const char* ImpossibleValue(Ref<PlayerState> s)
{
    // Tested first because the loops below dereference cabbies and districts. The first problem
    // found is the one reported, and a null result means that none was found.
    if (s->settings == nullptr || s->cabbies == nullptr || s->districts == nullptr || s->globalModifiers == nullptr ||
        s->rewardProgress == nullptr)
        return "the save lacks part of the player record";
    if (s->cash < BigInt(0) || s->premium < BigInt(0))
        return "the save holds a negative amount of money";
    if (s->boostCharges < 0)
        return "the save holds a negative number of boost charges";
    for (auto kv : *s->cabbies)
        if (kv.value == nullptr || kv.value->level < 1 || kv.value->cardCount < 0)
            return "the save holds an impossible cabbie";
    for (auto kv : *s->districts)
        if (kv.value == nullptr || kv.value->level < 1)
            return "the save holds an impossible district";
    return nullptr;
}

// Guards g_Blocked, which SetAside fills and IsBlocked reads, so the two may run on different
// threads.
std::mutex g_BlockedMutex;
// Entries are not removed again, so a path stays blocked until the process ends.
std::set<std::string> g_Blocked; // paths whose unreadable file could not be kept aside
} // namespace

// Follows the registered steps until version equals target. body is replaced only after the last
// step has succeeded; on failure it keeps its old text and error tells why. A body already at the
// target is accepted without being parsed.
bool GameStateMigrations::Upgrade(std::string& body, int32_t version, int32_t target, const MigrationData& data, std::string& error)
{
    if (version == target)
        return true;
    Json root;
    try
    {
        root = Json::parse(body);
    }
    catch (const std::exception& e)
    {
        error = std::string("the save body does not parse: ") + e.what();
        return false;
    }
    if (!root.is_object())
    {
        error = "the save body is not an object";
        return false;
    }
    MigrationRegistryMap registry = Registry();
    // One payload serves the whole loop. It points at root, so each step edits the tree that the
    // one before it left behind.
    Ref<MigrationPayload> payload = MakePayload(root, data);
    std::set<int32_t> visited;
    while (version != target)
    {
        Vantix::DelegateRef<bool(Ref<MigrationPayload>, int32_t&)> apply;
        if (!registry->TryGetValue(version, apply))
        {
            error = "no upgrade from data version " + std::to_string(version);
            return false;
        }
        // The next version comes from the step itself, so steps such as 4 to 5 and 5 to 4 would go
        // round without reaching the target. Meeting a version twice ends the upgrade.
        if (!visited.insert(version).second)
        {
            error = "the upgrade steps loop at data version " + std::to_string(version);
            return false;
        }
        int32_t next = version;
        if (!apply->Invoke(payload, next))
        {
            error = "data version " + std::to_string(version) + " cannot be upgraded";
            return false;
        }
        version = next;
    }
    body = root.dump();
    return true;
}

namespace
{
// Renames the file to a free name beside it and returns that name, or an empty string on failure.
// Earlier copies are not replaced: the names tried are path.unreadable, then path.unreadable.1 and
// so on up to path.unreadable.999.
std::string KeepAside(const std::string& path)
{
    std::error_code ec;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string aside = path + ".unreadable" + (i == 0 ? std::string() : "." + std::to_string(i));
        if (std::filesystem::exists(aside, ec))
            continue;
        std::filesystem::rename(path, aside, ec);
        // Only the first free name is tried; a failed rename ends the search.
        return ec ? std::string() : aside;
    }
    return std::string();
}
} // namespace

GameStateLoad GameStateFile::Load(const std::string& path, const MigrationData& data)
{
    GameStateLoad result;
    std::vector<uint8_t> bytes;
    const int32_t read = SafeFileCore::Read(path, bytes);
    // A missing file is not a failure: the default result goes back with no message, and nothing
    // is set aside.
    if (read == kSafeFileMissing)
        return result;
    std::string why;
    if (read == kSafeFileOk)
    {
        try
        {
            Json file = Json::parse(bytes.begin(), bytes.end());
            const int64_t version = file.at("dataVersion").get<int64_t>();
            // Tested on the 64-bit number, before the cast to int32_t below, so a huge value
            // cannot wrap round into a valid version.
            if (version > GameStateMigrations::kCurrentVersion || version < 0)
                why = "the save comes from a newer version of the game";
            else
            {
                std::string body = file.at("state").dump();
                if (GameStateMigrations::Upgrade(body, static_cast<int32_t>(version), GameStateMigrations::kCurrentVersion,
                                                 data, why))
                {
                    // Runs after the upgrade, so it reads only the current layout. Parsing alone
                    // is not enough: the record must also pass ImpossibleValue before the load
                    // counts as Loaded.
                    result.state = PlayerState::FromJson(body);
                    const char* impossible =
                        result.state == nullptr ? "the save holds no player record" : ImpossibleValue(result.state);
                    if (impossible != nullptr)
                        why = impossible;
                    else
                    {
                        result.status = GameStateLoadStatus::Loaded;
                        return result;
                    }
                }
            }
        }
        catch (const Vantix::ManagedException&)
        {
            why = "the save holds values of the wrong kind";
        }
        catch (const std::exception& e)
        {
            why = e.what();
        }
    }
    else
        why = "the save could not be read";

    // Each failure above ends here with its reason in why, and the file is moved away from path.
    return SetAside(path, why);
}

GameStateLoad GameStateFile::SetAside(const std::string& path, const std::string& why)
{
    GameStateLoad result;
    result.state = nullptr;
    result.status = GameStateLoadStatus::Unreadable;
    result.keptCopyPath = KeepAside(path);
    if (result.keptCopyPath.empty())
    {
        // The unreadable file is still at path, so the path is blocked before the message promises
        // that it will not be overwritten.
        std::lock_guard<std::mutex> lock(g_BlockedMutex);
        g_Blocked.insert(path);
        result.message = "Your saved game could not be loaded (" + why + ") and could not be set aside; it will not be overwritten.";
    }
    else
        result.message = "Your saved game could not be loaded (" + why + "). A copy was kept as " + result.keptCopyPath + ".";
    GameLog::Error(Vantix::Str(result.message.c_str()));
    return result;
}

const char* GameStateFile::FindImpossibleValue(Ref<PlayerState> state)
{
    return state == nullptr ? "the save holds no player record" : ImpossibleValue(state);
}

bool MarkedMigrationStep::TryApply(Ref<MigrationPayload> root, int32_t& version)
{
    // Set before the step runs, so a failure reports the version the step started from and the
    // caller sees no progress.
    version = m_From;
    try
    {
        if (!m_Func->Invoke(root))
            return false;
    }
    catch (...)
    {
        // Anything thrown counts as a failed step, because Upgrade's loop has no handler of its
        // own and some steps do not catch.
        return false;
    }
    version = m_To;
    return true;
}

// Collects the marked methods of a type into a map from from-version to step. Methods without the
// attribute are skipped, so a helper can sit beside the steps.
MigrationRegistryMap MigrationRegistry::Build(Vantix::RtClass* type)
{
    MigrationRegistryMap registry = Vantix::New<Vantix::Dictionary<int32_t, Vantix::DelegateRef<bool(Ref<MigrationPayload>, int32_t&)>>>();
    for (const Vantix::RtMethod* method : type->methods)
    {
        const bool isStatic = (method->attrs & Vantix::kMethodStatic) != 0;
        // Compared with the full value after masking, so a method that has only some of these bits
        // is not taken for public.
        const bool isPublic = (method->attrs & Vantix::kMethodPublic) == Vantix::kMethodPublic;
        if (!isStatic || isPublic)
            continue;
        Ref<MigrationAttribute> marked = Vantix::GetCustomAttribute<MigrationAttribute>(method);
        if (marked.Get() == nullptr)
            continue;
        Ref<MigrationFunc> func = MigrationFunc::FromMethod(method);
        Ref<MarkedMigrationStep> step = Vantix::New<MarkedMigrationStep>(func, marked->get_FromVersion(), marked->get_ToVersion());
        // The from-version is the key, so a type can have one step per version. The bound TryApply
        // carries its own target version and function.
        registry->Add(marked->get_FromVersion(), MigrationApply::Bind<&MarkedMigrationStep::TryApply>(step));
    }
    return registry;
}

MigrationTable MigrationRegistry::ToTable(MigrationRegistryMap (*registry)(), const MigrationData& data)
{
    registry(); // built here, on the caller's thread, before a worker needs it
    // Copied once and shared by the table's entries, so the table does not depend on the caller's
    // data staying alive.
    auto shared = std::make_shared<const MigrationData>(data);
    MigrationTable table;
    for (auto kv : *registry())
    {
        const int32_t from = kv.key;
        // Captures the registry function and the version, not the delegate, and looks the step up
        // again on each call.
        table[from] = [registry, shared, from](Json& payload, int32_t& next) {
            if (!payload.is_object())
                return false;
            Vantix::DelegateRef<bool(Ref<MigrationPayload>, int32_t&)> apply;
            if (!registry()->TryGetValue(from, apply))
                return false;
            Json copy = payload; // a step that fails half-way leaves the payload as it was
            int32_t version = from;
            if (!apply->Invoke(MakePayload(copy, *shared), version))
                return false;
            // The payload and next change together and only after success; the false returns above
            // leave both alone.
            payload = std::move(copy);
            next = version;
            return true;
        };
    }
    return table;
}

// Ascending order for the milestone sort, negative when a comes first. It compares instead of
// subtracting, so values far apart cannot overflow.
GameStateMigrations::LevelComparison GameStateMigrations::MilestoneLevelComparison()
{
    // Static storage: the collector scans it.
    static LevelComparison s_Comparison =
        System::Delegate<int32_t(int32_t, int32_t)>::From([](int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); });
    return s_Comparison;
}

MigrationRegistryMap GameStateMigrations::Registry()
{
    // Built on the first call and then reused. C++ initialises a local static once, even when
    // threads arrive together.
    static MigrationRegistryMap registry = MigrationRegistry::Build(Vantix::ClassOf<GameStateMigrations>());
    return registry;
}

MigrationTable GameStateMigrations::Table(const MigrationData& data)
{
    return MigrationRegistry::ToTable(&Registry, data);
}

bool GameStateFile::IsBlocked(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_BlockedMutex);
    return g_Blocked.count(path) != 0;
}

std::string GameStateFile::Encode(Ref<PlayerState> state)
{
    Json file;
    file["dataVersion"] = GameStateMigrations::kCurrentVersion;
    // The text from ToJson is parsed again so that state is nested as an object, the form Load
    // expects, and not as a quoted string.
    file["state"] = Json::parse(PlayerState::ToJson(state));
    return file.dump();
}

bool GameStateFile::WriteText(const std::string& path, const std::string& text)
{
    // Refuses a path whose unreadable file could not be moved, since writing would destroy the
    // only copy. The caller gets the same false as for a failed write.
    if (IsBlocked(path))
        return false;
    return SafeFileCore::Write(path, reinterpret_cast<const uint8_t*>(text.data()), text.size()) == kSafeFileOk;
}

bool GameStateFile::Save(const std::string& path, Ref<PlayerState> state) { return WriteText(path, Encode(state)); }
MigrationRegistryMap UsageRecordMigrations::Registry()
{
    static MigrationRegistryMap registry = MigrationRegistry::Build(Vantix::ClassOf<UsageRecordMigrations>());
    return registry;
}

const MigrationTable& UsageRecordMigrations::Table()
{
    // Usage steps get an empty MigrationData, so one that needs design data would find none here.
    static const MigrationTable table = MigrationRegistry::ToTable(&Registry, MigrationData());
    return table;
}
} // namespace Game

namespace
{
using Game::GameStateMigrations;
using Game::MigrationAttribute;

// One marked step: a static non-public method carrying its from and to versions.
template<auto F, class T>
void Step(Vantix::ClassBuilder<T>& b, const char* name, int32_t from, int32_t to)
{
    // Must stay private, because Build passes over public methods.
    b.template Method<F>(name, Vantix::kMethodPrivate);
    const Vantix::AttrSpec marked = Vantix::Attr<MigrationAttribute>(from, to);
    // Attaches to the method registered last, so no other method may be added in between. Without
    // the attribute Build would not find the step.
    Vantix::AddMethodAttribute(b.LastMethod(), marked.klass(), marked.text, marked.instance);
}
} // namespace

VANTIX_DEFINE(Game::MigrationAttribute, System::Attribute, "Assembly-CSharp.dll", "Game", "MigrationAttribute", Vantix::kTypePublic)
{
    VANTIX_PROPERTY(FromVersion);
    VANTIX_PROPERTY(ToVersion);
}
VANTIX_DEFINE(Game::MigrationPayload, System::Object, "Assembly-CSharp.dll", "Game", "MigrationPayload", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::MarkedMigrationStep, System::Object, "Assembly-CSharp.dll", "Game", "MigrationStep", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GameStateMigrations, System::Object, "Assembly-CSharp.dll", "Game", "GameStateMigrations", Vantix::kTypePublic | Vantix::kTypeSealed)
{
    using namespace Game;
    // The entries form an unbroken chain, one version per step, from 0 to 31. If the current
    // version is raised without a step added at the end, Upgrade finds no entry for the last
    // version and the load fails.
    Step<&StepMethod<RaiseCabbieLevels>>(b, "RaiseCabbieLevels", 0, 1);
    Step<&StepMethod<Refuse>>(b, "Refuse1", 1, 2);
    Step<&StepMethod<RenameModifierValue>>(b, "RenameModifierValue", 2, 3);
    Step<&StepMethod<Refuse>>(b, "Refuse3", 3, 4);
    Step<&StepMethod<Refuse>>(b, "Refuse4", 4, 5);
    Step<&StepMethod<AmountsToBigIntegers>>(b, "AmountsToBigIntegers", 5, 6);
    Step<&StepMethod<AmountsToText>>(b, "AmountsToText", 6, 7);
    Step<&StepMethod<ResetPendingReports>>(b, "ResetPendingReports", 7, 8);
    Step<&StepMethod<Refuse>>(b, "Refuse8", 8, 9);
    Step<&StepMethod<Refuse>>(b, "Refuse9", 9, 10);
    Step<&StepMethod<Refuse>>(b, "Refuse10", 10, 11);
    Step<&StepMethod<Refuse>>(b, "Refuse11", 11, 12);
    Step<&StepMethod<Refuse>>(b, "Refuse12", 12, 13);
    Step<&StepMethod<Refuse>>(b, "Refuse13", 13, 14);
    Step<&StepMethod<RebuildSettings>>(b, "RebuildSettings", 14, 15);
    Step<&StepMethod<Refuse>>(b, "Refuse15", 15, 16);
    Step<&StepMethod<Refuse>>(b, "Refuse16", 16, 17);
    Step<&StepMethod<Refuse>>(b, "Refuse17", 17, 18);
    Step<&StepMethod<Refuse>>(b, "Refuse18", 18, 19);
    // The last refusing step is the one before this, so a save of version 19 or later meets none
    // on its way up.
    Step<&StepMethod<AddWorldFields>>(b, "AddWorldFields", 19, 20);
    Step<&StepMethod<RecomputePrestige>>(b, "RecomputePrestige20", 20, 21);
    Step<&StepMethod<SetFixedText>>(b, "SetFixedText", 21, 22);
    Step<&StepMethod<RecomputePrestige>>(b, "RecomputePrestige22", 22, 23);
    Step<&StepMethod<ResetRefillTime>>(b, "ResetRefillTime", 23, 24);
    Step<&StepMethod<RecomputeRewardEntry>>(b, "RecomputeRewardEntry", 24, 25);
    Step<&StepMethod<RecomputePrestige>>(b, "RecomputePrestige25", 25, 26);
    Step<&StepMethod<RecomputePrestige>>(b, "RecomputePrestige26", 26, 27);
    Step<&StepMethod<RecomputePrestige>>(b, "RecomputePrestige27", 27, 28);
    // The one step from version 19 on that can itself return false, which it does when a stored
    // district level cannot be read.
    Step<&StepMethod<RebuildMilestoneProgress>>(b, "RebuildMilestoneProgress", 28, 29);
    Step<&StepMethod<RecomputePrestige>>(b, "RecomputePrestige29", 29, 30);
    Step<&StepMethod<RecomputePrestige>>(b, "RecomputePrestige30", 30, 31);
}
VANTIX_DEFINE(Game::UsageRecordMigrations, System::Object, "Assembly-CSharp.dll", "Game", "UsageRecordMigrations", Vantix::kTypePublic | Vantix::kTypeSealed)
{
    // The only usage step, so a record at any version other than 0 finds no entry in this table.
    Step<&Game::UsageAlreadyCurrent>(b, "AlreadyCurrent", 0, 1);
}
