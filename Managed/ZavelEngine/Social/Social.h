// ZavelEngine.SocialPlatforms: the value classes that describe players, achievements,
// leaderboards and scores, and the static entry (SocialFacade) through which game code reaches
// the active social platform. The only platform is the game-services one (GameCenterPlatform),
// which fills these classes from the native layer's records. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Object.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixTime.h"

namespace ZavelEngine
{
struct Texture2D;
}

namespace ZavelEngine::SocialPlatforms
{
using Vantix::StringRef;
using BoolCallback = Vantix::DelegateRef<void(bool)>;

// Texts of objects whose details were never filled; the id also tells the platform that the
// local player was never populated.
constexpr const char* kDefaultUserName = "Player";
constexpr const char* kDefaultUserId = "0";
constexpr const char* kDefaultAchievementId = "unknown";
constexpr const char* kDefaultLeaderboardId = "unknown";
// Between the parts of the text forms.
constexpr const char* kTextSeparator = " - ";

struct ScoreRange
{
    VANTIX_STRUCT(ScoreRange);
    VANTIX_FIELD(int32_t, from) = 0;
    VANTIX_FIELD(int32_t, count) = 0;
    ScoreRange() = default;
    ScoreRange(int32_t fromValue, int32_t valueCount) : from(fromValue), count(valueCount) {}
};

struct PlayerProfile : System::Object
{
    VANTIX_OBJECT(PlayerProfile);
    VANTIX_FIELD(StringRef, userName);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(bool, isFriend) = false;
    VANTIX_FIELD(int32_t, state) = 3;
    VANTIX_FIELD(Ref<ZavelEngine::Object>, image);
    // The default 32 x 32 image is made when it is first read: a profile nobody shows costs no
    // texture.
    VANTIX_FIELD(bool, m_DefaultImagePending, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;

    // The default texts, state 3 and a blank 32 x 32 image.
    PlayerProfile();
    PlayerProfile(StringRef name, StringRef userId, bool friendOfPlayer, int32_t userState, Ref<ZavelEngine::Object> userImage);

    StringRef get_userName() const { return userName; }
    StringRef get_id() const { return id; }
    bool get_isFriend() const { return isFriend; }
    int32_t get_state() const { return state; }
    Ref<ZavelEngine::Object> get_image();
    void SetUserName(StringRef value) { userName = value; }
    void SetUserID(StringRef value) { id = value; }
    void SetImage(Ref<ZavelEngine::Object> value);
    // id, userName, isFriend, state.
    StringRef ToString();
};

struct LocalPlayer : PlayerProfile
{
    VANTIX_OBJECT(LocalPlayer);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<PlayerProfile>>, friends);
    VANTIX_FIELD(bool, authenticated) = false;
    VANTIX_FIELD(bool, underage) = false;

    LocalPlayer();

    bool get_authenticated() const { return authenticated; }
    bool get_underage() const { return underage; }
    Vantix::ArrayRef<Ref<PlayerProfile>> get_friends() const { return friends; }
    void SetFriends(Vantix::ArrayRef<Ref<PlayerProfile>> value) { friends = value; }
    void SetAuthenticated(bool value) { authenticated = value; }
    void SetUnderage(bool value) { underage = value; }
    // Asks the active platform to authenticate this player.
    void Authenticate(BoolCallback callback);
};

struct AchievementRecord : System::Object
{
    VANTIX_OBJECT(AchievementRecord);
    VANTIX_FIELD(bool, completed) = false;
    VANTIX_FIELD(bool, hidden) = false;
    VANTIX_FIELD(Vantix::DateTime, lastReportedDate);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(double, percentCompleted) = 0;

    // The default id and 0 %.
    AchievementRecord();
    // Not completed, not hidden, reported at the earliest date.
    AchievementRecord(StringRef achievementId, double percent);
    AchievementRecord(StringRef achievementId, double percent, bool isCompleted, bool isHidden, Vantix::DateTime reported);

    bool get_completed() const { return completed; }
    bool get_hidden() const { return hidden; }
    Vantix::DateTime get_lastReportedDate() const { return lastReportedDate; }
    // id, percentCompleted, completed, hidden, lastReportedDate.
    StringRef ToString();
};

struct AchievementInfo : System::Object
{
    VANTIX_OBJECT(AchievementInfo);
    VANTIX_FIELD(StringRef, title);
    VANTIX_FIELD(Ref<ZavelEngine::Object>, image);
    VANTIX_FIELD(StringRef, achievedDescription);
    VANTIX_FIELD(StringRef, unachievedDescription);
    VANTIX_FIELD(bool, hidden) = false;
    VANTIX_FIELD(int32_t, points) = 0;
    VANTIX_FIELD(StringRef, id);

