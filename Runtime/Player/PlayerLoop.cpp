/*
 * Runs one frame of the player. PlayerLoop updates the time and the asynchronous uploads, then
 * FrameBody calls services, callbacks and managers in a fixed order: input, fixed steps, Update,
 * LateUpdate, rendering, present and per-frame resets. Service hooks are tested for null before
 * use, so a missing one skips its step or falls back to a default. Shell events are only flagged
 * when raised and wait for the delivery step inside the frame. Block times collect in shared
 * counters that PresentFrame zeroes, and a static flag refuses a nested frame.
 */
#include "Runtime/Player/PlayerLoop.h"

#include <time.h>

#include <exception>
#include <vector>

#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"
#include "Runtime/Core/Threads/MainThreadMessages.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/DelayedCallManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

// =====================================================================================
// [SECTION] Tables and state
// =====================================================================================
namespace
{
PlayerFrameCounters s_Counters;
bool s_InsideLoop = false;
int s_TargetFrameRate = -1;
// One flag per event, not a queue: raising the same event three times before a frame delivers it
// gives one call.
volatile uint8_t s_ShellEvents[kShellEventCount];

// The frame's blocks read the clock about twenty times a frame: the processor's time-stamp
// counter is a few cycles where the monotonic clock is tens of nanoseconds on a virtual machine.
int64_t Ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    // The unit depends on the processor: time-stamp cycles here, nanoseconds in the other branch.
    // Counter values are therefore comparable only on the same kind of machine.
    return (int64_t)__builtin_ia32_rdtsc();
#else
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast comes before the multiplication, so the product is computed in 64 bits even where
    // tv_sec is a 32-bit type.
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
#endif
}

// Adds the time of the enclosing block to a counter.
struct TimedBlock
{
    // Held by reference, so the counter must outlive the block. Time is added rather than
    // assigned, which lets several blocks of one frame share a counter, as the delayed calls do.
    int64_t& counter;
    int64_t start;
    explicit TimedBlock(int64_t& c) : counter(c), start(Ticks()) {}
    ~TimedBlock() { counter += Ticks() - start; }
};

// The recursion guard is cleared on every way out of a frame, an exception included.
struct LoopGuard
{
    LoopGuard() { s_InsideLoop = true; }
    ~LoopGuard() { s_InsideLoop = false; }
};

void RunDelayedCalls(int mask)
{
    // Without a registered manager the call does nothing. The mask selects which group of delayed
    // calls runs at this point of the frame.
    if (Object* m = GetManagerRegistry().Get(kDelayedCallManagerSlot))
        static_cast<DelayedCallManager*>(m)->Update(mask);
}

// The back buffer as the single render target.
void SetBackBufferActive(GfxDevice& device)
{
    RenderTargetSetup setup;
    setup.color[0] = device.GetBackBufferColorSurface();
    setup.depth = device.GetBackBufferDepthSurface();
    setup.colorCount = 1;
    device.SetRenderTargets(setup);
}

// Only asks for the state. Unlike the checks in FrameBody and RenderAllDisplays, it makes no
// attempt to recover the device.
bool DeviceValid()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    return device != nullptr && device->IsValidState();
}

void InvokeStatic(Vantix::RtMethod* method, bool withIntOne = false)
{
    // A null method is accepted, so callers can pass a managed method that was not found without
    // testing it first.
    if (method == nullptr)
        return;
    if (withIntOne)
    {
        ScriptingInvocation invocation(method);
        invocation.arguments.AddInt(1);
        invocation.Invoke(nullptr);
    }
    else
    {
        ScriptingInvocationNoArgs invocation(method);
        invocation.Invoke(nullptr);
    }
}
} // namespace

const PlayerFrameCounters& GetPlayerFrameCounters() { return s_Counters; }
bool IsInsidePlayerLoop() { return s_InsideLoop; }
int GetTargetFrameRate() { return s_TargetFrameRate; }
void SetTargetFrameRate(int rate) { s_TargetFrameRate = rate; }

