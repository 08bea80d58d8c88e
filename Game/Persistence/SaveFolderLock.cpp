#include "Game/Persistence/SaveFolderLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace Game
{
namespace fs = std::filesystem;

namespace
{
struct Entry
{
    SaveFolderLock::Claim claim = SaveFolderLock::Claim::Failed;
    int fd = -1; // open while held: closing it would give the lock back
};

// Folder (as canonical a path as the disk gives) -> what this process found there. A refusal is
// kept for the process's life: a player that was refused holds a state older than the other
// player's saves, and must not write it even after the other quits.
struct Table
{
    std::mutex mutex;
    std::map<std::string, Entry> folders;
};

Table& Folders()
{
    static Table* s_Table = new Table(); // never destroyed: the save worker may claim during exit
    return *s_Table;
}

std::string KeyOf(const std::string& folder)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::path(folder), ec), ec);
    if (ec)
        p = fs::path(folder).lexically_normal();
    return p.string();
}

Entry Take(const std::string& folder)
{
    Entry e;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string file = (fs::path(folder) / SaveFolderLock::kFileName).string();
    // Close-on-exec: a program this player starts must not hold the folder after it quits.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return e;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
    {
        e.claim = SaveFolderLock::Claim::Held;
        e.fd = fd;
        return e;
    }
    e.claim = errno == EWOULDBLOCK ? SaveFolderLock::Claim::InUse : SaveFolderLock::Claim::Failed;
    ::close(fd);
    return e;
}
} // namespace

SaveFolderLock::Claim SaveFolderLock::ClaimFolder(const std::string& folder, std::string* notice)
{
    if (notice != nullptr)
        notice->clear();
    if (folder.empty())
        return Claim::Failed;
    Table& t = Folders();
    std::lock_guard<std::mutex> held(t.mutex);
    std::string key = KeyOf(folder);
    if (auto it = t.folders.find(key); it != t.folders.end())
        return it->second.claim;
    const Entry e = Take(folder);
    // The folder exists now: its canonical name may differ from the one looked up before.
    key = KeyOf(folder);
    t.folders[key] = e;
    if (e.claim == Claim::InUse && notice != nullptr)
        *notice = "The save folder " + key + " is in use by another player; this player will not save";
    return e.claim;
}

bool SaveFolderLock::MayWrite(const std::string& path, std::string* notice)
{
    const fs::path folder = fs::path(path).parent_path();
    return ClaimFolder(folder.empty() ? std::string(".") : folder.string(), notice) != Claim::InUse;
}

void SaveFolderLock::ReleaseAllForTests()
{
    Table& t = Folders();
    std::lock_guard<std::mutex> held(t.mutex);
    for (auto& [folder, e] : t.folders)
        if (e.fd >= 0)
            ::close(e.fd);
    t.folders.clear();
}
} // namespace Game
