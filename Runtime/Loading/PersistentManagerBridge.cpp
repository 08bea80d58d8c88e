/*
 * Connects the loading layer to the persistent manager and the virtual file system through four
 * static adapters: bundle persistence, companion files, serialized file access and whole-file
 * operations. InstallLoadingPersistence sets them as the active implementations and
 * UninstallLoadingPersistence takes them out. The persistence adapter stores no manager pointer
 * but looks the manager up on each call, and answers with a neutral value when there is none. The
 * file adapters fall back to the POSIX implementations while no file system exists.
 */
#include "Runtime/Loading/PersistentManagerBridge.h"

#include <climits>
#include <cstring>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/AssetBundlePersistence.h"
#include "Runtime/Loading/ResourceImage.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/Serialization/SerializedFileAccess.h"

namespace
{
// Holds the manager's file lock for a scope.
struct FileLock
{
    explicit FileLock(PersistentManager& m) : manager(m) { manager.Lock(); }
    ~FileLock() { manager.Unlock(); }
    // Not copyable, since a copy would unlock the manager a second time.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    PersistentManager& manager;
};

// ---------------------------------------------------------------------------------------
// Bundle persistence over the persistent manager
// ---------------------------------------------------------------------------------------
class ManagerPersistence : public AssetBundlePersistence
{
public:
    // Lock and Unlock each look the manager up and do nothing without one, so the manager must
    // exist, or be absent, across the whole pair to keep the lock count balanced.
    void Lock() override
    {
        if (PersistentManager* pm = GetPersistentManagerPtr())
            pm->Lock();
    }
    void Unlock() override
    {
        if (PersistentManager* pm = GetPersistentManagerPtr())
            pm->Unlock();
    }
    bool IsStreamLoaded(const std::string& path) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        return pm != nullptr && pm->IsStreamLoaded(path);
    }
    bool LoadExternalStream(const std::string& path) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        return pm != nullptr && pm->LoadExternalStream(path, path, kExternalStreamOptions, 0, -1);
    }
    void UnloadStream(const std::string& path) override
    {
        if (PersistentManager* pm = GetPersistentManagerPtr())
            pm->UnloadStream(path, true);
    }
    int GetClassIDForPath(const std::string& path, int64_t pathID) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        // Without a manager the answer is -1 here, unlike GetSerializedClassID, which answers 0.
        return pm != nullptr ? pm->GetClassIDForPath(path, pathID) : -1;
    }
    InstanceID GetInstanceIDForPath(const std::string& path, int64_t pathID) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        return pm != nullptr ? pm->GetInstanceIDForPath(path.c_str(), pathID) : 0;
    }
    int GetSerializedClassID(InstanceID id) override
    {
        // The manager answers -1 for an unknown id; this interface answers 0.
        PersistentManager* pm = GetPersistentManagerPtr();
        int classID = pm != nullptr ? pm->GetSerializedClassID(id) : 0;
        return classID < 0 ? 0 : classID;
    }
    bool FindFileAndPathID(InstanceID id, int32_t& fileIndex, int64_t& pathID) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        // Filled locally first, so the caller's fileIndex and pathID are written only on success.
        SerializedFileIndexAndPathID where;
        if (pm == nullptr || !pm->FindFileAndPathID(id, where))
            return false;
        fileIndex = where.fileIndex;
        pathID = where.pathID;
        return true;
    }
    void CollectLiveInstanceIDsOfFile(const std::string& path, std::set<int32_t>& out) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        if (pm == nullptr)
            return;
        // Held across both steps, so the objects made live by the first are counted by the second.
        // Without a manager the set is left as it was.
        FileLock lock(*pm);
        IntegratePendingObjectsOfFile(*pm, path);
        pm->CollectLiveInstanceIDsOfFile(path, out);
    }
    void ForgetFileInstanceIDs(const std::string& path) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        if (pm == nullptr)
            return;
        // Objects still live stay in memory detached from the file: no longer persistent, so
        // nothing unloads them expecting to read them again.
        FileLock lock(*pm);
        IntegratePendingObjectsOfFile(*pm, path);
        std::set<int32_t> live;
        pm->CollectLiveInstanceIDsOfFile(path, live);
        // The order matters. Pending objects have become live above, so they are in this set too,
        // and the file's ids are forgotten only after the loop because the live objects are found
        // through the file's path.
        for (int32_t id : live)
            pm->MakeObjectUnpersistent(id, 0);
        pm->ForgetFileInstanceIDs(path);
    }
    // Returns false, with both outputs untouched, when there is no manager, the stream is not
    // loaded or it has no serialized file. On success the previous contents of types are replaced,
    // one element per type entry of the file.
    bool GetFileTypes(const std::string& path, bool& hasTypeTrees, std::vector<AssetBundleFileType>& types) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        if (pm == nullptr)
            return false;
        FileLock lock(*pm);
        if (!pm->IsStreamLoaded(path))
            return false;
        SerializedFile* file = pm->GetSerializedFile(path);
        if (file == nullptr)
            return false;
        hasTypeTrees = file->HasTypeTrees();
        types.clear();
        types.reserve(file->GetTypes().size());
        for (const auto& entry : file->GetTypes())
        {
            AssetBundleFileType type;
            type.classID = entry.first;
            // The copy below takes its length from the destination, so equal sizes keep it from
            // reading past the source array.
            static_assert(sizeof(type.scriptHash.u.bytes) == sizeof(entry.second.scriptHash), "hash sizes");
            memcpy(type.scriptHash.u.bytes, entry.second.scriptHash, sizeof(type.scriptHash.u.bytes));
            memcpy(type.typeHash.u.bytes, entry.second.typeHash, sizeof(type.typeHash.u.bytes));
            types.push_back(type);
        }
        return true;
    }
    void LoadObjects(const InstanceID* ids, size_t count) override
    {
        PersistentManager* pm = GetPersistentManagerPtr();
        if (pm == nullptr || ids == nullptr)
            return;
        // The manager takes an int count.
        while (count > 0)
        {
            // A count of 3,000,000,000 is loaded as 2,147,483,647 ids and then 852,516,353. Each
            // chunk gets a fresh progress record whose total is that chunk alone. A count of 0
            // loads nothing.
            const int chunk = count > size_t(INT_MAX) ? INT_MAX : int(count);
            LoadProgress progress;
            progress.total = float(chunk);
            pm->LoadObjectsByInstanceID(ids, chunk, progress);
            ids += chunk;
            count -= size_t(chunk);
        }
    }

