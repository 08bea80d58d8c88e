// The frame: the order of the callback slots and passes, the fixed-step loop, the recursion
// guard, the frame-rate hint, and the per-frame resets.
#include "Runtime/Player/Tests/CoreTestSupport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Plugins/PluginMessages.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Modules/IParticleSystem.h"
#include "Runtime/EngineServices/Objects/GameObjectUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerManagers.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
// The log shared by the callbacks, which are plain functions without state of their own. SetUp
// empties it for each test.
std::vector<std::string> s_Calls;

// A slot callback is not told its slot, so the number is compiled in: each N makes a function of
// its own that logs it.
template<int N> void Slot() { s_Calls.push_back(std::to_string(N)); }
template<int N> void DisplaySlot(int display) { s_Calls.push_back(std::to_string(N) + "@" + std::to_string(display)); }

// The fold calls one setter per number in the sequence. The two drawing slots take a callback with
// a display index and so need SetDisplay.
template<int... N> void FillSlots(std::integer_sequence<int, N...>)
{
    PlayerLoopCallbacks& cb = GetPlayerLoopCallbacks();
    ((N == kLoopCanvasDrawOverlay || N == kLoopIMGUIDraw ? cb.SetDisplay(N, &DisplaySlot<N>) : cb.Set(N, &Slot<N>)), ...);
}

void DelayedMarker(Object*, void* user) { s_Calls.push_back(static_cast<const char*>(user)); }

class PlayerLoopTest : public PlayerCoreTest
{
protected:
    // The device is installed after the base set-up and, in TearDown, detached and deleted before
    // the base tear-down.
    void SetUp() override
    {
        PlayerCoreTest::SetUp();
        s_Calls.clear();
        m_Device = new RecordingGfxDevice();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        delete m_Device;
        PlayerCoreTest::TearDown();
    }
    RecordingGfxDevice* m_Device = nullptr;
};
}

TEST_F(PlayerLoopTest, OneFrameCallsTheSlotsInTheirFixedOrder)
{
    TimeManager& time = InstallTimeManager();
    FillSlots(std::make_integer_sequence<int, kPlayerLoopSlotCount>());
    // A delayed call per mask shows where each pass runs.
    DelayedCallManager& calls = GetDelayedCallManager();
    static const char* kNames[] = {"delayed4", "delayed1", "delayed2", "delayed32"};
    const int kModes[] = {kRunStartupFrame, kRunFixedFrameRate, kRunDynamicFrameRate, kEndOfFrame};
    // Names and modes are paired by index, for example "delayed4" with kRunStartupFrame. Only the
    // pointer is handed over, which is fine as the literals live as long as the program.
    for (int i = 0; i < 4; ++i)
        calls.CallDelayed(&DelayedMarker, time.GetInstanceID(), (void*)kNames[i], nullptr, kModes[i], -1.0f, 0.0f);
    AdvanceClock(0.1);
    PlayerLoop(); // the first frame after a reset runs exactly one fixed step

    // Slot 14 is expected twice in the one frame, before the start-up calls and again after slot
    // 24. Slots 13 and 42 carry "@0" because they are called per display, and the end-of-frame
    // call comes last.
    const std::vector<std::string> expected = {
        "34", "35", "19", "14", "delayed4", "30",
        "31", "6", "25", "2", "8", "28", "delayed1",
        "3", "7", "43", "0", "32", "23", "delayed2", "1", "26", "27", "20", "24",
        "14", "15", "16", "5", "21", "33", "29", "11", "12", "13@0", "42@0", "delayed32"};
    EXPECT_EQ(s_Calls, expected);
    EXPECT_EQ(m_Device->presentedFrames, 1);
    EXPECT_FALSE(IsInsidePlayerLoop());
    // The present zeroes the counters of the frame it showed.
    EXPECT_EQ(GetPlayerFrameCounters().fixedStepCount, 0);
}

// Nothing consumed the frame's GUI events: the loop still empties the queue, so they do not
// reach the next frame.
TEST_F(PlayerLoopTest, TheFrameEndEmptiesTheGuiEventQueue)
{
    InstallTimeManager();
    InstallPlayerManagerServices();
    GuiInputEvent down;
    down.type = GuiInputEvent::kMouseDown;
    // Two events are queued, so taking just one off per frame would not pass.
    GetGUIEventManager().QueueEvent(down);
    GetGUIEventManager().QueueEvent(down);
    ASSERT_EQ(GetGUIEventManager().Count(), 2);
    AdvanceClock(0.1);
    PlayerLoop();
    EXPECT_EQ(GetGUIEventManager().Count(), 0);
}

