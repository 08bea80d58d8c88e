// What the load operations need of the persistent manager (and of the graphics layer's
// asynchronous uploads). The persistent manager fills it through an adapter; until one is
// installed no object is read and the operations complete empty.
//
// Threads: the Read*, List*, Move*, Close* and Unload* calls run on the loading thread; the
// IntegrationTarget calls on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Loading/IntegrationQueue.h"

class Object;
class PostLoadQueue;

// Progress of one background read: set to counted * weight / total before each object (1 when
// total is 0), and the per-object callback after each object read.
struct ObjectReadProgress
{
    void (*setProgress)(void* target, float value) = nullptr;
    void* target = nullptr;
    float weight = 0.9f;
    float total = 0.0f;
    float counted = 0.0f;
    void (*onObjectRead)(Object* object, void* userData) = nullptr;
    void* userData = nullptr;

    void BeforeObject()
    {
        if (setProgress)
            setProgress(target, total > 0.0f ? counted * weight / total : 1.0f);
        counted += 1.0f;
    }
    void AfterObject(Object* object)
    {
        if (onObjectRead && object)
            onObjectRead(object, userData);
    }
};

class ObjectLoadBackend : public IntegrationTarget
{
public:
    // Reads the objects not yet loaded or read, then what they reference.
    virtual void ReadObjectsInBackground(const InstanceID* ids, size_t count, ObjectReadProgress& progress) = 0;
    // Pushes the id of every object read and not yet integrated onto the queue.
    virtual void QueueAwaitingIntegration(IntegrationQueue& queue) = 0;
    // Instance id of (path, path id), registering the path when new.
    virtual InstanceID GetObjectInstanceID(const std::string& path, int64_t pathID) = 0;
    virtual Object* ReadObject(InstanceID id) = 0;
    // Empty when the file loaded or was never tried.
    virtual std::string GetLoadError(const std::string& path) = 0;
    // The file lock (recursive).
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual void ListObjectsInFile(const std::string& path, dynamic_array<int64_t>& pathIDs, dynamic_array<int32_t>& classIDs) = 0;
    // Reads the listed objects of a file (every object when pathIDs is null; their count joins
    // progress.total). Scene mode gives fresh consecutive ids. idsOut receives the id of each
    // listed object in order (0 for one that could not be read).
    virtual void ReadFileInBackground(const std::string& path, const int64_t* pathIDs, size_t count, bool sceneMode,
                                      dynamic_array<InstanceID>& idsOut, ObjectReadProgress& progress) = 0;
    // Moves read objects out of the awaiting-integration table into a queue of their own.
    virtual void MoveToAwakeQueue(const InstanceID* ids, size_t count, PostLoadQueue& queue) = 0;
    virtual bool IsStreamLoaded(const std::string& path) = 0;
    virtual void CloseSerializedFile(const std::string& path) = 0;
    // Closes every open file that holds no loaded object; the counts closed and still open.
    virtual void UnloadUnusedSerializedFiles(int& closed, int& stillOpen) = 0;
    // Texture uploads in flight: a fence of 0 means none.
    virtual void GetPendingUpload(Object* object, uint64_t& handle, uint64_t& fence)
    {
        (void)object;
        handle = 0;
        fence = 0;
    }
    bool IsUploadComplete(uint64_t, uint64_t) override { return true; }
};

// Main thread, while no load operation runs. Null uninstalls.
void SetObjectLoadBackend(ObjectLoadBackend* backend);
ObjectLoadBackend* GetObjectLoadBackend();