private:
    enum { kExternalStreamOptions = 256 };

    // Unloading (main thread, file lock held): objects of the file read ahead by a preload but
    // not taken yet become live first, so they are unloaded or detached with the others instead
    // of surfacing later under a forgotten id.
    static void IntegratePendingObjectsOfFile(PersistentManager& pm, const std::string& path)
    {
        // With no file index for the path, no pending object can be matched to it.
        const int32_t fileIndex = pm.InsertPathName(path, false);
        if (fileIndex == -1)
            return;
        dynamic_array<InstanceID> pending(kMemTempAlloc);
        pm.GetPendingInstanceIDs(pending);
        dynamic_array<InstanceID> ofFile(kMemTempAlloc);
        // The pending list spans all files, so each id is resolved to its location and kept only
        // when the file index matches. Ids without a location are skipped.
        for (InstanceID id : pending)
        {
            SerializedFileIndexAndPathID where;
            if (pm.FindFileAndPathID(id, where) && where.fileIndex == fileIndex)
                ofFile.push_back(id);
        }
        // The extraction takes an int count, so a list too long for one is not passed on.
        if (ofFile.empty() || ofFile.size() > size_t(INT_MAX))
            return;
        PostLoadQueue queue(kMemTempAlloc);
        // Moves the objects out of the manager's pending set into a local queue, which then
        // registers them and only afterwards activates them. The queue lives only for this call,
        // so both steps must finish before it goes out of scope.
        pm.ExtractPendingObjects(ofFile.data(), int(ofFile.size()), queue);
        queue.RegisterObjects();
        queue.ActivateInInstanceIDOrder();
    }
};

