// Connects the player loop and the start-up to the managers the player builds in its manager
// families (input, screen, GUI events, touches, the director, preferences). Start-up installs
// them; tests of the loop alone leave them out.
#pragma once

// Fills the empty entries of PlayerLoopServices and PlayerStartupHooks (what the shell or a test
// installed stays) and the director's loop slots.
void InstallPlayerManagerServices();
// The part of it that runs what other threads and native plugins queued for the main thread:
// background-worker callbacks, main-thread jobs and plugin messages (with their delivery target).
void InstallPlayerQueueServices();
// The step before skinning and rendering: the particle module's pre-render step, then the
// renderers' pending scene updates.
void InstallPlayerRenderingServices();
