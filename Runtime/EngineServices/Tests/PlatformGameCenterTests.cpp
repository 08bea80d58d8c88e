/*
 * Drives the Game Center layer against a scripted GameKit and checks which managed calls come out
 * and in what order. The fixture replaces the call target with a recorder, and tests mostly
 * compare short text forms of the recorded calls. A request usually leaves completions pending in
 * GameKit; the test runs them, and the layer then calls the target at once or queues a callback,
 * which goes out one per delivery. Running completions in a chosen order, or on several threads,
 * shows that overlapping loads stay apart. The last test restores the default target, which finds
 * managed methods by name.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "Platform/Services/GameCenterService.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Runtime/EngineServices/Platform/GameCenter.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Guards both lists below, since calls can arrive on completion threads as well as on the test's
// own. It is not recursive: code that holds it must not deliver a callback, because Record takes
// it too.
std::mutex g_Mutex;
std::vector<GameCenterCall> g_Calls;
// One entry per change of focus: false when a view takes it, true when it comes back.
std::vector<bool> g_Focus;

void Record(const GameCenterCall& call)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Calls.push_back(call);
}

void RecordFocus(bool focused)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Focus.push_back(focused);
}

// Only the arguments a call carries appear in the text, so a missing or extra one shows up in a
// comparison. A user at index 0 reads as SetFriends 0 [alias G:2/G:2 friend]. Images, texts, boxed
// numbers and the leaderboard object are left out; tests that need those read g_Calls directly.
std::string Describe(const GameCenterCall& c)
{
    std::string s = c.method;
    if (c.hasInt)
        s += " " + std::to_string(c.intArg);
    if (c.user)
        s += " [" + c.user->userName + "/" + c.user->userID + (c.user->isFriend ? " friend" : "") + "]";
    if (c.achievements)
        s += " achievements:" + std::to_string(c.achievements->size());
    if (c.scores)
        s += " scores:" + std::to_string(c.scores->size());
    return s;
}

class PlatformGameCenterTest : public VantixTest
{
protected:
    void SetUp() override
    {
        VantixTest::SetUp();
        GameKit::ResetForTests();
        ResetGameCenterForTests();
        SetGameCenterCallTargetForTests(Record);
        SetGameCenterFocusHook(RecordFocus);
        // Emptied last, so that nothing recorded during the set-up counts for the test.
        g_Calls.clear();
        g_Focus.clear();
    }
    void TearDown() override
    {
        GameKit::ResetForTests();
        ResetGameCenterForTests();
    }

    // Immediate calls so far, then every queued callback (one per frame), described.
    std::vector<std::string> CallsAfterFrames()
    {
        // The queue is drained before the lock is taken, because delivery ends in Record, which
        // locks the same mutex. Calls made at once are already in the list and so come first, even
        // if an older request has its callback still queued.
        while (GetQueuedGameCenterCallbackCount() > 0)
            DeliverGameCenterCallback();
        std::lock_guard<std::mutex> lock(g_Mutex);
        std::vector<std::string> out;
        for (const GameCenterCall& c : g_Calls)
            out.push_back(Describe(c));
        // Emptying the list makes the next use return only newer calls.
        g_Calls.clear();
        return out;
    }

    // Makes the service available but does not sign the player in; tests that need that set
    // authenticated or go through the sign-in. No player is marked as a friend here, so a friend
    // mark in a result must come from friendIds. G:3 and G:4 have no photo, which leads to the
    // default image.
    static void MakeAvailable(std::vector<std::string> friendIds = {})
    {
        GameKit::EditScript([&](GameKit::Script& s) {
            s.available = true;
            s.localPlayer = {std::string("Me"), std::string("G:1"), false};
            for (const char* id : {"G:2", "G:3", "G:4"})
                s.players.push_back({std::string("alias ") + id, std::string(id), false});
            s.friendIDs = friendIds;
            s.photos.push_back({"G:1", GameKit::Image{96.0f, 96.0f, "png-me"}});
            s.photos.push_back({"G:2", GameKit::Image{96.0f, 96.0f, "png-2"}});
        });
    }

    // Sets either an image or an image error, never both, so each description's image load has one
    // clear outcome.
    static GameKit::AchievementDescription Description(const char* id, bool imageFails = false)
    {
        GameKit::AchievementDescription d;
        d.identifier = id;
        d.title = std::string("Title ") + id;
        if (imageFails)
            d.imageError = "no image";
        else
            d.image = GameKit::Image{64.0f, 64.0f, "png"};
        return d;
    }

    // Compares whole texts, so ProgressCallbackWrapper 1 does not match a longer number. Used
    // where threads or overlapping loads leave the full order open.
    static int Count(const std::vector<std::string>& calls, const std::string& what)
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == what;
        return n;
    }
};
}

TEST_F(PlatformGameCenterTest, WithoutTheServiceEveryCallAnswersNotAvailable)
{
    AuthenticateLocalPlayer();
    LoadFriends();
    // No completion has been run yet: without the service these two requests are answered by the
    // layer itself.
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"AuthenticateCallbackWrapper 0", "FriendsCallbackWrapper 0"}));
    EXPECT_FALSE(GameCenterIsAuthenticated());
    EXPECT_EQ(GetLocalUserName(), "");
    EXPECT_EQ(GetLocalUserId(), "");
    EXPECT_TRUE(GetLocalUserImage().isDefault);

    LoadAchievements();
    ReportLeaderboardScore(10, "board");
    // Loading achievements and reporting a score are answered only after completions run. The
    // failed load shows as an empty achievement list, the failed report as 0.
    GameKit::RunPendingCompletions();
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"AchievementCallbackWrapper achievements:0", "ScoreCallbackWrapper 0"}));
    ShowAchievementsView();
    EXPECT_FALSE(GameKit::IsViewPresented());
}

TEST_F(PlatformGameCenterTest, SignInViewTakesFocusAndAuthenticationAnswersAfterThePhoto)
{
    MakeAvailable();
    GameKit::EditScript([](GameKit::Script& s) { s.authenticationPresentsView = true; });
    AuthenticateLocalPlayer();
    // Runs the completion that presents the sign-in view. The player has not answered it yet, so
    // focus is lost but no result may be reported.
    GameKit::RunPendingCompletions();
    EXPECT_TRUE(GameKit::IsViewPresented());
    EXPECT_EQ(g_Focus, (std::vector<bool>{false}));
    EXPECT_TRUE(CallsAfterFrames().empty());

    GameKit::DismissSignInView();
    GameKit::RunPendingCompletions(); // the outcome, then the photo
    EXPECT_EQ(g_Focus, (std::vector<bool>{false, true}));
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"AuthenticateCallbackWrapper 1"}));
    EXPECT_TRUE(GameCenterIsAuthenticated());
    EXPECT_EQ(GetLocalUserName(), "Me");
    GameCenterImage image = GetLocalUserImage();
    EXPECT_FALSE(image.isDefault);
    EXPECT_EQ(image.png, "png-me");

    // Signed in already: the answer comes before the call returns.
    AuthenticateLocalPlayer();
    EXPECT_EQ(GameKit::GetPendingCompletionCount(), 0);
    std::lock_guard<std::mutex> lock(g_Mutex);
    // The list is read directly because CallsAfterFrames would also deliver queued callbacks and
    // so hide whether this answer came at once.
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(Describe(g_Calls[0]), "AuthenticateCallbackWrapper 1");
}

TEST_F(PlatformGameCenterTest, QueuedCallbacksArriveOnePerFrameInOrder)
{
    QueueGameCenterCallback("ScoreCallbackWrapper", 1);
    QueueGameCenterCallbackNoArgument("TriggerUsersCallbackWrapper");
    DeliverGameCenterCallback();
    {
        // The inner block releases the lock before the next delivery, which needs it in Record.
        std::lock_guard<std::mutex> lock(g_Mutex);
        ASSERT_EQ(g_Calls.size(), 1u);
        EXPECT_EQ(Describe(g_Calls[0]), "ScoreCallbackWrapper 1");
    }
    DeliverGameCenterCallback();
    DeliverGameCenterCallback(); // nothing left
    std::lock_guard<std::mutex> lock(g_Mutex);
    // The third delivery found an empty queue and added nothing to the two calls.
    ASSERT_EQ(g_Calls.size(), 2u);
    EXPECT_EQ(Describe(g_Calls[1]), "TriggerUsersCallbackWrapper");
    EXPECT_FALSE(g_Calls[1].hasInt);
}

// Managed code run by a delivered callback must not hold the queue: a completion on another
// thread queues while it runs.
TEST_F(PlatformGameCenterTest, DeliveryDoesNotHoldTheQueueWhileManagedCodeRuns)
{
    // The lambda below captures nothing, so the flag it sets needs static storage. It is cleared
    // on the next line because a static keeps its value if the test is repeated in one process.
    static std::atomic<bool> otherThreadQueued{false};
    otherThreadQueued = false;
    SetGameCenterCallTargetForTests([](const GameCenterCall& call) {
        Record(call);
        // Only Probe starts a thread. Without this test, delivering FromCompletion would queue
        // another one each time.
        if (call.method != "Probe")
            return;
        auto done = std::async(std::launch::async, [] { QueueGameCenterCallback("FromCompletion", 1); });
        // The wait has a limit, so a queue that stays locked shows up as false. The future's
        // destructor also waits for its task, so that thread does not outlive the callback.
        otherThreadQueued = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
    QueueGameCenterCallbackNoArgument("Probe");
    DeliverGameCenterCallback();
    EXPECT_TRUE(otherThreadQueued.load());
    // The callback queued during delivery waits for the next frame instead of running in the same
    // one.
    EXPECT_EQ(GetQueuedGameCenterCallbackCount(), 1);
    DeliverGameCenterCallback();
}

TEST_F(PlatformGameCenterTest, FriendsAndUsersAreFilledAndFinishOnceAfterTheirPhotos)
{
    MakeAvailable({"G:2", "G:3"});
    // Marks the player as signed in directly, so no authentication callback mixes with the calls
    // compared below.
    GameKit::EditScript([](GameKit::Script& s) { s.authenticated = true; });
    LoadFriends();
    GameKit::RunPendingCompletions();
    std::vector<std::string> calls = CallsAfterFrames();
    // The managed side gets the size first, then each entry by index, then the photos, and the
    // finishing callback last, when the arrays are complete.
    EXPECT_EQ(calls, (std::vector<std::string>{"ClearFriends 2", "SetFriends 0 [alias G:2/G:2 friend]",
                                                "SetFriends 1 [alias G:3/G:3 friend]", "SetFriendImage 0",
                                                "SetFriendImage 1", "TriggerFriendsCallbackWrapper 1"}));

    // Users: the friend test comes from the friend list.
    LoadUsers({"G:2", "G:4"});
    GameKit::RunPendingCompletions();
    calls = CallsAfterFrames();
    EXPECT_EQ(calls, (std::vector<std::string>{"ClearUsers 2", "SetUser 0 [alias G:2/G:2 friend]", "SetUser 1 [alias G:4/G:4]",
                                                "SetUserImage 0", "SetUserImage 1", "TriggerUsersCallbackWrapper"}));
    // G:4 has no photo: the default image stands in.
    LoadUsers({"G:4"});
    GameKit::RunPendingCompletions();
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        // With a single user the calls are ClearUsers, SetUser and SetUserImage, so the image is
        // at index 2.
        ASSERT_GE(g_Calls.size(), 3u);
        ASSERT_TRUE(g_Calls[2].image);
        EXPECT_TRUE(g_Calls[2].image->isDefault);
    }
    CallsAfterFrames();

    LoadUsers({});
    // An empty request finishes without any completion being run and without a ClearUsers call.
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"TriggerUsersCallbackWrapper"}));
}

// Each load counts its own photos: a friend load and a user load in flight together each finish
// once, after their own photos (one count for both would finish the first early and the second
// never).
TEST_F(PlatformGameCenterTest, OverlappingFriendAndUserLoadsEachFinishOnce)
{
    MakeAvailable({"G:2", "G:3"});
    GameKit::EditScript([](GameKit::Script& s) { s.authenticated = true; });
    LoadFriends();
    // The argument is a position in the list of pending completions. Running one removes it, and
    // the loads it starts join at the end.
    GameKit::RunPendingCompletion(0); // the friend list: two photo loads pending
    ASSERT_EQ(GameKit::GetPendingCompletionCount(), 2);
    GameKit::RunPendingCompletion(0); // the first friend's photo
    // Running the last entry in the loop below keeps the second friend's photo at position 0. The
    // loop stops at three pending: that photo and the two user photos, so position 1 is the first
    // user's.
    LoadUsers({"G:2", "G:4"});
    // The users' loads up to their own photos, the second friend photo still outstanding.
    while (GameKit::GetPendingCompletionCount() < 3)
        GameKit::RunPendingCompletion(GameKit::GetPendingCompletionCount() - 1);
    GameKit::RunPendingCompletion(1); // one user photo: the friends' load is not done by it
    GameKit::RunPendingCompletions();
    const std::vector<std::string> calls = CallsAfterFrames();
    EXPECT_EQ(Count(calls, "TriggerFriendsCallbackWrapper 1"), 1);
    EXPECT_EQ(Count(calls, "TriggerUsersCallbackWrapper"), 1);
    // A call that is missing gets the list's size as its position, so a missing photo fails the
    // comparisons. A missing finishing callback is caught by the two counts above.
    const auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at("SetFriendImage 1"), at("TriggerFriendsCallbackWrapper 1"));
    EXPECT_LT(at("SetUserImage 0"), at("TriggerUsersCallbackWrapper"));
    EXPECT_LT(at("SetUserImage 1"), at("TriggerUsersCallbackWrapper"));
}

TEST_F(PlatformGameCenterTest, ProgressReportsGoThroughTheCache)
{
    MakeAvailable();
    GameKit::EditScript([](GameKit::Script& s) {
        s.achievements = {{"sixty", 60.0, false, 1.0e9, false}, {"done", 100.0, false, 1.0e9, false}};
    });
    // No cache yet: the achievements are loaded first.
    ReportAchievementProgress("sixty", 50.0);
    // Once loaded, the cache has sixty at 60, so the waiting report of 50 is refused with 0.
    GameKit::RunPendingCompletions();
    // The cached value is already 100, so this is answered with 0 as well. Of the later reports,
    // 70 is above 60 and new is not cached, so those two go to the service and give the two
    // answers of 1.
    ReportAchievementProgress("done", 100.0);
    // Switched on before the two reports that reach the service, so both carry the banner mark.
    ShowDefaultAchievementBanner(true);
    ReportAchievementProgress("sixty", 70.0);
    ReportAchievementProgress("new", 30.0);
    GameKit::RunPendingCompletions();
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"ProgressCallbackWrapper 0", "ProgressCallbackWrapper 0",
                                                             "ProgressCallbackWrapper 1", "ProgressCallbackWrapper 1"}));
    // There is one loadAchievements for four reports, and the two refused ones do not appear here
    // at all.
    std::vector<std::string> service = GameKit::GetCalls();
    EXPECT_EQ(service, (std::vector<std::string>{"loadAchievements", "reportAchievement sixty 70 banner",
                                                  "reportAchievement new 30 banner"}));
    // The cached new achievement refuses a lower value without asking the service.
    ReportAchievementProgress("new", 20.0);
    // Nothing is pending, so the refusal came from the cached 30, not from the service.
    EXPECT_EQ(GameKit::GetPendingCompletionCount(), 0);
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"ProgressCallbackWrapper 0"}));
}

TEST_F(PlatformGameCenterTest, AFailedLoadStartedByAProgressReportEndsSilently)
{
    MakeAvailable();
    // The report needs the loaded achievements before it can be judged. When that load fails, the
    // report is not sent on and no callback is made.
    GameKit::EditScript([](GameKit::Script& s) { s.loadAchievementsError = "offline"; });
    ReportAchievementProgress("a", 10.0);
    GameKit::RunPendingCompletions();
    EXPECT_TRUE(CallsAfterFrames().empty());
    EXPECT_EQ(GameKit::GetCalls(), (std::vector<std::string>{"loadAchievements"}));
}

TEST_F(PlatformGameCenterTest, DescriptionLoadsFinishOnTheirOwnImagesEvenWhenTheyOverlap)
{
    MakeAvailable();
    GameKit::EditScript([](GameKit::Script& s) { s.descriptions = {Description("a"), Description("b", true)}; });
    LoadAchievementDescriptions();
    // The script is edited between the two loads so that they answer with different lists, of two
    // and three entries. Their clear calls can then be told apart.
    GameKit::EditScript([](GameKit::Script& s) { s.descriptions = {Description("x"), Description("y"), Description("z")}; });
    LoadAchievementDescriptions();
    ASSERT_TRUE(GameKit::RunPendingCompletion(0)); // first list: image loads a, b queued
    ASSERT_TRUE(GameKit::RunPendingCompletion(0)); // second list: image loads x, y, z queued
    // Pending: a b x y z. Finish x and y first, then a, then b (first load done), then z.
    ASSERT_TRUE(GameKit::RunPendingCompletion(2));
    // Position 2 again, because the list has shrunk from a b x y z to a b y z; this finishes y.
    ASSERT_TRUE(GameKit::RunPendingCompletion(2));
    ASSERT_TRUE(GameKit::RunPendingCompletion(0));
    // Three of the five images are done, but b and z are outstanding, so neither load may finish.
    // A single shared count could not tell which load an image belonged to.
    EXPECT_EQ(GetQueuedGameCenterCallbackCount(), 0);
    ASSERT_TRUE(GameKit::RunPendingCompletion(0));
    // The image of b failed, but a failed image still counts as finished. Without that its load
    // would never report its end.
    EXPECT_EQ(GetQueuedGameCenterCallbackCount(), 1);
    ASSERT_TRUE(GameKit::RunPendingCompletion(0));
    std::vector<std::string> calls = CallsAfterFrames();
    EXPECT_EQ(Count(calls, "TriggerAchievementDescriptionCallback"), 2);
    EXPECT_EQ(Count(calls, "ClearAchievementDescriptions 2"), 1);
    EXPECT_EQ(Count(calls, "ClearAchievementDescriptions 3"), 1);
    // The failed image of "b" sets no image; the other four do.
    EXPECT_EQ(Count(calls, "SetAchievementDescriptionImage 0") + Count(calls, "SetAchievementDescriptionImage 1") +
                  Count(calls, "SetAchievementDescriptionImage 2"),
              4);
}

// Completions arrive on the framework's threads: image completions of one load and progress
// reports run at once from several threads.
TEST_F(PlatformGameCenterTest, CompletionsOnManyThreadsCountAndCacheSafely)
{
    MakeAvailable();
    GameKit::EditScript([](GameKit::Script& s) {
        for (int i = 0; i < 64; ++i)
            s.descriptions.push_back(Description(("d" + std::to_string(i)).c_str()));
    });
    LoadAchievementDescriptions();
    GameKit::RunPendingCompletion(0);
    // The list's completion has started one image load per description. The achievement load
    // requested next therefore sits at position 64.
    ASSERT_EQ(GameKit::GetPendingCompletionCount(), 64);
    LoadAchievements();
    GameKit::RunPendingCompletion(64); // the cache exists before the reports below
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Each thread reports its own sixteen identifiers: thread 2 has a32 to a47. No report
            // can then be refused because of another thread's value.
            for (int i = 0; i < 16; ++i)
                ReportAchievementProgress("a" + std::to_string(t * 16 + i), 50.0);
            // A thread may run completions that others started, so image counts and progress
            // reports are handled on several threads at the same time.
            GameKit::RunPendingCompletions();
        });
    for (std::thread& t : threads)
        t.join();
    GameKit::RunPendingCompletions();
    std::vector<std::string> calls = CallsAfterFrames();
    // Exactly one finish for 64 images: a lost count would give none, and a last image seen twice
    // would give two.
    EXPECT_EQ(Count(calls, "TriggerAchievementDescriptionCallback"), 1);
    EXPECT_EQ(Count(calls, "ProgressCallbackWrapper 1"), 64);
    // Every new achievement is in the cache: a second report below it is refused locally.
    for (int i = 0; i < 64; ++i)
        ReportAchievementProgress("a" + std::to_string(i), 10.0);
    // An achievement missing from the cache would have gone to the service and left a completion
    // here.
    EXPECT_EQ(GameKit::GetPendingCompletionCount(), 0);
    EXPECT_EQ(Count(CallsAfterFrames(), "ProgressCallbackWrapper 0"), 64);
}

TEST_F(PlatformGameCenterTest, ScoresAndLeaderboards)
{
    MakeAvailable();
    GameKit::EditScript([](GameKit::Script& s) {
        s.answerLeaderboard = [](const GameKit::LeaderboardQuery& q) {
            GameKit::LeaderboardAnswer a;
            if (q.identifier == "broken")
            {
                a.error = "offline";
                return a;
            }
            // The value puts 5 in the upper 32 bits and 7 in the lower, so a swapped or dropped
            // half shows in the checks below.
            a.scores.push_back({q.identifier, (5LL << 32) | 7, 1.5e9, "5G", "G:2", 1});
            a.localPlayerScore = a.scores[0];
            a.maxRange = 99;
            a.title = "Best";
            return a;
        };
    });
    // 2^33 + 1 does not fit in 32 bits; the service must receive it whole, as 8589934593.
    ReportLeaderboardScore((1LL << 33) + 1, "board");
    LoadLeaderboardTopScore("broken");
    GameKit::RunPendingCompletions();
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        // The failed load hands over its empty score list at once, while the answer to the score
        // report waits in the queue. That is why the load comes first in the next check although
        // it was requested second.
        ASSERT_EQ(g_Calls.size(), 1u);
        EXPECT_EQ(Describe(g_Calls[0]), "ScoreLoaderCallbackWrapper scores:0");
    }
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"ScoreLoaderCallbackWrapper scores:0", "ScoreCallbackWrapper 1"}));
    EXPECT_EQ(GameKit::GetCalls()[0], "reportScore board 8589934593");

    // The test needs only some managed object to hold a handle to. The calls are compared by
    // handle, and the recorder does not touch the list.
    Vantix::Ref<System::Object> target = Vantix::New<System::Collections::ArrayList>();
    uint32_t handle = Scripting::NewGCHandle(reinterpret_cast<ScriptingObjectPtr>(target.Get()));
    GameCenterLeaderboardHandle* board = LoadGameCenterLeaderboard(handle, "board", 1, 10, 0, 2);
    EXPECT_TRUE(IsGameCenterLeaderboardLoading(board));
    GameKit::RunPendingCompletions();
    EXPECT_FALSE(IsGameCenterLeaderboardLoading(board));
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        // Scores, local score, range and title are set at once when the load completes. The
        // finishing callback is still queued and arrives after them.
        ASSERT_EQ(g_Calls.size(), 4u);
        EXPECT_EQ(g_Calls[0].method, "SetScores");
        EXPECT_EQ(g_Calls[0].leaderboardObject, handle);
        const GcScore& s = (*g_Calls[0].scores)[0];
        EXPECT_EQ(s.valueLow, 7);
        EXPECT_EQ(s.valueHigh, 5);
        // The service gives the date as a floating-point number, 1.5e9; the score carries it as a
        // whole number.
        EXPECT_EQ(s.date, 1500000000);
        EXPECT_EQ(g_Calls[1].method, "SetLocalScore");
        EXPECT_EQ(*g_Calls[2].boxedUInt, 99u);
        EXPECT_EQ(*g_Calls[3].text, "Best");
    }
    EXPECT_EQ(CallsAfterFrames().back(), "LeaderboardCallbackWrapper 1");

    // A load that finishes after dispose reaches no managed object.
    uint32_t handle2 = Scripting::NewGCHandle(reinterpret_cast<ScriptingObjectPtr>(target.Get()));
    GameCenterLeaderboardHandle* users = LoadGameCenterLeaderboardForUsers(handle2, "board", 2, {"G:2"});
    // Disposed while its load is still pending, so the completion runs afterwards and has to
    // notice that.
    DisposeGameCenterLeaderboard(users);
    GameKit::RunPendingCompletions();
    // None of the four setter calls seen above appears, but the finishing callback still does.
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"LeaderboardCallbackWrapper 1"}));
    // The request by users is given no range here, yet the service is asked with 1 10 0. The
    // ending players sets it apart from the plain load.
    EXPECT_EQ(GameKit::GetCalls().back(), "loadScores board 1 10 0 2 players");
    DisposeGameCenterLeaderboard(board);
}

TEST_F(PlatformGameCenterTest, ViewsTakeAndGiveBackFocus)
{
    MakeAvailable();
    ShowAchievementsView();
    EXPECT_TRUE(GameKit::IsViewPresented());
    GameCenterViewDidFinish();
    GameCenterViewDidFinish(); // a second finish changes nothing
    EXPECT_FALSE(GameKit::IsViewPresented());
    // One loss and one return of focus: the second finish finds no view and must not give focus
    // back again.
    EXPECT_EQ(g_Focus, (std::vector<bool>{false, true}));
    ResetAllAchievements();
    GameKit::RunPendingCompletions();
    EXPECT_EQ(CallsAfterFrames(), (std::vector<std::string>{"TriggerResetAchievementCallback 1"}));
}

// The program's own target: results reach static methods of the managed class by name.
namespace GameCenterStandIn
{
struct GameCenterPlatform : System::Object
{
    VANTIX_OBJECT(GameCenterPlatform);
    // The list is created on first use, so it exists whichever wrapper is called first.
    static std::vector<std::string>& Seen()
    {
        static std::vector<std::string> s_Seen;
        return s_Seen;
    }
    static void AuthenticateCallbackWrapper(int32_t result) { Seen().push_back("Authenticate " + std::to_string(result)); }
    static void TriggerUsersCallbackWrapper() { Seen().push_back("TriggerUsers"); }
};
}
// The default target looks the class up by these names, so they have to match what it asks for
// exactly.
VANTIX_DEFINE(GameCenterStandIn::GameCenterPlatform, System::Object, "ZavelEngine.dll", "ZavelEngine.SocialPlatforms.GameCenter",
              "GameCenterPlatform", Vantix::kTypePublic)
{
    // Only methods registered here can be found by name. The other callbacks are absent, which the
    // last step of the test relies on.
    VANTIX_METHOD(AuthenticateCallbackWrapper);
    VANTIX_METHOD(TriggerUsersCallbackWrapper);
}

TEST_F(PlatformGameCenterTest, TheDefaultTargetCallsTheManagedClassByName)
{
    Vantix::RegisterManagedClass<GameCenterStandIn::GameCenterPlatform>();
    GameCenterStandIn::GameCenterPlatform::Seen().clear();
    // Null brings back the default target in place of the recorder that SetUp installed.
    SetGameCenterCallTargetForTests(nullptr);
    AuthenticateLocalPlayer();
    LoadUsers({});
    // Authentication answers at once because the service is not available. The empty user load has
    // only queued its callback, so it is not seen yet.
    EXPECT_EQ(GameCenterStandIn::GameCenterPlatform::Seen(), (std::vector<std::string>{"Authenticate 0"}));
    // From a completion thread the call attaches that thread for its duration.
    std::thread([] { DeliverGameCenterCallback(); }).join();
    EXPECT_EQ(GameCenterStandIn::GameCenterPlatform::Seen(), (std::vector<std::string>{"Authenticate 0", "TriggerUsers"}));
    // A method the class lacks is reported, not called.
    QueueGameCenterCallback("NoSuchCallback", 1);
    DeliverGameCenterCallback();
    // Still two entries: the unknown name was taken from the queue without reaching either
    // wrapper.
    EXPECT_EQ(GameCenterStandIn::GameCenterPlatform::Seen().size(), 2u);
}
