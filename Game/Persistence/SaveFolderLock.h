// One player per save folder. Two players on one folder would each write their own state over
// the other's, so the first to use a folder takes an advisory lock (flock) on a lock file in it
// and holds it for the rest of the process's life; the kernel lets it go when the process ends,
// however it ends, so a killed player leaves no stale lock. A player that finds the folder
// locked by another process still reads from it but never writes it.
//
// Plain C++ (no managed objects): the save worker and the main thread both claim folders; one
// mutex guards the table, and nothing else is held while it is.
#pragma once

#include <string>

namespace Game
{
struct SaveFolderLock
{
    static constexpr const char* kFileName = "player.lock";

    enum class Claim
    {
        Held,   // this process holds the folder's lock (taken now or before)
        InUse,  // another process holds it
        Failed, // no lock file could be made (the folder cannot be created or written)
    };

    // Claims `folder` for this process, creating the folder when it is missing. `notice` is set
    // the first time the folder is refused, with the line to log; empty otherwise, so a player
    // that saves every few seconds says it once. A folder that could not be locked at all stays
    // writable: the lock guards against another player, not against a read-only disk.
    static Claim ClaimFolder(const std::string& folder, std::string* notice = nullptr);
    // True unless another process holds the folder of `path` (a file's folder is its parent).
    static bool MayWrite(const std::string& path, std::string* notice = nullptr);

    // Tests: every lock this process took is given back and forgotten.
    static void ReleaseAllForTests();
};
} // namespace Game
