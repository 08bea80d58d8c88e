// The few file operations the cache-folder helpers need. The core sits below the file layer, so
// the file layer installs its handler chain here when the file system is created (a memory-file-
// system path then works like any other); before that, and after it is destroyed, the local
// disk answers.
#pragma once

#include <string>

namespace CoreLocalFileSystem
{
    struct Operations
    {
        bool (*exists)(const std::string& path);
        bool (*isDirectory)(const std::string& path);
        bool (*createDirectory)(const std::string& path);
        bool (*createEmptyFile)(const std::string& path);
        bool (*remove)(const std::string& path, bool recursive);
        bool (*move)(const std::string& from, const std::string& to);
    };
    // Null goes back to the local disk. The table must outlive its installation.
    void SetOperations(const Operations* operations);

    bool Exists(const std::string& path);
    bool IsDirectory(const std::string& path);
    bool CreateDirectory(const std::string& path);
    bool CreateEmptyFile(const std::string& path);
    bool Delete(const std::string& path, bool recursive);
    // Replaces an existing destination file (the move option the cache helpers use).
    bool Move(const std::string& from, const std::string& to);
}
