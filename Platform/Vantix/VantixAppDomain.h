// System.AppDomain's unhandled-exception event: the one place where an exception that nothing
// caught is announced. Code that owns a thread's outermost frame (a worker loop, a thread body)
// and catches a managed exception it cannot handle raises the event with
// RaiseUnhandledException; the engine's handler (subscribed when the script assemblies load)
// logs it and stops the program in order when it happened on the main thread.
#pragma once

#include "Platform/Vantix/VantixDelegate.h"

namespace System
{
struct UnhandledExceptionEventArgs : Object
{
    VANTIX_OBJECT(UnhandledExceptionEventArgs);
    VANTIX_FIELD(Vantix::Ref<Object>, _exception, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, _isTerminating, Vantix::kFieldPrivate) = false;

    Vantix::Ref<Object> get_ExceptionObject() const { return _exception; }
    bool get_IsTerminating() const { return _isTerminating; }
};

using UnhandledExceptionEventHandler = Delegate<void(Vantix::Ref<Object>, Vantix::Ref<UnhandledExceptionEventArgs>)>;

struct AppDomain : Object
{
    VANTIX_OBJECT(AppDomain);
    VANTIX_FIELD(Vantix::DelegateRef<void(Vantix::Ref<Object>, Vantix::Ref<UnhandledExceptionEventArgs>)>, UnhandledException);

    static Vantix::Ref<AppDomain> get_CurrentDomain();
};
} // namespace System

namespace Vantix
{
// Calls the current domain's UnhandledException handlers on the calling thread (attached) with
// the exception object; false when no handler is subscribed. An exception raised by a handler
// is swallowed: the event is the last stop.
bool RaiseUnhandledException(RtObject* exception, bool isTerminating = true);
} // namespace Vantix
