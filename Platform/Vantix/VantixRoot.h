// Managed references held from native memory.
//
// The collector scans managed objects, the stacks and registers of attached threads, static and
// global variables, and memory from the allocator below. It does NOT scan:
//   - plain `new`/`malloc` memory, std containers with the default allocator, engine MemAlloc blocks;
//   - `thread_local` variables (their blocks are not registered with the collector).
// A reference kept only there is invisible: its object can be collected while still in use. Native
// code keeps managed references in one of two ways:
//   - Root<T>: owns a strong GC handle. Movable, never copied by accident (Clone() copies on
//     purpose). Right for a few long-lived references (a native object's managed peer).
//   - RootedVector<T> / RootedAllocator<T>: standard containers whose storage the collector scans
//     (rooted collector memory: uncollectable, scanned). Right for many references.
// Inside managed classes use fields (VANTIX_FIELD), never these.
#pragma once

#include <cstddef>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Vantix/VantixRuntime.h"

namespace Vantix
{
template<class T>
class Root
{
public:
    Root() = default;
    Root(std::nullptr_t) {}
    explicit Root(Ref<T> target) { Set(target); }
    Root(Root&& o) noexcept : m_Handle(std::exchange(o.m_Handle, 0u)) {}
    Root& operator=(Root&& o) noexcept
    {
        if (this != &o)
        {
            Reset();
            m_Handle = std::exchange(o.m_Handle, 0u);
        }
        return *this;
    }
    Root(const Root&) = delete;            // two owners of one handle would free it twice
    Root& operator=(const Root&) = delete; // use Clone() for a second root of the same object
    ~Root() { Reset(); }

    Root Clone() const { return Root(Get()); }
    Ref<T> Get() const { return Ref<T>(m_Handle ? reinterpret_cast<T*>(GetGCHandleTarget(m_Handle)) : nullptr); }
    void Set(Ref<T> target)
    {
        uint32_t fresh = target.Get() ? NewGCHandle(reinterpret_cast<RtObject*>(target.Get())) : 0u;
        Reset();
        m_Handle = fresh;
    }
    Root& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }
    Root& operator=(Ref<T> target)
    {
        Set(target);
        return *this;
    }
    void Reset()
    {
        if (m_Handle != 0)
            FreeGCHandle(std::exchange(m_Handle, 0u));
    }
    T* operator->() const { return Get().operator->(); } // null raises NullReferenceException
    bool IsNull() const { return Get().IsNull(); }
    explicit operator bool() const { return !IsNull(); }
    uint32_t Handle() const { return m_Handle; }

private:
    uint32_t m_Handle = 0;
};

// Storage the collector scans (and never frees on its own): references in it keep their objects.
template<class T>
struct RootedAllocator
{
    using value_type = T;
    RootedAllocator() noexcept = default;
    template<class U>
    RootedAllocator(const RootedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* p = AllocCollectorMemory(n * sizeof(T), CollectorMemory::Rooted);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { FreeCollectorMemory(p); }
    template<class U>
    bool operator==(const RootedAllocator<U>&) const noexcept
    {
        return true;
    }
};
template<class T>
using RootedVector = std::vector<T, RootedAllocator<T>>;
template<class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using RootedUnorderedMap = std::unordered_map<K, V, Hash, Eq, RootedAllocator<std::pair<const K, V>>>;
template<class K, class V, class Less = std::less<K>>
using RootedMap = std::map<K, V, Less, RootedAllocator<std::pair<const K, V>>>;
} // namespace Vantix
