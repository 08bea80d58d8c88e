// The 44 per-frame hooks that optional modules fill during start-up. The frame calls a slot only
// when it is filled; slots 13 and 42 take the index of the display being rendered. Written on the
// main thread during start-up, read by the player loop.
#pragma once

enum PlayerLoopSlot
{
    kLoopNavMeshUpdate = 0,            // before the Update pass
    kLoopNavMeshLateUpdate = 1,        // after the Update pass and its delayed calls
    kLoopPhysicsFixedUpdate = 2,       // each fixed step
    kLoopPhysicsAfterFixedSteps = 3,   // once after the fixed-step loop
    kLoopPhysicsIdle = 4,              // when the time scale is (almost) 0
    kLoopPhysicsBeforeRendering = 5,   // after the audio update, device valid
    kLoopPhysicsFirstFixedStep = 6,    // first fixed step of a frame
    kLoopPhysics2DAfterFixedSteps = 7, // after slot 3
    kLoopPhysics2DFixedUpdate = 8,     // each fixed step, after slot 2
    kLoopCanvasPreRenderMode2 = 11,
    kLoopCanvasPreRenderMode1 = 12,
    kLoopCanvasDrawOverlay = 13,       // (display index)
    kLoopCanvasUpdate = 14,            // before input and after LateUpdate
    kLoopCanvasUpdateMode1 = 15,
    kLoopCanvasWillRender = 16,
    kLoopFontUpdate = 19,
    kLoopParticlesFirstUpdate = 20,
    kLoopParticlesSecondUpdate = 21,
    kLoopDirectorPhase2 = 23,
    kLoopDirectorPhase5 = 24,
    kLoopDirectorPhase0 = 25,
    kLoopDirectorPhase3 = 26,
    kLoopDirectorPhase4 = 27,
    kLoopDirectorPhase1 = 28,
    kLoopDirectorPhase6 = 29,
    kLoopDirectorPrepareFrame = 30,
    kLoopDirectorFixedStep = 31,
    kLoopWindZones = 32,
    kLoopRealtimeGI = 33,
    kLoopCloudServices = 34,
    kLoopWebRequests = 35,
    kLoopIMGUIDraw = 42,               // (display index)
    kLoopIMGUIInput = 43,
    kPlayerLoopSlotCount = 44,
};

typedef void (*PlayerLoopFunction)();
typedef void (*PlayerLoopDisplayFunction)(int displayIndex);

struct PlayerLoopCallbacks
{
    // A slot holds one of the two kinds; slots 13 and 42 hold the display kind.
    union Slot
    {
        PlayerLoopFunction plain;
        PlayerLoopDisplayFunction display;
    };
    Slot slots[kPlayerLoopSlotCount];

    void Set(int slot, PlayerLoopFunction f);
    void SetDisplay(int slot, PlayerLoopDisplayFunction f);
    bool IsSet(int slot) const { return (unsigned)slot < kPlayerLoopSlotCount && slots[slot].plain != nullptr; }
    void Call(int slot) const
    {
        if (PlayerLoopFunction f = slots[slot].plain)
            f();
    }
    void CallDisplay(int slot, int displayIndex) const
    {
        if (PlayerLoopDisplayFunction f = slots[slot].display)
            f(displayIndex);
    }
};

// Empty at process start.
PlayerLoopCallbacks& GetPlayerLoopCallbacks();
// Empties every slot (tests; start-up of a second engine in one process).
void ClearPlayerLoopCallbacks();
