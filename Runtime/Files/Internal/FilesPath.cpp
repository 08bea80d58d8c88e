#include "Runtime/Files/Internal/FilesPath.h"

#include <cstring>

std::string FilesJoinPath(std::string_view a, std::string_view b)
{
    if (b.empty())
        return std::string(a);
    if (a.empty())
        return std::string(b);
    std::string out;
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
    return out;
}

std::string FilesAppendPathExtension(std::string_view path, std::string_view extension)
{
    std::string out(path);
    if (!extension.empty())
    {
        out.push_back('.');
        out.append(extension);
    }
    return out;
}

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

std::string_view FilesPathExtension(std::string_view path)
{
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
}

bool FilesStartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool FilesEqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool FilesEndsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && FilesEqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}
