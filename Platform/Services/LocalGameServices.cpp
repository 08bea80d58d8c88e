/*
 * Provides game services on the local machine by filling the script of the game-center service
 * from a JSON record and hooking into it. StartLocalGameServices reads and checks the file, then
 * installs the record, AnswerLeaderboard for ranking and Save as the persist hook. From then on
 * reports and resets change the script in memory, and Save writes the whole record again while the
 * service's lock is held. The reader refuses what is out of bounds, so the writer trims and clamps
 * to the same limits.
 */
#include "Platform/Services/LocalGameServices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/Uuid.h"
#include "Platform/Services/GameCenterService.h"

namespace GameKit
{
namespace
{
using Json = nlohmann::ordered_json;

// The reader accepts exactly this number, so raising it makes every existing file count as damaged
// unless FromJson learns the earlier layout.
constexpr int kRecordVersion = 1;
// Bounds on what a record file may claim; a file past them is damaged, not trusted.
constexpr size_t kMaxRecordBytes = 8u << 20;
constexpr size_t kMaxAchievements = 4096;
constexpr size_t kMaxScores = 65536;
constexpr size_t kMaxTextLength = 1024;

struct Provider
{
    // The order is fixed: the service's lock first, then this one. Code holding this one must not
    // call EditScript or the other locking service functions, or it could deadlock with a save.
    std::mutex mutex; // guards path; taken inside the service's lock by Save
    std::string path;
};

Provider& TheProvider()
{
    static Provider s_Provider;
    return s_Provider;
}

std::string LoginName()
{
    // The entry lives in storage the C library may reuse; returning a std::string copies the name
    // out at once.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr && pw->pw_name[0] != '\0')
        return pw->pw_name;
    return "Player";
}

struct Record
{
    std::string playerID;
    std::string alias;
    std::vector<Achievement> achievements;
    std::vector<Score> scores;
};

Json ToJson(const Record& r)
{
    Json achievements = Json::array();
    for (const Achievement& a : r.achievements)
        achievements.push_back({{"id", a.identifier}, {"percent", a.percentComplete}, {"hidden", a.hidden}, {"date", a.lastReportedDate}});
    // Rank and formatted text are not written: the reader rebuilds the text from the value, and
    // AnswerLeaderboard works out ranks for each query.
    Json scores = Json::array();
    for (const Score& s : r.scores)
        scores.push_back({{"leaderboard", s.leaderboardIdentifier}, {"value", s.value}, {"date", s.date}, {"player", s.playerID}});
    return Json{{"version", kRecordVersion},
                {"player", {{"id", r.playerID}, {"alias", r.alias}}},
                {"achievements", std::move(achievements)},
                {"scores", std::move(scores)}};
}

// Each value is checked for its type and range before it is used: the file comes from disk.
bool Text(const Json& object, const char* key, std::string& out, std::string& error)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().size() > kMaxTextLength)
    {
        error = std::string("\"") + key + "\" is not a text of at most 1024 bytes";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool Number(const Json& object, const char* key, double low, double high, double& out, std::string& error)
{
    // The type test comes first because get<double> throws on a value that is not a number. Both
    // ends of the range are allowed.
    auto it = object.find(key);
    if (it == object.end() || !it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < low ||
        it->get<double>() > high)
    {
        error = std::string("\"") + key + "\" is not a number in range";
        return false;
    }
    out = it->get<double>();
    return true;
}

// Fills the record as it goes, so after a false return it may hold part of the file and the caller
// must discard it.
bool FromJson(const std::string& text, Record& r, std::string& error)
{
    // The false turns exceptions off: bad syntax gives a discarded value, which the next test
    // catches.
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
    {
        error = "it is not a JSON object";
        return false;
    }
    auto version = root.find("version");
    if (version == root.end() || !version->is_number_integer() || version->get<int64_t>() != kRecordVersion)
    {
        error = "its version is not 1";
        return false;
    }
    auto player = root.find("player");
    if (player == root.end() || !player->is_object() || !Text(*player, "id", r.playerID, error) ||
        !Text(*player, "alias", r.alias, error))
    {
        // Text has already named the field if one was at fault; the message is still empty only
        // when the player object itself is missing or of another type.
        if (error.empty())
            error = "it has no player";
        return false;
    }
    auto achievements = root.find("achievements");
    auto scores = root.find("scores");
    if (achievements == root.end() || !achievements->is_array() || achievements->size() > kMaxAchievements)
    {
        error = "its achievements are not a list of at most 4096";
        return false;
    }
    if (scores == root.end() || !scores->is_array() || scores->size() > kMaxScores)
    {
        error = "its scores are not a list of at most 65536";
        return false;
    }
    for (const Json& a : *achievements)
    {
        Achievement achievement;
        // For an entry that is not an object this is only a placeholder; the test below checks the
        // type first and stops there.
        auto hidden = a.is_object() ? a.find("hidden") : a.end();
        if (!a.is_object() || !Text(a, "id", achievement.identifier, error) ||
            !Number(a, "percent", 0.0, 100.0, achievement.percentComplete, error) ||
            !Number(a, "date", 0.0, 1e12, achievement.lastReportedDate, error) || hidden == a.end() || !hidden->is_boolean())
        {
            error = "an achievement is damaged" + (error.empty() ? std::string() : ": " + error);
            return false;
        }
        achievement.hidden = hidden->get<bool>();
        r.achievements.push_back(achievement);
    }
    for (const Json& s : *scores)
    {
        Score score;
        auto value = s.is_object() ? s.find("value") : s.end();
        // A whole number above INT64_MAX is held as unsigned and would turn negative on
        // conversion: 9223372036854775808 would be read as the lowest possible score. It is
        // refused instead.
        if (!s.is_object() || !Text(s, "leaderboard", score.leaderboardIdentifier, error) || !Text(s, "player", score.playerID, error) ||
            !Number(s, "date", 0.0, 1e12, score.date, error) || value == s.end() || !value->is_number_integer() ||
            (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT64_MAX)))
        {
            error = "a score is damaged" + (error.empty() ? std::string() : ": " + error);
            return false;
        }
        score.value = value->get<int64_t>();
        score.formattedValue = std::to_string(score.value);
        r.scores.push_back(score);
    }
    return true;
}

// What the file keeps: every achievement, and each player's best score of each leaderboard (all
// that the leaderboards rank), so the file does not grow with every report.
// Numbers are kept within what the reader accepts; entries whose texts it would refuse are left
// out and counted in `dropped`.
double Clamped(double v, double high) { return std::isfinite(v) ? std::clamp(v, 0.0, high) : 0.0; }

Record RecordOf(const Script& script, int* dropped = nullptr)
{
    Record r;
    r.playerID = script.localPlayer.playerID.value_or("");
    r.alias = script.localPlayer.alias.value_or("");
    int skipped = 0;
    // Taken by value, so the clamping below changes what is written and not the live script.
    for (Achievement a : script.achievements)
    {
        if (a.identifier.size() > kMaxTextLength)
        {
            ++skipped;
            continue;
        }
        // A percentage of 120 is written as 100 and a negative one as 0; NaN and infinity also
        // become 0. The reader would refuse the whole file for one such number.
        a.percentComplete = Clamped(a.percentComplete, 100.0);
        a.lastReportedDate = Clamped(a.lastReportedDate, 1e12);
        r.achievements.push_back(a);
    }
    // Maps leaderboard and player to a position in r.scores. A position stays valid when the
    // vector grows, where a pointer would not. Scores of 30, 50 and 50 for one key leave one
    // entry: the first 50 replaces the 30 in its place, and the second is not greater, so the
    // earlier one stays.
    std::map<std::pair<std::string, std::string>, size_t> best;
    for (Score s : script.scores)
    {
        if (s.leaderboardIdentifier.size() > kMaxTextLength || s.playerID.size() > kMaxTextLength)
        {
            ++skipped;
            continue;
        }
        s.date = Clamped(s.date, 1e12);
        auto key = std::make_pair(s.leaderboardIdentifier, s.playerID);
        auto it = best.find(key);
        if (it == best.end())
        {
            best.emplace(key, r.scores.size());
            r.scores.push_back(s);
        }
        else if (s.value > r.scores[it->second].value)
            r.scores[it->second] = s;
    }
    if (dropped != nullptr)
        *dropped = skipped;
    return r;
}

// Texts that are not UTF-8 are written with replacement characters instead of stopping the save.
std::string RecordText(const Record& record) { return ToJson(record).dump(1, ' ', false, Json::error_handler_t::replace); }

// Under the service's lock (the persist hook). Entries whose identifiers the file cannot hold
// leave the record, so only the report that brought one is answered with an error.
Error Save(Script& script)
{
    // The total before the removal is compared with the total after it, which shows whether any
    // entry was taken out.
    const size_t before = script.achievements.size() + script.scores.size();
    std::erase_if(script.achievements, [](const Achievement& a) { return a.identifier.size() > kMaxTextLength; });
    std::erase_if(script.scores, [](const Score& s) {
        return s.leaderboardIdentifier.size() > kMaxTextLength || s.playerID.size() > kMaxTextLength;
    });
    const bool removed = script.achievements.size() + script.scores.size() != before;
    std::lock_guard<std::mutex> lock(TheProvider().mutex);
    const std::string& path = TheProvider().path;
    // Without a path the services run in memory only, and a report succeeds with nothing written.
    if (path.empty())
        return Error();
    // A bare file name or one directly under the root has no folder to create.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        CreateFolderWithParents(path.substr(0, slash));
    int dropped = 0;
    const Record record = RecordOf(script, &dropped);
    // Never write a file that the next start would refuse as damaged.
    if (record.achievements.size() > kMaxAchievements || record.scores.size() > kMaxScores)
        return Error("The game-services record holds more achievements or scores than it can keep; it was not saved.");
    if (!WriteFileAtomically(path, RecordText(record)))
        return Error("The game-services record could not be saved to " + path + ".");
    // Tested only after the write, so the other entries are already on disk when this report is
    // answered with an error.
    if (removed || dropped > 0)
        return Error("An identifier longer than 1024 bytes cannot be kept in the game-services record; the rest was saved.");
    return Error();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The damaged file goes aside under a name nothing else uses; its bytes stay as they were.
std::string SetAside(const std::string& path)
{
    std::string aside = path + ".damaged";
    // Tries ".damaged", then ".damaged.1" up to ".damaged.999". If all are taken the file stays
    // where it is and the result is empty.
    for (int n = 1; Exists(aside) && n < 1000; ++n)
        aside = path + ".damaged." + std::to_string(n);
    // The name is checked once more because rename would silently replace an existing file.
    if (Exists(aside) || std::rename(path.c_str(), aside.c_str()) != 0)
        return std::string();
    return aside;
}

// Each player's best score, best first, ranked from 1.
LeaderboardAnswer AnswerLeaderboard(const LeaderboardQuery& query)
{
    LeaderboardAnswer answer;
    std::map<std::string, Score> best;
    std::string localID;
    // Takes the service's lock, which works because LoadScores calls this function after releasing
    // it. The scores are copied out, so sorting and ranking run unlocked.
    EditScript([&](Script& script) {
        localID = script.localPlayer.playerID.value_or("");
        for (const Score& s : script.scores)
        {
            if (s.leaderboardIdentifier != query.identifier)
                continue;
            // An empty id list means no filter, not an empty answer.
            if (!query.playerIDs.empty() && std::find(query.playerIDs.begin(), query.playerIDs.end(), s.playerID) == query.playerIDs.end())
                continue;
            auto it = best.find(s.playerID);
            if (it == best.end() || s.value > it->second.value)
                best[s.playerID] = s;
        }
    });
    std::vector<Score> ranked;
    for (auto& [id, score] : best)
        ranked.push_back(score);
    // The map hands the scores over in order of player id, and a stable sort keeps that order
    // among equals. Players a, b and c with 50, 70 and 50 come out as b, a, c with ranks 1, 2 and
    // 3: ties get separate ranks, the same way each time.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Score& a, const Score& b) { return a.value > b.value; });
    for (size_t i = 0; i < ranked.size(); ++i)
    {
        ranked[i].rank = int64_t(i) + 1;
        // Set from the full ranking, so the local player's score is there even when it lies
        // outside the requested range.
        if (ranked[i].playerID == localID)
            answer.localPlayerScore = ranked[i];
    }
    answer.maxRange = uint32_t(ranked.size());
    // The range counts from 1: start 3 with length 2 takes indexes 2 and 3, which are ranks 3 and
    // 4. A start of zero or less begins at the top, and one past the end gives no scores.
    size_t first = query.rangeStart > 0 ? size_t(query.rangeStart) - 1 : 0;
    for (size_t i = first; i < ranked.size() && answer.scores.size() < size_t(std::max(query.rangeLength, 0)); ++i)
        answer.scores.push_back(ranked[i]);
    answer.title = query.identifier;
    return answer;
}
} // namespace

std::string DefaultLocalGameServicesPath()
{
    std::string folder = GetUserConfigFolder();
    return folder.empty() ? std::string() : folder + "/zavel/game-services.json";
}

LocalGameServicesStart StartLocalGameServices(const std::string& path)
{
    LocalGameServicesStart result;
    Record record;
    std::string text;
    if (!path.empty() && Exists(path))
    {
        std::string why;
        bool read = ReadSmallFile(path, text, kMaxRecordBytes);
        if (!read || !FromJson(text, record, why))
        {
            // Drops whatever FromJson had filled in before it failed, so no half-read record is
            // used.
            record = Record();
            std::string aside = SetAside(path);
            result.error = "The game-services record " + path + " is damaged (" +
                           (read ? why : std::string("it cannot be read or is larger than 8 MB")) + "); " +
                           (aside.empty() ? std::string("it could not be moved aside and will not be overwritten.")
                                          : "it was kept as " + aside + " and a new record was started.");
        }
    }
    // Nothing is written here: a new id reaches the file only with the first save, and until then
    // another start makes a different one.
    if (record.playerID.empty())
        record.playerID = "L:" + GenerateUUIDString();
    if (record.alias.empty())
        record.alias = LoginName();
    {
        std::lock_guard<std::mutex> lock(TheProvider().mutex);
        // A damaged file that could not be moved aside is the only copy: run without saving.
        TheProvider().path = result.error.empty() || !Exists(path) ? path : std::string();
    }
    EditScript([&](Script& script) {
        // Replaces everything scripted before, including the sign-in state, so the player counts
        // as signed in only after Authenticate. The path is set by now, so the first save through
        // the new hook finds it.
        script = Script();
        script.available = true;
        script.authenticationSucceeds = true;
        script.localPlayer.alias = record.alias;
        script.localPlayer.playerID = record.playerID;
        // The local player is the only one known, so LoadPlayers leaves out any other id.
        script.players = {script.localPlayer};
        script.achievements = record.achievements;
        script.scores = record.scores;
        script.answerLeaderboard = AnswerLeaderboard;
        script.persist = Save;
    });
    // Answers now arrive inside the call, on the caller's thread, so no one has to run the
    // completion queue.
    SetImmediateCompletions(true);
    result.started = true;
    return result;
}

void StopLocalGameServices()
{
    // Removing the hook under the service's lock comes first: once this returns, no save is
    // running and no new one can start, so the path can be cleared.
    EditScript([](Script& script) { script = Script(); });
    SetImmediateCompletions(false);
    std::lock_guard<std::mutex> lock(TheProvider().mutex);
    TheProvider().path.clear();
}

std::string LocalGameServicesRecordText()
{
    std::string text;
    // Gives the text a save would write, without touching the file.
    EditScript([&](Script& script) { text = RecordText(RecordOf(script)); });
    return text;
}
} // namespace GameKit
