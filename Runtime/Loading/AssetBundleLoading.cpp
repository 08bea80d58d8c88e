/*
 * Turns an archive from a file, a fed byte stream or the cache into a registered AssetBundle
 * object. The file and cache operations do their reading in a background job and then queue
 * themselves, while the stream operation converts the fed bytes into a stored archive first. These
 * routes meet in InitializeArchive, which leaves an open reader in m_ArchiveReader, and
 * IntegrateMainThread then mounts it, opens its serialized files and creates the bundle. The first
 * error recorded by SetError decides the outcome, and later steps check for it. The operation owns
 * the reader and the data folder until the bundle takes both over.
 */
#include "Runtime/Loading/AssetBundleLoading.h"

#include <cstring>
#include <memory>

#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/CacheFolder.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Core/Utilities/Guid.h"
#include "Runtime/Files/Archive/ArchiveFileSystem.h"
#include "Runtime/Files/Archive/ArchiveStorageReader.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleManager.h"
#include "Runtime/Loading/BackgroundWorkers.h"
#include "Runtime/Loading/CacheFiles.h"
#include "Runtime/Loading/CachingManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Loading/AssetBundlePersistence.h"

namespace
{
// Either function pointer may be null; CheckSerializedFileCompatibility then treats the type as
// unknown.
AssetBundleLoadingHooks s_Hooks;

const int kAssetBundleClassID = 142;
const int kInternalError = 10;
const uint32_t kCRCChunkSize = 0x8000;
const char* const kDataFileName = "__data";
const char* const kLockFileName = "__lock";


// A cached folder only loses its in-use mark and stays on disk, while any other folder is deleted.
// An empty name means there is nothing to release, which is how an operation that has handed its
// folder to a bundle is recognised here.
void ReleaseDataFolder(const std::string& folder, bool cached)
{
    if (folder.empty())
        return;
    if (cached)
    {
        // Loading threads call this too: a share keeps the cache alive across a switch.
        if (const std::shared_ptr<Cache> cache = GetCachingManager().AcquireCurrentCache())
            cache->MarkNotInUse(folder);
    }
    else
        DeleteFileOrDirectory(folder.c_str());
}

}

void SetAssetBundleLoadingHooks(const AssetBundleLoadingHooks& hooks) { s_Hooks = hooks; }
const AssetBundleLoadingHooks& GetAssetBundleLoadingHooks() { return s_Hooks; }

// Each text except the one for code 0 has exactly one %s, which SetError fills with the
// operation's name. A new text must keep to that.
const char* GetAssetBundleLoadErrorFormat(int code)
{
    switch (code)
    {
        case 0: return "";
        case 1: return "Cancelled loading AssetBundle '%s'.";
        case 2: return "AssetBundle '%s' has invalid crc!";
        case 3: return "Failed to initialize cache for the AssetBundle '%s'.";
        case 4: return "The '%s' file is not a valid AssetBundle.";
        case 5: return "The AssetBundle '%s' can't be loaded because it doesn't have serialized data.";
        case 6: return "The AssetBundle '%s' can't be loaded because it was not built with the right version or build target.";
        case 7: return "The AssetBundle '%s' can't be loaded because another AssetBundle with the same files is already loaded.";
        case 8: return "Failed to read data for the AssetBundle '%s'.";
        case 9: return "Failed to decompress data for the AssetBundle '%s'.";
        // Codes without a case of their own end here, among them kInternalError.
        default: return "The AssetBundle '%s' can't be loaded because of internal error.";
    }
}

// A compatibility value of 0 is refused and any other is accepted. CreateAssetBundleObject relies
// on this: it sets 0 on the substitute it makes when the file has no bundle object, so such a
// bundle is refused whenever the checks are on.
bool CheckAssetBundleRuntimeCompatibility(const AssetBundle& bundle, const std::string& name, std::string& message)
{
    message.clear();
    if (bundle.m_RuntimeCompatibility != 0)
        return true;
    message = FormatLogString("The AssetBundle '%s' could not be loaded because it is not compatible with this newer version of the Zavel "
                              "runtime. Rebuild the AssetBundle to fix this error.",
                              name.c_str());
    return false;
}

