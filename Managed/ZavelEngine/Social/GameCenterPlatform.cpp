/*
 * Turns game-service requests into internal calls and turns the native answers into managed
 * records and callbacks. A request stores its callback in the one PlatformState object, then
 * starts the native work; loads of achievements, scores and users, and reports of progress and
 * score, first check that the local player is signed in. Friends, users and achievement
 * descriptions arrive in steps: a Clear call sizes the array, Set calls fill it by index, and a
 * Trigger call hands it over. A board load goes through a GcLeaderboard, which stays in the state
 * and copies its results into the ScoreBoard it was made for.
 */
#include "Managed/ZavelEngine/Social/GameCenterPlatform.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixString.h"

using namespace Vantix;

namespace SP = ZavelEngine::SocialPlatforms;
namespace GC = ZavelEngine::SocialPlatforms::GameCenter;

VANTIX_DEFINE_STRUCT(GC::GcUserProfileData, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter", "GcUserProfileData") {}
VANTIX_DEFINE_STRUCT(GC::GcAchievementDescriptionData, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter",
                     "GcAchievementDescriptionData") {}
VANTIX_DEFINE_STRUCT(GC::GcAchievementData, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter", "GcAchievementData") {}
VANTIX_DEFINE_STRUCT(GC::GcScoreData, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter", "GcScoreData") {}
// These are the methods the native layer looks up by name to fill a board, so a rename must be
// matched here and on the native side. Methods that only call outward, such as Loading, are not
// listed.
VANTIX_DEFINE(GC::GcLeaderboard, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter", "GcLeaderboard", kTypePublic)
{
    VANTIX_METHOD(SetScores);
    VANTIX_METHOD(SetLocalScore);
    VANTIX_METHOD(SetMaxRange);
    VANTIX_METHOD(SetTitle);
}
// Lists the static callbacks reached by name from the native layer; the request methods are called
// from managed code and do not appear. Keep the names here in step with the class and the native
// caller.
VANTIX_DEFINE(GC::GameCenterPlatform, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter", "GameCenterPlatform",
              kTypePublic)
{
    VANTIX_METHOD(AuthenticateCallbackWrapper);
    VANTIX_METHOD(ClearFriends);
    VANTIX_METHOD(SetFriends);
    VANTIX_METHOD(SetFriendImage);
    VANTIX_METHOD(TriggerFriendsCallbackWrapper);
    VANTIX_METHOD(ClearUsers);
    VANTIX_METHOD(SetUser);
    VANTIX_METHOD(SetUserImage);
    VANTIX_METHOD(TriggerUsersCallbackWrapper);
    VANTIX_METHOD(ClearAchievementDescriptions);
    VANTIX_METHOD(SetAchievementDescription);
    VANTIX_METHOD(SetAchievementDescriptionImage);
    VANTIX_METHOD(TriggerAchievementDescriptionCallback);
    VANTIX_METHOD(AchievementCallbackWrapper);
    VANTIX_METHOD(ProgressCallbackWrapper);
    VANTIX_METHOD(ScoreCallbackWrapper);
    VANTIX_METHOD(ScoreLoaderCallbackWrapper);
    VANTIX_METHOD(LeaderboardCallbackWrapper);
    VANTIX_METHOD(TriggerResetAchievementCallback);
    VANTIX_METHOD(PopulateLocalUser);
    VANTIX_METHOD(SafeSetUserImage);
}

namespace ZavelEngine::SocialPlatforms::GameCenter
{
namespace
{
using Profiles = ArrayRef<Ref<PlayerProfile>>;
// DateTime ticks are 100 nanoseconds long and count from the start of year 1; this is their number
// at 1970-01-01 00:00.
constexpr int64_t kTicksAt1970 = 621355968000000000LL;

// The platform's static state: one managed object, so the collector sees every reference.
struct PlatformState : System::Object
{
    VANTIX_OBJECT(PlatformState);
    // A callback slot is null until a request stores one. Except for authenticate, a slot is not
    // cleared after its answer, so a further answer of the same kind invokes the same callback
    // again.
    VANTIX_FIELD(BoolCallback, authenticate);
    VANTIX_FIELD(BoolCallback, friends);
    VANTIX_FIELD(ArrayCallback<AchievementInfo>, descriptions);
    VANTIX_FIELD(ArrayCallback<AchievementRecord>, achievements);
    VANTIX_FIELD(BoolCallback, progress);
    VANTIX_FIELD(BoolCallback, score);
    VANTIX_FIELD(ArrayCallback<ScoreEntry>, scores);
    VANTIX_FIELD(BoolCallback, leaderboard);
    VANTIX_FIELD(ArrayCallback<PlayerProfile>, users);
    VANTIX_FIELD(BoolCallback, reset);
    // The three lists below are null until the first Clear call of their kind, so their readers
    // test for null as well as for the index.
    VANTIX_FIELD(ArrayRef<Ref<AchievementInfo>>, descriptionList);
    VANTIX_FIELD(Profiles, friendList);
    VANTIX_FIELD(Profiles, userList);
    VANTIX_FIELD(Ref<LocalPlayer>, localPlayer);
    VANTIX_FIELD(ListRef<Ref<GcLeaderboard>>, leaderboards); // every board load, for the process
};

// Returns a reference to the static itself, not a copy, which is what lets ResetForTests put a new
// object in its place. A method that copied the Ref earlier goes on using the object it had.
Ref<PlatformState>& State()
{
    static Ref<PlatformState> s_State = New<PlatformState>(); // static storage is scanned
    return s_State;
}

// Refused loads answer with a zero-length array, so a callback can loop over its argument without
// a null test.
template<class T> ArrayRef<Ref<T>> Empty() { return System::Array<Ref<T>>::New(0); }
void Log(const char* text) { Debug::Log(Str(text)); }
// The seconds are widened to 64 bits before the multiplication. One day is 86400 * 10000000 =
// 864000000000 ticks, far beyond 32 bits. Negative seconds give times before 1970.
DateTime Since1970(int32_t seconds) { return DateTime(kTicksAt1970 + static_cast<int64_t>(seconds) * 10000000LL); }

// Tests the authenticated flag held on the local player, not a fresh native query, though
// GetLocalUser refreshes the player first while its id is still the default one. A refusal is
// logged here, so callers only have to answer their callback.
bool VerifyAuthentication()
{
    if (GameCenterPlatform::GetLocalUser()->authenticated)
        return true;
    Log("Not authenticated to the game services; the request was not made.");
    return false;
}

// A null callback is allowed and simply gets no answer. Returning void lets the requests write
// "return Call(...)" to answer and leave in one statement.
template<class D, class... A> void Call(const D& callback, A... args)
{
    if (callback.Get() != nullptr)
        callback->Invoke(args...);
}

// Replaces the array only when its length differs. After a list of 3, a size of 5 allocates a new
// array, while a size of 3 keeps the old one with its entries, which the Set calls then overwrite.
// A negative size never equals a length, so it gives a new empty array.
void SafeClearArray(Profiles& array, int32_t size)
{
    if (array.Get() == nullptr || array->Length() != size)
        array = System::Array<Ref<PlayerProfile>>::New(size < 0 ? 0 : size);
}

void AddToArray(Profiles& array, const GcUserProfileData& data, int32_t index)
{
    // A bad index loses only that profile: it is logged and skipped, and entries already stored
    // stay as they are. The null test comes first because Length needs an array.
    if (array.Get() == nullptr || index < 0 || index >= array->Length())
    {
        Log("Failed to store a player profile: the index is outside the list the platform announced.");
        return;
    }
    (*array)[index] = data.ToProfile();
}
} // namespace
} // namespace ZavelEngine::SocialPlatforms::GameCenter

VANTIX_DEFINE(GC::PlatformState, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter", "PlatformState", 0) {}

namespace ZavelEngine::SocialPlatforms::GameCenter
{
// ---- record conversions ------------------------------------------------------------------------
Ref<PlayerProfile> GcUserProfileData::ToProfile() const
{
    // isFriend counts as true only when it is exactly 1, unlike the hidden and completed flags of
    // the other records, where any nonzero value is true.
    return New<PlayerProfile>(userName, userID, isFriend == 1, 3, image);
}

Ref<AchievementInfo> GcAchievementDescriptionData::ToInfo() const
{
    return New<AchievementInfo>(identifier, title, image, achievedDescription, unachievedDescription, hidden != 0, points);
}

Ref<AchievementRecord> GcAchievementData::ToRecord() const
{
    return New<AchievementRecord>(identifier, percentCompleted, completed != 0, hidden != 0, Since1970(lastReportedDate));
}

Ref<ScoreEntry> GcScoreData::ToEntry() const
{
    // Both halves go through uint32_t so that the low half is not sign-extended over the high one.
    // High 1 and low 5 give 4294967301; high 0 and low -1 give 4294967295, not -1; high -1 and low
    // -1 give -1.
    const int64_t value = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(valueHigh)) << 32) | static_cast<uint32_t>(valueLow));
    return New<ScoreEntry>(category, value, playerID, Since1970(date), formattedValue, rank);
}

// ---- requests ----------------------------------------------------------------------------------
Ref<LocalPlayer> GameCenterPlatform::GetLocalUser()
{
    // The player is created on first use, so the result is not null. PopulateLocalUser fills this
    // same object in place, and once the id differs from the default the condition below fails and
    // later calls skip the native query.
    Ref<PlatformState> s = State();
    if (s->localPlayer.Get() == nullptr)
        s->localPlayer = New<LocalPlayer>();
    // The default id marks a player whose details were never filled in.
    if (s->localPlayer->id.Get() != nullptr && s->localPlayer->id->ToUTF8() == kDefaultUserId &&
        VANTIX_ICALL(int32_t (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Authenticated()")() != 0)
        PopulateLocalUser();
    return s->localPlayer;
}

void GameCenterPlatform::Authenticate(BoolCallback callback)
{
    // The callback is stored before the native call starts, so an answer that came during the call
    // would still find it. The other requests keep the same order. There is no sign-in check here,
    // since this is the request that signs the player in.
    State()->authenticate = callback;
    VANTIX_ICALL(void (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Authenticate()")();
}

void GameCenterPlatform::LoadFriends(BoolCallback callback)
{
    // Goes to the native layer without the sign-in check; the outcome reaches the callback through
    // TriggerFriendsCallbackWrapper.
    State()->friends = callback;
    VANTIX_ICALL(void (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadFriends()")();
}

void GameCenterPlatform::LoadAchievementDescriptions(ArrayCallback<AchievementInfo> callback)
{
    // When the player is not signed in, the callback runs before this method returns and is not
    // stored, so a callback kept from an earlier request stays in its slot. The other checked
    // requests do the same.
    if (!VerifyAuthentication())
        return Call(callback, Empty<AchievementInfo>());
    State()->descriptions = callback;
    VANTIX_ICALL(void (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadAchievementDescriptions()")();
}

void GameCenterPlatform::LoadAchievements(ArrayCallback<AchievementRecord> callback)
{
    if (!VerifyAuthentication())
        return Call(callback, Empty<AchievementRecord>());
    State()->achievements = callback;
    VANTIX_ICALL(void (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadAchievements()")();
}

void GameCenterPlatform::ReportProgress(StringRef id, double progress, BoolCallback callback)
{
    // A refused report answers false at once, the same value a failed one delivers later.
    if (!VerifyAuthentication())
        return Call(callback, false);
    State()->progress = callback;
    // The name spells out the managed parameter types, so a change to the arguments has to be made
    // both in the string and in the function type.
    VANTIX_ICALL(void (*)(RtObject*, double),
                 "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ReportProgress(System.String,System.Double)")(
        Raw(id), progress);
}

void GameCenterPlatform::ReportScore(int64_t score, StringRef board, BoolCallback callback)
{
    if (!VerifyAuthentication())
        return Call(callback, false);
    State()->score = callback;
    VANTIX_ICALL(void (*)(int64_t, RtObject*),
                 "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ReportScore(System.Int64,System.String)")(
        score, Raw(board));
}

void GameCenterPlatform::LoadScores(StringRef category, ArrayCallback<ScoreEntry> callback)
{
    if (!VerifyAuthentication())
        return Call(callback, Empty<ScoreEntry>());
    // This overload uses the scores slot, answered by ScoreLoaderCallbackWrapper with an array.
    // The board overload uses the leaderboard slot and hears only success or failure, so the two
    // kinds do not replace each other's callbacks.
    State()->scores = callback;
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadScores(System.String)")(
        Raw(category));
}

void GameCenterPlatform::LoadUsers(ArrayRef<StringRef> userIDs, ArrayCallback<PlayerProfile> callback)
{
    if (!VerifyAuthentication())
        return Call(callback, Empty<PlayerProfile>());
    State()->users = callback;
    // The string array crosses as a single object pointer; a null array is passed on as null.
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadUsers(System.String[])")(
        reinterpret_cast<RtObject*>(userIDs.Get()));
}

void GameCenterPlatform::LoadScores(Ref<System::Object> board, BoolCallback callback)
{
    if (!VerifyAuthentication())
        return Call(callback, false);
    Ref<PlatformState> s = State();
    s->leaderboard = callback;
    Ref<ScoreBoard> scoreBoard = board.As<ScoreBoard>(); // another kind: InvalidCastException
    Ref<GcLeaderboard> load = New<GcLeaderboard>(scoreBoard);
    if (s->leaderboards.Get() == nullptr)
        s->leaderboards = New<System::Collections::Generic::List<Ref<GcLeaderboard>>>();
    // The load joins the list before the native request starts. The list keeps it reachable, so it
    // is not finalised, and its native request not released, while results are still due;
    // GetLoading also searches this list.
    s->leaderboards->Add(load);
    ArrayRef<StringRef> users = scoreBoard->get_userIDs();
    // A user filter takes the place of the range and the user scope. With no ids, range 1 and
    // count 10 are sent with both scopes; with two ids, only the board id, the time scope and
    // those ids are sent.
    if (users.Get() == nullptr || users->Length() == 0)
    {
        const ScoreRange range = scoreBoard->get_range();
        load->Internal_LoadScores(scoreBoard->get_id(), range.from, range.count, scoreBoard->get_userScope(), scoreBoard->get_timeScope());
    }
    else
        load->Internal_LoadScoresWithUsers(scoreBoard->get_id(), scoreBoard->get_timeScope(), users);
}

bool GameCenterPlatform::GetLoading(Ref<System::Object> board)
{
    // Without a signed-in player the answer is false, and the refusal is logged on each call,
    // which matters to code that polls.
    if (!VerifyAuthentication())
        return false;
    // Boards are matched by address, not by id, so two ScoreBoard objects for the same leaderboard
    // are separate here. The argument's type is not checked: an object of another kind matches no
    // load and gives false, where LoadScores would throw.
    Ref<PlatformState> s = State();
    if (s->leaderboards.Get() != nullptr)
        for (const Ref<GcLeaderboard>& load : *s->leaderboards)
            if (load->Contains(reinterpret_cast<ScoreBoard*>(board.Get())))
                return load->Loading();
    return false;
}

Ref<ScoreBoard> GameCenterPlatform::CreateLeaderboard() { return New<ScoreBoard>(); }
Ref<AchievementRecord> GameCenterPlatform::CreateAchievement() { return New<AchievementRecord>(); }

void GameCenterPlatform::ResetAllAchievements(BoolCallback callback)
{
    // Sent without the sign-in check; the result returns through TriggerResetAchievementCallback.
    State()->reset = callback;
    VANTIX_ICALL(void (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ResetAllAchievements()")();
}

void GameCenterPlatform::ShowDefaultAchievementCompletionBanner(bool value)
{
    // The bool crosses as an int32_t, as the function type declares.
    VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowDefaultAchievementBanner(System.Boolean)")(
        Flag(value));
}

void GameCenterPlatform::ShowAchievementsUI()
{
    VANTIX_ICALL(void (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowAchievementsUI()")();
}

void GameCenterPlatform::ShowLeaderboardUI()
{
    VANTIX_ICALL(void (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowLeaderboardUI()")();
}

void GameCenterPlatform::ShowLeaderboardUI(StringRef board, int32_t timeScope)
{
    // The native side has a separate entry point for one chosen board, so this overload does not
    // share the call used by the version without arguments.
    VANTIX_ICALL(void (*)(RtObject*, int32_t),
                 "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowSpecificLeaderboardUI(System.String,System.Int32)")(
        Raw(board), timeScope);
}

// ---- callbacks ---------------------------------------------------------------------------------
void GameCenterPlatform::AuthenticateCallbackWrapper(int32_t result)
{
    // The player is refreshed first, so the callback already sees the new authenticated flag, name
    // and id. This happens whatever the result is.
    PopulateLocalUser();
    Ref<PlatformState> s = State();
    // The callback is taken out and its slot emptied before it runs. If it calls Authenticate
    // again, the new callback is stored in the empty slot and is not wiped when this one returns.
    BoolCallback callback = s->authenticate;
    s->authenticate = nullptr; // the only callback used once
    Call(callback, result == 1);
}

// The field itself is passed by reference, so a newly sized array replaces the one in the state,
// and the SetFriends calls that follow write into it.
void GameCenterPlatform::ClearFriends(int32_t size) { SafeClearArray(State()->friendList, size); }
void GameCenterPlatform::SetFriends(GcUserProfileData data, int32_t index) { AddToArray(State()->friendList, data, index); }
void GameCenterPlatform::SetFriendImage(Ref<ZavelEngine::Object> image, int32_t index) { SafeSetUserImage(State()->friendList, image, index); }
void GameCenterPlatform::TriggerFriendsCallbackWrapper(int32_t result)
{
    Ref<PlatformState> s = State();
    // The list is attached to the player before the callback runs, so the callback can read it
    // from there. It is attached even when the result is not 1, and it is null if no ClearFriends
    // call has come.
    GetLocalUser()->friends = s->friendList;
    Call(s->friends, result == 1);
}

void GameCenterPlatform::ClearUsers(int32_t size) { SafeClearArray(State()->userList, size); }
void GameCenterPlatform::SetUser(GcUserProfileData data, int32_t index) { AddToArray(State()->userList, data, index); }
void GameCenterPlatform::SetUserImage(Ref<ZavelEngine::Object> image, int32_t index) { SafeSetUserImage(State()->userList, image, index); }
void GameCenterPlatform::TriggerUsersCallbackWrapper()
{
    Ref<PlatformState> s = State();
    // If no list was ever announced, the callback gets an empty array instead of null.
    Call(s->users, s->userList.Get() != nullptr ? s->userList : Empty<PlayerProfile>());
}

void GameCenterPlatform::ClearAchievementDescriptions(int32_t size)
{
    Ref<PlatformState> s = State();
    // The same sizing rule as SafeClearArray, written out again because that helper takes only
    // arrays of profiles.
    if (s->descriptionList.Get() == nullptr || s->descriptionList->Length() != size)
        s->descriptionList = System::Array<Ref<AchievementInfo>>::New(size < 0 ? 0 : size);
}

void GameCenterPlatform::SetAchievementDescription(GcAchievementDescriptionData data, int32_t index)
{
    Ref<PlatformState> s = State();
    // A list that was never announced is reported the same way as a bad index. Profiles differ:
    // AddToArray logs a bad index and carries on, while here the exception reaches the caller.
    if (s->descriptionList.Get() == nullptr)
        ThrowIndexOutOfRange();
    (*s->descriptionList)[index] = data.ToInfo(); // outside the announced list: IndexOutOfRangeException
}

void GameCenterPlatform::SetAchievementDescriptionImage(Ref<ZavelEngine::Object> image, int32_t index)
{
    Ref<PlatformState> s = State();
    // The last test covers a valid index whose description has not been stored yet, since the
    // array starts out with null entries. SetAchievementDescription must therefore come before the
    // image for the same index.
    if (s->descriptionList.Get() == nullptr || index < 0 || index >= s->descriptionList->Length() ||
        (*s->descriptionList)[index].Get() == nullptr)
    {
        Log("Achievement description image index out of range.");
        return;
    }
    (*s->descriptionList)[index]->SetImage(image);
}

void GameCenterPlatform::TriggerAchievementDescriptionCallback()
{
    Ref<PlatformState> s = State();
    // Without an announced list the callback is not invoked at all. An announced list of length 0
    // is logged but still delivered.
    if (s->descriptions.Get() == nullptr || s->descriptionList.Get() == nullptr)
        return;
    if (s->descriptionList->Length() == 0)
        Log("No achievement descriptions returned.");
    s->descriptions->Invoke(s->descriptionList);
}

void GameCenterPlatform::AchievementCallbackWrapper(ArrayRef<GcAchievementData> data)
{
    Ref<PlatformState> s = State();
    // With nobody listening, the records are not converted.
    if (s->achievements.Get() == nullptr)
        return;
    // Achievements arrive as one array, not in steps. A null array is treated as length 0, so the
    // callback still gets an answer, with an empty array.
    const int32_t n = data.Get() != nullptr ? data->Length() : 0;
    if (n == 0)
        Log("No achievements returned.");
    ArrayRef<Ref<AchievementRecord>> records = System::Array<Ref<AchievementRecord>>::New(n);
    for (int32_t i = 0; i < n; ++i)
        (*records)[i] = (*data)[i].ToRecord();
    s->achievements->Invoke(records);
}

// These four pass the result straight to the stored callback, and do nothing when the request was
// made with a null one.
void GameCenterPlatform::ProgressCallbackWrapper(bool success) { Call(State()->progress, success); }
void GameCenterPlatform::ScoreCallbackWrapper(bool success) { Call(State()->score, success); }
void GameCenterPlatform::LeaderboardCallbackWrapper(bool success) { Call(State()->leaderboard, success); }
void GameCenterPlatform::TriggerResetAchievementCallback(bool success) { Call(State()->reset, success); }

void GameCenterPlatform::ScoreLoaderCallbackWrapper(ArrayRef<GcScoreData> data)
{
    Ref<PlatformState> s = State();
    if (s->scores.Get() == nullptr)
        return;
    // Null data counts as no scores, and the callback receives an empty array; unlike
    // achievements, an empty result is not logged.
    const int32_t n = data.Get() != nullptr ? data->Length() : 0;
    ArrayRef<Ref<ScoreEntry>> entries = System::Array<Ref<ScoreEntry>>::New(n);
    for (int32_t i = 0; i < n; ++i)
        (*entries)[i] = (*data)[i].ToEntry();
    s->scores->Invoke(entries);
}

void GameCenterPlatform::PopulateLocalUser()
{
    Ref<PlatformState> s = State();
    // The player is created here and not through GetLocalUser, because GetLocalUser calls this
    // method while the id is still the default; calling it back from here could recurse without
    // end.
    if (s->localPlayer.Get() == nullptr)
        s->localPlayer = New<LocalPlayer>();
    // The existing player is updated, not replaced, so code that already holds a reference from
    // GetLocalUser sees the new values.
    Ref<LocalPlayer> p = s->localPlayer;
    // This sets the flag that VerifyAuthentication tests. The fields below are overwritten even
    // when it comes out false.
    p->authenticated = VANTIX_ICALL(int32_t (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Authenticated()")() != 0;
    p->userName = Wrap<System::String>(
        VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserName()")());
    p->id = Wrap<System::String>(VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserID()")());
    p->underage = VANTIX_ICALL(int32_t (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Underage()")() != 0;
    p->SetImage(Wrap<ZavelEngine::Object>(
        VANTIX_ICALL(RtObject * (*)(), "ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserImage()")()));
}

void GameCenterPlatform::SafeSetUserImage(Profiles& array, Ref<ZavelEngine::Object> image, int32_t index)
{
    // The tests run in this order because each relies on the one before: an array, then an index
    // inside it, then a profile in that slot. An image sent before its SetFriends or SetUser call
    // finds a null entry and is refused.
    if (array.Get() == nullptr || index < 0 || index >= array->Length() || (*array)[index].Get() == nullptr)
    {
        Log("Failed to set a player image: the index is outside the list.");
        Log("The player image was not stored.");
        return;
    }
    (*array)[index]->SetImage(image);
}

// Assigns through the reference State returns, so the static now holds a fresh object. An answer
// to a request made before the reset finds empty callback slots and is dropped.
void GameCenterPlatform::ResetForTests() { State() = New<PlatformState>(); }

// ---- GcLeaderboard -----------------------------------------------------------------------------
void GcLeaderboard::SetScores(ArrayRef<GcScoreData> scoreDatas)
{
    if (m_GenericLeaderboard.Get() == nullptr)
        return;
    // Null data is treated as an empty result, so the board is given an empty array and does not
    // keep scores from an earlier load.
    const int32_t n = scoreDatas.Get() != nullptr ? scoreDatas->Length() : 0;
    ArrayRef<Ref<ScoreEntry>> entries = System::Array<Ref<ScoreEntry>>::New(n);
    for (int32_t i = 0; i < n; ++i)
        (*entries)[i] = (*scoreDatas)[i].ToEntry();
    m_GenericLeaderboard->SetScores(entries);
}

void GcLeaderboard::SetLocalScore(GcScoreData scoreData)
{
    // The record is converted only when there is a board to take it.
    if (m_GenericLeaderboard.Get() != nullptr)
        m_GenericLeaderboard->SetLocalUserScore(scoreData.ToEntry());
}

void GcLeaderboard::SetMaxRange(uint32_t maxRange)
{
    if (m_GenericLeaderboard.Get() != nullptr)
        m_GenericLeaderboard->SetMaxRange(maxRange);
}

void GcLeaderboard::SetTitle(StringRef title)
{
    if (m_GenericLeaderboard.Get() != nullptr)
        m_GenericLeaderboard->SetTitle(title);
}

void GcLeaderboard::Internal_LoadScores(StringRef category, int32_t from, int32_t count, int32_t playerScope, int32_t timeScope)
{
    // This object goes along as the first argument, so the native layer knows which load to call
    // SetScores, SetTitle and the others on.
    VANTIX_ICALL(void (*)(GcLeaderboard*, RtObject*, int32_t, int32_t, int32_t, int32_t),
                 "ZavelEngine.SocialPlatforms.GameCenter.GcLeaderboard::Internal_LoadScores(System.String,System.Int32,System.Int32,"
                 "System.Int32,System.Int32)")(this, Raw(category), from, count, playerScope, timeScope);
}

void GcLeaderboard::Internal_LoadScoresWithUsers(StringRef category, int32_t timeScope, ArrayRef<StringRef> userIDs)
{
    // No range or user scope is passed, as the ids already say whose scores are wanted.
    VANTIX_ICALL(void (*)(GcLeaderboard*, RtObject*, int32_t, RtObject*),
                 "ZavelEngine.SocialPlatforms.GameCenter.GcLeaderboard::Internal_LoadScoresWithUsers(System.String,System.Int32,"
                 "System.String[])")(this, Raw(category), timeScope, reinterpret_cast<RtObject*>(userIDs.Get()));
}

bool GcLeaderboard::Loading()
{
    return VANTIX_ICALL(int32_t (*)(GcLeaderboard*), "ZavelEngine.SocialPlatforms.GameCenter.GcLeaderboard::Loading()")(this) != 0;
}

// Finalize releases the native request through this same call. A load held in the state's
// leaderboards list stays reachable, so its finaliser does not run as long as that list is in use.
void GcLeaderboard::Dispose() { VANTIX_ICALL(void (*)(GcLeaderboard*), "ZavelEngine.SocialPlatforms.GameCenter.GcLeaderboard::Dispose()")(this); }

// The base finaliser has nothing to run; an exception from Dispose travels on after it.
void GcLeaderboard::Finalize() { Dispose(); }
} // namespace ZavelEngine::SocialPlatforms::GameCenter
