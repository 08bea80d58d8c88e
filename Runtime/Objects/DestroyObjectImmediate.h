// The engine's immediate destruction of one object: a component leaves its game object (its
// disable and destroy callbacks run first), a game object takes its whole transform hierarchy
// along. Refusals are reported and leave the object as it was. Main thread only.
//
// Batch deletion: destroyed hierarchies and collected assets leave the object registry on the main
// thread (under the registry lock) and are handed, in batches of at most 256, to the worker thread
// "BatchDeleteObjects", which runs their destructors and frees their memory off the main thread's
// frame. Records in the 1 MiB ring buffer are a 32-bit count, then (at the next 8-byte boundary)
// that many object pointers; a count of 0 ends the worker. Without a running worker (tools and
// tests that never start one) a committed batch is deleted at once on the calling thread.
#pragma once

#include <cstdint>
#include <string>

#include "Runtime/Objects/ObjectDefines.h"

namespace Zavel
{
class GameObject;
class Component;
}

void DestroyObjectImmediate(Object* object, bool skipDependencyCheck = false);
void DestroyGameObjectHierarchy(Zavel::GameObject& gameObject);

// The removal rule of the player's component rules (whether other components depend on this one).
// Installed by the player at start-up; without one every removal is allowed.
typedef bool (*ComponentRemovalCheck)(Zavel::Component& component, std::string* error);
void SetComponentRemovalCheck(ComponentRemovalCheck check);

struct BatchDelete
{
    static constexpr int kMaxObjects = 256;
    int capacity = 0;
    int count = 0;
    Object** objects = nullptr; // inside the ring buffer, or the local fallback
};

void CreateBatchDelete(BatchDelete& batch, int objectsWanted);
void QueueObjectForBatchDelete(Object* object, BatchDelete& batch);
void CommitBatchDelete(BatchDelete& batch);
void BatchDeleteObjectsByInstanceID(const InstanceID* ids, int count);

// Started by the engine initialisation without graphics, stopped by its shutdown.
void InitializeBatchDelete();
void CleanupBatchDelete();
bool IsBatchDeleteRunning();
// Waits until the worker has deleted everything committed so far (tests and shutdown checks).
void WaitForBatchDeleteIdle();

// Test hook: sees each committed batch (objects still allocated, already out of the registry).
typedef void (*BatchCommitObserver)(Object* const* objects, int count);
void SetBatchCommitObserver(BatchCommitObserver observer);
