// System.Threading.AutoResetEvent on the object's own monitor: no native state to free.
#pragma once

#include "Platform/Vantix/VantixObject.h"

namespace Vantix
{
struct AutoResetEvent : System::Object
{
    VANTIX_OBJECT(AutoResetEvent);
    VANTIX_FIELD(bool, _signaled, kFieldPrivate) = false;

    explicit AutoResetEvent(bool initialState = false) : _signaled(initialState) {}
    // Releases one waiter (or the next one to wait); the event resets as that waiter passes.
    bool Set();
    bool Reset();
    // Waits until signaled (timeoutMs < 0: forever); false on timeout.
    bool WaitOne(int32_t timeoutMs = -1);
};
} // namespace Vantix
