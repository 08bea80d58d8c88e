/*
 * Finds the user's configuration folder, creates folders, and reads and writes files whole.
 * Failures are reported through the return value: false, or an empty path from
 * GetUserConfigFolder.
 */
#include "Platform/Foundation/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A function-local static is built on first use, so it is ready even for callers that run during
// static initialization.
std::string& ConfigFolderOverride()
{
    static std::string s_Path;
    return s_Path;
}

// stat follows symbolic links, so a link to a folder counts as one.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}

std::string GetUserConfigFolder()
{
    // Setting an empty override brings back the environment lookup.
    if (!ConfigFolderOverride().empty())
        return ConfigFolderOverride();
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // The base-directory rules ignore a relative value.
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/.config";
    return std::string();
}

void SetUserConfigFolderForTests(std::string_view path) { ConfigFolderOverride() = std::string(path); }

bool CreateFolderWithParents(const std::string& path)
{
    if (path.empty())
        return false;
    if (IsFolder(path))
        return true;
    size_t slash = path.find_last_of('/');
    // Parents come first: "/a/b/c" recurses to "/a/b", then "/a", and creates them on the way
    // back. A slash at index 0 is the root and ends the recursion.
    if (slash != std::string::npos && slash > 0 && !CreateFolderWithParents(path.substr(0, slash)))
        return false;
    // EEXIST covers another process creating the path after the check above; IsFolder then rejects
    // a plain file of that name.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return IsFolder(path);
    return false;
}

bool WriteFileAtomically(const std::string& path, std::string_view content)
{
    // The temporary file sits beside the target because rename cannot cross file systems.
    std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < content.size())
    {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += (size_t)n;
    }
    // Flushed before the rename, so the new name does not appear ahead of its content on disk.
    bool ok = fsync(fd) == 0;
    // close stands first in the expression so that it runs even when fsync failed.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0)
    {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ReadSmallFile(const std::string& path, std::string& out, size_t maxBytes)
{
    out.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char buffer[4096];
    bool ok = true;
    for (;;)
    {
        size_t n = fread(buffer, 1, sizeof(buffer), f);
        if (n == 0)
        {
            ok = ferror(f) == 0;
            break;
        }
        // Tested before appending, so out never exceeds maxBytes; a file of exactly maxBytes is
        // accepted.
        if (out.size() + n > maxBytes)
        {
            ok = false;
            break;
        }
        out.append(buffer, n);
    }
    fclose(f);
    if (!ok)
        out.clear();
    return ok;
}
