// A first-in first-out queue that any thread may use: every operation holds the queue object's
// own monitor for its whole duration, so producers and a consumer never see it half changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixGeneric.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
Vantix::RtClass* LockedQueueDefinition();

template<class T>
struct LockedQueue : System::Object
{
    using VantixSelf = LockedQueue;
    using VantixParent = System::Object;

    Vantix::Ref<Vantix::Queue<T>> m_Items; // made by the constructor, never replaced

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<LockedQueue>(slot, LockedQueueDefinition(), {Vantix::ClassOf<T>()},
                                                            Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<LockedQueue>& b)
    {
        b.template Field<Vantix::Ref<Vantix::Queue<T>>>("m_Items", offsetof(LockedQueue, m_Items), Vantix::kFieldPrivate);
    }

    LockedQueue() : m_Items(Vantix::New<Vantix::Queue<T>>()) {}

    void Enqueue(const T& item)
    {
        Vantix::MonitorLock held(Vantix::Ref<LockedQueue>(this));
        m_Items->Enqueue(item);
    }
    // False, with `item` set to T's default (zero, or null), when the queue is empty.
    bool TryDequeue(T& item)
    {
        Vantix::MonitorLock held(Vantix::Ref<LockedQueue>(this));
        if (m_Items->Count() == 0)
        {
            item = T();
            return false;
        }
        item = m_Items->Dequeue();
        return true;
    }
    int32_t Count()
    {
        Vantix::MonitorLock held(Vantix::Ref<LockedQueue>(this));
        return m_Items->Count();
    }
    void Clear()
    {
        Vantix::MonitorLock held(Vantix::Ref<LockedQueue>(this));
        m_Items->Clear();
    }
};
} // namespace Game
