// The game's one-instance managers. A manager class names itself as the type argument: each T
// has one static instance slot and one lock of its own.
//
// - Singleton<T>: a plain managed object. T's constructor calls Singleton<T>::Construct(this)
//   first; the game creates it with Singleton<T>::Create(...), which also takes a half-built
//   object out of the slot again when T's constructor throws after registering.
// - ComponentSingleton<T>: a script component that registers itself in its constructor; a
//   registered component whose engine object is gone no longer blocks a new one.
// - LazyComponentSingleton<T>: a script component found by searching the loaded scenes on first
//   access, and again once the one kept is destroyed.
//
// Instances are read and written on the main thread; the lock guards registration and the lazy
// search only. ResetAllSingletons() empties every slot (test hook).
#pragma once

#include <mutex>
#include <utility>

#include "Managed/ZavelEngine/Core/Object.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::Ref;

namespace SingletonDetail
{
// The message shared by both registering constructors.
[[noreturn]] void ThrowAlreadyRegistered(Vantix::RtClass* klass);
// Remembers a slot's clear function so that ResetAllSingletons reaches it.
void TrackSlot(void (*clear)());
[[noreturn]] void ThrowNoneLoaded(Vantix::RtClass* klass);
void ReportSeveralLoaded(Vantix::RtClass* klass, int32_t count);

// Reads and writes of a lazily found instance with full fences, for the double-checked search.
template<class T>
Ref<T> LoadFenced(Ref<T>& slot)
{
    return Ref<T>(__atomic_load_n(reinterpret_cast<T**>(&slot), __ATOMIC_SEQ_CST));
}
template<class T>
void StoreFenced(Ref<T>& slot, const Ref<T>& value)
{
    __atomic_store_n(reinterpret_cast<T**>(&slot), value.Get(), __ATOMIC_SEQ_CST);
}

template<class T>
struct Slot
{
    static Ref<T>& Instance()
    {
        // Static storage: the collector scans it, so the registered object stays alive.
        static Ref<T> s_Instance;
        static const bool s_Tracked = (TrackSlot([] { Slot<T>::Instance() = nullptr; }), true);
        (void)s_Tracked;
        return s_Instance;
    }
    static std::mutex& Lock()
    {
        static std::mutex s_Lock;
        return s_Lock;
    }
};
} // namespace SingletonDetail

// Empties every instance slot that has been used (tests start from a clean process state).
void ResetAllSingletons();

template<class T>
struct Singleton
{
    // Runs first in T's constructor: registers `self`, or raises InvalidOperationException when
    // an instance is registered already (the first one stays).
    static void Construct(T* self)
    {
        std::lock_guard<std::mutex> held(SingletonDetail::Slot<T>::Lock());
        Ref<T>& slot = SingletonDetail::Slot<T>::Instance();
        if (slot.Get() != nullptr)
            SingletonDetail::ThrowAlreadyRegistered(Vantix::ClassOf<T>());
        slot = Ref<T>(self);
    }
    static Ref<T> GetInstance() { return SingletonDetail::Slot<T>::Instance(); }
    static bool HasInstance() { return SingletonDetail::Slot<T>::Instance().Get() != nullptr; }
    static void ClearInstance() { SingletonDetail::Slot<T>::Instance() = nullptr; }

    // A new T. When its constructor throws after registering, the half-built object is taken
    // out of the slot again, so the next construction can succeed.
    template<class... A>
    static Ref<T> Create(A&&... args)
    {
        const Ref<T> before = GetInstance();
        try
        {
            return Vantix::New<T>(std::forward<A>(args)...);
        }
        catch (...)
        {
            std::lock_guard<std::mutex> held(SingletonDetail::Slot<T>::Lock());
            Ref<T>& slot = SingletonDetail::Slot<T>::Instance();
            if (slot.Get() != before.Get())
                slot = before;
            throw;
        }
    }
};

template<class T>
struct ComponentSingleton
{
    static void Construct(T* self)
    {
        std::lock_guard<std::mutex> held(SingletonDetail::Slot<T>::Lock());
        Ref<T>& slot = SingletonDetail::Slot<T>::Instance();
        if (ZavelEngine::Object::OperatorBool(slot))
            SingletonDetail::ThrowAlreadyRegistered(Vantix::ClassOf<T>());
        slot = Ref<T>(self);
    }
    static Ref<T> GetInstanceOrNull() { return SingletonDetail::Slot<T>::Instance(); }
    static bool HasInstance() { return ZavelEngine::Object::OperatorBool(SingletonDetail::Slot<T>::Instance()); }
    static void ClearInstance() { SingletonDetail::Slot<T>::Instance() = nullptr; }
};

template<class T>
struct LazyComponentSingleton
{
    static Ref<T> GetInstance()
    {
        Ref<T>& slot = SingletonDetail::Slot<T>::Instance();
        if (Ref<T> seen = SingletonDetail::LoadFenced(slot); ZavelEngine::Object::OperatorBool(seen))
            return seen;
        std::lock_guard<std::mutex> held(SingletonDetail::Slot<T>::Lock());
        if (!ZavelEngine::Object::OperatorBool(SingletonDetail::LoadFenced(slot)))
        {
            Vantix::ArrayRef<Ref<T>> found = ZavelEngine::Object::FindObjectsOfType<T>();
            const int32_t count = found.Get() != nullptr ? found->Length() : 0;
            if (count == 0)
                SingletonDetail::ThrowNoneLoaded(Vantix::ClassOf<T>());
            if (count > 1)
                SingletonDetail::ReportSeveralLoaded(Vantix::ClassOf<T>(), count);
            SingletonDetail::StoreFenced(slot, (*found)[0]);
        }
        return SingletonDetail::LoadFenced(slot);
    }
    static void ClearInstance() { SingletonDetail::Slot<T>::Instance() = nullptr; }
};
} // namespace Game
