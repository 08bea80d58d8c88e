// Folders the engine keeps per user.
#pragma once

#include <string>
#include <string_view>

// The user's documents folder, created with its parents when missing; empty when it cannot be.
std::string GetPersistentDataFolder();
// Name of the shared folder inside the download cache.
inline const char* GetSharedCacheFolderName() { return "Shared"; }

// Where the user documents folder lies. The application shell sets it at start-up (tests point it
// into a scratch folder); unset, it is $HOME/Documents.
void SetPersistentDataFolderSource(std::string_view path);
std::string GetPersistentDataFolderSource();
