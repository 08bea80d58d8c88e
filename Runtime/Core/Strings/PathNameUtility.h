// Path functions on text only: none of them touches the file system. "/" is the only
// separator; a back-slash is an ordinary character except in ConvertBackslashes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string JoinPath(std::string_view a, std::string_view b);
// a and b with exactly one "/" at the seam (only one slash is ever added or removed).
void JoinPathInto(std::string_view a, std::string_view b, std::string& out);
std::string AppendPathExtension(std::string_view path, std::string_view extension);
// Text after the last "." of the last path component; empty when there is none.
std::string GetFileExtension(std::string_view path);
std::string RemoveFileExtension(std::string_view path);
std::string ExtractFileName(std::string_view path);
// The parent folder: a/b//c/ -> a/b, /a -> "/", a name alone -> "".
std::string RemoveLastPathComponent(std::string_view path);
std::string StripFirstPathComponent(std::string_view path);
std::string StripLeadingSlash(std::string_view path);
// Turns every back-slash into "/" in place; returns the terminating zero's position.
char* ConvertBackslashes(char* path);
// Start of the path after `prefix` (anchored at the start, or its first occurrence anywhere),
// past any slashes that follow; the path's start when the prefix is not found.
const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, bool anchored);
bool IsPathInFolderIgnoreCase(std::string_view path, std::string_view folder);
