/*
 * Sends each navigation allocation to its installed hook, or to the memory manager when that hook
 * is null. Hooks are tested one by one, so an allocating hook needs its matching free hook, or its
 * blocks would reach MemFree.
 */
#include "Runtime/Navigation/NavMeshAlloc.h"
#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
NavAllocHooks g_Hooks = {};
}

void SetNavAllocHooks(const NavAllocHooks* hooks)
{
    g_Hooks = hooks ? *hooks : NavAllocHooks{};
}

void* NavAlloc(size_t size)
{
    if (g_Hooks.alloc)
        return g_Hooks.alloc(size);
    // Gives null when memory runs out, so callers must test the result.
    return MemAlloc(size, 16, kMemAI, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void* NavRealloc(void* ptr, size_t size)
{
    if (g_Hooks.realloc)
        return g_Hooks.realloc(ptr, size);
    return MemRealloc(ptr, size, 16, kMemAI, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void NavFree(void* ptr)
{
    // Null is dropped here, so a free hook never receives it.
    if (ptr == nullptr)
        return;
    if (g_Hooks.free)
        g_Hooks.free(ptr);
    else
        MemFree(ptr, kMemAI);
}

void* NavTempAlloc(size_t size)
{
    if (g_Hooks.tempAlloc)
        return g_Hooks.tempAlloc(size);
    return MemAlloc(size, 16, kMemTempAlloc, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
}

void NavTempFree(void* ptr)
{
    if (ptr == nullptr)
        return;
    if (g_Hooks.tempFree)
        g_Hooks.tempFree(ptr);
    else
        MemFree(ptr, kMemTempAlloc);
}
