// Path helpers the file systems need. The core string utilities will replace these.
#pragma once

#include <string>
#include <string_view>

// a and b with exactly one '/' at the seam; an empty side gives the other side.
std::string FilesJoinPath(std::string_view a, std::string_view b);
// path + "." + extension; the path unchanged for an empty extension.
std::string FilesAppendPathExtension(std::string_view path, std::string_view extension);
// Trailing '/' removed, then everything from the last '/' on; empty when no '/' remains.
std::string FilesPathWithoutLastComponent(std::string_view path);
// Text after the last '/', else after the last '\\', else the whole path.
const char* FilesLastPathComponent(const char* path);
// Text after the last '.' of the last component; empty when there is none.
std::string_view FilesPathExtension(std::string_view path);
bool FilesStartsWith(std::string_view s, std::string_view prefix);
bool FilesEndsWithNoCase(std::string_view s, std::string_view suffix);
bool FilesEqualsNoCase(std::string_view a, std::string_view b);
