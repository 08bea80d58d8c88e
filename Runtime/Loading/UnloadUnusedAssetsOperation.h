// Preload operation that frees assets nothing references any more, ordered with the loads
// around it: the loading thread closes serialized files that hold no loaded object, then waits
// while the main thread runs the unused-asset collection.
#pragma once

#include "Runtime/Loading/PreloadManager.h"

// The unused-asset collection of the player loop: finds the live objects, marks the referenced
// ones, deletes the rest; the counts unloaded and still loaded. Null: nothing is collected.
typedef void (*CollectUnusedAssetsFunction)(bool flag, int& unloaded, int& loaded);
void SetCollectUnusedAssetsFunction(CollectUnusedAssetsFunction fn);

class UnloadUnusedAssetsOperation : public PreloadManagerOperation
{
public:
    explicit UnloadUnusedAssetsOperation(bool flag) : m_Flag(flag) {}
    void Perform() override;
    void IntegrateMainThread() override;
    bool ContinuesBeforeIntegration() override { return false; }
    bool GetFlag() const { return m_Flag; }

protected:
    ~UnloadUnusedAssetsOperation() override = default;

private:
    bool m_Flag;
};

// Creates and queues the operation; the caller owns the returned reference.
UnloadUnusedAssetsOperation* QueueUnloadUnusedAssets(bool flag);
