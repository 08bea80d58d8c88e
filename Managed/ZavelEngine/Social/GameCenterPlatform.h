// ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform: the social platform over the
// engine's game-services layer. Requests become internal calls; the native layer answers later by
// calling the static callback methods below by name, with the records whose layouts it shares
// (Gc*Data). Each request kind keeps its latest callback. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Social/Social.h"


namespace ZavelEngine::SocialPlatforms::GameCenter
{
using Vantix::StringRef;
// Records laid out as the native layer writes them.
struct GcUserProfileData
{
    VANTIX_STRUCT(GcUserProfileData);
    VANTIX_FIELD(StringRef, userName);
    VANTIX_FIELD(StringRef, userID);
    VANTIX_FIELD(int32_t, isFriend) = 0;
    VANTIX_FIELD(Ref<ZavelEngine::Object>, image);
    Ref<PlayerProfile> ToProfile() const;
};
struct GcAchievementDescriptionData
{
    VANTIX_STRUCT(GcAchievementDescriptionData);
    VANTIX_FIELD(StringRef, identifier);
    VANTIX_FIELD(StringRef, title);
    VANTIX_FIELD(Ref<ZavelEngine::Object>, image);
    VANTIX_FIELD(StringRef, achievedDescription);
    VANTIX_FIELD(StringRef, unachievedDescription);
    VANTIX_FIELD(int32_t, hidden) = 0;
    VANTIX_FIELD(int32_t, points) = 0;
    Ref<AchievementInfo> ToInfo() const;
};
struct GcAchievementData
{
    VANTIX_STRUCT(GcAchievementData);
    VANTIX_FIELD(StringRef, identifier);
    VANTIX_FIELD(double, percentCompleted) = 0;
    VANTIX_FIELD(int32_t, completed) = 0;
    VANTIX_FIELD(int32_t, hidden) = 0;
    VANTIX_FIELD(int32_t, lastReportedDate) = 0; // seconds since 1970-01-01 00:00
    Ref<AchievementRecord> ToRecord() const;
};
struct GcScoreData
{
    VANTIX_STRUCT(GcScoreData);
    VANTIX_FIELD(StringRef, category);
    VANTIX_FIELD(int32_t, valueLow) = 0; // the low and high 32 bits of the 64-bit score
    VANTIX_FIELD(int32_t, valueHigh) = 0;
    VANTIX_FIELD(int32_t, date) = 0;
    VANTIX_FIELD(StringRef, formattedValue);
    VANTIX_FIELD(StringRef, playerID);
    VANTIX_FIELD(int32_t, rank) = 0;
    Ref<ScoreEntry> ToEntry() const;
};

template<class T> using ArrayCallback = Vantix::DelegateRef<void(Vantix::ArrayRef<Ref<T>>)>;

// One leaderboard load: the native request behind it (its first field, null when none) and the
// board it fills. The native layer calls the Set* methods by name on this object, then answers
// the platform's leaderboard callback. The native request is released when this is finalised.
struct GcLeaderboard : System::Object
{
    VANTIX_OBJECT(GcLeaderboard);
    VANTIX_FIELD(void*, m_InternalLeaderboard, Vantix::kFieldPrivate | Vantix::kFieldNotSerialized) = nullptr;
    VANTIX_FIELD(Ref<ScoreBoard>, m_GenericLeaderboard, Vantix::kFieldPrivate);

    explicit GcLeaderboard(Ref<ScoreBoard> board) : m_GenericLeaderboard(board) {}
    bool Contains(ScoreBoard* board) const { return m_GenericLeaderboard.Get() == board; }

    // ---- what the native layer calls; each does nothing without a board ----
    void SetScores(Vantix::ArrayRef<GcScoreData> scoreDatas);
    void SetLocalScore(GcScoreData scoreData);
    void SetMaxRange(uint32_t maxRange);
    void SetTitle(StringRef title);

