// Per-user folders of the platform layer. Paths are UTF-8; no trailing slash.
#pragma once

#include <string>
#include <string_view>

// The user's config folder: $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is set.
// Tests point it into a scratch folder with SetUserConfigFolderForTests.
std::string GetUserConfigFolder();
// Empty restores the environment's answer.
void SetUserConfigFolderForTests(std::string_view path);

// Creates the folder and its parents (mode 0700 for the ones it makes). True when it exists.
bool CreateFolderWithParents(const std::string& path);

// Writes the file through a temporary file and a rename, so a crash leaves the old or the new
// content, never a mix. True on success.
bool WriteFileAtomically(const std::string& path, std::string_view content);
// Reads at most `maxBytes`; false when the file is missing, unreadable or larger.
bool ReadSmallFile(const std::string& path, std::string& out, size_t maxBytes);
