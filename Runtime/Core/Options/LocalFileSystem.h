// Internal: the few local-disk operations the cache-folder helpers need. Stands in for the
// engine's file-system handler chain until the core can reach it; every path here is a local path.
#pragma once

#include <string>

namespace CoreLocalFileSystem
{
    bool Exists(const std::string& path);
    bool IsDirectory(const std::string& path);
    bool CreateDirectory(const std::string& path);
    bool CreateEmptyFile(const std::string& path);
    bool Delete(const std::string& path, bool recursive);
    // Replaces an existing destination file (the move option the cache helpers use).
    bool Move(const std::string& from, const std::string& to);
}
