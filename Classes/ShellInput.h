// The shell's input services joined to the shell and the engine in one step: the motion
// sensors and game controllers (iPhone_Sensors.h), the on-screen keyboard (UI/Keyboard.h). The
// program entry installs them before the application starts. Main thread.
#pragma once

// Gyroscope off, the engine's sensor and touch-frame hooks (which also replay the input script),
// the shell's keyboard and sensor services, and the engine view's content orientation.
void InstallShellInputServices();

// The engine's touch-frame hook: the fixed clocks moved to the coming frame, the run's probes
// (memory curve, kill), the window's mouse events that waited for this frame, the input
// script's and the monkey's events due before the frame (they reach the engine as a window's
// would), then the touches and joysticks of the frame.
void FeedInputScriptAndPublishTouches();
