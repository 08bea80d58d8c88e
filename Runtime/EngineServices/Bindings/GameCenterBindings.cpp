// Internal calls of the managed game-services classes GameCenterPlatform (static) and
// GcLeaderboard (instance; its first field holds the native leaderboard handle, 0 when none).
#include <string>
#include <vector>

#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/Scripting/InternalCallConventions.h"

namespace
{
// Returns a reference to the slot inside the managed object, so callers can read the handle and
// also overwrite it in place. A null object raises here, and the code after a call counts on that
// raise not returning.
GameCenterLeaderboardHandle*& HandleField(RtObject* self)
{
    // The test must come before the pointer arithmetic, since a null object plus the field offset
    // would give a small bogus address rather than null.
    if (self == nullptr)
        Scripting::RaiseNullException();
    // The slot lies kHandleOffset bytes past the object's start, so the managed class must keep
    // the handle as its first field; another field placed ahead of it would be read as a pointer.
    return *reinterpret_cast<GameCenterLeaderboardHandle**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset);
}

// Copies a managed string array into native UTF-8 strings, keeping order and duplicates. A null
// array gives an empty list, so callers cannot tell it from an array of length zero.
std::vector<std::string> Strings(RtArray* array)
{
    std::vector<std::string> out;
    if (array == nullptr)
        return out;
    // The length call makes no null check of its own, so it relies on the early return above.
    const size_t n = Scripting::GetArrayLengthNoCheck(array);
    for (size_t i = 0; i < n; ++i)
        out.push_back(Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(Scripting::GetArrayElementRef(array, i))));
    return out;
}

void GC_Authenticate() { AuthenticateLocalPlayer(); }
int32_t GC_Authenticated() { return Scripting::BoolResult(GameCenterIsAuthenticated()); }
ScriptingStringPtr GC_UserName() { return Scripting::NewString(GetLocalUserName().c_str()); }
ScriptingStringPtr GC_UserID() { return Scripting::NewString(GetLocalUserId().c_str()); }
int32_t GC_Underage() { return Scripting::BoolResult(IsLocalUserUnderage()); }
// One texture per image, kept by the layer; a destroyed one is made again on the next call.
RtObject* GC_UserImage() { return GetLocalUserImageTexture(); }
void GC_LoadFriends() { LoadFriends(); }
void GC_LoadAchievementDescriptions() { LoadAchievementDescriptions(); }
void GC_LoadAchievements() { LoadAchievements(); }
// The id is converted to a native string during the call, while the progress value is handed on
// without any range check here.
void GC_ReportProgress(ScriptingStringPtr id, double progress) { ReportAchievementProgress(Scripting::StringToUTF8(id), progress); }
void GC_ReportScore(int64_t score, ScriptingStringPtr board) { ReportLeaderboardScore(score, Scripting::StringToUTF8(board)); }
void GC_LoadScores(ScriptingStringPtr board) { LoadLeaderboardTopScore(Scripting::StringToUTF8(board)); }
void GC_ShowAchievementsUI() { ShowAchievementsView(); }
void GC_ShowLeaderboardUI() { ShowLeaderboardView(); }
// A null id array still reaches the platform layer, as an empty list.
void GC_LoadUsers(RtArray* ids) { LoadUsers(Strings(ids)); }
void GC_ResetAllAchievements() { ResetAllAchievements(); }
void GC_ShowDefaultAchievementBanner(int32_t show) { ShowDefaultAchievementBanner(Scripting::BoolArg(show)); }
// The time scope is passed on as the plain integer the managed side sent; nothing here limits it
// to known values.
void GC_ShowSpecificLeaderboardUI(ScriptingStringPtr board, int32_t timeScope)
{
    ShowSpecificLeaderboardView(Scripting::StringToUTF8(board), timeScope);
}

// A second load on one object releases the previous handle first.
void ReplaceHandle(RtObject* self, GameCenterLeaderboardHandle* handle)
{
    // Held by reference, so the assignment at the end writes into the managed object and not into
    // a local copy.
    GameCenterLeaderboardHandle*& field = HandleField(self);
    // The new handle is an argument of this function, so its load has already been started when
    // the old one is disposed. On a first load the field is null and is passed on as it is.
    DisposeGameCenterLeaderboard(field);
    field = handle;
}

