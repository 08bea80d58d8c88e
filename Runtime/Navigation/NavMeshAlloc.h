// Allocation hooks through which every run-time navigation object allocates. The navigation
// manager installs them once at start-up and clears them at shutdown; with no hooks installed
// the engine's memory manager is used directly (label AI, alignment 16; temporaries TempAlloc).
#pragma once

#include <cstddef>

struct NavAllocHooks
{
    void* (*alloc)(size_t size);
    void* (*realloc)(void* ptr, size_t size);
    void (*free)(void* ptr);
    void* (*tempAlloc)(size_t size);
    void (*tempFree)(void* ptr);
};

// Main thread only, while no navigation object is alive. Pass null to restore the defaults.
void SetNavAllocHooks(const NavAllocHooks* hooks);

void* NavAlloc(size_t size);
void* NavRealloc(void* ptr, size_t size);
void NavFree(void* ptr);
void* NavTempAlloc(size_t size);
void NavTempFree(void* ptr);