// =====================================================================================
// [SECTION] Frame timing
// =====================================================================================
float ComputeFrameRateForVSync(int vSyncCount)
{
    // A missing hook or a reported rate of zero or less counts as 60 Hz, which also keeps the
    // result above zero.
    int refresh = GetPlayerLoopServices().getScreenRefreshRate ? GetPlayerLoopServices().getScreenRefreshRate() : 60;
    if (refresh <= 0)
        refresh = 60;
    // A sync count below 1 is treated as 1. At 60 Hz a count of 2 gives 30 and a count of 0 gives
    // 60; results above 1000 are cut to 1000.
    const float rate = (float)refresh / (float)(vSyncCount < 1 ? 1 : vSyncCount);
    return rate <= 0.0f || rate > 1000.0f ? 1000.0f : rate;
}

void SyncFrameTimeWithVSync()
{
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return;
    const int vSyncCount = GetPlayerLoopServices().getVSyncCount ? GetPlayerLoopServices().getVSyncCount() : 0;
    // The cast drops the fraction: 75 Hz with a sync count of 2 gives 37.5 and a hint of 37. With
    // vertical sync off the hint is 0. It is set before Update so that this frame's time step
    // already sees it.
    time->SetFrameRateHint(vSyncCount >= 1 ? (int)ComputeFrameRateForVSync(vSyncCount) : 0);
    time->Update();
}

// =====================================================================================
// [SECTION] Shell events and messages
// =====================================================================================
void RaiseDeferredShellEvent(int event)
{
    // The unsigned cast covers both ends of the range with one comparison: -1 becomes a huge
    // number and is ignored like any index past the end.
    if ((unsigned)event < kShellEventCount)
        s_ShellEvents[event] = 1;
}

bool IsDeferredShellEventRaised(int event) { return (unsigned)event < kShellEventCount && s_ShellEvents[event] != 0; }

void ClearDeferredShellEvent(int event)
{
    if ((unsigned)event < kShellEventCount)
        s_ShellEvents[event] = 0;
}

void DeliverDeferredShellEvents()
{
    const CommonScriptingClasses* common = PeekCommonScriptingClasses();
    struct Entry { int event; Vantix::RtMethod* CommonScriptingClasses::*method; };
    // Table order is delivery order: a display change is reported before the banner events, and
    // those before the interstitial events.
    static const Entry kEntries[] = {
        {kShellEventDisplayListChanged, &CommonScriptingClasses::displayFireDisplaysUpdated},
        {kShellEventBannerActionFinished, &CommonScriptingClasses::adBannerViewFireBannerWasClicked},
        {kShellEventBannerLoaded, &CommonScriptingClasses::adBannerViewFireBannerWasLoaded},
        {kShellEventBannerFailedToLoad, &CommonScriptingClasses::adBannerViewFireBannerFailedToLoad},
        {kShellEventInterstitialLoaded, &CommonScriptingClasses::adInterstitialAdFireInterstitialWasLoaded},
        {kShellEventInterstitialActionBegan, &CommonScriptingClasses::adInterstitialAdFireInterstitialWasViewed},
    };
    for (const Entry& e : kEntries)
    {
        const bool raised = s_ShellEvents[e.event] != 0;
        // Cleared before the managed call, so an event raised again by its own handler stays
        // flagged for a later delivery. The flag is cleared even when the scripting classes are
        // not there yet, in which case the event is dropped.
        s_ShellEvents[e.event] = 0;
        if (raised && common != nullptr)
            InvokeStatic(common->*e.method);
    }
    // Resigning is handled before becoming active. When both were raised since the last delivery,
    // objects receive pause true and then false, and so end up unpaused.
    if (s_ShellEvents[kShellEventWillResignActive])
    {
        s_ShellEvents[kShellEventWillResignActive] = 0;
        SendBoolMessageToAllActiveGameObjects(kOnApplicationPause, true);
    }
    if (s_ShellEvents[kShellEventDidBecomeActive])
    {
        s_ShellEvents[kShellEventDidBecomeActive] = 0;
        SendBoolMessageToAllActiveGameObjects(kOnApplicationPause, false);
    }
}

// =====================================================================================
// [SECTION] Rendering and present
// =====================================================================================
void RenderDisplayGUI(int displayIndex)
{
    GetPlayerLoopCallbacks().CallDisplay(kLoopIMGUIDraw, displayIndex);
}

