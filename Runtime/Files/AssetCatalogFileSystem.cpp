/*
 * Serves named data assets as read-only files to the file-system chain. A path loses its prefix to
 * become an asset name, the source loads the whole asset into memory, and Open hangs a File with
 * those bytes on the entry. Reads and seeks then work on that memory, with the position kept in
 * the File until Close frees it. One handler per process is held in a file-level pointer between
 * mounting and unmounting.
 */
#include "Runtime/Files/AssetCatalogFileSystem.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"

// State of one open entry, built by Open in memory from MemAlloc and ended by Close. bytes points
// into the vector that asset holds, so it is valid only as long as asset is.
struct AssetCatalogFileSystemHandler::File
{
    DataAssetBytes asset; // retained until Close
    const uint8_t* bytes;
    uint64_t length;
    uint64_t position;
};

// =====================================================================================
// [SECTION] Folder source
// =====================================================================================
DataAssetBytes FolderDataAssetSource::Load(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos || name.find('\\') != std::string::npos)
        return nullptr;
    std::string path = JoinPath(m_Folder, name);
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    uint8_t chunk[65536];
    size_t n;
    // Each pass appends just the n bytes read: a 70000-byte file comes as 65536 and then 4464.
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(f);
    if (bytes->empty())
        return nullptr; // an asset counts only with data
    return bytes;
}

// =====================================================================================
// [SECTION] Handler
// =====================================================================================
AssetCatalogFileSystemHandler::AssetCatalogFileSystemHandler(const char* prefix, DataAssetSource* source)
    : m_Prefix(prefix ? prefix : ""), m_Source(source)
{
}

AssetCatalogFileSystemHandler::~AssetCatalogFileSystemHandler() = default;

// "res:/a/b" shares four characters with the prefix "res:", then the slash is skipped, leaving
// "a/b"; the folder source would refuse a name that kept its leading slash. The path must not be
// null, since it is read without a check.
std::string AssetCatalogFileSystemHandler::AssetNameForPath(const char* path) const
{
    size_t common = 0;
    while (path[common] && common < m_Prefix.size() && path[common] == m_Prefix[common])
        ++common;
    const char* rest = path + common;
    while (*rest == '/')
        ++rest;
    return rest;
}

DataAssetBytes AssetCatalogFileSystemHandler::LoadDataAsset(const std::string& name)
{
    if (m_Source == nullptr)
    {
        // No asset catalog on this system: say which path went unserved.
        LogString(FormatLogString("Asset catalog file system is since iOS9 (path: \"%s\")", name.c_str()).c_str());
        return nullptr;
    }
    DataAssetBytes bytes = m_Source->Load(name);
    // An empty vector from the source becomes null here, so callers need only one test and an
    // opened asset has at least one byte.
    return bytes && !bytes->empty() ? bytes : nullptr;
}

bool AssetCatalogFileSystemHandler::Open(FileEntry& entry, int mode, int)
{
    if (mode != kFileModeRead)
        return false;
    DataAssetBytes asset = LoadDataAsset(AssetNameForPath(entry.Path()));
    if (!asset)
        return false;
    void* memory = MemAlloc(sizeof(File), alignof(File), kMemFile, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return false;
    File* file = new (memory) File{asset, asset->data(), (uint64_t)asset->size(), 0};
    // The entry is changed only from here on, once both the asset and the memory are in hand, so a
    // failed Open leaves it as it was.
    entry.handler = this;
    entry.SetAdapter(this);
    entry.file = file;
    return true;
}

bool AssetCatalogFileSystemHandler::ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read)
{
    File* f = static_cast<File*>(entry.file);
    if (f == nullptr || f->bytes == nullptr)
        return false;
    uint64_t copied = 0;
    // An offset past the end is not an error: it answers true with zero bytes.
    if (offset <= f->length)
    {
        // Clamps to the bytes left: with length 100, offset 90 and size 20, 10 bytes are copied.
        // Subtracting here, instead of adding offset and size, keeps a huge size from wrapping
        // around.
        copied = size > f->length - offset ? f->length - offset : size;
        if (copied > 0)
            memcpy(buffer, f->bytes + offset, (size_t)copied);
    }
    if (read)
        *read = copied;
    // A positioned read moves the position too, to 100 in that case; Read relies on this to
    // advance.
    f->position = offset + copied;
    return true;
}

bool AssetCatalogFileSystemHandler::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read)
{
    File* f = static_cast<File*>(entry.file);
    if (f == nullptr)
        return false;
    return ReadAt(entry, f->position, size, buffer, read);
}