    AchievementInfo() = default;
    AchievementInfo(StringRef achievementId, StringRef achievementTitle, Ref<ZavelEngine::Object> achievementImage, StringRef achieved,
                    StringRef unachieved, bool isHidden, int32_t achievementPoints);

    void SetImage(Ref<ZavelEngine::Object> value) { image = value; }
    // id, title, achievedDescription, unachievedDescription, points, hidden.
    StringRef ToString();
};

struct ScoreEntry : System::Object
{
    VANTIX_OBJECT(ScoreEntry);
    VANTIX_FIELD(Vantix::DateTime, date);
    VANTIX_FIELD(StringRef, formattedValue);
    VANTIX_FIELD(StringRef, userID);
    VANTIX_FIELD(int32_t, rank) = 0;
    VANTIX_FIELD(StringRef, leaderboardID);
    VANTIX_FIELD(int64_t, value) = 0;

    ScoreEntry() = default;
    // By the default user, now, unformatted, unranked (-1).
    ScoreEntry(StringRef board, int64_t score);
    ScoreEntry(StringRef board, int64_t score, StringRef user, Vantix::DateTime when, StringRef formatted, int32_t scoreRank);

    // Rank, value, leaderboardID, userID, date, each after its label.
    StringRef ToString();
};

// A leaderboard query and, once loaded, its results.
struct ScoreBoard : System::Object
{
    VANTIX_OBJECT(ScoreBoard);
    VANTIX_FIELD(bool, loading) = false;
    VANTIX_FIELD(Ref<ScoreEntry>, localUserScore);
    VANTIX_FIELD(uint32_t, maxRange) = 0;
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ScoreEntry>>, scores);
    VANTIX_FIELD(StringRef, title);
    VANTIX_FIELD(Vantix::ArrayRef<StringRef>, userIDs); // a user filter
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(int32_t, userScope) = 0; // 0 everyone, 1 friends only
    VANTIX_FIELD(ScoreRange, range);
    VANTIX_FIELD(int32_t, timeScope) = 2; // 0 today, 1 this week, 2 all time

    // The default board, scores 1 to 10 of everyone of all time, no filter.
    ScoreBoard();

    VANTIX_VIRTUAL(StringRef, get_id, ()) { return id; }
    VANTIX_VIRTUAL(int32_t, get_userScope, ()) { return userScope; }
    VANTIX_VIRTUAL(ScoreRange, get_range, ()) { return range; }
    VANTIX_VIRTUAL(int32_t, get_timeScope, ()) { return timeScope; }
    VANTIX_VIRTUAL(void, set_id, (StringRef value)) { id = value; }
    VANTIX_VIRTUAL(void, set_userScope, (int32_t value)) { userScope = value; }
    VANTIX_VIRTUAL(void, set_range, (ScoreRange value)) { range = value; }
    VANTIX_VIRTUAL(void, set_timeScope, (int32_t value)) { timeScope = value; }
    Vantix::ArrayRef<StringRef> get_userIDs() const { return userIDs; }
    // The platform's results.
    void SetLocalUserScore(Ref<ScoreEntry> score) { localUserScore = score; }
    void SetMaxRange(uint32_t value) { maxRange = value; }
    void SetScores(Vantix::ArrayRef<Ref<ScoreEntry>> value) { scores = value; }
    void SetTitle(StringRef value) { title = value; }
    StringRef ToString();
};

// What a social platform offers its callers.
struct ISocialService : System::Object
{
    VANTIX_INTERFACE(ISocialService);
    VANTIX_ABSTRACT(Ref<LocalPlayer>, get_localUser, ());
    VANTIX_ABSTRACT(void, ReportAchievementProgress, (StringRef achievementId, double progress, BoolCallback callback));
    VANTIX_ABSTRACT(void, AuthenticateUser, (Ref<LocalPlayer> user, BoolCallback callback));
};

// The one platform instance, made on first use.
struct SocialPlatformSelector : System::Object
{
    VANTIX_OBJECT(SocialPlatformSelector);
    static Ref<ISocialService> get_Instance();
};

struct SocialFacade : System::Object
{
    VANTIX_OBJECT(SocialFacade);
    static Ref<ISocialService> get_Active() { return SocialPlatformSelector::get_Instance(); }
    static Ref<LocalPlayer> get_localUser();
    static void ReportProgress(StringRef achievementId, double progress, BoolCallback callback);
};
} // namespace ZavelEngine::SocialPlatforms

void RegisterZavelEngineSocialClasses();