// Starts a load in three steps: check the object, make a weak handle to it, then store the native
// load handle in its field. From then on LB_Loading and LB_Dispose find the load through that
// field.
void LB_LoadScores(RtObject* self, ScriptingStringPtr board, int32_t from, int32_t count, int32_t playerScope, int32_t timeScope)
{
    HandleField(self); // null self raises before anything starts
    // A weak handle: the native side must not keep the managed leaderboard alive.
    uint32_t object = Vantix::NewWeakGCHandle(self);
    // The load call runs before ReplaceHandle is entered, and the weak handle goes along with it
    // so the native side can refer to the managed object without holding a raw pointer to it.
    ReplaceHandle(self, LoadGameCenterLeaderboard(object, Scripting::StringToUTF8(board), from, count, playerScope, timeScope));
}
// Same sequence as LB_LoadScores, but the scores are chosen by a list of user ids instead of a
// range and a player scope.
void LB_LoadScoresWithUsers(RtObject* self, ScriptingStringPtr board, int32_t timeScope, RtArray* ids)
{
    // Called only for its null check; the returned reference is dropped. Done later, the weak
    // handle would already have been made for a null object.
    HandleField(self);
    uint32_t object = Vantix::NewWeakGCHandle(self);
    ReplaceHandle(self, LoadGameCenterLeaderboardForUsers(object, Scripting::StringToUTF8(board), timeScope, Strings(ids)));
}
// A null object raises, while an object that has not loaded anything passes its null handle to the
// query.
int32_t LB_Loading(RtObject* self) { return Scripting::BoolResult(IsGameCenterLeaderboardLoading(HandleField(self))); }
void LB_Dispose(RtObject* self)
{
    // The reference serves both steps below: the dispose reads the handle through it and the reset
    // writes through it.
    GameCenterLeaderboardHandle*& field = HandleField(self);
    DisposeGameCenterLeaderboard(field);
    // Without this reset, a second Dispose or a later load through ReplaceHandle would dispose the
    // same handle twice.
    field = nullptr;
}

// Lets each table row be written without its function's type. The cast drops the signature, so the
// compiler cannot notice when a function's parameters differ from the managed declaration.
template<class F>
const void* Fn(F f) { return reinterpret_cast<const void*>(f); }
}

// Binds each managed method name to its native function. The managed side can reach these
// functions only after this has run.
void RegisterGameCenterInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // Names are plain strings in the form Namespace.Class::Method and must match the managed
    // declarations exactly. A renamed managed method needs its row changed too, as nothing here
    // checks it at build time.
    const Entry entries[] = {
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Authenticate", Fn(&GC_Authenticate)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Authenticated", Fn(&GC_Authenticated)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserName", Fn(&GC_UserName)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserID", Fn(&GC_UserID)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_Underage", Fn(&GC_Underage)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserImage", Fn(&GC_UserImage)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadFriends", Fn(&GC_LoadFriends)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadAchievementDescriptions", Fn(&GC_LoadAchievementDescriptions)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadAchievements", Fn(&GC_LoadAchievements)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ReportProgress", Fn(&GC_ReportProgress)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ReportScore", Fn(&GC_ReportScore)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadScores", Fn(&GC_LoadScores)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowAchievementsUI", Fn(&GC_ShowAchievementsUI)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowLeaderboardUI", Fn(&GC_ShowLeaderboardUI)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadUsers", Fn(&GC_LoadUsers)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ResetAllAchievements", Fn(&GC_ResetAllAchievements)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowDefaultAchievementBanner", Fn(&GC_ShowDefaultAchievementBanner)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowSpecificLeaderboardUI", Fn(&GC_ShowSpecificLeaderboardUI)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GcLeaderboard::Internal_LoadScores", Fn(&LB_LoadScores)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GcLeaderboard::Internal_LoadScoresWithUsers", Fn(&LB_LoadScoresWithUsers)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GcLeaderboard::Loading", Fn(&LB_Loading)},
        {"ZavelEngine.SocialPlatforms.GameCenter.GcLeaderboard::Dispose", Fn(&LB_Dispose)},
    };
    // The table is a local that ends with this function, but the names are string literals and the
    // functions are static code, so both stay valid afterwards.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}
