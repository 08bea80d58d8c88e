// Calls for code that makes the same call many times a frame (the engine's per-frame messages):
// the method's typed invoker, resolved once and called without the runtime's invoke around it.
// Kept out of VantixApi.h, which most of the engine includes.
#pragma once

#include "Platform/Vantix/VantixApi.h"

extern "C" {

// The typed invoker of a method without parameters, to be called as invoker(method, self, nullptr)
// with self not null; null for any other method. Unlike rt_api_runtime_invoke the call records
// no frame for symbol-less stack traces and leaves exceptions to the caller: catch everything and
// hand it to rt_exception_from_current.
RtInvoker rt_method_get_direct_invoker(RtMethod* method);

// Inside a catch handler: the managed exception in flight, or a native one converted as
// rt_api_runtime_invoke converts it (out of memory, other standard exceptions). Anything else is
// rethrown.
RtObject* rt_exception_from_current(void);
}
