#pragma once
// The collector scans stacks conservatively: a stale copy of an object's address on a scanned stack
// keeps the object. Tests that expect something to be collected make it where no stack keeps it.
#include <cstdint>
#include <thread>

#include "Platform/Vantix/VantixRuntime.h"

// Clears this thread's dead stack, where earlier calls left addresses. Uninstrumented: the address
// sanitizer's redzones would leave parts of the frame uncleared.
__attribute__((noinline, no_sanitize_address)) inline void ScrubStack()
{
    volatile uintptr_t words[4096];
    for (volatile uintptr_t& w : words)
        w = 0;
}

// Runs `make` on a thread of its own, attached to the runtime, and returns once that thread is
// detached and gone: the addresses it handled are on no stack the collector still scans.
template<class F> void OnPassingThread(F make)
{
    std::thread t([&] {
        Vantix::RtThread* self = Vantix::AttachCurrentThread();
        make();
        Vantix::DetachThread(self);
    });
    t.join();
}
