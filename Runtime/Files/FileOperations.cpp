/*
 * Copies and moves files or folder trees, and tries to leave one complete set of data behind when
 * a step fails. A move first asks the shared handler to do it directly and falls back to copy and
 * delete when the two sides differ or the handler cannot. The copy goes through the handler when
 * both sides share one, otherwise through a buffer, and descends folder by folder with a chain of
 * absolute paths that reveals link loops. Rollback moves a backup into place or copies the data
 * back, and failures there are logged with the paths involved.
 */
#include "Runtime/Files/FileOperations.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Strings/PathNameUtility.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
const char kCleanupFailed[] = "Unable to cleanup copied data after failed file move operation from '%s' to '%s'.";
const char kRollbackFailed[] =
    "Error while rolling data back after failed file move operation from '%s' to '%s'. Backup is located at '%s'";

void Report(const std::string& message, int mode) { ReportLogMessage(message.c_str(), 0, "", 0, mode, 0); }

// Handler and adapter must both match before one handler may be given both entries in a single
// Copy or Move call.
bool SameSide(const FileEntry& a, const FileEntry& b) { return a.handler == b.handler && a.adapter == b.adapter; }

// "." and ".." resolved on the text; the path is absolute.
std::string NormalizePath(const std::string& path)
{
    // For example, "/a/./b/../c/" collects a and b, drops b at "..", adds c and yields "/a/c".
    // Empty parts from doubled or trailing slashes are skipped, and ".." at the root has no
    // effect.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size())
    {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(i, slash - i);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        i = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

bool IsSameOrAncestor(const std::string& ancestor, const std::string& path)
{
    if (ancestor == "/" || ancestor == path)
        return true;
    // The slash test keeps "/a/b" from counting as an ancestor of "/a/bc". Both paths must be
    // normalized, since the comparison is on text alone.
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 && path[ancestor.size()] == '/';
}

// The folders being copied, outermost first, by the absolute path the copy reached them at
// (a followed link contributes its target).
typedef std::vector<std::string> CopyChain;

// Where a directory link leads, or "" when that cannot be told.
std::string LinkTarget(FileEntry& link, const std::string& parent)
{
    FileEntry target;
    if (!link.handler->ResolveSymbolicLink(link, target) || target.Path()[0] == 0)
        return std::string();
    std::string t = target.Path();
    // A relative target is taken from the folder that holds the link: "../x" in "/a/b" becomes
    // "/a/x".
    if (t[0] != '/')
        t = parent + "/" + t;
    return NormalizePath(t);
}

bool CopyFile(FileEntry& source, FileEntry& destination)
{
    if (SameSide(source, destination))
        return source.handler->Copy(source, destination);
    FileAccessor in, out;
    if (!in.Open(source, kFileModeRead, 0) || !out.Open(destination, kFileModeWrite, 0))
        return false;
    const uint64_t size = in.Size();
    if (size == 0)
        return true;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    // The buffer never exceeds 64 KiB: a file of 100000 bytes is copied as 65536 and then 34464
    // bytes.
    buffer.resize_uninitialized(size_t(std::min<uint64_t>(size, 65536)));
    uint64_t done = 0;
    while (done < size)
    {
        uint64_t got = 0, written = 0;
        if (!in.Read(std::min<uint64_t>(buffer.size(), size - done), buffer.data(), &got))
            return false;
        // A source that shrank while copying would otherwise be read for ever.
        if (got == 0)
            return false;
        // A short write counts as failure, because the bytes left over would otherwise be missing
        // from the copy.
        if (!out.Write(got, buffer.data(), &written) || written != got)
            return false;
        done += written;
    }
    // The result of closing is part of the copy's result, so an error that shows up only at close
    // is not lost.
    return out.Close();
}

bool CopyTree(FileEntry& source, FileEntry& destination, uint32_t flags, CopyChain& chain)
{
    if (source.handler == nullptr || destination.handler == nullptr)
        return false;
    // The result is ignored, so a destination that does not exist yet does not stop the copy.
    if (flags & FileOps::kCopyDeleteDestinationFirst)
        destination.handler->Delete(destination, true);
    if (!source.handler->IsDirectory(source))
        return CopyFile(source, destination);

    destination.handler->CreateDirectory(destination);
    dynamic_array<FileEntryInfo> list(kMemDynamicArray);
    // The listing is not recursive; the descent happens through CopyTree so that links can be
    // checked at each level.
    source.handler->Enumerate(source, list, false, nullptr, 0);
    // This has to be a copy: push_back in the loop may move the chain's storage and would leave a
    // reference dangling.
    const std::string parent = chain.back();
    for (size_t i = 0; i < list.size(); ++i)
    {
        FileEntry child(list[i].path);
        std::string reached = NormalizePath(parent + "/" + child.FileName());
        if (list[i].isDirectory && list[i].isSymbolicLink && child.handler != nullptr)
        {
            reached = LinkTarget(child, parent);
            bool loop = reached.empty();
            // A link loops when its target is, or contains, a folder now being copied. With the
            // chain "/a", "/a/b", a link to "/a" is skipped, while one to "/a/c" is copied as a
            // folder. A target that cannot be resolved is treated as a loop.
            for (size_t k = 0; !loop && k < chain.size(); ++k)
                loop = IsSameOrAncestor(reached, chain[k]);
            if (loop)
            {
                Report(FormatLogString("Directory link '%s' leads back into the copied folder; it is not copied.",
                                       child.Path()), kLogModeScriptingWarning);
                continue;
            }
        }
        FileEntry target(JoinPath(destination.Path(), child.FileName()));
        chain.push_back(reached);
        // Children replace their counterparts whatever flags the caller gave. Copying a folder
        // holding x over one holding x and y with flags 0 replaces x and keeps y.
        const bool ok = CopyTree(child, target, FileOps::kCopyDeleteDestinationFirst, chain);
        // Pop before testing the result, so the chain again ends with the current folder on both
        // paths.
        chain.pop_back();
        if (!ok)
            return false;
    }
    return true;
}
}

namespace FileOps
{
bool CopyFileOrDirectory(FileEntry& source, FileEntry& destination, uint32_t flags)
{
    if (source.handler == nullptr || destination.handler == nullptr)
        return false;
    CopyChain chain;
    // The chain starts with the absolute source path, because link targets are compared with it as
    // absolute text.
    chain.push_back(NormalizePath(source.handler->ToAbsolute(source.Path())));
    return CopyTree(source, destination, flags, chain);
}

bool MoveFileOrDirectory(FileEntry& source, FileEntry& destination, uint32_t flags)
{
    if (source.handler == nullptr || destination.handler == nullptr)
    {
        source.lastError = kFileErrorFailed;
        return false;
    }
    if (SameSide(source, destination))
    {
        if (source.handler->Move(source, destination))
            return true;
        // These two errors mean the handler cannot move between these places, so copying may still
        // work. Other errors end the move here, before the destination is touched.
        if (source.lastError != kFileErrorDifferentFileSystem && source.lastError != kFileErrorNotSupported)
            return false;
    }
    else
        source.lastError = kFileErrorDifferentFileSystem;

    // Flags 2 takes a backup of an existing destination. Flags 3 does not pass this test; its bit
    // 0 makes the copy delete the destination first instead.
    const bool replace = (flags & 3) == kMoveReplaceExisting && destination.handler->Exists(destination);
    FileEntry backup;
    if (replace)
    {
        backup.Set(AppendPathExtension(destination.Path(), "bak").c_str());
        // The path with the added extension may be routed to another handler, which could not take
        // part in a plain move. Checking now leaves the destination untouched.
        if (!SameSide(backup, destination))
        {
            destination.lastError = kFileErrorDifferentFileSystem;
            return false;
        }
        if (!destination.handler->Move(destination, backup))
            return false;
        // Keep the backup out of device backups.
        backup.handler->SetFileFlags(backup, 11, 3);
    }

    if (MoveByCopyAndDelete(source, destination, flags))
    {
        // The move has already succeeded, so a backup that cannot be deleted is logged but does
        // not change the result.
        if (replace && (backup.handler == nullptr || !backup.handler->Delete(backup, true)))
            Report(FormatLogString("Unable to delete backup after file move operation from '%s' to '%s'.", source.Path(),
                                   destination.Path()), kLogModeError);
        return true;
    }
    if (replace)
    {
        if (SameSide(backup, destination))
        {
            // When the old destination is back in place, the failure is returned without a log
            // entry. Otherwise the message says where the backup lies.
            if (backup.handler->Move(backup, destination))
                return false;
        }
        else
            backup.lastError = kFileErrorDifferentFileSystem;
        Report(FormatLogString(kRollbackFailed, source.Path(), destination.Path(), backup.Path()),
               kLogModeError | kLogModeFatal);
    }
    return false;
}

bool MoveByCopyAndDelete(FileEntry& source, FileEntry& destination, uint32_t flags)
{
    if (!CopyFileOrDirectory(source, destination, flags))
    {
        if (destination.handler != nullptr && destination.handler->Delete(destination, true))
            return false;
        Report(FormatLogString(kCleanupFailed, source.Path(), destination.Path()), kLogModeError);
        return false;
    }
    if (source.handler->IsDirectory(source))
    {
        // A folder is renamed before it is deleted, so the source path does not show a
        // half-deleted tree while the delete runs.
        FileEntry aside(AppendPathExtension(source.Path(), "tmp"));
        if (!SameSide(aside, source))
        {
            source.lastError = kFileErrorDifferentFileSystem;
            aside = source;
        }
        else if (!source.handler->Move(source, aside))
        {
            if (source.lastError != kFileErrorDifferentFileSystem && source.lastError != kFileErrorNotSupported)
            {
                // The source could not be renamed and is still whole, so the fresh copy is removed
                // and the source stays the one set of data.
                if (!destination.handler->Delete(destination, true))
                    Report(FormatLogString(kCleanupFailed, source.Path(), destination.Path()), kLogModeError);
                return false;
            }
            // Renaming is not possible here, so the folder is deleted under its own name.
            aside = source;
        }
        if (aside.handler != nullptr && aside.handler->Delete(aside, true))
            return true;
        source.lastError = aside.lastError;
        // The failed delete may have removed part of the tree, so the complete copy at the
        // destination is used to restore the source. If that fails too, the log names the
        // destination as the place of the data.
        if (!CopyFileOrDirectory(destination, source, 0))
            Report(FormatLogString(kRollbackFailed, source.Path(), destination.Path(), destination.Path()),
                   kLogModeError | kLogModeFatal);
        return false;
    }
    if (source.handler->Delete(source, false))
        return true;
    // The source file could not be deleted, so the copy is removed to avoid leaving the file in
    // both places.
    if (destination.handler->Delete(destination, false))
        return false;
    Report(FormatLogString(kCleanupFailed, source.Path(), destination.Path()), kLogModeError);
    return false;
}
}
