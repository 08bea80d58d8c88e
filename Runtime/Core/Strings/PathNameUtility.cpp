#include "Runtime/Core/Strings/PathNameUtility.h"

#include <cstring>

#include "Runtime/Core/Strings/StringUtility.h"

std::string JoinPath(std::string_view a, std::string_view b)
{
    std::string out;
    JoinPathInto(a, b, out);
    return out;
}

void JoinPathInto(std::string_view a, std::string_view b, std::string& out)
{
    if (b.empty())
    {
        out.assign(a);
        return;
    }
    if (a.empty())
    {
        out.assign(b);
        return;
    }
    out.clear();
    out.reserve(a.size() + b.size() + 1);
    out.append(a);
    const bool aSlash = a.back() == '/';
    const bool bSlash = b.front() == '/';
    if (aSlash && bSlash)
        out.append(b.substr(1));
    else if (aSlash || bSlash)
        out.append(b);
    else
    {
        out.push_back('/');
        out.append(b);
    }
}

std::string AppendPathExtension(std::string_view path, std::string_view extension)
{
    if (extension.empty())
        return std::string(path);
    std::string out;
    out.reserve(path.size() + 1 + extension.size());
    out.append(path);
    out.push_back('.');
    out.append(extension);
    return out;
}

namespace
{
    // Position of the extension's "." in the last component, or npos.
    size_t ExtensionDot(std::string_view path)
    {
        for (size_t i = path.size(); i > 0; --i)
        {
            const char c = path[i - 1];
            if (c == '/')
                return std::string_view::npos;
            if (c == '.')
                return i - 1;
        }
        return std::string_view::npos;
    }
}

std::string GetFileExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string RemoveFileExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string ExtractFileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string RemoveLastPathComponent(std::string_view path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return std::string();
    const size_t slash = path.substr(0, end).rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    end = slash;
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return "/";
    return std::string(path.substr(0, end));
}

std::string StripFirstPathComponent(std::string_view path)
{
    const size_t slash = path.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
}

std::string StripLeadingSlash(std::string_view path)
{
    if (path.size() > 1 && path[0] == '/' && path[1] != '/')
        return std::string(path.substr(1));
    return std::string(path);
}

char* ConvertBackslashes(char* path)
{
    for (; *path != '\0'; ++path)
        if (*path == '\\')
            *path = '/';
    return path;
}

const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, bool anchored)
{
    const char* p = path;
    if (prefixLength > 0)
    {
        if (anchored)
        {
            if (std::strncmp(path, prefix, prefixLength) == 0)
                p = path + prefixLength;
        }
        else
        {
            const std::string_view text(path);
            const size_t at = text.find(std::string_view(prefix, prefixLength));
            if (at != std::string_view::npos)
                p = path + at + prefixLength;
        }
    }
    while (*p == '/')
        ++p;
    return p;
}

bool IsPathInFolderIgnoreCase(std::string_view path, std::string_view folder)
{
    if (path.size() < folder.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i)
        if (ToLowerAscii(path[i]) != ToLowerAscii(folder[i]))
            return false;
    return path.size() == folder.size() || folder.empty() || path[folder.size()] == '/' || folder.back() == '/';
}
