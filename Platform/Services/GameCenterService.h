// Stand-in for the game-services framework (players, achievements, leaderboards and the
// system view). Linux has no such service: by default the framework is absent and every caller
// takes its "not available" path. Tests (and a shell that wants a local stand-in) make it
// available and script the answers; every call is recorded.
//
// Completion handlers are queued, as the framework runs them later and on threads of its own.
// They run when RunPendingCompletions is called (on the calling thread, which may be any
// thread), or at once in immediate mode. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace GameKit
{
using Error = std::optional<std::string>; // the error's description; none on success

struct Player
{
    std::optional<std::string> alias;
    std::optional<std::string> playerID;
    bool isFriend = false;
};

// A photo or description image: its size in points and its PNG bytes.
struct Image
{
    float width = 0.0f;
    float height = 0.0f;
    std::string png;
};

struct Achievement
{
    std::string identifier;
    double percentComplete = 0.0;
    bool hidden = false;
    double lastReportedDate = 0.0; // seconds since 1970
    bool showsCompletionBanner = false;
    bool IsCompleted() const { return percentComplete >= 100.0; }
};

struct AchievementDescription
{
    std::string identifier, title, achievedDescription, unachievedDescription;
    bool hidden = false;
    int32_t maximumPoints = 0;
    std::optional<Image> image;
    Error imageError;
};

struct Score
{
    std::string leaderboardIdentifier;
    int64_t value = 0;
    double date = 0.0; // seconds since 1970
    std::string formattedValue;
    std::string playerID;
    int64_t rank = 0;
};

struct LeaderboardQuery
{
    std::string identifier;
    int timeScope = 2;
    int playerScope = 0;
    int rangeStart = 1, rangeLength = 10;
    std::vector<std::string> playerIDs; // non-empty: scores of these players only
};

struct LeaderboardAnswer
{
    std::vector<Score> scores;
    std::optional<Score> localPlayerScore;
    uint32_t maxRange = 0;
    std::optional<std::string> title;
    Error error;
};

// What the framework answers. Change it through Script() (under the service's lock).
struct Script
{
    bool available = false;
    // Local player.
    bool authenticated = false;
    Player localPlayer;
    bool underage = false;
    // Authentication: a sign-in view is presented first when set, then the outcome.
    bool authenticationPresentsView = false;
    bool authenticationSucceeds = true;
    Error authenticationError;
    // Players known to the service by id, and which are friends of the local player.
    std::vector<Player> players;
    std::vector<std::string> friendIDs;
    Error loadFriendsError;
    Error loadPlayersError;
    // Photos by player id; a missing photo answers with an error.
    std::vector<std::pair<std::string, Image>> photos;
    // Achievements.
    std::vector<AchievementDescription> descriptions;
    Error loadDescriptionsError;
    std::vector<Achievement> achievements; // the service's record; reports update it
    Error loadAchievementsError;
    Error reportAchievementError;
    Error resetAchievementsError;
    // Scores.
    std::vector<Score> scores; // reports append
    Error reportScoreError;
    std::function<LeaderboardAnswer(const LeaderboardQuery&)> answerLeaderboard; // default: the matching scores
    // Runs under the service's lock after a report or reset changed the record; an error fails
    // that report. A provider that keeps the record on disk saves it, and may take out of the
    // record what it cannot keep.
    std::function<Error(Script&)> persist;
};

// Runs `edit` with the script under the lock.
void EditScript(const std::function<void(Script&)>& edit);
bool IsAvailable();

// Local player.
bool IsAuthenticated();
std::optional<std::string> GetLocalPlayerAlias();
std::optional<std::string> GetLocalPlayerID();
bool IsLocalPlayerUnderage();
// The handler runs once with a view to present (when scripted), and after the view was
// dismissed with DismissSignInView, or at once without a view, with the outcome.
void Authenticate(std::function<void(bool presentView, Error error)> handler);
void DismissSignInView();
void LoadPhoto(const std::string& playerID, std::function<void(std::optional<Image>, Error)> completion);
void LoadFriendPlayers(std::function<void(std::vector<Player>, Error)> completion);
void LoadPlayers(const std::vector<std::string>& ids, std::function<void(std::vector<Player>, Error)> completion);

// Achievements.
void LoadAchievementDescriptions(std::function<void(std::vector<AchievementDescription>, Error)> completion);
void LoadDescriptionImage(const AchievementDescription& description, std::function<void(std::optional<Image>, Error)> completion);
void LoadAchievements(std::function<void(std::vector<Achievement>, Error)> completion);
void ReportAchievement(const Achievement& achievement, std::function<void(Error)> completion);
void ResetAchievements(std::function<void(Error)> completion);

// Scores and leaderboards.
void ReportScore(const Score& score, std::function<void(Error)> completion);
void LoadScores(const LeaderboardQuery& query, std::function<void(LeaderboardAnswer)> completion);

// The system's game-services view.
void PresentView(const char* which);
void DismissView();
bool IsViewPresented();

// Completions.
void SetImmediateCompletions(bool immediate);
int GetPendingCompletionCount();
// Runs the queued completions (including ones they queue), in order. Returns how many ran.
int RunPendingCompletions();
// Runs only the queued completion at `index` (tests order overlapping answers). False when out
// of range.
bool RunPendingCompletion(int index);

// Every call, one line each ("authenticate", "loadPhoto p1", "reportAchievement a 50", ...).
std::vector<std::string> GetCalls();
// Absent framework, empty script, no calls, queued completions dropped.
void ResetForTests();
}