TEST_F(PlayerLoopTest, ARecursiveFrameIsRefusedOnceAndTheOuterFrameCompletes)
{
    InstallTimeManager();
    // If the inner call ran the slots it would enter this lambda again without end. A refused one
    // returns at once, so "outer" and "after" are logged once each.
    GetPlayerLoopCallbacks().Set(kLoopNavMeshUpdate, [] {
        s_Calls.push_back("outer");
        PlayerLoop();
    });
    GetPlayerLoopCallbacks().Set(kLoopNavMeshLateUpdate, [] { s_Calls.push_back("after"); });
    CoreLogCapture log;
    PlayerLoop();
    EXPECT_EQ(log.Count("the PlayerLoop internal function has been called recursively"), 1);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"outer", "after"}));
    EXPECT_EQ(m_Device->presentedFrames, 1);
    EXPECT_FALSE(IsInsidePlayerLoop());
}

TEST_F(PlayerLoopTest, TheGuardIsClearedWhenAnExceptionLeavesTheFrame)
{
    InstallTimeManager();
    // The exception skips the rest of the frame. If the guard stayed set, the next PlayerLoop
    // would be refused as recursive.
    GetPlayerLoopCallbacks().Set(kLoopNavMeshUpdate, [] { throw 7; });
    EXPECT_THROW(PlayerLoop(), int);
    EXPECT_FALSE(IsInsidePlayerLoop());
}

TEST_F(PlayerLoopTest, TheFrameRateHintFollowsTheVSyncCount)
{
    TimeManager& time = InstallTimeManager();
    // Static, since a lambda without captures can read it that way.
    static int s_VSync = 0;
    GetPlayerLoopServices().getVSyncCount = [] { return s_VSync; };
    struct Case { int vSync, hint; };
    // The hint is 60 divided by the count, so 3 gives 20; a count of 0 gives 0, meaning no hint.
    for (Case c : {Case{1, 60}, Case{2, 30}, Case{0, 0}, Case{3, 20}})
    {
        s_VSync = c.vSync;
        PlayerLoop();
        EXPECT_EQ(time.GetFrameRateHint(), c.hint) << c.vSync;
    }
    EXPECT_EQ(ComputeFrameRateForVSync(1), 60.0f);
    // A refresh rate of 0 is replaced by 60, so a count of 4 gives 15.
    GetPlayerLoopServices().getScreenRefreshRate = [] { return 0; };
    EXPECT_EQ(ComputeFrameRateForVSync(4), 15.0f);
}

TEST_F(PlayerLoopTest, TheIdlePhysicsSlotRunsOnlyAtAStoppedTimeScale)
{
    TimeManager& time = InstallTimeManager();
    static int s_Idle = 0;
    s_Idle = 0;
    GetPlayerLoopCallbacks().Set(kLoopPhysicsIdle, [] { ++s_Idle; });
    struct Case { float scale; int runs; };
    // Only a scale of exactly 0 counts as stopped; 0.000002 is tiny but still running. The slot
    // runs once in each of the three frames or not at all.
    for (Case c : {Case{0.0f, 3}, Case{0.000002f, 0}, Case{1.0f, 0}})
    {
        s_Idle = 0;
        time.SetTimeScale(c.scale);
        for (int i = 0; i < 3; ++i)
        {
            AdvanceClock(0.016);
            PlayerLoop();
        }
        EXPECT_EQ(s_Idle, c.runs) << c.scale;
    }
}

TEST_F(PlayerLoopTest, InputIsClearedOnlyWhenTypingStartsDuringTheFrame)
{
    InstallTimeManager();
    static bool s_Typing = false;
    static bool s_StartTyping = false;
    static int s_Resets = 0;
    PlayerLoopServices& sv = GetPlayerLoopServices();
    sv.isTextFieldInput = [] { return s_Typing; };
    sv.resetAllInput = [] { ++s_Resets; };
    // This slot runs inside the frame, so typing can begin after the loop has noted the state at
    // the frame's start.
    GetPlayerLoopCallbacks().Set(kLoopIMGUIInput, [] {
        if (s_StartTyping)
            s_Typing = true;
    });
    // Only the change from not typing to typing resets the input. When typing was already on,
    // nothing is cleared, or the text being entered would lose its keys.
    struct Case { bool typingBefore, startsTyping; int resets; };
    for (Case c : {Case{false, true, 1}, Case{true, true, 0}, Case{false, false, 0}})
    {
        s_Typing = c.typingBefore;
        s_StartTyping = c.startsTyping;
        s_Resets = 0;
        PlayerLoop();
        EXPECT_EQ(s_Resets, c.resets);
    }
}