    // ---- internal calls ----
    void Internal_LoadScores(StringRef category, int32_t from, int32_t count, int32_t playerScope, int32_t timeScope);
    void Internal_LoadScoresWithUsers(StringRef category, int32_t timeScope, Vantix::ArrayRef<StringRef> userIDs);
    bool Loading();
    void Dispose();
    void Finalize();
};

struct GameCenterPlatform : System::Object
{
    VANTIX_OBJECT(GameCenterPlatform);
    VANTIX_IMPLEMENTS(ISocialService);

    // ---- the platform as a social service ----
    Ref<LocalPlayer> get_localUser() { return GetLocalUser(); }
    void ReportAchievementProgress(StringRef achievementId, double progress, BoolCallback callback)
    {
        ReportProgress(achievementId, progress, callback);
    }
    void AuthenticateUser(Ref<LocalPlayer>, BoolCallback callback) { Authenticate(callback); }

    // ---- requests ----
    static Ref<LocalPlayer> GetLocalUser();
    static void Authenticate(BoolCallback callback);
    static void LoadFriends(BoolCallback callback);
    static void LoadAchievementDescriptions(ArrayCallback<AchievementInfo> callback);
    static void LoadAchievements(ArrayCallback<AchievementRecord> callback);
    static void ReportProgress(StringRef id, double progress, BoolCallback callback);
    static void ReportScore(int64_t score, StringRef board, BoolCallback callback);
    static void LoadScores(StringRef category, ArrayCallback<ScoreEntry> callback);
    static void LoadUsers(Vantix::ArrayRef<StringRef> userIDs, ArrayCallback<PlayerProfile> callback);
    // A board's scores, by its range and scopes, or of its user filter when it has one; the
    // results fill the board, then the callback hears whether they came. Another kind of board
    // raises InvalidCastException.
    static void LoadScores(Ref<System::Object> board, BoolCallback callback);
    // Whether the first load of this board is still under way (false when there is none).
    static bool GetLoading(Ref<System::Object> board);
    static Ref<ScoreBoard> CreateLeaderboard();
    static Ref<AchievementRecord> CreateAchievement();
    static void ResetAllAchievements(BoolCallback callback);
    static void ShowDefaultAchievementCompletionBanner(bool value);
    static void ShowAchievementsUI();
    static void ShowLeaderboardUI();
    static void ShowLeaderboardUI(StringRef board, int32_t timeScope);

    // ---- callbacks the native layer calls by name ----
    static void AuthenticateCallbackWrapper(int32_t result);
    static void ClearFriends(int32_t size);
    static void SetFriends(GcUserProfileData data, int32_t index);
    static void SetFriendImage(Ref<ZavelEngine::Object> image, int32_t index);
    static void TriggerFriendsCallbackWrapper(int32_t result);
    static void ClearUsers(int32_t size);
    static void SetUser(GcUserProfileData data, int32_t index);
    static void SetUserImage(Ref<ZavelEngine::Object> image, int32_t index);
    static void TriggerUsersCallbackWrapper();
    static void ClearAchievementDescriptions(int32_t size);
    static void SetAchievementDescription(GcAchievementDescriptionData data, int32_t index);
    static void SetAchievementDescriptionImage(Ref<ZavelEngine::Object> image, int32_t index);
    static void TriggerAchievementDescriptionCallback();
    static void AchievementCallbackWrapper(Vantix::ArrayRef<GcAchievementData> data);
    static void ProgressCallbackWrapper(bool success);
    static void ScoreCallbackWrapper(bool success);
    static void ScoreLoaderCallbackWrapper(Vantix::ArrayRef<GcScoreData> data);
    static void LeaderboardCallbackWrapper(bool success);
    static void TriggerResetAchievementCallback(bool success);
    static void PopulateLocalUser();
    static void SafeSetUserImage(Vantix::ArrayRef<Ref<PlayerProfile>>& array, Ref<ZavelEngine::Object> image, int32_t index);

    // Forgets every callback, cached array and the local player (tests).
    static void ResetForTests();
};
} // namespace ZavelEngine::SocialPlatforms::GameCenter
