#include "Runtime/Files/LocalFileSystem.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/Internal/FilesPath.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include "Runtime/Core/Strings/PathNameUtility.h"

const char* const kBackupExclusionAttribute = "user.zavel.exclude-from-backup";

namespace
{
std::atomic<bool> g_ReportedXattrRefusal{false};

int MapErrno(int e)
{
    switch (e)
    {
        case 0: return kFileErrorNone;
        case EPERM:
        case EACCES: return kFileErrorAccessDenied;
        case ENOENT: return kFileErrorNotFound;
        case EXDEV: return kFileErrorDifferentFileSystem;
        default: return kFileErrorFailed;
    }
}

FILE* Stream(FileEntry& entry) { return static_cast<FILE*>(entry.file); }

// Positions the stream for ReadAt and WriteAt; the entry's error on failure.
bool SeekStream(FileEntry& entry, FILE* f, uint64_t offset)
{
    if (offset > uint64_t(INT64_MAX) || fseeko(f, off_t(offset), SEEK_SET) != 0)
    {
        entry.lastError = MapErrno(errno);
        return false;
    }
    return true;
}
}

void ResetBackupExclusionReport() { g_ReportedXattrRefusal = false; }

bool LocalFileSystemPosix::Open(FileEntry& entry, int mode, int)
{
    FILE* f = nullptr;
    errno = 0;
    int err = 0;
    switch (mode)
    {
        case kFileModeRead: f = fopen(entry.Path(), "rb"); err = f ? 0 : errno; break;
        case kFileModeWrite: f = fopen(entry.Path(), "wb"); err = f ? 0 : errno; break;
        case kFileModeReadWrite:
            f = fopen(entry.Path(), "r+b");
            if (f == nullptr)
                f = fopen(entry.Path(), "w+b");
            err = f ? 0 : errno;
            break;
        case kFileModeAppend:
            f = fopen(entry.Path(), "ab");
            err = f ? 0 : errno;
            if (f)
                fseeko(f, 0, SEEK_END);
            break;
        default: err = -1; break;
    }
    entry.file = f;
    entry.handler = this;
    entry.SetAdapter(this);
    entry.lastError = err == -1 ? kFileErrorFailed : MapErrno(err);
    return entry.lastError == kFileErrorNone;
}

// A positioned read of the descriptor: one system call for the bytes as the file holds them now,
// never a stale stdio buffer (a seek inside the buffer would reuse it) and no refill of a buffer
// that the next positioned read throws away.
bool LocalFileSystemPosix::ReadAt(FileEntry& entry, uint64_t offset, uint64_t size, void* buffer, uint64_t* read)
{
    FILE* f = Stream(entry);
    if (f == nullptr)
        return false;
    if (read)
        *read = 0;
    // Pending writes of the stream reach the file first.
    if (offset > uint64_t(INT64_MAX) || fflush(f) != 0)
    {
        entry.lastError = MapErrno(errno);
        return false;
    }
    const int fd = fileno(f);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < size)
    {
        const uint64_t at = offset + done;
        if (at > uint64_t(INT64_MAX))
            break;
        const size_t want = size_t(std::min<uint64_t>(size - done, uint64_t(1) << 30));
        const ssize_t n = pread(fd, out + done, want, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            entry.lastError = MapErrno(errno);
            if (read)
                *read = done;
            return false;
        }
        if (n == 0)
            break;
        done += uint64_t(n);
    }
    if (read)
        *read = done;
    // The stream goes on after the bytes read, as a seek and a read would leave it.
    if (!SeekStream(entry, f, offset + done))
        return false;
    entry.lastError = kFileErrorNone;
    return true;
}

bool LocalFileSystemPosix::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t* read)
{
    FILE* f = Stream(entry);
    if (f == nullptr)
        return false;
    size_t n = fread(buffer, 1, size_t(size), f);
    if (read)
        *read = n;
    if (ferror(f))
    {
        entry.lastError = MapErrno(errno);
        clearerr(f);
        return false;
    }
    clearerr(f);
    entry.lastError = kFileErrorNone;
    return n > 0;
}

