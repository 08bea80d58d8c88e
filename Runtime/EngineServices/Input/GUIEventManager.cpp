/*
 * Holds one process-wide queue of GUI events, built on first request and torn down by a callback
 * registered with the static-object registry. Events join at the back and leave from the front or,
 * by index, from the middle. Indices count from the oldest event, so a removal shifts every later
 * position down by one.
 */
#include "Runtime/EngineServices/Input/GUIEventManager.h"

#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

namespace
{
GUIEventManager* s_Manager = nullptr;

void DestroyGUIEventManager(void*)
{
    // The registry entry outlives the queue, so a pass may find nothing to destroy.
    if (s_Manager == nullptr)
        return;
    // Placement new built the object, so its destructor runs by hand before the memory goes back
    // under the same label.
    s_Manager->~GUIEventManager();
    MemFree(s_Manager, kMemInput);
    s_Manager = nullptr;
}
}

GUIEventManager& GetGUIEventManager()
{
    if (s_Manager == nullptr)
    {
        void* memory = MemAlloc(sizeof(GUIEventManager), 16, kMemInput, 0, __FILE__, __LINE__);
        s_Manager = new (memory) GUIEventManager();
        // Once: the registry keeps the entry across its passes, and a queue made again after a
        // shutdown is destroyed by the same entry.
        static bool s_CleanupRegistered = false;
        if (!s_CleanupRegistered)
            StaticInitRegistry::Register(nullptr, &DestroyGUIEventManager, 0, nullptr);
        s_CleanupRegistered = true;
    }
    return *s_Manager;
}

void GUIEventManager::QueueEvent(const GuiInputEvent& event)
{
    if (event.type == GuiInputEvent::kNew || event.type == GuiInputEvent::kIgnored)
        return;
    m_Events.push_back(event);
}

bool GUIEventManager::PopFront(GuiInputEvent& out)
{
    if (m_Events.empty())
        return false;
    out = m_Events.front();
    m_Events.pop_front();
    return true;
}

GuiInputEvent& GUIEventManager::At(int32_t index)
{
    if (index < 0 || size_t(index) >= m_Events.size())
    {
        // Misuse: hand out a scratch record rather than memory past the queue.
        ErrorStringMsg("GUIEventManager::At: index %d out of range (count %d)", index, Count());
        static GuiInputEvent s_Scratch;
        // Bad calls share this one record; resetting it drops whatever an earlier caller wrote.
        s_Scratch = GuiInputEvent();
        return s_Scratch;
    }
    return m_Events[size_t(index)];
}

void GUIEventManager::EraseAt(int32_t index)
{
    if (index < 0 || size_t(index) >= m_Events.size())
        return;
    // Erasing index 1 of A, B, C leaves C at index 1, so a forward walk must look at the same
    // index again.
    m_Events.erase(m_Events.begin() + index);
}

bool GUIEventManager::FindLastForDisplay(int32_t displayIndex, GuiInputEvent& out) const
{
    for (auto it = m_Events.rbegin(); it != m_Events.rend(); ++it)
        if (it->displayIndex == displayIndex)
        {
            out = *it;
            return true;
        }
    return false;
}
