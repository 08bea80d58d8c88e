// The engine's settings the shell reads before each frame or surface rebuild: player settings,
// the quality level's anti-aliasing and the target frame rate. Each gives a safe default while
// the managers are not loaded yet. Main thread.
#pragma once

// Player setting "iosAppInBackgroundBehavior" (0 when no settings are loaded).
int GetBackgroundBehavior();
// Player setting "useOSAutorotation" (true when no settings are loaded).
bool GetUseOSAutorotation();
// Player setting "disableDepthAndStencilBuffers".
bool GetDisableDepthAndStencil();
// True when the active colour space is linear.
bool GetSRGBRequested();
// The current quality level's anti-aliasing samples (else `defaultSamples`), clamped to 0..4.
int GetDesiredMSAASampleCount(int defaultSamples);
// The engine's target frame rate: 0 or less gives 30, above 60 gives 60.
int GetClampedTargetFrameRate();