bool LocalFileSystemPosix::WriteAt(FileEntry& entry, uint64_t offset, uint64_t size, const void* data, uint64_t* written)
{
    FILE* f = Stream(entry);
    if (f == nullptr)
        return false;
    if (!SeekStream(entry, f, offset))
        return false;
    return Write(entry, size, data, written);
}

bool LocalFileSystemPosix::Write(FileEntry& entry, uint64_t size, const void* data, uint64_t* written)
{
    FILE* f = Stream(entry);
    if (f == nullptr)
        return false;
    size_t n = fwrite(data, 1, size_t(size), f);
    if (written)
        *written = n;
    entry.lastError = ferror(f) ? MapErrno(errno) : kFileErrorNone;
    clearerr(f);
    return entry.lastError == kFileErrorNone;
}

bool LocalFileSystemPosix::Close(FileEntry& entry)
{
    FILE* f = Stream(entry);
    if (f == nullptr)
        return true;
    entry.file = nullptr;
    entry.lastError = kFileErrorNone;
    if (fclose(f) != 0)
        entry.lastError = MapErrno(errno);
    return entry.lastError == kFileErrorNone;
}

bool LocalFileSystemPosix::Seek(FileEntry& entry, int64_t offset, int origin)
{
    FILE* f = Stream(entry);
    if (f == nullptr)
        return false;
    int whence = origin == kFileSeekCurrent ? SEEK_CUR : origin == kFileSeekEnd ? SEEK_END : SEEK_SET;
    return fseeko(f, off_t(offset), whence) == 0;
}

uint64_t LocalFileSystemPosix::Position(FileEntry& entry)
{
    FILE* f = Stream(entry);
    if (f == nullptr)
        return 0;
    off_t p = ftello(f);
    return p < 0 ? 0 : uint64_t(p);
}

bool LocalFileSystemPosix::SetLength(FileEntry& entry, uint64_t length)
{
    if (length > uint64_t(INT64_MAX))
        return false;
    if (FILE* f = Stream(entry))
        fflush(f);
    return truncate(entry.Path(), off_t(length)) == 0;
}

uint64_t LocalFileSystemPosix::Size(FileEntry& entry)
{
    if (FILE* f = Stream(entry))
        fflush(f);
    struct stat st;
    if (stat(entry.Path(), &st) != 0)
        return 0;
    return uint64_t(st.st_size);
}

std::string LocalFileSystemPosix::HomeDirectory()
{
    if (!m_Home.empty())
        return m_Home;
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == 0)
    {
        struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (home == nullptr)
        return std::string();
    m_Home = home;
    return m_Home;
}

std::string LocalFileSystemPosix::ToAbsolute(const char* path)
{
    if (IsAbsolute(path))
        return path;
    if (path && path[0] == '~')
        return HomeDirectory() + (path + 1);
    return JoinPath(GetCurrentDirectory(), path ? path : "");
}

void LocalFileSystemPosix::AttachEntry(FileEntry& entry)
{
    entry.handler = this;
    entry.SetAdapter(this);
}