TEST_F(PlayerLoopTest, ALostDeviceSkipsTheFrameAfterTheTimeStep)
{
    // The device reports itself invalid and also fails to recover, so the loop has no way to go on
    // with the frame.
    struct LostDevice : RecordingGfxDevice
    {
        bool IsValidState() override { return false; }
        bool HandleInvalidState() override { return false; }
    };
    SetGfxDevice(nullptr);
    LostDevice lost;
    SetGfxDevice(&lost);
    TimeManager& time = InstallTimeManager();
    GetPlayerLoopCallbacks().Set(kLoopCloudServices, [] { s_Calls.push_back("34"); });
    CoreLogCapture log;
    PlayerLoop();
    // The time manager has counted the frame although no slot ran; slot 34 is the first of a
    // normal frame.
    EXPECT_EQ(time.GetFrameCount(), 1);
    EXPECT_TRUE(s_Calls.empty());
    EXPECT_EQ(lost.presentedFrames, 0);
    EXPECT_EQ(log.Count("Skipped frame because GfxDevice is in invalid state (device lost)"), 1);
    // The lost device is a local, so the fixture's device goes back before it is destroyed.
    SetGfxDevice(m_Device);
}

namespace
{
std::vector<std::string> s_Console;
// Longer lines are cut to 511 characters and still terminated. The text is copied into the list
// because the buffer ends with the call.
int CaptureConsole(int, const char* format, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    s_Console.push_back(line);
    return 0;
}
int s_CallbacksRan = 0;
}

TEST_F(PlayerLoopTest, TheFrameRunsWhatOtherThreadsAndPluginsQueuedForIt)
{
    InstallTimeManager();
    InstallPlayerQueueServices();
    s_CallbacksRan = 0;
    GetBackgroundWorkers().AddMainThreadCallback([](void*) { ++s_CallbacksRan; }, nullptr);
    // The component names are a variable argument list that ends at the null pointer, hence its
    // explicit type.
    GameObject* receiver = CreateGameObject("PluginReceiver", "Transform", (const char*)nullptr);
    ASSERT_NE(receiver, nullptr);
    ZavelSendMessage("PluginReceiver", "OnPluginEvent", "payload");
    ZavelSendMessage("NoSuchObject", "OnPluginEvent", "payload");
    // Cleared after the sends, and both messages are still expected below: they are handled in the
    // frame, not when sent.
    s_Console.clear();
    SetConsoleHook(&CaptureConsole);
    PlayerLoop();
    PlayerLoop(); // each queued item runs once
    SetConsoleHook(nullptr);

    EXPECT_EQ(s_CallbacksRan, 1);
    EXPECT_EQ(GetPluginMessageQueue().GetPendingCount(), 0u);
    // The object is found by name; with no script on it the receiver is missing.
    const std::vector<std::string> expected = {
        "SendMessage: object PluginReceiver does not have receiver for function OnPluginEvent!\n",
        "SendMessage: object NoSuchObject not found!\n"};
    EXPECT_EQ(s_Console, expected);

    // Removes what the test set up, so that no later test finds the receiver or runs with these
    // workers.
    DestroyObjectImmediate(receiver);
    SetPluginMessageTarget(nullptr);
    DestroyBackgroundWorkers();
}

TEST_F(PlayerLoopTest, EachRenderedDisplayIsSelectedOnTheDeviceAndTheQueueIsFlushedAfterThem)
{
    struct DisplayDevice : RecordingGfxDevice
    {
        // Returning false does not stop the drawing: the overlay slot is still expected for
        // display 0.
        bool BeginDisplay(int index) override
        {
            s_Calls.push_back("device display " + std::to_string(index));
            return false;
        }
        void SubmitPendingCommands() override { s_Calls.push_back("flush"); }
    };
    SetGfxDevice(nullptr);
    DisplayDevice device;
    SetGfxDevice(&device);
    InstallTimeManager();
    GetPlayerLoopServices().getDisplayCount = [] { return 2; };
    GetPlayerLoopCallbacks().SetDisplay(kLoopCanvasDrawOverlay, &DisplaySlot<kLoopCanvasDrawOverlay>);
    PlayerLoop();
    // Only display 0 is rendered; the flush follows the last display.
    const std::vector<std::string> expected = {"device display 0", "13@0", "flush"};
    EXPECT_EQ(s_Calls, expected);
    SetGfxDevice(m_Device);
}

TEST_F(PlayerLoopTest, ParticleJobsAreFinishedAfterTheSecondParticleHookAndBeforeTheGIStep)
{
    struct RecordingParticles : IParticleSystem
    {
        void SyncJobs() override { s_Calls.push_back("particles sync"); }
    };
    InstallTimeManager();
    InstallPlayerRenderingServices();
    GetPlayerLoopCallbacks().Set(kLoopParticlesSecondUpdate, &Slot<kLoopParticlesSecondUpdate>);
    GetPlayerLoopCallbacks().Set(kLoopRealtimeGI, &Slot<kLoopRealtimeGI>);
    // The particle system is a global pointer and the recording one a local, so the previous one
    // is put back before the test ends.
    IParticleSystem* saved = GetIParticleSystem();
    RecordingParticles particles;
    SetIParticleSystem(&particles);
    PlayerLoop();
    SetIParticleSystem(saved);
    // Only these two slots are filled, so the sync has to fall exactly between 21 and 33.
    const std::vector<std::string> expected = {"21", "particles sync", "33"};
    EXPECT_EQ(s_Calls, expected);
}
