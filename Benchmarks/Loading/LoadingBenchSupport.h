// Class registration for the loading benchmarks, which share one process: done once, as at engine
// start, so that no class's initialisation (engine callbacks among it) runs twice.
#pragma once

#include "Benchmarks/Support/BenchLog.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/ObjectModule.h"

inline void RegisterLoadingBenchClasses()
{
    static const bool registered = [] {
        // Engine lines to the program's log, warnings and errors to the console too.
        SendBenchLogToFile();
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueLoadingClassRegistrations();
        ClassRegistry::RegisterAllQueued();
        GetManagerRegistry().InitializeClassIDs();
        ClassRegistry::CallInitCallbacks();
        return true;
    }();
    (void)registered;
}
