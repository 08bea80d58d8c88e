// The navigation internal calls (registered at start-up from the generated list).
#pragma once

void RegisterNavigationInternalCalls();

// Native path objects alive, and how many were released; a release off the main thread is
// remembered (it must never happen: the runtime runs finalizers on the main thread).
int GetLiveNavMeshPathCount();
int GetNavMeshPathReleaseCount();
bool WasNavMeshPathReleasedOffMainThread();
