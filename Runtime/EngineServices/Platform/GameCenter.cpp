/*
 * Bridges the managed social platform and the game-services framework: requests go out to GameKit,
 * and the completions turn the answers into GameCenterCall records, which DefaultCallTarget
 * converts to managed objects and invokes. Data calls such as SetUser go out at once, while many
 * closing callbacks are queued, and DeliverGameCenterCallback hands those over one at a time.
 * Completions can arrive on other threads, so shared state sits behind g_StateMutex, the queue
 * behind its own mutex, and each leaderboard behind the mutex in its shared part. Replaceable
 * hooks supply the focus changes and the textures.
 */
#include "Runtime/EngineServices/Platform/GameCenter.h"

#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <cstring>

#include "Platform/Services/GameCenterService.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// ------------------------------------------------------------------------------------------------
// [SECTION] State
//
// Lock order: g_StateMutex, then the queue's mutex; neither is held while managed code or the
// framework stand-in runs.

std::mutex g_QueueMutex;
std::deque<std::pair<std::string, int32_t>>& Queue()
{
    static std::deque<std::pair<std::string, int32_t>> s_Queue;
    return s_Queue;
}

struct GameCenterState
{
    // Set once a list of achievements has been loaded, even an empty one; the map alone cannot
    // tell "none" from "not loaded yet".
    bool hasCache = false;
    std::map<std::string, GameKit::Achievement> achievementCache;
    bool showCompletionBanner = false;
    std::optional<GameCenterImage> localUserImage;
    // The texture last made for the local user's image, and that image.
    int32_t localUserImageTexture = 0;
    GameCenterImage localUserImageTextureSource;
    // Set while the sign-in view holds the focus. It is kept apart from viewShowing because a
    // sign-in ends in HandleAuthenticationResult, while the other views end in
    // GameCenterViewDidFinish.
    bool signInFocusTaken = false;
    bool viewShowing = false;
};
std::mutex g_StateMutex;
GameCenterState& GetGameCenterState()
{
    static GameCenterState s_State;
    return s_State;
}

void DefaultCallTarget(const GameCenterCall& call);
// Atomic, because a completion may read these on its own thread while a setter replaces them.
std::atomic<GameCenterCallTarget> g_Target{DefaultCallTarget};
std::atomic<GameCenterFocusHook> g_FocusHook{nullptr};
std::atomic<GameCenterImageTextureHook> g_ImageHook{nullptr};

void SetFocus(bool focused)
{
    // One load serves both the test and the call, so a hook cleared in between cannot turn into a
    // call through null.
    if (GameCenterFocusHook hook = g_FocusHook.load())
        hook(focused);
}

GameCenterCall MakeCall(const char* method)
{
    GameCenterCall c;
    c.method = method;
    return c;
}

// DefaultCallTarget adds the integer after any other argument, so SetUser with a profile and index
// 2 is invoked as (profile, 2).
GameCenterCall MakeCall(const char* method, int32_t value)
{
    GameCenterCall c = MakeCall(method);
    c.hasInt = true;
    c.intArg = value;
    return c;
}

int32_t SecondsToInt32(double seconds)
{
    // Written as a negated test so that NaN lands here too and gives 0. Converting an out-of-range
    // double to an integer is undefined, so both ends are clamped: 3e9 gives 2147483647, -3e9
    // gives -2147483648, and -1.9 simply truncates to -1.
    if (!(seconds > -2147483648.0))
        return std::isnan(seconds) ? 0 : (-2147483647 - 1);
    if (seconds >= 2147483647.0)
        return 2147483647;
    return (int32_t)seconds;
}

GameCenterImage ImageFromPhoto(const GameKit::Image& photo)
{
    GameCenterImage image;
    image.isDefault = false;
    // Sizes in points truncated to whole pixels; anything not finite and positive is refused.
    auto toInt = [](float v) { return std::isfinite(v) && v >= 0.0f && v < 16384.0f ? (int)v : 0; };
    // A refused size becomes 0: 128.7 gives 128, while 16384, a negative or an infinite value
    // gives 0. The PNG data is kept either way.
    image.width = toInt(photo.width);
    image.height = toInt(photo.height);
    image.png = photo.png;
    return image;
}

// Error with a photo: that photo; error without one: the default image; no error: the photo.
GameCenterImage PhotoResult(const std::optional<GameKit::Image>& photo, const GameKit::Error& error)
{
    if (photo)
        return ImageFromPhoto(*photo);
    (void)error;
    return GameCenterImage();
}

GcScore ScoreData(const GameKit::Score& s)
{
    GcScore d;
    d.leaderboardIdentifier = s.leaderboardIdentifier;
    // The managed record carries the 64-bit value as two signed halves with the bits unchanged:
    // 4294967301 (2^32 + 5) becomes low 5 and high 1, and -1 becomes -1 and -1. Going through
    // unsigned types keeps the shift free of sign extension.
    d.valueLow = (int32_t)(uint32_t)((uint64_t)s.value & 0xFFFFFFFFu);
    d.valueHigh = (int32_t)(uint32_t)((uint64_t)s.value >> 32);
    d.date = SecondsToInt32(s.date);
    d.formattedValue = s.formattedValue;
    d.playerID = s.playerID;
    d.rank = (int32_t)(uint32_t)(uint64_t)s.rank;
    return d;
}

