/*
 * Adapts the persistent manager to the interface the load operations call. The one s_Bridge object
 * serves both as load backend and as the source for the scene manager's registered-path hook, and
 * install and uninstall keep the two in step. Most calls pass straight through; the bulk reads run
 * through ProgressForward, which turns the manager's counting into the operation's callbacks and
 * gathers the ids of the objects read. The upload query lives outside the bridge, so it stays set
 * when the bridge is replaced.
 */
#include "Runtime/Loading/SceneLoadingBridge.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Loading/ObjectLoadBackend.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Serialization/PersistentManager.h"

namespace
{
// Read on the loading thread, set on the main thread.
std::atomic<decltype(SceneLoadingUploadQuery::getPendingUpload)> s_GetPendingUpload{nullptr};
std::atomic<decltype(SceneLoadingUploadQuery::isUploadComplete)> s_IsUploadComplete{nullptr};

// Forwards the manager's progress record to the operation's: the manager counts into a float,
// the operation wants a call, and the per-object callback is the operation's own.
struct ProgressForward
{
    // A reference to the caller's record: Finish writes the counts back, so a later read with the
    // same record goes on from there.
    ObjectReadProgress& read;
    dynamic_array<InstanceID>* readIDs;
    float value = 0.0f;
    // The count at the start, kept so that Finish can tell whether this read counted anything.
    float startDone;
    LoadProgress load;

    // The manager's record gets the address of value and of this object, so an instance must stay
    // where it was built and outlive the read.
    ProgressForward(ObjectReadProgress& progress, dynamic_array<InstanceID>* ids) : read(progress), readIDs(ids)
    {
        load.progressOut = &value;
        load.weight = progress.weight;
        load.total = progress.total;
        load.done = progress.counted;
        startDone = progress.counted;
        load.callbacks.push_back(LoadProgress::Callback{&ProgressForward::OnObject, this});
    }
    static void OnObject(Object* object, void* self)
    {
        // A null object still moves the progress and reaches AfterObject; just its id is not
        // noted.
        ProgressForward& f = *static_cast<ProgressForward*>(self);
        if (f.read.setProgress)
            f.read.setProgress(f.read.target, f.value);
        f.read.AfterObject(object);
        if (f.readIDs && object)
            f.readIDs->push_back(object->GetInstanceID());
    }
    void Finish()
    {
        read.counted = load.done;
        read.total = load.total;
        // If nothing was counted, value is still 0 and reporting it would set the visible progress
        // back.
        if (read.setProgress && load.done != startDone)
            read.setProgress(read.target, value);
    }
};

class SceneLoadingBridge : public ObjectLoadBackend
{
public:
    explicit SceneLoadingBridge(PersistentManager& manager) : m(manager) {}
    PersistentManager& Manager() { return m; }

    void ReadObjectsInBackground(const InstanceID* ids, size_t count, ObjectReadProgress& progress) override
    {
        ProgressForward forward(progress, nullptr);
        // The manager counts in int: a longer list goes in pieces.
        for (size_t first = 0; first < count;)
        {
            // One ProgressForward spans all pieces, so the counts run on between them.
            // 3,000,000,000 ids go as 2,147,483,647 and then 852,516,353; a count of 0 makes no
            // call to the manager.
            const size_t n = std::min(count - first, size_t(INT_MAX));
            m.LoadObjectsByInstanceID(ids + first, int(n), forward.load);
            first += n;
        }
        forward.Finish();
    }

    void QueueAwaitingIntegration(IntegrationQueue& queue) override { m.QueuePendingInstanceIDs(queue); }
    InstanceID GetObjectInstanceID(const std::string& path, int64_t pathID) override { return m.GetInstanceIDForPath(path.c_str(), pathID); }
    Object* ReadObject(InstanceID id) override { return m.ReadObject(id); }
    std::string GetLoadError(const std::string& path) override { return m.GetLoadError(path); }
    void Lock() override { m.Lock(); }
    void Unlock() override { m.Unlock(); }

    void ListObjectsInFile(const std::string& path, dynamic_array<int64_t>& pathIDs, dynamic_array<int32_t>& classIDs) override
    {
        m.GetPathIDsAndClassIDsOfFile(path, pathIDs, classIDs);
    }

