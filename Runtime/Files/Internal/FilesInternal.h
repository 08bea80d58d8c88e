// Labelled object allocation and the monotonic clock of the file systems. Private to the Files
// module.
#pragma once

#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Utilities/WeakPtr.h"

#include <new>
#include <utility>

template<typename T, typename... A>
T* FilesNew(MemLabelId label, A&&... args)
{
    void* p = MemAlloc(sizeof(T), alignof(T) > 16 ? alignof(T) : 16, label, 0, __FILE__, __LINE__);
    return ::new (p) T(std::forward<A>(args)...);
}

template<typename T>
void FilesDelete(MemLabelId label, T* p)
{
    if (p == nullptr)
        return;
    p->~T();
    MemFree(p, label);
}

// Seconds on the monotonic clock since the first call; the core has no such clock yet.
double FilesTimeSinceStartup();