std::string FormatDate(double secondsSince1970)
{
    char buffer[64];
    // The clamp keeps the year between 1901 and 2038, so the text fits the buffer with room to
    // spare; 0 prints as 1970-01-01 00:00:00 +0000.
    time_t t = (time_t)SecondsToInt32(secondsSince1970);
    struct tm parts;
    // The reentrant form, since completions on several threads may format dates at once.
    gmtime_r(&t, &parts);
    strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The managed call target

// Layouts of the managed records (references are 8 bytes).
struct ManagedUserProfile
{
    // Field order and padding must match the managed struct, because the argument list is given
    // this record's address. Four bytes of padding follow isFriend, so image starts at offset 24.
    ScriptingObjectPtr userName;
    ScriptingObjectPtr userID;
    int32_t isFriend;
    ScriptingObjectPtr image;
};
struct ManagedAchievementDescription
{
    ScriptingObjectPtr identifier, title, image, achievedDescription, unachievedDescription;
    int32_t hidden;
    int32_t maximumPoints;
};
struct ManagedAchievement
{
    ScriptingObjectPtr identifier;
    double percentComplete;
    int32_t completed;
    int32_t hidden;
    int32_t lastReportedDate;
    // Fills the record up to 8 + 8 + 4 * 4 = 32 bytes, the step between elements of the managed
    // array.
    int32_t padding;
};
static_assert(sizeof(ManagedAchievement) == 32, "GcAchievementData is 32 bytes");
struct ManagedScore
{
    ScriptingObjectPtr leaderboardIdentifier;
    int32_t valueLow, valueHigh;
    int32_t date;
    // These four bytes put formattedValue on an 8-byte boundary, at offset 24.
    int32_t padding0;
    ScriptingObjectPtr formattedValue;
    ScriptingObjectPtr playerID;
    int32_t rank;
    int32_t padding1;
};
static_assert(sizeof(ManagedScore) == 48, "GcScoreData is 48 bytes");

// The class in the engine assembly: through the code manager when the player runs, else
// straight from the runtime's image (tools and tests without a loaded player).
ScriptingClassPtr FindEngineClass(const char* nameSpace, const char* name)
{
    if (ScriptingClassPtr klass = Scripting::LookupClassByName(kCommonScriptingAssembly, nameSpace, name))
        return klass;
    Vantix::RtImage* image = Vantix::FindImage(kCommonScriptingAssembly);
    return image != nullptr ? rt_class_from_name(image, nameSpace, name) : nullptr;
}

// Built from c_str(), so text after an embedded zero byte is dropped.
ScriptingObjectPtr ManagedString(const std::string& s) { return reinterpret_cast<ScriptingObjectPtr>(Scripting::NewString(s.c_str())); }

ManagedScore ToManaged(const GcScore& s)
{
    return {ManagedString(s.leaderboardIdentifier), s.valueLow, s.valueHigh, s.date, 0,
            ManagedString(s.formattedValue), ManagedString(s.playerID), s.rank, 0};
}

ScriptingObjectPtr ManagedImage(const GameCenterImage& image) { return ManagedGameCenterImage(image); }

// Attaches a thread other than the main one to the runtime's domain for one managed call.
struct ScriptingThreadScope
{
    // Stays false on the main thread and when attaching failed; the destructor then detaches
    // nothing, so each successful counted attach is paired with one detach.
    bool attached = false;
    ScriptingThreadScope()
    {
        if (!Thread::CurrentThreadIsMainThread())
            attached = Scripting::AttachCurrentThreadCounted(Scripting::GetDomain()) != nullptr;
    }
    ~ScriptingThreadScope()
    {
        if (attached)
            Scripting::DetachCurrentThreadCounted();
    }
};

// Turns one call record into one managed invocation. With a leaderboard handle the method is
// called on that handle's target, and a target that is gone ends the call quietly; without a
// handle it is called on the GameCenterPlatform class. Only one payload counts: the first one
// found in the chain below becomes the first argument, and the integer, if set, follows it.
void DefaultCallTarget(const GameCenterCall& call)
{
    // Declared first so that the thread is attached before a handle is resolved or a string
    // allocated, and detached only after everything else here is gone.
    ScriptingThreadScope scope;
    ScriptingObjectPtr object = call.leaderboardObject != 0 ? Scripting::GetGCHandleTarget(call.leaderboardObject) : nullptr;
    ScriptingClassPtr klass = nullptr;
    if (call.leaderboardObject == 0)
    {
        klass = FindEngineClass(ZAVEL_GC_NS, "GameCenterPlatform");
        if (klass == nullptr)
        {
            ReportLogMessageOnce("GameCenterPlatform is not available; game-services results are dropped", kLogModeError, 0);
            return;
        }
    }
    else if (object == nullptr)
        return;
    ScriptingInvocation invocation = object != nullptr ? ScriptingInvocation(object, call.method.c_str())
                                                       : ScriptingInvocation(klass, call.method.c_str());
    if (invocation.method == nullptr)
    {
        std::string message = "Game services: no managed method " + call.method;
        ReportLogMessageOnce(message.c_str(), kLogModeError, 0);
        return;
    }
    // Declared outside the branches because the argument list is given their addresses, so they
    // must live until Invoke.
    ManagedUserProfile user;
    ManagedAchievementDescription description;
    ManagedScore score;
    if (call.user)
    {
        user = {ManagedString(call.user->userName), ManagedString(call.user->userID), call.user->isFriend, ManagedImage(call.user->image)};
        invocation.arguments.AddStruct(&user);
    }
    else if (call.description)
    {
        const GcAchievementDescription& d = *call.description;
        // The image is null here; LoadAchievementDescriptions sends it separately through
        // SetAchievementDescriptionImage.
        description = {ManagedString(d.identifier), ManagedString(d.title), nullptr, ManagedString(d.achievedDescription),
                       ManagedString(d.unachievedDescription), d.hidden, d.maximumPoints};
        invocation.arguments.AddStruct(&description);
    }
    else if (call.achievements)
    {
        ScriptingClassPtr element = FindEngineClass(ZAVEL_GC_NS, "GcAchievementData");
        if (element == nullptr)
            return;
        // An empty list still asks for an array, of length 0, so the method is invoked with its
        // argument in place.
        ScriptingArrayPtr array = Scripting::NewArray(element, sizeof(ManagedAchievement), (intptr_t)call.achievements->size());
        for (size_t i = 0; i < call.achievements->size(); ++i)
        {
            const GcAchievement& a = (*call.achievements)[i];
            ManagedAchievement m = {ManagedString(a.identifier), a.percentComplete, a.completed, a.hidden, a.lastReportedDate, 0};
            memcpy(Scripting::GetArrayElementAddress(array, i, sizeof(ManagedAchievement)), &m, sizeof(m));
        }
        invocation.arguments.AddArray(array);
    }
    else if (call.scores)
    {
        ScriptingClassPtr element = FindEngineClass(ZAVEL_GC_NS, "GcScoreData");
        if (element == nullptr)
            return;
        ScriptingArrayPtr array = Scripting::NewArray(element, sizeof(ManagedScore), (intptr_t)call.scores->size());
        for (size_t i = 0; i < call.scores->size(); ++i)
        {
            ManagedScore m = ToManaged((*call.scores)[i]);
            memcpy(Scripting::GetArrayElementAddress(array, i, sizeof(ManagedScore)), &m, sizeof(m));
        }
        invocation.arguments.AddArray(array);
    }
    else if (call.score)
    {
        score = ToManaged(*call.score);
        invocation.arguments.AddStruct(&score);
    }
    else if (call.image)
        invocation.arguments.AddObject(ManagedImage(*call.image));
    else if (call.boxedUInt)
        // An unsigned parameter takes the value itself; the same 32 bits as a signed one.
        invocation.arguments.AddInt(static_cast<int32_t>(*call.boxedUInt));
    else if (call.text)
        invocation.arguments.AddString(call.text->c_str());
    if (call.hasInt)
        invocation.arguments.AddInt(call.intArg);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
}

void Call(GameCenterCall call)
{
    if (GameCenterCallTarget target = g_Target.load())
        target(call);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Players

void FinishUsers(int condition)
{
    // Condition 1 stands for a friends load and 0 for a users load, here and in the functions
    // below. The closing callback is queued, unlike the calls that fill the list, so it reaches
    // managed code only when the main thread delivers it.
    if (condition == 1)
        QueueGameCenterCallback("TriggerFriendsCallbackWrapper", 1);
    else
        QueueGameCenterCallbackNoArgument("TriggerUsersCallbackWrapper");
}

template<class FriendTest>
void ProcessUsers(const std::vector<GameKit::Player>& players, int condition, FriendTest isFriend)
{
    const int count = (int)players.size();
    // The managed list is cleared for the new count first, and each user is set before the photo
    // is requested, so a photo that arrives at once finds its user in place.
    Call(MakeCall(condition == 1 ? "ClearFriends" : "ClearUsers", count));
    // This load's own count of finished photos: loads of friends and of users may overlap, and
    // one shared count would finish the first early and the second never.
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < count; ++i)
    {
        const GameKit::Player& p = players[(size_t)i];
        GameCenterCall set = MakeCall(condition == 1 ? "SetFriends" : "SetUser", i);
        GcUserProfile profile;
        profile.userName = p.alias.value_or("");
        profile.userID = p.playerID.value_or("");
        // The test runs only within this function and is not captured by the photo completions, so
        // a caller may pass one that refers to its own locals, as LoadUserIds does with its set of
        // friend IDs.
        profile.isFriend = isFriend(p) ? 1 : 0;
        set.user = profile;
        Call(set);
        GameKit::LoadPhoto(p.playerID.value_or(""), [condition, i, count, finished](std::optional<GameKit::Image> photo, GameKit::Error error) {
            GameCenterCall image = MakeCall(condition == 1 ? "SetFriendImage" : "SetUserImage", i);
            image.image = PhotoResult(photo, error);
            Call(image);
            // fetch_add returns the old count, so of three photos the one that reads 2 closes the
            // load, exactly once, whatever order or thread they arrive in. A failed photo counts
            // as well.
            if (finished->fetch_add(1) + 1 == count)
                FinishUsers(condition);
        });
    }
    // Without players no photo completion runs, so the load is closed here.
    if (count == 0)
        FinishUsers(condition);
}

void LoadUserIds(const std::vector<std::string>& ids, int condition)
{
    if (ids.empty())
    {
        FinishUsers(condition);
        return;
    }
    GameKit::LoadPlayers(ids, [condition](std::vector<GameKit::Player> players, GameKit::Error error) {
        // An empty or failed answer still ends the load with its callback; the managed list is
        // then left as it was.
        if (players.empty() || error)
        {
            FinishUsers(condition);
            return;
        }
        if (condition == 1)
        {
            ProcessUsers(players, 1, [](const GameKit::Player&) { return true; });
            return;
        }
        // The friends are needed to fill in isFriend for each user. The players are captured by
        // value, because this completion may have returned before the friends arrive.
        GameKit::LoadFriendPlayers([players](std::vector<GameKit::Player> friends, GameKit::Error) {
            std::set<std::string> friendIds;
            for (const GameKit::Player& f : friends)
                if (f.playerID)
                    friendIds.insert(*f.playerID);
            ProcessUsers(players, 0, [&friendIds](const GameKit::Player& p) { return p.playerID && friendIds.count(*p.playerID) > 0; });
        });
    });
}

// One sign-in can come through here twice: first with presentView, which takes the focus and shows
// the view, then with the outcome, which gives the focus back. Only the outcome leads to the
// authentication callback.
void HandleAuthenticationResult(bool presentView, const GameKit::Error&)
{
    if (presentView)
    {
        SetFocus(false);
        {
            std::lock_guard<std::mutex> lock(g_StateMutex);
            GetGameCenterState().signInFocusTaken = true;
        }
        GameKit::PresentView("signIn");
        return;
    }
    bool giveBack;
    {
        // Read and cleared under one lock, so the focus is given back once after it was taken; a
        // sign-in that needed no view leaves it alone.
        std::lock_guard<std::mutex> lock(g_StateMutex);
        giveBack = GetGameCenterState().signInFocusTaken;
        GetGameCenterState().signInFocusTaken = false;
    }
    if (giveBack)
        SetFocus(true);
    if (!GameKit::IsAuthenticated())
    {
        QueueGameCenterCallback("AuthenticateCallbackWrapper", 0);
        return;
    }
    // The photo is fetched before success is announced, so that GetLocalUserImage already has it
    // when the managed callback runs. A failed photo still counts as signed in, with the default
    // image.
    GameKit::LoadPhoto(GameKit::GetLocalPlayerID().value_or(""), [](std::optional<GameKit::Image> photo, GameKit::Error error) {
        {
            std::lock_guard<std::mutex> lock(g_StateMutex);
            GetGameCenterState().localUserImage = PhotoResult(photo, error);
        }
        QueueGameCenterCallback("AuthenticateCallbackWrapper", 1);
    });
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Achievements and scores

void ReportProgressWithCache(const std::string& identifier, double progress)
{
    GameKit::Achievement toReport;
    {
        std::lock_guard<std::mutex> lock(g_StateMutex);
        auto it = GetGameCenterState().achievementCache.find(identifier);
        if (it != GetGameCenterState().achievementCache.end())
        {
            GameKit::Achievement& cached = it->second;
            // Progress only goes up: with 40 cached, a report of 30 or 40 is answered with 0 and
            // not sent, while 55 replaces it and is sent. An entry at 100 accepts nothing more,
            // and NaN fails the comparison and is refused too.
            if (cached.percentComplete >= 100.0 || !(progress > cached.percentComplete))
            {
                // Queued and not called, because g_StateMutex is held here; taking the queue's
                // mutex second follows the lock order.
                QueueGameCenterCallback("ProgressCallbackWrapper", 0);
                return;
            }
            cached.showsCompletionBanner = GetGameCenterState().showCompletionBanner;
            cached.percentComplete = progress;
            // A copy, so that the service can be called after the lock is released.
            toReport = cached;
        }
        else
        {
            toReport.identifier = identifier;
            toReport.percentComplete = progress;
            toReport.showsCompletionBanner = GetGameCenterState().showCompletionBanner;
            GetGameCenterState().achievementCache[identifier] = toReport;
        }
    }
    GameKit::ReportAchievement(toReport, [](GameKit::Error error) { QueueGameCenterCallback("ProgressCallbackWrapper", error ? 0 : 1); });
}

// Says who receives the scores: kLoader passes them as one array to a callback on the platform
// class, while kLeaderboard sets them on the managed leaderboard object and then queues a
// callback.
enum class ScoreLoadMode
{
    kLoader,
    kLeaderboard,
};
}

struct GameCenterLeaderboardHandle
{
    // Shared with the loads in flight, so a load that ends after dispose finds it disposed.
    struct Shared
    {
        std::mutex mutex;
        uint32_t managedObject = 0; // 0 once disposed
        bool loading = false;
        GameKit::LeaderboardQuery query;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

namespace
{
void LoadLeaderboardScores(const GameKit::LeaderboardQuery& query, ScoreLoadMode mode, std::shared_ptr<GameCenterLeaderboardHandle::Shared> handle)
{
    if (handle)
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        // Set before the request, since the completion may already run during LoadScores and its
        // false must be the last write.
        handle->loading = true;
    }
    GameKit::LoadScores(query, [mode, handle](GameKit::LeaderboardAnswer answer) {
        uint32_t object = 0;
        if (handle)
        {
            // The object is read under the lock that DisposeGameCenterLeaderboard holds to zero
            // it. A leaderboard disposed before this point gives 0: the setters below are skipped,
            // but the closing callback is still queued.
            std::lock_guard<std::mutex> lock(handle->mutex);
            handle->loading = false;
            object = handle->managedObject;
        }
        std::vector<GcScore> result;
        if (answer.error)
        {
            std::string message = "Failed to load scores " + *answer.error + "\n";
            PrintfConsoleLog("%s", message.c_str());
            if (mode == ScoreLoadMode::kLeaderboard)
                QueueGameCenterCallback("LeaderboardCallbackWrapper", 0);
        }
        else
        {
            for (size_t i = 0; i < answer.scores.size(); ++i)
            {
                const GameKit::Score& s = answer.scores[i];
                PrintfConsoleLog("Nr %d: %s - %s - %s\n", (int)i, s.playerID.c_str(), s.formattedValue.c_str(), FormatDate(s.date).c_str());
                result.push_back(ScoreData(s));
            }
            if (mode == ScoreLoadMode::kLeaderboard)
            {
                if (object != 0)
                {
                    GameCenterCall set = MakeCall("SetScores");
                    set.leaderboardObject = object;
                    set.scores = result;
                    Call(set);
                    if (answer.localPlayerScore)
                    {
                        GameCenterCall local = MakeCall("SetLocalScore");
                        local.leaderboardObject = object;
                        local.score = ScoreData(*answer.localPlayerScore);
                        Call(local);
                    }
                    GameCenterCall range = MakeCall("SetMaxRange");
                    range.leaderboardObject = object;
                    range.boxedUInt = answer.maxRange;
                    Call(range);
                    GameCenterCall title = MakeCall("SetTitle");
                    title.leaderboardObject = object;
                    title.text = answer.title.value_or("");
                    Call(title);
                }
                // Queued after the setters, so the managed callback finds scores, range and title
                // already in place.
                QueueGameCenterCallback("LeaderboardCallbackWrapper", 1);
            }
        }
        if (mode == ScoreLoadMode::kLoader)
        {
            // Runs after a failure as well, with an empty array, so the loader gets an answer
            // either way.
            GameCenterCall loaded = MakeCall("ScoreLoaderCallbackWrapper");
            loaded.scores = result;
            Call(loaded);
        }
    });
}
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Public operations

void SetGameCenterCallTargetForTests(GameCenterCallTarget target) { g_Target.store(target != nullptr ? target : DefaultCallTarget); }
void SetGameCenterFocusHook(GameCenterFocusHook hook) { g_FocusHook.store(hook); }
void SetGameCenterImageTextureHook(GameCenterImageTextureHook hook) { g_ImageHook.store(hook); }
// Null when no hook is installed; the callers here pass that null on as the image.
RtObject* ManagedGameCenterImage(const GameCenterImage& image)
{
    GameCenterImageTextureHook hook = g_ImageHook.load();
    return hook != nullptr ? hook(image) : nullptr;
}

void QueueGameCenterCallback(const char* method, int32_t argument)
{
    std::lock_guard<std::mutex> lock(g_QueueMutex);
    // The name is copied into a string, so the caller's text need not outlive the call.
    Queue().emplace_back(method, argument);
}

// Marks the entry with a reserved value, which DeliverGameCenterCallback turns into a call without
// arguments; a real argument must therefore not equal it.
void QueueGameCenterCallbackNoArgument(const char* method) { QueueGameCenterCallback(method, kGameCenterNoArgument); }

// Delivers one entry per call, the oldest, and does nothing on an empty queue.
void DeliverGameCenterCallback()
{
    std::pair<std::string, int32_t> entry;
    {
        std::lock_guard<std::mutex> lock(g_QueueMutex);
        if (Queue().empty())
            return;
        entry = std::move(Queue().front());
        Queue().pop_front();
    }
    // Outside the lock: the managed callback may make a request that queues its answer at once
    // (a progress report refused locally does), which would wait on this lock for ever, and
    // completions on other threads must not wait for managed code. Only the main thread
    // delivers, so the entries still arrive in order.
    Call(entry.second == kGameCenterNoArgument ? MakeCall(entry.first.c_str()) : MakeCall(entry.first.c_str(), entry.second));
}

int GetQueuedGameCenterCallbackCount()
{
    std::lock_guard<std::mutex> lock(g_QueueMutex);
    return (int)Queue().size();
}

void CallGameCenterPlatform(GameCenterCall call) { Call(std::move(call)); }

// When the outcome is known at once the callback is called directly, not through the queue;
// otherwise HandleAuthenticationResult queues it later.
void AuthenticateLocalPlayer()
{
    if (!GameKit::IsAvailable())
    {
        Call(MakeCall("AuthenticateCallbackWrapper", 0));
        return;
    }
    if (GameKit::IsAuthenticated())
    {
        Call(MakeCall("AuthenticateCallbackWrapper", 1));
        return;
    }
    GameKit::Authenticate(HandleAuthenticationResult);
}

bool GameCenterIsAuthenticated() { return GameKit::IsAvailable() && GameKit::IsAuthenticated(); }
std::string GetLocalUserName() { return GameKit::IsAvailable() ? GameKit::GetLocalPlayerAlias().value_or("") : std::string(); }
std::string GetLocalUserId() { return GameKit::IsAvailable() ? GameKit::GetLocalPlayerID().value_or("") : std::string(); }
bool IsLocalUserUnderage() { return GameKit::IsAvailable() && GameKit::IsLocalPlayerUnderage(); }

GameCenterImage GetLocalUserImage()
{
    // Asked before locking, because the framework is not called with g_StateMutex held.
    bool authenticated = GameCenterIsAuthenticated();
    std::lock_guard<std::mutex> lock(g_StateMutex);
    // While signed out the stored picture is overwritten with the default one, so a former
    // player's photo does not reappear.
    if (!authenticated || !GetGameCenterState().localUserImage)
        GetGameCenterState().localUserImage = GameCenterImage();
    return *GetGameCenterState().localUserImage;
}

RtObject* GetLocalUserImageTexture()
{
    const GameCenterImage image = GetLocalUserImage();
    int32_t cached = 0;
    {
        std::lock_guard<std::mutex> lock(g_StateMutex);
        const GameCenterImage& made = GetGameCenterState().localUserImageTextureSource;
        // The texture is reused only while flag, size and PNG bytes all match the image it was
        // made from. Before the first texture a default image can match too, but the stored ID is
        // still 0 and counts as none.
        if (made.isDefault == image.isDefault && made.width == image.width && made.height == image.height && made.png == image.png)
            cached = GetGameCenterState().localUserImageTexture;
    }
    // Only the ID is kept, since the texture may have been destroyed meanwhile; a lookup that
    // finds nothing falls through and makes a new one.
    if (cached != 0)
        if (Object* texture = Object::FindByInstanceID(cached, false))
            return Scripting::GetOrCreateScriptingObject(texture);
    // The lock is not held across the hook: one that asked for the local user's image again would
    // wait on it for ever.
    RtObject* made = ManagedGameCenterImage(image);
    std::lock_guard<std::mutex> lock(g_StateMutex);
    GetGameCenterState().localUserImageTexture = made != nullptr ? Scripting::GetInstanceIDFromWrapper(made) : 0;
    GetGameCenterState().localUserImageTextureSource = image;
    return made;
}

void LoadFriends()
{
    if (!GameCenterIsAuthenticated())
    {
        Call(MakeCall("FriendsCallbackWrapper", 0));
        return;
    }
    // An empty friends list goes through ProcessUsers as well, which clears the managed list and
    // closes the load.
    GameKit::LoadFriendPlayers([](std::vector<GameKit::Player> players, GameKit::Error) {
        ProcessUsers(players, 1, [](const GameKit::Player&) { return true; });
    });
}

void LoadUsers(const std::vector<std::string>& userIds) { LoadUserIds(userIds, 0); }

void LoadAchievementDescriptions()
{
    GameKit::LoadAchievementDescriptions([](std::vector<GameKit::AchievementDescription> descriptions, GameKit::Error error) {
        if (error)
        {
            PrintfConsoleLog("Failed to load achievement descriptions %s\n", error->c_str());
            // Both calls go through the queue, so the clear is delivered before the closing
            // callback.
            QueueGameCenterCallback("ClearAchievementDescriptions", 0);
            QueueGameCenterCallbackNoArgument("TriggerAchievementDescriptionCallback");
            return;
        }
        const int count = (int)descriptions.size();
        Call(MakeCall("ClearAchievementDescriptions", count));
        // This load's own count: overlapping loads each finish on their own images.
        auto finished = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < count; ++i)
        {
            const GameKit::AchievementDescription& d = descriptions[(size_t)i];
            GameCenterCall set = MakeCall("SetAchievementDescription", i);
            set.description = GcAchievementDescription{d.identifier, d.title, d.achievedDescription, d.unachievedDescription,
                                                       d.hidden ? 1 : 0, d.maximumPoints};
            Call(set);
            GameKit::LoadDescriptionImage(d, [i, count, finished](std::optional<GameKit::Image> image, GameKit::Error imageError) {
                // An image that failed is not sent but is still counted below; otherwise a single
                // failure would keep the closing callback from being queued. No error and no image
                // sends the default image.
                if (!imageError)
                {
                    GameCenterCall setImage = MakeCall("SetAchievementDescriptionImage", i);
                    setImage.image = image ? ImageFromPhoto(*image) : GameCenterImage();
                    Call(setImage);
                }
                if (finished->fetch_add(1) + 1 == count)
                    QueueGameCenterCallbackNoArgument("TriggerAchievementDescriptionCallback");
            });
        }
        if (count == 0)
            QueueGameCenterCallbackNoArgument("TriggerAchievementDescriptionCallback");
    });
}

void LoadAchievements()
{
    GameKit::LoadAchievements([](std::vector<GameKit::Achievement> achievements, GameKit::Error error) {
        std::vector<GcAchievement> result;
        if (error)
            PrintfConsoleLog("Failed to load achievements %s\n", error->c_str());
        else
        {
            // Built aside and moved in whole, so that a report on another thread sees either the
            // former cache or the complete new one.
            std::map<std::string, GameKit::Achievement> cache;
            for (size_t i = 0; i < achievements.size(); ++i)
            {
                const GameKit::Achievement& a = achievements[i];
                PrintfConsoleLog("Nr %d: %s - %d - %s\n", (int)i, a.identifier.c_str(), a.IsCompleted() ? 1 : 0,
                                 FormatDate(a.lastReportedDate).c_str());
                cache[a.identifier] = a;
                result.push_back({a.identifier, a.percentComplete, a.IsCompleted() ? 1 : 0, a.hidden ? 1 : 0,
                                  SecondsToInt32(a.lastReportedDate)});
            }
            // Held to the end of this else block only, so it is released before the managed
            // callback is called below.
            std::lock_guard<std::mutex> lock(g_StateMutex);
            GetGameCenterState().achievementCache = std::move(cache);
            GetGameCenterState().hasCache = true;
        }
        GameCenterCall done = MakeCall("AchievementCallbackWrapper");
        // After an error the array is empty, and the former cache stays in use.
        done.achievements = result;
        Call(done);
    });
}

void ReportAchievementProgress(const std::string& identifier, double progress)
{
    bool hasCache;
    {
        std::lock_guard<std::mutex> lock(g_StateMutex);
        hasCache = GetGameCenterState().hasCache;
    }
    if (hasCache)
    {
        ReportProgressWithCache(identifier, progress);
        return;
    }
    // Without a cache the achievements are loaded first, so that the report can be compared with
    // the progress the service already has.
    GameKit::LoadAchievements([identifier, progress](std::vector<GameKit::Achievement> achievements, GameKit::Error error) {
        if (error)
            return;
        {
            std::lock_guard<std::mutex> lock(g_StateMutex);
            // Tested again, because another load may have filled the cache meanwhile. With reports
            // of 30 and 50 both waiting, the first completion fills the cache and raises the entry
            // to 30; the second must not overwrite that with its older list, and 50 then passes as
            // higher.
            if (!GetGameCenterState().hasCache)
            {
                for (const GameKit::Achievement& a : achievements)
                    GetGameCenterState().achievementCache[a.identifier] = a;
                GetGameCenterState().hasCache = true;
            }
        }
        ReportProgressWithCache(identifier, progress);
    });
}

void ResetAllAchievements()
{
    GameKit::ResetAchievements([](GameKit::Error error) { QueueGameCenterCallback("TriggerResetAchievementCallback", error ? 0 : 1); });
}

void ShowDefaultAchievementBanner(bool show)
{
    std::lock_guard<std::mutex> lock(g_StateMutex);
    // Applies to later reports: the flag is copied into each achievement as it is reported.
    GetGameCenterState().showCompletionBanner = show;
}

namespace
{
void ShowView(const char* which)
{
    if (!GameKit::IsAvailable())
        return;
    {
        std::lock_guard<std::mutex> lock(g_StateMutex);
        // Set before the view is presented, so that a finish arriving at once is recognised.
        GetGameCenterState().viewShowing = true;
    }
    SetFocus(false);
    GameKit::PresentView(which);
}
}

void ShowAchievementsView() { ShowView("achievements"); }
void ShowLeaderboardView() { ShowView("leaderboards"); }
void ShowSpecificLeaderboardView(const std::string&, int) { ShowView("leaderboards"); }

void GameCenterViewDidFinish()
{
    {
        std::lock_guard<std::mutex> lock(g_StateMutex);
        // A finish without a shown view, such as a second one, is ignored; otherwise the focus
        // would be given back twice. The sign-in view does not set this flag, so it is not ended
        // here.
        if (!GetGameCenterState().viewShowing)
            return;
        GetGameCenterState().viewShowing = false;
    }
    SetFocus(true);
    GameKit::DismissView();
}

void ReportLeaderboardScore(int64_t value, const std::string& leaderboardIdentifier)
{
    GameKit::Score score;
    score.leaderboardIdentifier = leaderboardIdentifier;
    score.value = value;
    GameKit::ReportScore(score, [](GameKit::Error error) { QueueGameCenterCallback("ScoreCallbackWrapper", error ? 0 : 1); });
}

void LoadLeaderboardTopScore(const std::string& leaderboardIdentifier)
{
    GameKit::LeaderboardQuery query;
    query.identifier = leaderboardIdentifier;
    query.timeScope = 2;
    // A range of one starting at 1 asks for the first score alone. With no handle, the answer goes
    // to the loader callback.
    query.rangeStart = 1;
    query.rangeLength = 1;
    LoadLeaderboardScores(query, ScoreLoadMode::kLoader, nullptr);
}

GameCenterLeaderboardHandle* LoadGameCenterLeaderboard(uint32_t managedObject, const std::string& identifier, int rangeStart,
                                                      int rangeLength, int playerScope, int timeScope)
{
    // The caller owns the returned handle and ends it with DisposeGameCenterLeaderboard, which
    // also frees the garbage-collector handle passed as managedObject.
    auto* handle = new GameCenterLeaderboardHandle();
    GameKit::LeaderboardQuery& q = handle->shared->query;
    // Set before the load starts: a completion that ran at once would otherwise read 0 and take
    // the leaderboard for disposed.
    handle->shared->managedObject = managedObject;
    q.identifier = identifier;
    q.rangeStart = rangeStart;
    q.rangeLength = rangeLength;
    q.playerScope = playerScope;
    q.timeScope = timeScope;
    LoadLeaderboardScores(q, ScoreLoadMode::kLeaderboard, handle->shared);
    return handle;
}

GameCenterLeaderboardHandle* LoadGameCenterLeaderboardForUsers(uint32_t managedObject, const std::string& identifier,
                                                              int timeScope, const std::vector<std::string>& userIds)
{
    auto* handle = new GameCenterLeaderboardHandle();
    std::shared_ptr<GameCenterLeaderboardHandle::Shared> shared = handle->shared;
    shared->managedObject = managedObject;
    // Set here already, because LoadLeaderboardScores sets it only after the players have arrived,
    // and until then the leaderboard would seem idle.
    shared->loading = true;
    GameKit::LeaderboardQuery q;
    q.identifier = identifier;
    q.rangeStart = 1;
    q.rangeLength = 10;
    q.playerScope = 0;
    q.timeScope = timeScope;
    shared->query = q;
    // The players are loaded first; the scores follow once the leaderboard exists.
    GameKit::LoadPlayers(userIds, [shared, q, userIds](std::vector<GameKit::Player> players, GameKit::Error error) mutable {
        // A failed player load still goes on to the scores, so the request ends through the usual
        // leaderboard callback. The lambda is mutable because it adds the player IDs to its own
        // copy of the query.
        if (error)
            PrintfConsoleLog("Failed to init leaderboard with player ids %s\n", error->c_str());
        else
            for (const GameKit::Player& p : players)
                if (p.playerID)
                    q.playerIDs.push_back(*p.playerID);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->query = q;
        }
        LoadLeaderboardScores(q, ScoreLoadMode::kLeaderboard, shared);
    });
    return handle;
}

bool IsGameCenterLeaderboardLoading(const GameCenterLeaderboardHandle* handle)
{
    // A null handle counts as not loading.
    if (handle == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(handle->shared->mutex);
    return handle->shared->loading;
}

void DisposeGameCenterLeaderboard(GameCenterLeaderboardHandle* handle)
{
    if (handle == nullptr)
        return;
    uint32_t object;
    {
        // Taking the object and zeroing it in one step tells a load still in flight to leave the
        // managed leaderboard alone, and the handle is freed only if there was one.
        std::lock_guard<std::mutex> lock(handle->shared->mutex);
        object = handle->shared->managedObject;
        handle->shared->managedObject = 0;
    }
    if (object != 0)
        Scripting::FreeGCHandle(object);
    // Drops only this side's share: a load in flight holds its own, so the mutex and the flags
    // live until its completion is done.
    delete handle;
}

void ResetGameCenterForTests()
{
    {
        std::lock_guard<std::mutex> lock(g_QueueMutex);
        Queue().clear();
    }
    {
        std::lock_guard<std::mutex> lock(g_StateMutex);
        // Replacing the whole struct also forgets the achievement cache, so the next progress
        // report loads it again.
        GetGameCenterState() = GameCenterState();
    }
    g_Target.store(DefaultCallTarget);
    g_FocusHook.store(nullptr);
    g_ImageHook.store(nullptr);
}
