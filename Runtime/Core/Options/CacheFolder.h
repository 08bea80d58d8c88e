// File-system conveniences for cache code: unique temporary folders, folders with their parents,
// moves and create-if-missing checks. Callers are the loading threads and the main thread; the
// functions keep no state.
#pragma once

#include <string>
#include <string_view>

// `prefix` followed by a new 32-digit random identifier, created as a folder; tries `attempts`
// names and returns an empty string when none could be created.
std::string CreateTemporaryCacheFolder(std::string_view prefix, int attempts);
// True when the folder (and its missing parents) exists afterwards.
bool CreateDirectoryRecursive(std::string_view path);
// Moves a file or folder; an existing file at the destination is replaced, an existing folder
// is not (except for a change of letter case only). Fails when the destination's parent folder
// does not exist.
bool MoveFileOrDirectory(std::string_view from, std::string_view to);
// Existing entry: whether it is a folder; else whether creating the folder succeeded.
bool CreateDirectoryIfMissing(std::string_view path);
// Existing entry: whether it is not a folder; else whether creating an empty file succeeded.
bool CreateFileIfMissing(std::string_view path);
// False when nothing exists there; else the result of deleting it (folders only when recursive
// or empty). Symbolic links are removed, never followed.
bool DeleteIfExisting(std::string_view path, bool recursive);