    void ReadFileInBackground(const std::string& path, const int64_t* pathIDs, size_t count, bool sceneMode, dynamic_array<InstanceID>& idsOut,
                              ObjectReadProgress& progress) override
    {
        // Every object: listed here so that the caller gets the id of each.
        dynamic_array<int64_t> all(kMemTempAlloc);
        // pathIDs points into all from here on, which is why all is declared outside this block.
        // The total grows because the caller could not know the file's count when it set up the
        // progress.
        if (pathIDs == nullptr)
        {
            m.GetPathIDsOfFile(path, all);
            pathIDs = all.data();
            count = all.size();
            progress.total += float(count);
        }
        // This read is refused whole, not split, and idsOut keeps its old size. Callers must
        // therefore check an index against the size before using it.
        if (count > size_t(INT_MAX))
        {
            ErrorString(FormatLogString("'%s': too many objects to read in one load.", path.c_str()).c_str());
            return;
        }
        // Results are appended: slot first + i belongs to pathIDs[i], and entries already in
        // idsOut are not touched.
        const size_t first = idsOut.size();
        idsOut.resize_initialized(first + count, 0);
        if (count == 0)
            return;
        dynamic_array<InstanceID> read(kMemTempAlloc);
        ProgressForward forward(progress, &read);
        const int result = m.LoadFileObjects(path, pathIDs, idsOut.data() + first, int(count), sceneMode ? kLoadFileSequentialRange : 0, forward.load);
        forward.Finish();
        // Ids of objects that were not read (missing, of an unknown class, already loaded) are 0.
        std::sort(read.begin(), read.end());
        // The sort above is what binary_search needs. If the slots hold 100, 102 and 104 and the
        // objects read were 104 and 100, the result is 100, 0, 104. A nonzero result from the
        // manager clears every slot of this call.
        for (size_t i = first; i < idsOut.size(); ++i)
            if (result != 0 || !std::binary_search(read.begin(), read.end(), idsOut[i]))
                idsOut[i] = 0;
    }

    void MoveToAwakeQueue(const InstanceID* ids, size_t count, PostLoadQueue& queue) override
    {
        // Split for the same int limit as the background read.
        for (size_t first = 0; first < count;)
        {
            const size_t n = std::min(count - first, size_t(INT_MAX));
            m.ExtractPendingObjects(ids + first, int(n), queue);
            first += n;
        }
    }

    // The operations keep open only the files of asset-bundle streams.
    bool IsStreamLoaded(const std::string& path) override { return m.IsExternalStream(path); }
    void CloseSerializedFile(const std::string& path) override { m.UnloadStream(path, false); }
    void UnloadUnusedSerializedFiles(int& closed, int& stillOpen) override { m.CloseUnusedStreams(closed, stillOpen); }

    // Textures whose pixels are still uploading are integrated only once the upload finished.
    void GetPendingUpload(Object* object, uint64_t& handle, uint64_t& fence) override
    {
        // Zeroed first, so that a missing query or a null object yields fence 0, which
        // IsUploadComplete takes as nothing to wait for.
        handle = fence = 0;
        // The pointer is loaded once and that copy is both tested and called; a change from the
        // main thread in between cannot turn the call into one through null.
        if (const auto query = s_GetPendingUpload.load(); query && object)
            query(object, handle, fence);
    }
    bool IsUploadComplete(uint64_t handle, uint64_t fence) override
    {
        const auto query = s_IsUploadComplete.load();
        // Fence 0 is answered without asking the query. With no query set, an upload counts as
        // complete, so integration does not wait for an answer nobody gives.
        return fence == 0 || query == nullptr || query(handle, fence);
    }

    bool TryLockIntegration() override { return m.TryLockIntegration(); }
    void TakeObjectAwaitingIntegration(InstanceID id) override { m.TakeObjectAwaitingIntegration(id); }

private:
    PersistentManager& m;
};

// Owned here; null means not installed.
SceneLoadingBridge* s_Bridge = nullptr;

// Without a bridge no path counts as registered, nor does one for which the manager answers -1.
bool IsRegisteredFilePath(const std::string& path) { return s_Bridge != nullptr && s_Bridge->Manager().InsertPathName(path, false) != -1; }
}

void InstallSceneLoadingBridge(PersistentManager& manager)
{
    // An earlier bridge is taken down first, so that neither the backend pointer nor the hook is
    // left with a deleted object.
    UninstallSceneLoadingBridge();
    s_Bridge = new SceneLoadingBridge(manager);
    SetObjectLoadBackend(s_Bridge);
    // The current hooks are copied, one entry is changed and the set is written back; setting a
    // fresh struct would drop the hooks others installed.
    SceneManagerHooks hooks = GetSceneManagerHooks();
    hooks.isRegisteredFilePath = &IsRegisteredFilePath;
    SetSceneManagerHooks(hooks);
}

void UninstallSceneLoadingBridge()
{
    if (s_Bridge == nullptr)
        return;
    // Cleared before the delete below, since load operations reach the bridge through this
    // pointer.
    if (GetObjectLoadBackend() == s_Bridge)
        SetObjectLoadBackend(nullptr);
    SceneManagerHooks hooks = GetSceneManagerHooks();
    if (hooks.isRegisteredFilePath == &IsRegisteredFilePath)
    {
        hooks.isRegisteredFilePath = nullptr;
        SetSceneManagerHooks(hooks);
    }
    delete s_Bridge;
    s_Bridge = nullptr;
}

// Also false when another backend was set after the install: the bridge then still exists but
// receives no backend calls.
bool IsSceneLoadingBridgeInstalled() { return s_Bridge != nullptr && GetObjectLoadBackend() == s_Bridge; }

void SetSceneLoadingUploadQuery(const SceneLoadingUploadQuery& query)
{
    s_GetPendingUpload.store(query.getPendingUpload);
    s_IsUploadComplete.store(query.isUploadComplete);
}

SceneLoadingUploadQuery GetSceneLoadingUploadQuery()
{
    SceneLoadingUploadQuery query;
    query.getPendingUpload = s_GetPendingUpload.load();
    query.isUploadComplete = s_IsUploadComplete.load();
    return query;
}
