// A sleep of an engine thread that holds no managed references while asleep (an idle job worker
// waiting for work). The managed runtime wraps it so that its collector leaves the sleeper alone
// instead of stopping it with a signal: a thread asleep in a raw futex call takes a signal only
// once it wakes under the thread sanitizer, and a collection waited for it until it gave up.
#pragma once

#include <atomic>

using IdleWaitFunction = void (*)(void* data);
using IdleWaitHook = void (*)(IdleWaitFunction wait, void* data);

inline std::atomic<IdleWaitHook> g_IdleWaitHook{nullptr};

inline void SetIdleWaitHook(IdleWaitHook hook) { g_IdleWaitHook.store(hook, std::memory_order_release); }

// Runs wait(data), through the installed hook when there is one.
inline void IdleWait(IdleWaitFunction wait, void* data)
{
    if (IdleWaitHook hook = g_IdleWaitHook.load(std::memory_order_acquire))
        hook(wait, data);
    else
        wait(data);
}
