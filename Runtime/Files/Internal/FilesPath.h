// Path helpers whose behaviour differs from the core's path utilities (see each).
#pragma once

#include <string>
#include <string_view>

// Trailing '/' removed, then everything from the last '/' on; empty when no '/' remains. Handlers'
// ParentPath needs "/a" -> "" and "a//b" -> "a/", where RemoveLastPathComponent gives "/" and "a".
std::string FilesPathWithoutLastComponent(std::string_view path);
// A pointer into path: text after the last '/', else after the last '\\', else the whole path.
// ExtractFileName returns a copy and knows only '/'.
const char* FilesLastPathComponent(const char* path);
// On views, which need not be NUL-terminated (StrStartsWith takes C strings).
bool FilesStartsWith(std::string_view s, std::string_view prefix);