void RenderAllDisplays()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    // Repeats recovery until the device reports a valid state. The first failed attempt gives up
    // rendering for this frame, and nothing has been drawn or begun by then.
    while (!device->IsValidState())
    {
        if (!device->HandleInvalidState())
        {
            ReportLogMessage("Skipped rendering frame because GfxDevice is in invalid state (device lost)", 0, __FILE__,
                             __LINE__, kLogModeLog, 0);
            return;
        }
    }
    if (GetPlayerLoopServices().cameraPreRender)
        GetPlayerLoopServices().cameraPreRender();
    SetBackBufferActive(*device);
    // The device may already be inside a frame when rendering starts, so a new one is begun only
    // if none is open.
    if (!device->IsInsideFrame())
        device->BeginFrame();
    for (int i = 0; i < (GetPlayerLoopServices().getDisplayCount ? GetPlayerLoopServices().getDisplayCount() : 1); ++i)
    {
        if (i != 0) // only display 0 is rendered
            continue;
        if (GetPlayerLoopServices().selectDisplayForRendering)
            GetPlayerLoopServices().selectDisplayForRendering(i);
        device->BeginDisplay(i);
        if (GetPlayerLoopServices().renderCamerasOfDisplay)
            GetPlayerLoopServices().renderCamerasOfDisplay(i);
        // Drawing order decides what covers what: cameras first, then overlay canvases, then the
        // immediate-mode GUI on top.
        GetPlayerLoopCallbacks().CallDisplay(kLoopCanvasDrawOverlay, i);
        RenderDisplayGUI(i);
    }
    // What a render thread was handed for the displays goes to it before the end of the frame.
    device->SubmitPendingCommands();
    // Rendering the cameras can leave other targets bound, so the back buffer is made current
    // again, and display 0 is selected again, before the end-of-frame calls run.
    SetBackBufferActive(*device);
    if (GetPlayerLoopServices().selectDisplayForRendering)
        GetPlayerLoopServices().selectDisplayForRendering(0);
}

void PlayerEndOfFrame() { RunDelayedCalls(kEndOfFrame); }

void PresentFrame()
{
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->PresentFrame();
    // The reset happens even without a device, so counters do not build up over frames in a run
    // without graphics.
    s_Counters = PlayerFrameCounters();
}