bool LocalFileSystemPosix::ParentPath(const char* path, std::string& out)
{
    std::string p(path ? path : "");
    for (char& c : p)
        if (c == '\\')
            c = '/';
    while (!p.empty() && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return false;
    out = p.substr(0, slash);
    return true;
}

const char* LocalFileSystemPosix::LastPathComponent(const char* path) { return FilesLastPathComponent(path); }

bool LocalFileSystemPosix::IsDirectory(FileEntry& entry)
{
    struct stat st;
    return stat(entry.Path(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LocalFileSystemPosix::IsSymbolicLink(FileEntry& entry)
{
    struct stat st;
    return lstat(entry.Path(), &st) == 0 && S_ISLNK(st.st_mode);
}

DateTime LocalFileSystemPosix::LastModified(FileEntry& entry)
{
    struct stat st;
    if (stat(entry.Path(), &st) != 0)
        return DateTime();
    return DateTime::FromSeconds(int64_t(st.st_mtime));
}

bool LocalFileSystemPosix::IsLocked(FileEntry& entry)
{
    if (IsDirectoryCreated(entry.Path()))
    {
        std::set<std::string> items;
        EnumerateDirectory(entry.Path(), 0, items);
        for (const std::string& item : items)
            if (IsFileLocked(item.c_str()))
                return true;
        return false;
    }
    if (!IsExistingFile(entry.Path()))
        return false;
    FileEntry probe(entry);
    probe.handler = this;
    probe.SetAdapter(this);
    if (!Open(probe, kFileModeRead, 0))
        return true;
    int fd = fileno(Stream(probe));
    bool failed = flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!failed)
        flock(fd, LOCK_UN | LOCK_NB);
    Close(probe);
    return failed;
}

bool LocalFileSystemPosix::CreateFile(FileEntry& entry)
{
    FILE* f = fopen(entry.Path(), "w");
    if (f == nullptr)
        return false;
    fclose(f);
    return true;
}

bool LocalFileSystemPosix::CreateDirectory(FileEntry& entry) { return mkdir(entry.Path(), 0755) == 0; }

bool LocalFileSystemPosix::Delete(FileEntry& entry, bool recursive)
{
    if (IsDirectory(entry))
    {
        bool link = IsSymbolicLink(entry);
        if (recursive && !link)
        {
            dynamic_array<FileEntryInfo> items(kMemDynamicArray);
            EnumerateInto(entry.Path(), items, false, 0);
            for (size_t i = 0; i < items.size(); ++i)
            {
                // Records never hold a cut path (they refuse long ones), so the child is the item.
                FileEntry child;
                child.SetPathOnly(items[i].path);
                AttachEntry(child);
                Delete(child, true);
            }
        }
        if (!link)
            return rmdir(entry.Path()) == 0;
    }
    return unlink(entry.Path()) == 0;
}

bool LocalFileSystemPosix::ResolveSymbolicLink(FileEntry& entry, FileEntry& out)
{
    if (IsSymbolicLink(entry))
    {
        char target[1024];
        ssize_t n = readlink(entry.Path(), target, sizeof(target));
        if (n < 0 || n >= ssize_t(sizeof(target)))
            return false;
        target[n] = 0;
        out.Set(target);
        return true;
    }
    std::string copy = entry.Path();
    out.Set(copy.c_str());
    return true;
}

bool LocalFileSystemPosix::Lock(FileEntry& entry, int mode)
{
    if (mode == kFileLockRelease)
    {
        FILE* f = Stream(entry);
        if (f != nullptr && flock(fileno(f), LOCK_UN) == 0)
            return Close(entry);
        return false;
    }
    if (Stream(entry) == nullptr && !Open(entry, kFileModeReadWrite, 1))
        return false;
    if (flock(fileno(Stream(entry)), mode | LOCK_NB) == 0)
        return true;
    Close(entry);
    return false;
}

bool LocalFileSystemPosix::Copy(FileEntry& source, FileEntry& destination)
{
    FileAccessor in, out;
    if (!in.OpenPath(source.Path(), kFileModeRead, 0) || !out.OpenPath(destination.Path(), kFileModeWrite, 0))
        return false;
    uint64_t size = in.Size();
    if (size == 0)
        return true;
    return CopyAccessorContents(in, out, size);
}

bool LocalFileSystemPosix::Move(FileEntry& source, FileEntry& destination)
{
    std::string from = ToAbsolute(source.Path());
    std::string to = ToAbsolute(destination.Path());
    errno = 0;
    int r = rename(from.c_str(), to.c_str());
    source.lastError = r == 0 ? kFileErrorNone : MapErrno(errno);
    return source.lastError == kFileErrorNone;
}

bool LocalFileSystemPosix::Enumerate(FileEntry& entry, dynamic_array<FileEntryInfo>& list, bool recursive,
                                     uint64_t*, uint32_t flags)
{
    return EnumerateInto(entry.Path(), list, recursive, flags);
}

bool LocalFileSystemPosix::EnumerateInto(const char* path, dynamic_array<FileEntryInfo>& list, bool recursive, uint32_t flags)
{
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return false;
    std::string base(path);
    if (base.empty() || base.back() != '/')
        base.push_back('/');
    bool ok = true;
    while (struct dirent* d = readdir(dir))
    {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        std::string full = base + d->d_name;
        FileEntryInfo info{};
        if (!SetFileEntryInfoPath(info, full.c_str(), full.size()))
            continue; // refused, never cut
        struct stat st;
        struct stat lst;
        bool haveStat = stat(info.path, &st) == 0;
        info.isDirectory = haveStat && S_ISDIR(st.st_mode);
        info.isSymbolicLink = lstat(info.path, &lst) == 0 && S_ISLNK(lst.st_mode);
        info.isHidden = d->d_name[0] == '.';
        if (haveStat)
            info.lastModified = DateTime::FromSeconds(int64_t(st.st_mtime));
        if (FileEnumerationExcludes(flags, d->d_name, info.isDirectory, info.isHidden))
            continue;
        list.push_back(info);
        if (recursive && info.isDirectory)
        {
            if (!EnumerateInto(info.path, list, recursive, flags))
            {
                ok = false;
                break;
            }
        }
    }
    closedir(dir);
    return ok;
}

bool LocalFileSystemPosix::Exists(FileEntry& entry) { return access(entry.Path(), F_OK) == 0; }

std::string LocalFileSystemPosix::ApplicationPath() { return std::string(); }
std::string LocalFileSystemPosix::ApplicationContentsPath() { return FilesPathWithoutLastComponent(ApplicationPath()); }
std::string LocalFileSystemPosix::ManagedFolder() { return JoinPath(DataFolder(), "Managed"); }
std::string LocalFileSystemPosix::DataFolder() { return JoinPath(ApplicationContentsPath(), "Data"); }

std::string LocalFileSystemPosix::CachesFolder()
{
    std::string user = UserAppDataFolder();
    if (user.empty())
        return std::string();
    std::string caches = JoinPath(user, "Caches");
    ::CreateDirectory(caches.c_str());
    return caches;
}

std::string LocalFileSystemPosix::UserAppDataFolder() { return UserConfigFolder(); }

std::string LocalFileSystemPosix::UserConfigFolder()
{
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == 0)
        return std::string();
    std::string folder = JoinPath(home, ".config/zavel3d");
    if (!IsDirectoryCreated(folder.c_str()))
    {
        PrintfConsole("Creating user config folder: %s\n", folder.c_str());
        mkdir(folder.c_str(), 0700);
    }
    return folder;
}

// ---------------------------------------------------------------------------------------------

bool LocalFileSystemiPhone::SetFileFlags(FileEntry& entry, uint32_t mask, uint32_t value)
{
    const uint32_t kBits = kFileFlagExcludeFromBackup | kFileFlagExcludeFromBackupAlt;
    if ((mask & kBits) == 0)
        return true;
    int r;
    if (value & kBits)
    {
        const char one = 1;
        r = setxattr(entry.Path(), kBackupExclusionAttribute, &one, 1, 0);
    }
    else
    {
        r = removexattr(entry.Path(), kBackupExclusionAttribute);
        if (r != 0 && errno == ENODATA)
            r = 0;
    }
    if (r == 0)
        return true;
    if (errno == ENOTSUP || errno == EOPNOTSUPP)
    {
        // Some file systems (tmpfs without user attributes, ...) refuse them: nothing to exclude.
        if (!g_ReportedXattrRefusal.exchange(true))
            WarningStringMsg("The file system refuses extended attributes; backup exclusion is not recorded ('%s')",
                             entry.Path());
        return true;
    }
    return false;
}

std::string LocalFileSystemiPhone::ApplicationPath()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    buffer[n] = 0;
    return FilesPathWithoutLastComponent(buffer);
}

std::string LocalFileSystemiPhone::CachesFolder()
{
    const char* xdg = getenv("XDG_CACHE_HOME");
    std::string base = (xdg && xdg[0]) ? std::string(xdg) : JoinPath(HomeDirectory(), ".cache");
    if (base.empty())
        return std::string();
    std::string caches = JoinPath(base, "zavel3d");
    mkdir(base.c_str(), 0700);
    mkdir(caches.c_str(), 0700);
    return caches;
}
