// The native side of the managed game-services calls (local player, friends and users,
// achievements, scores, leaderboards and the system view) over the framework stand-in
// (Platform/Services/GameCenterService.h). Results go back to static methods of the managed
// class GameCenterPlatform (or to a managed leaderboard object): at once from inside the
// framework's completion handler, or queued and delivered by the player loop one per frame.
//
// Threads: completion handlers may run on any thread. The callback queue has its own lock,
// which is never held while managed code runs; the achievement cache, the banner flag, the
// local user image and the focus flag share one state lock; each load counts its own finished
// image loads, so overlapping loads do not disturb each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RtObject;

// Native forms of the managed records.
struct GameCenterImage
{
    bool isDefault = true; // the 76 x 76 default user image
    int width = 76;
    int height = 76;
    std::string png;
};

struct GcUserProfile
{
    std::string userName, userID;
    int32_t isFriend = 0;
    GameCenterImage image;
};

struct GcAchievementDescription
{
    std::string identifier, title, achievedDescription, unachievedDescription;
    int32_t hidden = 0;
    int32_t maximumPoints = 0;
};

struct GcAchievement
{
    std::string identifier;
    double percentComplete = 0.0;
    int32_t completed = 0;
    int32_t hidden = 0;
    int32_t lastReportedDate = 0; // whole seconds since 1970
};

struct GcScore
{
    std::string leaderboardIdentifier;
    int32_t valueLow = 0, valueHigh = 0;
    int32_t date = 0; // whole seconds since 1970
    std::string formattedValue, playerID;
    int32_t rank = 0;
};

// One call into managed code: a method name, an optional int argument and one optional object.
struct GameCenterCall
{
    std::string method;
    // 0: a static method of GameCenterPlatform; otherwise the GC handle of the managed
    // leaderboard object the method belongs to.
    uint32_t leaderboardObject = 0;
    bool hasInt = false;
    int32_t intArg = 0;
    std::optional<GcUserProfile> user;
    std::optional<GcAchievementDescription> description;
    std::optional<std::vector<GcAchievement>> achievements;
    std::optional<std::vector<GcScore>> scores;
    std::optional<GcScore> score;
    std::optional<GameCenterImage> image;
    std::optional<uint32_t> boxedUInt;
    std::optional<std::string> text;
};

// Where calls go. The default finds the method by name on the managed class (or object) and
// invokes it, attaching a foreign thread for the call. Tests record instead. Null restores it.
typedef void (*GameCenterCallTarget)(const GameCenterCall& call);
void SetGameCenterCallTargetForTests(GameCenterCallTarget target);
// The player's focus (lost while a game-services view shows). The player installs it.
typedef void (*GameCenterFocusHook)(bool focused);
void SetGameCenterFocusHook(GameCenterFocusHook hook);
// The managed texture of a photo or of the default user image. The player installs it (the
// texture module is above this one); without it images reach managed code as null.
typedef RtObject* (*GameCenterImageTextureHook)(const GameCenterImage& image);
void SetGameCenterImageTextureHook(GameCenterImageTextureHook hook);
// The managed texture of an image through the hook (null without one).
RtObject* ManagedGameCenterImage(const GameCenterImage& image);

// Callback queue.
constexpr int32_t kGameCenterNoArgument = -1000;
void QueueGameCenterCallback(const char* method, int32_t argument);
void QueueGameCenterCallbackNoArgument(const char* method);
// The player loop calls it once a frame: delivers the oldest queued callback, if any.
void DeliverGameCenterCallback();
int GetQueuedGameCenterCallbackCount();
void CallGameCenterPlatform(GameCenterCall call);

// Local player and other players.
void AuthenticateLocalPlayer();
bool GameCenterIsAuthenticated();
std::string GetLocalUserName();
std::string GetLocalUserId();
bool IsLocalUserUnderage();
GameCenterImage GetLocalUserImage();
// The managed texture of the local user's image: made once for an image (through the image hook)
// and handed out again while it lives and the image stays the same. Main thread.
RtObject* GetLocalUserImageTexture();
void LoadFriends();
void LoadUsers(const std::vector<std::string>& userIds);

// Achievements, scores and views.
void LoadAchievementDescriptions();
void LoadAchievements();
void ReportAchievementProgress(const std::string& identifier, double progress);
void ResetAllAchievements();
void ShowDefaultAchievementBanner(bool show);
void ShowAchievementsView();
void ShowLeaderboardView();
void ShowSpecificLeaderboardView(const std::string& identifier, int timeScope);
// The presented view finished (the view's delegate callback).
void GameCenterViewDidFinish();
void ReportLeaderboardScore(int64_t value, const std::string& leaderboardIdentifier);
void LoadLeaderboardTopScore(const std::string& leaderboardIdentifier);

// Leaderboard handles, one per managed leaderboard object (given as a GC handle the handle
// owns from now on and frees on dispose). A load that finishes after dispose reaches nobody.
struct GameCenterLeaderboardHandle;
GameCenterLeaderboardHandle* LoadGameCenterLeaderboard(uint32_t managedObject, const std::string& identifier,
                                                      int rangeStart, int rangeLength, int playerScope, int timeScope);
GameCenterLeaderboardHandle* LoadGameCenterLeaderboardForUsers(uint32_t managedObject, const std::string& identifier,
                                                              int timeScope, const std::vector<std::string>& userIds);
bool IsGameCenterLeaderboardLoading(const GameCenterLeaderboardHandle* handle);
void DisposeGameCenterLeaderboard(GameCenterLeaderboardHandle* handle);

// Tests: empty queue and cache, default target, no focus hook.
void ResetGameCenterForTests();
