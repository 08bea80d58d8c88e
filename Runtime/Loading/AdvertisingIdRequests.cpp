#include "Runtime/Loading/AdvertisingIdRequests.h"

#include <new>

#include "Platform/Services/AdvertisingIdentifier.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"

struct AdvertisingIdRequestManager::PendingList
{
    dynamic_array<uint32_t> handles{kMemManager};
};

bool RefreshAdvertisingIdentifierFromPlatform(std::string& identifier, bool& trackingEnabled)
{
    identifier = GetAdvertisingIdentifier();
    trackingEnabled = IsAdvertisingTrackingEnabled();
    return true;
}

AdvertisingIdRequestManager::AdvertisingIdRequestManager()
{
    m_Pending = new (MemAlloc(sizeof(PendingList), 16, kMemManager, 0, __FILE__, __LINE__)) PendingList();
}

AdvertisingIdRequestManager::~AdvertisingIdRequestManager()
{
    // Requests are answered inside the call, so nothing is pending here unless a delegate's
    // call re-entered; free what is left.
    if (m_Scripting != nullptr)
        for (uint32_t handle : m_Pending->handles)
            m_Scripting->FreeGCHandle(handle);
    m_Pending->~PendingList();
    MemFree(m_Pending, kMemManager);
}

size_t AdvertisingIdRequestManager::GetPendingCount() const { return m_Pending->handles.size(); }

bool AdvertisingIdRequestManager::RequestAdvertisingIdentifierAsync(ScriptingObject* delegate)
{
    if (m_Scripting == nullptr)
    {
        ErrorString("RequestAdvertisingIdentifierAsync: the scripting runtime is not available");
        return false;
    }
    m_Pending->handles.push_back(m_Scripting->NewGCHandle(delegate));

    std::string identifier;
    bool tracking = false;
    if (m_Refresh != nullptr && m_Refresh(identifier, tracking))
    {
        m_AdvertisingIdentifier = identifier;
        m_TrackingEnabled = tracking;
    }

    // Take the list first: a delegate that requests again gets its own answer in its own call
    // and does not see (or answer twice) the ones being answered here.
    dynamic_array<uint32_t> answering(kMemManager);
    answering.assign(m_Pending->handles.begin(), m_Pending->handles.end());
    m_Pending->handles.clear();
    for (uint32_t handle : answering)
    {
        if (ScriptingObject* target = m_Scripting->GetGCHandleTarget(handle))
            m_Scripting->InvokeDelegate(target, m_AdvertisingIdentifier, m_TrackingEnabled, m_ErrorMessage);
        m_Scripting->FreeGCHandle(handle);
    }
    return true;
}

// [SECTION] Process-wide manager
namespace
{
AdvertisingIdRequestManager* s_Manager = nullptr;

void InitAdvertisingIdRequestManager(void*) { GetAdvertisingIdRequestManager(); }
void CleanupAdvertisingIdRequestManager(void*) { DestroyAdvertisingIdRequestManager(); }
StaticInitRegistrar s_Registrar(&InitAdvertisingIdRequestManager, &CleanupAdvertisingIdRequestManager, 0, nullptr);
}

AdvertisingIdRequestManager& GetAdvertisingIdRequestManager()
{
    if (s_Manager == nullptr)
        s_Manager = new (MemAlloc(sizeof(AdvertisingIdRequestManager), 16, kMemManager, 0, __FILE__, __LINE__)) AdvertisingIdRequestManager();
    return *s_Manager;
}

void DestroyAdvertisingIdRequestManager()
{
    AdvertisingIdRequestManager* manager = s_Manager;
    s_Manager = nullptr;
    if (manager == nullptr)
        return;
    manager->~AdvertisingIdRequestManager();
    MemFree(manager, kMemManager);
}
