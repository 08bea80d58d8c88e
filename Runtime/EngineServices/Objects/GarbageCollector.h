// The unused-asset collection: a mark-and-sweep over every live engine object. Scene components and
// objects with the keep-loaded hide flag are the roots; references are followed through each
// class's reference-remapping transfer (game objects and transforms take fast paths), and,
// optionally, through the managed heap so that engine objects held only by scripts stay alive.
// Everything unreached is handed to batch deletion. It is the work of the unload-unused-assets
// operation's main-thread step. Main thread only; nothing may load meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Objects/ObjectDefines.h"

class GenericSlowGarbageCollector;

// Modules that hold objects mark them from here during every collection.
typedef void (*CollectionRootsCallback)(GenericSlowGarbageCollector& collector);
void RegisterCollectionRootsCallback(CollectionRootsCallback callback);
void UnregisterCollectionRootsCallback(CollectionRootsCallback callback);

struct GarbageCollectionResult
{
    int unloaded = 0;
    int loaded = 0;
    double findLiveMs = 0, mappingMs = 0, markMs = 0, deleteMs = 0;
};

class GenericSlowGarbageCollector
{
public:
    // Runs one whole collection; returns when the garbage is handed to batch deletion.
    static GarbageCollectionResult Collect(bool scanManagedHeap);

    // Marks the object with the id as reached; ids that are not candidates are ignored.
    void MarkInstance(InstanceID id);
    // The same for the id a managed wrapper names, when the wrapper is still that object's own: a
    // wrapper outlives its object and keeps its id.
    void MarkWrapped(InstanceID id, const void* wrapper);

private:
    struct Candidate
    {
        Object* object;
        uint32_t flags; // bits 0-28 class id, 29 reached, 30 persistent, 31 keep-loaded
    };
    void Run(bool scanManagedHeap, GarbageCollectionResult& result);
    void MarkIndex(size_t index);
    void Scan(size_t index, bool scanManagedHeap);
    void MarkManagedHeap();

    std::vector<Candidate> m_Candidates;
    std::vector<size_t> m_Roots;
    std::vector<size_t> m_Pending;
    struct IndexMap;
    IndexMap* m_Map = nullptr;
};

// Installs the collection as the unload operation's main-thread work (done by the object services'
// start-up).
void InstallUnusedAssetCollection();
