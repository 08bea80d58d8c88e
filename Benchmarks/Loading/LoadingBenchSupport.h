// Class registration for the loading benchmarks, which share one process: done once, as at engine
// start, so that no class's initialisation (engine callbacks among it) runs twice.
#pragma once

#include <cstdarg>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"

inline void RegisterLoadingBenchClasses()
{
    static const bool registered = [] {
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueLoadingClassRegistrations();
        ClassRegistry::RegisterAllQueued();
        GetManagerRegistry().InitializeClassIDs();
        ClassRegistry::CallInitCallbacks();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        return true;
    }();
    (void)registered;
}