// ---------------------------------------------------------------------------------------
// Companion files
// ---------------------------------------------------------------------------------------
class ResourceImageReader : public CompanionFileReader
{
public:
    // Returns an image the caller must give back through Free, or null when memory runs out or the
    // file could not be read. A plain delete would not match the labelled allocation made here.
    ResourceImage* ReadWhole(const std::string& path) override
    {
        void* memory = MemAlloc(sizeof(ResourceImage), alignof(ResourceImage), kMemFile, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
        if (memory == nullptr)
        {
            ErrorStringMsg("Could not read resource file '%s': out of memory", path.c_str());
            return nullptr;
        }
        // The image reports why it could not read the file.
        ResourceImage* image = new (memory) ResourceImage(path);
        if (image->IsValid())
            return image;
        // An invalid image has still been constructed, so it needs both its destructor and its
        // memory released.
        Free(image);
        return nullptr;
    }
    void Free(ResourceImage* image) override
    {
        if (image == nullptr)
            return;
        // Undoes the placement new of ReadWhole by hand: destructor first, then the memory under
        // the same label.
        image->~ResourceImage();
        MemFree(image, kMemFile);
    }
};

// ---------------------------------------------------------------------------------------
// File reads through the virtual file system
// ---------------------------------------------------------------------------------------
// Reads up to size bytes at position through an open accessor; short only at the end.
bool ReadThroughAccessor(FileAccessor& file, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    // One ReadAt may deliver less than asked, so the rest is requested again. For 100 bytes at
    // position 1000, a first read of 60 is followed by a request for 40 at 1060, stored 60 bytes
    // into the buffer. If that yields 0, the result is true with bytesRead 60, so callers must
    // compare the count with the size they wanted.
    while (bytesRead < size)
    {
        uint64_t got = 0;
        if (!file.ReadAt(position + bytesRead, size - bytesRead, static_cast<uint8_t*>(buffer) + bytesRead, &got))
            return false;
        if (got == 0)
            break;
        // A count above the request is treated as a failure, which keeps bytesRead from ever
        // exceeding size.
        if (got > size - bytesRead)
            return false;
        bytesRead += got;
    }
    return true;
}

// An open file that uses either the accessor or a POSIX handle. A non-null posix pointer sends
// every later operation down the POSIX route, even if a file system has been created since the
// file was opened.
class FileSystemHandle : public SerializedFileAccess::Handle
{
public:
    FileAccessor accessor;
    SerializedFileAccess::Handle* posix = nullptr;  // opened while no file system existed
};

// Serialized file access that picks its route when a file is opened and keeps it for that handle.
// The path queries have no handle, so they choose again on every call.
class FileSystemFileAccess : public SerializedFileAccess
{
public:
    Handle* Open(const std::string& path) override
    {
        FileSystemHandle* handle = new FileSystemHandle();
        bool opened;
        if (GetFileSystem() == nullptr)
        {
            handle->posix = GetPosixSerializedFileAccess().Open(path);
            opened = handle->posix != nullptr;
        }
        else
            opened = handle->accessor.OpenPath(GetAbsoluteFilePath(path.c_str()).c_str(), kFileModeRead, 0);
        // The accessor lives inside the handle, so the handle is allocated before the outcome is
        // known and must be deleted on failure.
        if (!opened)
        {
            delete handle;
            return nullptr;
        }
        return handle;
    }
    bool GetSize(Handle& file, uint64_t& size) override
    {
        // The downcast is valid only for handles returned by this class's Open, so a handle must
        // be used and closed through the same access object that opened it.
        FileSystemHandle& h = static_cast<FileSystemHandle&>(file);
        if (h.posix != nullptr)
            return GetPosixSerializedFileAccess().GetSize(*h.posix, size);
        size = h.accessor.Size();
        return true;
    }
    bool ReadAt(Handle& file, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        FileSystemHandle& h = static_cast<FileSystemHandle&>(file);
        if (h.posix != nullptr)
            return GetPosixSerializedFileAccess().ReadAt(*h.posix, position, size, buffer, bytesRead);
        return ReadThroughAccessor(h.accessor, position, size, buffer, bytesRead);
    }
    void Close(Handle* file) override
    {
        // Null is accepted and ignored. Any other handle is closed along the route it was opened
        // on and then deleted, so it must not be used again.
        if (file == nullptr)
            return;
        FileSystemHandle* h = static_cast<FileSystemHandle*>(file);
        if (h->posix != nullptr)
            GetPosixSerializedFileAccess().Close(h->posix);
        else
            h->accessor.Close();
        delete h;
    }
    bool IsExistingFile(const std::string& path) override
    {
        if (GetFileSystem() == nullptr)
            return GetPosixSerializedFileAccess().IsExistingFile(path);
        // The leading :: selects the file system function. Without it the name would resolve to
        // this member.
        return !path.empty() && ::IsExistingFile(path.c_str());
    }
    std::string GetAbsolutePath(const std::string& path) override
    {
        if (GetFileSystem() == nullptr)
            return GetPosixSerializedFileAccess().GetAbsolutePath(path);
        return path.empty() ? path : GetAbsoluteFilePath(path.c_str());
    }
};

// Operations on a file named by path, with no handle kept between calls. Every call checks for a
// file system again and opens and closes the file itself, so many small reads repeat that cost.
class FileSystemWholeFileOperations : public WholeFileOperations
{
public:
    bool GetLength(const std::string& path, uint64_t& length) override
    {
        if (GetFileSystem() == nullptr)
            return GetPosixWholeFileOperations().GetLength(path, length);
        // A missing file is answered before any attempt to open it. On every false return of this
        // branch, length keeps its old value.
        if (!::IsExistingFile(path.c_str()))
            return false;
        FileAccessor file;
        if (!file.OpenPath(GetAbsoluteFilePath(path.c_str()).c_str(), kFileModeRead, 0))
            return false;
        length = file.Size();
        file.Close();
        return true;
    }
    bool Read(const std::string& path, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        // Cleared first, so a failed open reports 0 bytes.
        bytesRead = 0;
        if (GetFileSystem() == nullptr)
            return GetPosixWholeFileOperations().Read(path, position, size, buffer, bytesRead);
        FileAccessor file;
        if (!file.OpenPath(GetAbsoluteFilePath(path.c_str()).c_str(), kFileModeRead, 0))
            return false;
        // The result is kept so that the file is closed after a failed read as well. True can
        // still come with fewer bytes than requested when the file ends early.
        bool ok = ReadThroughAccessor(file, position, size, buffer, bytesRead);
        file.Close();
        return ok;
    }
};

// The adapters are installed by address and have static storage, so the pointers stay valid while
// they are in use. The same addresses tell the uninstall function which layers are its own.
ManagerPersistence s_Persistence;
ResourceImageReader s_ImageReader;
FileSystemFileAccess s_FileAccess;
FileSystemWholeFileOperations s_WholeFiles;
}

bool InstallLoadingPersistence()
{
    // Checked before anything is set, so a failed call leaves every layer as it was.
    if (GetPersistentManagerPtr() == nullptr)
    {
        ErrorString("The loading layer cannot connect to the persistent manager: it has not been created.");
        return false;
    }
    SetSerializedFileAccess(&s_FileAccess);
    // Another whole-file layer installed on purpose is kept.
    if (&GetWholeFileOperations() == &GetPosixWholeFileOperations())
        SetWholeFileOperations(&s_WholeFiles);
    SetCompanionFileReader(&s_ImageReader);
    SetAssetBundlePersistence(&s_Persistence);
    return true;
}

void UninstallLoadingPersistence()
{
    // Compared by address, so a persistence layer installed by someone else in the meantime stays
    // in place. The whole-file and serialized file layers below are compared the same way.
    if (GetAssetBundlePersistence() == &s_Persistence)
        SetAssetBundlePersistence(nullptr);
    SetCompanionFileReader(nullptr);
    if (&GetWholeFileOperations() == &s_WholeFiles)
        SetWholeFileOperations(nullptr);
    if (&GetSerializedFileAccess() == &s_FileAccess)
        SetSerializedFileAccess(nullptr);
}