// False comes with a message when a type hash differs, and with an empty one when the file's types
// cannot be read. The caller passes null for an empty message, so that SetError falls back to the
// general text for the code.
bool CheckSerializedFileCompatibility(const std::string& path, const std::string& name, std::string& message)
{
    message.clear();
    AssetBundlePersistence* pm = GetAssetBundlePersistence();
    bool hasTypeTrees = false;
    std::vector<AssetBundleFileType> types;
    if (pm == nullptr || !pm->GetFileTypes(path, hasTypeTrees, types))
        return false;
    // A file that carries type trees is accepted without comparing any hash.
    if (hasTypeTrees)
        return true;
    for (const AssetBundleFileType& type : types)
    {
        // The sign of the class id picks the hook: -1 is looked up by script hash, 142 by class
        // id.
        const bool script = type.classID < 0;
        Hash128 expected;
        bool found = script ? s_Hooks.getScriptTypeHash != nullptr && s_Hooks.getScriptTypeHash(type.scriptHash, expected)
                            : s_Hooks.getClassTypeHash != nullptr && s_Hooks.getClassTypeHash(type.classID, expected);
        // An unknown type is compared as a default hash, dropping whatever the hook may have
        // written. It passes only if the file recorded a default hash as well.
        if (!found)
            expected = Hash128();
        if (expected == type.typeHash)
            continue;
        message = FormatLogString(script ? "The AssetBundle '%s' could not be loaded because it references scripts that are not compatible "
                                           "with the currently loaded ones. Rebuild the AssetBundle to fix this error."
                                         : "The AssetBundle '%s' could not be loaded because it contains run-time classes of incompatible "
                                           "version. Rebuild the AssetBundle to fix this error.",
                                  name.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Base operation
// ---------------------------------------------------------------------------------------
AssetBundleLoadFromAsyncOperation::AssetBundleLoadFromAsyncOperation(const std::string& name) : m_Name(name)
{
    // This extra reference belongs to the load itself and is given back by IntegrateAndRelease or
    // QueueToPreloadManager. The creator's own reference is separate, so the operation can still
    // be asked for its result afterwards.
    Retain();
}

AssetBundleLoadFromAsyncOperation::~AssetBundleLoadFromAsyncOperation()
{
    // The reader goes first because its archive may lie in the folder released next. After a
    // successful load both members are empty, since the bundle has taken them.
    DestroyArchiveReader();
    ReleaseDataFolder(m_DataFolder, m_DataFolderIsCached);
}

void AssetBundleLoadFromAsyncOperation::DestroyArchiveReader()
{
    if (m_ArchiveReader != nullptr)
        m_ArchiveReader->Release(kMemFile);
    m_ArchiveReader = nullptr;
}

void AssetBundleLoadFromAsyncOperation::SetError(int code, const char* message)
{
    int32_t expected = 0;
    // Only the change from 0 succeeds, so the first error stays. For a file with a wrong CRC,
    // VerifyCRC records the mismatch, and the read error that OpenArchive reports afterwards is
    // dropped here together with its text.
    if (code == 0 || !m_ErrorCode.compare_exchange_strong(expected, code, std::memory_order_seq_cst))
        return;
    std::string text = message != nullptr ? std::string(message) : FormatLogString(GetAssetBundleLoadErrorFormat(code), m_Name.c_str());
    {
        Mutex::AutoLock lock(m_Mutex);
        m_ErrorMessage = text;
    }
    // A cancelled load keeps its code and message but is not logged as an error. The mutex is
    // already released at this point, so logging does not hold up GetErrorMessage.
    if (code != kAssetBundleLoadCancelled)
        ReportLogMessage(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
}

std::string AssetBundleLoadFromAsyncOperation::GetErrorMessage()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_ErrorMessage;
}

void AssetBundleLoadFromAsyncOperation::MarkDone()
{
    SetProgress(1.0f);
    SetState(kOperationDone);
}

void AssetBundleLoadFromAsyncOperation::IntegrateAndRelease()
{
    // The done state is set only after integration, so whoever sees it finds the bundle id or the
    // error in place. Release comes last because it may drop the final reference to this object.
    IntegrateMainThread();
    MarkDone();
    Release();
}

void AssetBundleLoadFromAsyncOperation::QueueToPreloadManager()
{
    // The operation is handed to the queue before the load's reference is dropped. No member may
    // be touched after the Release.
    GetPreloadManager()->AddToQueue(this);
    Release();
}

// Returns 0 with an open reader, 1 when the archive opens but cannot be read in place, and -1 when
// opening or the CRC check fails. On 1 and -1 no reader is left behind. OpenArchive turns 1 into
// the "not valid" error, while the cache lookup treats both as a failed lookup.
int AssetBundleLoadFromAsyncOperation::InitializeArchive(const std::string& path)
{
    DestroyArchiveReader();
    m_ArchiveReader = FilesNew<ArchiveStorageReader>(kMemFile);
    if (m_ArchiveReader->Open(path.c_str()) != 0)
    {
        DestroyArchiveReader();
        return -1;
    }
    // Integration needs the node list, and VerifyCRC reads at arbitrary offsets, so an unknown
    // directory or streamed compressed blocks rule the archive out.
    if (!m_ArchiveReader->IsDirectoryKnown() || m_ArchiveReader->HasStreamedCompressedBlocks())
    {
        DestroyArchiveReader();
        return 1;
    }
    if (!VerifyCRC())
    {
        DestroyArchiveReader();
        return -1;
    }
    // A loaded bundle keeps no file open until its data is read.
    m_ArchiveReader->ReleaseFileHandle();
    return 0;
}

// Computes the CRC over the uncompressed contents of all blocks in order, so the result does not
// depend on how the blocks are compressed. An expected value of 0 turns the check off and costs no
// reading.
bool AssetBundleLoadFromAsyncOperation::VerifyCRC()
{
    if (m_ArchiveReader == nullptr)
        return false;
    if (m_ExpectedCRC == 0)
        return true;
    uint64_t length = 0;
    for (const ArchiveStorageBlock& block : m_ArchiveReader->BlockInfo().blocks)
        length += block.uncompressedSize;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    buffer.resize_uninitialized(kCRCChunkSize);
    uint32_t crc = CrcStart();
    for (uint64_t offset = 0; offset < length;)
    {
        // The last chunk is cut to what remains: a length of 0x12000 is read as 0x8000, 0x8000 and
        // 0x2000.
        uint64_t want = std::min<uint64_t>(kCRCChunkSize, length - offset);
        uint64_t got = 0;
        // An empty read has to stop the loop too, as the offset would no longer advance. The CRC
        // of the shortened data then goes through the same comparison below.
        if (!m_ArchiveReader->Read(offset, want, buffer.data(), &got) || got == 0)
            break;
        got = std::min(got, want);
        crc = CrcUpdate(crc, buffer.data(), (size_t)got);
        offset += got;
    }
    crc = CrcFinish(crc);
    if (crc == m_ExpectedCRC)
        return true;
    SetError(kAssetBundleLoadInvalidCRC,
             FormatLogString("CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'", m_ExpectedCRC, crc, m_Name.c_str())
                 .c_str());
    return false;
}

void AssetBundleLoadFromAsyncOperation::IntegrateMainThread()
{
    // Errors from the background steps arrive here: the reader is dropped and no bundle is made.
    if (GetErrorCode() != 0)
    {
        DestroyArchiveReader();
        return;
    }
    // A missing reader without an error is a normal case: a cache lookup that finds no entry
    // leaves both unset, and the operation ends without a bundle.
    if (m_ArchiveReader == nullptr)
        return;
    const ArchiveNodeList& nodes = m_ArchiveReader->Nodes();
    if (nodes.empty())
    {
        SetError(kAssetBundleLoadNoSerializedData);
        return;
    }
    // Both the prefix and the mount path come from the first node, and every serialized file is
    // addressed below that one mount path.
    m_ArchiveReader->SetMountPrefix(GetArchiveFolderPrefix(nodes[0].path));
    const std::string mount = GetArchiveMountPath(nodes[0].path);
    std::vector<std::string> files;
    for (const ArchiveNode& node : nodes)
        if (node.flags & kArchiveNodeSerializedFile)
            files.push_back(JoinPath(mount, node.path));
    if (files.empty())
    {
        SetError(kAssetBundleLoadNoSerializedData);
        return;
    }
    AssetBundlePersistence* pm = GetAssetBundlePersistence();
    if (pm == nullptr)
    {
        SetError(kInternalError);
        return;
    }

    // The lock spans the already-loaded test and the opening of the streams, so no other thread
    // can open the same files in between. Each early return below has to unlock first.
    pm->Lock();
    for (const std::string& file : files)
        if (pm->IsStreamLoaded(file))
        {
            SetError(kAssetBundleLoadAlreadyLoaded);
            pm->Unlock();
            return;
        }
    AssetBundleFileSystem* bundleFS = GetAssetBundleFileSystem();
    // The streams are opened by their mount paths, so the archive must be in the file system
    // before LoadExternalStream is called.
    if (!bundleFS->AddArchive(m_ArchiveReader))
    {
        SetError(kInternalError);
        pm->Unlock();
        return;
    }
    // Every file is opened before any is checked: a file that cannot be opened at all is the
    // failure reported, whatever the others hold.
    auto fail = [&](const char* message) {
        // Undoes the steps in reverse: the streams are closed before the archive they read from is
        // removed. The reader itself stays with the operation, whose destructor releases it.
        SetError(kAssetBundleLoadIncompatible, message);
        UnloadSerializedFiles(files);
        bundleFS->RemoveArchive(m_ArchiveReader);
        pm->Unlock();
    };
    for (const std::string& file : files)
        if (!pm->LoadExternalStream(file))
        {
            fail(nullptr);
            return;
        }
    if (m_CompatibilityChecks)
        for (const std::string& file : files)
        {
            std::string message;
            if (!CheckSerializedFileCompatibility(file, m_Name, message))
            {
                fail(message.empty() ? nullptr : message.c_str());
                return;
            }
        }
    pm->Unlock();
    // Runs after the unlock, with the streams open and the archive mounted; from here on, failures
    // are undone by CreateAssetBundleObject itself.
    CreateAssetBundleObject(files);
}

void AssetBundleLoadFromAsyncOperation::CreateAssetBundleObject(const std::vector<std::string>& files)
{
    // IntegrateMainThread has already returned if the persistence is null, so it is dereferenced
    // without a test. The list of files is not empty either, which files[0] below relies on.
    AssetBundlePersistence& pm = *GetAssetBundlePersistence();
    AssetBundle* bundle = nullptr;
    // Only path ids 1 and 2 of the first file are tried. If id 1 holds another class and id 2 the
    // bundle class, id 2 is used. The first id with the bundle class ends the search even when its
    // object fails to load.
    for (int64_t pathID = 1; pathID <= 2 && bundle == nullptr; ++pathID)
    {
        if (pm.GetClassIDForPath(files[0], pathID) != kAssetBundleClassID)
            continue;
        Object* o = Object::FindOrLoadByInstanceID(pm.GetInstanceIDForPath(files[0], pathID));
        if (o != nullptr && o->IsDerivedFrom(kAssetBundleClassID))
            bundle = static_cast<AssetBundle*>(o);
        break;
    }
    if (bundle == nullptr)
    {
        // Without a bundle object in the file an empty one stands in, so that the archive still
        // has an owner. Its compatibility value of 0 lets it through only when the checks are
        // turned off.
        bundle = static_cast<AssetBundle*>(ClassRegistry::CreateObject(kAssetBundleClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (bundle == nullptr)
        {
            SetError(kInternalError);
            // The bundle has not taken the reader yet, so the streams and the mounted archive are
            // cleaned up here by hand.
            UnloadSerializedFiles(files);
            GetAssetBundleFileSystem()->RemoveArchive(m_ArchiveReader);
            return;
        }
        bundle->SetDefaultValues();
        bundle->PostLoadActivate(4);
        bundle->m_RuntimeCompatibility = 0;
    }
    bundle->m_ArchiveReader = m_ArchiveReader;
    // The bundle owns the reader and the folder from here on. Clearing the operation's members
    // keeps its destructor from releasing them while the bundle uses them. The handover precedes
    // the compatibility check because that failure path unloads through the bundle.
    m_ArchiveReader = nullptr;
    bundle->m_DataFolder = m_DataFolder;
    bundle->m_DataFolderIsCached = m_DataFolderIsCached;
    m_DataFolder.clear();

    std::string message;
    if (m_CompatibilityChecks && !CheckAssetBundleRuntimeCompatibility(*bundle, m_Name, message))
    {
        SetError(kAssetBundleLoadIncompatible, message.c_str());
        UnloadAssetBundleStorage(bundle, true);
        return;
    }
    GetAssetBundleManager().RegisterAssetBundle(bundle);
    // The id is stored only after registration, so a load that failed earlier never publishes one.
    m_BundleInstanceID = bundle->GetInstanceID();
}

// ---------------------------------------------------------------------------------------
// Stream operation
// ---------------------------------------------------------------------------------------
AssetBundleLoadFromStreamAsyncOperation::AssetBundleLoadFromStreamAsyncOperation(const std::string& name)
    : AssetBundleLoadFromAsyncOperation(name)
{
}

AssetBundleLoadFromStreamAsyncOperation::~AssetBundleLoadFromStreamAsyncOperation()
{
    // The converter's thread is joined before the folder it writes into is released.
    ArchiveStorageConverter* converter = nullptr;
    {
        // The pointer is taken out under the lock and deleted outside it, so GetProgress,
        // GetArchiveSize and SetPriority see either a live converter or null.
        Mutex::AutoLock lock(m_ConverterMutex);
        std::swap(converter, m_Converter);
    }
    FilesDelete(kMemFile, converter);
    // The lock file lies in the data folder, which the base destructor releases after this one has
    // finished.
    CloseLockFile();
}

// Does nothing when no lock file is open, since both StoreInCache and the destructor call it.
void AssetBundleLoadFromStreamAsyncOperation::CloseLockFile()
{
    if (m_LockFile == nullptr)
        return;
    m_LockFile->Lock(kFileLockRelease);
    m_LockFile->Close();
    delete m_LockFile;
    m_LockFile = nullptr;
}

bool AssetBundleLoadFromStreamAsyncOperation::FeedData(const void* data, size_t length)
{
    // Data is refused after an error, once a reader exists and once the conversion has ended, so
    // one operation handles one archive.
    if (GetErrorCode() != 0 || m_ArchiveReader != nullptr || m_Converted)
        return false;
    if (m_Converter == nullptr)
    {
        ArchiveStorageConverter* converter = FilesNew<ArchiveStorageConverter>(kMemFile, this, m_AsynchronousConversion);
        converter->SetThreadPriority(GetPriority());
        // The converter gets its priority first and is then published under the mutex. It must be
        // in m_Converter before the first Feed, because PrepareOutput and ValidateArchive reach it
        // through that member.
        Mutex::AutoLock lock(m_ConverterMutex);
        m_Converter = converter;
    }
    if (data == nullptr || length == 0)
        return true;
    // No archive this engine writes comes near it; a caller's wrong length is refused before
    // anything is read from it.
    if (length > kMaxStreamBytes || m_BytesFed > kMaxStreamBytes - length)
    {
        SetError(kAssetBundleLoadDecompressFailed);
        return false;
    }
    // The limit is tested by subtraction so that the sum cannot wrap. With a limit of 100 and 70
    // bytes fed, a length of 40 is refused because 70 is more than 60. Testing the length alone
    // first keeps the subtraction from going below zero.
    m_BytesFed += length;
    if (m_Converter->Feed(data, length) < 0)
    {
        SetError(kAssetBundleLoadDecompressFailed);
        return false;
    }
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::FinishData()
{
    if (GetErrorCode() != 0 || m_ArchiveReader != nullptr || m_Converted)
        return false;
    if (!FinishConversion())
    {
        // Has an effect only if FinishConversion recorded nothing itself; a CRC or cache error is
        // kept.
        SetError(kAssetBundleLoadDecompressFailed);
        return false;
    }
    return true;
}

// Gives 0 before the first FeedData call and again after the conversion, because the converter
// exists only in between.
uint64_t AssetBundleLoadFromStreamAsyncOperation::GetArchiveSize()
{
    Mutex::AutoLock lock(m_ConverterMutex);
    return m_Converter != nullptr ? m_Converter->GetArchiveSize() : 0;
}

float AssetBundleLoadFromStreamAsyncOperation::GetProgress()
{
    // Once the converter is gone its output is complete: the progress stays at the end.
    if (GetState() == kOperationDone || m_Converted)
        return 1.0f;
    Mutex::AutoLock lock(m_ConverterMutex);
    // After a failed conversion there is no converter and m_Converted is false, so the progress
    // reads 0 until the operation is marked done.
    return m_Converter != nullptr ? m_Converter->GetProgress(0.0f) : 0.0f;
}

void AssetBundleLoadFromStreamAsyncOperation::SetPriority(int priority)
{
    // The base keeps the value for a converter that FeedData creates later; one that already
    // exists has to be told directly.
    AssetBundleLoadFromAsyncOperation::SetPriority(priority);
    Mutex::AutoLock lock(m_ConverterMutex);
    if (m_Converter != nullptr)
        m_Converter->SetThreadPriority(priority);
}

// The converter receives this operation at construction and calls back here: the output is opened
// once the header is known, and the contents are judged once the directory is.
bool AssetBundleLoadFromStreamAsyncOperation::HeaderReady(ArchiveStorageConverter&, ArchiveStorageReader&) { return PrepareOutput(); }

bool AssetBundleLoadFromStreamAsyncOperation::DirectoryReady(ArchiveStorageConverter&, ArchiveStorageReader&) { return ValidateArchive(); }

// A false return is not an error of the load: the reasons are at most logged as warnings, and
// PrepareOutput goes on to a memory folder.
bool AssetBundleLoadFromStreamAsyncOperation::PrepareCacheFolder()
{
    if (m_CacheKey.empty() || m_Converter == nullptr)
        return false;
    const std::shared_ptr<Cache> held = GetCachingManager().AcquireCurrentCache();
    Cache* cache = held.get();
    if (cache == nullptr)
        return false;
    std::string path = GetCacheFolderPath(m_CacheKey, false);
    // A folder that a loaded bundle still reads from cannot be replaced: this download loads
    // from memory instead.
    if (!path.empty() && IsDirectoryPath(path) && (cache->IsInUse(path) || !DeleteIfExisting(path, true)))
    {
        ReportLogMessage(FormatLogString("Couldn't remove existing cached file '%s'.", path.c_str()).c_str(), 0, __FILE__, __LINE__,
                         kLogModeScriptingWarning, 0);
        return false;
    }
    // The room the archive needs when stored with uncompressed blocks.
    const uint64_t required = m_Converter->GetRequiredSize();
    // Sizes beyond the signed range are clamped to INT64_MAX. A plain cast would turn them
    // negative, and the free-space comparison would then pass.
    const int64_t need = required > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(required);
    if (cache->GetFreeBytes() < need && !cache->FreeSpace(need))
    {
        ReportLogMessage("Not enough space in cache to write file.", 0, __FILE__, __LINE__, kLogModeScriptingWarning, 0);
        return false;
    }
    // The download is written to a temporary folder and moved under its key by StoreInCache once
    // complete, so a lookup by key does not meet a half-written entry.
    std::string folder = MakeTemporaryFolder();
    if (folder.empty() || !IsDirectoryPath(folder))
    {
        ReportLogMessage(FormatLogString("Couldn't create temporary cache directory '%s'!", folder.c_str()).c_str(), 0, __FILE__, __LINE__,
                         kLogModeScriptingWarning, 0);
        return false;
    }
    m_DataFolder = folder;
    m_DataFolderIsCached = true;
    return true;
}

bool AssetBundleLoadFromStreamAsyncOperation::PrepareMemoryFolder(const std::string& firstNodeName)
{
    // Without a key StoreInCache returns at once, so what is written to memory is not entered in
    // the cache.
    m_CacheKey.clear();
    if (GetFileSystem() == nullptr)
        return false;
    GetFileSystem()->MountMemoryFileSystem();
    const std::string prefix = JoinPath("mem:/", firstNodeName.empty() ? std::string("ZavelAssetBundle") : firstNodeName);
    // Each attempt uses a new GUID; an existing or uncreatable folder costs one attempt, and after
    // 100 the method gives up.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        GUID guid;
        GenerateGUID(guid);
        std::string folder = prefix + GUIDToString(guid);
        // The memory handler is reached through the file system: the local-disk helper cannot make it.
        if (PathExists(folder.c_str()))
        {
            ReportLogMessage(FormatLogString("Temporary cache directory '%s' exists", folder.c_str()).c_str(), 0, "", __LINE__,
                             kLogModeScriptingWarning, 0);
            continue;
        }
        if (!CreateDirectory(folder.c_str()))
        {
            ReportLogMessage(FormatLogString("Failed to create temporary cache directory '%s'", folder.c_str()).c_str(), 0, "",
                             __LINE__, kLogModeScriptingWarning, 0);
            continue;
        }
        m_DataFolder = folder;
        // Not being cached, the folder is deleted when its owner releases it, which also frees the
        // archive data held in memory.
        m_DataFolderIsCached = false;
        return true;
    }
    return false;
}

bool AssetBundleLoadFromStreamAsyncOperation::PrepareOutput()
{
    // A folder that is already set means the output was prepared before; a second one would lose
    // track of the first.
    if (m_Converter == nullptr || !m_DataFolder.empty())
        return false;
    const ArchiveNodeList* nodes = m_Converter->GetNodes();
    const std::string firstNode = nodes != nullptr && !nodes->empty() ? (*nodes)[0].path : std::string();
    // The memory folder is tried only when the cache folder was refused, and the load fails only
    // when both are.
    if (!PrepareCacheFolder() && !PrepareMemoryFolder(firstNode))
    {
        SetError(kAssetBundleLoadCacheFailed);
        return false;
    }
    SetFileFlags(m_DataFolder.c_str(), 3, 3);
    m_LockFile = new File();
    if (!m_LockFile->Open(JoinPath(m_DataFolder, kLockFileName).c_str(), kFileModeWrite, 0))
    {
        delete m_LockFile;
        m_LockFile = nullptr;
        SetError(kAssetBundleLoadCacheFailed);
        return false;
    }
    // Held while the archive is written, until StoreInCache or the destructor calls CloseLockFile.
    m_LockFile->Lock(kFileLockExclusive);
    // The setting applies to a memory folder as well: the converted archive is stored either with
    // LZ4 blocks or uncompressed.
    const int compression = GetCachingManager().IsCompressionEnabled() ? kArchiveCompressionLZ4 : kArchiveCompressionNone;
    if (!m_Converter->BeginOutput(JoinPath(m_DataFolder, kDataFileName).c_str(), compression, kCacheBlockSize))
    {
        SetError(kAssetBundleLoadDecompressFailed);
        return false;
    }
    return true;
}

// One serialized file among the nodes is enough. An archive holding only other data is turned down
// here, while IntegrateMainThread makes the matching test for archives that were opened without a
// converter.
bool AssetBundleLoadFromStreamAsyncOperation::ValidateArchive()
{
    const ArchiveNodeList* nodes = m_Converter != nullptr ? m_Converter->GetNodes() : nullptr;
    if (nodes != nullptr)
        for (const ArchiveNode& node : *nodes)
            if (node.flags & kArchiveNodeSerializedFile)
                return true;
    SetError(kAssetBundleLoadNotValidBundle);
    return false;
}

bool AssetBundleLoadFromStreamAsyncOperation::FinishConversion()
{
    if (m_Converter == nullptr)
        return false;
    uint32_t crc = 0;
    // End has to come before the converter is deleted, as it completes the output and yields the
    // CRC.
    const bool converted = m_Converter->End(&crc);
    {
        ArchiveStorageConverter* converter = nullptr;
        {
            Mutex::AutoLock lock(m_ConverterMutex);
            std::swap(converter, m_Converter);
            // Set in the same locked step that takes the converter away, and only to true when the
            // conversion succeeded.
            m_Converted = converted;
        }
        FilesDelete(kMemFile, converter);
    }
    if (!converted)
        return false;
    // A crc of 0 from the converter is not compared. The expected value then stays set, and
    // VerifyCRC checks it against the stored archive when InitializeArchive opens it.
    if (m_ExpectedCRC != 0 && crc != 0)
    {
        if (crc != m_ExpectedCRC)
        {
            SetError(kAssetBundleLoadInvalidCRC, FormatLogString("CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'",
                                                                 m_ExpectedCRC, crc, m_Name.c_str())
                                                     .c_str());
            return false;
        }
        // The data has just been checked, so clearing the value spares InitializeArchive from
        // reading the whole archive again.
        m_ExpectedCRC = 0;
    }
    if (!StoreInCache())
        return false;
    // Opened only after StoreInCache, which may have moved the folder and changed m_DataFolder.
    return InitializeArchive(JoinPath(m_DataFolder, kDataFileName)) == 0;
}

bool AssetBundleLoadFromStreamAsyncOperation::StoreInCache()
{
    // An empty key marks a load from memory, for which there is nothing to store and the folder
    // stays where it is.
    if (m_CacheKey.empty())
        return true;
    const std::shared_ptr<Cache> held = GetCachingManager().AcquireCurrentCache();
    Cache* cache = held.get();
    const std::string temporary = m_DataFolder;
    std::vector<std::string> names(1, kDataFileName);
    size_t indexSize = WriteEntryIndexNow(temporary, names);
    // An index size of 0 counts as a failed write. The cache is fetched anew here and may have
    // become null since the folder was prepared.
    if (indexSize == 0 || cache == nullptr)
    {
        SetError(kAssetBundleLoadCacheFailed, FormatLogString("Couldn't write cache header file when caching AssetBundle '%s'.", m_Name.c_str()).c_str());
        return false;
    }
    const int64_t dataSize = (int64_t)GetFileLength(JoinPath(temporary, kDataFileName).c_str());
    // The lock file is closed and deleted before the move, so it does not end up in the entry, and
    // no handle of ours is left open on it that could block the move on some platforms.
    CloseLockFile();
    DeleteFileOrDirectory(JoinPath(temporary, kLockFileName).c_str());
    // The cache's own folder (the entry-name check refuses an empty name).
    if (GetCachingSubfolder(cache->GetName(), true).empty())
    {
        SetError(kAssetBundleLoadCacheFailed, FormatLogString("Couldn't create cache folder '%s' when caching AssetBundle '%s'.", temporary.c_str(),
                                                              m_Name.c_str())
                                                  .c_str());
        return false;
    }
    const std::string final = GetCacheFolderPath(m_CacheKey, false);
    if (final.empty() || !MoveEntryFolder(temporary, final))
    {
        SetError(kAssetBundleLoadCacheFailed, FormatLogString("Couldn't move cache data '%s' into place '%s' when caching AssetBundle '%s'.",
                                                              temporary.c_str(), final.c_str(), m_Name.c_str())
                                                  .c_str());
        return false;
    }
    SetFileFlags(JoinPath(final, kDataFileName).c_str(), 1, 1);
    // Marked before it is added, so the cache does not list the entry without its in-use mark.
    cache->MarkInUse(final);
    // The entry counts index and data together: an index of 60 bytes and data of 4000 are entered
    // as 4060.
    cache->AddEntry(final, (int64_t)indexSize + dataSize);
    // From here the reader is opened from the final folder, and that is also the folder released
    // in the end.
    m_DataFolder = final;
    m_DataFolderIsCached = true;
    return true;
}

// ---------------------------------------------------------------------------------------
// Cache operation
// ---------------------------------------------------------------------------------------
AssetBundleLoadFromCacheAsyncOperation::AssetBundleLoadFromCacheAsyncOperation(const std::string& url)
    : AssetBundleLoadFromStreamAsyncOperation(url), m_URL(url)
{
    // Must be set before the first FeedData call, which passes it to the converter it creates.
    m_AsynchronousConversion = true;
}

void AssetBundleLoadFromCacheAsyncOperation::Start()
{
    // The key is computed before the job is scheduled because the job reads it on another thread.
    m_CacheKey = GetCacheEntryFolderName(m_URL, m_VersionHash);
    GetBackgroundWorkers().ScheduleJob(&AssetBundleLoadFromCacheAsyncOperation::LoadFromCacheJob, this);
}

void AssetBundleLoadFromCacheAsyncOperation::LoadFromCacheJob(void* data)
{
    AssetBundleLoadFromCacheAsyncOperation* op = static_cast<AssetBundleLoadFromCacheAsyncOperation*>(data);
    if (op->GetErrorCode() != kAssetBundleLoadCancelled)
        op->TryLoadFromCache();
    // Queued on a hit, a miss and a cancellation alike, so every job ends in integration and gives
    // back the load's reference.
    op->QueueToPreloadManager();
}

bool AssetBundleLoadFromCacheAsyncOperation::TryLoadFromCache()
{
    if (m_CacheKey.empty())
        return false;
    const std::shared_ptr<Cache> held = GetCachingManager().AcquireCurrentCache();
    Cache* cache = held.get();
    const std::string path = GetCacheFolderPath(m_CacheKey, false);
    std::vector<std::string> names;
    int64_t time = 0;
    if (cache != nullptr && !path.empty() && ReadEntryIndex(path, time, &names))
    {
        const int64_t now = GetCacheTimeNow();
        // The use time goes both to the index file in the folder and to the cache's own record,
        // with the same value, so the two agree.
        WriteEntryIndex(path, names, now);
        cache->UpdateEntryTime(path, now);
        if (InitializeArchive(JoinPath(path, kDataFileName)) == 0)
        {
            cache->MarkInUse(path);
            // The folder is recorded only after it has been marked in use. On a miss it stays
            // unset, so the destructor does not remove a mark that another bundle holds on the
            // same folder.
            m_DataFolder = path;
            m_DataFolderIsCached = true;
            return true;
        }
    }
    // A folder that a loaded bundle still reads from is kept: only this lookup fails (a request
    // with a wrong CRC must not take the files from under the bundle that uses them).
    if (!path.empty() && (cache == nullptr || !cache->IsInUse(path)))
        DeleteIfExisting(path, true);
    // A plain miss records no error; a CRC mismatch has already recorded its own through
    // VerifyCRC.
    return false;
}

// ---------------------------------------------------------------------------------------
// File operation
// ---------------------------------------------------------------------------------------
AssetBundleLoadFromFileAsyncOperation::AssetBundleLoadFromFileAsyncOperation(const std::string& path)
    : AssetBundleLoadFromAsyncOperation(path), m_Path(path)
{
}

void AssetBundleLoadFromFileAsyncOperation::Start()
{
    GetBackgroundWorkers().ScheduleJob(&AssetBundleLoadFromFileAsyncOperation::LoadFromFileJob, this);
}

void AssetBundleLoadFromFileAsyncOperation::LoadFromFileJob(void* data)
{
    // The pointer stays valid for the job because the reference taken in the constructor is
    // dropped only by QueueToPreloadManager.
    AssetBundleLoadFromFileAsyncOperation* op = static_cast<AssetBundleLoadFromFileAsyncOperation*>(data);
    if (op->GetErrorCode() == 0)
        op->OpenArchive();
    // Failed opens are queued too; IntegrateMainThread then sees the error code and makes no
    // bundle.
    op->QueueToPreloadManager();
}

bool AssetBundleLoadFromFileAsyncOperation::OpenArchive()
{
    // Repeated from the job because LoadAssetBundleFromFile calls this method directly.
    if (GetErrorCode() != 0)
        return false;
    if (!IsExistingFile(m_Path.c_str()))
    {
        SetError(kAssetBundleLoadReadFailed);
        return false;
    }
    int result = InitializeArchive(m_Path);
    if (result == 0)
        return true;
    // A CRC mismatch has recorded its own error already.
    SetError(result == 1 ? kAssetBundleLoadNotValidBundle : kAssetBundleLoadReadFailed);
    return false;
}

// ---------------------------------------------------------------------------------------
// Conveniences
// ---------------------------------------------------------------------------------------
namespace
{
AssetBundle* TakeResult(AssetBundleLoadFromAsyncOperation* op, int* errorCode)
{
    // The code is read before the Release, which may destroy the operation. The bundle is looked
    // up by instance id and is not owned by the operation, so it outlives it.
    if (errorCode != nullptr)
        *errorCode = op->GetErrorCode();
    AssetBundle* bundle = FindObjectOfType<AssetBundle>(op->GetAssetBundleInstanceID());
    op->Release();
    return bundle;
}
}

// Runs the steps of the asynchronous load on the calling thread, without the job or the queue. The
// result of OpenArchive can be ignored, because IntegrateMainThread looks at the recorded error.
AssetBundle* LoadAssetBundleFromFile(const std::string& path, uint32_t crc, int* errorCode)
{
    AssetBundleLoadFromFileAsyncOperation* op = new AssetBundleLoadFromFileAsyncOperation(path);
    op->SetExpectedCRC(crc);
    op->OpenArchive();
    op->IntegrateAndRelease();
    return TakeResult(op, errorCode);
}

AssetBundle* LoadAssetBundleFromMemory(const void* data, size_t size, uint32_t crc, int* errorCode)
{
    AssetBundleLoadFromStreamAsyncOperation* op = new AssetBundleLoadFromStreamAsyncOperation("memory");
    op->SetExpectedCRC(crc);
    // A size of 0 still counts as accepted: FeedData creates the converter and returns true, and
    // FinishData then decides on the empty input.
    if (op->FeedData(data, size))
        op->FinishData();
    // Called after a failure as well, since it marks the operation done and gives back the load's
    // reference; TakeResult drops the remaining one.
    op->IntegrateAndRelease();
    return TakeResult(op, errorCode);
}
