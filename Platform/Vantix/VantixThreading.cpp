/*
 * Implements an auto-reset event as one flag guarded by the object's own monitor. Set raises the
 * flag and pulses the monitor; WaitOne clears it while still holding the lock, so one signal lets
 * one waiter through. Repeated Set calls before a wait do not add up.
 */
#include "Platform/Vantix/VantixThreading.h"

#include <chrono>

#include "Platform/Vantix/VantixRuntime.h"

namespace Vantix
{
bool AutoResetEvent::Set()
{
    RtObject* self = this;
    MonitorLock lock(self);
    _signaled = true;
    MonitorPulse(self);
    return true;
}

bool AutoResetEvent::Reset()
{
    RtObject* self = this;
    MonitorLock lock(self);
    _signaled = false;
    return true;
}

bool AutoResetEvent::WaitOne(int32_t timeoutMs)
{
    RtObject* self = this;
    MonitorLock lock(self);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // Rechecks after each wake, since another thread may have taken the signal. The deadline is
    // fixed beforehand, so wakes do not lengthen the wait; a zero timeout only polls.
    while (!_signaled)
    {
        int wait = -1;
        if (timeoutMs >= 0)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            wait = static_cast<int>(left);
        }
        MonitorWait(self, wait);
    }
    _signaled = false; // auto reset: this waiter takes the signal
    return true;
}
} // namespace Vantix

VANTIX_DEFINE(Vantix::AutoResetEvent, System::Object, "mscorlib.dll", "System.Threading", "AutoResetEvent",
              Vantix::kTypePublic | Vantix::kTypeSealed)
{
    VANTIX_METHOD(Set);
    VANTIX_METHOD(Reset);
    VANTIX_METHOD(WaitOne);
}
