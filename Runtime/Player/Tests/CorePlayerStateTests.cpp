// The player's application state (pause, run in background, quit) and the shell-side helpers of
// the entry points (deferred keyboard, the native surface map).
#include "Runtime/Player/Tests/CoreTestSupport.h"

#include <map>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/EngineServices/TimeManager.h"

namespace
{
// Holds the arguments of the pause callback in call order. RecordPause is registered as a bare
// function, so its log has to live at file scope, and SetUp empties it for each test.
std::vector<bool> s_PauseCallbacks;
void RecordPause(bool paused) { s_PauseCallbacks.push_back(paused); }
// Counts only the calls that report the cursor as outside; a call with inside == true adds 0.
int s_CursorOutside = 0;

class PlayerStateTest : public PlayerCoreTest
{
protected:
    void SetUp() override
    {
        PlayerCoreTest::SetUp();
        // The registry outlives a single test, so the loading classes are queued only when
        // PlayerSettings is not known yet.
        if (ClassRegistry::FindClass(PlayerSettings::kClassID) == nullptr)
        {
            QueueLoadingClassRegistrations();
            ClassRegistry::RegisterAllQueued();
        }
        s_PauseCallbacks.clear();
        s_CursorOutside = 0;
        // Dropping earlier registrations first means one pause change gives exactly one entry in
        // s_PauseCallbacks.
        GetEngineCallbacks()[kCallbackPlayerPause].Clear();
        GetEngineCallbacks()[kCallbackPlayerPause].RegisterTyped(&RecordPause);
        // Must come after the base SetUp, which resets the services table and would drop this
        // hook.
        GetPlayerLoopServices().setCursorInsideScreen = [](bool inside) { s_CursorOutside += inside ? 0 : 1; };
    }
    void TearDown() override
    {
        // The pause state is not part of the fixture, so it is put back by hand. This has to
        // happen before the base teardown destroys the build settings, because SetPlayerPause
        // changes nothing without them. Passing false keeps the callbacks quiet.
        SetPlayerPause(kPlayerRunning, false);
        GetEngineCallbacks()[kCallbackPlayerPause].Clear();
        // The base teardown destroys the time, delayed-call and build settings slots but not this
        // one; its ClearAll would only forget the pointer.
        if (Object* o = GetManagerRegistry().Get(kPlayerSettingsSlot))
            Object::DestroyAndFree(o);
        PlayerCoreTest::TearDown();
    }
    // The object is not in m_Created; its slot is the only handle to it, and the base teardown
    // destroys it from there.
    void InstallBuildSettings()
    {
        auto* b = static_cast<BuildSettings*>(ClassRegistry::CreateObject(BuildSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        GetManagerRegistry().Set(kBuildSettingsSlot, b);
    }
    PlayerSettings* InstallPlayerSettings()
    {
        auto* s = static_cast<PlayerSettings*>(ClassRegistry::CreateObject(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        GetManagerRegistry().Set(kPlayerSettingsSlot, s);
        return s;
    }
};
}

TEST_F(PlayerStateTest, PauseChangesRunTheCallbacksOnlyBetweenRunningAndPaused)
{
    SetPlayerPause(kPlayerPaused, true);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning); // nothing without build settings
    InstallBuildSettings();
    TimeManager& time = InstallTimeManager();
    // Three frames use up the held frame and the nominal frame that follow a reset, so the clock
    // runs on measured time before the pauses start.
    for (int i = 0; i < 3; ++i)
    {
        AdvanceClock(0.1);
        time.Update();
    }

    // The steps run in order on one shared state, so each row starts from the state the row above
    // left. The callbacks field is the complete list expected from that single call.
    struct Step { int state; bool notify; int expected; std::vector<bool> callbacks; };
    // Entering state 1 from running (row four) calls nothing even with notify set, and leaving it
    // in row five is silent too. Only the pair running to 2 and 2 to running, in rows one and
    // three, reaches the callbacks.
    const std::vector<Step> steps = {
        {kPlayerPaused, true, kPlayerPaused, {true}},
        {kPlayerPausedWithoutNotifications, true, kPlayerPaused, {}}, // 1 never replaces 2
        {kPlayerRunning, true, kPlayerRunning, {false}},
        {kPlayerPausedWithoutNotifications, true, kPlayerPausedWithoutNotifications, {}},
        {kPlayerRunning, false, kPlayerRunning, {}},
        {kPlayerRunning, true, kPlayerRunning, {}}, // no change
    };
    for (const Step& s : steps)
    {
        s_PauseCallbacks.clear();
        SetPlayerPause(s.state, s.notify);
        EXPECT_EQ(GetPlayerPause(), s.expected);
        EXPECT_EQ(s_PauseCallbacks, s.callbacks);
    }
    EXPECT_EQ(s_CursorOutside, 1); // only the change to 2 moves the cursor out
    // The paused time never enters game time: the next frame takes a nominal step.
    const double before = time.GetCurTime();
    AdvanceClock(30.0);
    time.Update();
    // The nominal delta is a float, so the expected value is 0.02f widened to double; the double
    // literal 0.02 is a different number.
    EXPECT_EQ(time.GetCurTime() - before, (double)0.02f);
    // The engine pause is a separate flag: it reads false here after all the player pauses above,
    // and only SetEnginePaused raises it.
    EXPECT_FALSE(IsEnginePaused());
    SetEnginePaused(1);
    EXPECT_TRUE(IsEnginePaused());
}

TEST_F(PlayerStateTest, TurningRunInBackgroundOnWhilePausedResumes)
{
    InstallBuildSettings();
    PlayerSettings* settings = InstallPlayerSettings();
    settings->runInBackground = false;
    SetPlayerPause(kPlayerPaused, true);
    // Drops the true recorded by pausing, so the last check sees only what the resume reports.
    s_PauseCallbacks.clear();
    // One call has two effects to check: it stores the setting and, as the player is paused,
    // brings it back to running with a callback of false.
    SetRunInBackground(true);
    EXPECT_TRUE(settings->runInBackground);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(s_PauseCallbacks, std::vector<bool>{false});
}

TEST_F(PlayerStateTest, AQuitAScriptCancelsStandsUnlessItIsForced)
{
    EXPECT_TRUE(NotifyPlayerQuit(false)); // without player settings there is nothing to ask
    InstallPlayerSettings();
    // A static local can be used in a lambda without a capture. It keeps its value if the test is
    // repeated in one process, hence the separate reset.
    static int s_QuitFlagSet = 0;
    s_QuitFlagSet = 0;
    // A script clears the flag in its quit message: the flag reads false afterwards.
    GetPlayerLoopServices().setQuitFlag = [](bool) { ++s_QuitFlagSet; };
    GetPlayerLoopServices().getQuitFlag = [] { return false; };
    // The flag is set, the script's answer reads false, and the quit is dropped before the cursor
    // is moved.
    EXPECT_FALSE(NotifyPlayerQuit(false));
    EXPECT_EQ(s_CursorOutside, 0);
    // Forced, the flag is still set, making two calls in all, but the false answer no longer stops
    // the quit and the cursor moves out once.
    EXPECT_TRUE(NotifyPlayerQuit(true));
    EXPECT_EQ(s_QuitFlagSet, 2);
    EXPECT_EQ(s_CursorOutside, 1);
}

TEST_F(PlayerStateTest, TheDeferredKeyboardShowsOnceWhenAsked)
{
    static int s_Shown = 0;
    s_Shown = 0;
    GetEngineShellHooks().showKeyboard = [] { ++s_Shown; };
    // Nothing has been requested yet, so this call shows nothing. After the request the next call
    // shows the keyboard and uses the request up, which leaves the last call without effect: one
    // show from three calls.
    ShowDeferredKeyboard();
    RequestDeferredKeyboard();
    ShowDeferredKeyboard();
    ShowDeferredKeyboard();
    EXPECT_EQ(s_Shown, 1);
    // The base teardown resets the loop services and callbacks but not the shell hooks.
    ResetEngineShellHooks();
}

TEST(NativeSurfaceMap, KeepsEveryLiveKeyThroughGrowthErasureAndShrinking)
{
    NativeSurfaceMap map;
    EXPECT_EQ(map.Capacity(), 32u);
    std::map<int32_t, void*> model;
    // Keys that collide in the low bits, negative ids and the largest ones.
    for (int32_t i = 0; i < 600; ++i)
    {
        // All 600 keys differ. For example i = 3 gives 3072, i = 4 gives -6 and i = 5 gives
        // INT32_MAX - 5. Multiples of 1024 agree in their low ten bits.
        const int32_t key = (i % 3 == 0) ? i * 1024 : (i % 3 == 1 ? -i - 2 : INT32_MAX - i);
        // The value is i + 1 so that it is never null, as Find returns null for a missing key.
        ASSERT_TRUE(map.Insert(key, reinterpret_cast<void*>(intptr_t(i + 1))));
        model[key] = reinterpret_cast<void*>(intptr_t(i + 1));
    }
    EXPECT_EQ(map.Size(), model.size());
    // Integer form of size * 2 <= capacity: 600 entries need at least 1200 slots.
    EXPECT_LT(map.Size() * 2, map.Capacity() + 1); // never more than half full
    for (const auto& kv : model)
        EXPECT_EQ(map.Find(kv.first), kv.second);
    // Erase most; the next insert shrinks the table and nothing live is lost.
    int erased = 0;
    // The model iterates in ascending key order, so the negative keys go first and the 20
    // survivors are the largest ones, just below INT32_MAX.
    for (auto it = model.begin(); it != model.end() && erased < 580; ++erased)
    {
        EXPECT_TRUE(map.Erase(it->first));
        it = model.erase(it);
    }
    const size_t before = map.Capacity();
    ASSERT_TRUE(map.Insert(7, reinterpret_cast<void*>(intptr_t(7))));
    model[7] = reinterpret_cast<void*>(intptr_t(7));
    EXPECT_LT(map.Capacity(), before);
    // With key 7 there are 21 live keys. At most half full means at least 42 slots, more than the
    // 32 a new map starts with.
    EXPECT_GE(map.Capacity(), 64u);
    for (const auto& kv : model)
        EXPECT_EQ(map.Find(kv.first), kv.second);
    EXPECT_EQ(map.Find(123456789), nullptr);
    EXPECT_FALSE(map.Erase(123456789));
    // The reserved keys are refused.
    EXPECT_FALSE(map.Insert(NativeSurfaceMap::kEmptyKey, nullptr));
    EXPECT_FALSE(map.Insert(NativeSurfaceMap::kDeletedKey, nullptr));
}
