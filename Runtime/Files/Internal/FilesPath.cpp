#include "Runtime/Files/Internal/FilesPath.h"

#include <cstring>

std::string FilesPathWithoutLastComponent(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    return std::string(path.substr(0, slash));
}

const char* FilesLastPathComponent(const char* path)
{
    if (path == nullptr)
        return nullptr;
    if (const char* s = std::strrchr(path, '/'))
        return s + 1;
    if (const char* s = std::strrchr(path, '\\'))
        return s + 1;
    return path;
}

bool FilesStartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

