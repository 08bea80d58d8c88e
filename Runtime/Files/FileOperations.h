// Copying trees and moving files or folders between handlers without losing data: a replaced
// destination is kept under "<destination>.bak" until the move has succeeded, and every step
// that fails is rolled back or reported with where the data is.
#pragma once

#include <cstdint>

class FileEntry;

namespace FileOps
{
// (flags & 3) == 2: replace an existing destination. Bit 0 (passed to the copy): delete the
// destination recursively before copying.
enum MoveFlags : uint32_t
{
    kCopyDeleteDestinationFirst = 1,
    kMoveReplaceExisting = 2,
};

// Copies a file or a tree. A directory reached through a symbolic link is copied like a
// directory unless it leads back into a folder being copied (a loop); then it is skipped
// with a warning.
bool CopyFileOrDirectory(FileEntry& source, FileEntry& destination, uint32_t flags);
// On failure source.lastError tells why (10 when the two sides belong to different handlers).
bool MoveFileOrDirectory(FileEntry& source, FileEntry& destination, uint32_t flags);
bool MoveByCopyAndDelete(FileEntry& source, FileEntry& destination, uint32_t flags);
}
