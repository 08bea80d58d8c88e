/*
 * Splits unused-asset cleanup into two steps: Perform asks the installed backend to close
 * serialized files and logs the counts, then IntegrateMainThread runs the collector held in a
 * file-wide pointer, shared by all these operations, and sets progress to 1.
 */
#include "Runtime/Loading/UnloadUnusedAssetsOperation.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/ObjectLoadBackend.h"

namespace
{
CollectUnusedAssetsFunction s_Collect = nullptr;
}

void SetCollectUnusedAssetsFunction(CollectUnusedAssetsFunction fn) { s_Collect = fn; }

void UnloadUnusedAssetsOperation::Perform()
{
    // Both counts start at zero, so with no backend installed the line below still prints, with 0
    // and 0.
    int closed = 0, stillOpen = 0;
    if (ObjectLoadBackend* backend = GetObjectLoadBackend())
        backend->UnloadUnusedSerializedFiles(closed, stillOpen);
    PrintfConsole("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", closed, stillOpen);
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    int unloaded = 0, loaded = 0;
    // The collection prints its own count and timing lines; without one nothing was unloaded.
    if (s_Collect)
        s_Collect(m_Flag, unloaded, loaded);
    else
        PrintfConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", unloaded, loaded);
    SetProgress(1.0f);
}

UnloadUnusedAssetsOperation* QueueUnloadUnusedAssets(bool flag)
{
    UnloadUnusedAssetsOperation* op = new UnloadUnusedAssetsOperation(flag);
    GetPreloadManager()->AddToQueue(op);
    return op;
}
