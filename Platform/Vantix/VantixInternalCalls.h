// Internal calls: the runtime's name-to-function table and cached call sites.
//
// Natives register under "Namespace.Class::Method" (no parameter list); managed code asks by the
// name with its parameter list ("ZavelEngine.Component::get_gameObject()"), and the lookup falls
// back to the name cut at the first "(". A later registration of a name wins.
#pragma once

#include <atomic>

namespace Vantix
{
void AddInternalCall(const char* name, const void* fn);
// The function for a managed name, or null.
const void* LookupInternalCall(const char* name);
size_t InternalCallCount();
// Test hook: empties the table and clears every cached call site.
void ResetInternalCalls();

// A call site that resolves its function on first use and keeps it. A missing function raises
// System.MissingMethodException. Declare one per call site (a function-level static):
//   static Vantix::ICall<int32_t (*)(void*)> s_GetCount("ZavelEngine.Scene::GetRootCountInternal()");
//   return s_GetCount(handle);
class ICallSlot
{
public:
    explicit ICallSlot(const char* name);
    const void* Resolve();
    void Clear() { m_Fn.store(nullptr, std::memory_order_relaxed); }
    const char* Name() const { return m_Name; }
    ICallSlot* m_NextSlot;

protected:
    const char* m_Name;
    std::atomic<const void*> m_Fn;
};

template<class Fn>
class ICall;
template<class R, class... A>
class ICall<R (*)(A...)> : public ICallSlot
{
public:
    explicit ICall(const char* name) : ICallSlot(name) {}
    R operator()(A... args)
    {
        const void* f = m_Fn.load(std::memory_order_relaxed);
        if (__builtin_expect(f == nullptr, 0))
            f = Resolve();
        return reinterpret_cast<R (*)(A...)>(const_cast<void*>(f))(args...);
    }
};
} // namespace Vantix

// The usual form inside a managed method body:  return VANTIX_ICALL(int32_t (*)(void*), "N.C::M()")(h);
#define VANTIX_ICALL(FnType, name) ([]() -> ::Vantix::ICall<FnType>& { static ::Vantix::ICall<FnType> s(name); return s; }())
