/*
 * Resolves the documents folder from the configured path or HOME, and creates it on request. The
 * configured path is shared between threads under a mutex.
 */
#include "Runtime/Core/Utilities/PersistentDataFolder.h"

#include <cstdlib>

#include "Runtime/Core/Options/CacheFolder.h"
#include "Runtime/Core/Options/LocalFileSystem.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace
{
    Mutex& FolderMutex()
    {
        static Mutex m;
        return m;
    }
    std::string& DocumentsFolder()
    {
        static std::string folder;
        return folder;
    }
}

void SetPersistentDataFolderSource(std::string_view path)
{
    Mutex::AutoLock lock(FolderMutex());
    DocumentsFolder().assign(path);
}

std::string GetPersistentDataFolderSource()
{
    {
        // The inner scope releases the lock before the environment is read. The string is copied
        // while the lock is held.
        Mutex::AutoLock lock(FolderMutex());
        if (!DocumentsFolder().empty())
            return DocumentsFolder();
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return std::string();
    return std::string(home) + "/Documents";
}

std::string GetPersistentDataFolder()
{
    const std::string folder = GetPersistentDataFolderSource();
    if (folder.empty())
        return std::string();
    // The directory test comes first, so creation is attempted only for a missing folder.
    if (CoreLocalFileSystem::IsDirectory(folder) || CreateDirectoryRecursive(folder))
        return folder;
    return std::string();
}
