/*
 * Answers each file operation from an installed table of functions or, when there is none, with
 * POSIX calls on the local disk. The table is looked up anew in each operation, so installing or
 * removing one affects the operations that follow. Empty paths are refused before either backend
 * is asked. Failures are returned as false, and on the local disk a failed Move also logs the
 * system's reason.
 */
#include "Runtime/Core/Options/LocalFileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Log/LogReport.h"

namespace CoreLocalFileSystem
{
    namespace
    {
        std::atomic<const Operations*> s_Operations{nullptr};
        // Acquire pairs with the release in SetOperations: a thread that sees the new pointer also
        // sees the table contents written before it was installed.
        const Operations* Installed() { return s_Operations.load(std::memory_order_acquire); }
    }

    void SetOperations(const Operations* operations) { s_Operations.store(operations, std::memory_order_release); }

    bool Exists(const std::string& path)
    {
        if (const Operations* ops = Installed())
            return !path.empty() && ops->exists(path);
        struct stat st;
        // lstat examines a symbolic link itself, so a link whose target is gone still exists here.
        return !path.empty() && lstat(path.c_str(), &st) == 0;
    }

    bool IsDirectory(const std::string& path)
    {
        if (const Operations* ops = Installed())
            return !path.empty() && ops->isDirectory(path);
        struct stat st;
        // stat follows symbolic links, so a link to a folder counts as a folder.
        return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool CreateDirectory(const std::string& path)
    {
        if (path.empty())
            return false;
        if (const Operations* ops = Installed())
            return ops->createDirectory(path);
        if (mkdir(path.c_str(), 0755) == 0)
            return true;
        // EEXIST is also set when a file has the name, so the entry's type decides. A folder that
        // another thread made first counts as success.
        return errno == EEXIST && IsDirectory(path);
    }

    bool CreateEmptyFile(const std::string& path)
    {
        if (path.empty())
            return false;
        if (const Operations* ops = Installed())
            return ops->createEmptyFile(path);
        // O_EXCL makes open fail when the name is taken, so an existing file is never opened or
        // changed.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

    namespace
    {
        int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
        {
            // A nonzero result stops the walk and becomes the result of nftw, so Delete returns
            // false at the first failure, with the entries removed so far already gone.
            return remove(path) == 0 ? 0 : -1;
        }
    }

    bool Delete(const std::string& path, bool recursive)
    {
        if (const Operations* ops = Installed())
            return !path.empty() && ops->remove(path, recursive);
        struct stat st;
        if (path.empty() || lstat(path.c_str(), &st) != 0)
            return false;
        // lstat reported a link as a link, so one that points to a folder is removed here, even in
        // a recursive call. For a real folder, remove succeeds only when it is empty.
        if (!S_ISDIR(st.st_mode) || !recursive)
            return remove(path.c_str()) == 0;
        // Depth first, without following symbolic links out of the tree.
        return nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
    }

    bool Move(const std::string& from, const std::string& to)
    {
        if (from.empty() || to.empty())
            return false;
        if (const Operations* ops = Installed())
            return ops->move(from, to);
        // rename works within one mounted file system; a move between two of them fails and is
        // logged below.
        if (rename(from.c_str(), to.c_str()) == 0)
            return true;
        ErrorStringMsg("Moving '%s' to '%s' failed: %s", from.c_str(), to.c_str(), std::strerror(errno));
        return false;
    }
}