bool AssetCatalogFileSystemHandler::Close(FileEntry& entry)
{
    File* f = static_cast<File*>(entry.file);
    if (f == nullptr)
        return false;
    // Placement new built the File, so its destructor must be called by hand before the memory is
    // freed.
    f->~File(); // releases the data asset
    MemFree(f, kMemFile);
    entry.lastError = kFileErrorNone;
    entry.file = nullptr;
    return true;
}

bool AssetCatalogFileSystemHandler::Seek(FileEntry& entry, int64_t offset, int origin)
{
    File* f = static_cast<File*>(entry.file);
    if (f == nullptr || f->bytes == nullptr)
        return false;
    int64_t length = (int64_t)f->length;
    int64_t target;
    switch (origin)
    {
    case kFileSeekBegin: target = offset; break;
    case kFileSeekCurrent: target = (int64_t)f->position + offset; break;
    // Counted backwards from the end: with length 100, offset 10 gives 90, and a negative offset
    // lands past the end and is refused.
    case kFileSeekEnd: target = length - offset; break;
    // An unknown origin rewinds to the start and succeeds, whatever the offset.
    default: f->position = 0; return true;
    }
    // A target before the start would let the next read begin before the data.
    if (target < 0 || target > length)
        return false;
    f->position = (uint64_t)target;
    return true;
}

uint64_t AssetCatalogFileSystemHandler::Position(FileEntry& entry)
{
    File* f = static_cast<File*>(entry.file);
    return f ? f->position : 0;
}

uint64_t AssetCatalogFileSystemHandler::Size(FileEntry& entry)
{
    if (File* f = static_cast<File*>(entry.file))
        return f->length;
    // An entry without an open File costs a full load of the asset just to count its bytes; a
    // missing asset gives 0.
    DataAssetBytes asset = LoadDataAsset(AssetNameForPath(entry.Path()));
    return asset ? (uint64_t)asset->size() : 0;
}

bool AssetCatalogFileSystemHandler::IsHandlerForPath(const char* path) { return path && StrStartsWith(path, m_Prefix.c_str()); }
std::string AssetCatalogFileSystemHandler::ToAbsolute(const char* path) { return JoinPath(m_Prefix, path ? path : ""); }
bool AssetCatalogFileSystemHandler::IsAbsolute(const char* path) { return IsHandlerForPath(path); }

// Binds the entry to this handler without loading anything. FileAccessor::Open refuses an entry
// without an adapter, so the binding has to come first.
void AssetCatalogFileSystemHandler::AttachEntry(FileEntry& entry)
{
    entry.handler = this;
    entry.SetAdapter(this);
}

bool AssetCatalogFileSystemHandler::IsSymbolicLink(FileEntry& entry)
{
    entry.lastError = kFileErrorNotSupported;
    return false;
}

DateTime AssetCatalogFileSystemHandler::LastModified(FileEntry& entry)
{
    entry.lastError = kFileErrorNotSupported;
    return DateTime();
}

bool AssetCatalogFileSystemHandler::ResolveSymbolicLink(FileEntry& entry, FileEntry&)
{
    entry.lastError = kFileErrorNotSupported;
    return false;
}

bool AssetCatalogFileSystemHandler::Copy(FileEntry& source, FileEntry&)
{
    source.lastError = kFileErrorNotSupported;
    return false;
}

bool AssetCatalogFileSystemHandler::Move(FileEntry& source, FileEntry&)
{
    source.lastError = kFileErrorNotSupported;
    return false;
}

bool AssetCatalogFileSystemHandler::Exists(FileEntry& entry) { return (bool)LoadDataAsset(AssetNameForPath(entry.Path())); }

// =====================================================================================
// [SECTION] The process's handler
// =====================================================================================
namespace
{
AssetCatalogFileSystemHandler* s_Handler = nullptr;
}

void MountAssetCatalogFileSystem(DataAssetSource* source)
{
    FileSystem* fs = GetFileSystem();
    // When a handler is already mounted, the source of a second call is ignored.
    if (s_Handler || fs == nullptr)
        return;
    void* memory = MemAlloc(sizeof(AssetCatalogFileSystemHandler), alignof(AssetCatalogFileSystemHandler), kMemPermanent, 0,
                            __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    s_Handler = new (memory) AssetCatalogFileSystemHandler("res:", source);
    fs->Mount(s_Handler);
}

void UnmountAssetCatalogFileSystem()
{
    if (!s_Handler)
        return;
    // The chain must let go of the handler before it is destroyed, or it would hold a dangling
    // pointer.
    if (FileSystem* fs = GetFileSystem())
        fs->Unmount(s_Handler);
    s_Handler->~AssetCatalogFileSystemHandler();
    MemFree(s_Handler, kMemPermanent);
    s_Handler = nullptr;
}

AssetCatalogFileSystemHandler* GetAssetCatalogFileSystem() { return s_Handler; }
