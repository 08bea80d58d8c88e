// Internal to the runtime (not for engine or managed code): the body of a method call through its
// invoker, shared by Invoke and the exported rt_api_runtime_invoke so that neither adds a layer,
// and the per-thread record of managed calls in progress that stack traces fall back on.
//
// The invoker is the typed thunk the class builder made when the method registered: for the
// engine's per-frame messages it is the whole call, with the method inlined into it.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Vantix
{
// Methods being invoked on this thread, outermost first. Plain data, constant-initialized, so a
// push is a store and an increment with no per-access set-up. Calls nested deeper than the
// capacity are counted but not named.
struct ManagedFrameStack
{
    static constexpr uint32_t kCapacity = 256;
    const RtMethod* frames[kCapacity];
    uint32_t depth;
};
extern thread_local constinit ManagedFrameStack t_ManagedFrames;

inline void PushManagedFrame(const RtMethod* m)
{
    ManagedFrameStack& s = t_ManagedFrames;
    if (s.depth < ManagedFrameStack::kCapacity)
        s.frames[s.depth] = m;
    ++s.depth;
}
inline void PopManagedFrame() { --t_ManagedFrames.depth; }

class ScopedManagedFrame
{
public:
    explicit ScopedManagedFrame(const RtMethod* m) { PushManagedFrame(m); }
    ~ScopedManagedFrame() { PopManagedFrame(); }
    ScopedManagedFrame(const ScopedManagedFrame&) = delete;
    ScopedManagedFrame& operator=(const ScopedManagedFrame&) = delete;
};

// Cold paths of InvokeInline, out of line.
[[noreturn]] void ThrowNoInvoker(const RtMethod* method);
[[noreturn]] void ThrowFromNativeException(const std::exception& e);
[[noreturn]] void ThrowOutOfMemory();
// Inside a catch: a managed exception travels on, a native one is raised as its managed form
// (out of memory, or an engine exception with its text); anything else travels on unchanged.
[[noreturn]] void RethrowAsManaged();

// Invoke's contract: a managed exception comes back in *exc (result null), or travels on when exc
// is null; a native exception from the method becomes a managed one.
inline RtObject* InvokeInline(const RtMethod* method, void* self, void** args, RtObject** exc)
{
    if (exc)
        *exc = nullptr;
    if (method == nullptr)
        return nullptr;
    try
    {
        if (method->invoker == nullptr)
            ThrowNoInvoker(method);
        ScopedManagedFrame frame(method);
        try
        {
            return method->invoker(method, self, args);
        }
        catch (...)
        {
            RethrowAsManaged();
        }
    }
    catch (const ManagedException& e)
    {
        if (exc == nullptr)
            throw;
        *exc = reinterpret_cast<RtObject*>(e.Object());
        return nullptr;
    }
}
} // namespace Vantix