// =====================================================================================
// [SECTION] The frame
// =====================================================================================
namespace
{
void FrameBody()
{
    PlayerLoopServices& sv = GetPlayerLoopServices();
    PlayerLoopCallbacks& cb = GetPlayerLoopCallbacks();
    // Both the time manager and the audio module may be null; each later use tests for it, and the
    // rest of the frame still runs.
    TimeManager* time = GetTimeManagerPtr();
    IAudio* audio = GetIAudio();

    // 4. Device state.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        if (!device->IsValidState() && !device->HandleInvalidState())
        {
            ReportLogMessage("Skipped frame because GfxDevice is in invalid state (device lost)", 0, __FILE__, __LINE__,
                             kLogModeLog, 0);
            // Leaves before any callback or script of the frame has run. The time was already
            // advanced by PlayerLoop, and its guard still clears the recursion flag.
            return;
        }
    cb.Call(kLoopCloudServices);
    cb.Call(kLoopWebRequests);

    // 5. Work other threads queued; whether the pointer is inside the screen.
    if (sv.runMainThreadCallbacks)
        sv.runMainThreadCallbacks();
    if (sv.setCursorInsideScreen && sv.getPointerPosition && sv.getScreenSize)
    {
        float x = 0, y = 0;
        int w = 0, h = 0;
        // If no position is available the previous inside state stays. The edges count as inside:
        // on a screen 100 wide, x = 100 is inside and x = 101 is not.
        if (sv.getPointerPosition(x, y))
        {
            sv.getScreenSize(w, h);
            sv.setCursorInsideScreen(x >= 0 && y >= 0 && x <= (float)w && y <= (float)h);
        }
    }

    // 6. Downloads and finished loads.
    if (sv.updateWebDownloads)
        sv.updateWebDownloads();
    if (PreloadManager* preload = GetPreloadManagerIfExists())
        preload->UpdateFrame();

    // 7. Renderer upkeep; fonts and canvases.
    if (sv.rendererSceneMaintenance)
        sv.rendererSceneMaintenance();
    if (sv.renderTexturePoolFrame)
        sv.renderTexturePoolFrame();
    cb.Call(kLoopFontUpdate);
    cb.Call(kLoopCanvasUpdate);

    // 8-10. Input, start-of-frame delayed calls, the idle physics hook.
    if (sv.processInput)
        sv.processInput();
    {
        TimedBlock t(s_Counters.delayedCalls);
        RunDelayedCalls(kRunStartupFrame);
    }
    // True only for a time scale within a millionth of zero, such as 0 when the game is stopped. A
    // scale of 0.5 or -1 does not trigger the idle hook.
    if (time != nullptr && !(time->GetTimeScale() > 0.000001f || time->GetTimeScale() < -0.000001f))
        cb.Call(kLoopPhysicsIdle);

    // 11. Shell events, messages from other threads.
    DeliverDeferredShellEvents();
    ExecuteMainThreadMessages();
    cb.Call(kLoopDirectorPrepareFrame);

    // 12-13. Fixed steps.
    int steps = 0;
    // StepFixedTime decides whether another step is due, so a frame can run no step, one or
    // several. Within a step the order is audio, behaviours, physics, then delayed calls, so
    // forces set by a behaviour are seen by the physics of the same step.
    while (time != nullptr && time->StepFixedTime())
    {
        ++steps;
        cb.Call(kLoopDirectorFixedStep);
        // Runs once per frame at most, in the first step, and not at all in a frame without fixed
        // steps.
        if (steps == 1)
            cb.Call(kLoopPhysicsFirstFixedStep);
        if (audio != nullptr)
            audio->FixedUpdate(time->GetFixedDeltaTime());
        {
            TimedBlock t(s_Counters.fixedBehaviours);
            GetFixedBehaviourManager().Update();
            cb.Call(kLoopDirectorPhase0);
        }
        {
            TimedBlock t(s_Counters.physicsSteps);
            cb.Call(kLoopPhysicsFixedUpdate);
            cb.Call(kLoopPhysics2DFixedUpdate);
        }
        cb.Call(kLoopDirectorPhase1);
        // This timer lives to the end of the loop body, so it measures just the delayed calls
        // below it.
        TimedBlock t(s_Counters.delayedCalls);
        RunDelayedCalls(kRunFixedFrameRate);
    }
    s_Counters.fixedStepCount = steps;
    // These two hooks run every time the frame gets here, even when no fixed step was due.
    cb.Call(kLoopPhysicsAfterFixedSteps);
    cb.Call(kLoopPhysics2DAfterFixedSteps);

    // 14-15. GUI input and managed mouse events.
    const bool typingBefore = sv.isTextFieldInput ? sv.isTextFieldInput() : false;
    cb.Call(kLoopIMGUIInput);
    BuildSettings* build = GetBuildSettingsPtr();
    // The managed mouse pass is skipped unless the build settings ask for it, which saves a
    // managed call per frame in projects without such handlers.
    if (build != nullptr && build->usesOnMouseEvents)
        if (const CommonScriptingClasses* common = PeekCommonScriptingClasses())
            InvokeStatic(common->doSendMouseEvents, true);

    // 16-17. Update.
    cb.Call(kLoopNavMeshUpdate);
    cb.Call(kLoopWindZones);
    {
        TimedBlock t(s_Counters.behaviourPasses);
        GetBehaviourManager().Update();
        cb.Call(kLoopDirectorPhase2);
    }
    {
        TimedBlock t(s_Counters.delayedCalls);
        RunDelayedCalls(kRunDynamicFrameRate);
    }
    cb.Call(kLoopNavMeshLateUpdate);
    {
        TimedBlock t(s_Counters.otherHooks);
        cb.Call(kLoopDirectorPhase3);
        cb.Call(kLoopDirectorPhase4);
    }
    if (sv.updateNetworkManagers)
        sv.updateNetworkManagers();
    cb.Call(kLoopParticlesFirstUpdate);

    // 18. LateUpdate.
    {
        TimedBlock t(s_Counters.behaviourPasses);
        // Late behaviours run after all of Update and its delayed calls, so they can rely on what
        // those changed in this frame.
        GetLateBehaviourManager().Update();
        cb.Call(kLoopDirectorPhase5);
    }
    {
        TimedBlock t(s_Counters.delayedCalls);
        RunDelayedCalls(kRunDynamicFrameRate);
    }

    // 19. Canvases, audio, physics before rendering, particles.
    cb.Call(kLoopCanvasUpdate);
    cb.Call(kLoopCanvasUpdateMode1);
    cb.Call(kLoopCanvasWillRender);
    if (audio != nullptr && time != nullptr)
        audio->Update(time->GetDeltaTime());
    // Asked once and reused for physics, skinning and the late audio step, so these agree with
    // each other within a frame. Rendering checks the device again for itself.
    const bool deviceValid = DeviceValid();
    if (deviceValid)
        cb.Call(kLoopPhysicsBeforeRendering);
    cb.Call(kLoopParticlesSecondUpdate);

    // 20. Materials, particles, global illumination, skinning.
    if (sv.proceduralMaterialStep)
        sv.proceduralMaterialStep();
    if (sv.particlesPreRender)
        sv.particlesPreRender();
    cb.Call(kLoopRealtimeGI);
    if (deviceValid && sv.skinning)
    {
        TimedBlock t(s_Counters.skinning);
        sv.skinning();
    }

    // 21-23. Plugin messages, the update manager, late audio, canvas pre-render, jobs.
    if (sv.deliverPluginMessages)
        sv.deliverPluginMessages();
    GetUpdateManager().Update();
    if (deviceValid)
    {
        // The audio module's late step (its movie update).
        if (audio != nullptr)
            audio->UpdateMovies();
        cb.Call(kLoopDirectorPhase6);
    }
    cb.Call(kLoopCanvasPreRenderMode2);
    if (sv.jobSystemMainThreadStep)
        sv.jobSystemMainThreadStep();
    cb.Call(kLoopCanvasPreRenderMode1);

    // 24. Rendering and present.
    {
        const int64_t start = Ticks();
        RenderAllDisplays();
        // End-of-frame delayed calls come after the displays are drawn but before EndFrame and the
        // present, so they can still work with the finished picture.
        PlayerEndOfFrame();
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->EndFrame();
        // The present zeroes the counters; rendering time is recorded for the frame just shown.
        s_Counters.rendering += Ticks() - start;
        PresentFrame();
    }

    // 25. Renderers of the frame, a requested resolution.
    if (sv.releaseIntermediateRenderers)
        sv.releaseIntermediateRenderers();
    if (sv.applyRequestedResolution)
        sv.applyRequestedResolution();

    // 26. Per-frame resets; the managed runtime's finalizers run here, on the main thread.
    if (sv.inputEndFrameReset)
        sv.inputEndFrameReset();
    if (sv.clearGuiEvents)
        sv.clearGuiEvents();
    if (sv.refreshReplacedShaders)
        sv.refreshReplacedShaders();
    // Fires only in the frame in which a text field gained the input: false before GUI input, true
    // now. Held keys and buttons then do not carry over into typing. A field that was already
    // active causes no reset.
    if (sv.resetAllInput && sv.isTextFieldInput && sv.isTextFieldInput() && !typingBefore)
        sv.resetAllInput();
    if (Vantix::IsRuntimeInitialized())
        Vantix::RunFrameFinalizers();
    // A TempAlloc stack that overflowed this frame grows while nothing is on it; the job
    // allocator's frame counters move on.
    GetMemoryManager().FrameMaintenance(false);
    if (sv.deliverGameCenterCallback)
        sv.deliverGameCenterCallback();

    // 27. Dynamic vertex buffers and frame statistics.
    if (GfxDevice* device = GetUncheckedGfxDevice())
    {
        // AdvanceFrame is evaluated as the argument, so the dynamic vertex buffer frame moves on
        // only when there is a device.
        device->ResetDynamicVBO(DynamicVBO::AdvanceFrame());
        device->ResetFrameStats();
    }
}
} // namespace

void PlayerLoop()
{
    // Comes first because the whole frame reads this time, including the fixed-step loop and the
    // audio update.
    SyncFrameTimeWithVSync();
    if (GfxDevice* device = GetUncheckedGfxDevice())
        if (AsyncUploadManager* uploads = GetAsyncUploadManager())
        {
            // Through the device, so that with a render thread the step runs (and uploads) there.
            AsyncUploadManager::ApplyQualitySettings();
            device->AsyncResourceUpload(uploads->GetTimeSliceMs(), uploads->GetBufferSizeMB());
        }
    if (s_InsideLoop)
    {
        ReportLogMessage("An abnormal situation has occurred: the PlayerLoop internal function has been called recursively. "
                         "Please contact Customer Support with a sample project so that we can reproduce the problem and troubleshoot it.",
                         0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    // Created only after the recursion check. Were it made earlier, the return of a nested call
    // would destroy it and clear the flag while the outer frame is still running.
    LoopGuard guard;
    FrameBody();
}
