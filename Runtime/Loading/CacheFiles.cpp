#include "Runtime/Loading/CacheFiles.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Hash/Sha1.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Strings/PathNameUtility.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Files/FileAccessor.h"

namespace
{
const char* const kInfoFileName = "__info";
// Index files hold a few short lines; anything larger is not one of ours.
const size_t kMaxIndexFileSize = 1 << 20;

Mutex& LibraryMutex()
{
    static Mutex s_Mutex;
    return s_Mutex;
}
std::string& LibraryOverride()
{
    static std::string s_Override;
    return s_Override;
}

// Reads a small text file whole through the engine's file layer; false when missing,
// unreadable or too large.
bool ReadSmallTextFile(const std::string& path, std::string& text, bool& tooLarge)
{
    tooLarge = false;
    text.clear();
    File file;
    if (!file.Open(path.c_str(), kFileModeRead, 0))
        return false;
    char buffer[4096];
    for (;;)
    {
        const uint64_t n = file.Read(buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (text.size() + size_t(n) > kMaxIndexFileSize)
        {
            tooLarge = true;
            break;
        }
        text.append(buffer, size_t(n));
    }
    file.Close();
    return !tooLarge;
}

// Lines split at every line feed; empty pieces dropped.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The whole line must be a decimal number that fits in 64 bits.
bool ParseInt64(std::string_view line, int64_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+'))
        negative = line[i++] == '-';
    if (i == line.size())
        return false;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < line.size(); ++i)
    {
        char c = line[i];
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Writes an index file whole through the engine's file layer: opened for writing (replacing it,
// the open retried 5 times 0.2 s apart), flagged as an entry index (mask 10, value 10: kept out of
// device backups), written and closed. The number of bytes, or 0 on any failure.
size_t WriteTextFile(const std::string& path, const std::string& text)
{
    File file;
    if (!file.Open(path.c_str(), kFileModeWrite, File::kRetryOpen))
        return 0;
    SetFileFlags(path.c_str(), 10, 10);
    const bool written = text.empty() || file.Write(text.data(), text.size());
    const bool closed = file.Close();
    return written && closed ? text.size() : 0;
}
}

// [SECTION] Places
std::string GetLibraryFolder()
{
    {
        Mutex::AutoLock lock(LibraryMutex());
        if (!LibraryOverride().empty())
            return LibraryOverride();
    }
    const char* dataHome = getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return JoinPath(dataHome, "Zavel");
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return JoinPath(home, ".local/share/Zavel");
    return std::string();
}

void SetLibraryFolderForTests(std::string_view path)
{
    Mutex::AutoLock lock(LibraryMutex());
    LibraryOverride().assign(path);
}

std::string GetCachingRoot()
{
    std::string library = GetLibraryFolder();
    return library.empty() ? std::string() : JoinPath(library, "ZavelCache");
}

bool IsSafeCacheFolderName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

bool IsSafeCacheSubfolderName(std::string_view name)
{
    if (name.empty())
        return false;
    size_t start = 0;
    for (;;)
    {
        size_t end = name.find('/', start);
        std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!IsSafeCacheFolderName(part))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

std::string GetCacheEntryFolderName(std::string_view url, const Hash128& hash)
{
    size_t slash = url.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    size_t query = name.find('?');
    if (query != std::string_view::npos)
        name = name.substr(0, query);
    std::string text(name);
    if (hash.IsValid())
        text += hash.ToString();
    return ComputeSHA1Hex(text.data(), text.size());
}

// [SECTION] Index files
int64_t GetCacheTimeNow() { return static_cast<int64_t>(time(nullptr)); }

size_t WriteEntryIndex(const std::string& folder, const std::vector<std::string>& fileNames, int64_t time)
{
    std::string text = FormatLogString("-1\n%" PRId64 "\n%zu\n", time, fileNames.size());
    for (const std::string& name : fileNames)
    {
        text += name;
        text += '\n';
    }
    return WriteTextFile(JoinPath(folder, kInfoFileName), text);
}

size_t WriteEntryIndexNow(const std::string& folder, const std::vector<std::string>& fileNames)
{
    return WriteEntryIndex(folder, fileNames, GetCacheTimeNow());
}

bool ReadEntryIndex(const std::string& folder, int64_t& time, std::vector<std::string>* fileNames)
{
    std::string path = JoinPath(folder, kInfoFileName);
    std::string text;
    bool tooLarge = false;
    if (!ReadSmallTextFile(path, text, tooLarge))
    {
        if (tooLarge)
            ErrorStringMsg("Corrupt cache entry index '%s': the file is too large", path.c_str());
        return false;
    }
    std::vector<std::string_view> lines = SplitLines(text);
    int64_t marker = 0, stamp = 0, count = 0;
    if (lines.empty() || !ParseInt64(lines[0], marker))
    {
        ErrorStringMsg("Corrupt cache entry index '%s': no layout marker", path.c_str());
        return false;
    }
    if (marker >= 0)
        return false; // an older layout, not read
    if (lines.size() < 2 || !ParseInt64(lines[1], stamp) || stamp < 0)
    {
        ErrorStringMsg("Corrupt cache entry index '%s': bad last-used time", path.c_str());
        return false;
    }
    if (lines.size() < 3 || !ParseInt64(lines[2], count))
    {
        ErrorStringMsg("Corrupt cache entry index '%s': bad file count", path.c_str());
        return false;
    }
    time = stamp;
    if (fileNames == nullptr)
        return true;
    fileNames->clear();
    // With the names wanted a fourth line must be there, whatever the count says.
    if (lines.size() < 4)
        return false;
    if (count <= 0)
        return true;
    // The count is checked against the lines that are there before anything is sized by it.
    size_t available = lines.size() - 3;
    if (static_cast<uint64_t>(count) > available)
    {
        ErrorStringMsg("Corrupt cache entry index '%s': %" PRId64 " files announced, %zu listed", path.c_str(), count, available);
        return false;
    }
    fileNames->reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < static_cast<size_t>(count); ++i)
    {
        std::string_view name = lines[3 + i];
        if (!IsSafeCacheFolderName(name))
        {
            ErrorStringMsg("Corrupt cache entry index '%s': bad file name", path.c_str());
            fileNames->clear();
            return false;
        }
        fileNames->emplace_back(name);
    }
    return true;
}

bool WriteCacheIndexFile(const std::string& cacheFolder, int64_t expiration, int64_t leastRecentTime)
{
    if (!IsDirectoryPath(cacheFolder))
        return false;
    std::string text = FormatLogString("%" PRId64 "\n%d\n%" PRId64 "\n", expiration, 1, leastRecentTime);
    return WriteTextFile(JoinPath(cacheFolder, kInfoFileName), text) != 0;
}

bool ReadCacheIndexFile(const std::string& cacheFolder, int64_t& expiration)
{
    std::string path = JoinPath(cacheFolder, kInfoFileName);
    std::string text;
    bool tooLarge = false;
    if (!ReadSmallTextFile(path, text, tooLarge))
    {
        if (tooLarge)
            ErrorStringMsg("Corrupt cache index '%s': the file is too large", path.c_str());
        return false;
    }
    std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty())
        return false;
    int64_t value = 0, version = 0, leastRecent = 0;
    if (!ParseInt64(lines[0], value) || value < 0)
    {
        ErrorStringMsg("Corrupt cache index '%s': bad expiration time", path.c_str());
        return false;
    }
    // The version and least-recent time are checked though the cache does not use them.
    if ((lines.size() > 1 && !ParseInt64(lines[1], version)) ||
        (version > 0 && lines.size() > 2 && (!ParseInt64(lines[2], leastRecent) || leastRecent < 0)))
    {
        ErrorStringMsg("Corrupt cache index '%s'", path.c_str());
        return false;
    }
    expiration = value;
    return true;
}

// [SECTION] Folders
bool IsDirectoryPath(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* e = readdir(dir))
    {
        std::string_view name(e->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int64_t GetFolderSize(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    int64_t total = 0;
    for (const std::string& name : ListFolder(path))
    {
        std::string child = JoinPath(path, name);
        struct stat cs;
        if (lstat(child.c_str(), &cs) != 0)
            continue;
        if (S_ISDIR(cs.st_mode))
            total += GetFolderSize(child);
        else if (S_ISREG(cs.st_mode))
            total += static_cast<int64_t>(cs.st_size);
    }
    return total;
}

bool IsFileOrFolderLocked(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
    {
        for (const std::string& name : ListFolder(path))
            if (IsFileOrFolderLocked(JoinPath(path, name)))
                return true;
        return false;
    }
    if (S_ISLNK(st.st_mode))
        return false;
    // The file layer's in-use test: locked when it cannot be opened or an exclusive,
    // non-blocking lock on it fails.
    return IsFileLocked(path.c_str());
}
