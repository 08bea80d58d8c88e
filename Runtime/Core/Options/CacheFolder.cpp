/*
 * Builds cache folder helpers from the small set of primitives in CoreLocalFileSystem, so each
 * step goes to whichever backend is installed there. Paths arrive as string views and are turned
 * into std::string, the type the primitives take. Nothing is remembered between calls: each helper
 * looks at the file system, then acts on what it found, and reports the outcome through its return
 * value.
 */
#include "Runtime/Core/Options/CacheFolder.h"

#include <vector>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Options/LocalFileSystem.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Utilities/Guid.h"

namespace fs = CoreLocalFileSystem;

std::string CreateTemporaryCacheFolder(std::string_view prefix, int attempts)
{
    // With attempts at zero or below the loop is skipped and the empty string comes back at once.
    for (int i = 0; i < attempts; ++i)
    {
        GUID guid;
        GenerateGUID(guid);
        // No separator is added: the prefix "Cache/" puts the folder inside Cache, while
        // "Cache/tmp-" also starts its name with "tmp-".
        const std::string name = std::string(prefix) + GUIDToString(guid);
        if (fs::Exists(name))
        {
            ReportLogMessage(FormatString("Temporary cache directory '%s' exists", name.c_str()).c_str(), 0, "", 302,
                             kLogModeScriptingWarning, 0);
            continue;
        }
        if (!fs::CreateDirectory(name))
        {
            ReportLogMessage(FormatString("Failed to create temporary cache directory '%s'", name.c_str()).c_str(), 0, "",
                             309, kLogModeScriptingWarning, 0);
            continue;
        }
        return name;
    }
    return std::string();
}

bool CreateDirectoryRecursive(std::string_view pathView)
{
    // Walks up to the nearest existing folder, then creates downwards (no recursion, so a path
    // of many components cannot exhaust the stack).
    std::vector<std::string> missing;
    std::string path(pathView);
    // An empty path leaves the list empty, so the function returns true without creating anything.
    while (!path.empty() && !fs::IsDirectory(path))
    {
        // The parent is taken first, because the next line moves path away.
        std::string parent = RemoveLastPathComponent(path);
        missing.push_back(std::move(path));
        path = std::move(parent);
    }
    // The deepest folder was stored first, so going backwards makes parents before children: with
    // only "a" present, "a/b/c" creates "a/b", then "a/b/c".
    for (size_t i = missing.size(); i-- > 0;)
    {
        // A file in the way fails; so does a folder that cannot be made.
        if (fs::Exists(missing[i]) || !fs::CreateDirectory(missing[i]))
            return false;
    }
    return true;
}

bool MoveFileOrDirectory(std::string_view fromView, std::string_view toView)
{
    const std::string from(fromView), to(toView);
    const std::string parent = RemoveLastPathComponent(to);
    if (!parent.empty() && !fs::IsDirectory(parent))
        return false;
    // On a disk that ignores letter case, renaming "Cache" to "cache" finds the source itself at
    // the destination, and the folder check below would refuse it.
    if (ToLowerAscii(from) == ToLowerAscii(to))
        return fs::Move(from, to);
    if (fs::IsDirectory(to))
        return false;
    return fs::Move(from, to);
}

bool CreateDirectoryIfMissing(std::string_view pathView)
{
    const std::string path(pathView);
    // On the local disk Exists looks at a link itself and IsDirectory follows it, so a link to a
    // folder counts as a folder and a dangling link gives false.
    if (fs::Exists(path))
        return fs::IsDirectory(path);
    return fs::CreateDirectory(path);
}

bool CreateFileIfMissing(std::string_view pathView)
{
    const std::string path(pathView);
    if (fs::Exists(path))
        return !fs::IsDirectory(path);
    return fs::CreateEmptyFile(path);
}

bool DeleteIfExisting(std::string_view pathView, bool recursive)
{
    const std::string path(pathView);
    if (!fs::Exists(path))
        return false;
    return fs::Delete(path, recursive);
}
