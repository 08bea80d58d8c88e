// The download cache's files on disk: its place below the per-user Library folder, the two
// "__info" index formats, folder names, sizes and the "__lock" in-use test. No state besides the
// Library folder override; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Hash128;

// [SECTION] Places
// The per-user data folder: the test override when set, else $XDG_DATA_HOME/Zavel, else
// $HOME/.local/share/Zavel; empty when none can be named.
std::string GetLibraryFolder();
// Tests point the Library folder into a scratch folder; empty restores the default.
void SetLibraryFolderForTests(std::string_view path);
// The Library folder joined with "ZavelCache"; empty when there is no Library folder.
std::string GetCachingRoot();

// A relative folder name below the cache: "/"-separated parts, none empty, "." or "..", and no
// backslash or NUL. Names from bundles and hashes must pass before they become paths.
bool IsSafeCacheSubfolderName(std::string_view name);
// One such part only (an entry folder name).
bool IsSafeCacheFolderName(std::string_view name);

// SHA-1 (40 lower-case hex digits) of the URL's last path component cut before its first "?",
// followed by the hash's 32 hex digits when the hash is not zero.
std::string GetCacheEntryFolderName(std::string_view url, const Hash128& hash);

// [SECTION] Index files
int64_t GetCacheTimeNow(); // seconds since 1970

// Entry index ("__info" in an entry folder): "-1", the last-used time, the file count and one
// file name per line. Returns the bytes written, 0 when the file cannot be written whole.
size_t WriteEntryIndex(const std::string& folder, const std::vector<std::string>& fileNames, int64_t time);
size_t WriteEntryIndexNow(const std::string& folder, const std::vector<std::string>& fileNames);
// False when the file is missing (quietly) or malformed (with an error); names may be null when
// only the time is wanted. Listed names must be plain file names.
bool ReadEntryIndex(const std::string& folder, int64_t& time, std::vector<std::string>* fileNames);

// Cache index ("__info" in the cache folder): expiration time, 1, least-recent entry time.
bool WriteCacheIndexFile(const std::string& cacheFolder, int64_t expiration, int64_t leastRecentTime);
// False when missing or malformed (with an error); expiration is set only on success.
bool ReadCacheIndexFile(const std::string& cacheFolder, int64_t& expiration);

// [SECTION] Folders
bool IsDirectoryPath(const std::string& path);
bool PathExists(const std::string& path);
// 0 for a path that is not a directory; else the length of every file below it. Symbolic links
// are not followed.
int64_t GetFolderSize(const std::string& path);
// A file is locked when it cannot be opened or an exclusive non-blocking lock on it fails; a
// directory when anything below it is locked.
bool IsFileOrFolderLocked(const std::string& path);
// Entry names of a directory (no "." or ".."), sorted; empty when it cannot be listed.
std::vector<std::string> ListFolder(const std::string& path);
