// The asset-catalog file system: a read-only handler of the file-system chain that claims every
// path beginning with its prefix ("res:") and serves it from the named data asset of the
// application's asset catalog ("res:a/b" and "res:/a/b" both name the asset "a/b").
//
// Asset catalogs are a phone-platform facility; here a DataAssetSource stands in for them. The
// default source reads a folder of files named by their asset names (a name that could leave the
// folder is refused); tests and tools install their own source.
//
// Threads: no locking of its own; an open file belongs to the entry that opened it and is used by
// one thread at a time. The source is installed before the handler is mounted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Files/FileSystemHandler.h"

typedef std::shared_ptr<const std::vector<uint8_t>> DataAssetBytes;

class DataAssetSource
{
public:
    virtual ~DataAssetSource() = default;
    // The asset's bytes, or null when there is no such asset or it holds no data.
    virtual DataAssetBytes Load(const std::string& name) = 0;
};

// Serves files of one folder; asset names with "..", a leading "/" or a backslash are refused.
class FolderDataAssetSource : public DataAssetSource
{
public:
    explicit FolderDataAssetSource(std::string folder) : m_Folder(std::move(folder)) {}
    DataAssetBytes Load(const std::string& name) override;

private:
    std::string m_Folder;
};

class AssetCatalogFileSystemHandler : public FileSystemHandler
{
public:
    // The source is not owned; null serves no assets.
    AssetCatalogFileSystemHandler(const char* prefix, DataAssetSource* source);
    ~AssetCatalogFileSystemHandler() override;

    bool Open(FileEntry& entry, int mode, int options) override;
    bool ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read) override;
    bool WriteAt(FileEntry&, uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
    bool Write(FileEntry&, uint64_t, const void*, uint64_t*) override { return false; }
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool SetLength(FileEntry&, uint64_t) override { return false; }
    uint64_t Size(FileEntry& entry) override;

    bool IsHandlerForPath(const char* path) override;
    std::string ToAbsolute(const char* path) override;
    bool IsAbsolute(const char* path) override;
    void AttachEntry(FileEntry& entry) override;
    const char* Name() override { return "AssetCatalog"; }
    bool ParentPath(const char*, std::string&) override { return false; }
    const char* LastPathComponent(const char*) override { return ""; }
    bool IsDirectory(FileEntry&) override { return false; }
    bool IsSymbolicLink(FileEntry& entry) override;
    DateTime LastModified(FileEntry& entry) override;
    bool IsLocked(FileEntry&) override { return false; }
    bool SetFileFlags(FileEntry&, uint32_t, uint32_t) override { return false; }
    bool CreateFile(FileEntry&) override { return false; }
    bool CreateDirectory(FileEntry&) override { return false; }
    bool Delete(FileEntry&, bool) override { return false; }
    bool DeleteRecursive(FileEntry& entry) override
    {
        Delete(entry, true);
        return true;
    }
    bool ResolveSymbolicLink(FileEntry& entry, FileEntry& out) override;
    bool Lock(FileEntry&, int) override { return true; }
    bool Copy(FileEntry& source, FileEntry& destination) override;
    bool Move(FileEntry& source, FileEntry& destination) override;
    bool Enumerate(FileEntry&, dynamic_array<FileEntryInfo>&, bool, uint64_t*, uint32_t) override { return false; }
    bool Exists(FileEntry& entry) override;

    // The asset name a path stands for.
    std::string AssetNameForPath(const char* path) const;
    const std::string& GetPrefix() const { return m_Prefix; }

private:
    struct File;
    DataAssetBytes LoadDataAsset(const std::string& name);

    std::string m_Prefix;
    DataAssetSource* m_Source;
};

// The process's handler, mounted by the engine start-up without graphics and unmounted at
// shutdown. The source stays the caller's.
void MountAssetCatalogFileSystem(DataAssetSource* source);
void UnmountAssetCatalogFileSystem();
AssetCatalogFileSystemHandler* GetAssetCatalogFileSystem();
