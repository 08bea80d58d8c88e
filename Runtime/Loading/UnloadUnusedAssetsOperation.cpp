#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"

#include <chrono>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/ObjectLoadBackend.h"

namespace
{
CollectUnusedAssetsFunction s_Collect = nullptr;
}

void SetCollectUnusedAssetsFunction(CollectUnusedAssetsFunction fn) { s_Collect = fn; }

void UnloadUnusedAssetsOperation::Perform()
{
    int closed = 0, stillOpen = 0;
    if (ObjectLoadBackend* backend = GetObjectLoadBackend())
        backend->UnloadUnusedSerializedFiles(closed, stillOpen);
    PrintfConsole("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", closed, stillOpen);
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    const auto start = std::chrono::steady_clock::now();
    int unloaded = 0, loaded = 0;
    if (s_Collect)
        s_Collect(m_Flag, unloaded, loaded);
    PrintfConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", unloaded, loaded);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    PrintfConsole("Total: %f ms\n", ms);
    SetProgress(1.0f);
}

UnloadUnusedAssetsOperation* QueueUnloadUnusedAssets(bool flag)
{
    UnloadUnusedAssetsOperation* op = new UnloadUnusedAssetsOperation(flag);
    GetPreloadManager()->AddToQueue(op);
    return op;
}
