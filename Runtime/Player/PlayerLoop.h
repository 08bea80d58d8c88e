// One frame of the engine (PlayerLoop): time, input, the fixed-step loop, the script passes,
// delayed calls and coroutines, module updates, rendering of every display, end-of-frame calls,
// present and the per-frame resets, in a fixed order. Optional modules join through the 44 slots
// of PlayerLoopCallbacks; the managers other parts of the player own (input, quality, screen,
// GUI events, Game Center, ...) join through PlayerLoopServices. Main thread only.
//
// Call flow of one frame:
//   SyncFrameTimeWithVSync -> async uploads -> recursion guard -> device check, slots 34 35
//   -> main-thread callbacks, cursor -> downloads, preload -> upkeep, slots 19 14 -> input
//   -> delayed(4) -> [slot 4] -> shell events, messages, slot 30 -> fixed steps -> slots 3 7
//   -> slot 43, mouse events -> slots 0 32, Update, slot 23, delayed(2), slot 1 -> slots 26 27,
//   network, slot 20 -> LateUpdate, slot 24, delayed(2) -> slots 14 15 16, audio, 5, 21
//   -> materials, particles, slot 33, skinning -> plugin messages -> UpdateManager, audio late,
//   slot 29 -> slots 11, jobs, 12 -> RenderAllDisplays, delayed(32), EndFrame, PresentFrame
//   -> renderers, resolution -> input resets, GUI events, finalizers, Game Center -> dynamic
//   vertex buffers, frame statistics.
#pragma once

#include <cstdint>

#include "Runtime/EngineServices/Objects/ActiveGameObjectMessages.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"


// Frame timing counters, in ticks of the processor's time-stamp counter on x86 (a constant rate
// there), of the monotonic clock in nanoseconds elsewhere.
struct PlayerFrameCounters
{
    int64_t fixedBehaviours = 0;
    int64_t physicsSteps = 0;
    int64_t behaviourPasses = 0;
    int64_t delayedCalls = 0;
    int64_t skinning = 0;
    int64_t otherHooks = 0;
    int64_t rendering = 0;
    int32_t fixedStepCount = 0;
};
const PlayerFrameCounters& GetPlayerFrameCounters();

void PlayerLoop();
void SyncFrameTimeWithVSync();
float ComputeFrameRateForVSync(int vSyncCount);
void RenderAllDisplays();
void RenderDisplayGUI(int displayIndex);
void PlayerEndOfFrame();
void PresentFrame();
bool IsInsidePlayerLoop();

// The target frame rate: -1 at start, changed by nothing in this system.
int GetTargetFrameRate();
void SetTargetFrameRate(int rate);

// One-byte flags the shell's callbacks raise and the next frame turns into script calls.
enum DeferredShellEvent
{
    kShellEventDisplayListChanged = 0,
    kShellEventBannerActionFinished,
    kShellEventBannerLoaded,
    kShellEventBannerFailedToLoad,
    kShellEventInterstitialLoaded,
    kShellEventInterstitialActionBegan,
    kShellEventWillResignActive,
    kShellEventDidBecomeActive,
    kShellEventKeyboardShowRequested,
    kShellEventCount,
};
void RaiseDeferredShellEvent(int event);
bool IsDeferredShellEventRaised(int event);
void ClearDeferredShellEvent(int event);
void DeliverDeferredShellEvents();
