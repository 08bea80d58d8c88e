#include "Runtime/Core/Callbacks/CallbackArray.h"

#include <cstring>
#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Mutex.h"

bool CallbackArray::Register(AnyFunction function)
{
    if (m_Count >= kMaxCallback)
    {
        ReportLogMessage("Callback registration failed. Increase kMaxCallback.", 0, "", 25, 17, 0);
        return false;
    }
    m_Callbacks[m_Count++] = function;
    return true;
}

bool CallbackArray::Unregister(AnyFunction function)
{
    for (uint32_t i = 0; i < m_Count; ++i)
    {
        if (m_Callbacks[i] != function)
            continue;
        for (uint32_t j = i + 1; j < m_Count; ++j)
            m_Callbacks[j - 1] = m_Callbacks[j];
        m_Callbacks[--m_Count] = nullptr;
        return true;
    }
    return false;
}

bool CallbackArray::Contains(AnyFunction function) const
{
    for (uint32_t i = 0; i < m_Count; ++i)
        if (m_Callbacks[i] == function)
            return true;
    return false;
}

void CallbackArray::Clear()
{
    memset(m_Callbacks, 0, sizeof(m_Callbacks));
    m_Count = 0;
}

void* CallbackArray::InvokeChained(void* first) const
{
    void* value = first;
    for (uint32_t i = 0; i < m_Count; ++i)
        value = reinterpret_cast<ChainedFunction>(m_Callbacks[i])(value);
    return value;
}

// Zero-initialised static storage: ready before any static constructor registers.
static EngineCallbacks s_EngineCallbacks;

EngineCallbacks& GetEngineCallbacks() { return s_EngineCallbacks; }

namespace
{
GlobalCallbacks::ReadyStep s_ModuleRegistration = nullptr;
GlobalCallbacks::ReadyStep s_StaticInitializations = nullptr;

// Created on first use, zero-filled, under the Manager label; lives until process exit.
GlobalCallbacks* CreateGlobalCallbacks()
{
    void* p = MemAlloc(sizeof(GlobalCallbacks), 16, kMemManager, 0, "", __LINE__);
    memset(p, 0, sizeof(GlobalCallbacks));
    return static_cast<GlobalCallbacks*>(p);
}
}

GlobalCallbacks& GlobalCallbacks::Get()
{
    static GlobalCallbacks* s_Block = CreateGlobalCallbacks();
    return *s_Block;
}

void GlobalCallbacks::SetReadySteps(ReadyStep moduleRegistration, ReadyStep staticInitializations)
{
    s_ModuleRegistration = moduleRegistration;
    s_StaticInitializations = staticInitializations;
}

void GlobalCallbacks::EnsureReady()
{
    if (m_Ready)
        return;
    // Set first so that a step raising A or C again does not recurse.
    m_Ready = true;
    if (s_ModuleRegistration)
        s_ModuleRegistration();
    if (s_StaticInitializations)
        s_StaticInitializations();
    beforeReady.InvokeChained(this);
}

void GlobalCallbacks::RaiseInitialize()
{
    EnsureReady();
    initialize.Invoke();
}

void GlobalCallbacks::RaiseCleanup()
{
    EnsureReady();
    cleanup.Invoke();
}

void GlobalCallbacks::ResetForTests()
{
    GlobalCallbacks& g = Get();
    g.initialize.Clear();
    g.second.Clear();
    g.cleanup.Clear();
    g.beforeReady.Clear();
    g.m_Ready = false;
    s_ModuleRegistration = nullptr;
    s_StaticInitializations = nullptr;
}
