// The local disk handler: C stdio streams and POSIX calls.
#pragma once

#include "Runtime/Files/FileSystemHandler.h"

// Gives the file layer its access to the local disk, as a chain of classes over FileSystemHandler.
// LocalFileSystemHandler adds nothing of its own, LocalFileSystemPosix overrides the operations on
// files, folders and links, and LocalFileSystemiPhone replaces only the file flags and some folder
// lookups. File operations take the caller's FileEntry, which also carries the error code in
// lastError. Folder lookups need no entry and return strings.
class LocalFileSystemHandler : public FileSystemHandler
{
};

class LocalFileSystemPosix : public LocalFileSystemHandler
{
public:
    bool Open(FileEntry& entry, int mode, int options) override;
    bool ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read) override;
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read) override;
    bool WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* written) override;
    bool Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* written) override;
    bool Close(FileEntry& entry) override;
    bool Seek(FileEntry& entry, int64_t offset, int origin) override;
    uint64_t Position(FileEntry& entry) override;
    bool SetLength(FileEntry& entry, uint64_t length) override;
    uint64_t Size(FileEntry& entry) override;
    // Accepts any path, even null. Code that asks several handlers in turn has to ask this one
    // last, or the more specific ones would never get a path.
    bool IsHandlerForPath(const char*) override { return true; }
    std::string ToAbsolute(const char* path) override;
    // Null and the empty string count as relative: for "" the first character is the terminator,
    // not a slash.
    bool IsAbsolute(const char* path) override { return path != nullptr && path[0] == '/'; }
    void AttachEntry(FileEntry& entry) override;
    const char* Name() override { return "Local"; }
    bool ParentPath(const char* path, std::string& out) override;
    const char* LastPathComponent(const char* path) override;
    bool IsDirectory(FileEntry& entry) override;
    bool IsSymbolicLink(FileEntry& entry) override;
    DateTime LastModified(FileEntry& entry) override;
    bool IsLocked(FileEntry& entry) override;
    // Reports success and changes nothing; LocalFileSystemiPhone overrides it.
    bool SetFileFlags(FileEntry&, uint32_t, uint32_t) override { return true; }
    bool CreateFile(FileEntry& entry) override;
    bool CreateDirectory(FileEntry& entry) override;
    bool Delete(FileEntry& entry, bool recursive) override;
    bool DeleteRecursive(FileEntry& entry) override { Delete(entry, true); return true; }
    bool ResolveSymbolicLink(FileEntry& entry, FileEntry& out) override;
    bool Lock(FileEntry& entry, int mode) override;
    bool Copy(FileEntry& source, FileEntry& destination) override;
    bool Move(FileEntry& source, FileEntry& destination) override;
    // Bit 0 of flags forces false before the disk is asked; other bits have no effect. So flags 3
    // gives false, and flags 2 gives the result of Exists.
    bool ReservedD(FileEntry& entry, int flags) override { return (flags & 1) ? false : Exists(entry); }
    bool Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive,
                   uint64_t* reserved, uint32_t flags) override;
    // The reason goes into lastError, so a caller can tell an unsupported call from one that
    // failed.
    bool ReservedE(FileEntry& entry) override { entry.lastError = kFileErrorNotSupported; return false; }
    bool Exists(FileEntry& entry) override;

    // Platform folders.
    virtual std::string ApplicationPath();
    virtual std::string ApplicationContentsPath();
    std::string ManagedFolder();
    std::string DataFolder();
    virtual std::string CachesFolder();
    std::string UserAppDataFolder();
    std::string UserConfigFolder();
    std::string LastErrorText() { return std::string(); }
    bool ReservedF() { return false; }

    std::string HomeDirectory();

private:
    bool EnumerateInto(const char* path, dynamic_array<FileEntryInfo>& list, bool recursive, uint32_t flags);
    std::string m_Home;
};

// The handler the file system creates. On Linux the backup exclusion is a user extended
// attribute, and the folders come from the executable's location and the XDG cache folder.
class LocalFileSystemiPhone : public LocalFileSystemPosix
{
public:
    bool SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value) override;
    std::string ApplicationPath() override;
    // Goes through the virtual ApplicationPath, so a change to that override moves both folders
    // together.
    std::string ApplicationContentsPath() override { return ApplicationPath(); }
    std::string CachesFolder() override;
};

// Name of the extended attribute that marks a file as excluded from backups.
extern const char* const kBackupExclusionAttribute;
// Test hook: forget that a refusing file system was already reported.
void ResetBackupExclusionReport();
